#pragma once
// The drawings of a workbook: each sheet has a drawing (MSODRAWING records, with the OBJ and TXO
// records of its shapes) and a header/footer picture drawing (HFPICTURE records); each belongs to
// one of the workbook's two drawing groups (MSODRAWINGGROUP, and the HFPICTURE records of the
// globals), which hold the Dgg atom and the picture store that the drawings' shapes refer to.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Source/XlsAdapter/Drawing/EscherCaches.h"
#include "Source/XlsAdapter/Drawing/EscherLoader.h"

namespace tabulo {

class TxBaseRecord;
class IAnchorSheetSizes;
class TEscherBStoreRecord;

// The 14 bytes in front of every HFPICTURE record: the record id as a future-record header and
// the flag byte at 12.
std::vector<uint8_t> MakeRecordPrefix(int32_t prefixLength, int32_t recordId, uint8_t flag);

class TDrawingGroup {
public:
    // recordId 0x00EB (prefix 0) or 0x0866 (prefix 14).
    TDrawingGroup(int32_t recordId, int32_t prefixLength);
    ~TDrawingGroup();
    TDrawingGroup(const TDrawingGroup&) = delete;
    TDrawingGroup& operator=(const TDrawingGroup&) = delete;

    const int32_t RecordId;
    const std::vector<uint8_t> RecordPrefix;
    std::unique_ptr<TEscherDwgGroupCache> GroupContext;
    // The group's own context: no caches.
    std::unique_ptr<TEscherDwgCache> Context;
    // Set once a load has read every record of the group.
    bool CompletelyLoaded = false;

    TEscherContainerRecord* Root() const;
    bool HasRecordPrefix() const { return !RecordPrefix.empty(); }
    TEscherBStoreRecord* BStore() const { return GroupContext ? GroupContext->BStore : nullptr; }

    // One BIFF record of the group (with its CONTINUE chain); adapter error 4 for a second
    // sequence once the group is complete.
    void LoadRecord(const TxBaseRecord& record);
    bool IsLoading() const { return FLoader && !FLoader->IsComplete(); }
    // The group's escher data could not be read whole: it holds what came before the damage.
    bool Damaged() const { return FLoader && FLoader->Damaged(); }
    // A group whose records ended before its escher data did: it keeps what arrived whole.
    void EndShort();

    // A drawing that holds a tree over this group comes or goes.
    void AddDrawing() { ++FDrawings; }
    void RemoveDrawing();
    void MarkTearDown();
    // Empties the group when its Dgg counts no saved drawing and no drawing refers to it any more.
    void ReleaseIfEmpty();

    void SaveToStream(class IDataStream& stream, const struct TSaveData& saveData) const;
    int64_t TotalSize() const;

    // Gives a group the records every drawing needs (Dgg atom, picture store, default shape
    // properties, split-menu colours) where they are missing (DrawingBuilders.cpp).
    void EnsureGroup();

private:
    std::unique_ptr<TEscherTreeLoader> FLoader;
    int32_t FDrawings = 0;
};

class TDrawing {
public:
    // recordId 0x00EC (prefix 0) or 0x0866 (prefix 14); the group is not owned and never null.
    TDrawing(TDrawingGroup* group, int32_t prefixLength, int32_t recordId);
    ~TDrawing();
    TDrawing(const TDrawing&) = delete;
    TDrawing& operator=(const TDrawing&) = delete;

    TEscherDwgCache Context;
    TDrawingGroup* const DrawingGroup;
    const std::vector<uint8_t> RecordPrefix;
    const int32_t RecordId;
    // One white pixel as a 44-byte bitmap, for empty pictures.
    static const std::vector<uint8_t>& EmptyPicture();

    TEscherContainerRecord* Root() const;
    // No escher data was loaded or built: the drawing holds no object.
    bool IsEmpty() const { return Root() == nullptr; }
    bool HasRecordPrefix() const { return !RecordPrefix.empty(); }
    // One MSODRAWING (or sheet HFPICTURE) record with its CONTINUE chain: its escher bytes, then the
    // OBJ and TXO records that the shapes wait for (from reader). Adapter error 4 when the sheet
    // already has a complete drawing.
    void LoadRecord(const TxBaseRecord& record, IEscherClientDataReader* reader, bool isChartSheet);
    // The tree is complete and no shape waits for its object.
    bool IsComplete() const;
    bool IsLoading() const { return FLoader && !FLoader->IsComplete(); }
    // The escher data could not be read whole: the drawing holds the objects that came before the
    // damage, and the records of the sheet's drawing that follow are not read.
    bool Damaged() const { return FLoader && FLoader->Damaged(); }
    // A shape waits for the OBJ or TXO record that follows it.
    bool WaitingClientData() const { return FLoader && FLoader->WaitingClientData(); }
    // After damage the drawing waits for a record that begins a shape: the objects that come
    // before it belong to shapes that were left out.
    bool Skipping() const { return FLoader && FLoader->Skipping(); }
    // The drawing reads no more records: its data stopped, or was damaged where it cannot take up
    // again.
    bool Stopped() const { return FLoader && FLoader->Stopped(); }
    // The escher data stops inside a shape (an object comes first): the shape goes, and the drawing
    // takes up again at the next record that begins a shape.
    void LoseCurrentShape();
    // What loading kept, left out and mended of the drawing's shapes and groups.
    struct TLoadCounts {
        int32_t Shapes = 0, Groups = 0, LostShapes = 0, LostGroups = 0, Mended = 0;
        std::u16string FirstMend;
    };
    TLoadCounts LoadCounts() const;
    int32_t Mended() const { return FLoader ? FLoader->Mended() : 0; }
    const std::u16string& FirstMend() const { return FLoader->FirstMend(); }
    // A drawing whose records ended (or met an object no shape waits for) before its escher data
    // did: it keeps the objects that arrived whole and reads no more records.
    void EndShort();

    TEscherClientDataRecord* FindObjById(int32_t objId);
    // Absolute rectangles of the objects that keep their size, from the sheet's sizes.
    void FixAnchorsAtSheetEnd(IAnchorSheetSizes* sheet);
    bool HasCrossSheetRefs() const;

    void SaveToStream(class IDataStream& stream, const struct TSaveData& saveData) const;
    int64_t TotalSize() const;

    // The skeleton of a drawing that objects are added to instead of loaded: Dg container and
    // atom, patriarch and the patriarch's own shape (DrawingBuilders.cpp).
    void CreateDrawing();

private:
    void FinishLoad();
    std::unique_ptr<TEscherTreeLoader> FLoader;
    bool FFinished = false;
    bool FCounted = false;
};

// The shape or group container an object path names: "\n" a 1-based object index then child
// indexes, "@name", "|shape id", or child indexes below the object at objectIndex (0-based).
// Adapter error 58 quoting the path for a path that names nothing; null when the object has no
// container.
TEscherContainerRecord* FindObjectByPath(TEscherDwgCache& context, int32_t objectIndex, std::u16string_view path);

} // namespace tabulo
