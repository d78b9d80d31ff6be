#pragma once
// The text encoding of a custom XML data part, sniffed from its byte-order mark or its XML
// declaration. Encodings are code pages of Platform/Text (65001 UTF-8, 1200/1201 UTF-16 LE/BE,
// 12000/12001 UTF-32 LE/BE); 0 stands for none.
#include <cstdint>
#include <span>
#include <string>

namespace tabulo {

struct TBomEncoding {
    int32_t CodePage = 0;
    // The bytes that follow the byte of an ASCII character in this encoding (3 for UTF-32LE).
    int32_t Tail = 0;
};

// The encoding that the first bytes suggest (a byte-order mark, or zero bytes around an ASCII
// character); fewer than 5 bytes give the default with tail 0.
TBomEncoding DetectBomEncoding(std::span<const uint8_t> bytes, int32_t defaultCodePage);

// The encoding an XML declaration at the start of text names, else the default. A name this
// machine does not know gives the default, and with a default set the declaration in text is
// rewritten to name the default's web name; with no default the result is 0.
int32_t DetectDeclaredEncoding(std::u16string& text, int32_t defaultCodePage);

// The encoding of a custom XML part: its byte-order mark, then the declaration read through the
// first '>'.
int32_t DetectEncoding(std::span<const uint8_t> bytes, int32_t defaultCodePage);

// A custom XML part's text: decoded with DetectEncoding(bytes, UTF-8) from the start up to the
// first byte that does not decode in that encoding (a byte it leaves undefined, an invalid sequence,
// a character the part's end cuts short), so that it never shows a character the part does not hold.
// A byte-order mark stays as U+FEFF.
struct TCustomXmlText {
    std::u16string Text;
    int32_t CodePage = 0;
    // How many bytes the text holds: all of the part's when the whole decodes.
    size_t DecodedBytes = 0;
};
TCustomXmlText ReadCustomXmlText(std::span<const uint8_t> bytes);

// ReadCustomXmlText(bytes).Text.
std::u16string DecodeCustomXmlText(std::span<const uint8_t> bytes);

} // namespace tabulo
