// The number-format engine on plain values: one table of (value, format, date system) -> text for
// the behaviours a spreadsheet shows, and the outputs besides the text.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <iomanip>
#include <memory>
#include <random>
#include <sstream>
#include <vector>

#include "Source/Core/Foundation/FormatSettings.h"
#include "Source/Core/NumberFormat/NumberFormat.h"
#include "tests/common/TestUtil.h"

namespace tabulo {
namespace {

// Every test here reads display text in en-US unless it sets another culture.
class TEnUsEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        FCulture = TTabuloFormatSettings::Create(u"en-US");
        ASSERT_TRUE(FCulture);
        FScope = std::make_unique<TCultureScope>(*FCulture);
    }
    void TearDown() override {
        FScope.reset();
        FCulture.reset();
    }

private:
    std::unique_ptr<TTabuloFormatSettings> FCulture;
    std::unique_ptr<TCultureScope> FScope;
};
const auto* const EnUs = ::testing::AddGlobalTestEnvironment(new TEnUsEnvironment);

class TTestWorkbook : public IFormatWorkbook {
public:
    bool Dates1904 = false;
    bool HideZeros = false;
    bool GetDates1904() const override { return Dates1904; }
    bool GetHideZeroValues() const override { return HideZeros; }
    TUIColor GetPaletteColor(int32_t index) const override { return TUIColor::FromArgbValue(0xFF000000u | uint32_t(index)); }
};

std::string Fmt(double v, const char* format, const IFormatWorkbook* wb = nullptr, TFormatResult* res = nullptr) {
    return test::U8(FormatNumber(v, test::U16(format), wb, res));
}

struct TCase {
    double Value;
    const char* Format;
    const char* Expected;
    bool Dates1904 = false;
};

const std::string Hashes(19, '#');

// The shortcuts of a format and the walk through its sections and decimal steps must agree on
// everything a shown value carries; the adaptive characters only where the caller collects them.
void ExpectShortcutMatchesWalk(const char16_t* format, const TNumberFormat& fast, const TNumberFormat& walk, double v,
                               const TTestWorkbook* book, bool adaptive) {
    std::u16string a, b;
    TFormatResult ra, rb;
    TAdaptativeFormats aa, ab;
    fast.Render(TFormatValueKind::Number, v, {}, book, a, ra, adaptive ? &aa : nullptr);
    walk.Render(TFormatValueKind::Number, v, {}, book, b, rb, adaptive ? &ab : nullptr);
    std::ostringstream where;
    where << test::U8(format) << " " << std::setprecision(17) << v << (book && book->Dates1904 ? " 1904" : "");
    ASSERT_EQ(test::U8(a), test::U8(b)) << where.str();
    ASSERT_EQ(ra.PercentCount, rb.PercentCount) << where.str();
    ASSERT_EQ(ra.HasColor, rb.HasColor) << where.str();
    ASSERT_EQ(ra.HasDate, rb.HasDate) << where.str();
    ASSERT_EQ(ra.HasTime, rb.HasTime) << where.str();
    ASSERT_TRUE(aa.Chars == ab.Chars && aa.FillPos == ab.FillPos) << where.str();
}

