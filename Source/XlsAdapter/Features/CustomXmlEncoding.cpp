/*
 * Works out which code page a custom XML part is written in and decodes the part with it. The
 * leading bytes give a first guess, and that guess decodes just the head of the part through the
 * first '>'. An encoding that the head's XML declaration names then replaces the guess. The order
 * matters: the declaration can't be read until the width and byte order of its characters are
 * known. No state is kept between calls.
 */
#include "Source/XlsAdapter/Features/CustomXmlEncoding.h"

#include <algorithm>
#include <string_view>

#include "Platform/Text/CodePages.h"
#include "Source/Core/Foundation/Encodings.h"

namespace tabulo {

namespace {

constexpr int32_t Utf8 = 65001;
constexpr int32_t Utf16Le = 1200;
constexpr int32_t Utf16Be = 1201;

bool IsXmlBlank(char16_t c) { return c == u'\t' || c == u'\n' || c == u'\r' || c == 16 || c == u' '; }

bool StartsWith(std::span<const uint8_t> b, std::initializer_list<uint8_t> pattern, size_t at = 0) {
    if (b.size() < at + pattern.size()) return false;
    return std::equal(pattern.begin(), pattern.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
}

} // namespace

TBomEncoding DetectBomEncoding(std::span<const uint8_t> b, int32_t defaultCodePage) {
    if (b.size() < 5) return {defaultCodePage, 0};
    // "then x": the byte after the pattern is not zero; "after x": byte 0 is not zero.
    const int32_t utf32Be = TCodePages::CodePageOfName(u"utf-32BE");
    const int32_t utf32Le = TCodePages::CodePageOfName(u"utf-32");
    if (StartsWith(b, {0x00, 0x00, 0xFE, 0xFF})) return {utf32Be, 0};
    // Has to come before the UTF-16LE tests, since this mark also begins with FF FE.
    if (StartsWith(b, {0xFF, 0xFE, 0x00, 0x00})) return {utf32Le, 3};
    if (StartsWith(b, {0xFE, 0xFF}) && b[2] != 0) return {Utf16Be, 0};
    if (StartsWith(b, {0xFF, 0xFE}) && b[2] != 0) return {Utf16Le, 1};
    if (StartsWith(b, {0xEF, 0xBB, 0xBF})) return {Utf8, 0};
    if (StartsWith(b, {0x00, 0x00, 0x00}) && b[3] != 0) return {utf32Be, 0};
    // 3C 00 00 00 is '<' in UTF-32LE. It would also pass the UTF-16LE test for 3C 00 below, so the
    // longer pattern goes first.
    if (b[0] != 0 && StartsWith(b, {0x00, 0x00, 0x00}, 1)) return {utf32Le, 3};
    if (b[0] == 0 && b[1] != 0) return {Utf16Be, 0};
    if (b[0] != 0 && b[1] == 0) return {Utf16Le, 1};
    return {Utf8, 0};
}

int32_t DetectDeclaredEncoding(std::u16string& text, int32_t defaultCodePage) {
    constexpr std::u16string_view Start = u"<?xml";
    constexpr std::u16string_view Keyword = u"encoding";
    if (text.size() < Start.size() || std::u16string_view(text).substr(0, Start.size()) != Start)
        return defaultCodePage;
    const size_t n = text.size();
    size_t i = Start.size();
    size_t matched = 0;
    const auto skipBlanks = [&] {
        while (i < n && IsXmlBlank(text[i])) ++i;
    };
    // Blanks are skipped before each letter. In <?xml version="1.0" encoding="x"?> the v fails
    // against e, the scan jumps to the blank after "1.0", and matching starts again there.
    while (matched < Keyword.size()) {
        if (i >= n) return defaultCodePage;
        if (text[i - 1] == u'?' && text[i] == u'>') return defaultCodePage;
        skipBlanks();
        if (i >= n) return defaultCodePage;
        if (text[i] == Keyword[matched]) {
            ++matched;
            ++i;
        } else {
            matched = 0;
            ++i;
            while (i < n && !IsXmlBlank(text[i])) ++i;
        }
    }
    skipBlanks();
    if (i >= n || text[i] != u'=') return defaultCodePage;
    ++i;
    skipBlanks();
    if (i >= n || (text[i] != u'"' && text[i] != u'\'')) return defaultCodePage;
    const size_t open = i;
    const size_t close = text.find(text[open], open + 1);
    if (close == std::u16string::npos || close == open + 1) return defaultCodePage;
    std::u16string_view name(text.data() + open + 1, close - open - 1);
    if (const int32_t known = TCodePages::CodePageOfName(name)) return known;
    if (defaultCodePage == 0) return 0;
    // name is a view into text and must not be used after this edit.
    text.replace(open + 1, close - open - 1, EncodingWebName(defaultCodePage));
    return defaultCodePage;
}

int32_t DetectEncoding(std::span<const uint8_t> bytes, int32_t defaultCodePage) {
    const TBomEncoding bom = DetectBomEncoding(bytes, defaultCodePage);
    // The size test also keeps begin() + 1 within an empty span.
    if (bom.CodePage == 0 || bytes.size() < 2) return bom.CodePage;
    // In UTF-16LE '>' is 3E 00: found at byte 76 with a tail of 1, it makes the head 78 bytes. In
    // UTF-16BE it is 00 3E, so the tail is 0.
    const auto gt = std::find(bytes.begin() + 1, bytes.end(), uint8_t{0x3E});
    if (gt == bytes.end()) return bom.CodePage;
    // The declaration runs through '>' and the rest of its character, but never past the data.
    const size_t end = std::min(static_cast<size_t>(gt - bytes.begin()) + 1 + static_cast<size_t>(bom.Tail),
                                bytes.size());
    std::u16string head = TCodePages::Decode(bom.CodePage, bytes.first(end));
    // head is a local copy, so a rewritten name is dropped here and only the code page gets out.
    return DetectDeclaredEncoding(head, bom.CodePage);
}

TCustomXmlText ReadCustomXmlText(std::span<const uint8_t> bytes) {
    TCustomXmlText read;
    const int32_t codePage = DetectEncoding(bytes, Utf8);
    read.CodePage = codePage != 0 ? codePage : Utf8;
    read.DecodedBytes = TCodePages::DecodeWhole(read.CodePage, bytes, read.Text);
    return read;
}

std::u16string DecodeCustomXmlText(std::span<const uint8_t> bytes) { return ReadCustomXmlText(bytes).Text; }

} // namespace tabulo
