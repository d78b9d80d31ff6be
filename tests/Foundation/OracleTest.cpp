// Case tables computed independently by make_oracle_cases.py (MurmurHash3, exact decimal rounding,
// frexp), checked against the library.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "Source/Core/Foundation/NumberText.h"
#include "common/TestUtil.h"

using namespace tabulo;

namespace {
#include "OracleCases.inc"

const TFormatSettings& Inv() { return TTabuloFormatSettings::Invariant().Settings(); }
} // namespace

TEST(Oracle, GeneralForm) {
    for (const auto& c : GeneralCases)
        EXPECT_EQ(test::U8(FormatFloatGeneral(c.Value, c.Precision, 0, Inv())), test::U8(c.Text))
            << std::hexfloat << c.Value << " precision " << c.Precision;
}

TEST(Oracle, FixedForm) {
    for (const auto& c : FixedCases)
        EXPECT_EQ(test::U8(FormatFloatFixed(c.Value, c.Decimals, Inv())), test::U8(c.Text))
            << std::hexfloat << c.Value << " decimals " << c.Decimals;
}

TEST(Oracle, RoundDigitsHalfEvenOnExactValue) {
    for (const auto& c : RoundDigitsCases) {
        double r = MathRoundDigits(c.Digits, c.Value);
        EXPECT_TRUE(r == c.Expected)
            << std::hexfloat << c.Value << " digits " << c.Digits << ": " << r << " expected " << c.Expected;
    }
}
