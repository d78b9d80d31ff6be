// What the charts of the corpus keep on the heap: every BIFF8 file of ../shared/corpus/excel/files
// is loaded, and each chart section (chart sheet or embedded chart) is freed alone while the heap
// in use is watched. Reports the bytes the sections held against the bytes of their chart
// substreams in the file (BOF to EOF, record headers included) and their record count; the budget is
// twice the file bytes plus 64 bytes a record (budget_ratio below 1 keeps it; budget_ratio_records
// leaves out what every empty section holds); heap bytes are the
// usable sizes of the blocks, as the read benchmarks count them. Also times the loads.
//
// Package charts: every .xlsx and .xlsm of the corpus with chart parts is opened, and each chart's
// model (its chart space, the tree the chart part is read into) is freed alone while the heap in
// use is watched; the bytes it held are set against the XML bytes of the chart parts
// (model_ratio: held bytes over part bytes; a chart's model keeps within 3). One benchmark per
// workbook (BM_PackageChartHeap/<file>) and one over them all (BM_PackageChartHeap/all).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "bench/BenchSupport.h"
#include "Source/Core/Foundation/Streams.h"
#include "Source/XlsAdapter/Biff/Ole2File.h"
#include "Source/XlsAdapter/Biff/XlsRecordLoader.h"
#include "Source/XlsAdapter/Drawing/MsObj.h"
#include "Source/XlsAdapter/Charts/ChartSummary.h"
#include "Source/XlsAdapter/Drawing/Drawing.h"
#include "Source/XlsAdapter/Model/EncryptionData.h"
#include "Source/XlsAdapter/Model/Sheet.h"
#include "Source/XlsAdapter/Model/SheetList.h"
#include "Source/XlsAdapter/Model/Workbook.h"
#include "Source/XlsAdapter/Charts/ChartDef.h"
#include "Source/XlsAdapter/Charts/XlsxChartModel.h"
#include "Source/XlsAdapter/WorkbookFile/XlsFile.h"

using namespace tabulo;

TABULO_BENCH_COUNT_HEAP()

namespace {

// Bytes of the blocks operator new handed out, as the read benchmarks count the heap.
int64_t HeapInUse() { return bench::gHeap.InUse.load(); }

struct TLoaded {
    std::unique_ptr<TMemoryStream> Input;
    std::unique_ptr<TOle2File> Ole;
    std::unique_ptr<TWorkbook> Book;
};

TLoaded Load(const std::filesystem::path& path) {
    TLoaded l;
    std::ifstream in(path, std::ios::binary);
    l.Input = std::make_unique<TMemoryStream>(TBytes(std::istreambuf_iterator<char>(in), {}));
    l.Ole = std::make_unique<TOle2File>(*l.Input, true);
    if (l.Ole->NotOle2() || !l.Ole->TrySelectStream(u"Workbook", true)) return {};
    l.Book = std::make_unique<TWorkbook>(nullptr, nullptr);
    TXlsRecordLoader loader(*l.Ole, l.Book->Globals(), nullptr, std::make_unique<TEncryptionData>(), nullptr, u"");
    l.Book->LoadFromRecordLoader(loader, nullptr);
    return l;
}

// The embedded charts of a drawing: their client data own them.
std::vector<TMsObj*> EmbeddedCharts(const TDrawing* drawing) {
    std::vector<TMsObj*> out;
    for (const TDrawingClient& client : DrawingClients(drawing))
        if (auto* raw = dynamic_cast<TMsObj*>(client.Record->ClientData.get()); raw && raw->GetChart())
            out.push_back(raw);
    return out;
}

// Bytes (headers included) and records (CONTINUE records belong to the one before them) of the
// chart substreams of the workbook stream: BOF of type 0x20 to its EOF.
void ChartSubstreams(TOle2File& ole, double& bytes, double& records) {
    ole.SelectStream(u"Workbook");
    std::vector<uint8_t> data(static_cast<size_t>(ole.StreamSize()));
    ole.Read(data.data(), static_cast<int64_t>(data.size()));
    int depth = 0;
    for (size_t pos = 0; pos + 4 <= data.size();) {
        const int id = data[pos] | (data[pos + 1] << 8);
        const size_t size = data[pos + 2] | (data[pos + 3] << 8);
        if (id == 0x0809 && (depth > 0 || (pos + 8 <= data.size() && (data[pos + 6] | (data[pos + 7] << 8)) == 0x20)))
            ++depth;
        if (depth > 0) {
            bytes += static_cast<double>(4 + size);
            if (id != 0x003C) ++records;
        }
        if (id == 0x000A && depth > 0) --depth;
        pos += 4 + size;
    }
}

std::vector<std::filesystem::path> CorpusFiles() {
    std::vector<std::filesystem::path> files;
    const std::filesystem::path dir = std::filesystem::path(TABULO_SOURCE_DIR) / ".." / "shared" / "corpus" / "excel" / "files";
    if (!std::filesystem::exists(dir)) return files;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.path().extension() == ".xls") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    return files;
}

