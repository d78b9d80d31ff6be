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
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/Streams.h"
#include "Source/Core/Values/CellValue.h"
#include "Source/Core/Values/DrawingColor.h"
#include "Source/Core/Values/RichString.h"
#include "Source/Core/Values/TbuFont.h"
#include "Source/Core/Values/UIColor.h"
#include "Source/Core/Values/ValueWorkbook.h"
#include "Source/XlsAdapter/Model/FileFormats.h"
#include "Source/XlsAdapter/Model/ColInfoList.h"
#include "Source/XlsAdapter/Model/SheetView.h"
#include "Source/Core/Values/CellAddress.h"
#include "Source/XlsAdapter/Model/TbuFormat.h"
#include "Source/XlsAdapter/Drawing/Theme.h"
#include "Source/XlsAdapter/Drawing/ClientAnchor.h"
#include "Source/XlsAdapter/Model/Autofit.h"
#include "Source/XlsAdapter/WorkbookFile/DocumentProperties.h"
#include "Source/XlsAdapter/WorkbookFile/Protection.h"
#include "Source/XlsAdapter/WorkbookFile/ReadingEvents.h"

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

    // A copy that shares this object's model, protection and document properties and copies its
    // options and active sheet; making another sheet active through it leaves the sheets'
    // selected and shown flags alone. The model calls back into the object it was loaded
    // through, so the copy is for use while this object lives.
    std::unique_ptr<TExcelFile> CloneWithoutSelection();
    // Set on such a copy: it frees nothing shared and leaves the selection alone.
    bool SharesModel() const { return FSharesModel; }

    // The reading events; each Do operation calls its handler when one is set. The end event
    // fires at the end of every open.
    TVirtualCellReadEvent OnCellRead;
    TVirtualCellStartReadingEvent OnStartReading;
    TVirtualCellEndReadingEvent OnEndReading;
    virtual void DoCellRead(TExcelFile& sender, TVirtualCellReadEventArgs& args) {
        if (OnCellRead) OnCellRead(sender, args);
    }
    virtual void DoStartReading(TExcelFile& sender, TVirtualCellStartReadingEventArgs& args) {
        if (OnStartReading) OnStartReading(sender, args);
    }
    virtual void DoEndReading(TExcelFile& sender, TVirtualCellEndReadingEventArgs& args) {
        if (OnEndReading) OnEndReading(sender, args);
    }

    // Set before opening: the cells are handed to OnCellRead as they are read, and not kept.
    bool VirtualMode = false;

    // Reading options. ErrorActions: bit 4 (set by default) makes a package part that a
    // relationship names but the package lacks an error; bit 1 makes a text constant over 255
    // characters in a formula written through this object an error (core error 166), as a file
    // could not hold it. IgnoreMissingParts turns every ErrorActions check off.
    static constexpr uint8_t ErrorActionLongFormulaString = 0x02;
    static constexpr uint8_t ErrorActionMissingPart = 0x10;
    uint8_t ErrorActions = ErrorActionMissingPart;
    bool IgnoreMissingParts = false;
    // Damaged content that the loaders could otherwise only refuse is reported to the load-error
    // trace and stood in for: a binary formula whose tokens cannot be decoded becomes an empty
    // formula keeping the cell's stored result, a sheet name of another book that cannot be read
    // reads "INVALID", and the package loader keeps what it can of damaged styles and names.
    // Off, an undecodable binary formula is reported and dropped (the cell keeps its stored
    // value) and an unreadable sheet name of another book reads "#REF!"; both are reported. Set
    // before opening.
    bool RecoveryMode = false;
    // Handed to every binary loader: 1 leaves the XFEXT records of a binary workbook unapplied.
    int32_t XFExtensionSetting = 0;
    // Formula texts of cells in A1 (0) or R1C1 (1) style.
    int32_t FormulaReferenceStyle = 0;
    // Whether formula text written through this object (not read from a file) may name defined
    // names and functions the workbook does not know: they are then defined in it. Off, such a
    // name raises core error 13 and such a function core error 24.
    virtual bool AllowUnknownNames() { return FAllowUnknownNames; }
    void SetAllowUnknownNames(bool value) { FAllowUnknownNames = value; }
    // Values read through this object (and handed to OnCellRead) give formulas with their cached
    // result and an empty text: a reader that wants the results alone spares rendering every
    // formula. Writing such a value back would lose the formula.
    bool ValuesWithoutFormulaText = false;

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

    // ---- writing cells (XlsFileCellEditing.cpp) ----
    // A negative XF keeps the cell's own, or gives a new cell the row's, else the column's format.
    // A formula value is parsed for the cell's sheet; dates become serials of the workbook.
    virtual void SetCellValue(int32_t row, int32_t col, int32_t xf, const TCellValue& value) = 0;
    virtual void SetCellValueOnSheet(int32_t sheet, int32_t row, int32_t col, int32_t xf,
                                     const TCellValue& value) = 0;
    // What a typed text means: a formula, a number (with a percent, exponent or currency format),
    // a logical value, a date or time (with a date format), or the text itself (wrapped when it
    // holds a line feed). xf receives the format the value needs.
    virtual TCellValue ConvertString(const TRichString& text, int32_t& xf,
                                     std::span<const std::u16string> dateFormats) = 0;
    // ConvertString, then SetCellValueOnSheet; a negative XF starts from the cell's own.
    virtual void SetCellFromString(int32_t sheet, int32_t row, int32_t col, const TRichString& text, int32_t xf,
                                   std::span<const std::u16string> dateFormats) = 0;
    void SetCellFromString(int32_t row, int32_t col, std::u16string_view text,
                           std::span<const std::u16string> dateFormats = {}) {
        SetCellFromString(ActiveSheet(), row, col, TRichString(std::u16string(text)), -1, dateFormats);
    }
    void SetCellFromString(int32_t row, int32_t col, const TRichString& text,
                           std::span<const std::u16string> dateFormats, int32_t xf = -1) {
        SetCellFromString(ActiveSheet(), row, col, text, xf, dateFormats);
    }
    // Whether an empty text is stored as a text (true) or as a blank cell or none (false).
    bool KeepEmptyStrings = false;
    // Options of the writing side, kept for it: the first is handed to the XML writer of the
    // theme part. Nothing that reads a workbook looks at them.
    bool ThemeWriterOption = false;
    bool WriterOption = false;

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

    // ---- palette operations ----
    // SetPaletteColor: core error 2 without an active sheet; makes the workbook's own palette.
    virtual void SetPaletteColor(int32_t index, TUIColor color) = 0;
    // The nearest entry; with used entries (indexed by 1-based entry, entries 1 and 2 never
    // reused) a colour not in the palette overwrites the nearest free entry.
    virtual int32_t NearestPaletteIndexEx(TUIColor color, std::vector<bool>* usedEntries) = 0;
    virtual bool IsColorInPalette(const TExcelColor& color) = 0;
    // Free palette entries from 4 on take the RGB colours the cell formats use.
    virtual void OptimizeColorPalette() = 0;

    // ---- rows and columns (1-based; the checks of the workbook interface) ----
    virtual int32_t RowCountOnSheet(int32_t sheet) = 0;
    virtual int32_t ColCountOnSheet(int32_t sheet, bool withFormats) = 0;
    virtual int32_t ColCountInRow(int32_t row) = 0;
    virtual int32_t ColCountInRowOnSheet(int32_t sheet, int32_t row) = 0;
    // The column of the n-th stored cell of a row (0 when the row has no ROW record or no such
    // cell); the position of a column among the row's cells, or where it would go.
    virtual int32_t ColFromIndexActive(int32_t row, int32_t index) = 0;
    virtual int32_t ColFromIndex(int32_t sheet, int32_t row, int32_t index) = 0;
    virtual int32_t ColToIndexActive(int32_t row, int32_t col) = 0;
    virtual int32_t ColToIndex(int32_t sheet, int32_t row, int32_t col) = 0;
    virtual bool IsEmptyRow(int32_t row) = 0;
    virtual bool IsEmptyCol(int32_t col) = 0;
    // Row and column formats: -1 when there is none.
    virtual int32_t GetRowFormat(int32_t row) = 0;
    virtual int32_t GetRowFormatOnSheet(int32_t sheet, int32_t row) = 0;
    virtual void SetRowFormat(int32_t row, int32_t xf, bool applyToCells) = 0;
    virtual void ApplyRowFormat(int32_t row, const TTbuFormat& format, bool applyToCells,
                                const TTbuApplyFormat& mask) = 0;
    virtual int32_t GetColFormat(int32_t col) = 0;
    virtual int32_t GetColFormatOnSheet(int32_t sheet, int32_t col) = 0;
    virtual void SetColFormat(int32_t col, int32_t xf, bool applyToCells) = 0;
    virtual void SetColFormatRange(int32_t col1, int32_t col2, int32_t xf, bool applyToCells) = 0;
    virtual void ApplyColFormat(int32_t col, const TTbuFormat& format, bool applyToCells,
                                const TTbuApplyFormat& mask) = 0;
    // Heights in twips, widths in 1/256 of a character.
    virtual int32_t GetRowHeight(int32_t row) = 0;
    virtual int32_t GetRowHeightOnSheet(int32_t sheet, int32_t row, bool hiddenAsZero) = 0;
    virtual void SetRowHeight(int32_t row, int32_t height) = 0;
    virtual int32_t GetColWidth(int32_t col) = 0;
    virtual int32_t GetColWidthOnSheet(int32_t sheet, int32_t col, bool hiddenAsZero) = 0;
    virtual void SetColWidth(int32_t col, int32_t width) = 0;
    virtual void SetColWidthRange(int32_t col1, int32_t col2, int32_t width) = 0;
    // SetColWidth without checks, for the cell storage.
    virtual void SetColWidthDirect(int32_t col, int32_t width) = 0;
    virtual bool IsRowHidden(int32_t row) = 0;
    virtual bool IsRowHiddenOnSheet(int32_t sheet, int32_t row) = 0;
    virtual void SetRowHidden(int32_t row, bool hidden) = 0;
    virtual bool IsColHidden(int32_t col) = 0;
    virtual void SetColHidden(int32_t col, bool hidden) = 0;
    virtual void SetColHiddenRange(int32_t col1, int32_t col2, bool hidden) = 0;
    virtual int32_t GetRowOptions(int32_t row) = 0;
    virtual void SetRowOptions(int32_t row, int32_t options) = 0;
    virtual int32_t GetColOptions(int32_t col) = 0;
    virtual void SetColOptions(int32_t col, int32_t options) = 0;
    virtual bool IsRowAutoHeight(int32_t row) = 0;
    virtual void SetRowAutoHeight(int32_t row, bool automatic) = 0;
    // Outlines: levels 0..7 (core error 5 naming "OutlineLevel" outside).
    virtual int32_t GetRowOutlineLevel(int32_t row) = 0;
    virtual void SetRowOutlineLevelRange(int32_t row1, int32_t row2, int32_t level) = 0;
    void SetRowOutlineLevel(int32_t row, int32_t level) { SetRowOutlineLevelRange(row, row, level); }
    virtual int32_t GetColOutlineLevel(int32_t col) = 0;
    virtual void SetColOutlineLevel(int32_t col1, int32_t col2, int32_t level) = 0;
    virtual bool IsOutlineNodeRow(int32_t row) = 0;
    virtual bool IsOutlineNodeCol(int32_t col) = 0;
    virtual bool IsOutlineNodeRowCollapsed(int32_t row) = 0;
    virtual bool IsOutlineNodeColCollapsed(int32_t col) = 0;
    // Node mode: 0 keeps, 1 sets and 2 clears the collapsed flag of the node rows hidden.
    virtual void CollapseRowsToLevel(int32_t level, int32_t nodeMode, int32_t row1, int32_t row2) = 0;
    virtual void CollapseColsToLevel(int32_t level, int32_t nodeMode, int32_t col1, int32_t col2) = 0;
    virtual void SetRowGroupCollapsed(int32_t row, bool collapse) = 0;
    virtual void SetColGroupCollapsed(int32_t col, bool collapse) = 0;
    virtual std::vector<TColumnBlock> GetColumnBlocks(int32_t sheet, int32_t col1, int32_t col2) = 0;
    // The column settings of count columns of another workbook file's sheet, formats translated.
    virtual void CopyColumnsFromFile(TExcelFile& source, int32_t sourceSheet, int32_t count, int32_t destCol,
                                     int32_t sourceCol) = 0;

    // ---- text measuring and fitting rows and columns to their content (XlsFileAutofit.cpp) ----
    // The anchor of a box that fits the text, from the top-left corner of the given one: with
    // fixedWidth only its height changes; otherwise it is reshaped towards width / height =
    // proportion. The text's height is multiplied by heightFactor and addedHeight pixels are added.
    // Old files' notes get their boxes with (false, 1.6, 1.2, 0).
    virtual TClientAnchor MeasureTextBox(const TRichString& text, bool fixedWidth, double proportion,
                                         double heightFactor, double addedHeight, const TClientAnchor& anchor) = 0;
    // Rows row1..row2 (1-based) of the active sheet take the height their cells' texts need; formula
    // cells count with their last results. Objects that do not move with cells keep their place.
    virtual void AutofitRows(int32_t row1, int32_t row2, const TAutofitSettings& settings) = 0;
    virtual void AutofitCols(int32_t col1, int32_t col2, const TAutofitSettings& settings) = 0;
    // Every row and then every column of the active sheet.
    virtual void AutofitSheet(const TAutofitSettings& settings) = 0;
    // Every sheet.
    virtual void AutofitWorkbook(const TAutofitSettings& settings) = 0;
    // The row's own fitting settings (nothing for a row without a ROW record): which = true sets the
    // merged-cell mark, false the autofit mark; they count when fitting with OnlyMarked.
    virtual void SetRowAutofitInfo(int32_t row, bool value, bool which, int32_t maximum, int32_t minimum,
                                   int32_t added, double factor) = 0;
    // The row's autofit mark (false without a ROW record).
    virtual bool HasRowAutofitInfo(int32_t row) = 0;
    // The column's own fitting settings, replacing any it had (the mark not chosen is cleared).
    virtual void SetColAutofitInfo(int32_t col, bool value, bool which, int32_t maximum, int32_t minimum,
                                   int32_t added, double factor) = 0;
    // The column's autofit mark (false without settings).
    virtual bool GetColAutofitInfo(int32_t col) = 0;
    // The cell's XF, else the row's, else the column's, else 0.
    int32_t GetCellVisibleXF(int32_t row, int32_t col) { return GetCellVisibleXFOnSheet(ActiveSheet(), row, col); }
    int32_t GetCellVisibleXFOnSheet(int32_t sheet, int32_t row, int32_t col) {
        int32_t xf = GetCellXFOnSheet(sheet, row, col);
        if (xf < 0) xf = GetRowFormatOnSheet(sheet, row);
        if (xf < 0) xf = GetColFormatOnSheet(sheet, col);
        return xf < 0 ? 0 : xf;
    }

    // ---- cell formats and styles ----
    // Find-or-add of a cell format (core error 161 for a style format); automatic colours of the wrong kind are normalised on a copy.
    virtual int32_t AddFormat(const TTbuFormat& format) = 0;
    // Replaces a cell XF, or a style XF when the format is a style.
    virtual void SetFormat(int32_t xf, const TTbuFormat& format) = 0;
    virtual int32_t GetCellHAlignment(int32_t row, int32_t col) = 0;
    virtual bool CellHasAlignmentOrWrap(int32_t row, int32_t col, int32_t hAlignment) = 0;
    virtual void SetCellFormat(int32_t row, int32_t col, int32_t xf) = 0;
    virtual void SetCellFormatRange(int32_t row1, int32_t col1, int32_t row2, int32_t col2, int32_t xf) = 0;
    // Only the masked parts of each cell's format change.
    virtual void ApplyCellFormatRange(int32_t row1, int32_t col1, int32_t row2, int32_t col2, const TTbuFormat& format, const TTbuApplyFormat& mask, bool exteriorBorders) = 0;
    // One cell of another workbook file's sheet, 1-based, with its format translated; copy mode 2
    // copies nothing, 5 the format alone. A source that is not a TXlsFile is ignored.
    virtual void CopyCellFromFile(TExcelFile& source, int32_t sourceSheet, int32_t destSheet, int32_t sourceRow,
                                  int32_t sourceCol, int32_t destRow, int32_t destCol, int32_t copyMode) = 0;
    // Mode 2 copies nothing, 5 the format only, others value and format.
    virtual void SetFont(int32_t fontIndex, const TTbuFont& font) = 0;
    virtual int32_t StyleCount() = 0;
    // Styles 1-based; core error 157 outside.
    virtual std::u16string GetStyleName(int32_t index) = 0;
    virtual TTbuFormat GetStyleFormat(int32_t index) = 0;
    virtual TTbuFormat GetStyleByName(std::u16string_view name, bool asCellFormat) = 0;
    virtual void RenameStyle(std::u16string_view oldName, std::u16string_view newName) = 0;
    virtual void SetStyle(std::u16string_view name, const TTbuFormat& format) = 0;
    virtual void DeleteStyle(std::u16string_view name) = 0;
    // Level 1-based.
    virtual std::u16string GetBuiltInStyleName(int32_t id, int32_t level) = 0;
    virtual bool TryGetBuiltInStyleType(std::u16string_view name, int32_t& id, int32_t& level) = 0;
    // The font of the "Normal" style.
    virtual TTbuFont DefaultFont() = 0;
    virtual TTbuFont StyleZeroFont() = 0;

    // ---- sheet and workbook properties ----
    virtual std::u16string GetSheetCodeName() = 0;
    virtual void SetSheetCodeName(std::u16string_view name) = 0;
    virtual int32_t GetSheetZoom() = 0;
    virtual void SetSheetZoom(int32_t zoom) = 0;
    virtual void SetFirstSheetVisible(int32_t sheet) = 0;
    virtual TExcelColor GetSheetTabColor() = 0;
    virtual void SetSheetTabColor(const TExcelColor& color) = 0;
    virtual TSheetView GetSheetView() = 0;
    virtual void SetSheetView(const TSheetView& view) = 0;
    virtual bool GetSheetIsRightToLeft() = 0;
    virtual void SetSheetIsRightToLeft(bool value) = 0;
    virtual bool GetShowGridLines() = 0;
    virtual void SetShowGridLines(bool value) = 0;
    virtual bool GetShowRowAndColumnHeaders() = 0;
    virtual void SetShowRowAndColumnHeaders(bool value) = 0;
    virtual bool GetShowFormulaText() = 0;
    virtual void SetShowFormulaText(bool value) = 0;
    virtual TExcelColor GetGridLinesColor() = 0;
    virtual void SetGridLinesColor(const TExcelColor& color) = 0;
    virtual void SetHideZeroValues(bool value) = 0;
    virtual int32_t SheetType() = 0;
    virtual int32_t GetSheetOptions() = 0;
    virtual void SetSheetOptions(int32_t value) = 0;
    virtual int32_t GetWorkbookWindowOptions() = 0;
    virtual void SetWorkbookWindowOptions(int32_t value) = 0;
    virtual int32_t GetDefaultRowHeight() = 0;
    virtual void SetDefaultRowHeight(int32_t twips) = 0;
    virtual bool GetDefaultRowHeightAutomatic() = 0;
    virtual void SetDefaultRowHeightAutomatic(bool value) = 0;
    virtual bool GetDefaultRowsHidden() = 0;
    virtual void SetDefaultRowsHidden(bool value) = 0;
    virtual int32_t GetDefaultColWidth() = 0;
    virtual void SetDefaultColWidth(int32_t width) = 0;
    virtual bool GetOutlineSummaryRowsBelowDetail() = 0;
    virtual void SetOutlineSummaryRowsBelowDetail(bool value) = 0;
    virtual bool GetOutlineSummaryColsRightOfDetail() = 0;
    virtual void SetOutlineSummaryColsRightOfDetail(bool value) = 0;
    virtual bool GetOutlineAutomaticStyles() = 0;
    virtual void SetOutlineAutomaticStyles(bool value) = 0;
    virtual std::u16string GetWriteAccessUserName() = 0;
    virtual void SetWriteAccessUserName(std::u16string_view name) = 0;
    virtual void SetDates1904(bool value) = 0;
    virtual bool GetRefModeR1C1() = 0;
    virtual void SetRefModeR1C1(bool value) = 0;
    virtual bool GetIterationEnabled() = 0;
    virtual void SetIterationEnabled(bool value) = 0;
    virtual int32_t GetCalcMode() = 0;
    virtual void SetCalcMode(int32_t value) = 0;
    virtual int32_t GetCalcCount() = 0;
    virtual void SetCalcCount(int32_t value) = 0;
    virtual double GetCalcDelta() = 0;
    virtual void SetCalcDelta(double value) = 0;
    virtual bool GetBookBool() = 0;
    virtual void SetBookBool(bool value) = 0;
    virtual bool GetPrecisionAsDisplayed() = 0;
    virtual void SetPrecisionAsDisplayed(bool value) = 0;
    virtual int32_t GetCalcThreads() = 0;
    virtual void SetCalcThreads(int32_t value) = 0;
    virtual bool GetForceFullCalculation() = 0;
    virtual void SetForceFullCalculation(bool value) = 0;
    virtual bool GetCompressPictures() = 0;
    virtual void SetCompressPictures(bool value) = 0;
    virtual bool GetCompat12() = 0;
    virtual void SetCompat12(bool value) = 0;
    virtual bool FullCalcOnLoad() = 0;
    virtual bool GetBackupFile() = 0;
    virtual void SetBackupFile(bool value) = 0;
    virtual bool IsXltTemplate() = 0;
    virtual int32_t GetRecalcMode() = 0;
    virtual void SetRecalcMode(int32_t value) = 0;
    // Kept for a recalculation side; nothing here reads it.
    virtual int32_t GetRecalcVersionOption() = 0;
    virtual void SetRecalcVersionOption(int32_t value) = 0;
    virtual bool GetNeedsRecalc() = 0;
    virtual void SetNeedsRecalc(bool value) = 0;
    virtual int32_t ExternalReferenceCount() = 0;
    virtual double GetSizeFactorFirst() = 0;
    virtual void SetSizeFactorFirst(double value) = 0;
    virtual double GetSizeFactorSecond() = 0;
    virtual void SetSizeFactorSecond(double value) = 0;
    virtual int32_t GetScreenScaling() = 0;
    virtual void SetScreenScaling(int32_t value) = 0;
    virtual std::vector<bool> GetUsedPaletteColors() = 0;

    // ---- selection and views ----
    virtual bool GetSheetSelected(int32_t sheet) = 0;
    virtual void SetSheetSelected(int32_t sheet, bool selected) = 0;
    virtual int32_t GetSheetKind(int32_t sheet) = 0;
    // An empty list selects A1.
    virtual void SelectCells(const std::vector<TXlsCellRange>& ranges) = 0;
    virtual std::vector<TXlsCellRange> GetSelectedCells() = 0;
    // Pane position 1 the top row, 2 the left column, 3 both.
    virtual void ScrollWindow(int32_t panePosition, int32_t row, int32_t col) = 0;
    virtual TCellAddress GetWindowScroll(int32_t panePosition) = 0;
    // The first unfrozen cell; an empty address or A1 unfreezes.
    virtual void FreezePanes(const TCellAddress& cell) = 0;
    virtual TCellAddress GetFrozenPanes() = 0;
    virtual void SplitWindow(int32_t x, int32_t y) = 0;
    virtual void GetSplitWindow(int32_t& x, int32_t& y) = 0;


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

protected:
    // A new object of the same class over the same shared state (CloneWithoutSelection).
    virtual std::unique_ptr<TExcelFile> Clone() = 0;
    struct TCloneSource {
        const TExcelFile& Source;
    };
    // Shares the protection and document properties of the source and copies its options.
    explicit TExcelFile(TCloneSource source);
    // A sharing copy that opens another workbook stops sharing: new document properties, no
    // shares-model flag. The protection stays shared.
    void StopSharingModel();

private:
    // Shared with the copies CloneWithoutSelection makes.
    std::shared_ptr<TProtection> FProtection;
    std::shared_ptr<TDocumentProperties> FDocumentProperties;
    bool FSharesModel = false;
    bool FAllowUnknownNames = false;
};

} // namespace tabulo
