#pragma once
// Checked narrowing and checked integer arithmetic: values read from files go through these, so a
// value that does not fit raises instead of wrapping.
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <utility>

#include "Source/Core/Foundation/Errors.h"

namespace tabulo {

// An integer of one type as another; ERangeError when it does not fit.
template <typename To, typename From> constexpr To CheckedCast(From value) {
    static_assert(std::is_integral_v<To> && std::is_integral_v<From>, "integers only");
    if (!std::in_range<To>(value)) throw ERangeError();
    return static_cast<To>(value);
}

inline int32_t CheckedInt64ToInt32(int64_t value) {
    return CheckedCast<int32_t>(value);
}

// The integral part of a double as an integer; ERangeError for NaN and values that do not fit.
template <typename To = int32_t> To TruncToInt(double value) {
    static_assert(std::is_integral_v<To>, "integers only");
    double t = std::trunc(value);
    // Both bounds are powers of two (or zero), so the comparisons are exact.
    constexpr double lo = static_cast<double>(std::numeric_limits<To>::min());
    constexpr double hiExclusive = static_cast<double>(std::numeric_limits<To>::max() / 2 + 1) * 2.0;
    if (!(t >= lo && t < hiExclusive)) throw ERangeError();
    return static_cast<To>(t);
}

inline int32_t CheckedDoubleToInt32(double value) {
    return TruncToInt<int32_t>(value);
}
inline int64_t CheckedDoubleToInt64(double value) {
    return TruncToInt<int64_t>(value);
}

// Arithmetic that raises EIntOverflow instead of wrapping.
template <typename T> constexpr T CheckedAdd(T a, T b) {
    T r;
    if (__builtin_add_overflow(a, b, &r)) throw EIntOverflow();
    return r;
}
template <typename T> constexpr T CheckedSub(T a, T b) {
    T r;
    if (__builtin_sub_overflow(a, b, &r)) throw EIntOverflow();
    return r;
}
template <typename T> constexpr T CheckedMul(T a, T b) {
    T r;
    if (__builtin_mul_overflow(a, b, &r)) throw EIntOverflow();
    return r;
}

} // namespace tabulo
