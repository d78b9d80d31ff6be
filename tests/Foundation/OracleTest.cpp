// Case tables computed independently by make_oracle_cases.py (MurmurHash3, exact decimal rounding,
// frexp), checked against the library.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "Source/Core/Foundation/Hash.h"
#include "Source/Core/Foundation/NumberText.h"
#include "common/TestUtil.h"

using namespace tabulo;

namespace {
#include "OracleCases.inc"

const TFormatSettings& Invariant() {
    return TTabuloFormatSettings::Invariant().Settings();
}
} // namespace

TEST(Oracle, GeneralForm) {
    // The value is printed in hexadecimal floating form on failure, since a short decimal could
    // hide the bits that decide the rounding.
    for (const auto& c : GeneralCases)
        EXPECT_EQ(test::U8(FormatFloatGeneral(c.Value, c.Precision, 0, Invariant())), test::U8(c.Text))
            << std::hexfloat << c.Value << " precision " << c.Precision;
}

TEST(Oracle, FixedForm) {
    for (const auto& c : FixedCases)
        EXPECT_EQ(test::U8(FormatFloatFixed(c.Value, c.Decimals, Invariant())), test::U8(c.Text))
            << std::hexfloat << c.Value << " decimals " << c.Decimals;
}

TEST(Oracle, RoundDigitsHalfEvenOnExactValue) {
    for (const auto& c : RoundDigitsCases) {
        double r = MathRoundDigits(c.Digits, c.Value);
        // Compared exactly, without a tolerance: a result one bit away from the table is a
        // failure.
        EXPECT_TRUE(r == c.Expected) << std::hexfloat << c.Value << " digits " << c.Digits << ": " << r
                                     << " expected " << c.Expected;
    }
}

TEST(Oracle, MurmurHash3) {
    for (const auto& c : MurmurStringCases)
        EXPECT_EQ(MurmurHash3String(c.Text), c.Hash) << test::U8(c.Text);
    // The length is passed separately and the seed varies by row, so a failure message names the
    // length of the buffer.
    for (const auto& c : MurmurBufferCases)
        EXPECT_EQ(MurmurHash3Buffer(c.Bytes.data(), c.Bytes.size(), c.Seed), c.Hash) << c.Bytes.size();
    for (const auto& c : HashDoubleCases)
        EXPECT_EQ(HashCoder::HashDouble(c.Value), c.Hash) << c.Value;
    for (const auto& c : HashInt64Cases)
        EXPECT_EQ(HashCoder::HashInt64(c.Value), c.Hash) << c.Value;
}

// A lookup that trusted the hash alone would take a colliding text for the keyword. Each row pairs
// a keyword with two UTF-16 units that share its hash.
TEST(Oracle, KeywordLookupConfirmsTheText) {
    for (const auto& c : CollisionCases) {
        std::u16string_view collider(c.Units, 2);
        // Without equal hashes the checks below would pass for any lookup and prove nothing, so
        // the test stops here.
        ASSERT_EQ(MurmurHash3StringSwitch(collider), MurmurHash3StringSwitch(c.Keyword));
        int32_t number = KeywordNumber(c.Keyword);
        for (auto lookup :
             {LookupTableSpecifierKeyword, LookupHtmlFontAttribute, LookupHtmlFontSizeKeyword,
              LookupHtmlStyleProperty, LookupFontStyleKeyword, LookupFontWeightKeyword, LookupCellInfoType,
              LookupHtmlColorName, LookupHtmlTag, LookupBuiltInName, LookupBooleanKeyword}) {
            EXPECT_EQ(lookup(collider), 0) << test::U8(c.Keyword);
            int32_t found = lookup(c.Keyword);
            // A keyword need not be in every table, so 0 is allowed; a table that does hold it
            // must return the same number as KeywordNumber.
            EXPECT_TRUE(found == 0 || found == number);
        }
    }
}
