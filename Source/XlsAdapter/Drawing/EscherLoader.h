#pragma once
// Builds escher record trees from the BIFF records that carry them (MSODRAWINGGROUP, MSODRAWING):
// an escher record may start in one BIFF record and end in a CONTINUE record or in the next BIFF
// record of the same kind, and the shapes' client records are followed in the BIFF stream by the
// OBJ or TXO record they own.
#include <cstdint>
#include <exception>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "Source/XlsAdapter/Drawing/EscherRecords.h"

namespace tabulo {

class Exception;
class TxBaseRecord;
class IShapeDefinitionReader;

// Nesting of containers accepted in one tree.
inline constexpr int32_t EscherMaxDepth = 64;

// Supplies the object a client record waits for, read from the BIFF records that follow the
// drawing record just loaded.
class IEscherClientDataReader {
public:
    virtual ~IEscherClientDataReader() = default;
    // The object of the given kind, or null when the next BIFF record is none. CONTINUE records
    // behind the object that carry escher bytes instead of the object's own data go to spill.
    virtual std::unique_ptr<TBaseClientData> ReadClientData(TClientType kind, TRecordPtr<TContinueRecord>& spill) = 0;
    // Reads the DrawingML definitions that shapes carry beside their properties; null when they
    // stay unread.
    virtual IShapeDefinitionReader* ShapeDefinitions() { return nullptr; }
    // The kind of client data the next BIFF record brings (an OBJ an object, a TXO a text), or none
    // where the reader does not read from a record stream.
    virtual TClientType NextClientKind() { return ClientTypeNone; }
};

class TEscherTreeLoader {
public:
    TEscherTreeLoader(TEscherDwgGroupCache* groupCache, TEscherDwgCache* dwgCache)
        : FGroupCache(groupCache), FDwgCache(dwgCache) {}

    // Bytes skipped in front of every BIFF record (the HFPICTURE prefix); a record shorter than
    // that is adapter error 14.
    int32_t PrefixLength = 0;
    // ClientAnchor atoms are header/footer anchors.
    bool HasPrefix = false;
    // ClientAnchor atoms hold chart coordinates.
    bool IsChart = false;
    // A second tree is adapter error 4.
    bool Strict = false;
    // A sheet drawing whose shapes each begin a BIFF record of their own (MSODRAWING, or a CONTINUE
    // behind an object): container lengths that disagree with the data are mended where the shapes
    // show it, and after damage reading takes up again at the next record that begins a shape.
    bool Resumable = false;

    // Feeds a BIFF record's data and its CONTINUE chain to the tree; then, while a client record
    // waits and the reader has its object, hands it over.
    void LoadRecord(const TxBaseRecord& record, IEscherClientDataReader* reader);
    // Feeds one run of bytes (a BIFF record body or one CONTINUE body).
    void LoadBytes(std::span<const uint8_t> bytes);
    // Reads the objects that the newest client records wait for.
    void AttachClientData(IEscherClientDataReader& reader);

