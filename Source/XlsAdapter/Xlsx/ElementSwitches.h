#pragma once
// Name ids: every element name, attribute value or keyword that an xlsx reader distinguishes has
// one positive id, the same everywhere in the library; 0 means "not recognised". Readers never
// compare names with literals: they switch on ids.
//
// A lookup hashes the text once (MurmurHash3 over UTF-16LE), finds the hash in a table sorted at
// compile time, and then confirms the hit by comparing the text with the name of that id. A foreign
// string that happens to share a hash with a known name is therefore never taken for it.
//
// A switch (`TNameSwitch<ids...>`) recognises exactly its own subset: any other name, known or not,
// gives 0, so a reader cannot be routed by a name that belongs to another reader.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

#include "Source/Core/Foundation/Hash.h"

namespace tabulo {

namespace name_ids_detail {

// The names and their count are generated from NameIds.txt, one name a line in id order, by
// scripts/gen_name_ids.py (a test fails when they differ from what it makes).
#include "Source/XlsAdapter/Xlsx/NameCount.inc"

// Index 0 is unused so that an id indexes its own name.
inline constexpr std::array<const char16_t*, NameCount + 1> Names = {
    nullptr,
#include "Source/XlsAdapter/Xlsx/NameIds.inc"
};

struct THashEntry {
    uint32_t Hash;
    int32_t Id;
};

inline constexpr int32_t SpelledCount = [] {
    int32_t n = 0;
    for (int32_t i = 1; i <= NameCount; ++i)
        if (Names[i]) ++n;
    return n;
}();

inline constexpr std::array<THashEntry, SpelledCount> ByHash = [] {
    std::array<THashEntry, SpelledCount> a{};
    int32_t k = 0;
    for (int32_t i = 1; i <= NameCount; ++i)
        if (Names[i]) a[k++] = THashEntry{static_cast<uint32_t>(MurmurHash3StringSwitch(Names[i])), i};
    std::sort(a.begin(), a.end(), [](const THashEntry& x, const THashEntry& y) {
        return x.Hash != y.Hash ? x.Hash < y.Hash : x.Id < y.Id;
    });
    return a;
}();

constexpr int32_t Find(std::u16string_view text) {
    if (text.empty()) return 0;
    const uint32_t h = static_cast<uint32_t>(MurmurHash3StringSwitch(text));
    auto it = std::lower_bound(ByHash.begin(), ByHash.end(), h,
                               [](const THashEntry& e, uint32_t v) { return e.Hash < v; });
    // Names that share a hash sit next to each other; the text decides between them.
    for (; it != ByHash.end() && it->Hash == h; ++it)
        if (std::u16string_view(Names[it->Id]) == text) return it->Id;
    return 0;
}

} // namespace name_ids_detail

// The id of a recognised name, 0 for any other text (case matters, nothing is trimmed).
constexpr int32_t LookupNameId(std::u16string_view text) { return name_ids_detail::Find(text); }

// The name of an id; empty for 0, for ids outside 1..NameCount and for ids without a spelling.
constexpr std::u16string_view NameOfId(int32_t id) {
    if (id <= 0 || id > name_ids_detail::NameCount || !name_ids_detail::Names[id]) return {};
    return name_ids_detail::Names[id];
}

// The id of a name at compile time; a name that is not recognised does not compile.
consteval int32_t NameId(std::u16string_view text) {
    const int32_t id = name_ids_detail::Find(text);
    if (id == 0) throw "not a recognised name";
    return id;
}

// A switch over a subset of the names: the id when the text is one of them, else 0.
template <int32_t... Ids> struct TNameSwitch {
    static_assert(((Ids > 0 && Ids <= name_ids_detail::NameCount) && ...));
    static constexpr int32_t LookupNameId(std::u16string_view text) {
        const int32_t id = name_ids_detail::Find(text);
        return ((id == Ids) || ...) ? id : 0;
    }
};

} // namespace tabulo
