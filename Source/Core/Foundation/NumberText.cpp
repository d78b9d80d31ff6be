/*
 * Converts doubles, integers and date-times to text, parses numbers from text, and holds the
 * rounding and comparison helpers around that. A double to be formatted becomes a TDigits:
 * to_chars supplies decimal digits, the rounding functions cut them at the wanted place, and a
 * general, fixed or pattern writer lays them out with the separators of a TFormatSettings. Parsing
 * rewrites the text as plain ASCII for from_chars; the Try functions return false on bad input,
 * while the Parse functions throw. Date-times are split into calendar parts first, then their
 * pattern is walked letter by letter, expanding patterns from the settings by recursion.
 */
#include "Source/Core/Foundation/NumberText.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "Source/Core/Foundation/CivilDate.h"
#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/MessageText.h"

namespace tabulo {

namespace {

// ---------------------------------------------------------------------------------------------
// Decimal digits of a positive finite double, rounded at a chosen digit.

enum class TRoundMode { HalfEven, HalfAway };

// The largest digit count RoundSignificant may be asked for. The text formats stay at 18 or fewer;
// MathRoundDigits uses the full 40.
constexpr int MaxSig = 40;

// value = 0.d[0]d[1]...d[n-1] x 10^exp; n == 0 means zero. No trailing zeros after Trim().
struct TDigits {
    // Two places more than MaxSig: RoundSignificant stores n + 1 digits and may append one sticky
    // digit, so n = 40 fills 42. These are characters without a terminating zero, so readers must
    // go by n.
    char d[MaxSig + 2];
    int n = 0;
    int exp = 0;

    void Trim() {
        // Digits that are all zero end at n == 0, the form that stands for zero; exp keeps its old
        // value then, so test n before using exp.
        while (n > 0 && d[n - 1] == '0')
            --n;
    }
    // Adds one unit in the last digit.
    void Increment() {
        // Carries through trailing nines: 1299 becomes 1300. It needs n >= 1, which is why RoundTo
        // handles keep == 0 without calling it.
        int i = n - 1;
        while (i >= 0 && d[i] == '9')
            d[i--] = '0';
        if (i >= 0) {
            ++d[i];
        } else {
            // all nines: 0.999 -> 0.1 x 10^(exp+1)
            d[0] = '1';
            for (int k = 1; k < n; ++k)
                d[k] = '0';
            ++exp;
        }
    }
    // Rounds an exact digit string to `keep` digits (keep >= 0), halves by mode.
    void RoundTo(int keep, TRoundMode mode) {
        // Nothing to cut off. This path leaves without Trim, so trailing zeros already present
        // stay.
        if (keep >= n) return;
        // The value is then less than a tenth of the rounding unit, far below a half, so it is
        // zero in both modes.
        if (keep < 0) {
            n = 0;
            return;
        }
        bool up;
        char next = d[keep];
        if (next > '5') {
            up = true;
        } else if (next < '5') {
            up = false;
        } else {
            // A 5 is an exact half only when nothing but zeros follow it; one later non-zero
            // digit, such as the sticky digit of RoundSignificant, puts the value above the half.
            bool rest = false;
            for (int k = keep + 1; k < n; ++k)
                if (d[k] != '0') rest = true;
            // On an exact half, HalfEven goes up only if the last kept digit is odd: 25 cut to one
            // digit stays 2, 35 becomes 4. With keep == 0 the digit before counts as an even 0, so
            // the half goes down.
            if (rest || mode == TRoundMode::HalfAway)
                up = true;
            else
                up = keep > 0 && ((d[keep - 1] - '0') & 1);
        }
        // No digit is kept, so the result is zero or one unit of the rounding place: 0.7 x 10^0
        // becomes 0.1 x 10^1, which is 1.
        if (keep == 0) {
            if (up) {
                d[0] = '1';
                n = 1;
                ++exp;
            } else {
                n = 0;
            }
            return;
        }
        // The length is cut first because Increment works on the last digit inside n. Trim follows
        // because the carry can leave zeros: 1996 cut to three digits goes 199, 200, then 2 with
        // the same exp.
        n = keep;
        if (up) Increment();
        Trim();
    }
};

// Parses "d.ddde+XX" (the scientific form of to_chars) into digits and the 0.d exponent.
void ParseScientific(const char* first, const char* last, TDigits& out, int maxDigits) {
    out.n = 0;
    const char* p = first;
    for (; p < last && *p != 'e'; ++p) {
        if (*p == '.') continue;
        // Digits past maxDigits are dropped without rounding, so a caller that rounds must leave
        // room for the digits that decide it.
        if (out.n < maxDigits) out.d[out.n++] = *p;
    }
    int e = 0;
    // from_chars accepts a minus sign but no leading plus, so a plus is stepped over.
    if (p < last) std::from_chars(p + (p[1] == '+' ? 2 : 1), last, e);
    // The point moves from behind the first digit to in front of it: "2.5e+01" gives the digits 25
    // and exp 2, that is 0.25 x 10^2.
    out.exp = e + 1;
}

// The exact decimal expansion of a (to_chars with enough precision prints every digit exactly).
std::string ExactScientific(double a) {
    // Room for the first digit, the point, 770 decimals and an exponent such as "e-308". A double
    // needs at most 767 significant digits, so 770 decimals in scientific form leave nothing out.
    std::string buf(800, '\0');
    auto r = std::to_chars(buf.data(), buf.data() + buf.size(), a, std::chars_format::scientific, 770);
    buf.resize(static_cast<size_t>(r.ptr - buf.data()));
    return buf;
}

// a > 0 finite, 1 <= n <= MaxSig: a rounded to n significant digits.
void RoundSignificant(double a, int n, TRoundMode mode, TDigits& out) {
    // One more digit than wanted, correctly rounded. Unless that digit is a 5, rounding it away
    // gives the same result as rounding the exact value; a 5 may be an exact tie or the rounded
    // form of 4999... or 5000...1, so then the exact expansion decides.
    char buf[128];
    // In scientific form the precision counts digits after the point, so n asks for n + 1
    // significant digits.
    auto r = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific, n);
    ParseScientific(buf, r.ptr, out, MaxSig + 1);
    if (out.n == n + 1 && out.d[n] == '5') {
        // Example: 2.675 is stored as 2.67499999999999982... For n = 3 the short form reads 2.675
        // and would go up to 2.68; the exact digits 2674 with a tail go down to 2.67.
        std::string exact = ExactScientific(a);
        const char* p = exact.data();
        const char* end = p + exact.size();
        out.n = 0;
        bool tail = false;
        for (; p < end && *p != 'e'; ++p) {
            if (*p == '.') continue;
            if (out.n < n + 1)
                out.d[out.n++] = *p;
            else if (*p != '0')
                tail = true;
        }
        // One '1' is enough for RoundTo to see that the value lies beyond the digits kept, so the
        // hundreds of digits that may follow need not be stored.
        if (tail) out.d[out.n++] = '1'; // a sticky digit: something beyond the half
        int e = 0;
        if (p < end) std::from_chars(p + (p[1] == '+' ? 2 : 1), end, e);
        out.exp = e + 1;
    }
    out.RoundTo(n, mode);
    out.Trim();
}

// a > 0 finite: the decimal exponent e of a = 0.d1d2... x 10^e.
int DecimalExponent(double a) {
    // 17 significant digits are enough to tell any two doubles apart. Example: 123.4 prints as
    // 1.234...e+02, so the result is 3.
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific, 16);
    TDigits t;
    ParseScientific(buf, r.ptr, t, MaxSig);
    return t.exp;
}

