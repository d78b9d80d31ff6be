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
    TReportPlaceScope::TPlaceOf PlaceOf = nullptr;  // a reader's place, asked when a report is made
    int64_t Line = -1, Column = -1;                 // a pass's place, given once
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

TReportPlaceScope::TReportPlaceScope(const void* owner, TPartOf partOf, TPlaceOf placeOf) {
    PushReportPlace({this, owner, partOf, nullptr, false, placeOf});
}

TReportPlaceScope::TReportPlaceScope(const std::u16string& part, int64_t line, int64_t column) {
    PushReportPlace(
        {this, &part, [](const void* p) -> const std::u16string& { return *static_cast<const std::u16string*>(p); },
         nullptr, true, nullptr, line, column});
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

bool TReportPlaceScope::CurrentPlace(std::u16string& part, int64_t& line, int64_t& column) {
    for (size_t i = ReportPlaceCount; i-- > 0;) {
        const TReportPlaceEntry& e = ReportPlaces[i];
        if (!e.PartOf) continue;
        const std::u16string& named = e.PartOf(e.Owner);
        if (named.empty() && !e.Decides) continue;
        int64_t l = e.Line, c = e.Column;
        if (e.PlaceOf) e.PlaceOf(e.Owner, l, c);
        if (named.empty() || l < 0) return false;
        part = named;
        line = l;
        column = c;
        return true;
    }
    return false;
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
