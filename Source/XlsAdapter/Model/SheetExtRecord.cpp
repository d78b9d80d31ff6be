// SHEETEXT accessors (the class is declared with the other section records).
#include <cstring>

#include "Source/Core/Foundation/BitOps.h"
#include "Source/Core/Foundation/Errors.h"
#include "Source/XlsAdapter/Model/DataStream.h"
#include "Source/XlsAdapter/Model/SaveData.h"
#include "Source/Core/Values/ValueWorkbook.h"
#include "Source/XlsAdapter/Model/SectionRecords.h"

namespace tabulo {

// The byte array stays empty: with FSet on, the getters, the setters and SaveToStream work from
// the fields and leave Data unread.
TRecordPtr<TSheetExtRecord> TSheetExtRecord::CreateFromColor(const TExcelColor& color) {
    TRecordPtr<TSheetExtRecord> r(new TSheetExtRecord(RecordId, std::vector<uint8_t>()));
    r->FSet = true;
    r->FTabColor = color;
    return r;
}

TExcelColor TSheetExtRecord::GetTabColor() const {
    if (FSet) return FTabColor;
    // A record too short for the palette index has no colour.
    if (Data.size() < 18) return TExcelColor::AutomaticColor();
    const int32_t index = GetWord(16) & 0x7F;
    // The full colour at offset 24 counts only in a record of full length whose two palette
    // indexes agree. With 10 at offset 16 but 12 at offset 20, the result is palette colour 10.
    if (Data.size() >= DataLength && (GetWord(20) & 0x7F) == index) {
        try {
            // A range error here is swallowed, so a bad full colour falls back to the palette
            // index below.
            return TExcelColor::FromBiffColorStruct(Data, 24, 32, -1, false, 28, 28);
        } catch (const ERangeError&) {
        }
    }
    return TExcelColor::FromBiffIndex(index);
}

void TSheetExtRecord::SetTabColor(const TExcelColor& color) {
    if (!FSet) {
        // Both flags must be read before FSet turns on; afterwards their getters return the
        // fields, and the values in Data would be lost.
        FCondFmtCalc = GetCondFmtCalc();
        FNotPublished = GetNotPublished();
        FSet = true;
    }
    FTabColor = color;
}

bool TSheetExtRecord::GetCondFmtCalc() const {
    if (FSet) return FCondFmtCalc;
    return Data.size() < DataLength || (Data[20] & 0x80) != 0;
}

bool TSheetExtRecord::GetNotPublished() const {
    if (FSet) return FNotPublished;
    return Data.size() >= DataLength && (Data[21] & 0x01) != 0;
}

namespace {

// The 40-byte layout of a shorter record: its palette index (none without one) as the full colour
// too, conditional formats calculated and the sheet published, as a short record reads.
void Widen(TCompactBytes& data) {
    if (data.size() >= TSheetExtRecord::DataLength) return;
    std::vector<uint8_t> d(data.begin(), data.end());
    const uint8_t index = d.size() > 16 ? static_cast<uint8_t>(d[16] & 0x7F) : 0x7F;
    d.resize(TSheetExtRecord::DataLength, 0);
    BitOps::SetWord(d, 0, TSheetExtRecord::RecordId);
    BitOps::SetCardinal(d, 12, TSheetExtRecord::DataLength);
    // Both index copies get the same value, so GetTabColor goes on to the full colour. Index 10
    // gives 0x0A in byte 16 and 0x8A in byte 20, whose top bit is the calculation flag.
    d[16] = index;
    d[20] = static_cast<uint8_t>(index | 0x80);
    d[21] = 0;
    BitOps::SetCardinal(d, 24, 1);
    d[28] = index;
    data = TCompactBytes(d);
}

} // namespace

void TSheetExtRecord::SetCondFmtCalc(bool value) {
    if (FSet) {
        FCondFmtCalc = value;
        return;
    }
    // Byte 20 may not exist until Widen has run; the masks then change bit 7 alone and keep the
    // index.
    Widen(Data);
    Data[20] = static_cast<uint8_t>(value ? Data[20] | 0x80 : Data[20] & 0x7F);
}

void TSheetExtRecord::SetNotPublished(bool value) {
    if (FSet) {
        FNotPublished = value;
        return;
    }
    Widen(Data);
    Data[21] = static_cast<uint8_t>(value ? Data[21] | 0x01 : Data[21] & 0xFE);
}

void TSheetExtRecord::SaveToStream(IDataStream& writer, const TSaveData& saveData, int32_t row) const {
    if (!FSet) return TxBaseRecord::SaveToStream(writer, saveData, row);
    const TExcelColor color = FTabColor;
    if (color.ColorType < ctAutomatic || color.ColorType > ctIndexed) XlsMessages::RaiseInvalidRecords();
    int32_t index = color.ToBiffIndex(saveData.File, acAutomatic127);
    // Only 8 to 63 are kept as palette positions: 63 stays, while 7 and 64 both become 127.
    if (index < 8 || index >= 64) index = 127;
    writer.WriteHeader(static_cast<uint16_t>(RecordId), DataLength);
    writer.WriteWord(static_cast<uint16_t>(RecordId));
    // The 2-byte id, these 10 zeros and the 4-byte length put the index at offset 16, where
    // GetTabColor reads it.
    for (int i = 0; i < 10; ++i) writer.WriteByte(0);
    writer.WriteCardinal(DataLength);
    writer.WriteCardinal(static_cast<uint32_t>(index));
    // Index 10 with both flags on gives 0x0A + 0x80 + 0x100 = 0x18A.
    writer.WriteCardinal(static_cast<uint32_t>(index) | (FCondFmtCalc ? 0x80u : 0u) | (FNotPublished ? 0x100u : 0u));
    // Each branch writes 8 bytes, a type and a value, so the tint starts at offset 32 and the
    // record ends at the declared 40.
    switch (color.ColorType) {
    case ctRGB: {
        writer.WriteCardinal(2);
        const TUIColor rgb = color.GetRGB();
        writer.WriteByte(rgb.GetR());
        writer.WriteByte(rgb.GetG());
        writer.WriteByte(rgb.GetB());
        writer.WriteByte(0xFF);
        break;
    }
    case ctTheme:
        writer.WriteCardinal(3);
        writer.WriteCardinal(static_cast<uint32_t>(color.GetBiffThemeIndex()));
        break;
    case ctIndexed:
        writer.WriteCardinal(1);
        writer.WriteCardinal(static_cast<uint32_t>(index));
        break;
    default:
        writer.WriteCardinal(0);
        writer.WriteCardinal(0);
        break;
    }
    uint8_t tint[8];
    std::memcpy(tint, &color.Tint, 8);
    writer.WriteBytes(tint);
}

} // namespace tabulo
