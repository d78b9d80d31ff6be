// Reading speed of the package layer against its floor.
//
// Floor: zlib inflating the sheet and shared-string parts of big.xlsx into whole buffers (as the
// floor program of the benchmark data does). Measured: opening the archive, inflating the same
// parts as streams and pulling every element, attribute and text through the XML reader.
//
// Data: TABULO_BENCH_DATA names a folder holding big.xlsx (make it with gen_data.py into a temp
// folder), or TABULO_BENCH_FILE names the workbook itself.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Platform/Compression/RawInflate.h"
#include "Source/XlsAdapter/Xlsx/XmlReader.h"
#include "bench/BenchSupport.h"
#include "Source/XlsAdapter/Xlsx/ZipArchive.h"

using namespace tabulo;

namespace {

const char16_t* const Parts[] = {u"xl/worksheets/sheet1.xml", u"xl/sharedStrings.xml"};

std::filesystem::path DataFile() {
    if (const char* f = std::getenv("TABULO_BENCH_FILE")) return f;
    if (const char* d = std::getenv("TABULO_BENCH_DATA")) return std::filesystem::path(d) / "big.xlsx";
    return {};
}

struct TArchive {
    std::vector<uint8_t> Bytes;
    bool Load() {
        const auto path = DataFile();
        if (path.empty() || !std::filesystem::exists(path)) return false;
        Bytes.resize(std::filesystem::file_size(path));
        FILE* f = std::fopen(path.c_str(), "rb");
        const bool ok = f && std::fread(Bytes.data(), 1, Bytes.size(), f) == Bytes.size();
        if (f) std::fclose(f);
        return ok;
    }
};

TArchive& Archive() {
    static TArchive a;
    static bool loaded = a.Load();
    (void)loaded;
    return a;
}

void BM_ZlibFloor(benchmark::State& state) {
    auto& a = Archive();
    if (a.Bytes.empty()) {
        state.SkipWithError("set TABULO_BENCH_DATA to the folder holding big.xlsx");
        return;
    }
    const std::vector<std::u16string> parts(std::begin(Parts), std::end(Parts));
    int64_t bytes = 0;
    for (auto _ : state) {
        const int64_t n = bench::InflateParts(a.Bytes, parts);
        if (n == 0) state.SkipWithError("inflate failed");
        bytes += n;
    }
    state.SetBytesProcessed(bytes);
}

// The same parts inflated through the archive's entry streams, read in the blocks the XML reader
// reads a large part in: the engine the library was built with (isa-l or zlib).
void BM_EntryStreams(benchmark::State& state) {
    auto& a = Archive();
    if (a.Bytes.empty()) {
        state.SkipWithError("set TABULO_BENCH_DATA to the folder holding big.xlsx");
        return;
    }
    std::vector<uint8_t> block(256 * 1024);
    int64_t bytes = 0;
    for (auto _ : state) {
        TReadOnlyMemoryStream stream(a.Bytes);
        TZippyReader zip;
        zip.Open(&stream, false);
        for (const char16_t* part : Parts) {
            auto entry = zip.OpenEntry(part);
            while (const size_t n = entry->Read(block.data(), block.size())) bytes += static_cast<int64_t>(n);
        }
    }
    state.SetBytesProcessed(bytes);
    state.SetLabel(TRawInflater::Engine());
}

void BM_PullEverything(benchmark::State& state) {
    auto& a = Archive();
    if (a.Bytes.empty()) {
        state.SkipWithError("set TABULO_BENCH_DATA to the folder holding big.xlsx");
        return;
    }
    int64_t elements = 0, attributes = 0, texts = 0, chars = 0;
    for (auto _ : state) {
        elements = attributes = texts = chars = 0;
        TReadOnlyMemoryStream stream(a.Bytes);
        TZippyReader zip;
        zip.Open(&stream, false);
        for (const char16_t* part : Parts) {
            auto entry = zip.OpenEntry(part);
            TXmlReader r(*entry);
            r.Read();
            while (r.AtTag()) {
                if (r.IsEndElement()) {
                    r.Read();
                    continue;
                }
                ++elements;
                const std::u16string_view name = r.LocalName();
                const int32_t n = r.AttributeCount();
                for (int32_t i = 0; i < n; ++i) {
                    chars += static_cast<int64_t>(r.AttributeLocalName(i).size() + r.AttributeValue(i).size());
                    ++attributes;
                }
                // The leaf elements that hold text: values, formulas and string items.
                if (name == u"v" || name == u"f" || name == u"t") {
                    chars += static_cast<int64_t>(r.ReadElementTextView().size());
                    ++texts;
                } else {
                    r.Read();
                }
            }
        }
        benchmark::DoNotOptimize(chars);
    }
    state.counters["elements"] = static_cast<double>(elements);
    state.counters["attributes"] = static_cast<double>(attributes);
    state.counters["texts"] = static_cast<double>(texts);
}

} // namespace

BENCHMARK(BM_ZlibFloor)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_EntryStreams)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PullEverything)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_MAIN();
