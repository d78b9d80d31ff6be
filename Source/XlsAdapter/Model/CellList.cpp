/*
 * Keeps the cells of a sheet in a table of rows, where a row holds slots sorted by column and may
 * hold a row record, and reads, edits, measures and saves them. Loaded cells come in through
 * AddCell and its slow path, which hands them to a virtual reader or stores them, with FLastRow
 * remembering the row filled last. Edits check row and column and then meet in PlaceRecord, which
 * settles the format and inserts, replaces or deletes the slot. Rows and columns are 0-based
 * inside, while the range queries take 1-based ranges. Rows share one formula cache and borrow
 * slot room from the table's chunks, so Clear must detach and destroy them in a set order.
 */
#include "Source/XlsAdapter/Model/CellList.h"

#include <algorithm>
#include <climits>
#include <new>

#include "Source/Core/Foundation/AsciiText.h"
#include "Source/Core/Values/CellAddress.h"
#include "Source/Core/Values/DateSerial.h"
#include "Source/Core/Values/ValueWorkbook.h"
#include "Source/XlsAdapter/Model/BinaryRecords.h"
#include "Source/XlsAdapter/Model/ColInfoList.h"
#include "Source/XlsAdapter/Model/DataStream.h"
#include "Source/XlsAdapter/Model/SST.h"
#include "Source/XlsAdapter/Model/VirtualReader.h"
#include "Source/XlsAdapter/Model/WorkbookGlobals.h"
#include "Source/XlsAdapter/Formulas/FormulaRecord.h"
#include "Source/XlsAdapter/Formulas/SharedFormulas.h"

#if defined(__SANITIZE_ADDRESS__)
#define TABULO_ROOM_POISONING 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TABULO_ROOM_POISONING 1
#endif
#endif
#ifdef TABULO_ROOM_POISONING
#include <sanitizer/asan_interface.h>
// Room of the table's chunks that no row holds stays unreadable.
#define TABULO_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define TABULO_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
// Both arguments are still evaluated and discarded, so variables that serve just the poisoning
// raise no unused warnings.
#define TABULO_POISON(p, n) ((void)(p), (void)(n))
#define TABULO_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace tabulo {

// ---- row table ----

TRowTable::TEntry* TRowTable::Allocate(size_t rows) {
    // Returns raw storage without constructing entries; emplace_back builds them one by one with
    // placement new.
    return static_cast<TEntry*>(::operator new(rows * sizeof(TEntry)));
}

// Releases memory without running destructors, so the entries must already be destroyed or moved
// out. A null block is fine, and emplace_back relies on that when the first block is made.
void TRowTable::Free(TEntry* block) noexcept { ::operator delete(block); }

// Entries go first, because they may still hold slots lent from the chunks that FreeRoom releases.
TRowTable::~TRowTable() {
    while (FSize > 0) pop_back();
    // pop_back keeps the first block for reuse, so it is still here to be freed even though the
    // table is empty.
    for (TEntry* block : FBlocks) Free(block);
    FreeRoom();
}

// No entry may still borrow room when this runs, since its slots would point into freed chunks.
// Resetting both pointers makes the next small request start a new chunk.
void TRowTable::FreeRoom() noexcept {
    for (TCell* chunk : FRoomChunks) {
        // The whole chunk is made readable again before it goes back to the heap, or the sanitizer
        // would report whoever gets that memory next.
        TABULO_UNPOISON(chunk, RoomChunkSlots * sizeof(TCell));
        ::operator delete(chunk);
    }
    FRoomChunks.clear();
    FRoomNext = FRoomEnd = nullptr;
}

// Gives an entry its first slots and does nothing if it already has some. Requests above
// MaxLentSlots get memory of their own; smaller ones are cut from the current chunk by moving
// FRoomNext forward, so that many short rows share one allocation.
void TRowTable::ReserveRoom(TEntry& entry, int32_t capacity) {
    if (capacity <= 0 || entry.Capacity() != 0) return;
    const size_t n = static_cast<size_t>(capacity);
    if (n > MaxLentSlots) {
        entry.Reserve(capacity);
        return;
    }
    // A request is not split: if the rest of the chunk is too short, a new chunk starts and the
    // old tail stays unused. A new chunk must be able to hold any lent request, so MaxLentSlots
    // must not exceed RoomChunkSlots.
    if (static_cast<size_t>(FRoomEnd - FRoomNext) < n) {
        // Growing the list before allocating means the push_back below cannot throw and lose the
        // chunk.
        FRoomChunks.reserve(FRoomChunks.size() + 1);
        auto* chunk = static_cast<TCell*>(::operator new(RoomChunkSlots * sizeof(TCell)));
        TABULO_POISON(chunk, RoomChunkSlots * sizeof(TCell));
        FRoomChunks.push_back(chunk);
        FRoomNext = chunk;
        FRoomEnd = chunk + RoomChunkSlots;
    }
    TABULO_UNPOISON(FRoomNext, n * sizeof(TCell));
    entry.BorrowRoom(FRoomNext, capacity);
    FRoomNext += n;
}

// Takes back the unused end of a row's room. This works just for the latest loan, the one that
// ends at FRoomNext: a row that borrowed 10 slots and filled 6 moves FRoomNext back by 4, and the
// next row starts there. Earlier loans have other rows behind them, so their spare slots cannot be
// lent again.
void TRowTable::TrimRoom(TEntry& entry) {
    if (entry.HasBorrowedRoom() && entry.RoomEnd() == FRoomNext) {
        TCell* used = const_cast<TCell*>(entry.end());
        TABULO_POISON(used, static_cast<size_t>(FRoomNext - used) * sizeof(TCell));
        FRoomNext = used;
    }
    entry.TrimToCount();
}

