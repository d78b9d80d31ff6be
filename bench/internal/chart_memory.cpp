// What the charts of the corpus keep on the heap: every BIFF8 file of ../shared/corpus/excel/files
// is loaded, and each chart section (chart sheet or embedded chart) is freed alone while the heap
// in use is watched. Reports the bytes the sections held against the bytes of their chart
// substreams in the file (BOF to EOF, record headers included) and their record count; the budget is
// twice the file bytes plus 64 bytes a record (budget_ratio below 1 keeps it; budget_ratio_records
// leaves out what every empty section holds); heap bytes are the
// usable sizes of the blocks, as the read benchmarks count them. Also times the loads.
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

} // namespace
BENCHMARK_MAIN();
