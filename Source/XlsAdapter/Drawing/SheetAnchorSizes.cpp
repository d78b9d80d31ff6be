#include "Source/XlsAdapter/Drawing/SheetAnchorSizes.h"

#include <algorithm>

#include "Source/XlsAdapter/Drawing/Drawing.h"
#include "Source/XlsAdapter/Drawing/EscherCaches.h"
#include "Source/XlsAdapter/Model/CellList.h"
#include "Source/XlsAdapter/Model/ColInfo.h"
#include "Source/XlsAdapter/Model/ColInfoList.h"
#include "Source/XlsAdapter/Model/OutlineRecords.h"
#include "Source/XlsAdapter/Model/Sheet.h"
#include "Source/XlsAdapter/Model/SheetGlobals.h"

namespace tabulo {

// Parts the sheet has not created yet are read as the empty parts they would be created as (the
// default row height, no row records, default column widths), without creating them.
TSheetAnchorSizes::TSheetAnchorSizes(TSheet& sheet) : FSheet(sheet) {
    const TSheetGlobals* sg = sheet.SheetGlobals.IfCreated();
    FDefaultHeight = sg && sg->DefaultRowHeight ? sg->DefaultRowHeight->GetHeight() : TDefaultRowHeightRecord::DefaultHeight;
}

int64_t TSheetAnchorSizes::RowHeight(int32_t row) {
    if (row < 0) return 0;
    if (const TCellList* cells = FSheet.Cells.IfCreated()) {
        const int32_t h = cells->GetRowHeight(row, true);
        if (h >= 0) return h;
    }
    return FDefaultHeight;
}

int64_t TSheetAnchorSizes::ColWidth(int32_t col) {
    if (col < 0) return 0;
    const TColInfoList* columns = FSheet.ColumnInfo.IfCreated();
    if (!columns) return ColWidthFromChars(8);
    if (const TColInfo* c = columns->FindColInfo(col)) return c->IsHidden() ? 0 : c->Width;
    return columns->DefaultColWidth();
}

int64_t TSheetAnchorSizes::Sum(std::vector<int64_t>& sums, bool rows, int32_t upTo) {
    const int32_t max = rows ? MaxRow() : MaxCol();
    upTo = std::clamp(upTo, 0, max + 1);
    while (static_cast<int32_t>(sums.size()) <= upTo) {
        const int32_t i = static_cast<int32_t>(sums.size()) - 1;
        sums.push_back(sums.back() + (rows ? RowHeight(i) : ColWidth(i)));
    }
    return sums[static_cast<size_t>(upTo)];
}

int64_t TSheetAnchorSizes::RowSpan(int32_t first, int32_t last) {
    if (last <= first) return 0;
    return Sum(FRowSums, true, last) - Sum(FRowSums, true, first);
}

int64_t TSheetAnchorSizes::ColSpan(int32_t first, int32_t last) {
    if (last <= first) return 0;
    return Sum(FColSums, false, last) - Sum(FColSums, false, first);
}

void FixSheetDrawingAnchors(TSheet& sheet, int32_t maxRow, int32_t maxCol) {
    TDrawing* drawing = sheet.Drawing.IfCreated();
    if (!drawing || !drawing->Root()) return;
    TSheetAnchorSizes sizes(sheet, maxRow, maxCol);
    drawing->FixAnchorsAtSheetEnd(&sizes);
}

void RestoreSheetDrawingAnchors(TSheet& sheet, int32_t maxRow, int32_t maxCol) {
    TDrawing* drawing = sheet.Drawing.IfCreated();
    if (!drawing || !drawing->Root() || !drawing->Context.Anchors) return;
    TSheetAnchorSizes sizes(sheet, maxRow, maxCol);
    TEscherAnchorCache& anchors = *drawing->Context.Anchors;
    for (int32_t i = anchors.Count() - 1; i >= 0; --i)
        if (auto* anchor = dynamic_cast<TEscherImageAnchorRecord*>(anchors.Items(i)))
            anchor->RestoreAbsolutePosition(&sizes);
}

namespace {

// The two-cell anchors of the sheet's own objects, comments' boxes aside (their notes place them).
template <class F>
void ForEachObjectAnchor(const TSheet& sheet, F&& visit) {
    const TDrawing* drawing = sheet.Drawing.IfCreated();
    if (!drawing || !drawing->Root() || !drawing->Context.Anchors) return;
    const TEscherAnchorCache& anchors = *drawing->Context.Anchors;
    for (int32_t i = 0; i < anchors.Count(); ++i) {
        auto* anchor = dynamic_cast<TEscherImageAnchorRecord*>(anchors.Items(i));
        if (anchor && !anchor->IsChartAnchor && !anchor->KeptByNote && !anchor->IsCommentAnchor()) visit(*anchor);
    }
}

} // namespace

void ShiftSheetDrawingAnchors(TSheet& sheet, bool rows, int32_t first, int32_t count, int32_t bandFirst,
                              int32_t bandLast, int32_t maxRow, int32_t maxCol) {
    if (count == 0) return;
    TSheetAnchorSizes sizes(sheet, maxRow, maxCol);
    ForEachObjectAnchor(sheet, [&](TEscherImageAnchorRecord& a) {
        const int32_t lo = rows ? a.Col1 : a.Row1, hi = rows ? a.Col2 : a.Row2;
        if (lo < bandFirst || hi > bandLast) return;
        a.InsertRowsOrCols(rows, first, count, rows ? maxRow : maxCol, &sizes);
    });
}

void MoveSheetDrawingAnchors(TSheet& sheet, int32_t top, int32_t left, int32_t bottom, int32_t right, int32_t destRow,
                             int32_t destCol, int32_t maxRow, int32_t maxCol) {
    const TAnchorRange block{top, left, bottom, right};
    ForEachObjectAnchor(sheet, [&](TEscherImageAnchorRecord& a) {
        bool goesWith = false;
        if (a.IsInsideRange(block, goesWith, false) && goesWith)
            a.MoveBy(destRow - top, destCol - left, maxRow, maxCol);
    });
}

void ForEachMovingSheetAnchor(const TSheet& sheet,
                              const std::function<void(int32_t top, int32_t left, int32_t bottom, int32_t right)>& visit) {
    ForEachObjectAnchor(sheet, [&](const TEscherImageAnchorRecord& a) {
        if (a.AnchorType() != 3) visit(a.Row1, a.Col1, a.Row2, a.Col2);
    });
}

} // namespace tabulo
