#pragma once
// What the record-stream fuzz targets share: an input as BIFF records in stream framing (u16 id,
// u16 length, body; a length past the end is cut), or, for an input that is a compound file (a
// corpus .xls), the records of its workbook stream.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/Streams.h"
#include "Source/XlsAdapter/Biff/Ole2File.h"
#include "Source/XlsAdapter/Model/BaseRecord.h"

namespace tabulo::fuzz {

struct TRec {
    uint16_t Id;
    std::vector<uint8_t> Body;
};

inline std::vector<TRec> Records(const uint8_t* data, size_t size) {
    std::vector<TRec> out;
    size_t pos = 0;
    while (pos + 4 <= size) {
        const uint16_t id = static_cast<uint16_t>(data[pos] | (data[pos + 1] << 8));
        size_t len = static_cast<size_t>(data[pos + 2] | (data[pos + 3] << 8));
        pos += 4;
        if (len > size - pos) len = size - pos;
        out.push_back({id, std::vector<uint8_t>(data + pos, data + pos + len)});
        pos += len;
    }
    return out;
}

// Record i with the CONTINUE records after it as its chain; i moves past them.
inline TRecordPtr<TxBaseRecord> Take(const std::vector<TRec>& r, size_t& i) {
    auto rec = MakeRecord<TxBaseRecord>(r[i].Id, r[i].Body);
    ++i;
    TxBaseRecord* last = rec.get();
    while (i < r.size() && r[i].Id == 0x3C) {
        last->Continue = MakeRecord<TContinueRecord>(0x3C, r[i].Body);
        last = last->Continue.get();
        ++i;
    }
    return rec;
}

// The records of the input; an encrypted workbook stream, or a compound file without one, gives
// none.
inline std::vector<TRec> InputRecords(const uint8_t* data, size_t size) {
    static const uint8_t ole[] = {0xD0, 0xCF, 0x11, 0xE0};
    if (size < 4 || !std::equal(ole, ole + 4, data)) return Records(data, size);
    try {
        TMemoryStream input(TBytes(data, data + size));
        TOle2File file(input, true);
        if (file.NotOle2() || !file.TrySelectStream(u"Workbook", true)) return {};
        // A stream cannot hold more than the file: a larger size is the directory's claim only.
        if (file.StreamSize() < 0 || file.StreamSize() > static_cast<int64_t>(size)) return {};
        std::vector<uint8_t> bytes(static_cast<size_t>(file.StreamSize()));
        file.Read(bytes.data(), static_cast<int64_t>(bytes.size()));
        auto records = Records(bytes.data(), bytes.size());
        for (const auto& rec : records)
            if (rec.Id == 0x2F) return {};
        return records;
    } catch (const Exception&) {
        return {};
    }
}

} // namespace tabulo::fuzz
