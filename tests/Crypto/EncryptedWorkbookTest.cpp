// Encrypted workbooks opened through the workbook-file object: every cell equals that of a plain
// twin (msoffcrypto-tool's decryption of the corpus files, or the original the fixtures were made
// from), and the password rules and the password event as a library user meets them.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <unistd.h>

#include "CryptoTestUtil.h"
#include "Source/XlsAdapter/WorkbookFile/XlsFile.h"
#include "common/TestUtil.h"

using namespace tabulo;
using namespace tabulo::test;

namespace {

// Every sheet's name and size and every cell's value and displayed text, one line each.
std::vector<std::string> Cells(TXlsFile& xls) {
    std::vector<std::string> lines;
    for (int32_t s = 1; s <= xls.SheetCount(); ++s) {
        xls.SetActiveSheet(s);
        const int32_t rows = xls.RowCount(), cols = xls.ColCount();
        lines.push_back(U8(xls.GetSheetName(s)) + " " + std::to_string(rows) + "x" + std::to_string(cols));
        for (int32_t r = 1; r <= rows; ++r)
            for (int32_t c = 1; c <= cols; ++c) {
                int32_t xf;
                TUIColor color;
                const TCellValue v = xls.GetCellValueOnSheet(s, r, c, xf);
                if (!v.HasValue()) continue;
                lines.push_back(std::to_string(s) + "!R" + std::to_string(r) + "C" + std::to_string(c) + " " +
                                U8(v.ToString()) + " | " + U8(xls.GetStringFromCellOnSheet(s, r, c, color, xf).Value));
            }
    }
    return lines;
}

std::vector<std::string> CellsOf(const std::filesystem::path& file, const std::u16string& password = {}) {
    TXlsFile xls;
    xls.Protection().SetOpenPassword(password);
    xls.Open(file);
    return Cells(xls);
}

// The first line that differs, for a readable failure.
std::string FirstDifference(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        if (a[i] != b[i]) return a[i] + " <> " + b[i];
    return a.size() == b.size() ? "" : "line counts " + std::to_string(a.size()) + " and " + std::to_string(b.size());
}

std::filesystem::path WorkbookFixture(const char* name) { return DataDir() / "Crypto" / name; }

// Made by tests/data/Crypto/make_xor_fixtures.py from xor-plain.xls.
const std::u16string XorPassword = u"Fifteen-chars15";
// Made by tests/data/Crypto/make_fixtures.py from plain.xlsx.
const std::u16string PackagePassword = u"P\u00e4ssw\u00f6rd 1";

} // namespace

TEST(EncryptedWorkbook, CorpusBinaryFilesEqualTheirDecryptedTwins) {
    TABULO_REQUIRE_CORPUS();
    for (const auto& c : EncryptedXlsCases) {
        const auto twin = std::filesystem::temp_directory_path() /
                          ("tabulo_twin_" + std::to_string(getpid()) + "_" + c.Name);
        const auto plain = OracleDecrypt(XlsPath(c), "password");
        {
            std::ofstream out(twin, std::ios::binary);
            out.write(reinterpret_cast<const char*>(plain.data()), std::streamsize(plain.size()));
        }
        const auto expected = CellsOf(twin);
        std::filesystem::remove(twin);
        const auto cells = CellsOf(XlsPath(c), u"password");
        EXPECT_GT(cells.size(), 1u) << c.Name;
        EXPECT_EQ(cells, expected) << c.Name << ": " << FirstDifference(cells, expected);
    }
}

TEST(EncryptedWorkbook, XorFilesEqualThePlainOriginal) {
    const auto expected = CellsOf(WorkbookFixture("xor-plain.xls"));
    ASSERT_GT(expected.size(), 1000u);
    // The longest password the method takes.
    ASSERT_EQ(XorPassword.size(), 15u);
    const auto cells = CellsOf(WorkbookFixture("xor-15.xls"), XorPassword);
    EXPECT_EQ(cells, expected) << FirstDifference(cells, expected);
    // A file obfuscated with the default password opens without one.
    const auto byDefault = CellsOf(WorkbookFixture("xor-default.xls"));
    EXPECT_EQ(byDefault, expected) << FirstDifference(byDefault, expected);
}

TEST(EncryptedWorkbook, AgilePackagesEqualThePlainOriginal) {
    const auto expected = CellsOf(WorkbookFixture("plain.xlsx"));
    ASSERT_GT(expected.size(), 1000u);
    for (const char* name : {"agile-sha1.xlsx", "agile-sha512.xlsx"}) {
        const auto cells = CellsOf(WorkbookFixture(name), PackagePassword);
        EXPECT_EQ(cells, expected) << name << ": " << FirstDifference(cells, expected);
    }
}

