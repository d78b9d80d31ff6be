/*
 * Builds cell colours from RGB, theme, palette, automatic and binary-record input, compares them,
 * and turns them back into ARGB, drawing colours or BIFF indexes. The factories all end in
 * CreateUnchecked, which clamps the tint and checks theme slots. On the way out
 * ToUIColorWithAutomatic picks a base colour for the kind, asking the workbook for theme and
 * palette entries, and applies the tint last; ToBiffIndex and ToPaletteIndex hand that result to
 * the nearest-palette search. Equality and hashing rest on the kind, the rounded tint and the
 * field that belongs to the kind.
 */
#include "Source/Core/Values/ExcelColor.h"

#include <cmath>
#include <cstring>

#include "Source/Core/Foundation/BitOps.h"
#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/Hash.h"
#include "Source/Core/Values/ValueWorkbook.h"

namespace tabulo {

namespace {

// BIFF index of automatic kinds 1..20.
constexpr int32_t AutomaticBiffIndexes[21] = {0,  64, 65, 77, 78, 79, 81, 127, 0x7FFF, 66, 67,
                                              68, 69, 70, 71, 72, 73, 74, 75,  76,     80};

// System colour number of automatic kinds 0..20.
constexpr int32_t AutomaticSystemColors[21] = {0,  30, 28, 30, 28, 0,  22, 29, 30, 29, 7,
                                               10, 8,  9,  15, 30, 27, 29, 28, 29, 21};

// Fillers for the fields a kind does not use. CompareTo and GetHashCode skip those fields, so the
// fillers never decide whether two colours are equal.
constexpr TUIColor UnusedRgb{-1, 0};
constexpr int32_t UnusedIndex = -9;
constexpr int32_t UnusedTheme = -1;

// The negated test also catches NaN, for which every comparison is false, and turns it into -1.
double ClampTint(double tint) {
    if (!(tint >= -1)) return -1;
    return tint > 1 ? 1 : tint;
}

// The tint as it takes part in comparisons: rounded to 8 decimals.
int64_t TintKey(double tint) {
    // Tints 0.5 and 0.500000001 both give 50000000 and so count as equal. After clamping the key
    // lies within -1e8..1e8, which GetHashCode needs for its cast to 32 bits.
    double t = ClampTint(tint);
    return int64_t(std::nearbyint(t * 1e8));
}

// Called before bytes are read directly, because indexing a span does no bounds check of its own.
void CheckSpan(std::span<const uint8_t> data, size_t pos, size_t count) {
    CheckByteRange(data, static_cast<int64_t>(pos), static_cast<int64_t>(count));
}

} // namespace

TExcelColor TExcelColor::CreateUnchecked(int32_t kind, int32_t automaticKind, int32_t theme, double tint,
                                         int32_t index, TUIColor rgb) {
    // The slot is tested for kind Theme alone, so that other kinds can carry the filler -1.
    if (kind == ctTheme && !((theme >= 0 && theme <= 11) || (theme >= 256 && theme <= 259)))
        TbuMessages::RaiseError(TTbuErr::InvalidColorEnumValue, {u"Theme"});
    TExcelColor c;
    c.ColorType = kind;
    c.Automatic = automaticKind;
    c.Theme = theme;
    c.Tint = ClampTint(tint);
    c.Index = index;
    // Passes on the ARGB number without the caller's EmptyMarker, which CompareTo would otherwise
    // tell apart.
    c.RGB = TUIColor::FromArgbValue(rgb.ARGB);
    return c;
}

TExcelColor TExcelColor::Create(int32_t kind, int32_t automaticKind, int32_t theme, double tint, int32_t index,
                                TUIColor rgb) {
    if (kind == ctIndexed && (index < 1 || index > 56)) {
        // A palette index past the palette names one of the special BIFF colours.
        int64_t biff = int64_t(index) + 7;
        // The range test runs on the 64-bit sum, so an index near the int32 maximum cannot
        // overflow. Index 57 gives 64 and thus automatic kind 1; index 0 gives 7, which is not in
        // the table, and thus kind 0.
        int32_t automatic = biff >= 0 && biff <= 0x7FFF ? BiffIndexToAutomaticKind(int32_t(biff)) : 0;
        return CreateUnchecked(ctAutomatic, automatic, theme, tint, index, rgb);
    }
    return CreateUnchecked(kind, automaticKind, theme, tint, index, rgb);
}

TExcelColor TExcelColor::FromRGB(uint8_t red, uint8_t green, uint8_t blue, double tint) {
    return CreateUnchecked(ctRGB, acNone, UnusedTheme, tint, UnusedIndex, TUIColor::FromRgb(red, green, blue));
}

TExcelColor TExcelColor::FromArgb(uint32_t argb, double tint) {
    return CreateUnchecked(ctRGB, acNone, UnusedTheme, tint, UnusedIndex, TUIColor::FromArgbValue(argb));
}

TExcelColor TExcelColor::FromUIColor(TUIColor color) { return FromArgb(color.ToArgbUnsigned(), 0); }

TExcelColor TExcelColor::FromIndex(int32_t index, double tint) {
    // Goes through the checked form, so index 0 becomes an automatic colour here, while
    // FromBiffIndex can store 0 as an indexed colour.
    return Create(ctIndexed, acNone, UnusedTheme, tint, index, UnusedRgb);
}

TExcelColor TExcelColor::FromTheme(int32_t theme, double tint) {
    return CreateUnchecked(ctTheme, acNone, theme, tint, UnusedIndex, UnusedRgb);
}

TExcelColor TExcelColor::FromAutomatic(int32_t automaticKind) {
    return CreateUnchecked(ctAutomatic, automaticKind, UnusedTheme, 0, UnusedIndex, UnusedRgb);
}

TExcelColor TExcelColor::FromBiffIndex(int32_t icv) {
    // The mask also removes the sign: -1 becomes 0x7FFF, which is automatic kind 8.
    icv &= 0x7FFF;
    if (icv >= 64) return FromAutomatic(BiffIndexToAutomaticKind(icv));
    // Create would turn the results -7..0 into automatic colours, so it is bypassed. An icv of 2
    // is stored as -5, read by GetIndex as 3 and written by ToBiffIndex as 10.
    return CreateUnchecked(ctIndexed, acNone, UnusedTheme, 0, icv - 7, UnusedRgb);
}

TExcelColor TExcelColor::FromBiffColorStruct(std::span<const uint8_t> data, size_t kindPos, size_t tintPos,
                                             int32_t fixedKind, bool tintIsInt16, size_t indexPos, size_t rgbPos) {
    int32_t kind = fixedKind == -1 ? BitOps::GetWord(data, kindPos) : fixedKind;
    double tint;
    if (tintIsInt16) {
        tint = int16_t(BitOps::GetWord(data, tintPos)) / 32767.0;
    } else {
        CheckSpan(data, tintPos, 8);
        // Copying the bytes works at any position in the record; reading through a cast pointer
        // would need an aligned address.
        std::memcpy(&tint, data.data() + tintPos, 8);
    }
    // An Int16 tint of -32768 gives about -1.00003, just below the range.
    if (tint < -1) tint = -1;
    switch (kind) {
    case 0:
    // Both kinds are decided by the index byte: 64 gives an automatic colour, 10 gives palette
    // index 3. The tint is not passed on.
    case 1: CheckSpan(data, indexPos, 1); return FromBiffIndex(data[indexPos]);
    case 2: CheckSpan(data, rgbPos, 3); return FromRGB(data[rgbPos], data[rgbPos + 1], data[rgbPos + 2], tint);
    case 3: {
        CheckSpan(data, indexPos, 1);
        // A theme slot the scheme does not have is read as the first slot rather than refused.
        int32_t theme = data[indexPos];
        if (theme > 11) theme = 0;
        return FromTheme(theme, tint);
    }
    default: return AutomaticColor();
    }
}

TExcelColor TExcelColor::FromBiffColorStructShort(std::span<const uint8_t> data, size_t offset) {
    // An offset past the end would make subspan undefined, so it is refused first. An offset equal
    // to the size passes and gives an empty span.
    if (offset > data.size()) throw ERangeError();
    return FromBiffColorStruct(data.subspan(offset), 0, 2, -1, true, 4, 4);
}

TExcelColor TExcelColor::FromDrawingColor(const TDrawingColor& color, IColorWorkbook* workbook) {
    // The result is of kind RGB even for a drawing colour that refers to a theme, so it no longer
    // follows later theme changes.
    return FromUIColor(color.ToUIColor(workbook));
}

void TExcelColor::CheckKind(int32_t kind, const char16_t* property) const {
    if (ColorType != kind)
        TbuMessages::RaiseError(TTbuErr::WrongColorType, {std::u16string(u"TExcelColor.") + property,
                                                          ColorTypeName(ColorType), ColorTypeName(kind)});
}

int32_t TExcelColor::GetAutomaticKind() const {
    CheckKind(ctAutomatic, u"Automatic");
    return Automatic;
}

TUIColor TExcelColor::GetRGB() const {
    CheckKind(ctRGB, u"RGB");
    return RGB;
}

int32_t TExcelColor::GetIndex() const {
    CheckKind(ctIndexed, u"Index");
    return Index <= 0 ? Index + 8 : Index;
}

int32_t TExcelColor::GetTheme() const {
    CheckKind(ctTheme, u"Theme");
    return Theme;
}

int32_t TExcelColor::GetBiffThemeIndex() const {
    CheckKind(ctTheme, u"Theme");
    int32_t t = Theme;
    if (t < 0) t = 0;
    // Slots 256..259 fold onto 0..3, so 257 gives 1. This must come before the test against 12,
    // which would turn them into 0.
    if (t >= 256) t -= 256;
    if (t > 12) t = 0;
    return t;
}

// Orders by kind, then rounded tint, then the kind's own field. Equals is built on this, so a
// field added here must not split colours that GetHashCode treats as different only by accident of
// rounding; keep both on TintKey.
int TExcelColor::CompareTo(const TExcelColor& other) const {
    auto cmp = [](int64_t a, int64_t b) { return a < b ? -1 : (a > b ? 1 : 0); };
    if (int r = cmp(ColorType, other.ColorType)) return r;
    if (int r = cmp(TintKey(Tint), TintKey(other.Tint))) return r;
    switch (ColorType) {
    case ctAutomatic: return cmp(Automatic, other.Automatic);
    case ctRGB:
        // Unsigned values put 0xFF000000 above 0x7F000000; as a signed number the first would be
        // negative and sort before it.
        if (int r = cmp(RGB.ToArgbUnsigned(), other.RGB.ToArgbUnsigned())) return r;
        return cmp(RGB.EmptyMarker, other.RGB.EmptyMarker);
    case ctTheme: return cmp(Theme, other.Theme);
    case ctIndexed: return cmp(Index, other.Index);
    default: return 0;
    }
}

int32_t TExcelColor::GetHashCode() const {
    // Hashing the rounded key instead of the raw tint gives colours that compare equal the same
    // hash.
    int32_t tint = int32_t(TintKey(Tint));
    switch (ColorType) {
    case ctAutomatic: return HashCoder::GetHash(ColorType, Automatic, tint);
    case ctRGB: return HashCoder::GetHash(ColorType, RGB.ARGB, tint);
    case ctTheme: return HashCoder::GetHash(ColorType, Theme, tint);
    case ctIndexed: return HashCoder::GetHash(ColorType, Index, tint);
    default: return HashCoder::GetHash(ColorType, tint);
    }
}

bool TExcelColor::EqualsOrBothAutomatic(const TExcelColor& other) const {
    if (IsAutomatic() || other.IsAutomatic()) return IsAutomatic() && other.IsAutomatic();
    return Equals(other);
}

// Pairs with EqualsOrBothAutomatic: automatic colours of different kinds are equal there, so they
// must share one hash.
int32_t TExcelColor::GetHashCodeAutomaticAsOne() const { return IsAutomatic() ? 6473 : GetHashCode(); }

int32_t TExcelColor::AutomaticKindToBiffIndex(int32_t automaticKind) {
    // Kind 0 also gives 0x7FFF, which BiffIndexToAutomaticKind reads back as kind 8.
    return automaticKind >= 1 && automaticKind <= 20 ? AutomaticBiffIndexes[automaticKind] : 0x7FFF;
}

int32_t TExcelColor::BiffIndexToAutomaticKind(int32_t biffIndex) {
    // Starts at 1 because entry 0 is a filler. The entries 1..20 are distinct, so at most one kind
    // matches.
    for (int32_t k = 1; k <= 20; ++k)
        if (AutomaticBiffIndexes[k] == biffIndex) return k;
    return acNone;
}

int32_t TExcelColor::SystemColorOfAutomatic(int32_t automaticKind) {
    // A result of 0 means there is no system colour to look up; ToUIColorWithAutomatic and
    // ToDrawingColor then use black.
    return automaticKind >= 0 && automaticKind <= 20 ? AutomaticSystemColors[automaticKind] : 0;
}

TUIColor TExcelColor::ApplyTint(TUIColor color, double tint) {
    // Leaving early keeps an empty colour empty and spares an untinted one the rounding of a trip
    // through HSL.
    if (tint == 0 || color.IsEmpty()) return color;
    THSLColor hsl = color.ToHSL();
    double L = hsl.Luminance;
    // A negative tint scales the luminance towards 0, a positive one covers that share of the
    // distance to 1. From 0.4, a tint of -0.5 gives 0.2 and 0.5 gives 0.7.
    L = tint < 0 ? L * (1 + tint) : L + tint * (1 - L);
    return THSLColor::Create(hsl.Hue, hsl.Saturation, L).ToUIColor();
}

TUIColor TExcelColor::ToUIColor(IColorWorkbook* workbook) const {
    // The empty default switches off the substitution for automatic colours, so they resolve to
    // their system colour or black.
    return ToUIColorWithAutomatic(workbook, TUIColor::Empty());
}

TUIColor TExcelColor::ToUIColorWithAutomatic(IColorWorkbook* workbook, TUIColor defaultColor) const {
    if (!defaultColor.IsEmpty() && IsAutomatic()) return ApplyTint(defaultColor, Tint);
    TUIColor c = TUIColor::Empty();
    switch (ColorType) {
    case ctAutomatic: {
        int32_t number = SystemColorOfAutomatic(Automatic);
        c = number == 0 ? TUIColor::FromArgbValue(0xFF000000u) : SystemColorByNumber(number);
        break;
    }
    // Forces full opacity, so a stored 0x00336699 resolves to 0xFF336699.
    case ctRGB: c = TUIColor::FromArgbValue(RGB.ToArgbUnsigned() | 0xFF000000u); break;
    case ctTheme:
        if (workbook) c = workbook->GetThemeColor(Theme).ToUIColor(workbook);
        break;
    case ctIndexed:
        if (workbook) c = workbook->GetPaletteColor(GetIndex());
        break;
    }
    return ApplyTint(c, Tint);
}

TDrawingColor TExcelColor::ToDrawingColor(IColorWorkbook* workbook) const {
    // A tinted colour has to be worked out to a fixed value. Without a tint, a system colour can
    // stay a reference.
    if (Tint != 0) return TDrawingColor::FromUIColor(ToUIColor(workbook));
    switch (ColorType) {
    case ctAutomatic: {
        int32_t number = SystemColorOfAutomatic(Automatic);
        return number == 0 ? TDrawingColor::FromRgb(0, 0, 0) : TDrawingColor::FromSystem(number);
    }
    case ctRGB: return TDrawingColor::FromUIColor(RGB);
    // With a workbook this is the theme's own definition of the slot; without one it stays a
    // symbolic theme reference.
    case ctTheme: return workbook ? workbook->GetThemeColor(Theme) : TDrawingColor::FromTheme(Theme);
    case ctIndexed: return TDrawingColor::FromUIColor(ToUIColor(workbook));
    default: return TDrawingColor::FromUIColor(TUIColor::Empty());
    }
}

int32_t TExcelColor::ToBiffIndex(IColorWorkbook* workbook, int32_t defaultAutomaticKind) const {
    switch (ColorType) {
    // The caller's default replaces plain automatic only; a specific automatic kind keeps its own
    // index.
    case ctAutomatic: return AutomaticKindToBiffIndex(Automatic == acNone ? defaultAutomaticKind : Automatic);
    case ctRGB:
    case ctTheme:
        if (!workbook) return TUIColor::Empty().ToArgb();
        // Palette positions start at 1 and BIFF indexes for them at 8, hence the 7.
        return workbook->NearestPaletteIndex(ToUIColor(workbook)) + 7;
    case ctIndexed: return GetIndex() + 7;
    default: return AutomaticKindToBiffIndex(defaultAutomaticKind);
    }
}

int32_t TExcelColor::ToBiffIndexCached(IColorWorkbook* workbook, int32_t defaultAutomaticKind,
                                       TColorIndexCache& cache) const {
    // Automatic and indexed colours need no palette search, so they leave the cache untouched.
    if (!workbook || (ColorType != ctRGB && ColorType != ctTheme)) return ToBiffIndex(workbook, defaultAutomaticKind);
    // The remembered index is reused only while its palette entry equals the resolved colour
    // exactly. A merely nearest match is searched again, since another entry may have moved
    // closer. The 1..56 test must precede the GetPaletteColor call, and the theme test catches a
    // changed slot.
    if (cache.HasValue && cache.PaletteCount == workbook->PaletteRecordCount() && cache.PaletteIndex >= 1 &&
        cache.PaletteIndex <= 56 && cache.Color.Equals(*this) &&
        workbook->GetPaletteColor(cache.PaletteIndex) == cache.ARGB &&
        (ColorType != ctTheme || workbook->GetThemeColor(Theme) == cache.ThemeColor))
        return cache.PaletteIndex + 7;
    int32_t result = ToBiffIndex(workbook, defaultAutomaticKind);
    cache.HasValue = true;
    cache.Color = *this;
    cache.ARGB = ToUIColor(workbook);
    cache.ThemeColor = ColorType == ctTheme ? workbook->GetThemeColor(Theme) : TDrawingColor{};
    cache.PaletteIndex = result - 7;
    cache.PaletteCount = workbook->PaletteRecordCount();
    return result;
}

uint8_t TExcelColor::ToPaletteIndex(IColorWorkbook* workbook) const {
    switch (ColorType) {
    case ctRGB:
    // Zero-based, unlike Index: palette entry 1 gives 0. Automatic colours give 255.
    case ctTheme: return workbook ? uint8_t(workbook->NearestPaletteIndex(ToUIColor(workbook)) - 1) : 0;
    case ctIndexed: return uint8_t(GetIndex() - 1);
    default: return 255;
    }
}

TExcelColor TExcelColor::AdjustIndexedColorForWorkbook(IColorWorkbook* source, IColorWorkbook* target) const {
    // The same index can mean different colours in two workbooks. It is kept when both palettes
    // agree at that position; otherwise the source's colour is fixed as RGB.
    if (ColorType != ctIndexed || !source || !target) return *this;
    TUIColor s = source->GetPaletteColor(GetIndex());
    if (s == target->GetPaletteColor(GetIndex())) return *this;
    return FromUIColor(s);
}

} // namespace tabulo
