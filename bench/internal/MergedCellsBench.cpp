// CellMergedBounds over a sheet with many merged ranges: the quad tree answers a cell without a
// scan of the list.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "Source/XlsAdapter/Model/MergedCells.h"

using namespace tabulo;

namespace {

// 1,000,000 queries against 10,000 merged ranges of 1 to 4 rows and columns on a 65536 x 256 sheet.
void BM_CellMergedBounds(benchmark::State& state) {
    std::mt19937 rng(107);
    TMergedCellList list;
    while (list.Count() < 10000) {
        const int32_t r = int32_t(rng() % 65530), c = int32_t(rng() % 250);
        list.MergeCells(r, c, true, c + 1 + int32_t(rng() % 3), r + int32_t(rng() % 4));
    }
    std::vector<std::pair<int32_t, int32_t>> cells(1000000);
    for (auto& cell : cells) cell = {int32_t(rng() % 65536), int32_t(rng() % 256)};
    list.CellMergedBounds(0, 0); // builds the tree
    for (auto _ : state) {
        int64_t covered = 0;
        for (const auto& [row, col] : cells) {
            const TXlsCellRange b = list.CellMergedBounds(row, col);
            covered += b.Bottom - b.Top;
        }
        benchmark::DoNotOptimize(covered);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(cells.size()));
}
BENCHMARK(BM_CellMergedBounds)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
