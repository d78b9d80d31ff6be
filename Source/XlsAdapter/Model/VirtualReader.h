#pragma once
// What the workbook load asks of the virtual-mode reader of the file object. In virtual mode
// cells are handed to the reader instead of being stored, and the reader decides which sheets
// are read at all and in which order.
#include <cstdint>
#include <string>

namespace tabulo {

class TVirtualReader {
public:
    virtual ~TVirtualReader() = default;

    // The start event, fired once the globals are read.
    virtual void StartReading() = 0;
    // True when the start event named no sheet, or the cell-read event stopped reading and named
    // no further sheet.
    virtual bool IsFinished() const = 0;
    // True when the reader wants no (further) sheet read.
    virtual bool NoSheetToRead() const = 0;
    // The name of the next sheet to read; empty when none is named.
    virtual std::u16string NextSheetName() const = 0;
    // Clears the stop flag once a sheet has been chosen.
    virtual void ClearStop() = 0;
    // Drops the formula lookups of the sheet read before.
    virtual void ClearSheetFormulas() = 0;
    // The end-of-sheet step, with the 1-based number of the sheet just read.
    virtual void EndSheet(int32_t sheetNumber) = 0;
};

} // namespace tabulo
