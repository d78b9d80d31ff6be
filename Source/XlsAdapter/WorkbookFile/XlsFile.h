#pragma once
// The workbook-file object over the workbook model: opens binary workbooks of every generation,
// Office Open XML packages and Pocket Excel files, and answers the workbook interface for them.
// Its methods are spread over facet files: XlsFileOpen.cpp (construction, opening, format
// detection), XlsFileCells.cpp (sheets, counts, cell values and displayed text), XlsFileFormats.cpp
// (cell formats, fonts, palette and theme), XlsFileNames.cpp (names and references for formulas).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Source/Core/Foundation/Guid.h"
#include "Source/Core/Values/HeaderFooterHtml.h"
#include "Source/Core/NumberFormat/NumberFormat.h"
#include "Source/XlsAdapter/Formulas/FormulaWorkbook.h"
#include "Source/XlsAdapter/Drawing/DrawingRichText.h"
#include "Source/XlsAdapter/Drawing/EmbeddedObjects.h"
#include "Source/XlsAdapter/Drawing/ObjectProperties.h"
#include "Source/XlsAdapter/Formulas/PublicTokenConversion.h"
#include "Source/XlsAdapter/Drawing/ShapeStyles.h"
#include "Source/XlsAdapter/Drawing/TextObject.h"
#include "Source/XlsAdapter/Model/EncryptionData.h"
#include "Source/XlsAdapter/Model/FileFormats.h"
#include "Source/XlsAdapter/Model/DocumentProperties.h"
#include "Source/XlsAdapter/Model/HyperLinks.h"
#include "Source/XlsAdapter/Model/PageSetup.h"
#include "Source/XlsAdapter/Model/PrintValues.h"
#include "Source/XlsAdapter/Model/ProtectRecords.h"
#include "Source/Core/Foundation/ImageUtils.h"
#include "Source/XlsAdapter/Model/ExternalReferences.h"
#include "Source/XlsAdapter/Model/NamedRange.h"
#include "Source/XlsAdapter/WorkbookFile/RangeEditModes.h"
#include "Source/XlsAdapter/Model/RowColSize.h"
#include "Source/XlsAdapter/WorkbookFile/ExcelFile.h"
#include "Source/XlsAdapter/WorkbookFile/FormulaServices.h"
#include "Source/XlsAdapter/WorkbookFile/SheetFeatureValues.h"

