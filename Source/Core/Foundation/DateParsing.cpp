/*
 * Turns date and time text into a day count from 30 December 1899, with the time of day as a
 * fraction. TDateMatcher does the work: it walks one text against one pattern, collects the fields
 * it reads and composes them into a value. The lenient path, ParseCore, picks a pattern list by
 * the culture's order of day, month and year and tries dozens of patterns in a fixed order,
 * joining date and time patterns when one of them leaves text over. The exact path tries just the
 * patterns its caller supplies. Culture words are held per thread, and the result of skipping a
 * text's opening words is shared between attempts, so that repeated parsing stays cheap.
 */
#include "Source/Core/Foundation/DateParsing.h"

#include <bitset>
#include <cmath>
#include <cstring>
#include <ctime>
#include <vector>

#include "Source/Core/Foundation/AsciiText.h"
#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/Strings.h"

namespace tabulo {

namespace {

// ---- pattern tables ----

const char16_t* const ListYearDayMonth[] = {u"yyyy/M/dT",   u"M/yyyy/dT",   u"yyyy'年'M'月'd'日'", u"yyyy/d/MMMM",
                                            u"yyyy/MMM/d",  u"d/MMMM/yyyy", u"MMM/d/yyyy",        u"d/yyyy/MMMM",
                                            u"MMM/yyyy/d",  u"yy/d/M"};
// "MMMM" also accepts a number in lenient mode, while "MMM" accepts names alone, so "MMMM/d/yyyy"
// covers both "3/4/2020" and "March 4 2020". Don't write "MM" in the lenient tables: Element
// refuses it there.
const char16_t* const ListYearMonthDay[] = {u"yyyy/M/dT",   u"M/yyyy/dT",  u"yyyy'年'M'月'd'日'", u"yyyy/MMMM/d",
                                            u"yyyy/d/MMM",  u"MMMM/d/yyyy", u"d/MMM/yyyy",        u"MMMM/yyyy/d",
                                            u"d/yyyy/MMM",  u"yy/MMMM/d",  u"yy/d/MMM",          u"MMM/yy/d"};
const char16_t* const ListDayMonthYear[] = {u"yyyy/M/dT", u"M/yyyy/dT", u"yyyy'年'M'月'd'日'", u"yyyy/MMMM/d",
                                            u"yyyy/d/MMM", u"d/MMMM/yyyy", u"MMM/d/yyyy", u"MMMM/yyyy/d",
                                            u"d/yyyy/MMM", u"d/MMMM/yy", u"yy/MMM/d", u"d/yy/MMM",
                                            u"yy/d/MMM", u"MMM/d/yy", u"MMM/yy/d"};
const char16_t* const ListMonthDayYear[] = {u"yyyy/M/dT", u"M/yyyy/dT", u"yyyy'年'M'月'd'日'", u"yyyy/MMMM/d",
                                            u"yyyy/d/MMM", u"MMMM/d/yyyy", u"d/MMM/yyyy", u"MMMM/yyyy/d",
                                            u"d/yyyy/MMM", u"MMMM/d/yy", u"MMM/yy/d", u"d/MMM/yy",
                                            u"yy/MMM/d", u"d/yy/MMM", u"yy/d/MMM"};
// Used where the short date pattern lacks a day, month or year, or has them in an order with no
// list of its own. These patterns start with the year, or with the month before a year of at least
// three digits, and so need no culture order.
const char16_t* const ListOther[] = {u"yyyy/M/dT",          u"yyyy/M/d",         u"M/yyyy/dT", u"M/yyyy/d",
                                     u"yyyy'年'M'月'd'日'", u"yyyy'-'M'-'dT", u"yyyy'-'M'-'d"};
// Forms with seconds stand before "H:m", and a bare hour is covered by "H tt", which insists on a
// designator: "3PM" is a time, but a lone "3" runs out of text with "tt" still to come and fails.
const char16_t* const TimePatterns[] = {
    u"H:m:s.fff zzz", u"H:m:s.fffffffzzz", u"H:m:s.fffffff", u"H:m:s.ffffff", u"H:m:s.ffffffzzz", u"H:m:s.fffff",
    u"H:m:s.ffff",    u"H:m:s.fff",        u"H:m:s.ff",      u"H:m:s.f",      u"H:m:s tt zzz",     u"H:m:szzz",
    u"H:m:s",         u"H:mzzz",           u"H:m",           u"H tt",         u"H'時'm'分's'秒'"};
// For dates with one part missing; Compose fills the gap. Tried after the full list, so that a
// text with all three parts isn't cut short by these.
const char16_t* const FallbackDayFirst[] = {u"d/MMMM", u"MMM/yy", u"yyyy/MMMM"};
const char16_t* const FallbackMonthFirst[] = {u"MMMM/d", u"d/MMM", u"yyyy/MMMM"};
// The longest fraction must come first. An "f" run needs at least as many digits as it has letters
// and then swallows the surplus, so with ".fK" in front, ".123" would be read as .1. In this order
// ".123" fails the patterns with four to seven letters and is read whole by "fff".
const char16_t* const IsoPatterns[] = {
    u"yyyy-MM-ddTHH:mm:ss.fffffffK", u"yyyy-MM-ddTHH:mm:ss.ffffffK", u"yyyy-MM-ddTHH:mm:ss.fffffK",
    u"yyyy-MM-ddTHH:mm:ss.ffffK",    u"yyyy-MM-ddTHH:mm:ss.fffK",    u"yyyy-MM-ddTHH:mm:ss.ffK",
    u"yyyy-MM-ddTHH:mm:ss.fK",       u"yyyy-MM-ddTHH:mm:ssK",        u"yyyy-MM-ddTHH:mmK",
    u"yyyy-MM-dd"};

const char16_t NotValid[] = u"String was not recognized as a valid DateTime.";

// ---- calendar ----

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The month must already be known to lie in 1..12, as it indexes the table directly.
int DaysInMonth(int y, int m) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeap(y) ? 29 : days[m - 1];
}

// Days from 30 December 1899 to the date (proleptic Gregorian calendar).
int64_t DaysFromEpoch(int y, int m, int d) {
    // The year is counted from March, so that the leap day falls at its end and the month lengths
    // follow one formula. For 1899-12-30: era 4, yoe 299, doy 275 + 29 = 304, doe 109135 + 74 - 2
    // + 304 = 109511. That gives 584388 + 109511 - 719468 = -25569 days from 1970, and adding
    // 25569 yields 0.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const int64_t daysFrom1970 = era * 146097 + doe - 719468;
    return daysFrom1970 + 25569;
}

// The date in the machine's local time zone. localtime_r fills a caller's buffer; plain localtime
// may share one between threads, and parsing here keeps per-thread state because it can run on
// several.
void Today(int& y, int& m, int& d) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    y = local.tm_year + 1900;
    m = local.tm_mon + 1;
    d = local.tm_mday;
}

