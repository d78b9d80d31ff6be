/*
 * Holds the property table of a drawing shape: it decodes the table from an escher record, answers
 * and changes single properties, and writes the table back. Values are tagged variants kept in a
 * map sorted by id, whose block several tables may share until one of them changes it. AfterLoad
 * fills the map and keeps the raw bytes when a rewrite from the map would differ from them.
 * Setters first switch such a table to its dictionary form, then keep the record's size and entry
 * count in step with the map. SaveToStream writes the raw bytes, a saved earlier map or the
 * current map, in that order of preference. Picture properties point at entries of the workbook's
 * picture store, so copying, replacing and destroying a table also deal with reference counts and
 * the drawing's caches.
 */
#include "Source/XlsAdapter/Drawing/EscherOpt.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <span>

#include "Source/Core/Foundation/BitOps.h"
#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/ImageUtils.h"
#include "Source/Core/Foundation/NumberText.h"
#include "Source/XlsAdapter/Drawing/EscherCaches.h"
#include "Source/XlsAdapter/Drawing/EscherGroupRecords.h"
#include "Source/XlsAdapter/Drawing/EscherShapes.h"
#include "Source/XlsAdapter/Drawing/ShapeOptions.h"
#include "Source/XlsAdapter/Model/DroppedRecords.h"

