// Formulas as public tokens: the token checks, both conversions, and the workbook-file operations
// over them; names and sheet references by index and by name.
#include <gtest/gtest.h>

#include "Source/Core/Formulas/DataTokens.h"
#include "Source/Core/Formulas/FunctionTokens.h"
#include "Source/Core/Formulas/OperatorTokens.h"
#include "Source/Core/Formulas/RefTokens.h"
#include "Source/Core/Formulas/TokenCache.h"
#include "Source/XlsAdapter/Formulas/PublicTokenConversion.h"
#include "Source/XlsAdapter/WorkbookFile/XlsFile.h"
#include "common/TestUtil.h"

using namespace tabulo;
using namespace tabulo::test;

namespace {

// GoogleTest builds a new fixture object for each test, so names, links and cells added by one
// test are gone in the next. The numbers checked below, such as name 1 or linked book 1, rest on
// that.
class FormulaTokens : public ::testing::Test {
protected:
    // Three sheets "Sheet1" .. "Sheet3", a workbook name "Rate" = 0.5 and a name "Here" local to
    // Sheet2 that refers to one cell.
    void SetUp() override {
        Xls.NewFile(3);
        // A1 of Sheet1 holds 4.0, the value that the name "Here" evaluates to in the last test.
        Xls.SetCellValue(1, 1, -1, 4.0);
        // The order of these two calls sets the name numbers: "Rate" becomes 1 and "Here" 2, and
        // names added by a test follow from 3. The second argument is the scope, 0 for the
        // workbook and 2 for Sheet2.
        Xls.AddNamedRange(TXlsNamedRange::CreateFromFormula(u"Rate", 0, 0, u"=0.5"));
        Xls.AddNamedRange(TXlsNamedRange::CreateFromFormula(u"Here", 2, 0, u"=Sheet1!$A$1"));
    }

    // Names and sheets in the list are looked up in Xls, so the outcome depends on what SetUp put
    // there. Conversion errors pass through to the caller, which catches them with RaisedError.
    std::unique_ptr<TParsedTokenList> ToParsed(const TTokenList& list) {
        return TFormulaConverterTokenToInternal::Convert(Xls, list);
    }
    // The text a formula written as text reads back as, through public tokens and back to text.
    std::u16string ThroughTokens(const std::u16string& formula) {
        // The formula stays in row 5, column 5 of the first sheet after the call and is
        // overwritten by the next one. The round-trip test reads its tokens from that cell again.
        Xls.SetCellValue(5, 5, -1, TCellValue(TFormula::Create(formula)));
        return Xls.ConvertTokensToFormulaText(*Xls.GetFormulaTokens(1, 5, 5));
    }

