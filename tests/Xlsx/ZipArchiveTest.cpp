#include <gtest/gtest.h>
#include <zlib.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "Source/Core/Foundation/Trace.h"
#include "Source/XlsAdapter/Xlsx/ZipArchive.h"
#include "XlsxTestUtil.h"
#include "ZipBuilder.h"

using namespace tabulo;
using namespace tabulo::test;

namespace {

// The text the fixture script stores in its entries.
std::string FixtureText() {
    std::string s = "<root>";
    for (int i = 0; i < 200; ++i) s += "<row r=\"" + std::to_string(i) + "\"><c>" + std::to_string(i * i) + "</c></row>";
    return s + "</root>";
}

struct TOpened {
    std::unique_ptr<TStream> Stream;
    TZippyReader Zip;
};

std::unique_ptr<TOpened> OpenBytes(std::vector<uint8_t> bytes) {
    auto o = std::make_unique<TOpened>();
    o->Stream = std::make_unique<TMemoryStream>(std::move(bytes));
    o->Zip.Open(o->Stream.get(), false);
    return o;
}

std::unique_ptr<TOpened> OpenFixture(const char* name) { return OpenBytes(FileBytes(DataDir() / "xlsx" / name)); }

std::string Entry(TZippyReader& zip, std::u16string_view name) { return ReadAll(*zip.OpenEntry(name)); }

} // namespace

TEST(ZipArchive, EntriesWrittenByPythonZipfile) {
    const std::string text = FixtureText();
    struct TCase {
        const char* File;
        const char16_t* Entry;
        std::string Expected;
    } cases[] = {
        {"methods.zip", u"stored.xml", text},
        {"methods.zip", u"deflated.xml", text},
        {"methods.zip", u"DEFLATED.XML", text},          // lookups ignore letter case
        {"methods.zip", u"dir/back.txt", "backslash"},   // stored as Dir\Back.txt
        {"methods.zip", u"Dir\\Back.txt", "backslash"},
        {"methods.zip", u"empty.txt", ""},
        {"methods.zip", u"twice.txt", "second"},         // the later of two records wins
        {"descriptors.zip", u"descriptor.xml", text},
        {"descriptors.zip", u"stored-descriptor.xml", text},
        {"names.zip", u"\u00fcber.txt", "ibm437"},       // byte 0x81 without the UTF-8 flag
        {"names.zip", u"\u00dcBER.TXT", "ibm437"},
        {"names.zip", u"pr\u00e8s/\u20ac.txt", "utf-8"}, // UTF-8 flag
        {"zip64.zip", u"first.xml", text},              // sizes in ZIP64 fields
        {"zip64.zip", u"second.xml", text.substr(0, 100)},  // sizes and offset in ZIP64 fields
        {"comment.zip", u"a.txt", "a"},                 // behind a comment of 65535 bytes
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.File) + " " + U8(c.Entry));
        auto o = OpenFixture(c.File);
        EXPECT_EQ(Entry(o->Zip, c.Entry), c.Expected);
    }
}

TEST(ZipArchive, DirectoryOfPythonArchive) {
    auto o = OpenFixture("methods.zip");
    const TZipFileList& list = o->Zip.Entries();
    ASSERT_EQ(list.Count(), 7);
    EXPECT_EQ(U8(list.Items(2).Name), "Dir/Back.txt");
    EXPECT_EQ(list.Items(0).Method, 0);
    EXPECT_EQ(list.Items(1).Method, 8);
    EXPECT_EQ(list.Items(1).UncompressedSize, static_cast<int64_t>(FixtureText().size()));
    EXPECT_EQ(U8(list.Last().Name), "twice.txt");
    // 2020-02-29 13:45:30
    EXPECT_NEAR(list.Items(0).DateTime, 43890 + (13 * 3600 + 45 * 60 + 30) / 86400.0, 1e-9);
    EXPECT_TRUE(o->Zip.Exists(u"STORED.xml"));
    EXPECT_FALSE(o->Zip.Exists(u"Dir\\Back.txt"));  // Exists takes the name unchanged
    EXPECT_EQ(ErrorOf([&] { list.Items(7); }), "Index out of bounds");
    // Method 12 (bzip2) opens with the archive and fails only when the entry is opened.
    EXPECT_EQ(ErrorOf([&] { o->Zip.OpenEntry(u"bzip2.bin"); }), "Compression mode not supported.");
    EXPECT_EQ(ErrorOf([&] { o->Zip.OpenEntry(u"missing.xml"); }), "Key not found in uDictionary");

    auto empty = OpenFixture("empty.zip");  // 22 bytes
    EXPECT_EQ(empty->Zip.Entries().Count(), 0);
    EXPECT_EQ(ErrorOf([&] { empty->Zip.Entries().Last(); }), "Invalid Index.");
}

