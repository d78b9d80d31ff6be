/*
 * Converts text between UTF-16, UTF-8 and one-byte characters, with no state kept between calls.
 * ToUtf8 pairs surrogates itself and leaves the byte layout to AppendUtf8, while FromAscii only
 * makes room for WidenLatin1. The two UTF-8 decoders size their output at one unit per input byte,
 * write through a pointer and cut the rest. They differ on bad input: FromUtf8 replaces encoded
 * surrogates and AppendUtf8AsUtf16 keeps them.
 */
#include "Source/Core/Foundation/Utf.h"

#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tabulo {

// The value is not checked: a surrogate would come out as three bytes, so ToUtf8 replaces lone
// halves before calling. U+20AC takes the three-byte branch and gives E2 82 AC.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string ToUtf8(std::u16string_view s) {
    // Most displayed texts are ASCII: their bytes are written in one pass into room made once.
    std::string out(s.size(), '\0');
    size_t i = 0;
    for (; i < s.size() && s[i] < 0x80; ++i) out[i] = static_cast<char>(s[i]);
    // Cuts the zeros after the ASCII run, so that the appends below continue right behind it.
    out.resize(i);
    if (i == s.size()) return out;
    // A remaining unit needs at most three bytes, and a pair four for its two units. With 2 ASCII
    // units and 3 others this reserves 5 + 6 = 11, that is 2 + 3 * 3.
    out.reserve(s.size() + (s.size() - i) * 2);
    for (; i < s.size(); ++i) {
        char32_t c = s[i];
        // D83D DE00 becomes 0x10000 + 0xF400 + 0x200 = U+1F600. A high half at the end of the text
        // fails the bounds test and falls to the replacement below.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        AppendUtf8(out, c);
    }
    return out;
}

std::u16string FromUtf8(std::string_view s) {
    // No sequence gives more UTF-16 units than it has bytes: the output is written in place and
    // cut to its length at the end, and a run of ASCII is copied without the decoding steps.
    std::u16string result(s.size(), u'\0');
    char16_t* put = result.data();
    size_t i = 0;
    const size_t n = s.size();
    // False past the end, so a sequence cut short is replaced byte by byte instead of being read
    // beyond the text.
    auto cont = [&](size_t k) { return k < n && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80; };
    while (i < n) {
        unsigned char b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            *put++ = b;
            ++i;
            continue;
        }
        char32_t c;
        size_t len;
        if ((b & 0xE0) == 0xC0 && cont(i + 1)) {
            c = ((b & 0x1F) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3F);
            len = 2;
            // An overlong form is consumed whole: C0 80 gives one U+FFFD here but two in
            // AppendUtf8AsUtf16.
            if (c < 0x80) c = 0xFFFD;
        } else if ((b & 0xF0) == 0xE0 && cont(i + 1) && cont(i + 2)) {
            c = ((b & 0x0F) << 12) | ((static_cast<unsigned char>(s[i + 1]) & 0x3F) << 6) |
                (static_cast<unsigned char>(s[i + 2]) & 0x3F);
            len = 3;
            if (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
        } else if ((b & 0xF8) == 0xF0 && cont(i + 1) && cont(i + 2) && cont(i + 3)) {
            c = ((b & 0x07) << 18) | ((static_cast<unsigned char>(s[i + 1]) & 0x3F) << 12) |
                ((static_cast<unsigned char>(s[i + 2]) & 0x3F) << 6) | (static_cast<unsigned char>(s[i + 3]) & 0x3F);
            len = 4;
            if (c < 0x10000 || c > 0x10FFFF) c = 0xFFFD;
        } else {
            c = 0xFFFD;
            len = 1;
        }
        if (c >= 0x10000) {
            c -= 0x10000;
            *put++ = static_cast<char16_t>(0xD800 + (c >> 10));
            *put++ = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            *put++ = static_cast<char16_t>(c);
        }
        i += len;
    }
    result.resize(static_cast<size_t>(put - result.data()));
    return result;
}

