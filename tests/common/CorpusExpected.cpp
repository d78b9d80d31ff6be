/*
 * Turns the corpus's expected CSV files into rows of raw fields and brings both sides of a
 * comparison to one form. ExpectedSheetsOf finds the files of a workbook, ReadCsvFile loads one
 * and ParseCsv splits it. ComparableExpected and ComparableActual then map the expected bytes and
 * the displayed text to strings that can be compared directly. The functions share no state, and a
 * missing corpus or file shows as an empty result.
 */
#include "common/CorpusExpected.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "common/TestUtil.h"

namespace tabulo::test {

// A character loop with two modes, inside and outside quotes. Moved-from strings and vectors hold
// unspecified contents, so endField and endRow clear them before they are filled again.
TCsvRows ParseCsv(std::string_view text) {
    TCsvRows rows;
    std::vector<std::string> row;
    std::string field;
    bool quoted = false;
    bool fieldStarted = false;
    auto endField = [&] {
        row.push_back(std::move(field));
        field.clear();
        fieldStarted = false;
    };
    auto endRow = [&] {
        endField();
        rows.push_back(std::move(row));
        row.clear();
    };
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c == '"') {
                // A doubled quote stands for one: "a""b" in the text becomes a"b.
                if (i + 1 < text.size() && text[i + 1] == '"') {
                    field += '"';
                    ++i;
                } else {
                    quoted = false;
                }
            } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
                field += '\n';
                ++i;
            } else {
                field += c;
            }
            continue;
        }
        switch (c) {
        case '"':
            // A quote opens quoting only as the first character of a field; in 5"x it is kept as
            // text. Setting fieldStarted also lets a quoted empty field at the end of the text
            // count as a field.
            if (!fieldStarted && field.empty()) quoted = true;
            else field += c;
            fieldStarted = true;
            break;
        case ',': endField(); break;
        case '\r':
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
            endRow();
            break;
        case '\n': endRow(); break;
        default:
            field += c;
            fieldStarted = true;
        }
    }
    // Ends a last row that has no line break. After "a\n" nothing is pending, so no empty row is
    // added, while "a," still gives two fields, the second empty.
    if (fieldStarted || !field.empty() || !row.empty()) endRow();
    return rows;
}

// A file that cannot be opened gives no rows rather than an error.
TCsvRows ReadCsvFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ParseCsv(ss.str());
}

std::string ComparableExpected(std::string_view bytes) {
    std::string r;
    r.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        // Drops only the CR of a pair; the next pass appends its LF.
        if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
        // Excel for the Mac writes a line break inside a cell as a lone CR.
        r += c > 127 ? '_' : c == '\r' ? '\n' : static_cast<char>(c);
    }
    return r;
}

std::string ComparableActual(std::u16string_view text) {
    std::string r;
    r.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') continue;
        r += c > 127 ? '_' : c == u'\r' ? '\n' : static_cast<char>(c);
    }
    return r;
}

std::vector<TExpectedSheet> ExpectedSheetsOf(const std::string& workbookName) {
    std::vector<TExpectedSheet> result;
    const std::filesystem::path dir = CorpusDir() / "excel" / "expected";
    std::error_code ec;
    // Without the emptiness test dir would be the relative path excel/expected, looked up in the
    // current folder.
    if (CorpusDir().empty() || !std::filesystem::is_directory(dir, ec)) return result;
    const std::string prefix = workbookName + ".";
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        // The 4 is the length of ".csv", and at least one character must stand between prefix and
        // extension. For Book1.xls the prefix has 10 characters, so Book1.xls.0.csv, with 15,
        // passes and yields "0".
        if (name.size() <= prefix.size() + 4 || name.compare(0, prefix.size(), prefix) != 0 ||
            name.compare(name.size() - 4, 4, ".csv") != 0)
            continue;
        const std::string number = name.substr(prefix.size(), name.size() - 4 - prefix.size());
        if (number.empty() || !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        result.push_back({std::stoi(number), e.path()});
    }
    // Directory order is unspecified. Comparing numbers puts sheet 2 before sheet 10, which
    // sorting by name would not.
    std::sort(result.begin(), result.end(),
              [](const TExpectedSheet& a, const TExpectedSheet& b) { return a.SheetIndex < b.SheetIndex; });
    return result;
}

std::map<std::string, std::string> CorpusPasswords(const std::filesystem::path& folder) {
    std::map<std::string, std::string> result;
    std::ifstream in(folder / "passwords.tsv", std::ios::binary);
    std::string line;
    bool first = true;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (first) {
            first = false;
            if (line.rfind("file\t", 0) == 0) continue;
        }
        const size_t tab = line.find('\t');
        if (tab == std::string::npos || tab == 0) continue;
        std::string password = line.substr(tab + 1);
        if (!password.empty() && password.front() == '(') continue;
        // The password is everything after the first tab and may be empty; a later line for the
        // same file replaces an earlier one.
        result[line.substr(0, tab)] = password;
    }
    return result;
}

} // namespace tabulo::test