TEST(ZipArchive, CorpusEntriesInflateToTheirSizeAndCrc) {
    TABULO_REQUIRE_CORPUS();
    int archives = 0, entries = 0;
    for (const char* folder : {"excel/files", "formats/files"}) {
        for (const auto& de : std::filesystem::directory_iterator(CorpusDir() / folder)) {
            const auto ext = de.path().extension().string();
            if (ext != ".xlsx" && ext != ".xlsm") continue;
            std::vector<uint8_t> bytes = FileBytes(de.path());
            if (bytes.size() < 4 || bytes[0] != 'P' || bytes[1] != 'K') continue;  // encrypted packages
            SCOPED_TRACE(de.path().filename().string());
            auto o = OpenBytes(std::move(bytes));
            ++archives;
            const TZipFileList& list = o->Zip.Entries();
            for (int32_t i = 0; i < list.Count(); ++i) {
                const TZipFileInfo& e = list.Items(i);
                if (!e.Name.empty() && e.Name.back() == u'/') continue;  // folders
                const std::string data = ReadAll(*o->Zip.OpenEntry(e));
                ASSERT_EQ(static_cast<int64_t>(data.size()), e.UncompressedSize) << U8(e.Name);
                EXPECT_EQ(crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())), e.Crc32)
                    << U8(e.Name);
                ++entries;
            }
        }
    }
    EXPECT_GT(archives, 50);
    EXPECT_GT(entries, 500);
}

TEST(ZipArchive, EndRecordSearch) {
    const std::string zip = BuildZip({{"a.txt", "alpha"}});
    // An end record that straddles the first 1 KB block from the end is found.
    for (size_t commentLength : {size_t(0), size_t(1001), size_t(1002), size_t(1003), size_t(1010), size_t(3000)}) {
        SCOPED_TRACE(commentLength);
        auto o = OpenBytes(Bytes(BuildZip({{"a.txt", "alpha"}}, std::string(commentLength, 'x'))));
        EXPECT_EQ(Entry(o->Zip, u"a.txt"), "alpha");
    }
    // The refusal says what is wrong and how far was searched.
    const std::string notFound = "Invalid zip file: the end of central directory record is not found in its last ";
    const std::string why = " bytes (an end record's comment must reach exactly to the end of the archive).";
    struct TCase {
        const char* What;
        std::string Bytes;
        std::string Error;
    } invalid[] = {
        {"empty stream", "", "Invalid zip file: it holds 0 bytes, fewer than the 22 of an end of central directory record."},
        {"21 bytes", zip.substr(zip.size() - 21),
         "Invalid zip file: it holds 21 bytes, fewer than the 22 of an end of central directory record."},
        {"byte appended", zip + "!", notFound + std::to_string(zip.size() + 1) + why},
        {"comment longer than the file", zip.substr(0, zip.size() - 2) + std::string("\x05\x00", 2),
         notFound + std::to_string(zip.size()) + why},
        {"no end record", std::string(70000, 'z'), notFound + "65557" + why},
    };
    for (const auto& c : invalid) {
        SCOPED_TRACE(c.What);
        EXPECT_EQ(ErrorOf([&] { OpenBytes(Bytes(c.Bytes)); }), c.Error);
    }
}

