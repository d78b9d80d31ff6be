#pragma once
// Moves the references of a token list along with edits of the sheet the formula lives on:
// inserted or deleted blocks of rows and columns, a moved block of cells, and defined names that
// leave the workbook. Only references to the formula's own sheet are handled (plain and relative
// 2D forms); 3D references, copies to other sheets and books, and shared or array masters are the
// whole-workbook adjuster's, which sheet editing brings.
#include <cstdint>

#include "Source/Core/Formulas/ParsedTokenList.h"
#include "Source/Core/Values/CellAddress.h"

namespace tabulo {

class TDeletedRanges;

// The cell the relative references of a list are measured from, before and after the edit (the
// owner's first cell may move with the edit).
struct TShiftBase {
    int32_t OldRow = 0, OldCol = 0;
    int32_t NewRow = 0, NewCol = 0;
};

struct TReferenceShift {
    // rowCount blocks of the range's height inserted at range.Top (cells of the range's columns
    // move down), colCount blocks of its width at range.Left (cells of its rows move right);
    // negative counts delete. A reference into a deleted block becomes its #REF! form, an area
    // that covers part of one shrinks, and a shift off the sheet gives #REF! too.
    static void InsertInTokens(TParsedTokenList& tokens, const TXlsCellRange& range, int32_t rowCount,
                               int32_t colCount, const TShiftBase& base);
    // The block's cells move so that its top-left lands on (destRow, destCol): references wholly
    // inside the block move with it, references outside it but inside the destination become #REF!.
    static void MoveInTokens(TParsedTokenList& tokens, const TXlsCellRange& block, int32_t destRow,
                             int32_t destCol, const TShiftBase& base);
    // Renumbers name tokens after names were deleted; EAssertionFailed for a token whose name is
    // gone (nothing creates a #REF! for a deleted name).
    static void DeleteNamesInTokens(TParsedTokenList& tokens, const TDeletedRanges& deleted);
};

} // namespace tabulo
