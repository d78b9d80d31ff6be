// What the charts of the corpus keep on the heap: every BIFF8 file of ../shared/corpus/excel/files
// is loaded, and the chart tree and series data of each chart section are freed one by one while
// the heap in use is watched. Reports the bytes the charts held against their bytes in the file
// (chart block and series caches, record headers included) and their record count; the budget is
// twice the file bytes plus 64 bytes a record (budget_ratio below 1 keeps it). Also times a load.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "Source/Core/Foundation/Streams.h"
#include "Source/XlsAdapter/Biff/Ole2File.h"
#include "Source/XlsAdapter/Biff/XlsRecordLoader.h"
#include "Source/XlsAdapter/Charts/ChartDef.h"
#include "Source/XlsAdapter/Drawing/EscherClientData.h"
#include "Source/XlsAdapter/Drawing/EscherTreeRecord.h"
#include "Source/XlsAdapter/Model/EncryptionData.h"
#include "Source/XlsAdapter/Model/Sheet.h"
#include "Source/XlsAdapter/Model/Workbook.h"

using namespace tabulo;

namespace {

size_t HeapInUse() { return mallinfo2().uordblks; }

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

void Charts(const TEscherRecord& record, std::vector<TTbuChart*>& out) {
    if (const auto* client = dynamic_cast<const TEscherClientRecord*>(&record)) {
        if (auto* raw = dynamic_cast<TRawClientData*>(client->ClientData.get()); raw && raw->Chart)
            out.push_back(raw->Chart.get());
        return;
    }
    if (!record.IsContainer()) return;
    const auto& c = static_cast<const TEscherContainerRecord&>(record);
    for (int32_t i = 0; i < c.Children.Count(); ++i) Charts(*c.Children.Get(i), out);
}

std::vector<TTbuChart*> Charts(TWorkbook& book) {
    std::vector<TTbuChart*> out;
    for (int32_t s = 0; s < book.Sheets().Count(); ++s) {
        TSheet* sheet = book.Sheets()[s];
        if (auto* chart = dynamic_cast<TTbuChart*>(sheet)) out.push_back(chart);
        if (!sheet->Drawing) continue;
        for (const auto& r : sheet->Drawing->Records)
            if (const auto* tree = dynamic_cast<const TEscherTreeRecord*>(r.get()))
                for (const auto& root : tree->Roots()) Charts(*root, out);
    }
    return out;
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
            for (TTbuChart* chart : Charts(*l.Book)) {
                ++charts;
                const TChartRecordList& tree = *chart->ChartDef->RecordList;
                fileBytes += static_cast<double>(tree.TotalSize());
                records += static_cast<double>(tree.RecordCount());
                for (const auto& s : chart->SeriesData->SIIndexes) {
                    fileBytes += s->TotalSize();
                    records += 1 + static_cast<double>(s->Cells.CellCount());
                }
                const size_t before = HeapInUse();
                chart->ChartDef.reset();
                chart->SeriesData.reset();
                held += static_cast<double>(before - HeapInUse());
            }
            state.ResumeTiming();
        }
    }
    state.counters["charts"] = charts;
    state.counters["records"] = records;
    state.counters["file_bytes"] = fileBytes;
    state.counters["heap_bytes"] = held;
    state.counters["budget_ratio"] = held / (2 * fileBytes + 64 * records);
}
BENCHMARK(BM_CorpusChartHeap)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
