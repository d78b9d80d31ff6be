#include "Source/XlsAdapter/Xlsx/XlsxSheetCellsPart.h"

#include <bit>
#include <charconv>
#include <cstring>
#include <cmath>

#include "Source/Core/Foundation/AsciiText.h"
#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/FormatSettings.h"
#include "Source/Core/Foundation/Hash.h"
#include "Source/Core/Foundation/NumberText.h"
#include "Source/Core/Foundation/Trace.h"
#include "Source/Core/Foundation/Utf.h"
#include "Source/Core/Values/DateSerial.h"
#include "Source/XlsAdapter/Model/CellList.h"
#include "Source/XlsAdapter/Model/SST.h"
#include "Source/XlsAdapter/Xlsx/OpenXmlReader.h"
#include "Source/XlsAdapter/Xlsx/SharedStringItemReader.h"
#include "Source/XlsAdapter/Xlsx/TypedAttributes.h"
#include "Source/XlsAdapter/Xlsx/XlsxPartReading.h"

namespace tabulo {

namespace {

enum class TValueType { Number, Boolean, Date, Error, Shared, Inline, Str };

std::u16string Utf16(std::string_view s) {
    std::u16string r;
    AppendUtf8AsUtf16(r, s.data(), s.size());
    return r;
}

// Every power of ten up to 1e22 is a double exactly.
constexpr double Pow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                            1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr uint64_t Pow10Int[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};

// Eight digits, one a byte after subtracting "0", the first in the lowest byte (the most
// significant), as their value.
[[gnu::always_inline]] inline uint64_t CombineEightDigits(uint64_t x) {
    x = x * 10 + (x >> 8);  // pairs of digits in every other byte
    return (((x & 0x000000FF000000FFull) * (100 + (1000000ull << 32))) +
            (((x >> 16) & 0x000000FF000000FFull) * (1 + (10000ull << 32)))) >> 32;
}

// The word of eight bytes at p, its first byte in the lowest.
[[gnu::always_inline]] inline uint64_t LoadWord(const char* p) {
    uint64_t x;
    std::memcpy(&x, p, 8);
    if constexpr (std::endian::native == std::endian::big) x = __builtin_bswap64(x);
    return x;
}

// Per byte of x: zero where the byte is an ASCII digit. Carries and borrows run only towards the
// later bytes, so every byte up to the first non-digit is judged right.
[[gnu::always_inline]] inline uint64_t NonDigitBytes(uint64_t x) {
    // Each byte 0x30..0x39: its high nibble 3, and adding 6 keeps it 3.
    return ((x & 0xF0F0F0F0F0F0F0F0ull) | (((x + 0x0606060606060606ull) & 0xF0F0F0F0F0F0F0F0ull) >> 4)) ^
           0x3333333333333333ull;
}

// Eight ASCII digits from p as their value; false when any byte is no digit. A word at a time for
// the long fractions written for most non-integers.
[[gnu::always_inline]] inline bool EightDigits(const char* p, uint64_t& value) {
    const uint64_t x = LoadWord(p);
    if (NonDigitBytes(x) != 0) return false;
    value = CombineEightDigits(x - 0x3030303030303030ull);
    return true;
}

// A plain decimal text taken apart: its digits as one integer, how many follow the point.
struct TPlainDecimal {
    uint64_t Digits = 0;
    int32_t Fraction = 0;
    bool Negative = false;
    double Value() const {
        const double x = Fraction ? static_cast<double>(Digits) / Pow10[Fraction] : static_cast<double>(Digits);
        return Negative ? -x : x;
    }
};

// A plain decimal of at most eight characters after its sign, from one word: digits, or digits,
// a point and digits. The eight bytes at p must be readable. False for anything else.
[[gnu::always_inline]] inline bool ShortPlainDecimal(const char* p, ptrdiff_t length, TPlainDecimal& d) {
    const uint64_t x = LoadWord(p);
    const int bits = static_cast<int>(8 * length);
    const uint64_t stop = NonDigitBytes(x) & (~0ull >> (64 - bits));
    if (stop == 0) {
        // The digits moved to the top bytes, zero digits before them.
        d.Digits = CombineEightDigits((x - 0x3030303030303030ull) << (64 - bits));
        d.Fraction = 0;
        return true;
    }
    // One point, digits on both sides: no byte flagged after the point but the point itself (its
    // nibbles 2 and 3 against 3 and 3); judged right, since a point carries into no later byte.
    const int at = std::countr_zero(stop) & ~7;
    if (at == 0 || at + 8 >= bits || static_cast<uint8_t>(x >> at) != '.' || (stop >> at) != (0x23 ^ 0x33))
        return false;
    const uint64_t joined = (x & ((1ull << at) - 1)) | ((x >> (at + 8)) << at);
    d.Digits = CombineEightDigits((joined - 0x3030303030303030ull) << (72 - bits));
    d.Fraction = static_cast<int32_t>(length) - 1 - at / 8;
    return true;
}

// The reading of TryParsePlainDecimal, inline: every number cell of a sheet is read through it.
// With padded the eight bytes after the text may be read, and short texts are read in one word.
template <bool Padded>
[[gnu::always_inline]] inline bool ScanPlainDecimal(std::string_view text, TPlainDecimal& d) {
    const char* p = text.data();
    const char* const end = p + text.size();
    d.Negative = p != end && *p == '-';
    if (d.Negative) ++p;
    if constexpr (Padded) {
        if (end - p >= 1 && end - p <= 8 && ShortPlainDecimal(p, end - p, d)) return true;
    }
    uint64_t m = 0;
    unsigned digit;
    auto appendDigits = [&] {
        while (p != end && (digit = static_cast<unsigned>(static_cast<unsigned char>(*p)) - '0') <= 9) {
            m = m * 10 + digit;
            ++p;
        }
    };
    const char* const intStart = p;
    appendDigits();
    if (p == intStart) return false;
    const ptrdiff_t intDigits = p - intStart;
    ptrdiff_t fraction = 0;
    if (p != end && *p == '.') {
        const char* const fracStart = ++p;
        // Integer parts are short; fractions often run to fifteen digits or more.
        uint64_t eight;
        while (end - p >= 8 && EightDigits(p, eight)) {
            m = m * 100000000 + eight;  // wraps only past 19 digits, which are refused below
            p += 8;
        }
        appendDigits();
        fraction = p - fracStart;
        if (fraction == 0) return false;
    }
    // Nineteen digits cannot overflow; the integer must be exact in a double, and so must the
    // power of ten: then the one division of Value rounds as the exact decimal would.
    if (p != end || intDigits + fraction > 19 || m > (uint64_t(1) << 53) || fraction > 22) return false;
    d.Digits = m;
    d.Fraction = static_cast<int32_t>(fraction);
    return true;
}

[[gnu::always_inline]] inline bool ParsePlainDecimal(std::string_view text, double& value) {
    TPlainDecimal d;
    if (!ScanPlainDecimal<false>(text, d)) return false;
    value = d.Value();
    return true;
}

// The slot TCell::CreateNumber gives for the number of d, x, without its search for an RK form
// where the digits already decide it. What makes that safe: no two decimals of at most fifteen
// digits read as one double, so a decimal that has one with a nonzero digit where the other has
// none (a third decimal, or any decimal against an integer) never meets it.
[[gnu::always_inline]] inline TCell PlainNumberSlot(int32_t column, int32_t xf, const TPlainDecimal& d, double x) {
    constexpr uint64_t Dropped = 0x3FFFFFFFFull;  // the bits of a double an RK number drops
    constexpr uint64_t Whole30 = 536870911;       // the largest integer an RK number holds
    const uint64_t bits = std::bit_cast<uint64_t>(x);
    if (d.Fraction == 0) {
        if (d.Digits == 0) return TCell::CreateInline(column, xf, 0);  // -0 too
        if ((bits & Dropped) == 0) return TCell::CreateInline(column, xf, static_cast<uint32_t>(bits >> 32));
        if (d.Digits <= Whole30) {
            const int32_t n = static_cast<int32_t>(d.Digits);
            return TCell::CreateInline(column, xf, static_cast<uint32_t>(d.Negative ? -n : n) * 4u + 2u);
        }
    } else if ((bits & Dropped) != 0) {
        // No RK form of the bits themselves; left: the hundredths.
        const double y = x * 100;
        if ((std::bit_cast<uint64_t>(y) & Dropped) != 0) {
            if (d.Fraction >= 3) {
                if (d.Digits % 10 != 0 && d.Digits < 1000000000000000ull) return TCell::CreateInlineDouble(column, xf, x);
            } else if (d.Digits % Pow10Int[d.Fraction] != 0) {
                // No integer: y, a rounded product, is the whole number of hundredths or none.
                const uint64_t hundredths = d.Fraction == 1 ? d.Digits * 10 : d.Digits;
                if (hundredths <= Whole30) {
                    const int32_t n = static_cast<int32_t>(hundredths);
                    const int32_t signedN = d.Negative ? -n : n;
                    if (y == static_cast<double>(signedN))
                        return TCell::CreateInline(column, xf, static_cast<uint32_t>(signedN) * 4u + 3u);
                    return TCell::CreateInlineDouble(column, xf, x);
                }
            }
        }
    }
    return TCell::CreateNumber(column, xf, x);
}

// The invariant number of a value or attribute text; false for text that is no number.
bool TryParseNumber(std::string_view text, double& d) {
    // What files write, read without trimming: a plain decimal starts with "-" or a digit and
    // ends with a digit, so it has no blank or "+" to take off.
    if (ParsePlainDecimal(text, d)) return true;
    const std::string_view s = TrimAscii(text);
    const char* b = s.data();
    const char* e = b + s.size();
    if (b != e && *b == '+') ++b;
    // from_chars takes "inf" and "nan" too; those go to the strict parser, which refuses them.
    if (b != e && (*b == '-' || *b == '.' || (*b >= '0' && *b <= '9'))) {
        if (ParsePlainDecimal(std::string_view(b, static_cast<size_t>(e - b)), d)) return true;
        auto r = std::from_chars(b, e, d, std::chars_format::general);
        if (r.ec == std::errc() && r.ptr == e) return true;
    }
    return TryParseDouble(Utf16(text), d, GetInvariantFormatSettings());
}

// The same; EConvertError for text that is no number.
double ParseNumber(std::string_view text) {
    double d;
    if (!TryParseNumber(text, d)) return ParseDouble(Utf16(text), GetInvariantFormatSettings());
    return d;
}

[[gnu::noinline]] bool TryGeneralNumberSlot(int32_t column, int32_t xf, std::string_view text, TCell& slot) {
    double x;
    if (!TryParseNumber(text, x)) return false;
    slot = TCell::CreateNumber(column, xf, x);
    return true;
}

// The slot of a number cell's value text, as TCell::CreateNumber keeps its number; false for
// text that is no number.
template <bool Padded>
[[gnu::always_inline]] inline bool TryNumberSlot(int32_t column, int32_t xf, std::string_view text, TCell& slot) {
    TPlainDecimal d;
    if (ScanPlainDecimal<Padded>(text, d)) {
        slot = PlainNumberSlot(column, xf, d, d.Value());
        return true;
    }
    return TryGeneralNumberSlot(column, xf, text, slot);
}

// The same; EConvertError for text that is no number.
template <bool Padded> TCell NumberSlot(int32_t column, int32_t xf, std::string_view text) {
    TCell slot;
    if (!TryNumberSlot<Padded>(column, xf, text, slot)) ParseNumber(text);
    return slot;
}

bool TryParseInt64Trimmed(std::string_view text, int64_t& v);

// Plain digits, what files write for styles, string indexes and rows, in line and without the
// library call; anything else the full way.
[[gnu::always_inline]] inline bool TryParseInt64(std::string_view text, int64_t& v) {
    if (!text.empty() && text.size() <= 18) {
        int64_t r = 0;
        size_t i = 0;
        for (; i < text.size(); ++i) {
            const auto d = static_cast<unsigned>(static_cast<unsigned char>(text[i]) - '0');
            if (d > 9) break;
            r = r * 10 + d;
        }
        if (i == text.size()) {
            v = r;
            return true;
        }
    }
    return TryParseInt64Trimmed(text, v);
}

[[gnu::noinline]] bool TryParseInt64Trimmed(std::string_view text, int64_t& v) {
    const std::string_view s = TrimAscii(text);
    const char* b = s.data();
    const char* e = b + s.size();
    if (b != e && *b == '+') ++b;
    auto r = std::from_chars(b, e, v);
    return r.ec == std::errc() && r.ptr == e && b != e;
}

// A boolean word (BooleanWord); core error 1 otherwise.
bool ParseBoolean(std::string_view text) {
    const int32_t value = BooleanWord(text);
    if (value < 0) TbuMessages::RaiseError(TTbuErr::InvalidCellValue, {Utf16(text)});
    return value == 1;
}

// The XF of an s attribute; -1 for text that is no number or a number no format list holds.
int32_t ReadXF(std::string_view text, int32_t xfCount) {
    int64_t xf;
    if (!TryParseInt64(text, xf) || xf < 0 || xf > static_cast<int64_t>(TCell::XFMask) || (xfCount >= 0 && xf >= xfCount))
        return -1;
    return static_cast<int32_t>(xf);
}

// The type a t attribute names; false for a name that is no cell type (the type is then Number).
bool TypeOf(std::string_view t, TValueType& type) {
    type = TValueType::Number;
    if (t.size() == 1) {
        switch (t[0]) {
        case 'b': type = TValueType::Boolean; return true;
        case 'd': type = TValueType::Date; return true;
        case 'e': type = TValueType::Error; return true;
        case 's': type = TValueType::Shared; return true;
        case 'n': return true;
        default: return false;
        }
    }
    if (t == "str") type = TValueType::Str;
    else if (t == "inlineStr") type = TValueType::Inline;
    else return t.empty();
    return true;
}

// Whether a boolean attribute is written as a boolean word (BooleanWord); false, and value false,
// for any other text: an empty one says neither and is told as the others are.
bool TryParseBoolean(std::string_view text, bool& value) {
    const int32_t word = BooleanWord(text);
    value = word == 1;
    return word >= 0;
}

// Whether the value text reads as a number, as ParseNumber reads it.
bool IsNumberText(std::string_view text) {
    double d;
    return TryParseNumber(text, d);
}

// A range written in a formula's ref: no sheet, inside the grid; null for anything else.
TXlsCellRange ReadFormulaRange(std::string_view ref) {
    const std::u16string text = Utf16(TrimAscii(ref));
    if (text.empty() || text.find(u'!') != std::u16string::npos) return TXlsCellRange::Null();
    TXlsCellRange r;
    try {
        r = ParseXmlRange(text, false);
    } catch (const ETabuloException&) {
        return TXlsCellRange::Null();
    }
    if (r.IsNull() || r.Top < 0 || r.Left < 0 || r.Bottom > TbuConsts::MaxRowIndex ||
        r.Right > TbuConsts::MaxColumnIndex || r.Top > r.Bottom || r.Left > r.Right)
        return TXlsCellRange::Null();
    return r;
}

// What the cells of a sheet held that the reader could not use as written, by kind: each kind is
// reported once when the sheet's cells are read, with its count and the first text, its cell (or
// row) and the line and column of its tag, so that a sheet written wrongly throughout gives a few
// reports, not one a cell.
enum class TCellNote { Row, RowAttribute, RowRange, Place, Style, Type, Value, Formula, NoMaster, NoString, Count };

class TCellNotes {
public:
    explicit TCellNotes(TOpenXmlReader& reader) : FReader(reader) {}
    // text is what could not be used, row and col (0-based, -1 where there is none) the cell or
    // row it belongs to. It is placed at the tag that holds text where text is a view of the
    // reader's input, else at the cell's tag (the reader's report offset), else at the tag the
    // reader stands on.
    [[gnu::noinline]] [[gnu::cold]] void Add(TCellNote kind, std::string_view text, int32_t row, int32_t col) {
        TKind& k = FKinds[static_cast<size_t>(kind)];
        if (k.Count++ != 0) return;
        k.First.assign(text.substr(0, 40));
        k.Row = row;
        k.Col = col;
        if (!FReader.PlaceOfOffset(FReader.TagOffsetOfText(text.data()), k.Line, k.Column))
            FReader.ReportPlace(k.Line, k.Column);
    }
    void Report(const std::u16string& partName) const;

private:
    struct TKind {
        int64_t Count = 0;
        std::string First;
        int32_t Row = -1, Col = -1;
        int64_t Line = -1, Column = -1;
    };
    TOpenXmlReader& FReader;
    TKind FKinds[static_cast<size_t>(TCellNote::Count)];
};

void TCellNotes::Report(const std::u16string& partName) const {
    static constexpr const char16_t* What[] = {
        u"rows have a row number that cannot be used; they take the row after the one before them",
        u"rows have a setting that cannot be used; it reads as its default",
        u"rows have a height or outline level outside its range; a height reads as the nearest value in it, a "
        u"level as its low three bits",
        u"cells have a reference that places them nowhere; they take the column after the cell before them",
        u"cells have a style that names no cell format; they take the default format",
        u"cells have a type that is no cell type; their values read as written",
        u"cells have a value that does not read as their type says; they keep it as written",
        u"formulas have a setting that cannot be used; it is left out, the formula too where it needs it, and the "
        u"cell keeps its value",
        u"formulas share the formula of a group no cell of the sheet starts; they are left out, and the cells keep "
        u"their values",
        u"cells name a shared string that the shared strings do not hold (their part is missing, cut short or "
        u"shorter); they read as empty",
    };
    for (size_t i = 0; i < static_cast<size_t>(TCellNote::Count); ++i) {
        const TKind& k = FKinds[i];
        if (k.Count == 0) continue;
        TabuloTrace::Report([&] {
            std::u16string where;
            if (k.Row >= 0 && k.Col >= 0 && k.Col <= TbuConsts::MaxColumnIndex)
                where = u" at cell " + TCellAddress::Create(k.Row + 1, k.Col + 1).CellRef();
            else if (k.Row >= 0)
                where = u" in row " + Int64ToString(int64_t(k.Row) + 1);
            auto info = std::make_unique<TTabuloErrorInfo>(
                TabuloError_XlsxElementDropped, Int64ToString(k.Count) + u" " + What[i] + u" (" + partName +
                                                    u", first \"" + Utf16(k.First) + u"\"" + where + u")");
            if (!partName.empty()) info->SetPartPlace(partName, k.Line, k.Column);
            return info;
        });
    }
}

// An input cell of a data table (A1 text); row 0, column 0 when absent or not a cell, false when
// not a cell.
bool ReadInputCell(std::string_view text, int32_t& row, int32_t& col) {
    row = 0;
    col = 0;
    const std::string_view s = TrimAscii(text);
    if (s.empty()) return true;
    const int32_t c = XlsxColumnFromReference(s);
    size_t i = 0;
    while (i < s.size() && !(s[i] >= '0' && s[i] <= '9')) ++i;
    int64_t r;
    if (c < 0 || !TryParseInt64(s.substr(i), r) || r < 1 || r > TbuConsts::MaxRowCount) return false;
    row = static_cast<int32_t>(r);
    col = c + 1;
    return true;
}

// The formula of an f element's text: without leading blanks and a leading "=".
std::string_view FormulaBody(std::string_view text) {
    text = TrimAsciiStart(text);
    if (!text.empty() && text.front() == '=') text.remove_prefix(1);
    return text;
}

// A row's number as TryParseInt64 reads it; where it is written as one to seven digits alone, tail
// takes them as TSheetDataReader::TRowTail holds them.
template <class TTail>
[[gnu::always_inline]] inline bool RowNumber(std::string_view text, int64_t& v, TTail& tail) {
    if constexpr (std::endian::native == std::endian::little) {
        const size_t n = text.size();
        if (n - 1 < 7) {
            int64_t r = 0;
            uint64_t word = 0;
            size_t i = 0;
            for (; i < n; ++i) {
                const auto d = static_cast<unsigned>(static_cast<unsigned char>(text[i]) - '0');
                if (d > 9) break;
                r = r * 10 + d;
                word = (word << 8) | d;
            }
            if (i == n) {
                static constexpr uint64_t Masks[8] = {0,
                                                      0xFF00000000000000ULL,
                                                      0xFFFF000000000000ULL,
                                                      0xFFFFFF0000000000ULL,
                                                      0xFFFFFFFF00000000ULL,
                                                      0xFFFFFFFFFF000000ULL,
                                                      0xFFFFFFFFFFFF0000ULL,
                                                      0xFFFFFFFFFFFFFF00ULL};
                v = r;
                // The digit read last ends up in the word's last byte, as it ends a reference.
                tail.Word = __builtin_bswap64(word) | 0x3030303030303030ULL;
                tail.Mask = Masks[n];
                tail.OneLetter = n + 1;
                return true;
            }
        }
    }
    return TryParseInt64(text, v);
}

class TSheetDataReader {
public:
    TSheetDataReader(TOpenXmlReader& reader, const TXlsxSheetCellTarget& target)
        : FReader(reader), FTarget(target), FCells(*target.Cells), FNotes(reader) {}

