// Pasting a block of cells that holds hyperlinks, against the same block without them: a paste
// replaces the links of the cells it lands on and carries the block's own, so its cost grows
// with what it copies, never with the links earlier copies made.
//
//   TABULO_BENCH_DATA is not needed: the workbook is built in memory.
//
// Cases (the second argument): one_edit pastes the 6 x 5 block A1:E6 N times one below the
// other in one edit; separate_edits makes the same N copies one edit each; over_source pastes it
// N times starting one row down, so that the first copy lands on the block itself.
// Counters: cpu_s (the thread's CPU seconds of the edits: the figure to read on a shared machine),
// per_copy_us (cpu_s over the copies) and links (the sheet's hyperlinks afterwards: the block's
// links, once in each copy).
#include <benchmark/benchmark.h>

#include <string>

#include <tabulo/XlsFile.h>
#include "bench/BenchSupport.h"

using namespace tabulo;
using namespace tabulo::bench;

namespace {

constexpr int32_t BlockRows = 6;
constexpr int32_t BlockCols = 5;

// One sheet with numbers in A1:E6 and, when asked, a link on B2 and one over C4:D5.
void Build(TXlsFile& xls, bool links) {
    xls.NewFile(1);
    for (int32_t r = 1; r <= BlockRows; ++r)
        for (int32_t c = 1; c <= BlockCols; ++c) xls.SetCellValue(r, c, -1, TCellValue(double(r * 10 + c)));
    if (!links) return;
    xls.AddHyperLink(TXlsCellRange::Create(2, 2, 2, 2), THyperLink::Create(hlUrl, u"https://example.org/a", u"", u"", u""));
    xls.AddHyperLink(TXlsCellRange::Create(4, 3, 5, 4),
                     THyperLink::Create(hlCurrentWorkbook, u"", u"Here", u"", u"Sheet1!A1", u"tip"));
}

void BM_LinkPastes(benchmark::State& state) {
    const int32_t count = static_cast<int32_t>(state.range(0));
    const int32_t what = static_cast<int32_t>(state.range(1));
    const bool links = state.range(2) != 0;
    const TXlsCellRange block = TXlsCellRange::Create(1, 1, BlockRows, BlockCols);
    double cpu = 0;
    int32_t linkCount = 0;
    for (auto _ : state) {
        state.PauseTiming();
        TXlsFile xls;
        Build(xls, links);
        state.ResumeTiming();
        const double c0 = ThreadCpuSeconds();
        switch (what) {
        case 0:
            xls.InsertAndCopyRange(block, BlockRows + 1, 1, count, TTbuInsertMode::NoneDown, TRangeCopyMode::All, 1);
            break;
        case 1:
            for (int32_t k = 0; k < count; ++k)
                xls.InsertAndCopyRange(block, BlockRows * (k + 1) + 1, 1, 1, TTbuInsertMode::NoneDown,
                                       TRangeCopyMode::All, 1);
            break;
        default:
            xls.InsertAndCopyRange(block, 2, 1, count, TTbuInsertMode::NoneDown, TRangeCopyMode::All, 1);
            break;
        }
        cpu = ThreadCpuSeconds() - c0;
        state.PauseTiming();
        linkCount = xls.HyperLinkCount();
        state.ResumeTiming();
    }
    static const char* const names[] = {"one_edit", "separate_edits", "over_source"};
    state.SetLabel(std::string(names[what]) + (links ? " links" : " no_links"));
    state.counters["cpu_s"] = cpu;
    state.counters["per_copy_us"] = cpu * 1e6 / count;
    state.counters["links"] = linkCount;
}
BENCHMARK(BM_LinkPastes)
    ->ArgsProduct({{1000, 32000}, {0, 1, 2}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace

BENCHMARK_MAIN();
