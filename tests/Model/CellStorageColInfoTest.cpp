// Column settings: runs from COLINFO records and the columns' share of the column count.
#include <gtest/gtest.h>

#include "Source/XlsAdapter/Model/ColInfoList.h"

using namespace tabulo;

namespace {

std::vector<uint8_t> ColInfoBody(uint16_t first, uint16_t last, uint16_t width, uint16_t xf = 15, uint16_t options = 0) {
    std::vector<uint8_t> d;
    for (uint16_t w : {first, last, width, xf, options, uint16_t(0)}) {
        d.push_back(static_cast<uint8_t>(w));
        d.push_back(static_cast<uint8_t>(w >> 8));
    }
    return d;
}

} // namespace

TEST(CellStorageColInfo, ColumnCountPart) {
    TColInfoList none;
    EXPECT_EQ(none.ColCountPart(), 0);

    TColInfoList all;
    all.AddColInfoRecord(ColInfoBody(0, 255, 3000), nullptr);
    ASSERT_EQ(all.Count(), 1);
    EXPECT_EQ(all.ItemAt(0)->Last, 16384);
    EXPECT_EQ(all.ColCountPart(), 0);

    TColInfoList two;
    two.AddColInfoRecord(ColInfoBody(0, 3, 3000), nullptr);
    two.AddColInfoRecord(ColInfoBody(4, 255, 4000), nullptr);
    EXPECT_EQ(two.ColCountPart(), 4);

    TColInfoList xlsx;
    xlsx.AddColInfo(std::make_unique<TColInfo>(0, true, 2, 0, 3000, 1));
    xlsx.AddColInfo(std::make_unique<TColInfo>(2, true, 2, 0, 4000, 16383));
    EXPECT_EQ(xlsx.ColCountPart(), 2);

    TColInfoList partial;
    partial.AddColInfoRecord(ColInfoBody(2, 5, 3000), nullptr);
    EXPECT_EQ(partial.ColCountPart(), 6);
    partial.AddColInfoRecord(ColInfoBody(9, 3, 3000), nullptr); // last before first: ignored
    EXPECT_EQ(partial.Count(), 1);
    EXPECT_THROW(partial.AddColInfoRecord(std::vector<uint8_t>(9), nullptr), ERangeError);
}

TEST(CellStorageColInfo, MergesEqualRunsAndReadsFormats) {
    TColInfoList same;
    same.AddColInfoRecord(ColInfoBody(2, 5, 3000), nullptr);
    same.AddColInfoRecord(ColInfoBody(4, 9, 3000), nullptr);
    ASSERT_EQ(same.Count(), 1);
    EXPECT_EQ(same.ItemAt(0)->First, 2);
    EXPECT_EQ(same.ItemAt(0)->Last, 9);

    TColInfoList other;
    other.AddColInfoRecord(ColInfoBody(2, 5, 3000), nullptr);
    other.AddColInfoRecord(ColInfoBody(4, 9, 4000), nullptr);
    ASSERT_EQ(other.Count(), 2);
    EXPECT_EQ(other.ItemAt(0)->Last, 3);
    EXPECT_EQ(other.ItemAt(1)->First, 4);

    int32_t xf = 0;
    other.GetColFormat(20, xf);
    EXPECT_EQ(xf, 0);
    other.GetColFormat(3, xf);
    EXPECT_EQ(xf, 15);
    EXPECT_EQ(other.GetColXF(20), 0);
    EXPECT_FALSE(other.HasColInfo(-1));
}

TEST(CellStorageColInfo, WidthsAndEditing) {
    EXPECT_EQ(ColWidthFromChars(8), 2340);
    EXPECT_EQ(ColCharsFromWidth(2340), 8);
    EXPECT_EQ(ColWidthFromChars(9), 2631);
    EXPECT_EQ(ColWidthFromChars(10), 2925);

    TColInfoList cols;
    EXPECT_EQ(cols.DefaultColWidth(), 2340);
    cols.SetColWidth(0, 3, 2340);
    EXPECT_EQ(cols.Count(), 0);
    cols.AddColInfoRecord(ColInfoBody(1, 1, 3000), nullptr);
    cols.SetColWidth(1, 1, 5000);
    EXPECT_EQ(cols.FindColInfo(1)->Width, 5000);
    EXPECT_NE(cols.GetColOptions(1) & TColInfo::OptionCustomWidth, 0);
    cols.SetColFormat(4, 4, 7);
    EXPECT_EQ(cols.GetColXF(4), 7);
    cols.Clear();
    EXPECT_EQ(cols.DefaultColWidth(), 2340);
}

TEST(CellStorageColInfo, AutofitSettingsPerColumn) {
    TColInfoList list;
    double factor = 9;
    int32_t maximum = 9, minimum = 9, added = 9;
    // Without settings: no mark, but the flag says "fit", and the numbers are zeros.
    EXPECT_FALSE(list.IsColAutofitMarked(3));
    EXPECT_FALSE(list.GetColAutofitMark(3));
    EXPECT_TRUE(list.GetColAutofitFlag(3));
    list.GetColAutofitSettings(3, factor, maximum, minimum, added);
    EXPECT_EQ(factor, 0);
    EXPECT_EQ(maximum + minimum + added, 0);

    list.SetColAutofitOptions(3, true, false, 5000, 1000, 20, 1.5);
    EXPECT_TRUE(list.GetColAutofitMark(3));
    EXPECT_TRUE(list.IsColAutofitMarked(3));
    EXPECT_FALSE(list.IsColAutofitMarked(2)); // one column only
    EXPECT_FALSE(list.IsColAutofitMarked(4));
    list.GetColAutofitSettings(3, factor, maximum, minimum, added);
    EXPECT_EQ(factor, 1.5);
    EXPECT_EQ(maximum, 5000);
    EXPECT_EQ(minimum, 1000);
    EXPECT_EQ(added, 20);
    // Setting the merged-cell mark replaces the settings whole: the autofit mark goes.
    list.SetColAutofitOptions(3, true, true, 0, 0, 0, 0);
    EXPECT_TRUE(list.IsColAutofitMarked(3));
    EXPECT_FALSE(list.GetColAutofitMark(3));
    EXPECT_FALSE(list.GetColAutofitFlag(3));
    list.GetColAutofitSettings(3, factor, maximum, minimum, added);
    EXPECT_EQ(maximum, 0);

    // The settings follow their column when columns are inserted and deleted, and are copied.
    list.SetColAutofitOptions(10, true, false, 0, 0, 7, 0);
    list.InsertColumns(5, 2);
    EXPECT_TRUE(list.GetColAutofitMark(12));
    EXPECT_FALSE(list.IsColAutofitMarked(10));
    EXPECT_TRUE(list.IsColAutofitMarked(3));
    list.DeleteColumns(2, 2); // column 3 goes, 12 becomes 10
    EXPECT_FALSE(list.IsColAutofitMarked(2));
    EXPECT_TRUE(list.GetColAutofitMark(10));
    TColInfoList copy;
    copy.CopyFrom(list);
    EXPECT_TRUE(copy.GetColAutofitMark(10));
    list.Clear();
    EXPECT_FALSE(list.IsColAutofitMarked(10));
}
