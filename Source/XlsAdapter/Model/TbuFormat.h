#pragma once
// The cell format as the rest of the library sees it (font, borders, fill, number format,
// alignment, protection, parent style and which parts follow it), its border and fill parts, and
// the masks that say which parts of a new format are copied onto an existing one.
#include <cstdint>
#include <string>

#include "Source/Core/Foundation/Dictionaries.h"
#include "Source/Core/Values/ExcelColor.h"
#include "Source/XlsAdapter/Model/GradientFill.h"
#include "Source/Core/Values/TbuFont.h"

namespace tabulo {

class IValueWorkbook;

// Line styles of the binary format.
enum TTbuBorderStyle : int32_t {
    bsNone = 0,
    bsThin = 1,
    bsMedium = 2,
    bsDashed = 3,
    bsDotted = 4,
    bsThick = 5,
    bsDouble = 6,
    bsHair = 7,
    bsMediumDashed = 8,
    bsDashDot = 9,
    bsMediumDashDot = 10,
    bsDashDotDot = 11,
    bsMediumDashDotDot = 12,
    bsSlantedDashDot = 13,
};

// Fill patterns: the binary pattern number plus one; 40 is a gradient.
enum TTbuFillStyle : int32_t { fpNone = 1, fpSolid = 2, fpGradient = 40 };

struct TTbuOneBorder {
    int32_t Style = bsNone;
    TExcelColor Color{};

    static TTbuOneBorder Create(int32_t style, const TExcelColor& color) { return TTbuOneBorder{style, color}; }
    // Two missing lines are equal whatever their colours; otherwise style and colour, any two
    // automatic colours counting as equal.
    bool Equals(const TTbuOneBorder& other) const;
    int32_t GetHashCode() const;
    friend bool operator==(const TTbuOneBorder& a, const TTbuOneBorder& b) { return a.Equals(b); }
};

// Which diagonals are drawn (the two bits of the binary XF record).
enum TTbuDiagonalStyle : int32_t { dsNone = 0, dsDiagDown = 1, dsDiagUp = 2, dsBoth = 3 };

struct TTbuBorders {
    TTbuOneBorder Left, Right, Top, Bottom, Diagonal;
    int32_t DiagonalStyle = dsNone;
    // Set once the value was initialised; a zero-filled value has it clear.
    bool Initialized = false;

    // Four empty lines with automatic colours; the diagonal stays zero-filled.
    static TTbuBorders InitNone();
    bool IsInitialized() const { return Initialized; }
    // The five lines and DiagonalStyle; the marker takes no part.
    bool Equals(const TTbuBorders& other) const;
    int32_t GetHashCode() const;
    friend bool operator==(const TTbuBorders& a, const TTbuBorders& b) { return a.Equals(b); }
};

class TBorderEqualityComparer final : public IEqualityComparer<TTbuBorders> {
public:
    int32_t GetHashCode(const TTbuBorders& key) const override { return key.GetHashCode(); }
    bool Equals(const TTbuBorders& a, const TTbuBorders& b) const override { return a.Equals(b); }
    static const TBorderEqualityComparer& Instance();
};

struct TTbuFillPattern {
    // Set only when the pattern is 40. Copies of a fill clone it: fills never share a gradient.
    IExcelGradient Gradient;
    int32_t Pattern = 0;
    TExcelColor FgColor{};
    TExcelColor BgColor{};

    TTbuFillPattern() = default;
    TTbuFillPattern(const TTbuFillPattern& other);
    TTbuFillPattern& operator=(const TTbuFillPattern& other);
    TTbuFillPattern(TTbuFillPattern&&) noexcept = default;
    TTbuFillPattern& operator=(TTbuFillPattern&&) noexcept = default;

    // Pattern 1, automatic colours, no gradient.
    static TTbuFillPattern InitNone();
    IExcelGradient GetGradient() const { return Pattern == fpGradient ? Gradient : nullptr; }
    // Stores a clone and sets pattern 40; null clears the gradient and leaves the pattern.
    void SetGradient(const IExcelGradient& gradient);

