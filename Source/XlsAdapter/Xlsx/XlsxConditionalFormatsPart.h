#pragma once
// The conditional formats and data validations of a worksheet part: the main elements
// (conditionalFormatting, dataValidations) and their 2010 extension blocks in the sheet's extLst.
#include <cstdint>
#include <string>

namespace tabulo {

class TOpenXmlReader;
class TSheet;
class TDXFRecordList;
class IFormulaWorkbook;

struct TXlsxFeatureTarget {
    TSheet* Sheet = nullptr;
    IFormulaWorkbook* Workbook = nullptr;
    // 1-based.
    int32_t SheetIndex = 1;
    // The workbook's differential formats, where inline x14 formats go.
    TDXFRecordList* Dxfs = nullptr;
    bool Recovery = false;
    std::u16string FileName;
};

// The current conditionalFormatting element.
void ReadConditionalFormatting(TOpenXmlReader& reader, const TXlsxFeatureTarget& target);
// The current dataValidations element of the main namespace.
void ReadDataValidations(TOpenXmlReader& reader, const TXlsxFeatureTarget& target);
// The current ext element of a sheet's extLst when it holds x14 conditional formats or data
// validations (true); false leaves the reader on the element.
bool ReadFeatureExtension(TOpenXmlReader& reader, const TXlsxFeatureTarget& target);

} // namespace tabulo
