// The whole corpus through the workbook-file object: every workbook is opened (with its password
// where it has one) and every cell the spreadsheet displayed is compared with GetStringFromCell.
// Match rates are printed per file and in total, separately for packages and binary files, and
// the test fails when a rate drops below its floor. A floor only rises.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "Source/XlsAdapter/WorkbookFile/XlsFile.h"
#include "common/CorpusExpected.h"
#include "common/TestUtil.h"

using namespace tabulo;
using namespace tabulo::test;

namespace {

// Share of the expected cells of excel/files that must match, per kind, in percent.
constexpr double XlsxFloor = 99.90;
constexpr double XlsFloor = 99.43;

struct TTally {
    int64_t Files = 0, Opened = 0, Cells = 0, Matched = 0;
    std::vector<std::string> NotOpened;
    double Rate() const { return Cells == 0 ? 0 : 100.0 * double(Matched) / double(Cells); }
};

bool IsPackage(const std::filesystem::path& p) {
    std::string ext = p.extension().string();
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".xlsx" || ext == ".xlsm";
}

// Opens a corpus workbook; the message of the refusal otherwise.
bool OpenWorkbook(TXlsFile& xls, const std::filesystem::path& file, const std::map<std::string, std::string>& passwords,
                  std::string& message) {
    const auto pw = passwords.find(file.filename().string());
    if (pw != passwords.end() && !pw->second.empty()) xls.Protection().SetOpenPassword(U16(pw->second));
    try {
        xls.Open(file);
        return true;
    } catch (const Exception& e) {
        message = U8(e.Message());
    } catch (const std::exception& e) {
        message = e.what();
    }
    return false;
}

// TABULO_CORPUS_DIFF=1 prints every cell that differs.
bool ShowDifferences() {
    static const bool show = std::getenv("TABULO_CORPUS_DIFF") != nullptr;
    return show;
}

std::string Shown(TXlsFile& xls, int32_t sheet, int32_t row, int32_t col) {
    TUIColor color;
    int32_t xf;
    return ComparableActual(xls.GetStringFromCellOnSheet(sheet, row, col, color, xf).Value);
}

// Excel saves its used range as CSV, and where that range starts depends on formatting it tracks
// beyond the cells (the first column or rows of a sheet are left out when nothing is there). The
// expected rows are placed so that their first shown row and column fall on the sheet's.
void FindOrigin(TXlsFile& xls, int32_t sheet, const TCsvRows& rows, int32_t& rowOffset, int32_t& colOffset) {
    rowOffset = colOffset = 0;
    int32_t expRow = -1, expCol = -1;
    for (size_t r = 0; r < rows.size(); ++r)
        for (size_t c = 0; c < rows[r].size(); ++c)
            if (!rows[r][c].empty()) {
                if (expRow < 0) expRow = int32_t(r);
                if (expCol < 0 || int32_t(c) < expCol) expCol = int32_t(c);
            }
    if (expRow < 0 || sheet < 1 || sheet > xls.SheetCount()) return;
    const int32_t saved = xls.ActiveSheet();
    xls.SetActiveSheet(sheet);
    const int32_t rowCount = xls.RowCount(), colCount = xls.ColCount();
    xls.SetActiveSheet(saved);
    int32_t ourRow = -1, ourCol = -1;
    for (int32_t r = 1; r <= rowCount; ++r)
        for (int32_t c = 1; c <= colCount && (ourCol < 0 || c - 1 < ourCol); ++c)
            if (!Shown(xls, sheet, r, c).empty()) {
                if (ourRow < 0) ourRow = r - 1;
                ourCol = c - 1;
                break;
            }
    if (ourRow < 0) return;
    rowOffset = std::max(0, ourRow - expRow);
    colOffset = std::max(0, ourCol - expCol);
}

// Compares the expected rows with what one sheet displays; adds to cells and matched.
void CompareSheet(TXlsFile& xls, int32_t sheet, const TCsvRows& rows, bool utf8, int64_t& cells, int64_t& matched) {
    int32_t rowOffset = 0, colOffset = 0;
    if (!utf8) FindOrigin(xls, sheet, rows, rowOffset, colOffset);
    for (size_t r = 0; r < rows.size(); ++r)
        for (size_t c = 0; c < rows[r].size(); ++c) {
            const std::string& field = rows[r][c];
            if (field.empty()) continue;
            ++cells;
            const size_t row = r + size_t(rowOffset), col = c + size_t(colOffset);
            if (sheet < 1 || sheet > xls.SheetCount() || row >= TbuConsts::MaxRowCount || col >= TbuConsts::MaxColumnCount)
                continue;
            try {
                const std::string expected = utf8 ? ComparableActual(U16(field)) : ComparableExpected(field);
                const std::string shown = Shown(xls, sheet, int32_t(row + 1), int32_t(col + 1));
                if (shown == expected) ++matched;
                else if (ShowDifferences())
                    std::printf("    sheet %d R%zuC%zu: expected [%s] shown [%s]\n", sheet, row + 1, col + 1,
                                expected.c_str(), shown.c_str());
            } catch (const std::exception&) {
            }
        }
}

void Report(const char* kind, const TTally& t) {
    std::printf("%s: %lld of %lld files opened, %lld of %lld cells match (%.2f%%)\n", kind,
                static_cast<long long>(t.Opened), static_cast<long long>(t.Files), static_cast<long long>(t.Matched),
                static_cast<long long>(t.Cells), t.Rate());
    for (const auto& n : t.NotOpened) std::printf("    not opened: %s\n", n.c_str());
}

} // namespace

