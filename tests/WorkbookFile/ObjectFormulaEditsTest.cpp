// The formulas of charts and drawing objects following edits of a sheet: series, labels and
// titles of package and binary charts, on the sheet edited and on others, and the linked cells and
// input ranges of form controls.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "Source/XlsAdapter/Charts/ChartDef.h"
#include "Source/XlsAdapter/Charts/ChartSummary.h"
#include "Source/XlsAdapter/Charts/XlsxChartModel.h"
#include "Source/XlsAdapter/Drawing/MsObj.h"
#include "Source/XlsAdapter/Drawing/SheetAnchorSizes.h"
#include "Source/XlsAdapter/Model/DefinedNames.h"
#include "Source/XlsAdapter/Model/WorkbookGlobals.h"
#include "Source/XlsAdapter/Formulas/FormulaTextOutput.h"
#include "Source/XlsAdapter/Model/Sheet.h"
#include "Source/XlsAdapter/Model/SheetList.h"
#include "Source/XlsAdapter/Model/Workbook.h"
#include "Source/XlsAdapter/WorkbookFile/ModelDump.h"
#include "Source/XlsAdapter/WorkbookFile/XlsFile.h"
#include "common/TestUtil.h"

using namespace tabulo;

namespace {

// The text of every formula the objects of a sheet hold, in the order the upkeep visits them.
std::vector<std::string> ObjectFormulas(TXlsFile& xls, int32_t sheet) {
    std::vector<std::string> out;
    ForEachSheetObjectFormula(*xls.Workbook().Sheets().GetSheet(sheet), [&](TParsedTokenList& tokens) {
        TFormulaTextOptions o;
        o.FileForm = true;
        o.OmitEquals = true;
        o.Workbook = &xls;
        out.push_back(test::U8(TFormulaConvertInternalToText::TokensToText(tokens, o)));
    });
    return out;
}

struct TEditCase {
    const char* File;
    const char16_t* Edits;
    int32_t Sheet;
    std::vector<std::string> Expected;
};

} // namespace

TEST(ObjectFormulaEdits, FollowInsertedDeletedAndMovedCells) {
    const std::vector<std::string> dataChart = {"Data!$A$8", "Data!$B$1", "Data!$A$2:$A$6", "Data!$B$2:$B$6", "Data!$A$2"};
    const std::vector<std::string> plotChart = {"Data!$B$1", "Data!$A$2:$A$6", "Data!$B$2:$B$6"};
    const TEditCase cases[] = {
        // Package charts: the one beside its data and the one on another sheet follow the rows.
        {"XlsxCharts/charts-edits.xlsx", u"", 0, dataChart},
        {"XlsxCharts/charts-edits.xlsx", u"insert-rows Data 1 2", 0,
         {"Data!$A$10", "Data!$B$3", "Data!$A$4:$A$8", "Data!$B$4:$B$8", "Data!$A$4"}},
        {"XlsxCharts/charts-edits.xlsx", u"insert-rows Data 1 2", 1, {"Data!$B$3", "Data!$A$4:$A$8", "Data!$B$4:$B$8"}},
        {"XlsxCharts/charts-edits.xlsx", u"insert-cols Data A 3", 1, {"Data!$E$1", "Data!$D$2:$D$6", "Data!$E$2:$E$6"}},
        {"XlsxCharts/charts-edits.xlsx", u"delete-rows Data 3 2", 1, {"Data!$B$1", "Data!$A$2:$A$4", "Data!$B$2:$B$4"}},
        // A deletion that swallows a whole range leaves #REF!, as in a cell formula.
        {"XlsxCharts/charts-edits.xlsx", u"delete-rows Data 2 5", 0,
         {"Data!$A$3", "Data!$B$1", "Data!#REF!", "Data!#REF!", "Data!#REF!"}},
        {"XlsxCharts/charts-edits.xlsx", u"move-range Data A1:B8 F20", 1, {"Data!$G$20", "Data!$F$21:$F$25", "Data!$G$21:$G$25"}},
        // Edits of another sheet leave the charts alone.
        {"XlsxCharts/charts-edits.xlsx", u"insert-rows Plot 1 4; delete-cols Plot A 1", 1, plotChart},
        // Binary charts: the links of the first series (name, values, categories).
        {"Charts/charts-libreoffice.xls", u"insert-rows Data 1 1", 0,
         {"Data!$B$2", "Data!$B$3:$B$7", "Data!$A$3:$A$7"}},
        // Form controls in a binary file: the list box's input range, the check box's linked cell.
        {"Drawings/form-controls.xls", u"", 0, {}},
        {"Drawings/form-controls.xls", u"insert-rows 1 1 2", 0, {}},
    };
    std::vector<std::string> controlsBefore;
    for (const TEditCase& c : cases) {
        TXlsFile xls;
        xls.Open(test::DataDir() / c.File);
        ApplyDumpEdits(xls, c.Edits);
        std::vector<std::string> got = ObjectFormulas(xls, c.Sheet);
        const std::string label = std::string(c.File) + " " + test::U8(c.Edits);
        if (std::string(c.File).find("form-controls") != std::string::npos) {
            // The links the fixture's script makes, two rows further down; anything else stays.
            if (c.Edits[0] == 0) {
                controlsBefore = got;
                EXPECT_NE(std::find(got.begin(), got.end(), "$A$1:$A$5"), got.end()) << label;
                continue;
            }
            const std::map<std::string, std::string> moved = {
                {"$C$1", "$C$3"}, {"$A$1:$A$5", "$A$3:$A$7"}, {"$C$3", "$C$5"}, {"$C$4", "$C$6"}};
            std::vector<std::string> expected;
            for (const std::string& f : controlsBefore) expected.push_back(moved.count(f) ? moved.at(f) : f);
            EXPECT_EQ(got, expected) << label;
            continue;
        }
        got.resize(std::min(got.size(), c.Expected.size()));
        EXPECT_EQ(got, c.Expected) << label;
    }
}

