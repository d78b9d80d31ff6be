/*
 * Exercises text that carries font runs, where a run gives the character at which a font takes
 * over until the next run. Joining, replacing and cutting must move those positions along with the
 * text, so expected results are built from explicit run lists and compared whole. Further tests
 * turn runs into bytes and back through the fake workbook's font list. The rest parse HTML into
 * runs on top of a base font, where a run appears only if the font really changes before some
 * character.
 */
#include <gtest/gtest.h>

#include "FakeWorkbook.h"
#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Values/RichString.h"
#include "common/TestUtil.h"

using namespace tabulo;

namespace {

// Size20 counts twentieths of a point, so the default of 200 is 10 points.
TTbuFont Font(uint16_t style, int size20 = 200) {
    TTbuFont f = TTbuFont::Default();
    f.Style = style;
    f.Size20 = size20;
    return f;
}
// These differ from one another in style or size, so a run that ends up with the wrong font cannot
// compare equal.
const TTbuFont Bold = Font(fsBold), Italic = Font(fsItalic), Plain = Font(0), Big = Font(0, 400);

// The runs are kept in the order given, which the equality test relies on when it passes them
// reversed.
TRichString Rich(std::u16string text, std::vector<TRTFRun> runs) {
    return TRichString::CreateFromRunList(std::move(text), runs);
}

std::vector<int32_t> Starts(const TRichString& s) {
    std::vector<int32_t> r;
    for (const auto& run : s.RTFRuns) r.push_back(run.FirstChar);
    return r;
}

} // namespace

TEST(RichString, Concatenation) {
    TRichString ab = Rich(u"ab", {{0, Bold}}), cd = Rich(u"cd", {{0, Italic}});
    TRichString abcd = ab + cd;
    EXPECT_EQ(abcd.Value, u"abcd");
    // Runs of the right side move by the length of the left: the italic run goes from 0 to 2.
    EXPECT_EQ(abcd, Rich(u"abcd", {{0, Bold}, {2, Italic}}));

    // No run is added at the join: "ef" continues the bold of "ab".
    TRichString abef = ab + TRichString(u"ef");
    EXPECT_EQ(abef, Rich(u"abef", {{0, Bold}}));
    TRichString plainFirst = TRichString(u"xy") + Rich(u"z", {{0, Bold}});
    // The left side has no runs and gains none, so its two characters stay without a font of their
    // own.
    EXPECT_EQ(Starts(plainFirst), std::vector<int32_t>{2});

    // An empty side gives the other side, runs and all (also an empty side's runs are dropped).
    EXPECT_EQ(TRichString(u"") + ab, ab);
    EXPECT_EQ(ab + TRichString(u""), ab);
    EXPECT_EQ(Rich(u"", {{0, Italic}}) + ab, ab);
    EXPECT_EQ(ab + Rich(u"", {{0, Italic}}), ab);
}

TEST(RichString, EqualityIsOrderSensitive) {
    EXPECT_EQ(Rich(u"abc", {{0, Bold}, {1, Italic}}), Rich(u"abc", {{0, Bold}, {1, Italic}}));
    EXPECT_FALSE(Rich(u"abc", {{0, Bold}, {1, Italic}}) == Rich(u"abc", {{1, Italic}, {0, Bold}}));
    // Equality takes in the runs as well as the text, both whether they exist and which fonts they
    // carry.
    EXPECT_FALSE(Rich(u"abc", {{0, Bold}}) == TRichString(u"abc"));
    EXPECT_FALSE(Rich(u"abc", {{0, Bold}}) == Rich(u"abc", {{0, Italic}}));
    EXPECT_EQ(TRichString(u"abc"), TRichString::Create(u"abc"));
}

TEST(RichString, RunsAreSharedBetweenCopies) {
    TRichString a = Rich(u"abc", {{0, Bold}});
    TRichString b = a;
    // Copying a string does not duplicate its runs; both copies refer to the same list.
    // CreateSharingRuns does the same for a new text, while CreateWithRuns makes a separate list
    // with equal contents.
    EXPECT_TRUE(a.RTFRuns.SharesWith(b.RTFRuns));
    TRichString c = TRichString::CreateSharingRuns(u"xyz", a.RTFRuns);
    EXPECT_TRUE(c.RTFRuns.SharesWith(a.RTFRuns));
    TRichString d = TRichString::CreateWithRuns(u"xyz", a.RTFRuns.Span());
    EXPECT_FALSE(d.RTFRuns.SharesWith(a.RTFRuns));
    EXPECT_EQ(d.GetRun(0), a.GetRun(0));
}

