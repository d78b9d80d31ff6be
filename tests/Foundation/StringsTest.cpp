#include <gtest/gtest.h>

#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/FormatSettings.h"
#include "Source/Core/Foundation/Strings.h"
#include "common/TestUtil.h"

using namespace tabulo;

TEST(Strings, ComparisonKinds) {
    // "Ä"/"ä": only the ASCII letters fold under kinds 1 and 5; the locale kinds know the rest.
    const std::u16string AUml = u"\u00C4", aUml = u"\u00E4";
    EXPECT_FALSE(StringEquals(AUml, aUml, 0));
    EXPECT_FALSE(StringEquals(AUml, aUml, 1));
    EXPECT_FALSE(StringEquals(AUml, aUml, 2));
    EXPECT_TRUE(StringEquals(AUml, aUml, 3));
    EXPECT_FALSE(StringEquals(AUml, aUml, 4));
    EXPECT_FALSE(StringEquals(AUml, aUml, 5));
    EXPECT_TRUE(StringEquals(u"Sheet1", u"SHEET1", 1));
    EXPECT_TRUE(StringEquals(u"Sheet1", u"SHEET1", 5));
    EXPECT_FALSE(StringEquals(u"a", u"a", 6));
    // Composed and decomposed forms are one text to the locale kinds.
    EXPECT_TRUE(StringEquals(u"\u00E9", u"e\u0301", 2));

    EXPECT_LT(StringCompare(u"abc", u"ABD", 5), 0);
    EXPECT_LT(StringCompare(u"abc", u"ABD", 1), 0);
    EXPECT_GT(StringCompare(u"abc", u"ABD", 0), 0); // "a" > "A" by code unit
    EXPECT_EQ(StringCompare(u"abc", u"xyz", 6), 0);
    EXPECT_LT(StringCompare(u"_", u"a", 1), 0);   // folding goes to lower case
    EXPECT_EQ(StringCompare(u"a", std::u16string(u"a\0", 2), 4), 0);
    EXPECT_LT(StringCompare(u"a", u"ab", 4), 0);
    EXPECT_LT(StringCompare(u"a", u"B", 2), 0);     // collation order, not code units
    EXPECT_LT(StringCompare(u"a", u"A", 2), 0);
    EXPECT_EQ(StringCompare(u"a", u"A", 3), 0);
    EXPECT_LT(StringCompare(u"\u00E4", u"b", 3), 0);
    EXPECT_GT(StringCompare(u"\u00E4", u"b", 0), 0);

    EXPECT_EQ(StringCompareSubstrings(u"xabc", 1, u"ABCD", 0, 3, 1), 0);
    EXPECT_LT(StringCompareSubstrings(u"xab", 1, u"ABCD", 0, 3, 1), 0); // cut short at the end
    EXPECT_THROW(StringCompareSubstrings(u"ab", 3, u"ab", 0, 1, 0), ERangeError);
}

TEST(Strings, Searching) {
    EXPECT_EQ(StringIndexOf(u"abc", u"", 0), 0);
    EXPECT_EQ(StringIndexOfFrom(u"abc", u"", 2, 0), 2);
    EXPECT_EQ(StringIndexOf(u"aXbx", u"x", 0), 3);
    EXPECT_EQ(StringIndexOf(u"aXbx", u"x", 1), 1);
    EXPECT_EQ(StringIndexOf(u"aXbx", u"x", 2), 3); // kind 2 searches exactly
    EXPECT_EQ(StringIndexOf(u"\u00E4\u00C4", u"\u00C4", 1), 1);
    EXPECT_EQ(StringIndexOf(u"b\u00E4", u"\u00C4", 3), 1);
    EXPECT_EQ(StringIndexOf(u"stra\u00DFe", u"E", 3), 5); // positions survive the case mapping
    EXPECT_EQ(StringIndexOfFrom(u"abab", u"ab", 1, 0), 2);
    EXPECT_THROW(StringIndexOfFrom(u"ab", u"a", 3, 0), ERangeError);
    EXPECT_EQ(StringIndexOfFromCount(u"abab", u"b", 2, 0, 2), 3);
    EXPECT_EQ(StringIndexOfFromCount(u"abab", u"b", 2, 0, 1), -1);
    EXPECT_EQ(StringLastIndexOf(u"abab", u"AB", 1), 2);
    EXPECT_EQ(StringLastIndexOf(u"abab", u"c", 0), -1);
    EXPECT_EQ(StringLastIndexOfFrom(u"abab", u"ab", 1, 0), 0);
    EXPECT_EQ(StringLastIndexOfFrom(u"abab", u"ab", 2, 0), 2);
    EXPECT_THROW(StringLastIndexOfFrom(u"ab", u"a", 2, 0), ERangeError);
    EXPECT_EQ(StringPos(u"abc", u""), 0);
    EXPECT_EQ(StringIndexOfAny(u"a,b;c", u";,"), 1);
    EXPECT_EQ(StringIndexOfAnyFrom(u"a,b;c", u";,", 2), 3);
    EXPECT_EQ(StringIndexOfAnyFrom(u"a,b", u",", 9), -1);
    EXPECT_EQ(StringLastIndexOfAny(u"a,b,c", u",", -1), 3);
    EXPECT_EQ(StringLastIndexOfAny(u"a,b,c", u",", 3), 1);

    EXPECT_TRUE(StringStartsWithComparison(u"\u00C4pfel", u"\u00E4P", 3));
    EXPECT_TRUE(StringStartsWithComparison(u"\u00C4pfel", u"\u00E4P", 1));
    EXPECT_FALSE(StringStartsWithComparison(u"\u00C4pfel", u"\u00E4P", 2));
    EXPECT_FALSE(StringStartsWithComparison(u"\u00C4pfel", u"\u00E4P", 0));
    EXPECT_TRUE(StringEndsWithComparison(u"Book.XLSX", u".xlsx", 5));
    EXPECT_FALSE(StringEndsWithComparison(u"Book.XLSX", u".xlsx", 4));
    EXPECT_FALSE(StringEndsWithComparison(u"x", u"xx", 3));
    EXPECT_TRUE(StringStartsWith(u"abc", u"ab"));
    EXPECT_FALSE(StringEndsWith(u"abc", u"B"));
}

