// Opening large xlsx packages through the workbook object and reading every cell's displayed
// text, single-threaded, against the floor of inflating their sheet part (and shared-string part,
// when there is one) measured in the same run.
//
//   TABULO_BENCH_DATA=folder bench_xlsx_read
//
// The folder holds what ../shared/bench/gen_data.py makes (big.xlsx, wide.xlsx) and what
// bench/gen_variants.py makes (big2x.xlsx, big4x.xlsx and the kind-*.xlsx of one column kind
// each); TABULO_BENCH_XLSX names a file that replaces big.xlsx. A workbook that is absent is
// skipped with a message.
//
// Times are CPU-seconds of the reading thread, so that other programs on the machine do not count.
// BM_OpenAndReadDisplayedText counters (open_s, text_s and close_s: the phases of the last run):
// floor_s and isal_floor_s (fastest of ten runs of zlib and of ISA-L inflating the parts, before
// and after the reads), read_s, ratio and isal_ratio (mean read time over each floor), cells,
// cells_per_s, peak_MiB (resident high-water mark of the reads, reset before them where the kernel
// allows), rss_before_MiB (resident size before them), rss_growth_MiB (ru_maxrss delta),
// heap_peak_MiB (operator new's high-water mark above what was in use before, in one read counted
// apart from the timed ones), heap_per_cell (that peak in bytes per cell) and model_per_cell (heap
// in use once the file is open, per cell); first_peak_MiB and first_rss_before_MiB are the same
// for the first measurement, in a fresh process.
// BM_ModelBytesPerCell: the heap the open model keeps per cell of one column kind of big.xlsx
// (kind-KIND.xlsx above kind-rows.xlsx, whose rows it shares, over the cells it adds), and per
// row with its one integer cell (kind-rows.xlsx above kind-empty.xlsx); no timing.
#include <benchmark/benchmark.h>

#include <algorithm>

#include "bench/BenchSupport.h"

TABULO_BENCH_COUNT_HEAP()

using namespace tabulo;
using namespace tabulo::bench;

