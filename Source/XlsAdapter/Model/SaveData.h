#pragma once
// The context of one binary save, made by the writer for each save and handed to every record.
#include <climits>
#include <cstdint>

namespace tabulo {

class IValueWorkbook;
class TWorkbookGlobals;
class TBorderList;

// Records a save may be asked to leave out.
enum TSaveExclusions : uint32_t {
    // The SELECTION records of sheet windows.
    SaveExcludeSelections = 0x02,
    // The workbook window record (WINDOW1).
    SaveExcludeWorkbookWindow = 0x04,
};

struct TSaveData {
    IValueWorkbook* File = nullptr;
    TBorderList* Borders = nullptr;
    TWorkbookGlobals* Globals = nullptr;
    // Bit 0: raise adapter error 36 for a sheet with more than 1023 manual page breaks instead of
    // reporting it to the trace.
    uint8_t ErrorActions = 0;
    // Bit 0: leave WRITEACCESS out (repeatable dumps only).
    uint8_t Options = 0;
    // TSaveExclusions flags.
    uint32_t Excluded = 0;
    // 0-based sheet being written.
    int32_t SheetIndex = 0;
    // Number of style XFs written before the cell XFs, and the extra offset of cell XFs.
    int32_t StyleXFCount = 0;
    int32_t XFOffset = 0;

    bool Excludes(uint32_t flag) const { return (Excluded & flag) != 0; }

    // The XF number written into the file for a cell XF: negative gives 0, cell XF 0 gives 15,
    // others follow the style XFs.
    int32_t GetBiff8FromCellXF(int32_t xf) const {
        if (xf < 0) return 0;
        if (xf == 0) return 15;
        const int64_t n = static_cast<int64_t>(xf) + StyleXFCount + XFOffset;
        // Out-of-range results stay out of range so that the writer's limit check refuses them.
        if (n > INT32_MAX) return INT32_MAX;
        if (n < 0) return -1;
        return static_cast<int32_t>(n);
    }
};

} // namespace tabulo
