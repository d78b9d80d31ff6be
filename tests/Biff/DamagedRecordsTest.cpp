// Workbooks with one record whose stated length is shorter or longer than its fields, or with a
// byte of it changed: the workbook opens with every cell of the other records, the record's
// missing fixed fields read as their defaults (or the record is left out), the trace hears of it
// once per record kind with its sheet and stream position, and a record the workbook cannot do
// without ends the load with a message naming it. The variants are made here from a committed
// fixture and from the binary generations of the shared corpus; scripts/biff-record-sweep.py
// does the same for every record kind of the corpus.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "Biff/BiffTestUtil.h"
#include "Source/Core/Foundation/BitOps.h"
#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/Streams.h"
#include "Source/Core/Foundation/Trace.h"
#include "Source/XlsAdapter/Biff/Ole2File.h"
#include "Source/XlsAdapter/WorkbookFile/ModelDump.h"
#include "Source/XlsAdapter/WorkbookFile/XlsFile.h"
#include "common/TestUtil.h"

using namespace tabulo;
using namespace tabulo::test;

namespace {

struct TStreamRecord {
    size_t Pos;
    uint16_t Id;
    uint16_t Size;
};

// A workbook's record stream: the compound file's workbook stream, or the whole of a bare BIFF2-4
// file (no stream name).
struct TWorkbookStream {
    std::u16string Name;
    std::vector<uint8_t> Data;
};

TWorkbookStream ReadWorkbookStream(const std::filesystem::path& file) {
    TWorkbookStream s;
    std::vector<uint8_t> bytes = ReadFileBytes(file);
    TMemoryStream input(bytes);
    TOle2File ole(input, true);
    if (ole.NotOle2()) {
        s.Data = std::move(bytes);
        return s;
    }
    s.Name = ole.TrySelectStream(u"Workbook", true) ? u"Workbook" : u"Book";
    if (s.Name == u"Book" && !ole.TrySelectStream(u"Book", true)) return s;
    s.Data.resize(static_cast<size_t>(ole.StreamSize()));
    ole.Read(s.Data.data(), static_cast<int64_t>(s.Data.size()));
    return s;
}

std::vector<TStreamRecord> SplitRecords(const std::vector<uint8_t>& data) {
    std::vector<TStreamRecord> records;
    for (size_t pos = 0; pos + 4 <= data.size();) {
        const uint16_t size = LoadUInt16LE(data.data() + pos + 2);
        if (pos + 4 + size > data.size()) break;
        records.push_back({pos, LoadUInt16LE(data.data() + pos), size});
        pos += 4 + size;
    }
    return records;
}

// The stream with the body of record r replaced: the records after it move along, and the sheet
// offsets of the BOUNDSHEET records with the sections they point to.
std::vector<uint8_t> Replaced(const std::vector<uint8_t>& data, const TStreamRecord& r, const std::vector<uint8_t>& body) {
    const int64_t delta = static_cast<int64_t>(body.size()) - r.Size;
    std::vector<uint8_t> out(data.begin(), data.begin() + static_cast<long>(r.Pos));
    out.push_back(static_cast<uint8_t>(r.Id));
    out.push_back(static_cast<uint8_t>(r.Id >> 8));
    out.push_back(static_cast<uint8_t>(body.size()));
    out.push_back(static_cast<uint8_t>(body.size() >> 8));
    out.insert(out.end(), body.begin(), body.end());
    out.insert(out.end(), data.begin() + static_cast<long>(r.Pos + 4 + r.Size), data.end());
    if (delta == 0) return out;
    for (const TStreamRecord& b : SplitRecords(data)) {
        if (b.Id != 0x0085 || b.Size < 4 || (b.Pos == r.Pos && body.size() < 4)) continue;
        const size_t at = static_cast<size_t>(static_cast<int64_t>(b.Pos) + (b.Pos > r.Pos ? delta : 0)) + 4;
        const uint32_t target = static_cast<uint32_t>(LoadUInt32LE(data.data() + b.Pos + 4));
        StoreUInt32LE(out.data() + at, static_cast<uint32_t>(target > r.Pos ? target + delta : target));
    }
    return out;
}

std::vector<uint8_t> FileBytes(const TWorkbookStream& s, const std::vector<uint8_t>& data) {
    if (s.Name.empty()) return data;
    return BuildFile({{s.Name, data}}).Bytes();
}

struct TDamageReport {
    int32_t RecordId;
    int64_t Position;
    int32_t Sheet;
    std::string Message;
};

// Opens the bytes with the trace listening; the damaged-record reports.
std::vector<TDamageReport> OpenTraced(TXlsFile& xls, std::vector<uint8_t> bytes) {
    std::vector<TDamageReport> reports;
    TabuloTrace::OnError = [&](const TTabuloErrorInfo& info) {
        if (const auto* d = dynamic_cast<const TXlsDamagedRecordError*>(&info))
            reports.push_back({d->RecordId, d->StreamPosition, d->SheetIndex, U8(d->Message())});
    };
    TMemoryStream input(std::move(bytes));
    try {
        xls.Open(input);
    } catch (...) {
        TabuloTrace::OnError = nullptr;
        throw;
    }
    TabuloTrace::OnError = nullptr;
    return reports;
}

// Every stored cell: (sheet, row, column) -> value text and XF.
using TCells = std::map<std::tuple<int32_t, int32_t, int32_t>, std::pair<std::string, int32_t>>;

TCells CellsOf(TXlsFile& xls) {
    TCells cells;
    for (int32_t s = 1; s <= xls.SheetCount(); ++s) {
        const int32_t rows = xls.RowCountOnSheet(s);
        for (int32_t r = 1; r <= rows; ++r) {
            for (int32_t i = 1, n = xls.ColCountInRowOnSheet(s, r); i <= n; ++i) {
                int32_t xf = -1;
                const TCellValue v = xls.GetCellValueIndexed(s, r, i, xf);
                cells[{s, r, xls.ColFromIndex(s, r, i)}] = {U8(v.ToString()), xf};
            }
        }
    }
    return cells;
}

enum class TMutation { CutTo, Longer, Flip };
// What the trace must say of the record: its fixed fields were completed with defaults, it was
// left out, it holds fewer or more bytes than its fields take, nothing, or either (the reader
// takes some of it as it stands).
enum class TExpect { Defaults, LeftOut, Shorter, Longer, Silent, Either };

struct TCase {
    const char* File;       // below tests/data, or corpus: below the shared corpus
    bool Corpus;
    uint16_t Id;
    int32_t Occurrence;     // 0: the first record of this id in the stream
    TMutation Mutation;
    int32_t Amount;         // CutTo: the new length; Flip: the offset of the byte inverted
    TExpect Expect;
    int32_t Sheet;          // the sheet the report names (0: the workbook globals)
    bool ValuesMayChange;   // the record holds values of other records' cells (the SST)
    bool OwnCellsMayGo;     // a cell record: its own cells may be left out
};

std::string Describe(const TCase& c) {
    char text[160];
    std::snprintf(text, sizeof text, "%s record 0x%04X #%d %s %d", c.File, c.Id, c.Occurrence,
                  c.Mutation == TMutation::CutTo ? "cut to" : c.Mutation == TMutation::Longer ? "longer by" : "flip at",
                  c.Amount);
    return text;
}

std::filesystem::path CasePath(const TCase& c) {
    return c.Corpus ? CorpusDir() / "formats" / "files" / c.File : DataDir() / "Biff" / c.File;
}

void CheckCase(const TCase& c) {
    SCOPED_TRACE(Describe(c));
    const TWorkbookStream stream = ReadWorkbookStream(CasePath(c));
    const std::vector<TStreamRecord> records = SplitRecords(stream.Data);
    const TStreamRecord* record = nullptr;
    int32_t seen = 0;
    for (const TStreamRecord& r : records)
        if (r.Id == c.Id && seen++ == c.Occurrence) {
            record = &r;
            break;
        }
    ASSERT_NE(record, nullptr);
    std::vector<uint8_t> body(stream.Data.begin() + static_cast<long>(record->Pos + 4),
                              stream.Data.begin() + static_cast<long>(record->Pos + 4 + record->Size));
    switch (c.Mutation) {
    case TMutation::CutTo: ASSERT_LT(static_cast<size_t>(c.Amount), body.size()); body.resize(static_cast<size_t>(c.Amount)); break;
    case TMutation::Longer: body.resize(body.size() + static_cast<size_t>(c.Amount), 0); break;
    case TMutation::Flip: ASSERT_LT(static_cast<size_t>(c.Amount), body.size()); body[static_cast<size_t>(c.Amount)] ^= 0xFF; break;
    }

    TXlsFile original;
    OpenTraced(original, FileBytes(stream, stream.Data));
    const TCells before = CellsOf(original);
    ASSERT_FALSE(before.empty());

    TXlsFile damaged;
    std::vector<TDamageReport> reports;
    ASSERT_NO_THROW(reports = OpenTraced(damaged, FileBytes(stream, Replaced(stream.Data, *record, body))));
    const TCells after = CellsOf(damaged);
    int32_t lost = 0;
    for (const auto& [where, value] : before) {
        const auto found = after.find(where);
        if (found == after.end()) {
            ++lost;
            continue;
        }
        if (!c.ValuesMayChange) EXPECT_EQ(found->second, value) << "sheet " << std::get<0>(where) << " R" << std::get<1>(where) << "C" << std::get<2>(where);
    }
    EXPECT_LE(lost, c.OwnCellsMayGo ? 1 : 0);

    int32_t ofKind = 0;
    for (const TDamageReport& r : reports) {
        if (r.RecordId != c.Id) continue;
        ++ofKind;
        EXPECT_EQ(r.Position, static_cast<int64_t>(record->Pos)) << r.Message;
        EXPECT_EQ(r.Sheet, c.Sheet) << r.Message;
        char id[16];
        std::snprintf(id, sizeof id, "(0x%04X)", c.Id);
        EXPECT_NE(r.Message.find(id), std::string::npos) << r.Message;
        EXPECT_NE(r.Message.find("stream position " + std::to_string(record->Pos)), std::string::npos) << r.Message;
        if (c.Expect == TExpect::Defaults) EXPECT_NE(r.Message.find("read as their defaults"), std::string::npos) << r.Message;
        if (c.Expect == TExpect::LeftOut) EXPECT_NE(r.Message.find("left out"), std::string::npos) << r.Message;
        if (c.Expect == TExpect::Shorter) EXPECT_NE(r.Message.find("bytes its fields take"), std::string::npos) << r.Message;
        if (c.Expect == TExpect::Longer)
            EXPECT_TRUE(r.Message.find("where its fields take") != std::string::npos ||
                        r.Message.find("which an EOF never has") != std::string::npos)
                << r.Message;
    }
    if (c.Expect != TExpect::Silent && c.Expect != TExpect::Either) EXPECT_EQ(ofKind, 1);
    if (c.Expect == TExpect::Silent) EXPECT_EQ(ofKind, 0);
}

constexpr const char* Biff8Fixture = "lo-biff8.xls";

} // namespace

