#pragma once
// Decimal digits of a double as a spreadsheet sees them: 15 significant digits, then rounding half
// away from zero at the digit that is displayed. No printf rounding anywhere.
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
// The short road's integer form: |value| with 15 significant digits is m x 10^-k (k >= 0, m at
// most 10^15, trailing zeros kept). False outside 10^-7 <= |value| < 10^15.
bool ToScaled15(double value, uint64_t& m, int32_t& k);
// Decimal digits of m (1 for 0).
int32_t DecimalDigitCount(uint64_t m);
// Rounds half away from zero to `decimals` places after the decimal point (may be negative).
void RoundDecimal(TDecimal& d, int32_t decimals);
// Rounds half away from zero to `digits` significant digits (digits >= 1).
void RoundSignificant(TDecimal& d, int32_t digits);

} // namespace tabulo::numfmt
