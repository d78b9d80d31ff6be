/*
 * Packs every three bytes into a 24-bit number and cuts it into four 6-bit indexes into the
 * alphabet, then pads what is left over.
 */
#include "Source/Core/Foundation/Base64.h"

namespace tabulo {

namespace {
constexpr char16_t Alphabet[] = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr size_t GroupsPerLine = 19;
} // namespace

void Base64EncodeToWriter(std::u16string& writer, TByteSpan bytes) {
    const size_t n = bytes.size();
    const size_t groups = n / 3;
    // Reserves the exact final length: 58 bytes need 80 characters plus one line break, 82 in all.
    writer.reserve(writer.size() + (n + 2) / 3 * 4 + groups / GroupsPerLine * 2);
    const uint8_t* p = bytes.data();
    for (size_t g = 0; g < groups; ++g, p += 3) {
        const uint32_t v = (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
        writer += Alphabet[v >> 18];
        writer += Alphabet[(v >> 12) & 63];
        writer += Alphabet[(v >> 6) & 63];
        writer += Alphabet[v & 63];
        if ((g + 1) % GroupsPerLine == 0) writer += u"\r\n";
    }
    const size_t rest = n - groups * 3;
    // p already points at the one or two bytes left. The single byte 0x4D gives indexes 19 and 16,
    // then two pads: "TQ==".
    if (rest > 0) {
        const uint32_t v = (uint32_t(p[0]) << 16) | (rest == 2 ? uint32_t(p[1]) << 8 : 0u);
        writer += Alphabet[v >> 18];
        writer += Alphabet[(v >> 12) & 63];
        writer += rest == 2 ? Alphabet[(v >> 6) & 63] : u'=';
        writer += u'=';
    }
}

std::u16string Base64Encode(TByteSpan bytes) {
    std::u16string out;
    Base64EncodeToWriter(out, bytes);
    return out;
}

} // namespace tabulo
