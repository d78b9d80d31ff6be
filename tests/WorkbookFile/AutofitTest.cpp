// Text measuring and fitting rows and columns: comment boxes sized for their text, the adjustment
// settings and merged-cell modes of fitting, fitting rows and columns of a new file, and objects
// that keep their place when rows change size.
#include <gtest/gtest.h>

#include <cmath>

#include "Platform/Graphics/TextMeasure.h"
#include "Source/XlsAdapter/Drawing/Drawing.h"
#include "Source/XlsAdapter/Drawing/EscherAnchors.h"
#include "Source/XlsAdapter/Drawing/EscherCaches.h"
#include "Source/XlsAdapter/Drawing/SheetAnchorSizes.h"
#include "Source/XlsAdapter/Model/Sheet.h"
#include "Source/XlsAdapter/Model/Workbook.h"
#include "Source/XlsAdapter/Model/Autofit.h"
#include "Source/XlsAdapter/Model/RowHeightCalc.h"
#include "common/FakeRowColSize.h"
#include "common/TestUtil.h"
#include "tabulo/XlsFile.h"

using namespace tabulo;
using namespace tabulo::test;

namespace {

// The pixel rectangle of an anchor on the active sheet.
struct TRectPx {
    double Top, Left, Height, Width;
};
TRectPx Rect(TXlsFile& xls, const TClientAnchor& a) {
    TRectPx r{};
    a.CalcRectPx(*xls.CommentBoxSizes(), r.Top, r.Left, r.Height, r.Width);
    return r;
}

TClientAnchor StandardBox(TXlsFile& xls, int32_t row, int32_t col) {
    return TClientAnchor::CreateFromSize(3, row - 1, 8, col + 1, 14, 75, 130, xls.CommentBoxSizes());
}

TRichString Text(std::u16string_view s) { return TRichString(std::u16string(s)); }

class MeasureTextBoxTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!TMeasuringFont::Available()) GTEST_SKIP() << "no fonts to measure with";
        Xls.NewFile(1);
    }
    TXlsFile Xls;
};

TEST_F(MeasureTextBoxTest, NeedsAnOpenFile) {
    TXlsFile closed;
    EXPECT_EQ(RaisedError([&] { closed.MeasureTextBox(Text(u"x"), false, 1.6, 1.2, 0, TClientAnchor::CreateDefault()); }),
              "core 2");
}

TEST_F(MeasureTextBoxTest, EmptyTextKeepsTheBox) {
    const TClientAnchor start = StandardBox(Xls, 5, 3);
    EXPECT_TRUE(Xls.MeasureTextBox(TRichString(), false, 1.6, 1.2, 0, start).Equals(start));
}

TEST_F(MeasureTextBoxTest, BoxKeepsItsCornerAndTakesTheProportion) {
    const TClientAnchor start = StandardBox(Xls, 5, 3);
    const TRectPx s = Rect(Xls, start);
    const std::u16string longText =
        u"A note of old files has no box of its own: the box is made to fit the text, in about the "
        u"proportion of a comment box, so that a long note is neither a ribbon nor a tower of words.";
    for (const std::u16string& t : {std::u16string(u"Short note"), longText, longText + u" " + longText + u"\nEnd"}) {
        SCOPED_TRACE(U8(t));
        const TClientAnchor a = Xls.MeasureTextBox(Text(t), false, 1.6, 1.2, 0, start);
        const TRectPx r = Rect(Xls, a);
        EXPECT_EQ(a.Row1, start.Row1);
        EXPECT_EQ(a.Col1, start.Col1);
        EXPECT_NEAR(r.Top, s.Top, 1);
        EXPECT_NEAR(r.Left, s.Left, 1);
        EXPECT_EQ(a.AnchorType, start.AnchorType);
        // Reshaped until a step changes the width by less than 30 pixels: close to 1.6, never far.
        EXPECT_GT(r.Width / r.Height, 0.8);
        EXPECT_LT(r.Width / r.Height, 3.2);
    }
    // More text, a larger box.
    const TRectPx small = Rect(Xls, Xls.MeasureTextBox(Text(u"Short note"), false, 1.6, 1.2, 0, start));
    const TRectPx large = Rect(Xls, Xls.MeasureTextBox(Text(longText + longText), false, 1.6, 1.2, 0, start));
    EXPECT_GT(large.Width * large.Height, 4 * small.Width * small.Height);
}

