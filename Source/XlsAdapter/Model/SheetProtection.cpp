/*
 * Keeps protected ranges under unique names, turns a sheet's protection records into plain options
 * and back, and writes the protection records of sheets and workbooks. Names are looked up through
 * a lower-case index that has to stay in step with the list. Sheet options are read from several
 * records, with the feature record overriding the object and scenario ones, and are set into all
 * of them together. The size methods repeat the conditions of the matching save methods, so the
 * two must change together.
 */
#include "Source/XlsAdapter/Model/SheetProtection.h"

#include "Platform/Text/Locale.h"
#include "Source/Core/Foundation/Errors.h"
#include "Source/XlsAdapter/Model/DataStream.h"

namespace tabulo {

namespace {

std::u16string NameKey(std::u16string_view name) { return TLocaleText::ToLower(name, u""); }

// "A1", "xfd1048576": a name the sheet would read as a cell.
bool ReadsAsCellReference(std::u16string_view name) {
    // Scanning stops at a fourth letter, which is enough to tell that there are too many for a
    // column: ABCD1 fails the i > 3 test.
    size_t i = 0;
    while (i < name.size() && i < 4 && ((name[i] >= u'A' && name[i] <= u'Z') || (name[i] >= u'a' && name[i] <= u'z')))
        ++i;
    if (i == 0 || i > 3 || i == name.size()) return false;
    const size_t letters = i;
    int64_t row = 0, col = 0;
    // Letters count in base 26 from A = 1, with 0x20 folding capitals to small letters: XFD gives
    // 24, then 630, then 16384.
    for (size_t k = 0; k < letters; ++k) col = col * 26 + ((name[k] | 0x20) - u'a' + 1);
    for (; i < name.size(); ++i) {
        // Testing row before each further digit keeps it from overflowing on a long run of digits.
        if (name[i] < u'0' || name[i] > u'9' || row > TbuConsts::MaxRowCount) return false;
        row = row * 10 + (name[i] - u'0');
    }
    return row >= 1 && row <= TbuConsts::MaxRowCount && col <= TbuConsts::MaxColumnCount;
}

template <class T>
void SaveIf(const T& record, bool wanted, IDataStream& writer, const TSaveData& saveData) {
    if (record && wanted) record->SaveToStream(writer, saveData, 0);
}

template <class T>
int32_t SizeIf(const T& record, bool wanted) {
    return record && wanted ? record->TotalSize() : 0;
}

} // namespace

// ---- protected ranges ----

bool TProtectedRangeList::IsValidName(std::u16string_view name) {
    if (name.empty() || !TLocaleText::IsLetter(name[0])) return false;
    for (char16_t c : name)
        if (!TLocaleText::IsLetter(c) && !TLocaleText::IsDecimalDigit(c) && c != u' ' && c != u'.' && c != u'_')
            return false;
    return true;
}

TProtectedRange TProtectedRangeList::Validate(const TProtectedRange& range, int32_t index) const {
    if (range.Name.empty()) TbuMessages::RaiseError(TTbuErr::NullParameter, {u"range.Name"});
    if (!IsValidName(range.Name) || ReadsAsCellReference(range.Name))
        TbuMessages::RaiseError(TTbuErr::InvalidRangeName, {range.Name});
    // An index below 0 stands for a new range, for which a name already in use is refused. With an
    // index, the name may be in use only by an entry equal to the one at that index, so a range
    // can be changed and keep its name.
    const auto found = FByName.find(NameKey(range.Name));
    if (found != FByName.end()) {
        if (index < 0) TbuMessages::RaiseError(TTbuErr::DuplicateRangeName, {range.Name});
        if (!(FItems[static_cast<size_t>(found->second)] == GetItem(index)))
            TbuMessages::RaiseError(TTbuErr::DuplicateRangeName, {range.Name});
    }
    return range;
}

void TProtectedRangeList::Add(const TProtectedRange& range) { Keep(Validate(range, -1)); }

// Only an empty or repeated name is refused; the naming rule is not applied, unlike in Add.
void TProtectedRangeList::AddStored(const TProtectedRange& range) {
    if (range.Name.empty()) TbuMessages::RaiseError(TTbuErr::NullParameter, {u"range.Name"});
    if (FByName.count(NameKey(range.Name))) TbuMessages::RaiseError(TTbuErr::DuplicateRangeName, {range.Name});
    Keep(range);
}

void TProtectedRangeList::Keep(TProtectedRange range) {
    // Count() is the new item's position only before push_back, so the index is filled first.
    FByName.emplace(NameKey(range.Name), Count());
    FItems.push_back(std::move(range));
}

const TProtectedRange& TProtectedRangeList::GetItem(int32_t index) const {
    if (index < 0 || index >= Count()) throw EArgumentOutOfRangeException();
    return FItems[static_cast<size_t>(index)];
}

void TProtectedRangeList::Delete(int32_t index) {
    // Called for its range check, which must come before the erase.
    GetItem(index);
    FItems.erase(FItems.begin() + index);
    // Later items have moved down by one, so the index is rebuilt: deleting item 0 of three turns
    // positions 1 and 2 into 0 and 1.
    FByName.clear();
    for (int32_t i = 0; i < Count(); ++i) FByName.emplace(NameKey(FItems[static_cast<size_t>(i)].Name), i);
}

void TProtectedRangeList::Clear() {
    FItems.clear();
    FByName.clear();
}

std::unique_ptr<TProtectedRangeList> TProtectedRangeList::Clone() const {
    auto list = std::make_unique<TProtectedRangeList>();
    // A copy keeps what the list holds, stored titles the naming rule refuses included.
    for (const TProtectedRange& r : FItems) list->Keep(r);
    return list;
}

// ---- sheet protection ----

TSheetProtectionOptions TSheetProtection::GetOptions() const {
    TSheetProtectionOptions o;
    o.Contents = Protect && Protect->IsProtected();
    // A missing object or scenario record reads as protected, unlike a missing Protect record.
    o.Objects = !ObjProtect || ObjProtect->IsProtected();
    o.Scenarios = !ScenProtect || ScenProtect->IsProtected();
    if (SheetProtectFeature) {
        // Bits 0 and 1 say that editing is allowed, so they are the inverse of the options, here
        // and in SetOptions; bits 2 to 14 go across unchanged.
        o.Objects = !SheetProtectFeature->GetOption(0);
        o.Scenarios = !SheetProtectFeature->GetOption(1);
        for (int32_t bit = 2; bit <= 14; ++bit) o.Action(bit) = SheetProtectFeature->GetOption(bit);
    } else {
        o.SelectLockedCells = true;
        o.SelectUnlockedCells = true;
    }
    return o;
}

void TSheetProtection::SetOptions(const TSheetProtectionOptions& o) {
    if (!Protect) Protect = MakeRecord<TProtectRecord>(0x0012, std::vector<uint8_t>(2, 0));
    if (!ScenProtect) ScenProtect = CreateScenProtectRecord();
    if (!ObjProtect) ObjProtect = CreateObjProtectRecord();
    if (!SheetProtectFeature) SheetProtectFeature = TSheetProtectRecord::CreateEmpty();
    Protect->SetProtected(o.Contents);
    ObjProtect->SetProtected(o.Objects);
    ScenProtect->SetProtected(o.Scenarios);
    SheetProtectFeature->SetOption(0, !o.Objects);
    SheetProtectFeature->SetOption(1, !o.Scenarios);
    for (int32_t bit = 2; bit <= 14; ++bit) SheetProtectFeature->SetOption(bit, o.Action(bit));
}

void TSheetProtection::SaveRecords(IDataStream& writer, const TSaveData& saveData, bool dialog) const {
    // The condition is evaluated before SaveIf is entered, so it has to test the pointer itself.
    SaveIf(Protect, Protect && Protect->IsProtected(), writer, saveData);
    if (!dialog) {
        SaveIf(ScenProtect, true, writer, saveData);
        SaveIf(ObjProtect, ObjProtect && ObjProtect->IsProtected(), writer, saveData);
    }
    SaveIf(Password, Password && Password->HasVerifier(), writer, saveData);
}

int32_t TSheetProtection::RecordsSize(bool dialog) const {
    int32_t size = SizeIf(Protect, Protect && Protect->IsProtected());
    if (!dialog) size += SizeIf(ScenProtect, true) + SizeIf(ObjProtect, ObjProtect && ObjProtect->IsProtected());
    return size + SizeIf(Password, Password && Password->HasVerifier());
}

void TSheetProtection::SaveFeatures(IDataStream& writer, const TSaveData& saveData) const {
    SaveIf(SheetProtectFeature, true, writer, saveData);
    for (int32_t i = 0; i < ProtectedRanges.Count(); ++i) WriteProtectedRange(writer, ProtectedRanges.GetItem(i));
}

// ---- workbook protection ----

int32_t TWorkbookProtection::TotalSize() const {
    return SizeIf(WindowProtect, true) + SizeIf(Protect, true) + SizeIf(Password, true) + SizeIf(Prot4Rev, true) +
           SizeIf(Prot4RevPass, true);
}

void TWorkbookProtection::SaveToStream(IDataStream& writer, const TSaveData& saveData) const {
    SaveIf(WindowProtect, true, writer, saveData);
    SaveIf(Protect, true, writer, saveData);
    SaveIf(Password, true, writer, saveData);
    SaveIf(Prot4Rev, true, writer, saveData);
    SaveIf(Prot4RevPass, true, writer, saveData);
}

} // namespace tabulo
