#pragma once
// The XFCRC record, whose checksum over the XF records proves that the XFEXT records after them
// still belong to those XFs, and the XFEXT records themselves: RGB and theme colours, tints,
// gradient fills, font schemes and large indents that the XF record cannot hold.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "Source/XlsAdapter/Model/GradientFill.h"

namespace tabulo {

class IDataStream;
class IValueWorkbook;
class TBiff8XFMap;
class TBorderList;
class TPatternList;
class TFontRecordList;
class TXFRecord;

class TXFCRCRecord {
public:
    static constexpr int32_t RecordId = 0x87C;
    static constexpr int32_t DataSize = 20;

    // Short data raises ERangeError.
    static TXFCRCRecord CreateFromBiff(std::span<const uint8_t> data);
    // Feeds bytes to a running checksum (start at 0).
    static void UpdateCrc(std::span<const uint8_t> bytes, uint32_t& crc);
    static void Save(IDataStream& writer, int32_t xfCount, uint32_t crc);
    // The record is never stored in the model.
    int32_t GetId() const { return -1; }

    int32_t XFCount = 0;
    uint32_t Crc = 0;
};

struct TXFExtProp {
    int32_t PropType = 0;
    std::vector<uint8_t> PropData;
};

// XFEXT (0x87D) kept as read. Reads beyond the data raise ERangeError.
class TXFExtRecord {
public:
    static constexpr int32_t RecordId = 0x87D;
    explicit TXFExtRecord(std::vector<uint8_t> data) : Data(std::move(data)) {}
    // Raises the error that applying the record to an XF would meet (a property running past the
    // record's end, a colour or gradient that cannot be read), so that a loader can leave out an
    // XFEXT that cannot be read before the XFs take any of it.
    static void CheckReadable(std::span<const uint8_t> data);
    int32_t XFNumber() const { return Word(14); }
    int32_t PropCount() const { return Word(18); }
    // Reads the property at pos and moves pos past it.
    void ReadProp(size_t& pos, TXFExtProp& prop) const;
    // Every property, in order (a property running past the record's end raises the range error).
    std::vector<TXFExtProp> ReadProps() const;

    std::vector<uint8_t> Data;

private:
    uint16_t Word(size_t offset) const;
};

using TXFExtRecordList = std::vector<std::unique_ptr<TXFExtRecord>>;

// A gradient property's data; no gradient for an unknown type. A stop position outside 0..1
// raises core error 5.
IExcelGradient ReadXFExtGradient(std::span<const uint8_t> data);

// What the binary loader gathers about extensions while it reads the globals: the checksum and
// count of the XF records read, the XFCRC record and the XFEXT records.
class TXFExtCollector {
public:
    void AddXF(std::span<const uint8_t> data) {
        TXFCRCRecord::UpdateCrc(data, FCrc);
        ++FXFCount;
    }
    void SetCrcRecord(const TXFCRCRecord& r) {
        FHasCrcRecord = true;
        FCrcRecord = r;
    }
    void AddExt(std::vector<uint8_t> data) { FExts.push_back(std::make_unique<TXFExtRecord>(std::move(data))); }
    // True when the extensions belong to the XFs read: count and checksum match and there is at
    // least one extension.
    bool Matches() const {
        return FHasCrcRecord && FCrcRecord.XFCount == FXFCount && FCrcRecord.Crc == FCrc && !FExts.empty();
    }
    // Applies the extensions when they match (and skip is not set); false when they were dropped.
    bool Apply(TBiff8XFMap& map, TFontRecordList& fonts, TBorderList& borders, TPatternList& fills,
               IValueWorkbook* workbook, bool skip = false) const;
    uint32_t Crc() const { return FCrc; }
    int32_t XFCount() const { return FXFCount; }

private:
    uint32_t FCrc = 0;
    int32_t FXFCount = 0;
    bool FHasCrcRecord = false;
    TXFCRCRecord FCrcRecord;
    TXFExtRecordList FExts;
};

} // namespace tabulo
