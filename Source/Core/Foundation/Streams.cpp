/*
 * Byte streams over memory and files, with helpers that turn partial transfers into complete ones
 * or an exception. Read and Write may move fewer bytes than asked and report 0 at the end of the
 * data or on a failed system call; StreamReadFully and StreamWriteFully repeat them and raise an
 * error when a call brings no progress. ReadBuffer, WriteBuffer, CopyFrom and the free helpers
 * build on those two loops. Position and size queries go through Seek unless a stream overrides
 * GetSize, so a stream's Seek must give back the true position. Memory streams and files opened
 * for reading track the position in a field, while other files leave it to the system.
 */
#include "Source/Core/Foundation/Streams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "Source/Core/Foundation/Utf.h"

namespace tabulo {

namespace {

// Works out the target of a seek without moving anything, so a refused seek leaves the caller's
// position as it was. A target past the end is accepted: with size 100, End and -10 give 90, and
// End and 10 give 110. Only a negative or overflowing result raises.
int64_t NewPosition(int64_t current, int64_t size, int64_t offset, TSeekOrigin origin) {
    int64_t base = origin == TSeekOrigin::Begin ? 0 : (origin == TSeekOrigin::Current ? current : size);
    int64_t pos;
    if (__builtin_add_overflow(base, offset, &pos) || pos < 0) throw EStreamError(u"Invalid stream position");
    return pos;
}

// Up to count bytes from those held in memory at the position, which moves past them.
size_t ReadHeldBytes(TByteSpan data, int64_t& position, void* buffer, size_t count) {
    const int64_t size = static_cast<int64_t>(data.size());
    // A seek may have left the position beyond the end; without this test the subtraction below
    // would go negative and turn into a huge unsigned count. With 10 bytes held, position 7 and
    // count 5, 3 bytes are copied and the position becomes 10.
    if (position >= size || count == 0) return 0;
    const size_t n = std::min<size_t>(static_cast<size_t>(size - position), count);
    std::memcpy(buffer, data.data() + position, n);
    position += static_cast<int64_t>(n);
    return n;
}

} // namespace

// ---- TStream ----

int64_t TStream::GetSize() {
    // Measures by seeking to the end and back, so the old position must be fetched first.
    const int64_t pos = Seek(0, TSeekOrigin::Current);
    const int64_t size = Seek(0, TSeekOrigin::End);
    Seek(pos, TSeekOrigin::Begin);
    return size;
}

void TStream::SetSize(int64_t) { throw EStreamError(u"Stream size cannot be changed"); }

void TStream::ReadBuffer(void* buffer, size_t count) { StreamReadFully(*this, buffer, count); }

void TStream::WriteBuffer(const void* buffer, size_t count) { StreamWriteFully(*this, buffer, count); }

int64_t TStream::CopyFrom(TStream& source, int64_t count) {
    if (count == 0) {
        // A count of 0 rewinds the source, so what was already read from it is copied too. An
        // empty source leaves count at 0 and the loop does not run.
        source.SetPosition(0);
        count = source.Size();
    }
    if (count < 0) throw ERangeError();
    uint8_t buf[16384];
    int64_t left = count;
    while (left > 0) {
        const size_t n = static_cast<size_t>(std::min<int64_t>(left, sizeof buf));
        // Raises EReadError when the source ends before count bytes; blocks copied by then stay
        // written in this stream.
        source.ReadBuffer(buf, n);
        WriteBuffer(buf, n);
        left -= static_cast<int64_t>(n);
    }
    return count;
}

// ---- TMemoryStream ----

size_t TMemoryStream::Read(void* buffer, size_t count) {
    return ReadHeldBytes(FData, FPosition, buffer, count);
}

size_t TMemoryStream::Write(const void* buffer, size_t count) {
    if (count == 0) return 0;
    const uint64_t end = static_cast<uint64_t>(FPosition) + count;
    // The second test catches a sum that wrapped around, which would otherwise look like a small
    // end and pass the first.
    if (end > FData.max_size() || end < count) throw EWriteError(u"Stream write Error");
    // A write inside the present content overwrites it and keeps the size. One that starts beyond
    // the end grows the data over the gap as well.
    if (end > FData.size()) {
        // Grow geometrically: appending record after record must stay linear.
        if (end > FData.capacity()) FData.reserve(std::max<uint64_t>(end, FData.capacity() * 2));
        // With capacity 100, a write ending at 101 reserves 200, so the next small appends need no
        // new allocation.
        FData.resize(static_cast<size_t>(end));
    }
    std::memcpy(FData.data() + FPosition, buffer, count);
    FPosition = static_cast<int64_t>(end);
    return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
    FPosition = NewPosition(FPosition, static_cast<int64_t>(FData.size()), offset, origin);
    return FPosition;
}

void TMemoryStream::SetSize(int64_t newSize) {
    if (newSize < 0) throw ERangeError();
    FData.resize(static_cast<size_t>(newSize));
    // Shrinking pulls the position back to the new end, so that the next write appends there and
    // leaves no gap. Growing leaves the position alone.
    if (FPosition > newSize) FPosition = newSize;
}

void TMemoryStream::Clear() {
    FData.clear();
    FPosition = 0;
}

TBytes TMemoryStream::TakeBytes() {
    TBytes out = std::move(FData);
    // A moved-from container has no promised content, so it is emptied explicitly, and the
    // position returns to 0 with it.
    Clear();
    return out;
}

void TMemoryStream::LoadFromStream(TStream& source) {
    Clear();
    // The whole source is loaded, wherever its position stood; the source is left at its end and
    // this stream at its start.
    source.SetPosition(0);
    CopyStreamToMemoryStream(source, *this);
    FPosition = 0;
}

void TMemoryStream::SaveToStream(TStream& dest) {
    // Writes the content from its first byte whatever FPosition is, and does not move FPosition.
    if (!FData.empty()) dest.WriteBuffer(FData.data(), FData.size());
}

// ---- TReadOnlyMemoryStream ----

size_t TReadOnlyMemoryStream::Read(void* buffer, size_t count) {
    return ReadHeldBytes(FData, FPosition, buffer, count);
}

size_t TReadOnlyMemoryStream::Write(const void*, size_t) {
    throw EStreamError(u"Can't write to a read-only resource stream");
}

int64_t TReadOnlyMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
    FPosition = NewPosition(FPosition, static_cast<int64_t>(FData.size()), offset, origin);
    return FPosition;
}

