/*
 * Builds message texts from numbered tables and throws them as exceptions, and also holds the
 * formula error and syntax texts. Raising by code looks the code up in the core or adapter table,
 * copies the text under a lock, fills the placeholders and attaches the code to the exception.
 * Filling is done by DoStringFormat, which passes an argument to a formatter chosen by its kind.
 * Booleans are printed from the formula syntax table, so messages and formulas share one spelling.
 * The parameter range checks raise through the same path.
 */
#include "Source/Core/Foundation/Errors.h"

#include <array>
#include <charconv>
#include <mutex>

#include "Source/Core/Foundation/MessageTables.h"
#include "Source/Core/Foundation/NumberText.h"
#include "Source/Core/Foundation/Utf.h"

namespace tabulo {

// FWhat is converted from FMessage, not from the parameter, which has been moved from by then.
// This relies on FMessage being declared before FWhat in the class.
Exception::Exception(std::u16string message) : FMessage(std::move(message)), FWhat(ToUtf8(FMessage)) {}

namespace {

// Message texts may one day be loaded from localized resources; every load goes through this lock.
std::mutex& ResourceLock() {
    // A function-local static is built at first use and under the language's own guard, so a
    // message loaded during static initialization still finds a constructed mutex.
    static std::mutex m;
    return m;
}

// The copy is made while the lock is held and the lock ends with this function, so formatting runs
// outside it.
std::u16string LoadLocked(const char16_t* text) {
    std::lock_guard<std::mutex> guard(ResourceLock());
    return std::u16string(text);
}

// std::to_chars writes no terminating zero, so the text is passed as a pointer range.
std::u16string AsciiNumber(const char* first, const char* last) {
    std::u16string out;
    out.reserve(static_cast<size_t>(last - first));
    for (const char* p = first; p != last; ++p) out += static_cast<char16_t>(*p);
    return out;
}

// An X or x format prints hexadecimal with an optional minimum width; other formats are ignored
// and give plain decimal. With "X4", 255 becomes "ff", then "FF", then "00FF".
std::u16string FormatInt32(int64_t value, std::u16string_view fmt) {
    char buf[40];
    if (!fmt.empty() && (fmt[0] == u'X' || fmt[0] == u'x')) {
        int minDigits = 0;
        bool valid = fmt.size() > 1;
        for (size_t k = 1; k < fmt.size(); ++k) {
            // The limit is tested before another digit is taken in, which keeps the multiplication
            // below within int however long the width is.
            if (fmt[k] < u'0' || fmt[k] > u'9' || minDigits > 1000) {
                valid = false;
                break;
            }
            minDigits = minDigits * 10 + (fmt[k] - u'0');
        }
        // A bare "X" and a width that is not a number both end here and print without padding.
        if (!valid) minDigits = 1;
        // The cast to unsigned prints negatives as their 32-bit two's complement: -1 gives
        // "ffffffff", without a minus sign.
        auto r = std::to_chars(buf, buf + sizeof buf, static_cast<uint32_t>(value), 16);
        std::u16string digits = AsciiNumber(buf, r.ptr);
        for (auto& c : digits)
            if (fmt[0] == u'X' && c >= u'a' && c <= u'f') c = static_cast<char16_t>(c - u'a' + u'A');
        // The width is a minimum: longer numbers are kept whole, so 4096 under "X2" is "1000".
        if (static_cast<int>(digits.size()) < minDigits)
            digits = std::u16string(static_cast<size_t>(minDigits) - digits.size(), u'0') + digits;
        return digits;
    }
    auto r = std::to_chars(buf, buf + sizeof buf, static_cast<int32_t>(value));
    return AsciiNumber(buf, r.ptr);
}

std::u16string FormatDouble(double value, std::u16string_view fmt, bool invariant) {
    const TFormatSettings& fs =
        (invariant ? TTabuloFormatSettings::Invariant() : TTabuloFormatSettings::Current()).Settings();
    if (fmt.empty()) return FormatFloatGeneral(value, 15, 0, fs);
    return FormatFloatPattern(fmt, value, fs);
}

// The exact decimal text of a currency value (units of 1/10000), without trailing zeros.
std::u16string FormatCurrency(int64_t units, bool invariant) {
    const TFormatSettings& fs =
        (invariant ? TTabuloFormatSettings::Invariant() : TTabuloFormatSettings::Current()).Settings();
    // Negating in unsigned arithmetic is defined even for the lowest int64_t, whose magnitude does
    // not fit the signed type.
    uint64_t magnitude = units < 0 ? 0 - static_cast<uint64_t>(units) : static_cast<uint64_t>(units);
    std::u16string s;
    if (units < 0) s += u'-';
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, magnitude / 10000);
    s += AsciiNumber(buf, r.ptr);
    unsigned frac = static_cast<unsigned>(magnitude % 10000);
    // Whole amounts get no separator. For -12500 the magnitude splits into 1 and 2500; the digits
    // 2500 are cut to 25, giving "-1.25" with a point as separator. A nonzero fraction also
    // guarantees that the trimming loop meets a digit to stop at.
    if (frac) {
        s += fs.DecimalSeparator;
        char digits[5] = {char('0' + frac / 1000), char('0' + frac / 100 % 10), char('0' + frac / 10 % 10),
                          char('0' + frac % 10), 0};
        int n = 4;
        while (digits[n - 1] == '0') --n;
        s += AsciiNumber(digits, digits + n);
    }
    return s;
}

// The format text reaches the Int32 and Double kinds; the other kinds ignore it. A uint32_t
// argument is stored as Int64, so it prints in decimal even under "X".
std::u16string FormatArg(const TMessageArg& arg, std::u16string_view fmt, bool invariant) {
    switch (arg.Kind()) {
    case TMessageArg::TKind::Int32:
        return FormatInt32(arg.AsInt(), fmt);
    case TMessageArg::TKind::Int64: {
        char buf[32];
        auto r = std::to_chars(buf, buf + sizeof buf, arg.AsInt());
        return AsciiNumber(buf, r.ptr);
    }
    case TMessageArg::TKind::Boolean:
        return BooleanToFormulaText(arg.AsInt() != 0);
    case TMessageArg::TKind::Char:
        return std::u16string(1, static_cast<char16_t>(arg.AsInt()));
    case TMessageArg::TKind::Double:
        return FormatDouble(arg.AsDouble(), fmt, invariant);
    case TMessageArg::TKind::Currency:
        return FormatCurrency(arg.AsInt(), invariant);
    case TMessageArg::TKind::Text:
    case TMessageArg::TKind::ClassName:
        return arg.AsText();
    }
    return {};
}

// Copies literal text and replaces placeholders in one pass. With 255 as argument 0, "code {0:X4}"
// gives "code 00FF". A closing brace outside a placeholder is ordinary text.
std::u16string DoStringFormat(std::u16string_view format, TMessageArgs args, int argsHigh, bool invariant) {
    std::u16string out;
    out.reserve(format.size() + 16);
    const size_t len = format.size();
    size_t i = 0;
    while (i < len) {
        char16_t c = format[i];
        if (c != u'{') {
            out += c;
            ++i;
            continue;
        }
        // Try to parse a placeholder starting after this brace.
        size_t j = i + 1;
        // Starting at zero means that "{}" without digits selects argument 0.
        int64_t index = 0;
        bool malformed = false;
        while (j < len && format[j] >= u'0' && format[j] <= u'9') {
            // Stops long digit runs before the index can overflow; the comparison with the
            // argument count comes later.
            if (index > 100) {
                malformed = true;
                break;
            }
            index = index * 10 + (format[j] - u'0');
            ++j;
        }
        std::u16string_view fmtText;
        // This test must precede the reads of format[j] below, since the digits may run to the end
        // of the text.
        if (!malformed && j >= len) malformed = true;
        // Both limits matter: argsHigh may admit fewer arguments than the span holds, and the span
        // size keeps the access below in bounds.
        if (!malformed && (index > argsHigh || index < 0 || index >= static_cast<int64_t>(args.size())))
            malformed = true;
        if (!malformed) {
            if (format[j] == u':') {
                // The format text runs to the first closing brace, so it cannot contain one
                // itself.
                size_t close = format.find(u'}', j + 1);
                if (close == std::u16string_view::npos) {
                    malformed = true;
                } else {
                    fmtText = format.substr(j + 1, close - j - 1);
                    j = close;
                }
            } else if (format[j] != u'}') {
                malformed = true;
            }
        }
        if (malformed) {
            ++i; // the brace contributes nothing; the rest is read as literal text
            continue;
        }
        // Inserted text goes straight to the output and is not scanned again, so braces inside an
        // argument stay as they are.
        out += FormatArg(args[static_cast<size_t>(index)], fmtText, invariant);
        i = j + 1;
    }
    return out;
}

std::u16string FormatFromTable(const char16_t* const* table, int count, int32_t code, TMessageArgs args,
                               int argsHigh) {
    // The code indexes the table directly, so a bad one ends in ERangeError before the table is
    // read.
    if (code < 0 || code >= count) throw ERangeError();
    std::u16string text = LoadLocked(table[code]);
    if (argsHigh < 0) return text;
    return StringFormat(text, args, argsHigh);
}

} // namespace

