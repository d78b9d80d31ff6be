/*
 * Covers both directions between HTML and plain text, along with the colour and font helpers that
 * go with them. Parsing yields a text without tags plus a list of tags, each placed by its
 * position in that text, and input it cannot make sense of is mostly kept as written instead of
 * raising an error. Encoding turns characters into entities and line breaks into the form that the
 * chosen style and HTML version ask for. Header colour codes are stricter: a malformed one throws.
 */
#include <gtest/gtest.h>

#include "FakeWorkbook.h"
#include "Source/Core/Values/Html.h"
#include "common/TestUtil.h"

using namespace tabulo;

namespace {

// Keeps the text and drops the tag list, for cases where only spacing, breaks and entities matter.
std::u16string Parsed(std::u16string_view html) { return THtmlParsedString(html).Text; }

} // namespace

TEST(Html, EntityDecoding) {
    struct Case {
        const char16_t* name;
        int32_t code; // -1: refused
    };
    // Names are case-sensitive, so eacute and Eacute are two letters and AMP is refused. The name
    // apos is refused as well, since HTML 4.01 does not define it. Numeric codes may have leading
    // zeros but must be all digits and at most 1114111, which is 0x10FFFF, the last Unicode code
    // point.
    const Case cases[] = {
        {u"amp", 38},        {u"AMP", -1},         {u"#65", 65},         {u"#x41", 65},  {u"#X1F600", 0x1F600},
        {u"#x110000", -1},   {u"#12345678", -1},   {u"#", -1},           {u"#x", -1},    {u"nbsp", 160},
        {u"eacute", 233},    {u"Eacute", 201},     {u"Dagger", 8225},    {u"euro", 8364}, {u"quot", 34},
        {u"lt", 60},         {u"gt", 62},          {u"apos", -1},        {u"thetasym", 977}, {u"#0065", 65},
        {u"#1114111", 0x10FFFF}, {u"#1114112", -1}, {u"#x10FFFF", 0x10FFFF}, {u"#xG", -1}, {u"#1a", -1},
        {u"", -1},
    };
    for (const auto& c : cases) {
        // Reset for each case so that a result from the previous one cannot pass; the code is
        // compared only where decoding succeeds.
        int32_t code = -1;
        bool ok = THtmlEntities::TryDecode(c.name, code);
        EXPECT_EQ(ok, c.code >= 0) << test::U8(c.name);
        if (ok) {
            EXPECT_EQ(code, c.code) << test::U8(c.name);
        }
    }
}

TEST(Html, EntityTableIsTheHtml401Set) {
    // Every name decodes and encodes back to itself: one name per character.
    int count = 0;
    // The counter is wider than a character on purpose: a 16-bit one would wrap at 0xFFFF and the
    // loop would not end.
    for (int32_t c = 0; c < 0x10000; ++c) {
        const char16_t* name = THtmlEntities::EntityName(char16_t(c), false);
        if (!name) continue;
        ++count;
        int32_t back = 0;
        ASSERT_TRUE(THtmlEntities::TryDecode(name, back)) << test::U8(name);
        EXPECT_EQ(back, c);
    }
    EXPECT_EQ(count, 252);
}

TEST(Html, ParsingText) {
    // Runs of blanks shrink to one and those at the ends vanish, except inside pre. An unknown
    // entity or a stray < stays in the text, while an unknown tag such as BRX is removed. Closing
    // tags without an opening one have no effect.
    const std::pair<const char16_t*, const char16_t*> cases[] = {
        {u"a &amp; b", u"a & b"},
        {u"a &unknown; b", u"a &unknown; b"},
        {u"&#x1F600;", u"\U0001F600"},
        {u"&thetasym;", u"\u03D1"},
        {u"a&b", u"a&b"},
        {u"&verylongname;x", u"&verylongname;x"},
        {u"  Hello   World  ", u"Hello World"},
        {u"<pre>a  b</pre>", u"a  b"},
        {u"<pre>a\r\n\tb</pre>", u"a\n\tb"},
        {u"A<br>B", u"A\nB"},
        {u"A<BR/>B<br clear=all>C", u"A\nB\nC"},
        {u"<p>A</p><p>B</p>", u"\nA\n\nB\n"},
        {u"a<div>b</div>c", u"a\nb\nc"},
        {u"<h1>T</h1>x", u"T\nx"},
        {u"x&nbsp;&nbsp;y", u"x  y"},
        {u"a < b", u"a < b"},
        {u"a <> b", u"a <> b"},
        {u"a<BRX>b", u"ab"},
        {u"a\n<b>b</b>", u"a b"},
        {u"</pre>a  b", u"a b"},
        {u"</ul></ol>x", u"x"},
    };
    for (auto [html, text] : cases) EXPECT_EQ(Parsed(html), text) << test::U8(html);
}

