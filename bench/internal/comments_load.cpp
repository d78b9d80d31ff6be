// Opening workbooks of 2,000, 10,000, 20,000 and 100,000 cell comments through the workbook
// object, as .xls (the notes bind to their shapes through the drawing's index of object ids) and
// as packages (each comment finds its VML shape by cell), and dumping their model: ten times the
// comments take about ten times the time, and each comment keeps and passes through a bounded
// share of the heap.
//
//   /usr/bin/python3 bench/make_comments_data.py /tmp/benchdata      (outside the checkout)
//   TABULO_BENCH_DATA=/tmp/benchdata bench_comments_load
//
// Counters: comments (notes bound to a shape, counted once before the timed opens: walking the
// notes is the benchmark's check, not part of opening), open_s (wall seconds of the last open,
// freeing included), open_cpu_ms and free_cpu_ms (thread CPU of opening and of freeing the
// workbook, medians of the iterations: freeing walks every shape once more, after the cache has
// let go of them, so on large sheets it grows faster than opening), us_per_comment,
// heap_per_comment_B: the heap the notes and the sheet drawing keep per comment (what freeing
// them gives back), the characters of the texts and authors left out; book_heap_per_comment_B:
// all the open workbook keeps (its cells too) per comment, texts left out; heap_blocks_per_comment:
// the heap blocks the notes and the drawing keep per comment; open_peak_per_comment_B: the heap's
// high-water mark while opening, per comment, texts left out; dump_peak_per_comment_B and
// dump_text_per_comment_B: the high-water mark of DumpModel over the open workbook per comment,
// and the share of it that is the document's own text (the dump builds its document whole).
#include <algorithm>
#include <memory>
#include <ostream>
#include <streambuf>
#include <vector>

#include <benchmark/benchmark.h>

#include "Source/XlsAdapter/Drawing/Drawing.h"
#include "Source/XlsAdapter/Drawing/TextObject.h"
#include "Source/XlsAdapter/Model/Notes.h"
#include "Source/XlsAdapter/Model/SectionHolders.h"
#include "Source/XlsAdapter/Model/Sheet.h"
#include "Source/XlsAdapter/Model/SheetList.h"
#include "Source/XlsAdapter/Model/Workbook.h"
#include "Source/XlsAdapter/WorkbookFile/ModelDump.h"
#include "Source/XlsAdapter/WorkbookFile/XlsFile.h"
#include "bench/BenchSupport.h"

TABULO_BENCH_COUNT_HEAP()

using namespace tabulo;
using namespace tabulo::bench;

