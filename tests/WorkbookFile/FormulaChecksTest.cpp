// Binary formulas that decode are formulas that read back: references past the EXTERNSHEET table
// are reference errors, calls with a count their function does not take and operators without
// operands cost only their formula, and NAME and EXTERNSHEET records cut short keep what they hold.
// Every formula not read is listed once, by the cell, name or chart link it belongs to. Fixtures:
// tests/data/WorkbookFile/make_formula_checks.py (tools/oracles/lo-formula-checks.py compares them
// with LibreOffice).
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include <tabulo/ModelDump.h>

#include "Source/Core/Foundation/Trace.h"
#include "Source/XlsAdapter/WorkbookFile/XlsFile.h"
#include "common/TestUtil.h"

using namespace tabulo;
using namespace tabulo::test;

namespace {

std::filesystem::path CheckFixture(const char* name) { return DataDir() / "WorkbookFile" / name; }

// A fixture opened with RecoveryMode as given, the trace and the unsupported-formula list heard.
struct TCheckLoad {
    TCheckLoad(const char* fixture, bool recovery) {
        xls.RecoveryMode = recovery;
        xls.SetUnsupportedFormulaList(&unsupported, nullptr, true);
        TabuloTrace::OnError = [this](const TTabuloErrorInfo& info) {
            (info.ErrorType() == TabuloError_RecoveryInvalidFormulaTokens ? Formulas : Others)
                .push_back(U8(info.Message()));
        };
        xls.Open(CheckFixture(fixture));
        TabuloTrace::OnError = nullptr;
    }
    std::string Formula(int32_t row, int32_t col) {
        const TCellValue v = xls.GetCellValue(row, col);
        return v.IsFormula() ? U8(v.RichText.Value) : "(no formula)";
    }
    std::string Shown(int32_t row, int32_t col) { return U8(xls.GetStringFromCell(row, col).Value); }
    std::string Listed(int32_t i) { return U8(unsupported.GetItem(i).FunctionName); }
    TXlsFile xls;
    TUnsupportedFormulaList unsupported;
    std::vector<std::string> Formulas, Others;
};

size_t CheckOccurrences(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

std::string CheckDump(TXlsFile& xls) {
    std::ostringstream out;
    DumpModel(xls, u"", TModelDumpOptions{}, out);
    return out.str();
}

// The records named by the reports of references past the EXTERNSHEET table, in order.
std::vector<std::string> PastTableRecords(const std::vector<std::string>& reports) {
    std::vector<std::string> out;
    const std::string head = "Error reading record: the ";
    for (const std::string& m : reports) {
        const size_t end = m.find(": a 3-D reference of its formula names EXTERNSHEET entry ");
        if (end == std::string::npos || m.find("the reference reads as #REF!") == std::string::npos) continue;
        out.push_back(m.rfind(head, 0) == 0 ? m.substr(head.size(), end - head.size()) : m);
    }
    return out;
}

// The text reads back through the parser as the same text.
void ExpectReadsBack(TXlsFile& xls, const std::string& text) {
    SCOPED_TRACE(text);
    xls.SetCellValue(20, 20, -1, TCellValue(TFormula::Create(U16(text))));
    EXPECT_EQ(U8(xls.GetCellValue(20, 20).RichText.Value), text);
}

} // namespace

// A 3D reference whose EXTERNSHEET index lies past the table reaches no sheet: it reads as #REF!
// wherever it is (cells, names, rules, validations, chart links), the text reads back, and the
// record that held it is told. An EXTERNSHEET cut short keeps the entries it holds; references
// past them are the same errors, told the same way.
TEST(FormulaChecks, ReferencesPastTheExternSheetTableReadAsErrors) {
    for (bool recovery : {false, true}) {
        SCOPED_TRACE(recovery ? "recovery on" : "recovery off");
        TCheckLoad load("xti-past-table.xls", recovery);
        EXPECT_EQ(load.Formula(1, 2), "=IF(#REF!>999999,1,0)");
        EXPECT_EQ(load.Shown(1, 2), "0");
        EXPECT_EQ(load.Formula(1, 3), "=SUM(#REF!)");
        EXPECT_EQ(load.Shown(1, 3), "6");
        EXPECT_EQ(load.Formula(1, 4), "=Data!A1");
        EXPECT_EQ(load.Shown(1, 5), "after");
        ASSERT_EQ(load.xls.NamedRangeCount(), 2);
        EXPECT_EQ(U8(load.xls.GetNamedRangeByIndex(1).RangeFormula), "=#REF!");
        EXPECT_EQ(U8(load.xls.GetNamedRangeByIndex(2).RangeFormula), "=Data!$A$1");
        // The rule, the newer rule and the validation are kept with the error.
        ASSERT_EQ(load.xls.ConditionalFormatCount(), 2);
        for (int32_t i = 1; i <= 2; ++i) {
            const auto format = load.xls.GetConditionalFormat(i);
            ASSERT_EQ(format.Rules.size(), 1u) << i;
            EXPECT_EQ(U8(format.Rules[0].Formula1), "=#REF!>1") << i;
        }
        ASSERT_EQ(load.xls.DataValidationCount(), 1);
        EXPECT_EQ(U8(load.xls.GetDataValidationByIndex(1).Formula2), "=#REF!");
        EXPECT_EQ(load.unsupported.Count(), 0);
        EXPECT_TRUE(load.Formulas.empty());
        // What each reference meant is lost: every record holding one is told, with its place.
        EXPECT_EQ(PastTableRecords(load.Others),
                  (std::vector<std::string>{"NAME record (0x0018) at stream position 601 of the workbook globals",
                                            "FORMULA record (0x0006) at stream position 760 of sheet 1",
                                            "CF record (0x01B1) at stream position 953 of sheet 1",
                                            "CF12 record (0x087A) at stream position 1018 of sheet 1",
                                            "DV record (0x01BE) at stream position 1103 of sheet 1"}));
        EXPECT_EQ(load.Others.size(), 5u);
        for (const char* text : {"=IF(#REF!>999999,1,0)", "=SUM(#REF!)", "=#REF!>1"}) ExpectReadsBack(load.xls, text);
    }

    // The first series' values link of the chart reached past the table.
    TXlsFile source;
    source.Open(DataDir() / "Charts" / "charts-libreoffice.xls");
    const std::string before = CheckDump(source);
    TCheckLoad chart("xti-past-chart.xls", false);
    const std::string after = CheckDump(chart.xls);
    EXPECT_EQ(CheckOccurrences(after, "\"formula\":\"Data!$B$2:$B$6\"") + 1,
              CheckOccurrences(before, "\"formula\":\"Data!$B$2:$B$6\""));
    EXPECT_EQ(CheckOccurrences(after, "\"formula\":\"#REF!\""), CheckOccurrences(before, "\"formula\":\"#REF!\"") + 1);
    EXPECT_EQ(chart.unsupported.Count(), 0);
    EXPECT_EQ(PastTableRecords(chart.Others),
              (std::vector<std::string>{"BRAI record (0x1051) at stream position 2585 of sheet 1"}));

    for (bool recovery : {false, true}) {
        SCOPED_TRACE(recovery ? "cut, recovery on" : "cut, recovery off");
        TCheckLoad cut("externsheet-cut.xls", recovery);
        EXPECT_EQ(cut.Formula(1, 2), "=Data!A1");
        EXPECT_EQ(cut.Formula(1, 3), "=#REF!");
        EXPECT_EQ(cut.Shown(1, 3), "1");
        EXPECT_EQ(U8(cut.xls.GetNamedRangeByIndex(1).RangeFormula), "=#REF!");
        ASSERT_EQ(cut.Others.size(), 3u);
        EXPECT_NE(cut.Others[0].find("EXTERNSHEET record (0x0017)"), std::string::npos) << cut.Others[0];
        EXPECT_NE(cut.Others[0].find("2 of its sheet references are missing"), std::string::npos) << cut.Others[0];
        EXPECT_EQ(PastTableRecords(cut.Others),
                  (std::vector<std::string>{"NAME record (0x0018) at stream position 601 of the workbook globals",
                                            "FORMULA record (0x0006) at stream position 759 of sheet 1"}));
    }
}

// A call that gives its function a number of arguments it does not take, a fixed-count token of a
// function of a variable count, an operator without its operands: each costs only its formula (the
// cell keeps its value), is reported once at its cell, and no cell's formula fails to read.
TEST(FormulaChecks, CallsOfTheWrongCountCostOnlyTheirFormula) {
    for (bool recovery : {false, true}) {
        SCOPED_TRACE(recovery ? "recovery on" : "recovery off");
        TCheckLoad load("function-counts.xls", recovery);
        const char* dropped = recovery ? "=#N/A" : "(no formula)";
        for (int32_t row = 1; row <= 6; ++row) {
            EXPECT_EQ(load.Formula(row, 2), dropped) << row;
            EXPECT_EQ(load.Shown(row, 2), std::to_string(9 + row)) << row;
        }
        EXPECT_EQ(load.Formula(7, 2), "=ROUND(A1,0)");
        ASSERT_EQ(load.xls.SheetCount(), 2);
        load.xls.SetActiveSheet(2);
        EXPECT_EQ(load.Formula(1, 1), dropped);
        EXPECT_EQ(load.Shown(1, 1), "16");
        EXPECT_EQ(load.Formula(1, 2), "=-1");
        // Seven formulas, listed at their cells, the token named.
        ASSERT_EQ(load.unsupported.Count(), 7);
        EXPECT_EQ(load.Formulas.size(), 7u);
        EXPECT_EQ(load.unsupported.GetItem(0).Cell.Row, 1);
        EXPECT_EQ(load.unsupported.GetItem(0).Cell.Col, 2);
        EXPECT_NE(load.Listed(0).find("Row 1, column 2  is not supported. Token Id: 0x42"), std::string::npos)
            << load.Listed(0);
        EXPECT_NE(load.Listed(3).find("Token Id: 0x41"), std::string::npos) << load.Listed(3);
        EXPECT_EQ(load.unsupported.GetItem(6).Cell.Sheet, u"Macro1");
        // Every cell of every sheet reads, formula text included.
        for (int32_t sheet = 1; sheet <= 2; ++sheet) {
            load.xls.SetActiveSheet(sheet);
            for (int32_t row = 1; row <= load.xls.RowCount(); ++row)
                for (int32_t col = 1; col <= load.xls.ColCount(); ++col) {
                    EXPECT_NO_THROW(load.xls.GetCellValue(row, col)) << sheet << ":" << row << "," << col;
                    EXPECT_NO_THROW(load.xls.GetStringFromCell(row, col)) << sheet << ":" << row << "," << col;
                }
        }
    }
}

// A NAME record cut short before the end of its name keeps its place, with the characters it holds
// or a made-up name, so that formulas pointing at later names by position still find theirs; one
// report names the record. A BIFF5 name whose token length runs past its record is reported as a
// BIFF8 one is, and so is a BIFF5 cell formula past its record, saying so.
TEST(FormulaChecks, NamesCutShortKeepTheirPlace) {
    struct Case {
        const char* fixture;
        std::vector<const char*> names;
        int32_t formulasNotRead;
    };
    const Case cases[] = {
        {"names-cut.xls", {"Ra", "Damaged_name_2", "Good"}, 0},
        {"names-cut-biff5.xls", {"Long", "Ra", "Damaged_name_3", "Good"}, 2},
    };
    for (const Case& c : cases) {
        for (bool recovery : {false, true}) {
            SCOPED_TRACE(std::string(c.fixture) + (recovery ? " recovery on" : " recovery off"));
            TCheckLoad load(c.fixture, recovery);
            ASSERT_EQ(load.xls.NamedRangeCount(), int32_t(c.names.size()));
            for (size_t i = 0; i < c.names.size(); ++i) {
                EXPECT_EQ(U8(load.xls.GetNamedRangeByIndex(int32_t(i) + 1).Name), c.names[i]);
                if (i + 1 < c.names.size()) {
                    EXPECT_EQ(U8(load.xls.GetNamedRangeByIndex(int32_t(i) + 1).RangeFormula), "");
                }
            }
            EXPECT_EQ(load.Formula(1, 2), "=Good");
            EXPECT_EQ(load.Shown(1, 2), "1");
            EXPECT_EQ(load.Formula(1, 3), "=Ra*2");
            EXPECT_EQ(load.Shown(1, 3), "10");
            EXPECT_EQ(load.Shown(1, 5), "after");
            size_t nameReports = 0;
            for (const std::string& m : load.Others)
                if (m.find("NAME record (0x0018)") != std::string::npos) ++nameReports;
            EXPECT_EQ(nameReports, 1u);
            ASSERT_EQ(load.unsupported.Count(), c.formulasNotRead);
            EXPECT_EQ(load.Formulas.size(), size_t(c.formulasNotRead));
            if (c.formulasNotRead) {
                EXPECT_EQ(load.Formula(1, 4), "=Long");
                EXPECT_EQ(load.Shown(1, 4), "7");
                EXPECT_EQ(load.Shown(1, 6), "8");
                EXPECT_EQ(load.Listed(0), "The defined name \"Long\": The formula's tokens run past the end of its record." +
                                              std::string(recovery ? "" : " The defined name \"Long\" keeps its place without its formula."));
                EXPECT_NE(load.Listed(1).find("The formula's tokens run past the end of its record."), std::string::npos)
                    << load.Listed(1);
                EXPECT_EQ(load.Listed(1).find("Token Id"), std::string::npos) << load.Listed(1);
                EXPECT_EQ(load.unsupported.GetItem(1).Cell.Col, 6);
            }
        }
    }
}

// A name kept for a NAME cut short is a valid name that no other name of its scope has, whether
// the text it holds is another name's (an earlier one or a later one) or it holds none: the
// formulas using it read back and keep pointing at it, and no two names share a text.
TEST(FormulaChecks, NamesCutShortKeepTextsOfTheirOwn) {
    for (bool recovery : {false, true}) {
        SCOPED_TRACE(recovery ? "recovery on" : "recovery off");
        TCheckLoad load("names-clash.xls", recovery);
        const std::vector<std::string> expected = {"rate", "rate_1", "Damaged_name_3", "Tot_1", "Tot"};
        ASSERT_EQ(load.xls.NamedRangeCount(), int32_t(expected.size()));
        for (size_t i = 0; i < expected.size(); ++i)
            EXPECT_EQ(U8(load.xls.GetNamedRangeByIndex(int32_t(i) + 1).Name), expected[i]);
        const struct {
            int32_t col;
            const char* formula;
            const char* shown;
        } cells[] = {{2, "=SUM(rate_1)", "50"}, {3, "=SUM(Damaged_name_3)", "60"}, {4, "=Tot_1", "70"},
                     {6, "=Tot", "2"},          {7, "=rate", "1"}};
        for (const auto& c : cells) {
            EXPECT_EQ(load.Formula(1, c.col), c.formula);
            EXPECT_EQ(load.Shown(1, c.col), c.shown);
            ExpectReadsBack(load.xls, c.formula);
        }
        // The report names the record, where it is, and the text the name keeps.
        size_t nameReports = 0;
        for (const std::string& m : load.Others)
            if (m.find("NAME record (0x0018) at stream position") != std::string::npos) {
                ++nameReports;
                EXPECT_NE(m.find("of the workbook globals"), std::string::npos) << m;
                EXPECT_NE(m.find("keeps its place as \"rate_1\""), std::string::npos) << m;
            }
        EXPECT_EQ(nameReports, 1u);
    }
}

// Formulas that are not a cell's are listed by what they belong to, never as a formula at row 0,
// column 0.
TEST(FormulaChecks, NamesAndChartLinksAreListedByWhatTheyAre) {
    struct Case {
        const char* fixture;
        const char* listed;
    };
    const Case cases[] = {
        {"undecodable-name.xls", "The defined name \"Rate\": Error reading formula, Token Id: 0x1A is not supported"},
        {"undecodable-chart.xls",
         "The values link of series 1 of the chart of drawing object 1 on sheet \"Data\": Error reading formula, "
         "Token Id: 0x1A is not supported"},
        {"undecodable-biff5.xls", "The defined name \"Bad\": "},
    };
    for (const Case& c : cases) {
        for (bool recovery : {false, true}) {
            SCOPED_TRACE(std::string(c.fixture) + (recovery ? " recovery on" : " recovery off"));
            TCheckLoad load(c.fixture, recovery);
            bool found = false;
            for (int32_t i = 0; i < load.unsupported.Count(); ++i) {
                EXPECT_EQ(load.Listed(i).find("Row 0, column 0"), std::string::npos) << load.Listed(i);
                if (load.Listed(i).rfind(c.listed, 0) == 0) found = true;
            }
            EXPECT_TRUE(found);
        }
    }
}
