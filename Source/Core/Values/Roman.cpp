/*
 * Writes a number as a Roman numeral by repeatedly taking the largest table value that still fits
 * and appending its symbol. The form only selects the table: the more subtractive pairs it holds,
 * the shorter the result can be. The loop relies on each table being ascending and starting with
 * 1.
 */
#include "Source/Core/Values/Roman.h"

#include <algorithm>
#include <span>

#include "Source/Core/Foundation/Errors.h"

namespace tabulo {

namespace {

struct TRomanEntry {
    int32_t Value;
    const char16_t* Symbol;
};

// Each form adds subtractive pairs to the one before it; values ascend.
constexpr TRomanEntry Form0[] = {{1, u"I"},   {4, u"IV"},   {5, u"V"},   {9, u"IX"},  {10, u"X"},
                                 {40, u"XL"}, {50, u"L"},   {90, u"XC"}, {100, u"C"}, {400, u"CD"},
                                 {500, u"D"}, {900, u"CM"}, {1000, u"M"}};
// Adds VL, VC, LD and LM. 499 is CDXCIX in the classic form and LDVLIV here (450 + 45 + 4).
constexpr TRomanEntry Form1[] = {{1, u"I"},    {4, u"IV"},  {5, u"V"},    {9, u"IX"},   {10, u"X"},  {40, u"XL"},
                                 {45, u"VL"},  {50, u"L"},  {90, u"XC"},  {95, u"VC"},  {100, u"C"}, {400, u"CD"},
                                 {450, u"LD"}, {500, u"D"}, {900, u"CM"}, {950, u"LM"}, {1000, u"M"}};
// Adds IL, IC, XD and XM, so 499 becomes XDIX (490 + 9).
constexpr TRomanEntry Form2[] = {{1, u"I"},    {4, u"IV"},   {5, u"V"},    {9, u"IX"},   {10, u"X"},   {40, u"XL"},
                                 {45, u"VL"},  {49, u"IL"},  {50, u"L"},   {90, u"XC"},  {95, u"VC"},  {99, u"IC"},
                                 {100, u"C"},  {400, u"CD"}, {450, u"LD"}, {490, u"XD"}, {500, u"D"},  {900, u"CM"},
                                 {950, u"LM"}, {990, u"XM"}, {1000, u"M"}};
// Adds VD and VM, so 499 becomes VDIV (495 + 4).
constexpr TRomanEntry Form3[] = {{1, u"I"},    {4, u"IV"},   {5, u"V"},    {9, u"IX"},   {10, u"X"},   {40, u"XL"},
                                 {45, u"VL"},  {49, u"IL"},  {50, u"L"},   {90, u"XC"},  {95, u"VC"},  {99, u"IC"},
                                 {100, u"C"},  {400, u"CD"}, {450, u"LD"}, {490, u"XD"}, {495, u"VD"}, {500, u"D"},
                                 {900, u"CM"}, {950, u"LM"}, {990, u"XM"}, {995, u"VM"}, {1000, u"M"}};
// Adds ID and IM, so 499 is the single pair ID.
constexpr TRomanEntry Form4[] = {{1, u"I"},    {4, u"IV"},   {5, u"V"},    {9, u"IX"},   {10, u"X"},   {40, u"XL"},
                                 {45, u"VL"},  {49, u"IL"},  {50, u"L"},   {90, u"XC"},  {95, u"VC"},  {99, u"IC"},
                                 {100, u"C"},  {400, u"CD"}, {450, u"LD"}, {490, u"XD"}, {495, u"VD"}, {499, u"ID"},
                                 {500, u"D"},  {900, u"CM"}, {950, u"LM"}, {990, u"XM"}, {995, u"VM"}, {999, u"IM"},
                                 {1000, u"M"}};

// The spans refer to constant arrays of static lifetime, so they stay valid after the return.
std::span<const TRomanEntry> Table(int32_t form) {
    switch (form) {
    case 1: return Form1;
    case 2: return Form2;
    case 3: return Form3;
    case 4: return Form4;
    default: return Form0;
    }
}

} // namespace

std::u16string ToRoman(int32_t form, int32_t number) {
    if (number < 0) throw EArgumentException(u"Roman numerals are written for non-negative numbers only");
    std::span<const TRomanEntry> table = Table(form);
    std::u16string result;
    int32_t rest = number;
    // For 0 the loop is not entered. Each round subtracts at least 1, so it ends, but above 1000
    // it takes off only 1000 at a time, and the text grows with the number.
    while (rest >= 1) {
        // The largest value not above what remains.
        auto it = std::upper_bound(table.begin(), table.end(), rest,
                                   [](int32_t v, const TRomanEntry& e) { return v < e.Value; });
        // Stepping back is valid because rest is at least 1 and the first entry is 1, so
        // upper_bound cannot return the beginning.
        const TRomanEntry& e = *(it - 1);
        result += e.Symbol;
        rest -= e.Value;
    }
    return result;
}

} // namespace tabulo