// ---- characters ----

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool IsWhite(char16_t c) { return CharIsWhiteSpace(c); }

bool StartsWithIgnoringAsciiCase(std::u16string_view text, size_t pos, std::u16string_view word) {
    // An empty word counts as no match, so a culture without designators doesn't find one
    // everywhere. If pos lies past the end, the unsigned subtraction wraps to a huge number and
    // passes the second test; the third one then stops it before substr could throw.
    if (word.empty() || text.size() - pos < word.size() || pos > text.size()) return false;
    return AsciiEqualsIgnoreCase(text.substr(pos, word.size()), word);
}

// Built once and kept until the program ends, so matchers can hold a reference to it.
const DateTimeFormatInfo& InvariantInfo() {
    static const DateTimeFormatInfo info = DateTimeFormatInfoFrom(TTabuloFormatSettings::Invariant().Settings());
    return info;
}

// What the lenient walk passes over before a text's first pattern (white space, commas, day names,
// designators, time-zone words): the same for every pattern tried on one text, so a parse that tries
// dozens of patterns works it out once.
// The letters (ASCII, lower-cased) that begin a culture's day names and designators, and its month
// names, with the invariant culture's: a name compared ignoring ASCII case can only start where the
// text holds one of them, or a character outside ASCII.
struct TWordStarts {
    std::bitset<128> DayOrDesignator, Month;

    // The sets hold ASCII letters alone, and Add leaves out names that start outside ASCII. Such a
    // character in the text must therefore answer true, or those names would never be tried. The
    // test also comes first to keep the bitset index below 128.
    static bool MayBegin(const std::bitset<128>& set, char16_t c) { return c >= 128 || set[AsciiToLower(c)]; }
    template <size_t N> static void Add(std::bitset<128>& set, const std::array<std::u16string, N>& names) {
        for (const std::u16string& n : names) Add(set, n);
    }
    static void Add(std::bitset<128>& set, const std::u16string& name) {
        if (!name.empty() && name[0] < 128) set.set(AsciiToLower(name[0]));
    }
};

// Both cultures go in because lenient matching tries the names of both; leaving one out would make
// the early exits skip names that could match.
TWordStarts WordStartsOf(const DateTimeFormatInfo& own, const DateTimeFormatInfo& invariant) {
    TWordStarts starts;
    for (const DateTimeFormatInfo* info : {&own, &invariant}) {
        TWordStarts::Add(starts.DayOrDesignator, info->AMDesignator);
        TWordStarts::Add(starts.DayOrDesignator, info->PMDesignator);
        TWordStarts::Add(starts.DayOrDesignator, info->DayNames);
        TWordStarts::Add(starts.DayOrDesignator, info->AbbreviatedDayNames);
        TWordStarts::Add(starts.Month, info->MonthNames);
        TWordStarts::Add(starts.Month, info->AbbreviatedMonthNames);
    }
    return starts;
}

// Belongs to one text, one culture and one set of styles: the positions count from the start of
// the trimmed text. A new parse needs a fresh object.
struct TLenientStart {
    // The first letters of the words of the parse's culture (null: not known, every name is tried).
    const TWordStarts* Starts = nullptr;
    // Until this is set by the first skip, the four members below it carry no result.
    bool Known = false;
    bool Ok = false;
    size_t Ti = 0;
    int DayOfWeek = -1;
    int Designator = 0;
    // The month name (long or short) that starts where the skip ends, tried once.
    bool MonthKnown = false;
    // Index into the month name arrays, from 0, or -1 for no name; MonthEnd is the text position
    // just after it.
    int Month = -1;
    size_t MonthEnd = 0;
};

// One walk of text against a pattern (and, lenient, a continuation pattern).
class TDateMatcher {
public:
    // The text and patterns are held as views and info by reference, so they must outlive the
    // matcher. An object serves for one Run, since positions and fields aren't reset. A start may
    // be passed to save repeated work; without it the matcher does its own skipping.
    TDateMatcher(std::u16string_view text, std::u16string_view pattern, std::u16string_view continuation,
                 int32_t styles, const DateTimeFormatInfo& info, bool exact, TLenientStart* start = nullptr)
        : FText(text), FPattern(pattern), FContinuation(continuation), FStyles(styles), FInfo(info),
          FInvariant(InvariantInfo()), FExact(exact), FStart(start) {}

    // On false, partial tells the caller whether it is worth trying again with a continuation: the
    // pattern was used up and text remains at a sensible break. It stays false when an element
    // failed. A text that matches but makes no real date, such as 30 February, also returns false,
    // from Compose.
    bool Run(double& value, bool& partial) {
        partial = false;
        Trim();
        if (!Walk(partial)) return false;
        return Compose(value);
    }

    // Lenient: every pattern tried on a text begins with a number (year, month, day or hour) or a
    // month name. Where the start skip ends on neither, or fails, or uses up the text, each of
    // them fails at its first element without leaving a partial match, so none need be tried.
    bool SomePatternCanStart() {
        // Runs on a matcher with empty patterns. Besides answering, it fills the shared start,
        // which the matchers that follow then reuse.
        Trim();
        if (!StartSkip() || AtEnd()) return false;
        return IsDigit(Cur()) || MonthNameHere() >= 0;
    }

private:
    std::u16string_view FText, FPattern, FContinuation;
    size_t FTi = 0, FPi = 0;
    bool FOnFirst = true;
    bool FSuppressNames = false;
    int32_t FStyles;
    const DateTimeFormatInfo& FInfo;
    const DateTimeFormatInfo& FInvariant;
    bool FExact;
    TLenientStart* FStart;

