/*
 * Checks how cell addresses and ranges are turned from text into row and column numbers and back,
 * in both A1 and R1C1 notation, along with sheet name quoting and the value types that hold the
 * results. The tests call the parsing and formatting functions directly and compare against fixed
 * tables of inputs at the edges of the grid, which has 1048576 rows and 16384 columns. Expected
 * failures arrive either as a false or -1 result, or as a core exception that CoreErrorOf reduces
 * to its number. Range lookups by sheet or book name run against a fake workbook, while plain
 * ranges are parsed with a null one. Output variables are reused between checks, so the order of
 * statements within a test matters.
 */
#include <gtest/gtest.h>

#include <array>

#include "FakeWorkbook.h"
#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Values/CellAddress.h"
#include "common/TestUtil.h"

using namespace tabulo;

namespace {

// Runs the callable and returns the code of the core exception it throws. A result of -1 means it
// finished without throwing, so expecting -1 asserts success. Other exception types are not caught
// and fail the calling test.
int CoreErrorOf(auto&& f) {
    try {
        f();
    } catch (const ETabuloCoreException& e) {
        return e.ErrorCode();
    }
    return -1;
}

} // namespace

TEST(CellAddress, ColumnLetters) {
    // Letters count in base 26 without a zero digit, so the table sits on the points where the
    // length grows: 702 is 26*26+26, ZZ, and 703 becomes AAA. XFD is 24*676+6*26+4 = 16384, the
    // last column.
    const std::pair<int, const char16_t*> cases[] = {{1, u"A"},    {26, u"Z"},   {27, u"AA"},  {52, u"AZ"},
                                                     {53, u"BA"},  {702, u"ZZ"}, {703, u"AAA"}, {16384, u"XFD"}};
    for (auto [col, letters] : cases) {
        EXPECT_EQ(ColumnIndexToLetters(col), letters);
        int32_t back = 0;
        // The return value is the index just past the letters, which equals the text length here
        // because parsing starts at 0 and nothing follows.
        EXPECT_EQ(ParseColumnLetters(letters, 0, false, back), int32_t(std::u16string_view(letters).size()));
        EXPECT_EQ(back, col);
    }
    EXPECT_EQ(ColumnIndexToLetters(0), u"");
    int32_t col = 0;
    EXPECT_EQ(ParseColumnLetters(u"XFD1", 0, false, col), 3);
    EXPECT_EQ(col, 16384);
    // XFE would be column 16385, one past the grid, so it fails rather than being clamped.
    EXPECT_EQ(ParseColumnLetters(u"XFE1", 0, false, col), -1);
    EXPECT_EQ(ParseColumnLetters(u"AAAA1", 0, false, col), -1);
    EXPECT_EQ(ParseColumnLetters(u"$A$B1", 0, true, col), -1); // skipped '$' count towards the limit
    // The skipped '$' is part of the returned position: one sign and two letters give 3, and AB is
    // 26+2 = 28.
    EXPECT_EQ(ParseColumnLetters(u"$AB1", 0, true, col), 3);
    EXPECT_EQ(col, 28);
    EXPECT_EQ(ParseColumnLetters(u"1", 0, false, col), -1);
}

TEST(CellAddress, A1MatchesOpenpyxl) {
    struct Case {
        const char16_t* text;
        int col, row;
    };
    const Case cases[] = {
#include "A1Cases.inc"
    };
    for (const auto& c : cases) {
        TCellAddress a;
        bool ok = a.TryParseA1(c.text);
        // A positive column marks a table entry that must parse; with zero or a negative column
        // the parse is expected to fail.
        EXPECT_EQ(ok, c.col > 0) << test::U8(c.text);
        if (ok && c.col > 0) {
            EXPECT_EQ(a.Col, c.col) << test::U8(c.text);
            EXPECT_EQ(a.Row, c.row) << test::U8(c.text);
        }
    }
}

