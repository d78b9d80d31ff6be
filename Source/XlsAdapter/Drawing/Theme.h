#pragma once
// The workbook theme: a colour scheme (the twelve slots theme colours name), a font scheme (major
// and minor fonts with their per-script typefaces) and a format scheme (fill, line, effect and
// background fill styles that shape styles refer to by index). Themes and schemes are shared
// through reference-counted pointers and copied with Clone.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Source/XlsAdapter/Drawing/DrawingEffects.h"
#include "Source/XlsAdapter/Drawing/DrawingLines.h"

namespace tabulo {

class IColorWorkbook;

constexpr int32_t DefaultThemeVersion = 124226;

struct TThemeTextFont {
    std::u16string Typeface;
    std::u16string Panose; // 20 hexadecimal digits, or empty
    int32_t PitchFamily = 0;
    int32_t Charset = 1;

    static TThemeTextFont Create(std::u16string typeface, std::u16string panose, int32_t pitchFamily, int32_t charset) {
        return TThemeTextFont{std::move(typeface), std::move(panose), pitchFamily, charset};
    }
    int32_t CompareTo(const TThemeTextFont& o) const;
    int32_t GetHashCode() const { return HashCoder::GetHash(Typeface, Panose, PitchFamily, Charset); }
    bool IsDefaultFor(std::u16string_view typeface) const {
        return Typeface == typeface && Panose.empty() && PitchFamily == 0 && Charset == 1;
    }
    friend bool operator==(const TThemeTextFont& a, const TThemeTextFont& b) { return a.CompareTo(b) == 0; }
    friend bool operator<(const TThemeTextFont& a, const TThemeTextFont& b) { return a.CompareTo(b) < 0; }
};

using NullableTThemeTextFont = TNullable<TThemeTextFont, u"NullableTThemeTextFont">;

struct TFontScriptDef {
    const char16_t* Script;
    const char16_t* Typeface;
};

// A major or minor theme font.
class TThemeFont {
public:
    TThemeFont() = default;
    TThemeFont(TThemeTextFont latin, TThemeTextFont eastAsian, TThemeTextFont complexScript)
        : Latin(std::move(latin)), EastAsian(std::move(eastAsian)), ComplexScript(std::move(complexScript)) {}

    TThemeTextFont Latin;
    TThemeTextFont EastAsian;
    TThemeTextFont ComplexScript;

