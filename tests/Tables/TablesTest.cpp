#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Source/Core/Foundation/Trace.h"
#include "Source/XlsAdapter/Biff/FeatureRecordsLoading.h"
#include "Source/XlsAdapter/Features/PivotTables.h"
#include "Source/XlsAdapter/Features/TableStyles.h"
#include "Source/XlsAdapter/Features/Tables.h"
#include "Source/XlsAdapter/Formulas/FormulaTextOutput.h"
#include "Source/XlsAdapter/Formulas/StructuredReferences.h"
#include "Source/XlsAdapter/Model/DefinedNames.h"
#include "Source/XlsAdapter/Model/Workbook.h"
#include "Source/XlsAdapter/WorkbookFile/ModelDump.h"
#include "Source/XlsAdapter/WorkbookFile/XlsFile.h"
#include "Source/XlsAdapter/Xlsx/XlsxRecordLoader.h"
#include "common/TestUtil.h"

using namespace tabulo;
using test::U8;

namespace {

std::filesystem::path Fixture(const char* name) { return test::DataDir() / "Tables" / name; }

std::u16string RangeText(const TXlsCellRange& r) {
    return TCellAddress::Create(r.Top, r.Left).CellRef() + u":" + TCellAddress::Create(r.Bottom, r.Right).CellRef();
}

// Registers tables of these display names in order; the names they end with.
std::vector<std::u16string> Register(std::vector<std::u16string> names, TXlsxTableCache& cache,
                                     std::vector<std::unique_ptr<TXlsxTable>>& keep) {
    std::vector<std::u16string> result;
    for (auto& n : names) {
        keep.push_back(std::make_unique<TXlsxTable>());
        keep.back()->DisplayName = n;
        cache.AddTable(*keep.back(), nullptr);
        result.push_back(keep.back()->DisplayName);
    }
    return result;
}

} // namespace

TEST(TableCache, SplitTrailingNumber) {
    struct Case {
        std::u16string Name, Stem;
        int64_t Number;
    } cases[] = {
        {u"", u"", 0},
        {u"Table3", u"Table", 3},
        {u"Report", u"Report", 1},
        {u"T0042", u"T", 42},
        {u"99", u"", 99},
        // Digits of other scripts and runs too long for a number count as no number.
        {u"Table\u0663", u"Table\u0663", 1},
        {u"T99999999999999999999", u"T99999999999999999999", 1},
    };
    for (const Case& c : cases) {
        std::u16string stem;
        int64_t n = -5;
        TXlsxTableCache::SplitTrailingNumber(c.Name, stem, n);
        EXPECT_EQ(stem, c.Stem) << U8(c.Name);
        EXPECT_EQ(n, c.Number) << U8(c.Name);
    }
}

TEST(TableCache, UniqueNames) {
    struct Case {
        std::vector<std::u16string> Names;
        std::vector<std::u16string> Expected;
    } cases[] = {
        {{u"Sales", u"sales"}, {u"Sales", u"sales2"}},
        {{u"Table3", u"Table7", u"Table3"}, {u"Table3", u"Table7", u"Table8"}},
        {{u"Report", u"Report"}, {u"Report", u"Report2"}},
        // The walk over neighbours of the same stem misses Sales2 (its stem differs in case), so the
        // generated name is taken: counting goes on instead of refusing the table.
        {{u"Sales2", u"sales", u"Sales"}, {u"Sales2", u"sales", u"Sales3"}},
        {{u"X\u0663", u"X\u0663"}, {u"X\u0663", u"X\u06632"}},
        // Stems of two cases that alternate in the registry's order.
        {{u"Sales", u"sales", u"Sales", u"sales", u"Sales"}, {u"Sales", u"sales2", u"Sales3", u"sales4", u"Sales5"}},
        // A made name never reads as a cell reference (A1 or R1C1): the number then follows an
        // underscore; a stem whose numbered form is no reference keeps the plain form.
        {{u"T", u"T", u"t"}, {u"T", u"T_2", u"t_3"}},
        {{u"R", u"R", u"C", u"C", u"RC", u"RC"}, {u"R", u"R_2", u"C", u"C_2", u"RC", u"RC_2"}},
        {{u"AB10", u"AB10"}, {u"AB10", u"AB_11"}},
        {{u"XFE", u"XFE", u"XFD", u"XFD"}, {u"XFE", u"XFE2", u"XFD", u"XFD_2"}},
        {{u"T_2", u"T", u"T"}, {u"T_2", u"T", u"T_3"}},
    };
    for (const Case& c : cases) {
        TXlsxTableCache cache;
        std::vector<std::unique_ptr<TXlsxTable>> keep;
        EXPECT_EQ(Register(c.Names, cache, keep), c.Expected) << U8(c.Names.back());
        EXPECT_EQ(cache.Count(), static_cast<int32_t>(c.Names.size()));
    }
}

TEST(TableCache, CallbackAndLookups) {
    TXlsxTableCache cache;
    std::vector<std::unique_ptr<TXlsxTable>> keep;
    Register({u"Data"}, cache, keep);
    // A name used elsewhere (a defined name, say) is passed over too.
    auto used = [](std::u16string_view n) { return n == u"Data2" || n == u"Free"; };
    EXPECT_EQ(cache.MakeUniqueName(u"Data", used), u"Data3");
    EXPECT_EQ(cache.MakeUniqueName(u"Free", used), u"Free1");
    // So is a made name that reads back: T1 is a cell, and defined names hold T and T_1.
    EXPECT_EQ(cache.MakeUniqueName(u"T", [](std::u16string_view n) { return n == u"T" || n == u"T_1"; }), u"T_2");
    EXPECT_TRUE(cache.ContainsTable(u"DATA"));
    EXPECT_EQ(cache.TryGetTable(u"data"), keep[0].get());
    std::u16string renamed = u"Other";
    cache.RenameTable(u"data", renamed, nullptr);
    EXPECT_EQ(keep[0]->Name, u"Other");
    EXPECT_FALSE(cache.ContainsTable(u"Data"));
    // A name that left the registry is free again, and so is its number.
    EXPECT_EQ(cache.MakeUniqueName(u"Data", nullptr), u"Data");
    EXPECT_EQ(cache.MakeUniqueName(u"other", nullptr), u"other2");
    EXPECT_EQ(test::RaisedError([&] { cache.GetTableSheetId(u"Data"); }), "core 16");
    keep[0]->Id = 40;
    keep.push_back(std::make_unique<TXlsxTable>());
    keep.back()->DisplayName = u"New";
    cache.AddTable(*keep.back(), nullptr);
    EXPECT_EQ(cache.HighestId, 0); // a table without id leaves it
    cache.RaiseHighestId(12);
    EXPECT_EQ(cache.NextTableId(), 13);
}

