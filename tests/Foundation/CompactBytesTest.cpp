/*
 * Checks a byte container that keeps short contents inside the object and should otherwise act
 * like a std::vector<uint8_t>. The main test applies the same edits to both and compares them, for
 * sizes on either side of the inline limit. The edits build on each other, so a step added to one
 * must be added to the other.
 */
#include <gtest/gtest.h>

#include <numeric>
#include <span>
#include <vector>

#include "Source/Core/Foundation/CompactBytes.h"

using namespace tabulo;

namespace {

std::vector<uint8_t> Seq(size_t n, uint8_t first = 1) {
    std::vector<uint8_t> v(n);
    std::iota(v.begin(), v.end(), first);
    return v;
}

std::vector<uint8_t> AsVector(const TCompactBytes& b) { return std::vector<uint8_t>(b.begin(), b.end()); }

} // namespace

// Every operation behaves as on a std::vector, on both sides of the inline limit and across it.
TEST(CompactBytes, OperationsMatchVectorAcrossInlineLimit) {
    for (size_t n : {size_t{0}, size_t{1}, size_t{19}, size_t{20}, size_t{21}, size_t{300}}) {
        SCOPED_TRACE(n);
        const std::vector<uint8_t> src = Seq(n);
        TCompactBytes b(src);
        EXPECT_EQ(AsVector(b), src);
        // The capacity equals InlineCapacity just while the bytes fit inline, so it shows which
        // storage is in use.
        EXPECT_EQ(b.capacity() == TCompactBytes::InlineCapacity, n <= TCompactBytes::InlineCapacity);

        TCompactBytes copy = b;
        TCompactBytes moved = std::move(copy);
        EXPECT_EQ(moved, src);
        // The source must be empty after a move at every size, inline contents included.
        EXPECT_TRUE(copy.empty());

        std::vector<uint8_t> v = src;
        b.resize(n + 3, 0xEE);
        v.resize(n + 3, 0xEE);
        EXPECT_EQ(b, v);
        b.push_back(7);
        v.push_back(7);
        const std::vector<uint8_t> tail = Seq(5, 100);
        b.insert(b.end(), tail.begin(), tail.end());
        v.insert(v.end(), tail.begin(), tail.end());
        b.insert(b.begin() + 1, size_t{2}, uint8_t{9});
        v.insert(v.begin() + 1, size_t{2}, uint8_t{9});
        EXPECT_EQ(b, v);
        b.erase(b.begin(), b.begin() + 2);
        v.erase(v.begin(), v.begin() + 2);
        EXPECT_EQ(b, v);
        b.resize(1);
        v.resize(1);
        EXPECT_EQ(b, v);

        // A copy of its own bytes, from inside the array.
        TCompactBytes self(src);
        if (n > 2) {
            // The source range lies in the array being overwritten, so its bytes must not be lost
            // before they are copied.
            self.assign(self.begin() + 1, self.end());
            EXPECT_EQ(AsVector(self), std::vector<uint8_t>(src.begin() + 1, src.end()));
            TCompactBytes grow(src);
            // Growing may replace the storage that these iterators point into.
            grow.insert(grow.end(), grow.begin(), grow.end());
            std::vector<uint8_t> twice = src;
            twice.insert(twice.end(), src.begin(), src.end());
            EXPECT_EQ(grow, twice);
        }

        const TCompactBytes held(src);
        const std::span<const uint8_t> view = held;
        EXPECT_EQ(view.size(), n);
        // The span refers to the container's own bytes, so held must outlive it.
        EXPECT_EQ(view.data(), held.data());
        const std::vector<uint8_t> back = TCompactBytes(src);
        EXPECT_EQ(back, src);
    }
}

TEST(CompactBytes, SizeIsThatOfVectorAndOverlongRequestRaises) {
    EXPECT_EQ(sizeof(TCompactBytes), sizeof(std::vector<uint8_t>));
    TCompactBytes b;
    EXPECT_THROW(b.reserve(size_t{1} << 31), ERangeError);
    // The refused request must leave the object unchanged.
    EXPECT_TRUE(b.empty());
}
