/*
 * Adapts one TXlsFile, made with the reader and kept until it is destroyed, to the workbook
 * interface; only PeekCellValue does more than forward.
 */
#include "app/XlsFileReader.h"

#include <filesystem>

#include <tabulo/XlsFile.h>

namespace tabulo {

TXlsFileReader::TXlsFileReader() : FFile(std::make_unique<TXlsFile>()) { FFile->ValuesWithoutFormulaText = true; }

// Defined here, where TXlsFile is a complete type: the header only declares it, and unique_ptr
// cannot delete it there.
TXlsFileReader::~TXlsFileReader() = default;

void TXlsFileReader::Open(const std::u16string& fileName) { FFile->Open(std::filesystem::path(fileName)); }

void TXlsFileReader::SetActiveSheetByName(const std::u16string& name) { FFile->SetActiveSheetByName(name); }

std::u16string TXlsFileReader::ActiveSheetName() { return FFile->ActiveSheetByName(); }

int32_t TXlsFileReader::RowCount() { return FFile->RowCount(); }

int32_t TXlsFileReader::ColCount() { return FFile->ColCount(); }

TRichString TXlsFileReader::GetStringFromCell(int32_t row, int32_t col) { return FFile->GetStringFromCell(row, col); }

TCellValue TXlsFileReader::GetCellValue(int32_t row, int32_t col) { return FFile->GetCellValue(row, col); }

TCellPeek TXlsFileReader::PeekCellValue(int32_t row, int32_t col) {
    const TCellValue value = FFile->GetCellValue(row, col);
    // Fills TCellPeek by position, so its field order matters. A formula with stored result 12.5
    // gives 12.5 from FormulaResult, a plain 12.5 from Number.
    return {value.Kind, value.IsFormula() ? value.FormulaResult.Number : value.Number, value.FormulaResult.ValueType};
}

bool TXlsFileReader::RecalculatesOnOpening() { return FFile->FullCalcOnLoad(); }

} // namespace tabulo
