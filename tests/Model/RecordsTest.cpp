// Record base classes, CONTINUE chains, record lists and the small record value types.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Source/Core/Foundation/Errors.h"
#include "Source/XlsAdapter/Model/BaseRecord.h"
#include "Source/XlsAdapter/Model/Biff8Limits.h"
#include "Source/XlsAdapter/Model/DataStream.h"
#include "Source/XlsAdapter/Model/RecordList.h"
#include "Source/XlsAdapter/Model/SaveData.h"
#include "common/TestUtil.h"

using namespace tabulo;

namespace {

std::vector<uint8_t> Bytes(std::initializer_list<int> v) {
    std::vector<uint8_t> r;
    // The cast keeps the low 8 bits, so values such as 0xFE can be written as plain ints.
    for (int b : v) r.push_back(static_cast<uint8_t>(b));
    return r;
}

TRecordPtr<TContinueRecord> Cont(size_t size, uint8_t fill = 0xAB) {
    return MakeRecord<TContinueRecord>(0x003C, std::vector<uint8_t>(size, fill));
}

template <class F>
int32_t AdapterCode(F&& f) {
    // Returns -1 when nothing is thrown, because 0 is a real error code: copying a record list
    // onto itself gives it. An exception of an unrelated type is not caught and fails the calling
    // test.
    try {
        f();
    } catch (const ETabuloXlsAdapterException& e) {
        return e.ErrorCode();
    }
    return -1;
}

template <class F>
int32_t CoreCode(F&& f) {
    // Works as AdapterCode does, but for core exceptions; the two are separate so that a test also
    // checks which kind was thrown.
    try {
        f();
    } catch (const ETabuloCoreException& e) {
        return e.ErrorCode();
    }
    return -1;
}

} // namespace

TEST(RawRecord, SizesWithAndWithoutContinueChain) {
    auto r = MakeRecord<TxBaseRecord>(0x00FC, std::vector<uint8_t>(20));
    // Each record costs a 4-byte header: 20 + 4 = 24, and the chained one adds 10 + 4 for 38. The
    // figure without headers is the bodies alone, 20 + 10 = 30.
    EXPECT_EQ(r->TotalSize(), 24);
    EXPECT_EQ(r->TotalSizeNoHeaders(), 20);
    r->AddContinue(Cont(10));
    EXPECT_EQ(r->TotalSize(), 38);
    EXPECT_EQ(r->TotalSizeNoHeaders(), 30);
    // A second chain is refused with core error 0 and the first one stays.
    EXPECT_EQ(CoreCode([&] { r->AddContinue(Cont(5)); }), 0);
    EXPECT_EQ(r->TotalSize(), 38);
    EXPECT_EQ(r->GetId(), 0x00FC);
}

TEST(RawRecord, ConstructorTakesTheChain) {
    auto chain = Cont(3);
    // The chain hangs from its first CONTINUE record, so a second link is added to that record and
    // the whole chain is then handed over by moving it.
    chain->AddContinue(Cont(2));
    TxBaseRecord r(0x00EB, std::vector<uint8_t>(4), std::move(chain));
    EXPECT_EQ(chain, nullptr);
    // Three bodies of 4, 3 and 2 bytes with a 4-byte header each make 21.
    EXPECT_EQ(r.TotalSize(), 4 + 4 + 3 + 4 + 2 + 4);
}

TEST(RawRecord, SavesRecordAfterRecordAndCopiesDeeply) {
    auto r = MakeRecord<TxBaseRecord>(0x00FC, Bytes({1, 2, 3}));
    auto c = Cont(2, 0x11);
    c->AddContinue(Cont(1, 0x22));
    r->AddContinue(std::move(c));

    TMemoryDataStream out;
    r->SaveToStream(out, TSaveData{}, 0);
    // Each record is written as id, body length and body, with both words little-endian. The
    // CONTINUE records follow with their own headers in chain order.
    EXPECT_EQ(out.Data(), Bytes({0xFC, 0, 3, 0, 1, 2, 3, 0x3C, 0, 2, 0, 0x11, 0x11, 0x3C, 0, 1, 0, 0x22}));
    EXPECT_EQ(static_cast<int64_t>(out.Data().size()), r->TotalSize());

    auto copy = TBaseRecord::CloneAs<TxBaseRecord>(r.get(), nullptr);
    ASSERT_NE(copy, nullptr);
    // Both the body and the first chained body are changed, so a buffer shared with the copy at
    // either level would alter what the copy writes.
    r->Data[0] = 9;
    r->Continue->Data[0] = 9;
    TMemoryDataStream out2;
    copy->SaveToStream(out2, TSaveData{}, 0);
    EXPECT_EQ(out2.Data(), out.Data());
    EXPECT_NE(copy->Continue.get(), r->Continue.get());

    EXPECT_EQ(TBaseRecord::Clone(nullptr, nullptr), nullptr);
}

