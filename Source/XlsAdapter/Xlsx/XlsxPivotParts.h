#pragma once
// The pivot caches a workbook part lists (pivotCaches) and the pivot table parts of a worksheet.
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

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
// its cache looked up by id in caches, the workbook's list. A cache id no list holds is told;
// extensionCaches (the lists of the workbook's extensions, either may be null) hold ids the tables
// name without linking to them.
void ReadSheetPivotTables(TOpenXmlReader& reader, TXlsxPivotTableList& tables, const TXlsxPivotCacheList& caches,
                          const std::unique_ptr<TXlsxPivotCacheList> (&extensionCaches)[2]);
// Once every sheet is read: tells each pivot table part of the package that no sheet's
// relationships led to (its pivot table is left out).
void ReportUnreachedPivotTables(TOpenXmlReader& reader, const std::u16string& fileName);
// Tells each part of the content types (or of the plain XML type inside folder) that was never made
// current: "The package holds the <what> part ..., which no relationships lead to; <lost> is left out".
void ReportUnreachedParts(TOpenXmlReader& reader, const std::u16string& fileName,
                          std::initializer_list<std::u16string_view> contentTypes, std::u16string_view folder,
                          std::u16string_view what, std::u16string_view lost);
// Once every sheet is read: tells each part of the package that nothing read (but the sheets and
// pivot tables, told apart): an element or relationship that led to it was damaged, and what it
// holds is left out.
void ReportUnusedSheetParts(TOpenXmlReader& reader, const std::u16string& fileName);

} // namespace tabulo