    TXlsFile Xls;
};

// Returns the base pointer type that the token list takes. A braced list cannot be deduced through
// the parameter pack, so callers spell out values such as TFormulaValue(3.0).
template <typename T, typename... A>
std::unique_ptr<TToken> Make(A&&... args) {
    return std::make_unique<T>(std::forward<A>(args)...);
}

// Each lambda builds a temporary token, and RaisedError turns the outcome into text: a module and
// number such as "core 5", or "none" when nothing is thrown.
TEST_F(FormulaTokens, ConstructorsCheckTheirFields) {
    struct Case {
        const char* what;
        std::function<void()> make;
        const char* error;
    } cases[] = {
        {"address never made", [] { TTokenCellAddress(u"", TCellAddress::Clear()); }, "core 169"},
        {"unknown function", [] { TTokenFunction(u"NOSUCHFUNCTION", 1); }, "core 24"},
        {"argument count 256", [] { TTokenFunction(u"SUM", 256); }, "core 5"},
        {"argument count -1", [] { TTokenFunction(u"SUM", -1); }, "core 5"},
        {"lower-case and future names", [] { TTokenFunction(u"sum", 2), TTokenFunction(u"_xlfn.CONCAT", 2); }, "none"},
        {"empty name", [] { TTokenName(u"", u"", u""); }, "core 169"},
        {"name that reads as a cell", [] { TTokenName(u"A1", u"", u""); }, "core 172"},
        {"name with a blank", [] { TTokenName(u"my name", u"", u""); }, "core 172"},
        {"empty data", [] { TTokenData{TFormulaValue()}; }, "core 169"},
        {"no array", [] { TTokenDataArray(nullptr); }, "core 169"},
        {"no whitespace", [] {
             // At least one character is required. A count that is too large is not refused here
             // but on conversion: the 300 blanks in the next conversion test are constructed
             // without error.
             TTokenWhitespace(0, TTokenWhitespaceCharacter::Blank, TTokenWhitespacePosition::BeforeNextToken);
         }, "core 5"},
    };
    // EXPECT rather than ASSERT lets the remaining cases run after a mismatch, and the label tells
    // which one failed.
    for (const Case& c : cases) EXPECT_EQ(RaisedError(c.make), c.error) << c.what;
}

TEST_F(FormulaTokens, ListIndexesAreChecked) {
    TTokenList list;
    list.Add(Make<TTokenParenthesis>());
    // Inserting at 0 moves the parenthesis to index 1, so the valid indexes are now 0 and 1.
    list.Insert(0, Make<TTokenMissingArgument>());
    EXPECT_EQ(list[0]->TokenType(), TTokenType::MissingArgument);
    // Index 2 equals the count and is the first one past the end.
    EXPECT_EQ(RaisedError([&] { (void)list[2]; }), "other: Index out of bounds");
    // The refused deletion must leave the list as it was, since the copy taken next is expected to
    // hold both tokens.
    EXPECT_EQ(RaisedError([&] { list.Delete(-1); }), "other: Index out of bounds");
    // A copy owns copies of the tokens.
    TTokenList copy = list;
    list.Clear();
    EXPECT_EQ(copy.Count(), 2);
    EXPECT_EQ(copy[1]->TokenType(), TTokenType::Parenthesis);
}

// Public tokens are listed in postfix order, operands before their operator: A1, A2, then operator
// 3 stands for A1+A2.
TEST_F(FormulaTokens, PublicTokensToParsedTokens) {
    {
        // Operands of an operator take value class.
        TTokenList l;
        l.Add(Make<TTokenCellAddress>(u"", TCellAddress::Create(1, 1)));
        l.Add(Make<TTokenCellAddress>(u"", TCellAddress::Create(1, 2)));
        l.Add(Make<TTokenOperator>(3));
        auto p = ToParsed(l);
        ASSERT_EQ(p->Count(), 3);
        EXPECT_EQ(p->GetItem(0)->GetId(), 0x44);
        EXPECT_EQ(p->GetItem(1)->GetId(), 0x44);
        EXPECT_EQ(p->GetItem(2)->GetId(), 0x03);
    }
    {
        TTokenList l;
        l.Add(Make<TTokenWhitespace>(2, TTokenWhitespaceCharacter::Blank, TTokenWhitespacePosition::BeforeNextToken));
        l.Add(Make<TTokenData>(TFormulaValue(3.0)));
        l.Add(Make<TTokenData>(TFormulaValue(3.5)));
        // An empty text stays a constant: without it the operator below would lack an operand.
        l.Add(Make<TTokenData>(TFormulaValue(std::u16string())));
        l.Add(Make<TTokenOperator>(8));
        l.Add(Make<TTokenFunction>(u"SUM", 3));
        auto p = ToParsed(l);
        ASSERT_EQ(p->Count(), 6);
        // The cast gives null for another kind of token, so the pointer is asserted before its
        // fields are read.
        const TAttrSpaceToken* space = AsAttrSpaceTokenOrNil(p->GetItem(0));
        ASSERT_TRUE(space);
        // Kind 0 stands for blanks before the next token. The opposite conversion below uses kind
        // 2 for blanks before an opening parenthesis.
        EXPECT_EQ(space->Kind, 0);
        EXPECT_EQ(space->Count, 2);
        // The converter picks the token by value: 3.0 is whole and becomes an integer token, while
        // 3.5 needs the floating-point one, although both were given as doubles.
        EXPECT_TRUE(dynamic_cast<TIntDataToken*>(p->GetItem(1)));
        EXPECT_TRUE(dynamic_cast<TNumDataToken*>(p->GetItem(2)));
        ASSERT_TRUE(dynamic_cast<TStrDataToken*>(p->GetItem(3)));
        EXPECT_EQ(p->GetItem(5)->GetBaseId(), 0x22);
        EXPECT_EQ(p->GetItem(5)->ArgCount(), 3);
    }
    struct Failure {
        const char* what;
        std::function<void(TTokenList&)> fill;
        const char* error;
    } failures[] = {
        {"operator first", [](TTokenList& l) { l.Add(Make<TTokenOperator>(3)); }, "core 22"},
        {"operator number that is none", [](TTokenList& l) {
             // With an operand ahead of it, the bad operator is reported by its number, core 5,
             // and not as core 22, which an operator without operands gives.
             l.Add(Make<TTokenData>(TFormulaValue(1.0)));
             l.Add(Make<TTokenOperator>(0x0F));
         }, "core 5"},
        {"300 blanks", [](TTokenList& l) {
             l.Add(Make<TTokenWhitespace>(300, TTokenWhitespaceCharacter::Blank, TTokenWhitespacePosition::BeforeNextToken));
         }, "other: Range check error"},
        {"255 arguments", [](TTokenList& l) { l.Add(Make<TTokenFunction>(u"SUM", 255)); }, "core 32"},
        {"name not defined", [](TTokenList& l) { l.Add(Make<TTokenName>(u"Nowhere", u"", u"")); }, "core 52"},
        {"name on a sheet the book lacks", [](TTokenList& l) { l.Add(Make<TTokenName>(u"Here", u"Sheet9", u"")); }, "core 9"},
        {"cell on a sheet the book lacks", [](TTokenList& l) {
             l.Add(Make<TTokenCellAddress>(u"", TCellAddress::CreateOnSheet(u"Sheet9", 1, 1, false, false)));
         }, "core 9"},
        {"text of 256 characters", [](TTokenList& l) {
             // Excel formulas allow at most 255 characters in a text constant, so 256 is the first
             // length refused. The token itself can be built; the limit applies on conversion.
             l.Add(Make<TTokenData>(TFormulaValue(std::u16string(256, u'x'))));
         }, "core 166"},
    };
    for (const Failure& f : failures) {
        TTokenList l;
        // The list is filled outside RaisedError, so the constructors must accept every token
        // here. SUM with 255 arguments shows the difference: the constructor refuses only 256,
        // while the conversion already refuses 255.
        f.fill(l);
        EXPECT_EQ(RaisedError([&] { ToParsed(l); }), f.error) << f.what;
    }
}

TEST_F(FormulaTokens, ParsedTokensToPublicTokens) {
    Xls.SetCellValue(2, 1, -1, TCellValue(TFormula::Create(u"=A1+1")));
    // The arguments are sheet, row and column, so this reads A2. The tokens come in postfix order:
    // the address A1, the constant 1, then operator 3 for the plus sign.
    TTokenListPtr l = Xls.GetFormulaTokens(1, 2, 1);
    ASSERT_EQ(l->Count(), 3);
    const auto* a = TokenAs<TTokenCellAddress>((*l)[0]);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->Address.Row, 1);
    EXPECT_EQ(a->Address.Col, 1);
    ASSERT_TRUE(TokenAs<TTokenData>((*l)[1]));
    EXPECT_EQ(TokenAs<TTokenData>((*l)[1])->Data.AsNumber(), 1.0);
    ASSERT_TRUE(TokenAs<TTokenOperator>((*l)[2]));
    EXPECT_EQ(TokenAs<TTokenOperator>((*l)[2])->Operator, 3);