// a >= 0 finite rounded at `decimals` decimal places (negative: left of the point), at most maxSig
// significant digits.
void RoundAtPlace(double a, int decimals, int maxSig, TRoundMode mode, TDigits& out) {
    out.n = 0;
    out.exp = 0;
    if (a == 0) return;
    int e = DecimalExponent(a);
    // The number of significant digits left of the rounding place. 123.456 at 2 decimals has e =
    // 3, so 5 digits are kept and give 123.46; 1234 at -2 has e = 4, so 2 are kept and give 1200.
    long keep = static_cast<long>(e) + decimals;
    // For large values the digit limit wins over the requested decimals, so the rounding place
    // moves to the left.
    if (keep > maxSig) keep = maxSig;
    if (keep >= 1) {
        RoundSignificant(a, static_cast<int>(keep), mode, out);
        return;
    }
    // The value is below a tenth of the rounding unit; out was already set to zero above.
    if (keep < 0) return;
    // keep == 0: the result is 0 or one unit at the rounding place (a = 0.d1d2... x 10^e, unit 10^e).
    char buf[64];
    std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific, 16);
    // The first digit counts tenths of the rounding unit, so 6 or more is above the half and 3 or
    // less below it. 4 and 5 are left to the exact digits, since the 17-digit form may itself have
    // been rounded up to the half.
    if (buf[0] >= '6' || buf[0] <= '3') {
        if (buf[0] >= '6') {
            out.d[0] = '1';
            out.n = 1;
            out.exp = e + 1;
        }
        return;
    }
    // Example: 0.5 at 0 decimals is an exact half, so HalfAway gives 1 and HalfEven gives 0.
    std::string exact = ExactScientific(a); // near a half unit: decide on the exact value
    TDigits full;
    ParseScientific(exact.data(), exact.data() + exact.size(), full, MaxSig);
    full.Trim();
    full.exp = e;
    full.RoundTo(0, mode);
    out = full;
}

// ---------------------------------------------------------------------------------------------
// Text assembly

void AppendAscii(std::u16string& s, const char* first, const char* last) {
    for (const char* p = first; p != last; ++p)
        s += static_cast<char16_t>(*p);
}

void AppendInt(std::u16string& s, int64_t v) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    AppendAscii(s, buf, r.ptr);
}

bool NonFinite(double v, std::u16string& out) {
    // Gives the fixed words for NaN and the infinities, which have no digits to lay out. For a
    // finite value out is untouched; the format functions call this first because RoundSignificant
    // needs a finite argument.
    if (std::isnan(v)) {
        out = u"NAN";
        return true;
    }
    if (std::isinf(v)) {
        out = v < 0 ? u"-INF" : u"INF";
        return true;
    }
    return false;
}

void AppendExponent(std::u16string& s, int exponent, int minDigits, bool plus) {
    // minDigits pads with zeros but does not shorten: exponent 5 with two digits and plus gives
    // "+05", while 123 stays "+123".
    if (exponent < 0)
        s += u'-';
    else if (plus)
        s += u'+';
    char buf[16];
    auto r = std::to_chars(buf, buf + sizeof buf, exponent < 0 ? -exponent : exponent);
    for (int k = static_cast<int>(r.ptr - buf); k < minDigits; ++k)
        s += u'0';
    AppendAscii(s, buf, r.ptr);
}

// Writes the digits plainly while exp lies between -3 and precision, otherwise with an exponent.
// 0.0001 has exp -3 and stays "0.0001"; 0.00001 has exp -4 and becomes "1E-5". At precision 15,
// 1e15 has exp 16 and becomes "1E15".
std::u16string GeneralFromDigits(bool negative, const TDigits& t, int precision, int minExpDigits,
                                 const TFormatSettings& fs) {
    std::u16string s;
    // Returned before the sign is written, so zero has no minus.
    if (t.n == 0) return u"0";
    if (negative) s += u'-';
    if (t.exp >= -3 && t.exp <= precision) {
        if (t.exp <= 0) {
            s += u'0';
            s += fs.DecimalSeparator;
            // exp <= 0 counts the zeros between the point and the first digit: 0.05 has the digit
            // 5 and exp -1, which gives one zero.
            s.append(static_cast<size_t>(-t.exp), u'0');
            AppendAscii(s, t.d, t.d + t.n);
        } else if (t.exp >= t.n) {
            AppendAscii(s, t.d, t.d + t.n);
            // Restores the zeros that Trim removed from a whole number: 1200 is held as 12 with
            // exp 4, so two zeros are added.
            s.append(static_cast<size_t>(t.exp - t.n), u'0');
        } else {
            AppendAscii(s, t.d, t.d + t.exp);
            s += fs.DecimalSeparator;
            AppendAscii(s, t.d + t.exp, t.d + t.n);
        }
        return s;
    }
    s += static_cast<char16_t>(t.d[0]);
    if (t.n > 1) {
        s += fs.DecimalSeparator;
        AppendAscii(s, t.d + 1, t.d + t.n);
    }
    s += u'E';
    // One digit stands before the point here instead of none, hence exp - 1. A positive exponent
    // gets no plus; FormatFloatGeneralExp inserts one later.
    AppendExponent(s, t.exp - 1, minExpDigits, false);
    return s;
}

// ---------------------------------------------------------------------------------------------
// Float patterns

struct TSection {
    // A view into the caller's pattern, so a TSection must not outlive that text.
    std::u16string_view text;
    int intCount = 0; // digit placeholders before the point
    int minInt = 0;   // integer digits always shown (from the first "0")
    int decCount = 0; // digit placeholders after the point
    int minDec = 0;   // decimals always shown (up to the last "0")
    bool grouping = false;
    bool scientific = false;
};

