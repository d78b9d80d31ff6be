/*
 * Moves, reads, writes and converts a rectangle of cells. ShiftForInsert treats rows and columns
 * as two runs of the same axis calculation, and the BIFF8 reader and writer map the ends of whole
 * rows and columns between the two sheet sizes.
 */
#include "Source/XlsAdapter/Model/ExcelRange.h"

#include <algorithm>

#include "Source/Core/Foundation/Errors.h"
#include "Source/XlsAdapter/Model/Biff8Limits.h"
#include "Source/XlsAdapter/Model/DataStream.h"

namespace tabulo {

namespace {

// One axis of ShiftOnInsert: bounds at or past the edit's start move by the inserted (or, with a
// negative shift, deleted) cells, but never back past that start.
void ShiftAxis(int32_t& first, int32_t& last, int32_t start, int64_t shift, int32_t maxIndex, TXlsErr error,
               int32_t limit) {
    auto moved = [&](int32_t v, int64_t floor) {
        // Worked out in 64 bits, as a block count times a block height can pass 32 bits.
        const int64_t r = std::max<int64_t>(int64_t(v) + shift, floor);
        if (r < 0 || r > maxIndex) XlsMessages::RaiseError(error, {r + 1, limit});
        return static_cast<int32_t>(r);
    };
    // Computed before either bound changes, so that a failure leaves the link as it was.
    const int32_t newFirst = first >= start ? moved(first, start) : first;
    // The floor is one less than for the first bound, so that a range deleted whole ends up empty.
    // Deleting rows 3 to 7 (start 3, shift -5) turns 5..10 into 3..5, and 5..6 into 3..2.
    const int32_t newLast = last >= start ? moved(last, int64_t(start) - 1) : last;
    first = newFirst;
    last = newLast;
}

} // namespace

void TExcelRange::ShiftForInsert(const TXlsCellRange& range, int32_t rowCount, int32_t colCount) {
    // The range must lie wholly within the columns of the block; one that sticks out on either
    // side stays where it is.
    if (rowCount != 0 && range.Left <= FirstCol && LastCol <= range.Right)
        ShiftAxis(FirstRow, LastRow, range.Top, int64_t(rowCount) * range.RowCount(), TbuConsts::MaxRowIndex,
                  TXlsErr::TooManyRows, TbuConsts::MaxRowCount);
    if (colCount != 0 && range.Top <= FirstRow && LastRow <= range.Bottom)
        ShiftAxis(FirstCol, LastCol, range.Left, int64_t(colCount) * range.ColCount(), TbuConsts::MaxColumnIndex,
                  TXlsErr::TooManyColumns, TbuConsts::MaxColumnCount);
}

void TExcelRange::ReadBiff8Ref(std::span<const uint8_t> bytes, bool widen) {
    if (bytes.size() < RefSize) XlsMessages::RaiseError(TXlsErr::ErrorReadingRecord);
    auto word = [&](size_t at) { return static_cast<int32_t>(bytes[at] | (bytes[at + 1] << 8)); };
    FirstRow = word(0);
    LastRow = word(2);
    FirstCol = word(4);
    LastCol = word(6);
    if (!widen) return;
    // A range that starts on BIFF8's last row is that row alone, so its end must not be stretched
    // to the model's last row. Columns follow the same rule.
    if (FirstRow < Biff8MaxRow) LastRow = ExpandBiff8Row(LastRow);
    if (FirstCol < Biff8MaxCol) LastCol = ExpandBiff8Col(LastCol);
}

void TExcelRange::WriteBiff8Ref(IDataStream& writer, bool clamp) const {
    if (clamp) {
        writer.WriteWord(static_cast<uint16_t>(std::clamp(FirstRow, 0, Biff8MaxRow)));
        writer.WriteWord(static_cast<uint16_t>(std::clamp(LastRow, 0, Biff8MaxRow)));
        writer.WriteWord(static_cast<uint16_t>(std::clamp(FirstCol, 0, Biff8MaxCol)));
        writer.WriteWord(static_cast<uint16_t>(std::clamp(LastCol, 0, Biff8MaxCol)));
        return;
    }
    writer.WriteRow(FirstRow);
    // Only the last bounds are mapped back from the model's end, mirroring the widening done on
    // reading.
    writer.WriteRow(ShrinkRowToBiff8(LastRow));
    writer.WriteCol(FirstCol);
    writer.WriteCol(ShrinkColToBiff8(LastCol));
}

TXlsCellRange TExcelRange::ToCellRange(bool plusOne) const {
    const int32_t d = plusOne ? 1 : 0;
    // The fields are held row, row, column, column, but Create takes top, left, bottom, right.
    return TXlsCellRange::Create(FirstRow + d, FirstCol + d, LastRow + d, LastCol + d);
}

void TExcelRange::FromCellRange(const TXlsCellRange& range, bool minusOne) {
    const int32_t d = minusOne ? 1 : 0;
    FirstRow = range.Top - d;
    FirstCol = range.Left - d;
    LastRow = range.Bottom - d;
    LastCol = range.Right - d;
}

} // namespace tabulo
