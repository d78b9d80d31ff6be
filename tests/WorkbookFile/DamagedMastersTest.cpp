// Shared, array and table formulas whose first cell or whose own record is damaged: the damage
// costs the formula it hits, never the workbook, and no cell shows a pointer to a formula that is
// not there. Fixtures: tests/data/WorkbookFile/make_damaged_masters.py (checked against
// LibreOffice by tools/oracles/lo-damaged-masters.py).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Source/Core/Foundation/AsciiText.h"
#include "Source/Core/Foundation/Trace.h"
#include "Source/XlsAdapter/WorkbookFile/XlsFile.h"
#include "common/TestUtil.h"

using namespace tabulo;
using namespace tabulo::test;

namespace {

std::filesystem::path MastersFixture(const char* name) { return DataDir() / "WorkbookFile" / name; }

// "-" for a cell without formula.
std::string MastersFormulaText(const TCellValue& v) { return v.IsFormula() ? U8(v.RichText.Value) : "-"; }

struct TMasterCell {
    int32_t Row, Col;  // 1-based
    const char* Value;  // as displayed; "" also for a cell that is not there
    const char* FormulaOff;  // without recovery mode; "-": no formula
    const char* FormulaOn;   // with recovery mode
};

struct TMastersCase {
    const char* File;
    std::vector<TMasterCell> Cells;
};

// The shared formula B1:B3, the array formula C1:C2 and the data table D1:D2 of the fixtures.
const std::vector<TMasterCell> DamagedFirstCells = {
    {1, 2, "two", "-", "=#N/A"},  {2, 2, "4", "=A2*2", "=A2*2"},           {3, 2, "6", "=A3*2", "=A3*2"},
    {1, 3, "5", "-", "=#N/A"},    {2, 3, "10", "-", "={=$A$1:$A$2*5}"},     {1, 4, "7", "-", "=#N/A"},
    {2, 4, "8", "-", "={=TABLE(,A1)}"}, {1, 6, "2", "=A1+1", "=A1+1"},
};

const TMastersCase MastersCases[] = {
    {"masters-token.xls", DamagedFirstCells},
    {"masters-cce.xls", DamagedFirstCells},
    // The first cells cannot be read at all (their stored value is cut too).
    {"masters-cut.xls",
     {{1, 2, "", "-", "-"}, {2, 2, "4", "=A2*2", "=A2*2"}, {3, 2, "6", "=A3*2", "=A3*2"}, {1, 3, "", "-", "-"},
      {2, 3, "10", "-", "-"}, {1, 4, "", "-", "-"}, {2, 4, "8", "-", "-"}, {1, 6, "2", "=A1+1", "=A1+1"}}},
    // The SHRFMLA, ARRAY and TABLE records cut short: every cell of their ranges keeps its value.
    {"masters-records.xls",
     {{1, 2, "two", "-", "=#N/A"}, {2, 2, "4", "-", "=#N/A"}, {3, 2, "6", "-", "=#N/A"}, {1, 3, "5", "-", "-"}, {2, 3, "10", "-", "-"},
      {1, 4, "7", "-", "-"}, {2, 4, "8", "-", "-"}, {1, 6, "2", "=A1+1", "=A1+1"}}},
    {"masters-biff5.xls",
     {{1, 2, "two", "-", "=#N/A"}, {2, 2, "4", "=A2*2", "=A2*2"}, {3, 2, "6", "=A3*2", "=A3*2"}, {1, 3, "5", "-", "=#N/A"},
      {2, 3, "10", "-", "={=$A$1:$A$2*5}"}, {1, 6, "2", "=A1+1", "=A1+1"}}},
    // The conversion refuses the ARRAY (its cells keep their values, in recovery mode too); the data
    // table's first cell cannot be decoded.
    {"masters-biff4.xls",
     {{1, 3, "5", "-", "-"}, {2, 3, "10", "-", "-"}, {1, 4, "7", "-", "=#N/A"}, {2, 4, "8", "-", "={=TABLE(,A1)}"},
      {1, 6, "2", "=A1+1", "=A1+1"}}},
};

} // namespace

// A damaged first cell costs its own formula and keeps its stored value; the SHRFMLA, ARRAY or
// TABLE record still serves the range's other cells where a formula can hold it (with recovery
// mode, the first cell keeps a formula without tokens, text "=#N/A", that holds the ARRAY or TABLE
// record; without it the first cell becomes a plain value and the array's or table's other cells
// keep theirs). A record cut short costs its formula alone. Every other cell is read as before.
TEST(DamagedMasters, DamageCostsOnlyTheFormulaItHits) {
    for (const TMastersCase& c : MastersCases) {
        for (bool recovery : {false, true}) {
            SCOPED_TRACE(std::string(c.File) + (recovery ? " recovery on" : " recovery off"));
            TXlsFile xls;
            xls.RecoveryMode = recovery;
            ASSERT_NO_THROW(xls.Open(MastersFixture(c.File)));
            for (int32_t row = 1; row <= 3; ++row) EXPECT_EQ(xls.GetCellValue(row, 1).AsNumber(), row);
            EXPECT_EQ(U8(xls.GetStringFromCell(1, 5).Value), "after");
            for (const TMasterCell& cell : c.Cells) {
                const std::string where = std::to_string(cell.Row) + "," + std::to_string(cell.Col);
                EXPECT_EQ(U8(xls.GetStringFromCell(cell.Row, cell.Col).Value), cell.Value) << where;
                EXPECT_EQ(MastersFormulaText(xls.GetCellValue(cell.Row, cell.Col)),
                          recovery ? cell.FormulaOn : cell.FormulaOff)
                    << where;
            }
        }
    }
}

