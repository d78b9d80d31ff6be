#pragma once
// The abstract workbook interface. Callers (the application among them) open a workbook and read
// its sheets and cells through it; loaders, the model and the value types call back into the
// workbook through the small interfaces of their own layers, which it implements. TXlsFile implements it over the model. Operations are declared here as the
// facets that answer them are built; an operation that an implementation does not answer raises
// the platform's abstract-call error.
//
// Rows, columns and sheets are 1-based throughout.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/Streams.h"
#include "Source/Core/Values/CellValue.h"
#include "Source/Core/Values/DrawingColor.h"
#include "Source/Core/Values/RichString.h"
#include "Source/Core/Values/TbuFont.h"
#include "Source/Core/Values/UIColor.h"
#include "Source/Core/Values/ValueWorkbook.h"
#include "Source/XlsAdapter/Model/FileFormats.h"
#include "Source/XlsAdapter/Model/TbuFormat.h"
#include "Source/XlsAdapter/Drawing/Theme.h"
#include "Source/XlsAdapter/WorkbookFile/DocumentProperties.h"
#include "Source/XlsAdapter/WorkbookFile/Protection.h"

namespace tabulo {

class TExcelFile : public IValueWorkbook {
public:
    TExcelFile();
    virtual ~TExcelFile();
    TExcelFile(const TExcelFile&) = delete;
    TExcelFile& operator=(const TExcelFile&) = delete;

    // ---- shared state ----
    // The open password and the password event of encrypted files.
    TProtection& Protection() { return *FProtection; }
    const TProtection& Protection() const { return *FProtection; }

    // The property sets of the workbook's kept compound file, read on first use.
    TDocumentProperties& DocumentProperties() { return *FDocumentProperties; }

    // Reading options. ErrorActions: bit 4 (set by default) makes a package part that a
    // relationship names but the package lacks an error, unless IgnoreMissingParts.
    static constexpr uint8_t ErrorActionMissingPart = 0x10;
    uint8_t ErrorActions = ErrorActionMissingPart;
    bool IgnoreMissingParts = false;
    // Handed to every binary loader: 1 leaves the XFEXT records of a binary workbook unapplied.
    int32_t XFExtensionSetting = 0;
    // Formula texts of cells in A1 (0) or R1C1 (1) style.
    int32_t FormulaReferenceStyle = 0;

    // ---- opening (format Automatic: binary family, then package, then Pocket Excel) ----
    virtual void OpenFile(const std::filesystem::path& fileName, TWorkbookFileFormat format);
    // Opens a stream at its current position; the stream is not kept.
    virtual void OpenStream(TStream& stream, TWorkbookFileFormat format);
    void Open(const std::filesystem::path& fileName) { OpenFile(fileName, TWorkbookFileFormat::Automatic); }
    void Open(const std::filesystem::path& fileName, TWorkbookFileFormat format) { OpenFile(fileName, format); }
    void Open(TStream& stream) { OpenStream(stream, TWorkbookFileFormat::Automatic); }
    void Open(TStream& stream, TWorkbookFileFormat format) { OpenStream(stream, format); }
    // The name of the last file opened (empty for streams).
    virtual std::u16string ActiveFileName();
    // The format of the last load: Xls for every binary generation, Pxl, Xlsx or Xlsm.
    virtual TWorkbookFileFormat FileFormat();

    // ---- sheets ----
    // 0 while nothing is open.
    virtual int32_t ActiveSheet();
    virtual void SetActiveSheet(int32_t sheet);
    virtual std::u16string ActiveSheetByName();
    // Selects the sheet of that name (letter case ignored); core error 9 when there is none.
    virtual void SetActiveSheetByName(std::u16string_view name);
    virtual int32_t SheetCount();
    // 0 hidden, 1 very hidden, 2 visible.
    virtual int32_t GetSheetVisibility(int32_t sheet);
    virtual int32_t VisibleSheetCount();
    // Sheets by 1-based index and by name (case-insensitive; -1 when absent and not raising).
    std::u16string GetSheetName(int32_t sheetIndex) override = 0;
    int32_t GetSheetIndex(std::u16string_view name, bool raiseIfMissing) override = 0;
    int32_t GetSheetIndexRequired(std::u16string_view name) { return GetSheetIndex(name, true); }

    // ---- counts of the active sheet ----
    // The last row with a cell or row formatting; 0 for an empty sheet.
    virtual int32_t RowCount();
    // The larger of the cells' extent and the column-formatting extent.
    virtual int32_t ColCount();
    // The last column block's last column + 1; 1 without column blocks.
    virtual int32_t ColInfoCount();
    // The cells' extent alone.
    virtual int32_t CellColCount();