// Appends a row. Up to BlockRows rows live in a first block that is reallocated as it grows, which
// moves the entries; after that whole blocks are added and existing entries stay where they are.
// References to rows must therefore not be held across this call.
void TRowTable::emplace_back(int32_t capacity, TFormulaCache* formulaCache) {
    if (FSize < BlockRows) {
        if (FSize == FFirstCapacity) {
            // The first block grows as a vector would, up to a whole block.
            const size_t rows = std::min(BlockRows, std::max<size_t>(8, FFirstCapacity * 2));
            // Capacities run 8, 16, 32 and so on until BlockRows caps them. The entries are moved
            // over one at a time, each old one destroyed at once, so the old block can then be
            // freed as plain memory.
            TEntry* block = Allocate(rows);
            TEntry* old = FBlocks.empty() ? nullptr : FBlocks[0];
            for (size_t i = 0; i < FSize; ++i) {
                new (&block[i]) TEntry(std::move(old[i]));
                old[i].~TEntry();
            }
            if (old)
                FBlocks[0] = block;
            else
                FBlocks.push_back(block);
            Free(old);
            FFirstCapacity = rows;
        }
    } else if ((FSize >> BlockShift) == FBlocks.size()) {
        // Reached when FSize falls just past the last block, for example at 2 * BlockRows rows
        // with two blocks. The list is grown first so that push_back cannot throw once the new
        // block is allocated.
        FBlocks.reserve(FBlocks.size() + 1);
        FBlocks.push_back(Allocate(BlockRows));
    }
    // The entry starts without room and is counted in FSize before room is requested. If
    // ReserveRoom throws, the table still owns a valid empty row that pop_back can destroy.
    TEntry* entry = new (&(*this)[FSize]) TEntry(0, formulaCache);
    ++FSize;
    ReserveRoom(*entry, capacity);
}

// Removes the last row; the table must not be empty, because FSize is lowered without a test.
void TRowTable::pop_back() noexcept {
    --FSize;
    (*this)[FSize].~TEntry();
    // With the last entry gone nothing uses the lent room.
    if (FSize == 0) FreeRoom();
    // A block past the first that is left empty is freed.
    if (FSize >= BlockRows && (FSize & (BlockRows - 1)) == 0) {
        // FSize is already lowered here: going from BlockRows + 1 rows to BlockRows leaves a
        // remainder of 0, so the second block goes. The first block is kept at its current
        // capacity.
        Free(FBlocks.back());
        FBlocks.pop_back();
    }
}

// ---- cell list ----

TCellList::TCellList(IValueWorkbook* file, TColInfoList* colInfo, TWorkbookGlobals* globals)
    : FFile(file), FColInfo(colInfo), FGlobals(globals), FFormulaCache(std::make_unique<TFormulaCache>()) {}

TCellList::~TCellList() { Clear(); }

// Empties the list, which can then be filled again. The steps must keep their order: detach all
// rows and drop their ROW records, forget the cache, then destroy the rows with their cells.
void TCellList::Clear() noexcept {
    // Formula cells and ROW records cut from slabs give their room back a chunk at a time: the
    // ROW records all go first, so that neither kind breaks the other's runs from one chunk.
    TSlabAllocator::TFreeBatch batch;
    // Every formula of the cache goes with the rows: the cache is dropped at once rather than
    // unlinked formula by formula.
    for (TCellAndRowRecordList& row : FRows) {
        // Has to happen for every row before Forget, so that rows destroyed afterwards do not try
        // to unlink their formulas from a cache that has dropped them.
        row.DetachFormulaCache();
        row.RowRecord.reset();
    }
    FFormulaCache->Forget();
    // Rows release their slots from the last one, as a row list does.
    while (!FRows.empty()) FRows.pop_back();
    // Marks that no row has been filled yet, so a later load does not size its rows after one from
    // before.
    FLastRow = -1;
}

// Accepts 0 to MaxRowIndex. Passing does not mean that the row exists, so callers still compare it
// with Count() before indexing FRows.
void TCellList::CheckRow(int32_t row) {
    if (row < 0 || row > TbuConsts::MaxRowIndex) XlsMessages::RaiseError(TXlsErr::InvalidRow, {row});
}

void TCellList::CheckColumn(int32_t column) {
    if (column < 0 || column > TbuConsts::MaxColumnIndex)
        XlsMessages::RaiseError(TXlsErr::InvalidColumn, {column});
}

// Returns the entry for a row and creates it if needed. The row must already be checked, as
// nothing here stops a negative or too large one. With 3 rows, asking for row 3 sizes it like row
// 2; asking for row 5 adds empty rows 3 and 4, so row 5 starts with no room either. The reference
// holds until the table next grows or shrinks.
TCellAndRowRecordList& TCellList::RowForWrite(int32_t row) {
    if (row >= Count()) {
        // Rows between get empty entries; the row itself is sized like the row before it, so
        // the rows of a regular table are allocated once.
        while (Count() < row) FRows.emplace_back(0, FFormulaCache.get());
        FRows.emplace_back(row > 0 ? FRows[static_cast<size_t>(row) - 1].Count() : 0, FFormulaCache.get());
    }
    return FRows[static_cast<size_t>(row)];
}

// Takes over the cell's record: it ends up in a row or with the virtual reader, or is freed on a
// merge or an error. A row outside the grid is not given to the reader but goes on to the storing
// part, which raises the error.
void TCellList::AddCellSlow(TCell cell, int32_t row, bool keepFormulas) {
    // In virtual mode every cell comes this way: it is handed over before anything for storing
    // it is set up, which is why storing is a function of its own.
    if (FGlobals && FGlobals->VirtualReader && row >= 0 && row <= TbuConsts::MaxRowIndex) [[unlikely]]
        return FGlobals->VirtualReader->AddCell(*this, cell, row, keepFormulas);
    const auto store = [this](TCell cell, int32_t row, bool keepFormulas) __attribute__((noinline)) {
        // Stands outside the try block, so the record is freed once here and not a second time by
        // the catch.
        if (row < 0 || row > TbuConsts::MaxRowIndex) {
            cell.FreeRecord();
            XlsMessages::RaiseError(TXlsErr::InvalidRow, {row});
        }
        try {
            // The loader has moved on: the row it left keeps no spare slots. Trimmed before the
            // next row takes room, so that lent room it did not use goes to the next row.
            if (row != FLastRow && FLastRow >= 0 && FLastRow < Count())
                FRows.TrimRoom(FRows[static_cast<size_t>(FLastRow)]);
            // Fetched after the trim and after any growth of the table. ReserveRoom below adds no
            // rows, so the reference stays valid to the end of the block.
            TCellAndRowRecordList& entry = RowForWrite(row);
            // A row that got its entry before any cell (binary files give a block of ROW records
            // first) is sized like the last row the loader filled, so that it is allocated once.
            if (row != FLastRow && entry.Capacity() == 0 && FLastRow >= 0 && FLastRow < Count())
                FRows.ReserveRoom(entry, FRows[static_cast<size_t>(FLastRow)].Count());
            // With keepFormulas set, a value meant for a slot that holds a formula becomes that
            // formula's cached result instead of replacing it. Cells without a value skip this and
            // go to AddOrReplace.
            if (keepFormulas && cell.HasValue() && MergeIntoFormula(entry, cell)) {
                // The formula took the value as its cached result; the slot's record is done.
                cell.FreeRecord();
            } else {
                entry.AddOrReplace(cell);
            }
        } catch (...) {
            // TCell does not release its record by itself, so a failure before the row has taken
            // the cell would leak it.
            cell.FreeRecord();
            throw;
        }
        // Moves on after success alone; a cell that failed does not change which row counts as
        // last filled.
        FLastRow = row;
    };
    store(cell, row, keepFormulas);
}

