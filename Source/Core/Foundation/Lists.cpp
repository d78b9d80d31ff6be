#include "Source/Core/Foundation/Lists.h"

namespace tabulo {

int32_t GrowListCapacity(int32_t n) {
    if (n <= 0) return 4;
    // Geometric up to 1000 items, linear beyond, so that very long lists do not double their storage.
    if (n < 1000) return n * 2;
    if (n > INT32_MAX - 1000) throw EIntOverflow();
    return n + 1000;
}

} // namespace tabulo
