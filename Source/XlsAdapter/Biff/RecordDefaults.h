#pragma once
// The fixed fields of the record kinds whose place in the workbook counts (an XF or a FONT is
// found by its position among the others) or that the model keeps and reads later: a record of
// such a kind that ends before its fixed fields is completed with the values the format gives
// the missing fields, instead of being left out.
#include <cstdint>
#include <span>

namespace tabulo {

// The bytes of the fixed fields of a record kind as a record holding only defaults has them, in
// the layout of the generation (2, 3, 4, 5 or 8) that reads the record; empty for the kinds that
// have none here. A record of at least this length keeps every byte it has.
std::span<const uint8_t> FixedFieldDefaults(int32_t id, int32_t generation);

} // namespace tabulo
