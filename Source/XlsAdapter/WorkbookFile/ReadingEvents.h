#pragma once
// The reading events of the workbook-file object: the start of reading, each cell read in virtual
// mode, and the end of every open. Their arguments belong to the model's virtual reader.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Source/XlsAdapter/Model/VirtualReader.h"

namespace tabulo {

class TExcelFile;

using TVirtualCellStartReadingEvent = std::function<void(TExcelFile& sender, TVirtualCellStartReadingEventArgs&)>;
using TVirtualCellReadEvent = std::function<void(TExcelFile& sender, TVirtualCellReadEventArgs&)>;
using TVirtualCellEndReadingEvent = std::function<void(TExcelFile& sender, TVirtualCellEndReadingEventArgs&)>;

} // namespace tabulo
