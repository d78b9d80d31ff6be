#pragma once
// The workbook palette: the PALETTE record's 56 colours (palette indexes 8..63 of the binary
// format), cached as display colours and L*a*b* values for the nearest-colour search, and the
// default palette every workbook without a PALETTE record reads. Also the two raw records that
// travel with it (CLRTCLIENT, FRTINFO).
#include <array>
#include <cstdint>
#include <vector>

#include "Source/Core/Foundation/Dictionaries.h"
#include "Source/Core/Values/UIColor.h"
#include "Source/XlsAdapter/Model/BaseRecord.h"
#include "Source/XlsAdapter/Model/ColorSpaces.h"

namespace tabulo {

// PALETTE (0x0092): u16 count (56), then per entry red, green, blue and a zero byte.
class TPaletteRecord : public TxBaseRecord {
public:
    static constexpr int32_t RecordId = 0x0092;
    static constexpr int32_t PaletteSize = 56;
    static constexpr size_t FullDataSize = 2 + 4 * PaletteSize;

    // A record as read. Data shorter than 226 bytes or a count below 56 is completed from the
    // default palette: the count becomes 56 and the entries past the record's own bytes keep
    // their default colours.
    static TRecordPtr<TPaletteRecord> CreateFromBiff(int32_t id, std::vector<uint8_t> data,
                                                     TRecordPtr<TContinueRecord> continueRecord = nullptr);
    // A new record holding the default colours.
    static TRecordPtr<TPaletteRecord> CreateDefaultPalette();
    // The one default palette shared by every workbook without a PALETTE record.
    static const TPaletteRecord& DefaultPalette();

    int32_t ColorCount() const { return PaletteSize; }
    // The 4 stored bytes of entry i (0..55) with red in the low byte: 0x00BBGGRR.
    uint32_t GetColor(int32_t i) const;
    TUIColor GetUIColor(int32_t i) const;
    const TLabColor& GetLab(int32_t i) const;
    // Adapter error 1 for an index outside 0..55.
    void SetColor(int32_t i, TUIColor color);
    // Whether an entry holds the colour's ARGB value (entries are opaque).
    bool ContainsColor(TUIColor color) const;
    bool IsDefault() const;
    // Raised by one on every colour change (wrapping).
    int32_t ChangeCount() const { return FChangeCount; }
    // The 0-based entry nearest to the colour by LabDistance: the first exact entry, else the
    // first of the closest ones.
    int32_t NearestColorIndex(TUIColor color) const;

    TRecordPtr<TBaseRecord> ShallowClone() const override;

protected:
    TPaletteRecord(int32_t id, std::vector<uint8_t> data, TRecordPtr<TContinueRecord> continueRecord);
    TPaletteRecord(const TPaletteRecord& other);

private:
    void CheckIndex(int32_t i) const;
    void BuildCaches();
    void AddToSet(int32_t argb);
    void RemoveFromSet(int32_t argb);

    std::array<TUIColor, PaletteSize> FUIColors{};
    std::array<TLabColor, PaletteSize> FLabColors{};
    // ARGB value -> number of entries holding it.
    TuDictionary<int32_t, int32_t> FColorSet;
    int32_t FChangeCount = 0;
};

// The palette as a workbook reads and writes it: its own PALETTE record when it has one, else the
// shared default palette; the first change gives the workbook its own copy of the default one.
class TWorkbookPalette {
public:
    // The record the workbook reads from (its own or the default one).
    const TPaletteRecord& Current() const { return FRecord ? *FRecord : TPaletteRecord::DefaultPalette(); }
    // The workbook's own record, or null.
    TPaletteRecord* Record() const { return FRecord.get(); }
    void SetRecord(TRecordPtr<TPaletteRecord> record) { FRecord = std::move(record); }
    // Colours in the workbook's own record; 0 without one.
    int32_t PaletteRecordCount() const { return FRecord ? FRecord->ColorCount() : 0; }

    // Entry index (0..55); any other index gives the fallback colour.
    TUIColor GetColor(int32_t index, TUIColor fallback) const;
    void SetColor(int32_t index, TUIColor color);
    int32_t NearestColorIndex(TUIColor color) const { return Current().NearestColorIndex(color); }
    bool ContainsColor(TUIColor color) const { return Current().ContainsColor(color); }

private:
    TRecordPtr<TPaletteRecord> FRecord;
};

// CLRTCLIENT (0x105C): the colour table of a chart client, kept as read.
class TClrtClientRecord : public TxBaseRecord {
public:
    static constexpr int32_t RecordId = 0x105C;
    using TxBaseRecord::TxBaseRecord;
    TRecordPtr<TBaseRecord> ShallowClone() const override {
        return TRecordPtr<TBaseRecord>(new TClrtClientRecord(*this));
    }

protected:
    TClrtClientRecord(const TClrtClientRecord&) = default;
};

// FRTINFO (0x0850): future-record information, kept as read.
class TFrtInfoRecord : public TxBaseRecord {
public:
    static constexpr int32_t RecordId = 0x0850;
    using TxBaseRecord::TxBaseRecord;
    TRecordPtr<TBaseRecord> ShallowClone() const override { return TRecordPtr<TBaseRecord>(new TFrtInfoRecord(*this)); }

protected:
    TFrtInfoRecord(const TFrtInfoRecord&) = default;
};

} // namespace tabulo
