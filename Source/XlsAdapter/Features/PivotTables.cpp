/*
 * Keeps the ranges and names held in pivot parts in step with edits of the workbook, and looks up
 * caches, tables and their typed records. An edit enters at one of the two lists, which calls the
 * matching hook on each record of each pivot. Records kept as text inherit empty hooks, a cache
 * source passes the call to its worksheet source and consolidation sets, and a location handles
 * its own range. Insertions, deletions and moves end in ShiftRef or MoveRef, which convert the
 * stored 1-based range to the edit's 0-based cells and back.
 */
#include "Source/XlsAdapter/Features/PivotTables.h"

#include <algorithm>

#include "Source/Core/Foundation/AsciiText.h"
#include "Source/Core/Foundation/Dictionaries.h"
#include "Source/Core/Foundation/Errors.h"
#include "Source/XlsAdapter/Model/ExcelRange.h"

namespace tabulo {

namespace {

// A 1-based range of a pivot part after rows or columns of the 0-based block were inserted or
// (negative counts) deleted; none when a deletion takes all of it.
void ShiftRef(TXlsCellRange& ref, const TXlsCellRange& range, int32_t rowCount, int32_t colCount) {
    // A range that is already null stays null, so one lost to an earlier deletion is not brought
    // back by a later insertion.
    if (!ref.HasValue) return;
    TExcelRange r(ref.Top - 1, ref.Bottom - 1, ref.Left - 1, ref.Right - 1);
    if (rowCount < 0 || colCount < 0) {
        // A count of -n deletes n blocks as high as the range, the first being the range itself:
        // rows 2..3 with rowCount -2 give 3 + (2 - 1) * 2 = 5, so rows 2..5 go. On an axis whose
        // count is not negative the factor is 0 and the edge stays that of the range. The 64-bit
        // product keeps a large count from overflowing.
        const int64_t bottom = range.Bottom + int64_t(std::max(-rowCount, 1) - 1) * range.RowCount();
        const int64_t right = range.Right + int64_t(std::max(-colCount, 1) - 1) * range.ColCount();
        // Containment has to hold on both axes; a range that sticks out on any side is left to
        // ShiftForInsert below.
        if (r.FirstRow >= range.Top && r.FirstCol >= range.Left && r.LastRow <= bottom && r.LastCol <= right) {
            ref = TXlsCellRange::Null();
            return;
        }
    }
    r.ShiftForInsert(range, rowCount, colCount);
    // Bounds that crossed during the shift mean nothing is left. Create takes top, left, bottom,
    // right, whereas the TExcelRange above was built with both rows first and then both columns.
    ref = r.LastRow < r.FirstRow || r.LastCol < r.FirstCol
              ? TXlsCellRange::Null()
              : TXlsCellRange::Create(r.FirstRow + 1, r.FirstCol + 1, r.LastRow + 1, r.LastCol + 1);
}

// One axis of a move: both bounds by the offset, inside 0..maxIndex or the adapter error.
void MoveAxis(int32_t& first, int32_t& last, int64_t offset, int32_t maxIndex, TXlsErr error, int32_t limit) {
    // The sums are 64-bit so that a far destination is caught by the checks instead of wrapping.
    // As first <= last, testing the low end against 0 and the high end against maxIndex covers
    // both bounds. The error reports the offending position 1-based, hence the + 1.
    const int64_t f = first + offset, l = last + offset;
    if (f < 0) XlsMessages::RaiseError(error, {f + 1, limit});
    if (l > maxIndex) XlsMessages::RaiseError(error, {l + 1, limit});
    first = static_cast<int32_t>(f);
    last = static_cast<int32_t>(l);
}

// A 1-based range that lies inside the moved 0-based cells goes with them.
void MoveRef(TXlsCellRange& ref, const TXlsCellRange& range, int32_t destRow, int32_t destCol) {
    if (!ref.HasValue) return;
    TXlsCellRange r = ref.Dec();
    // A range only partly inside the moved block stays where it is. For one fully inside, with
    // block rows 2..5 moved to row 10, the offset is 8: a stored 4..5 is 3..4 here, becomes 11..12
    // and is stored as 12..13.
    if (r.Top < range.Top || r.Bottom > range.Bottom || r.Left < range.Left || r.Right > range.Right) return;
    // Both axes are checked before the range changes, so that a failure leaves it as it was.
    MoveAxis(r.Top, r.Bottom, int64_t(destRow) - range.Top, TbuConsts::MaxRowIndex, TXlsErr::TooManyRows,
             TbuConsts::MaxRowCount);
    MoveAxis(r.Left, r.Right, int64_t(destCol) - range.Left, TbuConsts::MaxColumnIndex, TXlsErr::TooManyColumns,
             TbuConsts::MaxColumnCount);
    ref = r.Inc();
}

// Each record of each pivot of a list, in order.
template <class Items, class F> void ForEachRecord(Items& items, F&& f) {
    for (auto& pivot : items)
        for (auto& record : pivot->Records) f(*record);
}

} // namespace

void TWorksheetSource::ArrangeInsertRange(std::u16string_view sheet, const TXlsCellRange& range, int32_t rowCount,
                                          int32_t colCount) {
    // A source without a sheet name follows no edit, even when the name passed in is empty too.
    if (!Sheet.empty() && AsciiEqualsIgnoreCase(Sheet, sheet)) ShiftRef(Ref, range, rowCount, colCount);
}

void TWorksheetSource::ArrangeMoveRange(std::u16string_view sheet, const TXlsCellRange& range, int32_t destRow,
                                        int32_t destCol) {
    if (!Sheet.empty() && AsciiEqualsIgnoreCase(Sheet, sheet)) MoveRef(Ref, range, destRow, destCol);
}

void TWorksheetSource::RenameTable(std::u16string_view oldName, std::u16string_view newName) {
    // The first test keeps a source that has no name, and is given by its range instead, from
    // matching an empty old name.
    if (!Name.empty() && TTbuIStringComparer::OrdinalIgnoreCase().CompareText(Name, oldName) == 0) Name = newName;
}

// Visits the direct worksheet source and then that of each consolidation range set, skipping
// absent ones. Each source compares its own sheet name, so one edit may move some sets of a
// consolidation and leave the others.
template <class F> void TCacheSourceRecord::ForEachSource(F&& f) {
    if (WorksheetSource) f(*WorksheetSource);
    if (Consolidation)
        for (auto& set : Consolidation->RangeSets)
            if (set->Source) f(*set->Source);
}

void TCacheSourceRecord::ArrangeInsertRange(std::u16string_view sheet, const TXlsCellRange& range, int32_t rowCount,
                                            int32_t colCount) {
    ForEachSource([&](TWorksheetSource& s) { s.ArrangeInsertRange(sheet, range, rowCount, colCount); });
}

void TCacheSourceRecord::ArrangeMoveRange(std::u16string_view sheet, const TXlsCellRange& range, int32_t destRow,
                                          int32_t destCol) {
    ForEachSource([&](TWorksheetSource& s) { s.ArrangeMoveRange(sheet, range, destRow, destCol); });
}

void TCacheSourceRecord::RenameTable(std::u16string_view oldName, std::u16string_view newName) {
    ForEachSource([&](TWorksheetSource& s) { s.RenameTable(oldName, newName); });
}

// The sheet name is ignored, which is why the table list can pass an empty one.
void TXlsxPivotLocationRecord::ArrangeInsertRange(std::u16string_view, const TXlsCellRange& range, int32_t rowCount,
                                                  int32_t colCount) {
    ShiftRef(Ref, range, rowCount, colCount);
}

void TXlsxPivotLocationRecord::ArrangeMoveRange(std::u16string_view, const TXlsCellRange& range, int32_t destRow,
                                                int32_t destCol) {
    MoveRef(Ref, range, destRow, destCol);
}

void TXlsxPivotCacheList::InsertRange(std::u16string_view sheet, const TXlsCellRange& range, int32_t rowCount,
                                      int32_t colCount) {
    ForEachRecord(FItems, [&](TXlsxPivotRecord& r) { r.ArrangeInsertRange(sheet, range, rowCount, colCount); });
}

void TXlsxPivotCacheList::MoveRange(std::u16string_view sheet, const TXlsCellRange& range, int32_t destRow,
                                    int32_t destCol) {
    ForEachRecord(FItems, [&](TXlsxPivotRecord& r) { r.ArrangeMoveRange(sheet, range, destRow, destCol); });
}

void TXlsxPivotCacheList::RenameTable(std::u16string_view oldName, std::u16string_view newName) {
    ForEachRecord(FItems, [&](TXlsxPivotRecord& r) { r.RenameTable(oldName, newName); });
}

// The table list is its own sheet's: its records need no sheet name.
void TXlsxPivotTableList::InsertRange(const TXlsCellRange& range, int32_t rowCount, int32_t colCount) {
    ForEachRecord(FItems, [&](TXlsxPivotRecord& r) { r.ArrangeInsertRange({}, range, rowCount, colCount); });
}

void TXlsxPivotTableList::MoveRange(const TXlsCellRange& range, int32_t destRow, int32_t destCol) {
    ForEachRecord(FItems, [&](TXlsxPivotRecord& r) { r.ArrangeMoveRange({}, range, destRow, destCol); });
}

// A location inherits the empty rename hook and is left unchanged; only a record type that
// overrides the hook reacts.
void TXlsxPivotTableList::RenameTable(std::u16string_view oldName, std::u16string_view newName) {
    ForEachRecord(FItems, [&](TXlsxPivotRecord& r) { r.RenameTable(oldName, newName); });
}

// The first record of the typed class wins; a source kept as text fails the cast and is passed
// over.
const TCacheSourceRecord* TXlsxPivotCache::Source() const {
    for (const auto& r : Records)
        if (auto* s = dynamic_cast<const TCacheSourceRecord*>(r.get())) return s;
    return nullptr;
}

const TXlsxPivotLocationRecord* TXlsxPivotTable::Location() const {
    for (const auto& r : Records)
        if (auto* l = dynamic_cast<const TXlsxPivotLocationRecord*>(r.get())) return l;
    return nullptr;
}

std::u16string TXlsxPivotTable::Name() const {
    // Only an attribute without a namespace counts, so a prefixed one with the same local name is
    // not taken for the table's name.
    for (const auto& a : Attributes)
        if (a.LocalName == u"name" && a.NamespaceUri.empty()) return a.Value;
    return {};
}

void TXlsxPivotCacheList::Add(std::unique_ptr<TXlsxPivotCache> cache) {
    // The look-up entry is made first because the move below empties the pointer. The map holds
    // plain pointers into objects owned by FItems, which stay put when the vector grows. The id is
    // read once here, so CacheId must be set before the cache is added.
    FById.insert_or_assign(cache->CacheId, cache.get());
    FItems.push_back(std::move(cache));
}

TXlsxPivotCache* TXlsxPivotCacheList::FindById(int64_t id) const {
    auto it = FById.find(id);
    return it == FById.end() ? nullptr : it->second;
}

const TXlsxPivotCache& TXlsxPivotCacheList::GetItem(int32_t index) const {
    if (index < 0 || index >= Count()) throw EArgumentOutOfRangeException();
    return *FItems[static_cast<size_t>(index)];
}

// The table lives on the heap behind its pointer, so the returned reference stays valid when later
// calls grow the list.
TXlsxPivotTable& TXlsxPivotTableList::AddNew() {
    FItems.push_back(std::make_unique<TXlsxPivotTable>());
    return *FItems.back();
}

const TXlsxPivotTable& TXlsxPivotTableList::GetItem(int32_t index) const {
    if (index < 0 || index >= Count()) throw EArgumentOutOfRangeException();
    return *FItems[static_cast<size_t>(index)];
}

} // namespace tabulo