// Counts the placeholders of one section before any digit is produced, since RenderSection has to
// know how many decimals to round to. The counters start from the defaults of TSection, so call it
// once for a section.
void Analyse(TSection& s) {
    bool point = false;
    int firstZero = -1;
    std::u16string_view t = s.text;
    for (size_t i = 0; i < t.size(); ++i) {
        char16_t c = t[i];
        if (c == u'\'' || c == u'"') {
            // Quoted text is literal and its characters are not placeholders; without a closing
            // quote the rest of the section is literal.
            size_t close = t.find(c, i + 1);
            i = close == std::u16string_view::npos ? t.size() : close;
            continue;
        }
        // Zeros behind the exponent mark set the width of the exponent, so they must not count as
        // digit placeholders.
        if (s.scientific) continue;
        if (c == u'0' || c == u'#') {
            if (point) {
                ++s.decCount;
                if (c == u'0') s.minDec = s.decCount;
            } else {
                if (c == u'0' && firstZero < 0) firstZero = s.intCount;
                ++s.intCount;
            }
        } else if (c == u'.') {
            point = true;
        } else if (c == u',') {
            // The position of the comma does not matter: one outside quotes and before the
            // exponent mark turns grouping on for the whole integer part.
            s.grouping = true;
        } else if ((c == u'E' || c == u'e') && i + 1 < t.size() && (t[i + 1] == u'+' || t[i + 1] == u'-')) {
            s.scientific = true;
        }
    }
    // From the first "0" on, the integer placeholders are mandatory. "#0.0#" has intCount 2 with
    // the first zero at 1, so minInt is 1, while minDec is 1 and decCount 2.
    s.minInt = firstZero < 0 ? 0 : s.intCount - firstZero;
}

// Works in two passes: first it rounds a and splits the digits into integer and decimal part, then
// it walks the section and fills the placeholders. The caller passes the absolute value and the
// sign separately. isZero reports that the rounded result is zero, which lets FormatFloatPattern
// change to the zero section.
std::u16string RenderSection(const TSection& sec, double a, bool negative, const TFormatSettings& fs,
                             bool& isZero) {
    // Digits of the integer part (left to right) and of the decimals, and the exponent.
    std::string intDigits, decDigits;
    int exponent = 0;
    TDigits t;
    if (sec.scientific) {
        int shown = sec.intCount > 0 ? sec.intCount : 1;
        int precision = shown + sec.decCount;
        if (precision > 18) precision = 18;
        if (a == 0) {
            t.n = 0;
        } else {
            RoundSignificant(a, precision, TRoundMode::HalfAway, t);
            // The integer placeholders take the first digits, and the exponent makes up for them.
            // 12345 has exp 5: "0.00E+0" shows one digit and gives 1.23E+4, "00.0E+0" shows two
            // and gives 12.3E+3.
            exponent = t.exp - shown;
        }
        for (int k = 0; k < shown; ++k)
            intDigits += k < t.n ? t.d[k] : '0';
        for (int k = shown; k < t.n; ++k)
            decDigits += t.d[k];
    } else {
        RoundAtPlace(a, sec.decCount, 18, TRoundMode::HalfAway, t);
        for (int k = 0; k < t.exp; ++k)
            intDigits += k < t.n ? t.d[k] : '0';
        // A negative exp starts the loop below zero and yields the zeros behind the point: 0.05
        // has exp -1, so the decimals become "05".
        for (int k = t.exp; k < t.n; ++k)
            decDigits += k < 0 ? '0' : t.d[k];
    }
    isZero = t.n == 0;
    while (static_cast<int>(decDigits.size()) < sec.minDec)
        decDigits += '0';
    // Decimals from "#" placeholders disappear when they are trailing zeros; those up to the last
    // "0" placeholder stay.
    while (static_cast<int>(decDigits.size()) > sec.minDec && !decDigits.empty() && decDigits.back() == '0')
        decDigits.pop_back();
    if (!sec.scientific) {
        // No leading zeros beyond the "0" placeholders.
        size_t lead = 0;
        while (lead < intDigits.size() && intDigits[lead] == '0')
            ++lead;
        intDigits.erase(0, lead);
        // Fills up to the "0" placeholders: 5 with "000" gives "005". With minInt 0 the integer
        // part may stay empty, so 0.5 with "#.##" gives ".5".
        while (static_cast<int>(intDigits.size()) < sec.minInt)
            intDigits.insert(intDigits.begin(), '0');
    }

    std::u16string out;
    // The sign goes before any literal text of the section, and a value that rounded to zero gets
    // none.
    if (negative && !isZero) out += u'-';
    std::u16string_view t16 = sec.text;
    int intSeen = 0; // integer placeholders met so far
    size_t decUsed = 0;
    bool point = false;
    bool inExponent = false;
    const int intTotal = sec.scientific && sec.intCount == 0 ? 1 : sec.intCount;
    // 1234 with "0" has 3 extra digits, written just before the first placeholder's own digit. 5
    // with "##0" has -2, so the first two placeholders write nothing and the third writes the 5.
    const int extra = static_cast<int>(intDigits.size()) - intTotal; // digits beyond the placeholders
    auto emitInt = [&](int digitIndex) {
        // digitIndex counts from the left of intDigits; grouping by the position from the right.
        if (digitIndex < 0) return;
        out += static_cast<char16_t>(intDigits[static_cast<size_t>(digitIndex)]);
        // A separator follows a digit that has a multiple of three digits to its right: in 1234567
        // the 1 has six and the 4 has three, giving 1,234,567. A zero ThousandSeparator turns
        // grouping off.
        int fromRight = static_cast<int>(intDigits.size()) - 1 - digitIndex;
        if (sec.grouping && !sec.scientific && fromRight > 0 && fromRight % 3 == 0 && fs.ThousandSeparator)
            out += fs.ThousandSeparator;
    };
    auto flushLeadingInt = [&]() {
        for (int k = 0; k < extra; ++k)
            emitInt(k);
    };
    // The extra digits must come out exactly once, in front of whichever arrives first: a digit
    // placeholder, the point or the exponent mark.
    bool leadingDone = false;
    for (size_t i = 0; i < t16.size(); ++i) {
        char16_t c = t16[i];
        if (c == u'\'' || c == u'"') {
            size_t close = t16.find(c, i + 1);
            size_t stop = close == std::u16string_view::npos ? t16.size() : close;
            out.append(t16.substr(i + 1, stop - i - 1));
            i = stop;
            continue;
        }
        // Behind the exponent the rest of the section is copied as it stands, including "0" and
        // "#"; quotes are still removed above.
        if (inExponent) {
            out += c;
            continue;
        }
        if ((c == u'0' || c == u'#') && !point) {
            if (!leadingDone) {
                flushLeadingInt();
                leadingDone = true;
            }
            int slot = intSeen++;
            int digitIndex = extra + slot; // position inside intDigits
            if (digitIndex >= 0) emitInt(digitIndex);
            continue;
        }
        if ((c == u'0' || c == u'#') && point) {
            // When the trimmed decimals run out, the remaining placeholders write nothing.
            if (decUsed < decDigits.size()) out += static_cast<char16_t>(decDigits[decUsed++]);
            continue;
        }
        if (c == u'.' && !point) {
            if (!leadingDone) {
                flushLeadingInt();
                leadingDone = true;
            }
            point = true;
            // No decimals, no separator: 3 with "0.##" gives "3", not "3.".
            if (!decDigits.empty()) out += fs.DecimalSeparator;
            continue;
        }
        // The comma was evaluated by Analyse; emitInt places the real separators.
        if (c == u',') continue;
        if ((c == u'E' || c == u'e') && sec.scientific && i + 1 < t16.size() &&
            (t16[i + 1] == u'+' || t16[i + 1] == u'-')) {
            if (!leadingDone) {
                flushLeadingInt();
                leadingDone = true;
            }
            int zeros = 0;
            size_t j = i + 2;
            // Up to four zeros give the minimum exponent width; a fifth one is copied as text by
            // the inExponent branch.
            while (j < t16.size() && t16[j] == u'0' && zeros < 4) {
                ++zeros;
                ++j;
            }
            out += c;
            AppendExponent(out, exponent, zeros, t16[i + 1] == u'+');
            // The loop adds one itself, so i stops on the last character consumed.
            i = j - 1;
            inExponent = true;
            continue;
        }
        out += c;
    }
    // A section with neither placeholder nor point still shows the integer digits, behind its
    // text.
    if (!leadingDone) flushLeadingInt();
    return out;
}

