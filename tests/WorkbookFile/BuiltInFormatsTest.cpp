// Cells that name Excel's built-in currency and accounting formats (5-8, 37-44) by their id alone,
// in files other writers made (tests/data/WorkbookFile, made by make_builtin_formats.py): every cell
// shows what LibreOffice shows for it.
#include <gtest/gtest.h>

#include <memory>

#include "Source/Core/Foundation/FormatSettings.h"
#include "Source/XlsAdapter/WorkbookFile/XlsFile.h"
#include "common/CorpusExpected.h"
#include "common/TestUtil.h"

using namespace tabulo;

namespace {

struct TFixture {
    const char* File;
    // LibreOffice's text of the file, or of a file with the same ids and values.
    const char* Shown;
};

class BuiltInFormats : public ::testing::TestWithParam<TFixture> {
protected:
    void SetUp() override {
        FCulture = TTabuloFormatSettings::Create(u"en-US");
        ASSERT_TRUE(FCulture);
        FScope = std::make_unique<TCultureScope>(*FCulture);
    }
    std::unique_ptr<TTabuloFormatSettings> FCulture;
    std::unique_ptr<TCultureScope> FScope;
};

TEST_P(BuiltInFormats, CellsShowWhatLibreOfficeShows) {
    const auto dir = test::DataDir() / "WorkbookFile";
    const test::TCsvRows expected = test::ReadCsvFile(dir / GetParam().Shown);
    ASSERT_EQ(expected.size(), 12u);
    TXlsFile xls;
    xls.Open(dir / GetParam().File);
    ASSERT_EQ(xls.RowCount(), 12);
    int compared = 0;
    for (size_t r = 0; r < expected.size(); ++r) {
        for (size_t c = 0; c < expected[r].size(); ++c) {
            const std::string shown = test::U8(xls.GetStringFromCell(static_cast<int32_t>(r + 1),
                                                                      static_cast<int32_t>(c + 1)).Value);
            EXPECT_EQ(shown, expected[r][c]) << "format " << expected[r][0] << ", column " << c + 1;
            ++compared;
        }
    }
    EXPECT_EQ(compared, 12 * 8);
}

// LibreOffice shows the ids 5-8 and 41-44 of an .xls without FORMAT records as General, where Excel
// shows its built-ins: the xlwt file is held to the text of the same ids in an .xlsx.
INSTANTIATE_TEST_SUITE_P(Writers, BuiltInFormats,
                         ::testing::Values(TFixture{"builtin-formats-openpyxl.xlsx", "builtin-formats-openpyxl.xlsx.csv"},
                                           TFixture{"builtin-formats-xlsxwriter.xlsx",
                                                    "builtin-formats-xlsxwriter.xlsx.csv"},
                                           TFixture{"builtin-formats-libreoffice.xls",
                                                    "builtin-formats-libreoffice.xls.csv"},
                                           TFixture{"builtin-formats-xlwt.xls", "builtin-formats-openpyxl.xlsx.csv"}),
                         [](const ::testing::TestParamInfo<TFixture>& info) {
                             std::string name;
                             for (const char* p = info.param.File; *p && *p != '.'; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

} // namespace
