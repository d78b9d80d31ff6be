#pragma once
// The place a loader is reading while it reports. Many reports are written where only the element,
// the value or the record kind is at hand; the package part or the record that holds them is known
// to the reader that reads it. A reader announces itself for its life, and the trace completes
// every report it hands on with the place of the innermost reader on its thread.
#include <cstdint>
#include <string>
#include <string_view>

namespace tabulo {

// Where a record of a binary workbook stream stands: its id, the stream position of its header and
// its 1-based sheet (0: the workbook globals); -1 where unknown.
struct TRecordPlace {
    int32_t Id = -1;
    int64_t Position = -1;
    int32_t Sheet = -1;
    bool IsKnown() const { return Position >= 0; }
    // The record the innermost binary loader of this thread is reading; unknown for none. For
    // what is reported only after its record has gone (a drawing object's formula, reported once
    // the sheet's objects are placed).
    static TRecordPlace BeingRead();
};

// A binary loader, answering which record it is reading.
class IRecordPlace {
public:
    // True, with the record's id, the stream position of its header, its 1-based sheet (0: the
    // workbook globals; -1: none) and the words that name it ("the PANE record (0x0041) at stream
    // position 1234 of sheet 2"), while a record is being read.
    virtual bool GetRecordBeingRead(int32_t& id, int64_t& position, int32_t& sheet,
                                    std::u16string& description) const = 0;
    // Takes the report that the record being read, of kind id (-1: whatever its kind), is damaged
    // (what follows the words that name the record: ": " and why), to be told with the others of
    // its kind in the stream as one report with their count. False when id is not the record being
    // read, or none is: the caller tells it on its own.
    virtual bool HoldDamagedRecordReport(int32_t id, std::u16string_view what) = 0;

protected:
    ~IRecordPlace() = default;
};

class TReportPlaceScope {
public:
    // partOf(owner) gives the part owner is reading now (empty between parts); it is asked only
    // while the scope lives.
    using TPartOf = const std::u16string& (*)(const void* owner);
    // placeOf(owner, line, column) gives the line and column (1-based, -1 for none) of the tag owner
    // stands on in that part: where a report that names no place of its own was made.
    using TPlaceOf = void (*)(const void* owner, int64_t& line, int64_t& column);
    TReportPlaceScope(const void* owner, TPartOf partOf, TPlaceOf placeOf = nullptr);
    // Reports made while it lives name part, or no part when part is empty: for the passes that
    // run after the parts are read, so that none takes the part a reader read last. Line and
    // column (1-based, -1 for none) place them in it: where what such a pass reads was read.
    explicit TReportPlaceScope(const std::u16string& part, int64_t line = -1, int64_t column = -1);
    // A binary loader: the reports of damaged records made while it lives take its record's place.
    explicit TReportPlaceScope(IRecordPlace& records);
    ~TReportPlaceScope();
    TReportPlaceScope(const TReportPlaceScope&) = delete;
    TReportPlaceScope& operator=(const TReportPlaceScope&) = delete;

    // The part of the innermost reader of this thread that is reading one; empty for none.
    static std::u16string CurrentPart();
    // That part and the line and column the innermost reader or pass gives in it; false, with
    // nothing set, where it gives no line.
    static bool CurrentPlace(std::u16string& part, int64_t& line, int64_t& column);
    // The innermost binary loader of this thread; null for none.
    static IRecordPlace* CurrentRecords();
};

} // namespace tabulo
