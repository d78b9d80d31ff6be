#pragma once
// Room for many objects of one size that a reader makes one after another (the formula cells of
// a sheet being read) and that their owners free one by one, whenever and on whatever thread
// they let them go. Objects are cut from aligned chunks in turn, with no heap call each; a chunk
// goes back to the heap with the last of its objects. Room freed inside a chunk is not handed out
// again, so the memory held is never more than the allocator handed out while it lived.
#include <cstddef>
#include <utility>

namespace tabulo {

class TSlabAllocator {
public:
    // Chunks have this size and alignment: an object finds its chunk from its own address.
    static constexpr size_t ChunkSize = 16 * 1024;
    // Objects are aligned to this.
    static constexpr size_t ObjectAlignment = 16;
    // Objects of at most a quarter chunk; the size is rounded up to ObjectAlignment.
    static constexpr size_t MaxObjectSize = ChunkSize / 4;

    // Core error 0 for a size of 0 or above MaxObjectSize.
    explicit TSlabAllocator(size_t objectSize);
    // The chunk in use keeps only the objects already handed out.
    ~TSlabAllocator();
    TSlabAllocator(const TSlabAllocator&) = delete;
    TSlabAllocator& operator=(const TSlabAllocator&) = delete;

    // Room for one object (std::bad_alloc when the heap has none for a new chunk).
    void* Allocate() {
        if (FNext == FEnd) NewChunk();
        void* room = FNext;
        FNext += FObjectSize;
        Unpoison(room);
        return room;
    }
    // Makes an object in room of this allocator (made for objects of its size): construct(room)
    // places it there and returns it; if it throws, the room goes back.
    template <class T, class Construct> T* Make(Construct&& construct) {
        static_assert(alignof(T) <= ObjectAlignment);
        void* room = Allocate();
        try {
            return std::forward<Construct>(construct)(room);
        } catch (...) {
            Free(room);
            throw;
        }
    }
    // Destroys an object Make made and gives its room back.
    template <class T> static void Destroy(T* object) noexcept {
        object->~T();
        Free(object);
    }
    // Gives back the room of an object an allocator handed out, its object already destroyed.
    // Safe on any thread, and after the allocator itself is gone.
    static void Free(void* room) noexcept;

    struct TChunk;
    // While one lives, what Free gives back on its thread is counted here and taken off each
    // chunk's live count once for a run of frees from that chunk, when the run ends or the batch
    // does: a sheet that closes frees its formula cells by the hundred thousand, in runs from
    // one chunk, and an atomic subtraction for each showed in the close. A chunk whose objects
    // are all freed goes back to the heap only then. Batches nest; each belongs to its thread.
    class TFreeBatch {
    public:
        TFreeBatch() noexcept;
        ~TFreeBatch();
        TFreeBatch(const TFreeBatch&) = delete;
        TFreeBatch& operator=(const TFreeBatch&) = delete;

    private:
        friend class TSlabAllocator;
        void Flush() noexcept;
        TFreeBatch* FOuter;
        TChunk* FChunk = nullptr;
        size_t FCount = 0;
    };

private:
    void NewChunk();
    // Gives up the chunk in use: the room not handed out and the allocator's own hold on it.
    void LeaveChunk() noexcept;
    // Takes count off the chunk's live count; the last frees it.
    static void ReleaseChunk(TChunk* chunk, size_t count) noexcept;
    void Unpoison(void* room) const noexcept;

    size_t FObjectSize;
    TChunk* FChunk = nullptr;
    std::byte* FNext = nullptr;
    std::byte* FEnd = nullptr;
};

} // namespace tabulo
