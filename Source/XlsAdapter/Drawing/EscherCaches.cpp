/*
 * Keeps the lookup lists of a drawing: its anchors, shapes, client objects, pictures, options by
 * name and shape id, and option buttons with their group boxes. The lists hold plain pointers and
 * delete no record, so a record has to be taken out before it dies. Much of the work is put off:
 * shapes are sorted when searched, object ids are indexed on lookup, picture positions are
 * numbered on request, and options without a shape id wait for the next id lookup.
 */
#include "Source/XlsAdapter/Drawing/EscherCaches.h"

#include <algorithm>
#include <charconv>

#include "Source/Core/Foundation/AsciiText.h"
#include "Source/Core/Foundation/Errors.h"
#include "Source/XlsAdapter/Drawing/MsObj.h"
#include "Source/XlsAdapter/Drawing/EscherOpt.h"
#include "Source/XlsAdapter/Drawing/EscherShapes.h"

namespace tabulo {

namespace {

template <class T> void EraseOne(std::vector<T*>& list, const T* item) {
    auto it = std::find(list.begin(), list.end(), item);
    if (it != list.end()) list.erase(it);
}

template <class T> T* At(const std::vector<T*>& list, int32_t index) {
    if (index < 0 || static_cast<size_t>(index) >= list.size()) RaiseIndexOutOfBounds();
    return list[static_cast<size_t>(index)];
}

// Ids 1024 to 2047 fall in cluster 1, and 2048 starts cluster 2.
int64_t ClusterOf(int64_t shapeId) { return shapeId / 1024; }

} // namespace

// Gives -1 for a null record, for one without client data and for client data that is not a
// TMsObj, so callers can compare types without testing first.
int32_t ClientObjectType(const TEscherClientDataRecord* record) {
    if (!record || !record->ClientData) return -1;
    const auto* obj = dynamic_cast<const TMsObj*>(record->ClientData.get());
    return obj ? obj->ObjectType() : -1;
}

// ---- anchors ----

void TEscherAnchorCache::Remove(const TEscherBaseClientAnchorRecord* anchor) { EraseOne(FItems, anchor); }
TEscherBaseClientAnchorRecord* TEscherAnchorCache::Items(int32_t index) const { return At(FItems, index); }
void TEscherAnchorCache::Swap(int32_t a, int32_t b) {
    // Both calls serve only for their bounds check, which raises before anything is swapped.
    At(FItems, a);
    At(FItems, b);
    std::swap(FItems[size_t(a)], FItems[size_t(b)]);
}

// ---- shapes ----

void TEscherShapeCache::Remove(const TEscherSpRecord* sp) { EraseOne(FItems, sp); }
void TEscherShapeCache::Delete(int32_t index) {
    At(FItems, index);
    FItems.erase(FItems.begin() + index);
}
TEscherSpRecord* TEscherShapeCache::Items(int32_t index) const { return At(FItems, index); }

void TEscherShapeCache::Sort() {
    // The sort is stable, so shapes sharing an id keep their order and Find lands on the first of
    // them.
    std::stable_sort(FItems.begin(), FItems.end(),
                     [](const TEscherSpRecord* a, const TEscherSpRecord* b) { return a->ShapeId() < b->ShapeId(); });
    Sorted = true;
}

// On a miss, index is the place where the id would go: among ids 1025 and 1027, searching 1026
// gives index 1 and false. The binary search holds only while Sorted tells the truth about the
// order.
bool TEscherShapeCache::Find(uint32_t shapeId, int32_t& index) {
    if (!Sorted) Sort();
    auto it = std::lower_bound(FItems.begin(), FItems.end(), shapeId,
                               [](const TEscherSpRecord* a, uint32_t id) { return a->ShapeId() < id; });
    index = static_cast<int32_t>(it - FItems.begin());
    return it != FItems.end() && (*it)->ShapeId() == shapeId;
}

// ---- objects ----

void TEscherObjCache::Remove(const TEscherClientDataRecord* record) {
    std::lock_guard<std::mutex> guard(FLock);
    const auto at = std::find(FItems.begin(), FItems.end(), record);
    if (at == FItems.end()) return;
    // This has to be worked out before the erase, which invalidates the iterator.
    const bool indexed = at - FItems.begin() < FIndexedCount;
    FItems.erase(at);
    if (FIndex) {
        auto it = FIndex->find(record->ObjId());
        // Another record with the same id may hold the entry, and that one must stay findable.
        if (it != FIndex->end() && it->second == record) FIndex->erase(it);
        // A fresh index could now differ from this one by finding a record whose shared id the
        // removed one had covered, so ReleaseLoadSlack must not drop it.
        FOnePass = false;
    }
    // Only an atom among the indexed ones moves the border: counting down for one that arrived
    // since the last lookup would index an earlier atom again, which would then take a shared id
    // from the atom that won it.
    if (indexed) --FIndexedCount;
}

TEscherClientDataRecord* TEscherObjCache::Items(int32_t index) const { return At(FItems, index); }

// Indexes just the records added since the last lookup. If A and B with id 5 are indexed in one
// pass, A is found; if C with id 5 arrives later, the next lookup overwrites the entry and finds
// C.
TEscherClientDataRecord* TEscherObjCache::FindById(int32_t objId) {
    std::lock_guard<std::mutex> guard(FLock);
    if (!FIndex) FIndex = std::make_unique<std::unordered_map<int32_t, TEscherClientDataRecord*>>();
    const int32_t count = static_cast<int32_t>(FItems.size());
    if (FIndexedCount > count) FIndexedCount = count;
    // In a second pass a later record can take over an id, which a rebuild in one pass would not
    // reproduce.
    if (FIndexedCount > 0 && FIndexedCount < count) FOnePass = false;
    // Newest first, so that among the entries of one pass the earliest is written last and wins.
    for (int32_t i = count - 1; i >= FIndexedCount; --i) (*FIndex)[FItems[size_t(i)]->ObjId()] = FItems[size_t(i)];
    FIndexedCount = count;
    auto it = FIndex->find(objId);
    return it == FIndex->end() ? nullptr : it->second;
}

void TEscherObjCache::ReleaseLoadSlack() {
    std::lock_guard<std::mutex> guard(FLock);
    FItems.shrink_to_fit();
    // The index is dropped only when a single pass over the present list built it, as the next
    // FindById then rebuilds the same answers.
    if (!FIndex || !FOnePass || FIndexedCount != static_cast<int32_t>(FItems.size())) return;
    FIndex.reset();
    FIndexedCount = 0;
}

// ---- pictures ----

void TEscherBlipCache::Add(TEscherOPTRecord* opt) {
    FAll.push_back(opt);
    if (opt->HasPib()) FPictures.push_back(opt);
    FChanged = true;
}

void TEscherBlipCache::Remove(const TEscherOPTRecord* opt) {
    EraseOne(FAll, opt);
    EraseOne(FPictures, opt);
    FChanged = true;
}

TEscherOPTRecord* TEscherBlipCache::Items(int32_t index) const { return At(FPictures, index); }
TEscherOPTRecord* TEscherBlipCache::AllItems(int32_t index) const { return At(FAll, index); }

// Positions count from 1 in each list. With options A, B and C of which only A and C are in
// FPictures, C gets list position 3 and picture position 2.
void TEscherBlipCache::Number() {
    if (!FChanged) return;
    for (size_t i = 0; i < FAll.size(); ++i) FAll[i]->SetPictureListPosition(static_cast<int32_t>(i) + 1);
    for (size_t i = 0; i < FPictures.size(); ++i) FPictures[i]->SetPicturePosition(static_cast<int32_t>(i) + 1);
    FChanged = false;
}

// ---- names and ids ----

std::u16string TEscherDwgCache::NameKey(std::u16string_view name) { return AsciiUpperCase(name); }

// Keeps FClusters sorted and free of duplicates, as the binary searches on it need. If the id is
// already entered, the newer option replaces the older.
void TEscherOptByNameCache::EnterId(int64_t shapeId, TEscherOPTRecord* opt) {
    const int64_t cluster = ClusterOf(shapeId);
    auto it = std::lower_bound(FClusters.begin(), FClusters.end(), cluster);
    if (it == FClusters.end() || *it != cluster) FClusters.insert(it, cluster);
    FById[shapeId] = opt;
}

void TEscherOptByNameCache::AddById(TEscherOPTRecord* opt) {
    const int64_t id = opt->GetShapeId();
    // A negative id means the shape id is not known yet; FlushPending asks again before the next
    // id lookup.
    if (id < 0)
        FPending.push_back(opt);
    else
        EnterId(id, opt);
}

void TEscherOptByNameCache::FlushPending() {
    for (TEscherOPTRecord* opt : FPending) {
        const int64_t id = opt->GetShapeId();
        if (id >= 0) EnterId(id, opt);
    }
    FPending.clear();
}

// Has to run once opt already reports its new id, since AddById asks opt for it. When the old id
// is entered for another option, that entry stays.
void TEscherOptByNameCache::ShapeIdChanged(TEscherOPTRecord* opt, int64_t oldId) {
    FlushPending();
    auto it = FById.find(oldId);
    if (it == FById.end() || it->second != opt) return;
    RemoveById(oldId);
    AddById(opt);
}

void TEscherOptByNameCache::RemoveById(int64_t shapeId) {
    FlushPending();
    if (FById.erase(shapeId) == 0) return;
    const int64_t cluster = ClusterOf(shapeId);
    // A cluster goes only with its last id: with 1025 and 1030 entered, removing 1025 keeps
    // cluster 1, and removing 1030 as well drops it.
    for (const auto& [id, opt] : FById)
        if (ClusterOf(id) == cluster) return;
    auto it = std::lower_bound(FClusters.begin(), FClusters.end(), cluster);
    if (it != FClusters.end() && *it == cluster) FClusters.erase(it);
}

namespace {
size_t NameHash(std::u16string_view name) { return std::hash<std::u16string>{}(TEscherDwgCache::NameKey(name)); }
} // namespace

void TEscherOptByNameCache::AddByName(TEscherOPTRecord* opt) {
    const std::u16string name = opt->GetShapeName();
    if (!name.empty()) FByName.emplace(NameHash(name), opt);
}

// Looks under the hash of the name opt has now, so a rename has to come after this call. The
// pointer test picks opt out of the options sharing that hash.
void TEscherOptByNameCache::RemoveByName(const TEscherOPTRecord* opt) {
    FlushPending();
    const std::u16string name = opt->GetShapeName();
    if (name.empty()) return;
    auto [first, last] = FByName.equal_range(NameHash(name));
    for (auto it = first; it != last; ++it)
        if (it->second == opt) {
            FByName.erase(it);
            return;
        }
}

void TEscherOptByNameCache::Forget(const TEscherOPTRecord* opt) {
    // Taken off the waiting list first, or the FlushPending in the calls below could enter it
    // again.
    EraseOne(FPending, opt);
    const int64_t id = opt->GetShapeId();
    auto byId = FById.find(id);
    if (byId != FById.end() && byId->second == opt) {
        RemoveById(id);
    } else {
        // The option may be entered under an id it no longer reports, so it is searched by
        // pointer. RemoveById erases the entry under the iterator, hence the break.
        for (auto it = FById.begin(); it != FById.end(); ++it)
            if (it->second == opt) {
                RemoveById(it->first);
                break;
            }
    }
    RemoveByName(opt);
}

TEscherOPTRecord* TEscherOptByNameCache::FindByName(std::u16string_view name) {
    const std::u16string key = TEscherDwgCache::NameKey(name);
    auto [first, last] = FByName.equal_range(std::hash<std::u16string>{}(key));
    TEscherOPTRecord* found = nullptr;
    for (auto it = first; it != last; ++it) {
        // Different names can share a hash, so the upper-cased names themselves decide.
        if (TEscherDwgCache::NameKey(it->second->GetShapeName()) != key) continue;
        // A name borne by two options is ambiguous and counts as not found.
        if (found) return nullptr;
        found = it->second;
    }
    return found;
}

std::u16string TEscherOptByNameCache::UniqueNamePath(std::u16string_view name) {
    return FindByName(name) ? u"@" + std::u16string(name) : std::u16string();
}

TEscherOPTRecord* TEscherOptByNameCache::FindById(int64_t shapeId) {
    FlushPending();
    auto it = FById.find(shapeId);
    return it == FById.end() ? nullptr : it->second;
}

// The whole text has to be one decimal number that fits 64 bits: "1025" is looked up, while an
// empty text, "1025x" and " 1025" give null.
TEscherOPTRecord* TEscherOptByNameCache::FindByIdText(std::u16string_view text) {
    std::string ascii;
    for (char16_t c : text) {
        if (c > 0x7F) return nullptr;
        ascii += static_cast<char>(c);
    }
    int64_t id = 0;
    auto r = std::from_chars(ascii.data(), ascii.data() + ascii.size(), id);
    if (ascii.empty() || r.ec != std::errc() || r.ptr != ascii.data() + ascii.size()) return nullptr;
    return FindById(id);
}

std::vector<int64_t> TEscherOptByNameCache::GetClusters() {
    FlushPending();
    return FClusters;
}

// ---- option buttons ----

namespace {
constexpr int32_t ObjTypeOptionButton = 12;
constexpr int32_t ObjTypeGroupBox = 19;
} // namespace

// Buttons are only collected here, not yet assigned to a group, with copied ones kept apart. Other
// object types are ignored.
void TRadioButtonCache::Add(TEscherClientDataRecord* record, bool copied) {
    const int32_t type = ClientObjectType(record);
    if (type == ObjTypeOptionButton)
        (copied ? LooseCopied : Loose).push_back(record);
    else if (type == ObjTypeGroupBox)
        Groups.push_back(TRadioGroupCache{record, {}});
}

void TRadioButtonCache::Remove(TEscherClientDataRecord* record) {
    const int32_t type = ClientObjectType(record);
    if (type == ObjTypeOptionButton) {
        auto drop = [&](std::vector<TEscherClientDataRecord*>& list) {
            auto it = std::find(list.begin(), list.end(), record);
            if (it == list.end()) return false;
            list.erase(it);
            return true;
        };
        if (drop(Loose) || drop(LooseCopied)) return;
        // A button in neither loose list may sit in a group, whose index GroupOf holds under the
        // button's object id.
        auto g = GroupOf.find(record->ObjId());
        if (g != GroupOf.end()) {
            if (g->second >= 0 && static_cast<size_t>(g->second) < Groups.size()) drop(Groups[size_t(g->second)].Buttons);
            GroupOf.erase(g);
        }
        return;
    }
    if (type != ObjTypeGroupBox) return;
    for (size_t i = 1; i < Groups.size(); ++i) {
        if (Groups[i].Owner != record) continue;
        // The buttons outlive their box: they lose their group entry and become loose again.
        for (TEscherClientDataRecord* b : Groups[i].Buttons) {
            GroupOf.erase(b->ObjId());
            LooseCopied.push_back(b);
        }
        // GroupOf stores positions in Groups, which this erase shifts: once entry 2 is gone, a
        // button mapped to 3 must map to 2.
        Groups.erase(Groups.begin() + static_cast<ptrdiff_t>(i));
        // Later groups moved down by one.
        for (auto& [id, group] : GroupOf)
            if (group > static_cast<int32_t>(i)) --group;
        return;
    }
}

// ---- context ----

void TEscherDwgCache::Reset() {
    // The caches are replaced rather than emptied, so their flags, counts and indexes start afresh
    // together with the lists.
    MaxObjId = 0;
    Dg = nullptr;
    Solver = nullptr;
    Patriarch = nullptr;
    Anchors = std::make_unique<TEscherAnchorCache>();
    Shapes = std::make_unique<TEscherShapeCache>();
    Objects = std::make_unique<TEscherObjCache>();
    Pictures = std::make_unique<TEscherBlipCache>();
    Names = std::make_unique<TEscherOptByNameCache>();
    OptionButtons = std::make_unique<TRadioButtonCache>();
}

} // namespace tabulo
