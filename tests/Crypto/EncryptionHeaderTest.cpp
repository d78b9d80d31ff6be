// The header fields and password bytes both encryption readers (BIFF FILEPASS, EncryptionInfo)
// share.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Source/Core/Foundation/Errors.h"
#include "Source/XlsAdapter/Model/EncryptionData.h"
#include "common/TestUtil.h"

using namespace tabulo;
using namespace tabulo::test;

TEST(EncryptionHeader, FieldsInsideTheHeaderAndError54Beyond) {
    const std::vector<uint8_t> header = {0x04, 0x00, 0x02, 0x00, 0x24, 0x00, 0x00, 0x80};
    struct {
        size_t at;
        std::string wordError, cardinalError;
        uint16_t word;
        uint32_t cardinal;
    } cases[] = {
        {0, "none", "none", 0x0004, 0x00020004u},
        {4, "none", "none", 0x0024, 0x80000024u}, // the last cardinal ends at the last byte
        {6, "none", "adapter 54", 0x8000, 0},     // the last word ends there too
        {7, "adapter 54", "adapter 54", 0, 0},
        {8, "adapter 54", "adapter 54", 0, 0},
        {SIZE_MAX - 1, "adapter 54", "adapter 54", 0, 0}, // no wrap-around past the end
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.at);
        EXPECT_EQ(RaisedError([&] { EncryptionHeaderWord(header, c.at); }), c.wordError);
        EXPECT_EQ(RaisedError([&] { EncryptionHeaderCardinal(header, c.at); }), c.cardinalError);
        if (c.wordError == "none") EXPECT_EQ(EncryptionHeaderWord(header, c.at), c.word);
        if (c.cardinalError == "none") EXPECT_EQ(EncryptionHeaderCardinal(header, c.at), c.cardinal);
    }
    EXPECT_EQ(RaisedError([&] { EncryptionHeaderWord({}, 0); }), "adapter 54");
}

TEST(EncryptionHeader, PasswordBytesAreUtf16Le) {
    EXPECT_EQ(PasswordBytes(u""), std::vector<uint8_t>{});
    EXPECT_EQ(PasswordBytes(u"Ab"), (std::vector<uint8_t>{0x41, 0x00, 0x62, 0x00}));
    EXPECT_EQ(PasswordBytes(u"\u00E4\u20AC"), (std::vector<uint8_t>{0xE4, 0x00, 0xAC, 0x20}));
    // A surrogate pair stays two code units.
    EXPECT_EQ(PasswordBytes(u"\U0001F600"), (std::vector<uint8_t>{0x3D, 0xD8, 0x00, 0xDE}));
}
