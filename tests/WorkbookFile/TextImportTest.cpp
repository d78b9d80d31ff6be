// Delimited and fixed-width text imported into cells.
#include <gtest/gtest.h>

#include "Source/Core/Foundation/FormatSettings.h"
#include "Source/XlsAdapter/Xlsx/TabuloStreamReader.h"
#include "common/TestUtil.h"
#include "tests/WorkbookFile/BuiltWorkbook.h"

using namespace tabulo;
using namespace tabulo::test;

namespace {

class TextImport : public ::testing::Test {
protected:
    void SetUp() override {
        FCulture = TTabuloFormatSettings::Create(u"en-US");
        ASSERT_TRUE(FCulture);
        FScope = std::make_unique<TCultureScope>(*FCulture);
    }
    // Opens text as a new workbook.
    void OpenText(const std::string& utf8, const TTextOpenOptions& options) {
        TMemoryStream stream(TBytes(utf8.begin(), utf8.end()));
        Xls.Open(stream, TWorkbookFileFormat::Text, options);
    }
    void OpenText(const std::string& utf8, char16_t delimiter, std::vector<int32_t> formats = {}) {
        TTextOpenOptions options;
        options.Delimiter = delimiter;
        options.ColumnFormats = std::move(formats);
        OpenText(utf8, options);
    }
    std::u16string Cell(int32_t row, int32_t col) {
        const TCellValue v = Xls.GetCellValue(row, col);
        return v.IsEmpty() ? u"<empty>" : v.ToString();
    }

