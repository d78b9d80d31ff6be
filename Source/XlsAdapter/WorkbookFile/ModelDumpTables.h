#pragma once
// The dump's keys of tables and kept sheet features: a sheet's tables, queryTables and
// singleXmlCells.
#include <functional>
#include <string_view>

#include "Source/Core/Formulas/ParsedTokenList.h"
#include "Source/XlsAdapter/WorkbookFile/ModelDumpJson.h"

namespace tabulo {
class TSheet;
class TWorkbookGlobals;
}

namespace tabulo::dump {

// Writes the text of a formula (or null) whose relative references count from the 0-based cell.
using TTableFormulaWriter = std::function<void(TParsedTokenList* tokens, int32_t baseRow, int32_t baseCol)>;

// Writes key and value when the key is one of these; false for any other key.
// pivotCount: the pivot count the workbook file gives for the sheet (-1: counted here).
bool SheetTableFacet(TJsonWriter& w, const TSheet& sheet, std::string_view key, bool binary,
                     const TTableFormulaWriter& formula, int32_t pivotCount = -1);

// The workbook key tableStyles: the custom table styles of a package (null for binary files) and
// the number of built-in styles.
// The workbook key pivotCaches: a package's caches (id, source type, ref, sheet, name); null for
// binary files.
void DumpPivotCaches(TJsonWriter& w, const TWorkbookGlobals& globals, bool binary);
// The workbook key pivotRecords: a binary workbook's globals pivot records counted by id; null
// for packages.
void DumpPivotRecords(TJsonWriter& w, const TWorkbookGlobals& globals, bool binary);

void DumpTableStyles(TJsonWriter& w, const TWorkbookGlobals& globals, bool binary);

} // namespace tabulo::dump
