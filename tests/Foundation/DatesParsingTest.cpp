#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "Source/Core/Foundation/DateParsing.h"
#include "Source/Core/Foundation/Errors.h"
#include "common/TestUtil.h"

using namespace tabulo;

namespace {

constexpr double Jan2_2020 = 43832;

double Time(int h, int m, double s = 0) { return ((h * 60 + m) * 60 + s) / 86400.0; }

class DatesParsing : public ::testing::Test {
protected:
    void SetUp() override {
        FUs = TTabuloFormatSettings::Create(u"en-US");
        FGb = TTabuloFormatSettings::Create(u"en-GB");
        FDe = TTabuloFormatSettings::Create(u"de-DE");
        ASSERT_TRUE(FUs && FGb && FDe);
    }
    // Lenient parsing under a culture; NAN when it fails.
    double Parse(const TTabuloFormatSettings& culture, std::u16string_view text) {
        double v = 0;
        return TryParseDateTimeCore(text, culture, dtsNoCurrentDateDefault, v) ? v : NAN;
    }
    std::unique_ptr<TTabuloFormatSettings> FUs, FGb, FDe;
};

} // namespace

TEST_F(DatesParsing, CultureOrderPicksThePatterns) {
    EXPECT_EQ(FUs->Settings().ShortDateFormat, u"M/d/yyyy");
    EXPECT_EQ(FGb->Settings().ShortDateFormat, u"dd/MM/yyyy");
    struct Case {
        const TTabuloFormatSettings* culture;
        const char16_t* text;
        double expected;
    };
    const Case cases[] = {
        {FGb.get(), u"2/1/2020", Jan2_2020},     // day first: MMMM takes the digits
        {FGb.get(), u"2020/1/2", Jan2_2020},     // "yyyy/M/dT" stops before "T"; "yyyy/MMMM/d"
        {FUs.get(), u"1/2/2020", Jan2_2020},
        {FUs.get(), u"2020-01-02", Jan2_2020},
        {FUs.get(), u"  1/2/2020 ", Jan2_2020},
        {FDe.get(), u"2.1.2020", Jan2_2020},
        {FDe.get(), u"2. Januar 2020", Jan2_2020},
        {FUs.get(), u"January 2, 2020", Jan2_2020},
        {FUs.get(), u"2-Jan-2020", Jan2_2020},
        {FUs.get(), u"Jan 2 2020", Jan2_2020},
        {FUs.get(), u"Thursday, January 2, 2020", Jan2_2020},
        {FUs.get(), u"Thu 1/2/2020", Jan2_2020},
        {FUs.get(), u"1/2/29", 47120},            // two-digit years: below 30 in this century
        {FUs.get(), u"1/2/30", 10960},
        {FUs.get(), u"2/29/2024", 45351},
        {FUs.get(), u"2020/1/2T10:30", Jan2_2020 + Time(10, 30)},
        {FUs.get(), u"1/2/2020 10:30:15", Jan2_2020 + Time(10, 30, 15)},
        {FUs.get(), u"1/2/2020 10:30 PM", Jan2_2020 + Time(22, 30)},
        {FUs.get(), u"10:30 1/2/2020", Jan2_2020 + Time(10, 30)},
        {FUs.get(), u"15:45", Time(15, 45)},      // no date: 30 December 1899
        {FUs.get(), u"3 PM", Time(15, 0)},
        {FUs.get(), u"3PM", Time(15, 0)},
        {FUs.get(), u"10:30 PM", Time(22, 30)},
        {FGb.get(), u"10:30 pm", Time(22, 30)},
        {FUs.get(), u"12 AM", 0},
        {FUs.get(), u"13 PM", Time(13, 0)},       // lenient: the hour stays
        {FUs.get(), u"10:20:30.25", Time(10, 20, 30.25)},
        {FUs.get(), u"1/2/2020 10:00 GMT", Jan2_2020 + Time(10, 0)},
        {FGb.get(), u"31/12/1899", 1},
        {FGb.get(), u"29/12/1899 06:00", -1.25}, // before the epoch the time still runs forward
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(test::U8(c.text));
        const double v = Parse(*c.culture, c.text);
        EXPECT_NEAR(v, c.expected, 1e-9);
    }
}

