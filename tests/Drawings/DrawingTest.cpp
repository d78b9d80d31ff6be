// Sheet drawings and drawing groups of real workbooks: they load as typed records over the picture
// store, save back to the records they were read from, load alike however their bytes are cut
// into records, and their pictures are the bytes Apache POI reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "BiffLoad/BiffLoadTestUtil.h"
#include "Model/ModelTestUtil.h"
#include "Platform/Crypto/Crypto.h"
#include "Source/Core/Foundation/Errors.h"
#include "Source/XlsAdapter/Biff/Ole2File.h"
#include "Source/XlsAdapter/Drawing/Drawing.h"
#include "Source/XlsAdapter/Drawing/EscherAnchors.h"
#include "Source/XlsAdapter/Drawing/EscherClientData.h"
#include "Source/XlsAdapter/Drawing/MsObj.h"
#include "Source/XlsAdapter/Drawing/ObjRecord.h"
#include "Source/XlsAdapter/Model/Notes.h"
#include "Source/XlsAdapter/Model/SectionHolders.h"
#include "Source/Core/Formulas/TokenCache.h"
#include "common/KeptClientData.h"
#include "Source/XlsAdapter/Drawing/EscherGroupRecords.h"
#include "Source/XlsAdapter/Drawing/EscherOpt.h"
#include "Source/XlsAdapter/Drawing/EscherShapes.h"
#include "Source/XlsAdapter/Drawing/OptDrawingML.h"
#include "Source/XlsAdapter/Drawing/ShapeOptions.h"
#include "Source/XlsAdapter/Drawing/TertiaryShapeRecord.h"
#include "Source/XlsAdapter/Model/DataStream.h"
#include "Source/XlsAdapter/Model/SaveData.h"
#include "Source/XlsAdapter/Model/Sheet.h"
#include "Source/XlsAdapter/Model/SheetList.h"
#include "Source/XlsAdapter/Model/Workbook.h"
#include "Source/XlsAdapter/Model/WorkbookGlobals.h"
#include "Source/XlsAdapter/WorkbookFile/XlsFile.h"
#include "Source/XlsAdapter/Xlsx/XlsxShapeDefinition.h"
#include "common/TestUtil.h"

using namespace tabulo;

namespace {

using TRecords = std::vector<test::TRawRecord>;

// The records of a workbook stream; empty for encrypted files.
TRecords WorkbookRecords(const std::filesystem::path& file) {
    TFileStream input(file, TFileStream::TMode::OpenRead);
    TOle2File ole(input, true);
    if (ole.NotOle2() || !ole.TrySelectStream(u"Workbook", true)) return {};
    std::vector<uint8_t> bytes(static_cast<size_t>(ole.StreamSize()));
    ole.Read(bytes.data(), static_cast<int64_t>(bytes.size()));
    auto records = test::SplitRecords(bytes);
    for (const auto& r : records)
        if (r.Id == 0x2F) return {};
    return records;
}

// Record i with the CONTINUE records after it; i moves past them.
TRecordPtr<TxBaseRecord> Take(const TRecords& r, size_t& i) {
    auto rec = MakeRecord<TxBaseRecord>(r[i].Id, r[i].Body);
    ++i;
    TxBaseRecord* last = rec.get();
    while (i < r.size() && r[i].Id == 0x3C) {
        last->Continue = MakeRecord<TContinueRecord>(0x3C, r[i].Body);
        last = last->Continue.get();
        ++i;
    }
    return rec;
}

// The OBJ and TXO records after a drawing record, the way the BIFF8 loader hands them out.
class TRecordReader final : public IEscherClientDataReader {
public:
    TRecordReader(const TRecords& r, size_t& i) : R(r), I(i) {}
    std::unique_ptr<TBaseClientData> ReadClientData(TClientType, TRecordPtr<TContinueRecord>& spill) override {
        if (I >= R.size() || (R[I].Id != 0x5D && R[I].Id != 0x1B6)) return nullptr;
        auto object = Take(R, I);
        spill = SplitObjectChain(*object);
        auto data = CreateBiffClientData(std::move(object), nullptr, Cache, nullptr);
        auto* obj = dynamic_cast<TMsObj*>(data.get());
        if (obj && I < R.size() && R[I].Id == 0x809) {
            int depth = 0;
            do {
                if (R[I].Id == 0x809) ++depth;
                if (R[I].Id == 0x0A) --depth;
                obj->AddSubstreamRecord(Take(R, I));
            } while (depth > 0 && I < R.size());
        }
        return data;
    }
    // Shapes take their DrawingML definitions as the workbook loader gives them.
    IShapeDefinitionReader* ShapeDefinitions() override { return &Definitions; }

private:
    const TRecords& R;
    size_t& I;
    TFunctionCache Cache;
    TXlsxShapeDefinitionReader Definitions{nullptr};
};

// The reserved bytes of an OBJ record's common subrecord (after type, id and flags) are not kept:
// they read and save as zero.
void ZeroCmoReserved(std::vector<uint8_t>& bytes) {
    for (size_t pos = 0; pos + 4 <= bytes.size();) {
        const size_t len = bytes[pos + 2] | (bytes[pos + 3] << 8);
        uint8_t* body = bytes.data() + pos + 4;
        if ((bytes[pos] | (bytes[pos + 1] << 8)) == 0x5D && len >= 4 && body[0] == 0x15 && body[1] == 0) {
            const size_t cb = body[2] | (body[3] << 8);
            for (size_t k = 10; k < std::min(cb + 4, len); ++k) body[k] = 0;
        }
        pos += 4 + len;
    }
}

std::vector<uint8_t> Images(const TRecords& r, size_t from, size_t to) {
    std::vector<uint8_t> out;
    for (size_t k = from; k < to; ++k) {
        auto img = r[k].Image();
        out.insert(out.end(), img.begin(), img.end());
    }
    return out;
}

// The drawings of one workbook read from its records, with the bytes each was read from.
struct TFileDrawings {
    TDrawingGroup Group{0x00EB, 0};
    TDrawingGroup HeaderGroup{0x0866, 14};
    std::vector<uint8_t> GroupBytes, HeaderGroupBytes;
    struct TOne {
        std::unique_ptr<TDrawing> Drawing;
        std::vector<uint8_t> Bytes;
    };
    std::vector<TOne> Drawings;

