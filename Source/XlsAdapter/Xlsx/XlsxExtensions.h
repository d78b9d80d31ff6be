#pragma once
// The extLst of a workbook part and of a worksheet part: extensions with a reader of their own go
// to it, every other child is kept verbatim with its uri.
namespace tabulo {
class TOpenXmlReader;
class TWorkbookGlobals;
struct TXlsxFeatureTarget;

// With the workbook's extLst element current.
void ReadWorkbookExtLst(TOpenXmlReader& reader, TWorkbookGlobals& globals);
// With a worksheet's extLst element current; target.Sheet receives what is kept.
void ReadSheetExtLst(TOpenXmlReader& reader, const TXlsxFeatureTarget& target);

} // namespace tabulo
