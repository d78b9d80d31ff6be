#pragma once
// Formula results: a single value of one of eleven kinds, and the formula value that keeps simple
// kinds inline and everything else as a single value or a two-dimensional array of them.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Values/CellAddress.h"

namespace tabulo {

class ISheetWorkbook;

enum TFormulaValueType : int32_t {
    fvEmpty = 0,
    fvNumber = 1,
    fvDateTime = 2,
    fvStringValue = 3,
    fvBoolean = 4,
    fvError = 5,
    fvMissingArg = 6,
    fvCellAddress = 7,
    fvCellRange = 8,
    fvRange3D = 9,
    fvAverage = 10,
};
// Kinds of a TFormulaValue beyond the inline ones: one single value of another kind, or an array.
inline constexpr int32_t fvSingle = 7;
inline constexpr int32_t fvArray = 8;

// "Empty", "Number", ... "Average": the kind names of messages; "" for other values.
std::u16string FormulaValueTypeName(int32_t kind);

// A cell on a sheet of a workbook (not owned; may be absent). -1 = unset.
struct TAddress {
    ISheetWorkbook* Workbook = nullptr;
    std::u16string Name;
    int32_t Sheet = -1, Row = -1, Col = -1;

    static TAddress Create(ISheetWorkbook* workbook, int32_t sheet, int32_t row, int32_t col) {
        return TAddress{workbook, u"", sheet, row, col};
    }
    static TAddress CreateFull(ISheetWorkbook* workbook, std::u16string name, int32_t sheet, int32_t row, int32_t col) {
        return TAddress{workbook, std::move(name), sheet, row, col};
    }
    static TAddress Clear() { return TAddress{}; }
    bool IsNull() const { return !Workbook && Name.empty() && Sheet < 0 && Row < 0 && Col < 0; }
    bool HasValue() const { return !IsNull(); }
    bool Equals(const TAddress& o) const {
        return Workbook == o.Workbook && Name == o.Name && Sheet == o.Sheet && Row == o.Row && Col == o.Col;
    }
    bool NotEquals(const TAddress& o) const { return !Equals(o); }
    friend bool operator==(const TAddress& a, const TAddress& b) { return a.Equals(b); }
};

// A running average: sum and count (count additions raise EIntOverflow on overflow).
struct TAverageValue {
    double Sum = 0;
    int64_t Count = 0;

    static TAverageValue Create(double sum, int64_t count) { return TAverageValue{sum, count}; }
    static TAverageValue Clear() { return TAverageValue{}; }
    static TAverageValue Add(const TAverageValue& a, const TAverageValue& b);
    // a when b has no values, b when a has none, else the product of the sums.
    static TAverageValue CombineProduct(const TAverageValue& a, const TAverageValue& b);
    bool Equals(const TAverageValue& o) const { return Sum == o.Sum && Count == o.Count; }
    friend bool operator==(const TAverageValue& a, const TAverageValue& b) { return a.Equals(b); }
    // The average in the current culture, or "#DIV/0!" without values.
    std::u16string ToString() const;
};

struct TSingleFormulaValue {
    int32_t ValueType = fvEmpty;
    double Number = 0;
    std::u16string StringValue;
    std::vector<TAddress> Addresses;
    int64_t Count = 0;

    TSingleFormulaValue() = default;
    // The implicit conversions of formula code.
    TSingleFormulaValue(double v) : ValueType(fvNumber), Number(v) {}
    TSingleFormulaValue(int32_t v) : ValueType(fvNumber), Number(v) {}
    TSingleFormulaValue(int64_t v) : ValueType(fvNumber), Number(double(v)) {}
    TSingleFormulaValue(bool v) : ValueType(fvBoolean), Number(v ? 1.0 : 0.0) {}
    TSingleFormulaValue(TTbuFormulaErrorValue e) : ValueType(fvError), Number(e) {}
    TSingleFormulaValue(std::u16string v) : ValueType(fvStringValue), StringValue(std::move(v)) {}
    TSingleFormulaValue(const char16_t* v) : TSingleFormulaValue(std::u16string(v ? v : u"")) {}
    TSingleFormulaValue(const TAddress& a) : ValueType(fvCellAddress), Addresses{a} {}
    TSingleFormulaValue(const TAverageValue& a) : ValueType(fvAverage), Number(a.Sum), Count(a.Count) {}

