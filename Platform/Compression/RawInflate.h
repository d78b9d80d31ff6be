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

private:
    struct TState;
    std::unique_ptr<TState> F;
    size_t FConsumed = 0;
    size_t FProduced = 0;
    uint64_t FTotalIn = 0;
    std::u16string FError;
};

} // namespace tabulo
