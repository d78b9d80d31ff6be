/*
 * Keeps both records as raw bytes that the setters patch word by word. The gutter setters send the
 * highest outline level through OutlineGutter and store its two results, rows in words 0 and 4,
 * columns in words 2 and 6.
 */
#include "Source/XlsAdapter/Model/OutlineRecords.h"

#include <algorithm>

#include "Source/XlsAdapter/Model/RowRecords.h"
#include "Source/XlsAdapter/Model/DataStream.h"

namespace tabulo {

void OutlineGutter(int32_t highestLevel, int32_t& gutter, int32_t& levels) {
    if (highestLevel <= 0) {
        gutter = 0;
        levels = 0;
    } else if (highestLevel >= 7) {
        // The cap continues the formula below: level 7 gives 12 * 8 + 17 = 113 and 8 levels, and
        // deeper levels stay there.
        gutter = 113;
        levels = 8;
    } else {
        // Level 2, for example, gives 12 * 3 + 17 = 53 and 3 levels.
        gutter = 12 * (highestLevel + 1) + 17;
        levels = highestLevel + 1;
    }
}

TRecordPtr<TGutsRecord> TGutsRecord::CreateNew() {
    auto r = MakeRecord<TGutsRecord>(RecordId, std::vector<uint8_t>(8), nullptr);
    r->IsNew = true;
    return r;
}

void TGutsRecord::SetRowLevels(int32_t highestLevel) {
    int32_t gutter, levels;
    OutlineGutter(highestLevel, gutter, levels);
    CheckRange(0, 8);
    SetWord(0, static_cast<uint16_t>(gutter));
    SetWord(4, static_cast<uint16_t>(levels));
}

void TGutsRecord::SetColLevels(int32_t highestLevel) {
    int32_t gutter, levels;
    OutlineGutter(highestLevel, gutter, levels);
    CheckRange(0, 8);
    SetWord(2, static_cast<uint16_t>(gutter));
    SetWord(6, static_cast<uint16_t>(levels));
}

TRecordPtr<TDefaultRowHeightRecord> TDefaultRowHeightRecord::CreateNew() {
    auto r = MakeRecord<TDefaultRowHeightRecord>(RecordId, std::vector<uint8_t>(4), nullptr);
    r->SetWord(2, DefaultHeight);
    return r;
}

void TDefaultRowHeightRecord::SetHeight(int32_t height) {
    // The clamp comes before the cast, which would wrap: -1 would be stored as 65535.
    SetWord(2, static_cast<uint16_t>(height < 0 ? 0 : std::min(height, TRowRecord::MaxHeight)));
}

void TDefaultRowHeightRecord::SaveToPxl(TPxlStream& stream, const TSaveData& saveData, int32_t row) const {
    stream.WriteByte(0x25);
    stream.WriteByte(static_cast<uint8_t>(GetOptions() & 0x02));
    const uint16_t h = static_cast<uint16_t>(GetHeight());
    // Low byte first: a height of 255 goes out as 0xFF, 0x00.
    stream.WriteByte(static_cast<uint8_t>(h));
    stream.WriteByte(static_cast<uint8_t>(h >> 8));
}

} // namespace tabulo
