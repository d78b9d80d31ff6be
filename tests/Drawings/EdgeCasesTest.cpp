// The edge cases of the drawing records as tables: shape-id clusters, picture-store entries,
// rotation, solver rules, caches and object paths, property tables, anchors and pixel anchors,
// building store entries from pictures.
#include <gtest/gtest.h>

#include <cstdio>

#include "Platform/Crypto/Crypto.h"
#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/Trace.h"
#include "Source/XlsAdapter/Drawing/BinaryObjectProperties.h"
#include "Source/XlsAdapter/Drawing/ClientAnchor.h"
#include "Source/XlsAdapter/Drawing/Drawing.h"
#include "Source/XlsAdapter/Drawing/EscherAnchors.h"
#include "Source/Core/Formulas/TokenCache.h"
#include "Source/XlsAdapter/Drawing/MsObj.h"
#include "Source/XlsAdapter/Drawing/EscherGroupRecords.h"
#include "Source/XlsAdapter/Drawing/EscherOpt.h"
#include "Source/XlsAdapter/Drawing/EscherShapes.h"
#include "Source/XlsAdapter/Model/RowColSize.h"
#include "common/FakeRowColSize.h"
#include "common/TestUtil.h"

using namespace tabulo;

namespace {

TEscherRecordHeader H(int pre, int id, int64_t size) { return TEscherRecordHeader{pre, id, size}; }

template <class T> T* Add(TEscherContainerRecord& parent, std::unique_ptr<T> child) {
    T* r = child.get();
    parent.Children.Add(std::move(child));
    return r;
}

// A complete data record of the class with the body.
template <class T>
T* AddData(TEscherContainerRecord& parent, int pre, int id, std::vector<uint8_t> body, TEscherDwgGroupCache* g,
           TEscherDwgCache* d) {
    auto r = std::make_unique<T>(H(pre, id, static_cast<int64_t>(body.size())), g, d, &parent);
    r->Data = std::move(body);
    r->Loaded = r->Size;
    T* p = Add(parent, std::move(r));
    p->AfterLoad();
    return p;
}

std::vector<uint8_t> U32s(std::initializer_list<uint32_t> values) {
    std::vector<uint8_t> b;
    for (uint32_t v : values)
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return b;
}

int AdapterCodeAndText(const std::function<void()>& f, std::u16string* message = nullptr) {
    try {
        f();
    } catch (const ETabuloXlsAdapterException& e) {
        if (message) *message = e.Message();
        return e.ErrorCode();
    }
    return -1;
}

// A drawing context with fresh caches and a root Dg container with a patriarch.
struct TTestDrawing {
    TEscherDwgGroupCache Group;
    TEscherDwgCache Context;
    TFunctionCache Cache;
    std::unique_ptr<TEscherContainerRecord> Root;
    TEscherSpgrContainerRecord* Patriarch;
    TTestDrawing() {
        Context.Reset();
        Root = std::make_unique<TEscherContainerRecord>(H(0xF, EscherIds::DgContainer, 0), &Group, &Context, nullptr);
        Patriarch = Add(*Root, std::make_unique<TEscherSpgrContainerRecord>(H(0xF, EscherIds::SpgrContainer, 0), &Group,
                                                                           &Context, Root.get()));
    }
    ~TTestDrawing() {
        Context.TearingDown = true;
        Root.reset();
    }
    // A shape with an Sp atom (id) and, when given, a name and an OBJ of the type and id.
    TEscherSpContainerRecord* Shape(TEscherContainerRecord& parent, uint32_t shapeId, std::u16string name = {},
                                    int objType = -1, int objId = 0) {
        auto* sp = Add(parent, std::make_unique<TEscherSpContainerRecord>(H(0xF, EscherIds::SpContainer, 0), &Group,
                                                                          &Context, &parent));
        AddData<TEscherSpRecord>(*sp, 0xCA2, EscherIds::Sp, U32s({shapeId, 0xA00}), &Group, &Context);
        auto* opt = AddData<TEscherOPTRecord>(*sp, 3, EscherIds::OPT, {}, &Group, &Context);
        opt->RegisterById();
        if (!name.empty()) opt->SetShapeName(name);
        AddData<TEscherImageAnchorRecord>(*sp, 0, EscherIds::ClientAnchor, std::vector<uint8_t>(18, 0), &Group,
                                          &Context);
        if (objType >= 0) {
            auto* client = AddData<TEscherClientDataRecord>(*sp, 0, EscherIds::ClientData, {}, &Group, &Context);
            std::vector<uint8_t> obj = {0x15, 0, 0x12, 0, static_cast<uint8_t>(objType), 0, static_cast<uint8_t>(objId),
                                        static_cast<uint8_t>(objId >> 8)};
            obj.resize(22, 0);
            TRecordPtr<TContinueRecord> none;
            auto data = std::make_unique<TMsObj>();
            data->LoadFromRecord(TObjRecord::CreateFromBiff(obj, none, Cache, nullptr));
            client->AssignClientData(std::move(data), false);
        }
        return sp;
    }
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Shape ids and clusters

TEST(DrawingEdges, DggHandsOutDrawingsAndShapeIdsInClusters) {
    TEscherDwgGroupCache group;
    auto dgg = TEscherDggRecord::CreateNew(&group, nullptr, nullptr);
    uint32_t id = 0, first = 0;
    dgg->AddNewDrawing(id, first);
    EXPECT_EQ(id, 1u);
    EXPECT_EQ(first, 1024u);
    uint32_t id2 = 0, first2 = 0;
    dgg->AddNewDrawing(id2, first2);
    EXPECT_EQ(id2, 2u);
    EXPECT_EQ(first2, 2048u);
    // 1024 shapes fill cluster 1; the 1025th opens a new cluster for drawing 1.
    uint32_t last = 1024;
    for (int i = 0; i < 1024; ++i) last = dgg->NewShapeId(1, last);
    EXPECT_EQ(last, 1024u + 1023u);
    EXPECT_EQ(dgg->NewShapeId(1, last), 3u * 1024u);
    EXPECT_EQ(dgg->ShapesSaved(), 1025u);
    EXPECT_EQ(dgg->SpidMax(), 3u * 1024u + 1u);
    // The freed cluster 1 is reused, under the next drawing id.
    dgg->RemoveDrawing(1);
    EXPECT_EQ(dgg->DrawingCount(), 1u);
    uint32_t id3 = 0, first3 = 0;
    dgg->AddNewDrawing(id3, first3);
    EXPECT_EQ(id3, 3u);
    EXPECT_EQ(first3, 1024u);
}

TEST(DrawingEdges, DuplicatedGroupAndDrawingRecordsAreErrors) {
    TEscherDwgGroupCache group;
    TEscherDwgCache context;
    auto dgg = TEscherDggRecord::CreateNew(&group, nullptr, nullptr);
    EXPECT_EQ(AdapterCodeAndText([&] { TEscherDggRecord::CreateNew(&group, nullptr, nullptr); }), 23);
    TEscherBStoreRecord store(H(0x2F, EscherIds::BStoreContainer, 0), &group, nullptr, nullptr);
    EXPECT_EQ(AdapterCodeAndText([&] { TEscherBStoreRecord(H(0xF, EscherIds::BStoreContainer, 0), &group, nullptr, nullptr); }),
              21);
    auto dg = TEscherDgRecord::CreateNew(1, nullptr, &group, &context, 1024, 0);
    EXPECT_EQ(AdapterCodeAndText([&] { TEscherDgRecord::CreateNew(1, nullptr, &group, &context, 1024, 0); }), 22);
    TEscherSolverContainerRecord solver(H(0xF, EscherIds::SolverContainer, 0), &group, &context, nullptr);
    EXPECT_EQ(AdapterCodeAndText([&] { TEscherSolverContainerRecord(H(0xF, EscherIds::SolverContainer, 0), &group, &context,
                                                             nullptr); }),
              24);
}

// ---------------------------------------------------------------------------------------------
// Picture store

namespace {

std::vector<uint8_t> Png(uint8_t seed) {
    std::vector<uint8_t> b = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    for (int i = 0; i < 40; ++i) b.push_back(static_cast<uint8_t>(seed + i));
    return b;
}

// An entry with a name of the same length as another's.
std::unique_ptr<TEscherBSERecord> Named(const std::vector<uint8_t>& picture, const char* name,
                                        TEscherDwgGroupCache* group) {
    auto built = BuildBlipStoreEntry(picture, TXlsImgType::Png, group, nullptr);
    std::vector<uint8_t> header(built->Data.begin(), built->Data.begin() + 36);
    header[33] = 2;
    std::vector<uint8_t> pictureHeader(built->Data.begin() + 36, built->Data.begin() + 44);
    std::vector<uint8_t> body(built->Data.begin() + 44, built->Data.end());
    auto e = std::make_unique<TEscherBSERecord>(
        H(built->Pre, EscherIds::BSE, static_cast<int64_t>(36 + 2 + 8 + body.size())), group, nullptr, nullptr);
    e->SetPictureData(header, pictureHeader, body);
    std::vector<uint8_t> d = e->Data.ToVector();
    d.insert(d.begin() + 36, {static_cast<uint8_t>(name[0]), static_cast<uint8_t>(name[1])});
    d.resize(static_cast<size_t>(e->Size));
    std::copy(built->Data.begin() + 36, built->Data.end(), d.begin() + 38);
    e->Data = d;
    return e;
}

} // namespace

TEST(DrawingEdges, StoreEntriesCompareByPictureAndGoWithTheirLastReference) {
    TEscherDwgGroupCache group;
    auto a = Named(Png(1), "ab", &group);
    auto b = Named(Png(1), "cd", &group);
    auto c = Named(Png(2), "ab", &group);
    EXPECT_EQ(a->CompareRec(*b), 0);
    EXPECT_NE(a->CompareRec(*c), 0);
    EXPECT_EQ(a->CompareRec(*c), -c->CompareRec(*a));

    TEscherBStoreRecord store(H(0xF, EscherIds::BStoreContainer, 0), &group, nullptr, nullptr);
    auto* first = Add(store, BuildBlipStoreEntry(Png(1), TXlsImgType::Png, &group, &store));
    auto* second = Add(store, BuildBlipStoreEntry(Png(2), TXlsImgType::Png, &group, &store));
    first->AddRef();
    second->AddRef();
    second->AddRef();
    store.Renumber();
    EXPECT_EQ(second->BStorePos, 2);
    first->Release();
    EXPECT_EQ(store.Count(), 1);
    store.Renumber();
    EXPECT_EQ(second->BStorePos, 1);
    second->Release();
    EXPECT_EQ(store.Count(), 1);
    EXPECT_EQ(second->RefCount(), 1u);
    // A store that holds something other than entries cannot be numbered: an adapter error, not a
    // bad cast.
    Add(store, std::make_unique<TEscherDataRecord>(H(0, 0xF00B, 0), &group, nullptr, &store));
    EXPECT_EQ(AdapterCodeAndText([&] { store.Renumber(); }), 20);
}

TEST(DrawingEdges, ChildAnchorRotation) {
    struct TCase {
        double Angle;
        std::array<int64_t, 4> Rect;
    };
    const TCase cases[] = {{90, {30, -30, 70, 70}},  {-270, {30, -30, 70, 70}}, {30, {0, 0, 100, 40}},
                           {180, {0, 0, 100, 40}},  {270, {30, -30, 70, 70}},  {315, {0, 0, 100, 40}}};
    for (const auto& c : cases) {
        auto anchor = TEscherChildAnchorRecord::CreateChildAnchor(nullptr, nullptr, nullptr, c.Angle, 100, 40, 0, 0);
        EXPECT_EQ(anchor->GetRect(), c.Rect) << c.Angle;
    }
}

// ---------------------------------------------------------------------------------------------
// Solver rules

TEST(DrawingEdges, RulesResolveTheirShapesAndFollowThemAway) {
    TTestDrawing d;
    auto* start = d.Shape(*d.Patriarch, 1025);
    d.Shape(*d.Patriarch, 1026);
    auto* connector = d.Shape(*d.Patriarch, 1027);
    auto* solver = Add(*d.Root, std::make_unique<TEscherSolverContainerRecord>(H(0xF, EscherIds::SolverContainer, 0),
                                                                              &d.Group, &d.Context, d.Root.get()));
    auto* rule = AddData<TEscherConnectorRuleRecord>(*solver, 0, EscherIds::ConnectorRule,
                                                     U32s({2, 1025, 1026, 1027, 0, 0}), &d.Group, &d.Context);
    auto* orphan = AddData<TEscherConnectorRuleRecord>(*solver, 0, EscherIds::ConnectorRule,
                                                       U32s({10, 999, 1026, 1027, 0, 0}), &d.Group, &d.Context);
    AddData<TEscherSingleShapeRuleRecord>(*solver, 0, EscherIds::ArcRule, U32s({6, 1026}), &d.Group, &d.Context);
    solver->ResolveRules();
    EXPECT_EQ(solver->NextRuleId(), 12);
    ASSERT_NE(rule->Shapes[0], nullptr);
    EXPECT_EQ(rule->Shapes[0]->ShapeId(), 1025u);
    // A start shape id that names no shape leaves the start empty.
    EXPECT_EQ(orphan->Shapes[0], nullptr);
    EXPECT_EQ(solver->FindConnectorRule(1027), rule);
    // Freeing the start shape keeps the rule with an empty start and id 0.
    d.Patriarch->Children.Remove(start);
    EXPECT_EQ(solver->Children.Count(), 3);
    EXPECT_EQ(rule->Shapes[0], nullptr);
    EXPECT_EQ(rule->Data[4], 0);
    // Freeing the connector deletes the rules it held.
    d.Patriarch->Children.Remove(connector);
    EXPECT_EQ(solver->Children.Count(), 1);
}

TEST(DrawingEdges, AlignRulesAreNotImplemented) {
    TTestDrawing d;
    auto* solver = Add(*d.Root, std::make_unique<TEscherSolverContainerRecord>(H(0xF, EscherIds::SolverContainer, 0),
                                                                              &d.Group, &d.Context, d.Root.get()));
    AddData<TEscherAlignRuleRecord>(*solver, 0, EscherIds::AlignRule, U32s({2}), &d.Group, &d.Context);
    std::u16string message;
    EXPECT_EQ(AdapterCodeAndText([&] { solver->ResolveRules(); }, &message), 26);
    EXPECT_EQ(message, u"This file has a not implemented kind of record: Align Rule");
}

// ---------------------------------------------------------------------------------------------
// Caches and object paths

TEST(DrawingEdges, CachesKeepDuplicatesAndFindTheRightOne) {
    TTestDrawing d;
    auto* a = d.Shape(*d.Patriarch, 1030, u"Box", 1, 7);
    auto* b = d.Shape(*d.Patriarch, 1030, u"box", 1, 7);
    d.Shape(*d.Patriarch, 2050, u"Other", 1, 3);
    // Two shapes with one id: one of them is found.
    int32_t index = 0;
    ASSERT_TRUE(d.Context.Shapes->Find(1030, index));
    EXPECT_EQ(d.Context.Shapes->Items(index)->ShapeId(), 1030u);
    // Two objects with one OBJ id loaded in one go: the first.
    EXPECT_EQ(d.Context.Objects->FindById(7), FindClientDataChild(a));
    EXPECT_EQ(d.Context.MaxObjId, 7);
    // Names compare without case: two shapes share "box".
    EXPECT_EQ(d.Context.Names->FindByName(u"BOX"), nullptr);
    EXPECT_EQ(d.Context.Names->UniqueNamePath(u"Box"), u"");
    EXPECT_EQ(d.Context.Names->GetClusters(), (std::vector<int64_t>{1, 2}));
    d.Patriarch->Children.Remove(b);
    EXPECT_EQ(d.Context.Names->FindByName(u"box"), a->Opt());
    EXPECT_EQ(d.Context.Names->UniqueNamePath(u"box"), u"@box");
    // The last shape id of a cluster takes the cluster along.
    d.Patriarch->Children.Remove(a);
    EXPECT_EQ(d.Context.Names->GetClusters(), (std::vector<int64_t>{2}));
}

// Letting go of the index of object ids once a sheet has loaded changes no lookup: an index one
// lookup built goes and comes back alike; one that later lookups added to (a later object took a
// shared id) stays.
TEST(DrawingEdges, ObjectIdLookupsAgreeAfterTheLoadEnds) {
    TTestDrawing d;
    auto* a = d.Shape(*d.Patriarch, 1030, u"A", 1, 7);
    d.Shape(*d.Patriarch, 1031, u"B", 1, 7);
    TEscherObjCache& objects = *d.Context.Objects;
    EXPECT_EQ(objects.FindById(7), FindClientDataChild(a));
    objects.ReleaseLoadSlack();
    EXPECT_EQ(objects.IndexedCount(), 0);
    EXPECT_EQ(objects.FindById(7), FindClientDataChild(a));
    auto* c = d.Shape(*d.Patriarch, 1032, u"C", 1, 7);
    EXPECT_EQ(objects.FindById(7), FindClientDataChild(c));
    objects.ReleaseLoadSlack();
    EXPECT_EQ(objects.IndexedCount(), objects.Count());
    EXPECT_EQ(objects.FindById(7), FindClientDataChild(c));
}

// An object removed before a lookup indexed it leaves the others as indexed: counting it off
// would index an earlier object again, which would then take a shared id from the one that won it.
TEST(DrawingEdges, RemovingAnObjectNoLookupIndexedKeepsTheIndex) {
    TTestDrawing d;
    auto* a = d.Shape(*d.Patriarch, 1030, u"A", 1, 7);
    d.Shape(*d.Patriarch, 1031, u"B", 1, 7);
    TEscherObjCache& objects = *d.Context.Objects;
    EXPECT_EQ(objects.FindById(7), FindClientDataChild(a));
    auto* c = d.Shape(*d.Patriarch, 1032, u"C", 1, 9);
    d.Patriarch->Children.Remove(c);
    EXPECT_EQ(objects.IndexedCount(), 2);
    EXPECT_EQ(objects.FindById(7), FindClientDataChild(a));
    EXPECT_EQ(objects.FindById(9), nullptr);
    // An indexed one moves the border down with it.
    d.Patriarch->Children.Remove(a);
    EXPECT_EQ(objects.IndexedCount(), 1);
}

// A shape's table is found by the shape's id also after the id changes; a copy that shared the
// id of its source until then hands the id back to the source.
TEST(DrawingEdges, ATableFollowsItsShapesNewId) {
    TTestDrawing d;
    auto* source = d.Shape(*d.Patriarch, 1025, u"Pic");
    d.Shape(*d.Patriarch, 2050, u"Other");
    TEscherCopyStamp stamp;
    stamp.Key = TCopyKey::Create(9);
    // Without a Dg to hand out ids, the copy keeps its source's.
    source->Sp()->CopyWithinSheet(2, 1, stamp);
    auto* copy = static_cast<TEscherSpContainerRecord*>(d.Patriarch->Children.Get(2));
    EXPECT_EQ(copy->Sp()->ShapeId(), 1025u);
    copy->Sp()->SetShapeId(3075);
    TEscherOptByNameCache& names = *d.Context.Names;
    EXPECT_EQ(names.FindById(3075), copy->Opt());
    EXPECT_EQ(names.FindById(1025), source->Opt());
    EXPECT_EQ(names.GetClusters(), (std::vector<int64_t>{1, 2, 3}));
    // The shape cache searches by the new id.
    int32_t index = 0;
    ASSERT_TRUE(d.Context.Shapes->Find(3075, index));
    EXPECT_EQ(d.Context.Shapes->Items(index), copy->Sp());
    source->Sp()->SetShapeId(1030);
    EXPECT_EQ(names.FindById(1025), nullptr);
    EXPECT_EQ(names.FindById(1030), source->Opt());
    d.Patriarch->Children.Remove(copy);
    EXPECT_EQ(names.FindById(3075), nullptr);
    EXPECT_EQ(names.GetClusters(), (std::vector<int64_t>{1, 2}));
}

TEST(DrawingEdges, ObjectPaths) {
    TTestDrawing d;
    d.Shape(*d.Patriarch, 1025, u"First");
    auto* group = Add(*d.Patriarch, std::make_unique<TEscherSpgrContainerRecord>(H(0xF, EscherIds::SpgrContainer, 0),
                                                                               &d.Group, &d.Context, d.Patriarch));
    d.Shape(*group, 1026, u"Group");
    auto* child = Add(*group, std::make_unique<TEscherSpContainerRecord>(H(0xF, EscherIds::SpContainer, 0), &d.Group,
                                                                        &d.Context, group));
    AddData<TEscherSpRecord>(*child, 0xCA2, EscherIds::Sp, U32s({1027, 0xA02}), &d.Group, &d.Context);
    EXPECT_EQ(FindObjectByPath(d.Context, 0, u"\\2\\1"), child);
    EXPECT_EQ(FindObjectByPath(d.Context, 1, u""), group);
    EXPECT_EQ(FindObjectByPath(d.Context, 1, u"1"), child);
    EXPECT_EQ(FindObjectByPath(d.Context, 0, u"@first")->Children.Count(), 3);
    EXPECT_EQ(FindObjectByPath(d.Context, 0, u"|1026"), d.Context.Names->FindById(1026)->Parent);
    for (const char16_t* bad : {u"\\0", u"\\x", u"@none", u"|12", u"\\2\\7"}) {
        std::u16string message;
        EXPECT_EQ(AdapterCodeAndText([&] { FindObjectByPath(d.Context, 0, bad); }, &message), 58) << ToUtf8(bad);
        EXPECT_NE(message.find(u"\""), std::u16string::npos);
    }
    std::u16string message;
    AdapterCodeAndText([&] { FindObjectByPath(d.Context, 0, u"\\x"); }, &message);
    EXPECT_EQ(message, u"Can't find the ObjectPath \"\\x\". ");
    // FindRoot and Patriarch from a record deep in a group.
    EXPECT_EQ(child->Children.Get(0)->FindRoot(), group);
    EXPECT_EQ(child->Patriarch(), d.Patriarch);
}

TEST(DrawingEdges, CopyWithinSheetDuplicatesTheTopLevelShape) {
    TTestDrawing d;
    auto* shape = d.Shape(*d.Patriarch, 1025, u"Pic");
    TEscherCopyStamp stamp;
    stamp.Key = TCopyKey::Create(9);
    TEscherRecord* copiedSp = shape->Sp()->CopyWithinSheet(2, 1, stamp);
    ASSERT_NE(copiedSp, nullptr);
    EXPECT_EQ(d.Patriarch->Children.Count(), 2);
    auto* copy = static_cast<TEscherSpContainerRecord*>(d.Patriarch->Children.Get(1));
    EXPECT_EQ(copy->Sp(), copiedSp);
    auto* anchor = static_cast<TEscherImageAnchorRecord*>(copy->ClientAnchor());
    EXPECT_EQ(anchor->Row1, 2);
    EXPECT_EQ(anchor->Col1, 1);
    EXPECT_EQ(d.Context.Anchors->Count(), 2);
    TEscherDataRecord loose(0, 0xF00A, {});
    // Without a drawing there is no patriarch to copy under.
    EXPECT_EQ(AdapterCodeAndText([&] { loose.CopyWithinSheet(0, 0, stamp); }), 20);
}

// ---------------------------------------------------------------------------------------------
// Property tables

namespace {

std::vector<uint8_t> Entry(uint16_t word, uint32_t value) {
    std::vector<uint8_t> b = {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8)};
    auto v = U32s({value});
    b.insert(b.end(), v.begin(), v.end());
    return b;
}

std::vector<uint8_t> Joined(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> r;
    for (const auto& p : parts) r.insert(r.end(), p.begin(), p.end());
    return r;
}

// A property table loaded from its body in a context without caches, with a store of one entry.
struct TOptFixture {
    TEscherDwgGroupCache Group;
    std::unique_ptr<TEscherBStoreRecord> Store;
    TEscherContainerRecord Parent{H(0xF, EscherIds::SpContainer, 0), &Group, nullptr, nullptr};
    TOptFixture(bool withStore = true) {
        if (!withStore) return;
        Store = std::make_unique<TEscherBStoreRecord>(H(0xF, EscherIds::BStoreContainer, 0), &Group, nullptr, nullptr);
        Add(*Store, BuildBlipStoreEntry(Png(1), TXlsImgType::Png, &Group, Store.get()));
        Store->Renumber();
    }
    TEscherOPTRecord* Load(int count, std::vector<uint8_t> body) {
        return AddData<TEscherOPTRecord>(Parent, 3 | (count << 4), EscherIds::OPT, std::move(body), &Group, nullptr);
    }
};

} // namespace

TEST(DrawingEdges, PropertyTableParse) {
    {
        TOptFixture f;
        auto* opt = f.Load(0, {});
        EXPECT_TRUE(opt->Properties.empty());
    }
    {
        // An array property of stored value 0 has no complex part; fillShadeColors with value 100
        // and 3 elements of 8 bytes takes 30; pGuides its stored length.
        TOptFixture f;
        std::vector<uint8_t> shade = {3, 0, 3, 0, 8, 0};
        shade.resize(30, 0xAA);
        auto* opt = f.Load(4, Joined({Entry(0x8000 | 0x145, 0), Entry(0x8000 | 0x197, 100), Entry(0x8000 | 0x156, 4),
                                   Entry(0x0181, 0x123456), shade, {1, 2, 3, 4}}));
        EXPECT_TRUE(opt->GetBytes(0x145).empty());
        EXPECT_EQ(opt->GetBytes(0x197).size(), 30u);
        EXPECT_EQ(opt->GetBytes(0x156), (std::vector<uint8_t>{1, 2, 3, 4}));
        EXPECT_EQ(opt->GetNumber(0x181, 0), 0x123456u);
    }
    {
        // A blip id of 0: an empty picture, and the picture default is on.
        TOptFixture f;
        auto* opt = f.Load(1, Entry(0x4000 | 0x104, 0));
        EXPECT_TRUE(opt->Properties.at(0x104).IsEmptyBlip());
        EXPECT_TRUE(opt->BlipProperties().empty());
        EXPECT_EQ(opt->PictureDefault(), true);
    }
    {
        // Repeated ids: the later value wins, for numbers and complex data alike; a picture id is
        // listed once; the count stays as read.
        TOptFixture f;
        auto* opt = f.Load(6, Joined({Entry(0x0181, 1), Entry(0x0181, 2), Entry(0x8000 | 0x380, 2),
                                   Entry(0x8000 | 0x380, 4), Entry(0x4000 | 0x104, 1), Entry(0x4000 | 0x104, 1),
                                   {'a', 0}, {'b', 0, 0, 0}}));
        EXPECT_EQ(opt->GetNumber(0x181, 0), 2u);
        EXPECT_EQ(opt->GetShapeName(), u"b");
        EXPECT_EQ(opt->BlipProperties(), (std::vector<int32_t>{0x104}));
        EXPECT_EQ(opt->Instance(), 6);
    }
}

namespace {

// Collects the trace reports of record ids while alive.
struct TOptTraceLog {
    std::vector<int32_t> RecordIds;
    TOptTraceLog() {
        TabuloTrace::OnError = [this](const TTabuloErrorInfo& info) {
            const auto* damaged = dynamic_cast<const TXlsDamagedRecordError*>(&info);
            RecordIds.push_back(damaged ? damaged->RecordId : -1);
        };
    }
    ~TOptTraceLog() { TabuloTrace::OnError = nullptr; }
};

std::vector<uint8_t> Utf16z(const char* text) {
    std::vector<uint8_t> b;
    for (const char* c = text; *c; ++c) b.insert(b.end(), {static_cast<uint8_t>(*c), 0});
    b.insert(b.end(), {0, 0});
    return b;
}

// An array part: its 6-byte header (count, count reserved, element size) and count elements.
std::vector<uint8_t> ArrayPart(uint16_t count, uint16_t elemSize) {
    std::vector<uint8_t> b = {static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8),
                              static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8),
                              static_cast<uint8_t>(elemSize), static_cast<uint8_t>(elemSize >> 8)};
    for (int i = 0; i < count * elemSize; ++i) b.push_back(static_cast<uint8_t>(0x10 + i));
    return b;
}

} // namespace