// Differs from AddCell in virtual mode alone, where the reader has a separate entry point for such
// cells. Without a reader, or with a row outside the grid, the cell takes the normal path.
void TCellList::AddCellAhead(TCell cell, int32_t row) {
    if (FGlobals && FGlobals->VirtualReader && row >= 0 && row <= TbuConsts::MaxRowIndex)
        return FGlobals->VirtualReader->AddCellAhead(*this, cell, row);
    AddCell(cell, row);
}

// Splits one record that covers several columns into single cells. NextCell also moves the record
// forward, so it must run on every pass, even for cells that are then dropped.
void TCellList::AddMultipleRecord(TRecordPtr<TMultipleValueRecord> record, int32_t row) {
    while (!record->Eof()) {
        int32_t column;
        TCell cell = record->NextCell(column);
        // Cells right of the grid are dropped without an error. Their record is freed here because
        // no row will own it.
        if (column > TbuConsts::MaxColumnIndex) {
            cell.FreeRecord();
            continue;
        }
        AddCell(cell, row);
    }
}

// The first record for a row wins: a second ROW record for the same row is dropped. An entry made
// earlier by a cell has no record yet and takes this one.
void TCellList::AddRowRecord(int32_t row, TRecordPtr<TRowRecord> rowRecord) {
    CheckRow(row);
    if (row < Count()) {
        TCellAndRowRecordList& entry = FRows[static_cast<size_t>(row)];
        if (!entry.RowRecord) entry.RowRecord = std::move(rowRecord);
        return;
    }
    RowForWrite(row).RowRecord = std::move(rowRecord);
}

// Hidden is the one flag a default row may carry, and it must match the sheet's default. Any other
// flag, or a different height, means the record holds something worth keeping.
bool TCellList::IsDefaultRowRecord(const TRowRecord& r, int32_t defaultHeight, bool defaultHidden) const {
    return (r.Flags & ~TRowRecord::FlagHidden) == 0 && r.IsHidden() == defaultHidden && r.GetHeight() == defaultHeight;
}

// Drops row records that say no more than the sheet defaults, and gives a record to rows that have
// cells but lack one. Going upwards lets trailing rows be removed outright: with 10 rows and the
// last cell in row 6, default rows 9, 8 and 7 are popped, while a default row 3 just loses its
// record. Rows with notes are left alone.
void TCellList::TrimRowRecords(int32_t defaultHeight, int32_t defaultOptions,
                               const std::function<bool(int32_t row)>& rowHasNotes) {
    const bool defaultHidden = (defaultOptions & 0x02) != 0;
    for (int32_t row = Count() - 1; row >= 0; --row) {
        TCellAndRowRecordList& entry = FRows[static_cast<size_t>(row)];
        if (entry.Count() > 0) {
            // SaveToStream writes ROW records from existing ones and CalcDimensions skips the
            // columns of rows without one, so rows with cells need theirs.
            if (!entry.RowRecord) EnsureRowRecord(row);
            continue;
        }
        if (!entry.RowRecord || !IsDefaultRowRecord(*entry.RowRecord, defaultHeight, defaultHidden)) continue;
        if (rowHasNotes && rowHasNotes(row)) continue;
        if (row == Count() - 1)
            FRows.pop_back();
        else
            entry.RowRecord.reset();
    }
    // The row filled last may be among those popped.
    if (FLastRow >= Count()) FLastRow = -1;
}

// Finds the cell by column when index is negative. Otherwise index is the slot's position in the
// row, and column is used just for the error text. A missing cell gives an empty value and xf -1;
// a missing row does the same in a search by column but throws when an index is given.
void TCellList::GetCellValue(int32_t row, int32_t column, int32_t& xf, TCellValue& value, int32_t index) const {
    value.Clear();
    xf = -1;
    CheckRow(row);
    if (index < 0) {
        CheckColumn(column);
        if (row >= Count()) return;
        const TCellAndRowRecordList& entry = FRows[static_cast<size_t>(row)];
        if (!entry.Find(column, index)) return;
    } else {
        const TCellAndRowRecordList& entry = GetRowEntry(row);
        if (index >= entry.Count()) XlsMessages::RaiseError(TXlsErr::InvalidColumn, {column});
    }
    const TCell& cell = FRows[static_cast<size_t>(row)][index];
    xf = cell.GetXF();
    cell.GetValue(this, value);
}

// Works like a search by column in GetCellValue, except that a formula cell yields its cached
// result rather than the formula.
void TCellList::GetDisplayValue(int32_t row, int32_t column, int32_t& xf, TCellValue& value) const {
    xf = -1;
    CheckRow(row);
    CheckColumn(column);
    int32_t index;
    if (row >= Count() || !FRows[static_cast<size_t>(row)].Find(column, index)) {
        value.Clear();
        return;
    }
    const TCell& cell = FRows[static_cast<size_t>(row)][index];
    xf = cell.GetXF();
    const TCellRecord* record = cell.GetCellRecord();
    if (record && record->GetCellKind() == CellKindFormula)
        value = TCellValue::FromSingleFormulaValue(static_cast<const TFormulaRecord*>(record)->GetFormulaResult());
    else
        cell.GetValue(this, value);
}

// CheckRow and CheckColumn's errors, out of line: the peek's callers stay small.
void TCellList::RaiseOutsideGrid(int32_t row, int32_t column) {
    // Must be called with a row or column that is out of range: once the row proves valid, the
    // column is blamed without being tested.
    if (row < 0 || row > TbuConsts::MaxRowIndex) XlsMessages::RaiseError(TXlsErr::InvalidRow, {row});
    XlsMessages::RaiseError(TXlsErr::InvalidColumn, {column});
}

