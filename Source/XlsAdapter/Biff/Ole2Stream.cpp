/*
 * Moves bytes between callers' buffers and one growable vector. Reads, writes and seeks share a
 * single position, so each call starts where the last one left it.
 */
#include "Source/XlsAdapter/Biff/Ole2Stream.h"

#include <algorithm>
#include <cstring>

namespace tabulo::ole2io {

size_t TMemoryStream::Read(void* buffer, size_t count) {
    // Testing the position first keeps the subtraction below from wrapping after a seek beyond the
    // end.
    if (count == 0 || FPosition >= static_cast<int64_t>(FData.size())) return 0;
    const size_t n = std::min<size_t>(count, FData.size() - static_cast<size_t>(FPosition));
    std::memcpy(buffer, FData.data() + FPosition, n);
    FPosition += static_cast<int64_t>(n);
    return n;
}

size_t TMemoryStream::Write(const void* buffer, size_t count) {
    if (count == 0) return 0;
    const int64_t end = FPosition + static_cast<int64_t>(count);
    // With 4 bytes held and the position at 6, writing 2 grows the vector to 8.
    if (end > static_cast<int64_t>(FData.size())) FData.resize(static_cast<size_t>(end));
    std::memcpy(FData.data() + FPosition, buffer, count);
    FPosition = end;
    return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
    int64_t target = offset;
    if (origin == TSeekOrigin::Current) target = FPosition + offset;
    else if (origin == TSeekOrigin::End) target = static_cast<int64_t>(FData.size()) + offset;
    // A target before the start becomes 0 rather than an error.
    FPosition = std::max<int64_t>(0, target);
    return FPosition;
}

} // namespace tabulo::ole2io
