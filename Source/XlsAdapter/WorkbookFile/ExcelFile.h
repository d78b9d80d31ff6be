#pragma once
// The abstract workbook interface. Loaders, the model and the value types call back into the
// workbook through it; TXlsFile implements it over the model. Operations are declared here as
// the facets that answer them are built.
#include <cstdint>
#include <string>
#include <string_view>

#include "Source/Core/Values/UIColor.h"
#include "Source/XlsAdapter/Drawing/DrawingColor.h"
#include "Source/XlsAdapter/Model/TbuFont.h"

namespace tabulo {

class TExcelFile {
public:
    virtual ~TExcelFile() = default;

    // Fonts. GetFont: font number 4 reads number 0, numbers above 4 read position number - 1.
    // AddFont: find-or-add; returns the font number (number 4 is never given out).
    virtual TTbuFont GetFont(int32_t fontIndex) = 0;
    virtual int32_t AddFont(const TTbuFont& font) = 0;

    // Palette (56 entries, 1-based) and theme colours (0..11; 256..259 stand for 0..3).
    virtual TUIColor GetPaletteColor(int32_t index) = 0;
    virtual int32_t NearestPaletteIndex(TUIColor color) = 0;
    virtual int32_t PaletteRecordCount() = 0;
    virtual TDrawingColor GetThemeColor(int32_t themeIndex) = 0;

    // Sheets by 1-based index and by name (case-insensitive; <= 0 when absent and not raising),
    // and linked (external) workbooks by file name (nullptr when unknown).
    virtual std::u16string GetSheetName(int32_t sheetIndex) = 0;
    virtual int32_t GetSheetIndex(std::u16string_view name, bool raiseIfMissing) = 0;
    virtual TExcelFile* GetLinkedFile(std::u16string_view fileName) = 0;

    // What an EXTERNSHEET index refers to: whether the book is external, its name and the first
    // and last sheet names.
    virtual void GetExternSheetDetails(int32_t externSheet, bool& isExternal, std::u16string& book,
                                       std::u16string& firstSheetName, std::u16string& lastSheetName) = 0;
    // Records an unsupported formula of the current cell (kind 4: a linked workbook that is not
    // known, text its name) in the verification list, when one is attached.
    virtual void ReportUnsupportedFormula(int32_t kind, std::u16string_view text) = 0;
};

} // namespace tabulo
