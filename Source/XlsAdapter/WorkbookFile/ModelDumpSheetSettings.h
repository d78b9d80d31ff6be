#pragma once
// The dump's sheet keys that binary sheets and package sheets fill alike from the sheet's own
// settings: autoFilter (with its range).
#include <cstdint>
#include <string_view>

#include "Source/XlsAdapter/WorkbookFile/ModelDumpJson.h"

namespace tabulo {
class TSheet;
class TXlsFile;
}

namespace tabulo::dump {

// Writes key and value when the key is one of these; false for any other key. sheet is 1-based;
// the filter's range is read through the file's operations.
bool SheetSettingsFacet(TJsonWriter& w, TXlsFile& file, const TSheet& sheet, int32_t sheetIndex, std::string_view key);

} // namespace tabulo::dump
