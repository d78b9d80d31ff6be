// The escher record tree: loading across BIFF record boundaries, client objects, comparing, and
// saving cut at the BIFF record limit; real drawings of the corpus load and save back byte for byte.
#include <gtest/gtest.h>

#include <cstring>

#include "Model/ModelTestUtil.h"
#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/Streams.h"
#include "Source/XlsAdapter/Biff/Ole2File.h"
#include "common/KeptClientData.h"
#include "Source/XlsAdapter/Drawing/EscherLoader.h"
#include "Source/XlsAdapter/Drawing/EscherShapes.h"
#include "Source/XlsAdapter/Model/DataStream.h"
#include "Source/XlsAdapter/Model/SaveData.h"
#include "common/TestUtil.h"

using namespace tabulo;

namespace {

// Builds the eight bytes that open an escher record. The low four bits of pre are the version and
// the rest the instance, so 0x20 is version 0, instance 2. Nothing compares size with the bytes
// that follow: a test has to add up its own nesting, counting the children's headers into a
// container's size.
std::vector<uint8_t> Header(int pre, int id, uint32_t size) {
    std::vector<uint8_t> h(8);
    TEscherRecordHeader{pre, id, size}.Write(h.data());
    return h;
}

std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> r;
    for (const auto& p : parts) r.insert(r.end(), p.begin(), p.end());
    return r;
}

// Successive bytes differ by 7 modulo 256, so the pattern repeats only after 256 bytes. A chunk
// displaced by one full record of 8224 bytes, which is 32 modulo 256, therefore shows as a
// difference.
std::vector<uint8_t> Bytes(size_t n, uint8_t seed) {
    std::vector<uint8_t> r(n);
    for (size_t i = 0; i < n; ++i) r[i] = static_cast<uint8_t>(seed + i * 7);
    return r;
}

using test::AdapterCode;

// Hands out the records of a list as client objects, the way a sheet's stream follows its drawing.
class TListClientReader final : public IEscherClientDataReader {
public:
    explicit TListClientReader(std::vector<TRecordPtr<TxBaseRecord>> records) : FRecords(std::move(records)) {}
    // Each object is moved out and so handed over once, in list order. The kind comes from the
    // asking client record and is kept unchecked against the record id; an exhausted list answers
    // null. The CONTINUE parameter is not used.
    std::unique_ptr<TBaseClientData> ReadClientData(TClientType kind, TRecordPtr<TContinueRecord>&) override {
        if (FNext >= FRecords.size()) return nullptr;
        return std::make_unique<test::TKeptClientData>(kind, std::move(FRecords[FNext++]));
    }

private:
    std::vector<TRecordPtr<TxBaseRecord>> FRecords;
    size_t FNext = 0;
};

} // namespace

TEST(EscherTree, BodySplitOverDrawingAndContinueRecordsLoadsWhole) {
    const auto body = Bytes(30, 1);
    const auto all = Cat({Header(0xF, 0xF002, 38), Header(0x20, 0xF00B, 30), body});
    TEscherTreeLoader loader(nullptr, nullptr);
    // The first 20 bytes hold both headers and 4 bytes of the body, so the child already exists
    // but is not loaded. The next chunk brings it to 14 of 30, and the last one adds the remaining
    // 16. The raw pointers taken after the first chunk are used until the end, so the loader must
    // fill the same objects and not replace them.
    loader.LoadBytes(std::span(all).first(20));
    auto* root = static_cast<TEscherContainerRecord*>(loader.Roots.at(0).get());
    auto* child = static_cast<TEscherDataRecord*>(root->Children.Get(0));
    EXPECT_FALSE(child->IsLoaded());
    loader.LoadBytes(std::span(all).subspan(20, 10));
    EXPECT_FALSE(child->IsLoaded());
    EXPECT_FALSE(loader.IsComplete());
    loader.LoadBytes(std::span(all).subspan(30));
    EXPECT_TRUE(child->IsLoaded());
    EXPECT_TRUE(root->IsLoaded());
    EXPECT_TRUE(loader.IsComplete());
    EXPECT_EQ(child->Data, body);
    EXPECT_EQ(child->Instance(), 2);
}

