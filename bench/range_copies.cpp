// Copying a block of cells N times over what is there (copy-range with N copies), and the other
// range edits that take a count, on a workbook of about 7,000 formulas none of which lies in the
// copied block: an edit must look at the workbook's formulas once, not once per copy, row or
// column, so that 1,000 copies cost about what 10 do beyond the cells they write.
//
//   TABULO_BENCH_DATA is not needed: the workbook is built in memory.
//
// Counters: cpu_s (the thread's CPU seconds of the edit: the figure to read on a shared machine),
// per_count_ms (cpu_s over the count) and cells (a check that the copies landed: the cells of the
// last copy's second row).
#include <benchmark/benchmark.h>

#include <string>

#include <tabulo/XlsFile.h>
#include "bench/BenchSupport.h"

using namespace tabulo;
using namespace tabulo::bench;

namespace {

constexpr int32_t FormulaRows = 1000;

// Three sheets; the first holds a 4x2 block of numbers at its top and, from row 100 on, seven
// formulas a row (SUM over a column, relative and absolute references, a reference to another
// sheet); the second and third refer to the first.
void Build(TXlsFile& xls) {
    xls.NewFile(3);
    for (int32_t c = 1; c <= 4; ++c)
        for (int32_t r = 1; r <= 2; ++r) xls.SetCellValueOnSheet(1, r, c, -1, TCellValue(double(r * 10 + c)));
    auto formula = [&](int32_t sheet, int32_t row, int32_t col, const std::u16string& text) {
        xls.SetCellValueOnSheet(sheet, row, col, -1, TCellValue(TFormula::Create(text)));
    };
    auto num = [](int32_t n) {
        const std::string s = std::to_string(n);
        return std::u16string(s.begin(), s.end());
    };
    for (int32_t i = 0; i < FormulaRows; ++i) {
        const int32_t r = 100 + i;
        formula(1, r, 6, u"=SUM(A" + num(r) + u":D" + num(r) + u")");
        formula(1, r, 7, u"=F" + num(r) + u"*2");
        formula(1, r, 8, u"=$A$1+G" + num(r));
        formula(1, r, 9, u"=Sheet2!A" + num(i + 1) + u"+1");
        formula(1, r, 10, u"=IF(H" + num(r) + u">0,I" + num(r) + u",0)");
        formula(2, i + 1, 2, u"=Sheet1!F" + num(r) + u"+A" + num(i + 1));
        formula(3, i + 1, 2, u"=SUM(Sheet1!F" + num(r) + u":J" + num(r) + u")");
    }
}

// The counted edits: copies of A1:D2 one below the other from row 20 on, over what is there
// (paste_copies) or inserted with the rows pushed down, and rows and columns inserted and deleted N
// at a time.
void BM_CountedEdits(benchmark::State& state) {
    const int32_t count = static_cast<int32_t>(state.range(0));
    const int32_t what = static_cast<int32_t>(state.range(1));
    double cpu = 0;
    int32_t cells = 0;
    for (auto _ : state) {
        state.PauseTiming();
        TXlsFile xls;
        Build(xls);
        state.ResumeTiming();
        const double c0 = ThreadCpuSeconds();
        switch (what) {
        case 5:
            xls.InsertAndCopyRange(TXlsCellRange::Create(1, 1, 2, 4), 20, 1, count, TTbuInsertMode::NoneDown,
                                   TRangeCopyMode::All, 1);
            break;
        case 0:
            xls.InsertAndCopyRange(TXlsCellRange::Create(1, 1, 2, 4), 20, 1, count, TTbuInsertMode::ShiftRangeDown,
                                   TRangeCopyMode::All, 1);
            break;
        case 1: xls.InsertRows(20, count, 1); break;
        case 2: xls.DeleteRows(20, count, 1); break;
        case 3: xls.InsertColumns(2, count, 1); break;
        default: xls.DeleteColumns(2, count, 1); break;
        }
        cpu = ThreadCpuSeconds() - c0;
        state.PauseTiming();
        cells = xls.ColCountInRowOnSheet(1, 20 + 2 * count - 1);
        state.ResumeTiming();
    }
    static const char* const names[] = {"insert_copies", "insert_rows", "delete_rows",
                                        "insert_cols",   "delete_cols", "paste_copies"};
    state.SetLabel(names[what]);
    state.counters["cpu_s"] = cpu;
    state.counters["per_count_ms"] = cpu * 1000 / count;
    state.counters["cells"] = cells;
}
BENCHMARK(BM_CountedEdits)
    ->ArgsProduct({{10, 100, 1000}, {5}})
    ->ArgsProduct({{10, 1000}, {0, 1, 2}})
    ->Args({10, 3})
    ->Args({200, 3})
    ->Args({10, 4})
    ->Args({200, 4})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace

BENCHMARK_MAIN();
