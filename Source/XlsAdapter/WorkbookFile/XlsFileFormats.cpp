// Cell formats, fonts, the palette and theme colours.
#include <array>
#include <utility>

#include "Source/XlsAdapter/Model/CellList.h"
#include "Source/XlsAdapter/Model/Sheet.h"
#include "Source/XlsAdapter/Model/Workbook.h"
#include "Source/XlsAdapter/WorkbookFile/XlsFile.h"

namespace tabulo {

// ---- cell formats ----

TTbuFormat TXlsFile::GetFormat(int32_t xf) {
    TTbuFormat format;
    Globals().GetCellFormat(xf, format);
    return format;
}

std::u16string TXlsFile::GetFormatString(int32_t xf) {
    const TWorkbookGlobals& globals = Globals();
    if (xf < 0 || xf >= globals.CellXFs.Count()) RaiseIndexOutOfBounds();
    return globals.Formats.GetFormat(globals.CellXFs[xf]->FormatIndex);
}

int32_t TXlsFile::GetCellXF(int32_t row, int32_t col) {
    CheckFileOpen();
    return GetCellXFOnSheet(FActiveSheet, row, col);
}

int32_t TXlsFile::GetCellXFOnSheet(int32_t sheet, int32_t row, int32_t col) {
    CheckFileOpen();
    CheckRowAndCol(row, col);
    const TCellList* cells = CellsOf(sheet);
    return cells ? cells->GetCellXF(row - 1, col - 1) : -1;
}

int32_t TXlsFile::FormatCount() {
    CheckWorkbookLoaded();
    return Globals().CellXFs.Count();
}

// ---- fonts ----

int32_t TXlsFile::FontCount() { return Globals().Fonts.Count(); }

TTbuFont TXlsFile::GetFont(int32_t fontIndex) { return Globals().Fonts.GetFont(fontIndex); }

int32_t TXlsFile::AddFont(const TTbuFont& font) { return Globals().Fonts.AddFont(font); }

// ---- palette ----

// The interface counts palette entries from 1, the model from 0. An index outside the palette
// (a colour section of a number format may name any number) reads as no colour.
TUIColor TXlsFile::GetPaletteColor(int32_t index) { return std::as_const(*this).GetPaletteColor(index); }

TUIColor TXlsFile::GetPaletteColor(int32_t index) const {
    return FWorkbook->Globals().GetPaletteRgb(index - 1, TUIColor::Empty());
}

int32_t TXlsFile::NearestPaletteIndex(TUIColor color) { return Globals().NearestPaletteIndex(color) + 1; }

int32_t TXlsFile::PaletteRecordCount() { return Globals().Palette.PaletteRecordCount(); }

} // namespace tabulo