TEST(RichString, Replace) {
    // The text before c grows by two characters, so the run moves from 2 to 4.
    TRichString r = Rich(u"abc", {{2, Bold}}).Replace(u"b", u"xyz", false);
    EXPECT_EQ(r, Rich(u"axyzc", {{4, Bold}}));

    // Runs inside a replaced occurrence are dropped; a run at its start stays with the text before.
    TRichString s = Rich(u"aXYZb", {{0, Plain}, {1, Bold}, {2, Italic}, {4, Big}});
    // The match covers characters 1 to 3. Bold at 1 stays, italic at 2 is dropped, and the run at
    // 4 moves back by two to 2.
    EXPECT_EQ(s.Replace(u"XYZ", u"-", false), Rich(u"a-b", {{0, Plain}, {1, Bold}, {2, Big}}));
    // Runs that land on the same character: the later one wins.
    EXPECT_EQ(s.Replace(u"XYZ", u"", false), Rich(u"ab", {{0, Plain}, {1, Big}}));
    // Several occurrences, without overlap, left to right.
    TRichString t = Rich(u"aaaa|x", {{5, Bold}});
    // The matches are at 0 and 2, and each shortens the text by one, so the run at 5 lands on 3.
    EXPECT_EQ(t.Replace(u"aa", u"b", false), Rich(u"bb|x", {{3, Bold}}));
    EXPECT_EQ(Rich(u"Hello hello", {{6, Bold}}).Replace(u"HELLO", u"bye", true), Rich(u"bye bye", {{4, Bold}}));
    EXPECT_EQ(TRichString(u"Hello").Replace(u"HELLO", u"bye", false), TRichString(u"Hello"));
    // Ignoring case reaches beyond ASCII: ä finds Ä.
    EXPECT_EQ(TRichString(u"Ärger").Replace(u"ä", u"A", true), TRichString(u"Arger"));
    // An empty text loses its runs here and compares equal to a default string.
    EXPECT_EQ(Rich(u"", {{0, Bold}}).Replace(u"a", u"b", false), TRichString());
    // An empty search text matches nothing and leaves the string as it is.
    EXPECT_EQ(TRichString(u"abc").Replace(u"", u"x", false), TRichString(u"abc"));
    // A run at the end of the text moves with it.
    EXPECT_EQ(Rich(u"ab", {{2, Bold}}).Replace(u"a", u"xx", false), Rich(u"xxb", {{3, Bold}}));
}

TEST(RichString, Substring) {
    TRichString src = Rich(u"abcd", {{0, Bold}, {1, Italic}});
    // The last argument is where the piece starts in the source. Italic began at 1, before the
    // piece, and is still in force at 2, so it becomes a run at 0.
    EXPECT_EQ(TRichString::CreateSubstring(u"cd", src, 2), Rich(u"cd", {{0, Italic}}));
    EXPECT_EQ(TRichString::CreateSubstring(u"bc", src, 1), Rich(u"bc", {{0, Italic}}));
    // A run exactly at the piece's end is kept at the piece's length.
    TRichString three = Rich(u"abcdef", {{0, Bold}, {2, Italic}, {4, Big}});
    // The piece starts at 1 and is three long. Bold is in force there and starts at 0, italic
    // moves from 2 to 1 and the last run from 4 to 3, which is the piece's length.
    EXPECT_EQ(TRichString::CreateSubstring(u"bcd", three, 1), Rich(u"bcd", {{0, Bold}, {1, Italic}, {3, Big}}));
    EXPECT_EQ(TRichString::CreateSubstring(u"ef", three, 4), Rich(u"ef", {{0, Big}}));
    EXPECT_EQ(TRichString::CreateSubstring(u"a", TRichString(u"ab"), 0), TRichString(u"a"));
}

