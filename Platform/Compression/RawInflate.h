#pragma once
// Raw deflate decoding (no zlib or gzip wrapper), in steps over caller-owned buffers: what zip
// entries need. The build picks the engine: ISA-L (isal_inflate, about three times zlib's speed)
// or zlib (TABULO_INFLATE=zlib); both give the same bytes for the same input. Streams with a zlib
// wrapper are not this class's business; they go to zlib directly.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace tabulo {

class TRawInflater {
public:
    enum class TStatus {
        Progress,  // input used up or output full; call again with more of whichever ran out
        StreamEnd, // the final block has been decoded; nothing more will come out
        Error,     // the data is no valid deflate stream (ErrorText says why)
    };

    TRawInflater();
    ~TRawInflater();
    TRawInflater(const TRawInflater&) = delete;
    TRawInflater& operator=(const TRawInflater&) = delete;

    // Ready for a new stream.
    void Reset();

    // Decodes from [in, in + inSize) into [out, out + outSize). Consumed and Produced tell how far
    // each buffer was used. Input that was not consumed must be offered again. Sizes beyond 4 GiB
    // are taken in pieces (Consumed/Produced then stay below them).
    TStatus Inflate(const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize);
    size_t Consumed() const { return FConsumed; }
    size_t Produced() const { return FProduced; }

    // Compressed bytes consumed since the last Reset.
    uint64_t TotalIn() const { return FTotalIn; }
    // Why the last Inflate gave Error, in the engine's words.
    const std::u16string& ErrorText() const { return FError; }

    // "isa-l" or "zlib".
    static const char* Engine();
    // Whether this engine is zlib's, the one TZlibRawInflater runs.
    static bool IsZlib();

private:
    struct TState;
    std::unique_ptr<TState> F;
    size_t FConsumed = 0;
    size_t FProduced = 0;
    uint64_t FTotalIn = 0;
    std::u16string FError;
};

// zlib's raw inflate whatever the build's engine, with TRawInflater's interface. Where a stream
// cannot be inflated the engines part ways: they hand out different amounts of what they decoded
// before the damage (ISA-L may hold back a whole call's output), and may stop at different places.
// Decoding a damaged stream again with zlib's inflater settles what came before the damage the
// same way under every build.
class TZlibRawInflater {
public:
    TZlibRawInflater();
    ~TZlibRawInflater();
    TZlibRawInflater(const TZlibRawInflater&) = delete;
    TZlibRawInflater& operator=(const TZlibRawInflater&) = delete;

    TRawInflater::TStatus Inflate(const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize);
    size_t Consumed() const { return FConsumed; }
    size_t Produced() const { return FProduced; }
    uint64_t TotalIn() const { return FTotalIn; }
    const std::u16string& ErrorText() const { return FError; }

private:
    struct TState;
    std::unique_ptr<TState> F;
    size_t FConsumed = 0;
    size_t FProduced = 0;
    uint64_t FTotalIn = 0;
    std::u16string FError;
};

// The CRC-32 of zip entries (that of gzip and zlib's crc32), continued from crc over
// [data, data + size); 0 starts one. The build's engine computes it: ISA-L's folding code or zlib's.
uint32_t Crc32(uint32_t crc, const uint8_t* data, size_t size);

} // namespace tabulo
