#pragma once
// Numbers from typed or stored text, with percent, currency and exponent signs; elapsed times
// such as "25:30" that no clock time can be.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tabulo {

// What a number text held besides its digits.
struct TNumberTextInfo {
    bool Percent = false;     // a "%" at the start or end
    bool Currency = false;    // the culture's currency string at the start or end
    bool HasExponent = false; // an "e" or "E" after the first character
};

// The current culture (useCurrentCulture) or the invariant one. A currency string at the start
// or end is recognised and left out; a percent sign divides by 100.
bool TryParseNumber(std::u16string_view text, bool useCurrentCulture, double& value);
bool TryParseNumberEx(std::u16string_view text, bool useCurrentCulture, double& value, TNumberTextInfo& info);

// Hours, minutes and seconds as a duration ("25:30", "5:30.5" is minutes and seconds, "1:2:3.5"),
// with the given time and decimal separators; the result is days. Fails at 10000 hours.
bool TryParseElapsedTime(std::u16string_view text, char16_t timeSeparator, char16_t decimalSeparator,
                         double& days);

// A typed date, time or elapsed time with the culture in force: the culture's lenient date and time
// reading, then (for a text holding the time separator) the elapsed-time reading. Succeeds only for
// a value that is a serial in both date systems. On failure value is 1 January of year 1.
bool TryParseDateOrTime(std::u16string_view text, double& value);
// The same with exact date patterns, tried in turn.
bool TryParseDateOrTime(std::u16string_view text, std::span<const std::u16string> formats, double& value);

} // namespace tabulo
