#pragma once
// How a message quotes a value taken from a file.
#include <string>
#include <string_view>

namespace tabulo {

// The value as it stands, or, when longer than a message can show, its first characters and its
// length ("WWWW... (40000 characters)").
std::u16string ValueForMessage(std::u16string_view value);

} // namespace tabulo
