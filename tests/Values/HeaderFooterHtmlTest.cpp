#include <gtest/gtest.h>

#include "FakeWorkbook.h"
#include "HeaderFooterPage.h"
#include "Source/Core/Values/ExcelColor.h"
#include "Source/Core/Values/HeaderFooterHtml.h"
#include "Source/Core/Values/Html.h"
#include "common/TestUtil.h"

using namespace tabulo;
using namespace tabulo::test;

namespace {

// The inner HTML of the left, centre and right cells.
std::vector<std::string> Cells(const std::u16string& html) {
    std::vector<std::string> cells;
    const std::string s = U8(html);
    size_t at = 0;
    while ((at = s.find("<td ", at)) != std::string::npos) {
        const size_t open = s.find('>', at) + 1;
        const size_t close = s.find("</td>", open);
        cells.push_back(s.substr(open, close - open));
        at = close;
    }
    return cells;
}

std::vector<std::string> Render(std::u16string_view text, TFakeWorkbook* wb = nullptr,
                                const THeaderFooterRenderState& state = PageThreeOfSeven()) {
    return Cells(HeaderFooterToHtml(text, u"plots <2024>.xlsx", state, THeaderFooterFont{}, wb));
}

} // namespace

// Fields, literal ampersands and the three sections, as a page prints them.
TEST(HeaderFooterHtml, FieldsAndSections) {
    struct TCase {
        std::u16string_view Text;
        std::vector<std::string> Cells;
    } const cases[] = {
        {u"abc", {"", "abc", ""}},
        {u"&LPage &P of &N&RFile &F", {"Page 3 of 7", "", "File plots &lt;2024&gt;.xlsx"}},
        {u"&Rr&Ll&Cc", {"l", "c", "r"}},
        {u"&Cx&Ly", {"y", "x", ""}},
        {u"&D &T", {"", "5/17/2024 8:30 AM", ""}},
        {u"&Z&F on &A", {"", "/data/plots/plots &lt;2024&gt;.xlsx on Relev&eacute;s", ""}},
        {u"&P+2 &P-3 &P+x", {"", "5 0 3+x", ""}},
        // An ampersand written twice is one; the letter after it is text, not a section.
        {u"AT&&LT &&&P", {"", "AT&amp;LT &amp;3", ""}},
        // Codes the language lacks, and a lone ampersand at the end, print as written.
        {u"a&q b&l &", {"", "a&amp;q b&amp;l &amp;", ""}},
        {u"one\ntwo", {"", "one<br>two", ""}},
        // A section code repeated inside a section prints nothing.
        {u"&La&Lb&Rc", {"ab", "", "c"}},
        {u"&L&R", {"", "", ""}},
    };
    for (const TCase& c : cases) EXPECT_EQ(Render(c.Text), c.Cells) << U8(c.Text);
    EXPECT_EQ(HeaderFooterToHtml(u"", u"f.xlsx", PageThreeOfSeven(), THeaderFooterFont{}, nullptr), u"");
}

// Fonts, sizes, colours and text effects become spans; a code that changes nothing splits nothing.
TEST(HeaderFooterHtml, FormattingCodes) {
    TFakeWorkbook wb;
    wb.ThemeColors[4] = TDrawingColor::FromRgb(0x44, 0x72, 0xC4);
    struct TCase {
        std::u16string_view Text;
        std::string Center;
    } const cases[] = {
        {u"&Bbold&B plain", "<span style=\"font-weight:bold\">bold</span>&nbsp;plain"},
        {u"&I&Ux", "<span style=\"font-style:italic;text-decoration:underline\">x</span>"},
        {u"&E&Sx", "<span style=\"text-decoration:underline line-through;text-decoration-style:double\">x</span>"},
        {u"&\"Arial,Bold Italic\"x&\"-,Regular\"y",
         "<span style=\"font-family:'Arial';font-weight:bold;font-style:italic\">x</span>"
         "<span style=\"font-family:'Arial'\">y</span>"},
        {u"&\"Courier New\"x", "<span style=\"font-family:'Courier New'\">x</span>"},
        {u"&\"O'Neil\\\"z", "<span style=\"font-family:'ONeil'\">z</span>"},
        {u"&14big&8small", "<span style=\"font-size:14pt\">big</span><span style=\"font-size:8pt\">small</span>"},
        {u"&0x&999y", "xy"},
        {u"&KFF0000red&K04+000theme&K99+000auto",
         "<span style=\"color:#FF0000\">red</span><span style=\"color:#4472C4\">theme</span>auto"},
        {u"&KZZ0000x", "ZZ0000x"},
        {u"&X2&X&Y3", "<span style=\"vertical-align:super;font-size:smaller\">2</span>"
                      "<span style=\"vertical-align:sub;font-size:smaller\">3</span>"},
        {u"&12&Xn", "<span style=\"vertical-align:super;font-size:8pt\">n</span>"},
        {u"&B&B&Bx", "<span style=\"font-weight:bold\">x</span>"},
        {u"&\"Arial", ""},
    };
    for (const TCase& c : cases) {
        const std::vector<std::string> cells = Render(c.Text, &wb);
        ASSERT_EQ(cells.size(), 3u);
        EXPECT_EQ(cells[1], c.Center) << U8(c.Text);
    }
    // A tint darkens or lightens the theme colour as cell formats do.
    EXPECT_EQ(Render(u"&K04-050x", &wb)[1],
              "<span style=\"color:" + U8(ExcelColorToHtmlHex(TExcelColor::FromTheme(4, -0.5), &wb)) + "\">x</span>");
}

// Each section shows its own picture; without one &G prints nothing. The table starts in the
// default font.
TEST(HeaderFooterHtml, PicturesAndDefaultFont) {
    THeaderFooterRenderState s = PageThreeOfSeven();
    s.Pictures[0] = u"logo \"left\".png";
    EXPECT_EQ(Render(u"&L&G&Ca&Gb", nullptr, s),
              (std::vector<std::string>{"<img src=\"logo &quot;left&quot;.png\" alt=\"\">", "ab", ""}));
    const std::u16string html = HeaderFooterToHtml(u"x", u"f", s, THeaderFooterFont{u"Calibri", 11}, nullptr);
    EXPECT_EQ(U8(html).rfind("<table style=\"width:100%;border-collapse:collapse;table-layout:fixed;"
                             "font-family:'Calibri';font-size:11pt\"><tr>", 0),
              0u);
}
