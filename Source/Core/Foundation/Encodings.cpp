/*
 * Turns stored text bytes into UTF-16 strings. Text already in UTF-16 is assembled here from byte
 * pairs, while other bytes go to LazyEncoding, which widens 7-bit text itself and keeps the
 * converter it creates for later calls.
 */
#include "Source/Core/Foundation/Encodings.h"

namespace tabulo {

std::u16string LazyEncoding::GetString(TByteSpan bytes, int64_t count) const {
    if (count == 0) return {};
    detail::CheckFits(bytes.size(), 0, count);
    const TByteSpan part = bytes.first(static_cast<size_t>(count));
    // Once the converter exists, 7-bit texts go through it too. A high byte abandons the partial
    // copy, and the whole span is decoded again.
    if (!FEncoding) {
        std::u16string ascii(part.size(), u'\0');
        bool plain = true;
        for (size_t i = 0; i < part.size(); ++i) {
            if (part[i] >= 0x80) {
                plain = false;
                break;
            }
            ascii[i] = part[i];
        }
        if (plain) return ascii;
        FEncoding = TEncoding::Create(FCodePage);
    }
    return FEncoding->GetString(part);
}

std::u16string TUnconvertedString::ToString(const LazyEncoding& encoding) const {
    if (IsUtf16) {
        // Bytes 41 00 00 00 count as two units, then one, giving "A".
        size_t units = Bytes.size() / 2;
        while (units > 0 && Bytes[2 * units - 2] == 0 && Bytes[2 * units - 1] == 0) --units;
        std::u16string out(units, u'\0');
        for (size_t i = 0; i < units; ++i)
            out[i] = static_cast<char16_t>(LoadUInt16LE(Bytes.data() + 2 * i));
        return out;
    }
    size_t n = Bytes.size();
    while (n > 0 && Bytes[n - 1] == 0) --n;
    if (n == 0) return {};
    return encoding.GetString(Bytes, static_cast<int64_t>(n));
}

std::u16string EncodingWebName(const TEncoding& encoding) { return TCodePages::WebName(encoding.CodePage()); }

std::u16string EncodingWebName(int32_t codePage) { return TCodePages::WebName(codePage); }

} // namespace tabulo
