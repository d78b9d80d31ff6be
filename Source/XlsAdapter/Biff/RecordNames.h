#pragma once
// The names the file format gives its record kinds, for messages that point at one record of a
// binary workbook.
#include <cstdint>
#include <string>
#include <string_view>

namespace tabulo {

// "XF" for 0x00E0 and the XF ids of the older generations; empty for an id without a name here.
std::u16string_view BiffRecordName(int32_t id);

// "the XF record (0x00E0) at stream position 1234": the record named by its kind and where its
// header starts in the workbook stream.
std::u16string DescribeBiffRecord(int32_t id, int64_t position);

} // namespace tabulo