// A BIFF8 workbook (LibreOffice's): the record kinds whose fields the workbook is read through.
TEST(DamagedRecords, Biff8RecordsCostAtMostThemselves) {
    using enum TMutation;
    const TCase cases[] = {
        // XF and FONT are found by their place among the others: short ones read their missing
        // fields as defaults and every cell keeps its format.
        {Biff8Fixture, false, 0x00E0, 0, CutTo, 10, TExpect::Defaults, 0, false, false},
        {Biff8Fixture, false, 0x00E0, 16, CutTo, 0, TExpect::Defaults, 0, false, false},
        {Biff8Fixture, false, 0x00E0, 3, Longer, 8, TExpect::Longer, 0, false, false},
        {Biff8Fixture, false, 0x0031, 1, CutTo, 6, TExpect::Defaults, 0, false, false},
        {Biff8Fixture, false, 0x0031, 0, CutTo, 15, TExpect::Either, 0, false, false},
        {Biff8Fixture, false, 0x003D, 0, CutTo, 4, TExpect::Defaults, 0, false, false},
        {Biff8Fixture, false, 0x0225, 0, CutTo, 1, TExpect::Defaults, 1, false, false},
        {Biff8Fixture, false, 0x0081, 0, CutTo, 1, TExpect::Defaults, 1, false, false},
        {Biff8Fixture, false, 0x0080, 0, CutTo, 3, TExpect::Defaults, 1, false, false},
        {Biff8Fixture, false, 0x008C, 0, CutTo, 2, TExpect::Defaults, 0, false, false},
        // Headers and footers keep the characters there are.
        {"xlwt.xls", false, 0x0014, 0, CutTo, 4, TExpect::Either, 1, false, false},
        {"xlwt.xls", false, 0x0014, 0, CutTo, 2, TExpect::Either, 1, false, false},
        {"xlwt.xls", false, 0x0015, 0, CutTo, 1, TExpect::Either, 1, false, false},
        {"xlwt.xls", false, 0x0015, 0, Longer, 8, TExpect::Either, 1, false, false},
        {"xlwt.xls", false, 0x0015, 0, Flip, 0, TExpect::Either, 1, false, false},
        {Biff8Fixture, false, 0x023E, 0, CutTo, 8, TExpect::Defaults, 1, false, false},
        // Records read whole or not at all are left out.
        {Biff8Fixture, false, 0x0293, 0, CutTo, 1, TExpect::LeftOut, 0, false, false},
        {Biff8Fixture, false, 0x0208, 0, CutTo, 3, TExpect::LeftOut, 1, false, false},
        {Biff8Fixture, false, 0x007D, 0, CutTo, 5, TExpect::LeftOut, 1, false, false},
        {Biff8Fixture, false, 0x00A1, 0, CutTo, 7, TExpect::Either, 1, false, false},
        {Biff8Fixture, false, 0x041E, 0, CutTo, 3, TExpect::Either, 0, false, false},
        // A cell record costs its own cell at most.
        {Biff8Fixture, false, 0x00FD, 3, CutTo, 7, TExpect::LeftOut, 1, false, true},
        {Biff8Fixture, false, 0x027E, 2, CutTo, 6, TExpect::LeftOut, 1, false, true},
        // The shared strings keep their cells: the strings the table cannot give read as empty.
        {Biff8Fixture, false, 0x00FC, 0, CutTo, 40, TExpect::LeftOut, 0, true, false},
        {Biff8Fixture, false, 0x00FC, 0, CutTo, 5, TExpect::LeftOut, 0, true, false},
        // A sheet whose name is cut off gets one of its own.
        {Biff8Fixture, false, 0x0085, 0, CutTo, 6, TExpect::Defaults, 0, false, false},
        // Records whose fields read as zeros, or run short, past their end, and those holding
        // bytes no field takes (a cell record on the sheet's fast road among them), are told.
        {Biff8Fixture, false, 0x0026, 0, CutTo, 4, TExpect::Shorter, 1, false, false},
        {Biff8Fixture, false, 0x0085, 0, CutTo, 9, TExpect::Shorter, 0, false, false},
        {"xlwt.xls", false, 0x0014, 0, CutTo, 4, TExpect::Shorter, 1, false, false},
        {Biff8Fixture, false, 0x027E, 0, Longer, 8, TExpect::Longer, 1, false, false},
        {Biff8Fixture, false, 0x00FD, 0, Longer, 2, TExpect::Longer, 1, false, false},
        {Biff8Fixture, false, 0x000A, 1, Longer, 8, TExpect::Longer, 1, false, false},
    };
    for (const TCase& c : cases) CheckCase(c);
}

// The older generations, from the shared corpus: BIFF5 in a compound file, bare BIFF2 to BIFF4.
TEST(DamagedRecords, OlderGenerationsCostAtMostTheRecord) {
    TABULO_REQUIRE_CORPUS();
    using enum TMutation;
    const TCase cases[] = {
        {"biff5.xls", true, 0x00E0, 0, CutTo, 8, TExpect::Defaults, 0, false, false},
        {"biff5.xls", true, 0x0031, 0, CutTo, 5, TExpect::Defaults, 0, false, false},
        {"biff5.xls", true, 0x0225, 0, CutTo, 2, TExpect::Defaults, 1, false, false},
        {"biff5.xls", true, 0x003D, 0, CutTo, 9, TExpect::Defaults, 0, false, false},
        {"biff5.xls", true, 0x0085, 0, CutTo, 6, TExpect::Defaults, 0, false, false},
        {"biff5.xls", true, 0x0085, 1, CutTo, 9, TExpect::Shorter, 0, false, false},
        {"biff5.xls", true, 0x0055, 0, CutTo, 1, TExpect::Shorter, 1, false, false},
        {"biff3.xls", true, 0x0014, 0, CutTo, 2, TExpect::Shorter, 1, false, false},
        {"biff5.xls", true, 0x0015, 0, CutTo, 1, TExpect::Either, 1, false, false},
        {"biff5.xls", true, 0x0293, 0, CutTo, 1, TExpect::LeftOut, 0, false, false},
        {"biff2.xls", true, 0x0043, 0, CutTo, 2, TExpect::Defaults, 1, false, false},
        {"biff2.xls", true, 0x0031, 0, CutTo, 3, TExpect::Defaults, 1, false, false},
        {"biff2.xls", true, 0x0025, 0, CutTo, 1, TExpect::Defaults, 1, false, false},
        {"biff2.xls", true, 0x0055, 0, CutTo, 1, TExpect::Shorter, 1, false, false},
        {"biff3.xls", true, 0x0243, 0, CutTo, 6, TExpect::Defaults, 1, false, false},
        {"biff3.xls", true, 0x0231, 0, CutTo, 4, TExpect::Defaults, 1, false, false},
        {"biff4.xls", true, 0x0443, 0, CutTo, 6, TExpect::Defaults, 1, false, false},
        {"biff4.xls", true, 0x0225, 0, CutTo, 3, TExpect::Defaults, 1, false, false},
        // A NAME cut inside its name, or before its length, keeps its place without a formula.
        {"biff3.xls", true, 0x0218, 0, CutTo, 6, TExpect::Either, 1, false, false},
        {"biff4.xls", true, 0x0218, 0, CutTo, 3, TExpect::Either, 1, false, false},
    };
    for (const TCase& c : cases) CheckCase(c);
}

// Records of one kind damaged twice: one report for the kind.
TEST(DamagedRecords, OneReportPerRecordKind) {
    const TWorkbookStream stream = ReadWorkbookStream(DataDir() / "Biff" / Biff8Fixture);
    std::vector<uint8_t> data = stream.Data;
    std::vector<size_t> cut;
    for (int32_t n = 0; n < 2; ++n) {
        // The XFs from the fourth on, one after the other, each cut to 6 bytes.
        int32_t seen = 0;
        for (const TStreamRecord& r : SplitRecords(data))
            if (r.Id == 0x00E0 && r.Size == 20 && seen++ == 3) {
                cut.push_back(r.Pos);
                data = Replaced(data, r, std::vector<uint8_t>(data.begin() + static_cast<long>(r.Pos + 4),
                                                                data.begin() + static_cast<long>(r.Pos + 10)));
                break;
            }
    }
    ASSERT_EQ(cut.size(), 2u);
    TXlsFile xls;
    const std::vector<TDamageReport> reports = OpenTraced(xls, FileBytes(stream, data));
    int32_t xfReports = 0;
    for (const TDamageReport& r : reports)
        if (r.RecordId == 0x00E0) {
            ++xfReports;
            EXPECT_EQ(r.Position, static_cast<int64_t>(cut[0]));
        }
    EXPECT_EQ(xfReports, 1);
}

