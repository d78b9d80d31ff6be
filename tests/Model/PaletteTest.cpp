// The workbook palette: default colours, short PALETTE records, colour changes, L*a*b* and the
// nearest-colour search.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "Source/Core/Foundation/Errors.h"
#include "Source/XlsAdapter/Model/DataStream.h"
#include "Source/XlsAdapter/Model/Palette.h"
#include "Source/XlsAdapter/Model/SaveData.h"
#include "common/TestUtil.h"

using namespace tabulo;

namespace {

TUIColor Rgb(uint32_t rgb) { return TUIColor::FromRgb(uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb)); }

template <class F> void ExpectAdapterError(int32_t code, const std::string& message, F&& f) {
    try {
        f();
        FAIL() << "no exception";
    } catch (const ETabuloXlsAdapterException& e) {
        EXPECT_EQ(e.ErrorCode(), code);
        EXPECT_EQ(test::U8(e.Message()), message);
    }
}

} // namespace

// The default colours are what openpyxl's and xlrd's tables agree on (make_format_fixtures.py).
TEST(Palette, DefaultColoursMatchTheReferenceTables) {
    std::ifstream in(test::DataDir() / "Model" / "default-palette.expected");
    ASSERT_TRUE(in);
    const TPaletteRecord& p = TPaletteRecord::DefaultPalette();
    int lines = 0;
    for (std::string line; std::getline(in, line);) {
        std::istringstream s(line);
        std::string word, hex;
        int index = 0;
        s >> word >> index >> hex;
        const uint32_t rgb = uint32_t(std::stoul(hex, nullptr, 16));
        EXPECT_EQ(p.GetUIColor(index - 8), Rgb(rgb)) << line;
        // Stored with red in the low byte.
        EXPECT_EQ(p.GetColor(index - 8), ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | (rgb >> 16)) << line;
        ++lines;
    }
    EXPECT_EQ(lines, 56);
    EXPECT_EQ(p.GetColor(0), 0u);
    EXPECT_EQ(p.GetColor(2), 255u);
    EXPECT_EQ(p.GetUIColor(0).GetA(), 255);
    EXPECT_TRUE(p.IsDefault());
    EXPECT_EQ(p.ColorCount(), 56);
}

TEST(Palette, ShortRecordIsCompletedFromTheDefault) {
    // Count 16 and 16 colours of grey levels.
    std::vector<uint8_t> data(2 + 16 * 4);
    data[0] = 16;
    for (int i = 0; i < 16; ++i) data[size_t(2 + 4 * i)] = data[size_t(3 + 4 * i)] = data[size_t(4 + 4 * i)] = uint8_t(i * 16 + 1);
    auto p = TPaletteRecord::CreateFromBiff(TPaletteRecord::RecordId, data);
    EXPECT_EQ(p->DataSize(), 226);
    EXPECT_EQ(p->GetWord(0), 56);
    EXPECT_EQ(p->GetUIColor(15), TUIColor::FromRgb(241, 241, 241));
    for (int i = 16; i < 56; ++i) EXPECT_EQ(p->GetColor(i), TPaletteRecord::DefaultPalette().GetColor(i)) << i;

    // A full-length record with a low count keeps all its own entries.
    std::vector<uint8_t> full(226, 0x11);
    full[0] = 3;
    full[1] = 0;
    auto q = TPaletteRecord::CreateFromBiff(TPaletteRecord::RecordId, full);
    EXPECT_EQ(q->GetWord(0), 56);
    EXPECT_EQ(q->GetUIColor(55), TUIColor::FromRgb(0x11, 0x11, 0x11));

    // Nothing at all: the default palette.
    auto empty = TPaletteRecord::CreateFromBiff(TPaletteRecord::RecordId, {});
    EXPECT_TRUE(empty->IsDefault());

    // Written back as completed.
    TMemoryDataStream out;
    p->SaveToStream(out, TSaveData{}, 0);
    ASSERT_EQ(out.Data().size(), 230u);
    EXPECT_EQ(out.Data()[0], 0x92);
    EXPECT_EQ(out.Data()[2], 226);
}