namespace {

// Every workbook the program reads, so that the heap is measured for all of them before the first
// timed read.
const char* const Workbooks[] = {"big.xlsx", "wide.xlsx", "big2x.xlsx", "big4x.xlsx",
                                 "kind-empty.xlsx", "kind-rows.xlsx", "kind-numbers.xlsx", "kind-shared.xlsx", "kind-unique.xlsx",
                                 "kind-dates.xlsx", "kind-booleans.xlsx", "kind-formulas.xlsx"};

std::filesystem::path Workbook(std::string_view name) {
    return DataFile(name == "big.xlsx" ? "TABULO_BENCH_XLSX" : nullptr, std::string(name).c_str());
}

const THeapFigures& HeapOf(std::string_view name) {
    std::vector<std::filesystem::path> paths;
    for (const char* w : Workbooks) paths.push_back(Workbook(w));
    const std::vector<THeapFigures>& all = MeasureHeaps(paths);
    for (size_t i = 0; i < std::size(Workbooks); ++i)
        if (name == Workbooks[i]) return all[i];
    static const THeapFigures none;
    return none;
}

void SkipAbsent(benchmark::State& state, const char* name) {
    state.SkipWithError((std::string(name) + " not found (set TABULO_BENCH_DATA; see the README)").c_str());
}

void BM_ZlibFloor(benchmark::State& state, const char* name) {
    const std::vector<uint8_t> package = FileBytes(Workbook(name));
    if (package.empty()) return SkipAbsent(state, name);
    const std::vector<std::u16string> parts = FloorParts(package);
    int64_t bytes = 0;
    for (auto _ : state) bytes += InflateParts(package, parts);
    state.SetBytesProcessed(bytes);
}
BENCHMARK_CAPTURE(BM_ZlibFloor, big, "big.xlsx")->Unit(benchmark::kMillisecond)->MinTime(2);

void BM_OpenAndReadDisplayedText(benchmark::State& state, const char* name) {
    const std::filesystem::path path = Workbook(name);
    if (path.empty()) return SkipAbsent(state, name);
    const THeapFigures& heap = HeapOf(name);
    const std::vector<uint8_t> package = FileBytes(path);
    const std::vector<std::u16string> parts = FloorParts(package);
    double floor = FloorSeconds(package, parts, TFloorEngine::Zlib);
    double isalFloor = FloorSeconds(package, parts, TFloorEngine::Isal);
    TReadResult result;
    const TMemoryBaseline before;
    const double mean = TimeReads(state, path, result);
    // The floors once more, now that the reader has run: both then find the heap in the same state.
    floor = std::min(floor, FloorSeconds(package, parts, TFloorEngine::Zlib));
    isalFloor = std::min(isalFloor, FloorSeconds(package, parts, TFloorEngine::Isal));
    state.counters["floor_s"] = floor;
    state.counters["isal_floor_s"] = isalFloor;
    state.counters["read_s"] = mean;
    state.counters["ratio"] = floor > 0 ? mean / floor : 0;
    state.counters["isal_ratio"] = isalFloor > 0 ? mean / isalFloor : 0;
    ReportReadCounters(state, result, mean, before, heap.PeakMiB, "cells_per_s");
    if (heap.Cells > 0) {
        state.counters["heap_per_cell"] = heap.PeakMiB * 1024 * 1024 / static_cast<double>(heap.Cells);
        state.counters["model_per_cell"] = heap.RetainedBytes / static_cast<double>(heap.Cells);
    }
}
BENCHMARK_CAPTURE(BM_OpenAndReadDisplayedText, big, "big.xlsx")->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK_CAPTURE(BM_OpenAndReadDisplayedText, wide, "wide.xlsx")->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK_CAPTURE(BM_OpenAndReadDisplayedText, big2x, "big2x.xlsx")->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK_CAPTURE(BM_OpenAndReadDisplayedText, big4x, "big4x.xlsx")->Unit(benchmark::kMillisecond)->MinTime(2);

// The heap the model keeps for what the workbook name holds beyond the workbook base.
void ReportModelAbove(benchmark::State& state, const char* name, const char* base, const char* perWhat) {
    if (Workbook(name).empty() || Workbook(base).empty()) return SkipAbsent(state, name);
    const THeapFigures& with = HeapOf(name);
    const THeapFigures& without = HeapOf(base);
    for (auto _ : state) {}
    const int64_t cells = with.Cells - without.Cells;
    state.counters["cells"] = static_cast<double>(cells);
    state.counters[perWhat] = cells > 0 ? (with.RetainedBytes - without.RetainedBytes) / static_cast<double>(cells) : 0;
    state.counters["heap_peak_MiB"] = with.PeakMiB;
}

void BM_ModelBytesPerCell(benchmark::State& state, const char* name) {
    ReportModelAbove(state, name, "kind-rows.xlsx", "bytes_per_cell");
}
BENCHMARK_CAPTURE(BM_ModelBytesPerCell, numbers, "kind-numbers.xlsx")->Iterations(1);
BENCHMARK_CAPTURE(BM_ModelBytesPerCell, shared_strings, "kind-shared.xlsx")->Iterations(1);
BENCHMARK_CAPTURE(BM_ModelBytesPerCell, unique_strings, "kind-unique.xlsx")->Iterations(1);
BENCHMARK_CAPTURE(BM_ModelBytesPerCell, dates, "kind-dates.xlsx")->Iterations(1);
BENCHMARK_CAPTURE(BM_ModelBytesPerCell, booleans, "kind-booleans.xlsx")->Iterations(1);
BENCHMARK_CAPTURE(BM_ModelBytesPerCell, formulas, "kind-formulas.xlsx")->Iterations(1);

void BM_ModelBytesPerRow(benchmark::State& state) {
    // Each row of kind-rows.xlsx holds one integer: the row's own cost and one number's.
    ReportModelAbove(state, "kind-rows.xlsx", "kind-empty.xlsx", "bytes_per_row");
}
BENCHMARK(BM_ModelBytesPerRow)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
