/*
 * Turns typed text into numbers, durations in days and date values, giving false rather than
 * raising when the text does not fit. Number parsing strips one percent sign or the culture's
 * currency string and leaves the digits to the grouped-number parser. Elapsed times are split at
 * the time separator and read by small digit-only helpers. The date functions try a real date or
 * time first, fall back on the elapsed reading where no patterns are given, and pass what they
 * find through AcceptDateTime.
 */
#include "Source/Core/Values/TextToNumber.h"

#include <string>

#include "Source/Core/Foundation/AsciiText.h"
#include "Source/Core/Foundation/FormatSettings.h"
#include "Source/Core/Foundation/DateParsing.h"
#include "Source/Core/Foundation/NumberText.h"
#include "Source/Core/Values/DateSerial.h"

namespace tabulo {

namespace {


// Digits only, at most one decimal separator; no sign.
bool ReadUnsignedNumber(std::u16string_view s, char16_t decimal, double& value) {
    if (s.empty()) return false;
    // A scale of 0 means that no decimal separator has been met; afterwards it is the weight of
    // the last digit read.
    double v = 0, scale = 0;
    bool digits = false;
    for (char16_t c : s) {
        if (c == decimal) {
            if (scale != 0) return false;
            scale = 1;
            continue;
        }
        if (!IsAsciiDigit(c)) return false;
        digits = true;
        if (scale == 0) {
            v = v * 10 + (c - u'0');
        } else {
            // For "12.5", v is 12 at the separator, which sets scale to 1; the 5 makes scale 0.1
            // and v 12.5.
            scale /= 10;
            v += (c - u'0') * scale;
        }
    }
    // A separator without digits is not a number.
    if (!digits) return false;
    value = v;
    return true;
}

// The integer part of a time part may have a leading zero only when it has at most two digits.
bool LeadingZeroAllowed(std::u16string_view s, char16_t decimal) {
    size_t intLen = s.find(decimal);
    if (intLen == std::u16string_view::npos) intLen = s.size();
    // "07" passes and "007" does not. An empty text has intLen 0, so s[0] is not read.
    return !(intLen > 2 && s[0] == u'0');
}

bool ReadTimeInteger(std::u16string_view s, double& value) {
    for (char16_t c : s)
        if (!IsAsciiDigit(c)) return false;
    // After the digit check no character can equal 0, so passing 0 as the decimal separator means
    // "none". An empty text passes the loop and fails in ReadUnsignedNumber.
    return LeadingZeroAllowed(s, 0) && ReadUnsignedNumber(s, 0, value);
}

} // namespace

bool TryParseNumberEx(std::u16string_view text, bool useCurrentCulture, double& value, TNumberTextInfo& info) {
    const TFormatSettings& culture =
        (useCurrentCulture ? TTabuloFormatSettings::Current() : TTabuloFormatSettings::Invariant()).Settings();
    value = 0;
    info = TNumberTextInfo{};
    if (text.size() == 1 && text[0] == culture.DecimalSeparator) return false;
    // Starting at 1 keeps a leading "e" from counting as an exponent. The flag comes from the raw
    // text and stays set even when the parse fails.
    for (size_t i = 1; i < text.size(); ++i)
        if (text[i] == u'e' || text[i] == u'E') info.HasExponent = true;

    std::u16string_view trimmed = TrimAscii(text);
    // A view of the digits, into text or into the copy that leaves a currency string out.
    std::u16string_view number = text;
    // Declared out here because number may view it until the parse at the end.
    std::u16string withoutCurrency;
    // Only one sign is taken off, the front one first, and a text with a percent sign at either
    // end is not searched for a currency string.
    if (!trimmed.empty() && trimmed.front() == u'%') {
        number = trimmed.substr(1);
        info.Percent = true;
    } else if (!trimmed.empty() && trimmed.back() == u'%') {
        number = trimmed.substr(0, trimmed.size() - 1);
        info.Percent = true;
    } else if (!culture.CurrencyString.empty()) {
        const std::u16string& cur = culture.CurrencyString;
        size_t at = trimmed.find(cur);
        if (at != std::u16string_view::npos) {
            auto only = [](std::u16string_view s, char16_t a, char16_t b) {
                for (char16_t c : s)
                    if (c != a && c != b) return false;
                return true;
            };
            std::u16string_view before = trimmed.substr(0, at), after = trimmed.substr(at + cur.size());
            // One acceptable side is enough: at most two characters, all of them signs or
            // brackets. With "$" as the currency, "-$5" becomes "-5", "($5)" becomes "(5)", and
            // "5$" passes through its empty right side.
            if ((at < 3 && only(before, u'-', u'(')) || (after.size() <= 2 && only(after, u'-', u')'))) {
                info.Currency = true;
                // The currency string is a sign of the number's kind, not part of its digits.
                withoutCurrency.reserve(before.size() + after.size());
                withoutCurrency.append(before).append(after);
                number = withoutCurrency;
            }
        }
    }
    double v = 0;
    if (!TryParseDoubleGrouped(number, v, culture)) return false;
    // "50%" gives 0.5.
    value = info.Percent ? v / 100 : v;
    return true;
}

bool TryParseNumber(std::u16string_view text, bool useCurrentCulture, double& value) {
    TNumberTextInfo info;
    return TryParseNumberEx(text, useCurrentCulture, value, info);
}

bool TryParseElapsedTime(std::u16string_view text, char16_t c, char16_t d, double& days) {
    days = 0;
    size_t first = text.find(c);
    if (first == std::u16string_view::npos || first == 0) return false;
    double hours = 0, minutes = 0, seconds = 0;
    // An hour part has to be whole, and 9999 is the largest one taken.
    if (!ReadTimeInteger(text.substr(0, first), hours) || hours > 9999) return false;
    std::u16string_view rest = text.substr(first + 1);
    size_t second = rest.find(c);
    if (second == 0) return false;
    if (second != std::u16string_view::npos) {
        std::u16string_view sec = rest.substr(second + 1);
        if (!ReadTimeInteger(rest.substr(0, second), minutes)) return false;
        // Seconds may have a fraction but must not begin with the separator: "1:2:3.5" passes and
        // "1:2:.5" fails.
        if (sec.empty() || sec[0] == d || !LeadingZeroAllowed(sec, d) || !ReadUnsignedNumber(sec, d, seconds))
            return false;
        if (seconds > 9999) return false;
    } else {
        double number = 0;
        if (!ReadUnsignedNumber(rest, d, number)) return false;
        size_t point = rest.find(d);
        // Only a separator with something on both sides makes the text minutes and seconds.
        // "5:30." stays 5 hours 30 minutes, and "5:.5" is 5 hours and half a minute.
        if (point != std::u16string_view::npos && point > 0 && point < rest.size() - 1) {
            // "5:30.5" is minutes and seconds.
            minutes = hours;
            seconds = number;
            hours = 0;
        } else {
            minutes = number;
        }
    }
    // The parts are also limited together: "9999:60" adds up to 10000 hours and fails, while
    // "9999:59" passes.
    if (minutes > 9999 || hours + minutes / 60 + seconds / 3600 >= 10000) return false;
    // "25:30" gives 25 / 24 + 30 / 1440 = 1.0625 days.
    days = hours / 24 + minutes / 1440 + seconds / 86400;
    return true;
}

namespace {

// A parsed value counts only when both date systems can show it.
bool AcceptDateTime(double& value) {
    double serial = 0;
    // The serial itself is discarded; only the success of both conversions matters.
    if (TryDateTimeToSerial(false, value, serial) && TryDateTimeToSerial(true, value, serial)) return true;
    value = FailedDateTime;
    return false;
}

} // namespace

bool TryParseDateOrTime(std::u16string_view text, double& value) {
    value = FailedDateTime;
    if (text.empty()) return false;
    // A text that reads as a date or clock time is settled here: if AcceptDateTime refuses it, the
    // elapsed reading is not tried.
    if (TryParseDateTime(text, value)) return AcceptDateTime(value);
    const TFormatSettings& settings = TTabuloFormatSettings::Current().Settings();
    double days = 0;
    if (settings.TimeSeparator != 0 && text.find(settings.TimeSeparator) != std::u16string_view::npos &&
        TryParseElapsedTime(text, settings.TimeSeparator, settings.DecimalSeparator, days)) {
        // The duration is taken as a serial number and turned into the date value that this
        // function's callers expect.
        value = SerialToDateTime(false, days);
        return AcceptDateTime(value);
    }
    value = FailedDateTime;
    return false;
}

bool TryParseDateOrTime(std::u16string_view text, std::span<const std::u16string> formats, double& value) {
    value = FailedDateTime;
    if (text.empty()) return false;
    for (const auto& format : formats) {
        // Patterns are offered one at a time so that their order decides. The first one that
        // matches is final, even when AcceptDateTime then refuses the value.
        const std::u16string one[] = {format};
        if (TryParseDateTimeExact(text, one, value)) return AcceptDateTime(value);
    }
    value = FailedDateTime;
    return false;
}

} // namespace tabulo
