#pragma once
// Dates and times from text, the way a spreadsheet reads what a user types: a lenient mode that
// tries a family of patterns chosen by the culture's day-month-year order, an exact mode for given
// patterns, and the ISO 8601 forms of file contents.
//
// Results are date-time values: days since 30 December 1899, the time of day as the fraction.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "Source/Core/Foundation/FormatSettings.h"

namespace tabulo {

// What the matcher needs of a culture.
struct DateTimeFormatInfo {
    std::u16string ShortDatePattern;
    std::u16string ShortDatePatternForOrder; // the copy whose order selects the pattern list
    std::u16string AMDesignator;
    std::u16string PMDesignator;
    std::u16string TimeSeparator;
    std::u16string DateSeparator;
    std::array<std::u16string, 12> MonthNames;
    std::array<std::u16string, 12> AbbreviatedMonthNames;
    std::array<std::u16string, 7> DayNames; // Sunday first
    std::array<std::u16string, 7> AbbreviatedDayNames;
};

DateTimeFormatInfo DateTimeFormatInfoFrom(const TFormatSettings& settings);

// Lenient parsing compares the culture's date words with the copy it keeps on every call, since
// the settings may change between two calls. While an object of this class lives on a thread,
// the caller promises that they do not (a text import that runs no code of its user between its
// fields): each settings object is compared once. Nesting is allowed.
class TDateWordsSteady {
public:
    TDateWordsSteady();
    ~TDateWordsSteady();
    TDateWordsSteady(const TDateWordsSteady&) = delete;
    TDateWordsSteady& operator=(const TDateWordsSteady&) = delete;
};

// Style flags.
enum TDateTimeStyles : int32_t {
    dtsAllowLeadingWhite = 1,
    dtsAllowTrailingWhite = 2,
    dtsAllowInnerWhite = 4,     // number fields take as many digits as are there, up to their maximum
    dtsNoCurrentDateDefault = 8, // a text without a date gives 30 December 1899 instead of today
    dtsAdjustToUniversal = 16,  // no effect
};

// The value a failed parse leaves in its output: 1 January of year 1.
constexpr double FailedDateTime = -657434.0;

// culture 1: the culture in force; anything else: the invariant culture. Raises EConvertError.
double ParseDateTimeCulture(std::u16string_view text, int32_t culture);
// Lenient, with the culture in force.
bool TryParseDateTime(std::u16string_view text, double& value);
// Exact, with the culture in force: the first of the patterns that matches.
bool TryParseDateTimeExact(std::u16string_view text, std::span<const std::u16string> patterns, double& value);
// "yyyy-MM-ddTHH:mm:ss.fffffffK" and its shorter forms down to "yyyy-MM-dd"; time zones are read
// and ignored. Raises Exception "Can't parse the ISO8601 Date "<text>"".
double ParseIso8601DateTime(std::u16string_view text);

// Lenient parsing; raises EConvertError "String was not recognized as a valid DateTime." (or "Order
// of month and date is not defined by <pattern>").
double ParseDateTime(std::u16string_view text, const TTabuloFormatSettings& culture, int32_t styles);
bool TryParseDateTimeCore(std::u16string_view text, const TTabuloFormatSettings& culture, int32_t styles,
                          double& value);
// Each pattern, trimmed, in exact mode; blank patterns are skipped.
bool TryParseDateTimeExactList(std::u16string_view text, std::span<const std::u16string> patterns,
                               const TTabuloFormatSettings& culture, double& value, int32_t styles);

// Walks text and pattern (then the continuation pattern, lenient mode only). partial is set when
// the patterns were used up with text left at a token boundary.
bool MatchDatePattern(std::u16string_view text, std::u16string_view pattern, std::u16string_view continuation,
                      int32_t styles, const DateTimeFormatInfo& info, bool exact, double& value, bool& partial);

} // namespace tabulo
