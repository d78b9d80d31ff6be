// What a sheet answers and changes for the workbook file about its rows, columns, default row
// height, window, code name and tab colour. Rows and columns are 0-based here.
#include <algorithm>
#include <cstring>

#include "Source/Core/Foundation/BitOps.h"
#include "Source/Core/Foundation/Errors.h"
#include "Source/XlsAdapter/Model/Sheet.h"
#include "Source/XlsAdapter/Model/RowRecords.h"
#include "Source/XlsAdapter/Model/WorkbookGlobals.h"
#include "Source/Core/Values/ValueWorkbook.h"

namespace tabulo {

namespace {

// A section made as an empty shell has no cell storage to change.
TCellList& RowsOf(TSheet& sheet) {
    if (!sheet.Cells) XlsMessages::RaiseError(TXlsErr::InternalError);
    return *sheet.Cells;
}

TWindow& WindowOf(TSheet& sheet) {
    if (!sheet.Window) sheet.Window = std::make_unique<TWindow>();
    return *sheet.Window;
}

TWindow2Record& Window2Of(TSheet& sheet) {
    TWindow& w = WindowOf(sheet);
    if (!w.Window2) w.EnsureWindow2(sheet.GetSheetType());
    return *w.Window2;
}

TSheetGlobals& SheetGlobalsOf(TSheet& sheet) {
    if (!sheet.SheetGlobals) sheet.SheetGlobals = std::make_unique<TSheetGlobals>();
    return *sheet.SheetGlobals;
}

TColInfoList& ColumnsOf(TSheet& sheet) {
    if (!sheet.ColumnInfo) sheet.ColumnInfo = std::make_unique<TColInfoList>();
    return *sheet.ColumnInfo;
}

// The selection of one pane copied to another, when freezing or unfreezing moves the active pane.
void CopyPaneSelection(TSheetSelection& selection, int32_t from, int32_t to) {
    if (from == to) return;
    const TPaneSelection* source = selection.GetPane(from);
    if (!source || source->Ranges.empty()) return;
    // Copied by value first, so that writing the target pane cannot disturb the source while it is
    // being read.
    const TPaneSelection copy = *source;
    selection.SetPaneSelection(to, copy.Ranges, copy.ActiveRow, copy.ActiveRef, copy.ActiveCol);
}

// Outline changes leave GUTS to be worked out again when the sheet is saved.
void MarkGutsChanged(TSheet& sheet) {
    TSheetGlobals& g = SheetGlobalsOf(sheet);
    if (!g.Guts) g.Guts = TGutsRecord::CreateNew();
    g.GutsDirty = true;
}

// SHEETEXT: future-record header (12 bytes), the size of what follows (16: 0x14 or 0x28), the
// plain colour index in the low 7 bits of the word at 16; the long form adds a colour structure
// at 24 (kind at 24, index or RGB at 28, tint as a double at 32).
constexpr int32_t SheetExtShortSize = 0x14;
constexpr int32_t SheetExtLongSize = 0x28;
constexpr int32_t SheetExtNoColor = 0x7F;

} // namespace

// ---- rows ----

int32_t TSheet::GetRowHeight(int32_t row, bool hiddenAsZero) const {
    const int32_t h = Cells ? Cells->GetRowHeight(row, hiddenAsZero) : -1;
    // Any negative answer falls back to the sheet default, while 0 passes the test, so a row
    // reported with no height is not given the default one.
    return h >= 0 ? h : GetDefaultRowHeight(false);
}

// The sum runs up to but not including the last row, with hidden rows asked for as 0, and is
// scaled by 255. Two rows of 300 give 153000 from row 2 to row 4, and -153000 from 4 to 2. It is
// 64 bits wide because 1048576 such rows already go far past 32 bits.
int64_t TSheet::GetRowsOffset(int32_t fromRow, int32_t toRow) const {
    if (fromRow == toRow) return 0;
    const bool negative = fromRow > toRow;
    const int32_t first = negative ? toRow : fromRow, last = negative ? fromRow : toRow;
    int64_t sum = 0;
    for (int32_t r = first; r < last; ++r) sum += GetRowHeight(r, true);
    return negative ? -255 * sum : 255 * sum;
}

bool TSheet::IsRowHidden(int32_t row) const { return (GetRowOptions(row) & TRowRecord::FlagHidden) != 0; }

void TSheet::SetRowHidden(int32_t row, bool hidden) {
    TCellList& cells = RowsOf(*this);
    // GetRowEntry's RowRecord is dereferenced on the next line, so the record has to exist first;
    // the outline and format setters keep the same order.
    cells.EnsureRowRecord(row);
    cells.GetRowEntry(row).RowRecord->SetHidden(hidden);
}

int32_t TSheet::GetRowOptions(int32_t row) const { return Cells ? Cells->GetRowOptions(row) : 0; }

void TSheet::SetRowOptions(int32_t row, int32_t options) { RowsOf(*this).SetRowOptions(row, options); }

void TSheet::SetRowHeight(int32_t row, int32_t height) { RowsOf(*this).SetRowHeight(row, height); }

int32_t TSheet::GetRowOutlineLevel(int32_t row) const { return GetRowOptions(row) & TRowRecord::FlagOutlineMask; }

void TSheet::SetRowOutlineLevel(int32_t row, int32_t level) {
    TCellList& cells = RowsOf(*this);
    // Taking the level off a row that has no record would change nothing, so no record is made and
    // GUTS is not marked as changed.
    if (level <= 0 && !cells.HasRowRecord(row)) return;
    MarkGutsChanged(*this);
    cells.EnsureRowRecord(row);
    cells.GetRowEntry(row).RowRecord->SetOutlineLevel(level);
}

int32_t TSheet::GetRowFormat(int32_t row) const {
    if (!Cells || !Cells->HasRowRecord(row)) return -1;
    const TRowRecord& r = *Cells->GetRowEntry(row).RowRecord;
    return r.HasFormat() ? r.XF : -1;
}

void TSheet::SetRowFormat(int32_t row, int32_t xf, bool applyToCells) {
    TCellList& cells = RowsOf(*this);
    // A negative format clears: a row without a record has nothing to clear, and another row falls
    // back to format 0, which its cells also get if applyToCells is set.
    if (xf < 0) {
        if (!cells.HasRowRecord(row)) return;
        xf = 0;
    }
    cells.EnsureRowRecord(row);
    cells.GetRowEntry(row).RowRecord->SetXF(xf);
    if (!applyToCells) return;
    // Walking from the last cell down keeps the positions still to visit in place when DeleteCell
    // removes one: taking out cell 3 of five leaves 0 to 2 where they were.
    for (int32_t i = cells.RowCellCount(row); i-- > 0;) {
        const TCell cell = cells.GetRowEntry(row)[i];
        const int32_t col = cell.GetCol();
        // A blank holds nothing but its format, so it can go when row and column now agree on it.
        // With xf 5 and a column of 5 the blank is deleted; with a column of 7 it stays and is set
        // to 5, since it settles which format applies at the crossing.
        if (cell.IsBlank() && GetColumnXF(col) == xf) cells.DeleteCell(row, col);
        else cells.SetCellFormat(row, col, xf);
    }
}

void TSheet::CollapseRows(int32_t first, int32_t last, int32_t level, bool collapse) {
    for (int32_t r = first; r <= last; ++r) RowsOf(*this).CollapseRow(r, level, collapse, 0);
}

// ---- columns ----

int32_t TSheet::GetDefaultColWidth() const {
    return ColumnInfo.IfCreated() ? ColumnInfo.IfCreated()->DefaultColWidth() : ColWidthFromChars(8);
}

// The order of the tests matters. A hidden column gives 0 only when the caller asks for that;
// otherwise it gives its stored width, or the default when that is 0. A hidden column stored as
// 2000 gives 0 with hiddenAsZero and 2000 without, unless it is flagged as having the default
// width.
int32_t TSheet::GetColWidth(int32_t column, bool hiddenAsZero) const {
    const TColInfo* c = ColumnInfo.IfCreated() ? ColumnInfo.IfCreated()->FindColInfo(column) : nullptr;
    if (!c) return GetDefaultColWidth();
    if (hiddenAsZero && c->IsHidden()) return 0;
    if (c->HasDefaultWidth() || (c->IsHidden() && c->Width == 0)) return GetDefaultColWidth();
    return c->Width;
}

void TSheet::SetColWidth(int32_t column, int32_t width) {
    const TColInfo* c = ColumnInfo.IfCreated() ? ColumnInfo.IfCreated()->FindColInfo(column) : nullptr;
    if (c && c->Width == width) return;
    ColumnsOf(*this).SetColWidth(column, column, width);
}

int32_t TSheet::GetColOptions(int32_t column) const { return ColumnInfo.IfCreated() ? ColumnInfo.IfCreated()->GetColOptions(column) : 0; }

void TSheet::SetColOptions(int32_t column, int32_t options) { ColumnsOf(*this).SetColOptions(column, options); }

// The level takes bits 8 to 10 of the options, so it ranges from 0 to 7: options 0x0301 give level
// 3.
int32_t TSheet::GetColOutlineLevel(int32_t column) const { return (GetColOptions(column) >> 8) & 7; }

void TSheet::SetColOutlineLevel(int32_t first, int32_t last, int32_t level) {
    MarkGutsChanged(*this);
    ColumnsOf(*this).SetColOutlineLevel(first, last, level);
}

// Shows columns below the given level and hides those at or above it; columns outside an outline
// are left alone. With level 2 and collapse set, a column at level 1 is shown and marked
// collapsed, and columns at 2 or 3 are hidden. In the hidden branch mode 1 sets the collapsed
// mark, mode 2 clears it and another value keeps it as it was.
void TSheet::CollapseColumns(int32_t column, int32_t level, bool collapse, int32_t mode) {
    const int32_t own = GetColOutlineLevel(column);
    if (own == 0) return;
    const int32_t old = GetColOptions(column);
    int32_t o = old;
    if (own < level) {
        o &= ~(TColInfo::OptionCollapsed | TColInfo::OptionHidden);
        if (collapse && level == own + 1) o |= TColInfo::OptionCollapsed;
    } else {
        o |= TColInfo::OptionHidden;
        if (mode == 1) o |= TColInfo::OptionCollapsed;
        if (mode == 2) o &= ~TColInfo::OptionCollapsed;
    }
    if (o != old) SetColOptions(column, o);
}

bool TSheet::IsColHidden(int32_t column) const { return (GetColOptions(column) & TColInfo::OptionHidden) != 0; }

void TSheet::SetColHidden(int32_t column, bool hidden) {
    if (IsColHidden(column) == hidden) return;
    ColumnsOf(*this).SetColHidden(column, column, hidden);
}

int32_t TSheet::GetColumnXF(int32_t column) const {
    const TColInfo* c = ColumnInfo.IfCreated() ? ColumnInfo.IfCreated()->FindColInfo(column) : nullptr;
    return c ? c->XF : -1;
}

void TSheet::SetColumnXF(int32_t column, int32_t xf, bool applyToCells) { SetColumnsXF(column, column, applyToCells, xf); }

void TSheet::SetColumnsXF(int32_t first, int32_t last, bool applyToCells, int32_t xf) {
    ColumnsOf(*this).SetColFormat(first, last, xf);
    if (!applyToCells || !Cells) return;
    for (int32_t r = 0; r < Cells->Count(); ++r) {
        if (Cells->RowCellCount(r) == 0) continue;
        // Only positions that already have a format are rewritten, so no cell is added. A negative
        // xf reaches the column list as given but is written to cells as 0.
        for (int32_t c = first; c <= last; ++c)
            if (Cells->GetCellXF(r, c) >= 0) Cells->SetCellFormat(r, c, std::max(xf, 0));
    }
}

// ---- default row height ----

int32_t TSheet::GetDefaultRowHeightFlags() const { return SheetGlobals ? SheetGlobals->GetDefaultRowOptions() : 0; }

void TSheet::SetDefaultRowHeightFlags(int32_t flags) {
    TSheetGlobals& g = SheetGlobalsOf(*this);
    if (!g.DefaultRowHeight) g.DefaultRowHeight = TDefaultRowHeightRecord::CreateNew();
    g.DefaultRowHeight->SetOptions(flags);
}

void TSheet::SetDefaultRowHeight(int32_t twips) {
    TSheetGlobals& g = SheetGlobalsOf(*this);
    if (!g.DefaultRowHeight) g.DefaultRowHeight = TDefaultRowHeightRecord::CreateNew();
    g.DefaultRowHeight->SetHeight(twips);
}

// ---- zoom and view ----

// The window getters read through a view: a window not made yet stays so.
int32_t TSheet::GetZoom() const {
    const TPartView<TWindow> window(Window);
    return window && window->Scl ? window->Scl->GetZoom() : 100;
}

void TSheet::SetZoom(int32_t percent) {
    TWindow& w = WindowOf(*this);
    if (!w.Scl) w.Scl = TSCLRecord::CreateFromPercent(100);
    w.Scl->SetZoom(percent);
    // SCL holds the zoom in force, and the same value is kept under the current view, so that each
    // view has its own zoom for GetSheetView to read back.
    switch (GetSheetViewType()) {
    case SheetViewNormal: Window2Of(*this).SetNormalZoom(percent); break;
    case SheetViewPageLayout:
        if (w.Plv) w.Plv->SetZoom(percent);
        break;
    default: Window2Of(*this).SetPageBreakZoom(percent); break;
    }
}

int32_t TSheet::GetSheetViewType() const {
    const TPartView<TWindow> window(Window);
    const TWindow2Record* w2 = window ? window->Window2.get() : nullptr;
    // Tested first, so page-break preview wins when both it and page layout are flagged.
    if (w2 && (w2->GetOptions() & TWindow2Record::OptPageBreakPreview)) return SheetViewPageBreakPreview;
    if (window && window->Plv && window->Plv->GetPageLayoutView()) return SheetViewPageLayout;
    return SheetViewNormal;
}

TSheetView TSheet::GetSheetView() const {
    const TPartView<TWindow> window(Window);
    TSheetView v;
    v.ViewType = GetSheetViewType();
    if (window && window->Plv) {
        v.ShowRuler = window->Plv->GetRulerVisible();
        v.ShowWhiteSpace = window->Plv->GetShowWhiteSpace();
        v.PageLayoutZoom = window->Plv->GetZoom();
    }
    if (const TWindow2Record* w2 = window ? window->Window2.get() : nullptr) {
        v.NormalZoom = w2->NormalZoom;
        v.PageBreakPreviewZoom = w2->PageBreakZoom;
    }
    return v;
}

void TSheet::SetSheetView(const TSheetView& view) {
    TWindow& w = WindowOf(*this);
    if (w.Plv) {
        w.Plv->SetZoom(view.PageLayoutZoom);
        w.Plv->SetPageLayoutView(view.ViewType == SheetViewPageLayout);
        w.Plv->SetRulerVisible(view.ShowRuler);
        w.Plv->SetShowWhiteSpace(view.ShowWhiteSpace);
    } else {
        // CreateNew takes the white-space flag the other way round from SetShowWhiteSpace, hence
        // the negation.
        w.Plv = TPlvRecord::CreateNew(view.PageLayoutZoom, view.ViewType == SheetViewPageLayout, view.ShowRuler,
                                      !view.ShowWhiteSpace);
    }
    TWindow2Record& w2 = Window2Of(*this);
    w2.SetNormalZoom(view.NormalZoom);
    w2.SetPageBreakZoom(view.PageBreakPreviewZoom);
    if (!w.Scl) w.Scl = TSCLRecord::CreateFromPercent(100);
    const auto setBreakPreview = [&](bool on) {
        w2.Options = static_cast<uint16_t>(on ? (w2.Options | TWindow2Record::OptPageBreakPreview)
                                              : (w2.Options & ~TWindow2Record::OptPageBreakPreview));
    };
    switch (view.ViewType) {
    case SheetViewNormal:
    case SheetViewPageLayout: {
        // The preview bit has to go for both views: GetSheetViewType tests it before page layout
        // and would keep answering preview.
        setBreakPreview(false);
        const int32_t zoom = view.ViewType == SheetViewNormal ? view.NormalZoom : view.PageLayoutZoom;
        // A zoom of 0 counts as not set: SCL gets 100 here and 60 in page-break preview, while the
        // per-view zooms above were passed on as given.
        w.Scl->SetZoom(zoom == 0 ? 100 : zoom);
        break;
    }
    case SheetViewPageBreakPreview:
        setBreakPreview(true);
        w.Scl->SetZoom(view.PageBreakPreviewZoom == 0 ? 60 : view.PageBreakPreviewZoom);
        break;
    default: break;
    }
}

// ---- panes ----

void TSheet::FreezePanes(int32_t rows, int32_t columns) {
    TWindow& w = WindowOf(*this);
    TWindow2Record& w2 = Window2Of(*this);
    const bool frozen = rows > 0 || columns > 0;
    const bool wasFrozen = w2.GetFrozen();
    w2.SetFrozen(frozen);
    w2.SetFrozenNoSplit(frozen);
    if (!frozen) {
        // A window without panes uses pane 3, so the active pane's selection goes there before the
        // pane record is dropped.
        if (wasFrozen && w.Pane) CopyPaneSelection(w.Selection, w.Pane->ActivePane, 3);
        w.Pane.reset();
        return;
    }
    if (!w.Pane) w.Pane = MakeRecord<TPaneRecord>();
    TPaneRecord& p = *w.Pane;
    p.X = std::max(columns, 0);
    p.Y = std::max(rows, 0);
    // The scrolling part must not start inside the frozen rows or columns: freezing 3 rows turns a
    // TopRow of 0 into 3 and keeps one of 10.
    p.TopRow = std::max(p.TopRow, p.Y);
    p.LeftCol = std::max(p.LeftCol, p.X);
    // A frozen window keeps its active cell in the pane below and right of the splits.
    p.ActivePane = p.MainPane();
    if (!wasFrozen) CopyPaneSelection(w.Selection, 3, p.ActivePane);
}

void TSheet::SplitWindow(int32_t x, int32_t y) {
    TWindow& w = WindowOf(*this);
    TWindow2Record& w2 = Window2Of(*this);
    // This needs the old frozen flag and the old pane, so it comes before either is changed.
    if (w2.GetFrozen() && w.Pane) CopyPaneSelection(w.Selection, w.Pane->ActivePane, 3);
    w2.SetFrozen(false);
    w2.SetFrozenNoSplit(false);
    if (x <= 0 && y <= 0) {
        w.Pane.reset();
        return;
    }
    if (!w.Pane) w.Pane = MakeRecord<TPaneRecord>();
    TPaneRecord& p = *w.Pane;
    // For a split, X and Y are positions of the bars, not counts of frozen columns and rows; the
    // frozen flag tells the two readings apart, and GetFrozenPanes and GetSplitWindow each answer
    // 0 for the other kind.
    p.X = std::max(x, 0);
    p.Y = std::max(y, 0);
    p.TopRow = std::max(p.TopRow, 1);
    p.LeftCol = std::max(p.LeftCol, 1);
    p.FixActivePane();
}

void TSheet::GetFrozenPanes(int32_t& row, int32_t& column) const {
    const TPartView<TWindow> window(Window);
    row = column = 0;
    if (!window || !window->IsFrozen() || !window->Pane) return;
    row = window->Pane->Y;
    column = window->Pane->X;
}

void TSheet::GetSplitWindow(int32_t& x, int32_t& y) const {
    const TPartView<TWindow> window(Window);
    x = y = 0;
    if (!window || window->IsFrozen() || !window->Pane) return;
    x = window->Pane->X;
    y = window->Pane->Y;
}

int32_t TSheet::GetActivePane() const {
    const TPartView<TWindow> window(Window);
    if (!window || !window->Pane || !window->IsFrozen()) return 3;
    return window->Pane->ActivePane;
}

void TSheet::GetScrollCell(int32_t paneKind, int32_t& row, int32_t& column) const {
    const TPartView<TWindow> window(Window);
    row = column = 0;
    const TWindow2Record* w2 = window ? window->Window2.get() : nullptr;
    const TPaneRecord* p = window ? window->Pane.get() : nullptr;
    // WINDOW2 holds the first cell of the top left pane, and the pane record then replaces the
    // parts that scroll apart. Pane 2 takes its row from TopRow and keeps FirstCol, pane 0 takes
    // both from the pane record, and pane 3 neither.
    if (w2) {
        row = w2->FirstRow;
        column = w2->FirstCol;
    }
    if (!p) return;
    // Pane 0 and 2 lie below the horizontal split, 0 and 1 right of the vertical one.
    if (paneKind == 0 || paneKind == 2) row = p->TopRow;
    if (paneKind == 0 || paneKind == 1) column = p->LeftCol;
}

void TSheet::SetScrollCell(int32_t paneKind, int32_t row, int32_t column) {
    // This also makes sure the window exists, which the next line relies on. Without a pane
    // record, a cell set for any paneKind goes to WINDOW2.
    TWindow2Record& w2 = Window2Of(*this);
    TPaneRecord* p = Window->Pane.get();
    const bool lower = p && (paneKind == 0 || paneKind == 2);
    const bool right = p && (paneKind == 0 || paneKind == 1);
    if (lower) p->TopRow = row;
    else w2.FirstRow = row;
    if (right) p->LeftCol = column;
    else w2.FirstCol = column;
}

// ---- code name and tab colour ----

std::u16string TSheet::GetCodeName() const { return CodeName ? CodeName->GetName() : std::u16string(); }

void TSheet::SetCodeName(std::u16string_view name) {
    CodeName.reset();
    if (!name.empty()) CodeName = TCodeNameRecord::CreateFromName(name);
}

TExcelColor TSheet::GetTabColor() const {
    if (!SheetExt) return TExcelColor::AutomaticColor();
    const std::span<const uint8_t> d(SheetExt->Data);
    if (d.size() < 20) return TExcelColor::AutomaticColor();
    const uint32_t size = BitOps::GetCardinal(d, 12);
    // The size field alone is not enough: the record must really hold the 40 bytes that the colour
    // structure runs to.
    if (size >= SheetExtLongSize && d.size() >= SheetExtLongSize) {
        try {
            const TExcelColor c = TExcelColor::FromBiffColorStruct(d, 24, 32, -1, false, 28, 28);
            // An indexed colour is taken only while Index + 7 stays below 64: 56 gives 63 and is
            // returned, 57 falls through to the plain index at 16.
            if (!c.IsAutomatic() && !(c.ColorType == ctIndexed && c.Index + 7 >= 64)) return c;
            if (c.IsAutomatic() && BitOps::GetCardinal(d, 24) != 0) return TExcelColor::AutomaticColor();
        } catch (const std::exception&) {
            return TExcelColor::AutomaticColor();
        }
    }
    const int32_t icv = d[16] & 0x7F;
    if (icv == SheetExtNoColor || icv >= 64) return TExcelColor::AutomaticColor();
    return TExcelColor::FromBiffIndex(icv);
}

void TSheet::SetTabColor(const TExcelColor& color) {
    // The record also holds the sheet's publishing and conditional-format options, which a new
    // colour keeps.
    const bool calc = !SheetExt || SheetExt->GetCondFmtCalc();
    const bool notPublished = SheetExt && SheetExt->GetNotPublished();
    // A sheet without the record reads as calc true and notPublished false, so an automatic colour
    // with those values needs no record at all.
    if (color.IsAutomatic() && calc && !notPublished) {
        SheetExt.reset();
        return;
    }
    // The long form keeps the colour as given; the plain index is its nearest palette entry.
    std::vector<uint8_t> d(SheetExtLongSize, 0);
    BitOps::SetWord(d, 0, TSheetExtRecord::RecordId);
    BitOps::SetCardinal(d, 12, SheetExtLongSize);
    IColorWorkbook* palette = Globals ? static_cast<IColorWorkbook*>(Globals->File) : nullptr;
    const int32_t icv = color.IsAutomatic() ? SheetExtNoColor : color.ToBiffIndex(palette, acNone);
    // Only 8 to 63 are written as an index; anything else, such as an automatic colour, becomes
    // 0x7F, which GetTabColor reads as automatic.
    d[16] = static_cast<uint8_t>(icv >= 8 && icv < 64 ? icv : SheetExtNoColor);
    // The index fits in 7 bits, leaving bit 7 for the calculation option: index 10 with calc on
    // gives 0x8A.
    d[20] = static_cast<uint8_t>(d[16] | (calc ? 0x80 : 0));
    d[21] = notPublished ? 1 : 0;
    // Kind 1 stands for an indexed colour, and an automatic one is written the same way with 0x7F
    // as its index.
    int32_t kind = 1;
    double tint = color.Tint;
    switch (color.ColorType) {
    case ctRGB: {
        kind = 2;
        const TUIColor rgb = color.GetRGB();
        d[28] = rgb.GetR();
        d[29] = rgb.GetG();
        d[30] = rgb.GetB();
        d[31] = 0xFF;
        break;
    }
    case ctTheme:
        kind = 3;
        d[28] = static_cast<uint8_t>(color.GetBiffThemeIndex());
        break;
    default: d[28] = d[16]; break;
    }
    BitOps::SetCardinal(d, 24, static_cast<uint32_t>(kind));
    std::memcpy(d.data() + 32, &tint, 8);
    SheetExt = MakeRecord<TSheetExtRecord>(TSheetExtRecord::RecordId, std::move(d));
}

} // namespace tabulo
