#pragma once
// The few workbook operations the conversions use, as one narrow interface: the workbook-file
// object plugs in behind it for real files (TXlsFileReader), and an in-memory workbook
// (TMemoryWorkbook) for tests and benchmarks. Rows and columns are 1-based, on the active sheet.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <tabulo/CellValue.h>
#include <tabulo/RichString.h>

namespace tabulo {

// What the checks of a cell's typed value need of it, without a copy of the value.
struct TCellPeek {
    TCellType Kind = TCellType::Empty;
    // A number's or a date's number; a formula's stored number.
    double Number = 0;
    // A formula's stored result: fvEmpty when the workbook stores none.
    int32_t ResultType = fvEmpty;
};

class IWorkbookReader {
public:
    virtual ~IWorkbookReader() = default;
    // Opens the workbook with automatic format detection; its active sheet becomes current.
    virtual void Open(const std::u16string& fileName) = 0;
    // Selects a sheet by name (compared without case); raises when there is none.
    virtual void SetActiveSheetByName(const std::u16string& name) = 0;
    // The name of the current sheet, as messages give it.
    virtual std::u16string ActiveSheetName() = 0;
    virtual int32_t RowCount() = 0;
    virtual int32_t ColCount() = 0;
    // The text the cell displays through its number format; the empty rich text for no cell.
    virtual TRichString GetStringFromCell(int32_t row, int32_t col) = 0;
    // The typed value; a formula comes with its stored result (its text may be left out).
    virtual TCellValue GetCellValue(int32_t row, int32_t col) = 0;
    // The kind of the typed value, and its number (every cell of a sheet may be asked).
    virtual TCellPeek PeekCellValue(int32_t row, int32_t col) = 0;
    // Whether the workbook asks to be recalculated in full when it is opened: the results its
    // formulas store were not calculated (scripts write them so, as 0 or as nothing).
    virtual bool RecalculatesOnOpening() = 0;
};

// Makes a fresh reader for each conversion; the conversion owns and frees it.
using TWorkbookReaderFactory = std::function<std::unique_ptr<IWorkbookReader>()>;

} // namespace tabulo
