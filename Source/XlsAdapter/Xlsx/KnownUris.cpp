#include "Source/XlsAdapter/Xlsx/KnownUris.h"

#include <unordered_set>
#include <vector>

#include "Source/XlsAdapter/Xlsx/Namespaces.h"

namespace tabulo {

namespace {

const std::vector<std::u16string>& KnownNamespaceList() {
    static const std::vector<std::u16string> known = [] {
        std::vector<std::u16string> k;
        for (bool strict : {false, true}) {
            const TOpenXmlNamespaces& t = GetOpenXmlNamespaces(strict);
            for (int32_t i = 0; i < OfficeNamespaceCount; ++i)
                if (!t.Uri(i).empty()) k.push_back(t.Uri(i));
        }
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

// The office-document family's relationship root ("http://.../relationships/"), as its
// officeDocument type gives it.
std::u16string OfficeRelationshipRoot(bool strict) {
    const std::u16string& office = GetOpenXmlNamespaces(strict).OfficeDocumentRel;
    return office.substr(0, office.size() - (sizeof("officeDocument") - 1));
}

// Relationship types outside the office-document family that the loaders read.
constexpr std::u16string_view PackageAndMicrosoftTypes[] = {
    u"http://schemas.microsoft.com/office/2006/relationships/vbaProject",
    u"http://schemas.microsoft.com/office/2006/relationships/ui/userCustomization",
    u"http://schemas.microsoft.com/office/2007/relationships/customData",
    u"http://schemas.microsoft.com/office/2007/relationships/customDataProps",
    u"http://schemas.microsoft.com/office/2011/relationships/webextensiontaskpanes",
    u"http://schemas.microsoft.com/office/2011/relationships/chartStyle",
    u"http://schemas.microsoft.com/office/2011/relationships/chartColorStyle",
    u"http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties",
};

// Relationship types outside the office-document family that the loaders do not read but that
// workbooks of the format's writers hold: a byte changed in one is damage, not another writer's type.
constexpr std::u16string_view OtherDefinedTypes[] = {
    u"http://schemas.microsoft.com/office/2006/relationships/xlMacrosheet",
    u"http://schemas.microsoft.com/office/2006/relationships/xlIntlMacrosheet",
    u"http://schemas.microsoft.com/office/2006/relationships/attachedToolbars",
    u"http://schemas.microsoft.com/office/2006/relationships/ui/extensibility",
    u"http://schemas.microsoft.com/office/2006/relationships/activeXControlBinary",
    u"http://schemas.microsoft.com/office/2007/relationships/slicer",
    u"http://schemas.microsoft.com/office/2007/relationships/hdphoto",
    u"http://schemas.microsoft.com/office/2007/relationships/diagramDrawing",
    u"http://schemas.microsoft.com/office/2007/relationships/media",
    u"http://schemas.microsoft.com/office/2007/relationships/ui/extensibility",
    u"http://schemas.microsoft.com/office/2011/relationships/timeline",
    u"http://schemas.microsoft.com/office/2011/relationships/webextension",
    u"http://schemas.microsoft.com/office/2014/relationships/chartEx",
    u"http://schemas.microsoft.com/office/2017/06/relationships/rdRichValue",
    u"http://schemas.microsoft.com/office/2017/06/relationships/rdRichValueStructure",
    u"http://schemas.microsoft.com/office/2017/06/relationships/rdRichValueTypes",
    u"http://schemas.microsoft.com/office/2017/06/relationships/rdArray",
    u"http://schemas.microsoft.com/office/2017/06/relationships/rdSupportingPropertyBag",
    u"http://schemas.microsoft.com/office/2017/06/relationships/rdSupportingPropertyBagStructure",
    u"http://schemas.microsoft.com/office/2017/10/relationships/person",
    u"http://schemas.microsoft.com/office/2017/10/relationships/threadedComment",
    u"http://schemas.microsoft.com/office/2019/04/relationships/namedSheetView",
    u"http://schemas.microsoft.com/office/2020/07/relationships/rdRichValueWebImage",
    u"http://schemas.microsoft.com/office/2022/10/relationships/richValueRel",
    u"http://schemas.openxmlformats.org/package/2006/relationships/digital-signature/origin",
    u"http://schemas.openxmlformats.org/package/2006/relationships/digital-signature/signature",
    u"http://schemas.openxmlformats.org/package/2006/relationships/digital-signature/certificate",
};

// Microsoft types that loaders read through the elements that name them.
constexpr std::u16string_view ReadMicrosoftTypes[] = {
    u"http://schemas.microsoft.com/office/2006/relationships/shapeXml",
    u"http://schemas.microsoft.com/office/2006/relationships/pictureXml",
    u"http://schemas.microsoft.com/office/2006/relationships/groupShapeXml",
    u"http://schemas.microsoft.com/office/2006/relationships/connectorXml",
    u"http://schemas.microsoft.com/office/2007/relationships/slicerCache",
    u"http://schemas.microsoft.com/office/2011/relationships/timelineCache",
};

const std::vector<std::u16string>& KnownRelationshipTypeList() {
    static const std::vector<std::u16string> known = [] {
        std::vector<std::u16string> k = KnownNamespaceList();
        for (bool strict : {false, true}) {
            const std::u16string root = OfficeRelationshipRoot(strict);
            for (const char16_t* tail :
                 {u"vmlDrawing", u"calcChain", u"pivotCacheRecords", u"ctrlProp", u"control", u"volatileDependencies",
                  u"sheetMetadata", u"revisionHeaders", u"revisionLog", u"usernames", u"package", u"oleObject",
                  u"printerSettings", u"externalLinkPath", u"themeOverride", u"customProperty", u"metadata/core-properties",
                  u"diagramData", u"diagramLayout", u"diagramQuickStyle", u"diagramColors", u"audio", u"video",
                  u"font", u"glossaryDocument", u"externalLinkLong"})
                k.push_back(root + tail);
        }
        for (std::u16string_view type : PackageAndMicrosoftTypes) k.emplace_back(type);
        for (std::u16string_view type : ReadMicrosoftTypes) k.emplace_back(type);
        for (std::u16string_view type : OtherDefinedTypes) k.emplace_back(type);
        for (const char16_t* tail : {u"xlPathMissing", u"xlStartup", u"xlAlternateStartup", u"xlLibrary"})
            k.push_back(u"http://schemas.microsoft.com/office/2006/relationships/xlExternalLinkPath/" + std::u16string(tail));
        k.emplace_back(u"http://schemas.openxmlformats.org/package/2006/relationships/metadata/thumbnail");
        return k;
    }();
    return known;
}

const std::u16string* OneCharacterAway(std::u16string_view uri, const std::vector<std::u16string>& known) {
    const std::u16string* near = nullptr;
    for (const std::u16string& k : known) {
        if (k.size() != uri.size()) continue;
        size_t differ = 0;
        for (size_t i = 0; i < k.size() && differ < 2; ++i)
            if (k[i] != uri[i]) ++differ;
        if (differ == 0) return nullptr;
        if (differ == 1 && !near) near = &k;
    }
    return near;
}

} // namespace

const std::u16string* DamagedKnownNamespace(std::u16string_view uri) { return OneCharacterAway(uri, KnownNamespaceList()); }

const std::u16string* DamagedKnownRelationshipType(std::u16string_view type) {
    return OneCharacterAway(type, KnownRelationshipTypeList());
}

bool IsReadRelationshipType(std::u16string_view type) {
    static const std::unordered_set<std::u16string> read = [] {
        std::unordered_set<std::u16string> r;
        for (bool strict : {false, true}) {
            const TOpenXmlNamespaces& t = GetOpenXmlNamespaces(strict);
            for (int32_t i = 0; i < OfficeNamespaceCount; ++i)
                if (!t.Uri(i).empty()) r.insert(t.Uri(i));
            const std::u16string root = OfficeRelationshipRoot(strict);
            // Read through the elements that name them, or passed over on purpose (the calculation
            // chain, cached pivot records, theme overrides).
            for (const char16_t* tail : {u"vmlDrawing", u"ctrlProp", u"control", u"package", u"calcChain", u"pivotCacheRecords",
                                         u"themeOverride", u"printerSettings"})
                r.insert(root + tail);
        }
        for (std::u16string_view type : PackageAndMicrosoftTypes) r.emplace(type);
        for (std::u16string_view type : ReadMicrosoftTypes) r.emplace(type);
        return r;
    }();
    return read.count(std::u16string(type)) != 0;
}

} // namespace tabulo