    // An empty typeface removes the script; a script is listed once, where it was first set.
    void SetScriptFont(const std::u16string& script, const std::u16string& typeface);
    std::u16string GetScriptFont(const std::u16string& script) const;
    const std::vector<std::u16string>& GetScripts() const { return FScriptOrder; }
    std::unique_ptr<TThemeFont> Clone() const;
    // The text fonts and the script tables (in any order).
    bool Equals(const TThemeFont* other) const;
    int32_t GetHashCode() const;

private:
    std::unordered_map<std::u16string, std::u16string> FScriptFonts;
    std::vector<std::u16string> FScriptOrder;
};

// The default per-script typefaces of the major and minor fonts (30 rows each).
std::span<const TFontScriptDef> DefaultMajorScriptFonts();
std::span<const TFontScriptDef> DefaultMinorScriptFonts();
std::unique_ptr<TThemeFont> DefaultMajorFont();
std::unique_ptr<TThemeFont> DefaultMinorFont();

class TThemeColorScheme {
public:
    TThemeColorScheme() { Reset(); }
    // Name "Office" and the twelve default colours.
    void Reset();
    std::shared_ptr<TThemeColorScheme> Clone() const { return std::make_shared<TThemeColorScheme>(*this); }
    const std::u16string& GetName() const { return FName; }
    void SetName(std::u16string name) { FName = std::move(name); }
    bool IsDefault() const;
    std::vector<TDrawingColor>& GetColors() { return FColors; }
    const std::vector<TDrawingColor>& GetColors() const { return FColors; }
    void SetColors(std::vector<TDrawingColor> colors) { FColors = std::move(colors); }
    // Slot 0..11 below the colour count, else core error 165 ("Theme").
    TDrawingColor GetColor(int32_t slot) const;
    // The colour a theme colour of a drawing names: bg1, tx1, bg2 and tx2 (256 to 259) are lt1, dk1,
    // lt2 and dk2, and the placeholder of a theme style that no style coloured reads black; any
    // other value as GetColor.
    TDrawingColor GetSchemeColor(int32_t themeIndex) const;
    // Also core error 168 for a theme colour; nothing is stored then.
    void SetColor(int32_t slot, const TDrawingColor& color);
    // The default of a slot; transparent outside 0..11.
    static TDrawingColor DefaultColor(int32_t slot);

private:
    std::u16string FName;
    std::vector<TDrawingColor> FColors;
};

class TThemeFontScheme {
public:
    TThemeFontScheme();
    TThemeFontScheme(std::u16string name, const TThemeFont* major, const TThemeFont* minor);
    std::shared_ptr<TThemeFontScheme> Clone() const;
    const std::u16string& GetName() const { return FName; }
    void SetName(std::u16string name) { FName = std::move(name); }
    const TThemeFont& GetMajorFont() const { return *FMajorFont; }
    const TThemeFont& GetMinorFont() const { return *FMinorFont; }
    // Null installs the default font of the role.
    void SetMajorFont(std::unique_ptr<TThemeFont> font);
    void SetMinorFont(std::unique_ptr<TThemeFont> font);
    bool IsDefault() const;

private:
    std::u16string FName;
    std::unique_ptr<TThemeFont> FMajorFont;
    std::unique_ptr<TThemeFont> FMinorFont;
};

class TThemeFormatScheme {
public:
    TThemeFormatScheme() = default;
    std::shared_ptr<TThemeFormatScheme> Clone() const;
    void Clear();
    const std::u16string& GetName() const { return FName; }
    void SetName(std::u16string name) { FName = std::move(name); }
    TFillStyleList& GetFillStyles() { return FFillStyles; }
    const TFillStyleList& GetFillStyles() const { return FFillStyles; }
    TLineStyleList& GetLineStyles() { return FLineStyles; }
    const TLineStyleList& GetLineStyles() const { return FLineStyles; }
    TEffectStyleList& GetEffectStyles() { return FEffectStyles; }
    const TEffectStyleList& GetEffectStyles() const { return FEffectStyles; }
    TFillStyleList& GetBackgroundFillStyles() { return FBackgroundFillStyles; }
    const TFillStyleList& GetBackgroundFillStyles() const { return FBackgroundFillStyles; }
    // Name "Office" and default fill and background fill lists; lines and effects are not looked at.
    bool IsDefault() const;

private:
    std::u16string FName = u"Office";
    TFillStyleList FFillStyles;
    TLineStyleList FLineStyles;
    TEffectStyleList FEffectStyles;
    TFillStyleList FBackgroundFillStyles;
};

class TThemeElements {
public:
    TThemeElements();
    // Keeps the given schemes.
    TThemeElements(std::shared_ptr<TThemeColorScheme> colors, std::shared_ptr<TThemeFontScheme> fonts,
                   std::shared_ptr<TThemeFormatScheme> format)
        : FColorScheme(std::move(colors)), FFontScheme(std::move(fonts)), FFormatScheme(std::move(format)) {}
    std::shared_ptr<TThemeElements> Clone() const;
    bool IsDefault() const;
    TThemeColorScheme& GetColorScheme() { return *FColorScheme; }
    const TThemeColorScheme& GetColorScheme() const { return *FColorScheme; }
    TThemeFontScheme& GetFontScheme() { return *FFontScheme; }
    const TThemeFontScheme& GetFontScheme() const { return *FFontScheme; }
    TThemeFormatScheme& GetFormatScheme() { return *FFormatScheme; }
    const TThemeFormatScheme& GetFormatScheme() const { return *FFormatScheme; }

private:
    std::shared_ptr<TThemeColorScheme> FColorScheme;
    std::shared_ptr<TThemeFontScheme> FFontScheme;
    std::shared_ptr<TThemeFormatScheme> FFormatScheme;
};

class TTheme {
public:
    TTheme();
    // Keeps the given elements.
    TTheme(int32_t version, std::shared_ptr<TThemeElements> elements, std::u16string name)
        : FName(std::move(name)), FThemeVersion(version), FElements(std::move(elements)) {}
    std::shared_ptr<TTheme> Clone() const;
    const std::u16string& GetName() const { return FName; }
    void SetName(std::u16string name) { FName = std::move(name); }
    TThemeElements& GetElements() { return *FElements; }
    const TThemeElements& GetElements() const { return *FElements; }
    int32_t GetThemeVersion() const { return FThemeVersion; }
    void SetThemeVersion(int32_t version) { FThemeVersion = version; }
    // Version 124226, or the name "Office Theme" with default elements.
    bool IsDefault() const;

private:
    std::u16string FName = u"Office Theme";
    int32_t FThemeVersion = DefaultThemeVersion;
    std::shared_ptr<TThemeElements> FElements;
};
using ITheme = std::shared_ptr<TTheme>;

ITheme MakeTheme();

// Built-in theme kinds 1 and 2 give 124226, 3 153222, 4 164011, 5 166925; others -1.
int32_t ThemeVersionOf(int32_t kind);

// 2 for "+mj-..." (major), 1 for "+mn-..." (minor), else 0; case-sensitive.
int32_t ThemeFontKind(std::u16string_view name);
// lt, ea or cs after the prefix chooses the latin, east-Asian or complex-script font.
NullableTThemeTextFont SelectThemeTextFont(std::u16string_view name, const TThemeFont* font);

// What the theme-font references resolve against: the workbook's theme font of a kind (1 minor,
// 2 major), or null.
class IThemeFontWorkbook {
public:
    virtual const TThemeFont* GetThemeFont(int32_t kind) = 0;

protected:
    ~IThemeFontWorkbook() = default;
};

std::u16string ResolveThemeFontName(std::u16string_view name, IThemeFontWorkbook* workbook);

} // namespace tabulo