TEST(NumberFormat, TableOfCases) {
    const TCase cases[] = {
        // General, with and without the word.
        {0.5, "", "0.5"},
        {1e20, "", "1E+20"},
        {1234567890.5, "", "1234567891"},
        {12345678901.4, "", "12345678901"},
        {123456789012, "", "1.23457E+11"},
        {99999999999.5, "", "1E+11"},
        {0.0001, "", "0.0001"},
        {0.00001, "General", "0.00001"},
        {1e-10, "General", "1E-10"},
        {-1.5, "General", "-1.5"},
        {2, "General \\u\\n\\i\\t\\s", "2 units"},
        {1.2345678901234567e100, "General", "1.2346E+100"},
        // Section choice, conditions and signs.
        {-5, "0;;", ""},
        {0, "0;;", ""},
        {-5, "0;0", "5"},
        {-5, "[>=0]0;0", "5"},
        {-5, "[>=10]0;0", "-5"},
        {-5, "0;@", "-5"},
        {5, "[>10]0;[<-10]0;[=0]0", Hashes.c_str()},
        {5, "[>100]0;[<-100]0", Hashes.c_str()},
        {150, "[>100]0;[<-100]0", "150"},
        {-150, "[>100]0;[<-100]0", "150"},
        {-5, "[<100]0;0", "-5"},
        {-5, "0;0;0;@;0", "5"},
        {5, "@", "5"},
        // Digits: 15 significant digits, then halves away from zero.
        {2.5, "0.00", "2.50"},
        {0.125, "0.00", "0.13"},
        {1.005, "0.00", "1.01"},
        {-0.001, "0.00", "0.00"},
        {0.5, "#.00", ".50"},
        {12.5, ".00", "12.50"},
        {5, "0.", "5."},
        {12345678901234567.0, "0", "12345678901234600"},
        {1.5e-18, "0.00000000000000000000", "0.00000000000000000150"},
        {0, "#", ""},
        {0, "0", "0"},
        {1234567, "#,##0", "1,234,567"},
        {123, "#,##0", "123"},
        {5, "0,000", "0,005"},
        {1234567, "#,##0,", "1,235"},
        {123456789, "0.0,,", "123.5"},
        {0.256, "0%", "26%"},
        {0.285, "0%", "29%"},
        {123456789, "000-00-0000", "123-45-6789"},
        {3, "0 \\k\\g", "3 kg"},
        {3, "\"Total: \"0", "Total: 3"},
        {-5, "\"abc\"", "-abc"},
        {-5, "abc", "5"},
        {1234.5, "[$\u20ac-407]#,##0.00", "\u20ac1,234.50"},
        {1234.5, "#,##0.00 [$\u20ac-407]", "1,234.50 \u20ac"},
        {1234.5, "[$-409]#,##0.00", "1,234.50"},
        {-1234.5, "#,##0.00_);[Red](#,##0.00)", "(1,234.50)"},
        {1234.5, "$#,##0.00_);($#,##0.00)", "$1,234.50 "},
        // Scientific.
        {12345, "0.00E+00", "1.23E+04"},
        {0.00012, "0.00E+00", "1.20E-04"},
        {12345, "0.00E-00", "1.23E04"},
        {12345, "##0.0E+0", "12.3E+3"},
        {9.999, "0.00E+00", "1.00E+01"},
        {999.96, "##0.0E+0", "1.0E+3"},
        {0, "0.00E+00", "0.00E+00"},
        {0, "##0.0E+0", "0.0E+0"},
        // Fractions.
        {5.25, "# ?/?", "5 1/4"},
        {0.25, "# ?/?", " 1/4"},
        {5, "# ?/?", "5    "},
        {0, "# ?/?", "0    "},
        {1.99999, "# ?/?", "2    "},
        {0.5, "?/?", "1/2"},
        {0, "?/?", "0/1"},
        {0, "?\?/??", " 0/1 "},
        {3.14159, "# ?\?/??", "3  1/7 "},
        {5.3, "# ?/8", "5 2/8"},
        {5.3125, "# ?/8", "5 2/8"},
        {5.99, "# ?/8", "6    "},
        {5.5, "# ?/8 \"in\"", "5 4/8 in"},
        {0.5, "?/?%", "50/1%"},
        {-1.2, "# ?\?/??", "-1  1/5 "},
        // Dates and times.
        {1.5, "[h]:mm:ss", "36:00:00"},
        {0.999999999, "[h]:mm:ss", "24:00:00"},
        {0.5, "[mm]:ss", "720:00"},
        {0.5, "[ss]", "43200"},
        {45000, "yyyy-mm-dd", "2023-03-15"},
        {45000, "mmmmm", "M"},
        {45000, "d-mmm", "15-Mar"},
        {45000, "dddd d mmmm yy", "Wednesday 15 March 23"},
        {45000.75, "m/d/yyyy h:mm", "3/15/2023 18:00"},
        {0.75, "h:mm AM/PM", "6:00 PM"},
        {0.25, "h:mm am/pm", "6:00 AM"},
        {0.75, "h:mm A/P", "6:00 P"},
        {0.25, "h:mm a/p", "6:00 a"},
        {0.75, "hh:mm", "18:00"},
        {(62.345) / 86400, "mm:ss.000", "01:02.345"},
        {(62.345) / 86400, "[ss].00", "62.35"},
        {0.5 + 0.6 / 86400, "h:mm:ss", "12:00:01"},
        {45000, "mm", "03"},
        {45000.75, "h mm", "18 00"},
        {45000 + 62.0 / 86400, "mm:ss", "01:02"},
        {59, "m/d/yyyy", "2/28/1900"},
        {60, "m/d/yyyy", "2/29/1900"},
        {61, "m/d/yyyy", "3/1/1900"},
        {0.5, "m/d/yyyy h:mm", "1/0/1900 12:00"},
        {1, "dddd", "Sunday"},
        {61, "dddd", "Thursday"},
        {0, "m/d/yyyy", "1/1/1904", true},
        {-1, "m/d/yyyy", Hashes.c_str()},
        {-1, "m/d/yyyy", "-1/2/1904", true},
        {2958465, "yyyy-mm-dd", "9999-12-31"},
        {2958466, "yyyy-mm-dd", Hashes.c_str()},
        {45000, "[$-F800]", "Wednesday, March 15, 2023"},
        {0.75, "[$-F400]", "6:00:00 PM"},
        {45000, "[$-407]mmmm d", "M\u00e4rz 15"},
        {45000, "[$-407]dddd", "Mittwoch"},
        // A date part after a literal longer than the text a date gathers before writing it out.
        {45000.75, "yyyy\" is the year, and this literal is longer than the ninety-six characters gathered at once: "
                   "\"h AM/PM",
         "2023 is the year, and this literal is longer than the ninety-six characters gathered at once: 6 PM"},
    };
    TTestWorkbook wb1900, wb1904;
    wb1904.Dates1904 = true;
    for (const auto& c : cases) {
        EXPECT_EQ(Fmt(c.Value, c.Format, c.Dates1904 ? &wb1904 : &wb1900), c.Expected)
            << c.Value << " with \"" << c.Format << "\"" << (c.Dates1904 ? " (1904)" : "");
    }
}

