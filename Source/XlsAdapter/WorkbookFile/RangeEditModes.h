#pragma once
// How inserting, deleting and copying ranges through the workbook file moves what is beside them.
#include <cstdint>

namespace tabulo {

// Down modes act on rows, Right modes on columns. None: nothing moves (a copy lands over what is
// there); ShiftRow / ShiftCol: whole rows or columns are inserted or deleted; ShiftRange: only the
// range's own columns (rows) move.
enum class TTbuInsertMode : int32_t {
    NoneDown = 0,
    ShiftRowDown = 1,
    ShiftRangeDown = 2,
    NoneRight = 3,
    ShiftColRight = 4,
    ShiftRangeRight = 5,
};

// What a copy of a range carries.
enum class TRangeCopyMode : int32_t {
    All = 0,
    OnlyFormulas = 1,
    None = 2,
    Formats = 5,
};

// What clearing a range removes.
enum class TClearMode : int32_t {
    All = 0,
    Values = 1,
    Formats = 2,
};

} // namespace tabulo
