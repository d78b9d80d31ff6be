// Protection records, protected ranges and the sheet's protection options.
#include <gtest/gtest.h>

#include "Source/Core/Foundation/Errors.h"
#include "Source/XlsAdapter/Model/DataStream.h"
#include "Source/XlsAdapter/Model/SaveData.h"
#include "Source/XlsAdapter/Model/SheetProtection.h"
#include "Model/ModelTestUtil.h"

using namespace tabulo;

namespace {

// Reads protection records and protected ranges from hand-built bytes, checks which names a range
// list takes, and follows a sheet's options into its records and back. FeatBody makes the body
// that ReadProtectedRange gets whole, cut short, or put together again by JoinFeatChain. The list
// reports its errors as core exceptions, so CoreErrorOf catches those and gives their code, or -1
// when nothing is thrown; another kind of exception passes through and fails the test.
template <class F>
int32_t CoreErrorOf(F&& f) {
    try {
        f();
    } catch (const ETabuloCoreException& e) {
        return e.ErrorCode();
    }
    return -1;
}

// Lays out 27 fixed bytes, with the protection type 2 at byte 12 and the number of ranges at 19,
// then 8 bytes for each range, a zero, the verifier and the title as 8-bit text. Counts and title
// characters are stored in single bytes, so they must stay below 256. cut takes bytes off the end
// without correcting the counts.
std::vector<uint8_t> FeatBody(uint16_t count, uint32_t verifier, std::u16string_view title, size_t cut = 0) {
    std::vector<uint8_t> d(27, 0);
    d[0] = 0x68;
    d[1] = 0x08;
    d[12] = 2;
    d[19] = uint8_t(count);
    for (uint16_t i = 0; i < count; ++i) {
        // First and last row, then first and last column, counted from 0. For i = 1 these are rows
        // 1 to 2 from column 2 on, which read back as rows 2 to 3 from column 3 on.
        const uint16_t w[] = {uint16_t(i), uint16_t(i + 1), 2, 0xFF};
        for (uint16_t v : w) d.insert(d.end(), {uint8_t(v), uint8_t(v >> 8)});
    }
    for (uint32_t v : {0u, verifier})
        for (int s = 0; s < 32; s += 8) d.push_back(uint8_t(v >> s));
    d.insert(d.end(), {uint8_t(title.size()), 0, 0});
    for (char16_t c : title) d.push_back(uint8_t(c));
    d.resize(d.size() - cut);
    return d;
}

TEST(ProtectRecords, ReadAsStored) {
    // Not every nonzero word means protected: 2 does not, and neither does a record without data.
    EXPECT_FALSE(TProtectRecord(0x12, {2, 0}).IsProtected());
    EXPECT_TRUE(TProtectRecord(0x12, {1, 0}).IsProtected());
    EXPECT_FALSE(TProtectRecord(0x12, {}).IsProtected());

    // Twelve bytes end just before the type at byte 12, so this cannot be told to be a protection
    // header.
    auto shortHeader = CreateFeatHdr(0x0867, std::vector<uint8_t>(12, 0));
    EXPECT_EQ(dynamic_cast<TSheetProtectRecord*>(shortHeader.get()), nullptr);
    // The filler 0x33 shows what is kept when the header is completed to 23 bytes: the id and the
    // four bytes at 15 are set anew, while byte 19 stays.
    std::vector<uint8_t> twenty(20, 0x33);
    twenty[12] = 2;
    auto header = CreateFeatHdr(0x0867, twenty);
    auto* protect = dynamic_cast<TSheetProtectRecord*>(header.get());
    ASSERT_NE(protect, nullptr);
    ASSERT_EQ(protect->DataSize(), 23);
    EXPECT_EQ(protect->GetWord(0), 0x0867);
    EXPECT_EQ(protect->Data[19], 0x33);
    EXPECT_EQ(protect->GetCardinal(15), 0xFFFFFFFF);

    EXPECT_EQ(TFileSharingRecord::CreateFromValues(false, true, u"", u"CE4B")->GetVerifier(), 0xCE4B);
    // Five hex digits do not fit the 16-bit verifier, which then becomes 0 and is not cut down to
    // four digits.
    EXPECT_EQ(TFileSharingRecord::CreateFromValues(false, true, u"", u"12345")->GetVerifier(), 0);
    auto sharing = TFileSharingRecord::CreateFromValues(true, false, u"Zoë", u"");
    EXPECT_TRUE(sharing->GetReadOnlyRecommended());
    EXPECT_EQ(sharing->GetUserName(), u"Zoë");
    // A user name longer than the record: not readable.
    std::vector<uint8_t> damaged = sharing->Data;
    // Byte 4 is the length of the user name: it now claims 40 characters where three are stored.
    damaged[4] = 40;
    EXPECT_FALSE(TFileSharingRecord::IsReadable(damaged));
    EXPECT_TRUE(TFileSharingRecord::IsReadable(sharing->Data));
    // An empty user name may end with its count.
    const std::vector<uint8_t> countOnly = {1, 0, 0, 0, 0, 0};
    EXPECT_TRUE(TFileSharingRecord::IsReadable(countOnly));
    EXPECT_EQ(TFileSharingRecord(0x5B, countOnly).GetUserName(), u"");
}

TEST(ProtectRecords, ProtectedRangesOfFeatRecords) {
    auto range = ReadProtectedRange(FeatBody(2, 0x1A2B, u"Edit me"));
    ASSERT_TRUE(range);
    EXPECT_EQ(range->PasswordHash, u"1A2B");
    EXPECT_EQ(range->Name, u"Edit me");
    ASSERT_EQ(range->Ranges.size(), 2u);
    // Whole rows widen to the model's last column.
    EXPECT_EQ(range->Ranges[1], TXlsCellRange::Create(2, 3, 3, TbuConsts::MaxColumnCount));
    // A verifier of 0 means no password, so the hash is empty and not "0000".
    EXPECT_EQ(ReadProtectedRange(FeatBody(1, 0, u"x"))->PasswordHash, u"");
    // Counts that run past the record: nothing.
    std::vector<uint8_t> tooMany = FeatBody(1, 0, u"x");
    // 200 ranges would need 1600 bytes.
    tooMany[19] = 200;
    EXPECT_FALSE(ReadProtectedRange(tooMany));
    EXPECT_FALSE(ReadProtectedRange(FeatBody(1, 0, u"title", 2)));
    EXPECT_TRUE(IsProtectionFeat(FeatBody(0, 0, u"x")));
    // Written and read again.
    TMemoryDataStream out;
    WriteProtectedRange(out, *range);
    auto records = test::SplitRecords(out.Data());
    ASSERT_EQ(records.size(), 1u);
    // Compares the ranges as a whole, so the widened last column must also survive being written
    // and read.
    EXPECT_EQ(ReadProtectedRange(records[0].Body), range);
}

TEST(ProtectRecords, ProtectedRangeSplitAcrossContinuingRecords) {
    const std::vector<uint8_t> whole = FeatBody(2, 0x1A2B, u"Edit me");
    const auto expected = ReadProtectedRange(whole);
    ASSERT_TRUE(expected);
    // The body cut after 20 bytes: the rest comes in a CONTINUEFRT (with its 4-byte header) split
    // again into a plain CONTINUE.
    const std::span<const uint8_t> all(whole);
    auto chainOf = [&](std::vector<uint8_t> frtHeader) {
        std::vector<uint8_t> frt = frtHeader;
        // Both cuts fall within the 27 fixed bytes, the first one between the two bytes of the
        // range count, so the pieces have to be joined before any field is read.
        frt.insert(frt.end(), all.begin() + 20, all.begin() + 26);
        auto first = MakeRecord<TContinueRecord>(0x0812, frt);
        first->AddContinue(MakeRecord<TContinueRecord>(0x003C, std::vector<uint8_t>(all.begin() + 26, all.end())));
        return first;
    };
    auto chain = chainOf({0x12, 0x08, 0, 0});
    const auto joined = JoinFeatChain(all.first(20), chain.get());
    ASSERT_TRUE(joined);
    EXPECT_EQ(*joined, whole);
    EXPECT_EQ(ReadProtectedRange(*joined), expected);
    // Without its chain the cut body runs short and gives nothing.
    EXPECT_FALSE(ReadProtectedRange(all.first(20)));
    // A CONTINUEFRT shorter than its header.
    auto broken = MakeRecord<TContinueRecord>(0x0812, std::vector<uint8_t>{0x12, 0x08});
    EXPECT_FALSE(JoinFeatChain(all.first(20), broken.get()));
}

TEST(ProtectedRangeList, Names) {
    // A caller's name must follow the naming rule; a file's stored title is kept as written (only
    // an empty one, which nothing could find again, is refused).
    struct Case {
        // Names that read as a cell are refused in either case: xfd1048576 is the last cell of the
        // grid, while XFE1 lies one column past it and is an ordinary name.
        const char16_t* Name;
        int32_t Error, StoredError;
    } cases[] = {
        {u"a 1._b", -1, -1}, {u"Zone", -1, -1}, {u"Ärger", -1, -1}, {u"1a", 172, -1},       {u"a-b", 172, -1},
        {u"a$", 172, -1},    {u"", 169, 169},   {u"B12", 172, -1},  {u"xfd1048576", 172, -1}, {u"XFE1", -1, -1},
        {u"r1", 172, -1},
    };
    for (const Case& c : cases) {
        // Two lists, because a name taken by Add would be a duplicate for AddStored in the same
        // one.
        TProtectedRangeList list, stored;
        TProtectedRange r;
        r.Name = c.Name;
        EXPECT_EQ(CoreErrorOf([&] { list.Add(r); }), c.Error) << std::string(r.Name.begin(), r.Name.end());
        EXPECT_EQ(CoreErrorOf([&] { stored.AddStored(r); }), c.StoredError) << std::string(r.Name.begin(), r.Name.end());
        EXPECT_EQ(stored.Clone()->Count(), stored.Count());
    }
    TProtectedRangeList list;
    TProtectedRange r;
    r.Name = u"Prices";
    list.Add(r);
    r.Name = u"PRICES";
    // Names are compared without regard to case, and a stored title gets no exception from that.
    EXPECT_EQ(CoreErrorOf([&] { list.Add(r); }), 171);
    EXPECT_EQ(CoreErrorOf([&] { list.AddStored(r); }), 171);
    EXPECT_EQ(list.Count(), 1);
    r.Name = u"Prices";
    // Index 0 is the entry being checked, so its own name does not count as a duplicate.
    EXPECT_EQ(CoreErrorOf([&] { list.Validate(r, 0); }), -1);
    TProtectedRange hole;
    EXPECT_EQ(CoreErrorOf([&] { hole.SetRanges({TXlsCellRange::Create(1, 1, 1, 1), TXlsCellRange::Null()}); }), 169);
}

TEST(SheetProtection, OptionsFollowTheRecords) {
    TSheetProtection p;
    // With nothing but a PROTECT record, the options must come from defaults: everything is
    // protected, and of the actions just the two kinds of selecting are allowed.
    p.Protect = MakeRecord<TProtectRecord>(0x12, std::vector<uint8_t>{1, 0});
    TSheetProtectionOptions o = p.GetOptions();
    EXPECT_TRUE(o.Contents && o.Objects && o.Scenarios && o.SelectLockedCells && o.SelectUnlockedCells);
    int32_t allowed = 0;
    // Starts at 2, since bits 0 and 1 stand for objects and scenarios.
    for (int32_t bit = 2; bit <= 14; ++bit) allowed += o.Action(bit);
    EXPECT_EQ(allowed, 2);

    // Set and read back; the feature header takes objects and scenarios inverted.
    TSheetProtectionOptions wanted;
    wanted.Contents = true;
    wanted.Scenarios = true;
    wanted.InsertRows = true;
    wanted.EditPivotTables = true;
    p.SetOptions(wanted);
    // The sheet had none of these three records before: SetOptions has to create them, ObjProtect
    // too, although objects stay unprotected.
    ASSERT_TRUE(p.SheetProtectFeature && p.ObjProtect && p.ScenProtect);
    EXPECT_TRUE(p.SheetProtectFeature->GetOption(0));
    EXPECT_FALSE(p.SheetProtectFeature->GetOption(1));
    o = p.GetOptions();
    EXPECT_TRUE(o.Contents && !o.Objects && o.Scenarios && o.InsertRows && o.EditPivotTables);
    EXPECT_FALSE(o.SelectLockedCells || o.DeleteRows);

    // A PASSWORD whose verifier is 0 is not written.
    p.Password = TPasswordRecord::Create(0);
    TMemoryDataStream out;
    TSaveData save;
    p.SaveRecords(out, save, false);
    // RecordsSize must leave out the same records as the writing does, the PASSWORD among them.
    EXPECT_EQ(int32_t(out.Data().size()), p.RecordsSize(false));
    for (const auto& r : test::SplitRecords(out.Data())) EXPECT_NE(r.Id, 0x13);
}

} // namespace