// Classifies a cell without building a TCellValue or copying text. A cell without a record and a
// blank both return the peek as constructed. Kind Other marks what the peek does not carry, such
// as a formula whose result is neither a number nor a boolean.
TCellList::TDisplayPeek TCellList::PeekRecordValue(const TCell& cell) noexcept {
    TDisplayPeek peek;
    const TCellRecord* record = cell.GetCellRecord();
    if (!record) return peek;
    switch (record->GetCellKind()) {
    case CellKindBlank:
        return peek;
    case CellKindFormula: {
        const auto* formula = static_cast<const TFormulaRecord*>(record);
        if (formula->GetResultType() == fvNumber) {
            peek.Kind = TDisplayPeek::TKind::Number;
            peek.Number = formula->GetResultNumber();
            return peek;
        }
        if (formula->GetResultType() == fvBoolean) {
            peek.Kind = TDisplayPeek::TKind::Boolean;
            // Booleans travel in Number as 1 or 0, in the same form for formula results and
            // constants.
            peek.Number = formula->GetResultNumber() != 0 ? 1 : 0;
            return peek;
        }
        break;
    }
    case CellKindBoolErr: {
        const TBoolErrRecord* b = static_cast<const TBoolErrRecord*>(record);
        if (b->IsError) {
            peek.Kind = TDisplayPeek::TKind::Error;
            peek.Number = TBoolErrRecord::NormalizeErrorCode(b->Value);
        } else {
            peek.Kind = TDisplayPeek::TKind::Boolean;
            peek.Number = b->Value != 0 ? 1 : 0;
        }
        return peek;
    }
    case CellKindText:
        // Text records can have other ids than the shared string one; those have no TSSTEntry to
        // point to and end as Other.
        if (record->GetId() == TSSTEntry::RecordId) {
            peek.Kind = TDisplayPeek::TKind::SharedString;
            peek.Entry = static_cast<const TSSTEntry*>(record);
            return peek;
        }
        break;
    default:
        break;
    }
    peek.Kind = TDisplayPeek::TKind::Other;
    return peek;
}

// Takes column and index as GetCellValue does, and returns -1 where there is no cell.
int32_t TCellList::GetCellXF(int32_t row, int32_t column, int32_t index) const {
    CheckRow(row);
    if (index < 0) {
        CheckColumn(column);
        if (row >= Count()) return -1;
        if (!FRows[static_cast<size_t>(row)].Find(column, index)) return -1;
    } else if (index >= GetRowEntry(row).Count()) {
        XlsMessages::RaiseError(TXlsErr::InvalidColumn, {column});
    }
    return FRows[static_cast<size_t>(row)][index].GetXF();
}

// Does not raise: a row outside the table or a column without a cell gives a default TCell. The
// result is a copy of the slot, whose record still belongs to the row, so callers must not free
// it.
TCell TCellList::GetSlot(int32_t row, int32_t column) const noexcept {
    if (row < 0 || row >= Count()) return TCell();
    int32_t index;
    const TCellAndRowRecordList& entry = FRows[static_cast<size_t>(row)];
    return entry.Find(column, index) ? entry[index] : TCell();
}

// Slots are sorted by column, so the last one of a row is its rightmost. Rows ending in columns 2
// and 7 give 8.
int32_t TCellList::ColCount() const noexcept {
    int32_t result = 0;
    for (const TCellAndRowRecordList& entry : FRows)
        if (entry.Count() > 0) result = std::max(result, entry[entry.Count() - 1].GetCol() + 1);
    return result;
}

// Unlike RowForWrite this does not create rows; anything outside 0 to Count() - 1 throws.
TCellAndRowRecordList& TCellList::GetRowEntry(int32_t row) {
    if (row < 0 || row >= Count()) throw EArgumentOutOfRangeException();
    return FRows[static_cast<size_t>(row)];
}

const TCellAndRowRecordList& TCellList::GetRowEntry(int32_t row) const {
    if (row < 0 || row >= Count()) throw EArgumentOutOfRangeException();
    return FRows[static_cast<size_t>(row)];
}

// Adds the row, and any rows before it, if the table is too short. That can move entries, so take
// row references after this call. A new record gets the sheet's default height.
void TCellList::EnsureRowRecord(int32_t row) {
    CheckRow(row);
    TCellAndRowRecordList& entry = RowForWrite(row);
    if (!entry.RowRecord)
        entry.RowRecord = TRowRecord::CreateEmpty(FDefaultRowHeight, (FDefaultRowOptions & 1) == 0, &FRowRecordSlab);
}

// Deleting a cell that is not there does nothing. The row and its record stay, even when the last
// cell goes.
void TCellList::DeleteCell(int32_t row, int32_t column) {
    CheckRow(row);
    CheckColumn(column);
    if (row >= Count()) return;
    int32_t index;
    TCellAndRowRecordList& entry = FRows[static_cast<size_t>(row)];
    if (entry.Find(column, index)) entry.Delete(index);
}

bool TCellList::GetDate1904() const noexcept { return FGlobals && FGlobals->Date1904; }

// ---- setting cells ----

int32_t TCellList::DefaultXF(int32_t row, int32_t column) const {
    // The row's own format comes before the column's, and 0 is the answer when there is neither a
    // formatted row nor a column list.
    if (row < Count()) {
        const TRowRecord* r = FRows[static_cast<size_t>(row)].RowRecord.get();
        if (r && r->HasFormat()) return r->GetXF();
    }
    int32_t xf = 0;
    if (FColInfo) FColInfo->GetColFormat(column, xf);
    return xf;
}

// The shared last step of the setters. The format is the given xf, or the existing cell's if xf is
// negative, or the row or column default. With a default of 5, emptying a cell with xf 7 stores a
// blank record with format 7, while xf 5 removes the cell, since the default already says as much.
void TCellList::PlaceRecord(int32_t row, int32_t column, int32_t xf, TRecordPtr<TBaseRowColRecord> record,
                            bool blankWhenEmpty) {
    // Comes before the entry is fetched, because it may grow the table and move the rows.
    EnsureRowRecord(row);
    TCellAndRowRecordList& entry = FRows[static_cast<size_t>(row)];
    int32_t index;
    const bool found = entry.Find(column, index);
    const int32_t defaultXF = DefaultXF(row, column);
    const int32_t useXF = xf >= 0 ? xf : found ? entry.GetItem(index).GetXF() : defaultXF;
    if (!record && blankWhenEmpty && useXF != defaultXF) record.reset(TBlankRecord::Shared());
    if (!record) {
        if (found) entry.Delete(index);
        return;
    }
    // From here the cell carries the record, so the code below must either place it in the row or
    // free it.
    TCell cell = TCell::Create(column, useXF, std::move(record));
    if (found) {
        entry.ReplaceAt(index, cell);
        return;
    }
    try {
        // When the column was not found, index is the position that keeps the slots sorted.
        entry.InsertAt(index, cell);
    } catch (...) {
        cell.FreeRecord();
        throw;
    }
}

