// Inserting one row at row 2 of big.xlsx (1,000,000 cells, 100,000 formulas) and deleting it
// again, on one thread: every cell below moves and every formula is looked at, but formulas whose
// references lie wholly above the edit are skipped without being rewritten.
//
//   mkdir -p /tmp/benchdata && /usr/bin/python3 ../shared/bench/gen_data.py /tmp/benchdata big
//   TABULO_BENCH_DATA=/tmp/benchdata bench_range_edits
//
// Counters: insert_s and delete_s (wall seconds of the last insertion and deletion), insert_cpu_s
// and delete_cpu_s (the thread's CPU seconds for them: the figure to read on a shared machine), and
// formulas_in_row3 (a check that the row moved: the first data row's formula count after the
// insertion).
#include <benchmark/benchmark.h>

#include <tabulo/XlsFile.h>
#include "bench/BenchSupport.h"

using namespace tabulo;
using namespace tabulo::bench;

namespace {

void BM_InsertAndDeleteRow(benchmark::State& state) {
    const std::filesystem::path path = DataFile("TABULO_BENCH_XLSX", "big.xlsx");
    if (path.empty()) {
        state.SkipWithError("big.xlsx not found (set TABULO_BENCH_DATA)");
        return;
    }
    TXlsFile xls;
    xls.Open(path);
    double insertSeconds = 0, deleteSeconds = 0, insertCpu = 0, deleteCpu = 0;
    int32_t formulas = 0;
    for (auto _ : state) {
        double t0 = WallSeconds(), c0 = ThreadCpuSeconds();
        xls.InsertRows(2, 1, 1);
        insertSeconds = WallSeconds() - t0;
        insertCpu = ThreadCpuSeconds() - c0;
        state.PauseTiming();
        formulas = 0;
        for (int32_t c = 1; c <= xls.ColCountInRowOnSheet(1, 3); ++c) {
            int32_t xf = 0;
            if (xls.GetCellValueIndexed(1, 3, c, xf).IsFormula()) ++formulas;
        }
        state.ResumeTiming();
        t0 = WallSeconds(), c0 = ThreadCpuSeconds();
        xls.DeleteRows(2, 1, 1);
        deleteSeconds = WallSeconds() - t0;
        deleteCpu = ThreadCpuSeconds() - c0;
    }
    state.counters["insert_s"] = insertSeconds;
    state.counters["delete_s"] = deleteSeconds;
    state.counters["insert_cpu_s"] = insertCpu;
    state.counters["delete_cpu_s"] = deleteCpu;
    state.counters["formulas_in_row3"] = formulas;
}
BENCHMARK(BM_InsertAndDeleteRow)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

} // namespace

BENCHMARK_MAIN();