namespace tabulo {

// ---------------------------------------------------------------------------------------------
// Values

TEscherSubRecordValue TEscherSubRecordValue::Empty(bool emptyBlip) {
    // An empty picture reference is a kind of its own, so that Serialize can write it back with
    // its picture bit 0x4000 and a value of zero.
    TEscherSubRecordValue v;
    v.FKind = emptyBlip ? TEscherSubRecordValueType::EmptyBlip : TEscherSubRecordValueType::Empty;
    return v;
}

TEscherSubRecordValue TEscherSubRecordValue::Number(uint32_t value) {
    TEscherSubRecordValue v;
    v.FKind = TEscherSubRecordValueType::Number;
    v.FValue = value;
    return v;
}

// The value holds the entry's address and counts no reference; code that adds or drops a picture
// calls AddRef and Release itself.
TEscherSubRecordValue TEscherSubRecordValue::FromBSE(TEscherBSERecord* entry) {
    TEscherSubRecordValue v;
    v.FKind = TEscherSubRecordValueType::BSE;
    v.SetPointer(entry);
    return v;
}

// The bytes move into a heap vector that this value owns. The flag takes the otherwise unused
// FValue, so it takes part in comparison and comes back through ComplexFlag.
TEscherSubRecordValue TEscherSubRecordValue::ComplexData(bool flag, std::vector<uint8_t> bytes) {
    TEscherSubRecordValue v;
    v.FKind = TEscherSubRecordValueType::ComplexData;
    v.FValue = flag ? 1 : 0;
    v.SetPointer(new std::vector<uint8_t>(std::move(bytes)));
    return v;
}

// A pointer is stored in two 32-bit words: an 8-byte pointer fills both, a 4-byte pointer only the
// first.
static_assert(sizeof(void*) <= 2 * sizeof(uint32_t));

// Copied bytewise, because the words of FPointer are no pointer object that could be read through
// a cast.
void* TEscherSubRecordValue::Pointer() const {
    void* p = nullptr;
    std::memcpy(&p, FPointer, sizeof p);
    return p;
}

void TEscherSubRecordValue::SetPointer(void* p) {
    // Both words are cleared first: where a pointer fills only one, the other must still be equal
    // in the memcmp of operator==.
    FPointer[0] = FPointer[1] = 0;
    std::memcpy(FPointer, &p, sizeof p);
}

// Null for every kind but ComplexData. The destructor relies on this: deleting null does nothing,
// and the picture entry of a BSE value is not deleted with the value.
std::vector<uint8_t>* TEscherSubRecordValue::Bytes() const {
    return FKind == TEscherSubRecordValueType::ComplexData ? static_cast<std::vector<uint8_t>*>(Pointer()) : nullptr;
}

TEscherSubRecordValue::~TEscherSubRecordValue() { delete Bytes(); }

// Complex bytes are duplicated, since each value deletes its own vector. For the other kinds the
// words are copied as they stand, so two BSE values may name the same entry.
TEscherSubRecordValue::TEscherSubRecordValue(const TEscherSubRecordValue& other)
    : FKind(other.FKind), FValue(other.FValue) {
    if (const std::vector<uint8_t>* bytes = other.Bytes())
        SetPointer(new std::vector<uint8_t>(*bytes));
    else
        std::memcpy(FPointer, other.FPointer, sizeof FPointer);
}

TEscherSubRecordValue& TEscherSubRecordValue::operator=(const TEscherSubRecordValue& other) {
    // The copy is complete before the move assignment deletes the old bytes, so a failed
    // allocation leaves this value as it was.
    if (this != &other) *this = TEscherSubRecordValue(other);
    return *this;
}

TEscherSubRecordValue::TEscherSubRecordValue(TEscherSubRecordValue&& other) noexcept
    : FKind(other.FKind), FValue(other.FValue) {
    std::memcpy(FPointer, other.FPointer, sizeof FPointer);
    // The source must stop being ComplexData, or both destructors would delete the same vector.
    other.FKind = TEscherSubRecordValueType::Empty;
    other.FPointer[0] = other.FPointer[1] = 0;
}

TEscherSubRecordValue& TEscherSubRecordValue::operator=(TEscherSubRecordValue&& other) noexcept {
    if (this != &other) {
        // Has to come before FKind and FPointer are overwritten, because Bytes reads both to find
        // the old vector.
        delete Bytes();
        FKind = other.FKind;
        FValue = other.FValue;
        std::memcpy(FPointer, other.FPointer, sizeof FPointer);
        other.FKind = TEscherSubRecordValueType::Empty;
        other.FPointer[0] = other.FPointer[1] = 0;
    }
    return *this;
}

// ---- the property map ----

namespace {

bool EntryBefore(const TShapePropertyMap::TEntry& e, int32_t k) { return e.first < k; }

} // namespace

// A map that was never written to has no block; reading it goes to one static empty vector instead
// of allocating.
const std::vector<TShapePropertyMap::TEntry>& TShapePropertyMap::Items() const {
    static const std::vector<TEntry> none;
    return FItems ? *FItems : none;
}

// Every change goes through here. It makes a block for an empty map and copies one that other maps
// share, so that a write never shows in them. References taken from the shared block before the
// call still point into that old block.
std::vector<TShapePropertyMap::TEntry>& TShapePropertyMap::Own() {
    if (!FItems)
        FItems = std::make_shared<std::vector<TEntry>>();
    else if (FItems.use_count() > 1)
        FItems = std::make_shared<std::vector<TEntry>>(*FItems);
    return *FItems;
}

// The non-const form calls Own and so copies a shared block even if the id is missing or the
// caller only reads. Code that only looks something up should go through a const reference, as the
// destructor and CopyTo do.
TShapePropertyMap::iterator TShapePropertyMap::find(int32_t id) {
    std::vector<TEntry>& items = Own();
    auto it = std::lower_bound(items.begin(), items.end(), id, EntryBefore);
    return it != items.end() && it->first == id ? it : items.end();
}

// Binary search without taking ownership: the block stays shared.
TShapePropertyMap::const_iterator TShapePropertyMap::find(int32_t id) const {
    const std::vector<TEntry>& items = Items();
    auto it = std::lower_bound(items.begin(), items.end(), id, EntryBefore);
    return it != items.end() && it->first == id ? it : items.end();
}

const TEscherSubRecordValue& TShapePropertyMap::at(int32_t id) const {
    auto it = find(id);
    if (it == end()) RaiseIndexOutOfBounds();
    return it->second;
}

// Returns a reference into the map's own block, so assigning through it leaves maps that shared
// the block unchanged. A missing id raises an error instead of being added.
TEscherSubRecordValue& TShapePropertyMap::at(int32_t id) {
    auto it = find(id);
    if (it == end()) RaiseIndexOutOfBounds();
    return it->second;
}

// An id already present keeps its old value and the new one is dropped. To replace a value, call
// Erase first, as the setters do, or use Put.
void TShapePropertyMap::emplace(int32_t id, TEscherSubRecordValue value) {
    std::vector<TEntry>& items = Own();
    // Tables arrive sorted: mostly an append.
    if (items.empty() || items.back().first < id) {
        items.emplace_back(id, std::move(value));
        return;
    }
    // Reached when the id is not above the last one: with ids 4, 9 in the map, 7 goes in before 9,
    // and 9 is left alone.
    auto it = std::lower_bound(items.begin(), items.end(), id, EntryBefore);
    if (it != items.end() && it->first == id) return;
    items.emplace(it, id, std::move(value));
}

// A block with other owners is left as it is, since shrinking may move entries that those maps
// also use.
void TShapePropertyMap::shrink_to_fit() {
    if (FItems && FItems.use_count() == 1) FItems->shrink_to_fit();
}

// On equal contents this map lets go of its own block and takes the other's, so that equal tables
// cost memory once. A later change to either map splits them again in Own.
bool TShapePropertyMap::ShareIfEqual(const TShapePropertyMap& other) {
    if (SharesWith(other)) return true;
    if (!other.FItems || Items() != *other.FItems) return false;
    FItems = other.FItems;
    return true;
}

bool TEscherSubRecordValue::operator==(const TEscherSubRecordValue& other) const {
    if (FKind != other.FKind || FValue != other.FValue) return false;
    // The kinds are equal here, so both sides hold a vector. BSE values fall through to the
    // comparison below and are equal only when they name the same store entry, not merely the same
    // picture.
    if (const std::vector<uint8_t>* bytes = Bytes()) return *bytes == *other.Bytes();
    return std::memcmp(FPointer, other.FPointer, sizeof FPointer) == 0;
}

const char16_t* TEscherSubRecordValue::KindName(TEscherSubRecordValueType kind) {
    switch (kind) {
    case TEscherSubRecordValueType::Empty: return u"Empty";
    case TEscherSubRecordValueType::Number: return u"Number";
    case TEscherSubRecordValueType::BSE: return u"BSE";
    case TEscherSubRecordValueType::ComplexData: return u"ComplexData";
    case TEscherSubRecordValueType::EmptyBlip: return u"EmptyBlip";
    }
    return u"";
}

// Guards the As accessors: a wrong kind raises IncompatibleTypes, naming the kind found and then
// the kind wanted. Callers that may meet another kind test it first.
void TEscherSubRecordValue::Require(TEscherSubRecordValueType kind) const {
    if (FKind != kind) TbuMessages::RaiseError(TTbuErr::IncompatibleTypes, {KindName(FKind), KindName(kind)});
}

uint32_t TEscherSubRecordValue::AsNumber() const {
    Require(TEscherSubRecordValueType::Number);
    return FValue;
}
// May return null even for a BSE value, as FromBSE accepts a null entry; callers check for it.
TEscherBSERecord* TEscherSubRecordValue::AsBSE() const {
    Require(TEscherSubRecordValueType::BSE);
    return static_cast<TEscherBSERecord*>(Pointer());
}
const std::vector<uint8_t>& TEscherSubRecordValue::AsComplexData() const {
    Require(TEscherSubRecordValueType::ComplexData);
    static const std::vector<uint8_t> none;
    const std::vector<uint8_t>* bytes = Bytes();
    return bytes ? *bytes : none;
}
bool TEscherSubRecordValue::ComplexFlag() const {
    Require(TEscherSubRecordValueType::ComplexData);
    return FValue != 0;
}

// ---------------------------------------------------------------------------------------------
// Record

namespace {

// Ids whose complex part opens with a 6-byte array header that tells its real length. The shape
// guides are tested apart in OptPartLength, because only one of the measures goes by their header.
bool IsArrayProperty(int32_t id) {
    switch (id) {
    case 0x145: case 0x146: case 0x151: case 0x152: case 0x155: case 0x157: case 0x197: case 0x1CF:
    case 0x383: case 0x3A0: case 0x504: case 0x508: case 0x54F: case 0x58F: case 0x5CF: case 0x60F:
        return true;
    default:
        return false;
    }
}

// How the complex parts of a table are measured. Writers disagree on the stored length of the
// array properties: Office stores the whole part, LibreOffice the part without its 6-byte array
// header, and for the shape guides (which Office measures by the stored length) that leaves every
// later part 6 bytes early.
enum class TOptPartMeasure {
    // Array properties by their array header, every other part by its stored length.
    Stated,
    // The same, with the shape guides by their array header too.
    GuidesByHeader,
    // Every part by its stored length.
    StoredLengths,
};

// The length of the complex part at the cursor of the entry (id, stored value); -1 where an array
// header the measure needs lies past the data.
int64_t OptPartLength(std::span<const uint8_t> d, int64_t cursor, int32_t id, uint32_t value, TOptPartMeasure how) {
    // A stored length of zero means that there is no part at all, hence no header to read,
    // whatever the id.
    const bool byHeader = value != 0 && how != TOptPartMeasure::StoredLengths &&
                          (IsArrayProperty(id) || (id == ShapeOption::pGuides && how == TOptPartMeasure::GuidesByHeader));
    if (!byHeader) return value;
    // Only the header is checked against the data here; whether the elements fit is checked by
    // OptComplexEnd.
    if (cursor + 6 > static_cast<int64_t>(d.size())) return -1;
    const int64_t count = BitOps::GetWord(d, cursor);
    const uint16_t cb = BitOps::GetWord(d, cursor + 4);
    // A size word with the top bit set is a negative number standing for four times the element
    // size: 0xFFF0 is -16, so 4 bytes per element. With a count of 3 the part is 6 + 3 * 4 = 18
    // bytes. Any other word is the element size itself.
    const int64_t elemSize = (cb & 0x8000) ? -static_cast<int64_t>(static_cast<int16_t>(cb)) / 4 : cb;
    return 6 + count * elemSize;
}

// Where the complex parts of a table of n entries end when measured so; -1 when the entries or a
// part run past the data.
int64_t OptComplexEnd(std::span<const uint8_t> d, int64_t n, TOptPartMeasure how) {
    const int64_t size = static_cast<int64_t>(d.size());
    // The entries, 6 bytes each, must fit before any of them is read; a count from a damaged
    // header can be larger than the data.
    if (n * 6 > size) return -1;
    int64_t cursor = 6 * n;
    for (int64_t i = 0; i < n; ++i) {
        const uint16_t word = BitOps::GetWord(d, 6 * i);
        // Entries without bit 0x8000 carry their value in the entry itself and take no room behind
        // the table.
        if (!(word & 0x8000)) continue;
        const int64_t length = OptPartLength(d, cursor, word & 0x3FFF, BitOps::GetCardinal(d, 6 * i + 2), how);
        // Checked at each part, so the cursor never passes the end of the data and the lengths
        // cannot add up to an overflow.
        if (length < 0 || cursor + length > size) return -1;
        cursor += length;
    }
    return cursor;
}

// The measure that reads the table as its writer meant it: the first whose parts end where the
// data does, else the first whose parts fit in it (the bytes after them are kept); none when no
// measure fits.
std::optional<TOptPartMeasure> ChooseOptPartMeasure(std::span<const uint8_t> d, int64_t n) {
    // Example: one entry for the shape guides stores length 16, but the part is a 6-byte header
    // and 2 elements of 8 bytes, so the data has 6 + 22 = 28 bytes. Stated ends at 6 + 16 = 22,
    // GuidesByHeader at 6 + 6 + 16 = 28, and the second is chosen.
    constexpr TOptPartMeasure order[] = {TOptPartMeasure::Stated, TOptPartMeasure::GuidesByHeader,
                                         TOptPartMeasure::StoredLengths};
    int64_t ends[3];
    for (size_t i = 0; i < 3; ++i) {
        ends[i] = OptComplexEnd(d, n, order[i]);
        if (ends[i] == static_cast<int64_t>(d.size())) return order[i];
    }
    // No measure met the end exactly. The order decides among those that fit; AfterLoad then finds
    // bytes left over and keeps the raw data.
    for (size_t i = 0; i < 3; ++i)
        if (ends[i] >= 0) return order[i];
    return std::nullopt;
}

} // namespace

TEscherOPTRecord::TEscherOPTRecord(const TEscherRecordHeader& header, TEscherDwgGroupCache* groupCache,
                                   TEscherDwgCache* dwgCache, TEscherContainerRecord* parent)
    : TEscherDataRecord(header, groupCache, dwgCache, parent) {
    Register();
}

// Counts no picture references and enters no cache; CopyTo does both once the copy's pictures are
// settled. A source without a rare block gives a copy without one.
TEscherOPTRecord::TEscherOPTRecord(const TEscherOPTRecord& other, int)
    : TEscherDataRecord(other, 0), Properties(other.Properties), DrawingML(other.DrawingML) {
    if (!other.FRare) return;
    const TRare& o = *other.FRare;
    TRare& r = Rare();
    r.SortKey = o.SortKey;
    r.PictureDefault = o.PictureDefault;
    r.KeptBytes = o.KeptBytes;
    r.PictureListPosition = o.PictureListPosition;
    r.PicturePosition = o.PicturePosition;
    r.Saved = o.Saved ? std::make_unique<TShapePropertyMap>(*o.Saved) : nullptr;
    r.BlipProperties = o.BlipProperties;
}

// Creates the block of seldom used fields on first use. Code that only reads tests FRare instead,
// so that asking costs an ordinary table no memory.
TEscherOPTRecord::TRare& TEscherOPTRecord::Rare() {
    if (!FRare) FRare = std::make_unique<TRare>();
    return *FRare;
}

const std::vector<int32_t>& TEscherOPTRecord::BlipProperties() const {
    static const std::vector<int32_t> none;
    return FRare ? FRare->BlipProperties : none;
}

void TEscherOPTRecord::SetPictureDefault(std::optional<bool> value) {
    // Without a rare block the field already reads as unset, so storing an unset value need not
    // create one. The two position setters below do the same with zero.
    if (value || FRare) Rare().PictureDefault = value;
}

void TEscherOPTRecord::SetPictureListPosition(int32_t position) {
    if (position || FRare) Rare().PictureListPosition = position;
}

void TEscherOPTRecord::SetPicturePosition(int32_t position) {
    if (position || FRare) Rare().PicturePosition = position;
}

// Does not look for duplicates: callers make sure that the id is not listed yet, since the list
// drives one AddRef or Release per entry.
void TEscherOPTRecord::AddBlipProperty(int32_t id) { Rare().BlipProperties.push_back(id); }

void TEscherOPTRecord::RemoveBlipProperty(int32_t id) {
    if (!FRare) return;
    std::vector<int32_t>& ids = FRare->BlipProperties;
    ids.erase(std::remove(ids.begin(), ids.end(), id), ids.end());
}

void TEscherOPTRecord::Register() {}

TEscherOPTRecord::~TEscherOPTRecord() {
    // While the whole drawing is being torn down nothing is given back. Otherwise the table
    // returns one reference for each of its pictures and leaves the picture and name caches, which
    // hold its address.
    if (DwgCache && !DwgCache->TearingDown) {
        // A const reference, so that find does not copy a shared block just to destroy it.
        const TShapePropertyMap& table = Properties;
        for (int32_t id : BlipProperties()) {
            auto it = table.find(id);
            if (it != table.end() && it->second.IsBSE() && it->second.AsBSE()) it->second.AsBSE()->Release();
        }
        if (DwgCache->Pictures && HasPicture()) DwgCache->Pictures->Remove(this);
        if (DwgCache->Names) DwgCache->Names->Forget(this);
    }
}

std::unique_ptr<TEscherRecord> TEscherOPTRecord::Clone() const {
    return std::unique_ptr<TEscherRecord>(new TEscherOPTRecord(*this, 0));
}

// Copies the table into a drawing, perhaps of another workbook. The order matters: the saved form
// is dropped first, then each picture is settled in the target store and counted, and only then
// does the copy enter the target drawing's caches.
std::unique_ptr<TEscherRecord> TEscherOPTRecord::CopyTo(int32_t rowOffset, int32_t colOffset,
                                                        const TEscherCopyStamp& stamp,
                                                        TEscherDwgGroupCache* groupCache, TEscherDwgCache* dwgCache) {
    const bool otherGroup = groupCache != DwgGroupCache;
    auto copy = TEscherDataRecord::CopyTo(rowOffset, colOffset, stamp, groupCache, dwgCache);
    auto* opt = static_cast<TEscherOPTRecord*>(copy.get());
    opt->Register();
    // The kept properties name the pictures of this workbook's store.
    if (otherGroup && opt->Saved()) opt->UseDictionaryForm();
    // This names the map, not its block. When at() below gives the copy a block of its own, the
    // next find reads that new block.
    const TShapePropertyMap& table = opt->Properties;
    for (int32_t id : opt->BlipProperties()) {
        auto it = table.find(id);
        if (it == table.end() || !it->second.IsBSE() || !it->second.AsBSE()) continue;
        TEscherBSERecord* entry = it->second.AsBSE();
        if (otherGroup && groupCache && groupCache->BStore) {
            // The picture moves into the other workbook's store, sharing an equal entry.
            auto moved = entry->CopyTo(0, 0, stamp, groupCache, nullptr);
            // The parent is set before the search, so the moved entry belongs to the target store
            // whether or not it is inserted.
            moved->Parent = groupCache->BStore;
            int32_t index = 0;
            // When no equal entry exists, Find leaves in index the place where the new one is
            // inserted. When one does, the moved copy is discarded at the end of this block and
            // the existing entry is used.
            if (groupCache->BStore->Children.Find(*moved, index)) {
                entry = static_cast<TEscherBSERecord*>(groupCache->BStore->Children.Get(index));
            } else {
                entry = static_cast<TEscherBSERecord*>(moved.get());
                groupCache->BStore->Children.Insert(index, std::move(moved));
            }
            opt->Properties.at(id) = TEscherSubRecordValue::FromBSE(entry);
        }
        // One reference for each picture property of the copy, matching the one that its
        // destructor releases.
        entry->AddRef();
    }
    if (dwgCache) {
        if (dwgCache->Pictures && opt->HasPicture()) dwgCache->Pictures->Add(opt);
        if (dwgCache->Names) {
            dwgCache->Names->AddById(opt);
            dwgCache->Names->AddByName(opt);
        }
    }
    return copy;
}

void TEscherOPTRecord::EnterPictureCache() {
    // Call it right after AddBlipProperty. The size is 1 only for the table's first picture, so a
    // table with several pictures enters the cache once.
    if (DwgCache && DwgCache->Pictures && BlipProperties().size() == 1) DwgCache->Pictures->Add(this);
}

// Used while loading: it leaves Size and Pre alone, because the header read from the file already
// states them. Of two entries with the same id the later one wins, and an id that stops being a
// picture leaves the picture list.
void TEscherOPTRecord::Put(int32_t id, TEscherSubRecordValue value) {
    auto it = Properties.find(id);
    if (it != Properties.end()) {
        if (it->second.IsBSE() && !value.IsBSE()) RemoveBlipProperty(id);
        it->second = std::move(value);
    } else {
        Properties.emplace(id, std::move(value));
    }
}

// The header's instance is the number of entries. Each has a 16-bit word (id in the low 14 bits,
// 0x4000 for a picture, 0x8000 for a complex part) and a 32-bit value; the complex parts follow
// the last entry, in entry order. The work goes in three steps: choose a measure, check all
// picture references, then fill the map.
void TEscherOPTRecord::AfterLoad() {
    const int64_t n = Instance();
    const int64_t size = static_cast<int64_t>(Data.size());
    const std::span<const uint8_t> d(Data);
    // A table that cannot be read costs its shape's properties, never the workbook: the bytes are
    // kept as read and written back so.
    const auto dropTable = [&](std::u16string_view why) {
        // A negative id means that no shape record stands beside the table, which is then reported
        // as a table of defaults.
        const int64_t shape = GetShapeId();
        std::u16string note = shape >= 0 ? u"the property table of shape " + Int64ToString(shape) + u" " +
                                               std::u16string(why) + u"; the shape keeps no properties"
                                         : u"the default property table " + std::u16string(why) +
                                               u"; the defaults it would set are not taken";
        // A loaded drawing's loader reports it with the record that carried the table.
        if (DwgCache)
            DwgCache->LoadNotes.push_back(std::move(note));
        else
            ReportDroppedRecord(EscherIds::OPT, note);
        // Data is still whole here, so SaveToStream writes back exactly what was read.
        Rare().KeptBytes = true;
        if (DwgCache && DwgCache->Names) DwgCache->Names->AddByName(this);
    };
    const std::optional<TOptPartMeasure> how = ChooseOptPartMeasure(d, n);
    if (!how) return dropTable(u"runs past its data");
    // Picture references are checked before anything is taken, so that a dropped table leaves no
    // trace in the caches.
    TEscherBStoreRecord* store = DwgGroupCache ? DwgGroupCache->BStore : nullptr;
    for (int64_t i = 0; i < n; ++i) {
        const uint16_t word = BitOps::GetWord(d, 6 * i);
        const uint32_t value = BitOps::GetCardinal(d, 6 * i + 2);
        // Only entries with the picture bit and without the complex bit refer to the store. Zero
        // or a value with the top bit set names no picture and is read as an empty reference
        // below.
        if ((word & 0xC000) != 0x4000 || value == 0 || (value & 0x80000000u)) continue;
        if (!store) return dropTable(u"refers to a picture and the workbook has no picture store");
        // Picture numbers start at 1: value 3 is child 2 of the store. The type is checked here
        // too, which is what allows the plain static_cast in the loop below.
        if (static_cast<int64_t>(value) - 1 >= store->Children.Count() ||
            !dynamic_cast<TEscherBSERecord*>(store->Children.Get(static_cast<int32_t>(value - 1))))
            return dropTable(u"refers to picture " + Int64ToString(value) + u", which the picture store lacks");
    }
    // The first complex part starts behind all entries: with 3 entries, at byte 18.
    int64_t cursor = 6 * n;
    int32_t lastId = -1;
    // Stays true as long as Serialize would reproduce the bytes just read. Whatever it would write
    // differently, such as another order, length or picture number, must clear this, or saving
    // would change the file.
    bool canonical = true;
    // One block for the table instead of one per doubling (the measure saw the entries fit).
    Properties.reserve(Properties.size() + static_cast<size_t>(n));
    for (int64_t i = 0; i < n; ++i) {
        const int64_t off = 6 * i;
        const uint16_t word = BitOps::GetWord(d, off);
        const uint32_t value = BitOps::GetCardinal(d, off + 2);
        const int32_t id = word & 0x3FFF;
        // Equal ids count as well: the map keeps one of them, so a rewrite would be an entry
        // short.
        if (id <= lastId) canonical = false;
        lastId = id;
        if (word & 0x8000) {
            const int64_t length = OptPartLength(d, cursor, id, value, *how);
            // Serialize stores the real length of the part, so a stored length that left out the
            // array header would not be repeated.
            if (length != value) canonical = false;
            // Stays inside Data because ChooseOptPartMeasure accepted this same measure after
            // walking the same lengths. With a complex part, 0x4000 is a flag to be kept and not a
            // picture reference.
            Put(id, TEscherSubRecordValue::ComplexData(
                        (word & 0x4000) != 0, std::vector<uint8_t>(Data.begin() + cursor, Data.begin() + cursor + length)));
            cursor += length;
        } else if (word & 0x4000) {
            // Even an empty picture reference sets this. It becomes the default for the flags
            // whose use bit is not set.
            SetPictureDefault(true);
            if (value == 0 || (value & 0x80000000u)) {
                // An empty reference is written as zero, so any other value that names no picture
                // is lost in a rewrite.
                if (value != 0) canonical = false;
                Put(id, TEscherSubRecordValue::Empty(true));
                continue;
            }
            auto* entry = static_cast<TEscherBSERecord*>(store->Children.Get(static_cast<int32_t>(value - 1)));
            // Position 0 means that the store has not numbered its entries yet; without numbers
            // the comparison on the next line would say nothing.
            if (entry->BStorePos == 0) store->Renumber();
            if (entry->BStorePos != static_cast<int32_t>(value)) canonical = false;
            Put(id, TEscherSubRecordValue::FromBSE(entry));
            // A repeated id must be listed once only, or the destructor would release its picture
            // twice.
            if (std::find(BlipProperties().begin(), BlipProperties().end(), id) == BlipProperties().end()) {
                AddBlipProperty(id);
                EnterPictureCache();
            }
        } else {
            Put(id, TEscherSubRecordValue::Number(value));
        }
    }
    if (cursor != size) canonical = false;
    // Done before sharing, because a block with several owners is not shrunk.
    Properties.shrink_to_fit();
    ShareTableWithPrevious();
    if (DwgCache && DwgCache->Names) DwgCache->Names->AddByName(this);
    if (!canonical)
        Rare().KeptBytes = true;
    else if (FRare)
        FRare->KeptBytes = false;
    // The map alone can now rebuild the bytes, so the raw copy is freed. Otherwise Data stays, as
    // SaveToStream will write it.
    if (canonical) {
        Data.clear();
        Data.shrink_to_fit();
    }
}

std::vector<uint8_t> TEscherOPTRecord::Serialize() const { return Serialize(Properties); }

// Writes the entries in ascending id order, as the map is sorted, and collects the complex parts
// to follow in the same order. Example: id 5 with the number 258 gives 05 00 02 01 00 00; id 6
// with 4 complex bytes gives 06 80 04 00 00 00 and its bytes after the last entry.
std::vector<uint8_t> TEscherOPTRecord::Serialize(const TShapePropertyMap& properties) {
    std::vector<uint8_t> table;
    std::vector<uint8_t> complex;
    table.reserve(properties.size() * 6);
    for (const auto& [id, v] : properties) {
        uint16_t word = static_cast<uint16_t>(id & 0x3FFF);
        uint32_t value = 0;
        switch (v.Kind()) {
        case TEscherSubRecordValueType::ComplexData:
            word |= 0x8000;
            if (v.ComplexFlag()) word |= 0x4000;
            value = static_cast<uint32_t>(v.AsComplexData().size());
            complex.insert(complex.end(), v.AsComplexData().begin(), v.AsComplexData().end());
            break;
        case TEscherSubRecordValueType::BSE:
            word |= 0x4000;
            // The picture is written by its current position in the store, so the store has to be
            // renumbered after entries come or go and before this runs.
            value = v.AsBSE() ? static_cast<uint32_t>(v.AsBSE()->BStorePos) : 0;
            break;
        case TEscherSubRecordValueType::EmptyBlip: word |= 0x4000; break;
        case TEscherSubRecordValueType::Number: value = v.AsNumber(); break;
        case TEscherSubRecordValueType::Empty: break;
        }
        table.push_back(static_cast<uint8_t>(word));
        table.push_back(static_cast<uint8_t>(word >> 8));
        // Low byte first, the byte order in which AfterLoad reads the value.
        for (int i = 0; i < 4; ++i) table.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
    table.insert(table.end(), complex.begin(), complex.end());
    return table;
}

void TEscherOPTRecord::SaveToStream(IDataStream& stream, const TSaveData& saveData, TBreakList& breaks) const {
    if (KeptBytes()) return TEscherDataRecord::SaveToStream(stream, saveData, breaks);
    SaveHeader(stream, breaks);
    // A saved map stands for what the file held before ChangeKeepingSavedForm ran, and takes
    // precedence over the current properties.
    const std::vector<uint8_t> body = Saved() ? Serialize(*Saved()) : Serialize();
    // The header with Size has just been written. A body of another length would shift every
    // record behind it, so the save fails instead.
    if (static_cast<int64_t>(body.size()) != Size) XlsMessages::RaiseError(TXlsErr::InternalError);
    SaveBytes(stream, breaks, body);
}

// Compares what the properties would be written as, not the raw bytes of a kept table. A record of
// another class that passes the base comparison counts as equal.
int32_t TEscherOPTRecord::CompareRec(const TEscherRecord& other) const {
    if (int32_t c = TEscherRecord::CompareRec(other)) return c;
    const auto* o = dynamic_cast<const TEscherOPTRecord*>(&other);
    if (!o) return 0;
    return BitOps::CompareByteArrays(Serialize(), o->Serialize());
}

// ---- reading ----

uint32_t TEscherOPTRecord::GetNumber(int32_t id, uint32_t defaultValue) const {
    // A property of another kind reads like a missing one and gives the default, so AsNumber
    // cannot raise here.
    auto it = Properties.find(id);
    return it != Properties.end() && it->second.IsNumber() ? it->second.AsNumber() : defaultValue;
}

double TEscherOPTRecord::GetFixed(int32_t id, double defaultValue) const {
    auto it = Properties.find(id);
    if (it == Properties.end() || !it->second.IsNumber()) return defaultValue;
    return FixedToDouble(it->second.AsNumber());
}

// True only when every bit of the mask is set. With a mask from WithUse this means that the flag
// is both stated and on.
bool TEscherOPTRecord::GetBits(int32_t id, uint32_t mask) const { return (GetNumber(id, 0) & mask) == mask; }

bool TEscherOPTRecord::GetFlag(int32_t id, uint32_t mask, std::optional<bool> defaultValue) const {
    const uint32_t v = GetNumber(id, 0);
    // The use bit of a flag lies 16 bits above it. For mask 0x10, the value 0x00100010 reads as
    // on, 0x00100000 as off, and 0 leaves the answer to the default.
    if (((v >> 16) & mask) != 0) return (v & mask) == mask;
    return defaultValue.value_or(false);
}

std::vector<uint8_t> TEscherOPTRecord::GetBytes(int32_t id) const {
    auto it = Properties.find(id);
    return it != Properties.end() && it->second.IsComplexData() ? it->second.AsComplexData() : std::vector<uint8_t>();
}

std::u16string TEscherOPTRecord::GetString(int32_t id) const {
    auto it = Properties.find(id);
    if (it == Properties.end() || !it->second.IsComplexData()) return {};
    return ShapeOptionBytesString(id, it->second.AsComplexData());
}

TEscherBSERecord* TEscherOPTRecord::GetBlip(int32_t id) const {
    auto it = Properties.find(id);
    // A missing property gives null, but one of another kind, an EmptyBlip included, makes AsBSE
    // raise.
    if (it == Properties.end()) return nullptr;
    return it->second.AsBSE();
}

bool TEscherOPTRecord::HasPib() const {
    const std::vector<int32_t>& ids = BlipProperties();
    return std::find(ids.begin(), ids.end(), ShapeOption::pib) != ids.end();
}

std::u16string TEscherOPTRecord::GetAltText() const {
    // The description comes first; the picture's name stands in only where there is none.
    std::u16string s = GetString(ShapeOption::wzDescription);
    return s.empty() ? GetString(ShapeOption::pibName) : s;
}

namespace {
const TEscherSpRecord* SiblingSp(const TEscherContainerRecord* parent) {
    if (const auto* sp = dynamic_cast<const TEscherSpContainerRecord*>(parent)) return sp->Sp();
    return FindSpChild(parent);
}
} // namespace

int32_t TEscherOPTRecord::GetShapeType() const {
    const TEscherSpRecord* sp = SiblingSp(Parent);
    // Without a shape record beside the table the answer is 0xFFF, not a type number of 0, which
    // could be taken for a real type.
    return sp ? sp->ShapeType() : 0xFFF;
}

int64_t TEscherOPTRecord::GetShapeId() const {
    const TEscherSpRecord* sp = SiblingSp(Parent);
    // Widened to 64 bits so that -1 can mean "no shape record" without clashing with any 32-bit
    // id.
    return sp ? static_cast<int64_t>(sp->ShapeId()) : -1;
}

bool TEscherOPTRecord::HasCalloutAdjust() const {
    switch (GetShapeType()) {
    case 13: case 14: case 66: case 67: case 68: case 69: case 70: case 93: case 94: case 1021:
        return true;
    default:
        return false;
    }
}

// ---- writing ----

namespace {
int64_t ComplexBytes(const TEscherSubRecordValue& v) {
    return v.IsComplexData() ? static_cast<int64_t>(v.AsComplexData().size()) : 0;
}
} // namespace

// Takes the entry out of the map, the size and the count together. The count sits in Pre above the
// low 4 bits, so one entry is 0x10; a property with 10 complex bytes takes 16 off Size. Callers
// first switch a kept table to its dictionary form, or Size would describe other bytes.
void TEscherOPTRecord::Erase(int32_t id) {
    if (!Properties.count(id)) return;
    auto it = Properties.find(id);
    if (it == Properties.end()) return;
    Size -= 6 + ComplexBytes(it->second);
    Pre -= 0x10;
    if (it->second.IsBSE()) RemoveBlipProperty(id);
    Properties.erase(it);
}

// A first change of a table whose bytes were kept makes the dictionary the stored form: length and
// count follow it from now on.
#define TABULO_OPT_CHANGING()                                                                      \
    do {                                                                                           \
        if (KeptBytes() || Saved()) UseDictionaryForm();                                          \
        Loaded = Size;                                                                             \
    } while (0)

// Makes the current properties what will be written: the kept bytes and any saved map are dropped,
// then Size and the count are worked out anew.
void TEscherOPTRecord::UseDictionaryForm() {
    if (FRare) {
        FRare->KeptBytes = false;
        FRare->Saved.reset();
    }
    Data.clear();
    Size = static_cast<int64_t>(Serialize().size());
    // The low 4 bits stay and the 12 bits above them take the number of entries: 5 properties with
    // low bits 3 give 0x53.
    Pre = (Pre & 0xF) | (static_cast<int32_t>(Properties.size() & 0xFFF) << 4);
    Loaded = Size;
}

// Runs a change that readers of the properties see but that saving does not write. The earlier
// form is put aside, the change works on the dictionary form, and the earlier form is put back
// along with the size and count that belong to it.
void TEscherOPTRecord::ChangeKeepingSavedForm(const std::function<void()>& change) {
    const bool keptBytes = KeptBytes();
    TEscherBytes bytes = keptBytes ? Data : TEscherBytes();
    // A map saved by an earlier call is carried on rather than replaced, so after several such
    // changes the form from before the first one is still written.
    std::unique_ptr<TShapePropertyMap> saved = keptBytes ? nullptr
                                               : Saved()  ? std::move(FRare->Saved)
                                                          : std::make_unique<TShapePropertyMap>(Properties);
    const int64_t size = keptBytes ? Size : static_cast<int64_t>(Serialize(*saved).size());
    const int32_t pre = keptBytes ? Pre : (Pre & 0xF) | (static_cast<int32_t>(saved->size() & 0xFFF) << 4);
    // Called before the change, so that the setters inside it find no kept or saved form to drop.
    // It also clears Data, which is why the bytes were copied above.
    UseDictionaryForm();
    change();
    if (keptBytes) {
        Rare().KeptBytes = true;
        Data = std::move(bytes);
    } else if (Serialize(*saved) != Serialize()) {
        Rare().Saved = std::move(saved);
    } else {
        return; // nothing the file would not hold already
    }
    // The header must describe the form that SaveToStream will write, not the changed properties.
    Size = size;
    Pre = pre;
    Loaded = Size;
}

void TEscherOPTRecord::SetNumber(int32_t id, uint32_t value, std::optional<int32_t> defaultValue) {
    TABULO_OPT_CHANGING();
    // A value equal to the default is not stored and an existing entry is removed. The default is
    // compared as unsigned, so -1 matches 0xFFFFFFFF.
    if (defaultValue && static_cast<uint32_t>(*defaultValue) == value) {
        RemoveProperty(id);
        return;
    }
    // Needed because emplace keeps an existing value; it also takes the old entry out of Size and
    // Pre before the new one is added.
    Erase(id);
    Properties.emplace(id, TEscherSubRecordValue::Number(value));
    Size += 6;
    Pre += 0x10;
    Loaded = Size;
}

void TEscherOPTRecord::SetFixed(int32_t id, double value, std::optional<double> defaultValue) {
    // 16.16 fixed point, with the whole part rounded down so that the fraction is never negative:
    // 1.5 gives 0x00018000, and -0.25 is -1 + 0.75, giving 0xFFFFC000.
    auto fixed = [](double v) {
        const double whole = std::floor(v);
        const auto lower = static_cast<uint32_t>((v - whole) * 65536.0);
        return (static_cast<uint32_t>(static_cast<int32_t>(whole)) << 16) | (lower & 0xFFFF);
    };
    std::optional<int32_t> d;
    // The default goes through the same conversion, so the two are compared as stored and not as
    // doubles.
    if (defaultValue) d = static_cast<int32_t>(fixed(*defaultValue));
    SetNumber(id, fixed(value), d);
}

// With orFlag the mask's bits are added to the stored value, with andFlag all bits outside the
// mask are cleared; with neither the mask itself is stored. A missing property counts as 0.
void TEscherOPTRecord::SetBits(int32_t id, uint32_t mask, bool orFlag, bool andFlag) {
    uint32_t v = mask;
    if (orFlag) v |= GetNumber(id, 0);
    if (andFlag) v &= GetNumber(id, 0);
    SetNumber(id, v);
}

// Null removes the property. The bytes must not be the property's own vector, since Erase may free
// that before it is copied.
void TEscherOPTRecord::SetBytes(int32_t id, const std::vector<uint8_t>* bytes) {
    TABULO_OPT_CHANGING();
    bool flag = true;
    auto it = Properties.find(id);
    // Read before Erase: a complex value that is replaced keeps its flag, and a new one gets it
    // set.
    if (it != Properties.end() && it->second.IsComplexData()) flag = it->second.ComplexFlag();
    Erase(id);
    if (bytes) {
        Properties.emplace(id, TEscherSubRecordValue::ComplexData(flag, *bytes));
        Size += 6 + static_cast<int64_t>(bytes->size());
        Pre += 0x10;
    }
    Loaded = Size;
}

void TEscherOPTRecord::SetString(int32_t id, std::u16string_view text) {
    if (text.empty()) {
        // An empty string is stored as no property at all, which GetString reads back as empty.
        RemoveProperty(id);
        return;
    }
    std::vector<uint8_t> bytes = ShapeOptionStringBytes(id, text);
    SetBytes(id, &bytes);
}

// Switches a kept table to its dictionary form even when the id is not there.
void TEscherOPTRecord::RemoveProperty(int32_t id) {
    TABULO_OPT_CHANGING();
    Erase(id);
    Loaded = Size;
}

void TEscherOPTRecord::RemovePropertyRange(int32_t first, int32_t last) {
    // Tested first, because RemoveProperty on a missing id would needlessly give up kept bytes or
    // a saved map.
    for (int32_t id = first; id <= last; ++id)
        if (Properties.count(id)) RemoveProperty(id);
}

void TEscherOPTRecord::SetShapeName(std::u16string_view name) {
    // An unchanged name returns before SetString, which would turn a kept table into its
    // dictionary form.
    if (name == GetShapeName()) return;
    // The table leaves the name cache while it still has its old name and enters it again under
    // the new one.
    if (DwgCache && DwgCache->Names) DwgCache->Names->RemoveByName(this);
    SetString(ShapeOption::wzName, name);
    if (DwgCache && DwgCache->Names) DwgCache->Names->AddByName(this);
}

// ---- named properties ----

namespace {
// A flag of a Boolean group together with its use bit.
constexpr uint32_t WithUse(uint32_t flag) { return flag | (flag << 16); }
// The value bits alone. WithUse adds the use bit 16 places higher, so 0x10 becomes 0x00100010.
constexpr uint32_t HiddenFlag = 0x2, RelativeResizeFlag = 0x10, ProportionsFlag = 0x80, GrayFlag = 0x4,
                   BiLevelFlag = 0x2;
} // namespace

// Hidden only if both the flag and its use bit are set; a table that does not state the flag is
// visible.
bool TEscherOPTRecord::GetVisible() const { return !GetBits(ShapeOption::fPrint, WithUse(HiddenFlag)); }

void TEscherOPTRecord::SetVisible(bool visible) {
    if (visible)
        SetBits(ShapeOption::fPrint, ~HiddenFlag, false, true);
    else
        SetBits(ShapeOption::fPrint, WithUse(HiddenFlag), true, false);
}

// Turning a flag off keeps its use bit, so that the group's default no longer applies.
#define TABULO_OPT_FLAG(Name, Group, Flag)                                                                  \
    bool TEscherOPTRecord::Get##Name() const { return GetFlag(Group, Flag, PictureDefault()); }              \
    void TEscherOPTRecord::Set##Name(bool on) {                                                             \
        if (on) {                                                                                            \
            SetBits(Group, WithUse(Flag), true, false);                                                      \
        } else {                                                                                             \
            SetBits(Group, ~WithUse(Flag), false, true);                                                     \
            SetBits(Group, Flag << 16, true, false);                                                         \
        }                                                                                                    \
    }
// Where the use bit is missing, these getters answer with PictureDefault, which loading sets to
// true for a table with a picture reference, and with false when it is unset.
TABULO_OPT_FLAG(PreferRelativeResize, ShapeOption::fBackground, RelativeResizeFlag)
TABULO_OPT_FLAG(LockProportions, ShapeOption::fLockAgainstGrouping, ProportionsFlag)
#undef TABULO_OPT_FLAG

#define TABULO_OPT_BITS(Name, Group, Flag)                                                                  \
    bool TEscherOPTRecord::Get##Name() const { return GetBits(Group, WithUse(Flag)); }                       \
    void TEscherOPTRecord::Set##Name(bool on) {                                                             \
        if (on)                                                                                              \
            SetBits(Group, WithUse(Flag), true, false);                                                      \
        else                                                                                                 \
            SetBits(Group, ~WithUse(Flag), false, true);                                                     \
    }
