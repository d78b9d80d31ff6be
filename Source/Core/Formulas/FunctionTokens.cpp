/*
 * Creates function tokens and shares them through a TFunctionCache keyed by function number, token
 * id and argument count. GetFunctionToken looks in the cache and falls back to
 * CreateFunctionToken, which picks the class through NewFunctionToken and registers the result.
 * Since a cached token can stand in several lists, changing its id means fetching or adding
 * another token, never editing the one at hand. Array constants and whitespace go through the
 * cache too.
 */
#include "Source/Core/Formulas/FunctionTokens.h"

#include <array>

#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Formulas/TokenCache.h"
#include "Source/Core/Formulas/TokenSingleton.h"

namespace tabulo {

namespace {

#include "Source/Core/Formulas/FunctionTokenClasses.inc"

// 2^48 - 1 = 281474976710655; the shift needs the 64-bit operand, as it would overflow an int32_t.
constexpr int64_t BitOpNumberLimit = (int64_t(1) << 48) - 1;
constexpr TBitOpLimits BitOpAndLimits{{BitOpNumberLimit, BitOpNumberLimit}, {0, 0}, {false, false}};
constexpr TBitOpLimits BitOpShiftLimits{{53, BitOpNumberLimit}, {-53, 0}, {true, false}};

const TFunctionToken::TInfo FunctionTokenInfos[] = {
#include "Source/Core/Formulas/FunctionTokenTable.inc"
};

// Covers numbers 0..611, fewer than the 624 slots of the function table, so an id has to be
// checked against this bound before it indexes InfoById().
constexpr int32_t FunctionTokenSlots = 612;

// Function number -> its class entry (nullptr: no class of its own).
const std::array<const TFunctionToken::TInfo*, FunctionTokenSlots>& InfoById() {
    static const auto table = [] {
        std::array<const TFunctionToken::TInfo*, FunctionTokenSlots> t{};
        // The stored pointers refer to the static FunctionTokenInfos array and stay valid as long
        // as it does.
        for (const auto& info : FunctionTokenInfos) t[static_cast<size_t>(info.FunctionId)] = &info;
        return t;
    }();
    return table;
}

const TFunctionTokenValues NoValues{};

} // namespace

bool TFunctionTokenClass::InheritsFrom(std::u16string_view className) const {
    // The walk starts at the class itself, so a class counts as inheriting from its own name.
    for (const TFunctionTokenClass* c = this; c; c = c->Parent)
        if (c->Name == className) return true;
    return false;
}

// ---- TBaseFunctionToken ----

const TFunctionTokenValues& TBaseFunctionToken::Values() const { return NoValues; }

// Reuses the cache's token for this number, id and count if there is one; otherwise the cache
// takes over a fresh copy.
TParsedTokenPtr TBaseFunctionToken::CloneWithCache(TFunctionCache& cache) {
    const int32_t fn = FFunctionData->Id;
    if (TBaseFunctionToken* cached = cache.FindFunctionToken(fn, FTokenId, ArgCount())) return TParsedTokenPtr(cached);
    std::unique_ptr<TBaseParsedToken> copy = Clone();
    // A unique_ptr to the base does not convert to one of the derived type, so ownership is
    // released and wrapped again at once.
    auto* f = static_cast<TBaseFunctionToken*>(copy.release());
    return TParsedTokenPtr(cache.AddFunctionToken(fn, FTokenId, ArgCount(), std::unique_ptr<TBaseFunctionToken>(f)));
}

// Callers must go on with the returned pointer: this token keeps its old id, and the result is
// another object unless the id is unchanged. The cache may be null only in that unchanged case.
TBaseParsedToken* TBaseFunctionToken::WithTokenId(int32_t newId, TFunctionCache* cache) {
    if (newId == FTokenId) return this;
    if (!cache) TbuMessages::RaiseError(TTbuErr::InternalError);
    const int32_t fn = FFunctionData->Id;
    if (TBaseFunctionToken* cached = cache->FindFunctionToken(fn, newId, ArgCount())) return cached;
    std::unique_ptr<TBaseFunctionToken> copy(static_cast<TBaseFunctionToken*>(Clone().release()));
    // The id is set before the copy is registered, so that the token agrees with the key it is
    // stored under.
    copy->SetTokenId(newId);
    return cache->AddFunctionToken(fn, newId, ArgCount(), std::move(copy));
}

bool TBaseFunctionToken::SameToken(const TBaseParsedToken* other) const {
    auto* o = dynamic_cast<const TBaseFunctionToken*>(other);
    // Function data is compared by address, so two descriptions with the same number but different
    // objects make different tokens.
    return o && o->FTokenId == FTokenId && o->ArgCount() == ArgCount() && o->FFunctionData == FFunctionData;
}

const TFunctionTokenClass& TUserDefinedToken::TokenClass() const { return TUserDefinedTokenClass; }
const TFunctionTokenClass& TUnsupportedFunction::TokenClass() const { return TUnsupportedFunctionClass; }

// ---- the sum attribute ----

TAttrSumToken::TAttrSumToken() : TBaseFunctionToken(1, 0x19, &GetFunctionById(4)) {}

TAttrSumToken* TAttrSumToken::Instance() { return TokenSingleton<TAttrSumToken>(); }

const TFunctionTokenClass& TAttrSumToken::TokenClass() const { return TAttrSumTokenClass; }

// The constructor binds this token to function 4, so its values come from that function's entry,
// which the token table must contain.
const TFunctionTokenValues& TAttrSumToken::Values() const { return InfoById()[4]->Values; }

// ---- whitespace and array constants ----

TParsedTokenPtr TAttrSpaceToken::CloneWithCache(TFunctionCache& cache) {
    // No copy is made here: kind, count and volatility are all the cache needs to supply the
    // token.
    return TParsedTokenPtr(cache.GetSpaceToken(Kind, Count, Volatile));
}

bool TAttrSpaceToken::SameToken(const TBaseParsedToken* other) const {
    if (!SameClass(other)) return false;
    auto* o = static_cast<const TAttrSpaceToken*>(other);
    return o->Volatile == Volatile && o->Count == Count && o->Kind == Kind;
}

TParsedTokenPtr TArrayDataToken::CloneWithCache(TFunctionCache& cache) {
    return TParsedTokenPtr(cache.AddArrayToken(std::make_unique<TArrayDataToken>(*this)));
}

TBaseParsedToken* TArrayDataToken::WithTokenId(int32_t newId, TFunctionCache* cache) {
    if (newId == TokenId) return this;
    if (!cache) TbuMessages::RaiseError(TTbuErr::InternalError);
    // Builds a new token with the new id around the same Data and leaves this one unchanged.
    return cache->AddArrayToken(std::make_unique<TArrayDataToken>(newId, Data));
}

bool TArrayDataToken::SameToken(const TBaseParsedToken* other) const {
    if (!SameClass(other)) return false;
    const TFormulaValueArray2& a = Data;
    const TFormulaValueArray2& b = static_cast<const TArrayDataToken*>(other)->Data;
    // Null Data counts as zero rows, so it equals an array without rows and the loop never
    // dereferences it.
    const size_t rowsA = a ? a->size() : 0, rowsB = b ? b->size() : 0;
    if (rowsA != rowsB) return false;
    for (size_t r = 0; r < rowsA; ++r) {
        const TFormulaValueRow& ra = (*a)[r];
        const TFormulaValueRow& rb = (*b)[r];
        // Row lengths are checked row by row, since each row is a container of its own size.
        if (ra.size() != rb.size()) return false;
        for (size_t c = 0; c < ra.size(); ++c)
            if (!ra[c].Equals(rb[c])) return false;
    }
    return true;
}

// These three casts return nullptr for a token of another class and for a null token.
TBaseFunctionToken* AsFunctionTokenOrNil(TBaseParsedToken* token) { return dynamic_cast<TBaseFunctionToken*>(token); }
TAttrSpaceToken* AsAttrSpaceTokenOrNil(TBaseParsedToken* token) { return dynamic_cast<TAttrSpaceToken*>(token); }
TArrayDataToken* AsArrayDataTokenOrNil(TBaseParsedToken* token) { return dynamic_cast<TArrayDataToken*>(token); }

// ---- factory ----

std::unique_ptr<TBaseFunctionToken> NewFunctionToken(int32_t tokenId, const TCellFunctionData& functionData,
                                                     int32_t argCount) {
    const int32_t id = functionData.Id;
    // Tested before the table lookup, so any description numbered 255 becomes a user-defined call,
    // whichever object it is.
    if (id == 255) return std::make_unique<TUserDefinedToken>(argCount, tokenId, &functionData);
    // Only the worksheet table's own entries have classes; a description made on demand with a
    // number of the table does not.
    const TFunctionToken::TInfo* info =
        id >= 0 && id < FunctionTokenSlots && TryGetFunctionById(id) == &functionData ? InfoById()[static_cast<size_t>(id)]
                                                                                      : nullptr;
    // Macro commands end up here, as their numbers from 0x8000 up lie beyond the slots, and so
    // does GetUnknownFunctionData(4), which has a table number but is not the table's entry.
    if (!info) return std::make_unique<TUnsupportedFunction>(argCount, tokenId, &functionData);
    return std::make_unique<TFunctionToken>(*info, argCount, tokenId, &functionData);
}

TBaseFunctionToken* CreateFunctionToken(int32_t tokenId, const TFunctionTokenSource& source, int32_t argCount) {
    if (!source.Cache || !source.FunctionData) TbuMessages::RaiseError(TTbuErr::InternalError);
    std::unique_ptr<TBaseFunctionToken> token = NewFunctionToken(tokenId, *source.FunctionData, argCount);
    const int32_t fn = source.FunctionData->Id;
    // A class that fixes its count registers under that count; a file may have asked for another.
    if (TBaseFunctionToken* cached = source.Cache->FindFunctionToken(fn, tokenId, token->ArgCount())) return cached;
    // Read before the call: in a single argument list, the move could empty token before
    // ArgCount() is evaluated.
    const int32_t count = token->ArgCount();
    return source.Cache->AddFunctionToken(fn, tokenId, count, std::move(token));
}

// The first lookup uses the requested count and avoids building a token on a hit. If a class fixes
// its count at 2 and 3 is asked for, this lookup misses, and CreateFunctionToken builds the token
// and searches again under 2. The result's ArgCount() can therefore differ from argCount.
TBaseFunctionToken* GetFunctionToken(int32_t tokenId, const TCellFunctionData* functionData, int32_t argCount,
                                     TFunctionCache& cache) {
    if (!functionData) TbuMessages::RaiseError(TTbuErr::InternalError);
    if (TBaseFunctionToken* cached = cache.FindFunctionToken(functionData->Id, tokenId, argCount)) return cached;
    return CreateFunctionToken(tokenId, MakeFunctionTokenSource(functionData, &cache), argCount);
}

} // namespace tabulo
