// Opening a workbook of 10,000 tables through the workbook object: registering a table costs
// O(log n) in the tables of the workbook, also when most display names must be made unique.
//
//   /usr/bin/python3 bench/make_tables_data.py /tmp/benchdata      (outside the checkout)
//   TABULO_BENCH_DATA=/tmp/benchdata bench_tables_load
//
// Counters: open_s (wall seconds of the last open, freeing the workbook included).
#include <benchmark/benchmark.h>

#include <tabulo/XlsFile.h>
#include "bench/BenchSupport.h"

using namespace tabulo;
using namespace tabulo::bench;

namespace {

void BM_OpenXlsxTables(benchmark::State& state) {
    const std::filesystem::path path = DataFile("TABULO_BENCH_TABLES_XLSX", "tables10k.xlsx");
    if (path.empty()) {
        state.SkipWithError("tables10k.xlsx not found (set TABULO_BENCH_DATA)");
        return;
    }
    double seconds = 0;
    for (auto _ : state) {
        const double t0 = WallSeconds();
        {
            TXlsFile xls;
            xls.Open(path);
            benchmark::DoNotOptimize(xls.SheetCount());
        }
        seconds = WallSeconds() - t0;
    }
    state.counters["open_s"] = seconds;
}
BENCHMARK(BM_OpenXlsxTables)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

} // namespace

BENCHMARK_MAIN();
