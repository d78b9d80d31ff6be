#pragma once
// The dump's keys of a binary sheet's printing and view settings: zoom, panes, selection,
// pageSetup, pageBreaks, customViews and pivotTables (null for sheets read from packages).
#include <string_view>

#include "Source/XlsAdapter/WorkbookFile/ModelDumpJson.h"

namespace tabulo {
class TSheet;
struct THeaderAndFooter;
}

namespace tabulo::dump {

// Writes key and value when the key is one of these; false for any other key.
// pivotCount: the pivot count the workbook file gives for the sheet (-1: counted here).
bool SheetViewFacet(TJsonWriter& w, const TSheet& sheet, std::string_view key, bool binary, int32_t pivotCount = -1);
// The page setup's header and footer keys, from "header" to "alignWithMargins".
void HeaderFooterKeys(TJsonWriter& w, const THeaderAndFooter& hf);
// A record id as an object key: "0x00B0".
void HexKey(TJsonWriter& w, int32_t id);

} // namespace tabulo::dump
