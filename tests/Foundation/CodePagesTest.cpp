/*
 * Checks decoding code pages 1252 and 437 to UTF-16, and encoding to 1252.
 */
#include <gtest/gtest.h>

#include "Platform/Text/CodePages.h"

using namespace tabulo;

// What page 1252 cannot hold becomes '?', and a surrogate pair gives just one.
TEST(CodePages, DecodeAndEncode) {
    const uint8_t euro[] = {0x80, 'a', 0xE4};
    EXPECT_EQ(TCodePages::Decode(1252, euro), u"\u20ACa\u00E4");
    const uint8_t box[] = {0xC9, 0x81};
    EXPECT_EQ(TCodePages::Decode(437, box), u"\u2554\u00FC");
    EXPECT_EQ(TCodePages::Encode(1252, u"\u20AC\u00E4\u4E2D"), std::string("\x80\xE4?"));
    EXPECT_EQ(TCodePages::Encode(1252, u"x\U0001F600y"), std::string("x?y"));
}
