#pragma once
// The output the BIFF record writers write through: a record header that is never encrypted,
// then the body's values, which an encrypting writer passes through its cipher.
#include <cstdint>
#include <span>
#include <string>

namespace tabulo {

class IDataStream {
public:
    virtual ~IDataStream() = default;

    // u16 id, u16 body length; never encrypted.
    virtual void WriteHeader(uint16_t id, uint16_t length) = 0;
    virtual void WriteByte(uint8_t value) = 0;
    virtual void WriteWord(uint16_t value) = 0;
    virtual void WriteCardinal(uint32_t value) = 0;
    virtual void WriteInt32(int32_t value) { WriteCardinal(static_cast<uint32_t>(value)); }
    // Body bytes (encrypted by an encrypting writer).
    virtual void WriteBytes(std::span<const uint8_t> bytes) = 0;
    // Bytes that are never encrypted.
    virtual void WriteRaw(std::span<const uint8_t> bytes) = 0;
    // A row or column word after the BIFF8 limit check (adapter errors 49 / 50).
    virtual void WriteRow(int32_t row);
    virtual void WriteCol(int32_t col);
    virtual void WriteColByte(int32_t col);
    // Bytes written to the current stream so far.
    virtual int64_t Position() const = 0;
    // A name for trace reports; empty when the output has none.
    virtual std::u16string FileName() const { return {}; }

    void WriteBytesAt(std::span<const uint8_t> bytes, size_t offset, size_t count) {
        WriteBytes(bytes.subspan(offset, count));
    }
    void WriteRawAt(std::span<const uint8_t> bytes, size_t offset, size_t count) {
        WriteRaw(bytes.subspan(offset, count));
    }
};

} // namespace tabulo