TEST(ZipArchive, DamagedDirectories) {
    const std::string good = BuildZip({{"a.txt", "alpha"}, {"b.txt", "beta"}});
    const size_t end = good.size() - 22;
    auto patched = [&](size_t at, std::string_view bytes) {
        std::string s = good;
        s.replace(at, bytes.size(), bytes);
        return s;
    };
    std::string dirOffsetBytes, countBytes, sigBytes;
    Put32(dirOffsetBytes, static_cast<uint32_t>(end + 30));
    Put16(countBytes, 3);
    const size_t dirStart = good.find("PK\x01\x02");
    const size_t second = good.find("PK\x01\x02", dirStart + 4);
    // Each refusal names what is wrong and the byte where it stands.
    const std::string atEnd = "Invalid zip file: the end of central directory record at byte " + std::to_string(end);
    const std::string first = "Invalid zip file: the central-directory entry 1 at byte " + std::to_string(dirStart);
    struct TCase {
        const char* What;
        std::string Bytes;
        std::string Error;
    } cases[] = {
        {"directory offset past the end record", patched(end + 16, dirOffsetBytes),
         atEnd + " places the central directory at byte " + std::to_string(end + 30) + ", not before the record."},
        {"more records than a directory without a size holds", patched(end + 10, countBytes) .replace(end + 12, 4, "\xff\xff\xff\x7f"),
         atEnd + " names 3 entries, but the directory before it holds 2."},
        {"bad record signature", patched(dirStart, "PK\x01\x09"), first + " does not start with an entry's signature."},
        {"second record's signature", patched(second, "PK\x01\x09"),
         "Invalid zip file: the central-directory entry 2 at byte " + std::to_string(second) +
             " does not start with an entry's signature."},
        {"name longer than the archive", patched(dirStart + 28, std::string("\xff\xff", 2)),
         first + " has a name of 65535 bytes, past the end of the archive."},
        {"extra field longer than the archive", patched(dirStart + 30, std::string("\xff\xff", 2)),
         first + " has an extra field of 65535 bytes, past the end of the archive."},
        {"comment past the directory", patched(dirStart + 32, std::string("\xff\x00", 2)),
         first + " has a comment of 255 bytes, past the end of the directory at byte " + std::to_string(end) + "."},
        {"ZIP64 marker without locator", patched(end + 16, "\xff\xff\xff\xff"),
         atEnd + " marks its values as ZIP64 but no ZIP64 locator stands before it, at byte " +
             std::to_string(end - 20) + "."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        TZippyReader zip;
        TMemoryStream s(Bytes(c.Bytes));
        EXPECT_EQ(ErrorOf([&] { zip.Open(&s, false); }), c.Error);
        EXPECT_EQ(zip.Entries().Count(), 0);  // closed again after a failure
    }
    // An archive whose directory is empty and sits right at the end record opens with no entries.
    EXPECT_EQ(OpenBytes(Bytes(BuildZip({})))->Zip.Entries().Count(), 0);
}

// An entry count that disagrees with the directory costs no entry: the directory is read to the
// size the end record gives it, and the disagreement is told once with its offsets.
TEST(ZipArchive, EntryCountThatDisagreesWithTheDirectory) {
    const std::string good = BuildZip({{"a.txt", "alpha"}, {"b.txt", "beta"}, {"c.txt", "gamma"}});
    const size_t end = good.size() - 22;
    const size_t dirStart = good.find("PK\x01\x02");
    for (uint16_t count : {0, 1, 2, 4, 40}) {
        SCOPED_TRACE(count);
        std::string bytes = good, countBytes;
        Put16(countBytes, count);
        bytes.replace(end + 8, 2, countBytes);
        bytes.replace(end + 10, 2, countBytes);
        std::vector<std::string> reports;
        TabuloTrace::OnError = [&](const TTabuloErrorInfo& e) { reports.push_back(U8(e.Message())); };
        auto o = OpenBytes(Bytes(bytes));
        TabuloTrace::OnError = nullptr;
        ASSERT_EQ(o->Zip.Entries().Count(), 3);
        EXPECT_EQ(Entry(o->Zip, u"c.txt"), "gamma");
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0], "The end of central directory record at byte " + std::to_string(end) + " names " +
                                  std::to_string(count) + (count == 1 ? " entry" : " entries") +
                                  ", but the central directory at byte " + std::to_string(dirStart) + " holds 3 in its " +
                                  std::to_string(end - dirStart) + " bytes: all 3 are read.");
    }
}

// A stream is taken for an archive by its directory when its first bytes are damaged; text that
// ends as no archive does is not.
TEST(ZipArchive, DirectoryFoundWhateverTheFirstBytes) {
    std::string damaged = BuildZip({{"a.txt", "alpha"}});
    damaged[2] = 'X';
    TMemoryStream s(Bytes(damaged));
    s.SetPosition(0);
    EXPECT_TRUE(HasZipDirectory(s));
    EXPECT_EQ(s.Position(), 0);
    for (const std::string& other : {std::string("not a zip at all"), std::string("PK\x05\x06") + std::string(18, '\0') + "x",
                                     std::string()}) {
        TMemoryStream t(Bytes(other));
        EXPECT_FALSE(HasZipDirectory(t));
    }
}

