/*
 * Pins down how a formula result is stored, read, compared and printed, first for a single value
 * and then for the value that wraps either one item or a two-dimensional array. Reads are strict
 * about kind and report a mismatch through an exception whose exact message is compared. An array
 * of one cell stands in for its item in many reads, while larger arrays refuse to. Copies of an
 * array value share their cells, which matters wherever an item is set. The last test covers the
 * sum and count pair behind averages.
 */
#include <gtest/gtest.h>

#include "FakeWorkbook.h"
#include "Source/Core/Values/FormulaValue.h"
#include "common/TestUtil.h"

using namespace tabulo;

namespace {

// Returns a marker text when nothing is thrown, so a missing exception shows up as a failed
// message comparison. Exceptions of other types pass through and fail the running test.
template <typename F>
std::u16string MessageOf(F&& f) {
    try {
        f();
    } catch (const Exception& e) {
        return e.Message();
    }
    return u"(no exception)";
}

// An error keeps its code in Number, a double. Overwriting it after construction gives fractional
// and huge codes to test the conversion with.
TSingleFormulaValue ErrorStoredAs(double n) {
    TSingleFormulaValue v = TSingleFormulaValue::FromError(0);
    v.Number = n;
    return v;
}

} // namespace

TEST(FormulaValue, SingleValueReaders) {
    EXPECT_EQ(MessageOf([] { TSingleFormulaValue(u"x").AsNumber(); }),
              u"Formula value is of type StringValue and should be of type Number");
    // Written out instead of using MessageOf because the error code is compared too. FAIL leaves
    // the test at once if the read does not throw.
    try {
        TSingleFormulaValue(1.0).AsBoolean();
        FAIL();
    } catch (const ETabuloCoreException& e) {
        EXPECT_EQ(e.ErrorCode(), 0);
        EXPECT_EQ(e.Message(), u"Formula value is of type Number and should be of type Boolean");
    }
    // Halves round to the even neighbour: 7.5 gives 8, but 6.5 gives 6 and not 7.
    EXPECT_EQ(ErrorStoredAs(7.5).AsError(), 8);
    EXPECT_EQ(ErrorStoredAs(6.5).AsError(), 6);
    // A code too large for an integer throws instead of wrapping to some other error.
    EXPECT_THROW(ErrorStoredAs(1e300).AsError(), ERangeError);
    // ToInt32 cuts toward zero, unlike the rounding of error codes above: -2.9 gives -2, not -3.
    EXPECT_EQ(TSingleFormulaValue(-2.9).ToInt32(), -2);
    // 3e9 lies above 2147483647, the largest 32-bit integer.
    EXPECT_THROW(TSingleFormulaValue(3e9).ToInt32(), ERangeError);
    EXPECT_TRUE(TSingleFormulaValue(true).AsBoolean());
    EXPECT_EQ(TSingleFormulaValue::FromDateTime(45000.5).AsDateTime(), 45000.5);
    EXPECT_EQ(TSingleFormulaValue(TAverageValue::Create(10, 4)).AsAverage(), TAverageValue::Create(10, 4));

    TXls3DRange r = TXls3DRange::Create(1, 3, 1, 1, 2, 2);
    EXPECT_EQ(TSingleFormulaValue::FromRange3D(r).AsRange3D(), r);
    TSingleFormulaValue broken = TSingleFormulaValue::FromRange3D(r);
    // The range is rebuilt from its stored corner addresses, so with one of them gone the read has
    // to throw.
    broken.Addresses.pop_back();
    EXPECT_THROW(broken.AsRange3D(), ERangeError);

    // Clear changes the kind only; ClearAll empties everything.
    TSingleFormulaValue s(u"abc");
    s.Clear();
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_EQ(s.StringValue, u"abc");
    s.ClearAll();
    EXPECT_EQ(s.StringValue, u"");
}

