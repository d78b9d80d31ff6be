#pragma once
// The shared string table: every distinct string of a workbook (text, runs and far-east data)
// kept once and counted by the cells that use it. An entry is itself a cell record, so a text
// cell's slot points straight at it.
#include <cstdint>
#include <memory>
#include <unordered_set>
#include <vector>

#include "Source/Core/Values/RichString.h"
#include "Source/XlsAdapter/Biff/BiffStrings.h"
#include "Source/XlsAdapter/Model/CellRecords.h"

namespace tabulo {

class TSST;
class TxSSTRecord;
class TFutureStorage;
class TFutureStorageRecord;

class TSSTEntry final : public TCellRecord {
public:
    // LABELSST.
    static constexpr int32_t RecordId = 0x00FD;

    TExcelString Value;
    // Cells holding the entry. Not freed at 0: the table removes unused entries when asked.
    int32_t RefCount = 0;
    int64_t SavePosition = 0;
    uint16_t SaveOffset = 0;
    int32_t PosInTable = 0;

    // Same option byte, text, run bytes and far-east bytes.
    bool Equals(const TSSTEntry& other) const { return Value == other.Value; }
    int32_t GetHashCode() const { return Value.Hash; }
    // Option byte, then text (ordinal), then run bytes, then far-east bytes (arrays by length,
    // then bytes); -1 for records that are no entries.
    int32_t CompareTo(const TBaseRecord& other) const override;

    void GetValue(const ICellList* cells, TCellValue& value) const override;
    double GetKindAndNumber(int32_t& kind, int32_t& errorCode) const override;
    // A cell releasing the entry drops one reference; the table owns it.
    void Release() noexcept override { --RefCount; }
    // Copying a cell shares the entry.
    TRecordPtr<TBaseRecord> DoCopyTo(TSheetInfo*) const override;
    // Entries are never detached from their table: the same as DoCopyTo.
    TRecordPtr<TBaseRecord> ShallowClone() const override { return DoCopyTo(nullptr); }
    int32_t GetId() const override { return RecordId; }
    void SaveToStream(IDataStream& writer, const TSaveData&, int32_t) const override;
    int32_t TotalSizeNoHeaders() const override { return 10; }
    uint8_t GetCellKind() const override { return CellKindText; }

    // The text with its runs, the fonts looked up in file (default fonts without one).
    TRichString ToRichString(TExcelFile* file) const;

private:
    friend class TSST;
    friend struct TSSTEntryDeleter;
    explicit TSSTEntry(TExcelString value) : Value(std::move(value)) {}
    ~TSSTEntry() override = default;
};

struct TSSTEntryDeleter {
    void operator()(TSSTEntry* entry) const noexcept { delete entry; }
};

class TSST {
public:
    TSST();
    ~TSST();
    TSST(const TSST&) = delete;
    TSST& operator=(const TSST&) = delete;

    // Reads the strings of an SST record across its CONTINUE chain into the file positions.
    // Strings equal to ones already present (from this record or from an earlier table) share
    // their entry; entries already in use by cells are never dropped.
    void LoadFromRecord(const TxBaseRecord& sstRecord);
    // One shared-string item of an xlsx file, at the next position.
    void AddXlsxItem(std::u16string text, std::vector<uint8_t> runBytes);
    // The same for an item as the xlsx reader gives it; the runs' fonts are found or added in
    // file. The item is freed.
    void AddXlsxItem(TExcelFile* file, TRecordPtr<TxSSTRecord> item);
    // The entry at a file position, with one more reference. Adapter error 4 for a position past
    // the strings read, or when no table was read.
    TSSTEntry* UseEntry(int64_t index);
    // Finds or adds the entry of a text with BIFF run bytes (4 per run); one more reference.
    TSSTEntry* AddString(std::u16string_view text, std::span<const uint8_t> runBytes = {});
    // The same for a rich string; the runs' fonts are found or added in file.
    TSSTEntry* AddRichString(const TRichString& text, TExcelFile* file);
    // A string value with runs through AddRichString; any other value by its text.
    TSSTEntry* AddCellValue(const TCellValue& value, TExcelFile* file);