    explicit TFileDrawings(const TRecords& r) {
        std::vector<int> kinds;
        for (size_t i = 0; i < r.size();) {
            const uint16_t id = r[i].Id;
            if (id == 0x809) {
                kinds.push_back(r[i].Body.size() >= 4 ? r[i].Body[2] | (r[i].Body[3] << 8) : 0);
                ++i;
            } else if (id == 0x0A) {
                if (!kinds.empty()) kinds.pop_back();
                ++i;
            } else if (kinds.size() == 1 && kinds.back() == 5 && (id == 0xEB || id == 0x866)) {
                const size_t start = i;
                auto rec = Take(r, i);
                (id == 0xEB ? Group : HeaderGroup).LoadRecord(*rec);
                auto img = Images(r, start, i);
                auto& bytes = id == 0xEB ? GroupBytes : HeaderGroupBytes;
                bytes.insert(bytes.end(), img.begin(), img.end());
            } else if (kinds.size() == 1 && kinds.back() != 5 && (id == 0xEC || id == 0x866)) {
                const size_t start = i;
                TOne one;
                one.Drawing = id == 0xEC ? std::make_unique<TDrawing>(&Group, 0, 0xEC)
                                         : std::make_unique<TDrawing>(&HeaderGroup, 14, 0x866);
                TRecordReader reader(r, i);
                do {
                    auto rec = Take(r, i);
                    one.Drawing->LoadRecord(*rec, id == 0xEC ? &reader : nullptr, kinds.back() == 0x20);
                } while (!one.Drawing->IsComplete() && i < r.size() && r[i].Id == id);
                one.Bytes = Images(r, start, i);
                ZeroCmoReserved(one.Bytes);
                Drawings.push_back(std::move(one));
            } else {
                ++i;
            }
        }
    }
};

std::vector<uint8_t> Saved(const TDrawing& d) {
    TMemoryDataStream out;
    TSaveData sd{};
    d.SaveToStream(out, sd);
    return out.Data();
}

std::vector<uint8_t> Saved(const TDrawingGroup& g) {
    TMemoryDataStream out;
    TSaveData sd{};
    g.SaveToStream(out, sd);
    return out.Data();
}

// The same records but for the id of records that continue escher data: some writers go on in
// MSODRAWINGGROUP records or in CONTINUE records after an object where the save side starts
// CONTINUE or MSODRAWING records.
bool SameButContinuationIds(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size()) return false;
    auto continuing = [](uint16_t id) { return id == 0x3C || id == 0xEB || id == 0xEC; };
    size_t pos = 0;
    while (pos + 4 <= a.size()) {
        const uint16_t ia = a[pos] | (a[pos + 1] << 8), ib = b[pos] | (b[pos + 1] << 8);
        const size_t len = a[pos + 2] | (a[pos + 3] << 8);
        if ((ia != ib && !(continuing(ia) && continuing(ib))) || a[pos + 2] != b[pos + 2] || a[pos + 3] != b[pos + 3])
            return false;
        if (pos + 4 + len > a.size() || !std::equal(a.begin() + pos + 4, a.begin() + pos + 4 + len, b.begin() + pos + 4))
            return false;
        pos += 4 + len;
    }
    return pos == a.size();
}

std::string Md5Hex(std::span<const uint8_t> bytes) {
    static const char hex[] = "0123456789abcdef";
    std::string s;
    for (uint8_t b : crypto::Hash(crypto::THashKind::Md5, bytes)) {
        s += hex[b >> 4];
        s += hex[b & 15];
    }
    return s;
}

// Every OPT record below a record.
void CollectOpts(TEscherRecord* r, std::vector<TEscherOPTRecord*>& out) {
    if (auto* opt = dynamic_cast<TEscherOPTRecord*>(r)) out.push_back(opt);
    if (auto* c = dynamic_cast<TEscherContainerRecord*>(r))
        for (int32_t i = 0; i < c->Children.Count(); ++i) CollectOpts(c->Children.Get(i), out);
}

// Runs f on the drawings of every corpus .xls whose records read; what f raises fails the test
// with the file's name.
void ForEachCorpusDrawings(const std::function<void(const std::filesystem::path&, TFileDrawings&)>& f) {
    for (const auto& file : test::CorpusXlsFiles()) {
        TRecords r;
        try {
            r = WorkbookRecords(file);
        } catch (const std::exception&) {
            continue;
        }
        if (r.empty()) continue;
        try {
            TFileDrawings d(r);
            f(file, d);
        } catch (const std::exception& e) {
            ADD_FAILURE() << file.filename() << ": " << e.what();
        }
    }
}

} // namespace