// Up to three sections, split at unquoted ";" (anything after a third ";" is ignored).
std::vector<std::u16string_view> SplitSections(std::u16string_view pattern) {
    std::vector<std::u16string_view> sections;
    size_t start = 0;
    for (size_t i = 0; i < pattern.size() && sections.size() < 3; ++i) {
        char16_t c = pattern[i];
        if (c == u'\'' || c == u'"') {
            size_t close = pattern.find(c, i + 1);
            // An unclosed quote swallows later semicolons, so the rest of the pattern forms the
            // last section.
            if (close == std::u16string_view::npos) break;
            i = close;
        } else if (c == u';') {
            sections.push_back(pattern.substr(start, i - start));
            start = i + 1;
        }
    }
    // Also runs for an empty pattern, so the result has at least one section and sections[0] can
    // be read without a check.
    if (sections.size() < 3) sections.push_back(pattern.substr(start));
    return sections;
}

// ---------------------------------------------------------------------------------------------
// Parsing

[[noreturn]] void RaiseNotInteger(std::u16string_view text) {
    throw EConvertError(u"'" + ValueForMessage(text) + u"' is not a valid integer value");
}

[[noreturn]] void RaiseNotFloat(std::u16string_view text) {
    throw EConvertError(u"'" + ValueForMessage(text) + u"' is not a valid floating point value");
}

// Accepts leading blanks, one sign and then digits up to the end; a trailing blank fails. value is
// written only on success.
bool ParseDecimalInt(std::u16string_view text, int64_t lo, int64_t hi, int64_t& value) {
    size_t i = 0;
    while (i < text.size() && text[i] == u' ')
        ++i;
    bool neg = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) neg = text[i++] == u'-';
    // Catches empty text, blanks alone and a sign without digits.
    if (i >= text.size()) return false;
    // Accumulate as a negative number so that the most negative value fits.
    int64_t v = 0;
    const int64_t limit = neg ? lo : -hi;
    for (; i < text.size(); ++i) {
        char16_t c = text[i];
        if (c < u'0' || c > u'9') return false;
        int d = c - u'0';
        // Tests before multiplying, so v * 10 - d cannot overflow. For int32 and "2147483648" v is
        // -214748364 and d is 8: (-2147483647 + 8) / 10 is -214748363, v is lower, and the text is
        // refused. With a minus sign the limit is one lower, the bound becomes -214748364, and it
        // passes.
        if (v < (limit + d) / 10) return false;
        v = v * 10 - d;
        if (v < limit) return false;
    }
    value = neg ? v : -v;
    return true;
}

} // namespace

// ---- float text ----

std::u16string FormatFloatGeneral(double value, int precision, int minExpDigits, const TFormatSettings& fs) {
    std::u16string s;
    if (NonFinite(value, s)) return s;
    // Must come before the rounding, which requires a value above zero.
    if (value == 0) return u"0";
    if (precision < 1) precision = 1;
    if (precision > 18) precision = 18;
    if (minExpDigits < 0) minExpDigits = 0;
    if (minExpDigits > 4) minExpDigits = 4;
    TDigits t;
    RoundSignificant(std::fabs(value), precision, TRoundMode::HalfAway, t);
    return GeneralFromDigits(value < 0, t, precision, minExpDigits, fs);
}

std::u16string FormatFloatFixed(double value, int decimals, const TFormatSettings& fs) {
    std::u16string s;
    if (NonFinite(value, s)) return s;
    if (decimals < 0) decimals = 0;
    if (decimals > 18) decimals = 18;
    double a = std::fabs(value);
    TDigits t;
    if (a != 0) {
        // Rounding to 15 digits first removes the binary noise. 1.005 is stored as
        // 1.00499999999999989..., becomes 1005 with exp 1, and then rounds at 2 decimals to 1.01;
        // rounding the exact value directly would give 1.00.
        RoundSignificant(a, 15, TRoundMode::HalfAway, t);
        // More than 15 digits before the point cannot be filled from 15 significant ones, so such
        // values change to the general form: 1e15 gives "1E15".
        if (t.exp > 15) return FormatFloatGeneral(value, 15, 0, fs);
        t.RoundTo(t.exp + decimals, TRoundMode::HalfAway);
    }
    // The sign depends on the rounded digits: -0.001 with 2 decimals gives "0.00".
    if (value < 0 && t.n > 0) s += u'-';
    if (t.n == 0 || t.exp <= 0) {
        s += u'0';
    } else {
        for (int k = 0; k < t.exp; ++k)
            s += static_cast<char16_t>(k < t.n ? t.d[k] : '0');
    }
    if (decimals > 0) {
        s += fs.DecimalSeparator;
        for (int k = 0; k < decimals; ++k) {
            // idx is negative for the zeros right behind the point and passes n in the padding;
            // both cases write '0'.
            int idx = t.exp + k;
            s += static_cast<char16_t>(t.n > 0 && idx >= 0 && idx < t.n ? t.d[idx] : '0');
        }
    }
    return s;
}

