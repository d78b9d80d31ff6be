// Rows and columns through the workbook file: counts and the stored-cell walk, row and column
// formats, heights and widths, hidden and option flags, outlines, and the size queries of
// drawing code. The interface is 1-based; the sheet answers 0-based.
#include <algorithm>
#include <functional>

#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Values/CellAddress.h"
#include "Source/XlsAdapter/Drawing/SheetAnchorSizes.h"
#include "Source/XlsAdapter/Model/CellList.h"
#include "Source/XlsAdapter/Model/Sheet.h"
#include "Source/XlsAdapter/Model/Workbook.h"
#include "Source/XlsAdapter/WorkbookFile/IndexChecks.h"
#include "Source/XlsAdapter/WorkbookFile/XlsFile.h"

namespace tabulo {

namespace {

// Answers and changes the rows and columns of a sheet: counts, formats, sizes, hidden flags,
// outline levels and the sizes drawing code asks for. Calls check their 1-based positions and pass
// them, less one, to the sheet or to its cell and column lists. The dedicated setters for height,
// width and visibility wrap the change so that anchored objects are measured before it and
// restored after it. Outline calls build a short-lived axis object, so that one walk serves rows
// and columns with summaries on either side. Column copying reads blocks from a source file and
// adds them to the active sheet.
void CheckOutlineLevel(int32_t level) { TExcelFile::CheckRange(level, 0, 7, TbuParam::OutlineLevel); }

// Objects that neither move nor size with cells (and those that only move) keep their place and
// size on screen when rows or columns change size or visibility. Measured over the whole grid a
// sheet can have, so that a package sheet's objects below the binary limits are not clamped.
template <class F>
void KeepingAnchors(TSheet& sheet, F&& change) {
    // Has to come before the change, while rows and columns still have the sizes the objects were
    // placed by; the restore then fits the objects to the new sizes. Both calls take the same grid
    // limits.
    FixSheetDrawingAnchors(sheet, TbuConsts::MaxRowIndex, TbuConsts::MaxColumnIndex);
    change();
    RestoreSheetDrawingAnchors(sheet, TbuConsts::MaxRowIndex, TbuConsts::MaxColumnIndex);
}

} // namespace

TSheet& TXlsFile::ActiveSection() const {
    CheckFileOpen();
    return SheetAt(FActiveSheet);
}

// The open file is checked before the row, so a call without a file reports that and not a bad
// row. The result is the live sheet, and the row stays 1-based: callers subtract one themselves.
TSheet& TXlsFile::ActiveSectionForRow(int32_t row) const {
    CheckFileOpen();
    CheckRow(row);
    return SheetAt(FActiveSheet);
}

TSheet& TXlsFile::ActiveSectionForCol(int32_t col) const {
    CheckFileOpen();
    CheckCol(col);
    return SheetAt(FActiveSheet);
}

bool TXlsFile::SummaryRowsBelow() const {
    const TSheet& s = ActiveSection();
    const TPartView<TSheetGlobals> globals(s.SheetGlobals);
    // A sheet without globals counts as having its summaries below the detail, which makes the
    // outline walks go upwards from a summary row.
    return !globals || globals->SheetOptions.SummaryBelow;
}

bool TXlsFile::SummaryColsRight() const {
    const TSheet& s = ActiveSection();
    const TPartView<TSheetGlobals> globals(s.SheetGlobals);
    return !globals || globals->SheetOptions.SummaryRight;
}

// ---- counts and the stored-cell walk ----

int32_t TXlsFile::RowCountOnSheet(int32_t sheet) {
    const TCellList* cells = CellsOf(sheet);
    return cells ? cells->Count() : 0;
}

int32_t TXlsFile::ColCountOnSheet(int32_t sheet, bool withFormats) {
    const TSheet& s = SheetAt(sheet);
    const TCellList* cells = s.Cells.IfCreated();
    const int32_t cellCols = cells ? cells->ColCount() : 0;
    const TPartView<TColInfoList> columns(s.ColumnInfo);
    if (!withFormats || !columns) return cellCols;
    // Formatted columns can reach further than cells: with cells up to column 4 and column records
    // up to 9 the answer is 9, or 4 when withFormats is false.
    return std::max(cellCols, columns->ColCountPart());
}

int32_t TXlsFile::ColCountInRow(int32_t row) {
    CheckFileOpen();
    return ColCountInRowOnSheet(FActiveSheet, row);
}

int32_t TXlsFile::ColCountInRowOnSheet(int32_t sheet, int32_t row) {
    CheckRow(row);
    const TCellList* cells = CellsOf(sheet);
    // Counts the cells stored in the row and does not give its last used column: a row that stores
    // only B and E gives 2.
    return cells ? cells->RowCellCount(row - 1) : 0;
}

int32_t TXlsFile::ColFromIndexActive(int32_t row, int32_t index) {
    CheckFileOpen();
    return ColFromIndex(FActiveSheet, row, index);
}

int32_t TXlsFile::ColFromIndex(int32_t sheet, int32_t row, int32_t index) {
    CheckRow(row);
    const TCellList* cells = CellsOf(sheet);
    if (!cells || !cells->HasRowRecord(row - 1)) return 0;
    // Positions count stored cells from 1. In a row storing only B and E, index 2 gives column 5,
    // while 0 or 3 gives 0, which is no valid column and so serves as "none".
    if (index < 1 || index > cells->RowCellCount(row - 1)) return 0;
    return cells->GetRowEntry(row - 1)[index - 1].GetCol() + 1;
}

int32_t TXlsFile::ColToIndexActive(int32_t row, int32_t col) {
    CheckFileOpen();
    return ColToIndex(FActiveSheet, row, col);
}

int32_t TXlsFile::ColToIndex(int32_t sheet, int32_t row, int32_t col) {
    CheckRowAndCol(row, col);
    const TCellList* cells = CellsOf(sheet);
    if (!cells || !cells->HasRowRecord(row - 1)) return 0;
    int32_t index = 0;
    // The reverse of ColFromIndex: in a row storing B and E, column 5 is looked up as 4, found at
    // position 1 and returned as 2. A row without a record gives 0.
    cells->GetRowEntry(row - 1).Find(col - 1, index);
    return index + 1;
}

bool TXlsFile::IsEmptyRow(int32_t row) {
    CheckFileOpen();
    CheckRow(row);
    const TCellList* cells = ActiveSection().Cells.IfCreated();
    return !cells || !cells->HasRowRecord(row - 1);
}

bool TXlsFile::IsEmptyCol(int32_t col) {
    CheckFileOpen();
    CheckCol(col);
    const TSheet& s = ActiveSection();
    // Looks at column records only. A column that holds cells but has no record of its own is
    // reported as empty.
    return !s.ColumnInfo.IfCreated() || !s.ColumnInfo.IfCreated()->HasColInfo(col - 1);
}

// ---- row and column formats ----

int32_t TXlsFile::GetRowFormat(int32_t row) {
    CheckFileOpen();
    return GetRowFormatOnSheet(FActiveSheet, row);
}

int32_t TXlsFile::GetRowFormatOnSheet(int32_t sheet, int32_t row) {
    CheckFileOpen();
    CheckRow(row);
    return SheetAt(sheet).GetRowFormat(row - 1);
}

void TXlsFile::SetRowFormat(int32_t row, int32_t xf, bool applyToCells) {
    ActiveSectionForRow(row).SetRowFormat(row - 1, xf, applyToCells);
}

void TXlsFile::ApplyRowFormat(int32_t row, const TTbuFormat& format, bool applyToCells, const TTbuApplyFormat& mask) {
    CheckFileOpen();
    CheckRow(row);
    TSheet& s = ActiveSection();
    TTbuFormat rowFormat = GetFormat(s.GetRowFormat(row - 1));
    // The row's own format is merged with the mask and stored without touching the cells. Passing
    // true here would give the cells the whole row format, where the loop below changes just the
    // masked parts of each cell's own format.
    if (mask.Apply(rowFormat, format)) s.SetRowFormat(row - 1, AddFormat(rowFormat), false);
    if (!applyToCells || !s.Cells) return;
    TMaskedFormatCache cache;
    // Walks the cells the row stores and creates none. The row entry is fetched again on each
    // pass, so no reference to it is held across a call that writes to the sheet.
    for (int32_t i = 0; i < s.Cells->RowCellCount(row - 1); ++i) {
        const int32_t col = s.Cells->GetRowEntry(row - 1)[i].GetCol();
        ApplyMaskedFormatToCell(s, row - 1, col, format, mask, cache);
    }
}

int32_t TXlsFile::GetColFormat(int32_t col) {
    CheckFileOpen();
    return GetColFormatOnSheet(FActiveSheet, col);
}

int32_t TXlsFile::GetColFormatOnSheet(int32_t sheet, int32_t col) {
    CheckFileOpen();
    CheckCol(col);
    return SheetAt(sheet).GetColumnXF(col - 1);
}

void TXlsFile::SetColFormat(int32_t col, int32_t xf, bool applyToCells) {
    ActiveSectionForCol(col).SetColumnXF(col - 1, xf, applyToCells);
}

void TXlsFile::SetColFormatRange(int32_t col1, int32_t col2, int32_t xf, bool applyToCells) {
    CheckFileOpen();
    CheckCol(col1);
    CheckCol(col2);
    // Both ends are checked first, so a column off the grid raises an error even in a reversed
    // range; a reversed range with valid ends changes nothing.
    if (col2 < col1) return;
    // SetColumnsXF takes applyToCells before xf, the other way round from SetColumnXF. A bool and
    // an integer convert to each other silently, so a swap would still compile.
    ActiveSection().SetColumnsXF(col1 - 1, col2 - 1, applyToCells, xf);
}

void TXlsFile::ApplyColFormat(int32_t col, const TTbuFormat& format, bool applyToCells, const TTbuApplyFormat& mask) {
    CheckFileOpen();
    CheckCol(col);
    TSheet& s = ActiveSection();
    TTbuFormat colFormat = GetFormat(s.GetColumnXF(col - 1));
    if (mask.Apply(colFormat, format)) s.SetColumnXF(col - 1, AddFormat(colFormat), false);
    if (!applyToCells || !s.Cells) return;
    TMaskedFormatCache cache;
    // Visits each row of the cell list, and the test for a format of 0 or more skips rows with no
    // cell in this column, so a column format does not fill the column with new cells.
    for (int32_t r = 0; r < s.Cells->Count(); ++r)
        if (s.Cells->GetCellXF(r, col - 1) >= 0) ApplyMaskedFormatToCell(s, r, col - 1, format, mask, cache);
}

// ---- heights, widths, hidden and options ----

int32_t TXlsFile::GetRowHeight(int32_t row) {
    // Passing false asks for the height the row has even while it is hidden; GetRowHeightOnSheet
    // leaves that choice to the caller.
    return ActiveSectionForRow(row).GetRowHeight(row - 1, false);
}

int32_t TXlsFile::GetRowHeightOnSheet(int32_t sheet, int32_t row, bool hiddenAsZero) {
    CheckRow(row);
    return SheetAt(sheet).GetRowHeight(row - 1, hiddenAsZero);
}

void TXlsFile::SetRowHeight(int32_t row, int32_t height) {
    TSheet& sheet = ActiveSectionForRow(row);
    KeepingAnchors(sheet, [&] { sheet.SetRowHeight(row - 1, height); });
}

int32_t TXlsFile::GetColWidth(int32_t col) {
    return ActiveSectionForCol(col).GetColWidth(col - 1, false);
}

int32_t TXlsFile::GetColWidthOnSheet(int32_t sheet, int32_t col, bool hiddenAsZero) {
    CheckCol(col);
    return SheetAt(sheet).GetColWidth(col - 1, hiddenAsZero);
}

void TXlsFile::SetColWidth(int32_t col, int32_t width) {
    CheckFileOpen();
    CheckCol(col);
    KeepingAnchors(ActiveSection(), [&] { SetColWidthDirect(col, width); });
}

void TXlsFile::SetColWidthRange(int32_t col1, int32_t col2, int32_t width) {
    CheckFileOpen();
    CheckCol(col1);
    CheckCol(col2);
    if (col2 < col1) return;
    TSheet& s = ActiveSection();
    // The column list must exist before the wrapped change runs, because the lambda writes through
    // it without a test of its own.
    if (!s.ColumnInfo) s.ColumnInfo = std::make_unique<TColInfoList>();
    KeepingAnchors(s, [&] { s.ColumnInfo->SetColWidth(col1 - 1, col2 - 1, width); });
}

// The bare write, with no checks and no care for anchored objects. SetColWidth does both around
// it, so a direct caller has to have checked the column already.
void TXlsFile::SetColWidthDirect(int32_t col, int32_t width) { ActiveSection().SetColWidth(col - 1, width); }

bool TXlsFile::IsRowHidden(int32_t row) {
    CheckFileOpen();
    return IsRowHiddenOnSheet(FActiveSheet, row);
}

bool TXlsFile::IsRowHiddenOnSheet(int32_t sheet, int32_t row) {
    CheckFileOpen();
    CheckRow(row);
    return SheetAt(sheet).IsRowHidden(row - 1);
}

void TXlsFile::SetRowHidden(int32_t row, bool hidden) {
    TSheet& sheet = ActiveSectionForRow(row);
    KeepingAnchors(sheet, [&] { sheet.SetRowHidden(row - 1, hidden); });
}

bool TXlsFile::IsColHidden(int32_t col) {
    return ActiveSectionForCol(col).IsColHidden(col - 1);
}

void TXlsFile::SetColHidden(int32_t col, bool hidden) {
    TSheet& sheet = ActiveSectionForCol(col);
    KeepingAnchors(sheet, [&] { sheet.SetColHidden(col - 1, hidden); });
}

void TXlsFile::SetColHiddenRange(int32_t col1, int32_t col2, bool hidden) {
    CheckFileOpen();
    CheckCol(col1);
    CheckCol(col2);
    if (col2 < col1) return;
    TSheet& s = ActiveSection();
    if (!s.ColumnInfo) s.ColumnInfo = std::make_unique<TColInfoList>();
    KeepingAnchors(s, [&] { s.ColumnInfo->SetColHidden(col1 - 1, col2 - 1, hidden); });
}

int32_t TXlsFile::GetRowOptions(int32_t row) {
    return ActiveSectionForRow(row).GetRowOptions(row - 1);
}

void TXlsFile::SetRowOptions(int32_t row, int32_t options) {
    ActiveSectionForRow(row).SetRowOptions(row - 1, options);
}

int32_t TXlsFile::GetColOptions(int32_t col) {
    return ActiveSectionForCol(col).GetColOptions(col - 1);
}

void TXlsFile::SetColOptions(int32_t col, int32_t options) {
    ActiveSectionForCol(col).SetColOptions(col - 1, options);
}

bool TXlsFile::IsRowAutoHeight(int32_t row) {
    CheckFileOpen();
    CheckRow(row);
    const TCellList* cells = ActiveSection().Cells.get();
    // A sheet with no cell list has no row with a fixed height, so its rows count as automatic.
    return !cells || cells->IsRowAutoHeight(row - 1);
}

void TXlsFile::SetRowAutoHeight(int32_t row, bool automatic) {
    ActiveSectionForRow(row).Cells->SetRowAutoHeight(row - 1, automatic);
}

// ---- outlines ----

// One axis (rows or columns) of the active sheet as the outline walks see it, 1-based.
class TXlsFile::TOutlineAxis {
public:
    // Direction and count are read once here. An axis object is meant for one operation: it does
    // not notice if the count or the summary side changes while it lives.
    TOutlineAxis(TXlsFile& file, bool rows)
        : FSheet(file.ActiveSection()), FRows(rows),
          FSummaryAfter(rows ? file.SummaryRowsBelow() : file.SummaryColsRight()),
          FCount(rows ? file.RowCount() : file.ColCount()) {}