// Shared strings live in the workbook's table, so a list without globals cannot store text and
// raises an internal error.
TSSTEntry* TCellList::AddSharedString(const TRichString& text) {
    if (!FGlobals) XlsMessages::RaiseError(TXlsErr::InternalError);
    return FGlobals->SST.AddRichString(text, FFile);
}

// Formulas are refused here; they go in through SetFormulaRecord. An empty value removes the cell,
// or leaves a blank one if its format differs from the default.
void TCellList::SetCellValue(int32_t row, int32_t column, int32_t xf, const TCellValue& value) {
    CheckRow(row);
    CheckColumn(column);
    switch (value.Kind) {
    case TCellType::Empty: PlaceRecord(row, column, xf, nullptr, true); break;
    case TCellType::Number: SetNumberValue(row, column, xf, value.Number); break;
    case TCellType::DateTime: {
        // A date outside the calendar is converted all the same.
        double serial = 0;
        TryDateTimeToSerial(GetDate1904(), value.Number, serial);
        SetNumberValue(row, column, xf, serial);
        break;
    }
    case TCellType::StringValue: SetRichStringValue(row, column, xf, value.RichText); break;
    case TCellType::Boolean: PlaceRecord(row, column, xf, TBoolErrRecord::CreateFromBoolean(value.Number != 0), true); break;
    case TCellType::Error:
        PlaceRecord(row, column, xf, TBoolErrRecord::CreateFromError(static_cast<uint8_t>(value.AsError())), true);
        break;
    case TCellType::Formula: XlsMessages::RaiseError(TXlsErr::InternalError); break;
    }
}

void TCellList::SetNumberValue(int32_t row, int32_t column, int32_t xf, double number) {
    CheckRow(row);
    CheckColumn(column);
    PlaceRecord(row, column, xf, TNumberRecord::CreateBest(number), true);
}

void TCellList::SetStringValue(int32_t row, int32_t column, int32_t xf, std::u16string_view text) {
    SetRichStringValue(row, column, xf, TRichString(std::u16string(text)));
}

// Empty text counts as an empty value, so it can delete the cell. With keepEmpty the empty string
// is stored through the shared table like any other text.
void TCellList::SetRichStringValue(int32_t row, int32_t column, int32_t xf, const TRichString& text,
                                   bool keepEmpty) {
    CheckRow(row);
    CheckColumn(column);
    if (text.Value.empty() && !keepEmpty) {
        PlaceRecord(row, column, xf, nullptr, true);
        return;
    }
    PlaceRecord(row, column, xf, TRecordPtr<TSSTEntry>(AddSharedString(text)), true);
}

// A null formula acts like an empty value, because PlaceRecord then finds no record to store.
void TCellList::SetFormulaRecord(int32_t row, int32_t column, int32_t xf, TRecordPtr<TBaseRowColRecord> formula) {
    CheckRow(row);
    CheckColumn(column);
    PlaceRecord(row, column, xf, std::move(formula), true);
}

void TCellList::SetCellFormat(int32_t row, int32_t column, int32_t xf) {
    CheckRow(row);
    CheckColumn(column);
    if (row < Count()) {
        TCellAndRowRecordList& entry = FRows[static_cast<size_t>(row)];
        int32_t index;
        if (entry.RowRecord && entry.Find(column, index)) {
            // The value stays and just the format changes. A negative xf is stored as 0 here, not
            // read as "keep the present one".
            entry.SetXFAt(index, std::max(xf, 0));
            return;
        }
    }
    // With no cell at this place, a blank record appears if xf differs from the row or column
    // format; a negative xf changes nothing.
    if (xf >= 0) PlaceRecord(row, column, xf, nullptr, true);
}

// ---- rows ----

int32_t TCellList::GetRowOptions(int32_t row) const noexcept {
    return HasRowRecord(row) ? FRows[static_cast<size_t>(row)].RowRecord->GetSavedFlags() : 0;
}

void TCellList::SetRowOptions(int32_t row, int32_t options) {
    EnsureRowRecord(row);
    // The low byte alone is kept, so 0x1FF is stored as 0xFF.
    FRows[static_cast<size_t>(row)].RowRecord->SetFlags(static_cast<uint8_t>(options));
}

// Returns -1 for a row without a record, which keeps it apart from the 0 that a hidden row gives
// under hiddenAsZero.
int32_t TCellList::GetRowHeight(int32_t row, bool hiddenAsZero) const noexcept {
    if (!HasRowRecord(row)) return -1;
    const TRowRecord& r = *FRows[static_cast<size_t>(row)].RowRecord;
    if (hiddenAsZero && r.IsHidden()) return 0;
    return r.GetHeight();
}

void TCellList::SetRowHeight(int32_t row, int32_t height) {
    EnsureRowRecord(row);
    TRowRecord& r = *FRows[static_cast<size_t>(row)].RowRecord;
    r.SetHeight(height);
    // Sets the same mark as SetRowAutoHeight with false, so an explicit height also turns
    // automatic height off.
    r.SetCustomHeight();
}

void TCellList::SetRowAutoHeight(int32_t row, bool autoHeight) {
    // A row without a record already counts as automatic in IsRowAutoHeight, so no record is made
    // for it.
    if (autoHeight && !HasRowRecord(row)) return;
    EnsureRowRecord(row);
    TRowRecord& r = *FRows[static_cast<size_t>(row)].RowRecord;
    if (autoHeight)
        r.ClearCustomHeight();
    else
        r.SetCustomHeight();
}

bool TCellList::IsRowAutoHeight(int32_t row) const noexcept {
    return !HasRowRecord(row) || FRows[static_cast<size_t>(row)].RowRecord->IsAutoHeight();
}

