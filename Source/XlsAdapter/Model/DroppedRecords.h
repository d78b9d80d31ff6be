#pragma once
// Reports a record, an element or a part that is left out of the model because its contents
// cannot be used.
#include <cstdint>
#include <string>
#include <string_view>

namespace tabulo {

class Exception;

// Whether an error raised while reading a piece of a file must end the load rather than cost that
// piece: the errors the caller's settings ask for (a missing part, an invalid hyperlink) and a
// wrong password.
bool EndsTheLoad(const Exception& e);

// A trace report that the part (or parts) named by what cannot be read and is left out; part, line
// and column (1-based; empty and -1 where unknown) place where reading stopped.
void ReportDroppedPart(std::u16string_view what, const std::u16string& reason, const std::u16string& fileName,
                       const std::u16string& part = std::u16string(), int64_t line = -1, int64_t column = -1);

// A trace report (adapter message 14 followed by the reason, when there is one) naming the record
// id. In a binary load, for the record being read, the loader holds it and tells the reports of
// one record kind as one, with their count and the first one's place.
void ReportDroppedRecord(int32_t recordId, std::u16string_view reason);

} // namespace tabulo
