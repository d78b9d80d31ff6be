#pragma once
// The NOTE records of a BIFF8 sheet: each becomes a note that the end of the sheet binds to its
// comment shape.
#include <cstdint>
#include <vector>

#include "Source/XlsAdapter/Model/BaseRecord.h"

namespace tabulo {

class TSheet;

// A record too short to name its cell and object stays as read, with its chain.
void LoadBiff8Note(TSheet& sheet, int32_t id, std::vector<uint8_t> body, TRecordPtr<TContinueRecord> chain);

} // namespace tabulo
