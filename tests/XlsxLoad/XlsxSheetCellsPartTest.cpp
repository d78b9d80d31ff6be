#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cstring>
#include <memory>
#include <tuple>

#include "Source/Core/Foundation/Trace.h"
#include "Source/XlsAdapter/Model/CellList.h"
#include "Source/XlsAdapter/Model/ColInfoList.h"
#include "Source/XlsAdapter/Model/SST.h"
#include "Source/XlsAdapter/Xlsx/XlsxSharedStringsPart.h"
#include "Source/XlsAdapter/Xlsx/XlsxSheetCellsPart.h"
#include "Source/XlsAdapter/Xlsx/XlsxSheetSettingsPart.h"
#include "XlsxLoad/XlsxLoadTestUtil.h"
#include "Xlsx/XlsxTestUtil.h"

using namespace tabulo;

namespace {

struct TSheetXml {
    TSST SST;
    TCellList Cells;
    bool Dates1904 = false;
    IXlsxFormulaBuilder* Formulas = nullptr;

    void Strings(const std::string& items) {
        test::TXmlFragment f("<sst>" + items + "</sst>");
        ReadSharedStringTable(f.Reader(), SST, nullptr);
    }
    void Read(const std::string& rows) {
        test::TXmlFragment f("<sheetData>" + rows + "</sheetData>");
        TXlsxSheetCellTarget t;
        t.Cells = &Cells;
        t.SST = &SST;
        t.Dates1904 = Dates1904;
        t.Formulas = Formulas;
        ReadSheetData(f.Reader(), t);
    }
    TCellValue Value(int32_t row, int32_t col, int32_t* xf = nullptr) const {
        int32_t x;
        TCellValue v;
        Cells.GetCellValue(row, col, x, v);
        if (xf) *xf = x;
        return v;
    }
};

TEST(XlsxSharedStrings, EqualItemsShareAnEntryAndRunsWithoutPropertiesAreDropped) {
    TSheetXml s;
    s.Strings("<si><t>same</t></si><si><r><t>a</t></r><r><rPr><b/></rPr><t>b</t></r><r><rPr><i/></rPr><t></t></r>"
              "</si><si><t>same</t></si><si><t>x</t><rPh><t>phonetic</t></rPh></si><si/>");
    EXPECT_EQ(s.SST.PositionCount(), 5);
    EXPECT_EQ(s.SST.Count(), 4);
    EXPECT_EQ(s.SST.UseEntry(0), s.SST.UseEntry(2));
    TSSTEntry* rich = s.SST.UseEntry(1);
    EXPECT_EQ(rich->Text(), u"ab");
    // Only the run with properties stays (the empty last one is dropped): one 4-byte run.
    EXPECT_EQ(rich->RunBytes().size(), 4u);
    EXPECT_EQ(s.SST.UseEntry(3)->Text(), u"x");
    EXPECT_EQ(s.SST.UseEntry(4)->Text(), u"");
}

// Items written plainly are read whole after the first, others element by element: both give the
// same table, and an element of another namespace is no item either way.
TEST(XlsxSharedStrings, PlainAndGeneralItemsReadAlike) {
    const std::string items[] = {"<si><t>a</t></si>", "<si><t>b</t></si>", "<si><t xml:space=\"preserve\"> c </t></si>",
                                 "<si><t>d</t><t>e</t></si>", "<si><r><t>x</t></r></si>",
                                 "<si xmlns=\"urn:other\"><t>other</t></si>", "<si><t>f&amp;</t></si>",
                                 "<si><t>a</t></si>", "<si><t></t></si>", "<x:si xmlns:x=\"urn:other\"><t>y</t></x:si>",
                                 "<si><t>g</t></si>"};
    std::string plain, general;
    for (std::string item : items) {
        plain += item;
        general += item.insert(item.rfind("</"), "<!---->");
    }
    TSST a, b;
    for (TSST* sst : {&a, &b}) {
        test::TXmlFragment f(std::string("<sst xmlns=\"") + test::MainNs + "\">" + (sst == &a ? plain : general) + "</sst>");
        ReadSharedStringTable(f.Reader(), *sst, nullptr);
    }
    ASSERT_EQ(a.PositionCount(), 9);
    ASSERT_EQ(b.PositionCount(), a.PositionCount());
    EXPECT_EQ(a.Count(), b.Count());
    for (int64_t i = 0; i < a.PositionCount(); ++i) {
        EXPECT_EQ(a.UseEntry(i)->Text(), b.UseEntry(i)->Text()) << i;
        EXPECT_EQ(a.UseEntry(i)->RunBytes().size(), b.UseEntry(i)->RunBytes().size()) << i;
    }
    EXPECT_EQ(a.UseEntry(2)->Text(), u" c ");
    EXPECT_EQ(a.UseEntry(3)->Text(), u"de");
    EXPECT_EQ(a.UseEntry(0), a.UseEntry(6));
    EXPECT_EQ(a.UseEntry(8)->Text(), u"g");
}

TEST(XlsxSheetCells, RowsAndColumnsWithAndWithoutReferences) {
    TSheetXml s;
    s.Read("<row><c><v>1</v></c><c><v>2</v></c></row>"
           "<row r=\"4\"><c r=\"C99\"><v>3</v></c><c><v>4</v></c><c r=\"$b1\"><v>5</v></c></row>"
           "<row><c r=\"XFD5\"><v>6</v></c><c><v>7</v></c></row>");
    EXPECT_EQ(s.Value(0, 0).Number, 1);
    EXPECT_EQ(s.Value(0, 1).Number, 2);
    EXPECT_EQ(s.Value(3, 2).Number, 3);  // the row is the enclosing row's, not the reference's
    EXPECT_EQ(s.Value(3, 3).Number, 4);
    EXPECT_EQ(s.Value(3, 1).Number, 5);
    EXPECT_EQ(s.Value(4, 16383).Number, 6);
    EXPECT_EQ(s.Cells.RowCellCount(4), 1);  // the cell after XFD has no column to go to
}

// A reference of capital letters and the row's own digits is read in one pass, any other the full
// way; one that is no reference (no column in the grid, no row digits, row 0 or past the grid,
// something else among the digits) is told and leaves the cell the column after the last one, as
// no r would. Each is read in a row without a number, in row 1, and in the row its last digits
// name, where the quick road compares them.
TEST(XlsxSheetCells, CellReferencesOnEitherRoad) {
    const struct {
        const char* Reference;
        int32_t Column;  // 1: the column after A1, the cell told of where the reference is not B1
    } cases[] = {{"D7", 3},     {"AB12", 27},      {"XFD3", 16383}, {"d7", 3},        {" E7", 4},
                 {"$F7", 5},    {"F$7", 5},        {"$F$7", 5},     {"G01", 6},       {"ZZ1", 701},
                 {"AZ9", 51},   {"BA1", 52},       {"XFC1048576", 16382},             {"H999999", 7},
                 {"H1000000", 7}, {"B1", 1},       {"A13", 0},      {"AB13", 27},     {"ABC1048576", 730},
                 {"G", 1},      {"AA", 1},         {"C", 1},        {"XFE3", 1},      {"AAAA1", 1},
                 {"7", 1},      {"ZZZ1", 1},       {"CX0", 1},      {"CX00", 1},      {"CX000000", 1},
                 {"A1048577", 1}, {"D1X", 1},      {"D1X3", 1},     {"D12 3", 1},     {"D-3", 1},
                 {"D$", 1},     {"$$D3", 1},       {"D3$", 1},      {"D+3", 1},       {"D9999999999999999999", 1},
                 {"1A3", 1},    {"A\xc3\xa9" "3", 1}, {"@3", 1},       {"[3", 1},        {"A[3", 1},
                 {"AB[3", 1},   {"A13 ", 0}};
    for (const auto& c : cases) {
        const std::string reference = c.Reference;
        // The row its last digits name, where they name one.
        const size_t digits = reference.find_last_not_of("0123456789") + 1;
        int64_t named = 0;
        std::from_chars(reference.data() + digits, reference.data() + reference.size(), named);
        const bool rowNamed = named >= 1 && named <= 1048576;
        for (const std::string row : {std::string(), std::string("1"), reference.substr(digits)}) {
            const int32_t at = row == "1" ? 0 : !row.empty() && rowNamed ? static_cast<int32_t>(named - 1) : 0;
            const std::string rowTag = row.empty() ? "<row>" : "<row r=\"" + row + "\">";
            const std::string where = reference + " in " + rowTag;
            int32_t told = 0;
            TabuloTrace::OnError = [&](const TTabuloErrorInfo& info) {
                told += test::U8(info.Message()).find("reference that places them nowhere") != std::string::npos;
            };
            TSheetXml s;
            s.Read(rowTag + "<c r=\"A" + std::to_string(at + 1) + "\"><v>0</v></c><c r=\"" + reference +
                   "\"><v>9</v></c></row>");
            TabuloTrace::OnError = nullptr;
            EXPECT_EQ(s.Value(at, c.Column).Number, 9) << where;
            EXPECT_EQ(s.Cells.RowCellCount(at), c.Column == 0 ? 1 : 2) << where;
            EXPECT_EQ(told, c.Column == 1 && reference != "B1" ? 1 : 0) << where;
            // The tag-by-tag road (a reference with a reference in it) reads it alike.
            if (reference.find_first_of(" $") == std::string::npos) {
                TSheetXml g;
                g.Read(rowTag + "<c r=\"A" + std::to_string(at + 1) + "\"><v>0</v></c><c r=\"&#" +
                       std::to_string(static_cast<unsigned char>(reference[0])) + ";" + reference.substr(1) +
                       "\"><v>9</v></c></row>");
                EXPECT_EQ(g.Value(at, c.Column).Number, 9) << where;
            }
        }
    }
}

TEST(XlsxSheetCells, ValuesByType) {
    TSheetXml s;
    s.Strings("<si><t>shared</t></si>");
    s.Read("<row r=\"1\">"
           "<c r=\"A1\" s=\"3\" t=\"s\"/>"
           "<c r=\"B1\"><v>1e308</v></c>"
           "<c r=\"C1\"><v>12</v></c>"
           "<c r=\"D1\" t=\"b\"><v>1</v></c>"
           "<c r=\"E1\" t=\"e\"><v>#DIV/0!</v></c>"
           "<c r=\"F1\" t=\"e\"><v>#SPILL!</v></c>"
           "<c r=\"G1\" t=\"s\"><v>0</v></c>"
           "<c r=\"H1\" t=\"inlineStr\"><is><t>inline</t></is></c>"
           "<c r=\"I1\" t=\"inlineStr\"><v></v></c>"
           "<c r=\"J1\" t=\"str\"><v>text</v></c>"
           "<c r=\"K1\" t=\"n\"><v></v></c>"
           "<c r=\"L1\" t=\"d\"><v>2020-03-01T00:00:00</v></c>"
           "<c r=\"M1\" t=\"d\"><v>12:00:00</v></c>"
           "<c r=\"N1\" t=\"x\"><v> -2.5E-3 </v></c>"
           "</row>");
    int32_t xf;
    EXPECT_TRUE(s.Value(0, 0, &xf).IsEmpty());
    EXPECT_EQ(xf, 3);
    EXPECT_TRUE(s.Cells.GetSlot(0, 0).IsBlank());
    EXPECT_EQ(s.Value(0, 1).Number, 1e308);
    EXPECT_FALSE(s.Cells.GetSlot(0, 1).IsInline());
    EXPECT_TRUE(s.Cells.GetSlot(0, 2).IsInline());
    EXPECT_TRUE(s.Value(0, 3).IsBoolean());
    EXPECT_TRUE(s.Value(0, 4).IsError());
    EXPECT_EQ(s.Value(0, 5).ToString(), u"#SPILL!");
    EXPECT_EQ(s.Value(0, 6).ToString(), u"shared");
    EXPECT_EQ(s.Value(0, 7).ToString(), u"inline");
    EXPECT_TRUE(s.Value(0, 8).IsString());
    EXPECT_EQ(s.Value(0, 8).ToString(), u"");
    EXPECT_EQ(s.Value(0, 9).ToString(), u"text");
    EXPECT_TRUE(s.Value(0, 10).IsEmpty());
    EXPECT_EQ(s.Value(0, 11).Number, 43891);
    EXPECT_EQ(s.Value(0, 12).Number, 0.5);
    EXPECT_EQ(s.Value(0, 13).Number, -2.5e-3);

    TSheetXml s1904;
    s1904.Dates1904 = true;
    s1904.Read("<row><c t=\"d\"><v>2020-03-01</v></c></row>");
    EXPECT_EQ(s1904.Value(0, 0).Number, 42429);
}

class TRecordingBuilder : public IXlsxFormulaBuilder {
public:
    std::vector<TXlsxFormulaCell> Formulas;
    std::vector<TCellValue> Cached;
    TRecordPtr<TBaseRowColRecord> CreateFormula(const TXlsxFormulaCell& f, const TCellValue& cached) override {
        Formulas.push_back(f);
        Cached.push_back(cached);
        return nullptr;
    }
};

// Two readings of one sheet hold the same cells: as many in each of the first rows, and the same
// XF and value in each of the first cols columns.
void ExpectSameCells(const TSheetXml& a, const TSheetXml& b, int32_t rows, int32_t cols) {
    for (int32_t row = 0; row < rows; ++row) {
        ASSERT_EQ(a.Cells.RowCellCount(row), b.Cells.RowCellCount(row)) << row;
        for (int32_t col = 0; col < cols; ++col) {
            int32_t xfA, xfB;
            const TCellValue va = a.Value(row, col, &xfA), vb = b.Value(row, col, &xfB);
            ASSERT_EQ(xfA, xfB) << row << "," << col;
            ASSERT_EQ(va.ToString(), vb.ToString()) << row << "," << col;
            ASSERT_EQ(va.IsString(), vb.IsString()) << row << "," << col;
        }
    }
}

// Cells written plainly are read whole, others tag by tag: both give the same cells. The second
// form of each row puts a comment in every cell, which only the tag-by-tag reading takes.
TEST(XlsxSheetCells, PlainAndGeneralCellsReadAlike) {
    const std::string cells[] = {
        "<c r=\"A1\"><v>1</v></c>",
        "<c r=\"$b1\" s=\"2\"><v>-2.5</v></c>",
        "<c s=\"1\" r=\"D1\" t=\"s\"><v>1</v></c>",
        "<c t=\"b\"><v>1</v></c>",
        "<c r=\"G1\" t=\"e\"><v>#N/A</v></c>",
        "<c r=\"H1\" s=\"99999\" t=\"str\"><v>text</v></c>",
        "<c r=\"I1\" r=\"K1\" t=\"n\"><v>7</v></c>",  // the first of two r counts
        "<c x=\"1\" y=\"2\" r=\"M1\" s=\"3\"><v>1.25</v></c>",
        "<c a=\"1\" b=\"2\" c=\"3\" r=\"P1\" s=\"3\"><v>5</v></c>",  // more attributes than read whole
        "<c r=\"Q1\" s=\"2\"/>",
        "<c r=\"R1\"><v xml:space=\"preserve\">8</v></c>",
        "<c r=\"S1\" t=\"d\"><v>2020-03-01</v></c>",
        "<c r=\"T1\" t=\"inlineStr\"><v></v></c>",
        "<c r=\"U1\" s=\"1\"><f>A1+1</f><v>2</v></c>",
        "<c r=\"V1\" t=\"str\"><f> =\"a\"</f><v>a</v></c>",
        "<c r=\"W1\"><v>3</v><f>B1</f></c>",
        "<c r=\"X1\"><f></f><v>4</v></c>",
        "<c r=\"Y1\"><f t=\"shared\" si=\"0\" ref=\"Y1:Y2\">A1</f><v>5</v></c>",
        "<c r=\"Z1\"><f>B1</f><f>C1</f></c>",
        "<c r=\"AA1\" s=\"1\"><v></v></c>",
        "<c r=\"AB1\" t=\"str\"><v>it's \"1\" #2, 3%</v></c>",  // blanks and signs in a value
        "<c r=\" AC1\"><v>12</v></c>",
        "<c r=\"XFD1\"><v>9</v></c>",
        "<c r=\"XFE1\" s=\"1\"><v>11</v></c>",  // past the grid (no column named: the one after XFD)
        "<c><f>A1</f><v>10</v></c>",  // past the grid: passed over
    };
    std::string plain, general;
    for (const std::string& c : cells) {
        plain += c;
        const size_t end = c.rfind("</c>");
        general += end == std::string::npos ? c : c.substr(0, end) + "<!-- -->" + c.substr(end);
    }
    TSheetXml a, b;
    TRecordingBuilder formulasA, formulasB;
    a.Formulas = &formulasA;
    b.Formulas = &formulasB;
    for (TSheetXml* s : {&a, &b}) {
        s->Strings("<si><t>zero</t></si><si><t>one</t></si>");
        s->Read("<row r=\"1\">" + (s == &a ? plain : general) + "</row><row>" + (s == &a ? plain : general) + "</row>");
    }
    ASSERT_EQ(a.Cells.RowCellCount(0), 23);
    ASSERT_EQ(a.Cells.RowCellCount(1), 23);
    ExpectSameCells(a, b, 2, 16384);
    EXPECT_EQ(a.Value(0, 3).ToString(), u"one");
    EXPECT_EQ(a.Value(0, 8).Number, 7);
    EXPECT_EQ(a.Value(0, 27).ToString(), u"it's \"1\" #2, 3%");
    EXPECT_EQ(a.Value(0, 28).Number, 12);
    // The formula builder is handed the same formulas with the same cached results.
    ASSERT_EQ(formulasA.Formulas.size(), 10u);
    ASSERT_EQ(formulasB.Formulas.size(), formulasA.Formulas.size());
    for (size_t i = 0; i < formulasA.Formulas.size(); ++i) {
        const TXlsxFormulaCell &fa = formulasA.Formulas[i], &fb = formulasB.Formulas[i];
        EXPECT_EQ(fa.Text, fb.Text) << i;
        EXPECT_EQ(std::tie(fa.Row, fa.Column, fa.XF, fa.SharedIndex), std::tie(fb.Row, fb.Column, fb.XF, fb.SharedIndex)) << i;
        EXPECT_EQ(fa.Kind, fb.Kind) << i;
        EXPECT_EQ(formulasA.Cached[i].ToString(), formulasB.Cached[i].ToString()) << i;
    }
    EXPECT_EQ(formulasA.Formulas[0].Text, u"A1+1");
    EXPECT_EQ(formulasA.Formulas[1].Text, u"\"a\"");
    EXPECT_EQ(formulasA.Formulas[4].Text, u"C1");
}

// Runs of plain cells: whitespace between and inside cells, empty cells anywhere in a run (also
// last, where the reading stands on the empty element), runs longer than one batch, rows of
// nothing but plain cells, and every cell of a row past a cell the run stops at. The same sheet
// with a comment before each row's first cell reads that cell tag by tag and runs after it; with
// a comment before every cell, tag by tag throughout. All three give the same cells.
TEST(XlsxSheetCells, PlainCellRunsReadAsTagByTag) {
    std::vector<std::string> rows = {
        "<row r=\"1\"><c r=\"A1\" s=\"1\"/><c r=\"B1\"><v>2</v></c><c r=\"C1\" s=\"2\"/></row>",
        "<row r=\"2\">\n  <c r=\"A2\" t=\"s\">\n    <v>1</v>\n  </c>\n  <c r=\"B2\" s=\"1\" />\n\t<c r=\"C2\">\r\n<f>A2</f> <v>3</v></c>\n</row>",
        "<row r=\"3\"><c r=\"A3\" t=\"inlineStr\"/><c r=\"B3\" t=\"inlineStr\"></c><c r=\"C3\" t=\"s\"></c></row>",
        "<row r=\"4\"><c r=\"A4\"><v>1</v></c><c r=\"B4\" t=\"inlineStr\"><is><t>in</t></is></c><c r=\"C4\"><v>5</v></c>"
        "<c r=\"D4\" s=\"3\"/><c r=\"E4\"><v>&#54;</v></c><c r=\"F4\"><v>7</v></c><c r=\"G4\" s=\"1\"/></row>",
        "<row r=\"5\"/>",
        "<row r=\"6\"><c/><c s=\"2\"/></row>",
    };
    std::string longRow = "<row r=\"7\">";
    for (int32_t i = 0; i < 100; ++i)
        longRow += i % 7 == 3 ? "<c s=\"1\"/>" : "<c><v>" + std::to_string(i) + "</v></c>";
    rows.push_back(longRow + "</row>");
    std::string plain, firstGeneral, general;
    for (const std::string& row : rows) {
        plain += row;
        // A comment before a cell stops a run there: the cell goes tag by tag.
        const size_t first = row.find("<c");
        firstGeneral += first == std::string::npos ? row : row.substr(0, first) + "<!-- -->" + row.substr(first);
        for (size_t i = 0; i < row.size(); ++i) {
            if (row.compare(i, 2, "<c") == 0) general += "<!-- -->";
            general += row[i];
        }
    }
    TSheetXml sheets[3];
    const std::string* texts[] = {&plain, &firstGeneral, &general};
    for (int i = 0; i < 3; ++i) {
        sheets[i].Strings("<si><t>zero</t></si><si><t>one</t></si>");
        sheets[i].Read(*texts[i]);
    }
    const TSheetXml& a = sheets[0];
    EXPECT_EQ(a.Cells.RowCellCount(0), 3);
    EXPECT_EQ(a.Cells.RowCellCount(6), 100);
    EXPECT_EQ(a.Value(1, 0).ToString(), u"one");
    EXPECT_EQ(a.Value(3, 4).Number, 6);
    EXPECT_TRUE(a.Cells.GetSlot(2, 0).IsBlank());
    EXPECT_TRUE(a.Value(2, 1).IsString());
    EXPECT_EQ(a.Value(6, 99).Number, 99);
    for (int i = 1; i < 3; ++i) {
        const TSheetXml& b = sheets[i];
        for (int32_t row = 0; row < 7; ++row) {
            ASSERT_EQ(a.Cells.RowCellCount(row), b.Cells.RowCellCount(row)) << i << ":" << row;
            for (int32_t col = 0; col < 100; ++col) {
                int32_t xfA, xfB;
                const TCellValue va = a.Value(row, col, &xfA), vb = b.Value(row, col, &xfB);
                ASSERT_EQ(xfA, xfB) << i << ":" << row << "," << col;
                ASSERT_EQ(va.ToString(), vb.ToString()) << i << ":" << row << "," << col;
                ASSERT_EQ(va.IsString(), vb.IsString()) << i << ":" << row << "," << col;
                ASSERT_EQ(a.Cells.GetSlot(row, col).IsBlank(), b.Cells.GetSlot(row, col).IsBlank()) << i << ":" << row << "," << col;
            }
        }
    }
}

// Number cells appended along a row in runs: columns that go back or repeat, rows that outgrow
// the room a row is lent or the room of the row before, and other cells between the numbers,
// each of which changes the row under the run. Read plainly and tag by tag alike.
TEST(XlsxSheetCells, PlainNumberRunsInAnyOrderReadAsTagByTag) {
    auto number = [](const std::string& ref, int32_t v) {
        return "<c r=\"" + ref + "\"><v>" + std::to_string(v) + "</v></c>";
    };
    auto column = [](int32_t col) {
        std::string letters;
        for (int32_t c = col + 1; c > 0; c = (c - 1) / 26) letters.insert(letters.begin(), static_cast<char>('A' + (c - 1) % 26));
        return letters;
    };
    std::vector<std::string> rows;
    // Back, repeated and in order again; a shared text, a formula and a blank between numbers.
    rows.push_back("<row r=\"1\">" + number("C1", 1) + number("A1", 2) + number("B1", 3) + number("B1", 4) +
                   number("E1", 5) + "<c r=\"F1\" t=\"s\"><v>1</v></c>" + number("G1", 6) +
                   "<c r=\"H1\"><f>A1</f><v>7</v></c>" + number("I1", 8) + "<c r=\"J1\" s=\"1\"/>" +
                   number("D1", 9) + number("K1", 10) + "</row>");
    // Longer than the rows before (the room they leave) and than the room a row is lent.
    for (int32_t r = 2; r <= 3; ++r) {
        std::string row = "<row r=\"" + std::to_string(r) + "\">";
        for (int32_t col = 0; col < 1500; ++col) {
            row += number(column(col) + std::to_string(r), r * 10000 + col);
            if (col == 700) row += number("A" + std::to_string(r), -1);  // back to the row's start
        }
        rows.push_back(row + "</row>");
    }
    // Short after long, then long again with a text every hundred cells.
    rows.push_back("<row r=\"4\">" + number("B4", 1) + number("A4", 2) + "</row>");
    std::string last = "<row r=\"5\">";
    for (int32_t col = 0; col < 1200; ++col)
        last += col % 100 == 50 ? "<c r=\"" + column(col) + "5\" t=\"s\"><v>0</v></c>" : number(column(col) + "5", col);
    rows.push_back(last + "</row>");
    std::string plain, general;
    for (const std::string& row : rows) {
        plain += row;
        for (size_t i = 0; i < row.size(); ++i) {
            if (row.compare(i, 2, "<c") == 0) general += "<!-- -->";
            general += row[i];
        }
    }
    TSheetXml a, b;
    for (TSheetXml* s : {&a, &b}) {
        s->Strings("<si><t>zero</t></si><si><t>one</t></si>");
        s->Read(s == &a ? plain : general);
    }
    EXPECT_EQ(a.Cells.RowCellCount(0), 11);
    EXPECT_EQ(a.Value(0, 1).Number, 4);
    EXPECT_EQ(a.Value(0, 3).Number, 9);
    EXPECT_EQ(a.Cells.RowCellCount(1), 1500);
    EXPECT_EQ(a.Value(1, 0).Number, -1);
    EXPECT_EQ(a.Value(2, 1499).Number, 31499);
    EXPECT_EQ(a.Value(3, 0).Number, 2);
    EXPECT_EQ(a.Value(4, 150).ToString(), u"zero");
    ExpectSameCells(a, b, 5, 1500);
}

// A sheet larger than the reader's buffer: runs end where a block ends and go on after the
// refill; every cell lands as tag by tag would place it.
TEST(XlsxSheetCells, PlainCellRunsAcrossBufferBlocks) {
    std::string plain, general;
    for (int32_t row = 1; row <= 120; ++row) {
        std::string cells;
        for (int32_t col = 0; col < 60; ++col) {
            const int32_t k = (row * 7 + col) % 5;
            const std::string ref = (col < 26 ? std::string() : std::string(1, static_cast<char>('A' + col / 26 - 1))) +
                                    static_cast<char>('A' + col % 26) + std::to_string(row);
            if (k == 0)
                cells += "<c r=\"" + ref + "\" s=\"1\"/>";
            else if (k == 1)
                cells += "<c r=\"" + ref + "\" t=\"s\"><v>" + std::to_string(col % 2) + "</v></c>";
            else
                cells += "<c r=\"" + ref + "\"><v>" + std::to_string(row * 1000 + col) + "." + std::to_string(k * 1234567) +
                         "</v></c>";
        }
        plain += "<row r=\"" + std::to_string(row) + "\">" + cells + "</row>";
        std::string g;
        for (size_t i = 0; i < cells.size(); ++i) {
            if (cells.compare(i, 2, "<c") == 0) g += "<!---->";
            g += cells[i];
        }
        general += "<row r=\"" + std::to_string(row) + "\">" + g + "</row>";
    }
    ASSERT_GT(plain.size(), 200000u);
    TSheetXml a, b;
    for (TSheetXml* s : {&a, &b}) {
        s->Strings("<si><t>zero</t></si><si><t>one</t></si>");
        s->Read(s == &a ? plain : general);
    }
    for (int32_t row = 0; row < 120; ++row) {
        ASSERT_EQ(a.Cells.RowCellCount(row), 60) << row;
        ASSERT_EQ(b.Cells.RowCellCount(row), 60) << row;
        for (int32_t col = 0; col < 60; ++col) {
            int32_t xfA, xfB;
            const TCellValue va = a.Value(row, col, &xfA), vb = b.Value(row, col, &xfB);
            ASSERT_EQ(xfA, xfB) << row << "," << col;
            ASSERT_EQ(va.ToString(), vb.ToString()) << row << "," << col;
            ASSERT_EQ(a.Cells.GetSlot(row, col).IsBlank(), b.Cells.GetSlot(row, col).IsBlank()) << row << "," << col;
        }
    }
    EXPECT_EQ(a.Value(119, 59).Number, 120059.4938268);  // (120 * 7 + 59) % 5 = 4
}

// The plain decimal reading gives exactly what the general conversion gives, or leaves the text
// to it: integers, fractions, the ends of the exact range, and what lies beyond them.
TEST(XlsxSheetCells, PlainDecimalsReadExactly) {
    std::vector<std::string> texts = {"0", "-0", "00012", "2829.07", "-8540.540000000001", "0.6389911922088705",
                                      "153542.4629547582", "9007199254740992", "9007199254740993", "-9007199254740992.0",
                                      "0.1", "0.3", "2.675", "1.0000000000000000000001", "0.0000000000000000000001",
                                      "1e5", "1.", ".5", "-", "", "1.5.5", "12a", "1234567890123456789",
                                      "12345678901234567890", "4.35", "1.7976931348623157", "0.00000000000000000000005",
                                      // Fractions read eight digits at a time, and what stops them.
                                      "0.12345678", "0.1234567x", "0.12345678x", "9.99999999", "0.99999999999999999",
                                      "1.123456789012345678", "0.12345678/", "0.1234567:", "0.123456789012345678901"};
    uint64_t state = 88172645463325252ull;
    auto next = [&] { return state ^= state << 13, state ^= state >> 7, state ^= state << 17; };
    for (int i = 0; i < 20000; ++i) {
        std::string t = std::to_string(next() % (uint64_t(1) << (next() % 60 + 1)));
        const size_t point = next() % (t.size() + 1);
        if (point < t.size()) t.insert(t.size() - point, ".");
        if (t.front() == '.') t.insert(0, "0");
        if (next() % 2) t.insert(0, "-");
        texts.push_back(t);
    }
    int fast = 0;
    for (const std::string& t : texts) {
        double general = 0;
        const auto r = std::from_chars(t.data(), t.data() + t.size(), general);
        const bool generalReads = r.ec == std::errc() && r.ptr == t.data() + t.size();
        double plain = 0;
        if (!TryParsePlainDecimal(t, plain)) continue;
        ++fast;
        ASSERT_TRUE(generalReads) << t;
        ASSERT_EQ(std::bit_cast<uint64_t>(plain), std::bit_cast<uint64_t>(general)) << t;
    }
    EXPECT_GT(fast, 15000);
}

// A number cell's slot is what TCell::CreateNumber makes of the number the general conversion
// reads, bit for bit (RK or double, and which RK), whether the text is read a word at a time past
// its end (as in the reader's buffer) or byte by byte; the word reading stays inside the eight
// bytes after the text (an exact heap block, so the sanitizer sees any read beyond).
TEST(XlsxSheetCells, NumberSlotsAreTheSlotsOfTheNumbers) {
    std::vector<std::string> texts = {
        "0", "-0", "0.000", "7", "-7", "1.0", "1.500", "12.30", "0.07", "94.13", "-94.13", "2829.07",
        "-8540.540000000001", "0.125", "-0.125", "0.00125", "0.5", "0.25", "0.1", "0.3", "2.675", "323.833",
        "72.43600000000001", "0.10000000000000001", "0.6389911922088705", "262144", "262145", "536870911",
        "-536870911", "536870912", "-536870912", "5368709.11", "5368709.12", "-5368709.12", "1234567.8",
        "99999999", "-99999999", "9999999.9", "12345678", "1.234567", "1e5", "1.", ".5", "-", "", "1.5.5",
        "12a", "1 2", "1,5", "-.5", "--1", "1.2e", "9007199254740993", "0.12345678x", "123456789.5",
        "1.00000000000001", "999999999999999.9", "99999999999999.99", "1.123456789012345678"};
    uint64_t state = 0x9E3779B97F4A7C15ull;
    auto next = [&] { return state ^= state << 13, state ^= state >> 7, state ^= state << 17; };
    for (int i = 0; i < 30000; ++i) {
        // Integers and decimals of every length, most with few decimals, where the RK forms lie.
        std::string t = std::to_string(next() % (uint64_t(1) << (next() % 40 + 1)));
        const size_t decimals = next() % 4 == 0 ? next() % 18 : next() % 4;
        if (decimals > 0 && decimals < t.size()) t.insert(t.size() - decimals, ".");
        if (t.front() == '.') t.insert(0, "0");
        if (next() % 2) t.insert(0, "-");
        texts.push_back(t);
    }
    int compared = 0;
    for (const std::string& t : texts) {
        double x = 0;
        const auto r = std::from_chars(t.data(), t.data() + t.size(), x);
        if (r.ec != std::errc() || r.ptr != t.data() + t.size()) continue;
        ++compared;
        const TCell expected = TCell::CreateNumber(3, 5, x);
        for (const bool padded : {false, true}) {
            const std::string tail = padded ? "</v></c>" : "";
            std::unique_ptr<char[]> block(new char[t.size() + tail.size()]);
            std::memcpy(block.get(), (t + tail).data(), t.size() + tail.size());
            const TCell slot = XlsxNumberSlot(std::string_view(block.get(), t.size()), 3, 5, padded);
            ASSERT_TRUE(slot == expected) << t << (padded ? " (padded)" : "") << " inline " << slot.IsInline() << " rk "
                                          << slot.GetRK() << " against " << expected.IsInline() << " rk "
                                          << expected.GetRK();
        }
    }
    EXPECT_GT(compared, 30000);
}

// Plain decimals are read at once; anything else (blanks around, a plus sign, an exponent, a
// leading point, more digits than a double holds exactly) takes the full reading.
TEST(XlsxSheetCells, NumberTextsOnEitherRoad) {
    const struct {
        const char* Text;
        double Number;
    } cases[] = {{"12", 12},         {"-4.5", -4.5},   {"+3", 3},          {" 12", 12},
                 {"12 ", 12},        {"\t-4.5\n", -4.5}, {"1E3", 1000},     {"-1.25e-2", -0.0125},
                 {"007", 7},         {".5", 0.5},      {"72.43600000000001", 72.43600000000001},
                 {"9007199254740993", 9007199254740992.0}, {"0.1", 0.1}};
    for (const auto& c : cases) {
        TSheetXml s;
        s.Read(std::string("<row><c><v>") + c.Text + "</v></c><c><v>" + c.Text + "</v><!-- --></c></row>");
        EXPECT_EQ(s.Value(0, 0).Number, c.Number) << c.Text;
        EXPECT_EQ(s.Value(0, 1).Number, c.Number) << c.Text;
    }
}

// A value that does not read as its type says, a type, style or place that cannot be used: the cell
// stays, its value as written (a number where it reads as one), the default format, the column
// after the cell before it, the row after the row before it. XML that is not well formed still
// fails.
TEST(XlsxSheetCells, DamagedCellsKeepTheirValues) {
    struct TCase {
        const char* Xml;
        const char* Value;  // at A1, or at B1 where the first cell of the row is A1
    } cases[] = {
        {"<row><c t=\"b\"><v>TRUE</v></c></row>", "TRUE"},         // only 0/1/true/false/on/off
        {"<row><c t=\"e\"><v>bogus</v></c></row>", "bogus"},       // no error text at all
        {"<row><c t=\"s\"><v>7</v></c></row>", ""},                // past the shared strings: no text
        {"<row><c><v>12abc</v></c></row>", "12abc"},                 // no number
        {"<row><c r=\"A1\" s=\"x\" t=\"y\"><v>12abc</v></c></row>", "12abc"},
        {"<row><c t=\"d\"><v>2024-13-45</v></c></row>", "2024-13-45"},
        {"<row r=\"1048577\"><c><v>1</v></c></row>", "1"},         // past the last row: the next row
        {"<row r=\"x\" ht=\"x\" hidden=\"x\" outlineLevel=\"x\" s=\"x\"><c r=\"$\"><v>1</v></c></row>", "1"},
        {"<row><c t=\"s\"><f>A1</f><v>0</v></c></row>", "0"},      // a formula cannot give a shared string
        {"<row><c t=\"b\"><f ca=\"x\" t=\"shared\" si=\"x\">A1</f><v>x</v></c></row>", "x"},
        {"<row><c r=\"A1\"><v>0</v></c><c r=\"#REF!\" s=\"-1\"><v>2</v></c></row>", "2"},
    };
    for (const TCase& c : cases) {
        TSheetXml s;
        s.Strings("<si><t>a</t></si>");
        s.Read(c.Xml);
        const bool second = std::string(c.Xml).find("r=\"#REF!\"") != std::string::npos;
        int32_t xf = -1;
        const TCellValue v = s.Value(0, second ? 1 : 0, &xf);
        EXPECT_EQ(test::U8(v.ToString()), c.Value) << c.Xml;
        EXPECT_EQ(xf, 0) << c.Xml;
    }
    TSheetXml s;
    EXPECT_NE(test::ErrorOf([&] { s.Read("<row><c><v>1</v></row>"); }), "");  // not closed by its own end tag
}

TEST(XlsxSheetCells, RowSettings) {
    TSheetXml s;
    s.Read("<row r=\"2\" s=\"4\" customFormat=\"1\" ht=\"30.5\" customHeight=\"1\" hidden=\"1\" outlineLevel=\"2\">"
           "<c r=\"A2\"><v>1</v></c></row><row r=\"3\"/>");
    const TRowRecord* r = s.Cells.GetRowEntry(1).RowRecord.get();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->GetHeight(), 610);
    EXPECT_EQ(r->GetXF(), 4);
    EXPECT_TRUE(r->IsHidden());
    EXPECT_FALSE(r->IsAutoHeight());
    EXPECT_EQ(r->GetOutlineLevel(), 2);
    EXPECT_TRUE(s.Cells.HasRowRecord(2));
}

