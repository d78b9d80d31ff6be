/*
 * Compresses a buffer with zlib into a growing vector, 16 KiB of output at a time, and computes
 * the Adler-32 checksum. The two functions share no state, and both feed zlib pieces of at most 1
 * GiB.
 */
#include "Platform/Compression/RawDeflate.h"

#include <zlib.h>

#include <cstring>
#include <stdexcept>

namespace tabulo {

std::vector<uint8_t> RawDeflate(std::span<const uint8_t> data) {
    z_stream z;
    // Null allocator fields make zlib use its default allocator; deflateInit2 reads them, so they
    // must be set first.
    std::memset(&z, 0, sizeof z);
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflate");
    std::vector<uint8_t> out;
    uint8_t buffer[16384];
    size_t done = 0;
    int flush = Z_NO_FLUSH;
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        // zlib counts input in 32 bits: large buffers go in pieces.
        if (z.avail_in == 0 && done < data.size()) {
            const size_t n = std::min<size_t>(data.size() - done, 1u << 30);
            z.next_in = const_cast<Bytef*>(data.data() + done);
            z.avail_in = static_cast<uInt>(n);
            done += n;
        }
        // done counts bytes handed to zlib, so the piece that reaches the end carries Z_FINISH and
        // later calls repeat it, as zlib requires. Empty input finishes on the first call.
        flush = done == data.size() ? Z_FINISH : Z_NO_FLUSH;
        z.next_out = buffer;
        z.avail_out = sizeof buffer;
        rc = deflate(&z, flush);
        if (rc == Z_STREAM_ERROR) {
            deflateEnd(&z);
            throw std::runtime_error("deflate");
        }
        out.insert(out.end(), buffer, buffer + (sizeof buffer - z.avail_out));
    }
    deflateEnd(&z);
    return out;
}

uint32_t Adler32(std::span<const uint8_t> data) {
    uLong a = adler32(0L, Z_NULL, 0);
    size_t done = 0;
    while (done < data.size()) {
        const size_t n = std::min<size_t>(data.size() - done, 1u << 30);
        a = adler32(a, data.data() + done, static_cast<uInt>(n));
        done += n;
    }
    return static_cast<uint32_t>(a);
}

} // namespace tabulo
