/*
 * Implements the ownership rule for formula tokens and the list that walks, copies, compares and
 * edits them. Tokens are freed through FreeParsedToken, which spares shared ones, while a view
 * gives its pointers up before its vector dies. Walks move FPosition, and the editing methods act
 * on the token there, so a caller positions the list first. Backward skipping relies on reverse
 * Polish order: each token's ArgCount says how many operands lie before it.
 */
#include "Source/Core/Formulas/ParsedTokenList.h"

#include <typeinfo>

#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Formulas/DataTokens.h"
#include "Source/Core/Formulas/RefTokens.h"
#include "Source/Core/Values/ValueWorkbook.h"

namespace tabulo {

void FreeParsedToken(TBaseParsedToken* token) noexcept {
    if (token && !token->IsShared()) delete token;
}

// Null passes the check and gives an empty holder, which the list constructor refuses.
TParsedTokenPtr SharedToken(TBaseParsedToken* token) {
    if (token && !token->IsShared()) TbuMessages::RaiseError(TTbuErr::InternalError);
    return TParsedTokenPtr(token);
}

// ---- TBaseParsedToken ----

bool TBaseParsedToken::SameClass(const TBaseParsedToken* other) const {
    // typeid on the dereferenced objects compares their runtime classes, so a derived class does
    // not match its base.
    return other && typeid(*other) == typeid(*this);
}

bool TBaseParsedToken::SameToken(const TBaseParsedToken* other) const { return SameClass(other); }

// The list must stand on this token, since the pops start from there. For 1 2 + and a parenthesis
// at index 3, the loop pops the + at index 2, then two operands are skipped and the position ends
// at 0.
bool TBaseParsedToken::SkipArguments(TParsedTokenList& list) {
    const TBaseParsedToken* t = this;
    while (t->IsTransparentInWalk()) t = list.PopPrevious();
    return list.SkipOperands(t->ArgCount());
}

TParsedTokenPtr TBaseParsedToken::CloneForList() { return TParsedTokenPtr(Clone().release()); }

TParsedTokenPtr TBaseParsedToken::CloneWithCache(TFunctionCache&) { return TParsedTokenPtr(Clone().release()); }

uint8_t TBaseParsedToken::GetSheetRange(ISheetWorkbook& file, std::u16string& bookName, int32_t& firstSheet,
                                        int32_t& lastSheet) const {
    return ResolveExternSheet(file, GetExternSheet(), bookName, firstSheet, lastSheet);
}

// ---- TParsedTokenList ----

TParsedTokenList::TParsedTokenList(std::vector<TParsedTokenPtr> tokens) : FTokens(std::move(tokens)) {
    // Every entry must be filled: walks and copies call into each token.
    for (const auto& t : FTokens)
        if (!t) TbuMessages::RaiseError(TTbuErr::InternalError);
}

// A view's holders must be released before the vector is destroyed, or their deleters would free
// the owner's tokens.
TParsedTokenList::~TParsedTokenList() {
    if (FIsView) ReleaseTokens();
    else FreeAll();
}

std::unique_ptr<TParsedTokenList> TParsedTokenList::CreateView(const std::vector<TParsedTokenPtr>& tokens) {
    auto view = std::make_unique<TParsedTokenList>();
    view->FIsView = true;
    view->FTokens.reserve(tokens.size());
    // This second holder of the same token is sound only because the list is already marked as a
    // view. The tokens' owner must outlive the view.
    for (const auto& t : tokens) view->FTokens.emplace_back(t.get());
    return view;
}

// Resetting one by one fixes the order, which clear() alone does not promise.
void TParsedTokenList::FreeAll() noexcept {
    // Index order, as the tokens were built.
    for (auto& t : FTokens) t.reset();
    FTokens.clear();
}

void TParsedTokenList::ReleaseTokens() noexcept {
    for (auto& t : FTokens) (void)t.release();
    FTokens.clear();
}

TBaseParsedToken* TParsedTokenList::GetItem(int32_t index) const {
    if (index < 0 || index >= Count()) throw ERangeError();
    return FTokens[static_cast<size_t>(index)].get();
}

// The position has already moved when GetItem raises, so a failed step leaves it outside the list.
TBaseParsedToken* TParsedTokenList::NextToken() {
    ++FPosition;
    return GetItem(FPosition);
}

TBaseParsedToken* TParsedTokenList::PopPrevious() {
    --FPosition;
    return GetItem(FPosition);
}

bool TParsedTokenList::SkipOperand() { return SkipOperands(1); }

bool TParsedTokenList::SkipOperands(int64_t count) {
    // The pops run in the same order as skipping each operand's own operands first would: the walk
    // only ever moves back, and each popped token adds the operands it consumes.
    int64_t pending = count;
    // For 1 2 + 3 * from the end, skipping one operand pops * (pending 2), 3 (1), + (2), 2 (1) and
    // 1 (0), and stops at index 0, the operand's first token.
    while (pending > 0) {
        // Tested before the pop, so a missing operand gives false here instead of a range error.
        if (FPosition <= 0) return false;
        const TBaseParsedToken* t = PopPrevious();
        --pending;
        while (t->IsTransparentInWalk()) t = PopPrevious();
        pending += t->ArgCount();
    }
    return true;
}

void TParsedTokenList::SkipOperandOrFail() {
    if (!SkipOperand()) TbuMessages::RaiseError(TTbuErr::FormulaCantBeEvaluated, {u""});
}

// The copy is never a view, even when made from one, and its position starts at 0.
std::unique_ptr<TParsedTokenList> TParsedTokenList::Clone(bool useCache, TFunctionCache* cache) const {
    std::vector<TParsedTokenPtr> copy;
    copy.reserve(FTokens.size());
    for (const auto& t : FTokens) {
        if (useCache && cache && t->IsCacheable()) copy.push_back(t->CloneWithCache(*cache));
        else copy.push_back(t->CloneForList());
    }
    return std::make_unique<TParsedTokenList>(std::move(copy));
}

bool TParsedTokenList::SameTokens(const TParsedTokenList* other) const {
    if (!other || other->Count() != Count()) return false;
    for (int32_t i = Count() - 1; i >= 0; --i) {
        TBaseParsedToken* a = FTokens[static_cast<size_t>(i)].get();
        TBaseParsedToken* b = other->FTokens[static_cast<size_t>(i)].get();
        // Identical pointers, as with singletons in both lists, need no comparison of fields.
        if (a != b && !a->SameToken(b)) return false;
    }
    return true;
}

void TParsedTokenList::RenameTable(std::u16string_view oldName, std::u16string_view newName) {
    for (auto& t : FTokens) t->RenameTable(oldName, newName);
}

TBaseParsedToken* TParsedTokenList::AtPosition() const { return GetItem(FPosition); }

void TParsedTokenList::ReplaceWithRefError() {
    // Called only for its range check, because the write below indexes the vector unchecked.
    AtPosition();
    // A view does not own its tokens: changing them would free tokens of the builder.
    if (FIsView) TbuMessages::RaiseError(TTbuErr::InternalError);
    FTokens[static_cast<size_t>(FPosition)] = std::make_unique<TRefToken>(0x2A, 0, 0, false, false);
}

void TParsedTokenList::ReplaceWithAbsolute(int32_t baseRow, int32_t baseCol, int32_t format) {
    auto* ref = dynamic_cast<TBaseRefToken*>(AtPosition());
    if (!ref) throw EInvalidCast();
    if (FIsView) TbuMessages::RaiseError(TTbuErr::InternalError);
    // The absolute token is finished before the assignment, which may free the reference it was
    // made from.
    TParsedTokenPtr absolute(ref->ToAbsolute(baseRow, baseCol, format).release());
    FTokens[static_cast<size_t>(FPosition)] = std::move(absolute);
}

void TParsedTokenList::OffsetRelativeAtPosition(int32_t rowOffset, int32_t colOffset, int32_t format) {
    auto* ref = dynamic_cast<TBaseRefToken*>(AtPosition());
    if (!ref) throw EInvalidCast();
    // Changes the token in place, so no holder is replaced.
    ref->OffsetRelative(rowOffset, colOffset, format);
}

void TParsedTokenList::DeleteAtPosition() {
    const int32_t p = FPosition;
    if (p < 0 || p >= Count() || FIsView) TbuMessages::RaiseError(TTbuErr::InternalError);
    // Targets of tokens after the removed one all lie after it; those before it move only when
    // they point past it.
    for (int32_t j = Count() - 1; j > p; --j) FTokens[static_cast<size_t>(j)]->LowerJumpTargets(-1);
    // With p = 3, a target of 5 becomes 4, while a target of 3 stays and now means the token that
    // followed the removed one.
    for (int32_t k = p - 1; k >= 0; --k) FTokens[static_cast<size_t>(k)]->LowerJumpTargets(p);
    FTokens.erase(FTokens.begin() + p);
}

bool TParsedTokenList::IsSharedFormulaPointer() const {
    // The count is tested first, so an empty list never reaches FTokens[0].
    return Count() == 1 && dynamic_cast<const TExp_Token*>(FTokens[0].get()) != nullptr;
}

void NewParsedTokenArray(int32_t count, std::vector<TParsedTokenPtr>& tokens) {
    if (count < 0) throw ERangeError();
    for (auto& t : tokens) t.reset();
    tokens.clear();
    // The new entries are null, and each must be filled before the array goes to a
    // TParsedTokenList, whose constructor rejects empty ones.
    tokens.resize(static_cast<size_t>(count));
}

// ---- external sheets ----

uint8_t ResolveExternSheet(ISheetWorkbook& file, int32_t externSheet, std::u16string& bookName, int32_t& firstSheet,
                           int32_t& lastSheet) {
    // Only the linked-workbook branch sets a name, so an empty one also comes back when no linked
    // file is found.
    bookName.clear();
    bool isExternal = false;
    std::u16string book, first, last;
    file.GetExternSheetDetails(externSheet, isExternal, book, first, last);
    if (!isExternal) {
        firstSheet = file.GetSheetIndex(first, false);
        lastSheet = file.GetSheetIndex(last, false);
        return 0xFF;
    }
    if (ISheetWorkbook* linked = file.GetLinkedFile(book)) {
        bookName = book;
        // Sheet indexes come from the linked workbook here, not from file, so they are valid only
        // together with bookName.
        firstSheet = linked->GetSheetIndex(first, false);
        lastSheet = linked->GetSheetIndex(last, false);
        return 0xFF;
    }
    file.ReportUnsupportedFormula(4, book);
    firstSheet = -1;
    lastSheet = -1;
    return 0x2A;
}

} // namespace tabulo
