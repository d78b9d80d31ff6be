// Opening a large xlsx package and reading every cell's displayed text, single-threaded, against
// the floor of inflating the sheet and shared-string parts with zlib alone, in the same run.
//
//   bench_xlsx_read [--benchmark_...] with TABULO_BENCH_XLSX=path/to/big.xlsx
//
// (../shared/bench/gen_data.py makes big.xlsx.) The ratio is reader time over floor time; the
// reader's peak memory is the resident high-water mark of its run (reset before it starts).
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Source/Core/Foundation/Streams.h"
#include "Source/Core/NumberFormat/NumberFormat.h"
#include "Source/XlsAdapter/Model/Workbook.h"
#include "Source/XlsAdapter/Xlsx/OpenXmlReader.h"
#include "Source/XlsAdapter/Xlsx/XlsxRecordLoader.h"

using namespace tabulo;

namespace {

std::string BigXlsx() {
    if (const char* p = std::getenv("TABULO_BENCH_XLSX")) return p;
    return std::string(TABULO_SOURCE_DIR) + "/../shared/bench/big.xlsx";
}

std::vector<uint8_t> FileBytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

// Inflates one entry into a buffer of its size, as the floor program does; the bytes inflated.
size_t InflateEntry(const std::vector<uint8_t>& zip, const char* name) {
    const uint8_t* z = zip.data();
    const size_t n = zip.size();
    size_t eocd = 0;
    for (size_t i = n - 22; i > 0; --i)
        if (Le32(z + i) == 0x06054b50) {
            eocd = i;
            break;
        }
    const uint16_t entries = Le16(z + eocd + 10);
    const uint8_t* p = z + Le32(z + eocd + 16);
    for (int e = 0; e < entries; ++e) {
        const uint32_t csize = Le32(p + 20), usize = Le32(p + 24);
        const uint16_t fnl = Le16(p + 28), exl = Le16(p + 30), cml = Le16(p + 32);
        if (fnl == std::strlen(name) && std::memcmp(p + 46, name, fnl) == 0) {
            const uint8_t* lh = z + Le32(p + 42);
            const uint8_t* data = lh + 30 + Le16(lh + 26) + Le16(lh + 28);
            std::vector<uint8_t> out(usize ? usize : 1);
            z_stream s{};
            inflateInit2(&s, -15);
            s.next_in = const_cast<uint8_t*>(data);
            s.avail_in = csize;
            s.next_out = out.data();
            s.avail_out = usize;
            inflate(&s, Z_FINISH);
            const size_t got = s.total_out;
            inflateEnd(&s);
            return got;
        }
        p += 46 + fnl + exl + cml;
    }
    return 0;
}

void ResetPeakMemory() {
    if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
}

double PeakMemoryMiB() {
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
    return 0;
}

struct TNoFormulas {};

// Opens the package, loads it and renders every cell through its number format.
int64_t ReadAllDisplayedText(const std::string& path, size_t& textChars) {
    TFileStream stream(path, TFileStream::TMode::OpenRead);
    bool strict = false;
    TOpenXmlReader reader(stream, strict, true, false, 0, u"big.xlsx", false);
    TXlsxLoaderSettings settings;
    TXlsxRecordLoader loader(reader, settings);
    TWorkbook workbook(nullptr, nullptr);
    bool macro = false;
    workbook.LoadFromXlsxLoader(loader, nullptr, macro);
    TWorkbookGlobals& g = workbook.Globals();
    // The compiled format of every cell XF, looked up once.
    std::vector<std::shared_ptr<const TNumberFormat>> formats(static_cast<size_t>(g.CellXFs.Count()));
    for (int32_t i = 0; i < g.CellXFs.Count(); ++i)
        formats[static_cast<size_t>(i)] = TNumberFormat::Get(g.Formats.GetFormat(g.CellXFs.GetItem(i)->FormatIndex));
    int64_t cells = 0;
    std::u16string text;
    TFormatResult result;
    for (int32_t s = 0; s < workbook.Sheets().Count(); ++s) {
        TCellList& list = *workbook.Sheets().GetSheet(s)->Cells;
        for (int32_t r = 0; r < list.Count(); ++r) {
            const int32_t n = list.RowCellCount(r);
            for (int32_t i = 0; i < n; ++i) {
                int32_t xf;
                TCellValue v;
                list.GetCellValue(r, 0, xf, v, i);
                if (v.IsEmpty()) continue;
                text.clear();
                const TNumberFormat& fmt = *formats[static_cast<size_t>(xf < 0 || size_t(xf) >= formats.size() ? 0 : xf)];
                switch (v.Kind) {
                case TCellType::Number:
                case TCellType::DateTime: fmt.Render(TFormatValueKind::Number, v.Number, {}, nullptr, text, result); break;
                case TCellType::StringValue:
                    fmt.Render(TFormatValueKind::String, 0, v.RichText.Value, nullptr, text, result);
                    break;
                case TCellType::Boolean: text = v.Number != 0 ? u"TRUE" : u"FALSE"; break;
                default: text = v.ToString(); break;
                }
                textChars += text.size();
                ++cells;
            }
        }
    }
    return cells;
}

double gFloorSeconds = 0;

void BM_ZlibFloor(benchmark::State& state) {
    const std::vector<uint8_t> zip = FileBytes(BigXlsx());
    if (zip.size() < 22) {
        state.SkipWithError("big.xlsx not found (set TABULO_BENCH_XLSX)");
        return;
    }
    for (auto _ : state) {
        size_t n = InflateEntry(zip, "xl/worksheets/sheet1.xml") + InflateEntry(zip, "xl/sharedStrings.xml");
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_ZlibFloor)->Unit(benchmark::kMillisecond)->MinTime(2);

void BM_OpenAndReadDisplayedText(benchmark::State& state) {
    const std::string path = BigXlsx();
    int64_t cells = 0;
    size_t chars = 0;
    ResetPeakMemory();
    for (auto _ : state) cells = ReadAllDisplayedText(path, chars);
    state.counters["cells"] = static_cast<double>(cells);
    state.counters["cells_per_s"] = benchmark::Counter(static_cast<double>(cells), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["peak_MiB"] = PeakMemoryMiB();
}
BENCHMARK(BM_OpenAndReadDisplayedText)->Unit(benchmark::kMillisecond)->MinTime(2);

} // namespace

BENCHMARK_MAIN();
