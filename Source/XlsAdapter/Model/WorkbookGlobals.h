#pragma once
// The globals section of a workbook: everything that is not a sheet. It owns the style model
// (fonts, number formats, style and cell XFs, styles, differential formats, borders, fills,
// palette, table styles, theme), the shared string table, the sheet directory, defined names and
// external references, the drawing groups, the calculation options, workbook protection and the
// workbook-level records that are kept for saving.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Source/Core/Formulas/TokenCache.h"
#include "Source/XlsAdapter/Model/CellStyles.h"
#include "Source/XlsAdapter/Model/DXFRecords.h"
#include "Source/XlsAdapter/Model/DefinedNames.h"
#include "Source/XlsAdapter/Model/ExternalReferences.h"
#include "Source/XlsAdapter/Model/FontRecords.h"
#include "Source/XlsAdapter/Model/FormatRecords.h"
#include "Source/XlsAdapter/Model/Palette.h"
#include "Source/XlsAdapter/Model/SST.h"
#include "Source/XlsAdapter/Model/SectionHolders.h"
#include "Source/XlsAdapter/Model/Sheet.h"
#include "Source/XlsAdapter/Model/SheetDirectory.h"
#include "Source/XlsAdapter/Model/SheetList.h"
#include "Source/XlsAdapter/Model/WorkbookWindow.h"
#include "Source/XlsAdapter/Model/XFList.h"
#include "Source/XlsAdapter/Model/CustomDataStorage.h"
#include "Source/XlsAdapter/Model/KeptParts.h"
#include "Source/XlsAdapter/Model/XmlMap.h"

namespace tabulo {

class IValueWorkbook;
class TThemeRecord;
class TVirtualReader;

// The calculation options. In binary files their six records stand in every sheet substream;
// the last one read wins and every sheet writes them back from here.
class TCalcOptions {
public:
    int32_t CalcMode = 1;
    int32_t CalcCount = 100;
    bool RefModeA1 = true;
    bool Iteration = false;
    double Delta = 0.001;
    bool SaveRecalc = true;

    // CALCMODE, CALCCOUNT, REFMODE, ITERATION, DELTA, SAVERECALC.
    void SaveToStream(IDataStream& writer) const;
    // 42 bytes: five records of 6 bytes and DELTA of 12.
    static constexpr int64_t TotalSize() { return 42; }
};

// Copies every field an XF stores (not its place in a list).
void AssignXF(TXFRecord& target, const TXFRecord& source);

class TWorkbookGlobals : public TBaseSection {
public:
    explicit TWorkbookGlobals(IValueWorkbook* file);
    ~TWorkbookGlobals() override;

    IValueWorkbook* const File;

