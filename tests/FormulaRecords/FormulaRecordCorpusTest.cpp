// The formula cells of the corpus workbooks, loaded record by record as the binary loader does:
// their cached results equal what python3-xlrd reads, and every formula renders as text once its
// shared, array and table records are attached.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <tuple>

#include "FormulaRecordTestUtil.h"
#include "Source/Core/Foundation/Streams.h"
#include "Source/XlsAdapter/Model/BiffStrings.h"
#include "Source/XlsAdapter/Model/EncryptionData.h"
#include "Source/XlsAdapter/Biff/Ole2File.h"
#include "Source/XlsAdapter/Biff/RecordStream.h"
#include "common/TestUtil.h"

namespace tabulo {
namespace {

using TCellKey = std::tuple<std::string, std::string, int32_t, int32_t>;

// Totals gathered over the whole corpus. Results is keyed by path, sheet name and zero-based row
// and column, the same key the Python side prints back. Formulas counts FORMULA records as they
// arrive, while Arrays and Tables count formula cells that carry such a record once their sheet is
// complete.
struct TCorpusFormulas {
    std::map<TCellKey, TSingleFormulaValue> Results;
    int32_t Formulas = 0;
    int32_t Shared = 0;
    int32_t Arrays = 0;
    int32_t Tables = 0;
    int32_t Unrendered = 0;
    std::vector<std::string> Failures;
};

// Writes each UTF-16 unit low byte first as four hex digits, so "A" (0x0041) gives "4100". In this
// form a tab or line break inside a text cannot upset the tab-separated lines it is compared with.
std::string Hex(const std::u16string& s) {
    std::string r;
    char buf[8];
    for (char16_t c : s) {
        snprintf(buf, sizeof buf, "%02x%02x", c & 0xFF, c >> 8);
        r += buf;
    }
    return r;
}

// Walks one workbook stream; each worksheet substream is loaded into its own cell list, in the
// way the binary loader hands FORMULA, SHRFMLA, ARRAY, TABLE and STRING records over.
void LoadFile(const std::filesystem::path& path, TCorpusFormulas& out) {
    TMemoryStream input(test::ReadFileBytes(path));
    TOle2File ole(input);
    if (!ole.TrySelectStream(u"Workbook", true)) return;
    TEncryptionData encryption;
    TBiffRecordStream rs(ole, encryption);
    rs.ReadHeader();
    std::vector<uint8_t> body;
    // depth counts the BOF records still open. substream starts at -1 so that the first outermost
    // BOF makes it 0, the workbook globals, and the sheets count from 1.
    int32_t id = 0, depth = 0, substream = -1;
    // Sheet names by the stream offset of their BOF: the substreams come in that order.
    std::map<uint32_t, std::string> sheetNames;
    std::string sheetName;
    std::unique_ptr<test::TSheetLoad> load;
    // Runs only once a sheet is complete, because the shared, array and table records that a
    // formula points to follow the FORMULA record in the stream. It does nothing when no sheet is
    // loaded.
    auto finishSheet = [&] {
        if (!load) return;
        for (TFormulaRecord* f = load->Cells.FormulaCache().First(); f; f = f->CacheNext()) {
            out.Results[{path.string(), sheetName, f->Row, f->Column}] = f->GetFormulaResult();
            const std::u16string text = f->GetFormulaText(&load->Cells);
            // Without a workbook names and 3D references render as placeholders; the pointers to
            // shared, array and table formulas must all be resolved.
            const bool pointer = f->IsExpFormula() || f->IsTableFormula();
            if (text == u"=#N/A" || (pointer && (text.find(u" <Ref> ") != std::u16string::npos ||
                                                 text.find(u" <Table> ") != std::u16string::npos))) {
                ++out.Unrendered;
                out.Failures.push_back(path.filename().string() + " " + std::to_string(f->Row) + "," +
                                       std::to_string(f->Column) + ": " + test::U8(text));
            }
            if (f->GetArrayRecord()) ++out.Arrays;
            if (f->GetTableRecord()) ++out.Tables;
        }
        // Read before the reset, which frees the sheet with its shared formulas.
        out.Shared += load->Shared.Count();
        load.reset();
    };
    while (!(rs.AtEndOfStream() && rs.HeaderId() == BiffIds::Eof)) {
        rs.ReadRecordBody(nullptr, id, body);
        if (id == 0x002F) return; // encrypted
        if (id == 0x0809) {
            // A nested BOF, such as that of a chart embedded in a sheet, only raises depth. It
            // must not advance substream, or every later sheet would take the wrong name.
            if (depth++ > 0) continue;
            if (body.size() < 4 || (body[0] | body[1] << 8) != 0x0600) return;
            if (++substream == 0) continue;
            auto it = sheetNames.begin();
            // Substream 1 takes the first name, substream 2 the second. The clamp stops at end()
            // when there are more substreams than names, and the sheet name is then empty.
            std::advance(it, std::min<size_t>(static_cast<size_t>(substream - 1), sheetNames.size()));
            sheetName = it == sheetNames.end() ? std::string() : it->second;
            // Only worksheets (type 0x0010) are loaded. Chart and macro sheets have already
            // advanced substream, so they still use up their own name.
            if ((body[2] | body[3] << 8) == 0x0010) load = std::make_unique<test::TSheetLoad>();
            continue;
        }
        if (id == BiffIds::Eof) {
            // Only the EOF that brings depth back to 0 completes the sheet; the EOF of an embedded
            // chart takes it from 2 to 1.
            if (depth > 0 && --depth == 0) finishSheet();
            continue;
        }
        // In the globals, each sheet's record starts with the offset of its BOF, low byte first,
        // and has its name at byte 6. Bytes 10 02 00 00 give offset 0x0210, and the map keeps the
        // names sorted by it.
        if (substream == 0 && depth == 1 && id == 0x0085 && body.size() >= 8) {
            std::u16string name;
            int64_t size;
            ReadBiffString(false, body, 6, std::nullopt, name, size);
            sheetNames[static_cast<uint32_t>(body[0] | body[1] << 8 | body[2] << 16 |
                                             uint32_t(body[3]) << 24)] = test::U8(name);
        }
        // Cell records inside a nested substream belong to the chart, not to the sheet's grid.
        if (!load || depth != 1) continue;
        switch (id) {
        case 0x0006:
            ++out.Formulas;
            load->Formula(body);
            break;
        case 0x04BC:
            load->ShrFmla(body);
            break;
        case 0x0221:
            load->Array(body);
            break;
        case 0x0236:
            load->Table(body);
            break;
        case 0x0207:
            // The text belongs to the formula loaded last. If a value cell came in between, Last
            // is null and the text is dropped.
            if (load->Last) {
                std::u16string text;
                int64_t size;
                ReadBiffString(true, body, 0, std::nullopt, text, size);
                load->Last->SetStringResult(std::move(text));
            }
            break;
        case 0x0203:
        case 0x027E:
        case 0x00FD:
        case 0x0201:
        case 0x0205:
        case 0x00BD:
        case 0x00BE:
            // Another cell ends the records that may complete a FORMULA.
            load->Last = nullptr;
            break;
        default:
            break;
        }
    }
    // The loop can stop at the last EOF header without reading that record, which leaves the last
    // sheet open until here.
    finishSheet();
}

TEST(FormulaRecordCorpus, CachedResultsMatchXlrdAndEveryFormulaRenders) {
    TABULO_REQUIRE_CORPUS();
    TCorpusFormulas all;
    int32_t files = 0;
    for (const auto& path : test::CorpusXlsFiles()) {
        // A file that throws keeps the sheets completed before the failure and is not counted in
        // files. Formulas of its unfinished sheet stay in the total without a result to compare.
        try {
            LoadFile(path, all);
            ++files;
        } catch (const Exception& e) {
            all.Failures.push_back(path.filename().string() + ": " + test::U8(e.Message()));
        }
    }
    const test::TTempFolder folder("formula-results");
    const auto request = folder / "request.tsv";
    {
        // The block closes the file, so all of its lines are written before Python opens it.
        std::ofstream req(request);
        for (const auto& [key, value] : all.Results)
            req << std::get<0>(key) << '\t' << std::get<1>(key) << '\t' << std::get<2>(key) << '\t'
                << std::get<3>(key) << '\n';
    }
    int rc = 0;
    const std::string oracle =
        test::RunPython("tests/FormulaRecords/results_oracle.py", {request.string()}, &rc);
    ASSERT_EQ(rc, 0);
    int32_t compared = 0, mismatched = 0;
    std::istringstream lines(oracle);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream f(line);
        std::string file, sheet, row, col, type, value;
        std::getline(f, file, '\t');
        std::getline(f, sheet, '\t');
        std::getline(f, row, '\t');
        std::getline(f, col, '\t');
        std::getline(f, type, '\t');
        std::getline(f, value, '\t');
        auto it = all.Results.find({file, sheet, std::stoi(row), std::stoi(col)});
        if (it == all.Results.end()) continue;
        const TSingleFormulaValue& r = it->second;
        bool same = false;
        switch (std::stoi(type)) {
        // xlrd reports a number as type 3 when the cell has a date format, but the stored result
        // is a plain number either way. The comparison is exact, so the printed digits must give
        // the same double back.
        case 2:
        case 3:
            same = r.IsNumber() && r.Number == std::stod(value);
            break;
        case 1:
            same = r.IsString() && Hex(r.StringValue) == value;
            break;
        case 4:
            same = r.IsBoolean() && int(r.Number) == std::stoi(value);
            break;
        case 5:
            same = r.IsError() && int(r.Number) == std::stoi(value);
            break;
        default:
            // For a cell that xlrd calls empty, a text result that never got its STRING record
            // also fits, as it reads as the empty text.
            same = r.IsEmpty() || (r.IsString() && r.StringValue.empty());
            break;
        }
        ++compared;
        if (!same) {
            ++mismatched;
            if (mismatched <= 10)
                printf("%s %s!%s,%s: xlrd %s %s, read %s\n", file.c_str(), sheet.c_str(), row.c_str(),
                       col.c_str(), type.c_str(), value.c_str(), test::U8(r.ToString()).c_str());
        }
    }
    for (size_t i = 0; i < all.Failures.size() && i < 20; ++i)
        printf("%s\n", all.Failures[i].c_str());
    printf(
        "%d workbooks, %d formula cells (%d shared formulas, %d arrays, %d data tables); %d results compared "
        "with xlrd, %d differ; %d formulas without full text\n",
        files, all.Formulas, all.Shared, all.Arrays, all.Tables, compared, mismatched, all.Unrendered);
    // These two floors keep the test from passing on an almost empty run. With 1005 formulas the
    // integer division gives 904, so at least 905 results must have been compared.
    EXPECT_GT(all.Formulas, 1000);
    EXPECT_GT(compared, all.Formulas * 9 / 10);
    EXPECT_EQ(mismatched, 0);
    EXPECT_EQ(all.Unrendered, 0);
}

} // namespace
} // namespace tabulo
