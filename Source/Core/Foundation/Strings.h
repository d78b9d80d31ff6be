#pragma once
// String operations of the library: 0-based positions in UTF-16 code units, comparison kinds,
// character classes, splitting, GUID and percent-escape texts, relative paths and the wildcard
// matcher of the criteria and text-search functions.
//
// Comparison kinds (the same numbers everywhere in the library):
//   0 and 4  exact (4 compares as if the shorter text went on with zero code units)
//   1 and 5  ASCII case-insensitive (only A-Z fold to a-z)
//   2        locale-aware, case-sensitive (culture in force)
//   3        locale-aware, ignoring case
// Any other kind: equality is false, comparison 0, searches exact.
//
// A position outside its text raises ERangeError unless an operation says otherwise.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Source/Core/Foundation/Guid.h"

namespace tabulo {

using TStringArray = std::vector<std::u16string>;

inline bool StringIsNullOrEmpty(std::u16string_view s) { return s.empty(); }

bool StringEquals(std::u16string_view a, std::u16string_view b, int32_t kind);
int32_t StringCompare(std::u16string_view a, std::u16string_view b, int32_t kind);
// StringCompare of the two substrings of that length, each cut short at the end of its text.
int32_t StringCompareSubstrings(std::u16string_view a, int32_t indexA, std::u16string_view b, int32_t indexB,
                                int32_t length, int32_t kind);

int32_t StringIndexOf(std::u16string_view s, std::u16string_view value, int32_t kind);
int32_t StringIndexOfFrom(std::u16string_view s, std::u16string_view value, int32_t start, int32_t kind);
// As StringIndexOfFrom, but -1 unless the match starts below start + count.
int32_t StringIndexOfFromCount(std::u16string_view s, std::u16string_view value, int32_t start, int32_t kind,
                               int32_t count);
int32_t StringLastIndexOf(std::u16string_view s, std::u16string_view value, int32_t kind);
// The last match that starts at or before start.
int32_t StringLastIndexOfFrom(std::u16string_view s, std::u16string_view value, int32_t start, int32_t kind);
int32_t StringPos(std::u16string_view s, std::u16string_view value);
int32_t StringIndexOfAny(std::u16string_view s, std::u16string_view characters);
// -1 when start is beyond the text.
int32_t StringIndexOfAnyFrom(std::u16string_view s, std::u16string_view characters, int32_t start);
// The last position below count (count < 0: the whole text).
int32_t StringLastIndexOfAny(std::u16string_view s, std::u16string_view characters, int32_t count);

bool StringStartsWith(std::u16string_view s, std::u16string_view value);
bool StringEndsWith(std::u16string_view s, std::u16string_view value);
// Kinds 1, 3 and 5 compare locale-aware ignoring case; every other kind is case-sensitive.
bool StringStartsWithComparison(std::u16string_view s, std::u16string_view value, int32_t kind);
bool StringEndsWithComparison(std::u16string_view s, std::u16string_view value, int32_t kind);

std::u16string StringReplace(std::u16string_view s, std::u16string_view oldValue, std::u16string_view newValue);
void StringRemove(std::u16string& s, int32_t start, int32_t count);
void StringInsert(std::u16string& s, int32_t index, std::u16string_view value);
std::u16string StringSubstring(std::u16string_view s, int32_t start, int32_t count);
std::u16string StringSubstringFrom(std::u16string_view s, int32_t start);
std::u16string StringPadLeft(std::u16string_view s, int32_t totalWidth, char16_t c);
// The only character of a one-character text; U+FFFF for any other length.
char16_t StringToChar(std::u16string_view s);

std::u16string StringToLowerCulture(std::u16string_view s, bool localeAware);
std::u16string StringToUpperCulture(std::u16string_view s, bool localeAware);
std::u16string StringToLowerInvariant(std::u16string_view s);
std::u16string StringToUpperInvariant(std::u16string_view s);
// culture 1: locale-aware upper case; anything else: ASCII only.
std::u16string StringToUpperByCulture(std::u16string_view s, int32_t culture);

TStringArray StringSplit(std::u16string_view s, std::u16string_view separators);
// removeEmpty: separators are the given characters, or white space when none are given; empty
// pieces are dropped.
TStringArray StringSplitOptions(std::u16string_view s, std::u16string_view separators, bool removeEmpty);

// The shorter array first, then element by element with kind 4: -1, 0 or 1.
int32_t CompareStringArrays(std::span<const std::u16string> a, std::span<const std::u16string> b);

// 36 lower-case characters, no braces.
std::u16string GuidToString(const TGuid& guid);
std::u16string GuidToBracedString(const TGuid& guid);

// "%" followed by two hexadecimal digits stands for a byte; runs of such bytes that form valid
// UTF-8 give their characters, any other byte the character of the same code. A "%" without two
// hexadecimal digits after it raises EConvertError.
std::u16string PercentDecode(std::u16string_view s);

// Appends a code point as one or two UTF-16 units.
void AppendCodePoint(std::u16string& out, char32_t cp);
// The length of the well-formed UTF-8 sequence at bytes[i] with its code point in cp; 0 when there
// is none (overlong forms, surrogates and code points past U+10FFFF are not well formed).
size_t Utf8Sequence(const std::vector<uint8_t>& bytes, size_t i, char32_t& cp);

// The target as seen from the folder of base ("xl/worksheets/sheet1.xml", "xl/media/image1.png"
// gives "../media/image1.png").
std::u16string MakeRelativePath(std::u16string_view basePath, std::u16string_view targetPath);

struct TUri {
    std::u16string Text;
    int32_t Kind = 0;
    static TUri Create(std::u16string text, int32_t kind) { return TUri{std::move(text), kind}; }
    const std::u16string& ToString() const { return Text; }
};

// ---- character classes and case of one UTF-16 code unit ----

bool CharIsDigit(char16_t c);
bool CharIsLetter(char16_t c);
bool CharIsLetterOrDigit(char16_t c);
bool CharIsWhiteSpace(char16_t c);
// Raises EArgumentOutOfRangeException for an index outside the text.
bool StringIsSurrogatePairAt(std::u16string_view s, int32_t index);
char16_t CharToLower(char16_t c);
char16_t CharToUpper(char16_t c);
inline char16_t CharToLowerCulture(char16_t c, int32_t /*culture*/) { return CharToLower(c); }
inline char16_t CharToUpperCulture(char16_t c, int32_t /*culture*/) { return CharToUpper(c); }
// The code point at index (a surrogate pair gives one); ERangeError for a bad index.
char32_t CharCodePointAt(std::u16string_view s, int32_t index);
// EArgumentOutOfRangeException above U+10FFFF and inside the surrogate range.
std::u16string CharFromCodePoint(int32_t codePoint);

// ---- wildcards: "*" any run, "?" one character, "~" escapes ----

// The whole text matches the pattern. With general escapes every "~" makes the next character
// literal; without, only "~*" and "~?" are escapes.
bool WildcardMatches(std::u16string_view pattern, std::u16string_view text, int32_t kind, bool generalEscapes);
// Where the first match at or after start begins (general escapes); -1 when there is none.
int32_t WildcardIndexOf(std::u16string_view pattern, std::u16string_view text, int32_t start, int32_t kind);

} // namespace tabulo
