// Fitting every row of the first sheet of big.xlsx (100,000 rows, 1,000,000 cells) to its texts:
// each cell's displayed text is formed through its number format and measured in its font.
//
//   mkdir -p /tmp/benchdata && /usr/bin/python3 ../shared/bench/gen_data.py /tmp/benchdata big
//   TABULO_BENCH_DATA=/tmp/benchdata bench_autofit_rows
//
// Counters: fit_s (wall seconds of the last fitting), rows, and row2_twips (a check: the height
// the first data row got).
#include <benchmark/benchmark.h>

#include <tabulo/XlsFile.h>
#include "bench/BenchSupport.h"

using namespace tabulo;
using namespace tabulo::bench;

namespace {

void BM_AutofitAllRows(benchmark::State& state) {
    const std::filesystem::path path = DataFile("TABULO_BENCH_XLSX", "big.xlsx");
    if (path.empty()) {
        state.SkipWithError("big.xlsx not found (set TABULO_BENCH_DATA)");
        return;
    }
    TXlsFile xls;
    xls.Open(path);
    xls.SetActiveSheet(1);
    const int32_t rows = xls.RowCount();
    double seconds = 0;
    for (auto _ : state) {
        const double t0 = WallSeconds();
        xls.AutofitRows(1, rows, TAutofitSettings{});
        seconds = WallSeconds() - t0;
    }
    state.counters["fit_s"] = seconds;
    state.counters["rows"] = rows;
    state.counters["row2_twips"] = xls.GetRowHeight(2);
}
BENCHMARK(BM_AutofitAllRows)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

} // namespace

BENCHMARK_MAIN();
