#include <gtest/gtest.h>

#include <cstring>

#include "FormulaRecordTestUtil.h"
#include "Formulas/TokenTestUtil.h"

namespace tabulo {
namespace {

using test::FormulaData;

const test::Bytes IntOne = {0x1E, 0x01, 0x00};

std::vector<std::pair<int32_t, int32_t>> Listed(const TFormulaCache& cache) {
    std::vector<std::pair<int32_t, int32_t>> cells;
    for (const TFormulaRecord* f = cache.First(); f; f = f->CacheNext())
        cells.emplace_back(f->Row, f->Column);
    return cells;
}

using TCells = std::vector<std::pair<int32_t, int32_t>>;

TEST(FormulaCache, ListsExactlyTheSheetsFormulaCells) {
    test::TSheetLoad load;
    const TFormulaCache& cache = load.Cells.FormulaCache();
    load.Formula(FormulaData(0, 0, IntOne));
    load.Number(0, 1, 2);
    load.Formula(FormulaData(3, 2, IntOne));
    load.Formula(FormulaData(1, 0, IntOne));
    EXPECT_EQ(Listed(cache), (TCells{{0, 0}, {3, 2}, {1, 0}}));
    EXPECT_EQ(cache.Count(), 3);

    // Replacing a formula by a value, or a value by a formula.
    load.Number(3, 2, 5);
    load.Formula(FormulaData(0, 1, IntOne));
    EXPECT_EQ(Listed(cache), (TCells{{0, 0}, {1, 0}, {0, 1}}));
    // A formula replaced by another formula: the old one leaves, the new one comes last.
    load.Formula(FormulaData(0, 0, IntOne));
    EXPECT_EQ(Listed(cache), (TCells{{1, 0}, {0, 1}, {0, 0}}));

    load.Cells.DeleteCell(0, 1);
    EXPECT_EQ(Listed(cache), (TCells{{1, 0}, {0, 0}}));
    // Rows taken out of a row list leave the cache; put back, they come in again.
    TCellAndRowRecordList& row1 = load.Cells.GetRowEntry(1);
    TCell taken = row1.Extract(0);
    EXPECT_EQ(Listed(cache), (TCells{{0, 0}}));
    row1.Append(taken);
    EXPECT_EQ(Listed(cache), (TCells{{0, 0}, {1, 0}}));
    // The same record stored again in its own slot stays listed once.
    row1.SetItem(0, taken.WithXF(3));
    EXPECT_EQ(cache.Count(), 2);

    load.Cells.Clear();
    EXPECT_EQ(cache.First(), nullptr);
    EXPECT_EQ(cache.Last(), nullptr);
    EXPECT_EQ(cache.Count(), 0);
}

TEST(FormulaCache, RemovingGivesTheNeighbour) {
    TFormulaCache cache;
    auto a = TFormulaRecord::CreateFromTokens(0, 0, nullptr, {});
    auto b = TFormulaRecord::CreateFromTokens(1, 0, nullptr, {});
    auto c = TFormulaRecord::CreateFromTokens(2, 0, nullptr, {});
    cache.Add(a.get());
    cache.Add(b.get());
    cache.Add(c.get());
    EXPECT_EQ(cache.Remove(b.get()), c.get());
    EXPECT_EQ(cache.Remove(c.get()), a.get());
    EXPECT_EQ(cache.Remove(a.get()), nullptr);
    EXPECT_EQ(cache.First(), nullptr);
    EXPECT_EQ(cache.Last(), nullptr);
    // A formula that is not listed: the links are broken.
    cache.Add(a.get());
    EXPECT_EQ(test::ErrorCodeOf([&] { cache.Remove(b.get()); }), 0);
    cache.Clear();
}

TEST(FormulaCache, ValuesArrivingOnFormulasBecomeTheirResults) {
    test::TSheetLoad load;
    load.Formula(FormulaData(2, 3, IntOne));
    // keepFormulas: the value becomes the cached result and its XF the formula's.
    load.Cells.AddCell(TCell::Create(3, 7, TNumberRecord::CreateBest(42.5)), 2, true);
    TFormulaRecord* f = load.Cells.GetFormula(2, 3);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->GetFormulaResult().Number, 42.5);
    EXPECT_EQ(load.Cells.GetCellXF(2, 3), 7);
    EXPECT_EQ(load.Cells.FormulaCache().Count(), 1);
    // Without a formula there, the value is stored as itself.
    load.Cells.AddCell(TCell::Create(4, 7, TBoolErrRecord::CreateFromBoolean(true)), 2, true);
    EXPECT_EQ(load.Cells.GetFormula(2, 4), nullptr);
    // Without keepFormulas the value replaces the formula.
    load.Cells.AddCell(TCell::CreateInline(3, 0, 0x3FF00000), 2);
    EXPECT_EQ(load.Cells.GetFormula(2, 3), nullptr);
    EXPECT_EQ(load.Cells.FormulaCache().Count(), 0);
}

} // namespace
} // namespace tabulo

