#include "Source/XlsAdapter/Model/CellList.h"

#include <algorithm>

#include "Source/Core/Values/CellAddress.h"

namespace tabulo {

TCellList::TCellList(TExcelFile* file, TColInfoList* colInfo) : FFile(file), FColInfo(colInfo) {}

TCellList::~TCellList() { Clear(); }

void TCellList::Clear() noexcept {
    // Rows release their slots from the last one, as a row list does.
    while (!FRows.empty()) FRows.pop_back();
    FLastRow = -1;
}

void TCellList::CheckRow(int32_t row) {
    if (row < 0 || row > TbuConsts::MaxRowIndex) XlsMessages::RaiseError(37, {row});
}

void TCellList::CheckColumn(int32_t column) {
    if (column < 0 || column > TbuConsts::MaxColumnIndex) XlsMessages::RaiseError(38, {column});
}

TCellAndRowRecordList& TCellList::RowForWrite(int32_t row) {
    if (row >= Count()) {
        FRows.reserve(static_cast<size_t>(row) + 1);
        // Rows between get empty entries; the row itself is sized like the row before it, so
        // the rows of a regular table are allocated once.
        while (Count() < row) FRows.emplace_back(0);
        FRows.emplace_back(row > 0 ? FRows[static_cast<size_t>(row) - 1].Count() : 0);
    }
    return FRows[static_cast<size_t>(row)];
}

void TCellList::AddCell(TCell cell, int32_t row) {
    if (row < 0 || row > TbuConsts::MaxRowIndex) {
        cell.FreeRecord();
        XlsMessages::RaiseError(37, {row});
    }
    try {
        RowForWrite(row).AddOrReplace(cell);
    } catch (...) {
        cell.FreeRecord();
        throw;
    }
    if (row != FLastRow) {
        // The loader has moved on: the row it left keeps no spare slots.
        if (FLastRow >= 0 && FLastRow < Count()) FRows[static_cast<size_t>(FLastRow)].TrimToCount();
        FLastRow = row;
    }
}

void TCellList::AddMultipleRecord(TRecordPtr<TMultipleValueRecord> record, int32_t row) {
    while (!record->Eof()) {
        int32_t column;
        TCell cell = record->NextCell(column);
        if (column > TbuConsts::MaxColumnIndex) {
            cell.FreeRecord();
            continue;
        }
        AddCell(cell, row);
    }
}

void TCellList::AddRowRecord(int32_t row, TRecordPtr<TRowRecord> rowRecord) {
    CheckRow(row);
    if (row < Count()) {
        TCellAndRowRecordList& entry = FRows[static_cast<size_t>(row)];
        if (!entry.RowRecord) entry.RowRecord = std::move(rowRecord);
        return;
    }
    RowForWrite(row).RowRecord = std::move(rowRecord);
}

bool TCellList::IsDefaultRowRecord(const TRowRecord& r, int32_t defaultHeight, bool defaultHidden) const {
    return (r.Flags & ~TRowRecord::FlagHidden) == 0 && r.IsHidden() == defaultHidden && r.GetHeight() == defaultHeight;
}

void TCellList::TrimRowRecords(int32_t defaultHeight, int32_t defaultOptions,
                               const std::function<bool(int32_t row)>& rowHasNotes) {
    const bool defaultHidden = (defaultOptions & 0x02) != 0;
    for (int32_t row = Count() - 1; row >= 0; --row) {
        TCellAndRowRecordList& entry = FRows[static_cast<size_t>(row)];
        if (entry.Count() > 0) {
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
    if (FLastRow >= Count()) FLastRow = -1;
}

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
        if (index >= entry.Count()) XlsMessages::RaiseError(38, {column});
    }
    const TCell& cell = FRows[static_cast<size_t>(row)][index];
    xf = cell.GetXF();
    cell.GetValue(this, value);
}

int32_t TCellList::GetCellXF(int32_t row, int32_t column, int32_t index) const {
    CheckRow(row);
    if (index < 0) {
        CheckColumn(column);
        if (row >= Count()) return -1;
        if (!FRows[static_cast<size_t>(row)].Find(column, index)) return -1;
    } else if (index >= GetRowEntry(row).Count()) {
        XlsMessages::RaiseError(38, {column});
    }
    return FRows[static_cast<size_t>(row)][index].GetXF();
}

TCell TCellList::GetSlot(int32_t row, int32_t column) const noexcept {
    if (row < 0 || row >= Count()) return TCell();
    int32_t index;
    const TCellAndRowRecordList& entry = FRows[static_cast<size_t>(row)];
    return entry.Find(column, index) ? entry[index] : TCell();
}

int32_t TCellList::ColCount() const noexcept {
    int32_t result = 0;
    for (const TCellAndRowRecordList& entry : FRows)
        if (entry.Count() > 0) result = std::max(result, entry[entry.Count() - 1].GetCol() + 1);
    return result;
}

TCellAndRowRecordList& TCellList::GetRowEntry(int32_t row) {
    if (row < 0 || row >= Count()) throw EArgumentOutOfRangeException();
    return FRows[static_cast<size_t>(row)];
}

const TCellAndRowRecordList& TCellList::GetRowEntry(int32_t row) const {
    if (row < 0 || row >= Count()) throw EArgumentOutOfRangeException();
    return FRows[static_cast<size_t>(row)];
}

void TCellList::EnsureRowRecord(int32_t row) {
    CheckRow(row);
    TCellAndRowRecordList& entry = RowForWrite(row);
    if (!entry.RowRecord) entry.RowRecord = TRowRecord::CreateEmpty(FDefaultRowHeight, (FDefaultRowOptions & 1) == 0);
}

void TCellList::DeleteCell(int32_t row, int32_t column) {
    CheckRow(row);
    CheckColumn(column);
    if (row >= Count()) return;
    int32_t index;
    TCellAndRowRecordList& entry = FRows[static_cast<size_t>(row)];
    if (entry.Find(column, index)) entry.Delete(index);
}

} // namespace tabulo
