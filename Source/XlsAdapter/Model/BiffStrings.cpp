/*
 * Reads and writes the length-prefixed strings of binary records, with narrow or wide characters
 * and optional formatting runs and far-east data. For strings inside one byte block, Layout does
 * the measuring for ReadBiffString and GetBiffStringSize, which accept truncated text. The Biff5
 * routines decode by code page and can rewrite a field in the newer form. TExcelString holds a
 * whole string: LoadFromRecord fills it across CONTINUE records, while TotalSize, WriteToBytes and
 * CopyToBytes must agree on the same layout.
 */
#include "Source/XlsAdapter/Model/BiffStrings.h"

#include <algorithm>

#include "Platform/Text/CodePages.h"
#include "Source/Core/Foundation/BitOps.h"
#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/Hash.h"
#include "Source/XlsAdapter/Model/ContinuedRecords.h"
#include "Source/XlsAdapter/Model/BaseRecord.h"

namespace tabulo {

namespace {

// Where the parts of one string lie, as its header declares them; the characters need not all be
// present.
struct TStringLayout {
    int64_t Count = 0;
    // Zero when the caller supplied the length, since the bytes then hold no count.
    int64_t CountBytes = 0;
    bool HasOption = false;
    uint8_t Option = 0;
    // An offset into the whole byte span, not from the start of the string. It can lie past the
    // end when the header is cut short.
    int64_t FirstChar = 0;
    // Counted from the string's start and including the count field, the runs and the far-east
    // data.
    int64_t Size = 0;
};

TStringLayout Layout(bool count16, std::span<const uint8_t> bytes, int64_t offset, std::optional<int32_t> givenLength) {
    TStringLayout l;
    if (givenLength) {
        l.Count = *givenLength;
    } else if (count16) {
        l.Count = BitOps::GetWord(bytes, offset);
        l.CountBytes = 2;
    } else {
        CheckByteRange(bytes, offset, 1);
        l.Count = bytes[static_cast<size_t>(offset)];
        l.CountBytes = 1;
    }
    int64_t pos = offset + l.CountBytes;
    // Nothing follows the count, so there is no option byte. The size is then the count field
    // alone, and ReadBiffString returns empty text.
    if (pos >= static_cast<int64_t>(bytes.size())) {
        l.Size = l.CountBytes;
        l.FirstChar = pos;
        return l;
    }
    l.HasOption = true;
    l.Option = bytes[static_cast<size_t>(pos)];
    ++pos;
    int64_t runs = 0, farEast = 0;
    const int64_t total = static_cast<int64_t>(bytes.size());
    if (l.Option & TExcelString::OptRich) {
        // A run count that is cut off is taken as zero, yet pos still moves on, which is how
        // FirstChar can pass the end.
        if (total - pos >= 2) runs = BitOps::GetWord(bytes, pos);
        pos += 2;
    }
    if (l.Option & TExcelString::OptFarEast) {
        if (total - pos >= 4) farEast = BitOps::GetCardinal(bytes, pos);
        pos += 4;
    }
    l.FirstChar = pos;
    // Bit 0 of the option byte doubles the character bytes. With a 16-bit count of 3, that bit set
    // and one run, the size is 6 + (2 + 1 + 2) + 4 = 15.
    l.Size = (l.Count << (l.Option & 1)) + (pos - offset) + 4 * runs + farEast;
    return l;
}

} // namespace

void ReadBiffString(bool count16, std::span<const uint8_t> bytes, int64_t offset, std::optional<int32_t> givenLength,
                    std::u16string& text, int64_t& size) {
    const TStringLayout l = Layout(count16, bytes, offset, givenLength);
    // This is the declared size even when the text below is cut, so offset + size may lie beyond
    // the bytes.
    size = l.Size;
    text.clear();
    if (!l.HasOption || l.Count <= 0) return;
    // Both the available length and the pointer are limited, because FirstChar may lie past the
    // end; nothing is then read.
    const int64_t available = std::max<int64_t>(0, static_cast<int64_t>(bytes.size()) - l.FirstChar);
    const uint8_t* p = bytes.data() + std::min<int64_t>(l.FirstChar, static_cast<int64_t>(bytes.size()));
    if (l.Option & TExcelString::OptWide) {
        // Characters are cut to the whole ones present.
        const int64_t chars = std::min<int64_t>(l.Count, available / 2);
        text.resize(static_cast<size_t>(chars));
        for (int64_t i = 0; i < chars; ++i)
            text[static_cast<size_t>(i)] = static_cast<char16_t>(LoadUInt16LE(p + 2 * i));
    } else {
        const int64_t chars = std::min<int64_t>(l.Count, available);
        // Each narrow byte becomes the code unit of the same value, which is Latin-1.
        text.assign(p, p + chars);
    }
}

int64_t GetBiffStringSize(bool count16, std::span<const uint8_t> bytes, int64_t offset,
                          std::optional<int32_t> givenLength) {
    return Layout(count16, bytes, offset, givenLength).Size;
}

bool HasWideChars(std::u16string_view text) {
    return std::any_of(text.begin(), text.end(), [](char16_t c) { return c > 0xFF; });
}

// Returns false at the first character above 0xFF, with those before it already written, so a
// caller must not use the bytes after a false result. The range is checked before anything is
// written.
bool StoreAsLatin1(std::u16string_view text, std::span<uint8_t> bytes, int64_t offset) {
    CheckByteRange(bytes, offset, static_cast<int64_t>(text.size()));
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] > 0xFF) return false;
        bytes[static_cast<size_t>(offset) + i] = static_cast<uint8_t>(text[i]);
    }
    return true;
}

