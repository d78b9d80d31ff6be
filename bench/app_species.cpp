// The species-list conversion of 50,000 and 200,000 generated taxa (a fifth of them synonyms) from
// an in-memory workbook into species.dbf/species.fpt in a temporary folder.
#include <benchmark/benchmark.h>

#include <chrono>

#include "AppSpeciesList.h"

using namespace tabulo;
using namespace tabulo::bench;

namespace {

void BM_SpeciesListConversion(benchmark::State& state) {
    const int taxa = static_cast<int>(state.range(0));
    TSpeciesListRun run(taxa, state.range(1) != 0, "tabulo-bench-species");
    const auto t0 = std::chrono::steady_clock::now();
    int64_t lines = 0;
    for (auto _ : state) lines = run.Convert();
    const std::chrono::duration<double, std::micro> elapsed = std::chrono::steady_clock::now() - t0;
    state.SetItemsProcessed(state.iterations() * taxa);
    // A plain number: a rate counter would be printed in seconds (or /s), whatever it holds.
    state.counters["us_per_taxon"] = elapsed.count() / (static_cast<double>(state.iterations()) * taxa);
    state.counters["error_lines"] = static_cast<double>(lines);
}

BENCHMARK(BM_SpeciesListConversion)
    ->Args({50000, 1})
    ->Args({50000, 0})
    ->Args({200000, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
