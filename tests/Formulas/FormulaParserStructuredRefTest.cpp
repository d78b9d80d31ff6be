// Structured references: parsed against the workbook's tables, resolved after loading, written
// back in their short and long forms.
#include <gtest/gtest.h>

#include "FormulaTestWorkbook.h"
#include "Source/XlsAdapter/Formulas/FormulaParser.h"
#include "Source/XlsAdapter/Formulas/FormulaTextOutput.h"
#include "Source/XlsAdapter/Formulas/StructuredReferences.h"
#include "TokenTestUtil.h"
#include "common/TestUtil.h"

using namespace tabulo;
using tabulo::test::ErrorCodeOf;
using tabulo::test::TFormulaTestWorkbook;

namespace {

// Each call runs one parser on sheet 1. A non-null pending list turns on file reading mode, where
// structured references are queued there instead of being looked up at once. The base cell counts
// from zero and decides which table a reference without a table name belongs to.
std::unique_ptr<TParsedTokenList> Parse(TFormulaTestWorkbook& wb, std::u16string text, TPendingStructRefList* pending = nullptr,
                                        int32_t baseRow = 0, int32_t baseCol = 0) {
    TFormulaConvertTextToInternal p(wb, 1, std::move(text));
    p.SetBaseCell(baseRow, baseCol);
    if (pending) p.SetFileReadingMode(pending);
    p.Parse();
    return p.GetParsedTokens();
}

// The file form drops the leading "=" and spells out [#This Row] where the short form writes "@".
std::string PrintStructured(TFormulaTestWorkbook& wb, TParsedTokenList& list, bool fileForm = false) {
    TFormulaTextOptions o;
    o.FileForm = fileForm;
    o.Workbook = &wb;
    return test::U8(TFormulaConvertInternalToText::TokensToText(list, o));
}

// Gives null when the token at that index is another kind.
TStructRefToken* StructRef(TParsedTokenList& list, int32_t index) {
    return dynamic_cast<TStructRefToken*>(list.GetItem(index));
}

} // namespace

TEST(FormulaParserStructuredRef, TextForms) {
    struct {
        const char16_t* In;
        const char* Short;
        const char* Long;
    } cases[] = {
        {u"=SUM(Table1[Qty])", "=SUM(Table1[Qty])", "SUM(Table1[Qty])"},
        {u"=Table1[]", "=Table1[]", "Table1[]"},
        {u"=Table1[#all]", "=Table1[#All]", "Table1[#All]"},
        {u"=Table1[[#Headers],[Qty]:[C]]", "=Table1[[#Headers],[Qty]:[C]]", "Table1[[#Headers],[Qty]:[C]]"},
        {u"=Table1[ [#This Row], [Qty] ]", "=Table1[ @[Qty] ]", "Table1[ [#This Row], [Qty] ]"},
        {u"=Table1[@Qty]*2", "=Table1[@[Qty]]*2", "Table1[[#This Row],[Qty]]*2"},
        {u"=Table1[a'#b]", "=Table1[a'#b]", "Table1[a'#b]"},
        {u"=table1[[#Data],[#Totals],[Price]]", "=table1[[#Data],[#Totals],[Price]]",
         "table1[[#Data],[#Totals],[Price]]"},
        // Plain column names left unbracketed after a separator, as some writers save them.
        {u"=Table1[[#This Row],Qty]*2", "=Table1[@[Qty]]*2", "Table1[[#This Row],[Qty]]*2"},
        {u"=Table1[[#Data],Qty :C]", "=Table1[[#Data],[Qty]:[C]]", "Table1[[#Data],[Qty]:[C]]"},
    };
    for (auto& c : cases) {
        TFormulaTestWorkbook wb;
        // One parsed list is printed twice, so both forms must come from the same tokens and not
        // from the text typed.
        auto list = Parse(wb, c.In);
        EXPECT_EQ(PrintStructured(wb, *list), c.Short) << test::U8(c.In);
        EXPECT_EQ(PrintStructured(wb, *list, true), c.Long) << test::U8(c.In);
    }

    TFormulaTestWorkbook wb;
    auto list = Parse(wb, u"=Table1[[#Headers],[Qty]:[C]]");
    TStructRefToken* t = StructRef(*list, 0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->Args.Specifiers, StructRefHeaders);
    // Args hold the columns' ids from the table definition, Qty 1 and C 4, not their names.
    EXPECT_EQ(t->Args.FirstColumn, 1);
    EXPECT_EQ(t->Args.LastColumn, 4);
    // A structured reference is an operand of reference class.
    EXPECT_EQ(PrintStructured(wb, *Parse(wb, u"=SUM(Table1[Qty],Table1[Price])")), "=SUM(Table1[Qty],Table1[Price])");

    // Without a table name: the table at the formula's cell.
    auto bare = Parse(wb, u"=[@Qty]+1", nullptr, 2, 1);
    // The base cell falls in Table1's area on sheet 1, so the bare reference takes that table's
    // name and prints it.
    EXPECT_EQ(PrintStructured(wb, *bare), "=Table1[@[Qty]]+1");
}

