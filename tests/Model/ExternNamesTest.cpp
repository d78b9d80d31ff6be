// External names made from values, and short EXTERNNAME records.
#include <gtest/gtest.h>

#include "Source/XlsAdapter/Model/ExternalReferences.h"

using namespace tabulo;

TEST(ExternNames, MadeFromValuesAndReadWhenShort) {
    auto ref = TExternNameRecord::CreateReferenceError(u"Total");
    ASSERT_EQ(ref->DataSize(), 17);
    EXPECT_EQ(std::vector<uint8_t>(ref->Data.end() - 4, ref->Data.end()), (std::vector<uint8_t>{2, 0, 0x1C, 0x17}));
    EXPECT_EQ(ref->Name(), u"Total");
    auto sheet = TExternNameRecord::CreateForSheet(3, u"Rate");
    EXPECT_EQ(sheet->SheetIndex(), 3);
    EXPECT_EQ(sheet->Name(), u"Rate");
    EXPECT_FALSE(TExternNameRecord::CreateOleItem(u"x", true, false, false)->IsDdeItem());
    EXPECT_TRUE(TExternNameRecord::CreateDdeItem(u"x", true, true, true)->IsDdeItem());
    EXPECT_EQ(TExternNameRecord::CreateOleItem(u"x", true, true, true)->GetOptions(), 0xFFF6);
    // Too short for its name: it keeps its place and reads an empty name.
    for (size_t n : {0, 3, 7}) {
        TExternNameRecord shortName(0x0023, std::vector<uint8_t>(n, 1));
        EXPECT_EQ(shortName.Name(), u"");
        EXPECT_EQ(shortName.SheetIndex(), n >= 4 ? 0x0101 : 0);
    }
}
