/*
 * Reads and writes FoxPro tables: a header with field descriptions, fixed-length records and, for
 * memo fields, a second .fpt file of text blocks. An open table holds one record in FBuffer; the
 * field methods work on its bytes, while changed memo texts wait in FPendingMemos. AppendBlank or
 * Edit leaves the browse state and Commit returns to it, writing memos, then the record, then for
 * an append the count. These writes go into TBufferedFile caches, which Flush or Close passes to
 * the disk. A new table goes through CreateNew, CreateField and CreateExec.
 */
#include "Platform/Dbf/DbfTable.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cctype>
#include <cstring>
#include <ctime>
#include <limits>

#include "Platform/Text/CodePages.h"
#include "Source/Core/Foundation/AsciiText.h"
#include "Source/Core/Foundation/BitOps.h"
#include "Source/Core/Foundation/Utf.h"

namespace tabulo {

namespace {

constexpr uint8_t VersionFoxBase = 0x03;      // no memo file
constexpr uint8_t VersionFoxProMemo = 0xF5;   // FoxPro 2.x with a .fpt memo file
constexpr uint8_t CodePageMarkAnsi = 0x03;    // Windows-1252
constexpr uint8_t HeaderTerminator = 0x0D;
constexpr char EndOfFile = 0x1A;
constexpr uint32_t MemoHeaderSize = 512;
constexpr uint32_t MemoTypeText = 1;
constexpr int MaxNameLength = 10;
constexpr int MemoRefWidth = 10;

// Windows-1252 both ways without a converter per call: the tables come from the platform's code
// page layer once. The five bytes that Windows-1252 leaves undefined map to the C1 controls of
// the same value, as Windows itself does.
class TAnsi {
public:
    // Built on first use; the language makes the initialization of a local static safe between
    // threads, and afterwards the tables are only read.
    static const TAnsi& Get() {
        static const TAnsi instance;
        return instance;
    }
    char16_t Decode(uint8_t b) const { return FDecode[b]; }
    // 0 for characters the code page cannot hold (NUL itself is mapped by the caller).
    uint8_t Encode(char16_t c) const { return FEncode[c]; }

private:
    // FEncode has an entry for each char16_t value, so Encode needs no range check. Entries left
    // at 0 mean that the character has no byte.
    TAnsi() : FEncode(65536, 0) {
        std::array<uint8_t, 256> all;
        for (int i = 0; i < 256; ++i) all[i] = static_cast<uint8_t>(i);
        std::u16string decoded = TCodePages::Decode(TCodePages::AnsiCodePage, all);
        for (int i = 0; i < 256; ++i) {
            // Should the decoder not return exactly one character per byte, each byte stands for
            // the character of the same value.
            char16_t c = decoded.size() == 256 ? decoded[i] : char16_t(i);
            if (c == 0xFFFD) c = static_cast<char16_t>(i);
            FDecode[i] = c;
        }
        // Runs downwards so that the lowest byte wins if two bytes decode to the same character.
        // Byte 0 is left out because 0 already means "not found".
        for (int i = 255; i >= 1; --i) FEncode[FDecode[i]] = static_cast<uint8_t>(i);
    }
    std::array<char16_t, 256> FDecode{};
    std::vector<uint8_t> FEncode;
};

// Marks not listed, among them 0x03, which CreateExec writes, are taken as Windows-1252.
int CodePageOfMark(uint8_t mark) {
    switch (mark) {
    case 0x01: return 437;
    case 0x02: return 850;
    case 0x04: return 10000;
    case 0x64: return 852;
    case 0x65: return 866;
    case 0x66: return 865;
    case 0x67: return 861;
    case 0x6A: return 737;
    case 0x6B: return 857;
    case 0x78: return 950;
    case 0x79: return 949;
    case 0x7A: return 936;
    case 0x7B: return 932;
    case 0x7C: return 874;
    case 0x7D: return 1255;
    case 0x7E: return 1256;
    case 0xC8: return 1250;
    case 0xC9: return 1251;
    case 0xCA: return 1254;
    case 0xCB: return 1253;
    default: return 1252;
    }
}

// The numbers in the memo file are big-endian, while those in the table's header are
// little-endian.
void PutBE32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}
uint32_t GetBE32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
uint32_t GetBE16(const uint8_t* p) { return (uint32_t(p[0]) << 8) | p[1]; }

// The date of last update, as the header holds it: the year since 1900 (126 for 2026), the month
// and the day, today's.
void StoreLastUpdate(uint8_t* p) {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    // tm_year already counts from 1900; the clamp keeps a year after 2155 from wrapping round in
    // the single byte.
    p[0] = static_cast<uint8_t>(std::clamp(tm.tm_year, 0, 255));
    p[1] = static_cast<uint8_t>(tm.tm_mon + 1);
    p[2] = static_cast<uint8_t>(tm.tm_mday);
}

std::u16string Ascii(std::string_view s) { return FromAscii(s); }

std::u16string Num(int64_t v) { return Ascii(std::to_string(v)); }

std::u16string PathText(const std::filesystem::path& p) { return FromUtf8(p.string()); }

// Numbers, logical values and memo references may stand between spaces and tabs.
template <class Text> auto TrimBlanks(const Text& s) { return TrimAscii<TAsciiBlanks::SpaceTab>(s); }

// What a numeric field makes of a text.
struct TNumericText {
    // For the three refusals Text stays empty, and SetAsString turns the kind into an error
    // message.
    enum TKind { Stored, NotANumber, NotWhole, TooWide } Kind = Stored;
    std::string Text;  // the field's bytes, right-aligned, when stored
};

// A number of a numeric field, from its decimal text: rounded to `decimals` places (halves away
// from zero, as dBASE does) and written right-aligned. Works on the digits themselves, so that
// no binary rounding creeps in and integers of any field width stay exact. A field without
// decimals holds whole numbers only: a fraction is refused, not rounded into another number
// (a species number 7.5 is no species 8).
TNumericText FormatNumeric(std::u16string_view text, int width, int decimals) {
    // The number is held as digits plus pointPos, the place of the decimal point among them. For
    // 12.345 with width 8 and two decimals that is 12345 and 2; four digits are kept, the dropped
    // 5 rounds them up to 1235, and the result is 12.35 behind three blanks.
    const TNumericText notANumber{TNumericText::NotANumber, {}};
    const TNumericText tooWide{TNumericText::TooWide, {}};
    std::u16string_view t = TrimBlanks(text);
    size_t i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == u'+' || t[i] == u'-')) negative = t[i++] == u'-';
    std::string digits;  // all significant digits, integer part first
    int pointPos = -1;   // digits before the decimal point
    bool any = false;
    for (; i < t.size(); ++i) {
        char16_t c = t[i];
        if (c >= u'0' && c <= u'9') {
            any = true;
            // Zeros after the point are kept, since they set the place value of the digits behind
            // them.
            if (c == u'0' && digits.empty() && pointPos < 0) continue;  // leading zeros say nothing
            // The cap bounds the work on very long texts: fraction digits beyond it are dropped,
            // while that many integer digits fit no field.
            if (digits.size() < 4096) digits += static_cast<char>(c);
            else if (pointPos < 0) return tooWide;  // far too many integer digits
        } else if (c == u'.' && pointPos < 0) {
            pointPos = static_cast<int>(digits.size());
        } else {
            break;
        }
    }
    // A sign or a point without a digit is no number.
    if (!any) return notANumber;
    if (pointPos < 0) pointPos = static_cast<int>(digits.size());
    if (i < t.size() && (t[i] == u'e' || t[i] == u'E')) {
        ++i;
        bool expNegative = false;
        if (i < t.size() && (t[i] == u'+' || t[i] == u'-')) expNegative = t[i++] == u'-';
        if (i >= t.size()) return notANumber;
        int64_t exponent = 0;
        for (; i < t.size(); ++i) {
            if (t[i] < u'0' || t[i] > u'9') return notANumber;
            // Stops growing after six digits, so a long exponent cannot overflow; a value that
            // size is already far too wide or rounds to zero.
            if (exponent < 100000) exponent = exponent * 10 + (t[i] - u'0');
        }
        // The exponent only moves the point: 1.5e3 has digits 15 and pointPos 1, which becomes 4,
        // and padding later makes it 1500.
        pointPos += static_cast<int>(expNegative ? -exponent : exponent);
    }
    if (i != t.size()) return notANumber;

    // Drop leading zeros so that the position of the first significant digit is known.
    size_t lead = digits.find_first_not_of('0');
    // The value is zero. Resetting pointPos drops the exponent too, so 0e50 is stored as 0 and not
    // refused as too wide.
    if (lead == std::string::npos) {
        digits.clear();
        pointPos = 0;
    } else {
        digits.erase(0, lead);
        pointPos -= static_cast<int>(lead);
    }
    // Index of the first fraction digit. A number below 1 has a pointPos of 0 or less, and then
    // all its digits are fraction.
    const size_t fraction = static_cast<size_t>(std::max(pointPos, 0));
    if (decimals == 0 && digits.find_first_not_of('0', fraction) != std::string::npos)
        return {TNumericText::NotWhole, {}};
    // Also keeps the padding below short, as 1e999999 would otherwise build a string of a million
    // zeros.
    if (pointPos > width) return tooWide;  // more integer digits than the field holds
    // Keep the digits up to `decimals` places; round on the first one dropped.
    int keep = pointPos + decimals;
    std::string kept;
    bool roundUp = false;
    // No digit lies within the kept places. 0.006 with two decimals has digits 6 and pointPos -2,
    // so keep is 0; the 6 rounds up and leaves 0.01. With keep below 0 the value is too small to
    // round up.
    if (keep <= 0) {
        roundUp = keep == 0 && !digits.empty() && digits[0] >= '5';
        kept = std::string(static_cast<size_t>(decimals) + 1, '0');
        pointPos = 1;
        if (roundUp) {
            kept.back() = '1';
            roundUp = false;
        }
    } else {
        kept = digits.substr(0, std::min<size_t>(keep, digits.size()));
        if (static_cast<size_t>(keep) < digits.size()) roundUp = digits[keep] >= '5';
        kept.append(static_cast<size_t>(keep) - kept.size(), '0');
        // Carries through trailing nines: 9.995 with two decimals keeps 999, which turns to 000
        // with a 1 put in front, and pointPos moves from 1 to 2 for 10.00.
        if (roundUp) {
            int k = static_cast<int>(kept.size()) - 1;
            while (k >= 0 && kept[k] == '9') kept[k--] = '0';
            if (k >= 0) {
                ++kept[k];
            } else {
                kept.insert(kept.begin(), '1');
                ++pointPos;
            }
        }
        // Puts back the zeros between the point and the first digit: 0.05 has kept 5 and pointPos
        // -1, gets two zeros and becomes 005, read as 0 and 05.
        if (pointPos <= 0) {
            kept.insert(0, static_cast<size_t>(1 - pointPos), '0');
            pointPos = 1;
        }
    }
    std::string intPart = kept.substr(0, pointPos);
    std::string fracPart = kept.substr(pointPos);
    size_t nz = intPart.find_first_not_of('0');
    intPart = nz == std::string::npos ? "0" : intPart.substr(nz);
    // A negative number that rounds to zero is written without its sign.
    bool zero = intPart == "0" && fracPart.find_first_not_of('0') == std::string::npos;
    std::string out = (negative && !zero) ? "-" : "";
    out += intPart;
    if (decimals > 0) out += "." + fracPart;
    // Checked on the finished text, since the sign, the point and a carry all take room: -100 does
    // not fit a width of 3.
    if (static_cast<int>(out.size()) > width) return tooWide;
    return {TNumericText::Stored, std::string(static_cast<size_t>(width) - out.size(), ' ') + out};
}

