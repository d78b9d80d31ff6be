// What the drawing layer asks of the workbook while it converts text and lays out new comments.
#include "Source/XlsAdapter/Model/Workbook.h"
#include "Source/XlsAdapter/WorkbookFile/XlsFile.h"

namespace tabulo {

bool TXlsFile::GetCellMergedRange(int32_t row, int32_t col, int32_t& top, int32_t& left, int32_t& bottom,
                                  int32_t& right) {
    // A comment box laid out before any sheet is open has no merged block to look at.
    if (!FLoaded || FActiveSheet < 1 || FActiveSheet > FWorkbook->Sheets().Count()) return false;
    const TXlsCellRange r = GetCellMergedRange(row, col);
    top = r.Top;
    left = r.Left;
    bottom = r.Bottom;
    right = r.Right;
    return true;
}

} // namespace tabulo
