#include "Source/XlsAdapter/WorkbookFile/ExcelFile.h"

namespace tabulo {

namespace {
[[noreturn]] void Abstract() { throw EAbstractError(); }
} // namespace

TExcelFile::TExcelFile() : FProtection(std::make_unique<TProtection>(this)) {}
TExcelFile::~TExcelFile() = default;

// What an implementation does not answer is an abstract call.
void TExcelFile::OpenFile(const std::filesystem::path&, TWorkbookFileFormat) { Abstract(); }
void TExcelFile::OpenStream(TStream&, TWorkbookFileFormat) { Abstract(); }
std::u16string TExcelFile::ActiveFileName() { Abstract(); }
TWorkbookFileFormat TExcelFile::FileFormat() { Abstract(); }
int32_t TExcelFile::ActiveSheet() { Abstract(); }
void TExcelFile::SetActiveSheet(int32_t) { Abstract(); }
std::u16string TExcelFile::ActiveSheetByName() { Abstract(); }
void TExcelFile::SetActiveSheetByName(std::u16string_view) { Abstract(); }
int32_t TExcelFile::SheetCount() { Abstract(); }
int32_t TExcelFile::GetSheetVisibility(int32_t) { Abstract(); }
int32_t TExcelFile::VisibleSheetCount() { Abstract(); }
int32_t TExcelFile::RowCount() { Abstract(); }
int32_t TExcelFile::ColCount() { Abstract(); }
int32_t TExcelFile::ColInfoCount() { Abstract(); }
int32_t TExcelFile::CellColCount() { Abstract(); }
TCellValue TExcelFile::GetCellValueAndFormat(int32_t, int32_t, int32_t&) { Abstract(); }
TCellValue TExcelFile::GetCellValueOnSheet(int32_t, int32_t, int32_t, int32_t&) { Abstract(); }
TCellValue TExcelFile::GetCellValueIndexed(int32_t, int32_t, int32_t, int32_t&) { Abstract(); }
TRichString TExcelFile::GetStringFromCellOnSheet(int32_t, int32_t, int32_t, TUIColor&, int32_t&) { Abstract(); }
bool TExcelFile::Dates1904() { Abstract(); }
bool TExcelFile::HideZeroValues() { Abstract(); }
TTbuFormat TExcelFile::GetFormat(int32_t) { Abstract(); }
std::u16string TExcelFile::GetFormatString(int32_t) { Abstract(); }
int32_t TExcelFile::GetCellXF(int32_t, int32_t) { Abstract(); }
int32_t TExcelFile::GetCellXFOnSheet(int32_t, int32_t, int32_t) { Abstract(); }
int32_t TExcelFile::FormatCount() { Abstract(); }
int32_t TExcelFile::FontCount() { Abstract(); }
int32_t TExcelFile::NamedRangeCount() { Abstract(); }

} // namespace tabulo
