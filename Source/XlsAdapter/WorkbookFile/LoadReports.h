#pragma once
// What a load lived with: the reports the loaders hand to the process-wide trace (a record they
// dropped, a part of a compound file or package they left out, a value they could not take), kept
// as values for a caller that wants to tell a whole file from one that was read in part.
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Source/Core/Foundation/NumberText.h"
#include "Source/Core/Foundation/Trace.h"

namespace tabulo {

struct TLoadReport {
    // The kind of report (a TabuloError value) and its message as the loader wrote it.
    int32_t Kind = 0;
    std::u16string Message;
    // Where it happened, as far as the report says: a package part or compound-file name, a
    // binary record id, its 1-based sheet (0 for the workbook globals) and its position in the
    // workbook stream (in the stream of the entry, for a report that names an entry and no record;
    // in the zip archive, for a package part whose entry is damaged), a line and column of a part,
    // a compound-file directory entry and sector.
    // Empty or -1 where the report does not say.
    std::u16string Part;
    int32_t RecordId = -1;
    int32_t Sheet = -1;
    int64_t Position = -1;
    int64_t Line = -1;
    int64_t Column = -1;
    int32_t Entry = -1;
    int64_t Sector = -1;

    // The message on one line (line breaks and other control characters become single spaces),
    // followed in brackets by the places the message does not name already.
    std::u16string OneLine() const;
};

// The report as a value.
inline TLoadReport MakeLoadReport(const TTabuloErrorInfo& info);

// Listens to the trace while it lives and keeps every report it hears, in order. A handler that
// was set before still hears each report, and is set back when the collector goes. The trace is
// process-wide: collect around a load on one thread, with no other load running meanwhile.
class TLoadReportCollector {
public:
    TLoadReportCollector();
    ~TLoadReportCollector();
    TLoadReportCollector(const TLoadReportCollector&) = delete;
    TLoadReportCollector& operator=(const TLoadReportCollector&) = delete;