TEST(Tables, NamesAcrossSheetsIdsAndCellLookups) {
    TXlsFile xls;
    xls.Open(Fixture("names.xlsx"));
    const TSheetList& sheets = xls.Workbook().Sheets();
    const std::vector<std::vector<std::u16string>> expected = {
        {u"Sales", u"Table3", u"Report"}, {u"Table7", u"sales2"}, {u"Report2", u"Table8"}, {u"Odd", u"Inner"}};
    ASSERT_EQ(sheets.Count(), 4);
    for (int32_t s = 0; s < 4; ++s) {
        const TXlsxTableList& list = *sheets.GetSheet(s)->Tables;
        ASSERT_EQ(list.Count(), static_cast<int32_t>(expected[size_t(s)].size()));
        for (int32_t i = 0; i < list.Count(); ++i) {
            EXPECT_EQ(list.GetItem(i).DisplayName, expected[size_t(s)][size_t(i)]);
            EXPECT_EQ(list.GetItem(i).Name, list.GetItem(i).DisplayName);
            EXPECT_EQ(list.GetItem(i).SheetId, sheets.GetSheet(s)->SheetId);
        }
    }
    const TXlsxTableCache& cache = xls.Workbook().Globals().TableCache;
    EXPECT_EQ(cache.Count(), 9);
    // Nine tables with ids 1..9 and a single-cell table of id 12.
    EXPECT_EQ(cache.HighestId, 12);
    ASSERT_EQ(sheets.GetSheet(3)->SingleCellTables->Count(), 1);
    EXPECT_EQ((*sheets.GetSheet(3)->SingleCellTables)[0].Cell.CellRef(), u"K5");
    // B3 lies in Odd (B2:C4) and Inner (B3:C5): the table added first answers.
    EXPECT_EQ(xls.GetTableNameAtCell(4, 3, 2), u"Odd");
    EXPECT_EQ(xls.GetTableNameAtCell(4, 5, 3), u"Inner");
    EXPECT_EQ(xls.GetTableNameAtCell(4, 1, 1), u"");
    EXPECT_EQ(xls.GetTableNameAtCell(9, 1, 1), u"");
    const auto* columns = xls.GetTableColumns(-1, u"TABLE8");
    ASSERT_NE(columns, nullptr);
    ASSERT_EQ(columns->size(), 2u);
    EXPECT_EQ((*columns)[1], TTableColumnDefinition::Create(u"B", 2));
    EXPECT_EQ(xls.GetTableColumns(-1, u"Table3x"), nullptr);
}

TEST(Tables, ColumnsTotalsAndFormulas) {
    TXlsFile xls;
    xls.Open(Fixture("xlsxwriter_tables.xlsx"));
    const TXlsxTableList& list = *xls.Workbook().Sheets().GetSheet(0)->Tables;
    ASSERT_EQ(list.Count(), 3);
    const TXlsxTable& totals = list.GetItem(0);
    EXPECT_EQ(RangeText(totals.GetRange()), u"B2:J7");
    EXPECT_EQ(totals.TotalsRowCount, 1);
    EXPECT_EQ(totals.EffectiveTotalsRowCount(), 1);
    const char16_t* functions[] = {u"none", u"sum", u"min", u"max", u"average", u"count", u"countNums", u"stdDev", u"var"};
    ASSERT_EQ(totals.Columns.Count(), 9);
    EXPECT_EQ(totals.Columns[0].TotalsRowLabel, u"Totals");
    for (int32_t i = 0; i < 9; ++i)
        EXPECT_EQ(TXlsxTableColumn::TotalsFunctionText(totals.Columns[i].TotalsRowFunction), functions[i]);
    ASSERT_NE(totals.StyleInfo, nullptr);
    EXPECT_EQ(totals.StyleInfo->Name, u"TableStyleMedium9");
    ASSERT_NE(totals.AutoFilter, nullptr);

    const TXlsxTable& calc = list.GetItem(1);
    EXPECT_EQ(calc.AutoFilter, nullptr);
    EXPECT_TRUE(calc.StyleInfo->ShowFirstColumn && calc.StyleInfo->ShowColumnStripes && !calc.StyleInfo->ShowRowStripes);
    ASSERT_NE(calc.Columns[2].CalculatedColumnFormula, nullptr);
    EXPECT_EQ(calc.Columns[0].CalculatedColumnFormula, nullptr);
    TFormulaTextOptions o;
    o.FileForm = true;
    o.Workbook = &xls;
    o.BaseRow = calc.FirstRow - 1;
    o.BaseCol = calc.FirstCol - 1;
    EXPECT_EQ(TFormulaConvertInternalToText::TokensToText(*calc.Columns[2].CalculatedColumnFormula->Tokens, o),
              u"Calc[[#This Row],[Qty]]*Calc[[#This Row],[Price]]");
    EXPECT_EQ(TFormulaConvertInternalToText::TokensToText(*calc.Columns[3].CalculatedColumnFormula->Tokens, o),
              u"Calc[[#This Row],[Amount]]/SUM(Calc[Amount])");
    EXPECT_EQ(list.GetItem(2).HeaderRowCount, 0);
    // xlsxwriter writes a style element without a name for a table without style.
    ASSERT_NE(list.GetItem(2).StyleInfo, nullptr);
    EXPECT_EQ(list.GetItem(2).StyleInfo->Name, u"");
}