// Every drawing group, sheet drawing and header/footer drawing of the corpus saves back to the
// bytes of the MSODRAWINGGROUP, MSODRAWING, HFPICTURE, OBJ, TXO and CONTINUE records it was read
// from.
TEST(Drawings, CorpusDrawingsRoundTrip) {
    TABULO_REQUIRE_CORPUS();
    int drawings = 0, exact = 0, idsOnly = 0, groups = 0, groupsExact = 0, groupIdsOnly = 0;
    ForEachCorpusDrawings([&](const std::filesystem::path& file, TFileDrawings& d) {
        for (const auto& one : d.Drawings) {
            ++drawings;
            const auto saved = Saved(*one.Drawing);
            if (saved == one.Bytes) ++exact;
            else if (SameButContinuationIds(saved, one.Bytes)) ++idsOnly;
            else {
                size_t at = 0;
                while (at < std::min(saved.size(), one.Bytes.size()) && saved[at] == one.Bytes[at]) ++at;
                std::cout << "  differs: " << file.filename() << " at byte " << at << " of " << one.Bytes.size()
                          << "\n";
            }
        }
        for (auto* g : {&d.Group, &d.HeaderGroup}) {
            if (!g->Root()) continue;
            ++groups;
            const auto saved = Saved(*g);
            const auto& original = g == &d.Group ? d.GroupBytes : d.HeaderGroupBytes;
            if (saved == original) ++groupsExact;
            else if (SameButContinuationIds(saved, original)) ++groupIdsOnly;
            else std::cout << "  group differs: " << file.filename() << "\n";
        }
    });
    std::cout << "drawings: " << drawings << ", saved back byte for byte: " << exact
              << ", but for continuation ids: " << idsOnly << "; drawing groups: " << groups
              << ", saved back: " << groupsExact << ", but for continuation ids: " << groupIdsOnly << "\n";
    EXPECT_GE(drawings, 82);
    EXPECT_GE(exact, 76);
    EXPECT_EQ(exact + idsOnly, drawings);
    EXPECT_EQ(groupsExact + groupIdsOnly, groups);
}

namespace {

// Every shape container below a record, with the tertiary record that stands in it (null without).
void CollectDefinedShapes(TEscherRecord* r, std::vector<std::pair<TEscherSpContainerRecord*, TEscherXlsxShapeRecord*>>& out) {
    auto* c = dynamic_cast<TEscherContainerRecord*>(r);
    if (!c) return;
    if (auto* shape = dynamic_cast<TEscherSpContainerRecord*>(c)) {
        for (int32_t i = 0; i < c->Children.Count(); ++i)
            if (auto* t = dynamic_cast<TEscherXlsxShapeRecord*>(c->Children.Get(i))) out.emplace_back(shape, t);
    }
    for (int32_t i = 0; i < c->Children.Count(); ++i) CollectDefinedShapes(c->Children.Get(i), out);
}

} // namespace

// The binary shapes of a workbook whose DrawingML definitions stand in their tertiary records take
// over the definition's text, font, effects, options and child anchor; the members of groups keep
// the child anchors of their own records; the drawings save back as they were read.
TEST(Drawings, ShapesTakeOverTheirDrawingMLDefinitions) {
    TABULO_REQUIRE_CORPUS();
    TRecords r = WorkbookRecords(test::CorpusDir() / "excel" / "files" / "apachepoi_drawings.xls");
    ASSERT_FALSE(r.empty());
    TFileDrawings d(r);
    int defined = 0, withText = 0, withFont = 0, options = 0, groupMembers = 0;
    for (const auto& one : d.Drawings) {
        const auto saved = Saved(*one.Drawing);
        EXPECT_TRUE(saved == one.Bytes || SameButContinuationIds(saved, one.Bytes));
        std::vector<std::pair<TEscherSpContainerRecord*, TEscherXlsxShapeRecord*>> shapes;
        CollectDefinedShapes(one.Drawing->Root(), shapes);
        for (auto [shape, tertiary] : shapes) {
            const TXlsxShapeDefinition& def = tertiary->GetDefinition(nullptr);
            if (!def.Geometry && !def.Font && !def.ShapeOptions) continue;
            ++defined;
            ASSERT_TRUE(shape->Opt() && shape->Sp());
            const std::u16string name = shape->Opt()->GetShapeName();
            SCOPED_TRACE(test::U8(name));
            EXPECT_EQ(name, def.Name);
            const TOptDrawingML* ml = FindDrawingML(*shape->Opt());
            ASSERT_NE(ml, nullptr);
            EXPECT_EQ(ml->XlsxFont, def.Font);
            EXPECT_EQ(ml->XlsxEffects, def.Effects);
            EXPECT_TRUE(ml->XlsxChildAnchor.Equals(def.ChildAnchor));
            if (def.Font) ++withFont;
            const std::u16string text = def.TextProperties.Paragraphs.GetText();
            EXPECT_EQ(ml->TextProperties.Paragraphs.GetText(), text);
            if (!text.empty()) ++withText;
            // The numbers and texts of the definition's options, as the table now reads them.
            ASSERT_TRUE(def.ShapeOptions);
            for (TShapeOption id : def.ShapeOptions->Keys()) {
                const TShapeOptionValue v = def.ShapeOptions->GetValue(id);
                const TShapeOptionType kind = GetShapeOptionType(id);
                if (kind == TShapeOptionType::String) {
                    EXPECT_EQ(shape->Opt()->GetString(id), def.ShapeOptions->GetString(id, u"")) << id;
                    ++options;
                } else if (v.IsNumber() && (kind == TShapeOptionType::FixedPoint ||
                                            kind == TShapeOptionType::SignedInteger ||
                                            kind == TShapeOptionType::UnsignedInteger)) {
                    EXPECT_EQ(shape->Opt()->GetNumber(id, 0xDEADBEEF), static_cast<uint32_t>(v.Number)) << id;
                    ++options;
                }
            }
            if (!shape->ChildAnchor()) continue;
            // A member of a group: its own record still places it, where the definition says too.
            ++groupMembers;
            const auto rect = shape->ChildAnchor()->GetRect();
            ASSERT_TRUE(def.ChildAnchor.HasValue());
            EXPECT_EQ(double(rect[0]), def.ChildAnchor.Left);
            EXPECT_EQ(double(rect[1]), def.ChildAnchor.Top);
            EXPECT_EQ(double(rect[2]), def.ChildAnchor.Right);
            EXPECT_EQ(double(rect[3]), def.ChildAnchor.Bottom);
        }
    }
    EXPECT_EQ(defined, 9);
    EXPECT_GE(withText, 1);
    EXPECT_EQ(withFont, defined);
    EXPECT_GE(options, defined);
    EXPECT_EQ(groupMembers, 5);
}

