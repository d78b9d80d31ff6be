// New workbooks from the built-in templates, and empty sheets inserted into a workbook.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "Source/XlsAdapter/WorkbookFile/ModelDump.h"
#include "common/TestUtil.h"
#include "tests/WorkbookFile/BuiltWorkbook.h"

using namespace tabulo;
using namespace tabulo::test;

namespace {

// Builds workbooks in memory, edits their sheets and reads the result back through the same
// TXlsFile. NewFile comes before other edits, since an instance without a workbook refuses them,
// as InsertSheets shows with core 2. Expected failures are compared as text, either an error class
// with its code or the whole message. Sheets, rows and columns count from 1, and RowCount and
// ColCount answer for the active sheet.
TEST(NewFile, EveryVersionGivesEmptyNamedSheets) {
    struct TCase {
        TExcelFileFormat Version;
        int32_t Sheets;
        const char16_t* Font;
    };
    const TCase cases[] = {
        {TExcelFileFormat::v2003, 1, u"Arial"},   {TExcelFileFormat::v2007, 2, u"Calibri"},
        {TExcelFileFormat::v2010, 3, u"Calibri"}, {TExcelFileFormat::v2013, 4, u"Calibri"},
        {TExcelFileFormat::v2016, 5, u"Calibri"}, {TExcelFileFormat::v2019, 6, u"Calibri"},
    };
    TXlsFile xls;
    // The same instance takes all six cases, so NewFile has to replace the earlier workbook: a
    // sheet left over from the first case would make the second count 3 instead of 2.
    for (const TCase& c : cases) {
        xls.NewFile(c.Sheets, c.Version);
        SCOPED_TRACE(int(c.Version));
        EXPECT_EQ(xls.BiffVersion(), c.Version);
        ASSERT_EQ(xls.SheetCount(), c.Sheets);
        for (int32_t s = 1; s <= c.Sheets; ++s) {
            EXPECT_EQ(xls.GetSheetName(s), u"Sheet" + U16(std::to_string(s)));
            EXPECT_EQ(xls.GetSheetKind(s), xls.GetSheetKind(1));
            xls.SetActiveSheet(s);
            EXPECT_EQ(xls.RowCount(), 0);
            EXPECT_EQ(xls.ColCount(), 0);
        }
        EXPECT_EQ(xls.GetFont(0).Name, c.Font);
        EXPECT_EQ(xls.ActiveFileName(), u"");
    }
    xls.NewFile();
    EXPECT_EQ(xls.SheetCount(), 3);
    EXPECT_EQ(xls.ActiveSheet(), 1);
    EXPECT_TRUE(xls.GetSheetSelected(1));
    EXPECT_FALSE(xls.GetSheetSelected(2));
    EXPECT_EQ(RaisedError([&] { xls.NewFile(0); }), "core 5");
    // 65532 fails as a bad argument, while 65531 gets the message about the sheet cap in
    // NoEditPassesTheSheetCap.
    EXPECT_EQ(RaisedError([&] { xls.NewFile(65532); }), "core 5");
}

TEST(NewFile, WrittenCellsReadBack) {
    TXlsFile xls;
    xls.NewFile(2);
    xls.SetCellValue(1, 1, -1, 2.5);
    xls.SetCellValueOnSheet(2, 3, 2, -1, u"text");
    xls.SetCellFromString(2, 1, u"=A1*4+Sheet2!B3");
    EXPECT_EQ(xls.GetStringFromCell(1, 1).Value, u"2.5");
    EXPECT_EQ(xls.GetCellValue(2, 1).RichText.Value, u"=A1*4+Sheet2!B3");
    int32_t xf = 0;
    EXPECT_EQ(xls.GetCellValueOnSheet(2, 3, 2, xf).AsString().Value, u"text");
    // The text in row 3 does not count here, as it went to Sheet2 while the first sheet stayed
    // active.
    EXPECT_EQ(xls.RowCount(), 2);
}

TEST(InsertSheets, EmptySheetsKeepFormulasOnTheirSheets) {
    TXlsFile xls;
    EXPECT_EQ(RaisedError([&] { xls.InsertSheets(0, 1, 1); }), "core 2");
    xls.NewFile(3);
    xls.SetActiveSheet(2);
    xls.SetCellFromString(1, 1, u"=Sheet3!A1+Sheet1!B2");
    xls.SetCellValue(2, 1, -1, 7.0);
    // Two empty sheets go in front of sheet 1. Sheet1 to Sheet3 are taken, so they become Sheet4
    // and Sheet5, and the old Sheet2 moves from position 2 to 4.
    xls.InsertSheets(0, 1, 2);
    ASSERT_EQ(xls.SheetCount(), 5);
    EXPECT_EQ(xls.GetSheetName(1), u"Sheet4");
    EXPECT_EQ(xls.GetSheetName(2), u"Sheet5");
    EXPECT_EQ(xls.GetSheetName(4), u"Sheet2");
    // The active index stays, so another sheet is now the active one.
    EXPECT_EQ(xls.ActiveSheet(), 2);
    EXPECT_EQ(xls.RowCount(), 0);
    int32_t xf = 0;
    EXPECT_EQ(xls.GetCellValueOnSheet(4, 1, 1, xf).RichText.Value, u"=Sheet3!A1+Sheet1!B2");
    EXPECT_EQ(xls.GetCellValueOnSheet(4, 2, 1, xf).AsNumber(), 7.0);
    // Sheets inserted at the end.
    xls.InsertSheets(0, 6, 1);
    EXPECT_EQ(xls.GetSheetName(6), u"Sheet6");

    // With six sheets the position may run from 1 to 7 and the source from 0 to 6, 0 meaning empty
    // sheets; each of these calls misses one limit by one.
    EXPECT_EQ(RaisedError([&] { xls.InsertSheets(0, 0, 1); }), "core 5");
    EXPECT_EQ(RaisedError([&] { xls.InsertSheets(0, 8, 1); }), "core 5");
    EXPECT_EQ(RaisedError([&] { xls.InsertSheets(0, 1, 0); }), "core 5");
    EXPECT_EQ(RaisedError([&] { xls.InsertSheets(7, 1, 1); }), "core 5");
    EXPECT_EQ(xls.SheetCount(), 6);
}

TEST(InsertSheets, NoEditPassesTheSheetCap) {
    auto message = [](const std::function<void()>& edit) {
        try {
            edit();
        } catch (const ETabuloXlsAdapterException& e) {
            return std::string(e.what());
        }
        return std::string("none");
    };
    // The number in brackets is the count the edit would lead to, not the present one.
    const std::string past = "Too many sheets in the file (65531): Maximum is 65530.";
    TXlsFile xls;
    EXPECT_EQ(message([&] { xls.NewFile(65531); }), past);
    xls.NewFile(2);
    xls.SetCellValueOnSheet(2, 1, 1, -1, 7.0);
    EXPECT_EQ(message([&] { xls.InsertSheets(0, 2, 65529); }), past);
    EXPECT_EQ(message([&] { xls.InsertSheets(2, 1, 65529); }), past);
    EXPECT_EQ(xls.SheetCount(), 2);
    // Up to the cap itself every sheet comes.
    xls.InsertSheets(0, 2, 65528);
    ASSERT_EQ(xls.SheetCount(), 65530);
    int32_t xf = 0;
    EXPECT_EQ(xls.GetCellValueOnSheet(65530, 1, 1, xf).AsNumber(), 7.0);
    // Past it, every edit that adds sheets is refused with the cap and leaves the workbook as it was.
    EXPECT_EQ(message([&] { xls.InsertSheets(0, 1, 1); }), past);
    EXPECT_EQ(message([&] { xls.InsertSheets(65530, 65531, 1); }), past);
    EXPECT_EQ(message([&] { ApplyDumpEdits(xls, u"insert-sheets 1 2"); }), "Too many sheets in the file (65532): Maximum is 65530.");
    EXPECT_EQ(message([&] { ApplyDumpEdits(xls, u"copy-sheet 2 1"); }), past);
    EXPECT_EQ(RaisedError([&] { xls.InsertSheets(0, 1, 0); }), "core 5");
    EXPECT_EQ(xls.SheetCount(), 65530);
    // Deleting one makes room for one.
    xls.DeleteSheets(1, 1);
    // The deletion moved the sheet with 7.0 to 65529. A source other than 0 is copied, so the new
    // last sheet holds 7.0 too.
    xls.InsertSheets(65529, 65530, 1);
    EXPECT_EQ(xls.SheetCount(), 65530);
    EXPECT_EQ(xls.GetCellValueOnSheet(65530, 1, 1, xf).AsNumber(), 7.0);
}

} // namespace