std::u16string FormatFloatPattern(std::u16string_view pattern, double value, const TFormatSettings& fs) {
    std::u16string s;
    if (NonFinite(value, s)) return s;
    if (pattern.empty()) return FormatFloatGeneral(value, 15, 0, fs);
    std::vector<std::u16string_view> sections = SplitSections(pattern);
    size_t index = 0;
    // An empty second or third section counts as absent, and the first one is used instead.
    if (value < 0 && sections.size() >= 2 && !sections[1].empty()) index = 1;
    if (value == 0 && sections.size() >= 3 && !sections[2].empty()) index = 2;
    TSection sec;
    sec.text = sections[index];
    Analyse(sec);
    bool isZero = false;
    // The minus is written only with the first section; the second has to carry its own sign or
    // brackets in its text.
    std::u16string out = RenderSection(sec, std::fabs(value), value < 0 && index == 0, fs, isZero);
    // The section was chosen by the unrounded value, so a small number can still come out as zero:
    // 0.01 with "0.0;-0.0;none" is rendered again and gives "none".
    if (isZero && index != 2 && sections.size() >= 3 && !sections[2].empty()) {
        TSection zero;
        zero.text = sections[2];
        Analyse(zero);
        out = RenderSection(zero, 0, false, fs, isZero);
    }
    return out;
}

std::u16string FormatFloatCulture(std::u16string_view pattern, int32_t culture, double value) {
    return FormatFloatPattern(pattern, value, TTabuloFormatSettings::FromCulture(culture).Settings());
}

std::u16string FormatFloatGeneralExp(int precision, int expDigits, const TFormatSettings& fs, double value) {
    std::u16string s = FormatFloatGeneral(value, precision, expDigits, fs);
    size_t e = s.find(u'E');
    // No exponent in the text, which also covers NAN and INF: nothing to adjust.
    if (e == std::u16string::npos) return s;
    // Brings the exponent to a sign and at least two digits: "1E5" becomes "1E+5" and then
    // "1E+05", and "1E-5" becomes "1E-05".
    if (e + 1 < s.size() && s[e + 1] >= u'0' && s[e + 1] <= u'9') s.insert(e + 1, 1, u'+');
    if (s.size() - (e + 2) == 1) s.insert(e + 2, 1, u'0');
    return s;
}

std::u16string DoubleToRoundTripString(const TFormatSettings& fs, double value) {
    double a = std::fabs(value);
    // Both limits belong to the exponent form: 0.001 gives "1E-03" and 0.002 gives "0.002".
    // Infinity passes the size test, so isfinite sends it to the general form, which has a word
    // for it.
    if (a != 0 && (a <= 0.001 || a >= 1e14) && std::isfinite(a))
        return FormatFloatPattern(u"#.##############E+00", value, fs);
    return FormatFloatGeneral(value, 15, 0, fs);
}

std::u16string DoubleToRoundTripString(int32_t culture, double value) {
    return DoubleToRoundTripString(TTabuloFormatSettings::FromCulture(culture).Settings(), value);
}

std::u16string DoubleToRoundTripString17(int32_t culture, double value) {
    const TFormatSettings& fs = TTabuloFormatSettings::FromCulture(culture).Settings();
    std::u16string s = DoubleToRoundTripString(fs, value);
    double back;
    // The 15-digit text is kept if it parses back to the same double. 0.1 + 0.2 prints as "0.3",
    // which reads back as a different value, so 17 digits are used: "0.30000000000000004". back is
    // read only after a successful parse.
    if (!std::isfinite(value) || (TryParseDouble(s, back, fs) && back == value)) return s;
    double a = std::fabs(value);
    if (a != 0 && (a <= 0.001 || a >= 1e14)) return FormatFloatPattern(u"#.################E+00", value, fs);
    return FormatFloatGeneral(value, 17, 0, fs);
}

std::u16string DoubleToStringInvariant(double value) {
    return DoubleToRoundTripString(TTabuloFormatSettings::Invariant().Settings(), value);
}

// ---- parsing ----

bool TryParseDouble(std::u16string_view text, double& value, const TFormatSettings& fs) {
    size_t i = 0, end = text.size();
    while (i < end && text[i] == u' ')
        ++i;
    while (end > i && text[end - 1] == u' ')
        --end;
    // The 4096-character limit applies after trimming and bounds the size of the heap buffer.
    if (i >= end || end - i > 4096) return false;
    // The digits, point, exponent mark and sign go to a buffer no longer than the text: on the
    // stack for the usual short numbers.
    char shortBuffer[64];
    std::string longBuffer;
    char* const buf = end - i <= sizeof shortBuffer ? shortBuffer : (longBuffer.resize(end - i), longBuffer.data());
    char* put = buf;
    bool neg = false;
    // The sign is kept out of the buffer and applied at the end, so "-0" yields negative zero.
    if (text[i] == u'+' || text[i] == u'-') neg = text[i++] == u'-';
    int mantissaDigits = 0;
    int magnitude = 0; // decimal position of the first significant digit
    bool significant = false, point = false;
    int leadingFractionZeros = 0;
    for (; i < end; ++i) {
        char16_t c = text[i];
        if (c >= u'0' && c <= u'9') {
            ++mantissaDigits;
            if (c != u'0') significant = true;
            // Leading zeros do not count: "0012.5" has magnitude 2, and "0.005" has magnitude 0
            // with two leading fraction zeros. Both serve only to tell overflow from underflow
            // below.
            if (!point && significant) ++magnitude;
            if (point && !significant) ++leadingFractionZeros;
            *put++ = static_cast<char>(c);
        } else if (c == fs.DecimalSeparator && !point) {
            point = true;
            *put++ = '.';
        } else {
            break;
        }
    }
    // One digit on either side of the point is enough: ".5" and "5." pass, "." does not.
    if (mantissaDigits == 0) return false;
    int64_t exponent = 0;
    if (i < end && (text[i] == u'e' || text[i] == u'E')) {
        *put++ = 'e';
        ++i;
        bool eneg = false;
        if (i < end && (text[i] == u'+' || text[i] == u'-')) eneg = text[i++] == u'-';
        if (eneg) *put++ = '-';
        size_t digits = 0;
        for (; i < end && text[i] >= u'0' && text[i] <= u'9'; ++i, ++digits) {
            *put++ = static_cast<char>(text[i]);
            // Stops growing once it reaches six digits, so a very long exponent cannot overflow;
            // from_chars still sees its full text.
            if (exponent < 100000) exponent = exponent * 10 + (text[i] - u'0');
        }
        if (digits == 0) return false;
        if (eneg) exponent = -exponent;
    }
    // Whatever ended the digits, such as a thousand separator or a blank inside the number, makes
    // the text invalid.
    if (i != end) return false;
    double v = 0;
    auto r = std::from_chars(buf, put, v, std::chars_format::general);
    if (r.ptr != put) return false;
    // from_chars reports too large and too small with the same code, so the decimal position
    // decides. "1e400" gives 401 and fails; "0.001e-400" gives -402 and becomes 0. A zero mantissa
    // is 0 whatever its exponent.
    if (r.ec == std::errc::result_out_of_range) {
        if (!significant) {
            v = 0;
        } else {
            int64_t decimalExponent = exponent + (magnitude > 0 ? magnitude : -leadingFractionZeros);
            if (decimalExponent > 0) return false; // overflow
            v = 0;                                 // underflow
        }
    } else if (r.ec != std::errc()) {
        return false;
    }
    value = neg ? -v : v;
    return true;
}

