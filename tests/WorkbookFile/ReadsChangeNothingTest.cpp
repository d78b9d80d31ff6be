// Reading a workbook changes nothing an edit or a save later sees: dumping the model (what
// tabulo-dump and the tests use to look at it) leaves every sheet part that was not there yet
// still to be made, and every edit gives after a dump what it gives without one.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/Utf.h"
#include "Source/XlsAdapter/Model/PageSetup.h"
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
        TABULO_NOTE_PART(PageSetup);
        // A made page setup without its SETUP record, or a chart's without its print size, gets
        // them from the printing setters alone.
        if (const TPageSetup* ps = sheet->PageSetup.IfCreated()) {
            if (ps->Setup) made.push_back("sheet " + std::to_string(s + 1) + ": SETUP");
            if (ps->PrintSize >= 0) made.push_back("sheet " + std::to_string(s + 1) + ": print size");
        }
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

namespace {

// The reads of the public headers that look at the active sheet (and the workbook around it),
// each with the places and indexes a caller would give. What a read raises is part of its answer.
std::string ReadEverything(TXlsFile& xls) {
    std::ostringstream out;
    const auto read = [&](const char* what, const std::function<void()>& f) {
        try {
            f();
        } catch (const std::exception& e) {
            out << what << ": " << e.what() << "\n";
        }
    };
    read("page", [&] {
        out << U8(xls.PageHeader()) << U8(xls.PageFooter()) << xls.PrintGridLines() << xls.PrintHeadings()
            << xls.PrintHCentered() << xls.PrintVCentered() << xls.PrintToFit() << xls.PrintCopies()
            << xls.PrintXResolution() << xls.PrintYResolution() << xls.PrintOptions() << xls.PrintLandscape()
            << xls.PrintScale() << xls.PageStart().HasValue() << xls.PrintNumberHorizontalPages()
            << xls.PrintNumberVerticalPages() << xls.PrintPaperSize() << xls.PrintPaperDimensions().Width
            << xls.GetPageHeaderFooter().DefaultHeader.size() << xls.GetPrinterDriverSettings().Data.size() << "\n";
    });
    read("margins", [&] {
        const TXlsMargins m = xls.GetPrintMargins();
        out << m.Left << m.Right << m.Top << m.Bottom << m.Header << m.Footer << "\n";
    });
    read("breaks", [&] {
        out << xls.HPageBreakCount() << xls.VPageBreakCount() << xls.HasHPageBreak(2) << xls.HasVPageBreak(2)
            << xls.HasKeepRowsTogether() << xls.HasKeepColsTogether() << xls.GetKeepRowsTogether(1)
            << xls.GetKeepColsTogether(1) << "\n";
    });
    read("view", [&] {
        out << xls.GetSheetZoom() << xls.GetSheetIsRightToLeft() << xls.GetShowGridLines()
            << xls.GetShowRowAndColumnHeaders() << xls.GetShowFormulaText() << xls.GetSheetOptions()
            << xls.GetHideZeroValues() << xls.GetSelectedCells().size() << xls.GetFrozenPanes().Row
            << xls.GetWindowScroll(0).Row << xls.SheetType() << "\n";
    });
    read("grid colour", [&] { xls.GetGridLinesColor(); });
    read("sheet", [&] {
        out << xls.GetDefaultRowHeight() << xls.GetDefaultRowHeightAutomatic() << xls.GetDefaultRowsHidden()
            << xls.GetDefaultColWidth() << xls.GetOutlineSummaryRowsBelowDetail()
            << xls.GetOutlineSummaryColsRightOfDetail() << xls.GetOutlineAutomaticStyles()
            << U8(xls.GetSheetCodeName()) << xls.SheetIsProtected() << "\n";
    });
    read("protection", [&] { xls.SheetProtectionOptions(); });
    read("rows", [&] {
        out << xls.RowCount() << xls.ColCount() << xls.ColInfoCount() << xls.CellColCount();
        for (int32_t i = 1; i <= 3; ++i)
            out << xls.IsEmptyRow(i) << xls.IsEmptyCol(i) << xls.GetRowHeight(i) << xls.GetColWidth(i)
                << xls.IsRowHidden(i) << xls.IsColHidden(i) << xls.GetRowOptions(i) << xls.GetColOptions(i)
                << xls.IsRowAutoHeight(i) << xls.GetRowOutlineLevel(i) << xls.GetColOutlineLevel(i)
                << xls.GetRowFormat(i) << xls.GetColFormat(i) << xls.ColCountInRow(i);
        out << "\n";
    });
    read("cells", [&] {
        for (int32_t r = 1; r <= 3; ++r)
            for (int32_t c = 1; c <= 3; ++c) out << U8(xls.GetStringFromCell(r, c).Value) << U8(xls.GetComment(r, c).Value);
        out << "\n";
    });
    read("lists", [&] {
        out << xls.CellMergedCount() << xls.HyperLinkCount() << xls.CommentRowCount() << xls.ImageCount()
            << xls.ObjectCount() << xls.DataValidationCount() << xls.ConditionalFormatCount() << xls.HasAutoFilter()
            << xls.SheetTableCount() << xls.GetDataTables().size() << "\n";
        for (int32_t i = 1; i <= xls.CellMergedCount(); ++i) xls.GetMergedRangeByIndex(i);
        int32_t next = 0;
        xls.NextMergedRange(next);
        for (int32_t i = 1; i <= xls.HyperLinkCount(); ++i) xls.GetHyperLink(i);
        for (int32_t i = 1; i <= xls.DataValidationCount(); ++i) xls.GetDataValidationRanges(i);
        for (int32_t i = 1; i <= xls.ConditionalFormatCount(); ++i) xls.GetConditionalFormat(i);
        for (int32_t i = 1; i <= xls.ObjectCount(); ++i) out << U8(xls.GetObjectName(i));
        out << "\n";
    });
    read("filter", [&] { xls.GetAutoFilterRange(); });
    return out.str();
}

} // namespace

