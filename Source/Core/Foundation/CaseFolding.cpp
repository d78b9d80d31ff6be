#include "Source/Core/Foundation/CaseFolding.h"

#include "Platform/Text/Locale.h"
#include "Source/Core/Foundation/AsciiText.h"
#include "Source/Core/Foundation/FormatSettings.h"
#include "Source/Core/Foundation/Hash.h"

namespace tabulo {

namespace {

// The machine culture's name as a language tag.
const std::u16string& CasingCulture() {
    static const std::u16string name(TTabuloFormatSettings::Machine().LocaleName());
    return name;
}

bool AsciiFastPath(std::u16string_view s) {
    // Turkic rules map "I" to a dotless i, so ASCII text needs the full mapping there.
    static const bool special = CasingCulture().rfind(u"tr", 0) == 0 || CasingCulture().rfind(u"az", 0) == 0;
    if (special) return false;
    for (char16_t c : s)
        if (c >= 0x80) return false;
    return true;
}

} // namespace

std::u16string LowerCase(std::u16string_view s) {
    if (AsciiFastPath(s)) return AsciiLowerCase(s);
    return TLocaleText::ToLower(s, CasingCulture());
}

int32_t HashLowerCase(std::u16string_view s) {
    if (AsciiFastPath(s))
        return static_cast<int32_t>(
            murmur_detail::HashUnits(s, 0, [](char16_t c) { return AsciiToLower(c); }));
    return MurmurHash3String(TLocaleText::ToLower(s, CasingCulture()));
}

bool EqualsLowerCase(std::u16string_view a, std::u16string_view b) {
    if (AsciiFastPath(a) && AsciiFastPath(b)) return AsciiEqualsIgnoreCase(a, b);
    return LowerCase(a) == LowerCase(b);
}

} // namespace tabulo
