#pragma once
// Where a binary sheet's printing and view records go: the page setup (HEADER, FOOTER, the
// margins, SETUP, PLS, HCENTER, VCENTER, PRINTSIZE, HEADERFOOTER), the manual page breaks, the
// window (PANE, PLV, SCL, SELECTION), SYNC and LPR, the custom views between USERSVIEWBEGIN and
// USERSVIEWEND (which take the page setup, breaks, selection and autofilter records met while
// they are open) and the pivot-table view records. The BIFF8 loader and the older ones, after
// converting their records to BIFF8 form, hand them here.
#include <cstdint>
#include <span>

#include "Source/XlsAdapter/Model/BaseRecord.h"

namespace tabulo {

class TRecordDispatcher;
class TSheet;
class TContinueRecord;

// The records that belong to the pivot-table view before them (SXVD, SXVI, ... SXVIEWEX9).
bool IsPivotViewRecord(int32_t id);

// False for a record this routing does not take (the caller keeps it elsewhere). A damaged
// record of these kinds is dropped and reported to the trace.
bool LoadSheetViewRecord(TRecordDispatcher& dispatcher, TSheet& sheet, int32_t id, std::span<const uint8_t> body,
                         TRecordPtr<TContinueRecord>& chain);

} // namespace tabulo
