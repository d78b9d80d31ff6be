#pragma once
// ASCII-only text helpers for the texts of file formats (XML values, record and stream names,
// numbers kept as text): trimming, case mapping and caseless equality in which only ASCII
// characters take part. Every other code unit — a UTF-8 byte of 0x80 and above, a UTF-16 unit of
// U+0080 and above — is left as it is and never counts as blank.
//
// All of it is header-defined and constexpr for the readers' hot loops; only AsciiLowerCase and
// AsciiUpperCase allocate (the text they return).
#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>

namespace tabulo {

// ---- trimming ----

// Which characters a trim takes off. The readers differ here on purpose, so each names its set.
enum class TAsciiBlanks {
    Controls, // U+0000 to U+0020: every control character and the space ("c <= ' '")
    XmlSpace, // space, tab, CR and LF: the white space of XML
    SpaceTab, // space and tab
    Space,    // the space alone
};

template <TAsciiBlanks Set, class Char> constexpr bool IsAsciiBlank(Char c) {
    // Through the unsigned type: a UTF-8 byte above 0x7F in a signed char is no control.
    const auto u = static_cast<std::make_unsigned_t<Char>>(c);
    if constexpr (Set == TAsciiBlanks::Controls)
        return u <= 0x20;
    else if constexpr (Set == TAsciiBlanks::XmlSpace)
        return u == 0x20 || u == 0x09 || u == 0x0A || u == 0x0D;
    else if constexpr (Set == TAsciiBlanks::SpaceTab)
        return u == 0x20 || u == 0x09;
    else
        return u == 0x20;
}

// s without the leading and trailing characters for which isBlank holds (a view into s). For the
// trims whose blanks are no TAsciiBlanks set (Unicode white space, a set with U+00A0).
template <class Char, class IsBlank>
constexpr std::basic_string_view<Char> TrimWhere(std::basic_string_view<Char> s, IsBlank isBlank) {
    // remove_prefix/remove_suffix, not substr: no bounds check in the cell readers' loop.
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

// s without the blanks of Set at both ends; all blank or empty gives an empty view.
template <TAsciiBlanks Set = TAsciiBlanks::Controls>
constexpr std::u16string_view TrimAscii(std::u16string_view s) {
    return TrimWhere(s, [](char16_t c) { return IsAsciiBlank<Set>(c); });
}
template <TAsciiBlanks Set = TAsciiBlanks::Controls>
constexpr std::string_view TrimAscii(std::string_view s) {
    return TrimWhere(s, [](char c) { return IsAsciiBlank<Set>(c); });
}

// s without the blanks of Set at its start.
template <TAsciiBlanks Set = TAsciiBlanks::Controls>
constexpr std::string_view TrimAsciiStart(std::string_view s) {
    while (!s.empty() && IsAsciiBlank<Set>(s.front())) s.remove_prefix(1);
    return s;
}

// ---- case ----

// Only A-Z and a-z change; every other code unit is returned as it is.
constexpr char16_t AsciiToLower(char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
}
constexpr char16_t AsciiToUpper(char16_t c) {
    return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c;
}

constexpr bool IsAsciiDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Equal when only the case of ASCII letters differs (the same as comparing both upper-cased).
constexpr bool AsciiEqualsIgnoreCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (AsciiToLower(a[i]) != AsciiToLower(b[i])) return false;
    return true;
}

inline std::u16string AsciiLowerCase(std::u16string_view s) {
    std::u16string r(s);
    for (char16_t& c : r) c = AsciiToLower(c);
    return r;
}
inline std::u16string AsciiUpperCase(std::u16string_view s) {
    std::u16string r(s);
    for (char16_t& c : r) c = AsciiToUpper(c);
    return r;
}

} // namespace tabulo
