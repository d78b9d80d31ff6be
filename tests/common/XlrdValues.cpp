/*
 * Collects what the xlrd script prints into books and compares its cells with the library's. Each
 * output line starts with a tag: F selects a book, and the following X, D, S and C lines fill it,
 * cells going to the sheet added last. DescribeCellValue puts a library value into the same kinds
 * and texts, which SameAsXlrd then compares.
 */
#include "common/XlrdValues.h"

#include <cmath>
#include <sstream>

#include "common/TestUtil.h"

namespace tabulo::test {

namespace {

// Four hex digits make one UTF-16 unit, low byte first: "4100" gives 0x41 | (0x00 << 8), the
// letter A. An incomplete group at the end is ignored.
std::u16string FromHex16(const std::string& hex) {
    std::u16string s;
    for (size_t i = 0; i + 3 < hex.size(); i += 4) {
        const auto lo = static_cast<char16_t>(std::stoi(hex.substr(i, 2), nullptr, 16));
        const auto hi = static_cast<char16_t>(std::stoi(hex.substr(i + 2, 2), nullptr, 16));
        s.push_back(static_cast<char16_t>(lo | (hi << 8)));
    }
    return s;
}

} // namespace

std::map<std::string, TXlrdBook> ReadXlrdValues(const std::vector<std::filesystem::path>& files,
                                                int* exitCode) {
    std::vector<std::string> args;
    for (const auto& f : files)
        args.push_back(f.string());
    const std::string out = RunPython("tests/common/xlrd_values.py", args, exitCode);
    std::map<std::string, TXlrdBook> books;
    std::istringstream in(out);
    std::string line;
    TXlrdBook* book = nullptr;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string tag;
        ls >> tag;
        if (tag == "F") {
            std::string name;
            ls >> name;
            // Map elements stay where they are when others are inserted, so the pointer remains
            // valid.
            book = &books[name];
        } else if (!book) {
            continue;
        } else if (tag == "X") {
            book->Failed = true;
        } else if (tag == "D") {
            ls >> book->DateMode;
        } else if (tag == "S") {
            std::string hex;
            ls >> hex;
            book->Sheets.push_back({FromHex16(hex), {}});
        } else if (tag == "C" && !book->Sheets.empty()) {
            TXlrdCell c;
            std::string kind;
            ls >> c.Row >> c.Col >> kind >> c.Value;
            c.Kind = kind[0];
            // The stream reads up to white space, so text arrives as hex. An empty text leaves
            // nothing to read, and Value stays empty.
            if (c.Kind == 'T') c.Value = U8(FromHex16(c.Value));
            book->Sheets.back().second.push_back(c);
        }
    }
    return books;
}

// For an empty cell only kind is set; text and number keep the caller's values. A number leaves
// text untouched.
void DescribeCellValue(const TCellValue& v, char& kind, std::string& text, double& number) {
    kind = 0;
    int32_t type = -1;
    double n = 0;
    std::u16string s;
    switch (v.Kind) {
    case TCellType::Number:
    case TCellType::DateTime:
        type = fvNumber;
        n = v.Number;
        break;
    case TCellType::StringValue:
        type = fvStringValue;
        s = v.RichText.Value;
        break;
    case TCellType::Boolean:
        type = fvBoolean;
        n = v.Number;
        break;
    case TCellType::Error:
        type = fvError;
        n = v.Number;
        break;
    case TCellType::Formula:
        type = v.FormulaResult.ValueType;
        n = v.FormulaResult.Number;
        s = v.FormulaResult.StringValue;
        // A cached date counts as a number, just as a plain DateTime cell does above.
        if (type == fvDateTime) type = fvNumber;
        break;
    default:
        return;
    }
    number = n;
    switch (type) {
    case fvNumber:
        kind = 'N';
        break;
    case fvStringValue:
        kind = 'T';
        text = U8(s);
        break;
    case fvBoolean:
        kind = 'B';
        text = n != 0 ? "1" : "0";
        break;
    case fvError:
        kind = 'E';
        text = std::to_string(static_cast<int>(n));
        break;
    default:
        break;
    }
}

bool SameAsXlrd(const TXlrdCell& cell, const TCellValue& v, std::string& ours) {
    char kind;
    std::string text;
    double number = 0;
    DescribeCellValue(v, kind, text, number);
    // Gives for example "N:1.500000", "T:abc", or "-:" for an empty cell.
    ours = std::string(1, kind ? kind : '-') + ":" + (kind == 'N' ? std::to_string(number) : text);
    if (kind != cell.Kind) return false;
    if (kind != 'N') return text == cell.Value;
    const double x = std::stod(cell.Value);
    // Python's repr reads back to the identical double, so exact equality is right here. NaN never
    // equals itself and needs its own test.
    return number == x || (std::isnan(number) && std::isnan(x));
}

} // namespace tabulo::test