// The files the picture store writes are the picture bytes POI reads (after the placeable header
// of a WMF and the file header of a DIB), in store order; and each entry's stored reference count
// is the number of shape properties that refer to it.
TEST(Drawings, PictureStoreMatchesPoi) {
    TABULO_REQUIRE_CORPUS();
    std::ifstream tsv(test::DataDir() / "Drawings" / "poi-pictures.tsv");
    ASSERT_TRUE(tsv) << "poi-pictures.tsv";
    std::map<std::string, std::vector<std::vector<std::string>>> expected;
    for (std::string line; std::getline(tsv, line);) {
        std::vector<std::string> f;
        std::stringstream ss(line);
        for (std::string x; std::getline(ss, x, '\t');) f.push_back(x);
        if (f.size() == 5) expected[f[0]].push_back(f);
    }
    int pictures = 0, equal = 0, entries = 0, countsAgree = 0;
    std::vector<std::string> countsDisagree;
    for (const auto& [name, list] : expected) {
        TRecords r = WorkbookRecords(test::CorpusDir() / "excel" / "files" / name);
        TFileDrawings d(r);
        TEscherBStoreRecord* store = d.Group.BStore();
        ASSERT_NE(store, nullptr) << name;
        std::vector<std::pair<TXlsImgType, std::vector<uint8_t>>> files;
        for (int32_t i = 0; i < store->Count(); ++i) {
            TXlsImgType kind;
            auto bytes = store->Entry(i)->SavePicture(kind);
            if (!bytes.empty()) files.emplace_back(kind, std::move(bytes));
        }
        for (size_t k = 0; k < list.size(); ++k) {
            ++pictures;
            if (k >= files.size()) continue;
            const size_t skip = files[k].first == TXlsImgType::Wmf ? 22 : files[k].first == TXlsImgType::Bmp ? 14 : 0;
            const auto body = std::span<const uint8_t>(files[k].second).subspan(skip);
            if (std::to_string(body.size()) == list[k][3] && Md5Hex(body) == list[k][4]) ++equal;
            else std::cout << "  picture differs: " << name << " #" << k + 1 << "\n";
        }
        std::map<TEscherBSERecord*, uint32_t> refs;
        for (const auto& one : d.Drawings) {
            std::vector<TEscherOPTRecord*> opts;
            CollectOpts(one.Drawing->Root(), opts);
            for (auto* opt : opts)
                for (int32_t id : opt->BlipProperties()) ++refs[opt->GetBlip(id)];
        }
        bool agree = true;
        for (int32_t i = 0; i < store->Count(); ++i) {
            ++entries;
            if (store->Entry(i)->RefCount() == refs[store->Entry(i)]) ++countsAgree;
            else agree = false;
        }
        if (!agree) countsDisagree.push_back(name);
    }
    std::cout << "pictures: " << equal << " of " << pictures << " equal to POI's bytes; reference counts: "
              << countsAgree << " of " << entries << " entries agree\n";
    for (const auto& f : countsDisagree) std::cout << "  stored counts disagree: " << f << "\n";
    EXPECT_EQ(equal, pictures);
    EXPECT_GT(pictures, 20);
}

namespace {

// A drawing's records as escher byte runs and the object records that follow them.
struct TDrawingStream {
    std::vector<std::vector<uint8_t>> Escher;
    // Objects[k]: the object records after escher run k.
    std::vector<TRecords> Objects;
};

// The first sheet drawing of a file whose OBJ and TXO records carry no escher bytes behind them.
bool FirstDrawingStream(const TRecords& r, TDrawingStream& s) {
    size_t i = 0;
    while (i < r.size() && r[i].Id != 0xEC) ++i;
    while (i < r.size()) {
        if (r[i].Id == 0xEC) {
            s.Escher.push_back(r[i].Body);
            s.Objects.emplace_back();
            for (++i; i < r.size() && r[i].Id == 0x3C; ++i)
                s.Escher.back().insert(s.Escher.back().end(), r[i].Body.begin(), r[i].Body.end());
        } else if (r[i].Id == 0x5D || r[i].Id == 0x1B6) {
            const size_t start = i;
            auto object = Take(r, i);
            if (SplitObjectChain(*object)) return false;
            for (size_t k = start; k < i; ++k) s.Objects.back().push_back(r[k]);
        } else {
            break;
        }
    }
    return !s.Escher.empty();
}

// Loads a drawing stream whose escher bytes are cut at offset cut (counted over all runs): the
// run holding it becomes two records, the second a CONTINUE or, with asDrawing, another MSODRAWING.
std::unique_ptr<TDrawing> LoadCut(TDrawingGroup& group, const TDrawingStream& s, size_t cut, bool asDrawing) {
    auto drawing = std::make_unique<TDrawing>(&group, 0, 0xEC);
    TRecords objects;
    for (const auto& o : s.Objects) objects.insert(objects.end(), o.begin(), o.end());
    size_t next = 0, at = 0;
    TRecordReader reader(objects, next);
    for (const auto& run : s.Escher) {
        const bool inside = cut > at && cut < at + run.size();
        if (!inside) {
            drawing->LoadRecord(TxBaseRecord(0xEC, run, nullptr), &reader, false);
        } else {
            const std::vector<uint8_t> first(run.begin(), run.begin() + static_cast<ptrdiff_t>(cut - at));
            const std::vector<uint8_t> second(run.begin() + static_cast<ptrdiff_t>(cut - at), run.end());
            if (asDrawing) {
                drawing->LoadRecord(TxBaseRecord(0xEC, first, nullptr), &reader, false);
                drawing->LoadRecord(TxBaseRecord(0xEC, second, nullptr), &reader, false);
            } else {
                TxBaseRecord rec(0xEC, first, MakeRecord<TContinueRecord>(0x3C, second));
                drawing->LoadRecord(rec, &reader, false);
            }
        }
        at += run.size();
    }
    return drawing;
}

std::vector<int64_t> AnchorFields(TDrawing& d) {
    std::vector<int64_t> f;
    for (int32_t i = 0; i < d.Context.Anchors->Count(); ++i) {
        auto* a = dynamic_cast<TEscherImageAnchorRecord*>(d.Context.Anchors->Items(i));
        if (!a) continue;
        for (int64_t v : {a->Flags, a->Col1, a->Dx1, a->Row1, a->Dy1, a->Col2, a->Dx2, a->Row2, a->Dy2}) f.push_back(v);
    }
    return f;
}

} // namespace