    // Two empty fills are equal whatever their colours; gradients compare their gradients, solid
    // fills their foreground, other patterns both colours.
    bool Equals(const TTbuFillPattern& other) const;
    int32_t GetHashCode() const;
    friend bool operator==(const TTbuFillPattern& a, const TTbuFillPattern& b) { return a.Equals(b); }
};

class TPatternEqualityComparer final : public IEqualityComparer<TTbuFillPattern> {
public:
    int32_t GetHashCode(const TTbuFillPattern& key) const override { return key.GetHashCode(); }
    bool Equals(const TTbuFillPattern& a, const TTbuFillPattern& b) const override { return a.Equals(b); }
    static const TPatternEqualityComparer& Instance();
};

// Which parts of a format follow its parent style. AutomaticChoose asks that the other six be
// worked out against the parent when the format is added.
struct TTbuLinkedStyle {
    bool AutomaticChoose = false;
    bool LinkedNumberFormat = false;
    bool LinkedFont = false;
    bool LinkedAlignment = false;
    bool LinkedBorder = false;
    bool LinkedFill = false;
    bool LinkedProtection = false;

    static TTbuLinkedStyle All() { return TTbuLinkedStyle{true, true, true, true, true, true, true}; }
    // The six part flags, AutomaticChoose left out.
    bool SamePartsAs(const TTbuLinkedStyle& o) const {
        return LinkedNumberFormat == o.LinkedNumberFormat && LinkedFont == o.LinkedFont &&
               LinkedAlignment == o.LinkedAlignment && LinkedBorder == o.LinkedBorder && LinkedFill == o.LinkedFill &&
               LinkedProtection == o.LinkedProtection;
    }
    bool operator==(const TTbuLinkedStyle&) const = default;
};

enum TTbuHAlignment : int32_t {
    haGeneral = 0,
    haLeft = 1,
    haCenter = 2,
    haRight = 3,
    haFill = 4,
    haJustify = 5,
    haCenterAcrossSelection = 6,
    haDistributed = 7,
};
enum TTbuVAlignment : int32_t { vaTop = 0, vaCenter = 1, vaBottom = 2, vaJustify = 3, vaDistributed = 4 };

struct TTbuFormat {
    // Set once initialised; a format without it means "no format".
    bool Initialized = false;
    TTbuFillPattern FillPattern;
    bool IsStyle = false;
    TTbuFont Font;
    TTbuBorders Borders;
    std::u16string Format; // number format; empty is General
    int32_t HAlignment = haGeneral;
    int32_t VAlignment = vaTop;
    bool Locked = false;
    bool Hidden = false;
    bool WrapText = false;
    bool ShrinkToFit = false;
    uint8_t Rotation = 0; // 0..90 counter-clockwise, 91..180 clockwise (90 + degrees), 255 vertical
    uint8_t Indent = 0;
    bool Lotus123Prefix = false;
    std::u16string ParentStyle; // empty is "Normal"
    TTbuLinkedStyle LinkedStyle;
    int32_t ReadingOrder = 0; // 0 context, 1 left-to-right, 2 right-to-left

    // "No format": zeroes and the empty font, not initialised.
    static TTbuFormat InitEmpty();
    // Initialised, every linked flag set, everything else zero.
    static TTbuFormat InitBase();
    // The format a workbook without cell formats gets, and the start of every built-in style:
    // Calibri 11 in the minor theme font, bottom-aligned, locked.
    static TTbuFormat CreateDefault();

    bool IsInitialized() const { return Initialized; }
    std::u16string GetParentStyleName() const { return ParentStyle.empty() ? std::u16string(u"Normal") : ParentStyle; }
    // Indexed colours whose palette entry differs between the workbooks become RGB colours.
    void AdjustColorsForWorkbook(IValueWorkbook* source, IValueWorkbook* target);

    bool Equals(const TTbuFormat& other) const;
    int32_t GetHashCode() const;
    friend bool operator==(const TTbuFormat& a, const TTbuFormat& b) { return a.Equals(b); }
};

// ---------------------------------------------------------------------------------------------
// Masks

struct TTbuApplyFont {
    bool Initialized = false;
    bool Name = false;
    bool Size = false;
    bool Color = false;
    uint16_t Style = 0; // over the nine TFontStyle bits; 511 applies every one
    bool Underline = false;
    bool Family = false;
    bool CharSet = false;
    bool Scheme = false;

