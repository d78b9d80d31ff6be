#pragma once
// The colour of every cell-format part, kept the way a workbook stores it (automatic, RGB, theme
// slot or palette index, each with a tint) and resolved to ARGB only on demand.
#include <cstddef>
#include <cstdint>
#include <span>

#include "Source/Core/Values/UIColor.h"
#include "Source/Core/Values/DrawingColor.h"

namespace tabulo {

class IColorWorkbook;
struct TColorIndexCache;

// Automatic colour kinds; each stands for one BIFF special colour index.
enum TAutomaticColor : int32_t {
    acNone = 0,                // plain automatic
    acDefaultForeground = 1,   // 64
    acDefaultBackground = 2,   // 65
    acChartForeground = 3,     // 77
    acChartBackground = 4,     // 78
    acChartNeutralLine = 5,    // 79
    acTooltipText = 6,         // 81
    acAutomatic127 = 7,        // 127
    acFont = 8,                // 0x7FFF
};

struct TExcelColor {
    int32_t ColorType = ctAutomatic; // TColorType
    int32_t Automatic = 0;           // TAutomaticColor, for kind Automatic
    TUIColor RGB{};                  // for kind RGB; its second word is always 0
    int32_t Index = 0;               // for kind Indexed: 1..56; -7..0 read back as 1..8
    int32_t Theme = 0;               // for kind Theme: 0..11 or 256..259
    double Tint = 0;                 // always inside -1..1

    // Sets every field; the tint is clamped (NaN gives -1); kind Theme with a slot outside 0..11
    // and 256..259 raises core error 165. The checked form turns an indexed colour outside 1..56
    // into the automatic colour of BIFF index (index + 7), keeping the number in Index.
    static TExcelColor Create(int32_t kind, int32_t automaticKind, int32_t theme, double tint, int32_t index,
                              TUIColor rgb);
    static TExcelColor CreateUnchecked(int32_t kind, int32_t automaticKind, int32_t theme, double tint,
                                       int32_t index, TUIColor rgb);

    static TExcelColor FromRGB(uint8_t red, uint8_t green, uint8_t blue, double tint = 0);
    static TExcelColor FromArgb(uint32_t argb, double tint = 0);
    static TExcelColor FromUIColor(TUIColor color);
    static TExcelColor FromIndex(int32_t index, double tint = 0);
    static TExcelColor FromTheme(int32_t theme, double tint = 0);
    static TExcelColor FromAutomatic(int32_t automaticKind);
    // The plain automatic colour (TExcelColor.Automatic; the field of that name holds the kind).
    static TExcelColor AutomaticColor() { return FromAutomatic(acNone); }
    // A BIFF colour index (masked to 15 bits): 64 and above are automatic kinds, below an indexed
    // colour with Index = icv - 7, unchecked.
    static TExcelColor FromBiffIndex(int32_t icv);
    // A colour structure of a binary record. kind -1 reads the kind word at kindPos; the tint is
    // an Int16 / 32767 or an IEEE double. Positions outside the data raise ERangeError.
    static TExcelColor FromBiffColorStruct(std::span<const uint8_t> data, size_t kindPos, size_t tintPos,
                                           int32_t fixedKind, bool tintIsInt16, size_t indexPos, size_t rgbPos);
    // The XFEXT form: kind word at 0, Int16 tint at 2, index byte or RGB bytes at 4 (from offset).
    static TExcelColor FromBiffColorStructShort(std::span<const uint8_t> data, size_t offset);
    static TExcelColor FromDrawingColor(const TDrawingColor& color, IColorWorkbook* workbook);

    // Kind-checked readers: core error 163 for a colour of another kind.
    int32_t GetAutomaticKind() const;
    TUIColor GetRGB() const;
    int32_t GetIndex() const; // Index, or Index + 8 when Index <= 0
    int32_t GetTheme() const;
    int32_t GetBiffThemeIndex() const;
    bool IsAutomatic() const { return ColorType == ctAutomatic; }

    int CompareTo(const TExcelColor& other) const;
    bool Equals(const TExcelColor& other) const { return CompareTo(other) == 0; }
    bool NotEqual(const TExcelColor& other) const { return !Equals(other); }
    int32_t GetHashCode() const;
    friend bool operator==(const TExcelColor& a, const TExcelColor& b) { return a.Equals(b); }
    // Border comparison: any two automatic colours are equal.
    bool EqualsOrBothAutomatic(const TExcelColor& other) const;
    int32_t GetHashCodeAutomaticAsOne() const;

    // The ARGB colour through the workbook's palette and theme (none: theme and indexed colours
    // give the empty colour), tint applied last. With a default colour that is not empty, an
    // automatic colour takes the default, tinted.
    TUIColor ToUIColor(IColorWorkbook* workbook) const;
    TUIColor ToUIColorWithAutomatic(IColorWorkbook* workbook, TUIColor defaultColor) const;
    TDrawingColor ToDrawingColor(IColorWorkbook* workbook) const;

    int32_t ToBiffIndex(IColorWorkbook* workbook, int32_t defaultAutomaticKind) const;
    int32_t ToBiffIndexCached(IColorWorkbook* workbook, int32_t defaultAutomaticKind, TColorIndexCache& cache) const;
    uint8_t ToPaletteIndex(IColorWorkbook* workbook) const;
    TExcelColor AdjustIndexedColorForWorkbook(IColorWorkbook* source, IColorWorkbook* target) const;

    // The BIFF index of an automatic kind (0x7FFF for kinds not in the table) and back (0 when the
    // index is no automatic index); the system colour number an automatic kind is drawn with.
    static int32_t AutomaticKindToBiffIndex(int32_t automaticKind);
    static int32_t BiffIndexToAutomaticKind(int32_t biffIndex);
    static int32_t SystemColorOfAutomatic(int32_t automaticKind);
    static TUIColor ApplyTint(TUIColor color, double tint);

private:
    void CheckKind(int32_t kind, const char16_t* property) const;
};

// Remembers, for one colour slot of a FONT or XF record, which palette index a colour was last
// written as, so that saving does not search the palette again while nothing changed.
struct TColorIndexCache {
    bool HasValue = false;
    TExcelColor Color{};
    TUIColor ARGB{};
    TDrawingColor ThemeColor{};
    int32_t PaletteIndex = 0; // the BIFF index minus 7
    int32_t PaletteCount = 0;
};

} // namespace tabulo