    // ---- cells ----
    // Value and XF (-1 for no cell) of a cell of the active sheet / of a sheet; by position: the
    // n-th stored cell (1-based) of the row.
    virtual TCellValue GetCellValueAndFormat(int32_t row, int32_t col, int32_t& xf);
    virtual TCellValue GetCellValueOnSheet(int32_t sheet, int32_t row, int32_t col, int32_t& xf);
    virtual TCellValue GetCellValueIndexed(int32_t sheet, int32_t row, int32_t position, int32_t& xf);
    // The text the cell displays through its number format, with the colour a format section
    // gives (Empty otherwise) and the cell's XF.
    virtual TRichString GetStringFromCellOnSheet(int32_t sheet, int32_t row, int32_t col, TUIColor& color,
                                                 int32_t& xf);
    TCellValue GetCellValue(int32_t row, int32_t col) {
        int32_t xf;
        return GetCellValueAndFormat(row, col, xf);
    }
    TCellValue GetCellValueByIndex(int32_t row, int32_t position, int32_t& xf) {
        return GetCellValueIndexed(ActiveSheet(), row, position, xf);
    }
    TRichString GetStringFromCell(int32_t row, int32_t col) {
        TUIColor color = TUIColor::Empty();
        int32_t xf;
        return GetStringFromCellOnSheet(ActiveSheet(), row, col, color, xf);
    }
    TRichString GetStringFromCell(int32_t row, int32_t col, TUIColor& color, int32_t& xf) {
        return GetStringFromCellOnSheet(ActiveSheet(), row, col, color, xf);
    }

    // ---- workbook properties ----
    virtual bool Dates1904();
    // Zero values of the active sheet are shown empty; false while no sheet is active.
    virtual bool HideZeroValues();

    // ---- cell formats and fonts ----
    // The cell format of an XF; an index outside the cell XF list reads XF 0.
    virtual TTbuFormat GetFormat(int32_t xf);
    // The number-format text of a cell XF ("Index out of bounds" outside the list).
    virtual std::u16string GetFormatString(int32_t xf);
    // The XF of the stored cell of the active sheet / of a sheet, -1 when there is none.
    virtual int32_t GetCellXF(int32_t row, int32_t col);
    virtual int32_t GetCellXFOnSheet(int32_t sheet, int32_t row, int32_t col);
    TTbuFormat GetDefaultFormat() { return GetFormat(0); }
    virtual int32_t FormatCount();
    virtual int32_t FontCount();
    // GetFont: font number 4 reads number 0, numbers above 4 read position number - 1.
    // AddFont: find-or-add; returns the font number (number 4 is never given out).
    TTbuFont GetFont(int32_t fontIndex) override = 0;
    int32_t AddFont(const TTbuFont& font) override = 0;

    // ---- palette (56 entries, 1-based) and theme colours (0..11; 256..259 stand for 0..3) ----
    static constexpr int32_t ColorPaletteCount() { return 56; }
    TUIColor GetPaletteColor(int32_t index) override = 0;
    int32_t NearestPaletteIndex(TUIColor color) override = 0;
    int32_t PaletteRecordCount() override = 0;
    TDrawingColor GetThemeColor(int32_t themeIndex) override = 0;
    // The workbook theme; its minor (kind 1) or major (kind 2) theme font, null for other kinds.
    virtual ITheme GetTheme() = 0;
    virtual const TThemeFont* GetThemeFont(int32_t kind) = 0;

    // ---- names and references for formulas ----
    virtual int32_t NamedRangeCount();
    // Linked (external) workbooks by file name (nullptr when unknown).
    TExcelFile* GetLinkedFile(std::u16string_view fileName) override = 0;
    // What an EXTERNSHEET index refers to: whether the book is external, its name and the first
    // and last sheet names.
    void GetExternSheetDetails(int32_t externSheet, bool& isExternal, std::u16string& book,
                               std::u16string& firstSheetName, std::u16string& lastSheetName) override = 0;
    // Records an unsupported formula of the current cell (kind 4: a linked workbook that is not
    // known, text its name) in the verification list, when one is attached.
    void ReportUnsupportedFormula(int32_t kind, std::u16string_view text) override = 0;

    // Core error 6 when hi < lo, else core error 5 naming the parameter when value is outside.
    static void CheckRange(int64_t value, int64_t lo, int64_t hi, int32_t param) {
        tabulo::CheckRange(value, lo, hi, param);
    }

    // ---- printing ----
    // The left, centre and right sections of a header or footer text ("&L", "&C", "&R", matched
    // in upper case only); a text without a leading code is a centre section.
    static void SplitHeaderFooterSections(std::u16string_view text, std::u16string& left, std::u16string& center,
                                          std::u16string& right);

private:
    std::unique_ptr<TProtection> FProtection;
    std::unique_ptr<TDocumentProperties> FDocumentProperties;
};

} // namespace tabulo
