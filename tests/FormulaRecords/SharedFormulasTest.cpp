#include <gtest/gtest.h>

#include <climits>
#include <map>

#include "FormulaRecordTestUtil.h"
#include "Formulas/TokenTestUtil.h"
#include "Source/Core/Formulas/RefTokens.h"
#include "Source/XlsAdapter/Model/DataStream.h"
#include "Source/XlsAdapter/Model/SaveData.h"

namespace tabulo {
namespace {

using test::ArrayData;
using test::Bytes;
using test::ExpToken;
using test::FormulaData;
using test::ShrFmlaData;
using test::TableData;

// A1+1 relative to the cell it is applied to, written in B2: RefN(-1,-1), Int 1, Add.
const Bytes AboveLeftPlusOne = {0x2C, 0xFF, 0xFF, 0xFF, 0xC0, 0x1E, 0x01, 0x00, 0x03};

TEST(SharedFormulas, CellsOfASharedFormulaGetAbsoluteTokens) {
    test::TSheetLoad load;
    TFormulaRecord* b2 = load.Formula(FormulaData(1, 1, ExpToken(1, 1), test::ZeroResult, 0x0008));
    EXPECT_TRUE(b2->IsExpFormula());
    load.ShrFmla(ShrFmlaData(1, 2, 1, 1, AboveLeftPlusOne));
    TFormulaRecord* b3 = load.Formula(FormulaData(2, 1, ExpToken(1, 1), test::ZeroResult, 0x0008));
    EXPECT_EQ(load.Text(1, 1), u"=A1+1");
    EXPECT_EQ(load.Text(2, 1), u"=A2+1");
    for (TFormulaRecord* f : {b2, b3}) {
        EXPECT_FALSE(f->IsExpFormula());
        EXPECT_EQ(f->Options & TFormulaRecord::OptionShared, 0);
        EXPECT_EQ(dynamic_cast<TRefNToken*>(f->GetTokens()[0]), nullptr);
    }
    EXPECT_EQ(load.Shared.Count(), 1);
    EXPECT_FALSE(b2->HasCrossSheetRefs());
}

// A sheet of copied formulas holds one token list, not one per cell: a cell keeps the shared
// tokens until something asks for its own, and then gets exactly the list it would have had.
TEST(SharedFormulas, CellsShareTheFormulaUntilTheyNeedTokensOfTheirOwn) {
    test::TSheetLoad load;
    // SUBTOTAL(9,A1:A3) relative to B2 is SUBTOTAL(9, AreaN(-1..1, -1)).
    const Bytes subtotal = {0x1E, 0x09, 0x00, 0x2D, 0xFF, 0xFF, 0x01, 0x00,
                            0xFF, 0xC0, 0xFF, 0xC0, 0x22, 0x02, 0x58, 0x01};
    TFormulaRecord* b2 = load.Formula(FormulaData(1, 1, ExpToken(1, 1), test::ZeroResult, 0x0008));
    load.ShrFmla(ShrFmlaData(1, 9, 1, 1, subtotal));
    const TSharedFormula& shared = *load.Shared.TryGet(1, 1);
    ASSERT_TRUE(shared.CanDefer());

    // The loader's way in: the FORMULA of B6 is never decoded.
    auto b6 = TFormulaRecord::CreateSharedCellFromBiff(FormulaData(5, 1, ExpToken(1, 1), test::ZeroResult, 0x0008),
                                                       load.Shared, test::TSheetLoad::GridFormatBiff8Code, 5, 1);
    ASSERT_NE(b6, nullptr);
    for (const TFormulaRecord* f : {b2, b6.get()}) {
        EXPECT_TRUE(f->HasDeferredTokens());
        EXPECT_TRUE(f->CallsSubtotal());
        EXPECT_FALSE(f->IsExpFormula());
        EXPECT_EQ(f->Options & TFormulaRecord::OptionShared, 0);
    }
    EXPECT_EQ(b6->Row, 5);
    EXPECT_EQ(b6->GetFormulaResult().ValueType, fvNumber);
    // Not a lone ptgExp, or not a known master: the record is read the usual way.
    EXPECT_EQ(TFormulaRecord::CreateSharedCellFromBiff(FormulaData(5, 1, ExpToken(7, 1)), load.Shared, 1, 5, 1), nullptr);
    EXPECT_EQ(TFormulaRecord::CreateSharedCellFromBiff(FormulaData(5, 1, {0x1E, 0x01, 0x00}), load.Shared, 1, 5, 1),
              nullptr);

    // A copy shares too; asking one cell for its tokens leaves the other deferred and both right.
    TRecordPtr<TFormulaRecord> copy = TBaseRecord::CloneAs(b6.get(), nullptr);
    EXPECT_TRUE(copy->HasDeferredTokens());
    EXPECT_EQ(b6->GetFormulaText(nullptr), u"=SUBTOTAL(9,A5:A7)");
    EXPECT_FALSE(b6->HasDeferredTokens());
    b6->GetTokens().SetPosition(1);
    b6->GetTokens().ReplaceWithRefError();
    EXPECT_TRUE(copy->HasDeferredTokens());
    EXPECT_EQ(copy->GetFormulaText(nullptr), u"=SUBTOTAL(9,A5:A7)");
    EXPECT_EQ(load.Text(1, 1), u"=SUBTOTAL(9,A1:A3)");

    // New tokens end the sharing.
    b2->SetTokens(nullptr);
    EXPECT_FALSE(b2->HasDeferredTokens());
    EXPECT_FALSE(b2->CallsSubtotal());

    // A shared formula that is itself a lone ptgExp points at no formula: it cannot be decoded.
    test::TSheetLoad odd;
    odd.Formula(FormulaData(1, 1, ExpToken(1, 1)));
    EXPECT_EQ(test::ErrorCodeOf([&] { odd.ShrFmla(ShrFmlaData(1, 2, 1, 1, ExpToken(0, 0))); }), 8);
}

TEST(SharedFormulas, FirstSharedFormulaOfAMasterWins) {
    TFunctionCache cache;
    TShrFmlaRecordList list;
    TSharedFormula* first =
        list.Add(TSharedFormula::Create(nullptr, cache, ShrFmlaData(1, 2, 1, 1, AboveLeftPlusOne), 1, 1));
    TSharedFormula* second =
        list.Add(TSharedFormula::Create(nullptr, cache, ShrFmlaData(1, 1, 1, 1, {0x1E, 0x07, 0x00}), 1, 1));
    EXPECT_EQ(first, second);
    EXPECT_EQ(list.TryGet(1, 1)->Tokens().Count(), 3);
    EXPECT_EQ(list.TryGet(1, 2), nullptr);
    EXPECT_EQ(list.Count(), 1);

    // The shared formula is applied to the FORMULA before it at the SHRFMLA's first row, also
    // when the formula was already resolved through its master.
    test::TSheetLoad load;
    load.Formula(FormulaData(1, 1, ExpToken(1, 1)));
    load.ShrFmla(ShrFmlaData(1, 2, 1, 1, AboveLeftPlusOne));
    load.Formula(FormulaData(4, 1, ExpToken(1, 1)));
    EXPECT_EQ(load.Text(4, 1), u"=A4+1");
    // The formula before this SHRFMLA no longer points at a master.
    EXPECT_EQ(test::ErrorCodeOf([&] { load.ShrFmla(ShrFmlaData(4, 4, 1, 1, {0x1E, 0x07, 0x00})); }), 4);
}

// Masters by the thousand, in no order and at the edges of the key (negative rows and columns
// from other callers): each is found under its own cell, a second formula for it never replaces
// the first, and a pointer found before the table grew is not handed out again after it.
TEST(SharedFormulas, ListFindsEveryMasterAsItGrows) {
    TFunctionCache cache;
    TShrFmlaRecordList list;
    std::vector<std::pair<int32_t, int32_t>> cells = {{0, 0}, {-1, -1}, {INT32_MIN, 0}, {0, INT32_MIN}, {INT32_MAX, INT32_MAX}};
    uint32_t seed = 7;
    for (int i = 0; i < 3000; ++i) {
        seed = seed * 1103515245u + 12345u;
        cells.emplace_back(static_cast<int32_t>(seed % 65536), static_cast<int32_t>((seed >> 16) % 256));
    }
    std::map<std::pair<int32_t, int32_t>, TSharedFormula*> kept;
    const Bytes data = ShrFmlaData(0, 0, 0, 0, {0x1E, 0x07, 0x00});
    for (const auto& [row, column] : cells) {
        list.TryGetOwner(0, 0); // remembered as the last one found
        TSharedFormula* added = list.AddFor(row, column, TSharedFormula::Create(nullptr, cache, data, row, column));
        auto [it, isNew] = kept.emplace(std::make_pair(row, column), added);
        EXPECT_EQ(added, it->second) << row << "," << column; // the first stays
        const std::shared_ptr<TSharedFormula>* after = list.TryGetOwner(0, 0);
        ASSERT_NE(after, nullptr);
        EXPECT_EQ(after->get(), kept.at({0, 0}));
    }
    EXPECT_EQ(list.Count(), static_cast<int32_t>(kept.size()));
    for (const auto& [cell, formula] : kept) EXPECT_EQ(list.TryGet(cell.first, cell.second), formula);
    EXPECT_EQ(list.TryGet(1, 65536), nullptr);
    list.Clear();
    EXPECT_EQ(list.TryGet(0, 0), nullptr);
    EXPECT_EQ(list.Count(), 0);
}

TEST(SharedFormulas, CellsBeforeTheirSharedFormulaWaitForIt) {
    test::TSheetLoad load;
    // C5 points at master C4, whose FORMULA and SHRFMLA come later.
    TFormulaRecord* early = load.Formula(FormulaData(4, 2, ExpToken(3, 2)));
    EXPECT_TRUE(early->IsExpFormula());
    int32_t r, c;
    ASSERT_TRUE(early->GetSharedFormulaKey(r, c));
    EXPECT_EQ(r, 3);
    EXPECT_EQ(c, 2);
    load.Formula(FormulaData(3, 2, ExpToken(3, 2)));
    load.ShrFmla(ShrFmlaData(3, 5, 2, 2, AboveLeftPlusOne));
    load.Formula(FormulaData(5, 2, ExpToken(3, 2)));
    EXPECT_TRUE(early->IsExpFormula());
    EXPECT_EQ(load.Text(3, 2), u"=B3+1");
    EXPECT_EQ(load.Text(5, 2), u"=B5+1");
}

TEST(SharedFormulas, OffsetsWrapWithinTheBinaryGrid) {
    test::TSheetLoad load;
    // RefN one column to the right, applied in the last column IV (255), wraps to column A.
    load.Formula(FormulaData(0, 255, ExpToken(0, 255)));
    load.ShrFmla(ShrFmlaData(0, 0, 255, 255, {0x2C, 0x00, 0x00, 0x01, 0xC0}));
    EXPECT_EQ(load.Text(0, 255), u"=A1");
    // Absolute parts stay: $A$1 in a shared formula.
    load.Formula(FormulaData(1, 3, ExpToken(1, 3)));
    load.ShrFmla(ShrFmlaData(1, 1, 3, 3, {0x2C, 0x00, 0x00, 0x00, 0x00}));
    EXPECT_EQ(load.Text(1, 3), u"=$A$1");
}

TEST(SharedFormulas, RecordsWithoutTheirFormulaAreInvalid) {
    test::TSheetLoad load;
    EXPECT_EQ(test::ErrorCodeOf([&] { load.ShrFmla(ShrFmlaData(0, 0, 0, 0, AboveLeftPlusOne)); }), 4);
    load.Number(0, 0, 1.5);
    EXPECT_EQ(test::ErrorCodeOf([&] { load.Array(ArrayData(0, 0, 0, 0, {0x1E, 0x01, 0x00})); }), 4);
    EXPECT_EQ(test::ErrorCodeOf([&] { load.Table(TableData(0, 0, 0, 0, 0, {0, 0, 0, 0})); }), 4);
    // A SHRFMLA after a formula of its own tokens.
    load.Formula(FormulaData(1, 0, {0x1E, 0x01, 0x00}));
    EXPECT_EQ(test::ErrorCodeOf([&] { load.ShrFmla(ShrFmlaData(1, 1, 0, 0, AboveLeftPlusOne)); }), 4);
    // Short records.
    load.Formula(FormulaData(2, 0, ExpToken(2, 0)));
    EXPECT_THROW(load.ShrFmla(Bytes{0, 0, 0, 0, 0, 0, 0, 0, 9, 0, 0x1E}), ERangeError);
    EXPECT_THROW(load.Array(Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3}), ERangeError);
    EXPECT_THROW(load.Table(Bytes(15, 0)), ERangeError);
}

TEST(SharedFormulas, ArrayFormulaSpansItsCells) {
    test::TSheetLoad load;
    // {=A1:B2*2} over B2:C3: every cell points at B2, which holds the ARRAY record.
    const Bytes area = {0x65, 0x00, 0x00, 0x01, 0x00, 0x00, 0xC0, 0x01, 0xC0, 0x1E, 0x02, 0x00, 0x05};
    load.Formula(FormulaData(1, 1, ExpToken(1, 1)));
    load.Array(ArrayData(1, 2, 1, 2, area, 1));
    for (auto [r, c] : {std::pair{1, 2}, {2, 1}, {2, 2}})
        load.Formula(FormulaData(r, c, ExpToken(1, 1)));
    TArrayRecord* array = load.Cells.GetFormula(1, 1)->GetArrayRecord();
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(array->RowCount(), 2);
    EXPECT_EQ(array->ColCount(), 2);
    EXPECT_EQ(array->Options, 1);
    for (auto [r, c] : {std::pair{1, 1}, {1, 2}, {2, 1}, {2, 2}}) {
        int32_t xf;
        TCellValue v;
        load.Cells.GetCellValue(r, c, xf, v);
        EXPECT_EQ(v.RichText.ToString(), u"={=A1:B2*2}");
        EXPECT_EQ(v.FormulaSpan.RowCount(), 2);
        EXPECT_EQ(v.FormulaSpan.ColCount(), 2);
        EXPECT_EQ(v.FormulaSpan.IsTopLeft(), r == 1 && c == 1);
    }
    EXPECT_EQ(&load.Cells.GetArrayTokens(1, 1), &array->Tokens());
    EXPECT_EQ(test::ErrorCodeOf([&] { load.Cells.GetArrayTokens(1, 2); }), 8);
    EXPECT_EQ(test::ErrorCodeOf([&] { load.Cells.GetArrayTokens(0, 0); }), 40);
    EXPECT_EQ(test::ErrorCodeOf([&] { load.Cells.GetArrayTokens(9, 0); }), 37);
    EXPECT_EQ(test::ErrorCodeOf([&] { load.Cells.GetTableRecord(1, 1); }), 8);

    // Detaching hands the record over; the formula no longer spans anything.
    TRecordPtr<TArrayRecord> taken = load.Cells.GetFormula(1, 1)->SetArrayRecord(nullptr);
    EXPECT_EQ(taken.get(), array);
    int32_t xf;
    TCellValue v;
    load.Cells.GetCellValue(2, 2, xf, v);
    EXPECT_TRUE(v.FormulaSpan.IsOneCell());
    EXPECT_EQ(v.RichText.ToString(), u"= <Ref> ");
}

TEST(SharedFormulas, ArrayTokensThatPointAtAFormulaAreNoFormula) {
    test::TSheetLoad load;
    load.Formula(FormulaData(0, 0, ExpToken(0, 0)));
    // The array's own tokens point back at the array.
    EXPECT_EQ(test::ErrorCodeOf([&] { load.Array(ArrayData(0, 0, 0, 0, ExpToken(0, 0))); }), 8);
}

TEST(SharedFormulas, TableRecordsNormaliseTheirInputs) {
    // Input 1 in column 256 is no cell; bit 1 of the options is dropped.
    auto t =
        CreateTableRecordFromBiff(TTableRecord::RecordId, TableData(2, 4, 1, 3, 0x0002, {5, 0x100, 6, 1}));
    EXPECT_EQ(t->Options, TTableRecord::OptionInput1Deleted);
    EXPECT_EQ(t->Input1Row, -1);
    EXPECT_EQ(t->Input1Column, -1);
    EXPECT_TRUE(t->Input1Deleted());
    EXPECT_EQ(t->Input2Row, 6);
    EXPECT_FALSE(t->Input2Deleted());
    EXPECT_EQ(t->RowCount(), 3);
    EXPECT_EQ(t->ColCount(), 3);
    // A deleted bit already set clears its input.
    auto d = CreateTableRecordFromBiff(TTableRecord::RecordId, TableData(0, 0, 0, 0, 0x0028, {1, 1, 2, 2}));
    EXPECT_TRUE(d->Input2Deleted());
    EXPECT_TRUE(d->IsTwoInput());
    EXPECT_FALSE(d->IsRowInput());

    // Written back: the deleted input as 0xFFFF, the record unchanged.
    TMemoryDataStream out;
    t->SaveToStream(out, TSaveData(), 0);
    const Bytes expected = {0x36, 0x02, 0x10, 0x00, 2,    0,    4, 0, 1, 3,
                            0x10, 0,    0xFF, 0xFF, 0xFF, 0xFF, 6, 0, 1, 0};
    EXPECT_EQ(out.Data(), expected);
    EXPECT_EQ(t->Input1Row, -1);
}

TEST(SharedFormulas, DataTableCellsReadAsTheTable) {
    test::TSheetLoad load;
    // A two-input table over B2:C3 with inputs A1 and B1; every cell holds ptgTbl(1,1).
    const Bytes tbl = {0x02, 0x01, 0x00, 0x01, 0x00};
    load.Formula(FormulaData(1, 1, tbl));
    load.Table(TableData(1, 2, 1, 2, TTableRecord::OptionTwoInputs, {0, 0, 0, 1}));
    load.Formula(FormulaData(2, 2, tbl));
    EXPECT_TRUE(load.Cells.GetFormula(2, 2)->IsTableFormula());
    EXPECT_EQ(load.Text(1, 1), u"={=TABLE(A1,B1)}");
    EXPECT_EQ(load.Text(2, 2), u"={=TABLE(A1,B1)}");
    int32_t xf;
    TCellValue v;
    load.Cells.GetCellValue(2, 2, xf, v);
    EXPECT_EQ(v.FormulaSpan.RowCount(), 2);
    EXPECT_FALSE(v.FormulaSpan.IsTopLeft());
    EXPECT_EQ(&load.Cells.GetTableRecord(1, 1), load.Cells.GetFormula(1, 1)->GetTableRecord());
    // A one-input table on a column input writes its input after the comma.
    load.Cells.GetFormula(1, 1)->GetTableRecord()->Options = 0;
    EXPECT_EQ(load.Text(1, 1), u"={=TABLE(,A1)}");
    const auto cells = load.Cells.FormulaCache().DataTableCells();
    ASSERT_EQ(cells.size(), 1u);
    EXPECT_EQ(cells[0].Row, 2);
    EXPECT_EQ(cells[0].Col, 2);
}

} // namespace
} // namespace tabulo
