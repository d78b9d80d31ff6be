#pragma once
// The "charts" key of a package's sheet: the charts of its chart parts in the field set of the
// binary charts, with what package charts add.
#include <functional>

#include "Source/XlsAdapter/WorkbookFile/ModelDumpJson.h"

namespace tabulo {

class IColorWorkbook;
class IShapeThemeWorkbook;
class TParsedTokenList;
class TSheet;

// formula writes the text of a formula as a value; theme and colors resolve the colours of the
// charts' shape properties.
void DumpXlsxSheetCharts(dump::TJsonWriter& w, TSheet& sheet,
                         const std::function<void(const TParsedTokenList&)>& formula, IShapeThemeWorkbook& theme,
                         IColorWorkbook* colors);

} // namespace tabulo
