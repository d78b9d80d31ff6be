#pragma once
// Where a report's subject stands in a package: the part and the line and column of the tag the
// reader stood on when the place was taken, before the element is read past.
#include <cstdint>
#include <string>

namespace tabulo {

class TOpenXmlReader;
class TTabuloErrorInfo;

struct TTagPlace {
    std::u16string Part;
    int64_t Line = -1, Column = -1;  // 1-based, the column counting bytes; -1 where unknown
    TTagPlace() = default;
    explicit TTagPlace(TOpenXmlReader& reader);
    bool Known() const { return !Part.empty(); }
    // The place in the report's fields (nothing for an unknown one).
    void Place(TTabuloErrorInfo& info) const;
};

} // namespace tabulo
