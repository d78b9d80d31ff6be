/*
 * Builds, resolves, compares and names DrawingML colours. A factory stores one form of colour
 * through Create, and ToUIColor later turns that form into a concrete colour, asking the workbook
 * for theme entries, and then runs the transforms over it. Two constant tables, addressed by
 * numbers that start at 1, supply the preset and system colours, and a pair of switches maps
 * system colours to and from the legacy indexes. Equality rests on CompareTo, so the hash has to
 * stay consistent with it.
 */
#include "Source/Core/Values/DrawingColor.h"

#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/Hash.h"
#include "Source/Core/Values/ValueWorkbook.h"

namespace tabulo {

namespace {

// Rgb carries no alpha; PresetColorToUIColor adds it.
struct TPresetEntry {
    const char16_t* Name;
    uint32_t Rgb;
};

// An entry's position is its preset number less 1, so reordering the list changes the meaning of
// stored numbers and of the table in FromBasicIndex. Too few entries would still compile and leave
// null names at the end.
constexpr TPresetEntry PresetColors[140] = {
#include "Source/Core/Values/PresetColors.inc"
};

// WindowsIndex is an index into the Windows system colours, not a colour. LegacyName is empty
// where the table gives no VML name.
struct TSystemEntry {
    uint8_t WindowsIndex;
    const char16_t* LegacyName;
};

// DrawingML system colours 1..30: the Windows colour each one shows, and its VML name.
constexpr TSystemEntry SystemColors[30] = {
    {0x10, u"threeDDarkShadow"}, // 3dDkShadow: the 3-D shadow colour, not the dark shadow
    {0x16, u"threeDFace"},       // 3dLight
    {0x0A, u"activeBorder"},
    {0x02, u"activeCaption"},
    {0x0C, u"appWorkspace"},
    {0x0F, u"background"}, // the button face colour, not the desktop
    {0x0F, u"buttonFace"},
    {0x14, u"buttonHighlight"},
    {0x10, u"buttonShadow"},
    {0x12, u"buttonText"},
    {0x09, u"captionText"},
    {0x1B, u""}, // gradientActiveCaption
    {0x1C, u""}, // gradientInactiveCaption
    {0x11, u"grayText"},
    {0x0D, u"highlight"},
    {0x0E, u"highlightText"},
    {0x16, u"threeDHighlight"}, // hotLight: the 3-D light colour, not the hot-track colour
    {0x0B, u"inactiveBorder"},
    {0x03, u"inactiveCaption"},
    {0x13, u"inactiveCaptionText"},
    {0x18, u"infoBackground"},
    {0x17, u"infoText"},
    {0x04, u"menu"},
    {0x1E, u""}, // menuBar
    {0x1D, u""}, // menuHighlight
    {0x07, u"menuText"},
    {0x00, u"scrollbar"},
    {0x05, u"window"},
    {0x06, u"windowFrame"},
    {0x08, u"windowText"},
};

// Positions in SystemColors counted from 1: scBtnFace is 7 and the seventh entry is buttonFace.
// These numbers must move with the table.
enum : int32_t { scBtnFace = 7, scBtnHighlight = 8, scBtnShadow = 9, scBtnText = 10, scHighlight = 15,
                 scInfoBk = 21, scScrollBar = 27, scWindow = 28, scWindowFrame = 29, scWindowText = 30 };

// Several legacy indexes share one system colour, and 0 can mean "none" because system numbers
// start at 1. Indexes 74 and 79 fall to the default as well.
int32_t SystemOfLegacyIndex(int32_t index) {
    switch (index) {
    case 64: case 72: case 77: return scWindowText;
    case 65: case 75: case 78: return scWindow;
    case 66: case 76: return scWindowFrame;
    case 67: return scBtnFace;
    case 68: return scBtnText;
    case 69: return scBtnHighlight;
    case 70: return scBtnShadow;
    case 71: return scHighlight;
    case 73: return scScrollBar;
    case 80: return scInfoBk;
    default: return 0;
    }
}

// Takes 64-bit arguments so that signed numbers, list sizes and unsigned ARGB values compare
// without a change of sign.
int CompareInt(int64_t a, int64_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

// The getter's bare name is enough, as the class prefix is added here: u"HSL" is reported as
// "TDrawingColor.HSL".
[[noreturn]] void RaiseWrongType(const char16_t* getter, int32_t actual, int32_t needed) {
    TbuMessages::RaiseError(TTbuErr::WrongColorType,
                            {std::u16string(u"TDrawingColor.") + getter, DrawingColorTypeName(actual),
                             DrawingColorTypeName(needed)});
}

} // namespace

TDrawingColor TDrawingColor::Create(int32_t type, const THSLColor& hsl, const TScRGBColor& scRgb,
                                    std::vector<TColorTransform> transforms, int32_t theme, int32_t system,
                                    int32_t preset, TUIColor rgb) {
    // Each index is checked only for its own type, which lets the other factories pass 0 for the
    // forms they do not use. A theme number is not checked here.
    if (type == dctPreset && (preset < 1 || preset > 140))
        TbuMessages::RaiseError(TTbuErr::InvalidColorEnumValue, {u"Preset"});
    if (type == dctSystem && (system < 1 || system > 30))
        TbuMessages::RaiseError(TTbuErr::InvalidColorEnumValue, {u"System"});
    TDrawingColor c;
    c.ColorType = type;
    c.HSLValue = hsl;
    c.ScRGBValue = scRgb;
    c.Transforms = std::move(transforms);
    c.ThemeValue = theme;
    c.SystemValue = system;
    c.PresetValue = preset;
    c.RGBValue = TUIColor::FromArgbValue(rgb.ARGB); // the second word is always 0 here
    return c;
}

TDrawingColor TDrawingColor::FromHsl(const THSLColor& hsl) {
    return Create(dctHSL, hsl, {}, {}, 0, 0, 0, TUIColor{});
}

TDrawingColor TDrawingColor::FromPreset(int32_t index) {
    return Create(dctPreset, {}, {}, {}, 0, 0, index, TUIColor{});
}

TDrawingColor TDrawingColor::FromRgb(uint8_t r, uint8_t g, uint8_t b) {
    return Create(dctRGB, {}, {}, {}, 0, 0, 0, TUIColor::FromRgb(r, g, b));
}

TDrawingColor TDrawingColor::FromRgbWithTransforms(uint8_t r, uint8_t g, uint8_t b,
                                                   std::vector<TColorTransform> transforms) {
    return Create(dctRGB, {}, {}, std::move(transforms), 0, 0, 0, TUIColor::FromRgb(r, g, b));
}

TDrawingColor TDrawingColor::FromUIColor(TUIColor color) {
    return Create(dctRGB, {}, {}, {}, 0, 0, 0, TUIColor::FromArgbValue(color.ToArgbUnsigned() | 0xFF000000u));
}

TDrawingColor TDrawingColor::FromScRgb(const TScRGBColor& scRgb) {
    return Create(dctScRGB, {}, scRgb, {}, 0, 0, 0, TUIColor{});
}

TDrawingColor TDrawingColor::FromSystem(int32_t index) {
    return Create(dctSystem, {}, {}, {}, 0, index, 0, TUIColor{});
}

TDrawingColor TDrawingColor::FromTheme(int32_t theme) {
    return Create(dctTheme, {}, {}, {}, theme, 0, 0, TUIColor{});
}

// The alpha has to be a transform, because ToUIColor makes a plain RGB value opaque. The result is
// an RGB colour with one transform, so it does not equal FromRgb(0, 0, 0).
TDrawingColor TDrawingColor::Transparent() {
    return FromRgbWithTransforms(0, 0, 0, {TColorTransform::Create(ctAlpha, 0)});
}

TDrawingColor TDrawingColor::FromLegacyIndex(int32_t index) {
    int32_t system = SystemOfLegacyIndex(index);
    return system == 0 ? Transparent() : FromSystem(system);
}

TDrawingColor TDrawingColor::FromBasicIndex(int32_t index) {
    // Preset numbers listed by basic index: index 1 gives preset 137. The bounds test comes before
    // the lookup, so negative indexes are caught too.
    static constexpr int32_t Presets[8] = {8, 137, 114, 64, 10, 139, 46, 3};
    return index >= 0 && index < 8 ? FromPreset(Presets[index]) : Transparent();
}

// Replaces the transforms the colour had, unlike ReplacePlaceholder, which appends to them; the
// source colour is left unchanged.
TDrawingColor TDrawingColor::WithTransforms(const TDrawingColor& color, std::vector<TColorTransform> transforms) {
    TDrawingColor c = color;
    c.Transforms = std::move(transforms);
    return c;
}

// The factories fill only the field of their own form, so without the type check this getter and
// the five after it would hand out a default as if it were the colour.
THSLColor TDrawingColor::HSL() const {
    if (ColorType != dctHSL) RaiseWrongType(u"HSL", ColorType, dctHSL);
    return HSLValue;
}
TUIColor TDrawingColor::RGB() const {
    if (ColorType != dctRGB) RaiseWrongType(u"RGB", ColorType, dctRGB);
    return RGBValue;
}
TScRGBColor TDrawingColor::ScRGB() const {
    if (ColorType != dctScRGB) RaiseWrongType(u"ScRGB", ColorType, dctScRGB);
    return ScRGBValue;
}
int32_t TDrawingColor::Preset() const {
    if (ColorType != dctPreset) RaiseWrongType(u"Preset", ColorType, dctPreset);
    return PresetValue;
}
int32_t TDrawingColor::System() const {
    if (ColorType != dctSystem) RaiseWrongType(u"System", ColorType, dctSystem);
    return SystemValue;
}
int32_t TDrawingColor::Theme() const {
    if (ColorType != dctTheme) RaiseWrongType(u"Theme", ColorType, dctTheme);
    return ThemeValue;
}

TUIColor TDrawingColor::ToUIColor(IColorWorkbook* workbook) const {
    TUIColor c;
    switch (ColorType) {
    case dctHSL: c = TUIColor::FromRgb(HSLValue.R, HSLValue.G, HSLValue.B); break;
    case dctPreset: c = PresetColorToUIColor(PresetValue); break;
    case dctSystem: c = SystemColorToUIColor(SystemValue); break;
    // Forces alpha to 255 again, since Create can store an RGB value with any alpha.
    case dctRGB: c = TUIColor::FromArgbValue(RGBValue.ToArgbUnsigned() | 0xFF000000u); break;
    case dctScRGB: c = ScRGBValue.ToUIColor(); break;
    case dctTheme: {
        // Without a workbook the empty colour is not returned at once; the transforms below still
        // run on it.
        if (!workbook) {
            c = TUIColor::Empty();
            break;
        }
        TDrawingColor entry = workbook->GetThemeColor(ThemeValue);
        // A scheme colour defined by another scheme colour could loop; the scheme never does this.
        if (entry.ColorType == dctTheme) TbuMessages::RaiseError(TTbuErr::InternalError);
        // The entry's own transforms are applied inside this call, before those of the current
        // colour. The check above limits the recursion to one level.
        c = entry.ToUIColor(workbook);
        break;
    }
    default: c = TUIColor::Empty(); break;
    }
    // Each transform works on the result of the one before, so the list order affects the outcome.
    for (const auto& t : Transforms) c = TColorTransform::Apply(t, c);
    return c;
}

// Alpha is dropped, so a caller that needs transparency has to use ToUIColor.
void TDrawingColor::ToRgbBytes(IColorWorkbook* workbook, uint8_t& r, uint8_t& g, uint8_t& b) const {
    TUIColor c = ToUIColor(workbook);
    r = c.GetR();
    g = c.GetG();
    b = c.GetB();
}

// Colours other than the theme placeholder come back unchanged. Otherwise the style's transforms
// run first and the placeholder's follow: one on the style colour and two on the placeholder give
// three, in that order.
TDrawingColor TDrawingColor::ReplacePlaceholder(const TDrawingColor& styleColor) const {
    if (ColorType != dctTheme || ThemeValue != tcPlaceholder) return *this;
    if (Transforms.empty()) return styleColor;
    TDrawingColor c = styleColor;
    c.Transforms.insert(c.Transforms.end(), Transforms.begin(), Transforms.end());
    return c;
}

// Orders by type, then transforms, then value. Equality is built on this, so a new field that
// matters to a colour's identity has to be compared here.
int TDrawingColor::CompareTo(const TDrawingColor& other) const {
    if (int r = CompareInt(ColorType, other.ColorType)) return r;
    if (Transforms.empty() != other.Transforms.empty()) return Transforms.empty() ? -1 : 1;
    // Length decides before content, which also lets the loop below index both lists with one
    // counter.
    if (int r = CompareInt(int64_t(Transforms.size()), int64_t(other.Transforms.size()))) return r;
    for (size_t i = 0; i < Transforms.size(); ++i)
        if (int r = Transforms[i].CompareTo(other.Transforms[i])) return r;
    // Only the field of the current type is compared; leftovers that Create stored in the other
    // fields do not make two colours differ.
    switch (ColorType) {
    case dctHSL: return HSLValue.CompareTo(other.HSLValue);
    case dctPreset: return CompareInt(PresetValue, other.PresetValue);
    case dctRGB: return CompareInt(RGBValue.ToArgbUnsigned(), other.RGBValue.ToArgbUnsigned());
    case dctScRGB: return ScRGBValue.CompareTo(other.ScRGBValue);
    case dctSystem: return CompareInt(SystemValue, other.SystemValue);
    case dctTheme: return CompareInt(ThemeValue, other.ThemeValue);
    default: return 0;
    }
}

// Transforms are left out, so colours that differ only in them share a hash. That is allowed, as
// equal colours still hash alike; adding a field that CompareTo ignores would break this.
int32_t TDrawingColor::GetHashCode() const {
    int32_t value = 0;
    switch (ColorType) {
    case dctHSL: value = HSLValue.GetHashCode(); break;
    case dctPreset: value = PresetValue; break;
    case dctRGB: value = RGBValue.ARGB; break;
    case dctScRGB: value = ScRGBValue.GetHashCode(); break;
    case dctSystem: value = SystemValue; break;
    case dctTheme: value = ThemeValue; break;
    }
    return HashCoder::GetHash(ColorType, value);
}

TUIColor TDrawingColor::SystemColorToUIColor(int32_t index) {
    if (index < 1 || index > 30) return TUIColor::Empty();
    // The Windows index goes into the low byte beneath a top byte of 0xFF: system colour 1 has
    // index 0x10 and is passed as 0xFF000010.
    return TUIColor::FromWin32Color(0xFF000000u + SystemColors[index - 1].WindowsIndex);
}

TUIColor TDrawingColor::PresetColorToUIColor(int32_t index) {
    if (index < 1 || index > 140) return TUIColor::Empty();
    return TUIColor::FromArgbValue(0xFF000000u | PresetColors[index - 1].Rgb);
}

std::u16string TDrawingColor::PresetColorName(int32_t index) {
    return index >= 1 && index <= 140 ? PresetColors[index - 1].Name : u"";
}

// An empty result does not prove the number invalid, since some entries in range have no name,
// such as 12.
std::u16string TDrawingColor::SystemColorName(int32_t index) {
    return index >= 1 && index <= 30 ? SystemColors[index - 1].LegacyName : u"";
}

// Reverse of SystemOfLegacyIndex, giving the lowest index of each group: 72 maps to system colour
// 30, which maps back to 64. System colours without a legacy index, such as 14, give -1.
int32_t TDrawingColor::ToLegacyIndex(int32_t systemIndex) {
    switch (systemIndex) {
    case scWindowText: return 64;
    case scWindow: return 65;
    case scWindowFrame: return 66;
    case scBtnFace: return 67;
    case scBtnText: return 68;
    case scBtnHighlight: return 69;
    case scBtnShadow: return 70;
    case scHighlight: return 71;
    case scScrollBar: return 73;
    case scInfoBk: return 80;
    default: return -1;
    }
}

TUIColor SystemColorByNumber(int32_t number) { return TDrawingColor::SystemColorToUIColor(number); }

} // namespace tabulo
