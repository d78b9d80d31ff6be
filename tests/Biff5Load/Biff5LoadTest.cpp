// BIFF5/7 workbooks through the workbook-file object: Gnumeric's excel_biff7 and excel_dsf files
// (tests/data/Biff5Load, see make_fixtures.sh there) and the BIFF5 files of the corpus, against
// python3-xlrd, against what LibreOffice and Excel showed, and against the formula texts of the
// same workbook saved as BIFF8.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>

#include "Source/Core/Foundation/Errors.h"
#include "Source/XlsAdapter/Biff/Biff5NoteRecord.h"
#include "Source/XlsAdapter/Model/Notes.h"
#include "Source/XlsAdapter/Formulas/FormulaTextOutput.h"
#include "Source/XlsAdapter/Model/CellList.h"
#include "Source/XlsAdapter/Model/DefinedNames.h"
#include "Source/XlsAdapter/Model/SectionHolders.h"
#include "Source/XlsAdapter/Model/Sheet.h"
#include "Source/XlsAdapter/Model/Workbook.h"
#include "Source/XlsAdapter/Model/WorkbookGlobals.h"
#include "Source/XlsAdapter/WorkbookFile/XlsFile.h"
#include "common/CorpusExpected.h"
#include "common/TestUtil.h"
#include "common/XlrdValues.h"

using namespace tabulo;
using namespace tabulo::test;

namespace {

std::filesystem::path Fixture(const char* name) {
    return DataDir() / "Biff5Load" / name;
}

std::unique_ptr<TXlsFile> Open(const std::filesystem::path& file) {
    auto xls = std::make_unique<TXlsFile>();
    xls->Open(file);
    return xls;
}

int32_t SheetOf(TXlsFile& xls, const char16_t* name) {
    return xls.GetSheetIndex(name, true);
}

std::string Shown(TXlsFile& xls, const char16_t* sheet, int32_t row, int32_t col) {
    TUIColor color;
    int32_t xf;
    return U8(xls.GetStringFromCellOnSheet(SheetOf(xls, sheet), row, col, color, xf).Value);
}

TCellValue ValueAt(TXlsFile& xls, int32_t sheet, int32_t row, int32_t col) {
    int32_t xf;
    return xls.GetCellValueOnSheet(sheet, row, col, xf);
}

// Compares every cell xlrd reads with ours; cells in skip (sheet name, 0-based row and column)
// are left to tests of their own.
void ExpectXlrdValues(const std::vector<std::filesystem::path>& files,
                      const std::vector<std::tuple<std::u16string, int32_t, int32_t>>& skip = {}) {
    int rc = 0;
    const auto expected = ReadXlrdValues(files, &rc);
    ASSERT_EQ(rc, 0);
    for (const auto& file : files) {
        const std::string name = file.filename().string();
        SCOPED_TRACE(name);
        const auto found = expected.find(name);
        ASSERT_NE(found, expected.end());
        const TXlrdBook& book = found->second;
        ASSERT_FALSE(book.Failed);
        auto xls = Open(file);
        EXPECT_EQ(xls->Dates1904(), book.DateMode == 1);
        ASSERT_EQ(xls->SheetCount(), static_cast<int32_t>(book.Sheets.size()));
        int64_t cells = 0;
        for (size_t s = 0; s < book.Sheets.size(); ++s) {
            const auto& [sheetName, values] = book.Sheets[s];
            EXPECT_EQ(U8(xls->GetSheetName(static_cast<int32_t>(s + 1))), U8(sheetName));
            for (const auto& c : values) {
                if (std::find(skip.begin(), skip.end(), std::make_tuple(sheetName, c.Row, c.Col)) !=
                    skip.end())
                    continue;
                ++cells;
                std::string ours;
                EXPECT_TRUE(
                    SameAsXlrd(c, ValueAt(*xls, static_cast<int32_t>(s + 1), c.Row + 1, c.Col + 1), ours))
                    << U8(sheetName) << "!R" << c.Row + 1 << "C" << c.Col + 1 << " xlrd " << c.Kind << ":"
                    << c.Value << " ours " << ours;
            }
        }
        EXPECT_GT(cells, 0);
    }
}

} // namespace

