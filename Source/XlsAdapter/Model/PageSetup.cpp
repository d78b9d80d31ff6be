/*
 * Turns the print settings of a sheet between BIFF records and a TPageSetup, and looks up paper
 * sizes. LoadRecord puts record bodies into fields, while SETUP and PLS stay byte records that
 * their accessors read or edit in place. The option word at offset 10 of SETUP steers its getters,
 * since one bit there decides whether the stored printer values count or fixed defaults are
 * returned. HEADERFOOTER takes its own path: THeaderFooterRecordValues::Read decodes the body and
 * ApplyTo copies the result into a page setup. SaveToStream writes everything back in a fixed
 * order, and TotalSize has to predict the same bytes.
 */
#include "Source/XlsAdapter/Model/PageSetup.h"
#include "Source/XlsAdapter/Model/DroppedRecords.h"

#include <cmath>

#include <algorithm>
#include <cstring>

#include "Source/Core/Foundation/BitOps.h"
#include "Source/Core/Foundation/Errors.h"
#include "Source/XlsAdapter/Model/BiffStrings.h"
#include "Source/XlsAdapter/Model/DataStream.h"

namespace tabulo {

// ---------------------------------------------------------------------------------------------
// SETUP

namespace {
// Written for both axes when a record receives printer defaults. It differs from the 100 that the
// resolution getters return while the record has no printer data.
constexpr int32_t PrinterResolution = 600;
} // namespace

// The option word 0x0104 includes OptNoPrinterData (0x0004), so the stored scale 255 and
// resolutions 256 and 257 are not what callers see: the getters give paper 0, scale 100,
// resolutions 100 and one copy until a setter goes through EnsurePrinterData.
TRecordPtr<TSetupRecord> TSetupRecord::CreateDefault() {
    std::vector<uint8_t> data(DataLength, 0);
    auto record = MakeRecord<TSetupRecord>(RecordId, std::move(data));
    record->SetWord(0, 0);
    record->SetWord(2, 255);
    record->SetWord(4, 1);
    record->SetWord(6, 1);
    record->SetWord(8, 1);
    record->SetWord(10, 0x0104);
    record->SetWord(12, 256);
    record->SetWord(14, 257);
    record->SetDouble(16, 0.5);
    record->SetDouble(24, 0.5);
    record->SetWord(32, 1);
    return record;
}

// The bounds test covers both bytes of the word. A record that ends before offset 12 therefore has
// an option word of 0, which HasPrinterData takes as printer data being present.
int32_t TSetupRecord::Word(int32_t offset) const {
    return DataSize() >= offset + 2 ? GetWord(offset) : 0;
}

// The bytes are copied out with memcpy because a double at an arbitrary place in the byte vector
// may not be aligned for direct access.
double TSetupRecord::Double(int32_t offset) const {
    if (DataSize() < offset + 8) return 0;
    double v;
    std::memcpy(&v, Data.data() + offset, 8);
    return v;
}

// Growing a short record fills the gap before the new value with zeros, so fields in between read
// 0 afterwards.
void TSetupRecord::SetDouble(int32_t offset, double value) {
    if (DataSize() < offset + 8) Data.resize(static_cast<size_t>(offset) + 8, 0);
    std::memcpy(Data.data() + offset, &value, 8);
}

// The range test comes before any growth or write, so a rejected value changes no byte here. It
// also keeps the cast to uint16_t from silently wrapping: 65536 would otherwise be stored as 0.
void TSetupRecord::SetChecked(int32_t offset, int32_t value, int32_t low, int32_t high, const char16_t* name) {
    if (value < low || value > high) XlsMessages::RaiseError(TXlsErr::PropertyIndexOutOfRange, {value, name, low, high});
    if (DataSize() < offset + 2) Data.resize(static_cast<size_t>(offset) + 2, 0);
    SetWord(offset, static_cast<uint16_t>(value));
}

int32_t TSetupRecord::GetPaperSize() const { return HasPrinterData() ? Word(0) : 0; }

// EnsurePrinterData has to run first: on a record without printer data it writes paper 1, which
// would overwrite a size stored earlier. The other setters that call it depend on the same order.
void TSetupRecord::SetPaperSize(int32_t value) {
    EnsurePrinterData();
    SetChecked(0, value, 0, 0xFFFF, u"PaperSize");
}

int32_t TSetupRecord::GetScale() const { return HasPrinterData() ? Word(2) : 100; }

void TSetupRecord::SetScale(int32_t value) {
    EnsurePrinterData();
    SetChecked(2, value, 0, 0xFFFF, u"PrintScale");
}

// The stored word is sign-extended through int16_t, so 0xFFFF comes back as page -1 and not as
// 65535.
NullableInt32 TSetupRecord::GetPageStart() const {
    if ((Word(10) & OptUsePageStart) == 0) return NullableInt32();
    return static_cast<int32_t>(static_cast<int16_t>(Word(4)));
}

void TSetupRecord::SetPageStart(NullableInt32 value) {
    if (value.IsNull()) {
        SetOptions(Word(10) & ~OptUsePageStart);
        return;
    }
    const int32_t v = value.Value();
    // The signed range is tested before masking, because after the mask any number would fit in 0
    // to 0xFFFF. For example, -1 passes, is stored as 0xFFFF, and GetPageStart turns it back into
    // -1.
    if (v < -32768 || v > 32767) XlsMessages::RaiseError(TXlsErr::PropertyIndexOutOfRange, {v, u"PageStart", -32768, 32767});
    SetChecked(4, v & 0xFFFF, 0, 0xFFFF, u"PageStart");
    SetOptions(Word(10) | OptUsePageStart);
}

// The fit values are stored without EnsurePrinterData: their getters read them whether or not
// there is printer data, so setting them leaves the option word and the printer fields alone.
void TSetupRecord::SetFitWidth(int32_t value) { SetChecked(6, value, 0, 0xFFFF, u"PrintNumberHorizontalPages"); }

void TSetupRecord::SetFitHeight(int32_t value) { SetChecked(8, value, 0, 0xFFFF, u"PrintNumberVerticalPages"); }

int32_t TSetupRecord::GetXResolution() const { return HasPrinterData() ? Word(12) : 100; }

void TSetupRecord::SetXResolution(int32_t value) {
    EnsurePrinterData();
    SetChecked(12, value, 0, 0xFFFF, u"PrintXResolution");
}

int32_t TSetupRecord::GetYResolution() const { return HasPrinterData() ? Word(14) : 100; }

void TSetupRecord::SetYResolution(int32_t value) {
    EnsurePrinterData();
    SetChecked(14, value, 0, 0xFFFF, u"PrintYResolution");
}

int32_t TSetupRecord::GetCopies() const { return HasPrinterData() ? Word(32) : 1; }

void TSetupRecord::SetCopies(int32_t value) {
    EnsurePrinterData();
    SetChecked(32, value, 0, 0xFFFF, u"PrintCopies");
}

bool TSetupRecord::GetLandscape(bool defaultValue) const {
    // A record that says no orientation is set prints in the default one, whatever bit 1 holds.
    if (!HasPrinterData() || (Word(10) & OptNoOrientation)) return defaultValue;
    return (Word(10) & OptPortrait) == 0;
}

// Starting from options 0x0104, EnsurePrinterData leaves 0x0102 (portrait set, no-printer-data
// cleared), and asking for landscape then gives 0x0100. The option word has to be read after that
// call, or its changes would be lost when the word is written back.
void TSetupRecord::SetLandscape(bool value) {
    EnsurePrinterData();
    // An orientation set is no longer the default one.
    const int32_t o = Word(10) & ~OptNoOrientation;
    SetOptions(value ? (o & ~OptPortrait) : (o | OptPortrait));
}

// Not a pure getter: without printer data it fills the record with the printer defaults and then
// sets OptNoPrinterData again, so the record still counts as having none. The portrait bit is
// adjusted only in the returned value. With 0x0104 stored and a landscape default, the record ends
// up holding 0x0106 while 0x0104 is returned.
int32_t TSetupRecord::GetOptions(bool portraitDefault) {
    if (HasPrinterData()) return Word(10);
    EnsurePrinterData();
    SetNoPrinterData();
    const int32_t o = Word(10);
    return portraitDefault ? (o | OptPortrait) : (o & ~OptPortrait);
}

// Scale, copies and the option word keep their values. While OptNoPrinterData is set, the getters
// therefore go on returning their own defaults and not the numbers written here.
void TSetupRecord::ResetPrinterData() {
    if (DataSize() < DataLength) Data.resize(DataLength, 0);
    SetWord(0, 1);
    SetWord(12, PrinterResolution);
    SetWord(14, PrinterResolution);
}

// Growing to the full length first makes every offset written below exist. A second call finds the
// bit already clear and writes no defaults, so values set in between survive.
void TSetupRecord::EnsurePrinterData() {
    if (DataSize() < DataLength) Data.resize(DataLength, 0);
    // This has to be tested before the bit is cleared at the end, as that bit is the only sign
    // that the stored printer values are not valid and need replacing.
    if (!HasPrinterData()) {
        SetWord(2, 100);
        SetWord(0, 1);
        SetWord(10, static_cast<uint16_t>(Word(10) | OptPortrait));
        SetWord(12, PrinterResolution);
        SetWord(14, PrinterResolution);
        SetWord(32, 1);
    }
    SetWord(10, static_cast<uint16_t>(Word(10) & ~OptNoPrinterData));
}

// Grows the record just far enough to hold the option word at offset 10, and changes that one bit
// without writing printer defaults.
void TSetupRecord::SetNoPls(bool value) {
    if (DataSize() < 12) Data.resize(12, 0);
    const uint16_t o = GetWord(10);
    SetWord(10, static_cast<uint16_t>(value ? (o | OptNoPrinterData) : (o & ~OptNoPrinterData)));
}

// ---------------------------------------------------------------------------------------------
// PLS

TRecordPtr<TPlsRecord> TPlsRecord::CreateFromSettings(std::span<const uint8_t> bytes) {
    const size_t first = std::min(bytes.size(), MaxPiece);
    auto pls = MakeRecord<TPlsRecord>(RecordId, std::vector<uint8_t>(bytes.begin(), bytes.begin() + first));
    // The chain is built from its end so that each piece owns the next.
    TRecordPtr<TContinueRecord> chain;
    // The offsets where each CONTINUE piece starts. For 20000 bytes the PLS takes 8224, the starts
    // are 8224 and 16448, and the last piece holds the remaining 3552. Data of up to 8224 bytes
    // gives no starts and so no chain.
    std::vector<size_t> starts;
    for (size_t at = first; at < bytes.size(); at += MaxPiece) starts.push_back(at);
    for (auto it = starts.rbegin(); it != starts.rend(); ++it) {
        const size_t end = std::min(bytes.size(), *it + MaxPiece);
        auto piece = MakeRecord<TContinueRecord>(0x003C, std::vector<uint8_t>(bytes.begin() + *it, bytes.begin() + end));
        if (chain) piece->AddContinue(std::move(chain));
        chain = std::move(piece);
    }
    if (chain) pls->AddContinue(std::move(chain));
    return pls;
}

// Undoes the split of CreateFromSettings by walking the chain from the first continue to the last,
// each owned by the one before. The result is a copy, so changing it does not alter the record.
std::vector<uint8_t> TPlsRecord::GetSettings() const {
    std::vector<uint8_t> bytes = Data;
    for (const TContinueRecord* c = Continue.get(); c; c = c->Continue.get())
        bytes.insert(bytes.end(), c->Data.begin(), c->Data.end());
    return bytes;
}

// ---------------------------------------------------------------------------------------------
// Paper sizes

namespace {

// One paper size as it is usually quoted: Width and Height are in millimetres when the flag is
// set, otherwise in inches. HundredthsOfInch brings both to one unit.
struct TPaperEntry {
    int16_t Size;
    const char16_t* Name;
    double Width, Height;
    bool Millimetres;
};

// Sizes without an entry (48, 49, 71..74, 84..87, above 90) are not listed.
constexpr TPaperEntry PaperTable[] = {
    {0, u"Undefined", 0, 0, false},
    {1, u"Letter", 8.5, 11, false},
    {2, u"Lettersmall", 8.5, 11, false},
    {3, u"Tabloid", 11, 17, false},
    {4, u"Ledger", 17, 11, false},
    {5, u"Legal", 8.5, 14, false},
    {6, u"Statement", 5.5, 8.5, false},
    {7, u"Executive", 7.25, 10.5, false},
    {8, u"A3", 297, 420, true},
    {9, u"A4", 210, 297, true},
    {10, u"A4small", 210, 297, true},
    {11, u"A5", 148, 210, true},
    {12, u"B4_JIS", 257, 364, true},
    {13, u"B5_JIS", 182, 257, true},
    {14, u"Folio", 8.5, 13, false},
    {15, u"Quarto", 215, 275, true},
    {16, u"s10x14", 10, 14, false},
    {17, u"s11x17", 11, 17, false},
    {18, u"Note", 8.5, 11, false},
    {19, u"Envelope9", 3.875, 8.875, false},
    {20, u"Envelope10", 4.125, 9.5, false},
    {21, u"Envelope11", 4.5, 10.375, false},
    {22, u"Envelope12", 4.75, 11, false},
    {23, u"Envelope14", 5, 11.5, false},
    {24, u"C", 17, 22, false},
    {25, u"D", 22, 34, false},
    {26, u"E", 34, 44, false},
    {27, u"EnvelopeDL", 110, 220, true},
    {28, u"EnvelopeC5", 162, 229, true},
    {29, u"EnvelopeC3", 324, 458, true},
    {30, u"EnvelopeC4", 229, 324, true},
    {31, u"EnvelopeC6", 114, 162, true},
    {32, u"EnvelopeC6_C5", 114, 229, true},
    {33, u"B4_ISO", 250, 353, true},
    {34, u"B5_ISO", 176, 250, true},
    {35, u"B6_ISO", 125, 176, true},
    {36, u"EnvelopeItaly", 110, 230, true},
    {37, u"EnvelopeMonarch", 3.875, 7.5, false},
    {38, u"s63_4Envelope", 3.625, 6.5, false},
    {39, u"USStandardFanfold", 14.875, 11, false},
    {40, u"GermanStdFanfold", 8.5, 12, false},
    {41, u"GermanLegalFanfold", 8.5, 13, false},
    {42, u"B4_ISO_2", 250, 353, true},
    {43, u"JapanesePostcard", 100, 148, true},
    {44, u"s9x11", 9, 11, false},
    {45, u"s10x11", 10, 11, false},
    {46, u"s15x11", 15, 11, false},
    {47, u"EnvelopeInvite", 220, 220, true},
    {50, u"LetterExtra", 9.5, 12, false},
    {51, u"LegalExtra", 9.5, 15, false},
    {52, u"TabloidExtra", 11.6875, 18, false},
    {53, u"A4Extra", 235, 322, true},
    {54, u"LetterTransverse", 8.5, 11, false},
    {55, u"A4Transverse", 210, 297, true},
    {56, u"LetterExtraTransv", 9.5, 12, false},
    {57, u"SuperA_A4", 227, 356, true},
    {58, u"SuperB_A3", 305, 487, true},
    {59, u"LetterPlus", 8.5, 12.6875, false},
    {60, u"A4Plus", 210, 330, true},
    {61, u"A5Transverse", 148, 210, true},
    {62, u"B5_JIS_Transverse", 182, 257, true},
    {63, u"A3Extra", 322, 445, true},
    {64, u"A5Extra", 174, 235, true},
    {65, u"B5_ISO_Extra", 201, 276, true},
    {66, u"A2", 420, 594, true},
    {67, u"A3Transverse", 297, 420, true},
    {68, u"A3ExtraTransverse", 322, 445, true},
    {69, u"DblJapanesePostcard", 200, 148, true},
    {70, u"A6", 105, 148, true},
    {75, u"LetterRotated", 11, 8.5, false},
    {76, u"A3Rotated", 420, 297, true},
    {77, u"A4Rotated", 297, 210, true},
    {78, u"A5Rotated", 210, 148, true},
    {79, u"B4_JIS_Rotated", 364, 257, true},
    {80, u"B5_JIS_Rotated", 257, 182, true},
    {81, u"JapanesePostcardRot", 148, 100, true},
    {82, u"DblJapPostcardRot", 148, 200, true},
    {83, u"A6Rotated", 148, 105, true},
    {88, u"B6_JIS", 128, 182, true},
    {89, u"B6_JIS_Rotated", 182, 128, true},
    {90, u"s12x11", 12, 11, false},
};

// The binary search needs PaperTable to stay sorted by Size in ascending order, so a new entry
// must go in its numeric place. The search gives the first entry not below the size: for 48 it
// lands on 50, which the equality test rejects. A size above 90 reaches the end, which is tested
// before the entry is read.
const TPaperEntry* FindPaper(int32_t size) {
    const auto it = std::lower_bound(std::begin(PaperTable), std::end(PaperTable), size,
                                     [](const TPaperEntry& e, int32_t s) { return e.Size < s; });
    return it != std::end(PaperTable) && it->Size == size ? &*it : nullptr;
}

// An inch is 25.4 mm, so the 210 mm width of A4 becomes about 826.77, and the 8.5 inches of Letter
// become 850.
double HundredthsOfInch(double value, bool millimetres) { return millimetres ? value * 100 / 25.4 : value * 100; }

} // namespace

std::u16string PaperName(int32_t size) {
    const TPaperEntry* e = FindPaper(size);
    return e ? std::u16string(e->Name) : std::u16string();
}

// An unlisted size falls back to the first table entry, which must therefore remain "Undefined"
// with 0 x 0. PaperName differs here: it returns "Undefined" only for size 0 and an empty text for
// an unlisted size.
TPaperDimensions PaperDimensions(int32_t size) {
    const TPaperEntry* e = FindPaper(size);
    if (!e) e = &PaperTable[0];
    return TPaperDimensions{e->Name, HundredthsOfInch(e->Width, e->Millimetres),
                            HundredthsOfInch(e->Height, e->Millimetres)};
}

// ---------------------------------------------------------------------------------------------
// GUIDs in record data

TGuid ReadGuid(std::span<const uint8_t> body, size_t offset) {
    TGuid g;
    // Sixteen bytes must be present from the offset on. The GUID of a HEADERFOOTER body, at offset
    // 12, thus needs at least 28 bytes.
    if (body.size() < offset + 16) return g;
    const uint8_t* p = body.data() + offset;
    g.D1 = LoadUInt32LE(p);
    g.D2 = LoadUInt16LE(p + 4);
    g.D3 = LoadUInt16LE(p + 6);
    std::memcpy(g.D4, p + 8, 8);
    return g;
}

// Mirrors ReadGuid: the first three parts go low byte first, and the last eight bytes are copied
// in order. There is no length test, so the caller must provide at least offset + 16 bytes.
void WriteGuid(const TGuid& guid, std::span<uint8_t> bytes, size_t offset) {
    uint8_t* p = bytes.data() + offset;
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(guid.D1 >> (8 * i));
    p[4] = static_cast<uint8_t>(guid.D2);
    p[5] = static_cast<uint8_t>(guid.D2 >> 8);
    p[6] = static_cast<uint8_t>(guid.D3);
    p[7] = static_cast<uint8_t>(guid.D3 >> 8);
    std::memcpy(p + 8, guid.D4, 8);
}

bool IsZeroGuid(const TGuid& guid) { return guid == TGuid(); }

// ---------------------------------------------------------------------------------------------
// HEADERFOOTER

bool THeaderFooterRecordValues::Read(std::span<const uint8_t> body, THeaderFooterRecordValues& values,
                                     bool& damaged) {
    // Cleared first so that a false result can be told apart: with damaged unset the record is
    // simply to be ignored, with it set the data was cut short.
    damaged = false;
    if (body.size() <= 27) return false;
    // The options are the byte at 28: a record that ends before it is cut short.
    if (body.size() == 28) {
        damaged = true;
        return false;
    }
    // Clears what the caller's object held before, so that texts not carried by this record come
    // out empty. If a text further on proves damaged, the options and earlier texts already read
    // stay in values.
    values = THeaderFooterRecordValues();
    values.ViewGuid = ReadGuid(body, 12);
    const uint8_t flags = body[28];
    values.DifferentOddEven = (flags & 0x01) != 0;
    values.DifferentFirst = (flags & 0x02) != 0;
    values.ScaleWithDoc = (flags & 0x04) != 0;
    values.AlignWithMargins = (flags & 0x08) != 0;
    // A body of 29 to 38 bytes has no room for text after the four counts, so only the GUID and
    // the options are taken from it.
    if (body.size() <= 38) return true;
    int32_t counts[4];
    for (int i = 0; i < 4; ++i) counts[i] = LoadUInt16LE(body.data() + 30 + 2 * i);
    std::u16string* texts[4] = {&values.EvenHeader, &values.EvenFooter, &values.FirstHeader, &values.FirstFooter};
    int64_t at = 38;
    for (int i = 0; i < 4; ++i) {
        const bool carried = i < 2 ? values.DifferentOddEven : values.DifferentFirst;
        // A text whose option is off is skipped without moving the read position, even if its
        // count is not 0. The position advances only past texts that are actually read.
        if (!carried || counts[i] <= 0) continue;
        // A count that runs past the data is a damaged record, not a shorter text.
        if (at >= static_cast<int64_t>(body.size())) {
            damaged = true;
            return false;
        }
        // Bit 0 of the option byte tells whether characters take two bytes or one. A count of 10
        // at position 38 with two-byte characters needs 38 + 1 + 20 = 59 bytes of body; with 58
        // the record is damaged.
        const int64_t charBytes = (body[static_cast<size_t>(at)] & 0x01) ? 2 : 1;
        if (at + 1 + charBytes * counts[i] > static_cast<int64_t>(body.size())) {
            damaged = true;
            return false;
        }
        int64_t size = 0;
        ReadBiffString(true, body, at, counts[i], *texts[i], size);
        at += size;
    }
    return true;
}

// An empty text leaves the target's text as it was, whereas the four options are always
// overwritten, including with false.
void THeaderFooterRecordValues::ApplyTo(THeaderAndFooter& target) const {
    if (!EvenHeader.empty()) target.EvenHeader = EvenHeader;
    if (!EvenFooter.empty()) target.EvenFooter = EvenFooter;
    if (!FirstHeader.empty()) target.FirstHeader = FirstHeader;
    if (!FirstFooter.empty()) target.FirstFooter = FirstFooter;
    target.DifferentOddEven = DifferentOddEven;
    target.DifferentFirst = DifferentFirst;
    target.ScaleWithDoc = ScaleWithDoc;
    target.AlignWithMargins = AlignWithMargins;
}

// ---------------------------------------------------------------------------------------------
// TPageSetup

TPageSetup::TPageSetup() : Setup(TSetupRecord::CreateDefault()) { HeaderFooter.ScaleWithDoc = true; }

// An existing SETUP is kept as it is, and a print size already set, 0 included, is not replaced,
// so repeated calls change nothing further.
void TPageSetup::EnsureSetup(bool chartPrintSize) {
    if (!Setup) Setup = TSetupRecord::CreateDefault();
    if (chartPrintSize && PrintSize == -1) PrintSize = 3;
}

// Without a PLS this returns early and leaves the SETUP options untouched. Otherwise the
// no-printer-data bit is set, after which paper, scale, resolutions and copies read as defaults
// although their bytes remain in the record.
void TPageSetup::ResetPrinterSettings() {
    if (!Pls) return;
    Pls.reset();
    if (Setup) Setup->SetNoPls(true);
}

TPrinterDriverSettings TPageSetup::GetPrinterDriverSettings() const {
    if (!Pls) return TPrinterDriverSettings();
    return TPrinterDriverSettings(Pls->GetSettings());
}

// Only the PLS changes here. Unlike ResetPrinterSettings, dropping it this way leaves the option
// bits of SETUP alone.
void TPageSetup::SetPrinterDriverSettings(const TPrinterDriverSettings& settings) {
    if (settings.IsEmpty())
        Pls.reset();
    else
        Pls = TPlsRecord::CreateFromSettings(settings.Data);
}

std::unique_ptr<TPageSetup> TPageSetup::Clone(TSheetInfo* sheetInfo) const {
    auto copy = std::make_unique<TPageSetup>();
    copy->CopyFrom(*this, sheetInfo);
    return copy;
}

// The records are cloned because each page setup owns its own and their setters edit the bytes in
// place; the other fields are plain copies. The members are listed by hand, so a new one must be
// added here too or Clone will lose it.
void TPageSetup::CopyFrom(const TPageSetup& other, TSheetInfo* sheetInfo) {
    Setup = TBaseRecord::CloneAs(other.Setup.get(), sheetInfo);
    HeaderFooter = other.HeaderFooter;
    HCenter = other.HCenter;
    VCenter = other.VCenter;
    LeftMargin = other.LeftMargin;
    RightMargin = other.RightMargin;
    TopMargin = other.TopMargin;
    BottomMargin = other.BottomMargin;
    Pls = TBaseRecord::CloneAs(other.Pls.get(), sheetInfo);
    PrintSize = other.PrintSize;
}

std::u16string TPageSetup::ReadHeaderText(std::span<const uint8_t> body) {
    // A count of 0 without its option byte is an empty text too, as some writers store it.
    if (body.empty() || (body.size() == 2 && body[0] == 0 && body[1] == 0)) return {};
    std::u16string text;
    int64_t size = 0;
    // No count is passed, so it comes from the two bytes at the front of the body. The texts of a
    // HEADERFOOTER record differ: their counts stand apart from the characters and are handed in.
    ReadBiffString(true, body, 0, std::nullopt, text, size);
    return text;
}

namespace {

// Data shorter than 8 bytes gives 0, which as a margin means one that is set to zero, not the
// unset value -1.
double DoubleValue(std::span<const uint8_t> body) {
    if (body.size() < 8) return 0;
    double v;
    std::memcpy(&v, body.data(), 8);
    return v;
}

// A margin of a page-setup record: one that is negative or no number is kept as it stands and told,
// as the getters read it as no margin.
double MarginValue(int32_t id, std::span<const uint8_t> body) {
    const double v = DoubleValue(body);
    // Written as !(v >= 0) and not v < 0 because each comparison with NaN is false, so the plain
    // form would let NaN through. The finite test catches positive infinity.
    if (!(v >= 0) || !std::isfinite(v)) [[unlikely]]
        ReportDroppedRecord(id, u"its margin is negative or no number: the sheet shows no margin there");
    return v;
}

// True exactly when the body holds a u16 1.
bool BooleanValue(std::span<const uint8_t> body) { return body.size() >= 2 && body[0] == 1 && body[1] == 0; }

} // namespace

// Only SETUP and PLS take over the chain of CONTINUE records; in the other cases it stays with the
// caller. A record that comes twice replaces the earlier value, and an unknown id returns false
// with nothing changed.
bool TPageSetup::LoadRecord(int32_t id, std::span<const uint8_t> body, TRecordPtr<TContinueRecord>& chain) {
    switch (id) {
    case HeaderId:
        HeaderFooter.DefaultHeader = ReadHeaderText(body);
        return true;
    case FooterId:
        HeaderFooter.DefaultFooter = ReadHeaderText(body);
        return true;
    case LeftMarginId:
        LeftMargin = MarginValue(id, body);
        return true;
    case RightMarginId:
        RightMargin = MarginValue(id, body);
        return true;
    case TopMarginId:
        TopMargin = MarginValue(id, body);
        return true;
    case BottomMarginId:
        BottomMargin = MarginValue(id, body);
        return true;
    case TSetupRecord::RecordId:
        SetSetup(MakeRecord<TSetupRecord>(id, std::vector<uint8_t>(body.begin(), body.end()), std::move(chain)));
        return true;
    case TPlsRecord::RecordId:
        Pls = MakeRecord<TPlsRecord>(id, std::vector<uint8_t>(body.begin(), body.end()), std::move(chain));
        return true;
    case HCenterId:
        HCenter = BooleanValue(body);
        return true;
    case VCenterId:
        VCenter = BooleanValue(body);
        return true;
    case PrintSizeId:
        // A body too short for the word gives 0 and not -1, so the page setup still counts as
        // having a print size and a PRINTSIZE record is written on saving.
        PrintSize = body.size() >= 2 ? LoadUInt16LE(body.data()) : 0;
        return true;
    default:
        return false;
    }
}

namespace {

// The texts a HEADERFOOTER record carries, in the order they are written. A reader takes the
// even-page texts only with different odd and even pages and the first-page texts only with a
// different first page, so a text whose option is off is written as empty: were it written, the
// texts after it would be read from its bytes.
std::u16string_view HeaderFooterText(const THeaderAndFooter& hf, int i) {
    // Indexes 0 and 1 are the even-page texts, 2 and 3 the first-page ones, the order in which
    // Read fills its fields. The result is a view into the given object and must not outlive it.
    if (!(i < 2 ? hf.DifferentOddEven : hf.DifferentFirst)) return {};
    switch (i) {
    case 0: return hf.EvenHeader;
    case 1: return hf.EvenFooter;
    case 2: return hf.FirstHeader;
    default: return hf.FirstFooter;
    }
}

// The 4 is the record header: an id word and a length word. An empty text is a header with no
// body, as WriteTextRecord writes it, so both must treat empty text alike.
int32_t TextRecordSize(std::u16string_view text) {
    return text.empty() ? 4 : 4 + TExcelString::FromText(2, std::u16string(text), false).TotalSize();
}

void WriteTextRecord(IDataStream& writer, int32_t id, std::u16string_view text) {
    if (text.empty()) {
        writer.WriteHeader(static_cast<uint16_t>(id), 0);
        return;
    }
    const TExcelString s = TExcelString::FromText(2, std::u16string(text), false);
    std::vector<uint8_t> bytes(static_cast<size_t>(s.TotalSize()));
    s.CopyToBytes(bytes, 0);
    writer.WriteHeader(static_cast<uint16_t>(id), static_cast<uint16_t>(bytes.size()));
    writer.WriteBytes(bytes);
}

void WriteBoolRecord(IDataStream& writer, int32_t id, bool value) {
    writer.WriteHeader(static_cast<uint16_t>(id), 2);
    writer.WriteWord(value ? 1 : 0);
}

// A negative margin, such as the -1 of an unset one, gives no record at all. A larger one is cut
// to 49 in the file only; the field keeps its value. MarginSize must skip exactly the same values,
// and its 12 is the 4-byte header plus the 8-byte double.
void WriteMargin(IDataStream& writer, int32_t id, double value) {
    if (value < 0) return;
    if (value > TPageSetup::MaxMargin) value = TPageSetup::MaxMargin;
    uint8_t bytes[8];
    std::memcpy(bytes, &value, 8);
    writer.WriteHeader(static_cast<uint16_t>(id), 8);
    writer.WriteBytes(bytes);
}

int32_t MarginSize(double value) { return value < 0 ? 0 : 12; }

// The text without its count: option byte and characters.
int32_t UncountedSize(std::u16string_view text) {
    // The 2 taken off is the count word at the front of the string, because HEADERFOOTER keeps its
    // counts in the fixed part of the body.
    return text.empty() ? 0 : TExcelString::FromText(2, std::u16string(text), false).TotalSize() - 2;
}

} // namespace

// The constructor turns ScaleWithDoc on, so an untouched page setup needs no record; turning it
// off is what calls for one. Even-page or first-page texts alone do not count, since with their
// options off they would not be written.
bool TPageSetup::NeedsHeaderFooterRecord() const {
    return HeaderFooter.DifferentOddEven || HeaderFooter.DifferentFirst || HeaderFooter.AlignWithMargins ||
           !HeaderFooter.ScaleWithDoc;
}

// Length is counted in UTF-16 units: 255 passes and 256 raises the error. All six texts are
// checked, including those whose option is off and which would not be written.
void TPageSetup::CheckHeaderFooterLengths() const {
    for (const std::u16string* t : {&HeaderFooter.DefaultHeader, &HeaderFooter.DefaultFooter, &HeaderFooter.EvenHeader,
                                    &HeaderFooter.EvenFooter, &HeaderFooter.FirstHeader, &HeaderFooter.FirstFooter})
        if (static_cast<int64_t>(t->size()) > MaxHeaderFooterLength)
            XlsMessages::RaiseError(TXlsErr::HeaderFooterTooLong, {*t, MaxHeaderFooterLength});
}

// The length check comes before the first write, so a text that is too long leaves nothing of this
// page setup in the stream. Any change to what is written here must be matched in TotalSize.
void TPageSetup::SaveToStream(IDataStream& writer, const TSaveData& saveData, const TGuid& viewGuid) const {
    CheckHeaderFooterLengths();
    WriteTextRecord(writer, HeaderId, HeaderFooter.DefaultHeader);
    WriteTextRecord(writer, FooterId, HeaderFooter.DefaultFooter);
    WriteBoolRecord(writer, HCenterId, HCenter);
    WriteBoolRecord(writer, VCenterId, VCenter);
    WriteMargin(writer, LeftMarginId, LeftMargin);
    WriteMargin(writer, RightMarginId, RightMargin);
    WriteMargin(writer, TopMarginId, TopMargin);
    WriteMargin(writer, BottomMarginId, BottomMargin);
    if (Pls) Pls->SaveToStream(writer, saveData, 0);
    if (Setup) Setup->SaveToStream(writer, saveData, 0);
    if (PrintSize != -1) {
        writer.WriteHeader(PrintSizeId, 2);
        writer.WriteWord(static_cast<uint16_t>(PrintSize));
    }
    if (!NeedsHeaderFooterRecord()) return;
    // The fixed part is 38 bytes: the record's own id at 0, the view GUID at 12, the option word
    // at 28 and four count words from 30 to 37. The bytes not set stay 0, and the texts are
    // appended after it, which is where Read starts looking for them.
    std::vector<uint8_t> body(38, 0);
    BitOps::SetWord(body, 0, HeaderFooterId);
    WriteGuid(viewGuid, body, 12);
    uint16_t flags = 0;
    if (HeaderFooter.DifferentOddEven) flags |= 0x01;
    if (HeaderFooter.DifferentFirst) flags |= 0x02;
    if (HeaderFooter.ScaleWithDoc) flags |= 0x04;
    if (HeaderFooter.AlignWithMargins) flags |= 0x08;
    BitOps::SetWord(body, 28, flags);
    for (int i = 0; i < 4; ++i) {
        const std::u16string_view text = HeaderFooterText(HeaderFooter, i);
        // The count is written even for an empty text, as 0, so that the reader skips it. Only the
        // option byte and the characters then follow in the body.
        BitOps::SetWord(body, 30 + 2 * i, static_cast<uint16_t>(text.size()));
        if (text.empty()) continue;
        const TExcelString s = TExcelString::FromText(2, std::u16string(text), false);
        const size_t at = body.size();
        body.resize(at + static_cast<size_t>(s.TotalSize() - 2));
        s.WriteToBytes(body, static_cast<int64_t>(at));
    }
    // The length always fits its word: four texts of 255 two-byte characters take 4 * (1 + 510) =
    // 2044 bytes, which with the fixed 38 makes 2082.
    writer.WriteHeader(HeaderFooterId, static_cast<uint16_t>(body.size()));
    writer.WriteBytes(body);
}

// Must add up to exactly the bytes SaveToStream writes, under the same conditions. Each 6 is a
// header plus one word, for HCENTER, VCENTER and PRINTSIZE, and 42 is a header plus the fixed 38
// bytes of HEADERFOOTER. It runs the same length check, so a text that is too long already raises
// the error here.
int32_t TPageSetup::TotalSize() const {
    CheckHeaderFooterLengths();
    int32_t size = TextRecordSize(HeaderFooter.DefaultHeader) + TextRecordSize(HeaderFooter.DefaultFooter) + 6 + 6 +
                   MarginSize(LeftMargin) + MarginSize(RightMargin) + MarginSize(TopMargin) +
                   MarginSize(BottomMargin);
    if (Pls) size = AddSizeChecked(size, Pls->TotalSize());
    if (Setup) size = AddSizeChecked(size, Setup->TotalSize());
    if (PrintSize != -1) size += 6;
    if (NeedsHeaderFooterRecord()) {
        size += 42;
        for (int i = 0; i < 4; ++i) size += UncountedSize(HeaderFooterText(HeaderFooter, i));
    }
    return size;
}

} // namespace tabulo
