/*
 * Sizes the dictionary's bucket array and supplies the text ordering, equality and hash functions
 * that string-keyed dictionaries look their keys up with. Within a comparer, equality and hash
 * must fold case alike: a lookup compares hashes first, so equal keys with different hashes would
 * be missed. The shared comparers are function-local statics, built on the first call and returned
 * by reference, so a dictionary can keep their address.
 */
#include "Source/Core/Foundation/Dictionaries.h"

#include "Source/Core/Foundation/AsciiText.h"
#include "Source/Core/Foundation/CaseFolding.h"
#include "Source/Core/Foundation/NumberText.h"

namespace tabulo {

int32_t TuBaseDictionary::BucketCountFor(int32_t capacity) {
    if (capacity < 0) capacity = 0;
    double n = MathRound(capacity * 1.5 + 1);
    // The range test precedes the cast because converting a double beyond int32_t is undefined.
    // Capacity 11 gives 17.5, rounded to 18; capacity 0 gives 1, raised to 17.
    if (n > INT32_MAX) throw EIntOverflow();
    return n < 17 ? 17 : static_cast<int32_t>(n);
}

namespace {

// Byte-wise comparison of the UTF-16LE forms: low byte first, then high byte of each unit.
int32_t CompareUtf16LeBytes(std::u16string_view a, std::u16string_view b) {
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        if (a[i] == b[i]) continue;
        // Low bytes decide first: U+0141 against U+0062 compares 41 with 62 and sorts earlier,
        // though its code is larger.
        int lowA = a[i] & 0xFF, lowB = b[i] & 0xFF;
        if (lowA != lowB) return lowA - lowB;
        return (a[i] >> 8) - (b[i] >> 8);
    }
    // length(a) - length(b), kept inside Int32 for texts of any size
    int64_t diff = static_cast<int64_t>(a.size()) - static_cast<int64_t>(b.size());
    return static_cast<int32_t>(diff > INT32_MAX ? INT32_MAX : (diff < -INT32_MAX ? -INT32_MAX : diff));
}

} // namespace

int32_t TTbuOrdinalStringComparer::CompareText(std::u16string_view a, std::u16string_view b) const {
    if (FCaseSensitive) return CompareUtf16LeBytes(a, b);
    return CompareUtf16LeBytes(LowerCase(a), LowerCase(b));
}

bool TTbuOrdinalStringComparer::EqualsText(std::u16string_view a, std::u16string_view b) const {
    return FCaseSensitive ? a == b : EqualsLowerCase(a, b);
}

int32_t TTbuOrdinalStringComparer::HashText(std::u16string_view s) const {
    return FCaseSensitive ? MurmurHash3String(s) : HashLowerCase(s);
}

const TTbuOrdinalStringComparer& TTbuStringComparer::Ordinal() {
    static const TTbuOrdinalStringComparer comparer(true);
    return comparer;
}

const TTbuOrdinalStringComparer& TTbuIStringComparer::OrdinalIgnoreCase() {
    static const TTbuOrdinalStringComparer comparer(false);
    return comparer;
}

int32_t TCaseInsensitiveStringComparer::Compare(const std::u16string& a, const std::u16string& b) const {
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        char16_t x = AsciiToUpper(a[i]), y = AsciiToUpper(b[i]);
        // Orders by whole code units, unlike CompareUtf16LeBytes, so U+0100 comes after "a" here.
        if (x != y) return static_cast<int32_t>(x) - static_cast<int32_t>(y);
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

int32_t TCaseInsensitiveStringComparer::GetHashCode(const std::u16string& s) const {
    // Folds with the same AsciiToUpper as Compare, so "Ab" and "aB" both hash as "AB".
    return static_cast<int32_t>(murmur_detail::HashUnits(s, 0, [](char16_t c) { return AsciiToUpper(c); }));
}

const TCaseInsensitiveStringComparer& TCaseInsensitiveStringComparer::Instance() {
    static const TCaseInsensitiveStringComparer comparer;
    return comparer;
}

} // namespace tabulo
