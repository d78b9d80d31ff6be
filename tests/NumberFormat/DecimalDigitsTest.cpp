// The digits behind every number format: 15 significant digits of the exact binary value, halves
// away from zero, checked against exact decimal expansions.
#include <gtest/gtest.h>

#include <charconv>
#include <cstdint>
#include <cstring>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "Source/Core/NumberFormat/DecimalDigits.h"

namespace tabulo::numfmt {
namespace {

// 15 significant digits by exact arithmetic on the long expansion to_chars gives. Only its first
// 16 digits count: halves go away from zero, so the sixteenth alone decides the fifteenth. They are
// taken without a loop over the whole expansion, which at -O0 costs more than the expansion itself.
std::string Reference(double v) {
    char buf[900];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, 780);
    // "d.ddd…de±x": the first digit, the point, 780 more digits, the exponent.
    std::string digits(buf, 1);
    digits.append(buf + 2, 15);
    const char* p = static_cast<const char*>(std::memchr(buf, 'e', static_cast<size_t>(r.ptr - buf)));
    int e = 0;
    std::from_chars(p + 1 + (p[1] == '+'), r.ptr, e);
    std::string d15 = digits.substr(0, 15);
    if (digits[15] >= '5') {
        int i = 14;
        while (i >= 0 && d15[i] == '9') d15[i--] = '0';
        if (i < 0) {
            d15 = "1" + d15.substr(0, 14);
            ++e;
        } else {
            ++d15[i];
        }
    }
    while (!d15.empty() && d15.back() == '0') d15.pop_back();
    return d15 + "e" + std::to_string(e + 1);
}

std::string Digits(const TDecimal& d) { return std::string(d.D, d.N) + "e" + std::to_string(d.Exp); }

TEST(DecimalDigits, FifteenDigitsHalfAwayFromZero) {
    std::mt19937_64 rng(12345);
    for (int i = 0; i < 5000; ++i) {
        const uint64_t bits = rng();
        double v;
        static_assert(sizeof v == sizeof bits);
        std::memcpy(&v, &bits, sizeof v);
        v = std::fabs(v);
        if (!std::isfinite(v) || v == 0) continue;
        ASSERT_EQ(Digits(ToDecimal15(v)), Reference(v)) << v;
    }
    std::uniform_real_distribution<double> unit(0, 1);
    for (int i = 0; i < 5000; ++i) {
        const double v = unit(rng) * std::pow(10.0, static_cast<int>(rng() % 30) - 10);
        if (v == 0) continue;
        ASSERT_EQ(Digits(ToDecimal15(v)), Reference(v)) << v;
    }
    // Exact ties at the sixteenth digit, and values just below and above them.
    for (double v : {100000000000000.5, 0.5, 1.005, 2.675, 1234567890123.25, 4503599627370495.5}) {
        EXPECT_EQ(Digits(ToDecimal15(v)), Reference(v)) << v;
        EXPECT_EQ(Digits(ToDecimal15(std::nextafter(v, 0))), Reference(std::nextafter(v, 0))) << v;
        EXPECT_EQ(Digits(ToDecimal15(std::nextafter(v, 1e300))), Reference(std::nextafter(v, 1e300))) << v;
    }
}

// The arithmetic road against the exact expansion, on what cells hold: integers, numbers with few
// decimals, full doubles of every decade in its range, exact halves and their neighbours, and the
// ends of the range. The road by text must agree wherever both apply.
TEST(DecimalDigits, ArithmeticRoadMatchesExactDigits) {
    std::mt19937_64 rng(777);
    std::vector<double> values = {1e-7, 1e15, 999999999999999.5, 99999999999999.95, 0.1, 0.7, 2.675, 1.005,
                                  0.125, 4.35, 1e14, 123456789012345.0, 999999999999999.0, 0.30000000000000004,
                                  100000000000000.5, 0.000001234565, 9.999999999999995, 1234567890123.25};
    for (int i = 0; i < 20000; ++i) {
        const double m = static_cast<double>(rng() % 1000000000000000ull);
        values.push_back(m / std::pow(10.0, static_cast<int>(rng() % 23)));
        values.push_back(static_cast<double>(rng() % 100000000));
        std::uniform_real_distribution<double> unit(0, 1);
        values.push_back(unit(rng) * std::pow(10.0, static_cast<int>(rng() % 24) - 8));
    }
    for (size_t i = 0, n = values.size(); i < n; ++i) {
        values.push_back(std::nextafter(values[i], 0));
        values.push_back(std::nextafter(values[i], 1e300));
    }
    int shortRoad = 0;
    for (double v : values) {
        if (v == 0) continue;
        TDecimal d;
        if (ToDecimal15Short(v, d)) {
            ++shortRoad;
            ASSERT_EQ(Digits(d), Reference(v)) << v;
            ASSERT_EQ(Digits(ToDecimal15Short(-v, d) ? d : TDecimal{}), Reference(v)) << -v;
        }
        ASSERT_EQ(Digits(ToDecimal15ByText(v)), Reference(v)) << v;
    }
    // Only the ends of the range and values beyond it take the road by text.
    EXPECT_GT(shortRoad, static_cast<int>(values.size()) * 9 / 10);
    TDecimal d;
    EXPECT_FALSE(ToDecimal15Short(1e15, d));
    EXPECT_FALSE(ToDecimal15Short(9e-8, d));
}

TEST(DecimalDigits, RoundingToPlaces) {
    TDecimal d = ToDecimal15(1.005);
    RoundDecimal(d, 2);
    EXPECT_EQ(Digits(d), "101e1");
    d = ToDecimal15(0.004);
    RoundDecimal(d, 2);
    EXPECT_TRUE(d.IsZero());
    d = ToDecimal15(0.006);
    RoundDecimal(d, 2);
    EXPECT_EQ(Digits(d), "1e-1");
    d = ToDecimal15(999.96);
    RoundDecimal(d, 1);
    EXPECT_EQ(Digits(d), "1e4");
    d = ToDecimal15(123456);
    RoundSignificant(d, 2);
    EXPECT_EQ(Digits(d), "12e6");
}

TEST(DecimalDigits, RoundingUpCarriesLeft) {
    struct {
        double Value;
        int32_t Places;
        const char* Digits;
    } cases[] = {
        {1.295, 2, "13e1"},  // the carry stops at the first digit below nine
        {9.995, 2, "1e2"},   // all nines: the next power of ten
        {0.0999, 2, "1e0"},  // 0.10
        {0.5, 0, "1e1"},     // nothing kept, rounded up
        {0.49, 0, "e0"},     // nothing kept, rounded down: zero
        {199.5, 0, "2e3"},
        {12.34, 5, "1234e2"}, // nothing to round
    };
    for (const auto& c : cases) {
        TDecimal d = ToDecimal15(c.Value);
        RoundDecimal(d, c.Places);
        EXPECT_EQ(Digits(d), c.Digits) << c.Value << " to " << c.Places;
    }
}

} // namespace
// The digit count against the length of the decimal text, at every power of ten and beside it.
TEST(DecimalDigits, DigitCountAtEveryPowerOfTen) {
    std::vector<uint64_t> values = {0, 1, 2, 9, UINT64_MAX, UINT64_MAX - 1};
    for (uint64_t p = 10;; p *= 10) {
        values.insert(values.end(), {p - 1, p, p + 1, p / 2, p | 1});
        if (p > UINT64_MAX / 10) break;
    }
    for (uint64_t v : values) {
        char buf[24];
        const auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
        EXPECT_EQ(DecimalDigitCount(v), end - buf) << v;
    }
}

} // namespace tabulo::numfmt