TEST(RichString, RunAccess) {
    TRichString s = Rich(u"abc", {{0, Bold}, {2, Italic}});
    EXPECT_EQ(s.RunCount(), 2);
    EXPECT_EQ(s.Length(), 3);
    EXPECT_EQ(s.GetRun(1).Font, Italic);
    EXPECT_THROW(s.GetRun(2), ERangeError);
    EXPECT_THROW(s.GetRun(-1), ERangeError);
    auto runs = s.RTFRuns.ToVector();
    EXPECT_EQ(CopyRunRange(runs, 1, 1), std::vector<TRTFRun>{runs[1]});
    // The arguments are a start and a count. Starting right at the end is allowed with a count of
    // zero, but starting beyond it is not, even for nothing.
    EXPECT_TRUE(CopyRunRange(runs, 2, 0).empty());
    EXPECT_THROW(CopyRunRange(runs, 1, 2), ERangeError);
    EXPECT_THROW(CopyRunRange(runs, 3, 0), ERangeError);
    EXPECT_THROW(CopyRunRange(runs, -1, 1), ERangeError);
    s.Clear();
    EXPECT_EQ(s.RunCount(), 0);
    EXPECT_EQ(s.ToString(), u"");
}

TEST(RichString, BiffRunBytes) {
    test::TFakeWorkbook wb;
    // Four fonts fill positions 0 to 3, so the next one added is the first to be affected by the
    // skipped number.
    for (int i = 0; i < 4; ++i) wb.Fonts.push_back(Font(0, 100 + i));
    std::vector<TRTFRun> runs = {{5, Bold}, {2, Italic}, {2, Big}};
    std::vector<uint8_t> bytes = RunsToBiffBytes(&wb, runs);
    // Sorted by first character; of the two runs at 2 the later one is written. Its font is the
    // fifth, which takes number 5 because number 4 does not exist.
    ASSERT_EQ(bytes.size(), 8u);
    // A run takes four bytes, its first character and then its font number, both 16 bits with the
    // low byte first. So 2, 0, 5, 0 is character 2 with font 5.
    EXPECT_EQ(bytes, (std::vector<uint8_t>{2, 0, 5, 0, 5, 0, 6, 0}));
    // Two fonts were added to the four. The italic one belonged to the run that was dropped and is
    // not registered.
    EXPECT_EQ(wb.Fonts.size(), 6u);

    std::vector<TRTFRun> back = BiffBytesToRuns(&wb, bytes);
    EXPECT_EQ(back, (std::vector<TRTFRun>{{2, Big}, {5, Bold}}));
    // A trailing partial entry is ignored.
    bytes.push_back(1);
    EXPECT_EQ(BiffBytesToRuns(&wb, bytes).size(), 2u);
    TRichString s = TRichString::CreateFromBiff(u"abcdefg", bytes, &wb);
    EXPECT_EQ(Starts(s), (std::vector<int32_t>{2, 5}));
}

namespace {

// Has a name and a scheme of its own, so a test can see whether a tag kept or replaced them. The
// size stays at the default 10 points.
TTbuFont Base10() {
    TTbuFont f = TTbuFont::Default();
    f.Name = u"Calibri";
    f.Scheme = fschMinor;
    return f;
}

TRichString Html(std::u16string_view html, bool vml = false, IColorWorkbook* wb = nullptr) {
    return TRichString::FromHtml(html, Base10(), vml, wb);
}

} // namespace

