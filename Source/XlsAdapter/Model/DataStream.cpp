/*
 * Supplies the checked row and column writers, which test the BIFF8 limits before narrowing so
 * that no wrapped value reaches the output, and the little-endian word and double-word output of
 * the memory stream.
 */
#include "Source/XlsAdapter/Model/DataStream.h"

#include "Source/XlsAdapter/Model/Biff8Limits.h"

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

void TMemoryDataStream::WriteHeader(uint16_t id, uint16_t length) {
    WriteWord(id);
    WriteWord(length);
}

void TMemoryDataStream::WriteWord(uint16_t value) {
    FData.push_back(static_cast<uint8_t>(value));
    FData.push_back(static_cast<uint8_t>(value >> 8));
}

void TMemoryDataStream::WriteCardinal(uint32_t value) {
    // Lowest byte first: 0x11223344 is stored as 44 33 22 11.
    for (int i = 0; i < 4; ++i) FData.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

} // namespace tabulo