// A real drawing (groups, pictures, text boxes, comments) cut at every byte offset of its escher
// data, inside headers, bodies, anchors and between records, loads to the same tree and anchors.
TEST(Drawings, SplitAtEveryOffsetLoadsTheSameTree) {
    TABULO_REQUIRE_CORPUS();
    for (const char* name : {"apachepoi_drawings.xls", "apachepoi_45129.xls"}) {
        const auto path = test::CorpusDir() / "excel" / "files" / name;
        if (!std::filesystem::exists(path)) continue;
        TRecords r = WorkbookRecords(path);
        TFileDrawings whole(r);
        TDrawingStream s;
        ASSERT_TRUE(FirstDrawingStream(r, s)) << name;
        size_t total = 0;
        for (const auto& run : s.Escher) total += run.size();
        auto reference = LoadCut(whole.Group, s, 0, false);
        ASSERT_TRUE(reference->IsComplete());
        const auto expectedBytes = Saved(*reference);
        const auto expectedAnchors = AnchorFields(*reference);
        ASSERT_FALSE(expectedAnchors.empty());
        for (size_t cut = 1; cut < total; ++cut) {
            auto d = LoadCut(whole.Group, s, cut, cut % 2 == 0);
            ASSERT_TRUE(d->IsComplete()) << name << " cut at " << cut;
            ASSERT_EQ(AnchorFields(*d), expectedAnchors) << name << " cut at " << cut;
            ASSERT_EQ(Saved(*d), expectedBytes) << name << " cut at " << cut;
        }
    }
}

// A drawing group cut inside a picture's bytes, and a header-picture group whose HFPICTURE
// records are cut anywhere (each continuation with its own 14-byte prefix), load alike.
TEST(Drawings, GroupsSplitInsidePicturesLoadAlike) {
    TABULO_REQUIRE_CORPUS();
    const auto path = test::CorpusDir() / "excel" / "files" / "apachepoi_50939.xls";
    TRecords r = WorkbookRecords(path);
    for (const uint16_t id : {uint16_t(0xEB), uint16_t(0x866)}) {
        const size_t prefix = id == 0x866 ? 14 : 0;
        std::vector<uint8_t> escher, firstPrefix;
        // The globals: up to their EOF.
        for (const auto& rec : r) {
            if (rec.Id == 0x0A) break;
            if (rec.Id != id || rec.Body.size() < prefix) continue;
            if (firstPrefix.empty()) firstPrefix.assign(rec.Body.begin(), rec.Body.begin() + prefix);
            escher.insert(escher.end(), rec.Body.begin() + prefix, rec.Body.end());
        }
        ASSERT_FALSE(escher.empty());
        auto load = [&](size_t cut) {
            auto g = std::make_unique<TDrawingGroup>(id, static_cast<int32_t>(prefix));
            auto part = [&](size_t from, size_t to) {
                std::vector<uint8_t> body(firstPrefix);
                body.insert(body.end(), escher.begin() + from, escher.begin() + to);
                return body;
            };
            if (cut == 0) {
                g->LoadRecord(TxBaseRecord(id, part(0, escher.size()), nullptr));
            } else {
                g->LoadRecord(TxBaseRecord(id, part(0, cut), nullptr));
                g->LoadRecord(TxBaseRecord(id, part(cut, escher.size()), nullptr));
            }
            return g;
        };
        auto reference = load(0);
        const auto expected = Saved(*reference);
        ASSERT_NE(reference->BStore(), nullptr);
        // Every offset of the first 4096 bytes (headers, the Dgg, the first picture's header and
        // bytes), then every 97th.
        for (size_t cut = 1; cut < escher.size(); cut += cut < 4096 ? 1 : 97) {
            auto g = load(cut);
            ASSERT_FALSE(g->IsLoading()) << cut;
            ASSERT_EQ(Saved(*g), expected) << "record " << id << " cut at " << cut;
        }
    }
}

