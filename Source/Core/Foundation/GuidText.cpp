/*
 * Converts GUIDs to and from braced text and makes random ones. Formatting and parsing agree that
 * the first three fields are numbers written highest digit first, so a GUID survives the round
 * trip on any byte order.
 */
#include "Source/Core/Foundation/GuidText.h"

#include <random>

#include "Source/Core/Foundation/Errors.h"

namespace tabulo {

namespace {

int32_t Hex(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

void AppendHex(std::u16string& out, uint64_t value, int32_t digits) {
    static constexpr char16_t Digits[] = u"0123456789ABCDEF";
    // Takes the highest digit first, which pads with zeros: 0x2A in 4 digits gives "002A".
    for (int32_t i = digits - 1; i >= 0; --i) out += Digits[(value >> (4 * i)) & 0xF];
}

} // namespace

std::u16string GuidToText(const TGuid& g) {
    std::u16string s = u"{";
    AppendHex(s, g.D1, 8);
    s += u'-';
    AppendHex(s, g.D2, 4);
    s += u'-';
    AppendHex(s, g.D3, 4);
    s += u'-';
    for (int32_t i = 0; i < 8; ++i) {
        if (i == 2) s += u'-';
        AppendHex(s, g.D4[i], 2);
    }
    return s + u"}";
}

bool TryTextToGuid(std::u16string_view text, TGuid& guid) {
    // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
    if (text.size() != 38 || text.front() != u'{' || text.back() != u'}') return false;
    uint8_t bytes[16];
    size_t at = 1;
    for (int32_t i = 0; i < 16; ++i) {
        // Hyphen positions, counted with the brace at 0. The length check above keeps every read
        // in range, as the last digit pair is at 35 and 36.
        if (at == 9 || at == 14 || at == 19 || at == 24) {
            if (text[at] != u'-') return false;
            ++at;
        }
        const int32_t hi = Hex(text[at]), lo = Hex(text[at + 1]);
        if (hi < 0 || lo < 0) return false;
        bytes[i] = uint8_t(hi * 16 + lo);
        at += 2;
    }
    TGuid g;
    g.D1 = uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
    g.D2 = uint16_t(bytes[4] << 8 | bytes[5]);
    g.D3 = uint16_t(bytes[6] << 8 | bytes[7]);
    for (int32_t i = 0; i < 8; ++i) g.D4[i] = bytes[8 + i];
    // Assigned only here, so a failed parse leaves the caller's value untouched.
    guid = g;
    return true;
}

TGuid TextToGuid(std::u16string_view text) {
    TGuid g;
    if (!TryTextToGuid(text, g)) throw EConvertError();
    return g;
}

TGuid NewGuid() {
    // One engine per thread, seeded once, so no lock is needed.
    static thread_local std::mt19937_64 engine{std::random_device{}()};
    const uint64_t a = engine(), b = engine();
    TGuid g;
    g.D1 = uint32_t(a >> 32);
    g.D2 = uint16_t(a >> 16);
    // Keeps 12 random bits and sets the version digit to 4.
    g.D3 = uint16_t((a & 0x0FFF) | 0x4000);
    for (int32_t i = 0; i < 8; ++i) g.D4[i] = uint8_t(b >> (8 * i));
    // Sets the top two bits to binary 10, the variant, giving 0x80 to 0xBF.
    g.D4[0] = uint8_t((g.D4[0] & 0x3F) | 0x80);
    return g;
}

} // namespace tabulo
