/*
 * Compiles date and time patterns into tokens and writes a spreadsheet serial through them.
 * CompileDatePattern scans a pattern from left to right; SerialToDateValue breaks the serial into
 * a TDateValue; RenderDateTokens then writes the tokens from those fields. Tokens hold their text
 * as an offset and a length into the pool of the TCompiledFormatData they were compiled with, so
 * both must be passed on together. A run of plain numbers, separators and literals can go through
 * PlanNumericDate once and RenderNumericDate per value instead. Tokens that stand for a culture's
 * own date or time pattern lead back through RenderCulturePattern, which compiles and renders that
 * pattern in turn.
 */
#include "Source/Core/NumberFormat/DateRender.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "Source/Core/Foundation/CivilDate.h"
#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/NumberText.h"
#include "Source/Core/NumberFormat/ShortText.h"
#include "Source/Core/Values/DateSerial.h"

namespace tabulo::numfmt {

namespace {

// Folds ASCII letters only; every other unit, the private-use markers of the patterns included,
// comes back unchanged.
constexpr char16_t Lower(char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c; }

// Numbers outside a date's parts: negative, five digits and more, or more zeros asked for.
void AppendOtherNumber(TShortText& out, int64_t v, int minDigits) {
    // The longest int64_t takes 20 characters with its sign, so to_chars always fits here. It
    // writes no terminating null, hence the loops run to r.ptr.
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    for (int n = static_cast<int>(r.ptr - buf); n < minDigits; ++n) out.Put(u'0');
    for (const char* p = buf; p != r.ptr; ++p) out.Put(static_cast<char16_t>(*p));
}

// minDigits is a minimum, not a width: 7 with 2 gives "07", while 2024 with 2 still gives all four
// digits. Zero counts as one digit, so it is written as "0" even when no minimum is asked for.
inline void AppendNumber(TShortText& out, int64_t v, int minDigits) {
    if (v < 0 || v >= 10000 || minDigits > 4) {
        AppendOtherNumber(out, v, minDigits);
        return;
    }
    // The parts of a date: at most four digits, written straight into the short buffer from the
    // units up; the places above the number's own digits come out as the zeros asked for.
    const int n = v >= 1000 ? 4 : v >= 100 ? 3 : v >= 10 ? 2 : 1;
    const int shown = n > minDigits ? n : minDigits;
    // Four units are enough: n is at most 4, and a minDigits above 4 has already gone to
    // AppendOtherNumber.
    char16_t* digits = out.Room(4);
    auto rest = static_cast<uint32_t>(v);
    for (int k = shown - 1; k >= 0; --k) {
        digits[k] = static_cast<char16_t>(u'0' + rest % 10);
        rest /= 10;
    }
    out.Took(shown);
}

// A separator of 0 means that the culture has none, and nothing is written for it.
void AppendSeparator(TShortText& out, char16_t separator) {
    if (separator != 0) out.Put(separator);
}

// The fallback text is fetched on the first call and kept from then on. The result may refer into
// c, so it must not be used after c is gone.
const std::u16string& AmString(const TFormatSettings& c) {
    static const std::u16string am = TbuMessages::GetTbuMessageText(2);
    return c.TimeAMString.empty() ? am : c.TimeAMString;
}
const std::u16string& PmString(const TFormatSettings& c) {
    static const std::u16string pm = TbuMessages::GetTbuMessageText(3);
    return c.TimePMString.empty() ? pm : c.TimePMString;
}

// The AM/PM token as written, re-cased after the culture's designators ("am/pm" with "AM" and "PM"
// gives "AM/PM").
void AmPmCase(std::u16string_view token, const TFormatSettings& c, char16_t* out) {
    // Gives the first letter that matches lo in either case, with the case it has in s, or 0 when
    // s has none. A designator without an "a" or "p" thus sets no model, and the token's letters
    // on that side keep their own case.
    auto firstOf = [](const std::u16string& s, char16_t lo) -> char16_t {
        for (char16_t ch : s)
            if (Lower(ch) == lo) return ch;
        return 0;
    };
    const char16_t a = firstOf(AmString(c), u'a');
    const char16_t p = firstOf(PmString(c), u'p');
    // An "a" or "p" selects the side for itself and the letters after it, so each "m" follows the
    // letter before it. With the designators "AM" and "pm", "Am/Pm" becomes "AM/pm"; the slash is
    // copied as it is.
    bool pmSide = false;
    for (size_t i = 0; i < token.size(); ++i) {
        char16_t ch = token[i];
        const char16_t lo = Lower(ch);
        if (lo == u'a') pmSide = false;
        if (lo == u'p') pmSide = true;
        const char16_t model = pmSide ? p : a;
        if (model != 0 && ((ch >= u'a' && ch <= u'z') || (ch >= u'A' && ch <= u'Z'))) {
            const bool upper = model >= u'A' && model <= u'Z';
            ch = upper ? char16_t(Lower(ch) - 32) : Lower(ch);
        }
        out[i] = ch;
    }
}

} // namespace

namespace {

// Serial x >= 0 rounded to 1 / UnitsPerSecond of a second: the whole days, and the time of day
// into out when asked. Rounded half up in line (x is within the serials' range): the fraction of
// a double below 2^53 is exact, so this is what llround gives; below a day, 32 bits hold the rest.
template <uint32_t UnitsPerSecond> int64_t SplitDay(double x, bool timeOfDay, TDateValue& out) {
    // Even at 1000 units per second a day has 86,400,000 units, which is why the remainder below
    // fits in 32 bits.
    constexpr uint64_t UnitsPerDay = 86400ull * UnitsPerSecond;
    const double units = x * static_cast<double>(UnitsPerDay);
    uint64_t total = static_cast<uint64_t>(units);
    // The rounding comes before the split into days, so it can carry into the next day: 0.999999
    // at whole seconds is 86399.91 units, becomes 86400, and gives day 1 at 00:00:00 rather than a
    // time of 24:00:00.
    if (units - static_cast<double>(total) >= 0.5) ++total;
    const uint64_t days = total / UnitsPerDay;
    if (timeOfDay) {
        // The fraction is taken off first and leaves whole seconds. For x = 1.5 at one unit per
        // second, 129600 units give day 1 and a remainder of 43200, which is 12:00:00.
        auto rem = static_cast<uint32_t>(total - days * UnitsPerDay);
        out.Fraction = rem % UnitsPerSecond;
        rem /= UnitsPerSecond;
        out.Hour = static_cast<int32_t>(rem / 3600);
        out.Minute = static_cast<int32_t>(rem / 60 % 60);
        out.Second = static_cast<int32_t>(rem % 60);
    }
    return static_cast<int64_t>(days);
}

} // namespace

// The result must be checked before out is used. A serial refused by the range test, NaN among
// them because it fails x >= 0, leaves out untouched, but one refused after rounding has already
// had its time fields overwritten.
bool SerialToDateValue(double x, bool dates1904, int32_t fracDigits, TDateValue& out, bool timeAndWeekday) {
    // The 1904 system shows a negative serial as the date of its absolute value. The sign is
    // dropped here and not recorded in out, so the caller has to remember it and write the minus
    // itself.
    if (dates1904 && x < 0) x = -x;
    // IsValidSerial for x >= 0, in line: every date shown asks it.
    if (!(x >= 0) || !((dates1904 ? x + 1462.0 : x) < MaxDateTimeExclusive)) return false;
    // The clamped count is stored with the value, since RenderDateTokens needs it to know the
    // scale of Fraction.
    if (fracDigits < 0) fracDigits = 0;
    if (fracDigits > 3) fracDigits = 3;
    out.FracDigits = fracDigits;
    // SplitDay leaves these fields alone when no time is asked for, so they are cleared here;
    // otherwise a reused out would keep the time of an earlier value.
    out.Fraction = 0;
    out.Hour = out.Minute = out.Second = 0;
    int64_t days;
    // The units of the shown fraction of a second as constants: every date shown divides here.
    switch (fracDigits) {
    case 0: days = SplitDay<1>(x, timeAndWeekday, out); break;
    case 1: days = SplitDay<10>(x, timeAndWeekday, out); break;
    case 2: days = SplitDay<100>(x, timeAndWeekday, out); break;
    default: days = SplitDay<1000>(x, timeAndWeekday, out); break;
    }
    // The tests for days 0 and 60 look at the rounded day, not at x: 59.999999 at whole seconds
    // becomes day 60 and shows as 29 February. The time fields are already set by then, and the
    // weekdays 7 and 4 are what (days + 6) % 7 + 1 gives for these two days.
    if (!dates1904 && days == 0) {
        // The 1900 system shows serial 0 as the day before 1 January 1900.
        out.Year = 1900;
        out.Month = 1;
        out.Day = 0;
        out.DayOfWeek = 7;
        return true;
    }
    if (!dates1904 && days == 60) {
        // The fictitious 29 February 1900 that the 1900 system counts.
        out.Year = 1900;
        out.Month = 2;
        out.Day = 29;
        out.DayOfWeek = 4;
        return true;
    }
    // The serial's day as a day since 1899-12-30 (TrySerialToDateTime of a whole number of days,
    // in line): the 1904 system counts from 1904-01-01, the 1900 system one day more before its
    // 29 February. A day rounded up to the end of the range has no date.
    const int64_t day = dates1904 ? days + 1462 : (days < 60 ? days + 1 : days);
    // The first range test saw x before rounding. A time in the last half unit before the limit
    // passes it and only here turns out to have moved onto the day after the last.
    if (day >= static_cast<int64_t>(MaxDateTimeExclusive)) return false;
    const TCivilDate date = CivilDateOfDay(day);
    out.Year = date.Year;
    out.Month = date.Month;
    out.Day = date.Day;
    // Before March 1900 the 1900 system counts weekdays from its own 1 January, a Sunday; from
    // then on, 1899-12-30 was a Saturday.
    out.DayOfWeek = 1;
    // Adding 6 makes day 1 a Sunday: (1 + 6) % 7 + 1 = 1. Serial 59 gives 3 and serial 61 gives 5,
    // so with the fixed 4 of serial 60 the weekdays run on without a gap. Serial 0 of the 1904
    // system is day 1462 and gives 6, a Friday.
    if (timeAndWeekday)
        out.DayOfWeek = static_cast<int32_t>(((!dates1904 && days < 60) ? days + 6 : day + 6) % 7) + 1;
    return true;
}

namespace {
// The longest numeric run written in one pass: a year, five more parts and their separators
// leave room for literals.
constexpr size_t NumericDateRoom = 48;
// Two units for each value from 0 to 99, so the pair for u starts at 2 * u. An index above 99
// would read past the table.
constexpr char16_t DatePairs[] = u"00010203040506070809101112131415161718192021222324252627282930313233343536373839"
                                 u"40414243444546474849505152535455565758596061626364656667686970717273747576777879"
                                 u"8081828384858687888990919293949596979899";
} // namespace

// A piece is up to four literal units followed by at most one part. For yyyy-mm-dd the pieces are
// the year's high half, its low half, "-" with the month, and "-" with the day; the width is 1 + 4
// + 1 + 2 + 1 + 2 = 11. When the result is false, plan may be partly filled and must not be
// rendered.
bool PlanNumericDate(const TCompiledFormatData& data, const TDateTok* toks, size_t count, TNumericDatePlan& plan) {
    plan = TNumericDatePlan{};
    size_t width = 1; // the sign of a 1904 date
    TDatePiece pending;
    const auto literal = [&](char16_t c) {
        // A longer literal spills over: the full piece is stored without a part, and the text goes
        // on in a fresh one.
        if (pending.LiteralLength == 4) {
            plan.Pieces.push_back(pending);
            pending = TDatePiece{};
        }
        pending.Literal[pending.LiteralLength++] = c;
    };
    const auto piece = [&](TDatePart part, int32_t places) {
        pending.Part = part;
        pending.Places = static_cast<uint8_t>(places);
        plan.Pieces.push_back(pending);
        pending = TDatePiece{};
    };
    for (size_t i = 0; i < count; ++i) {
        const TDateTok& t = toks[i];
        switch (t.Kind) {
        case TDateTokKind::Text:
            for (char16_t c : data.Str(t.A, t.B)) literal(c);
            width += static_cast<size_t>(t.B);
            continue;
        case TDateTokKind::Year:
            // A four-digit year is two pairs, 2024 being 20 and 24, so that every number in a plan
            // stays below 100. The width counts four places for a two-digit year too, which can
            // only overestimate.
            if (t.N != 2) piece(TDatePart::YearHigh, 2);
            piece(TDatePart::YearLow, 2);
            width += 4;
            continue;
        case TDateTokKind::DateSep:
        case TDateTokKind::TimeSep:
        case TDateTokKind::DecimalSep:
            piece(t.Kind == TDateTokKind::DateSep   ? TDatePart::DateSep
                  : t.Kind == TDateTokKind::TimeSep ? TDatePart::TimeSep
                                                    : TDatePart::DecimalSep,
                  0);
            // Tells that the plan needs a culture for its separators; without one,
            // RenderNumericDate would leave them out.
            plan.Culture = true;
            width += 1;
            continue;
        case TDateTokKind::Day:
        case TDateTokKind::Month:
        case TDateTokKind::Hour:
        case TDateTokKind::Minute:
        case TDateTokKind::Second:
            // A part is written as one digit or one pair, so a longer run of zeros cannot be
            // planned.
            if (t.N > 2) return false;
            break;
        default:
            // Names, AM/PM tokens, fractions of a second and nested culture patterns have no fixed
            // numeric form and rule the whole run out.
            return false;
        }
        TDatePart part = TDatePart::Day;
        switch (t.Kind) {
        case TDateTokKind::Month: part = TDatePart::Month; break;
        case TDateTokKind::Hour: part = t.Twelve ? TDatePart::Hour12 : TDatePart::Hour; break;
        case TDateTokKind::Minute: part = TDatePart::Minute; break;
        case TDateTokKind::Second: part = TDatePart::Second; break;
        default: break;
        }
        // Relies on the order of TDatePart: the parts of the time of day must stay at or after
        // Hour, and the calendar parts before it.
        plan.Time |= part >= TDatePart::Hour;
        piece(part, t.N);
        width += 2;
    }
    // Literals after the last part have no part to attach to and form a final piece of their own.
    if (pending.LiteralLength != 0) plan.Pieces.push_back(pending);
    // The width is an upper bound with the sign included. RenderNumericDate does not check its
    // buffer, so this test is what keeps it within bounds.
    return width <= NumericDateRoom;
}

void RenderNumericDate(const TNumericDatePlan& plan, const TDateValue& v, const TFormatSettings* cur, bool minus,
                       std::u16string& out) {
    const auto year = static_cast<uint32_t>(v.Year);
    const uint32_t high = year / 100;
    const auto hour = static_cast<uint32_t>(v.Hour);
    // Hours 0 and 12 both show as 12, and 13 shows as 1.
    const uint32_t hour12 = hour % 12 == 0 ? 12 : hour % 12;
    // Indexed by TDatePart, so the order here must match the enum's. The year has to be within
    // 0..9999, or its high half would run past DatePairs.
    const uint32_t values[DatePartValues] = {high,
                                             year - high * 100,
                                             static_cast<uint32_t>(v.Month),
                                             static_cast<uint32_t>(v.Day),
                                             hour,
                                             hour12,
                                             static_cast<uint32_t>(v.Minute),
                                             static_cast<uint32_t>(v.Second)};
    // A null cur leaves all three at 0, which the loop below takes as nothing to write.
    char16_t separators[3] = {0, 0, 0};
    if (cur) {
        separators[0] = cur->DateSeparator;
        separators[1] = cur->TimeSeparator;
        separators[2] = cur->DecimalSeparator;
    }
    // Every piece writes its four literal units (the count kept is its own): room for the last.
    char16_t buf[NumericDateRoom + 4];
    size_t n = 0;
    if (minus) buf[n++] = u'-';
    for (const TDatePiece& p : plan.Pieces) {
        std::memcpy(buf + n, p.Literal, sizeof p.Literal);
        n += p.LiteralLength;
        const auto part = static_cast<uint8_t>(p.Part);
        if (part < DatePartValues) {
            // A part of 0..99 in one or two places: one place when asked for one and the part is
            // below 10.
            const uint32_t u = values[part];
            if (p.Places < 2 && u < 10) {
                buf[n++] = static_cast<char16_t>(u'0' + u);
            } else {
                std::memcpy(buf + n, DatePairs + 2 * u, 2 * sizeof(char16_t));
                n += 2;
            }
        } else if (p.Part != TDatePart::None) {
            // The separator parts follow the numeric ones in TDatePart in the order of this array:
            // date, time, decimal.
            const char16_t c = separators[part - DatePartValues];
            if (c != 0) buf[n++] = c;
        }
    }
    out.append(buf, n);
}

void RenderCulturePattern(std::u16string_view pattern, const TDateValue& v, const TFormatSettings& names,
                          const TFormatSettings& cur, std::u16string& out, int depth) {
    // A culture pattern can hold tokens that stand for culture patterns, even for itself, as a
    // short date containing "ddddd" would. RenderDateTokens hands the raised depth back to this
    // method, so such a chain ends after four levels from depth 0 instead of recursing without
    // end.
    if (depth > 3 || pattern.empty()) return;
    TCompiledFormatData tmp;
    std::vector<TDateTok> toks;
    // Culture patterns quote with apostrophes as well.
    std::u16string p;
    // CompileDatePattern takes a plain apostrophe as literal text. The marker U+E002 is what it
    // accepts as a second kind of quote, closed by the same marker.
    p.reserve(pattern.size());
    for (char16_t c : pattern) p.push_back(c == u'\'' ? u'\uE002' : c);
    CompileDatePattern(tmp, p, toks);
    RenderDateTokens(tmp, toks.data(), toks.size(), v, names, cur, out, depth + 1);
}

void RenderDateTokens(const TCompiledFormatData& data, const TDateTok* toks, size_t count, const TDateValue& v,
                      const TFormatSettings& names, const TFormatSettings& cur, std::u16string& out, int depth) {
    // A month or weekday outside its range falls back to the first name, so the name lookups below
    // stay within their arrays.
    const int32_t mi = (v.Month >= 1 && v.Month <= 12) ? v.Month - 1 : 0;
    const int32_t di = (v.DayOfWeek >= 1 && v.DayOfWeek <= 7) ? v.DayOfWeek - 1 : 0;
    const bool pm = v.Hour >= 12;
    // Written through a short buffer, appended once: a date is a handful of short pieces.
    TShortText text(out);
    for (size_t i = 0; i < count; ++i) {
        const TDateTok& t = toks[i];
        switch (t.Kind) {
        case TDateTokKind::Text:
            text.Put(data.Str(t.A, t.B));
            break;
        case TDateTokKind::Day:
            AppendNumber(text, v.Day, t.N);
            break;
        case TDateTokKind::DayName:
            text.Put(t.N == 3 ? names.ShortDayNames[di] : names.LongDayNames[di]);
            break;
        case TDateTokKind::ShortDate:
            // The nested pattern is appended to out directly. Pieces still waiting in the short
            // buffer have to go out first, or they would land behind the date they precede; the
            // same holds for the long date and the long time.
            text.Flush();
            RenderCulturePattern(names.ShortDateFormat, v, names, cur, out, depth);
            break;
        case TDateTokKind::LongDate:
            text.Flush();
            RenderCulturePattern(names.LongDateFormat, v, names, cur, out, depth);
            break;
        case TDateTokKind::LongTime:
            text.Flush();
            RenderCulturePattern(names.LongTimeFormat, v, names, cur, out, depth);
            break;
        case TDateTokKind::Month:
            AppendNumber(text, v.Month, t.N);
            break;
        case TDateTokKind::MonthName:
            text.Put(t.N == 3 ? names.ShortMonthNames[mi] : names.LongMonthNames[mi]);
            break;
        case TDateTokKind::MonthInitial: {
            const std::u16string& name = names.LongMonthNames[mi];
            // A name that starts with a high surrogate gives two units, so that a character
            // outside the basic plane is not cut in half.
            if (!name.empty())
                text.Put(std::u16string_view(name).substr(0, (name.size() > 1 && name[0] >= 0xD800 && name[0] <= 0xDBFF) ? 2 : 1));
            break;
        }
        case TDateTokKind::Year:
            if (t.N == 2)
                AppendNumber(text, v.Year % 100, 2);
            else
                AppendNumber(text, v.Year, 4);
            break;
        case TDateTokKind::Hour: {
            int32_t h = v.Hour;
            // Twelve was settled when the pattern was compiled. Hour 0 shows as 12 and hour 15 as
            // 3.
            if (t.Twelve) {
                h %= 12;
                if (h == 0) h = 12;
            }
            AppendNumber(text, h, t.N);
            break;
        }
        case TDateTokKind::Minute:
            AppendNumber(text, v.Minute, t.N);
            break;
        case TDateTokKind::Second:
            AppendNumber(text, v.Second, t.N);
            break;
        case TDateTokKind::AmPm: {
            std::u16string_view token = data.Str(t.A, t.B);
            char16_t cased[8];
            // Longer tokens are cut to the size of cased. Only lengths 5 and 3 produce output
            // below, so a token cut short by the end of its pattern writes nothing.
            const size_t len = token.size() < 8 ? token.size() : 8;
            // N tells the two sorts apart: 1 takes its case from the culture's designators, 0 is
            // shown as typed.
            if (t.N == 1)
                AmPmCase(token.substr(0, len), names, cased);
            else
                for (size_t k = 0; k < len; ++k) cased[k] = token[k];
            if (len == 5) // "am/pm": the first two letters before noon, the last two after
                text.Put(pm ? std::u16string_view(cased + 3, 2) : std::u16string_view(cased, 2));
            else if (len == 3) // "a/p"
                text.Put(pm ? cased[2] : cased[0]);
            break;
        }
        case TDateTokKind::AmPmDesignator:
            text.Put(pm ? PmString(names) : AmString(names));
            break;
        case TDateTokKind::DateSep:
            AppendSeparator(text, cur.DateSeparator);
            break;
        case TDateTokKind::TimeSep:
            AppendSeparator(text, cur.TimeSeparator);
            break;
        case TDateTokKind::DecimalSep:
            AppendSeparator(text, cur.DecimalSeparator);
            break;
        case TDateTokKind::FracSeconds: {
            // The fraction is held with v.FracDigits digits; show the first N of them.
            int64_t f = v.Fraction;
            // Digits are cut off, not rounded, since SplitDay has already rounded the value. A
            // fraction of 50 held with three digits and shown with two becomes 5, and the minimum
            // of two digits writes it as "05".
            for (int32_t k = v.FracDigits; k > t.N; --k) f /= 10;
            AppendNumber(text, f, t.N);
            break;
        }
        }
    }
    text.Flush();
}

} // namespace tabulo::numfmt

