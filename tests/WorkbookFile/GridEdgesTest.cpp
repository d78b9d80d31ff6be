// Edits at the edges of the grid: a note copied to a cell at an edge keeps its box inside the
// sheet, a vertical page break stored "to the end" stays at the grid's end while columns come and
// go, and deleting every sheet is refused with the message that says so.
// Fixtures: tests/data/WorkbookFile/make_grid_edges.py (the same workbook as .xls and .xlsx).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <string>
#include <utility>

#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/Utf.h"
#include "Source/XlsAdapter/Drawing/EscherAnchors.h"
#include "Source/XlsAdapter/Model/CellList.h"
#include "Source/XlsAdapter/Model/Notes.h"
#include "Source/XlsAdapter/Model/PageBreaks.h"
#include "Source/XlsAdapter/Model/Sheet.h"
#include "Source/XlsAdapter/Model/SheetGlobals.h"
#include "Source/XlsAdapter/Model/Workbook.h"
#include "Source/XlsAdapter/WorkbookFile/ModelDump.h"
#include "Source/XlsAdapter/WorkbookFile/XlsFile.h"
#include "common/TestUtil.h"

using namespace tabulo;
using namespace tabulo::test;

namespace {

const char* const GridEdgeFiles[] = {"grid-edges.xls", "grid-edges.xlsx"};

void OpenGridEdges(TXlsFile& xls, const char* name) { xls.Open(DataDir() / "WorkbookFile" / name); }

// The box of the note of a 0-based cell of the first sheet (rows and columns 0-based).
struct TBox {
    int32_t Row1 = -1, Col1 = -1, Row2 = -1, Col2 = -1;
};
TBox NoteBox(TXlsFile& xls, int32_t row, int32_t col) {
    const TSheet& sheet = xls.Workbook().GetWorksheet(0);
    const TNoteRecord* note = sheet.Notes.IfCreated() ? sheet.Notes->Find(row, col) : nullptr;
    const TEscherImageAnchorRecord* a = note ? note->GetImageAnchor() : nullptr;
    return a ? TBox{a->Row1, a->Col1, a->Row2, a->Col2} : TBox{};
}

const TPageBreakList& ColumnBreaks(TXlsFile& xls) {
    static const TVPageBreakList none;
    const TSheet& sheet = xls.Workbook().GetWorksheet(0);
    const TSheetGlobals* g = sheet.SheetGlobals.IfCreated();
    return g && g->VPageBreaks ? *g->VPageBreaks : none;
}

double NumberAt(TXlsFile& xls, int32_t row, int32_t col) {
    int32_t xf = -1;
    return xls.GetCellValueOnSheet(1, row, col, xf).AsNumber();
}

} // namespace

