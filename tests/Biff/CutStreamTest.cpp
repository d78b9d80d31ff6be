// Workbook streams that end early (tests/data/Biff/make_cut_streams.py): wherever the stream stops,
// the workbook keeps every sheet before the cut and what of the cut sheet was read, and the load
// says so once, with the record, its stream position and the sheet in the report's fields and the
// sheets it leaves out named in its text. The whole workbook they were cut from opens with no
// report. scripts/biff-record-sweep.py --cuts cuts the corpus workbooks the same way.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "BiffTestUtil.h"
#include "Source/Core/Foundation/BitOps.h"
#include "Source/Core/Foundation/Streams.h"
#include "Source/Core/Foundation/Trace.h"
#include "Source/XlsAdapter/Biff/Ole2File.h"
#include "Source/XlsAdapter/WorkbookFile/XlsFile.h"
#include "common/TestUtil.h"

using namespace tabulo;
using namespace tabulo::test;

namespace cut_stream_test {

struct TReport {
    int32_t Record;
    int64_t Position;
    int32_t Sheet;
    std::string Message;
};

struct TLoaded {
    std::vector<std::pair<std::string, int32_t>> Sheets; // name, cells
    std::vector<TReport> Reports;
};

int32_t CellCount(TXlsFile& xls, int32_t sheet) {
    int32_t cells = 0;
    for (int32_t r = 1, rows = xls.RowCountOnSheet(sheet); r <= rows; ++r) cells += xls.ColCountInRowOnSheet(sheet, r);
    return cells;
}

TLoaded Load(const std::string& name, TXlsFile* opened = nullptr, const std::vector<uint8_t>* bytes = nullptr) {
    TLoaded loaded;
    TabuloTrace::OnError = [&](const TTabuloErrorInfo& info) {
        if (const auto* r = dynamic_cast<const TXlsDamagedRecordError*>(&info))
            loaded.Reports.push_back({r->RecordId, r->StreamPosition, r->SheetIndex, U8(r->Message())});
        else
            loaded.Reports.push_back({-1, -1, -1, U8(info.Message())});
    };
    TXlsFile local;
    TXlsFile& xls = opened ? *opened : local;
    try {
        if (bytes) {
            TMemoryStream stream(*bytes);
            xls.OpenStream(stream, TWorkbookFileFormat::Automatic);
        } else {
            xls.Open(DataDir() / "Biff" / name);
        }
    } catch (...) {
        TabuloTrace::OnError = nullptr;
        throw;
    }
    TabuloTrace::OnError = nullptr;
    for (int32_t s = 1; s <= xls.SheetCount(); ++s) loaded.Sheets.emplace_back(U8(xls.GetSheetName(s)), CellCount(xls, s));
    return loaded;
}

const std::vector<std::pair<std::string, int32_t>> AllSheets = {{"First", 400}, {"Second", 20}, {"Third", 21}};

// The whole workbook: its last formula (Third!B1, ="") has the empty string for its result, which
// no STRING record follows, and the stream ends right after the sheet's EOF.
TEST(CutStream, WholeWorkbookOpensWithNoReport) {
    TXlsFile xls;
    const TLoaded loaded = Load("cut-whole.xls", &xls);
    EXPECT_EQ(loaded.Sheets, AllSheets);
    EXPECT_TRUE(loaded.Reports.empty()) << loaded.Reports[0].Message;
    int32_t xf = -1;
    const TCellValue b1 = xls.GetCellValueOnSheet(3, 1, 2, xf);
    ASSERT_TRUE(b1.IsFormula());
    EXPECT_EQ(U8(b1.ToString()), "");
}

struct TCase {
    const char* File;
    std::vector<std::pair<std::string, int32_t>> Sheets;
    // The one report of the cut: its record, the stream position of the record's header, its
    // sheet (0: the globals) and a part of its text.
    int32_t Record;
    int64_t Position;
    int32_t Sheet;
    const char* Says;
};

// Stream positions in cut-whole.xls: Second's BOF at 7577, its A11 at 8147, Second's EOF at 8349,
// Third's BOF at 8353, its B1 (FORMULA) at 8733, WINDOW2 at 8762, EOF at 8784.
const std::vector<TCase>& Cases() {
    static const std::vector<TCase> cases = {
        // 2 bytes of Third's EOF header: every record of the sheet is there, the end is not.
        {"cut-header.xls", AllSheets, 0x023E, 8762, 3,
         "the stream ends 2 bytes into the header of the record after the WINDOW2 record (0x023E) at stream "
         "position 8762, before the EOF of sheet 3: the sheet keeps the records read before it"},
        {"cut-boundary.xls", AllSheets, 0x0006, 8733, 3,
         "the stream ends right after the FORMULA record (0x0006) at stream position 8733, before the EOF of sheet 3"},
        // Zeros after the cut up to the sector's end: they are no records. A15 holds 7 of its bytes
        // and zeros; A16 to A20 and B1 are lost.
        {"cut-padded.xls", {{"First", 400}, {"Second", 20}, {"Third", 15}}, 0x0000, 8643, 3,
         "the stream holds only zeros from stream position 8643 on, before the EOF of sheet 3"},
        {"cut-last-bof.xls", {{"First", 400}, {"Second", 20}, {"Third", 0}}, 0x000A, 8349, 3,
         "the stream ends 5 bytes into the body of the BOF record (0x0809) at stream position 8353, which begins "
         "sheet 3: the workbook keeps 2 of its 3 sheets; sheet 3 (\"Third\") is left out and stays as an empty "
         "sheet"},
        // Third's BOF keeps its version; its kind and the rest of the sector are zeros.
        {"cut-bof-kind.xls", {{"First", 400}, {"Second", 20}, {"Third", 0}}, 0x000A, 8349, 3,
         "the BOF record (0x0809) at stream position 8353, which begins sheet 3, names no kind of section and only "
         "zeros follow it: the stream was cut there: the workbook keeps 2 of its 3 sheets; sheet 3 (\"Third\") is "
         "left out"},
        // The older generations (gnumeric_biff7.xls: Third's BOF at 5050, Other's EOF at 5046;
        // biff4_styles.xls: its last FORMULA at 268, EOF at 304).
        {"cut-biff5-bof-kind.xls", {{"Data", 43}, {"Other", 5}, {"Third", 0}}, 0x000A, 5046, 3,
         "the BOF record (0x0809) at stream position 5050, which begins sheet 3, names no kind of section and only "
         "zeros follow it: the stream was cut there: the workbook keeps 2 of its 3 sheets; sheet 3 (\"Third\") is "
         "left out"},
        {"cut-biff5-last-bof.xls", {{"Data", 43}, {"Other", 5}, {"Third", 0}}, 0x000A, 5046, 3,
         "the stream ends 5 bytes into the body of the BOF record (0x0809) at stream position 5050, which begins "
         "sheet 3: the workbook keeps 2 of its 3 sheets; sheet 3 (\"Third\") is left out"},
        {"cut-biff4-header.xls", {{"cut-biff4-header", 5}}, 0x0406, 268, 1,
         "the stream ends 2 bytes into the header of the record after the FORMULA record (0x0406) at stream "
         "position 268, before the EOF of sheet 1: the sheet keeps the records read before it"},
        {"cut-biff4-padded.xls", {{"cut-biff4-padded", 5}}, 0x0000, 304, 1,
         "the stream holds only zeros from stream position 304 on, before the EOF of sheet 1"},
        // The stream ends inside the chart's records: the sheet keeps its cells and the charts
        // before.
        {"cut-chart.xls", {{"Data", 24}}, 0x1002, 5234, 1,
         "the stream ends 2 bytes into the header of the record after the CHART record (0x1002) at stream "
         "position 5234, inside an embedded chart of sheet 1"},
    };
    return cases;
}

TEST(CutStream, KeepsWhatCameBeforeTheCutAndSaysWhere) {
    for (const TCase& c : Cases()) {
        SCOPED_TRACE(c.File);
        const TLoaded loaded = Load(c.File);
        EXPECT_EQ(loaded.Sheets, c.Sheets);
        std::vector<const TReport*> cut;
        for (const TReport& r : loaded.Reports)
            if (r.Message.find("the stream ") != std::string::npos && r.Message.find("the stream ends 2 bytes into a body") == std::string::npos)
                cut.push_back(&r);
        ASSERT_EQ(cut.size(), 1u);
        EXPECT_EQ(cut[0]->Record, c.Record);
        EXPECT_EQ(cut[0]->Position, c.Position);
        EXPECT_EQ(cut[0]->Sheet, c.Sheet);
        EXPECT_NE(cut[0]->Message.find(c.Says), std::string::npos) << cut[0]->Message;
    }
}

// A cut inside the second of three sheets: the cell the end cuts is left out, and the report of the
// end names the sheet it leaves out.
TEST(CutStream, NamesTheSheetsLeftOut) {
    const TLoaded loaded = Load("cut-second.xls");
    EXPECT_EQ(loaded.Sheets,
              (std::vector<std::pair<std::string, int32_t>>{{"First", 400}, {"Second", 10}, {"Third", 0}}));
    // Two reports, in whichever order the load hands them over: the cut record's and the end's.
    ASSERT_EQ(loaded.Reports.size(), 2u);
    const bool recordFirst = loaded.Reports[0].Message.find("cannot be read whole") != std::string::npos;
    const auto& record = loaded.Reports[recordFirst ? 0 : 1];
    const auto& end = loaded.Reports[recordFirst ? 1 : 0];
    EXPECT_EQ(record.Record, 0x0203);
    EXPECT_EQ(record.Position, 8147);
    EXPECT_NE(record.Message.find("cannot be read whole"), std::string::npos) << record.Message;
    EXPECT_EQ(end.Sheet, 2);
    EXPECT_NE(end.Message.find("the stream ends inside the NUMBER record (0x0203) at stream position "
                               "8147, before the EOF of sheet 2: the sheet keeps the records read before "
                               "it; the workbook keeps 2 of its 3 sheets; sheet 3 (\"Third\") is left out and "
                               "stays as an empty sheet"),
              std::string::npos)
        << end.Message;
}

// A NAME whose record ends right after its text, its token length still stating the tokens: the
// name keeps its place without a formula, and the report names the record, its place and the name.
TEST(CutStream, NameCutAfterItsTextIsTold) {
    TXlsFile xls;
    const TLoaded loaded = Load("cut-name.xls", &xls);
    EXPECT_EQ(loaded.Sheets, AllSheets);
    ASSERT_EQ(xls.NamedRangeCount(), 2);
    EXPECT_EQ(U8(xls.GetNamedRangeByIndex(1).Name), "Kept");
    EXPECT_EQ(U8(xls.GetNamedRangeByIndex(1).RangeFormula), "=First!$A$1");
    EXPECT_EQ(U8(xls.GetNamedRangeByIndex(2).Name), "Lost");
    EXPECT_EQ(U8(xls.GetNamedRangeByIndex(2).RangeFormula), "");
    ASSERT_EQ(loaded.Reports.size(), 1u);
    EXPECT_EQ(loaded.Reports[0].Record, 0x0018);
    EXPECT_EQ(loaded.Reports[0].Position, 667);
    EXPECT_EQ(loaded.Reports[0].Sheet, 0);
    EXPECT_NE(loaded.Reports[0].Message.find("holds 19 bytes and ends before the 7 bytes of formula its token length "
                                             "states: the name \"Lost\" keeps its place without a formula"),
              std::string::npos)
        << loaded.Reports[0].Message;
}

// The workbook stream of a fixture and the stream positions of its BOF records.
std::vector<uint8_t> WorkbookStream(const char* file, const char16_t* name, std::vector<int64_t>& bofs) {
    TMemoryStream input(ReadFileBytes(DataDir() / file));
    TOle2File ole(input);
    ole.SelectStream(name);
    std::vector<uint8_t> stream(static_cast<size_t>(ole.StreamSize()));
    ole.Read(stream.data(), ole.StreamSize());
    for (size_t pos = 0; pos + 4 <= stream.size(); pos += 4 + LoadUInt16LE(stream.data() + pos + 2))
        if (LoadUInt16LE(stream.data() + pos) == 0x0809) bofs.push_back(static_cast<int64_t>(pos));
    return stream;
}

// A stream cut at the end of its workbook globals, just before their EOF, or inside the first
// sheet's BOF holds none of the sheets the globals name: they stay as empty sheets and the report
// names them, with the last record read, its place and the first sheet left out. A one-sheet
// BIFF5 workbook (Gnumeric) and the three-sheet BIFF8 one the cuts above come from.
TEST(CutStream, AStreamCutBeforeItsFirstSheetKeepsTheSheetsEmpty) {
    const struct {
        const char* File;
        const char16_t* Stream;
        std::vector<std::string> Sheets;
        const char* LeftOut;
    } books[] = {
        {"Biff/gnumeric-biff7.xls", u"Book", {"PLOTBASE"},
         "the workbook keeps 0 of its 1 sheets; sheet 1 (\"PLOTBASE\") is left out and stays as an empty sheet"},
        {"Biff/cut-whole.xls", u"Workbook", {"First", "Second", "Third"},
         "the workbook keeps 0 of its 3 sheets; sheets 1-3 (\"First\", \"Second\", \"Third\") are left out and stay "
         "as empty sheets"},
    };
    for (const auto& book : books) {
        std::vector<int64_t> bofs;
        const std::vector<uint8_t> whole = WorkbookStream(book.File, book.Stream, bofs);
        ASSERT_GE(bofs.size(), 2u) << book.File;
        const int64_t globalsEof = bofs[1] - 4;
        const struct {
            const char* Label;
            int64_t CutAt;
            int32_t Record; // the last record read, and its place
            int64_t Position;
            int32_t Sheet;
            const char* Says;
        } cuts[] = {
            {"after the globals", bofs[1], 0x000A, globalsEof, 1, "the stream ends right after the EOF record (0x000A)"},
            {"inside the first BOF", bofs[1] + 4 + 5, 0x000A, globalsEof, 1,
             "the stream ends 5 bytes into the body of the BOF record (0x0809)"},
            {"before the globals' EOF", globalsEof, -1, -1, 0, "before the EOF of the workbook globals"},
        };
        for (const auto& cut : cuts) {
            const std::string what = std::string(book.File) + ", cut " + cut.Label;
            const std::vector<uint8_t> stream(whole.begin(), whole.begin() + cut.CutAt);
            const std::vector<uint8_t> file = BuildFile({{book.Stream, stream}}).Bytes();
            const TLoaded loaded = Load(book.File, nullptr, &file);
            std::vector<std::pair<std::string, int32_t>> empty;
            for (const std::string& name : book.Sheets) empty.emplace_back(name, 0);
            EXPECT_EQ(loaded.Sheets, empty) << what;
            ASSERT_EQ(loaded.Reports.size(), 1u) << what;
            const TReport& r = loaded.Reports[0];
            if (cut.Record >= 0) {
                EXPECT_EQ(r.Record, cut.Record) << what;
                EXPECT_EQ(r.Position, cut.Position) << what;
            } else {
                // The record before the globals' EOF.
                EXPECT_GT(r.Record, 0) << what;
                EXPECT_LT(r.Position, globalsEof) << what;
            }
            EXPECT_EQ(r.Sheet, cut.Sheet) << what;
            EXPECT_NE(r.Message.find(cut.Says), std::string::npos) << what << ": " << r.Message;
            EXPECT_NE(r.Message.find(book.LeftOut), std::string::npos) << what << ": " << r.Message;
        }
    }
}

} // namespace cut_stream_test