// Unlike StoreAsLatin1 it always fills the whole length: a character above 0xFF becomes '?' and
// the result is false, but the rest is still stored.
bool StoreAsLatin1Lossy(std::u16string_view text, std::span<uint8_t> bytes, int64_t offset) {
    CheckByteRange(bytes, offset, static_cast<int64_t>(text.size()));
    bool exact = true;
    for (size_t i = 0; i < text.size(); ++i) {
        const bool fits = text[i] <= 0xFF;
        exact = exact && fits;
        bytes[static_cast<size_t>(offset) + i] = fits ? static_cast<uint8_t>(text[i]) : '?';
    }
    return exact;
}

std::u16string BytesToLatin1Text(std::span<const uint8_t> bytes, int64_t offset, int64_t count) {
    // A range that starts outside the bytes gives empty text instead of an error, and one that
    // runs past the end is cut.
    if (offset < 0 || offset >= static_cast<int64_t>(bytes.size()) || count <= 0) return {};
    const int64_t n = std::min<int64_t>(count, static_cast<int64_t>(bytes.size()) - offset);
    return std::u16string(bytes.begin() + offset, bytes.begin() + offset + n);
}

// With a code page, byteCount is a number of bytes to decode. Without one, the data is read as a
// newer string whose option byte stands at offset, and byteCount is its number of characters.
// count16 changes nothing in either case, because the length is given.
std::u16string ReadBiff5Chars(bool count16, std::span<const uint8_t> bytes, int64_t offset,
                              std::optional<int32_t> codePage, int32_t byteCount) {
    if (!codePage) {
        std::u16string text;
        int64_t size;
        ReadBiffString(count16, bytes, offset, byteCount, text, size);
        return text;
    }
    if (offset < 0 || offset > static_cast<int64_t>(bytes.size()) || byteCount <= 0) return {};
    const int64_t n = std::min<int64_t>(byteCount, static_cast<int64_t>(bytes.size()) - offset);
    return TCodePages::Decode(*codePage, bytes.subspan(static_cast<size_t>(offset), static_cast<size_t>(n)));
}

std::u16string ReadBiff5String(bool count16, std::span<const uint8_t> bytes, int64_t offset,
                               std::optional<int32_t> codePage) {
    if (!codePage) {
        std::u16string text;
        int64_t size;
        ReadBiffString(count16, bytes, offset, std::nullopt, text, size);
        return text;
    }
    // The count is in bytes here, so a double-byte code page can give fewer characters than it
    // says. The comma expression checks the range before the single byte is read.
    const int32_t count = count16 ? BitOps::GetWord(bytes, offset)
                                  : (CheckByteRange(bytes, offset, 1), bytes[static_cast<size_t>(offset)]);
    return ReadBiff5Chars(count16, bytes, offset + (count16 ? 2 : 1), codePage, count);
}

