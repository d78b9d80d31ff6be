// Inserting, deleting, moving, copying and clearing ranges through the workbook file: cells,
// formulas of every sheet, names, merged cells, hyperlinks, page breaks and pictures follow.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <sstream>

#include "Source/Core/Foundation/FormatSettings.h"
#include "Source/XlsAdapter/Drawing/Drawing.h"
#include "Source/XlsAdapter/Drawing/EscherAnchors.h"
#include "Source/XlsAdapter/Drawing/EscherCaches.h"
#include "Source/XlsAdapter/Drawing/EscherShapes.h"
#include "Source/XlsAdapter/Formulas/FormulaTextOutput.h"
#include "Source/XlsAdapter/Model/ColInfoList.h"
#include "Source/XlsAdapter/Model/PageBreaks.h"
#include "Source/XlsAdapter/Model/Sheet.h"
#include "Source/XlsAdapter/Model/SheetGlobals.h"
#include "Source/XlsAdapter/Model/Workbook.h"
#include "Source/XlsAdapter/WorkbookFile/ModelDump.h"
#include "common/TestUtil.h"
#include "tests/WorkbookFile/BuiltWorkbook.h"

using namespace tabulo;
using namespace tabulo::test;

namespace {

class RangeEditing : public ::testing::Test {
protected:
    void SetUp() override {
        FCulture = TTabuloFormatSettings::Create(u"en-US");
        ASSERT_TRUE(FCulture);
        FScope = std::make_unique<TCultureScope>(*FCulture);
        TBuiltWorkbook b(Xls);
        b.AddSheet(u"Data");
        b.AddSheet(u"Other");
        for (int32_t r = 1; r <= 10; ++r) b.Number(1, r, 1, r * 10);
        b.Adopt();
    }
    void Formula(int32_t row, int32_t col, const std::u16string& text, int32_t sheet = 1) {
        Xls.SetCellValueOnSheet(sheet, row, col, -1, TCellValue(TFormula::Create(text)));
    }
    std::u16string Text(int32_t row, int32_t col, int32_t sheet = 1) {
        int32_t xf = 0;
        const TCellValue v = Xls.GetCellValueOnSheet(sheet, row, col, xf);
        return v.IsFormula() ? v.RichText.Value : u"";
    }
    double Number(int32_t row, int32_t col, int32_t sheet = 1) {
        int32_t xf = 0;
        return Xls.GetCellValueOnSheet(sheet, row, col, xf).AsNumber();
    }
    bool Empty(int32_t row, int32_t col, int32_t sheet = 1) {
        int32_t xf = 0;
        return Xls.GetCellValueOnSheet(sheet, row, col, xf).IsEmpty();
    }
    std::u16string NameFormula(const std::u16string& name) {
        return Xls.GetNamedRangeByIndex(Xls.FindNamedRange(name, 0)).RangeFormula;
    }

