// Reading shared strings through the Open XML reader (markup compatibility checked on every
// tag, items with and without runs) against pulling the same XML with the bare XML reader.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "Source/XlsAdapter/Xlsx/OpenXmlReader.h"
#include "Source/XlsAdapter/Xlsx/SharedStringItemReader.h"

using namespace tabulo;

namespace {

// The bytes are built on the first call and kept in a static, so both benchmarks read identical
// input. Each calls this before its timing loop, which keeps the building out of the measured
// time.
const std::vector<uint8_t>& SharedStrings() {
    static const std::vector<uint8_t> bytes = [] {
        std::string xml = "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
        for (int i = 0; i < 100000; ++i) {
            // Items 0, 10, 20 and so on, 10,000 of the 100,000, split their text over two runs
            // with formatting between them; the other 90,000 hold one plain text.
            if (i % 10 == 0)
                xml += "<si><r><t>Plot " + std::to_string(i) + "</t></r><r><rPr><b/><sz val=\"11\"/><color theme=\"1\"/>"
                       "<rFont val=\"Calibri\"/><family val=\"2\"/><scheme val=\"minor\"/></rPr><t> Carex nigra</t></r></si>";
            else
                xml += "<si><t>Species name number " + std::to_string(i) + "</t></si>";
        }
        xml += "</sst>";
        return std::vector<uint8_t>(xml.begin(), xml.end());
    }();
    return bytes;
}

void BM_SharedStringItems(benchmark::State& state) {
    const auto& bytes = SharedStrings();
    for (auto _ : state) {
        TReadOnlyMemoryStream stream(bytes);
        auto r = TOpenXmlReader::CreateOpenXmlStreamReader(stream, false);
        r->SetMainNamespace(u"http://schemas.openxmlformats.org/spreadsheetml/2006/main");
        r->NextTag();
        // The root name is copied into a string of its own because the loop below compares against
        // it after the reader has moved on.
        const std::u16string root(r->GetRawElementName());
        // The first NextTag reached the root; this one steps inside it, to the first item.
        r->NextTag();
        size_t n = 0;
        while (!r->AtEndTag(root)) n += ReadSharedStringItem(*r)->Text.size();
        benchmark::DoNotOptimize(n);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}

// Builds no item objects: it pulls every node and adds up text lengths, reading the same bytes as
// BM_SharedStringItems so that the two throughputs compare directly.
void BM_SharedStringsPullFloor(benchmark::State& state) {
    const auto& bytes = SharedStrings();
    for (auto _ : state) {
        TReadOnlyMemoryStream stream(bytes);
        TXmlReader x(stream);
        size_t n = 0;
        while (x.Read()) {
            if (!x.IsEndElement() && x.NameChar() == u't') n += x.ReadElementTextView().size();
        }
        benchmark::DoNotOptimize(n);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}

} // namespace

BENCHMARK(BM_SharedStringItems)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SharedStringsPullFloor)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
