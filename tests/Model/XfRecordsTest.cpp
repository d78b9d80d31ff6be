// XF records, the XF lists with their find-or-add cache, the border and fill lists and the map
// that splits a file's XF sequence; checked against what xlrd reads from workbooks that
// LibreOffice and Gnumeric wrote (tests/data/Model/xf-*, made by make_xf_fixtures.py).
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Source/Core/Foundation/Errors.h"
#include "Source/XlsAdapter/Model/DataStream.h"
#include "Source/XlsAdapter/Model/SaveData.h"
#include "Source/XlsAdapter/Model/CellStyles.h"
#include "Source/XlsAdapter/Model/FontRecords.h"
#include "Source/XlsAdapter/Model/FormatRecords.h"
#include "Source/XlsAdapter/Model/XFExtensions.h"
#include "Source/XlsAdapter/Model/XFList.h"
#include "Source/XlsAdapter/Model/XFRecords.h"
#include "Model/ModelTestUtil.h"
#include "common/TestUtil.h"

using namespace tabulo;

namespace {

using test::TRawRecord;

std::vector<TRawRecord> ReadXfRecords(const std::string& name) { return test::ReadModelRecords("xf-" + name + ".records"); }

// Reads lines of the form "kind number key=value ...". With kind "xf", the line "xf 16 font=6
// style=0" gives "#" = 16, font = 6 and style = 0. Values stay text and are converted by the
// caller.
std::vector<std::map<std::string, std::string>> ReadExpected(const std::string& name, const std::string& kind) {
    std::ifstream f(test::DataDir() / "Model" / ("xf-" + name + ".expected"));
    std::vector<std::map<std::string, std::string>> out;
    for (std::string line; std::getline(f, line);) {
        std::istringstream s(line);
        std::string w;
        s >> w;
        // Also passes over blank lines, for which the word stays empty.
        if (w != kind) continue;
        std::map<std::string, std::string> fields;
        s >> w;
        fields["#"] = w;
        for (; s >> w;) {
            const size_t eq = w.find('=');
            // A word without an equals sign is ignored, while "key=" is kept with an empty value.
            if (eq != std::string::npos) fields[w.substr(0, eq)] = w.substr(eq + 1);
        }
        out.push_back(fields);
    }
    return out;
}

// Splits at commas: "0,1,0,2" gives four numbers and an empty string gives none. A part that is
// not a number makes stoi throw, which fails the test.
std::vector<int> Ints(const std::string& s) {
    std::vector<int> v;
    std::istringstream in(s);
    for (std::string part; std::getline(in, part, ',');) v.push_back(std::stoi(part));
    return v;
}

// Gives the colour number as a BIFF record stores it, 7 above the index: index 3 becomes 10.
int BiffIndex(const TExcelColor& c) { return c.ToBiffIndex(nullptr, acDefaultForeground); }

struct TXFLoad {
    TXFRecordList Styles, Cells;
    TBorderList Borders;
    TPatternList Fills;
    // Built from the two lists above, so it has to be declared after them.
    TBiff8XFMap Map{Styles, Cells};
    // The raw bodies, indexed by file XF number, for comparing with the bytes written back.
    std::vector<std::vector<uint8_t>> Data;
    uint32_t Crc = 0;