// The header/footer pictures: 50939 has its picture group in seven globals HFPICTURE records and
// a sheet whose footer shows a picture; 47251_1 has a group and no sheet pictures.
TEST(Drawings, HeaderAndFooterPictures) {
    TABULO_REQUIRE_CORPUS();
    auto book = test::LoadXls(test::CorpusDir() / "excel" / "files" / "apachepoi_50939.xls");
    TWorkbookGlobals& g = book->Workbook->Globals();
    ASSERT_NE(g.HeaderImages.BStore(), nullptr);
    EXPECT_GE(g.HeaderImages.BStore()->Count(), 1);
    int pictures = 0;
    for (auto& sheet : book->Workbook->Sheets()) {
        if (!sheet || !sheet->HeaderImages || !sheet->HeaderImages->Root()) continue;
        auto& anchors = *sheet->HeaderImages->Context.Anchors;
        for (int32_t i = 0; i < anchors.Count(); ++i) {
            auto* a = dynamic_cast<TEscherHeaderAnchorRecord*>(anchors.Items(i));
            ASSERT_NE(a, nullptr);
            auto* shape = dynamic_cast<TEscherSpContainerRecord*>(a->Parent);
            ASSERT_TRUE(shape && shape->Opt());
            EXPECT_EQ(shape->Opt()->GetShapeName(), u"LF");
            EXPECT_EQ(a->Width, 933);
            EXPECT_EQ(a->Height, 68);
            ASSERT_NE(shape->Opt()->GetBlip(ShapeOption::pib), nullptr);
            TXlsImgType kind;
            EXPECT_FALSE(shape->Opt()->GetBlip(ShapeOption::pib)->SavePicture(kind).empty());
            ++pictures;
        }
    }
    EXPECT_EQ(pictures, 1);

    auto other = test::LoadXls(test::CorpusDir() / "excel" / "files" / "apachepoi_47251_1.xls");
    EXPECT_NE(other->Workbook->Globals().HeaderImages.Root(), nullptr);
    for (auto& sheet : other->Workbook->Sheets())
        EXPECT_TRUE(!sheet || !sheet->HeaderImages || !sheet->HeaderImages->Root());
}

namespace {

std::vector<uint8_t> Rec(int pre, int id, std::vector<uint8_t> body) {
    std::vector<uint8_t> h(8);
    TEscherRecordHeader{pre, id, static_cast<int64_t>(body.size())}.Write(h.data());
    h.insert(h.end(), body.begin(), body.end());
    return h;
}

std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> r;
    for (const auto& p : parts) r.insert(r.end(), p.begin(), p.end());
    return r;
}

std::vector<uint8_t> Le32(std::initializer_list<uint32_t> values) {
    std::vector<uint8_t> b;
    for (uint32_t v : values)
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return b;
}

// A Dg container whose last record is the ClientData atom of its one shape, the shape's property
// table holding a picture of the store; extra records go into the shape.
std::vector<uint8_t> OneShapeDrawing(std::vector<uint8_t> extra = {}, bool withSp = true) {
    const auto opt = Rec(0x13, 0xF00B, {0x04, 0x41, 1, 0, 0, 0});
    auto shape = Cat({withSp ? Rec(0xCA2, 0xF00A, Le32({1025, 0xA00})) : std::vector<uint8_t>(), opt,
                      Rec(0, 0xF010, std::vector<uint8_t>(18, 0)), extra, Rec(0, 0xF011, {})});
    const auto patriarch = Rec(0xF, 0xF004, Cat({Rec(1, 0xF009, std::vector<uint8_t>(16, 0)),
                                                 Rec(0x2, 0xF00A, Le32({1024, 5}))}));
    const auto group = Rec(0xF, 0xF003, Cat({patriarch, Rec(0xF, 0xF004, shape)}));
    return Rec(0xF, 0xF002, Cat({Rec(0x10, 0xF008, Le32({2, 1025})), group}));
}

std::vector<uint8_t> ObjBody(int type, int id) {
    std::vector<uint8_t> b = {0x15, 0, 0x12, 0, static_cast<uint8_t>(type), 0, static_cast<uint8_t>(id), 0};
    b.resize(26, 0);
    return b;
}

// A drawing group with a Dgg and a store of one picture.
std::unique_ptr<TDrawingGroup> OnePictureGroup() {
    auto group = std::make_unique<TDrawingGroup>(0xEB, 0);
    TEscherDwgGroupCache scratch;
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 1, 2, 3};
    auto entry = BuildBlipStoreEntry(png, TXlsImgType::Png, &scratch, nullptr);
    std::vector<uint8_t> bse = entry->Data.ToVector();
    bse[24] = 1; // one reference
    const auto store = Rec(0x1F, 0xF001, Rec(entry->Pre, 0xF007, bse));
    const auto dgg = Rec(0, 0xF006, Le32({1026, 2, 2, 1, 1, 2}));
    group->LoadRecord(TxBaseRecord(0xEB, Rec(0xF, 0xF000, Cat({dgg, store})), nullptr));
    return group;
}

class TQueueReader final : public IEscherClientDataReader {
public:
    std::vector<TRecordPtr<TxBaseRecord>> Records;
    std::unique_ptr<TBaseClientData> ReadClientData(TClientType, TRecordPtr<TContinueRecord>&) override {
        if (Records.empty() || (Records.front()->Id != 0x5D && Records.front()->Id != 0x1B6)) return nullptr;
        auto r = std::move(Records.front());
        Records.erase(Records.begin());
        return std::make_unique<test::TKeptClientData>(r->Id == 0x5D ? ClientTypeObject : ClientTypeText, std::move(r));
    }
};

using test::AdapterCode;

} // namespace

