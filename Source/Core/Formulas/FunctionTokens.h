#pragma once
// Function calls, whitespace attributes and array constants: the tokens a workbook shares through
// its TFunctionCache. A token list only points to them; the cache owns them and frees them with
// the workbook, so copying a list copies none of them.
//
// Nothing in this library evaluates formulas, so the function-token classes that differ only in
// the values their constructors store are one class, TFunctionToken, driven by the class table:
// each token still reports its class (TokenClass, with its parents), the argument count its class
// fixes or the call gives, and those constructor values (Values).
#include <cstdint>
#include <memory>
#include <string_view>

#include "Source/Core/Formulas/AttributeTokens.h"
#include "Source/Core/Formulas/FunctionTable.h"
#include "Source/Core/Formulas/ParsedTokenList.h"
#include "Source/Core/Values/FormulaValue.h"

namespace tabulo {

class TFunctionCache;

// A function-token class: its name and its parent (nullptr above TBaseFunctionToken).
struct TFunctionTokenClass {
    std::u16string_view Name;
    const TFunctionTokenClass* Parent;

    // This class or one of its parents has that name.
    bool InheritsFrom(std::u16string_view className) const;
};

// The argument limits of the bit operations, last argument first.
struct TBitOpLimits {
    int64_t ArgMaximums[2];
    int64_t ArgMinimums[2];
    bool ArgFlags[2];
};

// What the class constructors store where several functions share a class; unset values are 0 or
// false.
struct TFunctionTokenValues {
    int32_t LeadingArgs = 0;
    bool AVariant = false;
    bool IgnoreMissingArgs = false;
    int32_t Sample = 0;
    int32_t ArrayArgCount = 0;
    bool Largest = false;
    bool Quartile = false;
    bool Exclusive = false;
    bool Average = false;
    int32_t LeadingRangeCount = 0;
    bool IsoCeiling = false;
    bool Concat = false;
    bool PairedArrays = false;
    const TBitOpLimits* BitOp = nullptr;
};

struct TFunctionTokenSource {
    TFunctionCache* Cache = nullptr;
    const TCellFunctionData* FunctionData = nullptr;
};

inline TFunctionTokenSource MakeFunctionTokenSource(const TCellFunctionData* functionData, TFunctionCache* cache) {
    return TFunctionTokenSource{cache, functionData};
}

class TBaseFunctionToken : public TBaseParsedToken {
public:
    // Token ids: 0x21/0x41/0x61 ptgFunc, 0x22/0x42/0x62 ptgFuncVar (reference, value, array class).
    TBaseFunctionToken(int32_t argCount, int32_t tokenId, const TCellFunctionData* functionData)
        : TBaseParsedToken(argCount), FTokenId(tokenId), FFunctionData(functionData) {}

    int32_t TokenId() const noexcept { return FTokenId; }
    const TCellFunctionData* GetFunctionData() const noexcept { return FFunctionData; }
    virtual const TFunctionTokenClass& TokenClass() const = 0;
    virtual const TFunctionTokenValues& Values() const;

    int32_t DoGetId() const override { return FTokenId; }
    TParsedTokenPtr CloneForList() override { return TParsedTokenPtr(this); }
    // The token of that cache under this token's key, registering a copy there first when needed.
    TParsedTokenPtr CloneWithCache(TFunctionCache& cache) override;
    bool IsCacheable() const override { return true; }
    bool IsShared() const override { return true; }
    // This token for its own id; else the cache's token for the new id (a copy registered first
    // when needed). A cache is needed for a new id (core error 0 without).
    TBaseParsedToken* WithTokenId(int32_t newId, TFunctionCache* cache) override;
    void SetTokenId(int32_t newId) override { FTokenId = newId; }
    // Any function token with the same id, argument count and function (the class is not compared).
    bool SameToken(const TBaseParsedToken* other) const override;

private:
    int32_t FTokenId;
    const TCellFunctionData* FFunctionData;
};

// A worksheet function with a token class of its own.
class TFunctionToken final : public TBaseFunctionToken {
public:
    struct TInfo {
        int32_t FunctionId;
        const TFunctionTokenClass* Class;
        int32_t FixedArgCount; // -1: the count of the call
        TFunctionTokenValues Values;
    };
    TFunctionToken(const TInfo& info, int32_t argCount, int32_t tokenId, const TCellFunctionData* functionData)
        : TBaseFunctionToken(info.FixedArgCount >= 0 ? info.FixedArgCount : argCount, tokenId, functionData),
          FInfo(&info) {}

