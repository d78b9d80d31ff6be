#include "Source/XlsAdapter/Xlsx/XlsxExtensions.h"

#include <string>
#include <string_view>

#include "Source/Core/Foundation/AsciiText.h"
#include "Source/Core/Foundation/Hash.h"
#include "Source/XlsAdapter/Model/ExtLstRecord.h"
#include "Source/XlsAdapter/Model/Sheet.h"
#include "Source/XlsAdapter/Model/WorkbookGlobals.h"
#include "Source/XlsAdapter/Xlsx/KeptXml.h"
#include "Source/XlsAdapter/Xlsx/XlsxConditionalFormatsPart.h"
#include "Source/XlsAdapter/Xlsx/XlsxPartReading.h"
#include "Source/XlsAdapter/Xlsx/XlsxPivotParts.h"

namespace tabulo {
namespace {

// Workbook extensions that a writer puts back in places of their own.
constexpr std::u16string_view FirstDedicated = u"{79F54976-1DA5-4618-B147-4CDE4B953A38}";
constexpr std::u16string_view SecondDedicated = u"{983426D0-5260-488c-9760-48F4B6AC55F4}";
// A second identifier of the first dedicated list, known by its hash only.
constexpr int32_t FirstDedicatedHash = static_cast<int32_t>(0xB31F2270u);

// The current child of extLst as a kept record: its outer XML, with AlternateContent resolved,
// and the uri of an ext (empty for any other child).
TRecordPtr<TFutureStorageRecord> KeepChild(TOpenXmlReader& reader) {
    std::u16string uri;
    if (reader.GetLocalName() == u"ext") uri = reader.GetAttribute(u"uri");
    std::u16string xml = StripAlternateContent(reader.ReadOuterXml());
    return MakeRecord<TWorkbookOrSheetExtLstRecord>(std::move(xml), std::move(uri));
}

constexpr std::u16string_view SlicerCachesUri = u"{BBE1A952-AA13-448e-AADC-164F8A28A991}";
constexpr std::u16string_view SlicerCachesUri2 = u"{46BE6895-7355-4a93-B00E-2C351335B9C9}";
constexpr std::u16string_view TimelineCachesUri = u"{D0CA8CA8-9F24-4464-BF8E-62219DCF47F9}";
constexpr std::u16string_view X14MainNs = u"http://schemas.microsoft.com/office/spreadsheetml/2009/9/main";
constexpr std::u16string_view X15Main = u"http://schemas.microsoft.com/office/spreadsheetml/2010/11/main";

// The first element of the part the workbook part relates to by the current element's r:id, as
// text; the element is finished.
void StoreRelatedFirstElement(TOpenXmlReader& reader, std::u16string_view ns, std::vector<std::u16string>& into) {
    const std::u16string id = reader.GetRelationshipAttribute(u"id");
    reader.FinishElement();
    if (id.empty()) return;
    reader.OpenRelatedPart(id, ns);
    struct TPop {
        TOpenXmlReader& R;
        ~TPop() { R.PopPart(); }
    } pop{reader};
    bool first = true;
    ForEachRootElement(reader, [&] {
        if (first) into.push_back(reader.ReadOuterXml());
        else reader.FinishElement();
        first = false;
    });
}

// The slicer caches or timeline caches an ext names, each part's first element kept as text.
void ReadCacheParts(TOpenXmlReader& reader, TWorkbookGlobals& globals, bool timelines) {
    const std::u16string saved = reader.MainNamespace();
    reader.SetMainNamespace(std::u16string(timelines ? X15Main : X14MainNs));
    struct TRestore {
        TOpenXmlReader& R;
        const std::u16string& Ns;
        ~TRestore() { R.SetMainNamespace(Ns); }
    } restore{reader, saved};
    const std::u16string x15Caches = std::u16string(X15Main) + u":slicerCaches";
    ForEachChildElement(reader, [&] {
        const std::u16string_view name = reader.GetElementName();
        const bool x15 = !timelines && name == x15Caches;
        const bool known = timelines ? name == u"timelineCacheRefs" : (x15 || name == u"slicerCaches");
        if (!known) {
            reader.FinishElement();
            return;
        }
        std::vector<std::u16string>& into =
            timelines ? globals.TimelineCaches : x15 ? globals.SlicerCaches2010 : globals.SlicerCaches;
        ForEachChildElement(reader, [&] {
            if (reader.GetLocalName() == (timelines ? u"timelineCacheRef" : u"slicerCache"))
                StoreRelatedFirstElement(reader, timelines ? X15Main : X14MainNs, into);
            else reader.FinishElement();
        });
    });
}

int32_t WorkbookListOf(std::u16string_view uri) {
    if (AsciiEqualsIgnoreCase(uri, FirstDedicated) || (!uri.empty() && MurmurHash3String(uri) == FirstDedicatedHash))
        return 1;
    if (AsciiEqualsIgnoreCase(uri, SecondDedicated)) return 2;
    return 0;
}

} // namespace

void ReadWorkbookExtLst(TOpenXmlReader& reader, TWorkbookGlobals& globals) {
    if (reader.IsEmptyElement()) {
        globals.AddFutureStorage(MakeKeptXmlRecord(reader.ReadOuterXml()));
        return;
    }
    // Pivot caches are read into the model, slicer caches and timeline caches into their lists.
    ForEachChildElement(reader, [&] {
        if (ReadPivotCacheExtension(reader, globals)) return;
        const bool isExt = reader.GetLocalName() == u"ext";
        if (isExt) {
            const std::u16string uri = reader.GetAttribute(u"uri");
            const bool timelines = AsciiEqualsIgnoreCase(uri, TimelineCachesUri);
            if (timelines || AsciiEqualsIgnoreCase(uri, SlicerCachesUri) || AsciiEqualsIgnoreCase(uri, SlicerCachesUri2)) {
                ReadCacheParts(reader, globals, timelines);
                return;
            }
        }
        const int32_t list = isExt ? WorkbookListOf(reader.GetAttribute(u"uri")) : 0;
        globals.AddExtList(list, KeepChild(reader));
    });
}

void ReadSheetExtLst(TOpenXmlReader& reader, const TXlsxFeatureTarget& target) {
    TSheet& sheet = *target.Sheet;
    if (reader.IsEmptyElement()) {
        sheet.AddFutureStorage(MakeKeptXmlRecord(reader.ReadOuterXml()));
        return;
    }
    // The x14 conditional formats and validations have their reader; slicer lists and timeline
    // references have none in this load and are kept like any other extension.
    ForEachChildElement(reader, [&] {
        if (target.Workbook && reader.GetLocalName() == u"ext" && ReadFeatureExtension(reader, target)) return;
        sheet.AddExtList(KeepChild(reader));
    });
}

} // namespace tabulo
