// Palette entries used by XFs and free entries given to their colours, the Pocket Excel XF
// record, and merging another workbook's XFs.
#include <gtest/gtest.h>

#include "Source/Core/Foundation/Errors.h"
#include "Source/XlsAdapter/Model/FontRecords.h"
#include "Source/XlsAdapter/Model/FormatRecords.h"
#include "Source/XlsAdapter/Model/GradientFill.h"
#include "Source/XlsAdapter/Model/Palette.h"
#include "Source/XlsAdapter/Model/XFList.h"
#include "Source/XlsAdapter/Model/XFRecords.h"
#include "Model/ModelTestUtil.h"

using namespace tabulo;

namespace {

// Takes list indexes and not values, so the caller has to add the border and fill first. The
// result is a cell XF with parent 0.
TRecordPtr<TXFRecord> Xf(int32_t font, int32_t border, int32_t fill, int32_t format = 0) {
    return TXFRecord::CreateFromValues(font, TTbuLinkedStyle{}, false, 0, 0, 0, false, false, false, false, true,
                                       vaBottom, haGeneral, 0, false, border, fill, format);
}

TTbuFillPattern Fill(int32_t pattern, const TExcelColor& fg, const TExcelColor& bg) {
    TTbuFillPattern f = TTbuFillPattern::InitNone();
    f.Pattern = pattern;
    f.FgColor = fg;
    f.BgColor = bg;
    return f;
}

TTbuFont FontWith(const TExcelColor& c) {
    TTbuFont f = TTbuFont::Default();
    f.Color = c;
    return f;
}

// Two XFs with indexed colours on palette entries 3 and 4 and RGB colours of their fills and fonts.
struct TColouredXFs {
    TFontRecordList Fonts;
    TBorderList Borders;
    TPatternList Fills;
    TXFRecordList List;

    TColouredXFs() {
        Fills.EnsureDefaults();
        Fonts.AddFont(TTbuFont::Default());
        // The returned index can serve as the XF's font number because list positions and file
        // numbers agree below 4.
        const int32_t font = Fonts.AddFont(FontWith(TExcelColor::FromRGB(0x11, 0x22, 0x33)));
        // Puts the plain border at index 0, which the last XF of the list uses.
        Borders.Add(TTbuBorders::InitNone());
        TTbuBorders b = TTbuBorders::InitNone();
        // Colour indexes count from 1 and palette entries from 0, so index 5 marks entry 4.
        b.Left = TTbuOneBorder::Create(bsThin, TExcelColor::FromIndex(5));
        const int32_t border = Borders.Add(b);
        const int32_t solid = Fills.AddOrReference(
            Fill(fpSolid, TExcelColor::FromRGB(0xAA, 0, 0), TExcelColor::FromRGB(0xEE, 0xEE, 0xEE))); // background unused
        // A hatch shows both colours: index 4 marks entry 3, and the RGB background asks for an
        // entry of its own.
        const int32_t hatch = Fills.AddOrReference(Fill(3, TExcelColor::FromIndex(4), TExcelColor::FromRGB(0, 0, 0xCC)));
        // The order of these XFs decides which colour gets the first free entry.
        List.Add(Xf(font, border, solid));
        List.Add(Xf(font, border, hatch));
        List.Add(Xf(0, 0, 0));
    }
};

} // namespace