TEST(ZipArchive, Zip64EndRecordAndOffsets) {
    // Two entries; the second's local header offset lives only in its ZIP64 field.
    std::string first = BuildZip({{"one.txt", "first entry", 0}});
    const size_t secondOffset = first.find("PK\x01\x02");  // where the second local header will go
    std::string extra;
    Put16(extra, 1);
    Put16(extra, 8);
    Put64(extra, secondOffset);
    TTestEntry a{"one.txt", "first entry", 0};
    TTestEntry b{"two.txt", "second entry", 0};
    b.VersionNeeded = 45;
    b.Offset = 0xFFFFFFFF;
    b.Extra = extra;
    std::string zip = BuildZip({a, b});
    // Move the directory behind a ZIP64 end record and locator, and mark the end record.
    const size_t endPos = zip.size() - 22;
    const size_t dirPos = zip.find("PK\x01\x02");
    std::string z64;
    Put32(z64, 0x06064B50);
    Put64(z64, 44);
    Put16(z64, 45);
    Put16(z64, 45);
    Put32(z64, 0);
    Put32(z64, 0);
    Put64(z64, 2);
    Put64(z64, 2);
    Put64(z64, endPos - dirPos);
    Put64(z64, dirPos);
    std::string locator;
    Put32(locator, 0x07064B50);
    Put32(locator, 0);
    Put64(locator, endPos);
    Put32(locator, 1);
    std::string endRecord = zip.substr(endPos);
    endRecord.replace(10, 2, "\xff\xff");
    endRecord.replace(16, 4, "\xff\xff\xff\xff");
    const std::string archive = zip.substr(0, endPos) + z64 + locator + endRecord;
    auto o = OpenBytes(Bytes(archive));
    ASSERT_EQ(o->Zip.Entries().Count(), 2);
    EXPECT_EQ(o->Zip.Entries().Items(1).LocalHeaderOffset, static_cast<int64_t>(secondOffset));
    EXPECT_EQ(Entry(o->Zip, u"two.txt"), "second entry");
    EXPECT_EQ(Entry(o->Zip, u"one.txt"), "first entry");

    // The same ZIP64 field is ignored when the record needs a version below 4.5.
    b.VersionNeeded = 20;
    auto old = OpenBytes(Bytes(BuildZip({a, b})));
    EXPECT_EQ(old->Zip.Entries().Items(1).LocalHeaderOffset, 0xFFFFFFFF);
    EXPECT_EQ(ErrorOf([&] { old->Zip.OpenEntry(u"two.txt"); }),
              "Invalid local header in the zip file: the local header of two.txt at byte 4294967295 lies past the end "
              "of the archive of " + std::to_string(old->Stream->Size()) + " bytes.");

    // A ZIP64 entry count beyond 32 bits is a range error.
    std::string bigCount = archive;
    const size_t countAt = archive.size() - 22 - 20 - 56 + 32;
    bigCount.replace(countAt, 8, std::string("\x00\x00\x00\x80\x00\x00\x00\x00", 8));
    EXPECT_EQ(ErrorOf([&] { OpenBytes(Bytes(bigCount)); }), "Range check error");
    std::string badLocator = archive;
    badLocator[archive.size() - 22 - 20] = 'X';
    EXPECT_EQ(ErrorOf([&] { OpenBytes(Bytes(badLocator)); }),
              "Invalid zip file: the end of central directory record at byte " + std::to_string(archive.size() - 22) +
                  " marks its values as ZIP64 but no ZIP64 locator stands before it, at byte " +
                  std::to_string(archive.size() - 42) + ".");
    std::string farRecord = archive;
    farRecord.replace(archive.size() - 22 - 20 + 8, 8, std::string("\x00\x00\x00\x01\x00\x00\x00\x00", 8));
    EXPECT_EQ(ErrorOf([&] { OpenBytes(Bytes(farRecord)); }),
              "Invalid zip file: the ZIP64 locator at byte " + std::to_string(archive.size() - 42) +
                  " names a ZIP64 end record at byte 16777216, past the archive of " + std::to_string(archive.size()) +
                  " bytes.");
}

TEST(ZipArchive, HostileEntries) {
    const std::string text(5000, 'q');
    TTestEntry storedTooLong{"stored.txt", "stored", 0};
    storedTooLong.CompressedSize = 1000000;  // past the end of the archive
    TTestEntry hugeDeclared{"huge.txt", "tiny"};
    hugeDeclared.UncompressedSize = 0xFFFFFFF0;
    TTestEntry badLocal{"bad.txt", "x"};
    badLocal.Offset = 1;
    TTestEntry pastEnd{"past.txt", "x"};
    pastEnd.Offset = 0x7FFFFFFF;
    TTestEntry corrupt{"corrupt.txt", text};
    corrupt.Raw = std::string("\xff\xff\xff\xff\xff\xff\xff\xff", 8);
    TTestEntry truncated{"truncated.txt", text};
    truncated.Raw = RawDeflate(text + "some more text that does not repeat 0123456789").substr(0, 10);
    truncated.CompressedSize = 10;
    TTestEntry noData{"nodata.txt", text};
    noData.CompressedSize = 0;
    auto o = OpenBytes(Bytes(BuildZip({storedTooLong, hugeDeclared, badLocal, pastEnd, corrupt, truncated, noData})));

    // A stored window never reaches past the archive, whatever the directory says.
    auto stored = o->Zip.OpenEntry(u"stored.txt");
    EXPECT_LT(stored->Size(), 1000);
    // A declared size is not a promise: it is capped, and the data is what inflates.
    auto huge = o->Zip.OpenEntry(u"huge.txt");
    EXPECT_LE(huge->Size(), o->Zip.Limits().MinAllowance * 2);
    EXPECT_EQ(ReadAll(*huge), "tiny");
    EXPECT_EQ(ErrorOf([&] { o->Zip.OpenEntry(u"bad.txt"); }),
              "Invalid local header in the zip file: the local header of bad.txt at byte 1 does not start with a local "
              "header's signature.");
    EXPECT_EQ(ErrorOf([&] { o->Zip.OpenEntry(u"past.txt"); }),
              "Invalid local header in the zip file: the local header of past.txt at byte 2147483647 lies past the end "
              "of the archive of " + std::to_string(o->Stream->Size()) + " bytes.");
    EXPECT_NE(ErrorOf([&] { ReadAll(*o->Zip.OpenEntry(u"corrupt.txt")); }), "");
    EXPECT_EQ(ErrorOf([&] { ReadAll(*o->Zip.OpenEntry(u"truncated.txt")); }).substr(0, 57),
              "The data of the part /truncated.txt (local header at byte");
    // Where the entry stands is told with it: there is no line or column to give.
    const TZipFileInfo* nodata = o->Zip.Entries().Find(u"nodata.txt");
    ASSERT_NE(nodata, nullptr);
    EXPECT_EQ(ErrorOf([&] { ReadAll(*o->Zip.OpenEntry(u"nodata.txt")); }),
              "The data of the part /nodata.txt (local header at byte " + std::to_string(nodata->LocalHeaderOffset) +
                  ", central-directory entry at byte " + std::to_string(nodata->DirectoryOffset) +
                  ") cannot be inflated past byte 0 of its content: Unexpected end of compressed data.");
}