namespace tabulo {
namespace {

test::Bytes Result(double v) {
    test::Bytes b(8);
    std::memcpy(b.data(), &v, 8);
    return b;
}

TEST(FormulaCache, ResultsClearedAndFormulasTurnedIntoValues) {
    test::TSheetLoad load;
    // =1 with cached result 2.5; =Sheet2!A1 (a 3D reference) with cached result 7.
    const test::Bytes ref3d = {0x3A, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00};
    load.Formula(test::FormulaData(0, 0, IntOne, Result(2.5)));
    load.Formula(test::FormulaData(0, 3, ref3d, Result(7)));
    load.Formula(test::FormulaData(2, 1, IntOne, Result(-4)));
    TCellList& cells = load.Cells;

    // Only formulas that reach into other sheets.
    cells.ConvertFormulasToValues(true);
    EXPECT_EQ(cells.FormulaCache().Count(), 2);
    int32_t xf;
    TCellValue v;
    cells.GetCellValue(0, 3, xf, v);
    EXPECT_TRUE(v.IsNumber());
    EXPECT_EQ(v.AsNumber(), 7);
    EXPECT_EQ(xf, 15);

    cells.ClearFormulaResults();
    for (const TFormulaRecord* f = cells.FormulaCache().First(); f; f = f->CacheNext())
        EXPECT_TRUE(f->GetFormulaResult().IsEmpty());

    // All of them: an empty result with the cell's own format leaves a blank.
    cells.ConvertFormulasToValues(false);
    EXPECT_EQ(cells.FormulaCache().Count(), 0);
    cells.GetCellValue(2, 1, xf, v);
    EXPECT_TRUE(v.IsEmpty());
    EXPECT_EQ(xf, 15);
}

} // namespace
} // namespace tabulo

namespace tabulo {
namespace {

TEST(FormulaCache, TableFormulaInfoAndTokens) {
    struct Case {
        uint16_t options;
        TCellAddress rowInput, columnInput;
    } cases[] = {
        {TTableRecord::OptionTwoInputs, TCellAddress::Create(1, 1), TCellAddress::Create(1, 2)},
        {TTableRecord::OptionRowInput, TCellAddress::Create(1, 1), TCellAddress()},
        {0, TCellAddress(), TCellAddress::Create(1, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        test::TSheetLoad load;
        // A table over B2:C3 whose inputs are A1 and B1; its top-left cell holds ptgTbl(1,1).
        load.Formula(test::FormulaData(1, 1, {0x02, 0x01, 0x00, 0x01, 0x00}));
        load.Table(test::TableData(1, 2, 1, 2, c.options, {0, 0, 0, 1}));
        TXlsCellRange range;
        TCellAddress rowInput, columnInput;
        load.Cells.GetTableFormulaInfo(1, 1, range, rowInput, columnInput);
        EXPECT_EQ(range, TXlsCellRange::Create(2, 2, 3, 3));
        EXPECT_EQ(rowInput, c.rowInput);
        EXPECT_EQ(columnInput, c.columnInput);
        EXPECT_NE(load.Cells.GetFormulaTokens(1, 1), nullptr);

        // Any other cell: nothing, and no error.
        load.Number(0, 0, 1);
        load.Cells.GetTableFormulaInfo(0, 0, range, rowInput, columnInput);
        EXPECT_FALSE(range.HasValue);
        EXPECT_EQ(rowInput, TCellAddress());
        EXPECT_EQ(load.Cells.GetFormulaTokens(0, 0), nullptr);
        EXPECT_EQ(load.Cells.GetFormulaTokens(70000, 3), nullptr);
    }
}

} // namespace
} // namespace tabulo
