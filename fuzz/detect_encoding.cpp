// Fuzzes the encoding detection of custom XML data parts: the whole input is the part's bytes.
// The part is decoded as the workbook would decode it, and its declaration, read as text, goes
// through the declaration rule with and without a default.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "Source/XlsAdapter/Features/CustomXmlEncoding.h"

using namespace tabulo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    (void)DetectBomEncoding(bytes, 65001);
    (void)DetectBomEncoding(bytes, 0);
    (void)DetectEncoding(bytes, 0);
    std::u16string text = DecodeCustomXmlText(bytes);
    std::u16string copy = text;
    (void)DetectDeclaredEncoding(copy, 0);
    (void)DetectDeclaredEncoding(text, 65001);
    return 0;
}
