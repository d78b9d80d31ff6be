#pragma once
// The two string forms of binary workbooks: BIFF8 Unicode strings (count, option byte, 8- or
// 16-bit characters, rich-text runs and far-east data) and BIFF5 code-page strings (count, bytes).
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tabulo {

class TxBaseRecord;

// Decodes a BIFF8 string inside one body: the count (givenLength when set, else a u16 or a byte at
// offset), the option byte, then the characters, cut to the bytes present. size is the string's
// size in bytes including runs and far-east data.
void ReadBiffString(bool count16, std::span<const uint8_t> bytes, int64_t offset, std::optional<int32_t> givenLength,
                    std::u16string& text, int64_t& size);
// The size ReadBiffString would report, without decoding.
int64_t GetBiffStringSize(bool count16, std::span<const uint8_t> bytes, int64_t offset,
                          std::optional<int32_t> givenLength = std::nullopt);

// True when a character is above U+00FF.
bool HasWideChars(std::u16string_view text);
// One byte per character; stops and returns false at the first character above U+00FF.
bool StoreAsLatin1(std::u16string_view text, std::span<uint8_t> bytes, int64_t offset);
// One byte per character, "?" for characters above U+00FF; false when any was replaced.
bool StoreAsLatin1Lossy(std::u16string_view text, std::span<uint8_t> bytes, int64_t offset);
// One character per byte; the count is cut to the bytes present.
std::u16string BytesToLatin1Text(std::span<const uint8_t> bytes, int64_t offset, int64_t count);

// With a code page: a count (byte or u16) and that many bytes decoded with it; without: a BIFF8
// string.
std::u16string ReadBiff5String(bool count16, std::span<const uint8_t> bytes, int64_t offset,
                               std::optional<int32_t> codePage);
// With a code page: byteCount bytes decoded with it; without: a BIFF8 string of that length.
std::u16string ReadBiff5Chars(bool count16, std::span<const uint8_t> bytes, int64_t offset,
                              std::optional<int32_t> codePage, int32_t byteCount);
// Rewrites a body whose string field starts at prefixLength into BIFF8 form: the prefix, then the
// text as a BIFF8 string with a u16 count. Everything after the string field is dropped; an empty
// body is passed through.
void ConvertBiff5StringField(bool count16, std::span<const uint8_t> body, int32_t prefixLength,
                             std::vector<uint8_t>& newBody, std::optional<int32_t> codePage);

// A BIFF8 string value.
struct TExcelString {
    static constexpr uint8_t OptWide = 0x01;
    static constexpr uint8_t OptFarEast = 0x04;
    static constexpr uint8_t OptRich = 0x08;

    int32_t CountWidth = 2; // 1 or 2 bytes
    uint8_t OptionFlags = 0;
    std::u16string Text;
    std::vector<uint8_t> RunBytes;     // 4 per run
    std::vector<uint8_t> FarEastBytes;
    int32_t Hash = 0;

    // Adapter error 15 when a 1-byte count cannot hold the text. Wide characters (or force16) set
    // option bit 0; run bytes set bit 3.
    static TExcelString FromText(int32_t countWidth, std::u16string text, bool force16,
                                 std::vector<uint8_t> runBytes = {});
    int32_t TotalSize() const;
    // The fields after the count.
    void WriteToBytes(std::span<uint8_t> bytes, int64_t position) const;
    // The count, then the fields.
    void CopyToBytes(std::span<uint8_t> bytes, int64_t position) const;
    void FreeExtras();
    // Reads one string across a record's CONTINUE chain: count, option byte, run count, far-east
    // size, characters, then (only with keepExtras) the run and far-east bytes. A count of 0 in an
    // 8-byte record without continuation is the empty string with no option byte.
    void LoadFromRecord(int32_t countWidth, const TxBaseRecord*& record, int32_t& position, bool keepExtras);
    bool operator==(const TExcelString& other) const;
};

} // namespace tabulo