    // Reads the XF records and leaves the others out, so the position in Data and the number in
    // the map grow together.
    explicit TXFLoad(const std::string& name) {
        Fills.EnsureDefaults();
        for (const TRawRecord& r : ReadXfRecords(name)) {
            if (r.Id != TXFRecord::RecordId) continue;
            Map.AddXF(TXFRecord::CreateFromBiff8(r.Body, &Map, Fills, Borders));
            TXFCRCRecord::UpdateCrc(r.Body, Crc);
            Data.push_back(r.Body);
        }
    }
    // Finds an XF by its number in the file. The map gives a position and tells which of the two
    // lists it belongs to; the same position in the other list is a different XF.
    const TXFRecord& Xf(int fileXF) {
        bool isStyle = false;
        const int32_t i = Map.GetXFIndex(fileXF, isStyle);
        return *(isStyle ? Styles : Cells).GetItem(i);
    }
};

class XfOracle : public ::testing::TestWithParam<std::string> {};

TEST_P(XfOracle, ReadsWhatXlrdReadsAndWritesTheBytesBack) {
    TXFLoad load(GetParam());
    const auto expected = ReadExpected(GetParam(), "xf");
    // Has to hold before the loop, which uses the expected numbers to index the loaded XFs and
    // their raw bytes.
    ASSERT_EQ(load.Map.Count(), int32_t(expected.size()));
    // Keeps the test from passing on an expected file that is missing or nearly empty, when the
    // loop would check little or nothing.
    ASSERT_GT(expected.size(), 40u);
    for (const auto& e : expected) {
        const int fileXF = std::stoi(e.at("#"));
        SCOPED_TRACE("file XF " + std::to_string(fileXF));
        const TXFRecord& xf = load.Xf(fileXF);
        EXPECT_EQ(xf.IsStyle, e.at("style") == "1");
        const int parent = std::stoi(e.at("parent"));
        // A style XF keeps the parent number as the file has it. A cell XF's parent was turned
        // from a file number into a position among the style XFs.
        EXPECT_EQ(xf.ParentXF, xf.IsStyle ? parent : load.Map.GetStyleXFIndex(parent));
        EXPECT_EQ(xf.FontIndex, std::stoi(e.at("font")));
        EXPECT_EQ(xf.FormatIndex, std::stoi(e.at("format")));
        EXPECT_EQ(xf.Locked, e.at("locked") == "1");
        EXPECT_EQ(xf.Hidden, e.at("hidden") == "1");
        EXPECT_EQ(xf.HAlignment, std::stoi(e.at("halign")));
        EXPECT_EQ(xf.VAlignment, std::stoi(e.at("valign")));
        EXPECT_EQ(xf.WrapText, e.at("wrap") == "1");
        EXPECT_EQ(xf.Rotation, std::stoi(e.at("rotation")));
        EXPECT_EQ(xf.Indent, std::stoi(e.at("indent")));
        EXPECT_EQ(xf.ShrinkToFit, e.at("shrink") == "1");
        EXPECT_EQ(xf.ReadingOrder, std::stoi(e.at("order")));
        const TTbuBorders& b = load.Borders.Ref(xf.BorderIndex);
        const std::vector<int> styles = Ints(e.at("borders")), colours = Ints(e.at("colours"));
        // The same order as the comma-separated lists of the expected file: left, right, top,
        // bottom.
        const TTbuOneBorder* lines[4] = {&b.Left, &b.Right, &b.Top, &b.Bottom};
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(lines[k]->Style, styles[size_t(k)]) << "side " << k;
            // A missing line's colour is not kept: equal borders share one entry.
            if (styles[size_t(k)] != 0 && colours[size_t(k)] >= 8)
                EXPECT_EQ(BiffIndex(lines[k]->Color), colours[size_t(k)]) << "side " << k;
        }
        const TTbuFillPattern& fill = load.Fills.Ref(xf.FillIndex);
        // Patterns are numbered one higher here than in the file: an empty fill is 0 there and 1
        // here.
        EXPECT_EQ(fill.Pattern, std::stoi(e.at("fill")) + 1);
        // An empty fill keeps no colours, so there is nothing to compare. The background is
        // checked below for hatches alone, as a solid fill does not show it.
        if (fill.Pattern != fpNone) EXPECT_EQ(BiffIndex(fill.FgColor), std::stoi(e.at("fg")));
        if (fill.Pattern != fpNone && fill.Pattern != fpSolid)
            EXPECT_EQ(BiffIndex(fill.BgColor), std::stoi(e.at("bg")));

        // Written back with the parent the file gave it: the same bytes, up to what equal borders
        // and empty fills do not keep.
        uint8_t out[TXFRecord::DataSize];
        // Gets the parent's number in the file and not xf.ParentXF, which is a list position for a
        // cell XF. The false leaves the bit that announces an extension clear.
        xf.BuildBiff8Data(nullptr, parent, load.Borders, load.Fills, false, out);
        std::vector<uint8_t> want = load.Data[size_t(fileXF)];
        std::vector<uint8_t> got(out, out + TXFRecord::DataSize);
        if (fill.Pattern == fpNone) { // colours of an empty fill are not kept
            want[18] = got[18];
            // The low six bits belong to the colours; the top two do not and are still compared.
            want[19] = uint8_t((want[19] & 0xC0) | (got[19] & 0x3F));
        }
        EXPECT_EQ(got, want);
    }
}

TEST_P(XfOracle, StyleAndCellXFsAreSplitInFileOrder) {
    TXFLoad load(GetParam());
    int styles = 0, cells = 0;
    for (int i = 0; i < load.Map.Count(); ++i) {
        bool isStyle = false;
        const int32_t index = load.Map.GetXFIndex(i, isStyle);
        // Both counters move on when their kind turns up, so the XFs of one kind have to be
        // numbered without gaps in file order. Style, style, cell gives 0, 1, 0.
        EXPECT_EQ(index, isStyle ? styles++ : cells++);
        // Asking for the wrong kind gives 0 and not an error, so a caller that must tell the two
        // apart has to use GetXFIndex and its flag.
        EXPECT_EQ(load.Map.GetCellXFIndex(i), isStyle ? 0 : index);
        EXPECT_EQ(load.Map.GetStyleXFIndex(i), isStyle ? index : 0);
    }
    EXPECT_EQ(load.Styles.Count(), styles);
    EXPECT_EQ(load.Cells.Count(), cells);
    // Numbers outside the file's XFs also give 0: one past the end, a negative one and one far
    // beyond.
    EXPECT_EQ(load.Map.GetCellXFIndex(load.Map.Count()), 0);
    EXPECT_EQ(load.Map.GetCellXFIndex(-1), 0);
    EXPECT_EQ(load.Map.GetStyleXFIndex(100000), 0);
}

