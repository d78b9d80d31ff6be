/*
 * Holds formula results and converts between their forms: a single typed value, and a value that
 * is either inline or a shared two-dimensional array of single values. FromSingleValue keeps
 * simple kinds in ValueType and Number, and SetSingle wraps the others, such as text and
 * addresses, in a one-element array. The typed readers go through CheckKind or CheckSingle, so a
 * one-element array answers like the value inside it and a larger one raises. FromArray and
 * ToArray pass on the same shared array; CopyArray builds a separate one.
 */
#include "Source/Core/Values/FormulaValue.h"

#include <cmath>
#include <limits>

#include "Source/Core/Foundation/NumberText.h"
#include "Source/Core/Values/ValueWorkbook.h"

namespace tabulo {

namespace {

[[noreturn]] void RaiseArrayNotSimple() { throw Exception(u"Formula value is an array. Expecting simple type."); }
[[noreturn]] void RaiseWrongType() { throw Exception(u"Wrong formula type."); }
[[noreturn]] void RaiseDimension() { throw Exception(u"Dimension must be 0 or 1"); }

// Rounds, where TruncateToInt32 cuts off: 6.9 gives 7 here and 6 there. The negated range test
// rejects NaN as well, and must run before the cast, which is undefined for a value outside int32.
int32_t RoundErrorCode(double v) {
    double r = std::nearbyint(v);
    if (!(r >= INT32_MIN && r <= INT32_MAX)) throw ERangeError();
    return int32_t(r);
}

int32_t TruncateToInt32(double v) {
    double t = std::trunc(v);
    if (!(t >= INT32_MIN && t <= INT32_MAX)) throw ERangeError();
    return int32_t(t);
}

// Tests the column against the length of the row asked for, since rows are separate vectors and
// may differ. The reference points into the array and is valid no longer than that element.
const TSingleFormulaValue& At(const TFormulaValueArray2& values, int32_t row, int32_t col) {
    if (!values || row < 0 || size_t(row) >= values->size()) throw ERangeError();
    const TFormulaValueRow& r = (*values)[size_t(row)];
    if (col < 0 || size_t(col) >= r.size()) throw ERangeError();
    return r[size_t(col)];
}

bool HasRows(const TFormulaValueArray2& values) { return values && !values->empty(); }

std::u16string AddressesText(const std::vector<TAddress>& addresses, bool isRange) {
    std::u16string r;
    for (size_t i = 0; i < addresses.size(); ++i) {
        // A range list is read as pairs of corners: four addresses a, b, c, d give "a:b, c:d", but
        // "a, b, c, d" when isRange is false.
        if (i > 0) r += isRange && i % 2 == 1 ? u":" : u", ";
        const TAddress& a = addresses[i];
        // An address without a workbook gets an empty sheet name, as there is nothing to look its
        // sheet number up in.
        std::u16string sheet = a.Workbook ? a.Workbook->GetSheetName(a.Sheet) : u"";
        r += TCellAddress::CreateOnSheet(std::move(sheet), a.Row, a.Col, false, false).CellRef();
    }
    return r;
}

} // namespace

std::u16string FormulaValueTypeName(int32_t kind) {
    static const char16_t* const Names[] = {u"Empty",       u"Number",    u"DateTime",  u"StringValue",
                                            u"Boolean",     u"Error",     u"MissingArg", u"CellAddress",
                                            u"CellRange",   u"Range3D",   u"Average"};
    // The table is indexed by the kind number, so its order must follow the kinds. Numbers outside
    // 0..10 give an empty text.
    return kind >= 0 && kind <= 10 ? Names[kind] : u"";
}

// ---- TAverageValue ----

TAverageValue TAverageValue::Add(const TAverageValue& a, const TAverageValue& b) {
    // Sum and count stay apart so that partial averages combine correctly: sum 2 of 1 value and
    // sum 15 of 3 values give 17 / 4 = 4.25, not the 3.5 between the averages 2 and 5. The checked
    // addition raises instead of overflowing, which is undefined for signed numbers.
    int64_t count;
    if (__builtin_add_overflow(a.Count, b.Count, &count)) throw EIntOverflow();
    return TAverageValue{a.Sum + b.Sum, count};
}

TAverageValue TAverageValue::CombineProduct(const TAverageValue& a, const TAverageValue& b) {
    // Here Sum carries a product. A side with Count 0 has contributed nothing and is skipped,
    // because multiplying by a Sum of 0 would wipe out the other side. {3, 1} and {4, 1} give {12,
    // 2}.
    if (a.Count == 0) return b;
    if (b.Count == 0) return a;
    int64_t count;
    if (__builtin_add_overflow(a.Count, b.Count, &count)) throw EIntOverflow();
    return TAverageValue{a.Sum * b.Sum, count};
}

std::u16string TAverageValue::ToString() const {
    // Tested before the division, so an average of no values shows as the division error text.
    if (Count == 0) return TFormulaMessages::ErrorCodeText(fe_DIV0);
    return FormatFloatGeneral(Sum / double(Count), 15, 0, TTabuloFormatSettings::Current().Settings());
}

// ---- TSingleFormulaValue ----

TSingleFormulaValue TSingleFormulaValue::FromDateTime(double v) {
    // A date shares the Number field with plain numbers; ValueType alone tells them apart.
    TSingleFormulaValue r(v);
    r.ValueType = fvDateTime;
    return r;
}

TSingleFormulaValue TSingleFormulaValue::FromError(int32_t code) {
    // The code travels as a double, which holds any int32 exactly; AsError rounds it back.
    TSingleFormulaValue r{double(code)};
    r.ValueType = fvError;
    return r;
}

TSingleFormulaValue TSingleFormulaValue::MissingArg() {
    TSingleFormulaValue r;
    r.ValueType = fvMissingArg;
    return r;
}

TSingleFormulaValue TSingleFormulaValue::FromAddresses(const TAddress& a, const TAddress& b, bool isRange) {
    return FromAddressArray({a, b}, isRange);
}

TSingleFormulaValue TSingleFormulaValue::FromAddressArray(std::vector<TAddress> addresses, bool isRange) {
    TSingleFormulaValue r;
    // For a range, AddressesText takes the list as consecutive corner pairs, so the order of the
    // addresses matters.
    r.ValueType = isRange ? fvCellRange : fvCellAddress;
    r.Addresses = std::move(addresses);
    return r;
}

TSingleFormulaValue TSingleFormulaValue::FromRange3D(const TXls3DRange& range) {
    TSingleFormulaValue r;
    r.ValueType = fvRange3D;
    // The range is kept as two corner addresses, each with its own sheet and no workbook.
    // AsRange3D reads them back in this order.
    r.Addresses = {TAddress::Create(nullptr, range.Sheet1, range.Row1, range.Col1),
                   TAddress::Create(nullptr, range.Sheet2, range.Row2, range.Col2)};
    return r;
}

void TSingleFormulaValue::CheckKind(int32_t kind) const {
    // Kinds are not converted into each other: AsNumber on a date raises, although both use
    // Number.
    if (ValueType != kind)
        throw ETabuloCoreException(StringFormat(u"Formula value is of type {0} and should be of type {1}",
                                                {FormulaValueTypeName(ValueType), FormulaValueTypeName(kind)}),
                                   0);
}

double TSingleFormulaValue::AsNumber() const {
    CheckKind(fvNumber);
    return Number;
}
double TSingleFormulaValue::AsDateTime() const {
    CheckKind(fvDateTime);
    return Number;
}
// The reference points into this object, so it must not outlive it.
const std::u16string& TSingleFormulaValue::AsString() const {
    CheckKind(fvStringValue);
    return StringValue;
}
bool TSingleFormulaValue::AsBoolean() const {
    CheckKind(fvBoolean);
    return Number != 0;
}
int32_t TSingleFormulaValue::AsError() const {
    CheckKind(fvError);
    return RoundErrorCode(Number);
}
const std::vector<TAddress>& TSingleFormulaValue::AsCellAddress() const {
    CheckKind(fvCellAddress);
    return Addresses;
}
const std::vector<TAddress>& TSingleFormulaValue::AsCellRange() const {
    CheckKind(fvCellRange);
    return Addresses;
}
TXls3DRange TSingleFormulaValue::AsRange3D() const {
    CheckKind(fvRange3D);
    // Addresses may hold fewer than two entries whatever the kind says, so the size is tested
    // before both corners are read.
    if (Addresses.size() < 2) throw ERangeError();
    const TAddress &a = Addresses[0], &b = Addresses[1];
    return TXls3DRange::Create(a.Sheet, b.Sheet, a.Row, a.Col, b.Row, b.Col);
}
TAverageValue TSingleFormulaValue::AsAverage() const {
    CheckKind(fvAverage);
    // An average keeps its sum in Number, next to Count.
    return TAverageValue{Number, Count};
}
int32_t TSingleFormulaValue::ToInt32() const { return TruncateToInt32(AsNumber()); }

bool TSingleFormulaValue::Equals(const TSingleFormulaValue& o) const {
    // Kinds must match first, so the number 1 and the boolean true are different values.
    if (ValueType != o.ValueType) return false;
    switch (ValueType) {
    case fvEmpty:
    case fvMissingArg: return true;
    case fvNumber:
    case fvDateTime: return Number == o.Number;
    case fvStringValue: return StringValue == o.StringValue;
    // Any nonzero Number means true, so 1 and 2 are equal as booleans.
    case fvBoolean: return (Number != 0) == (o.Number != 0);
    // Compares the codes as AsError would round them, but without its range check, so comparing
    // does not raise.
    case fvError: return std::nearbyint(Number) == std::nearbyint(o.Number);
    case fvCellAddress:
    case fvCellRange: return Addresses == o.Addresses;
    case fvRange3D: {
        auto corners = [](const TSingleFormulaValue& v) {
            // With fewer than two corners a default range stands in, because AsRange3D would
            // raise.
            return v.Addresses.size() >= 2 ? v.AsRange3D() : TXls3DRange{};
        };
        return corners(*this) == corners(o);
    }
    case fvAverage: return Number == o.Number && Count == o.Count;
    default: return false;
    }
}

std::u16string TSingleFormulaValue::ToString() const {
    switch (ValueType) {
    case fvEmpty:
    case fvMissingArg: return u"";
    case fvNumber: return FormatFloatGeneral(Number, 15, 0, TTabuloFormatSettings::Current().Settings());
    case fvDateTime: return FormatDateTime(u"c", Number, TTabuloFormatSettings::Current().Settings());
    case fvStringValue: return StringValue;
    case fvBoolean: return BooleanToFormulaText(Number != 0);
    case fvError: {
        double r = std::nearbyint(Number);
        // A code outside int32, or NaN, is shown with the text of code -1; unlike AsError, this
        // does not raise.
        return TFormulaMessages::ErrorCodeText(r >= INT32_MIN && r <= INT32_MAX ? int32_t(r) : -1);
    }
    case fvCellAddress: return AddressesText(Addresses, false);
    case fvCellRange: return AddressesText(Addresses, true);
    case fvRange3D: {
        if (Addresses.size() < 2) return u"ERROR";
        const TAddress &a = Addresses[0], &b = Addresses[1];
        // The text has never had a closing bracket; callers may compare it as it stands.
        return u"[" + Int64ToString(a.Sheet) + u":" + Int64ToString(b.Sheet) + u"!" + TCellAddress::Create(a.Row, a.Col).CellRef() +
               u":" + TCellAddress::Create(b.Row, b.Col).CellRef();
    }
    case fvAverage: return TAverageValue{Number, Count}.ToString();
    default: return u"ERROR";
    }
}

// ---- arrays ----

int32_t FormulaValueArrayLength(const TFormulaValueArray2& values, int32_t dimension) {
    // A null or empty array counts as one row with no columns. The width is that of the first row;
    // TFormulaValue::GetLength differs in reporting at least 1 for it.
    const size_t rows = values ? values->size() : 0;
    if (dimension == 0) return rows == 0 ? 1 : int32_t(rows);
    if (dimension == 1) return rows == 0 ? 0 : int32_t((*values)[0].size());
    RaiseDimension();
}

TFormulaValueArray2 NewFormulaValueArray(int32_t rows, int32_t cols) {
    // A negative size would turn into a huge one when cast to size_t.
    if (rows < 0 || cols < 0) throw ERangeError();
    return std::make_shared<std::vector<TFormulaValueRow>>(size_t(rows), TFormulaValueRow(size_t(cols)));
}

TFormulaValueArray2 TFormulaValue::CopyArray(const TFormulaValueArray2& values) {
    // The first row sets the width: a shorter later row makes At raise, a longer one is cut. A
    // null or empty source gives a new array of one row without columns, not null.
    const int32_t rows = FormulaValueArrayLength(values, 0), cols = FormulaValueArrayLength(values, 1);
    TFormulaValueArray2 copy = NewFormulaValueArray(rows, cols);
    for (int32_t i = 0; i < rows && HasRows(values); ++i)
        for (int32_t j = 0; j < cols; ++j) (*copy)[size_t(i)][size_t(j)] = At(values, i, j);
    return copy;
}

// ---- TFormulaValue ----

bool TFormulaValue::IsInline(int32_t kind) {
    // Kinds that need nothing beyond ValueType and Number. FromSingleValue, InlineToSingle and
    // ToString list the same kinds and must change together with this.
    return kind == fvEmpty || kind == fvNumber || kind == fvDateTime || kind == fvBoolean || kind == fvError ||
           kind == fvMissingArg;
}

TFormulaValue TFormulaValue::FromTwoAddresses(const TAddress& a, const TAddress& b, bool isRange) {
    TFormulaValue v;
    v.SetSingle(TSingleFormulaValue::FromAddresses(a, b, isRange));
    return v;
}

TFormulaValue TFormulaValue::FromAddresses(std::vector<TAddress> addresses, bool isRange) {
    TFormulaValue v;
    v.SetSingle(TSingleFormulaValue::FromAddressArray(std::move(addresses), isRange));
    return v;
}

TFormulaValue TFormulaValue::FromArray(TFormulaValueArray2 values) {
    // The 1.0 marks a deliberate array, so that IsArray stays true even when the pointer given is
    // null.
    TFormulaValue v = Inline(fvArray, 1.0);
    v.Values = std::move(values);
    return v;
}

TFormulaValue TFormulaValue::CreateArray(int32_t rows, int32_t cols) {
    return FromArray(NewFormulaValueArray(rows, cols));
}

TFormulaValue TFormulaValue::FromSingleValue(const TSingleFormulaValue& v) {
    switch (v.ValueType) {
    case fvEmpty: return Empty();
    case fvNumber: return Inline(fvNumber, v.Number);
    case fvDateTime: return Inline(fvDateTime, v.Number);
    // Normalised to 1 or 0 because Equals compares inline values by Number; a 2 would otherwise
    // differ from another true.
    case fvBoolean: return Inline(fvBoolean, v.Number != 0 ? 1.0 : 0.0);
    case fvError: return Inline(fvError, v.Number);
    case fvMissingArg: return MissingArg();
    default: {
        TFormulaValue r;
        r.SetSingle(v);
        return r;
    }
    }
}

bool TFormulaValue::HasOneElement() const {
    return Values && Values->size() == 1 && (*Values)[0].size() == 1;
}

const TSingleFormulaValue& TFormulaValue::CheckSingle() const {
    // Raises for a missing array as well as for one with more than one element.
    if (!HasOneElement()) RaiseArrayNotSimple();
    return (*Values)[0][0];
}

// The element for an array value, nullptr for an inline value of that kind.
const TSingleFormulaValue* TFormulaValue::CheckKind(int32_t kind) const {
    // For an array the size is checked first, so a larger one raises the array error whatever kind
    // is asked for. The kind of the element itself is not tested here; the element's own reader,
    // called next, does that.
    if (ValueType == fvArray) {
        const TSingleFormulaValue& e = CheckSingle();
        if (kind != fvNumber && kind != fvDateTime && kind != fvBoolean && kind != fvError) RaiseWrongType();
        return &e;
    }
    if (ValueType != kind) RaiseWrongType();
    return nullptr;
}

double TFormulaValue::AsNumber() const {
    // A null pointer means the kind matched an inline value and Number holds the result.
    // AsDateTime, AsBoolean and AsError work the same way.
    const TSingleFormulaValue* e = CheckKind(fvNumber);
    return e ? e->AsNumber() : Number;
}
double TFormulaValue::AsDateTime() const {
    const TSingleFormulaValue* e = CheckKind(fvDateTime);
    return e ? e->AsDateTime() : Number;
}
bool TFormulaValue::AsBoolean() const {
    const TSingleFormulaValue* e = CheckKind(fvBoolean);
    return e ? e->AsBoolean() : Number != 0;
}
int32_t TFormulaValue::AsError() const {
    const TSingleFormulaValue* e = CheckKind(fvError);
    return e ? e->AsError() : RoundErrorCode(Number);
}
// This reader and the four below return by value, so the result stays valid when the array element
// is later replaced.
std::u16string TFormulaValue::AsString() const { return CheckSingle().AsString(); }
std::vector<TAddress> TFormulaValue::AsCellAddress() const { return CheckSingle().AsCellAddress(); }
std::vector<TAddress> TFormulaValue::AsCellRange() const { return CheckSingle().AsCellRange(); }
TXls3DRange TFormulaValue::AsRange3D() const { return CheckSingle().AsRange3D(); }
TAverageValue TFormulaValue::AsAverage() const { return CheckSingle().AsAverage(); }
int32_t TFormulaValue::ToInt32() const { return TruncateToInt32(AsNumber()); }

TSingleFormulaValue TFormulaValue::InlineToSingle() const {
    switch (ValueType) {
    case fvEmpty: return TSingleFormulaValue();
    case fvNumber: return TSingleFormulaValue::FromDouble(Number);
    case fvDateTime: return TSingleFormulaValue::FromDateTime(Number);
    case fvBoolean: return TSingleFormulaValue::FromBoolean(Number != 0);
    case fvError: {
        // Filled in by hand because FromError takes an int32, and casting a Number outside that
        // range would be undefined.
        TSingleFormulaValue e;
        e.ValueType = fvError;
        e.Number = std::nearbyint(Number);
        return e;
    }
    case fvMissingArg: return TSingleFormulaValue::MissingArg();
    default: throw Exception(u"Internal Error.");
    }
}

TSingleFormulaValue TFormulaValue::ToSingleValue() const {
    if (IsInline(ValueType)) return InlineToSingle();
    // An array must have exactly one element here, or CheckSingle raises. No array at all gives an
    // empty value.
    if (Values) return CheckSingle();
    return TSingleFormulaValue();
}

TFormulaValueArray2 TFormulaValue::ToArray() const {
    // Empty becomes a null array, while a missing argument becomes a 1 by 1 array like the other
    // inline kinds.
    if (ValueType == fvEmpty) return nullptr;
    if (IsInline(ValueType)) {
        TFormulaValueArray2 a = NewFormulaValueArray(1, 1);
        (*a)[0][0] = ToSingleValue();
        return a;
    }
    // This is the shared array itself, so changes made through it show in this value; use
    // CopyArray for an independent one.
    return Values;
}

int32_t TFormulaValue::ValueKind() const {
    if (IsInline(ValueType)) return ValueType;
    // A one-element array reports the kind of its element; a larger or missing one raises.
    return CheckSingle().ValueType;
}

TSingleFormulaValue TFormulaValue::GetItem(int32_t row, int32_t col) const {
    // An inline value ignores the position and answers the same for any row and column, so it can
    // stand in for an array of any size.
    if (IsInline(ValueType)) return ToSingleValue();
    return At(Values, row, col);
}

int32_t TFormulaValue::GetLength(int32_t dimension) const {
    // Never gives 0: an inline value, a null array and a first row without columns all count as 1.
    // For an inline value the dimension is not checked.
    if (IsInline(ValueType)) return 1;
    const size_t rows = Values ? Values->size() : 0;
    if (dimension == 0) return rows == 0 ? 1 : int32_t(rows);
    if (dimension == 1) return rows == 0 ? 1 : std::max<int32_t>(1, int32_t((*Values)[0].size()));
    RaiseDimension();
}

bool TFormulaValue::TryToDouble(double& value, bool allowArray) const {
    value = 0;
    // Without allowArray even a one-element array is refused. With it, a larger array does not
    // return false but raises from ValueKind.
    if (!allowArray && IsArray()) return false;
    switch (ValueKind()) {
    case fvEmpty:
    // Empty and missing arguments count as 0, which value already holds.
    case fvMissingArg: return true;
    case fvNumber: value = AsNumber(); return true;
    case fvBoolean: value = ToSingleValue().Number != 0 ? 1 : 0; return true;
    case fvStringValue: {
        // Parsing goes into a local, so value stays 0 when the text is not a number.
        double v = 0;
        if (!TryParseDoubleGrouped(CheckSingle().StringValue, v, TTabuloFormatSettings::Current().Settings())) return false;
        value = v;
        return true;
    }
    // Dates and errors end here too, so a date is not read as its serial number.
    default: return false;
    }
}

void TFormulaValue::SetItem(int32_t row, int32_t col, const TSingleFormulaValue& value) {
    // Writes into the existing array, where other holders of the same array see the change. At
    // position 0, 0 of a value that is not an array, the whole value is replaced instead, kind
    // included.
    if (ValueType == fvArray || row != 0 || col != 0) {
        if (!Values || row < 0 || size_t(row) >= Values->size()) throw ERangeError();
        TFormulaValueRow& r = (*Values)[size_t(row)];
        if (col < 0 || size_t(col) >= r.size()) throw ERangeError();
        r[size_t(col)] = value;
        return;
    }
    *this = FromSingleValue(value);
}

void TFormulaValue::SetSingle(const TSingleFormulaValue& value) {
    ValueType = fvSingle;
    // Makes a new array each time, so values that share the old one are not affected.
    Values = std::make_shared<std::vector<TFormulaValueRow>>(1, TFormulaValueRow{value});
}

// The test on Number recognises a null array made by FromArray. A text or address wrapped by
// SetSingle has kind fvSingle and is not an array.
bool TFormulaValue::IsArray() const { return ValueType == fvArray && (Values || Number == 1.0); }

bool TFormulaValue::IsSingle() const { return !Values || HasOneElement(); }

bool TFormulaValue::IsInlineKind(int32_t kind) const {
    if (ValueType != fvArray) return ValueType == kind;
    // An array value without an array counts as empty.
    if (!Values) return kind == fvEmpty;
    return HasOneElement() && (*Values)[0][0].ValueType == kind;
}

bool TFormulaValue::IsElementKind(int32_t kind) const {
    // Finds the kind of a text or address wrapped by SetSingle, for which IsInlineKind sees just
    // the outer kind fvSingle.
    return HasOneElement() && (*Values)[0][0].ValueType == kind;
}

bool TFormulaValue::Equals(const TFormulaValue& other) const {
    if (IsInline(ValueType)) return ValueType == other.ValueType && Number == other.Number;
    const bool aEmpty = !HasRows(Values), bEmpty = !HasRows(other.Values);
    if (aEmpty && bEmpty) return true;
    // An array without rows equals one whose first element is empty. The first row is tested for
    // columns before that element is read.
    if (aEmpty != bEmpty) {
        const TFormulaValueArray2& full = aEmpty ? other.Values : Values;
        return !(*full)[0].empty() && (*full)[0][0].IsEmpty();
    }
    // The outer kind is not compared, so a text wrapped by SetSingle equals a 1 by 1 array holding
    // the same text.
    const auto &A = *Values, &B = *other.Values;
    if (A.size() != B.size() || A[0].size() != B[0].size()) return false;
    const size_t cols = A[0].size();
    for (size_t i = 0; i < A.size(); ++i) {
        // The width comes from the first rows, so a shorter row further down is refused before the
        // loop could read past its end.
        if (A[i].size() < cols || B[i].size() < cols) return false;
        for (size_t j = 0; j < cols; ++j)
            if (!A[i][j].Equals(B[i][j])) return false;
    }
    return true;
}

std::u16string TFormulaValue::ToString() const {
    switch (ValueType) {
    case fvEmpty:
    case fvMissingArg:
    case fvNumber:
    case fvDateTime:
    case fvBoolean:
    case fvError: return InlineToSingle().ToString();
    default: break;
    }
    // A single element prints bare, without brackets. A 2 by 2 array prints as "{(1, 2), (3, 4)}"
    // and a null one as "{}".
    if (HasOneElement()) return (*Values)[0][0].ToString();
    std::u16string r = u"{";
    if (Values) {
        for (size_t i = 0; i < Values->size(); ++i) {
            if (i > 0) r += u", ";
            r += u"(";
            const TFormulaValueRow& row = (*Values)[i];
            for (size_t j = 0; j < row.size(); ++j) {
                if (j > 0) r += u", ";
                r += row[j].ToString();
            }
            r += u")";
        }
    }
    return r + u"}";
}

} // namespace tabulo