// Deflate data that cannot be inflated past some point, cut short or with one byte changed: the
// entry's stream hands out what was inflated before the damage, then every read raises an error
// that names the part (as the package gives it) and is a break of the part for the XML readers.
TEST(ZipArchive, DamagedEntriesGiveWhatWasInflatedBeforeTheDamage) {
    std::string text;
    for (int i = 0; text.size() < 400000; ++i) text += "<c r=\"A" + std::to_string(i) + "\"><v>" + std::to_string(i * 7919 % 1000003) + "</v></c>";
    const std::string raw = RawDeflate(text);
    // What zlib's inflater gives of the data before it stops, and whether it stops on an error.
    const auto zlibGives = [&](std::string data, bool& error) {
        z_stream z{};
        inflateInit2(&z, -15);
        std::string out(text.size() + 1024, '\0');
        z.next_in = reinterpret_cast<Bytef*>(data.data());
        z.avail_in = static_cast<uInt>(data.size());
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = static_cast<uInt>(out.size());
        error = inflate(&z, Z_FINISH) == Z_DATA_ERROR;
        out.resize(z.total_out);
        inflateEnd(&z);
        return out;
    };
    // The first byte from the middle on whose complement makes inflation fail.
    std::string flipped;
    for (size_t at = raw.size() / 2; at < raw.size() && flipped.empty(); ++at) {
        std::string changed = raw;
        changed[at] = static_cast<char>(~changed[at]);
        bool error = false;
        zlibGives(changed, error);
        if (error) flipped = changed;
    }
    ASSERT_FALSE(flipped.empty());
    TTestEntry cut{"xl/worksheets/sheet1.xml", text};
    cut.Raw = raw.substr(0, raw.size() / 2);
    TTestEntry changed{"xl/styles.xml", text};
    changed.Raw = flipped;
    auto o = OpenBytes(Bytes(BuildZip({cut, changed})));
    for (const TTestEntry* entry : {&cut, &changed}) {
        const std::u16string name = U16(entry->Name);
        bool error = false;
        const std::string inflated = zlibGives(*entry->Raw, error);
        // Reads of a block's size, and of the small first block an XML reader asks for.
        for (size_t readSize : {size_t(33536), size_t(4096)}) {
            SCOPED_TRACE(entry->Name + " " + std::to_string(readSize));
            auto s = o->Zip.OpenEntry(name, u"/" + name);
            std::string got;
            std::vector<char> buf(readSize);
            bool raised = false;
            try {
                while (const size_t n = s->Read(buf.data(), buf.size())) got.append(buf.data(), n);
            } catch (const EZipEntryDamaged& e) {
                raised = true;
                EXPECT_EQ(U8(e.Document), "/" + entry->Name);
                const TZipFileInfo* info = o->Zip.Entries().Find(name);
                ASSERT_NE(info, nullptr);
                EXPECT_NE(U8(e.Message()).find("The data of the part /" + entry->Name + " (local header at byte " +
                                               std::to_string(info->LocalHeaderOffset) + ", central-directory entry at byte " +
                                               std::to_string(info->DirectoryOffset) + ") cannot be inflated past byte " +
                                               std::to_string(got.size()) + " of its content: "),
                          std::string::npos) << U8(e.Message());
                EXPECT_EQ(e.ArchiveOffset(), info->LocalHeaderOffset);
                EXPECT_EQ(e.Line, -1);
            }
            EXPECT_TRUE(raised);
            // What came out is what zlib's inflater gives before it stops, whatever the engine
            // and however the reads are cut (ISA-L's own inflater may hold a read's output back,
            // and stop elsewhere): the text up to where the data stops inflating into it, and for
            // the changed byte perhaps a few bytes more that inflate otherwise.
            EXPECT_TRUE(got == inflated) << got.size() << " of " << inflated.size();
            EXPECT_GT(got.size(), text.size() / 4);
            EXPECT_LT(got.size(), text.size());
            const size_t agree = std::mismatch(got.begin(), got.end(), text.begin()).first - got.begin();
            EXPECT_GT(agree, text.size() / 4);
            // Every later read raises, and a fresh start meets the damage again.
            EXPECT_THROW(s->Read(buf.data(), buf.size()), EZipEntryDamaged);
            s->SetPosition(0);
            EXPECT_EQ(s->Read(buf.data(), 100), 100u);
            EXPECT_EQ(std::string(buf.data(), 100), text.substr(0, 100));
        }
    }
}

