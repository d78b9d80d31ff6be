// Formula text -> tokens -> text, and the syntax errors of the parser and scanner.
#include <gtest/gtest.h>

#include "Source/Core/Formulas/DataTokens.h"
#include "Source/Core/Formulas/FunctionTokens.h"
#include "Source/Core/Formulas/RefTokens.h"
#include "Source/Core/Formulas/TokenConstants.h"
#include "Source/XlsAdapter/Formulas/FormulaParser.h"
#include "Source/XlsAdapter/Formulas/FormulaTextOutput.h"
#include "FormulaTestWorkbook.h"
#include "TokenTestUtil.h"
#include "common/TestUtil.h"

using namespace tabulo;
using tabulo::test::ErrorCodeOf;
using tabulo::test::TFormulaTestWorkbook;

namespace {

// One set of options serves both parsing and printing, so that notation and base cell agree on the
// way in and out. The base cell counts from zero.
struct TParseOptions {
    bool R1C1 = false;
    bool FileReading = false;
    bool Relative = false;
    int32_t BaseRow = 0, BaseCol = 0;
    bool Legacy = false;
};

// Names and sheet entries the formula needs may be added to wb, so a workbook reused across calls
// carries them from one parse to the next. The base cell and notation are set before Parse, which
// reads them.
std::unique_ptr<TParsedTokenList> ParseText(TFormulaTestWorkbook& wb, std::u16string text,
                                            const TParseOptions& o = {}) {
    TFormulaConvertTextToInternal p(wb, 1, std::move(text), o.Relative, 0, o.Legacy);
    p.SetBaseCell(o.BaseRow, o.BaseCol);
    p.SetR1C1(o.R1C1);
    if (o.FileReading) p.SetFileReadingMode();
    p.Parse();
    return p.GetParsedTokens();
}

// The file form is an argument of its own and not one of the options, so a test can print the same
// list both ways.
std::u16string PrintParsed(TFormulaTestWorkbook& wb, TParsedTokenList& list, const TParseOptions& o = {},
                     bool fileForm = false) {
    TFormulaTextOptions t;
    t.BaseRow = o.BaseRow;
    t.BaseCol = o.BaseCol;
    t.R1C1 = o.R1C1;
    t.FileForm = fileForm;
    t.Workbook = &wb;
    return TFormulaConvertInternalToText::TokensToText(list, t);
}

// The workbook is new on each call, so that nothing one case defines can help the next one pass.
std::u16string RoundTrip(std::u16string text, const TParseOptions& o = {}) {
    TFormulaTestWorkbook wb;
    auto list = ParseText(wb, text, o);
    return PrintParsed(wb, *list, o);
}

// Gives -1 when the parse succeeds, which the length and nesting tests use to show that a text is
// accepted.
int32_t ParseError(std::u16string text, const TParseOptions& o = {}) {
    TFormulaTestWorkbook wb;
    return ErrorCodeOf([&] { ParseText(wb, text, o); });
}

// GetId includes the operand class, unlike GetBaseId: a cell reference is 0x24 in reference class,
// 0x44 in value class and 0x64 in array class, all with base id 0x24.
std::vector<int32_t> Ids(const TParsedTokenList& list) {
    std::vector<int32_t> ids;
    for (const auto& t : list.Tokens()) ids.push_back(t->GetId());
    return ids;
}

} // namespace