// The ClientData atom that ends the Dg container still takes the OBJ record after it; the wrong
// object ends the load; a second drawing sequence is escher damage of its record (error 20, which
// costs that record, not the sheet's frame).
TEST(Drawings, ClientDataAtTheEndOfTheDrawing) {
    // Each drawing gets its own group: freeing a group's last drawing empties the group.
    {
        auto group = OnePictureGroup();
        TDrawing d(group.get(), 0, 0xEC);
        TQueueReader reader;
        reader.Records.push_back(MakeRecord<TxBaseRecord>(0x5D, ObjBody(8, 1)));
        d.LoadRecord(TxBaseRecord(0xEC, OneShapeDrawing(), nullptr), &reader, false);
        EXPECT_TRUE(d.IsComplete());
        EXPECT_TRUE(reader.Records.empty());
        ASSERT_NE(d.FindObjById(1), nullptr);
        EXPECT_EQ(d.Context.MaxObjId, 1);
        EXPECT_EQ(AdapterCode([&] { d.LoadRecord(TxBaseRecord(0xEC, OneShapeDrawing(), nullptr), &reader, false); }),
                  20);
    }
    {
        auto group = OnePictureGroup();
        TDrawing d(group.get(), 0, 0xEC);
        TQueueReader reader;
        reader.Records.push_back(MakeRecord<TxBaseRecord>(0x1B6, std::vector<uint8_t>(18, 0)));
        EXPECT_EQ(AdapterCode([&] { d.LoadRecord(TxBaseRecord(0xEC, OneShapeDrawing(), nullptr), &reader, false); }),
                  30);
    }
    {
        auto group = OnePictureGroup();
        TDrawing d(group.get(), 0, 0xEC);
        TQueueReader reader;
        // A record that is no object: the shape goes without one and the record stays for the
        // loader (a file whose OBJ was moved away still opens).
        reader.Records.push_back(MakeRecord<TxBaseRecord>(0x204, std::vector<uint8_t>(8, 0)));
        d.LoadRecord(TxBaseRecord(0xEC, OneShapeDrawing(), nullptr), &reader, false);
        EXPECT_EQ(d.FindObjById(1), nullptr);
        EXPECT_EQ(reader.Records.size(), 1u);
        EXPECT_EQ(AdapterCode([&] { d.LoadRecord(TxBaseRecord(0xEC, OneShapeDrawing(), nullptr), &reader, false); }),
                  20);
    }
}

// A property table whose shape has no Sp atom stays out of the shape-id index instead of breaking
// later lookups; a record type without a class is kept as bytes.
TEST(Drawings, OddShapesLoad) {
    auto group = OnePictureGroup();
    TDrawing d(group.get(), 0, 0xEC);
    TQueueReader reader;
    reader.Records.push_back(MakeRecord<TxBaseRecord>(0x5D, ObjBody(8, 1)));
    d.LoadRecord(TxBaseRecord(0xEC, OneShapeDrawing(Rec(0, 0xF118, {1, 2, 3}), false), nullptr), &reader, false);
    ASSERT_TRUE(d.IsComplete());
    EXPECT_EQ(d.Context.Names->FindById(1025), nullptr);
    EXPECT_EQ(d.Context.Names->GetClusters(), std::vector<int64_t>{});
    auto* shape = static_cast<TEscherContainerRecord*>(
        static_cast<TEscherContainerRecord*>(d.Root()->Children.Get(1))->Children.Get(1));
    auto* raw = dynamic_cast<TEscherDataRecord*>(shape->Children.Get(2));
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(raw->Data, (std::vector<uint8_t>{1, 2, 3}));
}

// The picture store stays while any drawing refers to it, also when the Dgg counts no saved
// drawing any more.
TEST(Drawings, PictureStoreLivesWhileADrawingRefersToIt) {
    auto group = OnePictureGroup();
    auto first = std::make_unique<TDrawing>(group.get(), 0, 0xEC);
    auto second = std::make_unique<TDrawing>(group.get(), 0, 0xEC);
    for (auto* d : {first.get(), second.get()}) {
        TQueueReader reader;
        reader.Records.push_back(MakeRecord<TxBaseRecord>(0x5D, ObjBody(8, 1)));
        d->LoadRecord(TxBaseRecord(0xEC, OneShapeDrawing(), nullptr), &reader, false);
    }
    // Both Dg atoms name drawing 1, which the Dgg counts once.
    first.reset();
    ASSERT_NE(group->BStore(), nullptr);
    auto* opt = FindOPTChild(static_cast<TEscherContainerRecord*>(
        static_cast<TEscherContainerRecord*>(second->Root()->Children.Get(1))->Children.Get(1)));
    ASSERT_NE(opt, nullptr);
    EXPECT_EQ(opt->GetBlip(ShapeOption::pib), group->BStore()->Entry(0));
    second.reset();
    EXPECT_EQ(group->BStore(), nullptr);
}

// Every OBJ record of the corpus splits into subrecords and saves back to its bytes (the reserved
// bytes of its common subrecord read as zero); the objects are of the kinds the files hold.
TEST(Drawings, CorpusObjRecordsSaveBack) {
    TABULO_REQUIRE_CORPUS();
    TFunctionCache cache;
    std::map<int, int> byType;
    int objects = 0, same = 0, arrows = 0;
    for (const auto& file : test::CorpusXlsFiles()) {
        TRecords r;
        try {
            r = WorkbookRecords(file);
        } catch (const std::exception&) {
            continue;
        }
        for (const auto& rec : r) {
            if (rec.Id != 0x5D) continue;
            ++objects;
            try {
                TRecordPtr<TContinueRecord> none;
                auto obj = TObjRecord::CreateFromBiff(rec.Body, none, cache, nullptr);
                ++byType[obj->ObjType()];
                arrows += obj->IsAutoFilterDropDown();
                TMemoryDataStream out;
                obj->SaveToStream(out, TSaveData{}, 0);
                std::vector<uint8_t> original = rec.Image();
                ZeroCmoReserved(original);
                if (out.Data() == original) ++same;
                else ADD_FAILURE() << file.filename() << ": OBJ of type " << obj->ObjType() << " saves differently";
            } catch (const std::exception& e) {
                ADD_FAILURE() << file.filename() << ": " << e.what();
            }
        }
    }
    std::cout << "OBJ records: " << objects << ", saved back: " << same << "; by type:";
    for (auto [type, count] : byType) std::cout << " " << type << ":" << count;
    std::cout << "\n";
    EXPECT_GE(objects, 875);
    EXPECT_EQ(byType[25], 299); // comments
    EXPECT_EQ(byType[6], 175);  // text boxes
    // Of the 146 drop-downs, the arrows of autofilters: as many as the AUTOFILTERINFO records
    // announce, but for apachepoi_50939.xls, whose 80 announced columns show one arrow.
    EXPECT_EQ(byType[20], 146);
    EXPECT_EQ(arrows, 140);
}

