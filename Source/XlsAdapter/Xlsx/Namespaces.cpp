/*
 * Builds the two tables of Office Open XML URIs, one per family, and translates between them.
 * BuildUri spells the URI of one role; the TOpenXmlNamespaces constructor calls it for each index
 * and enters the text in a reverse map. Translation finds a URI's index in one table and takes the
 * string at that index in the other, so a role must have the same index in both.
 * GetOpenXmlNamespaces owns the two tables.
 */
#include "Source/XlsAdapter/Xlsx/Namespaces.h"

namespace tabulo {

namespace {

using N = TOfficeNamespace;

// Joins a family prefix and a tail. Transitional prefixes carry a year, strict ones do not: index
// 3 gives a URI ending in officeDocument/2006/relationships/styles or in
// officeDocument/relationships/styles. IndexOf compares exactly, so a character changed here makes
// the real URI unknown.
std::u16string BuildUri(bool strict, int32_t index) {
    const std::u16string root = strict ? u"http://purl.oclc.org/ooxml" : u"http://schemas.openxmlformats.org";
    const std::u16string S = root + (strict ? u"/spreadsheetml/" : u"/spreadsheetml/2006/");
    const std::u16string O = root + (strict ? u"/officeDocument/" : u"/officeDocument/2006/");
    // In the strict family this prefix equals O; the transitional family has a separate package
    // branch.
    const std::u16string P = root + (strict ? u"/officeDocument/" : u"/package/2006/");
    const std::u16string D = root + (strict ? u"/drawingml/" : u"/drawingml/2006/");
    // These two names differ between the families in spelling too, hyphens against camel case, so
    // exchanging the prefix alone would not translate them.
    const std::u16string extended = strict ? u"extendedProperties" : u"extended-properties";
    const std::u16string custom = strict ? u"customProperties" : u"custom-properties";
    switch (static_cast<N>(index)) {
    case N::SpreadsheetMain: return S + u"main";
    case N::OfficeDocumentRel: return O + u"relationships/officeDocument";
    case N::SharedStringsRel: return O + u"relationships/sharedStrings";
    case N::StylesRel: return O + u"relationships/styles";
    case N::ExternalLinkPathRel: return O + u"relationships/externalLinkPath";
    case N::ImageRel: return O + u"relationships/image";
    // The empty text keeps slot 6 occupied without giving it a URI; the constructor leaves it out
    // of the reverse map.
    case N::Unused6: return u"";
    case N::ThemeRel: return O + u"relationships/theme";
    case N::RelationshipsNs: return O + u"relationships";
    case N::DrawingMain: return D + u"main";
    case N::SpreadsheetDrawing: return D + u"spreadsheetDrawing";
    case N::ChartNs: return D + u"chart";
    case N::ChartDrawingNs: return D + u"chartDrawing";
    case N::ChartUserShapesRel: return O + u"relationships/chartUserShapes";
    case N::ConnectionsRel: return O + u"relationships/connections";
    case N::XmlMapsRel: return O + u"relationships/xmlMaps";
    case N::QueryTableRel: return O + u"relationships/queryTable";
    case N::ExtendedPropertiesNs: return O + extended;
    case N::ExtendedPropertiesRel: return O + u"relationships/" + extended;
    case N::DocPropsVTypesNs: return O + u"docPropsVTypes";
    case N::CustomPropertiesNs: return O + custom;
    case N::CustomPropertiesRel: return O + u"relationships/" + custom;
    case N::CustomXmlRel: return O + u"relationships/customXml";
    case N::CustomXmlPropsRel: return O + u"relationships/customXmlProps";
    case N::CustomXmlDataPropsNs: return O + u"customXmlDataProps";
    case N::CustomXmlNs: return O + u"customXml";
    case N::PrinterSettingsRel: return O + u"relationships/printerSettings";
    case N::PivotCacheDefinitionRel: return O + u"relationships/pivotCacheDefinition";
    case N::PivotTableRel: return O + u"relationships/pivotTable";
    case N::SpreadsheetMainAgain: return S + u"main";
    case N::TableRel: return O + u"relationships/table";
    case N::HyperlinkRel: return O + u"relationships/hyperlink";
    case N::CommentsRel: return O + u"relationships/comments";
    case N::DrawingRel: return O + u"relationships/drawing";
    case N::WorksheetRel: return O + u"relationships/worksheet";
    case N::DialogsheetRel: return O + u"relationships/dialogsheet";
    case N::ChartsheetRel: return O + u"relationships/chartsheet";
    case N::ChartRel: return O + u"relationships/chart";
    case N::ExternalLinkRel: return O + u"relationships/externalLink";
    case N::OleObjectRel: return O + u"relationships/oleObject";
    case N::ThumbnailRel: return P + u"relationships/metadata/thumbnail";
    case N::TableSingleCellsRel: return O + u"relationships/tableSingleCells";
    }
    // Reached for an index without a case. A role added to the enum but not to the switch would
    // get an empty URI and could not be found by IndexOf.
    return u"";
}

// The main spreadsheet URI, for example, is found as 29, its second entry, and slot 29 of the
// other table holds that family's main URI. A URI missing from the source table, even one already
// in the target family, gives an empty text, not the input unchanged.
std::u16string Translate(bool fromStrict, std::u16string_view uri) {
    const int32_t index = GetOpenXmlNamespaces(fromStrict).IndexOf(uri);
    return index < 0 ? std::u16string() : GetOpenXmlNamespaces(!fromStrict).Uri(index);
}

} // namespace

// Binds a reference field to the slot of the enumerator with the same name: StylesRel becomes
// StylesRel(FUris[3]).
#define TABULO_NS_FIELD(Name) Name(FUris[static_cast<size_t>(N::Name)])

// The fields are bound while the strings are still empty. The body then assigns to those same
// array elements, which do not move, so the fields show the final texts.
TOpenXmlNamespaces::TOpenXmlNamespaces(bool strict)
    : FStrict(strict), TABULO_NS_FIELD(SpreadsheetMain), TABULO_NS_FIELD(OfficeDocumentRel), TABULO_NS_FIELD(SharedStringsRel),
      TABULO_NS_FIELD(StylesRel), TABULO_NS_FIELD(ExternalLinkPathRel), TABULO_NS_FIELD(ImageRel), TABULO_NS_FIELD(ThemeRel),
      TABULO_NS_FIELD(RelationshipsNs), TABULO_NS_FIELD(DrawingMain), TABULO_NS_FIELD(SpreadsheetDrawing),
      TABULO_NS_FIELD(ChartNs), TABULO_NS_FIELD(ChartDrawingNs), TABULO_NS_FIELD(ChartUserShapesRel),
      TABULO_NS_FIELD(ConnectionsRel), TABULO_NS_FIELD(XmlMapsRel), TABULO_NS_FIELD(QueryTableRel),
      TABULO_NS_FIELD(ExtendedPropertiesNs), TABULO_NS_FIELD(ExtendedPropertiesRel), TABULO_NS_FIELD(DocPropsVTypesNs),
      TABULO_NS_FIELD(CustomPropertiesNs), TABULO_NS_FIELD(CustomPropertiesRel), TABULO_NS_FIELD(CustomXmlRel),
      TABULO_NS_FIELD(CustomXmlPropsRel), TABULO_NS_FIELD(CustomXmlDataPropsNs), TABULO_NS_FIELD(CustomXmlNs),
      TABULO_NS_FIELD(PrinterSettingsRel), TABULO_NS_FIELD(PivotCacheDefinitionRel), TABULO_NS_FIELD(PivotTableRel),
      TABULO_NS_FIELD(SpreadsheetMainAgain), TABULO_NS_FIELD(TableRel), TABULO_NS_FIELD(HyperlinkRel),
      TABULO_NS_FIELD(CommentsRel), TABULO_NS_FIELD(DrawingRel), TABULO_NS_FIELD(WorksheetRel),
      TABULO_NS_FIELD(DialogsheetRel), TABULO_NS_FIELD(ChartsheetRel), TABULO_NS_FIELD(ChartRel),
      TABULO_NS_FIELD(ExternalLinkRel), TABULO_NS_FIELD(OleObjectRel), TABULO_NS_FIELD(ThumbnailRel),
      TABULO_NS_FIELD(TableSingleCellsRel) {
    for (int32_t i = 0; i < OfficeNamespaceCount; ++i) {
        FUris[static_cast<size_t>(i)] = BuildUri(strict, i);
        // A URI entered twice keeps the later role.
        if (!FUris[static_cast<size_t>(i)].empty()) FIndex[FUris[static_cast<size_t>(i)]] = i;
    }
}

#undef TABULO_NS_FIELD

// Matches the whole text, case included. The map is keyed by owning strings, so each call makes a
// temporary one.
int32_t TOpenXmlNamespaces::IndexOf(std::u16string_view uri) const {
    auto it = FIndex.find(std::u16string(uri));
    return it == FIndex.end() ? -1 : it->second;
}

// The first call builds both tables, whichever family it asks for; C++ makes the initialization of
// local statics thread-safe. The references last until static objects are destroyed, so a caller
// may keep one.
const TOpenXmlNamespaces& GetOpenXmlNamespaces(bool strict) {
    static const TOpenXmlNamespaces Transitional(false);
    static const TOpenXmlNamespaces Strict(true);
    return strict ? Strict : Transitional;
}

std::u16string TransitionalToStrict(std::u16string_view uri) { return Translate(false, uri); }
std::u16string StrictToTransitional(std::u16string_view uri) { return Translate(true, uri); }

} // namespace tabulo