TEST(Strings, Editing) {
    EXPECT_EQ(StringReplace(u"aaa", u"aa", u"b"), u"ba");
    EXPECT_EQ(StringReplace(u"abc", u"", u"x"), u"abc");
    std::u16string s = u"abcdef";
    StringRemove(s, 1, 2);
    EXPECT_EQ(s, u"adef");
    EXPECT_THROW(StringRemove(s, 2, 3), ERangeError);
    StringInsert(s, 4, u"!");
    EXPECT_EQ(s, u"adef!");
    EXPECT_THROW(StringInsert(s, 6, u"?"), ERangeError);
    EXPECT_EQ(StringSubstring(u"abcdef", 2, 3), u"cde");
    EXPECT_THROW(StringSubstring(u"abc", 2, 2), ERangeError);
    EXPECT_EQ(StringSubstringFrom(u"abc", 3), u"");
    EXPECT_EQ(StringPadLeft(u"7", 3, u'0'), u"007");
    EXPECT_EQ(StringPadLeft(u"1234", 3, u'0'), u"1234");
    EXPECT_EQ(StringToChar(u""), u'\uFFFF');
    EXPECT_EQ(StringToChar(u"ab"), u'\uFFFF');
    EXPECT_EQ(StringToChar(u"a"), u'a');
    EXPECT_EQ(StringToUpperInvariant(u"ab\u00E4"), u"AB\u00E4");
    EXPECT_EQ(StringToUpperCulture(u"ab\u00E4", true), u"AB\u00C4");
    EXPECT_EQ(StringToLowerCulture(u"AB\u00C4", false), u"ab\u00C4");
    EXPECT_EQ(StringToUpperByCulture(u"\u00DF\u00E4", 1), u"\u00DF\u00C4"); // one character stays one
    EXPECT_EQ(StringToUpperByCulture(u"a\u00E4", 0), u"A\u00E4");
}

TEST(Strings, Splitting) {
    using V = TStringArray;
    EXPECT_EQ(StringSplit(u"a,,b", u","), (V{u"a", u"", u"b"}));
    EXPECT_EQ(StringSplit(u",a,", u","), (V{u"", u"a", u""}));
    EXPECT_EQ(StringSplit(u"", u","), (V{u""}));
    EXPECT_EQ(StringSplit(u"a b", u""), (V{u"a b"}));
    EXPECT_EQ(StringSplitOptions(u"a,,b", u",", true), (V{u"a", u"b"}));
    EXPECT_EQ(StringSplitOptions(u"a,,b", u",", false), (V{u"a", u"", u"b"}));
    EXPECT_EQ(StringSplitOptions(u" a  b", u"", true), (V{u"a", u"b"}));
    // Removing empty pieces removes a trailing one too.
    EXPECT_EQ(StringSplitOptions(u"a b ", u"", true), (V{u"a", u"b"}));
    EXPECT_EQ(StringSplitOptions(u"a\t\u3000b", u"", true), (V{u"a", u"b"}));
    EXPECT_EQ(StringSplitOptions(u"", u"", true), V{});

    const V a = {u"x", u"y"}, b = {u"x", u"z"}, c = {u"x"};
    EXPECT_EQ(CompareStringArrays(a, a), 0);
    EXPECT_EQ(CompareStringArrays(a, b), -1);
    EXPECT_EQ(CompareStringArrays(a, c), 1);
    EXPECT_EQ(CompareStringArrays({}, c), -1);
    EXPECT_EQ(CompareStringArrays({}, {}), 0);
}

