// Every case of the shared number-format corpus (General, fractions, exponents: what Excel displays
// in en-US) rendered by the engine.
#include <gtest/gtest.h>

#include <charconv>
#include <fstream>
#include <string>

#include "Source/Core/NumberFormat/NumberFormat.h"
#include "tests/common/TestUtil.h"

namespace tabulo {
namespace {

struct TCaseFile {
    const char* Name;
    int Expected; // cases in the file
};

// Cases where the engine's text differs from the reference, each with the text the engine gives
// and why. A case listed here that starts to match, or gives yet another text, fails the test.
struct TKnownDifference {
    const char* File;
    const char* Value;
    const char* Format;
    const char* Engine;
    const char* Reason;
};
const TKnownDifference KnownDifferences[] = {
    // The reference holds a stray "|" in front of the text: a fault of the reference data.
    {"exp.tsv", "1234.56789", "#0.0E+0", "12.3E+2", "stray '|' in the reference"},
    {"exp.tsv", "12345678.9", "###0.0E+0", "1234.6E+4", "stray '|' in the reference"},
    {"exp.tsv", "1234567890", "####0.0E+0", "12345.7E+5", "stray '|' in the reference"},
    // Excel pads a fraction whose denominator has more than seven placeholders differently (one
    // more blank in front, none behind); the digits agree.
    {"fraction.tsv", "0.123251512342345", "# ?\?/?????????", " 480894/3901729  ", "padding of long denominators"},
    {"fraction.tsv", "0.123251512342345", "# ?? / ?????????", " 480894 / 3901729  ",
     "padding of long denominators"},
};

const TKnownDifference* FindKnown(const char* file, const std::string& value, const std::string& format) {
    for (const auto& k : KnownDifferences)
        if (file == std::string(k.File) && value == k.Value && format == k.Format) return &k;
    return nullptr;
}

std::string Render(const std::string& value, const std::string& format) {
    TFormatResult res;
    std::u16string text;
    auto f = TNumberFormat::Get(test::U16(format));
    if (value == "true" || value == "false") {
        f->Render(TFormatValueKind::Boolean, value == "true" ? 1 : 0, {}, nullptr, text, res);
    } else if (!value.empty() && value.front() == '"') {
        f->Render(TFormatValueKind::String, 0, test::U16(value.substr(1, value.size() - 2)), nullptr, text, res);
    } else {
        double v = 0;
        std::from_chars(value.data(), value.data() + value.size(), v);
        f->Render(TFormatValueKind::Number, v, {}, nullptr, text, res);
    }
    return test::U8(text);
}

TEST(NumberFormatCorpus, EveryCaseMatchesExcel) {
    TABULO_REQUIRE_CORPUS();
    const TCaseFile files[] = {{"general.tsv", 496}, {"fraction.tsv", 106}, {"exp.tsv", 180}};
    int total = 0, matched = 0, knownCount = 0;
    for (const auto& file : files) {
        std::ifstream in(test::CorpusDir() / "numfmt" / file.Name, std::ios::binary);
        ASSERT_TRUE(in) << file.Name;
        std::string line;
        std::getline(in, line); // header
        int cases = 0, ok = 0;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.empty()) continue;
            const size_t t1 = line.find('\t'), t2 = line.find('\t', t1 + 1);
            ASSERT_NE(t2, std::string::npos) << line;
            const std::string value = line.substr(0, t1), format = line.substr(t1 + 1, t2 - t1 - 1),
                              expected = line.substr(t2 + 1);
            const std::string got = Render(value, format);
            ++cases;
            if (const TKnownDifference* known = FindKnown(file.Name, value, format)) {
                EXPECT_EQ(got, known->Engine) << file.Name << ": " << value << " with \"" << format << "\"";
                EXPECT_NE(got, expected) << "now matches; remove it from the known differences";
                ++knownCount;
                continue;
            }
            if (got == expected)
                ++ok;
            else
                ADD_FAILURE() << file.Name << ": " << value << " with \"" << format << "\" gives \"" << got
                              << "\", Excel shows \"" << expected << "\"";
        }
        EXPECT_EQ(cases, file.Expected) << file.Name;
        std::printf("[ numfmt corpus ] %s: %d of %d cases match\n", file.Name, ok, cases);
        total += cases;
        matched += ok;
    }
    std::printf("[ numfmt corpus ] all: %d of %d cases match; %d known differences\n", matched, total, knownCount);
    EXPECT_EQ(knownCount, static_cast<int>(std::size(KnownDifferences)));
}

} // namespace
} // namespace tabulo
