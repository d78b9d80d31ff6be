#pragma once
// The locale-aware lower-casing that case-insensitive comparers and hashes use: the simple,
// length-preserving mapping of TLocaleText with the rules of the machine culture (never a per-thread override), so a key hashes the same for the whole life of a
// dictionary. Pure ASCII text takes a fast path without allocating.
#include <cstdint>
#include <string>
#include <string_view>

namespace tabulo {

std::u16string LowerCase(std::u16string_view s);
// MurmurHash3String of LowerCase(s).
int32_t HashLowerCase(std::u16string_view s);
// LowerCase(a) == LowerCase(b).
bool EqualsLowerCase(std::u16string_view a, std::u16string_view b);

} // namespace tabulo
