// Setting cells and row formatting on a sheet of a loaded workbook: records chosen by value kind,
// the formats new cells take, shared strings counted, and the ROW record operations.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "Source/Core/Foundation/Errors.h"
#include "Source/XlsAdapter/Model/ColInfoList.h"
#include "Workbook/ScriptedLoaders.h"

using namespace tabulo;
using namespace tabulo::test;

namespace {

std::unique_ptr<TWorkbook> Book() { return LoadedBook({u"S"}); }

struct TRead {
    int32_t XF;
    TCellValue Value;
};

TRead Read(const TCellList& cells, int32_t row, int32_t col) {
    TRead r;
    cells.GetCellValue(row, col, r.XF, r.Value);
    return r;
}

} // namespace

TEST(CellEditing, EachKindGetsItsRecord) {
    auto wb = Book();
    TCellList& cells = *wb->Sheets()[0]->Cells;
    cells.SetCellValue(0, 0, 3, TCellValue(1.5));                    // RK form
    cells.SetCellValue(0, 1, 3, TCellValue(803.9200000000001));      // no exact RK form
    cells.SetCellValue(0, 2, 3, TCellValue(true));
    cells.SetCellValue(0, 3, 3, TCellValue::FromError(fe_DIV0));
    cells.SetCellValue(0, 4, 3, TCellValue(u"Plot"));
    cells.SetCellValue(0, 5, 3, TCellValue::FromDateTime(45292.25)); // 2024-01-01 06:00

    EXPECT_TRUE(cells.GetSlot(0, 0).IsInline());
    EXPECT_TRUE(cells.GetSlot(0, 1).IsInlineDouble());              // held in the slot itself
    EXPECT_EQ(Read(cells, 0, 1).Value.AsNumber(), 803.9200000000001);
    EXPECT_TRUE(Read(cells, 0, 2).Value.AsBoolean());
    EXPECT_EQ(Read(cells, 0, 3).Value.AsError(), fe_DIV0);
    EXPECT_EQ(Read(cells, 0, 4).Value.AsString().Value, u"Plot");
    EXPECT_EQ(Read(cells, 0, 5).Value.AsNumber(), 45292.25);
    EXPECT_EQ(Read(cells, 0, 5).XF, 3);
    // The row got its ROW record before its first cell.
    EXPECT_TRUE(cells.HasRowRecord(0));

    // The same text twice is one shared string with two references; replacing drops one.
    cells.SetStringValue(1, 0, -1, u"Plot");
    TSSTEntry* entry = static_cast<TSSTEntry*>(cells.GetSlot(0, 4).GetRecord());
    EXPECT_EQ(entry->RefCount, 2);
    cells.SetNumberValue(1, 0, -1, 2);
    EXPECT_EQ(entry->RefCount, 1);

    // Dates follow the workbook's date system.
    EXPECT_FALSE(cells.GetDate1904());
    wb->Globals().Date1904 = true;
    EXPECT_TRUE(cells.GetDate1904());
    cells.SetCellValue(2, 0, -1, TCellValue::FromDateTime(45292));
    EXPECT_EQ(Read(cells, 2, 0).Value.AsNumber(), 45292 - 1462);

    // Formula texts need the parser; the cell stays as it was.
    EXPECT_THROW(cells.SetCellValue(0, 0, 3, TCellValue(TFormula::Create(u"=1+1"))), ETabuloXlsAdapterException);
    EXPECT_EQ(Read(cells, 0, 0).Value.AsNumber(), 1.5);

    for (auto [row, col, code] : {std::tuple{-1, 0, 37}, {1048576, 0, 37}, {0, -1, 38}, {0, 16384, 38}}) {
        try {
            cells.SetNumberValue(row, col, 0, 1);
            ADD_FAILURE() << row << "," << col;
        } catch (const ETabuloXlsAdapterException& e) {
            EXPECT_EQ(e.ErrorCode(), code);
        }
    }
}

TEST(CellEditing, EmptyValuesAndFormats) {
    auto wb = Book();
    TSheet& sheet = *wb->Sheets()[0];
    TCellList& cells = *sheet.Cells;
    sheet.ColumnInfo->SetColFormat(2, 2, 7);

    // A new cell takes the column's format; an empty value with that format leaves no cell.
    cells.SetNumberValue(0, 2, -1, 4);
    EXPECT_EQ(Read(cells, 0, 2).XF, 7);
    cells.SetCellValue(0, 2, -1, TCellValue());
    EXPECT_EQ(cells.RowCellCount(0), 0);
    // With another format a blank stays, and an empty text is a blank too.
    cells.SetCellValue(0, 2, 5, TCellValue());
    EXPECT_EQ(Read(cells, 0, 2).XF, 5);
    EXPECT_TRUE(Read(cells, 0, 2).Value.IsEmpty());
    cells.SetStringValue(0, 3, 9, u"");
    EXPECT_EQ(cells.GetSlot(0, 3).GetRecord(), TBlankRecord::Shared());
    EXPECT_EQ(wb->Globals().SST.Count(), 0);

    // Formatting keeps the value; a negative format on a cell gives format 0.
    cells.SetNumberValue(1, 0, 4, 12);
    cells.SetCellFormat(1, 0, 6);
    EXPECT_EQ(Read(cells, 1, 0).XF, 6);
    EXPECT_EQ(Read(cells, 1, 0).Value.AsNumber(), 12);
    cells.SetCellFormat(1, 0, -1);
    EXPECT_EQ(Read(cells, 1, 0).XF, 0);
    // Elsewhere it makes a blank, or nothing for a negative format.
    cells.SetCellFormat(1, 5, 8);
    EXPECT_EQ(Read(cells, 1, 5).XF, 8);
    cells.SetCellFormat(1, 6, -1);
    EXPECT_EQ(Read(cells, 1, 6).XF, -1);

    // A formatted row gives its format to new cells.
    cells.SetRowOptions(3, 0x80);
    cells.GetRowEntry(3).RowRecord->SetXF(11);
    cells.SetNumberValue(3, 1, -1, 1);
    EXPECT_EQ(Read(cells, 3, 1).XF, 11);
}

