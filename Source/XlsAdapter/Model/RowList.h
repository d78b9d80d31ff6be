#pragma once
// One row's cell slots, sorted by column, and the list of rows of a sheet. A row list owns the
// records of its slots: every slot that leaves it (deleted, replaced, cleared) is released once.
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "Source/Core/Foundation/Errors.h"
#include "Source/XlsAdapter/Model/CellSlot.h"
#include "Source/XlsAdapter/Model/RowRecords.h"

namespace tabulo {

class TFormulaCache;

// The slots of a row: the few operations of a vector that a row list needs, in 16 bytes (a pointer
// and two 32-bit counts) where a vector takes 24, since a sheet keeps one per row. Slots are
// trivially copyable, so they move by memcpy. The slots may live in room the array borrowed
// (Borrow): it never frees that room and moves to the heap when it outgrows it.
class TSlotArray {
public:
    TSlotArray() = default;
    ~TSlotArray() { FreeOwn(); }
    TSlotArray(const TSlotArray&) = delete;
    TSlotArray& operator=(const TSlotArray&) = delete;
    TSlotArray(TSlotArray&& other) noexcept : FData(other.FData), FSize(other.FSize), FCapacity(other.FCapacity) {
        other.FData = nullptr;
        other.FSize = other.FCapacity = 0;
    }
    TSlotArray& operator=(TSlotArray&& other) noexcept {
        if (this != &other) {
            FreeOwn();
            FData = other.FData;
            FSize = other.FSize;
            FCapacity = other.FCapacity;
            other.FData = nullptr;
            other.FSize = other.FCapacity = 0;
        }
        return *this;
    }

    size_t size() const noexcept { return FSize; }
    size_t capacity() const noexcept { return FCapacity & ~BorrowedFlag; }
    bool empty() const noexcept { return FSize == 0; }
    // The slots live in borrowed room.
    bool borrowed() const noexcept { return (FCapacity & BorrowedFlag) != 0; }
    TCell* data() noexcept { return FData; }
    const TCell* data() const noexcept { return FData; }
    TCell* begin() noexcept { return FData; }
    TCell* end() noexcept { return FData + FSize; }
    const TCell* begin() const noexcept { return FData; }
    const TCell* end() const noexcept { return FData + FSize; }
    TCell& operator[](size_t i) noexcept { return FData[i]; }
    const TCell& operator[](size_t i) const noexcept { return FData[i]; }
    const TCell& back() const noexcept { return FData[FSize - 1]; }

    // Room for capacity slots that whoever lends it keeps alive while the array uses it; only for
    // an array without room (capacity 0).
    void Borrow(TCell* room, uint32_t capacity) noexcept {
        FData = room;
        FCapacity = capacity | BorrowedFlag;
    }
    void reserve(size_t n) {
        if (n > capacity()) Reallocate(n);
    }
    // Borrowed room is not given back here: its end stays unused (whoever lent it may take it back).
    void shrink_to_fit() {
        if (FSize == 0) {
            FreeOwn();
            FData = nullptr;
            FCapacity = 0;
        } else if (borrowed()) {
            FCapacity = FSize | BorrowedFlag;
        } else if (FCapacity > FSize) {
            Reallocate(FSize);
        }
    }
    void clear() noexcept { FSize = 0; }
    void push_back(TCell cell) {
        if (FSize == capacity()) Reallocate(FSize == 0 ? 1 : size_t(FSize) * 2);
        FData[FSize++] = cell;
    }
    void insert(TCell* at, TCell cell) {
        const size_t index = static_cast<size_t>(at - FData);
        if (FSize == capacity()) Reallocate(FSize == 0 ? 1 : size_t(FSize) * 2);
        std::memmove(FData + index + 1, FData + index, (FSize - index) * sizeof(TCell));
        FData[index] = cell;
        ++FSize;
    }
    void erase(TCell* at) noexcept {
        const size_t index = static_cast<size_t>(at - FData);
        std::memmove(FData + index, FData + index + 1, (FSize - index - 1) * sizeof(TCell));
        --FSize;
    }

private:
    friend class TSlotAppender;
    static constexpr uint32_t BorrowedFlag = 0x80000000u;

    void FreeOwn() noexcept {
        if (!borrowed()) ::operator delete(FData);
    }
    void Reallocate(size_t capacity) {
        // A row holds at most one slot per column; the counts are 32-bit and the top bit marks
        // borrowed room.
        if (capacity > UINT32_MAX / sizeof(TCell)) throw std::bad_alloc();
        TCell* data = capacity ? static_cast<TCell*>(::operator new(capacity * sizeof(TCell))) : nullptr;
        if (FSize) std::memcpy(static_cast<void*>(data), FData, FSize * sizeof(TCell));
        FreeOwn();
        FData = data;
        FCapacity = static_cast<uint32_t>(capacity);
    }

