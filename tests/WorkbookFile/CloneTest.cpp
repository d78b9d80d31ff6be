// A copy of the workbook-file object that shares its model.
#include <gtest/gtest.h>

#include "common/TestUtil.h"
#include "tests/WorkbookFile/BuiltWorkbook.h"

using namespace tabulo;
using namespace tabulo::test;

namespace {

std::filesystem::path CorpusFile(const char* name) { return CorpusDir() / "excel" / "files" / name; }

// Reads the cell by explicit sheet number, so the result does not depend on which sheet is active
// in the object. The colour and XF outputs are required by the call and dropped here.
std::u16string ShownText(TXlsFile& f, int32_t sheet, int32_t row, int32_t col) {
    TUIColor color;
    int32_t xf = 0;
    return f.GetStringFromCellOnSheet(sheet, row, col, color, xf).ToString();
}

TEST(Clone, SharesTheModelAndLeavesTheSelectionAlone) {
    TABULO_REQUIRE_CORPUS();
    TXlsFile xls;
    xls.Open(CorpusFile("apachepoi_37684-2.xls"));
    ASSERT_EQ(xls.SheetCount(), 2);
    // These settings must be made before the clone is taken, because the checks below look for the
    // same values in the copy.
    xls.SetActiveSheet(1);
    xls.SetScreenScaling(150);
    xls.FormulaReferenceStyle = 1;
    xls.ValuesWithoutFormulaText = true;

    std::unique_ptr<TXlsFile> copy = xls.CloneWithoutSelection();
    EXPECT_TRUE(copy->SharesModel());
    // The flag is one-sided: the original answers false even while a copy uses its model.
    EXPECT_FALSE(xls.SharesModel());
    EXPECT_EQ(&copy->Workbook(), &xls.Workbook());
    EXPECT_EQ(copy->ActiveSheet(), 1);
    EXPECT_EQ(copy->ActiveFileName(), xls.ActiveFileName());
    EXPECT_EQ(copy->GetScreenScaling(), 150);
    EXPECT_EQ(copy->FormulaReferenceStyle, 1);
    EXPECT_TRUE(copy->ValuesWithoutFormulaText);
    EXPECT_EQ(copy->BiffGeneration(), 8);
    int32_t shownCells = 0;
    std::u16string someCell;
    int32_t someRow = 0, someCol = 0, someSheet = 0;
    // Compares 2 x 60 x 9 = 1080 cells, all by explicit sheet number, so neither object's active
    // sheet changes during the loop.
    for (int32_t sheet = 1; sheet <= 2; ++sheet)
        for (int32_t row = 1; row <= 60; ++row)
            for (int32_t col = 1; col <= 9; ++col) {
                const std::u16string text = ShownText(xls, sheet, row, col);
                // The counter moves only for non-empty texts, since && stops early on an empty
                // one. The first such cell is remembered for the check after the copy is gone.
                if (!text.empty() && shownCells++ == 0) {
                    someCell = text;
                    someSheet = sheet, someRow = row, someCol = col;
                }
                ASSERT_EQ(ShownText(*copy, sheet, row, col), text) << sheet << row << col;
            }
    // Without this, a block of empty cells would pass the comparison while proving nothing.
    ASSERT_GT(shownCells, 0);
    EXPECT_EQ(copy->GetDocumentPropertyText(65550), xls.GetDocumentPropertyText(65550));

    // Another active sheet in the copy: the workbook still shows and selects the first.
    copy->SetActiveSheet(2);
    EXPECT_EQ(copy->ActiveSheet(), 2);
    EXPECT_EQ(xls.ActiveSheet(), 1);
    EXPECT_TRUE(xls.GetSheetSelected(1));
    EXPECT_FALSE(xls.GetSheetSelected(2));
    // The model counts sheets from 0, the file object from 1, so sheet 1 is 0 here.
    EXPECT_EQ(xls.Workbook().GetActiveSheet(), 0);

    // The original moves the selection, as always.
    xls.SetActiveSheet(2);
    EXPECT_FALSE(xls.GetSheetSelected(1));
    EXPECT_TRUE(xls.GetSheetSelected(2));
    xls.SetActiveSheet(1);

    // Edits through either object are edits of the one model and the shared holders.
    copy->SetActiveSheet(1);
    // Row heights go to the active sheet, so both objects have to be on sheet 1 for the 777 to be
    // read back through the other.
    copy->SetRowHeight(3, 777);
    EXPECT_EQ(xls.GetRowHeight(3), 777);
    copy->SetStandardDocumentProperty(2, u"Shared title");
    EXPECT_EQ(xls.GetStandardDocumentProperty(2), u"Shared title");
    xls.SetCustomProperty(u"Both", CustomPropertyInteger, false, u"7");
    TDocumentCustomProperty p;
    EXPECT_TRUE(copy->GetCustomProperty(u"Both", p));
    copy->Protection().SetOpenPassword(u"secret");
    EXPECT_EQ(xls.Protection().GetOpenPassword(), u"secret");

    // Dropping the copy frees nothing the original uses.
    copy.reset();
    EXPECT_EQ(xls.GetRowHeight(3), 777);
    EXPECT_EQ(xls.GetStandardDocumentProperty(2), u"Shared title");
    EXPECT_EQ(ShownText(xls, someSheet, someRow, someCol), someCell);
}

TEST(Clone, OpeningThroughTheCopyLeavesTheOriginal) {
    TABULO_REQUIRE_CORPUS();
    TXlsFile xls;
    xls.Open(CorpusFile("apachepoi_37684-2.xls"));
    const std::u16string company = xls.GetDocumentPropertyText(65550);
    // The original's text must be non-empty, or the empty one expected from the copy after its
    // Open would not show that the properties were replaced.
    ASSERT_FALSE(company.empty());
    std::unique_ptr<TXlsFile> copy = xls.CloneWithoutSelection();
    copy->Open(DataDir() / "WorkbookFile" / "background.xls");
    EXPECT_FALSE(copy->SharesModel());
    EXPECT_NE(&copy->Workbook(), &xls.Workbook());
    EXPECT_EQ(copy->GetDocumentPropertyText(65550), u"");
    EXPECT_EQ(xls.GetDocumentPropertyText(65550), company);
    EXPECT_EQ(xls.SheetCount(), 2);
    // The copy now owns its model and selects as any file object does.
    copy->SetActiveSheet(1);
    EXPECT_TRUE(copy->GetSheetSelected(1));
}

TEST(Clone, BeforeAnyOpen) {
    TXlsFile xls;
    std::unique_ptr<TXlsFile> copy = xls.CloneWithoutSelection();
    // Sheets are numbered from 1, so 0 means there is no active sheet. Cloning an object without a
    // workbook succeeds; only selecting a sheet in the copy raises the error.
    EXPECT_EQ(copy->ActiveSheet(), 0);
    EXPECT_EQ(RaisedError([&] { copy->SetActiveSheet(1); }), "core 2");
}

} // namespace
