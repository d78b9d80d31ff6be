#pragma once
// Date and time parts of a section: compiled date patterns and their rendering.
#include <cstdint>
#include <string>

#include "Source/Core/NumberFormat/CompiledFormat.h"
#include "Source/Core/NumberFormat/FormatCulture.h"

namespace tabulo::numfmt {

// The value of a date section broken into its fields once per rendering.
struct TDateValue {
    int32_t Year = 0, Month = 0, Day = 0, DayOfWeek = 1; // 1 = Sunday
    int32_t Hour = 0, Minute = 0, Second = 0;
    int64_t Fraction = 0; // the second's fraction in units of 10^-FracDigits
    int32_t FracDigits = 0;
};

// Breaks a serial into its fields, rounding the time to the second (or to the shown fraction of
// it). Fails for serials that have no calendar date (negative in the 1900 system, out of range).
// timeAndWeekday = false leaves the time of day and the weekday out (zero), for formats that show
// neither; the date is the same.
bool SerialToDateValue(double serial, bool dates1904, int32_t fracDigits, TDateValue& out,
                       bool timeAndWeekday = true);

// Writes tokens [first, first + count) of `toks`. `names` gives month and day names, designators
// and patterns; `cur` the separators.
void RenderDateTokens(const TCompiledFormatData& data, const TDateTok* toks, size_t count, const TDateValue& v,
                      const TFormatSettings& names, const TFormatSettings& cur, std::u16string& out, int depth = 0);

// Whether tokens [first, first + count) are all numbers (years, months, days, hours, minutes,
// seconds), separators and short literals: such a run is compiled into plan, for
// RenderNumericDate.
bool PlanNumericDate(const TCompiledFormatData& data, const TDateTok* toks, size_t count, TNumericDatePlan& plan);
// Such a run written in one pass, after a '-' when minus is set, as RenderDateTokens writes it;
// years 0..9999. cur gives the separators, and may be null for a plan that shows none.
void RenderNumericDate(const TNumericDatePlan& plan, const TDateValue& v, const TFormatSettings* cur, bool minus,
                       std::u16string& out);

// A culture pattern (short date, long date, long time) written with the same rules.
void RenderCulturePattern(std::u16string_view pattern, const TDateValue& v, const TFormatSettings& names,
                          const TFormatSettings& cur, std::u16string& out, int depth = 0);

} // namespace tabulo::numfmt