// A record the workbook cannot do without ends the load with a message that names it and its
// position: a globals BOF of another version, a BOUNDSHEET without the sheet's offset.
TEST(DamagedRecords, RefusalsNameTheRecord) {
    const TWorkbookStream stream = ReadWorkbookStream(DataDir() / "Biff" / Biff8Fixture);
    const std::vector<TStreamRecord> records = SplitRecords(stream.Data);
    auto refusal = [&](const std::vector<uint8_t>& data) {
        TXlsFile xls;
        try {
            OpenTraced(xls, FileBytes(stream, data));
        } catch (const ETabuloXlsAdapterException& e) {
            return std::make_pair(e.ErrorCode(), U8(e.Message()));
        }
        return std::make_pair(-1, std::string("opened"));
    };

    std::vector<uint8_t> data = stream.Data;
    data[4] ^= 0xFF; // the version word of the globals' BOF
    auto [code, message] = refusal(data);
    EXPECT_EQ(code, static_cast<int32_t>(TXlsErr::UnsupportedOldVersion)) << message;
    EXPECT_NE(message.find("the BOF record (0x0809) at stream position 0"), std::string::npos) << message;

    const TStreamRecord* boundSheet = nullptr;
    for (const TStreamRecord& r : records)
        if (r.Id == 0x0085) boundSheet = &r;
    ASSERT_NE(boundSheet, nullptr);
    std::tie(code, message) = refusal(Replaced(stream.Data, *boundSheet, {0x01, 0x02}));
    EXPECT_EQ(code, static_cast<int32_t>(TXlsErr::ErrorReadingRecord)) << message;
    EXPECT_NE(message.find("the BOUNDSHEET record (0x0085) at stream position " + std::to_string(boundSheet->Pos) +
                           " of the workbook globals"),
              std::string::npos)
        << message;
    EXPECT_NE(message.find("a field runs past the end of the record"), std::string::npos) << message;

    // The last record of the sheet says it runs 200 bytes past the end of the stream: it costs the
    // sheet's end, told with its place.
    data = stream.Data;
    const TStreamRecord& last = records.back();
    StoreUInt16LE(data.data() + last.Pos + 2, static_cast<uint16_t>(last.Size + 200));
    TXlsFile xls;
    std::vector<TDamageReport> reports;
    ASSERT_NO_THROW(reports = OpenTraced(xls, FileBytes(stream, data)));
    bool told = false;
    for (const TDamageReport& r : reports)
        told = told || (r.RecordId == last.Id && r.Position == static_cast<int64_t>(last.Pos) &&
                        r.Message.find("keeps the records read before it") != std::string::npos);
    EXPECT_TRUE(told);
}

// A stream that ends inside its last cell record (a file cut short): the record is left out as one
// cut short is, reported with its id and position, and no value is made of the bytes that are not
// there; every cell before it keeps its value. A BIFF8 stream and a bare BIFF4 file.
TEST(DamagedRecords, RecordCutByTheEndOfTheStreamIsLeftOut) {
    const std::filesystem::path files[] = {DataDir() / "Biff" / Biff8Fixture,
                                           DataDir() / "OldBiff" / "biff4_styles.xls"};
    const std::set<uint16_t> cellIds = {0x0006, 0x0406, 0x0203, 0x027E, 0x00FD, 0x0204, 0x0201, 0x0205, 0x00BD};
    for (const auto& file : files) {
        SCOPED_TRACE(file.filename().string());
        const TWorkbookStream stream = ReadWorkbookStream(file);
        const std::vector<TStreamRecord> records = SplitRecords(stream.Data);
        const TStreamRecord* last = nullptr;
        for (const TStreamRecord& r : records)
            if (cellIds.count(r.Id) && r.Size >= 8) last = &r;
        ASSERT_NE(last, nullptr);
        TXlsFile original;
        OpenTraced(original, FileBytes(stream, stream.Data));
        const TCells before = CellsOf(original);

        const std::vector<uint8_t> cut(stream.Data.begin(), stream.Data.begin() + static_cast<long>(last->Pos + 4 + last->Size / 2));
        TXlsFile damaged;
        std::vector<TDamageReport> reports;
        ASSERT_NO_THROW(reports = OpenTraced(damaged, FileBytes(stream, cut)));
        const TCells after = CellsOf(damaged);
        // The cell of the cut record is gone; those of the records before it are as they were.
        const int32_t row = LoadUInt16LE(stream.Data.data() + last->Pos + 4) + 1;
        const int32_t col = LoadUInt16LE(stream.Data.data() + last->Pos + 6) + 1;
        for (const auto& [where, value] : after) {
            const auto found = before.find(where);
            ASSERT_NE(found, before.end());
            EXPECT_EQ(found->second, value);
            EXPECT_FALSE(std::get<0>(where) == original.SheetCount() && std::get<1>(where) == row &&
                         std::get<2>(where) == col && last->Id != 0x00BD);
        }
        if (last->Id != 0x00BD) {
            EXPECT_EQ(after.size() + 1, before.size());
        }
        bool reported = false;
        for (const TDamageReport& r : reports)
            if (r.RecordId == last->Id && r.Position == static_cast<int64_t>(last->Pos)) {
                reported = true;
                EXPECT_NE(r.Message.find("the stream ends"), std::string::npos) << r.Message;
            }
        EXPECT_TRUE(reported);
    }
}

namespace {

// The stream with the length of record r stated as length, its bytes left where they are: the
// record swallows the start of its neighbour (or gives up its own end to it).
std::vector<uint8_t> LengthChangedInPlace(std::vector<uint8_t> data, const TStreamRecord& r, uint16_t length) {
    StoreUInt16LE(data.data() + r.Pos + 2, length);
    return data;
}

const TStreamRecord& NthRecord(const std::vector<TStreamRecord>& records, uint16_t id, int32_t n) {
    for (const TStreamRecord& r : records)
        if (r.Id == id && n-- == 0) return r;
    throw std::runtime_error("no such record");
}

bool Told(const std::vector<TDamageReport>& reports, int32_t id, int64_t position, const char* text) {
    for (const TDamageReport& r : reports)
        if (r.RecordId == id && r.Position == position && r.Message.find(text) != std::string::npos) return true;
    return false;
}


std::string DumpedModel(TXlsFile& file) {
    std::ostringstream out;
    DumpModel(file, u"", TModelDumpOptions{}, out);
    return out.str();
}

// The workbook stream of a fixture of tests/data, or of a file of the corpus given as "corpus:NAME"
// (its formats folder) or "excel:NAME" (its excel folder).
TWorkbookStream StreamOfFixture(const std::string& file) {
    if (file.rfind("corpus:", 0) == 0) return ReadWorkbookStream(CorpusDir() / "formats" / "files" / file.substr(7));
    if (file.rfind("excel:", 0) == 0) return ReadWorkbookStream(CorpusDir() / "excel" / "files" / file.substr(6));
    return ReadWorkbookStream(DataDir() / file);
}

bool FromCorpus(const std::string& file) { return file.rfind("corpus:", 0) == 0 || file.rfind("excel:", 0) == 0; }

// Changes the length of the nth record of an id in place by delta and opens the result: it must
// open, tell the record at its place with the given text, and keep the whole file's model.
// Returns the reports told.
std::vector<TDamageReport> ExpectLengthChangeReadAsWhole(const std::string& file, uint16_t id, int32_t nth,
                                                         int32_t delta, const char* told) {
    const TWorkbookStream stream = StreamOfFixture(file);
    const std::vector<TStreamRecord> records = SplitRecords(stream.Data);
    const TStreamRecord& record = NthRecord(records, id, nth);
    TXlsFile whole, xls;
    EXPECT_TRUE(OpenTraced(whole, FileBytes(stream, stream.Data)).empty());
    std::vector<TDamageReport> reports;
    EXPECT_NO_THROW(
        reports = OpenTraced(xls, FileBytes(stream, LengthChangedInPlace(stream.Data, record,
                                                                         static_cast<uint16_t>(record.Size + delta)))));
    EXPECT_TRUE(Told(reports, id, static_cast<int64_t>(record.Pos), told))
        << (reports.empty() ? "" : reports[0].Message);
    EXPECT_EQ(DumpedModel(xls), DumpedModel(whole));
    return reports;
}

} // namespace

