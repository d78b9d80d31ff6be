/*
 * Checks single formula records: how they are built from FORMULA bytes or from tokens, how results
 * and function flags change on them, and how they read and copy. The byte tests build a record
 * body with FormulaData and decode it through CreateFromBiff with a shared function cache, then
 * look at the record directly. The reading and copying tests place records in a cell list or a
 * sheet load, since the read options belong to the list and an array record reaches its formula
 * during the load.
 */
#include <gtest/gtest.h>

#include "FormulaRecordTestUtil.h"
#include "Formulas/TokenTestUtil.h"
#include "Source/Core/Formulas/DataTokens.h"
#include "Source/Core/Formulas/RefTokens.h"
#include "Source/Core/Values/CellValue.h"

namespace tabulo {
namespace {

using test::Bytes;
using test::FormulaData;

// =1 in B3.
const Bytes IntOneTokens = {0x1E, 0x01, 0x00};

// Passes no name source, so a test whose tokens refer to defined names calls CreateFromBiff
// itself.
TRecordPtr<TFormulaRecord> FromBytes(const Bytes& data, TFunctionCache& cache) {
    return TFormulaRecord::CreateFromBiff(nullptr, cache, data);
}

TEST(FormulaRecord, ReadsPositionOptionsAndStoredResult) {
    struct TCase {
        Bytes Result;
        int32_t Kind;
        double Number;
        std::u16string Text;
    };
    // The stored result is eight bytes. When the last two are FF FF, byte 0 gives the kind and
    // byte 2 the boolean or error code; otherwise all eight are a double, low byte first, so F0 3F
    // at the end is 1.0. A boolean is true only for 1: the value 2 reads as false.
    const TCase cases[] = {
        {{0, 0, 0, 0, 0, 0, 0xF0, 0x3F}, fvNumber, 1.0, u""},
        {{0x02, 0, 0x07, 0, 0, 0, 0xFF, 0xFF}, fvError, fe_DIV0, u""},
        // An error byte that is no error code leaves the result empty.
        {{0x02, 0, 0x05, 0, 0, 0, 0xFF, 0xFF}, fvEmpty, 0, u""},
        {{0x01, 0, 0x01, 0, 0, 0, 0xFF, 0xFF}, fvBoolean, 1, u""},
        {{0x01, 0, 0x02, 0, 0, 0, 0xFF, 0xFF}, fvBoolean, 0, u""},
        // Text waits for its STRING record; until then it is the empty text.
        {{0x00, 0, 0, 0, 0, 0, 0xFF, 0xFF}, fvStringValue, 0, u""},
        {{0x03, 0, 0, 0, 0, 0, 0xFF, 0xFF}, fvStringValue, 0, u""},
        {{0x07, 0, 0, 0, 0, 0, 0xFF, 0xFF}, fvEmpty, 0, u""},
    };
    TFunctionCache cache;
    for (const TCase& c : cases) {
        auto f = FromBytes(FormulaData(2, 1, IntOneTokens, c.Result, 0x000B), cache);
        EXPECT_EQ(f->Row, 2);
        EXPECT_EQ(f->Column, 1);
        EXPECT_EQ(f->Options, 0x000B);
        EXPECT_EQ(f->GetTokens().Count(), 1);
        const TSingleFormulaValue& r = f->GetFormulaResult();
        EXPECT_EQ(r.ValueType, c.Kind);
        // Number is compared only for the kinds that keep their value in it.
        if (c.Kind == fvNumber || c.Kind == fvError || c.Kind == fvBoolean) EXPECT_EQ(r.Number, c.Number);
        if (c.Kind == fvStringValue) EXPECT_EQ(r.StringValue, c.Text);
    }
    auto text = FromBytes(FormulaData(0, 0, IntOneTokens, {0, 0, 0, 0, 0, 0, 0xFF, 0xFF}), cache);
    text->SetStringResult(u"abc");
    EXPECT_EQ(text->GetFormulaResult().StringValue, u"abc");
    int32_t kind, error;
    EXPECT_EQ(text->GetKindAndNumber(kind, error), 1);
    EXPECT_EQ(kind, ValueKindString);
}

TEST(FormulaRecord, ShortDataFailsWithTheRangeError) {
    TFunctionCache cache;
    Bytes data = FormulaData(0, 0, IntOneTokens);
    // The fixed part takes 22 bytes, with the token length in bytes 20 and 21, so 21 bytes end in
    // the middle of that length.
    EXPECT_THROW(FromBytes(Bytes(data.begin(), data.begin() + 21), cache), ERangeError);
    // cce announces more token bytes than the record holds.
    EXPECT_THROW(FromBytes(FormulaData(0, 0, IntOneTokens, test::ZeroResult, 0, 4), cache), ERangeError);
    // An unknown token fails with the cell's 1-based position, unless the caller takes the failure: the
    // cell then keeps an empty formula.
    const Bytes bad = FormulaData(4, 2, {0xFF});
    EXPECT_EQ(test::ErrorCodeOf([&] { FromBytes(bad, cache); }), 8);
    std::optional<std::u16string> undecodable;
    // With the extra argument the failure is handed back in undecodable instead of being thrown.
    auto kept = TFormulaRecord::CreateFromBiff(nullptr, cache, bad, &undecodable);
    EXPECT_TRUE(undecodable.has_value());
    EXPECT_TRUE(kept->GetTokens().IsEmpty());
    EXPECT_EQ(kept->Row, 4);
}

TEST(FormulaRecord, FunctionFlagsFollowTheTokens) {
    TFunctionCache cache;
    // SUBTOTAL(9,A1:A3)
    const Bytes subtotal = {0x1E, 0x09, 0x00, 0x25, 0x00, 0x00, 0x02, 0x00,
                            0x00, 0xC0, 0x00, 0xC0, 0x22, 0x02, 0x58, 0x01};
    // The last four token bytes, 22 02 58 01, call function 0x0158 (344, SUBTOTAL) with two
    // arguments. The column words 0xC000 are column 0 with both relative bits set, hence A1:A3
    // without dollar signs.
    auto f = FromBytes(FormulaData(0, 1, subtotal), cache);
    EXPECT_TRUE(f->CallsSubtotal());
    EXPECT_FALSE(f->CallsAggregate());
    EXPECT_EQ(f->GetFormulaText(nullptr), u"=SUBTOTAL(9,A1:A3)");
    f->SetAssignsValueToName(true);
    // Setting tokens works the function flags out again from the new tokens. The name assignment
    // flag does not come from the tokens, so it must survive this call and also the null below,
    // which leaves an empty formula.
    f->SetTokens(f->CloneTokens());
    EXPECT_TRUE(f->CallsSubtotal());
    EXPECT_TRUE(f->AssignsValueToName());
    f->SetTokens(nullptr);
    EXPECT_FALSE(f->CallsSubtotal());
    EXPECT_TRUE(f->AssignsValueToName());
    EXPECT_TRUE(f->GetTokens().IsEmpty());

    // A future AGGREGATE call, stored through a name, sets the other flag.
    class TNames final : public TFormulaNameSource {
    public:
        int32_t FormulaNameCount() const override { return 1; }
        std::u16string FormulaNameText(int32_t) const override { return u"_xlfn.AGGREGATE"; }
    } names;
    // 23 01 refers to the first name, counted from 1. 22 04 FF calls function 255 with four
    // operands: the name itself, then 1, 2 and A1.
    const Bytes aggregate = {0x23, 0x01, 0x00, 0x00, 0x00, 0x1E, 0x01, 0x00, 0x1E, 0x02,
                             0x00, 0x24, 0x00, 0x00, 0x00, 0xC0, 0x22, 0x04, 0xFF, 0x00};
    auto a = TFormulaRecord::CreateFromBiff(&names, cache, FormulaData(0, 1, aggregate));
    EXPECT_TRUE(a->CallsAggregate());
    auto copy = TBaseRecord::CloneAs(a.get(), nullptr);
    // No name source is passed here: the decoded tokens must be enough to recognise AGGREGATE
    // again.
    copy->RecomputeFunctionFlags();
    EXPECT_TRUE(copy->CallsAggregate());
}

TEST(FormulaRecord, SetResultKeepsValueKindsAndMapsTheRest) {
    // A default value given to a new record is stored as the number 0, whereas a record read from
    // bytes can have an empty result.
    auto f = TFormulaRecord::CreateFromTokens(0, 0, nullptr, TSingleFormulaValue());
    EXPECT_TRUE(f->GetFormulaResult().IsNumber());
    EXPECT_EQ(f->GetFormulaResult().Number, 0);
    EXPECT_EQ(f->RecalcIndex2.Value, 1);
    f->SetResult(TSingleFormulaValue::MissingArg());
    EXPECT_TRUE(f->GetFormulaResult().IsNumber());
    f->SetResult(TSingleFormulaValue::FromDateTime(45000.5));
    EXPECT_TRUE(f->GetFormulaResult().IsDateTime());
    // An address is no result a cell can keep, so it turns into #N/A, while dates, texts and
    // booleans keep their kind.
    f->SetResult(TSingleFormulaValue(TAddress::Create(nullptr, 1, 1, 1)));
    EXPECT_TRUE(f->GetFormulaResult().IsError());
    EXPECT_EQ(f->GetFormulaResult().Number, fe_NA);
    f->SetResult(TSingleFormulaValue(u"x"));
    EXPECT_EQ(f->GetFormulaResult().StringValue, u"x");
    f->SetResultFromCellValue(TCellValue(true));
    EXPECT_TRUE(f->GetFormulaResult().IsBoolean());
}

// A token the text output has no rule for.
class TNoTextToken final : public TBaseParsedToken {
public:
    TNoTextToken() : TBaseParsedToken(0) {}
    std::unique_ptr<TBaseParsedToken> Clone() const override { return std::make_unique<TNoTextToken>(); }
    int32_t DoGetId() const override { return 0x3F; }
};

TEST(FormulaRecord, ReadsAsAFormulaValue) {
    TCellList cells;
    auto f = TFormulaRecord::CreateFromTokens(
        1, 1, test::MakeList(test::Tokens(std::make_unique<TRefToken>(0x24, 0, 0, false, false))),
        TSingleFormulaValue(7.0));
    // The record holds its own row and column (1, 1), and they have to agree with the place given
    // here: column 1 in Create, row 1 as the last argument.
    cells.AddCell(TCell::Create(1, 0, std::move(f)), 1);
    int32_t xf;
    TCellValue v;
    cells.GetCellValue(1, 1, xf, v);
    ASSERT_TRUE(v.IsFormula());
    EXPECT_EQ(v.RichText.ToString(), u"=A1");
    EXPECT_EQ(v.FormulaResult.Number, 7.0);
    EXPECT_TRUE(v.FormulaSpan.IsOneCell());

    // The second option switches the text to R1C1 notation. Seen from B2, the relative reference
    // to A1 is one row up and one column left, R[-1]C[-1].
    cells.SetFormulaReadOptions({false, true});
    cells.GetCellValue(1, 1, xf, v);
    EXPECT_EQ(v.RichText.ToString(), u"=R[-1]C[-1]");
    // The first option leaves the formula text out, but the cell still reads as a formula with its
    // cached result.
    cells.SetFormulaReadOptions({true, false});
    cells.GetCellValue(1, 1, xf, v);
    EXPECT_EQ(v.RichText.ToString(), u"");
    EXPECT_EQ(v.FormulaResult.Number, 7.0);

    // Tokens that cannot be rendered read as =#N/A with the result unchanged.
    cells.SetFormulaReadOptions({});
    cells.AddCell(TCell::Create(0, 0,
                                TFormulaRecord::CreateFromTokens(
                                    3, 0, test::MakeList(test::Tokens(std::make_unique<TNoTextToken>())),
                                    TSingleFormulaValue(true))),
                  3);
    cells.GetCellValue(3, 0, xf, v);
    EXPECT_EQ(v.RichText.ToString(), u"=#N/A");
    EXPECT_TRUE(v.FormulaResult.IsBoolean());
}

TEST(FormulaRecord, CopiesAreIndependent) {
    TFunctionCache cache;
    test::TSheetLoad load;
    load.Formula(FormulaData(0, 0, test::ExpToken(0, 0)));
    // The formula must be loaded first, since the array record attaches to the cell whose token
    // points at it. The array covers rows 0 to 1 of column 0, hence a RowCount of 2 below.
    load.Array(test::ArrayData(0, 1, 0, 0, IntOneTokens, 1));
    auto copy = TBaseRecord::CloneAs(load.Last, nullptr);
    ASSERT_NE(copy->GetArrayRecord(), nullptr);
    // A full copy owns its array record and its tokens, so changing or freeing one formula leaves
    // the other intact.
    EXPECT_NE(copy->GetArrayRecord(), load.Last->GetArrayRecord());
    EXPECT_EQ(copy->GetArrayRecord()->RowCount(), 2);
    EXPECT_EQ(copy->GetArrayRecord()->Reserved, 0x44332211u);
    EXPECT_NE(&copy->GetTokens(), &load.Last->GetTokens());
    // A shallow clone keeps the pointer token but not the array record, so it still counts as an
    // array or shared formula cell with nothing attached to it.
    auto shallow = StaticRecordCast<TFormulaRecord>(load.Last->ShallowClone());
    EXPECT_EQ(shallow->GetArrayRecord(), nullptr);
    EXPECT_TRUE(shallow->IsExpFormula());
}

} // namespace
} // namespace tabulo
