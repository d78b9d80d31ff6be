#pragma once
// Numbers as text and back, always in a named culture; rounding and small numeric helpers.
// Built on std::to_chars/from_chars: results do not depend on the C locale or the FPU mode.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "Source/Core/Foundation/FormatSettings.h"

namespace tabulo {

// ---- the float text forms ----

// General form: at most `precision` (1..18) significant digits, trailing zeros dropped; fixed
// notation when the decimal exponent e (x = 0.d1d2... x 10^e) lies in -3..precision, else
// scientific ("1.5E15", "1E-5") with at least minExpDigits (0..4) exponent digits. Halves round
// away from zero. NaN and infinities give "NAN", "INF", "-INF"; zero (also -0) gives "0".
std::u16string FormatFloatGeneral(double value, int precision, int minExpDigits, const TFormatSettings& fs);
// Fixed form: the value rounded to 15 significant digits, then to `decimals` (0..18) decimals
// (halves away from zero), with exactly that many decimals. Values of 1e15 and above take the
// general form with 15 digits.
std::u16string FormatFloatFixed(double value, int decimals, const TFormatSettings& fs);
// Float pattern formatting: "0" and "#" digit placeholders, "." decimal point, "," grouping,
// "E+", "E-", "e+", "e-" exponents, '...' and "..." literals, up to three ";" sections
// (positive; negative; zero).
std::u16string FormatFloatPattern(std::u16string_view pattern, double value, const TFormatSettings& fs);
std::u16string FormatFloatCulture(std::u16string_view pattern, int32_t culture, double value);
// General form whose exponent always has a sign and at least two digits ("1E5" -> "1E+05").
std::u16string FormatFloatGeneralExp(int precision, int expDigits, const TFormatSettings& fs, double value);

// 15 significant digits; values with 0 < |v| <= 0.001 or |v| >= 1e14 as "#.##############E+00".
std::u16string DoubleToRoundTripString(int32_t culture, double value);
std::u16string DoubleToRoundTripString(const TFormatSettings& fs, double value);
// As DoubleToRoundTripString when that text reads back as the same value, else with 17 digits.
std::u16string DoubleToRoundTripString17(int32_t culture, double value);
std::u16string DoubleToStringInvariant(double value);

// ---- text to numbers ----

// Optional blanks, sign, digits with the culture's decimal separator, optional exponent, optional
// blanks; no grouping. Overflow fails; underflow gives 0.
bool TryParseDouble(std::u16string_view text, double& value, const TFormatSettings& fs);
// Raises EConvertError "'text' is not a valid floating point value".
double ParseDouble(std::u16string_view text, const TFormatSettings& fs);
double ParseDouble(std::u16string_view text, int32_t culture);
// Removes thousands separators every three digits left of the decimal separator (texts longer than
// three characters only), then TryParseDouble.
bool TryParseDoubleGrouped(std::u16string_view text, double& value, const TFormatSettings& fs);

// Strict decimal integers: optional leading blanks, optional sign, digits, nothing after.
bool TryParseInt32(std::u16string_view text, int32_t& value);
bool TryParseInt64(std::u16string_view text, int64_t& value);
bool TryParseInt32WithStyles(std::u16string_view text, int32_t styles, const TTabuloFormatSettings* provider,
                             int32_t& value);
// Raise EConvertError "'text' is not a valid integer value".
int32_t ParseInt32(std::u16string_view text);
int64_t ParseInt64(std::u16string_view text);
int32_t ParseInt32WithProvider(std::u16string_view text, const TTabuloFormatSettings* provider);
int64_t ParseInt64WithProvider(std::u16string_view text, const TTabuloFormatSettings* provider);
// Hexadecimal digits (no prefix); values up to FFFFFFFF keep their 32 bits.
int32_t ParseHexInt32(std::u16string_view text);

std::u16string Int32ToString(int32_t value);
std::u16string Int64ToString(int64_t value);
std::u16string Int32ToStringWithProvider(int32_t value, const TTabuloFormatSettings* provider);
std::u16string Int64ToStringWithProvider(int64_t value, const TTabuloFormatSettings* provider);

// ---- rounding and numeric helpers ----

// Halves to even; ERangeError when the result does not fit (NaN included).
int32_t RoundToInt32(double x);
int64_t RoundToInt64(double x);
double CurrencyToDouble(int64_t value);

double MathCeiling(double x);
double MathFloor(double x);
double MathTruncate(double x);
double MathRound(double x); // nearest integral value, halves to even
// x rounded to `digits` decimal places (negative: tens, hundreds...), halves to even, decided on the
// exact binary value; digits outside -20..20 raise ERangeError.
double MathRoundDigits(int32_t digits, double x);
double RoundTo8Digits(double x);
double MathRoundHalfUp(bool flag, double x);
double FloatRemainder(double x, double y); // remainder with the sign of x
double PositiveModulo(double x, double y);
double MathExp(double x);
bool IsInfinity(double x);
// Whole days between two date-times (the time of a negative date-time counts forward from its day).
int32_t DaysBetweenSigned(double a, double b);

int32_t CompareInt32(int32_t a, int32_t b);
int32_t CompareByte(uint8_t a, uint8_t b);
int32_t CompareUInt16(uint16_t a, uint16_t b);
// Equal within max(min(|a|, |b|) * 1e-12, 1e-12) when epsilon is 0.
bool SameValue(double a, double b, double epsilon = 0);
int32_t CompareDouble(double a, double b);

// A nil object equals only nil; otherwise a's own equality.
template <typename T> bool ObjectEquals(const T* a, const T* b) {
    if (!a || !b) return a == b;
    return a->Equals(*b);
}
// A nil reference equals only nil; otherwise the objects behind them.
template <typename T> bool InterfaceEquals(const std::shared_ptr<T>& a, const std::shared_ptr<T>& b) {
    return ObjectEquals(a.get(), b.get());
}
template <typename G> bool GuidEquals(const G& a, const G& b) {
    static_assert(sizeof(G) == 16, "a GUID has 16 bytes");
    return std::memcmp(&a, &b, 16) == 0;
}

// ---- date-time text ----

// Date-time pattern formatting: d dd ddd dddd ddddd dddddd, m mm mmm mmmm (minutes right after an
// hour), yy yyyy, h hh (12-hour when the pattern has an AM/PM part), n nn, s ss, z zzz, t tt, c,
// am/pm, a/p, ampm, "/" and ":" separators, quoted literals. Letters are case-insensitive.
std::u16string FormatDateTime(std::u16string_view pattern, double dateTime, const TFormatSettings& fs);
std::u16string DateToShortString(const TFormatSettings& fs, double dateTime);
std::u16string TimeToShortString(const TFormatSettings& fs, double dateTime);

struct TDateTimeParts {
    int32_t Year, Month, Day, Hour, Minute, Second, Millisecond;
    int32_t DayOfWeek; // 0 = Sunday
};
// Days since 1899-12-30 with the time of day as fraction (of a negative value: counted forward from
// its day). False outside years 1..9999 or for NaN.
bool DecodeDateTime(double dateTime, TDateTimeParts& parts);
// The same for a whole number of days since 1899-12-30 (the time parts are zero).
bool DecodeDays(int64_t days, TDateTimeParts& parts);

} // namespace tabulo
