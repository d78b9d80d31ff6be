#pragma once
// The views a sheet keeps beside its window: custom views (a named, workbook-wide set of view
// and print settings, of which each sheet stores its own share between USERSVIEWBEGIN and
// USERSVIEWEND), the pivot-table view records of a worksheet, and the SYNC and LPR records.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <vector>

#include "Source/Core/Foundation/Guid.h"
#include "Source/XlsAdapter/Model/PageBreaks.h"
#include "Source/XlsAdapter/Model/PageSetup.h"
#include "Source/XlsAdapter/Features/SortAndFilter.h"
#include "Source/XlsAdapter/Model/RecordList.h"
#include "Source/XlsAdapter/Model/Window.h"

namespace tabulo {

// SYNC (0x0097), 4 bytes: the top row and left column of synchronised scrolling.
class TSyncRecord : public TBaseRecord {
public:
    static constexpr int32_t RecordId = 0x0097;
    int32_t Row = 0;
    int32_t Col = 0;

    // Data shorter than 4 bytes raises ERangeError.
    static TRecordPtr<TSyncRecord> CreateFromBiff(std::span<const uint8_t> data);
    static TRecordPtr<TSyncRecord> CreateFromValues(int32_t row, int32_t col);

    TRecordPtr<TBaseRecord> DoCopyTo(TSheetInfo*) const override { return ShallowClone(); }
    TRecordPtr<TBaseRecord> ShallowClone() const override { return CreateFromValues(Row, Col); }
    int32_t GetId() const override { return RecordId; }
    void SaveToStream(IDataStream& writer, const TSaveData& saveData, int32_t row) const override;
    int32_t TotalSize() const override { return 8; }
    int32_t TotalSizeNoHeaders() const override { return 4; }

    TSyncRecord() = default;
};

// LPR (0x0098), kept as read.
class TLprRecord : public TxBaseRecord {
public:
    static constexpr int32_t RecordId = 0x0098;
    using TxBaseRecord::TxBaseRecord;
    TRecordPtr<TBaseRecord> ShallowClone() const override { return TRecordPtr<TBaseRecord>(new TLprRecord(*this)); }

protected:
    TLprRecord(const TLprRecord&) = default;
};

// USERSVIEWBEGIN (0x01AA): the view's GUID in its first 16 bytes, then the view's settings.
class TUserSViewBeginRecord : public TxBaseRecord {
public:
    static constexpr int32_t RecordId = 0x01AA;
    using TxBaseRecord::TxBaseRecord;
    // All zero for data shorter than the GUID.
    TGuid GetViewGuid() const;
    TRecordPtr<TBaseRecord> ShallowClone() const override {
        return TRecordPtr<TBaseRecord>(new TUserSViewBeginRecord(*this));
    }

protected:
    TUserSViewBeginRecord(const TUserSViewBeginRecord&) = default;
};

// USERSVIEWEND (0x01AB): written fresh after each view.
inline constexpr int32_t UserSViewEndId = 0x01AB;
inline constexpr int32_t AutoFilterInfoId = 0x009D;
inline constexpr int32_t AutoFilterId = 0x009E;

// One custom view of a sheet.
class TContinueRecord;

class TCustomView {
public:
    explicit TCustomView(TRecordPtr<TUserSViewBeginRecord> beginRecord);
    TCustomView(const TCustomView&) = delete;
    TCustomView& operator=(const TCustomView&) = delete;

    TRecordPtr<TUserSViewBeginRecord> BeginRecord;
    TSheetSelection Selection;
    THPageBreakList HPageBreaks;
    TVPageBreakList VPageBreaks;
    TPageSetup PageSetup;
    // The view's own autofilter (AUTOFILTERINFO and AUTOFILTER records).
    TAutoFilter AutoFilter;

    TGuid Guid() const { return BeginRecord ? BeginRecord->GetViewGuid() : TGuid(); }
    // The records a view takes while it is open: its page setup's, the page breaks, SELECTION,
    // AUTOFILTERINFO and AUTOFILTER, and a HEADERFOOTER carrying its GUID; false for any other.
    // A damaged HEADERFOOTER is dropped (damaged set).
    bool LoadRecord(int32_t id, std::span<const uint8_t> body, TRecordPtr<TContinueRecord>& chain, bool& damaged);
    std::unique_ptr<TCustomView> Clone(TSheetInfo* sheetInfo) const;
    // Begin record, selections, horizontal and vertical breaks, page setup, autofilter records,
    // end record.
    void SaveToStream(IDataStream& writer, const TSaveData& saveData, const TXlsCellRange* range = nullptr);
    int32_t TotalSize(const TSaveData& saveData, const TXlsCellRange* range = nullptr);
};

// AUTOFILTERINFO (0x009D) with the drop-down count.
void WriteAutoFilterInfo(IDataStream& writer, int32_t count);

class TCustomViewList {
public:
    std::vector<std::unique_ptr<TCustomView>> Views;

    // A GUID already present maps to the new view from then on; both stay in Views.
    TCustomView* AddView(TRecordPtr<TUserSViewBeginRecord> record);
    bool TryGetView(const TGuid& guid, TCustomView*& view) const;
    int32_t Count() const { return static_cast<int32_t>(Views.size()); }
    std::unique_ptr<TCustomViewList> CloneFor(TSheetInfo* sheetInfo) const;
    void SaveToStream(IDataStream& writer, const TSaveData& saveData, const TXlsCellRange* range = nullptr);
    int32_t TotalSize(const TSaveData& saveData, const TXlsCellRange* range = nullptr);

private:
    using TKey = std::array<uint8_t, 16>;
    static TKey KeyOf(const TGuid& guid);
    std::map<TKey, TCustomView*> FByGuid;
};

// SXVIEW (0x00B0): the first record of a pivot table's view, kept as bytes.
class TSxViewRecord : public TxBaseRecord {
public:
    static constexpr int32_t RecordId = 0x00B0;
    using TxBaseRecord::TxBaseRecord;
    TRecordPtr<TBaseRecord> ShallowClone() const override { return TRecordPtr<TBaseRecord>(new TSxViewRecord(*this)); }

protected:
    TSxViewRecord(const TSxViewRecord&) = default;
};

// The pivot-table view records of a worksheet in file order: each SXVIEW followed by the records
// that belong to it.
class TPivotViewList {
public:
    TMiscRecordList Records;

    void Add(TRecordPtr<TBaseRecord> record) { Records.Add(std::move(record)); }
    // The number of SXVIEW records.
    int32_t PivotTableCount() const;
    bool IsEmpty() const { return Records.Count() == 0; }
    std::unique_ptr<TPivotViewList> CloneFor(TSheetInfo* sheetInfo) const;
    void SaveToStream(IDataStream& writer, const TSaveData& saveData) const;
    int64_t TotalSize() const;
};

} // namespace tabulo
