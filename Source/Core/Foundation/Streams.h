#pragma once
// Byte streams: the abstract stream every reader and writer of the library works on, memory and
// file streams, a read-only view over constant bytes, the position-caching wrapper used by the
// compound-file and package readers, and the helpers that insist on complete reads and writes.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "Source/Core/Foundation/BitOps.h"

namespace tabulo {

enum class TSeekOrigin { Begin, Current, End };

class TStream {
public:
    virtual ~TStream() = default;
    TStream() = default;
    TStream(const TStream&) = delete;
    TStream& operator=(const TStream&) = delete;

    // Reads at most count bytes; returns how many arrived (0 at the end). A short read is not an
    // error: use ReadBuffer or StreamReadFully when the bytes must all be there.
    virtual size_t Read(void* buffer, size_t count) = 0;
    // Writes at most count bytes; returns how many were written.
    virtual size_t Write(const void* buffer, size_t count) = 0;
    // Moves the position and returns the new one.
    virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
    virtual int64_t GetSize();
    // Streams that cannot change their size raise EStreamError.
    virtual void SetSize(int64_t newSize);

    int64_t Position() { return Seek(0, TSeekOrigin::Current); }
    void SetPosition(int64_t pos) { Seek(pos, TSeekOrigin::Begin); }
    int64_t Size() { return GetSize(); }

    // Reads exactly count bytes or raises EReadError.
    void ReadBuffer(void* buffer, size_t count);
    // Writes exactly count bytes or raises EWriteError.
    void WriteBuffer(const void* buffer, size_t count);
    // Copies count bytes from source at its position (count 0: the whole of source from the
    // start); returns the number copied.
    int64_t CopyFrom(TStream& source, int64_t count);
};

// A growable stream in memory.
class TMemoryStream : public TStream {
public:
    TMemoryStream() = default;
    explicit TMemoryStream(TBytes data) : FData(std::move(data)) {}

    size_t Read(void* buffer, size_t count) override;
    size_t Write(const void* buffer, size_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t GetSize() override { return static_cast<int64_t>(FData.size()); }
    void SetSize(int64_t newSize) override;

    void Clear();
    const uint8_t* Memory() const { return FData.data(); }
    const TBytes& Bytes() const { return FData; }
    // Hands the content over and leaves the stream empty.
    TBytes TakeBytes();
    void LoadFromStream(TStream& source);
    void SaveToStream(TStream& dest);

private:
    TBytes FData;
    int64_t FPosition = 0;
};

// A read-only stream over bytes it does not own (embedded resources, caller buffers); the bytes
// must outlive the stream.
class TReadOnlyMemoryStream : public TStream {
public:
    explicit TReadOnlyMemoryStream(TByteSpan data) : FData(data) {}

    size_t Read(void* buffer, size_t count) override;
    // Raises EStreamError: the bytes are read-only.
    size_t Write(const void* buffer, size_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t GetSize() override { return static_cast<int64_t>(FData.size()); }
    TByteSpan Data() const { return FData; }

private:
    TByteSpan FData;
    int64_t FPosition = 0;
};

// A stream over a file of the file system.
class TFileStream : public TStream {
public:
    enum class TMode {
        OpenRead,      // read-only; other programs may read and write the file meanwhile
        OpenReadWrite, // existing file, read and write
        Create,        // created or truncated, read and write
    };
    // Raises EFOpenError with the file name and the system's reason.
    TFileStream(const std::filesystem::path& fileName, TMode mode);
    ~TFileStream() override;

    size_t Read(void* buffer, size_t count) override;
    size_t Write(const void* buffer, size_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    void SetSize(int64_t newSize) override;
    const std::filesystem::path& FileName() const { return FFileName; }

private:
    std::filesystem::path FFileName;
    int FHandle = -1;
    // A file opened for reading is read through a buffer: the readers of compound files and
    // packages seek and read in small pieces, and a system call for each costs more than the
    // parsing. Seeks then only move FPosition.
    bool FReadOnly = false;
    int64_t FPosition = 0;
    std::unique_ptr<uint8_t[]> FBuffer;
    int64_t FBufferStart = 0;
    size_t FBufferLength = 0;
    static constexpr size_t BufferSize = 64 * 1024;
};

// Answers position and size from memory; reads, writes and other seeks go to the wrapped stream,
// which stays owned by the caller and must outlive this wrapper.
class TBufferedReadStream : public TStream {
public:
    explicit TBufferedReadStream(TStream& stream);

    size_t Read(void* buffer, size_t count) override;
    size_t Write(const void* buffer, size_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t GetSize() override { return FSize; }

private:
    TStream& FStream;
    int64_t FSize;
    int64_t FPosition;
};

// ---- helpers ----

// Repeats Read until count bytes have arrived; a Read that brings nothing raises EReadError.
void StreamReadFully(TStream& stream, void* buffer, size_t count);
// Repeats Write until count bytes are written; a Write that takes nothing raises EWriteError.
void StreamWriteFully(TStream& stream, const void* buffer, size_t count);
// StreamRead with readFully set.
void StreamReadBytes(TStream& stream, TMutableByteSpan data, int64_t offset, int64_t count);
// Reads into data at offset (the range must lie inside data, else ERangeError). readFully: all count
// bytes or EReadError. Otherwise one Read: a read that brings nothing raises EReadError with core
// message 101, and a shorter read is accepted. Returns the number of bytes that arrived, which
// callers without readFully must use instead of count.
size_t StreamRead(TStream& stream, TMutableByteSpan data, int64_t offset, bool readFully, int64_t count);
void StreamWriteBytes(TStream& stream, TByteSpan data, int64_t offset, int64_t count);
void StreamWriteInt32(TStream& stream, int32_t value);
void StreamWriteByteFully(TStream& stream, uint8_t value);
// One Write of one byte; returns whether it was taken.
bool StreamWriteByte(TStream& stream, uint8_t value);
// Appends everything left in stream to memoryStream, in blocks of 4095 bytes.
void CopyStreamToMemoryStream(TStream& stream, TMemoryStream& memoryStream);
std::unique_ptr<TMemoryStream> BytesToMemoryStream(TByteSpan bytes);
// The slice must lie inside bytes, else ERangeError.
std::unique_ptr<TMemoryStream> BytesRangeToMemoryStream(TByteSpan bytes, int64_t offset, int64_t count);
TBytes MemoryStreamToBytes(const TMemoryStream& memoryStream);
// True when the file was deleted.
bool DeleteFileByName(const std::filesystem::path& path);

} // namespace tabulo
