/*
 * Looks up a culture's separators, patterns, names and currency layouts in ICU and restates them
 * in the form TFormatSettings uses. A culture name is first normalised to an ICU id and, except
 * for collation, must then appear in ICU's list of available locales. Fill opens number and date
 * formatters for that id, rewrites their patterns and copies their symbols into a record that
 * reaches the caller only when Fill succeeds. Two function-local statics are shared between calls:
 * the locale set, built once, and the collator cache, guarded by a mutex.
 */
#include "Platform/Text/Culture.h"

#include <unicode/ucol.h>
#include <unicode/udat.h>
#include <unicode/uloc.h>
#include <unicode/unum.h>

#include <cctype>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace tabulo {

namespace {

// ---- names ----

bool IsAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// "de-de", "de_DE", "zh-Hant-TW" -> ICU form "de_DE", "zh_Hant_TW"; "" for anything that is not a
// plain language[-script][-region] name.
std::string ToIcuId(std::u16string_view name) {
    std::string out;
    std::string part;
    int index = 0;
    // Ends one part of the name and appends it in ICU letter case. Position and length decide its
    // role: the first part is a language of two or three characters in lower case, a later part of
    // four becomes title case like a script, and other parts become upper case like a region. So
    // "ZH-hant-tw" gives "zh_Hant_TW". An empty part fails, which rejects "", "de-" and "en--US".
    auto flush = [&]() -> bool {
        if (part.empty()) return false;
        for (char c : part)
            if (!IsAsciiLetter(c) && !(c >= '0' && c <= '9')) return false;
        if (index == 0) {
            if (part.size() < 2 || part.size() > 3) return false;
            for (auto& c : part)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        } else if (part.size() == 4) {
            for (auto& c : part)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            part[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(part[0])));
        } else {
            for (auto& c : part)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        if (!out.empty()) out += '_';
        out += part;
        part.clear();
        ++index;
        return true;
    };
    if (name.size() > 32) return {};
    for (char16_t c : name) {
        if (c == u'-' || c == u'_') {
            if (!flush()) return {};
        } else if (c < 0x80) {
            part += static_cast<char>(c);
        } else {
            return {};
        }
    }
    // No separator follows the last part, so it needs its own flush.
    if (!flush()) return {};
    return out;
}

std::u16string FromIcuId(const std::string& id) {
    std::u16string out;
    for (char c : id)
        out += c == '_' ? u'-' : static_cast<char16_t>(static_cast<unsigned char>(c));
    return out;
}

// Filled on first use and only read afterwards. The language runs the initialiser of a local
// static once even when several threads arrive together, so readers need no lock.
const std::set<std::string>& AvailableLocales() {
    static const std::set<std::string> locales = [] {
        std::set<std::string> s;
        int32_t n = uloc_countAvailable();
        for (int32_t i = 0; i < n; ++i)
            if (const char* id = uloc_getAvailable(i)) s.insert(id);
        return s;
    }();
    return locales;
}

// Membership is tested on the exact id, without ICU's fallback to a parent locale. A well-formed
// name such as "de-XX" is therefore unknown instead of quietly taking the data of "de".
std::string KnownIcuId(std::u16string_view name) {
    std::string id = ToIcuId(name);
    if (id.empty() || !AvailableLocales().count(id)) return {};
    return id;
}

// ---- ICU pattern conversion ----

std::u16string Quote(const std::u16string& text) {
    // Double quotes are the normal delimiter, so an apostrophe can stand inside. Text that holds a
    // double quote gets single quotes, because its own quote would end the literal early.
    char16_t q = text.find(u'"') == std::u16string::npos ? u'"' : u'\'';
    return q + text + q;
}

// Era and time-zone letters, which produce no output. Letters that are neither converted nor
// listed here are kept as quoted text, so that they are not read as format letters.
bool IsDropped(char16_t c) {
    switch (c) {
    case u'G':
    case u'z':
    case u'Z':
    case u'v':
    case u'V':
    case u'O':
    case u'x':
    case u'X':
        return true;
    default:
        return false;
    }
}

// An ICU date or time pattern in the pattern letters of FormatDateTime.
std::u16string ConvertIcuPattern(std::u16string_view p) {
    std::u16string out;
    size_t i = 0;
    while (i < p.size()) {
        char16_t c = p[i];
        if (c == u'\'') {
            // Outside a literal, two apostrophes stand for one apostrophe character. This must be
            // tested before the first one is taken as an opening quote.
            if (i + 1 < p.size() && p[i + 1] == u'\'') {
                out += Quote(u"'");
                i += 2;
                continue;
            }
            std::u16string lit;
            ++i;
            while (i < p.size()) {
                if (p[i] == u'\'') {
                    // A doubled apostrophe inside a literal is text and does not close it:
                    // 'o''clock' yields o'clock. A literal that is not closed runs to the end of
                    // the pattern.
                    if (i + 1 < p.size() && p[i + 1] == u'\'') {
                        lit += u'\'';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                lit += p[i++];
            }
            if (!lit.empty()) out += Quote(lit);
            continue;
        }
        if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')) {
            // A run of one letter is a single field, and its length picks the width: "EEEE, d.
            // MMMM y" becomes "dddd, d. MMMM yyyy".
            size_t n = 1;
            while (i + n < p.size() && p[i + n] == c)
                ++n;
            i += n;
            switch (c) {
            case u'y':
            case u'u':
            case u'Y':
            case u'r':
                // The year gets four digits whatever the run length, so "dd.MM.yy" becomes
                // "dd.MM.yyyy".
                out += u"yyyy";
                break;
            case u'M':
            case u'L':
                out += n >= 4 ? u"MMMM" : std::u16string(n, u'M');
                break;
            case u'd':
                out += n >= 2 ? u"dd" : u"d";
                break;
            case u'E':
            case u'c':
            case u'e':
                out += n >= 4 ? u"dddd" : u"ddd";
                break;
            case u'a':
            case u'b':
            case u'B':
                out += u"AMPM";
                break;
            case u'h':
            case u'K':
                out += n >= 2 ? u"hh" : u"h";
                break;
            case u'H':
            case u'k':
                out += n >= 2 ? u"HH" : u"H";
                break;
            case u'm':
                out += n >= 2 ? u"mm" : u"m";
                break;
            case u's':
                out += n >= 2 ? u"ss" : u"s";
                break;
            case u'S':
                out += u"zzz";
                break;
            default:
                if (!IsDropped(c)) out += Quote(std::u16string(n, c));
                break;
            }
            continue;
        }
        // ICU may put a no-break space before the day period; it becomes a plain blank here.
        out += (c == 0x202F || c == 0x00A0) ? u' ' : c;
        ++i;
    }
    // Dropped zone and era fields leave blanks or commas behind at the ends.
    size_t b = out.find_first_not_of(u" ,");
    size_t e = out.find_last_not_of(u" ,");
    // When nothing but blanks and commas is left, b is npos and must not reach substr.
    if (b == std::u16string::npos) return {};
    return out.substr(b, e - b + 1);
}

// The first character after the first run of any of the given letters, 0 when none.
char16_t SeparatorAfter(std::u16string_view p, std::u16string_view letters) {
    // Only the first matching run counts: "dd.MM.yy" gives "." from the character after "dd". A
    // run that ends the pattern or stands directly before a quoted literal gives 0, and Fill then
    // uses its default.
    for (size_t i = 0; i < p.size(); ++i) {
        if (letters.find(p[i]) == std::u16string_view::npos) continue;
        size_t j = i;
        while (j < p.size() && p[j] == p[i])
            ++j;
        if (j < p.size() && p[j] != u'\'') return p[j] == 0x202F || p[j] == 0x00A0 ? u' ' : p[j];
        return 0;
    }
    return 0;
}

// ---- ICU calls ----

std::u16string DatePattern(const char* loc, UDateFormatStyle timeStyle, UDateFormatStyle dateStyle) {
    // UDAT_NONE for one of the styles leaves that half out, so the same helper serves date-only
    // and time-only patterns. A pattern too long for the buffer sets a failure code and gives "".
    UErrorCode err = U_ZERO_ERROR;
    UDateFormat* f = udat_open(timeStyle, dateStyle, loc, nullptr, 0, nullptr, 0, &err);
    if (U_FAILURE(err) || !f) return {};
    char16_t buf[256];
    int32_t n = udat_toPattern(f, false, buf, 256, &err);
    // Closed before the result is checked, so that the early return does not leak the formatter.
    udat_close(f);
    if (U_FAILURE(err) || n < 0 || n > 256) return {};
    return std::u16string(buf, static_cast<size_t>(n));
}

std::u16string Symbol(UDateFormat* f, UDateFormatSymbolType type, int32_t index) {
    // Each lookup starts with a fresh error code, because ICU functions do nothing when handed a
    // failing one. A symbol that cannot be read stays "" without spoiling the next.
    UErrorCode err = U_ZERO_ERROR;
    char16_t buf[128];
    int32_t n = udat_getSymbols(f, type, index, buf, 128, &err);
    if (U_FAILURE(err) || n < 0 || n > 128) return {};
    return std::u16string(buf, static_cast<size_t>(n));
}

std::u16string NumberSymbol(UNumberFormat* f, UNumberFormatSymbol sym) {
    UErrorCode err = U_ZERO_ERROR;
    char16_t buf[64];
    int32_t n = unum_getSymbol(f, sym, buf, 64, &err);
    if (U_FAILURE(err) || n < 0 || n > 64) return {};
    return std::u16string(buf, static_cast<size_t>(n));
}

// The settings hold one code unit per separator, so only the first of ICU's symbol string is kept;
// 0 marks an empty symbol.
char16_t OneChar(const std::u16string& s) {
    return s.empty() ? char16_t(0) : s[0];
}

// Shape of a currency pattern: "$" for the sign, "n" for the number, "-", "(", ")" and " ".
std::u16string CurrencyShape(std::u16string_view p) {
    std::u16string s;
    bool inNumber = false;
    for (char16_t c : p) {
        // Digits, "#", commas and dots collapse into one "n" until another character ends the run.
        // "¤#,##0.00" gives "$n" and "#,##0.00 ¤" gives "n $".
        if (c == u'#' || c == u'0' || c == u',' || c == u'.' || (c >= u'1' && c <= u'9')) {
            if (!inNumber) s += u'n';
            inNumber = true;
            continue;
        }
        inNumber = false;
        if (c == 0x00A4)
            s += u'$';
        else if (c == u'-' || c == u'(' || c == u')')
            s += c;
        else if (c == u' ' || c == 0x00A0 || c == 0x202F)
            s += u' ';
    }
    return s;
}

// A failure here is not reported: fields not yet set keep the defaults of TFormatSettings, and
// Fill carries on.
void FillCurrency(const char* loc, TFormatSettings& fs) {
    UErrorCode err = U_ZERO_ERROR;
    UNumberFormat* f = unum_open(UNUM_CURRENCY, nullptr, 0, loc, nullptr, &err);
    if (U_FAILURE(err) || !f) return;
    fs.CurrencyString = NumberSymbol(f, UNUM_CURRENCY_SYMBOL);
    int32_t decimals = unum_getAttribute(f, UNUM_MAX_FRACTION_DIGITS);
    fs.CurrencyDecimals = static_cast<uint8_t>(decimals >= 0 && decimals <= 9 ? decimals : 2);
    char16_t buf[256];
    int32_t n = unum_toPattern(f, false, buf, 256, &err);
    unum_close(f);
    if (U_FAILURE(err) || n < 0 || n > 256) return;
    std::u16string pattern(buf, static_cast<size_t>(n));
    std::u16string positive = pattern.substr(0, pattern.find(u';'));
    // An ICU pattern may carry its own negative form after ";". Without one, the negative is the
    // positive form with a minus sign in front.
    std::u16string negative =
        pattern.find(u';') == std::u16string::npos ? u"-" + positive : pattern.substr(pattern.find(u';') + 1);
    std::u16string pos = CurrencyShape(positive);
    if (pos == u"$n")
        fs.CurrencyFormat = 0;
    else if (pos == u"n$")
        fs.CurrencyFormat = 1;
    else if (pos == u"$ n")
        fs.CurrencyFormat = 2;
    else if (pos == u"n $")
        fs.CurrencyFormat = 3;
    // The position in this array is the NegCurrFormat value, so the order must not change; "-n $",
    // for example, is 8.
    static const char16_t* const shapes[16] = {u"($n)", u"-$n",  u"$-n",   u"$n-",  u"(n$)", u"-n$",
                                               u"n-$",  u"n$-",  u"-n $",  u"-$ n", u"n $-", u"$ n-",
                                               u"$ -n", u"n- $", u"($ n)", u"(n $)"};
    std::u16string neg = CurrencyShape(negative);
    // Starting value for a negative shape missing from the table: the minus sign goes before the
    // positive layout, so currency formats 0, 1, 2 and 3 give 1, 5, 9 and 8. A match in the loop
    // below replaces it.
    fs.NegCurrFormat =
        (fs.CurrencyFormat & 1) ? (fs.CurrencyFormat == 1 ? 5 : 8) : (fs.CurrencyFormat == 0 ? 1 : 9);
    for (int k = 0; k < 16; ++k)
        if (neg == shapes[k]) fs.NegCurrFormat = static_cast<uint8_t>(k);
}

// Gives false when the decimal or the date formatter cannot be opened. fs may be partly filled by
// then, so the caller has to discard it.
bool Fill(const std::string& id, TFormatSettings& fs) {
    const char* loc = id.c_str();
    UErrorCode err = U_ZERO_ERROR;
    UNumberFormat* nf = unum_open(UNUM_DECIMAL, nullptr, 0, loc, nullptr, &err);
    if (U_FAILURE(err) || !nf) return false;
    fs.DecimalSeparator = OneChar(NumberSymbol(nf, UNUM_DECIMAL_SEPARATOR_SYMBOL));
    fs.ThousandSeparator = OneChar(NumberSymbol(nf, UNUM_GROUPING_SEPARATOR_SYMBOL));
    unum_close(nf);
    if (fs.DecimalSeparator == 0) fs.DecimalSeparator = u'.';
    // With a decimal comma, a comma between list items would be ambiguous, so the list takes a
    // semicolon, as in "1,5;2,5".
    fs.ListSeparator = fs.DecimalSeparator == u',' ? u';' : u',';
    FillCurrency(loc, fs);

    std::u16string shortDate = DatePattern(loc, UDAT_NONE, UDAT_SHORT);
    std::u16string shortTime = DatePattern(loc, UDAT_SHORT, UDAT_NONE);
    fs.ShortDateFormat = ConvertIcuPattern(shortDate);
    fs.LongDateFormat = ConvertIcuPattern(DatePattern(loc, UDAT_NONE, UDAT_FULL));
    fs.ShortTimeFormat = ConvertIcuPattern(shortTime);
    fs.LongTimeFormat = ConvertIcuPattern(DatePattern(loc, UDAT_MEDIUM, UDAT_NONE));
    // Both separators are read from the raw ICU patterns, before conversion, because the letters
    // passed here are ICU's.
    char16_t ds = SeparatorAfter(shortDate, u"yMdLu");
    fs.DateSeparator = ds ? ds : u'/';
    char16_t ts = SeparatorAfter(shortTime, u"hHkK");
    fs.TimeSeparator = ts ? ts : u':';
    fs.TwoDigitYearCenturyWindow = 50;

    err = U_ZERO_ERROR;
    UDateFormat* df = udat_open(UDAT_SHORT, UDAT_SHORT, loc, nullptr, 0, nullptr, 0, &err);
    if (U_FAILURE(err) || !df) return false;
    fs.TimeAMString = Symbol(df, UDAT_AM_PMS, 0);
    fs.TimePMString = Symbol(df, UDAT_AM_PMS, 1);
    for (int m = 0; m < 12; ++m) {
        fs.LongMonthNames[m] = Symbol(df, UDAT_STANDALONE_MONTHS, m);
        fs.ShortMonthNames[m] = Symbol(df, UDAT_STANDALONE_SHORT_MONTHS, m);
    }
    for (int d = 0; d < 7; ++d) {
        // ICU numbers weekdays from 1 for Sunday and leaves index 0 unused, so d + 1 puts Sunday
        // in element 0.
        fs.LongDayNames[d] = Symbol(df, UDAT_STANDALONE_WEEKDAYS, d + 1);
        fs.ShortDayNames[d] = Symbol(df, UDAT_STANDALONE_SHORT_WEEKDAYS, d + 1);
    }
    udat_close(df);
    return true;
}

} // namespace

bool TCulture::TryGetFormatSettings(std::u16string_view cultureName, TFormatSettings& out) {
    std::string id = KnownIcuId(cultureName);
    if (id.empty()) return false;
    // Filled locally and moved out at the end, which keeps the caller's record unchanged on
    // failure.
    TFormatSettings fs;
    if (!Fill(id, fs)) return false;
    out = std::move(fs);
    return true;
}

std::u16string TCulture::CanonicalName(std::u16string_view cultureName) {
    std::string id = KnownIcuId(cultureName);
    return id.empty() ? std::u16string() : FromIcuId(id);
}

int32_t TCulture::LCIDFromName(std::u16string_view cultureName) {
    std::string id = KnownIcuId(cultureName);
    if (id.empty()) return 0;
    return static_cast<int32_t>(uloc_getLCID(id.c_str()));
}

std::u16string TCulture::NameFromLCID(int32_t lcid) {
    if (lcid <= 0) return {};
    char buf[ULOC_FULLNAME_CAPACITY];
    UErrorCode err = U_ZERO_ERROR;
    int32_t n = uloc_getLocaleForLCID(static_cast<uint32_t>(lcid), buf, sizeof buf, &err);
    if (U_FAILURE(err) || n <= 0 || n >= static_cast<int32_t>(sizeof buf)) return {};
    std::string id(buf, static_cast<size_t>(n));
    // ICU answers the language's neutral form for unknown sub-languages; only exact round trips count.
    if (!AvailableLocales().count(id) || static_cast<int32_t>(uloc_getLCID(id.c_str())) != lcid) return {};
    return FromIcuId(id);
}

std::u16string TCulture::ProcessLocaleName() {
    const char* value = nullptr;
    // The first variable that is set and not empty decides, even if its locale turns out to be
    // unknown; later ones are not consulted then.
    for (const char* var : {"LC_ALL", "LC_NUMERIC", "LANG"}) {
        const char* v = std::getenv(var);
        if (v && *v) {
            value = v;
            break;
        }
    }
    if (!value) return {};
    std::string s(value);
    // Cuts off the character set and modifier: "de_DE.UTF-8@euro" becomes "de_DE", which
    // CanonicalName turns into "de-DE".
    s = s.substr(0, s.find_first_of(".@"));
    if (s.empty() || s == "C" || s == "POSIX") return {};
    std::u16string name;
    for (char c : s)
        name += static_cast<char16_t>(static_cast<unsigned char>(c));
    return CanonicalName(name);
}

int TCulture::CompareStrings(std::u16string_view a, std::u16string_view b, std::u16string_view cultureName,
                             bool ignoreCase) {
    static std::mutex lock;
    // One collator per pair of locale id and case rule, since the strength is fixed when the
    // collator is made. A failed open is stored as null, so it is not retried on each call.
    static std::map<std::pair<std::string, bool>, std::unique_ptr<UCollator, void (*)(UCollator*)>> cache;
    std::string id = ToIcuId(cultureName);
    const UCollator* coll = nullptr;
    {
        std::lock_guard<std::mutex> guard(lock);
        auto key = std::make_pair(id, ignoreCase);
        auto it = cache.find(key);
        if (it == cache.end()) {
            UErrorCode err = U_ZERO_ERROR;
            // The id is not checked against the available locales: for a well-formed but unlisted
            // one, ICU falls back to a broader locale and reports only a warning.
            UCollator* c = ucol_open(id.c_str(), &err);
            if (U_FAILURE(err) || !c) {
                if (c) ucol_close(c);
                c = nullptr;
            } else {
                // Secondary strength compares base letters and accents; tertiary adds case.
                ucol_setStrength(c, ignoreCase ? UCOL_SECONDARY : UCOL_TERTIARY);
            }
            it = cache.emplace(key, std::unique_ptr<UCollator, void (*)(UCollator*)>(c, [](UCollator* p) {
                          if (p) ucol_close(p);
                      })).first;
        }
        // The pointer outlives the lock because entries are not erased or replaced.
        coll = it->second.get();
    }
    // Without a collator, or when a length does not fit ICU's 32-bit count, the order is that of
    // the plain code units.
    if (!coll || a.size() > 0x7FFFFFFF || b.size() > 0x7FFFFFFF) return a < b ? -1 : (a == b ? 0 : 1);
    // Collation with a shared, fully built collator is read-only and may run concurrently.
    UCollationResult r = ucol_strcoll(coll, a.data(), static_cast<int32_t>(a.size()), b.data(),
                                      static_cast<int32_t>(b.size()));
    return r == UCOL_LESS ? -1 : (r == UCOL_EQUAL ? 0 : 1);
}

} // namespace tabulo