    int32_t Count() const { return FCount; }
    // The step from a node towards its detail.
    int32_t Step() const { return FSummaryAfter ? -1 : 1; }
    bool InRange(int32_t i) const { return i >= 1 && i <= FCount; }
    int32_t Level(int32_t i) const {
        // Positions off the grid answer level 0, so IsNode can ask about the neighbour of the last
        // row or column without a test of its own.
        if (i < 1 || i > TbuConsts::MaxRowCount || (!FRows && i > TbuConsts::MaxColumnCount)) return 0;
        return FRows ? FSheet.GetRowOutlineLevel(i - 1) : FSheet.GetColOutlineLevel(i - 1);
    }
    bool Hidden(int32_t i) const { return FRows ? FSheet.IsRowHidden(i - 1) : FSheet.IsColHidden(i - 1); }
    bool Collapsed(int32_t i) const {
        return FRows ? (FSheet.GetRowOptions(i - 1) & TRowRecord::FlagCollapsed) != 0
                     : (FSheet.GetColOptions(i - 1) & TColInfo::OptionCollapsed) != 0;
    }
    // A node is the entry next to a deeper one on its detail side. With summaries below and rows 4
    // to 6 at levels 1, 1, 0, row 6 is a node because 0 is less than the 1 of row 5; with
    // summaries above, row 3 at level 0 would be one because of row 4.
    bool IsNode(int32_t i) const {
        if (FSummaryAfter) return i >= 3 && Level(i) < Level(i - 1);
        return i >= 2 && Level(i) < Level(i + 1);
    }
    bool IsNodeCollapsed(int32_t node) const {
        if (!IsNode(node)) return false;
        const int32_t level = Level(node);
        // Collapsed is judged by what is hidden and not by the collapsed flag: one visible entry
        // anywhere in the group, nested ones included, makes the answer false. The walk ends at
        // the first entry back at the node's level.
        for (int32_t i = node + Step(); InRange(i) && Level(i) > level; i += Step())
            if (!Hidden(i)) return false;
        return true;
    }
    // The state a collapse to level leaves one row or column in.
    void Collapse(int32_t i, int32_t level, int32_t mode) {
        if (Level(i) == 0) return;
        if (FRows) FSheet.Cells->CollapseRow(i - 1, level, IsNode(i), mode);
        else FSheet.CollapseColumns(i - 1, level, IsNode(i), mode);
    }
    void Show(int32_t i, bool clearCollapsed) {
        if (FRows) {
            // A level 0 row without a record has no options to clear, and writing them could
            // create a record for nothing.
            if (Level(i) == 0 && !FSheet.Cells->HasRowRecord(i - 1)) return;
            int32_t o = FSheet.GetRowOptions(i - 1) & ~TRowRecord::FlagHidden;
            if (clearCollapsed) o &= ~TRowRecord::FlagCollapsed;
            FSheet.SetRowOptions(i - 1, o);
        } else {
            const int32_t old = FSheet.GetColOptions(i - 1);
            int32_t o = old & ~TColInfo::OptionHidden;
            if (clearCollapsed) o &= ~TColInfo::OptionCollapsed;
            // Writes only on a real difference, so showing a column that is already visible leaves
            // the column records as they are.
            if (o != old) FSheet.SetColOptions(i - 1, o);
        }
    }
    // Shows the group that begins at start (the first row after its summary) while show is set,
    // and nested groups whose summaries are not collapsed; returns where the group ends.
    int32_t Expand(int32_t start, int32_t level, bool show) {
        int32_t i = start;
        while (InRange(i)) {
            const int32_t own = Level(i);
            if (own <= level) break;
            if (own == level + 1) {
                if (show) Show(i, false);
                i += Step();
            } else {
                const int32_t summary = i - Step();
                // A deeper entry starts a nested group whose summary is the entry just passed.
                // With summaries above and rows 2 to 6 at levels 0, 1, 2, 2, 1, expanding from row
                // 3 shows it, hands rows 4 and 5 to a nested call that shows them only if row 3 is
                // not collapsed, and resumes at row 6. The nested call runs even with show false,
                // since its result says where to go on.
                i = Expand(i, own - 1, show && !Collapsed(summary));
            }
        }
        return i;
    }

private:
    TSheet& FSheet;
    bool FRows;
    bool FSummaryAfter;
    int32_t FCount;
};

int32_t TXlsFile::GetRowOutlineLevel(int32_t row) {
    return ActiveSectionForRow(row).GetRowOutlineLevel(row - 1);
}

void TXlsFile::SetRowOutlineLevelRange(int32_t row1, int32_t row2, int32_t level) {
    CheckFileOpen();
    CheckRow(row1);
    CheckRow(row2);
    CheckOutlineLevel(level);
    TSheet& s = ActiveSection();
    // A reversed range runs no pass and changes nothing, though its rows and level have been
    // checked.
    for (int32_t r = row1; r <= row2; ++r) s.SetRowOutlineLevel(r - 1, level);
}

int32_t TXlsFile::GetColOutlineLevel(int32_t col) {
    return ActiveSectionForCol(col).GetColOutlineLevel(col - 1);
}

void TXlsFile::SetColOutlineLevel(int32_t col1, int32_t col2, int32_t level) {
    CheckFileOpen();
    CheckCol(col1);
    CheckCol(col2);
    CheckOutlineLevel(level);
    if (col2 < col1) return;
    ActiveSection().SetColOutlineLevel(col1 - 1, col2 - 1, level);
}

bool TXlsFile::IsOutlineNodeRow(int32_t row) {
    CheckFileOpen();
    CheckRow(row);
    return TOutlineAxis(*this, true).IsNode(row);
}

bool TXlsFile::IsOutlineNodeCol(int32_t col) {
    CheckFileOpen();
    CheckCol(col);
    return TOutlineAxis(*this, false).IsNode(col);
}

bool TXlsFile::IsOutlineNodeRowCollapsed(int32_t row) {
    CheckFileOpen();
    CheckRow(row);
    return TOutlineAxis(*this, true).IsNodeCollapsed(row);
}

bool TXlsFile::IsOutlineNodeColCollapsed(int32_t col) {
    CheckFileOpen();
    CheckCol(col);
    return TOutlineAxis(*this, false).IsNodeCollapsed(col);
}

void TXlsFile::CollapseRowsToLevel(int32_t level, int32_t nodeMode, int32_t row1, int32_t row2) {
    CheckFileOpen();
    CheckRow(row1);
    CheckRow(row2);
    TOutlineAxis axis(*this, true);
    // Out of range levels are pulled in and raise no error. Outline levels stop at 7, so 8 lies
    // above all of them.
    level = std::clamp(level, 1, 8);
    if (row2 < row1) return;
    // Limits the walk to the rows in use: a request up to the last row of the grid on a sheet with
    // 200 rows stops at 200.
    row2 = std::min(row2, axis.Count());
    for (int32_t r = row1; r <= row2; ++r) axis.Collapse(r, level, nodeMode);
}

void TXlsFile::CollapseColsToLevel(int32_t level, int32_t nodeMode, int32_t col1, int32_t col2) {
    CheckFileOpen();
    CheckCol(col1);
    CheckCol(col2);
    TOutlineAxis axis(*this, false);
    level = std::clamp(level, 1, 8);
    if (col2 < col1) return;
    col2 = std::min(col2, axis.Count());
    for (int32_t c = col1; c <= col2; ++c) axis.Collapse(c, level, nodeMode);
}

namespace {

void SetGroupCollapsed(auto& axis, int32_t node, bool collapse) {
    if (!axis.IsNode(node)) return;
    const int32_t level = axis.Level(node);
    if (collapse) {
        axis.Collapse(node, level + 1, 0);
        // Follows the detail away from the node until an entry is back at the node's level or the
        // used range ends. Nested groups are deeper still, so they are covered by the same walk.
        for (int32_t i = node + axis.Step(); axis.InRange(i) && axis.Level(i) > level; i += axis.Step())
            axis.Collapse(i, level + 1, 0);
        return;
    }
    // Clears the collapsed flag of this node only. Nested summaries keep theirs, and Expand reads
    // them to leave the detail below them as it is.
    axis.Show(node, true);
    axis.Expand(node + axis.Step(), level, true);
}

} // namespace

void TXlsFile::SetRowGroupCollapsed(int32_t row, bool collapse) {
    CheckFileOpen();
    CheckRow(row);
    TOutlineAxis axis(*this, true);
    SetGroupCollapsed(axis, row, collapse);
}

void TXlsFile::SetColGroupCollapsed(int32_t col, bool collapse) {
    CheckFileOpen();
    CheckCol(col);
    TOutlineAxis axis(*this, false);
    SetGroupCollapsed(axis, col, collapse);
}

// ---- column blocks ----

std::vector<TColumnBlock> TXlsFile::GetColumnBlocks(int32_t sheet, int32_t col1, int32_t col2) {
    CheckFileOpen();
    CheckCol(col1);
    CheckCol(col2);
    std::vector<TColumnBlock> blocks;
    const TSheet& s = SheetAt(sheet);
    if (s.ColumnInfo.IfCreated()) s.ColumnInfo.IfCreated()->GetColumnBlocks(col1 - 1, col2 - 1, blocks);
    return blocks;
}

void TXlsFile::CopyColumnsFromFile(TExcelFile& source, int32_t sourceSheet, int32_t count, int32_t destCol,
                                   int32_t sourceCol) {
    CheckFileOpen();
    CheckCol(sourceCol);
    CheckCol(destCol);
    if (count <= 0) return;
    // The sum is made in 64 bits because a large count would overflow 32; the result is then cut
    // to the last column of the grid.
    const int32_t last = std::min<int64_t>(int64_t(sourceCol) + count - 1, TbuConsts::MaxColumnCount);
    const std::vector<TColumnBlock> blocks = source.GetColumnBlocks(sourceSheet, sourceCol, static_cast<int32_t>(last));
    TSheet& s = ActiveSection();
    if (!s.ColumnInfo) s.ColumnInfo = std::make_unique<TColInfoList>();
    const int64_t offset = int64_t(destCol) - sourceCol;
    for (const TColumnBlock& b : blocks) {
        // A block may reach beyond the columns asked for, so it is trimmed and then shifted.
        // Copying 4 columns from 3 to 10 gives last 6 and offset 7; a block over 1 to 4 becomes 10
        // to 11, stored 0-based as 9 to 10.
        const int64_t first = std::max<int64_t>(b.FirstColumn, sourceCol) + offset;
        const int64_t lastCol = std::min<int64_t>(b.LastColumn, last) + offset;
        if (first > lastCol || first < 1 || first > TbuConsts::MaxColumnCount) continue;
        // Format numbers belong to one workbook, so the source's format is fetched and added here,
        // and the number it gets in this file is the one stored.
        const int32_t xf = AddFormat(source.GetFormat(b.XF));
        const int32_t to = static_cast<int32_t>(std::min<int64_t>(lastCol, TbuConsts::MaxColumnCount));
        s.ColumnInfo->AddColInfo(std::make_unique<TColInfo>(static_cast<int32_t>(first) - 1, true, b.Options, xf,
                                                            b.Width, to - 1));
    }
}

// ---- size queries of drawing code ----

int32_t TXlsFile::TRowColSize::GetDefaultRowHeightEx(bool fromFont) {
    return FFile.ActiveSection().GetDefaultRowHeight(fromFont);
}

int32_t TXlsFile::TRowColSize::GetRowHeightHiddenZero(int32_t row, bool hiddenIsZero) {
    // A hidden row is answered here, since GetRowHeight reports the height of a hidden row as if
    // it were shown.
    if (hiddenIsZero && FFile.IsRowHidden(row)) return 0;
    return FFile.GetRowHeight(row);
}

int32_t TXlsFile::TRowColSize::GetColWidthHiddenZero(int32_t col, bool hiddenIsZero) {
    FFile.CheckFileOpen();
    CheckCol(col);
    return FFile.ActiveSection().GetColWidth(col - 1, hiddenIsZero);
}

int32_t TXlsFile::TRowColSize::GetDefaultColWidth() { return FFile.ActiveSection().GetDefaultColWidth(); }

void TXlsFile::TRowColSize::SetDefaultColWidth(int32_t value) {
    TSheet& s = FFile.ActiveSection();
    if (!s.ColumnInfo) s.ColumnInfo = std::make_unique<TColInfoList>();
    s.ColumnInfo->SetDefaultColWidth(value);
}

bool TXlsFile::TRowColSize::GetShowFormulaText() { return FFile.GetShowFormulaText(); }

void TXlsFile::TRowColSize::SetShowFormulaText(bool value) { FFile.SetShowFormulaText(value); }

TTbuFont TXlsFile::TRowColSize::DefaultFont() { return FFile.DefaultFont(); }

void TXlsFile::TRowColSize::SetSizeFactorFirst(double value) {
    // Factors outside the open range from 0 to 2 are ignored without an error and the old one
    // stays, unlike the screen scaling, which raises for a value outside 100 to 500.
    if (value > 0 && value < 2) FFile.SizeFactorFirst = value;
}

void TXlsFile::TRowColSize::SetSizeFactorSecond(double value) {
    if (value > 0 && value < 2) FFile.SizeFactorSecond = value;
}

void TXlsFile::TRowColSize::SetScreenScaling(int32_t value) {
    TExcelFile::CheckRange(value, 100, 500, TbuParam::ScreenScaling);
    FFile.FScreenScaling = value;
}

} // namespace tabulo
