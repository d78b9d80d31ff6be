#pragma once
// Small pieces shared by the two conversions.
#include <exception>
#include <string>
#include <string_view>

#include <tabulo/DbfTable.h>
#include <tabulo/Errors.h>
#include <tabulo/RichString.h>
#include <tabulo/Utf.h>

#include "app/GeneralFunctions.h"

namespace tabulo {

// No characters and no formatting runs: what an empty cell displays.
inline bool IsEmptyRichText(const TRichString& s) { return s.Value.empty() && s.RunCount() == 0; }

// A sheet row's number as the messages give it.
inline std::u16string RowText(int32_t row) { return FromAscii(std::to_string(static_cast<uint32_t>(row))); }

// The letters a spreadsheet shows above a column: A for 1, Z for 26, AA for 27.
inline std::u16string ColumnLetters(int32_t col) {
    std::u16string letters;
    for (int64_t c = col; c > 0; c = (c - 1) / 26)
        letters.insert(letters.begin(), static_cast<char16_t>(u'A' + (c - 1) % 26));
    return letters;
}

// A value refused (by the table, or as a number), told with the sheet cell it came from, so that
// the user finds it.
template <class E> [[noreturn]] void RefuseCellValue(const E& e, int32_t row, int32_t col) {
    throw E(u"Row " + RowText(row) + u", column " + ColumnLetters(col) + u": " + e.Message());
}

// What the user reads when the workbook of a conversion cannot be read: the workbook named as the
// user typed it, and why. A message that names it already (a file that is not there) stands as it
// is.
inline std::u16string WorkbookMessage(const std::u16string& fileName, const std::exception& e) {
    const std::u16string message = ExceptionMessage(e);
    const std::u16string named = u"\"" + fileName + u"\"";
    if (message.find(named) != std::u16string::npos) return message;
    const auto* library = dynamic_cast<const ETabuloXlsAdapterException*>(&e);
    const int32_t code = library ? library->ErrorCode() : 0;
    if (code == static_cast<int32_t>(TXlsErr::InvalidPassword) || code == static_cast<int32_t>(TXlsErr::UnsupportedEncryption))
        return u"Cannot read the workbook " + named + u": it is encrypted with a password, which this program cannot " +
               u"ask for (" + message + u"). Save it without a password, then try again.";
    if (code == static_cast<int32_t>(TXlsErr::UnsupportedFileFormat))
        return u"Cannot read the workbook " + named + u": it is not a workbook of a format this program reads " +
               u"(Excel 2 or newer, Pocket Excel or .xlsx).";
    return u"Cannot read the workbook " + named + u": " + message;
}

// Closes a table however the block that uses it ends, keeping the records committed so far.
class TTableCloser {
public:
    explicit TTableCloser(TDbfTable& table) : FTable(table) {}
    ~TTableCloser() { FTable.Close(); }
    TTableCloser(const TTableCloser&) = delete;
    TTableCloser& operator=(const TTableCloser&) = delete;

private:
    TDbfTable& FTable;
};

} // namespace tabulo
