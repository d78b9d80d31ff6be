#pragma once
// The object facets of the model dump: per sheet "comments", and per drawing object its text,
// flags and form-control settings.
#include <functional>

#include "Source/XlsAdapter/WorkbookFile/ModelDumpDrawings.h"

namespace tabulo {

class TEscherContainerRecord;
// Adds text, locked, print, hidden, autoFilterArrow and, for form controls, control to an object.
void AddObjectFields(TDumpValue& object, TEscherContainerRecord* shape, const TDumpFormulaText& formula);
class TXlsFile;
// One entry per comment in row and column order, read through the workbook file's comment
// operations on its active sheet, which is sheet, and handed to each as it is made: a sheet of a
// million comments never holds more than one entry.
void DumpSheetComments(TXlsFile& file, TSheet& sheet, const std::function<void(const TDumpValue&)>& each);

} // namespace tabulo
