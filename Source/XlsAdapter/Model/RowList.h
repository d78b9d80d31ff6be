#pragma once
// One row's cell slots, sorted by column, and the list of rows of a sheet. A row list owns the
// records of its slots: every slot that leaves it (deleted, replaced, cleared) is released once.
#include <cstdint>
#include <utility>
#include <vector>

#include "Source/Core/Foundation/Errors.h"
#include "Source/XlsAdapter/Model/CellSlot.h"
#include "Source/XlsAdapter/Model/RowRecords.h"

namespace tabulo {

class TBaseRowColRecordList {
public:
    TBaseRowColRecordList() = default;
    explicit TBaseRowColRecordList(int32_t capacity) {
        if (capacity > 0) FItems.reserve(static_cast<size_t>(capacity));
    }
    ~TBaseRowColRecordList() { ReleaseAll(); }
    TBaseRowColRecordList(const TBaseRowColRecordList&) = delete;
    TBaseRowColRecordList& operator=(const TBaseRowColRecordList&) = delete;
    TBaseRowColRecordList(TBaseRowColRecordList&& other) noexcept : FItems(std::move(other.FItems)) { other.FItems.clear(); }
    TBaseRowColRecordList& operator=(TBaseRowColRecordList&& other) noexcept {
        if (this != &other) {
            ReleaseAll();
            FItems = std::move(other.FItems);
            other.FItems.clear();
        }
        return *this;
    }

    int32_t Count() const noexcept { return static_cast<int32_t>(FItems.size()); }
    int32_t Capacity() const noexcept { return static_cast<int32_t>(FItems.capacity()); }
    // The array grows to at least Count.
    void SetCapacity(int32_t n) {
        if (n > Count()) FItems.reserve(static_cast<size_t>(n));
    }
    void TrimToCount() { FItems.shrink_to_fit(); }
    bool HasData() const noexcept { return !FItems.empty(); }

    // The slot of a column: true and its index; false and the index where it would go. The first
    // probe is the column itself and each next one moves by the column difference, so a dense
    // row is hit at once.
    bool Find(int32_t column, int32_t& index) const noexcept {
        int32_t lo = 0, hi = Count() - 1, p = column;
        const TCell* items = FItems.data();
        for (;;) {
            if (p > hi) p = hi;
            if (p < lo) p = lo;
            if (hi < lo) {
                index = p;
                return false;
            }
            const int32_t c = items[p].GetCol();
            if (c == column) {
                index = p;
                return true;
            }
            if (column < c)
                hi = p - 1;
            else
                lo = p + 1;
            p += column - c;
        }
    }

    // "Index out of bounds" outside 0..Count-1.
    TCell GetItem(int32_t index) const {
        CheckIndex(index);
        return FItems[static_cast<size_t>(index)];
    }
    // Stores a slot without releasing what was there (the caller did).
    void SetItem(int32_t index, TCell cell) {
        CheckIndex(index);
        FItems[static_cast<size_t>(index)] = cell;
    }
    // Unchecked: index must lie in 0..Count-1.
    const TCell& operator[](int32_t index) const noexcept { return FItems[static_cast<size_t>(index)]; }

    // Replaces the slot of the same column (its record released) or inserts in order.
    void AddOrReplace(TCell cell) {
        int32_t index;
        if (Find(cell.GetCol(), index))
            ReplaceAt(index, cell);
        else
            InsertAt(index, cell);
    }
    void InsertAt(int32_t index, TCell cell) {
        if (index < 0 || index > Count()) throw EArgumentOutOfRangeException();
        Grow();
        FItems.insert(FItems.begin() + index, cell);
    }
    void ReplaceAt(int32_t index, TCell cell) {
        CheckIndex(index);
        TCell old = FItems[static_cast<size_t>(index)];
        FItems[static_cast<size_t>(index)] = cell;
        old.FreeRecord();
    }
    void Delete(int32_t index) {
        CheckIndex(index);
        TCell old = FItems[static_cast<size_t>(index)];
        FItems.erase(FItems.begin() + index);
        old.FreeRecord();
    }
    // Removes the slot without releasing its record; the caller takes it.
    TCell Extract(int32_t index) {
        CheckIndex(index);
        TCell old = FItems[static_cast<size_t>(index)];
        FItems.erase(FItems.begin() + index);
        return old;
    }
    // After the last slot, without a search: the caller keeps the columns ascending.
    int32_t Append(TCell cell) {
        Grow();
        FItems.push_back(cell);
        return Count() - 1;
    }
    void SetXFAt(int32_t index, int32_t xf) { SetItem(index, GetItem(index).WithXF(xf)); }
    void SetColumnAt(int32_t index, int32_t column) { SetItem(index, GetItem(index).WithColumn(column)); }
    void DecrementColumnAt(int32_t index) { SetItem(index, GetItem(index).ShiftColumn(-1)); }

