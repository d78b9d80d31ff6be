#pragma once
// What a sheet keeps of its autofilter and sort settings, and of its scenarios and data
// connections: the records as the file holds them, so that the sheet and its custom views keep
// them. Nothing here filters or sorts.
#include <cstdint>
#include <memory>
#include <span>

#include "Source/XlsAdapter/Model/RecordList.h"
#include "Source/XlsAdapter/Model/UnknownXml.h"

namespace tabulo {

class IDataStream;
struct TSaveData;
class TSheetInfo;

// The autofilter of a sheet or of a custom view. The lists own their records; a copy is always a
// deep copy (CopyFrom): no copy shares them, so none can free them twice.
class TAutoFilter {
public:
    static constexpr int32_t AutoFilterInfoId = 0x009D;
    static constexpr int32_t AutoFilterId = 0x009E;
    static constexpr int32_t AutoFilter12Id = 0x087E;

    TAutoFilter() = default;
    TAutoFilter(const TAutoFilter&) = delete;
    TAutoFilter& operator=(const TAutoFilter&) = delete;

    // The drop-down count of AUTOFILTERINFO; -1 without one.
    int32_t FilterColumnCount = -1;
    // AUTOFILTER and AUTOFILTER12 records in file order.
    TMiscRecordList FilterRecords;
    // The SORTDATA record of an autofilter sort.
    TMiscRecordList Filter12Records;
    // The kept children of a package sheet's autoFilter element.
    std::unique_ptr<TFutureStorage> Extra;

    bool IsEmpty() const {
        return FilterColumnCount < 0 && FilterRecords.Count() == 0 && Filter12Records.Count() == 0 && !Extra;
    }
    // AUTOFILTERINFO sets the count (a body shorter than its word is damaged: nothing changes and
    // false comes back); AUTOFILTER and AUTOFILTER12 are appended.
    bool LoadRecord(int32_t id, std::span<const uint8_t> body, TRecordPtr<TContinueRecord>& chain);
    void CopyFrom(const TAutoFilter& source, TSheetInfo* sheetInfo);
    // AUTOFILTERINFO when the count is above 0, then both lists.
    void SaveToStream(IDataStream& writer, const TSaveData& saveData) const;
    int64_t TotalSize() const;
};

// The sheet's sort records and its autofilter.
class TSortAndFilter {
public:
    static constexpr int32_t SortId = 0x0090;
    static constexpr int32_t FilterModeId = 0x009B;
    static constexpr int32_t DropDownObjIdsId = 0x0874;
    static constexpr int32_t SortDataId = 0x0895;

    TRecordPtr<TBaseRecord> SortRecord;
    TRecordPtr<TBaseRecord> SortDataRecord;
    bool FilterMode = false;
    TRecordPtr<TBaseRecord> DropDownObjIds;
    TAutoFilter AutoFilter;
};

// SCENMAN and the SCENARIO records of a sheet.
class TScenarios {
public:
    static constexpr int32_t ScenManId = 0x00AE;
    static constexpr int32_t ScenarioId = 0x00AF;
    TRecordPtr<TBaseRecord> ScenMan;
    TMiscRecordList Records;
};

// DCON and the DCONNAME, DCONBIN and DCONREF records of a sheet.
class TDConn {
public:
    static constexpr int32_t DConId = 0x0050;
    static constexpr int32_t DConRefId = 0x0051;
    static constexpr int32_t DConNameId = 0x0052;
    static constexpr int32_t DConBinId = 0x01B5;
    TRecordPtr<TBaseRecord> DCon;
    TMiscRecordList Records;
    bool IsEmpty() const { return !DCon && Records.Count() == 0; }
};

} // namespace tabulo
