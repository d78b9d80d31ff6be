#pragma once
// Conversions between the library's UTF-16 text and UTF-8 at the edges (file names, tool output,
// exception what() texts). Invalid sequences become U+FFFD; nothing here throws.
#include <cstddef>
#include <string>
#include <string_view>

namespace tabulo {

std::string ToUtf8(std::u16string_view s);
// Appends one code point (at most U+10FFFF) as UTF-8, for writers that treat some characters
// apart.
void AppendUtf8(std::string& out, char32_t c);
std::u16string FromUtf8(std::string_view s);
// Appends UTF-8 as UTF-16. Encoded surrogates (as made from _xD800_ escapes or UTF-16 input with
// unpaired halves) come back as the same code units; malformed bytes become U+FFFD.
void AppendUtf8AsUtf16(std::u16string& out, const char* p, size_t n);
// Latin-1/ASCII literal to UTF-16, for tables of plain texts.
std::u16string FromAscii(std::string_view s);
// The n bytes at src, each a character U+0000..U+00FF, written to dst as UTF-16 code units (room
// for n). Eight at a time: stored texts that keep one byte a character are widened for every
// cell shown.
void WidenLatin1(const char* src, size_t n, char16_t* dst);

} // namespace tabulo
