// Writing cells through the workbook file: typed values, formulas as text and typed texts.
#include <gtest/gtest.h>

#include "Source/Core/Foundation/FormatSettings.h"
#include "Source/XlsAdapter/Formulas/FormulaRecord.h"
#include "Source/XlsAdapter/Formulas/PublicTokens.h"
#include "Source/XlsAdapter/Formulas/SharedFormulas.h"
#include "common/TestUtil.h"
#include "tests/WorkbookFile/BuiltWorkbook.h"

using namespace tabulo;
using namespace tabulo::test;

namespace {

class CellEditing : public ::testing::Test {
protected:
    void SetUp() override { UseCulture(u"en-US"); }
    void UseCulture(const char16_t* name) {
        FScope.reset();
        FCulture = TTabuloFormatSettings::Create(name);
        ASSERT_TRUE(FCulture);
        FScope = std::make_unique<TCultureScope>(*FCulture);
    }
    // Two worksheets, "Data" and "Other", with a number in Data!A1.
    void Build() {
        TBuiltWorkbook b(Xls);
        b.AddSheet(u"Data");
        b.AddSheet(u"Other");
        b.Number(1, 1, 1, 5);
        b.Adopt();
    }
    std::u16string Shown(int32_t row, int32_t col) { return Xls.GetStringFromCell(row, col).Value; }
    std::u16string NumberFormatOf(int32_t xf) { return Xls.GetFormat(xf).Format; }

