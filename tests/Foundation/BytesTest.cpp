/*
 * Checks the byte-level building blocks: little-endian access, range checks, comparisons, copies,
 * Base64 and a four-byte record header. Two kinds of access appear side by side: functions that
 * take an array and a position raise ERangeError when the value does not fit, while the
 * pointer-based loads and stores leave the bounds to the caller. Many expected arrays are spelled
 * out byte by byte, low byte first, so that a mistake shared by a reader and its writer cannot
 * cancel out.
 */
#include <gtest/gtest.h>

#include <array>
#include <numeric>

#include "Source/Core/Foundation/Base64.h"
#include "Source/Core/Foundation/BiffRecordHeader.h"
#include "Source/Core/Foundation/BitOps.h"
#include "common/TestUtil.h"

using namespace tabulo;

TEST(BytesBitOps, ReadsAndWritesLittleEndianWithinTheArray) {
    TBytes data = {0x34, 0x12};
    EXPECT_EQ(BitOps::GetWord(data, 0), 0x1234);
    // A word at position 1 needs bytes 1 and 2, and the array ends after byte 1.
    EXPECT_THROW(BitOps::GetWord(data, 1), ERangeError);
    EXPECT_THROW(BitOps::GetWord(data, -1), ERangeError);
    EXPECT_THROW(BitOps::GetCardinal(data, 0), ERangeError);
    EXPECT_THROW(BitOps::SetWord(data, 1, 7), ERangeError);
    EXPECT_EQ(data, (TBytes{0x34, 0x12})); // a failed write changes nothing

    TBytes four(4);
    BitOps::SetCardinal(four, 0, 0x1'8765'4321LL); // only the low 32 bits
    EXPECT_EQ(four, (TBytes{0x21, 0x43, 0x65, 0x87}));
    EXPECT_EQ(BitOps::GetInt32(four, 0), static_cast<int32_t>(0x87654321u));
    // Position plus size would overflow here, so the range check must not depend on that sum.
    EXPECT_THROW(BitOps::GetInt32(four, INT64_MAX), ERangeError);

    TBytes all = {0xFF, 0xFF, 0xFF, 0xFF};
    // The stored value wraps at 32 bits: 0xFFFFFFFF + 1 gives 0, and adding -1 brings it back.
    BitOps::IncCardinal(all, 0, 1);
    EXPECT_EQ(BitOps::GetCardinal(all, 0), 0u);
    BitOps::IncCardinal(all, 0, -1);
    EXPECT_EQ(BitOps::GetCardinal(all, 0), 0xFFFFFFFFu);
    // The value is 0xFFFFFFFF again, so this sum passes the 64-bit range. That raises, unlike the
    // 32-bit wrap above.
    EXPECT_THROW(BitOps::IncCardinal(all, 0, INT64_MAX), EIntOverflow);
}

TEST(BytesBitOps, FlagsAndComparisons) {
    EXPECT_EQ(BitOps::BitIf(true, 3), 8u);
    EXPECT_EQ(BitOps::BitIf(false, 3), 0u);
    // The first flag is bit 0, so true, false, true gives 1 + 4 = 5.
    EXPECT_EQ(BitOps::BoolsToBitMask({true, false, true}), 5u);

    const TBytes a = {1, 2}, b = {0, 1, 2, 3}, empty;
    EXPECT_TRUE(BitOps::ByteArrayEqualsAt(a, b, 1));
    EXPECT_FALSE(BitOps::ByteArrayEqualsAt(a, b, 3)); // would run past b
    EXPECT_FALSE(BitOps::MemEqual(a.data(), 2, b.data(), 3));
    EXPECT_TRUE(BitOps::MemEqual(nullptr, 0, nullptr, 0));

    EXPECT_EQ(BitOps::CompareByteArrays(empty, empty), 0);
    EXPECT_EQ(BitOps::CompareByteArrays(empty, a), -1);
    // b starts with 0 and a with 1, so content alone would put b first; the length is compared
    // before the bytes.
    EXPECT_EQ(BitOps::CompareByteArrays(b, a), 1);           // the longer one after
    EXPECT_EQ(CompareByteArrayValues(TBytes{0x80}, TBytes{0x7F}), 1); // bytes compare unsigned
    EXPECT_EQ(BitOps::CompareBuffers(nullptr, 5, nullptr, 0), 0);   // a missing buffer counts as empty

    EXPECT_TRUE(ByteArrayRangesEqual(a, 0, b, 1, 2));
    // Two bytes from index 1 run past the end of a. The answer is false and not an exception, and
    // the same holds for the huge offset below.
    EXPECT_FALSE(ByteArrayRangesEqual(a, 1, b, 1, 2));
    EXPECT_FALSE(ByteArrayRangesEqual(a, 0, b, INT64_MAX, 2));
}