    static TSingleFormulaValue FromDouble(double v) { return TSingleFormulaValue(v); }
    static TSingleFormulaValue FromInt64(int64_t v) { return TSingleFormulaValue(v); }
    static TSingleFormulaValue FromDateTime(double v);
    static TSingleFormulaValue FromString(std::u16string v) { return TSingleFormulaValue(std::move(v)); }
    static TSingleFormulaValue FromBoolean(bool v) { return TSingleFormulaValue(v); }
    static TSingleFormulaValue FromError(int32_t code);
    static TSingleFormulaValue MissingArg();
    static TSingleFormulaValue FromAddress(const TAddress& a) { return TSingleFormulaValue(a); }
    static TSingleFormulaValue FromAddresses(const TAddress& a, const TAddress& b, bool isRange);
    static TSingleFormulaValue FromAddressArray(std::vector<TAddress> addresses, bool isRange);
    static TSingleFormulaValue FromRange3D(const TXls3DRange& range);
    static TSingleFormulaValue FromAverage(const TAverageValue& a) { return TSingleFormulaValue(a); }
    // Kind Empty only; the other fields keep what they held.
    void Clear() { ValueType = fvEmpty; }
    void ClearAll() { *this = TSingleFormulaValue(); }

    // Readers of one kind each: ETabuloCoreException (code 0) for a value of another kind.
    double AsNumber() const;
    double AsDateTime() const;
    const std::u16string& AsString() const;
    bool AsBoolean() const;
    int32_t AsError() const; // rounded half to even
    const std::vector<TAddress>& AsCellAddress() const;
    const std::vector<TAddress>& AsCellRange() const;
    TXls3DRange AsRange3D() const;
    TAverageValue AsAverage() const;
    int32_t ToInt32() const; // AsNumber truncated; ERangeError outside Int32

    bool IsEmpty() const { return ValueType == fvEmpty; }
    bool IsNotEmpty() const { return ValueType != fvEmpty; }
    bool IsNumber() const { return ValueType == fvNumber; }
    bool IsDateTime() const { return ValueType == fvDateTime; }
    bool IsString() const { return ValueType == fvStringValue; }
    bool IsBoolean() const { return ValueType == fvBoolean; }
    bool IsError() const { return ValueType == fvError; }
    bool IsMissingArg() const { return ValueType == fvMissingArg; }
    bool IsCellAddress() const { return ValueType == fvCellAddress; }
    bool IsCellRange() const { return ValueType == fvCellRange; }
    bool IsRange3D() const { return ValueType == fvRange3D; }
    bool IsAverage() const { return ValueType == fvAverage; }

    bool Equals(const TSingleFormulaValue& o) const;
    bool NotEquals(const TSingleFormulaValue& o) const { return !Equals(o); }
    friend bool operator==(const TSingleFormulaValue& a, const TSingleFormulaValue& b) { return a.Equals(b); }
    std::u16string ToString() const;

private:
    void CheckKind(int32_t kind) const;
};

using TFormulaValueRow = std::vector<TSingleFormulaValue>;
// The array of a formula value: rows of single values, shared by the copies of a value (writes
// through SetItem are seen by every copy). nullptr or no rows: no array.
using TFormulaValueArray2 = std::shared_ptr<std::vector<TFormulaValueRow>>;

// Rows (at least 1) for dimension 0; the first row's length (0 without rows) for dimension 1;
// any other dimension raises "Dimension must be 0 or 1".
int32_t FormulaValueArrayLength(const TFormulaValueArray2& values, int32_t dimension);
TFormulaValueArray2 NewFormulaValueArray(int32_t rows, int32_t cols);

struct TFormulaValue {
    int32_t ValueType = fvEmpty;
    double Number = 0;
    TFormulaValueArray2 Values;

    TFormulaValue() = default;
    TFormulaValue(double v) : ValueType(fvNumber), Number(v) {}
    TFormulaValue(int32_t v) : ValueType(fvNumber), Number(v) {}
    TFormulaValue(int64_t v) : ValueType(fvNumber), Number(double(v)) {}
    TFormulaValue(bool v) : ValueType(fvBoolean), Number(v ? 1.0 : 0.0) {}
    TFormulaValue(TTbuFormulaErrorValue e) : ValueType(fvError), Number(e) {}
    TFormulaValue(std::u16string v) { SetSingle(TSingleFormulaValue(std::move(v))); }
    TFormulaValue(const char16_t* v) { SetSingle(TSingleFormulaValue(v)); }
    TFormulaValue(const TSingleFormulaValue& v) { *this = FromSingleValue(v); }
    TFormulaValue(const TAddress& a) { SetSingle(TSingleFormulaValue(a)); }
    TFormulaValue(const TAverageValue& a) { SetSingle(TSingleFormulaValue(a)); }
    TFormulaValue(TFormulaValueArray2 values) { *this = FromArray(std::move(values)); }

