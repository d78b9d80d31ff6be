#include <gtest/gtest.h>

#include "Source/Core/Foundation/Utf.h"

using namespace tabulo;

TEST(Utf, Utf16ToUtf8AfterAnAsciiRun) {
    struct TCase {
        std::u16string Text;
        std::string Utf8;
    } cases[] = {
        {u"", ""},
        {u"plain ascii", "plain ascii"},
        {u"Wei\u00DFtanne", "Wei\xC3\x9Ftanne"},
        {u"12 \u20AC", "12 \xE2\x82\xAC"},
        {u"\u00E9t\u00E9", "\xC3\xA9t\xC3\xA9"},
        {u"a\U0001F600b", "a\xF0\x9F\x98\x80" "b"},
        // Unpaired halves of a surrogate pair become U+FFFD, wherever they stand.
        {std::u16string(u"ab") + char16_t(0xD800), "ab\xEF\xBF\xBD"},
        {std::u16string(1, char16_t(0xDC00)) + u"z", "\xEF\xBF\xBDz"},
        {std::u16string(u"x") + char16_t(0xD83D) + u"y", "x\xEF\xBF\xBDy"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ToUtf8(c.Text), c.Utf8);
    }
}