// Copies the first prefixLength bytes and writes the string after them with a 16-bit count,
// whatever width it had. The new body ends with the string; bytes that followed it are not carried
// over. A prefix of 4 and the narrow text "ab" give 4 + 2 + 1 + 2 = 9 bytes.
void ConvertBiff5StringField(bool count16, std::span<const uint8_t> body, int32_t prefixLength,
                             std::vector<uint8_t>& newBody, std::optional<int32_t> codePage) {
    if (body.empty()) {
        newBody.assign(body.begin(), body.end());
        return;
    }
    CheckByteRange(body, 0, prefixLength);
    const TExcelString s = TExcelString::FromText(2, ReadBiff5String(count16, body, prefixLength, codePage), false);
    newBody.assign(static_cast<size_t>(prefixLength) + static_cast<size_t>(s.TotalSize()), 0);
    std::copy(body.begin(), body.begin() + prefixLength, newBody.begin());
    s.CopyToBytes(newBody, prefixLength);
}

// ---------------------------------------------------------------------------------------------

TExcelString TExcelString::FromText(int32_t countWidth, std::u16string text, bool force16, std::vector<uint8_t> runBytes) {
    // A one-byte count cannot express more than 255 characters, and the next test does the same
    // for two bytes.
    if (countWidth == 1 && text.size() > 255) XlsMessages::RaiseError(TXlsErr::InvalidString);
    if (text.size() > 0xFFFF) XlsMessages::RaiseError(TXlsErr::InvalidString);
    TExcelString s;
    s.CountWidth = countWidth;
    if (force16 || HasWideChars(text)) s.OptionFlags |= OptWide;
    // The flag is set only along with the bytes, because the size and write methods go by the
    // flags.
    if (!runBytes.empty()) {
        s.OptionFlags |= OptRich;
        s.RunBytes = std::move(runBytes);
    }
    s.Text = std::move(text);
    s.Hash = MurmurHash3String(s.Text);
    return s;
}

int32_t TExcelString::TotalSize() const {
    // The text "abc" with a two-byte count takes 2 + 1 + 3 = 6 bytes narrow and 9 wide. The sum is
    // kept in 64 bits so that the limit below can be tested before narrowing.
    int64_t size = CountWidth + 1 + static_cast<int64_t>(Text.size()) * ((OptionFlags & OptWide) ? 2 : 1);
    if (OptionFlags & OptRich) size += 2 + static_cast<int64_t>(RunBytes.size());
    if (OptionFlags & OptFarEast) size += 4 + static_cast<int64_t>(FarEastBytes.size());
    if (size > INT32_MAX) throw ERangeError();
    return static_cast<int32_t>(size);
}

void TExcelString::WriteToBytes(std::span<uint8_t> bytes, int64_t position) const {
    // The count field is left to CopyToBytes, so its width comes off the total. Checking the whole
    // length here covers the unchecked writes that follow.
    const int64_t needed = TotalSize() - CountWidth;
    if (position < 0 || position + needed > static_cast<int64_t>(bytes.size())) throw ERangeError();
    size_t p = static_cast<size_t>(position);
    bytes[p++] = OptionFlags;
    if (OptionFlags & OptRich) {
        // The field holds the number of runs, four bytes each, not the number of bytes.
        const size_t runs = RunBytes.size() / 4;
        bytes[p++] = static_cast<uint8_t>(runs);
        bytes[p++] = static_cast<uint8_t>(runs >> 8);
    }
    if (OptionFlags & OptFarEast) {
        const uint32_t n = static_cast<uint32_t>(FarEastBytes.size());
        for (int i = 0; i < 4; ++i) bytes[p++] = static_cast<uint8_t>(n >> (8 * i));
    }
    if (OptionFlags & OptWide) {
        for (char16_t c : Text) {
            bytes[p++] = static_cast<uint8_t>(c);
            bytes[p++] = static_cast<uint8_t>(c >> 8);
        }
    } else {
        // Raises an error if the flags say narrow but the text has a character above 0xFF, instead
        // of dropping its high byte.
        if (!StoreAsLatin1(Text, bytes, static_cast<int64_t>(p)))
            XlsMessages::RaiseError(TXlsErr::InvalidString);
        p += Text.size();
    }
    if (OptionFlags & OptRich) {
        std::copy(RunBytes.begin(), RunBytes.end(), bytes.begin() + static_cast<long>(p));
        p += RunBytes.size();
    }
    // The run count and far-east size stand before the characters and their data after them, runs
    // first. Layout and LoadFromRecord rely on this order.
    if (OptionFlags & OptFarEast) std::copy(FarEastBytes.begin(), FarEastBytes.end(), bytes.begin() + static_cast<long>(p));
}