TABULO_OPT_BITS(PictureGray, ShapeOption::pictureActive, GrayFlag)
TABULO_OPT_BITS(PictureBiLevel, ShapeOption::pictureActive, BiLevelFlag)
#undef TABULO_OPT_BITS

int64_t TEscherOPTRecord::GetTransparentColor() const {
    const uint32_t v = GetNumber(ShapeOption::pictureTransparent, 0xFFFFFFFFu);
    // A missing property and a stored 0xFFFFFFFF both mean that there is no transparent colour.
    return v == 0xFFFFFFFFu ? -1 : static_cast<int64_t>(v);
}

void TEscherOPTRecord::SetTransparentColor(int64_t color) {
    // Passing -1 equals the default given here, so it removes the property.
    SetNumber(ShapeOption::pictureTransparent, static_cast<uint32_t>(color), -1);
}

TShapeCrop TEscherOPTRecord::GetCrop() const {
    // Cast to signed, so that a negative crop comes back as it was set.
    const auto part = [this](int32_t id) { return static_cast<int32_t>(GetNumber(id, 0)); };
    return {part(ShapeOption::cropFromTop), part(ShapeOption::cropFromBottom), part(ShapeOption::cropFromLeft),
            part(ShapeOption::cropFromRight)};
}

void TEscherOPTRecord::SetCrop(const TShapeCrop& crop) {
    // Only when all four are negative is the crop removed as a whole, with every id from
    // cropFromTop to cropFromRight. A single negative side is stored as it is.
    if (crop.Top < 0 && crop.Bottom < 0 && crop.Left < 0 && crop.Right < 0) {
        RemovePropertyRange(ShapeOption::cropFromTop, ShapeOption::cropFromRight);
        return;
    }
    // Each side that is 0 is left out of the table, as GetCrop reads a missing side as 0.
    SetNumber(ShapeOption::cropFromTop, static_cast<uint32_t>(crop.Top), 0);
    SetNumber(ShapeOption::cropFromBottom, static_cast<uint32_t>(crop.Bottom), 0);
    SetNumber(ShapeOption::cropFromLeft, static_cast<uint32_t>(crop.Left), 0);
    SetNumber(ShapeOption::cropFromRight, static_cast<uint32_t>(crop.Right), 0);
}