INSTANTIATE_TEST_SUITE_P(Writers, XfOracle, ::testing::Values("libreoffice", "gnumeric"));

// A BIFF8 XF of the given fields (the rest zero).
std::vector<uint8_t> Biff8Xf(uint16_t font, uint16_t format, uint16_t prot, uint16_t w8 = 0) {
    std::vector<uint8_t> d(20, 0);
    d[0] = uint8_t(font);
    d[2] = uint8_t(format);
    // In this word bit 0 is locked, bit 2 is style, and the parent's file number starts at bit 4.
    d[4] = uint8_t(prot);
    d[5] = uint8_t(prot >> 8);
    d[8] = uint8_t(w8);
    d[9] = uint8_t(w8 >> 8);
    return d;
}

// The low four bits, 0101, set locked and style; the upper twelve, 0xFFF, are the parent.
constexpr uint16_t StyleProt = 0xFFF5; // locked, style, parent 4095

// The five XFs land as style 0, style 1, cell 0, style 2 and cell 1. File numbers and list
// positions drift apart from the third XF on, which is what the map has to bridge.
TEST(XfRecords, FileOrderStyleStyleCellStyleCell) {
    TXFRecordList styles, cells;
    TBorderList borders;
    TPatternList fills;
    TBiff8XFMap map(styles, cells);
    map.AddXF(TXFRecord::CreateFromBiff8(Biff8Xf(0, 0, StyleProt), &map, fills, borders));
    map.AddXF(TXFRecord::CreateFromBiff8(Biff8Xf(1, 0, StyleProt), &map, fills, borders));
    map.AddXF(TXFRecord::CreateFromBiff8(Biff8Xf(0, 0, 1 | (1 << 4)), &map, fills, borders));
    map.AddXF(TXFRecord::CreateFromBiff8(Biff8Xf(2, 0, StyleProt), &map, fills, borders));
    map.AddXF(TXFRecord::CreateFromBiff8(Biff8Xf(0, 0, 1 | (3 << 4)), &map, fills, borders));
    EXPECT_EQ(styles.Count(), 3);
    EXPECT_EQ(cells.Count(), 2);
    EXPECT_EQ(map.GetStyleXFIndex(3), 2);
    // File XF 3 is a style, so the lookup among cells falls back to 0.
    EXPECT_EQ(map.GetCellXFIndex(3), 0);
    EXPECT_EQ(map.GetCellXFIndex(4), 1);
    // Here 0 is a real position: file XF 2 is the first cell.
    EXPECT_EQ(map.GetCellXFIndex(2), 0);
    EXPECT_EQ(cells.GetItem(0)->ParentXF, 1);
    EXPECT_EQ(cells.GetItem(1)->ParentXF, 2); // parent file XF 3 is style XF 2
    // A parent naming a cell XF, or no XF at all, becomes style XF 0.
    auto stray = TXFRecord::CreateFromBiff8(Biff8Xf(0, 0, 1 | (4 << 4)), &map, fills, borders);
    EXPECT_EQ(stray->ParentXF, 0);
    stray = TXFRecord::CreateFromBiff8(Biff8Xf(0, 0, 1 | (99 << 4)), &map, fills, borders);
    EXPECT_EQ(stray->ParentXF, 0);
}

// A BIFF8 body needs 20 bytes and a BIFF5 body 16, so the BIFF5 call gets 15 bytes where n is
// larger.
TEST(XfRecords, ShortDataRaisesAndReferencesNothing) {
    TBorderList borders;
    TPatternList fills;
    const std::vector<uint8_t> d = Biff8Xf(0, 0, 0);
    for (size_t n : {0u, 7u, 16u, 19u}) {
        EXPECT_THROW(TXFRecord::CreateFromBiff8(std::span(d).first(n), nullptr, fills, borders), ERangeError) << n;
        EXPECT_THROW(TXFRecord::CreateFromBiff5(std::span(d).first(n < 16 ? n : 15), nullptr, fills, borders),
                     ERangeError);
    }
    // Empty lists show that the length is checked before a border or fill is referenced. Otherwise
    // a failed read would leave a reference that no XF owns.
    EXPECT_EQ(borders.Count(), 0);
    EXPECT_EQ(fills.Count(), 0);
}

