#include "Source/XlsAdapter/Biff/OleProperty.h"

#include "Platform/Text/CodePages.h"

namespace tabulo {

std::u16string LazyEncoding::GetString(std::span<const uint8_t> bytes) const {
    if (bytes.empty()) return {};
    bool ascii = true;
    for (uint8_t b : bytes) ascii = ascii && b < 0x80;
    if (ascii) return std::u16string(bytes.begin(), bytes.end());
    return TCodePages::Decode(FCodePage, bytes);
}

std::u16string TUnconvertedString::ToString(const LazyEncoding& encoding) const {
    size_t n = Bytes.size();
    if (IsUtf16) {
        n &= ~static_cast<size_t>(1);
        while (n >= 2 && Bytes[n - 1] == 0 && Bytes[n - 2] == 0) n -= 2;
        std::u16string text(n / 2, u'\0');
        for (size_t i = 0; i < n / 2; ++i) text[i] = static_cast<char16_t>(Bytes[2 * i] | Bytes[2 * i + 1] << 8);
        return text;
    }
    while (n > 0 && Bytes[n - 1] == 0) --n;
    return encoding.GetString(std::span<const uint8_t>(Bytes.data(), n));
}

TOleProperty TOleProperty::FromUnconverted(TUnconvertedString s) {
    TOleProperty p;
    p.Kind = String;
    p.Bytes = std::move(s.Bytes);
    p.IsUtf16 = s.IsUtf16;
    p.IsUnconverted = true;
    return p;
}

TOleProperty TOleProperty::FromText(std::u16string text) {
    TOleProperty p;
    p.Kind = String;
    p.Text = std::move(text);
    return p;
}

TOleProperty TOleProperty::FromInt(int64_t v) {
    TOleProperty p;
    p.Kind = Integer;
    p.IntValue = v;
    return p;
}

TOleProperty TOleProperty::FromFloat(double v) {
    TOleProperty p;
    p.Kind = Float;
    p.FloatValue = v;
    return p;
}

TOleProperty TOleProperty::FromDateTime(double v) {
    TOleProperty p;
    p.Kind = DateTime;
    p.FloatValue = v;
    return p;
}

TOleProperty TOleProperty::FromBool(bool v) {
    TOleProperty p;
    p.Kind = Boolean;
    p.BoolValue = v;
    return p;
}

TOleProperty TOleProperty::FromBlob(std::vector<uint8_t> bytes) {
    TOleProperty p;
    p.Kind = Blob;
    p.Bytes = std::move(bytes);
    return p;
}

TOleProperty TOleProperty::FromName(int32_t id, TUnconvertedString name) {
    TOleProperty p;
    p.Kind = Name;
    p.NameId = id;
    p.Bytes = std::move(name.Bytes);
    p.IsUtf16 = name.IsUtf16;
    p.IsUnconverted = true;
    return p;
}

} // namespace tabulo