// A length changed in place: the record takes its neighbour's first bytes, and what the stream
// then holds is read on. A BOUNDSHEET that swallows the next one is told, and the stream goes back
// to the BOUNDSHEET it took in: every sheet keeps its name and its cells. A BOUNDSHEET lost (its id
// gone) leaves its sheet's substream named by none: each sheet the directory still names keeps its
// own cells under its own name, and the substream is left out, told with where it begins. A BIFF2
// FONT that swallows its neighbours lands on bytes that read as an EOF with a body. Each is told
// with its record.
TEST(DamagedRecords, LengthChangedInPlaceIsTold) {
    {
        const TWorkbookStream stream = ReadWorkbookStream(DataDir() / "Biff" / "cut-whole.xls");
        const std::vector<TStreamRecord> records = SplitRecords(stream.Data);
        TXlsFile whole;
        OpenTraced(whole, FileBytes(stream, stream.Data));
        const TCells wholeCells = CellsOf(whole);
        // The cells of the whole file's sheets kept, numbered as the damaged file keeps them.
        const auto cellsOfSheets = [&](const std::vector<int32_t>& kept) {
            TCells expected;
            for (size_t k = 0; k < kept.size(); ++k)
                for (const auto& [where, value] : wholeCells)
                    if (std::get<0>(where) == kept[k])
                        expected[{static_cast<int32_t>(k + 1), std::get<1>(where), std::get<2>(where)}] = value;
            return expected;
        };
        for (int32_t n = 0; n < 2; ++n) {
            SCOPED_TRACE(n);
            const TStreamRecord& swallowing = NthRecord(records, 0x0085, n);
            const TStreamRecord& swallowed = NthRecord(records, 0x0085, n + 1);
            {
                TXlsFile xls;
                std::vector<TDamageReport> reports;
                ASSERT_NO_THROW(reports = OpenTraced(xls, FileBytes(stream, LengthChangedInPlace(stream.Data, swallowing,
                                                                                                   swallowing.Size + 8))));
                EXPECT_TRUE(Told(reports, 0x0085, static_cast<int64_t>(swallowing.Pos), "are read on"));
                ASSERT_EQ(xls.SheetCount(), 3);
                for (int32_t s = 1; s <= 3; ++s) EXPECT_EQ(xls.GetSheetName(s), whole.GetSheetName(s));
                EXPECT_EQ(CellsOf(xls), wholeCells);
            }
            // The BOUNDSHEET of sheet n + 2 lost: its id is 0.
            const int64_t lostSheet = LoadUInt32LE(stream.Data.data() + swallowed.Pos + 4);
            std::vector<uint8_t> lost = stream.Data;
            StoreUInt16LE(lost.data() + swallowed.Pos, 0);
            TXlsFile xls;
            std::vector<TDamageReport> reports;
            ASSERT_NO_THROW(reports = OpenTraced(xls, FileBytes(stream, lost)));
            EXPECT_TRUE(Told(reports, 0x0809, lostSheet, "no BOUNDSHEET record names"));
            std::vector<int32_t> kept;
            for (int32_t s = 1; s <= 3; ++s)
                if (s != n + 2) kept.push_back(s);
            ASSERT_EQ(xls.SheetCount(), 2);
            for (size_t k = 0; k < kept.size(); ++k)
                EXPECT_EQ(xls.GetSheetName(static_cast<int32_t>(k + 1)), whole.GetSheetName(kept[k]));
            EXPECT_EQ(CellsOf(xls), cellsOfSheets(kept));
        }
    }
    {
        // The same swallowed BOUNDSHEET in a BIFF5 stream: it was refused whole.
        const TWorkbookStream stream = ReadWorkbookStream(DataDir() / "OldBiff" / "gnumeric_biff7.xls");
        const std::vector<TStreamRecord> records = SplitRecords(stream.Data);
        TXlsFile whole;
        OpenTraced(whole, FileBytes(stream, stream.Data));
        const TStreamRecord& first = NthRecord(records, 0x0085, 0);
        TXlsFile xls;
        std::vector<TDamageReport> reports;
        ASSERT_NO_THROW(reports = OpenTraced(xls, FileBytes(stream, LengthChangedInPlace(stream.Data, first, first.Size + 8))));
        // Found before the globals load, as the records after it keep their frame only after its fields.
        EXPECT_TRUE(Told(reports, 0x0085, static_cast<int64_t>(first.Pos), "keep it to the globals' end"));
        ASSERT_EQ(xls.SheetCount(), whole.SheetCount());
        EXPECT_EQ(CellsOf(xls), CellsOf(whole));
    }
    {
        TABULO_REQUIRE_CORPUS();
        const TWorkbookStream stream = ReadWorkbookStream(CorpusDir() / "formats" / "files" / "biff2.xls");
        const std::vector<TStreamRecord> records = SplitRecords(stream.Data);
        const TStreamRecord& font = NthRecord(records, 0x0031, 0);
        ASSERT_EQ(font.Size, 10);
        // The bytes after its fields begin the next record: the stream goes on from there.
        TXlsFile whole, xls;
        OpenTraced(whole, FileBytes(stream, stream.Data));
        std::vector<TDamageReport> reports;
        ASSERT_NO_THROW(reports = OpenTraced(xls, FileBytes(stream, LengthChangedInPlace(stream.Data, font, 18))));
        EXPECT_TRUE(Told(reports, 0x0031, static_cast<int64_t>(font.Pos),
                         "states 18 bytes in its header where its fields take 10"));
        EXPECT_EQ(CellsOf(xls), CellsOf(whole));
    }
}

// A record whose header states a length its fields do not take, while the record its fields' length
// leads to is there: the record is read as its fields state and the stream goes on after them. The
// model is the whole file's, and the record is told with its place. Each case is a loss a length
// changed in place caused before: a chart's SERIES or CHART (the chart thinned or emptied), a
// BIFF3 STYLE and a BIFF2 COLUMNDEFAULT (most cells), a BIFF5 NOTE (its text read to the record's
// end), a FORMULA longer than its tokens (the records after it), a cell record, a WRITEACCESS.
TEST(DamagedRecords, LengthOffItsFieldsIsReadAsItsFieldsState) {
    struct TLengthCase {
        const char* File;
        uint16_t Id;
        int32_t Nth;
        int32_t Delta;
    };
    const TLengthCase cases[] = {
        {"Charts/charts-libreoffice.xls", 0x1003, 0, -1}, {"Charts/charts-libreoffice.xls", 0x1003, 2, +4},
        {"Charts/charts-libreoffice.xls", 0x1002, 1, -1}, {"Charts/charts-libreoffice.xls", 0x1002, 1, +4},
        {"corpus:biff3.xls", 0x0293, 1, +1},               {"corpus:biff3.xls", 0x0293, 1, -1},
        {"OldBiff/biff2_column_defaults.xls", 0x0020, 0, +1}, {"OldBiff/biff2_column_defaults.xls", 0x0020, 0, -1},
        {"Biff5Load/biff7.xls", 0x001C, 0, +4},            {"Biff/lo-repeated-formulas.xls", 0x0006, 0, +4},
        {"Biff/lo-repeated-formulas.xls", 0x0006, 1, +1}, {"Biff/xlwt.xls", 0x027E, 0, +1},
        {"Biff/xlwt.xls", 0x005C, 0, +1},
    };
    for (const TLengthCase& c : cases) {
        SCOPED_TRACE(std::string(c.File) + " " + std::to_string(c.Id) + " " + std::to_string(c.Delta));
        if (FromCorpus(c.File) && !std::filesystem::exists(CorpusDir())) continue;
        ExpectLengthChangeReadAsWhole(c.File, c.Id, c.Nth, c.Delta, "read as its fields state");
    }
}

// A length changed in place whose next header is of no kind the generation has: the record is
// read at the length after which the records keep their frame (a WRITEACCESS of the older
// generations, a FONT of nothing, a BIFF5 EXTERNSHEET one byte longer, whose next header swallowed
// the records up to a place where a frame held by chance: the page setup, the cells of a sheet).
// Where no length near it keeps it, the sheet ends after it, told, with the cells read before. A
// sheet BOF read so is told with the sheet it begins; a bare worksheet's first BOF whose length
// alone is off opens as its fields state, where the file was refused. A record whose next header
// is of no kind the table knows is read as written when the record after it is the one whose
// length lost the frame (the BACKUP before a FORMATCOUNT or a FORMAT of the older generations is
// not the damaged one).
TEST(DamagedRecords, LengthLeadingToNoRecordIsReadAtTheLengthThatKeepsTheFrame) {
    TABULO_REQUIRE_CORPUS();
    struct TCase {
        const char* File;
        uint16_t Id;
        int32_t Nth;
        int32_t Length; // the stated length, -1: one more than the record's
        const char* Says;
        int32_t Sheet;
    };
    const TCase cases[] = {
        {"corpus:biff4.xls", 0x005C, 0, 30, "it is read as 32 bytes", 1},
        {"corpus:biff3.xls", 0x0231, 0, 0, "it is read as 12 bytes", 1},
        {"Biff5Load/biff7.xls", 0x0017, 0, -1, "it is read as 6 bytes", 0},
        {"Biff5Load/biff7.xls", 0x0809, 1, 6, "it is read as 8 bytes", 1},
        // The first BOF of a bare worksheet stream, whose length its format check took.
        {"corpus:biff3.xls", 0x0209, 0, 3, "it is read as 6 bytes", 1},
        {"corpus:biff2.xls", 0x0009, 0, 8, "it is read as 4 bytes", 1},
        {"corpus:biff2.xls", 0x001F, 0, 1, "it is read as 2 bytes", 1},
        {"corpus:biff3.xls", 0x0056, 0, 6, "it is read as 2 bytes", 1},
        {"corpus:biff4.xls", 0x041E, 1, 0, "it is read as 4 bytes", 1},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.File) + " " + std::to_string(c.Id));
        const TWorkbookStream stream = StreamOfFixture(c.File);
        const std::vector<TStreamRecord> records = SplitRecords(stream.Data);
        const TStreamRecord& record = NthRecord(records, c.Id, c.Nth);
        TXlsFile whole, xls;
        ASSERT_TRUE(OpenTraced(whole, FileBytes(stream, stream.Data)).empty());
        const auto length = static_cast<uint16_t>(c.Length < 0 ? record.Size + 1 : c.Length);
        std::vector<TDamageReport> reports;
        ASSERT_NO_THROW(reports = OpenTraced(xls, FileBytes(stream, LengthChangedInPlace(stream.Data, record, length))));
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_TRUE(Told(reports, c.Id, static_cast<int64_t>(record.Pos), c.Says)) << reports[0].Message;
        EXPECT_EQ(reports[0].Sheet, c.Sheet);
        EXPECT_EQ(DumpedModel(xls), DumpedModel(whole));
    }
    // A FORMULA three bytes longer: its next header begins inside the STRING after it.
    const TWorkbookStream stream = ReadWorkbookStream(CorpusDir() / "formats" / "files" / "biff4.xls");
    const std::vector<TStreamRecord> records = SplitRecords(stream.Data);
    const TStreamRecord& formula = NthRecord(records, 0x0406, 0);
    TXlsFile whole, xls;
    OpenTraced(whole, FileBytes(stream, stream.Data));
    std::vector<TDamageReport> reports;
    ASSERT_NO_THROW(reports = OpenTraced(xls, FileBytes(stream, LengthChangedInPlace(stream.Data, formula,
                                                                                       formula.Size + 3))));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(Told(reports, 0x0406, static_cast<int64_t>(formula.Pos), "no length near it leads to one"))
        << reports[0].Message;
    EXPECT_EQ(reports[0].Sheet, 1);
    const TCells wholeCells = CellsOf(whole), cells = CellsOf(xls);
    // The FORMULA's cell may lose its text result with the STRING; every other cell stays.
    EXPECT_GE(cells.size() + 1, wholeCells.size());
    size_t differ = 0;
    for (const auto& [where, value] : cells) differ += wholeCells.at(where) != value;
    EXPECT_LE(differ, 1u);
}

