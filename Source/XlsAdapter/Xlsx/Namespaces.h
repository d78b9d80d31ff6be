/*
 * Gives each known URI a role number that is the same in the transitional and strict families. A
 * TOpenXmlNamespaces holds the texts of one family and answers both ways: from role to URI by
 * field, operator or index, and from URI to role through a map. The translation functions join the
 * two directions across the families. The part names at the end do not depend on the family.
 */
#pragma once
// Namespace and relationship-type URIs of Office Open XML packages, in the transitional family
// (ECMA-376) and the strict family (ISO/IEC 29500), with translation between the two.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tabulo {

// The values count up from 0 and serve as array indexes. A new role also needs a larger
// OfficeNamespaceCount, a case in BuildUri and, for access by name, a reference field with its
// initializer.
enum class TOfficeNamespace : int32_t {
    SpreadsheetMain,
    OfficeDocumentRel,
    SharedStringsRel,
    StylesRel,
    ExternalLinkPathRel,
    ImageRel,
    // Holds index 6, so that ThemeRel is 7. It has an empty URI and no field, and IndexOf does not
    // return it.
    Unused6,
    ThemeRel,
    RelationshipsNs,
    DrawingMain,
    SpreadsheetDrawing,
    ChartNs,
    ChartDrawingNs,
    ChartUserShapesRel,
    ConnectionsRel,
    XmlMapsRel,
    QueryTableRel,
    ExtendedPropertiesNs,
    ExtendedPropertiesRel,
    DocPropsVTypesNs,
    CustomPropertiesNs,
    CustomPropertiesRel,
    CustomXmlRel,
    CustomXmlPropsRel,
    CustomXmlDataPropsNs,
    CustomXmlNs,
    PrinterSettingsRel,
    PivotCacheDefinitionRel,
    PivotTableRel,
    // Same URI as SpreadsheetMain. The later entry wins in the reverse map, so IndexOf gives 29
    // for it and not 0; code that compares roles must allow for that.
    SpreadsheetMainAgain,
    TableRel,
    HyperlinkRel,
    CommentsRel,
    DrawingRel,
    WorksheetRel,
    DialogsheetRel,
    ChartsheetRel,
    ChartRel,
    ExternalLinkRel,
    OleObjectRel,
    ThumbnailRel,
    TableSingleCellsRel,
};

// One more than the last enumerator, TableSingleCellsRel = 41. It is written by hand: if it is too
// small, operator[] reaches past the array for the last roles.
inline constexpr int32_t OfficeNamespaceCount = 42;

// One family's table, complete once constructed and offering no way to change it.
class TOpenXmlNamespaces {
    // Declared first: the named fields below refer into the array.
    bool FStrict;
    std::array<std::u16string, OfficeNamespaceCount> FUris;
    // From URI to index. It has 40 keys for the 42 slots: the empty one is left out and the main
    // spreadsheet URI counts once.
    std::unordered_map<std::u16string, int32_t> FIndex;

public:
    explicit TOpenXmlNamespaces(bool strict);

    bool Strict() const { return FStrict; }
    // Does no range check; the argument must be a real enumerator.
    const std::u16string& operator[](TOfficeNamespace ns) const { return FUris[static_cast<size_t>(ns)]; }
    // Checks the range: the -1 of a failed IndexOf turns into a huge size_t and makes at() throw
    // std::out_of_range.
    const std::u16string& Uri(int32_t index) const { return FUris.at(static_cast<size_t>(index)); }
    // The role of a URI of this family, -1 when it is not in the table.
    int32_t IndexOf(std::u16string_view uri) const;

    // Each field below is another name for a string in FUris, the same object operator[] returns,
    // and lives as long as the table.
    const std::u16string& SpreadsheetMain;
    const std::u16string& OfficeDocumentRel;
    const std::u16string& SharedStringsRel;
    const std::u16string& StylesRel;
    const std::u16string& ExternalLinkPathRel;
    const std::u16string& ImageRel;
    const std::u16string& ThemeRel;
    const std::u16string& RelationshipsNs;
    const std::u16string& DrawingMain;
    const std::u16string& SpreadsheetDrawing;
    const std::u16string& ChartNs;
    const std::u16string& ChartDrawingNs;
    const std::u16string& ChartUserShapesRel;
    const std::u16string& ConnectionsRel;
    const std::u16string& XmlMapsRel;
    const std::u16string& QueryTableRel;
    const std::u16string& ExtendedPropertiesNs;
    const std::u16string& ExtendedPropertiesRel;
    const std::u16string& DocPropsVTypesNs;
    const std::u16string& CustomPropertiesNs;
    const std::u16string& CustomPropertiesRel;
    const std::u16string& CustomXmlRel;
    const std::u16string& CustomXmlPropsRel;
    const std::u16string& CustomXmlDataPropsNs;
    const std::u16string& CustomXmlNs;
    const std::u16string& PrinterSettingsRel;
    const std::u16string& PivotCacheDefinitionRel;
    const std::u16string& PivotTableRel;
    const std::u16string& SpreadsheetMainAgain;
    const std::u16string& TableRel;
    const std::u16string& HyperlinkRel;
    const std::u16string& CommentsRel;
    const std::u16string& DrawingRel;
    const std::u16string& WorksheetRel;
    const std::u16string& DialogsheetRel;
    const std::u16string& ChartsheetRel;
    const std::u16string& ChartRel;
    const std::u16string& ExternalLinkRel;
    const std::u16string& OleObjectRel;
    const std::u16string& ThumbnailRel;
    const std::u16string& TableSingleCellsRel;

    // A copied table's reference fields would still refer to the strings of the original and
    // dangle once that is gone.
    TOpenXmlNamespaces(const TOpenXmlNamespaces&) = delete;
    TOpenXmlNamespaces& operator=(const TOpenXmlNamespaces&) = delete;

};

// The shared table of a family, built on first use and read-only afterwards.
const TOpenXmlNamespaces& GetOpenXmlNamespaces(bool strict);
// The URI with the same role in the other family; empty when the URI is not in the table.
std::u16string TransitionalToStrict(std::u16string_view uri);
// Searches the strict table alone, so a URI that is already transitional gives an empty text too.
std::u16string StrictToTransitional(std::u16string_view uri);

// Part names the package writers use.
namespace TOpenXmlPartNames {
// The names are absolute, with a leading slash.
inline constexpr std::u16string_view Workbook = u"/xl/workbook.xml";
inline constexpr std::u16string_view SharedStrings = u"/xl/sharedStrings.xml";
inline constexpr std::u16string_view Connections = u"/xl/connections.xml";
inline constexpr std::u16string_view XmlMaps = u"/xl/xmlMaps.xml";
// A stem with neither number nor extension, so not a whole part name by itself.
inline constexpr std::u16string_view QueryTable = u"/xl/queryTables/queryTable";
inline constexpr std::u16string_view Styles = u"/xl/styles.xml";
inline constexpr std::u16string_view Theme = u"/xl/theme/theme1.xml";
inline constexpr std::u16string_view ThemeOfThemePackage = u"/theme/theme/theme1.xml";
inline constexpr std::u16string_view VbaProject = u"/xl/vbaProject.bin";
inline constexpr std::u16string_view CoreProperties = u"/docProps/core.xml";
inline constexpr std::u16string_view ExtendedProperties = u"/docProps/app.xml";
inline constexpr std::u16string_view CustomProperties = u"/docProps/custom.xml";
inline constexpr std::u16string_view ThemeManager = u"/theme/theme/themeManager.xml";
} // namespace TOpenXmlPartNames

} // namespace tabulo
