// Compound files with one byte of one directory entry changed (tests/data/Biff/directory, made by
// tests/data/Biff/make_damaged_directory.py from lo-biff8.xls): the reader walks the directory's
// tree as far as it holds, leaving out links past the directory and links back onto the tree as
// python3-olefile does; the workbook stream, found by name, opens with every cell; a stream that
// cannot be read is refused naming its directory entry and sector, never "Index out of bounds",
// and costs only itself in the streams kept for saving. scripts/compound-file-sweep.py changes
// every header and directory field of the corpus workbooks the same way, and with --truncate cuts
// them short.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <unistd.h>
#include <vector>

#include "Biff/BiffTestUtil.h"
#include "Source/Core/Foundation/BitOps.h"
#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/Streams.h"
#include "Source/Core/Foundation/Trace.h"
#include "Source/XlsAdapter/Biff/Ole2File.h"
#include "Source/XlsAdapter/WorkbookFile/XlsFile.h"
#include "common/TestUtil.h"

using namespace tabulo;
using namespace tabulo::test;

namespace damaged_directory_test {

std::filesystem::path Fixture(const std::string& name) { return DataDir() / "Biff" / "directory" / name; }

std::vector<uint8_t> ReadAll(TOle2File& ole) {
    std::vector<uint8_t> data(static_cast<size_t>(ole.StreamSize()));
    ole.Read(data.data(), static_cast<int64_t>(data.size()));
    return data;
}

// The message of what f raises; empty when it raises nothing.
std::string ErrorMessage(const std::function<void()>& f) {
    try {
        f();
    } catch (const Exception& e) {
        return U8(e.Message());
    }
    return {};
}

struct TOleReport {
    int32_t Entry;
    int64_t Sector;
    std::string Message;
};

// Runs f with the trace listening; the compound-file reports.
std::vector<TOleReport> Traced(const std::function<void()>& f) {
    std::vector<TOleReport> reports;
    TabuloTrace::OnError = [&](const TTabuloErrorInfo& info) {
        if (const auto* d = dynamic_cast<const TOle2DamageError*>(&info))
            reports.push_back({d->EntryIndex, d->Sector, U8(d->Message())});
    };
    try {
        f();
    } catch (...) {
        TabuloTrace::OnError = nullptr;
        throw;
    }
    TabuloTrace::OnError = nullptr;
    return reports;
}

using TCells = std::map<std::tuple<int32_t, int32_t, int32_t>, std::string>;

TCells CellsOf(TXlsFile& xls) {
    TCells cells;
    for (int32_t s = 1; s <= xls.SheetCount(); ++s)
        for (int32_t r = 1, rows = xls.RowCountOnSheet(s); r <= rows; ++r)
            for (int32_t i = 1, n = xls.ColCountInRowOnSheet(s, r); i <= n; ++i) {
                int32_t xf = -1;
                cells[{s, r, xls.ColFromIndex(s, r, i)}] = U8(xls.GetCellValueIndexed(s, r, i, xf).ToString());
            }
    return cells;
}

constexpr const char* EmbeddedOnly =
    "Error reading Excel records. File invalid (directory entry 0 \"Root Entry\": its storage holds no stream "
    "\"Workbook\" or \"Book\"; directory entry 1, a stream of the root, has no name; directory entry 7 "
    "\"Workbook\" lies inside the storage directory entry 6 \"MBD0001\", an embedded document's)";

bool Embedded(const std::string& file) { return file.rfind("embedded-", 0) == 0 || file.rfind("mini-fat-", 0) == 0; }

struct TCase {
    const char* File;
    // The message of the refusal contains this; null: the workbook opens with every cell.
    const char* Refusal;
    // The entries the trace names (the link's owner, or the entry left out), in any order.
    std::set<int32_t> Reported;
    // Streams the copy kept for saving leaves out (olefile's names).
    std::set<std::string> Dropped;
    // The title is still read (from SummaryInformation).
    bool Title;
};

const std::vector<TCase>& Cases() {
    static const std::vector<TCase> cases = {
        {"sibling-past-directory.xls", nullptr, {3}, {}, true},
        // The link back to the root is left out; \x01CompObj and \x01Ole are then in no storage
        // (olefile does not list them either) and the copy kept for saving has them no more.
        {"sibling-cycle.xls", nullptr, {1, 2, 3}, {"\\x01CompObj", "\\x01Ole"}, true},
        // No stream is in the tree; the name look-up still finds each, and the copy kept for saving
        // links the workbook stream (with the entries below it) in under the root again.
        {"child-past-directory.xls", nullptr, {0, 1, 2, 3, 4, 5}, {}, true},
        {"summary-start-past-table.xls", nullptr, {4}, {"\\x05SummaryInformation"}, false},
        {"mini-stream-start-past-table.xls", nullptr, {0, 2, 3, 4, 5},
         {"\\x01CompObj", "\\x01Ole", "\\x05SummaryInformation", "\\x05DocumentSummaryInformation"}, false},
        {"workbook-start-past-table.xls",
         "Error reading Excel records. File invalid (directory entry 1 \"Workbook\", stream position 0: its first "
         "sector 671088642 lies outside the allocation table's 128 sectors)",
         {}, {}, false},
        // A storage "MBD0001" holds the workbook stream of another file (an embedded workbook).
        {"embedded-workbook.xls", nullptr, {}, {}, true},
        // The name of the file's own Workbook entry is damaged: the embedded document's workbook
        // never stands in for it.
        {"embedded-workbook-name-length-0.xls", EmbeddedOnly, {}, {}, false},
        {"embedded-workbook-name-length-ffff.xls", EmbeddedOnly, {}, {}, false},
        // The header's mini FAT starts inside the workbook stream's chain: the small streams read
        // what they find there, the workbook stream is whole. The workbook stream's chain and the
        // mini FAT holding one sector is told (entry 1), and so is the chain "\x01Ole" reads from
        // the mini FAT, which goes on past its size (entry 3).
        {"mini-fat-start-in-workbook.xls", nullptr, {1, 2, 3, 4, 5},
         {"\\x01CompObj", "\\x05SummaryInformation", "\\x05DocumentSummaryInformation"}, false},
        // The mini stream (the root's chain) starts inside the workbook stream's chain: the small
        // streams would read the workbook's bytes. They are left out, each told, and so is the
        // root's chain.
        {"mini-stream-start-in-workbook.xls", nullptr, {0, 2, 3, 4, 5},
         {"\\x01CompObj", "\\x01Ole", "\\x05SummaryInformation", "\\x05DocumentSummaryInformation"}, false},
    };
    return cases;
}

// The streams olefile lists are the ones the tree walk lists; each reads as olefile reads it, or,
// where olefile reads fewer bytes than the entry states, is refused naming its directory entry.
TEST(DamagedDirectory, StreamsMatchOlefile) {
    std::vector<std::filesystem::path> files;
    for (const TCase& c : Cases()) files.push_back(Fixture(c.File));
    const auto oracle = RunOleOracle(files);
    ASSERT_EQ(oracle.size(), files.size()) << "python3-olefile oracle did not run";
    for (const auto& path : files) {
        SCOPED_TRACE(path.filename().string());
        const TOracleFile& expected = oracle.at(path.string());
        ASSERT_EQ(expected.Kind, "ole");
        TMemoryStream input(ReadFileBytes(path));
        TOle2File ole(input);
        std::set<std::string> listed, want;
        for (const std::u16string& p : ole.ListStreams()) {
            const std::string name = OraclePath(p);
            listed.insert(name);
            const auto it = expected.Streams.find(name);
            if (it == expected.Streams.end()) continue;
            ole.SelectStream(p);
            if (ole.StreamSize() == it->second.Size) {
                EXPECT_EQ(Fnv1a64Hex(ReadAll(ole)), it->second.Hash) << name;
            } else {
                const std::string message = ErrorMessage([&] { ReadAll(ole); });
                EXPECT_NE(message.find("(directory entry "), std::string::npos) << name << ": " << message;
            }
        }
        for (const auto& [name, s] : expected.Streams) want.insert(name);
        // A name whose length is damaged: olefile takes all 32 characters, this reader none.
        std::erase_if(want, [](const std::string& n) { return n.find("\\x00") != std::string::npos; });
        std::erase_if(listed, [](const std::string& n) { return n.empty() || n.back() == '/'; });
        EXPECT_EQ(listed, want);
    }
}

TEST(DamagedDirectory, WorkbookOpensWithEveryCellOrIsRefusedNamingItsEntry) {
    TXlsFile undamaged;
    undamaged.Open(DataDir() / "Biff" / "lo-biff8.xls");
    const TCells cells = CellsOf(undamaged);
    ASSERT_GT(cells.size(), 100u);
    const std::u16string title = undamaged.GetStandardDocumentProperty(TFilePropIds::Title);
    ASSERT_FALSE(title.empty());
    for (const TCase& c : Cases()) {
        SCOPED_TRACE(c.File);
        TXlsFile xls;
        std::string refusal;
        const auto reports = Traced([&] { refusal = ErrorMessage([&] { xls.Open(Fixture(c.File)); }); });
        if (c.Refusal) {
            EXPECT_NE(refusal.find(c.Refusal), std::string::npos) << refusal;
            continue;
        }
        ASSERT_EQ(refusal, "");
        EXPECT_EQ(CellsOf(xls), cells);
        std::set<int32_t> named;
        for (const TOleReport& r : reports) {
            EXPECT_EQ(r.Message.find("Index out of bounds"), std::string::npos);
            // Every report names both its directory entry and a sector.
            EXPECT_GE(r.Entry, 0) << r.Message;
            EXPECT_GE(r.Sector, 0) << r.Message;
            named.insert(r.Entry);
        }
        EXPECT_EQ(named, c.Reported);
        // Each damage is told once, however often the directory is read.
        std::set<std::string> messages;
        for (const TOleReport& r : reports) EXPECT_TRUE(messages.insert(r.Message).second) << r.Message;
        // The property set is read from the streams kept for saving.
        EXPECT_EQ(xls.GetStandardDocumentProperty(TFilePropIds::Title), c.Title ? title : u"");
    }
}

// The copy kept for saving is a sound compound file: olefile lists every stream of the original
// but those that could not be read, with their bytes, and the workbook stream in the root.
TEST(DamagedDirectory, CopyKeptForSavingLeavesOutOnlyWhatCannotBeRead) {
    std::map<std::string, std::vector<uint8_t>> original;
    {
        TMemoryStream input(ReadFileBytes(DataDir() / "Biff" / "lo-biff8.xls"));
        TOle2File ole(input);
        for (const std::u16string& p : ole.ListStreams()) {
            ole.SelectStream(p);
            original[OraclePath(p)] = ReadAll(ole);
        }
    }
    {
        // The stream that the embedded storage of some fixtures holds.
        TMemoryStream input(ReadFileBytes(Fixture("embedded-workbook.xls")));
        TOle2File ole(input);
        ole.SelectStream(std::u16string(u"\0Root Entry\0MBD0001\0Workbook", 28));
        original["MBD0001/Workbook"] = ReadAll(ole);
    }
    std::vector<std::filesystem::path> written;
    std::vector<const TCase*> cases;
    for (const TCase& c : Cases()) {
        if (c.Refusal) continue;
        SCOPED_TRACE(c.File);
        TMemoryStream input(ReadFileBytes(Fixture(c.File)));
        TMemoryStream output;
        {
            TOle2File ole(input);
            ole.SelectStream(u"Workbook");
            ole.PrepareForWrite(output, u"Workbook");
            ole.WriteRaw(original.at("Workbook"));
            ole.Finish();
        }
        written.push_back(std::filesystem::temp_directory_path() /
                          ("tabulo_damaged_dir_" + std::to_string(::getpid()) + "_" + c.File));
        std::ofstream(written.back(), std::ios::binary)
            .write(reinterpret_cast<const char*>(output.Bytes().data()), static_cast<long>(output.Bytes().size()));
        cases.push_back(&c);
    }
    const auto oracle = RunOleOracle(written);
    for (const auto& path : written) std::filesystem::remove(path);
    for (size_t i = 0; i < written.size(); ++i) {
        SCOPED_TRACE(cases[i]->File);
        const TOracleFile& kept = oracle.at(written[i].string());
        ASSERT_EQ(kept.Kind, "ole");
        std::set<std::string> want;
        for (const auto& [name, data] : original)
            if (!cases[i]->Dropped.count(name) && (name.rfind("MBD", 0) != 0 || Embedded(cases[i]->File)))
                want.insert(name);
        std::set<std::string> listed;
        for (const auto& [name, s] : kept.Streams) {
            listed.insert(name);
            if (name != "Workbook") EXPECT_EQ(s.Hash, Fnv1a64Hex(original.at(name))) << name;
        }
        EXPECT_EQ(listed, want);
    }
}

} // namespace damaged_directory_test