// Every structured reference of the second sheet's cells resolved against the tables: the table is
// known and the columns it names have their ids.
TEST(Tables, CellReferencesResolve) {
    TXlsFile xls;
    xls.Open(Fixture("xlsxwriter_tables.xlsx"));
    const TCellList& cells = *xls.Workbook().Sheets().GetSheet(1)->Cells;
    std::map<std::u16string, std::pair<int32_t, int32_t>> seen;
    for (int32_t r = 0; r < 4; ++r) {
        TParsedTokenList* tokens = cells.GetFormulaTokens(r, 0);
        ASSERT_NE(tokens, nullptr);
        for (int32_t i = 0; i < tokens->Count(); ++i)
            if (auto* s = dynamic_cast<TStructRefToken*>((*tokens)[i]))
                seen[s->TableName + u"/" + s->Args.FirstColumnName] = {s->Args.FirstColumn, s->Args.LastColumn};
    }
    const std::map<std::u16string, std::pair<int32_t, int32_t>> expected = {
        {u"Totals/F1", {2, 2}}, {u"Calc/Price", {2, 2}}, {u"Totals/", {1, 9}}, {u"Calc/Qty", {1, 2}}};
    EXPECT_EQ(seen, expected);
}

// What a table part may hold that the loader leaves out, each reported: a column formula that does
// not parse, a table range and a single-cell address outside the sheet.
TEST(Tables, BadPartsAreLeftOutAndReported) {
    std::vector<std::u16string> reports;
    TabuloTrace::OnError = [&](const TTabuloErrorInfo& info) {
        if (info.ErrorType() == TabuloError_XlsxTableItemSkipped) reports.push_back(info.Message());
    };
    TXlsFile xls;
    xls.Open(Fixture("bad_table.xlsx"));
    TabuloTrace::OnError = nullptr;
    const TSheet& sheet = *xls.Workbook().Sheets().GetSheet(0);
    ASSERT_EQ(sheet.Tables->Count(), 2);
    const TXlsxTable& bad = sheet.Tables->GetItem(0);
    EXPECT_EQ(bad.Columns.Count(), 2);
    EXPECT_EQ(bad.Columns[1].CalculatedColumnFormula, nullptr);
    const TXlsxTable& outside = sheet.Tables->GetItem(1);
    EXPECT_FALSE(outside.HasRange());
    EXPECT_FALSE(outside.GetRange().HasValue);
    EXPECT_EQ(outside.AutoFilter, nullptr);
    EXPECT_EQ(xls.GetTableNameAtCell(1, 3, 5), u"");
    ASSERT_EQ(sheet.SingleCellTables->Count(), 1);
    EXPECT_EQ((*sheet.SingleCellTables)[0].Id, 4);
    EXPECT_EQ(reports.size(), 3u);
}

namespace {

// What a resolved structured reference stands for, as "table:top,left,bottom,right" (1-based): the
// rows its specifiers select (the data rows by default, from the first to the last selected part)
// and the columns its ids name (every column when none), in the table's column order.
std::string StandsFor(const TXlsxTable& t, const TStructRefArgs& a, int32_t row) {
    const int32_t header = t.HeaderRowCount, totals = t.EffectiveTotalsRowCount();
    std::vector<std::pair<int32_t, int32_t>> rows;
    if (a.Specifiers & StructRefAll) rows.emplace_back(t.FirstRow, t.LastRow);
    if (a.Specifiers & StructRefHeaders) rows.emplace_back(t.FirstRow, t.FirstRow + header - 1);
    if (a.Specifiers & StructRefTotals) rows.emplace_back(t.LastRow - totals + 1, t.LastRow);
    if (a.Specifiers & StructRefThisRow) rows.emplace_back(row, row);
    if ((a.Specifiers & StructRefData) || rows.empty()) rows.emplace_back(t.FirstRow + header, t.LastRow - totals);
    int32_t top = rows[0].first, bottom = rows[0].second;
    for (const auto& [f, l] : rows) top = std::min(top, f), bottom = std::max(bottom, l);
    const auto& columns = t.ColumnDefinitions();
    auto position = [&](int32_t id) {
        for (size_t i = 0; i < columns.size(); ++i)
            if (columns[i].Id == id) return t.FirstCol + static_cast<int32_t>(i);
        return -1;
    };
    const int32_t left = a.FirstColumn > 0 ? position(a.FirstColumn) : t.FirstCol;
    const int32_t right = a.LastColumn > 0 ? position(a.LastColumn) : a.FirstColumn > 0 ? left : t.LastCol;
    return U8(t.DisplayName) + ":" + std::to_string(top) + "," + std::to_string(left) + "," + std::to_string(bottom) +
           "," + std::to_string(right);
}

} // namespace