TEST(CellEditing, RowRecords) {
    auto wb = Book();
    TCellList& cells = *wb->Sheets()[0]->Cells;
    EXPECT_EQ(cells.GetRowHeight(4, false), -1);
    EXPECT_EQ(cells.GetRowOptions(4), 0);
    EXPECT_TRUE(cells.IsRowAutoHeight(4));
    // Asking for an automatic height creates nothing.
    cells.SetRowAutoHeight(4, true);
    EXPECT_FALSE(cells.HasRowRecord(4));

    cells.SetRowHeight(4, 9000);
    EXPECT_EQ(cells.GetRowHeight(4, false), 8190);
    EXPECT_FALSE(cells.IsRowAutoHeight(4));
    EXPECT_EQ(cells.Count(), 5);
    cells.SetRowAutoHeight(4, true);
    EXPECT_TRUE(cells.IsRowAutoHeight(4));

    cells.SetRowOptions(4, 0x20 | 0x02); // hidden, outline level 2
    EXPECT_EQ(cells.GetRowOptions(4), 0x122);
    EXPECT_EQ(cells.GetRowHeight(4, true), 0);
    EXPECT_EQ(cells.GetRowHeight(4, false), 8190);

    // Collapsing at level 3 shows a level-2 row and marks it collapsed; at level 2 it hides.
    cells.CollapseRow(4, 3, true, 1);
    EXPECT_EQ(cells.GetRowOptions(4) & 0x30, 0x10);
    cells.CollapseRow(4, 2, true, 1);
    EXPECT_EQ(cells.GetRowOptions(4) & 0x30, 0x30);
    cells.CollapseRow(4, 2, true, 2);
    EXPECT_EQ(cells.GetRowOptions(4) & 0x30, 0x20);
}

TEST(CellEditing, RowsKeptTogether) {
    auto wb = Book();
    TCellList& cells = *wb->Sheets()[0]->Cells;
    EXPECT_FALSE(cells.HasKeepRowsTogether());
    cells.KeepRowsTogether(2, 6, false, 2);  // rows 2..5; row 6 is the last of the group
    EXPECT_EQ(cells.GetKeepRowsTogether(5), 2);
    EXPECT_EQ(cells.GetKeepRowsTogether(6), 0);
    EXPECT_FALSE(cells.HasRowRecord(6));
    EXPECT_TRUE(cells.HasKeepRowsTogether());
    // A lower level does not replace a higher one unless asked.
    cells.KeepRowsTogether(4, 6, false, 1);
    EXPECT_EQ(cells.GetKeepRowsTogether(4), 2);
    cells.KeepRowsTogether(4, 5, true, 1);
    EXPECT_EQ(cells.GetKeepRowsTogether(4), 1);
    // Level 0 clears rows with ROW records and creates none.
    cells.KeepRowsTogether(0, 100, true, 0);
    EXPECT_FALSE(cells.HasKeepRowsTogether());
    EXPECT_EQ(cells.Count(), 6);

    // Rows about to go: the row above keeps at most the lowest level among them.
    cells.KeepRowsTogether(1, 5, true, 3);
    cells.KeepRowsTogether(3, 4, true, 1);
    cells.RowsRemovedHook(2, 2);          // rows 2 (level 3) and 3 (level 1)
    EXPECT_EQ(cells.GetKeepRowsTogether(1), 1);
    cells.RowsRemovedHook(1, 1000000000); // reaches rows without ROW records
    EXPECT_EQ(cells.GetKeepRowsTogether(0), 0);
    cells.KeepRowsTogether(0, 1, true, 2);
    cells.RowsRemovedHook(1, 1000000000);
    EXPECT_EQ(cells.GetKeepRowsTogether(0), 0);
}

TEST(CellEditing, RangeStatistics) {
    auto wb = Book();
    TCellList& cells = *wb->Sheets()[0]->Cells;
    cells.SetNumberValue(0, 0, 0, 4);
    cells.SetNumberValue(0, 2, 0, -1.5);
    cells.SetStringValue(0, 1, 0, u"7");
    cells.SetCellValue(1, 1, 0, TCellValue(true));
    cells.SetNumberValue(2, 1, 0, 10);
    cells.SetNumberValue(5, 0, 0, 100); // outside the ranges below
    double min, max, sum;
    int64_t count;
    // A1:C1 and B2:B3, 1-based; a null range and one past the rows are harmless.
    const TXlsCellRange ranges[] = {TXlsCellRange::Create(1, 1, 1, 3), TXlsCellRange(),
                                    TXlsCellRange::Create(2, 2, 3, 2), TXlsCellRange::Create(900, 1, INT32_MAX, INT32_MAX)};
    cells.CollectRangeStats(ranges, min, max, count, sum);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(min, -1.5);
    EXPECT_EQ(max, 10);
    EXPECT_EQ(sum, 12.5);
    const TXlsCellRange none[] = {TXlsCellRange::Create(1, 2, 2, 2)};
    cells.CollectRangeStats(none, min, max, count, sum);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(min, 0);
    EXPECT_EQ(max, 0);
}