TEST(FormulaParserRoundTrip, A1Formulas) {
    const char16_t* cases[] = {
        u"=1+2", u"=1-2*3/4", u"=(1+2)*3", u"=-2^2", u"=2^3^2", u"=A1%", u"=-A1%%", u"=+A1", u"=--A1",
        u"=A1&\"x\"\"y\"", u"=A1<B1", u"=A1<=B1", u"=A1=B1", u"=A1>=B1", u"=A1>B1", u"=A1<>B1",
        u"=SUM(A1:B2)", u"=SUM(A1:B2 B2:C3)", u"=A1 B1", u"=SUM((A1,B1))", u"=SUM(A1,B1)", u"=-A1:B2",
        u"=IF(,1)", u"=PI()", u"=SUM(1,)", u"=IF(A1>0,\"pos\",\"neg\")", u"=VLOOKUP(A1,B1:C10,2,FALSE)",
        u"=ROUND(1.25,2)+0.1", u"=70000*1.5E+20", u"=$A$1+A$1+$A1", u"=A:A", u"=$A:$C", u"=1:1", u"=$2:$5",
        u"=Sheet1!A1", u"='My Sheet'!A1:B2", u"=Sheet1:Sheet3!$B$2", u"=Sheet2!C:C",
        u"={1,2;3,4}", u"={1,\"a\"\"b\";TRUE,#N/A}", u"={\"a,b\";\"c;d}\"}", u"=#DIV/0!", u"=#REF!+1",
        u"=Sheet1!#REF!", u"=#NULL!&#VALUE!&#NAME?&#NUM!&#N/A", u"=MyName*Rate", u"=TRUE", u"=FALSE",
        u"=SUM(INDEX(A1:B2,1,1):B3)", u"{=A1:B2*2}", u"=ISERROR(A1)", u"=IF(A1,SUM(1,2),)",
        // whitespace that is kept
        u"= 1", u"=A1  +B1", u"=( 1 )", u"=SUM( A1, B1 )", u"=PI( )", u"=1\n+2", u"=1 +\n 2", u"=A1 %",
    };
    for (const char16_t* c : cases) {
        std::u16string text = c;
        if (text.front() == u'{') {
            // An array formula prints its body; the braces belong to the cell.
            TFormulaTestWorkbook wb;
            auto list = ParseText(wb, text);
            // Cutting the first and last character leaves the body: "{=A1:B2*2}" is expected back
            // as "=A1:B2*2".
            EXPECT_EQ(test::U8(PrintParsed(wb, *list)), test::U8(text.substr(1, text.size() - 2)));
            continue;
        }
        EXPECT_EQ(test::U8(RoundTrip(text)), test::U8(text));
    }
}

TEST(FormulaParserRoundTrip, Normalised) {
    struct {
        const char16_t* In;
        const char16_t* Out;
    } cases[] = {
        {u"=sum(a1:b2)", u"=SUM(A1:B2)"}, {u"=1E+5", u"=100000"}, {u"=.5", u"=0.5"}, {u"=true", u"=TRUE"},
        {u"=#n/a", u"=#N/A"}, {u"=sheet1!a1", u"=Sheet1!A1"}, {u"=myname", u"=MyName"},
        {u"=A1:A1048576", u"=A:A"}, {u"=A2:XFD3", u"=2:3"}, {u"=A1:XFD1048576", u"=1:1048576"},
    };
    // A range that spans every row prints as columns, and one that spans every column prints as
    // rows: A1:A1048576 becomes A:A and A2:XFD3 becomes 2:3. The whole sheet does both and prints
    // as rows.
    for (auto& c : cases) EXPECT_EQ(test::U8(RoundTrip(c.In)), test::U8(c.Out)) << test::U8(c.In);
}

TEST(FormulaParserRoundTrip, R1C1) {
    TParseOptions o;
    o.R1C1 = true;
    // Zero-based 4 and 4 is cell E5, so R[-1]C[2] in the first case means G4.
    o.BaseRow = 4;
    o.BaseCol = 4;
    const char16_t* cases[] = {u"=R1C1+R[-1]C[2]", u"=RC", u"=R[-2]C", u"=R2", u"=C3", u"=R2:R5", u"=R[1]:R[3]",
                               u"=SUM(R1C1:R2C2)", u"=Sheet1!R1C[1]", u"=C[-1]:C[1]"};
    for (const char16_t* c : cases) EXPECT_EQ(test::U8(RoundTrip(c, o)), test::U8(c));

    // Relative rows wrap around the sheet: one row above the first row is the last row.
    TFormulaTestWorkbook wb;
    o.BaseRow = 0;
    auto list = ParseText(wb, u"=R[-1]C", o);
    auto* ref = dynamic_cast<TRefToken*>(list->GetItem(0));
    ASSERT_NE(ref, nullptr);
    // Base row 0 less one is -1, which wraps to the last row index instead of turning into an
    // error.
    EXPECT_EQ(ref->Row, TbuConsts::MaxRowIndex);
    // The same tokens print in A1 for the base cell.
    TFormulaTestWorkbook wb2;
    TParseOptions r;
    r.R1C1 = true;
    r.BaseRow = 4;
    r.BaseCol = 2;
    auto l2 = ParseText(wb2, u"=R[-2]C+R1C1", r);
    // Default options mean A1 notation with base cell (0, 0). The result is still right because
    // these tokens hold the cell itself and not an offset: base (4, 2) with R[-2]C is row 2,
    // column 2 from zero, hence C3.
    EXPECT_EQ(test::U8(PrintParsed(wb2, *l2, TParseOptions{})), "=C3+$A$1");
}

