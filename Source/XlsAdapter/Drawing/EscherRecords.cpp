/*
 * Builds, copies, compares and saves the tree of drawing records, and cuts its bytes into BIFF
 * records of limited size. CreateEscherRecord picks the class for a header; containers own their
 * children through a record list, data records hold body bytes, and client records carry an
 * attached object or text. Saving takes two passes that must visit the records in the same order
 * with the same byte counts: SplitRecords works out where chunks end, then SaveToStream writes and
 * opens a new BIFF record at each such end. Copies are found again through a link stamped per copy
 * operation.
 */
#include "Source/XlsAdapter/Drawing/EscherRecords.h"

#include <algorithm>
#include <cstring>

#include "Source/Core/Foundation/Errors.h"
#include "Source/XlsAdapter/Drawing/EscherAnchors.h"
#include "Source/XlsAdapter/Drawing/EscherCaches.h"
#include "Source/XlsAdapter/Drawing/EscherGroupRecords.h"
#include "Source/XlsAdapter/Drawing/EscherOpt.h"
#include "Source/XlsAdapter/Drawing/EscherShapes.h"
#include "Source/XlsAdapter/Drawing/TertiaryShapeRecord.h"
#include "Source/XlsAdapter/Model/DataStream.h"

namespace tabulo {

namespace {

// Reports drawing structure that does not fit together, such as client data given to a record that
// takes none. RaiseInternal reports broken bookkeeping, such as a write past the end of a chunk.
[[noreturn]] void RaiseEscherLoad() { XlsMessages::RaiseError(TXlsErr::ErrorLoadingEscher); }
[[noreturn]] void RaiseInternal() { XlsMessages::RaiseError(TXlsErr::InternalError); }

} // namespace

// ---------------------------------------------------------------------------------------------
// Header

TEscherRecordHeader TEscherRecordHeader::Create(int64_t pre, int64_t id, int64_t size) {
    // Pre and Id are stored in 16 bits and Size in 32 unsigned bits, so values outside those
    // ranges are refused here rather than cut off by Write.
    if (pre < 0 || pre > 0xFFFF || id < 0 || id > 0xFFFF || size < 0 || size > 0xFFFFFFFFLL) throw ERangeError();
    return TEscherRecordHeader{static_cast<int32_t>(pre), static_cast<int32_t>(id), size};
}

// The fields are little-endian. The bytes 33 00 0B F0 12 00 00 00 give Pre 0x0033, Id 0xF00B and
// Size 18. Fewer bytes than a whole header raise a range error.
TEscherRecordHeader TEscherRecordHeader::Read(std::span<const uint8_t> b) {
    if (b.size() < static_cast<size_t>(ByteSize)) throw ERangeError();
    TEscherRecordHeader h;
    h.Pre = b[0] | (b[1] << 8);
    h.Id = b[2] | (b[3] << 8);
    // The bytes are widened as unsigned before the shift: a top byte of 0x80 or more would
    // otherwise reach the sign bit of an int and give a negative size.
    h.Size = static_cast<int64_t>(static_cast<uint32_t>(b[4]) | (static_cast<uint32_t>(b[5]) << 8) |
                                  (static_cast<uint32_t>(b[6]) << 16) | (static_cast<uint32_t>(b[7]) << 24));
    return h;
}

// The reverse of Read. The caller provides room for 8 bytes at d.
void TEscherRecordHeader::Write(uint8_t* d) const {
    d[0] = static_cast<uint8_t>(Pre);
    d[1] = static_cast<uint8_t>(Pre >> 8);
    d[2] = static_cast<uint8_t>(Id);
    d[3] = static_cast<uint8_t>(Id >> 8);
    const auto s = static_cast<uint32_t>(Size);
    d[4] = static_cast<uint8_t>(s);
    d[5] = static_cast<uint8_t>(s >> 8);
    d[6] = static_cast<uint8_t>(s >> 16);
    d[7] = static_cast<uint8_t>(s >> 24);
}

// ---------------------------------------------------------------------------------------------
// Base record

TEscherRecord::TEscherRecord(const TEscherRecordHeader& header, TEscherDwgGroupCache* groupCache,
                             TEscherDwgCache* dwgCache, TEscherContainerRecord* parent)
    : Parent(parent), DwgCache(dwgCache), DwgGroupCache(groupCache), Size(header.Size),
      Pre(static_cast<uint16_t>(header.Pre)), Id(static_cast<uint16_t>(header.Id)) {}

// The clone keeps the parent, caches and load state of the other record. It gets its own copy of
// the link to the last duplicate, which CopyTo then drops.
TEscherRecord::TEscherRecord(const TEscherRecord& other, int)
    : Parent(other.Parent), DwgCache(other.DwgCache), DwgGroupCache(other.DwgGroupCache), Size(other.Size),
      Pre(other.Pre), Id(other.Id), Loaded(other.Loaded),
      FCopy(other.FCopy ? std::make_unique<TCopyLink>(*other.FCopy) : nullptr) {}

// Compares the body bytes received with the size the header declared. More bytes than declared is
// an internal error, not a loaded record.
bool TEscherRecord::IsLoaded() const {
    if (Loaded > Size) RaiseInternal();
    return Loaded == Size;
}

// Answers with the copy made of this record under the given stamp, else null. The link is a plain
// pointer that does not keep the copy alive, so one left by a different copy operation is
// forgotten rather than returned.
TEscherRecord* TEscherRecord::GetCopiedTo(const TEscherCopyStamp& stamp) {
    if (!FCopy) return nullptr;
    if (FCopy->CopyStamp.Key.NotEquals(stamp.Key)) FCopy->CopiedTo = nullptr;
    return FCopy->CopiedTo;
}

// Clones the record into the given caches and remembers the clone under the stamp. A parent has to
// be copied before its children, since the child looks up its new parent through the parent's
// link.
std::unique_ptr<TEscherRecord> TEscherRecord::CopyTo(int32_t, int32_t, const TEscherCopyStamp& stamp,
                                                     TEscherDwgGroupCache* groupCache, TEscherDwgCache* dwgCache) {
    std::unique_ptr<TEscherRecord> copy = Clone();
    copy->DwgGroupCache = groupCache;
    copy->DwgCache = dwgCache;
    copy->Parent = nullptr;
    copy->FCopy.reset();
    if (Parent) {
        auto* parentCopy = Parent->GetCopiedTo(stamp);
        // A parent that was not copied in this operation stays the parent of the copy too, as when
        // a shape is duplicated beside itself.
        copy->Parent = parentCopy ? static_cast<TEscherContainerRecord*>(parentCopy) : Parent;
    }
    if (!FCopy) FCopy = std::make_unique<TCopyLink>();
    FCopy->CopiedTo = copy.get();
    FCopy->CopyStamp = stamp;
    return copy;
}

void TEscherRecord::AssignClientData(std::unique_ptr<TBaseClientData>, bool) { RaiseEscherLoad(); }

TEscherContainerRecord* TEscherRecord::Patriarch() const { return DwgCache ? DwgCache->Patriarch : nullptr; }

// Climbs to the top-level shape, the ancestor (or this record) that sits directly under the
// patriarch. Null means there is no patriarch or the record is not below it; a record without a
// drawing cache counts as its own root.
TEscherRecord* TEscherRecord::FindRoot() {
    if (!DwgCache) return this;
    TEscherContainerRecord* patriarch = Patriarch();
    if (!patriarch) return nullptr;
    for (TEscherRecord* r = this; r; r = r->Parent)
        if (r->Parent == patriarch) return r;
    return nullptr;
}

// Duplicates the whole top-level shape this record belongs to, not just the record, and answers
// with the counterpart of this record inside the duplicate. The patriarch owns the duplicate, so
// the returned pointer must not be deleted.
TEscherRecord* TEscherRecord::CopyWithinSheet(int32_t rowOffset, int32_t colOffset, const TEscherCopyStamp& stamp) {
    TEscherContainerRecord* patriarch = Patriarch();
    TEscherRecord* root = patriarch ? FindRoot() : nullptr;
    if (!root) RaiseEscherLoad();
    auto copy = root->CopyTo(rowOffset, colOffset, stamp, DwgGroupCache, DwgCache);
    copy->Parent = patriarch;
    patriarch->Children.Add(std::move(copy));
    return GetCopiedTo(stamp);
}

// Orders by id, then by pre, then by declared size; the record list sorts and searches by this
// order.
int32_t TEscherRecord::CompareRec(const TEscherRecord& other) const {
    if (int32_t c = Compare3(Id, other.Id)) return c;
    if (int32_t c = Compare3(Pre, other.Pre)) return c;
    return Compare3(Size, other.Size);
}

// Counts n bytes into the current chunk and records a break for each chunk they overfill. With a
// limit of 100, 90 bytes filled and 250 arriving, the fill of 340 gives three breaks and leaves 40
// in the open chunk. Without a break list it just counts.
void TEscherRecord::AddBytes(int64_t n, int64_t& chunkFill, int32_t prefixLength, int32_t continueId,
                             TBreakList* breaks, int64_t& total) {
    const int64_t limit = EscherMaxChunk - prefixLength;
    if (chunkFill > limit) RaiseInternal();
    chunkFill += n;
    total += n;
    // A chunk that is exactly full gets no break until another byte arrives, so no empty
    // continuation is written at the end. Each break costs a 4-byte BIFF header and a repeated
    // prefix.
    while (chunkFill > limit) {
        chunkFill -= limit;
        total += prefixLength + 4;
        if (breaks) breaks->AddBreak(continueId, limit);
    }
}

void TEscherRecord::SplitRecords(const TSaveData*, int64_t& chunkFill, int32_t prefixLength, int32_t continueId,
                                 TBreakList* breaks, int32_t& pendingId, int64_t& total) const {
    // A positive pendingId means the next escher bytes must begin a BIFF record of that id: at the
    // start of the tree, or after client data. Waiting until a record really follows avoids an
    // empty record when client data comes last.
    if (pendingId > 0) {
        if (breaks) breaks->AddBreak(pendingId, chunkFill);
        total += 4;
        chunkFill = 0;
        pendingId = -1;
    }
    AddBytes(TEscherRecordHeader::ByteSize, chunkFill, prefixLength, continueId, breaks, total);
}

void TEscherRecord::SaveHeader(IDataStream& stream, TBreakList& breaks) const {
    if (!IsLoaded()) XlsMessages::RaiseError(TXlsErr::EscherNotFullyLoaded);
    uint8_t bytes[TEscherRecordHeader::ByteSize];
    // The size is worked out afresh from the present content, since children or properties may
    // have changed after the header was read.
    TEscherRecordHeader{Pre, Id, TotalSizeNoSplit() - TEscherRecordHeader::ByteSize}.Write(bytes);
    breaks.Check(stream);
    // A header may straddle two chunks. With 3 bytes of room, 3 are written, Check opens the next
    // BIFF record, and the remaining 5 follow there.
    const int64_t room = breaks.CurrentEnd() - stream.Position();
    if (room >= TEscherRecordHeader::ByteSize) {
        stream.WriteBytes(std::span<const uint8_t>(bytes, sizeof bytes));
        return;
    }
    const auto first = static_cast<size_t>(room);
    stream.WriteBytes(std::span<const uint8_t>(bytes, first));
    breaks.Check(stream);
    stream.WriteBytes(std::span<const uint8_t>(bytes + first, sizeof bytes - first));
}

void TEscherRecord::SaveToStream(IDataStream& stream, const TSaveData&, TBreakList& breaks) const {
    SaveHeader(stream, breaks);
}

// ---------------------------------------------------------------------------------------------
// Record list

int32_t TEscherRecordList::Add(std::unique_ptr<TEscherRecord> record) {
    FItems.push_back(std::move(record));
    // The new record may belong before others, so the next Find has to sort again.
    Sorted = false;
    return Count() - 1;
}

void TEscherRecordList::Insert(int32_t index, std::unique_ptr<TEscherRecord> record) {
    if (index < 0 || index > Count()) RaiseIndexOutOfBounds();
    FItems.insert(FItems.begin() + index, std::move(record));
}

void TEscherRecordList::Swap(int32_t a, int32_t b) {
    if (a < 0 || a >= Count() || b < 0 || b >= Count()) RaiseIndexOutOfBounds();
    std::swap(FItems[static_cast<size_t>(a)], FItems[static_cast<size_t>(b)]);
    Sorted = false;
}

void TEscherRecordList::Sort() {
    // The sort is stable: records that compare equal keep the order in which they were added.
    std::stable_sort(FItems.begin(), FItems.end(),
                     [](const auto& a, const auto& b) { return a->CompareRec(*b) < 0; });
    Sorted = true;
}

// Binary search that sorts the list first when needed, so indexes taken before the call may no
// longer match. Among equal records it may find any one of them.
bool TEscherRecordList::Find(const TEscherRecord& record, int32_t& index) {
    if (!Sorted) Sort();
    int32_t lo = 0;
    int32_t hi = Count() - 1;
    while (lo <= hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        const int32_t c = FItems[static_cast<size_t>(mid)]->CompareRec(record);
        if (c == 0) {
            index = mid;
            return true;
        }
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    // Not found: index is the place where the record would keep the order. In a list of three, a
    // record greater than the others moves lo from 0 to 2 to 3, which is one past the end.
    index = lo;
    return false;
}

void TEscherRecordList::Delete(int32_t index) {
    if (index < 0 || index >= Count()) RaiseIndexOutOfBounds();
    // Erasing destroys the record but leaves the others in order, so Sorted stays as it is.
    FItems.erase(FItems.begin() + index);
}

void TEscherRecordList::Remove(const TEscherRecord* record) {
    const int32_t i = IndexOf(record);
    if (i >= 0) Delete(i);
}

// Looks for this very object, not for one with equal content. Remove relies on the -1 to ignore a
// record that is not in the list.
int32_t TEscherRecordList::IndexOf(const TEscherRecord* record) const {
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i].get() == record) return static_cast<int32_t>(i);
    return -1;
}

