// The model dump: the layout against committed expected documents (so that any change of a key, its
// order or a placeholder shows as a difference), the error document, bytes that do not depend on
// the run or the culture, and what the file object keeps of the last open.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "Source/Core/Foundation/FormatSettings.h"
#include "Source/Core/Foundation/Streams.h"
#include "Source/XlsAdapter/WorkbookFile/ModelDump.h"
#include "Source/XlsAdapter/WorkbookFile/XlsFile.h"
#include "common/TestUtil.h"

namespace tabulo {
namespace {

using test::DataDir;

std::filesystem::path ExpectedDir() { return std::filesystem::path(TABULO_SOURCE_DIR) / "tests/Dump/expected"; }

std::string Dump(const std::filesystem::path& file, bool pretty, bool cells,
                 const std::optional<std::u16string>& password = std::nullopt, bool* ok = nullptr) {
    TModelDumpOptions options;
    options.Pretty = pretty;
    options.Cells = cells;
    std::ostringstream out;
    const bool done = DumpWorkbookFile(file, file.filename().u16string(), password, options, out);
    if (ok) *ok = done;
    return out.str();
}

std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Run with TABULO_UPDATE_EXPECTED=1 to write the documents after a deliberate change of layout,
// then review the difference before committing it.
class ExpectedDump : public ::testing::TestWithParam<const char*> {};

TEST_P(ExpectedDump, MatchesTheCommittedDocument) {
    const std::filesystem::path file = DataDir() / "Dump" / GetParam();
    const std::string dump = Dump(file, true, true);
    const std::filesystem::path expected = ExpectedDir() / (std::string(GetParam()) + ".json");
    if (std::getenv("TABULO_UPDATE_EXPECTED")) {
        std::ofstream(expected, std::ios::binary) << dump;
        GTEST_SKIP() << "written " << expected;
    }
    EXPECT_EQ(dump, ReadText(expected)) << "dump of " << GetParam() << " differs from " << expected;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ExpectedDump,
                         ::testing::Values("names-openpyxl.xlsx", "chart-xlsxwriter.xlsx", "names-libreoffice.xls"));

TEST(ModelDump, OneLineUnlessPretty) {
    const std::string line = Dump(DataDir() / "Dump/names-openpyxl.xlsx", false, true);
    ASSERT_FALSE(line.empty());
    EXPECT_EQ(line.find('\n'), line.size() - 1);
    EXPECT_EQ(line.rfind("{\"file\":\"names-openpyxl.xlsx\",\"format\":\"xlsx\",\"generation\":\"ooxml\",", 0), 0u);
}

TEST(ModelDump, SameBytesEveryRunAndUnderAnyCulture) {
    const auto file = DataDir() / "Dump/names-libreoffice.xls";
    const std::string first = Dump(file, false, true);
    EXPECT_EQ(Dump(file, false, true), first);
    auto german = TTabuloFormatSettings::Create(u"de-DE");
    if (!german) GTEST_SKIP() << "de-DE unknown to this machine";
    TCultureScope scope(*german);
    EXPECT_EQ(Dump(file, false, true), first);
}

TEST(ModelDump, RefusedFileGivesTheErrorDocument) {
    bool ok = true;
    EXPECT_EQ(Dump(DataDir() / "Dump/make_fixtures.py", false, false, std::nullopt, &ok),
              "{\"file\":\"make_fixtures.py\",\"error\":{\"kind\":\"adapter\",\"code\":65,\"message\":"
              "\"The file is not in any of the formats supported by Tabulo (Excel 2 or newer, pxl, text or "
              "xlsx).\"}}\n");
    EXPECT_FALSE(ok);
    // A file that is not there is no error of the library's own tables.
    const std::string missing = Dump(DataDir() / "Dump/none.xlsx", false, false, std::nullopt, &ok);
    EXPECT_FALSE(ok);
    EXPECT_NE(missing.find("\"kind\":\"other\",\"code\":null,"), std::string::npos) << missing;
}

// python3-xlwt writes WRITEACCESS as bare text where BIFF8 wants a counted string: the file dumps,
// with no user name, as xlrd reads none.
TEST(ModelDump, WriteAccessThatIsNoStringIsNull) {
    bool ok = false;
    const std::string dump = Dump(DataDir() / "Biff/xlwt.xls", false, true, std::nullopt, &ok);
    EXPECT_TRUE(ok) << dump;
    EXPECT_NE(dump.find("\"writeAccess\":null"), std::string::npos) << dump;
    EXPECT_NE(dump.find("\"value\":\"Species 29\""), std::string::npos);
}

TEST(ModelDump, SheetOptionChoosesOneSheetOrFails) {
    const auto file = DataDir() / "Dump/names-openpyxl.xlsx";
    TXlsFile xls;
    xls.Open(file);
    for (const char16_t* sheet : {u"2", u"hidden"}) {
        TModelDumpOptions options;
        options.Sheet = sheet;
        std::ostringstream out;
        DumpModel(xls, u"x", options, out);
        const std::string text = out.str();
        EXPECT_NE(text.find("\"sheets\":[{\"index\":2,\"name\":\"Hidden\","), std::string::npos) << text;
        EXPECT_EQ(text.find("\"index\":1,"), std::string::npos);
    }
    for (const char16_t* sheet : {u"4", u"0", u"Nowhere"}) {
        TModelDumpOptions options;
        options.Sheet = sheet;
        std::ostringstream out;
        EXPECT_NE(test::RaisedError([&] { DumpModel(xls, u"x", options, out); }), "none") << test::U8(sheet);
        EXPECT_TRUE(out.str().empty());
    }
}

// What the file object keeps of the last open, over one file of each kind.
TEST(ModelDump, FileKindOfTheLastOpen) {
    struct TCase {
        std::filesystem::path File;
        const char16_t* Password;
        const char* Generation;
        const char* Version;
        const char* Encryption;
    };
    const std::filesystem::path data = DataDir();
    std::vector<TCase> cases = {
        {data / "OldBiff/biff2_styles.xls", nullptr, "biff2", "v2003", "none"},
        {data / "OldBiff/biff3_styles.xls", nullptr, "biff3", "v2003", "none"},
        {data / "OldBiff/biff4_styles.xls", nullptr, "biff4", "v2003", "none"},
        {data / "Biff5Load/biff7.xls", nullptr, "biff5", "v2003", "none"},
        {data / "OldBiff/pxl_v1.pxl", nullptr, "pxl1", "v2003", "none"},
        {data / "OldBiff/pxl_v2.pxl", nullptr, "pxl2", "v2003", "none"},
        {data / "Crypto/xor-default.xls", nullptr, "biff8", nullptr, "xor"},
        {data / "XlsxLoad/handmade_strict.xlsx", nullptr, "ooxml-strict", nullptr, "none"},
        {data / "XlsxLoad/handmade.xlsx", nullptr, "ooxml", nullptr, "none"},
    };
    if (!test::CorpusDir().empty()) {
        const auto formats = test::CorpusDir() / "formats/files";
        cases.push_back({formats / "rc4-password.xls", u"password", "biff8", "v2007", "rc4"});
        cases.push_back({formats / "rc4-cryptoapi-password.xls", u"password", "biff8", "v2003", "rc4-cryptoapi"});
        cases.push_back({formats / "default-password.xlsx", nullptr, "ooxml", nullptr, "standard"});
    }
    for (const TCase& c : cases) {
        std::optional<std::u16string> password;
        if (c.Password) password = c.Password;
        const std::string dump = Dump(c.File, false, false, password);
        EXPECT_NE(dump.find(std::string("\"generation\":\"") + c.Generation + "\""), std::string::npos)
            << c.File << ": " << dump.substr(0, 200);
        if (c.Version)
            EXPECT_NE(dump.find(std::string("\"biffVersion\":\"") + c.Version + "\""), std::string::npos)
                << c.File << ": " << dump.substr(0, 200);
        EXPECT_NE(dump.find(std::string("\"encryption\":\"") + c.Encryption + "\""), std::string::npos)
            << c.File << ": " << dump.substr(0, 200);
    }
}

// A BIFF2-5 workbook's BOF has no last-saved version; the file object must not read past it.
TEST(ModelDump, BiffVersionOfOldGenerationsAndNoFile) {
    TXlsFile xls;
    EXPECT_EQ(test::RaisedError([&] { xls.BiffVersion(); }), "core 2");
    xls.Open(DataDir() / "Biff5Load/biff7.xls");
    EXPECT_EQ(xls.BiffVersion(), TExcelFileFormat::v2003);
    EXPECT_EQ(xls.BiffGeneration(), 5);
    // A failed open forgets what the previous one read.
    EXPECT_NE(test::RaisedError([&] { xls.Open(DataDir() / "Dump/make_fixtures.py"); }), "none");
    EXPECT_EQ(xls.BiffGeneration(), 0);
    EXPECT_EQ(xls.EncryptionMethod(), TEncryptionMethod::None);
}

} // namespace
} // namespace tabulo
