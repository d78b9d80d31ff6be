#pragma once
// The per-workbook store of shared tokens: function tokens by (function, token id, argument
// count), whitespace tokens by (kind, count, volatile) and array constants. It owns every token
// it holds and frees them when the workbook's globals go; every token list of the workbook must be
// gone by then.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "Source/Core/Foundation/Dictionaries.h"
#include "Source/Core/Foundation/TabuloObject.h"
#include "Source/Core/Formulas/FunctionTokens.h"

namespace tabulo {

class TCoreFunctionCache : public TTabuloObject {};

// Two tables (without and with the volatile bit) of 7 kinds x 256 counts.
class TAttrSpaceCache : public TTabuloObject {
public:
    static constexpr int32_t KindCount = 7;
    static constexpr int32_t CountLimit = 256;

    // ERangeError for a kind outside 0..6 or a count outside 0..255.
    bool TryGet(int32_t kind, int32_t count, bool isVolatile, TAttrSpaceToken*& token) const;
    // Stores the token in its slot; a token the slot held stays alive (lists may point to it) until
    // the cache goes.
    TAttrSpaceToken* Add(int32_t kind, int32_t count, std::unique_ptr<TAttrSpaceToken> token, bool isVolatile);

private:
    std::vector<std::unique_ptr<TAttrSpaceToken>> FSlots; // sized on first use
    std::vector<std::unique_ptr<TAttrSpaceToken>> FReplaced;
    static size_t SlotIndex(int32_t kind, int32_t count, bool isVolatile);
};

class TFunctionCache : public TCoreFunctionCache {
public:
    TFunctionCache() = default;
    TFunctionCache(const TFunctionCache&) = delete;
    TFunctionCache& operator=(const TFunctionCache&) = delete;

    bool TryGetFunctionToken(int32_t functionId, int32_t tokenId, int32_t argCount, TBaseFunctionToken*& token) const;
    TBaseFunctionToken* FindFunctionToken(int32_t functionId, int32_t tokenId, int32_t argCount) const;
    // Registers the token under the key; the cache owns it. A key already present raises the
    // dictionary's duplicate-key error and frees the token.
    TBaseFunctionToken* AddFunctionToken(int32_t functionId, int32_t tokenId, int32_t argCount,
                                         std::unique_ptr<TBaseFunctionToken> token);
    // The shared whitespace token, made on first request. ERangeError for a kind above 6 or a
    // count above 255.
    TAttrSpaceToken* GetSpaceToken(int32_t kind, int32_t count, bool isVolatile);
    // Takes over an array constant its maker has just created.
    TArrayDataToken* AddArrayToken(std::unique_ptr<TArrayDataToken> token);

    int32_t FunctionTokenCount() const noexcept { return FFunctionTokens.Count(); }
    int32_t ArrayTokenCount() const noexcept { return FArrayTokens.Count(); }
    bool OwnsArrayToken(const TArrayDataToken* token) const { return FArrayTokens.ContainsKey(token); }

private:
    TFVDictionary<TFunctionKey, TBaseFunctionToken> FFunctionTokens;
    TAttrSpaceCache FSpaceTokens;
    TFVDictionary<const TArrayDataToken*, TArrayDataToken> FArrayTokens;
};

} // namespace tabulo
