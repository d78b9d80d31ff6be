// The sheet's autofilter operations over an autofilter that a package sets.
#include <gtest/gtest.h>

#include "Source/Core/Foundation/Streams.h"
#include "Source/XlsAdapter/Model/Sheet.h"
#include "Source/XlsAdapter/Model/Workbook.h"
#include "Source/XlsAdapter/WorkbookFile/XlsFile.h"
#include "XlsxLoad/SettingsPackage.h"

using namespace tabulo;

namespace {

struct TLoaded {
    std::vector<uint8_t> Bytes;
    TXlsFile Xls;
    explicit TLoaded(const std::string& zip) : Bytes(zip.begin(), zip.end()) {
        TReadOnlyMemoryStream s(Bytes);
        Xls.Open(s);
    }
    TSheet& Sheet() { return *Xls.Workbook().Sheets().GetSheet(0); }
};

} // namespace

// The autofilter the reader sets answers through the sheet's operations; setting one over a row
// with a merged block makes one drop-down for the block; removing it clears the filter mode.
TEST(SheetAutoFilter, PackageFilterAndItsOperations) {
    TLoaded p(test::SettingsPackage("<sheetPr filterMode=\"1\"/><autoFilter ref=\"B2:F9\"><filterColumn colId=\"0\">"
                             "<filters><filter val=\"1\"/></filters></filterColumn></autoFilter>"
                             "<mergeCells><mergeCell ref=\"C2:E2\"/><mergeCell ref=\"B20:C21\"/></mergeCells>"));
    TSheet& s = p.Sheet();
    EXPECT_TRUE(s.HasAutoFilter());
    EXPECT_EQ(s.SortAndFilter->AutoFilter.FilterColumnCount, 5);
    ASSERT_TRUE(s.SortAndFilter->AutoFilter.Extra);
    const TXlsCellRange r = s.GetAutoFilterRange(0);
    ASSERT_TRUE(r.HasValue);
    EXPECT_EQ(r.Top, 1);
    EXPECT_EQ(r.Left, 1);
    EXPECT_EQ(r.Right, 5);
    EXPECT_TRUE(s.IsAutoFilterCell(0, 1, 3));
    EXPECT_FALSE(s.IsAutoFilterCell(0, 1, 6));
    const std::vector<std::pair<int32_t, int32_t>> expected{{1, 1}, {2, 4}, {5, 5}};
    EXPECT_EQ(s.AutoFilterBlocks(1, 1, 5), expected);
    // A merged block that runs past the filter's last column is cut there.
    const std::vector<std::pair<int32_t, int32_t>> cut{{1, 1}, {2, 3}};
    EXPECT_EQ(s.AutoFilterBlocks(1, 1, 3), cut);

    s.RemoveAutoFilter();
    EXPECT_FALSE(s.HasAutoFilter());
    EXPECT_FALSE(s.SortAndFilter->FilterMode);
    EXPECT_FALSE(s.SortAndFilter->AutoFilter.Extra);
    EXPECT_FALSE(s.GetAutoFilterRange(0).HasValue);

    s.SetAutoFilter(&p.Xls, 0, 19, 1, 3);
    EXPECT_EQ(s.SortAndFilter->AutoFilter.FilterColumnCount, 3);
    EXPECT_EQ(s.GetAutoFilterRange(0).Top, 19);
    // Columns outside the sheet make no block: the autofilter goes.
    s.SetAutoFilter(&p.Xls, 0, 2, TbuConsts::MaxColumnCount, TbuConsts::MaxColumnCount + 3);
    EXPECT_FALSE(s.HasAutoFilter());
}
