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
