// Hostile chart substreams: the first input byte chooses a chart sheet (even) or an embedded chart
// (odd); the rest are the records of one chart substream (BOF of type 0x20 to EOF, as u16 id, u16
// length, body), which become the "Workbook" stream of a compound file made here and load into a
// chart section on its own. The chart's tree is then summarised and written back. Seeds: the chart
// substreams of tests/data/Charts/charts-libreoffice.xls (fuzz/seeds/make_chart_seeds.py).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/Streams.h"
#include "Source/XlsAdapter/Biff/Ole2File.h"
#include "Source/XlsAdapter/Biff/XlsRecordLoader.h"
#include "Source/XlsAdapter/Charts/ChartSummary.h"
#include "Source/XlsAdapter/Model/DataStream.h"
#include "Source/XlsAdapter/Model/SaveData.h"
#include "Source/XlsAdapter/Model/Sheet.h"
#include "Source/XlsAdapter/Model/Workbook.h"

using namespace tabulo;

namespace {

constexpr uint32_t EndOfChain = 0xFFFFFFFE, FreeSector = 0xFFFFFFFF, FatSector = 0xFFFFFFFD;

void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}
void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

// A version-3 compound file (512-byte sectors) whose root holds one stream, "Workbook", padded to
// 4096 bytes so that it lives in regular sectors: FAT sectors, the directory sector, the stream.
std::vector<uint8_t> CompoundFile(std::vector<uint8_t> stream) {
    if (stream.size() < 4096) stream.resize(4096, 0);
    const uint32_t dataSectors = static_cast<uint32_t>((stream.size() + 511) / 512);
    uint32_t fatSectors = 1;
    while (fatSectors * 128 < fatSectors + 1 + dataSectors) ++fatSectors;
    const uint32_t total = fatSectors + 1 + dataSectors;
    std::vector<uint8_t> file(512 + static_cast<size_t>(total) * 512, 0);
    const uint8_t magic[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    std::memcpy(file.data(), magic, sizeof magic);
    Put16(file, 24, 0x003E);
    Put16(file, 26, 3);
    Put16(file, 28, 0xFFFE);
    Put16(file, 30, 9);
    Put16(file, 32, 6);
    Put32(file, 44, fatSectors);
    Put32(file, 48, fatSectors); // the directory
    Put32(file, 56, 4096);
    Put32(file, 60, EndOfChain);
    Put32(file, 68, EndOfChain);
    for (uint32_t i = 0; i < 109; ++i) Put32(file, 76 + 4 * i, i < fatSectors ? i : FreeSector);
    // The FAT: its own sectors, the directory's chain of one, the stream's chain.
    auto fat = [&](uint32_t sector, uint32_t next) { Put32(file, 512 + 4 * static_cast<size_t>(sector), next); };
    for (uint32_t i = 0; i < fatSectors * 128; ++i) fat(i, FreeSector);
    for (uint32_t i = 0; i < fatSectors; ++i) fat(i, FatSector);
    fat(fatSectors, EndOfChain);
    for (uint32_t i = 0; i < dataSectors; ++i) fat(fatSectors + 1 + i, i + 1 < dataSectors ? fatSectors + 2 + i : EndOfChain);
    // The directory: the root entry and the stream.
    const size_t dir = 512 + static_cast<size_t>(fatSectors) * 512;
    auto entry = [&](size_t at, std::u16string_view name, uint8_t type, uint32_t child, uint32_t start, uint32_t size) {
        for (size_t i = 0; i < name.size(); ++i) Put16(file, at + 2 * i, name[i]);
        Put16(file, at + 64, static_cast<uint16_t>((name.size() + 1) * 2));
        file[at + 66] = type;
        file[at + 67] = 1;
        Put32(file, at + 68, FreeSector);
        Put32(file, at + 72, FreeSector);
        Put32(file, at + 76, child);
        Put32(file, at + 116, start);
        Put32(file, at + 120, size);
    };
    entry(dir, u"Root Entry", 5, 1, EndOfChain, 0);
    entry(dir + 128, u"Workbook", 2, FreeSector, fatSectors + 1, static_cast<uint32_t>(stream.size()));
    for (size_t at = dir + 256; at < dir + 512; at += 128) {
        Put32(file, at + 68, FreeSector);
        Put32(file, at + 72, FreeSector);
        Put32(file, at + 76, FreeSector);
    }
    std::memcpy(file.data() + dir + 512, stream.data(), stream.size());
    return file;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    const bool embedded = (data[0] & 1) != 0;
    try {
        TMemoryStream input(TBytes(CompoundFile(std::vector<uint8_t>(data + 1, data + size))));
        TOle2File ole(input, true);
        if (ole.NotOle2() || !ole.TrySelectStream(u"Workbook", true)) return 0;
        TWorkbook book(nullptr, nullptr);
        TXlsRecordLoader loader(ole, book.Globals(), nullptr, std::make_unique<TEncryptionData>(), nullptr, u"fuzz");
        loader.ReadHeader();
        TRecordPtr<TBOFRecord> bof = loader.ReadBof();
        if (!bof) return 0;
        TTbuChart chart(&book.Globals(), TSheet::NewSheetId(), false, false, embedded ? 1 : 0);
        chart.LoadFromStream(loader, std::move(bof));
        (void)SummarizeChart(chart, -1);
        TMemoryDataStream out;
        chart.ChartDef->SaveToStream(out, TSaveData{});
        (void)chart.ChartDef->TotalSize();
        for (const auto& s : chart.SeriesData->SIIndexes) s->SaveToStream(out, TSaveData{}, 0);
    } catch (const Exception&) {
    }
    return 0;
}
