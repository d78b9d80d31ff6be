/*
 * Converts row and column indexes between the model's grid and the smaller binary one, and checks
 * that indexes, offsets and sheet counts fit. Expand and Shrink map last index to last index, so a
 * range over a whole column or row stays whole in both directions. Checks raise an error; only the
 * XF clamp adjusts its value and reports that through a flag.
 */
#include "Source/XlsAdapter/Model/Biff8Limits.h"

#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Values/CellAddress.h"

namespace tabulo {

namespace {
constexpr int32_t ModelLastRow = TbuConsts::MaxRowIndex;
constexpr int32_t ModelLastCol = TbuConsts::MaxColumnIndex;
} // namespace

int32_t ExpandBiff8Row(int32_t row) { return row == Biff8MaxRow ? ModelLastRow : row; }

int32_t ExpandBiff8Col(int32_t col) { return col == Biff8MaxCol ? ModelLastCol : col; }

void CheckBiff8Row(int64_t row) {
    // The error shows counts, not zero-based indexes: row 65536 is reported as 65537 against
    // 65536.
    if (row < 0 || row > Biff8MaxRow)
        XlsMessages::RaiseError(TXlsErr::TooManyRows, {row + 1, int64_t{Biff8MaxRow} + 1});
}

void CheckBiff8Col(int64_t col) {
    if (col < 0 || col > Biff8MaxCol)
        XlsMessages::RaiseError(TXlsErr::TooManyColumns, {col + 1, int64_t{Biff8MaxCol} + 1});
}

int32_t ShrinkRowToBiff8(int32_t row) {
    // Must come before the check, which would reject 1048575 and with it every range that covers
    // whole columns.
    if (row == ModelLastRow) return Biff8MaxRow;
    CheckBiff8Row(row);
    return row;
}

int32_t ShrinkColToBiff8(int32_t col) {
    if (col == ModelLastCol) return Biff8MaxCol;
    CheckBiff8Col(col);
    return col;
}

void CheckSheetCount(int64_t sheets) {
    if (sheets > MaxSheetCount) XlsMessages::RaiseError(TXlsErr::TooManySheets, {sheets, int64_t{MaxSheetCount}});
}

int32_t CheckBiff8XfIndex(int32_t xf) {
    if (xf < 0 || xf > Biff8MaxXfIndex) XlsMessages::RaiseError(TXlsErr::TooManyCellFormats);
    return xf;
}

// ok is only ever cleared, so the caller sets it to true first and can gather the outcome of many
// calls in one flag.
void ClampBiff8XfIndex(int32_t& xf, bool& ok) {
    if (xf < 0) {
        xf = 0;
        ok = false;
    } else if (xf > Biff8MaxXfIndex) {
        xf = Biff8MaxXfIndex;
        ok = false;
    }
}

uint16_t CheckBiff8RowOffset(int32_t offset) {
    if (offset < -32768 || offset > 32766)
        XlsMessages::RaiseError(TXlsErr::TooManyRows, {offset, int32_t{65536}});
    // Keeps the two's complement form: -1 becomes 0xFFFF and -3 becomes 0xFFFD.
    return static_cast<uint16_t>(offset & 0xFFFF);
}

uint8_t CheckBiff8ColOffset(int32_t offset) {
    if (offset < -128 || offset > 126)
        XlsMessages::RaiseError(TXlsErr::TooManyColumns, {offset, int32_t{256}});
    return static_cast<uint8_t>(offset & 0xFF);
}

} // namespace tabulo
