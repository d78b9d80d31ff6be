#pragma once
// Small sheet records of the outline and sizing machinery: GUTS (outline gutters and levels) and
// DEFAULTROWHEIGHT, and the defaults of a sheet's option flags.
#include <cstdint>

#include "Source/XlsAdapter/Model/BaseRecord.h"

namespace tabulo {

// GUTS (0x0080), 8 bytes: row gutter width, column gutter height, row levels, column levels.
class TGutsRecord : public TxBaseRecord {
public:
    static constexpr int32_t RecordId = 0x0080;

    // A record read from a file (IsNew false).
    TGutsRecord(int32_t id, std::vector<uint8_t> data, TRecordPtr<TContinueRecord> continueRecord)
        : TxBaseRecord(id, std::move(data), std::move(continueRecord)) {}
    // 8 zero bytes, IsNew true.
    static TRecordPtr<TGutsRecord> CreateNew();

    bool IsNew = false;

    int32_t GetRowLevels() const { return GetWord(4); }
    int32_t GetColLevels() const { return GetWord(6); }
    // The gutter size and level count for the highest outline level in use.
    void SetRowLevels(int32_t highestLevel);
    void SetColLevels(int32_t highestLevel);

    TRecordPtr<TBaseRecord> ShallowClone() const override { return TRecordPtr<TBaseRecord>(new TGutsRecord(*this)); }

protected:
    TGutsRecord(const TGutsRecord&) = default;
};

// DEFAULTROWHEIGHT (0x0225), 4 bytes: option flags (bit 1: rows hidden by default), height in twips.
class TDefaultRowHeightRecord : public TxBaseRecord {
public:
    static constexpr int32_t RecordId = 0x0225;
    static constexpr int32_t DefaultHeight = 255;

    TDefaultRowHeightRecord(int32_t id, std::vector<uint8_t> data, TRecordPtr<TContinueRecord> continueRecord)
        : TxBaseRecord(id, std::move(data), std::move(continueRecord)) {}
    // Options 0, height 255.
    static TRecordPtr<TDefaultRowHeightRecord> CreateNew();

    int32_t GetHeight() const { return GetWord(2); }
    // Clamped to 0..8190.
    void SetHeight(int32_t height);
    int32_t GetOptions() const { return GetWord(0); }
    void SetOptions(int32_t options) { SetWord(0, static_cast<uint16_t>(options)); }

    TRecordPtr<TBaseRecord> ShallowClone() const override {
        return TRecordPtr<TBaseRecord>(new TDefaultRowHeightRecord(*this));
    }
    void SaveToPxl(TPxlStream& stream, const TSaveData& saveData, int32_t row) const override;

protected:
    TDefaultRowHeightRecord(const TDefaultRowHeightRecord&) = default;
};

// The option flags of a sheet (WSBOOL), with the defaults of a new sheet.
struct TSheetOptionFlags {
    bool AutomaticPageBreaks = true;
    // Never set by the readers.
    bool Reserved = false;
    bool ApplyStyles = false;
    bool SummaryRowsBelow = true;
    bool SummaryColsRight = true;
    bool FitToPage = false;
    bool OutlineSymbols = true;
};

// Outline gutter for the highest level n: 0 and 0 levels for n <= 0, 113 and 8 levels for
// n >= 7, else 12 * (n + 1) + 17 and n + 1 levels.
void OutlineGutter(int32_t highestLevel, int32_t& gutter, int32_t& levels);

} // namespace tabulo
