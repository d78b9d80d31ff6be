#pragma once
// Decoding of the 8-bit and UTF-16 texts of binary workbooks and property sets.
#include <cstdint>
#include <memory>
#include <string>

#include "Platform/Text/CodePages.h"
#include "Source/Core/Foundation/BitOps.h"

namespace tabulo {

// Decodes with a code page, but opens the code page's converter only for the first text that is
// not plain 7-bit: most texts of binary workbooks are ASCII. Not for use by two threads at once.
class LazyEncoding {
public:
    explicit LazyEncoding(int32_t codePage) : FCodePage(codePage) {}

    int32_t CodePage() const { return FCodePage; }
    bool IsUtf16() const { return FCodePage == 1200; }
    // True once the converter exists.
    bool HasEncoding() const { return FEncoding != nullptr; }

    // The first count bytes as text (count beyond the bytes raises ERangeError).
    std::u16string GetString(TByteSpan bytes, int64_t count) const;
    std::u16string GetString(TByteSpan bytes) const { return GetString(bytes, static_cast<int64_t>(bytes.size())); }

private:
    int32_t FCodePage;
    // Made on first need; decoding does not change what the object stands for.
    mutable std::unique_ptr<TEncoding> FEncoding;
};

// Text bytes as a file stored them, decoded once the code page is known.
struct TUnconvertedString {
    TBytes Bytes;
    bool IsUtf16 = false;

    static TUnconvertedString Create(TBytes bytes, bool isUtf16) { return {std::move(bytes), isUtf16}; }
    // Trailing zero bytes (zero code units for UTF-16) are dropped; UTF-16 is little-endian, other
    // bytes go through the encoding.
    std::u16string ToString(const LazyEncoding& encoding) const;
};

// The web name of an encoding's code page ("Windows-1252", "shift_jis", ...); "" when unlisted.
std::u16string EncodingWebName(const TEncoding& encoding);
std::u16string EncodingWebName(int32_t codePage);

} // namespace tabulo
