#pragma once
// The dump's keys that are read through the workbook-file operations: the document properties of
// the workbook, and per sheet the merged ranges, hyperlinks, sheet protection, page setup and
// background.
#include <cstdint>
#include <string_view>

#include "Source/XlsAdapter/WorkbookFile/ModelDumpJson.h"

namespace tabulo {
class TXlsFile;
}

namespace tabulo::dump {

void DumpDocumentProperties(TJsonWriter& w, TXlsFile& file);
// Writes key and value when the key is one of these; false for any other key. binary: the file's
// reader fills these models (the package reader does not yet).
bool FileSheetFacet(TJsonWriter& w, TXlsFile& file, int32_t sheet, std::string_view key, bool binary);

} // namespace tabulo::dump
