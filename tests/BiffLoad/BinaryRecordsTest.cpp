// Records kept as bytes with getters and setters on them.
#include <gtest/gtest.h>

#include "Source/Core/Foundation/Errors.h"
#include "Source/XlsAdapter/Model/BinaryRecords.h"
#include "Source/XlsAdapter/Model/DataStream.h"
#include "Source/XlsAdapter/Model/SaveData.h"

using namespace tabulo;

TEST(BinaryRecords, CalculationThreads) {
    // Stored: enabled, user-set, count 0: reads as one thread.
    std::vector<uint8_t> d(24, 0);
    // The body begins with its own record id, low byte first: 0x9A 0x08 is 0x089A.
    d[0] = 0x9A;
    d[1] = 0x08;
    d[12] = 1;
    d[16] = 1;
    TMTRSettingsRecord read(0x089A, d);
    EXPECT_EQ(read.GetThreadCount(), 1);
    auto r = TMTRSettingsRecord::CreateNew();
    EXPECT_EQ(r->GetThreadCount(), -1);
    struct Case {
        // 5000 is held to the upper limit of 1024; 0 and -1 come back as they were set.
        int32_t Set, Get;
    } cases[] = {{4, 4}, {5000, 1024}, {0, 0}, {-1, -1}, {1, 1}};
    for (const auto& c : cases) {
        r->SetThreadCount(c.Set);
        EXPECT_EQ(r->GetThreadCount(), c.Get) << c.Set;
    }
}

TEST(BinaryRecords, FutureFlagRecords) {
    EXPECT_TRUE(TCompressPicturesRecord::CreateNew()->Get());
    EXPECT_FALSE(TForceFullCalculationRecord::CreateNew()->Get());
    auto compat = TCompat12Record::CreateNew();
    EXPECT_TRUE(compat->Get());
    compat->Set(false);
    // The stored flag is the opposite of what Get returns: Set(false) writes 1 at byte 12. Word 0
    // still repeats the record id.
    EXPECT_EQ(compat->GetCardinal(12), 1);
    EXPECT_EQ(compat->GetWord(0), 0x088C);
}

TEST(BinaryRecords, ChartLayout) {
    std::vector<uint8_t> d(58, 0);
    d[16] = 0x06; // automatic layout type 3 in bits 1-4
    TCrtLayout12Record automatic(0x089D, d);
    EXPECT_EQ(automatic.GetAutoLayoutType(), 3);
    EXPECT_TRUE(automatic.IsAutomatic());
    d[24] = 1; // only the height mode
    // Byte 16 still holds type 3, yet the height mode alone turns the result into 7, and the
    // layout stays automatic.
    TCrtLayout12Record heightOnly(0x089D, d);
    EXPECT_EQ(heightOnly.GetAutoLayoutType(), 7);
    EXPECT_TRUE(heightOnly.IsAutomatic());
    // With values at bytes 18 and 20 as well, the layout no longer counts as automatic.
    d[18] = 2;
    d[20] = 1;
    EXPECT_FALSE(TCrtLayout12Record(0x089D, d).IsAutomatic());
    // Checksum as a signed 16-bit value: 0x8000 ^ 1 ^ 0 = 0x8001 -> -32767.
    d[12] = 0x01;
    d[13] = 0x80;
    // The two 0xFF bytes extend the sign: the 32-bit field holds 0xFFFF8001, which is -32767. An
    // unextended 0x00008001 would be 32769.
    d[14] = 0xFF;
    d[15] = 0xFF;
    EXPECT_TRUE(TCrtLayout12Record(0x089D, d).ChecksumMatches(0x8000, 1, 0));
}