double ParseDouble(std::u16string_view text, const TFormatSettings& fs) {
    double v;
    if (!TryParseDouble(text, v, fs)) RaiseNotFloat(text);
    return v;
}

double ParseDouble(std::u16string_view text, int32_t culture) {
    return ParseDouble(text, TTabuloFormatSettings::FromCulture(culture).Settings());
}

bool TryParseDoubleGrouped(std::u16string_view text, double& value, const TFormatSettings& fs) {
    // Without a separator in it, nothing below would change the text: no copy is made.
    if (fs.ThousandSeparator == 0 || text.size() <= 3 || text.find(fs.ThousandSeparator) == std::u16string_view::npos)
        return TryParseDouble(text, value, fs);
    std::u16string s(text);
    // 1-based positions, working leftwards from the decimal separator so earlier ones stay valid.
    size_t dec = s.find(fs.DecimalSeparator);
    long p = dec == std::u16string::npos ? static_cast<long>(s.size()) + 1 : static_cast<long>(dec) + 1;
    while (p - 4 >= 1) {
        long q = p - 4;
        // A separator is removed only where a group of three ends, and not as the first character.
        // "1,234,567.5" loses both; in "1,23" the comma stays and TryParseDouble then decides. A
        // missing separator is tolerated: "1,234567" passes.
        if (s[static_cast<size_t>(q - 1)] == fs.ThousandSeparator && q > 1) {
            s.erase(static_cast<size_t>(q - 1), 1);
            // After the erase, position q holds the first digit of the group just passed, the same
            // place that p - 3 reaches when no separator was there.
            p = q;
        } else {
            p -= 3;
        }
    }
    return TryParseDouble(s, value, fs);
}

bool TryParseInt32(std::u16string_view text, int32_t& value) {
    int64_t v;
    if (!ParseDecimalInt(text, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), v))
        return false;
    value = static_cast<int32_t>(v);
    return true;
}

bool TryParseInt64(std::u16string_view text, int64_t& value) {
    return ParseDecimalInt(text, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(),
                           value);
}

// The unnamed arguments have no effect: the text is read as a plain decimal integer by
// TryParseInt32.
bool TryParseInt32WithStyles(std::u16string_view text, int32_t, const TTabuloFormatSettings*,
                             int32_t& value) {
    return TryParseInt32(text, value);
}

int32_t ParseInt32(std::u16string_view text) {
    int32_t v;
    if (!TryParseInt32(text, v)) RaiseNotInteger(text);
    return v;
}

int64_t ParseInt64(std::u16string_view text) {
    int64_t v;
    if (!TryParseInt64(text, v)) RaiseNotInteger(text);
    return v;
}

int32_t ParseInt32WithProvider(std::u16string_view text, const TTabuloFormatSettings*) {
    return ParseInt32(text);
}

int64_t ParseInt64WithProvider(std::u16string_view text, const TTabuloFormatSettings*) {
    return ParseInt64(text);
}

int32_t ParseHexInt32(std::u16string_view text) {
    uint64_t v = 0;
    // The "$" appears only in the message; in the text itself it would be refused, as would a sign
    // or a blank.
    if (text.empty()) RaiseNotInteger(u"$" + std::u16string(text));
    for (char16_t c : text) {
        int d;
        if (c >= u'0' && c <= u'9')
            d = c - u'0';
        else if (c >= u'a' && c <= u'f')
            d = c - u'a' + 10;
        else if (c >= u'A' && c <= u'F')
            d = c - u'A' + 10;
        else
            RaiseNotInteger(u"$" + std::u16string(text));
        v = v * 16 + static_cast<uint64_t>(d);
        // Checked after each digit, so v cannot outgrow 64 bits however long the text is, and
        // leading zeros are harmless.
        if (v > 0xFFFFFFFFu) RaiseNotInteger(u"$" + std::u16string(text));
    }
    // The 32 bits are taken as a signed number: "FFFFFFFF" gives -1.
    return static_cast<int32_t>(static_cast<uint32_t>(v));
}

std::u16string Int32ToString(int32_t value) {
    std::u16string s;
    AppendInt(s, value);
    return s;
}

std::u16string Int64ToString(int64_t value) {
    std::u16string s;
    AppendInt(s, value);
    return s;
}

std::u16string Int32ToStringWithProvider(int32_t value, const TTabuloFormatSettings*) {
    return Int32ToString(value);
}

std::u16string Int64ToStringWithProvider(int64_t value, const TTabuloFormatSettings*) {
    return Int64ToString(value);
}

// ---- rounding ----

double MathRound(double x) {
    if (!std::isfinite(x)) return x;
    double t = std::trunc(x);
    double diff = x - t; // exact
    // Exact halves go to the even neighbour: 2.5 gives 2, 3.5 gives 4, -3.5 gives -4. std::round
    // would move them away from zero, so it handles the other values only.
    if (std::fabs(diff) == 0.5) return std::fmod(t, 2.0) == 0 ? t : t + (x < 0 ? -1 : 1);
    return std::round(x);
}

int32_t RoundToInt32(double x) {
    double r = MathRound(x);
    // Written as a negated range test so that NaN, which fails both comparisons, also throws.
    if (!(r >= -2147483648.0 && r <= 2147483647.0)) throw ERangeError();
    return static_cast<int32_t>(r);
}

int64_t RoundToInt64(double x) {
    double r = MathRound(x);
    // The upper bound is exclusive: 2^63 is a double but no int64, and the largest int64 has no
    // exact double.
    if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0)) throw ERangeError();
    return static_cast<int64_t>(r);
}

double CurrencyToDouble(int64_t value) {
    // The integer counts ten-thousandths: 12345 stands for 1.2345.
    return static_cast<double>(value) / 10000.0;
}

double MathTruncate(double x) {
    return std::trunc(x);
}

double MathCeiling(double x) {
    double t = std::trunc(x);
    // Truncation already rounds negative values up, so just a positive fraction adds one: 1.2
    // gives 2, -1.5 gives -1. MathFloor is the mirror image.
    return x - t <= 0 ? t : t + 1;
}

double MathFloor(double x) {
    double t = std::trunc(x);
    return x - t < 0 ? t - 1 : t;
}