// The cell formulas of the corpus that use structured references: every reference resolves against
// the loaded tables (a registered table; each named column found), as many as the files hold, and
// stands for the rows and columns that openpyxl's table definitions give (structured_refs.py).
TEST(Tables, CorpusStructuredReferencesResolve) {
    TABULO_REQUIRE_CORPUS();
    struct Case {
        const char* File;
        int32_t Formulas;
    } cases[] = {{"apachepoi_StructuredRefs-lots-with-lookups.xlsx", 3882},
                 {"apachepoi_DataTableCities.xlsx", 14},
                 {"libreoffice_calc_xlsx-import_format-as-table.xlsx", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.File);
        const std::filesystem::path path = test::CorpusDir() / "excel" / "files" / c.File;
        TXlsFile xls;
        xls.Open(path);
        const TXlsxTableCache& cache = xls.Workbook().Globals().TableCache;
        int32_t formulas = 0, unresolved = 0;
        std::map<std::pair<int32_t, std::pair<int32_t, int32_t>>, std::string> lines;
        const TSheetList& sheets = xls.Workbook().Sheets();
        for (int32_t s = 0; s < sheets.Count(); ++s) {
            const TCellList* cells = sheets.GetSheet(s)->Cells.get();
            for (int32_t r = 0; cells && r < cells->Count(); ++r) {
                const TCellAndRowRecordList& row = cells->GetRowEntry(r);
                for (int32_t i = 0; i < row.Count(); ++i) {
                    const int32_t col = row[i].GetCol();
                    TParsedTokenList* tokens = cells->GetFormulaTokens(r, col);
                    std::vector<std::string> refs;
                    for (int32_t t = 0; tokens && t < tokens->Count(); ++t) {
                        auto* ref = dynamic_cast<TStructRefToken*>((*tokens)[t]);
                        if (!ref) continue;
                        const TXlsxTable* table = cache.TryGetTable(ref->TableName);
                        const bool known = table && (ref->Args.FirstColumnName.empty() || ref->Args.FirstColumn > 0) &&
                                           (ref->Args.LastColumnName.empty() || ref->Args.LastColumn > 0);
                        if (!known) ++unresolved;
                        else refs.push_back(StandsFor(*table, ref->Args, r + 1));
                    }
                    if (refs.empty()) continue;
                    ++formulas;
                    std::sort(refs.begin(), refs.end());
                    std::string line = std::to_string(s + 1) + " " + U8(TCellAddress::Create(r + 1, col + 1).CellRef());
                    for (const std::string& x : refs) line += " " + x;
                    // openpyxl lists a sheet's cells row by row.
                    lines[{s, {r, col}}] = line + "\n";
                }
            }
        }
        EXPECT_EQ(formulas, c.Formulas);
        EXPECT_EQ(unresolved, 0);
        std::string ours;
        for (const auto& [key, line] : lines) ours += line;
        EXPECT_EQ(ours, test::RunPython("tests/Tables/structured_refs.py", {path.string()}));
    }
}

namespace {

// The file text of a formula measured from a 1-based cell, and what its structured references
// stand for (StandsFor, joined by " ").
std::pair<std::string, std::string> TextAndTarget(TXlsFile& xls, const TParsedTokenList* tokens, int32_t row,
                                                  int32_t col) {
    if (!tokens) return {"(none)", ""};
    TFormulaTextOptions o;
    o.FileForm = true;
    o.Workbook = &xls;
    o.BaseRow = row - 1;
    o.BaseCol = col - 1;
    std::string targets;
    for (int32_t i = 0; i < tokens->Count(); ++i)
        if (const auto* ref = dynamic_cast<const TStructRefToken*>((*tokens)[i])) {
            const TXlsxTable* table = xls.Workbook().Globals().TableCache.TryGetTable(ref->TableName);
            targets += (targets.empty() ? "" : " ") + (table ? StandsFor(*table, ref->Args, row) : "?");
        }
    return {U8(TFormulaConvertInternalToText::TokensToText(*const_cast<TParsedTokenList*>(tokens), o)), targets};
}

} // namespace