TEST_F(MeasureTextBoxTest, FixedWidthFactorsAndRuns) {
    const TClientAnchor start = StandardBox(Xls, 5, 3);
    const std::u16string t = u"Several words that wrap inside a comment box of the standard width, twice over at least.";
    const TRectPx s = Rect(Xls, start);
    const TRectPx fixed = Rect(Xls, Xls.MeasureTextBox(Text(t), true, 1.6, 1.2, 0, start));
    EXPECT_NEAR(fixed.Width, s.Width, 1);
    const TRectPx taller = Rect(Xls, Xls.MeasureTextBox(Text(t), true, 1.6, 2.4, 0, start));
    const TRectPx added = Rect(Xls, Xls.MeasureTextBox(Text(t), true, 1.6, 1.2, 40, start));
    EXPECT_GT(taller.Height, fixed.Height * 1.5);
    EXPECT_NEAR(added.Height, fixed.Height + 40, 1.5);
    // A run in a large font makes the lines it is on taller.
    TTbuFont big = TTbuFont::Default();
    big.Name = u"Tahoma";
    big.Size20 = 480;
    const TRTFRun runs[] = {TRTFRun::Create(0, big)};
    const TRectPx bigRect = Rect(Xls, Xls.MeasureTextBox(TRichString::CreateWithRuns(t, runs), true, 1.6, 1.2, 0, start));
    EXPECT_GT(bigRect.Height, fixed.Height * 2);
}

// ---- the text layout ----

