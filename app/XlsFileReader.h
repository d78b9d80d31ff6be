#pragma once
// The workbook reader over the library's workbook-file object: Open creates a TXlsFile and opens
// the file with automatic format detection; the other operations forward to it one to one
// (ActiveSheetByName, RowCount, ColCount, GetStringFromCell, GetCellValue, FullCalcOnLoad). Values
// come without their formulas' texts, which no conversion reads.
#include <memory>

#include "app/WorkbookReader.h"

namespace tabulo {

class TXlsFile;

class TXlsFileReader final : public IWorkbookReader {
public:
    TXlsFileReader();
    ~TXlsFileReader() override;

    void Open(const std::u16string& fileName) override;
    void SetActiveSheetByName(const std::u16string& name) override;
    std::u16string ActiveSheetName() override;
    int32_t RowCount() override;
    int32_t ColCount() override;
    TRichString GetStringFromCell(int32_t row, int32_t col) override;
    TCellValue GetCellValue(int32_t row, int32_t col) override;
    TCellPeek PeekCellValue(int32_t row, int32_t col) override;
    bool RecalculatesOnOpening() override;

    static std::unique_ptr<IWorkbookReader> Create() { return std::make_unique<TXlsFileReader>(); }

private:
    std::unique_ptr<TXlsFile> FFile;
};

} // namespace tabulo
