#pragma once
// Where a binary sheet's autofilter, sort, scenario and data-connection records go: the sheet's
// TSortAndFilter (with its TAutoFilter), TScenarios, TDConn, and for the sort data of a query
// table the TQueryTableList. Records inside a custom view reach the view before this routing.
#include <cstdint>
#include <span>

#include "Source/XlsAdapter/Model/BaseRecord.h"

namespace tabulo {

class TRecordDispatcher;
class TSheet;
class TContinueRecord;

// False for a record this routing does not take (the caller keeps it among the sheet's other
// records). A damaged record of these kinds is dropped and reported to the trace.
bool LoadFeatureRecord(TRecordDispatcher& dispatcher, TSheet& sheet, int32_t id, std::span<const uint8_t> body,
                       TRecordPtr<TContinueRecord>& chain);

} // namespace tabulo
