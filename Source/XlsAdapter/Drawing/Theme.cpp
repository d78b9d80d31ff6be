/*
 * Supplies the built-in theme values, compares themes with them, and resolves references to theme
 * colours and fonts. The ScriptRows table feeds the default fonts and, through Tables, the lookups
 * that the font comparison uses. Clone and IsDefault run down the same tree, from theme to
 * elements to the colour, font and format schemes. Font names that start with +mj- or +mn- go
 * through ThemeFontKind and SelectThemeTextFont to end as a typeface.
 */
#include "Source/XlsAdapter/Drawing/Theme.h"

#include <array>

#include "Source/Core/Foundation/ErrorCodes.h"
#include "Source/Core/Foundation/Errors.h"

namespace tabulo {

namespace {

// Script tag, major typeface, minor typeface.
struct TScriptRow {
    const char16_t* Script;
    const char16_t* Major;
    const char16_t* Minor;
};

// Row order becomes the script order of the default fonts. The count 30 is repeated in
// TScriptTables, and tags must be unique: for a repeated one the maps would keep the first
// typeface while SetScriptFont would keep the last.
constexpr std::array<TScriptRow, 30> ScriptRows = {{
    {u"Jpan", u"ＭＳ Ｐゴシック", u"ＭＳ Ｐゴシック"},
    {u"Hang", u"맑은 고딕", u"맑은 고딕"},
    {u"Hans", u"宋体", u"宋体"},
    {u"Hant", u"新細明體", u"新細明體"},
    {u"Arab", u"Times New Roman", u"Arial"},
    {u"Hebr", u"Times New Roman", u"Arial"},
    {u"Thai", u"Tahoma", u"Tahoma"},
    {u"Ethi", u"Nyala", u"Nyala"},
    {u"Beng", u"Vrinda", u"Vrinda"},
    {u"Gujr", u"Shruti", u"Shruti"},
    {u"Khmr", u"MoolBoran", u"DaunPenh"},
    {u"Knda", u"Tunga", u"Tunga"},
    {u"Guru", u"Raavi", u"Raavi"},
    {u"Cans", u"Euphemia", u"Euphemia"},
    {u"Cher", u"Plantagenet Cherokee", u"Plantagenet Cherokee"},
    {u"Yiii", u"Microsoft Yi Baiti", u"Microsoft Yi Baiti"},
    {u"Tibt", u"Microsoft Himalaya", u"Microsoft Himalaya"},
    {u"Thaa", u"MV Boli", u"MV Boli"},
    {u"Deva", u"Mangal", u"Mangal"},
    {u"Telu", u"Gautami", u"Gautami"},
    {u"Taml", u"Latha", u"Latha"},
    {u"Syrc", u"Estrangelo Edessa", u"Estrangelo Edessa"},
    {u"Orya", u"Kalinga", u"Kalinga"},
    {u"Mlym", u"Kartika", u"Kartika"},
    {u"Laoo", u"DokChampa", u"DokChampa"},
    {u"Sinh", u"Iskoola Pota", u"Iskoola Pota"},
    {u"Mong", u"Mongolian Baiti", u"Mongolian Baiti"},
    {u"Viet", u"Times New Roman", u"Arial"},
    {u"Uigh", u"Microsoft Uighur", u"Microsoft Uighur"},
    {u"Geor", u"Sylfaen", u"Sylfaen"},
}};

// The arrays serve callers that walk the scripts in order, the maps serve the lookups of
// FontIsDefault.
struct TScriptTables {
    std::array<TFontScriptDef, 30> Major;
    std::array<TFontScriptDef, 30> Minor;
    std::unordered_map<std::u16string, std::u16string> MajorByScript;
    std::unordered_map<std::u16string, std::u16string> MinorByScript;
    TScriptTables() {
        for (size_t i = 0; i < ScriptRows.size(); ++i) {
            Major[i] = {ScriptRows[i].Script, ScriptRows[i].Major};
            Minor[i] = {ScriptRows[i].Script, ScriptRows[i].Minor};
            MajorByScript.emplace(ScriptRows[i].Script, ScriptRows[i].Major);
            MinorByScript.emplace(ScriptRows[i].Script, ScriptRows[i].Minor);
        }
    }
};

// Built once, on first use. The spans from DefaultMajorScriptFonts and DefaultMinorScriptFonts
// point into it, so it has to stay in place while the program runs.
const TScriptTables& Tables() {
    static const TScriptTables tables;
    return tables;
}

std::unique_ptr<TThemeFont> DefaultFont(const char16_t* latin, const char16_t* panose,
                                        std::span<const TFontScriptDef> scripts) {
    auto f = std::make_unique<TThemeFont>(TThemeTextFont::Create(latin, panose, 0, 1), TThemeTextFont{},
                                          TThemeTextFont{});
    for (const auto& s : scripts) f->SetScriptFont(s.Script, s.Typeface);
    return f;
}

bool FontIsDefault(const TThemeFont& f, std::u16string_view latin,
                   const std::unordered_map<std::u16string, std::u16string>& defaults) {
    if (!f.Latin.IsDefaultFor(latin) || !f.EastAsian.IsDefaultFor(u"") || !f.ComplexScript.IsDefaultFor(u""))
        return false;
    // Only scripts the font lists are compared, so a font that lacks some of the default scripts
    // passes this loop, while a Jpan entry with another typeface, or a script outside the table,
    // fails.
    for (const auto& script : f.GetScripts()) {
        auto it = defaults.find(script);
        if (it == defaults.end() || it->second != f.GetScriptFont(script)) return false;
    }
    return true;
}

// GetColor and SetColor index the list straight after their check, so this must not return to
// them.
[[noreturn]] void RaiseBadSlot() { TbuMessages::RaiseError(TTbuErr::InvalidColorEnumValue, {u"Theme"}); }

} // namespace

// ---- text fonts and theme fonts ----

int32_t TThemeTextFont::CompareTo(const TThemeTextFont& o) const {
    // Fields are compared in turn, strings case-sensitively, and the result is always -1, 0 or 1.
    // The == and < operators rest on this, so a field added to the struct has to be compared here
    // too.
    if (int c = Typeface.compare(o.Typeface)) return c < 0 ? -1 : 1;
    if (int c = Panose.compare(o.Panose)) return c < 0 ? -1 : 1;
    if (PitchFamily != o.PitchFamily) return PitchFamily < o.PitchFamily ? -1 : 1;
    if (Charset != o.Charset) return Charset < o.Charset ? -1 : 1;
    return 0;
}

// The map and the order list must name the same scripts, so both change together. Setting Jpan,
// Hang and then Jpan again leaves the order Jpan, Hang; a script removed and set again goes to the
// end.
void TThemeFont::SetScriptFont(const std::u16string& script, const std::u16string& typeface) {
    if (typeface.empty()) {
        if (FScriptFonts.erase(script)) std::erase(FScriptOrder, script);
        return;
    }
    auto [it, added] = FScriptFonts.insert_or_assign(script, typeface);
    if (added) FScriptOrder.push_back(script);
}

// An empty result means the script is not set, since SetScriptFont stores no empty typeface.
std::u16string TThemeFont::GetScriptFont(const std::u16string& script) const {
    auto it = FScriptFonts.find(script);
    return it == FScriptFonts.end() ? std::u16string() : it->second;
}

std::unique_ptr<TThemeFont> TThemeFont::Clone() const {
    auto f = std::make_unique<TThemeFont>(Latin, EastAsian, ComplexScript);
    for (const auto& s : FScriptOrder) f->SetScriptFont(s, GetScriptFont(s));
    return f;
}

bool TThemeFont::Equals(const TThemeFont* o) const {
    return o && Latin == o->Latin && EastAsian == o->EastAsian && ComplexScript == o->ComplexScript &&
           FScriptFonts == o->FScriptFonts;
}

// Script fonts are left out: equal fonts still hash alike, and fonts that differ only there share
// a hash.
int32_t TThemeFont::GetHashCode() const { return HashCoder::GetHash(Latin, EastAsian, ComplexScript); }

std::span<const TFontScriptDef> DefaultMajorScriptFonts() { return Tables().Major; }
std::span<const TFontScriptDef> DefaultMinorScriptFonts() { return Tables().Minor; }

std::unique_ptr<TThemeFont> DefaultMajorFont() {
    return DefaultFont(u"Cambria", u"020F0302020204030204", DefaultMajorScriptFonts());
}

std::unique_ptr<TThemeFont> DefaultMinorFont() {
    return DefaultFont(u"Calibri", u"020F0502020204030204", DefaultMinorScriptFonts());
}

// ---- colour scheme ----

TDrawingColor TThemeColorScheme::DefaultColor(int32_t slot) {
    static constexpr uint32_t Rgb[] = {0xEEECE1, 0x1F497D, 0x4F81BD, 0xC0504D, 0x9BBB59,
                                       0x8064A2, 0x4BACC6, 0xF79646, 0x0000FF, 0x800080};
    if (slot == 0) return TDrawingColor::FromSystem(28); // window
    if (slot == 1) return TDrawingColor::FromSystem(30); // windowText
    if (slot < 0 || slot > 11) return TDrawingColor::Transparent();
    // The table starts at slot 2, as slots 0 and 1 are system colours: slot 4 reads Rgb[2],
    // 0x4F81BD, which splits into 79, 129 and 189.
    const uint32_t c = Rgb[slot - 2];
    return TDrawingColor::FromRgb(uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c));
}

