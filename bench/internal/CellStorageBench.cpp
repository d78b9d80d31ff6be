// Cell storage: a million cells (numbers, shared strings, blanks) added in row order as a loader
// delivers them, then every cell read back as a value. Reports time and heap bytes per cell.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <memory>
#include <string>

#include "Source/XlsAdapter/Model/CellList.h"
#include "Source/XlsAdapter/Model/SST.h"

using namespace tabulo;

namespace {

// Both benchmarks use the same mix of cells, laid out by Fill. They first put 1000 strings into a
// shared table and pass the raw entry pointers to Fill. BM_AddCells builds a new list in each pass
// and weighs it by heap growth, while BM_ReadValues fills one list before timing and then only
// reads it.
constexpr int32_t Rows = 100000;
constexpr int32_t Cols = 10;
constexpr int64_t CellCount = int64_t(Rows) * Cols;

// Column kinds of a typical table: ids, measures with and without an RK form, names, gaps.
void Fill(TCellList& cells, TSST& sst, TSSTEntry* const* strings) {
    for (int32_t r = 0; r < Rows; ++r) {
        for (int32_t c = 0; c < Cols; ++c) {
            switch (c % 5) {
            // The low two bits, 10, mark an RK integer and the bits above hold the row: row 3
            // gives 14.
            case 0: cells.AddCell(TCell::CreateInline(c, 15, static_cast<uint32_t>(r) * 4 + 2), r); break;
            case 1: cells.AddCell(TCell::Create(c, 16, TNumberRecord::CreateBest(r * 0.37 + 0.001)), r); break;
            // Quarters need few mantissa bits, so they fit an RK: row 99999 gives 24999.75, which
            // takes 17.
            case 2: cells.AddCell(TCell::Create(c, 17, TNumberRecord::CreateBest(r * 0.25)), r); break;
            case 3:
                // One reference is counted per string cell, before the raw pointer is wrapped. A
                // fill adds 200 to each entry: 100 rows times two columns.
                ++strings[r % 1000]->RefCount;
                cells.AddCell(TCell::Create(c, 18, TRecordPtr<TSSTEntry>(strings[r % 1000])), r);
                break;
            default: cells.AddCell(TCell::CreateBlank(c, 19), r); break;
            }
        }
    }
    (void)sst;
}

size_t HeapInUse() { return mallinfo2().uordblks; }

void BM_AddCells(benchmark::State& state) {
    TSST sst;
    TSSTEntry* strings[1000];
    // The last two characters keep the 1000 texts distinct: 123 ends in '3' and '<', which is '0'
    // + 12.
    for (int i = 0; i < 1000; ++i) strings[i] = sst.AddString(u"species " + std::u16string(1, char16_t(u'A' + i % 26)) + std::u16string(i % 7 + 1, u'x') + char16_t(u'0' + i % 10) + char16_t(u'0' + i / 10 % 100));
    double bytesPerCell = 0;
    for (auto _ : state) {
        const size_t before = HeapInUse();
        auto cells = std::make_unique<TCellList>();
        Fill(*cells, sst, strings);
        // Reading the heap and freeing the list stay out of the measured time. The reading must
        // come before reset, while the cells still exist.
        state.PauseTiming();
        bytesPerCell = double(HeapInUse() - before) / double(CellCount);
        cells.reset();
        state.ResumeTiming();
    }
    // The inverted rate is seconds per cell: a pass of 50 ms over a million cells shows as 50n.
    state.counters["ns_per_cell"] =
        benchmark::Counter(double(CellCount), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["bytes_per_cell"] = bytesPerCell;
}
BENCHMARK(BM_AddCells)->Unit(benchmark::kMillisecond);

void BM_ReadValues(benchmark::State& state) {
    TSST sst;
    TSSTEntry* strings[1000];
    for (int i = 0; i < 1000; ++i) strings[i] = sst.AddString(u"name " + std::u16string(i % 9 + 1, u'y') + char16_t(u'0' + i % 10) + char16_t(u'0' + i / 10 % 100));
    TCellList cells;
    Fill(cells, sst, strings);
    TCellValue v;
    int32_t xf;
    for (auto _ : state) {
        double sum = 0;
        for (int32_t r = 0; r < Rows; ++r)
            for (int32_t c = 0; c < Cols; ++c) {
                cells.GetCellValue(r, c, xf, v);
                sum += v.Number + xf;
            }
        benchmark::DoNotOptimize(sum);
    }
    state.counters["ns_per_cell"] =
        benchmark::Counter(double(CellCount), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ReadValues)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