TEST(FormulaParserTokens, OrderAndClasses) {
    TFormulaTestWorkbook wb;
    // -2^2: the sign binds tighter than the power.
    EXPECT_EQ(Ids(*ParseText(wb, u"=-2^2")), (std::vector<int32_t>{0x1E, 0x13, 0x1E, 0x07}));
    // Left-associative power; the top operand in value class.
    EXPECT_EQ(Ids(*ParseText(wb, u"=2^3^2")), (std::vector<int32_t>{0x1E, 0x1E, 0x07, 0x1E, 0x07}));
    // Value class here, since a cell wants the content of A1; inside SUM below, the range stays in
    // reference class as 0x25.
    EXPECT_EQ(Ids(*ParseText(wb, u"=A1")), (std::vector<int32_t>{0x44}));
    // SUM wants references; IF(,1) starts with the missing argument.
    EXPECT_EQ(Ids(*ParseText(wb, u"=SUM(A1:B2)")), (std::vector<int32_t>{0x25, 0x42}));
    // The missing argument gets a token of its own, 0x16, so that the call still has two operands.
    EXPECT_EQ(Ids(*ParseText(wb, u"=IF(,1)")), (std::vector<int32_t>{0x16, 0x1E, 0x42}));
    // Array arguments turn their operands to array class.
    EXPECT_EQ(Ids(*ParseText(wb, u"=SUMPRODUCT(A1:B2*2)")), (std::vector<int32_t>{0x65, 0x1E, 0x05, 0x42}));

    // Whitespace: two blanks, CR LF and two more blanks give one line break and two spaces.
    auto list = ParseText(wb, u"=  \r\n  1");
    ASSERT_EQ(list->Count(), 3);
    auto* crs = AsAttrSpaceTokenOrNil(list->GetItem(0));
    auto* spaces = AsAttrSpaceTokenOrNil(list->GetItem(1));
    ASSERT_TRUE(crs && spaces);
    // Kind 1 counts line breaks and kind 0 blanks. The breaks come first, and only the blanks
    // after the break are kept, so the count is 2 and not 4.
    EXPECT_EQ(crs->Kind, 1);
    EXPECT_EQ(crs->Count, 1);
    EXPECT_EQ(spaces->Kind, 0);
    EXPECT_EQ(spaces->Count, 2);
    // 300 blanks stop counting at 255.
    auto many = ParseText(wb, u"=" + std::u16string(300, u' ') + u"1");
    // The file format stores this count in one byte, so it has to stop at 255 instead of wrapping
    // around.
    EXPECT_EQ(AsAttrSpaceTokenOrNil(many->GetItem(0))->Count, 255);

    // Relative mode keeps offsets from the base cell for relative parts.
    TParseOptions rel;
    rel.Relative = true;
    rel.BaseRow = 4;
    rel.BaseCol = 2;
    auto r = ParseText(wb, u"=A1+$A$1", rel);
    auto* n = dynamic_cast<TRefNToken*>(r->GetItem(0));
    ASSERT_NE(n, nullptr);
    // A1 is (0, 0) and the base cell is (4, 2), which leaves the offsets -4 and -2.
    EXPECT_EQ(n->Row, -4);
    EXPECT_EQ(n->Col, -2);
    // $A$1 has no relative part, so it stays a plain reference token even in relative mode.
    EXPECT_EQ(r->GetItem(1)->GetBaseId(), 0x24);
    // Offsets mean nothing without their base cell, so the same options are passed to get A1 back.
    EXPECT_EQ(test::U8(PrintParsed(wb, *r, rel)), "=A1+$A$1");
}

