/*
 * Sorts a globals record by its id into one of four record classes, gives it a copy of the body
 * and adds it to the globals' pivot list.
 */
#include "Source/XlsAdapter/Biff/PivotRecordsLoading.h"

#include <vector>

#include "Source/XlsAdapter/Biff/SheetViewRecords.h"
#include "Source/XlsAdapter/Model/BinaryRecords.h"
#include "Source/XlsAdapter/Model/SheetViews.h"
#include "Source/XlsAdapter/Model/WorkbookGlobals.h"

namespace tabulo {

namespace {

// The range stops at 0x0807 and 0x080A stands alone, so 0x0808 and 0x0809 are not taken.
bool IsQueryRecord(int32_t id) { return (id >= 0x0802 && id <= 0x0807) || id == 0x080A; }

bool IsDataConnectionRecord(int32_t id) { return id == 0x0051 || id == 0x0052 || id == 0x01B5; }

} // namespace

bool IsPivotCacheRecord(int32_t id) {
    switch (id) {
    case 0x00CD: // SXSTRING
    case 0x00DC: // SXEXT
    case 0x0864: // SXADDL
    case 0x0881:
    case 0x00D0: // SXTBL
    case 0x00D1: // SXTBRGIITM
    case 0x00D2: // SXTBPG
    case 0x00D5: // SXSTREAMID
    case 0x00E3: // SXVS
        return true;
    default:
        return false;
    }
}

// The branch that matches hands chain on with std::move, so after true the caller must not count
// on its contents; after false both chain and globals are untouched.
bool LoadGlobalsPivotRecord(TWorkbookGlobals& globals, int32_t id, std::span<const uint8_t> body,
                            TRecordPtr<TContinueRecord>& chain) {
    std::vector<uint8_t> data(body.begin(), body.end());
    TRecordPtr<TBaseRecord> record;
    // The first match wins, so the TSxViewRecord test must stay ahead of the broader view test.
    if (IsPivotCacheRecord(id))
        record = MakeRecord<TPivotCacheRecord>(id, std::move(data), std::move(chain));
    else if (id == TSxViewRecord::RecordId)
        record = MakeRecord<TSxViewRecord>(id, std::move(data), std::move(chain));
    else if (IsPivotViewRecord(id) || IsQueryRecord(id))
        record = MakeRecord<TPivotSheetRecord>(id, std::move(data), std::move(chain));
    else if (IsDataConnectionRecord(id))
        record = MakeRecord<TxBaseRecord>(id, std::move(data), std::move(chain));
    else
        return false;
    globals.PivotRecords.Add(std::move(record));
    return true;
}

} // namespace tabulo