// An entry read whole, in order, is checked against its CRC-32: a mismatch is told once per entry,
// naming the part, and the data is kept as it stands. Where no CRC was written (0 in the directory,
// the local header and any data descriptor), or the data was not read whole, nothing is told.
TEST(ZipArchive, ChecksumMismatchIsReportedOnceAndTheDataKept) {
    std::string text;
    for (int i = 0; text.size() < 300000; ++i) text += "<c r=\"A" + std::to_string(i) + "\"><v>" + std::to_string(i * 31) + "</v></c>";
    const uint32_t right = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size())));
    const uint32_t wrong = right ^ 0x00100000;
    const auto entry = [&](const char* name, uint16_t method, std::optional<uint32_t> crc, std::optional<uint32_t> descriptor) {
        TTestEntry e{name, text, method};
        e.Crc = crc;
        e.DescriptorCrc = descriptor;
        if (descriptor) e.Flags = 0x0008;
        return e;
    };
    auto o = OpenBytes(Bytes(BuildZip({
        entry("deflated-right.xml", 8, std::nullopt, std::nullopt),
        entry("deflated-wrong.xml", 8, wrong, std::nullopt),
        entry("stored-right.xml", 0, std::nullopt, std::nullopt),
        entry("stored-wrong.xml", 0, wrong, std::nullopt),
        entry("descriptor-right.xml", 8, 0, right),
        entry("descriptor-wrong.xml", 8, 0, wrong),
        entry("descriptor-zero.xml", 8, 0, 0u),
        entry("none-written.xml", 8, 0, std::nullopt),
        entry("stored-none-written.xml", 0, 0, std::nullopt),
        {"empty.xml", "", 8},
    })));
    std::vector<std::string> reports, parts;
    TabuloTrace::OnError = [&](const TTabuloErrorInfo& info) {
        reports.push_back(U8(info.Message()));
        if (const auto* p = dynamic_cast<const TXlsxPartNotWellFormedError*>(&info)) parts.push_back(U8(p->PartName));
    };
    const auto readAll = [&](const char16_t* name, size_t step) {
        auto s = o->Zip.OpenEntry(name, u"/xl/" + std::u16string(name));
        std::string got;
        std::vector<char> buf(step);
        while (const size_t n = s->Read(buf.data(), buf.size())) got.append(buf.data(), n);
        return got;
    };
    struct TCase {
        const char16_t* Name;
        bool Told;
    } cases[] = {
        {u"deflated-right.xml", false}, {u"deflated-wrong.xml", true},   {u"stored-right.xml", false},
        {u"stored-wrong.xml", true},    {u"descriptor-right.xml", false}, {u"descriptor-wrong.xml", true},
        {u"descriptor-zero.xml", false}, {u"none-written.xml", false},   {u"stored-none-written.xml", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(U8(c.Name));
        reports.clear();
        parts.clear();
        // Read whole twice, in reads of two sizes: the data as it stands each time, one report.
        EXPECT_EQ(readAll(c.Name, 4096), text);
        EXPECT_EQ(readAll(c.Name, 100000), text);
        ASSERT_EQ(reports.size(), c.Told ? 1u : 0u);
        if (c.Told) {
            EXPECT_EQ(parts[0], "/xl/" + U8(c.Name));
            EXPECT_EQ(reports[0].rfind("The data of the part /xl/" + U8(c.Name) + " (local header at byte ", 0), 0u)
                << reports[0];
            EXPECT_NE(reports[0].find(") does not match its checksum: the part is read as it stands and all of it is "
                                      "kept, but what it holds may differ from what was written."),
                      std::string::npos)
                << reports[0];
        }
    }
    EXPECT_EQ(readAll(u"empty.xml", 10), "");
    // Read in part, or with a jump, an entry is not checked; read again from the start to its end it is.
    for (const char16_t* name : {u"deflated-wrong.xml", u"stored-wrong.xml"}) {
        auto other = OpenBytes(Bytes(BuildZip({entry("deflated-wrong.xml", 8, wrong, std::nullopt),
                                                entry("stored-wrong.xml", 0, wrong, std::nullopt)})));
        SCOPED_TRACE(U8(name));
        reports.clear();
        auto s = other->Zip.OpenEntry(name);
        std::vector<char> buf(text.size());
        EXPECT_EQ(s->Read(buf.data(), 1000), 1000u);
        s->Seek(2000, TSeekOrigin::Begin);
        const size_t rest = text.size() - 2000;
        EXPECT_EQ(StreamReadToEnd(*s).size(), rest);
        // A stored window jumps past bytes 1000 to 2000; a deflated stream inflates them on the way.
        EXPECT_EQ(reports.size(), name[0] == u'd' ? 1u : 0u);
        s->Seek(0, TSeekOrigin::Begin);
        const TBytes again = StreamReadToEnd(*s);
        EXPECT_EQ(std::string(again.begin(), again.end()), text);
        EXPECT_EQ(reports.size(), 1u);
    }
    TabuloTrace::OnError = nullptr;
}