TEST(Html, ParsingTags) {
    THtmlParsedString p(u"x<b>y</b>z");
    EXPECT_EQ(p.Text, u"xyz");
    // Positions count characters of the finished text, not of the HTML: b takes effect after x, at
    // 1, and /b after y, at 2.
    EXPECT_EQ(p.Tags, (std::vector<THtmlTag>{{u"b", 1}, {u"/b", 2}}));
    EXPECT_EQ(THtmlParsedString(u"<b >x").Tags[0].Tag, u"b ");
    // A pending blank is written before a tag, so the tag applies after it.
    THtmlParsedString q(u"x <i>y");
    EXPECT_EQ(q.Text, u"x y");
    EXPECT_EQ(q.Tags[0].Position, 2);
    // A value needs quotes of either kind and a closing one, and the attribute name must match in
    // case. A name that appears inside another attribute's quoted value does not count. Any
    // failure gives an empty text.
    EXPECT_EQ(THtmlParsedString::GetAttribute(u"font face=\"Arial\" color='red'", u"color"), u"red");
    EXPECT_EQ(THtmlParsedString::GetAttribute(u"font face=\"color='x'\"", u"color"), u"");
    EXPECT_EQ(THtmlParsedString::GetAttribute(u"font color=red", u"color"), u"");
    EXPECT_EQ(THtmlParsedString::GetAttribute(u"font color='red", u"color"), u"");
    EXPECT_EQ(THtmlParsedString::GetAttribute(u"font Color='red'", u"color"), u"");
}

TEST(Html, Lists) {
    // Numbering starts at the start attribute in the style of type, so 3 gives iii and the next
    // item iv. Each level indents four blanks, and an unclosed li ends at the next one.
    EXPECT_EQ(Parsed(u"<ol type=\"i\" start=\"3\"><li>a<li>b</ol>"), u"    iii. a\n    iv. b");
    EXPECT_EQ(Parsed(u"<ul><li>a<ul><li>b</ul></ul>"), u"    \u2022 a\n        \u25E6 b");
    EXPECT_EQ(Parsed(u"<ul><li>a<ul><li>b<ul><li>c</ul></ul></ul>"),
              u"    \u2022 a\n        \u25E6 b\n            \u25AA c");
    // The line after a break aligns with the item's text: four blanks of indent plus the three
    // characters of "1. " make seven.
    EXPECT_EQ(Parsed(u"<ol><li>one<br>two</ol>"), u"    1. one\n       two");
    // Letters carry on after Z with AA for 27. A number the style cannot express, such as 0 in
    // letters or 4000 in Roman numerals, is printed in decimal.
    EXPECT_EQ(Parsed(u"<ol type=\"A\" start=\"26\"><li>z<li>aa</ol>"), u"    Z. z\n    AA. aa");
    EXPECT_EQ(Parsed(u"<ol type=\"a\" start=\"0\"><li>x</ol>"), u"    0. x");
    EXPECT_EQ(Parsed(u"<ol type=\"I\" start=\"4000\"><li>x</ol>"), u"    4000. x");
    EXPECT_EQ(Parsed(u"<ol start=\"x\"><li>x</ol>"), u"    1. x");
    // The counter stops at the largest 32-bit integer, so the second item repeats the number
    // instead of overflowing.
    EXPECT_EQ(Parsed(u"<ol start=\"2147483647\"><li>a<li>b</ol>"), u"    2147483647. a\n    2147483647. b");
    EXPECT_EQ(Parsed(u"<li>free"), u"\u2022 free");
    EXPECT_EQ(Parsed(u"<ol><li>a</ol>after"), u"    1. a\n\nafter"); // an empty line after a list

    // Deeply nested lists stop indenting further, so the text stays in proportion to the input.
    std::u16string deep;
    // Without a cap on the indent, 5000 levels of four blanks would put 20000 in front of each
    // item, or 100 million characters in all. The limit below is 400000.
    for (int k = 0; k < 5000; ++k) deep += u"<ul>";
    for (int k = 0; k < 5000; ++k) deep += u"<li>x";
    EXPECT_LT(Parsed(deep).size(), 5000u * 80);
}

TEST(Html, Encoding) {
    // HTML collapses repeated blanks, so the first stays plain and the next becomes &nbsp;. A
    // blank at either end would vanish too and is converted as well.
    EXPECT_EQ(THtmlEntities::EncodeText(u"a  b", 0), u"a &nbsp;b");
    EXPECT_EQ(THtmlEntities::EncodeText(u" a ", 0), u"&nbsp;a&nbsp;");
    // In this style the extra blanks go into one span as no-break spaces: three blanks become one
    // plain and two in the span.
    EXPECT_EQ(THtmlEntities::EncodeTextWithStyle(u"a   b", 0, esSpanBr),
              u"a <span style='mso-spacerun:yes'>\u00A0\u00A0</span>b");
    EXPECT_EQ(THtmlEntities::EncodeText(u"<x>", 0), u"&lt;x&gt;");
    EXPECT_EQ(THtmlEntities::EncodeTextWithStyle(u"'", 0, esSpanBr), u"&apos;");
    EXPECT_EQ(THtmlEntities::EncodeText(u"'", 0), u"'");
    EXPECT_EQ(THtmlEntities::EncodeText(u"é€", 0), u"&eacute;&euro;");
    EXPECT_EQ(THtmlEntities::EncodeTextWithStyle(u"é", 0, esSpanBr), u"é");
    // A carriage return with its line feed counts as one break, not two.
    EXPECT_EQ(THtmlEntities::EncodeText(u"a\r\nb", 0), u"a<br>b");
    EXPECT_EQ(THtmlEntities::EncodeText(u"a\nb", hvXhtml), u"a<br />b");
    EXPECT_EQ(THtmlEntities::EncodeTextWithStyle(u"a\nb", 0, esCharCode), u"a&#x0A;b");
    EXPECT_EQ(THtmlEntities::EncodeTextWithStyle(u"a\nb  c", 0, esBlank), u"a b  c");
    EXPECT_EQ(THtmlEntities::EncodeTextWithStyle(u"a\nb", 0, esSpanBr), u"a<br />b");
    EXPECT_EQ(THtmlEntities::EncodeText(u"", 0), u"");
}

