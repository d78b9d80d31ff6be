#include "Source/XlsAdapter/Biff/FeatureRecordsLoading.h"

#include <vector>

#include "Source/Core/Foundation/Errors.h"
#include "Source/XlsAdapter/Biff/RecordDispatcher.h"
#include "Source/Core/Formulas/RefTokens.h"
#include "Source/XlsAdapter/Model/Biff8Limits.h"
#include "Source/XlsAdapter/Model/DefinedNames.h"
#include "Source/XlsAdapter/Model/DroppedRecords.h"
#include "Source/XlsAdapter/Model/ExcelRange.h"
#include "Source/XlsAdapter/Model/Sheet.h"
#include "Source/XlsAdapter/Model/WorkbookGlobals.h"

namespace tabulo {

namespace {

void ReportDamaged(int32_t id) { ReportDroppedRecord(id, {}); }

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

constexpr char16_t FilterDatabaseCode = 13;

// The range of the sheet's autofilter: the built-in name _FilterDatabase of the sheet's scope, as
// 0-based bounds that reach the last row and column as BIFF8 references do; false without one.
bool SheetFilterRange(const TWorkbookGlobals& globals, int32_t sheetIndex, TExcelRange& range) {
    for (int32_t i = 0; i < globals.Names.Count(); ++i) {
        const TNameRecord* name = globals.Names[i];
        if (!name || name->SheetIndex != sheetIndex || name->GetName() != std::u16string_view(&FilterDatabaseCode, 1) ||
            !name->Tokens || name->Tokens->Count() == 0)
            continue;
        if (const auto* area = dynamic_cast<const TAreaToken*>((*name->Tokens)[0])) {
            range = TExcelRange(area->GetRow1(0), ExpandBiff8Row(area->GetRow2(0)), area->GetCol1(0),
                                ExpandBiff8Col(area->GetCol2(0)));
            return true;
        }
        if (const auto* cell = dynamic_cast<const TRefToken*>((*name->Tokens)[0])) {
            range = TExcelRange(cell->GetRow(0), cell->GetRow(0), cell->GetCol(0), cell->GetCol(0));
            return true;
        }
    }
    return false;
}

// An autofilter's AUTOFILTER12 belongs to the sheet whose autofilter covers the range its header
// names (the reference at offset 4). The names are searched once per sheet, however many records
// ask.
bool CoversSheetFilter(TRecordDispatcher& d, int32_t sheetIndex, std::span<const uint8_t> body) {
    TLoaderInfo& info = d.Info();
    if (!info.FilterRangeLookedUp) {
        info.FilterRangeLookedUp = true;
        info.FilterRangeKnown = SheetFilterRange(d.Globals(), sheetIndex, info.FilterRange);
    }
    if (!info.FilterRangeKnown) return false;
    TExcelRange recordRange;
    recordRange.ReadBiff8Ref(body.subspan(4, TExcelRange::RefSize), true);
    return recordRange.SameBounds(info.FilterRange);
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

bool LoadFeatureRecord(TRecordDispatcher& d, TSheet& sheet, int32_t sheetIndex, int32_t id,
                       std::span<const uint8_t> body, TRecordPtr<TContinueRecord>& chain) {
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
        // Without an autofilter over its range the record has nothing to belong to.
        if (CoversSheetFilter(d, sheetIndex, body)) sf.AutoFilter.FilterRecords.Add(Raw(id, body, chain));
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