TEST(ZipArchive, ZipBombFailsCleanly) {
    const std::string zeros(16 << 20, '\0');  // deflates about 1000 to 1
    {
        auto o = OpenBytes(Bytes(BuildZip({{"bomb.xml", zeros}})));
        o->Zip.Limits().MinAllowance = 1 << 20;
        o->Zip.Limits().MaxRatio = 100;
        auto s = o->Zip.OpenEntry(u"bomb.xml");
        std::vector<uint8_t> buf(64 * 1024);
        int64_t total = 0;
        const std::string error = ErrorOf([&] {
            while (int64_t n = s->Read(buf.data(), static_cast<int64_t>(buf.size()))) total += n;
        });
        EXPECT_EQ(error, "Zip entry inflates beyond the allowed size.");
        EXPECT_LT(total, 4 << 20);
    }
    {
        // Each entry alone is allowed; together they exceed what the archive may inflate to.
        auto o = OpenBytes(Bytes(BuildZip({{"a.xml", zeros.substr(0, 3 << 20)}, {"b.xml", zeros.substr(0, 3 << 20)}})));
        o->Zip.Limits().MinArchiveAllowance = 4 << 20;
        o->Zip.Limits().MaxRatio = 2;
        o->Zip.Open(o->Stream.get(), false);  // the archive budget is set when opening
        EXPECT_EQ(ReadAll(*o->Zip.OpenEntry(u"a.xml")).size(), size_t(3 << 20));
        EXPECT_EQ(ErrorOf([&] { ReadAll(*o->Zip.OpenEntry(u"b.xml")); }), "Zip entries inflate beyond the allowed size.");
    }
}

TEST(ZipArchive, StreamsReadAlternatelyAndSeek) {
    std::string text1, text2;
    for (int i = 0; i < 20000; ++i) {
        text1 += std::to_string(i * 7) + ",";
        text2 += std::to_string(i * 13) + ";";
    }
    auto o = OpenBytes(Bytes(BuildZip({{"one.txt", text1}, {"two.txt", text2, 0}, {"three.txt", text2}})));
    auto s1 = o->Zip.OpenEntry(u"one.txt");
    auto s2 = o->Zip.OpenEntry(u"two.txt");
    auto s3 = o->Zip.OpenEntry(u"three.txt");
    std::string r1, r2, r3;
    char buf[777];
    for (bool more = true; more;) {
        more = false;
        for (auto [s, r] : {std::pair{s1.get(), &r1}, {s2.get(), &r2}, {s3.get(), &r3}}) {
            const int64_t n = s->Read(buf, sizeof buf);
            r->append(buf, static_cast<size_t>(n));
            more |= n > 0;
        }
    }
    EXPECT_EQ(r1, text1);
    EXPECT_EQ(r2, text2);
    EXPECT_EQ(r3, text2);

    // A stored window may be positioned anywhere up to its end, not beyond.
    EXPECT_EQ(s2->Seek(0, TSeekOrigin::End), static_cast<int64_t>(text2.size()));
    EXPECT_EQ(ErrorOf([&] { s2->Seek(1, TSeekOrigin::End); }), "Trying to read after the end of the stream.");
    EXPECT_EQ(ErrorOf([&] { s2->Seek(-1, TSeekOrigin::Begin); }), "Trying to read after the end of the stream.");
    s2->Seek(5, TSeekOrigin::Begin);
    EXPECT_EQ(s2->Read(buf, 3), 3);
    EXPECT_EQ(std::string(buf, 3), text2.substr(5, 3));
    // A deflated stream seeks by inflating again from the start.
    s1->Seek(100, TSeekOrigin::Begin);
    EXPECT_EQ(s1->Read(buf, 4), 4);
    EXPECT_EQ(std::string(buf, 4), text1.substr(100, 4));
}

TEST(ZipArchive, LargeEntriesReadAlternatelyFromAFile) {
    // Compressed data of several input blocks each, read from a file whose stream has a buffer of
    // its own, alternately and in reads of every size around those blocks.
    auto text = [](uint32_t seed, size_t size) {
        std::string t;
        while (t.size() < size) {
            seed = seed * 1103515245 + 12345;
            t += "<c r=\"A" + std::to_string(t.size()) + "\"><v>" + std::to_string(seed >> 3) + "</v></c>";
        }
        return t;
    };
    const std::string one = text(1, 1600000), two = text(2, 700000), three = text(3, 300000);
    const std::string zip = BuildZip({{"one.xml", one}, {"two.xml", two}, {"three.xml", three, 0}});
    const auto path = std::filesystem::temp_directory_path() / ("tabulo-zip-" + std::to_string(::getpid()) + ".zip");
    {
        std::ofstream f(path, std::ios::binary);
        f.write(zip.data(), static_cast<std::streamsize>(zip.size()));
    }
    {
        TFileStream file(path, TFileStream::TMode::OpenRead);
        TZippyReader reader;
        reader.Open(&file, false);
        ASSERT_GT(reader.Entries().Find(u"one.xml")->CompressedSize, 3 * 128 * 1024);
        auto s1 = reader.OpenEntry(u"one.xml");
        auto s2 = reader.OpenEntry(u"two.xml");
        auto s3 = reader.OpenEntry(u"three.xml");
        std::string r1, r2, r3;
        const size_t sizes[] = {777, 64 * 1024 - 1, 64 * 1024 + 1, 128 * 1024, 256 * 1024, 1};
        std::vector<char> buf(256 * 1024);
        size_t turn = 0;
        for (bool more = true; more;) {
            more = false;
            for (auto [s, r] : {std::pair{s1.get(), &r1}, {s2.get(), &r2}, {s3.get(), &r3}}) {
                const size_t n = s->Read(buf.data(), sizes[turn++ % std::size(sizes)]);
                r->append(buf.data(), n);
                more |= n > 0;
            }
        }
        EXPECT_TRUE(r1 == one);
        EXPECT_TRUE(r2 == two);
        EXPECT_TRUE(r3 == three);
        // Seeking back inflates again from the start, past several input blocks.
        EXPECT_EQ(s1->Seek(1500000, TSeekOrigin::Begin), 1500000);
        EXPECT_EQ(s1->Read(buf.data(), 100), 100u);
        EXPECT_EQ(std::string(buf.data(), 100), one.substr(1500000, 100));
    }
    std::filesystem::remove(path);
}