TEST(XfRecords, Biff5OrientationAndLayout) {
    TBorderList borders;
    TPatternList fills;
    // Indexed by the orientation code in the low two bits of byte 7.
    const int32_t rotations[4] = {0, 255, 90, 180};
    for (uint8_t o = 0; o < 4; ++o) {
        std::vector<uint8_t> d(16, 0);
        d[0] = 5;
        d[2] = 14;
        d[4] = 0x21; // locked, parent 2
        // 0x2B is 010 1 011 in binary: vertical 2 in bits 4 to 6, wrap in bit 3 and horizontal 3
        // in the low three bits.
        d[6] = 0x2B; // right, wrap, bottom
        // The upper six bits say that the XF has its own value for a part. With all of them set,
        // nothing is linked to the parent style.
        d[7] = uint8_t(o | (0x3F << 2)); // all six own-attribute bits
        // fill: fg 10, bg 11, pattern 1 (solid) ; bottom thin in 12
        const uint32_t c8 = 10u | (11u << 7) | (1u << 16) | (1u << 22) | (12u << 25);
        // top medium in 13, left dashed in 14, right dotted in 15
        const uint32_t c12 = 2u | (3u << 3) | (4u << 6) | (13u << 9) | (14u << 16) | (15u << 23);
        // Spreads the two words over bytes 8 to 11 and 12 to 15, lowest byte first: k = 0 stores
        // bits 0 to 7.
        for (int k = 0; k < 4; ++k) {
            d[8 + size_t(k)] = uint8_t(c8 >> (8 * k));
            d[12 + size_t(k)] = uint8_t(c12 >> (8 * k));
        }
        // Without a map the parent's file number is taken as it stands, so ParentXF is 2 below.
        auto xf = TXFRecord::CreateFromBiff5(d, nullptr, fills, borders);
        EXPECT_EQ(xf->Rotation, rotations[o]);
        EXPECT_EQ(xf->FontIndex, 5);
        EXPECT_EQ(xf->FormatIndex, 14);
        EXPECT_EQ(xf->ParentXF, 2);
        EXPECT_TRUE(xf->Locked);
        EXPECT_EQ(xf->HAlignment, haRight);
        EXPECT_EQ(xf->VAlignment, vaBottom);
        EXPECT_TRUE(xf->WrapText);
        // Linked is the opposite of the file's own-attribute bit, so bits that are set read as
        // false.
        EXPECT_FALSE(xf->LinkedStyle.LinkedNumberFormat);
        EXPECT_FALSE(xf->LinkedStyle.LinkedProtection);
        const TTbuBorders& b = borders.Ref(xf->BorderIndex);
        EXPECT_EQ(b.Bottom.Style, bsThin);
        EXPECT_EQ(BiffIndex(b.Bottom.Color), 12);
        EXPECT_EQ(b.Top.Style, bsMedium);
        EXPECT_EQ(BiffIndex(b.Top.Color), 13);
        EXPECT_EQ(b.Left.Style, bsDashed);
        EXPECT_EQ(BiffIndex(b.Left.Color), 14);
        EXPECT_EQ(b.Right.Style, bsDotted);
        EXPECT_EQ(BiffIndex(b.Right.Color), 15);
        const TTbuFillPattern& f = fills.Ref(xf->FillIndex);
        EXPECT_EQ(f.Pattern, fpSolid);
        EXPECT_EQ(BiffIndex(f.FgColor), 10);
    }
    // The four rounds read the same border and share entry 0. The count stays at 4 although xf has
    // gone out of scope each time: dropping an XF does not give its reference back.
    EXPECT_EQ(borders.RefCount(0), 4u);
}

