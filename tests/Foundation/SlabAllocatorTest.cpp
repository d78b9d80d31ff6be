#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/SlabAllocator.h"

using namespace tabulo;

namespace {

// Rooms of several chunks, each filled with its own index, so that two rooms handed out over each
// other show as a changed byte.
std::vector<void*> FillRooms(TSlabAllocator& slab, size_t size, size_t count) {
    std::vector<void*> rooms;
    for (size_t i = 0; i < count; ++i) {
        void* r = slab.Allocate();
        std::memset(r, static_cast<int>(i & 0xFF), size);
        rooms.push_back(r);
    }
    return rooms;
}

void ExpectFilled(const std::vector<void*>& rooms, size_t size) {
    for (size_t i = 0; i < rooms.size(); ++i) {
        if (!rooms[i]) continue;
        const auto* b = static_cast<const uint8_t*>(rooms[i]);
        ASSERT_TRUE(std::all_of(b, b + size, [&](uint8_t x) { return x == (i & 0xFF); })) << i;
    }
}

} // namespace

TEST(SlabAllocator, RoomsAreAlignedApartAndSpanChunks) {
    // Sizes around the rounding to the alignment, and the largest allowed.
    for (size_t size : {size_t(1), size_t(16), size_t(17), size_t(88), TSlabAllocator::MaxObjectSize}) {
        SCOPED_TRACE(size);
        TSlabAllocator slab(size);
        const size_t count = 3 * TSlabAllocator::ChunkSize / std::max<size_t>(size, 16) + 5;
        auto rooms = FillRooms(slab, size, count);
        std::vector<uintptr_t> at;
        for (void* r : rooms) {
            EXPECT_EQ(reinterpret_cast<uintptr_t>(r) % TSlabAllocator::ObjectAlignment, 0u);
            at.push_back(reinterpret_cast<uintptr_t>(r));
        }
        std::sort(at.begin(), at.end());
        EXPECT_TRUE(std::adjacent_find(at.begin(), at.end()) == at.end());
        ExpectFilled(rooms, size);
        for (void* r : rooms) TSlabAllocator::Free(r);
    }
}

TEST(SlabAllocator, RoomsOutliveTheAllocatorAndFreeInAnyOrder) {
    // Freed in a shuffled order, half before the allocator goes and half after; the sanitizer
    // build reports a chunk freed while a room in it is used, or never freed.
    const size_t size = 88;
    std::vector<void*> rooms;
    {
        TSlabAllocator slab(size);
        rooms = FillRooms(slab, size, 1000);
        std::mt19937 random(47);
        std::shuffle(rooms.begin(), rooms.end(), random);
        for (size_t i = 0; i < rooms.size() / 2; ++i) {
            TSlabAllocator::Free(rooms[i]);
            rooms[i] = nullptr;
        }
    }
    // The survivors still hold what was written (indices were shuffled with them: check bytes
    // are all equal instead).
    for (void* r : rooms) {
        if (!r) continue;
        const auto* b = static_cast<const uint8_t*>(r);
        ASSERT_TRUE(std::all_of(b, b + size, [&](uint8_t x) { return x == b[0]; }));
    }
    for (void* r : rooms) TSlabAllocator::Free(r);
    // Null is nothing to free; an allocator that handed out nothing holds nothing.
    TSlabAllocator::Free(nullptr);
    TSlabAllocator unused(32);
}

TEST(SlabAllocator, RoomsAreFreedOnOtherThreads) {
    const size_t size = 48;
    TSlabAllocator slab(size);
    auto rooms = FillRooms(slab, size, 2000);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (size_t i = t; i < rooms.size(); i += 4) TSlabAllocator::Free(rooms[i]);
        });
    for (auto& t : threads) t.join();
    // The allocator goes on handing out rooms after all its earlier ones went.
    auto more = FillRooms(slab, size, 300);
    ExpectFilled(more, size);
    for (void* r : more) TSlabAllocator::Free(r);
}

TEST(SlabAllocator, SizesItCannotServeAreRefused) {
    for (size_t size : {size_t(0), TSlabAllocator::MaxObjectSize + 1, TSlabAllocator::ChunkSize}) {
        EXPECT_THROW(TSlabAllocator{size}, ETabuloCoreException) << size;
    }
}

TEST(SlabAllocator, FreesHeldInBatchesReachTheirChunksWhenTheBatchEnds) {
    // Two allocators' rooms freed inside batches (nested, and one on another thread at the same
    // time), in runs from one chunk and in shuffled order, one allocator going away inside the
    // batch. A chunk given back too early is handed out again to the fresh allocator below and
    // its survivors overwritten; one never given back is a leak in the sanitizer build.
    const size_t sizeA = 88, sizeB = 40;
    std::vector<void*> a, b;
    auto slabA = std::make_unique<TSlabAllocator>(sizeA);
    auto slabB = std::make_unique<TSlabAllocator>(sizeB);
    for (size_t i = 0; i < 1500; ++i) {
        a.push_back(slabA->Allocate());
        b.push_back(slabB->Allocate());
        std::memset(a.back(), static_cast<int>(i & 0xFF), sizeA);
        std::memset(b.back(), static_cast<int>(i & 0xFF), sizeB);
    }
    std::thread other([&] {
        TSlabAllocator::TFreeBatch batch;
        for (size_t i = 1; i < a.size(); i += 2) TSlabAllocator::Free(a[i]);
    });
    {
        TSlabAllocator::TFreeBatch batch;
        for (size_t i = b.size(); i-- > 0;)
            if (i % 3 != 0) TSlabAllocator::Free(b[i]), b[i] = nullptr;
        slabB.reset();
        {
            TSlabAllocator::TFreeBatch inner;
            std::vector<size_t> even;
            for (size_t i = 0; i < a.size(); i += 2)
                if (i % 6 != 0) even.push_back(i);
            std::mt19937 random(47);
            std::shuffle(even.begin(), even.end(), random);
            for (size_t i : even) TSlabAllocator::Free(a[i]), a[i] = nullptr;
        }
        TSlabAllocator::Free(b[0]);
        b[0] = nullptr;
    }
    other.join();
    for (size_t i = 1; i < a.size(); i += 2) a[i] = nullptr;
    slabA.reset();
    for (size_t size : {sizeA, sizeB}) {
        TSlabAllocator fresh(size);
        std::vector<void*> more;
        for (size_t i = 0; i < 2000; ++i) {
            more.push_back(fresh.Allocate());
            std::memset(more.back(), 0xEE, size);
        }
        ExpectFilled(a, sizeA);
        ExpectFilled(b, sizeB);
        for (void* r : more) TSlabAllocator::Free(r);
    }
    for (void* r : a) TSlabAllocator::Free(r);
    for (void* r : b) TSlabAllocator::Free(r);
}
