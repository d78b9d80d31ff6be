#pragma once
// Optional values whose default is null. Reading the value of a null one raises the platform's base
// exception "Invalid operation, <type name> has no value".
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "Source/Core/Foundation/Errors.h"

namespace tabulo {

// The argument of the conversions from null.
struct TNull {};

// A type name as a template argument: TNullable<int32_t, "NullableInt32">.
template <size_t N> struct TTypeName {
    char16_t Text[N];
    constexpr TTypeName(const char16_t (&s)[N]) { std::copy_n(s, N, Text); }
};

template <typename T, TTypeName Name> class TNullable {
public:
    constexpr TNullable() noexcept = default;
    constexpr TNullable(T value) noexcept : FValue(value), FHasValue(true) {}
    constexpr TNullable(TNull) noexcept {}
    constexpr TNullable(std::nullptr_t) noexcept {}

    static constexpr TNullable FromValue(T value) noexcept { return TNullable(value); }
    static constexpr TNullable FromNull() noexcept { return TNullable(); }

    constexpr bool HasValue() const noexcept { return FHasValue; }
    constexpr bool IsNull() const noexcept { return !FHasValue; }
    const T& Value() const {
        if (!FHasValue)
            throw Exception(std::u16string(u"Invalid operation, ") + Name.Text + u" has no value");
        return FValue;
    }
    constexpr T GetValueOrDefault() const noexcept { return FHasValue ? FValue : T{}; }
    static constexpr const char16_t* TypeName() noexcept { return Name.Text; }

    // Both null, or both set with equal values.
    friend constexpr bool operator==(const TNullable& a, const TNullable& b) noexcept {
        return a.FHasValue == b.FHasValue && (!a.FHasValue || a.FValue == b.FValue);
    }
    // -1, 0, 1 by value; a null one sorts after every value; two nulls are equal.
    constexpr int32_t CompareTo(const TNullable& other) const noexcept {
        if (!FHasValue) return other.FHasValue ? 1 : 0;
        if (!other.FHasValue) return -1;
        if (FValue < other.FValue) return -1;
        return other.FValue < FValue ? 1 : 0;
    }

private:
    T FValue{};
    bool FHasValue = false;
};

using NullableInt32 = TNullable<int32_t, u"NullableInt32">;
using NullableUInt32 = TNullable<uint32_t, u"NullableUInt32">;
using NullableInt64 = TNullable<int64_t, u"NullableInt64">;
using NullableRealNumber = TNullable<double, u"NullableRealNumber">;
using NullableBoolean = TNullable<bool, u"NullableBoolean">;

} // namespace tabulo
