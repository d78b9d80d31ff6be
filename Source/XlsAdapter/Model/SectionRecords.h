#pragma once
// Small records that the workbook and sheet sections hold in fields of their own: EOF, CODENAME,
// the background picture, the sheet extension and BOOKBOOL. They are kept as
// bytes, so what was read is written back unchanged except for what was set.
#include <cstdint>
#include <string>
#include <vector>

#include "Source/Core/Values/ExcelColor.h"
#include "Source/XlsAdapter/Model/BaseRecord.h"
#include "Source/XlsAdapter/Model/BgPicRecord.h"

namespace tabulo {

// EOF (0x000A): the end of every section; no data.
class TEOFRecord : public TxBaseRecord {
public:
    static constexpr int32_t RecordId = 0x000A;
    TEOFRecord() : TxBaseRecord(RecordId, {}) {}
    using TxBaseRecord::TxBaseRecord;
    static TRecordPtr<TEOFRecord> Create() { return MakeRecord<TEOFRecord>(); }
    TRecordPtr<TBaseRecord> ShallowClone() const override { return TRecordPtr<TBaseRecord>(new TEOFRecord(*this)); }

protected:
    TEOFRecord(const TEOFRecord&) = default;
};

// CODENAME (0x01BA): the code name of the workbook or of a sheet, a BIFF8 string with a u16
// count.
class TCodeNameRecord : public TxBaseRecord {
public:
    static constexpr int32_t RecordId = 0x01BA;
    using TxBaseRecord::TxBaseRecord;
    // Names longer than 255 characters raise adapter error 15.
    static TRecordPtr<TCodeNameRecord> CreateFromName(std::u16string_view name);
    // Empty for data too short to hold a name.
    std::u16string GetName() const;
    TRecordPtr<TBaseRecord> ShallowClone() const override {
        return TRecordPtr<TBaseRecord>(new TCodeNameRecord(*this));
    }

protected:
    TCodeNameRecord(const TCodeNameRecord&) = default;
};

// SHEETEXT (0x0862): tab colour and sheet extension options. The record keeps its bytes as read;
// the accessors read them on demand, and once a value is set the record is written in the 40-byte
// layout (u16 id, 10 header bytes, u32 40, u32 palette index, u32 palette index with bit 7 the
// conditional-format calculation and bit 8 not-published, then the full colour: u32 kind, u32
// value, 8-byte tint).
class TSheetExtRecord : public TxBaseRecord {
public:
    static constexpr int32_t RecordId = 0x0862;
    static constexpr int32_t DataLength = 40;
    using TxBaseRecord::TxBaseRecord;
    static TRecordPtr<TSheetExtRecord> CreateFromColor(const TExcelColor& color);

    // The palette index at 16; from 40 bytes on, the full colour when its palette index agrees.
    TExcelColor GetTabColor() const;
    void SetTabColor(const TExcelColor& color);
    // A record shorter than 40 bytes calculates conditional formats and is published.
    bool GetCondFmtCalc() const;
    bool GetNotPublished() const;
    // A record read from bytes is widened to the 40-byte layout, keeping its colour (an empty one
    // has none); one set through the accessors keeps the values.
    void SetCondFmtCalc(bool value);
    void SetNotPublished(bool value);

    // Adapter error 4 for a colour of a kind outside 0..3.
    void SaveToStream(IDataStream& writer, const TSaveData& saveData, int32_t row) const override;
    int32_t TotalSize() const override { return FSet ? 4 + DataLength : TxBaseRecord::TotalSize(); }
    int32_t TotalSizeNoHeaders() const override { return FSet ? DataLength : TxBaseRecord::TotalSizeNoHeaders(); }
    TRecordPtr<TBaseRecord> ShallowClone() const override {
        return TRecordPtr<TBaseRecord>(new TSheetExtRecord(*this));
    }

protected:
    TSheetExtRecord(const TSheetExtRecord&) = default;

private:
    // Set through the accessors: the values below hold, not the bytes.
    bool FSet = false;
    TExcelColor FTabColor;
    bool FCondFmtCalc = true;
    bool FNotPublished = false;
};

// BOOKBOOL (0x00DA): one option word. Bit 0 set: external link values are not saved; bits 5-6:
// the update-links option; bit 8: borders of tables without the active cell hidden.
class TBookBoolRecord : public TxBaseRecord {
public:
    static constexpr int32_t RecordId = 0x00DA;
    using TxBaseRecord::TxBaseRecord;
    // Option word 0.
    static TRecordPtr<TBookBoolRecord> CreateNew();
    // 0 for data shorter than the word.
    int32_t GetOptions() const { return DataSize() >= 2 ? GetWord(0) : 0; }
    // Short data is enlarged to the word first.
    void SetOptions(int32_t options);
    bool HasOption(int32_t mask) const { return (GetOptions() & mask) != 0; }
    void SetOption(int32_t mask, bool value) { SetOptions(value ? (GetOptions() | mask) : (GetOptions() & ~mask)); }
    // True when bit 0 is clear.
    bool GetSaveExternalLinkValues() const { return !HasOption(0x0001); }
    void SetSaveExternalLinkValues(bool value) { SetOption(0x0001, !value); }
    int32_t GetUpdateLinks() const { return (GetOptions() >> 5) & 0x3; }
    void SetUpdateLinks(int32_t value) { SetOptions((GetOptions() & ~0x60) | ((value & 0x3) << 5)); }
    TRecordPtr<TBaseRecord> ShallowClone() const override {
        return TRecordPtr<TBaseRecord>(new TBookBoolRecord(*this));
    }

protected:
    TBookBoolRecord(const TBookBoolRecord&) = default;
};

} // namespace tabulo