    // Built by hand: volatile attribute, whitespace before "(", the SUM shortcut, a formula pointer.
    std::vector<TParsedTokenPtr> tokens;
    // Each of the five parsed tokens yields exactly one public token, so the indexes match on both
    // sides. Tokens with no public counterpart, such as the volatile attribute and the formula
    // pointer, become Unsupported instead of being dropped.
    tokens.push_back(SharedToken(TAttrVolatileToken::Instance()));
    // Kind 2 with count 3 has to come back as three blanks before an opening parenthesis.
    tokens.push_back(SharedToken(Xls.FunctionCache().GetSpaceToken(2, 3, false)));
    // This attribute carries no argument count, so the public token must supply both the name SUM
    // and the count 1. No operand precedes it, which this direction of the conversion accepts.
    tokens.push_back(SharedToken(TAttrSumToken::Instance()));
    tokens.push_back(TParsedTokenPtr(new TExp_Token(0, 0)));
    tokens.push_back(TParsedTokenPtr(new TRefNToken(0x2C, -1, 2, false, false, GridFormatModel)));
    TParsedTokenList parsed(std::move(tokens));
    l = TFormulaConverterInternalToToken::Convert(Xls, parsed);
    ASSERT_EQ(l->Count(), 5);
    EXPECT_EQ((*l)[0]->TokenType(), TTokenType::Unsupported);
    const auto* w = TokenAs<TTokenWhitespace>((*l)[1]);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->WhitespaceCount, 3);
    EXPECT_EQ(w->Character, TTokenWhitespaceCharacter::Blank);
    EXPECT_EQ(w->Position, TTokenWhitespacePosition::BeforeOpeningParenthesis);
    const auto* sum = TokenAs<TTokenFunction>((*l)[2]);
    ASSERT_TRUE(sum);
    EXPECT_EQ(sum->FunctionName, u"SUM");
    EXPECT_EQ(sum->ArgumentCount, 1);
    EXPECT_EQ((*l)[3]->TokenType(), TTokenType::Unsupported);
    // Relative references give their offsets as they are, so that they convert back unchanged.
    const auto* rel = TokenAs<TTokenRelativeCellAddress>((*l)[4]);
    ASSERT_TRUE(rel);
    EXPECT_EQ(rel->RowOffset, -1);
    EXPECT_EQ(rel->ColumnOffset, 2);
    TTokenList back;
    // The list l still owns the token that rel points to, so the new list is given a clone.
    back.Add(rel->Clone());
    auto again = ToParsed(back);
    const auto* refN = dynamic_cast<TRefNToken*>(again->GetItem(0));
    ASSERT_TRUE(refN);
    EXPECT_EQ(refN->Row, -1);
    EXPECT_EQ(refN->Col, 2);
}

