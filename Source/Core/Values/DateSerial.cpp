#include "Source/Core/Values/DateSerial.h"

#include <charconv>
#include <cmath>

#include "Source/Core/Foundation/Errors.h"

namespace tabulo {

namespace {

constexpr double Offset1904 = 1462.0;
// Beyond this distance from the valid range a value fails before it is shifted, so that huge
// values never reach the arithmetic.
constexpr double OutsideSlack = 2924.0;

// direction +1: serial to TDateTime; -1: TDateTime to serial.
bool InRange(bool dates1904, double x, int direction) {
    if (!(x > MinDateTimeExclusive - OutsideSlack && x < MaxDateTimeExclusive + OutsideSlack)) return false;
    double shifted;
    if (dates1904)
        shifted = x + Offset1904 * direction;
    else if (x < 60)
        shifted = x + direction;
    else
        shifted = x;
    return shifted > MinDateTimeExclusive && shifted < MaxDateTimeExclusive;
}

[[noreturn]] void RaiseDateRange(double x) {
    TbuMessages::RaiseError(5, {TMessageArg(u"Date"), TMessageArg(x), TMessageArg(int32_t(-657435)),
                                TMessageArg(int32_t(2958466))});
}

void AppendInt(std::u16string& out, int64_t v, int minDigits) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v < 0 ? -v : v);
    if (v < 0) out += u'-';
    for (int n = static_cast<int>(r.ptr - buf); n < minDigits; ++n) out += u'0';
    for (const char* p = buf; p != r.ptr; ++p) out += static_cast<char16_t>(*p);
}

// Days since 1970-01-01 to the civil date (proleptic Gregorian).
void CivilFromDays(int64_t z, int32_t& y, int32_t& m, int32_t& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    d = static_cast<int32_t>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int32_t>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int32_t>(yoe + era * 400 + (m <= 2 ? 1 : 0));
}

int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
    y -= m <= 2 ? 1 : 0;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

constexpr int64_t Days1899To1970 = 25569; // 1899-12-30 .. 1970-01-01
constexpr int64_t MsPerDay = 86400000;

} // namespace

bool IsValidSerial(bool dates1904, double serial) { return InRange(dates1904, serial, +1); }

bool TrySerialToDateTime(bool dates1904, double serial, TDateTime& result) {
    if (!InRange(dates1904, serial, +1)) {
        result = 0;
        return false;
    }
    if (dates1904)
        result = serial + Offset1904;
    else
        result = serial < 60 ? serial + 1 : serial;
    return true;
}

TDateTime SerialToDateTime(bool dates1904, double serial) {
    TDateTime r;
    if (!TrySerialToDateTime(dates1904, serial, r)) RaiseDateRange(serial);
    return r;
}

namespace {
double ToSerialUnchecked(bool dates1904, bool strict, TDateTime d) {
    if (dates1904) return d - Offset1904;
    const double t = strict ? 0.0 : 1.0;
    return (d < 60 && d > t) ? d - 1 : d;
}
} // namespace

double DateTimeToSerialEx(bool dates1904, bool strict, TDateTime value) {
    if (!InRange(dates1904, value, -1)) RaiseDateRange(value);
    return ToSerialUnchecked(dates1904, strict, value);
}

TDateTime DateTimeToSerial(bool dates1904, TDateTime value) { return DateTimeToSerialEx(dates1904, true, value); }

bool TryDateTimeToSerial(bool dates1904, TDateTime value, double& serial) {
    const bool ok = InRange(dates1904, value, -1);
    serial = ToSerialUnchecked(dates1904, false, value);
    return ok;
}

int64_t EncodeDays(int32_t year, int32_t month, int32_t day) {
    return DaysFromCivil(year, month, day) + Days1899To1970;
}

TDateParts DecodeDateTime(TDateTime value) {
    TDateParts p;
    if (!std::isfinite(value) || std::fabs(value) > 1e9) return p;
    int64_t days;
    int64_t ms;
    if (value >= 0) {
        const int64_t total = std::llround(value * static_cast<double>(MsPerDay));
        days = total / MsPerDay;
        ms = total % MsPerDay;
    } else {
        // Before the epoch the whole days count backwards while the fraction stays a time of day.
        days = static_cast<int64_t>(std::trunc(value));
        ms = std::llround(std::fabs(value - static_cast<double>(days)) * static_cast<double>(MsPerDay));
        if (ms >= MsPerDay) ms = MsPerDay - 1;
    }
    CivilFromDays(days - Days1899To1970, p.Year, p.Month, p.Day);
    p.Hour = static_cast<int32_t>(ms / 3600000);
    p.Minute = static_cast<int32_t>(ms / 60000 % 60);
    p.Second = static_cast<int32_t>(ms / 1000 % 60);
    p.Millisecond = static_cast<int32_t>(ms % 1000);
    // 1899-12-30 was a Saturday.
    int64_t dow = (days + 6) % 7;
    if (dow < 0) dow += 7;
    p.DayOfWeek = static_cast<int32_t>(dow) + 1;
    return p;
}

TDateTime FileTimeToDateTime(int64_t ticks) {
    // 1601-01-01 lies 109205 days before 1899-12-30.
    const int64_t ms = ticks / 10000;
    return -109205.0 + static_cast<double>(ms) / static_cast<double>(MsPerDay);
}

int64_t DateTimeToFileTime(TDateTime value) {
    const double ms = std::fabs((value + 109205.0) * static_cast<double>(MsPerDay));
    if (!(ms < 9.2e14)) return INT64_MAX; // beyond year 30000: no meaningful tick count
    return static_cast<int64_t>(std::llround(ms)) * 10000;
}

std::u16string DateTimeToIsoText(TDateTime value) {
    const TDateParts p = DecodeDateTime(value);
    std::u16string s;
    s.reserve(20);
    AppendInt(s, p.Year, 4);
    s += u'-';
    AppendInt(s, p.Month, 2);
    s += u'-';
    AppendInt(s, p.Day, 2);
    s += u'T';
    AppendInt(s, p.Hour, 2);
    s += u':';
    AppendInt(s, p.Minute, 2);
    s += u':';
    AppendInt(s, p.Second, 2);
    s += u'Z';
    return s;
}

std::u16string SerialToXmlText(bool dates1904, double serial) {
    const TDateTime t = SerialToDateTime(dates1904, serial);
    const TDateParts p = DecodeDateTime(t);
    std::u16string s;
    auto date = [&] {
        AppendInt(s, p.Year, 4);
        s += u'-';
        AppendInt(s, p.Month, 2);
        s += u'-';
        AppendInt(s, p.Day, 2);
    };
    auto time = [&] {
        AppendInt(s, p.Hour, 2);
        s += u':';
        AppendInt(s, p.Minute, 2);
        s += u':';
        AppendInt(s, p.Second, 2);
        s += u'.';
        AppendInt(s, p.Millisecond, 3);
    };
    if (serial >= 0 && serial < 1) {
        time();
    } else if (serial != std::trunc(serial)) {
        date();
        s += u'T';
        time();
    } else {
        date();
    }
    return s;
}

} // namespace tabulo
