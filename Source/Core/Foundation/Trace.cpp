#include "Source/Core/Foundation/Trace.h"

#include "Source/Core/Foundation/ReportPlace.h"

namespace tabulo {

std::atomic<bool> TabuloTrace::Enabled{true};
TabuloErrorEventHandler TabuloTrace::OnError;

void TabuloTrace::Write(std::unique_ptr<TTabuloErrorInfo> info) {
    if (!info || !HasListeners()) return;
    const auto* damaged = dynamic_cast<const TXlsDamagedRecordError*>(info.get());
    const bool ownPlace = damaged || dynamic_cast<const TOle2DamageError*>(info.get());
    int32_t id = 0, sheet = -1;
    int64_t position = -1;
    std::u16string record;
    const IRecordPlace* place = TReportPlaceScope::CurrentRecords();
    if (damaged && damaged->StreamPosition < 0 && place &&
        place->GetRecordBeingRead(id, position, sheet, record) && damaged->RecordId == id)
        info = std::make_unique<TXlsDamagedRecordError>(damaged->Message() + u" (" + record + u")", id, position,
                                                        sheet);
    // Many reports are made where only an element or a value is at hand: the part or record being
    // read is handed on with every report, for those that name no place of their own.
    info->FPartBeingRead = TReportPlaceScope::CurrentPart();
    if (!ownPlace && !info->FRecord.IsKnown() && place)
        info->FRecord = TRecordPlace::BeingRead();
    // A report of a package that places itself nowhere is placed where its reader stood (or at
    // what a later pass reads) when it was made.
    if (!ownPlace && !info->FRecord.IsKnown() && !place && info->FPlacePart.empty()) {
        std::u16string part;
        int64_t line = -1, column = -1;
        if (TReportPlaceScope::CurrentPlace(part, line, column)) info->SetPartPlace(std::move(part), line, column);
    }
    // The unique_ptr frees the report when this returns or when the handler raises.
    OnError(*info);
}

} // namespace tabulo
