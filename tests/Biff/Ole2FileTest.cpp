#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <fstream>
#include <set>
#include <unistd.h>

#include "BiffTestUtil.h"
#include "Source/Core/Foundation/Errors.h"
#include "Source/XlsAdapter/Biff/Ole2File.h"
#include "common/TestUtil.h"

namespace tabulo {
namespace {

using test::BuildFile;
using test::TCompoundBuilder;
using test::TStreamSpec;

using test::AdapterCode;

std::vector<uint8_t> ReadAll(TOle2File& ole) {
    std::vector<uint8_t> data(static_cast<size_t>(ole.StreamSize()));
    ole.Read(data.data(), static_cast<int64_t>(data.size()));
    return data;
}

std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
    return v;
}

// ---------------------------------------------------------------------------------------------

TEST(Ole2File, CorpusMatchesOlefile) {
    TABULO_REQUIRE_CORPUS();
    auto files = test::CorpusXlsFiles();
    ASSERT_GT(files.size(), 100u);
    for (const auto& f : test::FixtureXlsFiles()) files.push_back(f);
    const auto oracle = test::RunOleOracle(files);
    ASSERT_EQ(oracle.size(), files.size()) << "python3-olefile oracle did not run";
    int oleFiles = 0, miniStreams = 0;
    for (const auto& path : files) {
        SCOPED_TRACE(path.filename().string());
        const test::TOracleFile& expected = oracle.at(path.string());
        TMemoryStream input(test::ReadFileBytes(path));
        TOle2File ole(input, true);
        if (expected.Kind == "notole") {
            EXPECT_TRUE(ole.NotOle2());
            EXPECT_EQ(input.Position(), 0);
            continue;
        }
        ASSERT_EQ(expected.Kind, "ole");
        ASSERT_FALSE(ole.NotOle2());
        ++oleFiles;
        std::set<std::string> listed;
        for (const std::u16string& p : ole.ListStreams()) {
            const std::string name = test::OraclePath(p);
            listed.insert(name);
            auto it = expected.Streams.find(name);
            if (it == expected.Streams.end()) continue;
            ole.SelectStream(p);
            EXPECT_EQ(ole.StreamSize(), it->second.Size) << name;
            if (ole.StreamSize() < ole.Header().MiniStreamCutoff()) ++miniStreams;
            EXPECT_EQ(test::Fnv1a64Hex(ReadAll(ole)), it->second.Hash) << name;
        }
        std::set<std::string> want;
        for (const auto& [name, s] : expected.Streams) want.insert(name);
        EXPECT_EQ(listed, want);
        // The workbook stream by its plain name.
        for (const char* name : {"Workbook", "Book"}) {
            auto it = expected.Streams.find(name);
            if (it == expected.Streams.end()) continue;
            ole.SelectStream(test::U16(name));
            EXPECT_EQ(test::Fnv1a64Hex(ReadAll(ole)), it->second.Hash) << name;
        }
    }
    EXPECT_GT(oleFiles, 100);
    EXPECT_GT(miniStreams, 100); // property sets live in the mini stream
}

TEST(Ole2File, ProbeTellsOtherInputApartAndRestoresPosition) {
    const std::vector<std::vector<uint8_t>> inputs = {
        {},                                                         // empty
        {'P', 'K', 3, 4, 20, 0, 0, 0, 8, 0},                        // zip
        std::vector<uint8_t>(200, 'a'),                             // text
        {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1, 0, 0},     // signature, but under 76 bytes
    };
    for (const auto& bytes : inputs) {
        std::vector<uint8_t> padded(5, 'x');
        padded.insert(padded.end(), bytes.begin(), bytes.end());
        TMemoryStream input(padded);
        input.SetPosition(5);
        TOle2File ole(input, true);
        EXPECT_TRUE(ole.NotOle2());
        EXPECT_EQ(input.Position(), 5);
    }
    // Not probing: the plain library exception with the text of adapter message 7.
    TMemoryStream text(std::vector<uint8_t>(200, 'a'));
    try {
        TOle2File ole(text);
        FAIL();
    } catch (const ETabuloXlsAdapterException&) {
        FAIL() << "no error code expected";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), u"The file format is not xls 2 or up.");
    }
}

