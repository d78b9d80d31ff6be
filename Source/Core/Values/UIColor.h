#pragma once
// Displayable colours: the ARGB colour with its distinct empty value, the HSL and linear-light
// (scRGB) forms with their conversions, and the DrawingML colour transforms that compute with them.
#include <cstdint>
#include <string>

namespace tabulo {

struct THSLColor;
struct TScRGBColor;

// One ARGB colour, or no colour at all. A zero-filled value is a real colour (transparent black);
// the empty colour has both fields -1 and is only ever made on purpose.
struct TUIColor {
    int32_t ARGB = 0;
    int32_t EmptyMarker = 0;

    static constexpr TUIColor FromArgb(uint8_t a, uint8_t r, uint8_t g, uint8_t b) {
        return FromArgbValue(uint32_t(a) << 24 | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b));
    }
    static constexpr TUIColor FromRgb(uint8_t r, uint8_t g, uint8_t b) { return FromArgb(255, r, g, b); }
    static constexpr TUIColor FromArgbValue(int32_t argb) { return TUIColor{argb, 0}; }
    static constexpr TUIColor FromArgbValue(uint32_t argb) { return TUIColor{int32_t(argb), 0}; }
    static constexpr TUIColor WithAlpha(uint8_t a, TUIColor color) {
        return FromArgb(a, color.GetR(), color.GetG(), color.GetB());
    }
    // A Windows colour value: 0x00BBGGRR, a system-colour code 0xFF0000nn, or 0x1FFFFFFF for none.
    static TUIColor FromWin32Color(uint32_t value);
    static constexpr TUIColor Empty() { return TUIColor{-1, -1}; }

    constexpr bool IsEmpty() const { return ARGB == -1 && EmptyMarker == -1; }
    static constexpr bool IsSystemColor() { return false; }

    // The packed value; the empty colour gives 0x00FFFFFF.
    constexpr int32_t ToArgb() const { return IsEmpty() ? 0x00FFFFFF : ARGB; }
    constexpr uint32_t ToArgbUnsigned() const { return uint32_t(ToArgb()); }
    constexpr int32_t ToInt32() const { return ToArgb(); }
    constexpr int64_t ToInt64() const { return ToArgb(); }

    constexpr uint8_t GetA() const { return IsEmpty() ? 0 : uint8_t(uint32_t(ARGB) >> 24); }
    constexpr uint8_t GetR() const { return uint8_t(uint32_t(ARGB) >> 16); }
    constexpr uint8_t GetG() const { return uint8_t(uint32_t(ARGB) >> 8); }
    constexpr uint8_t GetB() const { return uint8_t(uint32_t(ARGB)); }
    double RedUnit() const { return GetR() / 255.0; }
    double GreenUnit() const { return GetG() / 255.0; }
    double BlueUnit() const { return GetB() / 255.0; }

    constexpr bool Equals(TUIColor other) const { return ARGB == other.ARGB && EmptyMarker == other.EmptyMarker; }
    constexpr bool NotEquals(TUIColor other) const { return !Equals(other); }
    friend constexpr bool operator==(TUIColor a, TUIColor b) { return a.Equals(b); }

    THSLColor ToHSL() const;
    TScRGBColor ToScRGB() const;
};

// Bytes 0 and 2 of a 24-bit value exchanged (RGB <-> Windows BGR); the top byte is dropped.
constexpr uint32_t SwapRedBlue(uint32_t value) {
    return (value & 0xFF) << 16 | (value & 0xFF00) | ((value >> 16) & 0xFF);
}

// Windows system colour 0..30 as fixed values (the machine's own colours are never asked);
// anything else gives opaque white.
TUIColor SystemColorToUIColor(int32_t index);

// Hue in degrees 0 <= h < 360, saturation and luminance in 0..1, and the RGB bytes they give.
struct THSLColor {
    double Hue = 0;
    double Saturation = 0;
    double Luminance = 0;
    uint8_t R = 0, G = 0, B = 0;