TEST(Html, Colours) {
    EXPECT_EQ(HtmlColorToUIColor(u"#FF0000"), TUIColor::FromRgb(255, 0, 0));
    EXPECT_EQ(HtmlColorToUIColor(u"Red"), TUIColor::FromRgb(255, 0, 0));
    // Three digits are doubled, so abc reads as AABBCC. Missing digits count as zero and
    // characters after the sixth are ignored, but a bad digit among the first six gives the empty
    // colour.
    EXPECT_EQ(HtmlColorToUIColor(u"#abc").ToArgbUnsigned(), 0xFFAABBCCu);
    EXPECT_EQ(HtmlColorToUIColor(u"#f80").ToArgbUnsigned(), 0xFFFF8800u);
    EXPECT_EQ(HtmlColorToUIColor(u"#12").ToArgbUnsigned(), 0xFF120000u);
    EXPECT_EQ(HtmlColorToUIColor(u"#123456zz").ToArgbUnsigned(), 0xFF123456u);
    EXPECT_TRUE(HtmlColorToUIColor(u"#gg0000").IsEmpty());
    EXPECT_TRUE(HtmlColorToUIColor(u"orange").IsEmpty());
    EXPECT_TRUE(HtmlColorToUIColor(u"grey").IsEmpty());
    EXPECT_TRUE(HtmlColorToUIColor(u"").IsEmpty());

    EXPECT_EQ(UIColorToHtml(TUIColor::FromRgb(255, 128, 0)), u"#ff8000");
    EXPECT_EQ(UIColorToHtml(TUIColor::FromRgb(255, 0, 0)), u"red");
    // A translucent red is written in hex instead of by name, and its alpha is lost.
    EXPECT_EQ(UIColorToHtml(TUIColor::FromArgb(128, 255, 0, 0)), u"#ff0000");
    EXPECT_EQ(UIColorToHtml(TUIColor::FromRgb(0, 255, 255)), u"aqua");

    test::TFakeWorkbook wb;
    wb.Palette[4] = TUIColor::FromRgb(0x0A, 0xBC, 0xFF);
    EXPECT_EQ(ExcelColorToHtmlHex(TExcelColor::FromIndex(5), &wb), u"#0ABCFF");
    EXPECT_EQ(FormatInvariantForHtml(u"{0}-{1:X2}", {1.5, 10}), u"1.5-0A");
}

TEST(Html, HeaderColorCodes) {
    // The position points at the K. The letter and six characters after it are consumed, so it
    // ends at 8, on the t of the text.
    int32_t pos = 1;
    TExcelColor c = HeaderColorCodeToExcelColor(u"&KFF8000text", pos);
    EXPECT_EQ(c, TExcelColor::FromRGB(255, 128, 0));
    EXPECT_EQ(pos, 8);
    pos = 1;
    c = HeaderColorCodeToExcelColor(u"&K04-025text", pos);
    // The two digits choose the theme colour and the signed three digits are a tint in percent:
    // -025 becomes -0.25.
    EXPECT_EQ(c, TExcelColor::FromTheme(4, -0.25));
    pos = 1;
    c = HeaderColorCodeToExcelColor(u"&K01+050x", pos);
    EXPECT_EQ(c, TExcelColor::FromTheme(1, 0.5));
    pos = 1;
    // With no text after the code the colour comes back automatic, yet the position still moves
    // past the code.
    EXPECT_TRUE(HeaderColorCodeToExcelColor(u"&KFF8000", pos).IsAutomatic());
    EXPECT_EQ(pos, 8);
    pos = 1;
    EXPECT_THROW(HeaderColorCodeToExcelColor(u"&KGG8000x", pos), EConvertError);
    pos = 1;
    EXPECT_THROW(HeaderColorCodeToExcelColor(u"&KAB+050x", pos), EConvertError);
}

TEST(Html, FontState) {
    TFontState state;
    TTbuFont f = TTbuFont::Default();
    // Restoring with nothing saved must leave the font alone, because a closing tag can arrive
    // without its opening one.
    state.Restore(f); // nothing saved: unchanged
    EXPECT_EQ(f, TTbuFont::Default());
    state.Push(f);
    f.Size20 = 400;
    state.Restore(f);
    EXPECT_EQ(f.Size20, 200);
}