TEST_F(DatesParsing, Failures) {
    for (const char16_t* text : {u"31/2/2020", u"Monday 2/1/2020", u"", u"hello", u"25:00", u"1/2/2020 x",
                                 u"10:61", u"2020/13/45", u"12345",
                                 u"10:30 PMx", u"PM 10:30 PM"}) {
        SCOPED_TRACE(test::U8(text));
        double v = 0;
        EXPECT_FALSE(TryParseDateTimeCore(text, *FGb, dtsNoCurrentDateDefault, v));
        EXPECT_EQ(v, FailedDateTime);
    }
    // The weekday must fit: 2 January 2020 was a Thursday.
    EXPECT_EQ(Parse(*FGb, u"Thursday 2/1/2020"), Jan2_2020);
    EXPECT_TRUE(std::isnan(Parse(*FGb, u"Monday 2/1/2020")));
    try {
        ParseDateTime(u"not a date", *FUs, dtsNoCurrentDateDefault);
        FAIL() << "no exception";
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), u"String was not recognized as a valid DateTime.");
    }
    EXPECT_THROW(ParseDateTime(u"", *FUs, dtsNoCurrentDateDefault), EConvertError);
}

TEST_F(DatesParsing, EntryPointsUseTheCultureInForce) {
    TCultureScope scope(*FGb);
    double v = 0;
    ASSERT_TRUE(TryParseDateTime(u"2/1/2020", v));
    EXPECT_EQ(v, Jan2_2020);
    EXPECT_EQ(ParseDateTimeCulture(u"2/1/2020", 1), Jan2_2020);
    EXPECT_EQ(ParseDateTimeCulture(u"1/2/2020", 0), Jan2_2020); // invariant: month first
    const std::vector<std::u16string> patterns = {u"  ", u" yyyy-MM-dd ", u"dd/MM/yyyy"};
    ASSERT_TRUE(TryParseDateTimeExact(u"02/01/2020", patterns, v));
    EXPECT_EQ(v, Jan2_2020);
    EXPECT_FALSE(TryParseDateTimeExact(u"2/1/2020", patterns, v)); // dd needs two digits
    EXPECT_EQ(v, FailedDateTime);
}

TEST_F(DatesParsing, EachParseReadsTheWordsOfItsCulture) {
    // The same culture with other words, read right after the original one and back again: no
    // parse may answer with the words of the one before.
    TFormatSettings renamed = FUs->Settings();
    renamed.LongMonthNames[0] = u"Primus";
    renamed.TimePMString = u"nachm.";
    const TTabuloFormatSettings other(u"en-US", renamed);
    EXPECT_EQ(Parse(*FUs, u"January 2, 2020"), Jan2_2020);
    EXPECT_EQ(Parse(other, u"Primus 2, 2020"), Jan2_2020);
    EXPECT_NEAR(Parse(other, u"10:30 nachm."), Time(22, 30), 1e-9);
    EXPECT_TRUE(std::isnan(Parse(*FUs, u"Primus 2, 2020")));
    EXPECT_TRUE(std::isnan(Parse(*FUs, u"10:30 nachm.")));
    // What the lenient walk passes over before the first pattern (a day name, a designator) counts
    // for every pattern tried, whichever of them matches in the end.
    EXPECT_TRUE(std::isnan(Parse(*FUs, u"Thursday 15:45"))); // 30 December 1899 was a Saturday
    EXPECT_NEAR(Parse(*FUs, u"PM 3:30"), Time(15, 30), 1e-9);
    EXPECT_EQ(Parse(other, u"Thursday, Primus 2, 2020"), Jan2_2020);
}

TEST_F(DatesParsing, Iso8601) {
    EXPECT_NEAR(ParseIso8601DateTime(u"2020-01-02T10:20:30.5Z"), Jan2_2020 + Time(10, 20, 30.5), 1e-9);
    EXPECT_EQ(ParseIso8601DateTime(u"2020-01-02"), Jan2_2020);
    EXPECT_NEAR(ParseIso8601DateTime(u"2020-01-02T10:20:30+05:30"), Jan2_2020 + Time(10, 20, 30), 1e-9);
    EXPECT_NEAR(ParseIso8601DateTime(u"2020-01-02T10:20"), Jan2_2020 + Time(10, 20), 1e-9);
    EXPECT_NEAR(ParseIso8601DateTime(u"2020-01-02T10:20:30.1234567"), Jan2_2020 + Time(10, 20, 30.123), 1e-9);
    try {
        ParseIso8601DateTime(u"2020-1-2");
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), u"Can't parse the ISO8601 Date \"2020-1-2\"");
    }
    EXPECT_THROW(ParseIso8601DateTime(u"2020-02-30"), Exception);
    EXPECT_THROW(ParseIso8601DateTime(u"2020-01-02T24:00:00"), Exception);
}

