/*
 * Converts protection settings to and from the little-endian bodies of their records. Passwords
 * become a 16-bit verifier, which protected ranges carry as hexadecimal text and records as a
 * number. For a FEAT record, IsProtectionFeat tests the type, JoinFeatChain gathers the continued
 * bytes and ReadProtectedRange parses them, while WriteProtectedRange builds the same layout in
 * reverse. The small byte readers check no bounds, so their callers test the size first.
 */
#include "Source/XlsAdapter/Model/ProtectRecords.h"

#include <algorithm>
#include <string>

#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/NumberText.h"
#include "Source/XlsAdapter/Model/Biff8Limits.h"
#include "Source/XlsAdapter/Model/BiffStrings.h"
#include "Source/XlsAdapter/Model/DataStream.h"
#include "Source/XlsAdapter/Model/EncryptionData.h"

namespace tabulo {

namespace {

// The caller must make sure that at + 1 lies inside the span.
uint16_t Word(std::span<const uint8_t> b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }
// The top byte is widened to unsigned before the shift, because 24 places could push a bit into
// the sign of an int. The caller guarantees four bytes from at.
uint32_t Cardinal(std::span<const uint8_t> b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t(b[at + 3]) << 24);
}

// A BIFF8 string with a u16 count at offset, when the bytes hold it whole.
std::optional<std::u16string> WholeString(std::span<const uint8_t> bytes, size_t offset, int64_t& size) {
    // An empty string may stop after its count, without the option byte.
    if (offset + 2 <= bytes.size() && bytes[offset] == 0 && bytes[offset + 1] == 0) {
        // The size tells the caller where the next field starts: 2 when the data ends right after
        // the count, otherwise 3 to step over the option byte.
        size = std::min<int64_t>(3, static_cast<int64_t>(bytes.size() - offset));
        return std::u16string();
    }
    if (offset + 3 > bytes.size()) return std::nullopt;
    std::u16string text;
    ReadBiffString(true, bytes, static_cast<int64_t>(offset), std::nullopt, text, size);
    // The size reported for the string is compared with the bytes present, so a text that is cut
    // off gives nothing instead of a partial name.
    if (static_cast<int64_t>(offset) + size > static_cast<int64_t>(bytes.size())) return std::nullopt;
    return text;
}

// A BIFF8 string with a u16 count: count, option byte, characters (8-bit when they fit).
void AppendString(std::vector<uint8_t>& out, std::u16string_view text) {
    // One wide character makes every character take two bytes. "AB" is written as 02 00 00 41 42.
    const bool wide = HasWideChars(text);
    out.push_back(static_cast<uint8_t>(text.size()));
    out.push_back(static_cast<uint8_t>(text.size() >> 8));
    out.push_back(wide ? 1 : 0);
    for (char16_t c : text) {
        out.push_back(static_cast<uint8_t>(c));
        if (wide) out.push_back(static_cast<uint8_t>(c >> 8));
    }
}

} // namespace

// ---- PASSWORD ----

TRecordPtr<TPasswordRecord> TPasswordRecord::Create(uint16_t verifier) {
    return MakeRecord<TPasswordRecord>(RecordId, std::vector<uint8_t>{uint8_t(verifier), uint8_t(verifier >> 8)});
}

TRecordPtr<TPasswordRecord> TPasswordRecord::CreateFromHash(std::u16string algorithmName, int32_t spinCount,
                                                            std::u16string saltValue, std::u16string hashValue) {
    // The verifier word stays 0, so IsSet depends on the hash text alone for such a record.
    auto r = CreateEmpty();
    r->AlgorithmName = std::move(algorithmName);
    r->SpinCount = spinCount;
    r->SaltValue = std::move(saltValue);
    r->HashValue = std::move(hashValue);
    return r;
}

