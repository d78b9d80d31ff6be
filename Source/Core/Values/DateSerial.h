#pragma once
// Spreadsheet date serials in the 1900 and 1904 systems and their conversion to and from the
// calendar value TDateTime (days since 1899-12-30, time of day as the fraction).
#include <cstdint>
#include <string>
#include <string_view>

#include "Source/Core/Values/CellValue.h"

namespace tabulo {

using TDateTime = double;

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
// The reverse: "" gives 0; a text without "-" is a time alone and gives only the serial's fraction.
// Raises the date reader's conversion error for a text it cannot read.
double XmlTextToSerial(std::u16string_view text, bool dates1904);

// Values with their dates as serials: a DateTime becomes a Number holding its serial (strict rule,
// raising core error 5 out of range).
TCellValue CellValueToSerialValue(const TCellValue& value, bool dates1904); // a Formula gives its result
TFormulaValue FormulaValueToSerialValue(const TFormulaValue& value, bool dates1904); // an array: its first element
TSingleFormulaValue SingleFormulaValueToSerialValue(const TSingleFormulaValue& value, bool dates1904);
// Kind number, error code (255 when no error) and number of a value, its dates read as 1904 serials.
void CellValueToKindAndNumber(const TCellValue& value, int32_t& kind, int32_t& errorCode, double& number);

} // namespace tabulo