TEST(CellAddress, CreateFromText) {
    TCellAddress a = TCellAddress::CreateFromText(u"$b$2");
    EXPECT_EQ(a.Row, 2);
    EXPECT_EQ(a.Col, 2);
    EXPECT_TRUE(a.RowAbsolute && a.ColAbsolute);
    EXPECT_EQ(a.Sheet, u"");
    // The sheet name comes back in upper case, quoted or not, and a doubled apostrophe inside
    // quotes collapses to one.
    EXPECT_EQ(TCellAddress::CreateFromText(u"Sheet1!c3").Sheet, u"SHEET1");
    EXPECT_EQ(TCellAddress::CreateFromText(u"'It''s'!A1").Sheet, u"IT'S");
    EXPECT_EQ(TCellAddress::CreateFromText(u"S!A1").Sheet, u"S");
    // A trailing space is an error for a single cell, although TXlsCellRange::CreateFromText
    // accepts surrounding spaces.
    EXPECT_EQ(CoreErrorOf([] { TCellAddress::CreateFromText(u"A1 "); }), 26);
    try {
        TCellAddress::CreateFromText(u"A0");
    } catch (const ETabuloCoreException& e) {
        EXPECT_EQ(e.Message(), u"Invalid Cell: \"A0\"");
    }
    EXPECT_EQ(CoreErrorOf([] { TCellAddress().SetRow(1048577); }), 3);
    EXPECT_EQ(CoreErrorOf([] { TCellAddress().SetCol(-1); }), 4);
    // Row 0 is accepted by the setter even though grid rows start at 1; the lower limit rejects
    // negatives, as the column check above shows.
    EXPECT_EQ(CoreErrorOf([] { TCellAddress().SetRow(0); }), -1);
}

TEST(CellAddress, R1C1) {
    struct Case {
        const char16_t* text;
        int row, col;
        bool rowAbs, colAbs;
    };
    // Expected values are relative to row 5, column 3. Offsets that leave the grid wrap round:
    // RC[-3] gives 3-3 = 0, which becomes 16384, and RC[16382] gives 16385, which becomes 1.
    // Absolute numbers do not wrap, so C20000 keeps 20000. A missing part is reported as -1, and a
    // row number stops after seven digits, leaving R12345678C1 with row 1234567 and no column.
    const Case cases[] = {
        {u"R[-1]C", 4, 3, false, false},     {u"R2C[1]", 2, 4, true, false},   {u"RC[-3]", 5, 16384, false, false},
        {u"R[1048576]C", 5, 3, false, false}, {u"R0C0", 0, 0, true, true},     {u"C20000", -1, 20000, false, true},
        {u"r1c1", 1, 1, true, true},          {u"R[]C[]", 5, 3, false, false}, {u"R[-5]C", 1048576, 3, false, false},
        {u"RC[16382]", 5, 1, false, false},   {u"R12345678C1", 1234567, -1, true, false},
    };
    for (const auto& c : cases) {
        TCellAddress a;
        TCellAddress::TParseInfo info;
        bool ok = a.TryParse(c.text, rsR1C1, 5, 3, true, &info);
        ASSERT_TRUE(ok) << test::U8(c.text);
        EXPECT_EQ(a.Row, c.row) << test::U8(c.text);
        EXPECT_EQ(a.Col, c.col) << test::U8(c.text);
        EXPECT_EQ(a.RowAbsolute, c.rowAbs) << test::U8(c.text);
        EXPECT_EQ(a.ColAbsolute, c.colAbs) << test::U8(c.text);
    }
    TCellAddress a;
    TCellAddress::TParseInfo info;
    // Parsing succeeds with half a reference, so a caller needs the info flags to tell a whole row
    // from a cell.
    EXPECT_TRUE(a.TryParse(u"R3", rsR1C1, 5, 3, false, &info));
    EXPECT_TRUE(info.NoColPart);
    EXPECT_FALSE(info.NoRowPart);
    EXPECT_FALSE(a.TryParse(u"X1", rsR1C1, 5, 3, false));
    EXPECT_FALSE(a.TryParse(u"R1C1x", rsR1C1, 5, 3, false));
    // Trailing blanks are tolerated here, while other leftover text such as the x above is
    // refused.
    EXPECT_TRUE(a.TryParse(u"R1C1 ", rsR1C1, 5, 3, false));
    EXPECT_FALSE(a.TryParse(u"R[1C", rsR1C1, 5, 3, false));

    // Reading a reference never runs past the longest formula text.
    std::u16string tooLong = u"R1C1" + std::u16string(8200, u' ');
    // Since trailing blanks are otherwise accepted, it is the length of 8204 characters that makes
    // this throw instead of returning false.
    EXPECT_EQ(CoreErrorOf([&] { TCellAddress().TryParse(tooLong, rsR1C1, 1, 1, false); }), 10);
}

