#pragma once
// The value of one cell as the library exchanges it: empty, a number, a date, a rich string, a
// logical value, an error, or a formula with its cached result.
#include <cstdint>
#include <string>
#include <vector>

#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Values/FormulaValue.h"
#include "Source/Core/Values/RichString.h"

namespace tabulo {

enum class TCellType : int32_t {
    Empty = 0,
    Number = 1,
    DateTime = 2,
    StringValue = 3,
    Boolean = 4,
    Error = 5,
    Formula = 6,
};

// "Empty", "Number", ... "Formula": the names messages use.
std::u16string CellTypeName(TCellType kind);

// The extent of an array or data-table formula. Stored as rows - 1, columns - 1 and "not the
// defining cell", so that a zero-filled span is one cell and top-left.
struct TFormulaSpan {
    int32_t RowsLess1 = 0;
    int32_t ColsLess1 = 0;
    bool NotTopLeft = false;

    static TFormulaSpan Create(int32_t rowCount, int32_t colCount, bool isTopLeft) {
        TFormulaSpan s;
        s.SetRowCount(rowCount);
        s.SetColCount(colCount);
        s.SetIsTopLeft(isTopLeft);
        return s;
    }
    static TFormulaSpan Default() { return TFormulaSpan{}; }

    int32_t RowCount() const { return static_cast<int32_t>(int64_t(RowsLess1) + 1); }
    int32_t ColCount() const { return static_cast<int32_t>(int64_t(ColsLess1) + 1); }
    bool IsTopLeft() const { return !NotTopLeft; }
    void SetRowCount(int32_t v) { RowsLess1 = static_cast<int32_t>(int64_t(v) - 1); }
    void SetColCount(int32_t v) { ColsLess1 = static_cast<int32_t>(int64_t(v) - 1); }
    void SetIsTopLeft(bool v) { NotTopLeft = !v; }
    bool IsOneCell() const { return RowCount() <= 1 && ColCount() <= 1; }

    friend bool operator==(const TFormulaSpan& a, const TFormulaSpan& b) {
        return a.RowsLess1 == b.RowsLess1 && a.ColsLess1 == b.ColsLess1 && a.NotTopLeft == b.NotTopLeft;
    }
};

// A formula's text with its cached result and span. Two formulas are equal when their texts and
// spans are; the cached result does not count.
struct TFormula {
    TSingleFormulaValue Result;
    std::u16string Text;
    TFormulaSpan Span;

    static TFormula Create(std::u16string text, TSingleFormulaValue result = {},
                           TFormulaSpan span = TFormulaSpan::Default()) {
        return TFormula{std::move(result), std::move(text), span};
    }
    void Clear() { *this = TFormula{}; }
    void ClearText() { Text.clear(); }
    void SetText(std::u16string text) { Text = std::move(text); }

    friend bool operator==(const TFormula& a, const TFormula& b) { return a.Span == b.Span && a.Text == b.Text; }
};

struct TCellValue {
    TCellType Kind = TCellType::Empty;
    // Number: the value; DateTime: the date-time (days since 1899-12-30, not a serial); Boolean:
    // 1 or 0; Error: the error code.
    double Number = 0;
    // StringValue: the text and its runs; Formula: the formula text.
    TRichString RichText;
    TSingleFormulaValue FormulaResult;
    TFormulaSpan FormulaSpan;

    TCellValue() = default;
    TCellValue(double v) : Kind(TCellType::Number), Number(v) {}
    TCellValue(int32_t v) : Kind(TCellType::Number), Number(v) {}
    TCellValue(int64_t v) : Kind(TCellType::Number), Number(static_cast<double>(v)) {}
    TCellValue(std::u16string v) : Kind(TCellType::StringValue), RichText(std::move(v)) {}
    TCellValue(const char16_t* v) : Kind(TCellType::StringValue), RichText(v) {}
    TCellValue(TRichString v) : Kind(TCellType::StringValue), RichText(std::move(v)) {}
    TCellValue(bool v) : Kind(TCellType::Boolean), Number(v ? 1.0 : 0.0) {}
    TCellValue(TTbuFormulaErrorValue e) : Kind(TCellType::Error), Number(e) {}
    TCellValue(const TFormula& f)
        : Kind(TCellType::Formula), RichText(f.Text), FormulaResult(f.Result), FormulaSpan(f.Span) {}

    // A date-time is a double too, so it has a named constructor instead of a conversion.
    static TCellValue FromDateTime(double dateTime) {
        TCellValue v;
        v.Kind = TCellType::DateTime;
        v.Number = dateTime;
        return v;
    }
    static TCellValue FromError(int32_t code) {
        TCellValue v;
        v.Kind = TCellType::Error;
        v.Number = code;
        return v;
    }

    // Kind Empty only; the other fields keep what they held.
    void Empty() { Kind = TCellType::Empty; }
    void Clear();

    bool IsEmpty() const { return Kind == TCellType::Empty; }
    bool IsNumber() const { return Kind == TCellType::Number; }
    bool IsDateTime() const { return Kind == TCellType::DateTime; }
    bool IsString() const { return Kind == TCellType::StringValue; }
    bool IsBoolean() const { return Kind == TCellType::Boolean; }
    bool IsError() const { return Kind == TCellType::Error; }
    bool IsFormula() const { return Kind == TCellType::Formula; }
    bool HasValue() const { return Kind != TCellType::Empty; }

    // Readers of one kind each; any other kind raises the conversion error (core code 0).
    double AsNumber() const;
    double AsDateTime() const;
    const TRichString& AsString() const;
    bool AsBoolean() const;
    int32_t AsError() const; // rounded half to even
    TFormula AsFormula() const;
    explicit operator double() const { return AsNumber(); }
    explicit operator bool() const { return AsBoolean(); }
    explicit operator std::u16string() const { return AsString().Value; }

    // The value as text: a number in General with 15 digits, a date in the culture's short date
    // (and long time), a formula by its cached result.
    std::u16string ToString() const;
    TRichString ToRichString() const;

    bool Equals(const TCellValue& other) const;
    friend bool operator==(const TCellValue& a, const TCellValue& b) { return a.Equals(b); }
    int32_t GetHashCode() const;
    // Sort order: numbers and dates < texts < logical values < errors < empty (-1, 0, 1).
    static int32_t Compare(const TCellValue& a, const TCellValue& b);

    static TCellValue FromSingleFormulaValue(const TSingleFormulaValue& v);
    TSingleFormulaValue ToSingleFormulaValue() const;
    TFormulaValue ToFormulaValue() const;
    static TCellValue FromFormulaValue(const TFormulaValue& v);
};

// Rows of cell values as formula evaluation uses them.
using TCellValueArray2 = std::vector<std::vector<TCellValue>>;
// Dimension 0: rows; 1: the first row's length (0 without rows); any other: 0.
int32_t CellValueArrayLength(const TCellValueArray2& values, int32_t dimension);

} // namespace tabulo
