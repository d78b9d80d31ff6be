#pragma once
// Names the format's schema gives at a few places the readers walk, so that a name neither read nor
// listed is known for a damaged one (a name listed but not modelled passes in silence).
#include <span>
#include <string_view>

namespace tabulo::schema_names {

#include "Source/XlsAdapter/Xlsx/SchemaNames.inc"

inline bool Lists(std::span<const std::u16string_view> names, std::u16string_view name) {
    for (std::u16string_view n : names)
        if (n == name) return true;
    return false;
}

} // namespace tabulo::schema_names