    // -1 means not read yet. SetOnce relies on this, and Compose uses it to tell a missing part
    // from a zero that was in the text.
    int FYear = -1, FMonth = -1, FDay = -1, FHour = -1, FMinute = -1, FSecond = -1, FDayOfWeek = -1;
    double FFraction = -1;
    int FDesignator = 0; // 1 AM, 2 PM
    bool FHour24 = false;

    // The pattern is trimmed along with the text, otherwise a leading blank in the pattern would
    // wait for one that has just been removed.
    void Trim() {
        if (FStyles & dtsAllowLeadingWhite) {
            while (!FText.empty() && IsWhite(FText.front())) FText.remove_prefix(1);
            while (!FPattern.empty() && IsWhite(FPattern.front())) FPattern.remove_prefix(1);
        }
        if (FStyles & dtsAllowTrailingWhite) {
            while (!FText.empty() && IsWhite(FText.back())) FText.remove_suffix(1);
            while (!FPattern.empty() && IsWhite(FPattern.back())) FPattern.remove_suffix(1);
        }
    }

    bool AtEnd() const { return FTi >= FText.size(); }
    char16_t Cur() const { return FText[FTi]; }

    bool NotFollowedByLetter(size_t end) const { return end >= FText.size() || !CharIsLetter(FText[end]); }

    bool IsDateSeparatorHere() const {
        if (AtEnd()) return false;
        if (FExact) return !FInfo.DateSeparator.empty() && FText.substr(FTi).starts_with(FInfo.DateSeparator);
        const char16_t c = Cur();
        // Lenient mode takes nearly any punctuation for "/", so "3-4-2020" and "3/4/2020" answer
        // the same pattern. The time separator is kept out: the short date patterns are tried
        // before the times, and "10:11" would otherwise become 10 November in a culture that puts
        // the day first.
        return !IsDigit(c) && !CharIsLetter(c) && !IsTimeSeparator(c);
    }
    bool IsTimeSeparator(char16_t c) const {
        return (FInfo.TimeSeparator.size() == 1 && c == FInfo.TimeSeparator[0]) || (!FExact && c == u':');
    }

    // Leaves the position alone when there are too few digits, which lets the month element try a
    // name next. Digits beyond maxDigits stay in the text for the following element to deal with.
    // No caller asks for more than four, so the sum can't overflow.
    bool ReadNumber(int minDigits, int maxDigits, int& out) {
        // With inner white space allowed, even a two-digit element such as "dd" accepts a single
        // digit.
        if (FStyles & dtsAllowInnerWhite) minDigits = 1;
        int n = 0, v = 0;
        while (n < maxDigits && FTi + n < FText.size() && IsDigit(FText[FTi + n])) v = v * 10 + (FText[FTi + n++] - u'0');
        if (n < minDigits) return false;
        FTi += n;
        out = v;
        return true;
    }

    // A part given twice fails the match, even if both values agree.
    static bool SetOnce(int& field, int value) {
        if (field >= 0) return false;
        field = value;
        return true;
    }

    // Both designators of the culture, and in lenient mode the invariant ones.
    bool MatchDesignator(bool firstCharOnly) {
        const std::u16string_view candidates[] = {FInfo.AMDesignator, FInfo.PMDesignator, FInvariant.AMDesignator,
                                                  FInvariant.PMDesignator};
        // The candidates alternate AM and PM, with the culture's own pair first; exact mode stops
        // after that pair. The parity of the index then gives the half of the day.
        const int count = FExact ? 2 : 4;
        for (int i = 0; i < count; ++i) {
            std::u16string_view d = candidates[i];
            if (d.empty()) continue;
            if (firstCharOnly) d = d.substr(0, 1);
            if (!StartsWithIgnoringAsciiCase(FText, FTi, d)) continue;
            // A second designator fails rather than replacing the first one.
            if (FDesignator != 0) return false;
            FDesignator = i % 2 == 0 ? 1 : 2;
            FTi += d.size();
            return true;
        }
        return false;
    }

    // Lenient: names of the culture and of the invariant culture, the longer of each pair first.
    template <size_t N>
    int MatchName(const std::array<std::u16string, N>& own, const std::array<std::u16string, N>& invariant,
                  bool requireWordEnd) {
        // Returns the index from 0 and moves past the name, or returns -1 and stays put. Where
        // several names fit, the highest index wins.
        for (int i = static_cast<int>(N) - 1; i >= 0; --i) {
            std::u16string_view a = own[i], b = invariant[i];
            if (FExact) b = {};
            // The longer spelling goes first so that it is consumed whole: with "Sept" and "Sep"
            // for one month, trying "Sep" first would leave a stray "t" that breaks the next
            // element.
            if (b.size() > a.size()) std::swap(a, b);
            for (std::u16string_view name : {a, b}) {
                if (name.empty() || !StartsWithIgnoringAsciiCase(FText, FTi, name)) continue;
                if (requireWordEnd && !NotFollowedByLetter(FTi + name.size())) continue;
                FTi += name.size();
                return i;
            }
        }
        return -1;
    }