// Rounds the decimal digits of the stored value, exact halves to even: 0.125 at 2 digits gives
// 0.12. 2.675 gives 2.67 because its stored value lies below the half. Negative digits round left
// of the point.
double MathRoundDigits(int32_t digits, double x) {
    if (digits < -20 || digits > 20) throw ERangeError();
    if (!std::isfinite(x) || x == 0) return x;
    TDigits t;
    RoundAtPlace(std::fabs(x), digits, MaxSig, TRoundMode::HalfEven, t);
    // Keeps the sign of a negative value that rounds to zero.
    if (t.n == 0) return x < 0 ? -0.0 : 0.0;
    // The digits are written as text like "-.12e0" and parsed back, which yields the double
    // nearest to the rounded decimal; scaling by a power of ten could add an error of its own.
    char buf[MaxSig + 32];
    char* p = buf;
    if (x < 0) *p++ = '-';
    *p++ = '.';
    for (int k = 0; k < t.n; ++k)
        *p++ = t.d[k];
    *p++ = 'e';
    auto r = std::to_chars(p, buf + sizeof buf, t.exp);
    double v = 0;
    std::from_chars(buf, r.ptr, v);
    return v;
}

double RoundTo8Digits(double x) {
    return MathRoundDigits(8, x);
}

double MathRoundHalfUp(bool flag, double x) {
    // A positive half is pushed past the tie: 2.5 becomes 2.6 and rounds to 3. Negative halves
    // have the fraction -0.5 and still go to even, so -2.5 gives -2.
    if (flag && x - std::trunc(x) == 0.5) x += 0.1;
    return MathRound(x);
}

// The result takes the sign of x: -7 and 3 give -1. A zero y gives NaN.
double FloatRemainder(double x, double y) {
    // y * frac(x / y), computed as x - y * trunc(x / y) so that exact cases stay exact.
    return x - y * std::trunc(x / y);
}

double PositiveModulo(double x, double y) {
    // Adding y once moves a remainder of the opposite sign into range, and the second remainder
    // removes the surplus: -1 and 3 give 2, 4 and 3 give 1. With a negative y the result is
    // negative or zero.
    return FloatRemainder(FloatRemainder(x, y) + y, y);
}

double MathExp(double x) {
    if (std::isnan(x) || x > 709.78271289338397) return std::numeric_limits<double>::infinity();
    // Below this bound e^x is smaller than the smallest double above zero; the bound above marks
    // where it passes the largest one.
    if (x < -745.1332191019411) return 0;
    return std::exp(x);
}

bool IsInfinity(double x) {
    return std::isinf(x);
}

namespace {

constexpr int64_t MSecsPerDay = 86400000;

// Milliseconds since 1899-12-30 00:00 with the time of a negative value counted forward from its day.
bool ToMilliseconds(double dt, int64_t& ms) {
    // The limit of 1e8 days keeps the product with MSecsPerDay well inside int64.
    if (!std::isfinite(dt) || std::fabs(dt) > 1e8) return false;
    double days = std::trunc(dt);
    // The fraction counts forward even for negative days: -1.25 is day -1 at 06:00, so ms is
    // -86400000 + 21600000 = -64800000. A fraction that rounds up to a full day moves on to the
    // next day by itself.
    int64_t time = static_cast<int64_t>(MathRound(std::fabs(dt - days) * MSecsPerDay));
    ms = static_cast<int64_t>(days) * MSecsPerDay + time;
    return true;
}

} // namespace

int32_t DaysBetweenSigned(double a, double b) {
    int64_t ma, mb;
    if (!ToMilliseconds(a, ma) || !ToMilliseconds(b, mb)) throw ERangeError();
    // Counts full 24-hour spans, not calendar days: from 1.5 to 3.25 is 1. The result is positive
    // when b is the later one.
    int64_t days = (mb > ma ? mb - ma : ma - mb) / MSecsPerDay;
    return static_cast<int32_t>(a > b ? -days : days);
}

int32_t CompareInt32(int32_t a, int32_t b) {
    return a < b ? -1 : (a > b ? 1 : 0);
}
int32_t CompareByte(uint8_t a, uint8_t b) {
    return a < b ? -1 : (a > b ? 1 : 0);
}
int32_t CompareUInt16(uint16_t a, uint16_t b) {
    return a < b ? -1 : (a > b ? 1 : 0);
}

bool SameValue(double a, double b, double epsilon) {
    // An epsilon of 0 selects the default: 1e-12 of the smaller magnitude, but at least 1e-12.
    // Around 1000000 that allows a difference of 0.000001.
    if (epsilon == 0) epsilon = std::fmax(std::fmin(std::fabs(a), std::fabs(b)) * 1e-12, 1e-12);
    return a > b ? (a - b) <= epsilon : (b - a) <= epsilon;
}

int32_t CompareDouble(double a, double b) {
    // Values within the tolerance count as equal before any order is looked at, so 0 and 1e-13
    // give 0. With a NaN on either side the result is 1.
    if (SameValue(a, b)) return 0;
    return a < b ? -1 : 1;
}

// ---- date-time text ----

bool DecodeDateTime(double dateTime, TDateTimeParts& p) {
    int64_t ms;
    if (!ToMilliseconds(dateTime, ms)) return false;
    // Division rounded down, so that the time of day is not negative: -64800000 gives day -1 and
    // leaves 21600000, which is 06:00.
    int64_t day = ms >= 0 ? ms / MSecsPerDay : -((-ms + MSecsPerDay - 1) / MSecsPerDay);
    int64_t time = ms - day * MSecsPerDay;
    // Must come before the time fields are set, because DecodeDays clears them.
    if (!DecodeDays(day, p)) return false;
    p.Hour = static_cast<int32_t>(time / 3600000);
    p.Minute = static_cast<int32_t>(time / 60000 % 60);
    p.Second = static_cast<int32_t>(time / 1000 % 60);
    p.Millisecond = static_cast<int32_t>(time % 1000);
    return true;
}

bool DecodeDays(int64_t day, TDateTimeParts& p) {
    if (day < FirstCivilDay || day > LastCivilDay) return false;
    const TCivilDate d = CivilDateOfDay(day);
    p.Year = d.Year;
    p.Month = d.Month;
    p.Day = d.Day;
    p.Hour = p.Minute = p.Second = p.Millisecond = 0;
    // Sunday is 0: day 0 gives 6 and day 1 gives 0. The remainder is negative for days before -6,
    // hence the added 7 below.
    int64_t dow = (day + 6) % 7; // 1899-12-30 was a Saturday
    p.DayOfWeek = static_cast<int32_t>(dow < 0 ? dow + 7 : dow);
    return true;
}