// column_ids.xlsx (make_fixtures.py): T has two columns of the id 3 and one without id, and a second
// table written as T takes the name T_2 (T2 would read as a cell). Every reference stands for the
// column it names, as LibreOffice computes them (tools/oracles/lo-table-references.py): formulas of
// cells, names, conditional formats and validations that name T mean the first T, also those inside
// T_2; T_2's own column formulas follow its new name. Each change to what the file said is reported.
TEST(Tables, RepeatedColumnIdsAndARenamedTable) {
    std::vector<std::string> tableReports;
    int32_t otherReports = 0;
    TabuloTrace::OnError = [&](const TTabuloErrorInfo& info) {
        if (info.ErrorType() == TabuloError_XlsxTableItemSkipped) tableReports.push_back(U8(info.Message()));
        else ++otherReports;
    };
    TXlsFile xls;
    xls.Open(Fixture("column_ids.xlsx"));
    TabuloTrace::OnError = nullptr;
    const TXlsxTableCache& cache = xls.Workbook().Globals().TableCache;
    const TXlsxTable* t = cache.TryGetTable(u"T");
    const TXlsxTable* t2 = cache.TryGetTable(u"T_2");
    ASSERT_TRUE(t && t2);
    EXPECT_EQ(t->SheetId, xls.Workbook().Sheets().GetSheet(0)->SheetId);
    ASSERT_EQ(t->Columns.Count(), 3);
    EXPECT_EQ((std::vector<int32_t>{t->Columns[0].Id, t->Columns[1].Id, t->Columns[2].Id}),
              (std::vector<int32_t>{3, 2, 1}));

    const struct {
        int32_t Sheet; // 0-based
        const char* Cell;
        const char* Text;
        const char* StandsFor;
    } cells[] = {
        {0, "E1", "SUM(T[B])", "T:2,2,4,2"},
        {0, "F1", "SUM(T[A])", "T:2,1,4,1"},
        {0, "E2", "SUM(T[C])", "T:2,3,4,3"},
        {0, "E3", "T[[#Headers],[B]]", "T:1,2,1,2"},
        {0, "E4", "SUM(T[[A]:[B]])", "T:2,1,4,2"},
        {0, "C3", "T[[#This Row],[B]]*2", "T:3,2,3,2"},
        {0, "C5", "SUM(T[B])", "T:2,2,4,2"},
        {1, "D1", "SUM(T[B])", "T:2,2,4,2"},
        {1, "B3", "T[[#This Row],[B]]+1", "T:3,2,3,2"},
        {1, "B5", "SUM(T[B])", "T:2,2,4,2"},
    };
    for (const auto& c : cells) {
        SCOPED_TRACE(c.Cell);
        TCellAddress a;
        ASSERT_TRUE(a.TryParseA1(FromUtf8(c.Cell)));
        const TParsedTokenList* tokens =
            xls.Workbook().Sheets().GetSheet(c.Sheet)->Cells->GetFormulaTokens(a.Row - 1, a.Col - 1);
        EXPECT_EQ(TextAndTarget(xls, tokens, a.Row, a.Col), std::make_pair(std::string(c.Text), std::string(c.StandsFor)));
    }

    // Column formulas, measured from their table's first cell; "#This Row" is that row.
    const struct {
        const TXlsxTable* Table;
        const std::unique_ptr<TTableTotalFormula>& Formula;
        const char* Text;
        const char* StandsFor;
    } columns[] = {
        {t, t->Columns[2].CalculatedColumnFormula, "T[[#This Row],[B]]*2", "T:1,2,1,2"},
        {t, t->Columns[2].TotalsRowFormula, "SUM(T[B])", "T:2,2,4,2"},
        {t2, t2->Columns[1].CalculatedColumnFormula, "T_2[[#This Row],[B]]+1", "T_2:1,1,1,1"},
        {t2, t2->Columns[1].TotalsRowFormula, "SUM(T_2[D])", "T_2:2,2,4,2"},
    };
    for (const auto& c : columns) {
        SCOPED_TRACE(c.Text);
        ASSERT_NE(c.Formula, nullptr);
        EXPECT_EQ(TextAndTarget(xls, c.Formula->Tokens.get(), c.Table->FirstRow, c.Table->FirstCol),
                  std::make_pair(std::string(c.Text), std::string(c.StandsFor)));
    }
    const TNameRecord* name = xls.Workbook().Globals().Names.GetItem(0);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(TextAndTarget(xls, name->Tokens.get(), 1, 1), std::make_pair(std::string("SUM(T[B])"), std::string("T:2,2,4,2")));

    // The formulas of a conditional format and a validation keep the columns they name.
    std::ostringstream dump;
    DumpModel(xls, u"", TModelDumpOptions{}, dump);
    EXPECT_NE(dump.str().find("\"SUM(T[B])>50\""), std::string::npos) << dump.str();
    EXPECT_NE(dump.str().find("\"G1<SUM(T[B])\""), std::string::npos) << dump.str();

    ASSERT_EQ(tableReports.size(), 2u);
    EXPECT_NE(tableReports[0].find("2 column ids in /xl/tables/table1.xml cannot tell their columns apart (first \"3\", "
                                   "of the column \"B\", is also the id of the column \"A\")"),
              std::string::npos)
        << tableReports[0];
    EXPECT_NE(tableReports[1].find("The table \"T\" of /xl/tables/table2.xml takes the name \"T_2\""), std::string::npos)
        << tableReports[1];
    EXPECT_EQ(otherReports, 0);
}

// Custom styles of a styles part: the first element of a type wins, an element without dxfId or of
// an unknown type is dropped, and of Style1 and STYLE1 both stay while the look-up finds the second.
TEST(TableStyles, CustomStylesOfTheStylesPart) {
    TXlsFile xls;
    xls.Open(Fixture("table_styles.xlsx"));
    const TXlsxTableStyleRecordList& styles = xls.Workbook().Globals().XlsxTableStyles;
    EXPECT_EQ(styles.DefaultTableStyle, u"Style1");
    EXPECT_EQ(styles.DefaultPivotStyle, u"PivotStyleLight16");
    ASSERT_EQ(styles.Count(), 2);
    const TXlsxTableStyleRecord& first = styles.GetItem(0);
    EXPECT_TRUE(first.IsTable);
    EXPECT_FALSE(first.IsPivot);
    EXPECT_EQ(first.ElementCount, 2);
    ASSERT_NE(first.GetElement(0), nullptr);
    EXPECT_EQ(first.GetElement(0)->DxfIndex, 1);
    EXPECT_EQ(first.GetElement(1), nullptr);
    EXPECT_EQ(first.GetElement(5)->BandSize, 2);
    EXPECT_TRUE(styles.GetItem(1).IsPivot && styles.GetItem(1).IsTable);
    EXPECT_EQ(styles.TryGetStyle(u"style1"), &styles.GetItem(1));
    EXPECT_EQ(styles.TryGetStyle(u"Style2"), nullptr);
}

// The built-in styles against the resource read by zlib and ElementTree.
TEST(TableStyles, BuiltInStyles) {
    XlsxRecordLoaderFactory(); // registers the readers, as opening any workbook does
    const TBuiltinTableStyleDictionary* all = BuiltinTableStyles::Dictionary();
    ASSERT_NE(all, nullptr);
    int32_t tables = 0;
    for (const auto& [name, entry] : *all) tables += entry->Styles.GetItem(0).IsPivot ? 0 : 1;
    const TXlsxTableStyleRecord* style = nullptr;
    const TDXFRecordList* dxfs = nullptr;
    ASSERT_TRUE(BuiltinTableStyles::TryGetBuiltinStyle(u"tablestylemedium2", style, dxfs));
    EXPECT_EQ(style->Name, u"TableStyleMedium2");
    EXPECT_FALSE(BuiltinTableStyles::TryGetBuiltinStyle(u"TableStyleMedium99", style, dxfs));

    ASSERT_TRUE(BuiltinTableStyles::TryGetBuiltinStyle(u"TableStyleMedium9", style, dxfs));
    std::string ours = std::to_string(all->size()) + " " + std::to_string(tables) + " " +
                       std::to_string(dxfs->Count()) + "\n";
    for (int32_t t = 0; t < TableStyleElementTypeCount; ++t) {
        const TXlsxTableStyleElementRecord* e = style->GetElement(t);
        if (!e) continue;
        ASSERT_LT(e->DxfIndex, dxfs->Count());
        const TDXFRecord& d = *(*dxfs)[e->DxfIndex];
        const TTbuApplyBorders& b = d.BordersApply;
        ours += U8(TableStyleElementTypeText(t)) + " " + std::to_string(e->DxfIndex) + " " +
                (d.HasFill() ? "1" : "0") + " " + (b.Left || b.Right || b.Top || b.Bottom || d.InsideBorders ? "1" : "0") +
                "\n";
    }
    EXPECT_EQ(style->ElementCount, 7);
    // The oracle lists the elements in file order, the model by type: both orders are the types'.
    EXPECT_EQ(ours, test::RunPython("tests/Tables/preset_styles.py", {"TableStyleMedium9"}));
}

