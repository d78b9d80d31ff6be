/*
 * Wraps the OBJ record of a drawing object together with the data that only some objects have: a
 * chart, an IMDATA record, substream records and package data. Those sit in an attachments block
 * created on first need, and reading them without one gives null or empty results. Control
 * settings have no fields of their own: the getters and setters work directly on the bytes of the
 * record's subrecords, so SaveToStream writes an edit without a further step. The selection flags
 * of lists lie behind data of variable length, and several methods share one helper to find them.
 */
#include "Source/XlsAdapter/Drawing/MsObj.h"

#include <algorithm>

#include "Source/Core/Foundation/Errors.h"
#include "Source/XlsAdapter/Model/DataStream.h"
#include "Source/XlsAdapter/Model/SaveData.h"
#include "Source/XlsAdapter/Model/Sheet.h"

namespace tabulo {

struct TMsObj::TAttachments {
    std::unique_ptr<TTbuChart> Chart;
    TRecordPtr<TxBaseRecord> ImData;
    std::vector<TRecordPtr<TxBaseRecord>> Substream;
    TPackageObjectData Package;
};

// Constructor and destructor are defined here because destroying FAttachments needs the complete
// TAttachments type.
TMsObj::TMsObj() = default;
TMsObj::~TMsObj() = default;

TMsObj::TAttachments& TMsObj::Attachments() {
    if (!FAttachments) FAttachments = std::make_unique<TAttachments>();
    return *FAttachments;
}

TTbuChart* TMsObj::GetChart() const { return FAttachments ? FAttachments->Chart.get() : nullptr; }

void TMsObj::SetChart(std::unique_ptr<TTbuChart> chart) {
    // Setting null on an object without attachments allocates nothing; with attachments it drops
    // the chart held. SetImData follows the same rule.
    if (chart || FAttachments) Attachments().Chart = std::move(chart);
}

TxBaseRecord* TMsObj::ImData() const { return FAttachments ? FAttachments->ImData.get() : nullptr; }

void TMsObj::SetImData(TRecordPtr<TxBaseRecord> record) {
    if (record || FAttachments) Attachments().ImData = std::move(record);
}

std::span<const TRecordPtr<TxBaseRecord>> TMsObj::Substream() const {
    if (!FAttachments) return {};
    return FAttachments->Substream;
}

void TMsObj::AddSubstreamRecord(TRecordPtr<TxBaseRecord> record) { Attachments().Substream.push_back(std::move(record)); }

void TMsObj::Clear() {
    ObjRecord.reset();
    FAttachments.reset();
    Extra.reset();
}

void TMsObj::AssignNextId(int32_t& counter) {
    // Tested before the increment because overflowing a signed integer is undefined. A counter of
    // 1024 becomes 1025, which is also the id the object gets.
    if (counter == INT32_MAX) throw EIntOverflow();
    ++counter;
    SetObjId(counter);
}

namespace {

// The accessors below return references, so the empty text has to outlive the call; a temporary
// would dangle.
const std::u16string& NoText() {
    static const std::u16string none;
    return none;
}

} // namespace

const std::u16string& TMsObj::ProgId() const { return FAttachments ? FAttachments->Package.ProgId : NoText(); }
const std::u16string& TMsObj::Link() const { return FAttachments ? FAttachments->Package.Link : NoText(); }
const std::u16string& TMsObj::OleUpdate() const { return FAttachments ? FAttachments->Package.OleUpdate : NoText(); }

TPartsAndRelationships* TMsObj::Parts() const {
    return FAttachments ? FAttachments->Package.Parts.get() : nullptr;
}

// Creates the attachments when there are none, so callers that only read should use the accessors
// above.
TPackageObjectData& TMsObj::PackageData() { return Attachments().Package; }

std::unique_ptr<TBaseClientData> TMsObj::CloneForSheet(const TEscherCopyStamp&) const {
    // Embedded objects of binary files keep their data in the OLE storage of the sheet they stand
    // on; a package's bring their parts along.
    if (HasPictureFormula() && !Parts()) XlsMessages::RaiseError(TXlsErr::CantCopyOleObjects);
    // The copy receives the record, package data, IMDATA and substream as clones of its own. The
    // chart and Extra are not carried over, so GetChart is null on the copy.
    auto copy = std::make_unique<TMsObj>();
    if (ObjRecord) copy->ObjRecord = TBaseRecord::CloneAs<TObjRecord>(ObjRecord.get(), nullptr);
    if (!FAttachments) return copy;
    const TPackageObjectData& package = FAttachments->Package;
    TAttachments& to = copy->Attachments();
    to.Package.ProgId = package.ProgId;
    to.Package.Link = package.Link;
    to.Package.OleUpdate = package.OleUpdate;
    if (package.Parts) to.Package.Parts = package.Parts->Clone();
    if (ImData()) to.ImData = TBaseRecord::CloneAs<TxBaseRecord>(ImData(), nullptr);
    for (const auto& r : Substream()) to.Substream.push_back(TBaseRecord::CloneAs<TxBaseRecord>(r.get(), nullptr));
    return copy;
}

// The order matters to a reader of the stream: the OBJ record first, then its IMDATA, then the
// substream. An object without a record raises the error before anything is written.
void TMsObj::SaveToStream(IDataStream& stream, const TSaveData& saveData) const {
    if (!ObjRecord) XlsMessages::RaiseError(TXlsErr::InvalidFile);
    ObjRecord->SaveToStream(stream, saveData, 0);
    if (ImData()) ImData()->SaveToStream(stream, saveData, 0);
    for (const auto& r : Substream()) r->SaveToStream(stream, saveData, 0);
}

// Must add up the same records that SaveToStream writes; a record added to one belongs in the
// other too.
int64_t TMsObj::TotalSize() const {
    int64_t size = ObjRecord ? ObjRecord->TotalSize() : 0;
    if (ImData()) size += ImData()->TotalSize();
    for (const auto& r : Substream()) size += r->TotalSize();
    return size;
}

int32_t TMsObj::PioBits() const {
    const TxObjSubrecord* pio = ObjRecord ? ObjRecord->FindxSubrecord(ObjFt::PioGrbit) : nullptr;
    // Offsets given to Word count from the start of the subrecord, whose type and size fill the
    // first four bytes, so 4 is the first word of data.
    return pio ? pio->Word(4) : 0;
}

bool TMsObj::IsLinkedPicture() const { return ObjRecord && ObjRecord->IsLinkedPicture(); }

bool TMsObj::IsOleObject() const {
    if (!HasPictureFormula() || IsLinkedPicture()) return false;
    // Bit 0x0010 rules the object out whatever else is set. Without parts, 0x0002 gives true,
    // while 0x0012 and 0x0000 give false; with parts, 0x0000 gives true as well.
    const TxObjSubrecord* pio = ObjRecord->FindxSubrecord(ObjFt::PioGrbit);
    // Binary objects keep no package parts: only the DDE link marks an OLE object there; a
    // package's embedded objects keep theirs.
    return pio && (pio->Word(4) & 0x0010) == 0 && ((pio->Word(4) & 0x0002) != 0 || Parts());
}

bool TMsObj::IsFormControl() const {
    switch (ObjectType()) {
    case ObjType::Button:
    case ObjType::CheckBox:
    case ObjType::OptionButton:
    case ObjType::Label:
    case ObjType::Spinner:
    case ObjType::ScrollBar:
    case ObjType::ListBox:
    case ObjType::GroupBox:
        return true;
    case ObjType::DropDown:
        return !IsBuiltinDropDown();
    default:
        return false;
    }
}

namespace {
// Accepts a null record, so the getters below fall back to false, 0 or an empty value and the
// setters do nothing when the record or the subrecord is absent.
TxObjSubrecord* Sub(const TObjRecord* r, int32_t ft) { return r ? r->FindxSubrecord(ft) : nullptr; }
} // namespace

bool TMsObj::HasOptionButtonData() const { return Sub(ObjRecord.get(), ObjFt::RboData) != nullptr; }

bool TMsObj::IsFirstOptionButton() const {
    const TxObjSubrecord* s = Sub(ObjRecord.get(), ObjFt::RboData);
    return s && (s->Word(6) & 1);
}

int32_t TMsObj::NextOptionButtonId() const {
    const TxObjSubrecord* s = Sub(ObjRecord.get(), ObjFt::RboData);
    return s ? s->Word(4) : 0;
}

// Changes bit 0 only; the other bits of the word keep their values.
void TMsObj::SetFirstOptionButton(bool on) {
    if (TxObjSubrecord* s = Sub(ObjRecord.get(), ObjFt::RboData))
        s->SetWord(6, static_cast<uint16_t>(on ? (s->Word(6) | 1) : (s->Word(6) & ~1)));
}

void TMsObj::SetNextOptionButtonId(int32_t id) {
    if (TxObjSubrecord* s = Sub(ObjRecord.get(), ObjFt::RboData)) s->SetWord(4, static_cast<uint16_t>(id));
}

bool TMsObj::HasScrollData() const { return Sub(ObjRecord.get(), ObjFt::Sbs) != nullptr; }

TScrollBarData TMsObj::ScrollBarValues() const {
    TScrollBarData d;
    if (const TxObjSubrecord* s = Sub(ObjRecord.get(), ObjFt::Sbs)) {
        // The word at 20 is passed before the one at 18: the distance comes ahead of the
        // orientation in Create, but behind it in the record.
        d = TScrollBarData::Create(s->Word(10), s->Word(12), s->Word(14), s->Word(16), s->Word(20), s->Word(18) != 0);
    }
    return d;
}

void TMsObj::SetScrollBarValues(const TScrollBarData& values) {
    TxObjSubrecord* s = Sub(ObjRecord.get(), ObjFt::Sbs);
    if (!s || values.IsEmpty()) return;
    s->SetWord(14, static_cast<uint16_t>(values.Incr));
    s->SetWord(16, static_cast<uint16_t>(values.Page));
    s->SetWord(18, values.Horizontal ? 1 : 0);
    s->SetWord(20, static_cast<uint16_t>(values.Dx));
    // For other kinds of object, such as lists, the minimum and maximum already in the record are
    // kept.
    if (ObjectType() == ObjType::Spinner || ObjectType() == ObjType::ScrollBar) {
        s->SetWord(10, static_cast<uint16_t>(values.Min));
        s->SetWord(12, static_cast<uint16_t>(values.Max));
    }
}

int32_t TMsObj::ScrollPosition() const {
    const TxObjSubrecord* s = Sub(ObjRecord.get(), ObjFt::Sbs);
    return s ? s->Word(8) : 0;
}

void TMsObj::SetScrollPosition(int32_t value) {
    if (TxObjSubrecord* s = Sub(ObjRecord.get(), ObjFt::Sbs)) s->SetWord(8, static_cast<uint16_t>(value));
}

bool TMsObj::HasListData() const { return ObjRecord && ObjRecord->FindLbsData(); }

// TailWord offsets count from the end of the list's formula: the line count is at 0, the selected
// index at 2 and the flags at 4.
int32_t TMsObj::SelectedIndex() const {
    const TLbsDataSubrecord* s = ObjRecord ? ObjRecord->FindLbsData() : nullptr;
    return s ? s->TailWord(2) : 0;
}

int32_t TMsObj::SelectionType() const {
    const TLbsDataSubrecord* s = ObjRecord ? ObjRecord->FindLbsData() : nullptr;
    // The type is held in bits 4 and 5, so the result is 0 to 3: flags of 0x0012 give 1.
    return s ? (s->TailWord(4) >> 4) & 3 : 0;
}

// Meaningful for a drop-down only, since the six bytes that begin at 8 are its own data; in
// another list, other content may follow the four words.
int32_t TMsObj::DropLines() const {
    const TLbsDataSubrecord* s = ObjRecord ? ObjRecord->FindLbsData() : nullptr;
    return s ? s->TailWord(10) : 0;
}

namespace {

// Reads the low byte first, so 02 01 gives 0x0102. There is no bounds check: the caller must make
// sure that p + 1 lies inside the tail.
uint16_t TailWordAt(const std::vector<uint8_t>& tail, size_t p) {
    return static_cast<uint16_t>(tail[p] | tail[p + 1] << 8);
}

// Where the per-item flags of a list start in the bytes after its formula: after the four words,
// the drop-down data of a drop-down and the list's own lines; 0 when the bytes are cut short.
size_t SelectionFlagsStart(const std::vector<uint8_t>& tail, bool dropDown) {
    if (tail.size() < 8) return 0;
    size_t p = 8;
    // A string: its character count, a flag byte (bit 0: two bytes a character) and the characters.
    const auto skipString = [&]() -> bool {
        // The three header bytes must be present before the count and flag are read. Three
        // characters with bit 0 set take 3 + 3 * 2 = 9 bytes.
        if (p + 3 > tail.size()) return false;
        const size_t size = 3 + size_t{TailWordAt(tail, p)} * ((tail[p + 2] & 1) ? 2 : 1);
        if (p + size > tail.size()) return false;
        p += size;
        return true;
    };
    if (dropDown) {
        // Style, line count and minimum width, then the edit text, padded to an even size.
        if (p + 6 > tail.size()) return 0;
        p += 6;
        const size_t text = p;
        if (!skipString()) return 0;
        // Parity is measured from the start of the text, not of the tail: two one-byte characters
        // take 5 bytes and need one byte of padding, three take 6 and need none.
        if ((p - text) % 2 == 1) ++p;
        if (p > tail.size()) return 0;
    }
    // Bit 0x0002 tells that the lines themselves are stored here, one string each. Without it they
    // are skipped, and the flags of a list that is no drop-down start at 8.
    if (TailWordAt(tail, 4) & 0x0002)
        for (uint16_t i = 0, lines = TailWordAt(tail, 0); i < lines; ++i)
            if (!skipString()) return 0;
    return p;
}

bool SelectsSeveral(const std::vector<uint8_t>& tail) { return tail.size() >= 8 && (TailWordAt(tail, 4) & 0x30) != 0; }

} // namespace

std::vector<bool> TMsObj::SelectedItems() const {
    const TLbsDataSubrecord* s = ObjRecord ? ObjRecord->FindLbsData() : nullptr;
    // A list with selection type 0 has no per-item flags, so the result is empty and SelectedIndex
    // gives the choice.
    if (!s || !SelectsSeveral(s->Tail)) return {};
    const size_t start = SelectionFlagsStart(s->Tail, ObjectType() == ObjType::DropDown);
    const size_t lines = TailWordAt(s->Tail, 0);
    // One byte for each line must fit behind the start: with start 8 and 3 lines, a tail of 11
    // bytes is enough and one of 10 gives an empty result.
    if (start == 0 || start + lines > s->Tail.size()) return {};
    std::vector<bool> items(lines);
    for (size_t i = 0; i < lines; ++i) items[i] = s->Tail[start + i] != 0;
    return items;
}

void TMsObj::SetSelectionType(int32_t type) {
    TLbsDataSubrecord* s = ObjRecord ? ObjRecord->FindLbsData() : nullptr;
    if (!s || s->Tail.size() < 8) return;
    // Taken before the flags word is rewritten, as the old type decides whether the tail holds
    // flag bytes now.
    const bool before = SelectsSeveral(s->Tail);
    const uint16_t flags = TailWordAt(s->Tail, 4);
    s->SetTailWord(4, static_cast<uint16_t>((flags & ~0x30) | ((type & 3) << 4)));
    const bool after = SelectsSeveral(s->Tail);
    // Going from type 1 to 2 leaves the layout alone; only a change between zero and non-zero adds
    // or removes the flag bytes.
    if (before == after) return;
    const size_t start = SelectionFlagsStart(s->Tail, ObjectType() == ObjType::DropDown);
    const size_t lines = TailWordAt(s->Tail, 0);
    if (start == 0) return;
    auto at = s->Tail.begin() + static_cast<std::ptrdiff_t>(start);
    // The new flags are all zero, so no item is selected until SetSelectedItems is called.
    if (after) s->Tail.insert(at, lines, uint8_t{0});
    else if (start + lines <= s->Tail.size()) s->Tail.erase(at, at + static_cast<std::ptrdiff_t>(lines));
}

void TMsObj::SetSelectedItems(const std::vector<bool>& items, int32_t itemCount) {
    TLbsDataSubrecord* s = ObjRecord ? ObjRecord->FindLbsData() : nullptr;
    if (!s || !SelectsSeveral(s->Tail)) return;
    const size_t start = SelectionFlagsStart(s->Tail, ObjectType() == ObjType::DropDown);
    const size_t lines = TailWordAt(s->Tail, 0);
    if (start == 0 || start + lines > s->Tail.size()) return;
    size_t count = lines;
    // The line count may grow only when the tail holds no strings, since each line counted would
    // need one. With 3 lines, 5 items and an itemCount of 4 the count becomes 5; it never shrinks
    // here, and 0xFFFF is the most its word can hold.
    if ((TailWordAt(s->Tail, 4) & 0x0002) == 0)
        count = std::min<size_t>(0xFFFF, std::max({lines, items.size(), static_cast<size_t>(std::max(itemCount, 0))}));
    std::vector<uint8_t> flags(count, 0);
    // Items beyond the count are dropped, and lines without an item stay unselected.
    for (size_t i = 0; i < count && i < items.size(); ++i) flags[i] = items[i] ? 1 : 0;
    auto at = s->Tail.begin() + static_cast<std::ptrdiff_t>(start);
    s->Tail.erase(at, at + static_cast<std::ptrdiff_t>(lines));
    // The position is computed again because the erase invalidated the iterator.
    s->Tail.insert(s->Tail.begin() + static_cast<std::ptrdiff_t>(start), flags.begin(), flags.end());
    // Readers take the number of flag bytes from this word, so it has to match the bytes just
    // inserted.
    s->SetTailWord(0, static_cast<uint16_t>(count));
}

// Names the subrecord that holds the linked cell, which depends on the object type;
// LinkedCellFormula searches for the type returned here.
int32_t TMsObj::LinkFormulaType() const {
    switch (ObjectType()) {
    case ObjType::Picture: return ObjFt::PictFmla;
    case ObjType::Spinner:
    case ObjType::ScrollBar:
    case ObjType::ListBox:
    case ObjType::DropDown: return ObjFt::SbsFmla;
    default: return ObjFt::CblsFmla;
    }
}

TObjFormula* TMsObj::LinkedCellFormula() const {
    if (!ObjRecord) return nullptr;
    if (IsActiveX()) return ObjRecord->FindPictFmla()->LinkedCell.get();
    // The picture formula of an embedded object is no cell link, so there is none to return; a
    // linked picture does go on to the search below.
    if (HasPictureFormula() && !IsLinkedPicture()) return nullptr;
    TFmlaObjSubrecord* s = ObjRecord->FindFmlaSubrecord(LinkFormulaType());
    return s ? s->Fmla.get() : nullptr;
}

// An ActiveX control keeps its range beside the picture formula, other lists in the list data,
// ahead of the tail. The record owns the formula returned, as it does for the linked cell and the
// macro.
TObjFormula* TMsObj::InputRangeFormula() const {
    if (!ObjRecord) return nullptr;
    if (IsActiveX()) return ObjRecord->FindPictFmla()->ListFillRange.get();
    TLbsDataSubrecord* s = ObjRecord->FindLbsData();
    return s ? s->Fmla.get() : nullptr;
}

TObjFormula* TMsObj::MacroFormula() const {
    TFmlaObjSubrecord* s = ObjRecord ? ObjRecord->FindFmlaSubrecord(ObjFt::Macro) : nullptr;
    return s ? s->Fmla.get() : nullptr;
}

} // namespace tabulo
