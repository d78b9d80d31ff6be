// Real workbooks through the workbook load: the binary streams that LibreOffice and Gnumeric
// wrote (checked against xlrd), the packages that openpyxl and LibreOffice wrote (checked against
// openpyxl), and every readable binary workbook of the shared corpus.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "Source/Core/Foundation/Streams.h"
#include "Source/XlsAdapter/Biff/Ole2File.h"
#include "Source/XlsAdapter/Xlsx/OpenXmlReader.h"
#include "Source/XlsAdapter/Xlsx/XlsxRecordLoader.h"
#include "Workbook/ScriptedLoaders.h"

using namespace tabulo;
using namespace tabulo::test;

namespace {

// Takes the records by value, so the corpus test keeps its own vector when it passes one, while
// the fixture hands over a temporary.
std::unique_ptr<TWorkbook> Load(std::vector<TRawRecord> records) {
    auto wb = std::make_unique<TWorkbook>(nullptr, nullptr);
    TScriptedRecordLoader loader(*wb, std::move(records));
    wb->LoadFromRecordLoader(loader, nullptr);
    return wb;
}

// xlrd's visibility codes: 0 visible, 1 hidden, 2 very hidden.
TXlsSheetVisible FromXlrd(int code) { return code == 1 ? SheetHidden : code == 2 ? SheetVeryHidden : SheetVisible; }

} // namespace

// The parameter is the writer's name, which picks both "sheets-NAME.records" for the input and
// "sheets-NAME.expected" for the answers.
class WorkbookFixture : public ::testing::TestWithParam<const char*> {};

TEST_P(WorkbookFixture, SheetsAsXlrdSeesThem) {
    const std::string name = GetParam();
    auto wb = Load(SplitRecords(ReadFileBytes(DataDir() / "Workbook" / ("sheets-" + name + ".records"))));
    std::ifstream expected(DataDir() / "Workbook" / ("sheets-" + name + ".expected"));
    ASSERT_TRUE(expected) << name;
    std::string line;
    int32_t sheet = 0;
    int32_t checked = 0;
    while (std::getline(expected, line)) {
        std::istringstream in(line);
        std::string kind;
        in >> kind;
        std::string rest;
        std::getline(in, rest);
        // The extraction of the first word stops before the blank, so the rest still begins with
        // it.
        rest.erase(0, 1);
        // Split at the last blank, because a sheet name may hold blanks itself: "My Data 1" gives
        // the text "My Data" and the value 1. A datemode line has only its number; rfind then
        // returns npos, npos + 1 wraps to 0, and the value is still read from the whole rest.
        const size_t space = rest.rfind(' ');
        const std::string text = rest.substr(0, space);
        const int value = std::stoi(rest.substr(space + 1));
        if (kind == "datemode") {
            EXPECT_EQ(wb->Globals().Date1904, std::stoi(rest) == 1);
        } else if (kind == "sheet") {
            // Sheet lines are matched by position, so their order is tested too. A surplus line
            // ends the test here, before the index is used.
            ASSERT_LT(sheet, wb->Globals().SheetCount());
            EXPECT_EQ(ToUtf8(wb->Globals().GetSheetName(sheet)), text);
            EXPECT_EQ(wb->Globals().GetSheetVisible(sheet), FromXlrd(value)) << text;
            // Starts at -1, which no sheet index equals, so a lookup that sets nothing cannot pass
            // for sheet 0.
            int32_t found = -1;
            EXPECT_TRUE(wb->FindSheet(FromUtf8(text), found));
            EXPECT_EQ(found, sheet);
            ++sheet;
            ++checked;
        } else if (kind == "boundsheet") {
            int32_t index = -1;
            // These lines are matched by name and leave the running sheet index alone. The lookup
            // must succeed because the next line uses its index.
            ASSERT_TRUE(wb->FindSheet(FromUtf8(text), index)) << text;
            EXPECT_EQ(value == 2, wb->GetSheetType(index) == SheetTypeChart) << text;
        }
    }
    // Without this, an expected file with no sheet lines would pass with nothing compared.
    EXPECT_GT(checked, 0);
    EXPECT_EQ(wb->Sheets().Count(), wb->Globals().SheetCount());
}

INSTANTIATE_TEST_SUITE_P(Writers, WorkbookFixture, ::testing::Values("libreoffice", "gnumeric"));

namespace {

// openpyxl's sheet_state names.
TXlsSheetVisible FromOpenpyxl(const std::string& state) {
    return state == "hidden" ? SheetHidden : state == "veryHidden" ? SheetVeryHidden : SheetVisible;
}

} // namespace

// The pair holds the package's file name and the name of the oracle, which selects
// "sheets-ORACLE.expected".
class PackageFixture : public ::testing::TestWithParam<std::pair<const char*, const char*>> {};

