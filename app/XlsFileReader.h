#pragma once
// The workbook reader over the library's workbook-file object. This is where TXlsFile plugs in:
// Open creates a TXlsFile and opens the file, the other operations forward to it one to one
// (ActiveSheetByName, RowCount, ColCount, GetStringFromCell, GetCellValue).
//
// The workbook-file object is not part of this build yet, so Open refuses with a clear message
// rather than pretending to read anything.
#include "app/WorkbookReader.h"

namespace tabulo {

class TXlsFileReader final : public IWorkbookReader {
public:
    void Open(const std::u16string& fileName) override;
    void SetActiveSheetByName(const std::u16string& name) override;
    int32_t RowCount() override;
    int32_t ColCount() override;
    TRichString GetStringFromCell(int32_t row, int32_t col) override;
    TCellValue GetCellValue(int32_t row, int32_t col) override;

    static std::unique_ptr<IWorkbookReader> Create() { return std::make_unique<TXlsFileReader>(); }
};

} // namespace tabulo
