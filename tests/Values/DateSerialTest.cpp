/*
 * Checks the conversions between spreadsheet serial numbers and TDateTime values in the 1900 and
 * 1904 date systems, and from there to XML text, ISO text and file times. Conversions come in a
 * throwing form and a Try form that returns false, and the tests hold both to the same upper
 * limit.
 */
#include <gtest/gtest.h>

#include <limits>

#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Values/DateSerial.h"
#include "tests/common/TestUtil.h"

namespace tabulo {
namespace {

TEST(DateSerial, SerialToDateTimeInBothSystems) {
    // The 1900 system counts a 29 February 1900 that never existed, as serial 60. Serials below 60
    // therefore sit one under the TDateTime (1 gives 2), 59 and 60 both give 60, and from 61 on
    // they agree. The 1904 system just adds 1462.
    struct {
        bool D1904;
        double Serial, DateTime;
    } cases[] = {
        {false, 1, 2}, {false, 59, 60}, {false, 60, 60}, {false, 61, 61}, {false, 0, 1},
        {false, 2958465, 2958465}, {false, -657434, -657433}, {true, 0, 1462}, {true, -1, 1461},
    };
    for (const auto& c : cases) {
        TDateTime d;
        EXPECT_TRUE(TrySerialToDateTime(c.D1904, c.Serial, d)) << c.Serial;
        EXPECT_EQ(d, c.DateTime) << c.Serial;
        EXPECT_EQ(SerialToDateTime(c.D1904, c.Serial), c.DateTime);
    }
    TDateTime d;
    // The upper limit is exclusive: 2958465, which is 31 December 9999, is the last serial
    // accepted.
    EXPECT_FALSE(TrySerialToDateTime(false, 2958466, d));
    EXPECT_FALSE(TrySerialToDateTime(false, -657437, d));
    EXPECT_FALSE(IsValidSerial(false, 1e300));
    // NaN compares false with both limits, so a check that only looked for values too small or too
    // large would let it through.
    EXPECT_FALSE(IsValidSerial(false, std::numeric_limits<double>::quiet_NaN()));
    try {
        SerialToDateTime(false, 2958466);
        FAIL();
    } catch (const ETabuloCoreException& e) {
        EXPECT_EQ(e.ErrorCode(), 5);
        EXPECT_EQ(test::U8(e.Message()), "Invalid value for parameter \"Date\": 2958466 is not on the range -657435 - 2958466");
    }
}

TEST(DateSerial, DateTimeToSerial) {
    EXPECT_EQ(DateTimeToSerial(false, 61), 61);
    EXPECT_EQ(DateTimeToSerial(false, 60), 60);
    EXPECT_EQ(DateTimeToSerial(false, 59), 58);
    EXPECT_EQ(DateTimeToSerial(false, 0.5), -0.5);
    double s;
    // For a bare time the two forms differ: this one keeps 0.5, while DateTimeToSerial moves it
    // back a day to -0.5.
    EXPECT_TRUE(TryDateTimeToSerial(false, 0.5, s));
    EXPECT_EQ(s, 0.5);
    EXPECT_EQ(DateTimeToSerial(true, 1462), 0);
    EXPECT_FALSE(TryDateTimeToSerial(false, 3e6, s));
    EXPECT_THROW(DateTimeToSerial(false, 3e6), ETabuloCoreException);
}

TEST(DateSerial, TextsAndFileTimes) {
    // Only the parts present are written: a fraction alone gives a time, a whole number a date,
    // and both are joined by T.
    EXPECT_EQ(test::U8(SerialToXmlText(false, 0.5)), "12:00:00.000");
    EXPECT_EQ(test::U8(SerialToXmlText(false, 45000)), "2023-03-15");
    EXPECT_EQ(test::U8(SerialToXmlText(false, 45000.75)), "2023-03-15T18:00:00.000");
    EXPECT_EQ(XmlTextToSerial(u"2023-03-15T18:00:00.000", false), 45000.75);
    EXPECT_EQ(XmlTextToSerial(u"2023-03-15", false), 45000);
    EXPECT_EQ(XmlTextToSerial(u"2023-03-15", true), 45000 - 1462);
    EXPECT_EQ(XmlTextToSerial(u"12:00:00.000", false), 0.5);
    EXPECT_EQ(XmlTextToSerial(u"", false), 0);
    EXPECT_THROW(XmlTextToSerial(u"not a date", false), Exception);
    EXPECT_EQ(test::U8(DateTimeToIsoText(43948 + (13 * 3600 + 5 * 60 + 9) / 86400.0)), "2020-04-27T13:05:09Z");
    // 1 January 1601 and the Unix epoch.
    EXPECT_EQ(FileTimeToDateTime(0), -109205);
    // File times count 100 ns ticks, 864000000000 a day. This value is 134774 days, and -109205 +
    // 134774 = 25569.
    EXPECT_EQ(FileTimeToDateTime(116444736000000000LL), 25569);
    EXPECT_EQ(DateTimeToFileTime(25569), 116444736000000000LL);
}

} // namespace
} // namespace tabulo