TEST(TextLayout, LineBreaksWrappingAndLongWords) {
    if (!TMeasuringFont::Available()) GTEST_SKIP() << "no fonts to measure with";
    TTextMeasurer m;
    const TTbuFont arial = TTbuFont::Default();
    const double line = m.LineHeight(arial);
    EXPECT_NEAR(line * 15, 255, 0.5); // Arial 10's row
    struct TCase {
        std::u16string Text;
        double Wrap;
        size_t Lines;
    } cases[] = {
        {u"one line", 0, 1},
        {u"two\nlines", 0, 2},
        {u"crlf\r\nis one break", 0, 2},
        {u"ends with a break\n", 0, 2},
        {u"", 0, 1},
        {u"wrapped words go on the next line when the width is passed", 80, 0},
        {u"Averyveryverylongwordwithoutanyblanks", 40, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(U8(c.Text));
        const auto lines = m.Layout(Text(c.Text), arial, c.Wrap);
        if (c.Lines) EXPECT_EQ(lines.size(), c.Lines);
        else EXPECT_GT(lines.size(), 2u);
        for (const TTextLine& l : lines) {
            if (c.Wrap > 0 && l.Length > 1) EXPECT_LE(l.Width, c.Wrap + 0.01);
            EXPECT_NEAR(l.Height, line, 1e-9);
        }
        // Every character lands on a line, in order.
        int32_t at = 0;
        for (const TTextLine& l : lines) {
            EXPECT_GE(l.Start, at);
            at = l.Start + l.Length;
        }
    }
}

// ---- adjustments and merged modes ----

TEST(AutofitAdjust, FactorAddedMaximumMinimumAndLimit) {
    struct TCase {
        double Measured;
        double Factor;
        int32_t Added, Maximum, Minimum, Current, Limit, Expected;
    } cases[] = {
        {300, 1, 0, 0, 0, 255, 8190, 300},     // factor 1 leaves the size
        {300, 1.5, 0, 0, 0, 255, 8190, 450},   // factor 1.5 scales it
        {300, 1.5, 20, 0, 0, 255, 8190, 470},  // added after the factor
        {301, 1.5, 0, 0, 0, 255, 8190, 452},   // 451.5 rounds half to even
        {300, 0, 0, 0, 0, 255, 8190, 0},       // factor 0 scales to nothing
        {300, -1, 0, 0, 0, 255, 8190, 300},    // a negative factor is not used
        {900, 1, 0, 0, 0, 255, 8190, 900},     // maximum 0: no maximum
        {900, 1, 0, 600, 0, 255, 8190, 600},   // cut to the maximum
        {900, 1, 0, 600, 700, 255, 8190, 700}, // the minimum after the maximum
        {100, 1, 0, 0, 200, 255, 8190, 200},   // raised to the minimum
        {100, 1, 0, 0, -1, 255, 8190, 255},    // a negative minimum is the current size
        {900, 1, 0, -1, 0, 255, 8190, 255},    // a negative maximum is the current size
        {9000, 1, 0, 0, 0, 255, 8190, 8190},   // the largest row height
        {70000, 1, 0, 0, 0, 2340, 65535, 65535},
    };
    for (const TCase& c : cases) {
        TAutofitSettings s;
        s.Factor = c.Factor;
        s.Added = c.Added;
        s.Maximum = c.Maximum;
        s.Minimum = c.Minimum;
        EXPECT_EQ(AdjustAutofitSize(c.Measured, s, c.Current, c.Limit), c.Expected)
            << c.Measured << " x" << c.Factor << " +" << c.Added << " max " << c.Maximum << " min " << c.Minimum;
    }
}

TEST(AutofitAdjust, MergedModesSpreadTheMissingSize) {
    // A merged cell over three rows of 15 needing 60: 15 missing.
    const struct {
        int32_t Mode;
        int32_t Shares[3];
    } cases[] = {
        {1, {0, 0, 15}},  {2, {0, 15, 0}},  {3, {15, 0, 0}}, {4, {15, 0, 0}},  {5, {15, 0, 0}},  {6, {15, 0, 0}},
        {7, {0, 15, 0}},  {8, {0, 0, 15}},  {9, {0, 0, 15}}, {10, {0, 0, 15}}, {11, {5, 5, 5}},
    };
    for (const auto& c : cases) {
        int32_t shares[3] = {-1, -1, -1};
        DistributeAutofitExtra(c.Mode, 15, 3, shares);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(shares[i], c.Shares[i]) << "mode " << c.Mode << " row " << i;
    }
    int32_t shares[3];
    DistributeAutofitExtra(amBalanced, 16, 3, shares); // the last row takes the remainder
    EXPECT_EQ(shares[0], 5);
    EXPECT_EQ(shares[2], 6);
    EXPECT_EQ(RaisedError([&] { DistributeAutofitExtra(0, 15, 3, shares); }), "core 0");
    EXPECT_EQ(RaisedError([&] { DistributeAutofitExtra(12, 15, 3, shares); }), "core 0");
}

// ---- fitting a sheet ----

class AutofitTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!TMeasuringFont::Available()) GTEST_SKIP() << "no fonts to measure with";
        Xls.NewFile(1);
    }
    int32_t Format(bool wrap, int32_t size20 = 0, uint8_t rotation = 0) {
        TTbuFormat f = Xls.GetFormat(0);
        f.WrapText = wrap;
        f.Rotation = rotation;
        if (size20) f.Font.Size20 = size20;
        return Xls.AddFormat(f);
    }
    void Put(int32_t row, int32_t col, std::u16string_view text, int32_t xf) {
        Xls.SetCellValue(row, col, xf, TCellValue(std::u16string(text)));
    }
    TXlsFile Xls;
};

TEST_F(AutofitTest, RowsTakeTheHeightOfTheirTexts) {
    const int32_t plain = 0;
    const int32_t oneLine = Xls.GetRowHeight(100);
    Put(1, 1, u"one line", plain);
    Put(2, 1, u"two\nlines", Format(true));
    Put(3, 1, u"big", Format(false, 720));
    Put(4, 1, u"many words that wrap inside the narrow column of the default width", Format(true));
    Put(5, 1, u"turned", Format(false, 0, 90));
    Xls.SetRowHeight(6, 1000); // a row without cells
    Xls.AutofitRows(1, 6, TAutofitSettings{});
    EXPECT_EQ(Xls.GetRowHeight(1), oneLine);
    EXPECT_EQ(Xls.GetRowHeight(2), 2 * oneLine);
    EXPECT_GT(Xls.GetRowHeight(3), 3 * oneLine);
    EXPECT_GE(Xls.GetRowHeight(4), 4 * oneLine);
    EXPECT_GT(Xls.GetRowHeight(5), 2 * oneLine);
    EXPECT_EQ(Xls.GetRowHeight(6), oneLine);
    EXPECT_FALSE(Xls.IsRowAutoHeight(1)); // fitted rows keep their height
    EXPECT_EQ(RaisedError([&] { Xls.AutofitRows(0, 3, TAutofitSettings{}); }), "core 3");
}

