#pragma once
// The shared string table: every distinct string of a workbook (text, runs and far-east data)
// kept once and counted by the cells that use it. An entry is itself a cell record, so a text
// cell's slot points straight at it.
#include <cstdint>
#include <memory>
#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "Source/Core/Values/RichString.h"
#include "Source/XlsAdapter/Model/BiffStrings.h"
#include "Source/XlsAdapter/Model/CellRecords.h"

namespace tabulo {

class IValueWorkbook;

class TSST;
class TxSSTRecord;
class TFutureStorage;
class TFutureStorageRecord;

class TSSTEntry final : public TCellRecord {
public:
    // LABELSST.
    static constexpr int32_t RecordId = 0x00FD;

    // Cells holding the entry. Not freed at 0: the table removes unused entries when asked.
    int32_t RefCount = 0;
    // Place in the table as last saved.
    int32_t PosInTable = 0;

    // The string: text, option byte (TExcelString's flags), run bytes (4 per run) and far-east
    // bytes. The text lives in the table's store, one byte a character when every character fits
    // in 8 bits (most texts do), two bytes otherwise; views stay valid while the entry is in use.
    std::u16string Text() const;
    uint32_t Length() const { return FLength; }
    bool IsNarrow() const { return FNarrow; }
    // The characters U+0000..U+00FF of a narrow text, one byte each.
    std::string_view NarrowText() const { return {static_cast<const char*>(FText), FNarrow ? FLength : 0}; }
    // The characters of a text that is not narrow.
    std::u16string_view WideText() const {
        return {static_cast<const char16_t*>(FText), FNarrow ? 0 : FLength};
    }
    uint8_t OptionFlags() const { return FOptionFlags; }
    std::span<const uint8_t> RunBytes() const;
    std::span<const uint8_t> FarEastBytes() const;

    // Same option byte, text, run bytes and far-east bytes.
    bool Equals(const TSSTEntry& other) const;
    int32_t GetHashCode() const { return static_cast<int32_t>(FHash); }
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
    TRichString ToRichString(IValueWorkbook* file) const;

private:
    friend class TSST;
    // Run and far-east bytes: few strings have them, so they are kept apart.
    struct TExtras {
        std::vector<uint8_t> RunBytes;
        std::vector<uint8_t> FarEastBytes;
    };
    TSSTEntry() = default;
    ~TSSTEntry() override = default;

    // Compares the text with other's, code unit by code unit as a UTF-16 string compares.
    int32_t CompareText(std::u16string_view other) const;
    int32_t CompareText(const TSSTEntry& other) const;
    // The bytes the text takes in the store, rounded up as the store keeps them.
    size_t TextBytes() const { return ((FNarrow ? FLength : size_t(FLength) * 2) + 1) & ~size_t(1); }

    const void* FText = nullptr;
    uint32_t FLength = 0;
    uint32_t FHash = 0;
    uint32_t FSlot = 0;  // place in the table's entry blocks
    uint8_t FOptionFlags = 0;
    bool FNarrow = false;
    std::unique_ptr<TExtras> FExtras;
};

class TSST {
public:
    TSST();
    ~TSST();
    TSST(const TSST&) = delete;
    TSST& operator=(const TSST&) = delete;

    // Reads the strings of an SST record across its CONTINUE chain into the file positions.
    // Strings equal to ones already present (from this record or from an earlier table) share
    // their entry; entries already in use by cells are never dropped. A table that cannot be read
    // to its end raises the error it met, keeping the strings read before it: the positions after
    // them, up to the count of strings the table states, then hold empty strings, so that the
    // cells that show them stay.
    void LoadFromRecord(const TxBaseRecord& sstRecord);
    // One shared-string item of an xlsx file, at the next position.
    void AddXlsxItem(std::u16string text, std::vector<uint8_t> runBytes);
    // The same for an item of plain text, given as UTF-8.
    void AddXlsxPlainItem(std::string_view utf8);
    // The same for an item as the xlsx reader gives it; the runs' fonts are found or added in
    // file. The item is freed.
    void AddXlsxItem(IValueWorkbook* file, TRecordPtr<TxSSTRecord> item);
    // The table's part ended before its last item: every position after the items read holds an
    // empty string, so that the cells naming them stay.
    void MarkCutShort() {
        FHasPositions = true;
        FStatedCount = INT64_MAX;
    }
    // The entry at a file position, with one more reference. Adapter error 4 for a position past
    // the strings read (and past those a damaged table stated), or when no table was read.
    TSSTEntry* UseEntry(int64_t index);
    // True when UseEntry gives an entry for the position.
    bool HoldsPosition(int64_t index) const {
        return FHasPositions && index >= 0 && (index < static_cast<int64_t>(FByPosition.size()) || index < FStatedCount);
    }
    // Finds or adds the entry of a text with BIFF run bytes (4 per run); one more reference.
    TSSTEntry* AddString(std::u16string_view text, std::span<const uint8_t> runBytes = {});
    // The same for a rich string; the runs' fonts are found or added in file.
    TSSTEntry* AddRichString(const TRichString& text, IValueWorkbook* file);
    // A string value with runs through AddRichString; any other value by its text.
    TSSTEntry* AddCellValue(const TCellValue& value, IValueWorkbook* file);

