#include "Source/XlsAdapter/Model/XFExtensions.h"

#include <array>

#include "Source/Core/Foundation/Errors.h"
#include "Source/XlsAdapter/Model/DataStream.h"

namespace tabulo {

namespace {

constexpr std::array<uint16_t, 256> MakeCrcTable() {
    std::array<uint16_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t v = i << 24;
        for (int bit = 0; bit < 8; ++bit) {
            const bool high = (v & 0x80000000u) != 0;
            v <<= 1;
            if (high) v ^= 0xAFu;
        }
        table[i] = static_cast<uint16_t>(v & 0xFFFF);
    }
    return table;
}

constexpr std::array<uint16_t, 256> CrcTable = MakeCrcTable();

} // namespace

void TXFCRCRecord::UpdateCrc(std::span<const uint8_t> bytes, uint32_t& crc) {
    uint32_t c = crc;
    for (uint8_t b : bytes) c = CrcTable[((c >> 24) ^ b) & 0xFF] ^ (c << 8);
    crc = c;
}

TXFCRCRecord TXFCRCRecord::CreateFromBiff(std::span<const uint8_t> data) {
    if (data.size() < DataSize) throw ERangeError();
    TXFCRCRecord r;
    r.XFCount = data[14] | (data[15] << 8);
    r.Crc = static_cast<uint32_t>(data[16]) | (static_cast<uint32_t>(data[17]) << 8) |
            (static_cast<uint32_t>(data[18]) << 16) | (static_cast<uint32_t>(data[19]) << 24);
    return r;
}

void TXFCRCRecord::Save(IDataStream& writer, int32_t xfCount, uint32_t crc) {
    writer.WriteHeader(RecordId, DataSize);
    writer.WriteWord(RecordId);
    for (int i = 0; i < 6; ++i) writer.WriteWord(0);
    writer.WriteWord(static_cast<uint16_t>(xfCount));
    writer.WriteCardinal(crc);
}

} // namespace tabulo
