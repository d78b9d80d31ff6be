#include <gtest/gtest.h>

#include <set>

#include "Source/XlsAdapter/Xlsx/ElementSwitches.h"
#include "common/TestUtil.h"

using namespace tabulo;

TEST(ElementSwitches, EveryNameMapsToItsOwnId) {
    constexpr int32_t count = name_ids_detail::NameCount;
    int32_t spelled = 0;
    std::set<std::u16string_view> seen;
    for (int32_t id = 1; id <= count; ++id) {
        const std::u16string_view name = NameOfId(id);
        if (name.empty()) continue;
        ++spelled;
        EXPECT_TRUE(seen.insert(name).second) << test::U8(name);
        EXPECT_EQ(LookupNameId(name), id) << test::U8(name);
    }
    EXPECT_EQ(spelled, name_ids_detail::SpelledCount);
    EXPECT_GE(count, 1427);           // ids are never taken away
    EXPECT_LE(count - spelled, 110);  // ids without a spelling only ever get one
    EXPECT_TRUE(NameOfId(0).empty());
    EXPECT_TRUE(NameOfId(count + 1).empty());
    EXPECT_TRUE(NameOfId(-1).empty());
}

TEST(ElementSwitches, FixedIdsAndUnknownNames) {
    static_assert(NameId(u"color") == 224);
    static_assert(NameId(u"b") == 107);
    EXPECT_EQ(LookupNameId(u"1 1"), 1);
    EXPECT_EQ(LookupNameId(u"Color"), 0);    // case matters
    EXPECT_EQ(LookupNameId(u" color"), 0);   // nothing is trimmed
    EXPECT_EQ(LookupNameId(u""), 0);
    EXPECT_NE(LookupNameId(u"bottom"), LookupNameId(u"Bottom"));
    // A qualified name is its own name, distinct from the bare local name.
    const int32_t vmlShape = LookupNameId(u"urn:schemas-microsoft-com:vml:shape");
    EXPECT_NE(vmlShape, 0);
    EXPECT_NE(vmlShape, LookupNameId(u"shape"));
    EXPECT_NE(LookupNameId(u"http://purl.oclc.org/ooxml/drawingml/chart:chart"),
              LookupNameId(u"http://schemas.openxmlformats.org/drawingml/2006/chart:chart"));
}

TEST(ElementSwitches, ForeignTextWithAKnownHashIsNotThatName) {
    // "zzclmgea" has the hash of "cornsilk": the hash alone would route it as a colour name.
    ASSERT_EQ(MurmurHash3StringSwitch(u"zzclmgea"), MurmurHash3StringSwitch(u"cornsilk"));
    EXPECT_NE(LookupNameId(u"cornsilk"), 0);
    EXPECT_EQ(LookupNameId(u"zzclmgea"), 0);
    EXPECT_EQ((TNameSwitch<NameId(u"cornsilk")>::LookupNameId(u"zzclmgea")), 0);
}

TEST(ElementSwitches, ASwitchKnowsOnlyItsOwnNames) {
    using TSwitch = TNameSwitch<NameId(u"b"), NameId(u"i"), NameId(u"color")>;
    EXPECT_EQ(TSwitch::LookupNameId(u"b"), NameId(u"b"));
    EXPECT_EQ(TSwitch::LookupNameId(u"color"), NameId(u"color"));
    EXPECT_EQ(TSwitch::LookupNameId(u"sz"), 0);  // known elsewhere, not here
    EXPECT_EQ(TSwitch::LookupNameId(u""), 0);
    EXPECT_EQ(TSwitch::LookupNameId(u"nonsense"), 0);
    static_assert(TSwitch::LookupNameId(u"i") == NameId(u"i"));
}