// ---- TFileStream ----

TFileStream::TFileStream(const std::filesystem::path& fileName, TMode mode) : FFileName(fileName) {
    int flags = O_CLOEXEC;
    switch (mode) {
    case TMode::OpenRead: flags |= O_RDONLY; break;
    case TMode::OpenReadWrite: flags |= O_RDWR; break;
    case TMode::Create: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
    }
    FHandle = ::open(fileName.c_str(), flags, 0666);
    if (FHandle >= 0) {
        // The system lets a directory be opened for reading, and the failure would show only at
        // the first read. It is turned into an open failure here: the handle is closed and errno
        // is set after the close, which could change it, for the message built below.
        struct stat st{};
        if (::fstat(FHandle, &st) == 0 && S_ISDIR(st.st_mode)) {
            ::close(FHandle);
            FHandle = -1;
            errno = EISDIR;
        }
    }
    if (FHandle >= 0 && mode == TMode::OpenRead) {
        FReadOnly = true;
        FBuffer = std::make_unique<uint8_t[]>(BufferSize);
    }
    if (FHandle < 0) {
        // errno is read before the name is converted, since later calls may overwrite it.
        const std::u16string reason = FromUtf8(std::strerror(errno));
        const std::u16string name = FromUtf8(fileName.string());
        if (mode == TMode::Create) throw EFOpenError(u"Cannot create file \"" + name + u"\". " + reason);
        throw EFOpenError(u"Cannot open file \"" + name + u"\". " + reason);
    }
}

TFileStream::~TFileStream() {
    if (FHandle >= 0) ::close(FHandle);
}

