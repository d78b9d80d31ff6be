/*
 * Converts colours between ARGB bytes, HSL and linear-light scRGB, and applies DrawingML
 * transforms on top of those conversions. A transform takes the colour's bytes into the form it
 * works in, changes one or more components there and comes back through UnitToByte, so each
 * transform rounds its result to 8 bits per channel. Neither HSL nor scRGB holds alpha, which is
 * why Apply carries it across by itself. The remaining functions do the tint and distance
 * arithmetic on luminance, hue and saturation, and name or range-check colour kinds.
 */
#include "Source/Core/Values/UIColor.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "Source/Core/Foundation/Hash.h"
#include "Source/Core/Foundation/NumberText.h"

namespace tabulo {

namespace {

// The classic Windows 10 system colours, indexed by COLOR_* number.
constexpr uint32_t SystemColors[31] = {
    0xC8C8C8, // COLOR_SCROLLBAR
    0x000000, // COLOR_BACKGROUND
    0x99B4D1, // COLOR_ACTIVECAPTION
    0xBFCDDB, // COLOR_INACTIVECAPTION
    0xF0F0F0, // COLOR_MENU
    0xFFFFFF, // COLOR_WINDOW
    0x646464, // COLOR_WINDOWFRAME
    0x000000, // COLOR_MENUTEXT
    0x000000, // COLOR_WINDOWTEXT
    0x000000, // COLOR_CAPTIONTEXT
    0xB4B4B4, // COLOR_ACTIVEBORDER
    0xF4F7FC, // COLOR_INACTIVEBORDER
    0xABABAB, // COLOR_APPWORKSPACE
    0x0078D7, // COLOR_HIGHLIGHT
    0xFFFFFF, // COLOR_HIGHLIGHTTEXT
    0xF0F0F0, // COLOR_BTNFACE
    0xA0A0A0, // COLOR_BTNSHADOW
    0x6D6D6D, // COLOR_GRAYTEXT
    0x000000, // COLOR_BTNTEXT
    0x434E54, // COLOR_INACTIVECAPTIONTEXT
    0xFFFFFF, // COLOR_BTNHIGHLIGHT
    0x696969, // COLOR_3DDKSHADOW
    0xE3E3E3, // COLOR_3DLIGHT
    0x000000, // COLOR_INFOTEXT
    0xFFFFE1, // COLOR_INFOBK
    0xFFFFFF, // (unused slot)
    0x0066CC, // COLOR_HOTLIGHT
    0xB9D1EA, // COLOR_GRADIENTACTIVECAPTION
    0xD7E4F2, // COLOR_GRADIENTINACTIVECAPTION
    0x3399FF, // COLOR_MENUHILIGHT
    0xF0F0F0, // COLOR_MENUBAR
};

// NaN fails both comparisons and comes back unchanged.
double ClampUnit(double x) { return x < 0 ? 0 : (x > 1 ? 1 : x); }
double ClampSigned(double x) { return x < -1 ? -1 : (x > 1 ? 1 : x); }

// One channel of an HSL colour, with t as a fraction of the colour wheel. The channel climbs from
// p to q in the first sixth, stays at q to the half, falls back to p by two thirds and rests
// there. Callers shift a hue of 0 to 1 by a third at most, so adding or taking one turn is enough.
double HueToRgb(double t, double q, double p) {
    if (t < 0) t += 1;
    if (t > 1) t -= 1;
    if (t < 1.0 / 6) return p + (q - p) * 6 * t;
    if (t < 0.5) return q;
    if (t < 2.0 / 3) return p + (q - p) * 6 * (2.0 / 3 - t);
    return p;
}

// Rounds half to even and keeps the result in 0..255; NaN gives 0.
uint8_t AlphaByte(double x) {
    // Written as a negated test so that NaN ends here too.
    if (!(x > 0)) return 0;
    if (x >= 255) return 255;
    return uint8_t(std::nearbyint(x));
}

} // namespace

TUIColor TUIColor::FromWin32Color(uint32_t value) {
    // This has to be tested before the ranges below, or the "none" value would become white
    // through SystemColorToUIColor.
    if (value == 0x1FFFFFFF) return Empty();
    // Red is in the low byte: 0x000000FF gives R = 255.
    if (value < 0x01000000) return FromRgb(uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16));
    // The unsigned subtraction leaves the system index: 0xFF00000D gives 13. Values that are no
    // system code land outside 0..30 and so give white.
    return SystemColorToUIColor(int32_t(value - 0xFF000000u));
}

