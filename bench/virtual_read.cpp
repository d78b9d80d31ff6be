// Reading big.xlsx in virtual mode, with a read handler that only counts the cells, against a
// normal open that keeps them; and the delimited-text import of the CSV that tabulo-csv makes of
// it (big.csv beside it: `tabulo-csv big.xlsx > big.csv`), with every field converted.
//
//   TABULO_BENCH_DATA=folder bench_virtual_read
//
// Times are CPU-seconds of the reading thread; normal_reading_values also reads every kept cell's
// value, the work virtual mode does for each cell it hands over. virtual_counting reads with
// ValuesWithoutFormulaText (a counting handler needs no formula text);
// virtual_counting_formula_text hands every formula over with its text, as by default.
// Counters: cells (handed over or kept), open_s (mean of the timed opens), heap_peak_MiB (operator new's high-water mark of one open counted apart
// from the timed ones, above what was in use before it); for the text import fields (non-empty
// fields stored) and fields_per_s.
//
// TABULO_BENCH_NO_HEAP=1 leaves the heap peaks out (reported as 0), so that an instruction count
// of one benchmark holds only its own runs:
//   TABULO_BENCH_NO_HEAP=1 valgrind --tool=callgrind bench_virtual_read --benchmark_filter=BM_OpenBig/virtual_counting/
// (under valgrind one open outlasts the minimum time: each benchmark runs once).
#include <benchmark/benchmark.h>

#include "bench/BenchSupport.h"

TABULO_BENCH_COUNT_HEAP()

using namespace tabulo;
using namespace tabulo::bench;

namespace {

struct TOpenResult {
    int64_t Cells = 0;
};

enum class TReadKind { Normal, NormalReadingValues, VirtualCounting, VirtualCountingFormulaText };

// Opens big.xlsx; in virtual mode the handler counts the cells, else the kept cells are counted
// (and, reading values, each kept cell's value is read as the virtual-mode event hands it over:
// a normal open alone builds no values, virtual mode builds one for every cell).
TOpenResult OpenBig(const std::filesystem::path& path, TReadKind kind) {
    TOpenResult result;
    TXlsFile xls;
    const bool virtualMode = kind == TReadKind::VirtualCounting || kind == TReadKind::VirtualCountingFormulaText;
    if (virtualMode) {
        xls.VirtualMode = true;
        // A handler that only counts has no use for the formulas' texts.
        xls.ValuesWithoutFormulaText = kind == TReadKind::VirtualCounting;
        xls.OnCellRead = [&](TExcelFile&, TVirtualCellReadEventArgs&) { ++result.Cells; };
    }
    xls.Open(path);
    if (!virtualMode)
        for (int32_t s = 1; s <= xls.SheetCount(); ++s)
            for (int32_t r = 1; r <= xls.RowCountOnSheet(s); ++r) {
                const int32_t count = xls.ColCountInRowOnSheet(s, r);
                result.Cells += count;
                if (kind != TReadKind::NormalReadingValues) continue;
                int32_t xf = 0;
                for (int32_t i = 1; i <= count; ++i) benchmark::DoNotOptimize(xls.GetCellValueIndexed(s, r, i, xf));
            }
    return result;
}

TOpenResult OpenCsv(const std::filesystem::path& path) {
    TOpenResult result;
    TXlsFile xls;
    TTextOpenOptions options;
    options.Delimiter = u',';
    xls.Open(path, TWorkbookFileFormat::Text, options);
    for (int32_t r = 1; r <= xls.RowCountOnSheet(1); ++r) result.Cells += xls.ColCountInRowOnSheet(1, r);
    return result;
}

// The heap peaks of one counted run of each kind, before any timed run switches counting off.
struct THeapPeaks {
    double Normal = 0, Virtual = 0, Csv = 0;
};
const THeapPeaks& HeapPeaks() {
    static THeapPeaks peaks;
    static bool measured = false;
    if (!measured) {
        measured = true;
        if (std::getenv("TABULO_BENCH_NO_HEAP")) {
            gHeap.Off.store(true);
            return peaks;
        }
        auto peakOf = [](auto&& run) {
            const int64_t before = gHeap.InUse.load();
            gHeap.ResetPeak();
            run();
            return static_cast<double>(gHeap.Peak.load() - before) / (1024.0 * 1024.0);
        };
        const std::filesystem::path big = DataFile("TABULO_BENCH_XLSX", "big.xlsx");
        const std::filesystem::path csv = DataFile("TABULO_BENCH_CSV", "big.csv");
        if (!big.empty()) {
            peaks.Normal = peakOf([&] { OpenBig(big, TReadKind::Normal); });
            peaks.Virtual = peakOf([&] { OpenBig(big, TReadKind::VirtualCounting); });
        }
        if (!csv.empty()) peaks.Csv = peakOf([&] { OpenCsv(csv); });
        gHeap.Off.store(true);
    }
    return peaks;
}

void BM_OpenBig(benchmark::State& state, TReadKind kind) {
    const std::filesystem::path path = DataFile("TABULO_BENCH_XLSX", "big.xlsx");
    if (path.empty()) return state.SkipWithError("big.xlsx not found (set TABULO_BENCH_DATA)");
    const THeapPeaks& peaks = HeapPeaks();
    double seconds = 0;
    int64_t runs = 0;
    TOpenResult result;
    for (auto _ : state) {
        const double t0 = ThreadCpuSeconds();
        result = OpenBig(path, kind);
        seconds += ThreadCpuSeconds() - t0;
        ++runs;
    }
    state.counters["cells"] = static_cast<double>(result.Cells);
    state.counters["open_s"] = runs ? seconds / static_cast<double>(runs) : 0;
    state.counters["heap_peak_MiB"] = kind == TReadKind::VirtualCounting ? peaks.Virtual
                                      : kind == TReadKind::Normal        ? peaks.Normal
                                                                         : 0;
}
BENCHMARK_CAPTURE(BM_OpenBig, normal, TReadKind::Normal)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK_CAPTURE(BM_OpenBig, normal_reading_values, TReadKind::NormalReadingValues)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2);
BENCHMARK_CAPTURE(BM_OpenBig, virtual_counting, TReadKind::VirtualCounting)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK_CAPTURE(BM_OpenBig, virtual_counting_formula_text, TReadKind::VirtualCountingFormulaText)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2);

void BM_ImportCsv(benchmark::State& state) {
    const std::filesystem::path path = DataFile("TABULO_BENCH_CSV", "big.csv");
    if (path.empty()) return state.SkipWithError("big.csv not found (tabulo-csv big.xlsx > big.csv)");
    const THeapPeaks& peaks = HeapPeaks();
    double seconds = 0;
    int64_t runs = 0;
    TOpenResult result;
    for (auto _ : state) {
        const double t0 = ThreadCpuSeconds();
        result = OpenCsv(path);
        seconds += ThreadCpuSeconds() - t0;
        ++runs;
    }
    const double mean = runs ? seconds / static_cast<double>(runs) : 0;
    state.counters["fields"] = static_cast<double>(result.Cells);
    state.counters["open_s"] = mean;
    state.counters["fields_per_s"] = mean > 0 ? static_cast<double>(result.Cells) / mean : 0;
    state.counters["heap_peak_MiB"] = peaks.Csv;
}
BENCHMARK(BM_ImportCsv)->Unit(benchmark::kMillisecond)->MinTime(2);

} // namespace

BENCHMARK_MAIN();
