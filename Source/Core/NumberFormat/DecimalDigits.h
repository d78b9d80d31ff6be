#pragma once
// Decimal digits of a double as a spreadsheet sees them: 15 significant digits, then rounding half
// away from zero at the digit that is displayed. No printf rounding anywhere.
#include <bit>
#include <cmath>
#include <cstdint>

namespace tabulo::numfmt {

// value = 0.D[0] D[1] ... D[N-1] x 10^Exp; digits are '0'..'9', D[0] is not '0' and the last
// digit is not '0'; N = 0 is the value zero.
struct TDecimal {
    char D[20];
    int32_t N = 0;
    int32_t Exp = 0;

    bool IsZero() const { return N == 0; }
    // Digit of the 10^l place ('0' outside the stored digits).
    char DigitAt(int32_t l) const {
        const int32_t i = Exp - 1 - l;
        return (i >= 0 && i < N) ? D[i] : '0';
    }
    // Whether the 10^l place is significant: an integer place up to the leading digit, or a
    // decimal place up to the last non-zero digit.
    bool Significant(int32_t l) const {
        if (l >= 0) return l < Exp;
        return Exp - 1 - l < N;
    }
    int32_t IntegerDigits() const { return Exp > 0 ? Exp : 0; }
};

// |value| with 15 significant digits; value must be finite.
TDecimal ToDecimal15(double value);
// The two roads ToDecimal15 takes, apart for tests: the short one, by arithmetic, succeeds
// (returns true) for 10^-7 <= |value| < 10^15; the one by text serves every value.
bool ToDecimal15Short(double value, TDecimal& d);
TDecimal ToDecimal15ByText(double value);
// Every power of ten up to 1e22 is a double exactly.
inline constexpr double ScalePow10[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                          1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Decimal digits of m (1 for 0). Inline, as ToScaled15: every number rendered asks both.
inline int32_t DecimalDigitCount(uint64_t m) {
    // No loop over the digits: the bit length
    // times log10(2) (1233 / 4096) is floor(log10 m) or one above it; one comparison with the
    // power of ten settles it. m | 1 gives 0 its one digit and moves no number across a power of
    // ten (those are even from 10 on).
    static constexpr uint64_t Pow10U[20] = {1u,
                                            10u,
                                            100u,
                                            1000u,
                                            10000u,
                                            100000u,
                                            1000000u,
                                            10000000u,
                                            100000000u,
                                            1000000000u,
                                            10000000000u,
                                            100000000000u,
                                            1000000000000u,
                                            10000000000000u,
                                            100000000000000u,
                                            1000000000000000u,
                                            10000000000000000u,
                                            100000000000000000u,
                                            1000000000000000000u,
                                            10000000000000000000u};
    const uint64_t v = m | 1;
    const int32_t t = ((64 - std::countl_zero(v)) * 1233) >> 12;
    return t + (v >= Pow10U[t] ? 1 : 0);
}

// ToScaled15 for a positive value in range that is no whole number of 1 or more (for callers
// that have sorted out the whole numbers already). Always in line: a call cost more than its
// arithmetic for the General fractions and fixed numbers that come here.
[[gnu::always_inline]] inline bool ToScaled15Fraction(double value, uint64_t& m, int32_t& k) {
    // Scale value by an exact power of ten (k <= 22) into [10^14, 10^15): the 15 significant
    // digits are then the exact product rounded half away from zero to an integer. The product
    // is p + err exactly, p the rounded product and err = fma(value, 10^k, -p) its rounding error
    // (exact, as no product here underflows). p - floor(p) is a multiple of p's last place and so
    // lies at least one last place from 0.5 unless it equals 0.5, while |err| is at most half a
    // last place: the fraction alone decides, and err only breaks the exact half. No conversion
    // to text is needed for any value in range.
    const int32_t e2 = static_cast<int32_t>((std::bit_cast<uint64_t>(value) >> 52) & 0x7FF) - 1023;
    // floor(e2 log10 2): the decimal exponent or one below it.
    k = 14 - ((e2 * 78913) >> 18);
    if (k < 0) k = 0;
    if (k > 22) k = 22;
    double p = value * ScalePow10[k];
    // A product that rounded up to 10^15 from just below gives 10^15 at either scale.
    if (p >= 1e15 && k > 0) p = value * ScalePow10[--k];
    if (p < 1e14 && k < 22) p = value * ScalePow10[++k];
    if (!(p >= 1e14 && p < 1e15)) return false;
    const uint64_t n = static_cast<uint64_t>(p);
    const double frac = p - static_cast<double>(n);
    // The rounding error is needed only to break an exact half.
    const bool up = frac > 0.5 || (frac == 0.5 && std::fma(value, ScalePow10[k], -p) >= 0);
    m = n + (up ? 1 : 0);
    return true;
}

// The short road's integer form: |value| with 15 significant digits is m x 10^-k (k >= 0, m at
// most 10^15, trailing zeros kept). False outside 10^-7 <= |value| < 10^15.
inline bool ToScaled15(double value, uint64_t& m, int32_t& k) {
    value = std::fabs(value);
    if (!(value >= 1e-7 && value < 1e15)) return false;
    // A whole number below 10^15 is its own fifteen-digit decimal.
    if (value >= 1 && value == static_cast<double>(static_cast<uint64_t>(value))) {
        m = static_cast<uint64_t>(value);
        k = 0;
        return true;
    }
    return ToScaled15Fraction(value, m, k);
}

// Rounds half away from zero to `decimals` places after the decimal point (may be negative).
void RoundDecimal(TDecimal& d, int32_t decimals);
// Rounds half away from zero to `digits` significant digits (digits >= 1).
void RoundSignificant(TDecimal& d, int32_t digits);

} // namespace tabulo::numfmt
