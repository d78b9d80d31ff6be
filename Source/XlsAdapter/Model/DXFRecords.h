#pragma once
// Differential formats: partial cell formats that say only what they change, used by conditional
// formats and table styles, with apply masks so that equal formats can be shared; and the
// workbook's list that keeps each of them once.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "Source/Core/Foundation/Dictionaries.h"
#include "Source/XlsAdapter/Model/BaseRecord.h"
#include "Source/XlsAdapter/Model/FormatRecords.h"
#include "Source/XlsAdapter/Model/RecordList.h"
#include "Source/XlsAdapter/Model/TbuFormat.h"

namespace tabulo {

class IValueWorkbook;

struct TCondFmtApplyFill {
    bool Pattern = false;
    bool FgColor = false;
    bool BgColor = false;

    static TCondFmtApplyFill CreateAll(bool b) { return TCondFmtApplyFill{b, b, b}; }
    static TCondFmtApplyFill Create(bool pattern, bool fg, bool bg) { return TCondFmtApplyFill{pattern, fg, bg}; }
    void Clear() { Pattern = FgColor = BgColor = false; }
    bool IsEmpty() const { return !Pattern && !FgColor && !BgColor; }
    bool operator==(const TCondFmtApplyFill&) const = default;
    int32_t GetHashCode() const { return (Pattern ? 1 : 0) | (FgColor ? 2 : 0) | (BgColor ? 4 : 0); }
};

struct TTbuCellAlignment {
    int32_t HAlignment = haGeneral;
    int32_t VAlignment = vaBottom;
    uint8_t Rotation = 0;
    bool WrapText = false;
    uint8_t Indent = 0;
    bool JustifyLast = false;
    bool ShrinkToFit = false;
    uint8_t ReadingOrder = 0;
    int32_t RelativeIndent = 0;
    bool operator==(const TTbuCellAlignment&) const = default;
};

struct TTbuApplyCellAlignment {
    bool HAlignment = false;
    bool VAlignment = false;
    bool Rotation = false;
    bool WrapText = false;
    bool Indent = false;
    bool JustifyLast = false;
    bool ShrinkToFit = false;
    bool ReadingOrder = false;
    bool RelativeIndent = false;
    void Clear() { *this = TTbuApplyCellAlignment{}; }
    bool operator==(const TTbuApplyCellAlignment&) const = default;
    int32_t GetHashCode() const;
};

// The inside borders of a range, as table styles use them.
struct TTbuOutsideBorders {
    TTbuOneBorder Horizontal;
    bool HorizontalSet = false;
    TTbuOneBorder Vertical;
    bool VerticalSet = false;
    bool IsEmpty() const { return !HorizontalSet && !VerticalSet; }
    bool Equals(const TTbuOutsideBorders& o) const {
        return HorizontalSet == o.HorizontalSet && VerticalSet == o.VerticalSet && Horizontal.Equals(o.Horizontal) &&
               Vertical.Equals(o.Vertical);
    }
};

struct TTbuProtection {
    bool Locked = true;
    bool Hidden = false;
    bool operator==(const TTbuProtection&) const = default;
};

// DXF (0x088D), also filled from the package format's dxf elements.
class TDXFRecord : public TBaseRecord {
public:
    static constexpr int32_t RecordId = 0x088D;

    // Nothing applied; bottom-aligned and locked.
    static TRecordPtr<TDXFRecord> Create();
    // Reads past the data raise ERangeError; a gradient stop outside 0..1 raises core error 5.
    static TRecordPtr<TDXFRecord> CreateFromBiff(std::span<const uint8_t> data);

    TTbuFont Font;
    TTbuApplyFont FontApply;
    TRecordPtr<TFormatRecord> NumberFormat;
    TTbuFillPattern Fill;
    TCondFmtApplyFill FillApply;
    TTbuCellAlignment Alignment;
    TTbuApplyCellAlignment AlignmentApply;
    TTbuBorders Borders;
    TTbuApplyBorders BordersApply;
    std::unique_ptr<TTbuOutsideBorders> InsideBorders;
    TTbuProtection Protection;
    TTbuProtection ProtectionApply{false, false};

    void SetNumberFormat(TRecordPtr<TFormatRecord> format) { NumberFormat = std::move(format); }
    void SetFill(const TTbuFillPattern& fill, const TCondFmtApplyFill& apply) {
        Fill = fill;
        FillApply = apply;
    }
    void EnsureFont();
    void EnsureBorders();
    void EnsureInsideBorders();
    bool HasFill() const { return !FillApply.IsEmpty(); }

    // Merge the parts this format sets into a cell's values.
    void ApplyFillTo(TTbuFillPattern& fill) const;
    void ApplyBordersTo(TTbuBorders& borders) const;
    void ApplyFontTo(TTbuFont& font) const;

    bool Equals(const TDXFRecord& other) const;
    int32_t GetHashCode() const;

    // The record's data; a workbook resolves indexed and theme colours into the RGBA bytes.
    std::vector<uint8_t> BuildData(IValueWorkbook* workbook) const;
    void WriteDxf(IDataStream& writer, IValueWorkbook* workbook) const;

    TRecordPtr<TBaseRecord> DoCopyTo(TSheetInfo* sheetInfo) const override;
    TRecordPtr<TBaseRecord> ShallowClone() const override { return DoCopyTo(nullptr); }
    int32_t GetId() const override { return RecordId; }
    void SaveToStream(IDataStream& writer, const TSaveData& saveData, int32_t row) const override;
    int32_t TotalSize() const override { return TotalSizeNoHeaders() + 4; }
    int32_t TotalSizeNoHeaders() const override { return static_cast<int32_t>(BuildData(nullptr).size()); }

private:
    TDXFRecord() = default;
};

class TDXFRecordEqualityComparer final : public IEqualityComparer<const TDXFRecord*> {
public:
    int32_t GetHashCode(const TDXFRecord* const& key) const override { return key->GetHashCode(); }
    bool Equals(const TDXFRecord* const& a, const TDXFRecord* const& b) const override { return a->Equals(*b); }
    static const TDXFRecordEqualityComparer& Instance();
};

class TDXFRecordList : public TBaseRecordList<TDXFRecord> {
public:
    TDXFRecordList();
    ~TDXFRecordList() override;
    // The index of an equal format (existed = true; the argument stays the caller's), else the
    // record is appended.
    int32_t AddUnique(TRecordPtr<TDXFRecord>& record, bool& existed);
    // The cached index of an equal format, or -1.
    int32_t TryFind(const TDXFRecord& record) const;
    void Clear() override;

protected:
    void OnAdd(TDXFRecord* record, int32_t index) override;
    void OnDelete(TDXFRecord* record, int32_t index) override;

private:
    TuDictionary<const TDXFRecord*, int32_t> FCache;
};

} // namespace tabulo
