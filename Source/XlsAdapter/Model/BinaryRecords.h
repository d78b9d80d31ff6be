#pragma once
// Workbook and sheet records of binary files that the model keeps as read (id, data bytes and
// CONTINUE chain), with the few getters and setters the model uses on their bytes: options,
// protection flags, custom views, features, pivot and query tables, data connections and chart
// layout. Every class keeps the id it was read with (several serve more than one id); the BIFF8
// loader creates them from (id, data, chain).
#include <cstdint>
#include <string>
#include <vector>

#include "Source/Core/Foundation/Guid.h"
#include "Source/XlsAdapter/Model/BaseRecord.h"

namespace tabulo {

// A record class that adds nothing to the bytes but its name.
#define TABULO_KEPT_RECORD(Name, Parent)                                                                 \
    class Name : public Parent {                                                                         \
    public:                                                                                              \
        Name(int32_t id, std::vector<uint8_t> data, TRecordPtr<TContinueRecord> chain = nullptr)         \
            : Parent(id, std::move(data), std::move(chain)) {}                                           \
        TRecordPtr<TBaseRecord> ShallowClone() const override { return TRecordPtr<TBaseRecord>(new Name(*this)); } \
                                                                                                         \
    protected:                                                                                           \
        Name(const Name&) = default;                                                                     \
    }

// Base of the records that describe cell ranges (merged cells, data validations).
TABULO_KEPT_RECORD(TRangeRecord, TxBaseRecord);
// Base of the pivot table records.
TABULO_KEPT_RECORD(TPivotTableRecord, TxBaseRecord);
// Base of the protection flags: one word, set when it equals 1.
class TBaseProtectRecord : public TxBaseRecord {
public:
    TBaseProtectRecord(int32_t id, std::vector<uint8_t> data, TRecordPtr<TContinueRecord> chain = nullptr)
        : TxBaseRecord(id, std::move(data), std::move(chain)) {}
    TRecordPtr<TBaseRecord> ShallowClone() const override { return TRecordPtr<TBaseRecord>(new TBaseProtectRecord(*this)); }
    // A record shorter than its word is not set.
    bool IsProtected() const { return Data.size() >= 2 && GetWord(0) == 1; }
    void SetProtected(bool value) {
        if (Data.size() < 2) Data.resize(2);
        SetWord(0, value ? 1 : 0);
    }

protected:
    TBaseProtectRecord(const TBaseProtectRecord&) = default;
};

TABULO_KEPT_RECORD(TExternSheetRecord, TxBaseRecord);
TABULO_KEPT_RECORD(TCodePageRecord, TxBaseRecord);
TABULO_KEPT_RECORD(TDConRecord, TxBaseRecord);
TABULO_KEPT_RECORD(TDConRefRecord, TxBaseRecord);
TABULO_KEPT_RECORD(TDConNameRecord, TxBaseRecord);
TABULO_KEPT_RECORD(TDConBinRecord, TxBaseRecord);
TABULO_KEPT_RECORD(TCountryRecord, TxBaseRecord);
TABULO_KEPT_RECORD(TSortRecord, TxBaseRecord);
TABULO_KEPT_RECORD(TRRSortRecord, TxBaseRecord);
TABULO_KEPT_RECORD(TFnGroupRecord, TxBaseRecord);
TABULO_KEPT_RECORD(TAutoFilterRecord, TxBaseRecord);
TABULO_KEPT_RECORD(TMetaDataRecord, TxBaseRecord);
TABULO_KEPT_RECORD(TScenManRecord, TxBaseRecord);
TABULO_KEPT_RECORD(TScenarioRecord, TxBaseRecord);
TABULO_KEPT_RECORD(TDocRouteRecord, TxBaseRecord);
TABULO_KEPT_RECORD(TRecipNameRecord, TxBaseRecord);
TABULO_KEPT_RECORD(TOleObjectSizeRecord, TxBaseRecord);
TABULO_KEPT_RECORD(TInterfaceEndRecord, TxBaseRecord);
TABULO_KEPT_RECORD(TUserBViewRecord, TxBaseRecord);
TABULO_KEPT_RECORD(TQSIRecord, TxBaseRecord);
TABULO_KEPT_RECORD(TDValRecord, TxBaseRecord);
TABULO_KEPT_RECORD(TDVRecord, TRangeRecord);
TABULO_KEPT_RECORD(TCellMergingRecord, TRangeRecord);
TABULO_KEPT_RECORD(TLelRecord, TxBaseRecord);
TABULO_KEPT_RECORD(TObNoMacrosRecord, TxBaseRecord);
TABULO_KEPT_RECORD(TExcel9FileRecord, TxBaseRecord);
TABULO_KEPT_RECORD(TLRngRecord, TxBaseRecord);
TABULO_KEPT_RECORD(TBigNameRecord, TxBaseRecord);
TABULO_KEPT_RECORD(TWebPubRecord, TxBaseRecord);
TABULO_KEPT_RECORD(TWOptRecord, TxBaseRecord);
TABULO_KEPT_RECORD(TRTDRecord, TxBaseRecord);
TABULO_KEPT_RECORD(TFeatRecord, TxBaseRecord);
TABULO_KEPT_RECORD(TFeatHdrRecord, TxBaseRecord);
TABULO_KEPT_RECORD(TFeatHdr11Record, TxBaseRecord);
TABULO_KEPT_RECORD(TFeat1112Record, TxBaseRecord);
TABULO_KEPT_RECORD(TDropDownObjIdsRecord, TxBaseRecord);
TABULO_KEPT_RECORD(TDConnRecord, TxBaseRecord);
TABULO_KEPT_RECORD(TList12Record, TxBaseRecord);
TABULO_KEPT_RECORD(TGUIDTypeLibRecord, TxBaseRecord);
TABULO_KEPT_RECORD(TTableStylesRecord, TxBaseRecord);
TABULO_KEPT_RECORD(TTableStyleRecord, TxBaseRecord);
TABULO_KEPT_RECORD(TTableStyleElementRecord, TxBaseRecord);
TABULO_KEPT_RECORD(TPivotCacheRecord, TPivotTableRecord);
TABULO_KEPT_RECORD(TPivotSheetRecord, TPivotTableRecord);
TABULO_KEPT_RECORD(TObjProtectRecord, TBaseProtectRecord);
TABULO_KEPT_RECORD(TScenProtectRecord, TBaseProtectRecord);
// PROTECT: the workbook's structure (in the globals) or a sheet's contents.
TABULO_KEPT_RECORD(TProtectRecord, TBaseProtectRecord);
TABULO_KEPT_RECORD(TWindowProtectRecord, TBaseProtectRecord);
TABULO_KEPT_RECORD(TProt4RevRecord, TBaseProtectRecord);
// WRITEPROT: no data; its presence reserves the file for writing.
TABULO_KEPT_RECORD(TWriteProtRecord, TxBaseRecord);

// True for the ids that continue the pivot view read before them when the previous record's id
// is one of them too.
bool IsPivotViewContinuation(int32_t id);

// SORTDATA (0x0895).
class TSortDataRecord : public TxBaseRecord {
public:
    TSortDataRecord(int32_t id, std::vector<uint8_t> data, TRecordPtr<TContinueRecord> chain)
        : TxBaseRecord(id, std::move(data), std::move(chain)) {}
    // Bits 3-5 of the u16 at 12.
    int32_t GetSortKind() const { return (GetWord(12) >> 3) & 7; }
    TRecordPtr<TBaseRecord> ShallowClone() const override { return TRecordPtr<TBaseRecord>(new TSortDataRecord(*this)); }

protected:
    TSortDataRecord(const TSortDataRecord&) = default;
};

// AUTOFILTER12 (0x087E).
class TAutoFilter12Record : public TxBaseRecord {
public:
    TAutoFilter12Record(int32_t id, std::vector<uint8_t> data, TRecordPtr<TContinueRecord> chain = nullptr)
        : TxBaseRecord(id, std::move(data), std::move(chain)) {}
    // The u32 at 40 is 0xFFFFFFFF: the filter belongs to a sheet autofilter, not to a table.
    bool HasNoListId() const { return GetCardinal(40) == 0xFFFFFFFFLL; }
    TGuid GetViewGuid() const;
    TRecordPtr<TBaseRecord> ShallowClone() const override {
        return TRecordPtr<TBaseRecord>(new TAutoFilter12Record(*this));
    }

protected:
    TAutoFilter12Record(const TAutoFilter12Record&) = default;
};

// DIMENSIONS (0x0200): the used range as stored.
class TDimensionsRecord : public TxBaseRecord {
public:
    static constexpr int32_t RecordId = 0x0200;
    TDimensionsRecord(int32_t id, std::vector<uint8_t> data, TRecordPtr<TContinueRecord> chain = nullptr)
        : TxBaseRecord(id, std::move(data), std::move(chain)) {}
    int64_t FirstRow() const { return GetCardinal(0); }
    int64_t LastRowPlusOne() const { return GetCardinal(4); }
    int32_t FirstCol() const { return GetWord(8); }
    int32_t LastColPlusOne() const { return GetWord(10); }
    TRecordPtr<TBaseRecord> ShallowClone() const override {
        return TRecordPtr<TBaseRecord>(new TDimensionsRecord(*this));
    }

protected:
    TDimensionsRecord(const TDimensionsRecord&) = default;
};

// SST (0x00FC) as read; the shared string table loads from it.
class TSSTRecord : public TxBaseRecord {
public:
    static constexpr int32_t RecordId = 0x00FC;
    TSSTRecord(int32_t id, std::vector<uint8_t> data, TRecordPtr<TContinueRecord> chain = nullptr)
        : TxBaseRecord(id, std::move(data), std::move(chain)) {}
    int64_t UniqueCount() const { return GetCardinal(4); }
    TRecordPtr<TBaseRecord> ShallowClone() const override { return TRecordPtr<TBaseRecord>(new TSSTRecord(*this)); }

protected:
    TSSTRecord(const TSSTRecord&) = default;
};

// PROT4REVPASS (0x01BC): the revision password of a shared workbook.
class TProt4RevPassRecord : public TxBaseRecord {
public:
    static constexpr int32_t RecordId = 0x01BC;
    TProt4RevPassRecord(int32_t id, std::vector<uint8_t> data, TRecordPtr<TContinueRecord> chain = nullptr)
        : TxBaseRecord(id, std::move(data), std::move(chain)) {}
    static TRecordPtr<TProt4RevPassRecord> CreateNew();
    // The 16-bit verifier of the text; 0 for an empty text.
    void SetPassword(std::u16string_view password);
    TRecordPtr<TBaseRecord> ShallowClone() const override {
        return TRecordPtr<TBaseRecord>(new TProt4RevPassRecord(*this));
    }

protected:
    TProt4RevPassRecord(const TProt4RevPassRecord&) = default;
};

// New OBJPROTECT / SCENPROTECT records: flag word 0.
TRecordPtr<TObjProtectRecord> CreateObjProtectRecord();
TRecordPtr<TScenProtectRecord> CreateScenProtectRecord();

// WRITEACCESS (0x005C): the name of the user who last saved.
class TWriteAccessRecord : public TxBaseRecord {
public:
    static constexpr int32_t RecordId = 0x005C;
    TWriteAccessRecord(int32_t id, std::vector<uint8_t> data, TRecordPtr<TContinueRecord> chain = nullptr)
        : TxBaseRecord(id, std::move(data), std::move(chain)) {}
    std::u16string GetUserName() const;
    // At most 31 characters are kept; the rest of the existing data becomes spaces.
    void SetUserName(std::u16string_view name);
    // Nothing is written for repeatable dumps (bit 0 of the save data's second option byte).
    void SaveToStream(IDataStream& writer, const TSaveData& saveData, int32_t row) const override;
    TRecordPtr<TBaseRecord> ShallowClone() const override {
        return TRecordPtr<TBaseRecord>(new TWriteAccessRecord(*this));
    }

protected:
    TWriteAccessRecord(const TWriteAccessRecord&) = default;
};

// INTERFACEHDR (0x00E1): a record without data is given code page 1200. Its body is never
// encrypted when written.
class TInterfaceHdrRecord : public TxBaseRecord {
public:
    static constexpr int32_t RecordId = 0x00E1;
    TInterfaceHdrRecord(int32_t id, std::vector<uint8_t> data, TRecordPtr<TContinueRecord> chain = nullptr);
    void SaveToStream(IDataStream& writer, const TSaveData& saveData, int32_t row) const override;
    TRecordPtr<TBaseRecord> ShallowClone() const override {
        return TRecordPtr<TBaseRecord>(new TInterfaceHdrRecord(*this));
    }

protected:
    TInterfaceHdrRecord(const TInterfaceHdrRecord&) = default;
};

// Future records of the form u16 id, 10 header bytes, u32 flag at 12 (16 bytes).
class TFrtFlagRecord : public TxBaseRecord {
public:
    TFrtFlagRecord(int32_t id, std::vector<uint8_t> data, TRecordPtr<TContinueRecord> chain = nullptr)
        : TxBaseRecord(id, std::move(data), std::move(chain)) {}
    bool FlagIsOne() const { return GetCardinal(12) == 1; }
    void SetFlag(bool one) { SetCardinal(12, one ? 1 : 0); }

protected:
    TFrtFlagRecord(const TFrtFlagRecord&) = default;
    // id bytes at 0, zeros, the flag at 12.
    static std::vector<uint8_t> NewData(int32_t id, uint32_t flag);
};

// FORCEFULLCALCULATION (0x08A3).
class TForceFullCalculationRecord : public TFrtFlagRecord {
public:
    static constexpr int32_t RecordId = 0x08A3;
    using TFrtFlagRecord::TFrtFlagRecord;
    static TRecordPtr<TForceFullCalculationRecord> CreateNew();
    bool Get() const { return FlagIsOne(); }
    void Set(bool value) { SetFlag(value); }
    TRecordPtr<TBaseRecord> ShallowClone() const override {
        return TRecordPtr<TBaseRecord>(new TForceFullCalculationRecord(*this));
    }

protected:
    TForceFullCalculationRecord(const TForceFullCalculationRecord&) = default;
};

// COMPRESSPICTURES (0x089B): automatic picture compression.
class TCompressPicturesRecord : public TFrtFlagRecord {
public:
    static constexpr int32_t RecordId = 0x089B;
    using TFrtFlagRecord::TFrtFlagRecord;
    static TRecordPtr<TCompressPicturesRecord> CreateNew();
    bool Get() const { return FlagIsOne(); }
    void Set(bool value) { SetFlag(value); }
    TRecordPtr<TBaseRecord> ShallowClone() const override {
        return TRecordPtr<TBaseRecord>(new TCompressPicturesRecord(*this));
    }

protected:
    TCompressPicturesRecord(const TCompressPicturesRecord&) = default;
};

// COMPAT12 (0x088C): the flag stores "no compatibility check".
class TCompat12Record : public TFrtFlagRecord {
public:
    static constexpr int32_t RecordId = 0x088C;
    using TFrtFlagRecord::TFrtFlagRecord;
    static TRecordPtr<TCompat12Record> CreateNew();
    // The compatibility check is on.
    bool Get() const { return GetCardinal(12) == 0; }
    void Set(bool check) { SetCardinal(12, check ? 0 : 1); }
    TRecordPtr<TBaseRecord> ShallowClone() const override {
        return TRecordPtr<TBaseRecord>(new TCompat12Record(*this));
    }

protected:
    TCompat12Record(const TCompat12Record&) = default;
};

// MTRSETTINGS (0x089A): multi-threaded calculation.
class TMTRSettingsRecord : public TxBaseRecord {
public:
    static constexpr int32_t RecordId = 0x089A;
    // A stored thread count of 0 reads as 1.
    TMTRSettingsRecord(int32_t id, std::vector<uint8_t> data, TRecordPtr<TContinueRecord> chain = nullptr);
    // Enabled, automatic, one thread.
    static TRecordPtr<TMTRSettingsRecord> CreateNew();
    // 0 when disabled, -1 when automatic, else the count.
    int32_t GetThreadCount() const;
    // 0 disables, -1 is automatic, any other count is capped at 1024.
    void SetThreadCount(int32_t count);
    TRecordPtr<TBaseRecord> ShallowClone() const override {
        return TRecordPtr<TBaseRecord>(new TMTRSettingsRecord(*this));
    }

protected:
    TMTRSettingsRecord(const TMTRSettingsRecord&) = default;
};

// CRTMLFRT (0x089E): chart future records.
class TCrtMlFrtRecord : public TxBaseRecord {
public:
    static constexpr int32_t RecordId = 0x089E;
    TCrtMlFrtRecord(int32_t id, std::vector<uint8_t> data, TRecordPtr<TContinueRecord> chain = nullptr)
        : TxBaseRecord(id, std::move(data), std::move(chain)) {}
    int32_t GetKind() const { return GetWord(12); }
    int32_t GetTag() const { return GetWord(18); }
    int32_t GetChartStyle(int32_t defaultStyle) const;
    int32_t GetThemeElement(int32_t defaultElement) const;
    TRecordPtr<TBaseRecord> ShallowClone() const override {
        return TRecordPtr<TBaseRecord>(new TCrtMlFrtRecord(*this));
    }

protected:
    TCrtMlFrtRecord(const TCrtMlFrtRecord&) = default;
};

// CRTLAYOUT12 (0x089D): manual layout of a chart element.
class TCrtLayout12Record : public TxBaseRecord {
public:
    static constexpr int32_t RecordId = 0x089D;
    TCrtLayout12Record(int32_t id, std::vector<uint8_t> data, TRecordPtr<TContinueRecord> chain = nullptr)
        : TxBaseRecord(id, std::move(data), std::move(chain)) {}
    // The stored checksum equals a xor b xor c taken as a signed 16-bit value.
    bool ChecksumMatches(int32_t a, int32_t b, int32_t c) const;
    int32_t GetAutoLayoutType() const;
    bool IsAutomatic() const;
    // Mode words: 0 automatic, 1 factor, 2 edge.
    int32_t XMode() const { return GetWord(18); }
    int32_t YMode() const { return GetWord(20); }
    int32_t WidthMode() const { return GetWord(22); }
    int32_t HeightMode() const { return GetWord(24); }
    double X() const;
    double Y() const;
    double Width() const;
    double Height() const;
    TRecordPtr<TBaseRecord> ShallowClone() const override {
        return TRecordPtr<TBaseRecord>(new TCrtLayout12Record(*this));
    }

protected:
    TCrtLayout12Record(const TCrtLayout12Record&) = default;
    double DoubleAt(int64_t offset) const;
};

TABULO_KEPT_RECORD(TCrtLayout12ARecord, TxBaseRecord);

// NAMECMT (0x0894): the comment of a defined name; consumed by the name list, never saved.
class TNameCmtRecord : public TBaseRecord {
public:
    static constexpr int32_t RecordId = 0x0894;
    // Adapter error 14 when the texts run past the data.
    static TRecordPtr<TNameCmtRecord> CreateFromBiff(std::span<const uint8_t> data);
    std::u16string Name;
    std::u16string Comment;

    TRecordPtr<TBaseRecord> DoCopyTo(TSheetInfo*) const override { return nullptr; }
    TRecordPtr<TBaseRecord> ShallowClone() const override;
    int32_t GetId() const override { return RecordId; }
    void SaveToStream(IDataStream&, const TSaveData&, int32_t) const override {}
    int32_t TotalSize() const override { return 0; }
    int32_t TotalSizeNoHeaders() const override { return 0; }
};

} // namespace tabulo
