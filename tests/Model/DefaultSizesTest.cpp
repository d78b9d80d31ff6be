// Default character widths and row heights from the default font, measured with the installed
// metric-compatible fonts (Carlito for Calibri, Liberation for Arial and Times New Roman).
#include <gtest/gtest.h>

#include <cmath>

#include "Platform/Graphics/TextMeasure.h"
#include "Source/XlsAdapter/Model/DefaultSizes.h"
#include "common/TestUtil.h"

using namespace tabulo;

namespace {

// In-memory IRowColSize whose font, scaling, factors and width cache a test sets directly. It
// starts at 100 % scaling, with formula text off and both factors 1. Storing a cached width is
// counted, so a test can tell a fresh measurement from a value taken out of the cache.
class TFakeSizes final : public IRowColSize {
public:
    TTbuFont Font;
    int32_t Scaling = 100;
    bool ShowFormulas = false;
    double FactorFirst = 1;
    double FactorSecond = 1;
    TCachedFontWidth Cache;
    int CacheWrites = 0;

    int32_t GetDefaultRowHeightEx(bool) override { return 255; }
    bool IsEmptyRow(int32_t) override { return true; }
    int32_t GetRowHeightHiddenZero(int32_t, bool) override { return 255; }
    int32_t GetColWidthHiddenZero(int32_t, bool) override { return 2048; }
    TCachedFontWidth GetCachedFontWidth() override { return Cache; }
    void SetCachedFontWidth(const TCachedFontWidth& value) override {
        Cache = value;
        ++CacheWrites;
    }
    int32_t GetDefaultColWidth() override { return 2048; }
    void SetDefaultColWidth(int32_t) override {}
    bool GetShowFormulaText() override { return ShowFormulas; }
    void SetShowFormulaText(bool value) override { ShowFormulas = value; }
    TTbuFont DefaultFont() override { return Font; }
    double GetSizeFactorFirst() override { return FactorFirst; }
    void SetSizeFactorFirst(double value) override { FactorFirst = value; }
    double GetSizeFactorSecond() override { return FactorSecond; }
    void SetSizeFactorSecond(double value) override { FactorSecond = value; }
    int32_t GetScreenScaling() override { return Scaling; }
    void SetScreenScaling(int32_t value) override { Scaling = value; }
};

// Sizes are twentieths of a point, so 220 means 11 points. Colour stays automatic and underline
// none; tests vary only name, size and style.
TTbuFont MakeFont(const std::u16string& name, int32_t size20, uint16_t style = 0) {
    TTbuFont f;
    f.Init(name, size20, TExcelColor::FromAutomatic(acFont), style, fuNone, 0, 0, fschNone);
    return f;
}

// Skips unless fontconfig resolves the name to the expected metric-compatible family.
#define REQUIRE_FAMILY(name, family)                                                                       \
    do {                                                                                                   \
        auto probe = TMeasuringFont::Create(name, false, false, 10);                                       \
        if (!probe || probe->FamilyName() != family) GTEST_SKIP() << family << " is not installed";       \
    } while (0)

} // namespace

TEST(DefaultSizes, WellKnownFontsNeedNoMeasuring) {
    TFakeSizes sizes;
    struct TCase {
        const char16_t* Name;
        int32_t Size20;
        double Width;
    } cases[] = {{u"Calibri", 220, 7}, {u"CALIBRI", 180, 7}, {u"Calibri", 240, 8}, {u"arial", 200, 7}};
    // Scaling stays at 100 here, so the screen width (true) and the width at 96 dots per inch
    // (false) must agree. The mixed letter case of the names checks that the lookup ignores case.
    for (const TCase& c : cases) {
        sizes.Font = MakeFont(c.Name, c.Size20);
        EXPECT_EQ(ExcelMetrics::DefaultCharWidth(sizes, false), c.Width) << test::U8(c.Name) << c.Size20;
        EXPECT_EQ(ExcelMetrics::DefaultCharWidth(sizes, true), c.Width);
    }
    // The counter is the proof: a measured width would have been stored in the cache, as the next
    // test shows.
    EXPECT_EQ(sizes.CacheWrites, 0);
}