void TThemeColorScheme::Reset() {
    FName = u"Office";
    FColors.clear();
    for (int32_t i = 0; i < 12; ++i) FColors.push_back(DefaultColor(i));
}

bool TThemeColorScheme::IsDefault() const {
    // SetColors can install a list of another length, so the count is tested before the slots are
    // read.
    if (FName != u"Office" || FColors.size() != 12) return false;
    for (int32_t i = 0; i < 12; ++i)
        if (!(FColors[size_t(i)] == DefaultColor(i))) return false;
    return true;
}

TDrawingColor TThemeColorScheme::GetColor(int32_t slot) const {
    // Slots past 11 are refused even if SetColors stored more colours, and a shorter list lowers
    // the limit.
    if (slot < 0 || slot > 11 || slot >= int32_t(FColors.size())) RaiseBadSlot();
    return FColors[size_t(slot)];
}

TDrawingColor TThemeColorScheme::GetSchemeColor(int32_t themeIndex) const {
    // 256 to 259 become slots 0 to 3, so 258 reads slot 2.
    if (themeIndex >= 256 && themeIndex <= 259) themeIndex -= 256;
    if (themeIndex == tcPlaceholder) return TDrawingColor::FromRgb(0, 0, 0);
    return GetColor(themeIndex);
}