TUIColor SystemColorToUIColor(int32_t index) {
    if (index < 0 || index > 30) return TUIColor::FromRgb(255, 255, 255);
    uint32_t c = SystemColors[index];
    // The table has no alpha, so the top byte is filled in to make the colour opaque.
    return TUIColor::FromArgbValue(0xFF000000u | c);
}

uint8_t UnitToByte(double x) {
    // The negated test catches NaN as well as values above 1.
    if (!(x <= 1)) x = 1;
    if (x < 0) x = 0;
    // 0.5 * 255 = 127.5 rounds to the even 128.
    return uint8_t(std::nearbyint(x * 255));
}

double SrgbToLinear(double c) {
    c = ClampUnit(c);
    // A straight line near black, a power curve above it: 0.5 gives about 0.214.
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double LinearToSrgb(double v) {
    v = ClampUnit(v);
    return v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
}

void RgbToHsl(uint8_t R, uint8_t G, uint8_t B, double& hue, double& saturation, double& luminance) {
    double r = R / 255.0, g = G / 255.0, b = B / 255.0;
    double mx = std::max({r, g, b}), mn = std::min({r, g, b});
    luminance = (mx + mn) / 2;
    double d = mx - mn;
    // Greys have no hue, and the divisions by d below would fail on them; the luminance is already
    // set.
    if (d <= 1E-323) {
        hue = 0;
        saturation = 0;
        return;
    }
    // With d above 0 neither divisor can be 0: black and white, where they would be, have left
    // above.
    saturation = luminance < 0.5 ? d / (mx + mn) : d / (2 - mx - mn);
    if (r == mx) {
        // Adding 360 keeps the hue positive when blue exceeds green: magenta gives -60 + 360 =
        // 300. Pure red gives 360, which the next line brings to 0.
        double x = (g - b) * 60 / d + 360;
        hue = x - 360 * std::trunc(x / 360);
    } else if (g == mx) {
        hue = (b - r) * 60 / d + 120;
    } else {
        hue = (r - g) * 60 / d + 240;
    }
}

double NormalizeHue(double hue) {
    if (hue < 0) {
        hue = std::fmod(hue, 360.0);
        if (hue < 0) hue += 360;
    }
    // Needed after the negative branch as well, because a tiny negative hue plus 360 can round to
    // exactly 360. -30 gives 330 and 750 gives 30.
    hue = std::fmod(hue, 360.0);
    return hue == 0 ? 0 : hue; // no negative zero
}

THSLColor TUIColor::ToHSL() const {
    THSLColor result;
    // The source bytes are copied, not worked out again from the HSL values, so they stay exact.
    result.R = GetR();
    result.G = GetG();
    result.B = GetB();
    RgbToHsl(result.R, result.G, result.B, result.Hue, result.Saturation, result.Luminance);
    return result;
}

TScRGBColor TUIColor::ToScRGB() const {
    return TScRGBColor{SrgbToLinear(GetR() / 255.0), SrgbToLinear(GetG() / 255.0), SrgbToLinear(GetB() / 255.0)};
}

THSLColor THSLColor::Create(double hue, double saturation, double luminance) {
    THSLColor c;
    c.Hue = NormalizeHue(hue);
    c.Saturation = ClampUnit(saturation);
    c.Luminance = ClampUnit(luminance);
    double L = c.Luminance, S = c.Saturation;
    // q is the highest channel value and p the lowest. Hue 0, saturation 1 and luminance 0.5 give
    // q = 1 and p = 0, hence the bytes 255, 0, 0.
    double q = L >= 0.5 ? L + S - L * S : L * (1 + S);
    double p = 2 * L - q;
    double h = c.Hue / 360;
    c.R = UnitToByte(HueToRgb(h + 1.0 / 3, q, p));
    c.G = UnitToByte(HueToRgb(h, q, p));
    c.B = UnitToByte(HueToRgb(h - 1.0 / 3, q, p));
    return c;
}

int THSLColor::CompareTo(const THSLColor& other) const {
    // Orders by hue, then saturation, then luminance. The bytes take no part, here or in the hash,
    // so equal colours hash alike.
    if (int r = CompareDouble(Hue, other.Hue)) return r;
    if (int r = CompareDouble(Saturation, other.Saturation)) return r;
    return CompareDouble(Luminance, other.Luminance);
}

int32_t THSLColor::GetHashCode() const {
    return HashCoder::GetHash(HashCoder::HashDouble(Hue), HashCoder::HashDouble(Saturation), HashCoder::HashDouble(Luminance));
}

TUIColor TScRGBColor::ToUIColor() const {
    // The result is opaque; components outside 0..1 are clamped by LinearToSrgb.
    return TUIColor::FromRgb(UnitToByte(LinearToSrgb(ScR)), UnitToByte(LinearToSrgb(ScG)),
                             UnitToByte(LinearToSrgb(ScB)));
}

int TScRGBColor::CompareTo(const TScRGBColor& other) const {
    if (int r = CompareDouble(ScR, other.ScR)) return r;
    if (int r = CompareDouble(ScG, other.ScG)) return r;
    return CompareDouble(ScB, other.ScB);
}

int32_t TScRGBColor::GetHashCode() const {
    return HashCoder::GetHash(HashCoder::HashDouble(ScR), HashCoder::HashDouble(ScG), HashCoder::HashDouble(ScB));
}

TUIColor TColorTransform::Apply(const TColorTransform& transform, TUIColor color) {
    const double K = transform.Value;
    const uint8_t A = color.GetA();
    // Components may leave 0..1 while they are changed; the conversion back clamps them.
    auto scrgb = [&](auto change) {
        TScRGBColor c = color.ToScRGB();
        change(c);
        return TUIColor::WithAlpha(A, c.ToUIColor());
    };
    auto hsl = [&](auto change) {
        THSLColor c = color.ToHSL();
        change(c);
        // Create normalises the changed values and computes new bytes; those in c still belong to
        // the old colour.
        THSLColor back = THSLColor::Create(c.Hue, c.Saturation, c.Luminance);
        return TUIColor::FromArgb(A, back.R, back.G, back.B);
    };
    auto bytes = [&](auto change) {
        return TUIColor::FromArgb(A, change(color.GetR()), change(color.GetG()), change(color.GetB()));
    };
    switch (transform.TransformType) {
    case ctTint:
        return scrgb([&](TScRGBColor& c) {
            // Moves the component towards 1: K = 1 changes nothing, K = 0 gives white, and 0.2
            // with K = 0.5 gives 0.6.
            c.ScR = c.ScR * K + 1 - K;
            c.ScG = c.ScG * K + 1 - K;
            c.ScB = c.ScB * K + 1 - K;
        });
    case ctShade:
        return scrgb([&](TScRGBColor& c) {
            c.ScR *= K;
            c.ScG *= K;
            c.ScB *= K;
        });
    // Hue 300 becomes 480, which Create turns into 120.
    case ctComp: return hsl([&](THSLColor& c) { c.Hue += 180; });
    case ctInv:
        return scrgb([&](TScRGBColor& c) {
            c.ScR = 1 - c.ScR;
            c.ScG = 1 - c.ScG;
            c.ScB = 1 - c.ScB;
        });
    case ctGray: return hsl([&](THSLColor& c) { c.Saturation = 0; });
    // Alpha results outside a byte are clamped: keeping only their low byte would turn an
    // over-opaque colour transparent.
    case ctAlpha: return TUIColor::WithAlpha(AlphaByte(K * 255), color);
    // The offset is a fraction of full opacity: alpha 255 with K = -0.5 gives 127.5, rounded to
    // 128.
    case ctAlphaOff: return TUIColor::WithAlpha(AlphaByte((A / 255.0 + K) * 255), color);
    case ctAlphaMod: return TUIColor::WithAlpha(AlphaByte(A * K), color);
    case ctHue: return hsl([&](THSLColor& c) { c.Hue = K; });
    // An offset turns the hue around the colour wheel; the hue is normalised on the way back.
    case ctHueOff: return hsl([&](THSLColor& c) { c.Hue += K; });
    case ctHueMod: return hsl([&](THSLColor& c) { c.Hue *= K; });
    case ctSat: return hsl([&](THSLColor& c) { c.Saturation = K; });
    case ctSatOff: return hsl([&](THSLColor& c) { c.Saturation += K; });
    case ctSatMod: return hsl([&](THSLColor& c) { c.Saturation *= K; });
    case ctLum: return hsl([&](THSLColor& c) { c.Luminance = K; });
    case ctLumOff: return hsl([&](THSLColor& c) { c.Luminance += K; });
    case ctLumMod: return hsl([&](THSLColor& c) { c.Luminance *= K; });
    case ctRed: return scrgb([&](TScRGBColor& c) { c.ScR = K; });
    case ctRedOff: return scrgb([&](TScRGBColor& c) { c.ScR += K; });
    case ctRedMod: return scrgb([&](TScRGBColor& c) { c.ScR *= K; });
    case ctGreen: return scrgb([&](TScRGBColor& c) { c.ScG = K; });
    case ctGreenOff: return scrgb([&](TScRGBColor& c) { c.ScG += K; });
    case ctGreenMod: return scrgb([&](TScRGBColor& c) { c.ScG *= K; });
    case ctBlue: return scrgb([&](TScRGBColor& c) { c.ScB = K; });
    case ctBlueOff: return scrgb([&](TScRGBColor& c) { c.ScB += K; });
    case ctBlueMod: return scrgb([&](TScRGBColor& c) { c.ScB *= K; });
    // Treats the byte as if it were linear and encodes it, which lightens mid-tones: 128 gives
    // 188.
    case ctGamma: return bytes([](uint8_t c) { return UnitToByte(LinearToSrgb(c / 255.0)); });
    case ctInvGamma: return bytes([](uint8_t c) { return UnitToByte(SrgbToLinear(c / 255.0)); });
    // An unknown kind leaves the colour as it is.
    default: return color;
    }
}

int TColorTransform::CompareTo(const TColorTransform& other) const {
    if (TransformType != other.TransformType) return TransformType < other.TransformType ? -1 : 1;
    return CompareDouble(Value, other.Value);
}

double ApplyTintToLuminance(double tint, double luminance) {
    luminance = ClampUnit(luminance);
    tint = ClampSigned(tint);
    // A negative tint scales towards black, a positive one covers part of the way to white:
    // luminance 0.4 gives 0.2 for -0.5 and 0.7 for 0.5.
    return tint < 0 ? luminance * (1 + tint) : luminance + tint * (1 - luminance);
}

double TintBetweenLuminances(double to, double from) {
    to = ClampUnit(to);
    from = ClampUnit(from);
    if (to == from) return 0;
    // The inverse of ApplyTintToLuminance: from 0.4 to 0.7 is 0.3 / 0.6 = 0.5, and from 0.4 to 0.2
    // is 0.5 - 1 = -0.5.
    if (to > from) return 1 - from < 1E-323 ? 0 : (to - from) / (1 - from);
    return from < 1E-323 ? 0 : to / from - 1;
}

double HslColorDistance(double st, double ht, double sc, double hc) {
    // Both colours are points on a disc, with the hue as the angle and the tenth root of
    // saturation as the radius. Sine and cosine make 350 and 10 degrees 20 apart, not 340. A
    // saturation of 0 puts a colour at the centre, where its hue has no effect.
    double a = std::fabs(hc - ht) * std::numbers::pi / 180;
    double u = std::pow(st, 0.1);
    double v = std::pow(sc, 0.1);
    double x = std::sin(a) * u;
    double y = v - u * std::cos(a);
    // Sideways (hue) differences weigh about three times the radial ones. Equal colours give 0,
    // and two full saturations 90 degrees apart give 100 + 32 = 132.
    return 100 * x * x + 32 * y * y;
}

std::u16string ColorTypeName(int32_t type) {
    switch (type) {
    case ctAutomatic: return u"Automatic";
    case ctRGB: return u"RGB";
    case ctTheme: return u"Theme";
    case ctIndexed: return u"Indexed";
    default: return u"";
    }
}

std::u16string DrawingColorTypeName(int32_t type) {
    switch (type) {
    case dctHSL: return u"HSL";
    case dctPreset: return u"Preset";
    case dctRGB: return u"RGB";
    case dctScRGB: return u"scRGB";
    case dctSystem: return u"System";
    case dctTheme: return u"Theme";
    default: return u"";
    }
}

// -1 is accepted besides the theme entries 0..11 and the second range 256..259.
bool IsValidThemeColor(int32_t value) { return (value >= -1 && value <= 11) || (value >= 256 && value <= 259); }
// The same range as the indexes of SystemColors.
bool IsValidSystemColor(int32_t value) { return value >= 0 && value <= 30; }
bool IsValidPresetColor(int32_t value) { return value >= 0 && value <= 140; }

} // namespace tabulo
