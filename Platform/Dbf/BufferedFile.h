#pragma once
// A file read and written through a few blocks of memory: a table written record by record (a
// record, the end mark behind it and the count in the header for each one) reaches the disk in
// large writes, and a pass over its records reads it in large reads.
#include <cstdint>
#include <filesystem>
#include <list>
#include <string>

namespace tabulo {

class TBufferedFile {
public:
    static constexpr uint64_t BlockSize = 64 * 1024;
    static constexpr size_t MaxBlocks = 16;

    TBufferedFile() = default;
    ~TBufferedFile() = default;
    TBufferedFile(const TBufferedFile&) = delete;
    TBufferedFile& operator=(const TBufferedFile&) = delete;

    // Takes the open file (not its ownership); size is what it holds now.
    void Attach(int fd, std::filesystem::path path, uint64_t size);
    // Forgets the file and whatever was not flushed.
    void Detach() noexcept;

    // What the file holds, written blocks included. Reading past it raises EDbfError.
    uint64_t Size() const { return FSize; }
    void Read(void* data, size_t size, uint64_t offset);
    void Write(const void* data, size_t size, uint64_t offset);
    // Writes every changed block, the first block of the file (its header) last, so that the
    // header never admits data that is not yet on disk. Raises EDbfError when the file refuses.
    void Flush();

private:
    struct TBlock {
        uint64_t Index = 0;
        std::string Bytes;
        // The changed bytes: [DirtyFrom, DirtyTo), empty when DirtyFrom == DirtyTo.
        size_t DirtyFrom = 0;
        size_t DirtyTo = 0;
    };
    TBlock& Block(uint64_t index);
    void WriteBack(TBlock& block);

    int FFd = -1;
    std::filesystem::path FPath;
    uint64_t FSize = 0;      // the file as read and written through this object
    uint64_t FDiskSize = 0;  // what the file on disk holds
    std::list<TBlock> FBlocks;  // most recently used first
};

} // namespace tabulo