void TEscherOPTRecord::SetShapeType(int32_t type) {
    // The type belongs to the shape record beside the table. Without a shape container that has
    // one, nothing happens.
    if (auto* sp = dynamic_cast<TEscherSpContainerRecord*>(Parent); sp && sp->Sp()) sp->Sp()->SetShapeType(type);
}

// Puts a picture into the workbook's store, or finds the equal one there, and returns its child
// index, which starts at 0. One reference is already counted for the caller, who must give it to a
// property or release it.
int32_t TEscherOPTRecord::AddPicture(std::span<const uint8_t> bytes, TXlsImgType kind) {
    TEscherBStoreRecord* store = DwgGroupCache ? DwgGroupCache->BStore : nullptr;
    if (!store) XlsMessages::RaiseError(TXlsErr::InternalError);
    auto entry = BuildBlipStoreEntry(bytes, kind, DwgGroupCache, store);
    int32_t index = 0;
    TEscherBSERecord* used;
    if (store->Children.Find(*entry, index)) {
        used = static_cast<TEscherBSERecord*>(store->Children.Get(index));
    } else {
        // Taken before the move, which leaves entry empty.
        used = entry.get();
        store->Children.Insert(index, std::move(entry));
        // The entry went in at the place Find gave, so the list is still in order.
        store->Children.Sorted = true;
    }
    used->AddRef();
    // An insertion shifts the entries behind it, and Serialize writes pictures by these numbers.
    store->Renumber();
    return index;
}