    // True when no tree has started or the last one is complete (a damaged tree counts as complete,
    // unless it waits for the record where reading takes up again).
    bool IsComplete() const;
    // Set once escher data could not be read: the tree was cut where the damage began and the
    // bytes that come after are not read (a resumable tree reads on from the next shape).
    bool Damaged() const { return FDamaged; }
    // A resumable tree cut at damage waits for a record that begins a shape.
    bool Skipping() const { return FSkipping; }
    // No more bytes are read: damage of a tree that does not resume, or its end.
    bool Stopped() const { return FStopped; }
    // Ends a tree whose escher data stops short (its records end, or an object comes that no
    // shape waits for) as a damaged one, cut where the data stops.
    void EndShort() {
        CutAtDamage();
        FSkipping = false;
        FStopped = true;
    }
    // A complete resumable tree whose escher data goes on in a record that begins a shape, a group,
    // a shape's client-data header or the drawing's connector rules: the root stated less, and the containers it ended open
    // again to take the record (true). Else the record is no part of the tree.
    bool TakeUpAfterRoot(std::span<const uint8_t> bytes);
    // A resumable tree whose data stops inside a shape (an object comes first): the shape goes, and
    // reading takes up again at the next record that begins a shape.
    void LoseCurrentShape();
    // Container lengths mended, and shapes and groups left out, since the tree began.
    int32_t Mended() const { return FMended; }
    const std::u16string& FirstMend() const { return FFirstMend; }
    int32_t SkippedShapes() const { return FSkippedShapes; }
    int32_t SkippedGroups() const { return FSkippedGroups; }
    int32_t BegunShapes() const { return FBegunShapes; }
    int32_t BegunGroups() const { return FBegunGroups; }
    // A client record of the last tree waits for its object.
    bool WaitingClientData() const;
    // The trees read, in order: normally one.
    std::vector<std::unique_ptr<TEscherRecord>> Roots;

private:
    // LoadBytes; escher data that cannot be read cuts the tree (CutAtDamage) before the error
    // passes on.
    void LoadBytesOrCut(std::span<const uint8_t> bytes);
    // Leaves the tree as it stood before the damage: the records that did not arrive whole go, and
    // with them every shape they belong to; the containers that were still filling end with the
    // children they have. A root that is no container and did not arrive whole goes too.
    void CutAtDamage();
    // CutAtDamage, keeping e (as escher damage, adapter error 20) to raise once the record is read.
    void Cut(const Exception& e);
    // A record has received its whole body: tells its containers, which may complete in turn.
    void Completed(TEscherRecord* record);
    // after: the bytes that follow the header in the run being read (what may be seen of its body).
    void StartRecord(const TEscherRecordHeader& header, std::span<const uint8_t> after = {});
    // The bytes that begin a BIFF record: a tree waiting to resume takes up again here when they
    // begin a shape or a group, else they are passed over.
    void LoadRecordStart(std::span<const uint8_t> bytes);
    bool Resume(std::span<const uint8_t> bytes);
    // Opens again the containers of FResume that hold a shape ending at end: the innermost group
    // whose stated length holds it, else the outermost group, grown to hold it.
    bool ReopenGroupFor(int64_t end);
    // Opens again FResume's containers up to the one at that index, each grown to hold end.
    bool ReopenAt(size_t at, int64_t end);
    // Mends of a resumable tree (StartRecord).
    // A shape whose record ends just before the header of its client data, the object or text of
    // that kind coming next: the header is read as that kind's (true).
    bool CompleteClientHeader(IEscherClientDataReader& reader);
    void CloseEarly();
    void ReopenLastShape();
    void GrowOpen(int64_t end, size_t from);
    bool MendPlacement(const TEscherRecordHeader& header, std::span<const uint8_t> after);
    // A client data or text box header in the root after the patriarch: the patriarch and the
    // groups down to its last shape open again around it (true).
    bool ReopenForClientHeader(const TEscherRecordHeader& header);
    void NoteMend(std::u16string text);

    TEscherDwgGroupCache* FGroupCache;
    TEscherDwgCache* FDwgCache;
    // The innermost incomplete container, null when the last tree is complete.
    TEscherContainerRecord* FCurrent = nullptr;
    int32_t FDepth = 0;
    // The data record receiving its body, or null when a header comes next.
    TEscherRecord* FReceiving = nullptr;
    // A header that runs across the end of a BIFF record.
    uint8_t FHeader[TEscherRecordHeader::ByteSize] = {};
    int32_t FHeaderFill = 0;
    std::vector<uint8_t> FChunk;
    // The record whose completion is running (its AfterLoad may fail).
    TEscherRecord* FCompleting = nullptr;
    bool FDamaged = false;
    bool FStopped = false;
    bool FSkipping = false;
    // Bytes of escher data read or passed over since the first tree began: the place the stated
    // lengths are measured in.
    int64_t FOffset = 0;
    // Where the BIFF record being read ends, with its CONTINUE records, in the same measure.
    int64_t FRecordEnd = 0;
    // The containers being filled, outermost first, with the offset their stated length ends at.
    struct TOpen {
        TEscherContainerRecord* Container;
        int64_t End;
    };
    std::vector<TOpen> FOpen;
    // The containers a cut tree may take up again in, outermost first (what survived the cut).
    std::vector<TOpen> FResume;
    int32_t FMended = 0;
    std::u16string FFirstMend;
    int32_t FSkippedShapes = 0, FSkippedGroups = 0, FBegunShapes = 0, FBegunGroups = 0;
    std::exception_ptr FFailure;
    // Set while a record given with its reader loads.
    IShapeDefinitionReader* FDefinitions = nullptr;
};

} // namespace tabulo