namespace damaged_directory_test {

// A file cut short inside the last record of its workbook stream (make_truncated_formula.py: the
// stream's last sector lies partly past the end): the stream ends where the file's data does, so
// the FORMULA cut there is left out like any record cut by the end of its stream, and no cell shows
// a value made of the zeros that a read past the end would give. Both are reported with their place.
TEST(DamagedDirectory, FileCutShortEndsItsStreamWhereItsDataEnds) {
    const std::filesystem::path cut = DataDir() / "Biff" / "truncated-formula.xls";
    // The header, the FAT's sector and the directory's come first, then the stream.
    const int64_t held = static_cast<int64_t>(std::filesystem::file_size(cut)) - 3 * 512;
    {
        TMemoryStream input(ReadFileBytes(cut));
        TOle2File ole(input);
        ole.SelectStream(u"Workbook");
        EXPECT_EQ(ole.StreamSize(), held);
        EXPECT_EQ(ReadAll(ole).size(), static_cast<size_t>(held));
    }
    TXlsFile whole;
    whole.Open(DataDir() / "Biff" / "truncated-formula-whole.xls");
    TCells cells = CellsOf(whole);
    ASSERT_EQ(cells.size(), 401u);
    ASSERT_EQ(cells.at({1, 1, 2}), "123.456");
    cells.erase({1, 1, 2});

    std::vector<TOleReport> ole;
    std::vector<std::pair<int32_t, int64_t>> records;
    TabuloTrace::OnError = [&](const TTabuloErrorInfo& info) {
        if (const auto* d = dynamic_cast<const TOle2DamageError*>(&info))
            ole.push_back({d->EntryIndex, d->Sector, U8(d->Message())});
        if (const auto* r = dynamic_cast<const TXlsDamagedRecordError*>(&info))
            records.emplace_back(r->RecordId, r->StreamPosition);
    };
    TXlsFile xls;
    const std::string refusal = ErrorMessage([&] { xls.Open(cut); });
    TabuloTrace::OnError = nullptr;
    ASSERT_EQ(refusal, "");
    EXPECT_EQ(CellsOf(xls), cells);
    // The FORMULA's header starts 13 bytes before the end of what the file holds.
    EXPECT_EQ(records, (std::vector<std::pair<int32_t, int64_t>>{{0x0006, held - 13}}));
    ASSERT_EQ(ole.size(), 1u);
    EXPECT_EQ(ole[0].Entry, 1);
    // The stream's sectors are 2 and on; its last one is the one the file ends inside.
    EXPECT_EQ(ole[0].Sector, 2 + held / 512);
    EXPECT_NE(ole[0].Message.find("the file is shorter than the stream"), std::string::npos) << ole[0].Message;

    // Cut before the stream's first sector, the file holds no stream to read.
    std::vector<uint8_t> head = ReadFileBytes(cut);
    head.resize(3 * 512);
    TMemoryStream input(head);
    TXlsFile empty;
    EXPECT_NE(ErrorMessage([&] { empty.OpenStream(input, TWorkbookFileFormat::Automatic); })
                  .find("(directory entry 1 \"Workbook\": the file ends before the stream's first sector 2: no "
                        "stream to read)"),
              std::string::npos);
}

// A file cut right after a FORMULA whose text result its STRING record holds: the formula is whole
// and keeps its text, with an empty result, and the load says the result's record is not there.
TEST(DamagedDirectory, AStringResultPastTheEndIsTold) {
    std::vector<std::pair<int32_t, std::string>> records;
    TabuloTrace::OnError = [&](const TTabuloErrorInfo& info) {
        if (const auto* r = dynamic_cast<const TXlsDamagedRecordError*>(&info))
            records.emplace_back(r->RecordId, U8(r->Message()));
    };
    TXlsFile xls;
    const std::string refusal = ErrorMessage([&] { xls.Open(DataDir() / "Biff" / "truncated-string-result.xls"); });
    TabuloTrace::OnError = nullptr;
    ASSERT_EQ(refusal, "");
    EXPECT_EQ(CellsOf(xls).size(), 401u);
    int32_t xf = -1;
    const TCellValue b1 = xls.GetCellValueOnSheet(1, 1, 2, xf);
    ASSERT_TRUE(b1.IsFormula());
    EXPECT_EQ(U8(b1.ToString()), "");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].first, 0x0006);
    EXPECT_NE(records[0].second.find("the stream ends before the STRING record that holds it"), std::string::npos)
        << records[0].second;
}