    TXlsFile Xls;
    std::unique_ptr<TTabuloFormatSettings> FCulture;
    std::unique_ptr<TCultureScope> FScope;
};

TEST_F(RangeEditing, InsertingAndDeletingWholeRowsMovesEveryReference) {
    Formula(1, 2, u"=A5");
    Formula(2, 2, u"=$A$6+A4");
    Formula(3, 2, u"=SUM(A4:A7)");
    Formula(4, 2, u"=SUM(A:A)");
    Formula(1, 1, u"=Data!A5+Data!A2", 2);
    Formula(2, 1, u"=A5", 2);
    Xls.AddNamedRange(TXlsNamedRange(u"Rng", 1, 5, 1, 6, 1, 0, u"=Data!$A$5:$A$6"));

    Xls.InsertRows(5, 2, 1);
    EXPECT_EQ(Number(4, 1), 40);
    EXPECT_TRUE(Empty(5, 1));
    EXPECT_TRUE(Empty(6, 1));
    EXPECT_EQ(Number(7, 1), 50);
    EXPECT_EQ(Number(12, 1), 100);
    EXPECT_EQ(Text(1, 2), u"=A7");
    EXPECT_EQ(Text(2, 2), u"=$A$8+A4");
    EXPECT_EQ(Text(3, 2), u"=SUM(A4:A9)");
    EXPECT_EQ(Text(4, 2), u"=SUM(A:A)");
    EXPECT_EQ(Text(1, 1, 2), u"=Data!A7+Data!A2");
    // A plain reference on another sheet names that sheet, not the edited one.
    EXPECT_EQ(Text(2, 1, 2), u"=A5");
    EXPECT_EQ(NameFormula(u"Rng"), u"=Data!$A$7:$A$8");

    // Deleting the rows that were pushed down makes the references into them #REF!.
    Xls.DeleteRows(7, 2, 1);
    EXPECT_EQ(Number(7, 1), 70);
    EXPECT_EQ(Text(1, 2), u"=#REF!");
    EXPECT_EQ(Text(2, 2), u"=#REF!+A4");
    EXPECT_EQ(Text(3, 2), u"=SUM(A4:A7)");
    EXPECT_EQ(Text(1, 1, 2), u"=Data!#REF!+Data!A2");
    EXPECT_EQ(NameFormula(u"Rng"), u"=Data!#REF!");
}

TEST_F(RangeEditing, ColumnsBandsAndMoves) {
    Formula(1, 3, u"=A1+B1");
    Formula(2, 3, u"=$B$2*2");
    Xls.SetColWidth(3, 5000);
    Xls.InsertColumns(2, 3, 1);
    EXPECT_EQ(Xls.GetColWidth(6), 5000);
    EXPECT_EQ(Text(1, 6), u"=A1+E1");
    EXPECT_EQ(Text(2, 6), u"=$E$2*2");
    Xls.DeleteColumns(5, 1, 1);
    EXPECT_EQ(Text(1, 5), u"=A1+#REF!");

    // A band deletion moves only its own columns.
    Xls.DeleteRange(TXlsCellRange::Create(2, 1, 3, 1), TTbuInsertMode::ShiftRangeDown, 1);
    EXPECT_EQ(Number(2, 1), 40);
    EXPECT_EQ(Number(8, 1), 100);
    EXPECT_TRUE(Empty(9, 1));
    EXPECT_EQ(Text(2, 5), u"=#REF!*2");

    // A move takes the references to its cells along; references to the cells it lands on break.
    Formula(1, 8, u"=A4+A2+C3");
    Xls.MoveRange(TXlsCellRange::Create(1, 1, 4, 1), 3, 3, 1);
    EXPECT_TRUE(Empty(1, 1));
    EXPECT_EQ(Number(3, 3), 10);
    EXPECT_EQ(Number(6, 3), 60);
    EXPECT_EQ(Text(1, 8), u"=C6+C4+#REF!");
}

TEST_F(RangeEditing, CopiesMoveRelativePartsAndForgetResults) {
    Formula(1, 2, u"=A1*$A$2");
    Xls.InsertAndCopyRange(TXlsCellRange::Create(1, 2, 1, 2), 4, 2, 2, TTbuInsertMode::NoneDown);
    EXPECT_EQ(Text(4, 2), u"=A4*$A$2");
    EXPECT_EQ(Text(5, 2), u"=A5*$A$2");
    int32_t xf = 0;
    EXPECT_TRUE(Xls.GetCellValueOnSheet(1, 4, 2, xf).FormulaResult.IsEmpty());

    // Inserting copies pushes the range's columns down; column A stays.
    Xls.InsertAndCopyRange(TXlsCellRange::Create(1, 2, 1, 2), 2, 2, 1, TTbuInsertMode::ShiftRangeDown);
    EXPECT_EQ(Text(2, 2), u"=A2*$A$2");
    EXPECT_EQ(Text(5, 2), u"=A4*$A$2");
    EXPECT_EQ(Number(5, 1), 50);
    // Formats-only copies leave blanks with the source's format.
    Xls.InsertAndCopyRange(TXlsCellRange::Create(1, 2, 1, 2), 20, 2, 1, TTbuInsertMode::NoneDown,
                           TRangeCopyMode::Formats);
    EXPECT_TRUE(Empty(20, 2));
    EXPECT_EQ(Xls.GetCellXF(20, 2), Xls.GetCellXF(1, 2));
}

TEST_F(RangeEditing, MergedCellsHyperlinksAndBreaksFollow) {
    Xls.MergeCells(6, 2, 7, 3);
    Xls.AddHyperLink(TXlsCellRange::Create(8, 1, 8, 1), THyperLink::Create(0, u"https://example.org/", u"", u"", u""));
    Xls.InsertHPageBreak(9, false);
    Xls.InsertRows(3, 2, 1);
    EXPECT_EQ(Xls.GetCellMergedRange(8, 2), TXlsCellRange::Create(8, 2, 9, 3));
    EXPECT_EQ(Xls.GetHyperLinkCellRange(1), TXlsCellRange::Create(10, 1, 10, 1));
    EXPECT_TRUE(Xls.HasHPageBreak(11));
    Xls.DeleteRows(8, 3, 1);
    EXPECT_EQ(Xls.GetCellMergedRange(8, 2), TXlsCellRange::Create(8, 2, 8, 2));

    // The row above deleted rows keeps no higher keep-together level than the rows it was tied to.
    Xls.KeepRowsTogether(2, 3, 2, true);
    Xls.KeepRowsTogether(3, 4, 1, true);
    Xls.KeepRowsTogether(4, 5, 2, true);
    Xls.DeleteRows(3, 2, 1);
    EXPECT_EQ(Xls.GetKeepRowsTogether(2), 1);
}

// The active sheet's links as "range text", sorted; fails the test when two links share a cell.
std::vector<std::string> LinkLayout(TXlsFile& xls) {
    std::vector<std::string> out;
    std::vector<TXlsCellRange> ranges;
    for (int32_t i = 1; i <= xls.HyperLinkCount(); ++i) {
        const TXlsCellRange r = xls.GetHyperLinkCellRange(i);
        for (const TXlsCellRange& o : ranges)
            if (r.Top <= o.Bottom && o.Top <= r.Bottom && r.Left <= o.Right && o.Left <= r.Right)
                ADD_FAILURE() << "two links on one cell at link " << i;
        ranges.push_back(r);
        std::string text = ToUtf8(TCellAddress::Create(r.Top, r.Left).CellRef());
        if (r.Bottom != r.Top || r.Right != r.Left) text += ":" + ToUtf8(TCellAddress::Create(r.Bottom, r.Right).CellRef());
        out.push_back(text + " " + ToUtf8(xls.GetHyperLink(i).Text));
    }
    std::sort(out.begin(), out.end());
    return out;
}

TEST_F(RangeEditing, PastesAndMovesReplaceTheLinksOfTheCellsTheyLandOn) {
    auto link = [&](int32_t top, int32_t left, int32_t bottom, int32_t right, const char16_t* text) {
        Xls.AddHyperLink(TXlsCellRange::Create(top, left, bottom, right), THyperLink::Create(hlUrl, text, u"", u"", u""));
    };
    // The block A1:B3 holds a on A2 and b on B1:B2; t lies on D4 and w over E8:F8.
    auto build = [&] {
        while (Xls.HyperLinkCount() > 0) Xls.DeleteHyperLink(1);
        link(2, 1, 2, 1, u"a");
        link(1, 2, 2, 2, u"b");
        link(4, 4, 4, 4, u"t");
        link(8, 5, 8, 6, u"w");
    };
    using V = std::vector<std::string>;
    const TXlsCellRange block = TXlsCellRange::Create(1, 1, 3, 2);
    // Two copies on D4:E9, apart from the block: t goes, w keeps the cell outside them.
    build();
    Xls.InsertAndCopyRange(block, 4, 4, 2, TTbuInsertMode::NoneDown, TRangeCopyMode::All, 1);
    EXPECT_EQ(LinkLayout(Xls), (V{"A2 a", "B1:B2 b", "D5 a", "D8 a", "E4:E5 b", "E7:E8 b", "F8 w"}));
    // Pasted again on the same cells, nothing doubles.
    Xls.InsertAndCopyRange(block, 4, 4, 2, TTbuInsertMode::NoneDown, TRangeCopyMode::All, 1);
    EXPECT_EQ(Xls.HyperLinkCount(), 7);
    // A paste that copies no cells' links keeps those of the cells it lands on.
    Xls.InsertAndCopyRange(TXlsCellRange::Create(20, 1, 22, 2), 4, 4, 1, TTbuInsertMode::NoneDown,
                           TRangeCopyMode::Formats, 1);
    EXPECT_EQ(Xls.HyperLinkCount(), 7);
    // A block without links clears them.
    Xls.InsertAndCopyRange(TXlsCellRange::Create(20, 1, 22, 2), 4, 4, 1, TTbuInsertMode::NoneDown,
                           TRangeCopyMode::All, 1);
    EXPECT_EQ(LinkLayout(Xls), (V{"A2 a", "B1:B2 b", "D8 a", "E7:E8 b", "F8 w"}));

    // Copies that start on the block itself read it as it was: b keeps B1, the rest is copies.
    build();
    Xls.InsertAndCopyRange(block, 2, 1, 3, TTbuInsertMode::NoneDown, TRangeCopyMode::All, 1);
    EXPECT_EQ(LinkLayout(Xls), (V{"A3 a", "A6 a", "A9 a", "B1 b", "B2:B3 b", "B5:B6 b", "B8:B9 b", "D4 t", "E8:F8 w"}));
    build();
    Xls.InsertAndCopyRange(block, 2, 1, 1000, TTbuInsertMode::NoneDown, TRangeCopyMode::All, 1);
    EXPECT_EQ(Xls.HyperLinkCount(), 2000 + 3);
    // The last copy of a lands in the last block, A2999:B3001.
    EXPECT_EQ(Xls.GetHyperLinkCellRange(Xls.HyperLinkCount()), TXlsCellRange::Create(3000, 1, 3000, 1));
    // Copies inserted with the rows pushed down land on room of their own.
    build();
    Xls.InsertAndCopyRange(block, 4, 1, 1, TTbuInsertMode::ShiftRangeDown, TRangeCopyMode::All, 1);
    EXPECT_EQ(LinkLayout(Xls), (V{"A2 a", "A5 a", "B1:B2 b", "B4:B5 b", "D4 t", "E8:F8 w"}));

    // A move takes its links along and the cells it lands on (E7:F9) lose theirs: w goes, x
    // keeps its cells above and below them.
    build();
    link(6, 5, 10, 5, u"x");
    Xls.MoveRange(block, 7, 5, 1);
    EXPECT_EQ(LinkLayout(Xls), (V{"D4 t", "E10 x", "E6 x", "E8 a", "F7:F8 b"}));
    build();
    link(1, 3, 12, 3, u"c");
    Xls.MoveRange(block, 5, 2, 1);
    EXPECT_EQ(LinkLayout(Xls), (V{"B6 a", "C1:C4 c", "C5:C6 b", "C8:C12 c", "D4 t", "E8:F8 w"}));
}

TEST_F(RangeEditing, RefusedEditsChangeNothing) {
    Formula(1, 2, u"=A10");
    Xls.SetCellValue(TbuConsts::MaxRowCount, 1, -1, 1.0);
    Xls.SetCellValue(1, TbuConsts::MaxColumnCount, -1, 1.0);
    Xls.MergeCells(TbuConsts::MaxRowCount - 1, 3, TbuConsts::MaxRowCount, 3);
    struct TCase {
        const char* What;
        std::function<void()> Edit;
        int Code;
    };
    const std::vector<TCase> cases = {
        {"rows past the last row", [&] { Xls.InsertRows(2, 1, 1); }, 49},
        {"merged range past the last row",
         [&] { Xls.InsertRange(TXlsCellRange::Create(2, 3, 2, 3), 1, TTbuInsertMode::ShiftRangeDown, 1); }, 49},
        {"columns past the last column", [&] { Xls.InsertColumns(1, 1, 1); }, 50},
        {"more rows than a sheet has", [&] { Xls.InsertRows(1, TbuConsts::MaxRowCount + 1, 1); }, 43},
        {"more columns than a sheet has", [&] { Xls.InsertColumns(1, TbuConsts::MaxColumnCount + 1, 1); }, 44},
        {"move off the sheet", [&] { Xls.MoveRange(TXlsCellRange::Create(1, 1, 2, 1), TbuConsts::MaxRowCount, 1, 1); }, 45},
        {"move before the first column", [&] { Xls.MoveRange(TXlsCellRange::Create(1, 1, 2, 1), 1, 0, 1); }, 45},
        {"copy into its own source",
         [&] { Xls.InsertAndCopyRange(TXlsCellRange::Create(1, 1, 4, 1), 3, 1, 1, TTbuInsertMode::ShiftRangeDown); }, 69},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(AdapterCode(c.Edit), c.Code) << c.What;
        EXPECT_EQ(Text(1, 2), u"=A10") << c.What;
        EXPECT_EQ(Number(10, 1), 100) << c.What;
    }
}

TEST_F(RangeEditing, ArraysMoveWholeOrNotAtAll) {
    Xls.SetCellValue(3, 2, -1, TCellValue(TFormula::Create(u"{=A1:A2*2}", {}, TFormulaSpan::Create(2, 1, true))));
    Formula(1, 4, u"=B4");
    // Rows inserted above move the whole array and what points at it.
    Xls.InsertRows(1, 1, 1);
    EXPECT_EQ(Text(4, 2), u"={=A2:A3*2}");
    EXPECT_EQ(Text(5, 2), u"={=A2:A3*2}");
    EXPECT_EQ(Text(2, 4), u"=B5");
    const int32_t before = Xls.GetCellValue(4, 2).FormulaSpan.RowCount();
    struct TCase {
        const char* What;
        std::function<void()> Edit;
    };
    const std::vector<TCase> cases = {
        {"deleting part of it", [&] { Xls.DeleteRows(5, 1, 1); }},
        {"moving part of it", [&] { Xls.MoveRange(TXlsCellRange::Create(4, 2, 4, 2), 1, 6, 1); }},
        {"moving onto its master", [&] { Xls.MoveRange(TXlsCellRange::Create(1, 1, 1, 2), 4, 1, 1); }},
        {"inserting rows through it", [&] { Xls.InsertRange(TXlsCellRange::Create(5, 1, 5, 3), 1, TTbuInsertMode::ShiftRangeDown, 1); }},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(AdapterCode(c.Edit), 71) << c.What;
        EXPECT_EQ(Text(5, 2), u"={=A2:A3*2}") << c.What;
        EXPECT_EQ(Xls.GetCellValue(4, 2).FormulaSpan.RowCount(), before) << c.What;
    }
    // A data table is refused the same way, with its own error.
    Xls.SetDataTable(TXlsCellRange::Create(12, 6, 14, 7), TCellAddress::Create(1, 1), TCellAddress::Create(2, 1));
    const std::vector<TCase> tableCases = {
        {"deleting a row of a table", [&] { Xls.DeleteRows(13, 1, 1); }},
        {"inserting cells into a table", [&] { Xls.InsertRange(TXlsCellRange::Create(13, 6, 13, 7), 1, TTbuInsertMode::ShiftRangeDown, 1); }},
        {"moving part of a table", [&] { Xls.MoveRange(TXlsCellRange::Create(12, 6, 12, 7), 30, 1, 1); }},
    };
    for (const TCase& c : tableCases) EXPECT_EQ(AdapterCode(c.Edit), 70) << c.What;
    // Moved whole, the array keeps its references.
    Xls.MoveRange(TXlsCellRange::Create(4, 2, 5, 2), 8, 5, 1);
    EXPECT_EQ(Text(8, 5), u"={=A2:A3*2}");
    EXPECT_EQ(Text(9, 5), u"={=A2:A3*2}");
    EXPECT_EQ(Text(2, 4), u"=E9");
}

TEST_F(RangeEditing, DeletingSheetsAndNamesRenumbersEveryNameReference) {
    auto add = [&](const char16_t* name, int32_t scope, const char16_t* formula) {
        Xls.AddNamedRange(TXlsNamedRange::CreateScoped(name, 1, 1, 1, 1, 1, 0, formula, scope));
    };
    add(u"Gone", 2, u"=Other!$A$1");
    add(u"Used", 2, u"=Other!$A$2");
    // Two names that refer to each other, scoped to the sheet that goes: marking them must end.
    add(u"Pong", 2, u"=1");
    add(u"Ping", 2, u"=Other!Pong+1");
    add(u"Pong", 2, u"=Other!Ping+1");
    add(u"Wb", 0, u"=Data!$A$3");
    Formula(1, 2, u"=Other!Used*2");
    Formula(2, 2, u"=Wb+Other!Ping");
    Formula(3, 2, u"=Other!A1+1");
    ASSERT_EQ(Xls.NamedRangeCount(), 5);
    EXPECT_EQ(Xls.GetDeletedNamedRanges(), (std::vector<bool>{true, false, false, false, false}));

    Xls.DeleteSheets(2, 1);
    EXPECT_EQ(Xls.SheetCount(), 1);
    ASSERT_EQ(Xls.NamedRangeCount(), 4);
    EXPECT_EQ(Xls.FindNamedRange(u"Gone", 0), -1);
    // The used names live on in the workbook scope, and every reference follows the renumbering.
    // (A sheet-qualified name keeps pointing through the deleted sheet's entry.)
    EXPECT_NE(Text(1, 2).find(u"Used*2"), std::u16string::npos);
    EXPECT_NE(Text(2, 2).find(u"=Wb+"), std::u16string::npos);
    EXPECT_NE(Text(2, 2).find(u"Ping"), std::u16string::npos);
    EXPECT_NE(Text(3, 2).find(u"#REF!"), std::u16string::npos);
    EXPECT_EQ(NameFormula(u"Wb"), u"=Data!$A$3");
    EXPECT_NE(NameFormula(u"Ping").find(u"Pong+1"), std::u16string::npos);

    // A used name stays without its formula; an unused one goes and the later ones move up.
    const int32_t used = Xls.FindNamedRange(u"Used", 0);
    Xls.DeleteNamedRange(used);
    EXPECT_EQ(Xls.NamedRangeCount(), 4);
    Xls.SetCellValue(1, 2, -1, 1.0);
    Xls.DeleteNamedRange(used);
    EXPECT_EQ(Xls.NamedRangeCount(), 3);
    EXPECT_NE(Text(2, 2).find(u"Ping"), std::u16string::npos);
    EXPECT_EQ(AdapterCode([&] { Xls.DeleteSheets(1, 1); }), 101);
}

// A count reaching past the last sheet deletes up to it, at every level; only a first sheet
// beyond the list, or the deletion of every sheet, is refused.
TEST_F(RangeEditing, SheetDeletionPastTheEndStopsAtTheLastSheet) {
    Xls.InsertSheets(0, 3, 3);
    ASSERT_EQ(Xls.SheetCount(), 5);
    Formula(1, 2, u"=Other!A1+1");
    ApplyDumpEdits(Xls, u"delete-sheets 4 1000");
    EXPECT_EQ(Xls.SheetCount(), 3);
    Xls.Workbook().DeleteSheets(2, 7);
    ASSERT_EQ(Xls.SheetCount(), 2);
    EXPECT_EQ(Xls.GetSheetName(2), u"Other");
    EXPECT_EQ(Text(1, 2), u"=Other!A1+1");
    // Past the last sheet there is nothing to delete.
    Xls.Workbook().DeleteSheets(2, 1);
    EXPECT_EQ(Xls.SheetCount(), 2);
    EXPECT_EQ(RaisedError([&] { Xls.Workbook().DeleteSheets(3, 1); }), "adapter 34");
    try {
        Xls.DeleteSheets(4, 1);
        ADD_FAILURE() << "a first sheet past the list is refused";
    } catch (const ETabuloXlsAdapterException& e) {
        EXPECT_EQ(e.ErrorCode(), 34);
        EXPECT_NE(e.Message().find(u"\"4\""), std::u16string::npos) << ToUtf8(e.Message());
    }
    EXPECT_EQ(AdapterCode([&] { ApplyDumpEdits(Xls, u"delete-sheets 1 1000"); }), 101);
    EXPECT_EQ(Xls.SheetCount(), 2);
}

// Many writers store a column format "to the end" as COLINFO up to column 256: inserting columns
// keeps that run at the sheet's end, every column after the insertion keeps its width, and the
// model dumps as before.
TEST(RangeEditingColumns, ColumnRunToTheEndStaysThereOnInsert) {
    TABULO_REQUIRE_CORPUS();
    TXlsFile xls;
    xls.Open(CorpusDir() / "excel" / "files" / "apachepoi_named-cell-in-formula-test.xls");
    xls.SetActiveSheet(1);
    const int32_t width = xls.GetColWidth(3);
    ApplyDumpEdits(xls, u"insert-cols 1 B 1");
    xls.InsertColumns(1, 100, 1);
    const TColInfoList* cols = xls.Workbook().GetWorksheet(0).ColumnInfo.IfCreated();
    ASSERT_TRUE(cols && cols->Count() >= 1);
    EXPECT_EQ(cols->ItemAt(cols->Count() - 1)->Last, TColInfoList::Limit);
    EXPECT_LE(cols->ItemAt(cols->Count() - 1)->First, 102);
    EXPECT_EQ(xls.GetColWidth(TbuConsts::MaxColumnCount), width);
    EXPECT_EQ(xls.GetColWidth(400), width);
    // The run to the end does not make every column a used one.
    EXPECT_LT(xls.ColCount(), 1000);
    std::ostringstream out;
    EXPECT_NO_THROW(DumpModel(xls, u"cols", TModelDumpOptions{}, out));
}

TEST(RangeEditingMacros, SheetsOfAWorkbookWithMacrosStay) {
    TABULO_REQUIRE_CORPUS();
    TXlsFile xls;
    xls.Open(CorpusDir() / "excel" / "files" / "number_format_russian.xlsm");
    const int32_t sheets = xls.SheetCount();
    EXPECT_EQ(AdapterCode([&] { xls.DeleteSheets(1, 1); }), 47);
    EXPECT_EQ(xls.SheetCount(), sheets);
}

TEST_F(RangeEditing, CopiedSheetCarriesItsPartsAndNames) {
    Xls.MergeCells(2, 2, 3, 3);
    Xls.AddHyperLink(TXlsCellRange::Create(8, 1, 8, 1), THyperLink::Create(0, u"https://example.org/", u"", u"", u""));
    Xls.InsertHPageBreak(9, false);
    Xls.AddNamedRange(TXlsNamedRange::CreateScoped(u"Loc", 1, 1, 1, 1, 1, 0, u"=Data!$A$1", 1));
    Formula(1, 2, u"=Data!A2+Loc+Other!A1");
    Xls.InsertSheets(1, 3, 1);
    ASSERT_EQ(Xls.SheetCount(), 3);
    const std::u16string copy = Xls.GetSheetName(3);
    EXPECT_EQ(Number(10, 1, 3), 100);
    EXPECT_EQ(Text(1, 2, 3), u"=" + copy + u"!A2+Loc+Other!A1");
    // The source keeps its own references and name.
    EXPECT_EQ(Text(1, 2, 1), u"=Data!A2+Loc+Other!A1");
    EXPECT_EQ(Xls.GetNamedRangeByIndex(Xls.FindNamedRange(u"Loc", 3)).RangeFormula, u"=" + copy + u"!$A$1");
    Xls.SetActiveSheet(3);
    EXPECT_EQ(Xls.GetCellMergedRange(3, 3), TXlsCellRange::Create(2, 2, 3, 3));
    EXPECT_EQ(Xls.GetHyperLinkCellRange(1), TXlsCellRange::Create(8, 1, 8, 1));
    EXPECT_TRUE(Xls.HasHPageBreak(9));
}

TEST_F(RangeEditing, AShallowCopyCarriesTheSheetSettingsWithoutContent) {
    Xls.MergeCells(2, 2, 3, 3);
    Xls.InsertHPageBreak(9, false);
    Xls.SetSheetZoom(150);
    Xls.SetDefaultRowHeight(400);
    Xls.SetDefaultColWidth(3000);
    TSheet& source = Xls.Workbook().GetWorksheet(0);
    TSheetProtectionOptions protection = source.GetProtectionOptions();
    protection.Contents = true;
    source.SetProtectionOptions(protection);
    source.SetSelected(true);

    std::unique_ptr<TSheet> copy = Xls.Workbook().CopySheetShallow(0);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(dynamic_cast<TWorkSheet*>(copy.get()), nullptr);
    EXPECT_EQ(copy->GetZoom(), 150);
    EXPECT_EQ(copy->GetDefaultRowHeight(false), source.GetDefaultRowHeight(false));
    EXPECT_EQ(Xls.GetDefaultRowHeight(), 400);
    EXPECT_EQ(copy->ColumnInfo->DefaultColWidth(), source.ColumnInfo->DefaultColWidth());
    EXPECT_TRUE(copy->GetProtectionOptions().Contents);
    ASSERT_TRUE(copy->SheetGlobals->HPageBreaks);
    EXPECT_EQ(copy->SheetGlobals->HPageBreaks->Count(), 1);
    EXPECT_FALSE(copy->IsSelected());
    // No content: cells, merged ranges and names stay with the source.
    EXPECT_TRUE(!copy->Cells.IfCreated() || copy->Cells->Count() == 0);
    EXPECT_TRUE(!copy->MergedCells.IfCreated() || copy->MergedCells->Ranges().ToCellRanges(false).empty());
    EXPECT_EQ(Xls.SheetCount(), 2);
    // The copy's settings are its own.
    copy->SetZoom(80);
    EXPECT_EQ(source.GetZoom(), 150);
    EXPECT_EQ(RaisedError([&] { Xls.Workbook().CopySheetShallow(2); }), "adapter 34");
}

TEST_F(RangeEditing, DumpEditsReadTheirOperations) {
    Formula(1, 3, u"=A2+B1");
    ApplyDumpEdits(Xls, u"insert-rows 1 5 2; delete-cols Data B 1;move-range 1 A1:A3 C20 ; clear-range 1 A12 all");
    EXPECT_EQ(Number(20, 3), 10);
    EXPECT_TRUE(Empty(1, 1));
    EXPECT_TRUE(Empty(12, 1));
    EXPECT_EQ(Text(1, 2), u"=C21+#REF!");
    for (const char16_t* bad : {u"insert-rows 1 5", u"unknown 1", u"insert-range 1 A1 1 sideways", u"copy-range 1 A1 B"})
        EXPECT_NE(RaisedError([&] { ApplyDumpEdits(Xls, bad); }), "none") << ToUtf8(bad);
}

// The ranges of each conditional-format block and of each validation with the text of their first
// formula, measured from where the readers measure it (the first range's corner, the first cell).
std::vector<std::string> FeatureTexts(TXlsFile& xls, int32_t sheetIndex = 0) {
    TSheet& sheet = xls.Workbook().GetWorksheet(sheetIndex);
    std::vector<std::string> out;
    auto describe = [&](const TRangeValuesList& ranges, TParsedTokenList* tokens, int32_t row, int32_t col) {
        std::string text;
        for (const TXlsCellRange& r : ranges.ToCellRanges(true))
            text += ToUtf8(TCellAddress::Create(r.Top, r.Left).CellRef()) +
                    (r.Top == r.Bottom && r.Left == r.Right ? "" : ":" + ToUtf8(TCellAddress::Create(r.Bottom, r.Right).CellRef())) +
                    " ";
        TFormulaTextOptions o;
        o.OmitEquals = true;
        o.BaseRow = row;
        o.BaseCol = col;
        o.Workbook = &xls;
        out.push_back(text + (tokens ? ToUtf8(TFormulaConvertInternalToText::TokensToText(*tokens, o)) : "-"));
    };
    if (TConditionalFormatDXFList* formats = sheet.ConditionalFormats.IfCreated())
        for (int32_t i = 0; i < formats->Count(); ++i) {
            const TConditionalFormatDXF& b = formats->GetItem(i);
            const TExcelRange& first = b.Ranges->GetRange(0);
            describe(*b.Ranges, b.Rules[0]->Formula1.get(), first.FirstRow, first.FirstCol);
        }
    if (TDataValidationList* validations = sheet.DataValidations.IfCreated())
        for (int32_t i = 0; i < validations->Count(); ++i) {
            const TDataValidation& v = validations->GetItem(i);
            const TCellAddress first = *v.Ranges->FirstCell();
            describe(*v.Ranges, v.Formula1.get(), first.Row, first.Col);
        }
    return out;
}

TEST(RangeEditingFeatures, ConditionalFormatsAndValidationsFollowTheCells) {
    auto culture = TTabuloFormatSettings::Create(u"en-US");
    TCultureScope scope(*culture);
    TXlsFile xls;
    xls.Open(DataDir() / "WorkbookFile" / "edit-features.xlsx");
    using V = std::vector<std::string>;
    ASSERT_EQ(FeatureTexts(xls), (V{"B2:B10 $A2>5", "D5:D6 E5 D$1", "F1 Lim>1", "C3:C8 $A$1:$A$3", "G2 Only<C1"}));
    struct TStep {
        const char* What;
        std::function<void()> Edit;
        V Expected;
    };
    const std::vector<TStep> steps = {
        {"two rows inserted at the top", [&] { xls.InsertRows(1, 2, 1); },
         {"B4:B12 $A4>5", "D7:D8 E7 D$3", "F3 Lim>1", "C5:C10 $A$3:$A$5", "G4 Only<C3"}},
        {"row 5 deleted", [&] { xls.DeleteRows(5, 1, 1); },
         {"B4:B11 $A4>5", "D6:D7 E6 D$3", "F3 Lim>1", "C5:C9 $A$3:$A$4", "G4 Only<C3"}},
        // The moved block takes its ranges along; what the rule looks at stays where it was.
        {"D6:E7 moved to H20", [&] { xls.MoveRange(TXlsCellRange::Create(6, 4, 7, 5), 20, 8, 1); },
         {"B4:B11 $A4>5", "H20:H21 I20 D$3", "F3 Lim>1", "C5:C9 $A$3:$A$4", "G4 Only<C3"}},
        {"column A deleted", [&] { xls.DeleteColumns(1, 1, 1); },
         {"A4:A11 #REF!>5", "G20:G21 H20 C$3", "E3 Lim>1", "B5:B9 #REF!", "F4 Only<B3"}},
        // A block whose every cell goes leaves the list.
        {"row 3 deleted", [&] { xls.DeleteRows(3, 1, 1); },
         {"A3:A10 #REF!>5", "G19:G20 H19 #REF!", "B4:B8 #REF!", "F3 Only<#REF!"}},
    };
    for (const TStep& step : steps) {
        step.Edit();
        EXPECT_EQ(FeatureTexts(xls), step.Expected) << step.What;
    }
}

TEST(RangeEditingFeatures, NamesUsedOnlyByRulesAndValidationsStay) {
    TXlsFile xls;
    xls.Open(DataDir() / "WorkbookFile" / "edit-features.xlsx");
    ASSERT_EQ(xls.NamedRangeCount(), 2);
    EXPECT_EQ(xls.GetDeletedNamedRanges(), (std::vector<bool>{false, false}));
    xls.DeleteNamedRange(1);
    EXPECT_EQ(xls.NamedRangeCount(), 2);
    // With the rule gone, the name is free to go and the validation's name follows the renumbering.
    xls.DeleteRange(TXlsCellRange::Create(1, 6, 1, 6), TTbuInsertMode::ShiftRangeDown, 1);
    xls.DeleteNamedRange(1);
    ASSERT_EQ(xls.NamedRangeCount(), 1);
    EXPECT_EQ(FeatureTexts(xls).back(), "G2 Only<C1");
}

TEST(RangeEditingFeatures, ACopiedSheetCarriesItsRulesAndValidations) {
    auto culture = TTabuloFormatSettings::Create(u"en-US");
    TCultureScope scope(*culture);
    TXlsFile xls;
    xls.Open(DataDir() / "WorkbookFile" / "edit-features.xlsx");
    xls.InsertSheets(1, 2, 1);
    ASSERT_EQ(xls.SheetCount(), 2);
    EXPECT_EQ(FeatureTexts(xls, 1), FeatureTexts(xls, 0));
    // The copy's are its own: editing it leaves the source's alone.
    xls.InsertRows(1, 2, 2);
    EXPECT_EQ(FeatureTexts(xls, 0)[0], "B2:B10 $A2>5");
    EXPECT_EQ(FeatureTexts(xls, 1)[0], "B4:B12 $A4>5");
}

// Rows and columns (0-based: first row, first column, last row, last column) of the pictures of
// edit-objects.xlsx in their order: B5 moves and sizes, B10 only moves, B15 does neither, F2 moves
// and sizes.
std::vector<std::array<int32_t, 4>> PictureCells(TXlsFile& xls) {
    std::vector<std::array<int32_t, 4>> out;
    TSheet& sheet = xls.Workbook().GetWorksheet(0);
    const TEscherAnchorCache* anchors = sheet.Drawing.IfCreated() ? sheet.Drawing->Context.Anchors.get() : nullptr;
    for (int32_t i = 0; anchors && i < anchors->Count(); ++i)
        if (const auto* a = dynamic_cast<const TEscherImageAnchorRecord*>(anchors->Items(i)))
            out.push_back({a->Row1, a->Col1, a->Row2, a->Col2});
    return out;
}

TEST(RangeEditingObjects, PicturesFollowRowsAndColumnsByHowTheyAreAnchored) {
    TXlsFile xls;
    xls.Open(DataDir() / "WorkbookFile" / "edit-objects.xlsx");
    using V = std::vector<std::array<int32_t, 4>>;
    const V start{{4, 1, 6, 2}, {9, 1, 11, 2}, {14, 1, 16, 2}, {1, 5, 3, 6}};
    ASSERT_EQ(PictureCells(xls), start);
    struct TStep {
        const char* What;
        std::function<void()> Edit;
        V Expected;
    };
    const std::vector<TStep> steps = {
        // Below the new rows: the first two move (the second keeping its size, rows of one height),
        // the third stays on its place of the sheet; F2 spans the new rows and grows.
        {"two rows inserted before row 3", [&] { xls.InsertRows(3, 2, 1); },
         {{6, 1, 8, 2}, {11, 1, 13, 2}, {14, 1, 16, 2}, {1, 5, 5, 6}}},
        {"the same rows deleted", [&] { xls.DeleteRows(3, 2, 1); }, start},
        // Edges inside the deleted rows land where the rows were.
        {"rows 6 to 10 deleted", [&] { xls.DeleteRows(6, 5, 1); },
         {{4, 1, 5, 2}, {5, 1, 7, 2}, {14, 1, 16, 2}, {1, 5, 3, 6}}},
        {"a column inserted before B", [&] { xls.InsertColumns(2, 1, 1); },
         {{4, 2, 5, 3}, {5, 2, 7, 3}, {14, 1, 16, 2}, {1, 6, 3, 7}}},
        // Cells shifted down under columns F:H only: the object inside that band goes down.
        {"cells F1:H1 inserted shifting down", [&] {
             xls.InsertRange(TXlsCellRange::Create(1, 6, 1, 8), 1, TTbuInsertMode::ShiftRangeDown, 1);
         },
         {{4, 2, 5, 3}, {5, 2, 7, 3}, {14, 1, 16, 2}, {2, 6, 4, 7}}},
        // A moved block takes the objects inside it that move with cells.
        {"A1:K12 moved to M21", [&] { xls.MoveRange(TXlsCellRange::Create(1, 1, 12, 11), 21, 13, 1); },
         {{24, 14, 25, 15}, {25, 14, 27, 15}, {14, 1, 16, 2}, {22, 18, 24, 19}}},
    };
    for (const TStep& step : steps) {
        step.Edit();
        EXPECT_EQ(PictureCells(xls), step.Expected) << step.What;
    }
}

// A sheet's objects (0-based sheet) in anchor order, comments' boxes included: 0-based anchor
// cells and object id.
std::vector<std::array<int32_t, 5>> ObjectsOf(TXlsFile& xls, int32_t sheet) {
    std::vector<std::array<int32_t, 5>> out;
    TSheet& s = xls.Workbook().GetWorksheet(sheet);
    const TEscherAnchorCache* anchors = s.Drawing.IfCreated() ? s.Drawing->Context.Anchors.get() : nullptr;
    for (int32_t i = 0; anchors && i < anchors->Count(); ++i)
        if (const auto* a = dynamic_cast<const TEscherImageAnchorRecord*>(anchors->Items(i))) {
            const TEscherClientDataRecord* data = FindClientDataChild(a->Parent);
            out.push_back({a->Row1, a->Col1, a->Row2, a->Col2, data && data->ClientData ? data->ClientData->ObjId() : -1});
        }
    return out;
}

// Sheet2 of edit-objects.xlsx: a picture over C3:D5, a text box from C10, a button from F10 and the
// box of the comment on F3; Sheet3 a chart.
TEST(RangeEditingObjects, DeletionsRemoveTheObjectsTheyCoverAndCopiesCarryThem) {
    using V = std::vector<std::array<int32_t, 5>>;
    const std::array<int32_t, 5> picture{2, 2, 4, 3, 1}, textBox{9, 2, 15, 5, 2}, button{9, 5, 10, 6, 3},
        commentBox{1, 6, 5, 8, 4};
    const V start{picture, textBox, button, commentBox};
    const auto range = [](int32_t r1, int32_t c1, int32_t r2, int32_t c2) { return TXlsCellRange::Create(r1, c1, r2, c2); };
    struct TStep {
        const char* What;
        std::function<void(TXlsFile&)> Edit;
        V Expected;
    };
    const std::vector<TStep> steps = {
        // The picture lies inside the rows and goes; the comment goes with its note.
        {"rows 3 to 5 deleted", [](TXlsFile& x) { x.DeleteRows(3, 3, 2); }, {{6, 2, 12, 5, 2}, {6, 5, 7, 6, 3}}},
        // The text box reaches into column F, the button into G: a block up to F covers only the
        // text box, one up to E neither.
        {"C10:F16 deleted up", [&](TXlsFile& x) { x.DeleteRange(range(10, 3, 16, 6), TTbuInsertMode::ShiftRangeDown, 2); },
         {picture, button, commentBox}},
        {"C10:E16 deleted up", [&](TXlsFile& x) { x.DeleteRange(range(10, 3, 16, 5), TTbuInsertMode::ShiftRangeDown, 2); },
         start},
        {"C10:F16 cleared", [&](TXlsFile& x) { x.ClearRange(range(10, 3, 16, 6), TClearMode::All, 2); },
         {picture, button, commentBox}},
        {"C10:F16 cleared of values", [&](TXlsFile& x) { x.ClearRange(range(10, 3, 16, 6), TClearMode::Values, 2); },
         start},
        // Copies get new object ids; the comment's box stays with its note.
        {"C3:D5 copied over C30",
         [&](TXlsFile& x) { x.InsertAndCopyRange(range(3, 3, 5, 4), 30, 3, 1, TTbuInsertMode::NoneDown, TRangeCopyMode::All, 2); },
         {picture, textBox, button, commentBox, {29, 2, 31, 3, 5}}},
        {"C3:D5 copied twice into rows inserted at 30",
         [&](TXlsFile& x) { x.InsertAndCopyRange(range(3, 3, 5, 4), 30, 3, 2, TTbuInsertMode::ShiftRowDown, TRangeCopyMode::All, 2); },
         {picture, textBox, button, commentBox, {29, 2, 31, 3, 5}, {32, 2, 34, 3, 6}}},
        // A note is copied with a copy of its box, moved as far as the cells.
        {"E2:G4 copied over E30",
         [&](TXlsFile& x) { x.InsertAndCopyRange(range(2, 5, 4, 7), 30, 5, 1, TTbuInsertMode::NoneDown, TRangeCopyMode::All, 2); },
         {picture, textBox, button, commentBox, {29, 6, 33, 8, 5}}},
        {"C3:D5 copied with formulas only",
         [&](TXlsFile& x) {
             x.InsertAndCopyRange(range(3, 3, 5, 4), 30, 3, 1, TTbuInsertMode::NoneDown, TRangeCopyMode::OnlyFormulas, 2);
         },
         start},
    };
    for (const TStep& step : steps) {
        TXlsFile xls;
        xls.Open(DataDir() / "WorkbookFile" / "edit-objects.xlsx");
        ASSERT_EQ(ObjectsOf(xls, 1), start);
        step.Edit(xls);
        EXPECT_EQ(ObjectsOf(xls, 1), step.Expected) << step.What;
    }

    {
        // Both notes keep their texts and boxes; a formats-only copy brings no note, a paste over
        // a note that its source lacks clears it.
        TXlsFile xls;
        xls.Open(DataDir() / "WorkbookFile" / "edit-objects.xlsx");
        xls.InsertAndCopyRange(range(2, 5, 4, 7), 30, 5, 1, TTbuInsertMode::NoneDown, TRangeCopyMode::All, 2);
        xls.SetActiveSheet(2);
        EXPECT_EQ(xls.GetComment(31, 6).ToString(), u"a comment");
        EXPECT_EQ(xls.GetCommentAuthor(31, 6), u"tabulo");
        const ICommentProperties box = xls.GetCommentProperties(31, 6);
        ASSERT_TRUE(box);
        EXPECT_EQ(box->Anchor.Row1, 30);
        EXPECT_EQ(xls.GetComment(3, 6).ToString(), u"a comment");
        xls.InsertAndCopyRange(range(2, 5, 4, 7), 40, 5, 1, TTbuInsertMode::NoneDown, TRangeCopyMode::Formats, 2);
        EXPECT_EQ(xls.GetComment(41, 6).ToString(), u"");
        xls.InsertAndCopyRange(range(6, 5, 8, 7), 30, 5, 1, TTbuInsertMode::NoneDown, TRangeCopyMode::All, 2);
        EXPECT_EQ(xls.GetComment(31, 6).ToString(), u"");
        EXPECT_EQ(ObjectsOf(xls, 1), start);
    }

    // A sheet copy carries every object and the comment, each shape with an id of the new drawing.
    TXlsFile xls;
    xls.Open(DataDir() / "WorkbookFile" / "edit-objects.xlsx");
    xls.InsertSheets(2, 4, 1);
    ASSERT_EQ(xls.SheetCount(), 4);
    EXPECT_EQ(ObjectsOf(xls, 3), start);
    for (int32_t sheet : {2, 4}) {
        xls.SetActiveSheet(sheet);
        EXPECT_EQ(xls.GetComment(3, 6).ToString(), u"a comment") << sheet;
        EXPECT_EQ(xls.GetCommentAuthor(3, 6), u"tabulo") << sheet;
        EXPECT_EQ(xls.ObjectCount(), 4) << sheet;
        EXPECT_EQ(xls.GetObjectName(2), u"TextBox 2") << sheet;
    }
    xls.SetActiveSheet(2);
    const int64_t firstShape = xls.GetObjectShapeId(1);
    TXlsImgType kind{};
    const std::vector<uint8_t> bytes = xls.GetImageData(1, kind);
    xls.SetActiveSheet(4);
    EXPECT_NE(xls.GetObjectShapeId(1), firstShape);
    EXPECT_EQ(xls.FindObjectByShapeId(firstShape), -1);
    TXlsImgType copiedKind{};
    EXPECT_EQ(xls.GetImageData(1, copiedKind), bytes);
    // The copy is independent: deleting its rows leaves the source's objects alone.
    xls.DeleteRows(1, 20, 4);
    EXPECT_EQ(ObjectsOf(xls, 1), start);

    // An embedded chart has no copy: refused before anything changes.
    EXPECT_THROW(xls.InsertSheets(3, 5, 1), ETabuloException);
    EXPECT_EQ(xls.SheetCount(), 4);
}

} // namespace