TEST(CellAddress, TextForms) {
    EXPECT_EQ(TCellAddress::CreateOnSheet(u"Sheet 1", 3, 28, true, true).CellRef(), u"'Sheet 1'!$AB$3");
    EXPECT_EQ(TCellAddress::Create(10, 1).CellRef(), u"A10");
    // The base cell is given zero-based, so (4, 2) stands for row 5, column 3 and the offsets
    // vanish. For row 7, column 1 the same base gives 7-5 = 2 and 1-3 = -2.
    EXPECT_EQ(TCellAddress::Create(5, 3).CellRefR1C1(4, 2), u"RC");
    EXPECT_EQ(TCellAddress::Create(7, 1).CellRefR1C1(4, 2), u"R[2]C[-2]");
    // A base of -1 acts as row 0 and column 0, so relative offsets equal the cell's own numbers;
    // the absolute row ignores the base.
    EXPECT_EQ(TCellAddress::CreateAbs(7, 1, true, false).CellRefR1C1(-1, -1), u"R7C[1]");
    EXPECT_EQ(TCellAddress::Create(3, 2).CellRefR1C1(-1, -1), u"R[3]C[2]");
    EXPECT_EQ(TCellAddress::CreateOnSheet(u"Data", 1, 1, false, false).CellRefR1C1(0, 0), u"Data!RC");
}

TEST(CellAddress, SheetNameQuoting) {
    // Quotes are needed where a bare name could be read as something else: a cell in either
    // notation, a boolean, or a number at the start. A0 and ABCD1 stay bare because neither is a
    // valid cell. With a bracketed book in front, the part after the bracket is judged, so
    // [Book1]1 is quoted for its leading digit.
    const std::pair<const char16_t*, const char16_t*> cases[] = {
        {u"Sheet1", u"Sheet1"},
        {u"My Sheet", u"'My Sheet'"},
        {u"A1", u"'A1'"},
        {u"R1C1", u"'R1C1'"},
        {u"TRUE", u"'TRUE'"},
        {u"false", u"'false'"},
        {u"R", u"'R'"},
        {u"c", u"'c'"},
        {u"RC", u"'RC'"},
        {u"R2", u"'R2'"},
        {u"C5", u"'C5'"},
        {u"R1abc", u"'R1abc'"},
        {u"xfd1048576", u"'xfd1048576'"},
        {u"1abc", u"'1abc'"},
        {u"A0", u"A0"},
        {u"ABCD1", u"ABCD1"},
        {u"Rabc", u"Rabc"},
        {u"[Book1.xlsx]Sheet1", u"[Book1.xlsx]Sheet1"},
        {u"[Book1]", u"[Book1]"},
        {u"[Book1]1", u"'[Book1]1'"},
        {u"[Book1", u"'[Book1'"},
        {u"[a]b]", u"'[a]b]'"},
        {u"Bob's", u"'Bob''s'"},
        {u"Año", u"'Año'"},
        {u"a-b", u"'a-b'"},
        {u"_x.y?z\\", u"_x.y?z\\"},
        {u"", u"''"},
    };
    for (auto [name, quoted] : cases) EXPECT_EQ(QuoteSheetNameIfNeeded(name), quoted) << test::U8(name);
}