// Complex parts are measured as their writer meant them. Office stores an array part's whole
// length; LibreOffice leaves out the 6-byte array header, which for the shape guides (otherwise
// taken by their stored length) put the name 6 bytes early and a star's table past its data.
TEST(DrawingEdges, PropertyTablesOfOtherWriters) {
    const auto vertices = ArrayPart(3, 8), segments = ArrayPart(2, 2), guides = ArrayPart(2, 8);
    const auto name = Utf16z("Star");
    struct TCase {
        const char* What;
        std::vector<uint8_t> Body;
        size_t GuideBytes;
    };
    const TCase cases[] = {
        {"stored lengths of the whole parts",
         Joined({Entry(0x8000 | 0x145, 30), Entry(0x8000 | 0x146, 10), Entry(0x8000 | 0x156, 22),
                 Entry(0x8000 | 0x380, 10), vertices, segments, guides, name}),
         22},
        {"stored lengths without the array headers",
         Joined({Entry(0x8000 | 0x145, 24), Entry(0x8000 | 0x146, 4), Entry(0x8000 | 0x156, 16),
                 Entry(0x8000 | 0x380, 10), vertices, segments, guides, name}),
         22},
        // Stored lengths that add up to the data where an array header claims more.
        {"an array header claiming more than its part",
         Joined({Entry(0x8000 | 0x145, 10), Entry(0x8000 | 0x380, 10),
                 std::vector<uint8_t>{1, 0, 1, 0, 8, 0, 9, 9, 9, 9}, name}),
         0},
    };
    for (const auto& c : cases) {
        TOptTraceLog log;
        TOptFixture f;
        auto* opt = f.Load(c.GuideBytes ? 4 : 2, c.Body);
        EXPECT_EQ(opt->GetShapeName(), u"Star") << c.What;
        EXPECT_EQ(opt->GetBytes(0x156).size(), c.GuideBytes) << c.What;
        if (c.GuideBytes) {
            EXPECT_EQ(opt->GetBytes(0x145), vertices) << c.What;
            EXPECT_EQ(opt->GetBytes(0x146), segments) << c.What;
        }
        EXPECT_TRUE(log.RecordIds.empty()) << c.What;
    }
}

