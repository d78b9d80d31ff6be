#include "Source/Core/Foundation/SlabAllocator.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <new>
#include <vector>

#include "Source/Core/Foundation/Errors.h"

#if defined(__SANITIZE_ADDRESS__)
#define TABULO_SLAB_POISON 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TABULO_SLAB_POISON 1
#endif
#endif
#ifdef TABULO_SLAB_POISON
// Room not handed out, or given back, stays poisoned, so that a use after free of an object
// cut from a chunk is caught as one of a heap object is.
#include <sanitizer/asan_interface.h>
#endif

namespace tabulo {

// Lives at the start of its chunk. Live counts every object handed out and not yet freed, the
// room not yet handed out, and one for the allocator while the chunk is in use: it reaches 0
// exactly once, with the last of them.
struct TSlabAllocator::TChunk {
    std::atomic<size_t> Live;
    size_t ObjectSize;
};

namespace {

constexpr size_t HeaderSize = TSlabAllocator::ObjectAlignment;

// Chunks given back are kept for the next allocator, up to a bound, instead of going back to the
// heap at once: closing a workbook frees hundreds together, and the heap would hand the room they
// leave back to the system, which the next load then pays for again in page faults.
class TSpareChunks {
public:
    static constexpr size_t MaxKept = 256; // 4 MiB

    void* Take() {
        std::lock_guard<std::mutex> lock(FMutex);
        if (FKept.empty()) return nullptr;
        void* chunk = FKept.back();
        FKept.pop_back();
        return chunk;
    }
    bool Keep(void* chunk) noexcept {
        std::lock_guard<std::mutex> lock(FMutex);
        if (FKept.size() >= MaxKept) return false;
        if (FKept.capacity() == 0) {
            try {
                FKept.reserve(MaxKept);
            } catch (...) {
                return false;
            }
        }
        FKept.push_back(chunk);
        return true;
    }

private:
    std::mutex FMutex;
    std::vector<void*> FKept;
};

// Never destroyed, so that a chunk given back while the program ends still finds it; the chunks
// it keeps stay reachable.
TSpareChunks& Spares() {
    static TSpareChunks* spares = new TSpareChunks;
    return *spares;
}

} // namespace

void TSlabAllocator::ReleaseChunk(TChunk* chunk, size_t count) noexcept {
    if (chunk->Live.fetch_sub(count, std::memory_order_acq_rel) != count) return;
    chunk->~TChunk();
#ifdef TABULO_SLAB_POISON
    ASAN_UNPOISON_MEMORY_REGION(chunk, TSlabAllocator::ChunkSize);
#endif
    if (!Spares().Keep(chunk)) ::operator delete(static_cast<void*>(chunk), std::align_val_t(ChunkSize));
}

TSlabAllocator::TSlabAllocator(size_t objectSize)
    : FObjectSize((objectSize + ObjectAlignment - 1) / ObjectAlignment * ObjectAlignment) {
    if (objectSize == 0 || objectSize > MaxObjectSize) TbuMessages::RaiseError(TTbuErr::InternalError);
}

TSlabAllocator::~TSlabAllocator() { LeaveChunk(); }

void TSlabAllocator::NewChunk() {
    void* memory = Spares().Take();
    if (!memory) memory = ::operator new(ChunkSize, std::align_val_t(ChunkSize));
    LeaveChunk();
    const size_t capacity = (ChunkSize - HeaderSize) / FObjectSize;
    static_assert(sizeof(TChunk) <= HeaderSize);
    FChunk = new (memory) TChunk{{capacity + 1}, FObjectSize};
    FNext = static_cast<std::byte*>(memory) + HeaderSize;
    FEnd = FNext + capacity * FObjectSize;
#ifdef TABULO_SLAB_POISON
    ASAN_POISON_MEMORY_REGION(FNext, ChunkSize - HeaderSize);
#endif
}

void TSlabAllocator::LeaveChunk() noexcept {
    if (!FChunk) return;
    const size_t unused = static_cast<size_t>(FEnd - FNext) / FObjectSize;
    TChunk* chunk = FChunk;
    FChunk = nullptr;
    FNext = FEnd = nullptr;
    ReleaseChunk(chunk, unused + 1);
}

void TSlabAllocator::Unpoison(void* room) const noexcept {
#ifdef TABULO_SLAB_POISON
    ASAN_UNPOISON_MEMORY_REGION(room, FObjectSize);
#else
    (void)room;
#endif
}

namespace {
thread_local TSlabAllocator::TFreeBatch* tBatch = nullptr;
} // namespace

void TSlabAllocator::Free(void* room) noexcept {
    if (!room) return;
    auto* chunk = reinterpret_cast<TChunk*>(reinterpret_cast<uintptr_t>(room) & ~(uintptr_t(ChunkSize) - 1));
#ifdef TABULO_SLAB_POISON
    ASAN_POISON_MEMORY_REGION(room, chunk->ObjectSize);
#endif
    if (TFreeBatch* batch = tBatch) {
        if (batch->FChunk != chunk) {
            batch->Flush();
            batch->FChunk = chunk;
        }
        ++batch->FCount;
        return;
    }
    ReleaseChunk(chunk, 1);
}

TSlabAllocator::TFreeBatch::TFreeBatch() noexcept : FOuter(tBatch) { tBatch = this; }

TSlabAllocator::TFreeBatch::~TFreeBatch() {
    Flush();
    tBatch = FOuter;
}

void TSlabAllocator::TFreeBatch::Flush() noexcept {
    if (FChunk) ReleaseChunk(FChunk, FCount);
    FChunk = nullptr;
    FCount = 0;
}

} // namespace tabulo
