/*
 * Each palette entry is held in parallel forms that must agree: four bytes in Data, a display
 * colour, a L*a*b* value and a count in FColorSet. BuildCaches derives the last three from the
 * bytes when a record is constructed, and SetColor then updates all of them for one entry.
 * BuildCaches reads 226 bytes without checking, so records are made through factories that supply
 * at least that many. TWorkbookPalette reads from the shared default record until its first
 * SetColor.
 */
#include "Source/XlsAdapter/Model/Palette.h"

#include <algorithm>

#include "Source/Core/Foundation/BitOps.h"
#include "Source/Core/Foundation/Errors.h"

namespace tabulo {

namespace {

// The 56 colours of palette indexes 8..63 a workbook has when it brings no PALETTE record.
constexpr uint32_t DefaultColors[TPaletteRecord::PaletteSize] = {
    0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF, // 8..15
    0x800000, 0x008000, 0x000080, 0x808000, 0x800080, 0x008080, 0xC0C0C0, 0x808080, // 16..23
    0x9999FF, 0x993366, 0xFFFFCC, 0xCCFFFF, 0x660066, 0xFF8080, 0x0066CC, 0xCCCCFF, // 24..31
    0x000080, 0xFF00FF, 0xFFFF00, 0x00FFFF, 0x800080, 0x800000, 0x008080, 0x0000FF, // 32..39
    0x00CCFF, 0xCCFFFF, 0xCCFFCC, 0xFFFF99, 0x99CCFF, 0xFF99CC, 0xCC99FF, 0xFFCC99, // 40..47
    0x3366FF, 0x33CCCC, 0x99CC00, 0xFFCC00, 0xFF9900, 0xFF6600, 0x666699, 0x969696, // 48..55
    0x003366, 0x339966, 0x003300, 0x333300, 0x993300, 0x993366, 0x333399, 0x333333, // 56..63
};

// Entry i starts at byte 2 + 4 * i, red first. Entry 2 (0xFF0000) puts FF 00 00 at bytes 10 to 12.
// The count's high byte and the fourth byte of each entry stay 0 from the vector's initialisation.
std::vector<uint8_t> DefaultData() {
    std::vector<uint8_t> d(TPaletteRecord::FullDataSize);
    d[0] = TPaletteRecord::PaletteSize;
    for (size_t i = 0; i < TPaletteRecord::PaletteSize; ++i) {
        d[2 + 4 * i] = uint8_t(DefaultColors[i] >> 16);
        d[3 + 4 * i] = uint8_t(DefaultColors[i] >> 8);
        d[4 + 4 * i] = uint8_t(DefaultColors[i]);
    }
    return d;
}

} // namespace

TPaletteRecord::TPaletteRecord(int32_t id, std::vector<uint8_t> data, TRecordPtr<TContinueRecord> continueRecord)
    : TxBaseRecord(id, std::move(data), std::move(continueRecord)) {
    BuildCaches();
}

TPaletteRecord::TPaletteRecord(const TPaletteRecord& other) : TxBaseRecord(other), FChangeCount(other.FChangeCount) {
    BuildCaches();
}

TRecordPtr<TPaletteRecord> TPaletteRecord::CreateFromBiff(int32_t id, std::vector<uint8_t> data,
                                                          TRecordPtr<TContinueRecord> continueRecord) {
    // The size test comes first, so the count is read only when both of its bytes exist.
    const bool shortCount = data.size() < 2 || LoadUInt16LE(data.data()) < PaletteSize;
    if (data.size() < FullDataSize || shortCount) {
        // Entries the record does not bring keep their default colours.
        std::vector<uint8_t> full = DefaultData();
        // A record may be long enough and still carry a count below 56; growing the buffer keeps
        // its trailing bytes and gives the copy room.
        if (data.size() > full.size()) full.resize(data.size());
        // All bytes brought by the record win, whatever its count says. A 34-byte record supplies
        // entries 0 to 7, and entries 8 to 55 stay default.
        std::copy(data.begin(), data.end(), full.begin());
        // The copy has just overwritten the count, so 56 is put back, low byte first.
        full[0] = PaletteSize;
        full[1] = 0;
        data = std::move(full);
    }
    return TRecordPtr<TPaletteRecord>(new TPaletteRecord(id, std::move(data), std::move(continueRecord)));
}

TRecordPtr<TPaletteRecord> TPaletteRecord::CreateDefaultPalette() {
    return TRecordPtr<TPaletteRecord>(new TPaletteRecord(RecordId, DefaultData(), nullptr));
}

const TPaletteRecord& TPaletteRecord::DefaultPalette() {
    // Built once, on the first call; the reference stays valid because the static pointer keeps
    // the record alive.
    static const TRecordPtr<TPaletteRecord> palette = CreateDefaultPalette();
    return *palette;
}

TRecordPtr<TBaseRecord> TPaletteRecord::ShallowClone() const {
    return TRecordPtr<TBaseRecord>(new TPaletteRecord(*this));
}

// Equal colours share one key with a count: the default palette has 0x0000FF at entries 4 and 31,
// so that key counts 2. Clearing the set first keeps a rebuild from adding to old counts.
void TPaletteRecord::BuildCaches() {
    FColorSet.Clear();
    for (int32_t i = 0; i < PaletteSize; ++i) {
        const size_t p = 2 + 4 * size_t(i);
        FUIColors[size_t(i)] = TUIColor::FromRgb(Data[p], Data[p + 1], Data[p + 2]);
        FLabColors[size_t(i)] = ColorToLab(FUIColors[size_t(i)]);
        AddToSet(FUIColors[size_t(i)].ToArgb());
    }
}

void TPaletteRecord::AddToSet(int32_t argb) {
    if (int32_t* n = FColorSet.Find(argb))
        ++*n;
    else
        FColorSet.Add(argb, 1);
}

// The key goes only when its last holder does. Recolouring entry 31 of the default palette leaves
// blue with a count of 1, so ContainsColor still finds it through entry 4.
void TPaletteRecord::RemoveFromSet(int32_t argb) {
    int32_t* n = FColorSet.Find(argb);
    if (n == nullptr) return;
    if (--*n <= 0) FColorSet.Remove(argb);
}

void TPaletteRecord::CheckIndex(int32_t i) const {
    if (i < 0 || i >= PaletteSize)
        XlsMessages::RaiseError(TXlsErr::PropertyIndexOutOfRange,
                                {i, u"Palette Color Index", int32_t(0), int32_t(PaletteSize - 1)});
}

uint32_t TPaletteRecord::GetColor(int32_t i) const {
    CheckIndex(i);
    return uint32_t(GetCardinal(2 + 4 * int64_t(i)));
}

TUIColor TPaletteRecord::GetUIColor(int32_t i) const {
    CheckIndex(i);
    return FUIColors[size_t(i)];
}

const TLabColor& TPaletteRecord::GetLab(int32_t i) const {
    CheckIndex(i);
    return FLabColors[size_t(i)];
}

void TPaletteRecord::SetColor(int32_t i, TUIColor color) {
    if (i < 0 || i >= PaletteSize)
        XlsMessages::RaiseError(TXlsErr::TooManyEntries, {i, int32_t(PaletteSize - 1)});
    // Only red, green and blue are stored; the alpha of the given colour is dropped here and in
    // the cached colour.
    const size_t p = 2 + 4 * size_t(i);
    Data[p] = color.GetR();
    Data[p + 1] = color.GetG();
    Data[p + 2] = color.GetB();
    Data[p + 3] = 0;
    // The old colour must leave the set before FUIColors is overwritten, since that cache is where
    // it is looked up.
    RemoveFromSet(FUIColors[size_t(i)].ToArgb());
    FUIColors[size_t(i)] = TUIColor::FromRgb(color.GetR(), color.GetG(), color.GetB());
    FLabColors[size_t(i)] = ColorToLab(FUIColors[size_t(i)]);
    AddToSet(FUIColors[size_t(i)].ToArgb());
    // Unsigned arithmetic makes the wrap well defined; adding 1 to the largest int32_t directly
    // would be undefined behaviour.
    FChangeCount = int32_t(uint32_t(FChangeCount) + 1u);
}

bool TPaletteRecord::ContainsColor(TUIColor color) const { return FColorSet.ContainsKey(color.ToArgb()); }

// Compares all four stored bytes of each entry, so a nonzero fourth byte in a record as read also
// makes it differ from the default.
bool TPaletteRecord::IsDefault() const {
    const TPaletteRecord& d = DefaultPalette();
    for (int32_t i = 0; i < PaletteSize; ++i)
        if (GetColor(i) != d.GetColor(i)) return false;
    return true;
}

int32_t TPaletteRecord::NearestColorIndex(TUIColor color) const {
    const TLabColor target = ColorToLab(color);
    int32_t best = 0;
    // A negative distance marks that no candidate exists yet. The strict comparison below then
    // keeps the lowest index among equally near entries.
    double bestDistance = -1;
    for (int32_t i = 0; i < PaletteSize; ++i) {
        const double d = LabDistance(FLabColors[size_t(i)], target);
        if (d == 0) return i;
        if (bestDistance < 0 || d < bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    return best;
}

// ---------------------------------------------------------------------------------------------

TUIColor TWorkbookPalette::GetColor(int32_t index, TUIColor fallback) const {
    // Checked here so that a bad index yields the fallback; GetUIColor would raise an error for
    // it.
    if (index < 0 || index >= TPaletteRecord::PaletteSize) return fallback;
    return Current().GetUIColor(index);
}

void TWorkbookPalette::SetColor(int32_t index, TUIColor color) {
    // The default palette is shared and constant, so a change needs a record that belongs to this
    // workbook.
    if (!FRecord) FRecord = TPaletteRecord::CreateDefaultPalette();
    FRecord->SetColor(index, color);
}

} // namespace tabulo