// A table that cannot be read costs its shape's properties, not the workbook: entries or complex
// parts past the data however measured, a picture reference without a store or beyond it. A trace
// report names the record, and the bytes stay to be written back as read.
TEST(DrawingEdges, UnreadablePropertyTablesAreDropped) {
    struct TCase {
        int Count;
        std::vector<uint8_t> Body;
        bool WithStore;
    };
    const TCase cases[] = {
        {2, Entry(0x0181, 1), true},
        {2, Joined({Entry(0x0181, 1), Entry(0x8000 | 0x380, 10), {1, 2}}), true},
        {2, Joined({Entry(0x8000 | 0x197, 5), Entry(0x0181, 1), {1, 0}}), true},
        {1, Entry(0x4000 | 0x104, 1), false},
        {2, Joined({Entry(0x0181, 7), Entry(0x4000 | 0x104, 2)}), true},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        TOptTraceLog log;
        TOptFixture f(c.WithStore);
        TEscherOPTRecord* opt = nullptr;
        EXPECT_EQ(AdapterCodeAndText([&] { opt = f.Load(c.Count, c.Body); }), -1) << "case " << i;
        ASSERT_NE(opt, nullptr);
        EXPECT_TRUE(opt->Properties.empty()) << "case " << i;
        EXPECT_FALSE(opt->HasPicture()) << "case " << i;
        EXPECT_EQ(opt->Data, c.Body) << "case " << i;
        EXPECT_EQ(log.RecordIds, std::vector<int32_t>{EscherIds::OPT}) << "case " << i;
    }
}

