/*
 * Checks that embedded resources are found whatever the case and with dots or underscores, read
 * back whole, refuse writes and raise EResNotFound when absent.
 */
#include <gtest/gtest.h>

#include <string>

#include "Platform/Resources/Resources.h"
#include "common/TestUtil.h"

using namespace tabulo;

TEST(Resources, OpenByNameInAnyCase) {
    const std::string expected = "Test resource: opened by name in any case.\n";
    for (const char16_t* name : {u"Sample.Data.txt", u"SAMPLE_DATA_TXT", u"sample_data.TXT"}) {
        auto s = OpenEmbeddedResource(name);
        // A wrong size ends the test here, since the read below asks for exactly this many bytes.
        ASSERT_EQ(s->Size(), static_cast<int64_t>(expected.size()));
        std::string text(expected.size(), '\0');
        s->ReadBuffer(text.data(), text.size());
        EXPECT_EQ(text, expected);
        EXPECT_THROW(s->WriteBuffer("x", 1), EStreamError);
    }
    EXPECT_TRUE(HasEmbeddedResource(u"sample.data.txt"));
    // The whole name must match: neither a prefix nor a longer name finds the resource.
    EXPECT_FALSE(HasEmbeddedResource(u"Sample.Data"));
    EXPECT_FALSE(HasEmbeddedResource(u"Sample.Data.txt2"));
}

TEST(Resources, MissingOneRaises) {
    try {
        OpenEmbeddedResource(u"NoSuch.xml");
        FAIL() << "no exception";
    } catch (const EResNotFound& e) {
        // The message carries the folded name, not the caller's spelling.
        EXPECT_EQ(e.Message(), u"Resource NOSUCH_XML not found");
    }
    EXPECT_THROW(EmbeddedResourceBytes(u""), EResNotFound);
}