TEST(Biff5Load, GnumericBiff7ValuesEqualXlrd) {
    // The chart fixture is the plain one with its D1 label replaced by an embedded chart: xlrd
    // passes over the chart the same way.
    ExpectXlrdValues({Fixture("biff7.xls"), Fixture("biff7-chart.xls")});
}

TEST(Biff5Load, CorpusBiff5ValuesEqualXlrd) {
    TABULO_REQUIRE_CORPUS();
    ExpectXlrdValues({CorpusDir() / "formats" / "files" / "biff5.xls",
                      CorpusDir() / "formats" / "files" / "biff5-1904.xls",
                      CorpusDir() / "excel" / "files" / "apachepoi_testEXCEL_95.xls"});
}

TEST(Biff5Load, CorpusBiff5ShowsWhatLibreOfficeShowed) {
    TABULO_REQUIRE_CORPUS();
    const auto formats = CorpusDir() / "formats";
    for (const char* name : {"biff5.xls", "biff5-1904.xls"}) {
        SCOPED_TRACE(name);
        auto xls = Open(formats / "files" / name);
        int64_t cells = 0;
        for (int32_t s = 1; s <= xls->SheetCount(); ++s) {
            const auto ref =
                formats / "reference" / (std::string(name) + "." + U8(xls->GetSheetName(s)) + ".csv");
            ASSERT_TRUE(std::filesystem::exists(ref)) << ref;
            const TCsvRows rows = ReadCsvFile(ref);
            for (size_t r = 0; r < rows.size(); ++r)
                for (size_t c = 0; c < rows[r].size(); ++c) {
                    if (rows[r][c].empty()) continue;
                    ++cells;
                    TUIColor color;
                    int32_t xf;
                    const auto shown =
                        xls->GetStringFromCellOnSheet(s, int32_t(r + 1), int32_t(c + 1), color, xf).Value;
                    // LibreOffice writes a cell's line breaks as LF.
                    std::string ours = U8(shown);
                    std::erase(ours, '\r');
                    EXPECT_EQ(ours, rows[r][c]) << "sheet " << s << " R" << r + 1 << "C" << c + 1;
                }
        }
        EXPECT_GT(cells, 0);
    }
}

TEST(Biff5Load, ExcelCorpusBiff5ShowsWhatExcelShowed) {
    TABULO_REQUIRE_CORPUS();
    const char* name = "apachepoi_testEXCEL_95.xls";
    auto xls = Open(CorpusDir() / "excel" / "files" / name);
    int64_t cells = 0, matched = 0;
    for (const auto& sheet : ExpectedSheetsOf(name)) {
        const TCsvRows rows = ReadCsvFile(sheet.File);
        for (size_t r = 0; r < rows.size(); ++r)
            for (size_t c = 0; c < rows[r].size(); ++c) {
                if (rows[r][c].empty()) continue;
                ++cells;
                TUIColor color;
                int32_t xf;
                const auto shown = xls->GetStringFromCellOnSheet(sheet.SheetIndex + 1, int32_t(r + 1),
                                                                 int32_t(c + 1), color, xf)
                                       .Value;
                if (ComparableActual(shown) == ComparableExpected(rows[r][c]))
                    ++matched;
                else
                    std::cout << "  R" << r + 1 << "C" << c + 1 << ": " << U8(shown) << "\n";
            }
    }
    std::cout << name << ": " << matched << "/" << cells << "\n";
    EXPECT_EQ(matched, cells);
}