TEST(EscherTree, HeaderRunningAcrossRecordsIsReadFromBoth) {
    const auto all = Cat({Header(0xF, 0xF002, 12), Header(0x0, 0xF008, 4), {1, 2, 3, 4}});
    // The cut at 13 comes after the root's 8 header bytes and 5 of the child's, so the last 3
    // header bytes arrive with the second chunk. The loader has to keep the partial header between
    // the two calls.
    TEscherTreeLoader loader(nullptr, nullptr);
    loader.LoadBytes(std::span(all).first(13)); // 3 bytes of the child's header ... 
    loader.LoadBytes(std::span(all).subspan(13));
    auto* root = static_cast<TEscherContainerRecord*>(loader.Roots.at(0).get());
    ASSERT_EQ(root->Children.Count(), 1);
    EXPECT_EQ(root->Children.Get(0)->Id, 0xF008);
    EXPECT_TRUE(loader.IsComplete());
}

TEST(EscherTree, VersionAloneDecidesContainer) {
    // The ids are paired with versions against their usual role: 0xF000 with version 0 must come
    // out as an atom, and 0xF00B with version 0xF as a container. Only the low four bits of Pre
    // may decide.
    struct Case {
        int Pre, Id;
        bool Container;
    } cases[] = {{0x0, 0xF000, false}, {0xF, 0xF00B, true}, {0xF, 0xF004, true}, {0x3, 0xF00B, false}};
    for (const auto& c : cases) {
        auto r = CreateEscherRecord(TEscherRecordHeader{c.Pre, c.Id, 0}, nullptr, nullptr, nullptr);
        EXPECT_EQ(r->IsContainer(), c.Container) << std::hex << c.Id;
    }
}

TEST(EscherTree, HeaderFieldsOutsideTheirWidthsAreRangeErrors) {
    EXPECT_THROW(TEscherRecordHeader::Create(0x10000, 0xF000, 0), ERangeError);
    EXPECT_THROW(TEscherRecordHeader::Create(0, -1, 0), ERangeError);
    EXPECT_THROW(TEscherRecordHeader::Create(0, 0xF000, 0x100000000LL), ERangeError);
    // The largest values that fit are accepted: 16 bits each for the first two fields and 32 bits
    // for the size. Create takes wider integers, so a value one too large is refused and not cut
    // to its low bits.
    EXPECT_EQ(TEscherRecordHeader::Create(0xFFFF, 0xFFFF, 0xFFFFFFFFLL).Size, 0xFFFFFFFFLL);
}

TEST(EscherTree, ListOrderAndLookup) {
    TEscherRecordList list;
    list.Add(std::make_unique<TEscherDataRecord>(0, 0xF00B, std::vector<uint8_t>{1, 2}));
    list.Add(std::make_unique<TEscherDataRecord>(0, 0xF00A, std::vector<uint8_t>{1, 3}));
    list.Add(std::make_unique<TEscherDataRecord>(0, 0xF00A, std::vector<uint8_t>{1, 2}));
    // The list keeps insertion order and does not sort: the greatest record stays at 0. Index -1
    // answers with that first record, while 3, one past the end, throws. A failed Find leaves the
    // count, here 3, in index.
    EXPECT_EQ(list.Get(-1)->Id, 0xF00B);
    EXPECT_EQ(list.Get(0)->CompareRec(*list.Get(1)), 1);
    EXPECT_EQ(list.Get(1)->CompareRec(*list.Get(0)), -1);
    EXPECT_EQ(list.Get(1)->CompareRec(*list.Get(2)), 1); // same header, data decides
    TEscherDataRecord probe(0, 0xF00A, {1, 3});
    int32_t index = -1;
    EXPECT_TRUE(list.Find(probe, index));
    EXPECT_EQ(index, 1);
    TEscherDataRecord missing(0, 0xF00C, {});
    EXPECT_FALSE(list.Find(missing, index));
    EXPECT_EQ(index, 3);
    EXPECT_THROW(list.Get(3), EArgumentOutOfRangeException);
}

