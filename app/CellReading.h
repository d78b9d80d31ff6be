#pragma once
// What the conversions take from a sheet's cells beyond the text they show: the number a user
// typed into a field of whole numbers, and whether a formula's result is one the workbook holds;
// and the values a character field cannot hold whole.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <tabulo/DbfTable.h>
#include "app/WorkbookReader.h"

namespace tabulo {

// The cells of the sheet a conversion reads.
class TSheetCells {
public:
    // The workbook as the user named it, its current sheet already selected.
    TSheetCells(IWorkbookReader& xls, const std::u16string& fileName);

    // Refuses a cell holding a formula whose result the workbook does not hold: none was stored,
    // or the workbook asks to be recalculated in full when it is opened (as workbooks written by
    // scripts do), so that what it stores was never calculated. Such a result is no value: a
    // formula that no program calculated is never written as the 0 or nothing it shows.
    void RequireSavedResult(int32_t row, int32_t col);

    // The text a field of whole numbers takes from a cell that shows `shown`. A number the user
    // typed (or a formula's number) counts as typed, whatever its number format shows of it: a
    // whole one is written in digits ("1,234" is 1234), a fraction is refused with the value and
    // what the cell shows, as it is never rounded into another number. Anything else is the shown
    // text, trimmed, which the field converts or refuses itself.
    std::u16string WholeNumberText(int32_t row, int32_t col, const std::u16string& shown, const TDbfField& field);

private:
    // A typed number of the cell when it has one (a number, a date, a formula's number); whether
    // it is whole is not asked here.
    bool TypedNumber(int32_t row, int32_t col, double& number);

    IWorkbookReader& FXls;
    std::u16string FFileName;
    bool FResultsUnsaved;
};

// The digits of a whole number, exactly, whatever its size ("-3", "100000000000000000000").
std::u16string WholeNumberDigits(double number);

// A number as a message names a typed value: the shortest text that reads back as it.
std::u16string TypedNumberText(double number);

// Values a character field holds only in part: each is written as far as the field holds and
// told with its place, the whole text and what was kept, as one line.
class TValuesCut {
public:
    // After `value` went to the field of the row's record: true, and a line, when the field holds
    // less of it than all but its trailing blanks (which the table pads back). col: the sheet
    // column the value came from, 0 for a text the conversion joined of several.
    bool Check(const TDbfField& field, std::u16string_view value, int32_t row, int32_t col,
               std::u16string_view what = {});
    // The lines not yet taken, in the order the values came.
    std::vector<std::u16string> TakeLines() {
        std::vector<std::u16string> lines;
        lines.swap(FLines);
        return lines;
    }

private:
    std::vector<std::u16string> FLines;
};

// The part of a text a character field of `width` characters keeps.
std::u16string_view KeptByField(std::u16string_view value, int width);

// Values of one field that a cut makes one: the first row that keeps each text, and a line for
// each later row that keeps the same text of another whole value. Codes compare without case,
// as the letter codes of a run are told apart.
class TValuesMadeEqual {
public:
    TValuesMadeEqual(std::u16string field, bool ignoreCase) : FField(std::move(field)), FIgnoreCase(ignoreCase) {}
    // whole: the value as it went to the field; kept: what the field holds of it.
    void Add(int32_t row, const std::u16string& whole, const std::u16string& kept);
    std::vector<std::u16string> TakeLines() {
        std::vector<std::u16string> lines;
        lines.swap(FLines);
        return lines;
    }

private:
    struct TFirst {
        int32_t Row;
        std::u16string Whole;
    };
    std::u16string FField;
    bool FIgnoreCase;
    std::unordered_map<std::u16string, TFirst> FKept;
    std::vector<std::u16string> FLines;
};

} // namespace tabulo
