/*
 * Hashes bytes, numbers and text with MurmurHash3 and recognises keywords by hash. The number
 * hashes first lay their value out as little-endian bytes and pass them to MurmurHash3Buffer, so
 * results do not depend on the machine's byte order. Keyword lookups share one hash table built at
 * compile time from KeywordTexts; each searches its own group of numbers and confirms a hit on the
 * text.
 */
#include "Source/Core/Foundation/Hash.h"

#include <cmath>

#include "Source/Core/Foundation/CaseFolding.h"
#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/MessageText.h"

namespace tabulo {

int32_t MurmurHash3Buffer(const void* data, size_t count, uint32_t seed) {
    const auto* p = static_cast<const uint8_t*>(data);
    uint32_t h = seed;
    size_t blocks = count / 4;
    for (size_t i = 0; i < blocks; ++i) {
        // Built byte by byte, so the data need no alignment and the blocks equal those HashUnits
        // forms from pairs of UTF-16 units.
        uint32_t k = static_cast<uint32_t>(p[4 * i]) | (static_cast<uint32_t>(p[4 * i + 1]) << 8) |
                     (static_cast<uint32_t>(p[4 * i + 2]) << 16) |
                     (static_cast<uint32_t>(p[4 * i + 3]) << 24);
        h = murmur_detail::MixBlock(h, k);
    }
    const uint8_t* tail = p + blocks * 4;
    uint32_t k = 0;
    // The 1 to 3 bytes left over, gathered by falling through the cases. With count 7 there is one
    // block, and tail[0] to tail[2] go into k; a multiple of 4 skips the switch.
    switch (count & 3) {
    case 3:
        k ^= static_cast<uint32_t>(tail[2]) << 16;
        [[fallthrough]];
    case 2:
        k ^= static_cast<uint32_t>(tail[1]) << 8;
        [[fallthrough]];
    case 1:
        k ^= tail[0];
        h = murmur_detail::MixTail(h, k);
    }
    return static_cast<int32_t>(murmur_detail::Finish(h, static_cast<uint32_t>(count)));
}

int32_t HashCoder::HashStringIgnoreCase(std::u16string_view s) {
    // Gives the empty text 0, as HashString does.
    if (s.empty()) return 0;
    return HashLowerCase(s);
}

int32_t HashCoder::HashInt64(int64_t v) {
    uint8_t b[8];
    for (int i = 0; i < 8; ++i)
        b[i] = static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * i));
    return MurmurHash3Buffer(b, 8, 0);
}

namespace {

void LittleEndianBytes(uint64_t v, uint8_t* out, int n) {
    for (int i = 0; i < n; ++i)
        out[i] = static_cast<uint8_t>(v >> (8 * i));
}

} // namespace

int32_t HashCoder::HashDouble(double x) {
    int e = 0;
    // Splits 8.0 into m = 0.5 and e = 4. Infinities and NaN skip frexp, which leaves their
    // exponent unspecified, and are hashed on their own bits with e = 0.
    double m = std::isfinite(x) ? std::frexp(x, &e) : x;
    // The comparison holds for -0.0 too, and the assignment drops its sign bit. Values that
    // compare equal must hash equal.
    if (m == 0) m = 0.0; // zero and negative zero alike
    uint64_t bits;
    std::memcpy(&bits, &m, 8);
    uint8_t mb[8];
    LittleEndianBytes(bits, mb, 8);
    uint32_t h = static_cast<uint32_t>(MurmurHash3Buffer(mb, 8, 0));
    uint8_t eb[4];
    // The cast keeps a negative exponent as its two's complement, -1 as four 0xFF bytes.
    LittleEndianBytes(static_cast<uint32_t>(e), eb, 4);
    return MurmurHash3Buffer(eb, 4, h);
}

// The running hash goes in as the seed and the value as data, so the order in which values are
// combined matters.
int32_t HashCoder::Combine(int32_t seed, int32_t value) {
    uint8_t b[4];
    LittleEndianBytes(static_cast<uint32_t>(value), b, 4);
    return MurmurHash3Buffer(b, 4, static_cast<uint32_t>(seed));
}

// ---- keywords ----

