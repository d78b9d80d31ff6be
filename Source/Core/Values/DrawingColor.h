#pragma once
// The DrawingML colour: one of six forms followed by an ordered list of colour transforms. It stays
// symbolic in the model and becomes a concrete colour only for a workbook, whose theme it may name.
#include <cstdint>
#include <string>
#include <vector>

#include "Source/Core/Values/UIColor.h"

namespace tabulo {

class IColorWorkbook;

// DrawingML theme colour slots; bg1, tx1, bg2 and tx2 stand for lt1, dk1, lt2 and dk2.
enum TThemeColor : int32_t {
    tcPlaceholder = -1, // phClr of theme styles
    tcLight1 = 0,
    tcDark1 = 1,
    tcLight2 = 2,
    tcDark2 = 3,
    tcAccent1 = 4,
    tcAccent6 = 9,
    tcHyperlink = 10,
    tcFollowedHyperlink = 11,
    tcBackground1 = 256,
    tcText1 = 257,
    tcBackground2 = 258,
    tcText2 = 259,
};

struct TDrawingColor {
    int32_t ColorType = dctRGB; // TDrawingColorType
    THSLColor HSLValue{};
    TUIColor RGBValue{};
    TScRGBColor ScRGBValue{};
    int32_t PresetValue = 0; // 1..140
    int32_t SystemValue = 0; // 1..30
    int32_t ThemeValue = 0;  // TThemeColor
    std::vector<TColorTransform> Transforms;

    // The general constructor: a preset index outside 1..140 or a system index outside 1..30 of
    // those types raises core error 165.
    static TDrawingColor Create(int32_t type, const THSLColor& hsl, const TScRGBColor& scRgb,
                                std::vector<TColorTransform> transforms, int32_t theme, int32_t system,
                                int32_t preset, TUIColor rgb);
    static TDrawingColor FromHsl(const THSLColor& hsl);
    static TDrawingColor FromPreset(int32_t index);
    static TDrawingColor FromRgb(uint8_t r, uint8_t g, uint8_t b);
    static TDrawingColor FromRgbWithTransforms(uint8_t r, uint8_t g, uint8_t b,
                                               std::vector<TColorTransform> transforms);
    // Alpha is forced to 255: a drawing colour's alpha comes only from its transforms.
    static TDrawingColor FromUIColor(TUIColor color);
    static TDrawingColor FromScRgb(const TScRGBColor& scRgb);
    static TDrawingColor FromSystem(int32_t index);
    static TDrawingColor FromTheme(int32_t theme);
    static TDrawingColor Transparent();
    // The special colour indexes of binary workbooks (64..80) as system colours; others transparent.
    static TDrawingColor FromLegacyIndex(int32_t index);
    // The eight basic colour indexes 0..7 as preset colours; others transparent.
    static TDrawingColor FromBasicIndex(int32_t index);
    static TDrawingColor WithTransforms(const TDrawingColor& color, std::vector<TColorTransform> transforms);

    // Typed getters: core error 163 when the colour is of another type.
    THSLColor HSL() const;
    TUIColor RGB() const;
    TScRGBColor ScRGB() const;
    int32_t Preset() const;
    int32_t System() const;
    int32_t Theme() const;

    // The colour resolved through the workbook's theme (none: theme colours give the empty colour),
    // transforms applied in order. A theme entry that is itself a theme colour raises core error 0.
    TUIColor ToUIColor(IColorWorkbook* workbook) const;
    void ToRgbBytes(IColorWorkbook* workbook, uint8_t& r, uint8_t& g, uint8_t& b) const;
    std::vector<TColorTransform> GetTransforms() const { return Transforms; }
    TDrawingColor ReplacePlaceholder(const TDrawingColor& styleColor) const;

    int CompareTo(const TDrawingColor& other) const;
    int32_t GetHashCode() const;
    friend bool operator==(const TDrawingColor& a, const TDrawingColor& b) { return a.CompareTo(b) == 0; }

    // System colour 1..30 and preset colour 1..140; anything else gives the empty colour.
    static TUIColor SystemColorToUIColor(int32_t index);
    static TUIColor PresetColorToUIColor(int32_t index);
    static std::u16string PresetColorName(int32_t index);
    static std::u16string SystemColorName(int32_t index);
    // The legacy colour index of a system colour, or -1.
    static int32_t ToLegacyIndex(int32_t systemIndex);
};

// The colour of a DrawingML system-colour number (1..30); anything else gives the empty colour.
TUIColor SystemColorByNumber(int32_t number);

} // namespace tabulo
