/*
 * Holds the tables of a sheet and a workbook-wide registry that gives each table a name no other
 * has in any case. The sheet's list owns its tables; the registry keeps plain pointers, so a name
 * has to leave it before its table is destroyed. Adding and renaming both go through
 * MakeUniqueName, which reads two indexes of trailing numbers by name stem. Insert and Erase are
 * the places that change the names and both indexes, and they must keep the three in step.
 */
#include "Source/XlsAdapter/Features/Tables.h"

#include <algorithm>
#include <array>
#include <limits>

#include "Platform/Text/Locale.h"
#include "Source/Core/Foundation/Dictionaries.h"
#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Values/CellAddress.h"

namespace tabulo {

namespace {

// The position is the number stored in TotalsRowFunction, so the order is fixed.
constexpr std::array<std::u16string_view, 10> TotalsFunctions = {
    u"none", u"sum", u"min", u"max", u"average", u"count", u"countNums", u"stdDev", u"var", u"custom"};

// The text holds only ASCII digits and perhaps a minus sign, so widening it char by char is exact.
std::u16string NumberText(int64_t n) {
    const std::string s = std::to_string(n);
    return std::u16string(s.begin(), s.end());
}

// A name the cache makes from a stem and a number must read back as a name in formulas: when the two
// together read as a cell reference in either style ("T2", "AB10", "R2", "RC3"), an underscore
// goes between them ("T_2"), a form no reference takes.
std::u16string NumberedTableName(const std::u16string& stem, int64_t n) {
    std::u16string name = stem + NumberText(n);
    TCellAddress a;
    if (LooksLikeCellReference(name) || a.TryParse(name, rsR1C1, 1, 1, false)) name = stem + u"_" + NumberText(n);
    return name;
}

[[noreturn]] void TableNotFound(std::u16string_view name) {
    TbuMessages::RaiseError(TTbuErr::TableNotFound, {std::u16string(name)});
}

} // namespace

const TXlsxQueryTable& TXlsxQueryTableList::operator[](int32_t index) const {
    if (index < 0 || index >= Count()) throw EArgumentOutOfRangeException();
    return *FItems[static_cast<size_t>(index)];
}

// Each item is made anew from its text, so the copy shares nothing with this list.
std::unique_ptr<TXlsxQueryTableList> TXlsxQueryTableList::Clone() const {
    auto copy = std::make_unique<TXlsxQueryTableList>();
    for (const auto& q : FItems) copy->Add(std::make_unique<TXlsxQueryTable>(q->Xml));
    return copy;
}

int32_t TXlsxTableColumn::TotalsFunctionFromText(std::u16string_view text) {
    // Starts after "none", which gives the same 0 as an unknown text.
    for (size_t i = 1; i < TotalsFunctions.size(); ++i)
        if (TotalsFunctions[i] == text) return static_cast<int32_t>(i);
    return 0;
}

// A number outside the table reads as "none".
std::u16string_view TXlsxTableColumn::TotalsFunctionText(int32_t function) {
    if (function < 0 || function >= static_cast<int32_t>(TotalsFunctions.size())) return TotalsFunctions[0];
    return TotalsFunctions[static_cast<size_t>(function)];
}

const TXlsxTableColumn& TXlsxTableColumnList::operator[](int32_t index) const {
    if (index < 0 || index >= Count()) throw EArgumentOutOfRangeException();
    return *FItems[static_cast<size_t>(index)];
}

TXlsxTableColumn& TXlsxTableColumnList::operator[](int32_t index) {
    if (index < 0 || index >= Count()) throw EArgumentOutOfRangeException();
    return *FItems[static_cast<size_t>(index)];
}

// Any other text, "worksheet" included, gives 0.
int32_t TXlsxTable::TableTypeFromText(std::u16string_view text) {
    if (text == u"xml") return 1;
    if (text == u"queryTable") return 2;
    return 0;
}

void TXlsxTable::SetRange(const TXlsCellRange& range) {
    if (!range.HasValue) {
        // Bounds of -1 are what HasRange takes as no range.
        FirstRow = LastRow = FirstCol = LastCol = -1;
        return;
    }
    FirstRow = range.Top;
    LastRow = range.Bottom;
    FirstCol = range.Left;
    LastCol = range.Right;
}

TXlsCellRange TXlsxTable::GetRange() const {
    if (!HasRange()) return TXlsCellRange::Null();
    return TXlsCellRange::Create(FirstRow, FirstCol, LastRow, LastCol);
}

void TXlsxTable::AddColumn(std::unique_ptr<TXlsxTableColumn> column) {
    // The definition is made first, because the move below leaves column null.
    FColumnDefinitions.push_back(TTableColumnDefinition::Create(column->Name, column->Id));
    Columns.Add(std::move(column));
}

void TXlsxTable::SetColumnId(int32_t index, int32_t id) {
    // The index check of Columns throws here for a bad index, before the definitions are touched.
    Columns[index].Id = id;
    // The definitions follow the columns one for one (AddColumn).
    if (static_cast<size_t>(index) < FColumnDefinitions.size()) FColumnDefinitions[static_cast<size_t>(index)].Id = id;
}

int32_t TXlsxTableList::Add(std::unique_ptr<TXlsxTable> table) {
    FItems.push_back(std::move(table));
    return Count() - 1;
}

TXlsxTable& TXlsxTableList::GetItem(int32_t index) const {
    if (index < 0 || index >= Count()) throw EArgumentOutOfRangeException();
    return *FItems[static_cast<size_t>(index)];
}

TXlsxTable* TXlsxTableList::GetTableAt(int32_t row, int32_t col) const {
    // Tables without a range are passed over before their -1 bounds are compared.
    for (const auto& t : FItems)
        if (t->HasRange() && t->Contains(row, col)) return t.get();
    return nullptr;
}

std::u16string TXlsxTableList::GetTableNameAt(int32_t row, int32_t col) const {
    const TXlsxTable* t = GetTableAt(row, col);
    return t ? t->Name : std::u16string();
}

// This destroys the table, so a caller that needs its DisplayName to clear the registry must take
// it beforehand.
void TXlsxTableList::Delete(int32_t index) {
    if (index < 0 || index >= Count()) RaiseIndexOutOfBounds();
    FItems.erase(FItems.begin() + index);
}

// The names go first: they are read from the tables, and the cache would otherwise keep pointers
// to freed ones.
void TXlsxTableList::ClearAndUnregister(TXlsxTableCache* cache) {
    if (cache)
        for (const auto& t : FItems) cache->RemoveTable(t->DisplayName);
    FItems.clear();
}

bool TXlsxTableCache::TLess::operator()(std::u16string_view a, std::u16string_view b) const {
    return TTbuIStringComparer::OrdinalIgnoreCase().CompareText(a, b) < 0;
}

// "Table12" gives "Table" and 12, "Table007" gives "Table" and 7, "Sales" gives "Sales" and 1. An
// empty name gives an empty stem and 0.
void TXlsxTableCache::SplitTrailingNumber(std::u16string_view name, std::u16string& stem, int64_t& number) {
    stem.clear();
    number = 0;
    if (name.empty()) return;
    size_t start = name.size();
    while (start > 0 && TLocaleText::IsDecimalDigit(name[start - 1])) --start;
    // A run the number cannot be read from (other scripts' digits, too many digits) counts as no
    // number: names come from files, and a name is no reason to refuse a workbook.
    int64_t value = 0;
    // False from the start when no digit ends the name.
    bool readable = start < name.size();
    for (size_t i = start; readable && i < name.size(); ++i) {
        const char16_t c = name[i];
        // One below the largest value, so that the next number is still a number.
        if (c < u'0' || c > u'9' || value > (std::numeric_limits<int64_t>::max() - 1 - (c - u'0')) / 10)
            readable = false;
        else
            value = value * 10 + (c - u'0');
    }
    if (!readable) {
        // The whole name becomes the stem, so a copy of "Sales" is numbered from 2.
        stem.assign(name);
        number = 1;
        return;
    }
    stem.assign(name.substr(0, start));
    number = value;
}

// Returns wanted itself when it is free in the cache and outside it. Otherwise a number is added
// or raised: with "Table1" and "Table3" registered, "Table1" becomes "Table4", since numbering
// goes on above the highest and does not fill gaps.
std::u16string TXlsxTableCache::MakeUniqueName(std::u16string_view wanted, const TNameInUse& inUse) const {
    // Gives the number before the first one free outside the cache, as callers add 1. With
    // "Sales1" and "Sales2" taken there and m at 0 it returns 2, for "Sales3". The bound keeps m +
    // 1 from overflowing.
    auto probe = [&](const std::u16string& stem, int64_t m) {
        while (inUse && m < std::numeric_limits<int64_t>::max() - 1 && inUse(NumberedTableName(stem, m + 1))) ++m;
        return m;
    };
    std::u16string candidate(wanted);
    for (;;) {
        if (!ContainsTable(candidate)) {
            if (!inUse || !inUse(candidate)) return candidate;
            // A name taken only outside the cache gets a number after its full text, so "Sales2"
            // becomes "Sales21". The next pass checks that candidate against the cache.
            candidate = NumberedTableName(std::u16string(wanted), probe(std::u16string(wanted), 0) + 1);
            continue;
        }
        std::u16string stem;
        int64_t m = 0;
        SplitTrailingNumber(candidate, stem, m);
        // The registered names of the same stem (case included) raise the number: the entries the
        // walk over the sorted neighbours would meet, found without walking them.
        auto exact = FExactStems.find(stem);
        // The set is ordered, so its last element is the highest number in use.
        if (exact != FExactStems.end() && !exact->second.empty() && *exact->second.rbegin() > m)
            m = *exact->second.rbegin();
        m = probe(stem, m);
        std::u16string result = NumberedTableName(stem, m + 1);
        // A name of the same stem in other case can hold the number already: then the next number
        // above every name of that stem in any case is free.
        while (m < std::numeric_limits<int64_t>::max() - 1 && ContainsTable(result)) {
            // With "Table1", "TABLE2" and "TABLE5" registered, "Table1" first leads to "Table2",
            // which "TABLE2" holds. The highest number in any case is 5, so the result is
            // "Table6".
            int64_t next = m + 1;
            auto folded = FFoldedStems.find(stem);
            if (folded != FFoldedStems.end() && !folded->second.empty() && *folded->second.rbegin() > next)
                next = std::min<int64_t>(*folded->second.rbegin(), std::numeric_limits<int64_t>::max() - 2);
            // The raised number may be taken outside the cache, so it is probed again.
            m = probe(stem, next);
            result = NumberedTableName(stem, m + 1);
        }
        return result;
    }
}

// Tested before the increment, because signed overflow is undefined. Removing a table does not
// lower HighestId, so its id is not given out again.
int32_t TXlsxTableCache::NextTableId() {
    if (HighestId == std::numeric_limits<int32_t>::max()) throw ERangeError();
    return ++HighestId;
}

// The name is split before it is moved into the map. The numbers are added only after the
// insertion succeeds, so a refused name leaves no trace in the indexes.
bool TXlsxTableCache::Insert(std::u16string name, TXlsxTable* table) {
    std::u16string stem;
    int64_t number = 0;
    SplitTrailingNumber(name, stem, number);
    if (!FItems.emplace(std::move(name), table).second) return false;
    FExactStems[stem].insert(number);
    FFoldedStems[stem].insert(number);
    return true;
}

TXlsxTable* TXlsxTableCache::Erase(std::u16string_view name) {
    auto it = FItems.find(name);
    if (it == FItems.end()) return nullptr;
    TXlsxTable* table = it->second;
    std::u16string stem;
    int64_t number = 0;
    // Splits the registered spelling, not the argument: name may differ in case, and the exact
    // index would then miss the stem.
    SplitTrailingNumber(it->first, stem, number);
    // The folded entry of a stem holds the numbers of every case of it: take out this one only.
    auto take = [&](auto& stems) {
        auto at = stems.find(stem);
        if (at == stems.end()) return;
        // Erasing by iterator takes out one copy of the number. Erasing by value would also drop
        // those of other names, such as "Table_1" and "Table_01", which share stem and number.
        auto n = at->second.find(number);
        if (n != at->second.end()) at->second.erase(n);
        if (at->second.empty()) stems.erase(at);
    };
    take(FExactStems);
    take(FFoldedStems);
    FItems.erase(it);
    return table;
}

// The table may come out with another name than it had: DisplayName is the wish, and both name
// fields receive the result. The cache keeps its address, so the table must not move while
// registered.
void TXlsxTableCache::AddTable(TXlsxTable& table, const TNameInUse& inUse) {
    std::u16string name = MakeUniqueName(table.DisplayName, inUse);
    table.DisplayName = name;
    table.Name = name;
    if (!Insert(std::move(name), &table)) throw EArgumentOutOfRangeException();
    // Keeps later ids from NextTableId above the one this table brought along.
    RaiseHighestId(table.Id);
}

// A name that is not registered is ignored.
void TXlsxTableCache::RemoveTable(std::u16string_view name) { Erase(name); }

bool TXlsxTableCache::ContainsTable(std::u16string_view name) const { return FItems.find(name) != FItems.end(); }

TXlsxTable* TXlsxTableCache::TryGetTable(std::u16string_view name) const {
    auto it = FItems.find(name);
    return it == FItems.end() ? nullptr : it->second;
}

// The reference is to a field of the table and lives no longer than the table does.
const TGuid& TXlsxTableCache::GetTableSheetId(std::u16string_view name) const {
    const TXlsxTable* t = TryGetTable(name);
    if (!t) TableNotFound(name);
    return t->SheetId;
}

void TXlsxTableCache::RenameTable(std::u16string_view oldName, std::u16string& newName, const TNameInUse& inUse) {
    // Taken out first so that the table's own name does not count as in use: "Sales" can become
    // "SALES" without gaining a number.
    TXlsxTable* table = Erase(oldName);
    if (!table) TableNotFound(oldName);
    newName = MakeUniqueName(newName, inUse);
    table->Name = newName;
    table->DisplayName = newName;
    Insert(newName, table);
}

std::vector<std::u16string> TXlsxTableCache::Names() const {
    std::vector<std::u16string> names;
    names.reserve(FItems.size());
    // The map's order ignores case, and the names keep the case they were registered with.
    for (const auto& [name, table] : FItems) names.push_back(name);
    return names;
}

// Each cell is allocated on its own, so the reference stays valid as the list grows.
TTableSingleCell& TTableSingleCellList::AddNew() {
    FItems.push_back(std::make_unique<TTableSingleCell>());
    return *FItems.back();
}

const TTableSingleCell& TTableSingleCellList::operator[](int32_t index) const {
    if (index < 0 || index >= Count()) throw EArgumentOutOfRangeException();
    return *FItems[static_cast<size_t>(index)];
}

} // namespace tabulo