// The note on C3 copied to each corner of the sheet and beside its last column: the copy keeps
// its text and its box's size, and the box moves inside the sheet, the grid of the file's format
// (65,536 rows and 256 columns for the binary file). The two files draw the box on different
// sides of the cell, so different edges are crossed in each.
TEST(GridEdges, NotesCopiedToTheEdgesKeepTheirBoxesInside) {
    const struct {
        const char* File;
        int32_t LastRow, LastCol; // 0-based
    } files[] = {{"grid-edges.xls", 65535, 255}, {"grid-edges.xlsx", TbuConsts::MaxRowIndex, TbuConsts::MaxColumnIndex}};
    for (const auto& f : files) {
        const struct {
            int32_t Row, Col; // 0-based
        } targets[] = {{0, 0}, {f.LastRow, 0}, {0, f.LastCol}, {f.LastRow, f.LastCol}, {4, f.LastCol - 1}};
        for (const auto& t : targets) {
            const std::string target = U8(TCellAddress::Create(t.Row + 1, t.Col + 1).CellRef());
            const std::string what = std::string(f.File) + " to " + target;
            TXlsFile xls;
            OpenGridEdges(xls, f.File);
            const TBox source = NoteBox(xls, 2, 2);
            ASSERT_GE(source.Row1, 0) << what;
            const std::string edit = "copy-range 1 C3 " + target + " 1";
            ASSERT_NO_THROW(ApplyDumpEdits(xls, FromUtf8(edit))) << what;
            EXPECT_EQ(U8(xls.GetComment(t.Row + 1, t.Col + 1).ToString()), "edge note") << what;
            const TBox box = NoteBox(xls, t.Row, t.Col);
            EXPECT_GE(box.Row1, 0) << what;
            EXPECT_GE(box.Col1, 0) << what;
            EXPECT_LE(box.Row2, f.LastRow) << what;
            EXPECT_LE(box.Col2, f.LastCol) << what;
            EXPECT_EQ(box.Row2 - box.Row1, source.Row2 - source.Row1) << what;
            EXPECT_EQ(box.Col2 - box.Col1, source.Col2 - source.Col1) << what;
            // The source's box stays where it was drawn, and the model reads whole.
            const TBox after = NoteBox(xls, 2, 2);
            EXPECT_EQ(after.Row1, source.Row1) << what;
            EXPECT_EQ(after.Col2, source.Col2) << what;
            std::ostringstream out;
            EXPECT_NO_THROW(DumpModel(xls, u"edges", TModelDumpOptions{}, out)) << what;
        }
    }
}

// A column break stored at column 65,535 reads as a break at the grid's end, in both files. It
// stays there while columns are inserted and deleted; a break inside the sheet moves with its
// columns, and one that would be pushed off the sheet (past column IV in the binary file) refuses
// the insertion before anything changes. In the package it joins the one at the end when it
// reaches it.
TEST(GridEdges, AColumnBreakStoredToTheEndStaysAtTheGridsEnd) {
    const struct {
        const char* File;
        int32_t LastCol; // 0-based
    } files[] = {{"grid-edges.xls", 255}, {"grid-edges.xlsx", TbuConsts::MaxColumnIndex}};
    for (const auto& [file, lastCol] : files) {
        TXlsFile xls;
        OpenGridEdges(xls, file);
        const TPageBreakList& breaks = ColumnBreaks(xls);
        ASSERT_EQ(breaks.Count(), 1) << file;
        EXPECT_EQ(breaks.GetItem(0).GetPosition(), TbuConsts::MaxColumnIndex) << file;
        EXPECT_EQ(breaks.GetItem(0).GetMax(), TbuConsts::MaxRowIndex) << file;

        ASSERT_NO_THROW(ApplyDumpEdits(xls, u"insert-cols 1 A 1")) << file;
        EXPECT_EQ(NumberAt(xls, 1, 2), 11) << file;
        ASSERT_NO_THROW(ApplyDumpEdits(xls, u"insert-cols 1 A 200")) << file;
        EXPECT_EQ(NumberAt(xls, 1, 202), 11) << file;
        ASSERT_NO_THROW(ApplyDumpEdits(xls, u"delete-cols 1 A 201")) << file;
        EXPECT_EQ(NumberAt(xls, 1, 1), 11) << file;
        ASSERT_EQ(breaks.Count(), 1) << file;
        EXPECT_EQ(breaks.GetItem(0).GetPosition(), TbuConsts::MaxColumnIndex) << file;

        xls.InsertVPageBreak(lastCol - 3, false);
        EXPECT_EQ(AdapterCode([&] { xls.InsertColumns(1, 4, 1); }), 50) << file;
        EXPECT_EQ(NumberAt(xls, 1, 1), 11) << file;
        EXPECT_TRUE(xls.HasVPageBreak(lastCol - 3)) << file;
        xls.InsertColumns(1, 3, 1);
        EXPECT_EQ(NumberAt(xls, 1, 4), 11) << file;
        EXPECT_TRUE(xls.HasVPageBreak(lastCol)) << file;
        EXPECT_EQ(breaks.GetItem(breaks.Count() - 1).GetPosition(), TbuConsts::MaxColumnIndex) << file;
        if (lastCol == TbuConsts::MaxColumnIndex) {
            EXPECT_EQ(breaks.Count(), 1) << file;
        }
    }
}

