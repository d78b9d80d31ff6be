#pragma once
// The culture data that number formats read: separators, month and day names, AM/PM designators
// and the date and time patterns (platform pattern letters: d m y h n s, "AMPM", quotes).
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tabulo {

struct TFormatCulture {
    std::u16string Name;
    std::u16string DecimalSeparator = u".";
    std::u16string ThousandSeparator = u",";
    std::u16string DateSeparator = u"/";
    std::u16string TimeSeparator = u":";
    std::u16string TimeAMString = u"AM";
    std::u16string TimePMString = u"PM";
    std::u16string ShortDateFormat = u"M/d/yyyy";
    std::u16string LongDateFormat = u"dddd, MMMM d, yyyy";
    std::u16string ShortTimeFormat = u"h:mm AMPM";
    std::u16string LongTimeFormat = u"h:mm:ss AMPM";
    std::array<std::u16string, 12> ShortMonthNames;
    std::array<std::u16string, 12> LongMonthNames;
    std::array<std::u16string, 7> ShortDayNames; // Sunday first
    std::array<std::u16string, 7> LongDayNames;
};

// The culture in force for display text.
const TFormatCulture& CurrentFormatCulture();
// A culture by name ("de-DE"); nullptr when the platform has no such culture. The result lives as
// long as the library.
const TFormatCulture* FormatCultureByName(std::u16string_view name);

// The locale-identifier table of format brackets such as [$-407]; "" for an unknown identifier.
std::u16string_view LcidToCultureName(int32_t lcid);

} // namespace tabulo
