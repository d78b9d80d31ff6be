#pragma once
// Spreadsheet date serials in the 1900 and 1904 systems and their conversion to and from the
// calendar value TDateTime (days since 1899-12-30, time of day as the fraction).
#include <cstdint>
#include <string>

namespace tabulo {

using TDateTime = double;

// Calendar fields of a TDateTime. A negative value counts whole days back from 1899-12-30 and keeps
// its fraction as the time of day, as the platform's calendar does.
struct TDateParts {
    int32_t Year = 0, Month = 0, Day = 0;
    int32_t Hour = 0, Minute = 0, Second = 0, Millisecond = 0;
    int32_t DayOfWeek = 0; // 1 = Sunday .. 7 = Saturday
};

// Bounds of the calendar: a TDateTime must lie strictly between these (1 Jan 100, 1 Jan 10000).
inline constexpr double MinDateTimeExclusive = -657435.0;
inline constexpr double MaxDateTimeExclusive = 2958466.0;

// Serial to TDateTime. Serials 59 and 60 both give 28 Feb 1900 in the 1900 system: the fictitious
// 29 Feb 1900 that the system counts has no calendar date.
TDateTime SerialToDateTime(bool dates1904, double serial); // core error 5 out of range
bool TrySerialToDateTime(bool dates1904, double serial, TDateTime& result);
bool IsValidSerial(bool dates1904, double serial);

TDateTime DateTimeToSerial(bool dates1904, TDateTime value); // strict 1900 rule
double DateTimeToSerialEx(bool dates1904, bool strict, TDateTime value);
// Non-strict: a time-only value (0 <= d <= 1) stays a time. The serial is computed even on failure.
bool TryDateTimeToSerial(bool dates1904, TDateTime value, double& serial);

// 100-nanosecond ticks since 1 Jan 1601 (the file-time clock).
TDateTime FileTimeToDateTime(int64_t ticks);
int64_t DateTimeToFileTime(TDateTime value);

// "2020-04-27T13:05:09Z"
std::u16string DateTimeToIsoText(TDateTime value);
// "13:05:09.250", "2023-03-15T18:00:00.000" or "2023-03-15"; raises like SerialToDateTime.
std::u16string SerialToXmlText(bool dates1904, double serial);

// Calendar arithmetic shared by the date renderers.
TDateParts DecodeDateTime(TDateTime value);
// Whole days from 1899-12-30 for a proleptic Gregorian date (no range check).
int64_t EncodeDays(int32_t year, int32_t month, int32_t day);

} // namespace tabulo
