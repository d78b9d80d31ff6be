#include "Source/Core/Foundation/ReportPlace.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace tabulo {

namespace {
struct TReportPlaceEntry {
    const TReportPlaceScope* Scope;
    const void* Owner;
    TReportPlaceScope::TPartOf PartOf;
    bool Decides;  // an empty part does not send the question outwards
};
// A stack per thread; a scope that goes out of order takes only its own entry with it.
thread_local std::vector<TReportPlaceEntry> ReportPlaces;
} // namespace

TReportPlaceScope::TReportPlaceScope(const void* owner, TPartOf partOf) {
    ReportPlaces.push_back({this, owner, partOf, false});
}

TReportPlaceScope::TReportPlaceScope(const std::u16string& part) {
    ReportPlaces.push_back(
        {this, &part, [](const void* p) -> const std::u16string& { return *static_cast<const std::u16string*>(p); },
         true});
}

TReportPlaceScope::~TReportPlaceScope() {
    auto it = std::find_if(ReportPlaces.rbegin(), ReportPlaces.rend(),
                           [this](const TReportPlaceEntry& e) { return e.Scope == this; });
    if (it != ReportPlaces.rend()) ReportPlaces.erase(std::next(it).base());
}

std::u16string TReportPlaceScope::CurrentPart() {
    for (auto it = ReportPlaces.rbegin(); it != ReportPlaces.rend(); ++it) {
        const std::u16string& part = it->PartOf(it->Owner);
        if (!part.empty() || it->Decides) return part;
    }
    return {};
}

} // namespace tabulo