TEST_F(FormulaTokens, FormulasRoundTripThroughTokens) {
    // Blanks matter in two ways here: in ROUND they are layout that must survive as whitespace
    // tokens, while between A1:B2 and A2:B3 the blank is the intersection operator.
    const char16_t* formulas[] = {
        u"=SUM(A1:B2,Sheet2!C3)*-2%",
        u"=IF(A1>=2,\"yes\",\"\")&TRUE",
        u"=Rate*A1",
        u"=SUM(Sheet2:Sheet3!A1:B2)",
        u"=SUM({1,2;3,4})",
        u"=#REF!+1",
        u"=ROUND( A1, 2 )",
        u"=A1:B2 A2:B3",
        u"=(A1,B1)",
        u"=CONCAT(\"a\",\"b\")",
        u"=NA()+ISBLANK($A$1)",
    };
    for (const char16_t* f : formulas) {
        EXPECT_EQ(U8(ThroughTokens(f)), U8(f));
        // Stored from tokens, the cell reads the same text.
        TTokenListPtr tokens = Xls.GetFormulaTokens(1, 5, 5);
        // The target cell F6 differs from the source cell E5. Address tokens name the cell itself
        // rather than an offset, so A1 must still read as A1 after the move.
        Xls.SetFormulaTokens(1, 6, 6, *tokens);
        EXPECT_EQ(U8(Xls.GetCellValue(6, 6).RichText.Value), U8(f));
    }
    // Text straight to tokens, for another sheet: the local name is found in that sheet's scope.
    TTokenListPtr tokens = Xls.ConvertFormulaTextToTokens(2, u"=Here*2");
    ASSERT_EQ(tokens->Count(), 3);
    const auto* name = TokenAs<TTokenName>((*tokens)[0]);
    ASSERT_TRUE(name);
    // The text did not mention a sheet; the token states the scope in which the name was found.
    EXPECT_EQ(U8(name->Sheet), "Sheet2");
    // Cells without a formula give an empty list; the checks come first.
    EXPECT_EQ(Xls.GetFormulaTokens(1, 1, 1)->Count(), 0);
    // The workbook has three sheets, so 9 is out of range.
    EXPECT_EQ(RaisedError([&] { Xls.GetFormulaTokens(9, 1, 1); }), "adapter 34");
    // Rows count from 1, so row 0 is refused even though the token list is empty.
    EXPECT_EQ(RaisedError([&] { Xls.SetFormulaTokens(1, 0, 1, TTokenList()); }), "core 3");
}