void TCellList::CollapseRow(int32_t row, int32_t level, bool apply, int32_t mode) {
    EnsureRowRecord(row);
    FRows[static_cast<size_t>(row)].RowRecord->UpdateOutlineState(level, mode, apply);
}

void TCellList::ClearFormulaResults() {
    // Follows the cache's own chain of formulas instead of scanning all cells. ClearResult must
    // leave that chain intact, because the next link is read after it.
    for (TFormulaRecord* f = FFormulaCache->First(); f; f = f->CacheNext()) f->ClearResult();
}

void TCellList::ConvertFormulasToValues(bool crossSheetOnly) {
    for (int32_t r = 0; r < Count(); ++r) {
        // Runs from the last slot down, since an empty result may delete the cell: losing slot 4
        // shifts the ones after it but leaves 0 to 3 in place.
        for (int32_t i = FRows[static_cast<size_t>(r)].Count(); i-- > 0;) {
            // The row may lose a cell on each step; re-read it every time.
            const TCellAndRowRecordList& entry = FRows[static_cast<size_t>(r)];
            if (i >= entry.Count()) continue;
            const TCell cell = entry[i];
            const TBaseRowColRecord* record = cell.IsInline() ? nullptr : cell.GetRecord();
            if (!record || record->GetCellKind() != CellKindFormula) continue;
            const auto& formula = static_cast<const TFormulaRecord&>(*record);
            if (crossSheetOnly && !formula.HasCrossSheetRefs()) continue;
            // The result is turned into a value before the call, which replaces the formula record
            // it came from. Passing the cell's own xf keeps its format.
            SetCellValue(r, cell.GetCol(), cell.GetXF(), TCellValue::FromSingleFormulaValue(formula.GetFormulaResult()));
        }
    }
}

// Sets the level for the rows from first up to but not including last. Without replace, levels can
// rise but not fall: a row at 3 stays at 3 when 2 is asked for.
void TCellList::KeepRowsTogether(int32_t first, int32_t last, bool replace, int32_t level) {
    first = std::max(first, 0);
    // Level 0 is what a row without a record already reports, so it creates no records and stops
    // at the end of the table. Other levels may add rows up to the end of the grid.
    last = std::min(last, level == 0 ? Count() : TbuConsts::MaxRowIndex + 1);
    for (int32_t r = first; r < last; ++r) {
        if (level != 0)
            EnsureRowRecord(r);
        else if (!HasRowRecord(r))
            continue;
        TRowRecord& row = *FRows[static_cast<size_t>(r)].RowRecord;
        if (replace || level > row.KeepTogetherLevel) row.KeepTogetherLevel = level;
    }
}

int32_t TCellList::GetKeepRowsTogether(int32_t row) const noexcept {
    return HasRowRecord(row) ? FRows[static_cast<size_t>(row)].RowRecord->KeepTogetherLevel : 0;
}

bool TCellList::HasKeepRowsTogether() const noexcept {
    for (const TCellAndRowRecordList& entry : FRows)
        if (entry.RowRecord && entry.RowRecord->KeepTogetherLevel != 0) return true;
    return false;
}

// Lowers the level of the row above a removed block to the lowest level found in the block, read
// as the rows stand at the call. A row above at 3 with removed rows at 2 and 1 ends at 1. Rows
// without a record or past the table count as 0.
void TCellList::RowsRemovedHook(int32_t first, int32_t count) {
    if (first < 1 || count <= 0 || !HasRowRecord(first - 1)) return;
    TRowRecord& above = *FRows[static_cast<size_t>(first) - 1].RowRecord;
    if (above.KeepTogetherLevel < 1) return;
    int32_t lowest = INT32_MAX;
    // Added in 64 bits so that a huge count cannot overflow. The loop ends early at 0, as no lower
    // level matters.
    const int64_t end = static_cast<int64_t>(first) + count;
    for (int64_t r = first; r < end && lowest > 0; ++r)
        lowest = std::min(lowest, r < Count() ? GetKeepRowsTogether(static_cast<int32_t>(r)) : 0);
    above.KeepTogetherLevel = std::min(above.KeepTogetherLevel, lowest);
}

// The pointer leads into the formula record itself, so it must not be used after the cell is
// replaced or deleted.
TParsedTokenList* TCellList::GetFormulaTokens(int32_t row, int32_t column) const noexcept {
    TFormulaRecord* f = GetFormula(row, column);
    return f ? &f->GetTokens() : nullptr;
}

// Turns the record's 0-based positions into 1-based ones. All three outputs are cleared first and
// stay empty when the cell belongs to no table.
void TCellList::GetTableFormulaInfo(int32_t row, int32_t column, TXlsCellRange& range, TCellAddress& rowInput,
                                    TCellAddress& columnInput) const {
    range = TXlsCellRange();
    rowInput = TCellAddress();
    columnInput = TCellAddress();
    TTableRecord* table = nullptr;
    if (!TryGetTableRecord(row, column, table) || !table) return;
    range = TXlsCellRange::Create(table->FirstRow + 1, table->FirstColumn + 1, table->LastRow + 1, table->LastColumn + 1);
    const TCellAddress first = table->Input1Deleted() ? TCellAddress()
                                                      : TCellAddress::Create(table->Input1Row + 1, table->Input1Column + 1);
    if (table->IsTwoInput()) {
        // A two-input table keeps its row input first and its column input second. With one input,
        // the first field serves as either, as IsRowInput tells. A deleted input gives an empty
        // address.
        rowInput = first;
        if (!table->Input2Deleted()) columnInput = TCellAddress::Create(table->Input2Row + 1, table->Input2Column + 1);
    } else if (table->IsRowInput()) {
        rowInput = first;
    } else {
        columnInput = first;
    }
}