TEST(EscherTree, HostileTreesAreLoadErrors) {
    // A child declaring more than its container holds.
    auto tooBig = Cat({Header(0xF, 0xF002, 16), Header(0, 0xF008, 100)});
    // The container's 16 bytes are enough for the child's header and 8 bytes more, yet the child
    // claims 100. The error must come when the child's header is read, without waiting for its
    // body.
    TEscherTreeLoader a(nullptr, nullptr);
    EXPECT_EQ(AdapterCode([&] { a.LoadBytes(tooBig); }), 20);
    // Containers nested past the depth limit.
    std::vector<uint8_t> deep;
    // Each container holds exactly those that follow it: the outermost announces 8 * 99 = 792
    // bytes and the innermost 0. The sizes are thus consistent, and only the depth can be the
    // cause of the error.
    for (int i = 0; i < 100; ++i) {
        auto h = Header(0xF, 0xF003, static_cast<uint32_t>(8 * (99 - i)));
        deep.insert(deep.end(), h.begin(), h.end());
    }
    TEscherTreeLoader b(nullptr, nullptr);
    EXPECT_EQ(AdapterCode([&] { b.LoadBytes(deep); }), 20);
    // A 4 GiB body announced by a few bytes allocates nothing like it.
    auto huge = Cat({Header(0, 0xF007, 0xFFFFFFF0u), Bytes(64, 3)});
    TEscherTreeLoader c(nullptr, nullptr);
    // A body that stops early is no error while loading, since more chunks may come; the record
    // just stays incomplete. Its buffer must grow with the bytes received and not with the
    // announced size, hence the limit of 2 MiB.
    c.LoadBytes(huge);
    EXPECT_FALSE(c.IsComplete());
    EXPECT_LE(static_cast<TEscherDataRecord*>(c.Roots[0].get())->Data.capacity(), size_t{2} << 20);
    // Saving an incomplete record, and handing an object to a record that takes none.
    TMemoryDataStream out;
    TSaveData sd{};
    // Saving refuses a record whose body has not fully arrived, with code 19 where the loading
    // errors above give 20. Without this the file would carry a size that its bytes do not fill.
    EXPECT_EQ(AdapterCode([&] { SaveEscherTree(out, sd, *c.Roots[0], 0xEC, {}); }), 19);
    TEscherDataRecord plain(0, 0xF00B, {});
    EXPECT_EQ(AdapterCode([&] { plain.AssignClientData(nullptr, false); }), 20);
    TEscherContainerRecord empty(TEscherRecordHeader{0xF, 0xF004, 0}, nullptr, nullptr, nullptr);
    EXPECT_EQ(AdapterCode([&] { empty.LastChild(); }), 20);
}

TEST(EscherTree, ClientRecordsTakeTheFollowingObjects) {
    // Two shapes, each ending in a client record; the OBJ records follow in the stream.
    auto shape = [](int id) { return Cat({Header(0xF, 0xF004, 8), Header(0, id, 0)}); };
    auto all = Cat({Header(0xF, 0xF002, 32), shape(0xF011), shape(0xF00D)});
    std::vector<TRecordPtr<TxBaseRecord>> objects;
    objects.push_back(MakeRecord<TxBaseRecord>(0x5D, std::vector<uint8_t>{0x15, 0, 0x12, 0, 8, 0, 7, 0}));
    objects.push_back(MakeRecord<TxBaseRecord>(0x1B6, std::vector<uint8_t>(18, 0)));
    TListClientReader reader(std::move(objects));
    TEscherTreeLoader loader(nullptr, nullptr);
    // The root's header and the first shape take 8 + 16 = 24 bytes, so this chunk ends exactly on
    // a client record. Its object must be attached before the next chunk is loaded, because in the
    // stream the object comes between the two drawing records.
    loader.LoadBytes(std::span(all).first(24));
    loader.AttachClientData(reader);
    loader.LoadBytes(std::span(all).subspan(24));
    loader.AttachClientData(reader);
    auto* root = static_cast<TEscherContainerRecord*>(loader.Roots[0].get());
    auto* first = static_cast<TEscherClientDataRecord*>(static_cast<TEscherContainerRecord*>(root->Children.Get(0))->LastChild());
    auto* second = static_cast<TEscherClientDataRecord*>(static_cast<TEscherContainerRecord*>(root->Children.Get(1))->LastChild());
    ASSERT_TRUE(first->ClientData && second->ClientData);
    EXPECT_EQ(first->ClientData->ObjId(), 7);
    EXPECT_EQ(second->ClientData->ClientType(), ClientTypeText);

    // Saved: the data after an object starts a new drawing record.
    TMemoryDataStream out;
    TSaveData sd{};
    // The 40 tree bytes come out as 24 and 16, each part followed by the record of its client
    // object. EscherTreeSavedSize must count those object records and the record headers too,
    // since it is compared with the whole output.
    SaveEscherTree(out, sd, *root, 0xEC, {});
    const auto recs = test::SplitRecords(out.Data());
    ASSERT_EQ(recs.size(), 4u);
    EXPECT_EQ(recs[0].Id, 0xEC);
    EXPECT_EQ(recs[0].Body.size(), 24u);
    EXPECT_EQ(recs[1].Id, 0x5D);
    EXPECT_EQ(recs[2].Id, 0xEC);
    EXPECT_EQ(recs[2].Body.size(), 16u);
    EXPECT_EQ(recs[3].Id, 0x1B6);
    EXPECT_EQ(EscherTreeSavedSize(*root, 0xEC, 0), static_cast<int64_t>(out.Data().size()));
}