TEST(Palette, SetColorKeepsTheCachesInStep) {
    auto p = TPaletteRecord::CreateDefaultPalette();
    const TUIColor pink = TUIColor::FromRgb(250, 128, 200);
    EXPECT_FALSE(p->ContainsColor(pink));
    p->SetColor(20, pink);
    EXPECT_TRUE(p->ContainsColor(pink));
    EXPECT_FALSE(p->IsDefault());
    EXPECT_EQ(p->GetUIColor(20), pink);
    EXPECT_EQ(p->GetColor(20), 0xC880FAu);
    EXPECT_EQ(p->ChangeCount(), 1);
    EXPECT_EQ(p->NearestColorIndex(pink), 20);

    // Setting an entry back to its default colour makes the palette default again.
    p->SetColor(20, TPaletteRecord::DefaultPalette().GetUIColor(20));
    EXPECT_TRUE(p->IsDefault());
    EXPECT_FALSE(p->ContainsColor(pink));

    // Blue stands at entries 4 and 31: replacing one of them keeps it in the palette.
    const TUIColor blue = TUIColor::FromRgb(0, 0, 255);
    ASSERT_EQ(p->GetUIColor(31), blue);
    p->SetColor(31, pink);
    EXPECT_TRUE(p->ContainsColor(blue));
    p->SetColor(4, pink);
    EXPECT_FALSE(p->ContainsColor(blue));

    // A clone has its own caches.
    auto clone = StaticRecordCast<TPaletteRecord>(p->ShallowClone());
    clone->SetColor(0, blue);
    EXPECT_TRUE(clone->ContainsColor(blue));
    EXPECT_FALSE(p->ContainsColor(blue));
    EXPECT_EQ(p->GetUIColor(0), TUIColor::FromRgb(0, 0, 0));
}

TEST(Palette, IndexChecks) {
    auto p = TPaletteRecord::CreateDefaultPalette();
    ExpectAdapterError(31, "The index \"56\" of the property \"Palette Color Index\" is not in the range 0-55",
                       [&] { p->GetColor(56); });
    ExpectAdapterError(31, "The index \"-1\" of the property \"Palette Color Index\" is not in the range 0-55",
                       [&] { p->GetLab(-1); });
    EXPECT_THROW(p->GetUIColor(100), ETabuloXlsAdapterException);
    ExpectAdapterError(1, "Too many entries for this kind of record (56 out of a maximum of 55)",
                       [&] { p->SetColor(56, TUIColor::FromRgb(1, 2, 3)); });
    EXPECT_TRUE(p->IsDefault());
}

TEST(Palette, LabValuesAndDistance) {
    const TLabColor white = ColorToLab(TUIColor::FromRgb(255, 255, 255));
    EXPECT_NEAR(white.L, 100, 1e-6);
    EXPECT_NEAR(white.A, 0, 0.05);
    EXPECT_NEAR(white.B, 0, 0.05);
    EXPECT_EQ(white.Red, 255);
    const TLabColor black = ColorToLab(TUIColor::FromRgb(0, 0, 0));
    EXPECT_NEAR(black.L, 0, 1e-9);
    // Pure red: the usual sRGB D65 figures.
    const TLabColor red = ColorToLab(TUIColor::FromRgb(255, 0, 0));
    EXPECT_NEAR(red.L, 53.24, 0.05);
    EXPECT_NEAR(red.A, 80.09, 0.1);
    EXPECT_NEAR(red.B, 67.20, 0.1);

    // Red and green lie on opposite sides of the a axis: that term weighs 100000 times.
    const TLabColor green = ColorToLab(TUIColor::FromRgb(0, 255, 0));
    ASSERT_LT(red.A * green.A, 0);
    ASSERT_GT(red.B * green.B, 0);
    const double dl = green.L - red.L, da = green.A - red.A, db = green.B - red.B;
    EXPECT_DOUBLE_EQ(LabDistance(red, green), dl * dl + 100000 * da * da + db * db);
    const TLabColor darkRed = ColorToLab(TUIColor::FromRgb(200, 0, 0));
    const double el = darkRed.L - red.L, ea = darkRed.A - red.A, eb = darkRed.B - red.B;
    EXPECT_DOUBLE_EQ(LabDistance(red, darkRed), el * el + ea * ea + eb * eb);
    EXPECT_EQ(LabDistance(red, red), 100000 * 0.0 + 0.0);
}