void TThemeColorScheme::SetColor(int32_t slot, const TDrawingColor& color) {
    if (slot < 0 || slot > 11 || slot >= int32_t(FColors.size())) RaiseBadSlot();
    // A theme colour is itself looked up in a colour scheme, so a slot holding one would have no
    // final colour of its own. The check comes before the store, which leaves the old colour in
    // place on error.
    if (color.ColorType == dctTheme) TbuMessages::RaiseError(TTbuErr::ThemedColorInThemeColor);
    FColors[size_t(slot)] = color;
}

// ---- font scheme ----

TThemeFontScheme::TThemeFontScheme() : FName(u"Office"), FMajorFont(DefaultMajorFont()), FMinorFont(DefaultMinorFont()) {}

// Copies the fonts given, so the caller keeps its own, and puts a default in place of null.
// GetMajorFont, GetMinorFont and IsDefault dereference the members unchecked and rely on this;
// SetMajorFont and SetMinorFont keep to the same rule.
TThemeFontScheme::TThemeFontScheme(std::u16string name, const TThemeFont* major, const TThemeFont* minor)
    : FName(std::move(name)), FMajorFont(major ? major->Clone() : DefaultMajorFont()),
      FMinorFont(minor ? minor->Clone() : DefaultMinorFont()) {}

std::shared_ptr<TThemeFontScheme> TThemeFontScheme::Clone() const {
    return std::make_shared<TThemeFontScheme>(FName, FMajorFont.get(), FMinorFont.get());
}

void TThemeFontScheme::SetMajorFont(std::unique_ptr<TThemeFont> font) {
    FMajorFont = font ? std::move(font) : DefaultMajorFont();
}

void TThemeFontScheme::SetMinorFont(std::unique_ptr<TThemeFont> font) {
    FMinorFont = font ? std::move(font) : DefaultMinorFont();
}

bool TThemeFontScheme::IsDefault() const {
    return FName == u"Office" && FontIsDefault(*FMajorFont, u"Cambria", Tables().MajorByScript) &&
           FontIsDefault(*FMinorFont, u"Calibri", Tables().MinorByScript);
}

// ---- format scheme, elements, theme ----