TEST_F(AutofitTest, SettingsOfTheCall) {
    const int32_t oneLine = Xls.GetRowHeight(100);
    Put(1, 1, u"x", 0);
    Put(2, 1, std::u16string(400, u'\n'), 0);
    Xls.SetRowHeight(3, 500);
    Put(3, 1, u"y", 0);
    TAutofitSettings s;
    s.Factor = 1.5;
    s.Added = 10;
    s.KeepAutomatic = true;
    s.AllRows = false; // row 3 has its height set by hand
    Xls.SetRowAutoHeight(1, true);
    Xls.SetRowAutoHeight(2, true);
    Xls.AutofitRows(1, 3, s);
    EXPECT_EQ(Xls.GetRowHeight(1), int32_t(std::nearbyint(oneLine * 1.5)) + 10);
    EXPECT_TRUE(Xls.IsRowAutoHeight(1));
    EXPECT_EQ(Xls.GetRowHeight(2), 8190);
    EXPECT_EQ(Xls.GetRowHeight(3), 500);
}

TEST_F(AutofitTest, OnlyMarkedRowsUseTheirOwnSettings) {
    for (int32_t r = 1; r <= 3; ++r) Put(r, 1, u"x", 0);
    Xls.SetRowHeight(3, 400);
    const int32_t oneLine = Xls.GetRowHeight(100);
    Xls.SetRowAutofitInfo(1, true, false, 0, 0, 100, 2.0);
    Xls.SetRowAutofitInfo(2, true, true, 0, 0, 0, 0); // only the merged-cell mark
    EXPECT_TRUE(Xls.HasRowAutofitInfo(1));
    EXPECT_FALSE(Xls.HasRowAutofitInfo(2));
    TAutofitSettings s;
    s.OnlyMarked = true;
    Xls.SetRowHeight(2, 333);
    Xls.AutofitRows(1, 3, s);
    EXPECT_EQ(Xls.GetRowHeight(1), 2 * oneLine + 100);
    EXPECT_EQ(Xls.GetRowHeight(2), 333);
    EXPECT_EQ(Xls.GetRowHeight(3), 400);
}

TEST_F(AutofitTest, MergedCellsGiveTheirRowsWhatTheyMiss) {
    const int32_t oneLine = Xls.GetRowHeight(100);
    for (int32_t mode : {amNone, amOnLastCell, amBalanced}) {
        SCOPED_TRACE(mode);
        Xls.NewFile(1);
        Xls.MergeCells(1, 1, 3, 1);
        Put(1, 1, u"1\n2\n3\n4\n5\n6", 0); // six lines over three rows
        for (int32_t r = 1; r <= 3; ++r) Xls.SetRowHeight(r, oneLine);
        TAutofitSettings s;
        s.MergedMode = mode;
        Xls.AutofitRows(1, 3, s);
        const int32_t h[3] = {Xls.GetRowHeight(1), Xls.GetRowHeight(2), Xls.GetRowHeight(3)};
        if (mode == amNone) {
            for (int32_t v : h) EXPECT_EQ(v, oneLine);
        } else if (mode == amOnLastCell) {
            EXPECT_EQ(h[0], oneLine);
            EXPECT_EQ(h[2], 4 * oneLine);
        } else {
            EXPECT_EQ(h[0], 2 * oneLine);
            EXPECT_EQ(h[0] + h[1] + h[2], 6 * oneLine);
        }
    }
}