TEscherRecord* TEscherRecordList::Get(int32_t index) const {
    // A negative index reads the first record; in an empty list that still raises.
    if (index < 0) index = 0;
    if (index >= Count()) RaiseIndexOutOfBounds();
    return FItems[static_cast<size_t>(index)].get();
}

void TEscherRecordList::CopyFrom(int32_t rowOffset, int32_t colOffset, const TEscherCopyStamp& stamp,
                                 TEscherDwgGroupCache* groupCache, TEscherDwgCache* dwgCache,
                                 const TEscherRecordList* source, TEscherContainerRecord* newParent) {
    if (!source) return;
    // Add grows the list, which would invalidate the loop if it were walking the same one.
    if (source == this) RaiseInternal();
    for (const auto& r : source->FItems) {
        auto copy = r->CopyTo(rowOffset, colOffset, stamp, groupCache, dwgCache);
        // The given parent wins over the one CopyTo found, which is the old parent when that was
        // not copied under this stamp.
        if (newParent) copy->Parent = newParent;
        Add(std::move(copy));
    }
}

void TEscherRecordList::SaveToStream(IDataStream& stream, const TSaveData& saveData, TBreakList& breaks) const {
    for (const auto& r : FItems)
        if (r) r->SaveToStream(stream, saveData, breaks);
}

