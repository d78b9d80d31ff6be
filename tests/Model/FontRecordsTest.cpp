// FONT records and the font list: file font numbers without 4, find-or-add, reading and writing.
#include <gtest/gtest.h>

#include "Source/Core/Foundation/Errors.h"
#include "Source/XlsAdapter/Model/DataStream.h"
#include "Source/XlsAdapter/Model/FontRecords.h"
#include "Source/XlsAdapter/Model/SaveData.h"
#include "common/TestUtil.h"

using namespace tabulo;

namespace {

TTbuFont FontOf(const std::u16string& name, int32_t size20, uint16_t style = 0) {
    TTbuFont f;
    f.Init(name, size20, TExcelColor::FromAutomatic(acFont), style, fuNone, 0, 0, fschNone);
    return f;
}

// A BIFF8 FONT body: the 14-byte head and an 8-bit-character name.
std::vector<uint8_t> FontBody(uint16_t height, uint16_t options, uint16_t colour, uint16_t weight, uint16_t escapement,
                              uint8_t underline, const std::string& name) {
    std::vector<uint8_t> d = {uint8_t(height), uint8_t(height >> 8), uint8_t(options), uint8_t(options >> 8),
                              uint8_t(colour), uint8_t(colour >> 8), uint8_t(weight), uint8_t(weight >> 8),
                              uint8_t(escapement), uint8_t(escapement >> 8), underline, 2, 1, 0,
                              uint8_t(name.size()), 0};
    d.insert(d.end(), name.begin(), name.end());
    return d;
}

std::vector<uint8_t> Saved(const TBaseRecord& r) {
    TMemoryDataStream out;
    r.SaveToStream(out, TSaveData{}, 0);
    return std::vector<uint8_t>(out.Data().begin() + 4, out.Data().end());
}

// Collects what a Pocket Excel save writes; texts as their length byte and 16-bit characters.
class TPxlBytes final : public TPxlStream {
public:
    std::vector<uint8_t> Data;
    void WriteByte(uint8_t value) override { Data.push_back(value); }
    void WriteWord(uint16_t value) override {
        Data.push_back(uint8_t(value));
        Data.push_back(uint8_t(value >> 8));
    }
    void WriteBytes(std::span<const uint8_t> bytes) override { Data.insert(Data.end(), bytes.begin(), bytes.end()); }
    void WriteString(std::u16string_view text) override {
        Data.push_back(uint8_t(text.size()));
        for (char16_t c : text) WriteWord(c);
    }
};

} // namespace

TEST(FontRecords, PocketExcelFont) {
    // Kind 49, the 14-byte head with the palette index in the colour's low byte, then the name.
    TTbuFont f = FontOf(u"Ab", 200, fsBold);
    f.Color = TExcelColor::FromIndex(3);
    TPxlBytes out;
    TFontRecord::CreateFromFont(f, true)->SaveToPxl(out, TSaveData{}, 0);
    EXPECT_EQ(out.Data, (std::vector<uint8_t>{49, 200, 0, 0, 0, 2, 0, 0xBC, 2, 0, 0, 0, 0, 0, 0, 2, 'A', 0, 'b', 0}));
    TPxlBytes automatic;
    TFontRecord::CreateFromFont(FontOf(u"", 200), true)->SaveToPxl(automatic, TSaveData{}, 0);
    EXPECT_EQ(automatic.Data[5], 255);
    EXPECT_EQ(automatic.Data[6], 0x7F);
}

TEST(FontRecords, FileIndexFourDoesNotExist) {
    TFontRecordList list;
    std::vector<int32_t> got;
    for (int i = 0; i < 6; ++i) got.push_back(list.AddFont(FontOf(u"Arial", 200 + 20 * i)));
    EXPECT_EQ(got, (std::vector<int32_t>{0, 1, 2, 3, 5, 6}));
    EXPECT_EQ(list.Count(), 6);

    // Number 5 is the fifth record; 4 and numbers out of range read font 0.
    EXPECT_EQ(list.GetFont(5).Size20, 280);
    EXPECT_EQ(list.GetFont(6).Size20, 300);
    EXPECT_EQ(list.GetFont(3).Size20, 260);
    EXPECT_EQ(list.GetFont(4).Size20, 200);
    EXPECT_EQ(list.GetFont(7).Size20, 200);
    EXPECT_EQ(list.GetFont(-3).Size20, 200);

    // No fonts at all: Arial 10.
    TFontRecordList empty;
    EXPECT_TRUE(empty.GetFont(0).Equals(TTbuFont::Default()));
}