TEST(FormulaValue, SingleValueEquality) {
    TAddress a1 = TAddress::Create(nullptr, 1, 1, 1), b2 = TAddress::Create(nullptr, 1, 2, 2);
    EXPECT_EQ(TSingleFormulaValue::FromAddresses(a1, b2, true), TSingleFormulaValue::FromAddresses(a1, b2, true));
    // The flag that tells a range from a list of addresses takes part in equality, even when the
    // addresses match.
    EXPECT_NE(TSingleFormulaValue::FromAddresses(a1, b2, true), TSingleFormulaValue::FromAddresses(a1, b2, false));
    EXPECT_NE(TSingleFormulaValue(u"a"), TSingleFormulaValue(u"A"));
    // Error codes are compared after rounding, so 6.6 equals 7.
    EXPECT_EQ(ErrorStoredAs(6.6), ErrorStoredAs(7));
    TSingleFormulaValue t(true), t2(true);
    // A boolean does not use Number, so a leftover there must not make two TRUE values differ.
    t2.Number = 5;
    EXPECT_EQ(t, t2);
    // The addresses of the range survive Clear, yet the value equals a fresh empty one: for empty
    // values the leftover data is not compared.
    TSingleFormulaValue cleared = TSingleFormulaValue::FromRange3D({});
    cleared.Clear();
    EXPECT_EQ(cleared, TSingleFormulaValue());
    EXPECT_EQ(TSingleFormulaValue::MissingArg(), TSingleFormulaValue::MissingArg());
    EXPECT_NE(TSingleFormulaValue::MissingArg(), TSingleFormulaValue());
    TSingleFormulaValue odd;
    // A kind the comparison does not know is unequal even to itself.
    odd.ValueType = 11;
    EXPECT_NE(odd, odd);
    EXPECT_TRUE(TAddress::Clear().IsNull());
    // A name is enough to make an address count as present, although its numbers are all -1.
    EXPECT_FALSE(TAddress::CreateFull(nullptr, u"n", -1, -1, -1).IsNull());
}

TEST(FormulaValue, SingleValueText) {
    test::TFakeWorkbook wb;
    wb.Sheets = {u"Sheet1", u"My Sheet"};
    // Prints the quotient, 10 / 4 = 2.5. With a count of zero the text is the division error, and
    // nothing is thrown.
    EXPECT_EQ(TSingleFormulaValue(TAverageValue::Create(10, 4)).ToString(), u"2.5");
    EXPECT_EQ(TSingleFormulaValue(TAverageValue::Create(10, 0)).ToString(), u"#DIV/0!");
    EXPECT_EQ(TSingleFormulaValue(false).ToString(), u"FALSE");
    EXPECT_EQ(TSingleFormulaValue(fe_NA).ToString(), u"#N/A");
    // The sum is 0.30000000000000004 as a double, so the text must be rounded to fewer digits to
    // read 0.3.
    EXPECT_EQ(TSingleFormulaValue(0.1 + 0.2).ToString(), u"0.3");
    EXPECT_EQ(TSingleFormulaValue(1e20).ToString(), u"1E20");
    EXPECT_EQ(TSingleFormulaValue::MissingArg().ToString(), u"");
    // Serial day 45292 is 1 January 2024.
    EXPECT_EQ(TSingleFormulaValue::FromDateTime(45292).ToString(), u"1/1/2024");

    // With a workbook set, the text takes the sheet name from it and quotes a name that contains a
    // space. The address with a null workbook further down prints just its cell.
    TAddress a = TAddress::Create(&wb, 1, 1, 1), b = TAddress::Create(&wb, 1, 2, 2), c = TAddress::Create(&wb, 2, 3, 3);
    EXPECT_EQ(TSingleFormulaValue::FromAddresses(a, b, true).ToString(), u"Sheet1!A1:Sheet1!B2");
    EXPECT_EQ(TSingleFormulaValue::FromAddressArray({a, b, c}, false).ToString(),
              u"Sheet1!A1, Sheet1!B2, 'My Sheet'!C3");
    EXPECT_EQ(TSingleFormulaValue::FromAddress(TAddress::Create(nullptr, 1, 4, 2)).ToString(), u"B4");
    EXPECT_EQ(TSingleFormulaValue::FromRange3D(TXls3DRange::Create(1, 3, 1, 1, 2, 2)).ToString(), u"[1:3!A1:B2");
    TSingleFormulaValue odd;
    // Unlike equality, which refuses an unknown kind, printing gives a fixed text for it.
    odd.ValueType = 42;
    EXPECT_EQ(odd.ToString(), u"ERROR");
}