// Records are destroyed from last to first, an order that clearing the vector in one call would
// not promise.
void TEscherRecordList::Clear() {
    while (!FItems.empty()) FItems.pop_back();
}

// Hands ownership to the caller and closes the gap. The record's Parent still points to its former
// container.
std::unique_ptr<TEscherRecord> TEscherRecordList::Extract(int32_t index) {
    if (index < 0 || index >= Count()) RaiseIndexOutOfBounds();
    auto r = std::move(FItems[static_cast<size_t>(index)]);
    FItems.erase(FItems.begin() + index);
    return r;
}

int64_t TEscherRecordList::TotalSizeNoSplit() const {
    int64_t total = 0;
    for (const auto& r : FItems) total += r->TotalSizeNoSplit();
    return total;
}

// ---------------------------------------------------------------------------------------------
// Container

// Trees are at most EscherMaxDepth deep (the loader checks), so the default recursion is safe.
TEscherContainerRecord::~TEscherContainerRecord() = default;

std::unique_ptr<TEscherRecord> TEscherContainerRecord::Clone() const {
    return std::unique_ptr<TEscherRecord>(new TEscherContainerRecord(*this, 0));
}

// The base copy comes first because it sets the link through which each child looks up its new
// parent. The children are then copied under the same stamp, level by level.
std::unique_ptr<TEscherRecord> TEscherContainerRecord::CopyTo(int32_t rowOffset, int32_t colOffset,
                                                              const TEscherCopyStamp& stamp,
                                                              TEscherDwgGroupCache* groupCache,
                                                              TEscherDwgCache* dwgCache) {
    auto copy = TEscherRecord::CopyTo(rowOffset, colOffset, stamp, groupCache, dwgCache);
    auto* container = static_cast<TEscherContainerRecord*>(copy.get());
    container->Children.CopyFrom(rowOffset, colOffset, stamp, groupCache, dwgCache, &Children, container);
    return copy;
}

