#pragma once
// Rows and columns of the workbook file's interface are 1-based; each is checked against the
// grid before it is turned into the model's 0-based index (core errors 3 and 4).
#include <cstdint>

#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Values/CellAddress.h"

namespace tabulo {

inline void CheckRow(int32_t row) {
    if (row < 1 || row > TbuConsts::MaxRowCount) TbuMessages::RaiseError(TTbuErr::InvalidRowIndex, {row});
}

inline void CheckCol(int32_t col) {
    if (col < 1 || col > TbuConsts::MaxColumnCount) TbuMessages::RaiseError(TTbuErr::InvalidColumnIndex, {col});
}

} // namespace tabulo
