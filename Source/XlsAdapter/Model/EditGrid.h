#pragma once
// The grid a range edit keeps to. The model holds 1048576 rows and 16384 columns whatever file it
// came from, but a binary file keeps only 65536 and 256: an edit of such a workbook must leave
// nothing past them, or the workbook could no longer be written as what it is. The workbook-file
// object, which knows the file format, sets the grid around each range edit it hands to the
// workbook; an edit made without it keeps to the model's grid.
#include <cstdint>

#include "Source/Core/Values/CellAddress.h"

namespace tabulo {

struct TEditGrid {
    int32_t LastRow = TbuConsts::MaxRowIndex; // 0-based
    int32_t LastCol = TbuConsts::MaxColumnIndex;
};

class TEditGridScope {
public:
    explicit TEditGridScope(TEditGrid grid) : FPrevious(Slot()) { Slot() = grid; }
    ~TEditGridScope() { Slot() = FPrevious; }
    TEditGridScope(const TEditGridScope&) = delete;
    TEditGridScope& operator=(const TEditGridScope&) = delete;

    // The grid of the edit under way on this thread.
    static TEditGrid Current() { return Slot(); }

private:
    static TEditGrid& Slot() {
        thread_local TEditGrid grid;
        return grid;
    }
    TEditGrid FPrevious;
};

} // namespace tabulo
