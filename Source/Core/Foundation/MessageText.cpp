#include "Source/Core/Foundation/MessageText.h"

namespace tabulo {

std::u16string ValueForMessage(std::u16string_view value) {
    constexpr size_t Shown = 40;
    // A longer value would bury the message; its length still tells what was there.
    if (value.size() <= Shown + 20) return std::u16string(value);
    // Not between the two halves of a surrogate pair.
    const size_t shown = value[Shown - 1] >= 0xD800 && value[Shown - 1] <= 0xDBFF ? Shown - 1 : Shown;
    std::u16string result(value.substr(0, shown));
    result += u"... (";
    for (const char c : std::to_string(value.size())) result += static_cast<char16_t>(c);
    result += u" characters)";
    return result;
}

} // namespace tabulo