// Rules and validations compare cells with the constant a formula of one operand stands for.
TEST(FormulaParserTokens, ConstantOfOneOperand) {
    struct Case {
        const char16_t* text;
        const char* constant; // the value as "n:<number>", "s:<text>", "b:<0|1>", or "" for none
    } cases[] = {
        {u"=5", "n:5"},         {u"=-5", "n:-5"},       {u"=+5", "n:5"},         {u"=(5)", "n:5"},
        {u"=-(2.5)", "n:-2.5"}, {u"= 7", "n:7"},        {u"=70000", "n:70000"},  {u"=-1E+300", "n:-1e+300"},
        {u"=\"abc\"", "s:abc"}, {u"=TRUE", "b:1"},      {u"=(FALSE)", "b:0"},    {u"=-\"a\"", ""},
        {u"=-TRUE", ""},        {u"=--5", ""},          {u"=A1", ""},            {u"=1+2", ""},
        {u"=5%", ""},           {u"=#N/A", ""},         {u"=SUM(1)", ""},        {u"=Sheet1!A1", ""},
    };
    // Parentheses, blanks and a single sign on a number still leave a constant. A second sign, a
    // percent, a sign on text or a boolean, an error value, a reference or a call does not, and
    // then got stays empty.
    for (const Case& c : cases) {
        TFormulaTestWorkbook wb;
        const auto list = ParseText(wb, c.text);
        TCellValue v;
        std::string got;
        if (ConstantOfTokens(list.get(), v)) {
            if (v.IsNumber()) {
                char buf[32];
                // Fifteen significant digits print 2.5 as "2.5" and keep binary rounding noise out
                // of the comparison.
                std::snprintf(buf, sizeof buf, "n:%.15g", v.AsNumber());
                got = buf;
            } else if (v.IsString()) got = "s:" + tabulo::test::U8(v.AsString().Value);
            else if (v.IsBoolean()) got = std::string("b:") + (v.AsBoolean() ? "1" : "0");
            else got = "other";
        }
        EXPECT_EQ(got, c.constant) << tabulo::test::U8(c.text);
    }
    TCellValue v;
    // A null list and an empty one are both valid input and stand for no constant.
    EXPECT_FALSE(ConstantOfTokens(nullptr, v));
    TParsedTokenList empty;
    EXPECT_FALSE(ConstantOfTokens(&empty, v));
}

TEST(FormulaParserTokens, SharedFunctionTokensAreNeverChanged) {
    TFormulaTestWorkbook wb;
    auto first = ParseText(wb, u"=ABS(1)");
    // Operands come before their function, so item 0 is the 1 and item 1 is ABS. The pointer is
    // kept to see whether later parses on the same workbook alter the token behind it.
    TBaseParsedToken* abs = first->GetItem(1);
    EXPECT_EQ(abs->GetId(), 0x41);
    // Inside an array argument the same call is wanted in array class: a different token.
    auto second = ParseText(wb, u"=SUMPRODUCT(ABS(A1:A2))");
    EXPECT_EQ(second->GetItem(1)->GetId(), 0x61);
    // 0x41 is the value class form and 0x61 the array class form of the same call. Changing the
    // class in place would turn this formula's token into 0x61 as well.
    EXPECT_EQ(abs->GetId(), 0x41);
    EXPECT_EQ(first->GetItem(1), abs);
    // A call that becomes one end of a range takes the reference form of its own token; the
    // formulas sharing the cached token keep theirs.
    auto plain = ParseText(wb, u"=INDEX(A1:B2,1,1)");
    // The ids are copied before the next parse. Reading them only afterwards would compare the
    // shared tokens with themselves and miss a change.
    const std::vector<int32_t> plainIds = Ids(*plain);
    auto range = ParseText(wb, u"=SUM(INDEX(A1:B2,1,1):B3)");
    // Items 0 to 2 are INDEX's own arguments, so item 3 is the call. 0x22 is its reference class
    // form, needed because the range operator takes references on both sides.
    EXPECT_EQ(range->GetItem(3)->GetId(), 0x22);
    EXPECT_EQ(Ids(*plain), plainIds);
    EXPECT_NE(plain->GetItem(3)->GetId(), 0x22);
}