// Keeps what the cell reader hands over.

TEST(XlsxSheetCells, FormulasWithoutAModelKeepTheirCachedResults) {
    TSheetXml s;
    TRecordingBuilder b;
    s.Formulas = &b;
    s.Read("<row r=\"1\"><c r=\"B1\"><f t=\"shared\" ref=\"B1:B2\" si=\"0\">=A1*2</f><v>4</v></c>"
           "<c r=\"C1\" t=\"str\"><f>\"a\"&amp;\"b\"</f><v>ab</v></c>"
           "<c r=\"D1\" t=\"e\"><f>1/0</f><v>#CALC!</v></c>"
           "<c r=\"E1\" t=\"b\"><f aca=\"1\" t=\"array\" ref=\"E1:E3\">TRUE</f><v>1</v></c></row>"
           "<row r=\"2\"><c r=\"B2\"><f t=\"shared\" si=\"0\"/><v>6</v></c>"
           "<c r=\"F2\"><f t=\"dataTable\" ref=\"F2:G3\" dt2D=\"1\" dtr=\"1\" r1=\"A1\" r2=\"B7\" del2=\"1\"/><v>1</v></c>"
           // A streaming writer's text result, held in an inline string.
           "<c r=\"H2\" t=\"inlineStr\"><f>CONCATENATE(A1,B2)</f><is><t>String1</t></is></c>"
           // LibreOffice's text result: typed as an inline string, written as the value.
           "<c r=\"I2\" t=\"inlineStr\"><f>A1&amp;\"x\"</f><v>String2</v></c>"
           "</row>");
    ASSERT_EQ(b.Formulas.size(), 8u);
    EXPECT_EQ(b.Cached[6].ToString(), u"String1");
    EXPECT_EQ(b.Cached[7].ToString(), u"String2");
    EXPECT_TRUE(b.Cached[7].IsString());
    EXPECT_EQ(b.Formulas[0].Text, u"A1*2");
    EXPECT_EQ(b.Formulas[0].Kind, TXlsxFormulaKind::Shared);
    EXPECT_EQ(b.Formulas[0].SharedIndex, 0);
    EXPECT_EQ(b.Cached[0].Number, 4);
    EXPECT_EQ(b.Cached[1].ToString(), u"ab");
    EXPECT_EQ(b.Cached[2].ToString(), u"#CALC!");
    EXPECT_EQ(b.Formulas[3].Kind, TXlsxFormulaKind::Array);
    EXPECT_TRUE(b.Formulas[3].ArrayCalculateAlways);
    EXPECT_EQ(b.Formulas[3].Range, TXlsCellRange::Create(0, 4, 2, 4));
    EXPECT_EQ(b.Formulas[4].Text, u"");
    EXPECT_EQ(b.Formulas[4].Row, 1);
    const TXlsxFormulaCell& table = b.Formulas[5];
    EXPECT_EQ(table.Kind, TXlsxFormulaKind::DataTable);
    EXPECT_TRUE(table.TwoDimensional && table.RowInput && table.DeletedInput2);
    EXPECT_EQ(table.Input1Row, 0);
    EXPECT_EQ(table.Input1Column, 0);
    EXPECT_EQ(table.Input2Row, -1);  // deleted: row 0 of the file's 1-based numbering
    // The values stay.
    EXPECT_EQ(s.Value(0, 1).Number, 4);
    EXPECT_EQ(s.Value(0, 2).ToString(), u"ab");
    EXPECT_EQ(s.Value(0, 3).ToString(), u"#CALC!");
    EXPECT_TRUE(s.Value(0, 4).IsBoolean());
    EXPECT_EQ(s.Value(1, 1).Number, 6);
    EXPECT_EQ(s.Value(1, 8).ToString(), u"String2");
}