TEST(Biff5Load, EncryptedBiff5IsRefused) {
    TABULO_REQUIRE_CORPUS();
    TXlsFile xls;
    try {
        xls.Open(CorpusDir() / "excel" / "files" / "apachepoi_60284.xls");
        FAIL() << "opened";
    } catch (const ETabuloXlsAdapterException& e) {
        EXPECT_EQ(e.ErrorCode(), 54);
        EXPECT_EQ(U8(e.Message()), "This encryption method is not currently supported by Tabulo.");
    }
    EXPECT_EQ(xls.SheetCount(), 0);
}

TEST(Biff5Load, DualStreamFileIsReadThroughWorkbook) {
    // The fixture's "Book" stream says "Xelevé" where its "Workbook" stream says "Relevé".
    auto xls = Open(Fixture("dsf.xls"));
    EXPECT_EQ(Shown(*xls, u"Data", 1, 2), "Relevé");
    EXPECT_EQ(Shown(*xls, u"Calc", 11, 1), "Plot Relevé");
    ExpectXlrdValues({Fixture("dsf.xls")});
}

TEST(Biff5Load, TextsFollowCodePageAndFontCharacterSet) {
    auto xls = Open(Fixture("biff7-codepage.xls"));
    // CODEPAGE 1251: the workbook's texts are Cyrillic.
    EXPECT_EQ(Shown(*xls, u"Data", 2, 2), "Привет");
    EXPECT_EQ(Shown(*xls, u"Data", 1, 2), "Relevй");
    EXPECT_EQ(U8(xls->GetSheetName(1)), "Data");
    // The cell whose font has character set 128 reads as Shift-JIS, whatever the CODEPAGE says.
    EXPECT_EQ(Shown(*xls, u"Data", 1, 3), "あ");
    // Without the patch the same bytes are Windows-1252.
    auto plain = Open(Fixture("biff7.xls"));
    EXPECT_EQ(Shown(*plain, u"Data", 1, 3), "\u201a\u00a0");
    EXPECT_EQ(Shown(*plain, u"Data", 2, 2), "Ïðèâåò");
    // xlrd follows CODEPAGE alone, so the Shift-JIS cell is left to the checks above.
    ExpectXlrdValues({Fixture("biff7-codepage.xls")}, {{u"Data", 0, 2}});
}

TEST(Biff5Load, FormulasReadAsTheSameWorkbookSavedAsBiff8) {
    auto biff7 = Open(Fixture("biff7.xls"));
    auto biff8 = Open(Fixture("biff7-lo8.xls"));
    const int32_t s7 = SheetOf(*biff7, u"Calc"), s8 = SheetOf(*biff8, u"Calc");
    // Sheet and name references are spelled through the workbook.
    for (TXlsFile* xls : {biff7.get(), biff8.get()})
        for (int32_t s = 0; s < xls->SheetCount(); ++s)
            if (TCellList* cells = xls->Workbook().Sheets()[s]->Cells.get()) cells->SetFormulaWorkbook(xls);
    // Column A: one formula a row; B1:B2: one array formula.
    std::vector<std::pair<int32_t, int32_t>> cells;
    for (int32_t row = 1; row <= 16; ++row)
        cells.push_back({row, 1});
    cells.push_back({1, 2});
    cells.push_back({2, 2});
    for (const auto& [row, col] : cells) {
        const TCellValue v7 = ValueAt(*biff7, s7, row, col), v8 = ValueAt(*biff8, s8, row, col);
        ASSERT_EQ(v7.Kind, TCellType::Formula) << "R" << row << "C" << col;
        ASSERT_EQ(v8.Kind, TCellType::Formula) << "R" << row << "C" << col;
        EXPECT_EQ(U8(v7.RichText.Value), U8(v8.RichText.Value)) << "R" << row << "C" << col;
    }
    // A few texts spelled out: a 3D reference, the name, an array constant, IF without its jumps,
    // a whole column (the last BIFF5 row becomes the last row).
    EXPECT_EQ(U8(ValueAt(*biff7, s7, 1, 1).RichText.Value), "=Data!A1+Data!A2");
    EXPECT_EQ(U8(ValueAt(*biff7, s7, 5, 1).RichText.Value), "=Rate*2");
    EXPECT_EQ(U8(ValueAt(*biff7, s7, 6, 1).RichText.Value), "=SUM({1,2,3})");
    EXPECT_EQ(U8(ValueAt(*biff7, s7, 3, 1).RichText.Value), "=IF(Data!A1>2,\"big\",\"small\")");
    EXPECT_EQ(U8(ValueAt(*biff7, s7, 9, 1).RichText.Value), "=SUM(Data!A:A)");
}

