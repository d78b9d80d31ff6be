#pragma once
// The XFCRC record: the checksum over the XF records that proves the XFEXT records following
// them still belong to those XFs.
#include <cstdint>
#include <span>

namespace tabulo {

class IDataStream;

class TXFCRCRecord {
public:
    static constexpr int32_t RecordId = 0x87C;
    static constexpr int32_t DataSize = 20;

    // Short data raises ERangeError.
    static TXFCRCRecord CreateFromBiff(std::span<const uint8_t> data);
    // Feeds bytes to a running checksum (start at 0).
    static void UpdateCrc(std::span<const uint8_t> bytes, uint32_t& crc);
    static void Save(IDataStream& writer, int32_t xfCount, uint32_t crc);
    // The record is never stored in the model.
    int32_t GetId() const { return -1; }

    int32_t XFCount = 0;
    uint32_t Crc = 0;
};

} // namespace tabulo
