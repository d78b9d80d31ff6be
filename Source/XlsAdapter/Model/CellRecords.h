#pragma once
// Cell records: the value of one cell and nothing else. Row, column and XF live in the cell
// slot (CellSlot.h) and the row list that holds it, so a sheet of numbers costs one slot per cell
// and no object at all for numbers that have an RK form or for blanks.
#include <bit>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "Source/Core/Values/CellValue.h"
#include "Source/XlsAdapter/Model/BaseRecord.h"

namespace tabulo {

class IValueWorkbook;
class ICellXFMap;
class TCell;
class IFormulaWorkbook;
class TArrayRecord;
class TTableRecord;

// How formula cells give their text when read.
struct TFormulaReadOptions {
    // Only the cached results: formula values carry an empty text.
    bool WithoutFormulaText = false;
    // References in R1C1 form.
    bool R1C1 = false;
};

// What a cell record may ask of the cell list that holds it while giving its value.
class ICellList {
public:
    virtual ~ICellList() = default;
    // The workbook the cells belong to (fonts of rich strings); may be null.
    virtual IValueWorkbook* GetFile() const = 0;
    // The workbook formula text is rendered through (names, sheets, books); null renders names
    // and 3D references as placeholders.
    virtual IFormulaWorkbook* GetFormulaWorkbook() const { return nullptr; }
    virtual TFormulaReadOptions GetFormulaReadOptions() const { return {}; }
    // The ARRAY or TABLE record of the formula at a 0-based cell; false when the cell is outside
    // the list, holds no formula or the formula has no such record.
    virtual bool TryGetArrayRecord(int32_t row, int32_t column, TArrayRecord*& record) const { return false; }
    virtual bool TryGetTableRecord(int32_t row, int32_t column, TTableRecord*& record) const { return false; }
};

// Kind codes given by GetKindAndNumber.
enum TCellValueKind : int32_t {
    ValueKindEmpty = 0,
    ValueKindNumber = 1,
    ValueKindString = 3,
    ValueKindBoolean = 4,
    ValueKindError = 5,
};

// Error code given by GetKindAndNumber for values that are no error.
inline constexpr int32_t NoErrorCode = 255;

class TCellRecord : public TBaseRowColRecord {
public:
    // The cell's value; the empty value by default.
    virtual void GetValue(const ICellList* cells, TCellValue& value) const { value.Clear(); }
    // The value reduced to a kind (TCellValueKind), an error code (NoErrorCode for no error)
    // and a number (Booleans 1 or 0; texts 1 when not empty, else 0).
    virtual double GetKindAndNumber(int32_t& kind, int32_t& errorCode) const = 0;

    // Row and column words, plus the XF word.
    int32_t TotalSizeNoHeaders() const override { return 6; }

protected:
    TCellRecord() = default;
};

// BLANK (0x0201). One instance serves every blank cell of every workbook; releasing it does
// nothing and copying it gives itself.
class TBlankRecord final : public TCellRecord {
public:
    static constexpr int32_t RecordId = 0x0201;
    static TBlankRecord* Shared() noexcept;

    double GetKindAndNumber(int32_t& kind, int32_t& errorCode) const override;
    void Release() noexcept override {}
    TRecordPtr<TBaseRecord> DoCopyTo(TSheetInfo*) const override;
    TRecordPtr<TBaseRecord> ShallowClone() const override;
    int32_t GetId() const override { return RecordId; }
    // The slot writes row, column and XF; a blank has no value bytes.
    void SaveToStream(IDataStream&, const TSaveData&, int32_t) const override {}
    uint8_t GetCellKind() const override { return CellKindBlank; }
    uint8_t GetStorageKind() const override { return StorageSharedBlank; }

private:
    TBlankRecord() = default;
    ~TBlankRecord() override = default;
};

// RK (0x027E): a number in the 32-bit RK form. Slots keep the RK inline and free the record.
class TRKRecord final : public TCellRecord {
public:
    static constexpr int32_t RecordId = 0x027E;

    explicit TRKRecord(uint32_t rk) : RK(rk) {}
    // The RK value at byte 6 of the record data (row, column, XF, RK); ERangeError for data
    // shorter than 10 bytes.
    static TRecordPtr<TRKRecord> CreateFromData(std::span<const uint8_t> data);
    // Core error 1 when x has no RK form that gives x back exactly.
    static TRecordPtr<TRKRecord> CreateFromNumber(double x);
    // True when x has an RK form that decodes to x itself (-0 counts as 0); rk receives it.
    static bool IsRKNumber(double x, uint32_t& rk);
    static bool IsRKNumber(double x) {
        uint32_t rk;
        return IsRKNumber(x, rk);
    }
    // In line: readers decode every number a sheet shows through here.
    static double Decode(uint32_t rk) noexcept {
        double d;
        if (rk & 2)
            d = static_cast<double>(static_cast<int32_t>(rk) >> 2);
        else
            d = std::bit_cast<double>(static_cast<uint64_t>(rk & 0xFFFFFFFCu) << 32);
        if (rk & 1) d /= 100;
        return d;
    }

