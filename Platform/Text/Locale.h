#pragma once
// Unicode character classes, case mapping and locale-aware comparison (over ICU).
//
// Text is UTF-16 as the library keeps it. Case mapping here never changes the length of a text:
// every code point maps to one code point (the simple mappings), so positions found in a mapped
// text are positions in the original.
#include <cstdint>
#include <string>
#include <string_view>

namespace tabulo {

class TLocaleText {
public:
    // ---- character classes of one UTF-16 code unit ----
    static bool IsDecimalDigit(char16_t c);   // Unicode category Nd
    static bool IsLetter(char16_t c);         // Lu, Ll, Lt, Lm, Lo
    static bool IsSeparator(char16_t c);      // Zs, Zl, Zp

    // ---- case ----
    // Simple single code-unit mappings; surrogates map to themselves.
    static char16_t ToLowerChar(char16_t c);
    static char16_t ToUpperChar(char16_t c);
    // Simple per-code-point mappings with the rules of the locale (Turkish and Azeri dotted and
    // dotless i); the length never changes. An empty locale name means the root rules.
    static std::u16string ToLower(std::u16string_view s, std::string_view localeName);
    static std::u16string ToUpper(std::u16string_view s, std::string_view localeName);

    // ---- comparison ----
    // Collation order of the locale (a BCP 47 tag such as "de-DE", or "" for the root order):
    // negative, 0 or positive. ignoreCase compares letters and accents but not case.
    static int32_t Compare(std::u16string_view a, std::u16string_view b, std::string_view localeName,
                           bool ignoreCase);

    // The process's default locale as a BCP 47 tag ("en-US" when it cannot be told).
    static std::string DefaultLocaleName();
};

} // namespace tabulo
