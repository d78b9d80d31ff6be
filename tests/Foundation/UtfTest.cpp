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

TEST(Utf, Utf8ToUtf16WithMalformedSequences) {
    const std::u16string bad(1, char16_t(0xFFFD));
    struct TCase {
        std::string Utf8;
        std::u16string Text;
    } cases[] = {
        {"", u""},
        {"plain ascii", u"plain ascii"},
        {"Wei\xC3\x9Ftanne", u"Wei\u00DFtanne"},
        {"12 \xE2\x82\xAC", u"12 \u20AC"},
        {"a\xF0\x9F\x98\x80" "b", u"a\U0001F600b"},
        {"\xF0\x9F\x98\x80\xF0\x9F\x98\x80", u"\U0001F600\U0001F600"},
        // Each byte that starts no whole sequence is one U+FFFD; the bytes after it are read anew.
        {"\x80\x80\xBF", bad + bad + bad},
        {"a\xC3", u"a" + bad},
        {"\xE2\x82" "x", bad + bad + u"x"},
        {"\xC0\xAF", bad},                 // overlong: one replacement for the whole sequence
        {"\xED\xA0\x80", bad},             // an encoded surrogate half
        {"\xF4\x90\x80\x80", bad},         // past U+10FFFF
        {"\xFF\xFE" "z", bad + bad + u"z"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FromUtf8(c.Utf8), c.Text) << c.Utf8;
    }
}

// Every length around the eight-byte blocks (the last block overlaps the one before it), bytes of
// 0x80 and above included, and nothing written past the room given.
TEST(Utf, WidenLatin1AtEveryLengthAroundTheBlocks) {
    for (size_t n = 0; n <= 35; ++n) {
        std::string bytes(n, '\0');
        for (size_t i = 0; i < n; ++i)
            bytes[i] = static_cast<char>(0x41 + i * 37 % 0xBF);
        std::u16string out(n + 1, u'#');
        WidenLatin1(bytes.data(), n, out.data());
        for (size_t i = 0; i < n; ++i)
            ASSERT_EQ(out[i], static_cast<char16_t>(static_cast<unsigned char>(bytes[i])))
                << "length " << n << " at " << i;
        EXPECT_EQ(out[n], u'#') << "length " << n;
    }
}
