/*
 * Keeps a sheet's merged ranges, edits them, and reads and writes them as records. The list owns
 * the ranges and the quad tree only points at them, so a query first goes through EnsureTree,
 * which also numbers the ranges by list position. Edits that rely on a query collect those
 * positions and then delete from the highest down, because a deletion shifts the entries behind
 * it. The writing and size functions split the ranges into records the same way, so their results
 * have to stay in step.
 */
#include "Source/XlsAdapter/Model/MergedCells.h"

#include <algorithm>
#include <vector>

#include "Source/Core/Foundation/Errors.h"
#include "Source/XlsAdapter/Model/BaseRecord.h"
#include "Source/XlsAdapter/Model/Biff8Limits.h"
#include "Source/XlsAdapter/Model/DataStream.h"
#include "Source/XlsAdapter/Model/DroppedRecords.h"

namespace tabulo {

// The list holds a reference to the flag and sets it on change, so the flag has to be declared
// before the list. It starts out true, which makes the first query build the tree.
TMergedCellList::TMergedCellList() : FRanges(FTreeDirty) {}

void TMergedCellList::Add(std::unique_ptr<TMergedCell> cell) { FRanges.Add(std::move(cell)); }

void TMergedCellList::AddRange(const TXlsCellRange& r) {
    if (r.Top < 0 || r.Bottom < r.Top || r.Bottom > TbuConsts::MaxRowIndex || r.Left < 0 || r.Right < r.Left ||
        r.Right > TbuConsts::MaxColumnIndex)
        return;
    if (r.Top == r.Bottom && r.Left == r.Right) return;
    Add(std::make_unique<TMergedCell>(r.Top, r.Bottom, r.Left, r.Right));
}

TXlsCellRange TMergedCellList::GetMergedRange(int32_t index) const { return Item(index).ToCellRange(true); }

// With two ranges and index 0, the calls return range 0, range 1 and then the null range, and
// index stops at 2.
TXlsCellRange TMergedCellList::NextMerged(int32_t& index) const {
    if (index >= Count()) return TXlsCellRange::Null();
    ++index;
    return GetMergedRange(index - 1);
}

void TMergedCellList::EnsureTree() {
    if (!FTreeDirty) return;
    FTree.Clear();
    for (int32_t i = 0; i < Count(); ++i) {
        auto& cell = static_cast<TMergedCell&>(FRanges.GetRange(i));
        // Query callbacks learn a range's list position from Tag, so it is only good until the
        // list changes order or loses an entry.
        cell.Tag = i;
        FTree.Add(&cell);
    }
    FTreeDirty = false;
}

TXlsCellRange TMergedCellList::CellMergedBounds(int32_t row, int32_t col) {
    TXlsCellRange result = TXlsCellRange::Create(row, col, row, col);
    // The rectangle is the single cell, so its row and column are passed twice. When nothing
    // covers the cell, the callback is not called and the one-cell result stands.
    Query(row, col, 0, col, row, [&](const TMergedCell& m) { result = m.ToCellRange(false); });
    return result;
}

void TMergedCellList::MergeCells(int32_t r1, int32_t c1, bool mergeOverlapping, int32_t c2, int32_t r2) {
    EnsureTree();
    std::vector<int32_t> absorbed;
    if (mergeOverlapping) {
        // Growing the rectangle can make it touch ranges it missed before, so the query repeats
        // until a pass grows nothing. Merging rows and columns 0..1 with ranges at 1..2 and 2..3
        // in both directions grows to 0..2, then to 0..3.
        bool changed = true;
        while (changed) {
            changed = false;
            FTree.Query(r1, c1, [&](const TMergedCell& m) {
                if (m.FirstRow < r1 || m.LastRow > r2 || m.FirstCol < c1 || m.LastCol > c2) changed = true;
                r1 = std::min(r1, m.FirstRow);
                r2 = std::max(r2, m.LastRow);
                c1 = std::min(c1, m.FirstCol);
                c2 = std::max(c2, m.LastCol);
                // Later passes meet the same ranges again, so positions repeat here and are made
                // unique before deleting.
                absorbed.push_back(m.Index());
            }, 0, c2, r2);
        }
    }
    auto cell = std::make_unique<TMergedCell>(r1, r2, c1, c2);
    // The new range goes to the end of the list, behind the absorbed ones, so their positions stay
    // right for the deletion below.
    cell->Tag = Count();
    TMergedCell* added = cell.get();
    // Adding to the list may mark the tree stale, so its state is noted beforehand.
    const bool wasClean = !FTreeDirty;
    FRanges.Add(std::move(cell));
    if (absorbed.empty()) {
        // The new range goes into the tree as it is; the list stays in step with it.
        if (wasClean) {
            FTree.Add(added);
            FTreeDirty = false;
        }
        return;
    }
    // The tree points at ranges that are about to be deleted, so it is emptied first.
    FTree.Clear();
    std::sort(absorbed.begin(), absorbed.end());
    absorbed.erase(std::unique(absorbed.begin(), absorbed.end()), absorbed.end());
    for (auto it = absorbed.rbegin(); it != absorbed.rend(); ++it) FRanges.Delete(*it);
    FTreeDirty = true;
}

void TMergedCellList::UnmergeCells(int32_t r1, int32_t c1, int32_t c2, int32_t r2) {
    const TExcelRange wanted(r1, r2, c1, c2);
    // Running backwards keeps a deletion from shifting the entries still to be compared.
    for (int32_t i = Count() - 1; i >= 0; --i)
        if (FRanges.GetRange(i).SameBounds(wanted)) FRanges.Delete(i);
    FTreeDirty = true;
}

void TMergedCellList::UnmergeAllInRange(int32_t r1, int32_t c1, int32_t mode, int32_t c2, int32_t r2) {
    std::vector<int32_t> found;
    // Only positions are gathered here, since deleting during the query would change what the tree
    // is walking over.
    Query(r1, c1, mode, c2, r2, [&](const TMergedCell& m) { found.push_back(m.Index()); });
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    for (auto it = found.rbegin(); it != found.rend(); ++it) FRanges.Delete(*it);
    FTreeDirty = true;
}

void TMergedCellList::MergeRange(TMergedCellList& source, const TXlsCellRange& range, int32_t colOffset,
                                 int32_t rowOffset) {
    // The pieces are collected before any is merged, because source may be this same list and
    // merging changes the tree being queried.
    std::vector<TExcelRange> pieces;
    source.Query(range.Top, range.Left, 0, range.Right, range.Bottom, [&](const TMergedCell& m) {
        TExcelRange p(std::max(m.FirstRow, range.Top), std::min(m.LastRow, range.Bottom),
                      std::max(m.FirstCol, range.Left), std::min(m.LastCol, range.Right));
        // A range clipped down to one cell is no longer a merge.
        if (p.FirstRow == p.LastRow && p.FirstCol == p.LastCol) return;
        // Copying from row 2, column 1 to row 10, column 5 gives dr 8 and dc 4, so a piece at rows
        // 2..3, columns 1..2 lands on rows 10..11, columns 5..6.
        const int32_t dr = rowOffset - range.Top, dc = colOffset - range.Left;
        pieces.emplace_back(p.FirstRow + dr, p.LastRow + dr, p.FirstCol + dc, p.LastCol + dc);
    });
    for (const TExcelRange& p : pieces) MergeCells(p.FirstRow, p.FirstCol, true, p.LastCol, p.LastRow);
}

void TMergedCellList::Bounds(TUsedRange& used) const {
    for (int32_t i = 0; i < Count(); ++i) {
        const TMergedCell& m = Item(i);
        // The -1 for "none yet" would win a plain minimum, so it is tested separately.
        if (used.FirstCol == -1 || m.FirstCol < used.FirstCol) used.FirstCol = m.FirstCol;
        used.FirstRow = std::min(used.FirstRow, m.FirstRow);
        used.LastRow = std::max(used.LastRow, m.LastRow);
        used.ColLimit = std::max(used.ColLimit, m.LastCol + 1);
    }
}

void TMergedCellList::Clear() { FRanges.Clear(); }

void TMergedCellList::CopyFrom(const TMergedCellList& other) { FRanges.CopyFrom(other.FRanges); }

// ---- saving ----

namespace {

template <class TGet>
void WriteMergeRecords(IDataStream& writer, int32_t count, TGet get) {
    // 1000 ranges become one record of 513 and one of 487; no ranges write no record at all.
    for (int32_t first = 0; first < count; first += TMergedCellList::RangesPerRecord) {
        const int32_t n = std::min(TMergedCellList::RangesPerRecord, count - first);
        writer.WriteHeader(TMergedCellList::RecordId, static_cast<uint16_t>(2 + n * TExcelRange::RefSize));
        writer.WriteWord(static_cast<uint16_t>(n));
        for (int32_t i = first; i < first + n; ++i) get(i).WriteBiff8Ref(writer, false);
    }
}

int32_t MergeRecordsSize(int32_t count) {
    // Rounds up: 514 ranges need (514 + 512) / 513 = 2 records, and 0 ranges need none. Each
    // record adds 6 bytes, a 4-byte header and the 2-byte count.
    const int32_t records = (count + TMergedCellList::RangesPerRecord - 1) / TMergedCellList::RangesPerRecord;
    return records * 6 + count * TExcelRange::RefSize;
}

} // namespace

// The pointers refer to ranges the list owns, so they must be used up before the list changes.
std::vector<const TMergedCell*> TMergedCellList::InsideRange(const TXlsCellRange& range) {
    std::vector<const TMergedCell*> inside;
    Query(range.Top, range.Left, 1, range.Right, range.Bottom, [&](const TMergedCell& m) { inside.push_back(&m); });
    return inside;
}

void TMergedCellList::SaveToStream(IDataStream& writer) const {
    WriteMergeRecords(writer, Count(), [&](int32_t i) -> const TExcelRange& { return FRanges.GetRange(i); });
}

void TMergedCellList::SaveRangeToStream(IDataStream& writer, const TXlsCellRange& range) {
    const std::vector<const TMergedCell*> inside = InsideRange(range);
    WriteMergeRecords(writer, static_cast<int32_t>(inside.size()),
                      [&](int32_t i) -> const TExcelRange& { return *inside[static_cast<size_t>(i)]; });
}

int32_t TMergedCellList::TotalSize() const { return MergeRecordsSize(Count()); }

int32_t TMergedCellList::TotalSizeInRange(const TXlsCellRange& range) {
    return MergeRecordsSize(static_cast<int32_t>(InsideRange(range).size()));
}

// ---- loading ----

void LoadMergedCells(const TxBaseRecord& record, TMergedCellList& list) {
    const TxBaseRecord* at = &record;
    int32_t position = 0;
    bool dropped = false;
    // Reading into a temporary list lets each range be checked before it reaches the sheet's list.
    TRangeValuesList read(TMergedCellList::RangesPerRecord, true, false, false, false);
    read.LoadFromBiff8(at, position, [] { return std::make_unique<TMergedCell>(); });
    for (int32_t i = 0; i < read.Count(); ++i) {
        const TExcelRange& r = read.GetRange(i);
        if (r.FirstRow > r.LastRow || r.FirstCol > r.LastCol || r.LastRow > Biff8MaxRow || r.LastCol > Biff8MaxCol) {
            dropped = true;
            continue;
        }
        list.Add(std::make_unique<TMergedCell>(r.FirstRow, r.LastRow, r.FirstCol, r.LastCol));
    }
    // One report covers the record, however many of its ranges were left out.
    if (dropped) ReportDroppedRecord(record.Id, u"merged range inverted or outside the sheet");
}

} // namespace tabulo
