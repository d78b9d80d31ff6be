#include "Source/XlsAdapter/Model/DefaultSizes.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "Platform/Graphics/TextMeasure.h"
#include "Source/Core/Foundation/NumberText.h"
#include "Source/Core/Foundation/Strings.h"

namespace tabulo {

namespace {

constexpr int32_t AsciiIgnoreCase = 1;

std::shared_ptr<TMeasuringFont> MeasuringFontFor(const TTbuFont& font) {
    return TMeasuringFont::Create(font.Name, (font.Style & fsBold) != 0, (font.Style & fsItalic) != 0,
                                  font.Size20 / 20.0);
}

// Measures the default font at 96 dots per inch and at the screen resolution and keeps the result
// in the workbook's cache. False when nothing can be measured on this machine.
bool MeasureAndCache(IRowColSize& provider, const TTbuFont& font, TCachedFontWidth& widths) {
    const std::shared_ptr<TMeasuringFont> f = MeasuringFontFor(font);
    if (!f) return false;
    const int32_t scaling = provider.GetScreenScaling();
    const int32_t dpi = RoundToInt32(scaling * 0.96);
    const double space = f->MeasureWidth(u" ", dpi);
    // A font of no size (possible in a damaged file) would make every column zero characters
    // wide and the column scale infinite: one pixel is the least a character takes.
    const double zero96 = std::max(1.0, MathRound(f->MeasureWidth(u"0", 96)));
    const double zeroScreen = dpi == 96 ? zero96 : std::max(1.0, MathRound(f->MeasureWidth(u"0", dpi)));
    widths = TCachedFontWidth::Create(zero96, zeroScreen, space, font, scaling);
    provider.SetCachedFontWidth(widths);
    return true;
}

} // namespace

TCachedFontWidth TCachedFontWidth::Create(double zeroWidth96, double zeroWidthScreen, double spaceWidthScreen,
                                          const TTbuFont& font, int32_t screenScaling) {
    TCachedFontWidth c;
    c.ZeroWidth96 = zeroWidth96;
    c.ZeroWidthScreen = zeroWidthScreen;
    c.SpaceWidthScreen = spaceWidthScreen;
    c.FontName = font.Name;
    c.Size20 = font.Size20;
    c.Style = font.Style;
    c.ScreenScaling = screenScaling;
    return c;
}

bool TCachedFontWidth::Matches(const TTbuFont& font, int32_t screenScaling) const {
    return ScreenScaling != 0 && ScreenScaling == screenScaling && Size20 == font.Size20 && Style == font.Style &&
           StringEquals(FontName, font.Name, AsciiIgnoreCase);
}

double ExcelMetrics::DefaultCharWidth(IRowColSize& provider, bool atScreenScaling) {
    const double s = atScreenScaling ? provider.GetScreenScaling() / 100.0 : 1.0;
    const TTbuFont font = provider.DefaultFont();
    if (s == 1 && font.Style == 0) {
        if (font.Size20 == 200 && StringEquals(font.Name, u"ARIAL", AsciiIgnoreCase)) return 7 * s;
        if (StringEquals(font.Name, u"CALIBRI", AsciiIgnoreCase)) {
            if (font.Size20 == 180 || font.Size20 == 220) return 7 * s;
            if (font.Size20 == 240) return 8 * s;
        }
    }
    if (!TMeasuringFont::Available()) return 7 * s;
    TCachedFontWidth widths = provider.GetCachedFontWidth();
    if (widths.Matches(font, provider.GetScreenScaling()) || MeasureAndCache(provider, font, widths))
        return atScreenScaling ? widths.ZeroWidthScreen : widths.ZeroWidth96;
    return 7 * s;
}

double ExcelMetrics::DefaultSpaceWidth(IRowColSize& provider) {
    const TTbuFont font = provider.DefaultFont();
    TCachedFontWidth widths = provider.GetCachedFontWidth();
    if (widths.Matches(font, provider.GetScreenScaling()) || MeasureAndCache(provider, font, widths))
        return widths.SpaceWidthScreen;
    // Without fonts to measure: a blank of the usual default fonts.
    return 3 * provider.GetScreenScaling() / 100.0;
}

double ExcelMetrics::FormulaDisplayFactor(IRowColSize& provider) { return provider.GetShowFormulaText() ? 0.5 : 1; }

double ExcelMetrics::ColumnScale(IRowColSize& provider) {
    return provider.GetSizeFactorFirst() * FormulaDisplayFactor(provider) * 33.358 * 7 /
           DefaultCharWidth(provider, false);
}

double ExcelMetrics::RowScale(IRowColSize& provider) { return provider.GetSizeFactorSecond() * 14.83; }

int32_t DefaultRowHeightForFont(const TTbuFont& font) {
    if (font.Size20 < 160) {
        static constexpr int32_t SmallFonts[9] = {105, 105, 105, 120, 135, 165, 165, 180, 180};
        int32_t points = RoundToInt32(font.Size20 / 20.0);
        if (points < 0) points = 0;
        return SmallFonts[points];
    }
    if (font.Size20 == 200 && font.Style == 0 &&
        (StringEquals(font.Name, u"ARIAL", AsciiIgnoreCase) ||
         StringEquals(font.Name, u"TIMES NEW ROMAN", AsciiIgnoreCase)))
        return 255;
    double height;
    if (const std::shared_ptr<TMeasuringFont> f = MeasuringFontFor(font))
        height = f->Height(75);
    else
        // No fonts to measure with: the line spacing of the common sans-serif faces.
        height = font.Size20 / 20.0 * 1.15 * 75 / 72;
    const double twips = std::trunc(height * 20.87 + 5);
    // Sizes come from the file: a huge one must not overflow the result.
    return twips >= INT32_MAX ? INT32_MAX : int32_t(twips);
}

} // namespace tabulo