    void Read();

private:
    struct TCellHead {
        int32_t Column = 0;
        int32_t XF = 0;
        TValueType Type = TValueType::Number;
        bool InGrid = false;
    };
    // The row's number as its element writes it (one to seven digits), as the last bytes of an
    // eight-byte word read from memory and a mask of them, so that a cell's reference is known to
    // end with the row's own digits by one comparison; OneLetter is the length of such a reference
    // with one letter. A row written otherwise, or not numbered, has a OneLetter so large that no
    // reference is as long.
    struct TRowTail {
        static constexpr size_t None = SIZE_MAX / 2;
        uint64_t Word = 0, Mask = 0;
        size_t OneLetter = None;
    };
    // True when the reader is left on the next row's start tag, else after the row.
    bool ReadRow();
    // A row written without its number stands where its first cell's reference places it (r, the
    // reference, null for none), else after the row before it; its record waits for that place.
    [[gnu::cold]] void SettleRow(const std::string_view* r);
    // The place, format and type a cell's r, s and t give (null for an absent attribute), in the
    // row whose number tail gives. Held: r is a view of the cell's start tag in the reader's
    // buffer, so the eight bytes that end with it are readable (the tag's "<c r=\"" comes before
    // it); else the reference takes the full reading.
    template <bool Held>
    [[gnu::always_inline]] TCellHead Head(const std::string_view* r, const std::string_view* s, const std::string_view* t,
                                          int32_t& lastColumn, const TRowTail& tail);
    // True when the reader is left on the cell's end tag (or on the cell, when empty); false when
    // it stands on the next tag.
    bool ReadCell(int32_t& lastColumn);
    void ReadCellChild(int32_t col, int32_t xf, std::unique_ptr<TXlsxFormulaCell>& formula,
                       std::unique_ptr<TRichString>& inlineText);
    // The runs of plain cells from where the reader stands, read without a step per tag.
    void ReadPlainCells(int32_t& lastColumn);
    // The row's place and the store are handed in, kept in registers across the run.
    [[gnu::always_inline]] void ReadPlainCell(const TXmlPlainCell& cell, int32_t& lastColumn, TCellList& cells,
                                              int32_t row, const TRowTail& tail, bool mergeMode,
                                              TSlotAppender& appender);
    // Where every cell ends, whichever road read it: a blank for an empty element, else as
    // StoreCell stores it. Cells past the grid are dropped. Padded: eight bytes after the value
    // text may be read.
    template <bool Padded = false>
    [[gnu::always_inline]] void FinishCell(const TCellHead& h, bool empty, TXlsxFormulaCell* formula,
                                           TRichString* inlineText) {
        if (!h.InGrid) return;
        if (empty) {
            FCells.AddCell(TCell::CreateBlank(h.Column, h.XF), FRow, FMergeMode);
            return;
        }
        // A number alone, the bulk of most sheets, stored here as StoreCell and ValueSlot store it.
        TCell slot;
        if (!formula && h.Type == TValueType::Number && FHasValue && !FValue.empty() &&
            TryNumberSlot<Padded>(h.Column, h.XF, FValue, slot)) {
            FCells.AddCell(slot, FRow, FMergeMode);
            return;
        }
        StoreCell(h.Column, h.XF, h.Type, formula, inlineText);
    }
    // A value cell, or a formula cell through the formula builder. A value that does not read as
    // its type says is kept as written, a number or a text; a formula that then still cannot be
    // stored is left out.
    void StoreCell(int32_t col, int32_t xf, TValueType type, TXlsxFormulaCell* formula, TRichString* inlineText);
    void StoreCellAs(int32_t col, int32_t xf, TValueType type, TXlsxFormulaCell* formula, TRichString* inlineText);
    // False when the formula cannot be used and the cell keeps its value alone; the reader is
    // left after the f element either way.
    bool ReadFormula(TXlsxFormulaCell& f);
    TCellValue CachedValue(TValueType type) const;
    TCell ValueSlot(int32_t col, int32_t xf, TValueType type, TRichString* inlineText);
    void StoreFormulaCell(TXlsxFormulaCell& f, TValueType type);
    TSST& SST() const {
        if (!FTarget.SST) XlsMessages::RaiseError(TXlsErr::InvalidFile);
        return *FTarget.SST;
    }
    std::string_view Attribute(std::string_view name) {
        std::string_view v;
        return FReader.TryGetAttributeUtf8(name, v) ? v : std::string_view();
    }
    // A formula's flag; one written as no boolean is left out.
    bool FormulaFlag(std::string_view name, const TXlsxFormulaCell& f) {
        std::string_view v;
        bool value = false;
        if (FReader.TryGetAttributeUtf8(name, v) && !TryParseBoolean(v, value))
            FNotes.Add(TCellNote::Formula, v, f.Row, f.Column);
        return value;
    }

