#include "Source/Core/NumberFormat/NumberFormat.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/NumberText.h"
#include "Source/Core/NumberFormat/CompiledFormat.h"
#include "Source/Core/NumberFormat/DateRender.h"
#include "Source/Core/NumberFormat/DecimalDigits.h"
#include "Source/Core/NumberFormat/ShortText.h"
#include "Source/Core/NumberFormat/FormatCulture.h"
#include "Source/Core/Values/DateSerial.h"

namespace tabulo {

using namespace numfmt;

// ---------------------------------------------------------------------------------------------
// Adaptive characters.

void TAdaptativeFormats::SetChar(int32_t pos, std::u16string_view ch) {
    auto it = std::lower_bound(Chars.begin(), Chars.end(), pos,
                               [](const TCharAndPos& c, int32_t p) { return c.Pos < p; });
    if (it != Chars.end() && it->Pos == pos) {
        it->Char.assign(ch);
        return;
    }
    Chars.insert(it, TCharAndPos{pos, std::u16string(ch)});
}

void TAdaptativeFormats::Append(const TAdaptativeFormats& other, int32_t offset) {
    if (FillPos < 0 && other.FillPos >= 0) {
        FillPos = other.FillPos + offset;
        FillChar = other.FillChar;
    }
    for (const auto& c : other.Chars) SetChar(c.Pos + offset, c.Char);
}

void TAdaptativeFormats::Delete(int32_t pos, int32_t count) {
    if (FillPos >= pos && FillPos < pos + count)
        FillPos = -1;
    else if (FillPos >= pos + count)
        FillPos -= count;
    std::erase_if(Chars, [&](const TCharAndPos& c) { return c.Pos >= pos && c.Pos < pos + count; });
    for (auto& c : Chars)
        if (c.Pos >= pos + count) c.Pos -= count;
}

void TAdaptativeFormats::ShiftFrom(int32_t pos, int32_t count) {
    if (FillPos >= pos) FillPos += count;
    for (auto& c : Chars)
        if (c.Pos >= pos) c.Pos += count;
}

namespace {

const char16_t* const Hashes19 = u"###################";

constexpr uint64_t WholePow10[16] = {1ull,
                                     10ull,
                                     100ull,
                                     1000ull,
                                     10000ull,
                                     100000ull,
                                     1000000ull,
                                     10000000ull,
                                     100000000ull,
                                     1000000000ull,
                                     10000000000ull,
                                     100000000000ull,
                                     1000000000000ull,
                                     10000000000000ull,
                                     100000000000000ull,
                                     1000000000000000ull};

void AppendAscii(std::u16string& out, const char* first, const char* last) {
    for (const char* p = first; p != last; ++p) out.push_back(static_cast<char16_t>(*p));
}

void AppendDigits(std::u16string& out, const TDecimal& d, int32_t from, int32_t count) {
    for (int32_t i = 0; i < count; ++i) out.push_back(static_cast<char16_t>(from + i < d.N ? d.D[from + i] : '0'));
}

int32_t FloorDiv(int32_t a, int32_t b) {
    int32_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// Scientific text "d.dddddE+XX" of a rounded decimal (the mantissa without trailing zeros).
void AppendScientific(std::u16string& out, const TDecimal& d, char16_t decimalSep, bool twoDigitExp,
                      bool plusSign) {
    out.push_back(static_cast<char16_t>(d.D[0]));
    if (d.N > 1) {
        AppendSeparator(out, decimalSep);
        AppendDigits(out, d, 1, d.N - 1);
    }
    out.push_back(u'E');
    const int32_t e = d.Exp - 1;
    if (e < 0)
        out.push_back(u'-');
    else if (plusSign)
        out.push_back(u'+');
    char buf[16];
    auto r = std::to_chars(buf, buf + sizeof buf, e < 0 ? -e : e);
    if (twoDigitExp && r.ptr - buf < 2) out.push_back(u'0');
    AppendAscii(out, buf, r.ptr);
}

// Fixed text of a decimal that has no digits beyond what is to be shown.
void AppendFixed(std::u16string& out, const TDecimal& d, char16_t decimalSep) {
    if (d.IsZero()) {
        out.push_back(u'0');
        return;
    }
    if (d.Exp <= 0) {
        out.push_back(u'0');
        AppendSeparator(out, decimalSep);
        for (int32_t i = d.Exp; i < 0; ++i) out.push_back(u'0');
        AppendDigits(out, d, 0, d.N);
        return;
    }
    AppendDigits(out, d, 0, d.Exp);
    if (d.N > d.Exp) {
        AppendSeparator(out, decimalSep);
        AppendDigits(out, d, d.Exp, d.N - d.Exp);
    }
}

constexpr char16_t DigitPairs16[] = u"00010203040506070809101112131415161718192021222324252627282930313233343536373839"
                                     u"40414243444546474849505152535455565758596061626364656667686970717273747576777879"
                                     u"8081828384858687888990919293949596979899";

// The count digits of v < 10^count, by pairs from the last, in 32-bit steps.
inline void WriteDigits32(uint32_t v, int32_t count, char16_t* out) {
    while (count >= 2) {
        count -= 2;
        const uint32_t pair = v % 100;
        v /= 100;
        out[count] = DigitPairs16[2 * pair];
        out[count + 1] = DigitPairs16[2 * pair + 1];
    }
    if (count == 1) out[0] = static_cast<char16_t>(u'0' + v);
}

// m / 10^places and its remainder, by a constant divisor (places <= 15).
[[gnu::always_inline]] inline uint64_t DividePow10(uint64_t m, int32_t places, uint64_t& rest) {
    switch (places) {
#define TABULO_DIVIDE_CASE(P, U)                                                                                       \
    case P:                                                                                                            \
        rest = m % U##ull;                                                                                             \
        return m / U##ull;
        TABULO_DIVIDE_CASE(1, 10)
        TABULO_DIVIDE_CASE(2, 100)
        TABULO_DIVIDE_CASE(3, 1000)
        TABULO_DIVIDE_CASE(4, 10000)
        TABULO_DIVIDE_CASE(5, 100000)
        TABULO_DIVIDE_CASE(6, 1000000)
        TABULO_DIVIDE_CASE(7, 10000000)
        TABULO_DIVIDE_CASE(8, 100000000)
        TABULO_DIVIDE_CASE(9, 1000000000)
        TABULO_DIVIDE_CASE(10, 10000000000)
        TABULO_DIVIDE_CASE(11, 100000000000)
        TABULO_DIVIDE_CASE(12, 1000000000000)
        TABULO_DIVIDE_CASE(13, 10000000000000)
        TABULO_DIVIDE_CASE(14, 100000000000000)
        TABULO_DIVIDE_CASE(15, 1000000000000000)
#undef TABULO_DIVIDE_CASE
    default:
        rest = 0;
        return m;
    }
}

// The N digits of v < 10^N, in straight-line code: a pair of digits is one 32-bit copy.
template <int N>
[[gnu::always_inline]] inline void WriteDigitsOf(uint32_t v, char16_t* out) {
    if constexpr (N >= 2) {
        const uint32_t rest = v / 100;
        std::memcpy(out + N - 2, DigitPairs16 + 2 * (v - rest * 100), 2 * sizeof(char16_t));
        WriteDigitsOf<N - 2>(rest, out);
    } else if constexpr (N == 1) {
        out[0] = static_cast<char16_t>(u'0' + v);
    }
}

// The count digits of v < 10^count (1 <= count <= 16).
[[gnu::always_inline]] inline void WriteDigitCount(uint64_t v, int32_t count, char16_t* out) {
    switch (count) {
    case 1: WriteDigitsOf<1>(static_cast<uint32_t>(v), out); return;
    case 2: WriteDigitsOf<2>(static_cast<uint32_t>(v), out); return;
    case 3: WriteDigitsOf<3>(static_cast<uint32_t>(v), out); return;
    case 4: WriteDigitsOf<4>(static_cast<uint32_t>(v), out); return;
    case 5: WriteDigitsOf<5>(static_cast<uint32_t>(v), out); return;
    case 6: WriteDigitsOf<6>(static_cast<uint32_t>(v), out); return;
    case 7: WriteDigitsOf<7>(static_cast<uint32_t>(v), out); return;
    case 8: WriteDigitsOf<8>(static_cast<uint32_t>(v), out); return;
    default:
        WriteDigitsOf<8>(static_cast<uint32_t>(v % 100000000), out + count - 8);
        WriteDigits32(static_cast<uint32_t>(v / 100000000), count - 8, out);
        return;
    }
}

// General text of 1 <= a < 10^11 as AppendGeneralFixed writes it, for the values nearly every
// sheet holds: whole numbers, and fractions whose rounding to ten digits keeps their integer
// digits. Written at p (at most 11 characters); 0 (for AppendGeneralFixed to decide) when a
// fraction's rounding carries into another integer digit or its fifteen-digit form is a power
// of ten. Trailing zeros of the decimals are dropped as a number before any digit is written,
// and the separator goes in its place at once; separatorOf() gives it, asked only when a
// fraction shows.
template <class TSeparatorOf>
[[gnu::always_inline]] inline int32_t GeneralFixedText(double a, char16_t* p, TSeparatorOf separatorOf) {
    if (!(a >= 1 && a < 1e11)) return 0;
    const int64_t w = static_cast<int64_t>(a);
    if (static_cast<double>(w) == a) {
        const int32_t n = DecimalDigitCount(static_cast<uint64_t>(w));
        WriteDigitCount(static_cast<uint64_t>(w), n, p);
        return n;
    }
    // Up to three decimals below 10^7 (prices, measures): when a is the double nearest to
    // r / 1000, its fifteen digits are r's, a tenth of a unit of the fifteenth digit away at
    // most, and r's ten digits or fewer show as they are.
    if (a < 1e7) {
        const int64_t r = static_cast<int64_t>(a * 1000 + 0.5);
        if (static_cast<double>(r) / 1000 == a) {
            const uint64_t integer = static_cast<uint64_t>(r) / 1000;
            uint32_t fraction = static_cast<uint32_t>(static_cast<uint64_t>(r) - integer * 1000); // not 0
            int32_t places = 3;
            if (fraction % 10 == 0) {
                fraction /= 10;
                places = 2;
                if (fraction % 10 == 0) {
                    fraction /= 10;
                    places = 1;
                }
            }
            int32_t n = DecimalDigitCount(integer);
            WriteDigitCount(integer, n, p);
            if (const char16_t decimalSep = separatorOf(); decimalSep != 0) p[n++] = decimalSep;
            WriteDigitCount(fraction, places, p + n);
            return n + places;
        }
    }
    uint64_t m;
    int32_t k;
    if (!ToScaled15Fraction(a, m, k) || m >= WholePow10[15]) return 0;
    const int32_t whole = 15 - k; // integer digits
    if (whole == 11) {
        const uint64_t q = m / 10000 + (m % 10000 >= 5000 ? 1 : 0);
        if (q >= WholePow10[11]) return 0;
        WriteDigitCount(q, 11, p);
        return 11;
    }
    if (whole < 1 || whole > 11) return 0;
    const uint64_t q = m / 100000 + (m % 100000 >= 50000 ? 1 : 0); // ten significant digits
    if (q >= WholePow10[10]) return 0;
    int32_t places = 10 - whole;
    uint64_t below;
    const uint64_t integer = DividePow10(q, places, below);
    WriteDigitCount(integer, whole, p);
    if (below == 0) return whole;
    uint32_t fraction = static_cast<uint32_t>(below); // below 10^9
    while (fraction % 100 == 0) {
        fraction /= 100;
        places -= 2;
    }
    if (fraction % 10 == 0) {
        fraction /= 10;
        --places;
    }
    int32_t n = whole;
    if (const char16_t decimalSep = separatorOf(); decimalSep != 0) p[n++] = decimalSep;
    WriteDigitCount(fraction, places, p + n);
    return n + places;
}

// General for 1 <= |value| < 10^11 in integers: the 15-digit value m x 10^-k rounded half up to
// ten significant digits (all integer digits kept), in fixed notation without trailing zeros.
// The values GeneralFixedText leaves in this range come here (a rounding that carries, a
// fifteen-digit form that is a power of ten); the digits dropped are nearly always five, a
// division by a constant, and the kept digits are written once, the separator put in place.
// False (nothing written) for other values and when rounding carries into a twelfth digit.
bool AppendGeneralFixed(double value, std::u16string& out, char16_t decimalSep) {
    uint64_t m;
    int32_t k;
    if (!ToScaled15(value, m, k)) return false;
    const int32_t count = DecimalDigitCount(m);
    const int32_t whole = count - k; // integer digits
    if (whole < 1 || whole > 11) return false;
    const int32_t keep = std::min(count, std::max(whole, 10));
    uint64_t q = m;
    uint64_t rest = 0, half = 1;
    switch (count - keep) {
    case 0: break;
    case 5: q = m / 100000; rest = m % 100000; half = 50000; break;
    case 4: q = m / 10000; rest = m % 10000; half = 5000; break;
    default: {
        const uint64_t unit = WholePow10[count - keep]; // count <= 16, keep >= 10
        q = m / unit;
        rest = m % unit;
        half = unit / 2;
        break;
    }
    }
    if (rest >= half) {
        ++q;
        if (q == WholePow10[keep]) {
            // Carried through every nine: 10^whole, with no decimals.
            if (whole == 11) return false;
            char16_t p[12];
            p[0] = u'1';
            for (int32_t j = 1; j <= whole; ++j) p[j] = u'0';
            out.append(p, static_cast<size_t>(whole + 1));
            return true;
        }
    }
    // The digits one place to the right, so that the integer digits can step back over the
    // separator's place.
    char16_t d[16];
    if (keep > 8) {
        WriteDigits32(static_cast<uint32_t>(q % 100000000), 8, d + 1 + keep - 8);
        WriteDigits32(static_cast<uint32_t>(q / 100000000), keep - 8, d + 1);
    } else {
        WriteDigits32(static_cast<uint32_t>(q), keep, d + 1);
    }
    int32_t last = keep;
    while (last > whole && d[last] == u'0') --last;
    if (last == whole) {
        out.append(d + 1, static_cast<size_t>(whole));
        return true;
    }
    if (decimalSep == 0) {
        out.append(d + 1, static_cast<size_t>(last));
        return true;
    }
    for (int32_t j = 0; j < whole; ++j) d[j] = d[j + 1];
    d[whole] = decimalSep;
    out.append(d, static_cast<size_t>(last + 1));
    return true;
}

// General in decimal steps, for the values GeneralFixedText leaves (and for tests, without
// shortcuts); kept out of line, so that the integer road stays small.
[[gnu::noinline]] void AppendGeneralSteps(double value, std::u16string& out, const TFormatSettings& cur,
                                          bool shortcuts) {
    if (!std::isfinite(value)) {
        out.append(TFormulaMessages::ErrorCodeText(fe_NUM));
        return;
    }
    if (value == 0) {
        out.push_back(u'0');
        return;
    }
    if (value < 0) out.push_back(u'-');
    if (shortcuts && AppendGeneralFixed(value, out, cur.DecimalSeparator)) return;
    const TDecimal d = ToDecimal15(value);
    const int32_t lead = d.Exp - 1; // 10^lead is the place of the first digit
    // A standard-width cell holds 11 characters besides the sign.
    auto scientific = [&] {
        TDecimal s = d;
        const int32_t e = lead;
        RoundSignificant(s, (e >= 100 || e <= -100) ? 5 : 6);
        if (s.Exp - 1 >= 100 || s.Exp - 1 <= -100) RoundSignificant(s, 5);
        AppendScientific(out, s, cur.DecimalSeparator, true, true);
    };
    if (lead >= 11) {
        scientific();
        return;
    }
    if (lead >= 0) {
        TDecimal f = d;
        RoundDecimal(f, std::max(0, 10 - (lead + 1)));
        if (f.Exp > 11) {
            scientific(); // rounding carried into a twelfth integer digit
            return;
        }
        AppendFixed(out, f, cur.DecimalSeparator);
        return;
    }
    // Below 1: fixed notation with nine decimals when it keeps as many significant digits as the
    // scientific form would.
    TDecimal f = d;
    RoundDecimal(f, 9);
    TDecimal s = d;
    RoundSignificant(s, lead <= -100 ? 5 : 6);
    if (f.IsZero() || (f.Exp <= 0 && f.N < s.N)) {
        scientific();
        return;
    }
    AppendFixed(out, f, cur.DecimalSeparator);
}

// The General text of value with its sign, written into room from integers; empty where the
// number takes the decimal steps instead.
template <class TCultureOf>
[[gnu::always_inline]] inline std::u16string_view GeneralFixedSigned(double value, char16_t (&room)[16],
                                                                     TCultureOf cultureOf) {
    char16_t* const text = room + 1;
    const int32_t n = GeneralFixedText(std::fabs(value), text, [&] { return cultureOf().DecimalSeparator; });
    if (n <= 0) return {};
    if (value > 0) return {text, static_cast<size_t>(n)};
    text[-1] = u'-';
    return {text - 1, static_cast<size_t>(n + 1)};
}

// cultureOf() gives the culture in force, asked only when it matters: whole numbers show alike in
// every culture. shortcuts = false keeps to the decimal steps (tests compare the two). Zeros,
// infinities and NaN fail GeneralFixedText's range check.
template <class TCultureOf>
[[gnu::always_inline]] inline void AppendGeneralIn(double value, std::u16string& out, TCultureOf cultureOf,
                                                   bool shortcuts) {
    if (shortcuts) {
        char16_t room[16];
        if (const std::u16string_view text = GeneralFixedSigned(value, room, cultureOf); !text.empty()) {
            out.append(text);
            return;
        }
    }
    AppendGeneralSteps(value, out, cultureOf(), shortcuts);
}

inline void AppendGeneral(double value, std::u16string& out, const TFormatSettings& cur, bool shortcuts = true) {
    AppendGeneralIn(value, out, [&]() -> const TFormatSettings& { return cur; }, shortcuts);
}

// ---------------------------------------------------------------------------------------------
// Rendering state of one section.

struct TRender {
    const TCompiledFormatData& D;
    const TFormatSettings& Cur;
    std::u16string& Text;
    size_t Base;
    TAdaptativeFormats* Ad;
    TFormatResult& Res;
    bool NoDigits = true;
    bool NumError = false;

    int32_t Pos() const { return static_cast<int32_t>(Text.size() - Base); }
    void Replace(std::u16string_view t) {
        Text.resize(Base);
        Text.append(t);
        if (Ad) Ad->Clear();
    }
};

bool IsBlankFrom(const std::u16string& s, size_t from) {
    for (size_t i = from; i < s.size(); ++i)
        if (s[i] != u' ') return false;
    return true;
}

void RenderTemplate(TRender& r, int32_t index, double base, bool force);

void RenderPiece(TRender& r, int32_t index, double value) {
    if (index == -2)
        r.NoDigits = false;
    else if (index == -1)
        r.NoDigits = true;
    else if (index >= 0)
        RenderTemplate(r, index, value, false);
}

// Continued-fraction convergents of f, stopping before the first whose denominator exceeds m.
void ContinuedFraction(double f, double m, double& num, double& den) {
    double h1 = 1, h2 = 0, k1 = 0, k2 = 1;
    double a = f, b = 1;
    for (int guard = 0; guard < 64; ++guard) {
        const double q = std::floor(a / b);
        const double rem = a - b * q;
        const double k = k1 * q + k2;
        if (k > m) break;
        const double h = h1 * q + h2;
        h2 = h1;
        h1 = h;
        k2 = k1;
        k1 = k;
        // Once the fraction matches to the precision of a double, further terms are noise.
        if (rem <= 0 || std::fabs(f - h / k) < 1e-14 * std::max(1.0, f)) break;
        a = b;
        b = rem;
    }
    num = h1;
    den = k1;
    if (den == 0) {
        num = 0;
        den = 1;
    }
}

double RoundHalfEven(double v) { return std::nearbyint(v); }

void RenderFraction(TRender& r, const TNumTemplate& t, double base) {
    double v = base;
    for (int32_t i = 0; i < t.PercentCount; ++i) v *= 100;
    if (!std::isfinite(v)) {
        r.NumError = true;
        return;
    }
    double whole = 0, num = 0, den = 1;
    if (t.FixedDenominator >= 0) {
        den = t.FixedDenominator;
        if (t.HasInteger) {
            whole = std::floor(v);
            num = RoundHalfEven((v - whole) * den);
            if (num >= den && den > 0) {
                whole += 1;
                num -= den;
            }
        } else {
            num = RoundHalfEven(v * den);
        }
    } else {
        double f = v;
        if (t.HasInteger) {
            whole = std::floor(v);
            f = v - whole;
        }
        ContinuedFraction(f, t.MaxDenominator, num, den);
        if (t.HasInteger && num >= den) {
            // The fraction rounds up to a whole.
            whole += 1;
            num = 0;
            den = 1;
        }
    }
    if (t.HasInteger) {
        const size_t before = r.Text.size();
        RenderPiece(r, t.IntPart, whole);
        // Zero shows as "0" in the place of the whole number.
        if (whole == 0 && num == 0 && IsBlankFrom(r.Text, before)) {
            r.Text.insert(r.Text.begin() + static_cast<std::ptrdiff_t>(before), u'0');
            if (r.Ad) r.Ad->ShiftFrom(static_cast<int32_t>(before - r.Base), 1);
        }
    }
    const size_t numFrom = r.Text.size();
    RenderPiece(r, t.Numerator, num);
    if (IsBlankFrom(r.Text, numFrom)) {
        if (t.HasInteger) {
            // No fraction to show: the slash and the denominator keep their width as blanks.
            const size_t slashFrom = r.Text.size();
            r.Text.push_back(u'/');
            RenderPiece(r, t.Denominator, den);
            std::fill(r.Text.begin() + static_cast<std::ptrdiff_t>(slashFrom), r.Text.end(), u' ');
            RenderPiece(r, t.Tail, 0);
            return;
        }
        // A fraction without a whole part shows its zero numerator as "0" in the units place.
        if (r.Text.size() > numFrom)
            r.Text.back() = u'0';
        else
            r.Text.push_back(u'0');
    }
    r.Text.push_back(u'/');
    RenderPiece(r, t.Denominator, den);
    RenderPiece(r, t.Tail, 0);
}

void RenderTemplate(TRender& r, int32_t index, double base, bool force) {
    const TNumTemplate& t = r.D.Templates[static_cast<size_t>(index)];
    r.Res.PercentCount += t.PercentCount;
    if (t.IsFraction) {
        RenderFraction(r, t, base);
        return;
    }
    double v = base;
    if (!t.HasExponent) {
        for (int32_t i = 0; i < t.PercentCount; ++i) v *= 100;
        for (int32_t i = 0; i < t.ScaleThousands; ++i) v /= 1000;
    }
    if (!std::isfinite(v)) {
        r.NumError = true;
        return;
    }
    TDecimal m = ToDecimal15(v);
    int32_t e = 0;
    if (t.HasExponent && !m.IsZero()) {
        const int32_t n = std::max(t.IntDigits, 1);
        const int32_t lead = m.Exp - 1;
        e = FloorDiv(lead, n) * n;
        TDecimal mm = m;
        mm.Exp -= e;
        RoundDecimal(mm, t.FracDigits);
        if (mm.Exp - 1 > lead - e) {
            // Rounding carried into a new leading digit, which may need the next exponent step.
            const int32_t e2 = FloorDiv(lead + 1, n) * n;
            if (e2 != e) {
                e = e2;
                mm = m;
                mm.Exp -= e;
                RoundDecimal(mm, t.FracDigits);
            }
        }
        m = mm;
    } else {
        RoundDecimal(m, t.FracDigits);
    }
    if (!m.IsZero()) r.NoDigits = false;

    TDecimal ed;
    if (t.HasExponent) {
        const int32_t ae = e < 0 ? -e : e;
        char buf[16];
        auto res = std::to_chars(buf, buf + sizeof buf, ae);
        ed.N = static_cast<int32_t>(res.ptr - buf);
        std::copy(buf, res.ptr, ed.D);
        ed.Exp = ed.N;
        if (ae == 0) ed = TDecimal{};
        while (ed.N > 0 && ed.D[ed.N - 1] == '0') --ed.N; // digits keep their places through Exp
    }

    const char16_t thousands = r.Cur.ThousandSeparator;
    int32_t trailingBlanks = 0;
    auto sepAfter = [&](int32_t l) {
        if (t.Grouping && l >= 1 && l % 3 == 0) AppendSeparator(r.Text, thousands);
    };
    const size_t count = t.Elems.size();
    for (size_t i = 0; i <= count; ++i) {
        if (static_cast<int32_t>(i) == t.IntInsertAt) {
            for (int32_t l = m.IntegerDigits() - 1; l >= t.IntDigits; --l) {
                r.Text.push_back(static_cast<char16_t>(m.DigitAt(l)));
                sepAfter(l);
            }
        }
        if (t.HasExponent && static_cast<int32_t>(i) == t.ExpInsertAt) {
            for (int32_t l = ed.IntegerDigits() - 1; l >= t.ExpDigits; --l)
                r.Text.push_back(static_cast<char16_t>(ed.DigitAt(l)));
        }
        if (i == count) break;
        const TNumElem& el = t.Elems[i];
        switch (el.Kind) {
        case TNumElemKind::Text:
            r.Text.append(r.D.Str(el.A, el.B));
            break;
        case TNumElemKind::DecimalSep:
            AppendSeparator(r.Text, r.Cur.DecimalSeparator);
            break;
        case TNumElemKind::Digit:
        case TNumElemKind::ExpDigit: {
            const TDecimal& dd = el.Kind == TNumElemKind::Digit ? m : ed;
            const bool mantissa = el.Kind == TNumElemKind::Digit;
            // Zero in scientific notation still shows its units digit.
            if (dd.Significant(el.L) || (force && mantissa && el.L == 0)) {
                r.Text.push_back(static_cast<char16_t>(dd.DigitAt(el.L)));
                if (mantissa) sepAfter(el.L);
            } else if (el.Ch == u'0') {
                r.Text.push_back(u'0');
                if (mantissa) sepAfter(el.L);
            } else if (el.Ch == u'?') {
                if (t.FractionDenominator) {
                    ++trailingBlanks;
                } else {
                    if (r.Ad) r.Ad->SetChar(r.Pos(), u"0");
                    r.Text.push_back(u' ');
                }
            }
            break;
        }
        case TNumElemKind::ExpMarker:
            r.Text.push_back(el.Ch);
            if (e < 0)
                r.Text.push_back(u'-');
            else if (t.ExpAlwaysSign)
                r.Text.push_back(u'+');
            break;
        case TNumElemKind::Fill:
            if (r.Ad) {
                r.Ad->FillPos = r.Pos();
                r.Ad->FillChar.assign(r.D.Str(el.A, el.B));
            }
            break;
        case TNumElemKind::Width:
            if (r.Ad) r.Ad->SetChar(r.Pos(), r.D.Str(el.A, el.B));
            r.Text.push_back(u' ');
            break;
        }
    }
    r.Text.append(static_cast<size_t>(trailingBlanks), u' ');
}

void AppendPadded(std::u16string& out, const TDecimal& d, int32_t minDigits) {
    const int32_t digits = d.IntegerDigits();
    for (int32_t k = digits; k < minDigits; ++k) out.push_back(u'0');
    for (int32_t l = digits - 1; l >= 0; --l) out.push_back(static_cast<char16_t>(d.DigitAt(l)));
}

void RenderElapsed(TRender& r, const TItem& it, double x, bool dates1904, int32_t fracDigits) {
    static constexpr double Pow10[] = {1, 10, 100, 1000};
    const double units = Pow10[std::clamp(fracDigits, 0, 3)];
    const double per = it.Letter == u'H' ? 3600 : (it.Letter == u'M' ? 60 : 1);
    const double ax = std::fabs(x);
    double v;
    if (ax * 86400 * units < 9e15) {
        const double total = std::nearbyint(ax * 86400 * units);
        v = std::floor(total / (units * per));
    } else {
        v = std::floor(ax * 86400 / per);
    }
    if (!dates1904 && x < 0 && v != 0) r.Text.push_back(u'-');
    AppendPadded(r.Text, ToDecimal15(v), it.N);
}

const TFormatSettings& LocaleCulture(const TCompiledFormatData& d, int32_t locale, const TFormatSettings& cur) {
    if (locale < 0) return cur;
    const TFormatSettings* c = FormatCultureByName(d.Locales[static_cast<size_t>(locale)]);
    return c ? *c : cur;
}

void ApplyColor(const TCompiledSection& sec, const IFormatWorkbook* wb, TFormatResult& res) {
    if (sec.HasColor) {
        res.HasColor = true;
        res.Color = sec.Color;
    } else if (sec.PaletteIndex > 0 && wb && sec.PaletteIndex <= wb->ColorPaletteCount()) {
        res.HasColor = true;
        res.Color = wb->GetPaletteColor(sec.PaletteIndex).ToArgbUnsigned();
    }
}

void RenderNumberSection(const TCompiledFormatData& D, const TCompiledSection& sec, double x, bool dropSign,
                         bool dates1904, const IFormatWorkbook* wb, std::u16string& text, TFormatResult& res,
                         TAdaptativeFormats* ad) {
    const TFormatSettings& cur = CurrentFormatCulture();
    ApplyColor(sec, wb, res);
    TRender r{D, cur, text, text.size(), ad, res};
    TDateValue dv;
    int dateState = 0; // 0 not computed, 1 computed
    auto signRule = [&] {
        const bool dateOrTime = sec.HasDate || sec.HasTime;
        if (sec.TextSeen || (dateOrTime && !dates1904) || (r.NoDigits && !dateOrTime) || dropSign) return;
        if (x < 0) {
            text.insert(text.begin() + static_cast<std::ptrdiff_t>(r.Base), u'-');
            if (ad) ad->ShiftFrom(0, 1);
        }
    };
    for (const TItem& it : sec.Items) {
        switch (it.Kind) {
        case TItemKind::Text:
            text.append(D.Str(it.A, it.B));
            break;
        case TItemKind::Fill:
            if (ad) {
                ad->FillPos = r.Pos();
                ad->FillChar.assign(D.Str(it.A, it.B));
            }
            break;
        case TItemKind::Width:
            if (ad) ad->SetChar(r.Pos(), D.Str(it.A, it.B));
            text.push_back(u' ');
            break;
        case TItemKind::NoDigitsFalse:
            r.NoDigits = false;
            break;
        case TItemKind::NoDigitsTrue:
            r.NoDigits = true;
            break;
        case TItemKind::Elapsed:
            RenderElapsed(r, it, x, dates1904, sec.FracSecondDigits);
            break;
        case TItemKind::DateRun: {
            if (dateState == 0) {
                if (!SerialToDateValue(x, dates1904, sec.FracSecondDigits, dv)) {
                    // No calendar date: the whole section shows the overflow marks.
                    r.Replace(Hashes19);
                    return;
                }
                dateState = 1;
            }
            const TFormatSettings& names = LocaleCulture(D, it.Locale, cur);
            RenderDateTokens(D, D.DateToks.data() + it.A, static_cast<size_t>(it.B), dv, names, cur, text);
            break;
        }
        case TItemKind::Digits:
            RenderTemplate(r, it.A, std::fabs(x), sec.HasExponentForce && x == 0);
            if (r.NumError) {
                r.Replace(TFormulaMessages::ErrorCodeText(fe_NUM));
                return;
            }
            break;
        case TItemKind::AtNumber:
            text.append(FormatFloatGeneral(x, 15, 0, cur)); // the number's own text, as a cell value gives it
            break;
        case TItemKind::General:
            AppendGeneral(std::fabs(x), text, cur, D.Shortcuts);
            r.NoDigits = false;
            break;
        case TItemKind::Fallback: {
            text.resize(r.Base);
            if (ad) ad->Clear();
            AppendGeneral(std::fabs(x), text, cur, D.Shortcuts);
            signRule();
            res.HasDate |= sec.HasDate;
            res.HasTime |= sec.HasTime;
            return;
        }
        case TItemKind::AtString:
        case TItemKind::FallbackString:
            break;
        }
    }
    signRule();
    res.HasDate |= sec.HasDate;
    res.HasTime |= sec.HasTime;
}

void RenderSystemDateTime(const TCompiledSection& sec, double serial, bool dates1904, std::u16string& text,
                          TFormatResult& res) {
    const TFormatSettings& cur = CurrentFormatCulture();
    TDateValue dv;
    if (!SerialToDateValue(serial, dates1904, 0, dv)) {
        text.append(Hashes19);
        return;
    }
    if (sec.SystemDateTime == 1) {
        RenderCulturePattern(cur.LongDateFormat, dv, cur, cur, text);
        res.HasDate = true;
    } else {
        RenderCulturePattern(cur.LongTimeFormat, dv, cur, cur, text);
        res.HasTime = true;
    }
}

// Literal text, then integer placeholders ('0' or '#', at most 20) from the highest place to the
// units, then optionally the decimal separator and up to three '0' decimals, then literal text:
// no exponent, fraction, scaling or blanks.
bool IsPlainFixed(const TNumTemplate& t) {
    if (t.IsFraction || t.HasExponent || t.ScaleThousands != 0 || t.FractionDenominator || t.IntDigits < 1 ||
        t.IntDigits > 20 || t.FracDigits > 3)
        return false;
    const std::vector<TNumElem>& e = t.Elems;
    size_t i = 0;
    while (i < e.size() && e[i].Kind == TNumElemKind::Text) ++i;
    if (static_cast<int32_t>(i) != t.IntInsertAt) return false;
    for (int32_t l = t.IntDigits - 1; l >= 0; --l, ++i)
        if (i >= e.size() || e[i].Kind != TNumElemKind::Digit || e[i].L != l || (e[i].Ch != u'0' && e[i].Ch != u'#'))
            return false;
    if (t.FracDigits > 0) {
        if (i >= e.size() || e[i].Kind != TNumElemKind::DecimalSep) return false;
        ++i;
        for (int32_t l = -1; l >= -t.FracDigits; --l, ++i)
            if (i >= e.size() || e[i].Kind != TNumElemKind::Digit || e[i].L != l || e[i].Ch != u'0') return false;
    }
    while (i < e.size() && e[i].Kind == TNumElemKind::Text) ++i;
    return i == e.size();
}

// The length of the run of '0' placeholders at the units of a plain fixed template whose higher
// placeholders are all '#' (see TCompiledFormat::ShortcutZeros); -1 for any other order.
int32_t PlainFixedZeros(const TNumTemplate& t) {
    const size_t first = static_cast<size_t>(t.IntInsertAt);
    const auto at = [&](int32_t l) { return t.Elems[first + static_cast<size_t>(t.IntDigits - 1 - l)].Ch; };
    int32_t zeros = 0;
    while (zeros < t.IntDigits && at(zeros) == u'0') ++zeros;
    for (int32_t l = zeros; l < t.IntDigits; ++l)
        if (at(l) != u'#') return -1;
    return zeros;
}

// The longest literal text around a plain fixed number (before and after it together) that is
// written in one buffer with the digits; a template with more keeps to the template walk.
constexpr int32_t FixedAffixRoom = 64;

// The literal text before and after the placeholders of a plain fixed template, each joined into
// one pool text, and its '0' places (see TCompiledFormat::FixedPrefixA).
void PlanPlainFixed(TCompiledFormat& f, const TNumTemplate& t) {
    const std::vector<TNumElem>& e = t.Elems;
    std::u16string prefix, suffix;
    size_t i = 0;
    for (; i < e.size() && e[i].Kind == TNumElemKind::Text; ++i) prefix.append(f.Str(e[i].A, e[i].B));
    f.FixedZeroPlaces = 0;
    for (int32_t l = t.IntDigits - 1; l >= 0; --l, ++i)
        if (e[i].Ch == u'0') f.FixedZeroPlaces |= uint32_t{1} << l;
    if (t.FracDigits > 0) i += 1 + static_cast<size_t>(t.FracDigits);
    for (; i < e.size(); ++i) suffix.append(f.Str(e[i].A, e[i].B));
    if (prefix.size() + suffix.size() > static_cast<size_t>(FixedAffixRoom)) {
        f.ShortcutFixed = false;
        return;
    }
    f.FixedPrefixA = f.AddText(prefix);
    f.FixedPrefixB = static_cast<int32_t>(prefix.size());
    f.FixedSuffixA = f.AddText(suffix);
    f.FixedSuffixB = static_cast<int32_t>(suffix.size());
}

// The shortcut a format allows (see TCompiledFormat::Shortcut). The section walk would choose
// section 0 for every number, apply no colour, and with a single "General", digit-template or
// date-run item write exactly what RenderShortcut writes.
void FindShortcut(TCompiledFormat& f) {
    const TFormatSections& s = f.Sections;
    if (s.SectionCount != 1 || !s.Defined[0] || s.Sections[0].ConditionPos > 0) return;
    const TCompiledSection& sec = f.Number[0];
    if (sec.HasColor || sec.PaletteIndex != 0 || sec.HasCondition || sec.SystemDateTime != 0 || sec.TextSeen ||
        sec.HasExponentForce)
        return;
    const std::vector<TItem>& items = sec.Items;
    if (sec.HasDate || sec.HasTime) {
        if (items.size() == 1 && items[0].Kind == TItemKind::DateRun) {
            f.Shortcut = TCompiledFormat::TShortcut::Date;
            f.ShortcutNumericDate =
                PlanNumericDate(f, f.DateToks.data() + items[0].A, static_cast<size_t>(items[0].B), f.DatePlan);
        }
        return;
    }
    // "General" sets the digits flag itself: the flag item before it does not matter.
    if (items.size() == 2 && (items[0].Kind == TItemKind::NoDigitsFalse || items[0].Kind == TItemKind::NoDigitsTrue) &&
        items[1].Kind == TItemKind::General) {
        f.Shortcut = TCompiledFormat::TShortcut::General;
    } else if (items.size() == 1 && items[0].Kind == TItemKind::Digits) {
        const TNumTemplate& t = f.Templates[static_cast<size_t>(items[0].A)];
        // Fill and width elements report to the adaptive record: those keep the walk.
        for (const TNumElem& el : t.Elems)
            if (el.Kind == TNumElemKind::Fill || el.Kind == TNumElemKind::Width) return;
        f.Shortcut = TCompiledFormat::TShortcut::Digits;
        f.ShortcutTemplate = items[0].A;
        f.ShortcutFixed = IsPlainFixed(t);
        if (f.ShortcutFixed) {
            f.ShortcutZeros = PlainFixedZeros(t);
            PlanPlainFixed(f, t);
        }
    }
}

// The places [0, places) of v, highest first, ending at end, with the separator before every
// group of three above the units (0: none); returns where they start. Integer arithmetic of
// v's own width: most numbers shown fit 32 bits.
template <class TUInt> char16_t* WriteGroupedPlaces(TUInt v, int32_t places, char16_t thousands, char16_t* end) {
    char16_t* p = end;
    int32_t l = 0;
    for (; l + 3 <= places; l += 3) {
        if (l != 0 && thousands != 0) *--p = thousands;
        const auto group = static_cast<uint32_t>(v % 1000);
        v /= 1000;
        p -= 3;
        const uint32_t high = group / 100;
        p[0] = static_cast<char16_t>(u'0' + high);
        std::memcpy(p + 1, DigitPairs16 + 2 * (group - high * 100), 2 * sizeof(char16_t));
    }
    if (l < places) {
        if (l != 0 && thousands != 0) *--p = thousands;
        const auto pair = static_cast<uint32_t>(v % 100);
        *--p = DigitPairs16[2 * pair + 1];
        if (l + 2 == places) *--p = DigitPairs16[2 * pair];
    }
    return p;
}

// A number through a plain fixed template (see IsPlainFixed), as RenderTemplate and the sign rule
// write it: the 15-digit value m x 10^-k rounded half up to the template's decimals is the whole
// number q x 10^-decimals, which is what rounding the 15 digits at that place gives. False when
// the value is beyond the integer road (not finite, out of range): the template walk takes it.
// The sign, the literal text, the digits and the separators go into one buffer, appended once;
// cultureOf() is asked only by templates with separators.
template <class TCultureOf>
bool RenderPlainFixed(const TCompiledFormat& f, const TNumTemplate& t, double x, TCultureOf cultureOf,
                      std::u16string& text, TFormatResult& res) {
    double v = std::fabs(x);
    for (int32_t i = 0; i < t.PercentCount; ++i) v *= 100;
    const int32_t decimals = t.FracDigits;
    uint64_t q = 0;
    // Below 10^7 and at three decimals or fewer, the fifteen-digit value lies within 5e-9 of v,
    // and v x 10^decimals is rounded by half a unit of its last place at most (below 10^-6 of
    // a unit): together under 10^-5 of a unit. Unless the product's fraction is that close to
    // a half, both round alike, and no fifteen-digit form is needed.
    bool rounded = false;
    if (v >= 1e-7 && v < 1e7 && decimals <= 3) {
        const double p = v * ScalePow10[decimals];
        const uint64_t below = static_cast<uint64_t>(p);
        const double above = p - static_cast<double>(below); // exact
        if (above > 0.5 + 1e-5 || above < 0.5 - 1e-5) {
            q = below + (above > 0.5 ? 1 : 0);
            rounded = true;
        }
    }
    if (v != 0 && !rounded) {
        uint64_t m;
        int32_t k;
        if (!ToScaled15(v, m, k)) return false;
        if (k <= decimals) {
            q = m * WholePow10[decimals - k]; // below 10^18: m <= 10^15, at most three places
        } else if (const int32_t drop = k - decimals; drop < 16) {
            // m <= 10^15 is below half of 10^16: nothing is left at 16 places or more.
            uint64_t rest;
            q = DividePow10(m, drop, rest);
            if (rest * 2 >= WholePow10[drop]) ++q;
        }
    }
    res.PercentCount += t.PercentCount;
    uint64_t whole = q;
    switch (decimals) {
    case 1: whole = q / 10; break;
    case 2: whole = q / 100; break;
    case 3: whole = q / 1000; break;
    default: break;
    }
    const auto fraction = static_cast<uint32_t>(q - whole * WholePow10[decimals]);
    const TFormatSettings* cur = (t.Grouping || decimals > 0) ? &cultureOf() : nullptr;
    const char16_t thousands = t.Grouping ? cur->ThousandSeparator : char16_t(0);
    // The sign, the literal text, at most 20 places (q has at most 18 digits, a template at most
    // 20 placeholders) with six group separators, the decimal separator and three decimals.
    char16_t buf[32 + FixedAffixRoom];
    int32_t n = 0;
    if (q != 0 && x < 0) buf[n++] = u'-';
    const char16_t* const pool = f.Pool.data();
    for (int32_t i = 0; i < f.FixedPrefixB; ++i) buf[n++] = pool[f.FixedPrefixA + i];
    const int32_t wholeDigits = whole == 0 ? 0 : DecimalDigitCount(whole);
    if (f.ShortcutZeros >= 0) {
        // The places shown run without a gap from the highest digit (or the highest '0') down
        // to the units: written from the units up, straight into their final place.
        const int32_t places = std::max(wholeDigits, f.ShortcutZeros);
        if (thousands == 0 && places <= 16) {
            if (places > 0) WriteDigitCount(whole, places, buf + n);
            n += places;
        } else {
            const int32_t width = places + (thousands != 0 && places > 0 ? (places - 1) / 3 : 0);
            if (whole <= 0xFFFFFFFFu)
                WriteGroupedPlaces(static_cast<uint32_t>(whole), places, thousands, buf + n + width);
            else
                WriteGroupedPlaces(whole, places, thousands, buf + n + width);
            n += width;
        }
    } else {
        char wd[20];
        uint64_t rest = whole;
        for (int32_t j = wholeDigits - 1; j >= 0; --j) {
            wd[j] = static_cast<char>('0' + rest % 10);
            rest /= 10;
        }
        // Places from the highest shown to the units: a digit where the number has one, else what
        // the placeholder shows ('0' a zero, '#' nothing); the group separator after a shown place.
        for (int32_t l = std::max(wholeDigits, t.IntDigits) - 1; l >= 0; --l) {
            if (l < wholeDigits)
                buf[n++] = static_cast<char16_t>(wd[wholeDigits - 1 - l]);
            else if ((f.FixedZeroPlaces >> l) & 1)
                buf[n++] = u'0';
            else
                continue;
            if (thousands != 0 && l >= 1 && l % 3 == 0) buf[n++] = thousands;
        }
    }
    if (decimals > 0) {
        if (cur->DecimalSeparator != 0) buf[n++] = cur->DecimalSeparator;
        WriteDigitCount(fraction, decimals, buf + n);
        n += decimals;
    }
    for (int32_t i = 0; i < f.FixedSuffixB; ++i) buf[n++] = pool[f.FixedSuffixA + i];
    text.append(buf, static_cast<size_t>(n));
    return true;
}

// A number through the shortcut: what RenderNumberSection does for such a section. cultureOf()
// gives the culture in force; fixed formats without separators and dates with literal ones do
// not ask for it.
template <class TCultureOf>
void RenderShortcut(const TCompiledFormat& f, double x, const IFormatWorkbook* workbook, TCultureOf cultureOf,
                    std::u16string& text, TFormatResult& res, TAdaptativeFormats* ad) {
    if (f.ShortcutFixed) {
        const TNumTemplate& t = f.Templates[static_cast<size_t>(f.ShortcutTemplate)];
        if (RenderPlainFixed(f, t, x, cultureOf, text, res)) return;
    }
    if (f.Shortcut == TCompiledFormat::TShortcut::Date) {
        const bool dates1904 = workbook ? workbook->GetDates1904() : false;
        const TCompiledSection& sec = f.Number[0];
        const TItem& it = sec.Items[0];
        TDateValue dv;
        // A numeric run without hours, minutes or seconds needs the date alone.
        if (!SerialToDateValue(x, dates1904, sec.FracSecondDigits, dv, !f.ShortcutNumericDate || f.DatePlan.Time)) {
            text.append(Hashes19);
            if (ad) ad->Clear();
            return;
        }
        // Years 0..9999 only (the calendar gives no others): every part is then two places.
        if (f.ShortcutNumericDate && dv.Year >= 0 && dv.Year <= 9999) {
            RenderNumericDate(f.DatePlan, dv, f.DatePlan.Culture ? &cultureOf() : nullptr, dates1904 && x < 0, text);
            if (dates1904 && x < 0 && ad) ad->ShiftFrom(0, 1);
            res.HasDate |= sec.HasDate;
            res.HasTime |= sec.HasTime;
            return;
        }
        const TFormatSettings& cur = cultureOf();
        const size_t base = text.size();
        RenderDateTokens(f, f.DateToks.data() + it.A, static_cast<size_t>(it.B), dv, LocaleCulture(f, it.Locale, cur),
                         cur, text);
        // The sign rule: only the 1904 system shows a sign before a date.
        if (dates1904 && x < 0) {
            text.insert(text.begin() + static_cast<std::ptrdiff_t>(base), u'-');
            if (ad) ad->ShiftFrom(0, 1);
        }
        res.HasDate |= sec.HasDate;
        res.HasTime |= sec.HasTime;
        return;
    }
    if (f.Shortcut == TCompiledFormat::TShortcut::General) {
        // The sign goes before the text of |x|, as the sign rule puts it.
        if (x < 0) text.push_back(u'-');
        AppendGeneralIn(std::fabs(x), text, cultureOf, true);
        return;
    }
    TRender r{f, cultureOf(), text, text.size(), ad, res};
    RenderTemplate(r, f.ShortcutTemplate, std::fabs(x), false);
    if (r.NumError) {
        r.Replace(TFormulaMessages::ErrorCodeText(fe_NUM));
        return;
    }
    if (!r.NoDigits && x < 0) {
        text.insert(text.begin() + static_cast<std::ptrdiff_t>(r.Base), u'-');
        if (ad) ad->ShiftFrom(0, 1);
    }
}

// A text section, for a string or a logical value: its colour, literals and the value for "@".
void RenderTextSection(const TCompiledFormat& f, std::u16string_view stringValue, const IFormatWorkbook* workbook,
                       std::u16string& text, TFormatResult& result, TAdaptativeFormats* adaptive) {
    ApplyColor(f.Text, workbook, result);
    const size_t base = text.size();
    for (const TItem& it : f.Text.Items) {
        switch (it.Kind) {
        case TItemKind::Text:
            text.append(f.Str(it.A, it.B));
            break;
        case TItemKind::Fill:
            if (adaptive) {
                adaptive->FillPos = static_cast<int32_t>(text.size() - base);
                adaptive->FillChar.assign(f.Str(it.A, it.B));
            }
            break;
        case TItemKind::Width:
            if (adaptive) adaptive->SetChar(static_cast<int32_t>(text.size() - base), f.Str(it.A, it.B));
            text.push_back(u' ');
            break;
        case TItemKind::AtString:
            text.append(stringValue);
            break;
        case TItemKind::FallbackString:
            text.resize(base);
            text.append(stringValue);
            if (adaptive) adaptive->Clear();
            return;
        default:
            break;
        }
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The compiled format.

TNumberFormat::TNumberFormat(std::u16string_view format, bool shortcuts)
    : FImpl(std::make_unique<TCompiledFormat>(format)) {
    TCompiledFormat& f = *FImpl;
    const TFormatSections& s = f.Sections;
    for (int32_t i = 0; i < s.SectionCount && i < 4; ++i) {
        if (!s.Defined[i]) continue;
        TCompiledSection& sec = f.Number[i];
        const std::u16string& text = s.Sections[i].Text;
        std::u16string upper(text);
        for (auto& c : upper)
            if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
        const size_t f800 = upper.find(u"[$-F800]"), f400 = upper.find(u"[$-F400]");
        if (f800 != std::u16string::npos && (f400 == std::u16string::npos || f800 < f400))
            sec.SystemDateTime = 1;
        else if (f400 != std::u16string::npos)
            sec.SystemDateTime = 2;
        CompileNumberSection(f, text, sec);
        for (const TItem& it : sec.Items)
            if (it.Kind == TItemKind::Digits && f.Templates[static_cast<size_t>(it.A)].HasExponent)
                sec.HasExponentForce = true;
    }
    if (s.HasTextSection()) {
        CompileTextSection(f, s.Sections[3].Text, f.Text);
    } else if (s.SectionCount > 0) {
        const std::u16string& t0 = s.Sections[0].Text;
        const int32_t p = ReadColorPrefix(t0, f.TextColorOnly);
        std::u16string_view rest = std::u16string_view(t0).substr(static_cast<size_t>(p));
        bool general = rest.size() == 7;
        for (size_t i = 0; general && i < 7; ++i) {
            char16_t c = rest[i];
            if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
            general = c == u"GENERAL"[i];
        }
        f.TextColorApplies = p > 0 && (rest.empty() || general);
    }
    std::u16string probe;
    TFormatResult res;
    Render(TFormatValueKind::Number, 0, {}, nullptr, probe, res);
    f.IsDateTime = res.HasDate || res.HasTime;
    f.Shortcuts = shortcuts;
    if (shortcuts) FindShortcut(f);
}

TNumberFormat::~TNumberFormat() = default;

const TFormatSections& TNumberFormat::Sections() const { return FImpl->Sections; }
bool TNumberFormat::IsEmpty() const { return FImpl->Sections.FormatText.empty(); }
bool TNumberFormat::IsDateTimeFormat() const { return FImpl->IsDateTime; }

bool TNumberFormat::HasNumberShortcut() const {
    return FImpl->Shortcut != TCompiledFormat::TShortcut::None;
}

void TNumberFormat::AppendShortcutNumber(double number, const IFormatWorkbook* workbook,
                                         std::u16string& text) const {
    TFormatResult result;
    RenderShortcut(*FImpl, number, workbook, []() -> const TFormatSettings& { return CurrentFormatCulture(); }, text,
                   result, nullptr);
}

bool TNumberFormat::ShowsNumbersInGeneral() const {
    const TCompiledFormat& f = *FImpl;
    return f.Shortcut == TCompiledFormat::TShortcut::General || (f.Shortcuts && f.Sections.FormatText.empty());
}

void TNumberFormat::Render(TFormatValueKind kind, double number, std::u16string_view stringValue,
                           const IFormatWorkbook* workbook, std::u16string& text, TFormatResult& result,
                           TAdaptativeFormats* adaptive) const {
    // Most numbers shown are in General: written at once, past the checks of every other case.
    // A zero asks the workbook whether zeros show, and infinities and NaN keep the full road.
    if (kind == TFormatValueKind::Number && number != 0 && std::isfinite(number) && ShowsNumbersInGeneral()) {
        result.PercentCount = 0;
        result.HasDate = result.HasTime = false;
        result.IsValueText = false;
        if (adaptive) adaptive->Clear();
        AppendGeneral(number, text, CurrentFormatCulture());
        return;
    }
    // The setting matters only for a zero: other numbers do not ask the workbook.
    const bool hideZeros = kind == TFormatValueKind::Number && number == 0 && workbook && workbook->GetHideZeroValues();
    RenderWithFlags(kind, number, stringValue, hideZeros, workbook, text, result, adaptive);
}

void TNumberFormat::RenderWithFlags(TFormatValueKind kind, double number, std::u16string_view stringValue,
                                    bool hideZeros, const IFormatWorkbook* workbook, std::u16string& text,
                                    TFormatResult& result, TAdaptativeFormats* adaptive) const {
    const TCompiledFormat& f = *FImpl;
    const TFormatSections& s = f.Sections;
    result.PercentCount = 0;
    result.HasDate = result.HasTime = false;
    result.IsValueText = false;
    if (adaptive) adaptive->Clear();
    if (kind == TFormatValueKind::Number && number == 0 && hideZeros) return;
    if (kind == TFormatValueKind::String && !stringValue.empty() && !s.HasTextSection()) {
        text.append(stringValue);
        result.IsValueText = true;
        return;
    }
    const TFormatSettings& cur = CurrentFormatCulture();
    if (kind == TFormatValueKind::Number && f.Shortcut != TCompiledFormat::TShortcut::None) {
        RenderShortcut(f, number, workbook, [&]() -> const TFormatSettings& { return cur; }, text, result, adaptive);
        return;
    }
    const bool dates1904 = workbook ? workbook->GetDates1904() : false;

    auto renderNumber = [&](double x) {
        bool dropSign, undefined;
        int32_t index;
        if (!s.GetSection(x, dropSign, index, undefined)) {
            text.append(Hashes19);
            return;
        }
        if (undefined) {
            AppendGeneral(x, text, cur, f.Shortcuts);
            return;
        }
        const TCompiledSection& sec = f.Number[index];
        if (sec.SystemDateTime != 0) {
            RenderSystemDateTime(sec, x, dates1904, text, result);
            return;
        }
        RenderNumberSection(f, sec, x, dropSign, dates1904, workbook, text, result, adaptive);
    };

    if (s.FormatText.empty()) {
        switch (kind) {
        case TFormatValueKind::Number:
            AppendGeneral(number, text, cur, f.Shortcuts);
            break;
        case TFormatValueKind::DateTime:
            text.append(TCellValue::FromDateTime(number).ToString());
            break;
        case TFormatValueKind::String:
            text.append(stringValue);
            break;
        case TFormatValueKind::Boolean:
            text.append(TFormulaMessages::TokenText(number != 0 ? 1 : 2));
            break;
        case TFormatValueKind::Error:
            text.append(TFormulaMessages::ErrorCodeText(static_cast<int32_t>(std::nearbyint(
                std::isfinite(number) && std::fabs(number) < 1e9 ? number : 1e9))));
            break;
        case TFormatValueKind::Empty:
            break;
        }
        return;
    }

    switch (kind) {
    case TFormatValueKind::Empty:
        return;
    case TFormatValueKind::Number:
        renderNumber(number);
        return;
    case TFormatValueKind::DateTime: {
        double serial;
        if (!TryDateTimeToSerial(dates1904, number, serial)) {
            text.append(Hashes19);
            return;
        }
        if (serial >= 0) {
            renderNumber(serial);
        } else if (dates1904) {
            const size_t base = text.size();
            renderNumber(-serial);
            text.insert(text.begin() + static_cast<std::ptrdiff_t>(base), u'-');
            if (adaptive) adaptive->ShiftFrom(0, 1);
        } else {
            text.append(Hashes19);
        }
        return;
    }
    case TFormatValueKind::String:
        if (!s.HasTextSection()) {
            if (f.TextColorApplies) ApplyColor(f.TextColorOnly, workbook, result);
            text.append(stringValue);
            return;
        }
        RenderTextSection(f, stringValue, workbook, text, result, adaptive);
        return;
    case TFormatValueKind::Boolean: {
        const std::u16string_view word = TFormulaMessages::TokenText(number != 0 ? 1 : 2);
        // A logical value is shown through the text section, as the spreadsheet does.
        if (s.HasTextSection())
            RenderTextSection(f, word, workbook, text, result, adaptive);
        else
            text.append(word);
        return;
    }
    case TFormatValueKind::Error:
        text.append(TFormulaMessages::ErrorCodeText(
            static_cast<int32_t>(std::nearbyint(std::isfinite(number) && std::fabs(number) < 1e9 ? number : 1e9))));
        return;
    }
}


// ---------------------------------------------------------------------------------------------
// The cache of compiled formats: per thread, so that lookups take no lock.

namespace {

struct TViewHash {
    using is_transparent = void;
    size_t operator()(std::u16string_view s) const noexcept { return std::hash<std::u16string_view>{}(s); }
};
struct TViewEq {
    using is_transparent = void;
    bool operator()(std::u16string_view a, std::u16string_view b) const noexcept { return a == b; }
};

constexpr size_t MaxCachedFormats = 4096;

} // namespace

std::shared_ptr<const TNumberFormat> TNumberFormat::Get(std::u16string_view format) {
    thread_local std::unordered_map<std::u16string, std::shared_ptr<const TNumberFormat>, TViewHash, TViewEq> cache;
    auto it = cache.find(format);
    if (it != cache.end()) return it->second;
    // A workbook may bring any number of distinct formats; the cache does not grow without bound.
    if (cache.size() >= MaxCachedFormats) cache.clear();
    auto compiled = std::make_shared<const TNumberFormat>(format);
    cache.emplace(std::u16string(format), compiled);
    return compiled;
}

std::u16string FormatNumber(double value, std::u16string_view format, const IFormatWorkbook* workbook,
                            TFormatResult* result) {
    std::u16string text;
    TFormatResult local;
    TNumberFormat::Get(format)->Render(TFormatValueKind::Number, value, {}, workbook, text, result ? *result : local);
    return text;
}

std::u16string FormatText(std::u16string_view value, std::u16string_view format, const IFormatWorkbook* workbook,
                          TFormatResult* result) {
    std::u16string text;
    TFormatResult local;
    TNumberFormat::Get(format)->Render(TFormatValueKind::String, 0, value, workbook, text, result ? *result : local);
    return text;
}

bool IsDateTimeFormat(std::u16string_view format) { return TNumberFormat::Get(format)->IsDateTimeFormat(); }

void AppendGeneralNumber(double value, std::u16string& out) {
    AppendGeneralIn(value, out, []() -> const TFormatSettings& { return CurrentFormatCulture(); }, true);
}

namespace {

// The text is made from its digits at once where the digits allow: an append into an empty
// string costs a call and a second look at its room, the constructor neither. TText is made
// from the digits' view or from the string of the decimal steps.
template <class TText> TText GeneralTextOf(double value) {
    char16_t room[16];
    const auto culture = []() -> const TFormatSettings& { return CurrentFormatCulture(); };
    if (const std::u16string_view text = GeneralFixedSigned(value, room, culture); !text.empty()) return TText(text);
    std::u16string s;
    AppendGeneralSteps(value, s, CurrentFormatCulture(), true);
    return TText(std::move(s));
}

} // namespace

std::u16string GeneralNumberText(double value) { return GeneralTextOf<std::u16string>(value); }

TRichString GeneralNumberRichText(double value) { return GeneralTextOf<TRichString>(value); }

// ---------------------------------------------------------------------------------------------
// Culture patterns as spreadsheet formats.

namespace {

std::u16string MakeShortDatePattern(const std::u16string& p) {
    auto lower = [](char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c; };
    auto isDmy = [&](char16_t c) {
        c = lower(c);
        return c == u'd' || c == u'm' || c == u'y';
    };
    std::u16string sep = u"/";
    size_t i = 0;
    while (i < p.size() && !isDmy(p[i])) ++i;
    if (i < p.size()) {
        while (i < p.size() && isDmy(p[i])) ++i;
        if (i < p.size()) {
            const char16_t c = lower(p[i]);
            sep = c == u'/' ? std::u16string(u"/") : std::u16string(u"\\") + c;
        }
    }
    int ny = 0, nm = 0, nd = 0;
    char16_t first = 0;
    for (char16_t c : p) {
        c = lower(c);
        if (c == u'y') ++ny;
        if (c == u'm') ++nm;
        if (c == u'd') ++nd;
        if (!first && (c == u'y' || c == u'm' || c == u'd')) first = c;
    }
    if (!first) return u"mm/dd/yyyy";
    const std::u16string y = ny >= 4 ? u"yyyy" : u"yy";
    const std::u16string m = nm >= 2 ? u"mm" : u"m";
    const std::u16string d = nd >= 2 ? u"dd" : u"d";
    if (first == u'd') return d + sep + m + sep + y;
    if (first == u'm') return m + sep + d + sep + y;
    return y + sep + m + sep + d;
}

std::u16string MakeDateTimePattern(const std::u16string& t, std::u16string_view shortDate) {
    auto lower = [](char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c; };
    size_t h = 0;
    while (h < t.size() && lower(t[h]) != u'h') ++h;
    std::u16string hours = (h >= t.size() || (h + 1 < t.size() && lower(t[h + 1]) == u'h')) ? u"hh" : u"h";
    std::u16string sep;
    if (h < t.size()) {
        size_t e = h;
        while (e < t.size() && lower(t[e]) == u'h') ++e;
        if (e < t.size()) {
            const char16_t c = t[e];
            const char16_t lc = lower(c);
            if (lc == u'h' || lc == u'm' || lc == u's' || lc == u't')
                sep.clear();
            else if (c == u':')
                sep = u":";
            else
                sep = std::u16string(u"\\") + c;
        }
    }
    return std::u16string(shortDate) + u" " + hours + sep + u"mm";
}

// A built-in date format asks for these patterns for every cell it shows: each thread keeps the
// last pattern made with the culture texts it was made from.
struct TPatternMemo {
    std::u16string ShortDate, LongTime, Pattern;
    bool Made = false;
};

} // namespace

std::u16string_view CultureShortDatePatternView() {
    thread_local TPatternMemo memo;
    const TFormatSettings& cur = CurrentFormatCulture();
    if (!memo.Made || memo.ShortDate != cur.ShortDateFormat) {
        memo.Pattern = MakeShortDatePattern(cur.ShortDateFormat);
        memo.ShortDate = cur.ShortDateFormat;
        memo.Made = true;
    }
    return memo.Pattern;
}

std::u16string_view CultureDateTimePatternView() {
    thread_local TPatternMemo memo;
    const TFormatSettings& cur = CurrentFormatCulture();
    if (!memo.Made || memo.ShortDate != cur.ShortDateFormat || memo.LongTime != cur.LongTimeFormat) {
        memo.Pattern = MakeDateTimePattern(cur.LongTimeFormat, CultureShortDatePatternView());
        memo.ShortDate = cur.ShortDateFormat;
        memo.LongTime = cur.LongTimeFormat;
        memo.Made = true;
    }
    return memo.Pattern;
}

std::u16string CultureShortDatePattern() { return std::u16string(CultureShortDatePatternView()); }

std::u16string CultureDateTimePattern() { return std::u16string(CultureDateTimePatternView()); }

// ---------------------------------------------------------------------------------------------
// Cell values.

namespace {

// The format is compiled (or found in the cache) only when the value needs it.
struct TFormatSource {
    std::u16string_view Text;
    const TNumberFormat* Compiled = nullptr;
};

TRichString RenderCellValue(const TCellValue& value0, TFormatSource format, TUIColor& color,
                            const IFormatWorkbook* workbook, bool flags, bool hideZeros, TAdaptativeFormats* adaptive,
                            TFormatResult& res) {
    const TCellValue* value = &value0;
    TCellValue result;
    if (value0.IsFormula() && !flags) {
        result = TCellValue::FromSingleFormulaValue(value0.FormulaResult);
        value = &result;
    }
    TFormatValueKind kind;
    switch (value->Kind) {
    case TCellType::Empty: kind = TFormatValueKind::Empty; break;
    case TCellType::Number: kind = TFormatValueKind::Number; break;
    case TCellType::DateTime: kind = TFormatValueKind::DateTime; break;
    case TCellType::StringValue: kind = TFormatValueKind::String; break;
    case TCellType::Boolean: kind = TFormatValueKind::Boolean; break;
    case TCellType::Error: kind = TFormatValueKind::Error; break;
    default: return TRichString(value->ToString()); // a formula shown by its result's text
    }
    std::u16string text;
    std::shared_ptr<const TNumberFormat> held;
    const TNumberFormat* f = format.Compiled;
    if (f == nullptr) {
        held = TNumberFormat::Get(format.Text);
        f = held.get();
    }
    const std::u16string_view s = kind == TFormatValueKind::String ? std::u16string_view(value->RichText.Value)
                                                                    : std::u16string_view();
    if (flags)
        f->RenderWithFlags(kind, value->Number, s, hideZeros, workbook, text, res, adaptive);
    else
        f->Render(kind, value->Number, s, workbook, text, res, adaptive);
    if (res.HasColor) color = TUIColor::FromArgbValue(res.Color);
    if (res.IsValueText) return value->RichText;
    return TRichString(std::move(text));
}

} // namespace

TRichString FormatValue(const TCellValue& value, std::u16string_view format, TUIColor& color,
                        const IFormatWorkbook* workbook) {
    TFormatResult res;
    return RenderCellValue(value, {format}, color, workbook, false, false, nullptr, res);
}

TRichString FormatValue(const TCellValue& value, const TNumberFormat& format, TUIColor& color,
                        const IFormatWorkbook* workbook) {
    TFormatResult res;
    return RenderCellValue(value, {{}, &format}, color, workbook, false, false, nullptr, res);
}

TRichString FormatValue(TFormatValueKind kind, double number, const TNumberFormat& format, TUIColor& color,
                        const IFormatWorkbook* workbook) {
    TFormatResult res;
    // Rendered in place: a short text is not copied once more into the result.
    TRichString result;
    format.Render(kind, number, {}, workbook, result.Value, res);
    if (res.HasColor) color = TUIColor::FromArgbValue(res.Color);
    return result;
}

TRichString FormatValueFull(const TCellValue& value, std::u16string_view format, TUIColor& color,
                            const IFormatWorkbook* workbook, TAdaptativeFormats& adaptive, int32_t& percentCount,
                            bool& hasTime, bool& hasDate) {
    TFormatResult res;
    adaptive.Clear();
    TRichString r = RenderCellValue(value, {format}, color, workbook, false, false, &adaptive, res);
    percentCount = res.PercentCount;
    hasTime = res.HasTime;
    hasDate = res.HasDate;
    return r;
}

TRichString FormatValueWithFlags(const TCellValue& value, std::u16string_view format, TUIColor& color,
                                 bool hideZeros, const IFormatWorkbook* workbook) {
    TFormatResult res;
    return RenderCellValue(value, {format}, color, workbook, true, hideZeros, nullptr, res);
}

std::u16string FormatValueToString(const TCellValue& value, std::u16string_view format,
                                   const IFormatWorkbook* workbook) {
    TUIColor color = TUIColor::Empty();
    return FormatValue(value, format, color, workbook).Value;
}

} // namespace tabulo
