#pragma once
// What values ask of the workbook they belong to. Colours resolve through its palette and theme,
// rich-string runs name its fonts by number, and addresses and formula tokens find its sheets and
// the workbooks it links to. Each value type takes the narrowest of these; the model, which hands a
// workbook to all of them, holds the whole of IValueWorkbook. The workbook-file object implements
// them.
#include <cstdint>
#include <string>
#include <string_view>

#include "Source/Core/Values/DrawingColor.h"
#include "Source/Core/Values/TbuFont.h"
#include "Source/Core/Values/UIColor.h"

namespace tabulo {

// The palette (56 entries, 1-based) and the theme colours (0..11; 256..259 stand for 0..3).
class IColorWorkbook {
public:
    virtual TUIColor GetPaletteColor(int32_t index) = 0;
    virtual int32_t NearestPaletteIndex(TUIColor color) = 0;
    // How many palette entries the workbook's own PALETTE record holds (0 without one).
    virtual int32_t PaletteRecordCount() = 0;
    virtual TDrawingColor GetThemeColor(int32_t themeIndex) = 0;

protected:
    ~IColorWorkbook() = default;
};

// The font table by font number.
class IFontWorkbook {
public:
    // Font number 4 reads number 0, numbers above 4 read position number - 1.
    virtual TTbuFont GetFont(int32_t fontIndex) = 0;
    // Find-or-add; returns the font number (number 4 is never given out).
    virtual int32_t AddFont(const TTbuFont& font) = 0;

protected:
    ~IFontWorkbook() = default;
};

// Sheets by name and index, and the workbooks reached through external references.
class ISheetWorkbook {
public:
    // Sheets by 1-based index and by name (case-insensitive; -1 when absent and not raising).
    virtual std::u16string GetSheetName(int32_t sheetIndex) = 0;
    virtual int32_t GetSheetIndex(std::u16string_view name, bool raiseIfMissing) = 0;
    // Linked (external) workbooks by file name (nullptr when unknown).
    virtual ISheetWorkbook* GetLinkedFile(std::u16string_view fileName) = 0;
    // What an EXTERNSHEET index refers to: whether the book is external, its name and the first
    // and last sheet names.
    virtual void GetExternSheetDetails(int32_t externSheet, bool& isExternal, std::u16string& book,
                                       std::u16string& firstSheetName, std::u16string& lastSheetName) = 0;
    // Records an unsupported formula of the current cell (kind 4: a linked workbook that is not
    // known, text its name) in the verification list, when one is attached.
    virtual void ReportUnsupportedFormula(int32_t kind, std::u16string_view text) = 0;

protected:
    ~ISheetWorkbook() = default;
};

class IValueWorkbook : public IColorWorkbook, public IFontWorkbook, public ISheetWorkbook {
protected:
    ~IValueWorkbook() = default;
};

} // namespace tabulo
