/*
 * Converts between spreadsheet serials and day-count date-times, and carries the results on to
 * file times, ISO and XML text, and cell or formula values. Serial conversions pair a range check
 * with the shift of the date system: 1462 days for 1904, or one day below 60 for 1900. The value
 * converters near the end go through the strict, raising conversion, so a date outside the
 * calendar stops them with an error. No state is kept between calls.
 */
#include "Source/Core/Values/DateSerial.h"

#include <charconv>
#include <cmath>

#include "Source/Core/Foundation/DateParsing.h"
#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/NumberText.h"

namespace tabulo {

namespace {

// Days from 1899-12-30 to 1904-01-01, the day that serial 0 names in the 1904 system.
constexpr double Offset1904 = 1462.0;
// Beyond this distance from the valid range a value fails before it is shifted, so that huge
// values never reach the arithmetic.
constexpr double OutsideSlack = 2924.0;

// direction +1: serial to TDateTime; -1: TDateTime to serial.
bool InRange(bool dates1904, double x, int direction) {
    // Written as a negated test so that NaN, which fails both comparisons, is rejected as well.
    if (!(x > MinDateTimeExclusive - OutsideSlack && x < MaxDateTimeExclusive + OutsideSlack)) return false;
    double shifted;
    // For serials these shifts must match the ones in TrySerialToDateTime: serial 59 is tested as
    // 60 in the 1900 system, and serial 0 as 1462 in the 1904 system.
    if (dates1904)
        shifted = x + Offset1904 * direction;
    else if (x < 60)
        shifted = x + direction;
    else
        shifted = x;
    return shifted > MinDateTimeExclusive && shifted < MaxDateTimeExclusive;
}

[[noreturn]] void RaiseDateRange(double x) {
    TbuMessages::RaiseError(
        TTbuErr::ParamOutOfRange,
        {TMessageArg(u"Date"), TMessageArg(x), TMessageArg(int32_t(-657435)), TMessageArg(int32_t(2958466))});
}

// Padding goes between the sign and the digits, and longer numbers are not cut: 7 at three digits
// gives "007", -5 at two gives "-05".
void AppendInt(std::u16string& out, int64_t v, int minDigits) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v < 0 ? -v : v);
    if (v < 0) out += u'-';
    for (int n = static_cast<int>(r.ptr - buf); n < minDigits; ++n) out += u'0';
    for (const char* p = buf; p != r.ptr; ++p) out += static_cast<char16_t>(*p);
}

constexpr int64_t MsPerDay = 86400000;

} // namespace

bool IsValidSerial(bool dates1904, double serial) { return InRange(dates1904, serial, +1); }

bool TrySerialToDateTime(bool dates1904, double serial, TDateTime& result) {
    if (!InRange(dates1904, serial, +1)) {
        result = 0;
        return false;
    }
    // In the 1900 system serial 1 becomes 2, which is 1 Jan 1900; from 60 on, serial and day count
    // agree.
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
// Callers do the range check. The strict rule moves back values between 0 and 60, the other one
// only those between 1 and 60: 0.5 becomes -0.5 when strict and stays 0.5 otherwise. Since 60
// stays 60, serial 59 converted there and back comes out as 60.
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

// The integer division drops anything below a millisecond; 864000000000 ticks are 86400000 ms, one
// day, and give -109204.
TDateTime FileTimeToDateTime(int64_t ticks) {
    // 1601-01-01 lies 109205 days before 1899-12-30.
    const int64_t ms = ticks / 10000;
    return -109205.0 + static_cast<double>(ms) / static_cast<double>(MsPerDay);
}

int64_t DateTimeToFileTime(TDateTime value) {
    const double ms = std::fabs((value + 109205.0) * static_cast<double>(MsPerDay));
    // 9.2e14 ms times 10000 is 9.2e18, just under the int64 limit of about 9.22e18, so the product
    // below cannot overflow. NaN also ends here.
    if (!(ms < 9.2e14)) return INT64_MAX; // beyond year 30000: no meaningful tick count
    return static_cast<int64_t>(std::llround(ms)) * 10000;
}

std::u16string DateTimeToIsoText(TDateTime value) {
    TDateTimeParts p{};
    // A failed decode resets the parts, so the text shows their defaults and not whatever the
    // decoder left behind.
    if (!DecodeDateTime(value, p)) p = TDateTimeParts{};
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
    // The suffix is added without any time zone shift, so the value must already be in UTC.
    s += u'Z';
    return s;
}

std::u16string SerialToXmlText(bool dates1904, double serial) {
    const TDateTime t = SerialToDateTime(dates1904, serial);
    TDateTimeParts p{};
    DecodeDateTime(t, p);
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
    // The serial picks the form, not the converted date: 0.75 gives a time alone, 45000.75 a date
    // with time, 45000 a date alone. Serial 0 is therefore midnight, even in the 1904 system.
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

double XmlTextToSerial(std::u16string_view text, bool dates1904) {
    if (text.empty()) return 0;
    const double d = ParseDateTimeCulture(text, 0);
    const double serial = DateTimeToSerial(dates1904, d);
    // Floor, not truncation, keeps the fraction non-negative: a parsed 0.75 has the strict 1900
    // serial -0.25, and -0.25 - (-1) is 0.75 again.
    if (text.find(u'-') == std::u16string_view::npos) return serial - std::floor(serial);
    return serial;
}

TCellValue CellValueToSerialValue(const TCellValue& value, bool dates1904) {
    if (value.IsDateTime()) return TCellValue(DateTimeToSerial(dates1904, value.Number));
    if (value.IsFormula()) return TCellValue::FromSingleFormulaValue(value.FormulaResult);
    return value;
}

TSingleFormulaValue SingleFormulaValueToSerialValue(const TSingleFormulaValue& value, bool dates1904) {
    if (value.IsDateTime()) return TSingleFormulaValue(DateTimeToSerial(dates1904, value.Number));
    return value;
}

TFormulaValue FormulaValueToSerialValue(const TFormulaValue& value, bool dates1904) {
    if (value.IsArray()) {
        const auto& rows = value.Values;
        // A null array, one without rows and one with an empty first row all give the default
        // value.
        if (!rows || rows->empty() || (*rows)[0].empty()) return TFormulaValue();
        return TFormulaValue::FromSingleValue(SingleFormulaValueToSerialValue((*rows)[0][0], dates1904));
    }
    if (value.IsDateTime()) return TFormulaValue(DateTimeToSerial(dates1904, value.Number));
    if (value.IsMissingArg()) return TFormulaValue(0.0);
    return value;
}

void CellValueToKindAndNumber(const TCellValue& value, int32_t& kind, int32_t& errorCode, double& number) {
    // The kind is read after this conversion, so a date-time reports as Number and a formula as
    // the kind of its result.
    const TCellValue v = CellValueToSerialValue(value, true);
    kind = static_cast<int32_t>(v.Kind);
    errorCode = 255;
    number = 0;
    switch (v.Kind) {
    case TCellType::Number: number = v.Number; break;
    case TCellType::Error:
        errorCode = v.AsError();
        break;
    case TCellType::Boolean: number = v.Number != 0 ? 1.0 : 0.0; break;
    // A text counts as 1 or 0 by whether it has characters; its content is not parsed.
    case TCellType::StringValue: number = v.RichText.Value.empty() ? 0.0 : 1.0; break;
    default: break;
    }
}

} // namespace tabulo