template <class TVisit>
void TCellList::ForEachSlotIn(std::span<const TXlsCellRange> ranges, TVisit&& visit) const {
    // Visits stored cells alone, range by range and row by row, so a cell in two overlapping
    // ranges is visited twice. The visitor must not add or remove cells, because the loop walks
    // the live row.
    for (const TXlsCellRange& range : ranges) {
        if (!range.HasValue) continue;
        // 1-based in, 0-based here; 64-bit so that no range can overflow.
        const int64_t lastRow = std::min<int64_t>(int64_t(range.Bottom) - 1, Count() - 1);
        // A left edge beyond the grid is held at MaxColumnIndex + 1, which still fits the int32_t
        // passed to Find.
        const int64_t firstCol = std::clamp<int64_t>(int64_t(range.Left) - 1, 0, TbuConsts::MaxColumnIndex + 1);
        const int64_t lastCol = int64_t(range.Right) - 1;
        for (int64_t r = std::max<int64_t>(int64_t(range.Top) - 1, 0); r <= lastRow; ++r) {
            const TCellAndRowRecordList& entry = FRows[static_cast<size_t>(r)];
            int32_t i;
            // Whether the column was found does not matter: i is then its insert position, the
            // first slot at or right of firstCol. For columns C to E (2 to 4) and cells in 1, 3
            // and 6, it starts at the cell in 3 and stops at 6.
            entry.Find(static_cast<int32_t>(firstCol), i);
            for (; i < entry.Count() && entry[i].GetCol() <= lastCol; ++i) visit(static_cast<int32_t>(r), entry[i]);
        }
    }
}

// Cells that are not numbers are skipped. With no numbers at all every output is 0, so count is
// what tells an empty result from real zeros.
void TCellList::CollectRangeStats(std::span<const TXlsCellRange> ranges, double& min, double& max, int64_t& count,
                                  double& sum) const {
    min = max = sum = 0;
    count = 0;
    ForEachSlotIn(ranges, [&](int32_t, const TCell& cell) {
        int32_t kind, error;
        const double v = cell.GetKindAndNumber(kind, error);
        if (kind != ValueKindNumber) return;
        // The first number replaces the starting zeros; without the count test, 5 and 8 would give
        // a minimum of 0.
        if (count == 0 || v < min) min = v;
        if (count == 0 || v > max) max = v;
        sum += v;
        ++count;
    });
}

void TCellList::CollectRangeValues(std::span<const TXlsCellRange> ranges, std::vector<double>& values, double& sum,
                                   TDuplicateValues* duplicates) const {
    values.clear();
    sum = 0;
    ForEachSlotIn(ranges, [&](int32_t row, const TCell& cell) {
        // Without a duplicates collector just numbers matter, so the cheaper read is enough. With
        // one, display values are read in full, so that texts, booleans and errors can be compared
        // too.
        if (!duplicates) {
            int32_t kind, error;
            const double v = cell.GetKindAndNumber(kind, error);
            if (kind != ValueKindNumber) return;
            values.push_back(v);
            sum += v;
            return;
        }
        int32_t xf;
        TCellValue value;
        GetDisplayValue(row, cell.GetCol(), xf, value);
        if (value.Kind == TCellType::Empty) return;
        if (value.Kind == TCellType::Number) {
            values.push_back(value.Number);
            sum += value.Number;
        }
        duplicates->Meet(value, row + 1, cell.GetCol() + 1);
    });
}

// Records every cell whose value occurs more than once. The first sighting is just remembered; the
// second adds both cells, and later ones add themselves. Equal values in A1, A3 and A5, met in
// that order, give exactly those three cells.
void TDuplicateValues::Meet(const TCellValue& value, int32_t row, int32_t col) {
    std::u16string text;
    if (value.Kind == TCellType::StringValue) text = AsciiUpperCase(value.RichText.Value);
    const double number = value.Kind == TCellType::StringValue ? 0.0 : value.Number;
    // The kind is part of the key, so the number 1 and the boolean TRUE do not match. Text is
    // compared with its ASCII letters in upper case, so "abc" equals "ABC". A new key starts with
    // an empty First, which is tested below.
    TSeen& seen = FSeen[{static_cast<int32_t>(value.Kind), number, std::move(text)}];
    const TCellAddress here = TCellAddress::Create(row, col);
    if (!seen.First.HasValue()) {
        seen.First = here;
        return;
    }
    if (!seen.Recorded) {
        Cells.push_back(seen.First);
        seen.Recorded = true;
    }
    Cells.push_back(here);
}

// ---- binary save ----

void TCellList::EnsureRowRecordsFrom(int32_t row, int32_t lastRow) {
    // Adding 1 just when lastRow is inside the table keeps the largest int32_t from overflowing.
    // SaveToStream is const and skips missing row records, so they have to be created beforehand.
    const int32_t end = lastRow < Count() ? lastRow + 1 : Count();
    for (int32_t r = std::max(row, 0); r < end; ++r) {
        const TCellAndRowRecordList& entry = FRows[static_cast<size_t>(r)];
        if (entry.Count() > 0 && !entry.RowRecord) EnsureRowRecord(r);
    }
}

// Returns the used area with 0-based, inclusive edges. Rows run from the first one with a record
// to the end of the table; columns come from rows with a record, then widen to cover the extra
// ranges and the formatted columns. The extra ranges are used unshifted, unlike those of
// ForEachSlotIn.
TXlsCellRange TCellList::CalcDimensions(std::vector<std::pair<int32_t, int32_t>>* spans,
                                        std::span<const TXlsCellRange> extra) const {
    int32_t firstRow = -1;
    int32_t firstCol = INT32_MAX, lastColPlus1 = 0;
    // One span per 16 rows, rounded up: 33 rows need 3. A span holds the first column and the last
    // column plus one; INT32_MAX marks one without cells and becomes {0, 0} further down.
    if (spans) spans->assign((static_cast<size_t>(Count()) + 15) / 16, {INT32_MAX, 0});
    for (int32_t r = 0; r < Count(); ++r) {
        const TCellAndRowRecordList& entry = FRows[static_cast<size_t>(r)];
        if (entry.RowRecord && firstRow < 0) firstRow = r;
        if (entry.Count() == 0) continue;
        const int32_t first = entry[0].GetCol();
        const int32_t last = entry[entry.Count() - 1].GetCol() + 1;
        if (entry.RowRecord) {
            firstCol = std::min(firstCol, first);
            lastColPlus1 = std::max(lastColPlus1, last);
        }
        if (spans) {
            auto& span = (*spans)[static_cast<size_t>(r / 16)];
            span.first = std::min(span.first, first);
            span.second = std::max(span.second, last);
        }
    }
    if (spans)
        for (auto& span : *spans)
            if (span.first == INT32_MAX) span = {0, 0};
    for (const TXlsCellRange& r : extra) {
        if (!r.HasValue) continue;
        firstCol = std::min(firstCol, r.Left);
        lastColPlus1 = std::max(lastColPlus1, r.Right + 1);
    }
    if (FColInfo && FColInfo->FirstFormattedColumn() >= 0) {
        firstCol = std::min(firstCol, FColInfo->FirstFormattedColumn());
        lastColPlus1 = std::max(lastColPlus1, FColInfo->LastFormattedColumn() + 1);
    }
    if (firstCol == INT32_MAX) firstCol = 0;
    // An empty table gives a bottom of -1, which SaveToStream turns into an end row of 0.
    return TXlsCellRange::Create(std::max(firstRow, 0), firstCol, Count() - 1,
                                 lastColPlus1 >= 1 ? lastColPlus1 - 1 : lastColPlus1);
}