namespace tabulo {

class TBaseXlsxRecordLoader;
class TEscherContainerRecord;
class TEscherOPTRecord;
class TMsObj;
class TParsedTokenList;
class IXmlMap;
class TCellList;
class TDuplicateValues;
class TNameRecordList;
class TOpenXmlReader;
class TEncryptionData;
class TOle2File;
class TSheet;
class TWorkbook;
class TWorkbookGlobals;

class TTabuloStreamReader;

// How a text file opens: the field delimiter, where the first field goes, the column formats of
// ImportText, date formats for ConvertString, the code page of the bytes (65001 UTF-8, 1200 and
// 1201 UTF-16) and whether a byte-order mark may name another one.
struct TTextOpenOptions {
    char16_t Delimiter = u'\t';
    int32_t FirstRow = 1;
    int32_t FirstCol = 1;
    std::vector<int32_t> ColumnFormats;
    std::vector<std::u16string> DateFormats;
    int32_t CodePage = 65001;
    bool DetectByteOrderMark = true;
};

class TXlsFile final : public TExcelFile,
                       public IFormatWorkbook,
                       public IFormulaWorkbook,
                       public IThemeFontWorkbook,
                       public IShapeThemeWorkbook,
                       public IDrawingTextWorkbook,
                       public ICommentBoxWorkbook,
                       public IAutofitWorkbook,
                       public IPublicTokenWorkbook,
                       public IEmbeddedObjects,
                       public ICellTextSource,
                       private IVirtualReadEvents {
public:
    TXlsFile();
    ~TXlsFile() override;
    // The copy of TExcelFile::CloneWithoutSelection, as the class it is.
    std::unique_ptr<TXlsFile> CloneWithoutSelection();
    // Only Clone makes the key.
    class TCloneKey {
        friend class TXlsFile;
        TCloneKey() = default;
    };
    TXlsFile(TCloneKey key, const TXlsFile& source);

    // ---- opening ----
    void OpenFile(const std::filesystem::path& fileName, TWorkbookFileFormat format) override;
    // While a cell event of a load in virtual mode runs: the reader, whose current cell is the one
    // handed over (its formula tokens included); null otherwise.
    const TVirtualReader* ActiveVirtualReader() const { return FVirtualReader; }
    void OpenStream(TStream& stream, TWorkbookFileFormat format) override;
    std::u16string ActiveFileName() override { return FActiveFileName; }
    TWorkbookFileFormat FileFormat() override { return FFileFormat; }
    // Whether the workbook has a macro project: a macro-enabled package, a binary workbook with a
    // project record, or bytes handed to SetVbaProject.
    bool HasMacros() const;
    // What the last open read: the BIFF generation of a binary workbook (2, 3, 4, 5 or 8), 0 for
    // the other kinds; the Pocket Excel version (1 or 2), 0 for the other kinds; whether the
    // package used the strict namespaces; how the file was encrypted.
    int32_t BiffGeneration() const { return FBiffGeneration; }
    int32_t PxlVersion() const { return FPxlVersion; }
    bool StrictOoxml() const { return FStrictOoxml; }
    TEncryptionMethod EncryptionMethod() const { return FEncryptionMethod; }
    // The program version that saved the workbook last, from the globals' BOF record.
    TExcelFileFormat BiffVersion();
    // The first visible tab of the workbook window, 1-based.
    int32_t FirstSheetVisible();
    // The identifier the active sheet got when it was made (GetSheetIndexOfSection finds it).
    TGuid SheetGuid();
    // The active sheet's visibility as GetSheetVisibility gives it (0 hidden, 1 very hidden,
    // 2 visible); the setter takes 0 and 1 as those and any other value as visible.
    int32_t SheetVisible();
    void SetSheetVisible(int32_t value);
    // 0 for a section that is a sheet of cells (worksheet, dialog or macro sheet), 1 for a chart
    // sheet.
    int32_t SheetKindCode();
    // Cleared by every load; nothing that reads sets it.
    bool LoadFlag() const { return FLoadFlag; }
    // Merged blocks and hyperlinks of the active sheet (GetMergedRangeByIndex and GetHyperLink
    // count up to them).
    int32_t CellMergedCount();
    int32_t HyperLinkCount();

    // The model. Tests and the loaders' callers reach it; null never.
    TWorkbook& Workbook() { return *FWorkbook; }
    // Takes a model that was built elsewhere (tests, converters) as if it had been loaded, and
    // activates its sheet as a load does.
    void AdoptWorkbook(std::unique_ptr<TWorkbook> workbook, TWorkbookFileFormat format);

    // ---- text import (XlsFileTextImport.cpp) ----
    // Opens delimited text as a new one-sheet workbook; the other formats open as OpenStream does.
    void OpenStream(TStream& stream, TWorkbookFileFormat format, const TTextOpenOptions& text);
    void OpenFile(const std::filesystem::path& fileName, TWorkbookFileFormat format, const TTextOpenOptions& text);
    using TExcelFile::Open;
    void Open(TStream& stream, TWorkbookFileFormat format, const TTextOpenOptions& text) {
        OpenStream(stream, format, text);
    }
    void Open(const std::filesystem::path& fileName, TWorkbookFileFormat format, const TTextOpenOptions& text) {
        OpenFile(fileName, format, text);
    }
    // A new workbook of one sheet holding the delimited text (quote '"'); the file format then
    // reads Xls.
    void LoadText(TTabuloStreamReader& reader, char16_t delimiter, int32_t firstRow, int32_t firstCol,
                  std::span<const int32_t> columnFormats, std::span<const std::u16string> dateFormats);
    // Delimited or fixed-width text into the active sheet from (firstRow, firstCol). Column formats,
    // one per field position: 1 keeps the text, 2 skips the field, anything else converts it.
    void ImportText(TTabuloStreamReader& reader, int32_t firstRow, int32_t firstCol, char16_t delimiter,
                    char16_t quote, std::span<const int32_t> columnFormats,
                    std::span<const std::u16string> dateFormats);
    void ImportFixedWidthText(TTabuloStreamReader& reader, int32_t firstRow, int32_t firstCol,
                              std::span<const int32_t> columnWidths, std::span<const int32_t> columnFormats,
                              std::span<const std::u16string> dateFormats);

    // A new workbook of sheetCount empty worksheets, Sheet1 .. SheetN, from the empty template of
    // that program version (XlsFileNewFile.cpp).
    void NewFile(int32_t sheetCount, TExcelFileFormat version);
    void NewFile(int32_t sheetCount = 3) { NewFile(sheetCount, TExcelFileFormat::v2003); }
    // Inserts count sheets before the 1-based insertBefore; copyFrom 0 makes them empty, another
    // 1-based sheet makes copies of it (TWorkbook::CopySheet says what a copy carries and refuses).
    void InsertSheets(int32_t copyFrom, int32_t insertBefore, int32_t count);

    // The name the one sheet of a raw BIFF2-4 worksheet file gets: the file name without folder
    // and extension ("Sheet" for a stream without a name, or an empty one), made a valid name.
    static std::u16string WorksheetFileSheetName(std::u16string_view fileName);

    // ---- sheets ----
    int32_t ActiveSheet() override { return FActiveSheet; }
    void SetActiveSheet(int32_t sheet) override;
    std::u16string ActiveSheetByName() override;
    void SetActiveSheetByName(std::u16string_view name) override;
    int32_t SheetCount() override;
    int32_t GetSheetVisibility(int32_t sheet) override;
    int32_t VisibleSheetCount() override;
    std::u16string GetSheetName(int32_t sheetIndex) override;
    int32_t GetSheetIndex(std::u16string_view name, bool raiseIfMissing) override;

    // ---- counts ----
    int32_t RowCount() override;
    int32_t ColCount() override;
    int32_t ColInfoCount() override;
    int32_t CellColCount() override;

    // ---- cells ----
    TCellValue GetCellValueAndFormat(int32_t row, int32_t col, int32_t& xf) override;
    TCellValue GetCellValueOnSheet(int32_t sheet, int32_t row, int32_t col, int32_t& xf) override;
    TCellValue GetCellValueIndexed(int32_t sheet, int32_t row, int32_t position, int32_t& xf) override;
    TRichString GetStringFromCellOnSheet(int32_t sheet, int32_t row, int32_t col, TUIColor& color,
                                         int32_t& xf) override;
    // ICellTextSource: what a linked text box saves.
    std::u16string CellDisplayText(int32_t sheet, int32_t row, int32_t col) override {
        TUIColor color;
        int32_t xf = 0;
        return GetStringFromCellOnSheet(sheet, row, col, color, xf).Value;
    }
    // A program that holds the file itself reads a sheet's shown texts through these, cell by
    // cell: the same texts, without asking the active sheet and the text through virtual calls.
    using TExcelFile::GetStringFromCell;
    TRichString GetStringFromCell(int32_t row, int32_t col) {
        TUIColor color = TUIColor::Empty();
        int32_t xf;
        return GetStringFromCellOnSheet(FActiveSheet, row, col, color, xf);
    }
    TRichString GetStringFromCell(int32_t row, int32_t col, TUIColor& color, int32_t& xf) {
        return GetStringFromCellOnSheet(FActiveSheet, row, col, color, xf);
    }

    // ---- writing cells (XlsFileCellEditing.cpp) ----
    void SetCellValue(int32_t row, int32_t col, int32_t xf, const TCellValue& value) override;
    void SetCellValueOnSheet(int32_t sheet, int32_t row, int32_t col, int32_t xf, const TCellValue& value) override;
    TCellValue ConvertString(const TRichString& text, int32_t& xf,
                             std::span<const std::u16string> dateFormats) override;
    using TExcelFile::SetCellFromString;
    void SetCellFromString(int32_t sheet, int32_t row, int32_t col, const TRichString& text, int32_t xf,
                           std::span<const std::u16string> dateFormats) override;
    // What-if data tables: the 1-based cells of the active sheet that hold one; the range and input
    // cells of the table a cell lies in (null outside tables); a range made into a table.
    std::vector<TCellAddress> GetDataTables();
    void GetDataTableInfo(int32_t sheet, int32_t row, int32_t col, TXlsCellRange& range, TCellAddress& rowInput,
                          TCellAddress& colInput);
    void SetDataTable(const TXlsCellRange& range, const TCellAddress& rowInput, const TCellAddress& colInput);

    // ---- inserting, deleting, moving, copying and clearing (XlsFileRangeEditing.cpp) ----
    // 1-based ranges, cells and sheet (sheet 0: the active one). Formulas, names, merged cells,
    // hyperlinks, validations and page breaks of the workbook follow every edit.
    // destCount copies of the source inserted at (destRow, destCol): whole rows or columns, or only
    // the source's columns (rows), moved out of the way; the None modes copy once over what is there.
    void InsertAndCopyRange(const TXlsCellRange& source, int32_t destRow, int32_t destCol, int32_t destCount,
                            TTbuInsertMode mode, TRangeCopyMode copyMode = TRangeCopyMode::All, int32_t sheet = 0);
    // Empty room of the range's size, count times, at the range.
    void InsertRange(const TXlsCellRange& range, int32_t count, TTbuInsertMode mode, int32_t sheet = 0);
    // The range goes; rows below move up (Down modes) or columns to the right move left.
    void DeleteRange(const TXlsCellRange& range, TTbuInsertMode mode, int32_t sheet = 0);
    void MoveRange(const TXlsCellRange& range, int32_t newRow, int32_t newCol, int32_t sheet = 0);
    void ClearRange(const TXlsCellRange& range, TClearMode mode = TClearMode::All, int32_t sheet = 0);
    void InsertRows(int32_t row, int32_t count, int32_t sheet = 0);
    void DeleteRows(int32_t row, int32_t count, int32_t sheet = 0);
    void InsertColumns(int32_t col, int32_t count, int32_t sheet = 0);
    void DeleteColumns(int32_t col, int32_t count, int32_t sheet = 0);

    // ---- deleting sheets and names (XlsFileSheetEditing.cpp) ----
    // count sheets from the 1-based sheet go; names scoped to them go unless formulas use them,
    // and references into them become #REF!.
    void DeleteSheets(int32_t sheet, int32_t count);
    // The 1-based name goes, or keeps its place without a definition while formulas use it.
    void DeleteNamedRange(int32_t index);
    // One entry per name: true for a name no formula of the workbook uses.
    std::vector<bool> GetDeletedNamedRanges();
    // Every name that refers to another workbook goes; recalculate marks the workbook for it.
    void DeleteExternalNames(bool recalculate = false);
    // Every formula cell of the active sheet (with onlyCrossSheet those whose formula reaches
    // another sheet or book) becomes its cached result, keeping its XF; recalculate marks the
    // workbook for it.
    void ConvertFormulasToValues(bool onlyCrossSheet, bool recalculate = false);
    // The number of sheet sections of the model; the 1-based sheet whose identifier that is (0
    // when none); the name of the active sheet, which the setter renames.
    int32_t SheetSectionCount();
    int32_t GetSheetIndexOfSection(const TGuid& sheetId);
    std::u16string ActiveSheetName();
    void SetActiveSheetName(std::u16string_view name);

    // ---- workbook properties ----
    bool Dates1904() override;
    bool HideZeroValues() override;

    // ---- formats and fonts ----
    TTbuFormat GetFormat(int32_t xf) override;
    std::u16string GetFormatString(int32_t xf) override;
    int32_t GetCellXF(int32_t row, int32_t col) override;
    int32_t GetCellXFOnSheet(int32_t sheet, int32_t row, int32_t col) override;
    int32_t FormatCount() override;
    int32_t FontCount() override;
    TTbuFont GetFont(int32_t fontIndex) override;
    int32_t AddFont(const TTbuFont& font) override;

    // ---- palette and theme ----
    TUIColor GetPaletteColor(int32_t index) override;
    int32_t NearestPaletteIndex(TUIColor color) override;
    int32_t PaletteRecordCount() override;
    TDrawingColor GetThemeColor(int32_t themeIndex) override;
    ITheme GetTheme() override;
    const TThemeFont* GetThemeFont(int32_t kind) override;
    // A loader over the reader through the registered xlsx loader factory, for embedded XML.
    std::unique_ptr<TBaseXlsxRecordLoader> CreateXlsxRecordLoader(TOpenXmlReader& reader);

    // ---- palette operations (XlsFilePalette.cpp) ----
    void SetPaletteColor(int32_t index, TUIColor color) override;
    int32_t NearestPaletteIndexEx(TUIColor color, std::vector<bool>* usedEntries) override;
    bool IsColorInPalette(const TExcelColor& color) override;
    void OptimizeColorPalette() override;

    // ---- rows and columns (XlsFileRowsCols.cpp) ----
    int32_t RowCountOnSheet(int32_t sheet) override;
    int32_t ColCountOnSheet(int32_t sheet, bool withFormats) override;
    int32_t ColCountInRow(int32_t row) override;
    int32_t ColCountInRowOnSheet(int32_t sheet, int32_t row) override;
    int32_t ColFromIndexActive(int32_t row, int32_t index) override;
    int32_t ColFromIndex(int32_t sheet, int32_t row, int32_t index) override;
    int32_t ColToIndexActive(int32_t row, int32_t col) override;
    int32_t ColToIndex(int32_t sheet, int32_t row, int32_t col) override;
    bool IsEmptyRow(int32_t row) override;
    bool IsEmptyCol(int32_t col) override;
    int32_t GetRowFormat(int32_t row) override;
    int32_t GetRowFormatOnSheet(int32_t sheet, int32_t row) override;
    void SetRowFormat(int32_t row, int32_t xf, bool applyToCells) override;
    void ApplyRowFormat(int32_t row, const TTbuFormat& format, bool applyToCells, const TTbuApplyFormat& mask) override;
    int32_t GetColFormat(int32_t col) override;
    int32_t GetColFormatOnSheet(int32_t sheet, int32_t col) override;
    void SetColFormat(int32_t col, int32_t xf, bool applyToCells) override;
    void SetColFormatRange(int32_t col1, int32_t col2, int32_t xf, bool applyToCells) override;
    void ApplyColFormat(int32_t col, const TTbuFormat& format, bool applyToCells, const TTbuApplyFormat& mask) override;
    int32_t GetRowHeight(int32_t row) override;
    int32_t GetRowHeightOnSheet(int32_t sheet, int32_t row, bool hiddenAsZero) override;
    void SetRowHeight(int32_t row, int32_t height) override;
    int32_t GetColWidth(int32_t col) override;
    int32_t GetColWidthOnSheet(int32_t sheet, int32_t col, bool hiddenAsZero) override;
    void SetColWidth(int32_t col, int32_t width) override;
    void SetColWidthRange(int32_t col1, int32_t col2, int32_t width) override;
    void SetColWidthDirect(int32_t col, int32_t width) override;
    bool IsRowHidden(int32_t row) override;
    bool IsRowHiddenOnSheet(int32_t sheet, int32_t row) override;
    void SetRowHidden(int32_t row, bool hidden) override;
    bool IsColHidden(int32_t col) override;
    void SetColHidden(int32_t col, bool hidden) override;
    void SetColHiddenRange(int32_t col1, int32_t col2, bool hidden) override;
    int32_t GetRowOptions(int32_t row) override;
    void SetRowOptions(int32_t row, int32_t options) override;
    int32_t GetColOptions(int32_t col) override;
    void SetColOptions(int32_t col, int32_t options) override;
    bool IsRowAutoHeight(int32_t row) override;
    void SetRowAutoHeight(int32_t row, bool automatic) override;
    int32_t GetRowOutlineLevel(int32_t row) override;
    void SetRowOutlineLevelRange(int32_t row1, int32_t row2, int32_t level) override;
    int32_t GetColOutlineLevel(int32_t col) override;
    void SetColOutlineLevel(int32_t col1, int32_t col2, int32_t level) override;
    bool IsOutlineNodeRow(int32_t row) override;
    bool IsOutlineNodeCol(int32_t col) override;
    bool IsOutlineNodeRowCollapsed(int32_t row) override;
    bool IsOutlineNodeColCollapsed(int32_t col) override;
    void CollapseRowsToLevel(int32_t level, int32_t nodeMode, int32_t row1, int32_t row2) override;
    void CollapseColsToLevel(int32_t level, int32_t nodeMode, int32_t col1, int32_t col2) override;
    void SetRowGroupCollapsed(int32_t row, bool collapse) override;
    void SetColGroupCollapsed(int32_t col, bool collapse) override;
    std::vector<TColumnBlock> GetColumnBlocks(int32_t sheet, int32_t col1, int32_t col2) override;
    void CopyColumnsFromFile(TExcelFile& source, int32_t sourceSheet, int32_t count, int32_t destCol,
                             int32_t sourceCol) override;

    // ---- text measuring and autofit (XlsFileAutofit.cpp) ----
    TClientAnchor MeasureTextBox(const TRichString& text, bool fixedWidth, double proportion, double heightFactor,
                                 double addedHeight, const TClientAnchor& anchor) override;
    void AutofitRows(int32_t row1, int32_t row2, const TAutofitSettings& settings) override;
    void AutofitCols(int32_t col1, int32_t col2, const TAutofitSettings& settings) override;
    void AutofitSheet(const TAutofitSettings& settings) override;
    void AutofitWorkbook(const TAutofitSettings& settings) override;
    void SetRowAutofitInfo(int32_t row, bool value, bool which, int32_t maximum, int32_t minimum, int32_t added,
                           double factor) override;
    bool HasRowAutofitInfo(int32_t row) override;
    void SetColAutofitInfo(int32_t col, bool value, bool which, int32_t maximum, int32_t minimum, int32_t added,
                           double factor) override;
    bool GetColAutofitInfo(int32_t col) override;
    // IAutofitWorkbook
    TRichString AutofitCellText(int32_t row, int32_t col, bool* isString) override;
    IRowColSize& AutofitSizes() override { return FRowColSize; }

    // ---- cell formats and styles ----
    int32_t AddFormat(const TTbuFormat& format) override;
    void SetFormat(int32_t xf, const TTbuFormat& format) override;
    int32_t GetCellHAlignment(int32_t row, int32_t col) override;
    bool CellHasAlignmentOrWrap(int32_t row, int32_t col, int32_t hAlignment) override;
    void SetCellFormat(int32_t row, int32_t col, int32_t xf) override;
    void SetCellFormatRange(int32_t row1, int32_t col1, int32_t row2, int32_t col2, int32_t xf) override;
    void ApplyCellFormatRange(int32_t row1, int32_t col1, int32_t row2, int32_t col2, const TTbuFormat& format, const TTbuApplyFormat& mask, bool exteriorBorders) override;
    void CopyCellFromFile(TExcelFile& source, int32_t sourceSheet, int32_t destSheet, int32_t sourceRow,
                          int32_t sourceCol, int32_t destRow, int32_t destCol, int32_t copyMode) override;
    void SetFont(int32_t fontIndex, const TTbuFont& font) override;
    int32_t StyleCount() override;
    std::u16string GetStyleName(int32_t index) override;
    TTbuFormat GetStyleFormat(int32_t index) override;
    TTbuFormat GetStyleByName(std::u16string_view name, bool asCellFormat) override;
    void RenameStyle(std::u16string_view oldName, std::u16string_view newName) override;
    void SetStyle(std::u16string_view name, const TTbuFormat& format) override;
    void DeleteStyle(std::u16string_view name) override;
    std::u16string GetBuiltInStyleName(int32_t id, int32_t level) override;
    bool TryGetBuiltInStyleType(std::u16string_view name, int32_t& id, int32_t& level) override;
    TTbuFont DefaultFont() override;
    TTbuFont StyleZeroFont() override;

    // ---- sheet and workbook properties ----
    std::u16string GetSheetCodeName() override;
    void SetSheetCodeName(std::u16string_view name) override;
    int32_t GetSheetZoom() override;
    void SetSheetZoom(int32_t zoom) override;
    void SetFirstSheetVisible(int32_t sheet) override;
    TExcelColor GetSheetTabColor() override;
    void SetSheetTabColor(const TExcelColor& color) override;
    TSheetView GetSheetView() override;
    void SetSheetView(const TSheetView& view) override;
    bool GetSheetIsRightToLeft() override;
    void SetSheetIsRightToLeft(bool value) override;
    bool GetShowGridLines() override;
    void SetShowGridLines(bool value) override;
    bool GetShowRowAndColumnHeaders() override;
    void SetShowRowAndColumnHeaders(bool value) override;
    bool GetShowFormulaText() override;
    void SetShowFormulaText(bool value) override;
    TExcelColor GetGridLinesColor() override;
    void SetGridLinesColor(const TExcelColor& color) override;
    void SetHideZeroValues(bool value) override;
    int32_t SheetType() override;
    int32_t GetSheetOptions() override;
    void SetSheetOptions(int32_t value) override;
    int32_t GetWorkbookWindowOptions() override;
    void SetWorkbookWindowOptions(int32_t value) override;
    int32_t GetDefaultRowHeight() override;
    void SetDefaultRowHeight(int32_t twips) override;
    bool GetDefaultRowHeightAutomatic() override;
    void SetDefaultRowHeightAutomatic(bool value) override;
    bool GetDefaultRowsHidden() override;
    void SetDefaultRowsHidden(bool value) override;
    int32_t GetDefaultColWidth() override;
    void SetDefaultColWidth(int32_t width) override;
    bool GetOutlineSummaryRowsBelowDetail() override;
    void SetOutlineSummaryRowsBelowDetail(bool value) override;
    bool GetOutlineSummaryColsRightOfDetail() override;
    void SetOutlineSummaryColsRightOfDetail(bool value) override;
    bool GetOutlineAutomaticStyles() override;
    void SetOutlineAutomaticStyles(bool value) override;
    std::u16string GetWriteAccessUserName() override;
    // Whether the workbook keeps a WRITEACCESS record (the user name is empty without one).
    bool HasWriteAccessUserName();
    void SetWriteAccessUserName(std::u16string_view name) override;
    void SetDates1904(bool value) override;
    bool GetRefModeR1C1() override;
    void SetRefModeR1C1(bool value) override;
    bool GetIterationEnabled() override;
    void SetIterationEnabled(bool value) override;
    int32_t GetCalcMode() override;
    void SetCalcMode(int32_t value) override;
    int32_t GetCalcCount() override;
    void SetCalcCount(int32_t value) override;
    double GetCalcDelta() override;
    void SetCalcDelta(double value) override;
    bool GetBookBool() override;
    void SetBookBool(bool value) override;
    bool GetPrecisionAsDisplayed() override;
    void SetPrecisionAsDisplayed(bool value) override;
    int32_t GetCalcThreads() override;
    void SetCalcThreads(int32_t value) override;
    bool GetForceFullCalculation() override;
    void SetForceFullCalculation(bool value) override;
    bool GetCompressPictures() override;
    void SetCompressPictures(bool value) override;
    bool GetCompat12() override;
    void SetCompat12(bool value) override;
    bool FullCalcOnLoad() override;
    bool GetBackupFile() override;
    void SetBackupFile(bool value) override;
    bool IsXltTemplate() override;
    int32_t GetRecalcMode() override;
    void SetRecalcMode(int32_t value) override;
    int32_t GetRecalcVersionOption() override;
    void SetRecalcVersionOption(int32_t value) override;
    bool GetNeedsRecalc() override;
    void SetNeedsRecalc(bool value) override;
    int32_t ExternalReferenceCount() override;
    double GetSizeFactorFirst() override;
    void SetSizeFactorFirst(double value) override;
    double GetSizeFactorSecond() override;
    void SetSizeFactorSecond(double value) override;
    int32_t GetScreenScaling() override;
    void SetScreenScaling(int32_t value) override;
    std::vector<bool> GetUsedPaletteColors() override;

    // ---- selection and views ----
    bool GetSheetSelected(int32_t sheet) override;
    void SetSheetSelected(int32_t sheet, bool selected) override;
    int32_t GetSheetKind(int32_t sheet) override;
    void SelectCells(const std::vector<TXlsCellRange>& ranges) override;
    std::vector<TXlsCellRange> GetSelectedCells() override;
    void ScrollWindow(int32_t panePosition, int32_t row, int32_t col) override;
    TCellAddress GetWindowScroll(int32_t panePosition) override;
    void FreezePanes(const TCellAddress& cell) override;
    TCellAddress GetFrozenPanes() override;
    void SplitWindow(int32_t x, int32_t y) override;
    void GetSplitWindow(int32_t& x, int32_t& y) override;


    // ---- IRowColSize (the size queries of drawing and anchor code; XlsFileRowsCols.cpp) ----
    IRowColSize& RowColSize() { return FRowColSize; }

    // ---- names and references ----
    int32_t NamedRangeCount() override;
    // The 1-based index of the name of that text in the scope (0 = workbook, n = sheet n), or -1.
    int32_t FindNamedRange(std::u16string_view name, int32_t scopeSheet) override;
    // A defined name in the exchange form, 1-based: its rectangle worked out from its formula and
    // the formula's text. Core error 5 ("NamedRangeIndex") outside 1 .. NamedRangeCount.
    TXlsNamedRange GetNamedRangeByIndex(int32_t index);
    // The first name of that text (any scope) that refers to the 1-based sheet, or to any sheet
    // when referredSheet is 0 or less; an empty value when there is none.
    TXlsNamedRange GetNamedRange(std::u16string_view name, int32_t referredSheet);
    // The name of that text in the scope (0 = workbook, n = sheet n); an empty value when there is
    // none or when referredSheet (> 0) is not the sheet it refers to.
    TXlsNamedRange GetNamedRangeByName(std::u16string_view name, int32_t referredSheet, int32_t scopeSheet);
    // Adds a name, or replaces the one of the same text and scope; its 1-based index.
    int32_t AddNamedRange(const TXlsNamedRange& range);
    // Replaces the name at the 1-based index.
    void ModifyNamedRange(int32_t index, const TXlsNamedRange& range);
    // Through the linked-file set (TLinkedFiles::Resolve); null without one.
    TExcelFile* GetLinkedFile(std::u16string_view fileName) override;
    // The set is shared with the copies CloneWithoutSelection makes; null removes it.
    void SetLinkedFiles(std::shared_ptr<TLinkedFiles> files) { FLinkedFiles = std::move(files); }
    TLinkedFiles* LinkedFiles() const { return FLinkedFiles.get(); }
    void GetExternSheetDetails(int32_t externSheet, bool& isExternal, std::u16string& book,
                               std::u16string& firstSheetName, std::u16string& lastSheetName) override;
    // Adds the formula of the current cell to the attached list (nothing without one); kind 3
    // brings the cells the attached collector holds.
    void ReportUnsupportedFormula(int32_t kind, std::u16string_view text) override;
    bool HasUnsupportedFormulaList() const { return FUnsupportedFormulas != nullptr; }
    // The list (not owned) is attached only when setList is true, the collector (not owned)
    // always; null detaches.
    void SetUnsupportedFormulaList(TUnsupportedFormulaList* list, TCellAddressCollector* collector, bool setList);
    // The cell whose formula is handled next, kept in the attached list.
    void SetUnsupportedFormulaCell(const TCellAddress& cell);
    // IFormulaWorkbook: a reader could not convert the formula of a 1-based cell.
    void ReportUnreadableFormula(int32_t sheet, int32_t row, int32_t col, std::u16string_view text) override;
    // The file's own user-defined functions; the lookups ask the process-wide first list, then
    // this one, then the process-wide last list. Null when none has the name.
    TUserFunctionList& UserFunctions() { return *FUserFunctions; }
    TUserDefinedFunctionPtr FindUserFunction(std::u16string_view name);
    TUserDefinedFunctionPtr FindUserFunctionAlt(std::u16string_view name);
    // The numbers of the active sheet's cells in the 1-based ranges (formula results included),
    // in row and then column order, with their sum; with a duplicate collector, every value met
    // again (text compared without regard to ASCII case) is recorded with the cell first holding it.
    void CollectRangeValues(std::span<const TXlsCellRange> ranges, std::vector<double>& values, double& sum,
                            TDuplicateValues* duplicates = nullptr);
    // Minimum, maximum, count and sum of those numbers (0 for min and max without any).
    void CollectRangeStats(std::span<const TXlsCellRange> ranges, double& min, double& max, int64_t& count,
                           double& sum);

    // ---- formulas as public tokens, names and references (XlsFileFormulaTokens.cpp) ----
    // The cell's formula as public tokens (an empty list for a cell without a formula).
    TTokenListPtr GetFormulaTokens(int32_t sheet, int32_t row, int32_t col);
    // The formula text parsed for the 1-based sheet, as public tokens.
    TTokenListPtr ConvertFormulaTextToTokens(int32_t sheet, std::u16string_view formula);
    // Stores the tokens as the cell's formula, keeping the cell's XF.
    void SetFormulaTokens(int32_t sheet, int32_t row, int32_t col, const TTokenList& tokens);
    // The tokens as formula text ("=..."), read against the active sheet.
    std::u16string ConvertTokensToFormulaText(const TTokenList& tokens);
    // The name's parsed tokens (owned by the name); nullptr with invalid set for an index outside
    // 1 .. NamedRangeCount, and with addIn set (and the name given) for a name that stands for a
    // function.
    const TParsedTokenList* GetNameFormulaTokens(int32_t index, std::u16string& name, bool& invalid, bool& addIn);
    // The same through an EXTERNSHEET entry (0-based name index): an entry into this workbook
    // answers as GetNameFormulaTokens; another book's gives no tokens, its name and book.
    const TParsedTokenList* GetExternNameFormulaTokens(int32_t externSheet, int32_t nameIndex, bool& invalid,
                                                       bool& external, int32_t& supBook, std::u16string& name,
                                                       std::u16string& book);
    // The value of a name whose formula is a constant or a reference to one cell (sheetName: the
    // sheet a reference without one is read on; empty for the active sheet). #N/A for an index
    // outside the names, an add-in function or a name without tokens; core error 22 for any
    // other formula, which only a calculation engine could answer.
    TCellValue EvaluateName(int32_t index, std::u16string_view sheetName);
    // The workbook's defined names, for callers that look names up the way formulas do.
    TNameRecordList& GetNameList();
    // Adds or replaces a name of that text and 1-based scope (0: the workbook) defined by " ";
    // its 0-based index.
    int32_t AddNameFromText(std::u16string_view name, int32_t scopeSheet, int32_t optionFlags);
    // The EXTERNSHEET entry a sheet reference text names ("Sheet1", "Sheet1:Sheet3",
    // "[Book.xlsx]Sheet1"), found or added; local tells whether it is this workbook's.
    int32_t ParseSheetReference(std::u16string_view text, bool rangeAllowed, bool linkedFileBook, bool& local);
    int32_t GetExternSheetIndexByNames(std::u16string_view book, std::u16string_view firstSheet,
                                       std::u16string_view lastSheet) override;
    // The file name of the 1-based external book (the self reference not counted).
    std::u16string GetLinkFileName(int32_t index);
    void SetLinkFileName(int32_t index, std::u16string_view fileName);

    // ---- IPublicTokenWorkbook ----
    IFormulaWorkbook& TokenFormulaWorkbook() override { return *this; }
    bool TokenDates1904() override;
    void GetTokenSheetNames(int32_t externSheet, std::u16string& book, std::u16string& firstSheet,
                            std::u16string& lastSheet) override;
    bool GetTokenName(int32_t nameIndex, std::u16string& name, std::u16string& scopeSheet) override;
    void GetTokenExternName(int32_t externSheet, int32_t nameIndex, std::u16string& name, std::u16string& sheet,
                            std::u16string& book) override;
    int32_t GetTokenSheetIndex(std::u16string_view sheet) override { return GetSheetIndex(sheet, true); }
    void GetTokenExternNameIndex(std::u16string_view book, std::u16string_view sheet, std::u16string_view name,
                                 int32_t& externSheet, int32_t& nameIndex) override;
    bool FindAddInName(std::u16string_view name, int32_t& externSheet, int32_t& nameIndex) override;

    // ---- printing (XlsFilePrinting.cpp) ----
    // The active sheet's headers and footers, whole and by default text (setting a default text
    // turns the odd/even and first-page variants off).
    THeaderAndFooter GetPageHeaderFooter();
    void SetPageHeaderFooter(const THeaderAndFooter& value);
    std::u16string PageHeader();
    void SetPageHeader(std::u16string_view text);
    std::u16string PageFooter();
    void SetPageFooter(std::u16string_view text);
    // A header or footer text as HTML (HeaderFooterToHtml) the way the active sheet prints it on
    // the page the state describes, in the workbook's normal font and colours; an empty date, time
    // or sheet name of the state prints the current date, the current time and the active sheet's
    // name. Core error 2 without an open file; an empty text gives an empty result.
    std::u16string GetPageHeaderFooterAsHtml(std::u16string_view text, std::u16string_view fileName,
                                             const THeaderFooterRenderState& state);
    bool PrintGridLines();
    void SetPrintGridLines(bool value);
    bool PrintHeadings();
    void SetPrintHeadings(bool value);
    bool PrintHCentered();
    void SetPrintHCentered(bool value);
    bool PrintVCentered();
    void SetPrintVCentered(bool value);
    bool PrintToFit();
    void SetPrintToFit(bool value);
    // SETUP values; while the sheet has no printer data the defaults (1 copy, 100 dpi, paper 0,
    // portrait for worksheets), and a setter first gives it printer data.
    int32_t PrintCopies();
    void SetPrintCopies(int32_t value);
    int32_t PrintXResolution();
    void SetPrintXResolution(int32_t value);
    int32_t PrintYResolution();
    void SetPrintYResolution(int32_t value);
    int32_t PrintOptions();
    void SetPrintOptions(int32_t value);
    bool PrintLandscape();
    void SetPrintLandscape(bool value);
    // 100 when the stored scale is 0 or less.
    int32_t PrintScale();
    void SetPrintScale(int32_t value);
    NullableInt32 PageStart();
    void SetPageStart(NullableInt32 value);
    int32_t PrintNumberHorizontalPages();
    void SetPrintNumberHorizontalPages(int32_t value);
    int32_t PrintNumberVerticalPages();
    void SetPrintNumberVerticalPages(int32_t value);
    int32_t PrintPaperSize();
    void SetPrintPaperSize(int32_t value);
    // The paper of PrintPaperSize, or of the printer driver's settings when the table has no size
    // for it; empty when neither gives a width and a height.
    TPaperDimensions PrintPaperDimensions();
    // Unset side margins read 19 mm (left, right) and 25 mm (top, bottom).
    TXlsMargins GetPrintMargins();
    void SetPrintMargins(const TXlsMargins& margins);
    TPrinterDriverSettings GetPrinterDriverSettings();
    // Empty settings remove them.
    void SetPrinterDriverSettings(const TPrinterDriverSettings& settings);
    // The kind comes from the picture's first bytes; no bytes remove the background.
    void SetSheetBackground(std::span<const uint8_t> picture);
    // A bitmap comes back as PNG; Unknown and no bytes without a background.
    TXlsImgType GetSheetBackground(std::vector<uint8_t>& picture);
    // Manual page breaks: a row (column) break lies after that 1-based row (column), which may be
    // 0 .. the sheet's row (column) count.
    int32_t HPageBreakCount();
    int32_t VPageBreakCount();
    bool HasHPageBreak(int32_t row);
    bool HasVPageBreak(int32_t col);
    void InsertHPageBreak(int32_t row, bool keepsPosition);
    void InsertVPageBreak(int32_t col, bool keepsPosition);
    void DeleteHPageBreak(int32_t row);
    void DeleteVPageBreak(int32_t col);
    void ClearPageBreaks();
    // Keep-together levels: a level on a row binds it to the next one, so rows row1 .. row2 stay
    // on one page; columns col1 .. col2 both take the level. Without replace, levels only grow.
    void KeepRowsTogether(int32_t row1, int32_t row2, int32_t level, bool replace);
    void KeepColsTogether(int32_t col1, int32_t col2, int32_t level, bool replace);
    int32_t GetKeepRowsTogether(int32_t row);
    int32_t GetKeepColsTogether(int32_t col);
    bool HasKeepRowsTogether();
    bool HasKeepColsTogether();
    // Each row's level (rows 1 .. RowCount) written as a number into the column, and each
    // column's (1 .. ColCount) into the row, with the XF; for looking at the levels on the sheet.
    void DumpKeepRowsTogether(int32_t col, int32_t xf);
    void DumpKeepColsTogether(int32_t row, int32_t xf);

    // ---- merged cells and hyperlinks (XlsFileMergedLinks.cpp) ----
    // 1-based ranges. The merged block of a cell, or the cell itself.
    TXlsCellRange GetCellMergedRange(int32_t row, int32_t col);
    // Blocks that overlap the range are absorbed into it, repeatedly, before it is added.
    void MergeCells(int32_t row1, int32_t col1, int32_t row2, int32_t col2);
    // Removes the blocks whose bounds equal the range.
    void UnmergeCells(int32_t row1, int32_t col1, int32_t row2, int32_t col2);
    // Removes the blocks inside (mode 1) or meeting (mode 0) the range.
    void UnmergeAllInRange(int32_t row1, int32_t col1, int32_t row2, int32_t col2, int32_t mode);
    TXlsCellRange GetMergedRangeByIndex(int32_t index);
    // The block after the running index (which moves on), or an empty range past the last.
    TXlsCellRange NextMergedRange(int32_t& index);
    THyperLink GetHyperLink(int32_t index);
    void SetHyperLink(int32_t index, const THyperLink& value);
    TXlsCellRange GetHyperLinkCellRange(int32_t index);
    // Ranges are widened over the merged blocks of their corners before they are stored.
    void SetHyperLinkCellRange(int32_t index, const TXlsCellRange& range);
    // The 0-based position the list gives the new link.
    int32_t AddHyperLink(const TXlsCellRange& range, const THyperLink& value);
    void DeleteHyperLink(int32_t index);
    // The links that meet (mode 0) or lie in (mode 1) the range, with their 1-based ranges.
    void LoopHyperLinks(const TXlsCellRange& range, int32_t mode,
                        const std::function<void(const THyperLink&, const TXlsCellRange&)>& callback);

    // ---- protection (XlsFileProtection.cpp) ----
    // A password makes the file write-reserved with its verifier and the user name; none removes
    // the reservation and the read-only recommendation.
    void SetModifyPassword(std::optional<std::u16string_view> password, bool readOnlyRecommended,
                           std::u16string_view userName);
    void SetWorkbookPassword(std::u16string_view password, const TWorkbookProtectionOptions& options);
    void SetSharedWorkbookPassword(std::u16string_view password, const TSharedWorkbookProtectionOptions& options);
    void SetSheetPassword(std::u16string_view password, const TSheetProtectionOptions& options);
    int32_t ProtectedRangeCount();
    TProtectedRange GetProtectedRange(int32_t index);
    // Names are checked as the list checks them (core errors 169, 171, 172).
    void AddProtectedRange(const TProtectedRange& range);
    void DeleteProtectedRange(int32_t index);
    void ClearProtectedRanges();
    // The workbook has both a write reservation and a file-sharing record.
    bool WriteProtected();
    // The file-sharing record recommends opening read-only; the setter makes the record (without
    // user or password) when the workbook has none.
    bool ReadOnlyRecommended();
    void SetReadOnlyRecommended(bool value);
    // A password that is set, with the structure or the windows protected.
    bool WorkbookPasswordProtected();
    // The flag records make what they lack.
    TWorkbookProtectionOptions WorkbookProtectionOptions();
    void SetWorkbookProtectionOptions(const TWorkbookProtectionOptions& options);
    bool SharedWorkbookPasswordProtected();
    TSharedWorkbookProtectionOptions SharedWorkbookProtectionOptions();
    void SetSharedWorkbookProtectionOptions(const TSharedWorkbookProtectionOptions& options);
    // The active sheet's protection record marks it protected.
    bool SheetIsProtected();
    TSheetProtectionOptions SheetProtectionOptions();
    void SetSheetProtectionOptions(const TSheetProtectionOptions& options);

    // ---- document properties (XlsFileDocProperties.cpp) ----
    // Ids up to 65535 read the summary property set, 65535 + n id n of the document-summary set
    // (65550: the company); empty without such a property.
    std::u16string GetDocumentPropertyText(int32_t propertyId);
    // The package's property texts where the file has them, else GetDocumentPropertyText.
    std::u16string GetStandardDocumentProperty(int32_t propertyId);
    void SetStandardDocumentProperty(int32_t propertyId, std::u16string_view text);
    std::vector<int32_t> GetUsedDocumentProperties(bool onlyStandard);
    std::vector<std::u16string> GetCustomPropertyNames();
    bool GetCustomProperty(std::u16string_view name, TDocumentCustomProperty& value);
    // An empty value removes the property; a linked one keeps the value as its link target.
    void SetCustomProperty(std::u16string_view name, int32_t type, bool linked, std::u16string_view value);
    // Forgets every property and drops the summary stream from the kept compound file.
    void ClearDocumentProperties();
    TFileProps& FileProps() { return *FFileProps; }
    // The compound file of a binary workbook read from a "Workbook" stream, without that stream's
    // data: kept so that the file can be written back with its other streams. Empty otherwise.
    const std::vector<uint8_t>& KeptStreams() const { return *FKeptStreams; }

    // ---- comments (XlsFileComments.cpp) ----
    // Comments of the active sheet by 1-based row and column, or by 1-based row and 1-based
    // position among the row's comments. Box anchors are 1-based here, as every anchor of this
    // interface. An empty author given to SetComment keeps the author of the note it replaces.
    int32_t CommentRowCount();
    int32_t CommentCountInRow(int32_t row);
    TRichString GetCommentByIndex(int32_t row, int32_t position);
    int32_t GetCommentColumn(int32_t row, int32_t position);
    // The empty rich string for a cell without comment.
    TRichString GetComment(int32_t row, int32_t col);
    void SetCommentByIndex(int32_t row, int32_t position, bool deleteIfEmpty, const TCommentProperties* properties,
                           const TRichString& text);
    void SetComment(int32_t row, int32_t col, bool deleteIfEmpty, const TCommentProperties* properties,
                    std::u16string_view author, const TRichString& text);
    // The text in one Tahoma 9-point run; an empty text deletes the comment.
    void SetComment(int32_t row, int32_t col, std::u16string_view text, const TCommentProperties* properties = nullptr);
    ICommentProperties GetCommentPropertiesByIndex(int32_t row, int32_t position);
    // Null for a cell without comment.
    ICommentProperties GetCommentProperties(int32_t row, int32_t col);
    void SetCommentPropertiesByIndex(int32_t row, int32_t position, const TCommentProperties& properties);
    void SetCommentProperties(int32_t row, int32_t col, const TCommentProperties& properties);
    // The author of a cell's comment; empty without comment.
    std::u16string GetCommentAuthor(int32_t row, int32_t col);

    // ---- pictures and drawing objects (XlsFileObjects.cpp) ----
    // Objects are numbered 1 .. ObjectCount in the drawing's anchor order, pictures 1 .. ImageCount
    // in its picture order. An object path holding "\", "@" or "|" names the object instead of
    // the index, which is then not checked. Anchors are 1-based.
    int32_t ImageCount();
    int32_t ObjectCount() override;
    // The picture's bytes in file form written to stream; kind: the type when nothing is written.
    // usesObjectIndex/byObject: the index counts objects, not pictures; fillPicture: the picture
    // of the object's fill instead of the picture itself.
    TXlsImgType GetImageData(int32_t index, std::u16string_view objectPath, TStream& stream, bool usesObjectIndex,
                             bool fillPicture, bool byObject, TXlsImgType kind = TXlsImgType::Unknown) override;
    std::vector<uint8_t> GetImageData(int32_t imageIndex, TXlsImgType& kind);
    std::u16string GetImageName(int32_t imageIndex);
    IImageProperties GetImageProperties(int32_t imageIndex);
    void SetImage(int32_t imageIndex, std::u16string_view objectPath, std::span<const uint8_t> bytes,
                  bool usesObjectIndex, TXlsImgType kind);
    // Adds a picture to the active sheet; the new object's index.
    int32_t AddImage(std::span<const uint8_t> bytes, TXlsImgType kind, const TImageProperties& properties);
    void DeleteImage(int32_t imageIndex);
    // The picture's bytes become the blank placeholder (one white pixel, BMP).
    void ClearImage(int32_t imageIndex);
    int32_t ObjectIndexOfImage(int32_t imageIndex);
    // -1 when the object is no picture.
    int32_t ImageIndexOfObject(int32_t objectIndex);
    std::u16string GetObjectName(int32_t objectIndex);
    void SetObjectName(int32_t objectIndex, std::u16string_view objectPath, std::u16string_view name);
    // -1 for an object without shape record.
    int64_t GetObjectShapeId(int32_t objectIndex);
    // "@" and the name when exactly one object has it; empty otherwise.
    std::u16string FindObjectPath(std::u16string_view name);
    // The 1-based object whose shape (or a shape inside it) has the id; -1 when none.
    int32_t FindObjectByShapeId(int64_t shapeId);
    TClientAnchor GetObjectAnchor(int32_t objectIndex, std::u16string_view objectPath = {});
    void SetObjectAnchor(int32_t objectIndex, std::u16string_view objectPath, const TClientAnchor& anchor);
    // The shape and its children, anchors 1-based.
    IShapeProperties GetObjectProperties(int32_t objectIndex, std::u16string_view objectPath = {},
                                         bool withOptions = true) override;
    // Null when no shape has the id.
    IShapeProperties GetObjectPropertiesByShapeId(int64_t shapeId, bool withOptions = true);
    // The description of the object (picture, comment box or other object), anchors 1-based.
    IImageProperties GetObjectDescription(int32_t objectIndex);
    // html is an HTML fragment (bold, italic, font and heading tags, entities), its runs starting
    // from the Normal style's font; font sizes 1 to 7 are HTML's steps.
    void SetObjectText(int32_t objectIndex, std::u16string_view objectPath, std::u16string_view html) override;
    void DeleteObject(int32_t objectIndex, std::u16string_view objectPath = {}) override;
    void SendObjectToBack(int32_t objectIndex);
    void BringObjectToFront(int32_t objectIndex);
    void BringObjectForward(int32_t objectIndex);
    void SendObjectBackward(int32_t objectIndex);
    void SetObjectPropertyString(int32_t objectIndex, std::u16string_view objectPath, int32_t optionId,
                                 std::u16string_view text);
    void SetObjectPropertyInt(int32_t objectIndex, std::u16string_view objectPath, int32_t optionId, int32_t value);
    // Stored as a fixed-point number: signed integral part in the high word, the fraction in
    // 1/65536 (truncated) in the low word.
    void SetObjectPropertyFixed(int32_t objectIndex, std::u16string_view objectPath, int32_t optionId, double value);
    // Sets or clears bit (0..15) of a Boolean option, with its use bit.
    void SetObjectPropertyBool(int32_t objectIndex, std::u16string_view objectPath, int32_t optionId, bool value,
                               int32_t bit);
    // The raw value of a shape option; defaultValue when the shape has none.
    uint32_t GetObjectPropertyInt(int32_t objectIndex, std::u16string_view objectPath, int32_t optionId,
                                  uint32_t defaultValue = 0);
    // The 1-based objects anchored inside (or over) the 1-based range.
    std::vector<int32_t> GetObjectsInRange(const TXlsCellRange& range);

    // ---- form controls (XlsFileObjects.cpp) ----
    // A linked cell decides the state where it holds a value the rules read; else the control's
    // own state answers.
    TCellAddress GetObjectLinkedCell(int32_t objectIndex, std::u16string_view objectPath = {});
    int32_t GetCheckboxState(int32_t objectIndex, std::u16string_view objectPath = {});
    void SetCheckboxState(int32_t objectIndex, std::u16string_view objectPath, int32_t state);
    bool IsRadioButtonChecked(int32_t objectIndex, std::u16string_view objectPath = {});
    // Checks, in every group of option buttons on the active sheet, the button whose place the
    // group's linked cell holds, and clears the others (an empty or #N/A cell clears them all);
    // groups without a linked cell or with no number in it stay as they are.
    void UpdateRadioButtonsFromLinkedCells();
    void SetRadioButtonChecked(int32_t objectIndex, std::u16string_view objectPath, bool checked);
    int32_t GetComboBoxSelection(int32_t objectIndex, std::u16string_view objectPath = {});
    void SetComboBoxSelection(int32_t objectIndex, std::u16string_view objectPath, int32_t selection);
    int32_t GetSpinValue(int32_t objectIndex, std::u16string_view objectPath = {});
    void SetSpinValue(int32_t objectIndex, std::u16string_view objectPath, int32_t value);

    // ---- object and control editing (XlsFileObjectEditing.cpp, XlsFileControls.cpp) ----
    // Null properties change nothing; else the picture takes their anchor, name and settings.
    void SetImageProperties(int32_t imageIndex, const TImageProperties* properties);
    // A shape of the properties (1-based anchor; geometry object, else the "shapeGeom" XML text);
    // the new object's index, -1 on a sheet that is neither a worksheet nor a chart sheet.
    int32_t AddAutoShape(const TShapeProperties* shapeProperties);
    void SetObjectDrawingText(int32_t objectIndex, std::u16string_view objectPath,
                              const TDrawingRichString& text) override;
    void SetObjectRichText(int32_t objectIndex, std::u16string_view objectPath, const TRichString& text) override;
    void SetObjectPropertyHyperlink(int32_t objectIndex, std::u16string_view objectPath, int32_t optionId,
                                    const TDrawingHyperlink& link);
    // A cleared address or range unlinks; the control's formulas are texts on the active sheet.
    void SetObjectLinkedCell(int32_t objectIndex, std::u16string_view objectPath, const TCellAddress& cell);
    void SetObjectMacro(int32_t objectIndex, std::u16string_view objectPath, std::u16string_view macro);
    void SetObjectInputRange(int32_t objectIndex, std::u16string_view objectPath, const TCellAddressRange& range);
    std::u16string GetObjectInputRange(int32_t objectIndex, std::u16string_view objectPath = {});
    // No checks: an object the index or path does not name is left alone.
    void SetObjectFormula(int32_t objectIndex, std::u16string_view objectPath, std::u16string_view formula);
    // The scroll settings of spinners and scroll bars (Value is the current position).
    using TSpinProperties = TScrollBarData;
    TSpinProperties GetSpinProperties(int32_t objectIndex, std::u16string_view objectPath = {});
    void SetSpinProperties(int32_t objectIndex, std::u16string_view objectPath, const TSpinProperties& spin);
    // New controls on the active sheet at a 1-based anchor; each gives its object index.
    int32_t AddCheckbox(const TClientAnchor& anchor, const TRichString& text, std::u16string_view name,
                        const TCellAddress& linkedCell, int32_t state);
    int32_t AddRadioButton(const TClientAnchor& anchor, const TRichString& text, std::u16string_view name);
    int32_t AddGroupBox(const TClientAnchor& anchor, const TRichString& text, std::u16string_view name);
    int32_t AddComboBox(const TClientAnchor& anchor, std::u16string_view name, int32_t selectedItem,
                        const TCellAddressRange& inputRange, const TCellAddress& linkedCell);
    int32_t AddListBox(const TClientAnchor& anchor, std::u16string_view name, int32_t selectedItem,
                       int32_t selectionType, const TCellAddressRange& inputRange, const TCellAddress& linkedCell);
    int32_t AddLabel(const TClientAnchor& anchor, const TRichString& text, std::u16string_view name);
    int32_t AddButton(const TClientAnchor& anchor, const TRichString& text, std::u16string_view macro,
                      std::u16string_view name);
    int32_t AddSpinner(const TClientAnchor& anchor, std::u16string_view name, const TCellAddress& linkedCell,
                       const TSpinProperties& spin);
    int32_t AddScrollBar(const TClientAnchor& anchor, std::u16string_view name, const TCellAddress& linkedCell,
                         const TSpinProperties& spin);

    // ---- header and footer pictures (XlsFileHeaderImages.cpp) ----
    // Sections 0 left header .. 5 right footer; page kinds 0 every page, 1 first, 2 even.
    TXlsImgType GetHeaderFooterImage(int32_t section, int32_t page, TStream& stream);
    IHeaderOrFooterImageProperties GetHeaderFooterImageProperties(int32_t section, int32_t page);
    // Null bytes delete the section's picture; else it is replaced or added.
    void SetHeaderFooterImage(int32_t section, int32_t page, const THeaderOrFooterImageProperties& properties,
                              TXlsImgType kind, const std::vector<uint8_t>* bytes);
    // A stored picture (a blip record) written in file form.
    static void SaveBlipToStream(std::span<const uint8_t> blip, TXlsImgType kind, TStream& stream);

    // ---- theme (XlsFileTheme.cpp) ----
    // Theme indexes 256..259 stand for 0..3 except in the raw variants.
    TDrawingColor GetThemeColorRaw(int32_t themeIndex);
    void SetThemeColor(int32_t themeIndex, const TDrawingColor& color);
    void SetThemeColorRaw(int32_t themeIndex, const TDrawingColor& color);
    // The scheme colour (4..11, 256..259) and tint nearest to color.
    int32_t NearestThemeColor(TUIColor color, double& tint);
    // Kind 1 the major fonts, 2 the minor ones (GetThemeFont counts the other way); null else.
    const TThemeFont* GetThemeFonts(int32_t kind);
    void SetThemeFonts(int32_t kind, const TThemeFont& fonts);
    ITheme GetThemeCopy();
    void SetTheme(ITheme theme);

    // ---- sheet for reading ----
    // Makes the 1-based sheet the one the active-sheet operations answer for, without selecting it
    // in the workbook window (the model dump reads every sheet this way); returns the previous one.
    int32_t SetReadingSheet(int32_t sheet);

    // ---- IDrawingTextWorkbook and ICommentBoxWorkbook (drawing text and new comment boxes;
    // XlsFileDrawing.cpp) ----
    TTbuFont GetDefaultFont() override { return DefaultFont(); }
    IColorWorkbook* TextColorWorkbook() override { return this; }
    IThemeFontWorkbook* TextThemeFonts() override { return this; }
    // The merged block of the active sheet holding the cell, 1-based; false without an open sheet.
    bool GetCellMergedRange(int32_t row, int32_t col, int32_t& top, int32_t& left, int32_t& bottom,
                            int32_t& right) override;
    IRowColSize* CommentBoxSizes() override { return &FRowColSize; }

    // ---- IFormatWorkbook (the number-format engine's callbacks) ----
    bool GetDates1904() const override;
    bool GetHideZeroValues() const override;
    TUIColor GetPaletteColor(int32_t index) const override;

    // ---- IFormulaWorkbook (the formula parser's and text output's callbacks) ----
    TFunctionCache& FunctionCache() override;
    int32_t ResolveSheetReference(std::u16string_view sheetText, bool fileReading) override;
    int32_t ExternSheetCount() override;
    int32_t GetLocalExternSheet(int32_t sheetIndex) override;
    bool ExternSheetLostItsSheets(int32_t externSheet) override;
    std::u16string GetSheetReferenceText(int32_t externSheet, bool fileForm, bool bareBookRef) override;
    int32_t FindName(std::u16string_view name, int32_t sheetIndex) override;
    int32_t AddName(std::u16string_view name) override;
    bool AllowUnknownNames() override { return TExcelFile::AllowUnknownNames(); }
    bool LimitFormulaStrings() override {
        return (ErrorActions & ErrorActionLongFormulaString) != 0 && !IgnoreMissingParts;
    }
    bool FindUserFunction(std::u16string_view name, std::u16string& registeredName, bool& insideWorkbook) override;
    // The 0-based index of the function-type defined name of that text (a macro of the workbook),
    // added when missing; flag makes a new one a hidden name standing for #NAME?.
    int32_t FindOrAddAddInFunction(std::u16string_view name, bool flag) override;
    std::u16string GetNameText(int32_t externSheet, int32_t nameIndex, bool fileForm) override;
    void ResolveExternName(std::u16string_view prefix, std::u16string_view name, bool fileReading,
                           int32_t& externSheet, int32_t& nameIndex) override;
    std::u16string GetBookPrefix(int32_t externSheet, bool fileForm) override;
    const std::vector<TTableColumnDefinition>* GetTableColumns(int32_t externSheet,
                                                             std::u16string_view tableName) override;
    bool IsThisWorkbook(int32_t externSheet) override;
    std::u16string GetTableNameAtCell(int32_t sheet, int32_t row, int32_t col) override;
    void AddInFunction(std::u16string_view name, int32_t& externSheet, int32_t& nameIndex) override;

    // ---- sheet features: data validation, autofilter and conditional formats of the active sheet
    // (XlsFileSheetFeatures.cpp); tables, table styles and the pivot count (XlsFileTables.cpp);
    // custom XML, the macro project, kept streams and parts, connections (XlsFileKeptParts.cpp);
    // the format a cell shows (XlsFileSheetFeatures.cpp). Rows, columns, ranges and indexes 1-based.
    int32_t DataValidationCount();
    void ClearDataValidation();
    // The range leaves every validation; validations left without ranges go.
    void ClearDataValidationRange(const TXlsCellRange& range);
    // The formulas are read relative to the range's top-left cell; the range leaves the other
    // validations first.
    void AddDataValidation(const TXlsCellRange& range, const TDataValidationInfo& info);
    // The validation of the cell (formulas as text, measured from the cell) and, when asked, the
    // range of it that holds the cell; the empty settings and the null range when none does.
    TDataValidationInfo GetDataValidation(int32_t row, int32_t col, TXlsCellRange* range = nullptr);
    TDataValidationInfo GetDataValidationByIndex(int32_t index);
    std::vector<TXlsCellRange> GetDataValidationRanges(int32_t index);
    // Stores the value, checks the sheet's validations for the cell and puts the old value back
    // unless keepIfValid is set and the value passed (also when the check raises). The 1-based
    // validation that failed, or -1. Only validations whose conditions are constants or a list
    // of constants are checked: one whose condition needs a formula evaluated raises a core
    // exception saying it is not supported. Empty values pass where blanks are allowed.
    int32_t SetCellValueIfValid(int32_t row, int32_t col, bool keepIfValid, const TCellValue& value);
    // The cells holding a value that fails the validation, in range and row order; at most
    // maxCount of them (0: all). Cells that hold nothing are not checked.
    std::vector<TCellAddress> FindInvalidCells(int32_t index, int32_t maxCount);
    std::vector<TCellAddress> FindInvalidCellsOnSheet(int32_t sheet, int32_t maxCount);
    std::vector<TCellAddress> FindInvalidCellsInWorkbook(int32_t maxCount);

    void SetAutoFilter(int32_t row, int32_t firstCol, int32_t lastCol);
    void RemoveAutoFilter();
    bool HasAutoFilter();
    bool HasAutoFilterAt(int32_t row, int32_t col);
    // The null range without an autofilter.
    TXlsCellRange GetAutoFilterRange();

    int32_t ConditionalFormatCount();
    // Core error 28 naming "nil" for a range without value, 3 and 4 for corners outside the
    // sheet, before anything changes. The 0-based position of the new block.
    int32_t AddConditionalFormat(const TConditionalFormatDefinition& definition);
    void SetConditionalFormat(int32_t index, const TConditionalFormatDefinition& definition);
    TConditionalFormatDefinition GetConditionalFormat(int32_t index);
    void DeleteConditionalFormat(int32_t index);
    void ClearConditionalFormats();

    // Tables: looked up by name ignoring case across the workbook; GetTable and GetTableAtCell give
    // nothing for a name or cell without one; GetTableSheet raises core error 16.
    std::optional<TTableDefinition> GetTable(std::u16string_view name);
    int32_t GetTableSheet(std::u16string_view name);
    bool HasTable(std::u16string_view name);
    // The active sheet's table at the 1-based position.
    TTableDefinition GetTableByIndex(int32_t index);
    std::optional<TTableDefinition> GetTableAtCell(int32_t sheet, int32_t row, int32_t col);
    // A table over the definition's range on the active sheet; its name is made unique against
    // the tables and defined names of the workbook. Adapter errors 96-99 for headers and names
    // that cannot make a table.
    void AddTable(const TTableDefinition& definition);
    // The table of the definition's name takes its comment, style, flags and column names.
    void SetTable(const TTableDefinition& definition);
    // The name made unique comes back; formulas and names that referred to the table follow.
    std::u16string RenameTable(std::u16string_view oldName, std::u16string_view newName);
    void DeleteTable(std::u16string_view name);
    void ClearTables();
    int32_t TableCount();
    int32_t SheetTableCount();
    // The active sheet's binary pivot views plus its package pivot tables.
    int32_t PivotTableCount();

    // The workbook's own table styles; GetTableStyle also resolves the built-in names.
    int32_t TableStyleCount();
    std::optional<TTableStyleDefinition> GetTableStyle(std::u16string_view name);
    bool HasTableStyle(std::u16string_view name);
    TTableStyleDefinition GetTableStyleByIndex(int32_t index);
    // Adds the style, or replaces the workbook's style of its name; its elements' formats index
    // the workbook's differential formats. Core errors 200 and 156 for an empty or long name.
    void SetTableStyle(const TTableStyleDefinition& style);
    // Core error 201 for a name the workbook's styles lack, 202 for a new name another holds.
    void RenameTableStyle(std::u16string_view oldName, std::u16string_view newName);
    void DeleteTableStyleByIndex(int32_t index);
    void DeleteTableStyle(std::u16string_view name);
    void ClearTableStyles();

    int32_t CustomXmlCount();
    void AddCustomXmlPart(const TCustomXmlPart& part);
    TCustomXmlPart GetCustomXmlPart(int32_t index);
    void DeleteCustomXmlPart(int32_t index);
    // The workbook's XML maps become a copy of maps (null: emptied).
    void SetXmlMaps(const IXmlMap* maps);
    // A count of the workbook's XML maps: which = 1 the embedded schemas, 2 the maps that bind
    // them to cells; core error 5 for any other selector.
    int32_t GetXmlMapsValue(int32_t which);

    // The macro project: the bytes a package kept, or the macro storage of the compound file a
    // binary workbook came from as a compound file of its own; empty without one.
    bool HasVbaProject();
    void SetVbaProject(std::span<const uint8_t> bytes);
    std::vector<uint8_t> GetVbaProject();
    void RemoveVbaProject();
    bool HasUserNames();
    void RemoveUserNames();
    bool HasPackageParts();
    void ClearPackageParts();
    // The package's connections part read on request; null without one.
    std::shared_ptr<TDataConnections> GetDataConnections();

    // The format the cell shows: base (the cell's own format when not initialised) with the style
    // of a table over the cell (when includeTables) and the sheet's conditional formats applied.
    TTbuFormat GetCellVisibleFormat(int32_t row, int32_t col, bool includeTables = true,
                                    const TTbuFormat& base = TTbuFormat::InitEmpty());

private:
    // A kept compound file rewritten without the named streams or storages.
    void DropKeptStreams(std::span<const std::u16string> names);
    // Package VBA project bytes; shared with copies as the model is.
    std::shared_ptr<std::vector<uint8_t>> FVbaProject = std::make_shared<std::vector<uint8_t>>();

protected:
    std::unique_ptr<TExcelFile> Clone() override;

private:
    // Makes a model built here the open workbook (AdoptWorkbook).
    void AdoptLoaded(std::shared_ptr<TWorkbook> workbook, TWorkbookFileFormat format);

    // The options of the text open in progress (null: the defaults).
    const TTextOpenOptions* FTextOptions = nullptr;
    void LoadTextStream(TStream& stream);
    // One imported field; false ends the import.
    bool StoreTextCell(int32_t row, int32_t col, const std::u16string& text);
    // In virtual mode: the start event with the active sheet as the only one (false when the
    // handler names another), and one imported field as a cell event (false ends the import).
    bool StartVirtualImport();
    bool FireImportedCell(int32_t row, int32_t col, TCellValue value, int32_t xf);
    bool StoreConvertedCell(int32_t row, int32_t col, const std::u16string& text,
                            std::span<const std::u16string> dateFormats);
    bool StoreField(int32_t row, int32_t col, int32_t formatIndex, const std::u16string& text,
                    std::span<const int32_t> columnFormats, std::span<const std::u16string> dateFormats);

    // A formula value of a cell: parsed for the cell's sheet and stored (XlsFileCellEditing.cpp).
    void SetFormulaValue(TCellList& cells, int32_t sheet, int32_t row, int32_t col, int32_t xf,
                         const TCellValue& value);
    // Every cell of the 0-based range a table formula; the first one holds the TABLE record.
    void WriteDataTable(TCellList& cells, const TXlsCellRange& range, const TCellAddress& rowInput,
                        const TCellAddress& colInput, int32_t xf);
    // The XF whose format is that of xf with another number format text (found or added).
    int32_t XFWithNumberFormat(int32_t xf, const std::u16string& formatText);

    // The container of the object an index or path names (index checked unless the path names
    // it), and its shape's property table (adapter error 20 without one).
    TEscherContainerRecord* ObjectContainer(int32_t objectIndex, std::u16string_view objectPath);
    TEscherOPTRecord& ObjectOptions(int32_t objectIndex, std::u16string_view objectPath);
    // The OBJ record side of a control (adapter error 20 for an object without one), and an
    // option button's 1-based place in its group (0 outside groups).
    TMsObj& ObjectControl(int32_t objectIndex, std::u16string_view objectPath);
    // Adds the control the properties describe (1-based anchor) to the active sheet's drawing.
    int32_t AddControl(const TObjectProperties& properties);
    // A control formula's text parsed for the active sheet; null for an empty text.
    std::unique_ptr<TParsedTokenList> ParseControlFormula(std::u16string_view text);
    int32_t RadioButtonPosition(TMsObj& button);
    // The cell a control links to, as GetObjectLinkedCell gives it.
    TCellAddress LinkedCellOf(const TMsObj& obj);

    // ---- argument checks, in the order every operation makes them ----
    // The active sheet once the 1-based hyperlink index is checked against HyperLinkCount.
    TSheet& CheckedLinkIndex(int32_t index);
    void CheckFileOpen() const;
    void CheckWorkbookLoaded() const;
    static void CheckRowAndCol(int32_t row, int32_t col);
    // A cell written must lie inside the grid of the file's own format where that is smaller
    // than the model's (Pocket Excel); raised before anything changes.
    void CheckCellInFileGrid(int32_t row, int32_t col) const;
    void CheckSheet(int32_t sheet) const;
    TWorkbookGlobals& Globals() const;
    TSheet& SheetAt(int32_t sheet) const; // 1-based, checked
    // SheetAt's error for a sheet number it refuses.
    [[noreturn, gnu::cold]] void RaiseNoSuchSheet(int32_t sheet) const;
    TCellList* CellsOf(int32_t sheet) const;
    // The 0-based sheet a range edit changes (0: the active one), checked; marks the need to recalculate.
    int32_t EditedSheet(int32_t sheet);

    // How formula values read through this object give their text (reference style, or none).
    TFormulaReadOptions FileFormulaReadOptions() const;
    // A cell's value with its formula text whatever the file's read options: to be written back.
    TCellValue CellValueToWriteBack(int32_t row, int32_t col, int32_t& xf);

    // ---- virtual mode ----
    void FireStartReading(TVirtualCellStartReadingEventArgs& args) override;
    void FireCellRead(TVirtualCellReadEventArgs& args) override;
    // A reader for a load into workbook when VirtualMode is set, else null.
    std::unique_ptr<TVirtualReader> NewVirtualReader(TWorkbook& workbook);
    // After a load in virtual mode: the strings no cell kept go.
    void FinishVirtualLoad();
    TVirtualReader* FVirtualReader = nullptr;

    // ---- opening ----
    // OpenStream without the end-of-reading event (new files load their template through it).
    void LoadStream(TStream& stream, TWorkbookFileFormat format);
    void CheckOpenStream(TStream& stream);
    void OpenDetected(TStream& stream, TWorkbookFileFormat format);
    // One small function per loader; each clears the model, loads, and activates.
    void LoadBiff8(TOle2File& ole);
    void LoadBiff5(TOle2File& ole);
    void LoadBiff2To4(TStream& stream);
    // After a BIFF2-5 load: each note becomes a comment whose box is sized to its text
    // (XlsFileComments.cpp).
    void SizeOldCommentBoxes();
    // An encrypted package is decrypted first (the password state of the protection object).
    void LoadXlsx(TStream& stream, bool encrypted);
    void RunXlsxLoader(TStream& package, std::unique_ptr<TEncryptionData> encryption);
    void LoadPxl(TStream& stream);
    // The password state of one load, which also tells this object the encryption method.
    std::unique_ptr<TEncryptionData> NewEncryptionData();
    // Builds a new model through load and makes it the open workbook; the previous one stays
    // when load raises.
    void LoadIntoNewWorkbook(TWorkbookFileFormat format, const std::function<void(TWorkbook&)>& load);
    void ActivateLoadedSheet(TWorkbookFileFormat format);
    // Forgets everything a failed open may have left: no active sheet, an empty model.
    void ResetToNoFile() noexcept;
    // What the last open read of the file's kind goes; set again by the load that follows.
    void ForgetFileKind() noexcept;

    // The sheet names as the reference texts of formulas read them.
    class TSheetNames final : public TSheetNameSource {
    public:
        explicit TSheetNames(const TXlsFile& file) : FFile(file) {}
        int32_t SheetCount() const override;
        std::u16string SheetName(int32_t index) const override;

    private:
        const TXlsFile& FFile;
    };
    TSheetNames FSheetNames{*this};

    // The compiled number format of a cell XF, for showing cells. Each XF keeps the format index
    // and the text its format was compiled from, and the format list's stamp of then: while the
    // XF names the same index and the stamp holds, the text is the same and is not looked at.
    // A text that follows the culture is compared each time; one that changed is compiled again.
    const TNumberFormat& ShownFormat(int32_t xf);
    struct TShownFormat {
        uint64_t Stamp = 0; // 0: compare the text
        int32_t FormatIndex = -1;
        bool General = false; // Format->ShowsNumbersInGeneral(), asked once
        std::u16string Text;
        std::shared_ptr<const TNumberFormat> Format;
    };
    std::vector<TShownFormat> FShownFormats;
    std::u16string FFormatScratch;

    // ---- cell formats and styles ----
    // The result of the last masked change, for cells that share a source XF.
    struct TMaskedFormatCache {
        bool Valid = false;
        int32_t SourceXF = 0;
        int32_t ResultXF = -1; // -1: the mask changed nothing
    };
    void ApplyMaskedFormatToCell(TSheet& sheet, int32_t row, int32_t col, const TTbuFormat& format,
                                 const TTbuApplyFormat& mask, TMaskedFormatCache& cache);
    int32_t FRecalcMode = 0;
    bool FNeedsRecalc = false;
    int32_t FRecalcVersionOption = 0;

    // ---- rows and columns ----
    TSheet& ActiveSection() const; // checked: a sheet is active
    // The same after the check of a 1-based row or column.
    TSheet& ActiveSectionForRow(int32_t row) const;
    TSheet& ActiveSectionForCol(int32_t col) const;
    // One row's or column's outline walk (XlsFileRowsCols.cpp).
    class TOutlineAxis;
    bool SummaryRowsBelow() const;
    bool SummaryColsRight() const;
    class TRowColSize final : public IRowColSize {
    public:
        explicit TRowColSize(TXlsFile& file) : FFile(file) {}
        int32_t GetDefaultRowHeightEx(bool fromFont) override;
        bool IsEmptyRow(int32_t row) override { return FFile.IsEmptyRow(row); }
        int32_t GetRowHeightHiddenZero(int32_t row, bool hiddenIsZero) override;
        int32_t GetColWidthHiddenZero(int32_t col, bool hiddenIsZero) override;
        TCachedFontWidth GetCachedFontWidth() override { return FCachedFontWidth; }
        const TCachedFontWidth& GetCachedFontWidthValue() const { return FCachedFontWidth; }
        void SetCachedFontWidth(const TCachedFontWidth& value) override { FCachedFontWidth = value; }
        int32_t GetDefaultColWidth() override;
        void SetDefaultColWidth(int32_t value) override;
        bool GetShowFormulaText() override;
        void SetShowFormulaText(bool value) override;
        TTbuFont DefaultFont() override;
        double GetSizeFactorFirst() override { return FFile.SizeFactorFirst; }
        void SetSizeFactorFirst(double value) override;
        double GetSizeFactorSecond() override { return FFile.SizeFactorSecond; }
        void SetSizeFactorSecond(double value) override;
        int32_t GetScreenScaling() override { return FFile.FScreenScaling; }
        void SetScreenScaling(int32_t value) override;

    private:
        TXlsFile& FFile;
        TCachedFontWidth FCachedFontWidth;
    };
    TRowColSize FRowColSize{*this};
    double SizeFactorFirst = 1.0;
    double SizeFactorSecond = 1.0;
    int32_t FScreenScaling = 100;
    // The sheet whose cell is being shown: its hide-zeros setting applies, not the active one's.
    const TSheet* FShownSection = nullptr;
    // ---- printing, merged cells, protection, document properties ----
    // After a BIFF8 load from a "Workbook" stream: the compound file without that stream's data.
    void KeepOtherStreamsAfterLoad(TOle2File& ole);
    // What the previous file's properties left: holders, cached sets and kept streams.
    void ForgetDocumentProperties();
    // Shared with the copies CloneWithoutSelection makes, as the model is.
    std::shared_ptr<TFileProps> FFileProps = std::make_shared<TFileProps>();
    std::shared_ptr<std::vector<uint8_t>> FKeptStreams = std::make_shared<std::vector<uint8_t>>();

    std::shared_ptr<TWorkbook> FWorkbook;
    int32_t FActiveSheet = 0; // 1-based; 0 while no file is open
    TSheet* FActiveSection = nullptr;
    std::u16string FActiveFileName;
    // The name of the file being opened, for messages raised while it loads.
    std::u16string FLoadingFileName;
    TWorkbookFileFormat FFileFormat = TWorkbookFileFormat::Xls;
    // Set when a load (or an adopted model) completed; the "workbook loaded" check reads it.
    bool FLoaded = false;
    bool FHasMacros = false;
    int32_t FBiffGeneration = 0;
    int32_t FPxlVersion = 0;
    bool FStrictOoxml = false;
    bool FLoadFlag = false;
    std::shared_ptr<TLinkedFiles> FLinkedFiles;
    TUnsupportedFormulaList* FUnsupportedFormulas = nullptr;
    TCellAddressCollector* FAddressCollector = nullptr;
    std::shared_ptr<TUserFunctionList> FUserFunctions = std::make_shared<TUserFunctionList>();
    TEncryptionMethod FEncryptionMethod = TEncryptionMethod::None;
};

} // namespace tabulo
