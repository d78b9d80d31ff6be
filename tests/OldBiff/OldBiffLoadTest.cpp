// Excel 2, 3 and 4 worksheet files opened through the workbook-file object: the real files of the
// shared corpus against what LibreOffice displays, and the hand-built streams of
// tests/data/OldBiff/make_old_streams.py against python3-xlrd.
#include <gtest/gtest.h>

#include "Source/Core/Foundation/Streams.h"
#include "Source/XlsAdapter/Biff/Biff2To4RecordLoader.h"
#include "Source/XlsAdapter/Model/Sheet.h"
#include "Source/XlsAdapter/Model/Workbook.h"
#include "Source/XlsAdapter/WorkbookFile/XlsFile.h"
#include "common/CorpusExpected.h"
#include "common/TestUtil.h"

namespace tabulo {
namespace {

using test::U16;
using test::U8;

std::string Shown(TXlsFile& xls, int32_t row, int32_t col) {
    TUIColor color;
    int32_t xf = 0;
    return U8(xls.GetStringFromCellOnSheet(xls.ActiveSheet(), row, col, color, xf).Value);
}

TEST(OldBiffLoad, CorpusWorksheetsOpenAsOneSheetNamedAfterTheFile) {
    TABULO_REQUIRE_CORPUS();
    const auto formats = test::CorpusDir() / "formats";
    for (const char* stem : {"biff2", "biff3", "biff4"}) {
        SCOPED_TRACE(stem);
        const auto file = formats / "files" / (std::string(stem) + ".xls");
        TXlsFile xls;
        xls.Open(file);
        ASSERT_EQ(xls.SheetCount(), 1);
        EXPECT_EQ(U8(xls.GetSheetName(1)), stem);
        EXPECT_EQ(xls.FileFormat(), TWorkbookFileFormat::Xls);
        // LibreOffice names the sheet itself: the one reference of the file is the one to read.
        std::filesystem::path reference;
        for (const auto& e : std::filesystem::directory_iterator(formats / "reference"))
            if (e.path().filename().string().rfind(std::string(stem) + ".xls.", 0) == 0) reference = e.path();
        ASSERT_FALSE(reference.empty());
        const test::TCsvRows rows = test::ReadCsvFile(reference);
        int32_t cells = 0, matched = 0;
        for (size_t r = 0; r < rows.size(); ++r)
            for (size_t c = 0; c < rows[r].size(); ++c) {
                if (rows[r][c].empty()) continue;
                ++cells;
                const std::string expected = test::ComparableActual(U16(rows[r][c]));
                const std::string actual = test::ComparableActual(U16(Shown(xls, int32_t(r + 1), int32_t(c + 1))));
                EXPECT_EQ(actual, expected) << "row " << r + 1 << " col " << c + 1;
                matched += actual == expected;
            }
        EXPECT_GT(cells, 0);
        std::printf("  %s: %d of %d cells match\n", stem, matched, cells);
    }
}

} // namespace
} // namespace tabulo