TEST(FontRecords, FindOrAddGivesTheLowestEqualFont) {
    TFontRecordList list;
    for (int i = 0; i < 7; ++i)
        list.AddRecord(TFontRecord::CreateFromFont(FontOf(i == 2 || i == 6 ? u"Cambria" : u"Arial", 200), true));
    EXPECT_EQ(list.AddFont(FontOf(u"Cambria", 200)), 2);
    EXPECT_EQ(list.AddFont(FontOf(u"Arial", 200)), 0);
    EXPECT_EQ(list.Count(), 7);
    // Names compare exactly.
    EXPECT_EQ(list.AddFont(FontOf(u"arial", 200)), 8);
    // Every field takes part.
    TTbuFont underlined = FontOf(u"Arial", 200);
    underlined.Underline = fuDoubleAccounting;
    EXPECT_EQ(list.AddFont(underlined), 9);
    EXPECT_EQ(list.AddFont(underlined), 9);

    // A font kept out of the search is never found.
    TFontRecordList hidden;
    hidden.AddRecord(TFontRecord::CreateFromFont(FontOf(u"Arial", 200), false));
    EXPECT_EQ(hidden.AddFont(FontOf(u"Arial", 200)), 1);
    EXPECT_FALSE(hidden.GetItem(0)->Searchable);
}

TEST(FontRecords, StoredChangesAreSeenByFindOrAdd) {
    TFontRecordList list;
    list.AddFont(FontOf(u"Arial", 200));
    list.AddFont(FontOf(u"Arial", 240));
    const TExcelColor red = TExcelColor::FromRGB(255, 0, 0);
    list.SetFontColor(1, red);
    TTbuFont redFont = FontOf(u"Arial", 240);
    redFont.Color = red;
    EXPECT_EQ(list.AddFont(redFont), 1);
    EXPECT_EQ(list.AddFont(FontOf(u"Arial", 240)), 2);

    list.SetFontScheme(0, fschMajor);
    TTbuFont major = FontOf(u"Arial", 200);
    major.Scheme = fschMajor;
    EXPECT_EQ(list.AddFont(major), 0);

    // Replacing keeps the searchable flag of the replaced record.
    list.SetFont(1, FontOf(u"Verdana", 200));
    EXPECT_EQ(list.GetFont(1).Name, u"Verdana");
    EXPECT_EQ(list.AddFont(FontOf(u"Verdana", 200)), 1);
    list.SetFont(4, FontOf(u"Ignored", 200));
    EXPECT_EQ(list.Count(), 3);

    // Deleting moves the fonts behind the deleted one to lower numbers.
    list.AddFont(FontOf(u"Tahoma", 200)); // list index 3, file 3
    list.AddFont(FontOf(u"Georgia", 200)); // list index 4, file 5
    list.Delete(0);
    EXPECT_EQ(list.AddFont(FontOf(u"Georgia", 200)), 3);
    EXPECT_EQ(list.AddFont(FontOf(u"Tahoma", 200)), 2);
}

TEST(FontRecords, ReadingTheRecord) {
    struct TCase {
        uint16_t Options, Weight, Escapement;
        uint8_t Underline;
        uint16_t Style;
        int32_t ExpectedUnderline;
    } cases[] = {
        {0x0000, 400, 0, 0, 0, fuNone},
        {0x0000, 600, 0, 0, 0, fuNone}, // only 700 is bold
        {0x0000, 700, 0, 1, fsBold, fuSingle},
        {0x0002, 400, 1, 2, fsItalic | fsSuperscript, fuDouble},
        {0x0008, 400, 2, 0x21, fsStrikeOut | fsSubscript, fuSingleAccounting},
        {0x00F0, 400, 3, 0x22, fsOutline | fsShadow | fsCondense | fsExtend, fuDoubleAccounting},
        {0x0004, 800, 0, 7, 0, fuNone}, // bit 2 is written, not read; unknown underline codes are none
    };
    for (const TCase& c : cases) {
        auto r = TFontRecord::CreateFromBiff(FontBody(240, c.Options, 10, c.Weight, c.Escapement, c.Underline, "Arial"));
        EXPECT_EQ(r->Style, c.Style) << c.Options << " " << c.Weight;
        EXPECT_EQ(r->Underline, c.ExpectedUnderline);
        EXPECT_EQ(r->Name, u"Arial");
        EXPECT_EQ(r->Size20, 240);
        EXPECT_EQ(r->Family, 2);
        EXPECT_EQ(r->CharSet, 1);
        EXPECT_EQ(r->Scheme, fschNone);
        EXPECT_TRUE(r->Searchable);
        EXPECT_EQ(r->Color.ColorType, ctIndexed);
        EXPECT_EQ(r->Color.GetIndex(), 3);
    }
    auto automatic = TFontRecord::CreateFromBiff(FontBody(200, 0, 0x7FFF, 400, 0, 0, "A"));
    EXPECT_EQ(automatic->Color.GetAutomaticKind(), acFont);

    // A 16-bit name, and a BIFF5 name in the workbook's code page.
    std::vector<uint8_t> wide = FontBody(200, 0, 8, 400, 0, 0, "");
    wide[14] = 2;
    wide[15] = 1;
    wide.insert(wide.end(), {0x14, 0x04, 0x41, 0x00});
    EXPECT_EQ(TFontRecord::CreateFromBiff(wide)->Name, u"\u0414A");
    std::vector<uint8_t> biff5 = FontBody(200, 0, 8, 400, 0, 0, "");
    biff5.resize(14);
    biff5.insert(biff5.end(), {2, 0xE9, 0x41});
    EXPECT_EQ(TFontRecord::CreateFromBiff(biff5, 1252)->Name, u"\u00E9A");

    // Short data.
    EXPECT_THROW(TFontRecord::CreateFromBiff(std::vector<uint8_t>(13)), ERangeError);
    EXPECT_EQ(TFontRecord::CreateFromBiff(std::vector<uint8_t>(14))->Name, u"");
}

