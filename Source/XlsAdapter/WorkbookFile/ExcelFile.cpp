/*
 * Supplies the parts of the abstract workbook that need no model: its construction, the sharing of
 * state between copies, fallback bodies for operations and the splitting of header texts.
 * Protection and document properties sit behind shared pointers, so a copy built from a source
 * points at the same objects until it stops sharing. The fallbacks all end in one throwing helper,
 * so an implementation overrides those it can answer and the others fail at the call.
 */
#include "Source/XlsAdapter/WorkbookFile/ExcelFile.h"

namespace tabulo {

namespace {
// Being noreturn lets the value-returning bodies below end in this call without a return
// statement.
[[noreturn]] void Abstract() { throw EAbstractError(); }
} // namespace

TExcelFile::TExcelFile()
    : FProtection(std::make_shared<TProtection>(this)),
      FDocumentProperties(std::make_shared<TDocumentProperties>(this)) {}
TExcelFile::~TExcelFile() = default;

// The document properties taken over here still hold the source's address in File, one reason the
// source must outlive the copy.
TExcelFile::TExcelFile(TCloneSource source)
    : OnCellRead(source.Source.OnCellRead),
      OnStartReading(source.Source.OnStartReading),
      OnEndReading(source.Source.OnEndReading),
      ErrorActions(source.Source.ErrorActions),
      IgnoreMissingParts(source.Source.IgnoreMissingParts),
      RecoveryMode(source.Source.RecoveryMode),
      XFExtensionSetting(source.Source.XFExtensionSetting),
      FormulaReferenceStyle(source.Source.FormulaReferenceStyle),
      ValuesWithoutFormulaText(source.Source.ValuesWithoutFormulaText),
      ThemeWriterOption(source.Source.ThemeWriterOption),
      WriterOption(source.Source.WriterOption),
      FProtection(source.Source.FProtection),
      FDocumentProperties(source.Source.FDocumentProperties),
      FSharesModel(source.Source.FSharesModel),
      FAllowUnknownNames(source.Source.FAllowUnknownNames) {}

// The replacement is bound to this object and has read nothing yet; the source keeps the old one
// with its cached sets.
void TExcelFile::StopSharingModel() {
    FDocumentProperties = std::make_shared<TDocumentProperties>(this);
    FSharesModel = false;
}

// The flag is set after Clone because the copying constructor takes over the source's value, which
// is false for an original.
std::unique_ptr<TExcelFile> TExcelFile::CloneWithoutSelection() {
    std::unique_ptr<TExcelFile> copy = Clone();
    copy->FSharesModel = true;
    return copy;
}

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

namespace tabulo {

void TExcelFile::SplitHeaderFooterSections(std::u16string_view text, std::u16string& left, std::u16string& center,
                                           std::u16string& right) {
    // Working on a copy keeps the input intact even when the text is a view of one of the output
    // strings cleared below.
    std::u16string s(text);
    const auto startsWithCode = [&] {
        return s.size() >= 2 && s[0] == u'&' && (s[1] == u'L' || s[1] == u'C' || s[1] == u'R');
    };
    // An untagged text is a centre section.
    if (!startsWithCode()) s.insert(0, u"&C");
    const size_t npos = std::u16string::npos;
    // Only the first occurrence of a code counts; a repeat stays as text, so "&LA&LB" gives the
    // left section "A&LB".
    const size_t at[3] = {s.find(u"&L"), s.find(u"&C"), s.find(u"&R")};
    std::u16string* out[3] = {&left, &center, &right};
    for (int i = 0; i < 3; ++i) {
        // Clearing comes before the skip, so a section without a code comes back empty rather than
        // keeping the caller's old text.
        out[i]->clear();
        if (at[i] == npos) continue;
        // The section ends at the nearest code of another section that starts after it.
        size_t end = s.size();
        // Sections may come in any order: "a&Lb" becomes "&Ca&Lb" with C at 0 and L at 3, so the
        // centre is "a" and the left "b". Two codes cannot overlap, so the length taken is never
        // negative.
        for (int j = 0; j < 3; ++j)
            if (j != i && at[j] != npos && at[j] > at[i] && at[j] < end) end = at[j];
        *out[i] = s.substr(at[i] + 2, end - at[i] - 2);
    }
}

} // namespace tabulo