    // Normalises the hue, clamps saturation and luminance, and works out the bytes.
    static THSLColor Create(double hue, double saturation, double luminance);
    TUIColor ToUIColor() const { return TUIColor::FromRgb(R, G, B); }
    void Clear() { *this = THSLColor{}; }
    int CompareTo(const THSLColor& other) const;
    int32_t GetHashCode() const;
    friend bool operator==(const THSLColor& a, const THSLColor& b) { return a.CompareTo(b) == 0; }
};

// Linear-light red, green and blue.
struct TScRGBColor {
    double ScR = 0, ScG = 0, ScB = 0;

    static TScRGBColor Create(double r, double g, double b) { return TScRGBColor{r, g, b}; }
    void Clear() { *this = TScRGBColor{}; }
    TUIColor ToUIColor() const;
    int CompareTo(const TScRGBColor& other) const;
    int32_t GetHashCode() const;
    friend bool operator==(const TScRGBColor& a, const TScRGBColor& b) { return a.CompareTo(b) == 0; }
};

enum TColorTransformType : int32_t {
    ctTint = 0,
    ctShade = 1,
    ctComp = 2,
    ctInv = 3,
    ctGray = 4,
    ctAlpha = 5,
    ctAlphaOff = 6,
    ctAlphaMod = 7,
    ctHue = 8,
    ctHueOff = 9,
    ctHueMod = 10,
    ctSat = 11,
    ctSatOff = 12,
    ctSatMod = 13,
    ctLum = 14,
    ctLumOff = 15,
    ctLumMod = 16,
    ctRed = 17,
    ctRedOff = 18,
    ctRedMod = 19,
    ctGreen = 20,
    ctGreenOff = 21,
    ctGreenMod = 22,
    ctBlue = 23,
    ctBlueOff = 24,
    ctBlueMod = 25,
    ctGamma = 26,
    ctInvGamma = 27,
};

// One DrawingML colour transform: a kind and its value.
struct TColorTransform {
    int32_t TransformType = 0;
    double Value = 0;

    static TColorTransform Create(int32_t type, double value) { return TColorTransform{type, value}; }
    static TUIColor Apply(const TColorTransform& transform, TUIColor color);
    int CompareTo(const TColorTransform& other) const;
    void Clear() { *this = TColorTransform{}; }
    friend bool operator==(const TColorTransform& a, const TColorTransform& b) { return a.CompareTo(b) == 0; }
};

// The sRGB transfer functions (IEC 61966-2-1), clamping their argument to 0..1.
double SrgbToLinear(double c);
double LinearToSrgb(double v);
// 0..1 to a byte: NaN and values above 1 give 255, below 0 give 0; halves round to even.
uint8_t UnitToByte(double x);
void RgbToHsl(uint8_t r, uint8_t g, uint8_t b, double& hue, double& saturation, double& luminance);
double NormalizeHue(double hue);

// Helpers of the nearest-theme-colour search.
double ApplyTintToLuminance(double tint, double luminance);
double TintBetweenLuminances(double to, double from);
double HslColorDistance(double targetSaturation, double targetHue, double candidateSaturation,
                        double candidateHue);

// Colour kinds of the cell-format model and of DrawingML.
enum TColorType : int32_t { ctAutomatic = 0, ctRGB = 1, ctTheme = 2, ctIndexed = 3 };
enum TDrawingColorType : int32_t {
    dctHSL = 0,
    dctPreset = 1,
    dctRGB = 2,
    dctScRGB = 3,
    dctSystem = 4,
    dctTheme = 5,
};
// "Automatic", "RGB", "Theme", "Indexed"; "" for any other value.
std::u16string ColorTypeName(int32_t type);
// "HSL", "Preset", "RGB", "scRGB", "System", "Theme"; "" for any other value.
std::u16string DrawingColorTypeName(int32_t type);
bool IsValidThemeColor(int32_t value);
bool IsValidSystemColor(int32_t value);
bool IsValidPresetColor(int32_t value);

} // namespace tabulo