TEST(Palette, NearestColour) {
    const TPaletteRecord& p = TPaletteRecord::DefaultPalette();
    struct TCase {
        uint32_t Rgb;
        int32_t Expected;
    } cases[] = {
        {0x0000FF, 4},  // blue at entries 4 and 31: the first
        {0xFF0000, 2},  // exact
        {0xF00505, 2},  // near red
        {0x993367, 17}, // near the colour of entries 17 and 53
        {0xFFFF98, 35}, // light yellow
        {0x333333, 55}, // exact
        // Next to black, but black's zero b lies on the other side of the blue-yellow axis: the
        // dark blue with the same signs is nearer.
        {0x000001, 48},
    };
    for (const TCase& c : cases) EXPECT_EQ(p.NearestColorIndex(Rgb(c.Rgb)), c.Expected) << std::hex << c.Rgb;

    // A slightly green grey is not matched by a slightly red one: the sign of a counts.
    auto q = TPaletteRecord::CreateDefaultPalette();
    for (int i = 0; i < 56; ++i) q->SetColor(i, TUIColor::FromRgb(255, 255, 255));
    q->SetColor(10, TUIColor::FromRgb(130, 120, 120));
    q->SetColor(11, TUIColor::FromRgb(60, 70, 60));
    EXPECT_EQ(q->NearestColorIndex(TUIColor::FromRgb(120, 128, 120)), 11);
}

TEST(Palette, WorkbookPaletteCopiesTheDefaultOnFirstChange) {
    TWorkbookPalette w;
    EXPECT_EQ(w.Record(), nullptr);
    EXPECT_EQ(w.PaletteRecordCount(), 0);
    EXPECT_EQ(&w.Current(), &TPaletteRecord::DefaultPalette());
    EXPECT_EQ(w.GetColor(2, TUIColor::Empty()), TUIColor::FromRgb(255, 0, 0));
    EXPECT_TRUE(w.GetColor(56, TUIColor::Empty()).IsEmpty());
    EXPECT_TRUE(w.GetColor(-1, TUIColor::Empty()).IsEmpty());

    w.SetColor(2, TUIColor::FromRgb(1, 2, 3));
    ASSERT_NE(w.Record(), nullptr);
    EXPECT_EQ(w.PaletteRecordCount(), 56);
    EXPECT_EQ(w.GetColor(2, TUIColor::Empty()), TUIColor::FromRgb(1, 2, 3));
    EXPECT_TRUE(w.ContainsColor(TUIColor::FromRgb(1, 2, 3)));
    // The shared default is untouched.
    EXPECT_TRUE(TPaletteRecord::DefaultPalette().IsDefault());
}

TEST(Palette, RawCompanionRecordsRoundTrip) {
    TClrtClientRecord c(TClrtClientRecord::RecordId, {1, 2, 3, 4});
    auto copy = TBaseRecord::Clone(&c, nullptr);
    TMemoryDataStream out;
    copy->SaveToStream(out, TSaveData{}, 0);
    EXPECT_EQ(out.Data(), (std::vector<uint8_t>{0x5C, 0x10, 4, 0, 1, 2, 3, 4}));
    TFrtInfoRecord f(TFrtInfoRecord::RecordId, {9});
    EXPECT_EQ(f.GetId(), 0x0850);
    EXPECT_NE(dynamic_cast<TFrtInfoRecord*>(f.ShallowClone().get()), nullptr);
}