TEST(DrawingEdges, PropertyTableSetters) {
    TOptFixture f;
    auto* opt = f.Load(0, {});
    opt->SetString(ShapeOption::wzName, u"ab");
    EXPECT_EQ(opt->GetBytes(ShapeOption::wzName), (std::vector<uint8_t>{0x61, 0, 0x62, 0, 0, 0}));
    EXPECT_EQ(opt->GetShapeName(), u"ab");
    EXPECT_EQ(opt->Size, 12);
    EXPECT_EQ(opt->Instance(), 1);
    opt->SetString(ShapeOption::wzName, u"");
    EXPECT_TRUE(opt->Properties.empty());
    EXPECT_EQ(opt->Size, 0);
    opt->SetNumber(ShapeOption::pictureContrast, 0x10000, 0x10000);
    EXPECT_EQ(opt->Properties.count(ShapeOption::pictureContrast), 0u);
    opt->SetFixed(ShapeOption::Rotation, -1.5);
    EXPECT_EQ(opt->GetNumber(ShapeOption::Rotation, 0), 0xFFFE8000u);
    EXPECT_EQ(opt->GetFixed(ShapeOption::Rotation, 0), -1.5);
    opt->SetBits(ShapeOption::fPrint, 0x00020002, true, false);
    EXPECT_TRUE(opt->GetFlag(ShapeOption::fPrint, 2, false));
    EXPECT_FALSE(opt->GetFlag(ShapeOption::fLockAgainstGrouping, 0x80, false));
    EXPECT_TRUE(opt->GetFlag(ShapeOption::fLockAgainstGrouping, 0x80, true));
    // The stored form written back is the table as it stands.
    EXPECT_EQ(static_cast<int64_t>(opt->Serialize().size()), opt->Size);
    EXPECT_EQ(opt->Instance(), 2);
    // A picture set twice shares one store entry.
    opt->SetBlip(ShapeOption::pib, Png(5));
    auto* other = f.Load(0, {});
    other->SetBlip(ShapeOption::pib, Png(5));
    EXPECT_EQ(opt->GetBlip(ShapeOption::pib), other->GetBlip(ShapeOption::pib));
    EXPECT_EQ(opt->GetBlip(ShapeOption::pib)->RefCount(), 2u);
    EXPECT_EQ(f.Store->Count(), 2);
    TEscherSubRecordValue number = TEscherSubRecordValue::Number(1);
    try {
        number.AsBSE();
        FAIL();
    } catch (const ETabuloCoreException& e) {
        EXPECT_EQ(e.ErrorCode(), 192);
        EXPECT_EQ(e.Message(), u"Incompatible Types: Value is of type Number and should be of type BSE.");
    }
}

