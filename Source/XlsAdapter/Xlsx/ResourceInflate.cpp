/*
 * Unpacks a zlib stream into memory in one call. The two header bytes are stepped over and the
 * rest goes to a raw inflater in 64 KB output steps.
 */
#include "Source/XlsAdapter/Xlsx/ResourceInflate.h"

#include "Platform/Compression/RawInflate.h"
#include "Source/Core/Foundation/Errors.h"

namespace tabulo {

namespace {

[[noreturn]] void BadResource() { TbuMessages::RaiseError(TTbuErr::InternalError); }

} // namespace

std::vector<uint8_t> InflateResource(TByteSpan bytes) {
    if (bytes.size() < 6) BadResource();
    TRawInflater inflater;
    std::vector<uint8_t> out;
    std::vector<uint8_t> buffer(1 << 16);
    size_t at = 2;
    for (;;) {
        const TRawInflater::TStatus s =
            inflater.Inflate(bytes.data() + at, bytes.size() - at, buffer.data(), buffer.size());
        at += inflater.Consumed();
        out.insert(out.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(inflater.Produced()));
        if (s == TRawInflater::TStatus::StreamEnd) return out;
        // A step that neither takes input nor gives output would repeat forever, so a stream cut
        // short ends here as an error.
        if (s == TRawInflater::TStatus::Error || (inflater.Consumed() == 0 && inflater.Produced() == 0)) BadResource();
    }
}

} // namespace tabulo
