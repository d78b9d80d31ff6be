#pragma once
// The pivot records of a BIFF8 workbook's globals: the pivot caches' records (SXSTREAMID, SXVS,
// the source records that follow them, SXADDL, ...), view and query records met there, and the
// data-connection records DCONREF, DCONNAME and DCONBIN that name a cache's source. They are kept
// as bytes, in file order, in the globals' pivot record list.
#include <cstdint>
#include <span>

#include "Source/XlsAdapter/Model/BaseRecord.h"

namespace tabulo {

class TWorkbookGlobals;
class TContinueRecord;

// Pivot cache records: SXSTRING, SXEXT, SXADDL, 0x0881, SXTBL, SXTBRGIITM, SXTBPG, SXSTREAMID, SXVS.
bool IsPivotCacheRecord(int32_t id);
// False for a record that is not one of the globals' pivot records.
bool LoadGlobalsPivotRecord(TWorkbookGlobals& globals, int32_t id, std::span<const uint8_t> body,
                            TRecordPtr<TContinueRecord>& chain);

} // namespace tabulo
