/*
 * Maps rows and columns between the BIFF8 grid and the model's larger one, and range-checks what
 * is written. Expand and Shrink pair the last index of one grid with the last of the other, so
 * ranges reaching the edge survive both ways. The stream writers only check: the model's last row
 * must be shrunk before it reaches them.
 */
#include "Source/XlsAdapter/Biff/Biff8Limits.h"

#include "Source/Core/Foundation/Errors.h"

namespace tabulo {

namespace {
// The model's largest 0-based row and column.
constexpr int32_t ModelMaxRowIndex = 1048575;
constexpr int32_t ModelMaxColumnIndex = 16383;
constexpr int32_t Biff8MaxXf = 4000;
} // namespace

int32_t ExpandBiff8Row(int32_t row) { return row == 65535 ? ModelMaxRowIndex : row; }

int32_t ExpandBiff8Col(int32_t col) { return col == 255 ? ModelMaxColumnIndex : col; }

// Never sets ok to true, so the caller initialises it and one flag can serve several calls.
void ClampBiff8XfIndex(int32_t& xf, bool& ok) {
    if (xf < 0) {
        xf = 0;
        ok = false;
    } else if (xf > Biff8MaxXf) {
        xf = Biff8MaxXf;
        ok = false;
    }
}

void CheckBiff8Row(int32_t row) {
    // Widened before adding 1, so the largest int32_t cannot overflow in the 1-based message.
    if (row < 0 || row > 65535) XlsMessages::RaiseError(49, {static_cast<int64_t>(row) + 1, 65536});
}

void CheckBiff8Col(int32_t col) {
    if (col < 0 || col > 255) XlsMessages::RaiseError(50, {static_cast<int64_t>(col) + 1, 256});
}

int32_t CheckBiff8XfIndex(int32_t xf) {
    if (xf < 0 || xf > Biff8MaxXf) XlsMessages::RaiseError(74);
    return xf;
}

int32_t ShrinkRowToBiff8(int32_t row) {
    // Must precede the check, which would refuse 1048575.
    if (row == ModelMaxRowIndex) return 65535;
    CheckBiff8Row(row);
    return row;
}

int32_t ShrinkColToBiff8(int32_t col) {
    if (col == ModelMaxColumnIndex) return 255;
    CheckBiff8Col(col);
    return col;
}

int32_t CheckBiff8RowOffset(int32_t offset) {
    if (offset < -32768 || offset > 32766) XlsMessages::RaiseError(49, {offset, 65536});
    // Keeps the low 16 bits: -1 becomes 65535.
    return offset & 0xFFFF;
}

int32_t CheckBiff8ColOffset(int32_t offset) {
    if (offset < -128 || offset > 126) XlsMessages::RaiseError(50, {offset, 256});
    return offset & 0xFF;
}

} // namespace tabulo

#include "Source/XlsAdapter/Biff/DataStream.h"

namespace tabulo {

void IDataStream::WriteRow(int32_t row) {
    CheckBiff8Row(row);
    WriteWord(static_cast<uint16_t>(row));
}

void IDataStream::WriteCol(int32_t col) {
    CheckBiff8Col(col);
    WriteWord(static_cast<uint16_t>(col));
}

void IDataStream::WriteColByte(int32_t col) {
    CheckBiff8Col(col);
    WriteByte(static_cast<uint8_t>(col));
}

} // namespace tabulo