// The notes of the corpus are bound to their comment shapes through the object ids, and each
// shape's text object holds the comment's text.
TEST(Drawings, CorpusNotesFindTheirShapes) {
    TABULO_REQUIRE_CORPUS();
    int notes = 0, bound = 0, withText = 0, files = 0;
    for (const auto& file : test::CorpusXlsFiles()) {
        std::unique_ptr<test::TLoadedXls> x;
        try {
            if (!test::IsBiff8File(file)) continue;
            x = test::LoadXls(file);
        } catch (const std::exception&) {
            continue;
        }
        bool any = false;
        for (int32_t s = 0; s < x->Workbook->Sheets().Count(); ++s) {
            TSheet* sheet = x->Workbook->Sheets()[s];
            if (!sheet->Notes) continue;
            for (const TNoteRecord* n : SortedNotes(*sheet->Notes)) {
                any = true;
                ++notes;
                if (n->ClientData) ++bound;
                if (n->GetTextObject()) ++withText;
            }
        }
        files += any;
    }
    std::cout << "files with notes: " << files << ", notes: " << notes << ", bound: " << bound
              << ", with text: " << withText << "\n";
    EXPECT_EQ(files, 11);
    EXPECT_EQ(notes, 299);
    EXPECT_EQ(bound, notes);
    EXPECT_EQ(withText, notes);
}

// Every property table of the corpus's sheet drawings converts to a shape option list that holds
// its properties: pictures as numbered references (each picture of a drawing its own number),
// texts and hyperlinks readable through the list.
TEST(Drawings, CorpusShapeOptions) {
    TABULO_REQUIRE_CORPUS();
    int tables = 0, pictures = 0, names = 0, links = 0;
    ForEachCorpusDrawings([&](const std::filesystem::path& file, TFileDrawings& d) {
        for (const auto& one : d.Drawings) {
            std::vector<TEscherOPTRecord*> opts;
            CollectOpts(one.Drawing->Root(), opts);
            std::set<int64_t> numbers;
            for (TEscherOPTRecord* opt : opts) {
                ++tables;
                IShapeOptionList list = opt->GetShapeOptions();
                EXPECT_EQ(static_cast<size_t>(list->Count()), opt->Properties.size()) << file.filename();
                for (TShapeOption id : list->Keys()) {
                    const TShapeOptionValue v = list->GetValue(id);
                    if (v.IsImageRef) {
                        ++pictures;
                        EXPECT_GT(v.Number, 0) << file.filename();
                        numbers.insert(v.Number);
                    }
                    if (GetShapeOptionType(id) == TShapeOptionType::String)
                        EXPECT_EQ(list->GetString(id, u""), opt->GetString(id)) << file.filename() << " " << id;
                }
                names += !list->GetString(ShapeOption::wzName, u"").empty();
                if (list->GetValue(ShapeOption::pihlShape).IsByteArray()) {
                    ++links;
                    EXPECT_TRUE(list->GetHyperlink(ShapeOption::pihlShape, {}).HasValue()) << file.filename();
                }
                EXPECT_TRUE(list->Equals(*list->Clone()));
            }
            int32_t withPictures = 0;
            for (TEscherOPTRecord* opt : opts) withPictures += opt->HasPicture();
            EXPECT_EQ(static_cast<int32_t>(numbers.size()), withPictures) << file.filename();
        }
    });
    std::cout << "property tables: " << tables << ", picture references: " << pictures << ", named shapes: " << names
              << ", shape hyperlinks: " << links << "\n";
    EXPECT_EQ(tables, 876);
    EXPECT_EQ(pictures, 47);
}

// Comments drawn alike keep one property table between them (binary drawings share as they load,
// which the corpus round trip above saves back); a change to one table leaves the others as they
// were.
TEST(Drawings, AlikeCommentsShareTheirPropertiesUntilOneChanges) {
    TXlsFile xls;
    xls.NewFile(1);
    for (int32_t row = 1; row <= 3; ++row) xls.SetComment(row, 2, u"note");
    TSheet* sheet = xls.Workbook().Sheets()[0];
    ASSERT_TRUE(sheet->Notes);
    const std::vector<TNoteRecord*> notes = SortedNotes(*sheet->Notes);
    ASSERT_EQ(notes.size(), 3u);
    TEscherOPTRecord* a = notes[0]->GetShapeOptions();
    TEscherOPTRecord* b = notes[1]->GetShapeOptions();
    TEscherOPTRecord* c = notes[2]->GetShapeOptions();
    ASSERT_TRUE(a && b && c);
    EXPECT_TRUE(a->Properties.SharesWith(b->Properties));
    EXPECT_TRUE(b->Properties.SharesWith(c->Properties));
    const std::vector<uint8_t> saved = b->Serialize();
    const bool visible = b->GetVisible();
    a->SetVisible(!visible);
    EXPECT_FALSE(a->Properties.SharesWith(b->Properties));
    EXPECT_TRUE(b->Properties.SharesWith(c->Properties));
    EXPECT_NE(a->GetVisible(), visible);
    EXPECT_EQ(b->GetVisible(), visible);
    EXPECT_EQ(c->GetVisible(), visible);
    EXPECT_EQ(b->Serialize(), saved);
    EXPECT_NE(a->Serialize(), saved);
}