std::u16string FromAscii(std::string_view s) {
    std::u16string out(s.size(), u'\0');
    WidenLatin1(s.data(), s.size(), out.data());
    return out;
}

void WidenLatin1(const char* src, size_t n, char16_t* dst) {
    const auto* p = reinterpret_cast<const uint8_t*>(src);
    // The overlapping last block starts at n - 8, which would lie before the buffer for shorter
    // texts.
    if (n < 8) {
        for (size_t i = 0; i < n; ++i)
            dst[i] = p[i];
        return;
    }
    // Blocks of eight bytes widened at once; the last block overlaps the one before it, so no loop
    // is left for the rest.
    auto block = [](const uint8_t* from, char16_t* to) {
#if defined(__SSE2__)
        const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(from));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_unpacklo_epi8(bytes, _mm_setzero_si128()));
#else
        for (int k = 0; k < 8; ++k)
            to[k] = from[k];
#endif
    };
    for (size_t i = 0; i + 8 <= n; i += 8)
        block(p + i, dst + i);
    // For n = 11 the loop writes units 0 to 7 and this block 3 to 10; units 3 to 7 get the same
    // values again.
    if (n % 8 != 0) block(p + n - 8, dst + n - 8);
}

void AppendUtf8AsUtf16(std::u16string& out, const char* src, size_t n) {
    const size_t old = out.size();
    out.resize(old + n);
    char16_t* d = out.data() + old;
    const auto* p = reinterpret_cast<const uint8_t*>(src);
    const uint8_t* e = p + n;
    while (p < e) {
        while (e - p >= 8) {
            uint64_t w;
            std::memcpy(&w, p, 8);
            // Tests the top bit of all eight bytes at once, whatever the byte order. A block with
            // a non-ASCII byte goes through the steps below one character at a time.
            if (w & 0x8080808080808080ULL) break;
            for (int i = 0; i < 8; ++i) d[i] = p[i];
            d += 8;
            p += 8;
        }
        if (p >= e) break;
        const uint8_t c = *p;
        if (c < 0x80) {
            *d++ = c;
            ++p;
            continue;
        }
        auto cont = [&](ptrdiff_t i) { return p + i < e && (p[i] & 0xC0) == 0x80; };
        // Lead bytes C0 and C1 could only start overlong forms, so they fall to the replacement
        // branch.
        if (c >= 0xC2 && c < 0xE0 && cont(1)) {
            *d++ = static_cast<char16_t>((c & 0x1F) << 6 | (p[1] & 0x3F));
            p += 2;
        } else if (c >= 0xE0 && c < 0xF0 && cont(1) && cont(2)) {
            const uint32_t cp = (c & 0x0Fu) << 12 | (p[1] & 0x3Fu) << 6 | (p[2] & 0x3Fu);
            // Only the lead byte is consumed, and its continuation bytes are then replaced one by
            // one: E0 80 80 gives three U+FFFD. Surrogates pass, so ED A0 80 gives D800.
            if (cp < 0x800) {
                *d++ = 0xFFFD;
                ++p;
                continue;
            }
            *d++ = static_cast<char16_t>(cp);
            p += 3;
        } else if (c >= 0xF0 && c < 0xF5 && cont(1) && cont(2) && cont(3)) {
            const uint32_t cp = (c & 0x07u) << 18 | (p[1] & 0x3Fu) << 12 | (p[2] & 0x3Fu) << 6 | (p[3] & 0x3Fu);
            if (cp < 0x10000 || cp > 0x10FFFF) {
                *d++ = 0xFFFD;
                ++p;
                continue;
            }
            *d++ = static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            *d++ = static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
            p += 4;
        } else {
            *d++ = 0xFFFD;
            ++p;
        }
    }
    out.resize(static_cast<size_t>(d - out.data()));
}

} // namespace tabulo