TEST(FormulaValue, KindsAndReaders) {
    TFormulaValue s = TFormulaValue::FromString(u"x");
    EXPECT_EQ(s.ValueType, fvSingle);
    EXPECT_TRUE(s.IsString());
    // A string held inline and an array larger than one cell fail a number read with different
    // messages, so callers can tell the two cases apart.
    EXPECT_EQ(MessageOf([&] { s.AsNumber(); }), u"Wrong formula type.");
    EXPECT_EQ(s.AsString(), u"x");
    EXPECT_EQ(MessageOf([] { TFormulaValue::FromDouble(1).AsString(); }),
              u"Formula value is an array. Expecting simple type.");

    // An array of one cell reads like the number inside it and reports that number's kind, yet
    // IsArray still holds. A wrong read therefore complains about the item's kind, not about the
    // array.
    TFormulaValueArray2 one = NewFormulaValueArray(1, 1);
    (*one)[0][0] = TSingleFormulaValue(5.0);
    TFormulaValue arr = TFormulaValue::FromArray(one);
    EXPECT_EQ(arr.AsNumber(), 5);
    EXPECT_TRUE(arr.IsNumber());
    EXPECT_TRUE(arr.IsArray());
    EXPECT_EQ(arr.ValueKind(), fvNumber);
    EXPECT_EQ(MessageOf([&] { arr.AsBoolean(); }), u"Formula value is of type Number and should be of type Boolean");
    TFormulaValue tall = TFormulaValue::CreateArray(2, 1);
    EXPECT_EQ(MessageOf([&] { tall.AsNumber(); }), u"Formula value is an array. Expecting simple type.");
    // An array with two cells is not empty even though both cells are.
    EXPECT_FALSE(tall.IsEmpty());
    EXPECT_FALSE(tall.IsSingle());

    // A value that is not an array has length 1 whatever dimension is asked for, while an array
    // rejects dimension 2.
    EXPECT_EQ(TFormulaValue::FromDouble(3).GetLength(2), 1);
    EXPECT_EQ(MessageOf([&] { tall.GetLength(2); }), u"Dimension must be 0 or 1");
    EXPECT_EQ(tall.GetLength(0), 2);
    EXPECT_EQ(tall.GetLength(1), 1);
    // A null array counts as one row of zero columns, so a loop over its cells does nothing.
    EXPECT_EQ(FormulaValueArrayLength(nullptr, 0), 1);
    EXPECT_EQ(FormulaValueArrayLength(nullptr, 1), 0);
    EXPECT_EQ(MessageOf([] { FormulaValueArrayLength(nullptr, -1); }), u"Dimension must be 0 or 1");

    EXPECT_EQ(TFormulaValue::FromError(fe_REF).AsError(), 23);
    EXPECT_TRUE(TFormulaValue::FromBoolean(true).AsBoolean());
    EXPECT_EQ(TFormulaValue::FromDateTime(2.5).AsDateTime(), 2.5);
    EXPECT_EQ(TFormulaValue(7.9).ToInt32(), 7);
    EXPECT_TRUE(TFormulaValue::MissingArg().IsMissingArg());
    EXPECT_TRUE(TFormulaValue::FromArray(nullptr).IsEmpty());
    EXPECT_TRUE(TFormulaValue::FromAddress(TAddress::Create(nullptr, 1, 1, 1)).IsCellAddress());
    EXPECT_TRUE(TFormulaValue::FromTwoAddresses({}, {}, true).IsCellRange());
    EXPECT_TRUE(TFormulaValue::FromAverage(TAverageValue::Create(1, 1)).IsAverage());
    // Wrapping a single value unpacks a boolean into its own inline kind, while a string stays
    // behind the single kind.
    EXPECT_EQ(TFormulaValue(TSingleFormulaValue(true)).ValueType, fvBoolean);
    EXPECT_EQ(TFormulaValue(TSingleFormulaValue(u"s")).ValueType, fvSingle);
}

