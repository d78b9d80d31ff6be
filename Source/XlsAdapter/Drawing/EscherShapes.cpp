/*
 * Implements the shape level of a drawing tree: shape and group containers, the Sp atom with a
 * shape's id and flags, the solver container with its rules, and the rectangle records. These
 * records find each other through the shared drawing cache: constructors enter the patriarch, the
 * solver and the Sp atoms there, and destructors take them out again. Bodies are parsed into
 * fields by AfterLoad, and saving writes from those fields when the body has the expected size.
 * Rules store shape ids, so ResolveRules has to run after the Sp atoms are loaded to turn the ids
 * into pointers. Those pointers do not own the atoms, so a dying atom first has itself removed
 * from the rules.
 */
#include "Source/XlsAdapter/Drawing/EscherShapes.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Source/Core/Foundation/BitOps.h"
#include "Source/Core/Foundation/Errors.h"
#include "Source/XlsAdapter/Drawing/EscherAnchors.h"
#include "Source/XlsAdapter/Drawing/EscherCaches.h"
#include "Source/XlsAdapter/Drawing/EscherGroupRecords.h"
#include "Source/XlsAdapter/Drawing/EscherOpt.h"

namespace tabulo {

namespace {

// A body too short for the four bytes reads as 0, so truncated records yield id 0 or flags 0
// instead of reading past the end.
uint32_t ReadU32(std::span<const uint8_t> data, size_t offset) {
    if (data.size() < offset + 4) return 0;
    return BitOps::GetCardinal(data, static_cast<int64_t>(offset));
}

// Never grows the buffer: a value that does not fit is dropped, so the body must already have its
// full length.
void WriteU32(TEscherBytes& data, size_t offset, uint32_t value) {
    if (data.size() >= offset + 4) BitOps::SetCardinal(data, static_cast<int64_t>(offset), value);
}

// Looks at direct children only and returns the first match, or null for a null container. The
// cast also accepts derived classes, so the order of the children can decide which one is found.
template <class T> T* FindChild(const TEscherContainerRecord* container) {
    if (!container) return nullptr;
    for (int32_t i = 0; i < container->Children.Count(); ++i)
        if (auto* r = dynamic_cast<T*>(container->Children.Get(i))) return r;
    return nullptr;
}

} // namespace

TEscherSpRecord* FindSpChild(const TEscherContainerRecord* c) { return FindChild<TEscherSpRecord>(c); }
TEscherSpContainerRecord* FindSpContainerChild(const TEscherContainerRecord* c) {
    return FindChild<TEscherSpContainerRecord>(c);
}
TEscherSpgrRecord* FindSpgrChild(const TEscherContainerRecord* c) { return FindChild<TEscherSpgrRecord>(c); }
TEscherChildAnchorRecord* FindChildAnchorChild(const TEscherContainerRecord* c) {
    return FindChild<TEscherChildAnchorRecord>(c);
}
// The text box atom derives from the class searched for, so one that stands before the ClientData
// atom is the one returned.
TEscherClientDataRecord* FindClientDataChild(const TEscherContainerRecord* c) {
    return FindChild<TEscherClientDataRecord>(c);
}
// A shape container stands for itself. For any other container the first direct shape child is
// taken, which in a group is the shape that describes the group itself.
TEscherSpContainerRecord* ShapeOfContainer(TEscherContainerRecord* container) {
    if (!container) return nullptr;
    if (auto* shape = dynamic_cast<TEscherSpContainerRecord*>(container)) return shape;
    return FindSpContainerChild(container);
}
TEscherClientTextBoxRecord* FindClientTextBoxChild(const TEscherContainerRecord* c) {
    return FindChild<TEscherClientTextBoxRecord>(c);
}
TEscherOPTRecord* FindOPTChild(const TEscherContainerRecord* c) { return FindChild<TEscherOPTRecord>(c); }
TEscherDggRecord* FindDggChild(const TEscherContainerRecord* c) { return FindChild<TEscherDggRecord>(c); }

// ---------------------------------------------------------------------------------------------
// Shape container

// The children point back at the container's slots: they go while it is whole.
TEscherSpContainerRecord::~TEscherSpContainerRecord() { Children.Clear(); }

TEscherSpContainerRecord::TEscherSpContainerRecord(const TEscherSpContainerRecord& other, int)
    : TEscherContainerRecord(other, 0) {}

std::unique_ptr<TEscherRecord> TEscherSpContainerRecord::Clone() const {
    return std::unique_ptr<TEscherRecord>(new TEscherSpContainerRecord(*this, 0));
}

namespace {
// The last child of the class that the id makes (the record factory gives each of these ids one
// class), checked, since a container of that id may stand in a hostile file.
template <class T>
T* LastChildOfKind(const TEscherContainerRecord& shape, int32_t id) {
    // Backwards, so the later of two records with the same id wins, whereas FindChild returns the
    // earlier. Comparing ids first spares the cast for most children.
    for (int32_t i = shape.Children.Count() - 1; i >= 0; --i) {
        TEscherRecord* r = shape.Children.Get(i);
        if (r && r->Id == id)
            if (auto* found = dynamic_cast<T*>(r)) return found;
    }
    return nullptr;
}
} // namespace

TEscherSpRecord* TEscherSpContainerRecord::Sp() const { return LastChildOfKind<TEscherSpRecord>(*this, EscherIds::Sp); }

TEscherOPTRecord* TEscherSpContainerRecord::Opt() const {
    return LastChildOfKind<TEscherOPTRecord>(*this, EscherIds::OPT);
}

TEscherBaseClientAnchorRecord* TEscherSpContainerRecord::ClientAnchor() const {
    return LastChildOfKind<TEscherBaseClientAnchorRecord>(*this, EscherIds::ClientAnchor);
}

TEscherChildAnchorRecord* TEscherSpContainerRecord::ChildAnchor() const {
    return LastChildOfKind<TEscherChildAnchorRecord>(*this, EscherIds::ChildAnchor);
}

// 0 stands for the first row as well as for a shape without an anchor or with one that has no cell
// position, so callers cannot tell these apart from the result.
int32_t TEscherSpContainerRecord::FirstRow() const {
    const auto* a = dynamic_cast<const TEscherImageAnchorRecord*>(ClientAnchor());
    return a ? a->Row1 : 0;
}

// ---------------------------------------------------------------------------------------------
// Group container

TEscherSpgrContainerRecord::TEscherSpgrContainerRecord(const TEscherRecordHeader& header,
                                                       TEscherDwgGroupCache* groupCache, TEscherDwgCache* dwgCache,
                                                       TEscherContainerRecord* parent)
    : TEscherContainerRecord(header, groupCache, dwgCache, parent) {
    Register();
}

// Takes the slot only while it is empty: a group constructed later in the same drawing, such as
// one nested in the patriarch, leaves it alone.
void TEscherSpgrContainerRecord::Register() {
    if (DwgCache && !DwgCache->Patriarch) DwgCache->Patriarch = this;
}

TEscherSpgrContainerRecord::~TEscherSpgrContainerRecord() {
    // Descendants are freed while this object and the cache slot are still intact, because their
    // destructors work through the same cache.
    Children.Clear();
    // A nested group never held the slot, so its end must not clear the pointer to the patriarch.
    if (DwgCache && DwgCache->Patriarch == this) DwgCache->Patriarch = nullptr;
}

std::unique_ptr<TEscherRecord> TEscherSpgrContainerRecord::Clone() const {
    return std::unique_ptr<TEscherRecord>(new TEscherSpgrContainerRecord(*this, 0));
}

std::unique_ptr<TEscherRecord> TEscherSpgrContainerRecord::CopyTo(int32_t rowOffset, int32_t colOffset,
                                                                  const TEscherCopyStamp& stamp,
                                                                  TEscherDwgGroupCache* groupCache,
                                                                  TEscherDwgCache* dwgCache) {
    auto copy = TEscherContainerRecord::CopyTo(rowOffset, colOffset, stamp, groupCache, dwgCache);
    // The copy does not come from the constructor that registers, so it is offered to its
    // drawing's cache here.
    static_cast<TEscherSpgrContainerRecord*>(copy.get())->Register();
    return copy;
}

// ---------------------------------------------------------------------------------------------
// Sp atom

TEscherSpRecord::TEscherSpRecord(const TEscherRecordHeader& header, TEscherDwgGroupCache* groupCache,
                                 TEscherDwgCache* dwgCache, TEscherContainerRecord* parent)
    : TEscherDataRecord(header, groupCache, dwgCache, parent) {
    Register();
}

// A record being loaded is added before its body arrives, when its id still reads as 0.
void TEscherSpRecord::Register() {
    if (DwgCache && DwgCache->Shapes) DwgCache->Shapes->Add(this);
}

std::unique_ptr<TEscherSpRecord> TEscherSpRecord::CreateNew(int32_t pre, uint32_t flags,
                                                            TEscherContainerRecord* parent,
                                                            TEscherDwgGroupCache* groupCache,
                                                            TEscherDwgCache* dwgCache, uint32_t shapeId) {
    auto sp = std::make_unique<TEscherSpRecord>(TEscherRecordHeader::Create(pre, EscherIds::Sp, 8), groupCache,
                                                dwgCache, parent);
    // Must precede the two setters: with an empty Data and FInline false they would write into the
    // body, where WriteU32 drops the values.
    sp->FInline = true;
    sp->Data.clear();
    // Equals the header's Size, so the record counts as fully received although no chunk was read.
    sp->Loaded = 8;
    // The constructor has already put the atom into the shape cache with id 0; the setter marks
    // that cache unsorted when the real id differs.
    sp->SetShapeId(shapeId);
    sp->SetShapeFlags(flags);
    return sp;
}

// Rules and the shape cache hold plain pointers to this atom, so they must let go before its
// memory does. The name entry is removed by id, which is still readable here. When the whole
// drawing is torn down, these updates are skipped.
TEscherSpRecord::~TEscherSpRecord() {
    if (DwgCache && !DwgCache->TearingDown) {
        if (DwgCache->Dg) DwgCache->Dg->ShapeDeleted();
        if (DwgCache->Solver) DwgCache->Solver->RemoveRulesOfShape(this);
        if (DwgCache->Shapes) DwgCache->Shapes->Remove(this);
        if (DwgCache->Names) DwgCache->Names->RemoveById(ShapeId());
    }
}

std::unique_ptr<TEscherRecord> TEscherSpRecord::Clone() const {
    return std::unique_ptr<TEscherRecord>(new TEscherSpRecord(*this, 0));
}

std::unique_ptr<TEscherRecord> TEscherSpRecord::CopyTo(int32_t rowOffset, int32_t colOffset,
                                                       const TEscherCopyStamp& stamp, TEscherDwgGroupCache* groupCache,
                                                       TEscherDwgCache* dwgCache) {
    auto copy = TEscherDataRecord::CopyTo(rowOffset, colOffset, stamp, groupCache, dwgCache);
    auto* sp = static_cast<TEscherSpRecord*>(copy.get());
    // The copy takes a new id from the target drawing, so that it does not share the source's.
    // Without a Dg record there it keeps the id it was copied with. The id is set before Register,
    // so the atom enters the cache under its final id.
    if (dwgCache && dwgCache->Dg) sp->SetShapeId(dwgCache->Dg->NewShapeId());
    sp->Register();
    return copy;
}

uint32_t TEscherSpRecord::ShapeId() const { return FInline ? FShapeId : ReadU32(Data, 0); }

void TEscherSpRecord::SetShapeId(uint32_t id) {
    // Kept from before the write, because the name cache still knows the shape's table under this
    // id.
    const uint32_t old = ShapeId();
    if (FInline)
        FShapeId = id;
    else
        WriteU32(Data, 0, id);
    // With the same id no lookup changes, and a drawing being torn down needs no lookups any more.
    if (old == id || !DwgCache || DwgCache->TearingDown) return;
    // The shape cache is searched by id: an atom it holds is out of order now.
    if (DwgCache->Shapes) DwgCache->Shapes->Sorted = false;
    if (!DwgCache->Names) return;
    // The drawing finds the shape's table by the shape's id: it follows the new one. Only an atom
    // that is its container's Sp counts (a copy not yet placed in its container has no table).
    auto* shape = dynamic_cast<TEscherSpContainerRecord*>(Parent);
    if (!shape || shape->Sp() != this || !shape->Opt()) return;
    DwgCache->Names->ShapeIdChanged(shape->Opt(), old);
    // Another shape that has the old id (the one this was copied from, say) is found by it again.
    int32_t index = 0;
    // Nothing to repair when the old id still finds a table or no atom has it. Example: shapes A
    // and B both have id 1025 and B gets 1030. B's table moves to 1030, 1025 finds nothing, and so
    // A's table is entered under 1025 below.
    if (!DwgCache->Shapes || DwgCache->Names->FindById(old) || !DwgCache->Shapes->Find(old, index)) return;
    auto* other = dynamic_cast<TEscherSpContainerRecord*>(DwgCache->Shapes->Items(index)->Parent);
    if (other && other->Opt()) DwgCache->Names->AddById(other->Opt());
}

uint32_t TEscherSpRecord::GetShapeFlags() const { return FInline ? FFlags : ReadU32(Data, 4); }

// Unlike the id, the flags are not a search key of any cache, so nothing else has to be updated.
void TEscherSpRecord::SetShapeFlags(uint32_t flags) {
    if (FInline)
        FFlags = flags;
    else
        WriteU32(Data, 4, flags);
}

void TEscherSpRecord::AfterLoad() {
    // Only a body of exactly 8 bytes moves into the fields. Any other length stays in Data, where
    // the accessors read what is there and saving goes through the base class.
    if (FInline || Size != 8 || Data.size() != 8) return;
    FShapeId = ReadU32(Data, 0);
    FFlags = ReadU32(Data, 4);
    // From here on Data is empty while Size stays 8, so the id and flags must be reached through
    // the accessors and not through Data. The id's value is unchanged, so the caches need no
    // notice.
    FInline = true;
    Data.clear();
    Data.shrink_to_fit();
}

// Rebuilds the stored body, low byte first: id 1025 (0x401) becomes 01 04 00 00, followed by the
// four bytes of the flags.
std::array<uint8_t, 8> TEscherSpRecord::InlineBody() const {
    std::array<uint8_t, 8> body{};
    for (int i = 0; i < 4; ++i) {
        body[i] = static_cast<uint8_t>(FShapeId >> (8 * i));
        body[4 + i] = static_cast<uint8_t>(FFlags >> (8 * i));
    }
    return body;
}

void TEscherSpRecord::SaveToStream(IDataStream& stream, const TSaveData& saveData, TBreakList& breaks) const {
    // An inline atom cannot use the base version, since its Data is empty. It writes the 8-byte
    // header and 8 bytes of body, the 16 bytes that TotalSizeNoSplit of a data record gives for
    // Size 8.
    if (!FInline) return TEscherDataRecord::SaveToStream(stream, saveData, breaks);
    SaveHeader(stream, breaks);
    const std::array<uint8_t, 8> body = InlineBody();
    SaveBytes(stream, breaks, body);
}

int32_t TEscherSpRecord::CompareRec(const TEscherRecord& other) const {
    const auto* o = dynamic_cast<const TEscherSpRecord*>(&other);
    // With both bodies in Data the base comparison applies. If at least one atom is inline, the
    // comparison goes on below, so that how an atom is held does not affect the order.
    if (!o || (!FInline && !o->FInline)) return TEscherDataRecord::CompareRec(other);
    // Calls the root class directly, skipping the data record's version, which would look at a
    // Data that is empty for inline atoms.
    if (int32_t c = TEscherRecord::CompareRec(other)) return c;
    // As the bodies would compare if both were kept.
    const std::array<uint8_t, 8> a = InlineBody(), b = o->InlineBody();
    const std::span<const uint8_t> x = FInline ? std::span<const uint8_t>(a) : Data.Span();
    const std::span<const uint8_t> y = o->FInline ? std::span<const uint8_t>(b) : o->Data.Span();
    // Bytes are compared in stored order, which is not numeric order: id 256 (00 01 00 00) sorts
    // before id 1 (01 00 00 00). The limit keeps the loop inside the shorter body.
    const size_t n = std::min({x.size(), y.size(), static_cast<size_t>(Size)});
    for (size_t i = 0; i < n; ++i)
        if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Solver container and rules

TEscherSolverContainerRecord::TEscherSolverContainerRecord(const TEscherRecordHeader& header,
                                                           TEscherDwgGroupCache* groupCache,
                                                           TEscherDwgCache* dwgCache, TEscherContainerRecord* parent)
    : TEscherContainerRecord(header, groupCache, dwgCache, parent) {
    Register();
}

// A drawing has at most one solver. A second one raises from its constructor, so its destructor
// does not run and the first solver keeps the slot.
void TEscherSolverContainerRecord::Register() {
    if (!DwgCache) return;
    if (DwgCache->Solver) XlsMessages::RaiseError(TXlsErr::EscherDuplicatedSolver);
    DwgCache->Solver = this;
}

TEscherSolverContainerRecord::~TEscherSolverContainerRecord() {
    // The rules go before the slot is emptied and while this container is still complete, since
    // they reach it through Parent.
    Children.Clear();
    if (DwgCache && DwgCache->Solver == this) DwgCache->Solver = nullptr;
}

std::unique_ptr<TEscherRecord> TEscherSolverContainerRecord::Clone() const {
    return std::unique_ptr<TEscherRecord>(new TEscherSolverContainerRecord(*this, 0));
}

// Ids advance in steps of two from the highest one seen. After ResolveRules has met rules 2 and 6,
// the next new rule gets 8, so new ids do not collide with loaded ones.
int64_t TEscherSolverContainerRecord::NextRuleId() {
    LastRuleId += 2;
    return LastRuleId;
}

void TEscherSolverContainerRecord::KeepMaxRuleId(int64_t ruleId) { LastRuleId = std::max(LastRuleId, ruleId); }

// Runs backwards because Delete shifts the later children down. RemoveShape also matters when it
// returns false: the rule stays, but its reference to the shape has been cleared.
void TEscherSolverContainerRecord::RemoveRulesOfShape(const TEscherSpRecord* sp) {
    for (int32_t i = Children.Count() - 1; i >= 0; --i)
        if (auto* rule = dynamic_cast<TRuleRecord*>(Children.Get(i)); rule && rule->RemoveShape(sp)) Children.Delete(i);
}

// An id that is not in the shape cache at this moment leaves a null pointer in its rule, so call
// this only when the drawing's shapes are loaded.
void TEscherSolverContainerRecord::ResolveRules() {
    for (int32_t i = 0; i < Children.Count(); ++i)
        if (auto* rule = dynamic_cast<TRuleRecord*>(Children.Get(i))) rule->ResolveShapes();
}

TEscherConnectorRuleRecord* TEscherSolverContainerRecord::FindConnectorRule(int64_t shapeId) const {
    if (shapeId < 0) return nullptr;
    for (int32_t i = 0; i < Children.Count(); ++i) {
        auto* rule = dynamic_cast<TEscherConnectorRuleRecord*>(Children.Get(i));
        // Slot 2 holds the connector itself, slots 0 and 1 the shapes at its ends. The search is
        // therefore by connector, and a rule whose connector was not resolved is passed over.
        if (rule && rule->Shapes[2] && rule->Shapes[2]->ShapeId() == shapeId) return rule;
    }
    return nullptr;
}

int64_t TRuleRecord::RuleId() const { return ReadU32(Data, 0); }

// Null when the rule does not hang from a solver container; the callers then skip the id
// bookkeeping.
TEscherSolverContainerRecord* TRuleRecord::Solver() const {
    return dynamic_cast<TEscherSolverContainerRecord*>(Parent);
}

// Returns null for an unknown id as well as without a drawing or shape cache, so a rule may name a
// shape that does not exist.
TEscherSpRecord* TRuleRecord::FindShape(uint32_t shapeId) const {
    if (!DwgCache || !DwgCache->Shapes) return nullptr;
    int32_t index = 0;
    return DwgCache->Shapes->Find(shapeId, index) ? DwgCache->Shapes->Items(index) : nullptr;
}

std::unique_ptr<TEscherRecord> TEscherConnectorRuleRecord::Clone() const {
    return std::unique_ptr<TEscherRecord>(new TEscherConnectorRuleRecord(*this, 0));
}

// Goes through all slots, since one shape may be at both ends of a connector. Losing an end only
// frees that end. The rule is given up, by returning true, when slot 2 is null, whether it was
// cleared now or never resolved.
bool TEscherConnectorRuleRecord::RemoveShape(const TEscherSpRecord* sp) {
    for (size_t i = 0; i < Shapes.size(); ++i)
        if (Shapes[i] == sp) {
            Shapes[i] = nullptr;
            // The ids follow the 4-byte rule id, so slot 2 lies at byte 12. Clearing the id in the
            // body too keeps a saved rule from naming the deleted shape.
            WriteU32(Data, 4 + 4 * i, 0);
        }
    return Shapes[2] == nullptr;
}

void TEscherConnectorRuleRecord::ResolveShapes() {
    // Reports the stored rule id, so that NextRuleId continues above it.
    if (auto* s = Solver()) s->KeepMaxRuleId(RuleId());
    for (size_t i = 0; i < Shapes.size(); ++i) Shapes[i] = FindShape(ReadU32(Data, 4 + 4 * i));
}

std::unique_ptr<TEscherRecord> TEscherAlignRuleRecord::Clone() const {
    return std::unique_ptr<TEscherRecord>(new TEscherAlignRuleRecord(*this, 0));
}

bool TEscherAlignRuleRecord::RemoveShape(const TEscherSpRecord*) {
    XlsMessages::RaiseError(TXlsErr::NotImplementedRecord, {u"Align Rule"});
}

void TEscherAlignRuleRecord::ResolveShapes() {
    XlsMessages::RaiseError(TXlsErr::NotImplementedRecord, {u"Align Rule"});
}

std::unique_ptr<TEscherRecord> TEscherSingleShapeRuleRecord::Clone() const {
    return std::unique_ptr<TEscherRecord>(new TEscherSingleShapeRuleRecord(*this, 0));
}

// The rule depends on a single shape, so true, which makes the solver delete the rule, is returned
// as soon as that shape is gone or if it was never found.
bool TEscherSingleShapeRuleRecord::RemoveShape(const TEscherSpRecord* sp) {
    if (Shape == sp) {
        Shape = nullptr;
        WriteU32(Data, 4, 0);
    }
    return Shape == nullptr;
}

void TEscherSingleShapeRuleRecord::ResolveShapes() {
    if (auto* s = Solver()) s->KeepMaxRuleId(RuleId());
    Shape = FindShape(ReadU32(Data, 4));
}

// ---------------------------------------------------------------------------------------------
// Rectangles

void TEscherBaseChildAnchorRecord::AfterLoad() {
    // A shorter body leaves the four fields as they were; of a longer one only the first 16 bytes
    // are read.
    if (Data.size() < 16) return;
    Left = BitOps::GetInt32(Data, 0);
    Top = BitOps::GetInt32(Data, 4);
    Right = BitOps::GetInt32(Data, 8);
    Bottom = BitOps::GetInt32(Data, 12);
}

namespace {
// Coordinates are kept in 64 bits but stored in 32. An excessive value is pinned to the limit
// instead of wrapping: 3000000000 is stored as 2147483647, not as -1294967296.
int32_t ClampInt32(int64_t v) {
    return static_cast<int32_t>(
        std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}
} // namespace

void TEscherBaseChildAnchorRecord::SaveToStream(IDataStream& stream, const TSaveData& saveData,
                                                TBreakList& breaks) const {
    // A body of unusual length is written back as it arrived, so changes to the fields do not
    // reach the stream. For 16 bytes the fields are what counts, and Data may be out of date.
    if (Size != 16 || Data.size() != 16) return TEscherDataRecord::SaveToStream(stream, saveData, breaks);
    SaveHeader(stream, breaks);
    std::vector<uint8_t> body(16);
    const int64_t v[4] = {Left, Top, Right, Bottom};
    for (int i = 0; i < 4; ++i) BitOps::SetCardinal(body, 4 * i, ClampInt32(v[i]));
    SaveBytes(stream, breaks, body);
}

int32_t TEscherBaseChildAnchorRecord::CompareRec(const TEscherRecord& other) const {
    const auto* o = dynamic_cast<const TEscherBaseChildAnchorRecord*>(&other);
    if (!o) return -1;
    if (int32_t c = TEscherRecord::CompareRec(other)) return c;
    // Compares the fields rather than Data, because Rotate changes only the fields. Left decides
    // first, then Top, Right and Bottom.
    const int64_t a[4] = {Left, Top, Right, Bottom}, b[4] = {o->Left, o->Top, o->Right, o->Bottom};
    for (int i = 0; i < 4; ++i)
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    return 0;
}

// Takes a position and extent but keeps edges: left 10 and width 30 give Right 40. Size is not
// changed here, so it must be 16 already for SaveToStream to use the fields.
void TEscherBaseChildAnchorRecord::SetRect(int64_t left, int64_t top, int64_t width, int64_t height) {
    Left = left;
    Top = top;
    Right = left + width;
    Bottom = top + height;
    Data.assign(16, 0);
    const int64_t v[4] = {Left, Top, Right, Bottom};
    for (int i = 0; i < 4; ++i) BitOps::SetCardinal(Data, 4 * i, ClampInt32(v[i]));
    // The body was filled here and not by the loader, so the record is marked complete by hand.
    Loaded = Size;
}

// Does not turn the rectangle by the exact angle: near a quarter turn it exchanges width and
// height around the centre, otherwise it keeps the rectangle. Example: (0, 0, 100, 40) at 90
// degrees has its centre at (50, 20) and becomes (30, -30, 70, 70).
void TEscherBaseChildAnchorRecord::Rotate(std::array<int64_t, 4>* out, double angle) {
    while (angle < 0) angle += 360;
    // With negative angles already raised, this leaves a value from 0 up to but not including 360;
    // -90 is treated as 270.
    angle = std::fmod(angle, 360.0);
    std::array<int64_t, 4> r = GetRect();
    // Each range includes its lower limit and excludes its upper one: 45 swaps, 135 does not.
    if ((angle >= 45 && angle < 135) || (angle >= 225 && angle < 315)) {
        const int64_t width = Right - Left, height = Bottom - Top;
        const double left = (Left + Right) / 2.0 - (Bottom - Top) / 2.0;
        const double top = (Top + Bottom) / 2.0 - (Right - Left) / 2.0;
        // The centre can fall on a half unit, so left and top are rounded. Right and bottom are
        // then derived from the rounded values, which keeps the exchanged extents exact.
        r[0] = static_cast<int64_t>(std::nearbyint(left));
        r[1] = static_cast<int64_t>(std::nearbyint(top));
        r[2] = r[0] + height;
        r[3] = r[1] + width;
    }
    // With out given, the result goes only there and the record stays unchanged.
    if (out) {
        *out = r;
        return;
    }
    Left = r[0], Top = r[1], Right = r[2], Bottom = r[3];
}

TEscherChildAnchorRecord::TEscherChildAnchorRecord(const TEscherRecordHeader& header,
                                                   TEscherDwgGroupCache* groupCache, TEscherDwgCache* dwgCache,
                                                   TEscherContainerRecord* parent)
    : TEscherBaseChildAnchorRecord(header, groupCache, dwgCache, parent) {}

TEscherChildAnchorRecord::~TEscherChildAnchorRecord() = default;

std::unique_ptr<TEscherRecord> TEscherChildAnchorRecord::Clone() const {
    return std::unique_ptr<TEscherRecord>(new TEscherChildAnchorRecord(*this, 0));
}

std::unique_ptr<TEscherRecord> TEscherChildAnchorRecord::CopyTo(int32_t rowOffset, int32_t colOffset,
                                                                const TEscherCopyStamp& stamp,
                                                                TEscherDwgGroupCache* groupCache,
                                                                TEscherDwgCache* dwgCache) {
    return TEscherBaseChildAnchorRecord::CopyTo(rowOffset, colOffset, stamp, groupCache, dwgCache);
}

std::unique_ptr<TEscherChildAnchorRecord> TEscherChildAnchorRecord::CreateChildAnchor(
    TEscherDwgGroupCache* groupCache, TEscherContainerRecord* parent, TEscherDwgCache* dwgCache, double rotation,
    int64_t width, int64_t height, int64_t left, int64_t top) {
    auto r = std::make_unique<TEscherChildAnchorRecord>(TEscherRecordHeader::Create(0, EscherIds::ChildAnchor, 16),
                                                        groupCache, dwgCache, parent);
    // Rotate works on the current fields, so the rectangle has to be set first. Width and height
    // are those of the unrotated shape; at 90 degrees the anchor ends up with them exchanged.
    r->SetRect(left, top, width, height);
    r->Rotate(nullptr, rotation);
    return r;
}

std::unique_ptr<TEscherRecord> TEscherSpgrRecord::Clone() const {
    return std::unique_ptr<TEscherRecord>(new TEscherSpgrRecord(*this, 0));
}

// The header value 1 means version 1 and instance 0, and the 16 bytes hold four 32-bit edges.
// Unlike a child anchor, the rectangle is stored without any rotation.
std::unique_ptr<TEscherSpgrRecord> TEscherSpgrRecord::CreateNew(TEscherDwgGroupCache* groupCache,
                                                                TEscherDwgCache* dwgCache, int64_t x, int64_t y,
                                                                int64_t width, int64_t height,
                                                                TEscherContainerRecord* parent) {
    auto r = std::make_unique<TEscherSpgrRecord>(TEscherRecordHeader::Create(1, EscherIds::Spgr, 16), groupCache,
                                                 dwgCache, parent);
    r->SetRect(x, y, width, height);
    return r;
}

} // namespace tabulo