// Pivot caches and tables of a package (pivots.xlsx, made by make_fixtures.py). The table naming a
// cache no list holds is told with its part and place, and so is the range set's element the format
// does not give.
TEST(PivotTables, CachesAndTablesOfAPackage) {
    TXlsFile xls;
    std::vector<std::string> reports;
    TabuloTrace::OnError = [&](const TTabuloErrorInfo& info) { reports.push_back(U8(info.Message())); };
    xls.Open(Fixture("pivots.xlsx"));
    TabuloTrace::OnError = nullptr;
    const auto other = std::find_if(reports.begin(), reports.end(), [](const std::string& r) {
        return r.find("/xl/pivotCache/pivotCacheDefinition4.xml holds 1 element whose name the format does not give "
                      "where it stands, the first <other>") != std::string::npos;
    });
    ASSERT_NE(other, reports.end());
    reports.erase(other);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].rfind("1 value of <pivotTableDefinition cacheId> in /xl/pivotTables/pivotTable2.xml names "
                               "nothing the workbook holds; what it links to is left out (first \"99\" at line 1, ", 0),
              0u) << reports[0];
    const TXlsxPivotCacheList& caches = xls.Workbook().Globals().PivotCaches;
    ASSERT_EQ(caches.Count(), 4);
    // The records part and the refresh flags are not kept; a loaded cache asks to be rebuilt.
    std::vector<std::u16string> names;
    for (const TXlsxAttribute& a : caches.GetItem(0).Attributes) names.push_back(a.LocalName + u"=" + a.Value);
    EXPECT_EQ(names, (std::vector<std::u16string>{u"invalid=true", u"createdVersion=6", u"recordCount=2"}));
    const TCacheSourceRecord* worksheet = caches.GetItem(0).Source();
    ASSERT_NE(worksheet, nullptr);
    EXPECT_EQ(worksheet->ConnectionId, 4);
    ASSERT_NE(worksheet->WorksheetSource, nullptr);
    EXPECT_EQ(worksheet->WorksheetSource->Sheet, u"Data");
    EXPECT_EQ(caches.GetItem(0).Records.size(), 2u);
    // An external source stays text, its connection id in it.
    EXPECT_EQ(caches.GetItem(1).Source(), nullptr);
    const std::u16string& external = caches.GetItem(1).Records[0]->Xml;
    EXPECT_NE(external.find(u"external"), std::u16string::npos) << U8(external);
    EXPECT_NE(external.find(u"connectionId"), std::u16string::npos) << U8(external);
    const TCacheSourceRecord* scenario = caches.GetItem(2).Source();
    ASSERT_NE(scenario, nullptr);
    EXPECT_EQ(scenario->Type, u"scenario");
    EXPECT_TRUE(!scenario->WorksheetSource && !scenario->Consolidation);
    const TConsolidation* consolidation = caches.GetItem(3).Source()->Consolidation.get();
    ASSERT_NE(consolidation, nullptr);
    ASSERT_EQ(consolidation->RangeSets.size(), 1u);
    const TRangeSet& set = *consolidation->RangeSets[0];
    EXPECT_EQ(std::vector<int32_t>({set.I1, set.I2, set.I3, set.I4}), std::vector<int32_t>({0, -1, -1, -1}));
    EXPECT_EQ(set.Source->Sheet, u"Data");
    EXPECT_FALSE(set.Source->Ref.HasValue);
    EXPECT_FALSE(consolidation->Pages.empty());

    const TXlsxPivotTableList& tables = *xls.Workbook().Sheets().GetSheet(0)->XlsxPivotTables;
    ASSERT_EQ(tables.Count(), 2);
    EXPECT_EQ(tables.GetItem(0).Cache, caches.FindById(1));
    EXPECT_EQ(tables.GetItem(0).Location()->FirstDataCol, 1);
    EXPECT_EQ(tables.GetItem(1).Cache, nullptr); // cacheId 99 names no cache
    EXPECT_EQ(tables.GetItem(1).Id(), -1);
}