TEST(XfPalette, UsedEntriesAndFreeEntriesTakeTheColours) {
    TColouredXFs x;
    // The result has as many flags as the count passed in, here 8. RGB colours mark nothing; the
    // two true flags come from the hatch's foreground and the left border.
    const std::vector<bool> used = x.List.MarkUsedPaletteColors(8, x.Fonts, x.Fills, x.Borders);
    EXPECT_EQ(used, (std::vector<bool>{false, false, false, true, true, false, false, false}));

    // Entries 5, 6 and 7 get the XFs' colours in the order met: the solid fill, the font, the
    // hatch's background; the solid fill's unused background is not among them.
    TWorkbookPalette palette;
    const TUIColor before = palette.GetColor(3, TUIColor{});
    x.List.FillFreePaletteEntries(8, palette, nullptr, x.Fonts, x.Fills, x.Borders);
    EXPECT_EQ(palette.GetColor(3, TUIColor{}), before);
    EXPECT_EQ(palette.GetColor(5, TUIColor{}), TUIColor::FromRgb(0xAA, 0, 0));
    EXPECT_EQ(palette.GetColor(6, TUIColor{}), TUIColor::FromRgb(0x11, 0x22, 0x33));
    EXPECT_EQ(palette.GetColor(7, TUIColor{}), TUIColor::FromRgb(0, 0, 0xCC));
    // Entry 8 lies just past the count of 8, which covers entries 0 to 7, so it keeps its default
    // colour.
    EXPECT_EQ(palette.GetColor(8, TUIColor{}), TPaletteRecord::DefaultPalette().GetUIColor(8));

    // Fewer colours than free entries: the rest keep theirs; a count beyond the palette is cut.
    TWorkbookPalette wide;
    x.List.FillFreePaletteEntries(500, wide, nullptr, x.Fonts, x.Fills, x.Borders);
    EXPECT_EQ(wide.GetColor(7, TUIColor{}), TUIColor::FromRgb(0, 0, 0xCC));
    EXPECT_EQ(wide.GetColor(9, TUIColor{}), TPaletteRecord::DefaultPalette().GetUIColor(9));

    // A gradient marks its first stop only.
    TXFRecordList gradients;
    TTbuFillPattern g = TTbuFillPattern::InitNone();
    g.SetGradient(CreateLinearGradient(
        {TGradientStop{0, TExcelColor::FromIndex(7)}, TGradientStop{1, TExcelColor::FromIndex(8)}}, 90));
    gradients.Add(Xf(0, 0, x.Fills.AddOrReference(g)));
    const std::vector<bool> stops = gradients.MarkUsedPaletteColors(10, x.Fonts, x.Fills, x.Borders);
    // Index 7 is entry 6. The first stop is also the colour that a gradient leaves in the plain XF
    // record, where it is written as a solid fill.
    EXPECT_TRUE(stops[6]);
    EXPECT_FALSE(stops[7]);
}

// A colour is kept once, in the order first added, and its flag can go from false to true but not
// back. 0x10 arrives as false, true, false and ends true; 0x20 arrives as true, then false, and
// stays true.
TEST(XfPalette, UsedColourDictionaryKeepsTheIndexedFlag) {
    TUsedColorDictionary d;
    d.Add(0x10, false);
    d.Add(0x20, true);
    d.Add(0x10, true);
    d.Add(0x10, false);
    d.Add(0x20, false);
    ASSERT_EQ(d.Count(), 2);
    EXPECT_EQ(d.Items()[0].ARGB, 0x10);
    EXPECT_TRUE(d.Items()[0].UsedAsIndexed);
    EXPECT_TRUE(d.Items()[1].UsedAsIndexed);
}

TEST(XfPalette, PocketExcelRecord) {
    TFormatRecordList formats;
    TBorderList borders;
    TPatternList fills;
    fills.EnsureDefaults();
    TTbuBorders b = TTbuBorders::InitNone();
    b.Left = TTbuOneBorder::Create(bsThin, TExcelColor::FromIndex(5));
    b.Bottom = TTbuOneBorder::Create(bsThick, TExcelColor::FromIndex(2));
    const int32_t border = borders.Add(b);
    const int32_t fill = fills.AddOrReference(Fill(fpSolid, TExcelColor::FromIndex(10), TExcelColor::AutomaticColor()));
    // Font number 5 is the fifth font, because number 4 does not exist. The record counts without
    // that gap and therefore gets 4.
    auto xf = TXFRecord::CreateFromValues(5, TTbuLinkedStyle{}, false, 0, 0, 0, true, false, true, true, true, vaCenter,
                                          haCenter, 0, false, border, fill, 0);
    test::TPxlRecorder pxl;
    xf->SavePxl(pxl, nullptr, formats, fills, borders);
    // Colours are written as palette entries counted from 0, one less than their index: fill 10
    // gives 9, left 5 gives 4, bottom 2 gives 1. A side without a line gets 0xFF.
    EXPECT_EQ(pxl.Bytes, (std::vector<uint8_t>{0xE0, 4, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF,
                                               2 | 4 | 8, 0,     // locked, hidden, Lotus prefix
                                               2 | 8 | 0x20, 2 | 4, // centre, wrap, middle; left and bottom lines
                                               0xFF, 0, 9, 0,       // fill: palette entry 9
                                               0xFF, 4, 1, 0xFF, 0, 0}));
    EXPECT_EQ(pxl.Bytes.size(), 23u); // id byte + the 22-byte body the reader expects

    // No fill and font numbers up to 4 as they are.
    test::TPxlRecorder plain;
    // Border 0 is the one added above, since no plain border was put into this list; fill 0 is the
    // empty default.
    Xf(3, 0, 0)->SavePxl(plain, nullptr, formats, fills, borders);
    EXPECT_EQ(plain.Bytes[1], 3);
    // Byte 15 held the fill's palette entry in the record above; 0xFF there means no fill.
    EXPECT_EQ(plain.Bytes[15], 0xFF);
}

