// The workbook-file object over models built in code: argument checks, sheets, counts, cell
// values and displayed text.
#include <gtest/gtest.h>

#include "Source/Core/Foundation/FormatSettings.h"
#include "Source/Core/NumberFormat/NumberFormat.h"
#include "Source/XlsAdapter/Model/FormatRecords.h"
#include "common/TestUtil.h"
#include "tests/WorkbookFile/BuiltWorkbook.h"

using namespace tabulo;
using namespace tabulo::test;

namespace {

// Fixture for tests that read one file object, Xls, over a workbook built in memory. A test
// assigns Setup to add cells and formats, calls Build, then asks Xls for what it shows. Xls
// outlives each Build, so a second Build in the same test puts another workbook into the same
// object, and anything Xls keeps between calls is put to the test too.
class XlsFileTest : public ::testing::Test {
protected:
    // Sheets "Notes" and "PLOTBASE" and a third one.
    void Build(int32_t activeTab = 0) {
        // The builder works on Xls itself. activeTab counts from 0, as stored in a file, while the
        // sheet numbers of Xls count from 1.
        TBuiltWorkbook b(Xls);
        b.AddSheet(u"Notes");
        b.AddSheet(u"PLOTBASE");
        b.AddSheet(u"Third");
        // Setup runs once the three sheets exist, so it can address sheets 1 to 3, and before
        // Adopt, so its cells and formats are in the model that Xls takes over.
        Setup(b);
        b.Adopt(activeTab);
    }
    // Does nothing by default, so Build can call it without a check. A test that needs content
    // must assign it before calling Build.
    std::function<void(TBuiltWorkbook&)> Setup = [](TBuiltWorkbook&) {};
    TXlsFile Xls;
};

TEST_F(XlsFileTest, NothingOpen) {
    EXPECT_EQ(Xls.ActiveSheet(), 0);
    EXPECT_EQ(Xls.SheetCount(), 0);
    EXPECT_FALSE(Xls.HideZeroValues());
    EXPECT_EQ(Xls.FileFormat(), TWorkbookFileFormat::Xls);
    // The open-file check comes before every argument check.
    EXPECT_EQ(RaisedError([&] { Xls.RowCount(); }), "core 2");
    EXPECT_EQ(RaisedError([&] { Xls.ColCount(); }), "core 2");
    // On an open file row 0 raises "core 3", so "core 2" here shows which check runs first.
    EXPECT_EQ(RaisedError([&] { Xls.GetCellValue(0, 0); }), "core 2");
    EXPECT_EQ(RaisedError([&] { Xls.GetStringFromCell(1, 1); }), "core 2");
    EXPECT_EQ(RaisedError([&] { Xls.SetActiveSheet(1); }), "core 2");
    // With false a missing name gives -1 on an open file, yet with nothing open the call still
    // raises.
    EXPECT_EQ(RaisedError([&] { Xls.GetSheetIndex(u"x", false); }), "core 2");
    EXPECT_EQ(RaisedError([&] { Xls.FormatCount(); }), "core 2");
}

TEST_F(XlsFileTest, ActiveSheetAfterOpen) {
    Build(1);
    EXPECT_EQ(Xls.ActiveSheet(), 2);
    EXPECT_EQ(Xls.ActiveSheetByName(), u"PLOTBASE");
    // A stored active tab past the last sheet falls back to the first sheet.
    Build(7);
    EXPECT_EQ(Xls.ActiveSheet(), 1);
    // The model holds the corrected tab as well, counted from 0: sheet 1 of Xls is tab 0 there.
    EXPECT_EQ(Xls.Workbook().GetActiveSheet(), 0);
    Build(-1);
    EXPECT_EQ(Xls.ActiveSheet(), 1);
}

TEST_F(XlsFileTest, SheetsByNameAndIndex) {
    Build();
    EXPECT_EQ(Xls.SheetCount(), 3);
    // Names match without regard to case. The flag decides what a missing name does: false returns
    // -1, true raises "core 9".
    EXPECT_EQ(Xls.GetSheetIndex(u"plotbase", false), 2);
    EXPECT_EQ(Xls.GetSheetIndex(u"missing", false), -1);
    EXPECT_EQ(RaisedError([&] { Xls.GetSheetIndex(u"missing", true); }), "core 9");
    Xls.SetActiveSheetByName(u"plotbase");
    EXPECT_EQ(Xls.ActiveSheet(), 2);
    EXPECT_EQ(Xls.Workbook().GetActiveSheet(), 1);
    EXPECT_EQ(Xls.GetSheetName(3), u"Third");
    EXPECT_EQ(RaisedError([&] { Xls.GetSheetName(4); }), "core 5");
    EXPECT_EQ(RaisedError([&] { Xls.SetActiveSheet(0); }), "core 5");
    EXPECT_EQ(RaisedError([&] { Xls.SetActiveSheetByName(u"nope"); }), "core 9");
    EXPECT_EQ(Xls.ActiveSheet(), 2) << "a failed selection changes nothing";
    EXPECT_EQ(Xls.VisibleSheetCount(), 3);
    // All three sheets are visible, so 2 is the value of a visible sheet.
    EXPECT_EQ(Xls.GetSheetVisibility(1), 2);
}

TEST_F(XlsFileTest, RowAndColumnLimitsInCheckOrder) {
    Build();
    // Starts at a value that is neither -1 nor a likely XF, so the check below proves that the
    // call wrote it.
    int32_t xf = 7;
    // The last allowed row and column, 2^20 and 2^14. They pass the range checks although the
    // sheet has no such cell, and the answer is an empty value, not an error.
    TCellValue v = Xls.GetCellValueAndFormat(1048576, 16384, xf);
    EXPECT_EQ(v.Kind, TCellType::Empty);
    EXPECT_EQ(xf, -1) << "a missing cell has no XF";
    // The row is checked first, then the column, then the sheet. Row 0 with column 0 gives the row
    // error, and sheet 4 with column 16385 gives the column error. Only when both are in range
    // does the bad sheet number show, as "adapter 34".
    struct TCase {
        int32_t Sheet, Row, Col;
        std::string Error;
    } cases[] = {
        {1, 0, 1, "core 3"},     {1, 1048577, 1, "core 3"}, {1, 1, 0, "core 4"},
        {1, 1, 16385, "core 4"}, {1, 0, 0, "core 3"},       {4, 0, 1, "core 3"},
        {4, 1, 16385, "core 4"}, {4, 1, 1, "adapter 34"},   {0, 1, 1, "adapter 34"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RaisedError([&] { Xls.GetCellValueOnSheet(c.Sheet, c.Row, c.Col, xf); }), c.Error)
            << c.Sheet << " " << c.Row << " " << c.Col;
        // The text call must fail with the same error in the same order as the value call.
        TUIColor color;
        EXPECT_EQ(RaisedError([&] { Xls.GetStringFromCellOnSheet(c.Sheet, c.Row, c.Col, color, xf); }), c.Error);
    }
    EXPECT_EQ(RaisedError([&] { Xls.GetCellXF(0, 1); }), "core 3");
}

TEST_F(XlsFileTest, CountsOfTheActiveSheet) {
    // Arguments of Number are sheet, row, column and value, all counted from 1. Column blocks
    // count from 0, so 0 to 9 covers ten columns.
    Setup = [](TBuiltWorkbook& b) {
        b.Number(1, 5, 3, 1);
        // Added after the cell in row 5, so a count that took the last cell added would give 2
        // rows instead of 5.
        b.Number(1, 2, 1, 1);
        b.Sheet(2).ColumnInfo->SetColWidth(0, 9, 4000);
        b.Number(2, 1, 2, 1);
        // One block over every column counts only the cells.
        b.Sheet(3).ColumnInfo->SetColWidth(0, 16383, 4000);
        b.Number(3, 3, 4, 1);
    };
    Build();
    EXPECT_EQ(Xls.RowCount(), 5);
    EXPECT_EQ(Xls.ColCount(), 3);
    EXPECT_EQ(Xls.CellColCount(), 3);
    EXPECT_EQ(Xls.ColInfoCount(), 1) << "no column blocks";
    Xls.SetActiveSheet(2);
    EXPECT_EQ(Xls.RowCount(), 1);
    // The larger of the two sources wins: the cell reaches column 2, the column block column 10.
    EXPECT_EQ(Xls.ColCount(), 10);
    EXPECT_EQ(Xls.CellColCount(), 2);
    EXPECT_EQ(Xls.ColInfoCount(), 10);
    Xls.SetActiveSheet(3);
    // The block spans all 16384 columns here, so it is left out and the cell in column 4 decides.
    EXPECT_EQ(Xls.ColCount(), 4);
}

TEST_F(XlsFileTest, DisplayedText) {
    // Captured by reference and filled while Build runs Setup, so they hold real XF numbers only
    // after Build.
    int32_t twoDecimals = 0, isoDate = 0;
    Setup = [&](TBuiltWorkbook& b) {
        twoDecimals = b.FormatXF(u"0.00");
        isoDate = b.FormatXF(u"yyyy-mm-dd");
        b.Number(1, 1, 1, 3.14159, twoDecimals);
        b.Number(1, 1, 2, 45429, isoDate);
        b.Number(1, 1, 3, 0);
        b.Boolean(1, 1, 4, true);
        b.Text(1, 1, 5, u"plain");
        b.Number(1, 1, 6, 2.5, 9999); // an XF past the list shows through XF 0
    };
    Build();
    EXPECT_EQ(Xls.GetStringFromCell(1, 1).Value, u"3.14");
    EXPECT_EQ(Xls.GetStringFromCell(1, 2).Value, u"2024-05-17");
    EXPECT_EQ(Xls.GetStringFromCell(1, 3).Value, u"0");
    EXPECT_EQ(Xls.GetStringFromCell(1, 4).Value, u"TRUE");
    EXPECT_EQ(Xls.GetStringFromCell(1, 5).Value, u"plain");
    EXPECT_EQ(Xls.GetStringFromCell(1, 6).Value, u"2.5");
    EXPECT_EQ(Xls.GetStringFromCell(1, 7).Value, u"") << "no cell";
    EXPECT_EQ(Xls.GetStringFromCell(9, 9).Value, u"") << "past the last row";
    TUIColor color;
    int32_t xf = 0;
    Xls.GetStringFromCell(1, 1, color, xf);
    EXPECT_EQ(xf, twoDecimals);
    EXPECT_EQ(Xls.GetCellXF(1, 2), isoDate);
    // No cell is stored in column 7, so there is no XF to report, unlike cell 3, which was stored
    // without naming one.
    EXPECT_EQ(Xls.GetCellXF(1, 7), -1);
    EXPECT_EQ(Xls.GetFormatString(twoDecimals), u"0.00");
    EXPECT_EQ(Xls.GetFormat(twoDecimals).Format, u"0.00");
    EXPECT_EQ(Xls.GetCellValue(1, 1).Number, 3.14159);

    // The 1904 date system moves the same serial four years and a day on.
    Xls.Workbook().Globals().Date1904 = true;
    EXPECT_TRUE(Xls.Dates1904());
    EXPECT_EQ(Xls.GetStringFromCell(1, 2).Value, u"2028-05-18");

    // Zeros of the active sheet hidden.
    Xls.Workbook().Sheets().GetSheet(0)->Window->Window2->SetHideZeros(true);
    EXPECT_TRUE(Xls.HideZeroValues());
    EXPECT_EQ(Xls.GetStringFromCell(1, 3).Value, u"");
    EXPECT_EQ(Xls.GetStringFromCell(1, 1).Value, u"3.14");
}

// The compiled format of each XF is kept between cells: it must follow every way the text an XF
// shows can change.
// A cell's shown text takes roads of its own for numbers in plain formats, logical values and
// shared texts; on each it is what the formatter makes of the same value and format, colour
// included, in both date systems.
TEST_F(XlsFileTest, ShownTextIsWhatTheFormatterShowsOnEveryRoad) {
    // A fixed culture keeps separators and date names from depending on the machine that runs the
    // test.
    const std::unique_ptr<TTabuloFormatSettings> enUS = TTabuloFormatSettings::Create(u"en-US");
    ASSERT_TRUE(enUS);
    const TCultureScope inUS(*enUS);
    // Between them the formats cover plain numbers, dates and times, colours, a section for
    // negatives, a section for text and a long date of the system.
    const std::u16string formats[] = {u"General",
                                      u"0.00",
                                      u"#,##0",
                                      u"0.00%",
                                      u"#,##0.00 \"kg\"",
                                      u"yyyy\\-mm\\-dd",
                                      u"d/m/yy h:mm AM/PM",
                                      u"mm:ss.00",
                                      u"[Red]0.00",
                                      u"0.00;[Blue]-0.00",
                                      u"@",
                                      u"0;0;0;\"<\"@\">\"",
                                      u"[$-F800]dddd, mmmm dd, yyyy"};
    // Chosen for their edges: -0.004 rounds to zero at two decimals, 60 is the 29 February 1900
    // that the 1900 system counts although it never existed, and 2958466 is one day past
    // 9999-12-31 in that system.
    const TCellValue values[] = {0.0,
                                 1.0,
                                 -1.0,
                                 1234.5678,
                                 -0.004,
                                 1e15,
                                 123456789012.0,
                                 60.0,
                                 0.75,
                                 45429.75,
                                 -45429.0,
                                 2958466.0,
                                 true,
                                 false,
                                 TCellValue(u"a shared text")};
    for (const bool dates1904 : {false, true}) {
        // A new file for each date system, so no cell or XF of the first pass is left in the
        // second.
        Xls.NewFile(1);
        Xls.SetDates1904(dates1904);
        for (size_t r = 0; r < std::size(formats); ++r) {
            // Starts from XF 0 and changes only the format text, so each row differs from the
            // others in nothing else.
            TTbuFormat format = Xls.GetFormat(0);
            format.Format = formats[r];
            const int32_t xf = Xls.AddFormat(format);
            for (size_t c = 0; c < std::size(values); ++c)
                Xls.SetCellValue(int32_t(r) + 1, int32_t(c) + 1, xf, values[c]);
        }
        // Reading starts only after every cell is written, one row per format and one column per
        // value, so the XFs of all formats exist side by side.
        for (size_t r = 0; r < std::size(formats); ++r)
            for (size_t c = 0; c < std::size(values); ++c) {
                // Both colours start empty for each cell, so a colour left by an earlier cell
                // cannot make the comparison pass.
                TUIColor shownColor = TUIColor::Empty(), expectedColor = TUIColor::Empty();
                int32_t xf = -1;
                const TRichString shown =
                    Xls.GetStringFromCell(int32_t(r) + 1, int32_t(c) + 1, shownColor, xf);
                // The expected side goes straight to the formatter. Xls is the only argument that
                // can carry the date system of this pass.
                const TRichString expected = FormatValue(values[c], formats[r], expectedColor, &Xls);
                EXPECT_EQ(shown.Value, expected.Value)
                    << "format " << r << ", value " << c << ", 1904 " << dates1904;
                EXPECT_EQ(shownColor, expectedColor)
                    << "format " << r << ", value " << c << ", 1904 " << dates1904;
                EXPECT_EQ(xf, Xls.GetCellXF(int32_t(r) + 1, int32_t(c) + 1)) << "format " << r << ", value " << c;
            }
    }
}

TEST_F(XlsFileTest, DisplayedTextFollowsFormatAndCultureChanges) {
    const std::unique_ptr<TTabuloFormatSettings> enUS = TTabuloFormatSettings::Create(u"en-US");
    const std::unique_ptr<TTabuloFormatSettings> deDE = TTabuloFormatSettings::Create(u"de-DE");
    ASSERT_TRUE(enUS && deDE);
    const TCultureScope inUS(*enUS);
    int32_t decimals = 0, shortDate = 0;
    // Cells 1 and 3 share one XF, and cells 4 and 5 name none, so a change to an XF must reach
    // cells other than the one read before.
    Setup = [&](TBuiltWorkbook& b) {
        decimals = b.FormatXF(u"0.00");
        shortDate = b.FormatXF(u"m/d/yyyy");
        b.Number(1, 1, 1, 1234.5, decimals);
        b.Number(1, 1, 2, 45429, shortDate);
        b.Number(1, 1, 3, 1234.5, decimals);
        b.Number(1, 1, 4, 1234.5);
        b.Number(1, 1, 5, 2.5);
    };
    Build();
    TWorkbookGlobals& globals = Xls.Workbook().Globals();
    ASSERT_EQ(globals.CellXFs[shortDate]->FormatIndex, 14) << "the culture's short date";
    EXPECT_EQ(Xls.GetStringFromCell(1, 1).Value, u"1234.50");
    EXPECT_EQ(Xls.GetStringFromCell(1, 2).Value, u"5/17/2024");
    // A number shown in General, its format kept, then the XF pointed at a fixed format: the
    // road General numbers take without the formatter must see it.
    EXPECT_EQ(Xls.GetStringFromCell(1, 4).Value, u"1234.5");
    EXPECT_EQ(Xls.GetStringFromCell(1, 5).Value, u"2.5");
    const int32_t general = Xls.GetCellXF(1, 5);
    globals.CellXFs[general]->FormatIndex = 2; // "0.00"
    EXPECT_EQ(Xls.GetStringFromCell(1, 5).Value, u"2.50");
    globals.CellXFs[general]->FormatIndex = 1; // "0"
    // A half rounds away from zero, so 2.5 becomes 3.
    EXPECT_EQ(Xls.GetStringFromCell(1, 5).Value, u"3");

    // A record stored over the XF's format index.
    const int32_t index = globals.CellXFs[decimals]->FormatIndex;
    // The XF keeps its format index; only the text stored under that index changes. Comparing
    // indexes alone would miss this.
    globals.Formats.Add(TFormatRecord::CreateFromText(u"0.000", u"", false, index));
    EXPECT_EQ(Xls.GetStringFromCell(1, 1).Value, u"1234.500");
    // The XF pointed at another format, in place.
    globals.CellXFs[decimals]->FormatIndex = 3; // "#,##0"
    EXPECT_EQ(Xls.GetStringFromCell(1, 3).Value, u"1,235");
    // Through the file: the XF's format set anew.
    TTbuFormat format = Xls.GetFormat(decimals);
    format.Format = u"0.0";
    Xls.SetFormat(decimals, format);
    EXPECT_EQ(Xls.GetStringFromCell(1, 1).Value, u"1234.5");

    // The built-in short date follows the culture in force.
    {
        // Holds to the end of the block; after it the en-US culture is in force again, which the
        // next check relies on.
        const TCultureScope inGermany(*deDE);
        EXPECT_EQ(Xls.GetStringFromCell(1, 2).Value, u"17.05.2024");
        EXPECT_EQ(Xls.GetStringFromCell(1, 1).Value, u"1234,5");
    }
    EXPECT_EQ(Xls.GetStringFromCell(1, 2).Value, u"5/17/2024");

    // Another workbook in the same file object: the XF of the same number names the same format
    // index, which holds another text there.
    const int32_t custom = globals.CellXFs[decimals]->FormatIndex;
    Setup = [&](TBuiltWorkbook& b) {
        // The clash needs the same XF number in both workbooks; the assertion after Build checks
        // that the format index is the same too.
        EXPECT_EQ(b.FormatXF(u"0.0000"), decimals);
        b.Number(1, 1, 1, 0.25, decimals);
    };
    Build();
    ASSERT_EQ(Xls.Workbook().Globals().CellXFs[decimals]->FormatIndex, custom);
    EXPECT_EQ(Xls.GetStringFromCell(1, 1).Value, u"0.2500");
}

TEST_F(XlsFileTest, RichStringRunsTakeTheirFontsFromTheWorkbook) {
    TTbuFont bold = TTbuFont::Default();
    bold.Name = u"Carlito";
    bold.Size20 = 280;
    int32_t fontIndex = -1;
    // The last argument of Text is the run list: two bytes for the first character and two for the
    // font index, low byte first. The high byte of the index is written as 0, so the index must
    // stay below 256.
    Setup = [&](TBuiltWorkbook& b) {
        fontIndex = b.Globals().Fonts.AddFont(bold);
        // Characters 0..2 in the default font, 3.. in the added one.
        b.Text(1, 1, 1, u"abcdef", {3, 0, uint8_t(fontIndex), 0});
    };
    Build();
    const TCellValue v = Xls.GetCellValue(1, 1);
    ASSERT_EQ(v.Kind, TCellType::StringValue);
    // Stops the test before RTFRuns[0] is read from an empty list. The first three characters need
    // no run of their own.
    ASSERT_EQ(v.RichText.RunCount(), 1);
    EXPECT_EQ(v.RichText.RTFRuns[0].FirstChar, 3);
    EXPECT_EQ(v.RichText.RTFRuns[0].Font.Name, u"Carlito");
    EXPECT_EQ(v.RichText.RTFRuns[0].Font.Size20, 280);
    EXPECT_EQ(Xls.GetFont(fontIndex).Name, u"Carlito");
    EXPECT_EQ(Xls.GetStringFromCell(1, 1).RunCount(), 1) << "the displayed text keeps the runs";
}

TEST_F(XlsFileTest, PaletteAndThemeCallbacks) {
    Build();
    // No palette is stored, so the colours checked below are the built-in ones.
    EXPECT_EQ(Xls.PaletteRecordCount(), 0);
    EXPECT_EQ(Xls.GetPaletteColor(1).ToArgb(), TUIColor::FromRgb(0, 0, 0).ToArgb());
    EXPECT_EQ(Xls.GetPaletteColor(3).ToArgb(), TUIColor::FromRgb(255, 0, 0).ToArgb());
    // Palette indexes count from 1 to 56. One outside that range gives an empty colour, not an
    // error.
    EXPECT_TRUE(Xls.GetPaletteColor(57).IsEmpty());
    EXPECT_TRUE(Xls.GetPaletteColor(0).IsEmpty());
    // Red 250 is only 5 away from the pure red at index 3.
    EXPECT_EQ(Xls.NearestPaletteIndex(TUIColor::FromRgb(250, 0, 0)), 3);
    // An index past one byte is not refused: 256 gives the same colour as 0.
    EXPECT_TRUE(Xls.GetThemeColor(256) == Xls.GetThemeColor(0));
    // dk1 is the window text colour of the built-in theme, lt1 the window colour.
    EXPECT_EQ(Xls.GetThemeColor(1).ToUIColor(&Xls).ToArgb(), TUIColor::FromRgb(0, 0, 0).ToArgb());
    EXPECT_EQ(Xls.GetThemeColor(0).ToUIColor(&Xls).ToArgb(), TUIColor::FromRgb(255, 255, 255).ToArgb());
}

} // namespace
