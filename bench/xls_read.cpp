// Opening a large BIFF8 workbook through the workbook object and reading every cell's displayed
// text, single-threaded; the speed is counted in cells per CPU-second of the reading thread.
//
//   TABULO_BENCH_DATA=folder bench_xls_read      (folder holding big65k.xls: gen_data.py makes
//                                                 big65k.xlsx, soffice --convert-to xls the .xls)
//   TABULO_BENCH_XLS=path/to/big65k.xls bench_xls_read
//
// Counters (open_s, text_s and close_s: the phases of the last run): cells, cells_per_cpu_s,
// cpu_s, peak_MiB (resident high-water mark of the reads, reset before them where the kernel
// allows), rss_before_MiB (resident size before them), rss_growth_MiB (ru_maxrss delta) and
// heap_peak_MiB (operator new's high-water mark above what was in use before, in one read
// counted apart from the timed ones); first_peak_MiB and
// first_rss_before_MiB are the same for the first measurement, in a fresh process.
#include <benchmark/benchmark.h>

#include "bench/BenchSupport.h"

TABULO_BENCH_COUNT_HEAP()

using namespace tabulo;
using namespace tabulo::bench;

namespace {

void BM_OpenAndReadDisplayedText(benchmark::State& state) {
    const std::filesystem::path path = DataFile("TABULO_BENCH_XLS", "big65k.xls");
    if (path.empty()) {
        state.SkipWithError("big65k.xls not found (set TABULO_BENCH_DATA or TABULO_BENCH_XLS)");
        return;
    }
    // One read with the heap counted, before the timed reads that run without counting.
    const double heapPeak = MeasureHeaps({path}).front().PeakMiB;
    TReadResult result;
    const TMemoryBaseline before;
    const double mean = TimeReads(state, path, result);
    state.counters["cpu_s"] = mean;
    ReportReadCounters(state, result, mean, before, heapPeak, "cells_per_cpu_s");
}
BENCHMARK(BM_OpenAndReadDisplayedText)->Unit(benchmark::kMillisecond)->MinTime(2);

} // namespace

BENCHMARK_MAIN();
