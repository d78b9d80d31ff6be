#pragma once
// The drawing-group records: the Dgg atom that hands out drawing ids and shape ids in clusters of
// 1024, each sheet's Dg atom, and the picture store (BStore) whose BSE entries hold every picture
// of the workbook once, with a reference count; and the conversions between a stored picture and
// a picture file.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "Source/Core/Foundation/ImageUtils.h"
#include "Source/XlsAdapter/Drawing/EscherRecords.h"

namespace tabulo {

// Body: spidMax, cidcl, cspSaved, cdgSaved (u32 each), then per cluster its drawing id and
// cspidCur.
class TEscherDggRecord final : public TEscherDataRecord {
public:
    TEscherDggRecord(const TEscherRecordHeader& header, TEscherDwgGroupCache* groupCache, TEscherDwgCache* dwgCache,
                     TEscherContainerRecord* parent);
    ~TEscherDggRecord() override;
    static std::unique_ptr<TEscherDggRecord> CreateNew(TEscherDwgGroupCache* groupCache,
                                                       TEscherContainerRecord* parent, TEscherDwgCache* dwgCache);
    std::unique_ptr<TEscherRecord> Clone() const override;

    uint32_t SpidMax() const { return Get(0); }
    uint32_t ClusterCount() const;
    uint32_t ShapesSaved() const { return Get(8); }
    uint32_t DrawingCount() const { return Get(12); }
    void SetDrawingCount(uint32_t value) { Set(12, value); }
    bool HasNoDrawings() const { return DrawingCount() == 0; }
    // A new drawing id and the first shape id of its first cluster.
    void AddNewDrawing(uint32_t& drawingId, uint32_t& firstShapeId);
    // The first shape id of a new cluster for the drawing.
    uint32_t AddCluster(uint32_t drawingId, uint32_t cspidCur);
    uint32_t NewShapeId(uint32_t drawingId, uint32_t lastShapeId);
    void RemoveDrawing(uint32_t drawingId);
    void ShapeDeleted();
    // Cluster n (1-based): its drawing id and next free count.
    uint32_t ClusterDrawing(uint32_t n) const { return Get(16 + 8 * (int64_t(n) - 1)); }
    uint32_t ClusterUsed(uint32_t n) const { return Get(20 + 8 * (int64_t(n) - 1)); }

private:
    TEscherDggRecord(const TEscherDggRecord& other, int) : TEscherDataRecord(other, 0) {}
    void Register();
    // Fields past the body read 0 and are not written.
    uint32_t Get(int64_t offset) const;
    void Set(int64_t offset, uint32_t value);
    uint32_t AppendCluster(uint32_t drawingId, uint32_t cspidCur);
};

// Body: csp (shapes of the drawing) and spidCur (its last shape id); the instance is the drawing
// id.
class TEscherDgRecord final : public TEscherDataRecord {
public:
    TEscherDgRecord(const TEscherRecordHeader& header, TEscherDwgGroupCache* groupCache, TEscherDwgCache* dwgCache,
                    TEscherContainerRecord* parent);
    ~TEscherDgRecord() override;
    static std::unique_ptr<TEscherDgRecord> CreateNew(uint32_t drawingId, TEscherContainerRecord* parent,
                                                      TEscherDwgGroupCache* groupCache, TEscherDwgCache* dwgCache,
                                                      uint32_t lastShapeId, uint32_t shapeCount);
    std::unique_ptr<TEscherRecord> Clone() const override;

    uint32_t ShapeCount() const;
    uint32_t LastShapeId() const;
    uint32_t NewShapeId();
    void ShapeDeleted();

private:
    TEscherDgRecord(const TEscherDgRecord& other, int) : TEscherDataRecord(other, 0) {}
    void Register();
};

class TEscherBSERecord;

// The picture store: BSE entries, kept sorted for finding equal pictures.
class TEscherBStoreRecord final : public TEscherContainerRecord {
public:
    TEscherBStoreRecord(const TEscherRecordHeader& header, TEscherDwgGroupCache* groupCache,
                        TEscherDwgCache* dwgCache, TEscherContainerRecord* parent);
    ~TEscherBStoreRecord() override;
    std::unique_ptr<TEscherRecord> Clone() const override;
    // Every entry gets its 1-based position; adapter error 20 when a child is no BSE.
    void Renumber();
    int32_t Count() const { return Children.Count(); }
    // Entry i (0-based) when it is a BSE, else null.
    TEscherBSERecord* Entry(int32_t index) const;

private:
    TEscherBStoreRecord(const TEscherBStoreRecord& other, int) : TEscherContainerRecord(other, 0) {}
    void Register();
};

// A picture-store entry: 36-byte header (kinds, 16-byte id, size, reference count, name length),
// the name, and the picture record.
class TEscherBSERecord final : public TEscherDataRecord {
public:
    using TEscherDataRecord::TEscherDataRecord;
    std::unique_ptr<TEscherRecord> Clone() const override;
    std::unique_ptr<TEscherRecord> CopyTo(int32_t rowOffset, int32_t colOffset, const TEscherCopyStamp& stamp,
                                          TEscherDwgGroupCache* groupCache, TEscherDwgCache* dwgCache) override;
    int32_t CompareRec(const TEscherRecord& other) const override;

    // 1-based position in the store, set by Renumber.
    int32_t BStorePos = 0;

    void AddRef();
    // One reference less; at 0 the entry leaves the store and is freed (do not touch it after).
    void Release();
    uint32_t RefCount() const;
    TXlsImgType PictureKind() const;
    // Fills a record whose Size is 36 + 8 + the body length: adapter error 0 otherwise.
    void SetPictureData(std::span<const uint8_t> header36, std::span<const uint8_t> pictureHeader8,
                        std::span<const uint8_t> body);
    // The picture as a file (metafiles inflated behind a placeable header for WMF, bitmaps behind
    // a bitmap file header); empty when the entry holds no picture record.
    std::vector<uint8_t> SavePicture(TXlsImgType& kind) const;

private:
    TEscherBSERecord(const TEscherBSERecord& other, int) : TEscherDataRecord(other, 0), BStorePos(other.BStorePos) {}
};

// A blip record (8-byte header and body) of the picture kind as a file, as SavePicture gives it;
// empty when the record is too short to hold a picture.
std::vector<uint8_t> SaveBlipPicture(std::span<const uint8_t> blip, TXlsImgType kind);

// The kind of picture a picture record of this escher type holds; Unknown for other types.
TXlsImgType PictureKindOfBlipRecord(int32_t recordType);

// Windows blip type, picture record type and signature of a picture kind.
int32_t BlipTypeOfPicture(TXlsImgType kind);
int32_t BlipRecordTypeOfPicture(TXlsImgType kind);
int32_t BlipSignatureOfPicture(TXlsImgType kind);

// A new store entry holding the image (the caller inserts it into the store).
std::unique_ptr<TEscherBSERecord> BuildBlipStoreEntry(std::span<const uint8_t> image, TXlsImgType kind,
                                                      TEscherDwgGroupCache* groupCache,
                                                      TEscherContainerRecord* parent);
// Raw deflate of the bytes in a zlib frame; without keepPlaceable a metafile that starts with the
// placeable key loses its 22-byte placeable header first (only when it has 22 bytes).
std::vector<uint8_t> CompressPicture(std::span<const uint8_t> bytes, bool keepPlaceable);

} // namespace tabulo