namespace {

// Index k holds the hash of KeywordTexts[k]. Entry 0 stays 0 and stands for no keyword.
constexpr std::array<int32_t, 113> KeywordHashes = [] {
    std::array<int32_t, 113> h{};
    for (size_t i = 1; i < KeywordTexts.size(); ++i)
        h[i] = MurmurHash3StringSwitch(KeywordTexts[i]);
    return h;
}();

// A hash match is confirmed on the text: an unknown word whose hash collides with a keyword is not
// taken for it.
template <size_t N> int32_t Lookup(std::u16string_view s, const std::array<int32_t, N>& numbers) {
    // Only the given group is searched, so a keyword of another group also yields 0: "bold" is not
    // found among FontStyles. The cheap hash comparison comes first and spares most text
    // comparisons.
    const int32_t h = MurmurHash3StringSwitch(s);
    for (int32_t k : numbers)
        if (KeywordHashes[static_cast<size_t>(k)] == h && KeywordTexts[static_cast<size_t>(k)] == s) return k;
    return 0;
}

// Turns words into their library-wide numbers at compile time. A word absent from KeywordTexts
// becomes 0, which the AllKnown assertion below rejects.
template <typename... T> constexpr std::array<int32_t, sizeof...(T)> Numbers(T... texts) {
    return {KeywordNumber(texts)...};
}

constexpr auto TableSpecifiers = Numbers(u"#all", u"#data", u"#headers", u"#this row", u"#totals");
constexpr auto FontAttributes = Numbers(u"color", u"face", u"point-size", u"size", u"style");
constexpr auto FontSizes = Numbers(u"large", u"larger", u"medium", u"small", u"smaller", u"x-large",
                                   u"x-small", u"xx-large", u"xx-small", u"xxx-large");
constexpr auto StyleProperties =
    Numbers(u"color", u"font-family", u"font-size", u"font-style", u"font-weight");
constexpr auto FontStyles = Numbers(u"italic", u"normal", u"oblique");
// A word in two groups has the same number in both: "normal" is 81 here and in FontStyles.
constexpr auto FontWeights = Numbers(u"bold", u"bolder", u"lighter", u"normal");
constexpr auto CellInfoTypes =
    Numbers(u"type", u"address", u"col", u"contents", u"filename", u"prefix", u"protect", u"row", u"width");
constexpr auto ColorNames =
    Numbers(u"aqua", u"black", u"blue", u"fuchsia", u"gray", u"green", u"lime", u"maroon", u"navy", u"olive",
            u"purple", u"red", u"silver", u"teal", u"white", u"yellow");
constexpr auto HtmlTags = Numbers(
    u"b", u"big", u"em", u"font", u"h1", u"h2", u"h3", u"h4", u"h5", u"h6", u"i", u"s", u"small", u"strike",
    u"strong", u"sub", u"sup", u"tt", u"u", u"/b", u"/big", u"/em", u"/font", u"/h1", u"/h2", u"/h3", u"/h4",
    u"/h5", u"/h6", u"/i", u"/s", u"/small", u"/strike", u"/strong", u"/sub", u"/sup", u"/tt", u"/u");
constexpr auto BuiltInNames = Numbers(
    u"_xlnm._FilterDatabase", u"_xlnm.Auto_Activate", u"_xlnm.Auto_Close", u"_xlnm.Auto_Deactivate",
    u"_xlnm.Auto_Open", u"_xlnm.Consolidate_Area", u"_xlnm.Criteria", u"_xlnm.Data_Form", u"_xlnm.Database",
    u"_xlnm.Extract", u"_xlnm.Print_Area", u"_xlnm.Print_Titles", u"_xlnm.Recorder", u"_xlnm.Sheet_Title");
constexpr auto BooleanKeywords = Numbers(u"0", u"1", u"on", u"false", u"off", u"true");

template <size_t N> constexpr bool AllKnown(const std::array<int32_t, N>& a) {
    for (int32_t k : a)
        if (k == 0) return false;
    return true;
}
// Without this check, a misspelt word in a group would compile and simply never be recognised by
// its lookup.
static_assert(AllKnown(TableSpecifiers) && AllKnown(FontAttributes) && AllKnown(FontSizes) &&
              AllKnown(StyleProperties) && AllKnown(FontStyles) && AllKnown(FontWeights) &&
              AllKnown(CellInfoTypes) && AllKnown(ColorNames) && AllKnown(HtmlTags) &&
              AllKnown(BuiltInNames) && AllKnown(BooleanKeywords));
// Samples of the numbering: inserting or moving an entry in KeywordTexts so that one of these
// shifts stops the build.
static_assert(KeywordNumber(u"yellow") == 112 && KeywordNumber(u"color") == 52 && KeywordNumber(u"/u") == 28);

} // namespace

int32_t LookupTableSpecifierKeyword(std::u16string_view s) {
    return Lookup(s, TableSpecifiers);
}
int32_t LookupHtmlFontAttribute(std::u16string_view s) {
    return Lookup(s, FontAttributes);
}
int32_t LookupHtmlFontSizeKeyword(std::u16string_view s) {
    return Lookup(s, FontSizes);
}
int32_t LookupHtmlStyleProperty(std::u16string_view s) {
    return Lookup(s, StyleProperties);
}
int32_t LookupFontStyleKeyword(std::u16string_view s) {
    return Lookup(s, FontStyles);
}
int32_t LookupFontWeightKeyword(std::u16string_view s) {
    return Lookup(s, FontWeights);
}
int32_t LookupCellInfoType(std::u16string_view s) {
    return Lookup(s, CellInfoTypes);
}
int32_t LookupHtmlColorName(std::u16string_view s) {
    return Lookup(s, ColorNames);
}
// Opening and closing tags have unrelated numbers: "b" is 45 and "/b" is 4.
int32_t LookupHtmlTag(std::u16string_view s) {
    return Lookup(s, HtmlTags);
}
int32_t LookupBuiltInName(std::u16string_view s) {
    return Lookup(s, BuiltInNames);
}
// The result is a keyword number, not a truth value: "0" gives 1, "1" gives 2 and "on" gives 17.
// ParseBooleanKeyword gives the value itself.
int32_t LookupBooleanKeyword(std::u16string_view s) {
    return Lookup(s, BooleanKeywords);
}

bool ParseBooleanKeyword(std::u16string_view s) {
    const int32_t value = BooleanWord(s);
    // The match is exact, so "TRUE" and the empty text end here as well.
    if (value < 0) TbuMessages::RaiseError(TTbuErr::InvalidCellValue, {ValueForMessage(s)});
    return value == 1;
}

} // namespace tabulo
