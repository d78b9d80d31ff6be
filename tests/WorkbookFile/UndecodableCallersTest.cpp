// A formula that cannot be read costs only that formula whoever reads it: chart series links,
// formulas of drawing objects, the formula conversions of BIFF5, BIFF2-4 and Pocket Excel files.
// With RecoveryMode on, each is reported to the load-error trace as adapter text 92 with the file
// name and becomes an empty formula; off, the report says what failed and what the element keeps,
// and the element keeps what it can without the formula. Either way the formula is listed among
// the unsupported formulas. Fixtures: tests/data/WorkbookFile/make_undecodable_callers.py
// (tools/oracles/lo-undecodable-callers.py compares their cells with LibreOffice's).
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
// formula not read, to the trace (text 92 with the file name; without recovery also what failed
// and what the element keeps) and to the unsupported-formula list.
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
                if (recovery) {
                    EXPECT_EQ(trace.Messages[i], "The file has an invalid formula.");
                } else {
                    EXPECT_EQ(trace.Messages[i].rfind("The file has an invalid formula. ", 0), 0u) << trace.Messages[i];
                    EXPECT_NE(trace.Messages[i].find(kept), std::string::npos) << trace.Messages[i];
                }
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
            EXPECT_EQ(UnreadFormulaText(xls, 1, c.badCol), recovery ? "" : "(no formula)");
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
