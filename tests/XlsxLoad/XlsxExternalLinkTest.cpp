#include <gtest/gtest.h>

#include "Source/XlsAdapter/Xlsx/XlsxExternalLinkPart.h"

using namespace tabulo;

// Escapes of a link target are bytes of UTF-8: a run decodes to its characters; an escape that is
// no part of a valid sequence stays as written.
TEST(XlsxExternalLink, TargetEscapesDecodeAsUtf8) {
    struct TCase {
        std::u16string_view Target, Expected;
    } cases[] = {
        {u"file:///C:/My%20Books/a.xlsx", u"C:/My Books/a.xlsx"},
        {u"Caf%C3%A9%20b.xlsx", u"Café b.xlsx"},
        {u"%E2%82%AC.xlsx", u"€.xlsx"},
        {u"%F0%9F%98%80", u"\U0001F600"},
        {u"a%C3.xlsx", u"a%C3.xlsx"},
        {u"%FFx%C3%A9", u"%FFxé"},
        {u"%E2%82", u"%E2%82"},
        {u"%ED%A0%80", u"%ED%A0%80"},
        {u"100%", u"100%"},
        {u"%4", u"%4"},
        {u"FILE:///x", u"FILE:///x"},
    };
    for (const TCase& c : cases) EXPECT_EQ(DecodeLinkTarget(c.Target), c.Expected);
}