TEST(Biff5Load, NamesReadAsTheSameWorkbookSavedAsBiff8) {
    auto biff7 = Open(Fixture("biff7.xls"));
    auto biff8 = Open(Fixture("biff7-lo8.xls"));
    auto textOf = [](TXlsFile& xls, const char16_t* name) {
        TNameRecordList& names = xls.Workbook().Globals().Names;
        for (int32_t i = 0; i < names.Count(); ++i)
            if (names[i]->GetName() == name) {
                TFormulaTextOptions options;
                options.Workbook = &xls;
                return U8(TFormulaConvertInternalToText::TokensToText(*names[i]->Tokens, options));
            }
        return std::string("(none)");
    };
    EXPECT_EQ(textOf(*biff7, u"Rate"), "=Data!$A$2");
    EXPECT_EQ(textOf(*biff7, u"Rate"), textOf(*biff8, u"Rate"));
}

TEST(Biff5Load, EmbeddedChartIsPassedOver) {
    // The chart substream (with a substream nested in it) sits between the cells of row 1 and
    // those of the rows below; its EOF records must not end the sheet.
    auto xls = Open(Fixture("biff7-chart.xls"));
    const int32_t data = SheetOf(*xls, u"Data");
    EXPECT_EQ(ValueAt(*xls, data, 1, 4).Kind, TCellType::Empty);
    EXPECT_EQ(Shown(*xls, u"Data", 7, 1), "1.23457E+11");
    EXPECT_EQ(Shown(*xls, u"Data", 6, 2).substr(0, 6), "Long x");
    EXPECT_EQ(Shown(*xls, u"Calc", 3, 1), "small");
}

TEST(Biff5Load, NotesStayOnTheirSheetAndLongNotesStayWhole) {
    // The notes become comments of their cells, each with the standard box: hidden, one row
    // above the cell and one column right of it.
    auto xls = Open(Fixture("biff7.xls"));
    TSheet* data = xls->Workbook().Sheets()[SheetOf(*xls, u"Data") - 1];
    ASSERT_TRUE(data->Notes);
    ASSERT_EQ(data->Notes->Count(), 2);
    const TNoteRecord* first = data->Notes->Find(0, 1);
    const TNoteRecord* second = data->Notes->Find(1, 1);
    ASSERT_TRUE(first && second);
    EXPECT_NE(U8(first->GetText().Value).find("Short note"), std::string::npos);
    // 3010 characters: more than one NOTE record holds, the rest came in a record with row 0xFFFF.
    std::string longText = "Long note ";
    for (int i = 0; i < 300; ++i)
        longText += "abcdefghij";
    EXPECT_NE(U8(second->GetText().Value).find(longText), std::string::npos);
    for (const TNoteRecord* n : {first, second}) {
        EXPECT_FALSE(n->Visible());
        EXPECT_TRUE(n->Author.empty());
        ASSERT_NE(n->GetImageAnchor(), nullptr);
        EXPECT_EQ(n->GetText().RunCount(), 1);
        EXPECT_EQ(n->GetText().GetRun(0).Font.Name, u"Tahoma");
    }
    TSheet* calc = xls->Workbook().Sheets()[SheetOf(*xls, u"Calc") - 1];
    EXPECT_TRUE(!calc->Notes || calc->Notes->Count() == 0);
}