TEST(NumberFormat, OtherKindsOfValue) {
    auto render = [](TFormatValueKind kind, double n, const char16_t* s, const char16_t* format, TFormatResult& res) {
        std::u16string text;
        TNumberFormat::Get(format)->Render(kind, n, s, nullptr, text, res);
        return test::U8(text);
    };
    TFormatResult res;
    EXPECT_EQ(render(TFormatValueKind::String, 0, u"abc", u"0;@", res), "abc");
    EXPECT_TRUE(res.IsValueText);
    EXPECT_EQ(render(TFormatValueKind::String, 0, u"abc", u"0;\\x@", res), "xabc");
    EXPECT_FALSE(res.IsValueText);
    EXPECT_EQ(render(TFormatValueKind::String, 0, u"abc", u"0;0;0;\"[\"@\"]\"", res), "[abc]");
    EXPECT_EQ(render(TFormatValueKind::String, 0, u"abc", u"0;0;0;@ 0", res), "abc");
    EXPECT_EQ(render(TFormatValueKind::Boolean, 1, u"", u"0.00", res), "TRUE");
    // A logical value goes through the text section when there is one, as in Excel.
    const char16_t* accounting = u"_(\"$\"* #,##0.00_);_(\"$\"* \\(#,##0.00\\);_(\"$\"* \"-\"??_);_(@_)";
    EXPECT_EQ(render(TFormatValueKind::Boolean, 0, u"", accounting, res), " FALSE ");
    res = {};
    EXPECT_EQ(render(TFormatValueKind::Boolean, 1, u"", u"0;0;0;[Red]\"<\"@\">\"", res), "<TRUE>");
    EXPECT_TRUE(res.HasColor);
    EXPECT_EQ(render(TFormatValueKind::Boolean, 1, u"", u"0;0;0;@", res), "TRUE");
    EXPECT_EQ(render(TFormatValueKind::Boolean, 0, u"", u"0;-0;0", res), "FALSE");
    EXPECT_EQ(render(TFormatValueKind::Error, 7, u"", u"0.00", res), "#DIV/0!");
    EXPECT_EQ(render(TFormatValueKind::Error, 99, u"", u"", res), "#N/A");
    EXPECT_EQ(render(TFormatValueKind::Empty, 0, u"", u"0.00", res), "");
    // A DateTime is rendered through its serial; before 1900 only the 1904 system has a place for it.
    EXPECT_EQ(render(TFormatValueKind::DateTime, 45000, u"", u"yyyy-mm-dd", res), "2023-03-15");
    EXPECT_EQ(render(TFormatValueKind::DateTime, -1, u"", u"yyyy-mm-dd", res), std::string(19, '#'));
    // Text colour: only when section 0 is nothing but the colour (or General).
    res = {};
    render(TFormatValueKind::String, 0, u"", u"[Blue]General", res);
    EXPECT_TRUE(res.HasColor);
    EXPECT_EQ(res.Color, 0xFF0000FFu);
}

