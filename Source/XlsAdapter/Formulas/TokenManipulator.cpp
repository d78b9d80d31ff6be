#include "Source/XlsAdapter/Formulas/TokenManipulator.h"

#include "Source/Core/Formulas/FunctionTable.h"
#include "Source/Core/Formulas/FunctionTokens.h"
#include "Source/Core/Formulas/RefTokens.h"
#include "Source/XlsAdapter/Formulas/FormulaRecord.h"

namespace tabulo {

void TTokenManipulator::MakeSharedTokensAbsolute(TParsedTokenList& tokens, int32_t row, int32_t column,
                                                 int32_t format) {
    // Backwards, as the reference adjustments walk; the 3D relative forms stay as they are.
    for (int32_t i = tokens.Count() - 1; i >= 0; --i) {
        TBaseParsedToken* t = tokens.Tokens()[static_cast<size_t>(i)].get();
        const int32_t base = t->GetBaseId();
        if (base != 0x2C && base != 0x2D) continue;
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

void TTokenManipulator::FindSubtotalAndAggregate(const TParsedTokenList& tokens, bool& subtotal, bool& aggregate) {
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
