// The reports of a load as a caller sees them: the collector hears every report the trace is
// given while it lives and hands the hook back as it was; each report reads as one line naming
// where it happened; the dump lists them, and a whole file has none.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Source/Core/Foundation/Trace.h"
#include "Source/XlsAdapter/WorkbookFile/LoadReports.h"
#include "Source/XlsAdapter/WorkbookFile/ModelDump.h"
#include "Source/XlsAdapter/WorkbookFile/XlsFile.h"
#include "common/TestUtil.h"

namespace tabulo {
namespace {

using test::DataDir;
using test::U8;

// A package whose sheet part stops in the middle of an element, and a binary file with a defined
// name cut short: both open, each with what was lost reported.
std::filesystem::path CutSheet() { return DataDir() / "XlsxLoad/broken-sheet-cut.xlsx"; }
std::filesystem::path CutName() { return DataDir() / "WorkbookFile/names-cut.xls"; }

TEST(LoadReports, TheCollectorHearsEveryReportAndHandsTheHookBack) {
    ASSERT_FALSE(TabuloTrace::HasListeners());
    int heardBefore = 0;
    TabuloTrace::OnError = [&](const TTabuloErrorInfo&) { ++heardBefore; };
    {
        TLoadReportCollector collector;
        TXlsFile xls;
        xls.Open(CutSheet());
        const std::vector<TLoadReport>& reports = collector.Reports();
        ASSERT_FALSE(reports.empty());
        // The handler that listened before hears each report as well.
        EXPECT_EQ(heardBefore, static_cast<int>(reports.size()));
        bool partNamed = false;
        for (const TLoadReport& r : reports)
            if (r.Kind == TabuloError_XlsxPartNotWellFormed) {
                EXPECT_EQ(U8(r.Part), "/xl/worksheets/sheet1.xml");
                EXPECT_GT(r.Line, 0);
                EXPECT_GT(r.Column, 0);
                partNamed = true;
            }
        EXPECT_TRUE(partNamed);
        EXPECT_EQ(collector.Take().size(), static_cast<size_t>(heardBefore));
        EXPECT_TRUE(collector.Reports().empty());
    }
    // The hook is the one set before; nothing is kept once the collector has gone.
    const int heard = heardBefore;
    TabuloTrace::Write(std::make_unique<TTabuloErrorInfo>(TabuloError_XlsxElementDropped, u"after"));
    EXPECT_EQ(heardBefore, heard + 1);
    TabuloTrace::OnError = nullptr;
    EXPECT_FALSE(TabuloTrace::HasListeners());
}

TEST(LoadReports, EachReportIsOneLineThatNamesItsPlace) {
    const auto report = [](std::u16string message) {
        TLoadReport r;
        r.Message = std::move(message);
        return r;
    };
    TLoadReport record = report(u"Error reading record: the ROW record (0x0208) at stream position 1200 of sheet 2: cut");
    record.RecordId = 0x0208;
    record.Position = 1200;
    record.Sheet = 2;
    TLoadReport bare = report(u"Error reading record: a length past the data");
    bare.RecordId = 0x0018;
    bare.Sheet = 0;
    bare.Position = 120;
    TLoadReport part = report(u"Not well-formed\r\nat line 3,\tcolumn 12.\n");
    part.Part = u"/xl/sharedStrings.xml";
    part.Line = 3;
    part.Column = 12;
    TLoadReport entry = report(u"Compound file damaged: directory entry 4 \"Workbook\" is left out");
    entry.Entry = 4;
    entry.Sector = 17;
    TLoadReport near = report(u"the allocation table's sector 170 is read as free");
    near.Sector = 17;
    const struct {
        const TLoadReport& Report;
        const char* Line;
    } cases[] = {
        {record, "Error reading record: the ROW record (0x0208) at stream position 1200 of sheet 2: cut"},
        {bare, "Error reading record: a length past the data [record 0x0018, workbook globals, position 120]"},
        {part, "Not well-formed at line 3, column 12. [part /xl/sharedStrings.xml]"},
        {entry, "Compound file damaged: directory entry 4 \"Workbook\" is left out [sector 17]"},
        {near, "the allocation table's sector 170 is read as free [sector 17]"},
    };
    for (const auto& c : cases) EXPECT_EQ(U8(c.Report.OneLine()), c.Line);
}

TEST(LoadReports, TheDumpListsTheReportsOfTheLoad) {
    for (const std::filesystem::path& file : {CutSheet(), CutName()}) {
        std::ostringstream out;
        std::vector<TLoadReport> reports;
        ASSERT_TRUE(DumpWorkbookFile(file, u"f", std::nullopt, TModelDumpOptions{}, out, &reports)) << file;
        ASSERT_FALSE(reports.empty()) << file;
        const std::string doc = out.str();
        // The last key, after the sheets: one entry per report, each message the report's line.
        const size_t at = doc.rfind(",\"reports\":[{\"kind\":");
        ASSERT_NE(at, std::string::npos) << doc;
        EXPECT_EQ(doc.substr(doc.size() - 4), "}]}\n") << file;
        size_t entries = 0;
        for (size_t k = doc.find("{\"kind\":", at); k != std::string::npos; k = doc.find("{\"kind\":", k + 1)) ++entries;
        EXPECT_EQ(entries, reports.size()) << file;
        for (const TLoadReport& r : reports) {
            const std::string line = U8(r.OneLine());
            EXPECT_EQ(line.find('\n'), std::string::npos) << line;
            if (line.find_first_of("\"\\") == std::string::npos) {
                EXPECT_NE(doc.find("\"message\":\"" + line + "\"", at), std::string::npos) << line;
            }
        }
    }
    // A whole file has none; a model dumped without a list says nobody listened.
    std::ostringstream whole, direct;
    std::vector<TLoadReport> none{TLoadReport{}};
    ASSERT_TRUE(DumpWorkbookFile(DataDir() / "Dump/names-openpyxl.xlsx", u"f", std::nullopt, TModelDumpOptions{},
                                 whole, &none));
    EXPECT_TRUE(none.empty());
    const std::string empty = ",\"reports\":[]}\n";
    EXPECT_EQ(whole.str().substr(whole.str().size() - empty.size()), empty);
    TXlsFile xls;
    xls.Open(DataDir() / "Dump/names-openpyxl.xlsx");
    DumpModel(xls, u"f", TModelDumpOptions{}, direct);
    const std::string null = ",\"reports\":null}\n";
    EXPECT_EQ(direct.str().substr(direct.str().size() - null.size()), null);
}

// Reports written where only an element or a value is at hand (a style, a cell, a structured
// reference, a validation range) take the part being read, so no report of a package is placeless.
TEST(LoadReports, EveryReportOfAPackageNamesItsPart) {
    const struct {
        const char* File;
        const char* Part;  // a part one of its reports must name
    } cases[] = {
        {"WorkbookFile/whole-open-styles.xlsx", "/xl/styles.xml"},
        {"WorkbookFile/whole-open-cells.xlsx", "/xl/worksheets/sheet1.xml"},
        {"WorkbookFile/whole-open-validations.xlsx", "/xl/worksheets/sheet1.xml"},
        {"WorkbookFile/whole-open-strings.xlsx", "/xl/sharedStrings.xml"},
    };
    for (const auto& c : cases) {
        TLoadReportCollector collector;
        {
            TXlsFile xls;
            xls.Open(DataDir() / c.File);
        }
        ASSERT_FALSE(collector.Reports().empty()) << c.File;
        bool named = false;
        for (const TLoadReport& r : collector.Reports()) {
            EXPECT_FALSE(r.Part.empty()) << c.File << ": " << U8(r.Message);
            named = named || U8(r.Part) == c.Part;
        }
        EXPECT_TRUE(named) << c.File;
    }
    // The structured references are resolved, and the tables' column formulas parsed, once every
    // part is read: their reports name the part the formula was read from, never the part read last.
    const struct {
        const char* File;
        const char* Message;
        const char* Part;
    } late[] = {
        {"WorkbookFile/whole-open-structref.xlsx", "names a column", "/xl/worksheets/sheet1.xml"},
        {"WorkbookFile/whole-open-structref-bodies.xlsx", "(first \"T[#Nonsense]\")", "/xl/worksheets/sheet1.xml"},
        {"WorkbookFile/whole-open-structref-bodies.xlsx", "(first \"T[[#This Row],[Pop]:]\")", "/xl/tables/table1.xml"},
        {"Tables/bad_table.xlsx", "on formula: \"=SUM((1,\"", "/xl/tables/table1.xml"},
    };
    for (const auto& c : late) {
        TLoadReportCollector collector;
        {
            TXlsFile xls;
            xls.Open(DataDir() / c.File);
        }
        bool found = false;
        for (const TLoadReport& r : collector.Reports()) {
            if (U8(r.Message).find(c.Message) == std::string::npos) continue;
            found = true;
            EXPECT_EQ(U8(r.Part), c.Part) << c.File << ": " << U8(r.Message);
        }
        EXPECT_TRUE(found) << c.File;
    }
    // Between loads no reader is reading: a report then has no part to take.
    TLoadReportCollector collector;
    TabuloTrace::Write(std::make_unique<TTabuloErrorInfo>(TabuloError_XlsxElementDropped, u"after"));
    ASSERT_EQ(collector.Reports().size(), 1u);
    EXPECT_TRUE(collector.Reports()[0].Part.empty());
}

// A binary load names the record of every report (its id, its stream position, its sheet) and the
// element the report is about (the cell, the rule and its range, the validation, the chart and its
// series, the drawing object, the name) in its text, with RecoveryMode on as off. Fixtures of
// WorkbookFile/make_undecodable_formulas.py, make_undecodable_callers.py, make_damaged_formulas.py
// and make_whole_open.py (a Pocket Excel workbook among them).
TEST(LoadReports, EveryReportOfABinaryLoadNamesItsPlace) {
    const struct {
        const char* File;
        int32_t Kind;
        int32_t Record;  // the record that held what the report is about
        int32_t Sheet;   // 1-based; 0 the workbook globals
        const char* Text;
    } cases[] = {
        {"WorkbookFile/undecodable-cce.xls", TabuloError_RecoveryInvalidFormulaTokens, 0x0006, 1, "formula. Cell B1: "},
        {"WorkbookFile/undecodable-all.xls", TabuloError_RecoveryInvalidFormulaTokens, 0x0018, 0,
         "formula. The defined name \"Rate\": "},
        {"WorkbookFile/undecodable-all.xls", TabuloError_RecoveryInvalidFormulaTokens, 0x01B1, 1,
         "formula. The conditional-format rule 1 of the block of A1:A3: "},
        {"WorkbookFile/undecodable-all.xls", TabuloError_RecoveryInvalidFormulaTokens, 0x087A, 1,
         "formula. The conditional-format rule 1 of the block of C1:C3: "},
        {"WorkbookFile/undecodable-all.xls", TabuloError_RecoveryInvalidFormulaTokens, 0x01BE, 1,
         "formula. The data validation of A1:A3: "},
        {"WorkbookFile/undecodable-all.xls", TabuloError_RecoveryInvalidFormulaTokens, 0x04BC, 1, "formula. Cell "},
        {"WorkbookFile/undecodable-all.xls", TabuloError_RecoveryInvalidFormulaTokens, 0x0221, 1, "formula. Cell "},
        {"WorkbookFile/undecodable-chart.xls", TabuloError_RecoveryInvalidFormulaTokens, 0x1051, 1,
         "formula. The values link of series 1 of the chart of drawing object "},
        {"WorkbookFile/undecodable-control.xls", TabuloError_RecoveryInvalidFormulaTokens, 0x005D, 1,
         "formula. The drawing object "},
        {"WorkbookFile/undecodable.pxl", TabuloError_RecoveryInvalidFormulaTokens, 0x0006, 1, "formula. Cell C1: "},
        {"WorkbookFile/damaged-formulas.xls", TabuloError_RecoveryInvalidName, 0x01AE, 0,
         "The file has an invalid name. The SUPBOOK record of another workbook: "},
    };
    for (bool recovery : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.File) + (recovery ? " (recovery on)" : " (recovery off)"));
            TLoadReportCollector collector;
            {
                TXlsFile xls;
                xls.RecoveryMode = recovery;
                xls.Open(DataDir() / c.File);
                // What the dump reads afterwards (the names of another workbook's sheets) is
                // not told again.
                std::ostringstream out;
                DumpModel(xls, u"f", TModelDumpOptions{}, out);
            }
            int32_t found = 0;
            for (const TLoadReport& r : collector.Reports()) {
                // Every report of a binary load names its record and where it stands.
                EXPECT_GE(r.Position, 0) << U8(r.Message);
                EXPECT_GT(r.RecordId, 0) << U8(r.Message);
                if (r.Kind != c.Kind || r.RecordId != c.Record) continue;
                ++found;
                EXPECT_EQ(r.Sheet, c.Sheet) << U8(r.Message);
                EXPECT_NE(U8(r.Message).find(c.Text), std::string::npos) << U8(r.Message);
                // Off, a formula's report says what its element keeps without it as well.
                if (c.Kind == TabuloError_RecoveryInvalidFormulaTokens) {
                    const std::string text = U8(r.Message);
                    EXPECT_EQ(text.find(" keep") != std::string::npos || text.find(" left out") != std::string::npos,
                              !recovery)
                        << text;
                }
            }
            EXPECT_EQ(found, 1);
        }
    }
}