std::u16string StringFormat(std::u16string_view format, TMessageArgs args, int argsHigh) {
    return DoStringFormat(format, args, argsHigh, false);
}

// An empty list gives argsHigh -1, which matches no placeholder: "a{0}" then comes out as "a0}".
std::u16string StringFormat(std::u16string_view format, std::initializer_list<TMessageArg> args) {
    return DoStringFormat(format, TMessageArgs(args.begin(), args.size()), static_cast<int>(args.size()) - 1,
                          false);
}

std::u16string StringFormatInvariant(std::u16string_view format, TMessageArgs args, int argsHigh) {
    return DoStringFormat(format, args, argsHigh, true);
}

// The named codes of ErrorCodes.h end where the tables end.
static_assert(static_cast<int>(TTbuErr::ChartOnlyInWorksheets) == CoreMessageCount - 1);
static_assert(static_cast<int>(TXlsErr::AxisIdTooBig) == AdapterMessageCount - 1);

std::u16string TbuMessages::FormatMessage(int32_t code, TMessageArgs args, int argsHigh) {
    return FormatFromTable(CoreMessageTable, CoreMessageCount, code, args, argsHigh);
}

// The text is built before the throw, so an unknown code surfaces as ERangeError instead of
// ETabuloCoreException. Placeholders stay unfilled here.
void TbuMessages::RaiseError(int32_t code) { throw ETabuloCoreException(FormatMessage(code, {}, -1), code); }