size_t TFileStream::Read(void* buffer, size_t count) {
    // Each turn of the loop either copies from the buffered window or fetches more. With bytes 0
    // to 65535 buffered and the position at 4, a request for 100000 takes 65532 from the buffer;
    // the 34468 left are fewer than BufferSize, so the buffer is refilled and the next turn copies
    // from it.
    if (FReadOnly) {
        auto* out = static_cast<uint8_t*>(buffer);
        size_t done = 0;
        while (done < count) {
            if (FPosition >= FBufferStart && FPosition < FBufferStart + static_cast<int64_t>(FBufferLength)) {
                const size_t at = static_cast<size_t>(FPosition - FBufferStart);
                const size_t n = std::min(count - done, FBufferLength - at);
                std::memcpy(out + done, FBuffer.get() + at, n);
                done += n;
                FPosition += static_cast<int64_t>(n);
                continue;
            }
            // Large reads go straight to the caller's memory; small ones refill the buffer.
            const bool direct = count - done >= BufferSize;
            uint8_t* target = direct ? out + done : FBuffer.get();
            const size_t want = direct ? std::min<size_t>(count - done, 1u << 30) : BufferSize;
            ssize_t r;
            // pread takes its offset from FPosition and leaves the system's file position alone,
            // so FPosition is the one position that counts here. A call interrupted by a signal is
            // repeated.
            do r = ::pread(FHandle, target, want, static_cast<off_t>(FPosition));
            while (r < 0 && errno == EINTR);
            // The end of the file and a read error both stop here, and the caller gets the count
            // that arrived before.
            if (r <= 0) break;
            if (direct) {
                // A direct read leaves the buffer untouched, so its window still matches
                // FBufferStart and can serve a later seek back.
                done += static_cast<size_t>(r);
                FPosition += r;
            } else {
                FBufferStart = FPosition;
                FBufferLength = static_cast<size_t>(r);
            }
        }
        return done;
    }
    for (;;) {
        // A larger count is cut to 1 GiB and comes back as a short read, which StreamReadFully
        // continues.
        const ssize_t r = ::read(FHandle, buffer, std::min<size_t>(count, 1u << 30));
        if (r >= 0) return static_cast<size_t>(r);
        if (errno != EINTR) return 0;
    }
}

size_t TFileStream::Write(const void* buffer, size_t count) {
    for (;;) {
        const ssize_t r = ::write(FHandle, buffer, std::min<size_t>(count, 1u << 30));
        if (r >= 0) return static_cast<size_t>(r);
        // A real error is reported as 0 bytes taken, which StreamWriteFully turns into
        // EWriteError.
        if (errno != EINTR) return 0;
    }
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
    // No system call moves the file here, and the buffer is kept: if the new position falls inside
    // its window, the next Read needs no fetch. A seek from the end asks for the size anew, as the
    // file may have changed since it was opened.
    if (FReadOnly) {
        int64_t base = 0;
        if (origin == TSeekOrigin::Current) {
            base = FPosition;
        } else if (origin == TSeekOrigin::End) {
            struct stat st{};
            if (::fstat(FHandle, &st) != 0) throw EStreamError(u"Invalid stream position");
            base = static_cast<int64_t>(st.st_size);
        }
        int64_t target;
        if (__builtin_add_overflow(base, offset, &target) || target < 0)
            throw EStreamError(u"Invalid stream position");
        FPosition = target;
        return FPosition;
    }
    const int whence = origin == TSeekOrigin::Begin ? SEEK_SET : (origin == TSeekOrigin::Current ? SEEK_CUR : SEEK_END);
    const off_t r = ::lseek(FHandle, static_cast<off_t>(offset), whence);
    if (r < 0) throw EStreamError(u"Invalid stream position");
    return static_cast<int64_t>(r);
}

void TFileStream::SetSize(int64_t newSize) {
    if (newSize < 0 || ::ftruncate(FHandle, static_cast<off_t>(newSize)) != 0)
        throw EStreamError(u"Stream size cannot be changed");
    // Truncating does not move the system's position; left past the new end, the next write would
    // leave a hole in the file.
    if (Position() > newSize) SetPosition(newSize);
}

// ---- TBufferedReadStream ----

TBufferedReadStream::TBufferedReadStream(TStream& stream)
    : FStream(stream), FSize(stream.Size()), FPosition(stream.Position()) {}

size_t TBufferedReadStream::Read(void* buffer, size_t count) {
    const size_t n = FStream.Read(buffer, count);
    FPosition += static_cast<int64_t>(n);
    return n;
}