// Deleting every sheet leaves none to show: refused with the count of sheets and the sheets asked
// for, whatever the count asked beyond the last one; the workbook keeps its sheets.
TEST(GridEdges, DeletingEverySheetIsRefusedWithItsOwnMessage) {
    const struct {
        const char16_t* Edit;
        const char* Range;
    } cases[] = {
        {u"delete-sheets 1 2", "from 1 to 2."},
        {u"delete-sheets 1 9", "from 1 to 9."},
    };
    for (const char* file : GridEdgeFiles)
        for (const auto& c : cases) {
            TXlsFile xls;
            OpenGridEdges(xls, file);
            try {
                ApplyDumpEdits(xls, c.Edit);
                ADD_FAILURE() << file << ": deleting every sheet is refused";
            } catch (const ETabuloXlsAdapterException& e) {
                EXPECT_EQ(e.ErrorCode(), 101) << file;
                const std::string message = U8(e.Message());
                EXPECT_NE(message.find("The file has 2 sheets"), std::string::npos) << message;
                EXPECT_NE(message.find(c.Range), std::string::npos) << message;
            }
            EXPECT_EQ(xls.SheetCount(), 2) << file;
            EXPECT_EQ(U8(xls.GetSheetName(2)), "Other") << file;
        }
}

namespace {

// The last 0-based row and column holding a stored cell on any sheet; -1 on an empty workbook.
std::pair<int32_t, int32_t> LastStoredCell(TXlsFile& xls) {
    int32_t lastRow = -1, lastCol = -1;
    for (int32_t s = 0; s < xls.Workbook().Sheets().Count(); ++s) {
        const TCellList* cells = xls.Workbook().GetWorksheet(s).Cells.IfCreated();
        for (int32_t r = 0; cells && r < cells->Count(); ++r) {
            const TCellAndRowRecordList& row = cells->GetRowEntry(r);
            for (int32_t i = 0; i < row.Count(); ++i) {
                lastRow = std::max(lastRow, r);
                lastCol = std::max(lastCol, row[i].GetCol());
            }
        }
    }
    return {lastRow, lastCol};
}

std::string ColumnLetters(int32_t col) { // 1-based
    std::string s;
    for (; col > 0; col = (col - 1) / 26) s.insert(s.begin(), static_cast<char>('A' + (col - 1) % 26));
    return s;
}

// "{R}" and "{C}" in text become the grid's last row (a number) and last column (letters) plus
// the digit after them, if any: "{R-1}", "{C+1}"; "{N}" the number of columns.
std::string AtEdge(std::string text, int32_t rows, int32_t cols) {
    if (const size_t at = text.find("{N}"); at != std::string::npos) text.replace(at, 3, std::to_string(cols));
    for (const char axis : {'R', 'C'}) {
        for (size_t at; (at = text.find(std::string("{") + axis)) != std::string::npos;) {
            const size_t end = text.find('}', at);
            int32_t v = axis == 'R' ? rows : cols;
            if (end > at + 2) v += (text[at + 2] == '-' ? -1 : 1) * std::stoi(text.substr(at + 3, end - at - 3));
            text.replace(at, end - at + 1, axis == 'R' ? std::to_string(v) : ColumnLetters(v));
        }
    }
    return text;
}

} // namespace

