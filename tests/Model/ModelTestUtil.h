#pragma once
// Record files of the model fixtures: the records of a workbook stream, cut by the fixture scripts
// under tests/data/Model and stored as header + body, one after the other.
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Source/XlsAdapter/Model/DataStream.h"
#include "common/TestUtil.h"

namespace tabulo::test {

struct TRawRecord {
    uint16_t Id;
    std::vector<uint8_t> Body;
    // The record as a stream holds it: header, then body.
    std::vector<uint8_t> Image() const {
        std::vector<uint8_t> r = {static_cast<uint8_t>(Id), static_cast<uint8_t>(Id >> 8),
                                  static_cast<uint8_t>(Body.size()), static_cast<uint8_t>(Body.size() >> 8)};
        r.insert(r.end(), Body.begin(), Body.end());
        return r;
    }
};

// Cuts a byte run into records; a truncated last record is left out.
inline std::vector<TRawRecord> SplitRecords(const std::vector<uint8_t>& bytes) {
    std::vector<TRawRecord> records;
    size_t pos = 0;
    while (pos + 4 <= bytes.size()) {
        const uint16_t id = static_cast<uint16_t>(bytes[pos] | (bytes[pos + 1] << 8));
        const size_t len = static_cast<size_t>(bytes[pos + 2] | (bytes[pos + 3] << 8));
        if (pos + 4 + len > bytes.size()) break;
        records.push_back({id, std::vector<uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(pos + 4),
                                                    bytes.begin() + static_cast<std::ptrdiff_t>(pos + 4 + len))});
        pos += 4 + len;
    }
    return records;
}

// Collects what a Pocket Excel save writes; texts as their UTF-16 code units, low byte first.
class TPxlRecorder final : public TPxlStream {
public:
    std::vector<uint8_t> Bytes;
    void WriteByte(uint8_t v) override { Bytes.push_back(v); }
    void WriteWord(uint16_t v) override {
        Bytes.push_back(static_cast<uint8_t>(v));
        Bytes.push_back(static_cast<uint8_t>(v >> 8));
    }
    void WriteBytes(std::span<const uint8_t> b) override { Bytes.insert(Bytes.end(), b.begin(), b.end()); }
    void WriteString(std::u16string_view text) override {
        for (char16_t c : text) WriteWord(c);
    }
};

// tests/data/Model/<fileName>, cut into records.
inline std::vector<TRawRecord> ReadModelRecords(const std::string& fileName) {
    std::ifstream f(DataDir() / "Model" / fileName, std::ios::binary);
    return SplitRecords(std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>()));
}

} // namespace tabulo::test
