#pragma once
// Where a binary sheet's autofilter, sort, scenario and data-connection records go: the sheet's
// TSortAndFilter (with its TAutoFilter), TScenarios, TDConn, for the sort data of a query table
// the TQueryTableList, and the table features (with the AUTOFILTER12 and SORTDATA records of
// tables) the sheet's MiscEnd2. Records inside a custom view reach the view before this routing.
#include <cstdint>
#include <span>

#include "Source/XlsAdapter/Model/BaseRecord.h"

namespace tabulo {

class TRecordDispatcher;
class TSheet;
class TContinueRecord;

inline constexpr int32_t FeatHdr11Id = 0x0871, Feat11Id = 0x0872, List12Id = 0x0877, Feat12Id = 0x0878;
// FEATHDR11, FEAT11, FEAT12 and LIST12: the records of a sheet's table features.
bool IsTableFeatureRecord(int32_t id);

// False for a record this routing does not take (the caller keeps it among the sheet's other
// records). A damaged record of these kinds is dropped and reported to the trace. sheetIndex: the
// sheet's place in the workbook (0-based), which the names of its scope carry.
bool LoadFeatureRecord(TRecordDispatcher& dispatcher, TSheet& sheet, int32_t sheetIndex, int32_t id,
                       std::span<const uint8_t> body, TRecordPtr<TContinueRecord>& chain);

} // namespace tabulo
