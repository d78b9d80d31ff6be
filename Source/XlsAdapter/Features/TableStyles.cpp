/*
 * Keeps table styles in order with a look-up by name beside them, and maps element type keywords
 * to the indexes of a style's element array. The list owns the styles, while the map holds plain
 * pointers into it under its own copies of the names. So each edit that replaces, renames or
 * erases a style ends by building the map again. Built-in styles come from a dictionary supplied
 * by the registered xlsx reader, apart from a workbook's own list.
 */
#include "Source/XlsAdapter/Features/TableStyles.h"

#include "Source/Core/Foundation/Dictionaries.h"
#include "Source/Core/Foundation/Errors.h"
#include "Source/XlsAdapter/Model/BaseXlsxRecordLoader.h"

namespace tabulo {

namespace {

// The position of a keyword is its type number and its slot in Elements, so the order must not
// change. The array would accept fewer entries than the count and fill the rest with empty texts,
// which an empty keyword would then match.
constexpr std::array<std::u16string_view, TableStyleElementTypeCount> ElementTypes = {
    u"wholeTable",           u"headerRow",              u"totalRow",              u"firstColumn",
    u"lastColumn",           u"firstRowStripe",         u"secondRowStripe",       u"firstColumnStripe",
    u"secondColumnStripe",   u"firstHeaderCell",        u"lastHeaderCell",        u"firstTotalCell",
    u"lastTotalCell",        u"firstSubtotalColumn",    u"secondSubtotalColumn",  u"thirdSubtotalColumn",
    u"firstSubtotalRow",     u"secondSubtotalRow",      u"thirdSubtotalRow",      u"blankRow",
    u"firstColumnSubheading", u"secondColumnSubheading", u"thirdColumnSubheading", u"firstRowSubheading",
    u"secondRowSubheading",  u"thirdRowSubheading",     u"pageFieldLabels",       u"pageFieldValues"};

} // namespace

// The comparison is exact, case included: "headerRow" gives 1, "HeaderRow" gives -1.
int32_t TableStyleElementType(std::u16string_view text) {
    for (size_t i = 0; i < ElementTypes.size(); ++i)
        if (ElementTypes[i] == text) return static_cast<int32_t>(i);
    return -1;
}

// A type outside the table gives an empty text, not an exception.
std::u16string_view TableStyleElementTypeText(int32_t type) {
    if (type < 0 || type >= TableStyleElementTypeCount) return u"";
    return ElementTypes[static_cast<size_t>(type)];
}

// "Mine" and "MINE" are one key, as neither sorts before the other.
bool TTableStyleNameLess::operator()(std::u16string_view a, std::u16string_view b) const {
    return TTbuIStringComparer::OrdinalIgnoreCase().CompareText(a, b) < 0;
}

void TXlsxTableStyleRecord::AddElement(int32_t type, int32_t bandSize, int32_t dxfIndex) {
    if (dxfIndex < 0 || type < 0 || type >= TableStyleElementTypeCount) return;
    // A reference, so that the assignment below fills the array itself.
    auto& slot = Elements[static_cast<size_t>(type)];
    if (slot) return;
    slot = std::make_unique<TXlsxTableStyleElementRecord>(type, dxfIndex, bandSize);
    // Reached just when an empty slot was filled, so the count stays equal to the number of
    // elements set.
    ++ElementCount;
}

// Null stands for a type outside the table as well as for one the style does not set.
const TXlsxTableStyleElementRecord* TXlsxTableStyleRecord::GetElement(int32_t type) const {
    if (type < 0 || type >= TableStyleElementTypeCount) return nullptr;
    return Elements[static_cast<size_t>(type)].get();
}

// The pointer is taken before the move, which leaves style null. Names are not checked here,
// unlike in Set and Rename.
void TXlsxTableStyleRecordList::Add(std::unique_ptr<TXlsxTableStyleRecord> style) {
    FByName.insert_or_assign(style->Name, style.get());
    FItems.push_back(std::move(style));
}

// The result points at a style the list owns and ends when that style is replaced or deleted.
const TXlsxTableStyleRecord* TXlsxTableStyleRecordList::TryGetStyle(std::u16string_view name) const {
    auto it = FByName.find(name);
    return it == FByName.end() ? nullptr : it->second;
}

const TXlsxTableStyleRecord& TXlsxTableStyleRecordList::GetItem(int32_t index) const {
    if (index < 0 || index >= Count()) throw EArgumentOutOfRangeException();
    return *FItems[static_cast<size_t>(index)];
}

namespace {

constexpr int32_t MaxTableStyleNameLength = 255;

// The length counts UTF-16 units: 255 pass, 256 do not.
void CheckNewName(std::u16string_view name) {
    if (name.empty()) TbuMessages::RaiseError(TTbuErr::EmptyTableStyleName);
    if (name.size() > size_t(MaxTableStyleNameLength))
        TbuMessages::RaiseError(TTbuErr::NameTooLong, {MaxTableStyleNameLength});
}

} // namespace

// A full rebuild also brings back a style that a later one of the same name had hidden: with "A"
// and "a" in the list, deleting the second makes the first one found again.
void TXlsxTableStyleRecordList::Reindex() {
    FByName.clear();
    for (const auto& item : FItems) FByName.insert_or_assign(item->Name, item.get());
}

void TXlsxTableStyleRecordList::Set(std::unique_ptr<TXlsxTableStyleRecord> style) {
    CheckNewName(style->Name);
    auto it = FByName.find(style->Name);
    if (it == FByName.end()) {
        Add(std::move(style));
        return;
    }
    // The map knows the style but not its position, so the items are searched for the same
    // pointer.
    for (auto& item : FItems)
        if (item.get() == it->second) {
            // This frees the old style; the map still points at it until Reindex runs.
            item = std::move(style);
            break;
        }
    Reindex();
}

void TXlsxTableStyleRecordList::Rename(std::u16string_view oldName, std::u16string_view newName) {
    auto it = FByName.find(oldName);
    if (it == FByName.end()) TbuMessages::RaiseError(TTbuErr::TableStyleNotFound, {std::u16string(oldName)});
    CheckNewName(newName);
    // The map hands out const pointers, but the styles in the list are not const themselves.
    TXlsxTableStyleRecord* style = const_cast<TXlsxTableStyleRecord*>(it->second);
    // Finding the style itself means that just the case changes, which is allowed.
    if (const TXlsxTableStyleRecord* other = TryGetStyle(newName); other && other != style)
        TbuMessages::RaiseError(TTbuErr::TableStyleAlreadyExists, {std::u16string(newName)});
    // The map keeps the old name as its key until it is built again.
    style->Name = std::u16string(newName);
    Reindex();
}

void TXlsxTableStyleRecordList::DeleteByIndex(int32_t index) {
    if (index < 0 || index >= Count()) throw EArgumentOutOfRangeException();
    FItems.erase(FItems.begin() + index);
    Reindex();
}

// For a name held twice this removes the later style, the one the look-up finds.
void TXlsxTableStyleRecordList::Delete(std::u16string_view name) {
    auto it = FByName.find(name);
    if (it == FByName.end()) TbuMessages::RaiseError(TTbuErr::TableStyleNotFound, {std::u16string(name)});
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i].get() == it->second) {
            DeleteByIndex(static_cast<int32_t>(i));
            return;
        }
}

// The default style names stay as they are.
void TXlsxTableStyleRecordList::Clear() {
    FByName.clear();
    FItems.clear();
}

const TBuiltinTableStyleDictionary* BuiltinTableStyles::Dictionary() {
    TBaseXlsxRecordLoaderFactory* f = RegisteredXlsxRecordLoaderFactory();
    return f ? f->BuiltinTableStyles() : nullptr;
}

// Both results are null whenever false comes back. Otherwise they point into the dictionary, which
// keeps owning them.
bool BuiltinTableStyles::TryGetBuiltinStyle(std::u16string_view name, const TXlsxTableStyleRecord*& style,
                                            const TDXFRecordList*& dxfs) {
    style = nullptr;
    dxfs = nullptr;
    const TBuiltinTableStyleDictionary* d = Dictionary();
    if (!d) return false;
    auto it = d->find(name);
    // An entry counts as a style only if its list holds exactly one, as item 0 is what is
    // returned.
    if (it == d->end() || it->second->Styles.Count() != 1) return false;
    style = &it->second->Styles.GetItem(0);
    dxfs = &it->second->Dxfs;
    return true;
}

} // namespace tabulo