// Virtual mode hands every cell as the normal load keeps it, and never a pointer to an array or
// data table whose first cell holds none.
TEST(DamagedMasters, VirtualModeHandsNoPointerToNothing) {
    for (const TMastersCase& c : MastersCases) {
        for (bool recovery : {false, true}) {
            SCOPED_TRACE(std::string(c.File) + (recovery ? " recovery on" : " recovery off"));
            TXlsFile xls;
            xls.RecoveryMode = recovery;
            xls.VirtualMode = true;
            std::vector<std::pair<TMasterCell, TCellValue>> seen;
            xls.OnCellRead = [&](TExcelFile&, TVirtualCellReadEventArgs& a) {
                seen.push_back({{a.Cell.Row, a.Cell.Col, "", "", ""}, a.Cell.Value});
            };
            ASSERT_NO_THROW(xls.Open(MastersFixture(c.File)));
            for (const TMasterCell& cell : c.Cells) {
                const std::string where = std::to_string(cell.Row) + "," + std::to_string(cell.Col);
                const std::string expected = recovery ? cell.FormulaOn : cell.FormulaOff;
                for (const auto& [at, value] : seen) {
                    if (at.Row != cell.Row || at.Col != cell.Col) continue;
                    const std::string text = MastersFormulaText(value);
                    EXPECT_EQ(text.find("<"), text.npos) << where << ": " << text;
                    // Formulas as loaded. (How a dropped formula's stored value is handed over is
                    // not asked here.)
                    if (expected != "-") EXPECT_EQ(text, expected) << where;
                    // A cell pointing at an array or table that is not there gets its stored value.
                    if (text == "-" && cell.Value[0]) EXPECT_EQ(U8(value.ToString()), cell.Value) << where;
                }
            }
        }
    }
}

// A lone pointer at a cell whose array or table is not there is told once with its FORMULA record,
// in virtual mode as in a normal load. An ARRAY or TABLE record that cannot be read is told as such,
// not again as a pointer.
TEST(DamagedMasters, PointersToNothingAreToldWithTheirRecord) {
    for (bool virtualMode : {false, true}) {
        SCOPED_TRACE(virtualMode ? "virtual" : "normal");
        TXlsFile xls;
        xls.VirtualMode = virtualMode;
        if (virtualMode) xls.OnCellRead = [](TExcelFile&, TVirtualCellReadEventArgs&) {};
        std::vector<std::string> pointers;
        TabuloTrace::OnError = [&](const TTabuloErrorInfo& info) {
            const std::string m = U8(info.Message());
            if (m.find(" points at ") != std::string::npos) pointers.push_back(m);
        };
        xls.Open(MastersFixture("masters-records.xls"));
        TabuloTrace::OnError = nullptr;
        ASSERT_EQ(pointers.size(), 1u);
        EXPECT_EQ(pointers[0].rfind("Error reading record: the FORMULA record (0x0006) at stream position 906 of sheet "
                                    "1: the formula of cell C2 points at the shared or array formula of cell C1, and "
                                    "there is none",
                                    0),
                  0u)
            << pointers[0];
        if (!virtualMode)
            EXPECT_EQ(pointers[0], "Error reading record: the FORMULA record (0x0006) at stream position 906 of sheet "
                                   "1: the formula of cell C2 points at the shared or array formula of cell C1, and "
                                   "there is none: the cell keeps its stored value without a formula (and 1 more "
                                   "damaged records of this kind)");
    }
}

// A formula left out (it cannot be decoded, or its shared or array formula cannot) whose stored
// result is the empty text stays an empty text in the default format: a cell ISTEXT and COUNTA
// count, not a blank and not nothing.
TEST(DamagedMasters, EmptyTextResultsStayEmptyTexts) {
    for (bool recovery : {false, true}) {
        SCOPED_TRACE(recovery ? "recovery on" : "recovery off");
        TXlsFile xls;
        xls.RecoveryMode = recovery;
        xls.Open(MastersFixture("empty-text.xls"));
        for (const auto& [row, col] : std::vector<std::pair<int32_t, int32_t>>{{1, 2}, {1, 3}, {2, 3}, {1, 4}, {2, 4}}) {
            const TCellValue v = xls.GetCellValue(row, col);
            // With recovery on a cell keeps its formula without tokens; the cells of an array that
            // cannot be decoded keep their values in either mode.
            const bool text = recovery && v.IsFormula() ? v.FormulaResult.ValueType == fvStringValue
                                                        : v.Kind == TCellType::StringValue;
            EXPECT_TRUE(text) << row << "," << col << " kind " << static_cast<int>(v.Kind);
            EXPECT_EQ(U8(xls.GetStringFromCell(row, col).Value), "") << row << "," << col;
        }
        EXPECT_EQ(MastersFormulaText(xls.GetCellValue(1, 6)), "=A1+1");
    }
}
