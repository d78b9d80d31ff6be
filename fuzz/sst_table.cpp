// The shared string table from hostile bytes: the input, cut into an SST record and CONTINUE
// records of varying sizes, is loaded, every position is used once, the table is written back and
// loaded again; the second load must give the same strings in the same order. Exceptions of the
// library are expected; crashes, leaks, undefined behaviour and a changed table are not.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Source/Core/Foundation/Errors.h"
#include "Source/XlsAdapter/Model/DataStream.h"
#include "Source/XlsAdapter/Model/SST.h"
#include "Source/XlsAdapter/Model/SaveData.h"

using namespace tabulo;

namespace {

// Chains records the way the record stream hands them to the table.
TRecordPtr<TxBaseRecord> Chain(const std::vector<std::vector<uint8_t>>& bodies) {
    TRecordPtr<TxBaseRecord> first = MakeRecord<TxBaseRecord>(0x00FC, bodies[0]);
    TxBaseRecord* last = first.get();
    for (size_t i = 1; i < bodies.size(); ++i) {
        last->AddContinue(MakeRecord<TContinueRecord>(0x003C, bodies[i]));
        last = last->Continue.get();
    }
    return first;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint32_t seed = data[0];
    std::vector<std::vector<uint8_t>> bodies;
    size_t pos = 1;
    for (uint32_t i = 1; pos < size || bodies.empty(); ++i) {
        const size_t n = std::min<size_t>(size - pos, 1 + (seed * i * 131u) % 700u);
        bodies.emplace_back(data + pos, data + pos + n);
        pos += n;
    }
    try {
        TSST table;
        table.LoadFromRecord(*Chain(bodies));
        for (int64_t i = 0; i < table.PositionCount(); ++i) table.UseEntry(i);
        table.EndLoad();
        std::vector<TSSTEntry*> before = table.Entries();

        TMemoryDataStream out;
        table.SaveToStream(out, TSaveData{}, (seed & 1) != 0);
        if (table.TotalSize((seed & 1) != 0) != out.Position()) __builtin_trap();

        // Cut the output back into records: SST, CONTINUE..., EXTSST.
        std::vector<std::vector<uint8_t>> saved;
        const std::vector<uint8_t>& d = out.Data();
        for (size_t p = 0; p + 4 <= d.size();) {
            const uint16_t id = static_cast<uint16_t>(d[p] | d[p + 1] << 8);
            const size_t len = static_cast<size_t>(d[p + 2] | d[p + 3] << 8);
            if (len > TSST::MaxRecordData || p + 4 + len > d.size()) __builtin_trap();
            if (id != 0x00FF) saved.emplace_back(d.begin() + static_cast<std::ptrdiff_t>(p + 4),
                                                 d.begin() + static_cast<std::ptrdiff_t>(p + 4 + len));
            p += 4 + len;
        }
        TSST again;
        again.LoadFromRecord(*Chain(saved));
        if (again.PositionCount() != static_cast<int64_t>(before.size())) __builtin_trap();
        std::vector<const TSSTEntry*> byPosition(before.size());
        for (const TSSTEntry* b : before) byPosition[static_cast<size_t>(b->PosInTable)] = b;
        for (int64_t i = 0; i < again.PositionCount(); ++i)
            if (!again.UseEntry(i)->Equals(*byPosition[static_cast<size_t>(i)])) __builtin_trap();
    } catch (const Exception&) {
    }
    return 0;
}
