#pragma once
// Raw deflate encoding (window bits -15, no wrapper) of a whole buffer, and the Adler-32 checksum
// that a zlib frame around it carries.
#include <cstdint>
#include <span>
#include <vector>

namespace tabulo {

// The data compressed at the default level.
std::vector<uint8_t> RawDeflate(std::span<const uint8_t> data);
uint32_t Adler32(std::span<const uint8_t> data);

} // namespace tabulo
