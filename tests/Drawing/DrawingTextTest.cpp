// DrawingML text values: what run, paragraph and attribute comparisons look at, empty run
// properties, default paragraph settings and the text of a paragraph.
#include <gtest/gtest.h>

#include "Source/Core/Foundation/Errors.h"
#include "Source/XlsAdapter/Drawing/DrawingText.h"
#include "common/TestUtil.h"

namespace tabulo {
namespace {

// Gives run properties a Latin typeface and a size in hundredths of a point, so 1000 is 10 points.
// The tests use it for properties that differ visibly while a comparison is expected to ignore
// them, or to make a value that is not empty.
TDrawingTextProperties Font(const char16_t* typeface, int32_t size) {
    TDrawingTextProperties p;
    p.EditFonts().Latin = TThemeTextFont::Create(typeface, u"", 0, 1);
    p.Attributes.Size = size;
    return p;
}

// Builds one run per text, each with empty properties, so paragraphs made from it differ in their
// text and in whatever else the test passes, not in run fonts.
std::vector<TDrawingTextRun> Runs(std::initializer_list<const char16_t*> texts) {
    std::vector<TDrawingTextRun> runs;
    for (const char16_t* t : texts) runs.push_back(TDrawingTextRun::Create(t, TDrawingTextProperties::Empty()));
    return runs;
}

TEST(DrawingText, RunsAndParagraphsCompareByTextAndLayout) {
    // Runs compare by their text alone.
    EXPECT_EQ(TDrawingTextRun::Create(u"a", Font(u"Arial", 1000)).CompareTo(TDrawingTextRun::Create(u"a", Font(u"Tahoma", 800))), 0);
    // An empty text sorts before a longer one. A run counts as a line break by its text, with no
    // separate flag passed to Create.
    EXPECT_LT(TDrawingTextRun::Create(u"", {}).CompareTo(TDrawingTextRun::Create(u"a", {})), 0);
    EXPECT_TRUE(TDrawingTextRun::Create(u"\n", {}).IsLineBreak());

    const TDrawingParagraphProperties props = TDrawingParagraphProperties::Default();
    const TDrawingTextParagraph a(Runs({u"x", u"y"}), props, Font(u"Arial", 1000));
    const TDrawingTextParagraph b(Runs({u"x", u"y"}), props, Font(u"Calibri", 1100));
    // End run properties take no part.
    EXPECT_EQ(a.CompareTo(b), 0);
    // A paragraph with XML of its own sorts after one without, whatever the runs.
    const TDrawingTextParagraph withXml(Runs({u"a"}), props, {}, u"<a:fld/>");
    // The run "a" would sort before "x", so a result above zero can only come from the XML. Both
    // directions are checked because a sort needs the two answers to have opposite signs.
    EXPECT_GT(withXml.CompareTo(a), 0);
    EXPECT_LT(a.CompareTo(withXml), 0);
    // Fewer runs make a paragraph different, and so does another alignment with the same runs,
    // unlike the end run properties above.
    EXPECT_NE(a.CompareTo(TDrawingTextParagraph(Runs({u"x"}), props, {})), 0);
    EXPECT_NE(a.CompareTo(TDrawingTextParagraph(Runs({u"x", u"y"}), TDrawingParagraphProperties::DefaultFor(daCenter), {})), 0);
    // Default run properties of the paragraph do not count either.
    EXPECT_EQ(props.CompareTo(props.WithDefaultRunProperties(Font(u"Arial", 1000))), 0);
    // A comparison result of 0 does not mean the two values are interchangeable: this one carries
    // default run properties that CompareTo passes over, so the flag is checked by itself.
    EXPECT_TRUE(props.WithDefaultRunProperties(Font(u"Arial", 1000)).HasDefaultRunProperties);

    // A line break within a paragraph is a run of its own. GetText joins the runs with nothing
    // between them, so three runs give "A\nB", and index 3 is one past the last run and raises.
    const TDrawingTextParagraph lines(Runs({u"A", u"\n", u"B"}), props, {});
    EXPECT_EQ(lines.GetText(), u"A\nB");
    EXPECT_EQ(lines.GetRun(2).Text, u"B");
    EXPECT_EQ(test::RaisedError([&] { (void)lines.GetRun(3); }).substr(0, 6), "other:");
    EXPECT_EQ(TDrawingTextParagraph::CreateFromText(u"one", props, {}).GetText(), u"one");
}

TEST(DrawingText, EmptyPropertiesAndAttributes) {
    EXPECT_TRUE(TDrawingTextProperties::Empty().IsEmpty());
    // One attribute is enough to make the properties non-empty. The cases that follow do the same
    // with a font, a hyperlink and an underline, which are stored outside Attributes.
    TDrawingTextProperties dirty;
    dirty.Attributes.Dirty = true;
    EXPECT_FALSE(dirty.IsEmpty());
    EXPECT_FALSE(Font(u"Arial", 1000).IsEmpty());
    TDrawingTextProperties linked;
    linked.EditOther().HyperlinkClick = TDrawingHyperlink::Create(u"http://x", u"", u"", u"", false, false, false);
    EXPECT_FALSE(linked.IsEmpty());
    TDrawingTextProperties underlined;
    underlined.EditOther().Underline = TDrawingUnderline::Create(u"<a:uLnTx/>", u"");
    EXPECT_FALSE(underlined.IsEmpty());

    // Attributes compare field by field; a null value sorts after a set one.
    TDrawingTextAttributes bold, plain;
    bold.Bold = true;
    EXPECT_LT(bold.CompareTo(plain), 0);
    EXPECT_GT(plain.CompareTo(bold), 0);
    TDrawingTextAttributes small, big;
    small.Size = 800;
    big.Size = 1000;
    EXPECT_LT(small.CompareTo(big), 0);
    // Clear has to reset the size set above, or the value would still differ from Empty().
    big.Clear();
    EXPECT_TRUE(big.Equal(TDrawingTextAttributes::Empty()));

    const TDrawingParagraphProperties d = TDrawingParagraphProperties::Default();
    // The negative indent pulls the first line back to the left of the paragraph's margin, which
    // makes it a hanging indent.
    EXPECT_EQ(d.MarginLeft, 347663);
    EXPECT_EQ(d.Indent.Emu, -342900);
    EXPECT_EQ(d.FontAlignment, 3);
    EXPECT_TRUE(d.EastAsianLineBreak && d.LatinLineBreak);
    EXPECT_TRUE(d.Alignment.IsNull());
    EXPECT_EQ(TDrawingParagraphProperties::DefaultFor(daRight).Alignment.Value(), daRight);

    // A clone must equal its source and hash alike. Another font index with the same colour is
    // enough to break equality.
    const IShapeFont minor = MakeShapeFont(1, TDrawingColor::FromTheme(tcText1));
    EXPECT_TRUE(minor->Clone()->Equals(*minor));
    EXPECT_EQ(minor->Clone()->GetHashCode(), minor->GetHashCode());
    EXPECT_FALSE(MakeShapeFont(2, TDrawingColor::FromTheme(tcText1))->Equals(*minor));
}

TEST(DrawingText, RichStrings) {
    EXPECT_TRUE(TDrawingRichString::Empty().IsEmpty());
    EXPECT_EQ(TDrawingRichString::Empty().GetText(), u"");
    // A rich string made from an empty list of paragraphs still has a value, so having a value
    // does not promise that there is a paragraph to read.
    EXPECT_TRUE(TDrawingRichString::CreateFromParagraphs({}).HasValue());
    const TDrawingRichString one = TDrawingRichString::Create(u"first");
    EXPECT_EQ(one.ParagraphCount(), 1);
    EXPECT_TRUE(one.GetParagraph(0).Properties.Alignment.IsNull());
    EXPECT_EQ(TDrawingRichString::CreateAligned(u"x", daRight).GetParagraph(0).Properties.Alignment.Value(), daRight);
    const TDrawingTextParagraph second(Runs({u"sec", u"ond"}), TDrawingParagraphProperties::Default(), {});
    const TDrawingRichString two = TDrawingRichString::CreateFromParagraphs({one.GetParagraph(0), second});
    EXPECT_EQ(two.GetText(), u"first\nsecond");
    EXPECT_FALSE(two.HasExtraXml());
    // Both strings start with the same paragraph, so the one that ends first sorts first.
    EXPECT_LT(one.Compare(two), 0);
    // ReplaceParagraph returns a new value. The check on two further down makes sure that the
    // original keeps its old second paragraph.
    const TDrawingRichString replaced = two.ReplaceParagraph(1, TDrawingTextParagraph(Runs({u"x"}), {}, {}, u"<a:fld/>"));
    EXPECT_TRUE(replaced.HasExtraXml());
    EXPECT_EQ(replaced.GetText(), u"first\nx");
    EXPECT_EQ(two.GetText(), u"first\nsecond");
    EXPECT_EQ(test::RaisedError([&] { (void)two.GetParagraph(2); }).substr(0, 6), "other:");
    // Several cell alignments share one drawing alignment: 2 and 6 both become centred, 4 and 7
    // distributed. The values 0 and 9 fall back to left instead of raising, so the mapping cannot
    // be reversed.
    const std::pair<int32_t, int32_t> alignments[] = {{1, daLeft}, {2, daCenter}, {6, daCenter}, {3, daRight},
                                                      {4, daDistributed}, {7, daDistributed}, {5, daJustified},
                                                      {0, daLeft}, {9, daLeft}};
    for (auto [cell, drawing] : alignments) EXPECT_EQ(HAlignmentToDrawingAlignment(cell), drawing) << cell;
}

} // namespace
} // namespace tabulo