TEST_F(AutofitTest, ColumnsTakeTheWidthOfTheirTexts) {
    Put(1, 1, u"a rather long text in one line", 0);
    Put(50, 1, u"short", 0);
    Put(1, 2, u"short", 0);
    Xls.SetCellValue(1, 3, 0, TCellValue(1234.5));
    Put(2, 3, u"a string that is ignored", 0);
    TAutofitSettings s;
    Xls.AutofitCols(1, 2, s);
    const int32_t wide = Xls.GetColWidth(1), narrow = Xls.GetColWidth(2);
    EXPECT_GT(wide, 4 * narrow);
    EXPECT_GT(narrow, 4 * 256);
    EXPECT_LT(narrow, 8 * 256);
    s.IgnoreStrings = true;
    Xls.AutofitCols(3, 3, s);
    EXPECT_LT(Xls.GetColWidth(3), 10 * 256); // the string alone would need more than 20 digits
    s.IgnoreStrings = false;
    Xls.AutofitCols(3, 3, s);
    EXPECT_GT(Xls.GetColWidth(3), 15 * 256);
    // An empty column keeps its width.
    const int32_t before = Xls.GetColWidth(10);
    Xls.AutofitCols(10, 10, TAutofitSettings{});
    EXPECT_EQ(Xls.GetColWidth(10), before);
}

// A wrapped text keeps the lines its row has room for: in a row of one line it asks for its longest
// line, in a taller row for the least width at which it fits that row (so fitting the row again
// gives the same height), and never for less than its widest word.
TEST_F(AutofitTest, WrappedTextsKeepTheLinesOfTheirRows) {
    const int32_t oneLine = Xls.GetRowHeight(100);
    const std::u16string text = u"alpha beta gamma delta epsilon zeta";
    const int32_t wrap = Format(true);
    auto fitted = [&](int32_t col) {
        Xls.AutofitCols(col, col, TAutofitSettings{});
        return Xls.GetColWidth(col);
    };
    Put(1, 1, text, 0);
    const int32_t oneLineWidth = fitted(1);
    Put(1, 2, text, wrap);
    EXPECT_EQ(fitted(2), oneLineWidth);
    Put(1, 3, u"alpha beta gamma\ndelta epsilon zeta", wrap); // broken by hand: its longer line
    Put(1, 4, u"alpha beta gamma", 0);
    EXPECT_EQ(fitted(3), fitted(4));

    Xls.SetRowHeight(2, 2 * oneLine);
    Put(2, 5, text, wrap);
    const int32_t twoLines = fitted(5);
    EXPECT_GE(twoLines, oneLineWidth / 2);
    EXPECT_LT(twoLines, oneLineWidth * 3 / 4);
    Xls.AutofitRows(2, 2, TAutofitSettings{});
    EXPECT_EQ(Xls.GetRowHeight(2), 2 * oneLine);

    Xls.SetRowHeight(3, 20 * oneLine);
    Put(3, 6, u"a Longestwordofthemall b", wrap);
    Put(4, 7, u"Longestwordofthemall", 0);
    EXPECT_EQ(fitted(6), fitted(7));
}

TEST_F(AutofitTest, OnlyMarkedColumnsUseTheirOwnSettings) {
    for (int32_t c = 1; c <= 4; ++c) Put(1, c, u"a rather long text in one line", 0);
    TAutofitSettings s;
    Xls.AutofitCols(4, 4, s);
    const int32_t measured = Xls.GetColWidth(4);
    for (int32_t c = 1; c <= 4; ++c) Xls.SetColWidth(c, 1000);
    Xls.SetColAutofitInfo(1, true, false, 0, 0, 100, 2.0);
    Xls.SetColAutofitInfo(2, true, true, 0, 0, 0, 0);      // only the merged-cell mark
    Xls.SetColAutofitInfo(3, true, false, 3000, 0, 0, 0);  // cut to its own maximum
    EXPECT_TRUE(Xls.GetColAutofitInfo(1));
    EXPECT_FALSE(Xls.GetColAutofitInfo(2));
    EXPECT_FALSE(Xls.GetColAutofitInfo(4));
    s.OnlyMarked = true;
    s.Added = 50; // replaced by column 1's own amount, kept for column 3
    Xls.AutofitCols(1, 4, s);
    EXPECT_EQ(Xls.GetColWidth(1), 2 * measured + 100);
    EXPECT_EQ(Xls.GetColWidth(2), 1000);
    EXPECT_EQ(Xls.GetColWidth(3), 3000);
    EXPECT_EQ(Xls.GetColWidth(4), 1000);
    // Without the call's "only marked" the marks do not matter.
    Xls.AutofitCols(2, 2, TAutofitSettings{});
    EXPECT_EQ(Xls.GetColWidth(2), measured);
    EXPECT_EQ(RaisedError([&] { Xls.SetColAutofitInfo(0, true, false, 0, 0, 0, 0); }), "core 4");
}

