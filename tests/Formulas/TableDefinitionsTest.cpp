/*
 * Checks that column definitions, table styles and structured-reference arguments behave as plain
 * values. The first two are built with Create, compared with near copies, hashed and finally
 * cleared, so Clear has to come after the comparisons that need the filled object. Names compare
 * case-sensitively, and the hashes are pinned to the exact parts given to HashCoder.
 */
#include <gtest/gtest.h>

#include "Source/Core/Formulas/TableDefinitions.h"
#include "Source/Core/Foundation/Hash.h"

using namespace tabulo;

TEST(TableDefinitions, ColumnDefinitions) {
    auto price3 = TTableColumnDefinition::Create(u"Price", 3);
    EXPECT_FALSE(TTableColumnDefinition::Equal(price3, TTableColumnDefinition::Create(u"price", 3)));
    EXPECT_TRUE(TTableColumnDefinition::NotEqual(price3, TTableColumnDefinition::Create(u"Price", 4)));
    EXPECT_TRUE(TTableColumnDefinition::Equal(price3, TTableColumnDefinition::Create(u"Price", 3)));
    EXPECT_EQ(price3.GetHashCode(), TTableColumnDefinition::Create(u"Price", 3).GetHashCode());
    // Pins the order of the parts, name before column number; comparing two equal objects would
    // not notice a swap.
    const int32_t parts[2] = {HashCoder::HashString(u"Price"), 3};
    EXPECT_EQ(price3.GetHashCode(), HashCoder::CombineInt32Array(parts));
    price3.Clear();
    EXPECT_EQ(price3, TTableColumnDefinition::Create(u"", 0));
}

TEST(TableDefinitions, Styles) {
    auto s = TTableStyle::Create(u"TableStyleMedium2", true, false, true, false);
    EXPECT_TRUE(TTableStyle::Equal(s, TTableStyle::Create(u"TableStyleMedium2", true, false, true, false)));
    EXPECT_TRUE(TTableStyle::NotEqual(s, TTableStyle::Create(u"TableStyleMedium2", true, false, true, true)));
    EXPECT_FALSE(TTableStyle::Equal(s, TTableStyle::Create(u"tablestylemedium2", true, false, true, false)));
    EXPECT_EQ(s.GetHashCode(), TTableStyle::Create(u"TableStyleMedium2", true, false, true, false).GetHashCode());

    // One entry for the name, then the four flags in Create's order as 0 or 1; only the second
    // flag is set.
    const int32_t unnamed[5] = {7393, 0, 1, 0, 0};
    EXPECT_EQ(TTableStyle::Create(u"", false, true, false, false).GetHashCode(), HashCoder::CombineInt32Array(unnamed));
    s.Clear();
    EXPECT_EQ(s, TTableStyle::Create(u"", false, false, false, false));
}

TEST(TableDefinitions, StructRefArgsClear) {
    TStructRefArgs args;
    args.FirstColumn = 3;
    args.LastColumn = -1;
    args.Specifiers = StructRefHeaders | StructRefThisRow;
    args.FirstColumnName = u"Qty";
    args.SpaceAfterComma = true;
    args.OuterSpaces = true;
    args.Clear();
    EXPECT_EQ(args, TStructRefArgs{});
    args.LastColumnName = u"x";
    // Empty() is a command, not a query: it resets the fields as Clear does, here the last
    // column's name.
    args.Empty();
    EXPECT_TRUE(args.LastColumnName.empty());
}