    TXlsFile Xls;
    std::unique_ptr<TTabuloFormatSettings> FCulture;
    std::unique_ptr<TCultureScope> FScope;
};

TEST_F(TextImport, DelimitedFieldsAndQuotes) {
    OpenText("a;b\na;;c", u';');
    EXPECT_EQ(Xls.SheetCount(), 1);
    EXPECT_EQ(Xls.FileFormat(), TWorkbookFileFormat::Xls);
    EXPECT_EQ(Cell(1, 1), u"a");
    EXPECT_EQ(Cell(1, 2), u"b");
    EXPECT_EQ(Cell(2, 2), u"<empty>");
    EXPECT_EQ(Cell(2, 3), u"c");

    // Doubled quotes, line ends inside quotes, and text right after a closing quote, which joins
    // the quoted part instead of replacing it.
    OpenText("\"say \"\"hi\"\"\",\"one\r\ntwo\",\"ab\"cd,x\"y\n\"open", u',');
    EXPECT_EQ(Cell(1, 1), u"say \"hi\"");
    EXPECT_EQ(Cell(1, 2), u"one\r\ntwo");
    EXPECT_TRUE(Xls.GetFormat(Xls.GetCellXF(1, 2)).WrapText);
    EXPECT_EQ(Cell(1, 3), u"abcd");
    EXPECT_EQ(Cell(1, 4), u"x\"y");
    // A text that ends inside a quoted field ends the field there.
    EXPECT_EQ(Cell(2, 1), u"open");
}

TEST_F(TextImport, LineEndsConversionsAndColumnFormats) {
    OpenText("1\r2\n3\r\n\r\n5\n", u',');
    EXPECT_EQ(Xls.GetCellValue(1, 1).AsNumber(), 1);
    EXPECT_EQ(Xls.GetCellValue(2, 1).AsNumber(), 2);
    EXPECT_EQ(Xls.GetCellValue(3, 1).AsNumber(), 3);
    EXPECT_EQ(Cell(4, 1), u"<empty>");
    EXPECT_EQ(Xls.GetCellValue(5, 1).AsNumber(), 5);
    EXPECT_EQ(Xls.RowCount(), 5);

    // Converted fields take formats; kept fields stay texts; a skipped field uses up its column.
    OpenText("12%,0012,skip,TRUE,=1+2\n", u',', {0, 1, 2});
    EXPECT_EQ(Xls.GetCellValue(1, 1).AsNumber(), 0.12);
    EXPECT_EQ(Xls.GetStringFromCell(1, 1).Value, u"12%");
    EXPECT_EQ(Xls.GetCellValue(1, 2).AsString().Value, u"0012");
    EXPECT_EQ(Cell(1, 3), u"<empty>");
    EXPECT_TRUE(Xls.GetCellValue(1, 4).AsBoolean());
    EXPECT_TRUE(Xls.GetCellValue(1, 5).IsFormula());

    // The first row and column move every field.
    TTextOpenOptions options;
    options.Delimiter = u'\t';
    options.FirstRow = 3;
    options.FirstCol = 2;
    options.ColumnFormats = {1, 1};
    OpenText("a\tb\nc", options);
    EXPECT_EQ(Cell(3, 2), u"a");
    EXPECT_EQ(Cell(3, 3), u"b");
    EXPECT_EQ(Cell(4, 2), u"c");
}

TEST_F(TextImport, FixedWidthIntoTheActiveSheet) {
    Xls.NewFile(2);
    Xls.SetActiveSheet(2);
    const std::string text = "abcdefgh\nab\n\n123456";
    TMemoryStream stream(TBytes(text.begin(), text.end()));
    TTabuloStreamReader reader(stream, true, 65001);
    const int32_t widths[] = {3, 3};
    const int32_t formats[] = {1, 1};
    Xls.ImportFixedWidthText(reader, 1, 1, widths, formats, {});
    EXPECT_EQ(Cell(1, 1), u"abc");
    EXPECT_EQ(Cell(1, 2), u"def");
    EXPECT_EQ(Cell(1, 3), u"<empty>");
    EXPECT_EQ(Cell(2, 1), u"ab");
    EXPECT_EQ(Cell(2, 2), u"<empty>");
    EXPECT_EQ(Xls.GetCellValue(4, 1).AsString().Value, u"123");
    Xls.SetActiveSheet(1);
    EXPECT_EQ(Xls.RowCount(), 0);

    // A skipped field leaves its column to the next one in fixed-width text.
    const std::string line = "abcdefghi";
    TMemoryStream again(TBytes(line.begin(), line.end()));
    TTabuloStreamReader second(again, true, 65001);
    const int32_t three[] = {3, 3, 3};
    const int32_t keepSkip[] = {1, 2, 1};
    Xls.ImportFixedWidthText(second, 1, 1, three, keepSkip, {});
    EXPECT_EQ(Cell(1, 1), u"abc");
    EXPECT_EQ(Cell(1, 2), u"ghi");

    // Delimited text into the active sheet with another quote character.
    const std::string quoted = "'a,b',c";
    TMemoryStream third(TBytes(quoted.begin(), quoted.end()));
    TTabuloStreamReader reader3(third, true, 65001);
    Xls.ImportText(reader3, 5, 1, u',', u'\'', {}, {});
    EXPECT_EQ(Cell(5, 1), u"a,b");
    EXPECT_EQ(Cell(5, 2), u"c");
}

TEST_F(TextImport, EndOfReadingFiresOncePerOpen) {
    int32_t ended = 0;
    TExcelFile* lastSender = nullptr;
    Xls.OnEndReading = [&](TExcelFile& sender, TVirtualCellEndReadingEventArgs&) {
        lastSender = &sender;
        ++ended;
    };
    Xls.NewFile(2);
    EXPECT_EQ(ended, 0);
    OpenText("a,b", u',');
    EXPECT_EQ(ended, 1);
    Xls.Open(DataDir() / "WorkbookFile" / "background.xls");
    EXPECT_EQ(ended, 2);
    EXPECT_EQ(lastSender, &Xls);
    // A copy keeps the handlers.
    std::unique_ptr<TXlsFile> copy = Xls.CloneWithoutSelection();
    TVirtualCellEndReadingEventArgs args;
    copy->DoEndReading(*copy, args);
    EXPECT_EQ(ended, 3);
    EXPECT_EQ(lastSender, copy.get());
}

TEST_F(TextImport, EncodingsAndLimits) {
    // UTF-16 with a byte-order mark, named by the mark.
    const std::string utf16("\xFF\xFE" "a\0,\0\xE9\0", 8);
    OpenText(utf16, u',');
    EXPECT_EQ(Cell(1, 2), u"\u00E9");
    // A field beyond the last column raises the column error.
    std::string wide(16384, ',');
    wide += "x";
    EXPECT_EQ(RaisedError([&] { OpenText(wide, u','); }), "core 4");
    EXPECT_EQ(Xls.ActiveSheet(), 0);
}

TEST_F(TextImport, VirtualModeHandsFieldsToTheReadEventInsteadOfTheSheet) {
    struct TField {
        int32_t Sheet, Row, Col, XF;
        TCellValue Value;
        std::u16string Next;
    };
    std::vector<TField> fields;
    std::vector<std::u16string> startNames;
    Xls.VirtualMode = true;
    Xls.OnStartReading = [&](TExcelFile&, TVirtualCellStartReadingEventArgs& a) { startNames = a.SheetNames; };
    Xls.OnCellRead = [&](TExcelFile&, TVirtualCellReadEventArgs& a) {
        fields.push_back({a.Cell.Sheet, a.Cell.Row, a.Cell.Col, a.Cell.XF, a.Cell.Value, a.NextSheet});
        if (a.Cell.Row == 3) a.NextSheet.clear(); // ends the import
    };
    OpenText("a,1,x\n2,TRUE\n,1/2/2024,,50%\nnot read", u',', {1, 0, 2});
    EXPECT_EQ(startNames, std::vector<std::u16string>{u"Sheet1"});
    ASSERT_EQ(fields.size(), 5u);
    // Kept as text: the text with XF -1; converted: the value with the XF ConvertString chose
    // from XF 0; the skipped column gives nothing.
    EXPECT_EQ(fields[0].Value, TCellValue(u"a"));
    EXPECT_EQ(fields[0].XF, -1);
    EXPECT_EQ(fields[1].Value, TCellValue(1.0));
    EXPECT_EQ(fields[1].XF, 0);
    EXPECT_EQ(fields[2].Value, TCellValue(u"2"));
    EXPECT_EQ(fields[3].Value, TCellValue(true));
    // A date as its serial number, with a date format; the handler ended the import there.
    EXPECT_EQ(fields[4].Value, TCellValue(45293.0));
    EXPECT_GT(fields[4].XF, 0);
    for (const TField& f : fields) {
        EXPECT_EQ(f.Sheet, 1);
        EXPECT_EQ(f.Next, u"Sheet1");
    }
    fields.clear();
    Xls.OnCellRead = [&](TExcelFile&, TVirtualCellReadEventArgs& a) {
        fields.push_back({a.Cell.Sheet, a.Cell.Row, a.Cell.Col, a.Cell.XF, a.Cell.Value, a.NextSheet});
    };
    OpenText("50%", u',');
    ASSERT_EQ(fields.size(), 1u);
    EXPECT_EQ(fields[0].Value, TCellValue(0.5));
    EXPECT_GT(fields[0].XF, 0);
    // Nothing was stored.
    EXPECT_TRUE(Xls.GetCellValue(1, 1).IsEmpty());

    // A start handler that names another sheet reads nothing.
    fields.clear();
    Xls.OnStartReading = [&](TExcelFile&, TVirtualCellStartReadingEventArgs& a) { a.SheetToRead = u"Other"; };
    OpenText("a,b", u',');
    EXPECT_TRUE(fields.empty());
}

// Converted fields take, from the format each cell starts with, the format that typing the text
// into that cell would give; a format changed by a read handler between two fields is not
// assumed to hold still.
TEST_F(TextImport, ConvertedFieldsTakeTheFormatsTypingThemGives) {
    const std::string text = "1/2/2024,50%,1.5E+3,\"$1,234.50\",10:30\n"
                             "1/3/2024,25.5%,($5),3:04 PM,\"a\nb\"\n"
                             "1/4/2024,7%,2E-2,$9,1/4/2024\n";
    const auto shape = [](TXlsFile& xls) {
        xls.NewFile(1);
        TTbuFormat bold = xls.GetFormat(0);
        bold.Font.Size20 = 300;
        TTbuFormat wrapped = xls.GetFormat(0);
        wrapped.WrapText = true;
        wrapped.Format = u"0.000";
        xls.SetColFormat(2, xls.AddFormat(bold), true);
        xls.SetRowFormat(3, xls.AddFormat(wrapped), true);
        xls.SetCellFormat(2, 1, xls.AddFormat(wrapped));
    };
    shape(Xls);
    TMemoryStream stream(TBytes(text.begin(), text.end()));
    TTabuloStreamReader reader(stream, true, 65001);
    Xls.ImportText(reader, 1, 1, u',', u'"', {}, {});

    // The same texts typed one by one into a workbook of the same shape.
    TXlsFile typed;
    shape(typed);
    const char16_t* fields[3][5] = {{u"1/2/2024", u"50%", u"1.5E+3", u"$1,234.50", u"10:30"},
                                    {u"1/3/2024", u"25.5%", u"($5)", u"3:04 PM", u"a\nb"},
                                    {u"1/4/2024", u"7%", u"2E-2", u"$9", u"1/4/2024"}};
    for (int32_t r = 1; r <= 3; ++r)
        for (int32_t c = 1; c <= 5; ++c) typed.SetCellFromString(1, r, c, TRichString(fields[r - 1][c - 1]), -1, {});
    for (int32_t r = 1; r <= 3; ++r)
        for (int32_t c = 1; c <= 5; ++c) {
            SCOPED_TRACE(testing::Message() << "row " << r << " col " << c);
            EXPECT_EQ(Xls.GetCellValue(r, c), typed.GetCellValue(r, c));
            EXPECT_EQ(Xls.GetCellXF(r, c), typed.GetCellXF(r, c));
            EXPECT_EQ(Xls.GetStringFromCell(r, c).Value, typed.GetStringFromCell(r, c).Value);
        }
    EXPECT_EQ(Xls.FormatCount(), typed.FormatCount());
    // Dates in cells that start alike share one format; the cell with a format of its own keeps
    // its wrapping under the date format.
    EXPECT_EQ(Xls.GetCellXF(1, 1), Xls.GetCellXF(3, 1));
    EXPECT_NE(Xls.GetCellXF(1, 1), Xls.GetCellXF(2, 1));
    EXPECT_TRUE(Xls.GetFormat(Xls.GetCellXF(2, 1)).WrapText);
    EXPECT_EQ(Xls.GetFormat(Xls.GetCellXF(2, 1)).Format, Xls.GetFormat(Xls.GetCellXF(1, 1)).Format);
    EXPECT_EQ(Xls.GetStringFromCell(3, 2).Value, u"7%");

    // In virtual mode the handler may change the format the first date took: the next date
    // still gets a date format.
    std::vector<int32_t> dateXFs;
    Xls.VirtualMode = true;
    Xls.OnCellRead = [&](TExcelFile& sender, TVirtualCellReadEventArgs& a) {
        if (a.Cell.Col != 1) return;
        dateXFs.push_back(a.Cell.XF);
        TTbuFormat f = sender.GetFormat(a.Cell.XF);
        f.Format = u"General";
        sender.SetFormat(a.Cell.XF, f);
    };
    OpenText("1/2/2024\n1/3/2024", u',');
    ASSERT_EQ(dateXFs.size(), 2u);
    EXPECT_NE(dateXFs[0], dateXFs[1]);
    Xls.OnCellRead = nullptr;
    EXPECT_EQ(Xls.GetFormat(dateXFs[1]).Format, u"General"); // changed by the handler in its turn
}

// The reader stands, at each read event, just past the character that ended the field; a
// handler that reads from it or stops the import leaves it there for the caller.
TEST_F(TextImport, AReadHandlerSeesTheReaderWhereItsFieldEnded) {
    const std::string text = "a,b,,c\n\"q\"\"x\"y,z\nlast";
    TMemoryStream stream(TBytes(text.begin(), text.end()));
    TTabuloStreamReader reader(stream, true, 65001);
    struct TSeen {
        int32_t Row, Col;
        std::u16string Value;
        int32_t Next;
    };
    std::vector<TSeen> seen;
    Xls.NewFile(1);
    Xls.VirtualMode = true;
    Xls.OnCellRead = [&](TExcelFile&, TVirtualCellReadEventArgs& a) {
        seen.push_back({a.Cell.Row, a.Cell.Col, a.Cell.Value.ToString(), reader.Peek()});
        if (seen.size() == 1) reader.Read(); // the handler takes "b" itself
        if (a.Cell.Value.ToString() == u"q\"xy") a.NextSheet.clear();
    };
    const int32_t keep[] = {1, 1, 1, 1, 1};
    Xls.ImportText(reader, 1, 1, u',', u'"', keep, {});
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].Value, u"a");
    EXPECT_EQ(seen[0].Next, u'b');
    // The comma after "b" and the empty field move "c" two columns on from "a".
    EXPECT_EQ(seen[1].Value, u"c");
    EXPECT_EQ(seen[1].Col, 4);
    EXPECT_EQ(seen[1].Next, u'"');
    EXPECT_EQ(seen[2].Row, 2);
    EXPECT_EQ(seen[2].Value, u"q\"xy");
    EXPECT_EQ(seen[2].Next, u'z');
    EXPECT_EQ(reader.ReadLine(), u"z");
    EXPECT_EQ(reader.ReadLine(), u"last");

    // A handler that closes the reader ends the import after the character already read.
    seen.clear();
    const std::string two = "1,2,3";
    TMemoryStream again(TBytes(two.begin(), two.end()));
    TTabuloStreamReader second(again, true, 65001);
    Xls.OnCellRead = [&](TExcelFile&, TVirtualCellReadEventArgs& a) {
        seen.push_back({a.Cell.Row, a.Cell.Col, a.Cell.Value.ToString(), 0});
        second.Close();
    };
    Xls.ImportText(second, 1, 1, u',', u'"', keep, {});
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].Value, u"1");
}

} // namespace
