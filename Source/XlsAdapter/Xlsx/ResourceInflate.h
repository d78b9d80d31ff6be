#pragma once
// The library's compressed resources (preset table styles, preset shape geometries) are zlib
// streams: a two-byte header, raw deflate data and a checksum.
#include <cstdint>
#include <vector>

#include "Source/Core/Foundation/Streams.h"

namespace tabulo {

// The inflated bytes; the core internal error for a resource that is no complete stream.
std::vector<uint8_t> InflateResource(TByteSpan bytes);

} // namespace tabulo
