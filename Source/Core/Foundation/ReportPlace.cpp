#include "Source/Core/Foundation/ReportPlace.h"

#include <cstddef>

namespace tabulo {

namespace {
struct TReportPlaceEntry {
    const TReportPlaceScope* Scope;
    const void* Owner;
    TReportPlaceScope::TPartOf PartOf;  // null for a binary loader
    IRecordPlace* Records;              // null for a package reader
    bool Decides;                       // an empty part does not send the question outwards
};
// A stack per thread. It must outlive every reader, static ones included, so it holds nothing
// with a destructor: a vector would go with the thread's storage before them. Readers nest a few
// deep; a scope past the last slot is not heard, and its reports take an outer reader's place.
constexpr size_t MaxReportPlaces = 256;
thread_local TReportPlaceEntry ReportPlaces[MaxReportPlaces];
thread_local size_t ReportPlaceCount = 0;

void PushReportPlace(const TReportPlaceEntry& entry) {
    if (ReportPlaceCount < MaxReportPlaces) ReportPlaces[ReportPlaceCount++] = entry;
}
} // namespace

TReportPlaceScope::TReportPlaceScope(const void* owner, TPartOf partOf) {
    PushReportPlace({this, owner, partOf, nullptr, false});
}

TReportPlaceScope::TReportPlaceScope(const std::u16string& part) {
    PushReportPlace(
        {this, &part, [](const void* p) -> const std::u16string& { return *static_cast<const std::u16string*>(p); },
         nullptr, true});
}

TReportPlaceScope::TReportPlaceScope(IRecordPlace& records) {
    PushReportPlace({this, nullptr, nullptr, &records, false});
}

// A scope that goes out of order takes only its own entry with it.
TReportPlaceScope::~TReportPlaceScope() {
    for (size_t i = ReportPlaceCount; i-- > 0;) {
        if (ReportPlaces[i].Scope != this) continue;
        for (size_t k = i + 1; k < ReportPlaceCount; ++k) ReportPlaces[k - 1] = ReportPlaces[k];
        --ReportPlaceCount;
        return;
    }
}

std::u16string TReportPlaceScope::CurrentPart() {
    for (size_t i = ReportPlaceCount; i-- > 0;) {
        const TReportPlaceEntry& e = ReportPlaces[i];
        if (!e.PartOf) continue;
        const std::u16string& part = e.PartOf(e.Owner);
        if (!part.empty() || e.Decides) return part;
    }
    return {};
}

TRecordPlace TRecordPlace::BeingRead() {
    TRecordPlace place;
    std::u16string description;
    if (const IRecordPlace* records = TReportPlaceScope::CurrentRecords())
        if (!records->GetRecordBeingRead(place.Id, place.Position, place.Sheet, description)) place = {};
    return place;
}

IRecordPlace* TReportPlaceScope::CurrentRecords() {
    for (size_t i = ReportPlaceCount; i-- > 0;)
        if (ReportPlaces[i].Records) return ReportPlaces[i].Records;
    return nullptr;
}

} // namespace tabulo
