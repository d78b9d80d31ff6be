/*
 * Checks the colour value types: packing to and from integers, conversion to HSL and scRGB and
 * back, and the transforms that change one aspect of a colour. Most expectations are exact bytes,
 * so they also fix the rounding, the clamping of out-of-range input and the treatment of the empty
 * colour. The last tests cover the tint arithmetic, the limits of the colour indexes and the
 * ordering of small value records.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Source/Core/Values/ShapeValues.h"
#include "Source/Core/Values/UIColor.h"

using namespace tabulo;

namespace {
TUIColor Rgb(uint8_t r, uint8_t g, uint8_t b) { return TUIColor::FromRgb(r, g, b); }
} // namespace

TEST(UIColor, Win32ColorsAndSystemTable) {
    // Win32 colours keep red in the lowest byte, so 0x000000FF is pure red and the result gets
    // full alpha.
    EXPECT_EQ(TUIColor::FromWin32Color(0x000000FF).ToArgbUnsigned(), 0xFFFF0000u);
    EXPECT_EQ(TUIColor::FromWin32Color(0x00332211).ToArgbUnsigned(), 0xFF112233u);
    EXPECT_TRUE(TUIColor::FromWin32Color(0x1FFFFFFF).IsEmpty());
    // With 0xFF in the top byte the low byte is an index into the system colours.
    EXPECT_EQ(TUIColor::FromWin32Color(0xFF00000D), Rgb(0, 120, 215));
    EXPECT_EQ(TUIColor::FromWin32Color(0xFF000018), Rgb(255, 255, 225));
    EXPECT_EQ(TUIColor::FromWin32Color(0xFF000013), Rgb(67, 78, 84));
    EXPECT_EQ(TUIColor::FromWin32Color(0xFF00001E), Rgb(240, 240, 240));
    EXPECT_EQ(TUIColor::FromWin32Color(0xFF000019), Rgb(255, 255, 255));
    // Index 0x1F is one past the last valid system colour, 30, and falls back to white.
    EXPECT_EQ(TUIColor::FromWin32Color(0xFF00001F), Rgb(255, 255, 255));
    EXPECT_EQ(TUIColor::FromWin32Color(0x20000000), Rgb(255, 255, 255));
}

TEST(UIColor, EmptyAndPackedValues) {
    TUIColor e = TUIColor::Empty();
    EXPECT_TRUE(e.IsEmpty());
    EXPECT_EQ(e.ToArgb(), 0x00FFFFFF);
    EXPECT_EQ(e.GetA(), 0);
    EXPECT_EQ(e.GetR(), 255);
    // A value-initialised colour has all bits zero, while the empty colour is transparent white,
    // so the two must not compare equal.
    TUIColor zero{};
    EXPECT_FALSE(zero.IsEmpty());
    EXPECT_NE(zero, e);
    // The value passes through a signed 32-bit integer, so an alpha of 0x80 or more gives a
    // negative number.
    EXPECT_EQ(TUIColor::FromArgbValue(0x80FF0000u).ToInt64(), int64_t(int32_t(0x80FF0000u)));
    EXPECT_EQ(TUIColor::WithAlpha(0x10, Rgb(1, 2, 3)).ToArgbUnsigned(), 0x10010203u);
    EXPECT_EQ(SwapRedBlue(0x00112233), 0x00332211u);
    // The alpha byte is dropped by the swap, not carried over.
    EXPECT_EQ(SwapRedBlue(0xFF112233), 0x00332211u);
}

TEST(UIColor, HslMatchesColorsys) {
    struct Case {
        int r, g, b;
        double h, s, l;
    };
    const Case cases[] = {
#include "HslCases.inc"
    };
    for (const auto& c : cases) {
        THSLColor hsl = Rgb(c.r, c.g, c.b).ToHSL();
        EXPECT_NEAR(hsl.Hue, c.h, 1e-9) << c.r << "," << c.g << "," << c.b;
        EXPECT_NEAR(hsl.Saturation, c.s, 1e-9) << c.r << "," << c.g << "," << c.b;
        EXPECT_NEAR(hsl.Luminance, c.l, 1e-9) << c.r << "," << c.g << "," << c.b;
        // Every byte colour survives the trip through HSL.
        THSLColor back = THSLColor::Create(hsl.Hue, hsl.Saturation, hsl.Luminance);
        EXPECT_EQ(back.ToUIColor(), Rgb(c.r, c.g, c.b));
    }
    EXPECT_DOUBLE_EQ(Rgb(128, 128, 128).ToHSL().Luminance, 128 / 255.0);
}

TEST(UIColor, HslCreateNormalises) {
    // Hue wraps around the circle, so -30 becomes 330, whereas saturation is clamped, so 1.5
    // becomes 1.
    THSLColor c = THSLColor::Create(-30, 1.5, 0.5);
    EXPECT_EQ(c.Hue, 330);
    EXPECT_EQ(c.Saturation, 1);
    EXPECT_EQ(c.Luminance, 0.5);
    EXPECT_EQ(c.ToUIColor(), Rgb(255, 0, 128));
    EXPECT_EQ(THSLColor::Create(-360, 0, 0).Hue, 0);
    // A remainder of -360 by 360 is negative zero in floating point; the hue has to come out as
    // plain zero.
    EXPECT_FALSE(std::signbit(THSLColor::Create(-360, 0, 0).Hue));
    // The wide tolerance only asks that a huge negative hue ends up finite and within one turn of
    // zero.
    EXPECT_NEAR(THSLColor::Create(-1e300, 0, 0).Hue, 0, 360);
    EXPECT_EQ(THSLColor::Create(725, 0, 0).Hue, 5);
    EXPECT_EQ(THSLColor::Create(0, NAN, NAN).ToUIColor(), Rgb(255, 255, 255));
}

TEST(UIColor, ScRgbRoundTrip) {
    // The three channels run through different values at once, so a swapped channel would show up
    // as well as a rounding loss.
    for (int v = 0; v < 256; v += 5) EXPECT_EQ(Rgb(v, 255 - v, v / 2).ToScRGB().ToUIColor(), Rgb(v, 255 - v, v / 2));
    EXPECT_NEAR(Rgb(255, 0, 0).ToScRGB().ScR, 1.0, 1e-12);
    EXPECT_NEAR(SrgbToLinear(0.5), 0.21404114048223255, 1e-12);
}

TEST(UIColor, Transforms) {
    const TUIColor white = Rgb(255, 255, 255), red = Rgb(255, 0, 0);
    auto apply = [](int type, double k, TUIColor c) { return TColorTransform::Apply({type, k}, c); };
    EXPECT_EQ(apply(ctLumMod, 0.75, white), Rgb(191, 191, 191));
    // Shade works on linear light: half of full linear intensity encodes to 188, where halving the
    // byte would give about 128.
    EXPECT_EQ(apply(ctShade, 0.5, white), Rgb(188, 188, 188));
    EXPECT_EQ(apply(ctAlpha, 0.5, red).ToArgbUnsigned(), 0x80FF0000u); // 127.5 rounds to even 128
    EXPECT_EQ(apply(ctTint, 0, Rgb(0, 0, 0)), white);
    EXPECT_EQ(apply(ctInv, 0, red), Rgb(0, 255, 255));
    EXPECT_EQ(apply(ctComp, 0, red), Rgb(0, 255, 255));
    EXPECT_EQ(apply(ctGray, 0, red), Rgb(128, 128, 128));
    EXPECT_EQ(apply(ctRedMod, 0, red), Rgb(0, 0, 0));
    EXPECT_EQ(apply(ctGreen, 1, red), Rgb(255, 255, 0));
    EXPECT_EQ(apply(ctBlueOff, 1, red), Rgb(255, 0, 255));
    // Gamma encodes a linear value, taking 55 to 128, and the inverse below decodes it; 0 and 255
    // stay fixed.
    EXPECT_EQ(apply(ctGamma, 0, Rgb(0, 255, 55)), Rgb(0, 255, 128));
    EXPECT_EQ(apply(ctInvGamma, 0, Rgb(0, 255, 128)), Rgb(0, 255, 55));
    EXPECT_EQ(apply(ctHue, 120, red), Rgb(0, 255, 0));
    // Red has luminance 0.5, so at half saturation its channels become 0.75 and 0.25, that is
    // 191.25 and 63.75 before rounding.
    EXPECT_EQ(apply(ctSatMod, 0.5, red), Rgb(191, 64, 64));
    // An unknown transform type returns the colour untouched, alpha included.
    EXPECT_EQ(apply(99, 0.5, TUIColor::FromArgb(7, 1, 2, 3)), TUIColor::FromArgb(7, 1, 2, 3));
    // Transforms keep the colour's alpha.
    EXPECT_EQ(apply(ctLumOff, 0.1, TUIColor::FromArgb(0x40, 255, 0, 0)).GetA(), 0x40);
    // The empty colour counts as transparent white.
    EXPECT_EQ(apply(ctLumMod, 0.75, TUIColor::Empty()).ToArgbUnsigned(), 0x00BFBFBFu);
}

TEST(UIColor, AlphaTransformsClampToAByte) {
    const TUIColor half = TUIColor::FromArgb(128, 10, 20, 30);
    auto alpha = [&](int type, double k) { return TColorTransform::Apply({type, k}, half).GetA(); };
    EXPECT_EQ(alpha(ctAlpha, 1.5), 255);
    EXPECT_EQ(alpha(ctAlpha, -0.5), 0);
    // NaN has to end as 0, since it passes neither comparison of an ordinary clamp.
    EXPECT_EQ(alpha(ctAlpha, NAN), 0);
    EXPECT_EQ(alpha(ctAlphaOff, 0.9), 255);
    EXPECT_EQ(alpha(ctAlphaOff, -0.9), 0);
    EXPECT_EQ(alpha(ctAlphaOff, 0.1), 154); // 128 + 25.5 = 153.5 rounds to even 154
    EXPECT_EQ(alpha(ctAlphaMod, 3), 255);
    EXPECT_EQ(alpha(ctAlphaMod, -1), 0);
    EXPECT_EQ(alpha(ctAlphaMod, 0.5), 64);
    // An alpha transform leaves the colour bytes 10, 20, 30 as they were.
    EXPECT_EQ(TColorTransform::Apply({ctAlpha, 1.5}, half).ToArgbUnsigned() & 0xFFFFFF, 0x0A141Eu);
}

TEST(UIColor, HueOffsetTurnsAroundTheWheel) {
    const TUIColor red = TUIColor::FromRgb(255, 0, 0);
    auto hueOff = [&](double k) { return TColorTransform::Apply({ctHueOff, k}, red); };
    EXPECT_EQ(hueOff(-120), TUIColor::FromRgb(0, 0, 255)); // 240 degrees, not clamped to 0 (red)
    EXPECT_EQ(hueOff(480), TUIColor::FromRgb(0, 255, 0));  // 120 degrees, not clamped to 360 (red)
    EXPECT_EQ(hueOff(360), red);
    // Green lies at 120 degrees, so doubling the hue gives 240, which is blue.
    EXPECT_EQ(TColorTransform::Apply({ctHueMod, 2}, TUIColor::FromRgb(0, 255, 0)), TUIColor::FromRgb(0, 0, 255));
}

TEST(UIColor, TintAndDistanceHelpers) {
    // A negative tint scales the luminance by one plus the tint, 0.8 * 0.5 = 0.4. A positive one
    // moves it towards 1 by that share of the gap, 0.4 + 0.6 * 0.5 = 0.7. Results stay at or below
    // 1 even for a tint of 2 or a luminance of 7.
    EXPECT_DOUBLE_EQ(ApplyTintToLuminance(-0.5, 0.8), 0.4);
    EXPECT_DOUBLE_EQ(ApplyTintToLuminance(0.5, 0.4), 0.7);
    EXPECT_DOUBLE_EQ(ApplyTintToLuminance(2, 0.4), 1.0);
    EXPECT_DOUBLE_EQ(ApplyTintToLuminance(0.5, 7), 1.0);
    // The inverse takes the target first and the base second: (0.7 - 0.4) / (1 - 0.4) = 0.5.
    EXPECT_DOUBLE_EQ(TintBetweenLuminances(0.7, 0.4), 0.5);
    EXPECT_DOUBLE_EQ(TintBetweenLuminances(0.4, 0.8), -0.5);
    EXPECT_EQ(TintBetweenLuminances(0.5, 0.5), 0);
    EXPECT_EQ(TintBetweenLuminances(0.5, 1), -0.5);
    // The base of 1.2 counts as 1, so there is no difference left to express.
    EXPECT_EQ(TintBetweenLuminances(1, 1.2), 0);
    EXPECT_EQ(TintBetweenLuminances(0.3, 0), 0.3);
    for (double t : {-0.9, -0.3, 0.2, 0.75})
        EXPECT_NEAR(ApplyTintToLuminance(TintBetweenLuminances(ApplyTintToLuminance(t, 0.6), 0.6), 0.6),
                    ApplyTintToLuminance(t, 0.6), 1e-12);
    EXPECT_EQ(HslColorDistance(1, 30, 1, 30), 0);
    EXPECT_NEAR(HslColorDistance(1, 0, 1, 90), 132, 1e-9);
    // The distance is not symmetric, so callers must keep the order of the two colours.
    EXPECT_NE(HslColorDistance(1, 0, 0.5, 60), HslColorDistance(0.5, 60, 1, 0));
}

TEST(UIColor, NamesAndRanges) {
    EXPECT_EQ(ColorTypeName(3), u"Indexed");
    EXPECT_EQ(ColorTypeName(4), u"");
    EXPECT_EQ(DrawingColorTypeName(3), u"scRGB");
    EXPECT_EQ(DrawingColorTypeName(-1), u"");
    // Valid theme indexes lie in two separate ranges, and these values are their edges; 12 and 255
    // fall into the gap between them.
    for (int v : {-1, 0, 11, 256, 259}) EXPECT_TRUE(IsValidThemeColor(v)) << v;
    for (int v : {-2, 12, 255, 260}) EXPECT_FALSE(IsValidThemeColor(v)) << v;
    EXPECT_TRUE(IsValidSystemColor(30));
    EXPECT_FALSE(IsValidSystemColor(31));
    EXPECT_TRUE(IsValidPresetColor(140));
    EXPECT_FALSE(IsValidPresetColor(141));
}

TEST(UIColor, ValueRecordComparisons) {
    // Values that differ by about 1e-14 compare as equal, and the type is compared before the
    // value.
    EXPECT_EQ(TColorTransform::Create(1, 0.5).CompareTo(TColorTransform::Create(1, 0.5 + 1e-14)), 0);
    EXPECT_EQ(TColorTransform::Create(1, 0.5).CompareTo(TColorTransform::Create(2, 0.1)), -1);
    EXPECT_EQ(TColorTransform::Create(1, 0.6).CompareTo(TColorTransform::Create(1, 0.5)), 1);
    EXPECT_EQ(THSLColor::Create(10, 0.5, 0.5), THSLColor::Create(10, 0.5, 0.5));
    EXPECT_EQ(THSLColor::Create(10, 0.5, 0.5).GetHashCode(), THSLColor::Create(10, 0.5, 0.5).GetHashCode());
    EXPECT_EQ(TScRGBColor::Create(0.1, 0.2, 0.3).CompareTo(TScRGBColor::Create(0.1, 0.2, 0.4)), -1);
    EXPECT_EQ(TLineArrow::Default(), TLineArrow::Create(0, 1, 1));
    // The second field decides before the third, so 2 against 1 settles the order although 1 is
    // less than 3.
    EXPECT_FALSE(TLineArrow::Create(0, 2, 1).LessThan(TLineArrow::Create(0, 1, 3)));
    EXPECT_TRUE(TLineArrow::Create(0, 1, 3).LessThan(TLineArrow::Create(0, 2, 1)));
    TScrollBarData s;
    s.InitDefault();
    EXPECT_EQ(s.Dx, 16);
    EXPECT_TRUE(s.HasValue());
    EXPECT_TRUE(TScrollBarData::CreateEmpty().IsEmpty());
    EXPECT_TRUE(TScrollBarData::Create(0, 100, 1, 10, 16, true).Horizontal);
}
