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
    // Pivot caches are read into the model. Slicer caches and timeline caches have no reader in
    // this load: they are kept as written, in the general list, like any other extension.
    ForEachChildElement(reader, [&] {
        if (ReadPivotCacheExtension(reader, globals)) return;
        const bool isExt = reader.GetLocalName() == u"ext";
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