TEST(DefaultSizes, OtherFontsAreMeasuredOnceAndCached) {
    REQUIRE_FAMILY(u"Arial", "Liberation Sans");
    REQUIRE_FAMILY(u"Calibri", "Carlito");
    TFakeSizes sizes;
    // Arial 10 at 150 %: the fixed width holds only at 100 %. "0" advances 1139/2048 em.
    sizes.Font = MakeFont(u"Arial", 200);
    sizes.Scaling = 150;
    // 150 % of 96 dots per inch is 144, so 10 points are 20 pixels and the zero is 11.12 pixels
    // wide, rounded to 11.
    EXPECT_EQ(ExcelMetrics::DefaultCharWidth(sizes, true), std::round(1139.0 / 2048 * 10 * 144 / 72));
    EXPECT_EQ(sizes.CacheWrites, 1);
    // One measurement fills the widths for both resolutions: 1139/2048 of 13.33 pixels is 7.42,
    // kept as 7, beside the 11 for the screen.
    EXPECT_EQ(sizes.Cache.ZeroWidth96, 7);
    EXPECT_EQ(sizes.Cache.ZeroWidthScreen, 11);
    // The space width is kept unrounded, about 5.56 pixels, hence the tolerance.
    EXPECT_NEAR(sizes.Cache.SpaceWidthScreen, 569.0 / 2048 * 10 * 144 / 72, 1e-9);
    EXPECT_EQ(sizes.Cache.ScreenScaling, 150);
    // This width and the space width below come from the entry just stored, so the write count
    // stays at 1.
    EXPECT_EQ(ExcelMetrics::DefaultCharWidth(sizes, false), 7);
    EXPECT_NEAR(ExcelMetrics::DefaultSpaceWidth(sizes), sizes.Cache.SpaceWidthScreen, 1e-12);
    EXPECT_EQ(sizes.CacheWrites, 1);

    // A cache for the font (name in any case) is used as it stands.
    sizes.Cache.ZeroWidthScreen = 42;
    // 42 cannot result from measuring this font, so getting it back shows that the entry was
    // accepted despite the changed letter case.
    sizes.Cache.FontName = u"ARIAL";
    EXPECT_EQ(ExcelMetrics::DefaultCharWidth(sizes, true), 42);
    // Another scaling measures again.
    sizes.Scaling = 200;
    // The planted 42 is dropped because its entry was made for 150 %. At 192 dots per inch the
    // zero is 14.83 pixels wide, rounded to 15.
    EXPECT_EQ(ExcelMetrics::DefaultCharWidth(sizes, true), std::round(1139.0 / 2048 * 10 * 192 / 72));
    EXPECT_EQ(sizes.CacheWrites, 2);

    // Calibri 10 is no well-known size: 1038/2048 em at 13.33 pixels.
    TFakeSizes calibri;
    calibri.Font = MakeFont(u"Calibri", 200);
    EXPECT_EQ(ExcelMetrics::DefaultCharWidth(calibri, false), 7);
    EXPECT_EQ(calibri.CacheWrites, 1);
    calibri.Font = MakeFont(u"Calibri", 440, fsBold);
    // The cache still holds Calibri 10, so the new size and style must cause a second write. 22
    // points are 29.33 pixels, which gives 14.87, rounded to 15; the bold face is expected to have
    // the same 1038 advance.
    EXPECT_EQ(ExcelMetrics::DefaultCharWidth(calibri, false), std::round(1038.0 / 2048 * 22 * 96 / 72));
    EXPECT_EQ(calibri.CacheWrites, 2);
}

