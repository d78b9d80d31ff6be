/*
 * Converts a differential format between its BIFF property list and a TDXFRecord, lays it over a
 * cell's fill, borders and font, and keeps such records in a list that can be searched by content.
 * Values are paired with masks that say which of them the format really sets, and reading,
 * writing, applying and comparing all go by those masks. CreateFromBiff and BuildData mirror each
 * other property by property, so a change to one layout needs the same change in the other. The
 * list's cache holds pointers to its own records with their positions, and has to follow every
 * insertion and removal.
 */
#include "Source/XlsAdapter/Model/DXFRecords.h"

#include <cmath>
#include <cstring>

#include "Source/Core/Foundation/BitOps.h"
#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/Hash.h"
#include "Source/Core/Values/ValueWorkbook.h"
#include "Source/XlsAdapter/Model/DataStream.h"
#include "Source/XlsAdapter/Model/SaveData.h"

namespace tabulo {

namespace {

// Bounds-checked reads inside one property's value.
class TPropReader {
public:
    TPropReader(std::span<const uint8_t> value) : V(value) {}
    void Need(size_t at, size_t n) const {
        // Offsets are relative to the span given to the constructor, so a reader built on one
        // property's value cannot run into the next property.
        CheckByteRange(V, static_cast<int64_t>(at), static_cast<int64_t>(n));
    }
    uint8_t U8(size_t at) const {
        Need(at, 1);
        return V[at];
    }
    uint16_t U16(size_t at) const { return BitOps::GetWord(V, static_cast<int64_t>(at)); }
    uint32_t U32(size_t at) const { return BitOps::GetCardinal(V, static_cast<int64_t>(at)); }
    // The bytes are copied out because a double inside the value need not be aligned.
    double F64(size_t at) const {
        Need(at, 8);
        double d;
        std::memcpy(&d, V.data() + at, 8);
        return d;
    }
    // The text is a 16-bit character count followed by that many UTF-16 units, without a
    // terminator. The whole length is checked before the string is allocated, so a false count
    // does not lead to a large allocation.
    std::u16string Text(size_t at) const {
        const size_t n = U16(at);
        Need(at + 2, 2 * n);
        std::u16string s(n, u'\0');
        for (size_t i = 0; i < n; ++i) s[i] = char16_t(LoadUInt16LE(V.data() + at + 2 + 2 * i));
        return s;
    }
    // Reads the 8 bytes that TPropWriter::ColorValue writes: kind above bit 0, index, signed
    // 16-bit tint, then red, green, blue and a fourth byte that is not used here. A first byte of
    // 5 gives kind 2, an RGB colour. Only that kind takes its colour from the bytes; indexed and
    // theme colours go by the index.
    TExcelColor Color(size_t at) const {
        Need(at, 8);
        const int32_t kind = V[at] >> 1;
        const uint8_t index = V[at + 1];
        // 32767 stands for a tint of 1. The lowest 16-bit value, -32768, would give slightly less
        // than -1, hence the limit below.
        double tint = int16_t(U16(at + 2)) / 32767.0;
        if (tint < -1) tint = -1;
        switch (kind) {
        case 1: return TExcelColor::FromBiffIndex(index);
        case 2: return TExcelColor::FromRGB(V[at + 4], V[at + 5], V[at + 6], tint);
        // Theme indexes above 11 fall back to 0 instead of failing the load.
        case 3: return TExcelColor::FromTheme(index > 11 ? 0 : index, tint);
        default: return TExcelColor::AutomaticColor();
        }
    }
    TTbuOneBorder Border(size_t at) const {
        const TExcelColor c = Color(at);
        // A border is a colour of 8 bytes and a style word, of which only the low byte counts.
        return TTbuOneBorder::Create(U16(at + 8) & 0xFF, c);
    }

private:
    std::span<const uint8_t> V;
};

class TPropWriter {
public:
    std::vector<uint8_t> Body;
    int32_t Count = 0;
    IValueWorkbook* Workbook = nullptr;

