// Saving the XF lists in file order with their extensions, and reading the extensions back only
// when the checksum proves they belong to the XFs read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "Source/Core/Foundation/Errors.h"
#include "Source/XlsAdapter/Model/CellStyles.h"
#include "Source/XlsAdapter/Model/DataStream.h"
#include "Source/XlsAdapter/Model/FontRecords.h"
#include "Source/XlsAdapter/Model/XFExtensions.h"
#include "Source/XlsAdapter/Model/XFList.h"
#include "Model/ModelTestUtil.h"
#include "common/TestUtil.h"

using namespace tabulo;

namespace {

using test::TRawRecord;

// The test parameter picks the file: "libreoffice" reads xf-libreoffice.records.
std::vector<TRawRecord> ReadRecords(const std::string& name) { return test::ReadModelRecords("xf-" + name + ".records"); }

// A workbook's format lists as a binary load fills them.
struct TBook {
    TXFRecordList StyleXFs, CellXFs;
    TBorderList Borders;
    TPatternList Fills;
    TFontRecordList Fonts;
    TStyleRecordList Styles;
    // Declared after the two lists because members are constructed in declaration order and the
    // map is built from both.
    TBiff8XFMap Map{StyleXFs, CellXFs};
    TXFExtCollector Ext;

    TBook() {
        Fills.EnsureDefaults();
        // Five fonts take the file numbers 0, 1, 2, 3 and 5, since a file skips number 4.
        // BuildRich replaces number 5, so it needs the fifth font to be here.
        for (int i = 0; i < 5; ++i) Fonts.AddRecord(TFontRecord::CreateFromFont(TTbuFont::Default(), true));
    }
    // Feeds the records in file order. XFs have to come before the styles that name them, because
    // the map turns a file XF number into a list index and knows just the XFs added so far.
    // Records with other ids are passed over.
    void Load(const std::vector<TRawRecord>& records) {
        for (const TRawRecord& r : records) {
            if (r.Id == TXFRecord::RecordId) {
                Map.AddXF(TXFRecord::CreateFromBiff8(r.Body, &Map, Fills, Borders));
                // The collector gets the raw body and not the parsed XF: the checksum covers the
                // file's bytes, and parsing does not keep all of them, such as the colours of an
                // empty fill.
                Ext.AddXF(r.Body);
            } else if (r.Id == TStyleRecord::RecordId) {
                Styles.Add(TStyleRecord::CreateFromBiff(r.Body, std::nullopt, &Map));
            } else if (r.Id == TXFCRCRecord::RecordId) {
                Ext.SetCrcRecord(TXFCRCRecord::CreateFromBiff(r.Body));
            } else if (r.Id == TXFExtRecord::RecordId) {
                Ext.AddExt(r.Body);
            }
        }
        // As the globals do at the end of their section.
        Styles.EnsureOutlineStyles();
    }
    // SaveAll fills the map with the numbers the XFs got in the file, and the style records are
    // written from that map, so the styles have to follow the XFs.
    std::vector<uint8_t> Save(bool withExtensions = true) {
        TMemoryDataStream out;
        TXFSaveMap map;
        StyleXFs.SaveAll(out, nullptr, CellXFs, Styles, Fonts, Borders, Fills, withExtensions, map);
        // Compared before the style records are appended, as the predicted size stands for the
        // output of SaveAll alone.
        EXPECT_EQ(int64_t(out.Data().size()),
                  StyleXFs.SaveAllSize(CellXFs, Styles, Fonts, Borders, Fills, withExtensions));
        for (const auto& s : Styles)
            if (!s->NotSaved) s->SaveBiff8(out, map.StyleFile(s->StyleXF));
        return out.Data();
    }
};

class XfSaveOracle : public ::testing::TestWithParam<std::string> {};

TEST_P(XfSaveOracle, SavesInTheFileOrderItWasRead) {
    const auto records = ReadRecords(GetParam());
    TBook book;
    book.Load(records);
    const auto saved = test::SplitRecords(book.Save());
    std::vector<const TRawRecord*> inXF, outXF, inStyle, outStyle;
    // Whatever is not an XF is counted as a style, so a checksum or extension record that the
    // input did not have would fail the last comparison.
    for (const auto& r : records) (r.Id == TXFRecord::RecordId ? inXF : inStyle).push_back(&r);
    for (const auto& r : saved) (r.Id == TXFRecord::RecordId ? outXF : outStyle).push_back(&r);
    // Stops the test here on a difference, because the loop below indexes outXF up to the size of
    // inXF.
    ASSERT_EQ(outXF.size(), inXF.size());
    // Every XF goes back to its place with its bytes.
    for (size_t i = 0; i < inXF.size(); ++i) {
        std::vector<uint8_t> want = inXF[i]->Body;
        const std::vector<uint8_t>& got = outXF[i]->Body;
        if (((want[17] >> 2) & 0x3F) == 0) { // an empty fill keeps no colours
            want[18] = got[18];
            // The two 7-bit colours take byte 18 and the low six bits of byte 19. The top two bits
            // of byte 19 are no colour and stay in the comparison.
            want[19] = uint8_t((want[19] & 0xC0) | (got[19] & 0x3F));
        }
        EXPECT_EQ(got, want) << "file XF " << i;
    }
    // The style list keeps its records by name, so they come out in another order.
    std::vector<std::vector<uint8_t>> want, got;
    for (const auto* r : inStyle) want.push_back(r->Body);
    for (const auto* r : outStyle) got.push_back(r->Body);
    // Sorting both sides makes the comparison independent of order while a lost or doubled record
    // still shows.
    std::sort(want.begin(), want.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, want);
}

INSTANTIATE_TEST_SUITE_P(Writers, XfSaveOracle, ::testing::Values("libreoffice", "gnumeric"));

// Builds an XF whose border and fill live in the book's lists. AddOrReference lets equal values
// share an entry, so plain XFs can be made repeatedly without growing the lists.
TRecordPtr<TXFRecord> Xf(TBook& b, bool isStyle, int32_t parent, const TTbuBorders& borders,
                         const TTbuFillPattern& fill, int32_t indent = 0, int32_t font = 0) {
    return TXFRecord::CreateFromValues(font, TTbuLinkedStyle{}, false, indent, 0, 0, false, false, false, false,
                                       true, vaBottom, haGeneral, parent, isStyle, b.Borders.AddOrReference(borders),
                                       b.Fills.AddOrReference(fill), 0);
}

// Style XF 0 plain; cell XF 0 plain; cell XF 1 with an RGB fill, a theme border, indent 20 and font
// file index 5 whose colour is RGB.
void BuildRich(TBook& b, const IExcelGradient& gradient = nullptr) {
    b.Styles.SetStyle(u"Normal", 0);
    b.StyleXFs.Add(Xf(b, true, 0, TTbuBorders::InitNone(), TTbuFillPattern::InitNone()));
    b.CellXFs.Add(Xf(b, false, 0, TTbuBorders::InitNone(), TTbuFillPattern::InitNone()));
    TTbuBorders borders = TTbuBorders::InitNone();
    borders.Top = TTbuOneBorder::Create(bsThin, TExcelColor::FromTheme(4, -0.25));
    TTbuFillPattern fill = TTbuFillPattern::InitNone();
    fill.Pattern = fpSolid;
    fill.FgColor = TExcelColor::FromRGB(0x12, 0x34, 0x56);
    // Setting a gradient turns the solid pattern chosen above into fpGradient, so the RGB fill
    // colour matters just for the callers that pass no gradient.
    if (gradient) fill.SetGradient(gradient);
    TTbuFont font = TTbuFont::Default();
    font.Color = TExcelColor::FromRGB(0xAB, 0xCD, 0xEF);
    font.Scheme = fschMinor;
    b.Fonts.SetFont(5, font);
    // An indent of 20 does not fit the XF record, where it is cut to 15; the full value has to
    // travel in the extension.
    b.CellXFs.Add(Xf(b, false, 0, borders, fill, 20, 5));
}

TEST(XfExtensions, RoundTripThroughTheChecksum) {
    TBook source;
    BuildRich(source);
    const std::vector<uint8_t> bytes = source.Save();
    const auto records = test::SplitRecords(bytes);
    int xfs = 0, crcs = 0, exts = 0;
    for (const auto& r : records) {
        xfs += r.Id == TXFRecord::RecordId;
        crcs += r.Id == TXFCRCRecord::RecordId;
        exts += r.Id == TXFExtRecord::RecordId;
    }
    EXPECT_EQ(xfs, 17); // style 0, 14 fillers, cell 0 at 15, cell 1 at 16
    EXPECT_EQ(crcs, 1);
    // Cell XF 1 alone has values that the plain record cannot hold, so one extension is enough for
    // the 17 XFs.
    EXPECT_EQ(exts, 1);

    TBook target;
    target.Load(records);
    ASSERT_TRUE(target.Ext.Matches());
    // Before the extensions: palette colours only, indent cut to 15.
    const TXFRecord& cell = *target.CellXFs.GetItem(1);
    EXPECT_EQ(cell.Indent, 15);
    EXPECT_NE(target.Fills.Ref(cell.FillIndex).FgColor.ColorType, ctRGB);
    // The reference taken before this call is read after it, so Apply has to change the XF inside
    // the list and not put another object in its place.
    ASSERT_TRUE(target.Ext.Apply(target.Map, target.Fonts, target.Borders, target.Fills, nullptr));
    EXPECT_EQ(cell.Indent, 20);
    // The fill index is read again from the XF, so the check holds whether its fill changed in
    // place or moved to another entry.
    EXPECT_EQ(target.Fills.Ref(cell.FillIndex).FgColor, TExcelColor::FromRGB(0x12, 0x34, 0x56));
    const TExcelColor top = target.Borders.Ref(cell.BorderIndex).Top.Color;
    EXPECT_EQ(top.ColorType, ctTheme);
    EXPECT_EQ(top.Theme, 4);
    // The tolerance lets a rounded tint pass, for example -0.24999.
    EXPECT_NEAR(top.Tint, -0.25, 1e-4);
    EXPECT_EQ(target.Fonts.GetFont(5).Color, TExcelColor::FromRGB(0xAB, 0xCD, 0xEF));
    EXPECT_EQ(target.Fonts.GetFont(5).Scheme, fschMinor);
    // The cache still finds the changed XF.
    EXPECT_EQ(target.CellXFs.TryFind(cell), 1);
    // Saved again: the same bytes.
    const std::vector<uint8_t> again = target.Save();
    ASSERT_EQ(again.size(), bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) ASSERT_EQ(again[i], bytes[i]) << "byte " << i;
}

TEST(XfExtensions, GradientFillRoundTrip) {
    TBook source;
    // The stops mix a theme colour with an RGB one, and the four rectangle values differ, so that
    // two swapped sides would be noticed.
    BuildRich(source, CreateRectangularGradient({TGradientStop{0, TExcelColor::FromTheme(5, 0.5)},
                                                 TGradientStop{1, TExcelColor::FromRGB(1, 2, 3)}},
                                                0.25, 0.5, 0.75, 1));
    TBook target;
    target.Load(test::SplitRecords(source.Save()));
    ASSERT_TRUE(target.Ext.Apply(target.Map, target.Fonts, target.Borders, target.Fills, nullptr));
    const TTbuFillPattern& fill = target.Fills.Ref(target.CellXFs.GetItem(1)->FillIndex);
    ASSERT_EQ(fill.Pattern, fpGradient);
    // Each book has its own fill list, so the two fills are looked up by their own indexes and
    // compared by content.
    const TTbuFillPattern& want = source.Fills.Ref(source.CellXFs.GetItem(1)->FillIndex);
    EXPECT_TRUE(fill.Equals(want));
}

TEST(XfExtensions, MismatchDropsEveryExtension) {
    TBook source;
    BuildRich(source);
    auto records = test::SplitRecords(source.Save());
    {
        TBook target; // one XF record fewer than the checksum covers
        std::vector<TRawRecord> fewer;
        bool dropped = false;
        for (const auto& r : records) {
            // Three records kept means that this is the fourth one. It has to be an XF, or nothing
            // is dropped and the checks below fail.
            if (!dropped && r.Id == TXFRecord::RecordId && fewer.size() == 3) {
                dropped = true;
                continue;
            }
            fewer.push_back(r);
        }
        target.Load(fewer);
        EXPECT_FALSE(target.Ext.Matches());
        EXPECT_FALSE(target.Ext.Apply(target.Map, target.Fonts, target.Borders, target.Fills, nullptr));
    }
    {
        TBook target; // an XF changed after the extensions were written
        // The loop takes references and changes the shared records, which is why the last case
        // saves the source again.
        for (auto& r : records)
            if (r.Id == TXFRecord::RecordId) {
                // Flips the lowest bit of the font number, 0 to 1. The record can still be read,
                // so the checksum is what reveals the change.
                r.Body[0] ^= 1;
                break;
            }
        target.Load(records);
        EXPECT_FALSE(target.Ext.Matches());
    }
    {
        TBook target; // matching, but the loader was told to skip them
        target.Load(test::SplitRecords(source.Save()));
        EXPECT_FALSE(target.Ext.Apply(target.Map, target.Fonts, target.Borders, target.Fills, nullptr, true));
        // 15 is the cut indent of the XF record itself, which shows that the extension with its 20
        // was not applied.
        EXPECT_EQ(target.CellXFs.GetItem(1)->Indent, 15);
    }
}

TEST(XfExtensions, HostileExtensionsAreRefused) {
    TBook b;
    BuildRich(b);
    // A property whose size runs past the record, a size below its own header, a gradient stop
    // outside 0..1, and a gradient claiming more stops than it holds.
    std::vector<uint8_t> ext = {0x7D, 0x08, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 0, 0, 0, 1, 0};
    // Appends one property to a copy of the 20-byte header, whose count at byte 18 is 1. A
    // property starts with a two-byte type and a two-byte size that includes those four bytes.
    auto withProp = [&](std::vector<uint8_t> prop) {
        std::vector<uint8_t> e = ext;
        e.insert(e.end(), prop.begin(), prop.end());
        return TXFExtRecord(e);
    };
    TXFRecord& cell = *b.CellXFs.GetItem(1);
    // The size says 40, but the property has 6 bytes.
    EXPECT_THROW(cell.ApplyXFExt(withProp({4, 0, 40, 0, 2, 0}), b.Fonts, b.Borders, b.Fills, nullptr), ERangeError);
    // A size of 2 is less than the four bytes of type and size, so a reader stepping by it would
    // land inside the same property.
    EXPECT_THROW(cell.ApplyXFExt(withProp({4, 0, 2, 0}), b.Fonts, b.Borders, b.Fills, nullptr), ERangeError);
    // Four bytes of type and size, 48 of fixed gradient data with the stop count at its byte 44,
    // and one stop of 22 bytes: 74 in all.
    std::vector<uint8_t> gradient(4 + 48 + 22, 0);
    gradient[0] = 6;
    gradient[2] = uint8_t(gradient.size());
    gradient[4 + 44] = 1;
    const double bad = 1.5;
    // The stop's position is a double at byte 4 + 48 + 6 = 58, which is not a multiple of 8, so it
    // is copied in and not assigned through a pointer.
    std::memcpy(&gradient[4 + 48 + 6], &bad, 8);
    try {
        cell.ApplyXFExt(withProp(gradient), b.Fonts, b.Borders, b.Fills, nullptr);
        FAIL();
    } catch (const ETabuloCoreException& e) {
        EXPECT_EQ(e.ErrorCode(), 5);
    }
    // The count becomes 0xFFFF, so 65535 stops of 22 bytes are claimed while one is there.
    gradient[4 + 44] = 0xFF;
    gradient[4 + 45] = 0xFF;
    EXPECT_THROW(cell.ApplyXFExt(withProp(gradient), b.Fonts, b.Borders, b.Fills, nullptr), ERangeError);
    // Unknown property types are skipped by their size.
    cell.ApplyXFExt(withProp({0x63, 0, 6, 0, 9, 9}), b.Fonts, b.Borders, b.Fills, nullptr);
}

TEST(XfExtensions, TooManyXFsOrAStyleTwice) {
    TBook b;
    b.StyleXFs.Add(Xf(b, true, 0, TTbuBorders::InitNone(), TTbuFillPattern::InitNone()));
    b.StyleXFs.Add(Xf(b, true, 0, TTbuBorders::InitNone(), TTbuFillPattern::InitNone()));
    b.Styles.SetStyle(u"RowLevel_1", 1);
    // Both names now point at style XF 1, which SaveAll refuses with error 4.
    b.Styles.SetStyle(u"ColLevel_1", 1);
    TMemoryDataStream out;
    TXFSaveMap map;
    try {
        b.StyleXFs.SaveAll(out, nullptr, b.CellXFs, b.Styles, b.Fonts, b.Borders, b.Fills, true, map);
        FAIL();
    } catch (const ETabuloXlsAdapterException& e) {
        EXPECT_EQ(e.ErrorCode(), 4);
    }
    TBook big;
    // The indents repeat after 16 XFs, but Add keeps equal XFs apart, so the list really has 4001
    // entries and goes over the limit.
    for (int i = 0; i < 4001; ++i) big.CellXFs.Add(Xf(big, false, 0, TTbuBorders::InitNone(), TTbuFillPattern::InitNone(), i % 16));
    try {
        big.StyleXFs.SaveAll(out, nullptr, big.CellXFs, big.Styles, big.Fonts, big.Borders, big.Fills, true, map);
        FAIL();
    } catch (const ETabuloXlsAdapterException& e) {
        EXPECT_EQ(e.ErrorCode(), 74);
    }
}

} // namespace