// Caches that the workbook's extensions list (pivot_extensions.xlsx, made by make_fixtures.py): two
// go to lists of their own, the timeline extension adds to the workbook's list; the table look-up
// searches the workbook's list only.
TEST(PivotTables, CachesOfWorkbookExtensions) {
    TXlsFile xls;
    std::vector<std::u16string> reports;
    TabuloTrace::OnError = [&](const TTabuloErrorInfo& e) { reports.push_back(e.Message()); };
    xls.Open(Fixture("pivot_extensions.xlsx"));
    TabuloTrace::OnError = nullptr;
    // A table naming a cache of an extension's list names one all the same; the x14 namespace
    // gives no timelineCachePivotCaches, which is told as it is left out.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find(u"<x14:timelineCachePivotCaches>"), std::u16string::npos);
    const TWorkbookGlobals& g = xls.Workbook().Globals();
    auto ids = [](const TXlsxPivotCacheList* list) {
        std::vector<std::pair<int64_t, bool>> result;
        for (int32_t i = 0; list && i < list->Count(); ++i)
            result.emplace_back(list->GetItem(i).CacheId, list->GetItem(i).FromExtension);
        return result;
    };
    using Ids = std::vector<std::pair<int64_t, bool>>;
    EXPECT_EQ(ids(&g.PivotCaches), (Ids{{1, false}, {4, true}}));
    EXPECT_EQ(ids(g.ExtPivotCaches[0].get()), (Ids{{2, false}}));
    EXPECT_EQ(ids(g.ExtPivotCaches[1].get()), (Ids{{3, false}}));
    EXPECT_EQ(g.PivotCacheCount(), 4);
    // Each cache is read from its definition part, as those of the workbook's list are.
    const TCacheSourceRecord* source = g.ExtPivotCaches[1]->GetItem(0).Source();
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(RangeText(source->WorksheetSource->Ref), u"A1:B4");
    EXPECT_EQ(g.ExtPivotCaches[1]->GetItem(0).Attributes.front().LocalName, u"invalid");
    // The fourth extension is the timeline-cache list, which has a reader of its own: nothing of
    // the workbook's extensions is left to keep as written.
    EXPECT_TRUE(!g.ExtLists[0] || g.ExtLists[0]->Count() == 0);

    const TXlsxPivotTableList& tables = *xls.Workbook().Sheets().GetSheet(0)->XlsxPivotTables;
    ASSERT_EQ(tables.Count(), 2);
    EXPECT_EQ(tables.GetItem(0).Id(), 4);
    EXPECT_EQ(tables.GetItem(1).Cache, nullptr);
}

