// Opening workbooks whose validations hold many ranges or are many: one validation over 20,000
// (and 100,000) cells that touch no other, and 10,000 validations of distinct settings. Each range
// set cuts itself out of the earlier validations and looks for one of equal settings; the load
// stays near linear in the ranges.
//
//   /usr/bin/python3 bench/make_validations_data.py /tmp/benchdata      (outside the checkout)
//   TABULO_BENCH_DATA=/tmp/benchdata bench_validations_load
//
// Counter: open_s (wall seconds of the last open, freeing the workbook included).
#include <benchmark/benchmark.h>

#include <tabulo/XlsFile.h>
#include "bench/BenchSupport.h"

using namespace tabulo;
using namespace tabulo::bench;

namespace {

void OpenValidations(benchmark::State& state, const char* fileName) {
    const std::filesystem::path path = DataFile(nullptr, fileName);
    if (path.empty()) {
        state.SkipWithError((std::string(fileName) + " not found (set TABULO_BENCH_DATA)").c_str());
        return;
    }
    double seconds = 0;
    for (auto _ : state) {
        const double t0 = WallSeconds();
        {
            TXlsFile xls;
            xls.Open(path);
        }
        seconds = WallSeconds() - t0;
    }
    state.counters["open_s"] = seconds;
}

void BM_OneValidation20kRanges(benchmark::State& state) { OpenValidations(state, "validations20k.xlsx"); }
void BM_OneValidation100kRanges(benchmark::State& state) { OpenValidations(state, "validations100k.xlsx"); }
void BM_10kDistinctValidations(benchmark::State& state) { OpenValidations(state, "validations10k-distinct.xlsx"); }
BENCHMARK(BM_OneValidation20kRanges)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(BM_OneValidation100kRanges)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(BM_10kDistinctValidations)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

} // namespace

BENCHMARK_MAIN();
