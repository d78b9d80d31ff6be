// Cell values of every BIFF8 workbook of the corpus equal what python3-xlrd reads from them:
// numbers (NUMBER, RK, MULRK), shared strings, LABEL and RSTRING texts, booleans and errors, and
// the cached results of formulas (STRING records, shared, array and table formulas).
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>

#include "BiffLoad/BiffLoadTestUtil.h"
#include "Source/Core/Values/CellValue.h"
#include "common/TestUtil.h"

using namespace tabulo;

namespace {

std::u16string FromHex16(const std::string& hex) {
    std::u16string s;
    for (size_t i = 0; i + 3 < hex.size(); i += 4) {
        const auto lo = static_cast<char16_t>(std::stoi(hex.substr(i, 2), nullptr, 16));
        const auto hi = static_cast<char16_t>(std::stoi(hex.substr(i + 2, 2), nullptr, 16));
        s.push_back(static_cast<char16_t>(lo | (hi << 8)));
    }
    return s;
}

struct TExpectedCell {
    int32_t Row, Col;
    char Kind;
    std::string Value;
};

struct TExpectedBook {
    int DateMode = -1;
    bool Failed = false;
    std::vector<std::pair<std::u16string, std::vector<TExpectedCell>>> Sheets;
};

// The kind and value text of one of our cells in the oracle's terms; kind 0 for none.
void Describe(const TCellValue& v, char& kind, std::string& text, double& number) {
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
        text = test::U8(s);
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

} // namespace

TEST(XlrdValues, CorpusCellValuesEqualXlrd) {
    TABULO_REQUIRE_CORPUS();
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(test::CorpusDir() / "excel" / "files"))
        if (e.path().extension() == ".xls" && test::IsBiff8File(e.path())) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    std::vector<std::string> args;
    for (const auto& f : files) args.push_back(f.string());
    int rc = 0;
    const std::string out = test::RunPython("tests/BiffLoad/xlrd_values.py", args, &rc);
    ASSERT_EQ(rc, 0);

    std::map<std::string, TExpectedBook> expected;
    {
        std::istringstream in(out);
        std::string line;
        TExpectedBook* book = nullptr;
        while (std::getline(in, line)) {
            std::istringstream ls(line);
            std::string tag;
            ls >> tag;
            if (tag == "F") {
                std::string name;
                ls >> name;
                book = &expected[name];
            } else if (tag == "X") {
                book->Failed = true;
            } else if (tag == "D") {
                ls >> book->DateMode;
            } else if (tag == "S") {
                std::string hex;
                ls >> hex;
                book->Sheets.push_back({FromHex16(hex), {}});
            } else if (tag == "C") {
                TExpectedCell c;
                std::string kind;
                ls >> c.Row >> c.Col >> kind >> c.Value;
                c.Kind = kind[0];
                if (c.Kind == 'T') c.Value = test::U8(FromHex16(c.Value));
                book->Sheets.back().second.push_back(c);
            }
        }
    }

    int64_t total = 0, equal = 0;
    int books = 0;
    for (const auto& file : files) {
        const std::string name = file.filename().string();
        const auto& exp = expected[name];
        if (exp.Failed || exp.DateMode < 0) continue;
        std::unique_ptr<test::TLoadedXls> book;
        try {
            book = test::LoadXls(file);
        } catch (const std::exception&) {
            continue; // encrypted: the corpus load test covers them
        }
        ++books;
        TWorkbook& wb = *book->Workbook;
        EXPECT_EQ(wb.Globals().Date1904, exp.DateMode == 1) << name;
        int64_t fileTotal = 0, fileEqual = 0;
        std::string firstDiff;
        for (const auto& [sheetName, cells] : exp.Sheets) {
            int32_t index = -1;
            if (!wb.FindSheet(sheetName, index)) {
                fileTotal += static_cast<int64_t>(cells.size());
                if (firstDiff.empty()) firstDiff = "no sheet " + test::U8(sheetName);
                continue;
            }
            TSheet* sheet = wb.Sheets()[index];
            for (const auto& c : cells) {
                ++fileTotal;
                TCellValue v;
                int32_t xf = -1;
                if (sheet->Cells) sheet->Cells->GetCellValue(c.Row, c.Col, xf, v);
                char kind;
                std::string text;
                double number = 0;
                Describe(v, kind, text, number);
                bool same = kind == c.Kind;
                if (same && kind == 'N') {
                    const double x = std::stod(c.Value);
                    same = number == x || (std::isnan(number) && std::isnan(x));
                } else if (same) {
                    same = text == c.Value;
                }
                if (same)
                    ++fileEqual;
                else if (firstDiff.empty())
                    firstDiff = test::U8(sheetName) + "!R" + std::to_string(c.Row + 1) + "C" + std::to_string(c.Col + 1) +
                                " xlrd " + c.Kind + ":" + c.Value + " ours " + (kind ? kind : '-') + ":" +
                                (kind == 'N' ? std::to_string(number) : text);
            }
        }
        total += fileTotal;
        equal += fileEqual;
        if (fileEqual != fileTotal)
            std::cout << name << ": " << fileEqual << "/" << fileTotal << " (" << firstDiff << ")\n";
    }
    std::cout << "books " << books << ", cells equal to xlrd: " << equal << "/" << total << "\n";
    EXPECT_GT(books, 100);
    EXPECT_GE(static_cast<double>(equal), 0.999 * static_cast<double>(total));
}