TEST(ZipArchive, EntryEndsAfterItsDataIsConsumed) {
    // A text that deflates a thousand to one: the engine takes all of the entry's data long before
    // it has given all of the text, which must still come out in the reads that follow.
    std::string text;
    while (text.size() < (2 << 20)) text += "<c r=\"A1\"><v>0</v></c>";
    auto o = OpenBytes(Bytes(BuildZip({{"sheet.xml", text}})));
    for (size_t block : {size_t(33536), size_t(1) << 21}) {
        SCOPED_TRACE(block);
        auto s = o->Zip.OpenEntry(u"sheet.xml");
        std::string got;
        std::vector<char> buf(block);
        while (const size_t n = s->Read(buf.data(), buf.size())) got.append(buf.data(), n);
        EXPECT_EQ(got.size(), text.size());
        EXPECT_TRUE(got == text);
    }
}

TEST(ZipArchive, DateTimeClamps) {
    struct TCase {
        uint16_t Date, Time;
        double Expected;
    } cases[] = {
        {(40 << 9) | (2 << 5) | 29, (13 << 11) | (45 << 5) | 15, 43890 + (13 * 3600 + 45 * 60 + 30) / 86400.0},
        {(0 << 9) | (0 << 5) | 0, 0, 29221},                           // month and day 0 -> 1980-01-01
        {(0 << 9) | (15 << 5) | 31, (31 << 11) | (63 << 5) | 31, 29586 + (23 * 3600 + 59 * 60 + 59) / 86400.0},  // -> 1980-12-31 23:59:59
        {(41 << 9) | (2 << 5) | 31, 0, 44255},                         // 2021-02-31 -> 2021-02-28
    };
    for (const auto& c : cases) EXPECT_NEAR(ZipDateTimeToSerial(c.Date, c.Time), c.Expected, 1e-9) << c.Date;
}

// A local header whose signature alone is damaged (any byte of it) still holds the directory's name
// for its entry: the entry is read where the directory places it, and the damage told once with the
// part and the header's offset, however often the entry is opened.
TEST(ZipArchive, ADamagedLocalSignatureIsReadWhereTheDirectoryPlacesIt) {
    const std::string archive = BuildZip({{"[Content_Types].xml", "<Types/>"}, {"second.txt", "bee", 0}});
    const size_t second = archive.find("PK\x03\x04", 4);
    ASSERT_NE(second, std::string::npos);
    for (const size_t header : {size_t{0}, second})
        for (size_t at = header; at < header + 4; ++at)
            for (const bool complement : {false, true}) {
                SCOPED_TRACE(std::to_string(at) + (complement ? " complemented" : " X"));
                std::string damaged = archive;
                damaged[at] = complement ? static_cast<char>(~damaged[at]) : 'X';
                std::vector<std::string> reports;
                TabuloTrace::OnError = [&](const TTabuloErrorInfo& info) {
                    const auto* p = dynamic_cast<const TXlsxPartNotWellFormedError*>(&info);
                    reports.push_back((p ? U8(p->PartName) : std::string("?")) + ": " + U8(info.Message()));
                };
                auto o = OpenBytes(Bytes(damaged));
                for (int twice = 0; twice < 2; ++twice) {
                    EXPECT_EQ(Entry(o->Zip, u"[Content_Types].xml"), "<Types/>");
                    EXPECT_EQ(Entry(o->Zip, u"second.txt"), "bee");
                }
                TabuloTrace::OnError = nullptr;
                const std::string part = header == 0 ? "/[Content_Types].xml" : "/second.txt";
                ASSERT_EQ(reports.size(), 1u);
                EXPECT_EQ(reports[0], part + ": The local header of the part " + part + " at byte " +
                                          std::to_string(header) +
                                          " does not start with a local header's signature; the part is read where "
                                          "the central directory places it.");
            }
}
