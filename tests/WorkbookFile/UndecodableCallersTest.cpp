// A formula that cannot be read costs only that formula whoever reads it: chart series links,
// formulas of drawing objects, the formula conversions of BIFF5, BIFF2-4 and Pocket Excel files.
// Each is reported to the load-error trace as adapter text 92 with the file name, the formula's
// holder and what failed; with RecoveryMode on it becomes an empty formula, off the report says
// what the element keeps as well, and the element keeps what it can without the formula. Either way the formula is listed among
// the unsupported formulas. What is left out does not move what comes after it (conditional-format
// rules extended by position), and virtual mode hands over what a normal open keeps. Fixtures:
// tests/data/WorkbookFile/make_undecodable_callers.py and make_undecodable_rules.py
// (tools/oracles/lo-undecodable-callers.py and lo-undecodable-rules.py compare them with LibreOffice).
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <tuple>
#include <string>
#include <vector>

#include <tabulo/ModelDump.h>

#include "Source/Core/Foundation/Trace.h"
#include "Source/XlsAdapter/WorkbookFile/XlsFile.h"
#include "common/TestUtil.h"

using namespace tabulo;
using namespace tabulo::test;

namespace {

std::filesystem::path UnreadFixture(const char* name) { return DataDir() / "WorkbookFile" / name; }

// The formula reports of the load-error trace while it lives.
class TUnreadTrace {
public:
    TUnreadTrace() {
        TabuloTrace::OnError = [this](const TTabuloErrorInfo& info) {
            if (info.ErrorType() != TabuloError_RecoveryInvalidFormulaTokens) return;
            Messages.push_back(U8(info.Message()));
            Files.push_back(U8(static_cast<const TRecoveryInvalidFormulaTokens&>(info).FileName));
        };
    }
    ~TUnreadTrace() { TabuloTrace::OnError = nullptr; }
    std::vector<std::string> Messages;
    std::vector<std::string> Files;
};

std::string UnreadDump(TXlsFile& xls) {
    std::ostringstream out;
    DumpModel(xls, u"", TModelDumpOptions{}, out);
    return out.str();
}

size_t Occurrences(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

std::string UnreadFormulaText(TXlsFile& xls, int32_t row, int32_t col) {
    const TCellValue v = xls.GetCellValue(row, col);
    return v.IsFormula() ? U8(v.RichText.Value) : "(no formula)";
}

// Opens a fixture with RecoveryMode as given and checks the reports every reader owes: one per
// formula not read, to the trace (text 92 with the file name, the formula's holder and what failed;
// without recovery also what the element keeps) and to the unsupported-formula list.
struct TUnreadLoad {
    TUnreadLoad(const char* fixture, bool recovery, int32_t expectedReports, const char* kept) {
        xls.RecoveryMode = recovery;
        xls.SetUnsupportedFormulaList(&unsupported, nullptr, true);
        {
            TUnreadTrace trace;
            xls.Open(UnreadFixture(fixture));
            Messages = trace.Messages;
            EXPECT_EQ(trace.Messages.size(), size_t(expectedReports));
            for (size_t i = 0; i < trace.Messages.size(); ++i) {
                EXPECT_NE(trace.Files[i].find(fixture), std::string::npos) << trace.Files[i];
                // Text 92 and what failed where, in both modes; what the element keeps when off.
                EXPECT_EQ(trace.Messages[i].rfind("The file has an invalid formula. ", 0), 0u) << trace.Messages[i];
                EXPECT_EQ(trace.Messages[i].find(kept) != std::string::npos, !recovery) << trace.Messages[i];
            }
        }
        EXPECT_EQ(unsupported.Count(), expectedReports);
    }
    TXlsFile xls;
    TUnsupportedFormulaList unsupported;
    std::vector<std::string> Messages;
};

} // namespace

// A series link the decoder cannot read leaves the series in its chart with its other links; the
// chart is reported at the sheet that shows it. The fixture's source shows what was there.
TEST(UndecodableCallers, ChartSeriesLinkCostsOnlyTheLink) {
    TXlsFile source;
    source.Open(DataDir() / "Charts" / "charts-libreoffice.xls");
    const std::string before = UnreadDump(source);
    for (bool recovery : {false, true}) {
        SCOPED_TRACE(recovery ? "recovery on" : "recovery off");
        TUnreadLoad load("undecodable-chart.xls", recovery, 1, "chart series keeps its cached values");
        const std::string after = UnreadDump(load.xls);
        // The values of the first series were Data!$B$2:$B$6; its name and categories stay.
        for (const char* link : {"Data!$B$2:$B$6", "Data!$B$1", "Data!$A$2:$A$6", "Data!$C$2:$C$6"}) {
            const std::string key = std::string("\"formula\":\"") + link + "\"";
            EXPECT_EQ(Occurrences(after, key) + (link == std::string("Data!$B$2:$B$6") ? 1 : 0),
                      Occurrences(before, key))
                << link;
        }
        EXPECT_EQ(Occurrences(after, "\"series\":"), Occurrences(before, "\"series\":"));
        EXPECT_EQ(load.unsupported.GetItem(0).Cell.Sheet, u"Data");
        EXPECT_EQ(U8(load.xls.GetStringFromCell(2, 2).Value), "10");
    }
}

// A control whose cell link cannot be read keeps itself, its state and text, without the link; it
// is listed at its top-left cell.
TEST(UndecodableCallers, ObjectFormulaCostsOnlyTheFormula) {
    TXlsFile source;
    source.Open(DataDir() / "Drawings" / "form-controls.xls");
    const std::string before = UnreadDump(source);
    ASSERT_EQ(Occurrences(before, "\"control\":{\"checked\":2,\"linkedCell\":\"$C$1\"}"), 1u);
    for (bool recovery : {false, true}) {
        SCOPED_TRACE(recovery ? "recovery on" : "recovery off");
        TUnreadLoad load("undecodable-control.xls", recovery, 1, "drawing object keeps itself");
        const std::string after = UnreadDump(load.xls);
        EXPECT_EQ(Occurrences(after, "\"control\":{\"checked\":2}"), 1u);
        EXPECT_EQ(Occurrences(after, "\"objType\":"), Occurrences(before, "\"objType\":"));
        // The other controls keep their links.
        EXPECT_EQ(Occurrences(after, "\"linkedCell\":") + 1, Occurrences(before, "\"linkedCell\":"));
        const TCellAddress& at = load.unsupported.GetItem(0).Cell;
        EXPECT_EQ(at.Sheet, u"Sheet1");
        EXPECT_EQ(at.Row, 2);
        EXPECT_EQ(at.Col, 2);
    }
}

// The older generations: a formula their conversion refuses keeps its cell's value (an empty
// formula in recovery mode), a name keeps its place so that the formulas using the names after it
// still find theirs.
TEST(UndecodableCallers, OlderGenerationsCostOnlyTheFormula) {
    struct Case {
        const char* fixture;
        int32_t reports;         // one per formula not read: a shared or array formula counts once
        int32_t badCol;           // the cell whose formula is refused (row 1)
        int32_t goodCol;          // =Good, or 0
        int32_t afterCol;         // the text "after"
        std::vector<const char*> names;
    };
    const Case cases[] = {
        {"undecodable-biff4.xls", 2, 3, 4, 5, {"Bad", "Good"}},
        {"undecodable.pxl", 2, 3, 0, 4, {"Bad"}},
        {"undecodable-biff5.xls", 5, 3, 7, 9, {"Bad", "Good"}},
    };
    for (const Case& c : cases) {
        for (bool recovery : {false, true}) {
            SCOPED_TRACE(std::string(c.fixture) + (recovery ? " recovery on" : " recovery off"));
            TUnreadLoad load(c.fixture, recovery, c.reports, " keep");
            TXlsFile& xls = load.xls;
            EXPECT_EQ(xls.GetCellValue(1, 1).AsNumber(), 1);
            EXPECT_EQ(UnreadFormulaText(xls, 1, 2), "=A1+1");
            EXPECT_EQ(UnreadFormulaText(xls, 1, c.badCol), recovery ? "=#N/A" : "(no formula)");
            EXPECT_EQ(U8(xls.GetStringFromCell(1, c.badCol).Value), "42");
            if (c.goodCol) {
                EXPECT_EQ(UnreadFormulaText(xls, 1, c.goodCol), "=Good");
                EXPECT_EQ(U8(xls.GetStringFromCell(1, c.goodCol).Value), "5");
            }
            EXPECT_EQ(U8(xls.GetStringFromCell(1, c.afterCol).Value), "after");
            ASSERT_EQ(xls.NamedRangeCount(), int32_t(c.names.size()));
            for (size_t i = 0; i < c.names.size(); ++i)
                EXPECT_EQ(U8(xls.GetNamedRangeByIndex(int32_t(i) + 1).Name), c.names[i]);
            EXPECT_EQ(U8(xls.GetNamedRangeByIndex(1).RangeFormula), "");
        }
    }
}

// The BIFF5 book's shared and array formulas: their cells keep their stored values, text results
// included; a cell of the bad name keeps its formula.
TEST(UndecodableCallers, Biff5SharedAndArrayFormulasKeepTheirValues) {
    for (bool recovery : {false, true}) {
        SCOPED_TRACE(recovery ? "recovery on" : "recovery off");
        TXlsFile xls;
        xls.RecoveryMode = recovery;
        xls.Open(UnreadFixture("undecodable-biff5.xls"));
        EXPECT_EQ(U8(xls.GetStringFromCell(1, 4).Value), "kept");
        for (int32_t row : {1, 2}) {
            EXPECT_EQ(U8(xls.GetStringFromCell(row, 5).Value), row == 1 ? "5" : "6");
            EXPECT_EQ(U8(xls.GetStringFromCell(row, 6).Value), row == 1 ? "7" : "8");
        }
        EXPECT_EQ(UnreadFormulaText(xls, 1, 8), "=Bad");
        EXPECT_EQ(U8(xls.GetStringFromCell(1, 8).Value), "9");
    }
}

namespace {

std::string UnreadRuleText(const TConditionalFormatRule& rule) {
    const std::string kind = rule.Kind == cfkCellIs ? "op" + std::to_string(rule.Operator) : "expr";
    return kind + " " + U8(rule.Formula1) + " p" + std::to_string(rule.Priority);
}

// Everything a cell value holds, comparable.
std::string UnreadValueText(const TCellValue& v, int32_t xf) {
    char number[40];
    std::snprintf(number, sizeof number, "%.17g", v.Number);
    std::string s = std::to_string(static_cast<int>(v.Kind)) + "|" + number + "|" + U8(v.RichText.Value);
    if (v.Kind == TCellType::Formula) {
        const TSingleFormulaValue& r = v.FormulaResult;
        std::snprintf(number, sizeof number, "%.17g", r.Number);
        s += "|" + std::to_string(static_cast<int>(r.ValueType)) + "|" + number + "|" + U8(r.StringValue) + "|" +
             std::to_string(v.FormulaSpan.RowCount()) + "x" + std::to_string(v.FormulaSpan.ColCount());
    }
    return s + "|xf " + std::to_string(xf);
}

using TUnreadCells = std::map<std::tuple<int32_t, int32_t, int32_t>, std::string>;

TUnreadCells UnreadNormalCells(const char* fixture, bool recovery) {
    TXlsFile xls;
    xls.RecoveryMode = recovery;
    xls.Open(UnreadFixture(fixture));
    TUnreadCells cells;
    for (int32_t s = 1; s <= xls.SheetCount(); ++s) {
        xls.SetActiveSheet(s);
        for (int32_t r = 1; r <= xls.RowCount(); ++r) {
            for (int32_t i = 1; i <= xls.ColCountInRowOnSheet(s, r); ++i) {
                int32_t xf = -1;
                const TCellValue v = xls.GetCellValueIndexed(s, r, i, xf);
                cells[{s, r, xls.ColFromIndex(s, r, i)}] = UnreadValueText(v, xf);
            }
        }
    }
    return cells;
}

TUnreadCells UnreadVirtualCells(const char* fixture, bool recovery, std::map<std::string, TCellValue>* sheet1 = nullptr) {
    TXlsFile xls;
    xls.RecoveryMode = recovery;
    xls.VirtualMode = true;
    TUnreadCells cells;
    xls.OnCellRead = [&](TExcelFile&, TVirtualCellReadEventArgs& a) {
        cells[{a.Cell.Sheet, a.Cell.Row, a.Cell.Col}] = UnreadValueText(a.Cell.Value, a.Cell.XF);
        if (sheet1 && a.Cell.Sheet == 1) (*sheet1)[U8(TCellAddress::Create(a.Cell.Row, a.Cell.Col).CellRef())] = a.Cell.Value;
    };
    xls.Open(UnreadFixture(fixture));
    return cells;
}

} // namespace

// With RecoveryMode off a rule whose formula cannot be read is left out without moving the others:
// a CFEX record extends the rule it was written for and goes with a rule left out, a CF12 record
// announced for a block goes with its announcement, and a block left without any of its rules goes
// too. With recovery on every rule stays, with an empty formula. (LibreOffice keeps the same rules
// with a formula, with the same operators: tools/oracles/lo-undecodable-rules.py.)
TEST(UndecodableCallers, RulesLeftOutKeepTheOthersInPlace) {
    using TBlocks = std::map<std::string, std::vector<std::string>>;
    const TBlocks off = {
        {"A1", {"op6 =2 p2"}},
        {"C1", {"expr =1=1 p5"}},
        {"D1", {"expr =1=1 p6"}},
        {"E1", {"expr =2=2 p8"}},
    };
    const TBlocks on = {
        {"A1", {"op3  p1", "op6 =2 p2"}},
        {"B1", {"op3  p3"}},
        {"C1", {"expr  p0", "expr =1=1 p5"}},
        {"D1", {"expr  p1", "expr =1=1 p6", "expr  p7"}},
        {"E1", {"expr =2=2 p8"}},
        {"F1", {"expr  p9"}},
    };
    for (bool recovery : {false, true}) {
        SCOPED_TRACE(recovery ? "recovery on" : "recovery off");
        TUnreadLoad load("undecodable-cf-positions.xls", recovery, 6, "conditional-format rule is left out");
        TBlocks blocks;
        for (int32_t i = 1; i <= load.xls.ConditionalFormatCount(); ++i) {
            const TConditionalFormatDefinition def = load.xls.GetConditionalFormat(i);
            ASSERT_FALSE(def.Ranges.empty());
            std::vector<std::string>& rules =
                blocks[U8(TCellAddress::Create(def.Ranges[0].Top, def.Ranges[0].Left).CellRef())];
            for (const TConditionalFormatRule& rule : def.Rules) rules.push_back(UnreadRuleText(rule));
        }
        EXPECT_EQ(blocks, recovery ? on : off);
    }
}

// A CF or CF12 record that the record check leaves out (its formula length past its end, shorter
// than its header, cut inside its DXF block) keeps its place as a rule left out for its formula
// does: every CFEX record extends the rule it was written for, RecoveryMode on and off.
TEST(UndecodableCallers, DamagedRulesKeepTheOthersInPlace) {
    using TBlocks = std::map<std::string, std::vector<std::string>>;
    const TBlocks expected = {
        {"A1", {"op6 =2 p2"}},
        {"B1", {"expr =1=1 p4"}},
        {"C1", {"expr =1=1 p6"}},
    };
    for (bool recovery : {false, true}) {
        SCOPED_TRACE(recovery ? "recovery on" : "recovery off");
        TXlsFile xls;
        xls.RecoveryMode = recovery;
        std::vector<std::string> reports;
        TabuloTrace::OnError = [&](const TTabuloErrorInfo& info) { reports.push_back(U8(info.Message())); };
        xls.Open(UnreadFixture("damaged-cf-positions.xls"));
        TabuloTrace::OnError = nullptr;
        TBlocks blocks;
        for (int32_t i = 1; i <= xls.ConditionalFormatCount(); ++i) {
            const TConditionalFormatDefinition def = xls.GetConditionalFormat(i);
            ASSERT_FALSE(def.Ranges.empty());
            std::vector<std::string>& rules =
                blocks[U8(TCellAddress::Create(def.Ranges[0].Top, def.Ranges[0].Left).CellRef())];
            for (const TConditionalFormatRule& rule : def.Rules) rules.push_back(UnreadRuleText(rule));
        }
        EXPECT_EQ(blocks, expected);
        // Each damaged kind is told, naming its record and where it is.
        for (const char* kind : {"CF record (0x01B1) at stream position", "CF12 record (0x087A) at stream position"}) {
            bool found = false;
            for (const std::string& m : reports) found = found || m.find(kind) != std::string::npos;
            EXPECT_TRUE(found) << kind;
        }
    }
}

// In virtual mode the read event hands over what a normal open keeps: with RecoveryMode off a
// cell whose formula is left out comes with the value the file stored (a text from its STRING
// record, a logical value, an error), not as an empty formula; with it on, as the empty formula.
TEST(UndecodableCallers, VirtualModeHandsOverWhatTheCellListKeeps) {
    const char* fixtures[] = {"undecodable-results.xls", "damaged-formulas.xls",   "undecodable-shrfmla.xls",
                              "undecodable-array.xls",   "undecodable-cce.xls",    "undecodable-all.xls",
                              "undecodable-biff5.xls",   "undecodable-biff4.xls"};
    for (const char* fixture : fixtures) {
        for (bool recovery : {false, true}) {
            SCOPED_TRACE(std::string(fixture) + (recovery ? " recovery on" : " recovery off"));
            const TUnreadCells normal = UnreadNormalCells(fixture, recovery);
            const TUnreadCells seen = UnreadVirtualCells(fixture, recovery);
            EXPECT_GT(normal.size(), 3u);
            for (const auto& [at, text] : normal) {
                const auto it = seen.find(at);
                EXPECT_EQ(it == seen.end() ? "(none)" : it->second, text)
                    << "sheet " << std::get<0>(at) << " R" << std::get<1>(at) << "C" << std::get<2>(at);
            }
            EXPECT_EQ(seen.size(), normal.size());
        }
    }
    // What the events hold, told apart.
    for (bool recovery : {false, true}) {
        SCOPED_TRACE(recovery ? "recovery on" : "recovery off");
        std::map<std::string, TCellValue> cells;
        UnreadVirtualCells("undecodable-results.xls", recovery, &cells);
        ASSERT_TRUE(cells["B1"].IsFormula());
        EXPECT_EQ(U8(cells["B1"].RichText.Value), "=A1+1");
        for (const char* ref : {"C1", "D1", "E1", "F1"}) {
            const TCellValue& v = cells[ref];
            EXPECT_EQ(v.IsFormula(), recovery) << ref;
            if (recovery) EXPECT_EQ(U8(v.RichText.Value), "=#N/A") << ref;
        }
        const auto plain = [&](const char* ref) {
            const TCellValue& v = cells[ref];
            return v.IsFormula() ? TCellValue::FromSingleFormulaValue(v.FormulaResult) : v;
        };
        EXPECT_EQ(plain("C1").Kind, TCellType::Number);
        EXPECT_EQ(plain("C1").Number, 42);
        EXPECT_EQ(plain("D1").Kind, TCellType::StringValue);
        EXPECT_EQ(U8(plain("D1").RichText.Value), "kept");
        EXPECT_EQ(plain("E1").Kind, TCellType::Boolean);
        EXPECT_EQ(plain("E1").Number, 1);
        EXPECT_EQ(plain("F1").Kind, TCellType::Error);
    }
}
