/*
 * Translates table style sections to differential formats (DXF) and back. A section is stored as
 * an element type, a band size and an index into a DXF list, so a record means something only
 * together with the list it was built on. Font, fill and borders travel as values paired with
 * apply flags that say which of them the style really sets.
 */
#include "Source/XlsAdapter/Model/TableStyleElements.h"

#include "Source/Core/Foundation/Errors.h"
#include "Source/XlsAdapter/Model/DXFRecords.h"

namespace tabulo {

int32_t DxfFromTableFormat(const TTableFormat& format, TDXFRecordList& dxfs) {
    TRecordPtr<TDXFRecord> dxf = TDXFRecord::Create();
    if (format.HasFont()) {
        dxf->EnsureFont();
        // A table style sets no font name or size: "." and 0 stand for "not set".
        dxf->Font.Init(u".", 0, format.Font.Color, format.Font.Style, format.Font.Underline, 0, 0, fschNone);
        dxf->FontApply.Name = false;
        dxf->FontApply.Size = false;
        dxf->FontApply.Color = format.ApplyFont.Color;
        // Table formats have one flag for bold and italic together, so both bits are set or
        // neither: with BoldAndItalic alone the mask is fsBold | fsItalic.
        dxf->FontApply.Style = static_cast<uint16_t>((format.ApplyFont.BoldAndItalic ? (fsBold | fsItalic) : 0) |
                                                     (format.ApplyFont.StrikeOut ? fsStrikeOut : 0));
        dxf->FontApply.Underline = format.ApplyFont.Underline;
    }
    // Unlike font and borders, the fill is set without a test, so even an empty format yields a
    // DXF and an index.
    dxf->SetFill(format.Fill, TCondFmtApplyFill::Create(format.ApplyFill.Pattern, format.ApplyFill.FgColor,
                                                        format.ApplyFill.BgColor));
    if (format.HasBorders()) {
        // Has to come before the lines below, which use InsideBorders without a null check.
        dxf->EnsureBorders();
        const TTableBorders& b = format.Borders;
        const TTableApplyBorders& a = format.ApplyBorders;
        dxf->Borders.Left = b.Left;
        dxf->Borders.Top = b.Top;
        dxf->Borders.Right = b.Right;
        dxf->Borders.Bottom = b.Bottom;
        dxf->BordersApply.Left = a.Left;
        dxf->BordersApply.Top = a.Top;
        dxf->BordersApply.Right = a.Right;
        dxf->BordersApply.Bottom = a.Bottom;
        dxf->InsideBorders->Vertical = b.Vertical;
        dxf->InsideBorders->VerticalSet = a.Vertical;
        dxf->InsideBorders->Horizontal = b.Horizontal;
        dxf->InsideBorders->HorizontalSet = a.Horizontal;
    }
    bool existed = false;
    // An equal DXF already in the list keeps the new one with us; it is freed here.
    return dxfs.AddUnique(dxf, existed);
}

void TableFormatFromDxf(int32_t index, TTableFormat& format, const TDXFRecordList& dxfs) {
    // A negative index means no DXF. The format then keeps what the caller put in it, as it does
    // for a null entry.
    if (index < 0) return;
    const TDXFRecord* dxf = dxfs.GetItem(index);
    if (!dxf) return;
    // Name and size are not read back, matching the writer, which marks them as not applied.
    if (dxf->FontApply.IsInitialized() && dxf->Font.IsNotEmpty()) {
        format.ApplyFont.Color = dxf->FontApply.Color;
        format.Font.Color = dxf->Font.Color;
        format.ApplyFont.BoldAndItalic = dxf->FontApply.AppliesBoldOrItalic();
        format.ApplyFont.StrikeOut = dxf->FontApply.AppliesStrikeout();
        format.Font.Style = dxf->Font.Style;
        format.ApplyFont.Underline = dxf->FontApply.Underline;
        format.Font.Underline = dxf->Font.Underline;
    }
    // Replaces the caller's fill in any case, while font and borders are replaced only when the
    // DXF has them.
    format.ApplyFill =
        TTableApplyFill::Create(dxf->FillApply.Pattern, dxf->FillApply.FgColor, dxf->FillApply.BgColor);
    format.Fill = dxf->Fill;
    if (dxf->BordersApply.IsInitialized() && dxf->Borders.IsInitialized()) {
        format.Borders.Left = dxf->Borders.Left;
        format.Borders.Right = dxf->Borders.Right;
        format.Borders.Top = dxf->Borders.Top;
        format.Borders.Bottom = dxf->Borders.Bottom;
        format.ApplyBorders.Left = dxf->BordersApply.Left;
        format.ApplyBorders.Right = dxf->BordersApply.Right;
        format.ApplyBorders.Top = dxf->BordersApply.Top;
        format.ApplyBorders.Bottom = dxf->BordersApply.Bottom;
        // The inside borders are optional on their own; without them the format's vertical and
        // horizontal lines stay as passed in.
        if (dxf->InsideBorders) {
            format.Borders.Vertical = dxf->InsideBorders->Vertical;
            format.ApplyBorders.Vertical = dxf->InsideBorders->VerticalSet;
            format.Borders.Horizontal = dxf->InsideBorders->Horizontal;
            format.ApplyBorders.Horizontal = dxf->InsideBorders->HorizontalSet;
        }
    }
}

std::unique_ptr<TXlsxTableStyleElementRecord>
TXlsxTableStyleElementRecord::FromTableStyleElement(int32_t elementType, const TCustomTableStyleSection* element,
                                                    TDXFRecordList& dxfs) {
    // No section gives no record and adds nothing to the list. Otherwise dxfs may grow, so it is
    // complete only after the last section is converted.
    if (!element) return nullptr;
    return std::make_unique<TXlsxTableStyleElementRecord>(elementType, DxfFromTableFormat(element->Format, dxfs),
                                                          element->BandSize);
}

void TXlsxTableStyleElementRecord::ToTableStyleElement(TCustomTableStyleSection& element,
                                                       const TDXFRecordList& dxfs) const {
    // Needs the list that DxfIndex was taken from. The band size is set even when the index is
    // negative.
    TableFormatFromDxf(DxfIndex, element.Format, dxfs);
    element.BandSize = BandSize;
}

} // namespace tabulo
