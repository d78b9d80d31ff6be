#pragma once
// Roman numerals in the five forms of the ROMAN function, from classic (0) to most compact (4).
#include <cstdint>
#include <string>

namespace tabulo {

// number >= 0 (0 gives ""); forms outside 1..4 write the classic form; numbers above 3999 repeat
// "M". A negative number is a caller's error and raises EArgumentException.
std::u16string ToRoman(int32_t form, int32_t number);

} // namespace tabulo