void TCellList::SaveToStream(IDataStream& writer, const TSaveData& saveData,
                             std::span<const TXlsCellRange> extra) const {
    std::vector<std::pair<int32_t, int32_t>> spans;
    const TXlsCellRange used = CalcDimensions(&spans, extra);
    // Also fills the column spans that the ROW records below need.
    writer.WriteHeader(TDimensionsRecord::RecordId, 14);
    // The 14 bytes are two 4-byte rows and three 2-byte words. The end row and end column are one
    // past the last used, and the values are held to the BIFF8 grid of 65536 rows and 256 columns.
    writer.WriteCardinal(static_cast<uint32_t>(std::clamp(used.Top, 0, 65535)));
    writer.WriteCardinal(static_cast<uint32_t>(std::clamp(used.Bottom + 1, 0, 65536)));
    writer.WriteWord(static_cast<uint16_t>(std::clamp(used.Left, 0, 255)));
    writer.WriteWord(static_cast<uint16_t>(std::clamp(used.Right + 1, 0, 256)));
    writer.WriteWord(0);
    // Rows go out in blocks of 32: first the ROW records of the block, then the cells of the same
    // rows.
    for (int32_t block = 0; block < Count(); block += 32) {
        const int32_t end = std::min(block + 32, Count());
        for (int32_t r = block; r < end; ++r) {
            const TRowRecord* row = FRows[static_cast<size_t>(r)].RowRecord.get();
            if (!row) continue;
            const auto& span = spans[static_cast<size_t>(r / 16)];
            row->SaveRow(writer, saveData, span.first, span.second, r);
        }
        for (int32_t r = block; r < end; ++r) FRows[static_cast<size_t>(r)].SaveToStream(writer, saveData, r, true);
    }
}

int64_t TCellList::TotalSize() const {
    // The dimensions record: 14 bytes of data and a 4-byte header. This sum has to follow whatever
    // SaveToStream writes.
    int64_t size = 18;
    for (const TCellAndRowRecordList& entry : FRows)
        size += entry.SavedSize(true) + (entry.RowRecord ? entry.RowRecord->TotalSize() : 0);
    return size;
}

// ---- formulas ----

bool TCellList::MergeIntoFormula(TCellAndRowRecordList& entry, const TCell& cell) {
    // Returns true when the formula has taken the value, and the caller must then free the cell's
    // record. On false nothing has changed and the cell still has to be stored.
    int32_t index;
    if (!entry.Find(cell.GetCol(), index)) return false;
    const TCell existing = entry[index];
    TCellRecord* record = existing.GetCellRecord();
    // A cell that carries the very record already in the slot is not a new result for it, so it is
    // left to the normal path.
    if (!record || record->GetCellKind() != CellKindFormula || existing.GetRecord() == cell.GetRecord()) return false;
    TCellValue value;
    cell.GetValue(this, value);
    static_cast<TFormulaRecord*>(record)->SetResultFromCellValue(value);
    // The formula also takes over the incoming format, as a plain replacement would.
    if (existing.GetXF() != cell.GetXF()) entry.SetXFAt(index, cell.GetXF());
    return true;
}

// Returns null instead of raising for a position outside the table or a cell that is not a
// formula, so callers can probe freely.
TFormulaRecord* TCellList::GetFormula(int32_t row, int32_t column) const noexcept {
    if (row < 0 || row >= Count() || column < 0 || column > TbuConsts::MaxColumnIndex) return nullptr;
    const TCellAndRowRecordList& entry = FRows[static_cast<size_t>(row)];
    int32_t index;
    if (!entry.Find(column, index)) return nullptr;
    TCellRecord* record = entry[index].GetCellRecord();
    return record && record->GetCellKind() == CellKindFormula ? static_cast<TFormulaRecord*>(record) : nullptr;
}

bool TCellList::TryGetArrayRecord(int32_t row, int32_t column, TArrayRecord*& record) const {
    const TFormulaRecord* f = GetFormula(row, column);
    record = f ? f->GetArrayRecord() : nullptr;
    return record != nullptr;
}

bool TCellList::TryGetTableRecord(int32_t row, int32_t column, TTableRecord*& record) const {
    const TFormulaRecord* f = GetFormula(row, column);
    record = f ? f->GetTableRecord() : nullptr;
    return record != nullptr;
}

// The strict counterpart of GetFormula. A row past the end of the table raises InvalidRow even if
// it lies inside the grid, and a cell without a formula raises an error of its own.
TFormulaRecord& TCellList::FormulaForLookup(int32_t row, int32_t column) const {
    if (row < 0 || row >= Count()) XlsMessages::RaiseError(TXlsErr::InvalidRow, {row});
    CheckColumn(column);
    TFormulaRecord* f = GetFormula(row, column);
    if (!f) XlsMessages::RaiseError(TXlsErr::SharedFormulaNotFound);
    return *f;
}

// A formula that belongs to no array is an error here, whereas TryGetArrayRecord reports it by
// returning false.
TParsedTokenList& TCellList::GetArrayTokens(int32_t row, int32_t column) const {
    TFormulaRecord& f = FormulaForLookup(row, column);
    TArrayRecord* a = f.GetArrayRecord();
    if (!a) XlsMessages::RaiseError(TXlsErr::UnsupportedFormulaInCell, {row, column, 1});
    return a->Tokens();
}

TTableRecord& TCellList::GetTableRecord(int32_t row, int32_t column) const {
    TFormulaRecord& f = FormulaForLookup(row, column);
    TTableRecord* t = f.GetTableRecord();
    if (!t) XlsMessages::RaiseError(TXlsErr::UnsupportedFormulaInCell, {row, column, 1});
    return *t;
}

} // namespace tabulo