TEST(XfMerge, CopyFromAnotherWorkbook) {
    TFormatRecordList sourceFormats, targetFormats;
    const int32_t custom = sourceFormats.AddFormat(u"0.0000");
    // The target starts with a format of its own, so the merged XF has to be given the number of
    // its format in the target. The check below therefore looks at the format text.
    targetFormats.AddFormat(u"#,##0.000");
    TBorderList sourceBorders, targetBorders;
    TPatternList sourceFills, targetFills;
    sourceFills.EnsureDefaults();
    targetFills.EnsureDefaults();
    targetBorders.Add(TTbuBorders::InitNone());
    TTbuBorders thick = TTbuBorders::InitNone();
    thick.Top = TTbuOneBorder::Create(bsThick, TExcelColor::FromIndex(3));
    sourceBorders.Add(TTbuBorders::InitNone());
    const int32_t sourceThick = sourceBorders.Add(thick);
    // The thick border already exists in the target, so the merge has to reuse this entry. The red
    // fill does not, and has to be brought over.
    const int32_t targetThick = targetBorders.Add(thick);
    const int32_t sourceRed = sourceFills.AddOrReference(Fill(fpSolid, TExcelColor::FromIndex(3), TExcelColor::AutomaticColor()));

    TXFRecordList source, target;
    target.Add(Xf(0, 0, 0));
    source.Add(Xf(0, 0, 0));
    source.Add(Xf(1, sourceThick, sourceRed, custom));
    source.Add(Xf(3, 0, 0, 999)); // a number format the source does not know
    // The 2 is the offset for the font numbers of the merged XFs. Borders, fills and formats need
    // no offset, because they are looked up by content in the target's lists.
    target.CopyFrom(source, 2, sourceFormats, sourceBorders, sourceFills, targetFormats, targetBorders, targetFills);

    // The merge empties the source list, so its XFs must not be used there afterwards. The
    // source's border and fill lists can still be read, as the fill check below does.
    EXPECT_EQ(source.Count(), 0);
    ASSERT_EQ(target.Count(), 4);
    // Font 0 stays 0 in spite of the offset.
    EXPECT_EQ(target.GetItem(1)->FontIndex, 0);
    EXPECT_EQ(target.GetItem(2)->FontIndex, 3); // 1 + 2
    EXPECT_EQ(target.GetItem(3)->FontIndex, 6); // 3 + 2, past the missing number 4
    EXPECT_EQ(targetFormats.GetFormat(target.GetItem(2)->FormatIndex), u"0.0000");
    // Format 999 cannot be looked up in the source, so the XF falls back to format 0.
    EXPECT_EQ(target.GetItem(3)->FormatIndex, 0);
    EXPECT_EQ(target.GetItem(2)->BorderIndex, targetThick);
    EXPECT_TRUE(targetFills.Ref(target.GetItem(2)->FillIndex).Equals(sourceFills.Ref(sourceRed)));
    // The cache finds the merged XFs.
    EXPECT_EQ(target.TryFind(*target.GetItem(2)), 2);
    try {
        // A list cannot be merged into itself, since CopyFrom takes the XFs out of its source; the
        // call is refused with error 0.
        target.CopyFrom(target, 0, sourceFormats, sourceBorders, sourceFills, targetFormats, targetBorders, targetFills);
        FAIL();
    } catch (const ETabuloXlsAdapterException& e) {
        EXPECT_EQ(e.ErrorCode(), 0);
    }
}
