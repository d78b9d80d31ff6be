// Records cut from workbooks that LibreOffice and Gnumeric wrote (tests/data/Model, made by
// make_fixtures.py): the model's records read what xlrd reads from the same files, and write
// them back byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Source/XlsAdapter/Model/ColInfo.h"
#include "Source/XlsAdapter/Model/DataStream.h"
#include "Source/XlsAdapter/Model/OutlineRecords.h"
#include "Source/XlsAdapter/Model/RowRecords.h"
#include "Source/XlsAdapter/Model/SaveData.h"
#include "Source/XlsAdapter/Model/SheetDirectory.h"
#include "Source/XlsAdapter/Model/Window.h"
#include "Source/XlsAdapter/Model/WorkbookWindow.h"
#include "Model/ModelTestUtil.h"
#include "common/TestUtil.h"

using namespace tabulo;

namespace {

using test::TRawRecord;

// Fixture names come without an extension. A file that can't be opened gives no records, and the
// test then stops at its sheet count.
std::vector<TRawRecord> ReadOracleRecords(const std::string& name) { return test::ReadModelRecords(name + ".records"); }

// Blank lines are dropped, so they don't count in the comparison. The order of the others does,
// because the test compares this vector with the one from Describe.
std::vector<std::string> ReadExpected(const std::string& name) {
    std::ifstream f(test::DataDir() / "Model" / (name + ".expected"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(f, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

// Reads a 16-bit value, low byte first. There is no bounds check, so o + 1 must lie inside the
// body.
uint16_t Word(const std::vector<uint8_t>& d, size_t o) { return static_cast<uint16_t>(d[o] | (d[o + 1] << 8)); }

// File XF numbers of a BIFF8 file whose style XFs come first, as the cell-XF indexes a load
// gives them.
// The cell-XF index a load gives each file XF number: style and cell XFs may be mixed in a file
// and are split into two lists.
class TFileXFMap : public ICellXFMap {
public:
    // The position in this vector is the file XF number, so there is one entry per XF record,
    // style XFs included.
    std::vector<int32_t> CellIndex; // -1 for style XFs
    int32_t StyleCount = 0;
    int32_t GetCellXFIndex(int32_t fileXF) const override {
        // Number 0 and numbers past the last XF give cell XF 0. A style XF gives 0 as well,
        // because its -1 is raised by the max below.
        if (fileXF <= 0 || fileXF >= static_cast<int32_t>(CellIndex.size())) return 0;
        return std::max(CellIndex[static_cast<size_t>(fileXF)], 0);
    }
    void Add(bool isStyle) {
        if (isStyle) {
            CellIndex.push_back(-1);
            ++StyleCount;
        } else {
            // The size before the push is this XF's file number; taking off the style XFs seen so
            // far leaves its place among the cell XFs. For style, style, cell, style, cell the
            // entries are -1, -1, 0, -1, 1.
            CellIndex.push_back(static_cast<int32_t>(CellIndex.size()) - StyleCount);
        }
    }
};

struct TSheetModel {
    TColInfoRleList Columns{16384};
    std::map<int32_t, TRecordPtr<TRowRecord>> Rows;
    TRecordPtr<TDefaultRowHeightRecord> DefaultRowHeight;
    TRecordPtr<TGutsRecord> Guts;
    TWindow Window;
    // A save doesn't write in id order, so ExpectedWindowImage picks the ids one by one. Records
    // sharing an id, such as several selections, stay in file order.
    std::map<uint16_t, std::vector<TRawRecord>> WindowRecords; // as the file has them, by id

    // The window records in the order a save writes them: WINDOW2, PLV, SCL, PANE, then the
    // selections of the panes the window keeps (a frozen window only its main pane's).
    std::vector<uint8_t> ExpectedWindowImage() {
        // Looking up an id the sheet lacks adds an empty entry to the map, which contributes no
        // bytes. This is also why the method can't be const.
        std::vector<uint8_t> image;
        auto add = [&](const TRawRecord& r) {
            const auto i = r.Image();
            image.insert(image.end(), i.begin(), i.end());
        };
        for (uint16_t id : {TWindow2Record::Biff8Id, TPlvRecord::RecordId, TSCLRecord::RecordId, TPaneRecord::Biff8Id})
            for (const auto& r : WindowRecords[id]) add(r);
        // The first body byte of a selection record is its pane number. Selections are grouped in
        // this pane order, whatever order the file had them in.
        for (int pane : {3, 1, 2, 0}) {
            bool kept;
            // A frozen window keeps the selections of its main pane alone, and none if it has no
            // pane record. An unfrozen one keeps those of the panes that exist, which without a
            // pane record is just pane 3.
            if (Window.IsFrozen())
                kept = Window.Pane && Window.Pane->MainPane() == pane;
            else
                kept = Window.Pane ? Window.Pane->PaneExists(pane) : pane == 3;
            for (const auto& r : WindowRecords[TBiff8SelectionRecord::RecordId])
                if (kept && r.Body[0] == pane) add(r);
        }
        return image;
    }
};

struct TBookModel {
    TBoundSheetList Directory;
    TRecordPtr<TWindow1Record> Window1;
    std::vector<std::unique_ptr<TSheetModel>> Sheets;
    TFileXFMap XFMap;
    std::vector<uint8_t> TabIdImage;
    int32_t RoundTrips = 0;
};

// Saves the record and compares it with the file's bytes, header included; the 4 added to the body
// size is that header. The expectations don't stop the test, so RoundTrips counts the comparisons
// made, not the ones that matched.
void ExpectSameBytes(const TBaseRecord& r, const TRawRecord& raw, TBookModel& book, const char* what) {
    TMemoryDataStream out;
    r.SaveToStream(out, TSaveData{}, 0);
    EXPECT_EQ(out.Data(), raw.Image()) << what;
    EXPECT_EQ(r.TotalSize(), static_cast<int32_t>(raw.Body.size() + 4)) << what;
    ++book.RoundTrips;
}

// Walks the records once, in file order. The first 0x0809 record opens section 0, the workbook's
// own, and each later one opens a new sheet. XF records have to come before the rows and columns
// that refer to them, since XFMap is filled during the same pass.
void Load(const std::string& name, TBookModel& book) {
    int section = -1;
    for (const TRawRecord& raw : ReadOracleRecords(name)) {
        if (raw.Id == 0x0809) {
            ++section;
            if (section > 0) book.Sheets.push_back(std::make_unique<TSheetModel>());
            continue;
        }
        // Skipping everything before the first section also ensures that book.Sheets.back() below
        // has a sheet to return.
        if (raw.Id == 0x000A || section < 0) continue;
        if (section == 0) {
            switch (raw.Id) {
            case TBoundSheetRecord::RecordId: {
                // BOUNDSHEET names the sheets; its position is that of the sheet's BOF.
                auto r = TBoundSheetRecord::CreateFromBiff(raw.Body);
                // The comparison has to come before the directory takes ownership of the record.
                ExpectSameBytes(*r, raw, book, "BOUNDSHEET");
                book.Directory.Add(std::move(r));
                break;
            }
            case TWindow1Record::RecordId: {
                book.Window1 = MakeRecord<TWindow1Record>(raw.Id, raw.Body);
                // A window stored with no width or height is written with 1 for them.
                TRawRecord expected = raw;
                // The word is zero here, so setting its low byte is enough to make it 1.
                for (size_t o : {4, 6})
                    if (Word(expected.Body, o) == 0) expected.Body[o] = 1;
                ExpectSameBytes(*book.Window1, expected, book, "WINDOW1");
                break;
            }
            case TTabIdRecord::RecordId:
                book.Directory.LoadTabIds(TTabIdRecord(raw.Id, raw.Body));
                // The tab ids are saved by the directory and not by a record, so the image is kept
                // until the test calls SaveTabIds.
                book.TabIdImage = raw.Image();
                break;
            case TBookExtRecord::RecordId:
                ExpectSameBytes(TBookExtRecord(raw.Id, raw.Body), raw, book, "BOOKEXT");
                break;
            case TRecalcIdRecord::RecordId:
                ExpectSameBytes(TRecalcIdRecord(raw.Id, raw.Body), raw, book, "RECALCID");
                break;
            case 0x00E0: // XF
                // Bit 0x0004 of this word marks a style XF. Add numbers the XFs by order of call,
                // so each XF record must reach it exactly once and in file order.
                book.XFMap.Add((Word(raw.Body, 4) & 0x0004) != 0);
                break;
            }
            continue;
        }
        TSheetModel& sheet = *book.Sheets.back();
        switch (raw.Id) {
        case 0x007D: { // COLINFO
            const auto& d = raw.Body;
            // Columns aren't compared byte for byte; they are checked through the runs that
            // Describe lists. The XF number is translated from the file's numbering to the cell-XF
            // index first.
            sheet.Columns.AddRun(std::make_unique<TColInfo>(Word(d, 0), true, Word(d, 8),
                                                            book.XFMap.GetCellXFIndex(Word(d, 6)), Word(d, 4), Word(d, 2)));
            break;
        }
        case TRowRecord::RecordId: {
            auto r = TRowRecord::CreateFromBiff(raw.Body, &book.XFMap);
            TSaveData sd;
            // The row holds a cell-XF index, and the save needs the number of style XFs to turn it
            // back into a file number.
            sd.StyleXFCount = book.XFMap.StyleCount;
            TMemoryDataStream out;
            r->SaveRow(out, sd, Word(raw.Body, 2), Word(raw.Body, 4), Word(raw.Body, 0));
            // The save numbers cell XFs after all style XFs; a file that mixes them gets other
            // numbers for the same formats.
            const int32_t fileXF = Word(raw.Body, 14) & 0x0FFF;
            // With the XFs style, style, cell, style, cell, file XF 4 is cell XF 1 and is saved
            // after the three style XFs as 4 again. File XF 2 is cell XF 0 and would be saved as
            // 3, so its bytes can't match.
            if (!r->HasFormat() || sd.GetBiff8FromCellXF(r->XF) == fileXF) {
                EXPECT_EQ(out.Data(), raw.Image()) << "ROW " << Word(raw.Body, 0);
                ++book.RoundTrips;
            } else {
                EXPECT_EQ(std::vector<uint8_t>(out.Data().begin(), out.Data().end() - 2),
                          std::vector<uint8_t>(raw.Image().begin(), raw.Image().end() - 2));
            }
            // The map keeps rows in ascending order, which is the order Describe lists them in. A
            // second record for the same row replaces the first.
            sheet.Rows[Word(raw.Body, 0)] = std::move(r);
            break;
        }
        case TDefaultRowHeightRecord::RecordId:
            sheet.DefaultRowHeight = MakeRecord<TDefaultRowHeightRecord>(raw.Id, raw.Body, nullptr);
            ExpectSameBytes(*sheet.DefaultRowHeight, raw, book, "DEFAULTROWHEIGHT");
            break;
        case TGutsRecord::RecordId:
            sheet.Guts = MakeRecord<TGutsRecord>(raw.Id, raw.Body, nullptr);
            ExpectSameBytes(*sheet.Guts, raw, book, "GUTS");
            break;
        case TWindow2Record::Biff8Id:
            sheet.Window.Window2 = TWindow2Record::CreateFromData(raw.Id, raw.Body);
            ExpectSameBytes(*sheet.Window.Window2, raw, book, "WINDOW2");
            break;
        case TSCLRecord::RecordId:
            // SCL, PLV and selection records get no comparison of their own here; the test checks
            // them when it saves the whole window.
            sheet.Window.Scl = MakeRecord<TSCLRecord>(raw.Id, raw.Body);
            break;
        case TPlvRecord::RecordId:
            sheet.Window.Plv = MakeRecord<TPlvRecord>(raw.Id, raw.Body);
            break;
        case TPaneRecord::Biff8Id:
            sheet.Window.Pane = TPaneRecord::CreateFromData(raw.Id, raw.Body);
            ExpectSameBytes(*sheet.Window.Pane, raw, book, "PANE");
            break;
        case TBiff8SelectionRecord::RecordId:
            sheet.Window.Selection.LoadRecord(MakeRecord<TBiff8SelectionRecord>(raw.Id, raw.Body));
            break;
        default:
            // This continues the record loop, so records the model doesn't use never reach the
            // code below the switch.
            continue;
        }
        if (raw.Id == TWindow2Record::Biff8Id || raw.Id == TSCLRecord::RecordId || raw.Id == TPlvRecord::RecordId ||
            raw.Id == TPaneRecord::Biff8Id || raw.Id == TBiff8SelectionRecord::RecordId) {
            // The raw copy is what ExpectedWindowImage later builds the expected bytes from.
            sheet.WindowRecords[raw.Id].push_back(raw);
        }
    }
}

// Fills each %d in turn with the next value, then the first %s with the text. The text goes in
// last so that a %d inside it isn't taken for a placeholder.
std::string Fact(const char* format, std::initializer_list<long long> values, const std::string& text = {}) {
    std::string s = format;
    for (long long v : values) {
        const size_t at = s.find("%d");
        // The format needs at least one %d per value: without one, at is npos and replace throws
        // std::out_of_range.
        s.replace(at, 2, std::to_string(v));
    }
    const size_t at = s.find("%s");
    if (at != std::string::npos) s.replace(at, 2, text);
    return s;
}

// What the model says, in the lines xlrd wrote.
std::vector<std::string> Describe(TBookModel& book) {
    // For each sheet the lines go in a fixed order: sheet, window, pane, zoom, default row, column
    // runs, rows. The expected file must use the same order. Each sheet needs its WINDOW2 and
    // DEFAULTROWHEIGHT records, because both are dereferenced unconditionally.
    std::vector<std::string> lines;
    for (int32_t i = 0; i < static_cast<int32_t>(book.Sheets.size()); ++i) {
        TSheetModel& s = *book.Sheets[static_cast<size_t>(i)];
        const int visibility = book.Directory.BoundSheets.GetSheetVisible(i) == SheetVisible ? 0
                               : book.Directory.BoundSheets.GetSheetVisible(i) == SheetHidden ? 1
                                                                                              : 2;
        lines.push_back(Fact("sheet %d %s visibility=%d", {i, visibility}, test::U8(book.Directory.BoundSheets.GetSheetName(i))));
        // "%s" goes last in the text but first in the line.
        lines.back() = "sheet " + std::to_string(i) + " " + test::U8(book.Directory.BoundSheets.GetSheetName(i)) +
                       " visibility=" + std::to_string(visibility);
        const TWindow2Record& w = *s.Window.Window2;
        lines.push_back(Fact("window %d selected=%d active=%d gridlines=%d zeros=%d frozen=%d",
                             {i, w.GetSelected(), (w.GetOptions() & TWindow2Record::OptActive) != 0, w.GetShowGridLines(),
                              !w.GetHideZeros(), w.GetFrozen()}));
        // A sheet without a pane record is described with zeros throughout, while a missing SCL
        // record shows as -1 in the zoom line.
        const TPaneRecord* p = s.Window.Pane.get();
        lines.push_back(Fact("pane %d x=%d y=%d top=%d left=%d active=%d",
                             {i, p ? p->X : 0, p ? p->Y : 0, p ? p->TopRow : 0, p ? p->LeftCol : 0, p ? p->ActivePane : 0}));
        lines.push_back(Fact("zoom %d scl=%d normal=%d", {i, s.Window.Scl ? s.Window.Scl->GetZoom() : -1, w.NormalZoom}));
        lines.push_back(Fact("defaultrow %d height=%d hidden=%d",
                             {i, s.DefaultRowHeight->GetHeight(), (s.DefaultRowHeight->GetOptions() & 2) != 0}));
        // Column runs, compared on what xlrd reports (width, hidden, level).
        int32_t runStart = -1, runLast = -1;
        const TColInfo* runInfo = nullptr;
        // Writes the open run, if there is one, and closes it. A null runInfo means that no run is
        // open, so calling it twice in a row is harmless.
        auto flush = [&] {
            if (runInfo)
                lines.push_back(Fact("cols %d %d %d width=%d hidden=%d level=%d",
                                     {i, runStart, runLast, runInfo->Width, runInfo->IsHidden(), runInfo->GetOutlineLevel()}));
            runInfo = nullptr;
        };
        for (int32_t c = 0; c < 256; ++c) { // BIFF8 columns, as xlrd reports them
            const TColInfo* ci = s.Columns.Find(c);
            // Columns that differ only in format stay in one run, as the format isn't compared. If
            // columns 2 to 4 look alike and 5 has no info, column 5 flushes the run as 2 4 and
            // opens no new one.
            const bool same = ci && runInfo && c == runLast + 1 && ci->Width == runInfo->Width &&
                              ci->IsHidden() == runInfo->IsHidden() && ci->GetOutlineLevel() == runInfo->GetOutlineLevel();
            if (same) {
                runLast = c;
                continue;
            }
            flush();
            if (ci) {
                runInfo = ci;
                runStart = runLast = c;
            }
        }
        // A run that reaches column 255 has no later column to close it.
        flush();
        for (const auto& [row, r] : s.Rows)
            lines.push_back(Fact("row %d %d height=%d hidden=%d level=%d", {i, row, r->GetHeight(), r->IsHidden(), r->GetOutlineLevel()}));
    }
    return lines;
}

// The parameter is the base name shared by a fixture's .records and .expected files.
class OracleFiles : public ::testing::TestWithParam<std::string> {};

} // namespace

TEST_P(OracleFiles, RecordsReadWhatXlrdReadsAndSaveBack) {
    TBookModel book;
    Load(GetParam(), book);
    // This has to stop the test on failure, because the code below indexes Sheets[1].
    ASSERT_EQ(book.Sheets.size(), 5u);
    // Guards against a load that recognizes few records and so compares almost nothing.
    EXPECT_GT(book.RoundTrips, 20);
    TMemoryDataStream tabIds;
    book.Directory.SaveTabIds(tabIds);
    EXPECT_EQ(tabIds.Data(), book.TabIdImage);
    EXPECT_EQ(Describe(book), ReadExpected(GetParam()));

    // The sheet the application selects, found whatever the letter case.
    EXPECT_EQ(book.Directory.SheetNames.GetIndex(u"plotbase"), 1);
    ASSERT_NE(book.Window1, nullptr);
    EXPECT_EQ(book.Window1->GetActiveSheet(), 1);

    // The selection made on PLOTBASE: C4:D6 and F8, active cell C4 (LibreOffice drops the view
    // settings of the source and writes A1).
    if (GetParam() == "gnumeric") {
        auto ranges = book.Sheets[1]->Window.Selection.GetRanges(3);
        // Sorting by top row makes the comparison independent of the order in which the selection
        // keeps its ranges.
        std::sort(ranges.begin(), ranges.end(), [](auto& a, auto& b) { return a.Top < b.Top; });
        // Ranges count from 0, so C4:D6 is rows 3 to 5 and columns 2 to 3. The cell address below
        // counts from 1, so C4 is row 4, column 3.
        EXPECT_EQ(ranges, (std::vector<TXlsCellRange>{TXlsCellRange::Create(3, 2, 5, 3), TXlsCellRange::Create(7, 5, 7, 5)}));
        EXPECT_EQ(book.Sheets[1]->Window.Selection.GetActiveCell(3), TCellAddress::Create(4, 3));
    }

    // Each sheet's window saves back the records it was read from.
    for (const auto& sheet : book.Sheets) {
        TMemoryDataStream out;
        sheet->Window.SaveToStream(out, TSaveData{}, false);
        const auto expected = sheet->ExpectedWindowImage();
        EXPECT_EQ(out.Data(), expected);
        // The announced size must agree with the bytes actually written.
        EXPECT_EQ(sheet->Window.TotalSize(TSaveData{}, false), static_cast<int32_t>(expected.size()));
    }
}

INSTANTIATE_TEST_SUITE_P(Writers, OracleFiles, ::testing::Values("libreoffice", "gnumeric"));
