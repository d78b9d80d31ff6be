#pragma once
// The row and column size queries of one sheet, as drawing, anchor and default-size code asks
// them (rows and columns 1-based), and the per-workbook cache of the default font's measured
// character widths.
#include <cstdint>
#include <string>

#include "Source/Core/Values/TbuFont.h"

namespace tabulo {

// Widths of the default font's characters in pixels, and the font and screen scaling they were
// measured for.
struct TCachedFontWidth {
    double ZeroWidth96 = 0;     // "0" at 96 dots per inch
    double ZeroWidthScreen = 0; // "0" at the screen resolution
    double SpaceWidthScreen = 0; // " " at the screen resolution
    std::u16string FontName;
    int32_t Size20 = 0;
    uint16_t Style = 0;
    int32_t ScreenScaling = 0;

    static TCachedFontWidth Create(double zeroWidth96, double zeroWidthScreen, double spaceWidthScreen,
                                   const TTbuFont& font, int32_t screenScaling);
    // Same name (ignoring ASCII case), size, style and screen scaling; an unfilled cache matches
    // nothing.
    bool Matches(const TTbuFont& font, int32_t screenScaling) const;
    // The bold and italic bits of a font.
    static uint16_t BoldItalic(const TTbuFont& font) { return uint16_t(font.Style & 3); }
};

class IRowColSize {
public:
    virtual ~IRowColSize() = default;
    // The sheet's default row height in twips; fromFont asks for the default font's height when
    // the sheet's default-row-height record is not a custom one.
    virtual int32_t GetDefaultRowHeightEx(bool fromFont) = 0;
    virtual bool IsEmptyRow(int32_t row) = 0;
    // Twips; 0 for a hidden row when hiddenIsZero.
    virtual int32_t GetRowHeightHiddenZero(int32_t row, bool hiddenIsZero) = 0;
    // 1/256 of a character; 0 for a hidden column when hiddenIsZero.
    virtual int32_t GetColWidthHiddenZero(int32_t col, bool hiddenIsZero) = 0;
    virtual TCachedFontWidth GetCachedFontWidth() = 0;
    virtual void SetCachedFontWidth(const TCachedFontWidth& value) = 0;
    virtual int32_t GetDefaultColWidth() = 0;
    virtual void SetDefaultColWidth(int32_t value) = 0;
    virtual bool GetShowFormulaText() = 0;
    virtual void SetShowFormulaText(bool value) = 0;
    virtual TTbuFont DefaultFont() = 0;
    virtual double GetSizeFactorFirst() = 0;
    virtual void SetSizeFactorFirst(double value) = 0;
    virtual double GetSizeFactorSecond() = 0;
    virtual void SetSizeFactorSecond(double value) = 0;
    // Percent; 100 is 96 dots per inch.
    virtual int32_t GetScreenScaling() = 0;
    virtual void SetScreenScaling(int32_t value) = 0;
};

} // namespace tabulo