TEST(NumberFormat, ColoursHideZerosAndFlags) {
    TFormatResult res;
    EXPECT_EQ(Fmt(5, "[Red]0", nullptr, &res), "5");
    EXPECT_TRUE(res.HasColor);
    EXPECT_EQ(res.Color, 0xFFFF0000u);
    res = {};
    EXPECT_EQ(Fmt(5, "[Green]0", nullptr, &res), "5");
    EXPECT_EQ(res.Color, 0xFF008000u);
    res = {};
    EXPECT_EQ(Fmt(5, "[COLOR10]0", nullptr, &res), "5");
    EXPECT_FALSE(res.HasColor);
    TTestWorkbook wb;
    res = {};
    EXPECT_EQ(Fmt(5, "[Color10]0", &wb, &res), "5");
    EXPECT_TRUE(res.HasColor);
    EXPECT_EQ(res.Color, 0xFF00000Au);
    res = {};
    EXPECT_EQ(Fmt(-5, "0;[Red]-0", nullptr, &res), "-5");
    EXPECT_EQ(res.Color, 0xFFFF0000u);
    res = {};
    Fmt(-5, "[<0][Red]0;0", nullptr, &res);
    EXPECT_TRUE(res.HasColor);

    wb.HideZeros = true;
    EXPECT_EQ(Fmt(0, "0.00", &wb), "");
    EXPECT_EQ(test::U8(FormatText(u"0", u"0.00", &wb)), "0");

    res = {};
    Fmt(0.256, "0%", nullptr, &res);
    EXPECT_EQ(res.PercentCount, 1);
    EXPECT_TRUE(IsDateTimeFormat(u"yyyy-mm-dd"));
    EXPECT_TRUE(IsDateTimeFormat(u"[h]:mm"));
    EXPECT_TRUE(IsDateTimeFormat(u"[$-F800]"));
    EXPECT_FALSE(IsDateTimeFormat(u"0.00"));
    EXPECT_FALSE(IsDateTimeFormat(u"General"));
    EXPECT_FALSE(IsDateTimeFormat(u"0 \\d"));
    EXPECT_EQ(test::U8(CultureShortDatePattern()), "m/d/yyyy");
    EXPECT_EQ(test::U8(CultureDateTimePattern()), "m/d/yyyy h:mm");
}

TEST(NumberFormat, CultureInForce) {
    auto de = TTabuloFormatSettings::Create(u"de-DE");
    ASSERT_TRUE(de);
    TCultureScope scope(*de);
    EXPECT_EQ(Fmt(1234.5, "#,##0.00"), "1.234,50");
    EXPECT_EQ(Fmt(0.5, ""), "0,5");
    EXPECT_EQ(Fmt(1.5e-20, "General"), "1,5E-20");
    EXPECT_EQ(Fmt(45000, "dd/mm/yyyy"), "15.03.2023");
    EXPECT_EQ(Fmt(45000, "d mmmm"), "15 M\u00e4rz");
    // The condition's bound is written in the invariant culture.
    EXPECT_EQ(Fmt(2, "[>1.5]\"big\";\"small\""), "big");
    EXPECT_EQ(test::U8(CultureShortDatePattern()), "dd\\.mm\\.yyyy");
    EXPECT_EQ(test::U8(CultureDateTimePattern()), "dd\\.mm\\.yyyy hh:mm");
}