bool TEscherContainerRecord::HasCrossSheetRefs() const {
    for (int32_t i = 0; i < Children.Count(); ++i)
        if (Children.Get(i)->HasCrossSheetRefs()) return true;
    return false;
}

TEscherRecord* TEscherContainerRecord::LastChild() const {
    TEscherRecord* last = Children.Last();
    if (!last) RaiseEscherLoad();
    return last;
}

// Follows the last child downwards, so the answer comes from the record at the end of the tree. An
// empty container waits for nothing and reports no kind.
bool TEscherContainerRecord::WaitingClientData(TClientType& kind) const {
    kind = ClientTypeNone;
    TEscherRecord* last = Children.Last();
    if (!last) return false;
    return last->WaitingClientData(kind);
}

// Takes the same path as WaitingClientData, so the data reaches the record that reported waiting.
// An empty container raises a load error.
void TEscherContainerRecord::AssignClientData(std::unique_ptr<TBaseClientData> data, bool copied) {
    LastChild()->AssignClientData(std::move(data), copied);
}

// Counts the header as well as the children: children of 40 bytes give 48, and SaveHeader takes
// the 8 off again to store 40.
int64_t TEscherContainerRecord::TotalSizeNoSplit() const {
    return TEscherRecordHeader::ByteSize + Children.TotalSizeNoSplit();
}

