/*
 * Checks how typed text becomes a number, a duration or a date. The first two tests feed tables of
 * texts to the number parser and the elapsed-time parser, failures included. The last one runs the
 * combined date and time parser, which depends on the culture in force, and compares its results
 * as serial day numbers.
 */
#include <gtest/gtest.h>

#include "Source/Core/Foundation/FormatSettings.h"
#include "Source/Core/Values/DateSerial.h"
#include "Source/Core/Values/TextToNumber.h"
#include "common/TestUtil.h"

using namespace tabulo;

TEST(TextToNumber, NumbersWithSigns) {
    struct Case {
        const char16_t* text;
        bool ok;
        double value;
        // The flags are checked for failing texts as well: (5$) is not a number, yet its currency
        // flag is set, while ab$5 leaves it clear.
        bool percent, currency, exponent;
    };
    const Case cases[] = {
        {u"50%", true, 0.5, true, false, false},    {u"%50", true, 0.5, true, false, false},
        {u" 50% ", true, 0.5, true, false, false},  {u".", false, 0, false, false, false},
        {u"1,234.5", true, 1234.5, false, false, false}, {u"1e3", true, 1000, false, false, true},
        {u"e3", false, 0, false, false, false},     {u"2.5E-1", true, 0.25, false, false, true},
        {u"$5", true, 5, false, true, false},       {u"-$5", true, -5, false, true, false},
        {u"5$", true, 5, false, true, false},       {u"(5$)", false, 0, false, true, false},
        {u"$1,000", true, 1000, false, true, false}, {u"ab$5", false, 0, false, false, false},
        {u"5$abc", false, 0, false, false, false},  {u"abc", false, 0, false, false, false},
        {u" 12 ", true, 12, false, false, false},   {u"", false, 0, false, false, false},
    };
    for (const auto& c : cases) {
        double v = -1;
        TNumberTextInfo info;
        EXPECT_EQ(TryParseNumberEx(c.text, false, v, info), c.ok) << test::U8(c.text);
        // On failure only the return value and the flags are checked, not what is left in v.
        if (c.ok) {
            EXPECT_DOUBLE_EQ(v, c.value) << test::U8(c.text);
        }
        EXPECT_EQ(info.Percent, c.percent) << test::U8(c.text);
        EXPECT_EQ(info.Currency, c.currency) << test::U8(c.text);
        EXPECT_EQ(info.HasExponent, c.exponent) << test::U8(c.text);
    }
    double v = 0;
    EXPECT_TRUE(TryParseNumber(u"7", true, v));
    EXPECT_EQ(v, 7);
}

TEST(TextToNumber, ElapsedTimes) {
    struct Case {
        const char16_t* text;
        bool ok;
        double hours;
    };
    // A fraction after two fields turns them into minutes and seconds, so 5:30.5 is 330.5 seconds,
    // but a bare trailing point leaves 5:30. as five and a half hours. The table also fixes the
    // digit limits: 9999 passes and 10000 fails, in the hours as in the minutes, and 07 passes
    // where 007 fails.
    const Case cases[] = {
        {u"25:30", true, 25.5},       {u"5:30.5", true, (5 + 30.5 / 60) / 60}, {u"10000:00", false, 0},
        {u"9999:59", true, 9999 + 59 / 60.0}, {u"1:2:3.5", true, 1 + 2 / 60.0 + 3.5 / 3600},
        {u":30", false, 0},           {u"1::2", false, 0},    {u"007:00", false, 0},   {u"07:00", true, 7},
        {u"1:2:.5", false, 0},        {u"1:2:005", false, 0}, {u"1:2:05.5", true, 1 + 2 / 60.0 + 5.5 / 3600},
        {u"12", false, 0},            {u"1:x", false, 0},     {u"0:9999", true, 9999 / 60.0},
        {u"0:10000", false, 0},       {u"5:30.", true, 5.5},  {u"-1:30", false, 0},
    };
    for (const auto& c : cases) {
        double days = -1;
        EXPECT_EQ(TryParseElapsedTime(c.text, u':', u'.', days), c.ok) << test::U8(c.text);
        if (c.ok) {
            // The parser returns days, so 25:30 comes back as 1.0625 and is multiplied by 24 to
            // compare with 25.5 hours.
            EXPECT_NEAR(days * 24, c.hours, 1e-9) << test::U8(c.text);
        }
    }
}

TEST(TextToNumber, DatesAndElapsedTimes) {
    auto us = TTabuloFormatSettings::Create(u"en-US");
    ASSERT_TRUE(us);
    // The calls below take no culture, so the scope has to stay alive until the last of them.
    TCultureScope scope(*us);
    double v = 0;
    // 25 hours cannot be a clock time: it reads as a duration, whose serial is the length in days.
    ASSERT_TRUE(TryParseDateOrTime(u"25:30", v));
    EXPECT_NEAR(DateTimeToSerial(false, v), 25.5 / 24, 1e-12);
    ASSERT_TRUE(TryParseDateOrTime(u"5:30.5", v));
    EXPECT_NEAR(DateTimeToSerial(false, v), 330.5 / 86400, 1e-12);
    EXPECT_FALSE(TryParseDateOrTime(u"10000:00", v));
    // A failed parse overwrites v with this value; the result of the previous call does not
    // survive.
    EXPECT_EQ(v, -657434.0);
    EXPECT_FALSE(TryParseDateOrTime(u"", v));
    ASSERT_TRUE(TryParseDateOrTime(u"2/1/2020", v));
    EXPECT_EQ(v, 43862.0); // February 1st under month-day order
    const std::u16string formats[] = {u"yyyy-MM-dd", u"dd.MM.yyyy"};
    // The second format puts the day first, so 01.02.2020 is February 1st too and gives the same
    // serial.
    ASSERT_TRUE(TryParseDateOrTime(u"01.02.2020", formats, v));
    EXPECT_EQ(v, 43862.0);
    // With explicit formats the culture's own patterns are not tried: this text parsed above and
    // fails here.
    EXPECT_FALSE(TryParseDateOrTime(u"2/1/2020", formats, v));
}
