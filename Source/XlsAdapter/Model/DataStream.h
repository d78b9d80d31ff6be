#pragma once
// Output side of a binary save. Every record writes itself through IDataStream: a 4-byte header
// that is never encrypted, then its body through the typed writers (which an encrypting writer
// passes through its cipher). The compound-file writer implements it over a workbook stream;
// TMemoryDataStream collects the bytes in memory (record images, size checks, tests).
#include <cstdint>
#include <span>
#include <string>
#include <vector>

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

// Writes records into a growing byte array, little-endian, without encryption.
class TMemoryDataStream final : public IDataStream {
public:
    void WriteHeader(uint16_t id, uint16_t length) override;
    void WriteByte(uint8_t value) override { FData.push_back(value); }
    void WriteWord(uint16_t value) override;
    void WriteCardinal(uint32_t value) override;
    void WriteBytes(std::span<const uint8_t> bytes) override { FData.insert(FData.end(), bytes.begin(), bytes.end()); }
    void WriteRaw(std::span<const uint8_t> bytes) override { WriteBytes(bytes); }
    int64_t Position() const override { return static_cast<int64_t>(FData.size()); }

    const std::vector<uint8_t>& Data() const { return FData; }
    std::vector<uint8_t> TakeData() { return std::move(FData); }
    void Clear() { FData.clear(); }

private:
    std::vector<uint8_t> FData;
};

// Output of the Pocket Excel save: records are a one-byte kind followed by fixed bodies.
class TPxlStream {
public:
    virtual ~TPxlStream() = default;
    virtual void WriteByte(uint8_t value) = 0;
    virtual void WriteWord(uint16_t value) = 0;
    virtual void WriteBytes(std::span<const uint8_t> bytes) = 0;
    // A text in the Pocket Excel string form.
    virtual void WriteString(std::u16string_view text) = 0;
};

} // namespace tabulo
