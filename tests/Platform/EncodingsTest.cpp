/*
 * Tests the conversion of text between code pages and UTF-16 through the static TCodePages calls,
 * the encoding objects made by TEncoding::Create, and LazyEncoding with the strings it converts
 * later. The first two tests run over tables whose rows come from included .inc files, decoding
 * each row and, in the first, encoding it back where the row allows. The others use byte sequences
 * written in place to pin down substitution, fallback, names, preambles and the moment a converter
 * is opened.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Platform/Text/CodePages.h"
#include "Source/Core/Foundation/Encodings.h"
#include "common/TestUtil.h"

using namespace tabulo;

namespace {

struct TCodePageCase {
    int codePage;
    std::vector<uint8_t> bytes;
    std::vector<char16_t> text;
    // False where encoding the text need not give the same bytes again; such a row checks decoding
    // only.
    bool roundTrip;
};

// The rows are aggregate initialisers, so the order of the fields above has to match the included
// file.
const TCodePageCase CodePageCases[] = {
#include "CodePageCases.inc"
};

struct TStrictCase {
    int codePage;
    std::vector<uint8_t> bytes;
    // How many bytes are taken before the first sequence that fails; text holds what those bytes
    // give.
    size_t decoded;
    std::vector<char16_t> text;
};

const TStrictCase StrictCases[] = {
#include "StrictDecodeCases.inc"
};

} // namespace

TEST(Encodings, CodePagesAgreeWithPythonCodecs) {
    int index = 0;
    for (const TCodePageCase& c : CodePageCases) {
        SCOPED_TRACE(testing::Message() << "case " << index++ << ", code page " << c.codePage);
        const std::u16string expected(c.text.begin(), c.text.end());
        const std::u16string decoded = TCodePages::Decode(c.codePage, c.bytes);
        // Stops the test on a length mismatch, as the loop below indexes both strings by the
        // expected size.
        ASSERT_EQ(decoded.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i)
            ASSERT_EQ(static_cast<int>(decoded[i]), static_cast<int>(expected[i])) << "at " << i;
        const auto enc = TEncoding::Create(c.codePage);
        EXPECT_EQ(enc->GetString(c.bytes), expected);
        if (c.roundTrip) {
            EXPECT_EQ(enc->GetBytes(expected), c.bytes);
        }
    }
}

TEST(Encodings, DecodeWholeStopsWherePythonsStrictCodecsFail) {
    for (const TStrictCase& c : StrictCases) {
        SCOPED_TRACE(testing::Message() << "code page " << c.codePage << ", " << c.bytes.size() << " bytes");
        // The "<" shows that DecodeWhole appends and keeps what the string already holds.
        std::u16string text = u"<";
        EXPECT_EQ(TCodePages::DecodeWhole(c.codePage, c.bytes, text), c.decoded);
        EXPECT_EQ(text, u"<" + std::u16string(c.text.begin(), c.text.end()));
    }
    // The pages ICU converts stop alike (HZ: an escape of no meaning, where Python's codec stops
    // too), and their converter reads on as before.
    const auto hz = TEncoding::Create(52936);
    std::u16string text;
    // ~{ enters two-byte mode, 0! is U+554A and ~} leaves the mode, so 6 of the 8 bytes are taken
    // and ~x is left.
    EXPECT_EQ(hz->AppendWholeString(std::vector<uint8_t>{'~', '{', '0', '!', '~', '}', '~', 'x'}, text), 6u);
    EXPECT_EQ(text, u"\u554A");
    // The same object is used after the early stop, so leftover state would show; the bad escape
    // gives U+FFFD and x is still read.
    EXPECT_EQ(hz->GetString(std::vector<uint8_t>{'~', '{', '0', '!', '~', '}', '~', 'x'}), u"\u554A\uFFFDx");
}

TEST(Encodings, UnmappableCharactersAndFallback) {
    EXPECT_EQ(TCodePages::Encode(1252, u"\u20AC\u00E4\u4E2D"), std::string("\x80\xE4?"));
    // The surrogate pair is one character, so it becomes one question mark, not two.
    EXPECT_EQ(TCodePages::Encode(1252, u"x\U0001F600y"), std::string("x?y"));
    EXPECT_EQ(TCodePages::Encode(932, u"x\U0001F600y"), std::string("x?y"));
    // Stateful encodings end in their initial state.
    EXPECT_EQ(TCodePages::Encode(50220, u"\u3042a"), std::string("\x1B$B$\"\x1B(Ba"));
    EXPECT_EQ(TCodePages::Decode(50220, std::vector<uint8_t>{0x1B, '$', 'B', '$', '"', 0x1B, '(', 'B', 'a'}),
              u"\u3042a");

    // A code page nobody can convert decodes as Windows-1252.
    EXPECT_FALSE(TCodePages::IsSupported(29001));
    EXPECT_FALSE(TCodePages::IsSupported(4242));
    EXPECT_EQ(TCodePages::Decode(4242, std::vector<uint8_t>{0x80}), u"\u20AC");
    EXPECT_FALSE(TEncoding::Create(4242)->IsNative());
    // Pages iconv lacks come from ICU.
    EXPECT_TRUE(TCodePages::IsSupported(720));
    EXPECT_EQ(TCodePages::Decode(10006, std::vector<uint8_t>{0xC1}), u"\u039D"); // as Python's mac_greek
    EXPECT_EQ(TCodePages::Decode(52936, std::vector<uint8_t>{'~', '{', '0', '!', '~', '}'}), u"\u554A");
    for (int cp : {37, 437, 850, 874, 932, 936, 949, 950, 1200, 1201, 1250, 1251, 1252, 1253, 1254, 1255, 1256,
                   1257, 1258, 1361, 10000, 10007, 12000, 20127, 20866, 21866, 28591, 28605, 51949, 54936, 65000,
                   65001, 57002})
        EXPECT_TRUE(TCodePages::IsSupported(cp)) << cp;
    // 3D D8 00 DE, low byte first, is the pair D83D DE00, which is U+1F600.
    EXPECT_EQ(TCodePages::Decode(1200, std::vector<uint8_t>{'a', 0, 0x3D, 0xD8, 0, 0xDE}), u"a\U0001F600");
    EXPECT_EQ(TCodePages::Decode(65001, std::vector<uint8_t>{0xE2, 0x82, 0xAC, 0xFF}), u"\u20AC\uFFFD");
}

TEST(Encodings, WebNamesAndPreambles) {
    EXPECT_EQ(EncodingWebName(1252), u"Windows-1252");
    // Pages 50220 and 50222 share a name, so a name does not lead back to a single page.
    EXPECT_EQ(EncodingWebName(50222), u"iso-2022-jp");
    EXPECT_EQ(EncodingWebName(50220), u"iso-2022-jp");
    EXPECT_EQ(EncodingWebName(437), u"IBM437");
    EXPECT_EQ(EncodingWebName(932), u"shift_jis");
    EXPECT_EQ(EncodingWebName(65001), u"utf-8");
    EXPECT_EQ(EncodingWebName(57011), u"x-iscii-pa");
    EXPECT_EQ(EncodingWebName(1), u"");
    EXPECT_EQ(EncodingWebName(*TEncoding::Create(1250)), u"windows-1250");
    EXPECT_EQ(TEncoding::Create(65001)->GetPreamble(), (std::vector<uint8_t>{0xEF, 0xBB, 0xBF}));
    EXPECT_EQ(TEncoding::Create(1200)->GetPreamble(), (std::vector<uint8_t>{0xFF, 0xFE}));
    TUnicodeEncodingNoBom noBom;
    EXPECT_TRUE(noBom.GetPreamble().empty());
    EXPECT_EQ(noBom.GetBytes(u"a\u00E4"), (std::vector<uint8_t>{'a', 0, 0xE4, 0}));
    char16_t buf[2];
    // The buffer has room for two of the three characters; the result is the number written.
    EXPECT_EQ(noBom.GetChars(std::vector<uint8_t>{'a', 0, 'b', 0, 'c', 0}, buf, 2), 2u);
    EXPECT_EQ(buf[1], u'b');
    EXPECT_EQ(noBom.GetCharCount(std::vector<uint8_t>{'a', 0, 'b', 0}), 2);
    EXPECT_EQ(TEncoding::Create(65001)->GetByteCount(u"\u20AC"), 3);
}

TEST(Encodings, LazyEncodingOpensTheConverterOnlyWhenNeeded) {
    LazyEncoding lazy(1252);
    EXPECT_FALSE(lazy.IsUtf16());
    EXPECT_EQ(lazy.GetString(std::vector<uint8_t>{'a', 'b', 'c'}), u"abc");
    // ASCII bytes need no converter; 0xE9 below is the first byte that does.
    EXPECT_FALSE(lazy.HasEncoding());
    EXPECT_EQ(lazy.GetString(std::vector<uint8_t>{'c', 'a', 'f', 0xE9}), u"caf\u00E9");
    EXPECT_TRUE(lazy.HasEncoding());
    // The second argument is the number of bytes to convert; asking for more than there are
    // throws.
    EXPECT_EQ(lazy.GetString(std::vector<uint8_t>{'x', 'y'}, 1), u"x");
    EXPECT_EQ(lazy.GetString(std::vector<uint8_t>{}, 0), u"");
    EXPECT_THROW(lazy.GetString(std::vector<uint8_t>{'x'}, 2), ERangeError);
    EXPECT_TRUE(LazyEncoding(1200).IsUtf16());

    LazyEncoding cp1251(1251);
    // The flag tells two-byte text (true) from bytes in the code page (false). Trailing zeros are
    // dropped in both.
    EXPECT_EQ(TUnconvertedString::Create({'a', 'b', 'c', 0, 0}, false).ToString(cp1251), u"abc");
    EXPECT_EQ(TUnconvertedString::Create({0xC0, 0}, false).ToString(cp1251), u"\u0410");
    EXPECT_EQ(TUnconvertedString::Create({'a', 0, 0, 0}, true).ToString(cp1251), u"a");
    // Five bytes: the units 0x0410 and 0, then an odd byte that must not add a character.
    EXPECT_EQ(TUnconvertedString::Create({0x10, 0x04, 0, 0x00, 0}, true).ToString(cp1251), u"\u0410");
    EXPECT_EQ(TUnconvertedString::Create({0, 0, 0}, false).ToString(cp1251), u"");
    EXPECT_EQ(TUnconvertedString::Create({}, true).ToString(cp1251), u"");
}