void TEscherOPTRecord::SetBlip(int32_t id, std::span<const uint8_t> bytes) {
    SetBlip(id, bytes, ImageUtils::DetectPictureFormatAtStart(bytes));
}

void TEscherOPTRecord::SetBlip(int32_t id, std::span<const uint8_t> bytes, TXlsImgType kind) {
    TABULO_OPT_CHANGING();
    const int32_t index = AddPicture(bytes, kind);
    auto* entry = DwgGroupCache->BStore->Entry(index);
    auto it = Properties.find(id);
    // One picture takes the place of another: the entry stays 6 bytes and the id is already
    // listed, so Size, Pre and the picture list do not change. Only the old picture's reference
    // has to be given back.
    if (it != Properties.end() && it->second.IsBSE() && it->second.AsBSE() && it->second.AsBSE() != entry) {
        TEscherBSERecord* old = it->second.AsBSE();
        it->second = TEscherSubRecordValue::FromBSE(entry);
        old->Release();
        DwgGroupCache->BStore->Renumber();
        return;
    }
    Erase(id);
    Properties.emplace(id, TEscherSubRecordValue::FromBSE(entry));
    AddBlipProperty(id);
    Size += 6;
    Pre += 0x10;
    Loaded = Size;
    // Comes after AddBlipProperty, whose list tells it whether this is the table's first picture.
    EnterPictureCache();
}

