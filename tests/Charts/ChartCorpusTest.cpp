// The charts of the corpus: every chart block of every BIFF8 file loads into a record tree that
// equals an independent walk of the workbook stream (tests/Charts/chart_walk.py, olefile), and the
// series caches after each block land in the chart's series data.
#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <sstream>

#include "BiffLoad/BiffLoadTestUtil.h"
#include "Source/XlsAdapter/Charts/ChartSummary.h"
#include "Source/XlsAdapter/Drawing/MsObj.h"
#include "Source/XlsAdapter/Drawing/Drawing.h"
#include "Source/XlsAdapter/Model/Sheet.h"
#include "common/TestUtil.h"

// The loading helpers of the BiffLoad tests, compiled into this executable too.
#include "BiffLoad/BiffLoadTestUtil.cpp" // NOLINT(bugprone-suspicious-include)

using namespace tabulo;

namespace {

// A chart block as the walk prints it: "r ID DEPTH" per record and "s DIMENSION CELLS" per SIINDEX.
struct TBlock {
    std::vector<std::string> Lines;
};

// The walk's lines of each file, from one run over all of them: the interpreter's start costs more
// than the walk of most workbooks.
std::map<std::filesystem::path, std::vector<std::string>> WalkLines(const std::vector<std::filesystem::path>& files,
                                                                    bool objects) {
    std::vector<std::string> args;
    if (objects) args.push_back("--objects");
    for (const auto& file : files) args.push_back(file.string());
    std::map<std::filesystem::path, std::vector<std::string>> lines;
    std::istringstream in(test::RunPython("tests/Charts/chart_walk.py", args));
    std::vector<std::string>* current = nullptr;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("file ", 0) == 0)
            current = &lines[line.substr(5)];
        else if (current)
            current->push_back(line);
    }
    return lines;
}

std::vector<TBlock> Blocks(const std::vector<std::string>& lines) {
    std::vector<TBlock> blocks;
    for (const auto& line : lines) {
        if (line == "block")
            blocks.emplace_back();
        else if (!blocks.empty())
            blocks.back().Lines.push_back(line);
    }
    return blocks;
}

std::vector<TBlock> Walk(const std::filesystem::path& file) { return Blocks(WalkLines({file}, false)[file]); }

void Flatten(const TChartRecordList& list, int32_t depth, std::vector<std::string>& out) {
    for (const auto& r : list) {
        // A block's BEGIN and END stand one level below the record that owns it.
        out.push_back("r " + std::to_string(r->GetId()) + " " + std::to_string(depth));
        const auto* chart = dynamic_cast<const TChartBaseRecord*>(r.get());
        if (chart && chart->Children) Flatten(*chart->Children, depth + 1, out);
    }
}

// The model's chart sections in file order: chart sheets, and embedded charts in drawing order.
void CollectCharts(const TDrawing* drawing, std::vector<const TTbuChart*>& out) {
    for (const TDrawingClient& client : DrawingClients(drawing)) {
        const auto* raw = dynamic_cast<const TMsObj*>(client.Record->ClientData.get());
        if (!raw || !raw->GetChart()) continue;
        out.push_back(raw->GetChart());
        // An embedded chart's own drawing may hold charts too.
        CollectCharts(raw->GetChart()->Drawing.get(), out);
    }
}

std::vector<const TTbuChart*> ModelCharts(TWorkbook& book) {
    std::vector<const TTbuChart*> out;
    for (int32_t s = 0; s < book.Sheets().Count(); ++s) {
        TSheet* sheet = book.Sheets()[s];
        if (const auto* chart = dynamic_cast<const TTbuChart*>(sheet)) out.push_back(chart);
        CollectCharts(sheet->Drawing.get(), out);
    }
    return out;
}

std::vector<std::string> ModelLines(const TTbuChart& chart) {
    std::vector<std::string> lines;
    Flatten(*chart.ChartDef->RecordList, 0, lines);
    for (const auto& s : chart.SeriesData->SIIndexes)
        lines.push_back("s " + std::to_string(s->Dimension) + " " + std::to_string(s->Cells.CellCount()));
    return lines;
}

} // namespace

