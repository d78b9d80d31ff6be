// What a theme costs a load: every new workbook starts with a copy of the built-in theme, and a
// package that brings its own theme has its theme part read once. Both are per-load constants,
// to be set against the load times of bench_xlsx_read and bench_xls_read.
#include <benchmark/benchmark.h>

#include <vector>

#include "Platform/Resources/Resources.h"
#include "Source/Core/Foundation/Streams.h"
#include "Source/XlsAdapter/Drawing/ThemeRecord.h"
#include "Source/XlsAdapter/Xlsx/OpenXmlReader.h"
#include "Source/XlsAdapter/Xlsx/XlsxRecordLoader.h"
#include "Source/XlsAdapter/Xlsx/ZipArchive.h"

using namespace tabulo;

namespace {

void BM_BuiltInThemeCopy(benchmark::State& state) {
    XlsxRecordLoaderFactory();
    for (auto _ : state) {
        TThemeRecord r;
        benchmark::DoNotOptimize(TThemeRecord::TryGetBuiltInTheme(DefaultThemeVersion, r));
    }
}
BENCHMARK(BM_BuiltInThemeCopy);

void BM_ThemePartRead(benchmark::State& state) {
    TZippyReader zip;
    zip.Open(OpenEmbeddedResource(u"EmptyThemes_zip"));
    const std::vector<uint8_t> xml = StreamReadToEnd(*zip.OpenEntry(u"theme2010.xml"));
    for (auto _ : state) {
        TReadOnlyMemoryStream stream(xml);
        auto reader = TOpenXmlReader::CreateOpenXmlStreamReader(stream, false);
        TThemeRecord r;
        XlsxRecordLoaderFactory().CreateLoader(*reader, nullptr)->LoadTheme(r, false);
        benchmark::DoNotOptimize(r.Theme.get());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(xml.size()));
}
BENCHMARK(BM_ThemePartRead);

} // namespace

BENCHMARK_MAIN();
