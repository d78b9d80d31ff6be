#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Source/Core/Foundation/Trace.h"
#include "Source/XlsAdapter/WorkbookFile/XlsFile.h"
#include "common/TestUtil.h"

using namespace tabulo;

// Formulas naming another workbook keep their cached values. Through the package's link part
// (LibreOffice writes it without sheet names) they parse and print back as written; naming the
// workbook by a URL the package does not describe, they link the workbook at that path
// (make_external_links.py).
TEST(XlsxRecordLoader, FormulasNamingAnUndescribedWorkbookKeepTheirValues) {
    for (const char* name : {"lo-external-link.xlsx", "lo-external-link-nopart.xlsx"}) {
        SCOPED_TRACE(name);
        std::vector<std::u16string> reports;
        TabuloTrace::OnError = [&](const TTabuloErrorInfo& info) { reports.push_back(info.Message()); };
        TXlsFile xls;
        xls.Open(test::DataDir() / "XlsxLoad" / name);
        TabuloTrace::OnError = nullptr;
        EXPECT_EQ(xls.GetStringFromCell(1, 1).Value, u"linked");
        EXPECT_EQ(xls.GetStringFromCell(1, 2).Value, u"#N/A");
        EXPECT_EQ(xls.GetStringFromCell(1, 3).Value, u"hello!");
        EXPECT_EQ(xls.GetStringFromCell(1, 4).Value, u"TRUE");
        EXPECT_TRUE(xls.GetCellValue(1, 4).IsFormula());
        EXPECT_TRUE(reports.empty());
        if (std::string(name) == "lo-external-link.xlsx") continue;
        EXPECT_EQ(test::U8(xls.GetCellValue(1, 2).RichText.Value), "='\\tmp\\[book.xlsx]Sheet1'!A2");
        EXPECT_EQ(test::U8(xls.GetCellValue(1, 3).RichText.Value), "='\\tmp\\[book.xlsx]Sheet1'!A3&\"!\"");
        EXPECT_EQ(test::U8(xls.GetLinkFileName(1)), "\\tmp\\book.xlsx");
    }
}
