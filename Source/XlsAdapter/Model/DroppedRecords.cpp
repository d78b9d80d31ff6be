/*
 * Decides whether a reading error stops the load, and builds the trace reports for what is left
 * out. A damaged record is first offered to the loader reading it, if there is one, and is
 * reported directly only when the loader does not take it.
 */
#include "Source/XlsAdapter/Model/DroppedRecords.h"

#include <memory>
#include <string>

#include "Source/Core/Foundation/ErrorCodes.h"
#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/ReportPlace.h"
#include "Source/Core/Foundation/Trace.h"

namespace tabulo {

bool EndsTheLoad(const Exception& e) {
    const auto* adapter = dynamic_cast<const ETabuloXlsAdapterException*>(&e);
    // Errors of other classes do not end the load here; they cost only the piece being read.
    if (!adapter) return false;
    const int32_t code = adapter->ErrorCode();
    return code == static_cast<int32_t>(TXlsErr::MissingPart) || code == static_cast<int32_t>(TXlsErr::InvalidHyperlink) ||
           code == static_cast<int32_t>(TXlsErr::InvalidPassword);
}

void ReportDroppedPart(std::u16string_view what, const std::u16string& reason, const std::u16string& fileName,
                       const std::u16string& part, int64_t line, int64_t column) {
    TabuloTrace::Report([&] {
        auto info = std::make_unique<TTabuloErrorInfo>(
            TabuloError_XlsxElementDropped, std::u16string(what) + u" cannot be read whole and are left out from where reading stopped: " +
                                                reason + (fileName.empty() ? u"" : u" (" + fileName + u")"));
        // Line and column mean something only within a named part, so without one no place is set.
        if (!part.empty()) info->SetPartPlace(part, line, column);
        return info;
    });
}

void ReportDroppedRecord(int32_t recordId, std::u16string_view reason) {
    // Without a listener neither the text is built nor the loader asked to hold a report.
    if (!TabuloTrace::HasListeners()) return;
    // In a binary load the record is the one being read: the loader tells it with the others of
    // its kind in the stream.
    const std::u16string what = reason.empty() ? std::u16string() : u": " + std::u16string(reason);
    // A false answer from the loader falls through to the direct report below.
    if (IRecordPlace* records = TReportPlaceScope::CurrentRecords())
        if (records->HoldDamagedRecordReport(recordId, what)) return;
    TabuloTrace::Report([&] {
        return std::make_unique<TXlsDamagedRecordError>(
            XlsMessages::FormatMessage(TXlsErr::ErrorReadingRecord, {}, -1) + what, recordId);
    });
}

} // namespace tabulo
