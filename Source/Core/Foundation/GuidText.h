#pragma once
// GUIDs in their braced text form, "{00020820-0000-0000-C000-000000000046}": the first three
// fields as numbers, the last eight bytes in order.
#include <string>
#include <string_view>

#include "Source/Core/Foundation/Guid.h"

namespace tabulo {

// Upper-case hexadecimal digits, with braces.
std::u16string GuidToText(const TGuid& guid);
// Exactly the braced form (either case of digits); false for anything else.
bool TryTextToGuid(std::u16string_view text, TGuid& guid);
// As TryTextToGuid; EConvertError for a text that is no GUID.
TGuid TextToGuid(std::u16string_view text);
// A new random GUID (version 4).
TGuid NewGuid();

} // namespace tabulo