TEST(ChartCorpus, TreesAndSeriesCachesEqualTheStreamWalk) {
    TABULO_REQUIRE_CORPUS();
    int files = 0, blocks = 0, equal = 0, sheets = 0, embedded = 0;
    int64_t records = 0, series = 0;
    std::vector<std::filesystem::path> biff8;
    for (const auto& file : test::CorpusXlsFiles())
        if (test::IsBiff8File(file)) biff8.push_back(file);
    auto walks = WalkLines(biff8, false);
    for (const auto& file : biff8) {
        const std::vector<TBlock> walk = Blocks(walks[file]);
        if (walk.empty()) continue;
        ++files;
        auto book = test::LoadXls(file);
        const auto charts = ModelCharts(*book->Workbook);
        ASSERT_EQ(charts.size(), walk.size()) << file.filename();
        int64_t fileRecords = 0, fileSeries = 0;
        for (size_t i = 0; i < charts.size(); ++i) {
            ++blocks;
            (charts[i]->Embedded ? embedded : sheets)++;
            std::vector<std::string> model = ModelLines(*charts[i]);
            // The walk lists the caches the file has; the model adds the empty dimensions it lacks.
            std::vector<std::string> expected = walk[i].Lines;
            int siindexes = 0;
            for (const auto& l : expected) siindexes += l[0] == 's';
            for (int d = 1; d <= 3 && siindexes < 3; ++d) {
                bool has = false;
                for (const auto& l : expected) has |= l.rfind("s " + std::to_string(d) + " ", 0) == 0;
                if (!has) expected.push_back("s " + std::to_string(d) + " 0");
            }
            if (model == expected) ++equal;
            else ADD_FAILURE() << file.filename() << " block " << i;
            const TChartSummary summary = SummarizeChart(*charts[i], -1);
            fileRecords += summary.Records;
            fileSeries += static_cast<int64_t>(summary.Series.size());
        }
        records += fileRecords;
        series += fileSeries;
        std::cout << file.filename().string() << ": " << charts.size() << " blocks, " << fileRecords << " records, "
                  << fileSeries << " series\n";
    }
    std::cout << files << " files, " << blocks << " chart blocks (" << sheets << " chart sheets, " << embedded
              << " embedded), " << records << " records, " << series << " series; equal to the walk: " << equal
              << "\n";
    EXPECT_EQ(files, 8);
    EXPECT_EQ(blocks, 18);
    EXPECT_EQ(sheets, 2);
    EXPECT_EQ(series, 34);
    EXPECT_EQ(equal, blocks);
}

namespace {

int64_t DrawingObjects(const TSheet& sheet) {
    return static_cast<int64_t>(DrawingClients(sheet.Drawing.get()).size());
}

std::filesystem::path LibreOfficeFixture() { return test::DataDir() / "Charts" / "charts-libreoffice.xls"; }

} // namespace

// Embedded charts become sections of their own, and the drawing that holds them keeps every
// object of the sheet: as many as the sheet has OBJ and TXO records outside nested substreams.
TEST(ChartCorpus, HostDrawingsKeepEveryObject) {
    TABULO_REQUIRE_CORPUS();
    std::vector<std::filesystem::path> files = {LibreOfficeFixture()};
    for (const auto& file : test::CorpusXlsFiles())
        if (test::IsBiff8File(file)) files.push_back(file);
    int sheets = 0;
    auto walks = WalkLines(files, false), objects = WalkLines(files, true);
    for (const auto& file : files) {
        if (Blocks(walks[file]).empty()) continue;
        auto book = test::LoadXls(file);
        std::string text;
        for (const auto& line : objects[file]) text += line + "\n";
        std::istringstream in(text);
        for (std::string tag; in >> tag;) {
            int32_t substream = 0;
            int64_t count = 0;
            in >> substream >> count;
            ASSERT_LE(substream, book->Workbook->Sheets().Count()) << file.filename();
            const TSheet& sheet = *book->Workbook->Sheets()[substream - 1];
            if (sheet.IsChart()) continue;
            ++sheets;
            EXPECT_EQ(DrawingObjects(sheet), count) << file.filename() << " sheet " << substream;
        }
    }
    EXPECT_GE(sheets, 8);
}

// A second writer: xlsxwriter charts saved by LibreOffice (tests/data/Charts/make_chart_fixture.py).
TEST(ChartCorpus, LibreOfficeChartsLinkTheirTrendlineSeries) {
    auto book = test::LoadXls(LibreOfficeFixture());
    const auto charts = ModelCharts(*book->Workbook);
    const auto walk = Walk(LibreOfficeFixture());
    ASSERT_EQ(charts.size(), 9u);
    ASSERT_EQ(walk.size(), 9u);
    int series = 0, trendlines = 0, serRecords = 0;
    for (size_t i = 0; i < charts.size(); ++i) {
        EXPECT_EQ(charts[i]->Embedded, 1);
        for (const auto& l : walk[i].Lines) serRecords += l.rfind("r 4099 ", 0) == 0;
        const TChartSummary s = SummarizeChart(*charts[i], -1);
        for (const auto& x : s.Series) {
            if (x.Parent < 0) {
                ++series;
                EXPECT_NE(x.Values.Formula, nullptr);
            } else {
                ++trendlines;
                EXPECT_EQ(s.Series[static_cast<size_t>(x.Parent)].Parent, -1);
            }
        }
        // The cache keeps the top-level series only.
        EXPECT_EQ(charts[i]->ChartDef->GetChartCache().Series.Count(),
                  static_cast<int32_t>(s.Series.size()) - static_cast<int32_t>(std::count_if(
                      s.Series.begin(), s.Series.end(), [](const auto& x) { return x.Parent >= 0; })));
    }
    EXPECT_TRUE(book->Workbook->Sheets()[0]->HasCharts());
    EXPECT_EQ(serRecords, 18);
    EXPECT_EQ(series, 15);
    EXPECT_EQ(trendlines, 3);
}
