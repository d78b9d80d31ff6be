/*
 * Classifies UTF-16 code units and maps case with ICU's character properties. The string mappings
 * share one template that walks code points and writes each result at the position it was read
 * from, which keeps positions aligned. The single-unit functions look at no neighbours and know no
 * culture.
 */
#include "Platform/Text/Locale.h"

#include <unicode/uchar.h>
#include <unicode/utf16.h>


namespace tabulo {

namespace {

int8_t CharType(char16_t c) { return u_charType(c); }

bool IsTurkic(std::u16string_view cultureName) {
    // Only the language part counts, so "tr", "tr-TR" and "az_Latn" all qualify.
    auto lang = cultureName.substr(0, cultureName.find_first_of(u"-_"));
    return lang == u"tr" || lang == u"az" || lang == u"TR" || lang == u"AZ";
}

template <bool Upper> std::u16string MapCase(std::u16string_view s, std::u16string_view cultureName) {
    const bool turkic = IsTurkic(cultureName);
    std::u16string out;
    out.resize(s.size());
    const int32_t n = static_cast<int32_t>(s.size());
    int32_t i = 0;
    while (i < n) {
        const int32_t start = i;
        UChar32 c;
        U16_NEXT(s.data(), i, n, c);
        UChar32 m;
        // In Turkic text "i" pairs with U+0130 and "I" with U+0131, so "izmir" starts with U+0130
        // in upper case.
        if (turkic && Upper && c == U'i') m = 0x0130;
        else if (turkic && !Upper && c == U'I') m = 0x0131;
        else m = Upper ? u_toupper(c) : u_tolower(c);
        // Keep the length: a mapping that would change the number of code units is not taken.
        if (U16_LENGTH(m) != i - start) m = c;
        // U16_APPEND advances its index, so it works on a copy and leaves i at the next code
        // point.
        int32_t k = start;
        UBool err = false;
        U16_APPEND(out.data(), k, n, m, err);
        if (err) out[start] = s[start];
    }
    return out;
}

} // namespace

bool TLocaleText::IsDecimalDigit(char16_t c) { return CharType(c) == U_DECIMAL_DIGIT_NUMBER; }

// Half of a surrogate pair has a category of its own, so it is not a letter here.
bool TLocaleText::IsLetter(char16_t c) {
    switch (CharType(c)) {
    case U_UPPERCASE_LETTER:
    case U_LOWERCASE_LETTER:
    case U_TITLECASE_LETTER:
    case U_MODIFIER_LETTER:
    case U_OTHER_LETTER:
        return true;
    default:
        return false;
    }
}

// Tab and line feed are control characters in Unicode and give false; a no-break space gives true.
bool TLocaleText::IsSeparator(char16_t c) {
    switch (CharType(c)) {
    case U_SPACE_SEPARATOR:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
        return true;
    default:
        return false;
    }
}

char16_t TLocaleText::ToLowerChar(char16_t c) {
    if (U16_IS_SURROGATE(c)) return c;
    const UChar32 m = u_tolower(c);
    return m <= 0xFFFF ? static_cast<char16_t>(m) : c;
}

char16_t TLocaleText::ToUpperChar(char16_t c) {
    if (U16_IS_SURROGATE(c)) return c;
    const UChar32 m = u_toupper(c);
    return m <= 0xFFFF ? static_cast<char16_t>(m) : c;
}

std::u16string TLocaleText::ToLower(std::u16string_view s, std::u16string_view cultureName) {
    return MapCase<false>(s, cultureName);
}

std::u16string TLocaleText::ToUpper(std::u16string_view s, std::u16string_view cultureName) {
    return MapCase<true>(s, cultureName);
}

} // namespace tabulo
