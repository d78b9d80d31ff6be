/*
 * Converts row settings between the 16 bytes of a BIFF8 ROW record, plain values and TRowRecord,
 * and writes them back to BIFF8 or PXL. Height passes through one clamp on the way in, while the
 * option bits in Flags decide whether XF counts at all. Column bounds are not kept in the record:
 * the caller supplies them at save time. A record may live in a slab or on the heap, and FInSlab
 * carries that choice from creation to Release.
 */
#include "Source/XlsAdapter/Model/RowRecords.h"

#include <algorithm>
#include <new>

#include "Source/Core/Foundation/BitOps.h"
#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/SlabAllocator.h"
#include "Source/XlsAdapter/Model/Biff8Limits.h"
#include "Source/XlsAdapter/Model/DataStream.h"
#include "Source/XlsAdapter/Model/SaveData.h"


namespace tabulo {

namespace {

// Takes 64 bits so that any caller's integer fits before narrowing: -5 gives 0 and 16383, the most
// the file mask lets through, gives 8190.
uint16_t ClampHeight(int64_t height) {
    if (height < 0) return 0;
    return static_cast<uint16_t>(std::min<int64_t>(height, TRowRecord::MaxHeight));
}

// The error reports counts, not indexes: a value of 65536 is shown as 65537 against a limit of
// 65536. Widening before the + 1 keeps INT32_MAX from overflowing.
void WriteWordChecked(IDataStream& writer, int32_t value, TXlsErr errorCode) {
    if (value < 0 || value > 0xFFFF) XlsMessages::RaiseError(errorCode, {static_cast<int64_t>(value) + 1, int32_t{65536}});
    writer.WriteWord(static_cast<uint16_t>(value));
}

} // namespace

// FInSlab is left out on purpose of the list and stays false, because a copy has its own storage.
// The extras are duplicated, though both copies share the same ExtensionStorage.
TRowRecord::TRowRecord(const TRowRecord& other)
    : TBaseRowColRecord(), Flags(other.Flags), XF(other.XF), ExtraFlags(other.ExtraFlags), Height(other.Height),
      Reserved(other.Reserved), KeepTogetherLevel(other.KeepTogetherLevel),
      FExtras(other.FExtras ? std::make_unique<TExtras>(*other.FExtras) : nullptr) {}

TRecordPtr<TRowRecord> TRowRecord::Make(TSlabAllocator* slab) {
    if (!slab) return MakeRecord<TRowRecord>();
    TRowRecord* r = slab->Make<TRowRecord>([](void* room) { return new (room) TRowRecord(); });
    r->FInSlab = true;
    return TRecordPtr<TRowRecord>(r);
}

// FInSlab must match how the object was made, since slab room cannot go through delete.
void TRowRecord::Release() noexcept {
    if (FInSlab)
        TSlabAllocator::Destroy(this);
    else
        delete this;
}

TRecordPtr<TRowRecord> TRowRecord::CreateFromBiff(std::span<const uint8_t> data, const ICellXFMap* xfMap,
                                                  TSlabAllocator* slab) {
    if (data.size() < DataLength) throw ERangeError();
    auto r = Make(slab);
    r->Height = ClampHeight(BitOps::GetWord(data, 6) & 0x3FFF);
    r->Reserved = BitOps::GetWord(data, 10);
    r->Flags = data[12];
    // The word shares its top bits with the index: 0x2005 means thick bottom and XF 5.
    const uint16_t xfWord = BitOps::GetWord(data, 14);
    if (xfWord & 0x1000) r->ExtraFlags |= ExtraThickTop;
    if (xfWord & 0x2000) r->ExtraFlags |= ExtraThickBottom;
    if (xfWord & 0x4000) r->ExtraFlags |= ExtraPhonetic;
    const int32_t xf = xfWord & 0x0FFF;
    // HasFormat reads Flags, so Flags must be filled in before this point.
    if (xfMap == nullptr)
        r->XF = xf;
    else
        r->XF = r->HasFormat() ? xfMap->GetCellXFIndex(xf) : 0;
    return r;
}

TRecordPtr<TRowRecord> TRowRecord::CreateFromValues(int32_t xf, bool thickBottom, bool thickTop, bool phonetic,
                                                    int32_t outlineLevel, bool hidden, bool collapsed,
                                                    bool customHeight, int32_t height, bool hasFormat) {
    auto r = MakeRecord<TRowRecord>();
    // An index out of range becomes 0, yet the row still counts as formatted if hasFormat is set.
    r->XF = (hasFormat && xf >= 0 && xf <= 65535) ? xf : 0;
    r->Height = ClampHeight(height);
    // Only three bits are kept, so callers must pass 0..7; 8 would turn into 0.
    uint8_t flags = static_cast<uint8_t>(outlineLevel & FlagOutlineMask);
    if (collapsed) flags |= FlagCollapsed;
    if (hidden) flags |= FlagHidden;
    if (customHeight) flags |= FlagCustomHeight;
    if (hasFormat) flags |= FlagHasFormat;
    r->Flags = flags;
    r->SetThickBottom(thickBottom);
    r->SetThickTop(thickTop);
    r->SetPhonetic(phonetic);
    return r;
}

TRecordPtr<TRowRecord> TRowRecord::CreateEmpty(int32_t height, bool autoHeight, TSlabAllocator* slab) {
    auto r = Make(slab);
    r->Height = ClampHeight(height);
    r->Flags = autoHeight ? 0 : FlagCustomHeight;
    return r;
}

void TRowRecord::SetHeight(int32_t height) { Height = ClampHeight(height); }

bool TRowRecord::DiffersFrom(int32_t height, bool hidden) const {
    if ((Flags & ~FlagHidden) != 0) return true;
    if (IsHidden() != hidden) return true;
    return Height != height;
}

// With level 2 and apply set, rows at levels 2 and 3 are hidden, and a row at level 1 is shown and
// marked collapsed. With level 3 that level 1 row is shown with its mark cleared. Rows outside any
// outline stay untouched.
void TRowRecord::UpdateOutlineState(int32_t level, int32_t kind, bool apply) {
    const int32_t own = GetOutlineLevel();
    if (own == 0) return;
    if (own >= level) {
        SetHidden(true);
        if (apply) {
            if (kind == 1) SetCollapsed(true);
            if (kind == 2) SetCollapsed(false);
        }
        return;
    }
    SetHidden(false);
    SetCollapsed(apply && level == own + 1);
}

void TRowRecord::SaveRow(IDataStream& writer, const TSaveData& saveData, int32_t firstCol, int32_t lastColPlus1,
                         int32_t row) const {
    // Written for a row without a format, whatever XF holds.
    int32_t xfWord = 15;
    if (HasFormat()) {
        const int32_t fileXF = saveData.GetBiff8FromCellXF(XF);
        // The limit also keeps the index below 0x1000, clear of the bits added next.
        if (fileXF < 0 || fileXF > Biff8MaxXfIndex) XlsMessages::RaiseError(TXlsErr::TooManyCellFormats);
        xfWord = fileXF;
    }
    if (ThickTop()) xfWord |= 0x1000;
    if (ThickBottom()) xfWord |= 0x2000;
    if (Phonetic()) xfWord |= 0x4000;

    writer.WriteHeader(RecordId, DataLength);
    writer.WriteRow(row);
    WriteWordChecked(writer, firstCol, TXlsErr::TooManyColumns);
    WriteWordChecked(writer, lastColPlus1, TXlsErr::TooManyColumns);
    writer.WriteWord(Height);
    writer.WriteWord(0);
    writer.WriteWord(Reserved);
    // The low byte lands at offset 12, where CreateFromBiff reads Flags: a hidden row gives
    // 0x0120.
    writer.WriteWord(static_cast<uint16_t>(GetSavedFlags()));
    writer.WriteWord(static_cast<uint16_t>(xfWord));
}

void TRowRecord::SaveRangeRow(IDataStream& writer, const TSaveData& saveData, int32_t firstCol, int32_t lastColPlus1,
                              int32_t row, int32_t rangeFirstCol, int32_t rangeLastCol) const {
    int32_t first = std::max(firstCol, rangeFirstCol);
    const int32_t lastPlus1 = static_cast<int32_t>(std::min<int64_t>(lastColPlus1, static_cast<int64_t>(rangeLastCol) + 1));
    // Without overlap the span becomes empty instead of reversed: columns 2..5 against range 8..9
    // give first 8 and end 6, saved as 6 and 6.
    if (first > lastPlus1) first = lastPlus1;
    SaveRow(writer, saveData, first, lastPlus1, row);
}

TRecordPtr<TBaseRecord> TRowRecord::ShallowClone() const { return TRecordPtr<TBaseRecord>(new TRowRecord(*this)); }

void TRowRecord::SaveToStream(IDataStream& writer, const TSaveData& saveData, int32_t row) const {
    TbuMessages::RaiseError(TTbuErr::InternalError);
}

void TRowRecord::SaveToPxl(TPxlStream& stream, const TSaveData& saveData, int32_t row) const {
    if (row < 0 || row > 16383) return;
    stream.WriteByte(8);
    stream.WriteWord(static_cast<uint16_t>(row));
    stream.WriteWord(Height);
    stream.WriteWord(HasFormat() && IsHidden() ? 1 : 0);
    // The model's own index goes out here, not mapped through saveData as in SaveRow.
    stream.WriteWord(static_cast<uint16_t>(std::clamp(GetXF(), 0, 0xFFFF)));
}

} // namespace tabulo