TEST(EncryptedWorkbook, BinaryPasswordErrors) {
    TABULO_REQUIRE_CORPUS();
    const auto rc4 = CorpusDir() / "formats" / "files" / "rc4-password.xls";
    const auto cryptoApi = CorpusDir() / "formats" / "files" / "rc4-cryptoapi-password.xls";
    const struct {
        std::filesystem::path File;
        std::u16string Password;
        const char* Expected;
    } cases[] = {
        {rc4, u"", "adapter 52"},
        {rc4, u"Password", "adapter 52"},
        {rc4, u"0123456789abcdef", "adapter 53"}, // 16 characters: too long for RC4
        {cryptoApi, u"wrong", "adapter 52"},
        {cryptoApi, std::u16string(256, u'p'), "adapter 53"},
        {WorkbookFixture("xor-15.xls"), u"", "adapter 52"},
        {WorkbookFixture("xor-15.xls"), XorPassword.substr(0, 14), "adapter 52"},
        {WorkbookFixture("xor-15.xls"), XorPassword + u"x", "adapter 53"},
        // The default password is tried before the given one.
        {WorkbookFixture("xor-default.xls"), u"anything", "none"},
        {rc4, u"password", "none"},
    };
    for (const auto& c : cases) {
        TXlsFile xls;
        xls.Protection().SetOpenPassword(c.Password);
        EXPECT_EQ(RaisedError([&] { xls.Open(c.File); }), c.Expected) << c.File.filename() << " " << U8(c.Password);
        if (std::string(c.Expected) != "none") {
            // A refused file leaves nothing open behind.
            EXPECT_EQ(xls.SheetCount(), 0);
            EXPECT_EQ(xls.ActiveSheet(), 0);
        }
    }
}

TEST(EncryptedWorkbook, BinaryPasswordEvent) {
    TABULO_REQUIRE_CORPUS();
    const auto rc4 = CorpusDir() / "formats" / "files" / "rc4-cryptoapi-password.xls";
    struct TRun {
        std::string Error;
        int Calls = 0;
        std::u16string Kept;  // the open password afterwards
    };
    auto run = [](const std::filesystem::path& file, const std::u16string& given, const std::u16string* answer) {
        TRun r;
        TXlsFile xls;
        xls.Protection().SetOpenPassword(given);
        if (answer)
            xls.Protection().OnPassword = [&](TOnPasswordEventArgs& a) {
                ++r.Calls;
                EXPECT_EQ(a.Workbook, &xls);
                EXPECT_EQ(a.Password, u"");
                a.Password = *answer;
            };
        r.Error = RaisedError([&] { xls.Open(file); });
        r.Kept = xls.Protection().GetOpenPassword();
        return r;
    };
    const std::u16string right = u"password", wrong = u"wrong", empty;
    // The given password fits: the event is not asked.
    TRun r = run(rc4, right, &wrong);
    EXPECT_EQ(r.Error, "none");
    EXPECT_EQ(r.Calls, 0);
    // It does not: the event is asked once, and its answer is tried.
    r = run(rc4, wrong, &right);
    EXPECT_EQ(r.Error, "none");
    EXPECT_EQ(r.Calls, 1);
    EXPECT_EQ(r.Kept, right);  // the answer that opened the file is kept
    r = run(rc4, u"", &right);
    EXPECT_EQ(r.Error, "none");
    EXPECT_EQ(r.Calls, 1);
    r = run(rc4, wrong, &wrong);
    EXPECT_EQ(r.Error, "adapter 52");
    EXPECT_EQ(r.Calls, 1);
    r = run(rc4, wrong, &empty);
    EXPECT_EQ(r.Error, "adapter 52");
    EXPECT_EQ(r.Calls, 1);
    // The default password fits before anything is asked.
    r = run(WorkbookFixture("xor-default.xls"), wrong, &wrong);
    EXPECT_EQ(r.Error, "none");
    EXPECT_EQ(r.Calls, 0);
    // XOR: the event's answer builds the engine anew.
    r = run(WorkbookFixture("xor-15.xls"), wrong, &XorPassword);
    EXPECT_EQ(r.Error, "none");
    EXPECT_EQ(r.Calls, 1);
}

TEST(EncryptedWorkbook, OlderBinaryFileWithFilePassIsRefused) {
    TABULO_REQUIRE_CORPUS();
    TXlsFile xls;
    xls.Protection().SetOpenPassword(u"password");
    const std::string error = RaisedError([&] { xls.Open(CorpusDir() / "excel" / "files" / "apachepoi_60284.xls"); });
    EXPECT_EQ(error, "adapter 54");
    EXPECT_EQ(xls.SheetCount(), 0);
}
