#include "Platform/Compression/RawInflate.h"

#include <algorithm>
#include <climits>
#include <cstring>

#if TABULO_INFLATE_ISAL
#include <isa-l/igzip_lib.h>
#else
#include <zlib.h>
#endif

#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/Utf.h"

namespace tabulo {

namespace {
// Both engines count in 32 bits.
constexpr size_t MaxStep = UINT32_MAX;
} // namespace

#if TABULO_INFLATE_ISAL

struct TRawInflater::TState {
    inflate_state Z;
};

TRawInflater::TRawInflater() : F(std::make_unique<TState>()) { Reset(); }
TRawInflater::~TRawInflater() = default;

void TRawInflater::Reset() {
    isal_inflate_init(&F->Z);
    F->Z.crc_flag = ISAL_DEFLATE;
    FConsumed = FProduced = 0;
    FTotalIn = 0;
    FError.clear();
}

TRawInflater::TStatus TRawInflater::Inflate(const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize) {
    inflate_state& z = F->Z;
    FConsumed = FProduced = 0;
    if (z.block_state == ISAL_BLOCK_FINISH) return TStatus::StreamEnd;
    // isal_inflate reads but never writes through next_in.
    z.next_in = const_cast<uint8_t*>(in);
    z.avail_in = static_cast<uint32_t>(std::min(inSize, MaxStep));
    z.next_out = out;
    z.avail_out = static_cast<uint32_t>(std::min(outSize, MaxStep));
    const uint32_t inBefore = z.avail_in, outBefore = z.avail_out;
    const int r = isal_inflate(&z);
    FConsumed = inBefore - z.avail_in;
    FProduced = outBefore - z.avail_out;
    FTotalIn += FConsumed;
    switch (r) {
    case ISAL_DECOMP_OK:
    case ISAL_END_INPUT:
    case ISAL_OUT_OVERFLOW:
        return z.block_state == ISAL_BLOCK_FINISH ? TStatus::StreamEnd : TStatus::Progress;
    case ISAL_INVALID_BLOCK: FError = u"invalid deflate block"; break;
    case ISAL_INVALID_SYMBOL: FError = u"invalid deflate code"; break;
    case ISAL_INVALID_LOOKBACK: FError = u"invalid distance too far back"; break;
    default: FError = u"Invalid compressed data."; break;
    }
    return TStatus::Error;
}

const char* TRawInflater::Engine() { return "isa-l"; }

#else

struct TRawInflater::TState {
    z_stream Z{};
    bool Ready = false;
    ~TState() {
        if (Ready) inflateEnd(&Z);
    }
};

TRawInflater::TRawInflater() : F(std::make_unique<TState>()) { Reset(); }
TRawInflater::~TRawInflater() = default;

void TRawInflater::Reset() {
    if (F->Ready) {
        inflateReset(&F->Z);
    } else {
        std::memset(&F->Z, 0, sizeof F->Z);
        // Window bits -15: raw deflate, no zlib header.
        if (inflateInit2(&F->Z, -15) != Z_OK) throw EDecompressionError(u"Decompression error");
        F->Ready = true;
    }
    FConsumed = FProduced = 0;
    FTotalIn = 0;
    FError.clear();
}

TRawInflater::TStatus TRawInflater::Inflate(const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize) {
    z_stream& z = F->Z;
    FConsumed = FProduced = 0;
    // zlib reads but never writes through next_in.
    z.next_in = const_cast<Bytef*>(in);
    z.avail_in = static_cast<uInt>(std::min(inSize, MaxStep));
    z.next_out = out;
    z.avail_out = static_cast<uInt>(std::min(outSize, MaxStep));
    const uInt inBefore = z.avail_in, outBefore = z.avail_out;
    const int r = inflate(&z, Z_NO_FLUSH);
    FConsumed = inBefore - z.avail_in;
    FProduced = outBefore - z.avail_out;
    FTotalIn += FConsumed;
    switch (r) {
    case Z_STREAM_END: return TStatus::StreamEnd;
    case Z_OK:
    case Z_BUF_ERROR: return TStatus::Progress; // no room or no input: the caller brings more
    default:
        FError = z.msg ? FromUtf8(z.msg) : u"Invalid compressed data.";
        return TStatus::Error;
    }
}

const char* TRawInflater::Engine() { return "zlib"; }

#endif

} // namespace tabulo
