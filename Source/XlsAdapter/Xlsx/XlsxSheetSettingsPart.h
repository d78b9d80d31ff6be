#pragma once
// Column settings (cols) and default sizes (sheetFormatPr) of an xlsx worksheet.
#include <cstdint>

namespace tabulo {

class TOpenXmlReader;
class TColInfoList;

// Reads the current cols element into the list. Runs are bounded to the sheet's columns; a col
// whose min or max is missing or not positive is ignored.
void ReadCols(TOpenXmlReader& reader, TColInfoList& columns);

// What sheetFormatPr sets.
struct TXlsxSheetFormat {
    // 1/256 of a character.
    int32_t DefaultColWidth = 0;
    // Twips.
    int32_t DefaultRowHeight = 0;
    // Bit 0 custom height, 1 zero height, 2 thick top, 3 thick bottom.
    int32_t DefaultRowOptions = 0;
};

// The default column width in 1/256 of a character for a base width in characters and the pixel
// width of the default font's digit (8 characters of 7 pixels give 2340).
int32_t XlsxDefaultColumnWidth(double baseColWidth, double digitWidth);

// Reads the current sheetFormatPr element. digitWidth: the default font's digit in pixels;
// fontRowHeight: the default font's row height in twips, for a sheet that sets none.
TXlsxSheetFormat ReadSheetFormatPr(TOpenXmlReader& reader, double digitWidth, int32_t fontRowHeight);

} // namespace tabulo