TEST(Ole2File, ReadsSmallAndLargeStreamsAtAnyBase) {
    const auto big = Pattern(4096, 1), small = Pattern(4095, 2), tiny = Pattern(10, 3);
    for (int32_t shift : {9, 12}) {
        auto bytes = BuildFile({{u"Big", big}, {u"Small", small}, {u"Tiny", tiny}}, shift).Bytes();
        // The compound file starts in the middle of the stream.
        std::vector<uint8_t> shifted(333, 0x55);
        shifted.insert(shifted.end(), bytes.begin(), bytes.end());
        TMemoryStream input(shifted);
        input.SetPosition(333);
        TOle2File ole(input);
        ASSERT_FALSE(ole.NotOle2());
        EXPECT_EQ(ole.Header().SectorSize(), 1 << shift);
        ole.SelectStream(u"big");
        EXPECT_EQ(ReadAll(ole), big);
        ole.SelectStream(u"SMALL");
        EXPECT_EQ(ReadAll(ole), small);
        ole.SelectStream(u"Tiny");
        EXPECT_EQ(ReadAll(ole), tiny);
        const auto paths = ole.ListStreams();
        ASSERT_EQ(paths.size(), 3u);
        EXPECT_EQ(paths[0], std::u16string(u"\0Root Entry\0Big", 15));
    }
}

// Files of the test builder read by olefile and here: version 4, and past one FAT sector (64 KiB
// with 512-byte sectors, 4 MiB with 4096) and past the header's 109 FAT sectors (DIFAT sectors then
// list the rest).
TEST(Ole2File, BuiltFilesOfAnySizeMatchOlefile) {
    struct TCase {
        size_t Size;
        int32_t Shift;
    };
    const TCase cases[] = {{9000, 12}, {70000, 9}, {4u << 20, 12}, {7300000, 9}};
    const auto small = Pattern(700, 5);
    std::vector<std::vector<uint8_t>> files;
    std::vector<std::filesystem::path> paths;
    for (const TCase& c : cases) {
        files.push_back(BuildFile({{u"Workbook", Pattern(c.Size, 4)}, {u"\x05SummaryInformation", small}}, c.Shift).Bytes());
        // Named per process: test runs of several checkouts may share the folder.
        paths.push_back(std::filesystem::temp_directory_path() /
                        ("tabulo_ole2_" + std::to_string(::getpid()) + "_" + std::to_string(c.Size) + ".cfb"));
        std::ofstream(paths.back(), std::ios::binary)
            .write(reinterpret_cast<const char*>(files.back().data()), static_cast<long>(files.back().size()));
    }
    const auto oracle = test::RunOleOracle(paths);
    for (const auto& path : paths) std::filesystem::remove(path);
    for (size_t i = 0; i < paths.size(); ++i) {
        SCOPED_TRACE(cases[i].Size);
        const auto big = Pattern(cases[i].Size, 4);
        const test::TOracleFile& file = oracle.at(paths[i].string());
        ASSERT_EQ(file.Kind, "ole");
        EXPECT_EQ(file.Streams.at("Workbook").Hash, test::Fnv1a64Hex(big));
        EXPECT_EQ(file.Streams.at("\\x05SummaryInformation").Hash, test::Fnv1a64Hex(small));
        TMemoryStream input(files[i]);
        TOle2File ole(input);
        ole.SelectStream(u"Workbook");
        EXPECT_EQ(ReadAll(ole), big);
        ole.SelectStream(u"\x05SummaryInformation");
        EXPECT_EQ(ReadAll(ole), small);
    }
}