namespace {

struct TNoteFigures {
    int64_t Bound = 0;
    int64_t TextBytes = 0;
};

TNoteFigures Figures(TXlsFile& xls) {
    TNoteFigures f;
    TWorkbook& book = xls.Workbook();
    for (int32_t s = 0; s < book.Sheets().Count(); ++s) {
        TSheet* sheet = book.Sheets()[s];
        if (!sheet || !sheet->Notes) continue;
        for (TNoteRecord* n : SortedNotes(*sheet->Notes)) {
            if (!n || !n->ClientData) continue;
            ++f.Bound;
            f.TextBytes += static_cast<int64_t>(n->Author.capacity() * sizeof(char16_t));
            if (const TTXO* t = n->GetTextObject())
                f.TextBytes += static_cast<int64_t>(t->Text.Value.capacity() * sizeof(char16_t));
        }
    }
    return f;
}

// Counts what is written and keeps nothing.
class TCountingBuffer : public std::streambuf {
public:
    int64_t Written = 0;

protected:
    std::streamsize xsputn(const char*, std::streamsize n) override {
        Written += n;
        return n;
    }
    int_type overflow(int_type ch) override {
        ++Written;
        return ch;
    }
};

void OpenComments(benchmark::State& state, const char* fileName) {
    const std::filesystem::path path = DataFile(nullptr, fileName);
    if (path.empty()) {
        state.SkipWithError((std::string(fileName) + " not found (set TABULO_BENCH_DATA)").c_str());
        return;
    }
    double heapPerComment = 0, bookHeapPerComment = 0, blocksPerComment = 0, openPeak = 0, dumpPeak = 0,
           dumpText = 0;
    int64_t comments = 0;
    {
        const int64_t before = gHeap.InUse.load();
        gHeap.ResetPeak();
        auto xls = std::make_unique<TXlsFile>();
        xls->Open(path);
        const int64_t peak = gHeap.Peak.load();
        const TNoteFigures f = Figures(*xls);
        comments = f.Bound;
        const int64_t open = gHeap.InUse.load();
        const double per = f.Bound ? 1.0 / static_cast<double>(f.Bound) : 0;
        bookHeapPerComment = static_cast<double>(open - before - f.TextBytes) * per;
        openPeak = static_cast<double>(peak - before - f.TextBytes) * per;
        {
            TCountingBuffer sink;
            std::ostream out(&sink);
            gHeap.ResetPeak();
            DumpModel(*xls, u"comments", TModelDumpOptions{}, out);
            dumpPeak = static_cast<double>(gHeap.Peak.load() - open) * per;
            dumpText = static_cast<double>(sink.Written) * per;
        }
        const int64_t blocks = gHeap.Blocks.load();
        TWorkbook& book = xls->Workbook();
        for (int32_t s = 0; s < book.Sheets().Count(); ++s)
            if (TSheet* sheet = book.Sheets()[s]) {
                sheet->Notes.reset();
                sheet->Drawing.reset();
            }
        const double kept = static_cast<double>(open - gHeap.InUse.load() - f.TextBytes);
        heapPerComment = kept * per;
        blocksPerComment = static_cast<double>(blocks - gHeap.Blocks.load()) * per;
    }
    double seconds = 0;
    std::vector<double> openCpu, freeCpu;
    for (auto _ : state) {
        const double t0 = WallSeconds();
        const double c0 = ThreadCpuSeconds();
        auto xls = std::make_unique<TXlsFile>();
        xls->Open(path);
        const double c1 = ThreadCpuSeconds();
        xls.reset();
        const double c2 = ThreadCpuSeconds();
        seconds = WallSeconds() - t0;
        openCpu.push_back(c1 - c0);
        freeCpu.push_back(c2 - c1);
    }
    const auto median = [](std::vector<double>& v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    state.counters["comments"] = static_cast<double>(comments);
    state.counters["open_s"] = seconds;
    state.counters["open_cpu_ms"] = median(openCpu) * 1e3;
    state.counters["free_cpu_ms"] = median(freeCpu) * 1e3;
    state.counters["us_per_comment"] = comments ? seconds * 1e6 / static_cast<double>(comments) : 0;
    state.counters["heap_per_comment_B"] = heapPerComment;
    state.counters["book_heap_per_comment_B"] = bookHeapPerComment;
    state.counters["heap_blocks_per_comment"] = blocksPerComment;
    state.counters["open_peak_per_comment_B"] = openPeak;
    state.counters["dump_peak_per_comment_B"] = dumpPeak;
    state.counters["dump_text_per_comment_B"] = dumpText;
}

void BM_OpenComments2k(benchmark::State& state) { OpenComments(state, "comments2k.xls"); }
void BM_OpenComments20k(benchmark::State& state) { OpenComments(state, "comments20k.xls"); }
BENCHMARK(BM_OpenComments2k)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(5);
BENCHMARK(BM_OpenComments20k)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
void BM_OpenComments2kXlsx(benchmark::State& state) { OpenComments(state, "comments2k.xlsx"); }
void BM_OpenComments20kXlsx(benchmark::State& state) { OpenComments(state, "comments20k.xlsx"); }
BENCHMARK(BM_OpenComments2kXlsx)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(5);
BENCHMARK(BM_OpenComments20kXlsx)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
void BM_OpenComments10k(benchmark::State& state) { OpenComments(state, "comments10k.xls"); }
void BM_OpenComments100k(benchmark::State& state) { OpenComments(state, "comments100k.xls"); }
void BM_OpenComments10kXlsx(benchmark::State& state) { OpenComments(state, "comments10k.xlsx"); }
void BM_OpenComments100kXlsx(benchmark::State& state) { OpenComments(state, "comments100k.xlsx"); }
BENCHMARK(BM_OpenComments10k)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(BM_OpenComments100k)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(1);
BENCHMARK(BM_OpenComments10kXlsx)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(BM_OpenComments100kXlsx)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(1);

} // namespace

BENCHMARK_MAIN();
