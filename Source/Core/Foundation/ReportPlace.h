#pragma once
// The place a loader is reading while it reports. Many reports are written where only the element
// or the value is at hand; the package part that holds them is known to the reader that reads it.
// A reader announces itself for its life, and a report that names no place of its own takes the
// part of the innermost reader on its thread that is inside one.
#include <string>

namespace tabulo {

class TReportPlaceScope {
public:
    // partOf(owner) gives the part owner is reading now (empty between parts); it is asked only
    // while the scope lives.
    using TPartOf = const std::u16string& (*)(const void* owner);
    TReportPlaceScope(const void* owner, TPartOf partOf);
    // Reports made while it lives name part, or no part when part is empty: for the passes that
    // run after the parts are read, so that none takes the part a reader read last.
    explicit TReportPlaceScope(const std::u16string& part);
    ~TReportPlaceScope();
    TReportPlaceScope(const TReportPlaceScope&) = delete;
    TReportPlaceScope& operator=(const TReportPlaceScope&) = delete;

    // The part of the innermost reader of this thread that is reading one; empty for none.
    static std::u16string CurrentPart();
};

} // namespace tabulo
