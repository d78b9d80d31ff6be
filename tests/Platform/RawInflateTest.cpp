#include "Platform/Compression/RawInflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace tabulo;

namespace {

// zlib's deflater writes the streams; the engine under test only reads them.
std::vector<uint8_t> RawDeflate(const std::string& text, int level) {
    z_stream z{};
    deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::vector<uint8_t> out(deflateBound(&z, text.size()));
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Inflates in steps of at most inStep input and outStep output bytes; the status that ended it.
TRawInflater::TStatus InflateInSteps(TRawInflater& inflater, const std::vector<uint8_t>& in, size_t inStep,
                                     size_t outStep, std::string& out) {
    size_t pos = 0;
    std::vector<uint8_t> buf(outStep);
    for (int guard = 0; guard < 100000000; ++guard) {
        const size_t n = std::min(inStep, in.size() - pos);
        const auto r = inflater.Inflate(in.data() + pos, n, buf.data(), buf.size());
        pos += inflater.Consumed();
        out.append(buf.begin(), buf.begin() + static_cast<ptrdiff_t>(inflater.Produced()));
        if (r != TRawInflater::TStatus::Progress) return r;
        if (pos == in.size() && inflater.Produced() == 0) return r;  // input used up, stream not ended
    }
    return TRawInflater::TStatus::Error;
}

std::string Sample() {
    // Long matches at the far end of the 32 KiB window, literals and short repeats, so that
    // history must survive from one step to the next.
    std::string text;
    uint32_t seed = 12345;
    std::string block;
    for (int i = 0; i < 30000; ++i) {
        seed = seed * 1103515245 + 12345;
        block += static_cast<char>('a' + (seed >> 16) % 26);
    }
    for (int i = 0; i < 8; ++i) {
        text += block;
        text += "<row r=\"" + std::to_string(i) + "\"><c r=\"A1\" t=\"s\"><v>" + std::to_string(i * 7) + "</v></c></row>";
    }
    return text;
}

} // namespace

// The zip tests run once per engine, the second time as the same objects linked with the other
// engine's inflater (see tests/CMakeLists.txt); CTest names the engine each run must have.
TEST(RawInflate, TheEngineTheRunAskedFor) {
    const char* asked = std::getenv("TABULO_EXPECT_INFLATE");
    if (asked == nullptr) GTEST_SKIP() << "not run through CTest";
    EXPECT_STREQ(TRawInflater::Engine(), asked);
}

TEST(RawInflate, SameBytesWhateverTheStepsAndLevel) {
    const std::string sample = Sample();
    struct TStep {
        size_t In, Out;
    };
    for (int level : {0, 1, 6, 9}) {
        for (TStep step : {TStep{1, 1}, TStep{7, 13}, TStep{4096, 33536}, TStep{1 << 20, 1 << 20}}) {
            // Byte by byte, a prefix that still reaches back across the window is enough.
            const std::string text = step.Out == 1 ? sample.substr(0, 64000) : sample;
            const std::vector<uint8_t> packed = RawDeflate(text, level);
            SCOPED_TRACE("level " + std::to_string(level) + ", steps " + std::to_string(step.In) + "/" +
                         std::to_string(step.Out) + " with " + TRawInflater::Engine());
            TRawInflater inflater;
            std::string out;
            ASSERT_EQ(InflateInSteps(inflater, packed, step.In, step.Out, out), TRawInflater::TStatus::StreamEnd);
            EXPECT_EQ(out, text);
            EXPECT_LE(inflater.TotalIn(), packed.size());
        }
    }
}

TEST(RawInflate, EndsOnceAndRestartsAfterReset) {
    const std::string text = "one stream, then bytes that do not belong to it";
    std::vector<uint8_t> packed = RawDeflate(text, 6);
    const size_t streamSize = packed.size();
    packed.insert(packed.end(), {0xde, 0xad, 0xbe, 0xef});
    TRawInflater inflater;
    std::string out;
    EXPECT_EQ(InflateInSteps(inflater, packed, packed.size(), 4096, out), TRawInflater::TStatus::StreamEnd);
    EXPECT_EQ(out, text);
    // Nothing more comes out of an ended stream, whatever follows it.
    uint8_t more[16];
    EXPECT_EQ(inflater.Inflate(packed.data() + streamSize, 4, more, sizeof more), TRawInflater::TStatus::StreamEnd);
    EXPECT_EQ(inflater.Produced(), 0u);
    inflater.Reset();
    out.clear();
    EXPECT_EQ(InflateInSteps(inflater, packed, 3, 5, out), TRawInflater::TStatus::StreamEnd);
    EXPECT_EQ(out, text);
}

TEST(RawInflate, DamagedAndTruncatedStreams) {
    const std::string text = Sample();
    const std::vector<uint8_t> packed = RawDeflate(text, 9);
    {
        // Block type 3 does not exist.
        TRawInflater inflater;
        std::string out;
        const std::vector<uint8_t> bad = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
        EXPECT_EQ(InflateInSteps(inflater, bad, bad.size(), 4096, out), TRawInflater::TStatus::Error);
        EXPECT_FALSE(inflater.ErrorText().empty());
    }
    {
        // A distance reaching before the first byte: a fixed-Huffman block whose first code is a
        // match.
        TRawInflater inflater;
        std::string out;
        const std::vector<uint8_t> bad = {0x03, 0x02, 0x00, 0x00, 0x00, 0x00};
        EXPECT_EQ(InflateInSteps(inflater, bad, bad.size(), 4096, out), TRawInflater::TStatus::Error);
    }
    for (size_t cut : {size_t(1), size_t(10), packed.size() / 2, packed.size() - 1}) {
        SCOPED_TRACE(cut);
        TRawInflater inflater;
        std::string out;
        const std::vector<uint8_t> part(packed.begin(), packed.begin() + static_cast<ptrdiff_t>(cut));
        // A cut stream never claims to have ended, and what it gives is a prefix of the text.
        EXPECT_EQ(InflateInSteps(inflater, part, 4096, 33536, out), TRawInflater::TStatus::Progress);
        EXPECT_EQ(out, text.substr(0, out.size()));
    }
}
