#pragma once
// A 16-byte GUID in its usual field layout.
#include <cstdint>
#include <cstring>

namespace tabulo {

struct TGuid {
    uint32_t D1 = 0;
    uint16_t D2 = 0;
    uint16_t D3 = 0;
    uint8_t D4[8] = {};

    friend bool operator==(const TGuid& a, const TGuid& b) {
        return a.D1 == b.D1 && a.D2 == b.D2 && a.D3 == b.D3 && std::memcmp(a.D4, b.D4, 8) == 0;
    }
};

} // namespace tabulo
