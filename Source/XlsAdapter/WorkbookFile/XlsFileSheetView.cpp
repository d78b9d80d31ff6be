// Selection, scrolling, frozen and split panes of the workbook file's sheets.
#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Values/CellAddress.h"
#include "Source/XlsAdapter/Model/Sheet.h"
#include "Source/XlsAdapter/Model/Workbook.h"
#include "Source/XlsAdapter/WorkbookFile/XlsFile.h"

namespace tabulo {

namespace {

// Translates between the caller's one-based rows and columns and the zero-based ones a sheet
// stores, adding or taking away one at this boundary. The selected flag and the sheet kind belong
// to a sheet given by number, while selection, scrolling and panes belong to the active sheet.
// Reading and writing a selection pick their pane through the same helper, so both address the
// same place in the window.
TXlsCellRange CellA1() { return TXlsCellRange::Create(1, 1, 1, 1); }

// The pane whose selection the file object reads and sets.
int32_t SelectionPane(const TSheet& sheet) {
    // Only a frozen window with a pane record uses that pane's active number; a plain split, or a
    // sheet without a window, falls back to pane 3.
    const TPartView<TWindow> window(sheet.Window);
    return window && window->IsFrozen() && window->Pane ? window->Pane->ActivePane : 3;
}

} // namespace

bool TXlsFile::GetSheetSelected(int32_t sheet) { return SheetAt(sheet).IsSelected(); }

void TXlsFile::SetSheetSelected(int32_t sheet, bool selected) { SheetAt(sheet).SetSelected(selected); }

int32_t TXlsFile::GetSheetKind(int32_t sheet) { return SheetAt(sheet).GetSheetType(); }

void TXlsFile::SelectCells(const std::vector<TXlsCellRange>& ranges) {
    TSheet& s = ActiveSection();
    std::vector<TXlsCellRange> stored;
    stored.reserve(ranges.empty() ? 1 : ranges.size());
    for (const TXlsCellRange& r : ranges) {
        // Every range is checked before the window is touched, so one bad range leaves the old
        // selection as it was.
        if (!r.HasValue) TbuMessages::RaiseError(TTbuErr::InvalidRange, {int32_t(0)});
        CheckRowAndCol(r.Top, r.Left);
        CheckRowAndCol(r.Bottom, r.Right);
        stored.push_back(TXlsCellRange::Create(r.Top - 1, r.Left - 1, r.Bottom - 1, r.Right - 1));
    }
    // An empty list selects A1, stored as 0,0,0,0, so the pane is not given an empty selection.
    if (stored.empty()) stored.push_back(TXlsCellRange::Create(0, 0, 0, 0));
    // The window must exist before its selection is used on the next line.
    if (!s.Window) s.Window = std::make_unique<TWindow>();
    s.Window->Selection.SetPaneSelection(SelectionPane(s), stored, -1, 0, -1);
}

std::vector<TXlsCellRange> TXlsFile::GetSelectedCells() {
    const TSheet& s = ActiveSection();
    std::vector<TXlsCellRange> result;
    if (const TPartView<TWindow> window(s.Window); window)
        for (const TXlsCellRange& r : window->Selection.GetRanges(SelectionPane(s))) {
            if (!r.HasValue) TbuMessages::RaiseError(TTbuErr::InvalidRange, {int32_t(0)});
            result.push_back(TXlsCellRange::Create(r.Top + 1, r.Left + 1, r.Bottom + 1, r.Right + 1));
        }
    if (result.empty()) result.push_back(CellA1());
    return result;
}

void TXlsFile::ScrollWindow(int32_t panePosition, int32_t row, int32_t col) {
    TSheet& s = ActiveSection();
    CheckRowAndCol(row, col);
    int32_t top = 0, left = 0;
    // The current position is read first so that an axis the pane position does not cover keeps
    // its value: position 1 with row 10 sets top to 9 and leaves left alone.
    s.GetScrollCell(3, top, left);
    if (panePosition == 1 || panePosition == 3) top = row - 1;
    if (panePosition == 2 || panePosition == 3) left = col - 1;
    s.SetScrollCell(3, top, left);
    // With a pane present, pane 0 is scrolled by the same rule, from its own current position.
    if (s.Window && s.Window->Pane) {
        int32_t paneTop = 0, paneLeft = 0;
        s.GetScrollCell(0, paneTop, paneLeft);
        if (panePosition == 1 || panePosition == 3) paneTop = row - 1;
        if (panePosition == 2 || panePosition == 3) paneLeft = col - 1;
        s.SetScrollCell(0, paneTop, paneLeft);
    }
}

TCellAddress TXlsFile::GetWindowScroll(int32_t panePosition) {
    const TSheet& s = ActiveSection();
    int32_t row = 0, col = 0;
    (void)panePosition;
    s.GetScrollCell(3, row, col);
    return TCellAddress::Create(row + 1, col + 1);
}

void TXlsFile::FreezePanes(const TCellAddress& cell) {
    TSheet& s = ActiveSection();
    // No cell means unfreeze, passed on as 0,0; cell A1 comes to the same values through the
    // subtraction below.
    if (!cell.HasValueMarker) {
        s.FreezePanes(0, 0);
        return;
    }
    CheckRowAndCol(cell.Row, cell.Col);
    s.FreezePanes(cell.Row - 1, cell.Col - 1);
}

TCellAddress TXlsFile::GetFrozenPanes() {
    const TSheet& s = ActiveSection();
    int32_t row = 0, col = 0;
    s.GetFrozenPanes(row, col);
    return TCellAddress::Create(row + 1, col + 1);
}

void TXlsFile::SplitWindow(int32_t x, int32_t y) { ActiveSection().SplitWindow(x, y); }

void TXlsFile::GetSplitWindow(int32_t& x, int32_t& y) { ActiveSection().GetSplitWindow(x, y); }

} // namespace tabulo
