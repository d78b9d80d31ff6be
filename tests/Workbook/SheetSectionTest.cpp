// Clearing a sheet section and merging a temporary workbook into another.
#include <gtest/gtest.h>

#include "Workbook/ScriptedLoaders.h"

using namespace tabulo;
using namespace tabulo::test;

namespace {

std::unique_ptr<TWorkbook> Book(const std::vector<std::u16string>& names) { return LoadedBook(names); }

} // namespace

TEST(SheetSection, ClearKeepsIdentityAndCodeName) {
    auto wb = Book({u"A", u"B"});
    TSheet& old = *wb->Sheets()[1];
    old.CodeName = TCodeNameRecord::CreateFromName(u"Sheet\u00DF2");
    old.Cells->AddRowRecord(4, TRowRecord::CreateEmpty(300, false));
    old.SheetGlobals->SheetOptions.DialogSheet = true;
    const TGuid id = old.SheetId;
    std::unique_ptr<TSheet> fresh = old.Clear();
    EXPECT_EQ(old.Cells->Count(), 0);
    EXPECT_EQ(fresh->SheetId, id);
    ASSERT_NE(fresh->CodeName, nullptr);
    EXPECT_EQ(fresh->CodeName->GetName(), u"Sheet\u00DF2");
    EXPECT_EQ(fresh->GetSheetType(), SheetTypeWorksheet);
    wb->Sheets().SetSheet(1, std::move(fresh));
    TSheet& now = *wb->Sheets()[1];
    EXPECT_EQ(wb->Sheets().IndexOfSheetId(id), 1);
    EXPECT_NE(now.GetBOF(), nullptr);
    EXPECT_NE(now.GetEOF(), nullptr);
    EXPECT_NE(now.Window->Window2, nullptr);
    EXPECT_NE(now.PageSetup->Setup, nullptr);
    EXPECT_NE(now.SheetGlobals->Guts, nullptr);
    EXPECT_NE(now.SheetGlobals->DefaultRowHeight, nullptr);
    EXPECT_EQ(now.Cells->Count(), 0);
}

TEST(SheetSection, ShellCreatesNothing) {
    TWorkbookGlobals g(nullptr);
    TWorkSheet shell(&g, TSheet::NewSheetId(), true, true);
    EXPECT_EQ(shell.Cells, nullptr);
    EXPECT_EQ(shell.SheetGlobals, nullptr);
    TWorkSheet content(&g, TSheet::NewSheetId(), false, true);
    EXPECT_NE(content.Cells, nullptr);
    EXPECT_EQ(content.SheetGlobals, nullptr);
    EXPECT_EQ(content.Window, nullptr);
    // Two new identities differ.
    EXPECT_FALSE(TSheet::NewSheetId() == TSheet::NewSheetId());
}

// A section creates its parts as they are first reached; until then they read as present, and
// what the sheet asked of them (its required records) comes with them.
TEST(SheetSection, PartsAreCreatedOnFirstUse) {
    TWorkbookGlobals g(nullptr);
    TWorkSheet sheet(&g, TSheet::NewSheetId());
    EXPECT_TRUE(sheet.Cells.IsPending());
    EXPECT_TRUE(sheet.Cells);
    EXPECT_NE(sheet.ChartDef, nullptr);
    // Asking for charts creates neither the chart definition nor the drawing.
    EXPECT_FALSE(sheet.HasCharts());
    EXPECT_TRUE(sheet.ChartDef.IsPending());
    EXPECT_TRUE(sheet.Drawing.IsPending());
    // The cell list is made over the sheet's own column list.
    EXPECT_EQ(sheet.Cells->Count(), 0);
    EXPECT_FALSE(sheet.Cells.IsPending());
    EXPECT_NE(sheet.ColumnInfo.IfCreated(), nullptr);
    // Moving hands over a created part.
    TSheetPart<TMergedCellList> merged = std::move(sheet.MergedCells);
    EXPECT_FALSE(merged.IsPending());
    EXPECT_NE(merged.IfCreated(), nullptr);
    EXPECT_EQ(sheet.MergedCells, nullptr);

    // Required records asked of pending parts equal those asked of created ones, for a chart
    // section (the short WINDOW2) as for a worksheet.
    for (const bool chart : {false, true}) {
        std::unique_ptr<TSheet> lazy, eager;
        if (chart) {
            lazy = std::make_unique<TTbuChart>(&g, TSheet::NewSheetId());
            eager = std::make_unique<TTbuChart>(&g, TSheet::NewSheetId());
        } else {
            lazy = std::make_unique<TWorkSheet>(&g, TSheet::NewSheetId());
            eager = std::make_unique<TWorkSheet>(&g, TSheet::NewSheetId());
        }
        (void)eager->Window.get(), (void)eager->PageSetup.get(), (void)eager->SheetGlobals.get();
        lazy->EnsureRequiredRecords();
        eager->EnsureRequiredRecords();
        EXPECT_TRUE(lazy->Window.IsPending());
        ASSERT_NE(lazy->Window->Window2, nullptr);
        EXPECT_EQ(lazy->Window->Window2->DataLength, eager->Window->Window2->DataLength) << chart;
        EXPECT_EQ(lazy->Window->Window2->Options, eager->Window->Window2->Options) << chart;
        EXPECT_EQ(lazy->PageSetup->TotalSize(), eager->PageSetup->TotalSize()) << chart;
        EXPECT_NE(lazy->SheetGlobals->Guts, nullptr);
        EXPECT_EQ(lazy->SheetGlobals->DefaultRowHeight->GetHeight(), eager->SheetGlobals->DefaultRowHeight->GetHeight());
    }
}

