#pragma once
// Moves the references of a token list along with edits of the sheet the formula lives on:
// inserted or deleted blocks of rows and columns, a moved block of cells, and defined names that
// leave the workbook. Only references to the formula's own sheet are handled (plain and relative
// 2D forms); 3D references, copies to other sheets and books, and shared or array masters are the
// whole-workbook adjuster's, which sheet editing brings.
#include <cstdint>
#include <functional>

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

// Which references of a list name the sheet being edited. The default is what a formula that lives
// on that sheet and only looks at it needs: its plain references, nothing through EXTERNSHEET.
struct TShiftScope {
    // Plain (2D) references name the edited sheet: the list belongs to a formula on it.
    bool PlainRefs = true;
    // Whether an EXTERNSHEET index names exactly the edited sheet of this workbook; when empty,
    // 3D references are left alone.
    std::function<bool(int32_t externSheet)> NamesEditedSheet;
    // Array and data-table pointers (ptgExp, ptgTbl) move with the edit: a cell formula of the
    // edited sheet.
    bool Masters = false;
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
    // The same with a scope: 3D references into the edited sheet, array and table pointers, and
    // memory-area tokens (which only cache a value and go on any edit).
    static void InsertInTokens(TParsedTokenList& tokens, const TXlsCellRange& range, int32_t rowCount,
                               int32_t colCount, const TShiftBase& base, const TShiftScope& scope);
    static void MoveInTokens(TParsedTokenList& tokens, const TXlsCellRange& block, int32_t destRow,
                             int32_t destCol, const TShiftBase& base, const TShiftScope& scope);
    // False when no reference of the list into the edited sheet can be touched by inserting or
    // deleting rowCount (colCount) blocks at the range, so that the formula may be skipped: all of
    // them lie above the range, or beside its columns (rows) when only rows (columns) change.
    // Array and table pointers always count.
    static bool MayReach(const TParsedTokenList& tokens, const TXlsCellRange& range, int32_t rowCount,
                         int32_t colCount, const TShiftBase& base, const TShiftScope& scope);
    // A formula copied rowOffset rows down and colOffset columns right: the relative parts of its
    // references move with it (a part pushed off the sheet makes the reference #REF!), absolute
    // parts stay, and array and table pointers move as the copied block does. References stored
    // as offsets from the formula's cell need nothing.
    static void OffsetForCopy(TParsedTokenList& tokens, int32_t rowOffset, int32_t colOffset);
    // Renumbers name tokens after names were deleted; EAssertionFailed for a token whose name is
    // gone (nothing creates a #REF! for a deleted name).
    // ptgNameX tokens count too when localNameX says their EXTERNSHEET entry is this workbook's.
    static void DeleteNamesInTokens(TParsedTokenList& tokens, const TDeletedRanges& deleted,
                                    const std::function<bool(int32_t externSheet)>& localNameX = {});
};

} // namespace tabulo