TEST(BytesBitOps, AddAndClamp) {
    // The arguments are value, increment, maximum, minimum: 5 + 10 = 15 is cut to 12.
    EXPECT_EQ(AddAndClamp(5, 10, 12, 0), 12);
    EXPECT_EQ(AddAndClamp(5, -10, 12, 0), 0);
    EXPECT_EQ(AddAndClamp(2, 3, 2, 4), 2); // max is tested first
    // The sum 1 is not above the maximum 2, so the minimum 4 applies, although it exceeds the
    // maximum.
    EXPECT_EQ(AddAndClamp(0, 1, 2, 4), 4);
    EXPECT_EQ(AddAndClamp(5, 1, 12, 0), 6);
    // The sum must fit 32 bits before it is clamped, so this raises even though the maximum of 0
    // would have bounded it.
    EXPECT_THROW(AddAndClamp(INT32_MAX, 1, 0, 0), EIntOverflow);
}

TEST(BytesBitOps, ConvertersAndCopies) {
    // 1.0 is 0x3FF0000000000000 in IEEE 754, stored here with its low byte first.
    EXPECT_EQ(DoubleToBytes(1.0), (TBytes{0, 0, 0, 0, 0, 0, 0xF0, 0x3F}));
    EXPECT_EQ(BytesToDouble(DoubleToBytes(-2.5), 0), -2.5);
    EXPECT_EQ(BytesToInt16(Int16ToBytes(-2), 0), -2);
    EXPECT_EQ(BytesToInt64(Int64ToBytes(-1234567890123LL), 0), -1234567890123LL);
    EXPECT_EQ(BytesToSingle(UInt32ToBytes(0x3FC00000u), 0), 1.5f);
    EXPECT_THROW(BytesToInt64(TBytes(7), 0), ERangeError);

    TBytes dest(4);
    // Copies two bytes from source index 1 to destination index 2. The two throwing calls below
    // overrun the source (2 + 2 > 3) and the destination (3 + 2 > 4).
    ByteArrayCopy(TBytes{9, 8, 7}, 1, dest, 2, 2);
    EXPECT_EQ(dest, (TBytes{0, 0, 8, 7}));
    ByteArrayCopy(TBytes{}, 99, dest, 99, 0); // count 0 checks nothing
    EXPECT_THROW(ByteArrayCopy(TBytes{9, 8, 7}, 2, dest, 0, 2), ERangeError);
    EXPECT_THROW(ByteArrayCopy(TBytes{9, 8, 7}, 0, dest, 3, 2), ERangeError);
    EXPECT_EQ(CopyBytesRange(TBytes{1, 2, 3}, 1, 2), (TBytes{2, 3}));
    // An empty range may start exactly at the end of the array.
    EXPECT_TRUE(CopyBytesRange(TBytes{1, 2, 3}, 3, 0).empty());
    EXPECT_THROW(CopyBytesRange(TBytes{1, 2, 3}, 2, 2), ERangeError);
    TBytes z;
    AllocZeroedBytes(z, 3);
    EXPECT_EQ(z, TBytes(3, 0));
}

TEST(BytesBase64, GroupsPaddingAndLineBreaks) {
    auto enc = [](std::string_view s) {
        return Base64Encode(TByteSpan(reinterpret_cast<const uint8_t*>(s.data()), s.size()));
    };
    EXPECT_EQ(enc(""), u"");
    EXPECT_EQ(enc("abc"), u"YWJj");
    EXPECT_EQ(enc("ab"), u"YWI=");
    EXPECT_EQ(enc("a"), u"YQ==");

    // Expected texts from Python's base64.b64encode, cut into 76-character lines.
    TBytes bytes(58);
    // 58 bytes are one more than a full line: 57 bytes make 19 groups of three, which is 76
    // characters.
    std::iota(bytes.begin(), bytes.end(), 0);
    const std::u16string line = u"AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEyMzQ1Njc4";
    // The break follows a full line even when no data comes after it.
    EXPECT_EQ(Base64Encode(TByteSpan(bytes).first(57)), line + u"\r\n"); // the 19th group ends a line
    EXPECT_EQ(Base64Encode(bytes), line + u"\r\nOQ==");
    std::u16string writer = u">";
    // The writer variant appends, so the text already there must survive.
    Base64EncodeToWriter(writer, TByteSpan(bytes).first(3));
    EXPECT_EQ(writer, u">AAEC");
}

TEST(BytesRecordHeader, SizeLimit) {
    // Two little-endian words: the id 0x0809, then the size 0x2029, which is 8233.
    TBiffRecordHeader h = TBiffRecordHeader::FromBytes(TBytes{0x09, 0x08, 0x29, 0x20}, 0);
    EXPECT_EQ(h.Id, 0x0809);
    EXPECT_EQ(h.GetSize(), 8233);
    // Setting a size over the limit is accepted; the error comes only when the size is read.
    h.SetSize(8234);
    try {
        h.GetSize();
        FAIL() << "no exception";
    } catch (const ETabuloXlsAdapterException& e) {
        EXPECT_EQ(e.ErrorCode(), 4);
        EXPECT_EQ(e.Message(), u"Error reading Excel records. File invalid");
    }
    EXPECT_THROW(TBiffRecordHeader::FromBytes(TBytes{1, 2, 3}, 0), ERangeError);
}

