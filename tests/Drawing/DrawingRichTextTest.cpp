// Rich strings and DrawingML text converted into each other: fonts and sizes both ways, the
// default comment font, merging of equal neighbours, empty lines, theme fonts, and where runs start
// and end when they straddle line feeds.
#include <gtest/gtest.h>

#include "Source/XlsAdapter/Drawing/DrawingRichText.h"
#include "common/TestUtil.h"

namespace tabulo {
namespace {

TTbuFont MakeFont(const char16_t* name, int32_t size20, uint16_t style = 0, int32_t scheme = fschNone) {
    TTbuFont f;
    f.Init(name, size20, TExcelColor::FromRGB(0, 0, 0), style, fuNone, 0, 0, scheme);
    return f;
}

class TTextBook final : public IDrawingTextWorkbook, public IThemeFontWorkbook {
public:
    TThemeFont Minor{TThemeTextFont::Create(u"Calibri", u"", 0, 1), {}, {}};
    TTbuFont GetDefaultFont() override { return MakeFont(u"Arial", 200); }
    IColorWorkbook* TextColorWorkbook() override { return nullptr; }
    IThemeFontWorkbook* TextThemeFonts() override { return this; }
    const TThemeFont* GetThemeFont(int32_t kind) override { return kind == 1 ? &Minor : nullptr; }
};

TRichString Rich(const char16_t* text, std::vector<TRTFRun> runs) {
    return TRichString(text, TRTFRunArray(std::move(runs)));
}

std::u16string Typeface(const TDrawingTextRun& run) {
    return run.Properties.Latin().HasValue() ? run.Properties.Latin().Value().Typeface : u"-";
}

TEST(DrawingRichText, LinesBecomeParagraphsWithTheirFonts) {
    TTextBook book;
    const TDrawingRichString d =
        RichStringToDrawingText(Rich(u"one\ntwo", {TRTFRun::Create(0, MakeFont(u"Arial", 200))}), &book, 0);
    ASSERT_EQ(d.ParagraphCount(), 2);
    for (int32_t p = 0; p < 2; ++p) {
        const TDrawingTextParagraph para = d.GetParagraph(p);
        ASSERT_EQ(para.RunCount(), 1) << p;
        EXPECT_EQ(Typeface(para.Runs[0]), u"Arial");
        EXPECT_EQ(para.Runs[0].Properties.Attributes.Size.Value(), 1000);
    }
    EXPECT_EQ(d.GetText(), u"one\ntwo");
    // Back to a rich string: one run, the same font.
    const TRichString back = DrawingTextToRichString(d, &book, nullptr);
    EXPECT_EQ(back.Value, u"one\ntwo");
    ASSERT_EQ(back.RunCount(), 1);
    EXPECT_EQ(back.RTFRuns[0].Font.Name, u"Arial");
    EXPECT_EQ(back.RTFRuns[0].Font.Size20, 200);
    EXPECT_TRUE(RichStringToDrawingText(TRichString(), &book, 0).IsEmpty());
    EXPECT_EQ(RichStringToDrawingText(TRichString(), &book, daCenter).ParagraphCount(), 1);
}

// The first run's font stands on the chart font when there is one, else on the workbook's
// default; text without set properties has no first run.
TEST(DrawingRichText, FirstRunOfAText) {
    TTextBook book;
    TDrawingTextProperties bold, big;
    bold.Attributes.Bold = true;
    big.Attributes.Size = 1400;
    const TDrawingParagraphProperties withDefaults = TDrawingParagraphProperties::Default().WithDefaultRunProperties(big);
    const auto text = [](std::vector<TDrawingTextRun> runs, const TDrawingParagraphProperties& p) {
        return TDrawingRichString::CreateFromParagraphs({TDrawingTextParagraph(std::move(runs), p, {})});
    };
    const TTbuChartFont chart = TTbuChartFont::Create(MakeFont(u"Verdana", 180));
    struct TCase {
        const char* what;
        TDrawingRichString text;
        TTbuChartFont chartFont;
        int32_t first;
        std::u16string name;
        int32_t size20;
        bool bold;
    } cases[] = {
        {"bold run on the workbook font", text({TDrawingTextRun::Create(u"a", bold)}, TDrawingParagraphProperties::Default()),
         TTbuChartFont::None(), 0, u"Arial", 200, true},
        {"bold run on the chart font", text({TDrawingTextRun::Create(u"a", bold)}, TDrawingParagraphProperties::Default()),
         chart, 0, u"Verdana", 180, true},
        {"paragraph defaults without runs", text({}, withDefaults), chart, 0, u"Verdana", 280, false},
        {"nothing set", text({TDrawingTextRun::Create(u"a", {})}, TDrawingParagraphProperties::Default()), chart, -1,
         u"", -1, false},
        {"no paragraph", TDrawingRichString::Empty(), chart, -1, u"", -1, false},
    };
    for (const TCase& c : cases) {
        const TRTFRun run = FirstRunOf(c.text, &book, nullptr, c.chartFont);
        EXPECT_EQ(run.FirstChar, c.first) << c.what;
        EXPECT_EQ(run.Font.Name, c.name) << c.what;
        EXPECT_EQ(run.Font.Size20, c.size20) << c.what;
        EXPECT_EQ(run.Font.HasStyle(fsBold), c.bold) << c.what;
    }
}

TEST(DrawingRichText, RunsWithoutFontsAndWithoutWorkbook) {
    // A template's first run gives the base properties that runs without fonts keep.
    TDrawingTextProperties base;
    base.Attributes.Size = 1400;
    const TDrawingRichString templ = TDrawingRichString::CreateFromParagraphs(
        {TDrawingTextParagraph({TDrawingTextRun::Create(u"t", base)}, TDrawingParagraphProperties::Default(), {})});
    const TDrawingRichString d = RichStringToDrawingTextFrom(TRichString(u"a\nb"), nullptr, templ);
    ASSERT_EQ(d.ParagraphCount(), 2);
    for (int32_t p = 0; p < 2; ++p) EXPECT_EQ(d.GetParagraph(p).Runs[0].Properties.Attributes.Size.Value(), 1400);

    // Without workbook, default font or reference: 8-point Tahoma.
    TDrawingTextProperties bold;
    bold.Attributes.Bold = true;
    const TRichString r = DrawingTextToRichString(
        TDrawingRichString::CreateFromParagraphs(
            {TDrawingTextParagraph({TDrawingTextRun::Create(u"x", bold), TDrawingTextRun::Create(u"y", bold)},
                                   TDrawingParagraphProperties::Default(), {})}),
        nullptr, nullptr);
    // Equal neighbours merge into one run.
    ASSERT_EQ(r.RunCount(), 1);
    EXPECT_EQ(r.RTFRuns[0].Font.Name, u"Tahoma");
    EXPECT_EQ(r.RTFRuns[0].Font.Size20, 160);
    EXPECT_TRUE(r.RTFRuns[0].Font.HasStyle(fsBold));
}

TEST(DrawingRichText, EmptyLinesAndThemeFonts) {
    TTextBook book;
    TDrawingTextProperties big;
    big.Attributes.Size = 2000;
    const TDrawingTextParagraph first({TDrawingTextRun::Create(u"a", {})}, TDrawingParagraphProperties::Default(), {});
    const TDrawingTextParagraph empty({}, TDrawingParagraphProperties::Default(), big);
    const TRichString r = DrawingTextToRichString(TDrawingRichString::CreateFromParagraphs({first, empty, first}), &book,
                                                  nullptr);
    EXPECT_EQ(r.Value, u"a\n\na");
    ASSERT_EQ(r.RunCount(), 1);
    EXPECT_EQ(r.RTFRuns[0].FirstChar, 2);
    EXPECT_EQ(r.RTFRuns[0].Font.Size20, 400);

    // "+mn-lt" is the minor font's name with scheme 1, and converts back to "+mn-lt".
    TDrawingTextProperties themed;
    themed.EditFonts().Latin = TThemeTextFont::Create(u"+mn-lt", u"", 34, 0);
    const TRichString t = DrawingTextToRichString(
        TDrawingRichString::CreateFromParagraphs(
            {TDrawingTextParagraph({TDrawingTextRun::Create(u"z", themed)}, TDrawingParagraphProperties::Default(), {})}),
        &book, nullptr);
    ASSERT_EQ(t.RunCount(), 1);
    EXPECT_EQ(t.RTFRuns[0].Font.Name, u"Calibri");
    EXPECT_EQ(t.RTFRuns[0].Font.Scheme, fschMinor);
    EXPECT_EQ(t.RTFRuns[0].Font.Family, 2);
    const TDrawingRichString again = RichStringToDrawingText(t, &book, 0);
    EXPECT_EQ(Typeface(again.GetParagraph(0).Runs[0]), u"+mn-lt");
    EXPECT_EQ(again.GetParagraph(0).Runs[0].Properties.Latin().Value().PitchFamily, 32);

    // A shape's font reference takes the theme font and its colour.
    const TShapeFont minor(1, TDrawingColor::FromRgb(255, 0, 0));
    const TRichString referenced = DrawingTextToRichString(TDrawingRichString::Create(u"q"), &book, &minor);
    ASSERT_EQ(referenced.RunCount(), 1);
    EXPECT_EQ(referenced.RTFRuns[0].Font.Name, u"Calibri");
}

TEST(DrawingRichText, RunsStraddlingLineFeeds) {
    const TTbuFont arial = MakeFont(u"Arial", 200), tahoma = MakeFont(u"Tahoma", 200),
                   courier = MakeFont(u"Courier New", 200);
    struct TCase {
        const char16_t* Text;
        std::vector<TRTFRun> Runs;
        // Per paragraph: each run's text and latin typeface, then the end properties' typeface
        // ("-" for none).
        std::vector<std::vector<std::u16string>> Expected;
    };
    const TCase cases[] = {
        // A run that spans the line feed is cut at it.
        {u"ab\ncd",
         {TRTFRun::Create(0, arial), TRTFRun::Create(1, tahoma), TRTFRun::Create(4, courier)},
         {{u"a", u"Arial", u"b", u"Tahoma", u"-"}, {u"c", u"Tahoma", u"d", u"Courier New", u"-"}}},
        // A run that starts at the line feed gives the end of the first paragraph its font.
        {u"ab\ncd",
         {TRTFRun::Create(0, arial), TRTFRun::Create(2, tahoma)},
         {{u"ab", u"Arial", u"Tahoma"}, {u"cd", u"Tahoma", u"-"}}},
        // A run that starts after the line feed.
        {u"ab\ncd",
         {TRTFRun::Create(0, arial), TRTFRun::Create(3, courier)},
         {{u"ab", u"Arial", u"-"}, {u"cd", u"Courier New", u"-"}}},
        // An empty line inside one run, and text that ends with a line feed.
        {u"a\n\nb\n",
         {TRTFRun::Create(0, arial)},
         {{u"a", u"Arial", u"-"}, {u"-"}, {u"b", u"Arial", u"-"}, {u"-"}}},
        // Runs that start late: the text before them has no font.
        {u"xy\nz",
         {TRTFRun::Create(1, tahoma)},
         {{u"x", u"-", u"y", u"Tahoma", u"-"}, {u"z", u"Tahoma", u"-"}}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const TCase& c = cases[i];
        const TDrawingRichString d = RichStringToDrawingText(Rich(c.Text, c.Runs), nullptr, 0);
        std::vector<std::vector<std::u16string>> got;
        for (int32_t p = 0; p < d.ParagraphCount(); ++p) {
            const TDrawingTextParagraph para = d.GetParagraph(p);
            std::vector<std::u16string> line;
            for (const TDrawingTextRun& run : para.Runs) {
                line.push_back(run.Text);
                line.push_back(Typeface(run));
            }
            line.push_back(para.EndRunProperties.Latin().HasValue() ? para.EndRunProperties.Latin().Value().Typeface : u"-");
            got.push_back(line);
        }
        EXPECT_EQ(got, c.Expected) << "case " << i;
    }
}

} // namespace
} // namespace tabulo
