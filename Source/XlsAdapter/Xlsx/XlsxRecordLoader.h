#pragma once
// The package loader: reads the parts of an open xlsx or xlsm package into the workbook model in
// the order the workbook's package load asks for them (workbook part, styles, shared strings,
// then every sheet in workbook order).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Source/XlsAdapter/Drawing/ControlDefinition.h"
#include "Source/XlsAdapter/Features/TableStyles.h"
#include "Source/XlsAdapter/Formulas/StructuredReferences.h"
#include "Source/XlsAdapter/Model/BaseXlsxRecordLoader.h"
#include "Source/XlsAdapter/Model/XlsxWorkbookLoader.h"
#include "Source/XlsAdapter/Xlsx/XlsxExternalLinkPart.h"
#include "Source/XlsAdapter/Xlsx/XlsxTablesPart.h"

namespace tabulo {

class TOpenXmlReader;
class IValueWorkbook;
class IFormulaWorkbook;
class TSheet;
class TTbuChart;
class TCommentLocator;
class TLegacyInfo;

struct TXlsxLoaderSettings {
    // The workbook file object (fonts of rich strings); may be null.
    IValueWorkbook* File = nullptr;
    // Resolves sheets, names and functions while formulas are parsed. Null: formula cells keep
    // their cached results as plain values and defined names keep no formula.
    IFormulaWorkbook* FormulaWorkbook = nullptr;
    // For reports and messages.
    std::u16string FileName;
    // Tolerant loading: over-long number formats are kept and reported.
    bool RecoveryMode = false;
    // A defined name whose formula does not parse fails the load (else it gets #REF!).
    bool RaiseOnInvalidNames = false;
    // The pixel width of the default font's digit, for default column widths.
    double DigitWidth = 7;
    // A strict package: its comments tie to drawing shapes by shape id.
    bool Strict = false;
    // Percent: the screen the pixel offsets of legacy drawings' controls were measured on.
    int32_t ScreenScaling = 100;
    // Takes the bytes of the workbook's VBA project part; without it the part is not read.
    std::function<void(std::vector<uint8_t>)> VbaProject;
    // For a loader that reads fragments rather than a workbook: the globals whose theme the
    // fragment's scheme colours name (a workbook load sets its own). May be null.
    TWorkbookGlobals* Globals = nullptr;
};

class TXlsxRecordLoader final : public TXlsxWorkbookLoader, public TBaseXlsxRecordLoader {
public:
    // reader: an open package (not owned; must outlive the loader).
    TXlsxRecordLoader(TOpenXmlReader& reader, TXlsxLoaderSettings settings);
    ~TXlsxRecordLoader() override;

    void LoadWorkbookPart(TWorkbookGlobals& globals, std::vector<std::u16string>& externalLinkIds,
                          std::vector<std::u16string>& definedNameFormulas, bool& macroEnabled,
                          bool& isTemplate) override;
    void LoadCoreProperties(TFileProps* props) override;
    void LoadExtendedProperties(TFileProps* props) override;
    void LoadCustomProperties(TFileProps* props) override;
    void LoadCustomXmlParts(TWorkbookGlobals& globals) override;
    void LoadCustomDataParts(TWorkbookGlobals& globals) override;
    void LoadUserCustomization(TWorkbookGlobals& globals) override;
    void LoadTaskPanes(TWorkbookGlobals& globals) override;
    void LoadOtherParts(TWorkbookGlobals& globals) override;
    void LoadExternalLink(TWorkbookGlobals& globals, const std::u16string& relationshipId) override;
    void ParseDefinedNames(TWorkbookGlobals& globals, const std::vector<std::u16string>& formulas) override;
    void LoadStyles(TWorkbookGlobals& globals) override;
    void LoadConnections(TWorkbookGlobals& globals) override;
    void LoadXmlMaps(TWorkbookGlobals& globals) override;
    void LoadSharedStrings() override;
    void BeginSheet() override {}
    void LoadSheet(const std::u16string& relationshipId, TSheetList& sheets, TWorkbookGlobals& globals) override;
    void LoadVbaProject() override;
    TEncryptionData* GetEncryptionData() override { return nullptr; }