size_t TBufferedReadStream::Write(const void* buffer, size_t count) { return FStream.Write(buffer, count); }

int64_t TBufferedReadStream::Seek(int64_t offset, TSeekOrigin origin) {
    // This is the call Position() makes, answered without touching the wrapped stream. It holds
    // only while nobody else moves that stream.
    if (origin == TSeekOrigin::Current && offset == 0) return FPosition;
    FPosition = FStream.Seek(offset, origin);
    return FPosition;
}

// ---- helpers ----

void StreamReadFully(TStream& stream, void* buffer, size_t count) {
    auto* p = static_cast<uint8_t*>(buffer);
    while (count > 0) {
        const size_t n = stream.Read(p, count);
        if (n < 1) throw EReadError(u"Stream read error");
        p += n;
        // Taking the smaller value keeps the unsigned count from wrapping below 0 if a stream
        // reports more than was asked.
        count -= std::min(n, count);
    }
}

void StreamWriteFully(TStream& stream, const void* buffer, size_t count) {
    const auto* p = static_cast<const uint8_t*>(buffer);
    while (count > 0) {
        const size_t n = stream.Write(p, count);
        if (n < 1) throw EWriteError(u"Stream write Error");
        p += n;
        count -= std::min(n, count);
    }
}

void StreamReadBytes(TStream& stream, TMutableByteSpan data, int64_t offset, int64_t count) {
    StreamRead(stream, data, offset, true, count);
}

size_t StreamRead(TStream& stream, TMutableByteSpan data, int64_t offset, bool readFully, int64_t count) {
    // A count of 0 returns before the range check, so the offset is not examined then.
    if (count == 0) return 0;
    detail::CheckFits(data.size(), offset, count);
    uint8_t* p = data.data() + offset;
    if (readFully) {
        StreamReadFully(stream, p, static_cast<size_t>(count));
        return static_cast<size_t>(count);
    }
    // With 4 bytes left and a count of 10, this returns 4, where readFully would raise EReadError.
    const size_t n = stream.Read(p, static_cast<size_t>(count));
    if (n == 0) {
        const TMessageArg args[] = {TMessageArg(count)};
        throw EReadError(TbuMessages::FormatMessage(TTbuErr::EndOfStreamReached, args, 0));
    }
    return n;
}

void StreamWriteBytes(TStream& stream, TByteSpan data, int64_t offset, int64_t count) {
    if (count == 0) return;
    detail::CheckFits(data.size(), offset, count);
    StreamWriteFully(stream, data.data() + offset, static_cast<size_t>(count));
}

void StreamWriteInt32(TStream& stream, int32_t value) {
    uint8_t b[4];
    detail::StoreLE(b, value);
    StreamWriteFully(stream, b, 4);
}

void StreamWriteByteFully(TStream& stream, uint8_t value) { StreamWriteFully(stream, &value, 1); }

bool StreamWriteByte(TStream& stream, uint8_t value) { return stream.Write(&value, 1) == 1; }

void CopyStreamToMemoryStream(TStream& stream, TMemoryStream& memoryStream) {
    uint8_t block[4095];
    for (;;) {
        const size_t n = stream.Read(block, sizeof block);
        // A short block does not end the copy; only a read that brings nothing does.
        if (n == 0) break;
        memoryStream.WriteBuffer(block, n);
    }
}

std::unique_ptr<TMemoryStream> BytesToMemoryStream(TByteSpan bytes) {
    return std::make_unique<TMemoryStream>(TBytes(bytes.begin(), bytes.end()));
}

std::unique_ptr<TMemoryStream> BytesRangeToMemoryStream(TByteSpan bytes, int64_t offset, int64_t count) {
    return std::make_unique<TMemoryStream>(CopyBytesRange(bytes, offset, count));
}

TBytes MemoryStreamToBytes(const TMemoryStream& memoryStream) { return memoryStream.Bytes(); }

bool DeleteFileByName(const std::filesystem::path& path) {
    std::error_code ec;
    // std::filesystem::remove would also delete an empty directory, so directories are refused
    // first. A file that does not exist gives false as well, without an exception.
    if (std::filesystem::is_directory(path, ec)) return false;
    return std::filesystem::remove(path, ec) && !ec;
}

} // namespace tabulo