    TCell* FData = nullptr;
    uint32_t FSize = 0;
    uint32_t FCapacity = 0;
};
static_assert(std::is_trivially_copyable_v<TCell>, "slots move by memcpy");

// Appends slots right of the last one of a row's array, in the room the array has, with the last
// column kept in hand: a loader's run of cells along one row, without the row list's look-up for
// each. Only for slots without a record (a formula cache would have to know those), and only while
// nothing else changes the array; an empty appender, or one of an empty array, appends nothing.
class TSlotAppender {
public:
    TSlotAppender() = default;
    explicit TSlotAppender(TSlotArray& slots) noexcept
        : FSlots(slots.empty() ? nullptr : &slots), FLastColumn(slots.empty() ? 0 : slots.back().GetCol()) {}

    // False (nothing done) for a column not right of the last one or an array without room.
    [[gnu::always_inline]] bool TryAppend(TCell cell, int32_t column) noexcept {
        TSlotArray* const slots = FSlots;
        if (!slots || column <= FLastColumn || slots->FSize == slots->capacity()) return false;
        slots->FData[slots->FSize++] = cell;
        FLastColumn = column;
        return true;
    }

private:
    TSlotArray* FSlots = nullptr;
    int32_t FLastColumn = 0;
};

// A row's slots. With a formula cache, every formula slot that enters the list is linked into the
// cache and every one that leaves it (deleted, replaced, extracted, cleared) is unlinked, so the
// cache lists exactly the sheet's formula cells.
class TBaseRowColRecordList {
public:
    TBaseRowColRecordList() = default;
    explicit TBaseRowColRecordList(int32_t capacity, TFormulaCache* formulaCache = nullptr)
        : FFormulaCache(formulaCache) {
        if (capacity > 0) FItems.reserve(static_cast<size_t>(capacity));
    }
    ~TBaseRowColRecordList() { ReleaseAll(); }
    TBaseRowColRecordList(const TBaseRowColRecordList&) = delete;
    TBaseRowColRecordList& operator=(const TBaseRowColRecordList&) = delete;
    TBaseRowColRecordList(TBaseRowColRecordList&& other) noexcept
        : FItems(std::move(other.FItems)), FFormulaCache(other.FFormulaCache) {
        other.FItems.clear();
    }
    TBaseRowColRecordList& operator=(TBaseRowColRecordList&& other) noexcept {
        if (this != &other) {
            ReleaseAll();
            FItems = std::move(other.FItems);
            FFormulaCache = other.FFormulaCache;
            other.FItems.clear();
        }
        return *this;
    }

    // The sheet's formula cache, or null (lists outside a sheet).
    TFormulaCache* FormulaCache() const noexcept { return FFormulaCache; }
    // Leaves the cache alone from now on: for a list whose cache goes away with it.
    void DetachFormulaCache() noexcept { FFormulaCache = nullptr; }

    int32_t Count() const noexcept { return static_cast<int32_t>(FItems.size()); }
    int32_t Capacity() const noexcept { return static_cast<int32_t>(FItems.capacity()); }
    // The array grows to at least Count.
    void SetCapacity(int32_t n) {
        if (n > Count()) FItems.reserve(static_cast<size_t>(n));
    }
    void TrimToCount() { FItems.shrink_to_fit(); }
    void Reserve(int32_t capacity) {
        if (capacity > 0) FItems.reserve(static_cast<size_t>(capacity));
    }
    // Room for capacity slots that the lender keeps alive while the list uses it (see
    // TSlotArray::Borrow); only for a list without room.
    void BorrowRoom(TCell* room, int32_t capacity) noexcept { FItems.Borrow(room, static_cast<uint32_t>(capacity)); }
    bool HasBorrowedRoom() const noexcept { return FItems.borrowed(); }
    // One past the last slot of the list's room.
    const TCell* RoomEnd() const noexcept { return FItems.data() + FItems.capacity(); }
    bool HasData() const noexcept { return !FItems.empty(); }

    // The slot of a column: true and its index; false and the index where it would go. The first
    // probe is the column itself and each next one moves by the column difference, so a dense
    // row is hit at once.
    bool Find(int32_t column, int32_t& index) const noexcept {
        // Slot columns are 0..16383; a negative one would make the probe steps overflow.
        if (column < 0) {
            index = 0;
            return false;
        }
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
        TCell& slot = FItems[static_cast<size_t>(index)];
        if (FFormulaCache && !SameRecord(slot, cell)) {
            NotifyDelete(slot);
            NotifyAdd(cell);
        }
        slot = cell;
    }
    // Unchecked: index must lie in 0..Count-1.
    const TCell& operator[](int32_t index) const noexcept { return FItems[static_cast<size_t>(index)]; }

