#pragma once
// Conversion between single- and multi-byte code pages and the library's UTF-16 text.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tabulo {

class TCodePages {
public:
    // The program's "system ANSI code page".
    static constexpr int AnsiCodePage = 1252;

    // Decodes bytes of a Windows/DOS code page (1252, 1250, 437, 932, ...); bytes the code page
    // cannot map become U+FFFD. An unknown code page decodes as Windows-1252.
    static std::u16string Decode(int codePage, std::span<const uint8_t> bytes);
    // Encodes into a code page; characters it cannot hold become "?".
    static std::string Encode(int codePage, std::u16string_view text);
    // True when this machine can convert the code page.
    static bool IsSupported(int codePage);
};

} // namespace tabulo