// Makes every picture property of the table show the new picture; a table without one raises an
// error. Size and count stay, since each entry only points elsewhere.
void TEscherOPTRecord::ReplacePicture(std::span<const uint8_t> bytes, TXlsImgType kind) {
    if (BlipProperties().empty()) XlsMessages::RaiseError(TXlsErr::ErrorProcessingEscher);
    const int32_t index = AddPicture(bytes, kind);
    auto* entry = DwgGroupCache->BStore->Entry(index);
    // AddPicture counted one reference: the first property that switches takes it.
    int32_t switched = 0;
    for (int32_t id : BlipProperties()) {
        auto& v = Properties.at(id);
        TEscherBSERecord* old = v.AsBSE();
        // This property already shows the picture and holds a reference of its own.
        if (old == entry) continue;
        // With three properties of which one already has the picture, two switch: the first uses
        // the reference from AddPicture and the second adds one.
        if (switched++ > 0) entry->AddRef();
        v = TEscherSubRecordValue::FromBSE(entry);
        if (old) old->Release();
    }
    // Nothing switched, so the reference that AddPicture counted has no owner and is given back.
    if (switched == 0) entry->Release();
    DwgGroupCache->BStore->Renumber();
}

void TEscherOPTRecord::RegisterById() {
    if (DwgCache && DwgCache->Names) DwgCache->Names->AddById(this);
}