    // Table references whose tables were not known while formulas were read; resolved by the
    // file object once the workbook is complete.
    TPendingStructRefList& GetPendingStructRefs() override { return FPending; }
    void LoadObjectProperties(std::shared_ptr<TObjectProperties>& object) override;
    void LoadShapeText(TTxPr& body, TObjectTextProperties* textSettings) override;
    void LoadDrawing(TTbuChart* chartSection, int32_t sheetIndex, TChartShapePropsList& shapes,
                     std::u16string_view relationshipId) override;
    void LoadTheme(TThemeRecord& themeRecord, bool fromPackage) override;
    std::unique_ptr<TPageSetup> ReadPageSetup() override;
    void ReadDxfs(TDXFRecordList& dxfs) override;
    void ReadTableStyles(TXlsxTableStyleRecordList& styles, int32_t dxfOffset) override;
    void ResolvePendingStructRefs();

private:
    // ReadKeepingWhatWasRead with the load's file name; a break of a relationships part passes on
    // (the package's structure cannot be read past it).
    template <class F> bool KeepWhatWasRead(F&& read);
    void ReadSheetRoot(TSheet& sheet, TWorkbookGlobals& globals, int32_t sheetIndex, bool macroSheet);
    void ReadChartSheetRoot(TTbuChart& sheet, TWorkbookGlobals& globals, int32_t sheetIndex);
    TXlsxTablesTarget TablesTarget(TSheet& sheet, TWorkbookGlobals& globals, int32_t sheetIndex);
    // The sheet's VML parts: comment shapes into comments, other objects into legacy.
    void ReadSheetLegacyDrawings(TSheet& sheet, TWorkbookGlobals& globals, TCommentLocator& comments,
                                 TLegacyInfo& legacy);

    TOpenXmlReader& FReader;
    TXlsxLoaderSettings FSettings;
    TPendingStructRefList FPending;
    // Column formulas of tables, parsed once every table is known.
    std::vector<TPendingTableFormula> FTableFormulas;
    // The globals of this load: the workbook part names them, the shared strings go there.
    TWorkbookGlobals* FGlobals = nullptr;
    // The drawing parts the sheet being read names, read once its root is done.
    std::vector<std::u16string> FDrawingIds;
    // The form controls and embedded objects the sheet being read lists, by shape id, and its
    // header/footer legacy drawings.
    TControlDefinitions FControlDefinitions;
    std::vector<std::u16string> FHeaderFooterDrawingIds;
    // Its legacy (VML) drawing parts.
    std::vector<std::u16string> FLegacyDrawingIds;
    // The line and column of each defined name's element in the workbook part, by name index.
    std::vector<std::pair<int64_t, int64_t>> FDefinedNamePlaces;
    // The sheets each linked book's part lists, against which the sheets formulas add are told.
    std::vector<TXlsxListedSheets> FListedSheets;
};

// The factory through which the model reads xlsx fragments (themes of THEME records, the built-in
// themes). XlsxRecordLoaderFactory registers it for the model on first use.
class TXlsxRecordLoaderFactory final : public TBaseXlsxRecordLoaderFactory {
public:
    std::unique_ptr<TBaseXlsxRecordLoader> CreateLoader(TOpenXmlReader& reader, IValueWorkbook* file) override;
    void LoadThemeFromPackage(TThemeRecord& themeRecord, std::span<const uint8_t> package) override;
    // The built-in themes of the resource "EmptyThemes_zip", parsed once per process.
    const TThemeRecord* BuiltInTheme(int32_t version) override;
    // The built-in table styles of the resource "PresetTableStyles_xml", read once per process.
    const TBuiltinTableStyleDictionary* BuiltinTableStyles() override;
};

TXlsxRecordLoaderFactory& XlsxRecordLoaderFactory();

} // namespace tabulo
