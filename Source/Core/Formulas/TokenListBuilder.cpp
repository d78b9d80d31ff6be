/*
 * Collects tokens in a growing vector, then either hands them over as a list or lends them as a
 * view. Replacing an entry has to keep one object from being held, and so freed, by two pointers.
 * The text stacks are separate from the builder: popping moves the top text out, and pushing a
 * formula text also resets the waiting whitespace.
 */
#include "Source/Core/Formulas/TokenListBuilder.h"

#include "Source/Core/Foundation/Errors.h"

namespace tabulo {

int32_t TParsedTokenListBuilder::Add(TParsedTokenPtr token) {
    FTokens.push_back(std::move(token));
    return Count() - 1;
}

void TParsedTokenListBuilder::CheckIndex(int32_t index) const {
    if (index < 0 || index >= Count()) RaiseIndexOutOfBounds();
}

TBaseParsedToken* TParsedTokenListBuilder::GetItem(int32_t index) const {
    CheckIndex(index);
    return FTokens[static_cast<size_t>(index)].get();
}

void TParsedTokenListBuilder::SetItem(int32_t index, TParsedTokenPtr token) {
    CheckIndex(index);
    TParsedTokenPtr& slot = FTokens[static_cast<size_t>(index)];
    // Without the release, the parameter would dispose of the object the slot still holds.
    if (slot.get() == token.get()) {
        // One object, two holders: keep the slot's.
        (void)token.release();
        return;
    }
    slot = std::move(token);
}

void TParsedTokenListBuilder::SetTokenIdAt(int32_t index, int32_t newId, TFunctionCache* cache) {
    CheckIndex(index);
    TParsedTokenPtr& slot = FTokens[static_cast<size_t>(index)];
    TBaseParsedToken* changed = slot->WithTokenId(newId, cache);
    // Resetting the slot to the pointer it already holds would dispose of the token in use.
    if (changed == slot.get()) return;
    // A different answer comes for shared tokens, which the slot never owned.
    if (slot->IsShared()) (void)slot.release();
    slot.reset(changed);
}

void TParsedTokenListBuilder::Delete(int32_t index) {
    CheckIndex(index);
    FTokens[static_cast<size_t>(index)].reset();
    FTokens.erase(FTokens.begin() + index);
}

void TParsedTokenListBuilder::Clear() {
    // Reset one by one because the vector itself promises no order for destroying its elements.
    for (auto& t : FTokens) t.reset();
    FTokens.clear();
}

std::unique_ptr<TParsedTokenList> TParsedTokenListBuilder::ToParsedTokenList() {
    auto list = std::make_unique<TParsedTokenList>(std::move(FTokens));
    // Empties the vector whatever the move left in it and restores the constructor's capacity, so
    // the builder can collect again.
    FTokens.clear();
    FTokens.reserve(4);
    return list;
}

// The view must not be used to reach tokens the builder has since freed.
std::unique_ptr<TParsedTokenList> TParsedTokenListBuilder::GetParsedTokenList() const {
    return TParsedTokenList::CreateView(FTokens);
}

std::u16string TStringStack::Pop() {
    if (FItems.empty()) RaiseIndexOutOfBounds();
    std::u16string top = std::move(FItems.back());
    FItems.pop_back();
    return top;
}

void TFormulaStack::Push(std::u16string text) {
    TStringStack::Push(std::move(text));
    PendingSpaces.clear();
    PendingOpen.clear();
    PendingClose.clear();
}

} // namespace tabulo
