#pragma once
// Little-endian access to byte arrays, the byte-array copies and comparisons every binary record
// uses, and small checked integer helpers.
//
// Every read and write of BitOps and the byte converters checks that the whole value lies inside
// the array and raises ERangeError otherwise: record bytes come from files, and a position
// computed from a hostile length must never reach memory outside the record. The Load/Store
// functions below check nothing: they are for fields whose bounds the caller has tested already
// (a fixed-size header read whole, a record whose length was checked once for all its fields).
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "Source/Core/Foundation/Errors.h"

namespace tabulo {

// A dynamic byte array. An empty array and a missing one are the same thing.
using TBytes = std::vector<uint8_t>;
using TByteSpan = std::span<const uint8_t>;
using TMutableByteSpan = std::span<uint8_t>;

namespace detail {

// True when [pos, pos + size) lies inside an array of length len (no overflow on any input).
inline bool FitsIn(size_t len, int64_t pos, int64_t size) {
    return pos >= 0 && size >= 0 && static_cast<uint64_t>(pos) <= len &&
           static_cast<uint64_t>(size) <= len - static_cast<uint64_t>(pos);
}

inline void CheckFits(size_t len, int64_t pos, int64_t size) {
    if (!FitsIn(len, pos, size)) throw ERangeError();
}

// One shift-and-or expression per byte, not a loop: the compiler turns the expression into a single
// load or store, where it leaves a loop of four or eight steps as it is.
template <class T, size_t... I> constexpr T LoadLE(const uint8_t* p, std::index_sequence<I...>) {
    using U = std::make_unsigned_t<T>;
    return static_cast<T>(static_cast<U>((static_cast<U>(static_cast<U>(p[I]) << (8 * I)) | ...)));
}
template <class T> constexpr T LoadLE(const uint8_t* p) {
    static_assert(std::is_integral_v<T>);
    return LoadLE<T>(p, std::make_index_sequence<sizeof(T)>());
}

template <class T, size_t... I> constexpr void StoreLE(uint8_t* p, T value, std::index_sequence<I...>) {
    const auto v = static_cast<std::make_unsigned_t<T>>(value);
    ((p[I] = static_cast<uint8_t>(v >> (8 * I))), ...);
}
template <class T> constexpr void StoreLE(uint8_t* p, T value) {
    static_assert(std::is_integral_v<T>);
    StoreLE<T>(p, value, std::make_index_sequence<sizeof(T)>());
}

} // namespace detail

// ---- unchecked little-endian loads and stores: p points at the whole value ----

constexpr uint16_t LoadUInt16LE(const uint8_t* p) { return detail::LoadLE<uint16_t>(p); }
constexpr uint32_t LoadUInt32LE(const uint8_t* p) { return detail::LoadLE<uint32_t>(p); }
constexpr int32_t LoadInt32LE(const uint8_t* p) { return detail::LoadLE<int32_t>(p); }
constexpr uint64_t LoadUInt64LE(const uint8_t* p) { return detail::LoadLE<uint64_t>(p); }
constexpr void StoreUInt16LE(uint8_t* p, uint16_t value) { detail::StoreLE<uint16_t>(p, value); }
constexpr void StoreUInt32LE(uint8_t* p, uint32_t value) { detail::StoreLE<uint32_t>(p, value); }

// The value's bytes appended, least significant first.
inline void AppendUInt16LE(TBytes& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}
inline void AppendUInt32LE(TBytes& out, uint32_t value) {
    AppendUInt16LE(out, static_cast<uint16_t>(value));
    AppendUInt16LE(out, static_cast<uint16_t>(value >> 16));
}

// ERangeError unless [pos, pos + count) lies inside data (no overflow on any input).
inline void CheckByteRange(TByteSpan data, int64_t pos, int64_t count) {
    detail::CheckFits(data.size(), pos, count);
}

class BitOps {
public:
    static uint16_t GetWord(TByteSpan data, int64_t pos) {
        detail::CheckFits(data.size(), pos, 2);
        return detail::LoadLE<uint16_t>(data.data() + pos);
    }
    static void SetWord(TMutableByteSpan data, int64_t pos, uint16_t value) {
        detail::CheckFits(data.size(), pos, 2);
        detail::StoreLE<uint16_t>(data.data() + pos, value);
    }
    static uint32_t GetCardinal(TByteSpan data, int64_t pos) {
        detail::CheckFits(data.size(), pos, 4);
        return detail::LoadLE<uint32_t>(data.data() + pos);
    }
    static int32_t GetInt32(TByteSpan data, int64_t pos) {
        detail::CheckFits(data.size(), pos, 4);
        return detail::LoadLE<int32_t>(data.data() + pos);
    }
    // Stores the low 32 bits of the value.
    static void SetCardinal(TMutableByteSpan data, int64_t pos, int64_t value) {
        detail::CheckFits(data.size(), pos, 4);
        detail::StoreLE<uint32_t>(data.data() + pos, static_cast<uint32_t>(static_cast<uint64_t>(value)));
    }
    // Adds delta to the UInt32 at pos in 64-bit arithmetic and stores the low 32 bits; a sum that
    // overflows 64 bits raises EIntOverflow.
    static void IncCardinal(TMutableByteSpan data, int64_t pos, int64_t delta);