void BM_CorpusChartHeap(benchmark::State& state) {
    const auto files = CorpusFiles();
    if (files.empty()) {
        state.SkipWithError("the shared corpus is not beside the checkout");
        return;
    }
    double held = 0, fileBytes = 0, records = 0, charts = 0;
    for (auto _ : state) {
        held = fileBytes = records = charts = 0;
        for (const auto& path : files) {
            TLoaded l;
            try {
                l = Load(path);
            } catch (const std::exception&) {
                continue;
            }
            if (!l.Book) continue;
            state.PauseTiming();
            ChartSubstreams(*l.Ole, fileBytes, records);
            // Each chart section freed alone: embedded ones from their drawing objects, then the
            // chart sheets from the sheet list.
            TSheetList& sheets = l.Book->Sheets();
            for (int32_t i = 0; i < sheets.Count(); ++i) {
                if (!sheets[i]->Drawing) continue;
                std::vector<TMsObj*> embedded = EmbeddedCharts(sheets[i]->Drawing.get());
                for (TMsObj* raw : embedded) {
                    ++charts;
                    const int64_t before = HeapInUse();
                    raw->SetChart(nullptr);
                    held += static_cast<double>(before - HeapInUse());
                }
            }
            for (int32_t i = sheets.Count() - 1; i >= 0; --i) {
                if (!dynamic_cast<TTbuChart*>(sheets[i])) continue;
                ++charts;
                const int64_t before = HeapInUse();
                sheets.DeleteSheets(i, 1);
                held += static_cast<double>(before - HeapInUse());
            }
            state.ResumeTiming();
        }
    }
    // What an empty chart section holds (the section object and its series data; the sheet's
    // other parts are created on first use), which any section has whatever its records.
    TWorkbook empty(nullptr, nullptr);
    const int64_t before = HeapInUse();
    auto shell = std::make_unique<TTbuChart>(&empty.Globals(), TSheet::NewSheetId(), false, false, uint8_t{1});
    const double shellBytes = static_cast<double>(HeapInUse() - before);
    shell.reset();
    state.counters["charts"] = charts;
    state.counters["empty_section_bytes"] = shellBytes;
    state.counters["budget_ratio_records"] = (held - charts * shellBytes) / (2 * fileBytes + 64 * records);
    state.counters["records"] = records;
    state.counters["file_bytes"] = fileBytes;
    state.counters["heap_bytes"] = held;
    state.counters["budget_ratio"] = held / (2 * fileBytes + 64 * records);
}
BENCHMARK(BM_CorpusChartHeap)->Unit(benchmark::kMillisecond)->Iterations(1);