void TbuMessages::RaiseError(int32_t code, std::initializer_list<TMessageArg> args) {
    throw ETabuloCoreException(
        FormatMessage(code, TMessageArgs(args.begin(), args.size()), static_cast<int>(args.size()) - 1), code);
}

std::u16string TbuMessages::GetTbuMessageText(int32_t message) {
    if (message < 0 || message >= TbuMessageCount) throw ERangeError();
    return LoadLocked(TbuMessageTable[message]);
}

std::u16string TbuMessages::GetCondFmtErrorText(int32_t error) {
    if (error < 0 || error >= CondFmtErrorCount) throw ERangeError();
    return LoadLocked(CondFmtErrorTable[error]);
}

// Carries the text alone: ETabuloException has no error code, so handlers cannot tell these errors
// apart by number.
void TbuMessages::RaiseCondFmtError(int32_t error) { throw ETabuloException(GetCondFmtErrorText(error)); }

std::u16string XlsMessages::FormatMessage(int32_t code, TMessageArgs args, int argsHigh) {
    return FormatFromTable(AdapterMessageTable, AdapterMessageCount, code, args, argsHigh);
}

void XlsMessages::RaiseError(int32_t code) { throw ETabuloXlsAdapterException(FormatMessage(code, {}, -1), code); }

void XlsMessages::RaiseError(int32_t code, std::initializer_list<TMessageArg> args) {
    throw ETabuloXlsAdapterException(
        FormatMessage(code, TMessageArgs(args.begin(), args.size()), static_cast<int>(args.size()) - 1), code);
}

void XlsMessages::RaiseInvalidRecords() { RaiseError(TXlsErr::InvalidFile); }

// ---- formula error values and syntax texts ----

bool IsFormulaErrorCode(int32_t value) {
    // The error values are sparse, so they are matched one by one; 8 lies between two of them and
    // is rejected.
    switch (value) {
    case fe_NULL:
    case fe_DIV0:
    case fe_VALUE:
    case fe_REF:
    case fe_NAME:
    case fe_NUM:
    case fe_NA:
    case fe_GETTING_DATA:
        return true;
    default:
        return false;
    }
}

