/*
 * Connects the model to the xlsx readers for pieces smaller than a workbook: themes, shape text,
 * drawings, page setups, differential formats and table styles. The loader's methods here hand its
 * open reader to a part reader or a short-lived drawing loader. The factory makes such loaders for
 * packages and bare XML alike, and uses them itself to fill the built-in themes from an embedded
 * zip. Built-in tables are function-local statics, filled on first request and shared afterwards.
 */
#include <map>
#include <mutex>

#include "Platform/Resources/Resources.h"
#include "Source/Core/Foundation/Streams.h"
#include "Source/Core/Values/ValueWorkbook.h"
#include "Source/XlsAdapter/Drawing/ThemeRecord.h"
#include "Source/XlsAdapter/Model/PageSetup.h"
#include "Source/XlsAdapter/Xlsx/OpenXmlReader.h"
#include "Source/XlsAdapter/Xlsx/XlsxChartPart.h"
#include "Source/XlsAdapter/Xlsx/XlsxDrawingLoader.h"
#include "Source/XlsAdapter/Xlsx/XlsxRecordLoader.h"
#include "Source/XlsAdapter/Xlsx/XlsxShapeDefinition.h"
#include "Source/XlsAdapter/Xlsx/XlsxStylesPart.h"
#include "Source/XlsAdapter/Xlsx/XlsxTableStylesPart.h"
#include "Source/XlsAdapter/Xlsx/XlsxWorksheetSettings.h"
#include "Source/XlsAdapter/Xlsx/ZipArchive.h"

namespace tabulo {

void TXlsxRecordLoader::LoadObjectProperties(std::shared_ptr<TObjectProperties>& object) {
    ReadXlsxEmbeddedObjectProps(FReader, FGlobals, object);
}

void TXlsxRecordLoader::LoadShapeText(TTxPr& body, TObjectTextProperties* textSettings) {
    TXlsxDrawingLoader(FReader, FSettings.File).ReadTextBody(body, textSettings);
}

void TXlsxRecordLoader::LoadDrawing(TTbuChart* chartSection, int32_t sheetIndex, TChartShapePropsList& shapes,
                                    std::u16string_view relationshipId) {
    ReadChartUserShapes(FReader, FGlobals, chartSection, sheetIndex, shapes, relationshipId);
}

void TXlsxRecordLoader::LoadTheme(TThemeRecord& themeRecord, bool fromPackage) {
    TXlsxDrawingLoader(FReader, FSettings.File).ReadTheme(themeRecord, fromPackage);
}

std::unique_ptr<TPageSetup> TXlsxRecordLoader::ReadPageSetup() { return ReadXlsxPrintSettings(FReader); }

void TXlsxRecordLoader::ReadDxfs(TDXFRecordList& dxfs) {
    // The qualifier is needed: inside the class the plain name finds this member, which hides the
    // namespace function.
    tabulo::ReadDxfs(FReader, dxfs, FSettings.RecoveryMode, FSettings.FileName);
}

void TXlsxRecordLoader::ReadTableStyles(TXlsxTableStyleRecordList& styles, int32_t dxfOffset) {
    tabulo::ReadTableStyles(FReader, styles, dxfOffset);
}

std::unique_ptr<TBaseXlsxRecordLoader> TXlsxRecordLoaderFactory::CreateLoader(TOpenXmlReader& reader,
                                                                              IValueWorkbook* file) {
    // Apart from File the settings keep their defaults, so a fragment loader has no formula
    // workbook and no globals to name a theme.
    TXlsxLoaderSettings settings;
    settings.File = file;
    // The loader keeps a reference to the reader, so the caller has to destroy the loader first.
    return std::make_unique<TXlsxRecordLoader>(reader, std::move(settings));
}

void TXlsxRecordLoaderFactory::LoadThemeFromPackage(TThemeRecord& themeRecord, std::span<const uint8_t> package) {
    TReadOnlyMemoryStream stream(TByteSpan(package.data(), package.size()));
    bool strict = false;
    // The package's main part is its theme manager, to which the theme part is related.
    TOpenXmlReader reader(stream, strict, true, true, 0, u"", false);
    CreateLoader(reader, nullptr)->LoadTheme(themeRecord, true);
}

namespace {

struct TBuiltInThemes {
    std::map<int32_t, TThemeRecord> ByVersion;
};

TBuiltInThemes LoadBuiltInThemes(TXlsxRecordLoaderFactory& factory) {
    // The position in this array is the kind given to ThemeVersionOf. Kinds 0 and 1 have no file
    // and are skipped, so u"theme2010.xml" has to stay at index 2.
    static constexpr const char16_t* Entries[] = {nullptr, nullptr, u"theme2010.xml", u"theme2013.xml",
                                                  u"theme2016.xml", u"theme2019.xml"};
    TBuiltInThemes themes;
    // Without the resource the table stays empty and BuiltInTheme answers null for any version.
    if (!HasEmbeddedResource(u"EmptyThemes_zip")) return themes;
    TZippyReader zip;
    zip.Open(OpenEmbeddedResource(u"EmptyThemes_zip"));
    for (int32_t kind = 0; kind < 6; ++kind) {
        if (!Entries[kind] || !zip.Exists(Entries[kind])) continue;
        std::unique_ptr<TStream> entry = zip.OpenEntry(Entries[kind]);
        TMemoryStream xml(StreamReadToEnd(*entry));
        std::unique_ptr<TOpenXmlReader> reader = TOpenXmlReader::CreateOpenXmlStreamReader(xml, false);
        TThemeRecord record;
        factory.CreateLoader(*reader, nullptr)->LoadTheme(record, false);
        // The version comes from the entry's position in the array, through ThemeVersionOf.
        record.Theme->SetThemeVersion(ThemeVersionOf(kind));
        themes.ByVersion.insert_or_assign(ThemeVersionOf(kind), std::move(record));
    }
    return themes;
}

} // namespace

const TThemeRecord* TXlsxRecordLoaderFactory::BuiltInTheme(int32_t version) {
    // Initialisation of a local static is thread-safe, and a load that throws is tried again by
    // the next call. The table never changes afterwards, so the returned pointers stay valid.
    static const TBuiltInThemes themes = LoadBuiltInThemes(*this);
    auto it = themes.ByVersion.find(version);
    return it == themes.ByVersion.end() ? nullptr : &it->second;
}

const TBuiltinTableStyleDictionary* TXlsxRecordLoaderFactory::BuiltinTableStyles() {
    static const TBuiltinTableStyleDictionary styles = LoadBuiltinTableStyles(*this);
    return &styles;
}

TXlsxRecordLoaderFactory& XlsxRecordLoaderFactory() {
    static TXlsxRecordLoaderFactory factory;
    static std::once_flag registered;
    // Registration waits for the first call of this function. The model is given the address of a
    // static, which outlives the call.
    std::call_once(registered, [] { RegisterXlsxRecordLoaderFactory(&factory); });
    return factory;
}

} // namespace tabulo
