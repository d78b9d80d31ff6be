// Opening workbooks of 1,000 and 10,000 drawing objects (text boxes and pictures) through the
// workbook object: ten times the shapes take about ten times the time, and each shape keeps a
// bounded share of the heap.
//
//   /usr/bin/python3 bench/make_drawings_data.py /tmp/benchdata      (outside the checkout)
//
// The xshapes files are packages of the same counts (pictures of one repeated image, and text
// boxes with fill, line and text): their drawing parts go through the DrawingML readers and the
// object builders; store_entries shows the repeated image stored once.
//   TABULO_BENCH_DATA=/tmp/benchdata bench_drawings_load
//
// Counters: shapes (objects of all sheet drawings), open_s (wall seconds of the last open,
// freeing included), us_per_shape, heap_per_shape_B: the heap the drawings keep per shape (what
// freeing them gives back), the bytes of the picture store's entries left out, and
// model_per_shape_B: the whole open model's heap per shape (cells and formats included), and
// peak_per_shape_B: the most heap the open held at any time per shape (what reading held beside
// the model), the picture store's bytes left out of both.
#include <benchmark/benchmark.h>

#include "Source/XlsAdapter/Drawing/Drawing.h"
#include "Source/XlsAdapter/Drawing/EscherGroupRecords.h"
#include "Source/XlsAdapter/Model/Sheet.h"
#include "Source/XlsAdapter/Model/SheetList.h"
#include "Source/XlsAdapter/Model/Workbook.h"
#include "Source/XlsAdapter/Model/WorkbookGlobals.h"
#include "Source/XlsAdapter/WorkbookFile/XlsFile.h"
#include "bench/BenchSupport.h"

TABULO_BENCH_COUNT_HEAP()

using namespace tabulo;
using namespace tabulo::bench;

namespace {

struct TModelFigures {
    int64_t Shapes = 0;
    int64_t PictureBytes = 0;
    int64_t StoreEntries = 0;
};

TModelFigures Figures(TXlsFile& xls) {
    TModelFigures f;
    TWorkbook& book = xls.Workbook();
    for (int32_t s = 0; s < book.Sheets().Count(); ++s) {
        TSheet* sheet = book.Sheets()[s];
        if (sheet && sheet->Drawing && sheet->Drawing->Context.Anchors)
            f.Shapes += sheet->Drawing->Context.Anchors->Count();
    }
    if (TEscherBStoreRecord* store = book.Globals().DrawingGroup.BStore())
        for (int32_t i = 0; i < store->Count(); ++i)
            if (TEscherBSERecord* e = store->Entry(i)) {
                f.PictureBytes += static_cast<int64_t>(e->Data.capacity());
                ++f.StoreEntries;
            }
    return f;
}

void OpenShapes(benchmark::State& state, const char* fileName) {
    const std::filesystem::path path = DataFile("TABULO_BENCH_DRAWINGS", fileName);
    if (path.empty()) {
        state.SkipWithError((std::string(fileName) + " not found (set TABULO_BENCH_DATA)").c_str());
        return;
    }
    // The heap once, before the timed opens: what freeing the drawings (and with the last of them
    // the drawing group) gives back, the picture store's bytes left out; and the whole model's.
    double heapPerShape = 0, modelPerShape = 0, peakPerShape = 0;
    {
        const int64_t before = gHeap.InUse.load();
        gHeap.ResetPeak();
        auto xls = std::make_unique<TXlsFile>();
        xls->Open(path);
        const TModelFigures f = Figures(*xls);
        const int64_t open = gHeap.InUse.load();
        const int64_t peak = gHeap.Peak.load();
        TWorkbook& book = xls->Workbook();
        for (int32_t s = 0; s < book.Sheets().Count(); ++s)
            if (TSheet* sheet = book.Sheets()[s]) sheet->Drawing.reset();
        const double drawings = static_cast<double>(open - gHeap.InUse.load() - f.PictureBytes);
        heapPerShape = f.Shapes ? drawings / static_cast<double>(f.Shapes) : 0;
        modelPerShape = f.Shapes ? static_cast<double>(open - before - f.PictureBytes) / static_cast<double>(f.Shapes) : 0;
        peakPerShape = f.Shapes ? static_cast<double>(peak - before - f.PictureBytes) / static_cast<double>(f.Shapes) : 0;
    }
    int64_t shapes = 0, entries = 0;
    double seconds = 0;
    for (auto _ : state) {
        const double t0 = WallSeconds();
        {
            TXlsFile xls;
            xls.Open(path);
            const TModelFigures f = Figures(xls);
            shapes = f.Shapes;
            entries = f.StoreEntries;
        }
        seconds = WallSeconds() - t0;
    }
    state.counters["shapes"] = static_cast<double>(shapes);
    state.counters["open_s"] = seconds;
    state.counters["us_per_shape"] = shapes ? seconds * 1e6 / static_cast<double>(shapes) : 0;
    state.counters["heap_per_shape_B"] = heapPerShape;
    state.counters["model_per_shape_B"] = modelPerShape;
    state.counters["peak_per_shape_B"] = peakPerShape;
    state.counters["store_entries"] = static_cast<double>(entries);
}

void BM_OpenShapes1k(benchmark::State& state) { OpenShapes(state, "shapes1k.xls"); }
void BM_OpenShapes10k(benchmark::State& state) { OpenShapes(state, "shapes10k.xls"); }
BENCHMARK(BM_OpenShapes1k)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3);
BENCHMARK(BM_OpenShapes10k)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
void BM_OpenXlsxShapes1k(benchmark::State& state) { OpenShapes(state, "xshapes1k.xlsx"); }
void BM_OpenXlsxShapes10k(benchmark::State& state) { OpenShapes(state, "xshapes10k.xlsx"); }
BENCHMARK(BM_OpenXlsxShapes1k)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(5);
BENCHMARK(BM_OpenXlsxShapes10k)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);

} // namespace

BENCHMARK_MAIN();