TEST_F(AutofitTest, SizeFactorsStretchTheFittedSizes) {
    Put(1, 1, u"a rather long text in one line", 0);
    Put(2, 1, u"two\nlines", Format(true));
    Xls.AutofitRows(1, 2, TAutofitSettings{});
    Xls.AutofitCols(1, 1, TAutofitSettings{});
    const int32_t row1 = Xls.GetRowHeight(1), row2 = Xls.GetRowHeight(2), col = Xls.GetColWidth(1);
    Xls.SetSizeFactorSecond(1.5);
    Xls.SetSizeFactorFirst(0.5);
    Xls.AutofitRows(1, 2, TAutofitSettings{});
    Xls.AutofitCols(1, 1, TAutofitSettings{});
    EXPECT_NEAR(Xls.GetRowHeight(1), 1.5 * row1, 2);
    EXPECT_NEAR(Xls.GetRowHeight(2), 1.5 * row2, 2);
    EXPECT_NEAR(Xls.GetColWidth(1), 0.5 * col, 2);
}

TEST_F(AutofitTest, OverflowMarksAskForNoWidth) {
    // A date before the calendar shows overflow marks that fill whatever width the cell has; a
    // string of the same characters is text like any other.
    TTbuFormat date = Xls.GetFormat(0);
    date.Format = u"yyyy-mm-dd";
    const int32_t xf = Xls.AddFormat(date);
    Xls.SetCellValue(1, 1, xf, TCellValue(-5.0));
    ASSERT_EQ(Xls.GetStringFromCell(1, 1).Value.find_first_not_of(u'#'), std::u16string::npos);
    Xls.SetCellValue(2, 1, 0, TCellValue(1.0));
    Put(1, 2, u"###################", 0);
    Xls.AutofitCols(1, 2, TAutofitSettings{});
    EXPECT_LT(Xls.GetColWidth(1), 4 * 256);
    EXPECT_GT(Xls.GetColWidth(2), 12 * 256);
}

// ---- objects after sizes change ----

// The sheet's picture anchors (not those of comment boxes).
std::vector<TEscherImageAnchorRecord*> PictureAnchors(TSheet& sheet) {
    std::vector<TEscherImageAnchorRecord*> result;
    TDrawing* drawing = sheet.Drawing.IfCreated();
    if (!drawing || !drawing->Context.Anchors) return result;
    for (int32_t i = 0; i < drawing->Context.Anchors->Count(); ++i)
        if (auto* a = dynamic_cast<TEscherImageAnchorRecord*>(drawing->Context.Anchors->Items(i)))
            if (!a->IsCommentAnchor() && !a->IsChartAnchor) result.push_back(a);
    return result;
}

