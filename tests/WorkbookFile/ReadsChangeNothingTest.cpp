// Reading a workbook changes nothing an edit or a save later sees: dumping the model (what
// tabulo-dump and the tests use to look at it) leaves every sheet part that was not there yet
// still to be made, and every edit gives after a dump what it gives without one.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/Utf.h"
#include "Source/XlsAdapter/Model/Sheet.h"
#include "Source/XlsAdapter/Model/Workbook.h"
#include "Source/XlsAdapter/WorkbookFile/ModelDump.h"
#include "Source/XlsAdapter/WorkbookFile/XlsFile.h"
#include "common/TestUtil.h"

using namespace tabulo;
using namespace tabulo::test;

namespace {

// The parts each sheet has made so far, as "sheet N: Part" lines.
std::vector<std::string> CreatedParts(TXlsFile& xls) {
    std::vector<std::string> made;
    for (int32_t s = 0; s < xls.Workbook().Sheets().Count(); ++s) {
        const TSheet* sheet = xls.Workbook().Sheets()[s];
        if (!sheet) continue;
        const auto note = [&](const char* name, const void* part) {
            if (part) made.push_back("sheet " + std::to_string(s + 1) + ": " + name);
        };
#define TABULO_NOTE_PART(name) note(#name, sheet->name.IfCreated())
        TABULO_NOTE_PART(SheetGlobals);
        // Not judged yet: the printing operations make the page setup (and its SETUP record)
        // they read.
        TABULO_NOTE_PART(MiscAfterPageSetup);
        TABULO_NOTE_PART(Protection);
        TABULO_NOTE_PART(ColumnInfo);
        TABULO_NOTE_PART(Scenarios);
        TABULO_NOTE_PART(SortAndFilter);
        TABULO_NOTE_PART(Cells);
        TABULO_NOTE_PART(Drawing);
        TABULO_NOTE_PART(HeaderImages);
        TABULO_NOTE_PART(Notes);
        TABULO_NOTE_PART(PivotViews);
        TABULO_NOTE_PART(DataConnections);
        TABULO_NOTE_PART(Window);
        TABULO_NOTE_PART(CustomViews);
        TABULO_NOTE_PART(MiscAfterCustomViews);
        TABULO_NOTE_PART(MergedCells);
        TABULO_NOTE_PART(QueryTables);
        TABULO_NOTE_PART(XlsxQueryTables);
        TABULO_NOTE_PART(ConditionalFormats);
        TABULO_NOTE_PART(HyperLinks);
        TABULO_NOTE_PART(DataValidations);
        TABULO_NOTE_PART(MiscWorksheetEnd);
        TABULO_NOTE_PART(MiscAfterValidations);
        TABULO_NOTE_PART(MiscEnd1);
        TABULO_NOTE_PART(MiscEnd2);
        TABULO_NOTE_PART(MiscEnd3);
        TABULO_NOTE_PART(ChartDef);
        TABULO_NOTE_PART(XlsxPivotTables);
        TABULO_NOTE_PART(Timelines);
        TABULO_NOTE_PART(Tables);
        TABULO_NOTE_PART(SingleCellTables);
#undef TABULO_NOTE_PART
    }
    return made;
}

std::string Dumped(TXlsFile& xls, bool cells) {
    TModelDumpOptions options;
    options.Cells = cells;
    std::ostringstream out;
    DumpModel(xls, u"book", options, out, nullptr);
    return out.str();
}

std::vector<std::filesystem::path> Fixtures() {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(DataDir())) {
        const std::string ext = entry.path().extension().string();
        if (ext == ".xls" || ext == ".xlsx" || ext == ".xlsm" || ext == ".pxl") files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace

// Every fixture the library opens: the dump, with its cells, makes no sheet part.
TEST(ReadsChangeNothing, ADumpMakesNoSheetPart) {
    int32_t dumped = 0;
    for (const auto& path : Fixtures()) {
        TXlsFile xls;
        try {
            xls.Open(path);
        } catch (const std::exception&) {
            continue;
        }
        const std::string name = std::filesystem::relative(path, DataDir()).string();
        const std::vector<std::string> before = CreatedParts(xls);
        Dumped(xls, true);
        EXPECT_EQ(CreatedParts(xls), before) << name;
        ++dumped;
    }
    EXPECT_GT(dumped, 200);
}

namespace {

// The workbooks of every fixture format: binary files of each generation (a BIFF8 file of another
// writer among them), Pocket Excel, packages.
const char* const EditFormats[] = {
    "OldBiff/biff2_styles.xls", "OldBiff/biff3_styles.xls", "OldBiff/biff4_styles.xls",
    "OldBiff/gnumeric_biff7.xls", "Biff5Load/biff7.xls",    "OldBiff/pxl_v1.pxl",
    "OldBiff/pxl_v2.pxl",       "Biff/xlwt.xls",            "WorkbookFile/grid-edges.xls",
    "WorkbookFile/grid-edges.xlsx", "Biff/lo-biff8.xls",
};

// The edit tests' steps, the sheet copy first: each one on the workbook the steps before it left.
const char16_t* const EditSteps[] = {
    u"copy-sheet 1 1",
    u"copy-range 1 A1:B2 A65536 1",
    u"copy-range 1 A1:B2 IV1 1",
    u"copy-range 1 A1:B2 A16380 3",
    u"insert-cols 1 A 300",
    u"insert-cols 1 A 255",
    u"insert-rows 1 1 16384",
    u"move-range 1 A1:B2 A65536",
    u"move-range 1 A1:B2 IV1",
    u"copy-range 1 A1:B2 A1 16384",
    u"copy-range 1 A1:B2 A16383 1",
    u"insert-rows 1 1 1",
    u"insert-range 1 A1:B1 1 down",
    u"copy-range 1 A1:B2 IU1 1",
    u"insert-cols 1 A 1",
    u"insert-range 1 A1:A2 1 right",
    u"delete-rows 1 2 1",
    u"delete-cols 1 B 1",
    u"copy-sheet 2 1",
    u"insert-sheets 1 1",
    u"delete-sheets 1 1",
};

// What each step gave (the adapter error, -1 when accepted), then the model after the last one.
std::string RunEdits(const char* file, bool dumpBeforeEach) {
    TXlsFile xls;
    xls.Open(DataDir() / file);
    std::string outcome;
    for (const char16_t* step : EditSteps) {
        if (dumpBeforeEach) Dumped(xls, true);
        outcome += ToUtf8(step) + ": " + std::to_string(AdapterCode([&] { ApplyDumpEdits(xls, step); })) + "\n";
    }
    return outcome + Dumped(xls, true);
}

} // namespace

// The edit tests' table run once plainly and once with a dump before each edit, on a workbook of
// every fixture format: the same edits are refused and the same model is left.
TEST(ReadsChangeNothing, EditsAfterADumpGiveWhatTheyGiveWithout) {
    for (const char* file : EditFormats) {
        const std::string plain = RunEdits(file, false);
        EXPECT_EQ(RunEdits(file, true), plain) << file;
        // The sheet copy is accepted on every format.
        EXPECT_EQ(plain.rfind("copy-sheet 1 1: -1\n", 0), 0u) << file << "\n" << plain.substr(0, 200);
    }
}