TEST(RawRecord, LongChainsAreCopiedAndFreedWithoutRecursion) {
    auto r = MakeRecord<TxBaseRecord>(0x00EC, Bytes({1}));
    // Records are hung on the current tail because AddContinue refuses a record that already has a
    // chain. Keeping the tail also avoids walking the chain for every addition.
    TContinueRecord* tail = nullptr;
    for (int i = 0; i < 200000; ++i) {
        auto c = Cont(1);
        // The raw pointer is taken before c is moved away; the record itself stays where it is and
        // is then owned by the chain.
        TContinueRecord* next = c.get();
        if (tail == nullptr)
            r->AddContinue(std::move(c));
        else
            tail->AddContinue(std::move(c));
        tail = next;
    }
    // Every record takes 4 + 1 bytes, so the total is 200001 * 5 = 1000005.
    EXPECT_EQ(r->TotalSize(), 5 + 200000 * 5);
    // A copy or a release that called itself for every link would go 200000 calls deep and could
    // exhaust the stack. Both chains are freed when the test ends, which exercises the release as
    // well.
    auto copy = TBaseRecord::CloneAs<TxBaseRecord>(r.get(), nullptr);
    EXPECT_EQ(copy->TotalSize(), r->TotalSize());
}

TEST(RawRecord, FieldAccessorsAreBoundsChecked) {
    // Values are little-endian: 34 12 reads as 0x1234, FE FF as the signed -2, and the four bytes
    // from offset 2 as 0x5678FFFE.
    TxBaseRecord r(0x0010, Bytes({0x34, 0x12, 0xFE, 0xFF, 0x78, 0x56}));
    EXPECT_EQ(r.GetWord(0), 0x1234);
    EXPECT_EQ(r.GetSmallInt(2), -2);
    EXPECT_EQ(r.GetCardinal(2), 0x5678FFFEll);
    EXPECT_EQ(r.GetBytes(1, 3), Bytes({0x12, 0xFE, 0xFF}));
    r.SetWord(4, 0xBEEF);
    EXPECT_EQ(r.GetWord(4), 0xBEEF);
    r.SetCardinal(0, 0x1FFFFFFFFll); // only the low 32 bits are stored
    // The value is read back as unsigned, so four FF bytes give 4294967295 and not -1.
    EXPECT_EQ(r.GetCardinal(0), 0xFFFFFFFFll);
    EXPECT_EQ(r.DataSize(), 6);

    // The check covers the whole field, not just its start: a word at 5 would need byte 6, and a
    // 4-byte value at 3 would end at 7, past the 6 bytes held.
    EXPECT_THROW(r.GetWord(5), ERangeError);
    EXPECT_THROW(r.GetWord(-1), ERangeError);
    EXPECT_THROW(r.GetCardinal(3), ERangeError);
    EXPECT_THROW(r.SetWord(6, 1), ERangeError);
    EXPECT_THROW(r.GetBytes(4, 3), ERangeError);
    EXPECT_THROW(r.GetBytes(0, -1), ERangeError);
}

TEST(RawRecord, OversizedBodyIsRefusedOnSave) {
    // The header stores the body length in 16 bits, so a body above 65535 bytes cannot be written
    // as one record.
    TxBaseRecord r(0x00FC, std::vector<uint8_t>(70000));
    TMemoryDataStream out;
    EXPECT_THROW(r.SaveToStream(out, TSaveData{}, 0), ERangeError);
}

