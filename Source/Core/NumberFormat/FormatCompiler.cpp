// Parsing a format string into sections, and compiling each section into render items.
#include <charconv>
#include <cmath>
#include <cstring>

#include "Source/Core/NumberFormat/CompiledFormat.h"
#include "Source/Core/NumberFormat/FormatCulture.h"
#include "Source/Core/Values/TextToNumber.h"

namespace tabulo {

using namespace numfmt;

namespace {

constexpr char16_t Upper(char16_t c) { return (c >= u'a' && c <= u'z') ? char16_t(c - 32) : c; }

// Only s is folded, so upperWord must already be in capitals: u"color" would match nothing. A word
// that would run past the end of s is no match.
bool StartsWithNoCase(std::u16string_view s, size_t pos, std::u16string_view upperWord) {
    if (pos + upperWord.size() > s.size()) return false;
    for (size_t i = 0; i < upperWord.size(); ++i)
        if (Upper(s[pos + i]) != upperWord[i]) return false;
    return true;
}

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Length of the character at i (2 for a surrogate pair).
size_t CharLen(std::u16string_view s, size_t i) {
    // A surrogate without its partner counts as one character of length 1, so a walk that steps by
    // CharLen moves forward and stays inside s even on malformed text.
    if (i + 1 < s.size() && IsHighSurrogate(s[i]) && IsLowSurrogate(s[i + 1])) return 2;
    return 1;
}

bool IsAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
// From 0xC0 up every code unit counts as a letter except the multiplication sign (0xD7) and the
// division sign (0xF7). The comma rule in TTemplateBuilder::Build relies on this: a comma straight
// after a letter is plain text.
bool IsLetter(char16_t c) { return IsAsciiLetter(c) || (c >= 0xC0 && c != 0xD7 && c != 0xF7); }
bool IsPlaceholder(char16_t c) { return c == u'0' || c == u'#' || c == u'?'; }

// Name must be in capitals, because ColorFromBracket passes it to StartsWithNoCase as the word to
// match. Argb carries the alpha in its top byte.
struct TNamedColor {
    const char16_t* Name;
    uint32_t Argb;
};
constexpr TNamedColor NamedColors[] = {
    {u"BLACK", 0xFF000000}, {u"CYAN", 0xFF00FFFF},    {u"BLUE", 0xFF0000FF},  {u"GREEN", 0xFF008000},
    {u"MAGENTA", 0xFFFF00FF}, {u"RED", 0xFFFF0000}, {u"WHITE", 0xFFFFFFFF}, {u"YELLOW", 0xFFFFFF00},
};

// A colour bracket's inner text: a named colour or COLORn.
bool ColorFromBracket(std::u16string_view inner, TCompiledSection& out) {
    for (const auto& c : NamedColors) {
        std::u16string_view name(c.Name);
        // Equal lengths turn the prefix test into a whole-word test, so "Red" matches and
        // "Reddish" does not.
        if (inner.size() == name.size() && StartsWithNoCase(inner, 0, name)) {
            out.HasColor = true;
            out.Color = c.Argb;
            out.PaletteIndex = 0;
            return true;
        }
    }
    // A length of 6 to 8 leaves one to three characters for the number, so n stays at 999 or less
    // and cannot overflow. "Color7" and "COLOR07" both give 7; "Color0" and "Color57" are refused
    // by the range check.
    if (inner.size() >= 6 && inner.size() <= 8 && StartsWithNoCase(inner, 0, u"COLOR")) {
        int32_t n = 0;
        for (size_t i = 5; i < inner.size(); ++i) {
            if (inner[i] < u'0' || inner[i] > u'9') return false;
            n = n * 10 + (inner[i] - u'0');
        }
        if (n < 1 || n > 56) return false;
        // A named colour and a palette index exclude each other: this branch clears HasColor, and
        // the named branch above sets PaletteIndex to 0, which is below the lowest index accepted
        // here.
        out.HasColor = false;
        out.PaletteIndex = n;
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Section compiler: the walk of a number section, done once.

class TSectionCompiler {
public:
    TSectionCompiler(TCompiledFormatData& data, std::u16string_view s, TCompiledSection& out)
        : D(data), S(s), Out(out) {
        // U has the same length as S, unit for unit, so one position serves both. Keywords and
        // token letters are tested in U, while text to be shown is cut from S and keeps its case.
        U.resize(S.size());
        for (size_t i = 0; i < S.size(); ++i) U[i] = Upper(S[i]);
    }

    void CompileNumber();
    void CompileText();

private:
    TCompiledFormatData& D;
    std::u16string_view S;
    std::u16string U;
    TCompiledSection& Out;
    // Index into D.Locales, or -1 until a bracket names a known culture. Each DateRun item stores
    // the value in force when its run ends.
    int32_t Locale = -1;

    size_t N() const { return S.size(); }
    void AddText(std::u16string_view t) { D.AppendText(Out.Items, TItemKind::Text, t); }
    void AddItem(TItemKind kind, std::u16string_view t = {}) {
        TItem it{kind};
        it.A = D.AddText(t);
        it.B = static_cast<int32_t>(t.size());
        Out.Items.push_back(it);
    }

    size_t ApplyLocaleBracket(size_t p, std::u16string* dateText);
    size_t SkipBracket(size_t p);
    size_t AppendLiteral(size_t p);
    size_t ElapsedTime(size_t p, bool& isHours);
    size_t DateRun(size_t p, bool pendingHour);
    size_t Digits(size_t p);
};

// "[$currency-lcid]": the currency text is written; a known locale changes the culture used for
// names and patterns from here on.
size_t TSectionCompiler::ApplyLocaleBracket(size_t p, std::u16string* dateText) {
    // p stands on "[$" and the result is the position after "]", or the end of the section when
    // the bracket is not closed. In "[$€-407]" the currency is "€" and the hexadecimal part is
    // 407, which is 4 x 256 + 7 = 1031, the LCID looked up below.
    p += 2;
    size_t q = p;
    while (q < N() && S[q] != u'-' && S[q] != u']') ++q;
    std::u16string_view currency = S.substr(p, q - p);
    if (!currency.empty()) {
        // Inside a date run the currency has to go into the pattern being built, between the same
        // marks quoteChar uses. Written as an item at once, it would come before the date tokens
        // already collected, since the run's own item is added only when it ends.
        if (dateText) {
            dateText->push_back(u'\uE002');
            dateText->append(currency);
            dateText->push_back(u'\uE002');
        } else {
            AddText(currency);
        }
    }
    if (q >= N()) return N();
    if (S[q] == u']') return q + 1;
    // After "-": hexadecimal digits up to "]".
    size_t r = q + 1;
    while (r < N() && S[r] != u']') ++r;
    if (r >= N()) return N();
    std::u16string_view hex = S.substr(q + 1, r - q - 1);
    // Only the last four digits count: "[$-1010409]" is read as 0409, which is 1033. It also keeps
    // n within 16 bits however long the bracket is.
    if (hex.size() > 4) hex = hex.substr(hex.size() - 4);
    int32_t n = 0;
    bool ok = !hex.empty();
    for (char16_t c : hex) {
        int v;
        if (c >= u'0' && c <= u'9')
            v = c - u'0';
        else if (c >= u'a' && c <= u'f')
            v = c - u'a' + 10;
        else if (c >= u'A' && c <= u'F')
            v = c - u'A' + 10;
        else {
            // One character that is not hexadecimal drops the whole number. The bracket is still
            // consumed and Locale keeps its earlier value, as it does for a number without a known
            // culture name.
            ok = false;
            break;
        }
        n = n * 16 + v;
    }
    if (ok) {
        std::u16string_view name = LcidToCultureName(n & 0xFFFF);
        if (!name.empty()) {
            // A culture named several times gets a single entry in D.Locales, so indexes stored in
            // earlier items stay valid and repeated brackets do not grow the list.
            int32_t idx = -1;
            for (size_t i = 0; i < D.Locales.size(); ++i)
                if (D.Locales[i] == name) idx = static_cast<int32_t>(i);
            if (idx < 0) {
                D.Locales.emplace_back(name);
                idx = static_cast<int32_t>(D.Locales.size() - 1);
            }
            Locale = idx;
        }
    }
    return r + 1;
}

// Passes over a bracket without producing an item, except that the currency text of "[$...]" is
// kept. The locale part is ignored here. A bracket that is never closed swallows the rest of the
// section.
size_t TSectionCompiler::SkipBracket(size_t p) {
    size_t close = S.find(u']', p);
    if (p + 1 < N() && S[p + 1] == u'$') {
        size_t q = p + 2;
        while (q < N() && S[q] != u'-' && S[q] != u']') ++q;
        AddText(S.substr(p + 2, q - p - 2));
    }
    return close == std::u16string_view::npos ? N() : close + 1;
}

// Takes at most one literal, filler or quoted string per call. Getting p back unchanged means
// there was nothing to take, and both compile loops depend on that to let the next step try the
// same character.
size_t TSectionCompiler::AppendLiteral(size_t p) {
    const char16_t c = S[p];
    switch (c) {
    case u' ': case u'!': case u'$': case u'&': case u'\'': case u'(': case u')': case u'-': case u'/':
    case u'<': case u'=': case u'>': case u'^': case u'{': case u'}': case u'~': case 0xB4:
    // 1 to 9 are literals, while 0 is missing from the list because it is a digit placeholder and
    // must reach Digits.
    case u'1': case u'2': case u'3': case u'4': case u'5': case u'6': case u'7': case u'8': case u'9':
        AddText(S.substr(p, 1));
        return p + 1;
    case u'\\': {
        if (p + 1 >= N()) return N();
        const size_t len = CharLen(S, p + 1);
        AddText(S.substr(p + 1, len));
        return p + 1 + len;
    }
    case u'*': {
        if (p + 1 >= N()) return N();
        const size_t len = CharLen(S, p + 1);
        AddItem(TItemKind::Fill, S.substr(p + 1, len));
        return p + 1 + len;
    }
    case u'_': {
        if (p + 1 >= N()) return p; // a final "_" is left for the later steps
        const size_t len = CharLen(S, p + 1);
        AddItem(TItemKind::Width, S.substr(p + 1, len));
        return p + 1 + len;
    }
    case u'"': {
        size_t close = S.find(u'"', p + 1);
        if (close == std::u16string_view::npos) {
            AddText(S.substr(p + 1));
            return N();
        }
        AddText(S.substr(p + 1, close - p - 1));
        return close + 1;
    }
    default:
        return p;
    }
}

// Accepts a bracket that holds one of the letters h, m or s, repeated: "[hh]" gives Letter H and N
// = 2. For "[hm]", "[]" or "[Red]" it returns p and adds nothing, so the bracket is left to
// SkipBracket. isHours lets CompileNumber tell the following date run that an M means minutes.
size_t TSectionCompiler::ElapsedTime(size_t p, bool& isHours) {
    isHours = false;
    size_t close = S.find(u']', p);
    if (close == std::u16string_view::npos || close == p + 1) return p;
    const char16_t letter = U[p + 1];
    if (letter != u'H' && letter != u'M' && letter != u'S') return p;
    for (size_t i = p + 1; i < close; ++i)
        if (U[i] != letter) return p;
    TItem it{TItemKind::Elapsed};
    it.Letter = letter;
    it.N = static_cast<int32_t>(close - p - 1);
    Out.Items.push_back(it);
    Out.HasTime = true;
    isHours = letter == u'H';
    return close + 1;
}

// A run of date and time tokens, translated into a date pattern and compiled.
size_t TSectionCompiler::DateRun(size_t start, bool pendingHour) {
    // The pattern handed to CompileDatePattern. It differs from the format's own letters: n is
    // minutes and m is month, settled here, and private-use characters act as markers: E000 for
    // the month's initial, E001 for the culture's decimal separator, E002 around quoted text and
    // E003 before AM/PM.
    std::u16string P;
    bool tokensSeen = false;
    // Worked on as copies and written back only once a token has been found. Otherwise a run that
    // turns out to be no date could leave flags behind that make CompileNumber skip Digits.
    bool hasDate = Out.HasDate, hasTime = Out.HasTime;
    int32_t fracDigits = 0;
    int32_t localeAtStart = Locale;
    size_t p = start;
    auto quoteChar = [&](std::u16string_view t) {
        P.push_back(u'\uE002');
        P.append(t);
        P.push_back(u'\uE002');
    };
    while (p < N()) {
        const char16_t c = U[p];
        if (c == u'[' && p + 1 < N() && S[p + 1] == u'$') {
            p = ApplyLocaleBracket(p, &P);
            continue;
        }
        if (c == u'D' || c == u'Y') hasDate = true;
        if (c == u'M') (pendingHour ? hasTime : hasDate) = true;
        if (c == u'H' || c == u'S') hasTime = true;
        // An hour makes the next run of M minutes, whatever its length. The flag is cleared once
        // used, so in "h:mm mmm" the first run is minutes and the second is the month.
        if (c == u'H') pendingHour = true;
        if (c == u'M') {
            size_t q = p;
            while (q < N() && U[q] == u'M') ++q;
            const size_t n = q - p;
            bool minutes = pendingHour;
            // Without an hour before it, a run of one or two M needs a look ahead: "mm:ss" reaches
            // S and gives minutes, "mm/dd" stops at D and stays a month. Quoted and escaped
            // characters are stepped over, so the s in "m\s" does not count. Three or more M are
            // not looked at, as they stay a month here.
            if (!minutes && n <= 2) {
                // Minutes when seconds follow before the next date part.
                for (size_t k = q; k < N(); ++k) {
                    const char16_t u = U[k];
                    if (u == u'"') {
                        size_t close = S.find(u'"', k + 1);
                        if (close == std::u16string_view::npos) break;
                        k = close;
                        continue;
                    }
                    if (u == u'\\') {
                        ++k;
                        continue;
                    }
                    if (u == u'S') {
                        minutes = true;
                        break;
                    }
                    if (u == u'[' || u == u']' || u == u'D' || u == u'M' || u == u'Y' || u == u'H') break;
                }
            }
            if (minutes) {
                P.append(n, u'n');
                pendingHour = false;
            } else if (n == 5) {
                P.push_back(u'\uE000'); // the month's initial
            } else {
                P.append(n, u'm');
            }
            tokensSeen = true;
            p = q;
            continue;
        }
        // The whole word has to be matched while p is on its A. Taken letter by letter, the A
        // would be copied as text and each M read as a month.
        if (StartsWithNoCase(U, p, u"AM/PM")) {
            P.push_back(u'\uE003');
            P.append(S.substr(p, 5));
            tokensSeen = true;
            p += 5;
            continue;
        }
        if (StartsWithNoCase(U, p, u"A/P")) {
            // "a/p" keeps the letters as written; only "am/pm" follows the culture's designators.
            P.append(S.substr(p, 3));
            tokensSeen = true;
            p += 3;
            continue;
        }
        switch (c) {
        case u'H':
            P.push_back(u'h');
            tokensSeen = true;
            ++p;
            continue;
        // These letters are put between quote marks so that they enter the pattern as text. They
        // do not set tokensSeen, so a section such as "General" is not mistaken for a date.
        case u'F': case u'Z': case u'T': case u'G':
            quoteChar(S.substr(p, 1));
            ++p;
            continue;
        case u'\\': {
            if (p + 1 < N()) {
                const size_t len = CharLen(S, p + 1);
                quoteChar(S.substr(p + 1, len));
                p += 1 + len;
            } else {
                ++p;
            }
            continue;
        }
        case u'D': case u'Y': case u'S':
            P.push_back(static_cast<char16_t>(c + 32));
            tokensSeen = true;
            ++p;
            continue;
        case u'"': {
            size_t close = S.find(u'"', p + 1);
            size_t end = close == std::u16string_view::npos ? N() : close + 1;
            quoteChar(S.substr(p + 1, (close == std::u16string_view::npos ? N() : close) - p - 1));
            p = end;
            continue;
        }
        case u'_':
            P.push_back(u' ');
            p = p + 1 < N() ? p + 1 + CharLen(S, p + 1) : N();
            continue;
        case u'*':
            if (p + 1 < N()) {
                const size_t len = CharLen(S, p + 1);
                quoteChar(S.substr(p + 1, len));
                p += 1 + len;
            } else {
                ++p;
            }
            continue;
        default:
            break;
        }
        // A bracket other than "[$" ends the run, which leaves "[h]" and the like to the next pass
        // of CompileNumber.
        if (c == u'[') break;
        // Fractional seconds close the run. In "ss.000" the separator goes into P and the three
        // zeros only set fracDigits to 3; the FracSeconds token is added after the compiled
        // pattern, and it lands in the right place only because nothing more is read after the
        // zeros. Zeros past the third are consumed but not counted. Before any date or time
        // letter, a dot is copied like other text.
        if (c == u'.' && (hasDate || hasTime)) {
            if (p + 1 < N() && S[p + 1] == u'0')
                P.push_back(u'\uE001'); // the decimal separator of the culture in force
            else
                quoteChar(u".");
            ++p;
            while (p < N() && S[p] == u'0') {
                if (fracDigits < 3) ++fracDigits;
                ++p;
            }
            tokensSeen = true;
            break;
        }
        // Anything else is copied as written.
        const size_t len = CharLen(S, p);
        P.append(S.substr(p, len));
        p += len;
    }
    // No date or time token means the text belongs to another step, as with "0.00". Returning
    // start lets Digits read it afresh, and Locale is put back because a bracket met on the way
    // may have changed it. No item has been added by then, as all text went into P.
    if (!tokensSeen) {
        Locale = localeAtStart;
        return start;
    }
    Out.HasDate = hasDate;
    Out.HasTime = hasTime;
    TItem it{TItemKind::DateRun};
    it.Locale = Locale;
    it.N = fracDigits;
    std::vector<TDateTok> toks;
    CompileDatePattern(D, P, toks);
    if (fracDigits > 0) {
        TDateTok t{TDateTokKind::FracSeconds};
        t.N = static_cast<uint8_t>(fracDigits);
        toks.push_back(t);
    }
    // A run is a slice of the shared D.DateToks: A is its first index and B its length. With 12
    // tokens already stored, a run of 5 gets A = 12 and B = 5. A has to be read before the insert
    // below.
    it.A = static_cast<int32_t>(D.DateToks.size());
    it.B = static_cast<int32_t>(toks.size());
    D.DateToks.insert(D.DateToks.end(), toks.begin(), toks.end());
    // The section keeps the largest count among its date runs.
    if (fracDigits > Out.FracSecondDigits) Out.FracSecondDigits = fracDigits;
    Out.Items.push_back(it);
    return p;
}

// ---------------------------------------------------------------------------------------------
// Digit templates.

class TTemplateBuilder {
public:
    TTemplateBuilder(TCompiledFormatData& data, std::u16string_view s, size_t start, size_t wholeStart, int depth)
        : D(data), S(s), Start(start), WholeStart(wholeStart), Depth(depth) {}

    // Returns the template index, or -1 when the text has no placeholder.
    int32_t Build();

private:
    TCompiledFormatData& D;
    std::u16string_view S;
    size_t Start;
    size_t WholeStart; // the comma rule looks at the start of the whole section
    int Depth;
    TNumTemplate T;

    void Text(std::u16string_view t) { D.AppendText(T.Elems, TNumElemKind::Text, t); }
};

// Works in two stages. One walk turns the text into elements and notes where placeholders, commas,
// the exponent and a slash stand. What depends on the whole text, such as the place of each digit,
// the meaning of the commas and the split of a fraction, is settled afterwards. For a fraction it
// calls itself on each piece.
int32_t TTemplateBuilder::Build() {
    const size_t n = S.size();
    // Fraction tracking (indexes into S).
    int64_t slashPos = -1, numStart = -1, numEnd = -1, denStart = -1, denEnd = -1;
    bool hasInteger = false, denBroken = false;
    double fixedDen = -1;
    // Collections.
    int32_t mantCount = 0, expCount = 0;
    int32_t mantInt = -1, expInt = -1;
    bool inExp = false;
    int32_t firstMantElem = -1, mantDecimalElem = -1, expMarkerElem = -1, firstExpElem = -1;
    int32_t lastMantElem = -1;
    struct TComma {
        bool Grouping;
        int32_t Pos;
    };
    std::vector<TComma> commas;
    std::vector<int32_t> mantElems, expElems;

    for (size_t q = Start; q < n;) {
        const char16_t c = S[q];
        if (n - q >= 4 && c == u'[' && S[q + 1] == u'$') {
            // Locale and currency bracket: currency text, unquoted.
            size_t r = q + 2;
            while (r < n && S[r] != u'-' && S[r] != u']') ++r;
            Text(S.substr(q + 2, r - q - 2));
            if (r >= n) break;
            size_t close = S.find(u']', r);
            q = close == std::u16string_view::npos ? n : close + 1;
            continue;
        }
        // A number after the slash is a fixed denominator: "# ?/16" gives fixedDen = 16. The loop
        // takes 0 as well, so that 10 is not cut into a 1 and a placeholder. At most 15 digits are
        // read, which a double holds exactly. Once a placeholder has opened the denominator, later
        // digits from 1 to 9 are plain text.
        if (slashPos >= 0 && denStart < 0 && c >= u'1' && c <= u'9') {
            denStart = static_cast<int64_t>(q);
            double v = 0;
            int digits = 0;
            while (q < n && S[q] >= u'0' && S[q] <= u'9' && digits < 15) {
                v = v * 10 + (S[q] - u'0');
                ++q;
                ++digits;
            }
            fixedDen = v;
            denEnd = static_cast<int64_t>(q) - 1;
            continue;
        }
        switch (c) {
        case u'"': {
            size_t close = S.find(u'"', q + 1);
            if (close == std::u16string_view::npos) {
                Text(S.substr(q + 1));
                q = n;
            } else {
                Text(S.substr(q + 1, close - q - 1));
                q = close + 1;
            }
            continue;
        }
        case u'0': case u'#': case u'?': {
            TNumElem e{inExp ? TNumElemKind::ExpDigit : TNumElemKind::Digit};
            e.Ch = c;
            const int32_t idx = static_cast<int32_t>(T.Elems.size());
            T.Elems.push_back(e);
            if (inExp) {
                if (firstExpElem < 0) firstExpElem = idx;
                expElems.push_back(idx);
                ++expCount;
            } else {
                if (firstMantElem < 0) firstMantElem = idx;
                lastMantElem = idx;
                mantElems.push_back(idx);
                ++mantCount;
            }
            if (slashPos < 0) {
                if (numStart < 0) {
                    numStart = static_cast<int64_t>(q);
                } else if (static_cast<int64_t>(q) != numEnd + 1) {
                    hasInteger = true;
                    numStart = static_cast<int64_t>(q);
                }
                numEnd = static_cast<int64_t>(q);
            } else {
                if (denStart < 0) {
                    denStart = denEnd = static_cast<int64_t>(q);
                } else if (!denBroken && static_cast<int64_t>(q) == denEnd + 1) {
                    denEnd = static_cast<int64_t>(q);
                } else {
                    // The first gap closes the denominator for good, and placeholders after it
                    // become part of the tail.
                    denBroken = true;
                }
            }
            ++q;
            continue;
        }
        case u'%':
            ++T.PercentCount;
            Text(u"%");
            ++q;
            continue;
        case u'*':   // the next character repeated to fill the cell
        case u'_': { // a space as wide as the next character
            if (q + 1 >= n) {
                q = n;
                continue;
            }
            const size_t len = CharLen(S, q + 1);
            TNumElem e{c == u'*' ? TNumElemKind::Fill : TNumElemKind::Width};
            e.A = D.AddText(S.substr(q + 1, len));
            e.B = static_cast<int32_t>(len);
            T.Elems.push_back(e);
            q += 1 + len;
            continue;
        }
        case u',': {
            // A comma at the start of the section or after a letter is text. Others are only
            // recorded, not shown. One groups when placeholders stand on both sides, looking back
            // across neighbouring commas: in "#,##0" it groups, in "0,," neither does. Pos is the
            // index that the next element will get, which the reading after the walk compares with
            // the last digit.
            if (q > WholeStart && !IsLetter(S[q - 1])) {
                bool nextIsPlaceholder = q + 1 < n && IsPlaceholder(S[q + 1]);
                size_t b = q;
                while (b > WholeStart && S[b - 1] == u',') --b;
                bool prevIsPlaceholder = b > WholeStart && IsPlaceholder(S[b - 1]);
                commas.push_back({nextIsPlaceholder && prevIsPlaceholder, static_cast<int32_t>(T.Elems.size())});
            } else {
                Text(u",");
            }
            ++q;
            continue;
        }
        case u'.': {
            // Only the first point splits the digits into integer and decimal places. Later ones
            // still add a separator element but move nothing.
            if (inExp) {
                if (expInt < 0) expInt = expCount;
            } else if (mantInt < 0) {
                mantInt = mantCount;
                mantDecimalElem = static_cast<int32_t>(T.Elems.size());
            }
            T.Elems.push_back(TNumElem{TNumElemKind::DecimalSep});
            ++q;
            continue;
        }
        case u'/':
            Text(u"/");
            if (slashPos < 0) slashPos = static_cast<int64_t>(q);
            ++q;
            continue;
        case u'E': case u'e': {
            if (q + 1 >= n) {
                ++q;
                continue;
            }
            if (inExp) {
                Text(S.substr(q, 1));
                ++q;
                continue;
            }
            // The letter and the sign after it are consumed together: "0.00E+00" sets
            // ExpAlwaysSign and "0.00E-00" leaves it false. From here on placeholders count as
            // exponent digits, and a further E is plain text.
            T.ExpAlwaysSign = S[q + 1] != u'-';
            TNumElem e{TNumElemKind::ExpMarker};
            e.Ch = c;
            expMarkerElem = static_cast<int32_t>(T.Elems.size());
            T.Elems.push_back(e);
            T.HasExponent = true;
            inExp = true;
            q += 2;
            continue;
        }
        case u'\\': {
            if (q + 1 >= n) {
                q = n;
                continue;
            }
            const size_t len = CharLen(S, q + 1);
            Text(S.substr(q + 1, len));
            q += 1 + len;
            continue;
        }
        default: {
            const size_t len = CharLen(S, q);
            Text(S.substr(q, len));
            q += len;
            continue;
        }
        }
    }

    // Leaves before the template is stored, so -1 never matches an entry in D.Templates.
    if (mantCount + expCount == 0) return -1;
    if (mantInt < 0) mantInt = mantCount;
    if (expInt < 0) expInt = expCount;
    T.IntDigits = mantInt;
    T.FracDigits = mantCount - mantInt;
    T.ExpDigits = expCount;
    T.Placeholders = mantCount + expCount;
    // L is the power of ten that a placeholder shows, the same numbering as TDecimal::DigitAt.
    // "#,##0.00" has six placeholders, four of them before the point, so L runs 3, 2, 1, 0, -1,
    // -2. Exponent digits are counted from the end: "E+00" gives 1 and 0.
    for (int32_t i = 0; i < mantCount; ++i) T.Elems[mantElems[i]].L = mantInt - i - 1;
    for (int32_t i = 0; i < expCount; ++i) T.Elems[expElems[i]].L = expCount - i - 1;
    const int32_t endElem = static_cast<int32_t>(T.Elems.size());
    int32_t decimalElem = mantDecimalElem >= 0 ? mantDecimalElem : (expMarkerElem >= 0 ? expMarkerElem : endElem);
    // The element index of the first mantissa placeholder, or of the decimal point when that comes
    // first. In "$.00" the text is element 0, the point 1 and the first digit 2, which gives 1.
    // Without a point the exponent marker or the end takes its place.
    T.IntInsertAt = firstMantElem >= 0 ? std::min(firstMantElem, decimalElem) : decimalElem;
    T.ExpInsertAt = firstExpElem >= 0 ? firstExpElem : endElem;

    // Commas, read from the last: a grouping comma ends the reading, a scaling comma after the
    // last digit divides by a thousand.
    for (size_t i = commas.size(); i-- > 0;) {
        // For "#,##0,," the digits are elements 0 to 3. The last two commas have Pos 4, past the
        // last digit, so ScaleThousands becomes 2, a division by a million; then the first comma
        // sets Grouping and ends the loop.
        if (commas[i].Grouping) {
            T.Grouping = true;
            break;
        }
        if (commas[i].Pos > lastMantElem) ++T.ScaleThousands;
    }

    // Each piece is built one level deeper than the template it belongs to. From level 4 on a
    // slash stays plain text, which bounds the recursion for text with many slashes.
    if (slashPos >= 0 && Depth < 4) {
        T.IsFraction = true;
        T.HasInteger = hasInteger;
        T.FixedDenominator = fixedDen;
        const int64_t sectionStart = static_cast<int64_t>(Start);
        auto sub = [&](std::u16string_view text, bool denominator) -> int32_t {
            // Each piece is a digit template of its own; an empty one still counts as "digits met".
            if (text.empty()) return -2;
            TTemplateBuilder b(D, text, 0, 0, Depth + 1);
            int32_t idx = b.Build();
            // The flag is set through an index only after Build has returned, since building the
            // piece grows D.Templates. -1 and -2 are not indexes and must not be used as such.
            if (idx >= 0 && denominator) D.Templates[idx].FractionDenominator = true;
            return idx;
        };
        // Owned copies: sub-templates add to the pool, and S may point into it.
        std::u16string intText, numText, denText, tailText;
        if (hasInteger && numStart > sectionStart)
            intText = std::u16string(S.substr(Start, static_cast<size_t>(numStart - sectionStart)));
        {
            const int64_t b = hasInteger ? numStart : sectionStart;
            if (b >= 0 && slashPos > b) numText = std::u16string(S.substr(static_cast<size_t>(b), static_cast<size_t>(slashPos - b)));
        }
        if (denStart >= 0 && denStart > slashPos) {
            // The digits of a fixed denominator are not placeholders, so one # stands in for them;
            // without it the piece would have no placeholder and Build would return -1. "# ?/16"
            // gives the piece "#".
            if (fixedDen >= 0) {
                denText = std::u16string(S.substr(static_cast<size_t>(slashPos + 1), static_cast<size_t>(denStart - slashPos - 1)));
                denText += u'#';
            } else {
                denText = std::u16string(S.substr(static_cast<size_t>(slashPos + 1), static_cast<size_t>(denEnd - slashPos)));
            }
        }
        // The text after the denominator gets a leading # for the same reason: a tail of plain
        // words alone would build no template and its text would be dropped.
        if (denEnd >= 0 && denEnd + 1 < static_cast<int64_t>(n)) {
            tailText = u"#";
            tailText += S.substr(static_cast<size_t>(denEnd + 1));
        }
        double digits = denStart >= 0 && fixedDen < 0 ? static_cast<double>(denEnd - denStart + 1) : 1;
        if (digits > 15) digits = 15;
        T.MaxDenominator = std::pow(10.0, digits) - 1;
        // Sub-templates are added to D.Templates; take care not to hold references across.
        T.IntPart = hasInteger ? sub(intText, false) : -3;
        // -3 marks a part that the format does not have, as against -2 for one whose text is empty
        // and -1 for one without a placeholder. Readers of these fields have to test for a
        // negative value before indexing D.Templates.
        T.Numerator = sub(numText, false);
        T.Denominator = sub(denText, true);
        T.Tail = tailText.empty() ? -3 : sub(tailText, false);
    }

    // The pieces are stored before the template that refers to them. With an empty list, "# ?/?"
    // puts its integer part at 0, the numerator at 1, the denominator at 2 and the whole at 3.
    D.Templates.push_back(std::move(T));
    return static_cast<int32_t>(D.Templates.size() - 1);
}

// Records one of three outcomes. At the end of the section there is nothing to read; without a
// placeholder the position is left alone so that later steps can try; otherwise the template takes
// all the remaining text, and returning N() ends the walk.
size_t TSectionCompiler::Digits(size_t p) {
    if (p >= N()) {
        Out.Items.push_back(TItem{TItemKind::NoDigitsFalse});
        return p;
    }
    TTemplateBuilder b(D, S, p, 0, 0);
    const int32_t idx = b.Build();
    if (idx < 0) {
        Out.Items.push_back(TItem{TItemKind::NoDigitsTrue});
        return p;
    }
    TItem it{TItemKind::Digits};
    it.A = idx;
    Out.Items.push_back(it);
    return N();
}

// The order of the steps matters. Locale and elapsed-time brackets are tried before SkipBracket,
// which would discard them, and DateRun before Digits, which would swallow the rest. In "[h]:mm"
// the bracket ends at 3 and hoursEnd becomes 3; no literal is taken at the colon, so the date run
// starts at 3 too and reads mm as minutes.
void TSectionCompiler::CompileNumber() {
    size_t p = static_cast<size_t>(ReadColorPrefix(S, Out));
    int64_t hoursEnd = -1;
    // Each pass tries the steps in order; a pass that consumes nothing ends the section.
    int guard = 0;
    while (p < N() && ++guard < 100000) {
        const size_t start = p;
        if (N() - p >= 4 && S[p] == u'[' && S[p + 1] == u'$') p = ApplyLocaleBracket(p, nullptr);
        if (p < N() && S[p] == u'[') {
            bool hours;
            size_t q = ElapsedTime(p, hours);
            if (q != p) {
                p = q;
                if (hours) hoursEnd = static_cast<int64_t>(p);
            }
        }
        if (p < N() && S[p] == u'[') p = SkipBracket(p);
        if (p < N()) p = AppendLiteral(p);
        if (p < N()) p = DateRun(p, hoursEnd == static_cast<int64_t>(p));
        // Once a date or time has been seen, digit placeholders are no longer collected into a
        // template, so the two kinds do not mix within a section after that point.
        if (!Out.HasDate && !Out.HasTime) p = Digits(p);
        if (p < N() && S[p] == u'@') {
            Out.Items.push_back(TItem{TItemKind::AtNumber});
            Out.TextSeen = true;
            ++p;
        }
        // Reached only when no step moved p. "General" is tested this late because the steps
        // before it find no token or placeholder in the word. If it is not there either, Fallback
        // closes the section, and the break prevents an endless loop.
        if (p == start) {
            if (StartsWithNoCase(U, p, u"GENERAL")) {
                Out.Items.push_back(TItem{TItemKind::General});
                p += 7;
                continue;
            }
            Out.Items.push_back(TItem{TItemKind::Fallback});
            break;
        }
    }
}

// A text section knows only brackets, literals and "@", which stands for the cell's text. Date
// letters and digit placeholders have no meaning here, so an unquoted one stops the walk with
// FallbackString.
void TSectionCompiler::CompileText() {
    size_t p = static_cast<size_t>(ReadColorPrefix(S, Out));
    while (p < N()) {
        const size_t start = p;
        if (S[p] == u'[') p = SkipBracket(p);
        if (p < N()) p = AppendLiteral(p);
        if (p < N() && S[p] == u'@') {
            Out.Items.push_back(TItem{TItemKind::AtString});
            ++p;
        }
        if (p == start) {
            Out.Items.push_back(TItem{TItemKind::FallbackString});
            break;
        }
    }
}

} // namespace

namespace numfmt {

// Fills in the colour fields of out and returns where the walk should start: 5 for "[Red]0", and 0
// when the first bracket is no colour. At most four leading brackets are examined, and the search
// ends at the first colour found.
int32_t ReadColorPrefix(std::u16string_view s, TCompiledSection& out) {
    // The colour may stand in any of the leading brackets ("[Red][<0]" or "[<0][Red]"); the walk
    // skips brackets it does not know, so only a colour in the first bracket moves the start.
    size_t p = 0;
    for (int k = 0; k < 4 && p < s.size() && s[p] == u'['; ++k) {
        size_t close = s.find(u']', p);
        if (close == std::u16string_view::npos) break;
        if (ColorFromBracket(s.substr(p + 1, close - p - 1), out)) return k == 0 ? static_cast<int32_t>(close + 1) : 0;
        p = close + 1;
    }
    return 0;
}

bool ParseCondition(std::u16string_view format, int32_t pos, uint8_t& op, double& bound) {
    // The shortest condition is an operator, one digit and the bracket, as in "<0]", so fewer than
    // three characters from pos cannot be one. pos points after the "[".
    if (pos < 0 || static_cast<size_t>(pos) + 3 > format.size()) return false;
    size_t p = static_cast<size_t>(pos);
    const char16_t c0 = format[p];
    const char16_t c1 = p + 1 < format.size() ? format[p + 1] : 0;
    if (c0 == u'=') {
        // The codes are 1 for =, 2 for <, 3 for <=, 4 for <>, 5 for > and 6 for >=, and
        // EvaluateCondition relies on the same numbers. "<=10]" gives 3 and the bound 10. op is
        // written before the bound is read, so it may have changed even when the result is false.
        op = 1;
        p += 1;
    } else if (c0 == u'<') {
        if (c1 == u'=') {
            op = 3;
            p += 2;
        } else if (c1 == u'>') {
            op = 4;
            p += 2;
        } else {
            op = 2;
            p += 1;
        }
    } else if (c0 == u'>') {
        if (c1 == u'=') {
            op = 6;
            p += 2;
        } else {
            op = 5;
            p += 1;
        }
    } else {
        return false;
    }
    size_t close = format.find(u']', p);
    if (close == std::u16string_view::npos) return false;
    // The bound is read in the invariant culture, whatever culture displays the value.
    return TryParseNumber(format.substr(p, close - p), false, bound);
}

// v is the bound and x the value. dropMet and dropOtherwise say whether the minus sign is left out
// when the condition holds and when it fails. With "[<0]" the matching values are all negative, so
// -5 is shown as 5; with "[<100]" the sign has to stay. For > and >= the same reasoning applies to
// the values that fail.
bool EvaluateCondition(uint8_t op, double v, double x, bool& dropMet, bool& dropOtherwise) {
    switch (op) {
    case 1:
        dropMet = true;
        dropOtherwise = false;
        return x == v;
    case 2:
        dropMet = v <= 0;
        dropOtherwise = true;
        return x < v;
    case 3:
        dropMet = v <= 0;
        dropOtherwise = true;
        return x <= v;
    case 4:
        dropMet = false;
        dropOtherwise = true;
        return x != v;
    case 5:
        dropMet = false;
        dropOtherwise = v <= 0;
        return x > v;
    default:
        dropMet = false;
        dropOtherwise = v <= 0;
        return x >= v;
    }
}

// Spreadsheets keep format codes to 255 characters; a longer section can only come from a hostile
// file, and the walk, which may rescan the rest of the section at every step, stays bounded.
constexpr size_t MaxSectionLength = 1024;

void CompileNumberSection(TCompiledFormatData& data, std::u16string_view section, TCompiledSection& out) {
    // The section text may live in the pool, which compiling appends to: work on a copy.
    std::u16string copy(section.substr(0, MaxSectionLength));
    // The compiler keeps a view of copy and references to data and out, so it must finish while
    // they live, as this temporary does. Items are appended to out, not replaced. Text past
    // MaxSectionLength is ignored.
    TSectionCompiler(data, copy, out).CompileNumber();
}

void CompileTextSection(TCompiledFormatData& data, std::u16string_view section, TCompiledSection& out) {
    std::u16string copy(section.substr(0, MaxSectionLength));
    TSectionCompiler(data, copy, out).CompileText();
}

} // namespace numfmt

// ---------------------------------------------------------------------------------------------
// Sections.

TFormatSections::TFormatSections(std::u16string_view format) : FormatText(format) {
    // Splits at each ";" outside quotes, brackets and escapes, into four sections at most; what
    // follows a fourth ";" is ignored. An empty format returns here with the members at their
    // initial values.
    const size_t n = format.size();
    if (n == 0) return;
    size_t i = 0, s = 0;
    int32_t j = 0;
    bool inQuotes = false, stopped = false;
    while (i < n) {
        const char16_t c = format[i];
        if (c == u'"') {
            inQuotes = !inQuotes;
            ++i;
            continue;
        }
        if (inQuotes) {
            ++i;
            continue;
        }
        // The character after one of these belongs to it, so "\;" does not split. At the end of
        // the format i may pass n by one, which does no harm because the last section is cut from
        // s.
        if (c == u'*' || c == u'_' || c == u'\\') {
            i += 2;
            continue;
        }
        if (c == u'[') {
            uint8_t op;
            double bound;
            // The position is kept relative to the whole format, not to the section, and is at
            // least 1, so a positive value means a condition is present. If a section has several
            // valid ones, the last is kept.
            if (ParseCondition(format, static_cast<int32_t>(i + 1), op, bound))
                Sections[j].ConditionPos = static_cast<int32_t>(i + 1);
            size_t close = format.find(u']', i);
            i = close == std::u16string_view::npos ? n : close + 1;
            continue;
        }
        if (c == u';') {
            if (s < i) Sections[j].Text = std::u16string(format.substr(s, i - s));
            SectionCount = j + 1;
            if (j + 1 == 4) {
                stopped = true;
                break;
            }
            ++j;
            s = i + 1;
        }
        ++i;
    }
    // The last section has no ";" of its own. "0;" therefore counts two sections, the second with
    // empty text.
    if (!stopped) {
        if (s < n) Sections[j].Text = std::u16string(format.substr(s));
        SectionCount = j + 1;
    }
    // A section holding "@" is the text section.
    for (int32_t k = 0; k < 3 && k < SectionCount; ++k) {
        if (!Sections[k].Text.empty() && Sections[k].Text.find(u'@') != std::u16string::npos) {
            // The first section with "@" moves to place 3, and its old place and those after it
            // are cleared. "0;@" ends with a count of 4 in which only 0 and 3 are defined.
            Sections[3] = Sections[k];
            Defined[3] = true;
            for (int32_t m = k; m < 3; ++m) {
                Sections[m] = TFormatSection{};
                Defined[m] = false;
            }
            SectionCount = 4;
            break;
        }
        Defined[k] = true;
    }
    // Conditions are parsed again only now, because the move above may have changed which index a
    // section has. A failed parse resets the code to 0, which GetSection takes as no condition.
    for (int32_t k = 0; k < 4; ++k)
        if (Sections[k].ConditionPos > 0 && !ParseCondition(FormatText, Sections[k].ConditionPos, FConditionOp[k],
                                                            FConditionBound[k]))
            FConditionOp[k] = 0;
}

// A lone "@" shows the text as it is, so it does not count as a text section of its own.
bool TFormatSections::HasTextSection() const { return SectionCount == 4 && Sections[3].Text != u"@"; }

// Conditions come first, in order, and the first that holds wins. If none does, the sign of x
// decides. For "0.0;0.0;0", -2 takes index 1 with its sign dropped and 0 takes index 2, while with
// two sections 0 takes index 0. False means that no section applies, and index is then not to be
// used.
bool TFormatSections::GetSection(double x, bool& dropSign, int32_t& index, bool& undefined) const {
    dropSign = false;
    undefined = false;
    index = -1;
    struct TRecord {
        bool Filled = false;
        bool DropMet = false, DropOtherwise = false;
    } rec[4];
    for (int32_t i = 0; i < SectionCount && i < 4; ++i) {
        if (Sections[i].ConditionPos <= 0 || FConditionOp[i] == 0) continue;
        rec[i].Filled = true;
        if (EvaluateCondition(FConditionOp[i], FConditionBound[i], x, rec[i].DropMet, rec[i].DropOtherwise)) {
            index = i;
            dropSign = rec[i].DropMet;
            break;
        }
    }
    if (index < 0) {
        if (!rec[0].Filled && (x > 0 || SectionCount <= 1 || (x == 0 && SectionCount <= 2))) {
            index = 0;
        } else if (!rec[1].Filled && (x < 0 || SectionCount <= 2) && Defined[1]) {
            index = 1;
            // The second section normally shows negatives without their sign. When it is the
            // remainder of a condition, that condition decides: for "[>100]0;0" and -5,
            // DropOtherwise is false because the bound is above 0, so the minus sign stays.
            dropSign = (SectionCount == 2 && rec[0].Filled) ? rec[0].DropOtherwise : true;
        } else {
            // The third section takes the rest, or the fourth if the third has a condition that
            // failed. An undefined one falls back to the first: "0;@" with -5 gives index 0 and
            // keeps the sign.
            index = rec[2].Filled ? 3 : 2;
            if (!Defined[index]) index = 0;
        }
        // A section whose own condition has just failed must not be used as the fallback: "[>5]0"
        // with 3 arrives here with index 0 and returns false.
        if (rec[index].Filled) return false;
    }
    if (index >= SectionCount) return false;
    if (!Defined[index]) undefined = true;
    return true;
}

} // namespace tabulo