TEST(FormulaParserStructuredRef, Errors) {
    struct {
        const char16_t* Text;
        int32_t Code;
    } cases[] = {
        {u"=Table1[[Qty]:]", 14}, {u"=Table1[[Qty][C]]", 14}, {u"=Table1[[Qty],,[C]]", 14}, {u"=Table1[[Qty]", 14},
        {u"=Table1[[#Data],Qty[C]]", 14}, {u"=Table1[[#Data],Nope]", 199},
        {u"=NoTable[Qty]", 15},   {u"=Table1[Nope]", 199},    {u"=Table1[Qty'", 20},
    };
    for (auto& c : cases) {
        TFormulaTestWorkbook wb;
        // A fresh workbook for each case. Code 14 is an unexpected character, 15 a missing table,
        // 199 a missing column and 20 an end of text, here after the escape character "'" with
        // nothing left to escape.
        EXPECT_EQ(ErrorCodeOf([&] { Parse(wb, c.Text); }), c.Code) << test::U8(c.Text);
    }
    TFormulaTestWorkbook wb;
    // The position counts from zero in the reference's own text, without the "=": "Table1" takes 0
    // to 5, "[[Qty]" 6 to 11, so the second column's bracket is at 12.
    EXPECT_EQ(test::U8(test::MessageOf([&] { Parse(wb, u"=Table1[[Qty][C]]"); })),
              "Unexpected character \"[\" at pos 12 on formula: \"Table1[[Qty][C]]\"");
    EXPECT_EQ(ErrorCodeOf([&] { TStructRefToken::ParseBody(u"[Qty", nullptr, u"Table1"); }), 18);
}

TEST(FormulaParserStructuredRef, ResolvedAfterLoading) {
    TFormulaTestWorkbook wb;
    TPendingStructRefList pending;
    // The table does not exist yet while the file is read.
    auto list = Parse(wb, u"=SUM(Table2[[#Totals],[Amount]])+[@Tax]", &pending, 20, 0);
    ASSERT_EQ(pending.Count(), 2);
    // Until it is resolved, the token carries default arguments.
    EXPECT_EQ(StructRef(*list, 0)->Args, TStructRefArgs{});
    // The table must exist before ResolveAll runs. It spans rows 20 to 30 and columns 1 to 2,
    // counted from one, so the zero-based base cell (20, 0) lies inside and [@Tax] finds Table2.
    wb.Tables.push_back({u"Table2", {{u"Tax", 7}, {u"Amount", 9}}, 1, 20, 1, 30, 2});
    pending.ResolveAll(wb);
    // Amount is the second column but has id 9, which shows that ids are stored and not positions.
    EXPECT_EQ(StructRef(*list, 0)->Args.FirstColumn, 9);
    EXPECT_EQ(PrintStructured(wb, *list), "=SUM(Table2[[#Totals],[Amount]])+Table2[@[Tax]]");

    // A parse that fails queues nothing: no entry may point at a token freed with the failed list.
    TPendingStructRefList none;
    EXPECT_EQ(ErrorCodeOf([&] { Parse(wb, u"=Table2[Amount]+(", &none); }), 20);
    EXPECT_EQ(none.Count(), 0);
    EXPECT_THROW(none[0], EArgumentOutOfRangeException);
}

TEST(FormulaParserStructuredRef, FollowsRenames) {
    TFormulaTestWorkbook wb;
    auto list = Parse(wb, u"=Table1[Qty]");
    // The token finds its column by id, so a new column name shows up without touching the token
    // list.
    wb.Tables[0].Columns[0].Name = u"Amount";
    EXPECT_EQ(PrintStructured(wb, *list), "=Table1[Amount]");
    // The table is held by name, so the tokens have to be told of a rename; the old name matches
    // in any case. Both the list and the workbook are renamed before printing, as the lookup goes
    // by the new name.
    list->RenameTable(u"TABLE1", u"Sales");
    wb.Tables[0].Name = u"Sales";
    EXPECT_EQ(PrintStructured(wb, *list), "=Sales[Amount]");
    // With the column gone its id matches nothing, and the whole reference prints as an error.
    wb.Tables[0].Columns.erase(wb.Tables[0].Columns.begin());
    EXPECT_EQ(PrintStructured(wb, *list), "=#REF!");
}