namespace tabulo::numfmt {

namespace {
// Compares without regard to ASCII case. len is set only when the result is true; the caller must
// not read it otherwise.
bool IsAmPmAt(std::u16string_view p, size_t i, size_t& len) {
    auto lowerEq = [&](std::u16string_view w) {
        if (i + w.size() > p.size()) return false;
        for (size_t k = 0; k < w.size(); ++k)
            if (Lower(p[i + k]) != w[k]) return false;
        return true;
    };
    if (lowerEq(u"am/pm")) {
        len = 5;
        return true;
    }
    if (lowerEq(u"a/p")) {
        len = 3;
        return true;
    }
    if (lowerEq(u"ampm")) {
        len = 4;
        return true;
    }
    return false;
}
} // namespace

// Tokens are appended to out and text to data's pool; neither is cleared first. Besides plain
// characters the pattern may hold private-use markers: U+E000 for the month's initial, U+E001 for
// the decimal separator, U+E002 as a quote, and U+E003 before an AM/PM token to be re-cased.
void CompileDatePattern(TCompiledFormatData& data, std::u16string_view p, std::vector<TDateTok>& out) {
    const size_t n = p.size();
    // Whether an AM/PM token follows position i (the hour is then on the 12-hour clock).
    auto ampmFollows = [&](size_t i) {
        for (size_t k = i; k < n; ++k) {
            size_t len;
            if (p[k] == u'\uE003' || IsAmPmAt(p, k, len)) return true;
        }
        return false;
    };
    auto text = [&](std::u16string_view t) {
        if (t.empty()) return;
        // Neighbouring literals grow into one token, so quoted " of " followed by "-" is a single
        // " of -". This works only while the token's text ends exactly at the end of the pool;
        // otherwise the longer range would take in text that belongs to something else.
        if (!out.empty() && out.back().Kind == TDateTokKind::Text &&
            out.back().A + out.back().B == static_cast<int32_t>(data.Pool.size())) {
            data.Pool.append(t);
            out.back().B += static_cast<int32_t>(t.size());
            return;
        }
        TDateTok tok{TDateTokKind::Text};
        tok.A = data.AddText(t);
        tok.B = static_cast<int32_t>(t.size());
        out.push_back(tok);
    };
    auto tok = [&](TDateTokKind k, int nDigits = 0) {
        TDateTok t{k};
        t.N = static_cast<uint8_t>(nDigits);
        out.push_back(t);
    };
    // The last letter token, kept to decide whether an "m" means minutes or a month.
    char16_t lastToken = 0;
    size_t i = 0;
    while (i < n) {
        const char16_t c = p[i];
        if (c == u'"' || c == u'\uE002') {
            // A quote is closed only by the same character that opened it. Without a closing one,
            // the rest of the pattern is literal text.
            size_t close = p.find(c, i + 1);
            if (close == std::u16string_view::npos) close = n;
            text(p.substr(i + 1, close - i - 1));
            i = close < n ? close + 1 : n;
            continue;
        }
        if (c == u'\uE000') {
            tok(TDateTokKind::MonthInitial);
            ++i;
            continue;
        }
        if (c == u'\uE001') {
            tok(TDateTokKind::DecimalSep);
            ++i;
            continue;
        }
        if (c == u'\uE003') {
            // An AM/PM token taken from the section, re-cased at render time.
            size_t len = (i + 2 < n && p[i + 2] == u'/') ? 3 : 5;
            if (i + 1 + len > n) len = n - i - 1;
            TDateTok t{TDateTokKind::AmPm};
            t.N = 1;
            t.A = data.AddText(p.substr(i + 1, len));
            t.B = static_cast<int32_t>(len);
            out.push_back(t);
            i += 1 + len;
            // The capital matches none of the lower-case letters stored elsewhere, so an "m" after
            // an AM/PM token is no longer read as minutes of an earlier hour.
            lastToken = u'A';
            continue;
        }
        size_t len;
        // Has to come before the letter runs, which would split "am/pm" into a literal "a", a
        // month and a date separator.
        if (IsAmPmAt(p, i, len)) {
            if (len == 4) {
                tok(TDateTokKind::AmPmDesignator);
            } else {
                TDateTok t{TDateTokKind::AmPm};
                t.N = 0;
                t.A = data.AddText(p.substr(i, len));
                t.B = static_cast<int32_t>(len);
                out.push_back(t);
            }
            i += len;
            lastToken = u'A';
            continue;
        }
        const char16_t l = Lower(c);
        size_t run = 1;
        while (i + run < n && Lower(p[i + run]) == l) ++run;
        switch (l) {
        case u'd':
            if (run <= 2) tok(TDateTokKind::Day, int(run));
            else if (run <= 4) tok(TDateTokKind::DayName, int(run));
            else if (run == 5) tok(TDateTokKind::ShortDate);
            else tok(TDateTokKind::LongDate);
            break;
        case u'm':
            // Minutes only directly after an hour token: "h:mm" gives minutes, but in "h:mm mm"
            // the second run is a month, because the first has replaced the "h". Three or more
            // letters are a month name even after an hour.
            if (lastToken == u'h' && run <= 2) tok(TDateTokKind::Minute, int(run));
            else if (run <= 2) tok(TDateTokKind::Month, int(run));
            else if (run == 3) tok(TDateTokKind::MonthName, 3);
            else tok(TDateTokKind::MonthName, 4);
            break;
        case u'y':
            tok(TDateTokKind::Year, run <= 2 ? 2 : 4);
            break;
        case u'h': {
            TDateTok t{TDateTokKind::Hour};
            t.N = run >= 2 ? 2 : 1;
            t.Twelve = ampmFollows(i + run);
            out.push_back(t);
            break;
        }
        // Minutes wherever it stands, with no need for an hour before it.
        case u'n':
            tok(TDateTokKind::Minute, run >= 2 ? 2 : 1);
            break;
        case u's':
            tok(TDateTokKind::Second, run >= 2 ? 2 : 1);
            break;
        case u'a':
            // One or two of these letters are plain text; three give the short day name, and four
            // or more the long one.
            if (run >= 3) {
                tok(TDateTokKind::DayName, run == 3 ? 3 : 4);
            } else {
                text(p.substr(i, run));
            }
            break;
        case u'c':
            // Each "c" stands for a whole date and time: the culture's short date, a space and its
            // long time.
            for (size_t k = 0; k < run; ++k) {
                tok(TDateTokKind::ShortDate);
                text(u" ");
                tok(TDateTokKind::LongTime);
            }
            break;
        case u'/':
            // An unquoted slash is the culture's date separator, not a literal "/", and each one
            // in a run counts. The colon works likewise for the time separator.
            for (size_t k = 0; k < run; ++k) tok(TDateTokKind::DateSep);
            break;
        case u':':
            for (size_t k = 0; k < run; ++k) tok(TDateTokKind::TimeSep);
            break;
        default:
            text(p.substr(i, run));
            i += run;
            continue; // not a token: the last token stays
        }
        // Only letters are remembered. "/" and ":" leave the last token alone, as literal text
        // does above, which is how the "m" in "h:mm" still finds its hour.
        if (IsAmPmAt(p, i, len) == false && l >= u'a' && l <= u'z') lastToken = l;
        i += run;
    }
}

} // namespace tabulo::numfmt