TEST(FormulaParserFileReading, FunctionsAndNames) {
    TFormulaTestWorkbook wb;
    TParseOptions o;
    o.FileReading = true;
    // The "_xlfn." prefix marks a function newer than the file format's own function list. It is
    // kept in the file form and hidden from the text a user sees.
    auto list = ParseText(wb, u"=_xlfn.STDEV.S(A1:A3)", o);
    EXPECT_EQ(test::U8(PrintParsed(wb, *list, o, true)), "_xlfn.STDEV.S(A1:A3)");
    EXPECT_EQ(test::U8(PrintParsed(wb, *list, o)), "=STDEV.S(A1:A3)");
    // Such a function is carried by a defined name, prefix included, which the parse has added to
    // the workbook.
    EXPECT_GE(wb.FindName(u"_xlfn.STDEV.S", 1), 0);
    // Unknown functions and names are defined, not refused.
    auto udf = ParseText(wb, u"=MyFunc(1,2)+NewName", o);
    EXPECT_EQ(test::U8(PrintParsed(wb, *udf, o)), "=MyFunc(1,2)+NewName");
    // Outside file reading they fail.
    EXPECT_EQ(ParseError(u"=MyFunc(1)"), 24);
    // ParseError uses its own workbook, so the NewName defined in wb above is unknown here.
    EXPECT_EQ(ParseError(u"=NewName"), 13);
    // External books and names.
    auto ext = ParseText(wb, u"=[1]Sheet1!A1+'[Book.xlsx]My Sheet'!B2+Sheet2!Total", o);
    // The quotes go around book and sheet together, since the blank in "My Sheet" needs them.
    // Total is not defined on Sheet2 beforehand; the parse adds it there.
    EXPECT_EQ(test::U8(PrintParsed(wb, *ext, o)), "=[1]Sheet1!A1+'[Book.xlsx]My Sheet'!B2+Sheet2!Total");
}

TEST(FormulaParserErrors, CodesAndTexts) {
    struct {
        const char16_t* Text;
        int32_t Code;
    } cases[] = {
        {u"=1 ", 14},        {u"1", 21},          {u"=SUM(1", 17},     {u"=SUM(1 2", 14}, {u"=ABS()", 19},
        {u"=ABS(1,2)", 19},  {u"={1,2;3}", 102},  {u"={1,,2}", 206},   {u"={1,2", 17},    {u"={#XX}", 105},
        {u"={1,A1}", 207},   {u"={\"a}", 17},     {u"=#NA", 13},       {u"{=1", 20},      {u"=1}", 14},
        {u"=FOO(1)", 24},    {u"=\"abc", 12},     {u"='abc", 12},      {u"=", 20},        {u"=1+", 20},
        {u"=(1", 17},        {u"=SUM(1,", 20},    {u"=$", 13},         {u"=1,2", 14},     {u"=)", 14},
        {u"=A1:1", 14},      {u"=[1]Sheet1", 12},
    };
    // Each text runs in a new workbook with default options, so unknown names and functions are
    // errors here. A blank acts as the intersection operator only between references, so "=1 " and
    // "=SUM(1 2" stop with code 14.
    for (auto& c : cases) EXPECT_EQ(ParseError(c.Text), c.Code) << test::U8(c.Text);

    TFormulaTestWorkbook wb;
    // Positions count from zero and include the "=": "=SUM(" takes 0 to 4, "1" is 5, the blank 6
    // and the "2" 7.
    EXPECT_EQ(test::U8(test::MessageOf([&] { ParseText(wb, u"=SUM(1 2"); })),
              "Unexpected character \"2\" at pos 7 on formula: \"=SUM(1 2\"");
    EXPECT_EQ(test::U8(test::MessageOf([&] { ParseText(wb, u"=ABS(1,2)"); })),
              "Invalid number of parameters to function \"ABS\": Expected between 1 and 1 parameters and found 2");
    EXPECT_EQ(test::U8(test::MessageOf([&] { ParseText(wb, u"=#NA"); })),
              "Unexpected Identifier: \"#NA\" on formula \"=#NA\"");

    // The length limit: a legacy formula fails once the scan reaches index 1024.
    TParseOptions legacy;
    legacy.Legacy = true;
    std::u16string longText = u"=1";
    while (longText.size() < 1100) longText += u"+1";
    // The same text passes without the legacy option, so the limit belongs to that mode alone.
    EXPECT_EQ(ParseError(longText, legacy), 10);
    EXPECT_EQ(ParseError(longText), -1);

    // Nesting is bounded: deep parentheses fail cleanly instead of exhausting the stack.
    EXPECT_EQ(ParseError(u"=" + std::u16string(4000, u'(') + u"1" + std::u16string(4000, u')')), 10);
    // A run of 4000 signs must parse where 4000 parentheses fail, so signs may not use up the
    // nesting limit.
    EXPECT_EQ(ParseError(u"=" + std::u16string(4000, u'-') + u"1"), -1);
    std::u16string nested = u"=1";
    // substr(1) removes the old "=" before each new wrapping, which leaves one "=" in front of 200
    // nested calls. The nesting limit has to let that depth through.
    for (int i = 0; i < 200; ++i) nested = u"=ABS(" + nested.substr(1) + u")";
    EXPECT_EQ(ParseError(nested), -1);
}