    uint32_t RK;

    void GetValue(const ICellList* cells, TCellValue& value) const override { value = TCellValue(Decode(RK)); }
    double GetKindAndNumber(int32_t& kind, int32_t& errorCode) const override;
    TRecordPtr<TBaseRecord> ShallowClone() const override { return MakeRecord<TRKRecord>(RK); }
    int32_t GetId() const override { return RecordId; }
    void SaveToStream(IDataStream& writer, const TSaveData&, int32_t) const override;
    int32_t TotalSizeNoHeaders() const override { return 10; }
    uint8_t GetCellKind() const override { return CellKindNumber; }
    uint8_t GetStorageKind() const override { return StorageInlineRK; }
};

// NUMBER (0x0203): a double that has no RK form.
class TNumberRecord final : public TCellRecord {
public:
    static constexpr int32_t RecordId = 0x0203;

    explicit TNumberRecord(double value) : Value(value) {}
    // The double at byte 6; ERangeError for data shorter than 14 bytes.
    static TRecordPtr<TNumberRecord> CreateFromBiff(std::span<const uint8_t> data);
    // An RK record when the number has an exact RK form, else a NUMBER record.
    static TRecordPtr<TCellRecord> CreateBest(double value);

    double Value;

    void GetValue(const ICellList* cells, TCellValue& value) const override { value = TCellValue(Value); }
    double GetKindAndNumber(int32_t& kind, int32_t& errorCode) const override;
    // Infinities and NaN cannot be stored in a NUMBER record; they are saved as #NUM!.
    bool HasInvalidValue() const override;
    TRecordPtr<TBaseRecord> ShallowClone() const override { return MakeRecord<TNumberRecord>(Value); }
    int32_t GetId() const override { return RecordId; }
    void SaveToStream(IDataStream& writer, const TSaveData&, int32_t) const override;
    int32_t TotalSizeNoHeaders() const override { return 14; }
    uint8_t GetCellKind() const override { return CellKindNumber; }
    uint8_t GetStorageKind() const override { return StorageInlineNumber; }
};

// BOOLERR (0x0205): a logical value or an error code.
class TBoolErrRecord final : public TCellRecord {
public:
    static constexpr int32_t RecordId = 0x0205;

    TBoolErrRecord(uint8_t value, bool isError) : Value(value), IsError(isError) {}
    // Value byte 6, error flag byte 7; ERangeError for data shorter than 8 bytes.
    static TRecordPtr<TBoolErrRecord> CreateFromBiff(std::span<const uint8_t> data);
    // TRUE and FALSE are two records that live for the whole process: a sheet of logical cells
    // holds no record of its own per cell. Release leaves them alone.
    static TRecordPtr<TBoolErrRecord> CreateFromBoolean(bool b) { return TRecordPtr<TBoolErrRecord>(SharedBoolean(b)); }
    static TRecordPtr<TBoolErrRecord> CreateFromError(uint8_t code) { return MakeRecord<TBoolErrRecord>(code, true); }
    // A stored code that is no error value reads as #N/A.
    static int32_t NormalizeErrorCode(int32_t code);

    // Fixed once made: the logical records are shared by every cell that holds one.
    const uint8_t Value;
    const bool IsError;

    void Release() noexcept override {
        if (!FShared) delete this;
    }
    void GetValue(const ICellList* cells, TCellValue& value) const override;
    double GetKindAndNumber(int32_t& kind, int32_t& errorCode) const override;
    TRecordPtr<TBaseRecord> ShallowClone() const override { return MakeRecord<TBoolErrRecord>(Value, IsError); }
    int32_t GetId() const override { return RecordId; }
    void SaveToStream(IDataStream& writer, const TSaveData&, int32_t) const override;
    int32_t TotalSizeNoHeaders() const override { return 8; }
    uint8_t GetCellKind() const override { return CellKindBoolErr; }

private:
    TBoolErrRecord(uint8_t value, bool isError, bool shared) : Value(value), IsError(isError), FShared(shared) {}
    static TBoolErrRecord* SharedBoolean(bool b) noexcept;
    bool FShared = false;
};

// LABEL (0x0204) and RSTRING (0x00D6): a text kept as the record bytes. The loaders move such
// texts into the shared string table; these records serve where a cell keeps its own text. The
// bytes are shared between shallow clones.
class TLabelRecord : public TCellRecord {
public:
    static constexpr int32_t RecordId = 0x0204;