    static TFormulaValue FromDouble(double v) { return TFormulaValue(v); }
    static TFormulaValue FromInt32(int32_t v) { return TFormulaValue(v); }
    static TFormulaValue FromInt64(int64_t v) { return TFormulaValue(v); }
    static TFormulaValue FromExtended(long double v) { return TFormulaValue(double(v)); }
    static TFormulaValue FromDateTime(double v) { return Inline(fvDateTime, v); }
    static TFormulaValue FromBoolean(bool v) { return TFormulaValue(v); }
    static TFormulaValue FromError(int32_t code) { return Inline(fvError, code); }
    static TFormulaValue Empty() { return TFormulaValue(); }
    static TFormulaValue MissingArg() { return Inline(fvMissingArg, 0); }
    static TFormulaValue FromString(std::u16string v) { return TFormulaValue(std::move(v)); }
    static TFormulaValue FromAddress(const TAddress& a) { return TFormulaValue(a); }
    static TFormulaValue FromTwoAddresses(const TAddress& a, const TAddress& b, bool isRange);
    static TFormulaValue FromAddresses(std::vector<TAddress> addresses, bool isRange);
    static TFormulaValue FromAverage(const TAverageValue& a) { return TFormulaValue(a); }
    static TFormulaValue FromArray(TFormulaValueArray2 values);
    static TFormulaValue CreateArray(int32_t rows, int32_t cols);
    static TFormulaValue FromSingleValue(const TSingleFormulaValue& v);

    // Inline readers: a value of another kind raises "Wrong formula type."; an array must hold
    // exactly one element of the kind.
    double AsNumber() const;
    double AsDateTime() const;
    bool AsBoolean() const;
    int32_t AsError() const;
    // Readers of single values: anything but one element raises "Formula value is an array.
    // Expecting simple type."
    std::u16string AsString() const;
    std::vector<TAddress> AsCellAddress() const;
    std::vector<TAddress> AsCellRange() const;
    TXls3DRange AsRange3D() const;
    TAverageValue AsAverage() const;
    int32_t ToInt32() const;
    TSingleFormulaValue ToSingleValue() const;
    TFormulaValueArray2 ToArray() const;
    TFormulaValueArray2 ArrayOrNil() const { return IsArray() ? Values : nullptr; }
    int32_t ValueKind() const;
    TSingleFormulaValue GetItem(int32_t row, int32_t col) const;
    int32_t GetLength(int32_t dimension) const;
    // Empty, MissingArg, Number, Boolean and numeric text give a number; other kinds fail.
    bool TryToDouble(double& value, bool allowArray) const;

    void SetItem(int32_t row, int32_t col, const TSingleFormulaValue& value);
    void SetSingle(const TSingleFormulaValue& value);

    bool IsArray() const;
    bool IsSingle() const;
    bool IsEmpty() const { return IsInlineKind(fvEmpty); }
    bool IsNotEmpty() const { return ValueKind() != fvEmpty; }
    bool IsNumber() const { return IsInlineKind(fvNumber); }
    bool IsDateTime() const { return IsInlineKind(fvDateTime); }
    bool IsBoolean() const { return IsInlineKind(fvBoolean); }
    bool IsError() const { return IsInlineKind(fvError); }
    bool IsMissingArg() const { return IsInlineKind(fvMissingArg); }
    bool IsString() const { return IsElementKind(fvStringValue); }
    bool IsCellAddress() const { return IsElementKind(fvCellAddress); }
    bool IsCellRange() const { return IsElementKind(fvCellRange); }
    bool IsRange3D() const { return IsElementKind(fvRange3D); }
    bool IsAverage() const { return IsElementKind(fvAverage); }

    // Not symmetric: an inline value only equals a value of its own kind, while an array whose
    // first element is Empty equals any value without an array.
    bool Equals(const TFormulaValue& other) const;
    bool NotEquals(const TFormulaValue& other) const { return !Equals(other); }
    std::u16string ToString() const;

    static TFormulaValueArray2 CopyArray(const TFormulaValueArray2& values);

private:
    static TFormulaValue Inline(int32_t kind, double number) {
        TFormulaValue v;
        v.ValueType = kind;
        v.Number = number;
        return v;
    }
    static bool IsInline(int32_t kind);
    bool HasOneElement() const;
    const TSingleFormulaValue& CheckSingle() const;
    const TSingleFormulaValue* CheckKind(int32_t kind) const;
    TSingleFormulaValue InlineToSingle() const;
    bool IsInlineKind(int32_t kind) const;
    bool IsElementKind(int32_t kind) const;
};

} // namespace tabulo
