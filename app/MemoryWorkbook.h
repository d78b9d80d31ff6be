#pragma once
// A workbook held in memory, read through the same interface as a workbook file: each cell keeps
// its typed value and the text it displays. Tests and benchmarks build species lists and ecology
// sheets with it; readers made by Factory() check their arguments as the workbook-file object does.
#include <memory>
#include <string>
#include <vector>

#include "app/WorkbookReader.h"

namespace tabulo {

class TMemorySheet {
public:
    explicit TMemorySheet(std::u16string name) : FName(std::move(name)) {}
    const std::u16string& Name() const { return FName; }

    // row and col are 1-based.
    void SetCell(int32_t row, int32_t col, TCellValue value, TRichString display);
    // A text cell that displays its text.
    void SetText(int32_t row, int32_t col, const std::u16string& text);
    // A number cell with the text its number format gives.
    void SetNumber(int32_t row, int32_t col, double value, const std::u16string& display);
    // A logical cell, displayed as TRUE or FALSE.
    void SetBoolean(int32_t row, int32_t col, bool value);
    // A row of texts from column 1 on; an empty text leaves its cell out.
    void SetRow(int32_t row, const std::vector<std::u16string>& texts);

    int32_t RowCount() const { return static_cast<int32_t>(FRows.size()); }
    int32_t ColCount() const { return FColCount; }
    // nullptr when the position holds no cell.
    const TCellValue* Value(int32_t row, int32_t col) const;
    const TRichString* Display(int32_t row, int32_t col) const;

private:
    struct TCell {
        bool Present = false;
        TCellValue Value;
        TRichString Display;
    };
    const TCell* Find(int32_t row, int32_t col) const;

    std::u16string FName;
    std::vector<std::vector<TCell>> FRows;
    int32_t FColCount = 0;
};

class TMemoryWorkbook {
public:
    TMemorySheet& AddSheet(std::u16string name);
    TMemorySheet& Sheet(int32_t index1) { return *FSheets.at(static_cast<size_t>(index1 - 1)); }
    int32_t SheetCount() const { return static_cast<int32_t>(FSheets.size()); }
    // The sheet the workbook marks as active (1-based); the first one unless set.
    void SetActiveSheet(int32_t index1) { FActiveSheet = index1; }
    int32_t ActiveSheet() const { return FActiveSheet; }
    // Makes Open fail with this message, as an unreadable file would.
    void SetOpenError(std::u16string message) { FOpenError = std::move(message); }
    const std::u16string& OpenError() const { return FOpenError; }
    // As a workbook that asks to be recalculated in full when it is opened.
    void SetRecalculatesOnOpening(bool value) { FRecalculates = value; }

    // The file names that readers of this workbook were asked to open, in order.
    const std::vector<std::u16string>& OpenedNames() const { return FOpened; }

    std::unique_ptr<IWorkbookReader> CreateReader();
    // Readers over this workbook, which must outlive them.
    TWorkbookReaderFactory Factory() {
        return [this] { return CreateReader(); };
    }

private:
    friend class TMemoryWorkbookReader;
    std::vector<std::unique_ptr<TMemorySheet>> FSheets;
    int32_t FActiveSheet = 1;
    std::u16string FOpenError;
    bool FRecalculates = false;
    std::vector<std::u16string> FOpened;
};

} // namespace tabulo
