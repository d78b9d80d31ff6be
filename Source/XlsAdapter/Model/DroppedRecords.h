#pragma once
// Reports a record that is left out of the model because its contents cannot be used.
#include <cstdint>
#include <string_view>

namespace tabulo {

// A trace report (adapter message 14 followed by the reason) naming the record id.
void ReportDroppedRecord(int32_t recordId, std::u16string_view reason);

} // namespace tabulo
