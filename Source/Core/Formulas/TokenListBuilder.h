#pragma once
// Collecting tokens whose count is not known in advance (the front ends), and the stacks of
// partial texts the text output works on.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Source/Core/Foundation/TabuloObject.h"
#include "Source/Core/Formulas/ParsedTokenList.h"

namespace tabulo {

// Holds tokens like a list does: owned ones are freed with it, shared ones never. A failed
// conversion just drops its builder.
class TParsedTokenListBuilder : public TTabuloObject {
public:
    TParsedTokenListBuilder() { FTokens.reserve(4); }
    TParsedTokenListBuilder(const TParsedTokenListBuilder&) = delete;
    TParsedTokenListBuilder& operator=(const TParsedTokenListBuilder&) = delete;
    ~TParsedTokenListBuilder() override { Clear(); }

    // Appends; answers the token's index.
    int32_t Add(TParsedTokenPtr token);
    int32_t Count() const noexcept { return static_cast<int32_t>(FTokens.size()); }
    // "Index out of bounds" outside 0..Count - 1.
    TBaseParsedToken* GetItem(int32_t index) const;
    // Puts the token in place of the entry. The entry's token is not freed when it is the same
    // object or a shared one (the answer of WithTokenId); an owned token that is replaced by
    // another is freed.
    void SetItem(int32_t index, TParsedTokenPtr token);
    // Gives the entry another id (operand class) through WithTokenId.
    void SetTokenIdAt(int32_t index, int32_t newId, TFunctionCache* cache);
    // Frees the entry's token (unless shared); later entries move down.
    void Delete(int32_t index);
    // Frees every token (unless shared) in index order.
    void Clear();
    // A list over the collected tokens, which now belong to it; the builder is left empty.
    std::unique_ptr<TParsedTokenList> ToParsedTokenList();
    // A list that only looks at the collected tokens; the builder keeps them and the view never
    // frees them.
    std::unique_ptr<TParsedTokenList> GetParsedTokenList() const;

private:
    std::vector<TParsedTokenPtr> FTokens;
    void CheckIndex(int32_t index) const;
};

class TStringStack : public TTabuloObject {
public:
    virtual void Push(std::u16string text) { FItems.push_back(std::move(text)); }
    // "Index out of bounds" when empty.
    std::u16string Pop();
    int32_t Count() const noexcept { return static_cast<int32_t>(FItems.size()); }

private:
    std::vector<std::u16string> FItems;
};

// A stack of partial formula texts with the whitespace waiting for the next operand, the next
// opening parenthesis and the next closing one.
class TFormulaStack : public TStringStack {
public:
    std::u16string PendingSpaces;
    std::u16string PendingOpen;
    std::u16string PendingClose;

    // The waiting whitespace belongs to the operand pushed now (the text output has already put
    // it into that operand's text): it is dropped.
    void Push(std::u16string text) override;
};

} // namespace tabulo
