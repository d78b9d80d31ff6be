/*
 * Keeps a list of cell ranges and rewrites it as the sheet's cells are edited, and converts it to
 * and from the record format. Inserting and deleting work on one axis at a time through InsertAxis
 * and DeleteAxis, while moving and copying clip clones of the ranges to a block and shift them.
 * FItems is the one shared state, and its order is the order of saving. Methods that may erase
 * while looping run from the last index down, and those that add shifted pieces collect them
 * first, so a loop never meets its own additions. Edits report through Changed, sometimes more
 * than once per call.
 */
#include "Source/XlsAdapter/Model/RangeValuesList.h"

#include <algorithm>

#include "Source/Core/Foundation/Errors.h"
#include "Source/XlsAdapter/Model/BaseRecord.h"
#include "Source/XlsAdapter/Model/ContinuedRecords.h"
#include "Source/XlsAdapter/Model/DataStream.h"

namespace tabulo {

namespace {

// The bounds of one axis of a range, so that rows and columns share one adaptation.
int32_t& First(TExcelRange& r, bool rows) { return rows ? r.FirstRow : r.FirstCol; }
int32_t& Last(TExcelRange& r, bool rows) { return rows ? r.LastRow : r.LastCol; }
// The bounds on the other axis, which decide whether a range lies wholly within the band of cells
// that moves.
int32_t OtherFirst(const TExcelRange& r, bool rows) { return rows ? r.FirstCol : r.FirstRow; }
int32_t OtherLast(const TExcelRange& r, bool rows) { return rows ? r.LastCol : r.LastRow; }

TXlsCellRange Rect(int32_t top, int32_t left, int32_t bottom, int32_t right) {
    return TXlsCellRange::Create(top, left, bottom, right);
}

} // namespace

// A rangesPerRecord of zero or less becomes 1, because RecordCount divides by it.
TRangeValuesList::TRangeValuesList(int32_t rangesPerRecord, bool keepSingleCells, bool expandFullRanges,
                                   bool mergeOnAdd, bool collectCopies)
    : RangesPerRecord(rangesPerRecord > 0 ? rangesPerRecord : 1), KeepSingleCells(keepSingleCells),
      ExpandFullRanges(expandFullRanges), MergeOnAdd(mergeOnAdd), CollectCopies(collectCopies) {}

std::unique_ptr<TRangeValuesList> TRangeValuesList::CreateFromCellRanges(int32_t rangesPerRecord, bool keepSingleCells,
                                                                         bool expandFullRanges, bool mergeOnAdd,
                                                                         bool collectCopies,
                                                                         std::span<const TXlsCellRange> cellRanges,
                                                                         bool oneBased) {
    auto list = std::make_unique<TRangeValuesList>(rangesPerRecord, keepSingleCells, expandFullRanges, mergeOnAdd,
                                                   collectCopies);
    for (const TXlsCellRange& c : cellRanges) {
        auto r = std::make_unique<TExcelRange>();
        r->FromCellRange(c, oneBased);
        // Add is used even when mergeOnAdd is set, so touching input ranges stay separate; the
        // flag matters only for later calls to AddMerged.
        list->Add(std::move(r));
    }
    return list;
}

TRangeValuesList::~TRangeValuesList() = default;

TExcelRange& TRangeValuesList::GetRange(int32_t index) const {
    if (index < 0 || index >= Count()) throw EArgumentOutOfRangeException();
    return *FItems[static_cast<size_t>(index)];
}

// The range must not be null: the other methods dereference each entry without a test.
int32_t TRangeValuesList::Add(std::unique_ptr<TExcelRange> range) {
    FItems.push_back(std::move(range));
    Changed();
    return Count() - 1;
}

void TRangeValuesList::AddMerged(std::unique_ptr<TExcelRange> range) {
    if (!MergeOnAdd) {
        Add(std::move(range));
        return;
    }
    // n refers into range, so it may be read only until range is moved into the list at the end.
    const TExcelRange& n = *range;
    // The newest ranges are tried first and the first join ends the search. The existing object
    // grows and the incoming one is freed on return.
    for (auto it = FItems.rbegin(); it != FItems.rend(); ++it) {
        TExcelRange& e = **it;
        if (e.FirstCol == n.FirstCol && e.LastCol == n.LastCol) {
            // Adjacent counts as touching: rows 0..3 and 4..6 join to 0..6, since 3 + 1 >= 4 and 6
            // + 1 >= 0. The sums are 64-bit so that a bound at the int32 maximum can't overflow.
            if (int64_t(e.LastRow) + 1 >= n.FirstRow && int64_t(n.LastRow) + 1 >= e.FirstRow) {
                e.FirstRow = std::min(e.FirstRow, n.FirstRow);
                e.LastRow = std::max(e.LastRow, n.LastRow);
                Changed();
                return;
            }
            // With equal columns the row test has already settled it: equal rows would have
            // touched, so the test below could not succeed.
            continue;
        }
        if (e.FirstRow == n.FirstRow && e.LastRow == n.LastRow && int64_t(e.LastCol) + 1 >= n.FirstCol &&
            int64_t(n.LastCol) + 1 >= e.FirstCol) {
            e.FirstCol = std::min(e.FirstCol, n.FirstCol);
            e.LastCol = std::max(e.LastCol, n.LastCol);
            Changed();
            return;
        }
    }
    Add(std::move(range));
}

void TRangeValuesList::Delete(int32_t index) {
    if (index < 0 || index >= Count()) throw EArgumentOutOfRangeException();
    FItems.erase(FItems.begin() + index);
    Changed();
}

void TRangeValuesList::Clear() {
    FItems.clear();
    Changed();
}

int32_t TRangeValuesList::ReadCount(const TxBaseRecord*& record, int32_t& position) {
    uint8_t b[2];
    ReadContinuedBytes(record, position, b);
    // The low byte comes first: bytes 5 and 1 give 5 + 256 = 261.
    return b[0] | (b[1] << 8);
}

void TRangeValuesList::ReadRange(const TxBaseRecord*& record, int32_t& position, TExcelRange& range) const {
    uint8_t b[TExcelRange::RefSize];
    // All bytes of the reference are gathered before decoding, so one split between a record and
    // its continuation is still read whole. The call advances record and position for the next
    // read.
    ReadContinuedBytes(record, position, b);
    range.ReadBiff8Ref(b, ExpandFullRanges);
}

bool TRangeValuesList::RemoveRange(const TXlsCellRange& cut) {
    bool touched = false;
    // Running downwards keeps i valid: pieces are appended behind it and are not visited again.
    for (int32_t i = Count() - 1; i >= 0; --i) {
        // e refers to the range object, not to the vector slot, so it survives the reallocation
        // that appending a piece may cause.
        TExcelRange& e = *FItems[static_cast<size_t>(i)];
        if (!e.IntersectsOrInside(cut.Top, cut.Left, cut.Right, cut.Bottom, false)) continue;
        touched = true;
        auto piece = [&](auto shape) {
            std::unique_ptr<TExcelRange> p = e.Clone();
            shape(*p);
            const bool drop = !KeepSingleCells && p->IsSingleCell();
            if (!drop) FItems.push_back(std::move(p));
        };
        // Pieces in the order right, below, left, above; each shrinks what is left of e.
        if (e.LastCol > cut.Right) {
            piece([&](TExcelRange& p) { p.FirstCol = cut.Right + 1; });
            e.LastCol = cut.Right;
        }
        if (e.LastRow > cut.Bottom) {
            piece([&](TExcelRange& p) { p.FirstRow = cut.Bottom + 1; });
            e.LastRow = cut.Bottom;
        }
        if (e.FirstCol < cut.Left) {
            piece([&](TExcelRange& p) { p.LastCol = cut.Left - 1; });
            e.FirstCol = cut.Left;
        }
        if (e.FirstRow < cut.Top) {
            piece([&](TExcelRange& p) { p.LastRow = cut.Top - 1; });
            e.FirstRow = cut.Top;
        }
        // By now e has shrunk to its overlap with the cut, which is the part to discard.
        FItems.erase(FItems.begin() + i);
    }
    if (touched) Changed();
    return touched;
}

std::vector<TXlsCellRange> TRangeValuesList::ToCellRanges(bool oneBased) const {
    std::vector<TXlsCellRange> result;
    result.reserve(FItems.size());
    for (const auto& r : FItems) result.push_back(r->ToCellRange(oneBased));
    return result;
}

void TRangeValuesList::CopyFrom(const TRangeValuesList& other) {
    // Appending to the vector being iterated would invalidate the loop's iterators.
    if (&other == this) XlsMessages::RaiseError(TXlsErr::InternalError);
    for (const auto& r : other.FItems) FItems.push_back(r->Clone());
    Changed();
}

int32_t TRangeValuesList::RecordCount() const {
    // Rounds up, so 5 ranges at 2 per record need (5 + 1) / 2 = 3 records. An empty list still
    // takes one record, with a count of 0.
    return std::max(1, (Count() + RangesPerRecord - 1) / RangesPerRecord);
}

// The bytes written must match RangesSize for the same index. An index past the last range gives
// last < first, so only a zero count is written.
void TRangeValuesList::SaveRangesToStream(IDataStream& writer, int32_t recordIndex) const {
    const int32_t first = recordIndex * RangesPerRecord;
    const int32_t last = std::min(Count(), first + RangesPerRecord);
    writer.WriteWord(static_cast<uint16_t>(std::max(0, last - first)));
    for (int32_t i = first; i < last; ++i) FItems[static_cast<size_t>(i)]->WriteBiff8Ref(writer, ExpandFullRanges);
}

int32_t TRangeValuesList::RangesSize(int32_t recordIndex) const {
    const int32_t first = recordIndex * RangesPerRecord;
    const int32_t n = std::max(0, std::min(Count(), first + RangesPerRecord) - first);
    return 2 + n * TExcelRange::RefSize;
}

// ---- adaptation ----

void TRangeValuesList::InsertAxis(bool rows, const TXlsCellRange& range, int32_t count) {
    // The block's near edge; n is the total shift, count times the block's extent on this axis,
    // multiplied in 64 bits.
    const int32_t at = rows ? range.Top : range.Left;
    const int64_t n = int64_t(count) * (rows ? range.RowCount() : range.ColCount());
    const int32_t lo = rows ? range.Left : range.Top, hi = rows ? range.Right : range.Bottom;
    if (n <= 0) return;
    for (auto& item : FItems) {
        TExcelRange& e = *item;
        // Only ranges in the band of cells that moves follow the insertion.
        if (OtherFirst(e, rows) < lo || OtherLast(e, rows) > hi) continue;
        // Inserting 2 rows at row 5 turns rows 3..6 into 3..8 and rows 5..6 into 7..8, while rows
        // 3..4 stay because their last row is before 5.
        if (First(e, rows) >= at) First(e, rows) = static_cast<int32_t>(First(e, rows) + n);
        if (Last(e, rows) >= at) Last(e, rows) = static_cast<int32_t>(Last(e, rows) + n);
    }
    Changed();
}

void TRangeValuesList::DeleteAxis(bool rows, const TXlsCellRange& range, int32_t count) {
    const int32_t at = rows ? range.Top : range.Left;
    const int64_t n = int64_t(count) * (rows ? range.RowCount() : range.ColCount());
    const int64_t end = at + n - 1;
    const int32_t lo = rows ? range.Left : range.Top, hi = rows ? range.Right : range.Bottom;
    if (n <= 0) return;
    // Erasing shifts only later entries, so going downwards skips none.
    for (int32_t i = Count() - 1; i >= 0; --i) {
        TExcelRange& e = *FItems[static_cast<size_t>(i)];
        if (OtherFirst(e, rows) < lo || OtherLast(e, rows) > hi) continue;
        int32_t& first = First(e, rows);
        int32_t& last = Last(e, rows);
        if (last < at) continue;
        if (first >= at && last <= end) {
            FItems.erase(FItems.begin() + i);
            continue;
        }
        // What lay before the block stays, what lay after it moves back by the block.
        const int32_t newFirst = first < at ? first : (first > end ? static_cast<int32_t>(first - n) : at);
        // With rows 2..4 deleted, 3..8 becomes 2..5 and 0..3 becomes 0..1. The at - 1 case implies
        // first < at, because ranges wholly inside the block were erased above, so the result is
        // never inverted.
        const int32_t newLast = last > end ? static_cast<int32_t>(last - n) : at - 1;
        first = newFirst;
        last = newLast;
        if (!KeepSingleCells && e.IsSingleCell()) FItems.erase(FItems.begin() + i);
    }
    Changed();
}

void TRangeValuesList::InsertCells(const TXlsCellRange& range, int32_t rowCount, int32_t colCount) {
    if (rowCount > 0) InsertAxis(true, range, rowCount);
    if (colCount > 0) InsertAxis(false, range, colCount);
}

void TRangeValuesList::DeleteCells(const TXlsCellRange& range, int32_t rowCount, int32_t colCount) {
    if (rowCount > 0) DeleteAxis(true, range, rowCount);
    if (colCount > 0) DeleteAxis(false, range, colCount);
}

std::optional<TCellAddress> TRangeValuesList::FirstCell() const {
    std::optional<TCellAddress> base;
    // The corner is taken whole, not as a minimum per axis: starts (5, 3) then (7, 1) give (7, 1),
    // not (5, 1). The result therefore depends on list order.
    for (const auto& r : FItems)
        if (!base || r->FirstCol < base->Col || r->FirstRow < base->Row)
            base = TCellAddress::Create(r->FirstRow, r->FirstCol);
    return base;
}

void TRangeValuesList::InsertAndCopyCells(const TXlsCellRange& source, int32_t destRow, int32_t destCol,
                                          int32_t rowCount, int32_t colCount) {
    const int32_t h = source.RowCount(), w = source.ColCount();
    const TXlsCellRange block = Rect(destRow, destCol, destRow + h - 1, destCol + w - 1);
    for (const bool rows : {true, false}) {
        const int32_t count = rows ? rowCount : colCount;
        if (count <= 0) continue;
        InsertAxis(rows, block, count);
        // The source moves with the insertion when it lies in the band of cells that moved.
        TXlsCellRange moved = source;
        // With a source at rows 4..5, destRow 2 and count 3, the insertion pushes the source down
        // 3 * 2 rows to 10..11, and the copies must be taken from there.
        if (rows && source.Top >= destRow && source.Left >= block.Left && source.Right <= block.Right) {
            moved.Top += count * h;
            moved.Bottom += count * h;
        } else if (!rows && source.Left >= destCol && source.Top >= block.Top && source.Bottom <= block.Bottom) {
            moved.Left += count * w;
            moved.Right += count * w;
        }
        AddCopiedRanges(moved, destRow, destCol, rows ? count : 1, rows ? 1 : count);
    }
}

void TRangeValuesList::AddCopiedRanges(const TXlsCellRange& source, int32_t destRow, int32_t destCol,
                                       int32_t rowCopies, int32_t colCopies) {
    // Copies wait here because adding them to FItems inside the loop would invalidate its
    // iterators and could copy the copies.
    std::vector<std::unique_ptr<TExcelRange>> pieces;
    const int32_t h = source.RowCount(), w = source.ColCount();
    for (const auto& item : FItems) {
        const TExcelRange& e = *item;
        if (!e.IntersectsOrInside(source.Top, source.Left, source.Right, source.Bottom, false)) continue;
        auto clipped = e.Clone();
        clipped->FirstRow = std::max(e.FirstRow, source.Top);
        clipped->LastRow = std::min(e.LastRow, source.Bottom);
        clipped->FirstCol = std::max(e.FirstCol, source.Left);
        clipped->LastCol = std::min(e.LastCol, source.Right);
        if (!KeepSingleCells && clipped->IsSingleCell()) continue;
        for (int32_t i = 0; i < rowCopies; ++i)
            for (int32_t j = 0; j < colCopies; ++j) {
                auto p = clipped->Clone();
                // For a source starting at row 4 and destRow 10, the second copy (i = 1) with
                // height 2 shifts by 10 - 4 + 2 = 8, so row 4 lands on row 12.
                const int32_t dr = destRow - source.Top + i * h, dc = destCol - source.Left + j * w;
                p->FirstRow += dr;
                p->LastRow += dr;
                p->FirstCol += dc;
                p->LastCol += dc;
                pieces.push_back(std::move(p));
            }
    }
    for (auto& p : pieces) AddMerged(std::move(p));
    // The moved-from entries are still in pieces as null pointers, so the vector is empty only if
    // nothing was copied.
    if (!pieces.empty()) Changed();
}

void TRangeValuesList::MoveCells(const TXlsCellRange& block, int32_t destRow, int32_t destCol) {
    const int32_t dr = destRow - block.Top, dc = destCol - block.Left;
    // Without this exit a move onto itself would still split ranges that extend beyond the block.
    if (dr == 0 && dc == 0) return;
    // The shifted parts are taken before RemoveRange cuts the block out of the originals.
    std::vector<std::unique_ptr<TExcelRange>> moved;
    for (const auto& item : FItems) {
        const TExcelRange& e = *item;
        if (!e.IntersectsOrInside(block.Top, block.Left, block.Right, block.Bottom, false)) continue;
        auto p = e.Clone();
        p->FirstRow = std::max(e.FirstRow, block.Top) + dr;
        p->LastRow = std::min(e.LastRow, block.Bottom) + dr;
        p->FirstCol = std::max(e.FirstCol, block.Left) + dc;
        p->LastCol = std::min(e.LastCol, block.Right) + dc;
        if (!KeepSingleCells && p->IsSingleCell()) continue;
        moved.push_back(std::move(p));
    }
    // What stayed loses the block it left and the area the moved pieces now cover.
    RemoveRange(block);
    // The destination is cleared before the moved pieces are appended, otherwise they would be cut
    // out too. They are appended directly, without AddMerged, so they stay separate.
    RemoveRange(block.OffsetTo(destRow, destCol));
    for (auto& p : moved) FItems.push_back(std::move(p));
    Changed();
}

} // namespace tabulo
