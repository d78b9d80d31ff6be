/*
 * Checks the conversions between numbers, dates and text, together with the rounding, comparing,
 * nullable and narrowing helpers beside them. Many cases are rows in a table of inputs and
 * expected results that a loop runs, so a new case is usually a new row. Two small helpers supply
 * point-decimal and comma-decimal settings, and running the same functions with both shows that
 * separators come from the settings passed in. Expected values sit mainly on boundaries: ties, the
 * ends of integer ranges, text lengths and the first and last calendar day.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>

#include "Source/Core/Foundation/Checked.h"
#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/Nullable.h"
#include "Source/Core/Foundation/NumberText.h"
#include "common/TestUtil.h"

using namespace tabulo;

namespace {

const TFormatSettings& Inv() {
    return TTabuloFormatSettings::Invariant().Settings();
}

TFormatSettings CommaDecimal() {
    // Inv() hands out a reference, so this copy is needed: the separators are changed here without
    // touching the invariant settings that the other tests read.
    TFormatSettings fs = Inv();
    fs.DecimalSeparator = u',';
    fs.ThousandSeparator = u'.';
    return fs;
}

} // namespace

TEST(NumberText, RoundTripString) {
    struct Case {
        double value;
        const char16_t* text;
    };
    // At most 15 significant digits are kept: 0.1 + 0.2 prints as 0.3, and 123456789012345.6 loses
    // its sixteenth digit. Plain digits last up to 1e13, while 1e14 already takes an exponent,
    // written with a sign and at least two digits.
    const Case cases[] = {
        {0, u"0"},
        {0.001, u"1E-03"},
        {1e14, u"1E+14"},
        {0.0011, u"0.0011"},
        {123.5, u"123.5"},
        {-0.5, u"-0.5"},
        {1.5e-7, u"1.5E-07"},
        {-2.5e100, u"-2.5E+100"},
        {1e13, u"10000000000000"},
        {0.1 + 0.2, u"0.3"},
        {123456789012345.6, u"1.23456789012346E+14"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DoubleToRoundTripString(0, c.value), c.text) << c.value;
    EXPECT_EQ(DoubleToStringInvariant(1.25), u"1.25");
    EXPECT_EQ(DoubleToRoundTripString(CommaDecimal(), 1.5), u"1,5");
    EXPECT_EQ(DoubleToRoundTripString(CommaDecimal(), 1.5e-9), u"1,5E-09");
}

TEST(NumberText, RoundTripString17ReadsBack) {
    // With 15 digits this sum would read back as 0.3, which is a different double; 17 digits are
    // enough to tell any two doubles apart.
    EXPECT_EQ(DoubleToRoundTripString17(0, 0.1 + 0.2), u"0.30000000000000004");
    EXPECT_EQ(DoubleToRoundTripString17(0, 0.5), u"0.5");
    EXPECT_EQ(DoubleToRoundTripString17(0, 1.0 / 3e20), u"3.3333333333333333E-21");
    // The last two values are the smallest positive double and the largest finite one. The
    // comparison below is exact, with no tolerance, because the text must give back the very same
    // number.
    for (double v : {0.1 + 0.2, 1.0 / 3, 2.0 / 3e-200, 123456789.12345678, 5e-324, 1.7976931348623157e308}) {
        std::u16string s = DoubleToRoundTripString17(0, v);
        EXPECT_EQ(ParseDouble(s, 0), v) << test::U8(s);
    }
}

TEST(NumberText, GeneralAndFixedForms) {
    // 1e15 has 16 digits before the point, more than the precision of 15, so the exponent form is
    // used. This form writes no plus sign and no padding zero, unlike FormatFloatGeneralExp below.
    EXPECT_EQ(FormatFloatGeneral(1e15, 15, 0, Inv()), u"1E15");
    EXPECT_EQ(FormatFloatGeneral(0.00001, 15, 0, Inv()), u"1E-5");
    // The sign of a negative zero is dropped.
    EXPECT_EQ(FormatFloatGeneral(-0.0, 15, 0, Inv()), u"0");
    EXPECT_EQ(FormatFloatGeneral(std::numeric_limits<double>::quiet_NaN(), 15, 0, Inv()), u"NAN");
    EXPECT_EQ(FormatFloatGeneral(-std::numeric_limits<double>::infinity(), 15, 0, Inv()), u"-INF");
    EXPECT_EQ(FormatFloatGeneralExp(15, 2, Inv(), 1e5 * 1e10), u"1E+15");
    EXPECT_EQ(FormatFloatGeneralExp(6, 0, Inv(), 123456789012.0), u"1.23457E+11");
    EXPECT_EQ(FormatFloatGeneralExp(10, 0, Inv(), 0.00001), u"1E-05");
    // The double nearest 1.005 lies slightly below it, so rounding the exact binary value to two
    // decimals would give 1.00.
    EXPECT_EQ(FormatFloatFixed(1.005, 2, Inv()), u"1.01"); // 15 significant digits first
    // A negative value that rounds to zero loses its minus sign as well.
    EXPECT_EQ(FormatFloatFixed(-0.001, 2, Inv()), u"0.00");
    // Ties go away from zero here, whereas RoundToInt32 sends 2.5 to the even neighbour 2.
    EXPECT_EQ(FormatFloatFixed(0.5, 0, Inv()), u"1");
    EXPECT_EQ(FormatFloatFixed(2.5, 3, CommaDecimal()), u"2,500");
    EXPECT_EQ(FormatFloatFixed(std::numeric_limits<double>::infinity(), 2, Inv()), u"INF");
}

TEST(NumberText, FloatPatterns) {
    struct Case {
        const char16_t* pattern;
        double value;
        const char16_t* text;
    };
    // Sections are for positive, negative and zero values. 0.01 under a one-decimal pattern rounds
    // to 0.0 and so takes the zero section, giving "nil". A negative section supplies its own sign
    // or brackets, but an empty one falls back to the first section with a minus sign. With two
    // integer places, 0.00012345 becomes 12.3E-5.
    const Case cases[] = {
        {u"0.00", 3.14159, u"3.14"},
        {u"#,##0.00", 1234567.891, u"1,234,567.89"},
        {u"#,##0", -1234.5, u"-1,235"},
        {u"0.###", 2.5, u"2.5"},
        {u"000", 7, u"007"},
        {u"#", 0, u""},
        {u"0.0E+00", 12345, u"1.2E+04"},
        {u"00.0E-0", 0.00012345, u"12.3E-5"},
        {u"#.##############E+00", 1e-300, u"1E-300"},
        {u"0;(0);'zero'", -5, u"(5)"},
        {u"0;(0);'zero'", 0, u"zero"},
        {u"0.0;-0.0;'nil'", 0.01, u"nil"},
        {u"'#'0\" kg\"", 12, u"#12 kg"},
        {u"0.00;", -1.5, u"-1.50"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(test::U8(FormatFloatPattern(c.pattern, c.value, Inv())), test::U8(c.text))
            << test::U8(c.pattern);
    EXPECT_EQ(FormatFloatPattern(u"#,##0.00", 1234.5, CommaDecimal()), u"1.234,50");
    // StringFormat's float placeholders use the pattern formatter with the culture in force.
    EXPECT_EQ(StringFormat(u"{0:0.0}|{0}", {2.25}), u"2.3|2.25");
}

TEST(NumberText, ParsingFloats) {
    double v = 0;
    struct Case {
        const char16_t* text;
        bool ok;
        double value;
    };
    // Overflow is a failure, but underflow succeeds with zero. Spaces around the number are
    // accepted, and digits may be missing on one side of the point, yet an exponent needs digits
    // both before and after it.
    const Case cases[] = {
        {u"1.5", true, 1.5},  {u" -2e3 ", true, -2000}, {u"+.5", true, 0.5}, {u"1.", true, 1},
        {u"1e400", false, 0}, {u"1e-400", true, 0},     {u"", false, 0},     {u"1,5", false, 0},
        {u"1.2.3", false, 0}, {u"e5", false, 0},        {u"1e", false, 0},   {u"NAN", false, 0},
        {u"0x10", false, 0},  {u"12abc", false, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TryParseDouble(c.text, v, Inv()), c.ok) << test::U8(c.text);
        // The content of v after a failed parse is not checked, so callers should not read a
        // promise about it from this test.
        if (c.ok) {
            EXPECT_EQ(v, c.value) << test::U8(c.text);
        }
    }
    EXPECT_TRUE(TryParseDouble(u"1,5", v, CommaDecimal()));
    EXPECT_EQ(v, 1.5);
    // Long texts, around the lengths where the digits no longer fit a small buffer, up to the
    // longest text read.
    for (size_t length : {63u, 64u, 65u, 66u, 200u, 4096u}) {
        // The four characters of "1e-2" complete the wanted length, and the leading zeros leave
        // the value at 0.01 however many there are.
        const std::u16string digits = std::u16string(length - 4, u'0') + u"1e-2";
        EXPECT_TRUE(TryParseDouble(digits, v, Inv())) << length;
        EXPECT_EQ(v, 0.01) << length;
        // One zero is dropped to make room for the minus sign, so the text keeps the length under
        // test.
        EXPECT_TRUE(TryParseDouble(u"-" + digits.substr(1), v, Inv())) << length;
        EXPECT_EQ(v, -0.01) << length;
        // At length 4096 the four added spaces make 4100 characters, so the limit must not count
        // surrounding blanks.
        EXPECT_TRUE(TryParseDouble(u"  " + digits + u"  ", v, Inv())) << length;
    }
    EXPECT_FALSE(TryParseDouble(std::u16string(4097, u'1'), v, Inv()));
    try {
        ParseDouble(u"abc", 0);
        // Reached only when nothing was thrown; without it a parser that accepted the text would
        // pass unnoticed.
        FAIL();
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), u"'abc' is not a valid floating point value");
    }
}

TEST(NumberText, GroupedParsing) {
    double v = 0;
    EXPECT_TRUE(TryParseDoubleGrouped(u"1,234,567.89", v, Inv()));
    EXPECT_EQ(v, 1234567.89);
    EXPECT_TRUE(TryParseDoubleGrouped(u"1,234", v, Inv()));
    EXPECT_EQ(v, 1234);
    EXPECT_TRUE(TryParseDoubleGrouped(u"-1,234", v, Inv()));
    EXPECT_EQ(v, -1234);
    // Groups after the first must hold exactly three digits: "34" before the point is one short.
    EXPECT_FALSE(TryParseDoubleGrouped(u"12,34.5", v, Inv()));
    EXPECT_FALSE(TryParseDoubleGrouped(u",123", v, Inv()));
    EXPECT_FALSE(TryParseDoubleGrouped(u"1,23", v, Inv())); // a separator that groups nothing stays
    EXPECT_TRUE(TryParseDoubleGrouped(u"1.234.567,5", v, CommaDecimal()));
    EXPECT_EQ(v, 1234567.5);
}

TEST(NumberText, ParsingIntegers) {
    int32_t i = 0;
    int64_t l = 0;
    EXPECT_TRUE(TryParseInt32(u"  -2147483648", i));
    EXPECT_EQ(i, INT32_MIN);
    EXPECT_FALSE(TryParseInt32(u"2147483648", i));
    EXPECT_TRUE(TryParseInt32(u"+12", i));
    // Leading spaces are accepted above, but a trailing one is refused, and so are hexadecimal
    // prefixes, fractions and exponents.
    for (const char16_t* bad : {u"", u"-", u"12 ", u"1.0", u"$10", u"0x10", u"1e3", u"99999999999999999999"})
        EXPECT_FALSE(TryParseInt32(bad, i)) << test::U8(bad);
    EXPECT_TRUE(TryParseInt64(u"-9223372036854775808", l));
    EXPECT_EQ(l, INT64_MIN);
    EXPECT_FALSE(TryParseInt64(u"9223372036854775808", l));
    try {
        ParseInt32(u"12a");
        FAIL();
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), u"'12a' is not a valid integer value");
    }
    EXPECT_EQ(ParseHexInt32(u"1F"), 31);
    // Eight hex digits fill all 32 bits and are taken as two's complement, hence -1. A ninth
    // significant digit no longer fits and throws.
    EXPECT_EQ(ParseHexInt32(u"FFFFFFFF"), -1);
    EXPECT_THROW(ParseHexInt32(u"100000000"), EConvertError);
    EXPECT_THROW(ParseHexInt32(u"G"), EConvertError);
    // This value has no positive counterpart in 64 bits, so a conversion that negates first would
    // overflow.
    EXPECT_EQ(Int64ToString(INT64_MIN), u"-9223372036854775808");
}

TEST(NumberText, Rounding) {
    // Ties go to the even neighbour: 2.5 to 2, 3.5 to 4 and -2.5 to -2.
    EXPECT_EQ(RoundToInt32(2.5), 2);
    EXPECT_EQ(RoundToInt32(3.5), 4);
    EXPECT_EQ(RoundToInt32(-2.5), -2);
    EXPECT_EQ(RoundToInt32(2147483647.4), INT32_MAX);
    // The range applies to the rounded result: .4 falls back to INT32_MAX, while the tie at .5
    // goes to the even 2147483648, one too many.
    EXPECT_THROW(RoundToInt32(2147483647.5), ERangeError);
    EXPECT_THROW(RoundToInt32(std::nan("")), ERangeError);
    EXPECT_THROW(RoundToInt64(1e19), ERangeError);
    // With true, ties go towards positive infinity, so -2.5 becomes -2 and not -3.
    EXPECT_EQ(MathRoundHalfUp(true, 2.5), 3);
    EXPECT_EQ(MathRoundHalfUp(true, -2.5), -2);
    EXPECT_EQ(MathRoundHalfUp(false, 2.5), 2);
    EXPECT_EQ(MathCeiling(-1.5), -1);
    EXPECT_EQ(MathFloor(-1.5), -2);
    EXPECT_EQ(MathCeiling(2.0), 2);
    // The remainder takes the sign of the dividend, while PositiveModulo lifts the result into the
    // divisor's range: -1 + 3 = 2.
    EXPECT_EQ(FloatRemainder(-7, 3), -1);
    EXPECT_EQ(PositiveModulo(-7, 3), 2);
    // The double 0.1 is slightly above a tenth, so it fits only 54 whole times into 5.5 and an
    // exact fmod would return almost 0.1.
    EXPECT_EQ(FloatRemainder(5.5, 0.1), 0); // as a spreadsheet's MOD sees it
    EXPECT_THROW(MathRoundDigits(21, 1.0), ERangeError);
    // Negative digits round to the left of the point. Both values are ties between hundreds, and
    // both go to the even one, 200.
    EXPECT_EQ(MathRoundDigits(-2, 150), 200);
    EXPECT_EQ(MathRoundDigits(-2, 250), 200);
    EXPECT_EQ(RoundTo8Digits(0.123456785), 0.12345678); // below the tie in binary
    // The largest double is about e to the 709.78, so 710 overflows to infinity rather than
    // throwing. NaN gives infinity too and does not pass through.
    EXPECT_TRUE(std::isinf(MathExp(710)));
    EXPECT_TRUE(std::isinf(MathExp(std::nan(""))));
    EXPECT_EQ(MathExp(-746), 0);
    // The currency integer counts ten-thousandths.
    EXPECT_EQ(CurrencyToDouble(15000), 1.5);
}

TEST(NumberText, SameValueAndCompare) {
    // The default tolerance grows with the operands: at 1e20 a gap of about 1e7 still counts as
    // equal. Against zero it stays above 1e-13, where a purely relative tolerance would vanish.
    EXPECT_TRUE(SameValue(1.0, 1.0 + 1e-13));
    EXPECT_FALSE(SameValue(1.0, 1.0 + 1e-11));
    EXPECT_TRUE(SameValue(0, 1e-13));
    EXPECT_TRUE(SameValue(1e20, 1e20 * (1 + 1e-13)));
    EXPECT_FALSE(SameValue(1, 2, 0.5));
    EXPECT_EQ(CompareDouble(1, 1 + 1e-14), 0);
    EXPECT_EQ(CompareDouble(1, 2), -1);
    EXPECT_EQ(CompareDouble(3, 2), 1);
    // Comparing by subtraction would overflow for this pair.
    EXPECT_EQ(CompareInt32(INT32_MIN, INT32_MAX), -1);
    EXPECT_EQ(CompareUInt16(7, 7), 0);
}

TEST(NumberText, DatesAsText) {
    const TFormatSettings& fs = Inv();
    // 2020-01-02 15:04:05.006 is serial 43832.627835...
    double dt = 43832 + (15 * 3600 + 4 * 60 + 5 + 0.006) / 86400;
    EXPECT_EQ(DateToShortString(fs, dt), u"1/2/2020");
    EXPECT_EQ(TimeToShortString(fs, dt), u"3:04 PM");
    // Here "nn" stands for minutes and "mm" for the month; below, "mm" directly after an hour is
    // read as minutes.
    EXPECT_EQ(FormatDateTime(u"yyyy-mm-dd hh:nn:ss.zzz dddd mmm", dt, fs),
              u"2020-01-02 15:04:05.006 Thursday Jan");
    EXPECT_EQ(FormatDateTime(u"h:mm am/pm 'at' c", 0.5, fs), u"12:00 pm at 12/30/1899 12:00:00 PM");
    EXPECT_EQ(FormatDateTime(u"d/m/yy", -1.25, fs), u"29/12/99"); // time of a negative date counts forward
    EXPECT_THROW(FormatDateTime(u"d", 1e9, fs), EConvertError);
    // The difference of 1.9 days is cut to whole days, not rounded.
    EXPECT_EQ(DaysBetweenSigned(10.5, 12.4), 1);
    EXPECT_EQ(DaysBetweenSigned(12.5, 10.5), -2);
    TDateTimeParts p;
    ASSERT_TRUE(DecodeDateTime(2958465.99999, p)); // 9999-12-31
    EXPECT_EQ(p.Year, 9999);
    EXPECT_FALSE(DecodeDateTime(2958466, p));
    ASSERT_TRUE(DecodeDateTime(-693593, p)); // 0001-01-01
    EXPECT_EQ(p.Year * 10000 + p.Month * 100 + p.Day, 10101);
}

// Every day of years 0 to 10000 against the standard library's calendar: date, weekday, and the
// refusal outside years 1..9999; far values are refused too.
TEST(NumberText, DecodeDaysAgreesWithTheStandardCalendar) {
    using namespace std::chrono;
    int failures = 0;
    // The 400 extra days at both ends cover more than a year outside the range, so refusals are
    // compared as well as dates.
    for (int64_t d = -693593 - 400; d <= 2958465 + 400; ++d) {
        const sys_days day{days{d - 25569}}; // 1899-12-30 is 25,569 days before 1970-01-01
        const year_month_day ymd{day};
        const int y = static_cast<int>(ymd.year());
        TDateTimeParts p{};
        const bool ok = DecodeDays(d, p);
        // Both calendars must agree on whether the day is valid, and the fields count only when it
        // is. Weekdays run from Sunday as 0.
        const bool same = ok == (y >= 1 && y <= 9999) &&
                          (!ok || (p.Year == y && p.Month == static_cast<int32_t>(unsigned(ymd.month())) &&
                                   p.Day == static_cast<int32_t>(unsigned(ymd.day())) &&
                                   p.DayOfWeek == static_cast<int32_t>(weekday{day}.c_encoding())));
        // Every mismatch is counted, but only the first five are printed, so a systematic error
        // does not flood the log.
        if (!same && ++failures <= 5)
            ADD_FAILURE() << "day " << d << ": " << ok << " " << p.Year << "-" << p.Month << "-" << p.Day
                          << " dow " << p.DayOfWeek;
    }
    EXPECT_EQ(failures, 0);
    TDateTimeParts p{};
    // The extreme values would overflow if an offset were added before the range check.
    for (int64_t far : {int64_t(100000001), int64_t(-100000001), INT64_MAX, INT64_MIN})
        EXPECT_FALSE(DecodeDays(far, p)) << far;
}

TEST(Nullable, NullAndValues) {
    NullableInt32 n;
    EXPECT_FALSE(n.HasValue());
    EXPECT_TRUE(n.IsNull());
    EXPECT_EQ(n.GetValueOrDefault(), 0);
    // Null sorts after every value and equals another null, but it is not equal to zero.
    EXPECT_EQ(n.CompareTo(NullableInt32::FromValue(1000)), 1);
    EXPECT_EQ(NullableInt32(5).CompareTo(n), -1);
    EXPECT_EQ(n.CompareTo(NullableInt32(TNull{})), 0);
    EXPECT_EQ(NullableInt32(3).CompareTo(4), -1);
    EXPECT_TRUE(n == NullableInt32());
    EXPECT_FALSE(n == NullableInt32(0));
    EXPECT_TRUE(NullableBoolean(false).CompareTo(true) < 0);
    EXPECT_TRUE(NullableRealNumber(nullptr).IsNull());
    NullableRealNumber r = 2.5;
    NullableRealNumber copy = r;
    EXPECT_EQ(copy.Value(), 2.5);
    struct Case {
        // The read is wrapped in a function so that the exception is thrown inside the try block
        // below and not while the table is built.
        std::function<void()> read;
        const char16_t* message;
    };
    const Case cases[] = {
        {[] { (void)NullableInt32().Value(); }, u"Invalid operation, NullableInt32 has no value"},
        {[] { (void)NullableUInt32().Value(); }, u"Invalid operation, NullableUInt32 has no value"},
        {[] { (void)NullableInt64().Value(); }, u"Invalid operation, NullableInt64 has no value"},
        {[] { (void)NullableRealNumber().Value(); }, u"Invalid operation, NullableRealNumber has no value"},
        {[] { (void)NullableBoolean().Value(); }, u"Invalid operation, NullableBoolean has no value"},
    };
    for (const auto& c : cases) {
        try {
            c.read();
            ADD_FAILURE() << test::U8(c.message);
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), c.message);
        }
    }
}

TEST(Checked, Narrowing) {
    EXPECT_EQ(CheckedInt64ToInt32(-5), -5);
    EXPECT_THROW(CheckedInt64ToInt32(INT64_C(1) << 31), ERangeError);
    EXPECT_THROW(CheckedCast<uint16_t>(-1), ERangeError);
    // The fraction is cut off before the range matters, so values less than one beyond a limit
    // still convert.
    EXPECT_EQ(CheckedDoubleToInt32(-2147483648.9), INT32_MIN);
    EXPECT_EQ(CheckedDoubleToInt32(2147483647.9), INT32_MAX);
    EXPECT_THROW(CheckedDoubleToInt32(2147483648.0), ERangeError);
    EXPECT_THROW(CheckedDoubleToInt32(std::nan("")), ERangeError);
    // This is 2 to the 63rd, one more than INT64_MAX. INT64_MAX itself rounds up to it as a
    // double, so a "greater than" check against the converted limit would let it through.
    EXPECT_THROW(CheckedDoubleToInt64(9223372036854775808.0), ERangeError);
    EXPECT_EQ(CheckedDoubleToInt64(-9223372036854775808.0), INT64_MIN);
    EXPECT_THROW(CheckedAdd<int32_t>(INT32_MAX, 1), EIntOverflow);
    // The product is 2 to the 32nd, which would wrap to 0 in 32 bits.
    EXPECT_THROW(CheckedMul<int32_t>(65536, 65536), EIntOverflow);
    EXPECT_EQ(CheckedSub<int64_t>(0, INT64_MAX), -INT64_MAX);
}