    static constexpr uint16_t AllStyle = 511;
    static TTbuApplyFont Create(bool initialized) {
        TTbuApplyFont m;
        m.Initialized = initialized;
        return m;
    }
    bool IsInitialized() const { return Initialized; }
    bool IsEmpty() const {
        return !Name && !Size && !Color && Style == 0 && !Underline && !Family && !CharSet && !Scheme;
    }
    bool AppliesStrikeout() const { return (Style & fsStrikeOut) != 0; }
    bool AppliesBoldOrItalic() const { return (Style & (fsBold | fsItalic)) != 0; }
    bool AppliesSuperOrSubscript() const { return (Style & (fsSuperscript | fsSubscript)) != 0; }
    bool AppliesAllStyle() const { return Style == AllStyle; }
    bool operator==(const TTbuApplyFont& o) const {
        return Name == o.Name && Size == o.Size && Color == o.Color && Style == o.Style && Underline == o.Underline &&
               Family == o.Family && CharSet == o.CharSet && Scheme == o.Scheme;
    }
    int32_t GetHashCode() const;
};

struct TTbuApplyBorders {
    bool Initialized = false;
    bool Left = false;
    bool Right = false;
    bool Top = false;
    bool Bottom = false;
    bool Diagonal = false;
    bool DiagonalStyle = false;

    static TTbuApplyBorders Create(bool initialized) {
        TTbuApplyBorders m;
        m.Initialized = initialized;
        return m;
    }
    // Initialised, all six flags set to value.
    static TTbuApplyBorders CreateAll(bool value) {
        TTbuApplyBorders m;
        m.Initialized = true;
        m.SetAllMembers(value);
        return m;
    }
    void SetAllMembers(bool value) { Left = Right = Top = Bottom = Diagonal = DiagonalStyle = value; }
    bool IsInitialized() const { return Initialized; }
    bool IsEmpty() const { return !Left && !Right && !Top && !Bottom && !Diagonal && !DiagonalStyle; }
    bool operator==(const TTbuApplyBorders& o) const {
        return Left == o.Left && Right == o.Right && Top == o.Top && Bottom == o.Bottom && Diagonal == o.Diagonal &&
               DiagonalStyle == o.DiagonalStyle;
    }
    int32_t GetHashCode() const;
};

struct TTbuApplyFillPattern {
    bool Pattern = false;
    bool FgColor = false;
    bool BgColor = false;
    bool Gradient = false;

    // Every flag set to value.
    void Apply(bool value) { Pattern = FgColor = BgColor = Gradient = value; }
    bool IsEmpty() const { return !Pattern && !FgColor && !BgColor && !Gradient; }
};

struct TTbuApplyFormat {
    bool NumberFormat = false;
    bool HAlignment = false;
    bool VAlignment = false;
    bool Locked = false;
    bool Hidden = false;
    bool ParentStyle = false;
    bool WrapText = false;
    bool ShrinkToFit = false;
    bool Rotation = false;
    bool Indent = false;
    bool ReadingOrder = false;
    bool Lotus123Prefix = false;
    TTbuApplyFillPattern FillPattern;
    TTbuApplyFont Font;
    TTbuApplyBorders Borders;

    // Copies onto target each part whose flag is set and whose value differs in newFormat; true
    // when anything was copied.
    bool Apply(TTbuFormat& target, const TTbuFormat& newFormat) const;
    // No flag set; the borders mask counts only when asked.
    bool IsEmpty(bool includeBorders) const;
};

// ---------------------------------------------------------------------------------------------
// What conditional-format evaluation hands back beside a format.

struct TCfDataBarInfo {
    bool Flag1 = false;
    bool Flag2 = false;
    TExcelColor Color{};
    TUIColor FillColor{};
    TUIColor BorderColor{};
    TUIColor AxisColor{};
    bool Flag3 = false;
    bool Flag4 = false;
};

struct TCfIcon {
    int32_t IconSet = 0;
    int32_t IconIndex = 0;
    bool operator==(const TCfIcon&) const = default;
};

inline TCfIcon MakeCfIcon(int32_t iconSet, int32_t iconIndex) { return TCfIcon{iconSet, iconIndex}; }

struct TCfOptionalIcon {
    bool HasValue = false;
    bool Flag = false;
    TCfIcon Icon{}; // (0, 0) without a value
};

} // namespace tabulo
