#pragma once
// Conversions between the library's UTF-16 text and UTF-8 at the edges (file names, tool output,
// exception what() texts). Invalid sequences become U+FFFD; nothing here throws.
#include <string>
#include <string_view>

namespace tabulo {

std::string ToUtf8(std::u16string_view s);
std::u16string FromUtf8(std::string_view s);
// Latin-1/ASCII literal to UTF-16, for tables of plain texts.
std::u16string FromAscii(std::string_view s);

} // namespace tabulo