TEST(CellAddress, UnquotingAndPrefixes) {
    EXPECT_EQ(UnquoteText(u"'ab''c'", u'\''), u"ab'c");
    // Text after the closing quote is kept and joined on.
    EXPECT_EQ(UnquoteText(u"'ab'x", u'\''), u"abx");
    EXPECT_EQ(UnquoteText(u"ab", u'\''), u"ab");
    EXPECT_EQ(UnquoteText(u"'", u'\''), u"'");

    std::u16string name;
    int32_t end = 0;
    EXPECT_TRUE(UnquoteSheetName(u"'My ''S'!A1", name, end));
    EXPECT_EQ(name, u"My 'S");
    // The end position is the index of the '!' that follows the name, counted in the original text
    // with its quotes and doubled apostrophes.
    EXPECT_EQ(end, 8);
    EXPECT_TRUE(UnquoteSheetName(u"Sheet1!A1", name, end));
    EXPECT_EQ(name, u"Sheet1");
    EXPECT_EQ(end, 6);
    EXPECT_TRUE(UnquoteSheetName(u"'abc", name, end));
    EXPECT_EQ(name, u"ab");
    EXPECT_EQ(end, 4);
    EXPECT_FALSE(UnquoteSheetName(u"", name, end));
    EXPECT_FALSE(UnquoteSheetName(u"'", name, end));

    std::u16string book, sheets;
    SplitBookAndSheets(u"[Book1.xlsx]Sheet1:Sheet3", book, sheets);
    EXPECT_EQ(book, u"Book1.xlsx");
    EXPECT_EQ(sheets, u"Sheet1:Sheet3");
    // The folder path before the bracket is dropped together with the surrounding quotes.
    SplitBookAndSheets(u"'C:\\x\\[B.xls]S 1'", book, sheets);
    EXPECT_EQ(book, u"B.xls");
    EXPECT_EQ(sheets, u"S 1");
    // With nothing after the bracket there is no sheet to split off, so the whole text counts as a
    // sheet name and the book is empty.
    SplitBookAndSheets(u"[Book1]", book, sheets);
    EXPECT_EQ(book, u"");
    EXPECT_EQ(sheets, u"[Book1]");
}