// An embedded chart that cannot be read, inside a sheet's drawing: its section is gone with it,
// and what the drawing record does after the failure reads the sheet it belongs to, not the freed
// chart (the sanitizer build stopped here). The first SERIES of a LibreOffice chart, its length
// changed in place: the workbook opens with the whole file's cells, or is refused naming a record.
TEST(DamagedRecords, ChartFailingInsideADrawingLeavesItsSheetLoading) {
    const TWorkbookStream stream = ReadWorkbookStream(DataDir() / "Charts" / "charts-libreoffice.xls");
    const std::vector<TStreamRecord> records = SplitRecords(stream.Data);
    const TStreamRecord& series = NthRecord(records, 0x1003, 0);
    TXlsFile whole;
    OpenTraced(whole, FileBytes(stream, stream.Data));
    const TCells wholeCells = CellsOf(whole);
    for (const int length : {0, series.Size / 2, series.Size - 2, series.Size - 1, series.Size + 1, series.Size + 4}) {
        SCOPED_TRACE(length);
        TXlsFile xls;
        try {
            OpenTraced(xls, FileBytes(stream, LengthChangedInPlace(stream.Data, series, static_cast<uint16_t>(length))));
            EXPECT_EQ(CellsOf(xls), wholeCells);
        } catch (const ETabuloXlsAdapterException& e) {
            EXPECT_NE(U8(e.Message()).find("at stream position"), std::string::npos) << U8(e.Message());
        }
    }
}

// Damage inside a chart embedded in a sheet costs that chart at most. A chart's BOF whose length
// is off its 16 bytes is read as they state: the model is the whole file's, and the BOF is told
// with its place in the sheet. A record whose length is more than a record holds (the sheet's
// first BEGIN) leaves the chart's records off their frame until the chart's frame reads the record
// before it at the length that keeps them: the chart keeps what it reads so, told with that record,
// every cell stays, the other eight charts stay, and so do the sheet's window, selection and
// settings read after the charts.
TEST(DamagedRecords, DamageInAnEmbeddedChartCostsThatChartAtMost) {
    const TWorkbookStream stream = ReadWorkbookStream(DataDir() / "Charts" / "charts-libreoffice.xls");
    const std::vector<TStreamRecord> records = SplitRecords(stream.Data);
    const TStreamRecord& chartBof = NthRecord(records, 0x0809, 2);
    const TStreamRecord& begin = NthRecord(records, 0x1033, 0);
    auto dump = [](TXlsFile& file) {
        std::ostringstream out;
        DumpModel(file, u"", TModelDumpOptions{}, out);
        return out.str();
    };
    auto charts = [](const std::string& json) {
        size_t n = 0;
        for (size_t at = json.find("\"embedded\":true"); at != std::string::npos; at = json.find("\"embedded\":true", at + 1)) ++n;
        return n;
    };
    // From the sheet's window to its drawing: what the sheet reads after its charts.
    auto settings = [](const std::string& json) {
        const size_t from = json.find("\"window\":"), to = json.find("\"drawings\":");
        return from == std::string::npos || to == std::string::npos || to < from ? std::string() : json.substr(from, to - from);
    };
    TXlsFile whole;
    ASSERT_TRUE(OpenTraced(whole, FileBytes(stream, stream.Data)).empty());
    const std::string wholeDump = dump(whole);
    ASSERT_EQ(charts(wholeDump), 9u);
    ASSERT_FALSE(settings(wholeDump).empty());

    for (const uint16_t length : {uint16_t{0}, uint16_t{15}, uint16_t{17}}) {
        SCOPED_TRACE(length);
        TXlsFile xls;
        std::vector<TDamageReport> reports;
        ASSERT_NO_THROW(reports = OpenTraced(xls, FileBytes(stream, LengthChangedInPlace(stream.Data, chartBof, length))));
        EXPECT_EQ(dump(xls), wholeDump);
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_TRUE(Told(reports, 0x0809, static_cast<int64_t>(chartBof.Pos), "where its fields take 16")) << reports[0].Message;
        EXPECT_EQ(reports[0].Sheet, 1);
    }

    TXlsFile xls;
    std::vector<TDamageReport> reports;
    ASSERT_NO_THROW(reports = OpenTraced(xls, FileBytes(stream, LengthChangedInPlace(stream.Data, begin, 0x2100))));
    const std::string damaged = dump(xls);
    EXPECT_EQ(CellsOf(xls), CellsOf(whole));
    EXPECT_EQ(charts(damaged), 9u);
    EXPECT_EQ(settings(damaged), settings(wholeDump));
    const TStreamRecord& chart = NthRecord(records, 0x1002, 0);
    EXPECT_TRUE(Told(reports, 0x1002, static_cast<int64_t>(chart.Pos), "keep it to the chart's EOF"));
    // The charts after the first one as the whole file has them.
    const size_t second = damaged.find("{\"shapeId\":1026,\"embedded\":true");
    ASSERT_NE(second, std::string::npos);
    EXPECT_EQ(damaged.substr(second), wholeDump.substr(wholeDump.find("{\"shapeId\":1026,\"embedded\":true")));
    for (const TDamageReport& r : reports) EXPECT_EQ(r.Sheet, 1) << r.Message;
}

// A record of an embedded chart whose length leads its chart's records off their frame, while
// another length keeps them to the chart's EOF (its fields', or one a few bytes off where its
// fields do not say): the chart's frame reads it at that length, and the model is the whole
// file's, the record told with its place. A TICK that took in the next header, a FONTX of 0 bytes,
// a SHTPROPS 2 bytes short (a length its kind allows), the chart's empty FOOTER one byte long; an
// ENDBLOCK of 11 bytes, which holds 6 or 12, and a GELFRAME 2 bytes short, measured by its escher
// records' headers; a CATLAB and a chart's MSODRAWING.
TEST(DamagedRecords, ChartRecordLengthIsReadAsTheChartsFrameKeepsIt) {
    struct TChartCase {
        const char* File;
        uint16_t Id;
        int32_t Nth;
        int32_t Delta;
        const char* Told;
    };
    const TChartCase cases[] = {
        {"Charts/charts-libreoffice.xls", 0x101E, 1, +4, "read as its fields state"},
        {"Charts/charts-libreoffice.xls", 0x1026, 1, -2, "read as its fields state"},
        {"Charts/charts-libreoffice.xls", 0x1044, 3, -2, "while those after 4 bytes keep it to the chart's EOF"},
        {"Charts/charts-libreoffice.xls", 0x0015, 4, +1, "while those after 0 bytes keep it to the chart's EOF"},
        {"excel:apachepoi_49581.xls", 0x0853, 59, -1, "where its fields take 12"},
        {"excel:apachepoi_49581.xls", 0x1066, 6, -2, "where its fields take 262"},
        {"excel:apachepoi_49581.xls", 0x0856, 1, -2, "keep it to the chart's EOF"},
        {"excel:apachepoi_49581.xls", 0x00EC, 5, -1, "keep it to the chart's EOF"},
    };
    for (const TChartCase& c : cases) {
        SCOPED_TRACE(std::string(c.File) + " " + std::to_string(c.Id) + " " + std::to_string(c.Delta));
        if (FromCorpus(c.File) && !std::filesystem::exists(CorpusDir())) continue;
        EXPECT_EQ(ExpectLengthChangeReadAsWhole(c.File, c.Id, c.Nth, c.Delta, c.Told).size(), 1u);
    }
}

// Records that hold nothing lost stay silent: a HEADER and a FOOTER stored as a count of 0
// without its option byte (as some writers store an empty one), and the FILEPASS of a copy that
// another tool decrypted, zeroed with its length kept right after the globals' BOF (6 bytes for
// XOR obfuscation, 54 for RC4, more for CryptoAPI). The same zeros of a length no FILEPASS has, or
// later in the globals, are told.
TEST(DamagedRecords, NothingLostIsNotTold) {
    const TWorkbookStream stream = ReadWorkbookStream(DataDir() / "Biff" / Biff8Fixture);
    TXlsFile whole;
    ASSERT_TRUE(OpenTraced(whole, FileBytes(stream, stream.Data)).empty());
    const TCells wholeCells = CellsOf(whole);
    {
        std::vector<uint8_t> data = stream.Data;
        for (const uint16_t id : {uint16_t{0x0015}, uint16_t{0x0014}}) {
            const std::vector<TStreamRecord> records = SplitRecords(data);
            const TStreamRecord& r = NthRecord(records, id, 0);
            ASSERT_EQ(r.Size, 0);
            data = Replaced(data, r, {0, 0});
        }
        TXlsFile xls;
        EXPECT_TRUE(OpenTraced(xls, FileBytes(stream, data)).empty());
        EXPECT_EQ(CellsOf(xls), wholeCells);
    }
    // A record of id 0 and n zeros inserted after record r, the sheet offsets moved along.
    const auto zerosAfter = [&](const TStreamRecord& r, size_t n) {
        std::vector<uint8_t> zeros(4 + n, 0);
        StoreUInt16LE(zeros.data() + 2, static_cast<uint16_t>(n));
        std::vector<uint8_t> out(stream.Data.begin(), stream.Data.begin() + static_cast<long>(r.Pos + 4 + r.Size));
        out.insert(out.end(), zeros.begin(), zeros.end());
        out.insert(out.end(), stream.Data.begin() + static_cast<long>(r.Pos + 4 + r.Size), stream.Data.end());
        for (const TStreamRecord& b : SplitRecords(stream.Data)) {
            if (b.Id != 0x0085) continue;
            const uint32_t target = LoadUInt32LE(stream.Data.data() + b.Pos + 4);
            StoreUInt32LE(out.data() + b.Pos + (b.Pos > r.Pos ? zeros.size() : 0) + 4,
                          static_cast<uint32_t>(target > r.Pos ? target + zeros.size() : target));
        }
        return out;
    };
    const std::vector<TStreamRecord> records = SplitRecords(stream.Data);
    const TStreamRecord& bof = records.front();
    ASSERT_EQ(bof.Id, 0x0809);
    struct TZeroCase {
        const TStreamRecord* After;
        size_t Size;
        bool Told;
    };
    const TZeroCase cases[] = {{&bof, 6, false}, {&bof, 54, false}, {&bof, 200, false}, {&bof, 20, true},
                               {&records[3], 54, true}};
    for (const TZeroCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.Size) + " after " + std::to_string(c.After->Pos));
        TXlsFile xls;
        const std::vector<TDamageReport> reports = OpenTraced(xls, FileBytes(stream, zerosAfter(*c.After, c.Size)));
        EXPECT_EQ(CellsOf(xls), wholeCells);
        EXPECT_EQ(reports.size(), c.Told ? 1u : 0u);
        for (const TDamageReport& r : reports) EXPECT_NE(r.Message.find("has id 0"), std::string::npos) << r.Message;
    }
}