TEST(RecordValues, RecalcIndexAndCopyKey) {
    // The index wraps to 1 from both 0xFFFE and 0xFFFF, so stepping gives neither 0 nor 0xFFFF.
    EXPECT_EQ(TRecalcIndex::Create(0xFFFE).Next().Value, 1);
    EXPECT_EQ(TRecalcIndex::Create(0xFFFF).Next().Value, 1);
    EXPECT_EQ(TRecalcIndex::Create(1).Next().Value, 2);
    // Create keeps the low 16 bits: 0x10005 becomes 5.
    EXPECT_EQ(TRecalcIndex::Create(0x10005).Value, 5);

    TCopyKey a = TCopyKey::Create(-1);
    EXPECT_EQ(a.Number, -1);
    a.NextNumber();
    EXPECT_EQ(a.Number, 0);
    a.NextNumber();
    TCopyKey b = a;
    // The second NextNumber brought the number to 1, so the 0 expected next shows that a new
    // generation changes the number as well as the generation.
    b.NextGeneration();
    EXPECT_EQ(b.Number, 0);
    EXPECT_EQ(b.Generation, 1);
    TCopyKey c{0, 0};
    EXPECT_TRUE(b.NotEquals(c)); // same number, different generation
    // A generation that cannot be raised throws, while the number below wraps from the largest to
    // the smallest 64-bit value.
    TCopyKey top{5, INT32_MAX};
    EXPECT_THROW(top.NextGeneration(), EIntOverflow);
    TCopyKey last{INT64_MAX, 0};
    last.NextNumber();
    EXPECT_EQ(last.Number, INT64_MIN);
}

TEST(RecordValues, ShiftIndexAndBiff8Limits) {
    int32_t i = 65530;
    ShiftIndex(i, 5, 65535, TXlsErr::TooManyRows);
    // The limit is the last valid index, so landing exactly on 65535 is allowed.
    EXPECT_EQ(i, 65535);
    int32_t j = 65535;
    try {
        ShiftIndex(j, 1, 65535, TXlsErr::TooManyRows);
        // Without this, a call that throws nothing would let the test pass unnoticed.
        FAIL();
    } catch (const ETabuloXlsAdapterException& e) {
        EXPECT_EQ(e.ErrorCode(), 49);
        // The shifted index is 65536, and the message counts rows from 1, hence 65537 against a
        // maximum of 65536.
        EXPECT_EQ(test::U8(e.Message()),
                  "Too many rows (65537): The maximum number of rows supported by this file format is 65536.");
    }
    int32_t k = 0;
    // Moving below zero is refused with the same error as moving past the end.
    EXPECT_EQ(AdapterCode([&] { ShiftIndex(k, -1, 255, TXlsErr::TooManyColumns); }), 50);

    // The last BIFF8 row stands for the last row of the large sheet, while 65534 keeps its value.
    // Shrinking reverses this, so whole-column ranges stay whole in both directions.
    EXPECT_EQ(ExpandBiff8Row(65535), 1048575);
    EXPECT_EQ(ExpandBiff8Row(65534), 65534);
    EXPECT_EQ(ExpandBiff8Col(255), 16383);
    EXPECT_EQ(ShrinkRowToBiff8(1048575), 65535);
    EXPECT_EQ(ShrinkColToBiff8(16383), 255);
    EXPECT_EQ(ShrinkRowToBiff8(70), 70);
    // Row 65536 is neither inside the small sheet nor the last row of the large one, so there is
    // nothing to map it to.
    EXPECT_EQ(AdapterCode([] { ShrinkRowToBiff8(65536); }), 49);
    EXPECT_EQ(AdapterCode([] { ShrinkColToBiff8(256); }), 50);
    EXPECT_EQ(AdapterCode([] { CheckBiff8XfIndex(4001); }), 74);
    // Negative offsets are stored as two's complement words, so -1 becomes 0xFFFF.
    EXPECT_EQ(CheckBiff8RowOffset(-1), 0xFFFF);
    EXPECT_EQ(AdapterCode([] { CheckBiff8RowOffset(32767); }), 49);
    EXPECT_EQ(CheckBiff8ColOffset(126), 126);
    EXPECT_EQ(AdapterCode([] { CheckBiff8ColOffset(127); }), 50);
    int32_t xf = 4500;
    bool ok = true;
    // Unlike CheckBiff8XfIndex, this does not throw: it lowers the index to 4000 and clears the
    // flag.
    ClampBiff8XfIndex(xf, ok);
    EXPECT_EQ(xf, 4000);
    EXPECT_FALSE(ok);

    TSaveData sd;
    sd.StyleXFCount = 21;
    // A negative format maps to 0 and format 0 to the fixed index 15. Format 1 goes after the
    // style formats: 21 + 1 = 22.
    EXPECT_EQ(sd.GetBiff8FromCellXF(-3), 0);
    EXPECT_EQ(sd.GetBiff8FromCellXF(0), 15);
    EXPECT_EQ(sd.GetBiff8FromCellXF(1), 22);
}

