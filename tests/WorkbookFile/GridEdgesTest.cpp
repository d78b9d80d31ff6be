// Edits at the edges of the grid: a note copied to a cell at an edge keeps its box inside the
// sheet, a vertical page break stored "to the end" stays at the grid's end while columns come and
// go, and deleting every sheet is refused with the message that says so.
// Fixtures: tests/data/WorkbookFile/make_grid_edges.py (the same workbook as .xls and .xlsx).
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/Utf.h"
#include "Source/XlsAdapter/Drawing/EscherAnchors.h"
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
// its text and its box's size, and the box moves inside the sheet. The two files draw the box on
// different sides of the cell, so different edges are crossed in each.
TEST(GridEdges, NotesCopiedToTheEdgesKeepTheirBoxesInside) {
    const struct {
        const char* Target;
        int32_t Row, Col; // 0-based
    } targets[] = {
        {"A1", 0, 0},
        {"A1048576", TbuConsts::MaxRowIndex, 0},
        {"XFD1", 0, TbuConsts::MaxColumnIndex},
        {"XFD1048576", TbuConsts::MaxRowIndex, TbuConsts::MaxColumnIndex},
        {"XFC5", 4, TbuConsts::MaxColumnIndex - 1},
    };
    for (const char* file : GridEdgeFiles)
        for (const auto& t : targets) {
            const std::string what = std::string(file) + " to " + t.Target;
            TXlsFile xls;
            OpenGridEdges(xls, file);
            const TBox source = NoteBox(xls, 2, 2);
            ASSERT_GE(source.Row1, 0) << what;
            const std::string edit = std::string("copy-range 1 C3 ") + t.Target + " 1";
            ASSERT_NO_THROW(ApplyDumpEdits(xls, FromUtf8(edit))) << what;
            EXPECT_EQ(U8(xls.GetComment(t.Row + 1, t.Col + 1).ToString()), "edge note") << what;
            const TBox box = NoteBox(xls, t.Row, t.Col);
            EXPECT_GE(box.Row1, 0) << what;
            EXPECT_GE(box.Col1, 0) << what;
            EXPECT_LE(box.Row2, TbuConsts::MaxRowIndex) << what;
            EXPECT_LE(box.Col2, TbuConsts::MaxColumnIndex) << what;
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

// A column break stored at column 65,535 reads as a break at the grid's end, in both files. It
// stays there while columns are inserted and deleted; a break inside the sheet moves with its
// columns, joins the one at the end when it reaches it, and one that would be pushed off the
// sheet refuses the insertion before anything changes.
TEST(GridEdges, AColumnBreakStoredToTheEndStaysAtTheGridsEnd) {
    for (const char* file : GridEdgeFiles) {
        TXlsFile xls;
        OpenGridEdges(xls, file);
        const TPageBreakList& breaks = ColumnBreaks(xls);
        ASSERT_EQ(breaks.Count(), 1) << file;
        EXPECT_EQ(breaks.GetItem(0).GetPosition(), TbuConsts::MaxColumnIndex) << file;
        EXPECT_EQ(breaks.GetItem(0).GetMax(), TbuConsts::MaxRowIndex) << file;

        ASSERT_NO_THROW(ApplyDumpEdits(xls, u"insert-cols 1 A 1")) << file;
        EXPECT_EQ(NumberAt(xls, 1, 2), 11) << file;
        ASSERT_NO_THROW(ApplyDumpEdits(xls, u"insert-cols 1 A 300")) << file;
        EXPECT_EQ(NumberAt(xls, 1, 302), 11) << file;
        ASSERT_NO_THROW(ApplyDumpEdits(xls, u"delete-cols 1 A 301")) << file;
        EXPECT_EQ(NumberAt(xls, 1, 1), 11) << file;
        ASSERT_EQ(breaks.Count(), 1) << file;
        EXPECT_EQ(breaks.GetItem(0).GetPosition(), TbuConsts::MaxColumnIndex) << file;

        xls.InsertVPageBreak(TbuConsts::MaxColumnIndex - 3, false);
        EXPECT_EQ(AdapterCode([&] { xls.InsertColumns(1, 4, 1); }), 50) << file;
        EXPECT_EQ(NumberAt(xls, 1, 1), 11) << file;
        EXPECT_TRUE(xls.HasVPageBreak(TbuConsts::MaxColumnIndex - 3)) << file;
        xls.InsertColumns(1, 3, 1);
        EXPECT_EQ(NumberAt(xls, 1, 4), 11) << file;
        ASSERT_EQ(breaks.Count(), 1) << file;
        EXPECT_EQ(breaks.GetItem(0).GetPosition(), TbuConsts::MaxColumnIndex) << file;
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