// An XF whose fill pattern lies past the format's reads as no fill, told with the record; the
// stored 39 is no gradient and costs nothing more.
TEST(DamagedRecords, FillPatternPastTheFormatIsTold) {
    const TWorkbookStream stream = ReadWorkbookStream(DataDir() / "Biff" / Biff8Fixture);
    for (const uint8_t pattern : {uint8_t{39}, uint8_t{25}}) {
        SCOPED_TRACE(pattern);
        std::vector<uint8_t> data = stream.Data;
        const std::vector<TStreamRecord> records = SplitRecords(data);
        const TStreamRecord& xf = NthRecord(records, 0x00E0, 15);
        uint8_t& byte = data[xf.Pos + 4 + 17];
        byte = static_cast<uint8_t>((byte & 0x03) | (pattern << 2));
        TXlsFile xls;
        std::vector<TDamageReport> reports;
        ASSERT_NO_THROW(reports = OpenTraced(xls, FileBytes(stream, data)));
        EXPECT_TRUE(Told(reports, 0x00E0, static_cast<int64_t>(xf.Pos),
                         ("its fill pattern " + std::to_string(pattern) + " is none the format has").c_str()));
        for (int32_t i = 0; i < xls.FormatCount(); ++i) EXPECT_NE(xls.GetFormat(i).FillPattern.Pattern, fpGradient);
    }
}

// Faults of one kind are told once a sheet: those of another sheet get their own line, with its
// place.
TEST(DamagedRecords, OneReportPerKindAndSheet) {
    const TWorkbookStream stream = ReadWorkbookStream(DataDir() / "Biff" / "cut-whole.xls");
    std::vector<uint8_t> data = stream.Data;
    std::vector<size_t> cut;
    // The first NUMBER of the first two sheets, each 8 bytes longer than its fields.
    for (int32_t sheet = 0; sheet < 2; ++sheet) {
        const std::vector<TStreamRecord> records = SplitRecords(data);
        const TStreamRecord& bof = NthRecord(records, 0x0809, sheet + 1);
        const TStreamRecord* number = nullptr;
        for (const TStreamRecord& r : records)
            if (r.Id == 0x0203 && r.Pos > bof.Pos) {
                number = &r;
                break;
            }
        ASSERT_NE(number, nullptr);
        cut.push_back(number->Pos);
        std::vector<uint8_t> body(data.begin() + static_cast<long>(number->Pos + 4),
                                  data.begin() + static_cast<long>(number->Pos + 4 + number->Size));
        body.resize(body.size() + 8, 0);
        data = Replaced(data, *number, body);
    }
    TXlsFile xls;
    const std::vector<TDamageReport> reports = OpenTraced(xls, FileBytes(stream, data));
    std::vector<std::pair<int64_t, int32_t>> told;
    for (const TDamageReport& r : reports)
        if (r.RecordId == 0x0203) {
            told.emplace_back(r.Position, r.Sheet);
            EXPECT_EQ(r.Message.find("more damaged records"), std::string::npos) << r.Message;
        }
    const std::vector<std::pair<int64_t, int32_t>> expected = {{static_cast<int64_t>(cut[0]), 1},
                                                               {static_cast<int64_t>(cut[1]), 2}};
    EXPECT_EQ(told, expected);
}

// A changed byte that leaves a record naming what its workbook lacks, or stating a value the format
// has not: the chart keeps the record as it stands (the line format after an AXISLINEFORMAT of no
// axis line, a text linked to no part of the chart, a trendline series naming no parent, a value
// cached for a series the chart lacks), a WINDOW2 keeps its top-left cell outside the grid, a
// DATEMODE of 254 reads as 0, a COLINFO whose first column lies after its last is left out, and a
// compressed metafile that cannot be inflated keeps its stored bytes; each is told once with its
// record, position and sheet, and every cell keeps its value. Corpus workbooks, changed as the
// record sweep changes them.
TEST(DamagedRecords, ValuesNamingNothingAreTold) {
    TABULO_REQUIRE_CORPUS();
    struct TValueCase {
        const char* Folder;
        const char* File;
        uint16_t Id;     // the first record of this id is changed
        int32_t At;      // the offset of the byte inverted in its body
        uint16_t Told;   // the record the report names (its first of the stream), 0: the changed one
        int32_t Sheet;   // the sheet the report names (0: the workbook globals)
        const char* Text;
    };
    const TValueCase cases[] = {
        {"excel", "apachepoi_49096.xls", 0x1021, 0, 0, 1, "it names line 254, which is none of an axis's lines"},
        {"excel", "apachepoi_15573.xls", 0x1021, 1, 0, 2, "it names line 65281, which is none of an axis's lines"},
        {"excel", "apachepoi_26100.xls", 0x1027, 1, 0, 1, "links its text to object 65283, which is no part of a chart"},
        {"excel", "apachepoi_44010-TwoCharts.xls", 0x1027, 0, 0, 2, "links its text to object 254"},
        {"excel", "apachepoi_26100.xls", 0x104A, 1, 0, 1, "it names series 65281 as the parent of its series"},
        {"excel", "apachepoi_15573.xls", 0x0203, 2, 0, 2, "it caches a value of series 256, and its chart has 1 series"},
        {"excel", "apachepoi_testEXCEL_95.xls", 0x023E, 5, 0, 1, "its top-left cell, row 1 and column 65281, lies outside"},
        {"formats", "biff5-1904.xls", 0x0022, 0, 0, 0, "its value 254 is neither 0"},
        {"formats", "biff3.xls", 0x007D, 0, 0, 1, "its first column 255 lies after its last column 2: the record is left out"},
        {"excel", "apachepoi_27852.xls", 0x0809, 2, 0, 0, "names no kind of section: it reads as the BOF of the workbook globals"},
        {"excel", "apachepoi_SimpleWithImages.xls", 0x003C, 5353, 0x00EB, 0,
         "picture 3 of the picture store is a compressed metafile whose bytes cannot be inflated"},
    };
    for (const TValueCase& c : cases) {
        SCOPED_TRACE(c.File);
        const TWorkbookStream stream = ReadWorkbookStream(CorpusDir() / c.Folder / "files" / c.File);
        const std::vector<TStreamRecord> records = SplitRecords(stream.Data);
        const TStreamRecord& changed = NthRecord(records, c.Id, 0);
        const TStreamRecord& told = NthRecord(records, c.Told ? c.Told : c.Id, 0);
        ASSERT_LT(static_cast<size_t>(c.At), changed.Size);
        std::vector<uint8_t> data = stream.Data;
        data[changed.Pos + 4 + static_cast<size_t>(c.At)] ^= 0xFF;

        TXlsFile original, damaged;
        ASSERT_TRUE(OpenTraced(original, FileBytes(stream, stream.Data)).empty());
        std::vector<TDamageReport> reports;
        ASSERT_NO_THROW(reports = OpenTraced(damaged, FileBytes(stream, data)));
        EXPECT_EQ(CellsOf(damaged), CellsOf(original));
        int32_t ofRecord = 0;
        for (const TDamageReport& r : reports) {
            if (r.RecordId != told.Id) continue;
            ++ofRecord;
            EXPECT_EQ(r.Position, static_cast<int64_t>(told.Pos)) << r.Message;
            EXPECT_EQ(r.Sheet, c.Sheet) << r.Message;
            EXPECT_NE(r.Message.find(c.Text), std::string::npos) << r.Message;
        }
        EXPECT_EQ(ofRecord, 1);
    }
}

// The BOF after a chart object whose kind word is damaged still starts the object's chart: the
// model is the whole file's, and the BOF is told with its position and the sheet it lies in. A
// kind word naming another section keeps that section with the object, and the lost chart is told.
TEST(DamagedRecords, ChartObjectBofOfAnotherKindIsTold) {
    TABULO_REQUIRE_CORPUS();
    const TWorkbookStream stream = ReadWorkbookStream(CorpusDir() / "excel" / "files" / "apachepoi_SimpleChart.xls");
    const std::vector<TStreamRecord> records = SplitRecords(stream.Data);
    const TStreamRecord& chartBof = NthRecord(records, 0x0809, 2);
    auto dump = [](TXlsFile& file) {
        std::ostringstream out;
        DumpModel(file, u"", TModelDumpOptions{}, out);
        return out.str();
    };
    TXlsFile original;
    ASSERT_TRUE(OpenTraced(original, FileBytes(stream, stream.Data)).empty());
    const std::string whole = dump(original);
    struct TKindCase {
        uint16_t Kind;
        bool ChartKept;
        const char* Text;
    };
    const TKindCase cases[] = {
        {0x00DF, true, "names no kind of section after a chart object: it reads as the BOF of the object's chart"},
        {0x0010, false, "after a chart object names another kind of section: the object keeps that section"},
    };
    for (const TKindCase& c : cases) {
        SCOPED_TRACE(c.Kind);
        std::vector<uint8_t> data = stream.Data;
        data[chartBof.Pos + 4 + 2] = static_cast<uint8_t>(c.Kind & 0xFF);
        data[chartBof.Pos + 4 + 3] = static_cast<uint8_t>(c.Kind >> 8);
        TXlsFile damaged;
        std::vector<TDamageReport> reports;
        ASSERT_NO_THROW(reports = OpenTraced(damaged, FileBytes(stream, data)));
        EXPECT_EQ(CellsOf(damaged), CellsOf(original));
        if (c.ChartKept) EXPECT_EQ(dump(damaged), whole);
        else EXPECT_NE(dump(damaged), whole);
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].RecordId, 0x0809);
        EXPECT_EQ(reports[0].Position, static_cast<int64_t>(chartBof.Pos));
        EXPECT_EQ(reports[0].Sheet, 1);
        EXPECT_NE(reports[0].Message.find(c.Text), std::string::npos) << reports[0].Message;
    }
}