// An array formula whose range is not a range of the sheet starting at its cell is left out; the
// cell keeps its value.
TEST(XlsxSheetCells, FormulaRangesOutsideTheSheetLeaveTheValue) {
    for (const char* ref : {"A1:XFE1", "A1:A1048577", "Sheet1!A1:A2", "B1:A1", "A2:A3", "#REF!", ""}) {
        TSheetXml s;
        TRecordingBuilder b;
        s.Formulas = &b;
        s.Read(std::string("<row r=\"1\"><c r=\"A1\"><f t=\"array\" ref=\"") + ref +
               "\">1</f><v>5</v></c><c r=\"B1\"><f>2</f><v>2</v></c></row>");
        ASSERT_EQ(b.Formulas.size(), 1u) << ref;
        EXPECT_EQ(b.Formulas[0].Column, 1) << ref;
        EXPECT_EQ(s.Value(0, 0).Number, 5) << ref;
    }
}

TEST(XlsxSheetSettings, ColumnRuns) {
    TColInfoList cols;
    test::TXmlFragment f("<cols><col min=\"2\" max=\"4\"/><col min=\"6\" max=\"6\" width=\"20\" customWidth=\"1\" "
                         "style=\"3\" hidden=\"1\" outlineLevel=\"9\"/><col min=\"7\" max=\"7\" customWidth=\"1\"/>"
                         "<col min=\"0\" max=\"3\"/><col min=\"16000\" max=\"99999\" width=\"3\"/></cols>");
    ReadCols(f.Reader(), cols);
    ASSERT_NE(cols.FindColInfo(1), nullptr);
    EXPECT_EQ(cols.FindColInfo(1)->Width, 2158);
    EXPECT_EQ(cols.FindColInfo(3)->Width, 2158);
    EXPECT_EQ(cols.FindColInfo(4), nullptr);
    const TColInfo* c = cols.FindColInfo(5);
    EXPECT_EQ(c->Width, 5120);
    EXPECT_EQ(c->XF, 3);
    EXPECT_EQ(c->Options, TColInfo::OptionHidden | TColInfo::OptionCustomWidth | 0x100);
    EXPECT_EQ(cols.FindColInfo(6)->Options & TColInfo::OptionCustomWidth, 0);
    EXPECT_EQ(cols.FindColInfo(0), nullptr);
    EXPECT_EQ(cols.FindColInfo(16383)->Width, 768);
    EXPECT_EQ(cols.LastColumn(), 16383);
}

TEST(XlsxSheetSettings, DefaultSizes) {
    EXPECT_EQ(XlsxDefaultColumnWidth(8, 7), 2340);
    {
        test::TXmlFragment f("<sheetFormatPr defaultRowHeight=\"15\"/>");
        const TXlsxSheetFormat s = ReadSheetFormatPr(f.Reader(), 7, 255);
        EXPECT_EQ(s.DefaultColWidth, 2340);
        EXPECT_EQ(s.DefaultRowHeight, 300);
    }
    {
        test::TXmlFragment f("<sheetFormatPr baseColWidth=\"0\" defaultColWidth=\"10\" customHeight=\"1\" "
                             "thickBottom=\"1\"/>");
        const TXlsxSheetFormat s = ReadSheetFormatPr(f.Reader(), 7, 255);
        EXPECT_EQ(s.DefaultColWidth, 2560);
        EXPECT_EQ(s.DefaultRowHeight, 255);
        EXPECT_EQ(s.DefaultRowOptions, 9);
    }
}

} // namespace
