/*
 * Looks up and stores shared tokens, handing out raw pointers while the cache keeps ownership.
 * Function tokens are found by key and added separately by the caller, whereas GetSpaceToken does
 * both in one call. Array tokens are registered under their own address.
 */
#include "Source/Core/Formulas/TokenCache.h"

#include "Source/Core/Foundation/Errors.h"

namespace tabulo {

size_t TAttrSpaceCache::SlotIndex(int32_t kind, int32_t count, bool isVolatile) {
    if (kind < 0 || kind >= KindCount || count < 0 || count >= CountLimit) throw ERangeError();
    // Volatile slots follow all the plain ones: kind 2, count 3, volatile gives (7 + 2) * 256 + 3
    // = 2307.
    return (static_cast<size_t>(isVolatile ? 1 : 0) * KindCount + static_cast<size_t>(kind)) * CountLimit +
           static_cast<size_t>(count);
}

bool TAttrSpaceCache::TryGet(int32_t kind, int32_t count, bool isVolatile, TAttrSpaceToken*& token) const {
    const size_t i = SlotIndex(kind, count, isVolatile);
    // Before the first Add the table is empty, so the size test makes every valid key a miss.
    token = i < FSlots.size() ? FSlots[i].get() : nullptr;
    return token != nullptr;
}

TAttrSpaceToken* TAttrSpaceCache::Add(int32_t kind, int32_t count, std::unique_ptr<TAttrSpaceToken> token,
                                      bool isVolatile) {
    const size_t i = SlotIndex(kind, count, isVolatile);
    if (FSlots.empty()) FSlots.resize(2 * KindCount * CountLimit);
    // Assigning over the slot would destroy a token that lists may still point to.
    if (FSlots[i]) FReplaced.push_back(std::move(FSlots[i]));
    FSlots[i] = std::move(token);
    return FSlots[i].get();
}

bool TFunctionCache::TryGetFunctionToken(int32_t functionId, int32_t tokenId, int32_t argCount,
                                         TBaseFunctionToken*& token) const {
    token = FindFunctionToken(functionId, tokenId, argCount);
    return token != nullptr;
}

TBaseFunctionToken* TFunctionCache::FindFunctionToken(int32_t functionId, int32_t tokenId, int32_t argCount) const {
    TBaseFunctionToken* const* found = FFunctionTokens.Find(TFunctionKey::Create(functionId, tokenId, argCount));
    return found ? *found : nullptr;
}

TBaseFunctionToken* TFunctionCache::AddFunctionToken(int32_t functionId, int32_t tokenId, int32_t argCount,
                                                     std::unique_ptr<TBaseFunctionToken> token) {
    TBaseFunctionToken* raw = token.get();
    // Add runs before release, so if it throws, the unique_ptr still frees the token.
    FFunctionTokens.Add(TFunctionKey::Create(functionId, tokenId, argCount), raw);
    (void)token.release();
    return raw;
}

TAttrSpaceToken* TFunctionCache::GetSpaceToken(int32_t kind, int32_t count, bool isVolatile) {
    TAttrSpaceToken* token = nullptr;
    if (FSpaceTokens.TryGet(kind, count, isVolatile, token)) return token;
    return FSpaceTokens.Add(kind, count, std::make_unique<TAttrSpaceToken>(kind, count, isVolatile), isVolatile);
}

TArrayDataToken* TFunctionCache::AddArrayToken(std::unique_ptr<TArrayDataToken> token) {
    TArrayDataToken* raw = token.get();
    // The address serves as the key, which lets OwnsArrayToken test a pointer without reading the
    // token.
    FArrayTokens.Add(raw, raw);
    (void)token.release();
    return raw;
}

} // namespace tabulo
