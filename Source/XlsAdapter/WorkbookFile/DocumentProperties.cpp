#include "Source/XlsAdapter/WorkbookFile/DocumentProperties.h"

#include <vector>

#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/NumberText.h"
#include "Source/Core/Foundation/Streams.h"
#include "Source/Core/Foundation/Trace.h"
#include "Source/XlsAdapter/Biff/Ole2File.h"
#include "Source/XlsAdapter/Biff/PropertySets.h"

namespace tabulo {

namespace {

// What one property stream could not give: a property's value, or a whole section.
struct TPropertyLoss {
    bool Custom = false;   // of the user-defined section
    int32_t Id = -1;       // the property; -1 for the whole section
    int64_t Position = -1; // in the stream: the value's start, or where reading stopped
    std::u16string Reason;
};

std::u16string LossName(const TPropertyLoss& loss, bool capital) {
    if (loss.Id < 0)
        return std::u16string(capital ? u"The " : u"the ") +
               (loss.Custom ? u"custom document properties" : u"document properties");
    return std::u16string(loss.Custom ? (capital ? u"Custom document property " : u"custom document property ")
                                      : (capital ? u"Document property " : u"document property ")) +
           Int32ToString(loss.Id);
}

// One line for the stream: the first loss with its reason, the others counted and named with the
// places of their values.
std::u16string DescribeLosses(const std::vector<TPropertyLoss>& losses, const std::u16string& place) {
    const TPropertyLoss& first = losses.front();
    std::u16string text = LossName(first, true) + u" of " + place;
    if (first.Id >= 0 && first.Position >= 0) text += u" at stream position " + Int64ToString(first.Position);
    text += first.Id < 0 ? u" cannot be read and are left out: " : u" cannot be read and is left out: ";
    text += first.Reason;
    if (losses.size() == 1) return text;
    constexpr size_t Named = 5;
    text += u" (and " + Int64ToString(static_cast<int64_t>(losses.size() - 1)) + u" more of the stream left out: ";
    for (size_t i = 1; i < losses.size() && i <= Named; ++i) {
        if (i > 1) text += u", ";
        text += LossName(losses[i], false);
        if (losses[i].Id >= 0 && losses[i].Position >= 0)
            text += u" at stream position " + Int64ToString(losses[i].Position);
    }
    if (losses.size() - 1 > Named) text += u", ...";
    return text + u")";
}

} // namespace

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
    if (!FRead[i]) ReadStream(set == Summary, compoundFile);
    return FSets[i].get();
}

void TDocumentProperties::ReadStream(bool summary, std::span<const uint8_t> compoundFile) {
    // The sets one stream holds are read together, so that what it cannot give is told once.
    const TSet sets[] = {summary ? Summary : DocumentSummary, UserDefined};
    const int setCount = summary ? 1 : 2;
    for (int k = 0; k < setCount; ++k) FRead[sets[k]] = true;
    if (compoundFile.empty()) return;
    const char16_t* name = summary ? u"\u0005SummaryInformation" : u"\u0005DocumentSummaryInformation";
    std::u16string place;
    int32_t entry = -1;
    std::vector<TPropertyLoss> losses;
    try {
        TMemoryStream bytes(TBytes(compoundFile.begin(), compoundFile.end()));
        TOle2File ole(bytes, true);
        if (ole.NotOle2()) return;
        for (int k = 0; k < setCount; ++k) {
            if (!ole.TrySelectStream(name, true)) return;
            place = ole.EntryPlaceText();
            entry = ole.CurrentEntryIndex();
            auto properties = std::make_unique<TOle2Properties>();
            try {
                properties->Load(ole, false, k);
            } catch (const Exception& e) {
                // Damaged property streams read as no properties; the workbook itself is fine.
                losses.push_back({k == 1, -1, ole.GetPosition(), e.Message()});
                continue;
            }
            for (const TOle2Properties::TSkippedProperty& skipped : properties->Skipped())
                losses.push_back({k == 1, skipped.Id, skipped.Position, skipped.Reason});
            FSets[sets[k]] = std::move(properties);
        }
    } catch (const Exception& e) {
        losses.push_back({false, -1, -1, e.Message()});
    }
    if (losses.empty()) return;
    TabuloTrace::Report([&] {
        if (place.empty()) place = summary ? u"the stream \\x05SummaryInformation" : u"the stream \\x05DocumentSummaryInformation";
        return std::make_unique<TOle2StreamDamageError>(DescribeLosses(losses, place), entry, losses.front().Position);
    });
}

} // namespace tabulo