    TOpenXmlReader& FReader;
    const TXlsxSheetCellTarget& FTarget;
    TCellList& FCells;
    int32_t FRow = -1;
    TRowTail FRowTail;
    bool FMergeMode = false;
    bool FRowPending = false;
    TRecordPtr<TRowRecord> FPendingRow;
    int64_t FFilled = 0;
    // Reused for every cell: no allocation once they have grown.
    // The cell's value text: a view of the reader's buffer while the reader stands in the cell,
    // else of FValueStore.
    std::string_view FValue;
    std::string FValueStore;
    bool FHasValue = false;
    std::string FRowRaw, FCellRaw;
    static constexpr int32_t PlainRun = 32;
    TXmlPlainCell FPlain[PlainRun];
    TXlsxFormulaCell FFormula;
    TCellNotes FNotes;
    TUnusableValues FInlineValues;
};

void TSheetDataReader::Read() {
    if (FReader.IsEmptyElement()) {
        FReader.NextTag();
        return;
    }
    const std::u16string raw(FReader.GetRawElementName());
    if (!FReader.NextTag()) return;
    if (FTarget.Formulas) FTarget.Formulas->BeginSheetData();
    struct TEnd {
        IXlsxFormulaBuilder* F;
        ~TEnd() {
            if (F) F->EndSheetData();
        }
    } end{FTarget.Formulas};
    // What the cells read before a break of the part held is told all the same.
    // Past the cells, reports are placed where the reader stands again.
    struct TClearReportOffset {
        TOpenXmlReader& R;
        ~TClearReportOffset() { R.SetReportOffset(TXmlReader::NoOffset); }
    } clear{FReader};
    const auto report = [&] {
        FReader.SetReportOffset(TXmlReader::NoOffset);
        FNotes.Report(FReader.CurrentPartName());
        FInlineValues.Report(u"");
    };
    try {
        while (!FReader.AtEndTag(raw)) {
            if (FReader.GetLocalNameUtf8() == "row")
                while (ReadRow()) {
                }
            else
                FReader.FinishElement();
        }
    } catch (const Exception&) {
        report();
        throw;
    }
    report();
}

bool TSheetDataReader::ReadRow() {
    // Found in one pass, decoded and checked one by one in this order.
    enum { aR, aS, aCustomFormat, aHt, aCustomHeight, aCollapsed, aHidden, aOutline, aPh, aThickTop, aThickBot, aCount };
    static constexpr std::string_view Names[aCount] = {"r",         "s",      "customFormat", "ht",
                                                       "customHeight", "collapsed", "hidden", "outlineLevel",
                                                       "ph",        "thickTop", "thickBot"};
    int32_t at[aCount];
    // The reports of a row and of the cells the slow roads read are placed at their tags: a place
    // in the cell's start tag is set where such a cell starts (never on the plain number road),
    // and cleared with each row.
    FReader.SetReportOffset(TXmlReader::NoOffset);
    FReader.FindAttributesUtf8(Names, at);
    auto get = [&](int32_t i, std::string_view& v) {
        if (at[i] < 0) return false;
        v = FReader.AttributeValueUtf8At(at[i]);
        return true;
    };
    // A setting that cannot be used reads as its default.
    auto boolean = [&](int32_t i) {
        std::string_view v;
        bool value = false;
        if (get(i, v) && !TryParseBoolean(v, value)) FNotes.Add(TCellNote::RowAttribute, v, FRow, -1);
        return value;
    };
    std::string_view v;
    int64_t r = 0;
    FRowTail.OneLetter = TRowTail::None;
    if (get(aR, v) && (!RowNumber(v, r, FRowTail) || r < 1 || r > TbuConsts::MaxRowCount)) {
        // As Excel places a row without a number: after the one before it.
        FNotes.Add(TCellNote::Row, v, -1, -1);
        r = 0;
        FRowTail.OneLetter = TRowTail::None;
    }
    // Without a number, the row's first cell places it.
    FRowPending = at[aR] < 0;
    if (r > 0)
        FRow = static_cast<int32_t>(r - 1);
    else if (FRow < TbuConsts::MaxRowIndex)
        ++FRow;
    else {
        // Counting on from the last row of the sheet: the row has nowhere to go.
        FNotes.Add(TCellNote::Row, v, -1, -1);
        FReader.FinishElement();
        return false;
    }
    int32_t xf = 0;
    if (get(aS, v) && !v.empty() && (xf = ReadXF(v, FTarget.CellXFCount)) < 0) {
        FNotes.Add(TCellNote::RowAttribute, v, FRow, -1);
        xf = 0;
    }
    const bool customFormat = boolean(aCustomFormat);
    int32_t height = FTarget.DefaultRowHeight;
    double points;
    if (get(aHt, v) && !v.empty()) {
        if (TryParseNumber(v, points)) {
            const double h = std::nearbyint(points * 20);
            if (h >= 0 && h <= TRowRecord::MaxHeight) [[likely]]
                height = static_cast<int32_t>(h);
            else {
                FNotes.Add(TCellNote::RowRange, v, FRow, -1);
                height = h < 0 ? 0 : TRowRecord::MaxHeight;
            }
        } else
            FNotes.Add(TCellNote::RowAttribute, v, FRow, -1);
    }
    const bool customHeight = boolean(aCustomHeight);
    const bool collapsed = boolean(aCollapsed);
    const bool hidden = boolean(aHidden);
    int64_t outline = 0;
    if (get(aOutline, v) && !v.empty()) {
        if (!TryParseInt64(v, outline))
            FNotes.Add(TCellNote::RowAttribute, v, FRow, -1);
        else if (outline < 0 || outline > 7) [[unlikely]]
            FNotes.Add(TCellNote::RowRange, v, FRow, -1);
    }
    const bool phonetic = boolean(aPh);
    const bool thickTop = boolean(aThickTop);
    const bool thickBottom = boolean(aThickBot);
    auto record = TRowRecord::CreateFromValues(xf, thickBottom, thickTop, phonetic, static_cast<int32_t>(outline & 7),
                                               hidden, collapsed, customHeight, height, customFormat);
    if (FRowPending && !FReader.IsEmptyElement())
        FPendingRow = std::move(record);
    else {
        FRowPending = false;
        FCells.AddRowRecord(FRow, std::move(record));
    }
    if (FReader.IsEmptyElement()) {
        FReader.NextTag();
        return false;
    }
    int32_t lastColumn = -1;
    FRowRaw.assign(FReader.GetRawElementNameUtf8());
    // Most cells are written plainly and are read in runs; the tag-by-tag road takes the cell a
    // run stops at, and the runs go on after it.
    ReadPlainCells(lastColumn);
    // The usual end of a row: its end tag and the next row's start tag in one step.
    if (FReader.ReadPlainSiblingStart(FRowRaw)) {
        if (FRowPending) [[unlikely]]
            SettleRow(nullptr);
        return true;
    }
    if (!FReader.NextTag()) FReader.RaiseNotWellFormed(u"the part ends inside <" + FromUtf8(FRowRaw) + u">", true);
    while (!FReader.AtEndTagUtf8(FRowRaw)) {
        if (FReader.GetElementNameChar() != u'c') {
            FReader.FinishElement();
            continue;
        }
        if (!ReadCell(lastColumn)) continue;
        ReadPlainCells(lastColumn);
        FReader.NextTag();
    }
    if (FRowPending) [[unlikely]]
        SettleRow(nullptr);
    return false;
}

void TSheetDataReader::SettleRow(const std::string_view* r) {
    FRowPending = false;
    if (r) {
        // The row digits after the column's letters (and the "$" of absolute references).
        size_t i = 0;
        while (i < r->size() && ((*r)[i] == '$' || ((*r)[i] | 0x20) >= 'a' && ((*r)[i] | 0x20) <= 'z')) ++i;
        int64_t row = 0;
        // Only a place after the row before: cells that name an earlier row are no row's own.
        if (i > 0 && TryParseInt64(r->substr(i), row) && row > FRow && row <= TbuConsts::MaxRowCount)
            FRow = static_cast<int32_t>(row - 1);
    }
    FCells.AddRowRecord(FRow, std::move(FPendingRow));
}

void TSheetDataReader::ReadPlainCells(int32_t& lastColumn) {
    // The cells' step, inline, with the last column kept in a register.
    int32_t last = lastColumn;
    TCellList& cells = FCells;
    const bool mergeMode = FMergeMode;
    int32_t n = FReader.ReadPlainCells(FPlain, PlainRun);
    if (n == 0) return;
    if (FRowPending) [[unlikely]]
        SettleRow((FPlain[0].Flags & TXmlPlainCell::HasR) ? &FPlain[0].R : nullptr);
    const int32_t row = FRow;
    const TRowTail tail = FRowTail;
    TSlotAppender appender = cells.AppenderOf(row, mergeMode);
    for (;;) {
        for (int32_t i = 0; i < n; ++i) ReadPlainCell(FPlain[i], last, cells, row, tail, mergeMode, appender);
        if (n != PlainRun) break;
        n = FReader.ReadPlainCells(FPlain, PlainRun);
    }
    lastColumn = last;
}

template <bool Held>
inline TSheetDataReader::TCellHead TSheetDataReader::Head(const std::string_view* r, const std::string_view* s,
                                                          const std::string_view* t, int32_t& lastColumn,
                                                          const TRowTail& tail) {
    TCellHead h;
    h.Column = -1;
    if (r) {
        // What files write, capital letters and then the row's own digits as its element writes
        // them, read in one pass: the letters are what comes before the row's digits, and the
        // digits are the eight bytes that end the reference, masked and compared with the row's
        // as one word (the start of the cell's tag comes before a held reference). Any other
        // reference takes the full reading (blanks, "$", small letters, too many letters, another
        // row, a row the row element does not number).
        const auto* p = reinterpret_cast<const unsigned char*>(r->data());
        const size_t n = r->size();
        auto letter = [p](size_t i) { return static_cast<unsigned>(p[i]) - 'A'; };
        int32_t col = -1;
        if constexpr (Held) {
            // One letter, the most common, first: the reference then ends with the row's digits.
            if (n == tail.OneLetter) {
                uint64_t w;
                std::memcpy(&w, p + n - 8, 8);
                if (((w ^ tail.Word) & tail.Mask) == 0 && letter(0) < 26) col = static_cast<int32_t>(letter(0));
            } else if (const size_t more = n - tail.OneLetter; more - 1 < 2) {
                uint64_t w;
                std::memcpy(&w, p + n - 8, 8);
                const unsigned a = letter(0), b = letter(1);
                if (((w ^ tail.Word) & tail.Mask) == 0 && a < 26 && b < 26) {
                    if (more == 1)
                        col = static_cast<int32_t>((a + 1) * 26 + b);
                    else if (letter(2) < 26) {
                        col = static_cast<int32_t>(((a + 1) * 26 + b + 1) * 26 + letter(2));
                        if (col > TbuConsts::MaxColumnIndex) col = -1;
                    }
                }
            }
        }
        // The row's digits are checked, not used (the row element places the cell): a reference
        // with row 0, with no digits or with something else among them is no reference.
        h.Column = col >= 0 ? col : XlsxCellReferenceColumn(TrimAscii(*r));
    }
    if (h.Column < 0) {
        // As Excel places a cell without a reference: after the one before it.
        if (r) FNotes.Add(TCellNote::Place, *r, FRow, lastColumn + 1);
        h.Column = lastColumn + 1;
    }
    lastColumn = h.Column;
    if (s && !s->empty()) {
        h.XF = ReadXF(*s, FTarget.CellXFCount);
        if (h.XF < 0) {
            FNotes.Add(TCellNote::Style, *s, FRow, h.Column);
            h.XF = 0;
        }
    }
    if (t && !TypeOf(*t, h.Type)) FNotes.Add(TCellNote::Type, *t, FRow, h.Column);
    // A column past the grid (letters beyond XFD, or counting on from the last column) has nowhere
    // to go: the cell is passed over.
    h.InGrid = h.Column <= TbuConsts::MaxColumnIndex;
    return h;
}

inline void TSheetDataReader::ReadPlainCell(const TXmlPlainCell& cell, int32_t& lastColumn, TCellList& cells,
                                            int32_t row, const TRowTail& tail, bool mergeMode,
                                            TSlotAppender& appender) {
    const uint8_t f = cell.Flags;
    // The bulk of most sheets: a place, perhaps a style, and a number. With no type, formula or
    // emptiness to look at, FinishCell's number road is taken at once, the value not kept aside,
    // and the slot appended along the row where AddCell would append it.
    if ((f & ~TXmlPlainCell::HasS) == (TXmlPlainCell::HasR | TXmlPlainCell::HasValue) && !cell.Value.empty()) {
        const TCellHead h =
            Head<true>(&cell.R, f & TXmlPlainCell::HasS ? &cell.S : nullptr, nullptr, lastColumn, tail);
        if (!h.InGrid) return;
        TCell slot;
        if (TryNumberSlot<true>(h.Column, h.XF, cell.Value, slot)) {
            if (appender.TryAppend(slot, h.Column)) return;
            cells.AddCell(slot, row, mergeMode);
            appender = cells.AppenderOf(row, mergeMode);
            return;
        }
        // A value that is no number: kept as written, as any other cell.
        FReader.SetReportOffset(FReader.OffsetOfHeld(cell.R.data()));
        FHasValue = true;
        FValue = cell.Value;
        StoreCell(h.Column, h.XF, h.Type, nullptr, nullptr);
        appender = cells.AppenderOf(row, mergeMode);
        return;
    }
    // Anything else may change the list: the appender is asked for again after it.
    struct TRebind {
        TSlotAppender& Appender;
        TCellList& Cells;
        int32_t Row;
        bool MergeMode;
        ~TRebind() { Appender = Cells.AppenderOf(Row, MergeMode); }
    } rebind{appender, cells, row, mergeMode};
    FReader.SetReportOffset(f & TXmlPlainCell::HasR ? FReader.OffsetOfHeld(cell.R.data()) : TXmlReader::NoOffset);
    const TCellHead h = Head<true>(f & TXmlPlainCell::HasR ? &cell.R : nullptr, f & TXmlPlainCell::HasS ? &cell.S : nullptr,
                                   f & TXmlPlainCell::HasT ? &cell.T : nullptr, lastColumn, tail);
    FHasValue = (f & TXmlPlainCell::HasValue) != 0;
    FValue = FHasValue ? cell.Value : std::string_view();
    TXlsxFormulaCell* formula = nullptr;
    if ((f & TXmlPlainCell::HasFormula) && h.InGrid) {
        // A plain f has no attributes: a normal formula, as ReadFormula reads it.
        std::u16string text = std::move(FFormula.Text);
        text.clear();
        FFormula = TXlsxFormulaCell();
        FFormula.Row = FRow;
        FFormula.Column = h.Column;
        FFormula.XF = h.XF;
        const std::string_view body = FormulaBody(cell.Formula);
        AppendUtf8AsUtf16(text, body.data(), body.size());
        FFormula.Text = std::move(text);
        formula = &FFormula;
    }
    // A plain cell's value is followed in the reader's buffer by "</v>" and the cell's end tag.
    FinishCell<true>(h, (f & TXmlPlainCell::Empty) != 0, formula, nullptr);
}

bool TSheetDataReader::ReadCell(int32_t& lastColumn) {
    FReader.SetReportOffset(FReader.TagOffset());
    std::string_view r, s, t;
    const bool hasR = FReader.TryGetAttributeUtf8("r", r), hasS = FReader.TryGetAttributeUtf8("s", s),
               hasT = FReader.TryGetAttributeUtf8("t", t);
    if (FRowPending) [[unlikely]]
        SettleRow(hasR ? &r : nullptr);
    const TCellHead h = Head<false>(hasR ? &r : nullptr, hasS ? &s : nullptr, hasT ? &t : nullptr, lastColumn, FRowTail);
    const int32_t col = h.Column, xf = h.XF;
    FHasValue = false;
    FValue = {};
    if (FReader.IsEmptyElement()) {
        FinishCell(h, true, nullptr, nullptr);
        return true;
    }
    std::string_view text;
    if (FReader.TryReadSimpleChild('v', text)) {
        // The common cell, a value alone: no element loop.
        FHasValue = true;
        FValue = text;
        FinishCell(h, false, nullptr, nullptr);
        return true;
    }
    std::unique_ptr<TRichString> inlineText;
    std::unique_ptr<TXlsxFormulaCell> formula;
    // A break right after the cell's end tag (the next cell's start tag damaged) leaves the cell
    // read whole: it is kept, as a break of the part keeps everything before it.
    bool ended = false;
    FCellRaw.assign(FReader.GetRawElementNameUtf8());
    if (!FReader.NextTag()) FReader.RaiseNotWellFormed(u"the part ends inside <" + FromUtf8(FCellRaw) + u">", true);
    try {
        for (;;) {
            ended = FReader.IsEndElement() && FReader.GetRawElementNameUtf8() == FCellRaw;
            if (FReader.AtEndTagUtf8(FCellRaw)) break;
            ReadCellChild(col, xf, formula, inlineText);
        }
    } catch (const Exception&) {
        if (ended) FinishCell(h, false, formula.get(), inlineText.get());
        throw;
    }
    FinishCell(h, false, formula.get(), inlineText.get());
    return false;
}

void TSheetDataReader::ReadCellChild(int32_t col, int32_t xf, std::unique_ptr<TXlsxFormulaCell>& formula,
                                     std::unique_ptr<TRichString>& inlineText) {
    switch (FReader.GetElementNameChar()) {
    case u'v':
        FHasValue = true;
        if (FReader.IsEmptyElement())
            FReader.NextTag();
        else
            FValue = FValueStore.assign(FReader.ReadElementTextUtf8());
        break;
    case u'f':
        formula = std::make_unique<TXlsxFormulaCell>();
        formula->Row = FRow;
        formula->Column = col;
        formula->XF = xf;
        if (!ReadFormula(*formula)) formula.reset();
        break;
    default:
        if (FReader.GetLocalNameUtf8() == "is") {
            // A run's font value that cannot be read costs that value alone.
            TUnusableValuesScope values(FReader, FInlineValues);
            inlineText = std::make_unique<TRichString>(ReadRichStringItem(FReader));
        } else
            FReader.FinishElement();
        break;
    }
}

void TSheetDataReader::StoreCell(int32_t col, int32_t xf, TValueType type, TXlsxFormulaCell* formula,
                                 TRichString* inlineText) {
    try {
        StoreCellAs(col, xf, type, formula, inlineText);
        return;
    } catch (const Exception& e) {
        if (EndsTheLoad(e)) throw;
        FNotes.Add(TCellNote::Value, FHasValue ? FValue : std::string_view(), FRow, col);
    }
    // The value as what it is: a number when it reads as one, else its text.
    const TValueType written = type == TValueType::Inline && inlineText ? TValueType::Inline
                               : FHasValue && !FValue.empty() && !IsNumberText(FValue) ? TValueType::Str
                                                                                          : TValueType::Number;
    if (formula) {
        try {
            StoreCellAs(col, xf, written, formula, inlineText);
            return;
        } catch (const Exception& e) {
            if (EndsTheLoad(e)) throw;
            FNotes.Add(TCellNote::Formula, ToUtf8(formula->Text), FRow, col);
        }
    }
    StoreCellAs(col, xf, written, nullptr, inlineText);
}

void TSheetDataReader::StoreCellAs(int32_t col, int32_t xf, TValueType type, TXlsxFormulaCell* formula,
                                   TRichString* inlineText) {
    // Streaming writers put a formula's text result in an inline string instead of a value; it is
    // the cached result all the same.
    if (formula && !FHasValue && inlineText && type == TValueType::Inline) {
        FHasValue = true;
        FValue = FValueStore = ToUtf8(inlineText->Value);
        type = TValueType::Str;
    }
    if (formula && (!formula->Text.empty() || formula->Kind == TXlsxFormulaKind::DataTable ||
                    (formula->Kind == TXlsxFormulaKind::Shared && formula->SharedIndex >= 0))) {
        StoreFormulaCell(*formula, type);
        return;
    }
    // Inside a filled array or data table a value is the cached result of the formula there.
    FCells.AddCell(ValueSlot(col, xf, type, inlineText), FRow, FMergeMode);
}

bool TSheetDataReader::ReadFormula(TXlsxFormulaCell& f) {
    std::string_view v;
    const std::string_view t = Attribute("t");
    if (t == "array")
        f.Kind = TXlsxFormulaKind::Array;
    else if (t == "dataTable")
        f.Kind = TXlsxFormulaKind::DataTable;
    else if (t == "shared")
        f.Kind = TXlsxFormulaKind::Shared;
    else if (!t.empty() && t != "normal")
        FNotes.Add(TCellNote::Formula, t, f.Row, f.Column);  // read as a normal formula
    if (f.Kind == TXlsxFormulaKind::Shared && FReader.TryGetAttributeUtf8("si", v) && !v.empty()) {
        int64_t si;
        if (TryParseInt64(v, si) && si >= 0 && si <= INT32_MAX)
            f.SharedIndex = static_cast<int32_t>(si);
        else {
            // No master to share with: a formula written here stands alone, a follower has none.
            FNotes.Add(TCellNote::Formula, v, f.Row, f.Column);
            f.Kind = TXlsxFormulaKind::Normal;
        }
    }
    f.CalculateAlways = FormulaFlag("ca", f);
    f.ArrayCalculateAlways = FormulaFlag("aca", f);
    f.AssignsToName = FormulaFlag("bx", f);
    if (f.Kind == TXlsxFormulaKind::Array || f.Kind == TXlsxFormulaKind::DataTable) {
        const std::string_view ref = Attribute("ref");
        f.Range = ReadFormulaRange(ref);
        // A range that does not start at its own cell is no array of this cell: the cell keeps its
        // value alone.
        if (f.Range.IsNull() || f.Range.Top != f.Row || f.Range.Left != f.Column) {
            FNotes.Add(TCellNote::Formula, ref, f.Row, f.Column);
            FReader.FinishElement();
            return false;
        }
    }
    if (f.Kind == TXlsxFormulaKind::DataTable) {
        f.RowInput = FormulaFlag("dtr", f);
        f.TwoDimensional = FormulaFlag("dt2D", f);
        f.DeletedInput1 = FormulaFlag("del1", f);
        f.DeletedInput2 = FormulaFlag("del2", f);
        // An input that is no cell reads as a reference to nothing (#REF!).
        for (const char* name : {"r1", "r2"}) {
            const std::string_view text = Attribute(name);
            if (!ReadInputCell(text, name[1] == '1' ? f.Input1Row : f.Input2Row,
                               name[1] == '1' ? f.Input1Column : f.Input2Column))
                FNotes.Add(TCellNote::Formula, text, f.Row, f.Column);
        }
        if (f.DeletedInput1) f.Input1Row = f.Input1Column = 0;
        if (f.DeletedInput2) f.Input2Row = f.Input2Column = 0;
        // Row and column from 1-based to 0-based.
        --f.Input1Row, --f.Input1Column, --f.Input2Row, --f.Input2Column;
        FReader.FinishElement();
        return true;
    }
    if (FReader.IsEmptyElement()) {
        FReader.NextTag();
        return true;
    }
    const std::string_view text = FormulaBody(FReader.ReadElementTextUtf8());
    // The followers of a shared formula take the master's, whatever they say.
    if (f.Kind == TXlsxFormulaKind::Shared && f.SharedIndex >= 0 && text.empty()) return true;
    AppendUtf8AsUtf16(f.Text, text.data(), text.size());
    return true;
}

TCellValue TSheetDataReader::CachedValue(TValueType type) const {
    // A text formula without a stored value has an empty text, any other no result.
    if (!FHasValue) return type == TValueType::Str ? TCellValue(std::u16string()) : TCellValue();
    switch (type) {
    case TValueType::Boolean: return TCellValue(ParseBoolean(FValue));
    case TValueType::Date: return TCellValue(XmlTextToSerial(Utf16(FValue), FTarget.Dates1904));
    case TValueType::Error: {
        const std::u16string text = Utf16(FValue);
        const int32_t code = TFormulaMessages::ParseErrorCode(text, false);
        // Errors newer than the model's codes (#SPILL!, #CALC!, ...) keep their text.
        if (code == fe_NA && text != u"#N/A") {
            if (text.empty() || text[0] != u'#') TbuMessages::RaiseError(TTbuErr::InvalidErrorCode, {text});
            return TCellValue(text);
        }
        return TCellValue::FromError(code);
    }
    // LibreOffice types a formula's text result as an inline string and writes it as the value.
    case TValueType::Str:
    case TValueType::Inline: return TCellValue(Utf16(FValue));
    case TValueType::Shared: XlsMessages::RaiseError(TXlsErr::InvalidFile);
    case TValueType::Number: break;
    }
    // An empty value element, as scripts write for formulas they cannot calculate, holds no
    // result: a number result is never written so.
    if (TrimAscii(FValue).empty()) return TCellValue();
    return TCellValue(ParseNumber(FValue));
}

TCell TSheetDataReader::ValueSlot(int32_t col, int32_t xf, TValueType type, TRichString* inlineText) {
    // Numbers first: the bulk of most sheets.
    if (type == TValueType::Number) {
        if (!FHasValue || FValue.empty()) return TCell::CreateBlank(col, xf);
        return TCell::CreateNumber(col, xf, ParseNumber(FValue));
    }
    if (type == TValueType::Inline) {
        TSSTEntry* e = inlineText ? SST().AddRichString(*inlineText, FTarget.File) : SST().AddString(u"");
        return TCell::Create(col, xf, TRecordPtr<TBaseRowColRecord>(e));
    }
    if (!FHasValue || FValue.empty()) return TCell::CreateBlank(col, xf);
    switch (type) {
    case TValueType::Shared: {
        int64_t index;
        if (!TryParseInt64(FValue, index)) index = ParseXmlInt64(Utf16(FValue));
        if (index < 0 || index >= SST().PositionCount()) [[unlikely]] {
            // Never the index itself as a number: the string is unknown, so the cell holds none.
            FNotes.Add(TCellNote::NoString, FValue, FRow, col);
            if (!SST().HoldsPosition(index)) return TCell::CreateBlank(col, xf);
        }
        return TCell::Create(col, xf, TRecordPtr<TBaseRowColRecord>(SST().UseEntry(index)));
    }
    case TValueType::Boolean: return TCell::Create(col, xf, TBoolErrRecord::CreateFromBoolean(ParseBoolean(FValue)));
    case TValueType::Error: {
        const TCellValue value = CachedValue(type);
        if (value.IsString())
            return TCell::Create(col, xf, TRecordPtr<TBaseRowColRecord>(SST().AddString(value.RichText.Value)));
        return TCell::Create(col, xf, TBoolErrRecord::CreateFromError(static_cast<uint8_t>(value.Number)));
    }
    case TValueType::Str:
        return TCell::Create(col, xf, TRecordPtr<TBaseRowColRecord>(SST().AddString(Utf16(FValue))));
    case TValueType::Date:
    case TValueType::Number:
    case TValueType::Inline: break;
    }
    const double x = type == TValueType::Date ? XmlTextToSerial(Utf16(FValue), FTarget.Dates1904) : ParseNumber(FValue);
    return TCell::CreateNumber(col, xf, x);
}

void TSheetDataReader::StoreFormulaCell(TXlsxFormulaCell& f, TValueType type) {
    const TCellValue cached = CachedValue(type);
    TRecordPtr<TBaseRowColRecord> record;
    if (FTarget.Formulas) record = FTarget.Formulas->CreateFormula(f, cached);
    if (!record) {
        // A follower is refused only when its group has no master (the others are told as built).
        if (FTarget.Formulas && f.Kind == TXlsxFormulaKind::Shared && f.Text.empty() && f.SharedIndex >= 0)
            FNotes.Add(TCellNote::NoMaster, std::to_string(f.SharedIndex), f.Row, f.Column);
        // No formula model, or a formula that cannot be used: the cell keeps what it showed.
        TCell slot;
        if (!FHasValue || type == TValueType::Shared)
            slot = TCell::CreateBlank(f.Column, f.XF);
        else if (cached.IsString())
            slot = TCell::Create(f.Column, f.XF, TRecordPtr<TBaseRowColRecord>(SST().AddString(cached.RichText.Value)));
        else
            slot = ValueSlot(f.Column, f.XF, type, nullptr);
        FCells.AddCell(slot, FRow, FMergeMode);
        return;
    }
    FCells.AddCell(TCell::Create(f.Column, f.XF, std::move(record)), FRow);
    if (f.Range.IsNull()) return;
    const int64_t cells = static_cast<int64_t>(f.Range.RowCount()) * f.Range.ColCount();
    if (cells > 1) FMergeMode = true;
    if (cells <= 1 || FFilled + cells > FTarget.MaxFilledRangeCells) return;
    FFilled += cells;
    FTarget.Formulas->FillRange(FCells, f);
}

} // namespace

bool TryParsePlainDecimal(std::string_view text, double& value) { return ParsePlainDecimal(text, value); }

TCell XlsxNumberSlot(std::string_view text, int32_t column, int32_t xf, bool padded) {
    return padded ? NumberSlot<true>(column, xf, text) : NumberSlot<false>(column, xf, text);
}

int32_t XlsxCellReferenceColumn(std::string_view reference) {
    const int32_t col = XlsxColumnFromReference(reference);
    if (col < 0) return -1;
    // "$", the letters XlsxColumnFromReference read, perhaps "$", and the row: its digits alone.
    size_t i = reference[0] == '$' ? 1 : 0;
    while (i < reference.size() && (reference[i] | 0x20) >= 'a' && (reference[i] | 0x20) <= 'z') ++i;
    if (i < reference.size() && reference[i] == '$') ++i;
    if (i == reference.size()) return -1;
    for (size_t k = i; k < reference.size(); ++k)
        if (reference[k] < '0' || reference[k] > '9') return -1;
    int64_t row = 0;
    if (!TryParseInt64(reference.substr(i), row) || row < 1 || row > TbuConsts::MaxRowCount) return -1;
    return col;
}

int32_t XlsxColumnFromReference(std::string_view reference) {
    size_t i = 0;
    if (i < reference.size() && reference[i] == '$') ++i;
    int32_t col = 0;
    size_t letters = 0;
    for (; i < reference.size(); ++i) {
        char ch = reference[i];
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
        if (ch < 'A' || ch > 'Z') break;
        if (++letters > static_cast<size_t>(TbuConsts::MaxColumnLetters)) return -1;
        col = col * 26 + (ch - 'A' + 1);
    }
    if (letters == 0 || col > TbuConsts::MaxColumnCount) return -1;
    return col - 1;
}

void ReadSheetData(TOpenXmlReader& reader, const TXlsxSheetCellTarget& target) {
    TSheetDataReader(reader, target).Read();
}

} // namespace tabulo