TEST(WorkbookMerge, TakesTheTemporaryWorkbook) {
    auto target = Book({u"Sheet1"});
    auto temp = Book({u"Pocket"});
    TWorkbookGlobals& t = temp->Globals();
    TWorkbookGlobals& g = target->Globals();
    // The temporary workbook: two fonts, a cell XF on its second font with a custom format, a
    // string and a cell.
    TTbuFont bold = TTbuFont::Default();
    bold.Style = 1;
    t.Fonts.AddRecord(TFontRecord::CreateFromFont(bold, true));
    TSSTEntry* entry = t.SST.AddString(u"kept");
    auto xf = TXFRecord::CreateFromValues(1, TTbuLinkedStyle{}, false, 0, 0, 0, false, false, false, false, true,
                                          vaBottom, haGeneral, 0, false, 0, 0, t.Formats.AddFormat(u"0.000"));
    t.CellXFs.Add(std::move(xf));
    t.Windows.front()->SetActiveSheet(0);
    t.Windows.front()->SetTabRatio(321);
    const int32_t fontsBefore = g.Fonts.Count();
    const int32_t xfsBefore = g.CellXFs.Count();
    const int32_t tempXFs = t.CellXFs.Count();
    temp->Sheets()[0]->Cells->AddRowRecord(2, TRowRecord::CreateEmpty(400, false));

    target->MergeFrom(*temp);

    EXPECT_EQ(g.SheetCount(), 1);
    EXPECT_EQ(g.GetSheetName(0), u"Pocket");
    int32_t index = -1;
    EXPECT_TRUE(target->FindSheet(u"POCKET", index));
    EXPECT_FALSE(target->FindSheet(u"Sheet1", index));
    EXPECT_EQ(t.SheetCount(), 0);
    // The string entry lives on in the target's table.
    EXPECT_EQ(g.SST.AddString(u"kept"), entry);
    EXPECT_EQ(g.CellXFs.Count(), xfsBefore + tempXFs);
    const TXFRecord& merged = *g.CellXFs[g.CellXFs.Count() - 1];
    EXPECT_EQ(merged.FontIndex, 1 + fontsBefore - 1);
    EXPECT_EQ(g.Formats.GetFormat(merged.FormatIndex), u"0.000");
    EXPECT_EQ(g.Fonts.Count(), fontsBefore + 1);
    EXPECT_EQ(g.FirstWindow().GetTabRatio(), 321);
    // The sheet took the cells, which now belong to the target: the temporary workbook can go.
    TCellList& cells = *target->Sheets()[0]->Cells;
    EXPECT_TRUE(cells.HasRowRecord(2));
    temp.reset();
    cells.SetStringValue(3, 0, 0, u"kept");
    EXPECT_EQ(static_cast<TSSTEntry*>(cells.GetSlot(3, 0).GetRecord()), entry);
}