// Sheet order, names, states, chart sheets and the date system of a package as openpyxl reads it.
TEST_P(PackageFixture, SheetsAsOpenpyxlSeesThem) {
    const auto [file, oracle] = GetParam();
    const auto path = DataDir() / "Workbook" / file;
    TFileStream stream(path, TFileStream::TMode::OpenRead);
    bool strict = false;
    TOpenXmlReader reader(stream, strict, true, false, 0, FromUtf8(file), false);
    TXlsxLoaderSettings settings;
    settings.FileName = FromUtf8(file);
    TXlsxRecordLoader loader(reader, settings);
    TWorkbook wb(nullptr, nullptr);
    bool macro = false;
    wb.LoadFromXlsxLoader(loader, nullptr, macro);

    std::ifstream expected(DataDir() / "Workbook" / (std::string("sheets-") + oracle + ".expected"));
    ASSERT_TRUE(expected) << oracle;
    const TWorkbookGlobals& g = wb.Globals();
    std::string line;
    int32_t sheet = 0;
    while (std::getline(expected, line)) {
        // Searching backwards from position 0 can only match at the start of the line, so this is
        // a prefix test.
        if (line.rfind("epoch ", 0) == 0) {
            EXPECT_EQ(g.Date1904, line == "epoch 1904");
            continue;
        }
        // "sheet NAME STATE KIND"; the name may hold blanks, the last two words do not.
        ASSERT_EQ(line.rfind("sheet ", 0), 0u) << line;
        // The line is cut from its right end. In "sheet My Data hidden worksheet" kindAt is 20 and
        // stateAt is 13, so the name is the 7 characters from 6, the length of "sheet ", and the
        // state is the 6 characters from 14.
        const size_t kindAt = line.rfind(' ');
        const size_t stateAt = line.rfind(' ', kindAt - 1);
        const std::string name = line.substr(6, stateAt - 6);
        const std::string state = line.substr(stateAt + 1, kindAt - stateAt - 1);
        const std::string kind = line.substr(kindAt + 1);
        SCOPED_TRACE(name);
        ASSERT_LT(sheet, g.SheetCount());
        EXPECT_EQ(ToUtf8(g.GetSheetName(sheet)), name);
        EXPECT_EQ(g.GetSheetVisible(sheet), FromOpenpyxl(state));
        EXPECT_EQ(wb.GetSheetType(sheet) == SheetTypeChart, kind == "chartsheet");
        int32_t found = -1;
        EXPECT_TRUE(wb.FindSheet(FromUtf8(name), found));
        EXPECT_EQ(found, sheet);
        ++sheet;
    }
    // Sheets that the oracle does not list fail here; listed ones that are absent already failed
    // inside the loop.
    EXPECT_EQ(sheet, g.SheetCount());
    EXPECT_EQ(wb.Sheets().Count(), g.SheetCount());
}

INSTANTIATE_TEST_SUITE_P(Writers, PackageFixture,
                         ::testing::Values(std::pair{"sheets-openpyxl.xlsx", "openpyxl"},
                                           std::pair{"sheets-libreoffice.xlsx", "libreoffice-xlsx"}));

namespace {

// The records of a file's "Workbook" stream; empty when it has none, is encrypted or is no BIFF8.
std::vector<TRawRecord> WorkbookRecords(const std::filesystem::path& path) {
    TMemoryStream input(ReadFileBytes(path));
    TOle2File ole(input, true);
    if (ole.NotOle2() || !ole.TrySelectStream(u"Workbook", true)) return {};
    std::vector<uint8_t> bytes(static_cast<size_t>(ole.StreamSize()));
    ole.Read(bytes.data(), ole.StreamSize());
    auto records = SplitRecords(bytes);
    // The first record must be a BOF whose version field is 0x0600, stored low byte first. The
    // size test comes before the two reads of the body, so a short record is rejected without
    // reading past it.
    if (records.empty() || records[0].Id != TBOFRecord::Id || records[0].Body.size() < 2 ||
        records[0].Body[0] != 0x00 || records[0].Body[1] != 0x06)
        return {};
    // FILEPASS follows the BOF rather than opening the stream, so the records are searched for it.
    for (const auto& r : records)
        if (r.Id == 0x002F) return {}; // FILEPASS
    return records;
}

} // namespace

TEST(WorkbookCorpus, EverySectionLoadsWithItsDirectoryEntry) {
    TABULO_REQUIRE_CORPUS();
    int32_t files = 0, charts = 0, others = 0;
    for (const auto& path : CorpusXlsFiles()) {
        std::vector<TRawRecord> records;
        // Only the extraction may throw without failing the test. Once a file has yielded records,
        // an exception from the load is a failure.
        try {
            records = WorkbookRecords(path);
        } catch (const std::exception&) {
            continue; // not a compound file this test can read
        }
        if (records.empty()) continue;
        SCOPED_TRACE(path.filename().string());
        std::unique_ptr<TWorkbook> wb;
        ASSERT_NO_THROW(wb = Load(records));
        ++files;
        const TWorkbookGlobals& g = wb->Globals();
        EXPECT_EQ(wb->Sheets().Count(), g.SheetCount());
        // Bounded by both counts, since a mismatch reported just above does not stop the test and
        // either list could be the shorter.
        for (int32_t i = 0; i < wb->Sheets().Count() && i < g.SheetCount(); ++i) {
            // The sheet type is in the high byte of the options: 0x0201 gives 2, a chart sheet,
            // whatever the low byte holds.
            const int32_t type = g.GetSheetOptions(i) >> 8;
            const TSheetType kind = wb->GetSheetType(i);
            if (type == 2) {
                EXPECT_EQ(kind, SheetTypeChart) << i;
                ++charts;
            } else if (type == 0) {
                // The directory gives dialog sheets the same type as worksheets, so both kinds are
                // accepted.
                EXPECT_TRUE(kind == SheetTypeWorksheet || kind == SheetTypeDialog) << i;
            } else {
                // Other types, such as macro sheets, are counted for the printed summary without a
                // check of their kind.
                ++others;
            }
            // A section that was read to its end has its EOF record.
            EXPECT_NE(wb->Sheets()[i]->GetEOF(), nullptr);
        }
        EXPECT_GE(g.Fonts.Count(), 1);
        EXPECT_GE(g.CellXFs.Count(), 1);
    }
    // Unreadable files are skipped silently, so this floor keeps the test from passing when nearly
    // all of them are.
    EXPECT_GT(files, 50);
    EXPECT_GT(charts, 0);
    std::cout << "workbooks loaded: " << files << ", chart sheets: " << charts << ", other sheets: " << others << "\n";
}