TEST(Strings, GuidsEscapesAndPaths) {
    TGuid g{0x00112233, 0x4455, 0x6677, {0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}};
    EXPECT_EQ(GuidToString(g), u"00112233-4455-6677-8899-aabbccddeeff");
    EXPECT_EQ(GuidToBracedString(TGuid{}), u"{00000000-0000-0000-0000-000000000000}");

    EXPECT_EQ(PercentDecode(u"a%20b"), u"a b");
    EXPECT_EQ(PercentDecode(u"%E2%82%AC"), u"\u20AC");
    EXPECT_EQ(PercentDecode(u"%F0%9F%98%80!"), u"\U0001F600!");
    EXPECT_EQ(PercentDecode(u"caf%e9"), u"caf\u00E9");           // not UTF-8: the byte itself
    EXPECT_EQ(PercentDecode(u"%E2%82x"), u"\u00E2\u0082x");       // a cut sequence: single bytes
    EXPECT_EQ(PercentDecode(u"%C0%AF"), u"\u00C0\u00AF");         // overlong form: single bytes
    EXPECT_EQ(PercentDecode(u"%ED%A0%80"), u"\u00ED\u00A0\u0080"); // encoded surrogate: single bytes
    EXPECT_EQ(PercentDecode(u"plain"), u"plain");
    EXPECT_THROW(PercentDecode(u"a%2"), EConvertError);
    EXPECT_THROW(PercentDecode(u"a%zz"), EConvertError);
    EXPECT_THROW(PercentDecode(u"%"), EConvertError);

    EXPECT_EQ(MakeRelativePath(u"xl/worksheets/sheet1.xml", u"xl/media/image1.png"), u"../media/image1.png");
    EXPECT_EQ(MakeRelativePath(u"xl/workbook.xml", u"xl/styles.xml"), u"styles.xml");
    EXPECT_EQ(MakeRelativePath(u"/xl/workbook.xml", u"/docProps/app.xml"), u"../docProps/app.xml");
    EXPECT_EQ(MakeRelativePath(u"a.xml", u"/b.xml"), u"b.xml");
    EXPECT_EQ(MakeRelativePath(u"xl/a/b/c.xml", u"xl/a/b/c.xml"), u"c.xml");

    TUri uri = TUri::Create(u"http://x/", 2);
    EXPECT_EQ(uri.ToString(), u"http://x/");
    EXPECT_EQ(uri.Kind, 2);
}

namespace {
struct TCharCase {
    char16_t c;
    bool digit, letter, letterOrDigit, white;
    int lower, upper;
};
const TCharCase CharCases[] = {
#include "StringsCharCases.inc"
};
} // namespace

TEST(Strings, CharacterClassesMatchUnicodeData) {
    for (const TCharCase& k : CharCases) {
        SCOPED_TRACE(testing::Message() << std::hex << "U+" << static_cast<int>(k.c));
        EXPECT_EQ(CharIsDigit(k.c), k.digit);
        EXPECT_EQ(CharIsLetter(k.c), k.letter);
        EXPECT_EQ(CharIsLetterOrDigit(k.c), k.letterOrDigit);
        EXPECT_EQ(CharIsWhiteSpace(k.c), k.white);
        if (k.lower >= 0) {
            EXPECT_EQ(CharToLower(k.c), k.lower);
        }
        if (k.upper >= 0) {
            EXPECT_EQ(CharToUpper(k.c), k.upper);
        }
    }
    EXPECT_EQ(CharToUpper(0xD800), 0xD800);
    EXPECT_EQ(CharToLowerCulture(u'A', 1), u'a');
}

TEST(Strings, CodePoints) {
    const std::u16string s = u"a\U0001F600\xDC00";
    EXPECT_FALSE(StringIsSurrogatePairAt(s, 0));
    EXPECT_TRUE(StringIsSurrogatePairAt(s, 1));
    EXPECT_FALSE(StringIsSurrogatePairAt(s, 2));
    EXPECT_FALSE(StringIsSurrogatePairAt(s, 3));
    EXPECT_THROW(StringIsSurrogatePairAt(s, 4), EArgumentOutOfRangeException);
    EXPECT_THROW(StringIsSurrogatePairAt(s, -1), EArgumentOutOfRangeException);
    EXPECT_EQ(CharCodePointAt(s, 1), U'\U0001F600');
    EXPECT_EQ(CharCodePointAt(s, 3), 0xDC00u); // a lone surrogate is its own value
    EXPECT_THROW(CharCodePointAt(s, 4), ERangeError);
    EXPECT_EQ(CharFromCodePoint(0x1F600), u"\U0001F600");
    EXPECT_EQ(CharFromCodePoint(0x41), u"A");
    EXPECT_THROW(CharFromCodePoint(0x110000), EArgumentOutOfRangeException);
    EXPECT_THROW(CharFromCodePoint(0xD800), EArgumentOutOfRangeException);
    EXPECT_THROW(CharFromCodePoint(-1), EArgumentOutOfRangeException);
}