    TFileEncryption FileEncryption;
    TMiscRecordList MiscAfterCodePage;
    TBoundSheetList SheetDirectory;
    TMiscRecordList MiscAfterCodeName;
    TWorkbookProtection Protection;
    TFontRecordList Fonts;
    TFormatRecordList Formats;
    TXFRecordList StyleXFs;
    TXFRecordList CellXFs;
    TDXFRecordList DXFs;
    TStyleRecordList Styles;
    TTableStyleRecordList TableStyles;
    TXlsxTableStyleRecordList XlsxTableStyles;
    TMiscRecordList MiscAfterPalette;
    TXlsxPivotCacheList PivotCaches;
    // A binary workbook's pivot cache records, with the pivot view, query and data-connection
    // records (DCONREF, DCONNAME, DCONBIN) met among them, as bytes in file order.
    TMiscRecordList PivotRecords;
    // The raw XML text of a package theme part; empty otherwise.
    std::u16string ThemeXml;
    // Never null.
    std::shared_ptr<IXmlMap> XmlMaps = NewXmlMap();
    // The connections part of a package as its XML text; parsed only when asked for.
    std::u16string ConnectionsXml;
    TMiscRecordList MiscBeforeSheets1;
    TMiscRecordList MiscBeforeSheets2;
    TMiscRecordList MiscAfterSheets;
    TReferences References;
    TNameRecordList Names;
    TMiscRecordList MiscAfterNames;
    TDrawingGroup HeaderImages{0x0866, 14};
    TDrawingGroup DrawingGroup{0x00EB, 0};
    TSST SST;
    TMiscRecordList MiscAfterSST1;
    TMiscRecordList MiscAfterSST2;
    TMiscRecordList MiscAfterSST3;
    TBorderList Borders;
    TPatternList Fills;
    TMiscRecordList MiscLast;
    bool IsTemplate = false;
    bool FullCalcOnLoad = false;
    TFunctionCache FunctionCache;
    // Set only while the workbook loads in virtual mode: cells then go to it, not to the sheets.
    TVirtualReader* VirtualReader = nullptr;
    // Kept for the package writer.
    std::vector<std::u16string> XlsxStrings1;
    std::vector<std::u16string> XlsxStrings2;
    std::vector<std::u16string> XlsxStrings3;
    TCalcOptions CalcOptions;
    TRecordPtr<TxBaseRecord> CodePage;
    TRecordPtr<TxBaseRecord> Excel9File;
    TRecordPtr<TxBaseRecord> VbaProject;
    TRecordPtr<TxBaseRecord> NoMacros;
    TRecordPtr<TCodeNameRecord> CodeName;
    TRecordPtr<TxBaseRecord> OleSize;
    // One WINDOW1 per workbook window; the first is the one read and written.
    std::vector<TRecordPtr<TWindow1Record>> Windows;
    bool Backup = false;
    int32_t HideObjects = 0;
    bool Date1904 = false;
    bool PrecisionAsDisplayed = false;
    bool RefreshAll = false;
    TRecordPtr<TBookBoolRecord> BookBool;
    // Null: the default palette.
    TWorkbookPalette Palette;
    TRecordPtr<TClrtClientRecord> ClrtClient;
    bool UsesElfs = false;
    TRecordPtr<TxBaseRecord> CalcThreads;
    TRecordPtr<TxBaseRecord> ForceFullCalculation;
    TRecordPtr<TxBaseRecord> Country;
    TRecordPtr<TRecalcIdRecord> RecalcId;
    TRecordPtr<TxBaseRecord> WOpt;
    TRecordPtr<TBookExtRecord> BookExt;
    // The workbook theme; never null.
    std::unique_ptr<TThemeRecord> Theme;
    TRecordPtr<TxBaseRecord> CompressPictures;
    TRecordPtr<TxBaseRecord> Compat12;
    TRecordPtr<TxBaseRecord> GuidTypeLib;
    TCustomDataStorageList CustomXmlData;
    TCustomDataStorageList CustomDataProperties;
    std::vector<uint8_t> UserCustomization;
    // The package's web-extension task panes, then the other package parts no reader takes, each
    // with the parts below it.
    std::vector<std::unique_ptr<TPartsAndRelationships>> WebExtensionParts;
    std::vector<std::unique_ptr<TPartsAndRelationships>> KeptParts;
    TXlsxTableCache TableCache;
    TCopiedGen CopiedGen;
    std::unique_ptr<TFutureStorage> ExtLists[3];
    // The first elements of the slicer-cache parts the workbook extensions name (the 2009/9 list,
    // and the 2010/11 one), and of its timeline-cache parts, as text.
    std::vector<std::u16string> SlicerCaches;
    std::vector<std::u16string> SlicerCaches2010;
    std::vector<std::u16string> TimelineCaches;
    std::unique_ptr<TXlsxPivotCacheList> ExtPivotCaches[2];
    // Only the file object sets and reads it.
    bool CheckCompatibility = false;

