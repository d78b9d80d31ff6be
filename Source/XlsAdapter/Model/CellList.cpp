#include "Source/XlsAdapter/Model/CellList.h"

#include <algorithm>

#include "Source/Core/Values/CellAddress.h"
#include "Source/XlsAdapter/Formulas/FormulaRecord.h"
#include "Source/XlsAdapter/Formulas/SharedFormulas.h"

namespace tabulo {

TCellList::TCellList(TExcelFile* file, TColInfoList* colInfo)
    : FFile(file), FColInfo(colInfo), FFormulaCache(std::make_unique<TFormulaCache>()) {}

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
        // Geometric growth: an exact reserve here would move every row once per new row.
        if (static_cast<size_t>(row) >= FRows.capacity())
            FRows.reserve(std::max(static_cast<size_t>(row) + 1, FRows.capacity() * 2));
        // Rows between get empty entries; the row itself is sized like the row before it, so
        // the rows of a regular table are allocated once.
        while (Count() < row) FRows.emplace_back(0, FFormulaCache.get());
        FRows.emplace_back(row > 0 ? FRows[static_cast<size_t>(row) - 1].Count() : 0, FFormulaCache.get());
    }
    return FRows[static_cast<size_t>(row)];
}

void TCellList::AddCell(TCell cell, int32_t row, bool keepFormulas) {
    if (row < 0 || row > TbuConsts::MaxRowIndex) {
        cell.FreeRecord();
        XlsMessages::RaiseError(37, {row});
    }
    try {
        TCellAndRowRecordList& entry = RowForWrite(row);
        if (keepFormulas && cell.HasValue() && MergeIntoFormula(entry, cell)) {
            // The formula took the value as its cached result; the slot's record is done.
            cell.FreeRecord();
        } else {
            entry.AddOrReplace(cell);
        }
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

// ---- formulas ----

bool TCellList::MergeIntoFormula(TCellAndRowRecordList& entry, const TCell& cell) {
    int32_t index;
    if (!entry.Find(cell.GetCol(), index)) return false;
    const TCell existing = entry[index];
    TCellRecord* record = existing.GetCellRecord();
    if (!record || record->GetCellKind() != CellKindFormula || existing.GetRecord() == cell.GetRecord()) return false;
    TCellValue value;
    cell.GetValue(this, value);
    static_cast<TFormulaRecord*>(record)->SetResultFromCellValue(value);
    if (existing.GetXF() != cell.GetXF()) entry.SetXFAt(index, cell.GetXF());
    return true;
}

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

TFormulaRecord& TCellList::FormulaForLookup(int32_t row, int32_t column) const {
    if (row < 0 || row >= Count()) XlsMessages::RaiseError(37, {row});
    CheckColumn(column);
    TFormulaRecord* f = GetFormula(row, column);
    if (!f) XlsMessages::RaiseError(40);
    return *f;
}

TParsedTokenList& TCellList::GetArrayTokens(int32_t row, int32_t column) const {
    TFormulaRecord& f = FormulaForLookup(row, column);
    TArrayRecord* a = f.GetArrayRecord();
    if (!a) XlsMessages::RaiseError(8, {row, column, 1});
    return a->Tokens();
}

TTableRecord& TCellList::GetTableRecord(int32_t row, int32_t column) const {
    TFormulaRecord& f = FormulaForLookup(row, column);
    TTableRecord* t = f.GetTableRecord();
    if (!t) XlsMessages::RaiseError(8, {row, column, 1});
    return *t;
}

} // namespace tabulo