TEST(Strings, WildcardMatches) {
    struct Case {
        const char16_t* pattern;
        const char16_t* text;
        int kind;
        bool general;
        bool expected;
    };
    const Case cases[] = {
        {u"a*c", u"abbc", 3, false, true},
        {u"a?c", u"abbc", 3, false, false},
        {u"a??c", u"abbc", 3, false, true},
        {u"a~*c", u"a*c", 3, false, true},
        {u"a~*c", u"abc", 3, false, false},
        {u"a~b", u"a~b", 3, false, true},
        {u"a~b", u"ab", 3, true, true},
        {u"a~b", u"a~b", 3, true, false},
        {u"~~", u"~", 3, true, true},
        {u"a~", u"a", 3, true, true}, // a "~" that ends the pattern is dropped
        {u"", u"", 3, false, true},
        {u"", u"a", 3, false, false},
        {u"*", u"", 3, false, true},
        {u"**", u"anything", 3, false, true},
        {u"A*", u"abc", 3, false, true},
        {u"A*", u"abc", 0, false, false},
        {u"*\u00C4", u"x\u00E4", 3, false, true},
        {u"*\u00C4", u"x\u00E4", 1, false, false},
        {u"*b*b*", u"abcbd", 3, false, true},
        {u"*b*b*", u"abcd", 3, false, false},
        {u"a*b", u"ab", 3, false, true},
        {u"a*b", u"abab", 3, false, true},
        {u"ab*ab", u"ab", 3, false, false}, // the end segment may not reuse the start
        {u"*?b", u"b", 3, false, false},
        {u"*?b", u"ab", 3, false, true},
        {u"*x?z*", u"axyxyz", 3, false, true}, // a failed candidate resumes one character on
        // A "?" must always take a character, also at the end of a segment.
        {u"ab?*", u"ab", 3, false, false},
        {u"ab?*", u"abc", 3, false, true},
        {u"*a?", u"a", 3, false, false},
        {u"?", u"", 3, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(test::U8(c.pattern) + " / " + test::U8(c.text));
        EXPECT_EQ(WildcardMatches(c.pattern, c.text, c.kind, c.general), c.expected);
    }
}

TEST(Strings, WildcardIndexOf) {
    EXPECT_EQ(WildcardIndexOf(u"b*", u"abc", 0, 3), 1);
    EXPECT_EQ(WildcardIndexOf(u"*c", u"abc", 0, 3), 0);
    EXPECT_EQ(WildcardIndexOf(u"B", u"abc", 0, 3), 1);
    EXPECT_EQ(WildcardIndexOf(u"*d", u"abc", 0, 3), -1);
    EXPECT_EQ(WildcardIndexOf(u"", u"abc", 0, 3), 0);
    EXPECT_EQ(WildcardIndexOf(u"a?", u"a", 0, 3), -1);
    EXPECT_EQ(WildcardIndexOf(u"a?", u"xab", 0, 3), 1);
    EXPECT_EQ(WildcardIndexOf(u"?b", u"abab", 2, 3), 2);
    EXPECT_EQ(WildcardIndexOf(u"~*", u"a*b", 0, 3), 1);
    EXPECT_EQ(WildcardIndexOf(u"a", u"abca", 1, 3), 3);
    // A match found from start never begins before it, a leading "*" included.
    EXPECT_EQ(WildcardIndexOf(u"*c", u"abc", 2, 3), 2);
    EXPECT_THROW(WildcardIndexOf(u"a", u"abc", 4, 3), ERangeError);
}

TEST(Strings, LocaleKindsFollowTheCultureInForce) {
    auto turkish = TTabuloFormatSettings::Create(u"tr-TR");
    ASSERT_TRUE(turkish);
    EXPECT_EQ(StringIndexOf(u"D\u0130YARBAKIR", u"i", 3), 8); // "i" upper-cases to "I" here
    {
        TCultureScope scope(*turkish);
        EXPECT_EQ(StringIndexOf(u"D\u0130YARBAKIR", u"i", 3), 1); // and to dotted "\u0130" in Turkish
        EXPECT_EQ(StringToUpperCulture(u"istanbul", true), u"\u0130STANBUL");
        EXPECT_EQ(StringToUpperCulture(u"istanbul", false), u"ISTANBUL");
        EXPECT_TRUE(StringEquals(u"\u0131", u"I", 3));
    }
    EXPECT_EQ(StringToUpperCulture(u"istanbul", true), u"ISTANBUL");
}
