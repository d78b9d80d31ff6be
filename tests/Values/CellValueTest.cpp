/*
 * Checks how cell values hold, convert, compare and print the kinds of content a cell can have:
 * empty, number, text, boolean, error, date and formula. The fixture installs an en-US culture
 * around each of its tests, since expected dates and number texts are written in that form. Values
 * are built directly or from formula results, then pushed through text conversion, ordering,
 * serial dates and number formats. The last test runs outside the fixture and so without that
 * culture scope.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "Source/Core/Foundation/FormatSettings.h"
#include "Source/Core/NumberFormat/NumberFormat.h"
#include "Source/Core/Values/CellValue.h"
#include "Source/Core/Values/CellValueText.h"
#include "Source/Core/Values/DateSerial.h"
#include "tests/common/TestUtil.h"

namespace tabulo {
namespace {

// Keeps an en-US culture active from SetUp to TearDown of each test. The scope is built from a
// reference to the culture object, so the culture has to outlive it.
class TCellValueTest : public ::testing::Test {
protected:
    void SetUp() override {
        FCulture = TTabuloFormatSettings::Create(u"en-US");
        // Fatal on purpose: the next line dereferences the pointer, and a fatal failure in SetUp
        // also makes gtest skip the test body.
        ASSERT_TRUE(FCulture);
        FScope = std::make_unique<TCultureScope>(*FCulture);
    }
    void TearDown() override { FScope.reset(); }

private:
    // Declared before FScope because members are destroyed in reverse order, which keeps the
    // culture alive until the scope has gone.
    std::unique_ptr<TTabuloFormatSettings> FCulture;
    std::unique_ptr<TCultureScope> FScope;
};

TEST_F(TCellValueTest, KindsAndConversionErrors) {
    const TCellValue empty;
    try {
        empty.AsNumber();
        // FAIL returns from the test instead of throwing, so the catch below cannot swallow it. It
        // is reached only if the empty value converted without an error.
        FAIL();
    } catch (const ETabuloCoreException& e) {
        EXPECT_EQ(e.ErrorCode(), 0);
        EXPECT_EQ(test::U8(e.Message()), "The TCellValue contains a Empty and it can't be automatically converted to Number");
    }
    EXPECT_THROW(TCellValue(u"x").AsBoolean(), ETabuloCoreException);
    // An error value keeps the raw number it was given; the enumerator fe_NA on the next line is
    // stored as 42.
    EXPECT_EQ(TCellValue::FromError(7).AsError(), 7);
    EXPECT_EQ(TCellValue(fe_NA).AsError(), 42);
    EXPECT_TRUE(TCellValue(true).AsBoolean());
    EXPECT_EQ(TCellValue(int64_t(5)).AsNumber(), 5);
    EXPECT_EQ(TCellValue::FromDateTime(45000.5).AsDateTime(), 45000.5);
    TCellValue f(TFormula::Create(u"=A1", TSingleFormulaValue(3.0), TFormulaSpan::Create(2, 3, true)));
    EXPECT_TRUE(f.IsFormula());
    EXPECT_EQ(f.AsFormula().Span.RowCount(), 2);
    EXPECT_EQ(f.AsFormula().Span.ColCount(), 3);
    TCellValue c(5.0);
    // Clear leaves a span of zero rows that is not a top left cell. That differs from a
    // default-built TFormulaSpan, which covers one cell and is its own top left, as the last two
    // checks show.
    c.Clear();
    EXPECT_TRUE(c.IsEmpty());
    EXPECT_EQ(c.FormulaSpan.RowCount(), 0);
    EXPECT_FALSE(c.FormulaSpan.IsTopLeft());
    EXPECT_TRUE(TFormulaSpan().IsOneCell());
    EXPECT_TRUE(TFormulaSpan().IsTopLeft());
}

TEST_F(TCellValueTest, TextOfValues) {
    EXPECT_EQ(test::U8(TCellValue(0.1).ToString()), "0.1");
    EXPECT_EQ(test::U8(TCellValue(1e20).ToString()), "1E20");
    EXPECT_EQ(test::U8(TCellValue(true).ToString()), "TRUE");
    // Code 99 still gets a text: it prints as #N/A, the same as a missing value would.
    EXPECT_EQ(test::U8(TCellValue::FromError(99).ToString()), "#N/A");
    // A formula prints its stored result, 3, and not its source text.
    EXPECT_EQ(test::U8(TCellValue(TFormula::Create(u"=1+2", TSingleFormulaValue(3.0))).ToString()), "3");
    EXPECT_EQ(test::U8(TCellValue::FromDateTime(45000).ToString()), "3/15/2023");
    // The time is printed only when the date has a fraction: 45000 gives the day alone, while .75
    // of a day adds 6:00:00 PM.
    EXPECT_EQ(test::U8(TCellValue::FromDateTime(45000.75).ToString()), "3/15/2023 6:00:00 PM");
}

TEST_F(TCellValueTest, Equality) {
    EXPECT_FALSE(TCellValue(1.0) == TCellValue(true));
    // Operator == is exact while Compare tolerates rounding. In doubles 0.1 + 0.2 is
    // 0.30000000000000004, so == says different and Compare says 0; the two cannot be swapped for
    // one another.
    EXPECT_FALSE(TCellValue(0.1 + 0.2) == TCellValue(0.3));
    EXPECT_EQ(TCellValue::Compare(TCellValue(0.1 + 0.2), TCellValue(0.3)), 0);
    TCellValue f1(TFormula::Create(u"=A1", TSingleFormulaValue(1.0)));
    TCellValue f2(TFormula::Create(u"=A1", TSingleFormulaValue(2.0)));
    // Formula cells with the same text are equal even though their results, 1 and 2, differ. Their
    // hashes have to agree as well, so the result must stay out of both.
    EXPECT_TRUE(f1 == f2);
    EXPECT_EQ(f1.GetHashCode(), f2.GetHashCode());
    EXPECT_EQ(TCellValue().GetHashCode(), 17);
}

TEST_F(TCellValueTest, CompareIsAStrictWeakOrdering) {
    // These four checks fix the order between kinds: numbers, then text, booleans, errors and
    // finally empty cells. Text is compared without regard to case.
    EXPECT_EQ(TCellValue::Compare(TCellValue(5.0), TCellValue(u"abc")), -1);
    EXPECT_EQ(TCellValue::Compare(TCellValue(u"abc"), TCellValue(true)), -1);
    EXPECT_EQ(TCellValue::Compare(TCellValue(true), TCellValue(fe_NA)), -1);
    EXPECT_EQ(TCellValue::Compare(TCellValue(fe_NA), TCellValue()), -1);
    EXPECT_EQ(TCellValue::Compare(TCellValue(u"ABC"), TCellValue(u"abc")), 0);
    // Dates order like numbers instead of comparing equal to everything.
    EXPECT_EQ(TCellValue::Compare(TCellValue::FromDateTime(2), TCellValue(u"abc")), -1);
    EXPECT_EQ(TCellValue::Compare(TCellValue(u"abc"), TCellValue::FromDateTime(2)), 1);
    EXPECT_EQ(TCellValue::Compare(TCellValue::FromDateTime(2), TCellValue(3.0)), -1);
    EXPECT_EQ(TCellValue::Compare(TCellValue::FromDateTime(2), TCellValue::FromDateTime(1)), 1);
    EXPECT_EQ(TCellValue::Compare(TCellValue(true), TCellValue::FromDateTime(1)), 1);

    // The mix has dates on both sides of the plain number 3 and a formula whose result is 7. No
    // two entries compare equal, so the sorted order further down is fully determined.
    std::vector<TCellValue> values = {TCellValue(),        TCellValue(u"b"),  TCellValue::FromDateTime(10),
                                      TCellValue(fe_DIV0), TCellValue(false), TCellValue(3.0),
                                      TCellValue(u"A"),    TCellValue(true),  TCellValue::FromDateTime(1),
                                      TCellValue(TFormula::Create(u"=1", TSingleFormulaValue(7.0)))};
    // Irreflexive, antisymmetric and transitive over every triple.
    for (const auto& a : values) {
        EXPECT_EQ(TCellValue::Compare(a, a), 0);
        for (const auto& b : values) {
            EXPECT_EQ(TCellValue::Compare(a, b), -TCellValue::Compare(b, a));
            for (const auto& c : values) {
                if (TCellValue::Compare(a, b) < 0 && TCellValue::Compare(b, c) < 0) {
                    EXPECT_LT(TCellValue::Compare(a, c), 0);
                }
            }
        }
    }
    // std::sort has undefined behaviour if its comparison is not a strict weak ordering, so the
    // loops above check the very property this call relies on.
    std::sort(values.begin(), values.end(),
              [](const TCellValue& a, const TCellValue& b) { return TCellValue::Compare(a, b) < 0; });
    std::vector<std::string> texts;
    for (const auto& v : values) texts.push_back(test::U8(v.ToString()));
    // Dates and the formula sort by their numbers: date 1, then 3, the formula's 7 and date 10.
    // Day 1 prints as 12/31/1899 because day 0 is 12/30/1899.
    EXPECT_EQ(texts, (std::vector<std::string>{"12/31/1899", "3", "7", "1/9/1900", "A", "b", "FALSE", "TRUE",
                                               "#DIV/0!", ""}));
}

TEST_F(TCellValueTest, FormulaResults) {
    EXPECT_TRUE(TCellValue::FromSingleFormulaValue(TSingleFormulaValue::MissingArg()).IsEmpty());
    EXPECT_TRUE(TCellValue::FromSingleFormulaValue(TSingleFormulaValue::FromDateTime(3)).IsDateTime());
    EXPECT_EQ(TCellValue::FromSingleFormulaValue(TSingleFormulaValue(u"x")).AsString().Value, u"x");
    const TAddress a = TAddress::Create(nullptr, -1, 1, 1);
    // An address result is turned into text when it becomes a cell value.
    EXPECT_TRUE(TCellValue::FromSingleFormulaValue(TSingleFormulaValue(a)).IsString());
    EXPECT_TRUE(TCellValue(u"t").ToSingleFormulaValue().IsString());
    // Going the other way, a formula cell hands over its result and the formula itself is dropped.
    EXPECT_EQ(TCellValue(TFormula::Create(u"=1", TSingleFormulaValue(4.0))).ToSingleFormulaValue().AsNumber(), 4);
    EXPECT_EQ(TCellValue::FromFormulaValue(TCellValue(2.0).ToFormulaValue()).AsNumber(), 2);
    TCellValueArray2 arr(2, std::vector<TCellValue>(3));
    EXPECT_EQ(CellValueArrayLength(arr, 0), 2);
    // Dimension 0 counts rows and dimension 1 counts columns. An array without rows has no row to
    // measure, so its column count is 0, and a dimension past 1 also gives 0.
    EXPECT_EQ(CellValueArrayLength(arr, 1), 3);
    EXPECT_EQ(CellValueArrayLength({}, 1), 0);
    EXPECT_EQ(CellValueArrayLength(arr, 2), 0);
}

TEST_F(TCellValueTest, SerialValues) {
    EXPECT_EQ(CellValueToSerialValue(TCellValue::FromDateTime(61), false).AsNumber(), 61);
    // The flag selects the 1904 date system, whose day 0 is date 1462, so 1462 becomes serial 0.
    EXPECT_EQ(CellValueToSerialValue(TCellValue::FromDateTime(1462), true).AsNumber(), 0);
    EXPECT_EQ(CellValueToSerialValue(TCellValue(TFormula::Create(u"=1", TSingleFormulaValue(4.0))), false).AsNumber(), 4);
    EXPECT_EQ(FormulaValueToSerialValue(TFormulaValue::MissingArg(), false).AsNumber(), 0);
    EXPECT_EQ(FormulaValueToSerialValue(TFormulaValue::FromDateTime(61), false).AsNumber(), 61);
    int32_t kind, code;
    double number;
    // No date system is passed here, and the date is counted from 1904: 1463 - 1462 = 1. It comes
    // back under kind 1, with 255 as its code.
    CellValueToKindAndNumber(TCellValue::FromDateTime(1463), kind, code, number);
    EXPECT_EQ(kind, 1);
    EXPECT_EQ(code, 255);
    EXPECT_EQ(number, 1);
    CellValueToKindAndNumber(TCellValue(fe_REF), kind, code, number);
    EXPECT_EQ(kind, 5);
    EXPECT_EQ(code, 23);
    CellValueToKindAndNumber(TCellValue(u""), kind, code, number);
    EXPECT_EQ(kind, 3);
    EXPECT_EQ(number, 0);
}

TEST_F(TCellValueTest, FormattedThroughNumberFormats) {
    TUIColor color = TUIColor::Empty();
    // The formula's result is what gets formatted. The format names no colour, so the output
    // colour stays empty.
    EXPECT_EQ(test::U8(FormatValue(TCellValue(TFormula::Create(u"=1", TSingleFormulaValue(0.5))), u"0%", color, nullptr).Value),
              "50%");
    EXPECT_TRUE(color.IsEmpty());
    // Negative numbers use the second section, so -1 picks up the [Red] written there and returns
    // it through the colour argument.
    FormatValue(TCellValue(-1.0), u"0;[Red]0", color, nullptr);
    EXPECT_EQ(color, TUIColor::FromArgbValue(0xFFFF0000u));
    TRTFRun run;
    // The run starts at the second character of the text, so it only makes sense while the
    // characters keep their positions.
    run.FirstChar = 1;
    const TRichString rich = TRichString::CreateWithRuns(u"abc", std::span<const TRTFRun>(&run, 1));
    color = TUIColor::Empty();
    // This format has no text section, so the text passes through unchanged and its run survives.
    const TRichString shown = FormatValue(TCellValue(rich), u"0.00", color, nullptr);
    EXPECT_EQ(shown.RunCount(), 1);
    EXPECT_EQ(shown.Value, u"abc");
    // The text section puts a character in front, which would move each position by one, and the
    // result carries no runs.
    EXPECT_EQ(FormatValue(TCellValue(rich), u"0;0;0;\"<\"@", color, nullptr).RunCount(), 0);
    // The letters mm mean the month after yyyy and the minutes after hh. The .75 of a day gives
    // 18:00.
    EXPECT_EQ(test::U8(FormatValueToString(TCellValue::FromDateTime(45000.75), u"yyyy-mm-dd hh:mm", nullptr)),
              "2023-03-15 18:00");
    // A boolean ignores a numeric format and keeps its own text.
    EXPECT_EQ(test::U8(FormatValueToString(TCellValue(true), u"0", nullptr)), "TRUE");
    EXPECT_EQ(test::U8(FormatValueWithFlags(TCellValue(0.0), u"0", color, true, nullptr).Value), "");
    TAdaptativeFormats ad;
    int32_t percent;
    bool hasTime, hasDate;
    // The full variant also reports what the format contained: here both a date and a time part,
    // and no percent sign.
    FormatValueFull(TCellValue(45000.5), u"yyyy-mm-dd h:mm", color, nullptr, ad, percent, hasTime, hasDate);
    EXPECT_TRUE(hasTime);
    EXPECT_TRUE(hasDate);
    EXPECT_EQ(percent, 0);
}

} // namespace

TEST(CellValue, AsText) {
    EXPECT_EQ(CellValueToText(TCellValue()), u"");
    EXPECT_EQ(CellValueToText(TCellValue(true)), u"TRUE");
    EXPECT_EQ(CellValueToText(TCellValue(false)), u"FALSE");
    EXPECT_EQ(CellValueToText(TCellValue(u"abc")), u"abc");
    // Compares with the direct conversion instead of a literal, so the check does not depend on
    // how 2.5 is spelled.
    EXPECT_EQ(CellValueToText(TCellValue(2.5)), CellValueToTextDirect(TCellValue(2.5)));
}

} // namespace tabulo
