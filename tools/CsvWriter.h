#pragma once
// Writing displayed cell texts as CSV: UTF-8, fields quoted as RFC 4180 asks (a field holding a
// comma, a quote, CR or LF is enclosed in quotes, its quotes doubled), rows ended by CR LF.
#include <cstdint>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <tabulo/Utf.h>

namespace tabulo {

// The characters that put a field in quotes, as bits of their codes: LF, CR, quote and comma.
inline constexpr uint64_t QuotedChars = (uint64_t(1) << '\n') | (uint64_t(1) << '\r') | (uint64_t(1) << '"') | (uint64_t(1) << ',');

inline void AppendCsvField(std::string& line, std::u16string_view text) {
    // One pass for the usual field, ASCII without anything to quote: its bytes go straight into
    // the line. Characters that call for quotes are all ASCII, so the UTF-8 of the rest is
    // searched byte by byte without looking into its sequences.
    const size_t start = line.size();
    line.resize(start + text.size());
    char* out = line.data() + start;
    bool quote = false;
    size_t i = 0;
#if defined(__SSE2__)
    // Eight characters a step while they are all ASCII.
    const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF80));
    int quoteHits = 0;
    for (; i + 8 <= text.size(); i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(v, high), _mm_setzero_si128())) != 0xFFFF) break;
        const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(v, _mm_set1_epi16(',')), _mm_cmpeq_epi16(v, _mm_set1_epi16('"'))),
                                         _mm_or_si128(_mm_cmpeq_epi16(v, _mm_set1_epi16('\r')), _mm_cmpeq_epi16(v, _mm_set1_epi16('\n'))));
        quoteHits |= _mm_movemask_epi8(hit);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(v, v));
    }
    quote = quoteHits != 0;
#endif
    for (; i < text.size() && text[i] < 0x80; ++i) {
        const char16_t c = text[i];
        quote |= c < 64 && ((QuotedChars >> c) & 1) != 0;
        out[i] = static_cast<char>(c);
    }
    if (i < text.size()) {
        line.resize(start + i);
        const size_t tail = line.size();
        line += ToUtf8(text.substr(i));
        for (size_t k = tail; k < line.size() && !quote; ++k) {
            const unsigned char c = static_cast<unsigned char>(line[k]);
            quote = c < 64 && ((QuotedChars >> c) & 1) != 0;
        }
    }
    if (!quote) return;
    const std::string field = line.substr(start);
    line.resize(start);
    line += '"';
    for (char c : field) {
        if (c == '"') line += '"';
        line += c;
    }
    line += '"';
}

} // namespace tabulo
