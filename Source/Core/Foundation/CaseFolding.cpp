#include "Source/Core/Foundation/CaseFolding.h"

#include "Platform/Text/Culture.h"
#include "Source/Core/Foundation/FormatSettings.h"
#include "Source/Core/Foundation/Hash.h"

namespace tabulo {

namespace {

const std::u16string& CasingCulture() { return TTabuloFormatSettings::Machine().LocaleName(); }

bool AsciiFastPath(std::u16string_view s) {
    static const bool special = TCulture::HasSpecialAsciiCasing(CasingCulture());
    if (special) return false;
    for (char16_t c : s)
        if (c >= 0x80) return false;
    return true;
}

constexpr char16_t AsciiLower(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; }

} // namespace

std::u16string LowerCase(std::u16string_view s) {
    if (AsciiFastPath(s)) {
        std::u16string out(s);
        for (auto& c : out) c = AsciiLower(c);
        return out;
    }
    return TCulture::ToLower(s, CasingCulture());
}

int32_t HashLowerCase(std::u16string_view s) {
    if (AsciiFastPath(s)) return static_cast<int32_t>(murmur_detail::HashUnits(s, 0, [](char16_t c) { return AsciiLower(c); }));
    return MurmurHash3String(TCulture::ToLower(s, CasingCulture()));
}

bool EqualsLowerCase(std::u16string_view a, std::u16string_view b) {
    if (AsciiFastPath(a) && AsciiFastPath(b)) {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
        return true;
    }
    return LowerCase(a) == LowerCase(b);
}

} // namespace tabulo