    // Exchanges the whole contents with other; entries keep their identity, so the cells that
    // point to them stay valid.
    void Swap(TSST& other) noexcept {
        FEntries.swap(other.FEntries);
        FByPosition.swap(other.FByPosition);
        FFutureRecords.swap(other.FFutureRecords);
    }
    // Keeps content of the shared-string part that is not understood, for writing it back.
    void AddFutureRecord(TRecordPtr<TFutureStorageRecord> record);
    // Null when nothing was kept.
    const TFutureStorage* FutureRecords() const { return FFutureRecords.get(); }

    // Drops the file positions: they cannot be used after loading.
    void EndLoad();
    // Frees every entry no cell uses; nothing while file positions are kept (during a load).
    void RemoveUnused();
    int32_t Count() const { return static_cast<int32_t>(FEntries.size()); }
    // The entries in table order: the order they were first added or read.
    const std::vector<TSSTEntry*>& Entries() const { return FOrder; }
    // ---- binary save ----
    // Longest text a table string may have.
    static constexpr int32_t MaxStringLength = 32767;
    // Largest body of one SST or CONTINUE record.
    static constexpr int32_t MaxRecordData = 8224;

    // Writes SST (0x00FC) with its CONTINUE records (0x003C), then EXTSST (0x00FF). Entries get
    // PosInTable in table order, or ordered by CompareTo when sorted, and the stream position and
    // in-record offset they were written at. A string starts in the current record only when its
    // header and first character fit; characters go on in CONTINUE records that begin with the
    // string's 8-/16-bit flag; run and far-east bytes are moved in whole 4-byte pieces. The total
    // count is the sum of the references. Adapter error 62 for a text above 32767 characters;
    // EAssertionFailed for an entry no cell uses (RemoveUnused comes first).
    void SaveToStream(IDataStream& writer, const TSaveData& saveData, bool sorted = false);
    // Bytes SaveToStream writes, headers included.
    int64_t TotalSize(bool sorted = false) const { return SSTSize(sorted) + ExtSSTSize(); }
    int64_t SSTSize(bool sorted = false) const;
    int64_t ExtSSTSize() const;
    // Strings per EXTSST bucket for a table of uniqueCount strings.
    static int32_t ExtSSTBucketSize(int64_t uniqueCount);

    // Number of file positions (0 when none are kept).
    int64_t PositionCount() const { return FByPosition ? static_cast<int64_t>(FByPosition->size()) : 0; }

private:
    using TEntryPtr = std::unique_ptr<TSSTEntry, TSSTEntryDeleter>;
    struct Hash {
        using is_transparent = void;
        size_t operator()(const TEntryPtr& e) const noexcept { return static_cast<uint32_t>(e->GetHashCode()); }
        size_t operator()(const TSSTEntry* e) const noexcept { return static_cast<uint32_t>(e->GetHashCode()); }
    };
    struct Equal {
        using is_transparent = void;
        static const TSSTEntry* P(const TEntryPtr& e) { return e.get(); }
        static const TSSTEntry* P(const TSSTEntry* e) { return e; }
        template <class A, class B>
        bool operator()(const A& a, const B& b) const noexcept {
            return P(a)->Equals(*P(b));
        }
    };

    // The entry equal to value: the existing one, or a new one added to the table.
    TSSTEntry* FindOrAdd(TExcelString value);
    // Gives every entry its PosInTable in save order and returns that order.
    std::vector<TSSTEntry*> PrepareSave(bool sorted) const;

    std::unordered_set<TEntryPtr, Hash, Equal> FEntries;
    std::unique_ptr<std::vector<TSSTEntry*>> FByPosition;
    // Every entry of FEntries once, in the order it was added: saving keeps a file's string order.
    std::vector<TSSTEntry*> FOrder;
    std::unique_ptr<TFutureStorage> FFutureRecords;
};

} // namespace tabulo
