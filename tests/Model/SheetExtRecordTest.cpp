// SHEETEXT: the tab colour and options read from the record's bytes, and the 40-byte layout
// written once they are set.
#include <gtest/gtest.h>

#include "Source/XlsAdapter/Model/DataStream.h"
#include "Source/XlsAdapter/Model/SaveData.h"
#include "Source/XlsAdapter/Model/SectionRecords.h"
#include "common/TestUtil.h"

using namespace tabulo;

namespace {

std::vector<uint8_t> SheetExt(size_t size, uint8_t index, uint8_t index2, uint8_t flags20, uint8_t flags21) {
    std::vector<uint8_t> d(size, 0);
    d[0] = 0x62, d[1] = 0x08, d[12] = 40;
    d[16] = index;
    if (size >= 40) {
        d[20] = static_cast<uint8_t>(index2 | flags20);
        d[21] = flags21;
        d[24] = 2;                                 // an RGB colour
        d[28] = 0x12, d[29] = 0x34, d[30] = 0x56; // its red, green and blue
    }
    return d;
}

TEST(SheetExtRecord, ReadFromItsBytes) {
    // 20 bytes: a palette colour, conditional formats calculated.
    TSheetExtRecord short20(0x0862, SheetExt(20, 10, 0, 0, 0));
    EXPECT_EQ(short20.GetTabColor(), TExcelColor::FromBiffIndex(10));
    EXPECT_TRUE(short20.GetCondFmtCalc());
    EXPECT_FALSE(short20.GetNotPublished());
    // 40 bytes whose two palette indexes differ: the palette colour stays, the full one is ignored.
    TSheetExtRecord differ(0x0862, SheetExt(40, 10, 11, 0, 1));
    EXPECT_EQ(differ.GetTabColor(), TExcelColor::FromBiffIndex(10));
    EXPECT_FALSE(differ.GetCondFmtCalc());
    EXPECT_TRUE(differ.GetNotPublished());
    // 40 bytes that agree: the full colour.
    TSheetExtRecord agree(0x0862, SheetExt(40, 10, 10, 0x80, 0));
    EXPECT_EQ(agree.GetTabColor(), TExcelColor::FromRGB(0x12, 0x34, 0x56));
    EXPECT_TRUE(agree.GetCondFmtCalc());
    // Too short for an index: no colour.
    EXPECT_TRUE(TSheetExtRecord(0x0862, std::vector<uint8_t>(10, 0)).GetTabColor().IsAutomatic());
}

TEST(SheetExtRecord, WrittenInTheFullLayout) {
    auto r = TSheetExtRecord::CreateFromColor(TExcelColor::FromRGB(1, 2, 3));
    EXPECT_EQ(r->TotalSize(), 44);
    TMemoryDataStream out;
    r->SaveToStream(out, TSaveData(), 0);
    const std::vector<uint8_t>& b = out.Data();
    ASSERT_EQ(b.size(), 44u);
    EXPECT_EQ(b[0] | b[1] << 8, 0x0862);
    EXPECT_EQ(b[2] | b[3] << 8, 40);
    EXPECT_EQ(b[4] | b[5] << 8, 0x0862);
    EXPECT_EQ(b[16], 40);
    EXPECT_EQ(b[20], 127);        // no palette to look the colour up in
    EXPECT_EQ(b[24], 127 | 0x80); // conditional formats calculated
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + 28, b.begin() + 36), (std::vector<uint8_t>{2, 0, 0, 0, 1, 2, 3, 0xFF}));
    // Read back from those bytes.
    TSheetExtRecord back(0x0862, std::vector<uint8_t>(b.begin() + 4, b.end()));
    EXPECT_EQ(back.GetTabColor(), TExcelColor::FromRGB(1, 2, 3));

    TExcelColor odd = TExcelColor::FromRGB(1, 2, 3);
    odd.ColorType = 7;
    r->SetTabColor(odd);
    EXPECT_EQ(test::AdapterCode([&] { r->SaveToStream(out, TSaveData(), 0); }), 4);
}

// The two options on a record read from bytes: a short one is widened to the full layout with
// its palette colour; an empty one gets no colour.
TEST(SheetExtRecord, OptionsSetOnReadRecords) {
    TSheetExtRecord short20(0x0862, SheetExt(20, 10, 0, 0, 0));
    short20.SetNotPublished(true);
    EXPECT_EQ(short20.DataSize(), 40);
    EXPECT_TRUE(short20.GetNotPublished());
    EXPECT_TRUE(short20.GetCondFmtCalc());
    EXPECT_EQ(short20.GetTabColor(), TExcelColor::FromBiffIndex(10));
    short20.SetCondFmtCalc(false);
    EXPECT_FALSE(short20.GetCondFmtCalc());
    EXPECT_TRUE(short20.GetNotPublished());

    TSheetExtRecord empty(0x0862, std::vector<uint8_t>());
    empty.SetCondFmtCalc(false);
    EXPECT_FALSE(empty.GetCondFmtCalc());
    EXPECT_FALSE(empty.GetNotPublished());
    EXPECT_TRUE(empty.GetTabColor().IsAutomatic());

    auto set = TSheetExtRecord::CreateFromColor(TExcelColor::FromRGB(1, 2, 3));
    set->SetNotPublished(true);
    EXPECT_TRUE(set->GetNotPublished());
    EXPECT_EQ(set->GetTabColor(), TExcelColor::FromRGB(1, 2, 3));
}

} // namespace
