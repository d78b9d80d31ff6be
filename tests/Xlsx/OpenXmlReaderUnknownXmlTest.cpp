/*
 * Checks how XML kept from a file is prepared for storage and how the stored records behave. The
 * first test passes text through Kept, where a markup-compatibility AlternateContent block gives
 * way to the content of its Fallback. The second builds a TFutureStorage record by record, then
 * clones it and compares the two.
 */
#include <gtest/gtest.h>

#include "Source/XlsAdapter/Xlsx/KeptXml.h"
#include "XlsxTestUtil.h"

using namespace tabulo;
using namespace tabulo::test;

namespace {
// Declares the mc prefix on the outer element. The expected texts still hold this declaration
// after the last mc element is gone, since only the blocks are replaced.
const std::string Mc = "xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\"";

std::string Kept(const std::string& xml) { return U8(MakeKeptXmlRecord(U16(xml))->Xml()); }
} // namespace

TEST(OpenXmlReaderUnknownXml, AlternateContentIsReplacedByItsFallback) {
    // A block without a Fallback leaves nothing, whatever its Choices hold, and a Fallback of
    // plain text leaves that text.
    struct {
        std::string In, Out;
    } cases[] = {
        {"<ext uri=\"{1}\"><x a=\"1\"/></ext>", "<ext uri=\"{1}\"><x a=\"1\"/></ext>"},
        {"<e " + Mc + "><mc:AlternateContent><mc:Choice Requires=\"x\"><X/></mc:Choice>"
                      "<mc:Fallback><Y a=\"1\"/></mc:Fallback></mc:AlternateContent></e>",
         "<e " + Mc + "><Y a=\"1\"/></e>"},
        {"<e " + Mc + "><mc:AlternateContent><mc:Choice Requires=\"x\"><X/></mc:Choice>"
                      "<mc:Choice Requires=\"y\"><Z/></mc:Choice></mc:AlternateContent></e>",
         "<e " + Mc + "></e>"},
        {"<e " + Mc + "><a/><mc:AlternateContent><mc:Fallback><F1/></mc:Fallback></mc:AlternateContent><mid>t</mid>"
                      "<mc:AlternateContent><mc:Choice Requires=\"x\"/><mc:Fallback>F2</mc:Fallback>"
                      "</mc:AlternateContent><z/></e>",
         "<e " + Mc + "><a/><F1/><mid>t</mid>F2<z/></e>"},
        // A self-closing block holds nothing; what follows it stays.
        {"<e " + Mc + "><a/><mc:AlternateContent a=\"/>\"/><x/></e>", "<e " + Mc + "><a/><x/></e>"},
        {"<e " + Mc + "><mc:AlternateContent/><mc:AlternateContent><mc:Fallback><f/></mc:Fallback>"
                      "</mc:AlternateContent></e>",
         "<e " + Mc + "><f/></e>"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(Kept(c.In), c.Out) << c.In;
}

TEST(OpenXmlReaderUnknownXml, StorageOwnsClonesAndCompares) {
    // Adding a null record creates no storage; the first real record does, through the pointer
    // passed by reference.
    std::unique_ptr<TFutureStorage> storage;
    TFutureStorage::Add(storage, nullptr);
    EXPECT_EQ(storage, nullptr);
    EXPECT_EQ(TFutureStorage::Clone(nullptr), nullptr);

    TFutureStorage::Add(storage, MakeRecord<TFutureStorageRecord>(u"<a/>"));
    TFutureStorage::Add(storage, MakeRecord<TFutureStorageRecord>(u"<b/>"));
    ASSERT_EQ(storage->Count(), 2);
    EXPECT_EQ(U8(storage->Items(1).Xml()), "<b/>");
    // Two records take the indexes 0 and 1, so 2 is the first index out of range.
    EXPECT_THROW(storage->Items(2), EArgumentOutOfRangeException);

    auto copy = TFutureStorage::Clone(storage.get());
    ASSERT_EQ(copy->Count(), 2);
    // Different addresses show that the clone has records of its own, while Equals compares what
    // they hold.
    EXPECT_NE(&copy->Items(0), &storage->Items(0));
    EXPECT_TRUE(copy->Equals(storage.get()));
    TFutureStorage::Add(copy, MakeRecord<TFutureStorageRecord>(u"<c/>"));
    EXPECT_FALSE(copy->Equals(storage.get()));
    EXPECT_FALSE(storage->Equals(nullptr));
    EXPECT_EQ(storage->Items(0).GetId(), 0);
    EXPECT_EQ(storage->Items(0).TotalSize(), 0);
    EXPECT_TRUE(storage->Items(0).GetParentTag().IsEmpty());
}
