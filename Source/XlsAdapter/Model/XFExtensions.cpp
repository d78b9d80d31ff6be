/*
 * Reads the extension properties of XF records, applies them to the XFs and builds them again for
 * saving. On loading, the collector compares count and checksum, then the XF map hands each
 * extension to the XF it names, which edits copies of its border and fill and puts them back into
 * the shared lists at the end. On saving, BuildXFExt writes the layouts that ReadProps and
 * ReadXFExtGradient parse, so a change to one side needs the same change on the other. NeedsXFExt
 * has to agree with BuildXFExt on when there is anything to write.
 */
#include "Source/XlsAdapter/Model/XFExtensions.h"

#include <array>

#include "Source/Core/Foundation/BitOps.h"
#include "Source/Core/Foundation/Errors.h"
#include "Source/XlsAdapter/Model/DataStream.h"

namespace tabulo {

namespace {

// Gives, for each possible top byte, what eight shift steps leave behind, so that UpdateCrc can
// take a whole byte at a time. The highest bit goes first, and each bit shifted out XORs 0xAF into
// the low end. For i = 1 only the eighth shift pushes a bit out, so the entry is 0xAF.
constexpr std::array<uint16_t, 256> MakeCrcTable() {
    std::array<uint16_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t v = i << 24;
        for (int bit = 0; bit < 8; ++bit) {
            const bool high = (v & 0x80000000u) != 0;
            v <<= 1;
            if (high) v ^= 0xAFu;
        }
        // The top byte has been shifted out completely, and 0xAF shifted by at most 7 stays below
        // bit 15, so the mask loses nothing.
        table[i] = static_cast<uint16_t>(v & 0xFFFF);
    }
    return table;
}

constexpr std::array<uint16_t, 256> CrcTable = MakeCrcTable();

} // namespace

void TXFCRCRecord::UpdateCrc(std::span<const uint8_t> bytes, uint32_t& crc) {
    uint32_t c = crc;
    // The top byte of the running value, XORed with the input byte, picks the entry, and the rest
    // moves up by eight bits. Starting at 0, a byte 1 gives 0xAF and a following byte 0 gives
    // 0xAF00. The result depends on byte order, so XFs must be fed in the order they stand in the
    // file.
    for (uint8_t b : bytes) c = CrcTable[((c >> 24) ^ b) & 0xFF] ^ (c << 8);
    crc = c;
}

TXFCRCRecord TXFCRCRecord::CreateFromBiff(std::span<const uint8_t> data) {
    if (data.size() < DataSize) throw ERangeError();
    TXFCRCRecord r;
    r.XFCount = LoadUInt16LE(data.data() + 14);
    r.Crc = LoadUInt32LE(data.data() + 16);
    return r;
}

void TXFCRCRecord::Save(IDataStream& writer, int32_t xfCount, uint32_t crc) {
    writer.WriteHeader(RecordId, DataSize);
    writer.WriteWord(RecordId);
    // The id and these six words fill 14 bytes, which puts the count at offset 14 and the checksum
    // at 16, where CreateFromBiff reads them: 14 + 2 + 4 = 20.
    for (int i = 0; i < 6; ++i) writer.WriteWord(0);
    writer.WriteWord(static_cast<uint16_t>(xfCount));
    writer.WriteCardinal(crc);
}

} // namespace tabulo

// ---------------------------------------------------------------------------------------------
// Reading and applying

#include <cmath>
#include <cstring>

#include "Source/XlsAdapter/Model/FontRecords.h"
#include "Source/XlsAdapter/Model/XFList.h"
#include "Source/Core/Values/ValueWorkbook.h"