TEST(CellAddress, Ranges) {
    test::TFakeWorkbook wb, other;
    wb.Sheets = {u"Sheet1", u"Sheet2", u"My Sheet"};
    other.Sheets = {u"Data"};
    // Registers the other workbook under its file name, so that a bracketed book can be resolved;
    // r.File later points at this same object.
    wb.Linked[u"Book1.xlsx"] = &other;
    TRangeParseResult r;

    // The 7 is the default sheet, returned when the text names none. Missing rows are filled in to
    // cover the full height.
    ASSERT_TRUE(TryParseRange(nullptr, u"A:C", 7, 0, 0, rsA1, r));
    EXPECT_EQ((std::array{r.Row1, r.Col1, r.Row2, r.Col2, r.Sheet1}), (std::array{1, 1, 1048576, 3, 7}));
    // Whole rows come back sorted, 1 to 3, whereas the cell range B3:A1 below keeps its corners in
    // the order written.
    ASSERT_TRUE(TryParseRange(nullptr, u"$3:1", 7, 0, 0, rsA1, r));
    EXPECT_EQ((std::array{r.Row1, r.Col1, r.Row2, r.Col2}), (std::array{1, 1, 3, 16384}));
    ASSERT_TRUE(TryParseRange(nullptr, u"B3:A1", 7, 0, 0, rsA1, r));
    EXPECT_EQ((std::array{r.Row1, r.Col1, r.Row2, r.Col2}), (std::array{3, 2, 1, 1}));
    ASSERT_TRUE(TryParseRange(nullptr, u"A1", 7, 0, 0, rsA1, r));
    EXPECT_EQ((std::array{r.Row1, r.Col1, r.Row2, r.Col2}), (std::array{1, 1, 1, 1}));
    EXPECT_FALSE(TryParseRange(nullptr, u"A1:B2:C3", 7, 0, 0, rsA1, r));
    // Without a workbook there is nothing to resolve a sheet name against, so the parse fails.
    EXPECT_FALSE(TryParseRange(nullptr, u"Sheet2!A1", 7, 0, 0, rsA1, r));
    EXPECT_FALSE(TryParseRange(nullptr, u"A:1", 7, 0, 0, rsA1, r));

    // Sheet lookup ignores case and yields a one-based position.
    ASSERT_TRUE(TryParseRange(&wb, u"sheet2!A1:B2", 1, 0, 0, rsA1, r));
    EXPECT_EQ((std::array{r.Sheet1, r.Sheet2, r.Row2, r.Col2}), (std::array{2, 2, 2, 2}));
    ASSERT_TRUE(TryParseRange(&wb, u"'My Sheet'!C3", 1, 0, 0, rsA1, r));
    EXPECT_EQ(r.Sheet1, 3);
    ASSERT_TRUE(TryParseRange(&wb, u"'Sheet1:My Sheet'!C3", 1, 0, 0, rsA1, r));
    EXPECT_EQ((std::array{r.Sheet1, r.Sheet2}), (std::array{1, 3}));
    ASSERT_TRUE(TryParseRange(&wb, u"[Book1.xlsx]Data!A1", 1, 0, 0, rsA1, r));
    EXPECT_EQ(r.File, &other);
    // The index is the sheet's position within the linked workbook, not within wb.
    EXPECT_EQ(r.Sheet1, 1);
    EXPECT_FALSE(TryParseRange(&wb, u"[Other.xlsx]Data!A1", 1, 0, 0, rsA1, r));
    EXPECT_FALSE(TryParseRange(&wb, u"Nope!A1", 1, 0, 0, rsA1, r));
    EXPECT_FALSE(TryParseRange(&wb, u"Sheet1!", 1, 0, 0, rsA1, r));
    EXPECT_FALSE(TryParseRange(&wb, u"Sheet1:Sheet2:Sheet3!A1", 1, 0, 0, rsA1, r));

    // R1C1: missing column parts make whole rows, missing row parts whole columns.
    ASSERT_TRUE(TryParseRange(nullptr, u"R2:R5", 1, 1, 1, rsR1C1, r));
    EXPECT_EQ((std::array{r.Row1, r.Col1, r.Row2, r.Col2}), (std::array{2, 1, 5, 16384}));
    ASSERT_TRUE(TryParseRange(nullptr, u"R3", 1, 1, 1, rsR1C1, r));
    EXPECT_EQ((std::array{r.Row1, r.Col1, r.Row2, r.Col2}), (std::array{3, 1, 3, 16384}));
    ASSERT_TRUE(TryParseRange(nullptr, u"C2", 1, 1, 1, rsR1C1, r));
    EXPECT_EQ((std::array{r.Row1, r.Col1, r.Row2, r.Col2}), (std::array{1, 2, 1048576, 2}));

    EXPECT_EQ(CoreErrorOf([] { TryParseRangeOrRaise(nullptr, u"A1:", 1, 0, 0, rsA1); }), 26);
}

