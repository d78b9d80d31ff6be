#pragma once
// The constant a formula of one operand stands for, as rules and validations compare cells with
// it without evaluating anything.
#include "Source/Core/Formulas/ParsedTokenList.h"
#include "Source/Core/Values/CellValue.h"

namespace tabulo {

// A number, text or logical value, a number possibly negated or given a unary plus; parentheses and
// spaces around it do not count. False for anything else (references, names, operations, errors)
// and for no list.
bool ConstantOfTokens(const TParsedTokenList* tokens, TCellValue& value);

} // namespace tabulo
