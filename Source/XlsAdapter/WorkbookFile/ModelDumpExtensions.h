#pragma once
// The dump's key extensions, of the workbook and of each sheet: the extLst children a package
// keeps verbatim.
#include "Source/XlsAdapter/WorkbookFile/ModelDumpJson.h"

namespace tabulo {
class TSheet;
class TWorkbookGlobals;
}

namespace tabulo::dump {

// Each kept child of the workbook's extLst: list (0 general, 1 and 2 the dedicated ones), uri and
// bytes (of its text in UTF-8); null for binary files.
void DumpWorkbookExtensions(TJsonWriter& w, const TWorkbookGlobals& globals, bool binary);
// The same for a sheet, without list.
void DumpSheetExtensions(TJsonWriter& w, const TSheet& sheet, bool binary);

} // namespace tabulo::dump
