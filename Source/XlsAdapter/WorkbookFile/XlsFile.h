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
#include <string>
#include <string_view>
#include <vector>

#include "Source/Core/NumberFormat/NumberFormat.h"
#include "Source/XlsAdapter/Formulas/FormulaWorkbook.h"
#include "Source/XlsAdapter/Drawing/ShapeStyles.h"
#include "Source/XlsAdapter/Model/EncryptionData.h"
#include "Source/XlsAdapter/Model/FileFormats.h"
#include "Source/XlsAdapter/Model/ExternalReferences.h"
#include "Source/XlsAdapter/Model/NamedRange.h"
#include "Source/XlsAdapter/WorkbookFile/ExcelFile.h"

namespace tabulo {

class TBaseXlsxRecordLoader;
class TCellList;
class TOpenXmlReader;
class TEncryptionData;
class TOle2File;
class TSheet;
class TWorkbook;
class TWorkbookGlobals;

class TXlsFile final : public TExcelFile,
                       public IFormatWorkbook,
                       public IFormulaWorkbook,
                       public IThemeFontWorkbook,
                       public IShapeThemeWorkbook {
public:
    TXlsFile();
    ~TXlsFile() override;

    // ---- opening ----
    void OpenFile(const std::filesystem::path& fileName, TWorkbookFileFormat format) override;
    void OpenStream(TStream& stream, TWorkbookFileFormat format) override;
    std::u16string ActiveFileName() override { return FActiveFileName; }
    TWorkbookFileFormat FileFormat() override { return FFileFormat; }
    // Whether the last package load found a macro-enabled workbook part.
    bool HasMacros() const { return FHasMacros; }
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

    // The model. Tests and the loaders' callers reach it; null never.
    TWorkbook& Workbook() { return *FWorkbook; }
    // Takes a model that was built elsewhere (tests, converters) as if it had been loaded, and
    // activates its sheet as a load does.
    void AdoptWorkbook(std::unique_ptr<TWorkbook> workbook, TWorkbookFileFormat format);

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

    // ---- names and references ----
    int32_t NamedRangeCount() override;
    // The 1-based index of the name of that text in the scope (0 = workbook, n = sheet n), or -1.
    int32_t FindNamedRange(std::u16string_view name, int32_t scopeSheet);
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
    TExcelFile* GetLinkedFile(std::u16string_view fileName) override;
    void GetExternSheetDetails(int32_t externSheet, bool& isExternal, std::u16string& book,
                               std::u16string& firstSheetName, std::u16string& lastSheetName) override;
    void ReportUnsupportedFormula(int32_t kind, std::u16string_view text) override;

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
    bool AllowUnknownNames() override { return true; }
    std::u16string GetNameText(int32_t externSheet, int32_t nameIndex, bool fileForm) override;
    void ResolveExternName(std::u16string_view prefix, std::u16string_view name, bool fileReading,
                           int32_t& externSheet, int32_t& nameIndex) override;
    std::u16string GetBookPrefix(int32_t externSheet, bool fileForm) override;
    const std::vector<TTableColumnDefinition>* GetTableColumns(int32_t externSheet,
                                                             std::u16string_view tableName) override;
    bool IsThisWorkbook(int32_t externSheet) override;
    std::u16string GetTableAtCell(int32_t sheet, int32_t row, int32_t col) override;
    void AddInFunction(std::u16string_view name, int32_t& externSheet, int32_t& nameIndex) override;

private:
    // ---- argument checks, in the order every operation makes them ----
    void CheckFileOpen() const;
    void CheckWorkbookLoaded() const;
    static void CheckRowAndCol(int32_t row, int32_t col);
    void CheckSheet(int32_t sheet) const;
    TWorkbookGlobals& Globals() const;
    TSheet& SheetAt(int32_t sheet) const; // 1-based, checked
    TCellList* CellsOf(int32_t sheet) const;

    // ---- opening ----
    void CheckOpenStream(TStream& stream);
    void OpenDetected(TStream& stream, TWorkbookFileFormat format);
    // One small function per loader; each clears the model, loads, and activates.
    void LoadBiff8(TOle2File& ole);
    void LoadBiff5(TOle2File& ole);
    void LoadBiff2To4(TStream& stream);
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

    // The compiled number format of a cell XF, for showing cells. Each XF keeps the text its
    // format was compiled from; a format text that changed since is compiled again.
    const TNumberFormat& ShownFormat(int32_t xf);
    struct TShownFormat {
        std::u16string Text;
        std::shared_ptr<const TNumberFormat> Format;
    };
    std::vector<TShownFormat> FShownFormats;
    std::u16string FFormatScratch;

    std::unique_ptr<TWorkbook> FWorkbook;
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
    TEncryptionMethod FEncryptionMethod = TEncryptionMethod::None;
};

} // namespace tabulo
