// The sheet's autofilter: whether it exists, its range (held by the sheet's hidden built-in name
// _FilterDatabase), setting it over a filter row and removing it.
#include <algorithm>

#include "Source/XlsAdapter/Drawing/Drawing.h"
#include "Source/XlsAdapter/Drawing/DrawingBuilders.h"
#include "Source/XlsAdapter/Drawing/SheetAnchorSizes.h"
#include "Source/XlsAdapter/Formulas/FormulaWorkbook.h"
#include "Source/XlsAdapter/Model/DefinedNames.h"
#include "Source/XlsAdapter/Model/Sheet.h"
#include "Source/XlsAdapter/Model/WorkbookGlobals.h"

namespace tabulo {

namespace {

// Built-in names are stored as a single character that holds their code, so lookups search for the
// one-character string U+000D and not for the text _FilterDatabase.
constexpr int32_t FilterDatabaseCode = 13;

std::u16string FilterDatabaseName() { return std::u16string(1, static_cast<char16_t>(FilterDatabaseCode)); }

} // namespace

// A column count of -1, which RemoveAutoFilter stores, means no filter. IfCreated lets this const
// query ask without needing the part to exist.
bool TSheet::HasAutoFilter() const { return SortAndFilter.IfCreated() && SortAndFilter.IfCreated()->AutoFilter.FilterColumnCount >= 0; }

// The result is 0-based. It is Null without a filter, without the hidden name or its formula, and
// when a bound is negative or beyond the grid, so callers need only test HasValue.
TXlsCellRange TSheet::GetAutoFilterRange(int32_t sheetIndex) const {
    if (!HasAutoFilter() || !Globals) return TXlsCellRange::Null();
    const int32_t index = Globals->Names.FindNameIndex(sheetIndex, FilterDatabaseName());
    if (index < 0) return TXlsCellRange::Null();
    const TNameRecord* name = Globals->Names.GetItem(index);
    if (!name || !name->Tokens) return TXlsCellRange::Null();
    int32_t sheet, top, left, bottom, right;
    name->GetRangeBounds(Globals->References, sheet, top, left, bottom, right);
    if (top < 0 || left < 0 || bottom < 0 || right < 0 || top > TbuConsts::MaxRowIndex ||
        bottom > TbuConsts::MaxRowIndex || left > TbuConsts::MaxColumnIndex || right > TbuConsts::MaxColumnIndex)
        return TXlsCellRange::Null();
    return TXlsCellRange::Create(top, left, bottom, right);
}

bool TSheet::IsAutoFilterCell(int32_t sheetIndex, int32_t row, int32_t col) const {
    const TXlsCellRange r = GetAutoFilterRange(sheetIndex);
    return r.HasValue && row >= r.Top && row <= r.Bottom && col >= r.Left && col <= r.Right;
}

// Splits the filter row into one column span per drop-down button. For columns 0 to 4 with 1 and 2
// merged the result is {0,0}, {1,2}, {3,3}, {4,4}. A merge that starts left of firstCol is not
// joined: its columns inside the filter each get their own span. A row off the grid or an empty
// column range gives no spans, which SetAutoFilter takes as a request to remove the filter.
std::vector<std::pair<int32_t, int32_t>> TSheet::AutoFilterBlocks(int32_t row, int32_t firstCol, int32_t lastCol) const {
    std::vector<std::pair<int32_t, int32_t>> blocks;
    if (row < 0 || row > TbuConsts::MaxRowIndex) return blocks;
    firstCol = std::max(firstCol, 0);
    lastCol = std::min(lastCol, TbuConsts::MaxColumnIndex);
    for (int32_t c = firstCol; c <= lastCol;) {
        int32_t last = c;
        if (MergedCells) {
            const TXlsCellRange m = MergedCells->CellMergedBounds(row, c);
            // A merged block counts as one drop-down when it starts here; it is cut at the filter's end.
            if (m.HasValue && m.Left == c && m.Right > c) last = std::min(m.Right, lastCol);
        }
        blocks.emplace_back(c, last);
        c = last + 1;
    }
    return blocks;
}

void TSheet::SetAutoFilter(IFormulaWorkbook* workbook, int32_t sheetIndex, int32_t row, int32_t firstCol,
                           int32_t lastCol) {
    const auto blocks = AutoFilterBlocks(row, firstCol, lastCol);
    if (blocks.empty()) {
        RemoveAutoFilter();
        return;
    }
    TAutoFilter& filter = SortAndFilter->AutoFilter;
    filter.FilterColumnCount = lastCol - firstCol + 1;
    RebuildAutoFilterDropDowns(row, blocks);
    if (!workbook || !Globals) return;
    // TXlsNamedRange counts from 1, the parameters from 0: row 4 with columns 1 to 3 is stored as
    // row 5, columns 2 to 4. The new range covers the filter row alone.
    TXlsNamedRange name(FilterDatabaseName(), sheetIndex + 1, row + 1, firstCol + 1, row + 1, lastCol + 1,
                        NameOptionHidden);
    name.NameSheetIndex = sheetIndex + 1;
    const int32_t existing = Globals->Names.FindNameIndex(sheetIndex, FilterDatabaseName());
    // A name the file defined over more rows than the filter row keeps its range: it covers the data.
    if (existing >= 0) {
        const TNameRecord* old = Globals->Names.GetItem(existing);
        int32_t s, top, left, bottom, right;
        if (old && old->Tokens) {
            old->GetRangeBounds(Globals->References, s, top, left, bottom, right);
            if (top == row && left == firstCol && right == lastCol && bottom >= top) return;
        }
    }
    Globals->Names.AddName(name, *workbook);
}

// Resets the filter state and deletes the buttons but leaves the hidden name in place.
// GetAutoFilterRange tests HasAutoFilter first, so a leftover name is not reported as a filter.
void TSheet::RemoveAutoFilter() {
    if (!SortAndFilter) return;
    TAutoFilter& filter = SortAndFilter->AutoFilter;
    filter.FilterColumnCount = -1;
    filter.FilterRecords.Clear();
    filter.Filter12Records.Clear();
    filter.Extra.reset();
    SortAndFilter->FilterMode = false;
    RebuildAutoFilterDropDowns(-1, {});
}

void TSheet::ReapplyAutoFilter(IFormulaWorkbook* workbook, int32_t sheetIndex, bool columnsInserted) {
    if (!HasAutoFilter()) return;
    const TXlsCellRange r = GetAutoFilterRange(sheetIndex);
    if (!r.HasValue) {
        RemoveAutoFilter();
        return;
    }
    // The range was read from the hidden name itself, so SetAutoFilter finds that name matching
    // and keeps its bottom row; the column count and the buttons are what get renewed.
    if (columnsInserted) SetAutoFilter(workbook, sheetIndex, r.Top, r.Left, r.Right);
}

void TSheet::RebuildAutoFilterDropDowns(int32_t row, const std::vector<std::pair<int32_t, int32_t>>& blocks) {
    // Removing buttons looks only at a drawing that already exists, so clearing a filter does not
    // need one. Old buttons are deleted before new ones are added, otherwise each call would stack
    // another set.
    TDrawing* drawing = blocks.empty() ? Drawing.IfCreated() : Drawing.get();
    if (!drawing) return;
    if (drawing->Root()) DeleteAutoFilterDropDowns(*drawing);
    if (blocks.empty() || !Globals) return;
    TSheetAnchorSizes sizes(*this);
    TDrawingBuilder builder(*drawing, Globals->FunctionCache, &sizes);
    builder.AddAutoFilterDropDowns(row, blocks);
}

} // namespace tabulo
