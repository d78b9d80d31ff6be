#pragma once
// The dump's keys that the workbook file's property operations answer: the workbook's
// calculation settings and WRITEACCESS user, and each sheet's code name and tab colour.
#include "Source/XlsAdapter/WorkbookFile/ModelDumpJson.h"

namespace tabulo {
class TXlsFile;
}

namespace tabulo::dump {

// "calculation" and "writeAccess".
void DumpCalculationAndWriteAccess(TJsonWriter& w, TXlsFile& file);
// "codeName" and "tabColor" of a 1-based sheet.
void DumpSheetCodeNameAndTabColor(TJsonWriter& w, TXlsFile& file, int32_t sheet);

} // namespace tabulo::dump
