// Every cell of the corpus written into a new workbook reads back; displayed numbers typed back in
// show the same text.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>

#include <gtest/gtest.h>

#include "Source/Core/Foundation/FormatSettings.h"
#include "Source/XlsAdapter/Formulas/PublicTokens.h"
#include "Source/XlsAdapter/Model/FormatRecords.h"
#include "common/TestUtil.h"
#include "tests/WorkbookFile/BuiltWorkbook.h"

using namespace tabulo;
using namespace tabulo::test;

namespace {

std::vector<std::filesystem::path> CorpusWorkbooks() {
    std::vector<std::filesystem::path> files;
    for (const char* sub : {"excel/files", "formats/files"}) {
        for (const auto& e : std::filesystem::directory_iterator(CorpusDir() / sub)) {
            std::string ext = e.path().extension().string();
            std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
            if (ext == ".xls" || ext == ".xlsx" || ext == ".xlsm") files.push_back(e.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::u16string Shown(TXlsFile& f, int32_t sheet, int32_t row, int32_t col) {
    TUIColor color = TUIColor::Empty();
    int32_t xf = 0;
    return f.GetStringFromCellOnSheet(sheet, row, col, color, xf).Value;
}

// A formula as its text, any other value as the value's text.
std::string Text(const TCellValue& v) {
    return ToUtf8(v.IsFormula() ? v.RichText.Value : v.ToString());
}

// A new workbook with the sheet names, tables and defined names of the source.
void MakeTwin(TXlsFile& src, TXlsFile& dst) {
    const int32_t sheets = src.SheetCount();
    dst.NewFile(sheets);
    dst.SetDates1904(src.Dates1904());
    // Empty texts are copied as texts.
    dst.KeepEmptyStrings = true;
    // Names of the new sheets ("SheetN") may be names the source uses elsewhere.
    for (int32_t s = 1; s <= sheets; ++s) {
        dst.SetActiveSheet(s);
        dst.SetActiveSheetName(u"~twin" + U16(std::to_string(s)));
    }
    for (int32_t s = 1; s <= sheets; ++s) {
        dst.SetActiveSheet(s);
        dst.SetActiveSheetName(src.GetSheetName(s));
    }
    // Formulas may name the tables (structured references).
    for (int32_t s = 1; s <= sheets; ++s) {
        src.SetActiveSheet(s);
        dst.SetActiveSheet(s);
        for (int32_t t = 1; t <= src.SheetTableCount(); ++t) {
            try {
                // A table is made over its header cells, which come first.
                const TTableDefinition table = src.GetTableByIndex(t);
                if (table.HasHeaderRow)
                    for (int32_t c = table.Range.Left; c <= table.Range.Right; ++c) {
                        int32_t xf = -1;
                        dst.SetCellValueOnSheet(s, table.Range.Top, c, -1,
                                                src.GetCellValueOnSheet(s, table.Range.Top, c, xf));
                    }
                dst.AddTable(table);
            } catch (const std::exception& e) {
                // A table the new sheet cannot hold stays out; its formulas are counted as refused.
                if (std::getenv("TABULO_CORPUS_DIFF")) std::printf("table not copied: %s\n", e.what());
            }
        }
    }
    // Names may name the tables too.
    for (int32_t n = 1; n <= src.NamedRangeCount(); ++n) {
        try {
            dst.AddNamedRange(src.GetNamedRangeByIndex(n));
        } catch (const std::exception& e) {
            // A name the source holds but cannot write as text stays out.
            if (std::getenv("TABULO_CORPUS_DIFF")) std::printf("name not copied: %s\n", e.what());
        }
    }
}

TEST(CellEditingCorpus, EveryCellWrittenReadsBack) {
    TABULO_REQUIRE_CORPUS();
    auto culture = TTabuloFormatSettings::Create(u"en-US");
    TCultureScope scope(*culture);
    int64_t cells = 0, same = 0, files = 0;
    std::map<std::string, int64_t> causes;
    for (const auto& path : CorpusWorkbooks()) {
        TXlsFile src;
        try {
            src.Open(path);
        } catch (const std::exception&) {
            continue; // encrypted or refused files
        }
        ++files;
        TXlsFile dst;
        MakeTwin(src, dst);
        // The twin takes formulas that call the source's macros and add-in functions, which it
        // does not know.
        dst.SetAllowUnknownNames(true);
        std::map<int32_t, int32_t> xfs;
        for (int32_t s = 1; s <= src.SheetCount(); ++s) {
            src.SetActiveSheet(s);
            const int32_t rows = src.RowCount();
            for (int32_t r = 1; r <= rows; ++r) {
                const int32_t stored = src.ColCountInRowOnSheet(s, r);
                for (int32_t i = 1; i <= stored; ++i) {
                    int32_t xf = -1;
                    const TCellValue value = src.GetCellValueIndexed(s, r, i, xf);
                    const int32_t c = src.ColFromIndex(s, r, i);
                    if (value.IsEmpty()) continue;
                    ++cells;
                    auto found = xfs.find(xf);
                    if (found == xfs.end()) found = xfs.emplace(xf, dst.AddFormat(src.GetFormat(xf))).first;
                    try {
                        dst.SetCellValueOnSheet(s, r, c, found->second, value);
                    } catch (const std::exception& e) {
                        // The message without what it quotes names the cause.
                        std::string why = e.what();
                        if (const size_t q = why.find('"'); q != std::string::npos) why = why.substr(0, q);
                        ++causes["refused: " + why];
                        if (std::getenv("TABULO_CORPUS_DIFF"))
                            std::printf("%s refused %s\n", path.filename().string().c_str(),
                                        ToUtf8(value.RichText.Value).c_str());
                        continue;
                    }
                    int32_t back = -1;
                    const TCellValue written = dst.GetCellValueOnSheet(s, r, c, back);
                    bool ok;
                    if (value.IsFormula()) ok = written.IsFormula() && written.RichText.Value == value.RichText.Value;
                    else ok = written == value && Shown(dst, s, r, c) == Shown(src, s, r, c);
                    if (ok) ++same;
                    else {
                        ++causes[value.IsFormula() ? "formula text" : "value or shown text"];
                        if (std::getenv("TABULO_CORPUS_DIFF"))
                            std::printf("%s %d %d %d: %s / %s | %s / %s\n", path.filename().string().c_str(),
                                        s, r, c, Text(value).c_str(), Text(written).c_str(),
                                        ToUtf8(Shown(src, s, r, c)).c_str(),
                                        ToUtf8(Shown(dst, s, r, c)).c_str());
                    }
                }
            }
        }
    }
    const double rate = cells ? 100.0 * double(same) / double(cells) : 100.0;
    std::printf("written cells: %lld of %lld read back (%.3f%%) in %lld files\n", (long long)same, (long long)cells,
                rate, (long long)files);
    for (const auto& [cause, n] : causes) std::printf("  %lld %s\n", (long long)n, cause.c_str());
    // Formulas naming other workbooks and DDE links add them to the twin as they are written. A
    // floor that only rises.
    EXPECT_GE(rate, 99.99);
}

TEST(CellEditingCorpus, DisplayedNumbersTypedBack) {
    TABULO_REQUIRE_CORPUS();
    auto culture = TTabuloFormatSettings::Create(u"en-US");
    TCultureScope scope(*culture);
    const std::u16string formats[] = {u"", u"0.00", u"0%", u"0.00E+00", TFormatRecordList::GetBuiltInFormat(14),
                                      TFormatRecordList::GetBuiltInFormat(22)};
    int64_t tried = 0, same = 0;
    std::map<std::u16string, int64_t> missesByFormat;
    for (const auto& path : CorpusXlsFiles()) {
        TXlsFile src;
        try {
            src.Open(path);
        } catch (const std::exception&) {
            continue;
        }
        TXlsFile dst;
        dst.NewFile(1);
        int32_t xfOf[6];
        for (int32_t k = 0; k < 6; ++k) {
            TTbuFormat f = dst.GetFormat(0);
            f.Format = formats[k];
            xfOf[k] = dst.AddFormat(f);
        }
        int32_t numbers = 0;
        for (int32_t s = 1; s <= src.SheetCount() && numbers < 500; ++s) {
            src.SetActiveSheet(s);
            for (int32_t r = 1; r <= src.RowCount() && numbers < 500; ++r) {
                for (int32_t i = 1, n = src.ColCountInRowOnSheet(s, r); i <= n && numbers < 500; ++i) {
                    int32_t xf = -1;
                    const TCellValue v = src.GetCellValueIndexed(s, r, i, xf);
                    if (!v.IsNumber()) continue;
                    ++numbers;
                    for (int32_t k = 0; k < 6; ++k) {
                        // Dates exist from 1900 to 9999 only.
                        if (k >= 4 && (v.Number < 1 || v.Number > 2958465)) continue;
                        dst.SetCellValue(1, 1, xfOf[k], v.Number);
                        const std::u16string text = Shown(dst, 1, 1, 1);
                        int32_t typedXF = xfOf[k];
                        const TCellValue typed = dst.ConvertString(TRichString(text), typedXF, {});
                        dst.SetCellValue(2, 1, typedXF, typed);
                        ++tried;
                        if (Shown(dst, 1, 2, 1) == text) ++same;
                        else ++missesByFormat[formats[k]];
                    }
                }
            }
        }
    }
    const double rate = tried ? 100.0 * double(same) / double(tried) : 100.0;
    std::printf("displayed numbers typed back: %lld of %lld show the same text (%.2f%%)\n", (long long)same,
                (long long)tried, rate);
    for (const auto& [format, n] : missesByFormat) std::printf("  %lld under \"%s\"\n", (long long)n, ToUtf8(format).c_str());
    EXPECT_GE(rate, 99.03);
}

// Every formula of the corpus as public tokens: rendered back to text, and stored back into its
// cell, it reads as the formula it was.
TEST(CellEditingCorpus, FormulasThroughPublicTokens) {
    TABULO_REQUIRE_CORPUS();
    auto culture = TTabuloFormatSettings::Create(u"en-US");
    TCultureScope scope(*culture);
    int64_t formulas = 0, rendered = 0, stored = 0;
    std::map<std::string, int64_t> causes;
    // Formulas and pointer cells by file kind, as the figures are given for each.
    std::map<std::string, std::pair<int64_t, int64_t>> byKind;
    const bool show = std::getenv("TABULO_CORPUS_DIFF") != nullptr;
    for (const auto& path : CorpusWorkbooks()) {
        TXlsFile f;
        try {
            f.Open(path);
        } catch (const std::exception&) {
            continue;
        }
        const std::string kind = path.extension() == ".xls" ? ".xls" : ".xlsx/.xlsm";
        for (int32_t s = 1; s <= f.SheetCount(); ++s) {
            f.SetActiveSheet(s);
            for (int32_t r = 1, rows = f.RowCount(); r <= rows; ++r) {
                for (int32_t i = 1, n = f.ColCountInRowOnSheet(s, r); i <= n; ++i) {
                    int32_t xf = -1;
                    const TCellValue v = f.GetCellValueIndexed(s, r, i, xf);
                    if (!v.IsFormula()) continue;
                    const int32_t c = f.ColFromIndex(s, r, i);
                    const std::u16string& text = v.RichText.Value;
                    ++formulas;
                    ++byKind[kind].first;
                    // Cells of arrays and data tables hold a pointer to the formula, which has no
                    // public form: one unsupported token stands for it.
                    if (text.starts_with(u"={")) {
                        ++byKind[kind].second;
                        TTokenListPtr tokens = f.GetFormulaTokens(s, r, c);
                        const bool one =
                            tokens->Count() == 1 && (*tokens)[0]->TokenType() == TTokenType::Unsupported;
                        ++causes[one ? "array or data-table cell (one unsupported token)"
                                     : "pointer cell tokens"];
                        continue;
                    }
                    std::string failure;
                    try {
                        TTokenListPtr tokens = f.GetFormulaTokens(s, r, c);
                        const std::u16string back = f.ConvertTokensToFormulaText(*tokens);
                        if (back == text) ++rendered;
                        else failure = "rendered text differs";
                        f.SetFormulaTokens(s, r, c, *tokens);
                        int32_t xf2 = -1;
                        if (f.GetCellValueOnSheet(s, r, c, xf2).RichText.Value == text) ++stored;
                        else if (failure.empty()) failure = "stored text differs";
                        if (show && back != text)
                            std::printf("%s %d %d %d: %s / %s\n", path.filename().string().c_str(), s, r, c,
                                        U8(text).c_str(), U8(back).c_str());
                    } catch (const std::exception& e) {
                        failure = e.what();
                        if (const size_t q = failure.find('"'); q != std::string::npos) failure = failure.substr(0, q);
                        if (show)
                            std::printf("%s %d %d %d: %s raised %s\n", path.filename().string().c_str(), s, r, c,
                                        U8(text).c_str(), e.what());
                    }
                    if (!failure.empty()) ++causes[failure];
                }
            }
        }
    }
    const double renderedRate = formulas ? 100.0 * double(rendered) / double(formulas) : 100.0;
    const double storedRate = formulas ? 100.0 * double(stored) / double(formulas) : 100.0;
    std::printf("formulas through public tokens: %lld of %lld render back (%.3f%%), %lld stored back (%.3f%%)\n",
                (long long)rendered, (long long)formulas, renderedRate, (long long)stored, storedRate);
    for (const auto& [cause, n] : causes) std::printf("  %lld %s\n", (long long)n, cause.c_str());
    for (const auto& [kind, n] : byKind)
        std::printf("  %s: %lld formulas, %lld of them array or data-table cells\n", kind.c_str(),
                    (long long)n.first, (long long)n.second);
    EXPECT_EQ(causes.count("pointer cell tokens"), 0u);
    // The rest: cells of arrays and data tables (a pointer to the formula, which has no public
    // form), and 3-D references to deleted cells, whose public token keeps no sheet. A floor that
    // only rises.
    EXPECT_GE(renderedRate, 99.54);
    EXPECT_GE(storedRate, 99.54);
}

} // namespace