// What another entry's sectors hold never stands in for the file's workbook: a directory whose first
// entry is plainly a storage (the header's first directory sector is wrong), and a workbook stream
// whose chain is too short for it and starts where another stream's does, are refused, named.
TEST(DamagedDirectory, AnotherEntrysSectorsNeverStandInForTheWorkbook) {
    const std::vector<uint8_t> big(6000, 1), other(4096, 2);
    {
        TCompoundBuilder b = BuildFile({{u"Workbook", big}, {u"Other", other}});
        // Sector 1 is the directory: the root, Workbook and Other.
        const uint32_t otherStart = LoadUInt32LE(b.Sectors[1].data() + 2 * 128 + 116);
        b.SetU32(1, 128 + 116, otherStart);
        TMemoryStream input(b.Bytes());
        TOle2File ole(input);
        ole.SelectStream(u"Workbook");
        EXPECT_NE(ErrorMessage([&] { ole.RequireStreamData(); })
                      .find("(directory entry 1 \"Workbook\", stream position 0: its first sector " +
                            std::to_string(otherStart) + " is the first sector of directory entry 2 \"Other\" too"),
                  std::string::npos);
        // The other stream reads as itself.
        ole.SelectStream(u"Other");
        EXPECT_EQ(ReadAll(ole), other);
    }
    {
        TCompoundBuilder b = BuildFile({{u"Workbook", big}});
        b.SetEntry(1, 0, u"MBD0001", TOle2File::ObjStorage, -1, -1, 1, -2, 0);
        TMemoryStream input(b.Bytes());
        EXPECT_NE(ErrorMessage([&] { TOle2File ole(input); })
                      .find("(the compound file's header: its first directory sector 1 begins with directory entry 0 "
                            "\"MBD0001\", a storage, where the root entry belongs)"),
                  std::string::npos);
    }
}