    static uint32_t BitIf(bool flag, int bit) { return flag && bit >= 0 && bit < 32 ? 1u << bit : 0u; }
    static uint32_t BoolsToBitMask(std::initializer_list<bool> flags);

    static bool ByteArraysEqual(TByteSpan a, TByteSpan b);
    // The whole of a equals the bytes of b from pos on.
    static bool ByteArrayEqualsAt(TByteSpan a, TByteSpan b, int64_t pos);
    static bool MemEqual(const void* p, int64_t n, const void* q, int64_t m);
    // Shorter arrays first, then the first differing byte (unsigned): -1, 0 or 1.
    static int32_t CompareByteArrays(TByteSpan a, TByteSpan b);
    static int32_t CompareBuffers(const void* p, int64_t n, const void* q, int64_t m);
};

// value + delta clamped to max, then to min; an Int32 overflow of the sum raises EIntOverflow.
int32_t AddAndClamp(int32_t value, int32_t delta, int32_t max, int32_t min);

// ---- byte converters (little-endian; a value outside the array raises ERangeError) ----

uint16_t BytesToUInt16(TByteSpan data, int64_t offset);
int16_t BytesToInt16(TByteSpan data, int64_t offset);
uint32_t BytesToUInt32(TByteSpan data, int64_t offset);
int32_t BytesToInt32(TByteSpan data, int64_t offset);
int64_t BytesToInt64(TByteSpan data, int64_t offset);
float BytesToSingle(TByteSpan data, int64_t offset);
double BytesToDouble(TByteSpan data, int64_t offset);

TBytes UInt16ToBytes(uint16_t value);
TBytes Int16ToBytes(int16_t value);
TBytes UInt32ToBytes(uint32_t value);
TBytes Int32ToBytes(int32_t value);
TBytes Int64ToBytes(int64_t value);
TBytes DoubleToBytes(double value);

void ByteArrayWriteInt64(TMutableByteSpan data, int64_t pos, int64_t value);

// ---- copies ----

// Copies count bytes; count 0 does nothing (and checks nothing); both ranges must lie inside
// their arrays, else ERangeError.
void ByteArrayCopy(TByteSpan source, int64_t sourceIndex, TMutableByteSpan dest, int64_t destIndex, int64_t count);
void ByteArrayCopyTo(TByteSpan source, TMutableByteSpan dest, int64_t destIndex, int64_t count);
void ByteArrayCopyPrefix(TByteSpan source, TMutableByteSpan dest, int64_t count);
// Copies from a raw buffer of bufferIndex + count readable bytes into the array.
void CopyBufferToByteArray(const void* buffer, int64_t bufferIndex, TMutableByteSpan dest, int64_t destIndex,
                           int64_t count);
inline TBytes ByteArrayOf(std::initializer_list<uint8_t> bytes) { return TBytes(bytes); }
TBytes ByteArrayFromBuffer(const void* buffer, int64_t count);
std::vector<std::u16string> StringArrayOf(std::initializer_list<std::u16string_view> texts);
inline TBytes CopyByteArray(TByteSpan source) { return TBytes(source.begin(), source.end()); }
// count bytes from start; a range beyond the source raises ERangeError.
TBytes CopyBytesRange(TByteSpan source, int64_t start, int64_t count);
void AllocZeroedBytes(TBytes& data, int64_t n);

// ---- comparisons ----

bool ByteArrayEquals(TByteSpan a, TByteSpan b);
// False when either run of n bytes does not fit in its array.
bool ByteArrayRangesEqual(TByteSpan a, int64_t posA, TByteSpan b, int64_t posB, int64_t n);
int32_t CompareByteArrayValues(TByteSpan a, TByteSpan b);

} // namespace tabulo
