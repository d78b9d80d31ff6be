// Opening workbooks of 160,000 defined names through the workbook object: loading stays linear in
// what the file holds (each name costs the same, however many came before it).
//
//   /usr/bin/python3 bench/make_names_data.py /tmp/benchdata      (outside the checkout)
//   TABULO_BENCH_DATA=/tmp/benchdata bench_names_load
//
// Counters: names (the named ranges the workbook reports) and open_s (wall seconds of the last
// open, freeing the workbook included).
#include <benchmark/benchmark.h>

#include <tabulo/XlsFile.h>
#include "bench/BenchSupport.h"

using namespace tabulo;
using namespace tabulo::bench;

namespace {

void OpenNames(benchmark::State& state, const char* fileVariable, const char* fileName) {
    const std::filesystem::path path = DataFile(fileVariable, fileName);
    if (path.empty()) {
        state.SkipWithError((std::string(fileName) + " not found (set TABULO_BENCH_DATA)").c_str());
        return;
    }
    int32_t names = 0;
    double seconds = 0;
    for (auto _ : state) {
        const double t0 = WallSeconds();
        {
            TXlsFile xls;
            xls.Open(path);
            names = xls.NamedRangeCount();
        }
        seconds = WallSeconds() - t0;
    }
    state.counters["names"] = names;
    state.counters["open_s"] = seconds;
}

void BM_OpenXlsxNames(benchmark::State& state) { OpenNames(state, "TABULO_BENCH_NAMES_XLSX", "names160k.xlsx"); }
void BM_OpenXlsNames(benchmark::State& state) { OpenNames(state, "TABULO_BENCH_NAMES_XLS", "names160k.xls"); }
BENCHMARK(BM_OpenXlsxNames)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(BM_OpenXlsNames)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

} // namespace

BENCHMARK_MAIN();
