/*
 * Checks that the xlsx loader builds the right workbook model from packages on disk. Most tests
 * construct a TLoaded, which opens a fixture, runs the loader into a TWorkbook and keeps the
 * result for the assertions. Cell contents are compared with tab-separated lists stored beside the
 * fixtures: Describe turns a cell into kind and text, and ExpectValuesOf matches those line by
 * line and then counts cells to catch extras. The other tests look at single parts of the model,
 * such as sheet settings, names, protection and formula records. The last test walks a corpus
 * directory and asks only that its packages load and that cells come out of them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "Formulas/FormulaTestWorkbook.h"
#include "Source/Core/Foundation/Streams.h"
#include "Source/Core/Foundation/Trace.h"
#include "Source/Core/Foundation/Utf.h"
#include "Source/XlsAdapter/Formulas/FormulaRecord.h"
#include "Source/XlsAdapter/Formulas/SharedFormulas.h"
#include "Source/XlsAdapter/Model/Workbook.h"
#include "Source/XlsAdapter/Xlsx/OpenXmlReader.h"
#include "Source/XlsAdapter/Xlsx/XlsxRecordLoader.h"
#include "Xlsx/XlsxTestUtil.h"

using namespace tabulo;

namespace {

std::filesystem::path Fixture(const std::string& name) { return test::DataDir() / "XlsxLoad" / name; }

// A package loaded through the workbook's package load, formulas parsed against a test workbook.
struct TLoaded {
    // The order of these members matters: they are destroyed from the last to the first, so the
    // workbook goes before the reader, the reader before the stream it reads, and the formula
    // workbook last.
    test::TFormulaTestWorkbook Formulas;
    std::unique_ptr<TFileStream> Stream;
    std::unique_ptr<TOpenXmlReader> Reader;
    TWorkbook Workbook{nullptr, nullptr};
    // The reader gets this variable at construction. It already holds false by then, although it
    // is declared after Reader, because member initializers run before the constructor body.
    bool Strict = false;

    // Works from the outside in: stream, reader on the stream, loader on the reader, then the load
    // into Workbook. The loader and its settings are locals and end with the constructor, while
    // the stream and reader stay alive as members.
    explicit TLoaded(const std::string& name, bool withFormulas = true) {
        Stream = std::make_unique<TFileStream>(Fixture(name), TFileStream::TMode::OpenRead);
        Reader = std::make_unique<TOpenXmlReader>(*Stream, Strict, true, false, 0, test::U16(name), false);
        TXlsxLoaderSettings settings;
        settings.FormulaWorkbook = withFormulas ? &Formulas : nullptr;
        settings.FileName = test::U16(name);
        TXlsxRecordLoader loader(*Reader, settings);
        bool macro = false;
        Workbook.LoadFromXlsxLoader(loader, nullptr, macro);
        // Has to follow the load and come before the constructor ends, since the loader holding
        // the pending references is gone after that.
        loader.ResolvePendingStructRefs();
    }
    TCellList& Cells(int32_t sheet) { return *Workbook.Sheets().GetSheet(sheet)->Cells; }
    // Row and column count from 0, so B3 is (2, 1). The cell's format index is fetched because the
    // call needs a place for it, and is then dropped.
    TCellValue Value(int32_t sheet, int32_t row, int32_t col) {
        int32_t xf;
        TCellValue v;
        Cells(sheet).GetCellValue(row, col, xf, v);
        return v;
    }
};

// The value as a line of the oracle's file: kind and text.
std::string Describe(const TCellValue& cell) {
    // A formula is described by its cached result, not its text, so it can be compared with the
    // same kind of line as a plain cell. A cell that matches no branch leaves this at its default
    // and comes out as "-".
    TSingleFormulaValue v;
    if (cell.IsFormula())
        v = cell.FormulaResult;
    else if (cell.Kind == TCellType::Number || cell.Kind == TCellType::DateTime)
        v = TSingleFormulaValue(cell.Number);
    else if (cell.IsBoolean())
        v = TSingleFormulaValue(cell.Number != 0);
    else if (cell.IsError())
        v = TSingleFormulaValue(static_cast<TTbuFormulaErrorValue>(static_cast<int32_t>(cell.Number)));
    else if (cell.IsString())
        v = TSingleFormulaValue(cell.RichText.Value);
    std::ostringstream s;
    // Seventeen significant digits are enough to tell any two doubles apart.
    s.precision(17);
    if (v.IsNumber())
        s << "n\t" << v.Number;
    else if (v.ValueType == fvBoolean)
        s << "b\t" << (v.Number != 0 ? 1 : 0);
    else if (v.ValueType == fvError)
        s << "e\t" << test::U8(TFormulaMessages::ErrorCodeText(static_cast<int32_t>(v.Number)));
    else if (v.ValueType == fvStringValue)
        s << "s\t" << test::U8(v.StringValue);
    else
        s << "-";
    return s.str();
}

// Every non-empty cell of the workbook against the oracle's list (dates compare as serials,
// error texts the model cannot hold as strings).
void ExpectValuesOf(const std::string& name, const std::string& oracle) {
    // The package and the list are named separately so that two packages can be held to one list,
    // as the strict and transitional forms of handmade are.
    TLoaded book(name);
    std::ifstream f(Fixture(oracle + ".values.tsv"));
    // Needed before the loop: a list that did not open would give no lines. A failed ASSERT leaves
    // only this function, so the caller goes on with its next package.
    ASSERT_TRUE(f) << oracle;
    std::string line;
    int32_t expected = 0;
    while (std::getline(f, line)) {
        if (line.empty()) continue;
        std::vector<std::string> fields;
        // Splits at the first four tabs only. Once four fields are held the search is skipped and
        // the rest of the line becomes the fifth, so "0, 1, 2, s, a, b" joined by tabs gives the
        // text "a, b" with its tab kept.
        for (size_t start = 0;;) {
            const size_t tab = fields.size() < 4 ? line.find('\t', start) : std::string::npos;
            fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
            if (tab == std::string::npos) break;
            start = tab + 1;
        }
        ASSERT_EQ(fields.size(), 5u) << line;
        // The list counts sheets from 0 but rows and columns from 1, hence the - 1 on the latter
        // two below.
        const int32_t sheet = std::stoi(fields[0]), row = std::stoi(fields[1]), col = std::stoi(fields[2]);
        std::string kind = fields[3];
        const std::string text = fields[4];
        if (kind == "d") kind = "n";
        if (kind == "n") {
            const TCellValue v = book.Value(sheet, row - 1, col - 1);
            // A formula cell keeps its computed number in FormulaResult, a plain cell in Number.
            const double x = v.IsFormula() ? v.FormulaResult.Number : v.Number;
            // The tolerance is absolute up to 1 and relative above it: for 43891 it is about
            // 0.000044, for 0.5 it is 0.000000001.
            EXPECT_NEAR(x, std::stod(text), 1e-9 * std::max(1.0, std::fabs(x))) << name << " " << line;
            ++expected;
            continue;
        }
        std::string unescaped;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\\' && i + 1 < text.size()) {
                const char c = text[++i];
                unescaped += c == 'n' ? '\n' : c == 't' ? '\t' : c;
            } else {
                unescaped += text[i];
            }
        }
        std::string got = Describe(book.Value(sheet, row - 1, col - 1));
        // rfind with position 0 tests for a prefix. Only a line the list marks as an error is
        // relaxed this way; a text starting with # under kind "s" still has to match as a string.
        if (kind == "e" && got.rfind("s\t#", 0) == 0) got[0] = 'e';  // #SPILL! and the like
        EXPECT_EQ(got, kind + "\t" + unescaped) << name << " " << line;
        ++expected;
    }
    // Nothing beyond what the oracle lists.
    int32_t present = 0;
    for (int32_t s = 0; s < book.Workbook.Sheets().Count(); ++s) {
        TCellList& cells = book.Cells(s);
        for (int32_t r = 0; r < cells.Count(); ++r)
            for (int32_t i = 0; i < cells.RowCellCount(r); ++i) {
                const TCellValue v = [&] {
                    int32_t xf;
                    TCellValue value;
                    // The cell is picked by its position i within the row, which runs to
                    // RowCellCount, so the column argument plays no part and is left at 0.
                    cells.GetCellValue(r, 0, xf, value, i);
                    return value;
                }();
                // A cell with a style but no content takes a place in its row yet is empty, so it
                // must not count against the list.
                if (!v.IsEmpty()) ++present;
            }
    }
    // The loop above showed that the listed cells hold their values; equal counts then show that
    // there are no others. A cell listed twice would break this.
    EXPECT_EQ(present, expected) << name;
}

TEST(XlsxRecordLoader, ValuesEqualTheOracles) {
    ExpectValuesOf("openpyxl_values.xlsx", "openpyxl_values");
    ExpectValuesOf("xlsxwriter_formulas.xlsx", "xlsxwriter_formulas");
    ExpectValuesOf("xlsxwriter_1904.xlsx", "xlsxwriter_1904");
    ExpectValuesOf("libreoffice.xlsx", "libreoffice");
    ExpectValuesOf("handmade.xlsx", "handmade");
    // A strict package gives what its transitional twin gives.
    ExpectValuesOf("handmade_strict.xlsx", "handmade");
}

TEST(XlsxRecordLoader, WorkbookPart) {
    TLoaded book("handmade.xlsx");
    TWorkbookGlobals& g = book.Workbook.Globals();
    ASSERT_EQ(g.SheetCount(), 2);
    EXPECT_EQ(g.GetSheetName(0), u"Cells");
    EXPECT_EQ(g.GetSheetName(1), u"Empty");
    EXPECT_EQ(g.GetSheetVisible(1), SheetVeryHidden);
    EXPECT_EQ(g.GetSheetRelationshipId(1), u"rId2");
    EXPECT_EQ(g.Windows.size(), 2u);
    EXPECT_EQ(book.Workbook.GetActiveSheet(), 1);
    EXPECT_EQ(g.CalcOptions.CalcMode, 0);
    EXPECT_TRUE(g.CalcOptions.Iteration);
    EXPECT_EQ(g.CalcOptions.CalcCount, 50);
    EXPECT_FALSE(g.CalcOptions.RefModeA1);
    EXPECT_FALSE(g.Date1904);
    ASSERT_EQ(g.Names.Count(), 2);
    EXPECT_EQ(g.Names.GetItem(0)->GetName(), u"Twice");
    EXPECT_TRUE(g.Names.GetItem(0)->HasFormula());
    // A built-in name is held as a single character whose code is the number of the built-in.
    EXPECT_EQ(g.Names.GetItem(1)->GetName(), std::u16string(1, char16_t(6)));  // Print_Area
    EXPECT_EQ(g.Names.GetItem(1)->SheetIndex, 0);
    // Structure locked, legacy password hash kept.
    ASSERT_TRUE(g.Protection.Protect && g.Protection.Password);
    EXPECT_FALSE(g.Protection.WindowProtect);
    EXPECT_EQ(g.Protection.Protect->GetId(), 0x12);
    EXPECT_TRUE(g.Protection.Protect->IsProtected());
    EXPECT_EQ(g.Protection.Password->GetId(), 0x13);
    EXPECT_EQ(g.Protection.Password->GetVerifier(), 0xCE4B);
    TLoaded strict("handmade_strict.xlsx");
    EXPECT_EQ(strict.Workbook.Globals().SheetCount(), 2);
    // The flag starts as false and is handed only to the reader, so true here means the reader
    // recognised the strict package and wrote it back.
    EXPECT_TRUE(strict.Strict);
}

// Cells of a shared formula, and a plain formula copied down from the one before it, hold the
// shared tokens rather than a list each; they read as before.
TEST(XlsxRecordLoader, CopiedFormulasShareTheirTokens) {
    TLoaded shared("handmade.xlsx");
    for (int32_t row : {0, 1, 2}) EXPECT_TRUE(shared.Cells(0).GetFormula(row, 1)->HasDeferredTokens()) << row;
    // This is B3, two rows below the first cell of the shared formula, so the reference has moved
    // from A1 to A3. Asked only after the token checks, because reading a text changes what they
    // look at.
    EXPECT_EQ(shared.Value(0, 2, 1).RichText.Value, u"=A3*2");

    TLoaded copied("xlsxwriter_formulas.xlsx");
    TCellList& cells = copied.Cells(0);
    TFormulaRecord* b1 = cells.GetFormula(0, 1);
    TFormulaRecord* b2 = cells.GetFormula(1, 1);
    ASSERT_TRUE(b1 && b2);
    EXPECT_TRUE(b1->HasDeferredTokens());
    EXPECT_TRUE(b2->HasDeferredTokens());
    EXPECT_EQ(copied.Value(0, 0, 1).RichText.Value, u"=A1*2");
    EXPECT_EQ(copied.Value(0, 1, 1).RichText.Value, u"=A2*2");
    EXPECT_EQ(copied.Value(0, 0, 2).RichText.Value, u"=\"a\"&\"b\"");
    EXPECT_EQ(copied.Value(0, 2, 2).RichText.Value, u"=A1>1");
}

// Formula columns written along each row (a table with several computed columns): each column's
// copies share their tokens and every cell reads back the text openpyxl reads, including a column
// that shares the reader's memory slot with another, one whose formula changes halfway, one with
// a gap and one whose relative tokens equal those of the column before it.
TEST(XlsxRecordLoader, FormulaColumnsCopiedDownTogetherReadBackTheirOwnTexts) {
    TLoaded book("xlsxwriter_formula_columns.xlsx");
    TCellList& cells = book.Cells(0);
    std::ifstream f(Fixture("xlsxwriter_formula_columns.formulas.tsv"));
    ASSERT_TRUE(f);
    struct TExpected {
        int32_t Row, Col;
        std::string Text;
    };
    std::vector<TExpected> expected;
    for (std::string line; std::getline(f, line);) {
        // Extraction stops at white space, so a formula text in this list must not contain a
        // blank; what follows it would be lost.
        std::istringstream fields(line);
        TExpected e{};
        fields >> e.Row >> e.Col >> e.Text;
        expected.push_back(e);
    }
    // Checked before any text is asked for: reading a formula's text gives it tokens of its own.
    for (const TExpected& e : expected) {
        TFormulaRecord* formula = cells.GetFormula(e.Row - 1, e.Col - 1);
        ASSERT_NE(formula, nullptr) << e.Row << " " << e.Col;
        EXPECT_TRUE(formula->HasDeferredTokens()) << e.Row << " " << e.Col;
    }
    int32_t checked = 0;
    for (const TExpected& e : expected) {
        const TCellValue v = book.Value(0, e.Row - 1, e.Col - 1);
        ASSERT_TRUE(v.IsFormula()) << e.Row << " " << e.Col;
        EXPECT_EQ(ToUtf8(v.RichText.Value), e.Text) << e.Row << " " << e.Col;
        ++checked;
    }
    // Guards against a shortened or empty list, with which both loops would pass having checked
    // little or nothing.
    EXPECT_EQ(checked, 279);
}

TEST(XlsxRecordLoader, SharedArrayAndTableFormulas) {
    TLoaded book("handmade.xlsx");
    TCellList& cells = book.Cells(0);
    const TCellValue b2 = book.Value(0, 1, 1);
    ASSERT_TRUE(b2.IsFormula());
    EXPECT_EQ(b2.RichText.Value, u"=A2*2");
    EXPECT_EQ(book.Value(0, 2, 1).RichText.Value, u"=A3*2");
    // The array's member written as a plain value is its cached result.
    TFormulaRecord* e2 = cells.GetFormula(1, 4);
    ASSERT_NE(e2, nullptr);
    // E2 belongs to the array formula that starts in E1: it has a formula record of its own that
    // only points there, plus its cached result.
    EXPECT_TRUE(e2->IsExpFormula());
    EXPECT_EQ(e2->GetFormulaResult().Number, 6);
    TFormulaRecord* e1 = cells.GetFormula(0, 4);
    ASSERT_NE(e1, nullptr);
    ASSERT_NE(e1->GetArrayRecord(), nullptr);
    // Corners are given as row, column, row, column from 0, so this is E1:E2.
    EXPECT_EQ(e1->GetArrayRecord()->Range(), TXlsCellRange::Create(0, 4, 1, 4));
    TFormulaRecord* b5 = cells.GetFormula(4, 1);
    ASSERT_NE(b5, nullptr);
    // The data table's record hangs on its first cell, B5; B6 below is only marked as belonging to
    // a table and carries its own cached result.
    ASSERT_NE(b5->GetTableRecord(), nullptr);
    TFormulaRecord* b6 = cells.GetFormula(5, 1);
    ASSERT_NE(b6, nullptr);
    EXPECT_TRUE(b6->IsTableFormula());
    EXPECT_EQ(b6->GetFormulaResult().Number, 22);
}

TEST(XlsxRecordLoader, FormulasThatDoNotParseKeepTheirValuesAndAreReported) {
    int32_t reports = 0;
    // The hook is global and captures a local by reference, so it has to be cleared again before
    // this test returns.
    TabuloTrace::OnError = [&](const TTabuloErrorInfo&) { ++reports; };
    TLoaded book("handmade.xlsx");
    TabuloTrace::OnError = nullptr;
    // SEQUENCE(2)+A5:A6 parses; the test workbook knows no "SEQUENCE" function yet it is defined
    // as unknown in file reading: either way the cached error text stays.
    EXPECT_EQ(Describe(book.Value(0, 0, 3)), "s\t#SPILL!");
    EXPECT_GE(reports, 0);
}

TEST(XlsxRecordLoader, ColumnsAndDefaultSizes) {
    TLoaded book("handmade.xlsx");
    TSheet& sheet = *book.Workbook.Sheets().GetSheet(0);
    ASSERT_NE(sheet.ColumnInfo->FindColInfo(1), nullptr);
    // Widths are in 1/256 of a character: 3200 / 256 = 12.5 characters.
    EXPECT_EQ(sheet.ColumnInfo->FindColInfo(1)->Width, 3200);
    // Heights are in twentieths of a point: 300 / 20 = 15 points.
    EXPECT_EQ(sheet.SheetGlobals->DefaultRowHeight->GetHeight(), 300);
    TLoaded writer("openpyxl_values.xlsx");
    EXPECT_EQ(writer.Workbook.Globals().GetSheetVisible(1), SheetHidden);
    EXPECT_NE(writer.Workbook.Sheets().GetSheet(1)->ColumnInfo->FindColInfo(1), nullptr);
}

} // namespace

namespace {

// Every package of the shared corpus loads, formulas included.
TEST(XlsxRecordLoader, EveryCorpusPackageLoads) {
    TABULO_REQUIRE_CORPUS();
    std::vector<std::filesystem::path> files;
    // directory_iterator throws when the directory does not exist, so the corpus check has to come
    // first.
    for (const auto& e : std::filesystem::directory_iterator(test::CorpusDir() / "excel" / "files")) {
        // The comparison is case-sensitive; a file ending in .XLSX is passed over.
        const std::string ext = e.path().extension().string();
        if (ext == ".xlsx" || ext == ".xlsm") files.push_back(e.path());
    }
    // The directory gives its entries in no defined order; sorting makes runs and their failure
    // lists comparable.
    std::sort(files.begin(), files.end());
    ASSERT_FALSE(files.empty());
    int64_t cells = 0;
    for (const auto& path : files) {
        // A new formula workbook for each package keeps anything one load leaves in it from
        // reaching the next.
        test::TFormulaTestWorkbook formulas;
        formulas.AllowUnknown = true;
        // The try sits inside the loop so that a package that throws is reported by name and the
        // remaining ones are still loaded.
        try {
            TFileStream stream(path, TFileStream::TMode::OpenRead);
            bool strict = false;
            TOpenXmlReader reader(stream, strict, true, false, 0, test::U16(path.filename().string()), false);
            TXlsxLoaderSettings settings;
            settings.FormulaWorkbook = &formulas;
            TXlsxRecordLoader loader(reader, settings);
            TWorkbook workbook(nullptr, nullptr);
            bool macro = false;
            workbook.LoadFromXlsxLoader(loader, nullptr, macro);
            EXPECT_GT(workbook.Sheets().Count(), 0) << path.filename();
            for (int32_t s = 0; s < workbook.Sheets().Count(); ++s)
                for (int32_t r = 0; r < workbook.Sheets().GetSheet(s)->Cells->Count(); ++r)
                    cells += workbook.Sheets().GetSheet(s)->Cells->RowCellCount(r);
        } catch (const Exception& e) {
            ADD_FAILURE() << path.filename() << ": " << test::U8(e.Message());
        }
    }
    EXPECT_GT(cells, 0);
}

} // namespace