TEST(DrawingEdges, NamedShapeProperties) {
    // Flags of Boolean groups: what the getter says of an absent group (without and with a
    // picture default), and the group's value after changing the flag from its default and back,
    // with another flag of the group set beforehand, which must stay.
    struct TFlagCase {
        const char* Name;
        bool (TEscherOPTRecord::*Get)() const;
        void (TEscherOPTRecord::*Set)(bool);
        int32_t Group;
        uint32_t Other;
        bool Absent, AbsentWithPicture;
        uint32_t First, Second;
    };
    const TFlagCase flags[] = {
        {"visible", &TEscherOPTRecord::GetVisible, &TEscherOPTRecord::SetVisible, ShapeOption::fPrint, 0x00010001,
         true, true, 0x00030003, 0x00030001},
        {"relative resize", &TEscherOPTRecord::GetPreferRelativeResize, &TEscherOPTRecord::SetPreferRelativeResize,
         ShapeOption::fBackground, 0x00010001, false, true, 0x00110011, 0x00110001},
        {"proportions", &TEscherOPTRecord::GetLockProportions, &TEscherOPTRecord::SetLockProportions,
         ShapeOption::fLockAgainstGrouping, 0x00040004, false, true, 0x00840084, 0x00840004},
        {"gray", &TEscherOPTRecord::GetPictureGray, &TEscherOPTRecord::SetPictureGray, ShapeOption::pictureActive,
         0x00020002, false, false, 0x00060006, 0x00020002},
        {"bi-level", &TEscherOPTRecord::GetPictureBiLevel, &TEscherOPTRecord::SetPictureBiLevel,
         ShapeOption::pictureActive, 0x00040004, false, false, 0x00060006, 0x00040004},
    };
    for (const TFlagCase& c : flags) {
        SCOPED_TRACE(c.Name);
        TOptFixture f;
        auto* opt = f.Load(0, {});
        EXPECT_EQ((opt->*c.Get)(), c.Absent);
        opt->SetPictureDefault(true);
        EXPECT_EQ((opt->*c.Get)(), c.AbsentWithPicture);
        opt->SetNumber(c.Group, c.Other);
        // Visible by default: the first call hides; the other flags are off by default.
        const bool on = c.Group != ShapeOption::fPrint;
        (opt->*c.Set)(on);
        EXPECT_EQ(opt->GetNumber(c.Group, 0), c.First);
        EXPECT_EQ((opt->*c.Get)(), on);
        (opt->*c.Set)(!on);
        EXPECT_EQ(opt->GetNumber(c.Group, 0), c.Second);
        EXPECT_EQ((opt->*c.Get)(), !on);
        EXPECT_EQ(opt->Instance(), 1);
    }
    {
        // A flag without its use bit is not set.
        TOptFixture f;
        auto* opt = f.Load(0, {});
        opt->SetNumber(ShapeOption::fPrint, 0x2);
        opt->SetNumber(ShapeOption::pictureActive, 0x6);
        EXPECT_TRUE(opt->GetVisible());
        EXPECT_FALSE(opt->GetPictureGray());
        EXPECT_FALSE(opt->GetPictureBiLevel());
    }
    {
        // Numbers: the default reads back from an absent property and setting it removes one.
        TOptFixture f;
        auto* opt = f.Load(0, {});
        EXPECT_EQ(opt->GetContrast(), 0x10000u);
        EXPECT_EQ(opt->GetTransparentColor(), -1);
        EXPECT_EQ(opt->GetBrightness(), 0u);
        EXPECT_EQ(opt->GetGamma(), 0u);
        opt->SetContrast(0x8000);
        opt->SetTransparentColor(0x00FF00);
        opt->SetBrightness(0xFFFF8000);
        opt->SetGamma(0x20000);
        EXPECT_EQ(opt->GetContrast(), 0x8000u);
        EXPECT_EQ(opt->GetTransparentColor(), 0x00FF00);
        EXPECT_EQ(opt->GetBrightness(), 0xFFFF8000u);
        EXPECT_EQ(opt->GetGamma(), 0x20000u);
        EXPECT_EQ(opt->Instance(), 4);
        opt->SetContrast(0x10000);
        opt->SetTransparentColor(-1);
        opt->SetBrightness(0);
        opt->SetGamma(0);
        EXPECT_TRUE(opt->Properties.empty());
        EXPECT_EQ(opt->Size, 0);
        opt->SetPictureName(u"logo.png");
        opt->SetAltText(u"");
        EXPECT_EQ(opt->GetPictureName(), u"logo.png");
        EXPECT_EQ(opt->GetAltText(), u"logo.png");
        opt->SetAltText(u"Company logo");
        EXPECT_EQ(opt->GetAltText(), u"Company logo");
    }
    {
        // Crop: parts of 0 are left out, a crop of four negative parts means none and removes all
        // four, one negative part among others is kept as it is.
        TOptFixture f;
        auto* opt = f.Load(0, {});
        opt->SetCrop({0x1000, 0, -0x800, 0x2000});
        EXPECT_EQ(opt->GetCrop(), (TShapeCrop{0x1000, 0, -0x800, 0x2000}));
        EXPECT_EQ(opt->Instance(), 3);
        EXPECT_EQ(opt->Properties.count(ShapeOption::cropFromBottom), 0u);
        opt->SetCrop({-1, -1, -1, -1});
        EXPECT_TRUE(opt->Properties.empty());
        EXPECT_EQ(opt->GetCrop(), TShapeCrop{});
        EXPECT_EQ(static_cast<int64_t>(opt->Serialize().size()), opt->Size);
    }
}

// ---------------------------------------------------------------------------------------------
// Anchors

namespace {

std::vector<uint8_t> AnchorBody(std::initializer_list<uint16_t> v) {
    std::vector<uint8_t> b;
    for (uint16_t x : v) {
        b.push_back(static_cast<uint8_t>(x));
        b.push_back(static_cast<uint8_t>(x >> 8));
    }
    return b;
}

struct TSizes final : IAnchorSheetSizes {
    std::set<int32_t> HiddenCols;
    int64_t RowHeight(int32_t) override { return 300; }
    int64_t ColWidth(int32_t c) override { return HiddenCols.count(c) ? 0 : 2048; }
};

} // namespace

TEST(DrawingEdges, AnchorsCapNormaliseAndReadChartCoordinatesSigned) {
    struct TCase {
        std::vector<uint8_t> Body;
        bool Chart;
        std::array<int32_t, 8> Fields; // col1 dx1 row1 dy1 col2 dx2 row2 dy2
    };
    const TCase cases[] = {
        {AnchorBody({0, 1, 2000, 2, 300, 3, 5, 4, 6}), false, {1, 1024, 2, 255, 3, 5, 4, 6}},
        // An end before the start becomes the start.
        {AnchorBody({0, 4, 10, 9, 20, 2, 30, 3, 40}), false, {4, 10, 9, 20, 4, 10, 9, 20}},
        {AnchorBody({0, 4, 10, 9, 20, 4, 5, 9, 7}), false, {4, 10, 9, 20, 4, 10, 9, 20}},
        {AnchorBody({0, 1, 0, 0xFFF0, 0, 2, 0, 0x10, 0}), true, {1, 0, -16, 0, 2, 0, 16, 0}},
    };
    for (const auto& c : cases) {
        TEscherContainerRecord parent(H(0xF, EscherIds::SpContainer, 0), nullptr, nullptr, nullptr);
        auto a = std::make_unique<TEscherImageAnchorRecord>(H(0, EscherIds::ClientAnchor, 18), nullptr, nullptr,
                                                            &parent, c.Chart);
        a->Data = c.Body;
        a->Loaded = 18;
        a->AfterLoad();
        EXPECT_EQ((std::array<int32_t, 8>{a->Col1, a->Dx1, a->Row1, a->Dy1, a->Col2, a->Dx2, a->Row2, a->Dy2}),
                  c.Fields);
    }
    TEscherHeaderAnchorRecord header(H(0, EscherIds::ClientAnchor, 8), nullptr, nullptr, nullptr);
    header.Data = {0, 0, 0, 1, 5, 0, 0, 0};
    header.Loaded = 8;
    header.AfterLoad();
    EXPECT_EQ(header.Width, 16777216);
    EXPECT_EQ(header.Height, 5);
}

TEST(DrawingEdges, AbsoluteRectanglesAndEditingOperations) {
    TSizes sizes;
    sizes.HiddenCols = {2};
    auto make = [](uint16_t flags) {
        auto a = std::make_unique<TEscherImageAnchorRecord>(H(0, EscherIds::ClientAnchor, 18), nullptr, nullptr,
                                                            nullptr, false);
        a->Data = AnchorBody({flags, 1, 512, 1, 128, 3, 256, 2, 0});
        a->Loaded = 18;
        a->AfterLoad();
        return a;
    };
    auto moving = make(0);
    moving->SaveAbsolutePosition(&sizes);
    EXPECT_EQ(moving->AbsoluteRect, nullptr);
    // Type 2: relative to the first cell; hidden column 2 adds nothing.
    auto keepSize = make(2);
    keepSize->SaveAbsolutePosition(&sizes);
    ASSERT_NE(keepSize->AbsoluteRect, nullptr);
    EXPECT_EQ(keepSize->AbsoluteRect->X1, 512 * 2048);
    EXPECT_EQ(keepSize->AbsoluteRect->X2, 2048 * 1024 + 256 * 2048);
    EXPECT_EQ(keepSize->AbsoluteRect->Y2, 300 * 255);
    // Type 3: from the sheet's corner; restoring gives the cells back.
    auto fixed = make(3);
    fixed->SaveAbsolutePosition(&sizes);
    EXPECT_EQ(fixed->AbsoluteRect->X1, 2048 * 1024 + 512 * 2048);
    fixed->Row1 = fixed->Row2 = fixed->Col1 = fixed->Col2 = 0;
    fixed->RestoreAbsolutePosition(&sizes);
    EXPECT_EQ((std::array<int32_t, 6>{fixed->Col1, fixed->Dx1, fixed->Row1, fixed->Dy1, fixed->Row2, fixed->Dy2}),
              (std::array<int32_t, 6>{1, 512, 1, 128, 2, 0}));
    EXPECT_EQ(fixed->Col2, 3);
    // Moving and range tests.
    moving->MoveBy(10, -5);
    EXPECT_EQ((std::array<int32_t, 4>{moving->Row1, moving->Col1, moving->Row2, moving->Col2}),
              (std::array<int32_t, 4>{11, 0, 12, 0}));
    fixed->MoveBy(10, 0);
    EXPECT_EQ(fixed->Row1, 1);
    bool goesWith = false;
    EXPECT_TRUE(keepSize->IsInsideRange({0, 0, 10, 10}, goesWith, false));
    EXPECT_TRUE(goesWith);
    EXPECT_TRUE(fixed->IsInsideRange({0, 0, 10, 10}, goesWith, false));
    EXPECT_FALSE(goesWith);
    EXPECT_TRUE(keepSize->CoversRange({0, 0, 10, 10}));
    EXPECT_FALSE(fixed->CoversRange({0, 0, 10, 10}));
    EXPECT_FALSE(keepSize->CoversRange({2, 0, 10, 10}));
    // Saving writes the fields as they are now.
    EXPECT_EQ(moving->GetAnchorData(), AnchorBody({0, 0, 512, 11, 128, 0, 256, 12, 0}));
}