// Called at the end of loading a table: a shape equal to the one just before it in its group uses
// the same block. Tables with pictures stay out of it.
void TEscherOPTRecord::ShareTableWithPrevious() {
    const TEscherContainerRecord* shape = Parent;
    const TEscherContainerRecord* group = shape ? shape->Parent : nullptr;
    if (!group || HasPicture()) return;
    const int32_t n = group->Children.Count();
    // Only the newest child of the group is compared with its neighbour, which keeps the cost at
    // one comparison for each table loaded.
    if (n < 2 || group->Children.Get(n - 1) != shape) return;
    const auto* previous = dynamic_cast<const TEscherSpContainerRecord*>(group->Children.Get(n - 2));
    const TEscherOPTRecord* other = previous ? previous->Opt() : nullptr;
    if (other && other != this && !other->HasPicture()) Properties.ShareIfEqual(other->Properties);
}

IShapeOptionList TEscherOPTRecord::GetShapeOptions() const {
    // Numbers the pictures first, since the positions read in the loop come from that numbering.
    if (DwgCache && DwgCache->Pictures) DwgCache->Pictures->Number();
    IShapeOptionList list = MakeShapeOptionList();
    for (const auto& [id, value] : Properties) {
        switch (value.Kind()) {
        case TEscherSubRecordValueType::BSE:
            // The picture itself by its number among the pictures, the one the workbook looks it up
            // by; any other picture by the table's place among those holding one.
            list->SetValue(id, TShapeOptionValue(id == ShapeOption::pib ? PicturePosition() : PictureListPosition(), true));
            break;
        // A picture property without a picture is listed as the plain number 0, not as a picture
        // position.
        case TEscherSubRecordValueType::EmptyBlip: list->SetValue(id, TShapeOptionValue(int64_t{0})); break;
        case TEscherSubRecordValueType::ComplexData:
            list->SetValue(id, TShapeOptionValue(value.AsComplexData()));
            break;
        case TEscherSubRecordValueType::Number: {
            const uint32_t n = value.AsNumber();
            // "No transparent colour" reads as -1, as the DrawingML side writes it.
            const int64_t v = id == ShapeOption::pictureTransparent && n == 0xFFFFFFFFu ? -1 : int64_t{n};
            list->SetValue(id, TShapeOptionValue(v));
            break;
        }
        // Left out of the list, so to the reader it looks like a property that is not set.
        case TEscherSubRecordValueType::Empty: break;
        }
    }
    return list;
}

} // namespace tabulo
