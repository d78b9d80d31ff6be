/*
 * Decodes small byte strings with the text reader and compares the results as UTF-8. Lines builds
 * a fresh reader over a memory stream and drains it line by line, while the later checks drive one
 * reader through single characters, Rest and Skip.
 */
#include <gtest/gtest.h>

#include "Source/XlsAdapter/Xlsx/TabuloStreamReader.h"
#include "XlsxTestUtil.h"

using namespace tabulo;
using namespace tabulo::test;

namespace {
std::vector<std::string> Lines(const std::string& bytes, bool detect, int32_t codePage, int32_t* used = nullptr) {
    TMemoryStream s(Bytes(bytes));
    TTabuloStreamReader r(s, detect, codePage);
    std::vector<std::string> out;
    while (!r.EndOfStream()) out.push_back(U8(r.ReadLine()));
    if (used) *used = r.CodePage();
    return out;
}
} // namespace

TEST(TabuloStreamReader, MarksAndLines) {
    using V = std::vector<std::string>;
    int32_t used = 0;
    EXPECT_EQ(Lines("a\r\nb\rc\nd", false, 65001), (V{"a", "b", "c", "d"}));
    // The second CR pairs with the LF, so one empty line follows "a" and none comes after the
    // final line end.
    EXPECT_EQ(Lines("a\r\r\n", false, 65001), (V{"a", ""}));
    EXPECT_EQ(Lines("\xef\xbb\xbf\xc3\xa9", true, 1252, &used), (V{"\xc3\xa9"}));
    EXPECT_EQ(used, 65001);
    // Without detection a mark that is not the fallback's own stays as data.
    EXPECT_EQ(Lines("\xef\xbb\xbfx", false, 1252), (V{"\xc3\xaf\xc2\xbb\xc2\xbfx"}));
    // The explicit length keeps the embedded zero bytes, and the split literal stops the hex
    // escape from swallowing the "a".
    EXPECT_EQ(Lines(std::string("\xff\xfe" "a\0\r\0\n\0b\0", 10), false, 1200, &used), (V{"a", "b"}));
    EXPECT_EQ(Lines(std::string("\xfe\xff\0a\0b", 6), true, 1252, &used), (V{"ab"}));
    EXPECT_EQ(used, 1201);
    EXPECT_EQ(Lines("\xe9t\xe9", false, 1252), (V{"\xc3\xa9t\xc3\xa9"}));
    EXPECT_EQ(Lines("ab", true, 1252), (V{"ab"}));  // fewer than three bytes: nothing detected

    TMemoryStream s(Bytes("xy"));
    TTabuloStreamReader r(s, true, 65001);
    EXPECT_EQ(r.Peek(), u'x');
    EXPECT_EQ(r.Read(), u'x');
    EXPECT_EQ(r.Read(), u'y');
    EXPECT_EQ(r.Read(), -1);
    EXPECT_EQ(ErrorOf([&] { r.ReadToEnd(); }), "Method not implemented.");
}

TEST(TabuloStreamReader, RestAndSkipStayInsideTheText) {
    TMemoryStream s(Bytes("\xef\xbb\xbf" "ab\xc3\xa9" "cd"));
    TTabuloStreamReader r(s, true, 1252);
    EXPECT_EQ(r.Read(), u'a');
    EXPECT_EQ(r.Rest(), u"b\u00E9cd");
    // Skip counts decoded characters, not bytes: "b" and "é" are two, though they take three
    // bytes. Rest before it consumed nothing.
    r.Skip(2);
    EXPECT_EQ(r.Peek(), u'c');
    r.Skip(100); // no further than the end
    EXPECT_TRUE(r.EndOfStream());
    EXPECT_EQ(r.Rest(), u"");
    EXPECT_EQ(r.Read(), -1);
    r.Close();
    r.Skip(1);
    EXPECT_EQ(r.Rest(), u"");
}