TEST(Ole2File, PositionAndEndOfStream) {
    const auto data = Pattern(5000, 9);
    auto bytes = BuildFile({{u"Workbook", data}, {u"Dir", {}}}).Bytes();
    TMemoryStream input(bytes);
    TOle2File ole(input);
    // Nothing current: size 0, reads do nothing.
    EXPECT_EQ(ole.StreamSize(), 0);
    ole.Read(nullptr, 10);
    EXPECT_FALSE(ole.TrySelectStream(u"Missing", true));
    EXPECT_EQ(AdapterCode([&] { ole.SelectStream(u"Missing"); }), 7);
    ole.SelectStream(u"Workbook");
    ole.SetPosition(4997);
    EXPECT_FALSE(ole.Eof(2));
    EXPECT_TRUE(ole.Eof(3));
    uint8_t b[3];
    ole.Read(b, 3);
    EXPECT_EQ(b[2], data[4999]);
    ole.SetPosition(4990);
    try {
        ole.Read(nullptr, 15);
        FAIL();
    } catch (const ETabuloXlsAdapterException& e) {
        EXPECT_EQ(e.ErrorCode(), 13);
        EXPECT_EQ(e.Message(), u"End of stream reached with 5 bytes left to read");
    }
    EXPECT_EQ(AdapterCode([&] { ole.SeekForward(100); }), 4);
    EXPECT_EQ(AdapterCode([&] { ole.SetPosition(5001); }), 12);
    ole.SeekForward(5000);
    EXPECT_TRUE(ole.Eof(0));
    // A storage's size is 0.
    TCompoundBuilder b2 = BuildFile({{u"Workbook", data}});
    b2.Sectors[1][128 + 66] = 1;
    TMemoryStream input2(b2.Bytes());
    TOle2File ole2(input2);
    ole2.SelectStream(u"Workbook");
    EXPECT_EQ(ole2.StreamSize(), 0);
}

TEST(Ole2File, RootChildShadowsStreamOfEmbeddedStorage) {
    // Directory order: root, storage "MBD0001" holding a "Workbook", then the root's own "Workbook".
    const auto inner = Pattern(100, 1), outer = Pattern(200, 2);
    TCompoundBuilder b = BuildFile({{u"MBD0001", {}}, {u"Workbook", inner}, {u"Workbook", outer}});
    // Slot 1 becomes a storage whose child is slot 2; slot 1's right sibling is slot 3.
    b.Sectors[1][128 + 66] = 1;
    b.SetU32(1, 128 + 72, 3);
    b.SetU32(1, 128 + 76, 2);
    b.SetU32(1, 256 + 72, 0xFFFFFFFFu);
    TMemoryStream input(b.Bytes());
    TOle2File ole(input);
    ole.SelectStream(u"Workbook");
    EXPECT_EQ(ReadAll(ole), outer);
    ole.SelectStream(std::u16string(u"\0Root Entry\0MBD0001\0Workbook", 28));
    EXPECT_EQ(ReadAll(ole), inner);
    const auto paths = ole.ListStreams();
    ASSERT_EQ(paths.size(), 2u);
    // Siblings are visited before children.
    EXPECT_EQ(paths[1], std::u16string(u"\0Root Entry\0MBD0001\0Workbook", 28));

    // Without a Workbook of the root's own, the embedded document's is not found by its plain name,
    // also when it comes first in the directory and the root's link to the storage is broken.
    for (const uint32_t rootChild : {1u, 0xFFFFFF28u}) {
        TCompoundBuilder alone = BuildFile({{u"MBD0001", {}}, {u"Workbook", inner}, {u"Other", outer}});
        alone.Sectors[1][128 + 66] = 1;
        alone.SetU32(1, 128 + 72, 3);
        alone.SetU32(1, 128 + 76, 2);
        alone.SetU32(1, 256 + 72, 0xFFFFFFFFu);
        alone.SetU32(1, 76, rootChild);
        TMemoryStream in(alone.Bytes());
        TOle2File o(in);
        EXPECT_FALSE(o.TrySelectStream(u"Workbook", true)) << rootChild;
        EXPECT_TRUE(o.TrySelectStream(u"Other", true)) << rootChild;
    }
}

