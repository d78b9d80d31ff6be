// The printing and view records of the older generations reach the same models as BIFF8's
// through the record conversion: the corpus files of Excel 2 to 5.
#include <gtest/gtest.h>

#include "Source/XlsAdapter/Model/Sheet.h"
#include "Source/XlsAdapter/Model/Workbook.h"
#include "Source/XlsAdapter/WorkbookFile/XlsFile.h"
#include "common/TestUtil.h"

namespace tabulo {
namespace {

TEST(OldBiffSheetViews, HeaderFooterMarginsAndSelectionComeThroughTheConversion) {
    TABULO_REQUIRE_CORPUS();
    struct Case {
        const char* File;
        bool MarginsSet;
    } cases[] = {{"biff2.xls", true}, {"biff3.xls", true}, {"biff4.xls", true}, {"biff5.xls", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.File);
        TXlsFile xls;
        xls.Open(test::CorpusDir() / "formats" / "files" / c.File);
        const TSheet& sheet = *xls.Workbook().Sheets()[0];
        ASSERT_TRUE(sheet.PageSetup);
        EXPECT_EQ(sheet.PageSetup->HeaderFooter.DefaultHeader, u"&A");
        EXPECT_EQ(sheet.PageSetup->HeaderFooter.DefaultFooter, u"Page &P");
        if (c.MarginsSet) {
            EXPECT_EQ(sheet.PageSetup->LeftMargin, 0.75);
            EXPECT_EQ(sheet.PageSetup->TopMargin, 1.0);
        } else {
            EXPECT_EQ(sheet.PageSetup->LeftMargin, -1);
        }
        ASSERT_TRUE(sheet.Window);
        EXPECT_EQ(sheet.Window->Selection.GetActiveCell(3), TCellAddress::Create(2, 2));
        EXPECT_EQ(sheet.SheetGlobals->HPageBreaks->Count(), 0);
    }
}

} // namespace
} // namespace tabulo