// ---------------------------------------------------------------------------------------------
// Record lists

namespace {

// A record that knows how often it was released and compares by a key.
class TKeyRecord : public TBaseRecord {
public:
    // The counter belongs to the test and has to outlive the record; null switches counting off.
    TKeyRecord(int32_t key, int* releases) : Key(key), Releases(releases) {}
    int32_t Key;
    int* Releases;

    TRecordPtr<TBaseRecord> DoCopyTo(TSheetInfo*) const override { return ShallowClone(); }
    TRecordPtr<TBaseRecord> ShallowClone() const override { return MakeRecord<TKeyRecord>(Key, Releases); }
    int32_t GetId() const override { return 0x7777; }
    void Release() noexcept override {
        // Counted before the base call, since the record may no longer exist once the base has
        // released it.
        if (Releases) ++*Releases;
        TBaseRecord::Release();
    }
    void SaveToStream(IDataStream& w, const TSaveData&, int32_t) const override {
        // A 4-byte header and a 2-byte body, which is where the fixed sizes 6 and 2 reported below
        // come from.
        w.WriteHeader(0x7777, 2);
        w.WriteWord(static_cast<uint16_t>(Key));
    }
    int32_t TotalSize() const override { return 6; }
    int32_t TotalSizeNoHeaders() const override { return 2; }
    int32_t CompareTo(const TBaseRecord& other) const override {
        // The cast relies on lists holding no other record type, and the subtraction on keys small
        // enough not to overflow.
        return Key - static_cast<const TKeyRecord&>(other).Key;
    }
};

class TLoggingList : public TBaseRecordList<TKeyRecord> {
public:
    std::vector<std::string> Log;

protected:
    void OnAdd(TKeyRecord* r, int32_t index) override {
        // A null record is logged with key -1, as a list may hold empty slots.
        Log.push_back("add " + std::to_string(r ? r->Key : -1) + "@" + std::to_string(index));
    }
    void OnDelete(TKeyRecord* r, int32_t index) override {
        Log.push_back("del " + std::to_string(r ? r->Key : -1) + "@" + std::to_string(index));
    }
};

} // namespace

TEST(RecordList, OwnsAndReleasesItsRecords) {
    int releases = 0;
    {
        TLoggingList list;
        EXPECT_EQ(list.TotalSize(), 0);
        TMemoryDataStream empty;
        list.SaveToStream(empty, TSaveData{}, 0);
        EXPECT_TRUE(empty.Data().empty());

        for (int k : {5, 3, 9}) list.Add(MakeRecord<TKeyRecord>(k, &releases));
        // An empty slot counts as an item but adds no bytes, so four items have the size of three
        // records, 3 * 6 = 18.
        list.Add(nullptr);
        EXPECT_EQ(list.Count(), 4);
        EXPECT_EQ(list.TotalSize(), 18);
        EXPECT_EQ(list.TotalSizeNoHeaders(), 6);
        TMemoryDataStream out;
        list.SaveToStream(out, TSaveData{}, 0);
        EXPECT_EQ(out.Data().size(), 18u);

        list.Delete(1);
        EXPECT_EQ(releases, 1);
        // Three items are left after the deletion, so index 3 is just past the end.
        EXPECT_THROW(list.GetItem(3), EArgumentOutOfRangeException);
        EXPECT_THROW(list.Delete(-1), EArgumentOutOfRangeException);
        list.Log.clear();
        list.Clear();
        // Clear reports items from the last to the first, so each logged index is still the item's
        // position at that moment. The empty slot is reported too, but releases nothing.
        EXPECT_EQ(list.Log, (std::vector<std::string>{"del -1@2", "del 9@1", "del 5@0"}));
        EXPECT_EQ(releases, 3);
        list.Add(MakeRecord<TKeyRecord>(1, &releases));
    }
    EXPECT_EQ(releases, 4); // destroying the list frees what it holds
}

