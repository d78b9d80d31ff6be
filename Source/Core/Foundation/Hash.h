#pragma once
// MurmurHash3 x86_32 over UTF-16LE text and bytes, hash combining, the packed keys of short names
// and the keyword lookups by hash. The string hashes are constexpr, so readers can switch on
// `case MurmurHash3StringSwitch(u"row"):`.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace tabulo {

namespace murmur_detail {

constexpr uint32_t Rotl(uint32_t x, int r) {
    return (x << r) | (x >> (32 - r));
}

constexpr uint32_t MixBlock(uint32_t h, uint32_t k) {
    k *= 0xCC9E2D51u;
    k = Rotl(k, 15);
    k *= 0x1B873593u;
    h ^= k;
    h = Rotl(h, 13);
    return h * 5 + 0xE6546B64u;
}

constexpr uint32_t MixTail(uint32_t h, uint32_t k) {
    k *= 0xCC9E2D51u;
    k = Rotl(k, 15);
    k *= 0x1B873593u;
    return h ^ k;
}

constexpr uint32_t Finish(uint32_t h, uint32_t lengthInBytes) {
    h ^= lengthInBytes;
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    h *= 0xC2B2AE35u;
    h ^= h >> 16;
    return h;
}

// MurmurHash3 over the UTF-16LE bytes of the code units, each passed through map first.
template <typename Map> constexpr uint32_t HashUnits(std::u16string_view s, uint32_t seed, Map map) {
    uint32_t h = seed;
    const size_t n = s.size();
    size_t i = 0;
    for (; i + 1 < n; i += 2)
        h = MixBlock(h, static_cast<uint32_t>(map(s[i])) | (static_cast<uint32_t>(map(s[i + 1])) << 16));
    if (i < n) h = MixTail(h, static_cast<uint32_t>(map(s[i])));
    return Finish(h, static_cast<uint32_t>(n * 2));
}

struct Identity {
    constexpr char16_t operator()(char16_t c) const { return c; }
};

} // namespace murmur_detail

// MurmurHash3 x86_32 of count bytes with a seed.
int32_t MurmurHash3Buffer(const void* data, size_t count, uint32_t seed);

// MurmurHash3 x86_32 of the UTF-16LE bytes of the text, seed 0 (the empty text gives 0).
constexpr int32_t MurmurHash3String(std::u16string_view s) {
    return static_cast<int32_t>(murmur_detail::HashUnits(s, 0, murmur_detail::Identity{}));
}
// The same hash, for the keyword lookups and the readers' name switches.
constexpr int32_t MurmurHash3StringSwitch(std::u16string_view s) {
    return MurmurHash3String(s);
}

// The low bytes of the first min(length, 8) characters, the first highest: character i of n is
// shifted left by ((n - i) * 8) mod 32 bits, and the sum taken modulo 2^32 ("cs" gives 0x6373).
constexpr uint32_t PackShortStringKey(std::u16string_view s) {
    const size_t n = s.size() < 8 ? s.size() : 8;
    uint32_t key = 0;
    for (size_t i = 1; i <= n; ++i)
        key += static_cast<uint32_t>(s[i - 1] & 0xFF) << (((n - i) * 8) % 32);
    return key;
}

class HashCoder {
public:
    static int32_t HashString(std::u16string_view s) { return s.empty() ? 0 : MurmurHash3String(s); }
    // Of the locale-aware lower-case form.
    static int32_t HashStringIgnoreCase(std::u16string_view s);
    static int32_t HashBoolean(bool b) { return b ? 1 : 0; }
    static int32_t HashInt64(int64_t v);
    static int32_t HashBytes(std::span<const uint8_t> bytes) {
        return bytes.empty() ? 0 : MurmurHash3Buffer(bytes.data(), bytes.size(), 0);
    }
    // x = m * 2^e (0.5 <= |m| < 1): the hash of m's 8 bytes seeds the hash of e's 4 bytes.
    static int32_t HashDouble(double x);
    static int32_t Combine(int32_t seed, int32_t value);
    static int32_t CombineInt32Array(std::span<const int32_t> values) {
        int32_t h = 17;
        for (int32_t v : values)
            h = Combine(h, v);
        return h;
    }

    // The hash of one value by its kind; objects answer with their own GetHashCode (nullptr: 0).
    static int32_t HashValue(int32_t v) { return v; }
    static int32_t HashValue(bool v) { return HashBoolean(v); }
    static int32_t HashValue(char v) {
        char16_t c = static_cast<unsigned char>(v);
        return HashString(std::u16string_view(&c, 1));
    }
    static int32_t HashValue(char16_t v) { return HashString(std::u16string_view(&v, 1)); }
    static int32_t HashValue(double v) { return HashDouble(v); }
    static int32_t HashValue(int64_t v) { return HashInt64(v); }
    static int32_t HashValue(std::u16string_view v) { return HashString(v); }
    static int32_t HashValue(const std::u16string& v) { return HashString(v); }
    static int32_t HashValue(const char16_t* v) { return v ? HashString(v) : 0; }
    template <typename T>
    requires requires(const T& t) { t.GetHashCode(); }
    static int32_t HashValue(const T& v) { return static_cast<int32_t>(v.GetHashCode()); }
    template <typename T>
    requires requires(const T& t) { t.GetHashCode(); }
    static int32_t HashValue(const T* v) { return v ? static_cast<int32_t>(v->GetHashCode()) : 0; }

