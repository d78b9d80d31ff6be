#pragma once
// The directory of a workbook's sheets: one BOUNDSHEET record per sheet in tab order, a name ->
// position dictionary that keeps names unique ignoring ASCII letter case, and the sheet tab ids.
// Every sheet lookup by name goes through it.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Source/Core/Foundation/Dictionaries.h"
#include "Source/XlsAdapter/Model/BaseRecord.h"
#include "Source/XlsAdapter/Model/RecordList.h"

namespace tabulo {

// Visibility of a sheet as the workbook interface reports it.
enum TXlsSheetVisible : int32_t {
    SheetHidden = 0,
    SheetVeryHidden = 1,
    SheetVisible = 2,
};

// BOUNDSHEET (0x0085): u32 stream position of the sheet's BOF, visibility byte, sheet type byte,
// sheet name as a string with an 8-bit count.
class TBoundSheetRecord : public TBaseRecord {
public:
    static constexpr int32_t RecordId = 0x0085;

    // Raises ERangeError for data shorter than 6 bytes.
    static TRecordPtr<TBoundSheetRecord> CreateFromBiff(std::span<const uint8_t> data);
    TBoundSheetRecord(uint16_t options, std::u16string relationshipId, std::u16string name, int64_t position);
    static TRecordPtr<TBoundSheetRecord> CreateWithPosition(uint16_t options, std::u16string name, int64_t position);
    static TRecordPtr<TBoundSheetRecord> CreateNamed(uint16_t options, std::u16string relationshipId, std::u16string name);

    // The xlsx relationship id of the sheet part (empty for binary files).
    std::u16string RelationshipId;
    std::u16string Name;
    // Low byte: the visibility byte; high byte: the sheet type.
    uint16_t Options = 0;
    int64_t StreamPosition = 0;

    int64_t GetStreamPosition() const { return StreamPosition; }
    void SetStreamPosition(int64_t position) { StreamPosition = position; }
    uint8_t GetVisibilityByte() const { return static_cast<uint8_t>(Options & 0xFF); }
    void SetVisibilityByte(uint8_t value) { Options = static_cast<uint16_t>((Options & 0xFF00) | value); }
    uint8_t GetSheetType() const { return static_cast<uint8_t>(Options >> 8); }

    TRecordPtr<TBaseRecord> DoCopyTo(TSheetInfo* sheetInfo) const override { return ShallowClone(); }
    TRecordPtr<TBaseRecord> ShallowClone() const override;
    int32_t GetId() const override { return RecordId; }
    // Names longer than 255 characters raise adapter error 15.
    void SaveToStream(IDataStream& writer, const TSaveData& saveData, int32_t row) const override;
    void SaveToPxl(TPxlStream& stream, const TSaveData& saveData, int32_t row) const override;
    int32_t TotalSize() const override { return TotalSizeNoHeaders() + 4; }
    int32_t TotalSizeNoHeaders() const override;
};

class TBoundSheetRecordList : public TBaseRecordList<TBoundSheetRecord> {
public:
    const std::u16string& GetSheetName(int32_t index) const { return GetItem(index)->Name; }
    void SetSheetName(int32_t index, std::u16string name) { GetItem(index)->Name = std::move(name); }
    TXlsSheetVisible GetSheetVisible(int32_t index) const;
    void SetSheetVisible(int32_t index, int32_t visible);
};

// TABID (0x013D): the sheet ids as u16 values, kept as bytes.
class TTabIdRecord : public TxBaseRecord {
public:
    static constexpr int32_t RecordId = 0x013D;
    using TxBaseRecord::TxBaseRecord;
    TRecordPtr<TBaseRecord> ShallowClone() const override { return TRecordPtr<TBaseRecord>(new TTabIdRecord(*this)); }

protected:
    TTabIdRecord(const TTabIdRecord&) = default;
};

// Sheet name -> 0-based position. Names compare ignoring ASCII letter case only: A-Z match a-z,
// every other character must be equal.
class TSheetNameList {
public:
    // A name already present raises adapter error 35. With records, the sheets at positions
    // shiftFrom..count-1 of records move one position up first.
    void Add(const TBoundSheetRecordList* records, int32_t shiftFrom, int32_t position, const std::u16string& name);
    // Removes the name; the sheets after position in records move one position down.
    void Delete(const std::u16string& name, const TBoundSheetRecordList* records, int32_t position);
    // Keeps the position under the new text; a new name that another sheet has raises adapter
    // error 35; an old name that is not present is an internal error (core error 0).
    void Rename(const std::u16string& oldName, const std::u16string& newName);
    // Core error 9 for a missing name.
    int32_t GetIndex(std::u16string_view name) const;
    // -1 for a missing name.
    int32_t TryGetIndex(std::u16string_view name) const;
    bool Contains(std::u16string_view name) const { return TryGetIndex(name) >= 0; }
    int32_t Count() const { return FNames.Count(); }
    void Clear() { FNames.Clear(); }

    // A name that a sheet can carry: at most 31 characters, no / \ ? [ ] * (they become "_"),
    // ":" becomes ".", not empty, not ending with an apostrophe.
    static std::u16string MakeValidName(std::u16string_view text);
    // baseN for the first N from (number of names + 1) up that is free; the name is added at
    // position (moving the sheets from shiftFrom on) and returned.
    std::u16string MakeUniqueName(const TBoundSheetRecordList* records, int32_t shiftFrom, int32_t position,
                                  std::u16string_view base);
    // The first baseN (N from the number of names + 1 up) that no sheet has, base cut so that the
    // name stays within a sheet name's 31 characters; nothing is added.
    std::u16string FreeName(std::u16string_view base) const;

private:
    void Shift(const TBoundSheetRecordList* records, int32_t first, int32_t delta);

    TCaseInsensitiveHashtableStrInt FNames;
};

class TBoundSheetList {
public:
    static constexpr int32_t MaxTabIds = 4112;

    TSheetNameList SheetNames;
    TBoundSheetRecordList BoundSheets;
    // Sheet ids in tab order; empty when the workbook has none or they were dropped.
    std::vector<uint32_t> TabIds;
    uint32_t MaxTabId = 0;

    int32_t Count() const { return BoundSheets.Count(); }
    // Registers the record's name at the next position (adapter error 35 for a name already
    // present; nothing changes then) and appends the record.
    void Add(TRecordPtr<TBoundSheetRecord> record);
    // Inserts a sheet named baseN at index (0..Count) and returns the name.
    std::u16string InsertSheet(int32_t index, uint16_t options, std::u16string_view baseName);
    void DeleteSheet(int32_t index);
    void Clear();

    void SaveToStream(IDataStream& writer, const TSaveData& saveData) const { BoundSheets.SaveToStream(writer, saveData, 0); }
    void SaveToPxl(TPxlStream& stream, const TSaveData& saveData) const { BoundSheets.SaveToPxl(stream, saveData, 0); }
    int64_t TotalSize() const { return BoundSheets.TotalSize(); }
    // Adapter error 34 for an index outside 0..Count-1.
    void SaveSheetToStream(IDataStream& writer, const TSaveData& saveData, int32_t index) const;
    int32_t SheetSize(int32_t index) const;

    void LoadTabIds(const TTabIdRecord& record);
    void AddTabId(uint32_t id);
    // The id of sheet index, or index + 1 when the workbook keeps none for it.
    int64_t GetTabId(int32_t index) const;
    int32_t TabIdSize() const;
    void SaveTabIds(IDataStream& writer) const;

private:
    void CheckSheetIndex(int32_t index) const;
    bool TabIdsSavable() const;
    void DropInconsistentTabIds();
};

} // namespace tabulo
