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
    try {
        TMemoryStream bytes(TBytes(compoundFile.begin(), compoundFile.end()));
        TOle2File ole(bytes, true);
        if (ole.NotOle2()) return nullptr;
        const char16_t* name = set == Summary ? u"\u0005SummaryInformation" : u"\u0005DocumentSummaryInformation";
        if (!ole.TrySelectStream(name, true)) return nullptr;
        auto properties = std::make_unique<TOle2Properties>();
        properties->Load(ole, false, set == UserDefined ? 1 : 0);
        FSets[i] = std::move(properties);
    } catch (const Exception&) {
        // Damaged property streams read as no properties; the workbook itself is fine.
        FSets[i].reset();
    }
    return FSets[i].get();
}

} // namespace tabulo
