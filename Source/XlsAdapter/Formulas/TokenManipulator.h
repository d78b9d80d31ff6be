#pragma once
// Whole-list operations on token lists that the formula records need.
#include <cstdint>

#include "Source/Core/Formulas/ParsedTokenList.h"

namespace tabulo {

struct TTokenManipulator {
    // Replaces every relative 2D reference (ptgRefN, ptgAreaN) by the absolute reference it
    // gives at (row, column) in the grid of format; relative 3D references stay. Raises
    // ETokenException (adapter error 8, with the token id) where a reference cannot be resolved.
    static void MakeSharedTokensAbsolute(TParsedTokenList& tokens, int32_t row, int32_t column,
                                         int32_t format);
    // A copy of the tokens made absolute the same way, built without first copying the tokens
    // that are replaced (every cell of a shared formula takes one).
    static std::unique_ptr<TParsedTokenList> AbsoluteCopyOfSharedTokens(const TParsedTokenList& tokens, int32_t row,
                                                                      int32_t column, int32_t format);
    // True when a token reaches another sheet or book: 3D references, external names and
    // references to tables of other books. Defined names of this workbook do not count.
    static bool HasCrossSheetRefs(const TParsedTokenList& tokens);
    // The calls of SUBTOTAL and AGGREGATE among the tokens.
    static void FindSubtotalAndAggregate(const TParsedTokenList& tokens, bool& subtotal, bool& aggregate);
};

} // namespace tabulo