void TPasswordRecord::SetPassword(std::u16string_view password) {
    // Computed before anything is cleared, so a password that raises an error leaves the record as
    // it was.
    const uint16_t verifier = password.empty() ? 0 : XorPasswordVerifier(password);
    AlgorithmName.clear();
    HashValue.clear();
    SaltValue.clear();
    SpinCount = 0;
    // A record read with less than its word is enlarged first, so that the verifier has a place to
    // go.
    if (Data.size() < 2) Data.resize(2);
    SetWord(0, verifier);
}

// ---- FILESHARING ----

TRecordPtr<TFileSharingRecord> TFileSharingRecord::CreateFromValues(bool readOnlyRecommended, bool verifierIsText,
                                                                     std::u16string_view userName,
                                                                     std::u16string_view passwordOrVerifier) {
    uint16_t verifier = 0;
    if (!verifierIsText)
        verifier = passwordOrVerifier.empty() ? 0 : XorPasswordVerifier(passwordOrVerifier);
    else if (passwordOrVerifier.size() <= 4)
        verifier = VerifierFromText(passwordOrVerifier);
    // Two words come first and the name follows at 4. A verifier text of "1A2B" puts 2B 1A at
    // bytes 2 and 3.
    std::vector<uint8_t> data = {uint8_t(readOnlyRecommended ? 1 : 0), 0, uint8_t(verifier), uint8_t(verifier >> 8)};
    AppendString(data, userName);
    return MakeRecord<TFileSharingRecord>(RecordId, std::move(data));
}

// Exactly 4 bytes pass as a body without a name. With 5 bytes a name has begun but its count is
// incomplete, so the body is refused.
bool TFileSharingRecord::IsReadable(std::span<const uint8_t> body) {
    int64_t size = 0;
    return body.size() >= 4 && (body.size() == 4 || WholeString(body, 4, size).has_value());
}

void TFileSharingRecord::SetPassword(std::u16string_view password) {
    SetWord(2, password.empty() ? 0 : XorPasswordVerifier(password));
}

// A missing or cut-off name reads as empty, the same as a name that is really empty.
std::u16string TFileSharingRecord::GetUserName() const {
    int64_t size = 0;
    return WholeString(Data, 4, size).value_or(std::u16string());
}

// ---- FEATHDR ----

namespace {

// Needs at least 19 bytes. Bytes 2 to 10 and the option word at 19 are left alone, so options
// already in the buffer survive.
void WriteFeatHdrHeader(std::vector<uint8_t>& d) {
    d[0] = 0x67;
    d[1] = 0x08;
    // u32 0x01000200 at 11: feature type 2 at 12 and the reserved 1 at 14.
    d[11] = 0x00;
    d[12] = 0x02;
    d[13] = 0x00;
    d[14] = 0x01;
    for (size_t i = 15; i < 19; ++i) d[i] = 0xFF;
}

std::vector<uint8_t> SheetProtectData(std::vector<uint8_t> data) {
    if (data.size() < TSheetProtectRecord::FixedSize) {
        std::vector<uint8_t> d(TSheetProtectRecord::FixedSize, 0);
        d[19] = 0x44;
        // The order matters: the bytes read replace the defaults, then the header is written over
        // them so that the record id and feature type hold whatever was read. With 20 bytes of
        // input, byte 19 comes from the record and bytes 20 to 22 stay 0.
        std::copy(data.begin(), data.end(), d.begin());
        WriteFeatHdrHeader(d);
        return d;
    }
    return data;
}

} // namespace

TSheetProtectRecord::TSheetProtectRecord(int32_t id, std::vector<uint8_t> data)
    : TFeatHdrRecord(id, SheetProtectData(std::move(data))) {}

TRecordPtr<TSheetProtectRecord> TSheetProtectRecord::CreateEmpty() {
    std::vector<uint8_t> d(FixedSize, 0);
    d[19] = 0x44;
    WriteFeatHdrHeader(d);
    return MakeRecord<TSheetProtectRecord>(RecordId, std::move(d));
}