namespace {

void AppendPadded(std::u16string& s, int v, int width) {
    char buf[16];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    for (int k = static_cast<int>(r.ptr - buf); k < width; ++k)
        s += u'0';
    AppendAscii(s, buf, r.ptr);
}

char16_t Upper(char16_t c) {
    return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
}

bool StartsWithCI(std::u16string_view s, size_t i, std::u16string_view what) {
    // Requires i <= s.size(); a larger i would wrap the unsigned subtraction.
    if (s.size() - i < what.size()) return false;
    for (size_t k = 0; k < what.size(); ++k)
        if (Upper(s[i + k]) != Upper(what[k])) return false;
    return true;
}

// Looks through the whole pattern in advance, because the marker usually stands behind the hour it
// affects, as in "h:mm AM/PM". Quoted text does not count.
bool HasAmPm(std::u16string_view p) {
    for (size_t i = 0; i < p.size(); ++i) {
        char16_t c = p[i];
        if (c == u'\'' || c == u'"') {
            size_t close = p.find(c, i + 1);
            if (close == std::u16string_view::npos) return false;
            i = close;
            continue;
        }
        if (StartsWithCI(p, i, u"AM/PM") || StartsWithCI(p, i, u"A/P") || StartsWithCI(p, i, u"AMPM"))
            return true;
    }
    return false;
}

void FormatDateTimeInto(std::u16string& out, std::u16string_view p, const TDateTimeParts& t,
                        const TFormatSettings& fs, int depth) {
    // Patterns from the settings may name other settings patterns, or themselves; stopping below
    // the second level of expansion ends such a loop.
    if (depth > 2) return;
    const bool twelve = HasAmPm(p);
    bool lastWasHour = false;
    size_t i = 0;
    while (i < p.size()) {
        char16_t c = p[i];
        char16_t u = Upper(c);
        size_t n = 1;
        // Counts a run of the same letter, ignoring case; other characters are taken singly. A
        // case may change n, which must end up as the number of pattern characters it used.
        while (i + n < p.size() && Upper(p[i + n]) == u && u >= u'A' && u <= u'Z')
            ++n;
        bool hour = false;
        switch (u) {
        case u'\'':
        case u'"': {
            size_t close = p.find(c, i + 1);
            size_t stop = close == std::u16string_view::npos ? p.size() : close;
            out.append(p.substr(i + 1, stop - i - 1));
            i = stop + 1;
            // Skips the lastWasHour update, so quoted text between hour and minute, as in
            // "h'h'mm", keeps the "mm" a minute.
            continue;
        }
        case u'C':
            FormatDateTimeInto(out, fs.ShortDateFormat, t, fs, depth + 1);
            // At exactly midnight the date stands alone.
            if (t.Hour || t.Minute || t.Second || t.Millisecond) {
                out += u' ';
                FormatDateTimeInto(out, fs.LongTimeFormat, t, fs, depth + 1);
            }
            n = 1;
            break;
        case u'D':
            if (n == 1)
                AppendPadded(out, t.Day, 1);
            else if (n == 2)
                AppendPadded(out, t.Day, 2);
            else if (n == 3)
                out += fs.ShortDayNames[static_cast<size_t>(t.DayOfWeek)];
            else if (n == 4)
                out += fs.LongDayNames[static_cast<size_t>(t.DayOfWeek)];
            else if (n == 5)
                FormatDateTimeInto(out, fs.ShortDateFormat, t, fs, depth + 1);
            else {
                FormatDateTimeInto(out, fs.LongDateFormat, t, fs, depth + 1);
                // Letters beyond the sixth are read as a new run.
                n = 6;
            }
            break;
        case u'M':
            // One or two "m" right after an hour are minutes, as in "hh:mm"; elsewhere, as in
            // "yyyy-mm" or "mm:ss", they are the month. "n" means minutes in any place.
            if (lastWasHour && n <= 2) {
                AppendPadded(out, t.Minute, static_cast<int>(n));
            } else {
                if (n > 4) n = 4;
                if (n <= 2)
                    AppendPadded(out, t.Month, static_cast<int>(n));
                else if (n == 3)
                    out += fs.ShortMonthNames[static_cast<size_t>(t.Month - 1)];
                else
                    out += fs.LongMonthNames[static_cast<size_t>(t.Month - 1)];
            }
            break;
        case u'Y':
            if (n <= 2)
                AppendPadded(out, t.Year % 100, 2);
            else
                AppendPadded(out, t.Year, 4);
            break;
        case u'H': {
            if (n > 2) n = 2;
            int h = t.Hour;
            if (twelve) {
                // Twelve-hour clock: 0 and 12 both show as 12, and 13 shows as 1.
                h %= 12;
                if (h == 0) h = 12;
            }
            AppendPadded(out, h, static_cast<int>(n));
            hour = true;
            break;
        }
        case u'N':
            if (n > 2) n = 2;
            AppendPadded(out, t.Minute, static_cast<int>(n));
            break;
        case u'S':
            if (n > 2) n = 2;
            AppendPadded(out, t.Second, static_cast<int>(n));
            break;
        case u'Z':
            if (n >= 3) {
                n = 3;
                AppendPadded(out, t.Millisecond, 3);
            } else {
                n = 1;
                AppendPadded(out, t.Millisecond, 1);
            }
            break;
        case u'T':
            if (n >= 2) {
                n = 2;
                FormatDateTimeInto(out, fs.LongTimeFormat, t, fs, depth + 1);
            } else {
                FormatDateTimeInto(out, fs.ShortTimeFormat, t, fs, depth + 1);
            }
            break;
        case u'A':
            if (StartsWithCI(p, i, u"AMPM")) {
                // This form takes its words from the settings; the two below copy letters from the
                // pattern and so keep their case: "am/pm" at 15:00 gives "pm".
                out += t.Hour < 12 ? fs.TimeAMString : fs.TimePMString;
                n = 4;
            } else if (StartsWithCI(p, i, u"AM/PM")) {
                std::u16string_view src = p.substr(t.Hour < 12 ? i : i + 3, 2);
                out.append(src);
                n = 5;
            } else if (StartsWithCI(p, i, u"A/P")) {
                out += p[t.Hour < 12 ? i : i + 2];
                n = 3;
            } else {
                out += c;
                n = 1;
            }
            break;
        case u'/':
            // A zero separator in the settings means none is written.
            if (fs.DateSeparator) out += fs.DateSeparator;
            n = 1;
            break;
        case u':':
            if (fs.TimeSeparator) out += fs.TimeSeparator;
            n = 1;
            break;
        default:
            out.append(p.substr(i, n));
            break;
        }
        // A minute "m" may follow the hour with separators or blanks in between.
        if (hour)
            lastWasHour = true;
        else if (u >= u'A' && u <= u'Z')
            lastWasHour = false;
        i += n;
    }
}

} // namespace

std::u16string FormatDateTime(std::u16string_view pattern, double dateTime, const TFormatSettings& fs) {
    TDateTimeParts t;
    // Thrown for NaN, infinities and days outside the supported calendar range.
    if (!DecodeDateTime(dateTime, t)) throw EConvertError(u"Invalid date-time value");
    std::u16string out;
    FormatDateTimeInto(out, pattern, t, fs, 0);
    return out;
}

std::u16string DateToShortString(const TFormatSettings& fs, double dateTime) {
    return FormatDateTime(fs.ShortDateFormat, dateTime, fs);
}

std::u16string TimeToShortString(const TFormatSettings& fs, double dateTime) {
    return FormatDateTime(fs.ShortTimeFormat, dateTime, fs);
}

} // namespace tabulo
