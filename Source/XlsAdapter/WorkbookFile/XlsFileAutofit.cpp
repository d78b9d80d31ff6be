// Text measuring and fitting rows and columns through the workbook file: comment boxes sized for
// their text, the autofit entry points with their checks, and putting back the objects that do not
// move with cells once the sizes changed. There is no calculation engine: formula cells are
// measured by the results stored with them.
#include <algorithm>

#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Values/CellAddress.h"
#include "Source/XlsAdapter/Drawing/SheetAnchorSizes.h"
#include "Source/XlsAdapter/Features/Tables.h"
#include "Source/XlsAdapter/Model/Autofit.h"
#include "Source/XlsAdapter/Model/CellList.h"
#include "Source/XlsAdapter/Model/RowHeightCalc.h"
#include "Source/XlsAdapter/Model/Sheet.h"
#include "Source/XlsAdapter/WorkbookFile/IndexChecks.h"
#include "Source/XlsAdapter/WorkbookFile/XlsFile.h"

namespace tabulo {

namespace {

// Keeps the rectangles of the sheet's objects before sizes change and puts the objects that do not
// move with cells back afterwards.
class TAnchorKeeper {
public:
    // The rectangles are taken on construction, so the keeper has to exist before the first size
    // changes. Restore is a call of its own, not a destructor, and each entry point makes it after
    // its last size change.
    explicit TAnchorKeeper(TSheet& sheet) : FSheet(sheet) {
        FixSheetDrawingAnchors(sheet, TbuConsts::MaxRowIndex, TbuConsts::MaxColumnIndex);
    }
    void Restore() { RestoreSheetDrawingAnchors(FSheet, TbuConsts::MaxRowIndex, TbuConsts::MaxColumnIndex); }

private:
    TSheet& FSheet;
};

// The workbook file as fitting columns sees it, with the sheet's filter drop-downs: the row of the
// autofilter and the header rows of tables that filter.
class TColumnFitSource final : public IAutofitWorkbook {
public:
    // sheetIndex is 0-based: the callers pass FActiveSheet - 1. The filter range is read once
    // here, so the source serves a single fit of a single sheet.
    TColumnFitSource(TXlsFile& file, TSheet& sheet, int32_t sheetIndex)
        : FFile(file), FSheet(sheet), FFilter(sheet.GetAutoFilterRange(sheetIndex)) {}
    TRichString AutofitCellText(int32_t row, int32_t col, bool* isString) override {
        return FFile.AutofitCellText(row, col, isString);
    }
    TTbuFormat GetFormat(int32_t xf) override { return FFile.GetFormat(xf); }
    bool GetCellMergedRange(int32_t row, int32_t col, int32_t& top, int32_t& left, int32_t& bottom,
                            int32_t& right) override {
        return FFile.GetCellMergedRange(row, col, top, left, bottom, right);
    }
    IRowColSize& AutofitSizes() override { return FFile.AutofitSizes(); }
    void SetColWidthDirect(int32_t col, int32_t width) override { FFile.SetColWidthDirect(col, width); }
    bool AutofitHasFilterButton(int32_t row, int32_t col) override {
        // Cells arrive 1-based while the filter range is 0-based, hence the shift: a filter with
        // Top 4 has its buttons in row 5. Only the top row of the range counts, between its left
        // and right columns.
        if (FFilter.HasValue && row - 1 == FFilter.Top && col - 1 >= FFilter.Left && col - 1 <= FFilter.Right)
            return true;
        // The table list may be missing, and a cell may lie in no table; both give a null table
        // and the answer false.
        const TXlsxTableList* tables = FSheet.Tables.IfCreated();
        const TXlsxTable* table = tables ? tables->GetTableAt(row, col) : nullptr;
        // Tables are looked up with the 1-based row and col, so FirstRow is compared without a
        // shift. A table with no header row shows no button even when it has an AutoFilter.
        return table && table->AutoFilter && table->HeaderRowCount > 0 && row == table->FirstRow;
    }

private:
    TXlsFile& FFile;
    TSheet& FSheet;
    TXlsCellRange FFilter;
};

} // namespace

TClientAnchor TXlsFile::MeasureTextBox(const TRichString& text, bool fixedWidth, double proportion,
                                       double heightFactor, double addedHeight, const TClientAnchor& anchor) {
    CheckFileOpen();
    // The text is measured against the row and column sizes in FRowColSize, and the fitted box is
    // handed back as a new anchor for the caller to use.
    TRowHeightCalc calc(FRowColSize);
    return calc.SizeTextBox(text, fixedWidth, proportion, heightFactor, addedHeight, anchor);
}

TRichString TXlsFile::AutofitCellText(int32_t row, int32_t col, bool* isString) {
    TUIColor color = TUIColor::Empty();
    int32_t xf = 0;
    // The typed value is read only when the caller wants to know whether the cell holds a string.
    // The xf it fills in is not kept, because the text read below sets it again.
    if (isString) {
        const TCellValue value = GetCellValueAndFormat(row, col, xf);
        *isString = value.IsString();
    }
    // What gets measured is the text as displayed, with the number format applied, so a date is as
    // wide as its format makes it and not as wide as its serial number.
    return GetStringFromCellOnSheet(FActiveSheet, row, col, color, xf);
}

void TXlsFile::AutofitRows(int32_t row1, int32_t row2, const TAutofitSettings& settings) {
    CheckFileOpen();
    CheckRow(row1);
    CheckRow(row2);
    TSheet& sheet = ActiveSection();
    TAnchorKeeper anchors(sheet);
    // Rows are 1-based in the public call and 0-based in the model: rows 1 to 3 go on as 0 to 2.
    tabulo::AutofitRows(*sheet.Cells, *this, row1 - 1, row2 - 1, 0, -1, settings);
    anchors.Restore();
}

void TXlsFile::AutofitCols(int32_t col1, int32_t col2, const TAutofitSettings& settings) {
    CheckFileOpen();
    CheckCol(col1);
    CheckCol(col2);
    TSheet& sheet = ActiveSection();
    TAnchorKeeper anchors(sheet);
    // The source wraps this file and looks up filter buttons on the same sheet whose cells are
    // fitted, so both must come from the active section.
    TColumnFitSource source(*this, sheet, FActiveSheet - 1);
    tabulo::AutofitColumns(*sheet.Cells, source, col1 - 1, col2 - 1, 0, 0, settings, sheet.ColumnInfo.IfCreated());
    anchors.Restore();
}

void TXlsFile::AutofitSheet(const TAutofitSettings& settings) {
    CheckFileOpen();
    TSheet& sheet = ActiveSection();
    // One keeper spans both the row and the column pass, so the objects are put back once, against
    // the final sizes.
    TAnchorKeeper anchors(sheet);
    TCellList& cells = *sheet.Cells;
    // On a sheet without rows the last index would be -1, so the pass is skipped; the column pass
    // below is guarded the same way.
    if (cells.Count() > 0) tabulo::AutofitRows(cells, *this, 0, cells.Count() - 1, 0, -1, settings);
    const int32_t cols = cells.ColCount();
    TColumnFitSource source(*this, sheet, FActiveSheet - 1);
    if (cols > 0) tabulo::AutofitColumns(cells, source, 0, cols - 1, 0, 0, settings, sheet.ColumnInfo.IfCreated());
    anchors.Restore();
}

void TXlsFile::AutofitWorkbook(const TAutofitSettings& settings) {
    CheckFileOpen();
    // AutofitSheet works on the active section, so each sheet is made the reading sheet in turn,
    // and the sheet that was active before is selected again at the end.
    const int32_t previous = ActiveSheet();
    for (int32_t i = 1; i <= SheetCount(); ++i) {
        SetReadingSheet(i);
        AutofitSheet(settings);
    }
    SetReadingSheet(previous);
}

void TXlsFile::SetRowAutofitInfo(int32_t row, bool value, bool which, int32_t maximum, int32_t minimum,
                                 int32_t added, double factor) {
    TSheet& sheet = ActiveSection();
    CheckRow(row);
    SetRowAutofitOptions(*sheet.Cells, row - 1, value, which, maximum, minimum, added, factor);
}

bool TXlsFile::HasRowAutofitInfo(int32_t row) {
    TSheet& sheet = ActiveSection();
    CheckRow(row);
    // Asking does not create the cell list: a sheet without one has no marked rows, so the answer
    // is false.
    const TCellList* cells = sheet.Cells.IfCreated();
    return cells && GetRowAutofitMark(*cells, row - 1);
}

void TXlsFile::SetColAutofitInfo(int32_t col, bool value, bool which, int32_t maximum, int32_t minimum,
                                 int32_t added, double factor) {
    TSheet& sheet = ActiveSection();
    CheckCol(col);
    // Setting options needs a column list, so one is created on first use. GetColAutofitInfo only
    // looks, and answers false while there is none.
    if (!sheet.ColumnInfo) sheet.ColumnInfo = std::make_unique<TColInfoList>();
    sheet.ColumnInfo->SetColAutofitOptions(col - 1, value, which, maximum, minimum, added, factor);
}

bool TXlsFile::GetColAutofitInfo(int32_t col) {
    TSheet& sheet = ActiveSection();
    CheckCol(col);
    const TColInfoList* columns = sheet.ColumnInfo.IfCreated();
    return columns && columns->GetColAutofitMark(col - 1);
}

} // namespace tabulo
