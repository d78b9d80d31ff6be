#pragma once
// Small value records of the DrawingML model: the EMU length, the relative rectangle of fills and
// the nullable wrappers of the drawing enumerations. Copied by value, compared field by field.
#include <cstdint>

#include "Source/Core/Foundation/Hash.h"
#include "Source/Core/Foundation/Nullable.h"
#include "Source/Core/Foundation/NumberText.h"
#include "Source/Core/Values/DrawingColor.h"
#include "Source/Core/Values/ShapeValues.h"
#include "Source/Core/Values/TbuFont.h"

namespace tabulo {

// A DrawingML length: a signed count of EMU (914400 per inch, 12700 per point).
struct TDrawingCoordinate {
    int64_t Emu = 0;

    enum TUnit : int32_t { uEmu = 0, uCm = 1, uMm = 2, uInch = 3, uPoint = 4, uPica = 5, uPica2 = 6 };

    static constexpr TDrawingCoordinate Create(int64_t emu) { return TDrawingCoordinate{emu}; }
    static constexpr TDrawingCoordinate Empty() { return TDrawingCoordinate{}; }
    // value x factor rounded half to even; an unknown unit raises core error 0, and an amount
    // beyond the 64-bit range the range error.
    static TDrawingCoordinate FromUnit(int32_t unit, double value);
    static TDrawingCoordinate FromCm(double v) { return FromUnit(uCm, v); }
    static TDrawingCoordinate FromMm(double v) { return FromUnit(uMm, v); }
    static TDrawingCoordinate FromInches(double v) { return FromUnit(uInch, v); }
    static TDrawingCoordinate FromPoints(double v) { return FromUnit(uPoint, v); }
    static TDrawingCoordinate FromPicas(double v) { return FromUnit(uPica, v); }
    // 96 pixels per inch.
    static TDrawingCoordinate FromPixels(double px) { return FromPoints(px / (4.0 / 3.0)); }
    double ToPixels() const { return static_cast<double>(static_cast<long double>(Emu) / 12700 * 4 / 3); }

    int32_t CompareTo(const TDrawingCoordinate& o) const {
        return CompareDouble(static_cast<double>(Emu), static_cast<double>(o.Emu));
    }
    int32_t GetHashCode() const { return HashCoder::GetHash(static_cast<int32_t>(Emu)); }
    friend bool operator==(const TDrawingCoordinate& a, const TDrawingCoordinate& b) { return a.Emu == b.Emu; }
    friend bool operator<(const TDrawingCoordinate& a, const TDrawingCoordinate& b) { return a.CompareTo(b) < 0; }
};

// A rectangle in fractions of a shape's size (1.0 = 100 %); negative and larger values allowed.
struct TDrawingRelativeRect {
    double Left = 0;
    double Top = 0;
    double Right = 0;
    double Bottom = 0;

    static constexpr TDrawingRelativeRect Create(double l, double t, double r, double b) {
        return TDrawingRelativeRect{l, t, r, b};
    }
    static constexpr TDrawingRelativeRect Empty() { return TDrawingRelativeRect{}; }
    double Width() const { return Right - Left; }
    double Height() const { return Bottom - Top; }

    // Within the CompareDouble tolerance, where equality is exact.
    int32_t CompareTo(const TDrawingRelativeRect& o) const;
    int32_t GetHashCode() const { return HashCoder::GetHash(Top, Left, Bottom, Right); }
    friend bool operator==(const TDrawingRelativeRect& a, const TDrawingRelativeRect& b) {
        return a.Left == b.Left && a.Top == b.Top && a.Right == b.Right && a.Bottom == b.Bottom;
    }
    friend bool operator<(const TDrawingRelativeRect& a, const TDrawingRelativeRect& b) { return a.CompareTo(b) < 0; }
};

struct TUISize {
    double Width = 0;
    double Height = 0;
    static constexpr TUISize Create(double w, double h) { return TUISize{w, h}; }
    static constexpr TUISize Empty() { return TUISize{}; }
};

// The font of a chart element: a scale, a flag and the font.
struct TTbuChartFont {
    double Scale = 0;
    bool Flag = false;
    TTbuFont Font{};

    // Every field zero.
    static TTbuChartFont Clear() { return TTbuChartFont{}; }
    static TTbuChartFont Default() {
        TTbuChartFont f;
        f.Font.InitDefault();
        return f;
    }
    static TTbuChartFont Create(const TTbuFont& font) { return TTbuChartFont{1.0, false, font}; }
    static TTbuChartFont None() {
        TTbuChartFont f;
        f.Scale = -1.0;
        f.Font.InitEmpty();
        return f;
    }
    TTbuChartFont Copy() const { return *this; }
    bool IsEmpty() const { return Font.IsEmpty(); }
    bool HasFont() const { return !IsEmpty(); }
};

// Line enumerations (held in their nullables).
enum TPenAlignment : int32_t { paCenter = 0, paInset = 1 };
enum TLineCap : int32_t { lcRound = 0, lcSquare = 1, lcFlat = 2 };
enum TCompoundLineType : int32_t { cltSingle = 0, cltDouble = 1, cltThickThin = 2, cltThinThick = 3, cltTriple = 4 };
enum TLineDashing : int32_t {
    ldSolid = 0, ldSysDash, ldSysDot, ldSysDashDot, ldSysDashDotDot, ldDot, ldDash, ldLongDash, ldDashDot,
    ldLongDashDot, ldLongDashDotDot
};
enum TLineJoin : int32_t { ljBevel = 0, ljMiter = 1, ljRound = 2 };

// Drawing colours order by CompareTo; the nullable needs the operator.
inline bool operator<(const TDrawingColor& a, const TDrawingColor& b) { return a.CompareTo(b) < 0; }

using NullableTDrawingColor = TNullable<TDrawingColor, u"NullableTDrawingColor">;
using NullableTPenAlignment = TNullable<int32_t, u"NullableTPenAlignment">;
using NullableTLineCap = TNullable<int32_t, u"NullableTLineCap">;
using NullableTCompoundLineType = TNullable<int32_t, u"NullableTCompoundLineType">;
using NullableTLineDashing = TNullable<int32_t, u"NullableTLineDashing">;
using NullableTLineJoin = TNullable<int32_t, u"NullableTLineJoin">;
using NullableTLineArrow = TNullable<TLineArrow, u"NullableTLineArrow">;
using NullableTDrawingCoordinate = TNullable<TDrawingCoordinate, u"NullableTDrawingCoordinate">;
using NullableTDrawingRelativeRect = TNullable<TDrawingRelativeRect, u"NullableTDrawingRelativeRect">;

// An arrow nullable falls back to the default arrow, not to the all-zero one.
inline TLineArrow ArrowOrDefault(const NullableTLineArrow& a) {
    return a.HasValue() ? a.Value() : TLineArrow::Default();
}

} // namespace tabulo