    // Starts a property; the caller must then put exactly valueSize bytes. The stored size
    // includes the 4 bytes of type and size, so a one-byte property is stored with size 5. Count
    // ends up in the record header, so properties have to start here and not with bare Put calls.
    void Begin(uint16_t type, size_t valueSize) {
        Put16(type);
        Put16(uint16_t(4 + valueSize));
        ++Count;
    }
    void Put8(uint8_t v) { Body.push_back(v); }
    void Put16(uint16_t v) {
        Body.push_back(uint8_t(v));
        Body.push_back(uint8_t(v >> 8));
    }
    void Put32(uint32_t v) {
        Put16(uint16_t(v));
        Put16(uint16_t(v >> 16));
    }
    void PutF64(double d) {
        uint8_t b[8];
        std::memcpy(b, &d, 8);
        Body.insert(Body.end(), b, b + 8);
    }
    void Byte(uint16_t type, uint8_t v) {
        Begin(type, 1);
        Put8(v);
    }
    void Word(uint16_t type, uint16_t v) {
        Begin(type, 2);
        Put16(v);
    }
    void ColorValue(const TExcelColor& c) {
        int32_t kind;
        int32_t index;
        switch (c.ColorType) {
        case ctAutomatic: {
            // acNone is written as kind 0, which Color reads back as automatic; other automatic
            // colours are written as indexed ones with their BIFF index. An index that does not
            // fit below 255 becomes 64.
            kind = c.Automatic == acNone ? 0 : 1;
            index = TExcelColor::AutomaticKindToBiffIndex(c.Automatic);
            if (index >= 255) index = 64;
            break;
        }
        // GetIndex is shifted by 7 to the BIFF numbering, so index 1 is stored as 8.
        case ctIndexed: kind = 1; index = c.GetIndex() + 7; break;
        case ctRGB: kind = 2; index = 255; break;
        case ctTheme: kind = 3; index = c.GetBiffThemeIndex(); break;
        default: kind = 4; index = 0; break;
        }
        Put8(uint8_t(1 | (kind << 1)));
        Put8(uint8_t(index));
        // The tint is scaled to a signed 16-bit value: 0.25 gives 8191.75, stored as 8192.
        // Out-of-range tints are limited first, because the conversion to 16 bits would otherwise
        // wrap them to another sign.
        int32_t tint;
        if (c.Tint > 1) tint = 0x7FFF;
        else if (c.Tint < -1) tint = -0x7FFF;
        else tint = int32_t(std::nearbyint(c.Tint * 32767));
        Put16(uint16_t(tint));
        // The resolved colour is stored for the other kinds too, which is why the writer needs the
        // workbook. A colour that resolves to nothing is stored as three zero bytes.
        const TUIColor ui = c.ColorType == ctRGB ? c.RGB : c.ToUIColor(Workbook);
        const bool resolved = !ui.IsEmpty();
        Put8(resolved ? ui.GetR() : 0);
        Put8(resolved ? ui.GetG() : 0);
        Put8(resolved ? ui.GetB() : 0);
        Put8(c.ColorType == ctAutomatic ? 0 : 255);
    }
    void Color(uint16_t type, const TExcelColor& c) {
        Begin(type, 8);
        ColorValue(c);
    }
    void Border(uint16_t type, const TTbuOneBorder& b) {
        Begin(type, 10);
        ColorValue(b.Color);
        Put16(uint16_t(b.Style));
    }
    // Cuts the text to max characters before the size is computed, so the size and the count
    // always agree. For "Arial" the value is 12 bytes and the property 16.
    void Text(uint16_t type, std::u16string_view s, size_t max) {
        const size_t n = std::min(s.size(), max);
        Begin(type, 2 + 2 * n);
        Put16(uint16_t(n));
        for (size_t i = 0; i < n; ++i) Put16(uint16_t(s[i]));
    }
};

// An uninitialized mask and one with no flag set mean the same thing. Equals and GetHashCode both
// go through this test, so that records differing only in that respect still count as equal and
// hash alike.
bool SelectsNothing(const TTbuApplyFont& m) { return !m.Initialized || m.IsEmpty(); }
bool SelectsNothing(const TTbuApplyBorders& m) { return !m.Initialized || m.IsEmpty(); }

} // namespace

// Gives each flag its own bit, so different masks never collide: HAlignment with WrapText is 1 + 8
// = 9.
int32_t TTbuApplyCellAlignment::GetHashCode() const {
    return (HAlignment ? 1 : 0) | (VAlignment ? 2 : 0) | (Rotation ? 4 : 0) | (WrapText ? 8 : 0) | (Indent ? 16 : 0) |
           (JustifyLast ? 32 : 0) | (ShrinkToFit ? 64 : 0) | (ReadingOrder ? 128 : 0) | (RelativeIndent ? 256 : 0);
}

TRecordPtr<TDXFRecord> TDXFRecord::Create() {
    TRecordPtr<TDXFRecord> r(new TDXFRecord());
    r->Font = TTbuFont::Empty();
    return r;
}

// Called before a font property is stored. The first call starts from an empty font; once the mask
// is initialized it returns early, so that a later property does not wipe out the ones already
// read.
void TDXFRecord::EnsureFont() {
    if (FontApply.Initialized) return;
    Font = TTbuFont::Empty();
    FontApply = TTbuApplyFont::Create(true);
}

void TDXFRecord::EnsureBorders() {
    if (BordersApply.Initialized) return;
    Borders = TTbuBorders::InitNone();
    BordersApply = TTbuApplyBorders::Create(true);
    // CreateFromBiff dereferences InsideBorders right after EnsureBorders, so the object has to
    // exist from here on even when no inside border is set.
    EnsureInsideBorders();
}

void TDXFRecord::EnsureInsideBorders() {
    if (!InsideBorders) InsideBorders = std::make_unique<TTbuOutsideBorders>();
}

// Reads the property count at offset 16 and the properties from offset 18, in whatever order they
// come. Each one stores its value and sets the matching mask flag, so that an explicit "off" stays
// distinct from "not mentioned". Data that is too short ends in an exception, and the partly
// filled record is released.
TRecordPtr<TDXFRecord> TDXFRecord::CreateFromBiff(std::span<const uint8_t> data) {
    TRecordPtr<TDXFRecord> r = Create();
    const TPropReader head(data);
    const int32_t n = head.U16(16);
    size_t pos = 18;
    // A format may give colours without a pattern. The fill then counts as solid, but
    // FillApply.Pattern stays clear, so BuildData does not write a pattern that was not there.
    r->Fill.Pattern = fpSolid;
    std::vector<TGradientStop> stops;
    std::u16string formatText;
    int32_t formatId = -1;
    auto setStyle = [&](uint16_t bit, bool on) {
        r->EnsureFont();
        if (on)
            r->Font.Style |= bit;
        else
            r->Font.Style &= uint16_t(~bit);
        // The mask bit is set for "off" as well: a weight of 400 clears fsBold in the style and
        // still marks it as chosen, which lets the format remove bold from a cell.
        r->FontApply.Style |= bit;
    };
    for (int32_t i = 0; i < n; ++i) {
        const uint16_t type = head.U16(pos);
        const size_t size = head.U16(pos + 2);
        // The size covers its own 4-byte header. A smaller value would make size - 4 wrap around,
        // and a size of 0 would keep pos on the same property.
        if (size < 4) throw ERangeError();
        head.Need(pos, size);
        const TPropReader v(data.subspan(pos + 4, size - 4));
        switch (type) {
        // Stored patterns are one lower than the Pattern values: 1 in the data becomes 2 here, and
        // BuildData subtracts the one again.
        case 0: r->Fill.Pattern = v.U8(0) + 1; r->FillApply.Pattern = true; break;
        case 1: r->Fill.FgColor = v.Color(0); r->FillApply.FgColor = true; break;
        case 2: r->Fill.BgColor = v.Color(0); r->FillApply.BgColor = true; break;
        case 3: {
            // The value is the kind, an angle at 4, then left, right, top and bottom at 12, 20, 28
            // and 36. The rectangular factory is called in another order, top, left, bottom,
            // right, so the offsets do not ascend. An unknown kind leaves the gradient null and
            // the pattern as it was.
            const uint32_t kind = v.U32(0);
            IExcelGradient g;
            if (kind == 0) g = CreateLinearGradient({}, v.F64(4));
            else if (kind == 1) g = CreateRectangularGradient({}, v.F64(28), v.F64(12), v.F64(36), v.F64(20));
            r->Fill.Gradient = g;
            if (g) r->Fill.Pattern = fpGradient;
            r->FillApply.Pattern = true;
            break;
        }
        case 4: {
            // The stop's leading word is its number, which is not used; stops keep the order in
            // which they are read.
            const double position = v.F64(2);
            // Written as a negated range test so that a NaN, for which both comparisons are false,
            // is rejected too.
            if (!(position >= 0 && position <= 1))
                TbuMessages::RaiseError(TTbuErr::ParamOutOfRange, {u"Position", position, 0, 1});
            stops.push_back(TGradientStop{position, v.Color(10)});
            break;
        }
        case 5: r->EnsureFont(); r->Font.Color = v.Color(0); r->FontApply.Color = true; break;
        case 6: r->EnsureBorders(); r->Borders.Top = v.Border(0); r->BordersApply.Top = true; break;
        case 7: r->EnsureBorders(); r->Borders.Bottom = v.Border(0); r->BordersApply.Bottom = true; break;
        case 8: r->EnsureBorders(); r->Borders.Left = v.Border(0); r->BordersApply.Left = true; break;
        case 9: r->EnsureBorders(); r->Borders.Right = v.Border(0); r->BordersApply.Right = true; break;
        case 10: r->EnsureBorders(); r->Borders.Diagonal = v.Border(0); r->BordersApply.Diagonal = true; break;
        case 11:
            r->EnsureBorders();
            r->InsideBorders->Vertical = v.Border(0);
            r->InsideBorders->VerticalSet = true;
            break;
        case 12:
            r->EnsureBorders();
            r->InsideBorders->Horizontal = v.Border(0);
            r->InsideBorders->HorizontalSet = true;
            break;
        case 15: r->Alignment.HAlignment = v.U8(0); r->AlignmentApply.HAlignment = true; break;
        case 16: r->Alignment.VAlignment = v.U8(0); r->AlignmentApply.VAlignment = true; break;
        case 17: r->Alignment.Rotation = v.U8(0); r->AlignmentApply.Rotation = true; break;
        case 18: r->Alignment.Indent = v.U8(0); r->AlignmentApply.Indent = true; break;
        case 19: r->Alignment.ReadingOrder = v.U8(0); r->AlignmentApply.ReadingOrder = true; break;
        case 20: r->Alignment.WrapText = v.U8(0) == 1; r->AlignmentApply.WrapText = true; break;
        case 22: r->Alignment.ShrinkToFit = v.U8(0) == 1; r->AlignmentApply.ShrinkToFit = true; break;
        case 24: r->EnsureFont(); r->Font.Name = v.Text(0); r->FontApply.Name = true; break;
        // Bold is stored as a font weight; exactly 700 means bold, other weights turn it off.
        case 25: setStyle(fsBold, v.U16(0) == 700); break;
        case 26: {
            r->EnsureFont();
            switch (v.U16(0)) {
            case 1: r->Font.Underline = fuSingle; break;
            case 2: r->Font.Underline = fuDouble; break;
            case 0x21: r->Font.Underline = fuSingleAccounting; break;
            case 0x22: r->Font.Underline = fuDoubleAccounting; break;
            default: r->Font.Underline = fuNone; break;
            }
            r->FontApply.Underline = true;
            break;
        }
        case 27: {
            r->EnsureFont();
            const uint8_t script = v.U8(0);
            // One property covers both script styles, so both mask bits are set whatever the
            // value. A value of 0 thus means neither superscript nor subscript, and can take
            // either away from a cell.
            if (script == 1) r->Font.Style |= fsSuperscript;
            if (script == 2) r->Font.Style |= fsSubscript;
            r->FontApply.Style |= fsSuperscript | fsSubscript;
            break;
        }
        case 28: setStyle(fsItalic, v.U8(0) == 1); break;
        case 29: setStyle(fsStrikeOut, v.U8(0) == 1); break;
        case 30: setStyle(fsOutline, v.U8(0) == 1); break;
        case 31: setStyle(fsShadow, v.U8(0) == 1); break;
        case 32: setStyle(fsCondense, v.U8(0) == 1); break;
        case 33: setStyle(fsExtend, v.U8(0) == 1); break;
        case 34: r->EnsureFont(); r->Font.CharSet = v.U8(0); r->FontApply.CharSet = true; break;
        case 35: r->EnsureFont(); r->Font.Family = v.U8(0); r->FontApply.Family = true; break;
        // The unsigned size is limited to the largest int32_t, as a bigger one would turn
        // negative.
        case 36: r->EnsureFont(); r->Font.Size20 = int32_t(std::min<uint32_t>(v.U32(0), 0x7FFFFFFF)); r->FontApply.Size = true; break;
        case 37: {
            r->EnsureFont();
            const uint8_t s = v.U8(0);
            r->Font.Scheme = s == 1 ? fschMajor : s == 2 ? fschMinor : fschNone;
            r->FontApply.Scheme = true;
            break;
        }
        case 38: formatText = v.Text(0); break;
        case 41: formatId = v.U16(0); break;
        case 42: r->Alignment.RelativeIndent = int16_t(v.U16(0)); r->AlignmentApply.RelativeIndent = true; break;
        case 43: r->Protection.Locked = v.U8(0) == 1; r->ProtectionApply.Locked = true; break;
        case 44: r->Protection.Hidden = v.U8(0) == 1; r->ProtectionApply.Hidden = true; break;
        // Properties not handled here are passed over by their size, so they do not stop the load,
        // but they are not kept for saving.
        default: break;
        }
        pos += size;
    }
    // Stops are separate properties from the gradient they belong to, so they are collected and
    // attached only when all properties have been read.
    if (r->Fill.Pattern == fpGradient && r->Fill.Gradient) r->Fill.Gradient->SetStops(std::move(stops));
    // The format's text and its id also come as two properties; a number format is made only when
    // both were present and the text is not empty.
    if (!formatText.empty() && formatId >= 0)
        r->NumberFormat = TFormatRecord::CreateFromText(std::move(formatText), u"DXF", true, formatId);
    return r;
}

// Writes the properties the masks select, in rising order of type. The workbook is needed to
// resolve colours that are not RGB.
std::vector<uint8_t> TDXFRecord::BuildData(IValueWorkbook* workbook) const {
    TPropWriter w;
    w.Workbook = workbook;
    if (HasFill()) {
        const IExcelGradient g = Fill.GetGradient();
        // A gradient takes the place of the pattern and both colours; CreateFromBiff sets
        // fpGradient again when it meets property 3.
        if (g) {
            w.Begin(3, 44);
            w.Put32(uint32_t(g->GradientType()));
            if (g->GradientType() == 0) {
                w.PutF64(static_cast<const TExcelLinearGradient&>(*g).GetRotationAngle());
                // A linear gradient has no rectangle, but its four doubles are still written to
                // fill the fixed 44 bytes: 4 for the kind, 8 for the angle and 32 for the sides.
                for (int i = 0; i < 4; ++i) w.PutF64(0);
            } else {
                const auto& rg = static_cast<const TExcelRectangularGradient&>(*g);
                w.PutF64(0);
                w.PutF64(rg.GetLeft());
                w.PutF64(rg.GetRight());
                w.PutF64(rg.GetTop());
                w.PutF64(rg.GetBottom());
            }
            const auto& stops = g->GetStops();
            for (size_t k = 0; k < stops.size(); ++k) {
                // 18 bytes: the stop's number (2), its position (8) and its colour (8).
                w.Begin(4, 18);
                w.Put16(uint16_t(k));
                w.PutF64(stops[k].Position);
                w.ColorValue(stops[k].Color);
            }
        } else {
            if (FillApply.Pattern) {
                const int32_t p = Fill.Pattern - 1;
                w.Byte(0, p >= 0 && p <= 255 ? uint8_t(p) : 0);
            }
            if (FillApply.FgColor) w.Color(1, Fill.FgColor);
            if (FillApply.BgColor) w.Color(2, Fill.BgColor);
        }
    }
    if (FontApply.Initialized && FontApply.Color) w.Color(5, Font.Color);
    if (BordersApply.Initialized) {
        if (BordersApply.Top) w.Border(6, Borders.Top);
        if (BordersApply.Bottom) w.Border(7, Borders.Bottom);
        if (BordersApply.Left) w.Border(8, Borders.Left);
        if (BordersApply.Right) w.Border(9, Borders.Right);
        if (BordersApply.Diagonal) w.Border(10, Borders.Diagonal);
        if (InsideBorders && InsideBorders->VerticalSet) w.Border(11, InsideBorders->Vertical);
        if (InsideBorders && InsideBorders->HorizontalSet) w.Border(12, InsideBorders->Horizontal);
    }
    const TTbuApplyCellAlignment& a = AlignmentApply;
    if (a.HAlignment) w.Byte(15, uint8_t(Alignment.HAlignment));
    if (a.VAlignment) w.Byte(16, uint8_t(Alignment.VAlignment));
    if (a.Rotation) w.Byte(17, Alignment.Rotation);
    if (a.Indent) w.Word(18, Alignment.Indent);
    if (a.ReadingOrder) w.Byte(19, Alignment.ReadingOrder);
    if (a.WrapText) w.Byte(20, Alignment.WrapText ? 1 : 0);
    // Derived from HAlignment and written along with it. CreateFromBiff passes over this property,
    // so JustifyLast has no part in it.
    if (a.HAlignment) w.Byte(21, Alignment.HAlignment == haDistributed ? 1 : 0);
    if (a.ShrinkToFit) w.Byte(22, Alignment.ShrinkToFit ? 1 : 0);
    if (FontApply.Initialized) {
        const TTbuApplyFont& m = FontApply;
        if (m.Name) w.Text(24, Font.Name, 32);
        if (m.Style & fsBold) w.Word(25, (Font.Style & fsBold) ? 700 : 400);
        if (m.Underline) {
            // Indexed by the Underline value from 0 to 4; the switch in CreateFromBiff is the
            // reverse, so 3 is written as 0x21 and read back as fuSingleAccounting. Other values
            // are written as 0.
            static constexpr uint16_t Codes[5] = {0, 1, 2, 0x21, 0x22};
            w.Word(26, Font.Underline >= 0 && Font.Underline <= 4 ? Codes[Font.Underline] : 0);
        }
        // A single property holds both styles, and superscript wins if both bits are set.
        if (m.Style & (fsSuperscript | fsSubscript))
            w.Word(27, (Font.Style & fsSuperscript) ? 1 : (Font.Style & fsSubscript) ? 2 : 0);
        const std::pair<uint16_t, uint16_t> bits[] = {{28, fsItalic},  {29, fsStrikeOut}, {30, fsOutline},
                                                      {31, fsShadow},  {32, fsCondense},  {33, fsExtend}};
        for (auto [type, bit] : bits)
            if (m.Style & bit) w.Byte(type, (Font.Style & bit) ? 1 : 0);
        if (m.CharSet) w.Byte(34, Font.CharSet);
        if (m.Family) w.Byte(35, Font.Family);
        if (m.Size) {
            w.Begin(36, 4);
            w.Put32(uint32_t(Font.Size20));
        }
        if (m.Scheme) w.Byte(37, Font.Scheme == fschNone ? 0 : Font.Scheme == fschMajor ? 1 : Font.Scheme == fschMinor ? 2 : 255);
    }
    if (NumberFormat) {
        w.Text(38, NumberFormat->FormatText, 255);
        w.Word(41, uint16_t(NumberFormat->FormatIndex));
    }
    if (AlignmentApply.RelativeIndent) w.Word(42, uint16_t(Alignment.RelativeIndent));
    if (ProtectionApply.Locked) w.Byte(43, Protection.Locked ? 1 : 0);
    if (ProtectionApply.Hidden) w.Byte(44, Protection.Hidden ? 1 : 0);

    std::vector<uint8_t> out;
    out.reserve(18 + w.Body.size());
    // The header is built after the body because it holds the number of properties. It takes 18
    // bytes: the id, five zero words, two fixed words and the count, which lands at offset 16
    // where CreateFromBiff looks for it.
    TPropWriter head;
    head.Put16(RecordId);
    for (int i = 0; i < 5; ++i) head.Put16(0);
    head.Put16(3);
    head.Put16(0);
    head.Put16(uint16_t(w.Count));
    out = std::move(head.Body);
    out.insert(out.end(), w.Body.begin(), w.Body.end());
    return out;
}

void TDXFRecord::WriteDxf(IDataStream& writer, IValueWorkbook* workbook) const {
    const std::vector<uint8_t> data = BuildData(workbook);
    // 8224 bytes is the most a BIFF8 record can hold, and nothing here splits the data over
    // CONTINUE records. The test comes before the header is written, so a failure leaves no half
    // record in the stream.
    if (data.size() > 8224) XlsMessages::RaiseError(TXlsErr::InternalError);
    writer.WriteHeader(RecordId, uint16_t(data.size()));
    writer.WriteBytes(data);
}

void TDXFRecord::SaveToStream(IDataStream& writer, const TSaveData& saveData, int32_t) const {
    WriteDxf(writer, saveData.File);
}

// NumberFormat and InsideBorders are owned through pointers, so the copy gets its own instances;
// both stay null when they are null here.
TRecordPtr<TBaseRecord> TDXFRecord::DoCopyTo(TSheetInfo* sheetInfo) const {
    TRecordPtr<TDXFRecord> r(new TDXFRecord());
    r->Font = Font;
    r->FontApply = FontApply;
    if (NumberFormat) r->NumberFormat = TBaseRecord::CloneAs<TFormatRecord>(NumberFormat.get(), sheetInfo);
    r->Fill = Fill;
    r->FillApply = FillApply;
    r->Alignment = Alignment;
    r->AlignmentApply = AlignmentApply;
    r->Borders = Borders;
    r->BordersApply = BordersApply;
    if (InsideBorders) r->InsideBorders = std::make_unique<TTbuOutsideBorders>(*InsideBorders);
    r->Protection = Protection;
    r->ProtectionApply = ProtectionApply;
    return r;
}

// Changes only what FillApply selects. The pattern goes first, because the branch below depends on
// the pattern the target has after that step.
void TDXFRecord::ApplyFillTo(TTbuFillPattern& fill) const {
    if (FillApply.Pattern) {
        fill.Pattern = Fill.Pattern;
        if (Fill.Pattern == fpGradient && Fill.Gradient) fill.SetGradient(Fill.Gradient);
    }
    // With a background of red and no pattern selected, a target of fpNone gets red as its FgColor
    // and turns solid. A gradient that was already in the target is replaced in the same way,
    // while one that this record brings goes to the other branch and is kept.
    if (fill.Pattern == fpSolid || fill.Pattern == fpNone || (fill.Pattern == fpGradient && !FillApply.Pattern)) {
        // Conditional formats give a solid fill its colour through the background.
        if (FillApply.BgColor) fill.FgColor = Fill.BgColor;
        if (FillApply.FgColor) fill.BgColor = Fill.FgColor;
        if (FillApply.BgColor || FillApply.FgColor) {
            fill.Pattern = fpSolid;
            fill.Gradient = nullptr;
        }
    } else {
        if (FillApply.FgColor) fill.FgColor = Fill.FgColor;
        if (FillApply.BgColor) fill.BgColor = Fill.BgColor;
    }
}

// Carries over the four sides only; the target's diagonal border keeps its value, and inside
// borders are not considered.
void TDXFRecord::ApplyBordersTo(TTbuBorders& borders) const {
    if (!BordersApply.Initialized) return;
    if (BordersApply.Left) borders.Left = Borders.Left;
    if (BordersApply.Top) borders.Top = Borders.Top;
    if (BordersApply.Right) borders.Right = Borders.Right;
    if (BordersApply.Bottom) borders.Bottom = Borders.Bottom;
}

void TDXFRecord::ApplyFontTo(TTbuFont& font) const {
    if (!FontApply.Initialized) return;
    const TTbuApplyFont& m = FontApply;
    // Replaces just the given bits of the target's style and leaves the others alone, so a
    // selected bit that is off here is switched off there.
    auto copyBits = [&](uint16_t bits) { font.Style = uint16_t((font.Style & ~bits) | (Font.Style & bits)); };
    if (m.Size) font.Size20 = Font.Size20;
    // Bold and italic travel as a pair: if the record selects only bold and its own style is not
    // italic, an italic target comes out bold and upright.
    if (m.Style & (fsBold | fsItalic)) copyBits(fsBold | fsItalic);
    if (m.Style & fsStrikeOut) copyBits(fsStrikeOut);
    if (m.Style & (fsSuperscript | fsSubscript)) copyBits(fsSuperscript | fsSubscript);
    if (m.Underline) font.Underline = Font.Underline;
    if (m.Color) font.Color = Font.Color;
}

// Compares the masks before the values they select, so that leftovers in unselected font, fill and
// border fields do not make two records differ. A change here has to be matched in GetHashCode, as
// equal records must give equal hashes.
bool TDXFRecord::Equals(const TDXFRecord& o) const {
    // Font: only what the mask selects.
    const bool noFont = SelectsNothing(FontApply), otherNoFont = SelectsNothing(o.FontApply);
    if (noFont != otherNoFont) return false;
    if (!noFont) {
        const TTbuApplyFont& m = FontApply;
        if (!(m == o.FontApply)) return false;
        if (m.Name && Font.Name != o.Font.Name) return false;
        if (m.Size && Font.Size20 != o.Font.Size20) return false;
        if (m.Color && !Font.Color.Equals(o.Font.Color)) return false;
        // Both sides are cut down by the same mask, which was found equal above.
        if ((Font.Style & m.Style) != (o.Font.Style & m.Style)) return false;
        if (m.Underline && Font.Underline != o.Font.Underline) return false;
        if (m.Family && Font.Family != o.Font.Family) return false;
        if (m.CharSet && Font.CharSet != o.Font.CharSet) return false;
        if (m.Scheme && Font.Scheme != o.Font.Scheme) return false;
    }
    if ((NumberFormat == nullptr) != (o.NumberFormat == nullptr)) return false;
    if (NumberFormat && !NumberFormat->Equals(*o.NumberFormat)) return false;
    if (!(FillApply == o.FillApply)) return false;
    if (FillApply.Pattern) {
        if ((Fill.Pattern == fpNone) != (o.Fill.Pattern == fpNone)) return false;
        if (Fill.Pattern != o.Fill.Pattern) return false;
        if (Fill.Pattern == fpGradient) {
            const IExcelGradient a = Fill.GetGradient(), b = o.Fill.GetGradient();
            if ((a == nullptr) != (b == nullptr)) return false;
            if (a && !a->Equals(*b)) return false;
        }
    }
    if (FillApply.FgColor && !Fill.FgColor.Equals(o.Fill.FgColor)) return false;
    if (FillApply.BgColor && !(Fill.Pattern == fpSolid && o.Fill.Pattern == fpSolid) &&
        !Fill.BgColor.Equals(o.Fill.BgColor))
        return false;
    if (!(Alignment == o.Alignment) || !(AlignmentApply == o.AlignmentApply)) return false;
    const bool noBorders = SelectsNothing(BordersApply), otherNoBorders = SelectsNothing(o.BordersApply);
    if (noBorders != otherNoBorders) return false;
    if (!noBorders) {
        const TTbuApplyBorders& m = BordersApply;
        if (!(m == o.BordersApply)) return false;
        if (m.Left && !Borders.Left.Equals(o.Borders.Left)) return false;
        if (m.Top && !Borders.Top.Equals(o.Borders.Top)) return false;
        if (m.Right && !Borders.Right.Equals(o.Borders.Right)) return false;
        if (m.Bottom && !Borders.Bottom.Equals(o.Borders.Bottom)) return false;
        if (m.Diagonal && !Borders.Diagonal.Equals(o.Borders.Diagonal)) return false;
        if (m.DiagonalStyle && Borders.DiagonalStyle != o.Borders.DiagonalStyle) return false;
    }
    // A missing InsideBorders object and an empty one count as equal, since EnsureBorders creates
    // an empty one as soon as any border is read.
    const bool noInside = !InsideBorders || InsideBorders->IsEmpty();
    const bool otherNoInside = !o.InsideBorders || o.InsideBorders->IsEmpty();
    if (noInside != otherNoInside) return false;
    if (!noInside && !InsideBorders->Equals(*o.InsideBorders)) return false;
    return Protection == o.Protection && ProtectionApply == o.ProtectionApply;
}

// Gradients, inside borders and the diagonal are compared by Equals but left out here; that can
// only cause collisions, which Equals then settles. Values are added under the same masks as
// there, because hashing an unselected value could separate equal records.
int32_t TDXFRecord::GetHashCode() const {
    int32_t h = 17;
    auto add = [&](int32_t v) { h = HashCoder::Combine(h, v); };
    if (SelectsNothing(FontApply)) {
        add(1);
    } else {
        const TTbuApplyFont& m = FontApply;
        add(m.GetHashCode());
        if (m.Name) add(HashCoder::HashString(Font.Name));
        if (m.Size) add(Font.Size20);
        if (m.Color) add(Font.Color.GetHashCode());
        add(Font.Style & m.Style);
        if (m.Underline) add(Font.Underline);
        if (m.Family) add(Font.Family);
        if (m.CharSet) add(Font.CharSet);
        if (m.Scheme) add(Font.Scheme);
    }
    // Groups that are absent add a fixed number in place of their contents: 1 for the font, 2 for
    // the number format and 3 for the borders.
    add(NumberFormat ? NumberFormat->GetHashCode() : 2);
    add(FillApply.GetHashCode());
    if (FillApply.Pattern) add(Fill.Pattern);
    if (FillApply.FgColor) add(Fill.FgColor.GetHashCode());
    add(AlignmentApply.GetHashCode());
    add(Alignment.HAlignment);
    add(Alignment.VAlignment);
    // Three small values share one number, each in its own byte: rotation 90, indent 2 and reading
    // order 1 give 90 + 512 + 65536 = 66138.
    add(Alignment.Rotation | (Alignment.Indent << 8) | (Alignment.ReadingOrder << 16));
    add(Alignment.RelativeIndent);
    if (SelectsNothing(BordersApply)) {
        add(3);
    } else {
        add(BordersApply.GetHashCode());
        const TTbuApplyBorders& m = BordersApply;
        if (m.Left) add(Borders.Left.GetHashCode());
        if (m.Top) add(Borders.Top.GetHashCode());
        if (m.Right) add(Borders.Right.GetHashCode());
        if (m.Bottom) add(Borders.Bottom.GetHashCode());
    }
    add((Protection.Locked ? 1 : 0) | (Protection.Hidden ? 2 : 0) | (ProtectionApply.Locked ? 4 : 0) |
        (ProtectionApply.Hidden ? 8 : 0));
    return h;
}

// ---------------------------------------------------------------------------------------------

const TDXFRecordEqualityComparer& TDXFRecordEqualityComparer::Instance() {
    // Created on first use and shared by the lists, whose caches keep its address; a static object
    // outlives them in ordinary use.
    static const TDXFRecordEqualityComparer instance;
    return instance;
}

// The cache maps a record to its index and compares by content, not by address. A record in the
// list must therefore not change in a way that alters its hash, or it can no longer be found.
TDXFRecordList::TDXFRecordList() : FCache(&TDXFRecordEqualityComparer::Instance()) {}
// The keys are plain pointers to records the base list holds, so they are dropped while those
// records still exist.
TDXFRecordList::~TDXFRecordList() { FCache.Clear(); }

// Returns the index of a record with equal content, or -1. The argument may be any record, not
// just one from the list.
int32_t TDXFRecordList::TryFind(const TDXFRecord& record) const {
    const TDXFRecord* key = &record;
    const int32_t* i = FCache.Find(key);
    return i ? *i : -1;
}

// Takes over the record only if no equal one is present; otherwise the caller keeps it and gets
// the index of the existing one. The record must not be null.
int32_t TDXFRecordList::AddUnique(TRecordPtr<TDXFRecord>& record, bool& existed) {
    const int32_t found = TryFind(*record);
    existed = found >= 0;
    if (existed) return found;
    Add(std::move(record));
    return Count() - 1;
}

void TDXFRecordList::Clear() {
    // The cache goes first, since its keys point to the records the base class is about to
    // release.
    FCache.Clear();
    TBaseRecordList::Clear();
}

void TDXFRecordList::OnAdd(TDXFRecord* record, int32_t index) {
    if (record == nullptr) return;
    // The record already counts in Count() here, so an appended one has index Count() - 1 and
    // needs a single new entry. An insertion before the end shifts the records after it and makes
    // their cached indexes stale, so the cache is built anew.
    if (index < Count() - 1) {
        FCache.Clear();
        for (int32_t i = 0; i < Count(); ++i)
            if (const TDXFRecord* r = GetItem(i)) FCache.AddOrSetValue(r, i);
        return;
    }
    FCache.AddOrSetValue(record, index);
}

// Expects the record to be still in the list at index, which is why the loop skips that position.
void TDXFRecordList::OnDelete(TDXFRecord* record, int32_t index) {
    if (FCache.Count() == 0) return;
    // Rebuilt over the records that stay, at the positions they will have; the first equal record
    // keeps a value whose own entry leaves.
    FCache.Clear();
    // Runs backwards so that, among equal records, the lowest index is stored last and stays. With
    // four records and index 1 removed, 3 becomes 2, 2 becomes 1 and 0 stays 0.
    for (int32_t i = Count() - 1; i >= 0; --i) {
        if (i == index) continue;
        if (const TDXFRecord* r = GetItem(i)) FCache.AddOrSetValue(r, i > index ? i - 1 : i);
    }
    (void)record;
}

} // namespace tabulo