// The logical value of a text: T, Y, TRUE, YES, .T. and F, N, FALSE, NO, .F. in any case.
std::optional<bool> ParseLogical(std::u16string_view text) {
    const std::u16string u = AsciiUpperCase(TrimBlanks(text));
    if (u == u"T" || u == u"Y" || u == u"TRUE" || u == u"YES" || u == u".T." || u == u".Y.") return true;
    if (u == u"F" || u == u"N" || u == u"FALSE" || u == u"NO" || u == u".F." || u == u".N.") return false;
    return std::nullopt;
}

// The value of an integer text: optional blanks around, an optional sign and decimal digits.
std::optional<int64_t> ParseInteger(std::string_view s) {
    s = TrimBlanks(s);
    // from_chars accepts a minus sign but no plus sign.
    if (!s.empty() && s[0] == '+') s.remove_prefix(1);
    int64_t v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // The pointer test refuses trailing characters, so 12.5 is no integer here, and a number
    // beyond 64 bits fails through ec.
    if (s.empty() || ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return v;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TDbfField

std::string_view TDbfField::Raw() const {
    // The view points into FBuffer and holds until the table moves to another record or closes.
    // Without a current record the buffer is empty and so is the result, which the readers below
    // treat as a blank field.
    FTable->RequireOpen();
    if (FTable->FBuffer.empty()) return std::string_view();
    return std::string_view(FTable->FBuffer).substr(FOffset, FWidth);
}

// Gives access in append or edit state only. Both states guarantee a filled FBuffer, so the empty
// case that Raw handles cannot arise here.
char* TDbfField::WritableRaw() const {
    FTable->RequireWritable();
    return FTable->FBuffer.data() + FOffset;
}

void TDbfField::RefuseValue(std::u16string_view value, std::u16string_view why) const {
    FTable->Fail(u"Field " + FName + u" cannot take the value '" + std::u16string(value) + u"': " +
                 std::u16string(why));
}

bool TDbfField::IsEmpty() const {
    if (FType == 'M') {
        // While a record is being changed, a memo text set but not yet committed counts, and not
        // the old reference in the buffer.
        if (FTable->FState != TDbfTable::TState::Browse && FTable->FPendingMemos[FIndex])
            return FTable->FPendingMemos[FIndex]->empty();
    }
    std::string_view raw = Raw();
    return TrimBlanks(raw).empty();
}

std::u16string TDbfField::AsString() const {
    std::string_view raw = Raw();
    switch (FType) {
    case 'C': {
        size_t e = raw.size();
        while (e > 0 && (raw[e - 1] == ' ' || raw[e - 1] == '\0')) --e;
        return FTable->Decode(raw.substr(0, e));
    }
    case 'N': return FTable->Decode(TrimBlanks(raw));
    case 'L': {
        char c = raw.empty() ? ' ' : raw[0];
        if (c == 'T' || c == 't' || c == 'Y' || c == 'y') return u"T";
        if (c == 'F' || c == 'f' || c == 'N' || c == 'n') return u"F";
        return u"";
    }
    case 'M': {
        if (FTable->FState != TDbfTable::TState::Browse && FTable->FPendingMemos[FIndex])
            return FTable->Decode(*FTable->FPendingMemos[FIndex]);
        std::optional<std::string> memo = FTable->ReadMemo(raw);
        return memo ? FTable->Decode(*memo) : std::u16string();
    }
    default: return FTable->Decode(raw);
    }
}

// In a logical field whatever is not T or Y, a blank or ? included, reads as false. In other
// fields an empty text is false, and a text that ParseLogical does not know raises an error.
bool TDbfField::AsBoolean() const {
    if (FType == 'L') {
        std::string_view raw = Raw();
        char c = raw.empty() ? ' ' : raw[0];
        return c == 'T' || c == 't' || c == 'Y' || c == 'y';
    }
    std::u16string text = AsString();
    if (TrimBlanks(text).empty()) return false;
    std::optional<bool> b = ParseLogical(text);
    if (!b) FTable->Fail(u"'" + text + u"' in field " + FName + u" is not a logical value");
    return *b;
}

// A blank field gives 0. The text is first read as a 64-bit integer and then checked against the
// 32-bit range, so a larger number raises EConvertError instead of being cut.
int32_t TDbfField::AsInteger() const {
    if (FType == 'L') FTable->Fail(u"Field " + FName + u" is a logical field and has no integer value");
    std::u16string text = AsString();
    std::u16string_view t = TrimBlanks(text);
    if (t.empty()) return 0;
    std::string ascii;
    // A character outside ASCII becomes a ?, which makes the parse fail.
    for (char16_t c : t) ascii += c < 0x80 ? static_cast<char>(c) : '?';
    std::optional<int64_t> v = ParseInteger(ascii);
    if (!v && FType == 'N') {
        // A numeric field with decimals: the nearest integer, halves to even.
        double d = 0;
        // Steps over a leading plus sign, which from_chars refuses.
        auto [p, ec] = std::from_chars(ascii.data() + (ascii[0] == '+'), ascii.data() + ascii.size(), d);
        if (ec == std::errc() && p == ascii.data() + ascii.size() && std::isfinite(d)) {
            // In the default rounding mode 2.5 gives 2 and 3.5 gives 4. The bounds below lie just
            // inside the 64-bit range, so that the cast is defined.
            double r = std::nearbyint(d);
            if (r >= -9.2e18 && r <= 9.2e18) v = static_cast<int64_t>(r);
        }
    }
    if (!v) throw EConvertError(u"'" + text + u"' is not a valid integer value");
    if (*v < std::numeric_limits<int32_t>::min() || *v > std::numeric_limits<int32_t>::max())
        throw EConvertError(u"'" + text + u"' is not a valid integer value");
    return static_cast<int32_t>(*v);
}

void TDbfField::SetAsString(std::u16string_view value) {
    // Called for memo fields too, where dst is not used: it raises the error when the table is not
    // in append or edit state.
    char* dst = WritableRaw();
    switch (FType) {
    case 'C': {
        std::string bytes = FTable->Encode(value);
        // A text longer than the field is cut at the field's width in bytes, without an error.
        size_t n = std::min<size_t>(bytes.size(), FWidth);
        std::memcpy(dst, bytes.data(), n);
        std::memset(dst + n, ' ', FWidth - n);
        return;
    }
    case 'N': {
        if (TrimBlanks(value).empty()) {
            std::memset(dst, ' ', FWidth);
            return;
        }
        // On success Text is exactly FWidth bytes long, which the copy below relies on. The
        // refusals raise an error before the buffer changes.
        const TNumericText number = FormatNumeric(value, FWidth, FDecimals);
        if (number.Kind == TNumericText::NotANumber) RefuseValue(value, u"it is not a number");
        if (number.Kind == TNumericText::NotWhole) RefuseValue(value, u"it is not a whole number");
        if (number.Kind == TNumericText::TooWide)
            RefuseValue(value, u"it does not fit a numeric field of width " + Num(FWidth) + u" with " +
                                   Num(FDecimals) + u" decimals");
        std::memcpy(dst, number.Text.data(), FWidth);
        return;
    }
    case 'L': {
        // A blank or a lone ? stores a blank, the state of a logical field that holds neither true
        // nor false.
        if (TrimBlanks(value).empty() || value == u"?") {
            dst[0] = ' ';
            return;
        }
        std::optional<bool> b = ParseLogical(value);
        if (!b) RefuseValue(value, u"it is not a logical value (T, F, Y, N, TRUE, FALSE, YES, NO)");
        dst[0] = *b ? 'T' : 'F';
        return;
    }
    // The text waits here until Commit writes it to the memo file, so that Cancel leaves nothing
    // behind there.
    case 'M': FTable->FPendingMemos[FIndex] = FTable->Encode(value); return;
    }
}

void TDbfField::SetAsBoolean(bool value) {
    if (FType != 'L') FTable->Fail(u"Field " + FName + u" is not a logical field and cannot take a logical value");
    WritableRaw()[0] = value ? 'T' : 'F';
}

// Goes through the decimal text, so a numeric field applies its width check, while character and
// memo fields store the digits.
void TDbfField::SetAsInteger(int64_t value) {
    if (FType == 'L') FTable->Fail(u"Field " + FName + u" is a logical field and cannot take the number " + Num(value));
    SetAsString(Num(value));
}

void TDbfField::Clear() {
    char* dst = WritableRaw();
    std::memset(dst, ' ', FWidth);
    // The empty text hides the old memo from readers at once and makes Commit store a blank
    // reference.
    if (FType == 'M') FTable->FPendingMemos[FIndex] = std::string();
}

// ---------------------------------------------------------------------------------------------
// TDbfTable

TDbfTable::~TDbfTable() { Close(); }

std::u16string TDbfTable::DisplayName() const {
    if (!FTableName.empty()) return FTableName;
    return FromUtf8(FPath.stem().string());
}

void TDbfTable::Fail(std::u16string_view message) const { throw EDbfError(std::u16string(message)); }

void TDbfTable::FailSys(std::u16string_view what, const std::filesystem::path& file) const {
    // Taken before the message is built, as that may change errno.
    int err = errno;
    throw EDbfError(std::u16string(what) + u" \"" + PathText(file) + u"\": " + FromUtf8(std::strerror(err)));
}

void TDbfTable::RequireOpen() const {
    if (FFd < 0) Fail(u"Table " + DisplayName() + u" is not open");
}

void TDbfTable::RequireWritable() const {
    RequireOpen();
    if (FState == TState::Browse) Fail(u"Table " + DisplayName() + u" is not in append or edit mode");
}

// Windows-1252 goes byte by byte through the table, one character per byte; other code pages go to
// TCodePages, where the character count may differ from the byte count.
std::u16string TDbfTable::Decode(std::string_view bytes) const {
    if (FCodePage == TCodePages::AnsiCodePage) {
        const TAnsi& ansi = TAnsi::Get();
        std::u16string out(bytes.size(), u'\0');
        for (size_t i = 0; i < bytes.size(); ++i) out[i] = ansi.Decode(static_cast<uint8_t>(bytes[i]));
        return out;
    }
    return TCodePages::Decode(FCodePage, std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

// Under Windows-1252 a character without a byte becomes a ?, and a surrogate pair becomes a single
// one. FirstCharacterNotStored tells in advance whether that would happen.
std::string TDbfTable::Encode(std::u16string_view text) const {
    if (FCodePage != TCodePages::AnsiCodePage) return TCodePages::Encode(FCodePage, text);
    const TAnsi& ansi = TAnsi::Get();
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        if (c == 0) {
            out += '\0';
            continue;
        }
        uint8_t b = ansi.Encode(c);
        if (b == 0) {
            b = '?';
            // A surrogate pair is one character the code page cannot hold.
            if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) ++i;
        }
        out += static_cast<char>(b);
    }
    return out;
}

// Returns the first character that would not survive storing, or nothing when the whole text can
// be held.
std::optional<char32_t> TDbfTable::FirstCharacterNotStored(std::u16string_view text) const {
    const bool ansi = FCodePage == TCodePages::AnsiCodePage;
    const TAnsi& table = TAnsi::Get();
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        // Every code page of a table holds ASCII: the common case, decided at once.
        bool stored = c < 0x80;
        if (!stored && ansi) {
            stored = table.Encode(c) != 0;
        } else if (!stored) {
            // Outside Windows-1252 the character is encoded and decoded again; it counts as stored
            // only when it comes back unchanged, which also catches replacement by a similar
            // character.
            const std::string bytes = TCodePages::Encode(FCodePage, text.substr(i, 1));
            const std::span decoded(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
            stored = !bytes.empty() && (bytes != "?" || c == u'?') &&
                     TCodePages::Decode(FCodePage, decoded) == text.substr(i, 1);
        }
        if (stored) continue;
        const bool pair = c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
                          text[i + 1] <= 0xDFFF;
        // Joins a surrogate pair into its code point: D83D and DE00 give 0x10000 + 0xF400 + 0x200
        // = 0x1F600.
        if (pair)
            return 0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00);
        return c;
    }
    return std::nullopt;
}

// The character behind c in the byte order of the table's code page, so that A gives B. There is
// none for a character that is not stored in exactly one byte, or when no usable byte follows.
std::optional<char16_t> TDbfTable::NextCharacter(char16_t c) const {
    if (c == 0 || FirstCharacterNotStored(std::u16string_view(&c, 1))) return std::nullopt;
    const std::string bytes = Encode(std::u16string_view(&c, 1));
    if (bytes.size() != 1) return std::nullopt;
    for (unsigned b = static_cast<uint8_t>(bytes[0]) + 1u; b <= 0xFF; ++b) {
        const std::u16string next = Decode(std::string(1, static_cast<char>(b)));
        // A byte that stands for no character of its own (a lead byte of a double-byte code page).
        if (next.size() != 1 || next[0] == 0xFFFD || FirstCharacterNotStored(next)) continue;
        // Accepts a byte only if its character encodes back to the same byte, which skips
        // duplicates that belong to another byte.
        if (Encode(next) == std::string(1, static_cast<char>(b))) return next[0];
    }
    return std::nullopt;
}

// Only notes the definition; no file is touched before CreateExec. A refused call leaves no
// definition open, because FDefining is cleared first and set last.
void TDbfTable::CreateNew(const std::filesystem::path& fileName, int tableType, int fieldCount) {
    FDefining = false;
    FNewFields.clear();
    if (tableType != FoxProTableType)
        Fail(u"Table type " + Num(tableType) + u" is not supported; only FoxPro tables (type 2) can be created");
    if (fieldCount < 1 || fieldCount > 65535)
        Fail(u"A table is created with 1 to 65535 fields, not " + Num(fieldCount));
    if (fileName.empty()) Fail(u"The new table has no file name");
    FNewFile = fileName;
    FNewFieldCount = fieldCount;
    FDefining = true;
}

// A field that fails a check is not added, and the definition stays open for the next call.
void TDbfTable::CreateField(std::u16string_view name, char type, int width, int decimals) {
    if (!FDefining) Fail(u"No new table is being defined; call CreateNew first");
    std::u16string shown(name);
    if (static_cast<int>(FNewFields.size()) >= FNewFieldCount)
        Fail(u"Field " + shown + u" is one more than the " + Num(FNewFieldCount) + u" fields declared for the table");
    bool nameOk = !name.empty() && name.size() <= MaxNameLength &&
                  ((name[0] >= u'A' && name[0] <= u'Z') || (name[0] >= u'a' && name[0] <= u'z'));
    for (char16_t c : name)
        if (!((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_'))
            nameOk = false;
    if (!nameOk)
        Fail(u"Invalid field name '" + shown +
             u"': a field name has 1 to 10 ASCII letters, digits or underscores and begins with a letter");
    // Names are kept in upper case, so Name and NAME count as duplicates.
    const std::u16string upper = AsciiUpperCase(name);
    for (const TFieldDef& f : FNewFields)
        if (f.Name == upper) Fail(u"Duplicate field name '" + upper + u"'");
    char t = static_cast<char>(std::toupper(static_cast<unsigned char>(type)));
    switch (t) {
    case 'C':
        if (width < 1 || width > 254)
            Fail(u"Invalid width " + Num(width) + u" for character field " + upper + u": it must be 1 to 254");
        if (decimals != 0) Fail(u"Character field " + upper + u" cannot have decimals");
        break;
    case 'N':
        if (width < 1 || width > 20)
            Fail(u"Invalid width " + Num(width) + u" for numeric field " + upper + u": it must be 1 to 20");
        // With decimals, room must remain for the point and one digit before it: width 5 allows at
        // most 3 decimals, as in 1.234.
        if (decimals < 0 || decimals > 15 || (decimals > 0 && decimals > width - 2))
            Fail(u"Invalid number of decimals " + Num(decimals) + u" for numeric field " + upper + u" of width " +
                 Num(width));
        break;
    case 'L':
        if (width != 1) Fail(u"Invalid width " + Num(width) + u" for logical field " + upper + u": it must be 1");
        if (decimals != 0) Fail(u"Logical field " + upper + u" cannot have decimals");
        break;
    case 'M':
        if (width != 10) Fail(u"Invalid width " + Num(width) + u" for memo field " + upper + u": it must be 10");
        if (decimals != 0) Fail(u"Memo field " + upper + u" cannot have decimals");
        break;
    default:
        Fail(u"Invalid field type '" + std::u16string(1, static_cast<char16_t>(static_cast<unsigned char>(type))) +
             u"' for field " + upper + u": the types are C, N, L and M");
    }
    FNewFields.push_back({std::move(upper), t, width, decimals});
}

// Lays out the header in memory, then creates the memo file if needed and the table file,
// truncating files of those names. The definition is used up even on failure, so another attempt
// starts with CreateNew. The new table is left closed.
void TDbfTable::CreateExec() {
    if (!FDefining) Fail(u"No new table is being defined; call CreateNew first");
    FDefining = false;
    std::vector<TFieldDef> fields = std::move(FNewFields);
    FNewFields.clear();
    if (fields.empty()) Fail(u"The table " + PathText(FNewFile.filename()) + u" has no fields");
    // Starts at 1 for the flag byte in front of the fields. A C field of 10, an N field of 5 and
    // an L field make 17 bytes.
    uint32_t recordLength = 1;
    bool hasMemo = false;
    for (const TFieldDef& f : fields) {
        recordLength += f.Width;
        hasMemo = hasMemo || f.Type == 'M';
    }
    // 32 fixed bytes, 32 per field and the end mark of the field list: three fields give 129. Both
    // lengths must fit 16-bit header fields, hence the checks below.
    uint32_t headerLength = 32 + 32 * static_cast<uint32_t>(fields.size()) + 1;
    if (recordLength > 65535) Fail(u"The record of the table is " + Num(recordLength) + u" bytes; at most 65535 fit");
    if (headerLength > 65535) Fail(u"The table has too many fields");
    // The open table may be the very file about to be truncated, so its cached changes are written
    // and its descriptor closed first.
    if (Active()) Close();

    // One byte more than the header, for the end-of-file mark that follows it in a table without
    // records.
    std::vector<uint8_t> header(headerLength + 1, 0);
    header[0] = hasMemo ? VersionFoxProMemo : VersionFoxBase;
    StoreLastUpdate(&header[1]);
    StoreUInt32LE(&header[4], 0);
    StoreUInt16LE(&header[8], headerLength);
    StoreUInt16LE(&header[10], recordLength);
    header[29] = CodePageMarkAnsi;
    uint32_t offset = 1;
    for (size_t i = 0; i < fields.size(); ++i) {
        uint8_t* d = &header[32 + 32 * i];
        for (size_t k = 0; k < fields[i].Name.size(); ++k) d[k] = static_cast<uint8_t>(fields[i].Name[k]);
        d[11] = static_cast<uint8_t>(fields[i].Type);
        StoreUInt32LE(d + 12, offset);
        d[16] = static_cast<uint8_t>(fields[i].Width);
        d[17] = static_cast<uint8_t>(fields[i].Decimals);
        offset += fields[i].Width;
    }
    header[headerLength - 1] = HeaderTerminator;
    header[headerLength] = static_cast<uint8_t>(EndOfFile);

    std::filesystem::path memoPath = FNewFile;
    memoPath.replace_extension(".fpt");
    if (hasMemo) {
        // The memo file first: a table whose memo file is missing cannot be opened.
        int mfd = ::open(memoPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (mfd < 0) FailSys(u"Cannot create the memo file", memoPath);
        std::vector<uint8_t> memoHeader(MemoHeaderSize, 0);
        // The number of the first free block, right behind the memo header. ReadMemoHeader reads
        // it back, and the block size from bytes 6 and 7.
        PutBE32(&memoHeader[0], MemoHeaderSize / MemoBlockSize);
        memoHeader[6] = 0;
        memoHeader[7] = MemoBlockSize;
        try {
            WriteAt(mfd, memoHeader.data(), memoHeader.size(), 0, memoPath);
        } catch (...) {
            ::close(mfd);
            throw;
        }
        ::close(mfd);
    }
    int fd = ::open(FNewFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) FailSys(u"Cannot create the table", FNewFile);
    try {
        WriteAt(fd, header.data(), header.size(), 0, FNewFile);
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
    // Set once the files are written; Open prefers this path when it matches the table name.
    FCreatedFile = FNewFile;
}

// Builds the path from the folder and the table name and settles differences in case. If nothing
// matches, the path stays as built and opening it raises the error.
void TDbfTable::Open() {
    std::filesystem::path wanted = FDatabaseName / (ToUtf8(FTableName) + ".dbf");
    std::error_code ec;
    // The table this component has just created is the one meant, even when a file of the same
    // name in another case lies beside it.
    if (!FCreatedFile.empty() && FCreatedFile.parent_path() == wanted.parent_path() &&
        AsciiEqualsIgnoreCase(FromUtf8(FCreatedFile.filename().string()),
                              FromUtf8(wanted.filename().string())) &&
        std::filesystem::exists(FCreatedFile, ec)) {
        wanted = FCreatedFile;
    } else if (!std::filesystem::exists(wanted, ec)) {
        // Table names are matched without case, as Windows folders do.
        std::filesystem::path folder = FDatabaseName.empty() ? std::filesystem::path(".") : FDatabaseName;
        std::u16string want = FTableName + u".dbf";
        for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            if (AsciiEqualsIgnoreCase(FromUtf8(it->path().filename().string()), want)) {
                wanted = FDatabaseName / it->path().filename();
                break;
            }
        }
    }
    Open(wanted);
}

// Closes the previous table first, so fields obtained from it are no longer valid. On success the
// first record is loaded, or FEof is set when there is none.
void TDbfTable::Open(const std::filesystem::path& fileName) {
    Close();
    FPath = fileName;
    // Opened for reading and writing, so a file without write permission is refused even if it is
    // only to be read.
    FFd = ::open(fileName.c_str(), O_RDWR | O_CLOEXEC);
    if (FFd < 0) FailSys(u"Cannot open the table", fileName);
    try {
        struct stat st{};
        if (::fstat(FFd, &st) != 0) FailSys(u"Cannot read the table", FPath);
        FFile.Attach(FFd, FPath, static_cast<uint64_t>(st.st_size));
        ReadHeader();
        if (FHasMemo) ReadMemoHeader();
    } catch (...) {
        // Releases whatever was opened so far, the memo file included, before the error goes on.
        Close();
        throw;
    }
    FBuffer.clear();
    FRecNo = -1;
    FEof = FRecordCount == 0;
    FState = TState::Browse;
    // One entry per field, as the field methods index this list with FIndex.
    FPendingMemos.assign(FFields.size(), std::nullopt);
    if (FRecordCount > 0) ReadRecord(0);
}

// Checks the header before its values are used and builds FFields from it. Each check raises an
// error that names the reason, and Open then closes the table.
void TDbfTable::ReadHeader() {
    const uint64_t fileSize = FFile.Size();
    auto damaged = [&](std::u16string_view why) {
        Fail(u"The table \"" + PathText(FPath) + u"\" is damaged or not a FoxPro table: " + std::u16string(why));
    };
    if (fileSize < 33) damaged(u"the file is too short");
    uint8_t head[32];
    FFile.Read(head, sizeof head, 0);
    if (head[0] != VersionFoxBase && head[0] != VersionFoxProMemo) damaged(u"unknown version byte");
    FHeaderLength = LoadUInt16LE(head + 8);
    FRecordLength = LoadUInt16LE(head + 10);
    // The lower bound guarantees at least one byte behind the fixed part, the upper one that the
    // whole field list can be read.
    if (FHeaderLength < 33 || FHeaderLength > fileSize) damaged(u"bad header length");
    if (FRecordLength < 2) damaged(u"bad record length");
    FCodePage = CodePageOfMark(head[29]);

    std::vector<uint8_t> desc(FHeaderLength - 32);
    FFile.Read(desc.data(), desc.size(), 32);
    FFields.clear();
    FHasMemo = false;
    uint32_t offset = 1;
    for (size_t pos = 0;; pos += 32) {
        if (pos >= desc.size()) damaged(u"the field list has no end mark");
        // The list ends at the mark, which may come before the end of the header; records start at
        // FHeaderLength all the same.
        if (desc[pos] == HeaderTerminator) break;
        if (pos + 32 > desc.size()) damaged(u"a field description is cut short");
        const uint8_t* d = &desc[pos];
        std::u16string name;
        // A name fills up to 11 bytes and ends at the first NUL, if there is one.
        for (int k = 0; k < 11 && d[k] != 0; ++k) name += static_cast<char16_t>(d[k]);
        char type = static_cast<char>(d[11]);
        int width = d[16];
        int decimals = d[17];
        bool ok = false;
        switch (type) {
        case 'C': ok = width >= 1; break;
        case 'N': ok = width >= 1 && width <= 20 && decimals <= width; break;
        case 'L': ok = width == 1; break;
        case 'M': ok = width == MemoRefWidth; break;
        default: break;
        }
        if (!ok) damaged(u"field " + name + u" has an unsupported type or width");
        if (type == 'C') decimals = 0;  // the byte extends long character fields in some writers
        FHasMemo = FHasMemo || type == 'M';
        FFields.push_back(std::unique_ptr<TDbfField>(
            new TDbfField(*this, static_cast<int>(FFields.size()), std::move(name), type, width, decimals, offset)));
        offset += width;
    }
    if (FFields.empty()) damaged(u"no fields");
    // offset has grown by the width of each field from 1, so it must now equal the record length;
    // otherwise the field offsets would not fit the records.
    if (offset != FRecordLength) damaged(u"the record length does not match the fields");
    uint64_t declared = LoadUInt32LE(head + 4);
    // Whole records that the file has room for. With a header of 97 bytes, records of 20 and a
    // file of 500 that is 20, so a declared count of 25 is cut to 20.
    uint64_t held = (fileSize - FHeaderLength) / FRecordLength;
    FRecordCount = static_cast<int64_t>(std::min(declared, held));
}

// Finds the .fpt file beside the table, without regard to case if the exact name is missing, and
// reads its block size and first free block. A failure makes Open fail as a whole.
void TDbfTable::ReadMemoHeader() {
    FMemoPath = FPath;
    FMemoPath.replace_extension(".fpt");
    std::error_code ec;
    if (!std::filesystem::exists(FMemoPath, ec)) {
        std::filesystem::path folder = FPath.parent_path().empty() ? std::filesystem::path(".") : FPath.parent_path();
        std::u16string want = FromUtf8(FMemoPath.filename().string());
        for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
            if (AsciiEqualsIgnoreCase(FromUtf8(it->path().filename().string()), want)) {
                FMemoPath = it->path();
                break;
            }
    }
    FMemoFd = ::open(FMemoPath.c_str(), O_RDWR | O_CLOEXEC);
    if (FMemoFd < 0) FailSys(u"Cannot open the memo file", FMemoPath);
    struct stat st{};
    if (::fstat(FMemoFd, &st) != 0) FailSys(u"Cannot read the memo file", FMemoPath);
    FMemoFileSize = static_cast<uint64_t>(st.st_size);
    FMemoFile.Attach(FMemoFd, FMemoPath, FMemoFileSize);
    if (FMemoFileSize < MemoHeaderSize) Fail(u"The memo file \"" + PathText(FMemoPath) + u"\" is damaged: too short");
    uint8_t head[8];
    FMemoFile.Read(head, sizeof head, 0);
    FMemoBlockSize = GetBE16(head + 6);
    if (FMemoBlockSize == 0) Fail(u"The memo file \"" + PathText(FMemoPath) + u"\" is damaged: block size 0");
    // New memos go after everything the file already holds, whatever its header claims.
    uint64_t byHeader = GetBE32(head);
    uint64_t bySize = (FMemoFileSize + FMemoBlockSize - 1) / FMemoBlockSize;
    uint64_t firstFree = (MemoHeaderSize + FMemoBlockSize - 1) / FMemoBlockSize;
    // The largest of three claims wins. With blocks of 64 bytes, a file of 1000 bytes and a header
    // that says 12, the size gives 16 and the memo header 8, so 16 is next.
    FMemoNextBlock = std::max({byHeader, bySize, firstFree});
}

// Passes on what Commit has put into the caches; a record still in append or edit state is not
// part of it.
void TDbfTable::Flush() {
    // The memos before the records that point to them.
    FMemoFile.Flush();
    FFile.Flush();
}

// Safe to call on a closed table, and on a half-opened one as Open does. A record not yet
// committed is dropped.
void TDbfTable::Close() noexcept {
    try {
        Flush();
    } catch (const std::exception&) {
        // Reported by Flush to a writer that asks.
    }
    // The caches let go of the descriptors before these are closed, since a closed number may soon
    // belong to another file.
    FFile.Detach();
    FMemoFile.Detach();
    if (FFd >= 0) ::close(FFd);
    if (FMemoFd >= 0) ::close(FMemoFd);
    FFd = FMemoFd = -1;
    // Destroys the field objects, so references from Fields, FindField and FieldByName end here.
    FFields.clear();
    FBuffer.clear();
    FPendingMemos.clear();
    FRecNo = -1;
    FEof = true;
    FState = TState::Browse;
    FRecordCount = 0;
    FHasMemo = false;
}

TDbfField& TDbfTable::Fields(int index) {
    RequireOpen();
    if (index < 0 || index >= FieldCount()) throw EArgumentOutOfRangeException();
    return *FFields[index];
}

// Gives null for an unknown name, and for a closed table too, whose field list is empty.
// FieldByName raises an error in both cases.
TDbfField* TDbfTable::FindField(std::u16string_view name) {
    for (auto& f : FFields)
        if (AsciiEqualsIgnoreCase(f->FieldName(), name)) return f.get();
    return nullptr;
}

TDbfField& TDbfTable::FieldByName(std::u16string_view name) {
    RequireOpen();
    TDbfField* f = FindField(name);
    if (!f) Fail(u"Table " + DisplayName() + u" has no field '" + std::u16string(name) + u"'");
    return *f;
}

// Writes straight to a descriptor without the block cache, for the files that CreateExec makes.
// pwrite may take fewer bytes than asked, hence the loop.
void TDbfTable::WriteAt(int fd, const void* data, size_t size, uint64_t offset, const std::filesystem::path& file) {
    auto* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::pwrite(fd, p, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) FailSys(u"Cannot write", file);
        p += n;
        size -= static_cast<size_t>(n);
        offset += static_cast<uint64_t>(n);
    }
}

// Records are numbered from 0: with a header of 97 bytes and records of 20, record 3 starts at
// 157. FRecNo changes only after a successful read.
void TDbfTable::ReadRecord(int64_t recNo) {
    FBuffer.resize(FRecordLength);
    FFile.Read(FBuffer.data(), FRecordLength, FHeaderLength + static_cast<uint64_t>(recNo) * FRecordLength);
    FRecNo = recNo;
}

void TDbfTable::WriteRecord(int64_t recNo, bool withEndMark) {
    const uint64_t offset = FHeaderLength + static_cast<uint64_t>(recNo) * FRecordLength;
    FFile.Write(FBuffer.data(), FRecordLength, offset);
    // The mark stands where the next record will begin, so the next append overwrites it.
    if (withEndMark) FFile.Write(&EndOfFile, 1, offset + FRecordLength);
}

// Seven bytes from offset 1: three for the date, then the record count in four, as CreateExec lays
// them out.
void TDbfTable::WriteCountAndDate() {
    uint8_t bytes[7];
    StoreLastUpdate(bytes);
    StoreUInt32LE(bytes + 3, static_cast<uint32_t>(FRecordCount));
    FFile.Write(bytes, sizeof bytes, 1);
}

// The reference is a block number in decimal digits. At that block stand a type and a length of 4
// bytes each, then the text. A blank, zero or non-numeric reference means no memo, while one that
// points outside the file raises an error.
std::optional<std::string> TDbfTable::ReadMemo(std::string_view ref) {
    std::string_view t = TrimBlanks(ref);
    if (t.empty() || FMemoFd < 0) return std::nullopt;
    uint64_t block = 0;
    for (char c : t) {
        if (c < '0' || c > '9') return std::nullopt;
        block = block * 10 + static_cast<uint64_t>(c - '0');
    }
    if (block == 0) return std::nullopt;
    uint64_t offset = block * FMemoBlockSize;
    if (offset < MemoHeaderSize || offset + 8 > FMemoFileSize)
        Fail(u"The memo file \"" + PathText(FMemoPath) + u"\" is damaged: block " + Num(static_cast<int64_t>(block)) +
             u" lies outside it");
    uint8_t head[8];
    FMemoFile.Read(head, sizeof head, offset);
    uint64_t length = GetBE32(head + 4);
    // The check above has made sure that offset + 8 does not exceed the file size, so this
    // subtraction cannot wrap. It also keeps a damaged length from allocating a huge string.
    if (length > FMemoFileSize - offset - 8)
        Fail(u"The memo file \"" + PathText(FMemoPath) + u"\" is damaged: the memo in block " +
             Num(static_cast<int64_t>(block)) + u" runs past its end");
    std::string data(length, '\0');
    if (length > 0) FMemoFile.Read(data.data(), length, offset + 8);
    return data;
}

// Returns the block where the memo now begins. The size limit keeps the length within its 32-bit
// field.
uint32_t TDbfTable::WriteMemo(const std::string& data, std::string_view oldRef) {
    if (data.size() > 0xFFFFFFF0u) Fail(u"A memo text is too long for the memo file");
    // Blocks for the 8-byte memo header and the text, rounded up: with blocks of 64 bytes a text
    // of 100 needs 2 and one of 121 needs 3.
    auto blocksFor = [&](uint64_t length) { return (8 + length + FMemoBlockSize - 1) / FMemoBlockSize; };
    uint64_t target = 0;
    // An edited memo stays in its blocks when it still fits them.
    std::string_view t = TrimBlanks(oldRef);
    if (!t.empty() && FState == TState::Edit) {
        std::optional<std::string> old;
        try {
            old = ReadMemo(oldRef);
        } catch (const EDbfError&) {
            // A reference that cannot be read counts as none, so the text is appended and the
            // damaged place left alone.
            old.reset();
        }
        if (old && blocksFor(data.size()) <= blocksFor(old->size())) {
            uint64_t block = 0;
            for (char c : t) block = block * 10 + static_cast<uint64_t>(c - '0');
            target = block;
        }
    }
    bool append = target == 0;
    if (append) target = FMemoNextBlock;
    uint64_t blocks = blocksFor(data.size());
    if (target + blocks > 0xFFFFFFFFu || target + blocks > 9999999999ull) Fail(u"The memo file is full");
    // Whole blocks are written, with zeros behind the text, so no remains of a longer old memo
    // stay in them.
    std::string bytes(blocks * FMemoBlockSize, '\0');
    PutBE32(reinterpret_cast<uint8_t*>(bytes.data()), MemoTypeText);
    PutBE32(reinterpret_cast<uint8_t*>(bytes.data()) + 4, static_cast<uint32_t>(data.size()));
    std::memcpy(bytes.data() + 8, data.data(), data.size());
    FMemoFile.Write(bytes.data(), bytes.size(), target * FMemoBlockSize);
    if (append) {
        FMemoNextBlock = target + blocks;
        // Must follow the append at once: ReadMemo checks against this size, and the new memo may
        // still be in the cache only.
        FMemoFileSize = std::max<uint64_t>(FMemoFileSize, FMemoNextBlock * FMemoBlockSize);
        uint8_t next[4];
        PutBE32(next, static_cast<uint32_t>(FMemoNextBlock));
        FMemoFile.Write(next, sizeof next, 0);
    }
    return static_cast<uint32_t>(target);
}

// Turns waiting texts into references within FBuffer, so it must run before the record is written.
void TDbfTable::WritePendingMemos() {
    for (auto& f : FFields) {
        if (f->DataType() != 'M' || !FPendingMemos[f->Index()]) continue;
        const std::string& data = *FPendingMemos[f->Index()];
        char* dst = FBuffer.data() + f->FOffset;
        if (data.empty()) {
            std::memset(dst, ' ', MemoRefWidth);
        } else {
            // The view looks into the very bytes that are overwritten next, so WriteMemo has to
            // read the old reference before they are blanked.
            uint32_t block = WriteMemo(data, std::string_view(dst, MemoRefWidth));
            std::string digits = std::to_string(block);
            std::memset(dst, ' ', MemoRefWidth);
            // Right-aligned: block 137 becomes seven blanks and 137.
            std::memcpy(dst + MemoRefWidth - digits.size(), digits.data(), digits.size());
        }
        // Cleared one by one, so that a Commit repeated after a failure does not write the
        // finished memos again.
        FPendingMemos[f->Index()].reset();
    }
}

// Saves an unfinished record first, then prepares a blank one in memory only; the file does not
// change until Commit. FRecNo keeps the former record, to which Cancel returns.
void TDbfTable::AppendBlank() {
    RequireOpen();
    if (FState != TState::Browse) Commit();
    // The header holds the count in 32 bits.
    if (FRecordCount >= 0xFFFFFFFFll) Fail(u"The table " + DisplayName() + u" is full");
    FBuffer.assign(FRecordLength, ' ');
    std::fill(FPendingMemos.begin(), FPendingMemos.end(), std::nullopt);
    FState = TState::Append;
}

// Does nothing in browse state. The state changes only at the end, so after an error the record is
// still in append or edit state.
void TDbfTable::Commit() {
    RequireOpen();
    if (FState == TState::Browse) return;
    WritePendingMemos();
    if (FState == TState::Append) {
        // The record and the end mark after it in one write, then the count that admits it.
        WriteRecord(FRecordCount, true);
        ++FRecordCount;
        WriteCountAndDate();
        FRecNo = FRecordCount - 1;
    } else {
        // An edited record keeps its place; the end mark, the count and the date in the header
        // stay as they are.
        WriteRecord(FRecNo, false);
    }
    FState = TState::Browse;
    FEof = false;
}

// Needs a current record. A record being appended is saved first and, being current after that, is
// the one edited.
void TDbfTable::Edit() {
    RequireOpen();
    if (FState == TState::Edit) return;
    if (FState == TState::Append) Commit();
    if (FRecNo < 0 || FBuffer.empty()) Fail(u"Table " + DisplayName() + u" has no current record to edit");
    std::fill(FPendingMemos.begin(), FPendingMemos.end(), std::nullopt);
    FState = TState::Edit;
}

// Reads the record again from the file, which throws away the changes in FBuffer. Memo texts need
// no undoing, as they were only waiting in memory.
void TDbfTable::Cancel() {
    RequireOpen();
    if (FState == TState::Browse) return;
    FState = TState::Browse;
    std::fill(FPendingMemos.begin(), FPendingMemos.end(), std::nullopt);
    if (FRecNo >= 0 && FRecNo < FRecordCount) ReadRecord(FRecNo);
    else FBuffer.clear();
}

// Moving away saves an unfinished record, here as in Next. An empty table has no current record,
// so its fields then read as blank.
void TDbfTable::First() {
    RequireOpen();
    if (FState != TState::Browse) Commit();
    if (FRecordCount == 0) {
        FBuffer.clear();
        FRecNo = -1;
        FEof = true;
        return;
    }
    ReadRecord(0);
    FEof = false;
}

void TDbfTable::Next() {
    RequireOpen();
    if (FState != TState::Browse) Commit();
    if (FRecNo + 1 >= FRecordCount) {
        // The last record stays current and readable; only the flag tells that there is no further
        // one.
        FEof = true;
        return;
    }
    ReadRecord(FRecNo + 1);
    FEof = false;
}

} // namespace tabulo
