#pragma once
// The pivot caches a workbook part lists (pivotCaches) and the pivot table parts of a worksheet.
#include <string>

namespace tabulo {

class TOpenXmlReader;
class TXlsxPivotCacheList;
class TXlsxPivotTableList;
class TWorkbookGlobals;

// Reads the current pivotCaches element: each pivotCache's definition part becomes a cache of the
// list. fromExtension: the element stands in a workbook extension.
void ReadPivotCaches(TOpenXmlReader& reader, TXlsxPivotCacheList& caches, bool fromExtension);
// With an ext element of the workbook's extLst current: reads it when it lists pivot caches and
// answers true; any other extension is left for the caller.
bool ReadPivotCacheExtension(TOpenXmlReader& reader, TWorkbookGlobals& globals);
// With the worksheet part current: each pivot table part it relates to becomes a table of the list,
// its cache looked up by id in caches.
void ReadSheetPivotTables(TOpenXmlReader& reader, TXlsxPivotTableList& tables, const TXlsxPivotCacheList& caches);
// Once every sheet is read: tells each pivot table part of the package that no sheet's
// relationships led to (its pivot table is left out).
void ReportUnreachedPivotTables(TOpenXmlReader& reader, const std::u16string& fileName);

} // namespace tabulo
