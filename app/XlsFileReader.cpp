#include "app/XlsFileReader.h"

#include "Source/Core/Foundation/Errors.h"

namespace tabulo {

void TXlsFileReader::Open(const std::u16string& fileName) {
    throw ETabuloException(u"Cannot open \"" + fileName +
                           u"\": this build of the program cannot read workbook files yet.");
}

// Nothing can be open, so every read fails as the workbook-file object fails without a file.
void TXlsFileReader::SetActiveSheetByName(const std::u16string&) { TbuMessages::RaiseError(2); }
int32_t TXlsFileReader::RowCount() { TbuMessages::RaiseError(2); }
int32_t TXlsFileReader::ColCount() { TbuMessages::RaiseError(2); }
TRichString TXlsFileReader::GetStringFromCell(int32_t, int32_t) { TbuMessages::RaiseError(2); }
TCellValue TXlsFileReader::GetCellValue(int32_t, int32_t) { TbuMessages::RaiseError(2); }

} // namespace tabulo