    std::unique_ptr<TBaseParsedToken> Clone() const override { return std::make_unique<TFunctionToken>(*this); }
    const TFunctionTokenClass& TokenClass() const override { return *FInfo->Class; }
    const TFunctionTokenValues& Values() const override { return FInfo->Values; }

private:
    const TInfo* FInfo;
};

// A call of a user-defined function (number 255): its first operand names the function.
class TUserDefinedToken final : public TBaseFunctionToken {
public:
    using TBaseFunctionToken::TBaseFunctionToken;
    std::unique_ptr<TBaseParsedToken> Clone() const override { return std::make_unique<TUserDefinedToken>(*this); }
    const TFunctionTokenClass& TokenClass() const override;
};

// A function without a token class (macro-sheet functions, commands, numbers no table lists).
class TUnsupportedFunction final : public TBaseFunctionToken {
public:
    using TBaseFunctionToken::TBaseFunctionToken;
    std::unique_ptr<TBaseParsedToken> Clone() const override { return std::make_unique<TUnsupportedFunction>(*this); }
    const TFunctionTokenClass& TokenClass() const override;
};

// The one-argument SUM shortcut of tAttrSum: id 0x19, whatever class is asked for. One shared
// instance, which belongs to no cache.
class TAttrSumToken final : public TBaseFunctionToken {
public:
    TAttrSumToken();
    static TAttrSumToken* Instance();

    std::unique_ptr<TBaseParsedToken> Clone() const override { return std::make_unique<TAttrSumToken>(*this); }
    const TFunctionTokenClass& TokenClass() const override;
    const TFunctionTokenValues& Values() const override;
    TBaseParsedToken* WithTokenId(int32_t, TFunctionCache*) override { return this; }
};

// Whitespace of the formula text (ptgAttrSpace). Kind: 0 blanks before the next operand, 1 line
// breaks before it, 2 and 3 the same before an opening parenthesis, 4 and 5 before a closing one,
// 6 kept but never written. Count: 0..255.
class TAttrSpaceToken final : public TAttrToken {
public:
    TAttrSpaceToken(int32_t kind, int32_t count, bool isVolatile) : Volatile(isVolatile), Kind(kind), Count(count) {}
    const bool Volatile;
    const int32_t Kind;
    const int32_t Count;

    std::unique_ptr<TBaseParsedToken> Clone() const override { return std::make_unique<TAttrSpaceToken>(*this); }
    TParsedTokenPtr CloneForList() override { return TParsedTokenPtr(this); }
    TParsedTokenPtr CloneWithCache(TFunctionCache& cache) override;
    bool IsCacheable() const override { return true; }
    bool IsShared() const override { return true; }
    bool SameToken(const TBaseParsedToken* other) const override;
};

// An array constant: TokenId is ptgArray with its class (0x20, 0x40, 0x60); copies share Data.
class TArrayDataToken final : public TBaseParsedToken {
public:
    TArrayDataToken(int32_t tokenId, TFormulaValueArray2 data) : TBaseParsedToken(0), TokenId(tokenId), Data(std::move(data)) {}
    int32_t TokenId;
    const TFormulaValueArray2 Data;

    std::unique_ptr<TBaseParsedToken> Clone() const override { return std::make_unique<TArrayDataToken>(*this); }
    int32_t DoGetId() const override { return TokenId; }
    TParsedTokenPtr CloneForList() override { return TParsedTokenPtr(this); }
    // A new copy owned by that cache, on every call.
    TParsedTokenPtr CloneWithCache(TFunctionCache& cache) override;
    bool IsCacheable() const override { return true; }
    bool IsShared() const override { return true; }
    // This token for its own id; else a new token with the same data, owned by the cache.
    TBaseParsedToken* WithTokenId(int32_t newId, TFunctionCache* cache) override;
    // Same dimensions and equal values; the id is not compared.
    bool SameToken(const TBaseParsedToken* other) const override;
};

TBaseFunctionToken* AsFunctionTokenOrNil(TBaseParsedToken* token);
TAttrSpaceToken* AsAttrSpaceTokenOrNil(TBaseParsedToken* token);
TArrayDataToken* AsArrayDataTokenOrNil(TBaseParsedToken* token);

// The cache's token for (function, token id, argument count), made and registered when missing.
// This is how formulas get their function tokens.
TBaseFunctionToken* GetFunctionToken(int32_t tokenId, const TCellFunctionData* functionData, int32_t argCount,
                                     TFunctionCache& cache);
// A new token of the class the function number calls for, registered in the source's cache under
// its function, token id and its own argument count (a class that fixes the count ignores the one
// asked for). When the cache already holds a token under that key, that one is answered. The
// source must name a cache and a function (core error 0 otherwise).
TBaseFunctionToken* CreateFunctionToken(int32_t tokenId, const TFunctionTokenSource& source, int32_t argCount);
// The same token, registered nowhere: the caller owns it.
std::unique_ptr<TBaseFunctionToken> NewFunctionToken(int32_t tokenId, const TCellFunctionData& functionData,
                                                     int32_t argCount);

} // namespace tabulo
