// Rendering cells through number formats: the compiled form from the cache against compiling the
// format for every cell, over the formats a typical workbook uses.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "Source/Core/NumberFormat/NumberFormat.h"

using namespace tabulo;

namespace {

const char16_t* const Formats[] = {u"General", u"#,##0.00", u"0.00%", u"yyyy-mm-dd hh:mm:ss", u"# ?/?",
                                   u"_(\"$\"* #,##0.00_);_(\"$\"* \\(#,##0.00\\);_(\"$\"* \"-\"??_);_(@_)",
                                   u"0.00E+00", u"[h]:mm:ss", u"m/d/yyyy"};

std::vector<double> Values() {
    std::vector<double> v;
    for (int i = 0; i < 1024; ++i) v.push_back((i * 7919 % 100000) / 7.0 + 30000);
    return v;
}

void BM_RenderCached(benchmark::State& state) {
    const auto fmt = TNumberFormat::Get(Formats[state.range(0)]);
    const auto values = Values();
    std::u16string text;
    TFormatResult res;
    size_t i = 0;
    for (auto _ : state) {
        text.clear();
        fmt->Render(TFormatValueKind::Number, values[i++ & 1023], {}, nullptr, text, res);
        benchmark::DoNotOptimize(text.data());
    }
    state.SetLabel(std::string(Formats[state.range(0)], Formats[state.range(0)] + std::char_traits<char16_t>::length(Formats[state.range(0)])));
}
BENCHMARK(BM_RenderCached)->DenseRange(0, 8);

// The entry that looks the format up by its text for every cell.
void BM_FormatNumberLookup(benchmark::State& state) {
    const auto values = Values();
    size_t i = 0;
    for (auto _ : state) {
        auto s = FormatNumber(values[i++ & 1023], Formats[state.range(0)]);
        benchmark::DoNotOptimize(s.data());
    }
}
BENCHMARK(BM_FormatNumberLookup)->DenseRange(0, 8);

// What parsing the format for every cell would cost.
void BM_CompileEveryCell(benchmark::State& state) {
    const auto values = Values();
    std::u16string text;
    TFormatResult res;
    size_t i = 0;
    for (auto _ : state) {
        TNumberFormat fmt(Formats[state.range(0)]);
        text.clear();
        fmt.Render(TFormatValueKind::Number, values[i++ & 1023], {}, nullptr, text, res);
        benchmark::DoNotOptimize(text.data());
    }
}
BENCHMARK(BM_CompileEveryCell)->DenseRange(0, 8);

} // namespace

BENCHMARK_MAIN();