TEST_F(DatesParsing, ExactMatcher) {
    const DateTimeFormatInfo us = DateTimeFormatInfoFrom(FUs->Settings());
    struct Case {
        const char16_t* text;
        const char16_t* pattern;
        double expected; // NAN: no match
    };
    const Case cases[] = {
        {u"02.01.2020", u"dd'.'MM'.'yyyy", Jan2_2020},
        {u"2020年1月2日", u"yyyy'年'M'月'd'日'", Jan2_2020},
        {u"Thu, 02 Jan 2020", u"ddd, dd MMM yyyy", Jan2_2020},
        {u"Mon, 02 Jan 2020", u"ddd, dd MMM yyyy", NAN},
        {u"10:30 PM", u"h:mm tt", Time(22, 30)},
        {u"12:30 AM", u"hh:mm tt", Time(0, 30)},
        {u"22:30 PM", u"HH:mm tt", Time(22, 30)},
        {u"10:30 PM", u"HH:mm tt", NAN},           // exact: a 24-hour clock refuses PM before noon
        {u"13:30 AM", u"HH:mm tt", NAN},
        {u"10:30P", u"h:mmt", Time(22, 30)},
        {u"10:30:05.5", u"H:mm:ss.FFF", Time(10, 30, 5.5)},
        {u"10:30:05", u"H:mm:ss.FFF", Time(10, 30, 5)},
        {u"10:30:05", u"H:mm:ss.fff", NAN},
        {u"1/2/2020", u"M/d/yyyy", Jan2_2020},
        {u"1-2-2020", u"M/d/yyyy", NAN},           // exact: only the culture's date separator
        {u"1/2/20", u"M/d/yyyy", NAN},
        {u"1/2/2020 1/3/2020", u"M/d/yyyy", NAN},
        {u"10:30 +0530", u"H:mm zzz", Time(10, 30)},
        {u"10:30 5", u"H:mm zzz", NAN},
        {u"d1 2020", u"\\d%d yyyy", 43831}, // "\d" is the letter d, "%" nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(test::U8(c.text) + " / " + test::U8(c.pattern));
        double v = 0;
        bool partial = false;
        const bool ok = MatchDatePattern(c.text, c.pattern, {}, dtsNoCurrentDateDefault, us, true, v, partial);
        if (std::isnan(c.expected)) {
            EXPECT_FALSE(ok);
        } else {
            ASSERT_TRUE(ok);
            EXPECT_NEAR(v, c.expected, 1e-9);
        }
    }
}

TEST_F(DatesParsing, PartialMatches) {
    const DateTimeFormatInfo us = DateTimeFormatInfoFrom(FUs->Settings());
    double v;
    bool partial = false;
    EXPECT_FALSE(MatchDatePattern(u"1/2/2020 10:30", u"M/d/yyyy", {}, dtsNoCurrentDateDefault, us, false, v, partial));
    EXPECT_TRUE(partial);
    EXPECT_TRUE(MatchDatePattern(u"1/2/2020 10:30", u"M/d/yyyy", u"H:m", dtsNoCurrentDateDefault, us, false, v,
                                 partial));
    EXPECT_NEAR(v, Jan2_2020 + Time(10, 30), 1e-9);
    // Stopping inside a number is no token boundary.
    EXPECT_FALSE(MatchDatePattern(u"1/2/20201", u"M/d/yyyy", {}, dtsNoCurrentDateDefault, us, false, v, partial));
    EXPECT_FALSE(partial);
    // Without style 8 a time alone falls on today.
    ASSERT_TRUE(MatchDatePattern(u"10:30", u"H:m", {}, 0, us, false, v, partial));
    EXPECT_GT(v, 43000);
}