    static int32_t CombineValue(int32_t seed, const auto& value) { return Combine(seed, HashValue(value)); }
    // CombineInt32Array of the hashes of the values, in order.
    template <typename... A> static int32_t GetHash(const A&... values) {
        int32_t h = 17;
        ((h = Combine(h, HashValue(values))), ...);
        return h;
    }
};

// ---- keywords ----

// The library-wide keyword numbering, 1..112 (index 0 unused).
// clang-format off
inline constexpr std::array<std::u16string_view, 113> KeywordTexts = {
    u"",
    u"0", u"1", u"#all", u"/b", u"/big", u"#data", u"/em", u"/font", u"/h1", u"/h2",                   // 1..10
    u"/h3", u"/h4", u"/h5", u"/h6", u"#headers", u"/i", u"on", u"/s", u"/small", u"/strike",          // 11..20
    u"/strong", u"/sub", u"/sup", u"#this row", u"#totals", u"/tt", u"type", u"/u",                   // 21..28
    u"_xlnm._FilterDatabase", u"_xlnm.Auto_Activate", u"_xlnm.Auto_Close", u"_xlnm.Auto_Deactivate",  // 29..32
    u"_xlnm.Auto_Open", u"_xlnm.Consolidate_Area", u"_xlnm.Criteria", u"_xlnm.Data_Form",             // 33..36
    u"_xlnm.Database", u"_xlnm.Extract", u"_xlnm.Print_Area", u"_xlnm.Print_Titles",                  // 37..40
    u"_xlnm.Recorder", u"_xlnm.Sheet_Title", u"address", u"aqua", u"b", u"big", u"black", u"blue",    // 41..48
    u"bold", u"bolder", u"col", u"color", u"contents", u"em", u"face", u"false", u"filename", u"font", // 49..58
    u"font-family", u"font-size", u"font-style", u"font-weight", u"fuchsia", u"gray", u"green",       // 59..65
    u"h1", u"h2", u"h3", u"h4", u"h5", u"h6", u"i", u"italic", u"large", u"larger", u"lighter",       // 66..76
    u"lime", u"maroon", u"medium", u"navy", u"normal", u"oblique", u"off", u"olive", u"point-size",   // 77..85
    u"prefix", u"protect", u"purple", u"red", u"row", u"s", u"silver", u"size", u"small", u"smaller", // 86..95
    u"strike", u"strong", u"style", u"sub", u"sup", u"teal", u"true", u"tt", u"u", u"white",          // 96..105
    u"width", u"x-large", u"x-small", u"xx-large", u"xx-small", u"xxx-large", u"yellow",              // 106..112
};
// clang-format on

// The number of a keyword text, 0 when it is none (usable in constant expressions).
constexpr int32_t KeywordNumber(std::u16string_view text) {
    for (size_t i = 1; i < KeywordTexts.size(); ++i)
        if (KeywordTexts[i] == text) return static_cast<int32_t>(i);
    return 0;
}

// Each lookup knows only its own keywords: the keyword number whose text hashes like the given
// text and equals it, 0 otherwise. Texts are taken as given (callers lower-case where needed).
int32_t
LookupTableSpecifierKeyword(std::u16string_view s);     // "#all", "#data", "#headers", "#this row", "#totals"
int32_t LookupHtmlFontAttribute(std::u16string_view s); // "color", "face", "point-size", "size", "style"
int32_t LookupHtmlFontSizeKeyword(std::u16string_view s); // "large" ... "xxx-large"
int32_t LookupHtmlStyleProperty(std::u16string_view s);   // "color", "font-family", ... "font-weight"
int32_t LookupFontStyleKeyword(std::u16string_view s);    // "italic", "normal", "oblique"
int32_t LookupFontWeightKeyword(std::u16string_view s);   // "bold", "bolder", "lighter", "normal"
int32_t LookupCellInfoType(std::u16string_view s);        // "type", "address", ... "width"
int32_t LookupHtmlColorName(std::u16string_view s);       // the sixteen HTML colour names
int32_t LookupHtmlTag(std::u16string_view s);             // "b", "big", ... and their "/" forms
int32_t LookupBuiltInName(std::u16string_view s);         // "_xlnm._FilterDatabase" ...
int32_t LookupBooleanKeyword(std::u16string_view s);      // "0", "1", "on", "false", "off", "true"

// The words a file writes a boolean as: "0", "false", "off" give 0; "1", "on", "true" give 1; any
// other text, the empty one too, gives -1. One rule for every reader, whether it reads its text as
// UTF-16 or, on the cell path, as UTF-8.
template <class C> constexpr int32_t BooleanWord(std::basic_string_view<C> s) {
    auto is = [&](std::string_view word) {
        if (s.size() != word.size()) return false;
        for (size_t i = 0; i < word.size(); ++i)
            if (s[i] != static_cast<C>(word[i])) return false;
        return true;
    };
    if (is("1") || is("true") || is("on")) return 1;
    if (is("0") || is("false") || is("off")) return 0;
    return -1;
}

// BooleanWord's value; a text that is no boolean word raises core error 1.
bool ParseBooleanKeyword(std::u16string_view s);

} // namespace tabulo