TEST(NumberFormat, AdaptiveCharacters) {
    auto f = TNumberFormat::Get(u"0.0?");
    std::u16string text;
    TFormatResult res;
    TAdaptativeFormats ad;
    f->Render(TFormatValueKind::Number, 1.5, {}, nullptr, text, res, &ad);
    EXPECT_EQ(test::U8(text), "1.5 ");
    ASSERT_EQ(ad.Chars.size(), 1u);
    EXPECT_EQ(ad.Chars[0].Pos, 3);
    EXPECT_EQ(test::U8(ad.Chars[0].Char), "0");

    text.clear();
    TNumberFormat::Get(u"_(* #,##0_)")->Render(TFormatValueKind::Number, -12, {}, nullptr, text, res, &ad);
    EXPECT_EQ(test::U8(text), "- 12 ");
    EXPECT_EQ(ad.FillPos, 2); // the sign moved every position up by one
    EXPECT_EQ(test::U8(ad.FillChar), " ");
    ASSERT_EQ(ad.Chars.size(), 2u);
    EXPECT_EQ(ad.Chars[0].Pos, 1);
    EXPECT_EQ(test::U8(ad.Chars[0].Char), "(");
    EXPECT_EQ(ad.Chars[1].Pos, 4);
}

// Plain one-section formats take a shortcut past the section walk, and General and plain fixed
// formats round in integers instead of decimal digits; every number must come out exactly as the
// walk through the decimal steps writes it: text, percent count and adaptive characters.
TEST(NumberFormat, ShortcutMatchesSectionWalk) {
    const char16_t* formats[] = {u"General", u"0", u"0.00", u"0.00%", u"#,##0", u"#,##0.00", u"0.0?", u"#.##",
                                 u"00000", u"#", u"0,", u"#,##0.0,,", u"0%%", u"0 \"kg\"", u"\"$\"#,##0.00",
                                 u"# ?/?", u"0.00E+00", u"[Red]0.00", u"0;-0", u"general", u"0.0", u"#,##0.000",
                                 u"0.000%", u"#0", u"yyyy-mm-dd", u"d/m/yy h:mm AM/PM", u"mmm d, yyyy",
                                 u"hh:mm:ss.000", u"[$-407]dddd d. mmmm", u"",
                                 // Runs of '0' under '#', and other orders; literal text around the
                                 // number, once longer than the text gathered before it is written.
                                 u"#,#00", u"0#", u"#0#", u"000,000.00", u"#,###,##0", u"#,##0%",
                                 u"00000000000000000000", u"#,##0.0 \"m\"\"\u00b2\"", u"\"Total: \"#,##0.0",
                                 u"#,##0.00 \"per unit, a literal longer than the ninety-six characters that a plain "
                                 u"number gathers before it is written out\"",
                                 // As much literal text as a fixed number is written with at once, after
                                 // the widest digits: twenty grouped places and three decimals.
                                 u"0,0000000000000000000.000\"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\""};
    std::vector<double> values = {0, -0.0, 1, -1, 0.5, -0.5, 0.004, -0.004, 0.005, -0.005, 2.675, 1.005, 0.125,
                                  123456789012345, 1e11, 99999999999.5, -99999999999.5, 1e15, 1e16, 1e21, 1e300,
                                  -1e300, 1e-7, 1e-10, 5e-324, 0.1 + 0.2, NAN, INFINITY, -INFINITY, 12345.678,
                                  99999.999995, 9999999999.5, 99999999999.4, 1.0000000005, 153542.4629547582,
                                  45000.25, 60, 59.999999999, 2958465.9999999, 1e7, 72.43600000000001, 323.833,
                                  -0.1 - 0.2, 1234567.8945, 1234567.8955, 4503599627370495.5, 9007199254740993.0};
    // Just below each power of ten up to 10^11, on either side of the half of the tenth digit:
    // rounding carries through every nine, or keeps them.
    for (int w = 0; w <= 11; ++w)
        for (double part : {0.4, 0.5, 0.6}) {
            values.push_back(std::pow(10.0, w) - std::pow(10.0, w - 10) * part);
            values.push_back(-(std::pow(10.0, w) - std::pow(10.0, w - 10) * part));
        }
    std::mt19937_64 rng(99);
    std::uniform_real_distribution<double> unit(-1, 1);
    for (int i = 0; i < 300; ++i) {
        values.push_back(unit(rng) * std::pow(10.0, static_cast<int>(rng() % 26) - 10));
        values.push_back(std::round(unit(rng) * 1e6) / 100);
        values.push_back(static_cast<double>(static_cast<int64_t>(rng() % 2000000000) - 1000000000));
        // Halves at the places the formats round to, as decimals that a double only comes near.
        const double whole = static_cast<double>(rng() % 2000000) - 1000000;
        for (double half : {0.5, 0.05, 0.005, 0.0005, 0.00005}) values.push_back(whole / 1000 + half);
    }
    TTestWorkbook book1900, book1904;
    book1904.Dates1904 = true;
    // Separators of other cultures too: a comma for decimals, a point or a blank for groups.
    auto de = TTabuloFormatSettings::Create(u"de-DE");
    auto fr = TTabuloFormatSettings::Create(u"fr-FR");
    ASSERT_TRUE(de && fr);
    const TTabuloFormatSettings* const cultures[] = {nullptr, de.get(), fr.get()};
    for (const TTabuloFormatSettings* culture : cultures) {
        for (const char16_t* format : formats) {
            std::unique_ptr<TCultureScope> scope;
            if (culture) scope = std::make_unique<TCultureScope>(*culture);
            const TNumberFormat fast(format);
            const TNumberFormat walk(format, false);
            for (const TTestWorkbook* book : {&book1900, &book1904})
                for (double v : values) ASSERT_NO_FATAL_FAILURE(ExpectShortcutMatchesWalk(format, fast, walk, v, book, true));
        }
    }
}

