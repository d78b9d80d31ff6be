#include "app/CellReading.h"

#include <charconv>
#include <cmath>

#include <tabulo/AsciiText.h>
#include <tabulo/Errors.h>
#include <tabulo/NumberText.h>
#include <tabulo/Utf.h>
#include "app/ConversionHelpers.h"

namespace tabulo {

namespace {

std::u16string CountText(size_t n) { return FromAscii(std::to_string(n)); }

// Characters as the table counts them: a surrogate pair is one.
size_t CharacterCount(std::u16string_view s) {
    size_t n = 0;
    for (size_t i = 0; i < s.size(); ++i, ++n)
        if (s[i] >= 0xD800 && s[i] <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) ++i;
    return n;
}

std::u16string_view TrimTrailingBlanks(std::u16string_view s) {
    while (!s.empty() && s.back() == u' ') s.remove_suffix(1);
    return s;
}

} // namespace

TSheetCells::TSheetCells(IWorkbookReader& xls, const std::u16string& fileName)
    : FXls(xls), FFileName(fileName), FResultsUnsaved(xls.RecalculatesOnOpening()) {}

void TSheetCells::RequireSavedResult(int32_t row, int32_t col) {
    const TCellValue value = FXls.GetCellValue(row, col);
    if (!value.IsFormula()) return;
    const bool none = value.FormulaResult.ValueType == fvEmpty;
    if (!none && !FResultsUnsaved) return;
    throw Exception(u"Row " + RowText(row) + u", column " + ColumnLetters(col) + u" of " +
                    SheetPlace(FXls.ActiveSheetName(), FFileName) +
                    u" holds a formula whose result the workbook does not hold" +
                    (none ? u"" : u": it asks to be recalculated in full when it is opened, as workbooks written by "
                                  u"scripts do, so the result stored with the formula was never calculated") +
                    u". Open the workbook in a spreadsheet program, which calculates its formulas, and save it there; "
                    u"then convert it again.");
}

bool TSheetCells::TypedNumber(int32_t row, int32_t col, double& number) {
    TCellValue value = FXls.GetCellValue(row, col);
    if (value.IsFormula()) {
        if (value.FormulaResult.ValueType != fvNumber) return false;
        number = value.FormulaResult.Number;
        return true;
    }
    if (!value.IsNumber() && !value.IsDateTime()) return false;
    number = value.Number;
    return true;
}

std::u16string TSheetCells::WholeNumberText(int32_t row, int32_t col, const std::u16string& shown,
                                            const TDbfField& field) {
    double number = 0;
    if (!TypedNumber(row, col, number)) return std::u16string(TrimAscii(shown));
    const std::u16string typed = u"Field " + field.FieldName() + u" cannot take the value " + TypedNumberText(number) +
                                 u", which the cell shows as '" + shown + u"': ";
    if (!std::isfinite(number) || number != std::floor(number))
        RefuseCellValue(EConvertError(typed + u"it is not a whole number"), row, col);
    const std::u16string digits = WholeNumberDigits(number);
    // The sign takes a place of the field too.
    if (digits.size() > static_cast<size_t>(field.Width()))
        RefuseCellValue(EConvertError(typed + u"it does not fit a numeric field of width " +
                                      FromAscii(std::to_string(field.Width())) + u" with " +
                                      FromAscii(std::to_string(field.Decimals())) + u" decimals"),
                        row, col);
    return digits;
}

std::u16string WholeNumberDigits(double number) {
    if (number == 0) return u"0";  // -0 too
    char buffer[400];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, number, std::chars_format::fixed, 0);
    return FromAscii(std::string(buffer, r.ec == std::errc() ? r.ptr : buffer));
}

std::u16string TypedNumberText(double number) { return DoubleToStringInvariant(number); }

std::u16string_view KeptByField(std::u16string_view value, int width) {
    size_t i = 0;
    for (int n = 0; n < width && i < value.size(); ++n) {
        const bool pair = value[i] >= 0xD800 && value[i] <= 0xDBFF && i + 1 < value.size() && value[i + 1] >= 0xDC00 &&
                          value[i + 1] <= 0xDFFF;
        i += pair ? 2 : 1;
    }
    return value.substr(0, i);
}

bool TValuesCut::Check(const TDbfField& field, std::u16string_view value, int32_t row, int32_t col,
                       std::u16string_view what) {
    // Code units are never fewer than characters: the common short value is decided here.
    if (field.DataType() != 'C' || value.size() <= static_cast<size_t>(field.Width())) return false;
    const std::u16string_view kept = KeptByField(value, field.Width());
    if (kept.size() == value.size() || TrimTrailingBlanks(kept) == TrimTrailingBlanks(value)) return false;
    FLines.push_back(u"Row " + RowText(row) + (col > 0 ? u", column " + ColumnLetters(col) : u"") + u": Field " + field.FieldName() + u" holds " + CountText(field.Width()) +
                     u" characters: " + (what.empty() ? u"the value" : std::u16string(what)) + u" '" +
                     std::u16string(value) + u"' of " + CountText(CharacterCount(value)) +
                     u" characters is written as '" + std::u16string(kept) + u"'");
    return true;
}

void TValuesMadeEqual::Add(int32_t row, const std::u16string& whole, const std::u16string& kept) {
    std::u16string key = FIgnoreCase ? AsciiUpperCase(kept) : kept;
    auto [at, first] = FKept.try_emplace(std::move(key), TFirst{row, whole});
    if (first) return;
    const TFirst& earlier = at->second;
    // The same whole value twice is the sheet's own, not the cut's.
    if (FIgnoreCase ? AsciiEqualsIgnoreCase(earlier.Whole, whole) : earlier.Whole == whole) return;
    FLines.push_back(u"Rows " + RowText(earlier.Row) + u" and " + RowText(row) + u": Field " + FField +
                     u" keeps '" + kept + u"' of both '" + earlier.Whole + u"' and '" + whole +
                     u"', which become one as the field cuts them");
}

} // namespace tabulo
