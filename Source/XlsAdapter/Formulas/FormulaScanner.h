#pragma once
// The lexical half of the formula text parser: the scan position and its limit, whitespace and the
// attribute-space entries it becomes, literals (strings, numbers, booleans, errors, array
// constants), words, cell addresses in A1 and R1C1 form, quoted sheet names and bracketed texts.
// Everything works on the text as given, character by character; nothing is tokenised ahead.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Source/Core/Values/FormulaValue.h"

namespace tabulo {

// One run of whitespace before a token. Kinds are those of the attribute-space token: 0 spaces
// before the next token, 1 line breaks before it, 2/3 the same before "(", 4/5 before ")".
struct TWhiteSpace {
    uint8_t CrCount = 0;
    int32_t CrKind = 1;
    uint8_t SpaceCount = 0;
    int32_t SpaceKind = 0;
};

class TWhiteSpaceStack {
public:
    void Push(const TWhiteSpace& w) { FItems.push_back(w); }
    // "Index out of bounds" when empty.
    TWhiteSpace Pop();
    TWhiteSpace& Peek();
    int32_t Count() const noexcept { return static_cast<int32_t>(FItems.size()); }

private:
    std::vector<TWhiteSpace> FItems;
};

struct TParseState {
    bool IsArray = false;
    int32_t Level = 0;
    bool InArgs = false;
    TParseState WithInArgs(bool inArgs) const { return {IsArray, Level, inArgs}; }
    TParseState Deeper() const { return {IsArray, Level + 1, InArgs}; }
};

// The running test whether the word being scanned still reads as a number.
struct TParseNumState {
    bool IsNumber = true;
    bool WasNumber = true;
    bool AfterExponent = false;
    bool AtStart = true;
    int32_t ExponentCount = 0;
    int32_t DotCount = 0;
    // Steps over ch; true when ch keeps the word a number (or, once it is none, when ch is a digit).
    bool Step(char16_t ch);
};

// A cell address as read: 1-based row and column (0 when the part is absent, -1 for #REF!).
struct TScannedAddress {
    int32_t Row = 0;
    int32_t Col = 0;
    bool RowAbs = false;
    bool ColAbs = false;
    bool RowMissing = false;
    bool ColMissing = false;
    bool IsRefError = false;
    bool Present() const { return !(RowMissing && ColMissing); }
};

class TBaseFormulaParser {
public:
    // maxLength: the formula-length limit (8192, 1024 under the legacy limits).
    TBaseFormulaParser(std::u16string text, int32_t maxLength, int32_t maxRow, int32_t maxCol);
    virtual ~TBaseFormulaParser() = default;

    void SetBaseCell(int32_t row, int32_t col) {
        FBaseRow = row;
        FBaseCol = col;
    }
    void SetR1C1(bool value) { FR1C1 = value; }
    const std::u16string& Text() const noexcept { return FText; }

protected:
    std::u16string FText;
    int32_t FLength;
    int32_t FPos = 0;
    int32_t FMaxLength;
    int32_t FMaxRow;  // row count (1048576 or 65536)
    int32_t FMaxCol;  // column count (16384 or 256)
    int32_t FBaseRow = 0;
    int32_t FBaseCol = 0;
    bool FR1C1 = false;
    bool FDefaultAbsolute = false;
    TWhiteSpaceStack FWhiteSpace;

    void Advance();
    void AdvanceIfNotAtEnd();
    bool PeekChar(char16_t& ch) const;
    bool PeekNextChar(char16_t& ch) const;
    bool PeekNonSpace(char16_t& ch) const;
    bool AtEnd() const noexcept { return FPos >= FLength; }

    void PushWhitespace();
    // Pops the top entry and adds attribute-space tokens for it (line breaks first).
    void EmitWhitespace();
    // The same for the parts that belong to a parenthesis only.
    void EmitParenWhitespace();
    void MakeWhitespacePlain();
    void DiscardWhitespace(int32_t position);
    virtual void AddAttrSpace(int32_t count, int32_t kind) = 0;

    static bool IsLetter(char16_t ch);
    static bool IsDigit(char16_t ch) { return ch >= u'0' && ch <= u'9'; }
    static bool IsSpace(char16_t ch) { return ch == u' ' || ch == u'\n' || ch == u'\r'; }
    // A letter, "_", "\" or a digit: what may not follow a reference.
    static bool IsNameChar(char16_t ch) { return IsLetter(ch) || ch == u'_' || ch == u'\\' || IsDigit(ch); }

    bool IsWordChar(char16_t ch, TParseNumState& state, bool& colonTaken) const;
    // Scans the word at Position; Position ends after it. colonPos: the index after the first ":"
    // taken, or -1.
    std::u16string ReadWord(TParseNumState& state, int32_t& colonPos);
    // Letters, "_", "\", digits, "." and ":" (the operand after a sheet prefix).
    std::u16string ScanWord();

    std::u16string ParseStringText();
    // The text after an opening quote up to its closing one, which is read too; a doubled quote
    // stands for one. Adapter error 12 when the text ends first.
    std::u16string ReadUpToClosingQuote(char16_t quote);
    // The error code at "#" (the #REF! code included).
    int32_t ParseErrorCode();
    TFormulaValueArray2 ParseArrayValues();
    TSingleFormulaValue ParseArrayItem(std::u16string_view item);
    bool TryNumber(std::u16string_view word, double& value) const;
    static bool IsBooleanWord(std::u16string_view word, bool& value);

    TScannedAddress ParseCellAddress();
    std::u16string ReadQuotedText();
    // "[...]" with nesting, brackets included.
    std::u16string ReadBracketText();
    // The body of a structured reference at its "[", without the outer brackets; "'" makes the
    // next character an ordinary one (and both stay in the body).
    std::u16string ReadStructRefBody();

    [[noreturn]] void RaiseUnexpected(char16_t ch, int32_t pos) const;
    [[noreturn]] void RaiseUnexpectedAtPos() const;
};

} // namespace tabulo
