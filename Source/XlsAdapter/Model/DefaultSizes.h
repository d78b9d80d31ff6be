#pragma once
// Base sizes that follow from a workbook's default font: the pixel width of "0" (the unit of
// column widths), the width of a blank, the default row height of a font, and the scales used
// when rows and columns are fitted to their contents.
#include <cstdint>

#include "Source/XlsAdapter/Model/RowColSize.h"
#include "Source/Core/Values/TbuFont.h"

namespace tabulo {

class ExcelMetrics {
public:
    // The width of "0" in the default font in pixels, at 96 dots per inch or at the screen
    // scaling. Arial 10 and Calibri 9, 11 and 12 at 100 % have their well-known widths; other
    // fonts are measured once and kept in the workbook's cache.
    static double DefaultCharWidth(IRowColSize& provider, bool atScreenScaling);
    // The width of a blank in the default font at the screen scaling.
    static double DefaultSpaceWidth(IRowColSize& provider);
    // 0.5 when the sheet shows formulas, else 1.
    static double FormulaDisplayFactor(IRowColSize& provider);
    static double ColumnScale(IRowColSize& provider);
    static double RowScale(IRowColSize& provider);
};

// The default row height in twips of a font.
int32_t DefaultRowHeightForFont(const TTbuFont& font);

} // namespace tabulo