// A stream entry whose name length states no name (0, past the room a name has) has no name, as
// olefile reads it, and nothing finds it: told once, naming the entry and the name its characters
// hold. A length that still reads the name (an odd one) costs nothing and is not told.
TEST(DamagedDirectory, AnEntryWhoseNameLengthLosesItsNameIsTold) {
    const std::vector<uint8_t> big(6000, 1), other(4096, 2);
    for (const uint16_t length : {0, 13, 0xFFFF}) {
        SCOPED_TRACE(length);
        TCompoundBuilder b = BuildFile({{u"Workbook", big}, {u"Other", other}});
        b.Sectors[1][2 * 128 + 64] = static_cast<uint8_t>(length);
        b.Sectors[1][2 * 128 + 65] = static_cast<uint8_t>(length >> 8);
        TMemoryStream input(b.Bytes());
        bool found = false;
        const auto reports = Traced([&] {
            TOle2File ole(input);
            found = ole.TrySelectStream(u"Other", true);
        });
        EXPECT_EQ(found, length == 13);
        if (length == 13) {
            EXPECT_TRUE(reports.empty());
            continue;
        }
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].Entry, 2);
        EXPECT_EQ(reports[0].Message, "Compound file damaged: directory entry 2 \"Other\": its name length states " +
                                          std::to_string(length) +
                                          " bytes, which no name has: the entry has no name, and nothing finds it by "
                                          "the name its characters hold");
    }
}

// An entry whose object type is none the format has (a stream's 2 made 3 or 0xFF) is told once,
// naming the entry and the type, and is no stream to select by its name.
TEST(DamagedDirectory, AnEntryOfAnUnknownTypeIsTold) {
    for (const uint8_t type : {3, 0xFF}) {
        SCOPED_TRACE(int(type));
        TCompoundBuilder b = BuildFile({{u"Workbook", std::vector<uint8_t>(6000, 1)}, {u"Other", std::vector<uint8_t>(4096, 2)}});
        b.Sectors[1][2 * 128 + 66] = type;
        TMemoryStream input(b.Bytes());
        const auto reports = Traced([&] {
            TOle2File ole(input);
            EXPECT_FALSE(ole.TrySelectStream(u"Other", true));
            EXPECT_EQ(ole.StreamSize(), 0);
        });
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].Entry, 2);
        EXPECT_EQ(reports[0].Message, "Compound file damaged: directory entry 2 \"Other\": its object type " +
                                          std::to_string(type) +
                                          " is none the format has (1 storage, 2 stream, 5 root): the entry is damaged");
    }
}

