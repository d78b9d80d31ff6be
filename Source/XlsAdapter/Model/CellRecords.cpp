/*
 * Converts the value part of cell records between file bytes, record objects and the kinds and
 * numbers that readers ask for. The single-cell parsers skip six bytes of row, column and XF and
 * read the value from byte 6; the matching save methods write only what follows those six bytes.
 * Numbers go through one exactness test that picks the compact RK form or a full double. Records
 * that pack several cells are drained by calling NextCell until Eof, each call advancing a shared
 * position. The slot functions at the end clone a record wherever a slot holds one, and copy
 * inline numbers directly.
 */
#include "Source/XlsAdapter/Model/CellRecords.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "Source/Core/Foundation/BitOps.h"
#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Values/RichString.h"
#include "Source/Core/Values/ValueWorkbook.h"
#include "Source/XlsAdapter/Model/BiffStrings.h"
#include "Source/XlsAdapter/Model/CellSlot.h"
#include "Source/XlsAdapter/Model/DataStream.h"
#include "Source/XlsAdapter/Model/DroppedRecords.h"
#include "Source/XlsAdapter/Model/RowRecords.h"
#include "Source/XlsAdapter/Model/SST.h"

namespace tabulo {

// ---- blank ----

TBlankRecord* TBlankRecord::Shared() noexcept {
    // Lives for the whole process; slots point at it and never free it.
    static TBlankRecord instance;
    return &instance;
}

double TBlankRecord::GetKindAndNumber(int32_t& kind, int32_t& errorCode) const {
    kind = ValueKindEmpty;
    errorCode = NoErrorCode;
    return 0;
}

TRecordPtr<TBaseRecord> TBlankRecord::DoCopyTo(TSheetInfo*) const { return TRecordPtr<TBaseRecord>(Shared()); }
TRecordPtr<TBaseRecord> TBlankRecord::ShallowClone() const { return TRecordPtr<TBaseRecord>(Shared()); }

// ---- RK ----

bool TRKRecord::IsRKNumber(double x, uint32_t& rk) {
    // Set to a form only on success, so a refused x leaves 0 here; callers have to test the result
    // before using rk.
    rk = 0;
    // Infinity has its low 34 bits clear and would pass the bit test below, so it has to be turned
    // away first.
    if (std::isnan(x) || std::isinf(x) || x > 1e300 || x < -1e300) return false;
    if (x == 0) return true; // -0 too: all bits clear
    // Every number a loader stores asks this. An integer is checked by a cast inside the range,
    // not through floor (a library call); the forms of x itself decode to x by construction.
    auto whole30 = [](double y) {
        // The range is that of a signed 30-bit integer, since the two low bits of an RK are flags.
        // It must be tested before the cast: converting a double outside int32_t is undefined, and
        // && stops in time.
        return y >= -536870912.0 && y <= 536870911.0 && static_cast<double>(static_cast<int32_t>(y)) == y;
    };
    const uint64_t bits = std::bit_cast<uint64_t>(x);
    // With the low 34 bits clear, the upper word holds all of x and its two flag bits are already
    // 0. 1.5 is 0x3FF8000000000000, which gives rk 0x3FF80000.
    if ((bits & 0x3FFFFFFFFull) == 0) {
        rk = static_cast<uint32_t>(bits >> 32);
        return true;
    }
    if (whole30(x)) {
        // Flag 2 marks an integer held in the upper 30 bits. 1048577 has too many significant bits
        // for the form above and becomes 1048577 * 4 + 2 = 4194310; Decode shifts right by 2 to
        // get it back. Unsigned arithmetic lets negative values wrap without overflow, and the
        // signed shift in Decode restores them.
        rk = static_cast<uint32_t>(static_cast<int32_t>(x)) * 4u + 2u;
        return true;
    }
    // A hundredth: x * 100 is rounded, so dividing back does not always give x (803.9200000000001
    // would come back as 803.92): only an exact round trip counts as an RK form. |x| <= 1e300
    // keeps the product finite.
    const double y = x * 100;
    const uint64_t bits100 = std::bit_cast<uint64_t>(y);
    uint32_t candidate;
    // The same two forms applied to y, with flag 1 added so that Decode divides by 100. For
    // 12345.67, y is 1234567 and the candidate is 1234567 * 4 + 3 = 4938271.
    if ((bits100 & 0x3FFFFFFFFull) == 0)
        candidate = static_cast<uint32_t>(bits100 >> 32) + 1u;
    else if (whole30(y))
        candidate = static_cast<uint32_t>(static_cast<int32_t>(y)) * 4u + 3u;
    else
        return false;
    if (Decode(candidate) != x) return false;
    rk = candidate;
    return true;
}

TRecordPtr<TRKRecord> TRKRecord::CreateFromData(std::span<const uint8_t> data) {
    if (data.size() < 10) throw ERangeError();
    return MakeRecord<TRKRecord>(LoadUInt32LE(data.data() + 6));
}

TRecordPtr<TRKRecord> TRKRecord::CreateFromNumber(double x) {
    uint32_t rk;
    // Without this check a refused number would be stored as the RK 0, which reads as zero.
    if (!IsRKNumber(x, rk)) TbuMessages::RaiseError(TTbuErr::InvalidCellValue, {x});
    return MakeRecord<TRKRecord>(rk);
}

double TRKRecord::GetKindAndNumber(int32_t& kind, int32_t& errorCode) const {
    kind = ValueKindNumber;
    errorCode = NoErrorCode;
    return Decode(RK);
}

void TRKRecord::SaveToStream(IDataStream& writer, const TSaveData&, int32_t) const { writer.WriteCardinal(RK); }

// ---- NUMBER ----

TRecordPtr<TNumberRecord> TNumberRecord::CreateFromBiff(std::span<const uint8_t> data) {
    if (data.size() < 14) throw ERangeError();
    double v;
    // Byte 6 need not be aligned for a double, so the bytes are copied rather than read through a
    // cast pointer.
    std::memcpy(&v, data.data() + 6, 8);
    return MakeRecord<TNumberRecord>(v);
}

TRecordPtr<TCellRecord> TNumberRecord::CreateBest(double value) {
    uint32_t rk;
    // NaN, infinities and magnitudes above 1e300 are refused by the test and so end up in a NUMBER
    // record.
    if (TRKRecord::IsRKNumber(value, rk)) return MakeRecord<TRKRecord>(rk);
    return MakeRecord<TNumberRecord>(value);
}

double TNumberRecord::GetKindAndNumber(int32_t& kind, int32_t& errorCode) const {
    kind = ValueKindNumber;
    errorCode = NoErrorCode;
    return Value;
}

// SaveToStream copies the bits as they are and makes no such test itself.
bool TNumberRecord::HasInvalidValue() const { return std::isnan(Value) || std::isinf(Value); }

void TNumberRecord::SaveToStream(IDataStream& writer, const TSaveData&, int32_t) const {
    uint8_t bytes[8];
    std::memcpy(bytes, &Value, 8);
    writer.WriteBytes(bytes);
}

// ---- BOOLERR ----

TRecordPtr<TBoolErrRecord> TBoolErrRecord::CreateFromBiff(std::span<const uint8_t> data) {
    if (data.size() < 8) throw ERangeError();
    // Only a clean 0 or 1 may use the shared records, which have no room for another value byte.
    if (data[7] == 0 && data[6] <= 1) return CreateFromBoolean(data[6] == 1);
    // A code no error has shows #N/A, a logical value neither 0 nor 1 TRUE: told, as a value
    // the file does not hold.
    if (data[7] != 0 ? !IsFormulaErrorCode(data[6]) : true) [[unlikely]] {
        const TMessageArg args[] = {TMessageArg(int32_t{data[6]})};
        ReportDroppedRecord(-1, StringFormatInvariant(data[7] != 0 ? u"its error code {0} is none the format has: "
                                                                     u"the cell shows #N/A"
                                                                   : u"its logical value {0} is neither 0 nor 1: "
                                                                     u"the cell shows TRUE",
                                                      args, 0));
    }
    // The raw byte is kept even when it is reported; it is normalized on reading, and SaveToStream
    // writes it back unchanged.
    return MakeRecord<TBoolErrRecord>(data[6], data[7] != 0);
}

TBoolErrRecord* TBoolErrRecord::SharedBoolean(bool b) noexcept {
    // Live for the whole process; slots point at them and never free them.
    static TBoolErrRecord falseRecord(0, false, true);
    // The third argument sets FShared, which makes Release skip delete; a static object must not
    // be deleted.
    static TBoolErrRecord trueRecord(1, false, true);
    return b ? &trueRecord : &falseRecord;
}

// Both GetValue and GetKindAndNumber go through here, so they agree on the error shown for an
// unknown code.
int32_t TBoolErrRecord::NormalizeErrorCode(int32_t code) { return IsFormulaErrorCode(code) ? code : fe_NA; }

void TBoolErrRecord::GetValue(const ICellList*, TCellValue& value) const {
    if (IsError)
        value = TCellValue::FromError(NormalizeErrorCode(Value));
    else
        value = TCellValue(Value != 0);
}

double TBoolErrRecord::GetKindAndNumber(int32_t& kind, int32_t& errorCode) const {
    if (IsError) {
        kind = ValueKindError;
        errorCode = NormalizeErrorCode(Value);
        return 0;
    }
    kind = ValueKindBoolean;
    errorCode = NoErrorCode;
    return Value != 0 ? 1 : 0;
}

void TBoolErrRecord::SaveToStream(IDataStream& writer, const TSaveData&, int32_t) const {
    writer.WriteByte(Value);
    writer.WriteByte(IsError ? 1 : 0);
}

// ---- LABEL / RSTRING ----

TRecordPtr<TLabelRecord> TLabelRecord::Create(std::vector<uint8_t> data) {
    // Six bytes of row, column and XF plus the two-byte character count; SaveToStream relies on
    // this minimum when it skips six bytes.
    if (data.size() < 8) throw ERangeError();
    return MakeRecord<TLabelRecord>(std::make_shared<const std::vector<uint8_t>>(std::move(data)));
}

std::u16string TLabelRecord::ReadText(int64_t& size) const {
    std::u16string text;
    ReadBiffString(true, *FData, 6, std::nullopt, text, size);
    return text;
}

void TLabelRecord::GetValue(const ICellList*, TCellValue& value) const {
    int64_t size = 0;
    value = TCellValue(TRichString(ReadText(size)));
}

double TLabelRecord::GetKindAndNumber(int32_t& kind, int32_t& errorCode) const {
    kind = ValueKindString;
    errorCode = NoErrorCode;
    return 1;
}

TRecordPtr<TBaseRecord> TLabelRecord::ShallowClone() const { return MakeRecord<TLabelRecord>(FData); }

void TLabelRecord::SaveToStream(IDataStream& writer, const TSaveData&, int32_t) const {
    // TRStringRecord inherits this, so its run count and runs are written along with the text.
    writer.WriteBytes(std::span<const uint8_t>(*FData).subspan(6));
}

TRecordPtr<TRStringRecord> TRStringRecord::Create(std::vector<uint8_t> data) {
    if (data.size() < 8) throw ERangeError();
    return MakeRecord<TRStringRecord>(std::make_shared<const std::vector<uint8_t>>(std::move(data)));
}

void TRStringRecord::GetValue(const ICellList* cells, TCellValue& value) const {
    int64_t size = 0;
    std::u16string text = ReadText(size);
    const std::vector<uint8_t>& d = *FData;
    // The runs follow the text; a damaged record keeps the runs whose bytes are all there.
    const size_t at = 6 + static_cast<size_t>(size);
    std::span<const uint8_t> runs;
    if (at + 2 <= d.size()) {
        const size_t count = static_cast<size_t>(d[at] | (d[at + 1] << 8));
        runs = std::span<const uint8_t>(d).subspan(at + 2);
        // Each run takes 4 bytes, and the stored count is capped by the whole runs present. A
        // count of 5 with 10 bytes left keeps 2 runs, or 8 bytes.
        runs = runs.first(std::min(runs.size() / 4, count) * 4);
    }
    value = TCellValue(runs.empty() ? TRichString(std::move(text))
                                    : TRichString::CreateFromBiff(std::move(text), runs, cells ? cells->GetFile() : nullptr));
}

// The inherited version would build a TLabelRecord over the same bytes, and the clone would lose
// its runs and its record id.
TRecordPtr<TBaseRecord> TRStringRecord::ShallowClone() const { return MakeRecord<TRStringRecord>(FData); }

// ---- MULBLANK / MULRK ----

bool TMultipleValueRecord::Eof() const {
    // Data is 4 bytes of row and first column, the items, then a 2-byte last column. Three
    // MULBLANK cells take 12 bytes: at Position 2, 3 * 2 + 4 = 10 is below 12, so a cell remains;
    // at Position 3 the sum is 12 and the record is done. The >= keeps the last column word from
    // being taken as another XF. A false result also means the item at Position is wholly present.
    return (static_cast<int64_t>(Position) + 1) * FItemSize + 4 >= static_cast<int64_t>(Data.size());
}

int32_t TMultipleValueRecord::FirstColumn() const {
    // Data too short to hold the column word gives 0; Eof is already true for it.
    return Data.size() >= 4 ? LoadUInt16LE(Data.data() + 2) : 0;
}

int32_t TMultipleValueRecord::MapXF(int32_t fileXF) const { return XFMap ? XFMap->GetCellXFIndex(fileXF) : fileXF; }

TCell TMulBlankRecord::NextCell(int32_t& column) {
    if (Eof()) XlsMessages::RaiseError(TXlsErr::InvalidFile);
    // The item size 2 must match the one given to the base constructor, because Eof checks the
    // bounds with that one.
    const size_t at = 4 + 2 * static_cast<size_t>(Position);
    column = FirstColumn() + Position;
    ++Position;
    return TCell::CreateBlank(column, MapXF(LoadUInt16LE(Data.data() + at)));
}

TCell TMulRKRecord::NextCell(int32_t& column) {
    if (Eof()) XlsMessages::RaiseError(TXlsErr::InvalidFile);
    // Each item is an XF word followed by a 4-byte RK. At Position 1 the XF is at byte 10 and the
    // RK at byte 12; the RK goes straight into the slot, with no record made.
    const size_t at = 4 + 6 * static_cast<size_t>(Position);
    column = FirstColumn() + Position;
    ++Position;
    return TCell::CreateInline(column, MapXF(LoadUInt16LE(Data.data() + at)),
                               LoadUInt32LE(Data.data() + at + 2));
}

TRecordPtr<TBaseRecord> TMulBlankRecord::ShallowClone() const {
    // The copy constructor is private, so the object is made here with new. Position is copied
    // too: a clone of a partly read record continues from the same cell.
    return TRecordPtr<TBaseRecord>(new TMulBlankRecord(*this));
}
TRecordPtr<TBaseRecord> TMulRKRecord::ShallowClone() const { return TRecordPtr<TBaseRecord>(new TMulRKRecord(*this)); }

// ---- slot operations that need the record classes ----

TSSTEntry* TCell::GetSSTEntry() const noexcept {
    // The record id identifies the class, which is what makes the static_cast valid.
    TBaseRowColRecord* r = GetRecord();
    return r && r->GetId() == TSSTEntry::RecordId ? static_cast<TSSTEntry*>(r) : nullptr;
}

TCell TCell::CopyFor(TSheetInfo* sheetInfo) const {
    if (!HoldsRecord() || !FRecord) return *this;
    TCell c = *this;
    // Until this line c points at the same record as this slot. The clone replaces that pointer,
    // and release() passes its ownership to c, so the two slots do not both own one record.
    c.FRecord = static_cast<TBaseRowColRecord*>(TBaseRecord::Clone(FRecord, sheetInfo).release());
    return c;
}

TCell TCell::CopyToColumnWithXF(TSheetInfo* sheetInfo, int32_t column, int32_t xf) const {
    // The slot's kind decides which field holds its value, so both inline kinds are handled before
    // FRecord is touched.
    if (IsInline()) return CreateInline(column, xf, FRK);
    if (IsInlineDouble()) return CreateInlineDouble(column, xf, FNumber);
    return Create(column, xf,
                  TRecordPtr<TBaseRowColRecord>(
                      static_cast<TBaseRowColRecord*>(TBaseRecord::Clone(FRecord, sheetInfo).release())));
}

} // namespace tabulo
