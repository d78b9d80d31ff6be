#pragma once
// The reading events of the workbook-file object and their arguments: the start of reading, each
// cell read in virtual mode, and the end of every open.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Source/Core/Values/CellValue.h"

namespace tabulo {

class TExcelFile;

// A cell as the read event hands it over; sheet, row and column 1-based.
struct TVirtualCellValue {
    int32_t Sheet = 0;
    int32_t Row = 0;
    int32_t Col = 0;
    TCellValue Value;
    int32_t XF = 0;
};

struct TVirtualCellStartReadingEventArgs {
    std::vector<std::u16string> SheetNames;
    // The first sheet to read; empty reads none.
    std::u16string SheetToRead;
};

struct TVirtualCellReadEventArgs {
    TVirtualCellValue Cell;
    std::u16string NextSheet;
    std::vector<std::u16string> SheetNames;
    bool StopReading = false;
};

struct TVirtualCellEndReadingEventArgs {};

using TVirtualCellStartReadingEvent = std::function<void(TExcelFile& sender, TVirtualCellStartReadingEventArgs&)>;
using TVirtualCellReadEvent = std::function<void(TExcelFile& sender, TVirtualCellReadEventArgs&)>;
using TVirtualCellEndReadingEvent = std::function<void(TExcelFile& sender, TVirtualCellEndReadingEventArgs&)>;

} // namespace tabulo
