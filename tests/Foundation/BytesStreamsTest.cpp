/*
 * Exercises the stream helpers and stream classes, from loops that gather short reads to files
 * read through a buffer. A memory stream that passes only a few bytes per call and counts the
 * calls shows whether a helper loops or stops after one call. Streams keep their position between
 * calls, so the steps inside a test depend on the ones before them. The file test works in a
 * temporary directory of its own and removes it at the end.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <numeric>

#include "Source/Core/Foundation/Streams.h"
#include "common/TestUtil.h"

using namespace tabulo;

namespace {

// Gives at most Chunk bytes per Read and counts the calls; Writes take at most Chunk bytes too.
class TTrickleStream : public TMemoryStream {
public:
    TTrickleStream(TBytes data, size_t chunk) : TMemoryStream(std::move(data)), Chunk(chunk) {}
    size_t Read(void* buffer, size_t count) override {
        ++Reads;
        return TMemoryStream::Read(buffer, std::min(count, Chunk));
    }
    // Returns the reduced count without an error, so a caller that ignores the result loses the
    // remaining bytes.
    size_t Write(const void* buffer, size_t count) override {
        return TMemoryStream::Write(buffer, std::min(count, Chunk));
    }
    int64_t Seek(int64_t offset, TSeekOrigin origin) override {
        ++Seeks;
        return TMemoryStream::Seek(offset, origin);
    }
    size_t Chunk;
    int Reads = 0;
    int Seeks = 0;
};

// The byte at index i is i modulo 256, so a value read back tells which position it came from.
TBytes Iota(size_t n) {
    TBytes b(n);
    std::iota(b.begin(), b.end(), 0);
    return b;
}

} // namespace

TEST(BytesStreams, ReadFullyCollectsShortReads) {
    TTrickleStream s(Iota(10), 3);
    TBytes buf(10);
    StreamReadFully(s, buf.data(), 10);
    EXPECT_EQ(buf, Iota(10));
    // Ten bytes at three per call arrive as 3+3+3+1, so there is no fifth read to look for the
    // end.
    EXPECT_EQ(s.Reads, 4);
    EXPECT_THROW(StreamReadFully(s, buf.data(), 1), EReadError);
}

TEST(BytesStreams, StreamReadReportsWhatArrived) {
    TTrickleStream s(Iota(5), 2);
    TBytes buf(8, 0xEE);
    // A single read may bring fewer bytes; the count says how many.
    EXPECT_EQ(StreamRead(s, buf, 1, false, 4), 2u);
    // The two bytes landed at indexes 1 and 2; index 3 must keep its filler.
    EXPECT_EQ(buf[1], 0);
    EXPECT_EQ(buf[3], 0xEE);
    // With true the helper loops: the last three bytes come as 2 and 1, which leaves the stream at
    // its end.
    EXPECT_EQ(StreamRead(s, buf, 0, true, 3), 3u);
    EXPECT_EQ(StreamRead(s, buf, 0, false, 0), 0u);
    try {
        // At the end even a single read raises when bytes were asked for, so 0 comes back only for
        // a count of 0, as just above.
        StreamRead(s, buf, 0, false, 4);
        FAIL() << "no exception";
    } catch (const EReadError& e) {
        EXPECT_EQ(e.Message(), u"End of stream reached with 4 bytes left to read");
    }
    // The destination range is checked before anything is read.
    EXPECT_THROW(StreamRead(s, buf, 6, true, 3), ERangeError);
    EXPECT_THROW(StreamReadBytes(s, buf, -1, 1), ERangeError);
}

TEST(BytesStreams, WritesAndMemoryStreams) {
    TTrickleStream s({}, 2);
    // Takes bytes 1 to 4 of the source. The stream accepts two per call, so the helper has to
    // repeat the write.
    StreamWriteBytes(s, Iota(5), 1, 4);
    StreamWriteInt32(s, 0x01020304);
    StreamWriteByteFully(s, 0xAB);
    EXPECT_TRUE(StreamWriteByte(s, 0xCD));
    EXPECT_EQ(MemoryStreamToBytes(s), (TBytes{1, 2, 3, 4, 4, 3, 2, 1, 0xAB, 0xCD}));
    EXPECT_THROW(StreamWriteBytes(s, Iota(5), 3, 3), ERangeError);

    auto m = BytesRangeToMemoryStream(Iota(10), 2, 3);
    EXPECT_EQ(m->Position(), 0);
    EXPECT_EQ(m->Bytes(), (TBytes{2, 3, 4}));
    m->Seek(0, TSeekOrigin::End);
    m->WriteBuffer("\x07", 1);
    EXPECT_EQ(m->Size(), 4);
    m->Seek(6, TSeekOrigin::Begin); // writing past the end fills the gap with zeros
    m->WriteBuffer("\x09", 1);
    EXPECT_EQ(m->Bytes(), (TBytes{2, 3, 4, 7, 0, 0, 9}));
    EXPECT_THROW(m->Seek(-1, TSeekOrigin::Begin), EStreamError);

    // At 700 bytes per call the source needs at least 15 reads, so the copy must go on until the
    // source is exhausted.
    TTrickleStream src(Iota(10000), 700);
    TMemoryStream dest;
    CopyStreamToMemoryStream(src, dest);
    EXPECT_EQ(dest.Bytes(), Iota(10000));
}

TEST(BytesStreams, BufferedReadStreamAnswersPositionFromMemory) {
    TTrickleStream inner(Iota(100), 100);
    inner.SetPosition(10);
    TBufferedReadStream b(inner);
    // Taken after construction, so that seeks made while setting up do not count.
    const int seeksAtStart = inner.Seeks;
    EXPECT_EQ(b.Size(), 100);
    EXPECT_EQ(b.Position(), 10);
    uint8_t buf[5];
    b.ReadBuffer(buf, 5);
    // Reading goes on from the inner stream's position 10, not from its start.
    EXPECT_EQ(buf[0], 10);
    EXPECT_EQ(b.Position(), 15);
    EXPECT_EQ(inner.Seeks, seeksAtStart);
    EXPECT_EQ(b.Seek(-5, TSeekOrigin::End), 95);
    // A real seek does reach the inner stream: 100 - 5 = 95.
    EXPECT_EQ(inner.Position(), 95);
}

TEST(BytesStreams, ReadOnlyViewAndFiles) {
    const TBytes data = Iota(4);
    TReadOnlyMemoryStream r(data);
    EXPECT_EQ(r.Size(), 4);
    uint8_t buf[8];
    EXPECT_EQ(r.Read(buf, 8), 4u);
    EXPECT_THROW(r.Write(buf, 1), EStreamError);

    // The process id keeps test runs that happen at the same time apart.
    const auto dir = std::filesystem::temp_directory_path() / ("tabulo-streams-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto file = dir / "a.bin";
    {
        // The block closes the file before it is opened again for reading.
        TFileStream f(file, TFileStream::TMode::Create);
        f.WriteBuffer(data.data(), data.size());
    }
    {
        TFileStream f(file, TFileStream::TMode::OpenRead);
        EXPECT_EQ(f.Size(), 4);
        f.SetPosition(2);
        EXPECT_EQ(f.Read(buf, 8), 2u);
        EXPECT_EQ(buf[0], 2);
        // A plain write to a file opened for reading reports 0 bytes; StreamWriteFully turns that
        // shortfall into an exception.
        EXPECT_EQ(f.Write(buf, 1), 0u);
        EXPECT_THROW(StreamWriteFully(f, buf, 1), EWriteError);
    }
    {
        // A file read through its buffer: small reads, seeks both ways, reads across the buffer's
        // end, large reads past it, and positions beyond the end.
        const size_t n = 200000;
        TBytes big(n);
        // The i / 256 term makes neighbouring 256-byte blocks differ: byte 0 is 0 and byte 256 is
        // 1. With i * 7 alone they would be identical and a read from the wrong block could pass.
        for (size_t i = 0; i < n; ++i) big[i] = static_cast<uint8_t>(i * 7 + i / 256);
        const auto bigFile = dir / "big.bin";
        {
            TFileStream f(bigFile, TFileStream::TMode::Create);
            f.WriteBuffer(big.data(), big.size());
        }
        TFileStream f(bigFile, TFileStream::TMode::OpenRead);
        EXPECT_EQ(f.Size(), static_cast<int64_t>(n));
        EXPECT_EQ(f.Position(), 0);
        struct TStep {
            int64_t At;
            size_t Count;
        };
        // The order matters, because each step meets the state the previous one left: the second
        // ends at 65550 and the third jumps back to 5.
        for (const TStep step : {TStep{10, 4}, TStep{65530, 20}, TStep{5, 3}, TStep{131072 - 1, 2}, TStep{100, 150000},
                                 TStep{199990, 10}, TStep{3, 65536 * 2}}) {
            f.SetPosition(step.At);
            TBytes got(step.Count);
            f.ReadBuffer(got.data(), got.size());
            EXPECT_TRUE(std::equal(got.begin(), got.end(), big.begin() + step.At)) << step.At;
            EXPECT_EQ(f.Position(), step.At + static_cast<int64_t>(step.Count));
        }
        EXPECT_EQ(f.Seek(-6, TSeekOrigin::End), static_cast<int64_t>(n) - 6);
        EXPECT_EQ(f.Read(buf, 8), 6u);
        EXPECT_EQ(buf[5], big[n - 1]);
        EXPECT_EQ(f.Read(buf, 8), 0u);
        EXPECT_EQ(f.Seek(-2, TSeekOrigin::Current), static_cast<int64_t>(n) - 2);
        EXPECT_EQ(f.Seek(10, TSeekOrigin::End), static_cast<int64_t>(n) + 10);
        EXPECT_EQ(f.Read(buf, 8), 0u);
        EXPECT_THROW(f.Seek(-1, TSeekOrigin::Begin), EStreamError);
        // From n + 10 this offset leads to -1, one before the start. Both refused seeks must leave
        // the position as it was.
        EXPECT_THROW(f.Seek(-static_cast<int64_t>(n) - 11, TSeekOrigin::Current), EStreamError);
        EXPECT_EQ(f.Position(), static_cast<int64_t>(n) + 10);
    }
    try {
        TFileStream f(dir / "missing.bin", TFileStream::TMode::OpenRead);
        FAIL() << "no exception";
    } catch (const EFOpenError& e) {
        EXPECT_NE(test::U8(e.Message()).find("missing.bin"), std::string::npos);
    }
    EXPECT_THROW(TFileStream(dir, TFileStream::TMode::OpenRead), EFOpenError);
    EXPECT_TRUE(DeleteFileByName(file));
    // Deleting a file that is already gone returns false and does not raise.
    EXPECT_FALSE(DeleteFileByName(file));
    std::filesystem::remove_all(dir);
}
