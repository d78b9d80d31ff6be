// Differential formats: the DXF record read and written property by property, equality that looks
// only at what is set, merging into a cell's values, and the list that keeps each format once.
#include <gtest/gtest.h>

#include <vector>

#include "Source/Core/Foundation/Errors.h"
#include "Source/XlsAdapter/Model/DXFRecords.h"
#include "Source/XlsAdapter/Model/DataStream.h"

using namespace tabulo;

namespace {

// A DXF record body with the given properties (type, value bytes).
std::vector<uint8_t> Dxf(const std::vector<std::pair<uint16_t, std::vector<uint8_t>>>& props) {
    // The fixed part is 18 bytes: 16 bytes of head, then the property count at offset 16. The
    // first property follows at 18, with its type at 18 and its size at 20, offsets that the
    // refusal test below overwrites. Only the low byte of the count is filled, so the helper suits
    // up to 255 properties.
    std::vector<uint8_t> d = {0x8D, 0x08, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0};
    d.push_back(uint8_t(props.size()));
    d.push_back(0);
    for (const auto& [type, value] : props) {
        // A property's size counts its own 4-byte head, so a 2-byte weight is stored with size 6.
        const size_t size = value.size() + 4;
        d.insert(d.end(), {uint8_t(type), uint8_t(type >> 8), uint8_t(size), uint8_t(size >> 8)});
        d.insert(d.end(), value.begin(), value.end());
    }
    return d;
}

// An 8-byte colour value with red, green and blue at offsets 4 to 6.
std::vector<uint8_t> Rgb(uint8_t r, uint8_t g, uint8_t b) { return {0x05, 0xFF, 0, 0, r, g, b, 0xFF}; }

TEST(Dxf, EmptyRecord) {
    auto empty = TDXFRecord::CreateFromBiff(Dxf({}));
    // 18 bytes of body plus the 4-byte record header.
    EXPECT_EQ(empty->TotalSize(), 22);
    EXPECT_TRUE(empty->Equals(*TDXFRecord::Create()));
    EXPECT_EQ(empty->GetHashCode(), TDXFRecord::Create()->GetHashCode());
    // Bottom alignment and locked cells are the values of a format that sets nothing, so a reader
    // must not take them as a choice made by the record.
    EXPECT_EQ(empty->Alignment.VAlignment, vaBottom);
    EXPECT_TRUE(empty->Protection.Locked);
    EXPECT_FALSE(empty->HasFill());
    EXPECT_FALSE(empty->FontApply.Initialized);
    EXPECT_EQ(empty->BuildData(nullptr), Dxf({}));
}

TEST(Dxf, ReadsPropertiesAndSkipsUnknownOnes) {
    // The reader can pass over the unknown property only by its size; a wrong step here would
    // misread every property after it.
    auto r = TDXFRecord::CreateFromBiff(Dxf({{13, std::vector<uint8_t>(8, 0xEE)}, // unknown, size 12
                                             {25, {0x90, 0x01}},                   // weight 400
                                             {26, {0x21, 0}},
                                             {1, Rgb(1, 2, 3)},
                                             {2, Rgb(4, 5, 6)},
                                             {3, {2, 0, 0, 0}}, // a gradient of an unknown kind
                                             {6, {0x05, 0xFF, 0, 0, 9, 9, 9, 0xFF, 2, 0}},
                                             {38, {2, 0, '0', 0, '%', 0}},
                                             {41, {10, 0}},
                                             {44, {1}}}));
    EXPECT_TRUE(r->FontApply.Initialized);
    // Weight 400 selects the bold flag and leaves the style bit clear: the format actively turns
    // bold off, which differs from saying nothing about it.
    EXPECT_EQ(r->FontApply.Style, fsBold);
    EXPECT_EQ(r->Font.Style & fsBold, 0);
    EXPECT_EQ(r->Font.Underline, fuSingleAccounting);
    EXPECT_TRUE(r->FontApply.Underline);
    // Colours without a pattern: solid, pattern flag clear; and no gradient.
    EXPECT_EQ(r->Fill.Pattern, fpSolid);
    EXPECT_TRUE(r->FillApply.FgColor && r->FillApply.BgColor);
    EXPECT_TRUE(r->FillApply.Pattern); // the gradient property sets the flag even when it gives none
    EXPECT_FALSE(r->Fill.GetGradient());
    EXPECT_EQ(r->Fill.FgColor, TExcelColor::FromRGB(1, 2, 3));
    // The border value is a colour followed by a 2-byte style, here 2 for medium.
    EXPECT_TRUE(r->BordersApply.Top);
    EXPECT_EQ(r->Borders.Top.Style, bsMedium);
    ASSERT_TRUE(r->NumberFormat);
    // The text is stored as a 16-bit character count and then the characters. Text and index
    // arrive in separate properties, 38 and 41, and end up in one number format.
    EXPECT_EQ(r->NumberFormat->FormatText, u"0%");
    EXPECT_EQ(r->NumberFormat->FormatIndex, 10);
    EXPECT_TRUE(r->Protection.Hidden);

    // 0x02BC is 700, the weight that sets the bold bit.
    auto bold = TDXFRecord::CreateFromBiff(Dxf({{25, {0xBC, 0x02}}}));
    EXPECT_EQ(bold->Font.Style & fsBold, fsBold);
    // Underline 0x21 goes back out as 0x21.
    const std::vector<uint8_t> out = r->BuildData(nullptr);
    // Equality alone could hide a property that both sides lost, so the underline is also checked
    // by value.
    auto again = TDXFRecord::CreateFromBiff(out);
    EXPECT_EQ(again->Font.Underline, fuSingleAccounting);
    EXPECT_TRUE(again->Equals(*r));
}

TEST(Dxf, WrittenRecordReadsBackEqual) {
    auto d = TDXFRecord::Create();
    d->EnsureFont();
    d->Font.Name = u"Carlito";
    d->FontApply.Name = true;
    d->Font.Size20 = 260;
    d->FontApply.Size = true;
    d->Font.Color = TExcelColor::FromTheme(4, 8192 / 32767.0); // a tint the record can hold exactly
    d->FontApply.Color = true;
    d->Font.Style = fsItalic | fsSubscript | fsExtend;
    // Bold, superscript and shadow are selected here but absent from the style above. They mean
    // "off", and the round trip must keep that apart from a flag that is not selected.
    d->FontApply.Style = fsItalic | fsBold | fsSuperscript | fsSubscript | fsExtend | fsShadow;
    d->Font.Scheme = fschMajor;
    d->FontApply.Scheme = true;
    d->EnsureBorders();
    d->Borders.Left = TTbuOneBorder::Create(bsDashed, TExcelColor::FromIndex(12));
    d->BordersApply.Left = true;
    d->InsideBorders->Horizontal = TTbuOneBorder::Create(bsThin, TExcelColor::FromRGB(10, 20, 30));
    d->InsideBorders->HorizontalSet = true;
    d->Alignment.HAlignment = haDistributed;
    d->AlignmentApply.HAlignment = true;
    d->Alignment.Indent = 3;
    d->AlignmentApply.Indent = true;
    // A negative value checks that the relative indent keeps its sign through the bytes.
    d->Alignment.RelativeIndent = -2;
    d->AlignmentApply.RelativeIndent = true;
    TTbuFillPattern fill = TTbuFillPattern::InitNone();
    fill.SetGradient(CreateLinearGradient({TGradientStop{0, TExcelColor::FromRGB(1, 1, 1)},
                                           TGradientStop{1, TExcelColor::FromTheme(5)}}, 45));
    d->SetFill(fill, TCondFmtApplyFill::Create(true, false, false));
    d->SetNumberFormat(TFormatRecord::CreateFromText(u"0.0", u"", false, 170));
    // Unlocked is the opposite of the default, so losing this property would show up in the
    // comparison.
    d->Protection.Locked = false;
    d->ProtectionApply.Locked = true;

    const std::vector<uint8_t> data = d->BuildData(nullptr);
    // TotalSize includes the 4-byte record header, which BuildData leaves out and WriteDxf writes,
    // as the last check of this test confirms.
    EXPECT_EQ(d->TotalSize(), int32_t(data.size()) + 4);
    auto back = TDXFRecord::CreateFromBiff(data);
    EXPECT_TRUE(back->Equals(*d));
    EXPECT_EQ(back->GetHashCode(), d->GetHashCode());
    // Writing the record that was read back must give the same bytes, so repeated loading and
    // saving does not alter a format.
    EXPECT_EQ(back->BuildData(nullptr), data);
    ASSERT_TRUE(back->Fill.GetGradient());
    EXPECT_EQ(back->Fill.GetGradient()->GetStops().size(), 2u);
    auto copy = TBaseRecord::CloneAs<TDXFRecord>(d.get(), nullptr);
    EXPECT_TRUE(copy->Equals(*d));
    TMemoryDataStream stream;
    d->WriteDxf(stream, nullptr);
    EXPECT_EQ(int32_t(stream.Data().size()), d->TotalSize());
}

TEST(Dxf, EqualityLooksOnlyAtWhatIsSet) {
    auto a = TDXFRecord::Create();
    auto b = TDXFRecord::Create();
    a->EnsureFont();
    b->EnsureFont();
    // The colour is the one property selected on both sides, and it is equal; the differing names
    // and styles below must count neither in Equals nor in the hash.
    a->Font.Color = b->Font.Color = TExcelColor::FromRGB(255, 0, 0);
    a->FontApply.Color = b->FontApply.Color = true;
    a->Font.Name = u"Arial"; // not selected
    b->Font.Name = u"Cambria";
    a->Font.Style = fsBold; // not selected
    EXPECT_TRUE(a->Equals(*b));
    EXPECT_EQ(a->GetHashCode(), b->GetHashCode());
    // Now one side selects the name and the other does not, which is enough to make them unequal.
    b->FontApply.Name = true;
    EXPECT_FALSE(a->Equals(*b));
    // Two solid fills differ only in their background: equal.
    auto c = TDXFRecord::Create(), e = TDXFRecord::Create();
    TTbuFillPattern f1 = TTbuFillPattern::InitNone(), f2 = TTbuFillPattern::InitNone();
    f1.Pattern = f2.Pattern = fpSolid;
    f1.BgColor = TExcelColor::FromIndex(3);
    f2.BgColor = TExcelColor::FromIndex(4);
    // The background is selected on both sides and still ignored, because a solid pattern shows
    // only its foreground. The hash has to leave it out too, or equal formats would land in
    // different places of a hashed lookup.
    c->SetFill(f1, TCondFmtApplyFill::Create(true, false, true));
    e->SetFill(f2, TCondFmtApplyFill::Create(true, false, true));
    EXPECT_TRUE(c->Equals(*e));
    EXPECT_EQ(c->GetHashCode(), e->GetHashCode());
}

TEST(Dxf, MergesIntoCellValues) {
    auto d = TDXFRecord::Create();
    TTbuFillPattern only = TTbuFillPattern::InitNone();
    only.BgColor = TExcelColor::FromRGB(9, 8, 7);
    // Only the background flag is set; the format says nothing about a pattern or a foreground.
    d->SetFill(only, TCondFmtApplyFill::Create(false, false, true));
    TTbuFillPattern cell = TTbuFillPattern::InitNone();
    d->ApplyFillTo(cell);
    // A cell without a pattern would not show a background colour, so the merge makes it solid and
    // puts the colour in the foreground.
    EXPECT_EQ(cell.Pattern, fpSolid);
    EXPECT_EQ(cell.FgColor, TExcelColor::FromRGB(9, 8, 7));
    TTbuFillPattern hatched = TTbuFillPattern::InitNone();
    hatched.Pattern = 5;
    d->ApplyFillTo(hatched);
    // A cell that already has a pattern keeps it, and the colour goes to the background as stated.
    EXPECT_EQ(hatched.Pattern, 5);
    EXPECT_EQ(hatched.BgColor, TExcelColor::FromRGB(9, 8, 7));

    d->EnsureBorders();
    d->Borders.Top = TTbuOneBorder::Create(bsThick, TExcelColor::FromIndex(2));
    d->BordersApply.Top = true;
    d->Borders.Diagonal = TTbuOneBorder::Create(bsThin, TExcelColor::FromIndex(2));
    d->BordersApply.Diagonal = true;
    TTbuBorders borders = TTbuBorders::InitNone();
    d->ApplyBordersTo(borders);
    EXPECT_EQ(borders.Top.Style, bsThick);
    // The diagonal is selected in the format and still not merged; only the top border reaches the
    // cell.
    EXPECT_EQ(borders.Diagonal.Style, bsNone);

    d->EnsureFont();
    d->Font.Style = fsItalic;
    // Only bold is selected, while the style holds only italic. The merge replaces both bits
    // together: bold is cleared, italic is set, and the cell's strikeout stays because it is not
    // selected.
    d->FontApply.Style = fsBold;
    TTbuFont font = TTbuFont::Default();
    font.Style = fsBold | fsStrikeOut;
    d->ApplyFontTo(font);
    EXPECT_EQ(font.Style, fsItalic | fsStrikeOut); // bold and italic travel together
}

TEST(Dxf, HostilePropertiesAreRefused) {
    std::vector<uint8_t> d = Dxf({{17, {45}}});
    // Offset 20 is the low byte of the first property's size, which was 5 for its single value
    // byte.
    d[20] = 40; // size beyond the record
    EXPECT_THROW(TDXFRecord::CreateFromBiff(d), ERangeError);
    d[20] = 2; // size below its own header
    EXPECT_THROW(TDXFRecord::CreateFromBiff(d), ERangeError);
    EXPECT_THROW(TDXFRecord::CreateFromBiff(std::vector<uint8_t>(10, 0)), ERangeError);
    // More properties claimed than present.
    d = Dxf({{17, {45}}});
    // The count says 5 while the data ends after one property, so reading the second must fail
    // instead of running past the end.
    d[16] = 5;
    EXPECT_THROW(TDXFRecord::CreateFromBiff(d), ERangeError);
    // A text longer than its property.
    EXPECT_THROW(TDXFRecord::CreateFromBiff(Dxf({{24, {200, 0, 'A', 0}}})), ERangeError);
    // A gradient stop outside 0..1.
    std::vector<uint8_t> stop(18, 0);
    // The stop is a 2-byte field, an 8-byte double and an 8-byte colour. Setting the double's
    // highest byte to 0x40 and leaving the rest zero makes it 2.0.
    stop[2 + 7] = 0x40; // 2.0
    try {
        TDXFRecord::CreateFromBiff(Dxf({{4, stop}}));
        FAIL();
    } catch (const ETabuloCoreException& e) {
        EXPECT_EQ(e.ErrorCode(), 5);
    }
}

// Formats from this helper differ only in red, so equal arguments give equal formats held in
// separate records.
TRecordPtr<TDXFRecord> Colored(uint8_t r) {
    auto d = TDXFRecord::Create();
    d->EnsureFont();
    d->Font.Color = TExcelColor::FromRGB(r, 0, 0);
    d->FontApply.Color = true;
    return d;
}

TEST(Dxf, ListKeepsEachFormatOnce) {
    TDXFRecordList list;
    bool existed = true;
    auto a = Colored(1);
    EXPECT_EQ(list.AddUnique(a, existed), 0);
    EXPECT_FALSE(existed);
    // A new format is moved into the list and the caller's pointer becomes null. When an equal one
    // exists, as for b below, the caller keeps its record and gets the index of the stored one.
    EXPECT_EQ(a, nullptr);
    auto b = Colored(1);
    EXPECT_EQ(list.AddUnique(b, existed), 0);
    EXPECT_TRUE(existed);
    EXPECT_NE(b, nullptr);
    EXPECT_EQ(list.Count(), 1);

    // Loaded duplicates stay; the cache points to one of them.
    list.Add(Colored(2));
    // Add does not look for equals, so the list now holds 1, 2, 1 and either index 0 or 2 is a
    // valid answer for red 1.
    list.Add(Colored(1));
    auto c = Colored(1);
    const int32_t i = list.AddUnique(c, existed);
    EXPECT_TRUE(existed);
    EXPECT_TRUE(i == 0 || i == 2);
    // An insertion at 0 moves the others up.
    list.Insert(0, Colored(7));
    // The list is now 7, 1, 2, 1; indices remembered before the insertion would each be one too
    // low.
    EXPECT_EQ(list.TryFind(*Colored(2)), 2);
    EXPECT_EQ(list.TryFind(*Colored(7)), 0);
    const int32_t one = list.TryFind(*Colored(1));
    EXPECT_TRUE(one == 1 || one == 3);
    // Deleting one of the duplicates leaves the other findable at its new place.
    list.Delete(1);
    // With 7, 2, 1 left, the search must give 2 even if the cache had pointed to the deleted
    // duplicate.
    EXPECT_EQ(list.TryFind(*Colored(1)), 2);
    list.Delete(2);
    // The last red 1 is gone, so the search gives -1, while red 2 keeps its index because the
    // deletion was behind it.
    EXPECT_EQ(list.TryFind(*Colored(1)), -1);
    EXPECT_EQ(list.TryFind(*Colored(2)), 1);
}

} // namespace
