#include "Source/Core/Foundation/Trace.h"

#include "Source/Core/Foundation/RecordPlace.h"

namespace tabulo {

std::atomic<bool> TabuloTrace::Enabled{true};
TabuloErrorEventHandler TabuloTrace::OnError;

const IRecordPlace*& CurrentRecordPlace() noexcept {
    static thread_local const IRecordPlace* place = nullptr;
    return place;
}

void TabuloTrace::Write(std::unique_ptr<TTabuloErrorInfo> info) {
    if (!info || !HasListeners()) return;
    const auto* damaged = dynamic_cast<const TXlsDamagedRecordError*>(info.get());
    int32_t id = 0, sheet = -1;
    int64_t position = -1;
    std::u16string record;
    const IRecordPlace* place = CurrentRecordPlace();
    if (damaged && damaged->StreamPosition < 0 && place &&
        place->GetRecordBeingRead(id, position, sheet, record) && damaged->RecordId == id)
        info = std::make_unique<TXlsDamagedRecordError>(damaged->Message() + u" (" + record + u")", id, position,
                                                        sheet);
    // The unique_ptr frees the report when this returns or when the handler raises.
    OnError(*info);
}

} // namespace tabulo
