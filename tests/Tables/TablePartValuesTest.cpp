// Table parts with one value that cannot be read, or cut short, after a column that has column
// formulas: the table keeps what it can, its formulas are parsed only while their table is there,
// and the trace names the part. Packages built here; the test build runs with the sanitizers, which
// catch a formula that outlives its table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Source/Core/Foundation/Streams.h"
#include "Source/Core/Foundation/Trace.h"
#include "Source/XlsAdapter/Features/Tables.h"
#include "Source/XlsAdapter/Formulas/FormulaTextOutput.h"
#include "Source/XlsAdapter/Formulas/StructuredReferences.h"
#include "Source/XlsAdapter/Model/Workbook.h"
#include "Source/XlsAdapter/WorkbookFile/XlsFile.h"
#include "XlsxLoad/SettingsPackage.h"
#include "common/TestUtil.h"

using namespace tabulo;
using test::U8;

namespace {

constexpr char TablePartRel[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/table";

// Table1 over A1:C4: A, then B with a calculated and a totals formula that name C, then C; columnC
// and style stand in for C's tableColumn start tag attributes and the tableStyleInfo element.
std::string TableOne(const std::string& columnC, const std::string& style, const std::string& columnB = "") {
    return std::string("<table xmlns=\"") + test::SettingsMain +
           "\" id=\"1\" name=\"Table1\" displayName=\"Table1\" ref=\"A1:C4\" totalsRowCount=\"1\">"
           "<tableColumns count=\"3\"><tableColumn id=\"1\" name=\"A\"/>"
           "<tableColumn id=\"2\" name=\"B\" totalsRowFunction=\"custom\">"
           "<calculatedColumnFormula>Table1[[#This Row],[C]]*2</calculatedColumnFormula>"
           "<totalsRowFormula>SUM(Table1[C])</totalsRowFormula>" + columnB + "</tableColumn>"
           "<tableColumn " + columnC + " name=\"C\"/></tableColumns>" + style + "</table>";
}

const std::string StripedStyle = "<tableStyleInfo name=\"TableStyleMedium2\" showRowStripes=\"1\"/>";

// A second, sound table part, read after the first.
const std::string TableTwo = std::string("<table xmlns=\"") + test::SettingsMain +
                             "\" id=\"2\" name=\"Second\" displayName=\"Second\" ref=\"E1:F3\"><tableColumns "
                             "count=\"2\"><tableColumn id=\"1\" name=\"X\"/><tableColumn id=\"2\" name=\"Y\">"
                             "<calculatedColumnFormula>Second[[#This Row],[X]]+1</calculatedColumnFormula>"
                             "</tableColumn></tableColumns></table>";

struct TTablesLoaded {
    TXlsFile File;
    std::vector<std::string> Reports;
    const TXlsxTableList& Tables() { return *File.Workbook().Sheets().GetSheet(0)->Tables; }
    std::string Formula(const TXlsxTable& table, const std::unique_ptr<TTableTotalFormula>& f) {
        if (!f) return "(none)";
        TFormulaTextOptions o;
        o.FileForm = true;
        o.Workbook = &File;
        o.BaseRow = table.FirstRow - 1;
        o.BaseCol = table.FirstCol - 1;
        return U8(TFormulaConvertInternalToText::TokensToText(*f->Tokens, o));
    }
    bool Reported(const std::string& a, const std::string& b) const {
        for (const std::string& r : Reports)
            if (r.find(a) != std::string::npos && r.find(b) != std::string::npos) return true;
        return false;
    }
};

// A package of one sheet whose cells are sheetData and whose table parts are tableOne and TableTwo.
std::unique_ptr<TTablesLoaded> LoadTables(const std::string& tableOne, const std::string& sheetData = "<sheetData/>") {
    const std::string rels = std::string("<Relationship Id=\"rId1\" Type=\"") + TablePartRel +
                             "\" Target=\"../tables/table1.xml\"/><Relationship Id=\"rId2\" Type=\"" + TablePartRel +
                             "\" Target=\"../tables/table2.xml\"/>";
    const std::string package = test::SettingsPackageWith(
        "<tableParts count=\"2\"><tablePart r:id=\"rId1\"/><tablePart r:id=\"rId2\"/></tableParts>",
        {{"xl/tables/table1.xml", tableOne}, {"xl/tables/table2.xml", TableTwo}}, "", rels, sheetData);
    auto loaded = std::make_unique<TTablesLoaded>();
    TabuloTrace::OnError = [&](const TTabuloErrorInfo& info) { loaded->Reports.push_back(U8(info.Message())); };
    TMemoryStream stream(std::vector<uint8_t>(package.begin(), package.end()));
    try {
        loaded->File.Open(stream);
    } catch (...) {
        TabuloTrace::OnError = nullptr;
        throw;
    }
    TabuloTrace::OnError = nullptr;
    return loaded;
}

// The column ids the structured references of a formula resolved to, first and last.
std::vector<int32_t> ReferencedIds(const TParsedTokenList& tokens) {
    std::vector<int32_t> ids;
    for (int32_t i = 0; i < tokens.Count(); ++i)
        if (const auto* s = dynamic_cast<const TStructRefToken*>(tokens[i])) {
            ids.push_back(s->Args.FirstColumn);
            ids.push_back(s->Args.LastColumn);
        }
    return ids;
}

} // namespace

// One value after the column with formulas that cannot be read as its type: the table stays with
// its formulas, the value reads as its default and the report names the part and the value. An id
// that is no number becomes the column's position, which the formulas then find.
TEST(TablePartValues, OneUnreadableValueCostsOnlyItself) {
    const struct {
        const char* Name;
        std::string Part;
        const char* Reported; // with "/xl/tables/table1.xml"
    } cases[] = {
        {"id", TableOne("id=\"x\"", StripedStyle), "\"x\" of the column \"C\""},
        {"dataDxfId", TableOne("id=\"3\" dataDxfId=\"x\"", StripedStyle), "<tableColumn dataDxfId>"},
        {"showRowStripes", TableOne("id=\"3\"", "<tableStyleInfo name=\"TableStyleMedium2\" showRowStripes=\"x\"/>"),
         "<tableStyleInfo showRowStripes>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        auto loaded = LoadTables(c.Part);
        ASSERT_EQ(loaded->Tables().Count(), 2);
        const TXlsxTable& t = loaded->Tables().GetItem(0);
        EXPECT_EQ(U8(t.DisplayName), "Table1");
        ASSERT_EQ(t.Columns.Count(), 3);
        EXPECT_EQ(t.Columns[2].Id, 3);
        EXPECT_EQ(t.ColumnDefinitions()[2].Id, 3);
        EXPECT_EQ(t.Columns[2].DataDxfId, -1);
        ASSERT_NE(t.StyleInfo, nullptr);
        EXPECT_EQ(t.StyleInfo->ShowRowStripes, std::string(c.Name) != "showRowStripes");
        const TXlsxTableColumn& b = t.Columns[1];
        EXPECT_EQ(loaded->Formula(t, b.CalculatedColumnFormula), "Table1[[#This Row],[C]]*2");
        EXPECT_EQ(loaded->Formula(t, b.TotalsRowFormula), "SUM(Table1[C])");
        EXPECT_EQ(ReferencedIds(*b.CalculatedColumnFormula->Tokens), (std::vector<int32_t>{3, 3}));
        EXPECT_EQ(ReferencedIds(*b.TotalsRowFormula->Tokens), (std::vector<int32_t>{3, 3}));
        EXPECT_TRUE(loaded->Reported(c.Reported, "/xl/tables/table1.xml")) << c.Name;
        EXPECT_EQ(loaded->Reports.size(), 1u);
    }
}

// A range whose cells are written otherwise than a cell is written (a row with leading zeros) is
// read as the range it spans and told with the table's part: the table shows another text than the
// file writes. Corners in either order, and a one-cell range as its cell, read as written.
TEST(TablePartValues, ARangeNotWrittenAsItsCornersIsTold) {
    const struct {
        const char* Ref;
        bool Told;
        int32_t FirstRow, FirstCol, LastRow, LastCol;
    } cases[] = {
        {"A1:C4", false, 1, 1, 4, 3}, {"C4:A1", false, 4, 3, 1, 1}, {"C1:A4", false, 1, 3, 4, 1},
        {"A1:C04", true, 1, 1, 4, 3}, {"B2", false, 2, 2, 2, 2},  {"B2:B2", false, 2, 2, 2, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Ref);
        auto loaded = LoadTables(std::string("<table xmlns=\"") + test::SettingsMain +
                                 "\" id=\"1\" name=\"Table1\" displayName=\"Table1\" ref=\"" + c.Ref +
                                 "\" headerRowCount=\"0\"><tableColumns count=\"1\"><tableColumn id=\"1\" name=\"A\"/>"
                                 "</tableColumns></table>");
        ASSERT_EQ(loaded->Tables().Count(), 2);
        const TXlsxTable& t = loaded->Tables().GetItem(0);
        EXPECT_EQ(t.FirstRow, c.FirstRow);
        EXPECT_EQ(t.FirstCol, c.FirstCol);
        EXPECT_EQ(t.LastRow, c.LastRow);
        EXPECT_EQ(t.LastCol, c.LastCol);
        EXPECT_EQ(loaded->Reported(std::string("\"") + c.Ref + "\" of a table of /xl/tables/table1.xml is not written",
                                   "the table covers"), c.Told);
    }
}

// Ids that are no number take their column's position when no other column has it, else the
// smallest id no column has; one report for the table.
TEST(TablePartValues, ColumnIdsThatAreNoNumber) {
    // A (position 1) and C (position 3) have no usable id; B already has 1, so A takes 2.
    std::string part = TableOne("id=\"3rd\"", StripedStyle);
    part.replace(part.find("id=\"1\" name=\"A\""), 6, "id=\"one\"");
    part.replace(part.find("id=\"2\" name=\"B\""), 6, "id=\"1\"");
    auto loaded = LoadTables(part);
    ASSERT_EQ(loaded->Tables().Count(), 2);
    const TXlsxTable& t = loaded->Tables().GetItem(0);
    ASSERT_EQ(t.Columns.Count(), 3);
    EXPECT_EQ(t.Columns[0].Id, 2);
    EXPECT_EQ(t.Columns[1].Id, 1);
    EXPECT_EQ(t.Columns[2].Id, 3);
    EXPECT_EQ(ReferencedIds(*t.Columns[1].CalculatedColumnFormula->Tokens), (std::vector<int32_t>{3, 3}));
    ASSERT_EQ(loaded->Reports.size(), 1u);
    EXPECT_TRUE(loaded->Reported("2 column ids in /xl/tables/table1.xml", "first \"one\", of the column \"A\""))
        << loaded->Reports[0];
}

// A column whose id cannot tell it from the others (missing, not above 0, the id of an earlier
// column) takes its position, or the smallest free id: the references to it by name find it, and
// not the column whose id it had. The first column of a repeated id keeps it; one report a table.
TEST(TablePartValues, ColumnIdsThatCannotTellColumnsApart) {
    const struct {
        const char* Name;
        const char* IdOfA; // replaces A's id="1"
        const char* ColumnC;
        std::vector<int32_t> Ids;
        const char* Reported; // with "/xl/tables/table1.xml"
    } cases[] = {
        {"C repeats A", "id=\"1\"", "id=\"1\"", {1, 2, 3}, "The id \"1\" of the column \"C\" in /xl/tables/table1.xml is also "
                                                         "the id of the column \"A\"; the column takes the id 3."},
        {"C repeats A at C's position", "id=\"3\"", "id=\"3\"", {3, 2, 1}, "is also the id of the column \"A\"; the "
                                                                       "column takes the id 1."},
        {"C has none", "id=\"1\"", "", {1, 2, 3}, "The id of the column \"C\" in /xl/tables/table1.xml is missing"},
        {"C has 0", "id=\"1\"", "id=\"0\"", {1, 2, 3}, "The id \"0\" of the column \"C\" in /xl/tables/table1.xml is not "
                                                     "above 0"},
        {"C has -2", "id=\"1\"", "id=\"-2\"", {1, 2, 3}, "The id \"-2\" of the column \"C\""},
        // A repeats C's id before C comes: A keeps it, C takes its position.
        {"B and C repeat A", "id=\"2\"", "id=\"2\"", {2, 1, 3}, "2 column ids in /xl/tables/table1.xml cannot tell their "
                                                              "columns apart (first \"2\", of the column \"B\", is also "
                                                              "the id of the column \"A\")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        std::string part = TableOne(c.ColumnC, StripedStyle);
        part.replace(part.find("id=\"1\" name=\"A\""), 6, c.IdOfA);
        auto loaded = LoadTables(part);
        ASSERT_EQ(loaded->Tables().Count(), 2);
        const TXlsxTable& t = loaded->Tables().GetItem(0);
        ASSERT_EQ(t.Columns.Count(), 3);
        std::vector<int32_t> ids, definitions;
        for (int32_t i = 0; i < 3; ++i) {
            ids.push_back(t.Columns[i].Id);
            definitions.push_back(t.ColumnDefinitions()[size_t(i)].Id);
        }
        EXPECT_EQ(ids, c.Ids);
        EXPECT_EQ(definitions, c.Ids);
        const TXlsxTableColumn& b = t.Columns[1];
        EXPECT_EQ(loaded->Formula(t, b.CalculatedColumnFormula), "Table1[[#This Row],[C]]*2");
        EXPECT_EQ(loaded->Formula(t, b.TotalsRowFormula), "SUM(Table1[C])");
        EXPECT_EQ(ReferencedIds(*b.CalculatedColumnFormula->Tokens), (std::vector<int32_t>{c.Ids[2], c.Ids[2]}));
        ASSERT_EQ(loaded->Reports.size(), 1u);
        EXPECT_TRUE(loaded->Reported(c.Reported, "")) << loaded->Reports[0];
    }
}

// A part cut short, or whose XML breaks, after the column with formulas: that table is left out
// with its formulas and a report naming the part; the next table part is read as usual. A later
// formula of a kind replaces the earlier one, also when it is empty.
TEST(TablePartValues, TablesThatCannotBeReadWholeAreLeftOut) {
    const std::string whole = TableOne("id=\"3\"", StripedStyle);
    for (const std::string& part : {whole.substr(0, whole.find("<tableColumn id=\"3\"")),
                                    whole.substr(0, whole.find("<tableStyleInfo")),
                                    whole.substr(0, whole.find("<tableStyleInfo")) + "<tableStyleInfo name=\"x></table>"}) {
        SCOPED_TRACE(part.substr(part.size() - 40));
        auto loaded = LoadTables(part);
        ASSERT_EQ(loaded->Tables().Count(), 1);
        const TXlsxTable& second = loaded->Tables().GetItem(0);
        EXPECT_EQ(U8(second.DisplayName), "Second");
        EXPECT_EQ(loaded->Formula(second, second.Columns[1].CalculatedColumnFormula), "Second[[#This Row],[X]]+1");
        EXPECT_FALSE(loaded->File.Workbook().Globals().TableCache.ContainsTable(u"Table1"));
        EXPECT_TRUE(loaded->Reported("The table \"Table1\" of /xl/tables/table1.xml cannot be read whole", ""));
        EXPECT_EQ(loaded->Reports.size(), 1u);
    }

    // A stray end tag breaks no more than itself: the reader takes it as the end of the element open
    // there, keeps the table and tells the part.
    auto stray = LoadTables(whole.substr(0, whole.find("<tableStyleInfo")) + "</tableColumns></table>");
    EXPECT_EQ(stray->Tables().Count(), 2);
    EXPECT_TRUE(stray->File.Workbook().Globals().TableCache.ContainsTable(u"Table1"));
    ASSERT_EQ(stray->Reports.size(), 1u);
    EXPECT_TRUE(stray->Reported("/xl/tables/table1.xml", "")) << stray->Reports[0];

    auto replaced = LoadTables(TableOne("id=\"3\"", StripedStyle,
                                        "<calculatedColumnFormula/><totalsRowFormula>MAX(Table1[A])</totalsRowFormula>"));
    const TXlsxTable& t = replaced->Tables().GetItem(0);
    EXPECT_EQ(t.Columns[1].CalculatedColumnFormula, nullptr);
    EXPECT_EQ(replaced->Formula(t, t.Columns[1].TotalsRowFormula), "MAX(Table1[A])");
    EXPECT_TRUE(replaced->Reports.empty());
}

// Cell formulas whose table references wait for the tables while the file loads: a formula that a
// later cell of the same place replaces (in its row or in a row written again) goes with its
// references, and each cell of a shared formula resolves its own copy of them.
TEST(TablePartValues, ReferencesOfFormulasReplacedWhileLoading) {
    const std::string table = TableOne("id=\"3\"", StripedStyle);
    const std::string head = "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>A</t></is></c></row>";
    auto sameRow = LoadTables(table, "<sheetData>" + head +
                                         "<row r=\"2\"><c r=\"B2\"><f>Table1[[#This Row],[A]]*2</f><v>2</v></c>"
                                         "<c r=\"B2\"><v>5</v></c></row></sheetData>");
    auto rowAgain = LoadTables(table, "<sheetData>" + head +
                                          "<row r=\"2\"><c r=\"B2\"><f>SUM(Table1[A])</f><v>2</v></c></row>"
                                          "<row r=\"2\"><c r=\"B2\"><v>3</v></c></row></sheetData>");
    for (TTablesLoaded* loaded : {sameRow.get(), rowAgain.get()}) {
        int32_t xf = -1;
        const TCellValue v = loaded->File.GetCellValueAndFormat(2, 2, xf);
        EXPECT_EQ(v.Kind, TCellType::Number);
        EXPECT_EQ(loaded->Tables().Count(), 2);
    }

    auto shared = LoadTables(table, "<sheetData>" + head +
                                        "<row r=\"2\"><c r=\"B2\"><f t=\"shared\" ref=\"B2:B3\" si=\"0\">"
                                        "Table1[[#This Row],[C]]*2</f><v>2</v></c></row>"
                                        "<row r=\"3\"><c r=\"B3\"><f t=\"shared\" si=\"0\"/><v>2</v></c></row></sheetData>");
    for (int32_t row : {2, 3}) {
        TParsedTokenList* tokens = shared->File.Workbook().Sheets().GetSheet(0)->Cells->GetFormulaTokens(row - 1, 1);
        ASSERT_NE(tokens, nullptr) << row;
        EXPECT_EQ(ReferencedIds(*tokens), (std::vector<int32_t>{3, 3})) << row;
        int32_t xf = -1;
        EXPECT_EQ(U8(shared->File.GetCellValueAndFormat(row, 2, xf).RichText.Value), "=Table1[@[C]]*2")
            << row;
    }
}
