/*
 * Answers two questions about the URIs found in a package: whether one is a known URI with a
 * single character changed, and whether a relationship type is one the loaders deal with. The
 * lists behind both answers are built on first use from the transitional and strict namespace
 * tables plus the literals here, and stay unchanged until the program ends. The damage checks
 * compare against ordered vectors and return a pointer into them, while the relationship check is
 * a plain lookup in a hash set.
 */
#include "Source/XlsAdapter/Xlsx/KnownUris.h"

#include <unordered_set>
#include <vector>

#include "Source/XlsAdapter/Xlsx/Namespaces.h"

namespace tabulo {

namespace {

// The vector is a function-local static, built once and const afterwards, so pointers to its
// elements stay valid for later callers. Its order matters too: when several entries are equally
// near, OneCharacterAway returns the earliest, which puts the non-strict table first.
const std::vector<std::u16string>& KnownNamespaceList() {
    static const std::vector<std::u16string> known = [] {
        std::vector<std::u16string> k;
        for (bool strict : {false, true}) {
            const TOpenXmlNamespaces& t = GetOpenXmlNamespaces(strict);
            for (int32_t i = 0; i < OfficeNamespaceCount; ++i)
                if (!t.Uri(i).empty()) k.push_back(t.Uri(i));
        }
        // These are added by hand to the entries of the two tables, and come last in the search
        // order. A URI that appears twice does no harm, because the search only compares text.
        for (const char16_t* uri : {u"http://schemas.openxmlformats.org/markup-compatibility/2006",
                                    u"http://schemas.openxmlformats.org/package/2006/metadata/core-properties",
                                    u"http://purl.org/dc/elements/1.1/", u"http://purl.org/dc/terms/",
                                    u"http://schemas.microsoft.com/office/excel/2006/main",
                                    u"http://schemas.microsoft.com/office/spreadsheetml/2009/9/main",
                                    u"http://schemas.microsoft.com/office/spreadsheetml/2010/11/main",
                                    u"http://schemas.microsoft.com/office/drawing/2010/main",
                                    u"http://schemas.microsoft.com/office/drawing/2007/8/2/chart",
                                    u"http://schemas.openxmlformats.org/package/2006/relationships",
                                    u"http://schemas.openxmlformats.org/package/2006/content-types",
                                    u"urn:schemas-microsoft-com:vml", u"urn:schemas-microsoft-com:office:office",
                                    u"urn:schemas-microsoft-com:office:excel"})
            k.emplace_back(uri);
        return k;
    }();
    return known;
}

// The relationship types the format's writers use, as the committed table gives them (made by
// scripts/gen_relationship_types.py from independent readers and the committed workbooks).
constexpr std::u16string_view RelationshipTypes[] = {
#include "Source/XlsAdapter/Xlsx/RelationshipTypes.inc"
};

// Starts from a copy of the namespace list, so a relationship type is also compared with every
// known namespace. Being a copy, its strings have other addresses than those in
// KnownNamespaceList: compare results by text, not by pointer.
const std::vector<std::u16string>& KnownRelationshipTypeList() {
    static const std::vector<std::u16string> known = [] {
        std::vector<std::u16string> k = KnownNamespaceList();
        for (std::u16string_view type : RelationshipTypes) k.emplace_back(type);
        return k;
    }();
    return known;
}

// Types outside the table of both families' URIs that a loader reads, or passes over on purpose
// (the calculation chain, cached pivot records, theme overrides, printer settings read through the
// page setup that names them); the office-document ones stand for their strict forms too.
constexpr std::u16string_view ReadTypes[] = {
    u"http://schemas.openxmlformats.org/officeDocument/2006/relationships/vmlDrawing",
    u"http://schemas.openxmlformats.org/officeDocument/2006/relationships/ctrlProp",
    u"http://schemas.openxmlformats.org/officeDocument/2006/relationships/control",
    u"http://schemas.openxmlformats.org/officeDocument/2006/relationships/package",
    u"http://schemas.openxmlformats.org/officeDocument/2006/relationships/calcChain",
    u"http://schemas.openxmlformats.org/officeDocument/2006/relationships/pivotCacheRecords",
    u"http://schemas.openxmlformats.org/officeDocument/2006/relationships/themeOverride",
    u"http://schemas.openxmlformats.org/officeDocument/2006/relationships/printerSettings",
    u"http://schemas.microsoft.com/office/2006/relationships/vbaProject",
    u"http://schemas.microsoft.com/office/2006/relationships/ui/userCustomization",
    u"http://schemas.microsoft.com/office/2007/relationships/customData",
    u"http://schemas.microsoft.com/office/2007/relationships/customDataProps",
    u"http://schemas.microsoft.com/office/2011/relationships/webextensiontaskpanes",
    u"http://schemas.microsoft.com/office/2011/relationships/chartStyle",
    u"http://schemas.microsoft.com/office/2011/relationships/chartColorStyle",
    u"http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties",
    u"http://schemas.microsoft.com/office/2006/relationships/shapeXml",
    u"http://schemas.microsoft.com/office/2006/relationships/pictureXml",
    u"http://schemas.microsoft.com/office/2006/relationships/groupShapeXml",
    u"http://schemas.microsoft.com/office/2006/relationships/connectorXml",
    u"http://schemas.microsoft.com/office/2007/relationships/slicerCache",
    u"http://schemas.microsoft.com/office/2011/relationships/timelineCache",
};

// Both roots end in a slash, so the strict form of a type is the strict root followed by whatever
// comes after the transitional one.
constexpr std::u16string_view TransitionalOfficeRoot = u"http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
constexpr std::u16string_view StrictOfficeRoot = u"http://purl.oclc.org/ooxml/officeDocument/relationships/";

// Returns the known URI that differs from the given one in exactly one position, or null when
// there is none or when the URI is itself known. Only substitutions count:
// "urn:schemas-microsoft-com:vmx" is one away from the entry ending in "vml", while
// "urn:schemas-microsoft-com:vm" is shorter and is never compared with it.
const std::u16string* OneCharacterAway(std::u16string_view uri, const std::vector<std::u16string>& known) {
    const std::u16string* near = nullptr;
    for (const std::u16string& k : known) {
        if (k.size() != uri.size()) continue;
        size_t differ = 0;
        // Counting stops at two differences, since only zero and one matter.
        for (size_t i = 0; i < k.size() && differ < 2; ++i)
            if (k[i] != uri[i]) ++differ;
        // An exact match overrides a near one already found, so the loop must run through the
        // whole list instead of returning at the first near entry. Otherwise a valid URI that
        // resembles another valid one would be reported as damaged.
        if (differ == 0) return nullptr;
        if (differ == 1 && !near) near = &k;
    }
    return near;
}

} // namespace

// The result points into a static list: the caller must not free it, and null means no damage of
// this kind was recognised.
const std::u16string* DamagedKnownNamespace(std::u16string_view uri) { return OneCharacterAway(uri, KnownNamespaceList()); }

const std::u16string* DamagedKnownRelationshipType(std::u16string_view type) {
    return OneCharacterAway(type, KnownRelationshipTypeList());
}

// The set is built on the first call by a lambda that captures nothing, so its content does not
// depend on the argument of that call. The comparison is exact, including case.
bool IsReadRelationshipType(std::u16string_view type) {
    static const std::unordered_set<std::u16string> read = [] {
        std::unordered_set<std::u16string> r;
        for (bool strict : {false, true}) {
            const TOpenXmlNamespaces& t = GetOpenXmlNamespaces(strict);
            // Empty table slots are left out; otherwise an empty relationship type would count as
            // read.
            for (int32_t i = 0; i < OfficeNamespaceCount; ++i)
                if (!t.Uri(i).empty()) r.insert(t.Uri(i));
        }
        for (std::u16string_view type : ReadTypes) {
            r.emplace(type);
            if (type.starts_with(TransitionalOfficeRoot))
                r.insert(std::u16string(StrictOfficeRoot) + std::u16string(type.substr(TransitionalOfficeRoot.size())));
        }
        return r;
    }();
    return read.count(std::u16string(type)) != 0;
}

} // namespace tabulo