TEST(Corpus, DisplayedTextMatchesTheSpreadsheet) {
    TABULO_REQUIRE_CORPUS();
    const auto excel = CorpusDir() / "excel";
    const auto passwords = CorpusPasswords(excel);
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(excel / "files")) files.push_back(e.path());
    std::sort(files.begin(), files.end());

    TTally xlsx, xls;
    for (const auto& file : files) {
        TTally& t = IsPackage(file) ? xlsx : xls;
        ++t.Files;
        const std::string name = file.filename().string();
        int64_t cells = 0, matched = 0;
        TXlsFile book;
        std::string message;
        const bool opened = OpenWorkbook(book, file, passwords, message);
        for (const auto& sheet : ExpectedSheetsOf(name)) {
            const TCsvRows rows = ReadCsvFile(sheet.File);
            if (opened) CompareSheet(book, sheet.SheetIndex + 1, rows, false, cells, matched);
            else
                for (const auto& row : rows)
                    for (const auto& field : row) cells += field.empty() ? 0 : 1;
        }
        t.Cells += cells;
        t.Matched += matched;
        if (opened) {
            ++t.Opened;
            std::printf("  %-60s %lld/%lld\n", name.c_str(), static_cast<long long>(matched), static_cast<long long>(cells));
        } else {
            t.NotOpened.push_back(name + ": " + message);
        }
    }
    Report("xlsx/xlsm", xlsx);
    Report("xls", xls);
    EXPECT_GE(xlsx.Rate(), XlsxFloor);
    EXPECT_GE(xls.Rate(), XlsFloor);
}

// One small workbook per binary generation and encryption kind, against what LibreOffice shows
// (its display differs from Excel's in places, so this reports and does not judge).
TEST(Corpus, FormatsOpenAndShowTheirCells) {
    TABULO_REQUIRE_CORPUS();
    const auto formats = CorpusDir() / "formats";
    const auto passwords = CorpusPasswords(formats);
    TTally all;
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(formats / "files")) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        ++all.Files;
        const std::string name = file.filename().string();
        TXlsFile book;
        std::string message;
        // The default-password package opens without any password given.
        const bool opened = OpenWorkbook(book, file, name == "default-password.xlsx" ? decltype(passwords){} : passwords,
                                         message);
        if (!opened) {
            all.NotOpened.push_back(name + ": " + message);
            continue;
        }
        ++all.Opened;
        int64_t cells = 0, matched = 0;
        // The references are named after the sheets as LibreOffice named them; a bare worksheet
        // file's one sheet is named here after the file, and its one reference is the one to read.
        std::vector<std::filesystem::path> refs;
        for (const auto& e : std::filesystem::directory_iterator(formats / "reference"))
            if (e.path().filename().string().rfind(name + ".", 0) == 0) refs.push_back(e.path());
        for (int32_t s = 1; s <= book.SheetCount(); ++s) {
            auto ref = formats / "reference" / (name + "." + U8(book.GetSheetName(s)) + ".csv");
            if (!std::filesystem::exists(ref) && book.SheetCount() == 1 && refs.size() == 1) ref = refs.front();
            if (std::filesystem::exists(ref)) CompareSheet(book, s, ReadCsvFile(ref), true, cells, matched);
        }
        all.Cells += cells;
        all.Matched += matched;
        std::printf("  %-30s %lld/%lld\n", name.c_str(), static_cast<long long>(matched), static_cast<long long>(cells));
    }
    Report("formats", all);
}