TEST_F(DatesParsing, WhereTheStartSkipEndsDecidesWhetherAnyPatternIsTried) {
    // Every pattern begins with a number or a month name: texts whose start (after day names,
    // designators, time-zone words, blanks and commas) holds neither are no dates; those that
    // hold one are read as before.
    struct Case {
        const TTabuloFormatSettings* culture;
        const char16_t* text;
        double expected; // NAN: no date
    };
    const Case cases[] = {
        {FUs.get(), u"alpha-hotel-785", NAN},
        {FUs.get(), u"row-0000000-92779574", NAN},
        {FUs.get(), u"Monday", NAN},
        {FUs.get(), u"PM", NAN},
        {FUs.get(), u" , ", NAN},
        {FUs.get(), u"-5", NAN},
        {FUs.get(), u"x 5", NAN},
        {FUs.get(), u"Ma 2009", NAN},
        {FUs.get(), u"Monday, May 4, 2009", 39937},
        {FUs.get(), u"Tuesday, May 4, 2009", NAN},
        {FUs.get(), u"may 4 2009", 39937},
        {FUs.get(), u"May 2009", NAN},      // tried, but no pattern takes a month and a year alone
        {FUs.get(), u"Z 15:45", Time(15, 45)},
        {FUs.get(), u"GMT 15:45", Time(15, 45)},
        {FUs.get(), u",,15:45", Time(15, 45)},
        {FUs.get(), u"PM 3:04", Time(15, 4)},
        {FUs.get(), u"Saturday 3 PM", Time(15, 0)},
        {FDe.get(), u"Juni 2009", NAN},
        {FDe.get(), u"März 3 2009", 39875},
        {FDe.get(), u"Montag, 4. Mai 2009", 39937},
        {FDe.get(), u"Mo", NAN},
        {FDe.get(), u"Mai", NAN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(test::U8(c.text));
        const double v = Parse(*c.culture, c.text);
        if (std::isnan(c.expected)) EXPECT_TRUE(std::isnan(v)) << v;
        else EXPECT_NEAR(v, c.expected, 1e-9);
    }
    // Words that begin outside ASCII: compared exactly there, ASCII letters ignoring case.
    TFormatSettings renamed = FUs->Settings();
    renamed.LongDayNames[4] = u"\u00C9tag"; // Thursday
    renamed.LongMonthNames[0] = u"\u00D1ero";
    renamed.TimePMString = u"\u00F1M";
    const TTabuloFormatSettings other(u"en-US", renamed);
    EXPECT_EQ(Parse(other, u"\u00C9TAG, \u00D1ero 2, 2020"), Jan2_2020);
    EXPECT_TRUE(std::isnan(Parse(other, u"\u00E9tag, \u00D1ero 2, 2020")));
    EXPECT_TRUE(std::isnan(Parse(other, u"\u00F1ero 2, 2020")));
    EXPECT_NEAR(Parse(other, u"\u00F1m 10:30"), Time(22, 30), 1e-9);
    EXPECT_NEAR(Parse(other, u"Thursday, January 2, 2020"), Jan2_2020, 1e-9); // the invariant words
}

TEST_F(DatesParsing, SteadyWordsAreComparedOncePerSettingsObjectAndHold) {
    TFormatSettings renamed = FUs->Settings();
    renamed.LongMonthNames[0] = u"Primus";
    const TTabuloFormatSettings other(u"en-US", renamed);
    TFormatSettings& process = ProcessFormatSettings();
    const TFormatSettings saved = process;
    process = FUs->Settings();
    {
        TDateWordsSteady steady;
        EXPECT_EQ(Parse(TTabuloFormatSettings::Machine(), u"January 2, 2020"), Jan2_2020);
        // Another settings object is compared with the held words, and so is the first one again.
        EXPECT_EQ(Parse(other, u"Primus 2, 2020"), Jan2_2020);
        EXPECT_TRUE(std::isnan(Parse(TTabuloFormatSettings::Machine(), u"Primus 2, 2020")));
    }
    // Settings changed in place after a hold ends are read anew.
    process.LongMonthNames[0] = u"Primus";
    EXPECT_EQ(Parse(TTabuloFormatSettings::Machine(), u"Primus 2, 2020"), Jan2_2020);
    {
        TDateWordsSteady steady;
        process.LongMonthNames[0] = u"January";
        EXPECT_EQ(Parse(TTabuloFormatSettings::Machine(), u"January 2, 2020"), Jan2_2020);
    }
    process = saved;
}