    // Before the first element of a pattern: time-zone words, designators, day names, white space
    // and commas in the text are passed over.
    bool LenientSkip() {
        // False means a contradiction, that is a second designator or day name. Running into a
        // digit, a sign or an unknown word is no failure: the skip just ends there and the
        // pattern's first element decides.
        for (;;) {
            if (AtEnd()) return true;
            const char16_t c = Cur();
            if (IsWhite(c) || c == u',') {
                ++FTi;
                continue;
            }
            if (!CharIsLetter(c)) return true;
            if (c == u'Z' && NotFollowedByLetter(FTi + 1)) {
                ++FTi;
                continue;
            }
            if (FText.substr(FTi).starts_with(u"GMT") && NotFollowedByLetter(FTi + 3)) {
                FTi += 3;
                continue;
            }
            // After a "T" just the time is expected, so designators and day names are no longer
            // passed over.
            if (FSuppressNames) return true;
            // No designator or day name begins with this letter.
            if (FStart && FStart->Starts && !TWordStarts::MayBegin(FStart->Starts->DayOrDesignator, c)) return true;
            const size_t before = FTi;
            bool designator = false;
            for (std::u16string_view d :
                 {std::u16string_view(FInfo.AMDesignator), std::u16string_view(FInfo.PMDesignator),
                  std::u16string_view(FInvariant.AMDesignator), std::u16string_view(FInvariant.PMDesignator)}) {
                // MatchDesignator doesn't look at what follows the word, so the end of the word is
                // checked here first. Otherwise a longer word that begins with "am" would be taken
                // for a designator and cut in two.
                if (d.empty() || !StartsWithIgnoringAsciiCase(FText, FTi, d) || !NotFollowedByLetter(FTi + d.size()))
                    continue;
                designator = true;
                break;
            }
            if (designator) {
                if (!MatchDesignator(false)) return false;
                if (FTi != before) continue;
            }
            // Full names first, then the short ones, both as whole words. The index is kept and
            // compared with the date's real weekday in Compose, so "Monday" before a date that is
            // a Tuesday makes the parse fail.
            int dow = MatchName(FInfo.DayNames, FInvariant.DayNames, true);
            if (dow < 0) dow = MatchName(FInfo.AbbreviatedDayNames, FInvariant.AbbreviatedDayNames, true);
            if (dow >= 0) {
                if (!SetOnce(FDayOfWeek, dow)) return false;
                continue;
            }
            return true;
        }
    }

    // Lenient: the month name (long, else short) at the current place. Where the start skip ended,
    // the answer is the same for every pattern that begins with a month name.
    int MonthNameHere() {
        const auto look = [this] {
            if (FStart && FStart->Starts && !AtEnd() && !TWordStarts::MayBegin(FStart->Starts->Month, Cur())) return -1;
            // Long names go first, so "March" isn't consumed as "Mar" with "ch" left over. No word
            // end is asked for, which lets "March2020" stop after the name.
            const int i = MatchName(FInfo.MonthNames, FInvariant.MonthNames, false);
            return i >= 0 ? i : MatchName(FInfo.AbbreviatedMonthNames, FInvariant.AbbreviatedMonthNames, false);
        };
        // The remembered answer holds just for the place where the start skip ended. A month
        // further on, as in "d/MMM/yyyy", is looked up afresh.
        if (!FStart || !FStart->Known || FTi != FStart->Ti) return look();
        if (!FStart->MonthKnown) {
            FStart->Month = look();
            FStart->MonthEnd = FTi;
            FStart->MonthKnown = true;
            return FStart->Month;
        }
        // A replayed hit must also move the position, as MatchName would have done.
        if (FStart->Month >= 0) FTi = FStart->MonthEnd;
        return FStart->Month;
    }

    // LenientSkip at the start of the text, through the shared start when there is one.
    bool StartSkip() {
        if (!FStart) return LenientSkip();
        if (!FStart->Known) {
            FStart->Ok = LenientSkip();
            FStart->Ti = FTi;
            FStart->DayOfWeek = FDayOfWeek;
            FStart->Designator = FDesignator;
            FStart->Known = true;
            return FStart->Ok;
        }
        // Replays all that the skip changed: the position and also the weekday and designator
        // found on the way. Without the last two, every attempt after the first would lose the
        // "PM" in "PM 3:15".
        FTi = FStart->Ti;
        FDayOfWeek = FStart->DayOfWeek;
        FDesignator = FStart->Designator;
        return FStart->Ok;
    }

    // After the last pattern: white space, a designator and time-zone words ("10:30 PM", "10:00 GMT")
    // may still follow.
    bool LenientTail() {
        for (;;) {
            while (!AtEnd() && (IsWhite(Cur()) || Cur() == u',')) ++FTi;
            if (AtEnd() || !CharIsLetter(Cur())) return true;
            if (Cur() == u'Z' && NotFollowedByLetter(FTi + 1)) {
                ++FTi;
                continue;
            }
            if (FText.substr(FTi).starts_with(u"GMT") && NotFollowedByLetter(FTi + 3)) {
                FTi += 3;
                continue;
            }
            const size_t before = FTi;
            if (!MatchDesignator(false)) return true;
            if (!NotFollowedByLetter(FTi)) {
                // "10:30 PMx" is no designator.
                FTi = before;
                // Zero is the value from before the call, since MatchDesignator succeeds only when
                // no designator had been read.
                FDesignator = 0;
                return true;
            }
        }
    }

    // Only elements the text may leave out remain: "." with F digits, and K.
    bool OnlyOptionalLeft() const {
        size_t p = FPi;
        while (p < FPattern.size()) {
            if (FPattern[p] == u'K') {
                ++p;
            } else if (FPattern[p] == u'.' && p + 1 < FPattern.size() && FPattern[p + 1] == u'F') {
                ++p;
                while (p < FPattern.size() && FPattern[p] == u'F') ++p;
            } else {
                return false;
            }
        }
        return true;
    }

    size_t RunLength() const {
        size_t n = 1;
        while (FPi + n < FPattern.size() && FPattern[FPi + n] == FPattern[FPi]) ++n;
        return n;
    }

    bool Literal(std::u16string_view s) {
        if (!FText.substr(FTi).starts_with(s)) return false;
        FTi += s.size();
        return true;
    }

    // Reads a sign and hours, and for three or more letters also minutes, with or without a
    // separator. The amounts are dropped: the result keeps the clock time written in the text, so
    // "10:00+02:00" gives 10:00. Lenient parsing also accepts hours alone, as in "+2".
    bool ReadOffset(size_t letters, bool optionalMinutes) {
        if (AtEnd() || (Cur() != u'+' && Cur() != u'-')) return false;
        ++FTi;
        int hours = 0, minutes = 0;
        if (letters == 1) return ReadNumber(1, 2, hours);
        if (letters == 2) return ReadNumber(2, 2, hours);
        if (!ReadNumber(FExact ? 2 : 1, 2, hours)) return false;
        if (!AtEnd() && !IsDigit(Cur()) && IsTimeSeparator(Cur())) ++FTi;
        if (optionalMinutes && (AtEnd() || !IsDigit(Cur()))) return true;
        return ReadNumber(2, 2, minutes);
    }