TEST(DefaultSizes, RowHeightOfAFont) {
    // These heights are checked ahead of the font requirement, so they must hold whatever fonts
    // are installed. Size 20 is 1 point, and a negative size gets the same 105.
    EXPECT_EQ(DefaultRowHeightForFont(MakeFont(u"Arial", 140)), 180); // 7 points
    EXPECT_EQ(DefaultRowHeightForFont(MakeFont(u"Arial", 20)), 105);
    EXPECT_EQ(DefaultRowHeightForFont(MakeFont(u"Arial", 90)), 135); // 4.5 points rounds to 4
    EXPECT_EQ(DefaultRowHeightForFont(MakeFont(u"Arial", -1)), 105);
    EXPECT_EQ(DefaultRowHeightForFont(MakeFont(u"Arial", 200)), 255);
    EXPECT_EQ(DefaultRowHeightForFont(MakeFont(u"times new roman", 200)), 255);

    REQUIRE_FAMILY(u"Arial", "Liberation Sans");
    REQUIRE_FAMILY(u"Calibri", "Carlito");
    // Line spacing: Arial 2355/2048 em, Calibri 2500/2048 em, at 75 dots per inch.
    auto expected = [](double lineSpacing, double points) {
        // For Calibri 11, 2500/2048 * 11 * 75/72 is 13.99 pixels; times 20.87 plus 5 that is
        // 296.9, cut to 296. Rounding instead of cutting would give 297.
        return int32_t(std::trunc(lineSpacing / 2048 * points * 75 / 72 * 20.87 + 5));
    };
    // Bold Arial 10 comes to 254.98 and so 254, one less than the 255 of the regular face above,
    // which shows that the bold font is measured.
    EXPECT_EQ(DefaultRowHeightForFont(MakeFont(u"Arial", 200, fsBold)), expected(2355, 10));
    EXPECT_EQ(DefaultRowHeightForFont(MakeFont(u"Calibri", 220)), expected(2500, 11));
    EXPECT_EQ(DefaultRowHeightForFont(MakeFont(u"Calibri", 220)), 296);
    // A size no file should hold does not overflow.
    EXPECT_GT(DefaultRowHeightForFont(MakeFont(u"Arial", 65535)), 0);
}

TEST(DefaultSizes, Scales) {
    TFakeSizes sizes;
    sizes.Font = MakeFont(u"Calibri", 220);
    EXPECT_EQ(ExcelMetrics::FormulaDisplayFactor(sizes), 1);
    const double column = ExcelMetrics::ColumnScale(sizes);
    EXPECT_DOUBLE_EQ(column, 33.358);
    sizes.ShowFormulas = true;
    EXPECT_EQ(ExcelMetrics::FormulaDisplayFactor(sizes), 0.5);
    EXPECT_DOUBLE_EQ(ExcelMetrics::ColumnScale(sizes), column / 2);
    sizes.FactorFirst = 1.5;
    // The formula factor 0.5 and FactorFirst 1.5 multiply to 0.75.
    EXPECT_DOUBLE_EQ(ExcelMetrics::ColumnScale(sizes), column * 0.75);
    sizes.Font = MakeFont(u"Calibri", 240);
    // Calibri 12 has a character width of 8 where Calibri 11 has 7, so the scale shrinks by 7/8,
    // to about 21.89.
    EXPECT_DOUBLE_EQ(ExcelMetrics::ColumnScale(sizes), 1.5 * 0.5 * 33.358 * 7 / 8);
    sizes.FactorSecond = 2;
    EXPECT_DOUBLE_EQ(ExcelMetrics::RowScale(sizes), 29.66);
}

TEST(DefaultSizes, MeasuringFonts) {
    ASSERT_TRUE(TMeasuringFont::Available());
    REQUIRE_FAMILY(u"Calibri", "Carlito");
    auto f = TMeasuringFont::Create(u"Calibri", false, false, 11);
    ASSERT_TRUE(f);
    EXPECT_NEAR(f->MeasureWidth(u"0", 96), 1038.0 / 2048 * 11 * 96 / 72, 1e-9);
    // Twice the characters at twice the resolution give four times the width. This holds only
    // while advances stay unrounded: whole pixels would give 30 against 4 * 7 = 28.
    EXPECT_NEAR(f->MeasureWidth(u"00", 192), 4 * f->MeasureWidth(u"0", 96), 1e-9);
    EXPECT_EQ(f->MeasureWidth(u"", 96), 0);
    // Unknown names fall back to a face of the system.
    auto unknown = TMeasuringFont::Create(u"No Such Font \u00E9", true, true, 10);
    ASSERT_TRUE(unknown);
    // The last character needs a surrogate pair, so the text is four characters in five 16-bit
    // units.
    EXPECT_GT(unknown->MeasureWidth(u"abc\U0001F600", 96), 0);
    EXPECT_GT(unknown->Height(96), 0);
    // The length 8 is passed because the name has a null inside; without it the string would end
    // at "Cal". Such a name must still yield a font.
    auto nul = TMeasuringFont::Create(std::u16string(u"Cal\0ibri", 8), false, false, 11);
    EXPECT_TRUE(nul);
}
