/*
 * Keeps page breaks in position order, moves them when rows or columns are inserted or deleted,
 * and reads and writes them as BIFF8 records. The list logic is shared by both directions; the
 * horizontal and vertical lists supply only the grid limits, the range bounds and the kind of
 * break. Searches, edits and saving rely on sorted breaks, so they sort first while FSorted is
 * false. Saving picks the breaks, then has each one turn itself into six bytes.
 */
#include "Source/XlsAdapter/Model/PageBreaks.h"

#include <algorithm>

#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/Trace.h"
#include "Source/Core/Values/CellAddress.h"
#include "Source/XlsAdapter/Model/Biff8Limits.h"
#include "Source/XlsAdapter/Model/DataStream.h"
#include "Source/XlsAdapter/Model/SaveData.h"

namespace tabulo {

namespace {

// Writes the value low byte first and drops everything above 16 bits, so callers bring it into
// range beforehand.
void PutWord(uint8_t (&bytes)[6], int at, int32_t value) {
    bytes[at] = static_cast<uint8_t>(value & 0xFF);
    bytes[at + 1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}

} // namespace

void THPageBreak::ToBytes(uint8_t (&bytes)[6]) const {
    CheckBiff8Row(Row);
    CheckBiff8Col(ColStart);
    PutWord(bytes, 0, Row);
    PutWord(bytes, 2, ColStart);
    // The position and the start of the span are checked, but the end is only cut: a whole-sheet
    // span ends at the model's last column, which lies past the one BIFF8 can name.
    PutWord(bytes, 4, std::min(ColEnd, Biff8MaxCol));
}

void TVPageBreak::ToBytes(uint8_t (&bytes)[6]) const {
    CheckBiff8Col(Col);
    CheckBiff8Row(RowStart);
    PutWord(bytes, 0, Col);
    PutWord(bytes, 2, RowStart);
    PutWord(bytes, 4, ShrinkRowToBiff8(RowEnd));
}

int32_t TBiff8PageBreakRecord::GetCount() const {
    if (DataSize() < 2) return 0;
    // A count larger than the data is cut: 20 bytes hold (20 - 2) / 6 = 3 breaks, even if the
    // record claims 5.
    return std::min<int32_t>(GetWord(0), (DataSize() - 2) / 6);
}

// ---------------------------------------------------------------------------------------------

const TPageBreak& TPageBreakList::GetItem(int32_t index) const {
    // The index refers to the current order of the list; nothing is sorted here.
    if (index < 0 || index >= Count()) throw ERangeError();
    return *FBreaks[static_cast<size_t>(index)];
}

void TPageBreakList::Add(int32_t position, int32_t min, bool keepsPosition, int32_t max) {
    FBreaks.push_back(NewBreak(position, min, max, keepsPosition));
}

void TPageBreakList::Sort() {
    // The sort is stable, so breaks at the same position keep the order they were added in and
    // Find lands on the first of them.
    std::stable_sort(FBreaks.begin(), FBreaks.end(),
                     [](const auto& a, const auto& b) { return a->CompareTo(*b) < 0; });
    FSorted = true;
}

bool TPageBreakList::Find(int32_t position, int32_t& index) {
    if (!FSorted) Sort();
    // With breaks at 3 and 8, searching for 5 gives false and index 1, the place where inserting 5
    // keeps the order.
    const auto it = std::lower_bound(FBreaks.begin(), FBreaks.end(), position,
                                     [](const auto& b, int32_t p) { return b->GetPosition() < p; });
    index = static_cast<int32_t>(it - FBreaks.begin());
    return it != FBreaks.end() && (*it)->GetPosition() == position;
}

void TPageBreakList::AddBreak(int32_t position, bool keepsPosition) {
    int32_t index;
    if (Find(position, index)) return;
    FBreaks.insert(FBreaks.begin() + index, NewBreak(position, 0, LastSpan(), keepsPosition));
}

void TPageBreakList::DeleteBreak(int32_t position) {
    int32_t index;
    if (Find(position, index)) FBreaks.erase(FBreaks.begin() + index);
}

void TPageBreakList::LoadFromRecord(const TBiff8PageBreakRecord& record) {
    const int32_t n = record.GetCount();
    for (int32_t i = 0; i < n; ++i) {
        // Some writers store a break "to the end" at the format's last word, past the columns a
        // sheet has: it stays at the grid's end.
        const int32_t position = std::min(record.GetPosition(i), LastPosition());
        int32_t index;
        // The first entry for a position wins. This also covers several entries past the grid's
        // end, which the line above has brought to the same position.
        if (Find(position, index)) continue;
        int32_t last = record.GetLast(i);
        if (last == StoredLastSpan() || last > LastSpan()) last = LastSpan();
        FBreaks.insert(FBreaks.begin() + index, NewBreak(position, record.GetFirst(i), last, false));
    }
}

void TPageBreakList::CopyFrom(const TPageBreakList* other, TSheetInfo*) {
    if (!other) return;
    // Copying a list onto itself would append to the vector while the loop walks it, which
    // invalidates its iterators.
    if (other == this) XlsMessages::RaiseError(TXlsErr::InternalError);
    for (const auto& b : other->FBreaks) FBreaks.push_back(b->Clone());
    // The clones go behind the breaks already here, so the joined list may be out of order.
    FSorted = false;
}

void TPageBreakList::InsertRowsOrCols(int32_t position, int32_t count) {
    int32_t index;
    const bool found = Find(position, index);
    // Find gives the first break at or after the position. One that stands exactly there and keeps
    // its position is stepped over, so only the breaks behind it move.
    if (found && index < Count() && FBreaks[static_cast<size_t>(index)]->KeepsPosition) ++index;
    for (size_t i = static_cast<size_t>(index); i < FBreaks.size(); ++i) {
        TPageBreak& b = *FBreaks[i];
        if (AtGridEnd(b)) continue;
        // Inserting 2 rows at 5 moves a break at 8 to 10. The sum is 64-bit so that a large count
        // cannot overflow before the limit is tested.
        const int64_t moved = static_cast<int64_t>(b.GetPosition()) + count;
        if (moved > LastPosition())
            XlsMessages::RaiseError(TooFarError(), {moved + 1, static_cast<int64_t>(LastPosition()) + 1});
        b.SetPosition(static_cast<int32_t>(moved));
    }
    // A break moved onto the grid's end gives way to the one that stands there.
    for (size_t i = FBreaks.size(); i-- > 1;)
        if (FBreaks[i]->GetPosition() == FBreaks[i - 1]->GetPosition()) FBreaks.erase(FBreaks.begin() + (i - 1));
}

void TPageBreakList::DeleteRowsOrCols(int32_t position, int32_t count) {
    int32_t index;
    const bool found = Find(position, index);
    if (found && index < Count() && FBreaks[static_cast<size_t>(index)]->KeepsPosition) ++index;
    // Goes from the end so that erasing a break leaves the indexes still to be visited unchanged.
    for (int32_t i = Count() - 1; i >= index; --i) {
        TPageBreak& b = *FBreaks[static_cast<size_t>(i)];
        if (AtGridEnd(b)) continue;
        // Deleting 3 rows at 5 drops the breaks at 5 to 7 and moves one at 10 to 7.
        if (static_cast<int64_t>(b.GetPosition()) < static_cast<int64_t>(position) + count)
            FBreaks.erase(FBreaks.begin() + i);
        else
            b.SetPosition(b.GetPosition() - count);
    }
}

void TPageBreakList::GetRange(const TXlsCellRange& range, int32_t& first, int32_t& count) {
    if (!FSorted) Sort();
    int32_t low, high;
    RangeBounds(range, low, high);
    // Breaks past the saving limit are left out here, so a range never yields more than MaxBreaks.
    const int32_t saved = SavedCount();
    int32_t f = -1, l = -1;
    for (int32_t i = 0; i < saved; ++i) {
        const int32_t p = FBreaks[static_cast<size_t>(i)]->GetPosition();
        if (f < 0 && p >= low) f = i;
        if (p <= high) l = i;
    }
    // With breaks at 3, 8 and 12, the range 5..12 gives first 1 and count 2. The range 4..7 falls
    // between two breaks: f is 1 and l is 0, which means none.
    if (f < 0 || l < f) {
        first = 0;
        count = 0;
        return;
    }
    first = f;
    count = l - f + 1;
}

void TPageBreakList::SaveToStream(IDataStream& writer, const TSaveData& saveData, const TXlsCellRange* range) {
    if (!FSorted) Sort();
    int32_t first = 0, count = Count();
    if (range) GetRange(*range, first, count);
    if (count > MaxBreaks) {
        if (saveData.ErrorActions & 0x01) XlsMessages::RaiseError(TXlsErr::TooManyPageBreaks);
        TabuloTrace::Report([&] {
            return std::make_unique<TXlsTooManyPageBreaksError>(
                XlsMessages::FormatMessage(TXlsErr::TooManyPageBreaks, {}, -1), writer.FileName());
        });
        count = MaxBreaks;
    }
    // An empty selection writes no record at all; TotalSize returns 0 for the same case.
    if (count == 0) return;
    writer.WriteHeader(static_cast<uint16_t>(RecordId), static_cast<uint16_t>(6 * count + 2));
    writer.WriteWord(static_cast<uint16_t>(count));
    for (int32_t i = first; i < first + count; ++i) {
        uint8_t bytes[6];
        FBreaks[static_cast<size_t>(i)]->ToBytes(bytes);
        writer.WriteBytes(bytes);
    }
}

int32_t TPageBreakList::TotalSize(const TXlsCellRange* range) {
    int32_t first = 0, count = Count();
    if (range) GetRange(*range, first, count);
    count = std::min(count, MaxBreaks);
    // Must match what SaveToStream writes: 4 bytes of record header, 2 of count and 6 per break,
    // so a single break takes 12.
    return count == 0 ? 0 : 6 * count + 6;
}

// Positions of a horizontal list are rows and its spans are columns, so the two limits come from
// opposite axes; the vertical list below swaps them.
int32_t THPageBreakList::LastSpan() const { return TbuConsts::MaxColumnIndex; }
int32_t THPageBreakList::LastPosition() const { return TbuConsts::MaxRowIndex; }
void THPageBreakList::RangeBounds(const TXlsCellRange& range, int32_t& low, int32_t& high) const {
    low = range.Top;
    high = range.Bottom;
}

int32_t TVPageBreakList::LastSpan() const { return TbuConsts::MaxRowIndex; }
int32_t TVPageBreakList::LastPosition() const { return TbuConsts::MaxColumnIndex; }
void TVPageBreakList::RangeBounds(const TXlsCellRange& range, int32_t& low, int32_t& high) const {
    low = range.Left;
    high = range.Right;
}

} // namespace tabulo
