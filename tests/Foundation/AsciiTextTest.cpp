/*
 * Checks ASCII-only trimming, case mapping and case-blind comparison on UTF-16 and UTF-8 text. The
 * larger tests walk a table whose rows hold an input and the results wanted from it, so a new case
 * is usually just a new row. The rows pin one shared rule: characters outside ASCII pass through
 * untouched, unless a caller's own predicate names them. The static_asserts also require the
 * functions to stay usable at compile time.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "Source/Core/Foundation/AsciiText.h"

using namespace tabulo;
using namespace std::string_view_literals;

namespace {

// The result columns run from the widest blank set to the narrowest, so within a row a result can
// only stay equal or grow from left to right.
struct TTrimCase {
    std::u16string_view Text;
    std::u16string_view Controls, XmlSpace, SpaceTab, Space;
};

// What each blank set takes off; the sets differ on purpose (see TAsciiBlanks).
constexpr TTrimCase TrimCases[] = {
    {u"", u"", u"", u"", u""},
    {u" ", u"", u"", u"", u""},
    {u" \t\r\n ", u"", u"", u"\r\n", u"\t\r\n"},
    {u"a", u"a", u"a", u"a", u"a"},
    {u"  a b  ", u"a b", u"a b", u"a b", u"a b"},
    {u"\ta\t", u"a", u"a", u"a", u"\ta\t"},
    {u"\na\r", u"a", u"a", u"\na\r", u"\na\r"},
    // Form feed and the other controls are blanks only to Controls.
    {u"\x0C" u"a\x01", u"a", u"\x0C" u"a\x01", u"\x0C" u"a\x01", u"\x0C" u"a\x01"},
    {u"\0a\0"sv, u"a", u"\0a\0"sv, u"\0a\0"sv, u"\0a\0"sv},
    // Non-ASCII white space is left alone by every set.
    {u"\u00A0a\u3000", u"\u00A0a\u3000", u"\u00A0a\u3000", u"\u00A0a\u3000", u"\u00A0a\u3000"},
    {u" \u00A0 ", u"\u00A0", u"\u00A0", u"\u00A0", u"\u00A0"},
    {u"\x7F", u"\x7F", u"\x7F", u"\x7F", u"\x7F"},
};

// Cuts each UTF-16 unit to its low byte, so U+3000 becomes 0x00. That loss is acceptable only
// because the result labels failures and is never compared.
std::string Narrow(std::u16string_view s) { return std::string(s.begin(), s.end()); }

} // namespace

TEST(AsciiText, TrimTakesOffTheBlanksOfItsSet) {
    for (const TTrimCase& c : TrimCases) {
        SCOPED_TRACE(Narrow(c.Text));
        // Without a template argument the call must match the Controls column, which pins Controls
        // as the default set.
        EXPECT_EQ(TrimAscii(c.Text), c.Controls);
        EXPECT_EQ(TrimAscii<TAsciiBlanks::XmlSpace>(c.Text), c.XmlSpace);
        EXPECT_EQ(TrimAscii<TAsciiBlanks::SpaceTab>(c.Text), c.SpaceTab);
        EXPECT_EQ(TrimAscii<TAsciiBlanks::Space>(c.Text), c.Space);
    }
}

TEST(AsciiText, TrimOfUtf8LeavesBytesAbove0x7FAlone) {
    // In a signed char the bytes of U+00A0 (C2 A0) and U+0085 (C2 85) are negative, and so below ' '.
    struct {
        std::string_view Text, Trimmed;
    } cases[] = {
        {"", ""},
        {" \t\r\n", ""},
        {" 12 ", "12"},
        {"\xC2\xA0" "1\xC2\x85", "\xC2\xA0" "1\xC2\x85"},
        {" \xC2\xA0 ", "\xC2\xA0"},
        {"\x80", "\x80"},
        {"\xFF x \xFF", "\xFF x \xFF"},
    };
    for (const auto& c : cases) {
        // One Trimmed column serves both sets because no row holds a control character other than
        // tab, CR and LF, the point where the two would differ.
        EXPECT_EQ(TrimAscii(c.Text), c.Trimmed);
        EXPECT_EQ(TrimAscii<TAsciiBlanks::XmlSpace>(c.Text), c.Trimmed);
    }
    EXPECT_EQ(TrimAsciiStart("  =A1 "), "=A1 ");
    // 0x01 goes as well, so trimming the start follows the Controls set and not just white space.
    EXPECT_EQ(TrimAsciiStart(" \x01 "), "");
    EXPECT_EQ(TrimAsciiStart("\xC2\xA0x"), "\xC2\xA0x");
    EXPECT_EQ(TrimAsciiStart(""), "");
}

TEST(AsciiText, TrimIsAViewIntoTheText) {
    const std::u16string text = u"  ab  ";
    const std::u16string_view t = TrimAscii(text);
    // The result points two units into text, so nothing was copied and text must outlive the view.
    EXPECT_EQ(t.data(), text.data() + 2);
    EXPECT_EQ(t.size(), 2u);
    static_assert(TrimAscii(std::string_view(" x ")) == "x");
    static_assert(TrimAscii<TAsciiBlanks::Space>(std::u16string_view(u"\t")) == u"\t");
}

TEST(AsciiText, TrimWhereTakesAnySet) {
    // The predicate replaces the built-in sets, so U+00A0 does come off here, unlike in the tables
    // above.
    const auto nbspOrSpace = [](char16_t c) { return c == u' ' || c == 0xA0; };
    EXPECT_EQ(TrimWhere(std::u16string_view(u"\u00A0 a\u00A0"), nbspOrSpace), u"a");
    EXPECT_EQ(TrimWhere(std::u16string_view(u"\u00A0\u00A0"), nbspOrSpace), u"");
    EXPECT_EQ(TrimWhere(std::u16string_view(u""), nbspOrSpace), u"");
    EXPECT_EQ(TrimWhere(std::string_view("xxaxx"), [](char c) { return c == 'x'; }), "a");
}

TEST(AsciiText, CaseMapsOnlyAsciiLetters) {
    struct {
        // '@' and '[' sit directly beside A-Z, '`' and '{' directly beside a-z, so a range bound
        // that is off by one fails on these rows.
        char16_t C, Lower, Upper;
    } cases[] = {
        {u'A', u'a', u'A'}, {u'Z', u'z', u'Z'}, {u'a', u'a', u'A'}, {u'z', u'z', u'Z'},
        {u'@', u'@', u'@'}, {u'[', u'[', u'['}, {u'`', u'`', u'`'}, {u'{', u'{', u'{'},
        {u'0', u'0', u'0'}, {0, 0, 0},
        // Latin-1 and beyond keep their case, and so do the Turkic dotted and dotless i.
        {0xC4, 0xC4, 0xC4}, {0xE4, 0xE4, 0xE4}, {0x130, 0x130, 0x130}, {0x131, 0x131, 0x131},
        {0x212A, 0x212A, 0x212A}, // KELVIN SIGN folds to k elsewhere, not here
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AsciiToLower(c.C), c.Lower) << int(c.C);
        EXPECT_EQ(AsciiToUpper(c.C), c.Upper) << int(c.C);
    }
    EXPECT_EQ(AsciiLowerCase(u"Sheet1 ÄB"), u"sheet1 Äb");
    EXPECT_EQ(AsciiUpperCase(u"Sheet1 äb"), u"SHEET1 äB");
    EXPECT_EQ(AsciiUpperCase(u""), u"");
}

TEST(AsciiText, EqualsIgnoreCaseFoldsOnlyAsciiLetters) {
    // '@' (0x40) and '`' (0x60) differ by 0x20 just as 'A' and 'a' do, so a comparison that merely
    // ignored that bit would wrongly call them equal.
    struct {
        std::u16string_view A, B;
        bool Equal;
    } cases[] = {
        {u"", u"", true},
        {u"", u"a", false},
        {u"Workbook", u"WORKBOOK", true},
        {u"Workbook", u"workbooK", true},
        {u"Book", u"Books", false},
        {u"@", u"`", false}, // neighbours of the letters do not fold
        {u"[", u"{", false},
        {u"\u00C4", u"\u00E4", false},
        {u"k", u"\u212A", false},
        {u"i", u"\u0130", false},
        {u"a\u00E4", u"A\u00E4", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AsciiEqualsIgnoreCase(c.A, c.B), c.Equal) << Narrow(c.A) << " / " << Narrow(c.B);
        // Swapping the arguments must not change the answer, which matters most for the rows of
        // unequal length.
        EXPECT_EQ(AsciiEqualsIgnoreCase(c.B, c.A), c.Equal);
    }
    static_assert(AsciiEqualsIgnoreCase(u"ABC", u"abc"));
}