TEST(EscherTree, ShapeAtomsOfEveryLengthSaveBackAsRead) {
    // The usual 8 bytes (id and flags), a short body and a long one, split across chunks.
    struct Case {
        std::vector<uint8_t> Body;
        uint32_t Id, Flags;
    } cases[] = {{{0x01, 0x04, 0, 0, 0x00, 0x0A, 0, 0}, 0x401, 0xA00},
                 {{0x01, 0x04, 0}, 0, 0},
                 {{0x02, 0x04, 0, 0, 0x05, 0, 0, 0, 0xEE, 0xFF}, 0x402, 5}};
    for (const Case& c : cases) {
        // 0xCA2 is version 2 with instance 0xCA, and the instance is what ShapeType returns. The
        // short body has no room for id and flags, which then read as 0, while the ten-byte one
        // must keep its two extra bytes for saving.
        const auto body = Cat({Header(0xCA2, 0xF00A, static_cast<uint32_t>(c.Body.size())), c.Body});
        const auto all = Cat({Header(0xF, 0xF004, static_cast<uint32_t>(body.size())), body});
        TEscherTreeLoader loader(nullptr, nullptr);
        loader.LoadBytes(std::span(all).first(13));
        loader.LoadBytes(std::span(all).subspan(13));
        ASSERT_TRUE(loader.IsComplete());
        auto* shape = static_cast<TEscherContainerRecord*>(loader.Roots.at(0).get());
        auto* sp = dynamic_cast<TEscherSpRecord*>(shape->Children.Get(0));
        ASSERT_NE(sp, nullptr);
        EXPECT_EQ(sp->ShapeId(), c.Id);
        EXPECT_EQ(sp->GetShapeFlags(), c.Flags);
        EXPECT_EQ(sp->ShapeType(), 0xCA);

        TMemoryDataStream out;
        TSaveData sd{};
        SaveEscherTree(out, sd, *shape, 0xEC, {});
        const auto recs = test::SplitRecords(out.Data());
        ASSERT_EQ(recs.size(), 1u);
        EXPECT_EQ(recs[0].Body, all);

        // A new id shows in what is saved.
        if (c.Body.size() < 4) continue;
        // Only bodies of at least 4 bytes get here, as a shorter one cannot hold an id. The body
        // starts at 16, after two headers, so 0x4FF is expected as FF 04 there, with every other
        // byte unchanged.
        sp->SetShapeId(0x4FF);
        TMemoryDataStream changed;
        SaveEscherTree(changed, sd, *shape, 0xEC, {});
        auto expected = all;
        expected[16] = 0xFF;
        expected[17] = 0x04;
        EXPECT_EQ(test::SplitRecords(changed.Data()).at(0).Body, expected);
    }
}