    // The whole record data (row, column, XF, then the text with a 16-bit count); ERangeError
    // for data shorter than 8 bytes.
    static TRecordPtr<TLabelRecord> Create(std::vector<uint8_t> data);

    const std::vector<uint8_t>& RecordData() const noexcept { return *FData; }

    void GetValue(const ICellList* cells, TCellValue& value) const override;
    double GetKindAndNumber(int32_t& kind, int32_t& errorCode) const override;
    TRecordPtr<TBaseRecord> ShallowClone() const override;
    int32_t GetId() const override { return RecordId; }
    // The bytes after row, column and XF, which the slot writes.
    void SaveToStream(IDataStream& writer, const TSaveData&, int32_t) const override;
    int32_t TotalSizeNoHeaders() const override { return static_cast<int32_t>(FData->size()); }
    uint8_t GetCellKind() const override { return CellKindText; }

protected:
    explicit TLabelRecord(std::shared_ptr<const std::vector<uint8_t>> data) : FData(std::move(data)) {}
    // The text at offset 6, cut to the bytes present; size receives its length in bytes.
    std::u16string ReadText(int64_t& size) const;

    std::shared_ptr<const std::vector<uint8_t>> FData;

    template <class T, class... A>
    friend TRecordPtr<T> MakeRecord(A&&... args);
};

// RSTRING: the text is followed by a run count and its runs (first character, font index).
class TRStringRecord final : public TLabelRecord {
public:
    static constexpr int32_t RecordId = 0x00D6;

    static TRecordPtr<TRStringRecord> Create(std::vector<uint8_t> data);

    // A rich string; the runs' fonts come from the workbook of the cell list.
    void GetValue(const ICellList* cells, TCellValue& value) const override;
    TRecordPtr<TBaseRecord> ShallowClone() const override;
    int32_t GetId() const override { return RecordId; }

private:
    using TLabelRecord::TLabelRecord;

    template <class T, class... A>
    friend TRecordPtr<T> MakeRecord(A&&... args);
};

// MULBLANK and MULRK: several cells of one row in one record. The loaders hand them to the cell
// list, which takes the cells out one by one and frees the record; they never stay in the model.
class TMultipleValueRecord : public TxBaseRecord {
public:
    // The cells already handed out.
    int32_t Position = 0;
    // Translates the file's XF numbers; may be null (XFs kept as stored).
    const ICellXFMap* XFMap = nullptr;

    // True when every cell has been handed out.
    bool Eof() const;
    // The slot of the next cell; the caller owns its record. column receives the cell's column
    // as stored (first column + position), which may lie past the grid in a damaged file.
    virtual TCell NextCell(int32_t& column) = 0;
    // First column word of the record.
    int32_t FirstColumn() const;

protected:
    TMultipleValueRecord(int32_t id, TCompactBytes data, const ICellXFMap* xfMap, int32_t itemSize)
        : TxBaseRecord(id, std::move(data)), XFMap(xfMap), FItemSize(itemSize) {}
    TMultipleValueRecord(const TMultipleValueRecord& other) = default;
    int32_t MapXF(int32_t fileXF) const;

    int32_t FItemSize;
};

class TMulBlankRecord final : public TMultipleValueRecord {
public:
    static constexpr int32_t RecordId = 0x00BE;
    TMulBlankRecord(TCompactBytes data, const ICellXFMap* xfMap)
        : TMultipleValueRecord(RecordId, std::move(data), xfMap, 2) {}
    TCell NextCell(int32_t& column) override;
    TRecordPtr<TBaseRecord> ShallowClone() const override;

private:
    TMulBlankRecord(const TMulBlankRecord&) = default;
};

class TMulRKRecord final : public TMultipleValueRecord {
public:
    static constexpr int32_t RecordId = 0x00BD;
    TMulRKRecord(TCompactBytes data, const ICellXFMap* xfMap)
        : TMultipleValueRecord(RecordId, std::move(data), xfMap, 6) {}
    TCell NextCell(int32_t& column) override;
    TRecordPtr<TBaseRecord> ShallowClone() const override;

private:
    TMulRKRecord(const TMulRKRecord&) = default;
};

} // namespace tabulo
