#include "Source/XlsAdapter/Model/DroppedRecords.h"

#include <memory>
#include <string>

#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/Trace.h"

namespace tabulo {

void ReportDroppedRecord(int32_t recordId, std::u16string_view reason) {
    TabuloTrace::Report([&] {
        std::u16string message = XlsMessages::FormatMessage(TXlsErr::ErrorReadingRecord, {}, -1);
        message += u": ";
        message += reason;
        return std::make_unique<TXlsDamagedRecordError>(std::move(message), recordId);
    });
}

} // namespace tabulo