// A document property that cannot be read is told with the stream and the place of its value.
TEST(LoadReports, APropertyReportNamesItsStream) {
    TLoadReportCollector collector;
    {
        TXlsFile xls;
        xls.Open(DataDir() / "WorkbookFile/whole-open-props.xls");
    }
    bool found = false;
    for (const TLoadReport& r : collector.Reports()) {
        const std::string text = U8(r.Message);
        if (text.rfind("Document property 0 of directory entry ", 0) != 0) continue;
        found = true;
        EXPECT_NE(text.find(" \"\\x05SummaryInformation\" at stream position "), std::string::npos) << text;
        // The entry and the value's place are the report's fields, not only its words.
        EXPECT_EQ(r.Entry, 2) << text;
        EXPECT_GT(r.Position, 48) << text;
        EXPECT_NE(text.find("at stream position " + std::to_string(r.Position) + " "), std::string::npos) << text;
        EXPECT_EQ(r.RecordId, -1) << text;
        EXPECT_EQ(r.Sheet, -1) << text;
    }
    EXPECT_TRUE(found);
}

// Several values of one property stream that cannot be read are told once, with the first one's
// place in the fields and the others counted and placed in the text; counts are told as the signed
// numbers they are. The properties around them are kept.
TEST(LoadReports, ThePropertiesAStreamLosesAreToldOnce) {
    TLoadReportCollector collector;
    TXlsFile xls;
    xls.Open(DataDir() / "WorkbookFile/props-damaged.xls");
    EXPECT_EQ(U8(xls.GetDocumentPropertyText(2)), "Damaged title");
    EXPECT_EQ(U8(xls.GetDocumentPropertyText(4)), "Damaged author");
    std::vector<const TLoadReport*> properties;
    for (const TLoadReport& r : collector.Reports())
        if (U8(r.Message).find("SummaryInformation") != std::string::npos) properties.push_back(&r);
    ASSERT_EQ(properties.size(), 1u);
    const TLoadReport& r = *properties[0];
    const std::string text = U8(r.OneLine());
    EXPECT_EQ(r.Entry, 2) << text;
    EXPECT_EQ(r.Sector, -1) << text;
    EXPECT_EQ(r.RecordId, -1) << text;
    // Values in table order: code page, title, the three damaged ones, author.
    EXPECT_NE(text.find("Document property 3 of directory entry 2 \"\\x05SummaryInformation\" at stream position " +
                        std::to_string(r.Position) + " cannot be read and is left out: "),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("the string's byte count -100 is negative"), std::string::npos) << text;
    EXPECT_NE(text.find("(and 2 more of the stream left out: document property 5 at stream position "),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(", document property 6 at stream position "), std::string::npos) << text;
    EXPECT_EQ(text.find("429496"), std::string::npos) << text;
    // Nothing in brackets: the text names the entry and the position already.
    EXPECT_EQ(text.find(" ["), std::string::npos) << text;
}

} // namespace
} // namespace tabulo
