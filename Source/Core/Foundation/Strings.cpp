/*
 * Compares, searches, edits, splits and converts UTF-16 texts for callers that choose a comparison
 * by number. StringCompare, StringEquals and the two private search helpers each switch on that
 * number, and the public searches are thin fronts that check or adjust positions before handing
 * over. No state is kept between calls; the locale-aware paths read the culture in force each
 * time, so the same arguments can give another answer after the culture changes. The wildcard
 * functions parse the pattern into segments on each call, then place them from left to right with
 * the same search and compare functions, so they follow the comparison kind too.
 */
#include "Source/Core/Foundation/Strings.h"

#include <algorithm>

#include "Platform/Text/Culture.h"
#include "Platform/Text/Locale.h"
#include "Source/Core/Foundation/AsciiText.h"
#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/FormatSettings.h"

namespace tabulo {

namespace {

// The standard compare promises only the sign of its result; callers here get exactly -1, 0 or 1.
int32_t Sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

int32_t Size(std::u16string_view s) {
    // Library texts are far below 2^31 code units; a longer one cannot be addressed by Int32 positions.
    if (s.size() > static_cast<size_t>(INT32_MAX)) throw ERangeError();
    return static_cast<int32_t>(s.size());
}

// An index equal to the length passes, since it names the empty tail. The negative test has to
// come first, because the cast would turn -1 into a huge unsigned value.
void CheckIndex(std::u16string_view s, int32_t index) {
    if (index < 0 || static_cast<size_t>(index) > s.size()) throw ERangeError();
}

// Orders by code unit, not by code point: a surrogate pair (from 0xD800) sorts before U+E000 to
// U+FFFF although its code point is higher.
int32_t OrdinalCompare(std::u16string_view a, std::u16string_view b) { return Sign(a.compare(b)); }

int32_t AsciiCompare(std::u16string_view a, std::u16string_view b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        // Folding to lower case decides where the signs between "Z" and "a" sort: "_" (0x5F) comes
        // before every letter, while upper-case folding would put it after them.
        const char16_t x = AsciiToLower(a[i]), y = AsciiToLower(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    // All shared positions are equal here, so the shorter text, a prefix of the other, goes first.
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Compares over the longer length; a text that ends early reads as zero code units.
int32_t PaddedCompare(std::u16string_view a, std::u16string_view b) {
    const size_t n = std::max(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        // "a" and "a" followed by a zero unit therefore compare as 0, where the ordinal comparison
        // gives -1.
        const char16_t x = i < a.size() ? a[i] : 0, y = i < b.size() ? b[i] : 0;
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

// The locale-aware kinds follow the culture in force.
const std::u16string& CultureName() { return TTabuloFormatSettings::Current().LocaleName(); }

int32_t LocaleCompare(std::u16string_view a, std::u16string_view b, bool ignoreCase) {
    return TCulture::CompareStrings(a, b, CultureName(), ignoreCase);
}

std::u16string LocaleUpper(std::u16string_view s) { return TLocaleText::ToUpper(s, CultureName()); }

// First position at or after start where value stands, comparing through fold.
template <class Fold> int32_t Search(std::u16string_view s, std::u16string_view value, size_t start, Fold fold) {
    // Must precede the subtraction below, which is unsigned and would wrap to a huge last
    // position.
    if (value.size() > s.size()) return -1;
    const size_t last = s.size() - value.size();
    // A start past the last possible position skips the loop and gives -1, so s[i + k] stays
    // inside the text.
    for (size_t i = start; i <= last; ++i) {
        size_t k = 0;
        while (k < value.size() && fold(s[i + k]) == fold(value[k])) ++k;
        if (k == value.size()) return static_cast<int32_t>(i);
    }
    return -1;
}

// The start may equal the length. An empty value is found right there, before the kind is looked
// at. Kinds 0, 2, 4 and unknown ones share the default branch, so kind 2 searches by exact code
// units even though it compares by locale.
int32_t IndexOfKind(std::u16string_view s, std::u16string_view value, int32_t start, int32_t kind) {
    CheckIndex(s, start);
    if (value.empty()) return start;
    switch (kind) {
    case 1:
    case 5:
        return Search(s, value, static_cast<size_t>(start), AsciiToUpper);
    case 3: {
        // The position found in the upper-cased copy is returned as a position in s, so this
        // branch depends on the mapping keeping the number of code units.
        const std::u16string us = LocaleUpper(s), uv = LocaleUpper(value);
        const size_t r = std::u16string_view(us).find(uv, static_cast<size_t>(start));
        return r == std::u16string_view::npos ? -1 : static_cast<int32_t>(r);
    }
    default: {
        const size_t r = s.find(value, static_cast<size_t>(start));
        return r == std::u16string_view::npos ? -1 : static_cast<int32_t>(r);
    }
    }
}

// The last match that starts at or before start.
int32_t LastIndexOfKind(std::u16string_view s, std::u16string_view value, int32_t start, int32_t kind) {
    // Callers pass a start that is not negative. An empty value matches at the capped start
    // itself: in "abc" with start 2 the answer is 2.
    if (value.size() > s.size()) return -1;
    // Caps the start so that the value still fits: for "bc" in "abcabc" with start 5, from is
    // min(5, 6 - 2) = 4, which is where the last match stands.
    const size_t from = std::min(static_cast<size_t>(start), s.size() - value.size());
    switch (kind) {
    case 1:
    case 5:
        // Testing before decrementing lets an unsigned counter visit from down to 0 and then stop,
        // without ever wrapping inside the body.
        for (size_t i = from + 1; i-- > 0;) {
            size_t k = 0;
            while (k < value.size() && AsciiToUpper(s[i + k]) == AsciiToUpper(value[k])) ++k;
            if (k == value.size()) return static_cast<int32_t>(i);
        }
        return -1;
    case 3: {
        const std::u16string us = LocaleUpper(s), uv = LocaleUpper(value);
        const size_t r = std::u16string_view(us).rfind(uv, from);
        return r == std::u16string_view::npos ? -1 : static_cast<int32_t>(r);
    }
    default: {
        const size_t r = s.rfind(value, from);
        return r == std::u16string_view::npos ? -1 : static_cast<int32_t>(r);
    }
    }
}

// The callers cut part to the length of value first. Kinds 1 and 5 go through the culture here,
// unlike in StringEquals, where they fold ASCII only.
bool AffixMatches(std::u16string_view part, std::u16string_view value, int32_t kind) {
    if (kind == 1 || kind == 3 || kind == 5) return LocaleCompare(part, value, true) == 0;
    return part == value;
}

} // namespace

// ---- comparison ----

bool StringEquals(std::u16string_view a, std::u16string_view b, int32_t kind) {
    switch (kind) {
    case 0:
    case 4:
        return a == b;
    case 1:
    case 5:
        return AsciiEqualsIgnoreCase(a, b);
    case 2:
        // Identical code units settle the answer without a call to the culture comparison.
        return a == b || LocaleCompare(a, b, false) == 0;
    case 3:
        return a == b || LocaleCompare(a, b, true) == 0;
    default:
        return false;
    }
}

int32_t StringCompare(std::u16string_view a, std::u16string_view b, int32_t kind) {
    switch (kind) {
    case 0:
        return OrdinalCompare(a, b);
    case 1:
    case 5:
        return AsciiCompare(a, b);
    case 2:
        return LocaleCompare(a, b, false);
    case 3:
        return LocaleCompare(a, b, true);
    case 4:
        return PaddedCompare(a, b);
    default:
        return 0;
    }
}

int32_t StringCompareSubstrings(std::u16string_view a, int32_t indexA, std::u16string_view b, int32_t indexB,
                                int32_t length, int32_t kind) {
    CheckIndex(a, indexA);
    CheckIndex(b, indexB);
    // A negative length would become a huge size_t below and silently mean "to the end".
    if (length < 0) throw ERangeError();
    // Only the positions are checked; substr shortens the length. Position 1 and length 5 in "abc"
    // compare "bc".
    return StringCompare(a.substr(static_cast<size_t>(indexA), static_cast<size_t>(length)),
                         b.substr(static_cast<size_t>(indexB), static_cast<size_t>(length)), kind);
}

// ---- searching ----

int32_t StringIndexOf(std::u16string_view s, std::u16string_view value, int32_t kind) {
    return IndexOfKind(s, value, 0, kind);
}

int32_t StringIndexOfFrom(std::u16string_view s, std::u16string_view value, int32_t start, int32_t kind) {
    return IndexOfKind(s, value, start, kind);
}

int32_t StringIndexOfFromCount(std::u16string_view s, std::u16string_view value, int32_t start, int32_t kind,
                               int32_t count) {
    if (count < 0) throw ERangeError();
    const int32_t r = IndexOfKind(s, value, start, kind);
    // The count limits where a match starts, not where it ends: "ca" in "abcabc" from 0 is found
    // at 2 with count 3, but gives -1 with count 2. The sum is taken in 64 bits because start +
    // count can exceed Int32.
    return r >= 0 && static_cast<int64_t>(r) < static_cast<int64_t>(start) + count ? r : -1;
}

int32_t StringLastIndexOf(std::u16string_view s, std::u16string_view value, int32_t kind) {
    // An empty text has no last position: Size(s) - 1 would pass -1 on, so the answer is given
    // here.
    if (s.empty()) return value.empty() ? 0 : -1;
    return LastIndexOfKind(s, value, Size(s) - 1, kind);
}

int32_t StringLastIndexOfFrom(std::u16string_view s, std::u16string_view value, int32_t start, int32_t kind) {
    // The start has to name an existing character, with one exception: 0 is accepted for an empty
    // text.
    if (start < 0 || (start >= Size(s) && !(s.empty() && start == 0))) throw ERangeError();
    return LastIndexOfKind(s, value, start, kind);
}

int32_t StringPos(std::u16string_view s, std::u16string_view value) { return IndexOfKind(s, value, 0, 0); }

int32_t StringIndexOfAny(std::u16string_view s, std::u16string_view characters) {
    return StringIndexOfAnyFrom(s, characters, 0);
}

int32_t StringIndexOfAnyFrom(std::u16string_view s, std::u16string_view characters, int32_t start) {
    // Without this test a negative start would be cast to a huge position and give -1 instead of
    // an error.
    if (start < 0) throw ERangeError();
    if (static_cast<size_t>(start) >= s.size()) return -1;
    const size_t r = s.find_first_of(characters, static_cast<size_t>(start));
    return r == std::u16string_view::npos ? -1 : static_cast<int32_t>(r);
}

int32_t StringLastIndexOfAny(std::u16string_view s, std::u16string_view characters, int32_t count) {
    // The count is an exclusive upper bound and is cut to the text, so a count that is too large
    // raises nothing.
    const size_t end = count < 0 ? s.size() : std::min(s.size(), static_cast<size_t>(count));
    for (size_t i = end; i-- > 0;)
        if (characters.find(s[i]) != std::u16string_view::npos) return static_cast<int32_t>(i);
    return -1;
}

// Exact code units, and an empty value matches every text.
bool StringStartsWith(std::u16string_view s, std::u16string_view value) { return s.starts_with(value); }

bool StringEndsWith(std::u16string_view s, std::u16string_view value) { return s.ends_with(value); }

bool StringStartsWithComparison(std::u16string_view s, std::u16string_view value, int32_t kind) {
    // Needed before the slices: the text must hold at least as many units as the value. Only a
    // slice of equal length is compared, even where a culture could equate texts of different
    // lengths.
    if (value.size() > s.size()) return false;
    return AffixMatches(s.substr(0, value.size()), value, kind);
}

bool StringEndsWithComparison(std::u16string_view s, std::u16string_view value, int32_t kind) {
    if (value.size() > s.size()) return false;
    return AffixMatches(s.substr(s.size() - value.size()), value, kind);
}

// ---- editing ----

std::u16string StringReplace(std::u16string_view s, std::u16string_view oldValue, std::u16string_view newValue) {
    // An empty value would be found at i again and again without moving forward, so the loop below
    // would not end.
    if (oldValue.empty()) return std::u16string(s);
    std::u16string out;
    out.reserve(s.size());
    size_t i = 0;
    for (;;) {
        const size_t r = s.find(oldValue, i);
        if (r == std::u16string_view::npos) break;
        out.append(s.substr(i, r - i));
        out.append(newValue);
        // The search goes on behind the replaced part, so inserted text is not searched again and
        // matches do not overlap: replacing "aa" by "b" in "aaa" gives "ba".
        i = r + oldValue.size();
    }
    out.append(s.substr(i));
    return out;
}

void StringRemove(std::u16string& s, int32_t start, int32_t count) {
    CheckIndex(s, start);
    // Comparing with the remaining length avoids adding start and count, which could overflow.
    // Removing 0 characters at the very end is allowed.
    if (count < 0 || static_cast<size_t>(count) > s.size() - static_cast<size_t>(start)) throw ERangeError();
    s.erase(static_cast<size_t>(start), static_cast<size_t>(count));
}

void StringInsert(std::u16string& s, int32_t index, std::u16string_view value) {
    CheckIndex(s, index);
    s.insert(static_cast<size_t>(index), value);
}

std::u16string StringSubstring(std::u16string_view s, int32_t start, int32_t count) {
    CheckIndex(s, start);
    // A range that reaches past the end is an error here, not cut short as in
    // StringCompareSubstrings.
    if (count < 0 || static_cast<size_t>(count) > s.size() - static_cast<size_t>(start)) throw ERangeError();
    return std::u16string(s.substr(static_cast<size_t>(start), static_cast<size_t>(count)));
}

std::u16string StringSubstringFrom(std::u16string_view s, int32_t start) {
    CheckIndex(s, start);
    return std::u16string(s.substr(static_cast<size_t>(start)));
}

std::u16string StringPadLeft(std::u16string_view s, int32_t totalWidth, char16_t c) {
    std::u16string out;
    // Only a positive width may be cast to size_t. A text already as wide is returned whole, never
    // cut: "42" to width 5 with "0" gives "00042", to width 1 it stays "42".
    if (totalWidth > 0 && static_cast<size_t>(totalWidth) > s.size())
        out.assign(static_cast<size_t>(totalWidth) - s.size(), c);
    out.append(s);
    return out;
}

char16_t StringToChar(std::u16string_view s) { return s.size() == 1 ? s[0] : u'\uFFFF'; }

std::u16string StringToLowerCulture(std::u16string_view s, bool localeAware) {
    return localeAware ? TLocaleText::ToLower(s, CultureName()) : StringToLowerInvariant(s);
}

std::u16string StringToUpperCulture(std::u16string_view s, bool localeAware) {
    return localeAware ? LocaleUpper(s) : StringToUpperInvariant(s);
}

std::u16string StringToLowerInvariant(std::u16string_view s) { return AsciiLowerCase(s); }

// Changes ASCII letters only, so "é" stays as it is whatever the culture.
std::u16string StringToUpperInvariant(std::u16string_view s) { return AsciiUpperCase(s); }

std::u16string StringToUpperByCulture(std::u16string_view s, int32_t culture) {
    return culture == 1 ? LocaleUpper(s) : AsciiUpperCase(s);
}

// ---- splitting ----

TStringArray StringSplit(std::u16string_view s, std::u16string_view separators) {
    // An empty text gives one empty piece, so the result of this function has at least one
    // element.
    if (s.empty()) return {std::u16string()};
    // The two split functions call each other, but this does not loop: the other one returns the
    // whole text at once when there are no separators.
    if (separators.empty()) return StringSplitOptions(s, separators, false);
    TStringArray out;
    size_t begin = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        // The separators are a set of single characters, not one delimiter string. Neighbouring
        // ones keep the empty piece between them: ",a,,b" split at "," gives "", "a", "", "b".
        if (separators.find(s[i]) != std::u16string_view::npos) {
            out.emplace_back(s.substr(begin, i - begin));
            begin = i + 1;
        }
    }
    // The rest after the last separator is added even when empty, so "a," gives "a" and "".
    out.emplace_back(s.substr(begin));
    return out;
}

TStringArray StringSplitOptions(std::u16string_view s, std::u16string_view separators, bool removeEmpty) {
    if (!removeEmpty) {
        if (separators.empty()) return {std::u16string(s)};
        return StringSplit(s, separators);
    }
    // White space is the default only on this path; without removeEmpty, missing separators mean
    // no split at all.
    auto isSeparator = [&](char16_t c) {
        return separators.empty() ? CharIsWhiteSpace(c) : separators.find(c) != std::u16string_view::npos;
    };
    TStringArray out;
    size_t i = 0;
    // Each round skips a run of separators, then takes a run of other characters. A text of
    // separators alone gives an empty array, unlike StringSplit.
    while (i < s.size()) {
        while (i < s.size() && isSeparator(s[i])) ++i;
        const size_t begin = i;
        while (i < s.size() && !isSeparator(s[i])) ++i;
        // After trailing separators the second run is empty and must not become a piece.
        if (i > begin) out.emplace_back(s.substr(begin, i - begin));
    }
    return out;
}

int32_t CompareStringArrays(std::span<const std::u16string> a, std::span<const std::u16string> b) {
    // The size outranks the content: {"z"} sorts before {"a", "b"}.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    for (size_t i = 0; i < a.size(); ++i) {
        const int32_t r = StringCompare(a[i], b[i], 4);
        if (r != 0) return r;
    }
    return 0;
}

// ---- GUIDs, escapes, paths ----

namespace {

// Writes the highest digit first and keeps leading zeros: 0x1F with 4 digits gives "001f". Digits
// above the given count are dropped.
void AppendHex(std::u16string& out, uint32_t value, int digits) {
    static constexpr char16_t hex[] = u"0123456789abcdef";
    for (int i = digits - 1; i >= 0; --i) out += hex[(value >> (4 * i)) & 15];
}

// Takes both letter cases; -1 marks anything that is not a hexadecimal digit, which PercentDecode
// turns into its error.
int HexValue(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

} // namespace

// Does not check the range; the callers here do that first. For U+1F600 the remainder is 0xF600:
// its upper bits 0x3D give 0xD83D, its low ten bits 0x200 give 0xDE00.
void AppendCodePoint(std::u16string& out, char32_t cp) {
    if (cp < 0x10000) {
        out += static_cast<char16_t>(cp);
    } else {
        cp -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (cp >> 10));
        out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    }
}

// Length of the well-formed UTF-8 sequence at bytes[i] and its code point; 0 when there is none.
size_t Utf8Sequence(const std::vector<uint8_t>& bytes, size_t i, char32_t& cp) {
    // The caller must pass i below the size. When the result is 0, cp may be unset or half built
    // and must not be used.
    const uint8_t b0 = bytes[i];
    size_t len;
    char32_t min;
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    } else if ((b0 & 0xE0) == 0xC0) {
        // The lead byte gives the length and the first bits; min is the smallest code point that
        // needs this length. C0 80 decodes to 0, below 0x80, and is refused as overlong at the
        // end.
        len = 2, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    // Checked before any following byte is read, so a sequence cut off by the end of the data is
    // no sequence.
    if (bytes.size() - i < len) return 0;
    for (size_t k = 1; k < len; ++k) {
        if ((bytes[i + k] & 0xC0) != 0x80) return 0;
        // Each following byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        cp = (cp << 6) | (bytes[i + k] & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

std::u16string GuidToString(const TGuid& g) {
    std::u16string out;
    out.reserve(36);
    // The numeric fields are written by value, highest digit first, whatever the byte order in
    // memory. Of D4 the first two bytes form the fourth group and the other six the fifth.
    AppendHex(out, g.D1, 8);
    out += u'-';
    AppendHex(out, g.D2, 4);
    out += u'-';
    AppendHex(out, g.D3, 4);
    out += u'-';
    AppendHex(out, g.D4[0], 2);
    AppendHex(out, g.D4[1], 2);
    out += u'-';
    for (int i = 2; i < 8; ++i) AppendHex(out, g.D4[i], 2);
    return out;
}

std::u16string GuidToBracedString(const TGuid& guid) {
    std::u16string out = u"{";
    out.append(GuidToString(guid));
    out += u'}';
    return out;
}

std::u16string PercentDecode(std::u16string_view s) {
    // Nothing to decode, so the text is copied as it stands.
    if (s.find(u'%') == std::u16string_view::npos) return std::u16string(s);
    std::u16string out;
    out.reserve(s.size());
    std::vector<uint8_t> run;
    size_t i = 0;
    while (i < s.size()) {
        if (s[i] != u'%') {
            // Everything but "%" passes unchanged; a "+" is not turned into a space.
            out += s[i++];
            continue;
        }
        // Neighbouring escapes are gathered before decoding, because one character can take
        // several of them: "%C3%A9" gives a single "é".
        run.clear();
        while (i < s.size() && s[i] == u'%') {
            // A digit missing at the end of the text counts as invalid, which keeps both reads in
            // bounds.
            const int hi = i + 1 < s.size() ? HexValue(s[i + 1]) : -1;
            const int lo = i + 2 < s.size() ? HexValue(s[i + 2]) : -1;
            if (hi < 0 || lo < 0) {
                std::u16string message = u"'$";
                // Quotes up to two characters after the sign. The start i + 1 is at most the
                // length, so substr accepts it even for a "%" at the very end.
                message.append(s.substr(i + 1, 2));
                message.append(u"' is not a valid integer value");
                throw EConvertError(std::move(message));
            }
            run.push_back(static_cast<uint8_t>(hi * 16 + lo));
            i += 3;
        }
        // Escaped bytes that form UTF-8 are one character; any other byte stands for itself.
        for (size_t k = 0; k < run.size();) {
            char32_t cp;
            const size_t len = Utf8Sequence(run, k, cp);
            if (len == 0) {
                // Moves on by one byte only, so a valid sequence right behind a stray byte is
                // still recognised. A lone "%E9" becomes U+00E9 this way.
                out += static_cast<char16_t>(run[k++]);
            } else {
                AppendCodePoint(out, cp);
                k += len;
            }
        }
    }
    return out;
}

std::u16string MakeRelativePath(std::u16string_view basePath, std::u16string_view targetPath) {
    size_t common = 0;
    while (common < basePath.size() && common < targetPath.size() && basePath[common] == targetPath[common])
        ++common;
    // The shared prefix can end inside a name, so it is cut back to its last slash:
    // "xl/theme/a.xml" and "xl/themes/b.xml" share "xl/theme", but only the folder "xl/" counts,
    // and the result is "../themes/b.xml".
    const size_t slash = basePath.substr(0, common).rfind(u'/');
    const size_t from = slash == std::u16string_view::npos ? 0 : slash + 1;
    std::u16string_view rest = targetPath.substr(from);
    // With no folder in common, a leading slash in the target would end up doubled behind "../" or
    // make the result absolute.
    if (from == 0 && rest.starts_with(u'/')) rest.remove_prefix(1);
    std::u16string out;
    // Each slash left in the base is one folder to climb out of; the file name at its end adds
    // none.
    for (size_t i = from; i < basePath.size(); ++i)
        if (basePath[i] == u'/') out += u"../";
    out.append(rest);
    return out;
}

// ---- characters ----

bool CharIsDigit(char16_t c) { return (c >= u'0' && c <= u'9') || TLocaleText::IsDecimalDigit(c); }

// The ASCII answers are settled here: the date and number readers ask for every character they
// pass, and the Unicode tables cost many times the comparison.
bool CharIsLetter(char16_t c) {
    if (c < 0x80) return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
    return TLocaleText::IsLetter(c);
}

bool CharIsLetterOrDigit(char16_t c) { return TLocaleText::IsLetter(c) || TLocaleText::IsDecimalDigit(c); }

bool CharIsWhiteSpace(char16_t c) {
    // Of ASCII only the space is a Unicode separator.
    if (c < 0x80) return c == u' ' || (c >= 0x09 && c <= 0x0D);
    // U+0085 (next line) and U+00A0 (no-break space) are named directly; other characters above
    // ASCII count only if they are Unicode separators.
    return c == 0x85 || c == 0xA0 || TLocaleText::IsSeparator(c);
}

bool StringIsSurrogatePairAt(std::u16string_view s, int32_t index) {
    if (index < 0 || static_cast<size_t>(index) >= s.size()) throw EArgumentOutOfRangeException();
    const size_t i = static_cast<size_t>(index);
    // A low surrogate at the index, or a high one at the end of the text, gives false rather than
    // an error.
    return i + 1 < s.size() && s[i] >= 0xD800 && s[i] <= 0xDBFF && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF;
}

char16_t CharToLower(char16_t c) { return TLocaleText::ToLowerChar(c); }

char16_t CharToUpper(char16_t c) { return TLocaleText::ToUpperChar(c); }

char32_t CharCodePointAt(std::u16string_view s, int32_t index) {
    // Checked here although the pair test checks too, because that one raises a different
    // exception type.
    if (index < 0 || static_cast<size_t>(index) >= s.size()) throw ERangeError();
    const size_t i = static_cast<size_t>(index);
    if (StringIsSurrogatePairAt(s, index))
        return 0x10000 + ((static_cast<char32_t>(s[i]) - 0xD800) << 10) + (s[i + 1] - 0xDC00);
    // A surrogate without its partner comes back as its own value, so the result is not always a
    // valid code point.
    return s[i];
}

std::u16string CharFromCodePoint(int32_t codePoint) {
    if (codePoint < 0 || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        throw EArgumentOutOfRangeException();
    std::u16string out;
    AppendCodePoint(out, static_cast<char32_t>(codePoint));
    return out;
}

// ---- wildcards ----

namespace {

// One piece of a segment: a literal run, or (empty text) a "?" place.
struct TWildPiece {
    std::u16string Literal;
    bool AnyChar = false;
};

// The stretch of a pattern between two stars. It has no star inside and so covers a fixed number
// of UTF-16 units, which lets the matcher compute its position from the end of the text. A "?"
// covers one unit, so a surrogate pair needs two.
struct TWildSegment {
    std::vector<TWildPiece> Pieces;
    int32_t Length = 0; // characters of text it covers
};

// Stars are not stored as pieces: between two neighbouring segments one is implied, and the flags
// record those at the edges. HasStar tells "*" from an empty pattern, as neither has segments.
struct TWildPattern {
    std::vector<TWildSegment> Segments;
    bool HasStar = false;
    bool LeadingStar = false;
    bool TrailingStar = false;
};

// For example "a?c*d" gives a segment of length 3 with the pieces "a", any, "c", and one of length
// 1 with "d".
TWildPattern ParseWildcards(std::u16string_view pattern, bool generalEscapes) {
    TWildPattern p;
    TWildSegment seg;
    auto addLiteral = [&](char16_t c) {
        // A literal after a "?" needs a piece of its own; otherwise characters join the current
        // run, so a literal piece is never empty.
        if (seg.Pieces.empty() || seg.Pieces.back().AnyChar) seg.Pieces.push_back({});
        seg.Pieces.back().Literal += c;
        ++seg.Length;
    };
    auto endSegment = [&] {
        // Empty segments are dropped, so "**" acts like a single star.
        if (!seg.Pieces.empty()) p.Segments.push_back(std::move(seg));
        // The move leaves Length as it was, so the segment has to be reset for the next stretch.
        seg = TWildSegment();
    };
    for (size_t i = 0; i < pattern.size(); ++i) {
        const char16_t c = pattern[i];
        if (c == u'~') {
            if (generalEscapes) {
                // The escaped character is consumed here, so an escaped star never reaches the
                // star branch or sets its flags. A "~" at the very end is dropped in this mode and
                // literal in the other.
                if (i + 1 < pattern.size()) addLiteral(pattern[++i]);
                continue;
            }
            if (i + 1 < pattern.size() && (pattern[i + 1] == u'*' || pattern[i + 1] == u'?')) {
                addLiteral(pattern[++i]);
                continue;
            }
            addLiteral(c);
        } else if (c == u'*') {
            if (i == 0) p.LeadingStar = true;
            if (i + 1 == pattern.size()) p.TrailingStar = true;
            p.HasStar = true;
            endSegment();
        } else if (c == u'?') {
            seg.Pieces.push_back(TWildPiece{{}, true});
            ++seg.Length;
        } else {
            addLiteral(c);
        }
    }
    endSegment();
    return p;
}

bool SegmentMatchesAt(const TWildSegment& seg, std::u16string_view text, int32_t pos, int32_t kind) {
    // Ensures that the whole segment fits, so the compares below get valid positions and
    // full-length slices.
    if (pos < 0 || static_cast<int64_t>(pos) + seg.Length > static_cast<int64_t>(text.size())) return false;
    for (const TWildPiece& piece : seg.Pieces) {
        if (piece.AnyChar) {
            ++pos;
            continue;
        }
        const auto len = static_cast<int32_t>(piece.Literal.size());
        if (StringCompareSubstrings(text, pos, piece.Literal, 0, len, kind) != 0) return false;
        pos += len;
    }
    return true;
}

// Earliest start at or after pos where the segment matches; -1 when none.
int32_t FindSegment(const TWildSegment& seg, std::u16string_view text, int32_t pos, int32_t kind) {
    const int32_t n = Size(text);
    int32_t lead = 0; // "?" places before the first literal piece
    const TWildPiece* first = nullptr;
    for (const TWildPiece& piece : seg.Pieces) {
        if (!piece.AnyChar) {
            first = &piece;
            break;
        }
        ++lead;
    }
    // A segment of "?" alone fits at pos or, if too few characters remain, nowhere later either.
    if (first == nullptr) return SegmentMatchesAt(seg, text, pos, kind) ? pos : -1;
    int32_t from = pos + lead;
    // The added places can push from past the end, where the search would raise ERangeError
    // instead of reporting no match.
    while (from <= n) {
        const int32_t found = StringIndexOfFrom(text, first->Literal, from, kind);
        if (found < 0) return -1;
        if (SegmentMatchesAt(seg, text, found - lead, kind)) return found - lead;
        // Advances by one, not by the literal's length, so overlapping candidates are tried too.
        from = found + 1;
    }
    return -1;
}

} // namespace

bool WildcardMatches(std::u16string_view pattern, std::u16string_view text, int32_t kind, bool generalEscapes) {
    const TWildPattern p = ParseWildcards(pattern, generalEscapes);
    const int32_t n = Size(text);
    if (p.Segments.empty()) return p.HasStar || text.empty();
    int32_t pos = 0;
    const size_t count = p.Segments.size();
    for (size_t i = 0; i < count; ++i) {
        const TWildSegment& seg = p.Segments[i];
        const bool anchoredStart = i == 0 && !p.LeadingStar;
        const bool anchoredEnd = i + 1 == count && !p.TrailingStar;
        // The last segment without a star behind it must end the text, so its place is computed,
        // not searched: "*ab" on "abxab" tests position 3 and ignores the earlier "ab".
        if (anchoredEnd) {
            const int32_t start = n - seg.Length;
            // Keeps the segment from overlapping text already used: "ab*bc" on "abc" has pos 2 but
            // start 1 and fails. A pattern without stars must also begin at 0, so the lengths have
            // to agree.
            if (start < pos || (anchoredStart && start != pos)) return false;
            return SegmentMatchesAt(seg, text, start, kind);
        }
        if (anchoredStart) {
            if (!SegmentMatchesAt(seg, text, pos, kind)) return false;
            pos += seg.Length;
            continue;
        }
        // The earliest place leaves the most text for the later segments, and their lengths are
        // fixed, so no other placement has to be tried.
        const int32_t found = FindSegment(seg, text, pos, kind);
        if (found < 0) return false;
        pos = found + seg.Length;
    }
    return true;
}

int32_t WildcardIndexOf(std::u16string_view pattern, std::u16string_view text, int32_t start, int32_t kind) {
    CheckIndex(text, start);
    const TWildPattern p = ParseWildcards(pattern, true);
    // Stays at start for a leading star, which can take in everything from there, and for a
    // pattern without segments.
    int32_t result = start;
    int32_t pos = start;
    for (size_t i = 0; i < p.Segments.size(); ++i) {
        const TWildSegment& seg = p.Segments[i];
        // The first segment is searched for too, not tied to start, and text may follow the last
        // one: "b*d" in "abcde" from 0 finds "b" at 1, then "d" at 3, and returns 1.
        const int32_t found = FindSegment(seg, text, pos, kind);
        if (found < 0) return -1;
        if (i == 0 && !p.LeadingStar) result = found;
        pos = found + seg.Length;
    }
    return result;
}

} // namespace tabulo