// Fixed formats round the product by the number's own digits when its fraction is clear of a
// half and take the fifteen digits otherwise: the text must not depend on the road. Halves of
// the last shown place as the nearest doubles give them, a few units of the last place either
// side, and numbers of every size, against the section walk.
TEST(NumberFormat, FixedRoundingMatchesSectionWalkAroundHalves) {
    std::vector<double> values;
    std::mt19937_64 rng(47);
    for (int i = 0; i < 20000; ++i) {
        const int places = static_cast<int>(rng() % 5); // 0..4: the formats' decimals and one more
        const double scale = std::pow(10.0, places);
        // Integer parts of up to eight digits, so that halves below and above 10^7 are met.
        const double n = static_cast<double>(rng() % (i % 2 ? 100000000 : 10000));
        double v = (n + 0.5) / scale;
        for (int step = 0; step < 3; ++step) v = std::nextafter(v, 0.0);
        for (int step = 0; step < 7; ++step) {
            values.push_back(v);
            v = std::nextafter(v, INFINITY);
        }
        values.push_back(std::ldexp(static_cast<double>(rng() >> 11), -53) * std::pow(10.0, static_cast<int>(rng() % 18) - 9));
    }
    auto de = TTabuloFormatSettings::Create(u"de-DE");
    ASSERT_TRUE(de);
    const TTabuloFormatSettings* const cultures[] = {nullptr, de.get()};
    for (const TTabuloFormatSettings* culture : cultures) {
        std::unique_ptr<TCultureScope> scope;
        if (culture) scope = std::make_unique<TCultureScope>(*culture);
        for (const char16_t* format : {u"0", u"0.0", u"0.00", u"0.000", u"0.00%", u"#,##0", u"#,##0.00", u"00.000"}) {
            const TNumberFormat fast(format);
            const TNumberFormat walk(format, false);
            for (double v : values)
                for (double x : {v, -v})
                    ASSERT_NO_FATAL_FAILURE(ExpectShortcutMatchesWalk(format, fast, walk, x, nullptr, false));
        }
    }
}

