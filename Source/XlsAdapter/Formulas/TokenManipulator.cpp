/*
 * Rewrites the cell-relative references of a shared formula for one given cell, either in a new
 * token list or in place, and answers simple questions about what a list contains. Tokens are
 * picked by base id or by class. Both rewriting methods handle base ids 0x2C and 0x2D alone, and
 * reset the position of the list they produce.
 */
#include "Source/XlsAdapter/Formulas/TokenManipulator.h"

#include "Source/Core/Formulas/FunctionTable.h"
#include "Source/Core/Formulas/FunctionTokens.h"
#include "Source/Core/Formulas/RefTokens.h"
#include "Source/XlsAdapter/Formulas/FormulaRecord.h"

namespace tabulo {

// Leaves the source list untouched. The first pass fills the slots of converted references, and
// the second clones a token into each slot still empty, so order and length are kept.
std::unique_ptr<TParsedTokenList> TTokenManipulator::AbsoluteCopyOfSharedTokens(const TParsedTokenList& tokens,
                                                                               int32_t row, int32_t column,
                                                                               int32_t format) {
    const size_t n = tokens.Tokens().size();
    std::vector<TParsedTokenPtr> copy(n);
    // Testing before the decrement lets an unsigned index reach 0 without wrapping, and an empty
    // list skips the loop.
    for (size_t i = n; i-- > 0;) {
        TBaseParsedToken* t = tokens.Tokens()[i].get();
        const int32_t base = t->GetBaseId();
        if (base != 0x2C && base != 0x2D) continue;
        const auto* ref = dynamic_cast<const TBaseRefToken*>(t);
        // A token with one of these ids must be a reference token, so another class is an error
        // rather than something to clone.
        if (!ref) throw EInvalidCast();
        copy[i] = TParsedTokenPtr(ref->ToAbsolute(row, column, format).release());
    }
    for (size_t i = 0; i < n; ++i)
        if (!copy[i]) copy[i] = tokens.Tokens()[i]->CloneForList();
    auto list = std::make_unique<TParsedTokenList>(std::move(copy));
    list->ResetPosition();
    return list;
}

void TTokenManipulator::MakeSharedTokensAbsolute(TParsedTokenList& tokens, int32_t row, int32_t column,
                                                 int32_t format) {
    // Backwards, as the reference adjustments walk; the 3D relative forms stay as they are.
    for (int32_t i = tokens.Count() - 1; i >= 0; --i) {
        TBaseParsedToken* t = tokens.Tokens()[static_cast<size_t>(i)].get();
        const int32_t base = t->GetBaseId();
        if (base != 0x2C && base != 0x2D) continue;
        // ReplaceWithAbsolute is given no index, so the position has to be set to the token first.
        tokens.SetPosition(i);
        tokens.ReplaceWithAbsolute(row, column, format);
    }
    tokens.ResetPosition();
}

bool TTokenManipulator::HasCrossSheetRefs(const TParsedTokenList& tokens) {
    for (const auto& t : tokens.Tokens()) {
        const int32_t base = t->GetBaseId();
        if (base == 0x39 || base == 0x3A || base == 0x3B) return true;
    }
    return false;
}

// Both results are overwritten, even for an empty list. Function tokens without function data are
// passed over, and the walk goes to the end because one formula may use both functions.
void TTokenManipulator::FindSubtotalAndAggregate(const TParsedTokenList& tokens, bool& subtotal,
                                                 bool& aggregate) {
    subtotal = aggregate = false;
    for (const auto& t : tokens.Tokens()) {
        const auto* f = dynamic_cast<const TBaseFunctionToken*>(t.get());
        if (!f || !f->GetFunctionData()) continue;
        const int32_t id = f->GetFunctionData()->Id;
        if (id == FunctionSubtotal) subtotal = true;
        if (id == FunctionAggregate) aggregate = true;
    }
}

} // namespace tabulo
