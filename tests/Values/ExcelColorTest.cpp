/*
 * Checks the colour types used by cells and drawings, and the font that carries such a colour. A
 * TExcelColor is automatic, RGB, theme or indexed, and the tests follow it from its factories and
 * BIFF bytes, through a workbook's palette and theme, to a final screen colour or back to a BIFF
 * index. TDrawingColor adds presets, system colours and transforms, which are applied when it is
 * resolved. A fake workbook supplies the palette and theme entries and counts nearest-colour
 * searches; many calls pass no workbook at all to fix what happens then.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "FakeWorkbook.h"
#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Values/ExcelColor.h"
#include "Source/Core/Values/TbuFont.h"
#include "common/TestUtil.h"

using namespace tabulo;

namespace {

// Runs the callable and returns the code of the library exception it throws, or -1 if it throws
// nothing. The -1 matters because 0 is a real code that one test expects. Exceptions of other
// types pass through and fail the test.
int ColorCoreError(auto&& f) {
    try {
        f();
    } catch (const ETabuloCoreException& e) {
        return e.ErrorCode();
    }
    return -1;
}

std::u16string CoreMessageOf(auto&& f) {
    try {
        f();
    } catch (const ETabuloCoreException& e) {
        return e.Message();
    }
    return u"";
}

} // namespace

TEST(ExcelColor, KindsAndNeutralFields) {
    // Zeroed memory is already a valid colour, the automatic one, and equals what the factory
    // builds.
    TExcelColor zero{};
    EXPECT_TRUE(zero.IsAutomatic());
    EXPECT_EQ(zero, TExcelColor::AutomaticColor());

    TExcelColor rgb = TExcelColor::FromRGB(1, 2, 3);
    EXPECT_EQ(rgb.ColorType, ctRGB);
    EXPECT_EQ(rgb.RGB.ToArgbUnsigned(), 0xFF010203u);
    // Fields that belong to other kinds hold fixed neutral values. An index of -9 lies below -7,
    // the stored form of BIFF index 0, so it does not clash with that entry.
    EXPECT_EQ(rgb.Theme, -1);
    EXPECT_EQ(rgb.Index, -9);
    EXPECT_EQ(TExcelColor::FromTheme(4).RGB.ARGB, -1);
    EXPECT_EQ(TExcelColor::FromTheme(4).RGB.EmptyMarker, 0);
    // Alpha survives here, whereas FromRGB above fills in 0xFF.
    EXPECT_EQ(TExcelColor::FromUIColor(TUIColor::FromArgb(0x80, 1, 2, 3)).RGB.ToArgbUnsigned(), 0x80010203u);
}

TEST(ExcelColor, TintIsClamped) {
    EXPECT_EQ(TExcelColor::FromTheme(1, 1.5).Tint, 1);
    EXPECT_EQ(TExcelColor::FromTheme(1, -3).Tint, -1);
    // NaN fails each ordered comparison, so plain limit checks could leave it in place. It has to
    // end up inside the range from -1 to 1, and comes out as -1.
    EXPECT_EQ(TExcelColor::FromTheme(1, NAN).Tint, -1);
    EXPECT_EQ(TExcelColor::FromRGB(0, 0, 0, 0.25).Tint, 0.25);
}

TEST(ExcelColor, ThemeSlotsAreChecked) {
    // Two separate ranges are accepted, 0 to 11 and 256 to 259. The loops probe both ends of each
    // and the values just outside them.
    for (int t : {0, 11, 256, 259}) EXPECT_EQ(TExcelColor::FromTheme(t).Theme, t);
    for (int t : {-1, 12, 255, 260}) EXPECT_EQ(ColorCoreError([&] { TExcelColor::FromTheme(t); }), 165) << t;
    EXPECT_EQ(CoreMessageOf([] { TExcelColor::FromTheme(12); }),
              u"The value is invalid for TExcelColor.Theme. It must be a member of the enumeration, and not be "
              u"\"None\".");
}

TEST(ExcelColor, BiffIndexes) {
    TExcelColor c = TExcelColor::FromBiffIndex(0x7FFF);
    EXPECT_TRUE(c.IsAutomatic());
    EXPECT_EQ(c.GetAutomaticKind(), acFont);
    // BIFF index 8 is the first palette entry, so the stored index is the BIFF index minus 7.
    c = TExcelColor::FromBiffIndex(8);
    EXPECT_EQ(c.ColorType, ctIndexed);
    EXPECT_EQ(c.Index, 1);
    // BIFF 0 to 7 repeat the colours of 8 to 15. They are stored as they came (0 - 7 = -7) and
    // only GetIndex adds 8, giving 1, so the stored field and the getter can disagree.
    c = TExcelColor::FromBiffIndex(0);
    EXPECT_EQ(c.Index, -7);
    EXPECT_EQ(c.GetIndex(), 1);
    EXPECT_EQ(TExcelColor::FromBiffIndex(7).GetIndex(), 8);
    // Indexes past the palette stand for automatic colours: 64 is kind 1 and 80 is kind 20, while
    // 82 has no kind of its own and falls back to 0.
    EXPECT_EQ(TExcelColor::FromBiffIndex(64).GetAutomaticKind(), 1);
    EXPECT_EQ(TExcelColor::FromBiffIndex(80).GetAutomaticKind(), 20);
    EXPECT_EQ(TExcelColor::FromBiffIndex(82).GetAutomaticKind(), 0);
    EXPECT_EQ(TExcelColor::FromBiffIndex(0xFFFF).GetAutomaticKind(), acFont); // masked to 15 bits

    // Every automatic kind writes the BIFF index it was read from.
    for (int k = 1; k <= 20; ++k) {
        int icv = TExcelColor::AutomaticKindToBiffIndex(k);
        EXPECT_EQ(TExcelColor::FromBiffIndex(icv).GetAutomaticKind(), k);
        EXPECT_EQ(TExcelColor::FromAutomatic(k).ToBiffIndex(nullptr, 1), icv);
    }
    // Kind 0 carries no index of its own, so the second argument picks the fallback: 2 gives 65
    // and 0 gives 0x7FFF. Kind 21, one past the last, also ends at 0x7FFF.
    EXPECT_EQ(TExcelColor::FromAutomatic(0).ToBiffIndex(nullptr, 2), 65);
    EXPECT_EQ(TExcelColor::FromAutomatic(0).ToBiffIndex(nullptr, 0), 0x7FFF);
    EXPECT_EQ(TExcelColor::FromAutomatic(21).ToBiffIndex(nullptr, 1), 0x7FFF);
}

TEST(ExcelColor, CheckedIndexOutsidePalette) {
    // The palette has 56 entries. Index 57 corresponds to BIFF 57 + 7 = 64, which is automatic
    // kind 1, and the number passed in is still kept in Index.
    TExcelColor c = TExcelColor::FromIndex(57);
    EXPECT_TRUE(c.IsAutomatic());
    EXPECT_EQ(c.Automatic, 1);
    EXPECT_EQ(c.Index, 57);
    c = TExcelColor::FromIndex(0);
    EXPECT_TRUE(c.IsAutomatic());
    EXPECT_EQ(c.Automatic, 0);
    EXPECT_EQ(c.Index, 0);
    // Adding 7 to the largest int would overflow, so this input must give kind 0 without relying
    // on that sum.
    EXPECT_EQ(TExcelColor::FromIndex(2147483647).Automatic, 0);
    EXPECT_EQ(TExcelColor::FromIndex(56).GetIndex(), 56);
}

TEST(ExcelColor, WrongKindReaders) {
    TExcelColor rgb = TExcelColor::FromRGB(1, 2, 3);
    EXPECT_EQ(CoreMessageOf([&] { rgb.GetTheme(); }),
              u"Cannot read property \"TExcelColor.Theme\". The class contains a color of type \"RGB\" and the "
              u"property \"TExcelColor.Theme\" is only valid when ColorType is of kind \"Theme\".");
    // Each getter throws 163 when the colour is of another kind, so callers have to look at
    // ColorType first.
    EXPECT_EQ(ColorCoreError([&] { rgb.GetIndex(); }), 163);
    EXPECT_EQ(ColorCoreError([&] { rgb.GetAutomaticKind(); }), 163);
    EXPECT_EQ(ColorCoreError([&] { TExcelColor::FromTheme(1).GetRGB(); }), 163);
    EXPECT_EQ(ColorCoreError([&] { rgb.GetBiffThemeIndex(); }), 163);
    // The BIFF form has no 256 range: 257 becomes 1, while 11 stays as it is.
    EXPECT_EQ(TExcelColor::FromTheme(257).GetBiffThemeIndex(), 1);
    EXPECT_EQ(TExcelColor::FromTheme(11).GetBiffThemeIndex(), 11);
}

TEST(ExcelColor, Equality) {
    TExcelColor a = TExcelColor::FromAutomatic(1), b = TExcelColor::FromAutomatic(2);
    EXPECT_FALSE(a.Equals(b));
    EXPECT_TRUE(a.EqualsOrBothAutomatic(b));
    // EqualsOrBothAutomatic treats kinds 1 and 2 as the same, so a lookup based on it needs this
    // hash. GetHashCode belongs with the strict Equals.
    EXPECT_EQ(a.GetHashCodeAutomaticAsOne(), 6473);
    EXPECT_FALSE(a.EqualsOrBothAutomatic(TExcelColor::FromIndex(1)));
    EXPECT_TRUE(TExcelColor::FromIndex(3).EqualsOrBothAutomatic(TExcelColor::FromIndex(3)));
    // Tints are equal within a small tolerance: 1e-10 apart still matches and 1e-7 does not. Equal
    // colours must hash alike, so the hash cannot use the raw bits of the tint.
    EXPECT_EQ(TExcelColor::FromTheme(1, 0.1), TExcelColor::FromTheme(1, 0.1 + 1e-10));
    EXPECT_NE(TExcelColor::FromTheme(1, 0.1), TExcelColor::FromTheme(1, 0.1 + 1e-7));
    EXPECT_EQ(TExcelColor::FromTheme(1, 0.1).GetHashCode(), TExcelColor::FromTheme(1, 0.1 + 1e-10).GetHashCode());
    // Indexed colours compare the stored number, not the read-back one.
    EXPECT_NE(TExcelColor::FromBiffIndex(0), TExcelColor::FromBiffIndex(8));
    EXPECT_NE(TExcelColor::FromRGB(1, 2, 3), TExcelColor::FromRGB(1, 2, 4));
    // Automatic colours may resolve to black, but black given as RGB is still a different colour.
    EXPECT_NE(TExcelColor::FromRGB(0, 0, 0), TExcelColor::FromAutomatic(0));
}

TEST(ExcelColor, ResolvesThroughWorkbook) {
    test::TFakeWorkbook wb;
    // Palette entries count from 0 while colour indexes count from 1, so FromIndex(2) below reads
    // this entry.
    wb.Palette[1] = TUIColor::FromRgb(10, 20, 30);
    wb.Palette[0] = TUIColor::FromRgb(1, 1, 1);
    wb.ThemeColors[1] = TDrawingColor::FromRgb(200, 100, 50);
    wb.ThemeColors[4] = TDrawingColor::FromRgbWithTransforms(255, 255, 255, {TColorTransform::Create(ctLumMod, 0.75)});

    EXPECT_EQ(TExcelColor::FromIndex(2).ToUIColor(&wb), TUIColor::FromRgb(10, 20, 30));
    EXPECT_EQ(TExcelColor::FromBiffIndex(0).ToUIColor(&wb), TUIColor::FromRgb(1, 1, 1));
    EXPECT_EQ(TExcelColor::FromTheme(257).ToUIColor(&wb), TUIColor::FromRgb(200, 100, 50));
    // The theme entry is white with its luminance scaled by 0.75: 255 * 0.75 = 191.25, which gives
    // 191.
    EXPECT_EQ(TExcelColor::FromTheme(4).ToUIColor(&wb), TUIColor::FromRgb(191, 191, 191));
    // Resolving forces full opacity: the alpha of 0x10 is replaced by 0xFF.
    EXPECT_EQ(TExcelColor::FromArgb(0x10203040).ToUIColor(nullptr).ToArgbUnsigned(), 0xFF203040u);
    EXPECT_TRUE(TExcelColor::FromTheme(1).ToUIColor(nullptr).IsEmpty());
    EXPECT_TRUE(TExcelColor::FromIndex(2).ToUIColor(nullptr).IsEmpty());
    // Without a workbook there is no palette to look in, and a tint must not turn the empty result
    // into a real colour.
    EXPECT_TRUE(TExcelColor::FromIndex(2, 0.5).ToUIColor(nullptr).IsEmpty());

    // Automatic colours resolve to the system colour of their kind.
    EXPECT_EQ(TExcelColor::FromAutomatic(acFont).ToUIColor(nullptr), TUIColor::FromRgb(0, 0, 0));    // windowText
    EXPECT_EQ(TExcelColor::FromAutomatic(2).ToUIColor(nullptr), TUIColor::FromRgb(255, 255, 255));   // window
    EXPECT_EQ(TExcelColor::FromAutomatic(7).ToUIColor(nullptr), TUIColor::FromRgb(100, 100, 100));   // windowFrame
    EXPECT_EQ(TExcelColor::FromAutomatic(6).ToUIColor(nullptr), TUIColor::FromRgb(0, 0, 0));         // infoText
    EXPECT_EQ(TExcelColor::FromAutomatic(20).ToUIColor(nullptr), TUIColor::FromRgb(255, 255, 225));  // infoBk
    EXPECT_EQ(TExcelColor::FromAutomatic(14).ToUIColor(nullptr), TUIColor::FromRgb(0, 120, 215));    // highlight
    EXPECT_EQ(TExcelColor::FromAutomatic(5).ToUIColor(nullptr).ToArgbUnsigned(), 0xFF000000u);
    EXPECT_EQ(TExcelColor::FromAutomatic(0).ToUIColor(nullptr).ToArgbUnsigned(), 0xFF000000u);

    // A default colour replaces automatic colours only, tinted by the automatic colour's tint.
    TExcelColor tinted = TExcelColor::CreateUnchecked(ctAutomatic, acFont, -1, -0.5, -9, TUIColor{-1, 0});
    EXPECT_EQ(tinted.ToUIColorWithAutomatic(nullptr, TUIColor::FromRgb(255, 0, 0)), TUIColor::FromRgb(128, 0, 0));
    EXPECT_EQ(TExcelColor::FromRGB(1, 2, 3).ToUIColorWithAutomatic(nullptr, TUIColor::FromRgb(255, 0, 0)),
              TUIColor::FromRgb(1, 2, 3));
    // A positive tint lightens: red's luminance goes from 0.5 halfway to 1, which lifts green and
    // blue to 128.
    EXPECT_EQ(TExcelColor::FromRGB(255, 0, 0, 0.5).ToUIColor(nullptr), TUIColor::FromRgb(255, 128, 128));
}

TEST(ExcelColor, BiffAndPaletteIndexes) {
    test::TFakeWorkbook wb;
    // Close to the red asked for below but not equal, so the match has to come from a
    // nearest-colour search. Entry 9 is BIFF index 9 + 8 = 17.
    wb.Palette[9] = TUIColor::FromRgb(250, 0, 0);
    EXPECT_EQ(TExcelColor::FromRGB(255, 0, 0).ToBiffIndex(&wb, 0), 17);
    EXPECT_EQ(TExcelColor::FromRGB(255, 0, 0).ToPaletteIndex(&wb), 9);
    // With no workbook there is nothing to search, and the two methods answer differently:
    // 0x00FFFFFF here and 0 for the palette index.
    EXPECT_EQ(TExcelColor::FromRGB(255, 0, 0).ToBiffIndex(nullptr, 0), 0x00FFFFFF);
    EXPECT_EQ(TExcelColor::FromRGB(255, 0, 0).ToPaletteIndex(nullptr), 0);
    EXPECT_EQ(TExcelColor::FromIndex(5).ToBiffIndex(nullptr, 0), 12);
    // BIFF 3 is written back as 11, its twin in the main palette range, so the low indexes do not
    // round-trip.
    EXPECT_EQ(TExcelColor::FromBiffIndex(3).ToBiffIndex(nullptr, 0), 11);
    // Palette indexes count from 0, so index 5 becomes 4. An automatic colour has no entry and
    // gives 255.
    EXPECT_EQ(TExcelColor::FromIndex(5).ToPaletteIndex(nullptr), 4);
    EXPECT_EQ(TExcelColor::FromAutomatic(1).ToPaletteIndex(nullptr), 255);

    TColorIndexCache cache;
    // The uncached calls above used the same workbook, so the counter starts again before the
    // cache is measured.
    wb.NearestCalls = 0;
    wb.Palette[9] = TUIColor::FromRgb(255, 0, 0);
    TExcelColor red = TExcelColor::FromRGB(255, 0, 0);
    EXPECT_EQ(red.ToBiffIndexCached(&wb, 0, cache), 17);
    EXPECT_EQ(wb.NearestCalls, 1);
    // The second call is answered from the cache, which is why the search count stays at 1.
    EXPECT_EQ(red.ToBiffIndexCached(&wb, 0, cache), 17);
    EXPECT_EQ(wb.NearestCalls, 1);
    wb.Palette[9] = TUIColor::FromRgb(0, 0, 255); // the entry changed: search again
    wb.Palette[3] = TUIColor::FromRgb(255, 0, 0);
    EXPECT_EQ(red.ToBiffIndexCached(&wb, 0, cache), 11);
    EXPECT_EQ(wb.NearestCalls, 2);
    // A change in the palette count forces a new search even though entry 3 still holds the colour
    // and the answer is the same.
    wb.PaletteCount = 56; // a palette record appeared
    EXPECT_EQ(red.ToBiffIndexCached(&wb, 0, cache), 11);
    EXPECT_EQ(wb.NearestCalls, 3);
}

TEST(ExcelColor, ColorStructures) {
    // kind word, Int16 tint, index byte or RGB bytes (the XFEXT layout).
    const uint8_t rgb[] = {0, 0, 2, 0, 0x00, 0x40, 0x10, 0x20, 0x30, 0};
    // Reading starts at offset 2, past two filler bytes. Kind 2 is RGB, and the tint bytes 00 40
    // are little endian for 16384.
    TExcelColor c = TExcelColor::FromBiffColorStructShort(rgb, 2);
    EXPECT_EQ(c.ColorType, ctRGB);
    EXPECT_EQ(c.RGB.ToArgbUnsigned(), 0xFF102030u);
    EXPECT_NEAR(c.Tint, 16384 / 32767.0, 1e-12);

    const uint8_t theme[] = {3, 0, 0x01, 0x80, 4, 0, 0, 0};
    c = TExcelColor::FromBiffColorStructShort(theme, 0);
    EXPECT_EQ(c.GetTheme(), 4);
    EXPECT_EQ(c.Tint, -1); // -32767 / 32767 and below reads as -1

    const uint8_t indexed[] = {1, 0, 0, 0, 10, 0, 0, 0};
    // The index field holds a BIFF index, so 10 reads back as 10 - 7 = 3.
    EXPECT_EQ(TExcelColor::FromBiffColorStructShort(indexed, 0).GetIndex(), 3);
    const uint8_t unknown[] = {9, 0, 0, 0, 10, 0, 0, 0};
    // An unknown kind gives an automatic colour instead of an exception.
    EXPECT_TRUE(TExcelColor::FromBiffColorStructShort(unknown, 0).IsAutomatic());

    // The double-tint form with a fixed kind.
    uint8_t withDouble[12] = {0x20, 0x30, 0x40, 0};
    double tint = -0.25;
    // Copied as bytes because offset 4 of a byte array need not be aligned for a double.
    std::memcpy(withDouble + 4, &tint, 8);
    // The colour is read at offset 0 and the tint at offset 4, while the kind is given by the
    // caller as 2 and not read from the data.
    c = TExcelColor::FromBiffColorStruct(withDouble, 0, 4, 2, false, 0, 0);
    EXPECT_EQ(c.RGB.ToArgbUnsigned(), 0xFF203040u);
    EXPECT_EQ(c.Tint, -0.25);

    // Short data never reads past its end.
    const uint8_t shortData[] = {2, 0, 0, 0, 1};
    // After the kind and tint words only one byte is left, too few for an RGB colour. The next two
    // cases start past the end of the array, and put an 8 byte tint at offset 6 of 12.
    EXPECT_THROW(TExcelColor::FromBiffColorStructShort(shortData, 0), ERangeError);
    EXPECT_THROW(TExcelColor::FromBiffColorStructShort(rgb, 11), ERangeError);
    EXPECT_THROW(TExcelColor::FromBiffColorStruct(withDouble, 0, 6, 2, false, 0, 0), ERangeError);
    // A theme slot the scheme has no colour for does not abort reading.
    const uint8_t badTheme[] = {3, 0, 0, 0, 200, 0, 0, 0};
    // Slot 200 is replaced by 0 here, although FromTheme would throw for an invalid slot.
    EXPECT_EQ(TExcelColor::FromBiffColorStructShort(badTheme, 0).GetTheme(), 0);
}

TEST(ExcelColor, DrawingColorsAndWorkbookCopies) {
    test::TFakeWorkbook a, b;
    a.Palette[2] = TUIColor::FromRgb(1, 2, 3);
    b.Palette[2] = TUIColor::FromRgb(1, 2, 3);
    TExcelColor c = TExcelColor::FromIndex(3);
    // With the same colour at that entry in both palettes the index can stay. Once they differ,
    // the colour is fixed as the source workbook's RGB so that it looks the same after the copy.
    EXPECT_EQ(c.AdjustIndexedColorForWorkbook(&a, &b), c);
    b.Palette[2] = TUIColor::FromRgb(9, 9, 9);
    EXPECT_EQ(c.AdjustIndexedColorForWorkbook(&a, &b), TExcelColor::FromArgb(0xFF010203u));

    EXPECT_EQ(TExcelColor::FromAutomatic(acFont).ToDrawingColor(nullptr), TDrawingColor::FromSystem(30));
    EXPECT_EQ(TExcelColor::FromAutomatic(0).ToDrawingColor(nullptr), TDrawingColor::FromRgb(0, 0, 0));
    EXPECT_EQ(TExcelColor::FromArgb(0x11223344).ToDrawingColor(nullptr), TDrawingColor::FromRgb(0x22, 0x33, 0x44));
    a.ThemeColors[5] = TDrawingColor::FromPreset(8);
    // The theme entry is returned as it stands, still a preset, while an indexed colour is turned
    // into RGB.
    EXPECT_EQ(TExcelColor::FromTheme(5).ToDrawingColor(&a), TDrawingColor::FromPreset(8));
    EXPECT_EQ(TExcelColor::FromIndex(3).ToDrawingColor(&a), TDrawingColor::FromRgb(1, 2, 3));
    // The tint is worked into the RGB values, not carried over as a transform.
    EXPECT_EQ(TExcelColor::FromRGB(255, 0, 0, 0.5).ToDrawingColor(nullptr), TDrawingColor::FromRgb(255, 128, 128));
    EXPECT_EQ(TExcelColor::FromDrawingColor(TDrawingColor::FromPreset(114), nullptr), TExcelColor::FromRGB(255, 0, 0));
}

TEST(DrawingColor, ConstructionAndResolving) {
    EXPECT_EQ(TDrawingColor::FromRgb(255, 0, 0).ToUIColor(nullptr), TUIColor::FromRgb(255, 0, 0));
    // Alpha is dropped when a screen colour becomes a drawing colour, and an empty one, checked
    // below, turns into white.
    EXPECT_EQ(TDrawingColor::FromUIColor(TUIColor::FromArgb(0x80, 255, 0, 0)).ToUIColor(nullptr),
              TUIColor::FromRgb(255, 0, 0));
    EXPECT_EQ(TDrawingColor::Transparent().ToUIColor(nullptr).ToArgbUnsigned(), 0x00000000u);
    EXPECT_EQ(TDrawingColor::FromUIColor(TUIColor::Empty()).ToUIColor(nullptr), TUIColor::FromRgb(255, 255, 255));
    EXPECT_EQ(TDrawingColor::FromPreset(37).ToUIColor(nullptr).ToArgbUnsigned(), 0xFF8FBC8Bu);
    EXPECT_EQ(TDrawingColor::PresetColorName(37), u"dkSeaGreen");
    EXPECT_EQ(TDrawingColor::FromHsl(THSLColor::Create(120, 1, 0.5)).ToUIColor(nullptr), TUIColor::FromRgb(0, 255, 0));
    EXPECT_EQ(TDrawingColor::FromScRgb(TScRGBColor::Create(1, 0, 0)).ToUIColor(nullptr), TUIColor::FromRgb(255, 0, 0));
    EXPECT_EQ(TDrawingColor::FromSystem(1).ToUIColor(nullptr), TUIColor::FromRgb(160, 160, 160));
    EXPECT_EQ(TDrawingColor::SystemColorName(17), u"threeDHighlight");
    EXPECT_EQ(TDrawingColor::SystemColorName(12), u"");
    EXPECT_EQ(ColorCoreError([] { TDrawingColor::FromSystem(0); }), 165);
    EXPECT_EQ(ColorCoreError([] { TDrawingColor::FromPreset(141); }), 165);
    EXPECT_EQ(CoreMessageOf([] { TDrawingColor::FromRgb(1, 1, 1).Theme(); }),
              u"Cannot read property \"TDrawingColor.Theme\". The class contains a color of type \"RGB\" and the "
              u"property \"TDrawingColor.Theme\" is only valid when ColorType is of kind \"Theme\".");

    const char16_t* basic[8] = {u"black", u"white", u"red", u"lime", u"blue", u"yellow", u"fuchsia", u"aqua"};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(TDrawingColor::PresetColorName(TDrawingColor::FromBasicIndex(i).Preset()), basic[i]);
    // Only 0 to 7 name basic colours; the first index after them gives the transparent colour.
    EXPECT_EQ(TDrawingColor::FromBasicIndex(8), TDrawingColor::Transparent());

    // Legacy indexes 72 and 64 both mean system colour 30, but the way back gives 64, so 72 is not
    // preserved. System colours without a legacy index give -1.
    EXPECT_EQ(TDrawingColor::FromLegacyIndex(72), TDrawingColor::FromLegacyIndex(64));
    EXPECT_EQ(TDrawingColor::FromLegacyIndex(64).System(), 30);
    EXPECT_EQ(TDrawingColor::ToLegacyIndex(30), 64);
    EXPECT_EQ(TDrawingColor::ToLegacyIndex(1), -1);
    EXPECT_EQ(TDrawingColor::FromLegacyIndex(74), TDrawingColor::Transparent());
    EXPECT_LT(TDrawingColor::FromPreset(3).CompareTo(TDrawingColor::FromPreset(4)), 0);

    test::TFakeWorkbook wb;
    wb.ThemeColors[0] = TDrawingColor::FromRgb(255, 255, 255);
    TDrawingColor bg1 = TDrawingColor::FromTheme(256);
    bg1.Transforms = {TColorTransform::Create(ctLumMod, 0.75)};
    // Theme 256 reads entry 0 of the workbook, and the transform set on the reference itself is
    // applied after that lookup: 255 * 0.75 gives 191.
    EXPECT_EQ(bg1.ToUIColor(&wb), TUIColor::FromRgb(191, 191, 191));
    wb.ThemeColors[2] = TDrawingColor::FromTheme(0);
    // A theme entry that is itself a theme reference is not followed, even though entry 0 holds a
    // usable colour. It throws with code 0, which the helper keeps apart from its -1 for no
    // exception.
    EXPECT_EQ(ColorCoreError([&] { TDrawingColor::FromTheme(2).ToUIColor(&wb); }), 0);

    // For drawing colours -1 is the placeholder slot, which TExcelColor::FromTheme rejects.
    TDrawingColor ph = TDrawingColor::FromTheme(-1);
    ph.Transforms = {TColorTransform::Create(ctShade, 0.5)};
    TDrawingColor accent = TDrawingColor::FromTheme(4);
    accent.Transforms = {TColorTransform::Create(ctTint, 0.5)};
    // The replacement's own transforms come first and the placeholder's are added after them.
    // Transforms work in sequence, so the order is part of the result.
    TDrawingColor replaced = ph.ReplacePlaceholder(accent);
    // Fatal, because the checks below index into the list.
    ASSERT_EQ(replaced.Transforms.size(), 2u);
    EXPECT_EQ(replaced.Theme(), 4);
    EXPECT_EQ(replaced.Transforms[0].TransformType, ctTint);
    EXPECT_EQ(replaced.Transforms[1].TransformType, ctShade);
}

TEST(TbuFont, DefaultsAndEquality) {
    TTbuFont f = TTbuFont::Default();
    EXPECT_EQ(f.Name, u"Arial");
    EXPECT_EQ(f.Size20, 200);
    EXPECT_EQ(f.Color, TExcelColor::FromAutomatic(acFont));
    EXPECT_EQ(f.Style, 0);
    EXPECT_EQ(f.Underline, 0);
    EXPECT_TRUE(f.IsNotEmpty());
    TTbuFont e = TTbuFont::Empty();
    EXPECT_TRUE(e.IsEmpty());
    EXPECT_EQ(e.Size20, -1);
    EXPECT_EQ(e.Color, TExcelColor::AutomaticColor());
    EXPECT_NE(e, f);
    TTbuFont g = f;
    g.SetStyle(fsBold, true);
    EXPECT_NE(g, f);
    // Clearing the flag has to restore the exact earlier state, or equal fonts would stop
    // matching.
    g.SetStyle(fsBold, false);
    EXPECT_EQ(g, f);
    // Fonts compare colours strictly: two automatic colours of different kinds make the fonts
    // differ.
    g.Color = TExcelColor::FromAutomatic(1);
    EXPECT_NE(g, f);
}
