#pragma once
// Culture data (separators, names, date and time patterns, currency) by culture name or LCID.
// Backed by ICU; nothing outside this layer sees ICU. Case mapping and collation: Locale.h.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tabulo {

// The format-settings record of a culture. Patterns use the date-time pattern letters of
// FormatDateTime (d, M/m, y, h, H, n, m, s, z, AMPM, am/pm, a/p; "/" is the date separator, ":"
// the time separator, quoted text is literal). A separator of 0 means the culture has none.
struct TFormatSettings {
    std::u16string CurrencyString;
    uint8_t CurrencyFormat = 0; // 0 "$1", 1 "1$", 2 "$ 1", 3 "1 $"
    uint8_t CurrencyDecimals = 2;
    char16_t DateSeparator = u'/';
    char16_t TimeSeparator = u':';
    char16_t ListSeparator = u',';
    std::u16string ShortDateFormat;
    std::u16string LongDateFormat;
    std::u16string TimeAMString;
    std::u16string TimePMString;
    std::u16string ShortTimeFormat;
    std::u16string LongTimeFormat;
    char16_t ThousandSeparator = u',';
    char16_t DecimalSeparator = u'.';
    uint16_t TwoDigitYearCenturyWindow = 50;
    uint8_t NegCurrFormat = 0; // 0..15, the usual negative-currency layouts ("($1)", "-$1", ...)
    std::array<std::u16string, 12> ShortMonthNames;
    std::array<std::u16string, 12> LongMonthNames;
    std::array<std::u16string, 7> ShortDayNames; // Sunday first
    std::array<std::u16string, 7> LongDayNames;  // Sunday first
};

class TCulture {
public:
    // Settings of a culture by name ("en-US", "de-DE", "de", "en_GB" are all accepted). False when
    // the culture is not one the machine knows; out is left untouched then.
    static bool TryGetFormatSettings(std::u16string_view cultureName, TFormatSettings& out);
    // Canonical name ("de-DE") of a known culture, "" when unknown.
    static std::u16string CanonicalName(std::u16string_view cultureName);
    // Locale identifier of a culture name (0 when unknown), and the culture name of an LCID ("" when
    // unknown).
    static int32_t LCIDFromName(std::u16string_view cultureName);
    static std::u16string NameFromLCID(int32_t lcid);
    // The user's default locale from the process environment (LC_ALL, LC_NUMERIC, LANG), as a
    // culture name; "" for the C/POSIX locale or an unknown one.
    static std::u16string ProcessLocaleName();
    // Locale-aware collation: -1, 0 or 1; ignoreCase compares letters and accents but not case.
    static int CompareStrings(std::u16string_view a, std::u16string_view b, std::u16string_view cultureName,
                              bool ignoreCase);
};

} // namespace tabulo