std::shared_ptr<TThemeFormatScheme> TThemeFormatScheme::Clone() const {
    auto s = std::make_shared<TThemeFormatScheme>();
    s->FName = FName;
    // The list clones are temporaries whose entries are added to the new scheme; the effect styles
    // are cloned one at a time instead.
    auto fills = FFillStyles.Clone();
    for (int32_t i = 0; i < fills->Count(); ++i) s->FFillStyles.Add(fills->Get(i));
    auto lines = FLineStyles.Clone();
    for (int32_t i = 0; i < lines->Count(); ++i) s->FLineStyles.Add(lines->Get(i));
    for (int32_t i = 0; i < FEffectStyles.Count(); ++i) s->FEffectStyles.Add(FEffectStyles.Get(i).Clone());
    auto bg = FBackgroundFillStyles.Clone();
    for (int32_t i = 0; i < bg->Count(); ++i) s->FBackgroundFillStyles.Add(bg->Get(i));
    return s;
}

void TThemeFormatScheme::Clear() {
    FFillStyles.Clear();
    FLineStyles.Clear();
    FEffectStyles.Clear();
    FBackgroundFillStyles.Clear();
}

bool TThemeFormatScheme::IsDefault() const {
    return FName == u"Office" && FFillStyles.IsDefault(false) && FBackgroundFillStyles.IsDefault(true);
}

TThemeElements::TThemeElements()
    : FColorScheme(std::make_shared<TThemeColorScheme>()), FFontScheme(std::make_shared<TThemeFontScheme>()),
      FFormatScheme(std::make_shared<TThemeFormatScheme>()) {}

std::shared_ptr<TThemeElements> TThemeElements::Clone() const {
    // The constructor keeps the pointers it gets, so passing the schemes uncloned would let
    // changes to the copy show in this object.
    return std::make_shared<TThemeElements>(FColorScheme->Clone(), FFontScheme->Clone(), FFormatScheme->Clone());
}

bool TThemeElements::IsDefault() const {
    return FColorScheme->IsDefault() && FFontScheme->IsDefault() && FFormatScheme->IsDefault();
}

TTheme::TTheme() : FElements(std::make_shared<TThemeElements>()) {}

std::shared_ptr<TTheme> TTheme::Clone() const {
    return std::make_shared<TTheme>(FThemeVersion, FElements->Clone(), FName);
}

bool TTheme::IsDefault() const {
    // The version alone can settle it: with 124226 neither name nor elements are looked at.
    // Editing the elements does not change the version, so edits count here only once
    // SetThemeVersion has set another one.
    if (FThemeVersion == DefaultThemeVersion) return true;
    return FName == u"Office Theme" && FElements->IsDefault();
}

ITheme MakeTheme() { return std::make_shared<TTheme>(); }

int32_t ThemeVersionOf(int32_t kind) {
    switch (kind) {
    case 1:
    case 2: return 124226;
    case 3: return 153222;
    case 4: return 164011;
    case 5: return 166925;
    default: return -1;
    }
}

// ---- theme font references ----

int32_t ThemeFontKind(std::u16string_view name) {
    // The hyphen belongs to the prefix, so "+mj" alone gives 0.
    if (name.starts_with(u"+mj-")) return 2;
    if (name.starts_with(u"+mn-")) return 1;
    return 0;
}

NullableTThemeTextFont SelectThemeTextFont(std::u16string_view name, const TThemeFont* font) {
    // substr(4) throws for a view shorter than four characters, so those are sent back first;
    // exactly four leave an empty suffix, which matches nothing. "+mj-lt" leaves lt. The prefix is
    // not tested here, which is left to the caller.
    if (name.size() <= 3 || !font) return {};
    const std::u16string_view suffix = name.substr(4);
    if (suffix == u"lt") return font->Latin;
    if (suffix == u"ea") return font->EastAsian;
    if (suffix == u"cs") return font->ComplexScript;
    return {};
}

// Hands back name unchanged unless there is a workbook, a known prefix, a theme font of that kind
// and a known suffix. With the default major font, "+mj-lt" gives kind 2, then Latin, then
// Cambria. A chosen font without a typeface, such as the default east-Asian one, gives an empty
// name.
std::u16string ResolveThemeFontName(std::u16string_view name, IThemeFontWorkbook* workbook) {
    if (name.empty() || !workbook) return std::u16string(name);
    const int32_t kind = ThemeFontKind(name);
    if (kind == 0) return std::u16string(name);
    const NullableTThemeTextFont f = SelectThemeTextFont(name, workbook->GetThemeFont(kind));
    return f.HasValue() ? f.Value().Typeface : std::u16string(name);
}

} // namespace tabulo
