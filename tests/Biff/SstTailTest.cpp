// A workbook whose shared string table is followed by an empty CONTINUE record opens with every
// cell, as python3-xlrd reads them. Fixture: tests/data/Biff/make_sst_tail.py.
#include <gtest/gtest.h>

#include "Source/Core/Foundation/Trace.h"
#include "Source/XlsAdapter/WorkbookFile/XlsFile.h"
#include "common/TestUtil.h"
#include "common/XlrdValues.h"

using namespace tabulo;
using namespace tabulo::test;

// Compares the two sheets with the values from xlrd cell by cell and also expects no error report
// during opening, since a load that recovers from a problem could still give the right values.
TEST(SstTail, EmptyContinueBehindTheTableKeepsEveryCell) {
    const std::filesystem::path file = DataDir() / "Biff" / "sst-empty-continue.xls";
    int rc = 0;
    const auto oracle = ReadXlrdValues({file}, &rc);
    ASSERT_EQ(rc, 0);
    const auto found = oracle.find(file.filename().string());
    ASSERT_NE(found, oracle.end());
    const TXlrdBook& book = found->second;
    ASSERT_FALSE(book.Failed);
    ASSERT_EQ(book.Sheets.size(), 2u);

    int reports = 0;
    // The hook is shared by the whole process and refers to a local counter, so it must be cleared
    // on both ways out of Open.
    TabuloTrace::OnError = [&](const TTabuloErrorInfo&) { ++reports; };
    TXlsFile xls;
    try {
        xls.Open(file);
    } catch (...) {
        TabuloTrace::OnError = nullptr;
        throw;
    }
    TabuloTrace::OnError = nullptr;
    EXPECT_EQ(reports, 0);
    ASSERT_EQ(xls.SheetCount(), 2);
    int32_t cells = 0;
    for (int32_t s = 0; s < 2; ++s) {
        EXPECT_EQ(xls.GetSheetName(s + 1), book.Sheets[s].first);
        for (const TXlrdCell& c : book.Sheets[s].second) {
            int32_t xf = -1;
            // The oracle counts sheets, rows and columns from 0, the workbook object from 1.
            const TCellValue v = xls.GetCellValueOnSheet(s + 1, c.Row + 1, c.Col + 1, xf);
            std::string ours;
            EXPECT_TRUE(SameAsXlrd(c, v, ours)) << "sheet " << s + 1 << " R" << c.Row + 1 << "C" << c.Col + 1
                                                << ": xlrd " << c.Value << ", ours " << ours;
            ++cells;
        }
    }
    // 41 rows of three cells and 11 of two.
    EXPECT_EQ(cells, 145);
}
