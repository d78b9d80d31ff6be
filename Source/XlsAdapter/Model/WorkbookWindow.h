#pragma once
// Records that describe the workbook as a whole: the workbook window (WINDOW1), the identity of
// the engine that last recalculated the file (RECALCID), the workbook extension flags (BOOKEXT)
// and the one-value calculation and option records. All are kept as bytes, so a record read from
// a file is saved back byte for byte except for what was changed.
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "Source/Core/Foundation/Nullable.h"
#include "Source/XlsAdapter/Model/BaseRecord.h"

namespace tabulo {

class TFutureStorage;

// WINDOW1 (0x003D), 18 bytes.
class TWindow1Record : public TxBaseRecord {
public:
    static constexpr int32_t RecordId = 0x003D;

    enum : uint16_t {
        OptHidden = 0x0001,
        OptMinimized = 0x0002,
        OptVeryHidden = 0x0004,
        OptHorizontalScroll = 0x0008,
        OptVerticalScroll = 0x0010,
        OptShowTabs = 0x0020,
        OptNoAutoFilterDateGrouping = 0x0040,
    };

    using TxBaseRecord::TxBaseRecord;
    // Position 0, 0; 20985 x 12615 twips; scroll bars and tabs shown; tab 0 active and first;
    // one selected tab; tab bar 600 per mille.
    static TRecordPtr<TWindow1Record> CreateDefault();

    // Package-format children of the workbook view kept for re-saving; shared by copies, never
    // changed once loaded.
    std::shared_ptr<const TFutureStorage> FutureStorage;

    int32_t GetHPos() const { return GetSmallInt(0); }
    void SetHPos(int32_t v) { SetWord(0, static_cast<uint16_t>(v)); }
    int32_t GetVPos() const { return GetSmallInt(2); }
    void SetVPos(int32_t v) { SetWord(2, static_cast<uint16_t>(v)); }
    // The stored size when above 0, else 1.
    int32_t GetWidth() const;
    void SetWidth(int32_t v) { SetWord(4, static_cast<uint16_t>(v)); }
    int32_t GetHeight() const;
    void SetHeight(int32_t v) { SetWord(6, static_cast<uint16_t>(v)); }
    int32_t GetOptions() const { return GetWord(8); }
    void SetOptions(int32_t v) { SetWord(8, static_cast<uint16_t>(v)); }
    int32_t GetActiveSheet() const { return GetWord(10); }
    // Also makes the first visible tab 0 and the selected-tab count 1.
    void SetActiveSheet(int32_t sheet);
    int32_t GetFirstSheetVisible() const { return GetWord(12); }
    void SetFirstSheetVisible(int32_t v) { SetWord(12, static_cast<uint16_t>(v)); }
    int32_t GetSelectedTabs() const { return GetWord(14); }
    void SetSelectedTabs(int32_t v) { SetWord(14, static_cast<uint16_t>(v)); }
    int32_t GetTabRatio() const { return GetWord(16); }
    void SetTabRatio(int32_t v) { SetWord(16, static_cast<uint16_t>(v)); }

    TRecordPtr<TBaseRecord> ShallowClone() const override { return TRecordPtr<TBaseRecord>(new TWindow1Record(*this)); }
    // Nothing when the save leaves the workbook window out; otherwise the data with width and
    // height as their getters read them and the high byte of the options cleared.
    void SaveToStream(IDataStream& writer, const TSaveData& saveData, int32_t row) const override;
    void SaveToPxl(TPxlStream& stream, const TSaveData& saveData, int32_t row) const override;

protected:
    TWindow1Record(const TWindow1Record&) = default;

private:
    std::vector<uint8_t> SavedData() const;
};

// RECALCID (0x01C1), 8 bytes: future-record header type, 0, engine identifier.
class TRecalcIdRecord : public TxBaseRecord {
public:
    static constexpr int32_t RecordId = 0x01C1;

    using TxBaseRecord::TxBaseRecord;
    static TRecordPtr<TRecalcIdRecord> Create(uint32_t engineId);

    // 0 for data of 7 bytes or less.
    int64_t GetEngineId() const;
    // Short data is first enlarged to 8 bytes.
    void SetEngineId(uint32_t engineId);

    // A whole RECALCID record for a recalculation-version code 2..8 (core error 0 otherwise).
    static void WriteRecalcId(IDataStream& writer, int32_t recalcVersion);
    static uint32_t EngineIdForVersion(int32_t recalcVersion);

    TRecordPtr<TBaseRecord> ShallowClone() const override { return TRecordPtr<TBaseRecord>(new TRecalcIdRecord(*this)); }

protected:
    TRecalcIdRecord(const TRecalcIdRecord&) = default;
};

// BOOKEXT (0x0863), 22 bytes by default.
class TBookExtRecord : public TxBaseRecord {
public:
    static constexpr int32_t RecordId = 0x0863;