    TXlsFile Xls;
    std::unique_ptr<TTabuloFormatSettings> FCulture;
    std::unique_ptr<TCultureScope> FScope;
};

TEST_F(CellEditing, ValuesOfEveryKindReadBack) {
    Build();
    Xls.SetCellValue(2, 1, -1, 3.25);
    Xls.SetCellValue(3, 1, -1, int64_t(1) << 40);
    Xls.SetCellValue(4, 1, -1, u"text");
    Xls.SetCellValue(5, 1, -1, true);
    Xls.SetCellValue(6, 1, -1, TCellValue::FromError(7));
    Xls.SetCellValue(7, 1, -1, TCellValue::FromDateTime(43831.5)); // 2020-01-01 12:00
    Xls.SetCellValue(8, 1, -1, TCellValue(TFormula::Create(u"=SUM(A1:A3)*2")));
    Xls.SetCellValueOnSheet(2, 1, 2, -1, TCellValue(TFormula::Create(u"=Data!A1+1")));

    EXPECT_EQ(Xls.GetCellValue(2, 1).AsNumber(), 3.25);
    EXPECT_EQ(Xls.GetCellValue(3, 1).AsNumber(), 1099511627776.0);
    EXPECT_EQ(Xls.GetCellValue(4, 1).AsString().Value, u"text");
    EXPECT_TRUE(Xls.GetCellValue(5, 1).AsBoolean());
    EXPECT_EQ(Xls.GetCellValue(6, 1).AsError(), 7);
    // A date is stored as its serial in the workbook's date system.
    EXPECT_EQ(Xls.GetCellValue(7, 1).AsNumber(), 43831.5);
    const TCellValue formula = Xls.GetCellValue(8, 1);
    ASSERT_TRUE(formula.IsFormula());
    EXPECT_EQ(formula.RichText.Value, u"=SUM(A1:A3)*2");
    int32_t xf = 0;
    EXPECT_EQ(Xls.GetCellValueOnSheet(2, 1, 2, xf).RichText.Value, u"=Data!A1+1");
    EXPECT_TRUE(Xls.GetNeedsRecalc());

    // A formula that does not parse raises the parser's error and leaves the cell.
    EXPECT_NE(RaisedError([&] { Xls.SetCellValue(2, 1, -1, TCellValue(TFormula::Create(u"=SUM(A1"))); }),
              "none");
    EXPECT_EQ(Xls.GetCellValue(2, 1).AsNumber(), 3.25);
}

TEST_F(CellEditing, FormulasReadBackInTheStyleTheyWereWritten) {
    Build();
    Xls.FormulaReferenceStyle = 1;
    Xls.SetCellValue(3, 2, -1, TCellValue(TFormula::Create(u"=R[-2]C[-1]+SUM(R1C1:R2C1)")));
    int32_t xf = 0;
    EXPECT_EQ(Xls.GetCellValue(3, 2).RichText.Value, u"=R[-2]C[-1]+SUM(R1C1:R2C1)");
    EXPECT_EQ(Xls.GetCellValueIndexed(1, 3, 1, xf).RichText.Value, u"=R[-2]C[-1]+SUM(R1C1:R2C1)");
    Xls.FormulaReferenceStyle = 0;
    EXPECT_EQ(Xls.GetCellValue(3, 2).RichText.Value, u"=A1+SUM($A$1:$A$2)");
}

// A formula naming another workbook, or a DDE link, in a workbook that has no link to it yet: the
// book or link is added with the sheets and items the formula names, and the formula reads back as
// written.
TEST_F(CellEditing, FormulasNamingOtherBooksAddTheBooks) {
    Xls.NewFile(1);
    // A DDE link reads as its application and topic joined by 0x03.
    const std::u16string mtx = u"'MTX" + std::u16string(1, char16_t(0x03)) + u"DATA'";
    const std::u16string formulas[] = {
        u"=[Book1.xlsx]Sheet1!A1+1",
        u"=SUM('C:\\dir\\[b c.xls]Data'!$A$1:$B$2)",
        u"=[Book1.xlsx]Sheet2!B2*[Book1.xlsx]Sheet1!A1", // a second sheet of the same book
        u"=SUM('[Other.xls]S1:S3'!A1)",                  // sheets of another book as a range
        u"='\\\\server\\share\\[x.xls]Sheet1'!A1",
        u"=" + mtx + u"!dgate.SON", // a DDE link and its item
        u"=" + mtx + u"!KRDMA.SON+" + mtx + u"!dgate.SON",
        u"=" + mtx + u"!krdma.SON",                            // items in another letter case are others
        u"=[Book1.xlsx]Sheet1!Rate*2+[Book1.xlsx]Sheet2!Rate", // names of the other book's sheets
    };
    int32_t row = 0;
    for (const std::u16string& text : formulas) {
        ++row;
        Xls.SetCellValue(row, 1, -1, TCellValue(TFormula::Create(text)));
        EXPECT_EQ(U8(Xls.GetCellValue(row, 1).RichText.Value), U8(text)) << row;
    }
    // Each book or link once, in the order the formulas named them.
    const std::u16string links[] = {u"Book1.xlsx", u"C:\\dir\\b c.xls", u"Other.xls",
                                    u"\\\\server\\share\\x.xls", mtx.substr(1, mtx.size() - 2)};
    for (int32_t i = 1; i <= 5; ++i)
        EXPECT_EQ(U8(Xls.GetLinkFileName(i)), U8(links[i - 1])) << i;
    EXPECT_EQ(RaisedError([&] { Xls.GetLinkFileName(6); }), "core 5");
    // A book is found again whatever the letter case it is written in.
    Xls.SetCellValue(20, 1, -1, TCellValue(TFormula::Create(u"=[BOOK1.XLSX]sheet1!A1")));
    EXPECT_EQ(U8(Xls.GetCellValue(20, 1).RichText.Value), "=[Book1.xlsx]Sheet1!A1");
    EXPECT_EQ(RaisedError([&] { Xls.GetLinkFileName(6); }), "core 5");
    // A book or link is stored with at most 255 characters of path; a longer one is refused and
    // the cell keeps its formula.
    const std::u16string longBook = u"=[" + std::u16string(300, u'b') + u".xls]S!A1";
    const std::u16string longLink =
        u"='A" + std::u16string(1, char16_t(0x03)) + std::u16string(300, u't') + u"'!item";
    for (const std::u16string& text : {longBook, longLink})
        EXPECT_EQ(RaisedError([&] { Xls.SetCellValue(1, 1, -1, TCellValue(TFormula::Create(text))); }),
                  "adapter 62");
    EXPECT_EQ(U8(Xls.GetCellValue(1, 1).RichText.Value), U8(formulas[0]));
    EXPECT_EQ(RaisedError([&] { Xls.GetLinkFileName(6); }), "core 5");
    // The public tokens name the book and its sheets.
    TTokenListPtr tokens = Xls.GetFormulaTokens(1, 3, 1);
    ASSERT_EQ(tokens->Count(), 3);
    const auto* first = TokenAs<TTokenCellAddress>((*tokens)[0]);
    ASSERT_TRUE(first);
    EXPECT_EQ(U8(first->ExternalFile), "Book1.xlsx");
    EXPECT_EQ(U8(first->Address.Sheet), "Sheet2");
}

TEST_F(CellEditing, FormulasReadWithTheirResultsAloneWhenTheFileAsks) {
    Build();
    Xls.SetCellValue(3, 2, -1, TCellValue(TFormula::Create(u"=A1*2", TSingleFormulaValue(10.0))));
    Xls.SetCellValue(4, 2, -1, TCellValue(TFormula::Create(u"={=A1:A2*2}", {}, TFormulaSpan::Create(2, 1, true))));
    Xls.ValuesWithoutFormulaText = true;
    int32_t xf = 0;
    for (const TCellValue& v : {Xls.GetCellValue(3, 2), Xls.GetCellValueIndexed(1, 3, 1, xf)}) {
        ASSERT_TRUE(v.IsFormula());
        EXPECT_EQ(v.RichText.Value, u"");
        EXPECT_EQ(v.FormulaResult.Number, 10.0);
    }
    // The array keeps its span.
    EXPECT_EQ(Xls.GetCellValue(5, 2).FormulaSpan, TFormulaSpan::Create(2, 1, false));
    // What the file shows is the result either way; the formula itself is untouched.
    EXPECT_EQ(Shown(3, 2), u"10");
    Xls.ValuesWithoutFormulaText = false;
    EXPECT_EQ(Xls.GetCellValue(3, 2).RichText.Value, u"=A1*2");
    EXPECT_EQ(Xls.GetCellValue(5, 2).RichText.Value, u"={=A1:A2*2}");
}

TEST_F(CellEditing, ArrayFormulasAndDataTables) {
    Build();
    // The first cell of an array writes the whole range; its other cells only take a format.
    Xls.SetCellValue(3, 2, -1, TCellValue(TFormula::Create(u"{=A1:A2*2}", {}, TFormulaSpan::Create(2, 1, true))));
    const TCellValue master = Xls.GetCellValue(3, 2);
    EXPECT_EQ(master.RichText.Value, u"={=A1:A2*2}");
    EXPECT_EQ(master.FormulaSpan, TFormulaSpan::Create(2, 1, true));
    const TCellValue member = Xls.GetCellValue(4, 2);
    EXPECT_EQ(member.RichText.Value, u"={=A1:A2*2}");
    EXPECT_FALSE(member.FormulaSpan.IsTopLeft());
    // What a cell reads writes back: the read form "={...}" is taken as the array it names.
    Xls.SetCellValue(4, 2, -1, member);
    EXPECT_EQ(Xls.GetCellValue(4, 2).RichText.Value, u"={=A1:A2*2}");
    Xls.SetCellValue(13, 2, -1, master);
    EXPECT_EQ(Xls.GetCellValue(14, 2).RichText.Value, u"={=A1:A2*2}");

    // A data table of 3 rows by 2 columns with two inputs.
    Xls.SetCellValue(6, 3, -1, TCellValue(TFormula::Create(u"{=TABLE(A1,B1)}", {}, TFormulaSpan::Create(3, 2, true))));
    for (int32_t r = 6; r <= 8; ++r)
        for (int32_t c = 3; c <= 4; ++c) EXPECT_EQ(Xls.GetCellValue(r, c).RichText.Value, u"={=TABLE(A1,B1)}");
    EXPECT_EQ(Xls.GetCellValue(6, 3).FormulaSpan, TFormulaSpan::Create(3, 2, true));
    const TFormulaRecord* table = Xls.Workbook().Sheets().GetSheet(0)->Cells->GetFormula(5, 2);
    ASSERT_TRUE(table && table->GetTableRecord());
    EXPECT_EQ(table->GetTableRecord()->Options, TTableRecord::OptionTwoInputs);
    // One input on a row.
    Xls.SetCellValue(10, 3, -1, TCellValue(TFormula::Create(u"{=TABLE(A1,)}", {}, TFormulaSpan::Create(1, 2, true))));
    EXPECT_EQ(Xls.GetCellValue(10, 4).RichText.Value, u"={=TABLE(A1,)}");

    // The same through the data-table operations, 1-based.
    Xls.SetDataTable(TXlsCellRange::Create(20, 2, 21, 3), TCellAddress::Clear(), TCellAddress::Create(1, 1));
    EXPECT_EQ(Xls.GetCellValue(21, 3).RichText.Value, u"={=TABLE(,A1)}");
    const std::vector<TCellAddress> tables = Xls.GetDataTables();
    ASSERT_EQ(tables.size(), 3u);
    EXPECT_EQ(tables[2].Row, 20);
    EXPECT_EQ(tables[2].Col, 2);
    TXlsCellRange range;
    TCellAddress rowInput, colInput;
    Xls.GetDataTableInfo(1, 21, 3, range, rowInput, colInput);
    EXPECT_EQ(range.Top, 20);
    EXPECT_EQ(range.Right, 3);
    EXPECT_TRUE(rowInput.IsNull());
    EXPECT_EQ(colInput.Row, 1);
    Xls.GetDataTableInfo(1, 7, 4, range, rowInput, colInput);
    EXPECT_EQ(range.Top, 6);
    EXPECT_EQ(rowInput.Col, 1);
    EXPECT_EQ(colInput.Col, 2);
    Xls.GetDataTableInfo(1, 1, 1, range, rowInput, colInput);
    EXPECT_TRUE(range.IsNull());
    EXPECT_TRUE(rowInput.IsNull());
}

TEST_F(CellEditing, ChecksBeforeWriting) {
    EXPECT_EQ(RaisedError([&] { Xls.SetCellValue(1, 1, -1, 1.0); }), "core 2");
    Build();
    EXPECT_EQ(RaisedError([&] { Xls.SetCellValue(0, 1, -1, 1.0); }), "core 3");
    EXPECT_EQ(RaisedError([&] { Xls.SetCellValue(1, 16385, -1, 1.0); }), "core 4");
    EXPECT_EQ(RaisedError([&] { Xls.SetCellValueOnSheet(3, 1, 1, -1, 1.0); }), "adapter 34");
    Xls.SetCellValue(1048576, 16384, -1, 1.0);
    EXPECT_EQ(Xls.GetCellValue(1048576, 16384).AsNumber(), 1.0);
}

TEST_F(CellEditing, FormatRulesAndEmptyTexts) {
    Build();
    const int32_t pct = Xls.AddFormat([&] {
        TTbuFormat f = Xls.GetFormat(0);
        f.Format = u"0%";
        return f;
    }());
    // A negative XF keeps the cell's own.
    Xls.SetCellValue(1, 3, pct, 0.5);
    Xls.SetCellValue(1, 3, -1, 0.25);
    EXPECT_EQ(Xls.GetCellXF(1, 3), pct);
    EXPECT_EQ(Shown(1, 3), u"25%");
    // A new cell takes the row's format, else the column's.
    Xls.SetRowFormat(4, pct, false);
    Xls.SetCellValue(4, 2, -1, 1.0);
    EXPECT_EQ(Xls.GetCellXF(4, 2), pct);
    Xls.SetColFormat(6, pct, false);
    Xls.SetCellValue(9, 6, -1, 1.0);
    EXPECT_EQ(Xls.GetCellXF(9, 6), pct);

    // An empty text is a blank with a format of its own, no cell with the default one ...
    Xls.SetCellValue(2, 2, pct, u"");
    EXPECT_EQ(Xls.GetCellXF(2, 2), pct);
    EXPECT_TRUE(Xls.GetCellValue(2, 2).IsEmpty());
    Xls.SetCellValue(2, 2, 0, u"");
    EXPECT_EQ(Xls.GetCellXF(2, 2), -1);
    // ... unless empty texts are kept.
    Xls.KeepEmptyStrings = true;
    Xls.SetCellValue(2, 2, 0, u"");
    ASSERT_TRUE(Xls.GetCellValue(2, 2).IsString());
    EXPECT_EQ(Xls.GetCellValue(2, 2).AsString().Value, u"");
}

struct TConverted {
    const char16_t* Text;
    TCellType Kind;
    double Number;            // Number, Boolean
    const char16_t* Format;   // the number format the XF gets; nullptr: General stays
};

void ExpectConversions(TXlsFile& xls, std::initializer_list<TConverted> cases) {
    for (const TConverted& c : cases) {
        int32_t xf = 0;
        const TCellValue v = xls.ConvertString(TRichString(std::u16string(c.Text)), xf, {});
        const std::string label = ToUtf8(c.Text);
        EXPECT_EQ(v.Kind, c.Kind) << label;
        if (c.Kind == TCellType::Number || c.Kind == TCellType::Boolean) {
            EXPECT_NEAR(v.Number, c.Number, 1e-9) << label;
        }
        if (c.Kind == TCellType::StringValue || c.Kind == TCellType::Formula) {
            EXPECT_EQ(v.RichText.Value, std::u16string(c.Text)) << label;
        }
        EXPECT_EQ(xls.GetFormat(xf).Format, std::u16string(c.Format ? c.Format : u"")) << label;
    }
}

TEST_F(CellEditing, ConvertStringEnUs) {
    Build();
    ExpectConversions(Xls, {
        {u"=SUM(A1:A3)", TCellType::Formula, 0, nullptr},
        {u"=", TCellType::StringValue, 0, nullptr},
        {u"=FOO(", TCellType::StringValue, 0, nullptr},
        {u"{1", TCellType::StringValue, 0, nullptr},
        {u"42", TCellType::Number, 42, nullptr},
        {u"-1,234.5", TCellType::Number, -1234.5, nullptr},
        {u"12%", TCellType::Number, 0.12, u"0%"},
        {u"12.5%", TCellType::Number, 0.125, u"0.00%"},
        {u"1.5E3", TCellType::Number, 1500, u"0.00E+00"},
        {u"$1,234", TCellType::Number, 1234, u"$###,###;[Red]-$###,###"},
        {u"$12.50", TCellType::Number, 12.5, u"$###,###.00;[Red]-$###,###.00"},
        {u"true", TCellType::Boolean, 1, nullptr},
        {u"FALSE", TCellType::Boolean, 0, nullptr},
        {u"plain words", TCellType::StringValue, 0, nullptr},
    });
    // Dates and times take the built-in format their separators call for.
    struct TDateCase {
        const char16_t* Text;
        int32_t BuiltIn;
    };
    const TDateCase dates[] = {
        {u"1/2/2020", 14}, {u"1/2/2020 10:30", 22}, {u"1/2", 17}, {u"10:30", 20},
        {u"10:30 PM", 18}, {u"10:30:15", 21}, {u"10:30:15 am", 19},
    };
    for (const TDateCase& d : dates) {
        int32_t xf = 0;
        const TCellValue v = Xls.ConvertString(TRichString(std::u16string(d.Text)), xf, {});
        EXPECT_EQ(v.Kind, TCellType::DateTime) << ToUtf8(d.Text);
        EXPECT_EQ(NumberFormatOf(xf), TFormatRecordList::GetBuiltInFormat(d.BuiltIn)) << ToUtf8(d.Text);
    }
    // A format that already shows the text stays.
    int32_t xf = Xls.AddFormat([&] {
        TTbuFormat f = Xls.GetFormat(0);
        f.Format = u"m/d/yyyy";
        return f;
    }());
    const int32_t before = xf;
    EXPECT_EQ(Xls.ConvertString(TRichString(u"1/2/2020"), xf, {}).Kind, TCellType::DateTime);
    EXPECT_EQ(xf, before);

    // A line feed asks for wrapped text; the caller's XF is not changed in place.
    xf = 0;
    const TCellValue lines = Xls.ConvertString(TRichString(u"one\r\ntwo"), xf, {});
    EXPECT_EQ(lines.RichText.Value, u"one\r\ntwo");
    EXPECT_TRUE(Xls.GetFormat(xf).WrapText);
    EXPECT_FALSE(Xls.GetFormat(0).WrapText);
    // A carriage return alone is no line break.
    xf = 0;
    EXPECT_EQ(Xls.ConvertString(TRichString(u"one\rtwo"), xf, {}).RichText.Value, u"one\rtwo");
    EXPECT_EQ(xf, 0);
    xf = 0;
    EXPECT_TRUE(Xls.ConvertString(TRichString(u""), xf, {}).IsEmpty());
    EXPECT_EQ(xf, 0);
}

TEST_F(CellEditing, ConvertStringDeDe) {
    UseCulture(u"de-DE");
    Build();
    ExpectConversions(Xls, {
        {u"1.234,5", TCellType::Number, 1234.5, nullptr},
        {u"12,5%", TCellType::Number, 0.125, u"0.00%"},
        {u"12%", TCellType::Number, 0.12, u"0%"},
        {u"wahr", TCellType::StringValue, 0, nullptr},
        {u"TRUE", TCellType::Boolean, 1, nullptr},
    });
    int32_t xf = 0;
    EXPECT_EQ(Xls.ConvertString(TRichString(u"2.1.2020"), xf, {}).Kind, TCellType::DateTime);
    EXPECT_EQ(NumberFormatOf(xf), TFormatRecordList::GetBuiltInFormat(14));
}

TEST_F(CellEditing, NegativeCurrencyPatterns) {
    Build();
    // The sixteen layouts of a negative amount, with "$" and two decimals.
    const char16_t* expected[16] = {
        u"_);[Red]\\($###,###.00\\)", u";[Red]-$###,###.00",      u";[Red]$-###,###.00",
        u";[Red]$###,###.00-",        u"_);[Red]\\(###,###.00$\\)", u";[Red]-###,###.00$",
        u";[Red]###,###.00-$",        u";[Red]###,###.00$-",      u";[Red]-###,###.00\\ $",
        u";[Red]-$\\ ###,###.00",     u";[Red]###,###.00\\ $-",   u";[Red]$\\ ###,###.00-",
        u";[Red]$\\ -###,###.00",     u";[Red]###,###.00-\\ $",   u"_);[Red]\\($\\ ###,###.00\\)",
        u"_);[Red]\\(###,###.00\\ $\\)",
    };
    TFormatSettings fs = FCulture->Settings();
    for (uint8_t n = 0; n < 16; ++n) {
        fs.NegCurrFormat = n;
        fs.CurrencyFormat = 0;
        TTabuloFormatSettings culture(u"en-US", fs);
        TCultureScope scope(culture);
        int32_t xf = 0;
        Xls.ConvertString(TRichString(u"$3.50"), xf, {});
        EXPECT_EQ(NumberFormatOf(xf), u"$###,###.00" + std::u16string(expected[n])) << int(n);
    }
}

TEST_F(CellEditing, SetCellFromStringAndSheetNames) {
    Build();
    Xls.SetCellFromString(3, 3, u"25%");
    EXPECT_EQ(Shown(3, 3), u"25%");
    // A negative XF starts from the cell's own format, which the new value keeps when it can.
    Xls.SetCellFromString(3, 3, u"40");
    EXPECT_EQ(Shown(3, 3), u"4000%");
    Xls.SetCellFromString(4, 1, u"=A1*2");
    EXPECT_EQ(Xls.GetCellValue(4, 1).RichText.Value, u"=A1*2");

    EXPECT_EQ(Xls.SheetSectionCount(), 2);
    EXPECT_EQ(Xls.GetSheetIndexOfSection(Xls.Workbook().Sheets().GetSheet(1)->SheetId), 2);
    EXPECT_EQ(Xls.GetSheetIndexOfSection(TSheet::NewSheetId()), 0);
    EXPECT_EQ(Xls.ActiveSheetName(), u"Data");
    Xls.SetActiveSheetName(u"Renamed");
    EXPECT_EQ(Xls.GetSheetName(1), u"Renamed");
    EXPECT_EQ(Xls.GetSheetIndex(u"renamed", false), 1);
    EXPECT_EQ(RaisedError([&] { Xls.SetActiveSheetName(u"Other"); }), "adapter 35");
}

} // namespace
