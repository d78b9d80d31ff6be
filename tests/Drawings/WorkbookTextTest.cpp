// The drawing layer's text conversions and comment boxes against a real workbook file: the text of
// every text object of the corpus comes back through DrawingML in the workbook's own fonts and
// palette, runs without properties take the workbook's default and theme fonts, and a new comment
// box steps over the merged block of its cell.
#include <gtest/gtest.h>

#include "Source/XlsAdapter/Drawing/BinaryObjectProperties.h"
#include "Source/XlsAdapter/Drawing/Drawing.h"
#include "Source/XlsAdapter/Drawing/EscherClientData.h"
#include "Source/XlsAdapter/Drawing/EscherShapes.h"
#include "Source/XlsAdapter/Drawing/TextObject.h"
#include "Source/XlsAdapter/Model/Sheet.h"
#include "Source/XlsAdapter/Model/Workbook.h"
#include "Source/XlsAdapter/WorkbookFile/XlsFile.h"
#include "common/TestUtil.h"

namespace tabulo {
namespace {

const TTXO* TextObjectOf(TEscherContainerRecord& shape) {
    for (int32_t i = 0; i < shape.Children.Count(); ++i)
        if (auto* box = dynamic_cast<TEscherClientTextBoxRecord*>(shape.Children.Get(i)))
            return dynamic_cast<const TTXO*>(box->ClientData.get());
    return nullptr;
}

// The font a rich string shows at a position: that of the last run starting at or before it.
const TTbuFont* FontAt(const TRichString& s, int32_t position) {
    const TTbuFont* font = nullptr;
    for (int32_t i = 0; i < s.RunCount(); ++i)
        if (s.RTFRuns[i].FirstChar <= position) font = &s.RTFRuns[i].Font;
    return font;
}

struct TCounts {
    int Texts = 0, Runs = 0;
};

void CheckShapes(TEscherContainerRecord& container, TXlsFile& xls, const std::string& where, TCounts& counts,
                 int depth = 0) {
    ASSERT_LT(depth, 64);
    for (int32_t i = 0; i < container.Children.Count(); ++i) {
        auto* child = dynamic_cast<TEscherContainerRecord*>(container.Children.Get(i));
        if (!child) continue;
        CheckShapes(*child, xls, where, counts, depth + 1);
        const TTXO* txo = dynamic_cast<TEscherSpContainerRecord*>(child) ? TextObjectOf(*child) : nullptr;
        if (!txo || txo->Text.Value.empty()) continue;
        const IShapeProperties shape = BuildShapeProperties(child, u"", &xls, &xls);
        const TRichString back = shape->GetText(&xls);
        ++counts.Texts;
        ASSERT_EQ(back.Value, txo->Text.Value) << where;
        for (int32_t r = 0; r < txo->Text.RunCount(); ++r) {
            const TRTFRun& run = txo->Text.RTFRuns[r];
            // A run cannot start on a line feed in DrawingML text, nor after the last character.
            if (run.FirstChar >= back.Length() || back.Value[static_cast<size_t>(run.FirstChar)] == u'\n') continue;
            const TTbuFont* font = FontAt(back, run.FirstChar);
            ASSERT_NE(font, nullptr) << where << " run " << r;
            ++counts.Runs;
            EXPECT_EQ(font->Name, run.Font.Name) << where << " run " << r;
            EXPECT_EQ(font->Size20, run.Font.Size20) << where << " run " << r;
            EXPECT_EQ(font->Style & (fsBold | fsItalic | fsStrikeOut), run.Font.Style & (fsBold | fsItalic | fsStrikeOut))
                << where << " run " << r;
            EXPECT_EQ(font->Color.ToUIColor(&xls), run.Font.Color.ToUIColor(&xls)) << where << " run " << r;
        }
    }
}

TEST(WorkbookText, CorpusTextsComeBackInTheWorkbooksFonts) {
    TABULO_REQUIRE_CORPUS();
    TCounts counts;
    for (const auto& file : test::CorpusXlsFiles()) {
        TXlsFile xls;
        try {
            xls.Open(file);
        } catch (const std::exception&) {
            continue;
        }
        for (auto& sheet : xls.Workbook().Sheets())
            if (sheet && sheet->Drawing.IfCreated() && sheet->Drawing->Root())
                CheckShapes(*sheet->Drawing->Root(), xls, file.filename().string(), counts);
    }
    std::cout << "texts " << counts.Texts << ", runs " << counts.Runs << "\n";
    EXPECT_GT(counts.Texts, 400);
}

// Runs that set nothing stand on the workbook's default font; a font reference names the theme's
// minor font.
TEST(WorkbookText, UnsetRunsTakeTheWorkbooksFonts) {
    TXlsFile xls;
    xls.NewFile(1);
    const TTbuFont normal = xls.DefaultFont();
    TDrawingTextProperties italic;
    italic.Attributes.Italic = true;
    const TDrawingRichString text = TDrawingRichString::CreateFromParagraphs(
        {TDrawingTextParagraph({TDrawingTextRun::Create(u"x", italic)}, TDrawingParagraphProperties::Default(), {})});
    const TRichString plain = DrawingTextToRichString(text, &xls, nullptr);
    ASSERT_EQ(plain.RunCount(), 1);
    EXPECT_EQ(plain.RTFRuns[0].Font.Name, normal.Name);
    EXPECT_EQ(plain.RTFRuns[0].Font.Size20, normal.Size20);
    EXPECT_TRUE(plain.RTFRuns[0].Font.HasStyle(fsItalic));

    const TThemeFont* minor = xls.GetThemeFont(1);
    ASSERT_NE(minor, nullptr);
    const TShapeFont reference(1, TDrawingColor::FromRgb(0x12, 0x34, 0x56));
    const TRichString themed = DrawingTextToRichString(text, &xls, &reference);
    ASSERT_EQ(themed.RunCount(), 1);
    EXPECT_EQ(themed.RTFRuns[0].Font.Name, ResolveThemeFontName(minor->Latin.Typeface, &xls));
    EXPECT_EQ(themed.RTFRuns[0].Font.Color.ToUIColor(&xls), TUIColor::FromRgb(0x12, 0x34, 0x56));
}

// A new comment's box starts one column right of the merged block of its cell, on the active
// sheet; without an open sheet the workbook answers no block.
TEST(WorkbookText, StandardCommentBoxOnTheActiveSheet) {
    TXlsFile xls;
    int32_t top = 0, left = 0, bottom = 0, right = 0;
    EXPECT_FALSE(xls.GetCellMergedRange(2, 2, top, left, bottom, right));
    xls.NewFile(2);
    xls.MergeCells(5, 3, 6, 5);
    ASSERT_TRUE(xls.GetCellMergedRange(5, 4, top, left, bottom, right));
    EXPECT_EQ(std::vector<int32_t>({top, left, bottom, right}), std::vector<int32_t>({5, 3, 6, 5}));
    const auto merged = CreateStandardCommentProperties(5, 3, xls);
    EXPECT_EQ(merged->Anchor.Col1, 6);
    EXPECT_EQ(merged->Anchor.Row1, 4);
    xls.SetActiveSheet(2);
    const auto single = CreateStandardCommentProperties(5, 3, xls);
    EXPECT_EQ(single->Anchor.Col1, 4);
    // The box is 130 by 75 pixels of the sheet's default sizes.
    EXPECT_GT(single->Anchor.Col2, single->Anchor.Col1);
    EXPECT_GT(single->Anchor.Row2, single->Anchor.Row1);
}

} // namespace
} // namespace tabulo
