#pragma once
// The dump's "theme" key: the workbook theme with its twelve colours resolved, the typefaces of the
// two theme fonts and the sizes of the format scheme's style lists. A template over the dump's JSON
// writer, which lives in ModelDump.cpp.
#include <array>
#include <string_view>

#include "Source/Core/Foundation/Errors.h"
#include "Source/XlsAdapter/WorkbookFile/XlsFile.h"

namespace tabulo {

template <class TWriter> void DumpThemeFont(TWriter& w, std::string_view key, const TThemeFont& font) {
    w.Key(key);
    w.BeginObject();
    w.StringKey("latin", font.Latin.Typeface);
    w.StringKey("ea", font.EastAsian.Typeface);
    w.StringKey("cs", font.ComplexScript.Typeface);
    w.IntKey("scripts", static_cast<int64_t>(font.GetScripts().size()));
    w.EndObject();
}

template <class TWriter> void DumpTheme(TWriter& w, TXlsFile& file) {
    static constexpr std::array<const char*, 12> Slots = {"lt1",     "dk1",     "lt2",     "dk2",
                                                          "accent1", "accent2", "accent3", "accent4",
                                                          "accent5", "accent6", "hlink",   "folHlink"};
    const ITheme theme = file.GetTheme();
    const TThemeElements& e = theme->GetElements();
    w.Key("theme");
    w.BeginObject();
    w.StringKey("name", theme->GetName());
    w.IntKey("version", theme->GetThemeVersion());
    w.BoolKey("isDefault", theme->IsDefault());
    w.StringKey("colorScheme", e.GetColorScheme().GetName());
    w.Key("colors");
    w.BeginObject();
    for (size_t i = 0; i < Slots.size(); ++i) {
        w.Key(Slots[i]);
        // A slot that names another theme colour cannot be resolved.
        try {
            const TUIColor c = file.GetThemeColor(static_cast<int32_t>(i)).ToUIColor(&file);
            static constexpr char Hex[] = "0123456789ABCDEF";
            const uint32_t rgb = static_cast<uint32_t>(c.ToInt32()) & 0xFFFFFF;
            char text[6];
            for (int d = 0; d < 6; ++d) text[d] = Hex[(rgb >> (20 - 4 * d)) & 0xF];
            w.Ascii(std::string_view(text, 6));
        } catch (const Exception&) {
            w.Null();
        }
    }
    w.EndObject();
    const TThemeFontScheme& fonts = e.GetFontScheme();
    w.StringKey("fontScheme", fonts.GetName());
    DumpThemeFont(w, "majorFont", fonts.GetMajorFont());
    DumpThemeFont(w, "minorFont", fonts.GetMinorFont());
    const TThemeFormatScheme& format = e.GetFormatScheme();
    w.StringKey("formatScheme", format.GetName());
    w.IntKey("fillStyles", format.GetFillStyles().Count());
    w.IntKey("backgroundFillStyles", format.GetBackgroundFillStyles().Count());
    w.IntKey("lineStyles", format.GetLineStyles().Count());
    w.IntKey("effectStyles", format.GetEffectStyles().Count());
    w.EndObject();
}

} // namespace tabulo
