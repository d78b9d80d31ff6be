/*
 * Turns FONT records into fields and back, and keeps the workbook's list of fonts so that equal
 * ones can share an entry. Loading parses the 14-byte head and the name into a record; both save
 * paths build the same head from the fields and then write the name their own way. The list finds
 * an equal font through a hash index from record to file index, built when a font is first looked
 * up. That index holds pointers to the records and hashes their contents, so a change to a stored
 * record, a removal or an insertion before the end discards it, and the next lookup builds it
 * again.
 */
#include "Source/XlsAdapter/Model/FontRecords.h"

#include <array>

#include "Source/Core/Foundation/BitOps.h"
#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/Hash.h"
#include "Source/Core/Values/ValueWorkbook.h"
#include "Source/XlsAdapter/Model/BiffStrings.h"
#include "Source/XlsAdapter/Model/DataStream.h"
#include "Source/XlsAdapter/Model/SaveData.h"

namespace tabulo {

namespace {

// Option bits of the FONT record beside the style flags they carry.
constexpr uint16_t OptItalic = 0x02;
// Used for writing only: on reading, the underline comes from the byte at 10 and this bit is
// ignored.
constexpr uint16_t OptSingleUnderline = 0x04;
constexpr uint16_t OptStrikeOut = 0x08;
constexpr uint16_t OptOutline = 0x10;
constexpr uint16_t OptShadow = 0x20;
constexpr uint16_t OptCondense = 0x40;
constexpr uint16_t OptExtend = 0x80;

struct TStyleBit {
    uint16_t Option;
    uint16_t Style;
};
// Serves both directions, reading and writing, so a flag added here round-trips. Bold, superscript
// and subscript are missing because the head keeps them in words of their own.
constexpr TStyleBit OptionStyles[] = {
    {OptItalic, fsItalic},   {OptStrikeOut, fsStrikeOut}, {OptOutline, fsOutline},
    {OptShadow, fsShadow},   {OptCondense, fsCondense},   {OptExtend, fsExtend},
};

// An unknown code reads as no underline, and is therefore saved as 0.
int32_t UnderlineFromCode(uint8_t code) {
    switch (code) {
    case 1: return fuSingle;
    case 2: return fuDouble;
    case 0x21: return fuSingleAccounting;
    case 0x22: return fuDoubleAccounting;
    default: return fuNone;
    }
}

uint8_t UnderlineToCode(int32_t underline) {
    switch (underline) {
    case fuSingle: return 1;
    case fuDouble: return 2;
    case fuSingleAccounting: return 0x21;
    case fuDoubleAccounting: return 0x22;
    default: return 0;
    }
}

// Low byte first, whatever the byte order of the machine: 700 (0x02BC) is stored as BC 02.
void PutWord(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

} // namespace

uint16_t TFontDat::Word(size_t offset) const { return BitOps::GetWord(FData, static_cast<int64_t>(offset)); }

uint8_t TFontDat::Byte(size_t offset) const {
    if (offset >= FData.size()) throw ERangeError();
    return FData[offset];
}

// ---------------------------------------------------------------------------------------------
// TFontRecord

TRecordPtr<TFontRecord> TFontRecord::CreateFromBiff(std::span<const uint8_t> data, std::optional<int32_t> codePage) {
    if (data.size() < TFontDat::HeadSize) throw ERangeError();
    const TFontDat d(data);
    TRecordPtr<TFontRecord> r(new TFontRecord());
    r->Size20 = d.Height();
    const uint16_t options = d.Options();
    r->OptionBit0 = (options & 1) != 0;
    r->Color = TExcelColor::FromBiffIndex(d.ColorIndex());
    // Bold means a weight of exactly 700. Other weights are not kept: 600 reads as not bold and is
    // saved as 400.
    uint16_t style = d.Weight() == 700 ? fsBold : 0;
    for (const TStyleBit& b : OptionStyles)
        if (options & b.Option) style |= b.Style;
    // Values other than 1 and 2 set neither flag.
    const uint16_t escapement = d.Escapement();
    if (escapement == 1) style |= fsSuperscript;
    if (escapement == 2) style |= fsSubscript;
    r->Style = style;
    r->Underline = UnderlineFromCode(d.Underline());
    r->Family = d.Family();
    r->CharSet = d.CharSet();
    r->Reserved = d.Reserved();
    r->Scheme = fschNone;
    r->Searchable = true;
    // A record that ends with its head is accepted and leaves the name empty.
    if (data.size() > TFontDat::HeadSize) {
        if (codePage) {
            r->Name = ReadBiff5String(false, data, TFontDat::HeadSize, codePage);
        } else {
            int64_t size = 0;
            ReadBiffString(false, data, TFontDat::HeadSize, std::nullopt, r->Name, size);
        }
    }
    return r;
}

// The option bit 0 and the reserved byte have no counterpart in the font value, so they keep their
// defaults of false and 0.
TRecordPtr<TFontRecord> TFontRecord::CreateFromFont(const TTbuFont& font, bool searchable) {
    TRecordPtr<TFontRecord> r(new TFontRecord());
    r->Name = font.Name;
    r->Size20 = font.Size20;
    r->Color = font.Color;
    r->Style = font.Style;
    r->Underline = font.Underline;
    r->Family = font.Family;
    r->CharSet = font.CharSet;
    r->Scheme = font.Scheme;
    r->Searchable = searchable;
    return r;
}

TTbuFont TFontRecord::GetFont() const {
    TTbuFont f;
    f.Init(Name, Size20, Color, Style, Underline, Family, CharSet, Scheme);
    return f;
}

// The option bit 0, the reserved byte and the searchable flag are left out, so fonts that differ
// only in these count as equal and a lookup may return either one's entry.
bool TFontRecord::Equals(const TFontRecord& o) const {
    return Name == o.Name && Size20 == o.Size20 && Color.Equals(o.Color) && Style == o.Style &&
           Underline == o.Underline && Family == o.Family && CharSet == o.CharSet && Scheme == o.Scheme;
}

// Must cover no field that Equals ignores, or equal fonts could hash apart and be stored twice.
int32_t TFontRecord::GetHashCode() const {
    return HashCoder::GetHash(Name, Size20, Color, int32_t(Style), int32_t(uint8_t(Underline)), int32_t(Family),
                              int32_t(CharSet), int32_t(uint8_t(Scheme)));
}

TRecordPtr<TBaseRecord> TFontRecord::ShallowClone() const {
    TRecordPtr<TFontRecord> r(new TFontRecord());
    r->Name = Name;
    r->Size20 = Size20;
    r->Color = Color;
    r->Style = Style;
    r->Underline = Underline;
    r->Family = Family;
    r->CharSet = CharSet;
    r->Scheme = Scheme;
    r->OptionBit0 = OptionBit0;
    r->Reserved = Reserved;
    // The copy is searchable even when the source is not; TakeFontsFrom puts the source's flag
    // back afterwards.
    r->Searchable = true;
    r->FColorCache = FColorCache;
    return r;
}

// Must agree with the size SaveToStream computes for its body: the head plus the name in the same
// string form.
int32_t TFontRecord::TotalSizeNoHeaders() const {
    return AddSizeChecked(int32_t(TFontDat::HeadSize), TExcelString::FromText(1, Name, false).TotalSize());
}

void TFontRecord::WriteHead(uint8_t* head, uint16_t colorIndex) const {
    // Heights are in twentieths of a point, so the limits 20 and 8180 are 1 and 409 points. Only
    // the written value is clamped; Size20 stays as it was.
    int32_t height = Size20;
    if (height < 20) height = 20;
    if (height > 8180) height = 8180;
    PutWord(head, uint16_t(height));
    uint16_t options = OptionBit0 ? 1 : 0;
    for (const TStyleBit& b : OptionStyles)
        if (Style & b.Style) options |= b.Option;
    if (Underline == fuSingle) options |= OptSingleUnderline;
    PutWord(head + 2, options);
    PutWord(head + 4, colorIndex);
    PutWord(head + 6, (Style & fsBold) ? 700 : 400);
    // The word holds one value, so subscript wins when both flags are set.
    PutWord(head + 8, (Style & fsSubscript) ? 2 : (Style & fsSuperscript) ? 1 : 0);
    head[10] = UnderlineToCode(Underline);
    head[11] = Family;
    head[12] = CharSet;
    head[13] = Reserved;
}

void TFontRecord::SaveToStream(IDataStream& writer, const TSaveData& saveData, int32_t row) const {
    const TExcelString name = TExcelString::FromText(1, Name, false);
    const int32_t size = AddSizeChecked(int32_t(TFontDat::HeadSize), name.TotalSize());
    std::vector<uint8_t> body(size_t(size), 0);
    const int32_t colorIndex = Color.ToBiffIndexCached(saveData.File, acFont, FColorCache);
    WriteHead(body.data(), uint16_t(colorIndex));
    name.CopyToBytes(body, TFontDat::HeadSize);
    writer.WriteHeader(RecordId, uint16_t(body.size()));
    writer.WriteBytes(body);
}

void TFontRecord::SaveToPxl(TPxlStream& stream, const TSaveData& saveData, int32_t row) const {
    std::array<uint8_t, TFontDat::HeadSize> head{};
    const int32_t colorIndex = Color.ToBiffIndexCached(saveData.File, acFont, FColorCache);
    WriteHead(head.data(), uint16_t(colorIndex));
    // Has to follow WriteHead, which fills this byte with the low half of the BIFF colour index;
    // here the palette index takes its place.
    head[4] = Color.ToPaletteIndex(saveData.File);
    stream.WriteByte(uint8_t(RecordId));
    stream.WriteBytes(head);
    stream.WriteString(Name);
}

// Indexes keep the address of this object, so it is a single static instance rather than one made
// for each list.
const TFontRecordEqualityComparer& TFontRecordEqualityComparer::Instance() {
    static const TFontRecordEqualityComparer instance;
    return instance;
}

// ---------------------------------------------------------------------------------------------
// TFontRecordList

TFontRecordList::TFontRecordList() = default;

TFontRecordList::~TFontRecordList() {
    // The index holds pointers to the records: it goes first.
    FIndex.reset();
}

// With 6 fonts, file index 3 gives 3, 5 gives 4 and 6 gives 5, while 7 would be position 6 and
// falls back to 0. An empty list also gives 0, so callers must allow for there being no such
// record.
int32_t TFontRecordList::FileIndexToListIndex(int32_t fileIndex) const {
    int32_t i = fileIndex;
    if (i < 0 || i == 4) return 0;
    if (i > 4) --i;
    return i < Count() ? i : 0;
}

void TFontRecordList::BuildIndex() {
    FIndex = std::make_unique<TFontIndex>(Count() + 8, &TFontRecordEqualityComparer::Instance());
    // From the last to the first, so that equal fonts end up mapped to the lowest index.
    for (int32_t i = Count() - 1; i >= 0; --i) {
        const TFontRecord* r = GetItem(i);
        if (r != nullptr && r->Searchable) FIndex->AddOrSetValue(r, ListIndexToFileIndex(i));
    }
}

// Runs with the record already in the list, which is why an append is recognised by an index of
// Count() - 1. Without an index there is nothing to maintain, as the next build reads the whole
// list.
void TFontRecordList::OnAdd(TFontRecord* record, int32_t index) {
    if (!FIndex) return;
    if (index != Count() - 1) {
        // An insertion moves the records behind it: their file indexes are stale.
        DropIndex();
        return;
    }
    if (record == nullptr || !record->Searchable) return;
    // An equal font already indexed stands at a lower position, and keeping it preserves the rule
    // that lookups give the lowest index.
    if (!FIndex->ContainsKey(record)) FIndex->Add(record, ListIndexToFileIndex(index));
}

void TFontRecordList::OnDelete(TFontRecord* record, int32_t index) {
    // Removing any record moves the ones behind it to other file indexes, and the index keeps
    // pointers to the records: rebuilt on the next find-or-add.
    DropIndex();
}

void TFontRecordList::SetSearchable(int32_t listIndex, bool searchable) {
    TFontRecord* r = GetItem(listIndex);
    if (!r || r->Searchable == searchable) return;
    r->Searchable = searchable;
    DropIndex();
}

// The new record is first the search key and, when nothing equal is found, the one appended. The
// index exists by then, so OnAdd enters the record and the next call needs no rebuild.
int32_t TFontRecordList::AddFont(const TTbuFont& font) {
    TRecordPtr<TFontRecord> record = TFontRecord::CreateFromFont(font, true);
    if (!FIndex) BuildIndex();
    if (const int32_t* found = FIndex->Find(record.get())) return *found;
    return AddRecord(std::move(record));
}

int32_t TFontRecordList::AddRecord(TRecordPtr<TFontRecord> record) {
    Add(std::move(record));
    // The fifth font sits at list position 4 and gets file index 5, since 4 is skipped.
    return ListIndexToFileIndex(Count() - 1);
}

TTbuFont TFontRecordList::GetFont(int32_t fileIndex) const {
    // Tested first because FileIndexToListIndex gives 0 even when there is no font 0.
    if (Count() == 0) return TTbuFont::Default();
    const TFontRecord* r = GetItem(FileIndexToListIndex(fileIndex));
    return r ? r->GetFont() : TTbuFont::Default();
}

void TFontRecordList::SetFont(int32_t fileIndex, const TTbuFont& font) {
    if (fileIndex == 4) return;
    // Converted here rather than by FileIndexToListIndex, which would turn an index out of range
    // into font 0 and replace that.
    const int32_t i = fileIndex > 4 ? fileIndex - 1 : fileIndex;
    const TFontRecord* old = GetItem(i);
    // Built before the deletion because it reads the old record's flag. The old option bit 0 and
    // reserved byte are not carried over.
    TRecordPtr<TFontRecord> record = TFontRecord::CreateFromFont(font, old ? old->Searchable : true);
    Delete(i);
    Insert(i, std::move(record));
}

void TFontRecordList::SetFontColor(int32_t fileIndex, const TExcelColor& color) {
    TFontRecord* r = GetItem(FileIndexToListIndex(fileIndex));
    // The colour is part of the hash: an index kept across the change would hold the record under
    // its old hash. An index of 4 or out of range recolours font 0, unlike SetFont, which ignores
    // 4.
    DropIndex();
    if (r) r->Color = color;
}

void TFontRecordList::SetFontScheme(int32_t fileIndex, int32_t scheme) {
    TFontRecord* r = GetItem(FileIndexToListIndex(fileIndex));
    // The scheme is hashed as well, so the index goes here too.
    DropIndex();
    if (r) r->Scheme = scheme;
}

void TFontRecordList::TakeFontsFrom(TFontRecordList& other) {
    // Taking from itself would append to the list being walked, whose count would grow with each
    // step, and then clear it.
    if (&other == this) return;
    // The records are copied whole (searchable flag included) and the other list is emptied,
    // which is what moving them would leave behind.
    auto copyOf = [](const TFontRecord* r) -> TRecordPtr<TFontRecord> {
        if (!r) return nullptr;
        TRecordPtr<TFontRecord> c = StaticRecordCast<TFontRecord>(r->ShallowClone());
        c->Searchable = r->Searchable;
        return c;
    };
    for (int32_t i = 0; i < other.Count(); ++i) {
        TRecordPtr<TFontRecord> c = copyOf(other.GetItem(i));
        // With 5 fonts here and 3 there, the other's font 0 replaces position 0 and its next two
        // land at positions 5 and 6, file indexes 6 and 7. They are appended without a search for
        // equal fonts. An empty list simply receives them all in order.
        if (i == 0 && Count() > 0) {
            Delete(0);
            Insert(0, std::move(c));
        } else {
            Add(std::move(c));
        }
    }
    other.Clear();
}

} // namespace tabulo