// Every range edit keeps to the grid of the file's format: 65,536 rows and 256 columns for a
// binary file, 1,048,576 and 16,384 for a package. An edit that would put a cell past the last
// row or column is refused with the message the other edits give at that edge, before anything
// changes, and a paste of more copies than the grid can hold is refused before any is made.
TEST(GridEdges, RangeEditsKeepToTheGridOfTheFileFormat) {
    const struct {
        const char* File;
        int32_t Rows, Cols;
    } files[] = {{"grid-edges.xls", 65536, 256}, {"grid-edges.xlsx", TbuConsts::MaxRowCount, TbuConsts::MaxColumnCount}};
    // "{R}"/"{C}"/"{N}": the last row and column of the file's grid, the number of columns. The adapter error each file gives,
    // 0 where the edit is accepted.
    const struct {
        const char* Edit;
        int XlsCode, PackageCode;
    } cases[] = {
        {"copy-range 1 A1:B2 A{R-1} 1", 0, 0},
        {"copy-range 1 A1:B2 A{R} 1", 49, 49},
        {"copy-range 1 A1:B2 A{R-5} 3", 0, 0},
        {"copy-range 1 A1:B2 A{R-4} 3", 49, 49},
        {"copy-range 1 A1:B2 A65535 3", 49, 0},
        {"copy-range 1 A1:B2 {C-1}1 1", 0, 0},
        {"copy-range 1 A1:B2 {C}1 1", 50, 50},
        {"copy-range 1 A1:B2 {C-1}1 3", 0, 0},
        // 65,536 copies of 14 rows: more than a binary sheet has at all; past a package's end.
        {"copy-range 1 A1:H14 A200000 65536", 43, 49},
        {"move-range 1 A1:B2 A{R-1}", 0, 0},
        {"move-range 1 A1:B2 A{R}", 45, 45},
        {"move-range 1 A1:B2 {C-1}1", 0, 0},
        {"move-range 1 A1:B2 {C}1", 45, 45},
        {"move-range 1 A1:B2 A70000", 45, 0},
        {"copy-range 1 A1 A{R} 1;insert-rows 1 1 1", 49, 49},
        {"copy-range 1 A1 A{R} 1;insert-range 1 A1:B1 1 down", 49, 49},
        {"copy-range 1 A1 A{R} 1;insert-range 1 B1:C1 1 down", 0, 0},
        {"copy-range 1 A1 {C}1 1;insert-cols 1 A 1", 50, 50},
        {"copy-range 1 A1 {C}1 1;insert-range 1 A1:A2 1 right", 50, 50},
        {"copy-range 1 A1 {C}1 1;insert-range 1 A2:A3 1 right", 0, 0},
        {"insert-rows 1 1 {R}", 49, 49},
        {"insert-cols 1 A {N}", 50, 50},
        {"insert-cols 1 A 253", 50, 0},
        {"insert-cols 1 A 252", 0, 0},
    };
    for (const auto& f : files)
        for (const auto& c : cases) {
            const std::string edit = AtEdge(c.Edit, f.Rows, f.Cols);
            const std::string what = std::string(f.File) + ": " + edit;
            const int expected = f.Rows == 65536 ? c.XlsCode : c.PackageCode;
            TXlsFile xls;
            OpenGridEdges(xls, f.File);
            const auto before = LastStoredCell(xls);
            EXPECT_EQ(AdapterCode([&] { ApplyDumpEdits(xls, FromUtf8(edit)); }), expected == 0 ? -1 : expected)
                << what;
            const auto after = LastStoredCell(xls);
            EXPECT_LT(after.first, f.Rows) << what;
            EXPECT_LT(after.second, f.Cols) << what;
            if (expected != 0 && edit.find(';') == std::string::npos) {
                EXPECT_EQ(after, before) << what;
                EXPECT_EQ(NumberAt(xls, 4, 4), 44) << what;
            }
        }
}