// A FORMULA whose typed result (bytes 12-13 at 0xFFFF) names a kind the format lacks at byte 6, or
// an error code of no error value at byte 8: the cell keeps its formula without a stored value,
// every other cell keeps its own, and the record is told with its position and sheet, once for the
// sheet however many of its formulas say so. Corpus workbooks, changed as the record sweep changes
// them.
TEST(DamagedRecords, UndefinedFormulaResultIsTold) {
    TABULO_REQUIRE_CORPUS();
    struct TResultCase {
        const char* File;
        uint8_t Kind;      // the typed result changed: the first FORMULAs holding one of this kind
        int32_t At;        // the byte inverted
        int32_t Changed;   // how many of them
        const char* Text;
    };
    const TResultCase cases[] = {
        {"apachepoi_49219.xls", 2, 8, 1, "stores an error result of code 232, which is no error value"},
        {"apachepoi_49219.xls", 2, 6, 2, "stores a result of kind 253, which the format does not define"},
        {"apachepoi_44891.xls", 3, 6, 1, "stores a result of kind 252, which the format does not define"},
    };
    for (const TResultCase& c : cases) {
        SCOPED_TRACE(std::string(c.File) + " kind " + std::to_string(c.Kind) + " at " + std::to_string(c.At));
        const TWorkbookStream stream = ReadWorkbookStream(CorpusDir() / "excel" / "files" / c.File);
        const std::vector<TStreamRecord> records = SplitRecords(stream.Data);
        std::vector<uint8_t> data = stream.Data;
        std::vector<const TStreamRecord*> changed;
        for (const TStreamRecord& r : records) {
            if (static_cast<int32_t>(changed.size()) == c.Changed) break;
            const uint8_t* body = stream.Data.data() + r.Pos + 4;
            if (r.Id == 0x0006 && r.Size >= 14 && body[12] == 0xFF && body[13] == 0xFF && body[6] == c.Kind) {
                data[r.Pos + 4 + static_cast<size_t>(c.At)] ^= 0xFF;
                changed.push_back(&r);
            }
        }
        ASSERT_EQ(static_cast<int32_t>(changed.size()), c.Changed);

        TXlsFile original, damaged;
        ASSERT_TRUE(OpenTraced(original, FileBytes(stream, stream.Data)).empty());
        std::vector<TDamageReport> reports;
        ASSERT_NO_THROW(reports = OpenTraced(damaged, FileBytes(stream, data)));
        TCells expected = CellsOf(original);
        const TCells after = CellsOf(damaged);
        for (const TStreamRecord* r : changed) {
            const uint8_t* body = stream.Data.data() + r->Pos + 4;
            const int32_t row = BitOps::GetWord(TByteSpan(body, 4), 0) + 1;
            const int32_t col = BitOps::GetWord(TByteSpan(body, 4), 2) + 1;
            EXPECT_GT(damaged.GetFormulaTokens(1, row, col)->Count(), 0) << "R" << row << "C" << col;
            expected.erase({1, row, col});
        }
        TCells rest = after;
        for (const TStreamRecord* r : changed) {
            const uint8_t* body = stream.Data.data() + r->Pos + 4;
            rest.erase({1, BitOps::GetWord(TByteSpan(body, 4), 0) + 1,
                        BitOps::GetWord(TByteSpan(body, 4), 2) + 1});
        }
        EXPECT_EQ(rest, expected);
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].RecordId, 0x0006);
        EXPECT_EQ(reports[0].Position, static_cast<int64_t>(changed[0]->Pos));
        EXPECT_EQ(reports[0].Sheet, 1);
        EXPECT_NE(reports[0].Message.find(c.Text), std::string::npos) << reports[0].Message;
        EXPECT_NE(reports[0].Message.find("keeps its formula without a stored value"), std::string::npos)
            << reports[0].Message;
    }
}

// Damage in the workbook globals after their sheet directory costs the globals from there at most:
// a record whose length is past the limit, one that runs past where the directory places the
// first sheet, or one that takes the globals' EOF in, so that the first sheet's BOF follows it,
// ends the globals there, told with the record and as the globals'; every sheet is read from its
// BOUNDSHEET with every cell. Damage before the directory still refuses the workbook, naming it.
TEST(DamagedRecords, DamageInTheGlobalsAfterTheDirectoryKeepsEverySheet) {
    const TWorkbookStream stream = ReadWorkbookStream(DataDir() / "Biff/cut-whole.xls");
    const std::vector<TStreamRecord> records = SplitRecords(stream.Data);
    TXlsFile whole;
    OpenTraced(whole, FileBytes(stream, stream.Data));
    const TCells wholeCells = CellsOf(whole);
    const TStreamRecord& firstSheet = NthRecord(records, 0x0809, 1);
    size_t eof = 0;
    while (records[eof + 1].Pos != firstSheet.Pos) ++eof;
    ASSERT_EQ(records[eof].Id, 0x000A);
    const TStreamRecord& last = records[eof - 1];
    const TStreamRecord& supbook = NthRecord(records, 0x01AE, 0);
    ASSERT_GT(supbook.Pos, NthRecord(records, 0x0085, 2).Pos);
    struct TCase {
        const TStreamRecord* Damaged;
        uint16_t Length;
        size_t Position;
        const char* Told;
    };
    const TCase cases[] = {
        {&supbook, 0xFFFF, supbook.Pos, "whose header or body cannot be read"},
        {&last, static_cast<uint16_t>(last.Size + 8), last.Pos, "where the first sheet begins; the workbook globals keep"},
        {&last, static_cast<uint16_t>(last.Size + 4), firstSheet.Pos, "begins the first sheet before the EOF of the globals"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Length);
        TXlsFile xls;
        std::vector<TDamageReport> reports;
        ASSERT_NO_THROW(reports = OpenTraced(xls, FileBytes(stream, LengthChangedInPlace(stream.Data, *c.Damaged, c.Length))));
        EXPECT_EQ(CellsOf(xls), wholeCells);
        bool told = false;
        for (const TDamageReport& r : reports) {
            EXPECT_EQ(r.Sheet, 0) << r.Message;
            told = told || (r.Position == static_cast<int64_t>(c.Position) && r.Message.find(c.Told) != std::string::npos);
        }
        EXPECT_TRUE(told);
    }
    // Before the directory the sheets' places are not known.
    const TStreamRecord& before = NthRecord(records, 0x0085, 0);
    const TStreamRecord& damaged = *(&before - 1);
    TXlsFile xls;
    try {
        OpenTraced(xls, FileBytes(stream, LengthChangedInPlace(stream.Data, damaged, 0xFFFF)));
        ADD_FAILURE() << "opened";
    } catch (const Exception& e) {
        EXPECT_NE(U8(e.Message()).find("stream position " + std::to_string(damaged.Pos)), std::string::npos)
            << U8(e.Message());
    }
}

// A length changed in place of a record of the globals before their directory, or of an object
// of a sheet's drawing, is mended where the records after another length keep their frame: by the
// fields of its kind (a BOF, an OBJ's subrecords, TABID's ids, the workbook's own SUPBOOK, a drawing
// group's escher container, the strings a shared string table counts), or by a length a few bytes
// off, the one after which most records keep their frame (a TABID of 6 bytes for 2 keeps it at 8
// as well, swallowing the record after it). The workbook keeps every cell, told with the record and
// its place.
TEST(DamagedRecords, LengthOffInTheGlobalsIsReadAsItsFields) {
    struct TCase {
        const char* File;
        uint16_t Id;
        int32_t Delta; // the new length less the old; INT32_MIN: 0
        const char* ReadAs = "it is read as";
    };
    const TCase cases[] = {
        {"Biff/lo-biff8.xls", 0x0809, -1},  {"Biff/lo-biff8.xls", 0x0809, +1},
        {"Biff/lo-biff8.xls", 0x0809, INT32_MIN}, {"Biff/lo-biff8.xls", 0x009C, INT32_MIN},
        {"Biff/lo-biff8.xls", 0x013D, +1},  {"Biff/lo-biff8.xls", 0x005C, INT32_MIN},
        {"Biff/lo-biff8.xls", 0x00E2, +4},  {"Charts/charts-libreoffice.xls", 0x01AE, +1},
        {"Charts/charts-libreoffice.xls", 0x00EB, +4}, {"Charts/charts-libreoffice.xls", 0x005D, INT32_MIN},
        {"Charts/charts-libreoffice.xls", 0x005D, -13},
        {"Biff/xlwt.xls", 0x00FC, INT32_MIN}, {"Charts/formatted-charts-libreoffice.xls", 0x00FC, INT32_MIN},
        {"Biff/xlwt.xls", 0x013D, INT32_MIN, "it is read as 2 bytes"}, {"Biff/xlwt.xls", 0x013D, +4, "it is read as 2 bytes"},
        {"Charts/charts-libreoffice.xls", 0x013D, +4, "it is read as 2 bytes"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.File) + " " + std::to_string(c.Id) + " " + std::to_string(c.Delta));
        const TWorkbookStream stream = ReadWorkbookStream(DataDir() / c.File);
        const std::vector<TStreamRecord> records = SplitRecords(stream.Data);
        TXlsFile whole;
        OpenTraced(whole, FileBytes(stream, stream.Data));
        const TStreamRecord& r = NthRecord(records, c.Id, 0);
        const auto length = static_cast<uint16_t>(c.Delta == INT32_MIN ? 0 : r.Size + c.Delta);
        TXlsFile xls;
        std::vector<TDamageReport> reports;
        ASSERT_NO_THROW(reports = OpenTraced(xls, FileBytes(stream, LengthChangedInPlace(stream.Data, r, length))));
        EXPECT_EQ(CellsOf(xls), CellsOf(whole));
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].RecordId, c.Id);
        EXPECT_EQ(reports[0].Position, static_cast<int64_t>(r.Pos));
        EXPECT_NE(reports[0].Message.find(c.ReadAs), std::string::npos) << reports[0].Message;
    }
}