TEST(FormulaValue, ArraysAndItems) {
    TFormulaValue v = TFormulaValue::CreateArray(2, 2);
    v.SetItem(1, 1, TSingleFormulaValue(4.0));
    TFormulaValue copy = v;
    copy.SetItem(0, 1, TSingleFormulaValue(2.0)); // the array is shared between copies
    EXPECT_EQ(v.GetItem(0, 1).AsNumber(), 2);
    // Rows and columns count from 0, so in a 2 by 2 array row 2 and column 2 are the first ones
    // out of range.
    EXPECT_THROW(v.GetItem(2, 0), ERangeError);
    EXPECT_THROW(v.SetItem(0, 2, TSingleFormulaValue()), ERangeError);

    // CopyArray duplicates the cells, so the write to the copy leaves the original's cell empty.
    // Given null, it still returns an array with one row.
    TFormulaValueArray2 deep = TFormulaValue::CopyArray(v.Values);
    (*deep)[0][0] = TSingleFormulaValue(9.0);
    EXPECT_TRUE(v.GetItem(0, 0).IsEmpty());
    EXPECT_EQ(TFormulaValue::CopyArray(nullptr)->size(), 1u);

    TFormulaValue n = TFormulaValue::FromDouble(1);
    // Reading an inline value ignores the position, but writing accepts only row 0 and column 0.
    EXPECT_EQ(n.GetItem(5, 5).AsNumber(), 1);
    EXPECT_THROW(n.SetItem(0, 1, TSingleFormulaValue()), ERangeError);
    // Setting the item replaces the kind along with the data: the number turns into a string and
    // then back into a number.
    n.SetItem(0, 0, TSingleFormulaValue(u"s"));
    EXPECT_EQ(n.AsString(), u"s");
    n.SetItem(0, 0, TSingleFormulaValue(3.0));
    EXPECT_EQ(n.ValueType, fvNumber);

    // ToArray wraps an inline value in a new array of one cell, except that an empty value gives
    // null. ArrayOrNil does not wrap and gives null for anything inline.
    EXPECT_EQ(TFormulaValue::Empty().ToArray(), nullptr);
    EXPECT_EQ((*TFormulaValue::FromBoolean(true).ToArray())[0][0], TSingleFormulaValue(true));
    EXPECT_EQ(TFormulaValue::FromString(u"a").ArrayOrNil(), nullptr);
    EXPECT_NE(v.ArrayOrNil(), nullptr);
    EXPECT_EQ(TFormulaValue::FromString(u"a").ToSingleValue(), TSingleFormulaValue(u"a"));
    EXPECT_TRUE(TFormulaValue::FromArray(nullptr).ToSingleValue().IsEmpty());
}

TEST(FormulaValue, TryToDouble) {
    // Starts at -1 so that the 0 written by a failed conversion can be seen.
    double d = -1;
    EXPECT_FALSE(TFormulaValue::FromDateTime(5).TryToDouble(d, true));
    EXPECT_EQ(d, 0);
    EXPECT_TRUE(TFormulaValue::Empty().TryToDouble(d, false));
    EXPECT_EQ(d, 0);
    EXPECT_TRUE(TFormulaValue::FromBoolean(true).TryToDouble(d, false));
    EXPECT_EQ(d, 1);
    // The text is parsed with the comma as thousands separator, giving 1234.5.
    EXPECT_TRUE(TFormulaValue::FromString(u"1,234.5").TryToDouble(d, false));
    EXPECT_EQ(d, 1234.5);
    EXPECT_FALSE(TFormulaValue::FromString(u"abc").TryToDouble(d, false));
    EXPECT_FALSE(TFormulaValue::FromError(7).TryToDouble(d, false));
    TFormulaValueArray2 one = NewFormulaValueArray(1, 1);
    (*one)[0][0] = TSingleFormulaValue(5.0);
    // The last argument decides whether an array of one cell may be read as its item: false
    // refuses it, true gives 5.
    EXPECT_FALSE(TFormulaValue::FromArray(one).TryToDouble(d, false));
    EXPECT_TRUE(TFormulaValue::FromArray(one).TryToDouble(d, true));
    EXPECT_EQ(d, 5);
}

