/*
 * Hands out drawing and shape ids for a workbook's drawings and stores, compares, builds and
 * extracts their pictures. The Dgg atom owns the table of id clusters, 1024 ids each; a sheet's Dg
 * atom asks it for new ids and gives its clusters back when freed. The two reach each other
 * through the drawing group's context, in which the Dgg and the picture store register themselves
 * on creation. Picture entries count their references and leave the store when the last one is
 * released. Building an entry and saving its picture are mirror images, so a change to the byte
 * layout in one has to be made in the other.
 */
#include "Source/XlsAdapter/Drawing/EscherGroupRecords.h"

#include <algorithm>
#include <cstring>

#include "Platform/Compression/RawDeflate.h"
#include "Platform/Compression/RawInflate.h"
#include "Platform/Crypto/Crypto.h"
#include "Source/Core/Foundation/BitOps.h"
#include "Source/Core/Foundation/Errors.h"
#include "Source/XlsAdapter/Drawing/EscherCaches.h"

namespace tabulo {

namespace {

constexpr uint32_t PlaceableKey = 0x9AC6CDD7;
// A store entry is this header, then a name whose length is in byte 33, then the picture record
// with its own 8-byte header.
constexpr int64_t BseHeaderSize = 36;

// Reads past the end give 0, so a truncated atom behaves as if its missing fields were zero
// instead of failing.
uint32_t U32At(std::span<const uint8_t> d, int64_t offset) {
    if (offset < 0 || static_cast<uint64_t>(offset) + 4 > d.size()) return 0;
    return BitOps::GetCardinal(d, offset);
}
int32_t I32At(std::span<const uint8_t> d, int64_t offset) { return static_cast<int32_t>(U32At(d, offset)); }
// The result is signed because the bounds of a placeable metafile can be negative.
int16_t I16At(std::span<const uint8_t> d, int64_t offset) {
    if (offset < 0 || static_cast<uint64_t>(offset) + 2 > d.size()) return 0;
    return static_cast<int16_t>(BitOps::GetWord(d, offset));
}

// Writes the low byte first, whatever the byte order of the machine.
void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void PutU16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Dgg

TEscherDggRecord::TEscherDggRecord(const TEscherRecordHeader& header, TEscherDwgGroupCache* groupCache,
                                   TEscherDwgCache* dwgCache, TEscherContainerRecord* parent)
    : TEscherDataRecord(header, groupCache, dwgCache, parent) {
    Register();
}

// Without a group context the atom stays unregistered. When a second Dgg raises the error, its
// constructor has not finished, so its destructor does not run and the first one keeps the slot.
void TEscherDggRecord::Register() {
    if (!DwgGroupCache) return;
    if (DwgGroupCache->Dgg) XlsMessages::RaiseError(TXlsErr::EscherDuplicatedDgg);
    DwgGroupCache->Dgg = this;
}

TEscherDggRecord::~TEscherDggRecord() {
    if (DwgGroupCache && DwgGroupCache->Dgg == this) DwgGroupCache->Dgg = nullptr;
}

// Starts with a 16-byte body and no clusters. The cluster count is stored one too high by format,
// so the 1 at offset 4 means none.
std::unique_ptr<TEscherDggRecord> TEscherDggRecord::CreateNew(TEscherDwgGroupCache* groupCache,
                                                              TEscherContainerRecord* parent,
                                                              TEscherDwgCache* dwgCache) {
    auto r = std::make_unique<TEscherDggRecord>(TEscherRecordHeader::Create(0, EscherIds::Dgg, 16), groupCache,
                                                dwgCache, parent);
    r->Data.assign(16, 0);
    r->Loaded = 16;
    r->Set(0, 2);
    r->Set(4, 1);
    return r;
}

std::unique_ptr<TEscherRecord> TEscherDggRecord::Clone() const {
    return std::unique_ptr<TEscherRecord>(new TEscherDggRecord(*this, 0));
}

uint32_t TEscherDggRecord::Get(int64_t offset) const { return U32At(Data, offset); }

// A write that does not fit in the body is dropped; code that needs room has to resize Data first,
// as AppendCluster does.
void TEscherDggRecord::Set(int64_t offset, uint32_t value) {
    if (offset >= 0 && static_cast<uint64_t>(offset) + 4 <= Data.size()) BitOps::SetCardinal(Data, offset, value);
}

uint32_t TEscherDggRecord::ClusterCount() const {
    // The stored count may claim more clusters than the body holds.
    const uint32_t stored = Get(4) > 0 ? Get(4) - 1 : 0;
    // Each cluster takes 8 bytes after the 16 fixed ones: a 40-byte body holds 3, so a stored
    // count of 10 (9 clusters) is cut to 3.
    const uint64_t held = Data.size() > 16 ? (Data.size() - 16) / 8 : 0;
    return static_cast<uint32_t>(std::min<uint64_t>(stored, held));
}

// Cluster n has its drawing id at 16 + 8(n - 1) and its used count 4 bytes later. With two
// clusters present n is 3, the body grows to 40 bytes, the fields go to 32 and 36, and the stored
// count becomes 4. Size and Loaded must follow Data.
uint32_t TEscherDggRecord::AppendCluster(uint32_t drawingId, uint32_t cspidCur) {
    // Clusters follow the ones the body holds, whatever the stored count said.
    const uint32_t n = ClusterCount() + 1;
    Data.resize(16 + static_cast<size_t>(n) * 8, 0);
    Size = static_cast<int64_t>(Data.size());
    Loaded = Size;
    Set(4, n + 1);
    Set(16 + 8 * (int64_t(n) - 1), drawingId);
    Set(20 + 8 * (int64_t(n) - 1), cspidCur);
    return n;
}

// The new id is one above the highest in the table, and the first cluster without a drawing is
// reused before the table grows. Clusters owned by 1, 0 and 3 give drawing 4 the second cluster
// and first shape id 2048.
void TEscherDggRecord::AddNewDrawing(uint32_t& drawingId, uint32_t& firstShapeId) {
    const uint32_t count = ClusterCount();
    uint32_t maxId = 0, freeCluster = 0;
    for (uint32_t n = 1; n <= count; ++n) {
        maxId = std::max(maxId, ClusterDrawing(n));
        if (freeCluster == 0 && ClusterDrawing(n) == 0) freeCluster = n;
    }
    drawingId = maxId + 1;
    if (freeCluster == 0)
        freeCluster = AppendCluster(drawingId, 0);
    else {
        Set(16 + 8 * (int64_t(freeCluster) - 1), drawingId);
        Set(20 + 8 * (int64_t(freeCluster) - 1), 0);
    }
    firstShapeId = freeCluster * 1024;
    SetDrawingCount(DrawingCount() + 1);
}

// Walks back from the end to the drawing's own last cluster and remembers the lowest free one
// behind it, so the ids of a drawing keep growing. For drawing 5 and owners 5, 0, 0 the loop stops
// at cluster 1 and takes cluster 2, returning 2048.
uint32_t TEscherDggRecord::AddCluster(uint32_t drawingId, uint32_t cspidCur) {
    uint32_t freeCluster = 0;
    for (uint32_t n = ClusterCount(); n >= 1; --n) {
        if (ClusterDrawing(n) == drawingId) break;
        if (ClusterDrawing(n) == 0) freeCluster = n;
    }
    if (freeCluster == 0) return AppendCluster(drawingId, cspidCur) * 1024;
    Set(16 + 8 * (int64_t(freeCluster) - 1), drawingId);
    Set(20 + 8 * (int64_t(freeCluster) - 1), cspidCur);
    return freeCluster * 1024;
}

// The last shape id names the cluster to continue in: after 2050, cluster 2 with 3 ids used gives
// 2051 and its count becomes 4. A cluster that is full, out of range or owned by another drawing
// leads to a new one.
uint32_t TEscherDggRecord::NewShapeId(uint32_t drawingId, uint32_t lastShapeId) {
    const uint32_t n = lastShapeId / 1024;
    uint32_t id;
    if (n >= 1 && n <= ClusterCount() && ClusterDrawing(n) == drawingId && ClusterUsed(n) < 1024) {
        id = n * 1024 + ClusterUsed(n);
        Set(20 + 8 * (int64_t(n) - 1), ClusterUsed(n) + 1);
    } else {
        // The new cluster starts with one used id because its first id is the one returned here.
        id = AddCluster(drawingId, 1);
    }
    Set(8, ShapesSaved() + 1);
    // The stored maximum is one above the highest id handed out, and it is not lowered when shapes
    // go.
    if (SpidMax() < id + 1) Set(0, id + 1);
    return id;
}

// Clusters are marked free by drawing id 0 but stay in the table, since a cluster's position
// determines its shape ids and removing one would shift those of the clusters behind it.
void TEscherDggRecord::RemoveDrawing(uint32_t drawingId) {
    for (uint32_t n = 1; n <= ClusterCount(); ++n)
        if (ClusterDrawing(n) == drawingId) Set(16 + 8 * (int64_t(n) - 1), 0);
    if (DrawingCount() > 0) SetDrawingCount(DrawingCount() - 1);
}

// Lowers just the workbook's shape count, stopping at 0; the id stays used in its cluster.
void TEscherDggRecord::ShapeDeleted() {
    if (ShapesSaved() > 0) Set(8, ShapesSaved() - 1);
}

// ---------------------------------------------------------------------------------------------
// Dg

TEscherDgRecord::TEscherDgRecord(const TEscherRecordHeader& header, TEscherDwgGroupCache* groupCache,
                                 TEscherDwgCache* dwgCache, TEscherContainerRecord* parent)
    : TEscherDataRecord(header, groupCache, dwgCache, parent) {
    Register();
}

// Works like the Dgg's registration, one atom per sheet drawing. A rejected duplicate does not
// reach the destructor below, so it does not free the clusters of the drawing whose id it carries.
void TEscherDgRecord::Register() {
    if (!DwgCache) return;
    if (DwgCache->Dg) XlsMessages::RaiseError(TXlsErr::EscherDuplicatedDg);
    DwgCache->Dg = this;
}

// The drawing id is the header's instance. A Dgg that went first has cleared its slot, and then
// there is no table left to update.
TEscherDgRecord::~TEscherDgRecord() {
    if (DwgCache && DwgCache->Dg == this) DwgCache->Dg = nullptr;
    if (DwgGroupCache && DwgGroupCache->Dgg) DwgGroupCache->Dgg->RemoveDrawing(static_cast<uint32_t>(Instance()));
}

std::unique_ptr<TEscherDgRecord> TEscherDgRecord::CreateNew(uint32_t drawingId, TEscherContainerRecord* parent,
                                                            TEscherDwgGroupCache* groupCache,
                                                            TEscherDwgCache* dwgCache, uint32_t lastShapeId,
                                                            uint32_t shapeCount) {
    // The drawing id goes into the upper 12 bits of the header's first word, where Instance()
    // finds it again: id 3 is written as 0x30.
    auto r = std::make_unique<TEscherDgRecord>(
        TEscherRecordHeader::Create(static_cast<int64_t>(drawingId & 0xFFF) << 4, EscherIds::Dg, 8), groupCache,
        dwgCache, parent);
    r->Data.assign(8, 0);
    r->Loaded = 8;
    BitOps::SetCardinal(r->Data, 0, shapeCount);
    BitOps::SetCardinal(r->Data, 4, int64_t(lastShapeId) + 1);
    return r;
}

std::unique_ptr<TEscherRecord> TEscherDgRecord::Clone() const {
    return std::unique_ptr<TEscherRecord>(new TEscherDgRecord(*this, 0));
}

uint32_t TEscherDgRecord::ShapeCount() const { return U32At(Data, 0); }
uint32_t TEscherDgRecord::LastShapeId() const { return U32At(Data, 4); }

// The Dgg chooses the id when there is one; otherwise it is the last id plus one. The id is stored
// as the new last id so that the next call continues in the same cluster.
uint32_t TEscherDgRecord::NewShapeId() {
    if (Data.size() < 8) XlsMessages::RaiseError(TXlsErr::ErrorProcessingEscher);
    BitOps::SetCardinal(Data, 0, int64_t(ShapeCount()) + 1);
    uint32_t id = LastShapeId() + 1;
    if (DwgGroupCache && DwgGroupCache->Dgg)
        id = DwgGroupCache->Dgg->NewShapeId(static_cast<uint32_t>(Instance()), LastShapeId());
    BitOps::SetCardinal(Data, 4, id);
    return id;
}

// The count is kept both here and for the workbook, so both are lowered.
void TEscherDgRecord::ShapeDeleted() {
    if (Data.size() >= 8 && ShapeCount() > 0) BitOps::SetCardinal(Data, 0, int64_t(ShapeCount()) - 1);
    if (DwgGroupCache && DwgGroupCache->Dgg) DwgGroupCache->Dgg->ShapeDeleted();
}

// ---------------------------------------------------------------------------------------------
// Picture store

TEscherBStoreRecord::TEscherBStoreRecord(const TEscherRecordHeader& header, TEscherDwgGroupCache* groupCache,
                                         TEscherDwgCache* dwgCache, TEscherContainerRecord* parent)
    : TEscherContainerRecord(header, groupCache, dwgCache, parent) {
    Register();
}

void TEscherBStoreRecord::Register() {
    if (!DwgGroupCache) return;
    if (DwgGroupCache->BStore) XlsMessages::RaiseError(TXlsErr::EscherDuplicatedBStore);
    DwgGroupCache->BStore = this;
}

// The entries are freed first, while the context still points to this store; the slot is emptied
// after that.
TEscherBStoreRecord::~TEscherBStoreRecord() {
    Children.Clear();
    if (DwgGroupCache && DwgGroupCache->BStore == this) DwgGroupCache->BStore = nullptr;
}

std::unique_ptr<TEscherRecord> TEscherBStoreRecord::Clone() const {
    return std::unique_ptr<TEscherRecord>(new TEscherBStoreRecord(*this, 0));
}

// Positions are 1-based, so the entry at position p is Entry(p - 1). A child that is not a store
// entry raises the load error.
void TEscherBStoreRecord::Renumber() {
    for (int32_t i = 0; i < Children.Count(); ++i) {
        auto* bse = dynamic_cast<TEscherBSERecord*>(Children.Get(i));
        if (!bse) XlsMessages::RaiseError(TXlsErr::ErrorLoadingEscher);
        bse->BStorePos = i + 1;
    }
}

// The index is 0-based; null stands for an index out of range as well as for a child of another
// type.
TEscherBSERecord* TEscherBStoreRecord::Entry(int32_t index) const {
    if (index < 0 || index >= Children.Count()) return nullptr;
    return dynamic_cast<TEscherBSERecord*>(Children.Get(index));
}

std::unique_ptr<TEscherRecord> TEscherBSERecord::Clone() const {
    return std::unique_ptr<TEscherRecord>(new TEscherBSERecord(*this, 0));
}

std::unique_ptr<TEscherRecord> TEscherBSERecord::CopyTo(int32_t rowOffset, int32_t colOffset,
                                                        const TEscherCopyStamp& stamp,
                                                        TEscherDwgGroupCache* groupCache, TEscherDwgCache* dwgCache) {
    auto copy = TEscherDataRecord::CopyTo(rowOffset, colOffset, stamp, groupCache, dwgCache);
    auto* bse = static_cast<TEscherBSERecord*>(copy.get());
    // Nothing refers to the copy yet, so its reference count starts at 0 and not at that of the
    // source.
    if (bse->Data.size() >= 28) BitOps::SetCardinal(bse->Data, 24, 0);
    return copy;
}

// Compares the size, then the 16 digest bytes at 2 to 17, then the picture bytes. The kind bytes
// and the reference count at 24 are left out, so an entry used five times still equals an unused
// one with the same picture.
int32_t TEscherBSERecord::CompareRec(const TEscherRecord& other) const {
    const auto* o = dynamic_cast<const TEscherBSERecord*>(&other);
    if (!o) return TEscherDataRecord::CompareRec(other);
    if (Size != o->Size) return Size < o->Size ? -1 : 1;
    for (size_t i = 2; i < 18; ++i) {
        const uint8_t a = i < Data.size() ? Data[i] : 0, b = i < o->Data.size() ? o->Data[i] : 0;
        if (a != b) return a < b ? -1 : 1;
    }
    // The names may differ; the pictures after them decide.
    const size_t from = BseHeaderSize + (Data.size() > 33 ? Data[33] : 0);
    const size_t n = std::min(Data.size(), o->Data.size());
    for (size_t i = from; i < n; ++i)
        if (Data[i] != o->Data[i]) return Data[i] < o->Data[i] ? -1 : 1;
    return 0;
}

uint32_t TEscherBSERecord::RefCount() const { return U32At(Data, 24); }

void TEscherBSERecord::AddRef() {
    if (Data.size() >= 28) BitOps::SetCardinal(Data, 24, int64_t(RefCount()) + 1);
}

// With a count of 2 the entry stays and has 1 left; with 1 or 0 it leaves the store. Remove comes
// last because the entry may not outlive it.
void TEscherBSERecord::Release() {
    if (Data.size() < 28) return;
    const uint32_t count = RefCount();
    if (count > 0) BitOps::SetCardinal(Data, 24, int64_t(count) - 1);
    if (count <= 1 && DwgGroupCache && DwgGroupCache->BStore) DwgGroupCache->BStore->Children.Remove(this);
}

TXlsImgType TEscherBSERecord::PictureKind() const {
    // The picture record says what it holds. btWin32 may name another kind: a workbook saved on a
    // Macintosh stores its QuickDraw pictures with the metafile kind Windows should convert them to.
    const size_t pic = BseHeaderSize + (Data.size() > 33 ? Data[33] : 0);
    if (pic + 4 <= Data.size()) {
        const TXlsImgType stored = PictureKindOfBlipRecord(static_cast<int32_t>(BitOps::GetWord(Data, int64_t(pic) + 2)));
        if (stored != TXlsImgType::Unknown) return stored;
    }
    // Reached when the picture record is missing or of an unknown type; an entry without data ends
    // as Unknown.
    switch (Data.empty() ? 0 : Data[0]) {
    case 2: return TXlsImgType::Emf;
    case 3: return TXlsImgType::Wmf;
    case 4: return TXlsImgType::Pict;
    case 5: return TXlsImgType::Jpeg;
    case 6: return TXlsImgType::Png;
    case 7: return TXlsImgType::Bmp;
    case 17: return TXlsImgType::Tiff;
    default: return TXlsImgType::Unknown;
    }
}

// Two record types stand for JPEG; BlipRecordTypeOfPicture writes the first of them.
TXlsImgType PictureKindOfBlipRecord(int32_t recordType) {
    switch (recordType) {
    case 0xF01A: return TXlsImgType::Emf;
    case 0xF01B: return TXlsImgType::Wmf;
    case 0xF01C: return TXlsImgType::Pict;
    case 0xF01D:
    case 0xF02A: return TXlsImgType::Jpeg;
    case 0xF01E: return TXlsImgType::Png;
    case 0xF01F: return TXlsImgType::Bmp;
    case 0xF029: return TXlsImgType::Tiff;
    default: return TXlsImgType::Unknown;
    }
}

// The record header must already carry the final size, since the parts are checked against it:
// without a name, a body of 1000 bytes needs a Size of 1044. The arguments' own lengths are
// checked first because byte 33 is read next.
void TEscherBSERecord::SetPictureData(std::span<const uint8_t> header36, std::span<const uint8_t> pictureHeader8,
                                      std::span<const uint8_t> body) {
    if (header36.size() != BseHeaderSize || pictureHeader8.size() != 8) XlsMessages::RaiseError(TXlsErr::InternalError);
    const int64_t nameLength = header36[33];
    if (Size != static_cast<int64_t>(body.size()) + nameLength + BseHeaderSize + 8)
        XlsMessages::RaiseError(TXlsErr::InternalError);
    // The bytes of a name are not passed in, so their place stays zero.
    Data.assign(static_cast<size_t>(Size), 0);
    std::memcpy(Data.data(), header36.data(), header36.size());
    std::memcpy(Data.data() + BseHeaderSize + nameLength, pictureHeader8.data(), 8);
    if (!body.empty()) std::memcpy(Data.data() + BseHeaderSize + nameLength + 8, body.data(), body.size());
    Loaded = Size;
}

namespace {

// Inflated pictures are bounded: a declared size beyond this is not believed.
constexpr size_t MaxInflatedPicture = size_t(256) << 20;

// The metafile at header inflated; a WMF gets the placeable header its store entry left out.
std::vector<uint8_t> WriteMetafile(std::span<const uint8_t> d, size_t header, bool placeable) {
    std::vector<uint8_t> out;
    if (placeable) {
        // The store keeps the bounds as 32-bit fields after the uncompressed size, while the
        // placeable header has 16-bit ones, so the low halves are taken. A field beyond the record
        // gets the given default.
        const auto bound = [&](int64_t offset, int16_t missing) {
            return header + offset + 4 <= d.size() ? static_cast<uint16_t>(I32At(d, int64_t(header) + offset))
                                                   : static_cast<uint16_t>(missing);
        };
        PutU32(out, PlaceableKey);
        PutU16(out, 0);
        PutU16(out, bound(4, 0));
        PutU16(out, bound(8, 0));
        PutU16(out, bound(12, 4095));
        PutU16(out, bound(16, 4095));
        PutU16(out, 96);
        PutU32(out, 0);
        // The checksum is the XOR of the ten words written so far; with it the placeable header is
        // 22 bytes long.
        uint16_t check = 0;
        for (size_t i = 0; i < 20; i += 2) check ^= static_cast<uint16_t>(out[i] | (out[i + 1] << 8));
        PutU16(out, check);
    }
    // The metafile header is 34 bytes: size 4, bounds 16, extent 8, stored size 4, compression and
    // filter 1 each. If it is cut short, a WMF returns with just its placeable header and the
    // other kinds return empty.
    if (header + 34 > d.size()) return out;
    const auto data = d.subspan(header + 34);
    // A compression byte of 0 means deflated; with any other value the bytes are copied as they
    // are.
    if (d[header + 32] != 0) {
        out.insert(out.end(), data.begin(), data.end());
        return out;
    }
    // A zlib stream: its 2-byte header and its checksum are not verified.
    if (data.size() < 2) throw EDecompressionError(u"Decompression error");
    const uint32_t declared = U32At(d, int64_t(header));
    // The declared size limits the output, itself held to 256 MB; a declared 0 counts as unknown
    // and gets the full limit.
    const size_t cap = std::min<size_t>(declared > 0 ? declared : MaxInflatedPicture, MaxInflatedPicture);
    TRawInflater inflater;
    uint8_t buffer[4192];
    size_t pos = 2;
    for (;;) {
        const auto status = inflater.Inflate(data.data() + pos, data.size() - pos, buffer, sizeof buffer);
        pos += inflater.Consumed();
        out.insert(out.end(), buffer, buffer + inflater.Produced());
        if (status == TRawInflater::TStatus::StreamEnd) break;
        if (status == TRawInflater::TStatus::Error) throw EDecompressionError(inflater.ErrorText());
        // The 22 extra bytes leave room for the placeable header already in out. As the test
        // follows each buffer, the output passes the limit by at most 4192 bytes.
        if (out.size() > cap + 22) throw EDecompressionError(u"Decompression error");
        // Neither input nor output moved: the stream ends before its final block.
        if (inflater.Consumed() == 0 && inflater.Produced() == 0) throw EDecompressionError(u"Decompression error");
    }
    return out;
}

} // namespace

// kind is set even when the entry is too short for a picture record and the result is empty.
std::vector<uint8_t> TEscherBSERecord::SavePicture(TXlsImgType& kind) const {
    kind = PictureKind();
    const size_t nameLength = Data.size() > 33 ? Data[33] : 0;
    const size_t pic = BseHeaderSize + nameLength;
    if (pic + 8 > Data.size()) return {};
    return SaveBlipPicture(std::span<const uint8_t>(Data).subspan(pic), kind);
}

std::vector<uint8_t> SaveBlipPicture(std::span<const uint8_t> blip, TXlsImgType kind) {
    if (blip.size() < 8) return {};
    const uint32_t pre = static_cast<uint32_t>(blip[0]) | static_cast<uint32_t>(blip[1]) << 8;
    const uint64_t length = static_cast<uint32_t>(blip[4]) | static_cast<uint32_t>(blip[5]) << 8 |
                            static_cast<uint32_t>(blip[6]) << 16 | static_cast<uint32_t>(blip[7]) << 24;
    // A length beyond the bytes present is cut to them, so a truncated picture is still returned
    // as far as it goes.
    const auto record = blip.subspan(8, static_cast<size_t>(std::min<uint64_t>(length, blip.size() - 8)));
    // The picture follows a 16-byte digest, a second one if the instance says so, and a tag byte
    // for bitmaps. A PNG with instance bits 0x6E00 starts at 17, one with 0x6E10 at 33.
    size_t start = 16;
    if (kind == TXlsImgType::Jpeg || kind == TXlsImgType::Png || kind == TXlsImgType::Bmp || kind == TXlsImgType::Tiff)
        start += 1;
    // The low four bits are the record version and take no part in the comparison.
    const uint32_t inst = pre & 0xFFF0;
    bool secondId = false;
    switch (kind) {
    case TXlsImgType::Emf: secondId = inst == 0x3D50; break;
    case TXlsImgType::Wmf: secondId = inst == 0x2170; break;
    case TXlsImgType::Jpeg: secondId = inst == 0x46B0 || inst == 0x6E30; break;
    case TXlsImgType::Png: secondId = inst == 0x6E10; break;
    case TXlsImgType::Bmp: secondId = inst == 0x7A90; break;
    case TXlsImgType::Pict: secondId = inst == 0x5430; break;
    case TXlsImgType::Tiff: secondId = inst == 0x6E50; break;
    default: break;
    }
    if (secondId) start += 16;
    if (kind == TXlsImgType::Emf || kind == TXlsImgType::Wmf || kind == TXlsImgType::Pict) {
        // The metafile header comes where the tag byte of bitmaps would; a QuickDraw picture is
        // stored (and compressed) as the metafiles are.
        if (start > record.size()) return {};
        return WriteMetafile(record, start, kind == TXlsImgType::Wmf);
    }
    if (start > record.size()) return {};
    const auto picture = record.subspan(start);
    // The store holds a bitmap without its file header, so that has to be put back.
    if (kind == TXlsImgType::Bmp) return ImageUtils::DibToBmp(picture, 0);
    return std::vector<uint8_t>(picture.begin(), picture.end());
}

// ---------------------------------------------------------------------------------------------
// Building entries

int32_t BlipTypeOfPicture(TXlsImgType kind) {
    switch (kind) {
    case TXlsImgType::Emf: return 2;
    case TXlsImgType::Wmf: return 3;
    case TXlsImgType::Jpeg: return 5;
    case TXlsImgType::Png: return 6;
    case TXlsImgType::Bmp: return 7;
    case TXlsImgType::Pict: return 4;
    default: return 1;
    }
}

// These must agree with PictureKindOfBlipRecord, which PictureKind trusts before byte 0.
int32_t BlipRecordTypeOfPicture(TXlsImgType kind) {
    switch (kind) {
    case TXlsImgType::Emf: return 0xF01A;
    case TXlsImgType::Wmf: return 0xF01B;
    case TXlsImgType::Jpeg: return 0xF01D;
    case TXlsImgType::Png: return 0xF01E;
    case TXlsImgType::Bmp: return 0xF01F;
    case TXlsImgType::Pict: return 0xF01C;
    default: return 0xF019;
    }
}

// Shifted left by 4 these become the instance bits that SaveBlipPicture tests. They are the forms
// with a single digest, as BuildBlipStoreEntry writes just one: JPEG gives 0x46A0, not 0x46B0.
int32_t BlipSignatureOfPicture(TXlsImgType kind) {
    switch (kind) {
    case TXlsImgType::Emf: return 0x3D4;
    case TXlsImgType::Wmf: return 0x216;
    case TXlsImgType::Jpeg: return 0x46A;
    case TXlsImgType::Png: return 0x6E0;
    case TXlsImgType::Bmp: return 0x7A8;
    case TXlsImgType::Pict: return 0x542;
    default: return 0;
    }
}

std::vector<uint8_t> CompressPicture(std::span<const uint8_t> bytes, bool keepPlaceable) {
    // The placeable header is not stored, since WriteMetafile builds it again from the bounds.
    if (!keepPlaceable && bytes.size() >= 22 && U32At(bytes, 0) == PlaceableKey) bytes = bytes.subspan(22);
    std::vector<uint8_t> out{0x78, 0x9C};
    const std::vector<uint8_t> deflated = RawDeflate(bytes);
    out.insert(out.end(), deflated.begin(), deflated.end());
    // A zlib stream ends with the Adler-32 of the uncompressed bytes, high byte first, so it is
    // taken after the placeable header is cut.
    const uint32_t adler = Adler32(bytes);
    for (int i = 3; i >= 0; --i) out.push_back(static_cast<uint8_t>(adler >> (8 * i)));
    return out;
}

// Builds the body (digest, tag or metafile header, picture) first, because both headers need its
// length. The entry starts without a name and with a reference count of 0; users count themselves
// in with AddRef.
std::unique_ptr<TEscherBSERecord> BuildBlipStoreEntry(std::span<const uint8_t> image, TXlsImgType kind,
                                                      TEscherDwgGroupCache* groupCache,
                                                      TEscherContainerRecord* parent) {
    // The digest covers the image as passed in, before a file or placeable header is cut. It is
    // written both to the body and to the entry header, where CompareRec looks for it.
    const std::vector<uint8_t> digest = crypto::Hash(crypto::THashKind::Md5, image);
    std::vector<uint8_t> body(digest);
    switch (kind) {
    case TXlsImgType::Jpeg:
    case TXlsImgType::Png:
        body.push_back(0xFF);
        body.insert(body.end(), image.begin(), image.end());
        break;
    case TXlsImgType::Bmp: {
        body.push_back(0xFF);
        // The 14-byte file header is cut only when its BM mark is there; other input is taken to
        // be a bare bitmap already.
        const bool fileHeader = image.size() >= 14 && image[0] == 'B' && image[1] == 'M';
        const auto bitmap = fileHeader ? image.subspan(14) : image;
        body.insert(body.end(), bitmap.begin(), bitmap.end());
        break;
    }
    default: {
        // Metafile header: only an EMF has EMF fields, only a placeable WMF has its bounds.
        const bool emf = kind == TXlsImgType::Emf;
        const bool wmf = kind == TXlsImgType::Wmf;
        // The four 16-bit bounds fill bytes 6 to 13, hence at least 14 bytes.
        const bool placeable = wmf && image.size() >= 14 && U32At(image, 0) == PlaceableKey;
        // The uncompressed size, which WriteMetafile later uses as its output limit.
        PutU32(body, static_cast<uint32_t>(image.size()));
        for (int i = 0; i < 4; ++i) {
            int32_t v = 0;
            if (placeable) v = I16At(image, 6 + 2 * i);
            if (emf) v = I32At(image, 8 + 4 * i);
            PutU32(body, static_cast<uint32_t>(v));
        }
        if (wmf) {
            PutU32(body, 16773144);
            PutU32(body, 16773144);
        } else if (emf) {
            // The EMF frame is in hundredths of a millimetre and 360 EMU make one: a width of
            // 2540, one inch, becomes 914400. The 64-bit difference keeps extreme frames from
            // overflowing.
            PutU32(body, static_cast<uint32_t>((int64_t(I32At(image, 32)) - I32At(image, 24)) * 360));
            PutU32(body, static_cast<uint32_t>((int64_t(I32At(image, 36)) - I32At(image, 28)) * 360));
        } else {
            PutU32(body, 0);
            PutU32(body, 0);
        }
        const std::vector<uint8_t> compressed = CompressPicture(image, !wmf);
        PutU32(body, static_cast<uint32_t>(compressed.size()));
        body.push_back(0);
        body.push_back(0xFE);
        body.insert(body.end(), compressed.begin(), compressed.end());
        break;
    }
    }
    // The lengths are stored in 32 bits, so the body must leave room for the 36 and 8 header
    // bytes.
    if (body.size() > 0xFFFFFFFFull - BseHeaderSize - 8) throw ERangeError();
    const int32_t blipType = BlipTypeOfPicture(kind);
    std::vector<uint8_t> header(BseHeaderSize, 0);
    header[0] = static_cast<uint8_t>(blipType);
    header[1] = 4;
    std::memcpy(header.data() + 2, digest.data(), 16);
    BitOps::SetWord(header, 18, 0x00FF);
    // This length includes the picture record's own header, while the picture header's length does
    // not: a body of 1000 bytes gives 1008 here and 1000 there.
    BitOps::SetCardinal(header, 20, static_cast<int64_t>(body.size()) + 8);
    std::vector<uint8_t> pictureHeader(8);
    TEscherRecordHeader{BlipSignatureOfPicture(kind) << 4, BlipRecordTypeOfPicture(kind),
                        static_cast<int64_t>(body.size())}
        .Write(pictureHeader.data());
    // The size given here is the one SetPictureData checks. There is no sheet context because the
    // store belongs to the whole workbook.
    auto entry = std::make_unique<TEscherBSERecord>(
        TEscherRecordHeader::Create(2 | (blipType << 4), EscherIds::BSE,
                                    BseHeaderSize + 8 + static_cast<int64_t>(body.size())),
        groupCache, nullptr, parent);
    entry->SetPictureData(header, pictureHeader, body);
    return entry;
}

} // namespace tabulo