TEST_F(FormulaTokens, ExternalNamesAndBooksConvertBack) {
    // An external name becomes a name token with its book, and that token an external name again.
    TTokenList l;
    // The arguments are name, sheet and file. The empty sheet makes it a name of the whole
    // external book.
    l.Add(Make<TTokenName>(u"Total", u"", u"Other.xlsx"));
    // Row 2, column 3 with both parts absolute gives the $C$2 looked for in the text below.
    l.Add(Make<TTokenCellAddress>(u"Other.xlsx", TCellAddress::CreateOnSheet(u"Data", 2, 3, true, true)));
    l.Add(Make<TTokenOperator>(3));
    const std::u16string text = Xls.ConvertTokensToFormulaText(l);
    EXPECT_NE(text.find(u"Total"), std::u16string::npos) << U8(text);
    EXPECT_NE(text.find(u"Data!$C$2"), std::u16string::npos) << U8(text);
    Xls.SetFormulaTokens(1, 3, 3, l);
    TTokenListPtr back = Xls.GetFormulaTokens(1, 3, 3);
    ASSERT_EQ(back->Count(), 3);
    const auto* n = TokenAs<TTokenName>((*back)[0]);
    ASSERT_TRUE(n);
    EXPECT_EQ(U8(n->Name), "Total");
    EXPECT_EQ(U8(n->ExternalFile), "Other.xlsx");
    const auto* a = TokenAs<TTokenCellAddress>((*back)[1]);
    ASSERT_TRUE(a);
    EXPECT_EQ(U8(a->ExternalFile), "Other.xlsx");
    EXPECT_EQ(U8(a->Address.Sheet), "Data");

    // The book is the first external book; its file name can be replaced.
    EXPECT_EQ(U8(Xls.GetLinkFileName(1)), "Other.xlsx");
    Xls.SetLinkFileName(1, u"Renamed.xlsx");
    EXPECT_EQ(U8(Xls.GetLinkFileName(1)), "Renamed.xlsx");
    // Books count from 1. The name and the cell reference share a single entry for Other.xlsx, so
    // there is no book 2.
    EXPECT_EQ(RaisedError([&] { Xls.GetLinkFileName(2); }), "core 5");
    EXPECT_EQ(RaisedError([&] { Xls.GetLinkFileName(0); }), "core 5");
}

