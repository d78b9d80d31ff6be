#include "Source/XlsAdapter/Xlsx/XlsxPivotParts.h"

#include <algorithm>
#include <iterator>

#include "Source/Core/Foundation/AsciiText.h"
#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/MessageText.h"
#include "Source/Core/Foundation/Trace.h"
#include "Source/XlsAdapter/Features/PivotTables.h"
#include "Source/XlsAdapter/Model/WorkbookGlobals.h"
#include "Source/XlsAdapter/Xlsx/XlsxPartReading.h"

namespace tabulo {

namespace {

// The lists a pivot part keeps as written (cacheFields, rowItems, ...) take one attribute of no
// namespace, their count: another name is a damaged one, told.
void CheckKeptListAttributes(TOpenXmlReader& reader) {
    static constexpr std::u16string_view CountOnly[] = {u"count"};
    const std::u16string_view name = reader.GetLocalName();
    if (name != u"extLst" && name != u"pivotTableStyleInfo") reader.CheckAttributeNames(CountOnly);
}

// The root's attributes that are kept: the relationship to the records part is not (the part is
// not kept), and the refresh flags are the writer's to set; nor is a name the schema does not give
// the root, which is told (written back, it would make the part one no reader takes).
std::vector<TXlsxAttribute> KeptRootAttributes(TOpenXmlReader& reader, bool cache) {
    std::vector<TXlsxAttribute> kept;
    if (cache) kept.push_back(TXlsxAttribute{u"", u"invalid", u"true", u""});
    for (TXlsxAttribute& a : reader.GetAttributes()) {
        if (a.LocalName == u"id" || a.LocalName == u"invalid" || a.LocalName == u"refreshOnLoad" ||
            a.LocalName == u"upgradeOnRefresh")
            continue;
        if (a.Prefix.empty() && !reader.AttributeNameAllowed(a.LocalName)) continue;
        kept.push_back(std::move(a));
    }
    return kept;
}

TXlsCellRange RangeOrNull(TOpenXmlReader& reader, std::u16string_view name) {
    try {
        return reader.GetAttributeAsRange(name, true);
    } catch (const Exception&) {
        // A range the text does not give is none, told: the cache keeps its other settings.
        reader.NoteUnusableValue(name, reader.GetAttribute(name));
        return TXlsCellRange::Null();
    }
}

std::unique_ptr<TWorksheetSource> ReadWorksheetSource(TOpenXmlReader& reader) {
    auto s = std::make_unique<TWorksheetSource>();
    s->Ref = RangeOrNull(reader, u"ref");
    s->Name = reader.GetAttribute(u"name");
    s->Sheet = reader.GetAttribute(u"sheet");
    return s;
}

std::unique_ptr<TConsolidation> ReadConsolidation(TOpenXmlReader& reader) {
    auto c = std::make_unique<TConsolidation>();
    c->AutoPage = reader.GetAttributeAsBoolean(u"autoPage", false);
    ForEachChildElement(reader, [&] {
        const std::u16string_view name = reader.GetLocalName();
        if (name == u"pages") {
            c->Pages = reader.ReadOuterXml();
        } else if (name == u"rangeSets") {
            ForEachChildElement(reader, [&] {
                if (reader.GetLocalName() == u"rangeSet") {
                    auto r = std::make_unique<TRangeSet>();
                    r->I1 = reader.GetAttributeAsInteger(u"i1", -1);
                    r->I2 = reader.GetAttributeAsInteger(u"i2", -1);
                    r->I3 = reader.GetAttributeAsInteger(u"i3", -1);
                    r->I4 = reader.GetAttributeAsInteger(u"i4", -1);
                    r->Source = ReadWorksheetSource(reader);
                    c->RangeSets.push_back(std::move(r));
                }
                reader.FinishElement();
            });
        } else {
            reader.FinishElement();
        }
    });
    return c;
}

std::unique_ptr<TXlsxPivotRecord> ReadCacheSource(TOpenXmlReader& reader) {
    const std::u16string type = reader.GetAttribute(u"type");
    if (type == u"external") return std::make_unique<TXlsxPivotRecord>(reader.ReadOuterXml());
    auto s = std::make_unique<TCacheSourceRecord>();
    s->Type = type;
    s->ConnectionId = reader.GetAttributeAsInt64(u"connectionId", -1);
    ForEachChildElement(reader, [&] {
        const std::u16string_view name = reader.GetLocalName();
        if (name == u"consolidation") {
            s->Consolidation = ReadConsolidation(reader);
        } else if (name == u"worksheetSource") {
            s->WorksheetSource = ReadWorksheetSource(reader);
            reader.FinishElement();
        } else {
            s->Children.push_back(reader.ReadOuterXml());
        }
    });
    return s;
}

void ReadCacheDefinition(TOpenXmlReader& reader, TXlsxPivotCache& cache) {
    cache.Attributes = KeptRootAttributes(reader, true);
    ForEachChildElement(reader, [&] {
        if (reader.GetLocalName() == u"cacheSource") {
            cache.Records.push_back(ReadCacheSource(reader));
            return;
        }
        // Kept as written; a name the schema does not give is a damaged one, which the name
        // table tells.
        if (reader.InMainNamespace() && reader.ElementNameAllowed()) CheckKeptListAttributes(reader);
        cache.Records.push_back(std::make_unique<TXlsxPivotRecord>(reader.ReadOuterXml()));
    });
}

void ReadTableDefinition(TOpenXmlReader& reader, TXlsxPivotTable& table, const TXlsxPivotCacheList& caches,
                         const std::unique_ptr<TXlsxPivotCacheList> (&extensionCaches)[2]) {
    table.Attributes = KeptRootAttributes(reader, false);
    const int64_t cacheId = reader.GetAttributeAsInt64(u"cacheId", -1);
    if (cacheId >= 0) table.Cache = caches.FindById(cacheId);
    // A table whose cache no list of the workbook holds keeps its layout without the cache's data.
    bool listed = table.Cache != nullptr;
    for (const auto& list : extensionCaches) listed = listed || (cacheId >= 0 && list && list->FindById(cacheId));
    if (!listed) reader.NoteUnusableValue(u"cacheId", reader.GetAttribute(u"cacheId"), TUnusableWhy::Unmatched);
    ForEachChildElement(reader, [&] {
        if (reader.GetLocalName() == u"location") {
            // A location that cannot be read is left out alone, told.
            ReadOrDropReported(reader, reader.FileName(), [&] {
                auto l = std::make_unique<TXlsxPivotLocationRecord>();
                l->Ref = RangeOrNull(reader, u"ref");
                l->FirstHeaderRow = reader.GetAttributeAsInteger(u"firstHeaderRow", 0);
                l->FirstDataRow = reader.GetAttributeAsInteger(u"firstDataRow", 0);
                l->FirstDataCol = reader.GetAttributeAsInteger(u"firstDataCol", 0);
                l->RowPageCount = reader.GetAttributeAsInteger(u"rowPageCount", 0);
                l->ColPageCount = reader.GetAttributeAsInteger(u"colPageCount", 0);
                reader.FinishElement();
                table.Records.push_back(std::move(l));
            });
        } else {
            if (reader.InMainNamespace() && reader.ElementNameAllowed()) CheckKeptListAttributes(reader);
            table.Records.push_back(std::make_unique<TXlsxPivotRecord>(reader.ReadOuterXml()));
        }
    });
}

} // namespace

void ReadPivotCaches(TOpenXmlReader& reader, TXlsxPivotCacheList& caches, bool fromExtension) {
    ForEachChildElement(reader, [&] {
        if (reader.GetLocalName() != u"pivotCache") {
            // pivotCache is the list's one child: another name is a damaged one, whose cache is lost.
            if (reader.InMainNamespace()) reader.NoteUnexpectedElement();
            reader.FinishElement();
            return;
        }
        auto cache = std::make_unique<TXlsxPivotCache>();
        // The id is what pivot tables name the cache by: one that cannot be read leaves the cache
        // without tables, told here where it is written (the tables that name it are told besides),
        // and costs no other cache of the list.
        try {
            cache->CacheId = reader.GetAttributeAsInt64(u"cacheId", -1);
            if (!reader.HasAttribute(u"cacheId") || reader.GetAttribute(u"cacheId").empty()) {
                reader.NoteUnusableValue(u"cacheId", u"", TUnusableWhy::Invalid);
            } else if (cache->CacheId < 0) {
                // An id is never negative: no pivot table can name such a cache.
                reader.NoteUnusableValue(u"cacheId", reader.GetAttribute(u"cacheId"), TUnusableWhy::Invalid);
                cache->CacheId = -1;
            }
        } catch (const Exception&) {
            reader.NoteUnusableValue(u"cacheId", reader.GetAttribute(u"cacheId"), TUnusableWhy::Type);
            cache->CacheId = -1;
        }
        (fromExtension ? cache->FromExtension : cache->FromWorkbook) = true;
        const std::u16string id = reader.GetRelationshipAttribute(u"id");
        if (!id.empty()) {
            reader.OpenRelatedPart(id, reader.Namespaces().SpreadsheetMain);
            TPartScope scope(reader);
            // A definition cut short keeps what was read of it; the caches after it still read.
            ReadKeepingWhatWasRead(reader, reader.FileName(), [&] {
                ForEachRootElement(reader, [&] {
                    // A value the definition cannot be read with costs the rest of that definition,
                    // told with its own part: the workbook's list and the caches after it read on.
                    if (reader.GetLocalName() == u"pivotCacheDefinition")
                        ReadOrDropReported(reader, reader.FileName(), [&] { ReadCacheDefinition(reader, *cache); });
                    else
                        reader.FinishElement();
                });
            });
        }
        caches.Add(std::move(cache));
        reader.FinishElement();
    });
}

bool ReadPivotCacheExtension(TOpenXmlReader& reader, TWorkbookGlobals& globals) {
    // Caches that later versions list in extensions of the workbook: two keep lists of their own,
    // the timeline one adds to the workbook's main list.
    constexpr std::u16string_view TimelineCaches = u"{A2CB5862-8E78-49c6-8D9D-AF26E26ADB89}";
    constexpr std::u16string_view ExtensionLists[2] = {u"{876F7934-8845-4945-9796-88D515C7AA90}",
                                                       u"{841E416B-1EF1-43b6-AB56-02D37102CBD5}"};
    constexpr std::u16string_view X15Main = u"http://schemas.microsoft.com/office/spreadsheetml/2010/11/main";
    if (reader.GetLocalName() != u"ext") return false;
    const std::u16string uri = reader.GetAttribute(u"uri");
    if (AsciiEqualsIgnoreCase(uri, TimelineCaches)) {
        ForEachChildElement(reader, [&] {
            if (reader.GetLocalName() == u"timelineCachePivotCaches" && reader.GetElementNamespace() == X15Main)
                ReadPivotCaches(reader, globals.PivotCaches, true);
            else
                reader.FinishElement();
        });
        return true;
    }
    for (int which = 0; which < 2; ++which) {
        if (!AsciiEqualsIgnoreCase(uri, ExtensionLists[which])) continue;
        ForEachChildElement(reader, [&] {
            if (reader.GetLocalName() == u"pivotCaches") {
                auto& list = globals.ExtPivotCaches[which];
                if (!list) list = std::make_unique<TXlsxPivotCacheList>();
                ReadPivotCaches(reader, *list, false);
            } else {
                reader.FinishElement();
            }
        });
        return true;
    }
    return false;
}

namespace {

// An unread part is most often the loss of the relationships part of a part read beside it: that
// part, the damaged place, is named with the relationships part it lacks.
std::u16string LackedRelationshipsClause(TOpenXmlReader& reader, std::u16string_view part) {
    const std::vector<std::u16string> owners = reader.OwnersLackingRelationships(part);
    if (owners.empty()) return {};
    std::u16string clause = u"; ";
    for (size_t i = 0; i < owners.size(); ++i) {
        if (i) clause += i + 1 == owners.size() ? u" or " : u", ";
        clause += u"the part " + owners[i] + u" (which has no relationships part " + RelationshipPartName(owners[i]) + u")";
    }
    clause += u" may be the one whose lost relationships led to it";
    return clause;
}

} // namespace

void ReportUnreachedParts(TOpenXmlReader& reader, const std::u16string& fileName,
                          std::initializer_list<std::u16string_view> contentTypes, std::u16string_view folder,
                          std::u16string_view what, std::u16string_view lost) {
    std::vector<std::u16string> parts;
    for (std::u16string_view type : contentTypes)
        for (std::u16string& part : reader.UnopenedPartsOfContentType(type)) parts.push_back(std::move(part));
    // Writers that give every part the plain XML type keep these parts in their usual folder.
    for (std::u16string& part : reader.UnopenedPartsOfContentType(u"application/xml"))
        if (AsciiEqualsIgnoreCase(std::u16string_view(part).substr(0, folder.size()), folder))
            parts.push_back(std::move(part));
    for (const std::u16string& part : parts)
        TabuloTrace::Report([&] {
            std::u16string message = u"The package holds the " + std::u16string(what) + u" part " + part +
                                     u", which no relationships lead to; " + std::u16string(lost) + u" is left out" +
                                     LackedRelationshipsClause(reader, part);
            if (!fileName.empty()) message += u" (" + fileName + u")";
            message += u".";
            return std::make_unique<TXlsxMissingPartError>(std::move(message), fileName, part);
        });
}

void ReportUnusedSheetParts(TOpenXmlReader& reader, const std::u16string& fileName) {
    // Told apart, where the sheets and pivot tables are found.
    constexpr std::u16string_view ToldApart[] = {
        u"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml",
        u"application/vnd.openxmlformats-officedocument.spreadsheetml.chartsheet+xml",
        u"application/vnd.ms-excel.macrosheet+xml",
        u"application/vnd.openxmlformats-officedocument.spreadsheetml.dialogsheet+xml",
        u"application/vnd.openxmlformats-officedocument.spreadsheetml.pivotTable+xml",
    };
    // Parts no load reads: the calculation chain, cached pivot records, chart styles and colours,
    // theme overrides, the macro project (read only when asked for), a pivot cache no table names,
    // and the package's thumbnail.
    constexpr std::u16string_view NeverRead[] = {
        u".calcChain+xml", u".pivotCacheRecords+xml", u".pivotCacheDefinition+xml", u".themeOverride+xml",
        u".chartstyle+xml", u".chartcolorstyle+xml", u".vbaProject",
        // The document properties, which a load reads only when asked for (the workbook file
        // object always asks); their relationships are checked where they are read.
        u".core-properties+xml", u".extended-properties+xml", u".custom-properties+xml",
    };
    for (const auto& unread : reader.UnreadParts()) {
        const std::u16string& part = unread.first;
        const std::u16string& contentType = unread.second;
        if (std::find(std::begin(ToldApart), std::end(ToldApart), contentType) != std::end(ToldApart)) continue;
        if (std::any_of(std::begin(NeverRead), std::end(NeverRead),
                        [&](std::u16string_view end) { return contentType.ends_with(end); }))
            continue;
        if (contentType.starts_with(u"image/") && AsciiEqualsIgnoreCase(std::u16string_view(part).substr(0, 10), u"/docProps/"))
            continue;
        // Writers that give every part the plain XML type keep these in their usual folders.
        const auto in = [&](std::u16string_view folder) {
            return AsciiEqualsIgnoreCase(std::u16string_view(part).substr(0, folder.size()), folder);
        };
        if (contentType == u"application/xml" &&
            (in(u"/xl/worksheets/") || in(u"/xl/pivotTables/") || in(u"/xl/pivotCache/")))
            continue;
        TabuloTrace::Report([&] {
            std::u16string message = u"The package holds the part " + part;
            if (!contentType.empty()) message += u" (" + ValueForMessage(contentType) + u")";
            message += u", which nothing read leads to (an element or relationship that led to it is damaged); "
                       u"what it holds is left out";
            // Damage in its own bytes is told besides: the data is the part's, whatever led to it.
            if (const std::u16string damage = reader.UnreadPartDataDamage(part); !damage.empty())
                message += u", and " + damage;
            message += LackedRelationshipsClause(reader, part);
            if (!fileName.empty()) message += u" (" + fileName + u")";
            message += u".";
            return std::make_unique<TXlsxMissingPartError>(std::move(message), fileName, part);
        });
    }
}

void ReportUnreachedPivotTables(TOpenXmlReader& reader, const std::u16string& fileName) {
    ReportUnreachedParts(reader, fileName, {u"application/vnd.openxmlformats-officedocument.spreadsheetml.pivotTable+xml"},
                         u"/xl/pivotTables/", u"pivot table", u"its pivot table");
}

void ReadSheetPivotTables(TOpenXmlReader& reader, TXlsxPivotTableList& tables, const TXlsxPivotCacheList& caches,
                          const std::unique_ptr<TXlsxPivotCacheList> (&extensionCaches)[2]) {
    for (const std::u16string& part : reader.GetRelatedPartNames(reader.Namespaces().PivotTableRel)) {
        TXlsxPivotTable& table = tables.AddNew();
        reader.PushPart();
        TPartScope scope(reader);
        reader.OpenPartByName(part, reader.Namespaces().SpreadsheetMain, reader.Namespaces().PivotTableRel);
        ForEachRootElement(reader, [&] {
            // A value the definition cannot be read with costs the rest of that table, told with its
            // own part: the sheet's other tables read on.
            if (reader.GetLocalName() == u"pivotTableDefinition")
                ReadOrDropReported(reader, reader.FileName(),
                                   [&] { ReadTableDefinition(reader, table, caches, extensionCaches); });
            else
                reader.FinishElement();
        });
    }
}

} // namespace tabulo
