// Merged cells and hyperlinks of the active sheet. The interface's ranges are 1-based, the
// model's 0-based.
#include <algorithm>

#include "Source/XlsAdapter/Model/MergedCells.h"
#include "Source/XlsAdapter/Model/Sheet.h"
#include "Source/XlsAdapter/WorkbookFile/XlsFile.h"

namespace tabulo {

namespace {

constexpr int32_t ParamCellMergedIndex = 4;
constexpr int32_t ParamHyperLinkIndex = 10;

// Creates the list on first use, so callers that only read or remove merges test the sheet's
// pointer instead and leave a sheet without merges as it was.
TMergedCellList& MergedOf(TSheet& sheet) {
    if (!sheet.MergedCells) sheet.MergedCells = std::make_unique<TMergedCellList>();
    return *sheet.MergedCells;
}

THLinkList& LinksOf(TSheet& sheet) {
    if (!sheet.HyperLinks) sheet.HyperLinks = std::make_unique<THLinkList>();
    return *sheet.HyperLinks;
}

// Shifts all four edges: the model's (0, 0, 1, 1) comes out as (1, 1, 2, 2).
TXlsCellRange OneBased(const TXlsCellRange& r) { return TXlsCellRange::Create(r.Top + 1, r.Left + 1, r.Bottom + 1, r.Right + 1); }
TXlsCellRange ZeroBased(const TXlsCellRange& r) { return TXlsCellRange::Create(r.Top - 1, r.Left - 1, r.Bottom - 1, r.Right - 1); }

// A 1-based range grown over the merged blocks of its corners, 0-based.
TXlsCellRange OverMergedBlocks(TSheet& sheet, const TXlsCellRange& range) {
    TMergedCellList& merged = MergedOf(sheet);
    TXlsCellRange result = merged.CellMergedBounds(range.Top - 1, range.Left - 1);
    // The first lookup already covers a single cell, so the second one runs only when the corners
    // differ.
    if (range.Top != range.Bottom || range.Left != range.Right) {
        const TXlsCellRange last = merged.CellMergedBounds(range.Bottom - 1, range.Right - 1);
        // The union of both corner blocks. For B2:D4 with A1:B2 and D4:E5 merged, the lookups give
        // (0, 0, 1, 1) and (3, 3, 4, 4), and the result is (0, 0, 4, 4), or A1:E5. Only these two
        // corners are looked up.
        result = TXlsCellRange::Create(std::min(result.Top, last.Top), std::min(result.Left, last.Left),
                                       std::max(result.Bottom, last.Bottom), std::max(result.Right, last.Right));
    }
    return result;
}

} // namespace

// ---- merged cells ----

TXlsCellRange TXlsFile::GetCellMergedRange(int32_t row, int32_t col) {
    TSheet& sheet = ActiveSection();
    CheckRowAndCol(row, col);
    // IfCreated keeps a query from creating the list; without one, the cell is its own range,
    // already 1-based.
    TMergedCellList* merged = sheet.MergedCells.IfCreated();
    if (!merged) return TXlsCellRange::Create(row, col, row, col);
    return OneBased(merged->CellMergedBounds(row - 1, col - 1));
}

void TXlsFile::MergeCells(int32_t row1, int32_t col1, int32_t row2, int32_t col2) {
    TSheet& sheet = ActiveSection();
    CheckRowAndCol(row1, col1);
    CheckRowAndCol(row2, col2);
    // The corners may come in any order. The list takes the right column before the bottom row:
    // MergeCells(5, 3, 2, 1) passes 1, 0, true, 2, 4.
    MergedOf(sheet).MergeCells(std::min(row1, row2) - 1, std::min(col1, col2) - 1, true, std::max(col1, col2) - 1,
                               std::max(row1, row2) - 1);
}

void TXlsFile::UnmergeCells(int32_t row1, int32_t col1, int32_t row2, int32_t col2) {
    TSheet& sheet = ActiveSection();
    CheckRowAndCol(row1, col1);
    CheckRowAndCol(row2, col2);
    // Tested after the coordinates, so a bad cell is checked even on a sheet without merges.
    if (!sheet.MergedCells) return;
    sheet.MergedCells->UnmergeCells(std::min(row1, row2) - 1, std::min(col1, col2) - 1, std::max(col1, col2) - 1,
                                    std::max(row1, row2) - 1);
}

void TXlsFile::UnmergeAllInRange(int32_t row1, int32_t col1, int32_t row2, int32_t col2, int32_t mode) {
    TSheet& sheet = ActiveSection();
    CheckRowAndCol(row1, col1);
    CheckRowAndCol(row2, col2);
    if (!sheet.MergedCells) return;
    sheet.MergedCells->UnmergeAllInRange(std::min(row1, row2) - 1, std::min(col1, col2) - 1, mode,
                                         std::max(col1, col2) - 1, std::max(row1, row2) - 1);
}

TXlsCellRange TXlsFile::GetMergedRangeByIndex(int32_t index) {
    // The dereferences below have no test of their own and depend on this check.
    CheckRange(index, 1, CellMergedCount(), ParamCellMergedIndex);
    return FActiveSection->MergedCells->GetMergedRange(index - 1);
}

TXlsCellRange TXlsFile::NextMergedRange(int32_t& index) {
    TSheet* sheet = FActiveSection;
    // With no active sheet or no list the result is the null range, and index keeps its value.
    if (!sheet) return TXlsCellRange::Null();
    const TPartView<TMergedCellList> merged(sheet->MergedCells);
    if (!merged) return TXlsCellRange::Null();
    return merged->NextMerged(index);
}

// ---- hyperlinks ----

TSheet& TXlsFile::CheckedLinkIndex(int32_t index) {
    CheckRange(index, 1, HyperLinkCount(), ParamHyperLinkIndex);
    return *FActiveSection;
}

THyperLink TXlsFile::GetHyperLink(int32_t index) {
    TSheet& sheet = CheckedLinkIndex(index);
    return sheet.HyperLinks->GetItem(index - 1).GetHyperLink();
}

void TXlsFile::SetHyperLink(int32_t index, const THyperLink& value) {
    TSheet& sheet = CheckedLinkIndex(index);
    sheet.HyperLinks->GetItem(index - 1).SetHyperLink(value);
}

TXlsCellRange TXlsFile::GetHyperLinkCellRange(int32_t index) {
    TSheet& sheet = CheckedLinkIndex(index);
    return OneBased(sheet.HyperLinks->GetItem(index - 1).GetRange());
}

void TXlsFile::SetHyperLinkCellRange(int32_t index, const TXlsCellRange& range) {
    TSheet& sheet = CheckedLinkIndex(index);
    CheckRowAndCol(range.Top, range.Left);
    CheckRowAndCol(range.Bottom, range.Right);
    // The stored range can be larger than the one given: with A1:B2 merged, setting A1 stores
    // A1:B2, which GetHyperLinkCellRange then returns.
    sheet.HyperLinks->SetRange(index - 1, OverMergedBlocks(sheet, range));
}

int32_t TXlsFile::AddHyperLink(const TXlsCellRange& range, const THyperLink& value) {
    TSheet& sheet = ActiveSection();
    CheckRowAndCol(range.Top, range.Left);
    CheckRowAndCol(range.Bottom, range.Right);
    // Both corners are checked before LinksOf can create the list.
    return LinksOf(sheet).Add(THLinkRecord::CreateFromHyperLink(OverMergedBlocks(sheet, range), value));
}

void TXlsFile::DeleteHyperLink(int32_t index) {
    TSheet& sheet = CheckedLinkIndex(index);
    sheet.HyperLinks->Delete(index - 1);
}

void TXlsFile::LoopHyperLinks(const TXlsCellRange& range, int32_t mode,
                              const std::function<void(const THyperLink&, const TXlsCellRange&)>& callback) {
    TSheet& sheet = ActiveSection();
    // Calling an empty std::function would throw, so it counts as nothing to do.
    if (!sheet.HyperLinks || !callback) return;
    // The links are gathered first: a callback may change the list.
    std::vector<const THLinkRecord*> found;
    sheet.HyperLinks->ForEachInRange(ZeroBased(range), mode == 1,
                                     [&](const THLinkRecord& link) { found.push_back(&link); });
    // Holds copies, since the pointers in found could dangle once a callback deletes a link. All
    // are made before the first call, so a link deleted by an earlier callback is still visited.
    std::vector<std::pair<THyperLink, TXlsCellRange>> visits;
    for (const THLinkRecord* link : found) visits.emplace_back(link->GetHyperLink(), OneBased(link->GetRange()));
    for (const auto& [link, r] : visits) callback(link, r);
}

// ---- sheet for reading ----

int32_t TXlsFile::SetReadingSheet(int32_t sheet) {
    const int32_t previous = FActiveSheet;
    // Looked up before either field changes, so a failed lookup leaves the active sheet as it was.
    // The number and the pointer must change together; passing the returned number back restores
    // the earlier sheet.
    TSheet& section = SheetAt(sheet);
    FActiveSheet = sheet;
    FActiveSection = &section;
    return previous;
}

} // namespace tabulo
