#pragma once
// Root of every record of the workbook model.
//
// Three kinds of record live side by side: raw records (TxBaseRecord and descendants) keep the
// record's id and data bytes as read, with the CONTINUE records that followed it; parsed records
// copy their fields out at load and rebuild the bytes when saved; row-and-column records
// (TBaseRowColRecord) are kept in the cell storage and answer what kind of cell they are.
//
// Records are owned through TRecordPtr, whose deleter calls Release(): shared records (the one
// blank cell record, shared-string entries) decide themselves what releasing means, so generic
// code never deletes a record directly.
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "Source/Core/Foundation/CompactBytes.h"
#include "Source/Core/Foundation/ErrorCodes.h"

namespace tabulo {

class IDataStream;
class TPxlStream;
struct TSaveData;
class TSheetInfo;
struct TXlsCellRange;
class TBaseRecord;

struct TRecordReleaser {
    void operator()(TBaseRecord* record) const noexcept;
};

template <class T>
using TRecordPtr = std::unique_ptr<T, TRecordReleaser>;

template <class T, class... A>
TRecordPtr<T> MakeRecord(A&&... args) {
    return TRecordPtr<T>(new T(std::forward<A>(args)...));
}

// Downcast of an owned record whose dynamic type is known to be T (clones, typed lists).
template <class T, class U>
TRecordPtr<T> StaticRecordCast(TRecordPtr<U> record) {
    return TRecordPtr<T>(static_cast<T*>(record.release()));
}

class TBaseRecord {
public:
    TBaseRecord(const TBaseRecord&) = delete;
    TBaseRecord& operator=(const TBaseRecord&) = delete;

    // A deep copy of the record for the target that the sheet info describes (may be null).
    virtual TRecordPtr<TBaseRecord> DoCopyTo(TSheetInfo* sheetInfo) const = 0;
    // A new instance of the record's own class holding a copy of its own fields; deeper copies
    // start from it.
    virtual TRecordPtr<TBaseRecord> ShallowClone() const = 0;
    // The BIFF record id.
    virtual int32_t GetId() const = 0;
    // True when the record holds a value the binary format cannot store (NaN, infinities).
    virtual bool HasInvalidValue() const { return false; }
    // Frees the record; shared records override this.
    virtual void Release() noexcept { delete this; }
    // Writes the record as binary records.
    virtual void SaveToStream(IDataStream& writer, const TSaveData& saveData, int32_t row) const = 0;
    // Writes the record into a Pocket Excel stream; records that exist there override it.
    virtual void SaveToPxl(TPxlStream& stream, const TSaveData& saveData, int32_t row) const {}
    // Bytes written by SaveToStream, record headers included.
    virtual int32_t TotalSize() const = 0;
    // The same without the 4-byte record headers.
    virtual int32_t TotalSizeNoHeaders() const = 0;
    // Records are unordered unless a class says otherwise.
    virtual int32_t CompareTo(const TBaseRecord& other) const { return 0; }

    // Null stays null; otherwise DoCopyTo.
    static TRecordPtr<TBaseRecord> Clone(const TBaseRecord* record, TSheetInfo* sheetInfo);
    template <class T>
    static TRecordPtr<T> CloneAs(const T* record, TSheetInfo* sheetInfo) {
        return StaticRecordCast<T>(Clone(record, sheetInfo));
    }
    // Nothing for null; otherwise Release.
    static void ReleaseRecord(TBaseRecord* record) noexcept;

protected:
    TBaseRecord() = default;
    virtual ~TBaseRecord() = default;
};

inline void TRecordReleaser::operator()(TBaseRecord* record) const noexcept { TBaseRecord::ReleaseRecord(record); }

class TContinueRecord;

// A record kept as read: id, data bytes and the chain of CONTINUE records that followed it.
// Accessors read and write fields inside Data in place; every offset is checked against the
// bytes present (ERangeError), so a short record from a damaged file never reads past its data.
class TxBaseRecord : public TBaseRecord {
public:
    // Takes the data and the continue chain (the caller's pointer is left empty).
    TxBaseRecord(int32_t id, TCompactBytes data, TRecordPtr<TContinueRecord> continueRecord);
    TxBaseRecord(int32_t id, TCompactBytes data);
    ~TxBaseRecord() override;

    // Record id (0..0xFFFF).
    int32_t Id = 0;
    // Data bytes without the 4-byte header; short bodies live inside the record object.
    TCompactBytes Data;
    // First CONTINUE record of the chain, or null.
    TRecordPtr<TContinueRecord> Continue;

    uint16_t GetWord(int64_t offset) const;
    int16_t GetSmallInt(int64_t offset) const;
    void SetWord(int64_t offset, uint16_t value);
    int64_t GetCardinal(int64_t offset) const;
    // Stores the low 32 bits of value.
    void SetCardinal(int64_t offset, int64_t value);
    std::vector<uint8_t> GetBytes(int64_t offset, int64_t count) const;
    int32_t DataSize() const { return static_cast<int32_t>(Data.size()); }
    // Attaches a continue chain; a record that already has one raises core error 0 and keeps
    // its own chain (the argument is released).
    void AddContinue(TRecordPtr<TContinueRecord> continueRecord);
    // Header (Id, length of bytes) and the bytes.
    void SaveDataToStream(IDataStream& writer, std::span<const uint8_t> bytes) const;

