/*
 * Turns one XF record from its binary layouts into a TXFRecord and back, and converts between a
 * TXFRecord and the full cell format TTbuFormat. Borders, fills, fonts and number formats live in
 * shared lists; the record holds only their indexes, so most conversions need those lists passed
 * in. Loading unpacks the bit fields and then finds or adds the border and fill, while saving
 * looks them up again and packs the same fields at the same offsets. Equality and a cached hash
 * let TXFRecordList find an equal XF, which is why a stored record must only be changed through
 * its ModifyXF. The last part collects the colours an XF uses and writes the shorter Pocket Excel
 * form.
 */
#include "Source/XlsAdapter/Model/XFRecords.h"

#include <algorithm>

#include "Source/Core/Foundation/BitOps.h"
#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/Hash.h"
#include "Source/Core/Values/ValueWorkbook.h"
#include "Source/XlsAdapter/Model/DataStream.h"
#include "Source/XlsAdapter/Model/DroppedRecords.h"
#include "Source/XlsAdapter/Model/FontRecords.h"
#include "Source/XlsAdapter/Model/FormatRecords.h"
#include "Source/XlsAdapter/Model/XFExtensions.h"
#include "Source/XlsAdapter/Model/XFList.h"

namespace tabulo {

// Data shorter than the layout ends in ERangeError here instead of a read past the span.
uint8_t TXFDat::Byte(size_t offset) const {
    if (offset >= FData.size()) throw ERangeError();
    return FData[offset];
}

uint16_t TXFDat::Word(size_t offset) const { return BitOps::GetWord(FData, static_cast<int64_t>(offset)); }

uint32_t TXFDat::Cardinal(size_t offset) const {
    return BitOps::GetCardinal(FData, static_cast<int64_t>(offset));
}

// FHash is left out on purpose of this list: a clone is often changed next, and a hash carried
// over would no longer fit its fields.
TXFRecord::TXFRecord(const TXFRecord& other)
    : TBaseRecord(), FontIndex(other.FontIndex), BorderIndex(other.BorderIndex), FillIndex(other.FillIndex),
      FormatIndex(other.FormatIndex), Lotus123Prefix(other.Lotus123Prefix), ReservedBit(other.ReservedBit),
      SxButton(other.SxButton), LinkedStyle(other.LinkedStyle), IsStyle(other.IsStyle), ParentXF(other.ParentXF),
      HAlignment(other.HAlignment), VAlignment(other.VAlignment), Rotation(other.Rotation), WrapText(other.WrapText),
      Indent(other.Indent), JustifyLast(other.JustifyLast), ShrinkToFit(other.ShrinkToFit),
      ReadingOrder(other.ReadingOrder), Locked(other.Locked), Hidden(other.Hidden),
      KeptExtensions(other.KeptExtensions) {
    // The caches only spare repeated colour lookups when saving; they take no part in Equals or
    // the hash.
    for (int i = 0; i < xcCount; ++i) ColorCaches[i] = other.ColorCaches[i];
}

TRecordPtr<TBaseRecord> TXFRecord::ShallowClone() const { return TRecordPtr<TBaseRecord>(new TXFRecord(*this)); }

namespace {

// Protection word at 4, common to both layouts. The parent of a cell XF goes through the map.
void ReadProtection(TXFRecord& xf, const TXFDat& d, const TBiff8XFMap* xfMap) {
    // The low four bits are flags and the upper twelve the parent number: 0x0101 is a locked cell
    // XF whose parent is file XF 16.
    const uint16_t w = d.Word(4);
    xf.Locked = (w & 1) != 0;
    xf.Hidden = (w & 2) != 0;
    xf.IsStyle = (w & 4) != 0;
    xf.Lotus123Prefix = (w & 8) != 0;
    const int32_t parent = w >> 4;
    // GetStyleXFIndex gives 0 for a number the map does not hold yet, so a cell XF read before its
    // parent style ends up under style XF 0. A style XF keeps the raw number, as it has no parent
    // to look up.
    xf.ParentXF = (xf.IsStyle || xfMap == nullptr) ? parent : xfMap->GetStyleXFIndex(parent);
}

// Own-attribute bits (set = own) in the order number format, font, alignment, border, fill,
// protection.
void ReadLinked(TXFRecord& xf, uint32_t ownBits) {
    // The file states each group outright, so nothing is left to choose automatically. The bits
    // are inverted on the way in: ownBits 2 means an own font and the other five groups linked to
    // the parent style. Bits above the sixth are ignored.
    xf.LinkedStyle.AutomaticChoose = false;
    xf.LinkedStyle.LinkedNumberFormat = (ownBits & 1) == 0;
    xf.LinkedStyle.LinkedFont = (ownBits & 2) == 0;
    xf.LinkedStyle.LinkedAlignment = (ownBits & 4) == 0;
    xf.LinkedStyle.LinkedBorder = (ownBits & 8) == 0;
    xf.LinkedStyle.LinkedFill = (ownBits & 16) == 0;
    xf.LinkedStyle.LinkedProtection = (ownBits & 32) == 0;
}

// The exact inverse of ReadLinked. Both the saved record and the hash use it, so the bit order
// here must stay in step with the one there.
uint32_t OwnBits(const TTbuLinkedStyle& l) {
    return (l.LinkedNumberFormat ? 0u : 1u) | (l.LinkedFont ? 0u : 2u) | (l.LinkedAlignment ? 0u : 4u) |
           (l.LinkedBorder ? 0u : 8u) | (l.LinkedFill ? 0u : 16u) | (l.LinkedProtection ? 0u : 32u);
}

// The fill patterns a binary XF can name: none, solid and 17 hatchings (stored one less).
constexpr int32_t LastStoredPattern = 18;

// Stored numbers are one below the pattern values, so stored 1 becomes 2, a solid fill.
// BuildBiff8Data subtracts the one again.
TTbuFillPattern MakeFill(int32_t storedPattern, int32_t fg, int32_t bg) {
    TTbuFillPattern fill;
    fill.Pattern = storedPattern + 1;
    // A pattern past the format's names no fill (the stored 39 would even read as a gradient,
    // which a binary XF cannot describe): the cells show none, and the record is told.
    if (storedPattern > LastStoredPattern) [[unlikely]] {
        const TMessageArg args[] = {TMessageArg(storedPattern)};
        ReportDroppedRecord(-1, StringFormatInvariant(u"its fill pattern {0} is none the format has: the cells of the "
                                                      u"format show no fill",
                                                      args, 0));
        // This replaces the number set above, so an unknown pattern never reaches the fill list;
        // the two colours are still filled in below.
        fill.Pattern = fpNone;
    }
    fill.FgColor = TExcelColor::FromBiffIndex(fg);
    fill.BgColor = TExcelColor::FromBiffIndex(bg);
    return fill;
}

} // namespace

// The returned record is not in any XF list yet, but its border and fill already count one
// reference each. The map may be null, in which case the parent stays a file number.
TRecordPtr<TXFRecord> TXFRecord::CreateFromBiff8(std::span<const uint8_t> data, const TBiff8XFMap* xfMap,
                                                 TPatternList& fills, TBorderList& borders) {
    const TXFDat d(data);
    TRecordPtr<TXFRecord> xf(new TXFRecord());
    xf->FontIndex = d.Word(0);
    xf->FormatIndex = d.Word(2);
    // Four line styles of four bits each, from the low end left, right, top, bottom: 0x1234 gives
    // left 4, right 3, top 2 and bottom 1.
    const uint16_t w10 = d.Word(10);
    // Left colour in bits 0-6, right colour in bits 7-13, and the direction of the diagonal in the
    // top two bits.
    const uint16_t w12 = d.Word(12);
    // Top, bottom and diagonal colours take seven bits each from bit 0, the diagonal's style bits
    // 21-24 and the fill pattern bits 26-31. Bit 25, which BuildBiff8Data sets for a cell XF with
    // an extension, is not read here.
    const uint32_t c14 = d.Cardinal(14);
    const uint16_t w18 = d.Word(18);

    TTbuBorders b = TTbuBorders::InitNone();
    b.Left = TTbuOneBorder::Create(w10 & 0xF, TExcelColor::FromBiffIndex(w12 & 0x7F));
    b.Right = TTbuOneBorder::Create((w10 >> 4) & 0xF, TExcelColor::FromBiffIndex((w12 >> 7) & 0x7F));
    b.Top = TTbuOneBorder::Create((w10 >> 8) & 0xF, TExcelColor::FromBiffIndex(c14 & 0x7F));
    b.Bottom = TTbuOneBorder::Create((w10 >> 12) & 0xF, TExcelColor::FromBiffIndex((c14 >> 7) & 0x7F));
    b.Diagonal = TTbuOneBorder::Create((c14 >> 21) & 0xF, TExcelColor::FromBiffIndex((c14 >> 14) & 0x7F));
    b.DiagonalStyle = (w12 >> 14) & 3;

    const TTbuFillPattern fill = MakeFill(static_cast<int32_t>(c14 >> 26), w18 & 0x7F, (w18 >> 7) & 0x7F);

    ReadProtection(*xf, d, xfMap);
    // For example 0x2B is horizontal alignment 3, wrap on and vertical alignment 2, with bit 7
    // (JustifyLast) clear.
    const uint8_t b6 = d.Byte(6);
    xf->HAlignment = b6 & 7;
    xf->WrapText = (b6 & 8) != 0;
    xf->VAlignment = (b6 >> 4) & 7;
    xf->JustifyLast = (b6 & 0x80) != 0;
    xf->Rotation = d.Byte(7);
    const uint16_t w8 = d.Word(8);
    xf->Indent = w8 & 0xF;
    xf->ShrinkToFit = (w8 & 0x10) != 0;
    // Bit 5 of the word is not taken over, so file XFs that differ only in that bit become equal.
    xf->ReservedBit = false;
    xf->ReadingOrder = (w8 >> 6) & 3;
    xf->SxButton = (w18 & 0x4000) != 0;
    // The shift leaves just the six own-attribute bits, 10 to 15 of the word.
    ReadLinked(*xf, w8 >> 10);
    // Lists last: nothing is referenced when the data is short.
    xf->BorderIndex = borders.AddOrReference(b);
    xf->FillIndex = fills.AddOrReference(fill);
    return xf;
}

// The older layout is 16 bytes long and shares only the first seven with the newer one. It has no
// place for indent, shrink to fit, reading order or a diagonal line, so these keep the defaults of
// the new record and of InitNone.
TRecordPtr<TXFRecord> TXFRecord::CreateFromBiff5(std::span<const uint8_t> data, const TBiff8XFMap* xfMap,
                                                 TPatternList& fills, TBorderList& borders) {
    const TXFDat d(data);
    TRecordPtr<TXFRecord> xf(new TXFRecord());
    xf->FontIndex = d.Word(0);
    xf->FormatIndex = d.Word(2);
    ReadProtection(*xf, d, xfMap);
    const uint8_t b6 = d.Byte(6);
    xf->HAlignment = b6 & 7;
    xf->WrapText = (b6 & 8) != 0;
    xf->VAlignment = (b6 >> 4) & 7;
    const uint8_t b7 = d.Byte(7);
    // Two bits choose among four fixed directions: upright, stacked letters (255), 90 degrees up,
    // and 90 degrees down, which the rotation scale writes as 180. With b7 = 6 the low bits give
    // 2, so 90, and the rest gives own bits 1: an own number format, all else linked.
    static constexpr int32_t Orientation[4] = {0, 255, 90, 180};
    xf->Rotation = Orientation[b7 & 3];
    ReadLinked(*xf, b7 >> 2);
    // Fill colours sit in bits 0-6 and 7-13, the pattern in 16-21, and the bottom line is here
    // too, with its style in 22-24 and its colour in 25-31.
    const uint32_t c8 = d.Cardinal(8);
    // The other three lines: styles of three bits each for top, left and right, then from bit 9
    // their seven-bit colours in the same order. Three bits can name only styles 0 to 7.
    const uint32_t c12 = d.Cardinal(12);
    const TTbuFillPattern fill = MakeFill(static_cast<int32_t>((c8 >> 16) & 0x3F), c8 & 0x7F, (c8 >> 7) & 0x7F);
    TTbuBorders b = TTbuBorders::InitNone();
    b.Bottom = TTbuOneBorder::Create((c8 >> 22) & 7, TExcelColor::FromBiffIndex((c8 >> 25) & 0x7F));
    b.Top = TTbuOneBorder::Create(c12 & 7, TExcelColor::FromBiffIndex((c12 >> 9) & 0x7F));
    b.Left = TTbuOneBorder::Create((c12 >> 3) & 7, TExcelColor::FromBiffIndex((c12 >> 16) & 0x7F));
    b.Right = TTbuOneBorder::Create((c12 >> 6) & 7, TExcelColor::FromBiffIndex((c12 >> 23) & 0x7F));
    xf->BorderIndex = borders.AddOrReference(b);
    xf->FillIndex = fills.AddOrReference(fill);
    return xf;
}

// The indexes are stored as given, without a range check and without raising a reference count, so
// the caller must already hold the references to the border and fill. A style XF gets no parent
// and no Lotus prefix, whatever was passed.
TRecordPtr<TXFRecord> TXFRecord::CreateFromValues(int32_t font, const TTbuLinkedStyle& linked, bool sxButton,
                                                  int32_t indent, int32_t readingOrder, int32_t rotation,
                                                  bool lotusPrefix, bool shrink, bool wrap, bool hidden,
                                                  bool locked, int32_t vAlign, int32_t hAlign, int32_t parent,
                                                  bool isStyle, int32_t borderIndex, int32_t fillIndex,
                                                  int32_t formatIndex) {
    TRecordPtr<TXFRecord> xf(new TXFRecord());
    xf->FontIndex = font;
    xf->LinkedStyle = linked;
    // AutomaticChoose enters the hash, so a stored XF must have it off, or it would not be found
    // as equal to one read from a file.
    xf->LinkedStyle.AutomaticChoose = false;
    xf->SxButton = sxButton;
    xf->Indent = indent;
    xf->ReadingOrder = readingOrder;
    xf->Rotation = rotation;
    xf->Lotus123Prefix = isStyle ? false : lotusPrefix;
    xf->ShrinkToFit = shrink;
    xf->WrapText = wrap;
    xf->Hidden = hidden;
    xf->Locked = locked;
    xf->VAlignment = vAlign;
    xf->HAlignment = hAlign;
    xf->ParentXF = isStyle ? NoParent : parent;
    xf->IsStyle = isStyle;
    xf->BorderIndex = borderIndex;
    xf->FillIndex = fillIndex;
    xf->FormatIndex = formatIndex;
    return xf;
}

// Adds whatever the format needs to the four lists and returns a record that points at the
// entries. The lists change even if the caller then finds an equal XF and drops this one.
TRecordPtr<TXFRecord> TXFRecord::CreateFromFormat(const TTbuFormat& format, int32_t parentStyleXF,
                                                  const TXFRecord* parentXF, int32_t styleXFCount,
                                                  TFontRecordList& fonts, TFormatRecordList& formats,
                                                  TBorderList& borders, TPatternList& fills, bool useFont0) {
    TRecordPtr<TXFRecord> xf(new TXFRecord());
    // Font 0 is overwritten in place here, so other XFs on font 0 change with it; this suits only
    // the making of the default XF.
    if (useFont0) {
        xf->FontIndex = 0;
        if (fonts.Count() == 0)
            fonts.AddRecord(TFontRecord::CreateFromFont(format.Font, true));
        else
            fonts.SetFont(0, format.Font);
    } else {
        xf->FontIndex = fonts.AddFont(format.Font);
    }
    xf->FormatIndex = formats.AddFormat(format.Format);
    // A parent outside the style list falls back to style XF 0: with 5 styles, parent 7 becomes 0.
    if (format.IsStyle)
        xf->ParentXF = NoParent;
    else
        xf->ParentXF = parentStyleXF >= 0 && parentStyleXF < styleXFCount ? parentStyleXF : 0;
    xf->FillIndex = fills.AddOrReference(format.FillPattern);
    xf->BorderIndex = borders.AddOrReference(format.Borders);
    xf->IsStyle = format.IsStyle;
    xf->HAlignment = format.HAlignment;
    xf->VAlignment = format.VAlignment;
    xf->Rotation = format.Rotation;
    xf->WrapText = format.WrapText;
    xf->Indent = format.Indent;
    xf->ShrinkToFit = format.ShrinkToFit;
    xf->ReadingOrder = format.ReadingOrder;
    xf->Locked = format.Locked;
    xf->Hidden = format.Hidden;
    xf->Lotus123Prefix = format.Lotus123Prefix;
    xf->LinkedStyle = format.LinkedStyle;
    // This must follow the assignments above, since it compares the finished record with its
    // parent: a group that matches is linked and will follow later changes of the style, one that
    // differs is the cell's own. Without a parent the flags of the format stay as they came.
    if (!format.IsStyle && format.LinkedStyle.AutomaticChoose && parentXF != nullptr) {
        const TXFRecord& p = *parentXF;
        TTbuLinkedStyle& l = xf->LinkedStyle;
        l.LinkedNumberFormat = xf->FormatIndex == p.FormatIndex;
        l.LinkedFont = xf->FontIndex == p.FontIndex;
        l.LinkedAlignment = xf->HAlignment == p.HAlignment && xf->VAlignment == p.VAlignment &&
                            xf->Rotation == p.Rotation && xf->WrapText == p.WrapText && xf->Indent == p.Indent &&
                            xf->JustifyLast == p.JustifyLast && xf->ShrinkToFit == p.ShrinkToFit &&
                            xf->ReadingOrder == p.ReadingOrder;
        // Borders and fills are compared by value, because the lists can hold equal entries under
        // different indexes after an Add or Replace.
        l.LinkedBorder = borders.Ref(xf->BorderIndex).Equals(borders.Ref(p.BorderIndex));
        l.LinkedFill = fills.Ref(xf->FillIndex).Equals(fills.Ref(p.FillIndex));
        l.LinkedProtection = xf->Locked == p.Locked && xf->Hidden == p.Hidden;
    }
    xf->LinkedStyle.AutomaticChoose = false;
    return xf;
}

// File font numbers skip 4, so numbers above 3 are one ahead of the list: 3 stays 3 and 5 becomes
// 4. A number outside the list gives 0, also when the list is empty, so callers that read the
// entry must check the count.
int32_t TXFRecord::GetFontListIndex(const TFontRecordList& fonts) const {
    const int32_t i = FontIndex > 3 ? FontIndex - 1 : FontIndex;
    return i >= 0 && i < fonts.Count() ? i : 0;
}

TTbuFormat TXFRecord::GetFormat(const IStyleNameForXF* styles, const TFontRecordList& fonts,
                                const TPatternList& fills, const TBorderList& borders,
                                const TFormatRecordList& formats) const {
    // The base format supplies the border or fill when an index lies outside its list.
    TTbuFormat f = TTbuFormat::InitBase();
    if (BorderIndex >= 0 && BorderIndex < borders.Count()) f.Borders = borders.GetItem(BorderIndex);
    if (FillIndex >= 0 && FillIndex < fills.Count()) f.FillPattern = fills.GetItem(FillIndex);
    // Going to a list index and back turns a bad font number into font 0 before the lookup.
    f.Font = fonts.GetFont(TFontRecordList::ListIndexToFileIndex(GetFontListIndex(fonts)));
    f.Format = formats.GetFormat(FormatIndex);
    f.HAlignment = HAlignment;
    f.VAlignment = VAlignment;
    f.Locked = Locked;
    f.Hidden = Hidden;
    f.WrapText = WrapText;
    f.ShrinkToFit = ShrinkToFit;
    // Clamping comes before the narrowing cast, which would otherwise turn 300 into 44 instead of
    // 255.
    f.Rotation = static_cast<uint8_t>(std::clamp(Rotation, 0, 255));
    f.Indent = static_cast<uint8_t>(std::clamp(Indent, 0, 255));
    f.ReadingOrder = ReadingOrder;
    f.Lotus123Prefix = Lotus123Prefix;
    f.IsStyle = IsStyle;
    // Stored XFs always have this flag off, which says nothing about the format, so the base
    // format's setting is kept over the copied one.
    const bool automatic = f.LinkedStyle.AutomaticChoose;
    f.LinkedStyle = LinkedStyle;
    f.LinkedStyle.AutomaticChoose = automatic;
    if (!IsStyle && styles != nullptr) f.ParentStyle = styles->GetStyleNameForXF(ParentXF);
    return f;
}

// Overwrites the linked groups with the parent's values and leaves the own ones. It changes hashed
// fields without clearing the hash, so an XF in a list must be changed inside ModifyXF. Border and
// fill reference counts are not adjusted here.
void TXFRecord::ApplyParentStyle(const TXFRecord& p) {
    if (LinkedStyle.LinkedNumberFormat) FormatIndex = p.FormatIndex;
    if (LinkedStyle.LinkedFont) FontIndex = p.FontIndex;
    if (LinkedStyle.LinkedAlignment) {
        HAlignment = p.HAlignment;
        VAlignment = p.VAlignment;
        Rotation = p.Rotation;
        WrapText = p.WrapText;
        Indent = p.Indent;
        JustifyLast = p.JustifyLast;
        ShrinkToFit = p.ShrinkToFit;
        ReadingOrder = p.ReadingOrder;
    }
    if (LinkedStyle.LinkedBorder) BorderIndex = p.BorderIndex;
    if (LinkedStyle.LinkedFill) FillIndex = p.FillIndex;
    if (LinkedStyle.LinkedProtection) {
        Locked = p.Locked;
        Hidden = p.Hidden;
    }
}

bool TXFRecord::IsMultilineAlignment() const {
    return WrapText || HAlignment == haJustify || HAlignment == haDistributed || VAlignment == vaJustify ||
           VAlignment == vaDistributed;
}

// hAlign is a further horizontal alignment from the caller, tested beside the record's own.
// Stacked text (rotation 255) counts as multiline in this overload only.
bool TXFRecord::IsMultilineAlignment(int32_t hAlign) const {
    return IsMultilineAlignment() || hAlign == haJustify || hAlign == haDistributed || Rotation == 255;
}

// Borders and fills are compared by index, not by value, so XFs pointing at two equal entries are
// different until their indexes are made the same. The colour caches and the hash are left out.
bool TXFRecord::Equals(const TXFRecord& o) const {
    return FontIndex == o.FontIndex && FormatIndex == o.FormatIndex && HAlignment == o.HAlignment &&
           VAlignment == o.VAlignment && Locked == o.Locked && Hidden == o.Hidden && WrapText == o.WrapText &&
           ShrinkToFit == o.ShrinkToFit && Lotus123Prefix == o.Lotus123Prefix && Rotation == o.Rotation &&
           JustifyLast == o.JustifyLast && ReadingOrder == o.ReadingOrder && ReservedBit == o.ReservedBit &&
           Indent == o.Indent && SxButton == o.SxButton && IsStyle == o.IsStyle && ParentXF == o.ParentXF &&
           FillIndex == o.FillIndex && LinkedStyle == o.LinkedStyle && BorderIndex == o.BorderIndex &&
           KeptExtensions == o.KeptExtensions;
}

int32_t TXFRecord::GetHashCode() const {
    // 0 stands for not yet computed. A field changed without ClearHash would leave the old hash,
    // and the cache dictionary would no longer find the record.
    if (FHash != 0) return FHash;
    const TTbuLinkedStyle& l = LinkedStyle;
    // Ten flags fill bits 0-9 and the six own-attribute bits follow from bit 10. KeptExtensions is
    // not hashed: XFs that differ only there share a hash and Equals tells them apart.
    const int32_t flags = (Locked ? 1 : 0) | (Hidden ? 2 : 0) | (WrapText ? 4 : 0) | (ShrinkToFit ? 8 : 0) |
                          (Lotus123Prefix ? 16 : 0) | (JustifyLast ? 32 : 0) | (ReservedBit ? 64 : 0) |
                          (SxButton ? 128 : 0) | (IsStyle ? 256 : 0) | (l.AutomaticChoose ? 512 : 0) |
                          static_cast<int32_t>(OwnBits(l) << 10);
    const int32_t values[] = {FontIndex, FormatIndex, HAlignment, VAlignment, Rotation, ReadingOrder,
                              Indent,    ParentXF,    FillIndex,  BorderIndex, flags};
    int32_t h = HashCoder::CombineInt32Array(values);
    // A true hash of 0 is moved to 1, or it would be computed again on each call.
    if (h == 0) h = 1;
    FHash = h;
    return h;
}

// Packs the fields at the offsets CreateFromBiff8 reads, so a change to one needs the same change
// in the other. parentFileXF must already be a file number, not an index into the style list. A
// border or fill index outside its list throws.
void TXFRecord::BuildBiff8Data(IValueWorkbook* workbook, int32_t parentFileXF, const TBorderList& borders,
                               const TPatternList& fills, bool needsXFExt, uint8_t out[DataSize]) const {
    // Low byte first; anything above 16 bits is cut off.
    auto put16 = [&](size_t at, uint32_t v) {
        out[at] = static_cast<uint8_t>(v);
        out[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    put16(0, static_cast<uint32_t>(FontIndex));
    put16(2, static_cast<uint32_t>(FormatIndex));
    // The mask keeps the parent within twelve bits, so the shift by four still fits the word.
    const uint32_t parent = IsStyle ? static_cast<uint32_t>(NoParent) : static_cast<uint32_t>(parentFileXF) & 0xFFF;
    put16(4, (Locked ? 1u : 0u) | (Hidden ? 2u : 0u) | (IsStyle ? 4u : 0u) | (Lotus123Prefix ? 8u : 0u) |
                 (parent << 4));
    out[6] = static_cast<uint8_t>((HAlignment & 7) | (WrapText ? 8 : 0) | ((VAlignment & 7) << 4) |
                                  (JustifyLast ? 0x80 : 0));
    out[7] = static_cast<uint8_t>(Rotation);
    // Indent is clamped, not masked: 20 is written as 15, where a mask would have made it 4.
    put16(8, static_cast<uint32_t>(std::clamp(Indent, 0, 15)) | (ShrinkToFit ? 0x10u : 0u) |
                 (ReservedBit ? 0x20u : 0u) | (static_cast<uint32_t>(ReadingOrder & 3) << 6) |
                 (OwnBits(LinkedStyle) << 10));

    const TTbuBorders& b = borders.Ref(BorderIndex);
    auto lineColor = [&](const TTbuOneBorder& line, int slot) -> uint32_t {
        // Equal borders share one entry whatever the colour of a missing line, so such a colour
        // means nothing: written as 0, as writers do.
        if (line.Style == bsNone) return 0;
        // Each line has its own cache slot, so the slot passed must belong to the line whose
        // colour is looked up.
        uint32_t c = static_cast<uint32_t>(line.Color.ToBiffIndexCached(workbook, acDefaultForeground, ColorCaches[slot])) & 0x7F;
        // 0 is kept for a missing line, so a drawn line whose colour comes out as 0 is written
        // with 64.
        if (line.Style != bsNone && c == 0) c = 64;
        return c;
    };
    put16(10, (b.Left.Style & 0xF) | ((b.Right.Style & 0xF) << 4) | ((b.Top.Style & 0xF) << 8) |
                  ((b.Bottom.Style & 0xF) << 12));
    put16(12, lineColor(b.Left, xcLeft) | (lineColor(b.Right, xcRight) << 7) |
                  (static_cast<uint32_t>(b.DiagonalStyle & 3) << 14));

    const TTbuFillPattern& fill = fills.Ref(FillIndex);
    const bool gradient = fill.Pattern == fpGradient;
    // The record cannot hold a gradient, so a solid fill in the gradient's first colour stands in
    // for it.
    const int32_t pattern = gradient ? fpSolid : fill.Pattern;
    // Pattern 0 would become -1 and is raised to 0, the stored form of no fill; solid, 2, is
    // stored as 1.
    const uint32_t storedPattern = static_cast<uint32_t>(std::clamp(pattern - 1, 0, 63));
    // Bit 25 announces an extension record and is set for cell XFs only, even if a style XF has an
    // extension too.
    const uint32_t c14 = lineColor(b.Top, xcTop) | (lineColor(b.Bottom, xcBottom) << 7) |
                         (lineColor(b.Diagonal, xcDiagonal) << 14) |
                         (static_cast<uint32_t>(b.Diagonal.Style & 0xF) << 21) |
                         ((needsXFExt && !IsStyle) ? (1u << 25) : 0u) | (storedPattern << 26);
    put16(14, c14 & 0xFFFF);
    put16(16, c14 >> 16);

    TExcelColor fg = fill.FgColor;
    if (gradient) {
        // A gradient without stops leaves the automatic colour.
        IExcelGradient g = fill.GetGradient();
        fg = TExcelColor::AutomaticColor();
        if (g) {
            const auto stops = g->GetStops();
            if (!stops.empty()) fg = stops[0].Color;
        }
    }
    // A solid fill is painted in its foreground colour, so there an automatic foreground means the
    // default background and the other way round. For hatchings each colour falls back to its own
    // default.
    const bool solidLike = gradient || pattern == fpSolid;
    const uint32_t fgIndex =
        static_cast<uint32_t>(fg.ToBiffIndexCached(workbook, solidLike ? acDefaultBackground : acDefaultForeground,
                                                   ColorCaches[xcFillFg])) & 0x7F;
    const uint32_t bgIndex = static_cast<uint32_t>(fill.BgColor.ToBiffIndexCached(
                                 workbook, solidLike ? acDefaultForeground : acDefaultBackground,
                                 ColorCaches[xcFillBg])) & 0x7F;
    put16(18, fgIndex | (bgIndex << 7) | (SxButton ? 0x4000u : 0u));
}

// The checksum runs on from record to record over the data bytes without the header, so XFs must
// be saved in file order with the same crc variable.
void TXFRecord::SaveWithCrc(IDataStream& writer, IValueWorkbook* workbook, int32_t parentFileXF,
                            const TBorderList& borders, const TPatternList& fills, bool needsXFExt,
                            uint32_t& crc) const {
    uint8_t data[DataSize];
    BuildBiff8Data(workbook, parentFileXF, borders, fills, needsXFExt, data);
    writer.WriteHeader(RecordId, DataSize);
    writer.WriteBytes(data);
    TXFCRCRecord::UpdateCrc(data, crc);
}

// These arguments carry neither the parent's file number nor the border and fill lists, so an XF
// cannot be written this way and the call raises an internal error.
void TXFRecord::SaveToStream(IDataStream&, const TSaveData&, int32_t) const {
    TbuMessages::RaiseError(TTbuErr::InternalError);
}

// ---- palette use and Pocket Excel ----

void TXFRecord::MarkUsedColors(std::vector<bool>& used, const TFontRecordList& fonts, IValueWorkbook* workbook,
                               TUsedColorDictionary* colors, const TPatternList& fills,
                               const TBorderList& borders) const {
    auto mark = [&](const TExcelColor& c) {
        const bool indexed = c.ColorType == ctIndexed;
        if (indexed) {
            // Colour indexes count from 1, so index 1 marks used[0]. Entries beyond the size the
            // caller chose are skipped.
            const int32_t entry = c.GetIndex() - 1;
            if (entry >= 0 && static_cast<size_t>(entry) < used.size()) used[static_cast<size_t>(entry)] = true;
        }
        // The palette marks above are made even without a dictionary. Automatic colours have no
        // fixed ARGB value and are not collected.
        if (!colors || c.IsAutomatic()) return;
        const TUIColor argb = c.ToUIColor(workbook);
        if (!argb.IsEmpty()) colors->Add(argb.ARGB, indexed);
    };
    if (BorderIndex >= 0 && BorderIndex < borders.Count()) {
        const TTbuBorders& b = borders.Ref(BorderIndex);
        for (const TTbuOneBorder* line : {&b.Left, &b.Right, &b.Top, &b.Bottom, &b.Diagonal}) mark(line->Color);
    }
    if (FillIndex >= 0 && FillIndex < fills.Count()) {
        const TTbuFillPattern& f = fills.Ref(FillIndex);
        // Only the first stop counts, as it is the only gradient colour BuildBiff8Data stores.
        if (f.Pattern == fpGradient) {
            if (const IExcelGradient g = f.GetGradient(); g && !g->GetStops().empty()) mark(g->GetStops().front().Color);
        } else {
            if (f.Pattern != fpNone) mark(f.FgColor);
            if (f.Pattern != fpSolid) mark(f.BgColor);
        }
    }
    // An empty font list also gives 0, hence the test against the count.
    const int32_t font = GetFontListIndex(fonts);
    if (font >= 0 && font < fonts.Count())
        if (const TFontRecord* r = fonts.GetItem(font)) mark(r->Color);
}

// Unlike BuildBiff8Data, this takes a border or fill index outside its list as none instead of
// throwing.
void TXFRecord::SavePxl(TPxlStream& stream, IValueWorkbook* workbook, const TFormatRecordList& formats,
                        const TPatternList& fills, const TBorderList& borders) const {
    const TTbuBorders b = BorderIndex >= 0 && BorderIndex < borders.Count() ? borders.Ref(BorderIndex) : TTbuBorders::InitNone();
    const TTbuFillPattern f = FillIndex >= 0 && FillIndex < fills.Count() ? fills.Ref(FillIndex) : TTbuFillPattern::InitNone();

    stream.WriteByte(static_cast<uint8_t>(RecordId));
    stream.WriteWord(static_cast<uint16_t>(FontIndex > 4 ? FontIndex - 1 : FontIndex));
    // The number format is matched by its text, since the Pocket Excel file has its own format
    // numbering.
    stream.WriteWord(static_cast<uint16_t>(formats.PxlFormatIndex(formats.GetFormat(FormatIndex))));
    for (int i = 0; i < 4; ++i) stream.WriteByte(0xFF);
    // Locked and Hidden sit one bit higher than in the binary XF, 2 and 4 instead of 1 and 2,
    // while the Lotus prefix stays at 8.
    stream.WriteWord(static_cast<uint16_t>((Locked ? 2 : 0) | (Hidden ? 4 : 0) | (Lotus123Prefix ? 8 : 0)));
    // Only the presence of a line is kept, not its style: top 1, left 2, bottom 4, right 8.
    const int32_t lines = (b.Top.Style != bsNone ? 1 : 0) | (b.Left.Style != bsNone ? 2 : 0) |
                          (b.Bottom.Style != bsNone ? 4 : 0) | (b.Right.Style != bsNone ? 8 : 0);
    // Vertical alignment is stored one higher. Horizontal 2 with wrap and vertical 1 gives 0x2A,
    // and with top and left lines the word becomes 0x032A.
    const int32_t align = (HAlignment & 7) | (WrapText ? 8 : 0) | (((VAlignment & 3) + 1) << 4);
    stream.WriteWord(static_cast<uint16_t>(align | (lines << 8)));
    stream.WriteWord(255);
    // A fill is reduced to one colour: 255 for none, otherwise the foreground, also for a
    // hatching.
    const bool noFill = f.Pattern == 0 || f.Pattern == fpNone;
    stream.WriteWord(noFill ? 255 : f.FgColor.ToPaletteIndex(workbook));
    // Same order as the line bits above. All four bytes are written even where a line is missing,
    // so the record keeps its fixed length.
    for (const TTbuOneBorder* line : {&b.Top, &b.Left, &b.Bottom, &b.Right}) stream.WriteByte(line->Color.ToPaletteIndex(workbook));
    stream.WriteWord(0);
}

} // namespace tabulo