    // Replaces the slot of the same column (its record released) or inserts in order.
    void AddOrReplace(TCell cell) {
        // Loaders give a row's cells left to right: after the last slot is the usual place.
        if (FItems.empty() || FItems.back().GetCol() < cell.GetCol()) {
            Append(cell);
            return;
        }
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
        if (FFormulaCache) NotifyAdd(cell);
    }
    void ReplaceAt(int32_t index, TCell cell) {
        CheckIndex(index);
        TCell old = FItems[static_cast<size_t>(index)];
        FItems[static_cast<size_t>(index)] = cell;
        if (FFormulaCache && !SameRecord(old, cell)) {
            NotifyDelete(old);
            NotifyAdd(cell);
        }
        old.FreeRecord();
    }
    void Delete(int32_t index) {
        CheckIndex(index);
        TCell old = FItems[static_cast<size_t>(index)];
        FItems.erase(FItems.begin() + index);
        if (FFormulaCache) NotifyDelete(old);
        old.FreeRecord();
    }
    // Removes the slot without releasing its record; the caller takes it.
    TCell Extract(int32_t index) {
        CheckIndex(index);
        TCell old = FItems[static_cast<size_t>(index)];
        FItems.erase(FItems.begin() + index);
        if (FFormulaCache) NotifyDelete(old);
        return old;
    }
    // After the last slot, without a search: the caller keeps the columns ascending.
    int32_t Append(TCell cell) {
        Grow();
        FItems.push_back(cell);
        // Only a slot with a record can be a formula.
        if (FFormulaCache && cell.GetRecord()) NotifyAdd(cell);
        return Count() - 1;
    }
    // TryAppendInOrder for a run of slots without records (see TSlotAppender).
    TSlotAppender Appender() noexcept { return TSlotAppender(FItems); }
    // Appends when the slot goes right of the last one and the array has room for it; false
    // (nothing done) otherwise.
    bool TryAppendInOrder(TCell cell) {
        if (FItems.empty() || FItems.size() == FItems.capacity() || FItems.back().GetCol() >= cell.GetCol()) return false;
        FItems.push_back(cell);
        if (FFormulaCache && cell.GetRecord()) NotifyAdd(cell);
        return true;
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
    int64_t TotalSize() const {
        int64_t n = 0;
        for (const TCell& c : FItems) n += c.TotalSize();
        return n;
    }
    int64_t SizeWithoutHeaders() const {
        int64_t n = 0;
        for (const TCell& c : FItems) n += c.TotalSizeNoHeaders();
        return n;
    }
    // Writes the slots as BIFF8 cell records. With useMultiple, runs of two or more adjacent RK
    // numbers or blanks become one MULRK or MULBLANK record. Returns the bytes written.
    int64_t SaveToStream(IDataStream& writer, const TSaveData& saveData, int32_t row, bool useMultiple) const;
    // The bytes SaveToStream writes.
    int64_t SavedSize(bool useMultiple) const;
    // One slot as its own record: row, column and XF, then the record's value bytes; an inline
    // number as an RK record, a value the format cannot hold as #NUM!. Adapter errors 49 and 50
    // outside the BIFF8 grid.
    static void SaveCell(IDataStream& writer, const TSaveData& saveData, int32_t row, const TCell& cell);
    // The same with the XF number written as given.
    static void SaveCellWithXF(IDataStream& writer, const TSaveData& saveData, int32_t row, const TCell& cell,
                               uint16_t fileXF);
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
        for (size_t i = FItems.size(); i-- > 0;) {
            if (FFormulaCache) NotifyDelete(FItems[i]);
            FItems[i].FreeRecord();
        }
    }
    // Both slots point at the same record object (two inline numbers never do).
    static bool SameRecord(const TCell& a, const TCell& b) noexcept {
        return a.GetRecord() == b.GetRecord() && a.GetRecord() != nullptr;
    }
    void NotifyAdd(const TCell& cell) noexcept;
    void NotifyDelete(const TCell& cell) noexcept;

    TSlotArray FItems;
    TFormulaCache* FFormulaCache = nullptr;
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
    int64_t TotalSize() const {
        return TBaseRowColRecordList::TotalSize() + (RowRecord ? RowRecord->TotalSize() : 0);
    }
    // Replaces the ROW record with a copy of the source's (none when copyIt is false).
    void CopyRowRecordFrom(const TCellAndRowRecordList& source, TSheetInfo* sheetInfo, bool copyIt) {
        RowRecord = copyIt && source.RowRecord ? TBaseRecord::CloneAs(source.RowRecord.get(), sheetInfo) : nullptr;
    }
    // Moves the source's ROW record here.
    void TakeRowRecordFrom(TCellAndRowRecordList& source) { RowRecord = std::move(source.RowRecord); }
};
// A sheet keeps one entry per row: slots, formula cache and ROW record, nothing more.
static_assert(sizeof(TCellAndRowRecordList) <= 32, "a row entry is four words");

// The cells of a chart's own data: no formula cache, and every cell is written alone with XF 0,
// as chart substreams keep no cell formats.
class TChartCellRecordList : public TBaseRowColRecordList {
public:
    explicit TChartCellRecordList(int32_t capacity = 0) : TBaseRowColRecordList(capacity, nullptr) {}
    int64_t SaveToStream(IDataStream& writer, const TSaveData& saveData, int32_t row) const;
};

} // namespace tabulo