    const std::vector<TLoadReport>& Reports() const { return FReports; }
    // The reports heard so far; the collector goes on listening with none kept.
    std::vector<TLoadReport> Take();

private:
    std::function<void(const TTabuloErrorInfo&)> FPrevious;
    std::vector<TLoadReport> FReports;
};

// ---- implementation ----
namespace load_reports_detail {

inline bool IsLineBreakOrControl(char16_t c) { return c < 0x20 || c == 0x7F || c == 0x85 || c == 0x2028 || c == 0x2029; }

// Whether the message says text already: a number in it must not run on into more digits.
inline bool MessageNames(const std::u16string& message, const std::u16string& text) {
    for (size_t at = message.find(text); at != std::u16string::npos; at = message.find(text, at + 1)) {
        const size_t end = at + text.size();
        if (end >= message.size() || message[end] < u'0' || message[end] > u'9') return true;
    }
    return false;
}

// As the loaders write record ids: 0x and at least four upper-case digits.
inline std::u16string Hex4(int32_t id) {
    static const char16_t digits[] = u"0123456789ABCDEF";
    std::u16string text;
    uint32_t v = static_cast<uint32_t>(id);
    do {
        text.insert(text.begin(), digits[v & 0xF]);
        v >>= 4;
    } while (v != 0 || text.size() < 4);
    return u"0x" + text;
}

} // namespace load_reports_detail

inline TLoadReport MakeLoadReport(const TTabuloErrorInfo& info) {
    TLoadReport r;
    r.Kind = info.ErrorType();
    r.Message = info.Message();
    // A report that names its stream's entry is no record's.
    bool ownStream = false;
    if (const auto* e = dynamic_cast<const TXlsDamagedRecordError*>(&info)) {
        // Id 0 without a place is what reports name when no record is concerned (the property
        // sets, the streams kept for saving).
        if (e->RecordId > 0 || e->StreamPosition >= 0) r.RecordId = e->RecordId;
        r.Position = e->StreamPosition;
        r.Sheet = e->SheetIndex;
    } else if (const auto* u = dynamic_cast<const TXlsUnplacedRecordError*>(&info)) {
        r.RecordId = u->RecordId;
    } else if (const auto* d = dynamic_cast<const TOle2StreamDamageError*>(&info)) {
        r.Entry = d->EntryIndex;
        r.Position = d->StreamPosition;
        ownStream = true;
    } else if (const auto* o = dynamic_cast<const TOle2DamageError*>(&info)) {
        r.Entry = o->EntryIndex;
        r.Sector = o->Sector;
    } else if (const auto* p = dynamic_cast<const TXlsxPartNotWellFormedError*>(&info)) {
        r.Part = p->PartName;
        r.Line = p->Line;
        r.Column = p->Column;
        r.Position = p->ArchiveOffset;
    } else if (const auto* x = dynamic_cast<const TXlsxUnexpectedXmlError*>(&info)) {
        r.Part = x->PartName;
        r.Line = x->Line;
        r.Column = x->Column;
    } else if (const auto* m = dynamic_cast<const TXlsxMissingPartError*>(&info)) {
        r.Part = m->PartName;
        r.Line = m->Line;
        r.Column = m->Column;
    } else if (const auto* t = dynamic_cast<const TXlsxTableItemError*>(&info)) {
        r.Sheet = t->SheetIndex;
    }
    if (r.Part.empty() && !info.PlacePart().empty()) {
        r.Part = info.PlacePart();
        r.Line = info.PlaceLine();
        r.Column = info.PlaceColumn();
    }
    // A report about a binary record names it (the one it was made for, or the one being read).
    if (const TRecordPlace& at = info.RecordPlace(); at.IsKnown() && r.Position < 0 && !ownStream) {
        r.RecordId = at.Id;
        r.Position = at.Position;
        r.Sheet = at.Sheet;
    }
    // A report that names no place of its own was made while a package part was being read.
    if (r.Part.empty() && r.RecordId < 0 && r.Position < 0 && r.Entry < 0) r.Part = info.PartBeingRead();
    return r;
}

inline std::u16string TLoadReport::OneLine() const {
    using namespace load_reports_detail;
    std::u16string line;
    line.reserve(Message.size());
    bool gap = false;
    for (char16_t c : Message) {
        if (IsLineBreakOrControl(c)) {
            gap = true;
            continue;
        }
        if (gap && !line.empty()) line.push_back(u' ');
        gap = false;
        line.push_back(c);
    }
    std::u16string place;
    // text goes in the brackets unless the message already says probe.
    auto add = [&](const std::u16string& text, const std::u16string& probe) {
        if (MessageNames(line, probe)) return;
        if (!place.empty()) place += u", ";
        place += text;
    };
    if (!Part.empty()) {
        std::u16string part;
        for (char16_t c : Part) part.push_back(IsLineBreakOrControl(c) ? u' ' : c);
        add(u"part " + part, part);
    }
    if (RecordId >= 0) add(u"record " + Hex4(RecordId), Hex4(RecordId));
    if (Sheet == 0) add(u"workbook globals", u"workbook globals");
    else if (Sheet > 0) add(u"sheet " + Int32ToString(Sheet), u"sheet " + Int32ToString(Sheet));
    const auto addNumber = [&](const char16_t* what, int64_t v) {
        if (v >= 0) add(what + Int64ToString(v), what + Int64ToString(v));
    };
    addNumber(u"position ", Position);
    addNumber(u"line ", Line);
    addNumber(u"column ", Column);
    addNumber(u"entry ", Entry);
    addNumber(u"sector ", Sector);
    if (!place.empty()) line += u" [" + place + u"]";
    return line;
}

inline TLoadReportCollector::TLoadReportCollector() : FPrevious(std::move(TabuloTrace::OnError)) {
    TabuloTrace::OnError = [this](const TTabuloErrorInfo& info) {
        FReports.push_back(MakeLoadReport(info));
        if (FPrevious) FPrevious(info);
    };
}

inline TLoadReportCollector::~TLoadReportCollector() { TabuloTrace::OnError = std::move(FPrevious); }

inline std::vector<TLoadReport> TLoadReportCollector::Take() { return std::exchange(FReports, {}); }

} // namespace tabulo
