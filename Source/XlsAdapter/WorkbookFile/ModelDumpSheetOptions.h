#pragma once
// The dump's sheetOptions key: the eleven sheet option flags and the SYNC cell.
#include <string_view>

#include "Source/XlsAdapter/WorkbookFile/ModelDumpJson.h"

namespace tabulo {
class TSheet;
}

namespace tabulo::dump {

// Writes key and value when the key is "sheetOptions"; false for any other key.
bool SheetOptionsFacet(TJsonWriter& w, const TSheet& sheet, std::string_view key);

} // namespace tabulo::dump
