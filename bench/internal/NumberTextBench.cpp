// The float text forms on the display path: the fixed form that number-format rendering calls per
// cell, the general form of General cells, round-trip strings and parsing.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "Source/Core/Foundation/Dictionaries.h"
#include "Source/Core/Foundation/NumberText.h"

using namespace tabulo;

namespace {

// The float benchmarks draw on one set of 4096 numbers, the same in each because the seed is
// fixed, so their times can be compared. They step through it with an index masked by 4095, which
// wraps only because the size is a power of two: index 4096 reads the first value again. A new
// size needs a new mask in each loop. The last benchmark times dictionary inserts with text keys
// instead.
std::vector<double> Values() {
    std::mt19937_64 rng(42);
    std::uniform_real_distribution<double> d(-1e6, 1e6);
    std::vector<double> v(4096);
    for (auto& x : v)
        x = d(rng);
    return v;
}

const TFormatSettings& Inv() {
    return TTabuloFormatSettings::Invariant().Settings();
}

void BM_FixedTwoDecimals(benchmark::State& state) {
    auto v = Values();
    size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(FormatFloatFixed(v[i++ & 4095], 2, Inv()));
}
BENCHMARK(BM_FixedTwoDecimals);

void BM_General10(benchmark::State& state) {
    auto v = Values();
    size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(FormatFloatGeneral(v[i++ & 4095], 10, 0, Inv()));
}
BENCHMARK(BM_General10);

void BM_RoundTripString(benchmark::State& state) {
    auto v = Values();
    size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(DoubleToRoundTripString(0, v[i++ & 4095]));
}
BENCHMARK(BM_RoundTripString);

void BM_Pattern(benchmark::State& state) {
    auto v = Values();
    size_t i = 0;
    // The pattern goes in as text on each call, so whatever work it takes to interpret it is part
    // of the time.
    for (auto _ : state)
        benchmark::DoNotOptimize(FormatFloatPattern(u"#,##0.00", v[i++ & 4095], Inv()));
}
BENCHMARK(BM_Pattern);

void BM_ParseDouble(benchmark::State& state) {
    auto v = Values();
    std::vector<std::u16string> texts;
    // The texts are made before the timed loop, so only parsing is measured.
    for (double x : v)
        texts.push_back(DoubleToRoundTripString(0, x));
    size_t i = 0;
    double out;
    for (auto _ : state)
        benchmark::DoNotOptimize(TryParseDouble(texts[i++ & 4095], out, Inv()));
}
BENCHMARK(BM_ParseDouble);

void BM_DictionaryStringKeys(benchmark::State& state) {
    std::vector<std::u16string> keys;
    for (int i = 0; i < 4096; ++i)
        keys.push_back(u"Sheet" + DoubleToRoundTripString(0, i));
    // One iteration is a whole dictionary: construction, 4096 inserts, one lookup and destruction.
    // The time reported is therefore per dictionary, not per key.
    for (auto _ : state) {
        TuDictionary<std::u16string, int32_t> d(&TTbuIStringComparer::OrdinalIgnoreCase());
        for (int i = 0; i < 4096; ++i)
            d.Add(keys[static_cast<size_t>(i)], i);
        benchmark::DoNotOptimize(d.Find(keys[17]));
    }
}
BENCHMARK(BM_DictionaryStringKeys);

} // namespace

BENCHMARK_MAIN();
