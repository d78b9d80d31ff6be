#pragma once
// The cultures number formats read: the culture in force, and the cultures that locale brackets
// such as [$-407] name.
#include <cstdint>
#include <string>
#include <string_view>

#include "Source/Core/Foundation/FormatSettings.h"

namespace tabulo {

// The settings of the culture in force for display text.
const TFormatSettings& CurrentFormatCulture();
// A culture by name ("de-DE"); nullptr when the platform has no such culture. The result lives as
// long as the library.
const TFormatSettings* FormatCultureByName(std::u16string_view name);

// The locale-identifier table of format brackets such as [$-407]; "" for an unknown identifier.
std::u16string_view LcidToCultureName(int32_t lcid);

// Appends a separator; a culture without one (0) appends nothing.
inline void AppendSeparator(std::u16string& out, char16_t separator) {
    if (separator != 0) out.push_back(separator);
}

} // namespace tabulo
