/*
 * Reads and changes single fields directly in the little-endian body bytes of kept records, so a
 * record that is loaded and saved keeps every byte no setter touched. Getters take values at fixed
 * offsets, and some turn raw codes into the model's own numbers or fall back to a default when the
 * body has another shape. The factories start from zero-filled bodies and set only the bytes that
 * must differ. The name comment is the exception: its texts are copied out of the bytes once, and
 * no body is kept.
 */
#include "Source/XlsAdapter/Model/BinaryRecords.h"

#include <algorithm>
#include <cstring>

#include "Source/Core/Foundation/BitOps.h"
#include "Source/Core/Foundation/Errors.h"
#include "Source/XlsAdapter/Model/BiffStrings.h"
#include "Source/XlsAdapter/Model/EncryptionData.h"
#include "Source/XlsAdapter/Model/DataStream.h"
#include "Source/XlsAdapter/Model/SaveData.h"

namespace tabulo {

bool IsPivotViewContinuation(int32_t id) {
    switch (id) {
    case 0x00CD:
    case 0x00DC:
    case 0x01AD:
    case 0x0802:
    case 0x0803:
    case 0x0804:
    case 0x0805:
    case 0x0806:
    case 0x0807:
    case 0x080A:
    case 0x0864:
    case 0x0895:
        return true;
    default:
        return false;
    }
}

// The first three fields are numbers stored low byte first and the last eight bytes are plain
// bytes in order, so each part is loaded its own way.
TGuid TAutoFilter12Record::GetViewGuid() const {
    const auto bytes = GetBytes(44, 16);
    TGuid g;
    g.D1 = LoadUInt32LE(bytes.data());
    g.D2 = LoadUInt16LE(bytes.data() + 4);
    g.D3 = LoadUInt16LE(bytes.data() + 6);
    std::memcpy(g.D4, bytes.data() + 8, 8);
    return g;
}

// ---------------------------------------------------------------------------------------------
// Protection

TRecordPtr<TProt4RevPassRecord> TProt4RevPassRecord::CreateNew() {
    return MakeRecord<TProt4RevPassRecord>(RecordId, std::vector<uint8_t>(2, 0));
}

void TProt4RevPassRecord::SetPassword(std::u16string_view password) {
    SetWord(0, password.empty() ? 0 : XorPasswordVerifier(password));
}

TRecordPtr<TObjProtectRecord> CreateObjProtectRecord() {
    return MakeRecord<TObjProtectRecord>(0x0063, std::vector<uint8_t>(2, 0));
}

TRecordPtr<TScenProtectRecord> CreateScenProtectRecord() {
    return MakeRecord<TScenProtectRecord>(0x00DD, std::vector<uint8_t>(2, 0));
}

std::u16string TWriteAccessRecord::GetUserName() const {
    // Two count bytes and one option byte are the least a string needs; a shorter body gives an
    // empty name instead of a read past its end.
    if (Data.size() < 3) return {};
    TExcelString s;
    const TxBaseRecord* r = this;
    int32_t pos = 0;
    s.LoadFromRecord(2, r, pos, false);
    return s.Text;
}

void TWriteAccessRecord::SetUserName(std::u16string_view name) {
    std::u16string text(name.substr(0, std::min<size_t>(name.size(), 31)));
    const TExcelString s = TExcelString::FromText(2, std::move(text), false);
    const auto size = static_cast<size_t>(s.TotalSize());
    // The body never shrinks. With 112 existing bytes, "Ann" takes 2 + 1 + 3 = 6 and the other 106
    // become spaces; a body too short for the string grows to fit it.
    std::vector<uint8_t> data(std::max(Data.size(), size), 0x20);
    s.CopyToBytes(data, 0);
    Data = std::move(data);
}

void TWriteAccessRecord::SaveToStream(IDataStream& writer, const TSaveData& saveData, int32_t row) const {
    if (saveData.Options & 1) return;
    TxBaseRecord::SaveToStream(writer, saveData, row);
}

TInterfaceHdrRecord::TInterfaceHdrRecord(int32_t id, std::vector<uint8_t> data, TRecordPtr<TContinueRecord> chain)
    : TxBaseRecord(id, std::move(data), std::move(chain)) {
    // 0x04B0, low byte first, is 1200.
    if (Data.empty()) Data = {0xB0, 0x04};
}

void TInterfaceHdrRecord::SaveToStream(IDataStream& writer, const TSaveData&, int32_t) const {
    // The header announces the size of Data alone, and WriteRaw is what leaves the body
    // unencrypted, so both must keep covering the same bytes.
    writer.WriteHeader(static_cast<uint16_t>(Id), static_cast<uint16_t>(Data.size()));
    writer.WriteRaw(Data);
}

// ---------------------------------------------------------------------------------------------
// Calculation and compatibility options

std::vector<uint8_t> TFrtFlagRecord::NewData(int32_t id, uint32_t flag) {
    std::vector<uint8_t> d(16, 0);
    d[0] = static_cast<uint8_t>(id);
    d[1] = static_cast<uint8_t>(id >> 8);
    // Only the low byte of the flag is stored, which is enough for the 0 and 1 passed by the
    // factories below.
    d[12] = static_cast<uint8_t>(flag);
    return d;
}

TRecordPtr<TForceFullCalculationRecord> TForceFullCalculationRecord::CreateNew() {
    return MakeRecord<TForceFullCalculationRecord>(RecordId, NewData(RecordId, 0));
}

TRecordPtr<TCompressPicturesRecord> TCompressPicturesRecord::CreateNew() {
    return MakeRecord<TCompressPicturesRecord>(RecordId, NewData(RecordId, 1));
}

TRecordPtr<TCompat12Record> TCompat12Record::CreateNew() {
    // The flag is inverted in this record, so 0 makes a new one start with the check on.
    return MakeRecord<TCompat12Record>(RecordId, NewData(RecordId, 0));
}

TMTRSettingsRecord::TMTRSettingsRecord(int32_t id, std::vector<uint8_t> data, TRecordPtr<TContinueRecord> chain)
    : TxBaseRecord(id, std::move(data), std::move(chain)) {
    // GetThreadCount uses 0 for "disabled", so a stored count of 0 would make an enabled record
    // look switched off. Bodies under 24 bytes have no complete count and are left alone.
    if (Data.size() >= 24 && GetCardinal(20) == 0) SetCardinal(20, 1);
}

TRecordPtr<TMTRSettingsRecord> TMTRSettingsRecord::CreateNew() {
    std::vector<uint8_t> d(24, 0);
    d[0] = static_cast<uint8_t>(RecordId);
    d[1] = static_cast<uint8_t>(RecordId >> 8);
    d[12] = 1;
    // The word at 16 stays 0, which GetThreadCount reports as -1; the 1 here is the count kept in
    // reserve.
    d[20] = 1;
    return MakeRecord<TMTRSettingsRecord>(RecordId, std::move(d));
}

// Three words decide in turn: 12 enables, 16 says the count was chosen by hand, and 20 holds that
// count. The count means nothing unless the first two are 1.
int32_t TMTRSettingsRecord::GetThreadCount() const {
    if (GetCardinal(12) != 1) return 0;
    if (GetCardinal(16) != 1) return -1;
    return GetWord(20);
}

void TMTRSettingsRecord::SetThreadCount(int32_t count) {
    if (count == 0) {
        SetCardinal(12, 0);
        SetCardinal(16, 0);
        SetCardinal(20, 1);
    } else if (count == -1) {
        SetCardinal(12, 1);
        SetCardinal(16, 0);
        SetCardinal(20, 1);
    } else {
        SetCardinal(12, 1);
        SetCardinal(16, 1);
        // 8 is stored as 8, 5000 as 1024, and a negative count other than -1 as 1.
        SetCardinal(20, std::clamp(count, 1, 1024));
    }
}

// ---------------------------------------------------------------------------------------------
// Chart future records

int32_t TCrtMlFrtRecord::GetChartStyle(int32_t defaultStyle) const {
    if (Data.size() < 29 || GetTag() != 2 || GetWord(22) != 3) return defaultStyle;
    // A stored 5 gives style 105. A stored 60 gives 160, which is out of range and ends as 2, not
    // as defaultStyle; the default is kept for records of another shape.
    const int32_t style = GetWord(24) + 100;
    if ((style >= 1 && style <= 48) || (style >= 101 && style <= 148)) return style;
    return 2;
}

int32_t TCrtMlFrtRecord::GetThemeElement(int32_t defaultElement) const {
    if (Data.size() != 30 || GetTag() != 19 || GetWord(22) != 34) return defaultElement;
    // Entries 1 and 2 are swapped: a stored 36 gives element 2 and 37 gives element 1, while 35
    // gives 0 and 38 to 44 give 3 to 9.
    static constexpr int32_t Map[] = {0, 2, 1, 3, 4, 5, 6, 7, 8, 9};
    const int32_t v = GetWord(24);
    if (v < 35 || v > 44) return defaultElement;
    return Map[v - 35];
}

bool TCrtLayout12Record::ChecksumMatches(int32_t a, int32_t b, int32_t c) const {
    // Narrowing to 16 bits and widening again extends the sign: a xor of 0x8001 becomes -32767,
    // which matches a stored 0xFFFF8001.
    const auto expected = static_cast<int16_t>(static_cast<uint16_t>(a ^ b ^ c));
    return static_cast<int64_t>(static_cast<int32_t>(GetCardinal(12))) == expected;
}

int32_t TCrtLayout12Record::GetAutoLayoutType() const {
    if (XMode() != 0 || YMode() != 0 || WidthMode() != 0 || HeightMode() != 0) return 7;
    // The type sits in bits 1 to 4, so a word of 0x0006 gives 3. The 7 above marks a layout with
    // at least one mode set.
    return (GetWord(16) >> 1) & 0xF;
}

// Both position modes must be set for a manual layout. With only XMode set this is still true,
// although GetAutoLayoutType already returns 7.
bool TCrtLayout12Record::IsAutomatic() const { return !(XMode() != 0 && YMode() != 0); }

double TCrtLayout12Record::DoubleAt(int64_t offset) const {
    const auto b = GetBytes(offset, 8);
    double d;
    // Offsets such as 26 are not multiples of eight, so the bytes are copied instead of being read
    // through a double pointer.
    std::memcpy(&d, b.data(), 8);
    return d;
}

double TCrtLayout12Record::X() const { return DoubleAt(26); }
double TCrtLayout12Record::Y() const { return DoubleAt(34); }
double TCrtLayout12Record::Width() const { return DoubleAt(42); }
double TCrtLayout12Record::Height() const { return DoubleAt(50); }

// ---------------------------------------------------------------------------------------------
// NAMECMT

namespace {

// A string without count field: option byte, then count characters.
std::u16string ReadUncountedString(std::span<const uint8_t> data, size_t& pos, int64_t count) {
    // The option byte must be there even for a count of 0.
    if (pos >= data.size()) XlsMessages::RaiseError(TXlsErr::ErrorReadingRecord);
    const bool wide = (data[pos++] & 1) != 0;
    const auto bytes = static_cast<size_t>(count) * (wide ? 2 : 1);
    // The whole text is checked before the loop, so the loads inside need no test of their own.
    // pos ends just behind the string, where the next one starts.
    if (data.size() - pos < bytes) XlsMessages::RaiseError(TXlsErr::ErrorReadingRecord);
    std::u16string text;
    text.reserve(static_cast<size_t>(count));
    for (int64_t i = 0; i < count; ++i) {
        text.push_back(wide ? static_cast<char16_t>(LoadUInt16LE(data.data() + pos))
                            : static_cast<char16_t>(data[pos]));
        pos += wide ? 2 : 1;
    }
    return text;
}

} // namespace

TRecordPtr<TNameCmtRecord> TNameCmtRecord::CreateFromBiff(std::span<const uint8_t> data) {
    if (data.size() < 16) XlsMessages::RaiseError(TXlsErr::ErrorReadingRecord);
    const int64_t nameLength = LoadUInt16LE(data.data() + 12);
    const int64_t commentLength = LoadUInt16LE(data.data() + 14);
    auto r = MakeRecord<TNameCmtRecord>();
    // Both lengths come before both texts. With one-byte characters and lengths 3 and 5, the name
    // fills bytes 16 to 19 and the comment 20 to 25.
    size_t pos = 16;
    r->Name = ReadUncountedString(data, pos, nameLength);
    r->Comment = ReadUncountedString(data, pos, commentLength);
    return r;
}

TRecordPtr<TBaseRecord> TNameCmtRecord::ShallowClone() const {
    // The fields are copied by hand, so a field added to the class must be added here too.
    auto r = MakeRecord<TNameCmtRecord>();
    r->Name = Name;
    r->Comment = Comment;
    return r;
}

} // namespace tabulo