    // ---- loading and fix-ups ----
    void LoadFromStream(TBaseRecordLoader& loader, TRecordPtr<TBOFRecord> bof) override;
    // BOF (when makeBOF), EOF, WINDOW1, a cell XF, the "Normal" style and a font when missing.
    void EnsureRequiredRecords(bool makeBOF);
    // Every XF points to the first border and fill equal to its own.
    void MakeXFsUnique();
    // Pocket Excel: takes over the temporary globals' BOF, strings, references, directory, names,
    // code page and country; appends its cell XFs and fonts and takes its windows.
    void MergeFrom(TWorkbookGlobals& other);

    // ---- sheet directory (0-based) ----
    int32_t SheetCount() const { return SheetDirectory.Count(); }
    std::u16string GetSheetName(int32_t index) const;
    // The name is cleaned first; adapter error 35 for a name another sheet has.
    void RenameSheet(int32_t index, std::u16string_view name);
    TXlsSheetVisible GetSheetVisible(int32_t index) const;
    void SetSheetVisible(int32_t index, TXlsSheetVisible value);
    int32_t GetSheetOptions(int32_t index) const;
    std::u16string GetSheetRelationshipId(int32_t index) const;
    void SetSheetStreamPosition(int32_t index, int64_t position);
    // Adapter error 35 for a name in use.
    void AddBoundSheet(uint32_t sheetId, TRecordPtr<TBoundSheetRecord> record);

    // ---- windows (the first WINDOW1; an empty array is the index error) ----
    // Appends an empty entry for the dispatcher to fill.
    void AddWindow1Slot();
    TWindow1Record& FirstWindow() const;
    int32_t GetActiveTab() const;
    void SetActiveTab(int32_t index);
    int32_t GetFirstVisibleTab() const;
    void SetFirstVisibleTab(int32_t index);
    int32_t GetWindowOptions() const;
    void SetWindowOptions(int32_t flags);

    // ---- styles ----
    // Indexes outside the list read XF 0.
    void GetCellFormat(int32_t cellXF, TTbuFormat& format) const;
    void GetStyleFormat(int32_t styleXF, TTbuFormat& format) const;
    // The style XF index of the named style, replaced or appended.
    int32_t SetStyleFormat(const TTbuFormat& format, std::u16string_view styleName);
    // The style XF of a named style, created from the built-in style when the workbook does not
    // have it yet; -1 for a name that is neither.
    int32_t GetOrCreateParentStyle(std::u16string_view styleName);
    void GetNormalFont(TTbuFont& font) const;
    TUIColor GetPaletteColor(int32_t index) const;
    TUIColor GetPaletteRgb(int32_t index, TUIColor fallback) const;
    int32_t NearestPaletteIndex(TUIColor color) const { return Palette.NearestColorIndex(color); }
    bool IsPaletteColor(TUIColor color) const { return Palette.ContainsColor(color); }
    void SetPaletteColor(int32_t index, TUIColor color) { Palette.SetColor(index, color); }

    // ---- other records ----
    bool HasVbaProject() const { return VbaProject != nullptr; }
    void SetHasVbaProject(bool value);
    std::u16string GetCodeName() const;
    void SetCodeName(std::u16string_view name);
    bool GetBookBool() const;
    void SetBookBool(bool value);
    bool GetHideBordersOfUnselectedTables() const;
    void SetHideBordersOfUnselectedTables(bool value);
    int32_t GetUpdateLinks() const;
    void SetUpdateLinks(int32_t value);
    int32_t GetCalcThreads() const;
    void SetCalcThreads(int32_t value);
    bool GetForceFullCalculation() const { return ForceFullCalculation != nullptr; }
    void SetForceFullCalculation(bool value);
    bool GetCompressPictures() const;
    void SetCompressPictures(bool value);
    bool GetCompat12() const;
    void SetCompat12(bool value);
    void ClearCountry() { Country.reset(); }
    void AddExtList(int32_t which, TRecordPtr<TFutureStorageRecord> record);
    bool HasExtensionData() const;
    int32_t PivotCacheCount() const;
    void ClearPackageParts() { KeptParts.clear(); }
};

} // namespace tabulo
