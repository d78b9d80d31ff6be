#include <gtest/gtest.h>

#include <numeric>

#include "Source/Core/Foundation/Base64.h"
#include "Source/Core/Foundation/BiffRecordHeader.h"
#include "Source/Core/Foundation/BitOps.h"
#include "common/TestUtil.h"

using namespace tabulo;

TEST(BytesBitOps, ReadsAndWritesLittleEndianWithinTheArray) {
    TBytes data = {0x34, 0x12};
    EXPECT_EQ(BitOps::GetWord(data, 0), 0x1234);
    EXPECT_THROW(BitOps::GetWord(data, 1), ERangeError);
    EXPECT_THROW(BitOps::GetWord(data, -1), ERangeError);
    EXPECT_THROW(BitOps::GetCardinal(data, 0), ERangeError);
    EXPECT_THROW(BitOps::SetWord(data, 1, 7), ERangeError);
    EXPECT_EQ(data, (TBytes{0x34, 0x12})); // a failed write changes nothing

    TBytes four(4);
    BitOps::SetCardinal(four, 0, 0x1'8765'4321LL); // only the low 32 bits
    EXPECT_EQ(four, (TBytes{0x21, 0x43, 0x65, 0x87}));
    EXPECT_EQ(BitOps::GetInt32(four, 0), static_cast<int32_t>(0x87654321u));
    EXPECT_THROW(BitOps::GetInt32(four, INT64_MAX), ERangeError);

    TBytes all = {0xFF, 0xFF, 0xFF, 0xFF};
    BitOps::IncCardinal(all, 0, 1);
    EXPECT_EQ(BitOps::GetCardinal(all, 0), 0u);
    BitOps::IncCardinal(all, 0, -1);
    EXPECT_EQ(BitOps::GetCardinal(all, 0), 0xFFFFFFFFu);
    EXPECT_THROW(BitOps::IncCardinal(all, 0, INT64_MAX), EIntOverflow);
}

TEST(BytesBitOps, FlagsAndComparisons) {
    EXPECT_EQ(BitOps::BitIf(true, 3), 8u);
    EXPECT_EQ(BitOps::BitIf(false, 3), 0u);
    EXPECT_EQ(BitOps::BoolsToBitMask({true, false, true}), 5u);

    const TBytes a = {1, 2}, b = {0, 1, 2, 3}, empty;
    EXPECT_TRUE(BitOps::ByteArrayEqualsAt(a, b, 1));
    EXPECT_FALSE(BitOps::ByteArrayEqualsAt(a, b, 3)); // would run past b
    EXPECT_FALSE(BitOps::MemEqual(a.data(), 2, b.data(), 3));
    EXPECT_TRUE(BitOps::MemEqual(nullptr, 0, nullptr, 0));

    EXPECT_EQ(BitOps::CompareByteArrays(empty, empty), 0);
    EXPECT_EQ(BitOps::CompareByteArrays(empty, a), -1);
    EXPECT_EQ(BitOps::CompareByteArrays(b, a), 1);           // the longer one after
    EXPECT_EQ(CompareByteArrayValues(TBytes{0x80}, TBytes{0x7F}), 1); // bytes compare unsigned
    EXPECT_EQ(BitOps::CompareBuffers(nullptr, 5, nullptr, 0), 0);   // a missing buffer counts as empty

    EXPECT_TRUE(ByteArrayRangesEqual(a, 0, b, 1, 2));
    EXPECT_FALSE(ByteArrayRangesEqual(a, 1, b, 1, 2));
    EXPECT_FALSE(ByteArrayRangesEqual(a, 0, b, INT64_MAX, 2));
}

TEST(BytesBitOps, AddAndClamp) {
    EXPECT_EQ(AddAndClamp(5, 10, 12, 0), 12);
    EXPECT_EQ(AddAndClamp(5, -10, 12, 0), 0);
    EXPECT_EQ(AddAndClamp(2, 3, 2, 4), 2); // max is tested first
    EXPECT_EQ(AddAndClamp(0, 1, 2, 4), 4);
    EXPECT_EQ(AddAndClamp(5, 1, 12, 0), 6);
    EXPECT_THROW(AddAndClamp(INT32_MAX, 1, 0, 0), EIntOverflow);
}

TEST(BytesBitOps, ConvertersAndCopies) {
    EXPECT_EQ(DoubleToBytes(1.0), (TBytes{0, 0, 0, 0, 0, 0, 0xF0, 0x3F}));
    EXPECT_EQ(BytesToDouble(DoubleToBytes(-2.5), 0), -2.5);
    EXPECT_EQ(BytesToInt16(Int16ToBytes(-2), 0), -2);
    EXPECT_EQ(BytesToInt64(Int64ToBytes(-1234567890123LL), 0), -1234567890123LL);
    EXPECT_EQ(BytesToSingle(UInt32ToBytes(0x3FC00000u), 0), 1.5f);
    EXPECT_THROW(BytesToInt64(TBytes(7), 0), ERangeError);

    TBytes dest(4);
    ByteArrayCopy(TBytes{9, 8, 7}, 1, dest, 2, 2);
    EXPECT_EQ(dest, (TBytes{0, 0, 8, 7}));
    ByteArrayCopy(TBytes{}, 99, dest, 99, 0); // count 0 checks nothing
    EXPECT_THROW(ByteArrayCopy(TBytes{9, 8, 7}, 2, dest, 0, 2), ERangeError);
    EXPECT_THROW(ByteArrayCopy(TBytes{9, 8, 7}, 0, dest, 3, 2), ERangeError);
    EXPECT_EQ(CopyBytesRange(TBytes{1, 2, 3}, 1, 2), (TBytes{2, 3}));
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
    std::iota(bytes.begin(), bytes.end(), 0);
    const std::u16string line = u"AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEyMzQ1Njc4";
    EXPECT_EQ(Base64Encode(TByteSpan(bytes).first(57)), line + u"\r\n"); // the 19th group ends a line
    EXPECT_EQ(Base64Encode(bytes), line + u"\r\nOQ==");
    std::u16string writer = u">";
    Base64EncodeToWriter(writer, TByteSpan(bytes).first(3));
    EXPECT_EQ(writer, u">AAEC");
}

TEST(BytesRecordHeader, SizeLimit) {
    TBiffRecordHeader h = TBiffRecordHeader::FromBytes(TBytes{0x09, 0x08, 0x29, 0x20}, 0);
    EXPECT_EQ(h.Id, 0x0809);
    EXPECT_EQ(h.GetSize(), 8233);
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