// The fields of a header that describe the format (class id, versions, byte order, reserved fields,
// transaction signature) are written as the format states them: a damaged value the reader lived
// with is not passed on to a file written from it.
TEST(DamagedDirectory, AWrittenFileTakesNoDamagedHeaderFields) {
    const auto written = [](bool damaged) {
        TCompoundBuilder b = BuildFile({{u"Workbook", std::vector<uint8_t>(5000, 1)}});
        // Class id, minor version, byte order, reserved bytes, transaction signature.
        if (damaged)
            for (auto [from, to] : {std::pair{8, 26}, std::pair{28, 30}, std::pair{34, 40}, std::pair{52, 56}})
                std::fill(b.Header.begin() + from, b.Header.begin() + to, 0xFF);
        TMemoryStream input(b.Bytes());
        TMemoryStream output;
        {
            TOle2File ole(input);
            ole.PrepareForWrite(output, u"Workbook");
            ole.WriteRaw(std::vector<uint8_t>(5000, 3));
            ole.Finish();
        }
        return std::vector<uint8_t>(output.Bytes().begin(), output.Bytes().begin() + 76);
    };
    const std::vector<uint8_t> whole = written(false), fromDamaged = written(true);
    EXPECT_EQ(fromDamaged, whole);
    EXPECT_EQ(LoadUInt16LE(whole.data() + 24), 0x3E);
    EXPECT_EQ(LoadUInt16LE(whole.data() + 28), 0xFFFE);
}

// A compound file whose root holds no workbook stream and shows no damaged one is refused with the
// code of a file that is no workbook, saying what is missing.
TEST(DamagedDirectory, CompoundFileWithoutWorkbookSaysWhatIsMissing) {
    const std::vector<uint8_t> bytes = BuildFile({{u"Other", std::vector<uint8_t>(100, 7)}}).Bytes();
    for (const auto& [format, code] : {std::pair{TWorkbookFileFormat::Automatic, 65}, std::pair{TWorkbookFileFormat::Xls, 7}}) {
        TMemoryStream input(bytes);
        TXlsFile xls;
        try {
            xls.OpenStream(input, format);
            ADD_FAILURE() << "opened";
        } catch (const ETabuloXlsAdapterException& e) {
            EXPECT_EQ(e.ErrorCode(), code);
            EXPECT_NE(U8(e.Message()).find(" (directory entry 0 \"Root Entry\": its storage holds no stream \"Workbook\" "
                                           "or \"Book\")"),
                      std::string::npos)
                << U8(e.Message());
        }
    }
}

} // namespace damaged_directory_test

namespace damaged_directory_test {

std::vector<uint8_t> BiffRec(uint16_t id, std::vector<uint8_t> body) {
    std::vector<uint8_t> r = {static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8),
                              static_cast<uint8_t>(body.size()), static_cast<uint8_t>(body.size() >> 8)};
    r.insert(r.end(), body.begin(), body.end());
    return r;
}

void Append(std::vector<uint8_t>& to, const std::vector<uint8_t>& bytes) {
    to.insert(to.end(), bytes.begin(), bytes.end());
}

// BIFF8 workbook streams: globals of a BOF and 200 FONT records (over 4096 bytes, so the stream
// lies in the regular FAT), then what each case adds.
struct TBiff8Stream {
    std::vector<uint8_t> Bytes;
    std::vector<int64_t> Fonts; // where each FONT's header starts