    bool Element() {
        const char16_t c = FPattern[FPi];
        switch (c) {
        case u'\'':
        case u'"': {
            const size_t close = FPattern.find(c, FPi + 1);
            // A quote that is never closed fails the match.
            if (close == std::u16string_view::npos) return false;
            if (!Literal(FPattern.substr(FPi + 1, close - FPi - 1))) return false;
            FPi = close + 1;
            return true;
        }
        case u'\\':
            if (FPi + 1 >= FPattern.size() || !Literal(FPattern.substr(FPi + 1, 1))) return false;
            FPi += 2;
            return true;
        case u'%':
            ++FPi;
            return true;
        case u'.':
            if (!AtEnd() && Cur() == u'.') {
                ++FTi;
                ++FPi;
                return true;
            }
            // Without a dot in the text, the dot and its F digits are passed over together.
            if (FPi + 1 < FPattern.size() && FPattern[FPi + 1] == u'F') {
                ++FPi;
                while (FPi < FPattern.size() && FPattern[FPi] == u'F') ++FPi;
                return true;
            }
            return false;
        case u'/':
            if (!IsDateSeparatorHere()) return false;
            FTi += FExact ? FInfo.DateSeparator.size() : 1;
            ++FPi;
            return true;
        case u':':
            if (FExact) {
                if (FInfo.TimeSeparator.empty() || !Literal(FInfo.TimeSeparator)) return false;
            } else {
                if (AtEnd() || !IsTimeSeparator(Cur())) return false;
                ++FTi;
            }
            ++FPi;
            return true;
        default:
            break;
        }
        const size_t n = RunLength();
        int v = 0;
        switch (c) {
        case u'd':
            if (n <= 2) {
                if (!ReadNumber(n == 1 ? 1 : 2, 2, v) || !SetOnce(FDay, v)) return false;
            } else {
                const int dow = n == 3 ? MatchName(FInfo.AbbreviatedDayNames, FInvariant.AbbreviatedDayNames, false)
                                       : MatchName(FInfo.DayNames, FInvariant.DayNames, false);
                if (dow < 0 || !SetOnce(FDayOfWeek, dow)) return false;
            }
            break;
        case u'M':
            if (n == 1) {
                if (!ReadNumber(1, 2, v) || !SetOnce(FMonth, v)) return false;
            } else if (n == 2) {
                if (!FExact || !ReadNumber(2, 2, v) || !SetOnce(FMonth, v)) return false;
            } else {
                int month = -1;
                // A number is tried before a name, and this is how all-numeric dates reach the
                // culture's order: "3/4/2020" against "MMMM/d/yyyy" gives 4 March, and against
                // "d/MMMM/yyyy" gives 3 April. The range of the month is left to Compose.
                if (!FExact && n >= 4 && ReadNumber(1, 2, v)) {
                    month = v;
                } else if (FExact) {
                    const int i = n == 3 ? MatchName(FInfo.AbbreviatedMonthNames, FInvariant.AbbreviatedMonthNames, false)
                                         : MatchName(FInfo.MonthNames, FInvariant.MonthNames, false);
                    month = i >= 0 ? i + 1 : -1;
                } else {
                    const int i = MonthNameHere();
                    month = i >= 0 ? i + 1 : -1;
                }
                if (month < 0 || !SetOnce(FMonth, month)) return false;
            }
            break;
        case u'y':
            if (n <= 3) {
                if (!ReadNumber(n == 1 ? 1 : 2, 2, v)) return false;
                // Two-digit years fall in 1930..2029: 29 becomes 2029 and 30 becomes 1930.
                v += v < 30 ? 2000 : 1900;
            } else if (!ReadNumber(FExact ? 4 : 3, 4, v)) {
                return false;
            }
            if (!SetOnce(FYear, v)) return false;
            break;
        case u'h':
            if (!ReadNumber(n == 1 ? 1 : 2, 2, v) || v > 12) return false;
            // 12 is stored as 0, so that adding 12 for PM gives noon for "12 PM" and leaves
            // midnight for "12 AM".
            if (!SetOnce(FHour, v == 12 ? 0 : v)) return false;
            FHour24 = false;
            break;
        case u'H':
            // In exact mode a designator ahead of a 24-hour element is refused at once; one that
            // comes after it is checked against the hour in Compose.
            if (FExact && FDesignator != 0) return false;
            if (!ReadNumber(n == 1 ? 1 : 2, 2, v) || !SetOnce(FHour, v)) return false;
            FHour24 = true;
            break;
        case u'm':
            if (!ReadNumber(n == 1 ? 1 : 2, 2, v) || !SetOnce(FMinute, v)) return false;
            break;
        case u's':
            if (!ReadNumber(n == 1 ? 1 : 2, 2, v) || !SetOnce(FSecond, v)) return false;
            break;
        case u'f':
        case u'F': {
            if (n > 7 || FFraction >= 0) return false;
            size_t digits = 0;
            double value = 0;
            while (digits < n && FTi < FText.size() && IsDigit(Cur())) {
                value = value * 10 + (Cur() - u'0');
                ++FTi;
                ++digits;
            }
            // "f" demands all its digits, while "F" takes up to that many, even none. The digits
            // are scaled by the number actually read: "25" gives 25 / 100 = 0.25.
            if (c == u'f' && digits < n) return false;
            FFraction = digits == 0 ? 0 : value / std::pow(10.0, static_cast<double>(digits));
            // Digits beyond the run are dropped without rounding, so nine digits against "fffffff"
            // keep the first seven.
            if (c == u'f')
                while (!AtEnd() && IsDigit(Cur())) ++FTi;
            break;
        }
        case u't':
            if (!MatchDesignator(n == 1)) {
                if (FDesignator != 0) return false;
                // With no designator in the text, "t" passes just where the culture has no AM
                // string and no letter stands here.
                if (!((AtEnd() || !CharIsLetter(Cur())) && FInfo.AMDesignator.empty())) return false;
            }
            break;
        case u'z':
            if (!ReadOffset(n, !FExact)) return false;
            break;
        case u'K':
            // The zone is optional: anything other than Z or a sign consumes nothing, and if it
            // doesn't belong to the rest of the pattern it fails there. As in ReadOffset, the zone
            // doesn't shift the time.
            for (size_t k = 0; k < n; ++k) {
                if (AtEnd()) break;
                if (Cur() == u'Z') {
                    ++FTi;
                } else if (Cur() == u'+' || Cur() == u'-') {
                    ++FTi;
                    int hours = 0, minutes = 0;
                    if (!ReadNumber(2, 2, hours)) return false;
                    if (!AtEnd() && IsTimeSeparator(Cur())) ++FTi;
                    if (!ReadNumber(2, 2, minutes)) return false;
                }
            }
            break;
        case u'G':
            if (FPattern.substr(FPi).starts_with(u"GMT")) {
                if (!Literal(u"GMT")) return false;
                FPi += 3;
                return true;
            }
            if (!Literal(u"G")) return false;
            FPi += 1;
            return true;
        default:
            // Any other character stands for itself.
            if (AtEnd() || Cur() != c) return false;
            ++FTi;
            FPi += 1;
            return true;
        }
        FPi += n;
        return true;
    }