    // Releases every record, the last first, and empties the list.
    void Clear() noexcept {
        ReleaseAll();
        FItems.clear();
        FItems.shrink_to_fit();
    }
    int64_t TotalSize() const noexcept {
        int64_t n = 0;
        for (const TCell& c : FItems) n += c.TotalSize();
        return n;
    }
    int64_t SizeWithoutHeaders() const noexcept {
        int64_t n = 0;
        for (const TCell& c : FItems) n += c.TotalSizeNoHeaders();
        return n;
    }
    // Appends a deep copy of every slot of source; adapter error 0 for the list itself.
    void CopyFrom(const TBaseRowColRecordList* source, TSheetInfo* sheetInfo);

    const TCell* begin() const noexcept { return FItems.data(); }
    const TCell* end() const noexcept { return FItems.data() + FItems.size(); }

private:
    void CheckIndex(int32_t index) const {
        if (index < 0 || index >= Count()) throw EArgumentOutOfRangeException();
    }
    // 0 to 4, doubling below 1000, then by 1000.
    void Grow() {
        const size_t n = FItems.size();
        if (n < FItems.capacity()) return;
        FItems.reserve(n == 0 ? 4 : n < 1000 ? n * 2 : n + 1000);
    }
    void ReleaseAll() noexcept {
        for (size_t i = FItems.size(); i-- > 0;) FItems[i].FreeRecord();
    }

    std::vector<TCell> FItems;
};

// The row entry of a sheet's cell list: the row's slots and its ROW record.
class TCellAndRowRecordList : public TBaseRowColRecordList {
public:
    using TBaseRowColRecordList::TBaseRowColRecordList;
    TCellAndRowRecordList(TCellAndRowRecordList&&) noexcept = default;
    TCellAndRowRecordList& operator=(TCellAndRowRecordList&&) noexcept = default;

    // The row's ROW record, or null; owned.
    TRecordPtr<TRowRecord> RowRecord;

    bool HasData() const noexcept { return TBaseRowColRecordList::HasData() || RowRecord != nullptr; }
    int64_t TotalSize() const noexcept {
        return TBaseRowColRecordList::TotalSize() + (RowRecord ? RowRecord->TotalSize() : 0);
    }
    // Replaces the ROW record with a copy of the source's (none when copyIt is false).
    void CopyRowRecordFrom(const TCellAndRowRecordList& source, TSheetInfo* sheetInfo, bool copyIt) {
        RowRecord = copyIt && source.RowRecord ? TBaseRecord::CloneAs(source.RowRecord.get(), sheetInfo) : nullptr;
    }
    // Moves the source's ROW record here.
    void TakeRowRecordFrom(TCellAndRowRecordList& source) { RowRecord = std::move(source.RowRecord); }

    // First column in bits 16-29 and last column in bits 0-13; written while saving.
    uint32_t ColumnSpan = 0;
    int32_t SpanFirstColumn() const noexcept { return static_cast<int32_t>(ColumnSpan >> 16); }
    int32_t SpanLastColumn() const noexcept { return static_cast<int32_t>(ColumnSpan & 0xFFFF); }
    void SetSpanFirstColumn(int32_t c) noexcept { ColumnSpan = (ColumnSpan & 0xFFFF) | ((static_cast<uint32_t>(c) & 0x3FFF) << 16); }
    void SetSpanLastColumn(int32_t c) noexcept { ColumnSpan = (ColumnSpan & 0xFFFF0000u) | (static_cast<uint32_t>(c) & 0x3FFF); }
};

} // namespace tabulo