// Dates made of numbers, separators and literals only are written in one pass; others take the
// token walk. Both must show what the section walk shows, for every day of the calendar's range,
// times that round into the next day, the 1900 system's day 0 and 29 February, signed 1904
// dates, serials out of range, and culture separators.
TEST(NumberFormat, NumericDatesMatchSectionWalk) {
    std::vector<double> values = {0, 0.5, 1, 59, 60, 60.5, 61, -1, -1.5, 1e-9, 0.99999999, 2958465, 2958465.99999,
                                  2958466, 2958465.999999999, 1e7, -2958466, 36526.999994212963, 43831.5000057870};
    std::mt19937_64 rng(1947);
    for (int i = 0; i < 6000; ++i) {
        const double day = static_cast<double>(rng() % 2958466);
        values.push_back(day);
        values.push_back(day + std::ldexp(static_cast<double>(rng() >> 11), -53));
        // The half second either side, where the time rounds up or down.
        const double half = day + (static_cast<double>(rng() % 86400) + 0.5) / 86400;
        values.push_back(std::nextafter(half, 0.0));
        values.push_back(std::nextafter(half, INFINITY));
        values.push_back(-values.back());
    }
    auto de = TTabuloFormatSettings::Create(u"de-DE");
    ASSERT_TRUE(de);
    const TTabuloFormatSettings* const cultures[] = {nullptr, de.get()};
    TTestWorkbook book1900, book1904;
    book1904.Dates1904 = true;
    for (const TTabuloFormatSettings* culture : cultures) {
        std::unique_ptr<TCultureScope> scope;
        if (culture) scope = std::make_unique<TCultureScope>(*culture);
        for (const char16_t* format : {u"yyyy-mm-dd", u"d/m/yy", u"m/d/yyyy h:mm", u"dd.mm.yyyy hh:mm:ss", u"h:mm",
                                       u"yy\\-m\\-d", u"[$-407]d. mm yyyy", u"hh \\h mm \\m ss \\s", u"yyyy\"T\"hh",
                                       u"h:mm:ss AM/PM", u"d mmm yyyy", u"hh:mm:ss.00", u"[h]:mm",
                                       // Literals longer than the pieces a one-pass date is written in.
                                       u"dd\" of month \"m\", year \"yyyy\" at \"h:mm"}) {
            const TNumberFormat fast(format);
            const TNumberFormat walk(format, false);
            for (const TTestWorkbook* book : {&book1900, &book1904})
                for (double v : values) ASSERT_NO_FATAL_FAILURE(ExpectShortcutMatchesWalk(format, fast, walk, v, book, false));
        }
    }
}

// General text is written from integers for whole numbers and for fractions whose ten shown
// digits keep their integer digits; every other value takes the decimal steps. Both roads must
// write the same text for numbers of every size and for the places where rounding carries.
TEST(NumberFormat, GeneralTextMatchesDecimalSteps) {
    std::vector<double> values = {0.0, 1e11, -1e11, 1e11 - 1, 1e11 - 0.5, 99999999999.5, 9999999999.5, 999999999.95,
                                  0.1 + 0.2, 1e-10, 1e-7, 5e-324, 2.2250738585072014e-308, 1.0000000005,
                                  1.00000000049999, 9.9999999995, 9.99999999949999, 999.99999995, 123456.78905,
                                  4503599627370495.5, 9007199254740993.0, 1e15 - 1, 99999999999.99998,
                                  72.43600000000001, 0.000123456789, 2958465.9999999, 1.001, 2.675, 1.1,
                                  9999999.999, 9999999.9995, 10000000.001, 1234567.891, 0.999};
    // Just below and above every power of ten, where the ten digits shown round up into a new one.
    for (int w = -12; w <= 16; ++w) {
        const double p = std::pow(10.0, w);
        for (double part : {0.4, 0.5, 0.50000001, 0.6, 4.0, 5.0})
            for (double v : {p - std::pow(10.0, w - 10) * part, p + std::pow(10.0, w - 10) * part,
                             p - std::pow(10.0, w - 15) * part, std::nextafter(p, 0.0), std::nextafter(p, 1e300)})
                values.push_back(v);
    }
    std::mt19937_64 rng(1234);
    for (int i = 0; i < 20000; ++i) {
        // Any bit pattern of a finite double, and decimals of 1 to 16 significant digits at every
        // place from 10^-12 to 10^16, as typed numbers are.
        double any = std::bit_cast<double>(rng());
        if (std::isfinite(any)) values.push_back(any);
        const int digits = 1 + static_cast<int>(rng() % 16);
        const double mantissa = static_cast<double>(rng() % static_cast<uint64_t>(std::pow(10.0, digits)));
        values.push_back(mantissa * std::pow(10.0, static_cast<int>(rng() % 29) - 12 - digits));
        values.push_back(static_cast<double>(rng() % 100000000000ull) / std::pow(10.0, rng() % 12));
    }
    auto de = TTabuloFormatSettings::Create(u"de-DE");
    ASSERT_TRUE(de);
    const TNumberFormat walk(u"General", false);
    const TTabuloFormatSettings* const cultures[] = {nullptr, de.get()};
    for (const TTabuloFormatSettings* culture : cultures) {
        std::unique_ptr<TCultureScope> scope;
        if (culture) scope = std::make_unique<TCultureScope>(*culture);
        for (double v : values)
            for (double x : {v, -v}) {
                std::u16string steps;
                TFormatResult result;
                walk.Render(TFormatValueKind::Number, x, {}, nullptr, steps, result);
                ASSERT_EQ(test::U8(GeneralNumberText(x)), test::U8(steps)) << std::to_string(x) << " " << x;
                ASSERT_EQ(test::U8(GeneralNumberRichText(x).Value), test::U8(steps)) << std::to_string(x) << " " << x;
            }
    }
}

