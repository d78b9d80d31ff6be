/*
 * Implements the checked side of the byte helpers: reads, writes, copies and comparisons on spans.
 * Converters and copies test the range before they form a pointer or change a byte, so a raised
 * error leaves the target untouched. Equality tests answer false for a range that does not fit,
 * where the converters raise. The comparisons by value and by array all end in CompareBuffers,
 * which sets the one ordering.
 */
#include "Source/Core/Foundation/BitOps.h"

#include <algorithm>
#include <bit>
#include <limits>

namespace tabulo {

// The stored value is read as unsigned, so 5 with delta -6 gives -1 and is stored as 0xFFFFFFFF.
void BitOps::IncCardinal(TMutableByteSpan data, int64_t pos, int64_t delta) {
    const int64_t current = GetCardinal(data, pos);
    int64_t sum;
    if (__builtin_add_overflow(current, delta, &sum)) throw EIntOverflow();
    SetCardinal(data, pos, sum);
}

// The first flag is bit 0: {true, false, true} gives 5. Flags after the 32nd add nothing, as BitIf
// answers 0 for them.
uint32_t BitOps::BoolsToBitMask(std::initializer_list<bool> flags) {
    uint32_t mask = 0;
    int bit = 0;
    for (bool f : flags) mask |= BitIf(f, bit++);
    return mask;
}

bool BitOps::ByteArraysEqual(TByteSpan a, TByteSpan b) { return ByteArrayEquals(a, b); }

bool BitOps::ByteArrayEqualsAt(TByteSpan a, TByteSpan b, int64_t pos) {
    // An empty a still needs a valid pos: it matches from 0 up to b's length and not beyond.
    if (!detail::FitsIn(b.size(), pos, static_cast<int64_t>(a.size()))) return false;
    return a.empty() || std::memcmp(a.data(), b.data() + pos, a.size()) == 0;
}

bool BitOps::MemEqual(const void* p, int64_t n, const void* q, int64_t m) {
    if (n != m) return false;
    // Equal lengths of zero or less count as equal without looking at either pointer.
    if (n <= 0) return true;
    return std::memcmp(p, q, static_cast<size_t>(n)) == 0;
}

int32_t BitOps::CompareByteArrays(TByteSpan a, TByteSpan b) { return CompareByteArrayValues(a, b); }

// A null pointer or negative length counts as empty. Length decides before content, so {9} sorts
// before {1, 1}.
int32_t BitOps::CompareBuffers(const void* p, int64_t n, const void* q, int64_t m) {
    if (p == nullptr || n < 0) n = 0;
    if (q == nullptr || m < 0) m = 0;
    if (n != m) return n < m ? -1 : 1;
    if (n == 0) return 0;
    int r = std::memcmp(p, q, static_cast<size_t>(n));
    // memcmp promises only the sign of its result, so it is reduced to -1, 0 or 1.
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

// The limits apply to the sum: 8 + 5 with max 10 gives 10. An Int32 overflow raises instead of
// being clamped.
int32_t AddAndClamp(int32_t value, int32_t delta, int32_t max, int32_t min) {
    int32_t sum;
    if (__builtin_add_overflow(value, delta, &sum)) throw EIntOverflow();
    if (sum > max) return max;
    if (sum < min) return min;
    return sum;
}

uint16_t BytesToUInt16(TByteSpan data, int64_t offset) { return BitOps::GetWord(data, offset); }

// The same 16 bits are read as signed: FF FF gives -1.
int16_t BytesToInt16(TByteSpan data, int64_t offset) {
    return static_cast<int16_t>(BitOps::GetWord(data, offset));
}

uint32_t BytesToUInt32(TByteSpan data, int64_t offset) { return BitOps::GetCardinal(data, offset); }

int32_t BytesToInt32(TByteSpan data, int64_t offset) { return BitOps::GetInt32(data, offset); }

int64_t BytesToInt64(TByteSpan data, int64_t offset) {
    detail::CheckFits(data.size(), offset, 8);
    return detail::LoadLE<int64_t>(data.data() + offset);
}

// The bits are reinterpreted, not converted: 00 00 80 3F gives 1.0.
float BytesToSingle(TByteSpan data, int64_t offset) { return std::bit_cast<float>(BytesToUInt32(data, offset)); }

double BytesToDouble(TByteSpan data, int64_t offset) { return std::bit_cast<double>(BytesToInt64(data, offset)); }

namespace {
// The length of the array follows from the type of the argument, so each wrapper's parameter type
// fixes its byte count.
template <class T> TBytes ToBytes(T value) {
    TBytes out(sizeof(T));
    detail::StoreLE(out.data(), value);
    return out;
}
} // namespace

TBytes UInt16ToBytes(uint16_t value) { return ToBytes(value); }
TBytes Int16ToBytes(int16_t value) { return ToBytes(value); }
TBytes UInt32ToBytes(uint32_t value) { return ToBytes(value); }
TBytes Int32ToBytes(int32_t value) { return ToBytes(value); }
TBytes Int64ToBytes(int64_t value) { return ToBytes(value); }
// StoreLE takes only integers, so the double goes through its 64-bit pattern.
TBytes DoubleToBytes(double value) { return ToBytes(std::bit_cast<uint64_t>(value)); }

void ByteArrayWriteInt64(TMutableByteSpan data, int64_t pos, int64_t value) {
    detail::CheckFits(data.size(), pos, 8);
    detail::StoreLE(data.data() + pos, value);
}

// A negative count fails the range check. Both ranges are tested before the copy, and memmove
// allows source and dest to overlap in one array.
void ByteArrayCopy(TByteSpan source, int64_t sourceIndex, TMutableByteSpan dest, int64_t destIndex,
                   int64_t count) {
    if (count == 0) return;
    detail::CheckFits(source.size(), sourceIndex, count);
    detail::CheckFits(dest.size(), destIndex, count);
    std::memmove(dest.data() + destIndex, source.data() + sourceIndex, static_cast<size_t>(count));
}

void ByteArrayCopyTo(TByteSpan source, TMutableByteSpan dest, int64_t destIndex, int64_t count) {
    ByteArrayCopy(source, 0, dest, destIndex, count);
}

void ByteArrayCopyPrefix(TByteSpan source, TMutableByteSpan dest, int64_t count) {
    ByteArrayCopy(source, 0, dest, 0, count);
}

void CopyBufferToByteArray(const void* buffer, int64_t bufferIndex, TMutableByteSpan dest, int64_t destIndex,
                           int64_t count) {
    if (count == 0) return;
    // The length of a raw buffer is unknown here, so the caller must guarantee its readable bytes;
    // only dest can be checked.
    if (buffer == nullptr || bufferIndex < 0) throw ERangeError();
    detail::CheckFits(dest.size(), destIndex, count);
    std::memmove(dest.data() + destIndex, static_cast<const uint8_t*>(buffer) + bufferIndex,
                 static_cast<size_t>(count));
}

TBytes ByteArrayFromBuffer(const void* buffer, int64_t count) {
    // A null buffer is an error only when bytes are wanted from it.
    if (count <= 0) return {};
    if (buffer == nullptr) throw ERangeError();
    const auto* p = static_cast<const uint8_t*>(buffer);
    return TBytes(p, p + count);
}

std::vector<std::u16string> StringArrayOf(std::initializer_list<std::u16string_view> texts) {
    std::vector<std::u16string> out;
    out.reserve(texts.size());
    for (auto t : texts) out.emplace_back(t);
    return out;
}

TBytes CopyBytesRange(TByteSpan source, int64_t start, int64_t count) {
    // With count 0 the start is not checked, so any value gives an empty array.
    if (count == 0) return {};
    detail::CheckFits(source.size(), start, count);
    return TBytes(source.begin() + start, source.begin() + start + count);
}

void AllocZeroedBytes(TBytes& data, int64_t n) {
    // Tested before the cast, which would turn a negative n into a huge size. assign also
    // overwrites the old content, which resize would keep.
    if (n < 0) throw ERangeError();
    data.assign(static_cast<size_t>(n), 0);
}

bool ByteArrayEquals(TByteSpan a, TByteSpan b) {
    // The empty test keeps memcmp from being called with the null pointer an empty span may hold.
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0);
}

// With n 0 the answer is true only if both positions lie within their arrays, the end included; a
// negative n gives false.
bool ByteArrayRangesEqual(TByteSpan a, int64_t posA, TByteSpan b, int64_t posB, int64_t n) {
    if (!detail::FitsIn(a.size(), posA, n) || !detail::FitsIn(b.size(), posB, n)) return false;
    return n == 0 || std::memcmp(a.data() + posA, b.data() + posB, static_cast<size_t>(n)) == 0;
}

int32_t CompareByteArrayValues(TByteSpan a, TByteSpan b) {
    return BitOps::CompareBuffers(a.data(), static_cast<int64_t>(a.size()), b.data(),
                                  static_cast<int64_t>(b.size()));
}

} // namespace tabulo
