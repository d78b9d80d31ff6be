#pragma once
// The dump's view of the description the binary drawing builds for one drawing object: its kind,
// names, picture settings, object flags, flips, fill and line.
#include "Source/XlsAdapter/WorkbookFile/ModelDumpDrawings.h"

namespace tabulo {

class IColorWorkbook;
class TEscherContainerRecord;

TDumpValue DumpObjectDescription(TEscherContainerRecord* container, IColorWorkbook* palette);

} // namespace tabulo