TEST(XfRecords, LinkedPartsFollowTheParentStyle) {
    TXFRecordList styles, cells;
    TBorderList borders;
    TPatternList fills;
    TBiff8XFMap map(styles, cells);
    map.AddXF(TXFRecord::CreateFromBiff8(Biff8Xf(0, 0, StyleProt), &map, fills, borders));
    // Own number format and font (bits 10, 11); alignment, border, fill, protection follow.
    map.AddXF(TXFRecord::CreateFromBiff8(Biff8Xf(6, 14, 1, 0x0C00), &map, fills, borders));
    // A reference into the list, so the checks below see what the list updates in this XF.
    const TXFRecord& cell = *cells.GetItem(0);
    EXPECT_TRUE(cell.LinkedStyle.LinkedAlignment);
    EXPECT_FALSE(cell.LinkedStyle.LinkedFont);
    EXPECT_FALSE(cell.LinkedStyle.AutomaticChoose);

    // A separate copy carries the changed style to the cells, and the list's own style XF gets the
    // same changes through ModifyXF.
    TRecordPtr<TXFRecord> style = StaticRecordCast<TXFRecord>(styles.GetItem(0)->ShallowClone());
    style->HAlignment = haCenter;
    style->FontIndex = 3;
    style->Locked = false;
    styles.ModifyXF(0, [&](TXFRecord& x) { x.HAlignment = haCenter; x.FontIndex = 3; x.Locked = false; });
    // Goes to the cells whose parent is style 0 and copies the parts they link. Alignment and
    // protection are linked and follow; the font is the cell's own and stays 6 although the style
    // now has 3.
    cells.UpdateChangedStyleInCellXF(0, *style, false);
    EXPECT_EQ(cell.HAlignment, haCenter);
    EXPECT_FALSE(cell.Locked);
    EXPECT_EQ(cell.FontIndex, 6);
    // The XF's content has changed, so its cache entry has to change with it or the lookup would
    // miss.
    EXPECT_EQ(cells.TryFind(cell), 0);
    cells.UpdateChangedStyleInCellXF(0, *style, true);
    EXPECT_EQ(cell.ParentXF, 0);
}

TEST(XfRecords, FontListIndexSkipsFileFontFour) {
    TFontRecordList fonts;
    for (int i = 0; i < 6; ++i) {
        TTbuFont f = TTbuFont::Default();
        f.Size20 = 200 + 20 * i;
        fonts.AddRecord(TFontRecord::CreateFromFont(f, false));
    }
    TBorderList borders;
    TPatternList fills;
    // Pairs of file number and list position for six fonts. Numbers from 4 on lose one: 4 gives 3,
    // 5 gives 4 and 6 gives 5, the last font. Number 7 would give 6, which is past the end, and
    // becomes 0.
    const std::pair<int, int> cases[] = {{0, 0}, {3, 3}, {4, 3}, {5, 4}, {6, 5}, {7, 0}, {500, 0}};
    for (auto [file, list] : cases) {
        auto xf = TXFRecord::CreateFromBiff8(Biff8Xf(uint16_t(file), 0, 1), nullptr, fills, borders);
        EXPECT_EQ(xf->GetFontListIndex(fonts), list) << file;
    }
}

TEST(XfRecords, WritesAutomaticBorderColourAs64AndGradientAsSolid) {
    TBorderList borders;
    TPatternList fills;
    fills.EnsureDefaults();
    TTbuBorders b = TTbuBorders::InitNone();
    b.Left = TTbuOneBorder::Create(bsThin, TExcelColor::AutomaticColor());
    b.Top = TTbuOneBorder::Create(bsThick, TExcelColor::FromIndex(3));
    TTbuFillPattern g = TTbuFillPattern::InitNone();
    // The plain record cannot hold a gradient, so the first stop stands in for it as a solid fill:
    // index 5 is written as 12.
    g.SetGradient(CreateLinearGradient({TGradientStop{0, TExcelColor::FromIndex(5)}, TGradientStop{1, TExcelColor::FromIndex(6)}}, 90));
    auto xf = TXFRecord::CreateFromValues(0, TTbuLinkedStyle{}, false, 20, 0, 0, false, false, false, false, true,
                                          vaBottom, haGeneral, 0, false, borders.AddOrReference(b),
                                          fills.AddOrReference(g), 0);
    uint8_t out[20];
    // The true sets bit 1 of byte 17, which announces an extension. The indent of 20 is cut to 15,
    // as its field has four bits.
    xf->BuildBiff8Data(nullptr, 0, borders, fills, true, out);
    EXPECT_EQ(out[12] & 0x7F, 64);                   // left colour
    EXPECT_EQ(out[14] & 0x7F, 10);                   // top colour: index 3
    EXPECT_EQ(out[8] & 0x0F, 15);                    // indent clipped
    EXPECT_EQ(out[17] >> 2, 1);                      // pattern solid
    EXPECT_EQ((out[17] >> 1) & 1, 1);                // has an extension
    EXPECT_EQ(out[18] & 0x7F, 12);                   // first stop's colour
    TPatternList other;
    TTbuFillPattern broken = TTbuFillPattern::InitNone();
    // Sets the gradient pattern without giving a gradient, a state that the fill list refuses with
    // error 86 when the fill is added.
    broken.Pattern = fpGradient;
    try {
        other.AddOrReference(broken);
        FAIL();
    } catch (const ETabuloXlsAdapterException& e) {
        EXPECT_EQ(e.ErrorCode(), 86);
    }
}