// Controls copied with a block of cells take the block's offset in the relative parts of their
// links, as the copied cells' formulas do; absolute parts, and the originals, stay.
TEST(ObjectFormulaEdits, CopiedControlsOffsetTheirRelativeLinks) {
    TXlsFile xls;
    xls.Open(test::DataDir() / "XlsxControls/controls.xlsx");
    int32_t spin = 0;
    for (int32_t i = 1; i <= xls.ObjectCount(); ++i)
        if (xls.GetObjectName(i) == u"Spinner 7") spin = i;
    ASSERT_GT(spin, 0);
    // C3 with a relative row and an absolute column.
    xls.SetObjectLinkedCell(spin, u"", TCellAddress::CreateAbs(3, 3, false, true));
    const std::vector<std::string> before = ObjectFormulas(xls, 0);
    ASSERT_NE(std::find(before.begin(), before.end(), "$C3"), before.end());
    // The block holds every control that moves with its cells; it is copied 20 rows down and 10
    // columns right.
    ApplyDumpEdits(xls, u"copy-range 1 A1:J20 K21 1");
    const std::vector<std::string> after = ObjectFormulas(xls, 0);
    ASSERT_EQ(after.size(), 2 * before.size());
    EXPECT_EQ(std::vector<std::string>(after.begin(), after.begin() + before.size()), before);
    std::vector<std::string> copies(after.begin() + before.size(), after.end());
    std::vector<std::string> expected = before;
    std::replace(expected.begin(), expected.end(), std::string("$C3"), std::string("$C23"));
    ASSERT_NE(std::find(expected.begin(), expected.end(), "$C23"), expected.end());
    std::sort(copies.begin(), copies.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(copies, expected);
}

namespace {

std::string TokensText(TXlsFile& xls, TParsedTokenList& tokens) {
    TFormulaTextOptions o;
    o.FileForm = true;
    o.OmitEquals = true;
    o.Workbook = &xls;
    return test::U8(TFormulaConvertInternalToText::TokensToText(tokens, o));
}

// The formulas of the sheet's embedded charts, and the linked cells and input ranges of its
// controls ("link=..." and "range=...").
std::vector<std::string> ChartFormulas(TXlsFile& xls, int32_t sheet) {
    std::vector<std::string> out;
    for (const TDrawingClient& client : DrawingClients(xls.Workbook().Sheets().GetSheet(sheet)->Drawing.IfCreated()))
        if (auto* obj = dynamic_cast<TMsObj*>(client.Record->ClientData.get()); obj && obj->GetChart())
            if (const TChartDef* def = obj->GetChart()->ChartDef.IfCreated(); def && def->ChartSpace && def->ChartSpace->Chart)
                def->ChartSpace->Chart->ForEachFormula([&](TParsedTokenList& t) { out.push_back(TokensText(xls, t)); });
    return out;
}

std::vector<std::string> ControlLinks(TXlsFile& xls, int32_t sheet) {
    std::vector<std::string> out;
    for (const TDrawingClient& client : DrawingClients(xls.Workbook().Sheets().GetSheet(sheet)->Drawing.IfCreated())) {
        auto* obj = dynamic_cast<TMsObj*>(client.Record->ClientData.get());
        if (!obj || obj->GetChart()) continue;
        if (const TObjFormula* f = obj->LinkedCellFormula(); f && !f->IsEmpty()) out.push_back("link=" + TokensText(xls, *f->Tokens));
        if (const TObjFormula* f = obj->InputRangeFormula(); f && !f->IsEmpty()) out.push_back("range=" + TokensText(xls, *f->Tokens));
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::string> NamesUsed(TXlsFile& xls) {
    std::vector<std::string> out;
    const std::vector<bool> used = xls.Workbook().NamesInUse();
    for (int32_t i = 0; i < static_cast<int32_t>(used.size()); ++i)
        if (used[static_cast<size_t>(i)]) out.push_back(test::U8(xls.Workbook().Globals().Names[i]->GetName()));
    return out;
}

} // namespace

// name-links.xlsx: a chart over the names cats and vals, E1 =SUM(vals), and the name alpha of the
// sheet "Local" first in the list, so that deleting that sheet moves every other name up by one.
TEST(ObjectFormulaEdits, ChartSeriesKeepTheirNamesWhenNamesAreRenumbered) {
    for (const char16_t* edits : {u"", u"delete-sheets Local 1", u"delete-sheets 2 1"}) {
        TXlsFile xls;
        xls.Open(test::DataDir() / "WorkbookFile/name-links.xlsx");
        ApplyDumpEdits(xls, edits);
        const std::string label = test::U8(edits);
        EXPECT_EQ(ChartFormulas(xls, 0), (std::vector<std::string>{"cats", "vals"})) << label;
        EXPECT_EQ(test::U8(xls.ConvertTokensToFormulaText(*xls.GetFormulaTokens(1, 1, 5))), "=SUM(vals)") << label;
        // The names only the chart uses stay in use, and so stay with their sheet gone.
        const std::vector<std::string> used = NamesUsed(xls);
        EXPECT_NE(std::find(used.begin(), used.end(), "cats"), used.end()) << label;
        EXPECT_EQ(std::find(used.begin(), used.end(), "alpha"), used.end()) << label;
    }
    // Deleting a name nothing uses renumbers the chart's references; one the chart alone uses
    // keeps its place.
    TXlsFile xls;
    xls.Open(test::DataDir() / "WorkbookFile/name-links.xlsx");
    TNameRecordList& names = xls.Workbook().Globals().Names;
    EXPECT_TRUE(xls.Workbook().DeleteName(0));
    ASSERT_EQ(test::U8(names[0]->GetName()), "cats");
    EXPECT_FALSE(xls.Workbook().DeleteName(0));
    EXPECT_EQ(ChartFormulas(xls, 0), (std::vector<std::string>{"cats", "vals"}));
}

TEST(ObjectFormulaEdits, ControlLinksKeepTheirNamesWhenNamesAreRenumbered) {
    const std::vector<std::string> links = {"link=flag", "link=pick", "range=items"};
    for (const char16_t* edits : {u"", u"delete-sheets Local 1"}) {
        TXlsFile xls;
        xls.Open(test::DataDir() / "WorkbookFile/name-links.xlsx");
        ApplyDumpEdits(xls, edits);
        EXPECT_EQ(ControlLinks(xls, 0), links) << test::U8(edits);
        const std::vector<std::string> used = NamesUsed(xls);
        for (const char* name : {"flag", "items", "pick"})
            EXPECT_NE(std::find(used.begin(), used.end(), name), used.end()) << name << " " << test::U8(edits);
    }
    // The names survive in the file written back.
    TXlsFile xls;
    xls.Open(test::DataDir() / "WorkbookFile/name-links.xlsx");
    ApplyDumpEdits(xls, u"delete-sheets Local 1");
    EXPECT_EQ(xls.Workbook().Globals().Names.Count(), 5);
}
