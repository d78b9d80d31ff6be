// The theme answers of the workbook file: theme colours and theme fonts come from the theme the
// workbook carries (the built-in 2010 theme when the file brings none).
#include "Source/XlsAdapter/Drawing/ThemeRecord.h"
#include "Source/XlsAdapter/Model/Workbook.h"
#include "Source/XlsAdapter/Model/WorkbookGlobals.h"
#include "Source/XlsAdapter/WorkbookFile/XlsFile.h"
#include "Source/XlsAdapter/Xlsx/XlsxRecordLoader.h"

namespace tabulo {

TDrawingColor TXlsFile::GetThemeColor(int32_t themeIndex) {
    // bg1, tx1, bg2 and tx2 are lt1, dk1, lt2 and dk2.
    if (themeIndex >= 256 && themeIndex <= 259) themeIndex -= 256;
    return Globals().Theme->Theme->GetElements().GetColorScheme().GetColor(themeIndex);
}

ITheme TXlsFile::GetTheme() { return Globals().Theme->Theme; }

const TThemeFont* TXlsFile::GetThemeFont(int32_t kind) {
    const TThemeFontScheme& fonts = Globals().Theme->Theme->GetElements().GetFontScheme();
    if (kind == 1) return &fonts.GetMinorFont();
    if (kind == 2) return &fonts.GetMajorFont();
    return nullptr;
}

std::unique_ptr<TBaseXlsxRecordLoader> TXlsFile::CreateXlsxRecordLoader(TOpenXmlReader& reader) {
    return XlsxRecordLoaderFactory().CreateLoader(reader, this);
}

} // namespace tabulo
