// Custom document properties: kept by (format id, property id) and by name.
#include <gtest/gtest.h>

#include "Source/XlsAdapter/Model/DocumentProperties.h"

using namespace tabulo;

namespace {

TEST(CustomFileProps, KeysAndOrder) {
    TCustomFileProps p;
    // An empty format id is the one of user-defined properties.
    p.Add(u"Five", u"", u"5", CustomPropertyInteger, u"", 5);
    p.Add(u"Two", u"", u"two", CustomPropertyText, u"", 2);
    p.Add(u"Three", u"{00000000-0000-0000-0000-000000000001}", u"3", CustomPropertyDouble, u"", 3);
    EXPECT_EQ(p.GetNames(), (std::vector<std::u16string>{u"Two", u"Three", u"Five"}));
    TDocumentCustomProperty got;
    ASSERT_TRUE(p.GetByName(u"five", got));
    EXPECT_EQ(got.FmtId, TCustomFileProps::DefaultFmtId);
    EXPECT_EQ(got.Value, u"5");
    EXPECT_FALSE(p.GetByName(u"Missing", got));
    EXPECT_EQ(got.PropertyType, CustomPropertyOther);

    // The same name under another id: both ids stay, the name finds the second.
    p.Add(u"Two", u"", u"again", CustomPropertyText, u"", 7);
    EXPECT_EQ(p.GetSorted().size(), 4u);
    ASSERT_TRUE(p.GetByName(u"Two", got));
    EXPECT_EQ(got.PropertyId, 7);
}

TEST(CustomFileProps, EmptyValueRemovesEveryEntryOfTheName) {
    TCustomFileProps p;
    p.SetProperty(u"Status", CustomPropertyText, 2, u"draft");
    p.Add(u"STATUS", u"", u"old", CustomPropertyText, u"", 3);
    p.SetProperty(u"Other", CustomPropertyBoolean, 4, u"true");
    // Letter case of the stored names differs from the one given.
    p.SetProperty(u"status", CustomPropertyText, 2, u"");
    EXPECT_EQ(p.GetNames(), (std::vector<std::u16string>{u"Other"}));
    EXPECT_TRUE(p.HasProperties());
    p.SetProperty(u"OTHER", CustomPropertyText, 4, u"");
    EXPECT_FALSE(p.HasProperties());
}

} // namespace