TEST(RecordList, SortsLazilyAfterAddButNotAfterInsert) {
    TLoggingList list;
    EXPECT_TRUE(list.Sorted());
    for (int k : {5, 3, 9}) list.Add(MakeRecord<TKeyRecord>(k, nullptr));
    EXPECT_FALSE(list.Sorted());
    EXPECT_EQ(list[0]->Key, 5); // nothing moves before a search

    TKeyRecord probe(9, nullptr);
    int32_t index = -1;
    // Find sorts the list first when the flag is off, turning 5, 3, 9 into 3, 5, 9, so the
    // reported index refers to the new order.
    EXPECT_TRUE(list.Find(probe, index));
    EXPECT_TRUE(list.Sorted());
    EXPECT_EQ(index, 2);
    EXPECT_EQ(list[0]->Key, 3);

    // Insert keeps the flag: an out-of-order insert is not repaired by the next search.
    list.Insert(0, MakeRecord<TKeyRecord>(7, nullptr));
    EXPECT_TRUE(list.Sorted());
    EXPECT_EQ(list[0]->Key, 7);
    TKeyRecord four(4, nullptr);
    // The list now reads 7, 3, 5, 9 but still counts as sorted, so the search leaves that order
    // alone. Callers of Insert have to pass a position that fits the order themselves.
    EXPECT_FALSE(list.Find(four, index));
    EXPECT_EQ(list[0]->Key, 7);
    EXPECT_THROW(list.Insert(6, nullptr), EArgumentOutOfRangeException);
}

TEST(RecordList, FindReportsTheInsertionPoint) {
    TBaseRecordList<TKeyRecord> list;
    // Sorted by the first search, this becomes 10, 20, 20, 30. So 25 belongs at 3, 99 at the end
    // and 1 at the front.
    for (int k : {10, 20, 30, 20}) list.Add(MakeRecord<TKeyRecord>(k, nullptr));
    int32_t index = -1;
    TKeyRecord p(25, nullptr), q(20, nullptr), r(99, nullptr), s(1, nullptr);
    EXPECT_FALSE(list.Find(p, index));
    EXPECT_EQ(index, 3);
    EXPECT_TRUE(list.Find(q, index));
    EXPECT_EQ(index, 1); // the first of equal records
    EXPECT_FALSE(list.Find(r, index));
    EXPECT_EQ(index, 4);
    EXPECT_FALSE(list.Find(s, index));
    EXPECT_EQ(index, 0);
}

TEST(RecordList, ComparerGivenAtCreationIsUsed) {
    // The operands are swapped, giving descending order, so a list that used the records' own
    // CompareTo would fail.
    TBaseRecordList<TKeyRecord> list([](const TKeyRecord& a, const TKeyRecord& b) { return b.Key - a.Key; });
    for (int k : {1, 3, 2}) list.Add(MakeRecord<TKeyRecord>(k, nullptr));
    list.Sort();
    EXPECT_EQ(list[0]->Key, 3);
    EXPECT_EQ(list[2]->Key, 1);
}

TEST(RecordList, CopyFromAppendsAfterExistingRecords) {
    TLoggingList a, b;
    a.Add(MakeRecord<TKeyRecord>(1, nullptr));
    a.Add(MakeRecord<TKeyRecord>(2, nullptr));
    b.Add(MakeRecord<TKeyRecord>(8, nullptr));
    // Drops the entry for record 8, leaving just what CopyFrom logs.
    b.Log.clear();
    b.CopyFrom(&a, nullptr);
    EXPECT_EQ(b.Log, (std::vector<std::string>{"add 1@1", "add 2@2"}));
    EXPECT_EQ(b.Count(), 3);
    // The records are copied, not shared; each list releases its own.
    EXPECT_NE(b[1], a[0]);
    EXPECT_FALSE(b.Sorted()); // left as the Add made it
    b.CopyFrom(nullptr, nullptr);
    // Copying from null is a no-op, but copying a list onto itself is refused with code 0 and
    // leaves the three records in place.
    EXPECT_EQ(AdapterCode([&] { b.CopyFrom(&b, nullptr); }), 0);
    EXPECT_EQ(b.Count(), 3);
}
