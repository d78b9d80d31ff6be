#pragma once
// The "charts" key of a package's sheet: the charts of its chart parts in the field set of the
// binary charts, with what package charts add.
#include <functional>

#include "Source/XlsAdapter/WorkbookFile/ModelDumpJson.h"

namespace tabulo {

class TParsedTokenList;
class TSheet;

// formula writes the text of a formula as a value.
void DumpXlsxSheetCharts(dump::TJsonWriter& w, TSheet& sheet,
                         const std::function<void(const TParsedTokenList&)>& formula);

} // namespace tabulo