TEST(FontRecords, WritingTheRecord) {
    // Read and written back unchanged, the kept bit 0 and reserved byte included.
    std::vector<uint8_t> body = FontBody(280, 0x000B, 60, 700, 2, 0x22, "Times New Roman");
    body[13] = 0x5A;
    auto r = TFontRecord::CreateFromBiff(body);
    EXPECT_EQ(Saved(*r), body);
    EXPECT_EQ(r->TotalSize(), int32_t(body.size()) + 4);

    // Sizes are clamped to 1..409 points on writing only; single underlines set option bit 2.
    TTbuFont f = FontOf(u"X", 10);
    f.Underline = fuSingle;
    auto small = TFontRecord::CreateFromFont(f, true);
    EXPECT_EQ(small->Size20, 10);
    std::vector<uint8_t> s = Saved(*small);
    EXPECT_EQ(s[0] | s[1] << 8, 20);
    EXPECT_EQ(s[2], 0x04);
    EXPECT_EQ(s[4] | s[5] << 8, 0x7FFF);
    EXPECT_EQ(s[6] | s[7] << 8, 400);
    small->Size20 = 9000;
    s = Saved(*small);
    EXPECT_EQ(s[0] | s[1] << 8, 8180);

    // Superscript and subscript together: subscript wins.
    auto both = TFontRecord::CreateFromFont(FontOf(u"X", 200, fsSuperscript | fsSubscript), true);
    EXPECT_EQ(Saved(*both)[8], 2);

    // Names above 255 characters cannot be written.
    auto longName = TFontRecord::CreateFromFont(FontOf(std::u16string(256, u'a'), 200), true);
    EXPECT_THROW(Saved(*longName), ETabuloXlsAdapterException);

    // Copies are searchable and carry every field.
    auto hidden = TFontRecord::CreateFromFont(FontOf(u"Arial", 200, fsItalic), false);
    auto copy = TBaseRecord::CloneAs(hidden.get(), nullptr);
    EXPECT_TRUE(copy->Searchable);
    EXPECT_TRUE(copy->Equals(*hidden));
    EXPECT_EQ(copy->GetHashCode(), hidden->GetHashCode());
}

TEST(FontRecords, TakeFontsFrom) {
    TFontRecordList mine;
    mine.AddFont(FontOf(u"Arial", 200));
    mine.AddFont(FontOf(u"Arial", 240));
    TFontRecordList other;
    other.AddFont(FontOf(u"Calibri", 220));
    other.AddRecord(TFontRecord::CreateFromFont(FontOf(u"Tahoma", 180), false));
    mine.TakeFontsFrom(other);
    EXPECT_EQ(other.Count(), 0);
    ASSERT_EQ(mine.Count(), 3);
    EXPECT_EQ(mine.GetFont(0).Name, u"Calibri");
    EXPECT_EQ(mine.GetFont(1).Size20, 240);
    EXPECT_EQ(mine.GetFont(2).Name, u"Tahoma");
    EXPECT_FALSE(mine.GetItem(2)->Searchable);
    EXPECT_EQ(mine.AddFont(FontOf(u"Calibri", 220)), 0);
    EXPECT_EQ(mine.AddFont(FontOf(u"Arial", 200)), 3);
}
