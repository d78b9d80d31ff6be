#pragma once
// Stand-ins for foundation helpers (approximate double comparison, hash combining) that the value
// types need before the shared ones exist. Replace every use with the shared helper and delete
// this file once Hash.h and NumberText.h are in the tree.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace tabulo::detail {

// Approximate equality with the default epsilon: 1E-12 relative to the smaller magnitude, at least 1E-12.
inline bool SameValue(double a, double b) {
    double eps = std::fmax(std::fmin(std::fabs(a), std::fabs(b)) * 1E-12, 1E-12);
    return a > b ? (a - b) <= eps : (b - a) <= eps;
}

inline int CompareDouble(double a, double b) {
    if (SameValue(a, b)) return 0;
    return a < b ? -1 : 1;
}

inline uint32_t Murmur3(const uint8_t* data, size_t len, uint32_t seed) {
    const uint32_t c1 = 0xcc9e2d51, c2 = 0x1b873593;
    uint32_t h = seed;
    size_t blocks = len / 4;
    auto rotl = [](uint32_t x, int r) { return (x << r) | (x >> (32 - r)); };
    for (size_t i = 0; i < blocks; ++i) {
        uint32_t k = uint32_t(data[4 * i]) | uint32_t(data[4 * i + 1]) << 8 | uint32_t(data[4 * i + 2]) << 16 |
                     uint32_t(data[4 * i + 3]) << 24;
        k *= c1;
        k = rotl(k, 15);
        k *= c2;
        h ^= k;
        h = rotl(h, 13);
        h = h * 5 + 0xe6546b64;
    }
    const uint8_t* tail = data + blocks * 4;
    uint32_t k = 0;
    switch (len & 3) {
    case 3: k ^= uint32_t(tail[2]) << 16; [[fallthrough]];
    case 2: k ^= uint32_t(tail[1]) << 8; [[fallthrough]];
    case 1:
        k ^= tail[0];
        k *= c1;
        k = rotl(k, 15);
        k *= c2;
        h ^= k;
    }
    h ^= uint32_t(len);
    h ^= h >> 16;
    h *= 0x85ebca6b;
    h ^= h >> 13;
    h *= 0xc2b2ae35;
    h ^= h >> 16;
    return h;
}

inline int32_t HashCombine(int32_t seed, int32_t value) {
    uint8_t b[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(uint32_t(value) >> 24)};
    return int32_t(Murmur3(b, 4, uint32_t(seed)));
}

inline int32_t HashInts(std::initializer_list<int32_t> values) {
    int32_t h = 17;
    for (int32_t v : values) h = HashCombine(h, v);
    return h;
}

inline int32_t HashDouble(double x) {
    int e = 0;
    double m = std::frexp(x, &e);
    if (m == 0) m = 0; // negative zero hashes as zero
    uint8_t b[8];
    std::memcpy(b, &m, 8);
    uint32_t h = Murmur3(b, 8, 0);
    uint8_t eb[4] = {uint8_t(e), uint8_t(e >> 8), uint8_t(e >> 16), uint8_t(uint32_t(e) >> 24)};
    return int32_t(Murmur3(eb, 4, h));
}

inline int32_t HashString(std::u16string_view s) {
    if (s.empty()) return 0;
    std::vector<uint8_t> bytes;
    bytes.reserve(s.size() * 2);
    for (char16_t c : s) {
        bytes.push_back(uint8_t(c));
        bytes.push_back(uint8_t(c >> 8));
    }
    return int32_t(Murmur3(bytes.data(), bytes.size(), 0));
}

} // namespace tabulo::detail
