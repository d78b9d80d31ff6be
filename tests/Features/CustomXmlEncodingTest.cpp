/*
 * Checks how a custom XML part's bytes are matched to a code page and turned into UTF-16 text. One
 * test runs whole parts through detection and decoding, while the other two exercise the steps
 * separately: the encoding named in the XML declaration, and the byte order seen in the leading
 * bytes. Each test loops over a table of cases and adds a trace per row, so a failed expectation
 * names its row.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Source/XlsAdapter/Features/CustomXmlEncoding.h"

using namespace tabulo;

namespace {

// The literal converts to a string_view that ends at its first NUL, so data with zero bytes must
// be given as a byte list or through Utf16Le.
std::vector<uint8_t> Bytes(std::string_view s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// Writes each code unit low byte first, so U+03A9 becomes A9 03.
std::vector<uint8_t> Utf16Le(std::u16string_view s, bool bom) {
    std::vector<uint8_t> b;
    if (bom) b = {0xFF, 0xFE};
    for (char16_t c : s) {
        b.push_back(static_cast<uint8_t>(c & 0xFF));
        b.push_back(static_cast<uint8_t>(c >> 8));
    }
    return b;
}

} // namespace

TEST(CustomXmlEncoding, DetectsAndDecodesParts) {
    struct TCase {
        const char* what;
        std::vector<uint8_t> data;
        int32_t codePage;
        std::u16string text;
    };
    // A byte-order mark stays in the decoded text as U+FEFF. An unknown declared name falls back
    // to the code page the bytes suggest, 1200 for the "bogus" row, and the decoded text still
    // shows the name as written.
    const TCase cases[] = {
        {"UTF-8 with a byte-order mark keeps U+FEFF", Bytes("\xEF\xBB\xBF<a>\xC3\xA9</a>"), 65001, u"\uFEFF<a>\u00E9</a>"},
        {"UTF-16LE with a byte-order mark", Utf16Le(u"<a>\u03A9</a>", true), 1200, u"\uFEFF<a>\u03A9</a>"},
        // The first '>' is the last byte: its character's tail lies past the data.
        {"UTF-16LE cut after '>'", {0xFF, 0xFE, 0x3C, 0x00, 0x61, 0x00, 0x3E}, 1200, u"\uFEFF<a?"},
        {"UTF-16LE without a mark", Utf16Le(u"<?xml version=\"1.0\"?><a/>", false), 1200,
         u"<?xml version=\"1.0\"?><a/>"},
        {"windows-1252 declared in single quotes",
         Bytes("<?xml version='1.0' encoding='windows-1252'?><a>\xE9\x80</a>"), 1252,
         u"<?xml version='1.0' encoding='windows-1252'?><a>\u00E9\u20AC</a>"},
        {"unknown declared encoding", Bytes("<?xml version=\"1.0\" encoding=\"x-no-such\"?><a>\xC3\xA9</a>"), 65001,
         u"<?xml version=\"1.0\" encoding=\"x-no-such\"?><a>\u00E9</a>"},
        {"unknown declared encoding behind a UTF-16 byte order", Utf16Le(u"<?xml encoding=\"bogus\"?><a/>", false),
         1200, u"<?xml encoding=\"bogus\"?><a/>"},
        {"declaration without an encoding", Bytes("<?xml version=\"1.0\"?><a encoding='utf-16'/>"), 65001,
         u"<?xml version=\"1.0\"?><a encoding='utf-16'/>"},
        {"UTF-32LE with a byte-order mark", {0xFF, 0xFE, 0, 0, 0x3C, 0, 0, 0, 0x61, 0, 0, 0, 0x3E, 0, 0, 0}, 12000,
         u"\uFEFF<a>"},
        // Too short to tell a UTF-16 byte order.
        {"a part of 4 bytes", {0x3C, 0x00, 0x61, 0x00}, 65001, std::u16string(u"<\0a\0", 4)},
        {"an empty part", {}, 65001, u""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(DetectEncoding(c.data, 65001), c.codePage);
        // For the 7-byte cut part only the first three characters, U+FEFF, '<' and 'a', are
        // compared, so the '?' in its row is just a placeholder. The empty part has an even size
        // and never reaches the size() - 1 arithmetic.
        const std::u16string text = DecodeCustomXmlText(c.data);
        // A lone last byte of UTF-16 decodes as the platform's converter makes it.
        if (c.data.size() % 2 == 0) EXPECT_EQ(text, c.text);
        else EXPECT_EQ(text.substr(0, c.text.size() - 1), c.text.substr(0, c.text.size() - 1));
    }
}

TEST(CustomXmlEncoding, DeclarationRules) {
    struct TCase {
        std::u16string text;
        int32_t defaultCodePage;
        int32_t result;
        // Empty means the text must come back unchanged.
        std::u16string rewritten;
    };
    // A well-formed but unknown name is replaced by the default code page's name inside the
    // original quotes, unless the default is 0. A missing, empty or unterminated value, or an
    // upper-case "<?XML", yields the default and leaves the text alone.
    const TCase cases[] = {
        {u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 1252, 65001, u""},
        {u"<?xml version=\"1.0\"\tencoding = 'utf-32BE' ?>", 65001, 12001, u""},
        {u"<?XML encoding=\"windows-1252\"?>", 65001, 65001, u""},
        {u"<?xml encoding=\"\"?>", 1252, 1252, u""},
        {u"<?xml encoding=\"windows-1252?>", 65001, 65001, u""},
        {u"<?xml encoding windows-1252?>", 65001, 65001, u""},
        {u"", 65001, 65001, u""},
        {u"<?xml version=\"1.0\" encoding=\"no-such\" standalone=\"yes\"?>", 65001, 65001,
         u"<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>"},
        {u"<?xml encoding='no-such'?>", 1252, 1252, u"<?xml encoding='Windows-1252'?>"},
        {u"<?xml encoding='no-such'?>", 0, 0, u""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
        // Detection may edit its argument in place, so it gets a copy and c.text stays available
        // for comparison.
        std::u16string text = c.text;
        EXPECT_EQ(DetectDeclaredEncoding(text, c.defaultCodePage), c.result);
        EXPECT_EQ(text, c.rewritten.empty() ? c.text : c.rewritten);
    }
}

TEST(CustomXmlEncoding, ByteOrderRules) {
    struct TCase {
        std::vector<uint8_t> bytes;
        int32_t codePage;
        // Bytes of a character that follow its low byte: 3 for UTF-32LE, 1 for UTF-16LE, 0 for the
        // other results.
        int32_t tail;
    };
    // FF FE 00 00 must be taken as UTF-32LE before the shorter UTF-16LE mark FF FE can match.
    const TCase cases[] = {
        {{0x00, 0x00, 0xFE, 0xFF, 0x00}, 12001, 0}, {{0xFF, 0xFE, 0x00, 0x00, 0x3C}, 12000, 3},
        {{0xFE, 0xFF, 0x00, 0x3C, 0x00}, 65001, 0}, {{0xFE, 0xFF, 0x3C, 0x00, 0x00}, 1201, 0},
        {{0xFF, 0xFE, 0x3C, 0x00, 0x00}, 1200, 1}, {{0xEF, 0xBB, 0xBF, 0x3C, 0x00}, 65001, 0},
        {{0x00, 0x00, 0x00, 0x3C, 0x00}, 12001, 0}, {{0x3C, 0x00, 0x00, 0x00, 0x3F}, 12000, 3},
        {{0x00, 0x3C, 0x00, 0x3F, 0x00}, 1201, 0},  {{0x3C, 0x00, 0x3F, 0x00, 0x78}, 1200, 1},
        {{0x00, 0x00, 0x00, 0x00, 0x00}, 65001, 0}, {{0x3C, 0x3F, 0x78, 0x6D}, 1252, 0},
    };
    for (const TCase& c : cases) {
        // The int casts print the bytes as hex numbers instead of characters; every row needs at
        // least four bytes here.
        SCOPED_TRACE(testing::Message() << std::hex << int(c.bytes[0]) << ' ' << int(c.bytes[1]) << ' '
                                        << int(c.bytes[2]) << ' ' << int(c.bytes[3]));
        // The default of 1252 differs from the 65001 expected for unmatched five-byte rows, so
        // only the four-byte row shows the default being returned.
        const TBomEncoding e = DetectBomEncoding(c.bytes, 1252);
        EXPECT_EQ(e.CodePage, c.codePage);
        EXPECT_EQ(e.Tail, c.tail);
    }
}