// The uncompressed bytes of the chart parts of a package (xl/charts/chartN.xml), from its
// central directory.
int64_t ChartPartBytes(const std::vector<uint8_t>& zip) {
    auto u16 = [&](size_t p) { return static_cast<uint32_t>(zip[p] | zip[p + 1] << 8); };
    auto u32 = [&](size_t p) { return u16(p) | u16(p + 2) << 16; };
    if (zip.size() < 22) return 0;
    size_t eocd = zip.size() - 22;
    while (u32(eocd) != 0x06054B50) {
        if (eocd == 0) return 0;
        --eocd;
    }
    int64_t total = 0;
    size_t p = u32(eocd + 16);
    for (uint32_t i = 0, count = u16(eocd + 10); i < count; ++i) {
        if (p + 46 > zip.size() || u32(p) != 0x02014B50) break;
        const size_t nameLength = u16(p + 28);
        if (p + 46 + nameLength > zip.size()) break;
        const std::string name(reinterpret_cast<const char*>(&zip[p + 46]), nameLength);
        if (name.rfind("xl/charts/chart", 0) == 0 && name.size() > 4 && name.compare(name.size() - 4, 4, ".xml") == 0)
            total += u32(p + 24);
        p += 46 + nameLength + u16(p + 30) + u16(p + 32);
    }
    return total;
}

std::vector<std::filesystem::path> CorpusPackagesWithCharts() {
    std::vector<std::filesystem::path> out;
    const std::filesystem::path dir = std::filesystem::path(TABULO_SOURCE_DIR) / ".." / "shared" / "corpus" / "excel" / "files";
    if (!std::filesystem::exists(dir)) return out;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        const auto ext = e.path().extension();
        if ((ext == ".xlsx" || ext == ".xlsm") && ChartPartBytes(bench::FileBytes(e.path())) > 0) out.push_back(e.path());
    }
    std::sort(out.begin(), out.end());
    return out;
}

// The chart spaces of a workbook: those of chart sheets and of charts in sheet drawings.
std::vector<std::unique_ptr<TXlsxChartSpace>*> ChartSpaces(TWorkbook& book) {
    std::vector<std::unique_ptr<TXlsxChartSpace>*> out;
    auto add = [&](TTbuChart* chart) {
        TChartDef* def = chart ? chart->ChartDef.IfCreated() : nullptr;
        if (def && def->ChartSpace) out.push_back(&def->ChartSpace);
    };
    TSheetList& sheets = book.Sheets();
    for (int32_t i = 0; i < sheets.Count(); ++i) {
        add(dynamic_cast<TTbuChart*>(sheets[i]));
        if (sheets[i]->Drawing)
            for (TMsObj* raw : EmbeddedCharts(sheets[i]->Drawing.get())) add(raw->GetChart());
    }
    return out;
}

void BM_PackageChartHeap(benchmark::State& state, std::vector<std::filesystem::path> files) {
    double held = 0, partBytes = 0, charts = 0, blocks = 0;
    for (auto _ : state) {
        held = partBytes = charts = blocks = 0;
        for (const auto& path : files) {
            state.PauseTiming();
            partBytes += static_cast<double>(ChartPartBytes(bench::FileBytes(path)));
            state.ResumeTiming();
            TXlsFile xls;
            xls.Open(path);
            state.PauseTiming();
            for (std::unique_ptr<TXlsxChartSpace>* space : ChartSpaces(xls.Workbook())) {
                ++charts;
                const int64_t before = HeapInUse();
                const int64_t blocksBefore = bench::gHeap.Blocks.load();
                space->reset();
                held += static_cast<double>(before - HeapInUse());
                blocks += static_cast<double>(blocksBefore - bench::gHeap.Blocks.load());
            }
            state.ResumeTiming();
        }
    }
    state.counters["charts"] = charts;
    state.counters["part_bytes"] = partBytes;
    state.counters["model_bytes"] = held;
    state.counters["model_blocks"] = blocks;
    state.counters["model_ratio"] = partBytes > 0 ? held / partBytes : 0;
}

void RegisterPackageCharts() {
    const auto files = CorpusPackagesWithCharts();
    for (const auto& f : files)
        benchmark::RegisterBenchmark(("BM_PackageChartHeap/" + f.filename().string()).c_str(), BM_PackageChartHeap,
                                     std::vector<std::filesystem::path>{f})
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
    benchmark::RegisterBenchmark("BM_PackageChartHeap/all", BM_PackageChartHeap, files)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
}

} // namespace

int main(int argc, char** argv) {
    RegisterPackageCharts();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