// A length in a BIFF5/7 workbook's globals that takes the records after it off their frame before
// the sheet directory (where no BOUNDSHEET yet places a sheet) is found before the globals load:
// the damaged record is read at the length after which the records keep their frame to the
// globals' end and is told by its own id and position, whether its fields state that length (a
// BOF, CODEPAGE, FNGROUPCOUNT, EXTERNSHEET or NAME) or its kind has no rule (MMS, whose records
// after it begin with kinds of no name), and the workbook keeps every cell. An empty record one
// byte or four longer (the two toolbar records of no name, INTERFACEHDR, INTERFACEEND) is the
// damaged one, not the MMS before it grown over it, nor a header read inside the MMS; and an MMS
// one byte short is not one of the headers read off the frame after it.
TEST(DamagedRecords, LengthOffBeforeTheSheetDirectoryNamesTheDamagedRecord) {
    struct TCase {
        uint16_t Id;
        int32_t Nth;
        int32_t Length;
    };
    const TCase cases[] = {
        {0x0809, 0, 6}, {0x00C1, 0, 0}, {0x0042, 0, 3},  {0x009C, 0, 0},
        {0x0017, 0, 0}, {0x0017, 1, 7}, {0x0018, 0, 40}, {0x0018, 2, 8},
        {0x00E1, 0, 1}, {0x00BF, 0, 1}, {0x00C0, 0, 1},  {0x00E2, 0, 1},
        {0x00E2, 0, 4}, {0x00C1, 0, 1},
    };
    for (const char* file : {"Biff5Load/biff7.xls", "Biff5Load/biff7-chart.xls"}) {
        const TWorkbookStream stream = ReadWorkbookStream(DataDir() / file);
        const std::vector<TStreamRecord> records = SplitRecords(stream.Data);
        TXlsFile whole;
        OpenTraced(whole, FileBytes(stream, stream.Data));
        for (const TCase& c : cases) {
            SCOPED_TRACE(std::string(file) + " " + std::to_string(c.Id) + " " + std::to_string(c.Length));
            const TStreamRecord& r = NthRecord(records, c.Id, c.Nth);
            TXlsFile xls;
            std::vector<TDamageReport> reports;
            ASSERT_NO_THROW(reports = OpenTraced(
                                xls, FileBytes(stream, LengthChangedInPlace(stream.Data, r, static_cast<uint16_t>(c.Length)))));
            EXPECT_EQ(CellsOf(xls), CellsOf(whole));
            ASSERT_FALSE(reports.empty());
            EXPECT_EQ(reports[0].RecordId, c.Id);
            EXPECT_EQ(reports[0].Position, static_cast<int64_t>(r.Pos));
            EXPECT_NE(reports[0].Message.find("keep it to the globals' end"), std::string::npos) << reports[0].Message;
        }
    }
}

// A walk off the frame that meets a header of FILEPASS inside another record's body took the
// stream for an encrypted one: the globals were not searched for the damaged record, and a later
// mend named another. A FILEPASS after a record that does not stand as its fields state is none.
TEST(DamagedRecords, FilepassMetOffTheFrameIsNoEncryption) {
    const TWorkbookStream stream = ReadWorkbookStream(DataDir() / "Biff5Load/biff7.xls");
    const std::vector<TStreamRecord> records = SplitRecords(stream.Data);
    const TStreamRecord& end = NthRecord(records, 0x00E2, 0); // INTERFACEEND, no body
    // A number format's text holds what reads as a FILEPASS header where INTERFACEEND's stated
    // length takes the walk.
    constexpr uint16_t Stated = 526;
    const size_t at = end.Pos + 4 + Stated;
    const auto holder = std::find_if(records.begin(), records.end(),
                                     [&](const TStreamRecord& r) { return r.Pos + 4 <= at && at + 4 <= r.Pos + 4 + r.Size; });
    ASSERT_NE(holder, records.end());
    ASSERT_EQ(holder->Id, 0x041E);
    std::vector<uint8_t> data = stream.Data;
    const uint8_t filepass[] = {0x2F, 0x00, 0x06, 0x00};
    std::copy(std::begin(filepass), std::end(filepass), data.begin() + static_cast<long>(at));
    TXlsFile whole;
    OpenTraced(whole, FileBytes(stream, data));
    TXlsFile xls;
    std::vector<TDamageReport> reports;
    ASSERT_NO_THROW(reports = OpenTraced(xls, FileBytes(stream, LengthChangedInPlace(data, end, Stated))));
    EXPECT_EQ(CellsOf(xls), CellsOf(whole));
    EXPECT_TRUE(Told(reports, 0x00E2, static_cast<int64_t>(end.Pos), "keep it to the globals' end"));
}

// Damage inside a sheet costs that sheet at most, in a BIFF8 and a BIFF5 stream of three sheets:
// a header past the length limit ends the first sheet where it stands (the cells before it stay)
// and the later sheets are read where their BOUNDSHEET records place them; a cell record whose
// length is one byte off, or a second sheet's BOF of length 0, is read with the length of its
// fields, as the records after it keep their frame so; a BOF naming no kind of sheet reads as the
// worksheet its BOUNDSHEET names, and one of another version as one of the workbook's. Each is told
// with its record, and nothing else changes.
TEST(DamagedRecords, DamageInASheetCostsThatSheetAtMost) {
    for (const char* file : {"Biff/cut-whole.xls", "OldBiff/gnumeric_biff7.xls"}) {
        SCOPED_TRACE(file);
        const TWorkbookStream stream = ReadWorkbookStream(DataDir() / file);
        const std::vector<TStreamRecord> records = SplitRecords(stream.Data);
        TXlsFile whole;
        OpenTraced(whole, FileBytes(stream, stream.Data));
        const TCells wholeCells = CellsOf(whole);
        ASSERT_EQ(whole.SheetCount(), 3);
        const TStreamRecord& firstSheet = NthRecord(records, 0x0809, 1);
        const TStreamRecord& secondSheet = NthRecord(records, 0x0809, 2);
        // The first cell record of the first sheet, and the second one after it.
        const TStreamRecord* cell = nullptr;
        for (const TStreamRecord& r : records)
            if (r.Pos > firstSheet.Pos && (r.Id == 0x0203 || r.Id == 0x027E || r.Id == 0x00FD || r.Id == 0x0204)) {
                cell = &r;
                break;
            }
        ASSERT_NE(cell, nullptr);
        const TStreamRecord& later = *(cell + 2);
        const bool biff8 = secondSheet.Size == 16;
        struct TCase {
            const char* What;
            std::vector<uint8_t> Data;
            int32_t Id;
            size_t Position;
            const char* Told;
            bool FirstSheetWhole;
        };
        std::vector<TCase> cases;
        cases.push_back({"a header past the limit", LengthChangedInPlace(stream.Data, later, 0xFFFF), later.Id,
                         later.Pos, "sheet 1 keeps the records read before it", false});
        cases.push_back({"a cell one byte longer", LengthChangedInPlace(stream.Data, *cell, cell->Size + 1), cell->Id,
                         cell->Pos, "where its fields take", true});
        cases.push_back({"a BOF of length 0", LengthChangedInPlace(stream.Data, secondSheet, 0), 0x0809,
                         secondSheet.Pos, "the records after it from stream position", true});
        std::vector<uint8_t> kind = stream.Data;
        StoreUInt16LE(kind.data() + secondSheet.Pos + 6, 0x00CE);
        cases.push_back({"a BOF of no kind", kind, 0x0809, secondSheet.Pos, "reads as the worksheet its BOUNDSHEET", true});
        if (biff8) {
            std::vector<uint8_t> version = stream.Data;
            version[secondSheet.Pos + 5] ^= 0x01;
            cases.push_back({"a BOF of another version", version, 0x0809, secondSheet.Pos,
                             "reads as one of the workbook's version", true});
        }
        for (const TCase& c : cases) {
            SCOPED_TRACE(c.What);
            TXlsFile xls;
            std::vector<TDamageReport> reports;
            ASSERT_NO_THROW(reports = OpenTraced(xls, FileBytes(stream, c.Data)));
            EXPECT_TRUE(Told(reports, c.Id, static_cast<int64_t>(c.Position), c.Told));
            // A sheet's BOF is told as the sheet's record its BOUNDSHEET places there.
            for (const TDamageReport& r : reports)
                EXPECT_EQ(r.Sheet, r.Position == static_cast<int64_t>(secondSheet.Pos) ? 2 : 1) << r.Message;
            ASSERT_EQ(xls.SheetCount(), 3);
            const TCells cells = CellsOf(xls);
            if (c.FirstSheetWhole) {
                EXPECT_EQ(cells, wholeCells);
                continue;
            }
            // The first sheet keeps the cells before the damage, as they are; the others are whole.
            size_t before = 0;
            for (const auto& [where, value] : wholeCells) {
                if (std::get<0>(where) == 1) {
                    const auto kept = cells.find(where);
                    if (kept != cells.end()) EXPECT_EQ(kept->second, value);
                    before += kept != cells.end();
                } else {
                    EXPECT_EQ(cells.count(where), 1u);
                }
            }
            EXPECT_GE(before, 2u);
            for (const auto& [where, value] : cells) EXPECT_EQ(wholeCells.count(where), 1u);
        }
    }
}
