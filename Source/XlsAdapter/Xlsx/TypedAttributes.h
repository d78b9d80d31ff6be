#pragma once
// How Open XML simple types are read from attribute text throughout the library: numbers in the
// invariant format, percentages in thousandths of a percent or with a percent sign, DrawingML
// lengths in EMUs or with a unit suffix, ranges in A1 notation.
#include <cstdint>
#include <string_view>
#include <vector>

#include "Source/Core/Values/CellAddress.h"

namespace tabulo {

double ParseXmlDouble(std::u16string_view text);
int32_t ParseXmlInt32(std::u16string_view text);
int64_t ParseXmlInt64(std::u16string_view text);
// Hexadecimal digits without prefix, as a 64-bit integer.
int64_t ParseXmlHex64(std::u16string_view text);
// A percentage as a fraction: "50%" and "50000" both give 0.5.
double ParseXmlPercent(std::u16string_view text);
// A DrawingML coordinate in EMUs: "2.54cm", "1pt", "1pi", or a plain count of EMUs.
int64_t ParseXmlCoordinate(std::u16string_view text);
// A range in A1 notation; zero-based unless oneBased.
TXlsCellRange ParseXmlRange(std::u16string_view text, bool oneBased);
// Ranges separated by blanks.
std::vector<TXlsCellRange> ParseXmlRangeList(std::u16string_view text, bool oneBased);

} // namespace tabulo
