/*
 * Reads formula text from left to right through one shared position, FPos, which the peek methods
 * look at and Advance moves under the length limit. Readers that work on FText start at FPos,
 * consume what belongs to their literal, word or address and leave FPos behind it, so they can be
 * chained without passing offsets. Malformed literals raise an error, while ParseCellAddress
 * reports absent parts through flags and leaves range checks to its caller. Whitespace is stacked
 * by PushWhitespace before the token after it is handled, and each entry pushed needs one matching
 * emit or discard.
 */
#include "Source/XlsAdapter/Formulas/FormulaScanner.h"

#include <algorithm>

#include "Source/Core/Foundation/AsciiText.h"
#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/FormatSettings.h"
#include "Source/Core/Foundation/NumberText.h"

namespace tabulo {

namespace {

} // namespace

TWhiteSpace TWhiteSpaceStack::Pop() {
    if (FItems.empty()) throw EArgumentOutOfRangeException();
    TWhiteSpace w = FItems.back();
    FItems.pop_back();
    return w;
}

// The reference points into the stack's vector, so it must not be kept across a Push or Pop.
// MakeWhitespacePlain uses it to edit the top entry in place.
TWhiteSpace& TWhiteSpaceStack::Peek() {
    if (FItems.empty()) throw EArgumentOutOfRangeException();
    return FItems.back();
}

// WasNumber keeps the verdict from before ch, because the character that ends a word also clears
// IsNumber. In "12+3" the "+" returns false and leaves IsNumber false, yet WasNumber still says
// that "12" was a number.
bool TParseNumState::Step(char16_t ch) {
    WasNumber = IsNumber;
    bool digit = ch >= u'0' && ch <= u'9';
    // Once the word is no number it stays none; the counters are no longer touched and only digits
    // are reported as accepted.
    if (!IsNumber) return digit;
    if (digit) {
        AtStart = false;
        AfterExponent = false;
        return true;
    }
    // The first character may be a digit or a dot, so ".5" counts as a number. A sign here is
    // refused, which leaves "-5" to be read as an operator and a number.
    if (AtStart) {
        if (ch == u'.') {
            DotCount = 1;
            AtStart = false;
            return true;
        }
        IsNumber = false;
        return false;
    }
    if (ch == u'e' || ch == u'E') {
        if (++ExponentCount > 1) {
            IsNumber = false;
            return false;
        }
        AfterExponent = true;
        return true;
    }
    // A sign belongs to the number only directly after the exponent letter: "1E+5" stays one word,
    // while the "+" in "1E5+2" ends it because the digit 5 has cleared AfterExponent.
    if ((ch == u'+' || ch == u'-') && AfterExponent) {
        AfterExponent = false;
        return true;
    }
    // A second dot, or a dot after the exponent, falls through to the end and makes the word no
    // number.
    if (ch == u'.' && ExponentCount == 0) {
        if (++DotCount < 2) {
            AfterExponent = false;
            return true;
        }
    }
    IsNumber = false;
    return false;
}

// The length is capped at INT32_MAX because positions are 32-bit throughout; text beyond the cap
// would not be seen by the peek methods.
TBaseFormulaParser::TBaseFormulaParser(std::u16string text, int32_t maxLength, int32_t maxRow, int32_t maxCol)
    : FText(std::move(text)), FLength(static_cast<int32_t>(std::min<size_t>(FText.size(), INT32_MAX))),
      FMaxLength(maxLength), FMaxRow(maxRow), FMaxCol(maxCol) {}

// The limit is tested after the step, so the error comes as soon as the position reaches
// FMaxLength. The end of the text is not tested here; callers peek first or use AdvanceIfNotAtEnd.
void TBaseFormulaParser::Advance() {
    ++FPos;
    if (FPos >= FMaxLength) TbuMessages::RaiseError(TTbuErr::FormulaTooLong, {FText});
}

void TBaseFormulaParser::AdvanceIfNotAtEnd() {
    if (FPos < FLength) Advance();
}

// On false ch keeps its old value, and RaiseUnexpectedAtPos relies on this to report a space at
// the end of the text.
bool TBaseFormulaParser::PeekChar(char16_t& ch) const {
    if (FPos < 0 || FPos >= FLength) return false;
    ch = FText[size_t(FPos)];
    return true;
}

bool TBaseFormulaParser::PeekNextChar(char16_t& ch) const {
    if (FPos + 1 >= FLength) return false;
    ch = FText[size_t(FPos + 1)];
    return true;
}

bool TBaseFormulaParser::PeekNonSpace(char16_t& ch) const {
    for (int32_t i = FPos; i < FLength; ++i)
        if (!IsSpace(FText[size_t(i)])) {
            ch = FText[size_t(i)];
            return true;
        }
    return false;
}

// Consumes the whole run and pushes one entry even when there was no whitespace, so a later emit
// has something to pop. At the end of the text it pushes nothing, and an emit there would take an
// older entry or throw.
void TBaseFormulaParser::PushWhitespace() {
    int32_t crs = 0, spaces = 0;
    char16_t ch;
    while (PeekChar(ch) && IsSpace(ch)) {
        bool lastWasCr = false;
        bool hadBreak = false;
        while (PeekChar(ch) && (ch == u'\r' || ch == u'\n')) {
            // A "\r\n" pair counts as one line break. Both counts stop at 255 because they are
            // stored in 8 bits.
            if (!(ch == u'\n' && lastWasCr)) crs = std::min(crs + 1, 255);
            lastWasCr = ch == u'\r';
            hadBreak = true;
            Advance();
        }
        // Only spaces after the last line break are kept: two spaces, a break and three spaces
        // give one break and three spaces.
        if (hadBreak) spaces = 0;
        while (PeekChar(ch) && ch == u' ') {
            spaces = std::min(spaces + 1, 255);
            Advance();
        }
    }
    if (!PeekChar(ch)) return;
    TWhiteSpace w;
    if (crs != 0 || spaces != 0) {
        w.CrCount = uint8_t(crs);
        w.SpaceCount = uint8_t(spaces);
        // The kinds follow the character after the run. A bracket gets the kinds that tie the
        // whitespace to it; anything else keeps the plain defaults 1 and 0.
        if (ch == u'(') {
            w.CrKind = 3;
            w.SpaceKind = 2;
        } else if (ch == u')') {
            w.CrKind = 5;
            w.SpaceKind = 4;
        }
    }
    FWhiteSpace.Push(w);
}

void TBaseFormulaParser::EmitWhitespace() {
    TWhiteSpace w = FWhiteSpace.Pop();
    if (w.CrCount != 0) AddAttrSpace(w.CrCount, w.CrKind);
    if (w.SpaceCount != 0) AddAttrSpace(w.SpaceCount, w.SpaceKind);
}

// Plain whitespace is popped and dropped here, so an entry changed by MakeWhitespacePlain produces
// no token through this method.
void TBaseFormulaParser::EmitParenWhitespace() {
    TWhiteSpace w = FWhiteSpace.Pop();
    if (w.CrCount != 0 && w.CrKind != 1) AddAttrSpace(w.CrCount, w.CrKind);
    if (w.SpaceCount != 0 && w.SpaceKind != 0) AddAttrSpace(w.SpaceCount, w.SpaceKind);
}

// Turns bracket kinds back into plain ones, so that EmitWhitespace writes the run as whitespace
// before an ordinary token.
void TBaseFormulaParser::MakeWhitespacePlain() {
    TWhiteSpace& w = FWhiteSpace.Peek();
    if (w.CrCount != 0 || w.SpaceCount != 0) {
        w.CrKind = 1;
        w.SpaceKind = 0;
    }
}

// Undoes a PushWhitespace: the entry goes and the scan returns to the position the caller saved.
// Without both halves the run would be counted twice or lost.
void TBaseFormulaParser::DiscardWhitespace(int32_t position) {
    FWhiteSpace.Pop();
    FPos = position;
}

bool TBaseFormulaParser::IsLetter(char16_t ch) {
    if ((ch >= u'A' && ch <= u'Z') || (ch >= u'a' && ch <= u'z')) return true;
    return ch >= 0x80; // every non-ASCII character may stand in a name
}

bool TBaseFormulaParser::IsWordChar(char16_t ch, TParseNumState& state, bool& colonTaken) const {
    // Step must see every character, the terminating one included, since it also updates
    // WasNumber. That is why it runs before the other tests.
    if (state.Step(ch)) return true;
    if (ch >= 0x80 || IsLetter(ch) || ch == u'_' || ch == u'\\' || ch == u'$' || ch == u'.' || ch == u'?' ||
        ch == 0x061F)
        return true;
    // One colon is taken per word, so "A1:B2:C3" yields "A1:B2" and stops at the second colon. The
    // colon also ends the number test, so "1:3" does not read as a number.
    if (ch == u':' && !colonTaken) {
        colonTaken = true;
        return true;
    }
    return false;
}

std::u16string TBaseFormulaParser::ReadWord(TParseNumState& state, int32_t& colonPos) {
    int32_t start = FPos;
    bool colonTaken = false;
    colonPos = -1;
    char16_t ch;
    while (PeekChar(ch)) {
        if (!IsWordChar(ch, state, colonTaken)) break;
        // The index counts from the start of FText, not of the word: for "A1:B2" read at position
        // 10 it is 13.
        if (ch == u':' && colonPos < 0) colonPos = FPos + 1;
        Advance();
    }
    // At the end of the text no terminating character has gone through Step, so WasNumber still
    // lacks the last character and is brought up to date here.
    if (AtEnd()) state.WasNumber = state.IsNumber;
    return FText.substr(size_t(start), size_t(FPos - start));
}

// Unlike ReadWord it takes any number of colons but no "$", keeps no number state, and returns an
// empty string when nothing fits.
std::u16string TBaseFormulaParser::ScanWord() {
    int32_t start = FPos;
    char16_t ch;
    while (PeekChar(ch) && (IsNameChar(ch) || ch == u'.' || ch == u':')) Advance();
    return FText.substr(size_t(start), size_t(FPos - start));
}

std::u16string TBaseFormulaParser::ParseStringText() {
    char16_t ch;
    if (!PeekChar(ch) || ch != u'"') TbuMessages::RaiseError(TTbuErr::StringExpected, {FText});
    Advance();
    return ReadUpToClosingQuote(u'"');
}

std::u16string TBaseFormulaParser::ReadUpToClosingQuote(char16_t quote) {
    char16_t ch;
    std::u16string s;
    for (;;) {
        if (!PeekChar(ch)) TbuMessages::RaiseError(TTbuErr::UnterminatedString, {FText});
        if (ch == quote) {
            char16_t next;
            // A doubled quote adds one and the scan goes on past both: after the opening quote,
            // a""b" gives a"b.
            if (PeekNextChar(next) && next == quote) {
                s += quote;
                Advance();
                Advance();
                continue;
            }
            AdvanceIfNotAtEnd();
            return s;
        }
        s += ch;
        Advance();
    }
}

// Grows the text one upper-cased character at a time and compares it with the known codes. It
// returns at the first full match, without looking at what follows, and raises as soon as no code
// begins with the text so far.
int32_t TBaseFormulaParser::ParseErrorCode() {
    static constexpr int32_t codes[] = {fe_NULL, fe_DIV0, fe_VALUE, fe_REF, fe_NAME, fe_NUM, fe_NA, fe_GETTING_DATA};
    std::u16string sofar;
    char16_t ch;
    for (;;) {
        if (!PeekChar(ch)) TbuMessages::RaiseError(TTbuErr::UnexpectedIdentifier, {sofar, FText});
        sofar += AsciiToUpper(ch);
        Advance();
        bool prefix = false;
        for (int32_t code : codes) {
            std::u16string t = TFormulaMessages::ErrorCodeText(code);
            if (t == sofar) return code;
            if (t.size() > sofar.size() && t.compare(0, sofar.size(), sofar) == 0) prefix = true;
        }
        if (!prefix) TbuMessages::RaiseError(TTbuErr::UnexpectedIdentifier, {sofar, FText});
    }
}

bool TBaseFormulaParser::TryNumber(std::u16string_view word, double& value) const {
    // The first-character test keeps signed text and words such as "Infinity" away from the number
    // parser, whatever it would accept.
    if (word.empty() || !(IsDigit(word[0]) || word[0] == u'.')) return false;
    static const TFormatSettings invariant = GetInvariantFormatSettings();
    return TryParseDouble(word, value, invariant);
}

bool TBaseFormulaParser::IsBooleanWord(std::u16string_view word, bool& value) {
    std::u16string up = AsciiUpperCase(word);
    if (up == TFormulaMessages::TokenText(1)) {
        value = true;
        return true;
    }
    if (up == TFormulaMessages::TokenText(2)) {
        value = false;
        return true;
    }
    return false;
}

// The item is the raw text between two separators. The opening character selects string or error,
// booleans are matched as whole words, and the rest must parse as a number. There is no
// first-character test as in TryNumber, so a leading minus reaches the parser.
TSingleFormulaValue TBaseFormulaParser::ParseArrayItem(std::u16string_view raw) {
    std::u16string_view item = TrimAscii<TAsciiBlanks::Space>(raw);
    if (item.empty()) TbuMessages::RaiseError(TTbuErr::EmptyArrayMember, {FText});
    if (item[0] == u'"') {
        if (item.size() < 2 || item.back() != u'"')
            TbuMessages::RaiseError(TTbuErr::UnterminatedString, {item});
        std::u16string_view inner = item.substr(1, item.size() - 2);
        std::u16string s;
        for (size_t i = 0; i < inner.size(); ++i) {
            // The outer quotes are already cut off, so a quote inside must be the first of a pair;
            // the second one is skipped and one is kept.
            if (inner[i] == u'"') {
                if (i + 1 >= inner.size() || inner[i + 1] != u'"')
                    TbuMessages::RaiseError(TTbuErr::UnterminatedString, {inner});
                ++i;
            }
            s += inner[i];
        }
        return TSingleFormulaValue(std::move(s));
    }
    bool b;
    if (IsBooleanWord(item, b)) return TSingleFormulaValue(b);
    if (item[0] == u'#') {
        int32_t code = TFormulaMessages::ParseErrorCode(item, true);
        return TSingleFormulaValue::FromError(code);
    }
    static const TFormatSettings invariant = GetInvariantFormatSettings();
    double v;
    if (!TryParseDouble(item, v, invariant))
        TbuMessages::RaiseError(TTbuErr::InvalidArrayMember, {raw, FText});
    return TSingleFormulaValue(v);
}

// Splits the text into raw items first and converts them only after the closing brace and the row
// lengths are checked. "{1,2;3,4}" gives two rows of two; "{}" gives one empty item, which
// ParseArrayItem rejects.
TFormulaValueArray2 TBaseFormulaParser::ParseArrayValues() {
    char16_t ch;
    if (!PeekChar(ch) || ch != u'{') RaiseUnexpectedAtPos();
    Advance();
    std::vector<std::vector<std::u16string>> rows(1);
    std::u16string item;
    bool inQuote = false;
    bool closed = false;
    while (PeekChar(ch)) {
        // Separators inside a quoted string belong to the string.
        if (ch == u'"') inQuote = !inQuote;
        if (!inQuote && (ch == u';' || ch == u',' || ch == u'}')) {
            rows.back().push_back(std::move(item));
            item.clear();
            if (ch == u'}') {
                closed = true;
                break;
            }
            if (ch == u';') rows.emplace_back();
        } else {
            item += ch;
        }
        Advance();
    }
    if (!closed) TbuMessages::RaiseError(TTbuErr::MissingParenthesis, {FText});
    AdvanceIfNotAtEnd();
    size_t cols = rows[0].size();
    for (const auto& r : rows)
        if (r.size() != cols) TbuMessages::RaiseError(TTbuErr::ArrayColumnCountMismatch, {FText});
    TFormulaValueArray2 values = NewFormulaValueArray(int32_t(rows.size()), int32_t(cols));
    for (size_t r = 0; r < rows.size(); ++r)
        for (size_t c = 0; c < cols; ++c) (*values)[r][c] = ParseArrayItem(rows[r][c]);
    return values;
}

// Reads as much of an address as there is and never raises for a missing part. Row and column may
// come back above the sheet's limits, so the caller must check the range.
TScannedAddress TBaseFormulaParser::ParseCellAddress() {
    TScannedAddress a;
    a.RowAbs = a.ColAbs = FDefaultAbsolute;
    char16_t ch;
    if (PeekChar(ch) && ch == u'#') {
        static const std::u16string_view ref = u"#REF!";
        size_t i = 0;
        while (i < ref.size() && PeekChar(ch) && ch == ref[i]) {
            ++i;
            Advance();
        }
        // Both coordinates are -1 whether or not the whole text matched, and the matched
        // characters stay consumed; IsRefError tells the two cases apart.
        a.IsRefError = i == ref.size();
        a.Row = a.Col = -1;
        return a;
    }
    if (FR1C1) {
        // R and C parts: a number is absolute, [n] an offset from the base cell, nothing the base.
        auto readPart = [&](char16_t letter, int32_t base, int32_t max, int32_t& value, bool& isAbs) -> bool {
            if (!PeekChar(ch) || AsciiToUpper(ch) != letter) return false;
            int32_t save = FPos;
            Advance();
            if (PeekChar(ch) && ch == u'[') {
                Advance();
                bool neg = false;
                if (PeekChar(ch) && (ch == u'-' || ch == u'+')) {
                    neg = ch == u'-';
                    Advance();
                }
                int64_t n = 0;
                int32_t digits = 0;
                // Stopping once n passes max keeps a long run of digits from overflowing.
                while (PeekChar(ch) && IsDigit(ch) && n <= max) {
                    n = n * 10 + (ch - u'0');
                    ++digits;
                    Advance();
                }
                if (digits == 0 || !PeekChar(ch) || ch != u']') {
                    // An unfinished bracket gives the letter back too, so the part counts as
                    // missing and the text can be read another way.
                    FPos = save;
                    return false;
                }
                Advance();
                int64_t off = neg ? -n : n;
                // Offsets wrap around the sheet edge. With base row 0 and 1048576 rows, "R[-1]"
                // gives -1, then 1048575, and so the 1-based row 1048576.
                int64_t v = (int64_t(base) + off) % max;
                if (v < 0) v += max;
                value = int32_t(v) + 1;
                isAbs = false;
                return true;
            }
            if (PeekChar(ch) && IsDigit(ch)) {
                int64_t n = 0;
                while (PeekChar(ch) && IsDigit(ch) && n <= max) {
                    n = n * 10 + (ch - u'0');
                    Advance();
                }
                // Too large a number becomes max + 1, which keeps it recognisable as out of range.
                value = int32_t(std::min<int64_t>(n, int64_t(max) + 1));
                isAbs = true;
                return true;
            }
            value = base + 1;
            isAbs = false;
            return true;
        };
        bool rAbs = false, cAbs = false;
        bool hasR = readPart(u'R', FBaseRow, FMaxRow, a.Row, rAbs);
        bool hasC = readPart(u'C', FBaseCol, FMaxCol, a.Col, cAbs);
        a.RowMissing = !hasR;
        a.ColMissing = !hasC;
        if (!hasR && !hasC) {
            a.Row = a.Col = -1;
            return a;
        }
        if (!FDefaultAbsolute) {
            a.RowAbs = rAbs;
            a.ColAbs = cAbs;
        }
        // A missing part is marked absolute, so whole rows and columns do not shift with the base
        // cell. The A1 branch ends the same way.
        if (a.RowMissing) a.RowAbs = true;
        if (a.ColMissing) a.ColAbs = true;
        return a;
    }
    bool dollar1 = false;
    if (PeekChar(ch) && ch == u'$') {
        dollar1 = true;
        Advance();
    }
    int32_t letters = 0;
    while (PeekChar(ch) && ((ch >= u'A' && ch <= u'Z') || (ch >= u'a' && ch <= u'z')) && a.Col <= FMaxCol) {
        // Letters count in base 26 with A as 1, so "AB" is 1 * 26 + 2 = 28. The loop ends once the
        // limit is passed, leaving further letters unread.
        a.Col = a.Col * 26 + (AsciiToUpper(ch) - u'A' + 1);
        ++letters;
        Advance();
    }
    // In "$5" the dollar has no letters after it and belongs to the row; in "$A$5" the first marks
    // the column and the second the row.
    if (dollar1 && letters == 0) {
        a.RowAbs = true;
    } else {
        if (dollar1) a.ColAbs = true;
        if (PeekChar(ch) && ch == u'$') {
            a.RowAbs = true;
            Advance();
        }
    }
    int32_t digits = 0;
    while (PeekChar(ch) && IsDigit(ch) && a.Row <= FMaxRow) {
        a.Row = a.Row * 10 + (ch - u'0');
        ++digits;
        Advance();
    }
    a.ColMissing = letters == 0;
    a.RowMissing = digits == 0;
    if (a.ColMissing) a.ColAbs = true;
    if (a.RowMissing) a.RowAbs = true;
    return a;
}

std::u16string TBaseFormulaParser::ReadQuotedText() {
    char16_t ch;
    if (!PeekChar(ch) || ch != u'\'') RaiseUnexpectedAtPos();
    Advance();
    return ReadUpToClosingQuote(u'\'');
}

// Counts nested brackets until the first one closes. An apostrophe has no special meaning here,
// unlike in ReadStructRefBody.
std::u16string TBaseFormulaParser::ReadBracketText() {
    char16_t ch;
    if (!PeekChar(ch) || ch != u'[') RaiseUnexpectedAtPos();
    int32_t start = FPos;
    int32_t depth = 0;
    while (PeekChar(ch)) {
        if (ch == u'[') ++depth;
        else if (ch == u']') --depth;
        Advance();
        if (depth == 0) return FText.substr(size_t(start), size_t(FPos - start));
    }
    TbuMessages::RaiseError(TTbuErr::UnterminatedString, {FText});
}

std::u16string TBaseFormulaParser::ReadStructRefBody() {
    char16_t ch;
    if (!PeekChar(ch) || ch != u'[') RaiseUnexpectedAtPos();
    Advance();
    int32_t start = FPos;
    int32_t depth = 1;
    char16_t last = ch;
    while (PeekChar(ch)) {
        last = ch;
        // The character after an apostrophe is stepped over unseen, so in "[a']b]" the first "]"
        // does not close and the body is "a']b".
        if (ch == u'\'') {
            Advance();
            if (!PeekChar(ch)) TbuMessages::RaiseError(TTbuErr::UnexpectedEndOfFormula, {FText});
            Advance();
            continue;
        }
        if (ch == u'[') ++depth;
        else if (ch == u']' && --depth == 0) {
            std::u16string body = FText.substr(size_t(start), size_t(FPos - start));
            AdvanceIfNotAtEnd();
            return body;
        }
        Advance();
    }
    RaiseUnexpected(last, FPos);
}

void TBaseFormulaParser::RaiseUnexpected(char16_t ch, int32_t pos) const {
    TbuMessages::RaiseError(TTbuErr::UnexpectedChar, {std::u16string(1, ch), pos, FText});
}

void TBaseFormulaParser::RaiseUnexpectedAtPos() const {
    char16_t ch = u' ';
    PeekChar(ch);
    RaiseUnexpected(ch, FPos);
}

} // namespace tabulo
