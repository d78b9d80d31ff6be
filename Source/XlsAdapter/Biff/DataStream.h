#pragma once
// The output the BIFF record writers write through: a record header, then the body's values,
// encrypted with the stream's encryption engine when one is set.
#include <cstdint>
#include <span>
#include <string>

namespace tabulo {

class TEncryptionData;

class IDataStream {
public:
    virtual ~IDataStream() = default;
    // Never encrypted; records the length as the current record length for the engine.
    virtual void WriteHeader(uint16_t id, uint16_t length) = 0;
    virtual void WriteRow(int32_t row) = 0;
    virtual void WriteCol(int32_t col) = 0;
    virtual void WriteColByte(int32_t col) = 0;
    virtual void WriteByte(uint8_t value) = 0;
    virtual void WriteWord(uint16_t value) = 0;
    virtual void WriteCardinal(uint32_t value) = 0;
    virtual void WriteInt32(int32_t value) = 0;
    // At most 21 bytes when encrypting.
    virtual void WriteSmall(const uint8_t* buffer, int32_t count) = 0;
    virtual void WriteBytes(std::span<const uint8_t> bytes, int32_t count) = 0;
    virtual void WriteBytesAt(std::span<const uint8_t> bytes, int32_t offset, int32_t count) = 0;
    // Never encrypted.
    virtual void WriteRaw(std::span<const uint8_t> bytes, int32_t count) = 0;
    virtual void WriteRawAt(std::span<const uint8_t> bytes, int32_t offset, int32_t count) = 0;
    virtual int64_t Position() = 0;
    virtual std::u16string FileName() = 0;
    virtual TEncryptionData& EncryptionData() = 0;
};

} // namespace tabulo