TEST_F(FormulaTokens, SheetReferencesByTextAndByNames) {
    bool local = false;
    const int32_t one = Xls.ParseSheetReference(u"Sheet2", false, false, local);
    EXPECT_TRUE(local);
    // An empty last sheet means a single sheet. Equal references must give the same index, so an
    // existing entry is found again rather than added twice.
    EXPECT_EQ(Xls.GetExternSheetIndexByNames(u"", u"Sheet2", u""), one);
    EXPECT_EQ(Xls.ParseSheetReference(u"Sheet1:Sheet2", true, false, local),
              Xls.GetExternSheetIndexByNames(u"", u"Sheet1", u"Sheet2"));
    const int32_t ext = Xls.ParseSheetReference(u"[Book1.xlsx]Sheet1", false, false, local);
    EXPECT_FALSE(local);
    EXPECT_EQ(Xls.GetExternSheetIndexByNames(u"Book1.xlsx", u"Sheet1", u"Sheet1"), ext);
    bool isExternal = false;
    std::u16string book, first, last;
    Xls.GetExternSheetDetails(ext, isExternal, book, first, last);
    EXPECT_TRUE(isExternal);
    EXPECT_EQ(U8(book), "Book1.xlsx");
    EXPECT_EQ(U8(first), "Sheet1");
    // A colon is refused when ranges are not allowed, with or without a book, and a third part is
    // refused even when they are.
    struct Case {
        const char16_t* text;
        bool range;
        const char* error;
    } cases[] = {{u"Sheet1:Sheet2", false, "core 26"}, {u"A:B:C", true, "core 26"}, {u"Sheet1:Nope", true, "core 9"},
                 {u"[B.xlsx]S1:S2", false, "core 26"}};
    for (const Case& c : cases)
        EXPECT_EQ(RaisedError([&] { Xls.ParseSheetReference(c.text, c.range, false, local); }), c.error) << U8(c.text);
    // Looking up by names is stricter than reading text: here an unknown first sheet raises an
    // error, whereas the text "Nope" is accepted as a lost sheet in the next test.
    EXPECT_EQ(RaisedError([&] { Xls.GetExternSheetIndexByNames(u"", u"Nope", u""); }), "core 9");
}

// The formula parser and callers of the workbook read a sheet reference's text alike: the same
// entry or the same error for each text.
TEST_F(FormulaTokens, SheetReferenceTextReadAlikeByCallersAndFormulas) {
    struct Case {
        const char16_t* text;
        const char* outcome;  // "local", "external" or the error
    } cases[] = {
        {u"Sheet2", "local"},           {u"sheet2", "local"},         {u"Sheet1:Sheet3", "local"},
        {u"Nope", "local"},             {u"]Sheet1", "local"},        {u"[ ]Sheet2", "local"},
        {u"[Book1.xlsx]Sheet1", "external"}, {u"[[Book1.xlsx]]Sheet1", "external"},
        {u"[Book1.xlsx]Sheet1:Sheet2", "external"}, {u"[C:\\dir\\B.xlsx]S", "external"},
        {u"A:B:C", "core 26"},          {u"[B.xlsx]A:B:C", "core 26"}, {u"Sheet1:Nope", "core 9"},
        {u"Nope:Sheet1", "local"},
    };
    // Two entries are easy to misread. The colon in "[C:\dir\B.xlsx]S" lies inside the brackets
    // and does not start a range. "Nope:Sheet1" passes while "Sheet1:Nope" fails, because only an
    // unknown first sheet is tolerated.
    for (const Case& c : cases) {
        bool local = false;
        // The different starting values keep the two results from comparing equal unless both
        // calls really assigned an index.
        int32_t parsed = -1, resolved = -2;
        const std::string parseError = RaisedError([&] { parsed = Xls.ParseSheetReference(c.text, true, false, local); });
        const std::string resolveError = RaisedError([&] { resolved = Xls.ResolveSheetReference(c.text, false); });
        EXPECT_EQ(parseError, resolveError) << U8(c.text);
        // When the calls raise an error no index was assigned, so only the error text is compared.
        if (parseError != "none") {
            EXPECT_EQ(parseError, c.outcome) << U8(c.text);
            continue;
        }
        EXPECT_EQ(parsed, resolved) << U8(c.text);
        EXPECT_EQ(local ? "local" : "external", std::string(c.outcome)) << U8(c.text);
        EXPECT_EQ(Xls.IsThisWorkbook(parsed), local) << U8(c.text);
    }
    bool local = false;
    // Sheet names match regardless of case.
    EXPECT_EQ(Xls.ResolveSheetReference(u"sheet2", false), Xls.ParseSheetReference(u"Sheet2", false, false, local));
    // An unknown first sheet is kept as a sheet that is gone, not as the first one.
    EXPECT_TRUE(Xls.ExternSheetLostItsSheets(Xls.ResolveSheetReference(u"Nope", false)));
    EXPECT_FALSE(Xls.ExternSheetLostItsSheets(Xls.ResolveSheetReference(u"Sheet3", false)));

    // Reading a file's formulas, "[0]" is this workbook and "[n]" the n-th linked book; a book by
    // any other number is not one the file describes.
    const int32_t book1 = Xls.ParseSheetReference(u"[Book1.xlsx]Sheet1", false, false, local);
    EXPECT_EQ(Xls.ResolveSheetReference(u"[0]Sheet2", true), Xls.ParseSheetReference(u"Sheet2", false, false, local));
    EXPECT_EQ(Xls.ResolveSheetReference(u"[1]Sheet1", true), book1);
    EXPECT_EQ(RaisedError([&] { Xls.ResolveSheetReference(u"[9]Sheet1", true); }), "core 26");
    // A book given by file name is still accepted while reading a file; only numbers are taken as
    // positions.
    EXPECT_EQ(RaisedError([&] { Xls.ResolveSheetReference(u"[Book1.xlsx]Sheet1", true); }), "none");
    // Outside a file, "[0]" is a book whose file is named "0".
    EXPECT_FALSE(Xls.IsThisWorkbook(Xls.ResolveSheetReference(u"[0]Sheet2", false)));
}

