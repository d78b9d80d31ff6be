/*
 * Answers size and merge queries on a loading sheet by passing them to the sheet and the workbook
 * globals, taking one off the caller's 1-based rows and columns on the way in and adding it back
 * to merged bounds.
 */
#include "Source/XlsAdapter/Model/SheetLoadSizes.h"

#include "Source/XlsAdapter/Model/Sheet.h"
#include "Source/XlsAdapter/Model/WorkbookGlobals.h"

namespace tabulo {

int32_t TSheetLoadSizes::GetDefaultRowHeightEx(bool fromFont) { return FSheet.GetDefaultRowHeight(fromFont); }

int32_t TSheetLoadSizes::GetRowHeightHiddenZero(int32_t row, bool hiddenIsZero) {
    return FSheet.GetRowHeight(row - 1, hiddenIsZero);
}

int32_t TSheetLoadSizes::GetColWidthHiddenZero(int32_t col, bool hiddenIsZero) {
    return FSheet.GetColWidth(col - 1, hiddenIsZero);
}

int32_t TSheetLoadSizes::GetDefaultColWidth() { return FSheet.GetDefaultColWidth(); }

TTbuFont TSheetLoadSizes::DefaultFont() {
    TTbuFont font;
    FGlobals.GetNormalFont(font);
    return font;
}

bool TSheetCommentBox::GetCellMergedRange(int32_t row, int32_t col, int32_t& top, int32_t& left, int32_t& bottom,
                                          int32_t& right) {
    // The cell itself is the answer while no merged list has been created; IfCreated keeps this
    // query from creating one.
    top = bottom = row;
    left = right = col;
    TMergedCellList* merged = FSheet.MergedCells.IfCreated();
    if (!merged) return true;
    const TXlsCellRange r = merged->CellMergedBounds(row - 1, col - 1);
    top = r.Top + 1;
    left = r.Left + 1;
    bottom = r.Bottom + 1;
    right = r.Right + 1;
    return true;
}

} // namespace tabulo
