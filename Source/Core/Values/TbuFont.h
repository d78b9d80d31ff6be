/*
 * Carries a cell font as a plain value that is copied, compared and changed field by field. Init
 * is the one place that sets all the fields, and InitDefault and InitEmpty pass it fixed values,
 * with Default and Empty wrapping those for callers who want a new value. Equality covers each
 * field, while emptiness depends on the name alone, so two empty fonts can still be unequal.
 */
#pragma once
// The font value exchanged between FONT records, cell formats and rich-text runs.
#include <cstdint>
#include <string>

#include "Source/Core/Values/ExcelColor.h"

namespace tabulo {

// Each flag is one bit, so styles combine in TTbuFont::Style: bold and italic together are 1 | 2 =
// 3.
enum TFontStyle : uint16_t {
    fsBold = 1 << 0,
    fsItalic = 1 << 1,
    fsStrikeOut = 1 << 2,
    fsSuperscript = 1 << 3,
    fsSubscript = 1 << 4,
    fsOutline = 1 << 5,
    fsShadow = 1 << 6,
    fsCondense = 1 << 7,
    fsExtend = 1 << 8,
};

enum TFontUnderline : int32_t {
    fuNone = 0,
    fuSingle = 1,
    fuDouble = 2,
    fuSingleAccounting = 3,
    fuDoubleAccounting = 4,
};

enum TFontScheme : int32_t { fschNone = 0, fschMinor = 1, fschMajor = 2 };

struct TTbuFont {
    std::u16string Name; // empty: no font
    int32_t Size20 = 0;  // twentieths of a point
    TExcelColor Color{};
    uint16_t Style = 0; // TFontStyle flags
    int32_t Underline = fuNone;
    uint8_t Family = 0;
    uint8_t CharSet = 0;
    int32_t Scheme = fschNone;

    // Arial 10, automatic font colour, nothing else set.
    void InitDefault() {
        // The size is in twentieths of a point: 200 / 20 = 10 points.
        Init(u"Arial", 200, TExcelColor::FromAutomatic(acFont), 0, fuNone, 0, 0, fschNone);
    }
    void Init(std::u16string name, int32_t size20, const TExcelColor& color, uint16_t style, int32_t underline,
              uint8_t family, uint8_t charSet, int32_t scheme) {
        Name = std::move(name);
        Size20 = size20;
        Color = color;
        Style = style;
        Underline = underline;
        Family = family;
        CharSet = charSet;
        Scheme = scheme;
    }
    // No name, size -1, plain automatic colour.
    void InitEmpty() { Init(u"", -1, TExcelColor::AutomaticColor(), 0, fuNone, 0, 0, fschNone); }
    static TTbuFont Default() {
        TTbuFont f;
        f.InitDefault();
        return f;
    }
    static TTbuFont Empty() {
        TTbuFont f;
        f.InitEmpty();
        return f;
    }
    void CopyTo(TTbuFont& target) const { target = *this; }
    // A default-constructed font is empty too, but its Size20 is 0 where Empty() has -1, so Equals
    // tells them apart.
    bool IsEmpty() const { return Name.empty(); }
    bool IsNotEmpty() const { return !IsEmpty(); }
    // With a mask of several flags, one of them being set is enough for true.
    bool HasStyle(uint16_t flag) const { return (Style & flag) != 0; }
    // The bit operators widen to int, hence the casts back to 16 bits.
    void SetStyle(uint16_t flag, bool on) { Style = on ? uint16_t(Style | flag) : uint16_t(Style & ~flag); }

    bool Equals(const TTbuFont& o) const {
        return Name == o.Name && Size20 == o.Size20 && Color.Equals(o.Color) && Style == o.Style &&
               Underline == o.Underline && Family == o.Family && CharSet == o.CharSet && Scheme == o.Scheme;
    }
    bool NotEqual(const TTbuFont& o) const { return !Equals(o); }
    friend bool operator==(const TTbuFont& a, const TTbuFont& b) { return a.Equals(b); }
};

} // namespace tabulo
