#include "Source/XlsAdapter/Model/DataStream.h"


namespace tabulo {

void TMemoryDataStream::WriteHeader(uint16_t id, uint16_t length) {
    WriteWord(id);
    WriteWord(length);
}

void TMemoryDataStream::WriteWord(uint16_t value) {
    FData.push_back(static_cast<uint8_t>(value));
    FData.push_back(static_cast<uint8_t>(value >> 8));
}

void TMemoryDataStream::WriteCardinal(uint32_t value) {
    for (int i = 0; i < 4; ++i) FData.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

} // namespace tabulo