TEST(RichStringHtml, TagsMakeRuns) {
    TRichString s = Html(u"<b>Hi</b> there");
    EXPECT_EQ(s.Value, u"Hi there");
    // The second run is needed to end the bold: without it the first would reach to the end of the
    // text.
    ASSERT_EQ(s.RunCount(), 2);
    EXPECT_EQ(s.GetRun(0).FirstChar, 0);
    EXPECT_TRUE(s.GetRun(0).Font.HasStyle(fsBold));
    EXPECT_EQ(s.GetRun(1).FirstChar, 2);
    EXPECT_EQ(s.GetRun(1).Font, Base10());

    // Relative sizes move along HTML's scale of steps 1 to 7, not by points: +1 from step 2 is
    // step 3, 12 points or 240.
    EXPECT_EQ(Html(u"<font size='+1'>x").GetRun(0).Font.Size20, 240);
    EXPECT_EQ(Html(u"<font size='-1'>x").GetRun(0).Font.Size20, 160); // 10 points are nearest step 2
    EXPECT_EQ(Html(u"<font size=7>x").GetRun(0).Font.Size20, 680);
    // A relative size that leaves the scale stops at its top step, so +9 gives the same 680 as
    // size 7.
    EXPECT_EQ(Html(u"<font size=+9>x").GetRun(0).Font.Size20, 680);
    EXPECT_EQ(Html(u"<big>x").GetRun(0).Font.Size20, 240);
    EXPECT_EQ(Html(u"<small>x").GetRun(0).Font.Size20, 160);
    TTbuFont h1 = Html(u"<h1>x").GetRun(0).Font;
    EXPECT_TRUE(h1.HasStyle(fsBold));
    EXPECT_EQ(h1.Size20, 480);
    EXPECT_EQ(Html(u"<font color='#FF0000'>x").GetRun(0).Font.Color, TExcelColor::FromRGB(255, 0, 0));
    EXPECT_EQ(Html(u"<tt>x").GetRun(0).Font.Name, u"Courier New");
    EXPECT_EQ(Html(u"<u>x").GetRun(0).Font.Underline, fuSingle);
    EXPECT_TRUE(Html(u"<strike>x").GetRun(0).Font.HasStyle(fsStrikeOut));
    EXPECT_TRUE(Html(u"<sup>x").GetRun(0).Font.HasStyle(fsSuperscript));
    EXPECT_TRUE(Html(u"<em>x").GetRun(0).Font.HasStyle(fsItalic));

    // Closing tags give back the pushed font; tags at one position make one run.
    TRichString nested = Html(u"a<font face='Arial'><b>b</b></font>c");
    // The font and b tags both open before character 1 and make one run there; both closing tags
    // meet at 2, where the base font returns.
    EXPECT_EQ(Starts(nested), (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(nested.GetRun(1).Font, Base10());
    // No run where nothing changes, nor at the text's end.
    EXPECT_EQ(Html(u"<span>plain</span>").RunCount(), 0);
    // The tag sits after the last character, so a run for it would cover nothing.
    EXPECT_EQ(Html(u"x<b>").RunCount(), 0);
    EXPECT_EQ(Html(u"</font></b>x").RunCount(), 0);
}

TEST(RichStringHtml, FontNamesKeepTheirCase) {
    // Tag and attribute names match in any case, but the value keeps its own. The first family in
    // the list is used, and naming a font removes the scheme that came with the base font.
    TTbuFont f = Html(u"<FONT FACE='Tahoma, Arial' COLOR=\"Blue\">x").GetRun(0).Font;
    EXPECT_EQ(f.Name, u"Tahoma");
    EXPECT_EQ(f.Scheme, fschNone);
    EXPECT_EQ(f.Color, TExcelColor::FromRGB(0, 0, 255));
    EXPECT_EQ(Html(u"<span style=\"font-family:'Segoe UI'\">x").RunCount(), 0); // span does not change fonts
    EXPECT_EQ(Html(u"<font style=\"FONT-FAMILY:'Segoe UI'; Font-Weight:BOLD\">x").GetRun(0).Font.Name, u"Segoe UI");
    EXPECT_TRUE(Html(u"<font style=\"Font-Weight:BOLD\">x").GetRun(0).Font.HasStyle(fsBold));
}

TEST(RichStringHtml, VmlCommentText) {
    TRichString s = Html(u"<div><font face=\"Tahoma\" size=\"160\" color=\"auto\"><b>Author:</b></font>"
                         u"<font face=\"Tahoma\" size=\"160\" color=\"auto\">\nnote</font></div>",
                         true);
    // The line feed before note is read as a blank, which belongs to the second run: "Author:" has
    // seven characters, so that run starts at 7.
    EXPECT_EQ(s.Value, u"Author: note");
    ASSERT_EQ(s.RunCount(), 2);
    EXPECT_EQ(s.GetRun(0).Font.Name, u"Tahoma");
    // In this mode the size attribute is in twentieths of a point, so 160 is 8 points and not a
    // step of the HTML scale.
    EXPECT_EQ(s.GetRun(0).Font.Size20, 160);
    EXPECT_TRUE(s.GetRun(0).Font.HasStyle(fsBold));
    EXPECT_EQ(s.GetRun(0).Font.Color, Base10().Color); // "auto" is no colour
    EXPECT_EQ(s.GetRun(1).FirstChar, 7);
    EXPECT_FALSE(s.GetRun(1).Font.HasStyle(fsBold));
    // An unreadable size ends the attributes: the colour after it is not read.
    EXPECT_EQ(Html(u"<font size=\"x\" color=\"red\">a", true).RunCount(), 0);
    // In the opposite order the colour has been applied before the bad size is met, so it stays
    // and makes a run.
    EXPECT_EQ(Html(u"<font color=\"red\" size=\"x\">a", true).RunCount(), 1);
}

TEST(RichStringHtml, Colours) {
    test::TFakeWorkbook wb;
    wb.Palette[2] = TUIColor::FromRgb(1, 2, 3);
    // The fake palette is black except at position 2, so the colour 1, 2, 3 can come from nowhere
    // else. Both numbers, 10 and 3, lead to it.
    EXPECT_EQ(Html(u"<font color=10>x", false, &wb).GetRun(0).Font.Color, TExcelColor::FromRGB(1, 2, 3));
    EXPECT_EQ(Html(u"<font color=3>x", false, &wb).GetRun(0).Font.Color, TExcelColor::FromRGB(1, 2, 3));
    EXPECT_EQ(Html(u"<font color=71>x", false, &wb).GetRun(0).Font.Color, TExcelColor::FromRGB(0, 0, 0));
    EXPECT_EQ(Html(u"<font color=81>x", false, &wb).RunCount(), 0); // a legacy index with no colour
    // An unknown colour name leaves the font unchanged, so there is no run.
    EXPECT_EQ(Html(u"<font color=orange>x", false, &wb).RunCount(), 0);
}

TEST(RichStringHtml, CssDeclarations) {
    // Gives 200, the base size, when there is no run, so in the cases below 200 means that the
    // declaration was ignored.
    auto size = [](std::u16string_view css) {
        TRichString s = Html(u"<font style=\"" + std::u16string(css) + u"\">x");
        return s.RunCount() ? s.GetRun(0).Font.Size20 : 200;
    };
    EXPECT_EQ(size(u"font-size:12pt"), 240);
    // CSS has 96 pixels to the inch and 72 points, so 16 pixels are 12 points, stored as 240.
    EXPECT_EQ(size(u"font-size: 16px"), 240);
    EXPECT_EQ(size(u"font-size:1in"), 1440);
    EXPECT_EQ(size(u"font-size:1pc"), 240);
    EXPECT_EQ(size(u"font-size:2.54cm"), 1440);
    EXPECT_EQ(size(u"font-size:25.4mm"), 1440);
    // Both em and percent refer to the base size: 2 * 200 = 400 and 150% of 200 is 300.
    EXPECT_EQ(size(u"font-size:2em"), 400);
    EXPECT_EQ(size(u"font-size:150%"), 300);
    EXPECT_EQ(size(u"font-size:x-large"), 360);
    EXPECT_EQ(size(u"font-size:larger"), 240);
    // The factor is 1.2 either way: 200 * 1.2 = 240 for larger, and 200 / 1.2 = 166.7, rounded to
    // 167, for smaller.
    EXPECT_EQ(size(u"font-size:smaller"), 167);
    EXPECT_EQ(size(u"font-size:12qq"), 200);
    // The number parses but is far beyond what a font size can hold, so the declaration is
    // skipped.
    EXPECT_EQ(size(u"font-size:1e300pt"), 200);
    // A value without a property name must not be paired with the name that follows it.
    EXPECT_EQ(size(u":12pt;font-size"), 200);

    // Reads the first run without testing for one, so it suits only declarations that change the
    // font; otherwise GetRun throws.
    auto font = [](std::u16string_view css) { return Html(u"<font style=\"" + std::u16string(css) + u"\">x").GetRun(0).Font; };
    EXPECT_TRUE(font(u"font-weight:700").HasStyle(fsBold));
    EXPECT_TRUE(font(u"font-style:oblique 10deg").HasStyle(fsItalic));
    EXPECT_EQ(font(u"color:#00ff00").Color, TExcelColor::FromRGB(0, 255, 0));
    TTbuFont both = font(u"font-weight:bold;font-style:italic");
    EXPECT_TRUE(both.HasStyle(fsBold) && both.HasStyle(fsItalic));
    // The light weight takes back the bold of the outer tag. The result equals the base font, so
    // no run is made.
    EXPECT_EQ(Html(u"<b><font style=\"font-weight:300\">x").RunCount(), 0);
    // Fractions of a point survive in twentieths: 10.5 * 20 = 210.
    EXPECT_EQ(Html(u"<font point-size=\"10.5\">x").GetRun(0).Font.Size20, 210);
}