namespace {

const char16_t* ErrorTextOf(int32_t value) {
    switch (value) {
    case fe_NULL: return u"#NULL!";
    case fe_DIV0: return u"#DIV/0!";
    case fe_VALUE: return u"#VALUE!";
    case fe_REF: return u"#REF!";
    case fe_NAME: return u"#NAME?";
    case fe_NUM: return u"#NUM!";
    case fe_NA: return u"#N/A";
    case fe_GETTING_DATA: return u"#GETTING_DATA";
    default: return u"";
    }
}

const std::array<std::u16string, TFormulaMessages::TokenCount>& TokenTexts() {
    // Built once, at the first call, and kept until the program ends, which is why TokenText can
    // hand out references.
    static const std::array<std::u16string, TFormulaMessages::TokenCount> texts = [] {
        static const char16_t* const raw[TFormulaMessages::TokenCount] = {
            u"#", u"TRUE", u"FALSE", u"=",  u".",  u",",  u",",  u",",  u"",  u"{",     u"}",  u"(", u")",
            u";", u",",    u"$",     u":",  u"'",  u"!",  u"[",  u"]",  u"TABLE", u"+", u"-",   u"*", u"/",
            u"^", u"%",    u"&",     u"<",  u"<=", u"=",  u">=", u">",  u"<>", u"R",     u"C",  u"[", u"]"};
        std::array<std::u16string, TFormulaMessages::TokenCount> t;
        for (int i = 0; i < TFormulaMessages::TokenCount; ++i) {
            t[i] = *raw[i] ? std::u16string_view(raw[i]) : std::u16string_view(u" "); // an empty text is cached as one blank
        }
        return t;
    }();
    return texts;
}

} // namespace

std::u16string TFormulaMessages::ErrorCodeText(int32_t errorValue) {
    if (errorValue < 0 || errorValue > 43) return ErrorTextOf(fe_NA);
    return ErrorTextOf(errorValue);
}

// The match is exact, including case. When raising is off, an unknown text yields fe_NA, the same
// result as "#N/A".
int32_t TFormulaMessages::ParseErrorCode(std::u16string_view text, bool raiseIfUnknown) {
    static const int32_t order[] = {fe_DIV0, fe_NA, fe_NAME, fe_NULL, fe_NUM, fe_REF, fe_VALUE, fe_GETTING_DATA};
    for (int32_t v : order)
        if (text == ErrorTextOf(v)) return v;
    if (raiseIfUnknown) TbuMessages::RaiseError(TTbuErr::InvalidErrorCode, {text});
    return fe_NA;
}

const std::u16string& TFormulaMessages::TokenText(int32_t token) {
    if (token < 0 || token >= TokenCount) throw ERangeError();
    return TokenTexts()[static_cast<size_t>(token)];
}

// Gives the first character of longer texts, such as T for token 1. The blank stored for an empty
// entry makes token 8 return a space.
char16_t TFormulaMessages::TokenChar(int32_t token) { return TokenText(token)[0]; }

// The numbers 1 and 2 are the positions of TRUE and FALSE in the token table, so reordering that
// table would change this result.
std::u16string BooleanToFormulaText(bool value) { return TFormulaMessages::TokenText(value ? 1 : 2); }

std::u16string GetParamName(int32_t param) {
    // The position is the parameter number, so the order must agree with TbuParam: OutlineLevel is
    // entry 11 in both.
    static const char16_t* const names[] = {
        u"ActiveSheet",       u"SheetFrom",     u"SheetDest",      u"SheetCount",
        u"CellMergedIndex",   u"NamedRangeIndex", u"ImageIndex",   u"ObjectIndex",
        u"CommentIndex",      u"SourceSheet",   u"HyperLinkIndex", u"OutlineLevel",
        u"IgnoreCase",        u"AutoShapeIndex", u"ChartIndex",    u"SeriesIndex",
        u"ConditionalFormatIndex", u"PercentOfUsedSheet", u"Level", u"PageScale",
        u"DataValidationIndex", u"FormatIndex", u"NumberOfThreads", u"Index",
        u"FirstSheetVisible", u"ScreenScaling", u"Position",       u"SubchartPos",
        u"AxisIndex"};
    // An unknown number gives an empty name instead of an exception, so CheckRange still reports
    // its own error.
    if (param < 0 || param >= static_cast<int32_t>(std::size(names))) return {};
    return names[param];
}

void RaiseIndexOutOfBounds() { throw EArgumentOutOfRangeException(); }

void CheckRange(int64_t value, int64_t lo, int64_t hi, int32_t param) {
    // An empty range is tested first because no value could satisfy it: with lo 1 and hi 0 the
    // message names the parameter and value without limits. Otherwise both limits are allowed
    // values.
    if (hi < lo) TbuMessages::RaiseError(TTbuErr::ParamListEmpty, {GetParamName(param), value});
    if (value < lo || value > hi)
        TbuMessages::RaiseError(TTbuErr::ParamOutOfRange, {GetParamName(param), value, lo, hi});
}

} // namespace tabulo