void TEscherContainerRecord::SaveToStream(IDataStream& stream, const TSaveData& saveData, TBreakList& breaks) const {
    SaveHeader(stream, breaks);
    Children.SaveToStream(stream, saveData, breaks);
}

// Header first, then the children in list order, exactly as SaveToStream writes them; another
// order would put the breaks at the wrong positions.
void TEscherContainerRecord::SplitRecords(const TSaveData* saveData, int64_t& chunkFill, int32_t prefixLength,
                                          int32_t continueId, TBreakList* breaks, int32_t& pendingId,
                                          int64_t& total) const {
    TEscherRecord::SplitRecords(saveData, chunkFill, prefixLength, continueId, breaks, pendingId, total);
    for (int32_t i = 0; i < Children.Count(); ++i)
        Children.Get(i)->SplitRecords(saveData, chunkFill, prefixLength, continueId, breaks, pendingId, total);
}

// ---------------------------------------------------------------------------------------------
// Data record

namespace {
// The first allocation of a body is capped: the rest is added as the bytes really arrive.
constexpr int64_t InitialBodyReserve = 1 << 20;
} // namespace

TEscherDataRecord::TEscherDataRecord(const TEscherRecordHeader& header, TEscherDwgGroupCache* groupCache,
                                     TEscherDwgCache* dwgCache, TEscherContainerRecord* parent)
    : TEscherRecord(header, groupCache, dwgCache, parent) {
    Data.reserve(static_cast<size_t>(std::min(Size, InitialBodyReserve)));
}

// Makes a finished record from bytes in memory, without parent or caches.
TEscherDataRecord::TEscherDataRecord(int32_t pre, int32_t id, const std::vector<uint8_t>& data)
    : TEscherRecord(TEscherRecordHeader::Create(pre, id, static_cast<int64_t>(data.size())), nullptr, nullptr,
                    nullptr),
      Data(data) {
    // The body is complete already; without this, SaveHeader would refuse the record as not fully
    // loaded.
    Loaded = static_cast<uint32_t>(Size);
}

std::unique_ptr<TEscherRecord> TEscherDataRecord::Clone() const {
    return std::unique_ptr<TEscherRecord>(new TEscherDataRecord(*this, 0));
}

std::unique_ptr<TEscherRecord> TEscherDataRecord::CopyTo(int32_t rowOffset, int32_t colOffset,
                                                         const TEscherCopyStamp& stamp,
                                                         TEscherDwgGroupCache* groupCache, TEscherDwgCache* dwgCache) {
    auto copy = TEscherRecord::CopyTo(rowOffset, colOffset, stamp, groupCache, dwgCache);
    static_cast<TEscherDataRecord*>(copy.get())->Data = Data;
    return copy;
}

// Writes the bytes in pieces that each fit the open chunk, with Check starting the next BIFF
// record at each boundary. With 10 bytes of room, a body of 25 is written as 10 and then 15 if the
// next chunk has room for them.
void TEscherDataRecord::SaveBytes(IDataStream& stream, TBreakList& breaks, std::span<const uint8_t> bytes) {
    while (!bytes.empty()) {
        breaks.Check(stream);
        const int64_t room = breaks.CurrentEnd() - stream.Position();
        // Without room the loop would make no progress, and a negative room would turn into a huge
        // length.
        if (room <= 0) RaiseInternal();
        const size_t n = static_cast<size_t>(std::min<int64_t>(room, static_cast<int64_t>(bytes.size())));
        stream.WriteBytes(bytes.first(n));
        bytes = bytes.subspan(n);
    }
}

void TEscherDataRecord::SaveToStream(IDataStream& stream, const TSaveData&, TBreakList& breaks) const {
    SaveHeader(stream, breaks);
    // SaveHeader has raised by now if the body was incomplete, so a partly read body is not
    // written.
    SaveBytes(stream, breaks, std::span<const uint8_t>(Data.data(), static_cast<size_t>(Size)));
}