// ---------------------------------------------------------------------------------------------
// Pixel anchors

namespace {

// Rows of 300 twips with row 5 hidden, columns of 10 characters.
class TPixelSizes final : public test::TFakeRowColSize {
public:
    TPixelSizes() : TFakeRowColSize(300, 2560, 5) {}
};

} // namespace

TEST(DrawingEdges, CopiedAnchorsTakeTheirCellsFromTheDestinationSheet) {
    // Columns twice as wide in the destination: an object that keeps its size spans fewer cells
    // there; a comment keeps its cells, and so does every copy into a drawing without sizes.
    struct TWide final : IAnchorSheetSizes {
        int64_t RowHeight(int32_t) override { return 300; }
        int64_t ColWidth(int32_t) override { return 4096; }
    };
    TSizes source;
    TWide wide;
    TTestDrawing from;
    auto place = [&](TEscherSpContainerRecord* shape) {
        auto* a = static_cast<TEscherImageAnchorRecord*>(shape->ClientAnchor());
        a->Flags = 2;
        a->Col1 = 1, a->Dx1 = 512, a->Row1 = 1, a->Dy1 = 128, a->Col2 = 3, a->Dx2 = 256, a->Row2 = 2, a->Dy2 = 0;
        a->SaveAbsolutePosition(&source);
        return a;
    };
    auto* picture = place(from.Shape(*from.Patriarch, 1025));
    auto* comment = place(from.Shape(*from.Patriarch, 1026, {}, 25, 1));
    using TCells = std::array<int32_t, 8>;
    auto cells = [](const TEscherRecord& r) {
        const auto& a = static_cast<const TEscherImageAnchorRecord&>(r);
        return TCells{a.Col1, a.Dx1, a.Row1, a.Dy1, a.Col2, a.Dx2, a.Row2, a.Dy2};
    };
    const TCells asPlaced{1, 512, 1, 128, 3, 256, 2, 0};
    TEscherDwgCache to;
    to.Reset();
    TEscherCopyStamp stamp;
    EXPECT_EQ(cells(*picture->CopyTo(0, 0, stamp, &from.Group, &to)), asPlaced);
    to.SheetSizes = &wide;
    EXPECT_EQ(cells(*picture->CopyTo(0, 0, stamp, &from.Group, &to)), (TCells{1, 256, 1, 128, 2, 128, 2, 0}));
    EXPECT_EQ(cells(*comment->CopyTo(0, 0, stamp, &from.Group, &to)), asPlaced);
    to.TearingDown = true;
}

TEST(DrawingEdges, PixelAnchors) {
    TPixelSizes s;
    EXPECT_EQ(RowHeightPx(s, 1, true), 20);
    const double w = ColWidthPx(s, 1, true);
    ASSERT_GT(w, 0);
    // An offset equal to the cell's size stays in the cell; one pixel more moves on.
    auto a = TClientAnchor::CreateFromPixels(0, 2, 20, 2, w, 3, 0, 3, 0, &s, true, true);
    EXPECT_EQ((std::array<int32_t, 4>{a.Row1, a.Dy1(), a.Col1, a.Dx1()}), (std::array<int32_t, 4>{2, 255, 2, 1024}));
    a = TClientAnchor::CreateFromPixels(0, 2, 21, 2, 0, 3, 0, 3, 0, &s, true, true);
    EXPECT_EQ(a.Row1, 3);
    // A negative offset moves back; at row 1 it becomes 0.
    a = TClientAnchor::CreateFromPixels(0, 3, -10, 1, -5, 4, 0, 2, 0, &s, false, true);
    EXPECT_EQ((std::array<int32_t, 4>{a.Row1, a.Dy1(), a.Col1, a.Dx1()}), (std::array<int32_t, 4>{2, 128, 1, 0}));
    // A picture taller than the rows left ends at the last row with 254, its start pulled up.
    a = TClientAnchor::CreateFromSize(0, 65535, 0, 1, 0, 100, 10, &s, true);
    EXPECT_EQ((std::array<int32_t, 4>{a.Row1, a.Dy1(), a.Row2, a.Dy2()}),
              (std::array<int32_t, 4>{65532, 0, 65536, 254}));
    // Hidden row 5 counts as zero pixels.
    a = TClientAnchor::Create(0, 4, 0, 1, 0, 6, 0, 1, 0);
    double top, left, height, width;
    a.CalcRectPx(s, top, left, height, width, true);
    EXPECT_EQ(height, 20);
    EXPECT_EQ(top, 60);
    EXPECT_TRUE(TClientAnchor::CreateEmpty().IsEmpty());
    EXPECT_FALSE(TClientAnchor::Create(0, 0, 0, 0, 0, 0, 0, 0, 0).IsEmpty());
    auto outer = TClientAnchor::Create(0, 1, 10, 1, 10, 5, 100, 5, 100);
    EXPECT_TRUE(outer.Contains(TClientAnchor::Create(0, 1, 10, 2, 0, 5, 100, 4, 1024)));
    EXPECT_FALSE(outer.Contains(TClientAnchor::Create(0, 1, 9, 2, 0, 5, 100, 4, 0)));
    EXPECT_FALSE(outer.Contains(TClientAnchor::Create(0, 1, 10, 2, 0, 5, 101, 4, 0)));
    auto oneCell = outer;
    oneCell.CellAnchorKind = 1;
    EXPECT_TRUE(outer.Equals(oneCell));
    try {
        TClientAnchor::CreateFull(false, 0, 70000, 0, 0, 0, 0, 0, 0, 0, true);
        FAIL();
    } catch (const ETabuloCoreException& e) {
        EXPECT_EQ(e.Message(), u"Invalid row index: \"70000\"");
    }
}

// ---------------------------------------------------------------------------------------------
// Store entries built from pictures