namespace tabulo {

namespace {

double F64(std::span<const uint8_t> d, size_t at) {
    // The check has to come first, as memcpy would read past the end without complaint. Copying
    // also avoids reading a double from an unaligned address.
    CheckByteRange(d, at, 8);
    double v;
    std::memcpy(&v, d.data() + at, 8);
    return v;
}

} // namespace

uint16_t TXFExtRecord::Word(size_t offset) const { return BitOps::GetWord(Data, offset); }

void TXFExtRecord::ReadProp(size_t& pos, TXFExtProp& prop) const {
    prop.PropType = BitOps::GetWord(Data, pos);
    const size_t size = BitOps::GetWord(Data, pos + 2);
    // The size includes the 4 bytes of type and size. A smaller value would make size - 4 wrap
    // round to a huge number. A size of 20 means 16 data bytes, and pos moves on by 20.
    if (size < 4) throw ERangeError();
    CheckByteRange(Data, pos + 4, size - 4);
    prop.PropData.assign(Data.begin() + long(pos + 4), Data.begin() + long(pos + size));
    pos += size;
}

std::vector<TXFExtProp> TXFExtRecord::ReadProps() const {
    const int32_t count = PropCount();
    std::vector<TXFExtProp> props;
    // The record's fixed head takes 20 bytes, the last two being the property count at offset 18.
    size_t pos = 20;
    for (int32_t i = 0; i < count; ++i) ReadProp(pos, props.emplace_back());
    return props;
}

void TXFExtRecord::CheckReadable(std::span<const uint8_t> data) {
    // ReadProps finds properties that run past the end. The loop then parses each one with the
    // functions ApplyXFExt uses and throws the result away. Types that ApplyXFExt ignores pass
    // unread.
    for (const TXFExtProp& prop : TXFExtRecord(std::vector<uint8_t>(data.begin(), data.end())).ReadProps()) {
        const std::span<const uint8_t> d = prop.PropData;
        // What ApplyXFExt reads of each kind of property: a colour (the fill's, a border's, the
        // font's), a gradient, the font scheme byte, the indent word.
        const uint16_t type = prop.PropType;
        // Type 6 has to be tested before the range 4..11, which contains it but stands for plain
        // colours.
        if (type == 6)
            (void)ReadXFExtGradient(d);
        else if ((type >= 4 && type <= 11) || type == 13)
            (void)TExcelColor::FromBiffColorStructShort(d, 0);
        else if (type == 14)
            CheckByteRange(d, 0, 1);
        else if (type == 15)
            (void)BitOps::GetWord(d, 0);
    }
}

// The layout is the type at 0, the angle at 4, then left, right, top and bottom from 12 on, the
// stop count at 44 and the stops from 48. The gradient is created without stops, which are added
// once all of them have been read.
IExcelGradient ReadXFExtGradient(std::span<const uint8_t> d) {
    const uint16_t type = BitOps::GetWord(d, 0);
    IExcelGradient result;
    if (type == 0) {
        result = CreateLinearGradient({}, F64(d, 4));
    } else if (type == 1) {
        const double left = F64(d, 12), right = F64(d, 20), top = F64(d, 28), bottom = F64(d, 36);
        result = CreateRectangularGradient({}, top, left, bottom, right);
    } else {
        // The caller leaves the fill as it was when it gets no gradient.
        return nullptr;
    }
    const uint16_t count = BitOps::GetWord(d, 44);
    // Every stop must be there before anything is allocated for them.
    CheckByteRange(d, 48, size_t(count) * 22);
    std::vector<TGradientStop> stops;
    stops.reserve(count);
    for (size_t k = 0; k < count; ++k) {
        // A stop takes 22 bytes: kind at 0, four colour bytes at 2, position at 6 and tint at 14.
        // Two stops therefore end at 48 + 44 = 92.
        const size_t at = 48 + 22 * k;
        const uint16_t kind = BitOps::GetWord(d, at);
        double tint = F64(d, at + 14);
        // The negated test also catches NaN, which fails every comparison and so becomes -1. The
        // position check below is negated for the same reason, but raises an error.
        if (!(tint >= -1)) tint = -1;
        if (tint > 1) tint = 1;
        TExcelColor c;
        switch (kind) {
        case 0:
        case 1: c = TExcelColor::FromBiffIndex(d[at + 2]); break;
        case 2: c = TExcelColor::FromRGB(d[at + 2], d[at + 3], d[at + 4], tint); break;
        case 3: c = TExcelColor::FromTheme(d[at + 2] > 11 ? 0 : d[at + 2], tint); break;
        default: c = TExcelColor::AutomaticColor(); break;
        }
        const double position = F64(d, at + 6);
        if (!(position >= 0 && position <= 1))
            TbuMessages::RaiseError(TTbuErr::ParamOutOfRange, {u"Position", position, 0, 1});
        stops.push_back(TGradientStop{position, c});
    }
    result->SetStops(std::move(stops));
    return result;
}

void TXFRecord::ApplyXFExt(const TXFExtRecord& ext, TFontRecordList& fonts, TBorderList& borders,
                           TPatternList& fills, IValueWorkbook* workbook) {
    // The XF is about to change, so a hash computed earlier would no longer describe it.
    ClearHash();
    // These are working copies: other XFs may share the list entries, so changes are gathered here
    // and put back once at the end.
    TTbuBorders b = borders.GetItem(BorderIndex);
    TTbuFillPattern fill = fills.GetItem(FillIndex);
    bool bordersChanged = false, fillChanged = false;
    // The palette index an indexed colour had, so that writing the XF again gives it back while
    // nothing changed.
    auto remember = [&](const TExcelColor& old, const TExcelColor& now, TColorIndexCache& cache) {
        // Only a colour that replaces an indexed one has a palette index worth keeping, and
        // resolving colours needs the workbook. Otherwise the cache stays as it is.
        if (old.ColorType != ctIndexed || workbook == nullptr) return;
        cache.HasValue = true;
        cache.Color = now;
        cache.PaletteCount = workbook->PaletteRecordCount();
        cache.ARGB = now.ToUIColor(workbook);
        cache.PaletteIndex = old.GetIndex();
        cache.ThemeColor = now.ColorType == ctTheme ? workbook->GetThemeColor(now.Theme) : TDrawingColor{};
    };
    auto replace = [&](TExcelColor& slot, const TExcelColor& now, int cacheSlot) {
        // Must run before the slot is overwritten, because it reads the old palette index from it.
        remember(slot, now, ColorCaches[cacheSlot]);
        slot = now;
    };
    for (const TXFExtProp& prop : ext.ReadProps()) {
        const std::span<const uint8_t> d = prop.PropData;
        switch (prop.PropType) {
        case 4: case 5: case 7: case 8: case 9: case 10: case 11: {
            const TExcelColor c = TExcelColor::FromBiffColorStructShort(d, 0);
            switch (prop.PropType) {
            case 4: replace(fill.FgColor, c, xcFillFg); fillChanged = true; break;
            case 5: replace(fill.BgColor, c, xcFillBg); fillChanged = true; break;
            case 7: replace(b.Top.Color, c, xcTop); bordersChanged = true; break;
            case 8: replace(b.Bottom.Color, c, xcBottom); bordersChanged = true; break;
            case 9: replace(b.Left.Color, c, xcLeft); bordersChanged = true; break;
            case 10: replace(b.Right.Color, c, xcRight); bordersChanged = true; break;
            default: replace(b.Diagonal.Color, c, xcDiagonal); bordersChanged = true; break;
            }
            break;
        }
        case 6: {
            IExcelGradient g = ReadXFExtGradient(d);
            if (g) {
                fill.SetGradient(g);
                fillChanged = true;
                // A gradient has no single foreground colour, so the old foreground index is kept
                // together with the first stop's colour. Without stops nothing is remembered.
                if (!g->GetStops().empty()) remember(fill.FgColor, g->GetStops()[0].Color, ColorCaches[xcFillFg]);
            }
            break;
        }
        case 13: {
            const TExcelColor c = TExcelColor::FromBiffColorStructShort(d, 0);
            // Font changes go to the font list at once, unlike borders and fills. The setters take
            // a file index, so the list index is converted first.
            if (fonts.Count() > 0)
                fonts.SetFontColor(TFontRecordList::ListIndexToFileIndex(GetFontListIndex(fonts)), c);
            break;
        }
        case 14: {
            CheckByteRange(d, 0, 1);
            // Values other than 1 and 2 mean no scheme.
            const int32_t scheme = d[0] == 1 ? fschMajor : d[0] == 2 ? fschMinor : fschNone;
            if (fonts.Count() > 0)
                fonts.SetFontScheme(TFontRecordList::ListIndexToFileIndex(GetFontListIndex(fonts)), scheme);
            break;
        }
        case 15: Indent = BitOps::GetWord(d, 0); break;
        default: break;
        }
    }
    // Replace hands back the index to use from now on, which may differ from the old one.
    // Untouched borders and fills keep their index and cause no change in the lists.
    if (bordersChanged) BorderIndex = borders.Replace(BorderIndex, b);
    if (fillChanged) FillIndex = fills.Replace(FillIndex, fill);
}

void TBiff8XFMap::ApplyXFExt(const TXFExtRecordList& exts, TFontRecordList& fonts, TBorderList& borders,
                             TPatternList& fills, IValueWorkbook* workbook) {
    for (const auto& ext : exts) {
        bool isStyle = false;
        const int32_t index = GetXFIndex(ext->XFNumber(), isStyle);
        // An extension may name an XF number that was not read; it is skipped and the others still
        // apply.
        if (index < 0) continue;
        (isStyle ? FStyles : FCells).ModifyXF(index, [&](TXFRecord& xf) {
            xf.ApplyXFExt(*ext, fonts, borders, fills, workbook);
        });
    }
}

bool TXFExtCollector::Apply(TBiff8XFMap& map, TFontRecordList& fonts, TBorderList& borders, TPatternList& fills,
                            IValueWorkbook* workbook, bool skip) const {
    // Either the whole set is applied or none of it: when this returns false, no XF, font, border
    // or fill has been touched.
    if (skip || !Matches()) return false;
    map.ApplyXFExt(FExts, fonts, borders, fills, workbook);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Writing

namespace {

// BuildXFExt and NeedsXFExt both decide by this test, which keeps their answers the same.
bool IsRgbOrTheme(const TExcelColor& c) { return c.ColorType == ctRGB || c.ColorType == ctTheme; }

// Writes the low byte first and drops anything above 16 bits.
void Put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}
void PutF64(std::vector<uint8_t>& out, double v) {
    uint8_t b[8];
    std::memcpy(b, &v, 8);
    out.insert(out.end(), b, b + 8);
}

// Fills four bytes in either case, so the fields after it stay in place. The caller has already
// written the kind, and any colour that is not RGB is written as a theme index.
void PutColorValue(std::vector<uint8_t>& out, const TExcelColor& c) {
    if (c.ColorType == ctRGB) {
        out.push_back(c.RGB.GetR());
        out.push_back(c.RGB.GetG());
        out.push_back(c.RGB.GetB());
        out.push_back(0xFF);
    } else {
        Put32(out, uint32_t(c.GetBiffThemeIndex()));
    }
}

void PutColorProp(std::vector<uint8_t>& out, int32_t type, const TExcelColor& c) {
    Put16(out, uint32_t(type));
    // 20 is the 4-byte property head, 2 for the kind, 2 for the tint, 4 for the colour and 8 zero
    // bytes.
    Put16(out, 20);
    Put16(out, c.ColorType == ctRGB ? 2 : 3);
    const double t = c.Tint * 32767;
    // The tint of -1..1 is scaled to a signed word. A tint of 0.25 gives 8191.75, which rounds to
    // 8192 (0x2000).
    const int32_t tint = c.Tint > 1 ? 32767 : int32_t(std::nearbyint(t));
    Put16(out, uint32_t(tint) & 0xFFFF);
    PutColorValue(out, c);
    for (int i = 0; i < 8; ++i) out.push_back(0);
}

void PutGradientProp(std::vector<uint8_t>& out, const IExcelGradient& g) {
    const auto& stops = g->GetStops();
    Put16(out, 6);
    // 52 is the 4-byte property head plus the 48 bytes before the first stop; two stops give 96.
    Put16(out, uint32_t(52 + 22 * stops.size()));
    Put32(out, uint32_t(g->GradientType()));
    if (g->GradientType() == 0) {
        PutF64(out, static_cast<const TExcelLinearGradient&>(*g).GetRotationAngle());
        // Zeroes the space of the four sides, which a linear gradient does not have, so that the
        // stop count lands at offset 44 for both types.
        for (int i = 0; i < 32; ++i) out.push_back(0);
    } else {
        const auto& r = static_cast<const TExcelRectangularGradient&>(*g);
        for (int i = 0; i < 8; ++i) out.push_back(0);
        PutF64(out, r.GetLeft());
        PutF64(out, r.GetRight());
        PutF64(out, r.GetTop());
        PutF64(out, r.GetBottom());
    }
    Put32(out, uint32_t(stops.size()));
    for (const TGradientStop& s : stops) {
        switch (s.Color.ColorType) {
        // The stored index is 7 higher than GetIndex, so 1 is written as 8. Reading passes the
        // stored byte to FromBiffIndex.
        case ctIndexed: Put16(out, 1); Put32(out, uint32_t(s.Color.GetIndex() + 7)); break;
        case ctRGB:
        case ctTheme: Put16(out, s.Color.ColorType == ctRGB ? 2 : 3); PutColorValue(out, s.Color); break;
        default: Put16(out, 0); Put32(out, 0); break;
        }
        PutF64(out, s.Position);
        PutF64(out, s.Color.Tint);
    }
}

} // namespace

std::vector<uint8_t> TXFRecord::BuildXFExt(int32_t fileXF, const TFontRecordList& fonts, const TBorderList& borders,
                                           const TPatternList& fills) const {
    std::vector<uint8_t> props;
    int32_t count = 0;
    const TTbuFillPattern& fill = fills.Ref(FillIndex);
    const IExcelGradient gradient = fill.GetGradient();
    // A gradient takes the place of both fill colours, so properties 4 and 5 are left out when
    // there is one.
    if (!gradient) {
        if (IsRgbOrTheme(fill.FgColor)) { PutColorProp(props, 4, fill.FgColor); ++count; }
        if (IsRgbOrTheme(fill.BgColor)) { PutColorProp(props, 5, fill.BgColor); ++count; }
    } else {
        PutGradientProp(props, gradient);
        ++count;
    }
    const TTbuBorders& b = borders.Ref(BorderIndex);
    const std::pair<int32_t, const TExcelColor*> lines[] = {
        {7, &b.Top.Color}, {8, &b.Bottom.Color}, {9, &b.Left.Color}, {10, &b.Right.Color}, {11, &b.Diagonal.Color}};
    for (const auto& [type, color] : lines)
        if (IsRgbOrTheme(*color)) { PutColorProp(props, type, *color); ++count; }
    if (fonts.Count() > 0) {
        const TFontRecord& font = *fonts.GetItem(GetFontListIndex(fonts));
        if (IsRgbOrTheme(font.Color)) { PutColorProp(props, 13, font.Color); ++count; }
        if (font.Scheme != fschNone) {
            Put16(props, 14);
            // The size is the 4-byte property head plus one byte for the scheme.
            Put16(props, 5);
            props.push_back(font.Scheme == fschMinor ? 2 : 1);
            ++count;
        }
    }
    // Indents up to 15 need no property. Larger ones are capped at 250, so 300 is written as 250.
    if (Indent > 15) {
        Put16(props, 15);
        Put16(props, 6);
        Put16(props, uint32_t(std::min(Indent, 250)));
        ++count;
    }
    // An empty result tells the caller to write no record for this XF.
    if (count == 0) return {};
    std::vector<uint8_t> out;
    out.reserve(20 + props.size());
    Put16(out, TXFExtRecord::RecordId);
    // The id and six zero words put the XF number at offset 14. One more zero word puts the count
    // at 18, ending the 20-byte head that ReadProps skips.
    for (int i = 0; i < 6; ++i) Put16(out, 0);
    Put16(out, uint32_t(fileXF));
    Put16(out, 0);
    Put16(out, uint32_t(count));
    out.insert(out.end(), props.begin(), props.end());
    return out;
}

// Answers whether BuildXFExt would return anything, without building it. The save relies on this
// to decide whether an XFCRC record is written, so a property added there needs its condition here
// too.
bool TXFRecord::NeedsXFExt(const TFontRecordList& fonts, const TBorderList& borders, const TPatternList& fills) const {
    const TTbuFillPattern& fill = fills.Ref(FillIndex);
    if (fill.GetGradient() || IsRgbOrTheme(fill.FgColor) || IsRgbOrTheme(fill.BgColor)) return true;
    const TTbuBorders& b = borders.Ref(BorderIndex);
    for (const TExcelColor* c : {&b.Left.Color, &b.Right.Color, &b.Top.Color, &b.Bottom.Color, &b.Diagonal.Color})
        if (IsRgbOrTheme(*c)) return true;
    if (fonts.Count() > 0) {
        const TFontRecord& font = *fonts.GetItem(GetFontListIndex(fonts));
        if (IsRgbOrTheme(font.Color) || font.Scheme != fschNone) return true;
    }
    return Indent > 15;
}

} // namespace tabulo