TEST(AutofitAnchors, ObjectsThatDoNotMoveWithCellsKeepTheirPlace) {
    TABULO_REQUIRE_CORPUS();
    if (!TMeasuringFont::Available()) GTEST_SKIP() << "no fonts to measure with";
    TXlsFile xls;
    xls.Open(CorpusDir() / "excel/files/apachepoi_SimpleWithImages.xls");
    TSheet& sheet = *xls.Workbook().Sheets().GetSheet(0);
    auto anchors = PictureAnchors(sheet);
    ASSERT_GE(anchors.size(), 2u);
    TEscherImageAnchorRecord& fixed = *anchors[0];
    TEscherImageAnchorRecord& moving = *anchors[1];
    fixed.Flags = 3;  // neither moves nor sizes with cells
    moving.Flags = 0; // moves and sizes with cells
    ASSERT_EQ(fixed.AnchorType(), 3);
    auto place = [&](TEscherImageAnchorRecord& a, int64_t& y1, int64_t& y2, int64_t& x1, int64_t& x2) {
        TSheetAnchorSizes sizes(sheet);
        y1 = TEscherImageAnchorRecord::RowY(sizes, 0, a.Row1, a.Dy1);
        y2 = TEscherImageAnchorRecord::RowY(sizes, 0, a.Row2, a.Dy2);
        x1 = TEscherImageAnchorRecord::ColumnX(sizes, 0, a.Col1, a.Dx1);
        x2 = TEscherImageAnchorRecord::ColumnX(sizes, 0, a.Col2, a.Dx2);
    };
    int64_t y1, y2, x1, x2;
    place(fixed, y1, y2, x1, x2);
    const int32_t movingCells[4] = {moving.Row1, moving.Row2, moving.Col1, moving.Col2};
    const int32_t top = std::min(fixed.Row1, moving.Row1) + 1;
    // Rows above both objects grow, through fitting and through the height itself, and a column
    // left of them widens and hides.
    for (int32_t r = 1; r <= top; ++r) xls.SetCellValue(r, 1, 0, TCellValue(std::u16string(u"a\nb\nc")));
    TAutofitSettings s;
    for (int32_t step = 0; step < 4; ++step) {
        SCOPED_TRACE(step);
        if (step == 0) {
            TTbuFormat f = xls.GetFormat(0);
            f.WrapText = true;
            const int32_t xf = xls.AddFormat(f);
            for (int32_t r = 1; r <= top; ++r) xls.SetCellFormat(r, 1, xf);
            xls.AutofitRows(1, top, s);
            EXPECT_GT(xls.GetRowHeight(1), 600);
        } else if (step == 1) {
            xls.SetRowHeight(1, 2000);
        } else if (step == 2) {
            xls.SetColWidth(1, 20000);
        } else {
            xls.SetRowHidden(1, true);
        }
        int64_t ny1, ny2, nx1, nx2;
        place(fixed, ny1, ny2, nx1, nx2);
        // Within the rounding of an offset inside its cell.
        EXPECT_NEAR(double(ny1), double(y1), 255.0 * 40);
        EXPECT_NEAR(double(ny2 - ny1), double(y2 - y1), 255.0 * 40);
        EXPECT_NEAR(double(nx1), double(x1), 1024.0 * 40);
        EXPECT_NEAR(double(nx2 - nx1), double(x2 - x1), 1024.0 * 40);
        EXPECT_EQ(moving.Row1, movingCells[0]);
        EXPECT_EQ(moving.Row2, movingCells[1]);
        EXPECT_EQ(moving.Col1, movingCells[2]);
        EXPECT_EQ(moving.Col2, movingCells[3]);
    }
}

// A package sheet holds objects far below the last row of a binary sheet: keeping an object in
// place while rows above it change size must not pull it up to that row.
TEST(AutofitAnchors, ObjectsBelowTheBinaryLimitsStayThere) {
    TXlsFile xls;
    xls.Open(DataDir() / "WorkbookFile" / "edit-objects.xlsx");
    TSheet& sheet = *xls.Workbook().Sheets().GetSheet(0);
    auto anchors = PictureAnchors(sheet);
    ASSERT_GE(anchors.size(), 3u);
    TEscherImageAnchorRecord& fixed = *anchors[2]; // B15: neither moves nor sizes with cells
    ASSERT_EQ(fixed.AnchorType(), 3);
    fixed.Row1 = 70000;
    fixed.Row2 = 70005;
    fixed.Col1 = 300;
    fixed.Col2 = 302;
    const int32_t height = xls.GetRowHeight(1);
    xls.SetRowHeight(1, height * 4); // row 1 grows by three rows
    EXPECT_GE(fixed.Row1, 69990);
    EXPECT_LE(fixed.Row1, 69999);
    EXPECT_EQ(fixed.Row2 - fixed.Row1, 5);
    EXPECT_EQ(fixed.Col1, 300);
    xls.SetRowHeight(1, height);
    EXPECT_NEAR(fixed.Row1, 70000, 1);
    EXPECT_EQ(fixed.Row2 - fixed.Row1, 5);
}

} // namespace
