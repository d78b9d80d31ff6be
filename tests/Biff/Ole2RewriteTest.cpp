// The rewrite of a compound file (write mode) finds the stream it replaces as the reader does, and
// the mini-stream cutoff is the format's whatever the header says.
#include <gtest/gtest.h>

#include "Source/XlsAdapter/Biff/Ole2File.h"
#include "common/TestUtil.h"
#include "tests/Biff/BiffTestUtil.h"

using namespace tabulo;
using test::AdapterCode;
using test::BuildFile;

namespace {

std::vector<uint8_t> FilledBytes(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 3);
    return v;
}

std::vector<uint8_t> ReadCurrent(TOle2File& ole) {
    std::vector<uint8_t> data(static_cast<size_t>(ole.StreamSize()));
    ole.Read(data.data(), static_cast<int64_t>(data.size()));
    return data;
}

// Root -> "Other" -> (right) "Sub" storage -> (child) "Workbook": the workbook stream lies
// outside the root's own children, where only the reader's whole-directory search finds it.
test::TCompoundBuilder NestedWorkbook() {
    test::TCompoundBuilder b = BuildFile({{u"Other", FilledBytes(5000, 1)}, {u"Sub", FilledBytes(5000, 2)}, {u"Workbook", FilledBytes(6000, 3)}});
    const int32_t dir = 1;
    auto link = [&](int32_t slot, int32_t left, int32_t right, int32_t child) {
        b.SetU32(dir, slot * 128 + 68, static_cast<uint32_t>(left));
        b.SetU32(dir, slot * 128 + 72, static_cast<uint32_t>(right));
        b.SetU32(dir, slot * 128 + 76, static_cast<uint32_t>(child));
    };
    link(0, -1, -1, 1);
    link(1, -1, 2, -1);
    link(2, -1, -1, 3);
    link(3, -1, -1, -1);
    b.Sectors[static_cast<size_t>(dir)][2 * 128 + 66] = TOle2File::ObjStorage;
    return b;
}

TEST(Ole2Rewrite, LeavesAStreamInsideAStorageAlone) {
    // The only "Workbook" lies inside the storage "Sub": an embedded document's, never the file's.
    // The reader does not find it by its plain name, and the rewrite has nothing to replace, also
    // when the storage is deleted.
    TMemoryStream input(NestedWorkbook().Bytes());
    {
        TOle2File reader(input);
        EXPECT_FALSE(reader.TrySelectStream(u"Workbook", true));
        reader.SelectStream(u"Other");
        EXPECT_EQ(ReadCurrent(reader), FilledBytes(5000, 1));
    }
    const std::u16string drop = u"Sub";
    for (const std::span<const std::u16string> names : {std::span<const std::u16string>(), std::span<const std::u16string>(&drop, 1)}) {
        input.SetPosition(0);
        TOle2File ole(input);
        TMemoryStream output;
        EXPECT_EQ(AdapterCode([&] { ole.PrepareForWrite(output, u"Workbook", names); }), 12);
    }
}

TEST(Ole2Rewrite, MiniStreamCutoffIsTheFormats) {
    // The format fixes the cutoff at 4096: a header stating another (an 8 KB file claiming 1.5 GiB
    // would make the rewrite pad the new stream to it) is read with 4096.
    for (uint32_t cutoff : {uint32_t(0x60000000), uint32_t(0), uint32_t(4095)}) {
        test::TCompoundBuilder b = BuildFile({{u"Workbook", FilledBytes(5000, 1)}, {u"Small", FilledBytes(100, 2)}});
        b.SetHeaderU32(56, cutoff);
        TMemoryStream input(b.Bytes());
        TOle2File ole(input);
        EXPECT_EQ(ole.Header().MiniStreamCutoff(), 4096u);
        ole.SelectStream(u"Workbook");
        EXPECT_EQ(ReadCurrent(ole), FilledBytes(5000, 1)) << cutoff;
        ole.SelectStream(u"Small");
        EXPECT_EQ(ReadCurrent(ole), FilledBytes(100, 2)) << cutoff;
    }
    // A short new stream is still padded to the real cutoff, so that it stays out of the mini
    // stream.
    TMemoryStream input(BuildFile({{u"Workbook", FilledBytes(5000, 1)}}).Bytes());
    TMemoryStream output;
    {
        TOle2File ole(input);
        ole.PrepareForWrite(output, u"Workbook");
        ole.WriteRaw(FilledBytes(10, 4));
        ole.Finish();
    }
    output.SetPosition(0);
    TOle2File check(output);
    check.SelectStream(u"Workbook");
    EXPECT_EQ(check.StreamSize(), 4096);
}

} // namespace
