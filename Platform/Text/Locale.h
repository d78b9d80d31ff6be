#pragma once
// Unicode character classes and length-preserving case mapping (over ICU). Culture data and
// locale-aware comparison are in Culture.h.
//
// Case mapping here never changes the length of a text: every code point maps to one code point
// (the simple mappings), so positions found in a mapped text are positions in the original.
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
    // Simple per-code-point mappings with the rules of a culture ("tr-TR", "az": dotted and
    // dotless i); the length never changes. An empty culture name means the language-neutral rules.
    static std::u16string ToLower(std::u16string_view s, std::u16string_view cultureName);
    static std::u16string ToUpper(std::u16string_view s, std::u16string_view cultureName);
};

} // namespace tabulo