TEST(XfRecords, PlainSaveAndListSizeAreInternalErrors) {
    TBorderList borders;
    TPatternList fills;
    // Writing an XF takes the border and fill lists and the parent's file number, which
    // BuildBiff8Data receives. The general record calls below have no parameters for them and
    // raise instead.
    auto xf = TXFRecord::CreateFromBiff8(Biff8Xf(0, 0, 0), nullptr, fills, borders);
    TMemoryDataStream out;
    EXPECT_THROW(xf->SaveToStream(out, TSaveData{}, 0), ETabuloCoreException);
    TXFRecordList list;
    EXPECT_THROW(list.TotalSize(), ETabuloCoreException);
    EXPECT_THROW(list.SaveToStream(out, TSaveData{}, 0), ETabuloXlsAdapterException);
    // The 20-byte body plus a four-byte record header.
    EXPECT_EQ(xf->TotalSize(), 24);
}

TEST(XfRecords, CreateFromFormatWorksOutLinkedParts) {
    TFontRecordList fonts;
    TFormatRecordList formats;
    TBorderList borders;
    TPatternList fills;
    fills.EnsureDefaults();
    TTbuFormat style = TTbuFormat::CreateDefault();
    style.IsStyle = true;
    // The fourth argument is the number of style XFs, still 0 here. A style gets 4095 as its
    // parent, whatever parent is passed.
    auto parent = TXFRecord::CreateFromFormat(style, 0, nullptr, 0, fonts, formats, borders, fills, true);
    EXPECT_EQ(parent->ParentXF, 4095);
    EXPECT_EQ(parent->FontIndex, 0);
    // The format's font was not in the list yet and became its first entry.
    EXPECT_EQ(fonts.Count(), 1);

    TTbuFormat cell = TTbuFormat::CreateDefault();
    cell.Format = u"0.000";
    // Asks for the links to be worked out by comparing with the parent: a part that is equal
    // becomes linked, a part that differs becomes the cell's own. The number format is the one
    // difference here.
    cell.LinkedStyle.AutomaticChoose = true;
    auto xf = TXFRecord::CreateFromFormat(cell, 0, parent.get(), 1, fonts, formats, borders, fills, false);
    EXPECT_EQ(xf->ParentXF, 0);
    // The XF stores the outcome of the comparison, so the request itself is not kept.
    EXPECT_FALSE(xf->LinkedStyle.AutomaticChoose);
    EXPECT_FALSE(xf->LinkedStyle.LinkedNumberFormat);
    EXPECT_TRUE(xf->LinkedStyle.LinkedFont);
    EXPECT_TRUE(xf->LinkedStyle.LinkedAlignment);
    EXPECT_TRUE(xf->LinkedStyle.LinkedBorder);
    EXPECT_TRUE(xf->LinkedStyle.LinkedFill);
    // One reference from the parent and one from the cell, whose equal borders share an entry.
    EXPECT_EQ(borders.RefCount(xf->BorderIndex), 2u);
    // A parent beyond the style list becomes 0.
    auto stray = TXFRecord::CreateFromFormat(cell, 7, nullptr, 1, fonts, formats, borders, fills, false);
    EXPECT_EQ(stray->ParentXF, 0);

    const TTbuFormat back = xf->GetFormat(nullptr, fonts, fills, borders, formats);
    EXPECT_EQ(back.Format, u"0.000");
    EXPECT_EQ(back.Font.Name, cell.Font.Name);
    EXPECT_EQ(back.VAlignment, cell.VAlignment);
    // The request is set again on the way out, so a format that is read, changed and stored has
    // its links worked out afresh.
    EXPECT_TRUE(back.LinkedStyle.AutomaticChoose);
}

TEST(XfRecords, WorkbookWithoutCellXFsGetsTheDefault) {
    TXFRecordList cells;
    TFontRecordList fonts;
    TFormatRecordList formats;
    TBorderList borders;
    TPatternList fills;
    fills.EnsureDefaults();
    // Adds the default cell XF together with the font it refers to, which starts as an empty list
    // here.
    cells.EnsureDefaultXF(fonts, formats, borders, fills);
    ASSERT_EQ(cells.Count(), 1);
    EXPECT_EQ(cells.GetItem(0)->FontIndex, 0);
    const TTbuFont font = fonts.GetFont(0);
    EXPECT_EQ(font.Name, u"Calibri");
    EXPECT_EQ(font.Size20, 220);
    EXPECT_EQ(font.Color, TExcelColor::FromTheme(257));
    // With an XF already present the call adds nothing, so it can be repeated.
    cells.EnsureDefaultXF(fonts, formats, borders, fills);
    EXPECT_EQ(cells.Count(), 1);
    TStyleRecordList styles;
    TXFRecordList::EnsureNormalStyle(styles);
    // The name is bound to style XF 0 through the style list alone; no XF list is passed in.
    EXPECT_EQ(styles.FindStyleXF(u"Normal"), 0);
}