TEST(NumberFormat, SectionsParse) {
    TFormatSections five(u"0;1;2;3;4");
    EXPECT_EQ(five.SectionCount, 4);
    EXPECT_EQ(test::U8(five.Sections[3].Text), "3");
    TFormatSections two(u"0;");
    EXPECT_EQ(two.SectionCount, 2);
    EXPECT_TRUE(two.Sections[1].Text.empty());
    TFormatSections quoted(u"\"a;b\"0;\\;0");
    EXPECT_EQ(quoted.SectionCount, 2);
    TFormatSections at(u"0;\\x@");
    EXPECT_EQ(at.SectionCount, 4);
    EXPECT_TRUE(at.HasTextSection());
    EXPECT_FALSE(at.Defined[1]);
    TFormatSections cond(u"[>=100]0;0");
    EXPECT_EQ(cond.Sections[0].ConditionPos, 1);
    EXPECT_FALSE(TFormatSections(u"0;@").HasTextSection());
}

TEST(NumberFormat, HostileFormatsRenderWithoutHarm) {
    // Unclosed brackets and quotes, lone escapes, huge values and non-finite numbers.
    const char16_t* formats[] = {u"[", u"[$", u"[$-", u"[$-40", u"\"abc", u"\\", u"*", u"_", u"0.0E", u"0E+",
                                 u"[h", u"[>", u"[>1", u"# ?/", u"# ?/0", u"?/???????????????????????",
                                 u"yyyy.000000", u"[$-F800", u"0,,,,,,,,,,,,,,,,,,,,", u"@@@;@", u"E+0",
                                 u"# ?/?/?/?/?/?/?/?/?/?", u"0000000000000000000000000000000000000000.0"};
    const double values[] = {0, -1, 1e308, -1e308, 5e-324, NAN, INFINITY, 45000.5, 1e15};
    for (auto f : formats)
        for (double v : values) {
            std::u16string text;
            TFormatResult res;
            TNumberFormat::Get(f)->Render(TFormatValueKind::Number, v, {}, nullptr, text, res);
            TNumberFormat::Get(f)->Render(TFormatValueKind::DateTime, v, {}, nullptr, text, res);
            TNumberFormat::Get(f)->Render(TFormatValueKind::String, v, u"x", nullptr, text, res);
        }
    EXPECT_EQ(Fmt(INFINITY, "0.00"), "#NUM!");
    // Very long formats compile in bounded time.
    std::u16string blanks(60000, u' ');
    EXPECT_LE(FormatNumber(1, blanks + u"[" + blanks).size(), 2048u);
    std::u16string escaped;
    for (int i = 0; i < 30000; ++i) escaped += u"\\0";
    EXPECT_LE(FormatNumber(1, escaped).size(), 1024u);
    EXPECT_EQ(Fmt(1e308, "0").size(), 309u);
}

} // namespace
} // namespace tabulo
