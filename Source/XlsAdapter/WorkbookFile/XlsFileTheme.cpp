// The theme answers of the workbook file: theme colours and theme fonts come from the theme the
// workbook carries (the built-in 2010 theme when the file brings none).
#include <cmath>

#include "Source/XlsAdapter/Drawing/ThemeRecord.h"
#include "Source/XlsAdapter/Model/Workbook.h"
#include "Source/XlsAdapter/Model/WorkbookGlobals.h"
#include "Source/XlsAdapter/WorkbookFile/XlsFile.h"
#include "Source/XlsAdapter/Xlsx/XlsxRecordLoader.h"

namespace tabulo {

TDrawingColor TXlsFile::GetThemeColor(int32_t themeIndex) {
    return Globals().Theme->Theme->GetElements().GetColorScheme().GetSchemeColor(themeIndex);
}

ITheme TXlsFile::GetTheme() { return Globals().Theme->Theme; }

const TThemeFont* TXlsFile::GetThemeFont(int32_t kind) {
    const TThemeFontScheme& fonts = Globals().Theme->Theme->GetElements().GetFontScheme();
    if (kind == 1) return &fonts.GetMinorFont();
    if (kind == 2) return &fonts.GetMajorFont();
    return nullptr;
}

TDrawingColor TXlsFile::GetThemeColorRaw(int32_t themeIndex) {
    return Globals().Theme->Theme->GetElements().GetColorScheme().GetColor(themeIndex);
}

void TXlsFile::SetThemeColor(int32_t themeIndex, const TDrawingColor& color) {
    if (themeIndex >= 256 && themeIndex <= 259) themeIndex -= 256;
    SetThemeColorRaw(themeIndex, color);
}

void TXlsFile::SetThemeColorRaw(int32_t themeIndex, const TDrawingColor& color) {
    CheckWorkbookLoaded();
    TThemeRecord& record = *Globals().Theme;
    record.Theme->GetElements().GetColorScheme().SetColor(themeIndex, color);
    record.MarkModified();
}

int32_t TXlsFile::NearestThemeColor(TUIColor color, double& tint) {
    CheckWorkbookLoaded();
    // The accents and hyperlinks first, then the background and text colours by their second
    // numbers, so that the first four slots are never the answer.
    static constexpr int32_t Candidates[] = {4, 5, 6, 7, 8, 9, 10, 11, 256, 257, 258, 259};
    const THSLColor target = color.ToHSL();
    int32_t result = 257;
    tint = 0;
    double bestDistance = -1;
    double bestAbsTint = 2;
    for (int32_t index : Candidates) {
        const THSLColor candidate = GetThemeColor(index).ToUIColor(this).ToHSL();
        const double distance =
            HslColorDistance(target.Saturation, target.Hue, candidate.Saturation, candidate.Hue);
        if (bestDistance >= 0 && distance > bestDistance) continue;
        // The tint is applied to the theme colour, so it must carry the candidate's luminance to the
        // target's; the other way round the tinted colour moves away from the one asked for.
        const double t = TintBetweenLuminances(target.Luminance, candidate.Luminance);
        if (bestDistance < 0 || distance < bestDistance || std::fabs(t) < bestAbsTint) {
            result = index;
            tint = t;
            bestDistance = distance;
            bestAbsTint = std::fabs(t);
        }
        if (distance == 0 && t == 0) break;
    }
    return result;
}

const TThemeFont* TXlsFile::GetThemeFonts(int32_t kind) {
    // The other way round from GetThemeFont: 1 is the major (headings) font.
    if (kind == 1) return GetThemeFont(2);
    if (kind == 2) return GetThemeFont(1);
    return nullptr;
}

void TXlsFile::SetThemeFonts(int32_t kind, const TThemeFont& fonts) {
    if (kind != 1 && kind != 2) return;
    TThemeRecord& record = *Globals().Theme;
    record.MarkModified();
    TThemeFontScheme& scheme = record.Theme->GetElements().GetFontScheme();
    if (kind == 1) scheme.SetMajorFont(fonts.Clone());
    else scheme.SetMinorFont(fonts.Clone());
}

ITheme TXlsFile::GetThemeCopy() { return Globals().Theme->Theme->Clone(); }

void TXlsFile::SetTheme(ITheme theme) {
    // Every colour and font question of the workbook reads the theme: it is never absent.
    if (!theme) TbuMessages::RaiseError(TTbuErr::NullParameter, {std::u16string(u"theme")});
    TThemeRecord& record = *Globals().Theme;
    record.Theme = std::move(theme);
    record.MarkModified();
}

std::unique_ptr<TBaseXlsxRecordLoader> TXlsFile::CreateXlsxRecordLoader(TOpenXmlReader& reader) {
    return XlsxRecordLoaderFactory().CreateLoader(reader, this);
}

} // namespace tabulo
