#include "Source/Core/Foundation/Trace.h"

namespace tabulo {

std::atomic<bool> TabuloTrace::Enabled{true};
TabuloErrorEventHandler TabuloTrace::OnError;

void TabuloTrace::Write(std::unique_ptr<TTabuloErrorInfo> info) {
    // The unique_ptr frees the report when this returns or when the handler raises.
    if (info && HasListeners()) OnError(*info);
}

} // namespace tabulo
