#pragma once
// The shared strings part of an xlsx package, read into the workbook's shared string table.
namespace tabulo {

class TOpenXmlReader;
class TSST;
class IValueWorkbook;

// Opens the workbook's shared strings part and adds every si item of its sst roots to the table,
// in order (equal items share one entry). Without the part nothing is read. file (may be null)
// receives the fonts of rich runs.
void LoadSharedStringsPart(TOpenXmlReader& reader, TSST& sst, IValueWorkbook* file);
// Reads the current sst element.
void ReadSharedStringTable(TOpenXmlReader& reader, TSST& sst, IValueWorkbook* file);

} // namespace tabulo
