// Opening a large xlsx package through the workbook object and reading every cell's displayed
// text, single-threaded, against the floor of inflating its sheet and shared-string parts with
// zlib alone, measured in the same run.
//
//   TABULO_BENCH_DATA=folder bench_xlsx_read      (folder holding big.xlsx from gen_data.py)
//   TABULO_BENCH_XLSX=path/to/big.xlsx bench_xlsx_read
//
// Times are CPU-seconds of the reading thread, so that other programs on the machine do not count.
// Counters (open_s, text_s and close_s: the phases of the last run): floor_s (fastest of ten floor
// runs, before and after the reads), read_s, ratio (mean read time over floor), cells,
// cells_per_s, peak_MiB (resident high-water mark of the reads, reset before them where the
// kernel allows), rss_before_MiB (resident size before them), rss_growth_MiB (ru_maxrss delta)
// and heap_peak_MiB (operator new's high-water mark above what was in use before, in one read
// counted apart from the timed ones); first_peak_MiB
// and first_rss_before_MiB are the same for the first measurement, in a fresh process.
#include <benchmark/benchmark.h>

#include <algorithm>

#include "bench/BenchSupport.h"

TABULO_BENCH_COUNT_HEAP()

using namespace tabulo;
using namespace tabulo::bench;

namespace {

const std::vector<std::u16string> FloorParts = {u"xl/worksheets/sheet1.xml", u"xl/sharedStrings.xml"};

std::filesystem::path BigXlsx() { return DataFile("TABULO_BENCH_XLSX", "big.xlsx"); }

void BM_ZlibFloor(benchmark::State& state) {
    const std::vector<uint8_t> package = FileBytes(BigXlsx());
    if (package.empty()) {
        state.SkipWithError("big.xlsx not found (set TABULO_BENCH_DATA or TABULO_BENCH_XLSX)");
        return;
    }
    int64_t bytes = 0;
    for (auto _ : state) bytes += InflateParts(package, FloorParts);
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_ZlibFloor)->Unit(benchmark::kMillisecond)->MinTime(2);

void BM_OpenAndReadDisplayedText(benchmark::State& state) {
    const std::filesystem::path path = BigXlsx();
    if (path.empty()) {
        state.SkipWithError("big.xlsx not found (set TABULO_BENCH_DATA or TABULO_BENCH_XLSX)");
        return;
    }
    // One read with the heap counted, before the timed reads that run without counting.
    const double heapPeak = MeasureHeapPeak([&] { OpenAndReadEveryText(path); });
    double floor = FloorSeconds(FileBytes(path), FloorParts);
    TReadResult result;
    const TMemoryBaseline before;
    const double mean = TimeReads(state, path, result);
    // The floor once more, now that the reader has run: both then find the heap in the same state.
    floor = std::min(floor, FloorSeconds(FileBytes(path), FloorParts));
    state.counters["floor_s"] = floor;
    state.counters["read_s"] = mean;
    state.counters["ratio"] = floor > 0 ? mean / floor : 0;
    ReportReadCounters(state, result, mean, before, heapPeak, "cells_per_s");
}
BENCHMARK(BM_OpenAndReadDisplayedText)->Unit(benchmark::kMillisecond)->MinTime(2);

} // namespace

BENCHMARK_MAIN();