// The editing hooks of the pivot lists: the sources on the edited sheet (and the range sets of a
// consolidation) and the tables' locations move with inserted, deleted and moved cells, a move or
// insertion past the sheet's end raises adapter error 49 or 50 and changes nothing, and a source
// named after a table follows its renaming.
TEST(PivotTables, EditingHooksMoveRangesAndRenameNames) {
    constexpr int32_t LastRow = TbuConsts::MaxRowIndex, LastCol = TbuConsts::MaxColumnIndex;
    const auto rows = [](int32_t first, int32_t last) { return TXlsCellRange::Create(first, 0, last, LastCol); };
    const auto cols = [](int32_t first, int32_t last) { return TXlsCellRange::Create(0, first, LastRow, last); };
    const auto cells = [](const char16_t* text) { return TXlsCellRange::CreateFromText(text); };
    enum Op { Insert, Move };
    struct Case {
        const char* What;
        Op Kind;
        const char16_t* Sheet;
        TXlsCellRange Range; // 0-based
        int32_t A, B;        // row and column counts, or the destination
        const char16_t* Before;
        const char16_t* After; // nullptr: no range left
        int32_t Error;
    } cases[] = {
        {"rows inserted above", Insert, u"DATA", rows(0, 0), 2, 0, u"B2:C5", u"B4:C7", -1},
        {"rows inserted on another sheet", Insert, u"Other", rows(0, 0), 2, 0, u"B2:C5", u"B2:C5", -1},
        {"rows inserted below", Insert, u"Data", rows(9, 9), 3, 0, u"B2:C5", u"B2:C5", -1},
        {"rows deleted inside", Insert, u"Data", rows(1, 2), -1, 0, u"B2:C5", u"B2:C3", -1},
        {"columns deleted around", Insert, u"Data", cols(0, 3), 0, -1, u"B2:C5", nullptr, -1},
        {"columns inserted between", Insert, u"Data", cols(2, 2), 0, 1, u"B2:C5", u"B2:D5", -1},
        {"rows pushed past the end", Insert, u"Data", rows(0, 0), 2, 0, u"A1048575:A1048576", u"A1048575:A1048576",
         static_cast<int32_t>(TXlsErr::TooManyRows)},
        {"columns pushed past the end", Insert, u"Data", cols(0, 0), 0, 1, u"XFD1", u"XFD1",
         static_cast<int32_t>(TXlsErr::TooManyColumns)},
        {"cells moved", Move, u"Data", cells(u"A1:D9").Dec(), 10, 0, u"B2:C5", u"B12:C15", -1},
        {"cells around it moved", Move, u"Data", cells(u"C3:D9").Dec(), 10, 0, u"B2:C5", u"B2:C5", -1},
        {"cells moved past the end", Move, u"Data", cells(u"A1:D9").Dec(), LastRow - 2, 0, u"B2:C5", u"B2:C5",
         static_cast<int32_t>(TXlsErr::TooManyRows)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        auto cache = std::make_unique<TXlsxPivotCache>();
        auto source = std::make_unique<TCacheSourceRecord>();
        source->WorksheetSource = std::make_unique<TWorksheetSource>();
        source->WorksheetSource->Sheet = u"Data";
        source->WorksheetSource->Ref = cells(c.Before);
        source->Consolidation = std::make_unique<TConsolidation>();
        auto set = std::make_unique<TRangeSet>();
        set->Source = std::make_unique<TWorksheetSource>();
        set->Source->Sheet = u"data";
        set->Source->Ref = cells(c.Before);
        source->Consolidation->RangeSets.push_back(std::move(set));
        cache->Records.push_back(std::make_unique<TXlsxPivotRecord>(u"<cacheFields/>"));
        cache->Records.push_back(std::move(source));
        TXlsxPivotCacheList caches;
        caches.Add(std::move(cache));
        TXlsxPivotTableList tables;
        auto location = std::make_unique<TXlsxPivotLocationRecord>();
        location->Ref = cells(c.Before);
        tables.AddNew().Records.push_back(std::move(location));

        int32_t error = -1;
        try {
            if (c.Kind == Insert) caches.InsertRange(c.Sheet, c.Range, c.A, c.B);
            else caches.MoveRange(c.Sheet, c.Range, c.A, c.B);
        } catch (const ETabuloXlsAdapterException& e) {
            error = e.ErrorCode();
        }
        EXPECT_EQ(error, c.Error);
        const TCacheSourceRecord& s = *caches.GetItem(0).Source();
        const std::u16string after = c.After ? c.After : u"";
        auto text = [](const TXlsCellRange& r) {
            return r.HasValue ? (r.RowCount() == 1 && r.ColCount() == 1 ? TCellAddress::Create(r.Top, r.Left).CellRef()
                                                                          : RangeText(r))
                              : std::u16string();
        };
        EXPECT_EQ(U8(text(s.WorksheetSource->Ref)), U8(after));
        EXPECT_EQ(U8(text(s.Consolidation->RangeSets[0]->Source->Ref)), U8(after));
        // The table list is its own sheet's: the sheet name does not matter to it.
        if (std::u16string_view(c.Sheet) == u"Other") continue;
        error = -1;
        try {
            if (c.Kind == Insert) tables.InsertRange(c.Range, c.A, c.B);
            else tables.MoveRange(c.Range, c.A, c.B);
        } catch (const ETabuloXlsAdapterException& e) {
            error = e.ErrorCode();
        }
        EXPECT_EQ(error, c.Error);
        EXPECT_EQ(U8(text(tables.GetItem(0).Location()->Ref)), U8(after));
    }

    TXlsxPivotCacheList caches;
    auto cache = std::make_unique<TXlsxPivotCache>();
    auto source = std::make_unique<TCacheSourceRecord>();
    source->WorksheetSource = std::make_unique<TWorksheetSource>();
    source->WorksheetSource->Name = u"Sales";
    cache->Records.push_back(std::move(source));
    caches.Add(std::move(cache));
    caches.RenameTable(u"Costs", u"Other");
    EXPECT_EQ(caches.GetItem(0).Source()->WorksheetSource->Name, u"Sales");
    caches.RenameTable(u"SALES", u"Revenue");
    EXPECT_EQ(caches.GetItem(0).Source()->WorksheetSource->Name, u"Revenue");
}

// The six pivot workbooks of the corpus keep their globals' pivot records (SXSTREAMID, SXVS, the
// source's DCONREF or DCONNAME, SXADDL) in the globals' pivot list, none among the other records;
// the table features of pivot_table_named_range.xls stay apart from the sheet's other records.
TEST(PivotTables, CorpusGlobalsPivotRecords) {
    TABULO_REQUIRE_CORPUS();
    const char* files[] = {"libreoffice_calc_data-pilot_field-cell-format.xls",
                           "libreoffice_calc_data-pilot_getpivotdata-cell-function.xls",
                           "libreoffice_calc_data-pilot_unlimited-data-fields.xls",
                           "libreoffice_calc_xls-import_pivot-dup-data-fields.xls",
                           "libreoffice_calc_xls-import_pivot-layout-field-non-default.xls",
                           "pivot_table_named_range.xls"};
    for (const char* file : files) {
        SCOPED_TRACE(file);
        TXlsFile xls;
        xls.Open(test::CorpusDir() / "excel" / "files" / file);
        const TWorkbookGlobals& g = xls.Workbook().Globals();
        ASSERT_GE(g.PivotRecords.Count(), 3);
        EXPECT_EQ(g.PivotRecords[0]->GetId(), 0x00D5);
        EXPECT_NE(dynamic_cast<const TPivotCacheRecord*>(g.PivotRecords[0]), nullptr);
        for (int32_t i = 0; i < g.MiscLast.Count(); ++i) {
            const int32_t id = g.MiscLast[i]->GetId();
            EXPECT_FALSE(id == 0x00D5 || id == 0x00E3 || id == 0x0051 || id == 0x0052 || id == 0x0864) << id;
        }
    }
    TXlsFile xls;
    xls.Open(test::CorpusDir() / "excel" / "files" / "pivot_table_named_range.xls");
    int32_t features = 0;
    for (int32_t s = 0; s < xls.Workbook().Sheets().Count(); ++s) {
        const TSheet& sheet = *xls.Workbook().Sheets().GetSheet(s);
        features += sheet.MiscEnd2 ? sheet.MiscEnd2->Count() : 0;
        for (int32_t i = 0; sheet.MiscWorksheetEnd && i < sheet.MiscWorksheetEnd->Count(); ++i)
            EXPECT_FALSE(IsTableFeatureRecord((*sheet.MiscWorksheetEnd)[i]->GetId()));
    }
    EXPECT_EQ(features, 4);
}

// The query tables that table parts bring and the single-cell tables of the corpus are kept.
TEST(Tables, CorpusQueryTablesAndSingleCells) {
    TABULO_REQUIRE_CORPUS();
    TXlsFile lookups;
    lookups.Open(test::CorpusDir() / "excel" / "files" / "apachepoi_StructuredRefs-lots-with-lookups.xlsx");
    int32_t queryTables = 0;
    const TSheetList& sheets = lookups.Workbook().Sheets();
    for (int32_t s = 0; s < sheets.Count(); ++s)
        for (int32_t i = 0; i < sheets.GetSheet(s)->Tables->Count(); ++i)
            if (const TXlsxQueryTable* q = sheets.GetSheet(s)->Tables->GetItem(i).QueryTable.get()) {
                ++queryTables;
                EXPECT_EQ(q->Xml.rfind(u"<queryTable", 0), 0u) << U8(q->Xml.substr(0, 40));
            }
    EXPECT_EQ(queryTables, 3);

    TXlsFile cells;
    cells.Open(test::CorpusDir() / "excel" / "files" / "apachepoi_55926.xlsx");
    const TTableSingleCellList& list = *cells.Workbook().Sheets().GetSheet(0)->SingleCellTables;
    ASSERT_EQ(list.Count(), 2);
    EXPECT_GT(list[0].Id, 0);
    EXPECT_LE(list[0].Id, cells.Workbook().Globals().TableCache.HighestId);
    EXPECT_FALSE(list[0].Children.empty());
}