    TBiff8Stream() {
        Append(Bytes, BiffRec(0x0809, {0x00, 0x06, 0x05, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
        for (int i = 0; i < 200; ++i) {
            Fonts.push_back(static_cast<int64_t>(Bytes.size()));
            Append(Bytes, BiffRec(0x0031, {0xC8, 0, 0, 0, 0xFF, 0x7F, 0x90, 0x01, 0,   0,  0,
                                           0,    0, 0, 5, 0,    'A',  'r',  'i',  'a', 'l'}));
        }
    }
    int64_t Size() const { return static_cast<int64_t>(Bytes.size()); }
    // A BOUNDSHEET placing sheet "S1" at position.
    void BoundSheet(uint32_t position) {
        Append(Bytes, BiffRec(0x0085, {static_cast<uint8_t>(position), static_cast<uint8_t>(position >> 8),
                                       static_cast<uint8_t>(position >> 16),
                                       static_cast<uint8_t>(position >> 24), 0, 0, 2, 0, 'S', '1'}));
    }
    void Eof() { Append(Bytes, BiffRec(0x000A, {})); }
    void Worksheet() {
        Append(Bytes, BiffRec(0x0809, {0x00, 0x06, 0x10, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
        Eof();
    }
};

// The stream as the workbook stream of a compound file, the file cut after the stream's first
// `held` bytes (-1: whole).
std::vector<uint8_t> WorkbookFile(const TBiff8Stream& stream, int64_t held = -1) {
    const TCompoundBuilder b = BuildFile({{u"Workbook", stream.Bytes}});
    std::vector<uint8_t> bytes = b.Bytes();
    if (held >= 0) {
        const uint32_t start = LoadUInt32LE(b.Sectors[1].data() + 128 + 116);
        bytes.resize(static_cast<size_t>((int64_t{start} + 1) * 512 + held));
    }
    return bytes;
}

std::string Num(int64_t v) {
    return std::to_string(v);
}

// A refusal names what it read last: a workbook stream that ends without giving a sheet names its
// directory entry, where it ends and the last record it holds; a cut encrypted package names its
// stream and what the file lacks of it (tests/data/Crypto/make_cut_packages.py, which checks them
// against msoffcrypto-tool); a worksheet stream of its own whose first record is a BOF with one
// field out of bounds says which. Nothing here opened before; the control cases open.
TEST(DamagedDirectory, RefusalsNameTheRecordOrStreamThatEnds) {
    struct TRefusalCase {
        std::string Name;
        std::vector<uint8_t> Bytes;
        int32_t Code;        // -1: opens
        std::string Message; // contained in the refusal's message; empty: the code's message alone
    };
    std::vector<TRefusalCase> cases;

    TBiff8Stream whole;
    {
        TBiff8Stream globals;
        const int64_t sheetAt = globals.Size() + 14 + 4;
        globals.BoundSheet(static_cast<uint32_t>(sheetAt));
        globals.Eof();
        whole = globals;
        whole.Worksheet();
        cases.push_back({"whole", WorkbookFile(whole), -1, ""});
        // Globals that name a sheet the stream no longer holds open with that sheet empty
        // (CutStreamTest tells how the load reports it).
        cases.push_back({"globals without a sheet after them", WorkbookFile(globals), -1, ""});
        TBiff8Stream zeros = globals;
        zeros.Bytes.resize(zeros.Bytes.size() + 8, 0);
        cases.push_back({"zeros after the globals", WorkbookFile(zeros), -1, ""});
    }
    {
        TBiff8Stream unnamed;
        unnamed.Eof();
        unnamed.Worksheet();
        cases.push_back({"globals without BOUNDSHEET", WorkbookFile(unnamed), 4,
                         "(directory entry 1 \"Workbook\", stream position " + Num(unnamed.Size()) +
                             ": the workbook globals hold no BOUNDSHEET record: they name no sheet)"});
    }
    // The file cut inside a FONT of the globals (the FONT is left out, reported), and right after one.
    const int64_t font = whole.Fonts[120];
    cases.push_back({"cut inside a FONT", WorkbookFile(whole, font + 10), 4,
                     "(directory entry 1 \"Workbook\", stream position " + Num(font + 10) +
                         ": the stream ends after the FONT record (0x0031) at stream position " + Num(font) +
                         " of the workbook globals, before any sheet)"});
    cases.push_back({"cut after a FONT", WorkbookFile(whole, whole.Fonts[121]), 4,
                     "(directory entry 1 \"Workbook\", stream position " + Num(whole.Fonts[121]) +
                         ": the stream ends after the FONT record (0x0031) at stream position " + Num(font) +
                         " of the workbook globals, before any sheet)"});

    {
        TBiff8Stream zeros;
        zeros.Bytes.insert(zeros.Bytes.begin(), 8, 0);
        cases.push_back({"zeros before the globals", WorkbookFile(zeros), 4,
                         "(directory entry 1 \"Workbook\", stream position 4: the stream begins with the record "
                         "(0x0000) at stream position 0, where the BOF of the workbook globals belongs)"});
    }
    {
        // The header's first directory sector names the workbook stream's first sector: no root.
        TCompoundBuilder b = BuildFile({{u"Workbook", whole.Bytes}});
        const uint32_t start = LoadUInt32LE(b.Sectors[1].data() + 128 + 116);
        b.SetHeaderU32(48, start);
        cases.push_back({"directory in the workbook's sector", b.Bytes(), 4,
                         "\": no root entry begins the header's first directory sector " + Num(start) + ")"});
    }

    const auto package = [](const char* name) { return ReadFileBytes(DataDir() / "Crypto" / "cut" / name); };
    cases.push_back(
        {"encryption description cut", package("info-cut.xlsx"), 4,
         "(directory entry 1 \"EncryptionInfo\": the file ends at stream position 464 of the stream's 4096 "
         "bytes, and the XML of the encryption description it holds cannot be read at line 2, column 326 "
         "(counted from stream position 8): Invalid XML file)"});
    cases.push_back(
        {"package cut at its start", package("package-cut-at-start.xlsx"), 4,
         "(directory entry 2 \"EncryptedPackage\": the file ends at stream position 0 of the stream's 22344 "
         "bytes, and the 0 bytes it holds lack the 8-byte package size)"});
    cases.push_back(
        {"package cut", package("package-cut.xlsx"), 4,
         "(directory entry 2 \"EncryptedPackage\": the file ends at stream position 4368 of the stream's "
         "22344 bytes, and its size field states a package of 22322 bytes, more than the 4360 bytes after "
         "it)"});
    cases.push_back(
        {"package size too large", package("package-size-too-large.xlsx"), 4,
         "(directory entry 2 \"EncryptedPackage\": its size field states a package of 22344 bytes, more "
         "than the 22336 bytes after it)"});

    // Worksheet streams of their own: BOF, one NUMBER, EOF.
    const auto bare = [](uint16_t bofId, uint16_t length, uint16_t type) {
        std::vector<uint8_t> bof = {0, 0, static_cast<uint8_t>(type), static_cast<uint8_t>(type >> 8), 0, 0};
        std::vector<uint8_t> bytes = BiffRec(bofId, bof);
        bytes[2] = static_cast<uint8_t>(length);
        bytes[3] = static_cast<uint8_t>(length >> 8);
        Append(bytes, BiffRec(0x0203, {0, 0, 0, 0, 0x0F, 0, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F}));
        Append(bytes, BiffRec(0x000A, {}));
        return bytes;
    };
    cases.push_back({"BIFF3 worksheet", bare(0x0209, 6, 0x0010), -1, ""});
    // A length off where the fields and the record after them stand whole: read as its fields
    // state (told); with no record after them it is no worksheet BOF.
    for (const uint16_t length : {0, 5, 7, 0xFFFF})
        cases.push_back({"BIFF3 BOF of length " + Num(length), bare(0x0209, length, 0x0010), -1, ""});
    for (const uint16_t length : {0, 5, 7, 0xFFFF}) {
        std::vector<uint8_t> bytes = bare(0x0209, length, 0x0010);
        bytes[10] = 0x42;
        bytes[11] = 0x42;
        cases.push_back({"BIFF3 BOF of length " + Num(length) + " before no record", bytes, 65,
                         "(the first record, the BOF record (0x0209) at stream position 0, states a length of " +
                             Num(length) + ", where the BOF of a worksheet stream has 4 or 6)"});
    }
    cases.push_back(
        {"BIFF4 workbook BOF", bare(0x0409, 6, 0x0100), 65,
         "(the first record, the BOF record (0x0409) at stream position 0, begins a substream of type "
         "0x0100, where a worksheet stream has 0x0010)"});
    // A BOF cut short: what follows its body is no substream type.
    cases.push_back(
        {"BIFF3 BOF cut short", bare(0x0209, 3, 0x4142), 65,
         "(the first record, the BOF record (0x0209) at stream position 0, states a length of 3, too "
         "short for the version and substream type of a BOF)"});
    // Neither length nor type of a worksheet BOF: no BOF is named.
    cases.push_back({"no BOF", bare(0x0209, 7, 0x4142), 65, ""});
    const std::string text = "a\tb\n1\t2\n";
    cases.push_back({"text", std::vector<uint8_t>(text.begin(), text.end()), 65, ""});

    for (const TRefusalCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TMemoryStream input(c.Bytes);
        TXlsFile xls;
        xls.Protection().SetOpenPassword(u"P\u00e4ssw\u00f6rd 1");
        try {
            xls.OpenStream(input, TWorkbookFileFormat::Automatic);
            EXPECT_EQ(c.Code, -1) << "opened";
            EXPECT_EQ(xls.SheetCount(), 1);
        } catch (const ETabuloXlsAdapterException& e) {
            const std::string message = U8(e.Message());
            EXPECT_EQ(e.ErrorCode(), c.Code) << message;
            if (c.Message.empty())
                EXPECT_EQ(message, U8(XlsMessages::FormatMessage(c.Code, {}, -1)));
            else
                EXPECT_NE(message.find(c.Message), std::string::npos) << message;
        }
    }
    // The text still opens as text.
    TMemoryStream input(std::vector<uint8_t>(text.begin(), text.end()));
    TXlsFile xls;
    xls.OpenStream(input, TWorkbookFileFormat::Text);
    EXPECT_EQ(xls.SheetCount(), 1);
}

} // namespace damaged_directory_test

namespace damaged_directory_test {

// What the directory and the tables contradict themselves about is told once, naming the entry and
// the sector, when the file is copied for saving (as every load of a workbook does); the streams
// are kept as their chains read. A file whose fields agree gets no report.
TEST(DamagedDirectory, WhatTheDirectoryAndTablesContradictIsTold) {
    const std::vector<uint8_t> workbook(6000, 1), other(5000, 2), small(100, 3), small2(200, 4);
    const auto big = [&] { return BuildFile({{u"Workbook", workbook}, {u"Other", other}}); };
    const auto minis = [&] { return BuildFile({{u"Workbook", workbook}, {u"Small", small}, {u"Small2", small2}}); };
    // Field offsets of entry n of the directory (sector 1).
    const auto at = [](int32_t n, int32_t field) { return n * 128 + field; };
    const auto startOf = [&](const TCompoundBuilder& b, int32_t n) { return LoadUInt32LE(b.Sectors[1].data() + at(n, 116)); };
    struct TCase {
        const char* Name;
        std::function<TCompoundBuilder()> Build;
        int32_t Entry;  // -1: no report
        int64_t Sector; // of the report (the mini stream's sector for a mini sector)
        std::string Message;
        // Reports in all: a chain that runs into a table breaks there too, told by the copy.
        size_t Count = 1;
    };
    const TCompoundBuilder plain = big(), plainMini = minis();
    const uint32_t workbookStart = startOf(plain, 1), otherStart = startOf(plain, 2);
    const uint32_t miniStreamStart = startOf(plainMini, 0);
    const std::string other2 = "Compound file damaged: directory entry 2 \"Other\"";
    const std::vector<TCase> cases = {
        {"whole", big, -1, 0, ""},
        {"whole with small streams", minis, -1, 0, ""},
        {"start in another stream's chain",
         [&] {
             TCompoundBuilder b = big();
             b.SetU32(1, at(2, 116), workbookStart);
             return b;
         },
         2, workbookStart,
         other2 + ": its chain's sector 0 of 10 is sector " + Num(workbookStart) +
             ", which the chain of directory entry 1 \"Workbook\" holds too: the stream is kept as its chain reads"},
        {"start in the allocation table",
         [&] {
             TCompoundBuilder b = big();
             b.SetU32(1, at(2, 116), 0);
             return b;
         },
         2, 0,
         other2 + ": its chain's sector 0 of 10 is sector 0, which the allocation table holds too: the stream is "
                  "kept as its chain reads",
         2},
        {"size short of its chain",
         [&] {
             TCompoundBuilder b = big();
             b.SetU32(1, at(2, 120), 4200);
             return b;
         },
         2, otherStart + 8,
         other2 + ": its chain goes on past sector " + Num(otherStart + 8) +
             ", the last of the 9 its size of 4200 bytes fills: the stream is read to that size"},
        {"size zero",
         [&] {
             TCompoundBuilder b = big();
             b.SetU32(1, at(2, 120), 0);
             return b;
         },
         2, otherStart,
         other2 + ": its size of 0 bytes fills no sector, yet its start sector " + Num(otherStart) +
             " heads a chain that nothing else holds: the stream is read empty"},
        {"unused type linked in",
         [&] {
             TCompoundBuilder b = big();
             b.Sectors[1][at(2, 66)] = 0;
             return b;
         },
         2, 1,
         other2 + ": the directory's tree links it in, yet its object type 0 marks an unused entry: it is kept as "
                  "neither stream nor storage, and what it holds is left out"},
        {"storage with a stream's size",
         [&] {
             TCompoundBuilder b = big();
             b.Sectors[1][at(2, 66)] = 1;
             return b;
         },
         2, 1,
         other2 + ": its object type 1 marks a storage, yet it states a stream's size of 5000 bytes: the entry is "
                  "damaged"},
        {"stream with entries below it",
         [&] {
             TCompoundBuilder b = minis();
             b.SetU32(1, at(2, 72), 0xFFFFFFFF);
             b.SetU32(1, at(2, 76), 3);
             return b;
         },
         2, 1,
         "Compound file damaged: directory entry 2 \"Small\": its object type 2 marks a stream, yet entries lie below "
         "it (directory entry 3 \"Small2\" first): the entry is damaged"},
        {"mini start in another small stream",
         [&] {
             TCompoundBuilder b = minis();
             b.SetU32(1, at(3, 116), 0);
             return b;
         },
         3, miniStreamStart,
         "Compound file damaged: directory entry 3 \"Small2\": its chain's mini sector 0 of 4 is mini sector 0, which "
         "the chain of directory entry 2 \"Small\" holds too: the stream is kept as its chain reads",
         2},
        {"mini size short of its chain",
         [&] {
             TCompoundBuilder b = minis();
             b.SetU32(1, at(3, 120), 100);
             return b;
         },
         3, miniStreamStart,
         "Compound file damaged: directory entry 3 \"Small2\": its chain goes on past mini sector 3, the last of the 2 "
         "its size of 100 bytes fills: the stream is read to that size"},
        {"mini size zero",
         [&] {
             TCompoundBuilder b = minis();
             b.SetU32(1, at(2, 120), 0);
             return b;
         },
         2, miniStreamStart,
         "Compound file damaged: directory entry 2 \"Small\": its size of 0 bytes fills no sector, yet its start mini "
         "sector 0 heads a chain that nothing else holds: the stream is read empty"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::vector<uint8_t> bytes = c.Build().Bytes();
        TMemoryStream input(bytes);
        const auto reports = Traced([&] {
            TOle2File ole(input);
            TMemoryStream output;
            ole.PrepareForWrite(output, u"Workbook");
            ole.Finish();
        });
        if (c.Entry < 0) {
            EXPECT_TRUE(reports.empty()) << (reports.empty() ? "" : reports[0].Message);
            continue;
        }
        ASSERT_EQ(reports.size(), c.Count) << (reports.empty() ? "" : reports.back().Message);
        EXPECT_EQ(reports[0].Entry, c.Entry);
        EXPECT_EQ(reports[0].Sector, c.Sector);
        EXPECT_EQ(reports[0].Message, c.Message);
    }
}

// A workbook entry of a type the format has not is no workbook stream: the file is refused naming
// the entry and its type.
TEST(DamagedDirectory, AWorkbookEntryOfAnUnknownTypeIsNamed) {
    for (const uint8_t type : {3, 0xFF}) {
        SCOPED_TRACE(int(type));
        TCompoundBuilder b = BuildFile({{u"Workbook", std::vector<uint8_t>(6000, 1)}});
        b.Sectors[1][128 + 66] = type;
        TMemoryStream input(b.Bytes());
        TXlsFile xls;
        const std::string message = ErrorMessage([&] { xls.OpenStream(input, TWorkbookFileFormat::Automatic); });
        EXPECT_NE(message.find("directory entry 1 \"Workbook\" is of object type " + std::to_string(type) +
                               ", not a stream"),
                  std::string::npos)
            << message;
    }
}

} // namespace damaged_directory_test

namespace damaged_directory_test {

// The offset of the directory entry named name in a compound file of 512-byte sectors.
size_t EntryOffset(const std::vector<uint8_t>& file, const std::u16string& name) {
    for (size_t at = 512; at + 128 <= file.size(); at += 128) {
        if (LoadUInt16LE(file.data() + at + 64) != 2 * (name.size() + 1)) continue;
        bool same = true;
        for (size_t i = 0; i < name.size() && same; ++i) same = LoadUInt16LE(file.data() + at + 2 * i) == name[i];
        if (same) return at;
    }
    return 0;
}

// A real workbook whose macro storage holds an entry whose type the rest of it belies (the stream
// "dir" typed unused, the storage "VBA" typed a stream with entries below it): the load tells it
// once, naming the entry; the macro project kept from it is read without telling it again, at a
// place of the copy the user's file does not have.
TEST(DamagedDirectory, AMacroEntryWhoseTypeIsBeliedIsToldOnce) {
    TABULO_REQUIRE_CORPUS();
    const std::vector<uint8_t> whole = ReadFileBytes(CorpusDir() / "excel" / "files" / "apachepoi_SimpleMacro.xls");
    for (const auto& [name, index, type, said] :
         {std::tuple{std::u16string(u"dir"), 12, 0, "\"dir\": the directory's tree links it in, yet its object type 0"},
          std::tuple{std::u16string(u"VBA"), 3, 2, "\"VBA\": its object type 2 marks a stream, yet entries lie below it"}}) {
        SCOPED_TRACE(said);
        std::vector<uint8_t> bytes = whole;
        const size_t at = EntryOffset(bytes, name);
        ASSERT_NE(at, 0u);
        bytes[at + 66] = static_cast<uint8_t>(type);
        TXlsFile xls;
        const auto loaded = Traced([&] {
            TMemoryStream input(bytes);
            xls.OpenStream(input, TWorkbookFileFormat::Automatic);
        });
        ASSERT_EQ(loaded.size(), 1u);
        EXPECT_NE(loaded[0].Message.find(said), std::string::npos) << loaded[0].Message;
        EXPECT_EQ(loaded[0].Entry, index);
        std::vector<uint8_t> project;
        EXPECT_TRUE(Traced([&] { project = xls.GetVbaProject(); }).empty());
        EXPECT_FALSE(project.empty());
    }
}

} // namespace damaged_directory_test