    // Moves through pattern and text together until the pattern, and in lenient mode its
    // continuation, is used up. For "3/4/2020 10:30", "MMMM/d/yyyy" alone ends before "10:30" with
    // partial set; the caller then runs it again with the time patterns as continuation, and "H:m"
    // completes it.
    bool Walk(bool& partial) {
        for (;;) {
            if (FPi >= FPattern.size()) {
                if (!FExact && FOnFirst && !FContinuation.empty()) {
                    // Must be read before the pattern is replaced on the next line.
                    FSuppressNames = !FPattern.empty() && FPattern.back() == u'T';
                    FPattern = FContinuation;
                    FPi = 0;
                    FOnFirst = false;
                    continue;
                }
                break;
            }
            // Position 0 is the start of either pattern, so words are skipped before the date and
            // again before the time. The shared start applies to the first pattern alone, as the
            // second begins at a different place in the text.
            if (!FExact && FPi == 0 && !(FOnFirst ? StartSkip() : LenientSkip())) return false;
            // The text may end early if what remains of the pattern is optional. A continuation
            // still to come is not, so the loop goes on to it and fails there.
            if (AtEnd()) {
                if (!OnlyOptionalLeft()) return false;
                FPi = FPattern.size();
                continue;
            }
            const char16_t t = Cur(), p = FPattern[FPi];
            // A comma counts as white space where the pattern has a blank, and in lenient mode
            // also where it has a date separator.
            if (IsWhite(t) || (t == u',' && (IsWhite(p) || (!FExact && p == u'/')))) {
                if (FExact && !(FStyles & dtsAllowInnerWhite)) {
                    // Exact mode without the inner-white style wants a blank in the pattern
                    // wherever the text has one, though the lengths of the two runs may differ.
                    if (!IsWhite(p)) return false;
                    while (!AtEnd() && (IsWhite(Cur()) || Cur() == u',')) ++FTi;
                    while (FPi < FPattern.size() && IsWhite(FPattern[FPi])) ++FPi;
                    continue;
                }
                while (!AtEnd() && (IsWhite(Cur()) || Cur() == u',')) ++FTi;
                while (FPi < FPattern.size() && (IsWhite(FPattern[FPi]) || FPattern[FPi] == u',')) ++FPi;
                // Blanks and commas can stand in for a separator. In "March 4, 2020" the ", " is
                // consumed and the "/" dropped, because "2" is no separator. In "3 - 4" the dash
                // still follows the blank, so the "/" stays to match it.
                if (!FExact && FPi < FPattern.size() && FPattern[FPi] == u'/' && !IsDateSeparatorHere()) ++FPi;
                continue;
            }
            if (!FExact && IsWhite(p)) {
                // "3PM" answers "H tt" as well.
                ++FPi;
                continue;
            }
            if (!Element()) return false;
        }
        if (!FExact && !LenientTail()) return false;
        if (!AtEnd()) {
            // Text left over: a later pattern may take it, unless the patterns stopped inside a
            // number or a word.
            const char16_t before = FTi > 0 ? FText[FTi - 1] : u' ', after = Cur();
            const bool splits =
                FTi > 0 && ((IsDigit(before) && IsDigit(after)) || (CharIsLetter(before) && CharIsLetter(after)));
            partial = !splits;
            return false;
        }
        return true;
    }

    // Fills in missing parts, applies the designator, checks the ranges and builds the value.
    bool Compose(double& value) {
        if (FHour < 0) FHour = 0;
        if (FMinute < 0) FMinute = 0;
        if (FSecond < 0) FSecond = 0;
        if (FFraction < 0) FFraction = 0;
        if (FDay < 0 && FMonth < 0 && FYear < 0) {
            // With a time alone the date is today or, under this style, day 0, so that "10:30"
            // gives just the fraction 0.4375.
            if (FStyles & dtsNoCurrentDateDefault) FYear = 1899, FMonth = 12, FDay = 30;
            else Today(FYear, FMonth, FDay);
        }
        // A missing day or month becomes 1 and a missing year the current one: "March 2020" is 1
        // March 2020. The current year is used whatever the style says.
        if (FDay < 0) FDay = 1;
        if (FMonth < 0) FMonth = 1;
        if (FYear < 0) {
            int m, d;
            Today(FYear, m, d);
        }
        if (FDesignator == 1) {
            if (FExact && FHour24 && FHour > 11) return false;
            // Lenient parsing takes hours through "H", so 12 arrives unconverted: "12:30 AM"
            // becomes 0:30, "12:30 PM" stays, and "3 PM" becomes 15. An hour already past 12 is
            // kept as it is.
            if (FHour == 12) FHour = 0;
        } else if (FDesignator == 2 && FHour < 12) {
            if (FExact && FHour24) return false;
            FHour += 12;
        }
        // The month is tested before DaysInMonth is called, which would read outside its table for
        // month 0 or 13.
        if (FYear < 1 || FYear > 9999 || FMonth < 1 || FMonth > 12 || FDay < 1 || FDay > DaysInMonth(FYear, FMonth) ||
            FHour > 23 || FMinute > 59 || FSecond > 59)
            return false;
        const double msFraction = FFraction * 1000;
        // Milliseconds are cut off, .1239 giving 123, except above .999, where they are rounded:
        // .9996 gives 1000 and carries into the next second.
        const double ms = FFraction <= 0.999 ? std::trunc(msFraction) : std::nearbyint(msFraction);
        const int64_t days = DaysFromEpoch(FYear, FMonth, FDay);
        // The carry needs no special care, as everything is added up in milliseconds before the
        // division by those of a day. For days below 0 the fraction is subtracted: 06:00 on 29
        // December 1899 is -1.25.
        const double time = ((FHour * 60.0 + FMinute) * 60.0 + FSecond) * 1000.0 + ms;
        const double fraction = time / 86400000.0;
        // Before the epoch the time of day still runs forward from the (negative) day.
        value = days >= 0 ? static_cast<double>(days) + fraction : static_cast<double>(days) - fraction;
        if (FDayOfWeek >= 0) {
            // Gives 0 for Sunday to 6 for Saturday, the index order of the day names. Day 0 gives
            // 6. The second modulo brings negative days into range: day -1 gives 5, a Friday.
            const int64_t weekday = ((days + 6) % 7 + 7) % 7; // 30 December 1899 was a Saturday
            if (weekday != FDayOfWeek) return false;
        }
        return true;
    }
};

