#include "Source/XlsAdapter/Biff/FeatureRecordsLoading.h"

#include <vector>

#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/Trace.h"
#include "Source/XlsAdapter/Biff/RecordDispatcher.h"
#include "Source/XlsAdapter/Model/Sheet.h"

namespace tabulo {

namespace {

void ReportDamaged(int32_t id) {
    TabuloTrace::Report([&] {
        return std::make_unique<TXlsDamagedRecordError>(XlsMessages::FormatMessage(TXlsErr::ErrorReadingRecord, {}, -1),
                                                        id);
    });
}

TRecordPtr<TBaseRecord> Raw(int32_t id, std::span<const uint8_t> body, TRecordPtr<TContinueRecord>& chain) {
    return MakeRecord<TxBaseRecord>(id, std::vector<uint8_t>(body.begin(), body.end()), std::move(chain));
}

// The kind of a SORTDATA record: bits 3 to 5 of its word at offset 12; -1 when it is too short.
int32_t SortDataKind(std::span<const uint8_t> body) {
    if (body.size() < 14) return -1;
    return ((body[12] | (body[13] << 8)) >> 3) & 0x7;
}

// AUTOFILTER12 that belongs to an autofilter (not to a table) marks it with 0xFFFFFFFF at 40.
bool BelongsToAutoFilter(std::span<const uint8_t> body) {
    return body.size() >= 44 && body[40] == 0xFF && body[41] == 0xFF && body[42] == 0xFF && body[43] == 0xFF;
}

// The table features of a sheet (FEATHDR11, FEAT11, FEAT12, LIST12 and the AUTOFILTER12 and
// SORTDATA records of tables) stay together, in file order, in the sheet's MiscEnd2, which is
// written near the end of the sheet as they stood.
void AddTableFeature(TSheet& sheet, int32_t id, std::span<const uint8_t> body, TRecordPtr<TContinueRecord>& chain) {
    if (!sheet.MiscEnd2) sheet.MiscEnd2 = std::make_unique<TMiscRecordList>();
    sheet.MiscEnd2->Add(Raw(id, body, chain));
}

} // namespace

bool IsTableFeatureRecord(int32_t id) {
    return id == FeatHdr11Id || id == Feat11Id || id == Feat12Id || id == List12Id;
}

bool LoadFeatureRecord(TRecordDispatcher& d, TSheet& sheet, int32_t id, std::span<const uint8_t> body,
                       TRecordPtr<TContinueRecord>& chain) {
    if (!sheet.SortAndFilter) sheet.SortAndFilter = std::make_unique<TSortAndFilter>();
    TSortAndFilter& sf = *sheet.SortAndFilter;
    switch (id) {
    case TAutoFilter::AutoFilterInfoId:
    case TAutoFilter::AutoFilterId:
        if (!sf.AutoFilter.LoadRecord(id, body, chain)) ReportDamaged(id);
        return true;
    case TAutoFilter::AutoFilter12Id:
        if (!BelongsToAutoFilter(body)) {
            AddTableFeature(sheet, id, body, chain);
            return true;
        }
        // The sheet keeps one autofilter: without it the record has nothing to belong to.
        if (sf.AutoFilter.FilterColumnCount >= 0) sf.AutoFilter.FilterRecords.Add(Raw(id, body, chain));
        return true;
    case TSortAndFilter::FilterModeId: sf.FilterMode = true; return true;
    case TSortAndFilter::SortId: sf.SortRecord = Raw(id, body, chain); return true;
    case TSortAndFilter::DropDownObjIdsId: sf.DropDownObjIds = Raw(id, body, chain); return true;
    case TSortAndFilter::SortDataId:
        switch (SortDataKind(body)) {
        case 0: sf.SortDataRecord = Raw(id, body, chain); return true;
        case 1: AddTableFeature(sheet, id, body, chain); return true;
        case 2:
            if (sf.AutoFilter.Filter12Records.Count() == 0 && !d.Info().CustomView)
                sf.AutoFilter.Filter12Records.Add(Raw(id, body, chain));
            return true;
        case 3:
            if (!sheet.QueryTables) sheet.QueryTables = std::make_unique<TQueryTableList>();
            sheet.QueryTables->Add(Raw(id, body, chain));
            return true;
        default: return false;
        }
    case TScenarios::ScenManId:
        if (!sheet.Scenarios) sheet.Scenarios = std::make_unique<TScenarios>();
        sheet.Scenarios->ScenMan = Raw(id, body, chain);
        return true;
    case TScenarios::ScenarioId:
        if (!sheet.Scenarios) sheet.Scenarios = std::make_unique<TScenarios>();
        sheet.Scenarios->Records.Add(Raw(id, body, chain));
        return true;
    case TDConn::DConId:
        if (!sheet.DataConnections) sheet.DataConnections = std::make_unique<TDConn>();
        sheet.DataConnections->DCon = Raw(id, body, chain);
        return true;
    case TDConn::DConNameId:
    case TDConn::DConBinId:
    case TDConn::DConRefId:
        if (!sheet.DataConnections) sheet.DataConnections = std::make_unique<TDConn>();
        sheet.DataConnections->Records.Add(Raw(id, body, chain));
        return true;
    default:
        if (!IsTableFeatureRecord(id)) return false;
        AddTableFeature(sheet, id, body, chain);
        return true;
    }
}

} // namespace tabulo