    TRecordPtr<TBaseRecord> DoCopyTo(TSheetInfo* sheetInfo) const override;
    // Id and Data copied, no chain.
    TRecordPtr<TBaseRecord> ShallowClone() const override;
    int32_t GetId() const override { return Id; }
    void SaveToStream(IDataStream& writer, const TSaveData& saveData, int32_t row) const override;
    int32_t TotalSize() const override;
    int32_t TotalSizeNoHeaders() const override;

protected:
    // Copies Id and Data; the chain is left empty (DoCopyTo deep-copies it).
    TxBaseRecord(const TxBaseRecord& other);
    // Raises ERangeError unless offset..offset+count-1 lies inside Data.
    void CheckRange(int64_t offset, int64_t count) const;
};

// A CONTINUE record (0x003C, or the CONTINUEFRT kinds) that carries the rest of a record's data.
class TContinueRecord : public TxBaseRecord {
public:
    using TxBaseRecord::TxBaseRecord;
    TRecordPtr<TBaseRecord> ShallowClone() const override;

protected:
    TContinueRecord(const TContinueRecord&) = default;
};

// Cell kinds answered by TBaseRowColRecord::GetCellKind.
enum TCellKind : uint8_t {
    CellKindNote = 0,
    CellKindBlank = 1,
    CellKindNumber = 3,
    CellKindText = 4,
    CellKindBoolErr = 5,
    CellKindFormula = 6,
    CellKindRow = 8,
};

// How the cell storage keeps a record (TBaseRowColRecord::GetStorageKind).
enum TCellStorageKind : uint8_t {
    // The record object lives in the cell slot, owned by it.
    StorageRecord = 0,
    // The value is kept inline in the slot as a 32-bit RK number; the object is freed.
    StorageInlineRK = 1,
    // The slot points to the one shared blank record, which is never freed.
    StorageSharedBlank = 2,
    // The value is kept inline in the slot as a full double; the object is freed.
    StorageInlineNumber = 3,
};

// Base of the records kept in the cell storage: cells, ROW, notes. The row and column words
// live in the cell slot; the record itself accounts for them in its size.
class TBaseRowColRecord : public TBaseRecord {
public:
    TRecordPtr<TBaseRecord> DoCopyTo(TSheetInfo* sheetInfo) const override { return ShallowClone(); }
    int32_t TotalSize() const override { return TotalSizeNoHeaders() + 4; }
    int32_t TotalSizeNoHeaders() const override { return 4; }

    // True for records whose contents refer to positions and follow copies and moves.
    virtual bool NeedsArrange() const { return false; }
    virtual uint8_t GetCellKind() const = 0;
    virtual void ReleaseCell() noexcept { Release(); }
    virtual uint8_t GetStorageKind() const { return StorageRecord; }
    // Moves references and position after a copy; nothing for plain cells.
    virtual void ArrangeCopy(const TXlsCellRange& range, TSheetInfo* sheetInfo, int32_t rowOffset,
                             int32_t colOffset) {}

protected:
    TBaseRowColRecord() = default;
};

// A 16-bit recalculation pass number. Next never produces 0, so a formula whose pass is 0 never
// counts as evaluated in the current pass.
struct TRecalcIndex {
    uint16_t Value = 0;

    static TRecalcIndex Create(int64_t value) { return TRecalcIndex{static_cast<uint16_t>(value & 0xFFFF)}; }
    void Clear() { Value = 0; }
    bool Equals(TRecalcIndex other) const { return Value == other.Value; }
    TRecalcIndex Next() const {
        if (Value >= 0xFFFE) return TRecalcIndex{1};
        return TRecalcIndex{static_cast<uint16_t>(Value + 1)};
    }
    friend bool operator==(TRecalcIndex a, TRecalcIndex b) { return a.Value == b.Value; }
};

// Identifies one copy operation: drawings remember the key under which they were last copied.
struct TCopyKey {
    int64_t Number = 0;
    int32_t Generation = 0;

    static TCopyKey Create(int32_t n) { return TCopyKey{static_cast<int64_t>(n), 0}; }
    // Number + 1 over the full 64 bits.
    void NextNumber() { Number = static_cast<int64_t>(static_cast<uint64_t>(Number) + 1u); }
    // Generation + 1 (EIntOverflow past the largest Int32) and Number back to 0.
    void NextGeneration();
    bool Equals(const TCopyKey& other) const { return Number == other.Number && Generation == other.Generation; }
    bool NotEquals(const TCopyKey& other) const { return !Equals(other); }
    friend bool operator==(const TCopyKey& a, const TCopyKey& b) { return a.Equals(b); }
};

// index += delta; a result outside 0..max raises the adapter error errorCode with the 1-based
// values (result + 1, max + 1).
void ShiftIndex(int32_t& index, int32_t delta, int32_t max, TXlsErr errorCode);

// Sums record sizes; EIntOverflow instead of wrapping.
int32_t AddSizeChecked(int32_t a, int64_t b);

} // namespace tabulo