// The bit is a position in the 16-bit word, so it must be 0 to 15; the other bits keep their
// values. Setting bit 10 ors in 0x0400.
void TSheetProtectRecord::SetOption(int32_t bit, bool value) {
    const uint16_t w = GetWord(19);
    SetWord(19, static_cast<uint16_t>(value ? (w | (1u << bit)) : (w & ~(1u << bit))));
}

TRecordPtr<TFeatHdrRecord> CreateFeatHdr(int32_t id, std::vector<uint8_t> data) {
    // The size is tested before the type byte is read. A protection header of 14 to 22 bytes is
    // accepted here and filled up to 23 by the TSheetProtectRecord constructor, so its option word
    // can be read.
    if (data.size() > 13 && data[12] == 2) return MakeRecord<TSheetProtectRecord>(id, std::move(data));
    return MakeRecord<TFeatHdrRecord>(id, std::move(data));
}

// ---- FEAT protected ranges ----

void TProtectedRange::SetRanges(std::vector<TXlsCellRange> ranges) {
    // Every element is checked before the move, so a failure leaves the old ranges in place. The
    // third element without a value is reported as "aRanges[2]".
    for (size_t i = 0; i < ranges.size(); ++i)
        if (!ranges[i].HasValue) {
            const std::string index = std::to_string(i);
            TbuMessages::RaiseError(TTbuErr::NullParameter,
                                    {u"aRanges[" + std::u16string(index.begin(), index.end()) + u"]"});
        }
    Ranges = std::move(ranges);
}

bool IsProtectionFeat(std::span<const uint8_t> data) {
    return data.size() >= 14 && Word(data, 0) == 0x0868 && Word(data, 12) == 2;
}

std::optional<std::vector<uint8_t>> JoinFeatChain(std::span<const uint8_t> body, const TContinueRecord* chain) {
    constexpr int32_t ContinueFrtId = 0x0812;
    constexpr size_t FrtHeaderSize = 4;
    std::vector<uint8_t> joined(body.begin(), body.end());
    for (const TContinueRecord* c = chain; c; c = c->Continue.get()) {
        // Decided for each part by its own id, so a chain may mix both kinds of continuation. A
        // null chain simply returns a copy of the body.
        size_t skip = 0;
        if (c->Id == ContinueFrtId) {
            if (c->Data.size() < FrtHeaderSize) return std::nullopt;
            skip = FrtHeaderSize;
        }
        joined.insert(joined.end(), c->Data.begin() + static_cast<std::ptrdiff_t>(skip), c->Data.end());
    }
    return joined;
}

std::optional<TProtectedRange> ReadProtectedRange(std::span<const uint8_t> data) {
    if (data.size() < 27) return std::nullopt;
    const size_t n = Word(data, 19);
    // After 27 fixed bytes come n references of 8 bytes, two u32 fields, the title and the
    // descriptor. With n = 2, after is 43, the verifier is at 47 and the title at 51.
    const size_t after = 27 + 8 * n;
    if (after + 8 > data.size()) return std::nullopt;
    TProtectedRange r;
    for (size_t i = 0; i < n; ++i) {
        const size_t at = 27 + 8 * i;
        // The file stores first row, last row, first column, last column, all 0-based, while
        // Create takes top, left, bottom, right, hence the offsets 0, 4, 2, 6. Only the end row
        // and column are expanded, matching the writer, which shrinks only those.
        r.Ranges.push_back(TXlsCellRange::Create(Word(data, at) + 1, Word(data, at + 4) + 1,
                                                 ExpandBiff8Row(Word(data, at + 2)) + 1,
                                                 ExpandBiff8Col(Word(data, at + 6)) + 1));
    }
    // Only the low 16 bits of the field are kept, and 0 gives an empty text.
    r.PasswordHash = VerifierText(static_cast<uint16_t>(Cardinal(data, after + 4)));
    int64_t size = 0;
    std::optional<std::u16string> title = WholeString(data, after + 8, size);
    if (!title) return std::nullopt;
    r.Name = std::move(*title);
    // WholeString never reports a size beyond the data, so rest is at most data.size(), and the
    // descriptor is empty when nothing follows the title.
    const size_t rest = after + 8 + static_cast<size_t>(size);
    r.SecurityDescriptor.assign(data.begin() + static_cast<std::ptrdiff_t>(rest), data.end());
    return r;
}