void TEscherDataRecord::SplitRecords(const TSaveData* saveData, int64_t& chunkFill, int32_t prefixLength,
                                     int32_t continueId, TBreakList* breaks, int32_t& pendingId,
                                     int64_t& total) const {
    TEscherRecord::SplitRecords(saveData, chunkFill, prefixLength, continueId, breaks, pendingId, total);
    AddBytes(Size, chunkFill, prefixLength, continueId, breaks, total);
}

int32_t TEscherDataRecord::CompareRec(const TEscherRecord& other) const {
    if (int32_t c = TEscherRecord::CompareRec(other)) return c;
    const auto* o = dynamic_cast<const TEscherDataRecord*>(&other);
    if (!o) return 0;
    // The declared sizes are equal here, but the bytes held may be fewer, since a property table
    // drops them after parsing. The comparison stops at the shorter body, and bodies equal that
    // far count as equal.
    const size_t n = std::min({Data.size(), o->Data.size(), static_cast<size_t>(Size)});
    for (size_t i = 0; i < n; ++i)
        if (Data[i] != o->Data[i]) return Data[i] < o->Data[i] ? -1 : 1;
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Client records

TEscherClientDataRecord::TEscherClientDataRecord(const TEscherRecordHeader& header, TEscherDwgGroupCache* groupCache,
                                                 TEscherDwgCache* dwgCache, TEscherContainerRecord* parent)
    : TEscherDataRecord(header, groupCache, dwgCache, parent) {
    Register();
}

// Enters the record in its drawing's list of objects; a record without a drawing cache or such a
// list stays outside.
void TEscherClientDataRecord::Register() {
    if (DwgCache && DwgCache->Objects) DwgCache->Objects->Add(this);
}

TEscherClientDataRecord::~TEscherClientDataRecord() {
    // While the drawing cache is being torn down its lists are left alone; otherwise the record
    // leaves them, so they keep no pointer to a destroyed record.
    if (DwgCache && !DwgCache->TearingDown) {
        if (DwgCache->Objects) DwgCache->Objects->Remove(this);
        if (DwgCache->OptionButtons && ClientData) DwgCache->OptionButtons->Remove(this);
    }
}

std::unique_ptr<TEscherRecord> TEscherClientDataRecord::Clone() const {
    return std::unique_ptr<TEscherRecord>(new TEscherClientDataRecord(*this, 0));
}

std::unique_ptr<TEscherRecord> TEscherClientTextBoxRecord::Clone() const {
    return std::unique_ptr<TEscherRecord>(new TEscherClientTextBoxRecord(*this, 0));
}

std::unique_ptr<TEscherRecord> TEscherClientDataRecord::CopyTo(int32_t rowOffset, int32_t colOffset,
                                                               const TEscherCopyStamp& stamp,
                                                               TEscherDwgGroupCache* groupCache,
                                                               TEscherDwgCache* dwgCache) {
    auto copy = TEscherDataRecord::CopyTo(rowOffset, colOffset, stamp, groupCache, dwgCache);
    auto* c = static_cast<TEscherClientDataRecord*>(copy.get());
    // The base copy has set the target's caches by now, so the copy enters the object list of the
    // drawing it was copied to.
    c->Register();
    // The client data is cloned, not shared, and assigning it also updates the target drawing's
    // highest object id and option buttons.
    if (ClientData) c->AssignClientData(ClientData->CloneForSheet(stamp), true);
    return copy;
}

// True once the body is complete and nothing is attached yet. The kind is set in either case, so
// the return value has to be checked first.
bool TEscherClientDataRecord::WaitingClientData(TClientType& kind) const {
    kind = ClientTypeObject;
    return Loaded == Size && !ClientData;
}

// The same test as for an object record, but what is awaited is text.
bool TEscherClientTextBoxRecord::WaitingClientData(TClientType& kind) const {
    kind = ClientTypeText;
    return Loaded == Size && !ClientData;
}

void TEscherClientDataRecord::AssignClientData(std::unique_ptr<TBaseClientData> data, bool copied) {
    // Client data is attached once: a second assignment, or a null one, is a load error.
    if (ClientData || !data) RaiseEscherLoad();
    ClientData = std::move(data);
    if (!DwgCache) return;
    // The drawing keeps the highest object id seen, for loaded and copied objects alike.
    if (ClientData->ObjId() > DwgCache->MaxObjId) DwgCache->MaxObjId = ClientData->ObjId();
    if (DwgCache->OptionButtons && ClientData->ClientType() == ClientTypeObject)
        DwgCache->OptionButtons->Add(this, copied);
}

void TEscherClientDataRecord::SaveToStream(IDataStream& stream, const TSaveData& saveData, TBreakList& breaks) const {
    TEscherDataRecord::SaveToStream(stream, saveData, breaks);
    if (!ClientData) return;
    const int64_t before = stream.Position();
    ClientData->SaveToStream(stream, saveData);
    // The break ends were computed without the client bytes. Moving the offset by their length
    // keeps the later ends right; otherwise the next Check would find the position past the end
    // and raise.
    breaks.AddToOffset(stream.Position() - before);
}

void TEscherClientDataRecord::SplitRecords(const TSaveData* saveData, int64_t& chunkFill, int32_t prefixLength,
                                           int32_t continueId, TBreakList* breaks, int32_t& pendingId,
                                           int64_t& total) const {
    TEscherDataRecord::SplitRecords(saveData, chunkFill, prefixLength, continueId, breaks, pendingId, total);
    if (!ClientData) return;
    total += ClientData->TotalSize();
    // The client data's own records interrupt the drawing, so any escher record after it must
    // begin a new Drawing record instead of continuing the old chunk.
    pendingId = EscherBiffIds::Drawing;
}

// Chooses the class by the container flag first and the id second. An unknown id becomes a plain
// container or a plain data record, so its content is kept and can be written back.
std::unique_ptr<TEscherRecord> CreateEscherRecord(const TEscherRecordHeader& header, TEscherDwgGroupCache* groupCache,
                                                  TEscherDwgCache* dwgCache, TEscherContainerRecord* parent,
                                                  bool hasPrefix, bool isChart) {
    auto* g = groupCache;
    auto* d = dwgCache;
    if (header.IsContainer()) {
        switch (header.Id) {
        case EscherIds::BStoreContainer: return std::make_unique<TEscherBStoreRecord>(header, g, d, parent);
        case EscherIds::SpgrContainer: return std::make_unique<TEscherSpgrContainerRecord>(header, g, d, parent);
        case EscherIds::SpContainer: return std::make_unique<TEscherSpContainerRecord>(header, g, d, parent);
        case EscherIds::SolverContainer: return std::make_unique<TEscherSolverContainerRecord>(header, g, d, parent);
        default: return std::make_unique<TEscherContainerRecord>(header, g, d, parent);
        }
    }
    switch (header.Id) {
    case EscherIds::Dgg: return std::make_unique<TEscherDggRecord>(header, g, d, parent);
    case EscherIds::BSE: return std::make_unique<TEscherBSERecord>(header, g, d, parent);
    case EscherIds::Dg: return std::make_unique<TEscherDgRecord>(header, g, d, parent);
    case EscherIds::Spgr: return std::make_unique<TEscherSpgrRecord>(header, g, d, parent);
    case EscherIds::Sp: return std::make_unique<TEscherSpRecord>(header, g, d, parent);
    case EscherIds::OPT: return std::make_unique<TEscherOPTRecord>(header, g, d, parent);
    case EscherIds::ClientTextbox: return std::make_unique<TEscherClientTextBoxRecord>(header, g, d, parent);
    case EscherIds::ChildAnchor: return std::make_unique<TEscherChildAnchorRecord>(header, g, d, parent);
    // The same id has two forms: hasPrefix selects the header anchor, otherwise it is an image
    // anchor, which also needs to know whether it lies in a chart.
    case EscherIds::ClientAnchor:
        if (hasPrefix) return std::make_unique<TEscherHeaderAnchorRecord>(header, g, d, parent);
        return std::make_unique<TEscherImageAnchorRecord>(header, g, d, parent, isChart);
    case EscherIds::ClientData: return std::make_unique<TEscherClientDataRecord>(header, g, d, parent);
    case EscherIds::ConnectorRule: return std::make_unique<TEscherConnectorRuleRecord>(header, g, d, parent);
    case EscherIds::AlignRule: return std::make_unique<TEscherAlignRuleRecord>(header, g, d, parent);
    case EscherIds::ArcRule:
    case EscherIds::CalloutRule: return std::make_unique<TEscherSingleShapeRuleRecord>(header, g, d, parent);
    case EscherTertiaryOptId: {
        // The shape's DrawingML definition goes to the property table right before it.
        const int32_t count = parent ? parent->Children.Count() : 0;
        // The last child is the preceding record as long as the new one has not been added to the
        // parent yet. If it is not a property table, opt is null.
        auto* opt = count > 0 ? dynamic_cast<TEscherOPTRecord*>(parent->Children.Get(count - 1)) : nullptr;
        return std::make_unique<TEscherXlsxShapeRecord>(header, g, d, parent, opt);
    }
    default: return std::make_unique<TEscherDataRecord>(header, g, d, parent);
    }
}

// ---------------------------------------------------------------------------------------------
// Break list and tree saving

TBreakList::TBreakList(int64_t offset, std::vector<uint8_t> prefix) : Offset(offset), Prefix(std::move(prefix)) {
    // Copied from the member, because the parameter has been moved from. Continuations differ from
    // the first prefix in the byte at offset 12, and a prefix of 12 bytes or fewer is repeated
    // unchanged.
    ContinuationPrefix = Prefix;
    if (ContinuationPrefix.size() > 12) ContinuationPrefix[12] = 6;
}

// Id names the BIFF record that starts at this break, while size is that of the chunk ending
// there. The first break has nothing before it and so no prefix. With a 10-byte prefix, sizes 0,
// 100 and 40 are stored as 0, 110 and 50, with ends at 0, 110 and 160.
void TBreakList::AddBreak(int32_t id, int64_t size) {
    TRBreak b;
    b.Id = id;
    b.Size = Breaks.empty() ? size : size + static_cast<int64_t>(Prefix.size());
    b.End = b.Size + (Breaks.empty() ? 0 : Breaks.back().End);
    Breaks.push_back(b);
}

// Ends leave out the BIFF headers, so 4 bytes are added for each one written so far: an end of 160
// at Current 2 lies 168 bytes after the offset.
int64_t TBreakList::CurrentEnd() const {
    if (Current < 0 || Current >= static_cast<int32_t>(Breaks.size())) RaiseInternal();
    return Offset + Breaks[static_cast<size_t>(Current)].End + 4LL * Current;
}

int32_t TBreakList::CurrentId() const {
    if (Current < 0 || Current >= static_cast<int32_t>(Breaks.size())) RaiseInternal();
    return Breaks[static_cast<size_t>(Current)].Id;
}

// A record's size is stored with the break that ends it, hence the look one entry ahead.
int64_t TBreakList::NextSize() const {
    if (Current + 1 < 0 || Current + 1 >= static_cast<int32_t>(Breaks.size())) RaiseInternal();
    return Breaks[static_cast<size_t>(Current) + 1].Size;
}

// To be called before writing: it does nothing inside a chunk, and exactly at its end writes the
// next BIFF header and prefix. A position past the end means the two passes disagree, and raises.
void TBreakList::Check(IDataStream& stream) {
    const int64_t end = CurrentEnd();
    const int64_t pos = stream.Position();
    if (pos > end) RaiseInternal();
    if (pos < end) return;
    const int64_t size = NextSize();
    if (size < 0 || size > 0xFFFF) RaiseInternal();
    stream.WriteHeader(static_cast<uint16_t>(CurrentId()), static_cast<uint16_t>(size));
    const auto& prefix = CurrentPrefix();
    if (!prefix.empty()) stream.WriteBytes(prefix);
    Advance();
}

// The number of bytes SaveEscherTree would write, found by the same counting pass without a break
// list. The total starts with the first prefix, as the splitting adds prefixes just for
// continuations.
int64_t EscherTreeSavedSize(const TEscherRecord& root, int32_t recordId, int32_t prefixLength) {
    int64_t chunkFill = 0;
    int32_t pendingId = recordId;
    int64_t total = prefixLength;
    // Header images continue in further records of their own id; other drawings use the CONTINUE
    // record.
    const int32_t continueId = recordId == EscherBiffIds::HeaderImage ? EscherBiffIds::HeaderImage : 0x003C;
    root.SplitRecords(nullptr, chunkFill, prefixLength, continueId, nullptr, pendingId, total);
    return total;
}

void SaveEscherTree(IDataStream& stream, const TSaveData& saveData, const TEscherRecord& root, int32_t recordId,
                    std::vector<uint8_t> prefix) {
    // Taken before the prefix is moved into the break list, which would leave it empty.
    const auto prefixLength = static_cast<int32_t>(prefix.size());
    TBreakList breaks(stream.Position(), std::move(prefix));
    int64_t chunkFill = 0;
    int32_t pendingId = recordId;
    int64_t total = prefixLength;
    const int32_t continueId = recordId == EscherBiffIds::HeaderImage ? EscherBiffIds::HeaderImage : 0x003C;
    root.SplitRecords(&saveData, chunkFill, prefixLength, continueId, &breaks, pendingId, total);
    // Closes the last chunk, so that the record opened before it finds its size. Its id 0 is not
    // written, because nothing follows to reach past that end.
    breaks.AddBreak(0, chunkFill);
    root.SaveToStream(stream, saveData, breaks);
}

} // namespace tabulo