// ---------------------------------------------------------------------------------------------
// Border and fill lists

TTbuBorders Line(int32_t style) {
    // Changes the bottom line alone, so two of these borders are equal exactly when their line
    // styles are.
    TTbuBorders b = TTbuBorders::InitNone();
    b.Bottom = TTbuOneBorder::Create(style, TExcelColor::FromIndex(1));
    return b;
}

// Follows one border through the list: equal borders share an entry and raise its count, and
// Replace changes the entry itself only if nobody else refers to it.
TEST(XfRecords, BorderListCountsReferences) {
    TBorderList list;
    const int32_t a = list.AddOrReference(Line(bsThin));
    EXPECT_EQ(list.AddOrReference(Line(bsThin)), a);
    EXPECT_EQ(list.RefCount(a), 2u);
    // Shared: the change goes to a new entry and the old one loses a reference.
    const int32_t b = list.Replace(a, Line(bsThick));
    // Two references shared entry a. One moves to the new thick entry and one stays, so both
    // counts are 1.
    EXPECT_NE(b, a);
    EXPECT_EQ(list.RefCount(a), 1u);
    EXPECT_EQ(list.RefCount(b), 1u);
    // Alone: changed in place.
    EXPECT_EQ(list.Replace(a, Line(bsDouble)), a);
    EXPECT_TRUE(list.Ref(a).Equals(Line(bsDouble)));
    // After a change in place the lookup has to know the new content, or this call would add a
    // second double border.
    EXPECT_EQ(list.AddOrReference(Line(bsDouble)), a);
    const int32_t thin = list.AddOrReference(Line(bsThin));
    // Entry a was thin and is now double, so no thin border is left and a new one goes to the end.
    EXPECT_EQ(thin, list.Count() - 1);
    // Canonical moves a duplicate's reference to the dictionary's entry.
    const int32_t dup = list.Add(Line(bsThick)); // now the dictionary holds dup for thick
    // Both b and dup are thick, with one reference each. Canonical moves the one from b to dup,
    // which leaves 0 and 2.
    EXPECT_EQ(list.Canonical(b), dup);
    EXPECT_EQ(list.RefCount(b), 0u);
    EXPECT_EQ(list.RefCount(dup), 2u);
    // Entry 0 has no duplicate, so it is its own canonical entry and keeps its index.
    EXPECT_EQ(list.Canonical(0), 0);
    EXPECT_THROW(list.RefCount(99), EArgumentOutOfRangeException);
}

// Entry 0 has to remain the empty fill, because XFs use index 0 to say that they have none.
// Replacing it therefore adds an entry even where another fill would be changed in place.
TEST(XfRecords, FillZeroNeverChangesInPlace) {
    TPatternList fills;
    fills.EnsureDefaults();
    ASSERT_EQ(fills.Count(), 2);
    EXPECT_EQ(fills.Ref(1).Pattern, 18);
    TTbuFillPattern solid = TTbuFillPattern::InitNone();
    solid.Pattern = fpSolid;
    solid.FgColor = TExcelColor::FromIndex(5);
    const int32_t r = fills.Replace(0, solid);
    // The two defaults take 0 and 1, so the solid fill becomes 2.
    EXPECT_EQ(r, 2);
    EXPECT_EQ(fills.Ref(0).Pattern, fpNone);
    EXPECT_EQ(fills.AddOrReference(TTbuFillPattern::InitNone()), 0);
    // The defaults are already there, so a second call leaves the three fills as they are.
    fills.EnsureDefaults();
    EXPECT_EQ(fills.Count(), 3);
}

// ---------------------------------------------------------------------------------------------
// The find-or-add cache against a linear search

