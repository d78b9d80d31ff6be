/*
 * Compares, hashes, builds and merges cell formats and their border and fill parts. Equality
 * ignores details that have no effect, such as the colour of a missing line, and each hash must
 * ignore the same details, since equal values have to hash alike for lookups to find them.
 * TTbuApplyFormat::Apply decides through these equalities whether a border line needs copying, so
 * loosening or tightening one changes both lookups and merging. Ready-made formats are layered,
 * with CreateDefault filling in what InitBase leaves at zero.
 */
#include "Source/XlsAdapter/Model/TbuFormat.h"

#include "Source/Core/Foundation/Hash.h"
#include "Source/Core/Values/ValueWorkbook.h"

namespace tabulo {

// ---------------------------------------------------------------------------------------------
// Borders

bool TTbuOneBorder::Equals(const TTbuOneBorder& other) const {
    if (Style == bsNone && other.Style == bsNone) return true;
    return Style == other.Style && Color.EqualsOrBothAutomatic(other.Color);
}

// Follows the shortcuts of Equals: a missing line hashes its style alone, and automatic colours
// hash as one. Adding the colour of a missing line would give two equal borders different hashes.
int32_t TTbuOneBorder::GetHashCode() const {
    if (Style == bsNone) return HashCoder::GetHash(Style);
    return HashCoder::GetHash(Style, Color.GetHashCodeAutomaticAsOne());
}

TTbuBorders TTbuBorders::InitNone() {
    TTbuBorders b;
    b.Initialized = true;
    const TTbuOneBorder none = TTbuOneBorder::Create(bsNone, TExcelColor::AutomaticColor());
    // Diagonal is left out but its default style is bsNone too, so it still equals a missing
    // diagonal of another colour.
    b.Left = b.Right = b.Top = b.Bottom = none;
    return b;
}

bool TTbuBorders::Equals(const TTbuBorders& other) const {
    return Left.Equals(other.Left) && Right.Equals(other.Right) && Top.Equals(other.Top) &&
           Bottom.Equals(other.Bottom) && Diagonal.Equals(other.Diagonal) && DiagonalStyle == other.DiagonalStyle;
}

int32_t TTbuBorders::GetHashCode() const { return HashCoder::GetHash(Left, Right, Top, Bottom, Diagonal, DiagonalStyle); }

const TBorderEqualityComparer& TBorderEqualityComparer::Instance() {
    static const TBorderEqualityComparer instance;
    return instance;
}

// ---------------------------------------------------------------------------------------------
// Fills

TTbuFillPattern::TTbuFillPattern(const TTbuFillPattern& other)
    : Gradient(CloneGradient(other.Gradient)), Pattern(other.Pattern), FgColor(other.FgColor),
      BgColor(other.BgColor) {}

TTbuFillPattern& TTbuFillPattern::operator=(const TTbuFillPattern& other) {
    if (this != &other) {
        Gradient = CloneGradient(other.Gradient);
        Pattern = other.Pattern;
        FgColor = other.FgColor;
        BgColor = other.BgColor;
    }
    return *this;
}

TTbuFillPattern TTbuFillPattern::InitNone() {
    TTbuFillPattern f;
    f.Pattern = fpNone;
    f.FgColor = TExcelColor::AutomaticColor();
    f.BgColor = TExcelColor::AutomaticColor();
    return f;
}

void TTbuFillPattern::SetGradient(const IExcelGradient& gradient) {
    if (!gradient) {
        Gradient.reset();
        return;
    }
    // Gradient and Pattern change together, since GetGradient hands the gradient out only while
    // Pattern is fpGradient.
    Gradient = gradient->Clone();
    Pattern = fpGradient;
}

bool TTbuFillPattern::Equals(const TTbuFillPattern& other) const {
    if (Pattern == fpNone && other.Pattern == fpNone) return true;
    // Below this line both fills have the same pattern. A default-built fill has pattern 0 while
    // fpNone is 1, so it does not equal the result of InitNone.
    if (Pattern != other.Pattern) return false;
    if (Pattern == fpGradient) return GradientsEqual(Gradient.get(), other.Gradient.get());
    if (!FgColor.Equals(other.FgColor)) return false;
    return Pattern == fpSolid || BgColor.Equals(other.BgColor);
}

// Each case hashes just the fields Equals compares for that pattern. Two solid fills with one
// foreground and different backgrounds are equal, so hashing BgColor in that case would separate
// them.
int32_t TTbuFillPattern::GetHashCode() const {
    switch (Pattern) {
    case fpNone: return HashCoder::GetHash(Pattern);
    case fpGradient: return HashCoder::GetHash(Pattern, Gradient ? Gradient->GetHashCode() : 0);
    case fpSolid: return HashCoder::GetHash(Pattern, FgColor);
    default: return HashCoder::GetHash(Pattern, FgColor, BgColor);
    }
}

const TPatternEqualityComparer& TPatternEqualityComparer::Instance() {
    static const TPatternEqualityComparer instance;
    return instance;
}

// ---------------------------------------------------------------------------------------------
// Formats

TTbuFormat TTbuFormat::InitEmpty() {
    TTbuFormat f;
    f.Font.InitEmpty();
    return f;
}

TTbuFormat TTbuFormat::InitBase() {
    TTbuFormat f;
    f.Initialized = true;
    f.LinkedStyle = TTbuLinkedStyle::All();
    return f;
}

TTbuFormat TTbuFormat::CreateDefault() {
    TTbuFormat f = InitBase();
    f.Font.Init(u"Calibri", 220, TExcelColor::FromTheme(257, 0), 0, fuNone, 2, 0, fschMinor);
    // InitBase leaves the fill at pattern 0 and the borders unmarked, so both get their explicit
    // empty values here.
    f.FillPattern = TTbuFillPattern::InitNone();
    f.Borders = TTbuBorders::InitNone();
    f.VAlignment = vaBottom;
    f.Locked = true;
    return f;
}

void TTbuFormat::AdjustColorsForWorkbook(IValueWorkbook* source, IValueWorkbook* target) {
    // Replaces the colour in place. A palette index has meaning only beside its own workbook, so
    // both workbooks are needed for the conversion.
    auto adjust = [&](TExcelColor& c) { c = c.AdjustIndexedColorForWorkbook(source, target); };
    adjust(Font.Color);
    adjust(FillPattern.FgColor);
    adjust(FillPattern.BgColor);
    adjust(Borders.Left.Color);
    adjust(Borders.Right.Color);
    adjust(Borders.Top.Color);
    adjust(Borders.Bottom.Color);
    adjust(Borders.Diagonal.Color);
}

// ParentStyle is compared as stored, so an empty name and "Normal" make two formats unequal here,
// although Apply treats them as the same parent. Initialized counts as well, unlike in border
// equality.
bool TTbuFormat::Equals(const TTbuFormat& o) const {
    return Initialized == o.Initialized && FillPattern.Equals(o.FillPattern) && IsStyle == o.IsStyle &&
           Font.Equals(o.Font) && Borders.Equals(o.Borders) && Format == o.Format && HAlignment == o.HAlignment &&
           VAlignment == o.VAlignment && Locked == o.Locked && Hidden == o.Hidden && WrapText == o.WrapText &&
           ShrinkToFit == o.ShrinkToFit && Rotation == o.Rotation && Indent == o.Indent &&
           Lotus123Prefix == o.Lotus123Prefix && ParentStyle == o.ParentStyle && LinkedStyle == o.LinkedStyle &&
           ReadingOrder == o.ReadingOrder;
}

// The font adds only its name, size, colour and style bits. A difference elsewhere in the font
// leaves the hash unchanged, so matching hashes do not prove that two formats are equal.
int32_t TTbuFormat::GetHashCode() const {
    const int32_t font = HashCoder::GetHash(Font.Name, Font.Size20, Font.Color, int32_t(Font.Style));
    // Each flag has its own bit, so different combinations never pack to the same number:
    // TTbuLinkedStyle::All() gives 1 + 2 + 4 + 8 + 16 + 32 + 64 = 127.
    const int32_t linked = (LinkedStyle.AutomaticChoose ? 1 : 0) | (LinkedStyle.LinkedNumberFormat ? 2 : 0) |
                           (LinkedStyle.LinkedFont ? 4 : 0) | (LinkedStyle.LinkedAlignment ? 8 : 0) |
                           (LinkedStyle.LinkedBorder ? 16 : 0) | (LinkedStyle.LinkedFill ? 32 : 0) |
                           (LinkedStyle.LinkedProtection ? 64 : 0);
    const int32_t flags = (Locked ? 1 : 0) | (Hidden ? 2 : 0) | (WrapText ? 4 : 0) | (ShrinkToFit ? 8 : 0) |
                          (Lotus123Prefix ? 16 : 0) | (IsStyle ? 32 : 0) | (Initialized ? 64 : 0);
    return HashCoder::GetHash(FillPattern, font, Borders, Format, HAlignment, VAlignment, int32_t(Rotation),
                              int32_t(Indent), ParentStyle, linked, ReadingOrder, flags);
}

// ---------------------------------------------------------------------------------------------
// Masks

int32_t TTbuApplyFont::GetHashCode() const {
    // Initialized stays out of the hash because operator== ignores it; masks differing only there
    // are equal.
    const int32_t flags = (Name ? 1 : 0) | (Size ? 2 : 0) | (Color ? 4 : 0) | (Underline ? 8 : 0) |
                          (Family ? 16 : 0) | (CharSet ? 32 : 0) | (Scheme ? 64 : 0);
    return HashCoder::GetHash(flags, int32_t(Style));
}

int32_t TTbuApplyBorders::GetHashCode() const {
    return HashCoder::GetHash((Left ? 1 : 0) | (Right ? 2 : 0) | (Top ? 4 : 0) | (Bottom ? 8 : 0) |
                              (Diagonal ? 16 : 0) | (DiagonalStyle ? 32 : 0));
}

namespace {

// Sets changed but never clears it, so one variable collects the outcome of a whole run of calls.
// The test uses the type's own ==: for two missing border lines of different colours it holds, so
// nothing is copied or reported.
template <class T> void CopyIf(bool apply, T& target, const T& value, bool& changed) {
    if (apply && !(target == value)) {
        target = value;
        changed = true;
    }
}

} // namespace

bool TTbuApplyFormat::Apply(TTbuFormat& target, const TTbuFormat& newFormat) const {
    bool changed = false;

    TTbuFont& tf = target.Font;
    const TTbuFont& nf = newFormat.Font;
    CopyIf(Font.Name, tf.Name, nf.Name, changed);
    CopyIf(Font.Size, tf.Size20, nf.Size20, changed);
    if (Font.Color && tf.Color.NotEqual(nf.Color)) {
        tf.Color = nf.Color;
        changed = true;
    }
    // Style is itself a mask, so bits outside it keep the target's value. With mask 3, target
    // style 1 and new style 2, bit 1 is cleared and bit 2 is set.
    for (uint16_t bit = 1; bit <= fsExtend; bit = uint16_t(bit << 1)) {
        if ((Font.Style & bit) != 0 && tf.HasStyle(bit) != nf.HasStyle(bit)) {
            tf.SetStyle(bit, nf.HasStyle(bit));
            changed = true;
        }
    }
    CopyIf(Font.Underline, tf.Underline, nf.Underline, changed);
    CopyIf(Font.Family, tf.Family, nf.Family, changed);
    CopyIf(Font.CharSet, tf.CharSet, nf.CharSet, changed);
    CopyIf(Font.Scheme, tf.Scheme, nf.Scheme, changed);

    TTbuBorders& tb = target.Borders;
    const TTbuBorders& nb = newFormat.Borders;
    CopyIf(Borders.Left, tb.Left, nb.Left, changed);
    CopyIf(Borders.Right, tb.Right, nb.Right, changed);
    CopyIf(Borders.Top, tb.Top, nb.Top, changed);
    CopyIf(Borders.Bottom, tb.Bottom, nb.Bottom, changed);
    CopyIf(Borders.Diagonal, tb.Diagonal, nb.Diagonal, changed);
    CopyIf(Borders.DiagonalStyle, tb.DiagonalStyle, nb.DiagonalStyle, changed);

    CopyIf(NumberFormat, target.Format, newFormat.Format, changed);

    TTbuFillPattern& tp = target.FillPattern;
    const TTbuFillPattern& np = newFormat.FillPattern;
    CopyIf(FillPattern.Pattern, tp.Pattern, np.Pattern, changed);
    if (FillPattern.FgColor && tp.FgColor.NotEqual(np.FgColor)) {
        tp.FgColor = np.FgColor;
        changed = true;
    }
    if (FillPattern.BgColor && tp.BgColor.NotEqual(np.BgColor)) {
        tp.BgColor = np.BgColor;
        changed = true;
    }
    if (FillPattern.Gradient && !GradientsEqual(tp.Gradient.get(), np.Gradient.get())) {
        // Cloned so that target and newFormat do not end up holding the same gradient object.
        tp.Gradient = CloneGradient(np.Gradient);
        changed = true;
    }

    CopyIf(HAlignment, target.HAlignment, newFormat.HAlignment, changed);
    CopyIf(VAlignment, target.VAlignment, newFormat.VAlignment, changed);
    CopyIf(Locked, target.Locked, newFormat.Locked, changed);
    CopyIf(Hidden, target.Hidden, newFormat.Hidden, changed);

    // Resolved names are compared, so an empty parent against "Normal" is no difference; if the
    // six part flags agree too, the target is left alone.
    if (ParentStyle && (target.GetParentStyleName() != newFormat.GetParentStyleName() ||
                        !target.LinkedStyle.SamePartsAs(newFormat.LinkedStyle))) {
        target.ParentStyle = newFormat.ParentStyle;
        // Saved before the whole LinkedStyle is overwritten and then put back, so the target keeps
        // its own choice on whether its links are worked out automatically.
        const bool automatic = target.LinkedStyle.AutomaticChoose;
        target.LinkedStyle = newFormat.LinkedStyle;
        target.LinkedStyle.AutomaticChoose = automatic;
        changed = true;
    }

    CopyIf(WrapText, target.WrapText, newFormat.WrapText, changed);
    CopyIf(ShrinkToFit, target.ShrinkToFit, newFormat.ShrinkToFit, changed);
    CopyIf(Rotation, target.Rotation, newFormat.Rotation, changed);
    CopyIf(Indent, target.Indent, newFormat.Indent, changed);
    CopyIf(ReadingOrder, target.ReadingOrder, newFormat.ReadingOrder, changed);
    CopyIf(Lotus123Prefix, target.Lotus123Prefix, newFormat.Lotus123Prefix, changed);
    return changed;
}

// With includeBorders false, a mask that sets only border flags counts as empty, so the caller
// must handle borders separately.
bool TTbuApplyFormat::IsEmpty(bool includeBorders) const {
    return !NumberFormat && !HAlignment && !VAlignment && !Locked && !Hidden && !ParentStyle && !WrapText &&
           !ShrinkToFit && !Rotation && !Indent && !ReadingOrder && !Lotus123Prefix && FillPattern.IsEmpty() &&
           Font.IsEmpty() && (!includeBorders || Borders.IsEmpty());
}

} // namespace tabulo
