#pragma once
// Outputs of the record writers besides the compound file: TMemoryDataStream collects a binary
// save in memory (record images, size checks), TPxlStream is the Pocket Excel output.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "Source/XlsAdapter/Biff/DataStream.h"

namespace tabulo {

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