namespace {

std::string Md5Sum(const std::vector<uint8_t>& bytes) {
    const test::TTempFolder folder("md5");
    const auto path = folder / "input.bin";
    {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    std::string out;
    if (std::FILE* p = popen(("md5sum " + path.string()).c_str(), "r")) {
        char buf[128];
        while (std::fgets(buf, sizeof buf, p)) out += buf;
        pclose(p);
    }
    return out.substr(0, 32);
}

std::string Hex(std::span<const uint8_t> b) {
    static const char hex[] = "0123456789abcdef";
    std::string s;
    for (uint8_t x : b) {
        s += hex[x >> 4];
        s += hex[x & 15];
    }
    return s;
}

std::vector<uint8_t> Metafile(bool placeable, size_t size) {
    std::vector<uint8_t> b(size);
    for (size_t i = 0; i < size; ++i) b[i] = static_cast<uint8_t>(i * 13 + 1);
    if (placeable && size >= 4) {
        b[0] = 0xD7, b[1] = 0xCD, b[2] = 0xC6, b[3] = 0x9A;
    }
    return b;
}

} // namespace

TEST(DrawingEdges, StoreEntriesBuiltFromPictures) {
    const auto png = Png(3);
    auto entry = BuildBlipStoreEntry(png, TXlsImgType::Png, nullptr, nullptr);
    EXPECT_EQ(Hex(std::span<const uint8_t>(entry->Data).subspan(2, 16)), Md5Sum(png));
    TXlsImgType kind;
    EXPECT_EQ(entry->SavePicture(kind), png);

    struct TCase {
        TXlsImgType Kind;
        std::vector<uint8_t> Image;
        size_t Skip; // bytes of the written file before the image's own bytes
        size_t ImageSkip;
    };
    std::vector<uint8_t> emf = Metafile(false, 200);
    emf[0] = 1;
    emf[40] = ' ', emf[41] = 'E', emf[42] = 'M', emf[43] = 'F';
    const TCase cases[] = {
        {TXlsImgType::Emf, emf, 0, 0},
        {TXlsImgType::Wmf, Metafile(true, 300), 22, 22},
        {TXlsImgType::Wmf, Metafile(false, 300), 22, 0},
        // Short inputs: the header fields that are not there read 0, nothing is cut.
        {TXlsImgType::Emf, Metafile(false, 10), 0, 0},
        {TXlsImgType::Wmf, Metafile(true, 10), 22, 0},
    };
    for (const auto& c : cases) {
        auto e = BuildBlipStoreEntry(c.Image, c.Kind, nullptr, nullptr);
        const auto file = e->SavePicture(kind);
        EXPECT_EQ(kind, c.Kind);
        ASSERT_GE(file.size(), c.Skip);
        EXPECT_EQ(std::vector<uint8_t>(file.begin() + c.Skip, file.end()),
                  std::vector<uint8_t>(c.Image.begin() + c.ImageSkip, c.Image.end()))
            << c.Image.size();
    }
    // Other kinds never read EMF fields out of their bytes.
    auto pict = BuildBlipStoreEntry(Metafile(false, 30), TXlsImgType::Unknown, nullptr, nullptr);
    const size_t header = 36 + 8 + 16;
    for (size_t i = header + 4; i < header + 28; ++i) EXPECT_EQ(pict->Data[i], 0) << i;
    // A bitmap without "BM" keeps all its bytes; with it, loses the 14-byte file header.
    std::vector<uint8_t> dib(40 + 4, 0);
    dib[0] = 40, dib[4] = 1, dib[8] = 1, dib[12] = 1, dib[14] = 24;
    auto bare = BuildBlipStoreEntry(dib, TXlsImgType::Bmp, nullptr, nullptr);
    EXPECT_EQ(bare->Size, 36 + 8 + 16 + 1 + static_cast<int64_t>(dib.size()));
    // The file written back: its pixel data after the header (no palette at 24 bits), as 32 bits.
    const auto bmp = bare->SavePicture(kind);
    ASSERT_EQ(bmp.size(), dib.size() + 14);
    EXPECT_EQ(bmp[10] | (bmp[11] << 8) | (bmp[12] << 16) | (bmp[13] << 24), 54);
    std::vector<uint8_t> withFile = {'B', 'M'};
    withFile.resize(14, 0);
    withFile.insert(withFile.end(), dib.begin(), dib.end());
    EXPECT_EQ(BuildBlipStoreEntry(withFile, TXlsImgType::Bmp, nullptr, nullptr)->Size, bare->Size);
    // A palette of two colours used: the pixels start after it.
    std::vector<uint8_t> indexed(40 + 8 + 4, 0);
    indexed[0] = 40, indexed[4] = 1, indexed[8] = 1, indexed[12] = 1, indexed[14] = 8, indexed[32] = 2;
    EXPECT_EQ(BuildBlipStoreEntry(indexed, TXlsImgType::Bmp, nullptr, nullptr)->SavePicture(kind)[10], 14 + 40 + 8);
    // The placeable key strips its header only from metafiles long enough to have one.
    const auto shortKey = Metafile(true, 10);
    const auto compressed = CompressPicture(shortKey, false);
    EXPECT_EQ(compressed[0], 0x78);
    EXPECT_EQ(CompressPicture(Metafile(true, 40), false).size() < CompressPicture(Metafile(true, 40), true).size(),
              true);
}

// ---------------------------------------------------------------------------------------------
// Descriptions built from the escher records

namespace {

// A property table of simple entries (id, value), in the order given.
std::vector<uint8_t> Props(std::initializer_list<std::pair<uint16_t, uint32_t>> entries) {
    std::vector<uint8_t> b;
    for (auto [id, value] : entries) {
        b.push_back(static_cast<uint8_t>(id));
        b.push_back(static_cast<uint8_t>(id >> 8));
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
    return b;
}

std::string Rgb(const IFillStyle& fill) {
    const auto* solid = dynamic_cast<const TSolidFill*>(fill.get());
    if (!solid) return "not solid";
    const TUIColor c = solid->GetColor().ToUIColor(nullptr);
    char text[8];
    std::snprintf(text, sizeof text, "%02X%02X%02X", c.GetR(), c.GetG(), c.GetB());
    return text;
}

} // namespace

TEST(DrawingEdges, EscherFillsAndLines) {
    struct TCase {
        std::vector<uint8_t> Body;
        int Count;
        bool Filled;
        std::string FillColor; // "" for a fill that is not solid
        bool Lined;
        std::string LineColor;
        int32_t Width, Dashing;
    };
    const TCase cases[] = {
        // Nothing set: a white fill and a black line of 0.75 pt.
        {{}, 0, true, "FFFFFF", true, "000000", 9525, ldSolid},
        // fFilled cleared with its use bit; fLine cleared with its use bit.
        {Props({{0x1BF, 0x100000}, {0x1FF, 0x80000}}), 2, false, "", false, "", 0, 0},
        // A use bit alone says nothing is set; the flag without its use bit keeps the default.
        {Props({{0x1BF, 0x000010}}), 1, true, "FFFFFF", true, "000000", 9525, ldSolid},
        {Props({{0x181, 0x0000FF}, {0x1C0, 0x00FF00}, {0x1CB, 12700}, {0x1CE, 6}}), 4, true, "FF0000", true, "00FF00",
         12700, ldDash},
        // A dashing beyond the known styles is solid.
        {Props({{0x1CE, 99}}), 1, true, "FFFFFF", true, "000000", 9525, ldSolid},
        // Shaded fills become a gradient from the fill colour to the back colour.
        {Props({{0x180, 4}, {0x181, 0x0000FF}, {0x183, 0xFF0000}}), 3, true, "", true, "000000", 9525, ldSolid},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const TCase& c = cases[i];
        TOptFixture f(false);
        auto* opt = f.Load(c.Count, c.Body);
        const IShapeFill fill = opt->GetFill(nullptr);
        const IShapeLine line = opt->GetLine(nullptr);
        ASSERT_TRUE(fill && line) << i;
        EXPECT_EQ(fill->HasFill, c.Filled) << i;
        if (c.Filled) {
            if (c.FillColor.empty()) {
                EXPECT_NE(dynamic_cast<const TGradientFill*>(fill->FillStyle.get()), nullptr) << i;
            } else {
                EXPECT_EQ(Rgb(fill->FillStyle), c.FillColor) << i;
            }
        }
        EXPECT_EQ(line->HasLine, c.Lined) << i;
        if (c.Lined) {
            EXPECT_EQ(Rgb(line->LineStyle->GetFill()), c.LineColor) << i;
            EXPECT_EQ(line->LineStyle->GetWidth().Value(), c.Width) << i;
            EXPECT_EQ(line->LineStyle->GetDashing().Value(), c.Dashing) << i;
            EXPECT_EQ(line->LineStyle->GetCap().Value(), lcFlat) << i;
        }
    }
    // Opacity becomes an alpha transform of the colour.
    TOptFixture f(false);
    auto* opt = f.Load(2, Props({{0x181, 0x0000FF}, {0x182, 0x8000}}));
    const IShapeFill translucent = opt->GetFill(nullptr);
    const auto* solid = dynamic_cast<const TSolidFill*>(translucent->FillStyle.get());
    ASSERT_NE(solid, nullptr);
    ASSERT_EQ(solid->GetColor().Transforms.size(), 1u);
    EXPECT_EQ(solid->GetColor().Transforms[0].TransformType, ctAlpha);
    EXPECT_EQ(solid->GetColor().Transforms[0].Value, 0.5);
}

TEST(DrawingEdges, EscherColoursDefaultsAndPictureTypes) {
    EXPECT_EQ(EscherColorToDrawingColor(0x00332211, nullptr), TDrawingColor::FromRgb(0x11, 0x22, 0x33));
    // Flag 0x08 names the palette: the window colours from 64, the basic colours below 8.
    EXPECT_EQ(EscherColorToDrawingColor(0x08000050, nullptr), TDrawingColor::FromLegacyIndex(80));
    EXPECT_EQ(EscherColorToDrawingColor(0x08000002, nullptr), TDrawingColor::FromBasicIndex(2));

    struct TDefault {
        int32_t Group;
        uint32_t Mask;
        bool Picture, Expected;
    };
    const TDefault defaults[] = {
        {0x33F, 0x10, true, true},  {0x33F, 0x10, false, false}, {0x07F, 0x80, true, true},
        {0x07F, 0x80, false, false}, {0x1BF, 0x10, false, true},  {0x1FF, 0x08, true, true},
        {0x3BF, 0x01, false, true},  {0x3BF, 0x02, false, false}, {0x13F, 0x04, true, false},
        {0x0BF, 0x02, false, false},
    };
    for (const TDefault& d : defaults)
        EXPECT_EQ(EscherBooleanDefault(d.Group, d.Mask, d.Picture), d.Expected) << d.Group << " " << d.Mask;

    const std::pair<uint16_t, TXlsImgType> blips[] = {{0x2160, TXlsImgType::Wmf},  {0x3D40, TXlsImgType::Emf},
                                                      {0x46A0, TXlsImgType::Jpeg}, {0x6E00, TXlsImgType::Png},
                                                      {0x7A80, TXlsImgType::Bmp},  {0x1230, TXlsImgType::Unknown}};
    for (auto [word, kind] : blips) {
        const std::vector<uint8_t> blip = {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8), 0x1E, 0xF0};
        EXPECT_EQ(PictureTypeFromBlip(blip), kind) << word;
    }
    EXPECT_EQ(PictureTypeFromBlip(std::vector<uint8_t>{0xE0, 0x6E, 0}), TXlsImgType::Unknown);
    EXPECT_EQ(PictureContentType(TXlsImgType::Png), u"image/png");
}

TEST(DrawingEdges, DescriptionsOfShapesGroupsAndComments) {
    TTestDrawing d;
    d.Shape(*d.Patriarch, 1024, u"Patriarch");
    auto* comment = d.Shape(*d.Patriarch, 1025, u"Note", 25, 1);
    auto* group = Add(*d.Patriarch, std::make_unique<TEscherSpgrContainerRecord>(H(0xF, EscherIds::SpgrContainer, 0),
                                                                               &d.Group, &d.Context, d.Patriarch));
    auto* own = d.Shape(*group, 1026, u"Group", 0, 2);
    AddData<TEscherSpgrRecord>(*own, 1, EscherIds::Spgr, U32s({100, 200, 300, 400}), &d.Group, &d.Context);
    auto* child = Add(*group, std::make_unique<TEscherSpContainerRecord>(H(0xF, EscherIds::SpContainer, 0), &d.Group,
                                                                        &d.Context, group));
    // Flipped both ways, with its place inside the group's frame.
    AddData<TEscherSpRecord>(*child, 0x012, EscherIds::Sp, U32s({1027, 0xA02 | 0xC0}), &d.Group, &d.Context);
    AddData<TEscherChildAnchorRecord>(*child, 0, EscherIds::ChildAnchor, U32s({150, 200, 300, 300}), &d.Group,
                                      &d.Context);
    comment->Opt()->SetVisible(false);

    const IImageProperties note = BuildObjectProperties(comment, u"\\1", nullptr);
    ASSERT_NE(dynamic_cast<TCommentProperties*>(note.get()), nullptr);
    EXPECT_EQ(note->ShapeName, u"Note");
    auto* noteObject = static_cast<TObjectProperties*>(note.get());
    EXPECT_TRUE(noteObject->Hidden);
    EXPECT_EQ(noteObject->ShapeId, 1025);
    EXPECT_FALSE(noteObject->LockAspectRatio);
    ASSERT_TRUE(note->ShapeProperties);
    EXPECT_TRUE(note->ShapeProperties->IsInternalObject);
    EXPECT_EQ(note->ShapeProperties->ObjectType, 25);
    EXPECT_FALSE(note->ShapeProperties->Visible);

    const IImageProperties described = BuildObjectProperties(group, u"\\2", nullptr);
    auto* g = dynamic_cast<TObjectProperties*>(described.get());
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->ShapeName, u"Group");
    ASSERT_EQ(g->Children->size(), 1u);
    const IShapeProperties& shape = described->ShapeProperties;
    EXPECT_EQ(shape->ShapeId, 1026);
    ASSERT_EQ(shape->ChildCount(), 1);
    const IShapeProperties inner = shape->GetChild(1);
    EXPECT_EQ(inner->NestedPath, u"\\2\\1");
    EXPECT_EQ(inner->GetRelativePath(), u"1");
    EXPECT_TRUE(inner->FlipH && inner->FlipV);
    EXPECT_EQ(inner->ObjectType, -1);
    EXPECT_TRUE(inner->ChildAnchor.Equals(TChildAnchor::Create(0.25, 0, 1, 0.5)));
    EXPECT_EQ((*g->Children)[0]->ShapeProperties->NestedPath, u"\\2\\1");
    // The copy of the group's description is deep and equal.
    auto copy = std::static_pointer_cast<TObjectProperties>(described->Clone());
    EXPECT_TRUE(copy->EqualProperties(described.get()));
    EXPECT_NE((*copy->Children)[0].get(), (*g->Children)[0].get());
}

