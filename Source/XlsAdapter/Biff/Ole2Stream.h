#pragma once
// The seekable byte streams the compound-file reader works over: an abstract stream and an
// in-memory one. Kept small: reads and writes return the byte count they moved.
#include <cstdint>
#include <span>
#include <vector>

namespace tabulo::ole2io {

enum class TSeekOrigin { Begin, Current, End };

class TStream {
public:
    virtual ~TStream() = default;
    // Reads up to count bytes; returns how many arrived (0 at the end).
    virtual size_t Read(void* buffer, size_t count) = 0;
    // Writes count bytes; returns how many were written.
    virtual size_t Write(const void* buffer, size_t count) = 0;
    virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
    virtual int64_t GetSize() = 0;

    int64_t Position() { return Seek(0, TSeekOrigin::Current); }
    void SetPosition(int64_t position) { Seek(position, TSeekOrigin::Begin); }
};

// A growable stream in memory; the position may stand beyond the end (a write there fills the
// gap with zero bytes).
class TMemoryStream : public TStream {
public:
    TMemoryStream() = default;
    explicit TMemoryStream(std::vector<uint8_t> bytes) : FData(std::move(bytes)) {}
    explicit TMemoryStream(std::span<const uint8_t> bytes) : FData(bytes.begin(), bytes.end()) {}

    size_t Read(void* buffer, size_t count) override;
    size_t Write(const void* buffer, size_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t GetSize() override { return static_cast<int64_t>(FData.size()); }

    const std::vector<uint8_t>& Bytes() const { return FData; }
    std::vector<uint8_t> TakeBytes() { return std::move(FData); }

private:
    std::vector<uint8_t> FData;
    int64_t FPosition = 0;
};

} // namespace tabulo::ole2io
