/*
 * Reads bytes from memory or from a regular file through one seekable interface, and drains any
 * such stream through two helper functions. Each stream keeps its own position, which Seek floors
 * at zero but may leave beyond the end, where Read then returns 0. The helpers rely only on that
 * contract: they repeat Read until enough has arrived or nothing more comes.
 */
#include "Source/XlsAdapter/Xlsx/ByteStream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/Utf.h"

namespace tabulo {

void StreamReadFully(TByteStream& stream, void* buffer, int64_t count) {
    auto* p = static_cast<uint8_t*>(buffer);
    while (count > 0) {
        const int64_t got = stream.Read(p, count);
        if (got < 1) throw EReadError();
        p += got;
        count -= got;
    }
}

std::vector<uint8_t> StreamReadToEnd(TByteStream& stream) {
    std::vector<uint8_t> out;
    // Start from the claimed size but never trust it beyond a modest first block.
    const int64_t left = stream.Size() - stream.Position();
    // The first block is between 4096 bytes and 1 MiB: 10 bytes left still gives 4096, and 5 MiB
    // left gives 1048576.
    size_t chunk = static_cast<size_t>(std::clamp<int64_t>(left, 4096, 1 << 20));
    for (;;) {
        const size_t old = out.size();
        out.resize(old + chunk);
        const int64_t got = stream.Read(out.data() + old, static_cast<int64_t>(chunk));
        // Cuts the block back to what arrived, so the next round appends directly after it; a
        // negative result counts as zero.
        out.resize(old + static_cast<size_t>(std::max<int64_t>(got, 0)));
        if (got <= 0) break;
        // Blocks double once four of them are filled: from 4096 to 8192 at 16384 bytes. Doubling
        // ends at 64 MiB.
        if (out.size() >= chunk * 4 && chunk < (size_t(1) << 26)) chunk *= 2;
    }
    return out;
}

TMemoryByteStream::TMemoryByteStream(std::vector<uint8_t> bytes) : FOwned(std::move(bytes)), FData(FOwned) {}

// FData must point into this object's own vector after the move. An empty FOwned means borrowed or
// no bytes, so the other's span is taken over.
TMemoryByteStream::TMemoryByteStream(TMemoryByteStream&& other) noexcept
    : FOwned(std::move(other.FOwned)), FPosition(other.FPosition) {
    FData = FOwned.empty() ? other.FData : std::span<const uint8_t>(FOwned);
}

TMemoryByteStream TMemoryByteStream::Borrow(std::span<const uint8_t> bytes) { return TMemoryByteStream(bytes, TBorrowTag{}); }

int64_t TMemoryByteStream::Read(void* buffer, int64_t count) {
    const int64_t size = Size();
    if (count <= 0 || FPosition >= size) return 0;
    const int64_t n = std::min(count, size - FPosition);
    std::memcpy(buffer, FData.data() + FPosition, static_cast<size_t>(n));
    FPosition += n;
    return n;
}

int64_t TMemoryByteStream::Seek(int64_t offset, TSeekOrigin origin) {
    switch (origin) {
    case TSeekOrigin::Beginning: FPosition = offset; break;
    case TSeekOrigin::Current: FPosition += offset; break;
    case TSeekOrigin::End: FPosition = Size() + offset; break;
    }
    if (FPosition < 0) FPosition = 0;
    return FPosition;
}

TFileByteStream::TFileByteStream(const std::filesystem::path& path) {
    FFd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (FFd < 0 || ::fstat(FFd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (FFd >= 0) ::close(FFd);
        FFd = -1;
        throw EFOpenError(u"Cannot open file \"" + FromUtf8(path.string()) + u"\". " + FromUtf8(std::strerror(errno ? errno : EISDIR)));
    }
    FSize = st.st_size;
}

TFileByteStream::~TFileByteStream() {
    if (FFd >= 0) ::close(FFd);
}

int64_t TFileByteStream::Read(void* buffer, int64_t count) {
    if (count <= 0 || FPosition >= FSize) return 0;
    auto* p = static_cast<uint8_t*>(buffer);
    int64_t total = 0;
    while (total < count) {
        // pread takes the offset as an argument, so FPosition alone decides where reading goes on.
        const ssize_t got = ::pread(FFd, p + total, static_cast<size_t>(count - total), FPosition);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        total += got;
        FPosition += got;
    }
    return total;
}

int64_t TFileByteStream::Seek(int64_t offset, TSeekOrigin origin) {
    switch (origin) {
    case TSeekOrigin::Beginning: FPosition = offset; break;
    case TSeekOrigin::Current: FPosition += offset; break;
    case TSeekOrigin::End: FPosition = FSize + offset; break;
    }
    if (FPosition < 0) FPosition = 0;
    return FPosition;
}

} // namespace tabulo
