#pragma once
// The corpus's record of what a spreadsheet displayed: expected/NAME.N.csv holds the text of every
// cell of sheet N (0 = first sheet) as Excel saved it. Comma-separated with the usual quoting, rows
// ending with CR LF or LF, trailing empty fields up to the sheet's used width, one byte per
// character in a varying code page with "_" for what it could not encode: texts are compared after
// every non-ASCII character became "_" on both sides.
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tabulo::test {

// Rows of fields, each field's raw bytes with the quoting removed; row 0 is sheet row 1.
using TCsvRows = std::vector<std::vector<std::string>>;

// Parses CSV text. A line break inside a quoted field stays part of the field (CR LF kept as LF).
TCsvRows ParseCsv(std::string_view text);
TCsvRows ReadCsvFile(const std::filesystem::path& path);

// The comparable form of an expected field: every byte above 127 becomes "_", CR LF and a lone CR
// become LF.
std::string ComparableExpected(std::string_view bytes);
// The comparable form of a displayed text: every non-ASCII UTF-16 unit becomes "_" (Excel wrote a
// character beyond the first plane as two), CR LF and a lone CR become LF.
std::string ComparableActual(std::u16string_view text);

// One expected sheet of a workbook: its 0-based sheet number and the CSV file.
struct TExpectedSheet {
    int SheetIndex = 0;
    std::filesystem::path File;
};
// The expected sheets of a corpus workbook (by its file name, e.g. "Book1.xls"), by sheet number.
std::vector<TExpectedSheet> ExpectedSheetsOf(const std::string& workbookName);

// passwords.tsv of a corpus folder (excel/ or formats/): file name to password. The header line and
// lines whose second field is a remark in parentheses are left out.
std::map<std::string, std::string> CorpusPasswords(const std::filesystem::path& folder);

} // namespace tabulo::test
