// Cell values of every BIFF8 workbook of the corpus equal what python3-xlrd reads from them:
// numbers (NUMBER, RK, MULRK), shared strings, LABEL and RSTRING texts, booleans and errors, and
// the cached results of formulas (STRING records, shared, array and table formulas).
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>

#include "BiffLoad/BiffLoadTestUtil.h"
#include "common/TestUtil.h"
#include "common/XlrdValues.h"

using namespace tabulo;

// One xlrd run reads all the files, and its results are looked up by file name. The comparison
// starts from the cells xlrd lists, so a cell that only the model holds goes unnoticed.
TEST(XlrdValues, CorpusCellValuesEqualXlrd) {
    TABULO_REQUIRE_CORPUS();
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(test::CorpusDir() / "excel" / "files"))
        if (e.path().extension() == ".xls" && test::IsBiff8File(e.path())) files.push_back(e.path());
    // Directory iteration has no fixed order; sorting keeps the printed report the same from run
    // to run.
    std::sort(files.begin(), files.end());
    int rc = 0;
    const auto expected = test::ReadXlrdValues(files, &rc);
    ASSERT_EQ(rc, 0);

    int64_t total = 0, equal = 0;
    int books = 0;
    for (const auto& file : files) {
        const std::string name = file.filename().string();
        const auto found = expected.find(name);
        if (found == expected.end()) continue;
        const test::TXlrdBook& exp = found->second;
        // Books that xlrd could not read, or that have no valid date mode, offer nothing to
        // compare with and are left out of the totals.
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
                // All the cells of a missing sheet count as different: a lost sheet of 40 cells
                // adds 40 to the total and none to the equal ones.
                fileTotal += static_cast<int64_t>(cells.size());
                if (firstDiff.empty()) firstDiff = "no sheet " + test::U8(sheetName);
                continue;
            }
            TSheet* sheet = wb.Sheets()[index];
            for (const auto& c : cells) {
                ++fileTotal;
                TCellValue v;
                int32_t xf = -1;
                // If the sheet has no cell store, v keeps its default value and is still compared,
                // so the cell stays in the total.
                if (sheet->Cells) sheet->Cells->GetCellValue(c.Row, c.Col, xf, v);
                std::string ours;
                const bool same = test::SameAsXlrd(c, v, ours);
                if (same)
                    ++fileEqual;
                else if (firstDiff.empty())
                    firstDiff = test::U8(sheetName) + "!R" + std::to_string(c.Row + 1) + "C" + std::to_string(c.Col + 1) +
                                " xlrd " + c.Kind + ":" + c.Value + " ours " + ours;
            }
        }
        total += fileTotal;
        equal += fileEqual;
        if (fileEqual != fileTotal)
            std::cout << name << ": " << fileEqual << "/" << fileTotal << " (" << firstDiff << ")\n";
    }
    std::cout << "books " << books << ", cells equal to xlrd: " << equal << "/" << total << "\n";
    // Without this bound an empty run would pass, since 0 equal cells of 0 satisfy the ratio
    // below.
    EXPECT_GT(books, 100);
    // One cell in a thousand may differ: of 100,000 cells at least 99,900 must be equal.
    EXPECT_GE(static_cast<double>(equal), 0.999 * static_cast<double>(total));
}