    // Exchanges the whole contents with other; entries keep their identity, so the cells that
    // point to them stay valid.
    void Swap(TSST& other) noexcept;
    // Keeps content of the shared-string part that is not understood, for writing it back.
    void AddFutureRecord(TRecordPtr<TFutureStorageRecord> record);
    // Null when nothing was kept.
    const TFutureStorage* FutureRecords() const { return FFutureRecords.get(); }

    // Frees the index that finds equal strings, for a table that is complete: the next string
    // found or added builds it again.
    void ReleaseIndex();
    // Drops the file positions: they cannot be used after loading.
    void EndLoad();
    // Frees every entry no cell uses; nothing while file positions are kept (during a load).
    void RemoveUnused();
    int32_t Count() const { return static_cast<int32_t>(FOrder.size()); }
    // The entries in table order: the order they were first added or read.
    const std::vector<TSSTEntry*>& Entries() const { return FOrder; }
    // ---- binary save ----
    // Longest text a table string may have.
    static constexpr int32_t MaxStringLength = 32767;
    // Largest body of one SST or CONTINUE record.
    static constexpr int32_t MaxRecordData = 8224;

    // Writes SST (0x00FC) with its CONTINUE records (0x003C), then EXTSST (0x00FF) with the
    // stream position and in-record offset of every bucket's first string. Entries get
    // PosInTable in table order, or ordered by CompareTo when sorted. A string starts in the current record only when its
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
    int64_t PositionCount() const { return static_cast<int64_t>(FByPosition.size()); }

private:
    // Entries live in blocks of fixed size and never move (cells point to them); a removed
    // entry's slot is reused. Texts live in blocks of characters, compacted when enough of them
    // belong to removed entries. Equal strings are found through an open-addressing index of
    // slot numbers with their hashes, so a lookup touches no entry that cannot match.
    static constexpr uint32_t EntriesPerBlock = 1024;
    static constexpr size_t TextBlockBytes = 64 * 1024;
    struct TIndexSlot {
        uint32_t Hash = 0;
        uint32_t Slot = 0;  // slot number + 1; 0 for a free index slot
    };
    // A string about to be found or added: the table copies what it keeps.
    struct TKey {
        std::u16string_view Text;
        uint8_t OptionFlags = 0;
        std::span<const uint8_t> RunBytes;
        std::span<const uint8_t> FarEastBytes;
        uint32_t Hash = 0;
        bool Matches(const TSSTEntry& e) const;
    };
    static TKey KeyOf(std::u16string_view text, std::span<const uint8_t> runBytes);

    TSSTEntry* EntryAt(uint32_t slot) const {
        return reinterpret_cast<TSSTEntry*>(FEntryBlocks[slot / EntriesPerBlock].get()) + slot % EntriesPerBlock;
    }
    // The slot of the entry equal to key: the existing one, or a new one added to the table.
    uint32_t FindOrAdd(const TKey& key);
    uint32_t NewEntry(const TKey& key);
    // Keeps a text in the store: narrow (one byte a character) when it can be.
    const void* StoreText(std::u16string_view text, bool& narrow);
    // Room for size bytes in the store, at an even address.
    void* TakeBytes(size_t size);
    void InsertIntoIndex(uint32_t hash, uint32_t slot);
    void RebuildIndex(size_t capacity);
    void CompactTexts();
    void DestroyEntries() noexcept;
    // Gives every entry its PosInTable in save order and returns that order.
    std::vector<TSSTEntry*> PrepareSave(bool sorted) const;

    std::vector<std::unique_ptr<std::byte[]>> FEntryBlocks;
    uint32_t FSlotCount = 0;
    std::vector<uint32_t> FFreeSlots;
    std::vector<std::unique_ptr<char16_t[]>> FTextBlocks;
    std::byte* FTextNext = nullptr;
    size_t FTextRoom = 0;    // bytes
    size_t FTextStored = 0;  // bytes in the blocks, removed entries' included
    size_t FTextLive = 0;    // bytes of the entries in the table
    std::vector<TIndexSlot> FIndex;  // power-of-two size, at most three quarters full
    // Slot numbers by file position, while a load runs.
    std::vector<uint32_t> FByPosition;
    bool FHasPositions = false;
    // The strings a table that could not be read whole stated; the positions from FByPosition's
    // size up to it read as empty strings.
    int64_t FStatedCount = 0;
    // Every entry once, in the order it was added: saving keeps a file's string order.
    std::vector<TSSTEntry*> FOrder;
    std::unique_ptr<TFutureStorage> FFutureRecords;
    std::u16string FScratch;
};

} // namespace tabulo