TEST(BinaryRecords, ChartStyleAndThemeElement) {
    std::vector<uint8_t> d(30, 0);
    d[18] = 19;
    d[22] = 34;
    d[24] = 37;
    EXPECT_EQ(TCrtMlFrtRecord(0x089E, d).GetThemeElement(-1), 1);
    d[18] = 2;
    d[22] = 3;
    d[24] = 5;
    // The 5 at byte 24 reads as 105, so 100 is added to it. With 60 there the result is 2, not
    // 160.
    EXPECT_EQ(TCrtMlFrtRecord(0x089E, d).GetChartStyle(-1), 105);
    d[24] = 60;
    EXPECT_EQ(TCrtMlFrtRecord(0x089E, d).GetChartStyle(-1), 2);
    // A body of 20 bytes ends before the fields at 22 and 24, so the caller's default of -1 comes
    // back.
    EXPECT_EQ(TCrtMlFrtRecord(0x089E, std::vector<uint8_t>(20, 0)).GetChartStyle(-1), -1);
}

TEST(BinaryRecords, WriteAccessUserName) {
    TWriteAccessRecord r(0x005C, std::vector<uint8_t>(112, 0x20));
    // Forty characters are more than the record keeps: the name is cut to 31.
    const std::u16string name(40, u'x');
    r.SetUserName(name);
    EXPECT_EQ(r.GetUserName(), std::u16string(31, u'x'));
    ASSERT_EQ(r.Data.size(), 112u);
    // Two length bytes, one flag byte and 31 one-byte characters fill offsets 0 to 33, so offset
    // 34 is the first padding space. The body keeps its 112 bytes.
    EXPECT_EQ(r.Data[2 + 1 + 31], 0x20);
    EXPECT_EQ(r.Data.back(), 0x20);
    // Left out of repeatable dumps.
    TMemoryDataStream out;
    TSaveData sd{};
    sd.Options = 1;
    r.SaveToStream(out, sd, 0);
    EXPECT_TRUE(out.Data().empty());
    sd.Options = 0;
    r.SaveToStream(out, sd, 0);
    // The 112 bytes of the body plus the 4-byte record header.
    EXPECT_EQ(out.Data().size(), 116u);
}

TEST(BinaryRecords, SmallParsedRecords) {
    // An empty body is replaced by a default of two bytes.
    TInterfaceHdrRecord hdr(0x00E1, {});
    EXPECT_EQ(hdr.Data, (std::vector<uint8_t>{0xB0, 0x04}));
    auto pass = TProt4RevPassRecord::CreateNew();
    pass->SetPassword(u"abc");
    EXPECT_NE(pass->GetWord(0), 0);
    pass->SetPassword(u"");
    // An empty password stores 0, which takes the protection hash away again.
    EXPECT_EQ(pass->GetWord(0), 0);
    std::vector<uint8_t> sort(14, 0);
    // The sort kind starts at bit 3 of byte 12, so kind 2 is stored as 16.
    sort[12] = 2 << 3;
    EXPECT_EQ(TSortDataRecord(0x0895, sort, nullptr).GetSortKind(), 2);
    // NAMECMT: name "Ab", comment "xyz" (8-bit).
    std::vector<uint8_t> cmt(16, 0);
    // Bytes 12 and 14 hold the two lengths in characters. In the text after the 16-byte header,
    // each string has a leading 0 for 8-bit characters.
    cmt[12] = 2;
    cmt[14] = 3;
    for (int b : {0, 65, 98, 0, 120, 121, 122}) cmt.push_back(static_cast<uint8_t>(b));
    auto nc = TNameCmtRecord::CreateFromBiff(cmt);
    EXPECT_EQ(nc->Name, u"Ab");
    EXPECT_EQ(nc->Comment, u"xyz");
    // One byte less leaves two of the comment's three characters, and the record is refused
    // instead of read short.
    cmt.pop_back();
    EXPECT_THROW(TNameCmtRecord::CreateFromBiff(cmt), ETabuloXlsAdapterException);
    EXPECT_TRUE(IsPivotViewContinuation(0x01AD));
    // 0x00B0 begins a pivot view, so it is no continuation of one.
    EXPECT_FALSE(IsPivotViewContinuation(0x00B0));
}