// Inserting room with copies of a block: every copy must land inside the grid, whatever lies
// below; in the binary file a count past its rows is refused before anything is made.
TEST(GridEdges, InsertedCopiesStayInsideTheGrid) {
    const struct {
        const char* File;
        int32_t Rows, Cols;
    } files[] = {{"grid-edges.xls", 65536, 256}, {"grid-edges.xlsx", TbuConsts::MaxRowCount, TbuConsts::MaxColumnCount}};
    for (const auto& f : files) {
        TXlsFile xls;
        OpenGridEdges(xls, f.File);
        const TXlsCellRange block = TXlsCellRange::Create(1, 1, 2, 2);
        EXPECT_EQ(AdapterCode([&] {
                      xls.InsertAndCopyRange(block, f.Rows - 2, 1, 2, TTbuInsertMode::ShiftRangeDown, TRangeCopyMode::All, 1);
                  }),
                  49)
            << f.File;
        EXPECT_EQ(AdapterCode([&] {
                      xls.InsertAndCopyRange(block, 1, f.Cols - 2, 2, TTbuInsertMode::ShiftRangeRight, TRangeCopyMode::All, 1);
                  }),
                  50)
            << f.File;
        EXPECT_EQ(AdapterCode([&] {
                      xls.InsertAndCopyRange(block, 10, 1, f.Rows / 2 + 1, TTbuInsertMode::ShiftRangeDown, TRangeCopyMode::All, 1);
                  }),
                  43)
            << f.File;
        EXPECT_EQ(LastStoredCell(xls), (std::pair<int32_t, int32_t>{3, 3})) << f.File;
        ASSERT_EQ(AdapterCode([&] {
                      xls.InsertAndCopyRange(block, f.Rows - 3, 1, 2, TTbuInsertMode::ShiftRangeDown, TRangeCopyMode::All, 1);
                  }),
                  -1)
            << f.File;
        EXPECT_EQ(NumberAt(xls, f.Rows, 2), 22) << f.File;
        EXPECT_EQ(LastStoredCell(xls), (std::pair<int32_t, int32_t>{f.Rows - 1, 3})) << f.File;
    }
}

