/*
 * Checks the conversion of integers to Roman numerals from one table of form, number and expected
 * text. Form 0 gives the longest spelling of 499, CDXCIX, and forms 1 to 4 shorten it step by step
 * down to ID.
 */
#include <gtest/gtest.h>

#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Values/Roman.h"

using namespace tabulo;

TEST(Roman, AllForms) {
    struct Case {
        int form, number;
        const char16_t* text;
    };
    const Case cases[] = {
        {0, 1999, u"MCMXCIX"}, {0, 3999, u"MMMCMXCIX"}, {0, 4, u"IV"}, {0, 0, u""}, {0, 4000, u"MMMM"},
        {0, 499, u"CDXCIX"},   {1, 499, u"LDVLIV"},     {2, 499, u"XDIX"}, {3, 499, u"VDIV"}, {4, 499, u"ID"},
        {0, 999, u"CMXCIX"},   {1, 999, u"LMVLIV"},     {2, 999, u"XMIX"}, {3, 999, u"VMIV"}, {4, 999, u"IM"},
        {1, 45, u"VL"},        {1, 49, u"VLIV"},        {2, 49, u"IL"},    {7, 1999, u"MCMXCIX"},
        {-1, 14, u"XIV"},      {4, 1, u"I"},            {4, 3998, u"MMMVMIII"},
    };
    for (const auto& c : cases) EXPECT_EQ(ToRoman(c.form, c.number), c.text) << c.form << " " << c.number;
    // Zero gives an empty text, but a negative number throws.
    EXPECT_THROW(ToRoman(0, -1), EArgumentException);
}
