#pragma once
// Row settings: one ROW record per row (height, format, hidden, outline level, collapsed), kept
// with the row's cells in the cell storage.
#include <cstdint>
#include <memory>
#include <span>

#include "Source/XlsAdapter/Model/BaseRecord.h"
#include "Source/XlsAdapter/Model/Biff8Limits.h"

namespace tabulo {

class TFutureStorage;
class TSlabAllocator;

// The part of a load's XF map that row and column records need: a file XF number to the model's
// cell-XF index (0 for numbers that name no cell XF).
class ICellXFMap {
public:
    virtual ~ICellXFMap() = default;
    virtual int32_t GetCellXFIndex(int32_t fileXF) const = 0;
};

// ROW (0x0208), 16 bytes in BIFF8: row, first column, last column + 1, height, 0, kept word,
// option byte, a byte whose bit 0 is always written, XF word with the thick-border and phonetic
// bits.
class TRowRecord : public TBaseRowColRecord {
public:
    static constexpr int32_t RecordId = 0x0208;
    static constexpr int32_t DataLength = 16;
    // Largest height in twips (409.5 points) a row keeps.
    static constexpr int32_t MaxHeight = MaxRowHeightTwipsBiff;

    enum : uint8_t {
        FlagOutlineMask = 0x07,
        FlagCollapsed = 0x10,
        FlagHidden = 0x20,
        FlagCustomHeight = 0x40,
        FlagHasFormat = 0x80,
    };
    enum : uint32_t {
        ExtraThickTop = 0x02,
        ExtraThickBottom = 0x04,
        ExtraPhonetic = 0x10,
        // Marks used by the row-height autofit.
        ExtraAutofitMark1 = 0x100,
        ExtraAutofitMark2 = 0x10000,
    };

    // Raises ERangeError for data shorter than 16 bytes. With a map the XF is translated when the
    // row has a format and is 0 otherwise; without a map it is kept as stored. With a slab (made
    // for row records) the record comes from it.
    static TRecordPtr<TRowRecord> CreateFromBiff(std::span<const uint8_t> data, const ICellXFMap* xfMap,
                                                 TSlabAllocator* slab = nullptr);
    static TRecordPtr<TRowRecord> CreateFromValues(int32_t xf, bool thickBottom, bool thickTop, bool phonetic,
                                                   int32_t outlineLevel, bool hidden, bool collapsed,
                                                   bool customHeight, int32_t height, bool hasFormat);
    static TRecordPtr<TRowRecord> CreateEmpty(int32_t height, bool autoHeight, TSlabAllocator* slab = nullptr);

    uint8_t Flags = 0;

private:
    // Made in a slab's room (copies never are). Declared here, beside Flags, where it takes room
    // that alignment leaves over: a sheet keeps one record per row.
    bool FInSlab = false;

public:
    int32_t XF = 0;
    uint32_t ExtraFlags = 0;
    uint16_t Height = 0;
    uint16_t Reserved = 0;
    int32_t KeepTogetherLevel = 0;

    // What few rows carry, kept apart so that each row of a large sheet stays small.
    struct TExtras {
        // xlsx extension elements of the row kept for writing back; shared by copies, never
        // changed once loaded.
        std::shared_ptr<const TFutureStorage> ExtensionStorage;
        // Values stored by the row-height autofit request with its two marks.
        int32_t AutofitParams[5] = {0, 0, 0, 0, 0};
    };
    // Null while the row has none of them.
    const TExtras* Extras() const { return FExtras.get(); }
    TExtras& MutableExtras() {
        if (!FExtras) FExtras = std::make_unique<TExtras>();
        return *FExtras;
    }

    int32_t GetHeight() const { return Height; }
    // Clamped to 0..8190.
    void SetHeight(int32_t height);
    bool IsHidden() const { return (Flags & FlagHidden) != 0; }
    bool IsCollapsed() const { return (Flags & FlagCollapsed) != 0; }
    bool HasFormat() const { return (Flags & FlagHasFormat) != 0; }
    bool IsAutoHeight() const { return (Flags & FlagCustomHeight) == 0; }
    int32_t GetOutlineLevel() const { return Flags & FlagOutlineMask; }
    void SetHidden(bool value) { SetFlag(FlagHidden, value); }
    void SetCollapsed(bool value) { SetFlag(FlagCollapsed, value); }
    void SetCustomHeight() { SetFlag(FlagCustomHeight, true); }
    void ClearCustomHeight() { SetFlag(FlagCustomHeight, false); }
    void SetOutlineLevel(int32_t level) {
        Flags = static_cast<uint8_t>((Flags & ~FlagOutlineMask) | (level & FlagOutlineMask));
    }
    void SetFlags(uint8_t flags) { Flags = flags; }
    int32_t GetXF() const { return HasFormat() ? XF : 0; }
    void SetXF(int32_t xf) {
        Flags |= FlagHasFormat;
        XF = xf;
    }
    // The option word as written.
    int32_t GetSavedFlags() const { return Flags + 0x100; }
    bool ThickTop() const { return (ExtraFlags & ExtraThickTop) != 0; }
    bool ThickBottom() const { return (ExtraFlags & ExtraThickBottom) != 0; }
    bool Phonetic() const { return (ExtraFlags & ExtraPhonetic) != 0; }
    void SetThickTop(bool value) { SetExtra(ExtraThickTop, value); }
    void SetThickBottom(bool value) { SetExtra(ExtraThickBottom, value); }
    void SetPhonetic(bool value) { SetExtra(ExtraPhonetic, value); }

    // True when any flag but hidden is set, the hidden state differs or the height differs.
    bool DiffersFrom(int32_t height, bool hidden) const;
    // Collapsing (kind 1) or expanding (kind 2) an outline at level.
    void UpdateOutlineState(int32_t level, int32_t kind, bool apply);

    // Writes the ROW record for row; the XF goes through the save data's mapping and must lie in
    // 0..4000 (adapter error 74).
    void SaveRow(IDataStream& writer, const TSaveData& saveData, int32_t firstCol, int32_t lastColPlus1,
                 int32_t row) const;
    void SaveRangeRow(IDataStream& writer, const TSaveData& saveData, int32_t firstCol, int32_t lastColPlus1,
                      int32_t row, int32_t rangeFirstCol, int32_t rangeLastCol) const;

    TRecordPtr<TBaseRecord> ShallowClone() const override;
    int32_t GetId() const override { return RecordId; }
    // Rows are saved only through SaveRow: core error 0.
    void SaveToStream(IDataStream& writer, const TSaveData& saveData, int32_t row) const override;
    void SaveToPxl(TPxlStream& stream, const TSaveData& saveData, int32_t row) const override;
    int32_t TotalSizeNoHeaders() const override { return DataLength; }
    uint8_t GetCellKind() const override { return CellKindRow; }

    TRowRecord() = default;
    // A record of a slab gives its room back there.
    void Release() noexcept override;

protected:
    TRowRecord(const TRowRecord& other);

private:
    std::unique_ptr<TExtras> FExtras;

    static TRecordPtr<TRowRecord> Make(TSlabAllocator* slab);

    void SetFlag(uint8_t flag, bool value) { Flags = static_cast<uint8_t>(value ? (Flags | flag) : (Flags & ~flag)); }
    void SetExtra(uint32_t flag, bool value) { ExtraFlags = value ? (ExtraFlags | flag) : (ExtraFlags & ~flag); }
};
// A sheet keeps one per row: five words, which the heap serves as a 48-byte block.
static_assert(sizeof(TRowRecord) <= 40, "a ROW record is five words");

} // namespace tabulo