void TExcelString::CopyToBytes(std::span<uint8_t> bytes, int64_t position) const {
    if (position < 0 || position + CountWidth > static_cast<int64_t>(bytes.size())) throw ERangeError();
    const size_t p = static_cast<size_t>(position);
    bytes[p] = static_cast<uint8_t>(Text.size());
    if (CountWidth == 2) bytes[p + 1] = static_cast<uint8_t>(Text.size() >> 8);
    WriteToBytes(bytes, position + CountWidth);
}

// Clearing alone would keep the capacity, hence the shrink requests. OptionFlags stay as they
// were, so a string that was rich still writes a run count, now zero.
void TExcelString::FreeExtras() {
    RunBytes.clear();
    RunBytes.shrink_to_fit();
    FarEastBytes.clear();
    FarEastBytes.shrink_to_fit();
}

// Advances record and position past what it reads, moving into CONTINUE records where needed, so
// that the next string can be read from there.
void TExcelString::LoadFromRecord(int32_t countWidth, const TxBaseRecord*& record, int32_t& position, bool keepExtras) {
    // Emptied but not freed: a table of strings read into one object allocates only for its
    // longest texts.
    CountWidth = countWidth;
    OptionFlags = 0;
    Text.clear();
    RunBytes.clear();
    FarEastBytes.clear();
    Hash = 0;
    uint8_t buffer[4] = {0, 0, 0, 0};
    ReadContinuedBytes(record, position, std::span<uint8_t>(buffer, static_cast<size_t>(countWidth)));
    const int32_t count = countWidth == 2 ? LoadUInt16LE(buffer) : buffer[0];
    // In a lone 8-byte record, a zero count ends the string: no option byte is read, and the hash
    // is set as for any empty text.
    if (count == 0 && record && !record->Continue && record->Data.size() == 8) {
        Hash = MurmurHash3String(Text);
        return;
    }
    ReadContinuedBytes(record, position, std::span<uint8_t>(&OptionFlags, 1));
    int64_t runBytes = 0, farEastBytes = 0;
    if (OptionFlags & OptRich) {
        ReadContinuedBytes(record, position, std::span<uint8_t>(buffer, 2));
        runBytes = 4 * static_cast<int64_t>(LoadUInt16LE(buffer));
    }
    if (OptionFlags & OptFarEast) {
        ReadContinuedBytes(record, position, std::span<uint8_t>(buffer, 4));
        farEastBytes = BitOps::GetCardinal(std::span<const uint8_t>(buffer, 4), 0);
    }
    Text.reserve(static_cast<size_t>(count));
    ReadContinuedChars(record, position, Text, count, OptionFlags, OptionFlags);
    // Without keepExtras the run and far-east bytes are neither stored nor skipped here, and their
    // flags stay set.
    if (keepExtras && (runBytes > 0 || farEastBytes > 0)) {
        // The sizes come from the file: never allocate more than the record and its chain still hold.
        int64_t left = record ? static_cast<int64_t>(record->Data.size()) - position : 0;
        if (record)
            for (const TxBaseRecord* c = record->Continue.get(); c; c = c->Continue.get())
                left += static_cast<int64_t>(c->Data.size());
        // With 100 bytes in the record, position 90 and one CONTINUE of 20, 30 bytes are left; a
        // larger declared total raises the error before any resize.
        if (runBytes + farEastBytes > left) XlsMessages::RaiseError(TXlsErr::ErrorReadingRecord);
        RunBytes.resize(static_cast<size_t>(runBytes));
        ReadAcrossContinue(record, position, RunBytes.data(), nullptr, runBytes);
        FarEastBytes.resize(static_cast<size_t>(farEastBytes));
        ReadAcrossContinue(record, position, FarEastBytes.data(), nullptr, farEastBytes);
    }
    Hash = MurmurHash3String(Text);
}

// Compares flags as well as content, so the same text stored narrow and wide is unequal.
// CountWidth and Hash take no part; the hash covers only the text, so strings that differ just in
// formatting share it.
bool TExcelString::operator==(const TExcelString& other) const {
    return OptionFlags == other.OptionFlags && Text == other.Text && RunBytes == other.RunBytes &&
           FarEastBytes == other.FarEastBytes;
}

} // namespace tabulo