TEST(FormulaValue, EqualityIsAsymmetric) {
    TFormulaValue inlineEmpty = TFormulaValue::Empty();
    TFormulaValue arrayOfEmpty = TFormulaValue::CreateArray(1, 1);
    // An inline empty value on the left does not look inside the array, but an array of one cell
    // on the left unwraps itself first. Swapping the operands can therefore change the answer.
    EXPECT_FALSE(inlineEmpty.Equals(arrayOfEmpty));
    EXPECT_TRUE(arrayOfEmpty.Equals(inlineEmpty));

    EXPECT_TRUE(TFormulaValue(2.0).Equals(TFormulaValue(2.0)));
    // The same number as a date is another kind, so the two differ.
    EXPECT_FALSE(TFormulaValue(2.0).Equals(TFormulaValue::FromDateTime(2.0)));
    EXPECT_TRUE(TFormulaValue(u"a").Equals(TFormulaValue(u"a")));
    EXPECT_FALSE(TFormulaValue(u"a").Equals(TFormulaValue(u"b")));
    EXPECT_TRUE(TFormulaValue::FromArray(nullptr).Equals(TFormulaValue::FromArray(nullptr)));

    TFormulaValue a = TFormulaValue::CreateArray(2, 2), b = TFormulaValue::CreateArray(2, 2);
    EXPECT_TRUE(a.Equals(b));
    b.SetItem(1, 0, TSingleFormulaValue(1.0));
    EXPECT_FALSE(a.Equals(b));
    EXPECT_FALSE(a.Equals(TFormulaValue::CreateArray(2, 3)));
    // Ragged rows never read past a row's end.
    TFormulaValueArray2 ragged = NewFormulaValueArray(2, 2);
    (*ragged)[1].pop_back();
    // The second row has one cell here against two in the other array, which already makes them
    // unequal.
    EXPECT_FALSE(a.Equals(TFormulaValue::FromArray(ragged)));
}

TEST(FormulaValue, TextForms) {
    TFormulaValue row = TFormulaValue::CreateArray(1, 3);
    row.SetItem(0, 0, TSingleFormulaValue(u"a"));
    row.SetItem(0, 1, TSingleFormulaValue(true));
    row.SetItem(0, 2, TSingleFormulaValue(2.0));
    // Each row is one group in parentheses, with its items in their own text form. A null array
    // prints bare braces, and an inline value has none.
    EXPECT_EQ(row.ToString(), u"{(a, TRUE, 2)}");
    TFormulaValue square = TFormulaValue::CreateArray(2, 2);
    square.SetItem(0, 0, TSingleFormulaValue(1.0));
    square.SetItem(0, 1, TSingleFormulaValue(2.0));
    square.SetItem(1, 0, TSingleFormulaValue(3.0));
    square.SetItem(1, 1, TSingleFormulaValue(4.0));
    EXPECT_EQ(square.ToString(), u"{(1, 2), (3, 4)}");
    EXPECT_EQ(TFormulaValue::FromArray(nullptr).ToString(), u"{}");
    EXPECT_EQ(TFormulaValue::FromString(u"hi").ToString(), u"hi");
    EXPECT_EQ(TFormulaValue::FromError(fe_DIV0).ToString(), u"#DIV/0!");
    EXPECT_EQ(TFormulaValue::FromBoolean(false).ToString(), u"FALSE");
    EXPECT_EQ(TFormulaValue(-1.5).ToString(), u"-1.5");
    EXPECT_EQ(TFormulaValue::MissingArg().ToString(), u"");
}

// The first number is the sum and the second the count. Add adds both: 1 + 3 = 4 and 2 + 4 = 6.
TEST(FormulaValue, AverageAccumulator) {
    EXPECT_EQ(TAverageValue::Add({1, 2}, {3, 4}), TAverageValue::Create(4, 6));
    // An accumulator of zeros is the starting point and yields the other side unchanged.
    // Multiplying by its zero sum would lose the 3.
    EXPECT_EQ(TAverageValue::CombineProduct({0, 0}, {3, 4}), TAverageValue::Create(3, 4));
    // The sums multiply and the counts add: 2 * 3 = 6 and 1 + 4 = 5.
    EXPECT_EQ(TAverageValue::CombineProduct({2, 1}, {3, 4}), TAverageValue::Create(6, 5));
    // One more than the largest 64-bit count throws instead of wrapping to a negative number.
    EXPECT_THROW(TAverageValue::Add({1, INT64_MAX}, {1, 1}), EIntOverflow);
}