TEST(CellAddress, CellRangeValues) {
    EXPECT_EQ(TXlsCellRange::FullSheet().RowCount(), 1048576);
    EXPECT_EQ(TXlsCellRange::FullSheet().ColCount(), 16384);
    EXPECT_TRUE(TXlsCellRange::Null().IsNull());
    EXPECT_TRUE(TXlsCellRange{}.IsNull());
    // There are two distinct null values, so test with IsNull() rather than comparing against
    // Null().
    EXPECT_NE(TXlsCellRange::Null(), TXlsCellRange{});
    EXPECT_EQ(TXlsCellRange::Create(1, 2, 3, 4).Transposed(), TXlsCellRange::Create(2, 1, 4, 3));
    // Moving keeps the size: rows 2 to 3 and columns 2 to 5 become 10 to 11 and 1 to 4.
    EXPECT_EQ(TXlsCellRange::Create(2, 2, 3, 5).OffsetTo(10, 1), TXlsCellRange::Create(10, 1, 11, 4));
    // Mode 3 ignores the target row and starts the rows at 0, keeping the height; mode 2 does the
    // same to the columns.
    EXPECT_EQ(TXlsCellRange::Create(2, 2, 3, 5).OffsetToByMode(10, 1, 3), TXlsCellRange::Create(0, 1, 1, 4));
    EXPECT_EQ(TXlsCellRange::Create(2, 2, 3, 5).OffsetToByMode(10, 1, 2), TXlsCellRange::Create(10, 0, 11, 3));
    EXPECT_TRUE(TXlsCellRange::Create(2, 2, 3, 5).HasCell(3, 5));
    EXPECT_FALSE(TXlsCellRange::Create(2, 2, 3, 5).HasCell(4, 5));
    EXPECT_EQ(TXlsCellRange::Create(2, 2, 3, 5).Dec().Inc(), TXlsCellRange::Create(2, 2, 3, 5));
    EXPECT_EQ(TXlsCellRange::CreateFromText(u" A1:B2 "), TXlsCellRange::Create(1, 1, 2, 2));
    EXPECT_EQ(TXlsCellRange::CreateFromText(u"C:D"), TXlsCellRange::Create(1, 3, 1048576, 4));
    EXPECT_EQ(CoreErrorOf([] { TXlsCellRange::CreateFromText(u""); }), 28);
    EXPECT_EQ(CoreErrorOf([] { TXlsCellRange::CreateFromText(u"Sheet1!A1"); }), 26);
    EXPECT_EQ(TXlsCellRange::Create(1, 2, 3, 4).GetHashCode(), TXlsCellRange::Create(1, 2, 3, 4).GetHashCode());

    EXPECT_EQ(TCellAddress::Create(1, 1), TCellAddress::CreateOnSheet(u"", 1, 1, false, false));
    EXPECT_TRUE(TCellAddress{}.IsNull());
    // Being null is separate from the coordinates: an address created at row 0, column 0 still has
    // a value.
    EXPECT_TRUE(TCellAddress::Create(0, 0).HasValue());
    // Equality compares sheet names with case, unlike the lookup in TryParseRange.
    EXPECT_NE(TCellAddress::CreateOnSheet(u"a", 1, 1, false, false), TCellAddress::CreateOnSheet(u"A", 1, 1, false, false));
    EXPECT_EQ(CoreErrorOf([] { TCellAddressRange::Create(TCellAddress{}, TCellAddress::Create(1, 1)); }), 169);
    EXPECT_TRUE(TCellAddressRange{}.IsNull());
    EXPECT_TRUE(TCellAddressRange::Create(TCellAddress::Create(1, 1), TCellAddress::Create(2, 2)).HasValue());

    EXPECT_TRUE(TXls3DRange::Create(1, 1, 2, 2, 2, 2).IsOneCell());
    // One row and one column spread over two sheets do not count as one cell.
    EXPECT_FALSE(TXls3DRange::Create(1, 2, 2, 2, 2, 2).IsOneCell());

    const TXlsCellRange ranges[] = {TXlsCellRange::Create(5, 7, 9, 9), TXlsCellRange::Create(6, 2, 6, 2)};
    // Row and column minimums are taken independently, so (5, 2) is the corner of neither range.
    // Passing true adds one to both, and an empty list yields (1, 1).
    TCellAddress tl = TopLeftOfRanges(ranges, false);
    EXPECT_EQ((std::array{tl.Row, tl.Col}), (std::array{5, 2}));
    tl = TopLeftOfRanges(ranges, true);
    EXPECT_EQ((std::array{tl.Row, tl.Col}), (std::array{6, 3}));
    tl = TopLeftOfRanges({}, true);
    EXPECT_EQ((std::array{tl.Row, tl.Col}), (std::array{1, 1}));
    EXPECT_EQ(TbuConsts::CompressionLevel(2), 0);
    EXPECT_EQ(TbuConsts::CompressionLevel(0), -1);
}
