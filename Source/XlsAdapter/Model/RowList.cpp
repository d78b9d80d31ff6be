#include "Source/XlsAdapter/Model/RowList.h"

namespace tabulo {

void TBaseRowColRecordList::CopyFrom(const TBaseRowColRecordList* source, TSheetInfo* sheetInfo) {
    if (source == this) XlsMessages::RaiseError(0);
    if (!source) return;
    FItems.reserve(FItems.size() + source->FItems.size());
    for (const TCell& c : source->FItems) FItems.push_back(c.CopyFor(sheetInfo));
}

} // namespace tabulo