TEST(BytesLittleEndian, UncheckedLoadsAndStores) {
    // The last value of each width ends at the buffer's last byte; high bits set test signedness.
    const uint8_t b[8] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x87, 0xFF};
    struct {
        int at;
        uint16_t u16;
        uint32_t u32;
    } cases[] = {
        {0, 0x0201, 0x04030201u},
        {1, 0x0302, 0x05040302u},
        {4, 0x0605, 0xFF870605u},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LoadUInt16LE(b + c.at), c.u16) << c.at;
        EXPECT_EQ(LoadUInt32LE(b + c.at), c.u32) << c.at;
        EXPECT_EQ(LoadInt32LE(b + c.at), static_cast<int32_t>(c.u32)) << c.at;
        // The checked readers must agree with the unchecked loads on the same bytes.
        EXPECT_EQ(BitOps::GetWord(TByteSpan(b, 8), c.at), c.u16);
        EXPECT_EQ(BitOps::GetCardinal(TByteSpan(b, 8), c.at), c.u32);
    }
    EXPECT_EQ(LoadUInt16LE(b + 6), 0xFF87);
    EXPECT_EQ(LoadInt32LE(b + 4), -7928315); // 0xFF870605
    EXPECT_EQ(LoadUInt64LE(b), 0xFF87060504030201ull);

    uint8_t out[6] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
    // Fills out[1] to out[4] with 02 01 FF 80. The next store replaces the 80 at out[4], while
    // out[0] shows that nothing was written before the target.
    StoreUInt32LE(out + 1, 0x80FF0102u);
    StoreUInt16LE(out + 4, 0xFEDC); // overwrites the top byte of the value before
    EXPECT_EQ(out[0], 0xAA);
    EXPECT_EQ(LoadUInt16LE(out + 1), 0x0102);
    EXPECT_EQ(LoadUInt16LE(out + 4), 0xFEDC);
    EXPECT_EQ(out[3], 0xFF);

    // Being usable in a static_assert rules out memcpy or a pointer cast inside the load.
    static_assert(LoadUInt32LE(std::array<uint8_t, 4>{0x78, 0x56, 0x34, 0x12}.data()) == 0x12345678u);
}

TEST(BytesLittleEndian, RangeChecks) {
    const TBytes data(4);
    // Position 4 with count 0 sits at the end and fits, while position 5 does not even with count
    // 0. For {1, INT64_MAX} the sum would overflow, so the count has to be compared with the room
    // left.
    struct {
        int64_t pos, count;
        bool fits;
    } cases[] = {
        {0, 0, true},  {0, 4, true},  {4, 0, true},          {3, 1, true},
        {3, 2, false}, {4, 1, false}, {5, 0, false},         {-1, 1, false},
        {0, -1, false}, {INT64_MAX, 1, false}, {1, INT64_MAX, false},
    };
    for (const auto& c : cases) {
        if (c.fits)
            EXPECT_NO_THROW(CheckByteRange(data, c.pos, c.count)) << c.pos << "+" << c.count;
        else
            EXPECT_THROW(CheckByteRange(data, c.pos, c.count), ERangeError) << c.pos << "+" << c.count;
    }
    EXPECT_NO_THROW(CheckByteRange(TByteSpan(), 0, 0));
    EXPECT_THROW(CheckByteRange(TByteSpan(), 0, 1), ERangeError);
    // The checked reads stop at the end of the array.
    EXPECT_EQ(BitOps::GetWord(data, 2), 0);
    EXPECT_THROW(BitOps::GetWord(data, 3), ERangeError);
    EXPECT_THROW(BitOps::GetCardinal(data, 1), ERangeError);
}

TEST(BytesLittleEndian, Appends) {
    struct {
        uint32_t value;
        TBytes word, cardinal;
    } cases[] = {
        {0, {0, 0}, {0, 0, 0, 0}},
        {0x1234, {0x34, 0x12}, {0x34, 0x12, 0, 0}},
        {0x89ABCDEF, {0xEF, 0xCD}, {0xEF, 0xCD, 0xAB, 0x89}}, // a word keeps the low 16 bits
    };
    for (const auto& c : cases) {
        // The leading 0x55 proves that appending keeps what the array already holds.
        TBytes out = {0x55};
        AppendUInt16LE(out, static_cast<uint16_t>(c.value));
        AppendUInt32LE(out, c.value);
        TBytes expected = {0x55};
        expected.insert(expected.end(), c.word.begin(), c.word.end());
        expected.insert(expected.end(), c.cardinal.begin(), c.cardinal.end());
        EXPECT_EQ(out, expected) << c.value;
    }
}
