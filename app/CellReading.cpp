/*
 * Decides what a conversion may take from a sheet cell, turns typed numbers into exact digits, and
 * records texts that a character field cuts or makes equal. Refusals leave as exceptions naming
 * row and column, while cuts gather as lines until TakeLines empties them. WholeNumberText does
 * not ask whether a formula's result was saved, so RequireSavedResult has to run on the cell
 * first. The cell checks share the reader and a recalculation flag taken once at construction.
 */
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
    const TCellPeek value = FXls.PeekCellValue(row, col);
    // Cells without a formula pass even when the workbook asks for recalculation, as there is no
    // result to be missing.
    if (value.Kind != TCellType::Formula) return;
    const bool none = value.ResultType == fvEmpty;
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
    const TCellPeek value = FXls.PeekCellValue(row, col);
    // A formula counts by the type of its result, so one that gives text leaves `number` untouched
    // and WholeNumberText falls back to the shown text.
    const bool typed = value.Kind == TCellType::Formula ? value.ResultType == fvNumber
                                                        : value.Kind == TCellType::Number || value.Kind == TCellType::DateTime;
    if (typed) number = value.Number;
    return typed;
}

std::u16string TSheetCells::WholeNumberText(int32_t row, int32_t col, const std::u16string& shown,
                                            const TDbfField& field) {
    double number = 0;
    if (!TypedNumber(row, col, number)) return std::u16string(TrimAscii(shown));
    auto refuse = [&](const std::u16string& why) {
        RefuseCellValue(EConvertError(u"Field " + field.FieldName() + u" cannot take the value " +
                                      TypedNumberText(number) + u", which the cell shows as '" + shown + u"': " + why),
                        row, col);
    };
    // Infinity equals its own floor, so the finiteness test is what stops it; 2.5 fails against
    // its floor 2.
    if (!std::isfinite(number) || number != std::floor(number)) refuse(u"it is not a whole number");
    std::u16string digits = WholeNumberDigits(number);
    // The sign takes a place of the field too.
    if (digits.size() > static_cast<size_t>(field.Width()))
        refuse(u"it does not fit a numeric field of width " + FromAscii(std::to_string(field.Width())) + u" with " +
               FromAscii(std::to_string(field.Decimals())) + u" decimals");
    return digits;
}

std::u16string WholeNumberDigits(double number) {
    // Zero has to leave here: the digit loop below stops at once on 0 and would give an empty
    // text.
    if (number == 0) return u"0";  // -0 too
    // The common species number, exactly, without the long form.
    if (std::fabs(number) < 1e15) {
        // Below 1e15 a whole number has at most 15 digits, so with the sign 16 of the 20 places
        // are enough. They fill from the end, as the division yields the last digit first.
        char16_t digits[20];
        char16_t* end = digits + 20;
        char16_t* p = end;
        int64_t n = static_cast<int64_t>(number);
        const bool negative = n < 0;
        for (uint64_t u = negative ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n); u != 0; u /= 10)
            *--p = static_cast<char16_t>(u'0' + u % 10);
        if (negative) *--p = u'-';
        return std::u16string(p, end);
    }
    // The largest double has 309 digits before the point, so fixed notation with a sign fits.
    char buffer[400];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, number, std::chars_format::fixed, 0);
    return FromAscii(std::string(buffer, r.ec == std::errc() ? r.ptr : buffer));
}

std::u16string TypedNumberText(double number) { return DoubleToStringInvariant(number); }

std::u16string_view KeptByField(std::u16string_view value, int width) {
    // `width` counts characters and `i` code units, so a pair is never split: width 2 keeps three
    // units of a text that starts with a letter and a pair.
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
    // Losing only blanks is no cut: at width 3, 'abc  ' gives no line, while 'abcd' does. Equal
    // sizes mean that pairs alone made the value longer than the width in code units.
    if (kept.size() == value.size() || TrimTrailingBlanks(kept) == TrimTrailingBlanks(value)) return false;
    FLines.push_back(u"Row " + RowText(row) + (col > 0 ? u", column " + ColumnLetters(col) : u"") + u": Field " + field.FieldName() + u" holds " + CountText(field.Width()) +
                     u" characters: " + (what.empty() ? u"the value" : std::u16string(what)) + u" '" +
                     std::u16string(value) + u"' of " + CountText(CharacterCount(value)) +
                     u" characters is written as '" + std::u16string(kept) + u"'");
    return true;
}

void TValuesMadeEqual::Add(int32_t row, const std::u16string& whole, const std::u16string& kept) {
    std::u16string key = FIgnoreCase ? AsciiUpperCase(kept) : kept;
    // An existing entry stays as it is, so a later row is compared with the first row that kept
    // the text, not with the one before it. With 'ABCDE' in row 2 and 'ABCDF' in row 5, both kept
    // as 'ABCD', row 5 adds the line.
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