// Compares the first places of d, M (or m) and y. "M/d/yyyy" has them at 2, 0 and 4 and gets the
// month-first list; "dd.MM.yyyy" gets the day-first one and "yyyy-MM-dd" the one for year, month,
// day. Orders with the year in the middle end in ListOther.
std::span<const char16_t* const> ChooseList(std::u16string_view shortDate) {
    const size_t d = shortDate.find(u'd');
    size_t m = shortDate.find(u'M');
    if (m == std::u16string_view::npos) m = shortDate.find(u'm');
    const size_t y = shortDate.find(u'y');
    constexpr size_t npos = std::u16string_view::npos;
    if (d == npos || m == npos || y == npos) return ListOther;
    if (y < m) {
        if (m < d) return ListYearMonthDay;
        if (y < d) return ListYearDayMonth;
        return ListOther;
    }
    if (d < m) return ListDayMonthYear;
    if (d < y) return ListMonthDayYear;
    return ListOther;
}

// NoOrder is kept apart from NotValid so that ParseDateTime can name the culture's pattern in its
// message.
enum class TParseResult { Ok, NotValid, NoOrder };

// Byte comparison: the character-by-character one of std::u16string costs more than the copy it
// saves.
bool SameText(const std::u16string& a, const std::u16string& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(char16_t)) == 0;
}

template <size_t N>
bool SameTexts(const std::array<std::u16string, N>& a, const std::array<std::u16string, N>& b) {
    for (size_t i = 0; i < N; ++i)
        if (!SameText(a[i], b[i])) return false;
    return true;
}

bool SameDateWords(const DateTimeFormatInfo& info, const TFormatSettings& s) {
    const auto sameChar = [](const std::u16string& held, char16_t c) {
        // A separator of 0 means none and corresponds to an empty string.
        return c == 0 ? held.empty() : held.size() == 1 && held[0] == c;
    };
    return SameText(info.ShortDatePattern, s.ShortDateFormat) && SameText(info.AMDesignator, s.TimeAMString) &&
           SameText(info.PMDesignator, s.TimePMString) && sameChar(info.TimeSeparator, s.TimeSeparator) &&
           sameChar(info.DateSeparator, s.DateSeparator) && SameTexts(info.MonthNames, s.LongMonthNames) &&
           SameTexts(info.AbbreviatedMonthNames, s.ShortMonthNames) && SameTexts(info.DayNames, s.LongDayNames) &&
           SameTexts(info.AbbreviatedDayNames, s.ShortDayNames);
}

// The date words of a culture, copied once per thread and settings rather than for every text (a
// text import parses each field); the settings may change between two parses, so the copy is
// compared with them each time, which costs no allocation.
struct THeldWords {
    DateTimeFormatInfo Info;
    TWordStarts Starts;
};
// Within a TDateWordsSteady on this thread, the settings the held words were last compared with.
thread_local int32_t SteadyDepth = 0;
// Only compared as an address, never read through.
thread_local const TFormatSettings* SteadyVerified = nullptr;

// The reference points at this thread's one copy and is good until the next call with other
// settings, which overwrites it.
const THeldWords& DateWordsOf(const TFormatSettings& s) {
    thread_local THeldWords held;
    thread_local bool filled = false;
    // Inside a steady scope the address alone decides, so settings changed in place there would go
    // unnoticed.
    if (SteadyDepth > 0 && filled && SteadyVerified == &s) return held;
    if (!filled || !SameDateWords(held.Info, s)) {
        held.Info = DateTimeFormatInfoFrom(s);
        held.Starts = WordStartsOf(held.Info, InvariantInfo());
        filled = true;
    }
    if (SteadyDepth > 0) SteadyVerified = &s;
    return held;
}

// Tries date patterns first, each alone and then with a time after it, next the shortened dates,
// and finally times, alone and with a date after them. The first match wins, so moving a step or a
// table entry can change the meaning of ambiguous text. On failure value stays FailedDateTime;
// shortDate is set for NoOrder alone.
TParseResult ParseCore(std::u16string_view text, const TTabuloFormatSettings& culture, int32_t styles, double& value,
                       std::u16string& shortDate) {
    value = FailedDateTime;
    if (text.empty()) return TParseResult::NotValid;
    const THeldWords& words = DateWordsOf(culture.Settings());
    const DateTimeFormatInfo& info = words.Info;
    const auto list = ChooseList(info.ShortDatePatternForOrder);
    double v;
    bool partial;
    TLenientStart start;
    start.Starts = &words.Starts;
    auto match = [&](std::u16string_view p, std::u16string_view cont) {
        TDateMatcher matcher(text, p, cont, styles, info, false, &start);
        if (!matcher.Run(v, partial)) return false;
        value = v;
        return true;
    };
    // Most texts that are no date (words, codes) are told apart here, before dozens of patterns.
    const bool tryPatterns = TDateMatcher(text, {}, {}, styles, info, false, &start).SomePatternCanStart();
    if (tryPatterns)
        for (const char16_t* p : list) {
            if (match(p, {})) return TParseResult::Ok;
            // Time patterns are worth trying only if the date was read to its end and text is
            // left, which spares most texts these extra walks.
            if (partial)
                for (const char16_t* t : TimePatterns)
                    if (match(p, t)) return TParseResult::Ok;
        }
    const size_t d = info.ShortDatePatternForOrder.find(u'd');
    size_t m = info.ShortDatePatternForOrder.find(u'M');
    if (m == std::u16string::npos) m = info.ShortDatePatternForOrder.find(u'm');
    // Stands before the early exit below, so a culture without a day or month in its pattern is
    // reported even for text that could not start a date. The order-free list has had its chance
    // by then.
    if (d == std::u16string::npos || m == std::u16string::npos) {
        shortDate = info.ShortDatePatternForOrder;
        return TParseResult::NoOrder;
    }
    const std::span<const char16_t* const> fallback =
        d < m ? std::span<const char16_t* const>(FallbackDayFirst) : std::span<const char16_t* const>(FallbackMonthFirst);
    if (!tryPatterns) return TParseResult::NotValid;
    for (const char16_t* p : fallback)
        if (match(p, {})) return TParseResult::Ok;
    for (const char16_t* t : TimePatterns) {
        if (match(t, {})) return TParseResult::Ok;
        // A time with something behind it, such as "10:30 3/4/2020": "H:m" leaves the date over,
        // and the date patterns are tried as continuation.
        if (!partial) continue;
        for (const char16_t* p : fallback)
            if (match(t, p)) return TParseResult::Ok;
        for (const char16_t* p : list) {
            // A closing "T" announces a time, and here the time has already been read.
            if (std::u16string_view(p).ends_with(u'T')) continue;
            if (match(t, p)) return TParseResult::Ok;
        }
    }
    return TParseResult::NotValid;
}

} // namespace