TEST(Ole2File, NameLengthOutsideRangeGivesEmptyName) {
    for (uint8_t length : {0, 1, 66, 200}) {
        TCompoundBuilder b = BuildFile({{u"Workbook", Pattern(10, 1)}});
        b.Sectors[1][128 + 64] = length;
        TMemoryStream input(b.Bytes());
        TOle2File ole(input);
        EXPECT_FALSE(ole.TrySelectStream(u"Workbook", true));
        EXPECT_EQ(ole.ListStreams()[0], std::u16string(u"\0Root Entry\0", 12));
    }
}

// Damage of the sector tables and the directory costs what it touches: the directory and the
// DIFAT are read as far as their chains hold, a table slot or a directory link that names nothing
// usable is left out, a damaged sector size falls back on the major version; a stream read through
// a broken chain, or a directory that cannot be found, is refused naming the entry and the sector.
TEST(Ole2File, DamagedTablesCostWhatTheyTouch) {
    const auto data = Pattern(3000 * 2, 1);
    struct TCase {
        const char* Name;
        std::function<void(TCompoundBuilder&)> Spoil;
        const char* Refusal; // null: the workbook stream reads whole
    };
    const std::vector<TCase> cases = {
        // A FAT entry pointing back at the first directory sector: the directory ends there.
        {"directory chain loops", [](TCompoundBuilder& b) { b.SetU32(0, 4 * 1, 1); }, nullptr},
        // The data chain comes back on itself (sector 3 -> 2, where it started).
        {"stream chain loops", [](TCompoundBuilder& b) { b.SetU32(0, 4 * 3, 2); },
         "(directory entry 1 \"Workbook\", stream position 1024: sector 3 links back to sector 2)"},
        {"stream chain leaves the FAT", [](TCompoundBuilder& b) { b.SetU32(0, 4 * 3, 4000); },
         "(directory entry 1 \"Workbook\", stream position 1024: sector 3 links to sector 4000, which the "
         "allocation table cannot take (itself, a sector named twice or one outside the table))"},
        {"start sector past the FAT", [](TCompoundBuilder& b) { b.SetU32(1, 128 + 116, 0xFFFFFF28u); },
         "(directory entry 1 \"Workbook\", stream position 0: its first sector 4294967080 lies outside the "
         "allocation table's 128 sectors)"},
        {"first directory sector outside the file", [](TCompoundBuilder& b) { b.SetHeaderU32(48, 0xFFFFFFFFu); },
         "(the compound file's header: the directory's first sector 4294967295 lies outside the file)"},
        {"sector shift and version damaged",
         [](TCompoundBuilder& b) {
             b.Header[30] = 10;
             b.Header[26] = 7;
         },
         "(the compound file's header: sector shift 10, major version 7)"},
        // The DIFAT chain points at itself while the header counts many DIFAT sectors.
        {"DIFAT loops",
         [](TCompoundBuilder& b) {
             const int32_t s = b.AddSector();
             b.SetHeaderU32(68, static_cast<uint32_t>(s));
             b.SetHeaderU32(72, 0xFFFFFFFFu);
             b.SetU32(s, 508, static_cast<uint32_t>(s));
         },
         nullptr},
        // Huge counts in the header are bounded by the input.
        {"huge counts",
         [](TCompoundBuilder& b) {
             b.SetHeaderU32(44, 0xFFFFFFFFu);
             b.SetHeaderU32(64, 0xFFFFFFFFu);
             b.SetHeaderU32(60, 0);
         },
         nullptr},
        // A sibling pointing back to the root, a child past the directory: the links are left out.
        {"directory tree loops", [](TCompoundBuilder& b) { b.SetU32(1, 128 + 68, 0); }, nullptr},
        {"child past the directory", [](TCompoundBuilder& b) { b.SetU32(1, 76, 0xFFFFFF28u); }, nullptr},
        {"sector shift 10", [](TCompoundBuilder& b) { b.Header[30] = 10; }, nullptr},
        {"mini stream cutoff 0", [](TCompoundBuilder& b) { b.SetHeaderU32(56, 0); }, nullptr},
        // A second slot naming the first FAT sector is read as a free slot.
        {"FAT sector listed twice", [](TCompoundBuilder& b) { b.SetHeaderU32(80, 0); }, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TCompoundBuilder b = BuildFile({{u"Workbook", data}});
        c.Spoil(b);
        TMemoryStream input(b.Bytes());
        std::vector<uint8_t> read;
        std::string message;
        try {
            TOle2File ole(input);
            ole.ListStreams();
            ole.SelectStream(u"Workbook");
            read = ReadAll(ole);
        } catch (const ETabuloXlsAdapterException& e) {
            EXPECT_EQ(e.ErrorCode(), 4);
            message = test::U8(e.Message());
        }
        if (c.Refusal)
            EXPECT_NE(message.find(c.Refusal), std::string::npos) << message;
        else
            EXPECT_EQ(read, data) << message;
    }
}

TEST(Ole2File, BrokenMiniFatChainCostsTheSmallStreamsBeyondIt) {
    // The mini FAT chain breaks after its first sector (2 -> 2) while the header counts four mini
    // FAT sectors: the table holds 128 mini sectors, and only the stream that needs more is lost.
    std::vector<TStreamSpec> streams;
    for (int i = 0; i < 3; ++i) streams.push_back({u"S" + std::u16string(1, u'0' + i), Pattern(3000, i)});
    TCompoundBuilder b = BuildFile(streams);
    b.SetHeaderU32(64, 4);
    b.SetU32(0, 4 * 2, 2);
    TMemoryStream input(b.Bytes());
    TOle2File ole(input);
    for (int i = 0; i < 2; ++i) {
        ole.SelectStream(streams[i].Name);
        EXPECT_EQ(ReadAll(ole), streams[i].Data);
    }
    ole.SelectStream(u"S2");
    try {
        ReadAll(ole);
        FAIL();
    } catch (const ETabuloXlsAdapterException& e) {
        EXPECT_EQ(test::U8(e.Message()),
                  "Error reading Excel records. File invalid (directory entry 3 \"S2\", stream position 2176: sector "
                  "127 links to sector 128, outside the mini allocation table's 128 sectors)");
    }
}

TEST(Ole2File, TruncatedLastSectorReadsAsZeros) {
    const auto data = Pattern(4096 + 100, 1);
    auto bytes = BuildFile({{u"Workbook", data}}).Bytes();
    bytes.erase(bytes.end() - 412, bytes.end()); // the last sector holds only its first 100 bytes
    TMemoryStream input(bytes);
    TOle2File ole(input);
    ole.SelectStream(u"Workbook");
    auto read = ReadAll(ole);
    EXPECT_EQ(read, data);
    // Reading through a bad FAT entry with a null destination still fails.
    TCompoundBuilder b = BuildFile({{u"Workbook", Pattern(5000, 1)}});
    b.SetU32(0, 4 * 3, 1); // sector 2 -> 3 -> 1 (the directory, already a chain start)
    TMemoryStream input2(b.Bytes());
    TOle2File ole2(input2);
    ole2.SelectStream(u"Workbook");
    EXPECT_EQ(AdapterCode([&] { ole2.Read(nullptr, 5000); }), 4);
    // Sectors are read ahead only as far as the chain holds: the two good ones read, byte for
    // byte, and the bad link fails only when the reading gets there.
    TMemoryStream input3(b.Bytes());
    TOle2File ole3(input3);
    ole3.SelectStream(u"Workbook");
    std::vector<uint8_t> head(1024);
    ole3.Read(head.data(), 1024);
    const auto expected = Pattern(5000, 1);
    EXPECT_TRUE(std::equal(head.begin(), head.end(), expected.begin()));
    uint8_t next = 0;
    EXPECT_EQ(AdapterCode([&] { ole3.Read(&next, 1); }), 4);
}

TEST(Ole2File, OverwriteReachesTheSectorOfEveryByte) {
    const auto big = Pattern(5000, 1), small = Pattern(300, 2);
    TMemoryStream input(BuildFile({{u"Big", big}, {u"Small", small}}).Bytes());
    TOle2File ole(input);
    const std::vector<uint8_t> patch = {1, 2, 3, 4, 5, 6, 7, 8};
    for (const char16_t* name : {u"Big", u"Small"}) {
        ole.SelectStream(name);
        // Crosses a sector (or mini sector) boundary.
        const int64_t at = name[0] == u'B' ? 508 : 60;
        ole.SetPosition(at);
        ole.OverwriteAtPosition(patch);
        EXPECT_EQ(ole.GetPosition(), at);
        auto expected = name[0] == u'B' ? big : small;
        std::copy(patch.begin(), patch.end(), expected.begin() + at);
        ole.SetPosition(0);
        EXPECT_EQ(ReadAll(ole), expected);
        // Past the end: nothing happens.
        ole.SetPosition(ole.StreamSize() - 4);
        ole.OverwriteAtPosition(patch);
    }
    // The input itself changed: a new reader sees the same.
    input.SetPosition(0);
    TOle2File again(input);
    again.SelectStream(u"Small");
    EXPECT_EQ(ReadAll(again)[60], 1);
}

// ---------------------------------------------------------------------------------------------
// Write mode

std::map<std::string, std::vector<uint8_t>> AllStreams(TStream& input) {
    std::map<std::string, std::vector<uint8_t>> result;
    input.SetPosition(0);
    TOle2File ole(input);
    for (const auto& p : ole.ListStreams()) {
        ole.SelectStream(p);
        result[test::OraclePath(p)] = ReadAll(ole);
    }
    return result;
}

TEST(Ole2File, WriteModeKeepsOtherStreamsAndReplacesOne) {
    TABULO_REQUIRE_CORPUS();
    const auto files = test::CorpusXlsFiles();
    std::vector<std::filesystem::path> written;
    int done = 0;
    for (const auto& path : files) {
        TMemoryStream input(test::ReadFileBytes(path));
        std::map<std::string, std::vector<uint8_t>> before;
        {
            TOle2File probe(input, true);
            if (probe.NotOle2() || !probe.TrySelectStream(u"Workbook", true)) continue;
        }
        before = AllStreams(input);
        if (before.size() < 3 || done >= 12) continue;
        SCOPED_TRACE(path.filename().string());
        ++done;
        input.SetPosition(0);
        TMemoryStream output;
        const auto fresh = Pattern(done * 3000 + 17, static_cast<uint8_t>(done));
        {
            TOle2File ole(input);
            const std::u16string drop = u"\x05SummaryInformation";
            ole.PrepareForWrite(output, u"Workbook", std::span<const std::u16string>(&drop, 1));
            EXPECT_EQ(AdapterCode([&] { ole.Read(nullptr, 1); }), 12);
            EXPECT_EQ(AdapterCode([&] { ole.SelectStream(u"Workbook"); }), 12);
            ole.WriteHeader(0x0809, 16);
            ole.WriteBytes(fresh);
            EXPECT_EQ(ole.GetPosition(), static_cast<int64_t>(fresh.size()) + 4);
        }
        auto after = AllStreams(output);
        auto expected = before;
        expected.erase("\\x05SummaryInformation");
        std::vector<uint8_t> stream = {0x09, 0x08, 16, 0};
        stream.insert(stream.end(), fresh.begin(), fresh.end());
        if (stream.size() < 4096) stream.resize(4096, 0);
        expected["Workbook"] = stream;
        EXPECT_EQ(after.size(), expected.size());
        for (const auto& [name, data] : expected) EXPECT_EQ(after[name], data) << name;
        const auto out = std::filesystem::temp_directory_path() /
                         ("tabulo_ole2_write_" + std::to_string(::getpid()) + "_" + std::to_string(done) + ".xls");
        std::ofstream(out, std::ios::binary)
            .write(reinterpret_cast<const char*>(output.Bytes().data()), static_cast<long>(output.Bytes().size()));
        written.push_back(out);
        const auto oracle = test::RunOleOracle({out});
        ASSERT_EQ(oracle.begin()->second.Kind, "ole");
        EXPECT_EQ(oracle.begin()->second.Streams.size(), expected.size());
        for (const auto& [name, data] : expected)
            EXPECT_EQ(oracle.begin()->second.Streams.at(name).Hash, test::Fnv1a64Hex(data)) << name;
        std::filesystem::remove(out);
    }
    EXPECT_GE(done, 5);
}

TEST(Ole2File, WriteModeNeedsTheStreamToReplace) {
    TMemoryStream input(BuildFile({{u"Book", Pattern(10, 1)}}).Bytes());
    TOle2File ole(input);
    TMemoryStream output;
    EXPECT_EQ(AdapterCode([&] { ole.PrepareForWrite(output, u"Workbook"); }), 12);
    EXPECT_EQ(AdapterCode([&] { ole.WriteByte(1); }), 12);
}

TEST(Ole2File, ManyFatSectorsNeedDifatSectors) {
    // A replaced stream of 8 MB needs more than 109 FAT sectors.
    TMemoryStream input(BuildFile({{u"Workbook", Pattern(100, 1)}, {u"Other", Pattern(5000, 2)}}).Bytes());
    TMemoryStream output;
    const auto big = Pattern(8 * 1024 * 1024, 3);
    {
        TOle2File ole(input);
        ole.PrepareForWrite(output, u"Workbook");
        ole.WriteRaw(big);
        ole.Finish();
        EXPECT_EQ(AdapterCode([&] { ole.WriteByte(1); }), 12);
    }
    output.SetPosition(0);
    TOle2File check(output);
    EXPECT_GT(check.Header().NumDifatSectors(), 0u);
    check.SelectStream(u"Workbook");
    EXPECT_EQ(ReadAll(check), big);
    check.SelectStream(u"Other");
    EXPECT_EQ(ReadAll(check), Pattern(5000, 2));
}

TEST(Ole2File, ExtractStorageMakesAFileOfItsChildren) {
    TABULO_REQUIRE_CORPUS();
    int done = 0;
    for (const auto& path : test::CorpusXlsFiles()) {
        TMemoryStream input(test::ReadFileBytes(path));
        TOle2File ole(input, true);
        if (ole.NotOle2()) continue;
        const auto paths = ole.ListStreams();
        std::u16string storage;
        for (const auto& p : paths) {
            const size_t second = p.find(u'\0', 1);
            const size_t third = p.find(u'\0', second + 1);
            if (third != std::u16string::npos) {
                storage = p.substr(0, third);
                break;
            }
        }
        if (storage.empty()) continue;
        SCOPED_TRACE(path.filename().string());
        std::map<std::string, std::vector<uint8_t>> expected;
        const std::string prefix = test::OraclePath(storage) + "/";
        for (const auto& p : paths) {
            const std::string name = test::OraclePath(p);
            if (name.rfind(prefix, 0) != 0) continue;
            ole.SelectStream(p);
            expected[name.substr(prefix.size())] = ReadAll(ole);
        }
        TMemoryStream output;
        ole.ExtractStorage(storage, output);
        EXPECT_EQ(AllStreams(output), expected);
        if (++done >= 5) break;
    }
    EXPECT_GE(done, 3);
}

} // namespace
} // namespace tabulo
