#include "Source/Core/NumberFormat/DecimalDigits.h"

#include <bit>
#include <charconv>
#include <cmath>

namespace tabulo::numfmt {

namespace {

// Reads "d.ddddde[+-]xx" as written by to_chars in scientific form.
void ReadScientific(const char* first, const char* last, char* digits, int32_t& count, int32_t& exp10) {
    count = 0;
    const char* p = first;
    while (p != last && *p != 'e') {
        if (*p != '.') digits[count++] = *p;
        ++p;
    }
    int32_t e = 0;
    if (p != last) std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), last, e);
    exp10 = e + 1;
}

void Normalize(TDecimal& d) {
    while (d.N > 0 && d.D[d.N - 1] == '0') --d.N;
    if (d.N == 0) d.Exp = 0;
}

// Adds one unit in the last of the d.N digits kept, carrying left. All nines (or no digit kept)
// become the next power of ten.
inline void IncrementLastDigit(TDecimal& d) {
    int32_t i = d.N - 1;
    while (i >= 0 && d.D[i] == '9') d.D[i--] = '0';
    if (i < 0) {
        d.D[0] = '1';
        d.N = 1;
        d.Exp += 1;
    } else {
        ++d.D[i];
    }
}

constexpr char DigitPairs[] = "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
                               "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
                               "8081828384858687888990919293949596979899";

void PutPair(char* p, uint32_t v) {
    p[0] = DigitPairs[2 * v];
    p[1] = DigitPairs[2 * v + 1];
}

// Removes the trailing zeros of m > 0 and gives their count, in halving steps rather than one
// digit at a time (fewer branches that depend on the digits).
int32_t StripZeros(uint64_t& m) {
    int32_t zeros = 0;
    if (m % 100000000 == 0) {
        m /= 100000000;
        zeros += 8;
    }
    if (m % 10000 == 0) {
        m /= 10000;
        zeros += 4;
    }
    if (m % 100 == 0) {
        m /= 100;
        zeros += 2;
    }
    if (m % 10 == 0) {
        m /= 10;
        zeros += 1;
    }
    return zeros;
}

// Writes the count digits of m < 10^count, by pairs from the last.
void WriteDigits(uint64_t m, int32_t count, char* out) {
    int32_t i = count;
    while (i >= 2) {
        i -= 2;
        PutPair(out + i, static_cast<uint32_t>(m % 100));
        m /= 100;
    }
    if (i == 1) out[0] = static_cast<char>('0' + m);
}

} // namespace

bool ToDecimal15Short(double value, TDecimal& d) {
    uint64_t m;
    int32_t k;
    if (!ToScaled15(value, m, k)) return false;
    const int32_t digits = DecimalDigitCount(m);
    d.Exp = digits - k;
    d.N = digits - StripZeros(m);
    WriteDigits(m, d.N, d.D);
    return true;
}

TDecimal ToDecimal15(double value) {
    // One named result, so that the short road writes straight into the caller's.
    TDecimal d;
    if (!ToDecimal15Short(value, d)) d = ToDecimal15ByText(value);
    return d;
}

TDecimal ToDecimal15ByText(double value) {
    TDecimal d;
    value = std::fabs(value);
    if (value == 0 || !std::isfinite(value)) return d;
    char buf[64];
    // The shortest text that reads back as the value is, when it has at most 15 digits, also the
    // nearest 15-digit decimal (15-digit decimals lie further apart than doubles), and it is never
    // a tie. Most values that people type take this road.
    auto shortest = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    ReadScientific(buf, shortest.ptr, d.D, d.N, d.Exp);
    if (d.N <= 15) {
        Normalize(d);
        return d;
    }
    // Seventeen correctly rounded digits lie within half a unit of their last digit from the exact
    // value, so they decide the rounding at the fifteenth digit unless digits 16 and 17 read "50".
    {
        auto r17 = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 16);
        char dig[24];
        int32_t n17, e17;
        ReadScientific(buf, r17.ptr, dig, n17, e17);
        if (n17 == 17 && !(dig[15] == '5' && dig[16] == '0')) {
            for (int32_t i = 0; i < 15; ++i) d.D[i] = dig[i];
            d.N = 15;
            d.Exp = e17;
            if (dig[15] >= '5') IncrementLastDigit(d);
            Normalize(d);
            return d;
        }
    }
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 14);
    ReadScientific(buf, r.ptr, d.D, d.N, d.Exp);
    // to_chars rounds an exact tie to even; a spreadsheet rounds it away from zero. A tie needs the
    // exact value to end with a 5 in the 16th digit, so only then is the long form looked at.
    char b16[64];
    auto r16 = std::to_chars(b16, b16 + sizeof b16, value, std::chars_format::scientific, 15);
    char dig16[24];
    int32_t n16, e16;
    ReadScientific(b16, r16.ptr, dig16, n16, e16);
    if (n16 == 16 && dig16[15] == '5') {
        char bl[128];
        auto rl = std::to_chars(bl, bl + sizeof bl, value, std::chars_format::scientific, 60);
        char digl[80];
        int32_t nl, el;
        ReadScientific(bl, rl.ptr, digl, nl, el);
        bool exactTie = el == e16 && digl[15] == '5';
        for (int32_t i = 0; exactTie && i < 15; ++i) exactTie = digl[i] == dig16[i];
        for (int32_t i = 16; exactTie && i < nl; ++i) exactTie = digl[i] == '0';
        if (exactTie) {
            for (int32_t i = 0; i < 15; ++i) d.D[i] = dig16[i];
            d.N = 15;
            d.Exp = e16;
            // Round the 15 digits up.
            IncrementLastDigit(d);
        }
    }
    Normalize(d);
    return d;
}

void RoundDecimal(TDecimal& d, int32_t decimals) {
    if (d.N == 0) return;
    const int64_t keep = int64_t(d.Exp) + decimals;
    if (keep >= d.N) return;
    if (keep < 0) {
        d.N = 0;
        d.Exp = 0;
        return;
    }
    const bool up = d.D[keep] >= '5';
    d.N = static_cast<int32_t>(keep);
    // All nines (or nothing kept) rounded up become "1", which Normalize leaves as it is.
    if (up) IncrementLastDigit(d);
    Normalize(d);
}

void RoundSignificant(TDecimal& d, int32_t digits) {
    if (d.N == 0 || digits >= d.N) return;
    RoundDecimal(d, digits - d.Exp);
}

} // namespace tabulo::numfmt
