// What the species-list conversion of 50,000 generated taxa asks of the system, from the command
// until the files are complete and in place: the time, the read and write calls (counted by the
// kernel in /proc/self/io) and the share of system time.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <fstream>
#include <string>
#include <utility>

#include "AppSpeciesList.h"

using namespace tabulo;
using namespace tabulo::bench;

namespace {

// The read and write calls this process has made so far (syscr, syscw).
std::pair<double, double> SystemCalls() {
    std::ifstream io("/proc/self/io");
    std::string key;
    double value = 0, reads = 0, writes = 0;
    while (io >> key >> value) {
        if (key == "syscr:") reads = value;
        else if (key == "syscw:") writes = value;
    }
    return {reads, writes};
}

double SystemSeconds() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_stime.tv_sec) + static_cast<double>(u.ru_stime.tv_usec) / 1e6;
}

void BM_SpeciesListFiles(benchmark::State& state) {
    TSpeciesListRun run(static_cast<int>(state.range(0)), state.range(1) != 0, "tabulo-bench-species-io");
    const auto [reads0, writes0] = SystemCalls();
    const double system0 = SystemSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) run.Convert();
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - t0;
    const double system = SystemSeconds() - system0;
    const auto [reads1, writes1] = SystemCalls();
    const double runs = static_cast<double>(state.iterations());
    state.counters["ms_per_run"] = elapsed.count() * 1000 / runs;
    state.counters["read_calls"] = (reads1 - reads0) / runs;
    state.counters["write_calls"] = (writes1 - writes0) / runs;
    state.counters["system_share"] = system / elapsed.count();
}

BENCHMARK(BM_SpeciesListFiles)->Args({50000, 1})->Args({50000, 0})->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
