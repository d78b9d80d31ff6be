/*
 * Keeps three views of a workbook's sheets in step: the BOUNDSHEET records in tab order, a
 * dictionary from name to position, and the optional tab ids. TBoundSheetList changes them
 * together, and TSheetNameList finds the entries to renumber by walking the names in the records.
 * The dictionary must therefore be updated while the records still have their old layout, before a
 * record is inserted or deleted. Tab ids are usable only while there is one per sheet; otherwise
 * they are dropped and positions stand in for them. The rest reads and writes the records in their
 * binary form.
 */
#include "Source/XlsAdapter/Model/SheetDirectory.h"

#include <algorithm>

#include "Source/Core/Foundation/BitOps.h"
#include "Source/Core/Foundation/Errors.h"
#include "Source/XlsAdapter/Model/BiffStrings.h"
#include "Source/XlsAdapter/Model/DataStream.h"

namespace tabulo {

namespace {

// A BIFF8 string with an 8-bit character count at offset: option byte (bit 0: 16-bit
// characters; bit 3: rich-text runs; bit 2: far-east data), then the characters, cut to the
// bytes present.
std::u16string ReadShortBiffString(std::span<const uint8_t> data, size_t offset) {
    if (offset >= data.size()) return {};
    const size_t count = data[offset];
    size_t pos = offset + 1;
    if (pos >= data.size()) return {};
    const uint8_t options = data[pos++];
    // The run count (2 bytes) and the far-east size (4 bytes) sit between the option byte and the
    // characters, so they are stepped over to reach the text. Each is skipped only when that many
    // bytes remain, which keeps pos within the data.
    if (options & 0x08) pos += (data.size() - pos >= 2) ? 2 : 0;
    if (options & 0x04) pos += (data.size() - pos >= 4) ? 4 : 0;
    std::u16string text;
    if (pos >= data.size()) return text;
    const size_t avail = data.size() - pos;
    if (options & 0x01) {
        // The stored count is not relied on: a count of 10 with 7 bytes left yields 3 wide
        // characters.
        const size_t n = std::min(count, avail / 2);
        text.resize(n);
        for (size_t i = 0; i < n; ++i)
            text[i] = static_cast<char16_t>(LoadUInt16LE(data.data() + pos + 2 * i));
    } else {
        const size_t n = std::min(count, avail);
        text.resize(n);
        for (size_t i = 0; i < n; ++i) text[i] = data[pos + i];
    }
    return text;
}

// Stored size of a name as a string with an 8-bit count.
int32_t ShortStringSize(std::u16string_view s) {
    // The 2 covers the count byte and the option byte. "Data" takes 6 bytes; a four-character name
    // that needs 16-bit characters takes 10.
    return 2 + static_cast<int32_t>(s.size()) * (HasWideChars(s) ? 2 : 1);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TBoundSheetRecord

TBoundSheetRecord::TBoundSheetRecord(uint16_t options, std::u16string relationshipId, std::u16string name,
                                     int64_t position)
    : RelationshipId(std::move(relationshipId)), Name(std::move(name)), Options(options), StreamPosition(position) {}

TRecordPtr<TBoundSheetRecord> TBoundSheetRecord::CreateFromBiff(std::span<const uint8_t> data) {
    // Six bytes hold the stream position and the options. A record that ends there is accepted and
    // gets an empty name.
    if (data.size() < 6) throw ERangeError();
    const int64_t position = BitOps::GetCardinal(data, 0);
    const uint16_t options = BitOps::GetWord(data, 4);
    return MakeRecord<TBoundSheetRecord>(options, std::u16string(), ReadShortBiffString(data, 6), position);
}

TRecordPtr<TBoundSheetRecord> TBoundSheetRecord::CreateWithPosition(uint16_t options, std::u16string name,
                                                                    int64_t position) {
    return MakeRecord<TBoundSheetRecord>(options, std::u16string(), std::move(name), position);
}

TRecordPtr<TBoundSheetRecord> TBoundSheetRecord::CreateNamed(uint16_t options, std::u16string relationshipId,
                                                             std::u16string name) {
    return MakeRecord<TBoundSheetRecord>(options, std::move(relationshipId), std::move(name), 0);
}

TRecordPtr<TBaseRecord> TBoundSheetRecord::ShallowClone() const {
    return MakeRecord<TBoundSheetRecord>(Options, RelationshipId, Name, StreamPosition);
}

int32_t TBoundSheetRecord::TotalSizeNoHeaders() const { return 6 + ShortStringSize(Name); }

void TBoundSheetRecord::SaveToStream(IDataStream& writer, const TSaveData& saveData, int32_t row) const {
    // Checked before the header goes out, because the length has to fit the single count byte and
    // a refused name must leave nothing in the stream.
    if (Name.size() > 255) XlsMessages::RaiseError(TXlsErr::InvalidString);
    // One wide character makes the whole name 16-bit. ShortStringSize makes the same choice, so
    // the size in the header matches the bytes written.
    const bool wide = HasWideChars(Name);
    writer.WriteHeader(RecordId, static_cast<uint16_t>(TotalSizeNoHeaders()));
    writer.WriteCardinal(static_cast<uint32_t>(static_cast<uint64_t>(StreamPosition) & 0xFFFFFFFFu));
    writer.WriteWord(Options);
    writer.WriteByte(static_cast<uint8_t>(Name.size()));
    writer.WriteByte(wide ? 1 : 0);
    std::vector<uint8_t> chars;
    chars.reserve(Name.size() * 2);
    for (char16_t c : Name) {
        chars.push_back(static_cast<uint8_t>(c));
        if (wide) chars.push_back(static_cast<uint8_t>(c >> 8));
    }
    writer.WriteBytes(chars);
}

void TBoundSheetRecord::SaveToPxl(TPxlStream& stream, const TSaveData& saveData, int32_t row) const {
    // Only sheets of type 0, worksheets, are written here; other types leave no record.
    if (GetSheetType() != 0) return;
    stream.WriteByte(0x85);
    stream.WriteByte(0x00);
    stream.WriteString(Name);
}

// ---------------------------------------------------------------------------------------------
// TBoundSheetRecordList

TXlsSheetVisible TBoundSheetRecordList::GetSheetVisible(int32_t index) const {
    // The stored bits and the enum number the states differently: stored 0, 1, 2 mean visible,
    // hidden, very hidden, while the enum has 2, 0, 1 for these. The values must be mapped, not
    // cast. Stored 3 reads as visible.
    switch (GetItem(index)->GetVisibilityByte() & 0x03) {
    case 1:
        return SheetHidden;
    case 2:
        return SheetVeryHidden;
    default:
        return SheetVisible;
    }
}

void TBoundSheetRecordList::SetSheetVisible(int32_t index, int32_t visible) {
    TBoundSheetRecord* r = GetItem(index);
    const uint8_t state = visible == SheetHidden ? 1 : visible == SheetVeryHidden ? 2 : 0;
    // Only the two low bits change; the other bits of the visibility byte are kept.
    r->SetVisibilityByte(static_cast<uint8_t>((r->GetVisibilityByte() & ~0x03) | state));
}

// ---------------------------------------------------------------------------------------------
// Names

void TSheetNameList::Shift(const TBoundSheetRecordList* records, int32_t first, int32_t delta) {
    // Positions are found through the names in the records, so the records must still list the
    // sheets that are to move. Null records mean nothing is shifted.
    if (records == nullptr) return;
    for (int32_t i = std::max(first, 0); i < records->Count(); ++i) {
        const TBoundSheetRecord* r = records->GetItem(i);
        if (r == nullptr) continue;
        if (int32_t* position = FNames.Find(r->Name)) *position += delta;
    }
}

void TSheetNameList::Add(const TBoundSheetRecordList* records, int32_t shiftFrom, int32_t position,
                         const std::u16string& name) {
    // Tested before the shift, so a refused name leaves all positions as they were. Adding at
    // position 1 among three sheets moves 1 and 2 to 2 and 3.
    if (Contains(name)) XlsMessages::RaiseError(TXlsErr::DuplicateSheetName, {name});
    Shift(records, shiftFrom, 1);
    FNames.Add(name, position);
}

void TSheetNameList::Delete(const std::u16string& name, const TBoundSheetRecordList* records, int32_t position) {
    FNames.Remove(name);
    // The removed sheet is expected to be still in the records at position, hence the start one
    // past it.
    Shift(records, position + 1, -1);
}

void TSheetNameList::Rename(const std::u16string& oldName, const std::u16string& newName) {
    if (oldName == newName) return;
    const int32_t* old = FNames.Find(oldName);
    if (old == nullptr) TbuMessages::RaiseError(TTbuErr::InternalError);
    // Copied by value because the pointer refers to an entry that is removed below.
    const int32_t position = *old;
    const int32_t* other = FNames.Find(newName);
    // Positions are compared because a change of letter case, such as "data" to "Data", finds the
    // sheet's own entry and must be allowed.
    if (other != nullptr && *other != position)
        XlsMessages::RaiseError(TXlsErr::DuplicateSheetName, {newName});
    FNames.Remove(oldName);
    FNames.Add(newName, position);
}

int32_t TSheetNameList::GetIndex(std::u16string_view name) const {
    const int32_t index = TryGetIndex(name);
    if (index < 0) TbuMessages::RaiseError(TTbuErr::SheetNotFound, {name});
    return index;
}

int32_t TSheetNameList::TryGetIndex(std::u16string_view name) const {
    const int32_t* position = FNames.Find(std::u16string(name));
    return position == nullptr ? -1 : *position;
}

std::u16string TSheetNameList::MakeValidName(std::u16string_view text) {
    // Cutting comes first; the replacements below swap one character for one, so the limit of 31
    // still holds. Whether another sheet has the name is not checked here.
    size_t length = std::min<size_t>(31, text.size());
    // Never keep half of a surrogate pair: the name would no longer be valid UTF-16.
    if (length < text.size() && length > 0 && text[length - 1] >= 0xD800 && text[length - 1] <= 0xDBFF) --length;
    std::u16string name(text.substr(0, length));
    for (char16_t& c : name) {
        switch (c) {
        case u'/':
        case u'\\':
        case u'?':
        case u'[':
        case u']':
        case u'*':
            c = u'_';
            break;
        case u':':
            c = u'.';
            break;
        default:
            break;
        }
    }
    if (name.empty()) name = u" ";
    if (name.back() == u'\'') name.back() = u'_';
    return name;
}

std::u16string TSheetNameList::FreeName(std::u16string_view base) const {
    // With three sheets the search starts at 4, so base "Sheet" gives "Sheet4", or "Sheet5" if
    // that is taken.
    int64_t n = static_cast<int64_t>(FNames.Count()) + 1;
    std::u16string candidate;
    for (;; ++n) {
        const std::string digits = std::to_string(n);
        // The digits are kept whole and the base gives way: a 31-character base with number 12
        // keeps 29 characters.
        size_t keep = std::min(base.size(), 31 - std::min<size_t>(31, digits.size()));
        // Never keep half of a surrogate pair.
        if (keep < base.size() && keep > 0 && base[keep - 1] >= 0xD800 && base[keep - 1] <= 0xDBFF) --keep;
        candidate.assign(base.substr(0, keep));
        candidate.append(digits.begin(), digits.end());
        if (!Contains(candidate)) return candidate;
    }
}

std::u16string TSheetNameList::MakeUniqueName(const TBoundSheetRecordList* records, int32_t shiftFrom,
                                              int32_t position, std::u16string_view base) {
    std::u16string candidate = FreeName(base);
    Add(records, shiftFrom, position, candidate);
    return candidate;
}

// ---------------------------------------------------------------------------------------------
// TBoundSheetList

void TBoundSheetList::Add(TRecordPtr<TBoundSheetRecord> record) {
    if (!record) throw EArgumentException();
    // The name is registered first, so a duplicate raises before the record list changes. No
    // records are passed because a sheet added at the end moves no other.
    SheetNames.Add(nullptr, 0, BoundSheets.Count(), record->Name);
    BoundSheets.Add(std::move(record));
}

void TBoundSheetList::DropInconsistentTabIds() {
    // Inserting and deleting index into TabIds by sheet position, which is valid only with one id
    // per sheet.
    if (TabIds.size() != static_cast<size_t>(BoundSheets.Count())) {
        TabIds.clear();
        MaxTabId = 0;
    }
}

std::u16string TBoundSheetList::InsertSheet(int32_t index, uint16_t options, std::u16string_view baseName) {
    if (index < 0 || index > BoundSheets.Count()) throw EArgumentOutOfRangeException();
    DropInconsistentTabIds();
    if (!TabIds.empty()) {
        // A new sheet gets the highest id plus one: ids 1, 3, 2 with an insertion at index 1
        // become 1, 4, 3, 2. Passing either limit below drops the whole list, and GetTabId then
        // falls back to positions.
        ++MaxTabId;
        TabIds.insert(TabIds.begin() + index, MaxTabId);
        if (TabIds.size() > static_cast<size_t>(MaxTabIds) || MaxTabId > 0xFFFE) {
            TabIds.clear();
            MaxTabId = 0;
        }
    }
    // Must run before the record is inserted: the records from index on are then exactly the
    // sheets that move up.
    std::u16string name = SheetNames.MakeUniqueName(&BoundSheets, index, index, baseName);
    BoundSheets.Insert(index, TBoundSheetRecord::CreateNamed(options, std::u16string(), name));
    return name;
}

void TBoundSheetList::DeleteSheet(int32_t index) {
    if (index < 0 || index >= BoundSheets.Count()) throw EArgumentOutOfRangeException();
    DropInconsistentTabIds();
    // MaxTabId is not lowered, so the id of a deleted sheet is not handed to the next one inserted
    // while the list is kept.
    if (!TabIds.empty()) TabIds.erase(TabIds.begin() + index);
    const TBoundSheetRecord* r = BoundSheets.GetItem(index);
    // The record is deleted last, since this call reads its name by reference and walks the
    // records behind it.
    if (r != nullptr) SheetNames.Delete(r->Name, &BoundSheets, index);
    BoundSheets.Delete(index);
}

void TBoundSheetList::Clear() {
    BoundSheets.Clear();
    SheetNames.Clear();
    TabIds.clear();
    MaxTabId = 0;
}

void TBoundSheetList::CheckSheetIndex(int32_t index) const {
    if (index < 0 || index >= BoundSheets.Count())
        XlsMessages::RaiseError(TXlsErr::InvalidSheetNumber, {index, 0, BoundSheets.Count() - 1});
}

void TBoundSheetList::SaveSheetToStream(IDataStream& writer, const TSaveData& saveData, int32_t index) const {
    CheckSheetIndex(index);
    BoundSheets.GetItem(index)->SaveToStream(writer, saveData, 0);
}

int32_t TBoundSheetList::SheetSize(int32_t index) const {
    CheckSheetIndex(index);
    // Includes the 4-byte record header: a sheet named "Data" takes 4 + 6 + 6 = 16 bytes.
    return BoundSheets.GetItem(index)->TotalSize();
}

void TBoundSheetList::LoadTabIds(const TTabIdRecord& record) {
    TabIds.clear();
    MaxTabId = 0;
    const auto& d = record.Data;
    // An odd last byte is ignored, and a single zero id discards the whole list. The count is not
    // compared with the sheets here; that happens when sheets are inserted or deleted and when the
    // ids are saved.
    for (size_t i = 0; i + 1 < d.size(); i += 2) {
        const uint32_t id = LoadUInt16LE(d.data() + i);
        if (id == 0) {
            TabIds.clear();
            MaxTabId = 0;
            return;
        }
        AddTabId(id);
    }
}

void TBoundSheetList::AddTabId(uint32_t id) {
    TabIds.push_back(id);
    MaxTabId = std::max(MaxTabId, id);
}

int64_t TBoundSheetList::GetTabId(int32_t index) const {
    if (index >= 0 && static_cast<size_t>(index) < TabIds.size()) return TabIds[static_cast<size_t>(index)];
    return static_cast<int64_t>(index) + 1;
}

bool TBoundSheetList::TabIdsSavable() const {
    // 4112 ids of 2 bytes fill 8224 bytes, the most data a BIFF8 record holds.
    return TabIds.size() <= static_cast<size_t>(MaxTabIds) && TabIds.size() == static_cast<size_t>(BoundSheets.Count());
}

int32_t TBoundSheetList::TabIdSize() const {
    if (!TabIdsSavable()) return 0;
    // Has to agree with SaveTabIds, which applies the same test: three sheets give 6 bytes of ids
    // plus the 4-byte header, 10 in all.
    return 2 * static_cast<int32_t>(TabIds.size()) + 4;
}

void TBoundSheetList::SaveTabIds(IDataStream& writer) const {
    if (!TabIdsSavable()) return;
    writer.WriteHeader(TTabIdRecord::RecordId, static_cast<uint16_t>(2 * TabIds.size()));
    for (uint32_t id : TabIds) writer.WriteWord(static_cast<uint16_t>(id));
}

} // namespace tabulo