TDateWordsSteady::TDateWordsSteady() {
    ++SteadyDepth;
    // Cleared on entry and on exit, so each scope compares the settings in full once before
    // relying on their address. Leaving an inner scope costs the outer one a fresh comparison,
    // nothing more.
    SteadyVerified = nullptr;
}

TDateWordsSteady::~TDateWordsSteady() {
    --SteadyDepth;
    SteadyVerified = nullptr;
}

// Copies all strings, so the result doesn't depend on the settings afterwards. A field added here
// that can change between parses must be added to SameDateWords too, or a held copy would go
// stale.
DateTimeFormatInfo DateTimeFormatInfoFrom(const TFormatSettings& s) {
    DateTimeFormatInfo info;
    info.ShortDatePattern = s.ShortDateFormat;
    info.ShortDatePatternForOrder = s.ShortDateFormat;
    info.AMDesignator = s.TimeAMString;
    info.PMDesignator = s.TimePMString;
    if (s.TimeSeparator != 0) info.TimeSeparator.assign(1, s.TimeSeparator);
    if (s.DateSeparator != 0) info.DateSeparator.assign(1, s.DateSeparator);
    info.MonthNames = s.LongMonthNames;
    info.AbbreviatedMonthNames = s.ShortMonthNames;
    info.DayNames = s.LongDayNames;
    info.AbbreviatedDayNames = s.ShortDayNames;
    return info;
}

bool MatchDatePattern(std::u16string_view text, std::u16string_view pattern, std::u16string_view continuation,
                      int32_t styles, const DateTimeFormatInfo& info, bool exact, double& value, bool& partial) {
    TDateMatcher matcher(text, pattern, continuation, styles, info, exact);
    // Run may leave value untouched when it fails, so it is set here; partial is passed on for
    // callers that want to try a continuation.
    if (matcher.Run(value, partial)) return true;
    value = FailedDateTime;
    return false;
}

bool TryParseDateTimeCore(std::u16string_view text, const TTabuloFormatSettings& culture, int32_t styles,
                          double& value) {
    std::u16string shortDate;
    return ParseCore(text, culture, styles, value, shortDate) == TParseResult::Ok;
}

double ParseDateTime(std::u16string_view text, const TTabuloFormatSettings& culture, int32_t styles) {
    double value;
    std::u16string shortDate;
    switch (ParseCore(text, culture, styles, value, shortDate)) {
    case TParseResult::Ok: return value;
    // Thrown when the text matched nothing and the culture's short date pattern lacks a day or a
    // month.
    case TParseResult::NoOrder: throw EConvertError(u"Order of month and date is not defined by " + shortDate);
    case TParseResult::NotValid: break;
    }
    throw EConvertError(NotValid);
}

bool TryParseDateTimeExactList(std::u16string_view text, std::span<const std::u16string> patterns,
                               const TTabuloFormatSettings& culture, double& value, int32_t styles) {
    value = FailedDateTime;
    const DateTimeFormatInfo info = DateTimeFormatInfoFrom(culture.Settings());
    for (const std::u16string& p : patterns) {
        // A blank pattern has to be skipped: trimmed to nothing, it would match an empty text and
        // yield a default date instead of a failure.
        const std::u16string_view pattern = TrimWhere(std::u16string_view(p), IsWhite);
        if (pattern.empty()) continue;
        bool partial;
        if (MatchDatePattern(text, pattern, {}, styles, info, true, value, partial)) return true;
    }
    value = FailedDateTime;
    return false;
}

double ParseDateTimeCulture(std::u16string_view text, int32_t culture) {
    return ParseDateTime(text, TTabuloFormatSettings::FromCulture(culture), dtsNoCurrentDateDefault);
}

bool TryParseDateTime(std::u16string_view text, double& value) {
    return TryParseDateTimeCore(text, TTabuloFormatSettings::Current(), dtsNoCurrentDateDefault, value);
}

bool TryParseDateTimeExact(std::u16string_view text, std::span<const std::u16string> patterns, double& value) {
    return TryParseDateTimeExactList(text, patterns, TTabuloFormatSettings::Current(), value,
                                     dtsNoCurrentDateDefault);
}

// Exact matching with the invariant culture, so the current culture's separators have no
// influence. Unlike ParseDateTime, a failure raises a plain Exception that quotes the text.
double ParseIso8601DateTime(std::u16string_view text) {
    static const std::vector<std::u16string> patterns(std::begin(IsoPatterns), std::end(IsoPatterns));
    double value;
    if (!TryParseDateTimeExactList(text, patterns, TTabuloFormatSettings::Invariant(), value, dtsNoCurrentDateDefault))
        throw Exception(u"Can't parse the ISO8601 Date \"" + std::u16string(text) + u"\"");
    return value;
}

} // namespace tabulo