TEST(XfRecords, CacheMatchesLinearSearchAfterRandomEdits) {
    TXFRecordList list;
    TBorderList borders;
    TPatternList fills;
    // The seed is fixed and the raw output of mt19937 is defined by the C++ standard, so a failing
    // step comes back on the next run. The standard distributions would not promise that across
    // libraries.
    std::mt19937 rng(12345);
    // The XFs differ in the font number alone, and eight numbers give many equal XFs, which is
    // where the cache has to choose between entries.
    auto make = [&](int font) {
        return TXFRecord::CreateFromBiff8(Biff8Xf(uint16_t(font), 0, 1), nullptr, fills, borders);
    };
    auto linear = [&](const TXFRecord& x) {
        int32_t found = -1;
        for (int32_t i = 0; i < list.Count(); ++i)
            if (list.GetItem(i)->Equals(x)) found = i;
        return found;
    };
    for (int step = 0; step < 600; ++step) {
        const int op = int(rng() % 4);
        // Adds until there are three XFs, so the other operations find a list that is not empty
        // and the remainders below do not divide by zero.
        if (op == 0 || list.Count() < 3) {
            list.Add(make(int(rng() % 8)));
        } else if (op == 1) {
            // One more than the count, so that inserting at the very end is tried too.
            list.Insert(int32_t(rng() % uint32_t(list.Count() + 1)), make(int(rng() % 8)));
        } else if (op == 2) {
            list.Delete(int32_t(rng() % uint32_t(list.Count())));
        } else {
            const int font = int(rng() % 8);
            // The change goes through ModifyXF and not straight to the XF, so that the list can
            // move the cache entry to the new content.
            list.ModifyXF(int32_t(rng() % uint32_t(list.Count())), [&](TXFRecord& x) { x.FontIndex = font; });
        }
        for (int font = 0; font < 8; ++font) {
            auto probe = make(font);
            const int32_t cached = list.TryFind(*probe);
            const int32_t lin = linear(*probe);
            // Only found or not found is compared, since with equal XFs the cache may name another
            // one than the linear search does.
            ASSERT_EQ(cached < 0, lin < 0) << "step " << step << " font " << font;
            // An index left over from before an insertion or deletion would point at a different
            // XF and fail here.
            if (cached >= 0) ASSERT_TRUE(list.GetItem(cached)->Equals(*probe)) << "step " << step;
        }
    }
}

TEST(XfRecords, DeletedXFHandsItsCacheEntryToAnEqualOne) {
    TXFRecordList list;
    TBorderList borders;
    TPatternList fills;
    auto make = [&](int font) { return TXFRecord::CreateFromBiff8(Biff8Xf(uint16_t(font), 0, 1), nullptr, fills, borders); };
    list.Add(make(1));
    list.Add(make(2));
    // Add keeps this XF although an equal one exists, so the fonts are now 1, 2, 1, 3.
    list.Add(make(1));
    list.Add(make(3));
    // The later equal XF holds the entry; deleting the earlier one moves it down.
    list.Delete(0);
    // The list is now 2, 1, 3, and the remaining XF with font 1 has moved from position 2 to 1.
    EXPECT_EQ(list.TryFind(*make(1)), 1);
    list.Delete(1);
    // With the last XF of font 1 gone from the list, its entry has to go as well; the XF with font
    // 3 moves down to 1.
    EXPECT_EQ(list.TryFind(*make(1)), -1);
    EXPECT_EQ(list.TryFind(*make(3)), 1);
    // Clearing the list has to empty the cache too, or the lookup would return a position that no
    // longer exists.
    list.Clear();
    EXPECT_EQ(list.TryFind(*make(3)), -1);
}

// ---------------------------------------------------------------------------------------------
// XF checksum

TEST(XfRecords, ChecksumOfZeroBytesIsZero) {
    uint32_t crc = 0;
    const std::vector<uint8_t> zeros(20, 0);
    // The running value is passed in and updated, so the bodies of many XFs can be added one after
    // another. Starting from 0, zero bytes leave it at 0.
    TXFCRCRecord::UpdateCrc(zeros, crc);
    EXPECT_EQ(crc, 0u);
    crc = 0;
    const uint8_t one[] = {1};
    TXFCRCRecord::UpdateCrc(one, crc);
    // Zero bytes would give 0 with other checksum tables as well; a byte of 1 ties down the one in
    // use.
    EXPECT_EQ(crc, 0xAFu);
    // The count, 3, is at byte 14 and the checksum at byte 16, lowest byte first: 78 56 34 12
    // reads as 0x12345678.
    const std::vector<uint8_t> rec = {0x7C, 0x08, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0x78, 0x56, 0x34, 0x12};
    const TXFCRCRecord r = TXFCRCRecord::CreateFromBiff(rec);
    EXPECT_EQ(r.XFCount, 3);
    EXPECT_EQ(r.Crc, 0x12345678u);
    // One byte short of the 20, so the checksum is cut off and the read raises.
    EXPECT_THROW(TXFCRCRecord::CreateFromBiff(std::span(rec).first(19)), ERangeError);
    TMemoryDataStream out;
    TXFCRCRecord::Save(out, 3, 0x12345678u);
    // The first four bytes of the output are the record's id and size; the body after them has to
    // match the one that was read.
    EXPECT_EQ(std::vector<uint8_t>(out.Data().begin() + 4, out.Data().end()), rec);
}

} // namespace