// Every binary format keeps its own grid, loaded or new: .xls of every generation 65,536 rows (an
// older generation is written as BIFF8), Pocket Excel 16,384 (its writer leaves out every row below
// them), all 256 columns. A range, row or column edit that would leave a cell past the last row or column
// is refused before anything changes; a paste of more copies than the grid holds, or an insertion of
// more columns than it has, before any is made. The edits run one after another on one workbook of
// each format: a refused one leaves it as it was.
TEST(GridEdges, EveryBinaryFormatKeepsItsGrid) {
    const struct {
        const char* File; // under tests/data; null: a new workbook
        const char* Generation;
        int32_t Rows;
    } formats[] = {
        {"OldBiff/biff2_styles.xls", "biff2", 65536}, {"OldBiff/biff3_styles.xls", "biff3", 65536},
        {"OldBiff/biff4_styles.xls", "biff4", 65536}, {"OldBiff/gnumeric_biff7.xls", "biff5", 65536},
        {"OldBiff/pxl_v1.pxl", "pxl1", 16384},        {"OldBiff/pxl_v2.pxl", "pxl2", 16384},
        {"WorkbookFile/grid-edges.xls", "biff8", 65536}, {nullptr, "biff8", 65536},
    };
    // "{R}"/"{C}": the grid's last row and column; the adapter error the edit gives, 0 when accepted.
    const struct {
        const char* Edit;
        int Code;
    } steps[] = {
        {"copy-range 1 A1:B2 A{R} 1", 49},
        {"copy-range 1 A1:B2 {C}1 1", 50},
        {"copy-range 1 A1:B2 A{R-4} 3", 49},
        // Made on a Pocket Excel workbook, these once left cells in KO1:KQ65540.
        {"copy-range 1 A1:B2 A65535 3;insert-cols 1 A 300", 49},
        {"insert-cols 1 A 300", 44},
        {"insert-cols 1 A 255", 50},
        {"insert-rows 1 1 {R}", 49},
        {"move-range 1 A1:B2 A{R}", 45},
        {"move-range 1 A1:B2 {C}1", 45},
        {"copy-range 1 A1:B2 A1 {R}", 43},
        // Cells on the last row and column: nothing may push them further.
        {"copy-range 1 A1:B2 A{R-1} 1", 0},
        {"insert-rows 1 1 1", 49},
        {"insert-range 1 A1:B1 1 down", 49},
        {"copy-range 1 A1:B2 {C-1}1 1", 0},
        {"insert-cols 1 A 1", 50},
        {"insert-range 1 A1:A2 1 right", 50},
        {"copy-sheet 1 1", 0},
        {"insert-rows 1 1 1", 49},
    };
    for (const auto& f : formats) {
        const std::string name = f.File ? f.File : "new workbook";
        TXlsFile xls;
        if (f.File) {
            xls.Open(DataDir() / f.File);
        } else {
            xls.NewFile(1);
        }
        const std::string generation = xls.PxlVersion() > 0 ? "pxl" + std::to_string(xls.PxlVersion())
                                                            : "biff" + std::to_string(xls.BiffGeneration());
        ASSERT_EQ(generation, f.Generation) << name;
        // A block with cells at its corners, whatever the file holds there.
        xls.SetCellValueOnSheet(1, 1, 1, -1, TCellValue(1.0));
        xls.SetCellValueOnSheet(1, 2, 2, -1, TCellValue(2.0));
        for (const auto& step : steps) {
            const std::string edit = AtEdge(step.Edit, f.Rows, 256);
            const std::string what = name + ": " + edit;
            const auto before = LastStoredCell(xls);
            const int32_t sheets = xls.SheetCount();
            EXPECT_EQ(AdapterCode([&] { ApplyDumpEdits(xls, FromUtf8(edit)); }), step.Code == 0 ? -1 : step.Code)
                << what;
            const auto after = LastStoredCell(xls);
            EXPECT_LT(after.first, f.Rows) << what;
            EXPECT_LT(after.second, 256) << what;
            if (step.Code != 0) {
                EXPECT_EQ(after, before) << what;
                EXPECT_EQ(xls.SheetCount(), sheets) << what;
                EXPECT_EQ(NumberAt(xls, 2, 2), 2) << what;
            }
        }
        EXPECT_EQ(NumberAt(xls, f.Rows, 2), 2) << name;
        EXPECT_EQ(NumberAt(xls, 2, 256), 2) << name;
    }
}

// A cell written past a Pocket Excel workbook's grid (16,384 rows, 256 columns) would be lost by
// its writer: the write is refused before anything changes, as the range edits are; the last row
// and column take cells.
TEST(GridEdges, CellWritesKeepToThePocketExcelGrid) {
    for (const char* file : {"OldBiff/pxl_v1.pxl", "OldBiff/pxl_v2.pxl"}) {
        TXlsFile xls;
        xls.Open(DataDir() / file);
        const auto before = LastStoredCell(xls);
        const struct {
            const char* What;
            std::function<void()> Write;
            int Code;
        } writes[] = {
            {"value at A16385", [&] { xls.SetCellValueOnSheet(1, 16385, 1, -1, TCellValue(1.0)); }, 49},
            {"value at IW1", [&] { xls.SetCellValueOnSheet(1, 1, 257, -1, TCellValue(1.0)); }, 50},
            {"text at IW1", [&] { xls.SetCellFromString(1, 1, 257, TRichString(u"7"), -1, {}); }, 50},
            {"format at A16385", [&] { xls.SetCellFormat(16385, 1, 0); }, 49},
            {"formats to IW2", [&] { xls.SetCellFormatRange(1, 250, 2, 257, 0); }, 50},
        };
        for (const auto& w : writes) {
            EXPECT_EQ(AdapterCode(w.Write), w.Code) << file << ": " << w.What;
            EXPECT_EQ(LastStoredCell(xls), before) << file << ": " << w.What;
        }
        xls.SetCellValueOnSheet(1, 16384, 256, -1, TCellValue(5.0));
        EXPECT_EQ(NumberAt(xls, 16384, 256), 5) << file;
    }
}
