// Table-style elements and the differential formats they share through the workbook's list.
#include <gtest/gtest.h>

#include "Source/Core/Foundation/Errors.h"
#include "Source/XlsAdapter/Model/DXFRecords.h"
#include "Source/XlsAdapter/Model/TableStyleElements.h"

using namespace tabulo;

namespace {

// Checks that table-style formats become differential formats in a shared list and can be rebuilt
// from it. BoldRedHeader supplies a format with font, fill and border parts, and separate apply
// flags say which of its values count. FromTableStyleElement stores or finds the matching DXF and
// keeps its index in the element; ToTableStyleElement follows that index back. Both directions
// need the same TDXFRecordList, since the index means nothing without it.
TTableFormat BoldRedHeader() {
    TTableFormat f;
    f.Font.Color = TExcelColor::FromRGB(0xC0, 0, 0);
    f.Font.Style = fsBold;
    f.ApplyFont.Color = true;
    f.ApplyFont.BoldAndItalic = true;
    f.Fill.Pattern = fpSolid;
    f.Fill.FgColor = TExcelColor::FromTheme(4, 0.4);
    f.ApplyFill = TTableApplyFill::Create(true, true, false);
    f.Borders.Bottom = TTbuOneBorder::Create(bsThick, TExcelColor::FromIndex(8));
    f.Borders.Horizontal = TTbuOneBorder::Create(bsThin, TExcelColor::FromIndex(9));
    f.ApplyBorders.Bottom = true;
    f.ApplyBorders.Horizontal = true;
    return f;
}

} // namespace

TEST(TableStyleElements, FormatsBecomeSharedDxfsAndComeBack) {
    TDXFRecordList dxfs;
    const TTableFormat header = BoldRedHeader();
    TCustomTableStyleSection section{2, header};
    auto element = TXlsxTableStyleElementRecord::FromTableStyleElement(1, &section, dxfs);
    ASSERT_TRUE(element);
    EXPECT_EQ(element->ElementType, 1);
    EXPECT_EQ(element->BandSize, 2);
    EXPECT_EQ(element->DxfIndex, 0);

    // The DXF sets no font name or size, bold and italic as one, and the inside borders.
    const TDXFRecord* dxf = dxfs.GetItem(0);
    EXPECT_EQ(dxf->Font.Name, u".");
    EXPECT_EQ(dxf->Font.Size20, 0);
    EXPECT_FALSE(dxf->FontApply.Name || dxf->FontApply.Size || dxf->FontApply.Underline);
    // The header is bold but not italic, yet the mask carries both bits: italic off is applied as
    // well. Reading back must still give plain fsBold.
    EXPECT_EQ(dxf->FontApply.Style, fsBold | fsItalic);
    ASSERT_TRUE(dxf->InsideBorders);
    EXPECT_TRUE(dxf->InsideBorders->HorizontalSet);
    EXPECT_FALSE(dxf->InsideBorders->VerticalSet);

    // An equal format reuses the entry; another one adds its own.
    auto again = TXlsxTableStyleElementRecord::FromTableStyleElement(5, &section, dxfs);
    EXPECT_EQ(again->DxfIndex, 0);
    TCustomTableStyleSection plain{1, TTableFormat{}};
    plain.Format.ApplyFill = TTableApplyFill::Create(true, false, false);
    // This fill differs from the header's, so it gets index 1. Three conversions therefore leave
    // two entries in the list.
    EXPECT_EQ(TXlsxTableStyleElementRecord::FromTableStyleElement(0, &plain, dxfs)->DxfIndex, 1);
    EXPECT_EQ(dxfs.Count(), 2);
    // A null section stands for an element that is not defined, and gives no record.
    EXPECT_FALSE(TXlsxTableStyleElementRecord::FromTableStyleElement(3, nullptr, dxfs));

    TCustomTableStyleSection back;
    element->ToTableStyleElement(back, dxfs);
    EXPECT_EQ(back.BandSize, 2);
    EXPECT_TRUE(back.Format.ApplyFont.Color);
    EXPECT_TRUE(back.Format.ApplyFont.BoldAndItalic);
    EXPECT_FALSE(back.Format.ApplyFont.StrikeOut);
    EXPECT_EQ(back.Format.Font.Style, fsBold);
    EXPECT_TRUE(back.Format.Font.Color.Equals(header.Font.Color));
    EXPECT_TRUE(back.Format.Fill.Equals(header.Fill));
    EXPECT_TRUE(back.Format.ApplyFill.Pattern && back.Format.ApplyFill.FgColor && !back.Format.ApplyFill.BgColor);
    EXPECT_TRUE(back.Format.ApplyBorders.Bottom && back.Format.ApplyBorders.Horizontal);
    EXPECT_FALSE(back.Format.ApplyBorders.Left || back.Format.ApplyBorders.Vertical);
    EXPECT_TRUE(back.Format.Borders.Bottom.Equals(header.Borders.Bottom));
    EXPECT_TRUE(back.Format.Borders.Horizontal.Equals(header.Borders.Horizontal));
    auto copy = element->Clone();
    EXPECT_EQ(copy->DxfIndex, element->DxfIndex);
}

TEST(TableStyleElements, NoBordersNoFontAndMissingDxf) {
    TDXFRecordList dxfs;
    TTableFormat fillOnly;
    // Just the pattern flag is on, so the DXF should end up with its font and border parts
    // uninitialized.
    fillOnly.ApplyFill = TTableApplyFill::Create(true, false, false);
    EXPECT_FALSE(fillOnly.HasFont());
    EXPECT_FALSE(fillOnly.HasBorders());
    const int32_t i = DxfFromTableFormat(fillOnly, dxfs);
    EXPECT_FALSE(dxfs.GetItem(i)->BordersApply.IsInitialized());
    EXPECT_FALSE(dxfs.GetItem(i)->FontApply.IsInitialized());

    // Reading it back leaves the element's font and borders alone.
    TTableFormat into = BoldRedHeader();
    TableFormatFromDxf(i, into, dxfs);
    EXPECT_TRUE(into.ApplyFont.Color);
    EXPECT_TRUE(into.ApplyBorders.Bottom);
    // The fill flags do come from the DXF: BoldRedHeader had FgColor applied, and the pattern-only
    // fill turns it off.
    EXPECT_FALSE(into.ApplyFill.FgColor);

    TTableFormat untouched = BoldRedHeader();
    // Index -1 means no DXF, so the format keeps its flags. Index 7 is an error instead, because
    // the list holds a single entry.
    TableFormatFromDxf(-1, untouched, dxfs);
    EXPECT_TRUE(untouched.ApplyFill.FgColor);
    EXPECT_THROW(TableFormatFromDxf(7, untouched, dxfs), EArgumentOutOfRangeException);
}