// ---------------------------------------------------------------------------------------------
// Option buttons and their group boxes

namespace {

std::vector<uint8_t> Anchor(uint16_t col1, uint16_t row1, uint16_t col2, uint16_t row2) {
    std::vector<uint8_t> b(18, 0);
    const uint16_t words[] = {col1, 0, row1, 0, col2, 0, row2, 0};
    for (int i = 0; i < 8; ++i) {
        b[2 + 2 * i] = static_cast<uint8_t>(words[i]);
        b[3 + 2 * i] = static_cast<uint8_t>(words[i] >> 8);
    }
    return b;
}

// The OBJ body of an option button (type 12) or group box (19): FtCmo, for a button its FtRboData
// (next id, first flag) and, when linked, an FtCblsFmla with a reference to B3.
std::vector<uint8_t> ControlObj(int type, int id, int next = 0, bool first = false, bool linked = false) {
    std::vector<uint8_t> b = {0x15, 0, 0x12, 0, static_cast<uint8_t>(type), 0, static_cast<uint8_t>(id), 0, 0x11, 0};
    b.resize(22, 0);
    if (linked) b.insert(b.end(), {0x14, 0, 12, 0, 5, 0, 0, 0, 0, 0, 0x24, 2, 0, 1, 0xC0, 0});
    if (type == 12) b.insert(b.end(), {0x11, 0, 4, 0, static_cast<uint8_t>(next), 0, static_cast<uint8_t>(first), 0});
    b.insert(b.end(), {0, 0, 0, 0});
    return b;
}

TEscherClientDataRecord* Control(TTestDrawing& d, uint32_t shapeId, std::vector<uint8_t> anchor,
                                 std::vector<uint8_t> obj) {
    auto* sp = Add(*d.Patriarch, std::make_unique<TEscherSpContainerRecord>(H(0xF, EscherIds::SpContainer, 0),
                                                                           &d.Group, &d.Context, d.Patriarch));
    AddData<TEscherSpRecord>(*sp, 0xC92, EscherIds::Sp, U32s({shapeId, 0xA00}), &d.Group, &d.Context);
    AddData<TEscherImageAnchorRecord>(*sp, 0, EscherIds::ClientAnchor, std::move(anchor), &d.Group, &d.Context);
    auto* client = AddData<TEscherClientDataRecord>(*sp, 0, EscherIds::ClientData, {}, &d.Group, &d.Context);
    TRecordPtr<TContinueRecord> none;
    auto data = std::make_unique<TMsObj>();
    data->LoadFromRecord(TObjRecord::CreateFromBiff(obj, none, d.Cache, nullptr));
    client->AssignClientData(std::move(data), false);
    return client;
}

const TMsObj& Obj(TEscherClientDataRecord* r) { return *dynamic_cast<TMsObj*>(r->ClientData.get()); }

} // namespace

TEST(DrawingEdges, OptionButtonsFormRingsInTheirGroups) {
    TTestDrawing d;
    auto* box = Control(d, 1025, Anchor(1, 1, 6, 20), ControlObj(19, 1));
    // Three buttons inside the box, the first linked to a cell and chained to the third; one
    // button outside it, on the sheet.
    auto* first = Control(d, 1026, Anchor(2, 2, 4, 3), ControlObj(12, 2, 4, true, true));
    auto* second = Control(d, 1027, Anchor(2, 5, 4, 6), ControlObj(12, 3));
    auto* third = Control(d, 1028, Anchor(2, 8, 4, 9), ControlObj(12, 4, 3));
    auto* outside = Control(d, 1029, Anchor(8, 2, 9, 3), ControlObj(12, 5));
    TRadioButtonCache& cache = *d.Context.OptionButtons;
    ASSERT_EQ(cache.Loose.size(), 4u);
    ASSERT_EQ(cache.Groups.size(), 2u);
    EXPECT_EQ(cache.Groups[1].Owner, box);
    cache.GroupOptionButtons();
    EXPECT_TRUE(cache.Loose.empty());
    // The file's chain orders the group: first, third, then second by its place.
    ASSERT_EQ(cache.Groups[1].Buttons, (std::vector<TEscherClientDataRecord*>{first, third, second}));
    EXPECT_EQ(cache.Groups[0].Buttons, std::vector<TEscherClientDataRecord*>{outside});
    EXPECT_EQ(Obj(first).NextOptionButtonId(), 4);
    EXPECT_EQ(Obj(third).NextOptionButtonId(), 3);
    EXPECT_EQ(Obj(second).NextOptionButtonId(), 2);
    EXPECT_TRUE(Obj(first).IsFirstOptionButton());
    EXPECT_FALSE(Obj(second).IsFirstOptionButton() || Obj(third).IsFirstOptionButton());
    EXPECT_TRUE(Obj(outside).IsFirstOptionButton());
    EXPECT_EQ(Obj(outside).NextOptionButtonId(), 5);
    // The group's buttons share the first one's linked cell.
    for (auto* b : {second, third}) EXPECT_NE(Obj(b).ObjRecord->FindSubrecord(ObjFt::CblsFmla), nullptr);
    EXPECT_EQ(Obj(outside).ObjRecord->FindSubrecord(ObjFt::CblsFmla), nullptr);
    EXPECT_EQ(cache.GroupOf.at(3), 1);
    EXPECT_EQ(cache.GroupOf.at(5), 0);
}
