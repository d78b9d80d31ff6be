// Every numeric cell of the shared corpus workbooks, rendered with its own number format and
// compared with the text Excel saved. The cells and formats are read by the python oracle
// scripts/numfmt_excel_cases.py (xlrd, openpyxl), once per build tree.
#include <gtest/gtest.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "Source/Core/NumberFormat/NumberFormat.h"
#include "tests/common/TestUtil.h"

namespace tabulo {
namespace {

// The share of cells that must match; it only ever rises.
constexpr double MatchFloor = 0.985;

class TWorkbook : public IFormatWorkbook {
public:
    bool Dates1904 = false;
    bool GetDates1904() const override { return Dates1904; }
    bool GetHideZeroValues() const override { return false; }
    TUIColor GetPaletteColor(int32_t) const override { return TUIColor::FromArgbValue(0xFF000000u); }
};

std::filesystem::path CasesFile() {
    const std::filesystem::path script = std::filesystem::path(TABULO_SOURCE_DIR) / "scripts" / "numfmt_excel_cases.py";
    // The extraction is cached per version of the script.
    std::error_code ec;
    const auto stamp = std::to_string(std::filesystem::file_size(script, ec)) + "-" +
                       std::to_string(std::filesystem::last_write_time(script, ec).time_since_epoch().count());
    const std::filesystem::path out =
        std::filesystem::temp_directory_path() / ("tabulo-numfmt-excel-cases-" + stamp + ".tsv");
    if (std::filesystem::exists(out) && std::filesystem::file_size(out) > 0) return out;
    // Written apart per process and moved in whole: two runs may make it at once.
    const std::filesystem::path tmp = out.string() + "." + std::to_string(::getpid()) + ".part";
    const std::string cmd = "/usr/bin/python3 '" + script.string() + "' '" + test::CorpusDir().string() + "' > '" +
                            tmp.string() + "' 2>/dev/null";
    if (std::system(cmd.c_str()) != 0) return {};
    std::filesystem::rename(tmp, out, ec);
    return ec ? std::filesystem::path() : out;
}

std::vector<std::string> Split(const std::string& line) {
    std::vector<std::string> f;
    size_t s = 0;
    for (;;) {
        size_t t = line.find('\t', s);
        f.push_back(line.substr(s, t == std::string::npos ? std::string::npos : t - s));
        if (t == std::string::npos) break;
        s = t + 1;
    }
    return f;
}

std::string Ascii(const std::string& utf8) {
    std::string out;
    for (size_t i = 0; i < utf8.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if ((c & 0xC0) != 0x80) {
            out += '_';
        }
    }
    return out;
}

TEST(NumberFormatExcelCorpus, NumericCellsShowWhatExcelShows) {
    TABULO_REQUIRE_CORPUS();
    if (!std::filesystem::exists("/usr/bin/python3")) GTEST_SKIP() << "python oracle not installed";
    const auto file = CasesFile();
    ASSERT_FALSE(file.empty()) << "the oracle script failed";
    std::ifstream in(file, std::ios::binary);
    std::string line;
    int total = 0, ok = 0;
    std::map<std::string, int> failuresByFormat;
    std::map<std::string, std::string> sample;
    TWorkbook wb;
    std::u16string text;
    while (std::getline(in, line)) {
        const auto f = Split(line);
        if (f.size() < 8) continue;
        double v = 0;
        std::from_chars(f[4].data(), f[4].data() + f[4].size(), v);
        wb.Dates1904 = f[5] == "1";
        text.clear();
        TFormatResult res;
        TNumberFormat::Get(test::U16(f[6]))->Render(TFormatValueKind::Number, v, {}, &wb, text, res);
        const std::string got = Ascii(test::U8(text));
        // A value without a display shows as many "#" as the column is wide; the engine writes 19.
        auto allHashes = [](const std::string& s) { return !s.empty() && s.find_first_not_of('#') == std::string::npos; };
        if (allHashes(got) && allHashes(f[7])) {
            ++total;
            ++ok;
            continue;
        }
        ++total;
        if (const char* dump = std::getenv("TABULO_NUMFMT_DUMP")) {
            static FILE* out = std::fopen(dump, "w");
            if (out) std::fprintf(out, "%s\t%s\t%s\t%s\t%s\t%s\n", got == f[7] ? "OK" : "NO", f[0].c_str(), f[4].c_str(), f[6].c_str(), got.c_str(), f[7].c_str());
        }
        if (got == f[7]) {
            ++ok;
            continue;
        }
        if (failuresByFormat[f[6]]++ < 1)
            sample[f[6]] = f[0] + " " + f[4] + " -> \"" + got + "\", Excel \"" + f[7] + "\"";
    }
    ASSERT_GT(total, 0);
    const double rate = double(ok) / total;
    std::printf("[ numfmt excel corpus ] %d of %d numeric cells match (%.2f%%)\n", ok, total, 100 * rate);
    for (const auto& [fmt, n] : failuresByFormat)
        std::printf("  %5d  %-40s  e.g. %s\n", n, fmt.c_str(), sample[fmt].c_str());
    EXPECT_GE(rate, MatchFloor);
}

} // namespace
} // namespace tabulo
