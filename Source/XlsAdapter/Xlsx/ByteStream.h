#pragma once
// Seekable byte streams for the package layer: the archive a zip reader reads, the entry streams it
// hands out, and the sources an XML reader pulls from. Reads may return fewer bytes than asked; 0
// means the end.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <span>
#include <vector>

namespace tabulo {

enum class TSeekOrigin { Beginning = 0, Current = 1, End = 2 };

class TByteStream {
public:
    virtual ~TByteStream() = default;
    TByteStream() = default;
    TByteStream(const TByteStream&) = delete;
    TByteStream& operator=(const TByteStream&) = delete;

    // Reads up to count bytes into buffer; returns how many arrived (0 at the end).
    virtual int64_t Read(void* buffer, int64_t count) = 0;
    // Moves and answers the new position.
    virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
    virtual int64_t Size() = 0;
    int64_t Position() { return Seek(0, TSeekOrigin::Current); }
    void SetPosition(int64_t position) { Seek(position, TSeekOrigin::Beginning); }
};

// Repeats Read until count bytes have arrived; a read that brings nothing raises EReadError.
void StreamReadFully(TByteStream& stream, void* buffer, int64_t count);

// Reads what is left of a stream into a byte vector. Growth follows what really arrives, so a
// stream that claims a large size but delivers little costs little.
std::vector<uint8_t> StreamReadToEnd(TByteStream& stream);

// A stream over bytes in memory, either its own copy or a borrowed span that must outlive it.
class TMemoryByteStream : public TByteStream {
public:
    explicit TMemoryByteStream(std::vector<uint8_t> bytes);
    // Borrows the bytes; the caller keeps them alive.
    static TMemoryByteStream Borrow(std::span<const uint8_t> bytes);

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override { return static_cast<int64_t>(FData.size()); }
    std::span<const uint8_t> Bytes() const { return FData; }

private:
    struct TBorrowTag {};
    TMemoryByteStream(std::span<const uint8_t> bytes, TBorrowTag) : FData(bytes) {}
    std::vector<uint8_t> FOwned;
    std::span<const uint8_t> FData;
    int64_t FPosition = 0;

public:
    TMemoryByteStream(TMemoryByteStream&& other) noexcept;
};

// A read-only file stream.
class TFileByteStream : public TByteStream {
public:
    // Raises EFOpenError when the file cannot be opened.
    explicit TFileByteStream(const std::filesystem::path& path);
    ~TFileByteStream() override;

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override { return FSize; }

private:
    int FFd = -1;
    int64_t FSize = 0;
    int64_t FPosition = 0;
};

} // namespace tabulo
