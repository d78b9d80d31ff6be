#include "Source/XlsAdapter/WorkbookFile/DocumentProperties.h"

#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/Streams.h"
#include "Source/Core/Foundation/Trace.h"
#include "Source/XlsAdapter/Biff/Ole2File.h"
#include "Source/XlsAdapter/Biff/PropertySets.h"

namespace tabulo {

TDocumentProperties::TDocumentProperties(TExcelFile* file) : File(file) {}
TDocumentProperties::~TDocumentProperties() = default;

void TDocumentProperties::Forget() {
    for (int i = 0; i < 3; ++i) {
        FSets[i].reset();
        FRead[i] = false;
    }
}

const TOle2Properties* TDocumentProperties::Get(TSet set, std::span<const uint8_t> compoundFile) {
    const int i = static_cast<int>(set);
    if (FRead[i]) return FSets[i].get();
    FRead[i] = true;
    if (compoundFile.empty()) return nullptr;
    const char16_t* name = set == Summary ? u"\u0005SummaryInformation" : u"\u0005DocumentSummaryInformation";
    std::u16string place;
    try {
        TMemoryStream bytes(TBytes(compoundFile.begin(), compoundFile.end()));
        TOle2File ole(bytes, true);
        if (ole.NotOle2()) return nullptr;
        if (!ole.TrySelectStream(name, true)) return nullptr;
        place = ole.EntryPlaceText();
        auto properties = std::make_unique<TOle2Properties>();
        properties->Load(ole, false, set == UserDefined ? 1 : 0);
        FSets[i] = std::move(properties);
    } catch (const Exception& e) {
        // Damaged property streams read as no properties; the workbook itself is fine.
        FSets[i].reset();
        TabuloTrace::Report([&] {
            if (place.empty()) place = set == Summary ? u"the stream \\x05SummaryInformation"
                                                      : u"the stream \\x05DocumentSummaryInformation";
            return std::make_unique<TXlsDamagedRecordError>(
                (set == UserDefined ? u"The custom document properties of " : u"The document properties of ") +
                    place + u" cannot be read and are left out: " + e.Message(),
                0);
        });
    }
    return FSets[i].get();
}

} // namespace tabulo
