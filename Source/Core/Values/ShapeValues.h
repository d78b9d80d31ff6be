#pragma once
// Two small value records of drawing objects: the arrow at a line end and the scroll settings of
// scroll-bar and spinner form controls.
#include <cstdint>

#include "Source/Core/Foundation/Hash.h"

namespace tabulo {

struct TLineArrow {
    int32_t Style = 0; // TArrowStyle, 0 = none
    int32_t Length = 0;
    int32_t Width = 0;

    static constexpr TLineArrow Create(int32_t style, int32_t length, int32_t width) {
        return TLineArrow{style, length, width};
    }
    static constexpr TLineArrow Default() { return TLineArrow{0, 1, 1}; }
    static constexpr TLineArrow Clear() { return TLineArrow{0, 0, 0}; }

    constexpr int CompareTo(const TLineArrow& o) const {
        if (Style != o.Style) return Style < o.Style ? -1 : 1;
        if (Length != o.Length) return Length < o.Length ? -1 : 1;
        if (Width != o.Width) return Width < o.Width ? -1 : 1;
        return 0;
    }
    constexpr bool Equals(const TLineArrow& o) const { return CompareTo(o) == 0; }
    constexpr bool LessThan(const TLineArrow& o) const { return CompareTo(o) < 0; }
    friend constexpr bool operator==(const TLineArrow& a, const TLineArrow& b) { return a.Equals(b); }
    friend constexpr bool operator<(const TLineArrow& a, const TLineArrow& b) { return a.LessThan(b); }
    int32_t GetHashCode() const { return HashCoder::GetHash(Style, Length, Width); }
};

struct TScrollBarData {
    int32_t Reserved = 0; // never set by a constructor
    int32_t Min = 0;
    int32_t Max = 0;
    int32_t Incr = 0;
    int32_t Page = 0;
    int32_t Dx = 0; // the control's scroll-bar width
    bool Horizontal = false;
    // The control's current position; no part of the settings that IsEmpty looks at.
    int32_t Value = 0;

    static constexpr TScrollBarData Create(int32_t min, int32_t max, int32_t incr, int32_t page, int32_t dx,
                                           bool horizontal = false) {
        return TScrollBarData{0, min, max, incr, page, dx, horizontal};
    }
    static constexpr TScrollBarData CreateEmpty() { return TScrollBarData{}; }
    void InitDefault() {
        *this = TScrollBarData{};
        Dx = 16;
    }
    TScrollBarData Copy() const { return *this; }
    constexpr bool IsEmpty() const { return Min == 0 && Max == 0 && Incr == 0 && Page == 0 && Dx == 0; }
    constexpr bool HasValue() const { return !IsEmpty(); }
};

} // namespace tabulo
