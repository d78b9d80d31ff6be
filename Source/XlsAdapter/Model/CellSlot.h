#pragma once
// One cell of a row list: XF, column and two inline flags in 32 bits; an RK number, a full double
// or a pointer to the cell's record in the 64 bits beside them. Numbers are the bulk of most
// sheets, so neither kind costs an object. Slots are plain values; whoever removes a slot from a
// row list releases its record once with FreeRecord.
#include <bit>
#include <cmath>
#include <cstdint>

#include "Source/XlsAdapter/Model/CellRecords.h"

namespace tabulo {

class TSSTEntry;

// Packed to 12 bytes: a quarter less memory for every cell of a sheet than two aligned words. The
// 8-byte half is read unaligned where a slot straddles it, which costs nothing measurable on the
// processors this runs on; members are only ever read and written by value, never by address.
#pragma pack(push, 4)
class TCell {
public:
    static constexpr uint32_t XFMask = 0xFFFF;
    static constexpr uint32_t ColumnMask = 0x3FFF;
    static constexpr int ColumnShift = 16;
    // The value is an inline RK number.
    static constexpr uint32_t InlineFlag = 0x80000000u;
    // The value is an inline double (what a NUMBER record holds).
    static constexpr uint32_t DoubleFlag = 0x40000000u;

    // The empty slot ("no cell").
    constexpr TCell() = default;

    // Takes the record: an RK or NUMBER record is stored inline and freed at once, the shared
    // blank is pointed to, any other record (or null) is held by pointer.
    static TCell Create(int32_t column, int32_t xf, TRecordPtr<TBaseRowColRecord> record) noexcept {
        TBaseRowColRecord* r = record.release();
        if (r && r->GetStorageKind() == StorageInlineRK) {
            const uint32_t rk = static_cast<TRKRecord*>(r)->RK;
            TBaseRecord::ReleaseRecord(r);
            return CreateInline(column, xf, rk);
        }
        if (r && r->GetStorageKind() == StorageInlineNumber) {
            const double x = static_cast<TNumberRecord*>(r)->Value;
            TBaseRecord::ReleaseRecord(r);
            return CreateInlineDouble(column, xf, x);
        }
        TCell c;
        c.FFlags = Pack(column, xf);
        c.FRecord = r;
        return c;
    }
    template <class T>
    static TCell Create(int32_t column, int32_t xf, TRecordPtr<T> record) noexcept {
        return Create(column, xf, TRecordPtr<TBaseRowColRecord>(record.release()));
    }
    // Takes a record that Create would hold by pointer (a formula, a shared string: neither RK
    // nor NUMBER nor the shared blank), without asking the record how it is stored.
    static TCell CreateHeld(int32_t column, int32_t xf, TBaseRowColRecord* record) noexcept {
        TCell c;
        c.FFlags = Pack(column, xf);
        c.FRecord = record;
        return c;
    }
    static constexpr TCell CreateInline(int32_t column, int32_t xf, uint32_t rk) noexcept {
        TCell c;
        c.FFlags = Pack(column, xf) | InlineFlag;
        c.FRK = rk;
        return c;
    }
    static constexpr TCell CreateInlineDouble(int32_t column, int32_t xf, double x) noexcept {
        TCell c;
        c.FFlags = Pack(column, xf) | DoubleFlag;
        c.FNumber = x;
        return c;
    }
    // The number as the slot keeps it: RK when it has an exact RK form, else a full double.
    static TCell CreateNumber(int32_t column, int32_t xf, double x) noexcept {
        uint32_t rk;
        return TRKRecord::IsRKNumber(x, rk) ? CreateInline(column, xf, rk) : CreateInlineDouble(column, xf, x);
    }
    static TCell CreateBlank(int32_t column, int32_t xf) noexcept {
        TCell c;
        c.FFlags = Pack(column, xf);
        c.FRecord = TBlankRecord::Shared();
        return c;
    }

    void Clear() noexcept { *this = TCell(); }
    bool IsEmptySlot() const noexcept { return FFlags == 0 && FRecord == nullptr; }

    int32_t GetCol() const noexcept { return static_cast<int32_t>((FFlags >> ColumnShift) & ColumnMask); }
    int32_t GetXF() const noexcept { return static_cast<int32_t>(FFlags & XFMask); }
    // An inline RK number.
    bool IsInline() const noexcept { return (FFlags & InlineFlag) != 0; }
    uint32_t GetRK() const noexcept { return IsInline() ? FRK : 0; }
    // An inline double.
    bool IsInlineDouble() const noexcept { return (FFlags & DoubleFlag) != 0; }
    double GetDouble() const noexcept { return IsInlineDouble() ? FNumber : 0; }
    // The slot points to a record (or to nothing): it holds no inline number.
    bool HoldsRecord() const noexcept { return (FFlags & (InlineFlag | DoubleFlag)) == 0; }

    // Releases the record (the blank and shared strings decide what that means).
    // Called straight, not through ReleaseRecord: a sheet's close comes here once a cell.
    void FreeRecord() const noexcept {
        if (HoldsRecord() && FRecord) FRecord->Release();
    }