TEST_F(FormulaTokens, NamesByIndexAndTheirValues) {
    Xls.AddNamedRange(TXlsNamedRange::CreateFromFormula(u"Label", 0, 0, u"=\"abc\""));
    Xls.AddNamedRange(TXlsNamedRange::CreateFromFormula(u"Block", 0, 0, u"=Sheet1!$A$1:$B$2"));
    // The result counts from 0: "Later" is the fifth name, after Rate, Here, Label and Block, so 4
    // is returned. GetNameFormulaTokens and EvaluateName count from 1.
    const int32_t added = Xls.AddNameFromText(u"Later", 0, 12);
    EXPECT_EQ(added, Xls.NamedRangeCount() - 1);
    // Adding the same name again gives back the index of the existing one.
    EXPECT_EQ(Xls.AddNameFromText(u"Later", 0, 12), added);

    std::u16string name;
    bool invalid = false, addIn = false;
    const TParsedTokenList* tokens = Xls.GetNameFormulaTokens(1, name, invalid, addIn);
    ASSERT_TRUE(tokens);
    EXPECT_EQ(U8(name), "Rate");
    // Index 0 lies before the first name: the result is null and the invalid flag is set, with no
    // error raised.
    EXPECT_FALSE(Xls.GetNameFormulaTokens(0, name, invalid, addIn));
    EXPECT_TRUE(invalid);

    EXPECT_EQ(Xls.EvaluateName(1, u"").AsNumber(), 0.5);                       // Rate
    EXPECT_EQ(Xls.EvaluateName(2, u"").AsNumber(), 4.0);                       // Here: Sheet1!$A$1
    EXPECT_EQ(U8(Xls.EvaluateName(3, u"").AsString().Value), "abc");           // Label
    // An unknown index yields the error value #N/A as a result, while the block of cells in the
    // next check raises an error.
    EXPECT_EQ(Xls.EvaluateName(99, u"").AsError(), fe_NA);                     // no such name
    EXPECT_EQ(RaisedError([&] { Xls.EvaluateName(4, u""); }), "core 22");      // a block of cells

    int32_t supBook = -1;
    bool external = false;
    std::u16string bookName;
    const int32_t self = Xls.GetExternSheetIndexByNames(u"", u"Sheet1", u"");
    // Within a sheet entry of this workbook names count from 0, so 0 is "Rate", the name that
    // GetNameFormulaTokens calls 1.
    EXPECT_TRUE(Xls.GetExternNameFormulaTokens(self, 0, invalid, external, supBook, name, bookName));
    EXPECT_EQ(U8(name), "Rate");
    EXPECT_FALSE(external);
}

} // namespace
