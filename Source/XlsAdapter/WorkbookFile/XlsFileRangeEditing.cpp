// Inserting, deleting, moving, copying and clearing ranges, rows and columns: the 1-based entry
// points over the workbook's range edits.
#include <algorithm>

#include "Source/Core/Foundation/ErrorCodes.h"
#include "Source/Core/Foundation/MessageTables.h"
#include "Source/Core/Values/CellAddress.h"
#include "Source/XlsAdapter/Model/Biff8Limits.h"
#include "Source/XlsAdapter/Model/EditGrid.h"
#include "Source/XlsAdapter/Model/Workbook.h"
#include "Source/XlsAdapter/WorkbookFile/XlsFile.h"

namespace tabulo {

namespace {

bool IsDown(TTbuInsertMode mode) {
    // A mode not listed here counts as rightward, so this test also picks the axis: rows when
    // true, columns when false.
    return mode == TTbuInsertMode::NoneDown || mode == TTbuInsertMode::ShiftRowDown ||
           mode == TTbuInsertMode::ShiftRangeDown;
}
bool IsNone(TTbuInsertMode mode) { return mode == TTbuInsertMode::NoneDown || mode == TTbuInsertMode::NoneRight; }
bool IsWhole(TTbuInsertMode mode) {
    return mode == TTbuInsertMode::ShiftRowDown || mode == TTbuInsertMode::ShiftColRight;
}

// The 0-based range of a 1-based one, corners put in order; the corners are checked.
TXlsCellRange ZeroBased(const TXlsCellRange& range) {
    if (range.IsNull()) XlsMessages::RaiseError(TXlsErr::InvalidMoveRangeArguments);
    // Corners may come in any order: top 5, left 3, bottom 2, right 1 becomes rows 1 to 4 and
    // columns 0 to 2. A null range has raised before this.
    const int32_t top = std::min(range.Top, range.Bottom), bottom = std::max(range.Top, range.Bottom);
    const int32_t left = std::min(range.Left, range.Right), right = std::max(range.Left, range.Right);
    if (top < 1 || bottom > TbuConsts::MaxRowCount) XlsMessages::RaiseError(TXlsErr::InvalidRow, {top < 1 ? top : bottom});
    if (left < 1 || right > TbuConsts::MaxColumnCount)
        XlsMessages::RaiseError(TXlsErr::InvalidColumn, {left < 1 ? left : right});
    return TXlsCellRange::Create(top - 1, left - 1, bottom - 1, right - 1);
}

// count blocks of size rows (columns) must fit a grid of max rows (columns) at all.
void CheckCount(int32_t count, int32_t size, bool rows, int32_t max) {
    // The product is taken in 64 bits, as 100000 blocks of 65536 rows make 6553600000, past what
    // int32_t holds. A count of 0 passes, and the callers return on it.
    if (count < 0 || int64_t(count) * size > max)
        XlsMessages::RaiseError(rows ? TXlsErr::TooManyRowsToInsert : TXlsErr::TooManyColumnsToInsert, {max});
}

// Pocket Excel holds 16384 rows: its writer leaves out every row below them.
constexpr int32_t PxlMaxRow = 16383;

// A binary file keeps the rows and columns of the file it is written as: 65536 and 256 for .xls
// (a workbook of an older generation is written as BIFF8 too, so it keeps the rows it had), 16384
// and 256 for Pocket Excel. An edit must leave nothing past them.
TEditGrid GridOf(TWorkbookFileFormat format) {
    if (format == TWorkbookFileFormat::Pxl) return TEditGrid{PxlMaxRow, Biff8MaxCol};
    if (format == TWorkbookFileFormat::Xls) return TEditGrid{Biff8MaxRow, Biff8MaxCol};
    return TEditGrid{};
}

} // namespace

void TXlsFile::CheckCellInFileGrid(int32_t row, int32_t col) const {
    if (FFileFormat != TWorkbookFileFormat::Pxl) return;
    const TEditGrid grid = GridOf(FFileFormat);
    // LastRow is 0-based and row 1-based, hence the + 1: row 16384 passes and 16385 raises.
    if (row > grid.LastRow + 1) XlsMessages::RaiseError(TXlsErr::TooManyRows, {row, grid.LastRow + 1});
    if (col > grid.LastCol + 1) XlsMessages::RaiseError(TXlsErr::TooManyColumns, {col, grid.LastCol + 1});
}

int32_t TXlsFile::EditedSheet(int32_t sheet) {
    CheckFileOpen();
    // A sheet of 0 stands for the active one; the number returned is 0-based, as the workbook's
    // edits take it.
    if (sheet == 0) sheet = FActiveSheet;
    CheckSheet(sheet);
    // Set once the sheet number is accepted and before the edit's own checks, so an edit that
    // raises later still leaves the flag set.
    FNeedsRecalc = true;
    return sheet - 1;
}

void TXlsFile::InsertAndCopyRange(const TXlsCellRange& source, int32_t destRow, int32_t destCol, int32_t destCount,
                                  TTbuInsertMode mode, TRangeCopyMode copyMode, int32_t sheet) {
    const int32_t s = EditedSheet(sheet);
    CheckRowAndCol(destRow, destCol);
    const TXlsCellRange from = ZeroBased(source);
    const bool down = IsDown(mode);
    // The scope sets the limits that TEditGridScope::Current() answers until the method ends, so
    // it has to exist before the count check and stay alive through the workbook edit.
    const TEditGridScope grid(GridOf(FFileFormat));
    CheckCount(destCount, down ? from.RowCount() : from.ColCount(), down,
               (down ? TEditGridScope::Current().LastRow : TEditGridScope::Current().LastCol) + 1);
    if (destCount == 0) return;
    const int32_t r = destRow - 1, c = destCol - 1;
    // Inserting strictly inside the copied block would split the source. For source rows 2 to 4
    // (0-based) going down, r = 3 raises when the columns overlap, while r = 2 and r = 5 are
    // allowed. With copy mode None nothing is copied, so the place does not matter.
    if (!IsNone(mode) && copyMode != TRangeCopyMode::None &&
        (down ? r > from.Top && r <= from.Bottom && c <= from.Right && c + from.ColCount() - 1 >= from.Left
              : c > from.Left && c <= from.Right && r <= from.Bottom && r + from.RowCount() - 1 >= from.Top))
        XlsMessages::RaiseError(TXlsErr::DestInsideSourceRange);
    TWorkbook& book = *FWorkbook;
    if (IsNone(mode)) {
        // Copies over what is there, one after another down or right, in one edit.
        book.InsertAndCopyRange(s, from, r, c, 0, 0, static_cast<int32_t>(copyMode), false, destCount, down);
        return;
    }
    book.InsertAndCopyRange(s, from, r, c, down ? destCount : 0, down ? 0 : destCount,
                            static_cast<int32_t>(copyMode), IsWhole(mode));
}

void TXlsFile::InsertRange(const TXlsCellRange& range, int32_t count, TTbuInsertMode mode, int32_t sheet) {
    const TXlsCellRange r = ZeroBased(range);
    // The range itself is the destination, taken from its ordered top left corner and turned back
    // to 1-based. Copy mode None also switches off the overlap test.
    InsertAndCopyRange(range, r.Top + 1, r.Left + 1, count, mode, TRangeCopyMode::None, sheet);
}

void TXlsFile::DeleteRange(const TXlsCellRange& range, TTbuInsertMode mode, int32_t sheet) {
    const int32_t s = EditedSheet(sheet);
    TXlsCellRange r = ZeroBased(range);
    if (IsNone(mode)) {
        FWorkbook->ClearRange(s, r, 0);
        return;
    }
    const bool down = IsDown(mode);
    if (mode == TTbuInsertMode::ShiftRowDown) r.Left = 0, r.Right = TbuConsts::MaxColumnIndex;
    if (mode == TTbuInsertMode::ShiftColRight) r.Top = 0, r.Bottom = TbuConsts::MaxRowIndex;
    FWorkbook->DeleteRange(s, r, down ? 1 : 0, down ? 0 : 1);
}

void TXlsFile::MoveRange(const TXlsCellRange& range, int32_t newRow, int32_t newCol, int32_t sheet) {
    const int32_t s = EditedSheet(sheet);
    const TXlsCellRange r = ZeroBased(range);
    const TEditGridScope grid(GridOf(FFileFormat));
    // The 64-bit sums cannot overflow for a huge newRow. In an .xls file 10 rows may move to row
    // 65527, as 65526 + 10 = 65536, but not to 65528.
    if (newRow < 1 || newCol < 1 || int64_t(newRow) - 1 + r.RowCount() > int64_t(TEditGridScope::Current().LastRow) + 1 ||
        int64_t(newCol) - 1 + r.ColCount() > int64_t(TEditGridScope::Current().LastCol) + 1)
        XlsMessages::RaiseError(TXlsErr::InvalidMoveRangeArguments);
    FWorkbook->MoveRange(s, r, newRow - 1, newCol - 1);
}

void TXlsFile::ClearRange(const TXlsCellRange& range, TClearMode mode, int32_t sheet) {
    const int32_t s = EditedSheet(sheet);
    FWorkbook->ClearRange(s, ZeroBased(range), static_cast<int32_t>(mode));
}

void TXlsFile::InsertRows(int32_t row, int32_t count, int32_t sheet) {
    // One cell is enough as the range: ShiftRowDown makes the insert take the whole row.
    InsertRange(TXlsCellRange::Create(row, 1, row, 1), count, TTbuInsertMode::ShiftRowDown, sheet);
}

void TXlsFile::DeleteRows(int32_t row, int32_t count, int32_t sheet) {
    CheckCount(count, 1, true, TbuConsts::MaxRowCount);
    if (count == 0) return;
    // The last row is cut to the grid, with the sum in 64 bits: row 5 and count 3 give rows 5 to
    // 7, and a count reaching past the end deletes what is there.
    DeleteRange(TXlsCellRange::Create(row, 1, static_cast<int32_t>(std::min<int64_t>(int64_t(row) + count - 1, TbuConsts::MaxRowCount)), 1),
                TTbuInsertMode::ShiftRowDown, sheet);
}

void TXlsFile::InsertColumns(int32_t col, int32_t count, int32_t sheet) {
    InsertRange(TXlsCellRange::Create(1, col, 1, col), count, TTbuInsertMode::ShiftColRight, sheet);
}

void TXlsFile::DeleteColumns(int32_t col, int32_t count, int32_t sheet) {
    CheckCount(count, 1, false, TbuConsts::MaxColumnCount);
    // Returns before DeleteRange, so a count of 0 neither checks the sheet nor marks the file for
    // recalculation.
    if (count == 0) return;
    DeleteRange(TXlsCellRange::Create(1, col, 1, static_cast<int32_t>(std::min<int64_t>(int64_t(col) + count - 1, TbuConsts::MaxColumnCount))),
                TTbuInsertMode::ShiftColRight, sheet);
}

} // namespace tabulo