// The body is completed in memory before the writer is touched: the header needs the final size,
// and an error from a range, the hash or the size leaves no partial record in the output. The
// plain Password of the range is not written.
void WriteProtectedRange(IDataStream& writer, const TProtectedRange& range) {
    std::vector<uint8_t> d(27, 0);
    d[0] = 0x68;
    d[1] = 0x08;
    d[12] = 2;
    const size_t n = range.Ranges.size();
    // The count field has only two bytes.
    if (n > 0xFFFF) XlsMessages::RaiseError(TXlsErr::ErrorReadingRecord);
    d[19] = static_cast<uint8_t>(n);
    d[20] = static_cast<uint8_t>(n >> 8);
    TMemoryDataStream refs;
    for (const TXlsCellRange& c : range.Ranges) {
        refs.WriteRow(c.Top - 1);
        refs.WriteWord(static_cast<uint16_t>(ShrinkRowToBiff8(c.Bottom - 1)));
        refs.WriteCol(c.Left - 1);
        refs.WriteWord(static_cast<uint16_t>(ShrinkColToBiff8(c.Right - 1)));
    }
    d.insert(d.end(), refs.Data().begin(), refs.Data().end());
    const uint32_t hasDescriptor = range.SecurityDescriptor.empty() ? 0 : 1;
    const uint16_t verifier = VerifierFromText(range.PasswordHash);
    // Writes each value as four bytes, lowest first, so a present descriptor gives 01 00 00 00.
    for (uint32_t v : {hasDescriptor, uint32_t(verifier)})
        for (int s = 0; s < 32; s += 8) d.push_back(static_cast<uint8_t>(v >> s));
    AppendString(d, range.Name);
    d.insert(d.end(), range.SecurityDescriptor.begin(), range.SecurityDescriptor.end());
    // 8224 bytes is the largest body a BIFF8 record may have, and this writer does not split into
    // continuations. With an empty name and no descriptor, 1023 ranges still fit (8222 bytes).
    if (d.size() > 8224) XlsMessages::RaiseError(TXlsErr::ErrorReadingRecord);
    writer.WriteHeader(0x0868, static_cast<uint16_t>(d.size()));
    writer.WriteBytes(d);
}

// ---- options ----

bool& TSheetProtectionOptions::Action(int32_t bit) {
    // The order is the mapping: bit b selects element b - 2, so bit 10 is SelectLockedCells.
    // Moving an entry changes the meaning of the stored option bits.
    bool* actions[] = {&CellFormatting, &ColumnFormatting, &RowFormatting, &InsertColumns, &InsertRows,
                       &InsertHyperlinks, &DeleteColumns, &DeleteRows, &SelectLockedCells, &SortCellRange,
                       &EditAutoFilter, &EditPivotTables, &SelectUnlockedCells};
    if (bit < 2 || bit > 14) throw EArgumentOutOfRangeException();
    return *actions[bit - 2];
}

std::u16string VerifierText(uint16_t verifier) {
    if (verifier == 0) return {};
    static const char16_t digits[] = u"0123456789ABCDEF";
    std::u16string s(4, u'0');
    // Fills from the right, lowest digit first, and keeps leading zeros: 0x002B becomes "002B".
    for (int i = 0; i < 4; ++i) s[static_cast<size_t>(3 - i)] = digits[(verifier >> (4 * i)) & 0xF];
    return s;
}

uint16_t VerifierFromText(std::u16string_view text) {
    if (text.empty()) return 0;
    // The low 16 bits of what a longer text holds, as the verifier field keeps them.
    return static_cast<uint16_t>(ParseHexInt32(text));
}

} // namespace tabulo
