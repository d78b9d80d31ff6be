/*
 * Fixes the exact values of the string hash, the packed short-string keys, the combined hashes and
 * the keyword lookups. Part of it is checked by static_assert, so a changed hash stops the build
 * before a test runs. Exact numbers matter because the functions can be evaluated at compile time,
 * and constants built from them would no longer match.
 */
#include <gtest/gtest.h>

#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/Hash.h"
#include "common/TestUtil.h"

using namespace tabulo;

// The published vectors of the library's string hash, usable at compile time.
static_assert(MurmurHash3String(u"0") == static_cast<int32_t>(0x16F162E0));
// 0xF879CC33 does not fit a signed 32-bit integer, so the literal is unsigned and the cast brings
// it to the negative value the hash returns.
static_assert(MurmurHash3String(u"1") == static_cast<int32_t>(0xF879CC33));
static_assert(MurmurHash3String(u"true") == static_cast<int32_t>(0xE58CE4C0));
static_assert(MurmurHash3StringSwitch(u"color") == static_cast<int32_t>(0xF73471C6));
static_assert(MurmurHash3String(u"") == 0);

TEST(Hash, PackShortStringKey) {
    // The first character ends up in the highest byte: c is 0x63 and s is 0x73, giving 0x6373.
    static_assert(PackShortStringKey(u"cs") == 0x6373);
    EXPECT_EQ(PackShortStringKey(u"gd"), 0x6764u);
    EXPECT_EQ(PackShortStringKey(u"rPr"), 0x725072u);
    EXPECT_EQ(PackShortStringKey(u"path"), 0x70617468u);
    EXPECT_EQ(PackShortStringKey(u"spPr"), 0x73705072u);
    // Five or more characters can therefore collide: the a (0x61) is added onto the byte that
    // holds e.
    EXPECT_EQ(PackShortStringKey(u"abcde"), PackShortStringKey(u"bcde") + 0x61); // the shift of 32 wraps to 0
    // Characters after the eighth are ignored.
    EXPECT_EQ(PackShortStringKey(u"abcdefgh"), PackShortStringKey(u"abcdefghijk"));
    EXPECT_EQ(PackShortStringKey(u"\u0163s"), 0x6373u); // only the low bytes count
    EXPECT_EQ(PackShortStringKey(u""), 0u);
}

TEST(Hash, Combining) {
    EXPECT_EQ(HashCoder::HashString(u""), 0);
    EXPECT_EQ(HashCoder::HashStringIgnoreCase(u"ABC"), MurmurHash3String(u"abc"));
    EXPECT_EQ(HashCoder::HashStringIgnoreCase(u"\u00C4B"), MurmurHash3String(u"\u00E4b"));
    EXPECT_EQ(HashCoder::HashBytes({}), 0);
    // The two zeros differ in their sign bit but compare equal, so they must share a hash.
    EXPECT_EQ(HashCoder::HashDouble(0.0), HashCoder::HashDouble(-0.0));
    EXPECT_EQ(HashCoder::HashDouble(3.0), HashCoder::HashDouble(3.0));
    EXPECT_NE(HashCoder::HashDouble(3.0), HashCoder::HashDouble(6.0)); // same mantissa, other exponent
    const int32_t values[] = {1, 2, 3};
    // Combining starts from 17 and folds the values in order; the array and the variadic forms
    // must reproduce this loop.
    int32_t h = 17;
    for (int32_t v : values)
        h = HashCoder::Combine(h, v);
    EXPECT_EQ(HashCoder::CombineInt32Array(values), h);
    EXPECT_EQ(HashCoder::GetHash(int32_t(1), int32_t(2), int32_t(3)), h);
    // A bool enters as 1 and a string enters through its own hash.
    EXPECT_EQ(HashCoder::GetHash(true, std::u16string(u"x")),
              HashCoder::Combine(HashCoder::Combine(17, 1), MurmurHash3String(u"x")));
}

TEST(Hash, KeywordLookups) {
    // A word keeps its number across lists, as color does with 52 in two of them, and 0 means not
    // found.
    EXPECT_EQ(LookupHtmlFontAttribute(u"color"), 52);
    EXPECT_EQ(LookupHtmlStyleProperty(u"color"), 52);
    EXPECT_EQ(LookupHtmlTag(u"color"), 0); // each lookup knows its own list only
    EXPECT_EQ(LookupHtmlColorName(u"yellow"), 112);
    EXPECT_EQ(LookupHtmlFontSizeKeyword(u"small"), 94);
    EXPECT_EQ(LookupHtmlTag(u"small"), 94);
    // A closing tag is an entry of its own: "/h3" is 11 while "h3" is 68.
    EXPECT_EQ(LookupHtmlTag(u"/h3"), 11);
    EXPECT_EQ(LookupHtmlTag(u"h3"), 68);
    EXPECT_EQ(LookupFontWeightKeyword(u"normal"), 81);
    EXPECT_EQ(LookupFontStyleKeyword(u"normal"), 81);
    EXPECT_EQ(LookupFontStyleKeyword(u"bold"), 0);
    EXPECT_EQ(LookupCellInfoType(u"filename"), 57);
    EXPECT_EQ(LookupTableSpecifierKeyword(u"#this row"), 24);
    EXPECT_EQ(LookupBuiltInName(u"_xlnm.Print_Titles"), 40);
    EXPECT_EQ(LookupBuiltInName(u"_xlnm.print_titles"), 0); // texts are taken as given
    EXPECT_EQ(LookupBooleanKeyword(u"off"), 83);
}

TEST(Hash, ParseBooleanKeyword) {
    for (const char16_t* t : {u"0", u"false", u"off"})
        EXPECT_FALSE(ParseBooleanKeyword(t));
    for (const char16_t* t : {u"1", u"on", u"true"})
        EXPECT_TRUE(ParseBooleanKeyword(t));
    try {
        // Matching is case-sensitive, so "TRUE" is rejected with core error 1 although "true" is
        // accepted.
        ParseBooleanKeyword(u"TRUE");
        FAIL();
    } catch (const ETabuloCoreException& e) {
        EXPECT_EQ(e.ErrorCode(), 1);
        EXPECT_EQ(e.Message(), u"Invalid cell value: \"TRUE\"");
    }
}
