/*
 * Writes a row's slots as BIFF8 cell records, works out the size they take, and copies slots from
 * one list to another while keeping the formula cache informed. SaveToStream splits the row into
 * runs: a run of two or more becomes one shared record, while a lone slot goes through SaveCell,
 * which maps its XF, to SaveCellWithXF, which picks the record type. SavedSize walks the same runs
 * without writing, so a change to the grouping in one must be made in the other. Chart cells skip
 * both the grouping and the XF mapping.
 */
#include "Source/XlsAdapter/Model/RowList.h"

#include <cmath>
#include <cstring>

#include "Source/XlsAdapter/Model/Biff8Limits.h"
#include "Source/XlsAdapter/Model/DataStream.h"
#include "Source/XlsAdapter/Model/SaveData.h"
#include "Source/XlsAdapter/Formulas/FormulaRecord.h"

namespace tabulo {

// Uses the cache pointer unchecked, so callers test FFormulaCache first.
void TBaseRowColRecordList::NotifyAdd(const TCell& cell) noexcept { FFormulaCache->OnAdd(cell); }

void TBaseRowColRecordList::NotifyDelete(const TCell& cell) noexcept { FFormulaCache->OnDelete(cell); }

// Copies go after the last slot without a search, so the source's columns must lie right of those
// already here, or Find stops working. A null source adds nothing.
void TBaseRowColRecordList::CopyFrom(const TBaseRowColRecordList* source, TSheetInfo* sheetInfo) {
    if (source == this) XlsMessages::RaiseError(TXlsErr::InternalError);
    if (!source) return;
    FItems.reserve(FItems.size() + source->FItems.size());
    for (const TCell& c : source->FItems) {
        FItems.push_back(c.CopyFor(sheetInfo));
        if (FFormulaCache) NotifyAdd(FItems.back());
    }
}

namespace {

// The index is checked before the cast narrows it to 16 bits.
uint16_t SavedXF(const TSaveData& saveData, int32_t xf) {
    return static_cast<uint16_t>(CheckBiff8XfIndex(saveData.GetBiff8FromCellXF(xf)));
}

} // namespace

void TBaseRowColRecordList::SaveCell(IDataStream& writer, const TSaveData& saveData, int32_t row, const TCell& cell) {
    SaveCellWithXF(writer, saveData, row, cell, SavedXF(saveData, cell.GetXF()));
}

void TBaseRowColRecordList::SaveCellWithXF(IDataStream& writer, const TSaveData& saveData, int32_t row,
                                           const TCell& cell, uint16_t xf) {
    CheckBiff8Row(row);
    CheckBiff8Col(cell.GetCol());
    // Row, column and XF take 6 bytes and the RK value 4, hence the length 10.
    if (cell.IsInline()) {
        writer.WriteHeader(TRKRecord::RecordId, 10);
        writer.WriteRow(row);
        writer.WriteCol(cell.GetCol());
        writer.WriteWord(xf);
        writer.WriteCardinal(cell.GetRK());
        return;
    }
    // Infinities and NaN have no place in a NUMBER record: they are saved as #NUM!, as a NUMBER
    // record object saves them.
    const double number = cell.GetDouble();
    if (cell.IsInlineDouble() && std::isfinite(number)) {
        writer.WriteHeader(TNumberRecord::RecordId, 14);
        writer.WriteRow(row);
        writer.WriteCol(cell.GetCol());
        writer.WriteWord(xf);
        uint8_t bytes[8];
        std::memcpy(bytes, &number, 8);
        writer.WriteBytes(bytes);
        return;
    }
    const TBaseRowColRecord* r = cell.GetRecord();
    // A slot with neither a number nor a record writes nothing.
    if (!cell.IsInlineDouble() && !r) return;
    // The inline test comes first so that r is only used for slots that hold a record.
    if (cell.IsInlineDouble() || r->HasInvalidValue()) {
        writer.WriteHeader(TBoolErrRecord::RecordId, 8);
        writer.WriteRow(row);
        writer.WriteCol(cell.GetCol());
        writer.WriteWord(xf);
        writer.WriteByte(fe_NUM);
        // The 1 marks the byte before it as an error code, not a boolean.
        writer.WriteByte(1);
        return;
    }
    // The length covers the 6 bytes of row, column and XF written here, besides the value bytes
    // the record adds.
    writer.WriteHeader(static_cast<uint16_t>(r->GetId()), static_cast<uint16_t>(r->TotalSizeNoHeaders()));
    writer.WriteRow(row);
    writer.WriteCol(cell.GetCol());
    writer.WriteWord(xf);
    r->SaveToStream(writer, saveData, row);
}

int64_t TBaseRowColRecordList::SaveToStream(IDataStream& writer, const TSaveData& saveData, int32_t row,
                                           bool useMultiple) const {
    const int64_t start = writer.Position();
    const size_t n = FItems.size();
    for (size_t i = 0; i < n;) {
        size_t end = i + 1;
        if (useMultiple)
            while (end < n && TCell::IsRunContinuation(FItems[end - 1], FItems[end], Biff8MaxCol)) ++end;
        if (end - i < 2) {
            SaveCell(writer, saveData, row, FItems[i]);
            i = end;
            continue;
        }
        const bool rk = FItems[i].IsInline();
        const size_t count = end - i;
        CheckBiff8Row(row);
        // Columns ascend, so checking the last one covers the whole run.
        CheckBiff8Col(FItems[end - 1].GetCol());
        // Row, first column and last column take 6 bytes; each number adds 6 (XF and RK), each
        // blank 2 (XF). Three numbers give a length of 24.
        writer.WriteHeader(rk ? TMulRKRecord::RecordId : TMulBlankRecord::RecordId,
                           static_cast<uint16_t>(6 + count * (rk ? 6 : 2)));
        writer.WriteRow(row);
        writer.WriteCol(FItems[i].GetCol());
        for (size_t k = i; k < end; ++k) {
            writer.WriteWord(SavedXF(saveData, FItems[k].GetXF()));
            if (rk) writer.WriteCardinal(FItems[k].GetRK());
        }
        writer.WriteCol(FItems[end - 1].GetCol());
        i = end;
    }
    return writer.Position() - start;
}

int64_t TBaseRowColRecordList::SavedSize(bool useMultiple) const {
    int64_t size = 0;
    const size_t n = FItems.size();
    for (size_t i = 0; i < n;) {
        size_t end = i + 1;
        if (useMultiple)
            while (end < n && TCell::IsRunContinuation(FItems[end - 1], FItems[end], Biff8MaxCol)) ++end;
        const int64_t count = static_cast<int64_t>(end - i);
        // The 10 is the 4-byte record header plus the 6 fixed bytes: three blanks take 16 bytes,
        // three numbers 28.
        if (count < 2)
            size += FItems[i].TotalSize();
        else
            size += 10 + count * (FItems[i].IsInline() ? 6 : 2);
        i = end;
    }
    return size;
}

int64_t TChartCellRecordList::SaveToStream(IDataStream& writer, const TSaveData& saveData, int32_t row) const {
    const int64_t start = writer.Position();
    for (const TCell& cell : *this) SaveCellWithXF(writer, saveData, row, cell, 0);
    return writer.Position() - start;
}

} // namespace tabulo
