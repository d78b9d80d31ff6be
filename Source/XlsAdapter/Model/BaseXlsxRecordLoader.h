#pragma once
// Hooks through which the model asks for pieces of xlsx XML to be read (a theme inside a binary
// THEME record, the built-in themes, the DrawingML definition a binary shape stores, shape text, a
// chart's user shapes) without knowing the xlsx loader. The xlsx loader implements them; a factory
// the readers register makes one over a given Open XML reader.
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace tabulo {

class TOpenXmlReader;
class TObjectProperties;
class TObjectTextProperties;
struct TTxPr;
class TTbuChart;
struct TChartShapePropsList;
class TThemeRecord;
class TPageSetup;
class TDXFRecordList;
class TPendingStructRefList;
class IValueWorkbook;
class TXlsxTableStyleRecordList;
class TBuiltinTableStyle;
struct TTableStyleNameLess;

class TBaseXlsxRecordLoader {
public:
    virtual ~TBaseXlsxRecordLoader() = default;
    // The reader holds the small package in which a binary shape stores its DrawingML definition:
    // object becomes the first shape, connector, picture or group of its definition part (left
    // as it was when the package has no such part or it holds none). Not placed on cells.
    virtual void LoadObjectProperties(std::shared_ptr<TObjectProperties>& object) = 0;
    // Reads the current text body element (txBody, rich, txPr) into body; with text settings the
    // body and its first paragraph set their alignment.
    virtual void LoadShapeText(TTxPr& body, TObjectTextProperties* textSettings) = 0;
    // Reads the chart user-shape drawing part that the current part relates to by relationshipId:
    // each anchor appends its props to shapes. With a chart section, the anchored objects go into
    // its drawing and the props hold that drawing's patriarch; without one only the props are read.
    virtual void LoadDrawing(TTbuChart* chartSection, int32_t sheetIndex, TChartShapePropsList& shapes,
                             std::u16string_view relationshipId) = 0;
    // Reads a theme into the record: with fromPackage, the theme part related to the current part
    // (nothing without one); otherwise the reader's current document.
    virtual void LoadTheme(TThemeRecord& themeRecord, bool fromPackage) = 0;
    // Reads the children of the current element that describe printing (headerFooter,
    // pageMargins, pageSetup) into a new page setup, as a chart sheet or a chart's printSettings
    // holds them; other children are skipped.
    virtual std::unique_ptr<TPageSetup> ReadPageSetup() = 0;
    // Reads the current dxfs element.
    virtual void ReadDxfs(TDXFRecordList& dxfs) = 0;
    // Table references whose tables were not known while formulas were read.
    virtual TPendingStructRefList& GetPendingStructRefs() = 0;
    // Reads the current tableStyles element; each element's DXF index is its dxfId plus dxfOffset
    // (the place in the DXF list where the formats of these styles begin).
    virtual void ReadTableStyles(TXlsxTableStyleRecordList& styles, int32_t dxfOffset) = 0;
};

class TBaseXlsxRecordLoaderFactory {
public:
    virtual ~TBaseXlsxRecordLoaderFactory() = default;
    // A loader over the reader (not owned; must outlive the loader); file may be null.
    virtual std::unique_ptr<TBaseXlsxRecordLoader> CreateLoader(TOpenXmlReader& reader, IValueWorkbook* file) = 0;
    // The model cannot open packages: these open the bytes and read the theme through a loader.
    // A zipped package whose theme part is read (library exceptions pass to the caller).
    virtual void LoadThemeFromPackage(TThemeRecord& themeRecord, std::span<const uint8_t> package) = 0;
    // The built-in theme record of a version, parsed once per process; null when there is none.
    virtual const TThemeRecord* BuiltInTheme(int32_t version) = 0;
    // The built-in table styles of the resource "PresetTableStyles_xml", read on first use.
    virtual const std::map<std::u16string, std::unique_ptr<TBuiltinTableStyle>, TTableStyleNameLess>*
    BuiltinTableStyles() {
        return nullptr;
    }
};

// The factory the readers registered; null before (the model then knows no built-in theme).
TBaseXlsxRecordLoaderFactory* RegisteredXlsxRecordLoaderFactory();
void RegisterXlsxRecordLoaderFactory(TBaseXlsxRecordLoaderFactory* factory);

} // namespace tabulo
