/*
 * Implements the value held by a cell as a kind tag over shared storage. One double carries
 * numbers, dates, booleans and error codes, while the rich text carries either a string or a
 * formula's text, so Kind must be tested before a payload is read. The As accessors are strict and
 * throw on another kind, whereas ToString and the conversions to formula values accept every kind.
 * A formula also holds its result, which stands in for it in display, ordering and conversion, but
 * not in equality or hashing.
 */
#include "Source/Core/Values/CellValue.h"

#include <cmath>

#include "Platform/Text/Culture.h"
#include "Source/Core/Foundation/FormatSettings.h"
#include "Source/Core/Foundation/Hash.h"
#include "Source/Core/Foundation/NumberText.h"

namespace tabulo {

namespace {

[[noreturn]] void RaiseConversion(TCellType has, TCellType wanted) {
    throw ETabuloCoreException(StringFormat(u"The TCellValue contains a {0} and it can't be automatically converted to {1}",
                                            {TMessageArg(CellTypeName(has)), TMessageArg(CellTypeName(wanted))}),
                               0);
}

// Formats the date alone when the time is exactly midnight, otherwise date, space and time. A
// number that cannot be decoded as a date falls back to plain number text with 15 digits.
std::u16string DateTimeText(double d) {
    const TFormatSettings& fs = TTabuloFormatSettings::Current().Settings();
    TDateTimeParts p;
    if (!DecodeDateTime(d, p)) return FormatFloatGeneral(d, 15, 0, fs);
    std::u16string s = FormatDateTime(fs.ShortDateFormat, d, fs);
    if (p.Hour != 0 || p.Minute != 0 || p.Second != 0 || p.Millisecond != 0) {
        s += u' ';
        s += FormatDateTime(fs.LongTimeFormat, d, fs);
    }
    return s;
}

int32_t ErrorCode(double number) {
    // NaN fails both comparisons, so it yields -1 like an out-of-range number. The test must
    // precede the cast, which is undefined for values an int32 cannot hold.
    if (!(number >= INT32_MIN && number <= INT32_MAX)) return -1;
    return static_cast<int32_t>(std::nearbyint(number));
}

} // namespace

std::u16string CellTypeName(TCellType kind) {
    switch (kind) {
    case TCellType::Empty: return u"Empty";
    case TCellType::Number: return u"Number";
    case TCellType::DateTime: return u"DateTime";
    case TCellType::StringValue: return u"StringValue";
    case TCellType::Boolean: return u"Boolean";
    case TCellType::Error: return u"Error";
    case TCellType::Formula: return u"Formula";
    }
    return u"";
}

void TCellValue::Clear() {
    Kind = TCellType::Empty;
    Number = 0;
    RichText.Clear();
    FormulaResult.ClearAll();
    FormulaSpan = TFormulaSpan::Create(0, 0, false);
}

// No coercion takes place: a date is refused although it sits in the same double, and so is a
// formula whose result is a number.
double TCellValue::AsNumber() const {
    if (Kind != TCellType::Number) RaiseConversion(Kind, TCellType::Number);
    return Number;
}

double TCellValue::AsDateTime() const {
    if (Kind != TCellType::DateTime) RaiseConversion(Kind, TCellType::DateTime);
    return Number;
}

const TRichString& TCellValue::AsString() const {
    if (Kind != TCellType::StringValue) RaiseConversion(Kind, TCellType::StringValue);
    return RichText;
}

bool TCellValue::AsBoolean() const {
    if (Kind != TCellType::Boolean) RaiseConversion(Kind, TCellType::Boolean);
    return Number != 0;
}

int32_t TCellValue::AsError() const {
    if (Kind != TCellType::Error) RaiseConversion(Kind, TCellType::Error);
    return ErrorCode(Number);
}

TFormula TCellValue::AsFormula() const {
    if (Kind != TCellType::Formula) RaiseConversion(Kind, TCellType::Formula);
    // The formula's text lives in RichText.Value, the same field a plain string uses.
    return TFormula{FormulaResult, RichText.Value, FormulaSpan};
}

std::u16string TCellValue::ToString() const {
    switch (Kind) {
    case TCellType::Empty: return u"";
    case TCellType::Number:
        return FormatFloatGeneral(Number, 15, 0, TTabuloFormatSettings::Current().Settings());
    case TCellType::DateTime: return DateTimeText(Number);
    case TCellType::StringValue: return RichText.Value;
    case TCellType::Boolean: return TFormulaMessages::TokenText(Number != 0 ? 1 : 2);
    case TCellType::Error: return TFormulaMessages::ErrorCodeText(ErrorCode(Number));
    // Shows the result of the formula, not its text.
    case TCellType::Formula: return FormulaResult.ToString();
    }
    return u"ERROR";
}

TRichString TCellValue::ToRichString() const {
    if (Kind == TCellType::StringValue) return RichText;
    return TRichString(ToString());
}

// Kinds must match first, so the number 1 and the date 1 differ. Formulas compare by text and
// span, and their results are ignored.
bool TCellValue::Equals(const TCellValue& o) const {
    if (Kind != o.Kind) return false;
    switch (Kind) {
    case TCellType::Empty: return true;
    case TCellType::Number:
    case TCellType::DateTime: return Number == o.Number;
    case TCellType::StringValue: return RichText == o.RichText;
    case TCellType::Boolean: return (Number != 0) == (o.Number != 0);
    case TCellType::Error: return ErrorCode(Number) == ErrorCode(o.Number);
    case TCellType::Formula: return FormulaSpan == o.FormulaSpan && RichText.Value == o.RichText.Value;
    }
    return false;
}

// Hashes no more than Equals compares, so equal values hash alike. Formulas with the same text but
// different spans share a hash, as do a number and a date with the same double.
int32_t TCellValue::GetHashCode() const {
    switch (Kind) {
    case TCellType::Empty: return 17;
    case TCellType::Number:
    case TCellType::DateTime: return HashCoder::HashDouble(Number);
    case TCellType::StringValue:
    case TCellType::Formula: return HashCoder::HashString(RichText.Value);
    case TCellType::Boolean: return Number != 0 ? 1 : 0;
    case TCellType::Error: return HashCoder::HashInt64(ErrorCode(Number));
    }
    return 0;
}

// Orders numbers, then strings, booleans, errors and empty values last. Zero does not imply
// Equals: the number 1 and the date 1 tie here, as does a formula with a constant matching its
// result.
int32_t TCellValue::Compare(const TCellValue& a0, const TCellValue& b0) {
    // These locals own the unwrapped formula results and must outlive x and y, which may refer to
    // them.
    const TCellValue a = a0.IsFormula() ? FromSingleFormulaValue(a0.FormulaResult) : TCellValue();
    const TCellValue b = b0.IsFormula() ? FromSingleFormulaValue(b0.FormulaResult) : TCellValue();
    const TCellValue& x = a0.IsFormula() ? a : a0;
    const TCellValue& y = b0.IsFormula() ? b : b0;
    // Rank of each kind; dates sort among the numbers, so that every pair of values is ordered.
    auto rank = [](TCellType k) {
        switch (k) {
        case TCellType::Number:
        case TCellType::DateTime: return 0;
        case TCellType::StringValue: return 1;
        case TCellType::Boolean: return 2;
        case TCellType::Error: return 3;
        default: return 4; // Empty
        }
    };
    const int rx = rank(x.Kind), ry = rank(y.Kind);
    if (rx != ry) return rx < ry ? -1 : 1;
    switch (rx) {
    case 0: return CompareDouble(x.Number, y.Number);
    case 1: {
        const int c = TCulture::CompareStrings(x.RichText.Value, y.RichText.Value,
                                               TTabuloFormatSettings::Current().LocaleName(), true);
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    case 2: {
        const bool bx = x.Number != 0, by = y.Number != 0;
        // FALSE sorts before TRUE.
        return bx == by ? 0 : (bx ? 1 : -1);
    }
    case 3: {
        const int32_t cx = ErrorCode(x.Number), cy = ErrorCode(y.Number);
        return cx == cy ? 0 : (cx < cy ? -1 : 1);
    }
    default: return 0;
    }
}

TCellValue TCellValue::FromSingleFormulaValue(const TSingleFormulaValue& v) {
    switch (v.ValueType) {
    case fvNumber: return TCellValue(v.Number);
    case fvDateTime: return FromDateTime(v.Number);
    case fvStringValue: return TCellValue(v.StringValue);
    case fvBoolean: return TCellValue(v.Number != 0);
    case fvError: return FromError(ErrorCode(v.Number));
    // An address becomes its text, so converting back gives a string.
    case fvCellAddress: return TCellValue(v.ToString());
    default: return TCellValue(); // Empty, MissingArg, ranges, averages
    }
}

TSingleFormulaValue TCellValue::ToSingleFormulaValue() const {
    switch (Kind) {
    case TCellType::Number: return TSingleFormulaValue(Number);
    case TCellType::DateTime: return TSingleFormulaValue::FromDateTime(Number);
    case TCellType::StringValue: return TSingleFormulaValue(RichText.Value);
    case TCellType::Boolean: return TSingleFormulaValue(Number != 0);
    case TCellType::Error: return TSingleFormulaValue::FromError(ErrorCode(Number));
    // Only the result is passed on; the formula's text and span are lost.
    case TCellType::Formula: return FormulaResult;
    default: return TSingleFormulaValue();
    }
}

TFormulaValue TCellValue::ToFormulaValue() const { return TFormulaValue::FromSingleValue(ToSingleFormulaValue()); }

// Never yields the Formula kind, so a formula sent through ToFormulaValue and back returns as a
// constant or empty.
TCellValue TCellValue::FromFormulaValue(const TFormulaValue& v) { return FromSingleFormulaValue(v.ToSingleValue()); }

// Dimension 0 is the outer length and 1 the length of the first inner array, which speaks for the
// others only if all are equally long. Three rows of two values give 3 and 2; any other dimension
// gives 0.
int32_t CellValueArrayLength(const TCellValueArray2& values, int32_t dimension) {
    if (dimension == 0) return static_cast<int32_t>(values.size());
    if (dimension == 1) return values.empty() ? 0 : static_cast<int32_t>(values[0].size());
    return 0;
}

} // namespace tabulo
