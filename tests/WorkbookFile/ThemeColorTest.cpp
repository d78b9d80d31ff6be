// The theme colour and tint chosen for an arbitrary colour must give that colour back when the tint
// is applied to the theme colour.
#include <gtest/gtest.h>

#include <cmath>

#include "Source/Core/Values/UIColor.h"
#include "tabulo/XlsFile.h"

using namespace tabulo;

namespace {

TEST(ThemeTest, NearestThemeColorTintLeadsBackToTheColour) {
    TXlsFile xls;
    xls.NewFile(1);
    // Lighter and darker shades of scheme colours (as the colour picker offers them) and colours of no
    // scheme: the tinted theme colour has the luminance asked for.
    struct TCase {
        int32_t Slot;   // a scheme colour to shade, or -1 for the colour itself
        double Shade;   // tint applied to it
        TUIColor Colour;
    };
    const TCase cases[] = {
        {4, 0.8, {}}, {4, 0.4, {}}, {5, -0.25, {}}, {6, -0.5, {}}, {9, 0.6, {}}, {8, -0.75, {}},
        {-1, 0, TUIColor::FromRgb(200, 30, 40)}, {-1, 0, TUIColor::FromRgb(20, 60, 20)},
        {-1, 0, TUIColor::FromRgb(250, 240, 200)},
    };
    for (const TCase& c : cases) {
        TUIColor colour = c.Colour;
        if (c.Slot >= 0) {
            const THSLColor hsl = xls.GetThemeColorRaw(c.Slot).ToUIColor(&xls).ToHSL();
            colour = THSLColor::Create(hsl.Hue, hsl.Saturation, ApplyTintToLuminance(c.Shade, hsl.Luminance)).ToUIColor();
        }
        double tint = 9;
        const int32_t index = xls.NearestThemeColor(colour, tint);
        const double target = colour.ToHSL().Luminance;
        const double base = xls.GetThemeColor(index).ToUIColor(&xls).ToHSL().Luminance;
        EXPECT_NEAR(ApplyTintToLuminance(tint, base), target, 0.01) << c.Slot << " " << c.Shade << " -> " << index;
        // A shade of a scheme colour is found as that colour with (nearly) that tint.
        if (c.Slot >= 0) {
            EXPECT_EQ(index, c.Slot);
            EXPECT_NEAR(tint, c.Shade, 0.02);
        }
    }
}

} // namespace
