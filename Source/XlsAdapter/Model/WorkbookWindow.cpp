/*
 * Builds default records for the workbook window, the recalculation engine and the extension
 * flags, and writes the one-value option records straight to a stream. The record classes work
 * directly on their raw bytes at fixed offsets. The window record corrects doubtful values in a
 * copy while saving, so its stored bytes stay as they were. The option writers keep no state and
 * emit header and body in one call.
 */
#include "Source/XlsAdapter/Model/WorkbookWindow.h"


#include "Source/Core/Foundation/BitOps.h"
#include "Source/Core/Foundation/Errors.h"
#include "Source/XlsAdapter/Model/DataStream.h"
#include "Source/XlsAdapter/Model/SaveData.h"

namespace tabulo {

// ---------------------------------------------------------------------------------------------
// WINDOW1

TRecordPtr<TWindow1Record> TWindow1Record::CreateDefault() {
    // The vector starts zeroed, so the position, the active tab and the first visible tab need no
    // assignment.
    std::vector<uint8_t> d(18);
    BitOps::SetWord(d, 4, 20985);
    BitOps::SetWord(d, 6, 12615);
    // 0x0038 is OptHorizontalScroll, OptVerticalScroll and OptShowTabs together: 0x08 + 0x10 +
    // 0x20.
    BitOps::SetWord(d, 8, 0x0038);
    BitOps::SetWord(d, 14, 1);
    BitOps::SetWord(d, 16, 600);
    return MakeRecord<TWindow1Record>(RecordId, std::move(d));
}

int32_t TWindow1Record::GetWidth() const {
    const int32_t w = GetWord(4);
    return w > 0 ? w : 1;
}

int32_t TWindow1Record::GetHeight() const {
    const int32_t h = GetWord(6);
    return h > 0 ? h : 1;
}

void TWindow1Record::SetActiveSheet(int32_t sheet) {
    SetWord(10, static_cast<uint16_t>(sheet));
    SetWord(12, 0);
    SetWord(14, 1);
}

std::vector<uint8_t> TWindow1Record::SavedData() const {
    std::vector<uint8_t> d = Data;
    // Each correction needs its bytes to be there: width and height end at byte 7, the options
    // word at byte 9. Shorter data is saved as it stands.
    if (d.size() >= 8) {
        BitOps::SetWord(d, 4, static_cast<uint16_t>(GetWidth()));
        BitOps::SetWord(d, 6, static_cast<uint16_t>(GetHeight()));
    }
    // The named option flags go up to 0x0040 and so lie in byte 8; clearing byte 9 loses none of
    // them.
    if (d.size() >= 10) d[9] = 0;
    return d;
}

void TWindow1Record::SaveToStream(IDataStream& writer, const TSaveData& saveData, int32_t row) const {
    if (saveData.Excludes(SaveExcludeWorkbookWindow)) return;
    SaveDataToStream(writer, SavedData());
    for (const TContinueRecord* c = Continue.get(); c != nullptr; c = c->Continue.get())
        c->SaveDataToStream(writer, c->Data);
}

void TWindow1Record::SaveToPxl(TPxlStream& stream, const TSaveData& saveData, int32_t row) const {
    // 61 is 0x3D, the same number as RecordId.
    stream.WriteByte(61);
    stream.WriteWord(0);
    stream.WriteWord(static_cast<uint16_t>(GetActiveSheet()));
}

// ---------------------------------------------------------------------------------------------
// RECALCID

TRecordPtr<TRecalcIdRecord> TRecalcIdRecord::Create(uint32_t engineId) {
    std::vector<uint8_t> d(8);
    BitOps::SetWord(d, 0, RecordId);
    BitOps::SetCardinal(d, 4, engineId);
    return MakeRecord<TRecalcIdRecord>(RecordId, std::move(d));
}

int64_t TRecalcIdRecord::GetEngineId() const { return Data.size() > 7 ? GetCardinal(4) : 0; }

void TRecalcIdRecord::SetEngineId(uint32_t engineId) {
    // Enlarging keeps the bytes already there and zeroes the new ones, so the record id has to be
    // put in for data that was empty.
    if (Data.size() < 8) {
        Data.resize(8);
        BitOps::SetWord(Data, 0, RecordId);
    }
    SetCardinal(4, engineId);
}

uint32_t TRecalcIdRecord::EngineIdForVersion(int32_t recalcVersion) {
    switch (recalcVersion) {
    case 2:
    case 8:
        return 179021;
    case 3:
        return 114210;
    case 4:
        return 125725;
    case 5:
        return 145621;
    case 6:
        return 152511;
    case 7:
        return 171027;
    default:
        TbuMessages::RaiseError(TTbuErr::InternalError);
    }
}

void TRecalcIdRecord::WriteRecalcId(IDataStream& writer, int32_t recalcVersion) {
    // Looked up before the header goes out, so an unknown version raises its error with nothing
    // written.
    const uint32_t id = EngineIdForVersion(recalcVersion);
    writer.WriteHeader(RecordId, 8);
    writer.WriteWord(RecordId);
    writer.WriteWord(0);
    writer.WriteCardinal(id);
}

// ---------------------------------------------------------------------------------------------
// BOOKEXT

TRecordPtr<TBookExtRecord> TBookExtRecord::CreateDefault() {
    std::vector<uint8_t> d(22);
    BitOps::SetWord(d, 0, RecordId);
    BitOps::SetCardinal(d, 12, 22);
    // Byte 20 with bit 0x02 is the flag GetShowInkAnnotation reads, so it starts out on.
    d[20] = 2;
    return MakeRecord<TBookExtRecord>(RecordId, std::move(d));
}

void TBookExtRecord::SetFlag16(uint16_t mask, bool v) {
    // Only the masked bits change: a word of 0x06 with mask 0x02 switched off becomes 0x04.
    const uint16_t w = GetWord(16);
    SetWord(16, static_cast<uint16_t>(v ? (w | mask) : (w & ~mask)));
}

void TBookExtRecord::SetByteFlag(size_t offset, uint8_t mask, bool v) {
    if (offset >= Data.size()) return;
    Data[offset] = static_cast<uint8_t>(v ? (Data[offset] | mask) : (Data[offset] & ~mask));
}

// ---------------------------------------------------------------------------------------------
// Option records

namespace WorkbookOptionRecords {

// The test is for exactly 1, so a stored 2 or 0xFFFF reads as false.
bool RecordDataAsBoolean(std::span<const uint8_t> data) { return data.size() >= 2 && BitOps::GetWord(data, 0) == 1; }

double RecordDataAsDouble(std::span<const uint8_t> data) { return data.size() > 7 ? BytesToDouble(data, 0) : 0; }

void WriteWordRecord(IDataStream& writer, int32_t id, uint16_t value) {
    writer.WriteHeader(static_cast<uint16_t>(id), 2);
    writer.WriteWord(value);
}

void WriteDelta(IDataStream& writer, double maxChange) {
    writer.WriteHeader(Delta, 8);
    writer.WriteBytes(DoubleToBytes(maxChange));
}

} // namespace WorkbookOptionRecords

int32_t TDocumentCustomPropertyComparer::Compare(const TDocumentCustomProperty& a,
                                                 const TDocumentCustomProperty& b) const {
    // Comparing instead of subtracting keeps ids of opposite sign from overflowing. Properties
    // with the same id and format identifier count as equal even when their names or values
    // differ.
    if (a.PropertyId != b.PropertyId) return a.PropertyId < b.PropertyId ? -1 : 1;
    const int c = a.FmtId.compare(b.FmtId);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

} // namespace tabulo
