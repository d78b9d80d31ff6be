#pragma once
// The protection state of a sheet and of a workbook as their records hold it, and the ranges that
// users may edit in a protected sheet. Nothing here enforces protection.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Source/XlsAdapter/Model/ProtectRecords.h"

namespace tabulo {

class IDataStream;
struct TSaveData;

// Protected ranges in insertion order, their names unique when case is ignored.
class TProtectedRangeList {
public:
    // Validates the range as a new entry and keeps a copy.
    void Add(const TProtectedRange& range);
    // A range as a file stores it: its title kept as written, whether or not the naming rule of
    // Validate would let a caller set it (writers title ranges "r1"). Core error 169 for an empty
    // name and 171 for a name already used, as Add.
    void AddStored(const TProtectedRange& range);
    // Core error 169 for an empty name, 172 for a name that breaks the naming rule or reads as a
    // cell reference, 171 for a name already used (index -1: a new entry; else the entry it
    // replaces). A copy of the range otherwise.
    TProtectedRange Validate(const TProtectedRange& range, int32_t index) const;
    int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
    // EArgumentOutOfRangeException outside 0..Count-1.
    const TProtectedRange& GetItem(int32_t index) const;
    void Delete(int32_t index);
    void Clear();
    std::unique_ptr<TProtectedRangeList> Clone() const;
    // A letter first; letters, decimal digits, spaces, "." and "_" throughout.
    static bool IsValidName(std::u16string_view name);

private:
    void Keep(TProtectedRange range);
    std::vector<TProtectedRange> FItems;
    // Lower-cased name -> index in FItems.
    std::unordered_map<std::u16string, int32_t> FByName;
};

class TSheetProtection {
public:
    TRecordPtr<TProtectRecord> Protect;
    TRecordPtr<TScenProtectRecord> ScenProtect;
    TRecordPtr<TObjProtectRecord> ObjProtect;
    TRecordPtr<TPasswordRecord> Password;
    TRecordPtr<TSheetProtectRecord> SheetProtectFeature;
    TProtectedRangeList ProtectedRanges;

    // What the records say, read as the options of a protected sheet.
    TSheetProtectionOptions GetOptions() const;
    // Creates the flag records and the feature header when missing; the password stays.
    void SetOptions(const TSheetProtectionOptions& options);

    // PROTECT when set, SCENPROTECT when present, OBJPROTECT when set, PASSWORD when its verifier
    // is not 0; dialog sheets write PROTECT and PASSWORD only.
    void SaveRecords(IDataStream& writer, const TSaveData& saveData, bool dialog) const;
    int32_t RecordsSize(bool dialog) const;
    // The feature header when present, then one FEAT record per protected range.
    void SaveFeatures(IDataStream& writer, const TSaveData& saveData) const;
};

class TWorkbookProtection {
public:
    TRecordPtr<TWindowProtectRecord> WindowProtect;
    TRecordPtr<TProtectRecord> Protect;
    TRecordPtr<TPasswordRecord> Password;
    TRecordPtr<TProt4RevRecord> Prot4Rev;
    TRecordPtr<TProt4RevPassRecord> Prot4RevPass;

    int32_t TotalSize() const;
    // The records present, in field order.
    void SaveToStream(IDataStream& writer, const TSaveData& saveData) const;
};

} // namespace tabulo