    TBaseRowColRecord* GetRecord() const noexcept { return HoldsRecord() ? FRecord : nullptr; }
    // The record as a cell record, or null for inline numbers, unset slots and notes.
    TCellRecord* GetCellRecord() const noexcept {
        TBaseRowColRecord* r = GetRecord();
        if (!r) return nullptr;
        const uint8_t kind = r->GetCellKind();
        return kind == CellKindNote || kind == CellKindRow ? nullptr : static_cast<TCellRecord*>(r);
    }
    TSSTEntry* GetSSTEntry() const noexcept;

    bool IsCellRecord() const noexcept { return !HoldsRecord() || GetCellRecord() != nullptr; }
    bool IsBlank() const noexcept {
        return HoldsRecord() && FRecord && FRecord->GetStorageKind() == StorageSharedBlank;
    }
    bool HasValue() const noexcept { return !HoldsRecord() || FRecord != nullptr; }
    bool IsUnset() const noexcept { return !HasValue(); }
    bool IsFormulaLike() const noexcept { return HoldsRecord() && FRecord && FRecord->NeedsArrange(); }

    void GetValue(const ICellList* cells, TCellValue& value) const {
        if (IsInline()) {
            value = TCellValue(TRKRecord::Decode(FRK));
            return;
        }
        if (IsInlineDouble()) {
            value = TCellValue(FNumber);
            return;
        }
        if (TCellRecord* r = GetCellRecord())
            r->GetValue(cells, value);
        else
            value.Clear();
    }
    double GetKindAndNumber(int32_t& kind, int32_t& errorCode) const {
        if (IsInline()) {
            kind = ValueKindNumber;
            errorCode = NoErrorCode;
            return TRKRecord::Decode(FRK);
        }
        if (IsInlineDouble()) {
            kind = ValueKindNumber;
            errorCode = NoErrorCode;
            return FNumber;
        }
        if (TCellRecord* r = GetCellRecord()) return r->GetKindAndNumber(kind, errorCode);
        kind = ValueKindEmpty;
        errorCode = NoErrorCode;
        return 0;
    }

    // What the slot's save writes: RK, NUMBER, or the record's own form; a value no record can
    // hold goes out as a #NUM! BOOLERR. A record that cannot be saved raises from its own size.
    int32_t TotalSize() const {
        if (IsInline()) return 14;
        if (IsInlineDouble()) return std::isfinite(FNumber) ? 18 : 12;
        if (!FRecord) return 0;
        return FRecord->HasInvalidValue() ? 12 : FRecord->TotalSize();
    }
    int32_t TotalSizeNoHeaders() const {
        if (IsInline()) return 10;
        if (IsInlineDouble()) return std::isfinite(FNumber) ? 14 : 8;
        if (!FRecord) return 0;
        return FRecord->HasInvalidValue() ? 8 : FRecord->TotalSizeNoHeaders();
    }

    // A deep copy: the record cloned (a blank gives itself, a shared string one more reference).
    TCell CopyFor(TSheetInfo* sheetInfo) const;
    TCell CopyToColumn(TSheetInfo* sheetInfo, int32_t column) const { return CopyToColumnWithXF(sheetInfo, column, GetXF()); }
    TCell CopyToColumnWithXF(TSheetInfo* sheetInfo, int32_t column, int32_t xf) const;
    // The same value (the same record, not cloned) with another XF or column.
    TCell WithXF(int32_t xf) const noexcept { return Rebuilt(GetCol(), xf); }
    TCell WithColumn(int32_t column) const noexcept { return Rebuilt(column, GetXF()); }
    TCell ShiftColumn(int32_t delta) const noexcept { return Rebuilt(GetCol() + delta, GetXF()); }

    // True when next continues a run that starts at previous: the next column, not beyond
    // lastColumn, and both inline RK numbers or both blanks.
    static bool IsRunContinuation(const TCell& previous, const TCell& next, int32_t lastColumn) noexcept {
        if (next.GetCol() != previous.GetCol() + 1 || next.GetCol() > lastColumn) return false;
        return (previous.IsInline() && next.IsInline()) || (previous.IsBlank() && next.IsBlank());
    }
    bool FitsPxl(int32_t row) const noexcept { return row <= 16383 && GetCol() <= 255; }

    friend bool operator==(const TCell& a, const TCell& b) noexcept {
        if (a.FFlags != b.FFlags) return false;
        if (a.IsInline()) return a.FRK == b.FRK;
        if (a.IsInlineDouble()) {
            // Copied out first: bit_cast takes a reference, which a packed member cannot give.
            const double x = a.FNumber, y = b.FNumber;
            return std::bit_cast<uint64_t>(x) == std::bit_cast<uint64_t>(y);
        }
        return a.FRecord == b.FRecord;
    }

private:
    static constexpr uint32_t Pack(int32_t column, int32_t xf) noexcept {
        return (static_cast<uint32_t>(xf) & XFMask) | ((static_cast<uint32_t>(column) & ColumnMask) << ColumnShift);
    }
    TCell Rebuilt(int32_t column, int32_t xf) const noexcept {
        TCell c = *this;
        c.FFlags = (FFlags & (InlineFlag | DoubleFlag)) | Pack(column, xf);
        return c;
    }

    uint32_t FFlags = 0;
    union {
        uint32_t FRK;
        double FNumber;
        TBaseRowColRecord* FRecord = nullptr;
    };
};

#pragma pack(pop)

static_assert(sizeof(TCell) == 12, "a cell slot is 12 bytes");

} // namespace tabulo
