#pragma once
// A cell value as plain text, for the string helpers of the foundation that take cell values.
#include <string>

#include "Source/Core/Values/CellValue.h"

namespace tabulo {

// "" for an empty value, "TRUE"/"FALSE" for a Boolean, else the value's own text.
inline std::u16string CellValueToText(const TCellValue& value) {
    if (value.IsEmpty()) return {};
    if (value.IsBoolean()) return BooleanToFormulaText(value.AsBoolean());
    return value.ToString();
}

// The value's own text conversion.
inline std::u16string CellValueToTextDirect(const TCellValue& value) { return value.ToString(); }

} // namespace tabulo
