// Fitting rows and columns against what Excel itself fitted: in the corpus workbooks Excel wrote,
// the rows whose height Excel computed (no custom-height flag) and the columns it fitted (the
// best-fit flag) are fitted again and compared with the sizes Excel stored. Rates are printed with
// the misses, and the test fails when one drops below its floor. A floor only rises.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Platform/Graphics/TextMeasure.h"
#include "Source/XlsAdapter/Model/ColInfo.h"
#include "common/TestUtil.h"
#include "tabulo/XlsFile.h"

using namespace tabulo;
using namespace tabulo::test;

namespace {

// Rows within one pixel (15 twips) and columns within one character (256 units), in percent. Many
// best-fit flags are stale (the column was fitted before its texts changed) or name fonts this
// machine has no metric-compatible face for.
constexpr double RowFloor = 99.45;
constexpr double ColFloor = 61;
constexpr int32_t ApplicationNameProperty = 18;

struct TTally {
    int64_t Count = 0, Hits = 0;
    double Rate() const { return Count == 0 ? 0 : 100.0 * double(Hits) / double(Count); }
};

bool RowHoldsText(TXlsFile& xls, int32_t row) {
    const int32_t n = xls.ColCountInRow(row);
    for (int32_t i = 1; i <= n; ++i) {
        const int32_t col = xls.ColFromIndexActive(row, i);
        if (col > 0 && xls.GetStringFromCell(row, col).Length() > 0) return true;
    }
    return false;
}

bool ColHoldsText(TXlsFile& xls, int32_t col) {
    for (int32_t row = 1; row <= xls.RowCount(); ++row)
        if (xls.GetStringFromCell(row, col).Length() > 0) return true;
    return false;
}

// What a miss is about: the column's longest text, its row and the font it is shown in.
void PrintLongestText(TXlsFile& xls, int32_t col) {
    std::u16string longest;
    int32_t at = 0, xf = 0;
    for (int32_t row = 1; row <= xls.RowCount(); ++row) {
        int32_t cellXF = 0;
        xls.GetCellValueAndFormat(row, col, cellXF);
        const std::u16string text = xls.GetStringFromCell(row, col).Value;
        if (text.size() > longest.size()) longest = text, at = row, xf = cellXF;
    }
    const TTbuFont font = xls.GetFormat(xf).Font;
    std::printf(" longest row %d \"%s\" %s %d%s\n", at, U8(longest).c_str(), U8(font.Name).c_str(), font.Size20 / 20,
                font.Style != 0 ? " styled" : "");
}

TEST(AutofitCorpus, RowsAndColumnsAsExcelFittedThem) {
    TABULO_REQUIRE_CORPUS();
    if (!TMeasuringFont::Available()) GTEST_SKIP() << "no fonts to measure with";
    const bool verbose = std::getenv("TABULO_AUTOFIT_VERBOSE") != nullptr;
    TTally rows, cols;
    int64_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(CorpusDir() / "excel/files")) {
        const auto ext = e.path().extension();
        if (ext != ".xls" && ext != ".xlsx" && ext != ".xlsm") continue;
        TXlsFile xls;
        try {
            xls.Open(e.path());
        } catch (const std::exception&) {
            continue;
        }
        if (U8(xls.GetStandardDocumentProperty(ApplicationNameProperty)).find("Excel") == std::string::npos) continue;
        ++files;
        const std::string name = e.path().filename().string();
        for (int32_t sheet = 1; sheet <= xls.SheetCount(); ++sheet) {
            xls.SetReadingSheet(sheet);
            if (xls.SheetType() != 0) continue;
            struct TRow {
                int32_t Row, Height;
            };
            std::vector<TRow> before;
            for (int32_t r = 1; r <= xls.RowCount(); ++r)
                if (!xls.IsEmptyRow(r) && xls.IsRowAutoHeight(r) && !xls.IsRowHidden(r) && RowHoldsText(xls, r))
                    before.push_back({r, xls.GetRowHeight(r)});
            std::vector<TRow> fittedCols;
            for (const TColumnBlock& b : xls.GetColumnBlocks(sheet, 1, 16384))
                if ((b.Options & TColInfo::OptionBestFit) && !(b.Options & TColInfo::OptionHidden))
                    for (int32_t c = b.FirstColumn; c <= b.LastColumn && c <= b.FirstColumn + 255; ++c)
                        if (ColHoldsText(xls, c)) fittedCols.push_back({c, xls.GetColWidth(c)});
            TAutofitSettings s;
            s.AllRows = false;
            s.KeepAutomatic = true;
            if (!before.empty()) xls.AutofitRows(1, xls.RowCount(), s);
            for (const TRow& r : before) {
                ++rows.Count;
                const int32_t now = xls.GetRowHeight(r.Row);
                if (std::abs(now - r.Height) <= 15)
                    ++rows.Hits;
                else if (verbose)
                    std::printf("row miss %s!%d:%d excel %d ours %d\n", name.c_str(), sheet, r.Row, r.Height, now);
            }
            for (const TRow& c : fittedCols) {
                xls.AutofitCols(c.Row, c.Row, s);
                ++cols.Count;
                const int32_t now = xls.GetColWidth(c.Row);
                if (std::abs(now - c.Height) <= 256) ++cols.Hits;
                if (verbose) {
                    std::printf("col %s %s!%d:%d excel %d ours %d", std::abs(now - c.Height) <= 256 ? "hit" : "miss",
                                name.c_str(), sheet, c.Row, c.Height, now);
                    PrintLongestText(xls, c.Row);
                }
            }
        }
    }
    std::printf("autofit against Excel: %lld workbooks; rows %lld/%lld = %.2f%%; best-fit columns %lld/%lld = %.2f%%\n",
                (long long)files, (long long)rows.Hits, (long long)rows.Count, rows.Rate(), (long long)cols.Hits,
                (long long)cols.Count, cols.Rate());
    EXPECT_GT(rows.Count, 0);
    EXPECT_GE(rows.Rate(), RowFloor);
    EXPECT_GE(cols.Rate(), ColFloor);
}

} // namespace
