#pragma once
// The escher record tree of binary drawings: every record is an 8-byte header (version and
// instance, type, body length) and a body; a record of version 0xF is a container whose body is a
// sequence of complete child records. Records receive their body in chunks while the BIFF records
// that carry them are read (EscherLoader.h), so a record knows how much of it has arrived.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "Source/XlsAdapter/Drawing/EscherBytes.h"
#include "Source/XlsAdapter/Model/BaseRecord.h"

namespace tabulo {

// -1, 0 or 1 as a is below, equal to or above b: the order the escher records sort by.
inline int32_t Compare3(int64_t a, int64_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

class IDataStream;
class TEscherContainerRecord;
// Caches of a sheet drawing and of the workbook's drawing group; the drawing model owns them.
class TEscherDwgCache;
class TEscherDwgGroupCache;
class TBreakList;

namespace EscherIds {
constexpr int32_t DggContainer = 0xF000;
constexpr int32_t BStoreContainer = 0xF001;
constexpr int32_t DgContainer = 0xF002;
constexpr int32_t SpgrContainer = 0xF003;
constexpr int32_t SpContainer = 0xF004;
constexpr int32_t SolverContainer = 0xF005;
constexpr int32_t Dgg = 0xF006;
constexpr int32_t BSE = 0xF007;
constexpr int32_t Dg = 0xF008;
constexpr int32_t Spgr = 0xF009;
constexpr int32_t Sp = 0xF00A;
constexpr int32_t OPT = 0xF00B;
constexpr int32_t ClientTextbox = 0xF00D;
constexpr int32_t ChildAnchor = 0xF00F;
constexpr int32_t ClientAnchor = 0xF010;
constexpr int32_t ClientData = 0xF011;
constexpr int32_t ConnectorRule = 0xF012;
constexpr int32_t AlignRule = 0xF013;
constexpr int32_t ArcRule = 0xF014;
constexpr int32_t CalloutRule = 0xF017;
} // namespace EscherIds

// The BIFF records that carry escher data.
namespace EscherBiffIds {
constexpr int32_t DrawingGroup = 0x00EB;
constexpr int32_t Drawing = 0x00EC;
constexpr int32_t HeaderImage = 0x0866;
constexpr int32_t Obj = 0x005D;
constexpr int32_t Txo = 0x01B6;
} // namespace EscherBiffIds

// Largest body of a BIFF8 record that carries escher data.
inline constexpr int32_t EscherMaxChunk = 8224;

struct TEscherRecordHeader {
    // Bits 0-3 version, bits 4-15 instance.
    int32_t Pre = 0;
    int32_t Id = 0;
    int64_t Size = 0;

    static constexpr int32_t ByteSize = 8;
    // ERangeError unless Pre and Id fit in 16 bits and Size in 32 unsigned bits.
    static TEscherRecordHeader Create(int64_t pre, int64_t id, int64_t size);
    // The three fields as stored (8 bytes; ERangeError for fewer).
    static TEscherRecordHeader Read(std::span<const uint8_t> bytes);
    void Write(uint8_t* destination) const;
    bool IsContainer() const { return (Pre & 0xF) == 0xF; }
};

// Identifies one copy operation; records remember the copy they last received under it.
struct TEscherCopyStamp {
    TCopyKey Key;
    int32_t Carried = 0;
};

// Kind of the BIFF object a shape's client record owns.
enum TClientType : int32_t { ClientTypeNone = 0, ClientTypeText = 1, ClientTypeObject = 2 };

// Base of the BIFF objects (OBJ, TXO) that the client records of a shape own.
class TBaseClientData {
public:
    virtual ~TBaseClientData() = default;
    virtual int32_t ObjId() const { return 0; }
    virtual void SetObjId(int32_t) {}
    virtual std::unique_ptr<TBaseClientData> CloneForSheet(const TEscherCopyStamp& stamp) const = 0;
    virtual void Clear() = 0;
    virtual void SaveToStream(IDataStream& stream, const TSaveData& saveData) const = 0;
    // Bytes written by SaveToStream, record headers included.
    virtual int64_t TotalSize() const = 0;
    virtual bool HasCrossSheetRefs() const { return false; }
    virtual TClientType ClientType() const { return ClientTypeNone; }

    // The BIFF records that followed the object's own record and belong to it.
    TRecordPtr<TBaseRecord> Extra;
};

class TEscherRecord {
public:
    TEscherRecord(const TEscherRecordHeader& header, TEscherDwgGroupCache* groupCache, TEscherDwgCache* dwgCache,
                  TEscherContainerRecord* parent);
    virtual ~TEscherRecord() = default;
    TEscherRecord(const TEscherRecord&) = delete;
    TEscherRecord& operator=(const TEscherRecord&) = delete;

    TEscherContainerRecord* Parent = nullptr;
    TEscherDwgCache* DwgCache = nullptr;
    TEscherDwgGroupCache* DwgGroupCache = nullptr;
    int64_t Size = 0;
    // The header's two 16-bit fields and the bytes received so far (never more than Size, which a
    // header holds in 32 bits) share 8 bytes: a drawing keeps several records per shape.
    uint16_t Pre = 0;
    uint16_t Id = 0;
    uint32_t Loaded = 0;

    // A copy of the record (and, for containers, of its subtree) for the given caches.
    virtual std::unique_ptr<TEscherRecord> CopyTo(int32_t rowOffset, int32_t colOffset, const TEscherCopyStamp& stamp,
                                                  TEscherDwgGroupCache* groupCache, TEscherDwgCache* dwgCache);
    // A record of the same class with the header fields, links and copy state (no children, no data).
    virtual std::unique_ptr<TEscherRecord> Clone() const = 0;
    TEscherContainerRecord* GetParent() const { return Parent; }
    TEscherRecord* SetParent(TEscherContainerRecord* parent) {
        Parent = parent;
        return this;
    }
    // Called once the whole body has arrived.
    virtual void AfterLoad() {}
    virtual bool HasCrossSheetRefs() const { return false; }
    // A chunk has arrived in buffer (records that parse their body).
    virtual void LoadData(std::span<const uint8_t> buffer) = 0;
    // The buffer the loader reads chunks into, or null when the record wants a fresh one.
    virtual TEscherBytes* GetData() { return nullptr; }
    virtual void SaveToStream(IDataStream& stream, const TSaveData& saveData, TBreakList& breaks) const;
    virtual int64_t TotalSizeNoSplit() const { return TEscherRecordHeader::ByteSize; }
    // Adapter error 0 when more than Size bytes were received.
    bool IsLoaded() const;
    virtual bool WaitingClientData(TClientType& kind) const {
        kind = ClientTypeNone;
        return false;
    }
    virtual void AssignClientData(std::unique_ptr<TBaseClientData> data, bool copied);
    // Plans the cut into BIFF records (see TBreakList); with a null list it only counts.
    virtual void SplitRecords(const TSaveData* saveData, int64_t& chunkFill, int32_t prefixLength, int32_t continueId,
                              TBreakList* breaks, int32_t& pendingId, int64_t& total) const;
    virtual int32_t CompareRec(const TEscherRecord& other) const;
    virtual bool IsContainer() const { return false; }

    int32_t Instance() const { return (Pre >> 4) & 0xFFF; }
    // CopiedTo, unless it was made by another copy operation than stamp's.
    TEscherRecord* GetCopiedTo(const TEscherCopyStamp& stamp);
    // The patriarch group of the record's sheet drawing; null without a drawing context.
    TEscherContainerRecord* Patriarch() const;
    // The top-level shape or group that holds the record: the ancestor (the record itself
    // included) whose parent is the patriarch; the record itself without a drawing context, null
    // when no ancestor hangs from the patriarch.
    TEscherRecord* FindRoot();
    // Duplicates the top-level shape that holds the record inside the same sheet and returns the
    // copy of this record; adapter error 20 without a patriarch or top-level shape.
    TEscherRecord* CopyWithinSheet(int32_t rowOffset, int32_t colOffset, const TEscherCopyStamp& stamp);

protected:
    // Header fields and links of other.
    explicit TEscherRecord(const TEscherRecord& other, int);
    // The copy made of this record by the last copy operation, and the stamp of that operation;
    // only records that were copied carry it (drawings hold many records and copy few).
    struct TCopyLink {
        TEscherRecord* CopiedTo = nullptr;
        TEscherCopyStamp CopyStamp;
    };
    std::unique_ptr<TCopyLink> FCopy;
    // Writes the header across planned breaks.
    void SaveHeader(IDataStream& stream, TBreakList& breaks) const;
    // Adds n bytes to the chunk being planned.
    static void AddBytes(int64_t n, int64_t& chunkFill, int32_t prefixLength, int32_t continueId, TBreakList* breaks,
                         int64_t& total);
};

// The children of a container, owned.
class TEscherRecordList {
public:
    bool Sorted = false;

    int32_t Add(std::unique_ptr<TEscherRecord> record);
    void Insert(int32_t index, std::unique_ptr<TEscherRecord> record);
    void Swap(int32_t a, int32_t b);
    void Sort();
    bool Find(const TEscherRecord& record, int32_t& index);
    void Delete(int32_t index);
    void Remove(const TEscherRecord* record);
    int32_t IndexOf(const TEscherRecord* record) const;
    int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
    // A negative index reads the first entry.
    TEscherRecord* Get(int32_t index) const;
    TEscherRecord* Last() const { return FItems.empty() ? nullptr : FItems.back().get(); }
    void CopyFrom(int32_t rowOffset, int32_t colOffset, const TEscherCopyStamp& stamp, TEscherDwgGroupCache* groupCache,
                  TEscherDwgCache* dwgCache, const TEscherRecordList* source, TEscherContainerRecord* newParent);
    void SaveToStream(IDataStream& stream, const TSaveData& saveData, TBreakList& breaks) const;
    int64_t TotalSizeNoSplit() const;
    // Frees every record, the last first.
    void Clear();
    // Takes the record at index out of the list without freeing it.
    std::unique_ptr<TEscherRecord> Extract(int32_t index);
    // Gives back the room that growing the list left unused.
    void ShrinkToFit() { FItems.shrink_to_fit(); }

private:
    std::vector<std::unique_ptr<TEscherRecord>> FItems;
};

class TEscherContainerRecord : public TEscherRecord {
public:
    using TEscherRecord::TEscherRecord;
    ~TEscherContainerRecord() override;

    TEscherRecordList Children;

    std::unique_ptr<TEscherRecord> CopyTo(int32_t rowOffset, int32_t colOffset, const TEscherCopyStamp& stamp,
                                          TEscherDwgGroupCache* groupCache, TEscherDwgCache* dwgCache) override;
    std::unique_ptr<TEscherRecord> Clone() const override;
    bool HasCrossSheetRefs() const override;
    // A loaded container rarely grows again, and drawings hold one per shape.
    void AfterLoad() override { Children.ShrinkToFit(); }
    void LoadData(std::span<const uint8_t>) override {}
    void SaveToStream(IDataStream& stream, const TSaveData& saveData, TBreakList& breaks) const override;
    int64_t TotalSizeNoSplit() const override;
    bool WaitingClientData(TClientType& kind) const override;
    void AssignClientData(std::unique_ptr<TBaseClientData> data, bool copied) override;
    void SplitRecords(const TSaveData* saveData, int64_t& chunkFill, int32_t prefixLength, int32_t continueId,
                      TBreakList* breaks, int32_t& pendingId, int64_t& total) const override;
    bool IsContainer() const override { return true; }
    // Adapter error 20 without children.
    TEscherRecord* LastChild() const;

protected:
    TEscherContainerRecord(const TEscherContainerRecord& other, int) : TEscherRecord(other, 0) {}
};

class TEscherDataRecord : public TEscherRecord {
public:
    // The body grows as chunks arrive and holds exactly Size bytes once complete; a declared size
    // is not trusted with an allocation before the bytes are there.
    TEscherDataRecord(const TEscherRecordHeader& header, TEscherDwgGroupCache* groupCache, TEscherDwgCache* dwgCache,
                      TEscherContainerRecord* parent);
    // A complete record with the given body (Size := its length).
    TEscherDataRecord(int32_t pre, int32_t id, const std::vector<uint8_t>& data);

    TEscherBytes Data;

    std::unique_ptr<TEscherRecord> CopyTo(int32_t rowOffset, int32_t colOffset, const TEscherCopyStamp& stamp,
                                          TEscherDwgGroupCache* groupCache, TEscherDwgCache* dwgCache) override;
    std::unique_ptr<TEscherRecord> Clone() const override;
    void LoadData(std::span<const uint8_t>) override {}
    TEscherBytes* GetData() override { return &Data; }
    void SaveToStream(IDataStream& stream, const TSaveData& saveData, TBreakList& breaks) const override;
    int64_t TotalSizeNoSplit() const override { return TEscherRecordHeader::ByteSize + Size; }
    void SplitRecords(const TSaveData* saveData, int64_t& chunkFill, int32_t prefixLength, int32_t continueId,
                      TBreakList* breaks, int32_t& pendingId, int64_t& total) const override;
    int32_t CompareRec(const TEscherRecord& other) const override;

protected:
    TEscherDataRecord(const TEscherDataRecord& other, int) : TEscherRecord(other, 0) {}
    // Writes bytes across planned breaks.
    static void SaveBytes(IDataStream& stream, TBreakList& breaks, std::span<const uint8_t> bytes);
};

// The ClientData atom of a shape: a data record that, once complete, waits for the OBJ object
// that the BIFF stream carries right after it, and owns that object. It enters the object cache of
// its drawing when created and leaves it when freed.
class TEscherClientDataRecord : public TEscherDataRecord {
public:
    TEscherClientDataRecord(const TEscherRecordHeader& header, TEscherDwgGroupCache* groupCache,
                            TEscherDwgCache* dwgCache, TEscherContainerRecord* parent);
    ~TEscherClientDataRecord() override;

    std::unique_ptr<TBaseClientData> ClientData;

    std::unique_ptr<TEscherRecord> CopyTo(int32_t rowOffset, int32_t colOffset, const TEscherCopyStamp& stamp,
                                          TEscherDwgGroupCache* groupCache, TEscherDwgCache* dwgCache) override;
    std::unique_ptr<TEscherRecord> Clone() const override;
    bool HasCrossSheetRefs() const override { return ClientData && ClientData->HasCrossSheetRefs(); }
    bool WaitingClientData(TClientType& kind) const override;
    void AssignClientData(std::unique_ptr<TBaseClientData> data, bool copied) override;
    // After the record the object's BIFF records are written and the escher data goes on in a new
    // drawing record.
    void SaveToStream(IDataStream& stream, const TSaveData& saveData, TBreakList& breaks) const override;
    void SplitRecords(const TSaveData* saveData, int64_t& chunkFill, int32_t prefixLength, int32_t continueId,
                      TBreakList* breaks, int32_t& pendingId, int64_t& total) const override;
    // The OBJ id of the client data; 0 without.
    int32_t ObjId() const { return ClientData ? ClientData->ObjId() : 0; }

protected:
    TEscherClientDataRecord(const TEscherClientDataRecord& other, int) : TEscherDataRecord(other, 0) {}
    void Register();
};

// The ClientTextbox atom: waits for the TXO object of the shape's text.
class TEscherClientTextBoxRecord final : public TEscherClientDataRecord {
public:
    using TEscherClientDataRecord::TEscherClientDataRecord;
    std::unique_ptr<TEscherRecord> Clone() const override;
    bool WaitingClientData(TClientType& kind) const override;

private:
    TEscherClientTextBoxRecord(const TEscherClientTextBoxRecord& other, int) : TEscherClientDataRecord(other, 0) {}
};

// The record of the class that the header asks for. A record of version 0xF is a container
// whatever its type. A ClientAnchor is a header/footer anchor in a drawing whose records carry a
// prefix; chart anchors read their cells as signed coordinates.
std::unique_ptr<TEscherRecord> CreateEscherRecord(const TEscherRecordHeader& header, TEscherDwgGroupCache* groupCache,
                                                  TEscherDwgCache* dwgCache, TEscherContainerRecord* parent,
                                                  bool hasPrefix = false, bool isChart = false);

// One planned cut of a drawing being saved.
struct TRBreak {
    // BIFF record id of the record that starts after the break.
    int32_t Id = 0;
    // Bytes of the chunk that the break closes.
    int64_t Size = 0;
    // Sum of Size over this break and all earlier ones.
    int64_t End = 0;
};

// Where a drawing being saved is cut into BIFF records.
class TBreakList {
public:
    TBreakList(int64_t offset, std::vector<uint8_t> prefix);

    int32_t Current = 0;
    int64_t Offset = 0;
    std::vector<uint8_t> Prefix;
    std::vector<uint8_t> ContinuationPrefix;
    std::vector<TRBreak> Breaks;

    void AddBreak(int32_t id, int64_t size);
    int64_t CurrentEnd() const;
    int32_t CurrentId() const;
    int64_t NextSize() const;
    void Advance() { ++Current; }
    void AddToOffset(int64_t n) { Offset += n; }
    const std::vector<uint8_t>& CurrentPrefix() const { return Current == 0 ? Prefix : ContinuationPrefix; }
    // Starts the next BIFF record when the stream has reached the planned end of the current one.
    void Check(IDataStream& stream);
};

// Writes a drawing tree as BIFF records of the given id (CONTINUE records where a record fills up),
// each starting with prefix.
void SaveEscherTree(IDataStream& stream, const TSaveData& saveData, const TEscherRecord& root, int32_t recordId,
                    std::vector<uint8_t> prefix);
// Bytes that SaveEscherTree writes.
int64_t EscherTreeSavedSize(const TEscherRecord& root, int32_t recordId, int32_t prefixLength);

} // namespace tabulo