    using TxBaseRecord::TxBaseRecord;
    static TRecordPtr<TBookExtRecord> CreateDefault();

    bool GetHidePivotFieldList() const { return Flag16(0x02); }
    void SetHidePivotFieldList(bool v) { SetFlag16(0x02, v); }
    bool GetFilterPrivacy() const { return Flag16(0x04); }
    void SetFilterPrivacy(bool v) { SetFlag16(0x04, v); }
    bool GetPromptedSolutions() const { return ByteFlag(20, 0x01); }
    void SetPromptedSolutions(bool v) { SetByteFlag(20, 0x01, v); }
    bool GetShowInkAnnotation() const { return ByteFlag(20, 0x02); }
    void SetShowInkAnnotation(bool v) { SetByteFlag(20, 0x02, v); }
    bool GetPublishItems() const { return ByteFlag(21, 0x02); }
    void SetPublishItems(bool v) { SetByteFlag(21, 0x02, v); }
    bool GetShowPivotChartFilter() const { return ByteFlag(21, 0x04); }
    void SetShowPivotChartFilter(bool v) { SetByteFlag(21, 0x04, v); }

    TRecordPtr<TBaseRecord> ShallowClone() const override { return TRecordPtr<TBaseRecord>(new TBookExtRecord(*this)); }

protected:
    TBookExtRecord(const TBookExtRecord&) = default;

private:
    bool Flag16(uint16_t mask) const { return (GetWord(16) & mask) != 0; }
    void SetFlag16(uint16_t mask, bool v);
    // False (and setting ignored) where the data does not reach the byte.
    bool ByteFlag(size_t offset, uint8_t mask) const { return offset < Data.size() && (Data[offset] & mask) != 0; }
    void SetByteFlag(size_t offset, uint8_t mask, bool v);
};

// The one-value calculation and option records of the workbook.
namespace WorkbookOptionRecords {
inline constexpr int32_t CalcCount = 0x000C;
inline constexpr int32_t CalcMode = 0x000D;
inline constexpr int32_t Precision = 0x000E;
inline constexpr int32_t RefMode = 0x000F;
inline constexpr int32_t Delta = 0x0010;
inline constexpr int32_t Iteration = 0x0011;
inline constexpr int32_t DateMode = 0x0022;
inline constexpr int32_t Backup = 0x0040;
inline constexpr int32_t SaveRecalc = 0x005F;
inline constexpr int32_t GridSet = 0x0082;
inline constexpr int32_t HideObj = 0x008D;
inline constexpr int32_t UsesElfs = 0x0160;
inline constexpr int32_t RefreshAll = 0x01B7;

// True when the data has at least 2 bytes and its first u16 is 1.
bool RecordDataAsBoolean(std::span<const uint8_t> data);
// The Double at offset 0 when the data has more than 7 bytes, else 0.
double RecordDataAsDouble(std::span<const uint8_t> data);

// A complete record with a 2-byte body (6 bytes in all).
void WriteWordRecord(IDataStream& writer, int32_t id, uint16_t value);
inline void WriteBooleanRecord(IDataStream& writer, int32_t id, bool value) { WriteWordRecord(writer, id, value ? 1 : 0); }
// PRECISION stores 0 when precision as displayed is on.
inline void WritePrecision(IDataStream& writer, bool precisionAsDisplayed) {
    WriteWordRecord(writer, Precision, precisionAsDisplayed ? 0 : 1);
}
// DELTA: a complete record with an 8-byte Double body (12 bytes in all).
void WriteDelta(IDataStream& writer, double maxChange);
inline constexpr int32_t WordRecordSize = 6;
inline constexpr int32_t DeltaRecordSize = 12;
} // namespace WorkbookOptionRecords

// The three update-link settings BOOKBOOL can store: 0, 1 and 2.
inline bool IsValidUpdateLinks(int32_t code) { return code >= 0 && code <= 2; }
// Reference style 1 is R1C1.
inline bool IsR1C1(int32_t referenceStyle) { return referenceStyle == 1; }

// The optional date unit of chart axes.
using NullableTDateUnits = TNullable<int32_t, u"NullableTDateUnits">;

// One user-defined document property.
struct TDocumentCustomProperty {
    std::u16string Name;
    // Format identifier of the property set, as text.
    std::u16string FmtId;
    int32_t PropertyId = 0;
    std::u16string LinkTarget;
    // Element name of the value in the package format.
    std::u16string ValueElement;
    // 0..5.
    int32_t PropertyType = 5;
    std::u16string Value;
};

// Orders by property id, then by format identifier compared exactly.
struct TDocumentCustomPropertyComparer {
    int32_t Compare(const TDocumentCustomProperty& a, const TDocumentCustomProperty& b) const;
    bool operator()(const TDocumentCustomProperty& a, const TDocumentCustomProperty& b) const { return Compare(a, b) < 0; }
};

} // namespace tabulo
