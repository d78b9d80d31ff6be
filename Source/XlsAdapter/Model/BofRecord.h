#pragma once
// The BOF record that opens every substream of a BIFF8 workbook stream, and the base of records
// that exist only while a file loads.
#include <cstdint>
#include <vector>

#include "Source/XlsAdapter/Model/BaseRecord.h"

namespace tabulo {

class TBOFRecord : public TxBaseRecord {
public:
    static constexpr int32_t Id = 0x0809;
    static constexpr uint16_t Biff8Version = 0x0600;
    // Substream types.
    static constexpr uint16_t Globals = 0x0005;
    static constexpr uint16_t Worksheet = 0x0010;
    static constexpr uint16_t Chart = 0x0020;
    static constexpr uint16_t MacroSheet = 0x0040;

    // Adapter error 16 unless the version word is 0x0600.
    TBOFRecord(int32_t id, std::vector<uint8_t> data, TRecordPtr<TContinueRecord> continueRecord);
    TBOFRecord(int32_t id, std::vector<uint8_t> data);

    uint16_t BiffVersion() const { return GetWord(0); }
    uint16_t BofType() const { return GetWord(2); }
    uint16_t BuildNumber() const { return GetWord(4); }
    // The version class of the program that saved the file last: 0 (Excel 97 and before) to 5.
    int32_t GetBofFileVersion() const;

    // A globals BOF for file version v and build b (b <= 0 keeps the template's build).
    static TRecordPtr<TBOFRecord> CreateGlobalsBofRecord(int32_t fileVersion, int32_t build);
    // Sheet kinds 0 and 2 (worksheet, dialog sheet), 1 (chart sheet), 3 (macro sheet).
    static TRecordPtr<TBOFRecord> CreateSheetBofRecord(int32_t sheetKind);
    static TRecordPtr<TBOFRecord> CreateWorksheetBofRecord();
    // The BIFF8 BOF that stands for the body of an older one.
    static TRecordPtr<TBOFRecord> ConvertBiff5Bof(std::span<const uint8_t> body);

    TRecordPtr<TBaseRecord> ShallowClone() const override;

protected:
    TBOFRecord(const TBOFRecord& other) = default;

private:
    void CheckVersion() const;
};

// Records that exist only while a file loads: they have no id and cannot be copied or saved
// (core error 0).
class TNotStorableRecord : public TBaseRecord {
public:
    int32_t GetId() const override { return -1; }
    TRecordPtr<TBaseRecord> DoCopyTo(TSheetInfo* sheetInfo) const override;
    void SaveToStream(IDataStream& writer, const TSaveData& saveData, int32_t row) const override;
    int32_t TotalSize() const override;
    int32_t TotalSizeNoHeaders() const override;
};

} // namespace tabulo
