// Text decoding, comparison, wildcards and dates from text.
#include <benchmark/benchmark.h>

#include <vector>

#include "Platform/Text/CodePages.h"
#include "Source/Core/Foundation/DateParsing.h"
#include "Source/Core/Foundation/Encodings.h"
#include "Source/Core/Foundation/Strings.h"

using namespace tabulo;

namespace {

// Every seventh byte, from index 0, is 0xE9 and the rest are lowercase letters, so the text is
// never pure ASCII. With n = 24, indexes 0, 7, 14 and 21 hold 0xE9.
std::vector<uint8_t> Latin1Text(size_t n) {
    std::vector<uint8_t> b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i % 7 == 0 ? 0xE9 : 'a' + i % 26);
    return b;
}

// A cell's worth of 8-bit text through a code page kept open, as a BIFF5 loader decodes it.
void BM_LazyEncoding1252Cell(benchmark::State& state) {
    const auto bytes = Latin1Text(24);
    LazyEncoding enc(1252);
    for (auto _ : state) benchmark::DoNotOptimize(enc.GetString(bytes));
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_LazyEncoding1252Cell);

// The input is 24 bytes long, as in the 1252 cell benchmark, so the times per call compare as well
// as the throughputs.
void BM_LazyEncoding932Cell(benchmark::State& state) {
    const std::vector<uint8_t> bytes = {0x93, 0xFA, 0x96, 0x7B, 0x8C, 0xEA, 0x82, 0xCC, 0x83, 0x65, 0x83, 0x4C,
                                        0x83, 0x58, 0x83, 0x67, 0x20, 0x31, 0x32, 0x33, 0x94, 0x4E, 0x93, 0x78};
    LazyEncoding enc(932);
    for (auto _ : state) benchmark::DoNotOptimize(enc.GetString(bytes));
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_LazyEncoding932Cell);

// Passes the code page number on every call instead of keeping an encoding object. The 64-byte
// size shows the cost per call, the 65,536-byte size the cost per byte.
void BM_Decode1252Block(benchmark::State& state) {
    const auto bytes = Latin1Text(static_cast<size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(TCodePages::Decode(1252, bytes));
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_Decode1252Block)->Arg(64)->Arg(65536);

// The strings have equal length and differ only in case, so length alone cannot settle the
// comparison; an exact one would already fail at the second character, u against U.
void BM_StringEqualsKind(benchmark::State& state) {
    const std::u16string a = u"Quarterly Summary 2020", b = u"QUARTERLY SUMMARY 2020";
    const auto kind = static_cast<int32_t>(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(StringEquals(a, b, kind));
}
BENCHMARK(BM_StringEqualsKind)->Arg(1)->Arg(3);

// The pattern matches: the stars take up "The ", " brown ", " jumps over the " and " dog", and the
// question marks stand for the i of quick and the a of lazy.
void BM_WildcardMatches(benchmark::State& state) {
    const std::u16string text = u"The quick brown fox jumps over the lazy dog";
    for (auto _ : state) benchmark::DoNotOptimize(WildcardMatches(u"*qu?ck*fox*l?zy*", text, 3, true));
}
BENCHMARK(BM_WildcardMatches);

void BM_TryParseDateTime(benchmark::State& state) {
    double v;
    for (auto _ : state) benchmark::DoNotOptimize(TryParseDateTime(u"1/2/2020 10:30 PM", v));
}
BENCHMARK(BM_TryParseDateTime);

} // namespace

BENCHMARK_MAIN();