// Every fixture the library opens: the dump, with its cells, makes no sheet part, and a second
// dump gives the first one's document; nor do the public reads of every sheet make a part or
// change the dump.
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
        const std::string first = Dumped(xls, true);
        EXPECT_EQ(CreatedParts(xls), before) << name;
        EXPECT_EQ(Dumped(xls, true), first) << name;
        int32_t previous = 0;
        for (int32_t sheet = 1; sheet <= xls.SheetCount(); ++sheet) {
            const int32_t was = xls.SetReadingSheet(sheet);
            if (sheet == 1) previous = was;
            ReadEverything(xls);
        }
        if (previous >= 1) xls.SetReadingSheet(previous);
        EXPECT_EQ(CreatedParts(xls), before) << name << " after the reads";
        EXPECT_EQ(Dumped(xls, true), first) << name << " after the reads";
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
        if (dumpBeforeEach) {
            Dumped(xls, true);
            // And every other read of every sheet.
            for (int32_t sheet = 1; sheet <= xls.SheetCount(); ++sheet) {
                const int32_t previous = xls.SetReadingSheet(sheet);
                ReadEverything(xls);
                if (previous >= 1) xls.SetReadingSheet(previous);
            }
        }
        outcome += ToUtf8(step) + ": " + std::to_string(AdapterCode([&] { ApplyDumpEdits(xls, step); })) + "\n";
    }
    return outcome + Dumped(xls, true);
}

} // namespace

// The edit tests' table run once plainly and once with a dump and the other reads before each edit,
// on a workbook of every fixture format: the same edits are refused and the same model is left.
TEST(ReadsChangeNothing, EditsAfterADumpGiveWhatTheyGiveWithout) {
    for (const char* file : EditFormats) {
        const std::string plain = RunEdits(file, false);
        EXPECT_EQ(RunEdits(file, true), plain) << file;
        // The sheet copy is accepted on every format.
        EXPECT_EQ(plain.rfind("copy-sheet 1 1: -1\n", 0), 0u) << file << "\n" << plain.substr(0, 200);
    }
}
