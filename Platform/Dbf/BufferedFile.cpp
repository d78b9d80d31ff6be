/*
 * Keeps up to 16 blocks of 64 KiB in memory between its callers and an open file descriptor. Read
 * and Write split a request at block boundaries and get each block from Block, which loads it from
 * disk when needed and may write back an older one to make room. Changed bytes are tracked as one
 * range per block and reach the disk when WriteBack runs, on eviction or in Flush. FSize follows
 * the writes at once, FDiskSize follows WriteBack; changes not flushed before Detach are lost.
 */
#include "Platform/Dbf/BufferedFile.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "Platform/Dbf/DbfTable.h"
#include "Source/Core/Foundation/Utf.h"

namespace tabulo {

namespace {

[[noreturn]] void FailSys(std::u16string_view what, const std::filesystem::path& file) {
    // Saved first, since building the message may change errno.
    const int err = errno;
    throw EDbfError(std::u16string(what) + u" \"" + FromUtf8(file.string()) + u"\": " + FromUtf8(std::strerror(err)));
}

} // namespace

void TBufferedFile::Attach(int fd, std::filesystem::path path, uint64_t size) {
    Detach();
    FFd = fd;
    FPath = std::move(path);
    FSize = FDiskSize = size;
}

void TBufferedFile::Detach() noexcept {
    FBlocks.clear();
    FFd = -1;
    FSize = FDiskSize = 0;
}

// The reference holds until the next call of Block, which may evict the block. A hit is spliced to
// the front of the list, which moves the node without copying its bytes.
TBufferedFile::TBlock& TBufferedFile::Block(uint64_t index) {
    for (auto it = FBlocks.begin(); it != FBlocks.end(); ++it) {
        if (it->Index != index) continue;
        if (it != FBlocks.begin()) FBlocks.splice(FBlocks.begin(), FBlocks, it);
        return FBlocks.front();
    }
    if (FBlocks.size() >= MaxBlocks) {
        // The least recently used block makes room; the header block, touched with every
        // record, is seldom the one.
        WriteBack(FBlocks.back());
        FBlocks.pop_back();
    }
    TBlock block;
    block.Index = index;
    block.Bytes.assign(BlockSize, '\0');
    const uint64_t start = index * BlockSize;
    // A block that starts at or past the end on disk has nothing to read and stays zeros, so
    // appending costs no read.
    if (start < FDiskSize) {
        size_t want = static_cast<size_t>(std::min<uint64_t>(BlockSize, FDiskSize - start));
        char* p = block.Bytes.data();
        while (want > 0) {
            const ssize_t n = ::pread(FFd, p, want, static_cast<off_t>(start + (p - block.Bytes.data())));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) FailSys(u"Cannot read", FPath);
            if (n == 0) break;  // the file is shorter than it was: the rest reads as zeros
            p += n;
            want -= static_cast<size_t>(n);
        }
    }
    FBlocks.push_front(std::move(block));
    return FBlocks.front();
}

void TBufferedFile::WriteBack(TBlock& block) {
    if (block.DirtyFrom >= block.DirtyTo) return;
    const uint64_t start = block.Index * BlockSize;
    // Never past what has been written: a block's tail beyond the file's end is no data.
    const size_t to = static_cast<size_t>(std::min<uint64_t>(block.DirtyTo, FSize - start));
    size_t done = block.DirtyFrom;
    while (done < to) {
        const ssize_t n = ::pwrite(FFd, block.Bytes.data() + done, to - done, static_cast<off_t>(start + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) FailSys(u"Cannot write", FPath);
        done += static_cast<size_t>(n);
    }
    FDiskSize = std::max<uint64_t>(FDiskSize, start + to);
    // Reached only after the whole range is written; after a failure the block stays dirty and a
    // later Flush tries again.
    block.DirtyFrom = block.DirtyTo = 0;
}

void TBufferedFile::Read(void* data, size_t size, uint64_t offset) {
    // Comparing size with what is left after offset avoids adding the two, which could overflow.
    if (offset > FSize || size > FSize - offset)
        throw EDbfError(u"Unexpected end of file in \"" + FromUtf8(FPath.string()) + u"\"");
    auto* out = static_cast<char*>(data);
    while (size > 0) {
        TBlock& b = Block(offset / BlockSize);
        const size_t at = static_cast<size_t>(offset % BlockSize);
        const size_t n = std::min<size_t>(size, BlockSize - at);
        std::memcpy(out, b.Bytes.data() + at, n);
        out += n;
        offset += n;
        size -= n;
    }
}

void TBufferedFile::Write(const void* data, size_t size, uint64_t offset) {
    const auto* in = static_cast<const char*>(data);
    while (size > 0) {
        TBlock& b = Block(offset / BlockSize);
        const size_t at = static_cast<size_t>(offset % BlockSize);
        const size_t n = std::min<size_t>(size, BlockSize - at);
        std::memcpy(b.Bytes.data() + at, in, n);
        if (b.DirtyFrom >= b.DirtyTo) {
            b.DirtyFrom = at;
            b.DirtyTo = at + n;
        } else {
            // One range covers both changes: [10, 20) and [50, 60) become [10, 60). The bytes
            // between hold the block's current content, so writing them again changes nothing.
            b.DirtyFrom = std::min(b.DirtyFrom, at);
            b.DirtyTo = std::max(b.DirtyTo, at + n);
        }
        in += n;
        offset += n;
        size -= n;
        // Raised within the loop, because the next Block call may evict this block and WriteBack
        // cuts at FSize.
        FSize = std::max(FSize, offset);
    }
}

void TBufferedFile::Flush() {
    if (FFd < 0) return;
    // In file order, which is also the order in which a table grows.
    std::vector<TBlock*> dirty;
    TBlock* header = nullptr;
    for (TBlock& b : FBlocks) {
        if (b.DirtyFrom >= b.DirtyTo) continue;
        // Block 0 is set aside and written after the sorted others, once the data its count refers
        // to has been handed over.
        if (b.Index == 0) header = &b;
        else dirty.push_back(&b);
    }
    std::sort(dirty.begin(), dirty.end(), [](const TBlock* a, const TBlock* b) { return a->Index < b->Index; });
    for (TBlock* b : dirty) WriteBack(*b);
    if (header) WriteBack(*header);
}

} // namespace tabulo
