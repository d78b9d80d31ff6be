/*
 * Decodes raw deflate data step by step and computes CRC-32, with ISA-L or zlib chosen at build
 * time. Both inflater classes own their engine state through F and pass the caller's buffers to
 * Step, which reports how much of each was used; the class then adds the consumed bytes to
 * FTotalIn and maps the engine's result to a TStatus. The caller repeats Inflate with the
 * unconsumed input until it gets StreamEnd or Error.
 */
#include "Platform/Compression/RawInflate.h"

#include <algorithm>
#include <climits>
#include <cstring>

#if TABULO_INFLATE_ISAL
#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#endif
#include <zlib.h>

#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/Utf.h"

namespace tabulo {

namespace {

// Both engines take their buffers in the same four fields and count in 32 bits; one step of
// either, with what it consumed and produced.
template <class TZ, class TRun>
int Step(TZ& z, const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize, size_t& consumed,
         size_t& produced, TRun run) {
    // The engines' counters are 32 bits wide, so a larger buffer is offered only up to this size;
    // the caller sees the shorter counts and calls again with the rest.
    constexpr size_t MaxStep = UINT32_MAX;
    // Neither engine writes through next_in.
    z.next_in = const_cast<uint8_t*>(in);
    z.avail_in = static_cast<uint32_t>(std::min(inSize, MaxStep));
    z.next_out = out;
    z.avail_out = static_cast<uint32_t>(std::min(outSize, MaxStep));
    // The engine counts avail_in and avail_out down, so the amounts used are the differences from
    // these starting values.
    const auto inBefore = z.avail_in, outBefore = z.avail_out;
    const int r = run(z);
    consumed = inBefore - z.avail_in;
    produced = outBefore - z.avail_out;
    return r;
}

// zlib's inflater, raw deflate (window bits -15); what both TZlibRawInflater and, in a build
// without ISA-L, TRawInflater run.
struct TZlibState {
    z_stream Z{};
    // Set once inflateInit2 has succeeded, so that the destructor does not end a stream that was
    // not set up.
    bool Ready = false;
    TZlibState() = default;
    // Two copies would both call inflateEnd on the same zlib state.
    TZlibState(const TZlibState&) = delete;
    TZlibState& operator=(const TZlibState&) = delete;
    ~TZlibState() {
        if (Ready) inflateEnd(&Z);
    }
    // The first call allocates zlib's state; later calls reuse it through inflateReset, which
    // keeps the window bits.
    void Reset() {
        if (Ready) {
            inflateReset(&Z);
            return;
        }
        std::memset(&Z, 0, sizeof Z);
        if (inflateInit2(&Z, -15) != Z_OK) throw EDecompressionError(u"Decompression error");
        Ready = true;
    }
    TRawInflater::TStatus Inflate(const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize, size_t& consumed,
                                  size_t& produced, std::u16string& error) {
        const int r = Step(Z, in, inSize, out, outSize, consumed, produced, [](z_stream& s) { return inflate(&s, Z_NO_FLUSH); });
        switch (r) {
        case Z_STREAM_END: return TRawInflater::TStatus::StreamEnd;
        case Z_OK:
        case Z_BUF_ERROR: return TRawInflater::TStatus::Progress; // no room or no input: the caller brings more
        default:
            // zlib leaves msg null for some errors, so a general text stands in.
            error = Z.msg ? FromUtf8(Z.msg) : u"Invalid compressed data.";
            return TRawInflater::TStatus::Error;
        }
    }
};

} // namespace

#if TABULO_INFLATE_ISAL

struct TRawInflater::TState {
    inflate_state Z;
    void Reset() {
        isal_inflate_init(&Z);
        // Set after isal_inflate_init, which resets this field as well.
        Z.crc_flag = ISAL_DEFLATE;  // raw deflate, no wrapper
    }
};

TRawInflater::TStatus TRawInflater::Inflate(const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize) {
    inflate_state& z = F->Z;
    FConsumed = FProduced = 0;
    // After the final block a further call reports the end again and leaves both buffers
    // untouched, with Consumed and Produced at 0.
    if (z.block_state == ISAL_BLOCK_FINISH) return TStatus::StreamEnd;
    const int r = Step(z, in, inSize, out, outSize, FConsumed, FProduced, [](inflate_state& s) { return isal_inflate(&s); });
    FTotalIn += FConsumed;
    switch (r) {
    case ISAL_DECOMP_OK:
    case ISAL_END_INPUT:
    case ISAL_OUT_OVERFLOW:
        // The return code does not tell whether the stream is complete; the block state does.
        // Running out of input or output can coincide with the end of the last block.
        return z.block_state == ISAL_BLOCK_FINISH ? TStatus::StreamEnd : TStatus::Progress;
    case ISAL_INVALID_BLOCK: FError = u"invalid deflate block"; break;
    case ISAL_INVALID_SYMBOL: FError = u"invalid deflate code"; break;
    case ISAL_INVALID_LOOKBACK: FError = u"invalid distance too far back"; break;
    default: FError = u"Invalid compressed data."; break;
    }
    return TStatus::Error;
}

const char* TRawInflater::Engine() { return "isa-l"; }

uint32_t Crc32(uint32_t crc, const uint8_t* data, size_t size) { return crc32_gzip_refl(crc, data, size); }

#else

struct TRawInflater::TState : TZlibState {};

TRawInflater::TStatus TRawInflater::Inflate(const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize) {
    FConsumed = FProduced = 0;
    const auto r = F->Inflate(in, inSize, out, outSize, FConsumed, FProduced, FError);
    FTotalIn += FConsumed;
    return r;
}

const char* TRawInflater::Engine() { return "zlib"; }

// With size 0 the loop does not run and crc comes back unchanged. That also keeps a null pointer
// away from zlib's crc32, which would answer it with the initial value instead.
uint32_t Crc32(uint32_t crc, const uint8_t* data, size_t size) {
    // zlib counts in 32 bits.
    while (size > 0) {
        const size_t step = std::min<size_t>(size, UINT32_MAX);
        crc = static_cast<uint32_t>(crc32(crc, data, static_cast<uInt>(step)));
        data += step;
        size -= step;
    }
    return crc;
}

#endif

// Tells the engines apart by the first letter of their names, "zlib" and "isa-l"; another engine
// whose name begins with z would break this.
bool TRawInflater::IsZlib() { return Engine()[0] == 'z'; }

struct TZlibRawInflater::TState : TZlibState {};

// This class has no Reset of its own, so the state is prepared here and one object decodes one
// stream.
TZlibRawInflater::TZlibRawInflater() : F(std::make_unique<TState>()) { F->Reset(); }
TZlibRawInflater::~TZlibRawInflater() = default;

TRawInflater::TStatus TZlibRawInflater::Inflate(const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize) {
    FConsumed = FProduced = 0;
    const auto r = F->Inflate(in, inSize, out, outSize, FConsumed, FProduced, FError);
    FTotalIn += FConsumed;
    return r;
}

TRawInflater::TRawInflater() : F(std::make_unique<TState>()) { Reset(); }
TRawInflater::~TRawInflater() = default;

// Drops the previous stream's counters and error text together with the engine state; the
// constructor relies on it for the first setup.
void TRawInflater::Reset() {
    F->Reset();
    FConsumed = FProduced = 0;
    FTotalIn = 0;
    FError.clear();
}

} // namespace tabulo
