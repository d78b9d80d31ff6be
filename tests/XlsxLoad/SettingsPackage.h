/*
 * Builds the text of a minimal xlsx package part by part and zips it in memory, so a test supplies
 * only the XML it is about. The shorter package builder forwards to the longer one, which fills in
 * the content types, both relationship levels, the workbook and the sheet. Every argument is
 * pasted into the XML as it stands, so callers pass well-formed, already escaped text. The small
 * relationship helpers produce text to hand to these builders or to use in packages built
 * elsewhere.
 */
#pragma once
// Packages of one sheet built in memory around a few settings elements, for the tests of the
// worksheet-settings readers.
#include <string>
#include <vector>

#include "Xlsx/ZipBuilder.h"

namespace tabulo::test {

inline constexpr char SettingsMain[] = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
// It has no trailing slash: a relationship type made from it needs one added, as in "/worksheet".
inline constexpr char SettingsRel[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// A package of one sheet "Sheet1" whose root holds settings (after its empty sheetData) and whose
// relationships are sheetRels (Relationship elements).
inline std::string Relationships(const std::string& items) {
    return "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" + items +
           "</Relationships>";
}

// The same with more parts; the workbook relates to "xl/externalLinks/externalLinkN.xml" as rId1N
// for every such part given, and workbookXml goes into the workbook element after its sheets; the
// sheet's cells are sheetData.
inline std::string SettingsPackageWith(const std::string& settings, std::vector<TTestEntry> parts,
                                       const std::string& workbookXml, const std::string& sheetRels = "",
                                       const std::string& sheetData = "<sheetData/>");

inline std::string SettingsPackage(const std::string& settings, const std::string& sheetRels = "",
                                   const std::string& names = "") {
    // The order changes here: names comes last in this function but is the third argument of the
    // longer one, before sheetRels. Both are strings, so a swap would still compile.
    return SettingsPackageWith(settings, {}, names, sheetRels);
}

// The default arguments stand only on the declaration above, since C++ does not allow them to be
// given again here.
inline std::string SettingsPackageWith(const std::string& settings, std::vector<TTestEntry> parts,
                                       const std::string& names, const std::string& sheetRels,
                                       const std::string& sheetData) {
    // Extra parts get no override of their own: one ending in .xml is typed application/xml, and
    // an extension other than rels or xml has no type declared.
    const std::string types =
        "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
        "<Override PartName=\"/xl/workbook.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
        "<Override PartName=\"/xl/worksheets/sheet1.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/></Types>";
    const std::string rels =
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
        "officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>";
    const std::string workbook = std::string("<workbook xmlns=\"") + SettingsMain + "\" xmlns:r=\"" + SettingsRel +
                                 "\"><sheets><sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/></sheets>" + names +
                                 "</workbook>";
    std::string links;
    for (const TTestEntry& e : parts) {
        const std::string prefix = "xl/externalLinks/externalLink";
        // The rfind from position 0 is a starts-with test; the second test drops names that go on
        // into a deeper folder.
        if (e.Name.rfind(prefix, 0) != 0 || e.Name.find('/', prefix.size()) != std::string::npos) continue;
        // The 4 is the length of ".xml", which the name must end in:
        // "xl/externalLinks/externalLink2.xml" has 34 characters, less 29 of prefix and 4, leaving
        // "2" and the id rId12.
        const std::string n = e.Name.substr(prefix.size(), e.Name.size() - prefix.size() - 4);
        links += "<Relationship Id=\"rId1" + n + "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                 "relationships/externalLink\" Target=\"externalLinks/externalLink" + n + ".xml\"/>";
    }
    const std::string workbookRels =
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
        "worksheet\" Target=\"worksheets/sheet1.xml\"/>" + links + "</Relationships>";
    // The r prefix is bound on the root, so settings can use r:id without declaring it.
    const std::string sheet = std::string("<worksheet xmlns=\"") + SettingsMain + "\" xmlns:r=\"" + SettingsRel +
                              "\">" + sheetData + settings + "</worksheet>";
    std::vector<TTestEntry> entries{{"[Content_Types].xml", types},
                                          {"_rels/.rels", rels},
                                          {"xl/workbook.xml", workbook},
                                          {"xl/_rels/workbook.xml.rels", workbookRels},
                                          {"xl/worksheets/sheet1.xml", sheet}};
    // Without sheetRels the part is left out altogether, not written empty.
    if (!sheetRels.empty())
        entries.emplace_back("xl/worksheets/_rels/sheet1.xml.rels",
                             "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
                                 sheetRels + "</Relationships>");
    // Moving empties the entries, so this has to follow the loop above that reads their names.
    for (TTestEntry& e : parts) entries.push_back(std::move(e));
    return BuildZip(entries);
}

// The id must match the r:id used in the settings. External mode marks the target as lying outside
// the package, so no part is needed for it.
inline std::string LinkRelationship(const std::string& id, const std::string& target) {
    return "<Relationship Id=\"" + id + "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
           "relationships/hyperlink\" Target=\"" + target + "\" TargetMode=\"External\"/>";
}

} // namespace tabulo::test