// The texts of the message table, placeholders filled, for each kind of syntax error.
TEST(FormulaParserErrors, MessageTexts) {
    struct {
        const char16_t* Text;
        const char* Message;
    } cases[] = {
        {u"=1 ", "Unexpected character \" \" at pos 2 on formula: \"=1 \""},
        // The doubled brace of the stored text is no escape for the formatter: both go.
        {u"1", "Formula must start with \"=\" or \"=\": \"1\"'"},
        {u"=SUM(1", "Missing closing parentheses on formula: \"=SUM(1\""},
        {u"=ABS()", "Invalid number of parameters to function \"ABS\": Expected between 1 and 1 parameters and found 0"},
        {u"={1,2;3}", "Error on formula \"={1,2;3}\" Arrays must have the same number of columns on each row."},
        {u"={1,,2}", "Empty array member in the formula \"={1,,2}\". Arrays in Excel formulas can't have empty elements."},
        {u"={#XX}", "Invalid error code: \"#XX\"."},
        {u"={1,A1}", "Invalid array member in the formula \"A1\". Arrays in Excel formulas can only have elements of type "
                     "number, string, boolean or error. Strings start with \", booleans are \"true\" or \"false\", and "
                     "errors start with #. If not any of those, it should be a valid number."},
        {u"=#NA", "Unexpected Identifier: \"#NA\" on formula \"=#NA\""},
        {u"{=1", "Unexpected end of formula: \"{=1\""},
        {u"=FOO(1)", "Function not found: \"FOO\" on formula \"=FOO(1)\""},
        {u"=\"abc", "Unterminated string on formula: \"=\"abc\""},
        {u"=NoTable[Qty]", "Table \"NoTable\" doesn't exist at pos 8 on formula: \"=NoTable[Qty]\""},
        {u"=Table1[Nope]", "The column \"Nope\" in formula \"Table1[Nope]\" doesn't exist."},
        {u"=Table1[[Qty]", "Unexpected character \"]\" at pos 13 on formula: \"=Table1[[Qty]\""},
    };
    for (auto& c : cases) {
        TFormulaTestWorkbook wb;
        // The whole message is compared, so a change to its wording, its placeholders or the part
        // of the formula it quotes shows up here.
        EXPECT_EQ(test::U8(test::MessageOf([&] { ParseText(wb, c.Text); })), c.Message) << test::U8(c.Text);
    }
    TParseOptions legacy;
    legacy.Legacy = true;
    // This text is one long number with no operator, so the length limit must not depend on
    // reaching a second operand.
    const std::u16string longText = u"=" + std::u16string(1100, u'1');
    TFormulaTestWorkbook wb;
    EXPECT_EQ(test::U8(test::MessageOf([&] { ParseText(wb, longText, legacy); })),
              "Formula too long: \"" + test::U8(longText) + "\"'");
}

TEST(FormulaTextOutput, Placeholders) {
    TFormulaTestWorkbook wb;
    auto list = ParseText(wb, u"=MyName+Sheet1!A1");
    TFormulaTextOptions o;
    // Workbook is left unset in the options, so names and sheets cannot be looked up. Placeholders
    // take their place and printing does not fail.
    EXPECT_EQ(test::U8(TFormulaConvertInternalToText::TokensToText(*list, o)), "= <Name> + <Ref> ");
    // An empty list is the empty text; references outside the sheet are #REF!.
    TParsedTokenList empty;
    // Not even the "=" is written for an empty list.
    EXPECT_EQ(TFormulaConvertInternalToText::TokensToText(empty, o), u"");
    // The row counts from one here, so 1048577 is one past the last row, 1048576.
    EXPECT_EQ(TFormulaConvertInternalToText::CellText(1048577, 1, false, false, o), u"#REF!");
    // A too-long string constant with a length limit.
    auto s = ParseText(wb, u"=\"" + std::u16string(300, u'x') + u"\"");
    o.MaxStringLength = 255;
    // The parser accepts the 300 characters. The limit of 255 applies on output, where the longer
    // string raises an error and is not cut.
    EXPECT_EQ(ErrorCodeOf([&] { TFormulaConvertInternalToText::TokensToText(*s, o); }), 166);
}