TEST(EscherTree, SavingCutsAtTheRecordLimitAndSplitsHeaders) {
    // One atom of 8220 bytes after a 8-byte container header: the second atom's header straddles
    // the limit (8224) and is split between the drawing record and its CONTINUE.
    TEscherContainerRecord root(TEscherRecordHeader{0xF, 0xF002, 0}, nullptr, nullptr, nullptr);
    // Two headers of 8 bytes and 8204 bytes of data fill 8220 of the 8224 bytes, which leaves 4
    // bytes for the next header and pushes its other 4 into the CONTINUE. Changing 8204 would move
    // the cut out of the header.
    root.Children.Add(std::make_unique<TEscherDataRecord>(0, 0xF00B, Bytes(8204, 1)));
    root.Children.Add(std::make_unique<TEscherDataRecord>(0, 0xF00B, Bytes(9000, 2)));
    // The tree is built by hand, so the root's size must be filled in from its children. Loaded
    // gets the same value to make the root count as complete; saving refuses a record that is not.
    root.Size = root.Loaded = root.Children.TotalSizeNoSplit();
    TMemoryDataStream out;
    TSaveData sd{};
    SaveEscherTree(out, sd, root, 0xEC, {});
    const auto recs = test::SplitRecords(out.Data());
    ASSERT_EQ(recs.size(), 3u);
    EXPECT_EQ(recs[0].Id, 0xEC);
    EXPECT_EQ(recs[0].Body.size(), 8224u);
    EXPECT_EQ(recs[1].Id, 0x3C);
    EXPECT_EQ(recs[1].Body.size(), 8224u);
    EXPECT_EQ(recs[2].Id, 0x3C);
    // The tree takes 17228 bytes; two full records carry 16448 of them, so 780 remain for the
    // last.
    EXPECT_EQ(recs[2].Body.size(), 8 + 8212 + 8 + 9000 - 2 * 8224u);
    // The bytes, read back as one run, are the tree.
    TEscherTreeLoader loader(nullptr, nullptr);
    for (const auto& r : recs) loader.LoadBytes(r.Body);
    ASSERT_TRUE(loader.IsComplete());
    auto* back = static_cast<TEscherContainerRecord*>(loader.Roots[0].get());
    EXPECT_EQ(static_cast<TEscherDataRecord*>(back->Children.Get(1))->Data, Bytes(9000, 2));
    EXPECT_EQ(EscherTreeSavedSize(root, 0xEC, 0), static_cast<int64_t>(out.Data().size()));

    // With a prefix (header pictures) every record starts with it and holds 8224 - prefix bytes.
    std::vector<uint8_t> prefix(14, 0);
    // The prefix opens with the record's own id, 0x0866 in little-endian order. Later records
    // repeat that id in place of CONTINUE, and the mark at byte 12 is set by the saver, as the
    // prefix passed in holds 0 there. With 8210 tree bytes to a record, the 17228 bytes need
    // three.
    prefix[0] = 0x66;
    prefix[1] = 0x08;
    TMemoryDataStream out2;
    SaveEscherTree(out2, sd, root, 0x866, prefix);
    const auto recs2 = test::SplitRecords(out2.Data());
    ASSERT_GE(recs2.size(), 2u);
    EXPECT_EQ(recs2[0].Id, 0x866);
    EXPECT_EQ(recs2[0].Body.size(), 8224u);
    EXPECT_EQ(recs2[1].Id, 0x866);
    EXPECT_EQ(recs2[1].Body[12], 6); // continuation mark of the prefix
    EXPECT_EQ(EscherTreeSavedSize(root, 0x866, 14), static_cast<int64_t>(out2.Data().size()));
}

TEST(EscherTree, CopiesKeepStructureAndFindTheirParents) {
    auto all = Cat({Header(0xF, 0xF002, 26), Header(0xF, 0xF004, 10), Header(0, 0xF00A, 2), {5, 6}});
    TEscherTreeLoader loader(nullptr, nullptr);
    loader.LoadBytes(all);
    TEscherCopyStamp stamp;
    stamp.Key = TCopyKey::Create(3);
    // The caller owns the copy; the source only remembers where it went, under the stamp's key.
    // Asking with another key gives null, so a lookup cannot return a copy made in a different
    // operation. Parent pointers must lead into the copy and not back to the source.
    auto copy = loader.Roots[0]->CopyTo(0, 0, stamp, nullptr, nullptr);
    auto* c = static_cast<TEscherContainerRecord*>(copy.get());
    auto* sp = static_cast<TEscherContainerRecord*>(c->Children.Get(0));
    EXPECT_EQ(sp->Parent, c);
    EXPECT_EQ(sp->Children.Get(0)->Parent, sp);
    EXPECT_EQ(static_cast<TEscherDataRecord*>(sp->Children.Get(0))->Data, (std::vector<uint8_t>{5, 6}));
    EXPECT_EQ(loader.Roots[0]->GetCopiedTo(stamp), copy.get());
    TEscherCopyStamp other;
    other.Key = TCopyKey::Create(4);
    EXPECT_EQ(loader.Roots[0]->GetCopiedTo(other), nullptr);
}
