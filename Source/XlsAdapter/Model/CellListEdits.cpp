// Inserting, deleting, moving, copying and clearing blocks of cells of a sheet.
#include <algorithm>
#include <utility>
#include <vector>

#include "Source/Core/Foundation/ErrorCodes.h"
#include "Source/Core/Foundation/MessageTables.h"
#include "Source/Core/Values/CellAddress.h"
#include "Source/XlsAdapter/Formulas/FormulaRecord.h"
#include "Source/XlsAdapter/Formulas/ReferenceShift.h"
#include "Source/XlsAdapter/Formulas/SharedFormulas.h"
#include "Source/XlsAdapter/Model/CellList.h"

namespace tabulo {

// ---- row table ----

void TRowTable::InsertEmpty(size_t at, size_t count, TFormulaCache* formulaCache) {
    // Nothing is appended for a position at or past the end: rows down there do not exist and need
    // no moving.
    if (count == 0 || at >= FSize) return;
    const size_t oldSize = FSize;
    for (size_t i = 0; i < count; ++i) emplace_back(0, formulaCache);
    // The entries move from the last one down, so that none lands on an entry still waiting to
    // move. With 3 entries, at 1 and count 2, entry 2 goes to 4 and entry 1 to 3; the loop below
    // then puts fresh entries at 1 and 2, so no moved-from entry stays in use.
    for (size_t i = oldSize; i-- > at;) (*this)[i + count] = std::move((*this)[i]);
    for (size_t i = at; i < at + count; ++i) (*this)[i] = TEntry(0, formulaCache);
}

void TRowTable::Erase(size_t at, size_t count) {
    if (at >= FSize) return;
    // Cutting count to the entries left keeps the loops and the pops below inside the table, so
    // callers may pass more rows than exist.
    count = std::min(count, FSize - at);
    for (size_t i = at; i < at + count; ++i) (*this)[i].Clear();
    // Upwards this time, because each target lies below its source. With 5 entries, at 1 and count
    // 2, entries 3 and 4 go to 1 and 2, and the two entries left over at the end are popped.
    for (size_t i = at + count; i < FSize; ++i) (*this)[i - count] = std::move((*this)[i]);
    for (size_t i = 0; i < count; ++i) pop_back();
}

namespace {

// Decides in the edits below whether whole row entries are handled, ROW records included, or only
// the slots of a band of columns.
bool CoversWholeRows(const TXlsCellRange& r) { return r.Left <= 0 && r.Right >= TbuConsts::MaxColumnIndex; }

// A formula record follows its slot: its own position, and the area its array or data table
// covers when it is the first cell of one.
void PlaceFormula(const TCell& cell, int32_t row, int32_t col) {
    // A slot without a record, or with a record of another kind, gives null here and needs no
    // placing, so callers may pass any slot.
    auto* f = dynamic_cast<TFormulaRecord*>(cell.GetRecord());
    if (!f) return;
    // The distance is taken before the record's position is overwritten, since the array and table
    // areas shift by it. A formula moved from row 4 to row 10 with an array over rows 4 to 6 has
    // dr 6, and the array then covers rows 10 to 12.
    const int32_t dr = row - f->Row, dc = col - f->Column;
    f->Row = row;
    f->Column = col;
    if (dr == 0 && dc == 0) return;
    if (TArrayRecord* a = f->GetArrayRecord()) {
        a->FirstRow += dr, a->LastRow += dr;
        a->FirstColumn += dc, a->LastColumn += dc;
    }
    if (TTableRecord* t = f->GetTableRecord()) {
        t->FirstRow += dr, t->LastRow += dr;
        t->FirstColumn += dc, t->LastColumn += dc;
    }
}

// The slots of a row from the first column on, up to the last; as an index range.
void SlotSpan(const TBaseRowColRecordList& row, int32_t first, int32_t last, int32_t& from, int32_t& to) {
    // Find gives the slot's index, or the index where the column would be inserted. For slots in
    // columns 2, 5 and 9, asking for 3 to 8 gives from 1 and to 1. Asking for 6 to 8 gives from 2
    // and to 1: from greater than to means no slot, as in an empty row (0 and -1), and callers'
    // loops then do nothing.
    row.Find(first, from);
    int32_t end;
    // A missing last column gives the index of the first slot past it, so one step back is the
    // last slot inside.
    if (!row.Find(last, end)) --end;
    to = end;
}

} // namespace

int32_t TCellList::LastColumnInRows(int32_t first, int32_t last) const {
    int32_t result = -1;
    for (int32_t r = std::max(first, 0); r <= std::min(last, Count() - 1); ++r) {
        const TCellAndRowRecordList& row = FRows[static_cast<size_t>(r)];
        // A row's slots are in column order, so its last slot holds its largest column.
        if (row.Count() > 0) result = std::max(result, row[row.Count() - 1].GetCol());
    }
    return result;
}

int32_t TCellList::LastRowInColumns(int32_t first, int32_t last) const {
    for (int32_t r = Count() - 1; r >= 0; --r) {
        const TCellAndRowRecordList& row = FRows[static_cast<size_t>(r)];
        // A ROW record belongs to no column, so it counts only when the columns asked for span the
        // whole grid.
        if (CoversWholeRows(TXlsCellRange::Create(0, first, 0, last)) && row.RowRecord) return r;
        int32_t from, to;
        SlotSpan(row, first, last, from, to);
        if (from <= to) return r;
    }
    return -1;
}

void TCellList::InsertRange(const TXlsCellRange& range, int32_t rowCount, int32_t colCount) {
    if (rowCount > 0) {
        // Rows to open up: a range over rows 2 to 4 with rowCount 2 gives 6. A positive rowCount
        // settles the call, and colCount is then not looked at.
        const int32_t n = rowCount * (range.Bottom - range.Top + 1);
        if (range.Top >= Count()) return;
        if (CoversWholeRows(range)) {
            FRows.InsertEmpty(static_cast<size_t>(range.Top), static_cast<size_t>(n), FFormulaCache.get());
            // The entries have moved but their formula records still carry the old rows. The new
            // rows before this point are empty.
            for (int32_t r = range.Top + n; r < Count(); ++r) {
                TCellAndRowRecordList& row = FRows[static_cast<size_t>(r)];
                for (int32_t i = 0; i < row.Count(); ++i)
                    if (row[i].IsFormulaLike()) PlaceFormula(row[i], r, row[i].GetCol());
            }
            return;
        }
        // A band: the slots of its columns move down, from the last row up.
        for (int32_t r = Count() - 1; r >= range.Top; --r) {
            int32_t from, to;
            SlotSpan(FRows[static_cast<size_t>(r)], range.Left, range.Right, from, to);
            // Extract closes the gap behind it, so going backwards keeps the indexes still to come
            // valid.
            for (int32_t i = to; i >= from; --i) {
                // The row is looked up again for each slot: RowForWrite below may add rows, and
                // the table's first block can move its entries when it grows, which would leave a
                // kept reference dangling.
                TCell cell = FRows[static_cast<size_t>(r)].Extract(i);
                PlaceFormula(cell, r + n, cell.GetCol());
                RowForWrite(r + n).AddOrReplace(cell);
            }
        }
        return;
    }
    if (colCount > 0) {
        const int32_t n = colCount * (range.Right - range.Left + 1);
        for (int32_t r = range.Top; r <= std::min(range.Bottom, Count() - 1); ++r) {
            TCellAndRowRecordList& row = FRows[static_cast<size_t>(r)];
            int32_t from;
            // When no cell stands in the left column, from is the first slot to the right of it,
            // or the row's count when there is none.
            row.Find(range.Left, from);
            // From the last slot back; every slot moves by the same amount, so the order holds.
            for (int32_t i = row.Count() - 1; i >= from; --i) {
                const TCell moved = row[i].ShiftColumn(n);
                PlaceFormula(moved, r, moved.GetCol());
                row.SetItem(i, moved);
            }
        }
    }
}

void TCellList::DeleteRange(const TXlsCellRange& range, int32_t rowCount, int32_t colCount) {
    if (rowCount > 0) {
        const int32_t n = rowCount * (range.Bottom - range.Top + 1);
        if (range.Top >= Count()) return;
        if (CoversWholeRows(range)) {
            // Must run before Erase, since it compares the keep-together levels of the rows about
            // to go with that of the row above them. Its count is cut to the existing rows.
            RowsRemovedHook(range.Top, std::min(n, Count() - range.Top));
            FRows.Erase(static_cast<size_t>(range.Top), static_cast<size_t>(n));
            for (int32_t r = range.Top; r < Count(); ++r) {
                TCellAndRowRecordList& row = FRows[static_cast<size_t>(r)];
                for (int32_t i = 0; i < row.Count(); ++i)
                    if (row[i].IsFormulaLike()) PlaceFormula(row[i], r, row[i].GetCol());
            }
            return;
        }
        // The band is emptied over all n rows first. For rows 2 to 3 and rowCount 1, n is 2: rows
        // 2 and 3 lose their cells, then row 4 moves to 2 and row 5 to 3.
        for (int32_t r = range.Top; r < std::min(range.Top + n, Count()); ++r) {
            int32_t from, to;
            SlotSpan(FRows[static_cast<size_t>(r)], range.Left, range.Right, from, to);
            for (int32_t i = to; i >= from; --i) FRows[static_cast<size_t>(r)].Delete(i);
        }
        // Downwards, so that row r - n has already lost or passed on its cells of the band. That
        // row exists, as r - n is at least range.Top, so it is indexed directly.
        for (int32_t r = range.Top + n; r < Count(); ++r) {
            int32_t from, to;
            SlotSpan(FRows[static_cast<size_t>(r)], range.Left, range.Right, from, to);
            for (int32_t i = to; i >= from; --i) {
                TCell cell = FRows[static_cast<size_t>(r)].Extract(i);
                PlaceFormula(cell, r - n, cell.GetCol());
                FRows[static_cast<size_t>(r - n)].AddOrReplace(cell);
            }
        }
        return;
    }
    if (colCount > 0) {
        const int32_t n = colCount * (range.Right - range.Left + 1);
        for (int32_t r = range.Top; r <= std::min(range.Bottom, Count() - 1); ++r) {
            TCellAndRowRecordList& row = FRows[static_cast<size_t>(r)];
            int32_t from, to;
            // The deleted band is n columns wide, not just the range: columns 3 to 4 with colCount
            // 2 clear 3 to 6, and a cell in column 7 lands in 3.
            SlotSpan(row, range.Left, range.Left + n - 1, from, to);
            for (int32_t i = to; i >= from; --i) row.Delete(i);
            // After the deletions, from is the index of the first slot right of the band, where
            // the shift begins.
            for (int32_t i = from; i < row.Count(); ++i) {
                const TCell moved = row[i].ShiftColumn(-n);
                PlaceFormula(moved, r, moved.GetCol());
                row.SetItem(i, moved);
            }
        }
    }
}

void TCellList::MoveRange(const TXlsCellRange& block, int32_t destRow, int32_t destCol) {
    const int32_t dr = destRow - block.Top, dc = destCol - block.Left;
    if (dr == 0 && dc == 0) return;
    // ROW records go along only for a purely vertical move of whole rows.
    const bool wholeRows = CoversWholeRows(block) && dc == 0;
    struct TTaken {
        int32_t Row;
        TCell Cell;
    };
    // Everything leaves first, so that an overlapping move never overwrites what still has to move.
    std::vector<TTaken> taken;
    // Keyed by the source row; the records are taken out of their rows, so the source rows keep
    // none.
    std::vector<std::pair<int32_t, TRecordPtr<TRowRecord>>> rowRecords;
    for (int32_t r = block.Top; r <= std::min(block.Bottom, Count() - 1); ++r) {
        TCellAndRowRecordList& row = FRows[static_cast<size_t>(r)];
        int32_t from, to;
        SlotSpan(row, block.Left, block.Right, from, to);
        // Pushed right to left and later popped from the back, a row's cells return in ascending
        // column order.
        for (int32_t i = to; i >= from; --i) taken.push_back({r, row.Extract(i)});
        if (wholeRows && row.RowRecord) rowRecords.emplace_back(r, std::move(row.RowRecord));
    }
    try {
        const TXlsCellRange dest = block.OffsetTo(destRow, destCol);
        // The block's own cells are already out, so where source and destination overlap only
        // foreign cells are deleted here.
        for (int32_t r = dest.Top; r <= std::min(dest.Bottom, Count() - 1); ++r) {
            TCellAndRowRecordList& row = FRows[static_cast<size_t>(r)];
            int32_t from, to;
            SlotSpan(row, dest.Left, dest.Right, from, to);
            for (int32_t i = to; i >= from; --i) row.Delete(i);
            if (wholeRows) row.RowRecord.reset();
        }
        while (!taken.empty()) {
            TTaken t = taken.back();
            // Popped before it is stored, so that the handler below never frees a record a row
            // already holds.
            taken.pop_back();
            const TCell moved = t.Cell.ShiftColumn(dc);
            PlaceFormula(moved, t.Row + dr, moved.GetCol());
            RowForWrite(t.Row + dr).AddOrReplace(moved);
        }
        // Comes after the destination's own ROW records were reset, and makes rows past the
        // current end where needed.
        for (auto& [r, record] : rowRecords) RowForWrite(r + dr).RowRecord = std::move(record);
    } catch (...) {
        // A slot does not free its record by itself, so those still waiting are freed by hand; the
        // ROW records are freed by their owning pointers.
        for (const TTaken& t : taken) t.Cell.FreeRecord();
        throw;
    }
}

void TCellList::CopyRange(const TXlsCellRange& block, int32_t destRow, int32_t destCol, int32_t rowCopies,
                          int32_t colCopies, int32_t copyMode, TSheetInfo* sheetInfo, bool overwrite) {
    if (copyMode == 2) return;
    const int32_t height = block.Bottom - block.Top + 1, width = block.Right - block.Left + 1;
    // Read first: a destination that overlaps the block must not feed the copies.
    struct TSource {
        int32_t Row;
        TCell Cell;
    };
    // These slots still point at the records of the source cells, so they may be used only until
    // the list is changed.
    std::vector<TSource> sources;
    std::vector<std::pair<int32_t, const TRowRecord*>> rowRecords;
    for (int32_t r = block.Top; r <= std::min(block.Bottom, Count() - 1); ++r) {
        const TCellAndRowRecordList& row = FRows[static_cast<size_t>(r)];
        int32_t from, to;
        SlotSpan(row, block.Left, block.Right, from, to);
        for (int32_t i = from; i <= to; ++i) {
            const TCell& c = row[i];
            if ((copyMode == 1 || copyMode == 3) && !c.IsFormulaLike()) continue;
            sources.push_back({r, c});
        }
        if (CoversWholeRows(block) && row.RowRecord) rowRecords.emplace_back(r, row.RowRecord.get());
    }
    std::vector<TCell> copies;
    copies.reserve(sources.size());
    std::vector<TRecordPtr<TRowRecord>> rowCopiesMade;
    // Every copy is made before the first one is placed, because clearing or replacing a
    // destination that overlaps the block may free source records. A copy count below 1 still
    // makes one copy.
    for (int32_t kr = 0; kr < std::max(rowCopies, 1); ++kr)
        for (int32_t kc = 0; kc < std::max(colCopies, 1); ++kc) {
            // Distance from the block to this copy. For rows 2 to 4 copied to row 10, the second
            // copy down has dr 10 + 3 - 2 = 11, so row 2 lands on 13.
            const int32_t dr = destRow + kr * height - block.Top, dc = destCol + kc * width - block.Left;
            try {
                for (const TSource& s : sources) {
                    TCell c = copyMode == 5 ? TCell::CreateBlank(s.Cell.GetCol(), s.Cell.GetXF()) : s.Cell.CopyFor(sheetInfo);
                    c = c.ShiftColumn(dc);
                    // Listed before the formula work, so that the handler frees it if adjusting
                    // the references raises.
                    copies.push_back(c);
                    if (auto* f = dynamic_cast<TFormulaRecord*>(c.GetRecord())) {
                        f->ClearResult();
                        // PlaceFormula moves array and table areas by the distance from the
                        // record's own position. Giving the copy the source's cell first makes
                        // that distance exactly dr and dc.
                        f->Row = s.Row;
                        f->Column = s.Cell.GetCol();
                        TReferenceShift::OffsetForCopy(f->GetTokens(), dr, dc);
                        // An array formula's expression lies in its ARRAY record, so those tokens
                        // need the same offset as the formula's own.
                        if (TArrayRecord* a = f->GetArrayRecord())
                            TReferenceShift::OffsetForCopy(a->Tokens(), dr, dc);
                        PlaceFormula(c, s.Row + dr, c.GetCol());
                    }
                }
                for (const auto& [r, record] : rowRecords)
                    rowCopiesMade.push_back(TBaseRecord::CloneAs(record, sheetInfo));
            } catch (...) {
                // No row of the list has been changed at this point, so dropping the copies is all
                // there is to undo.
                for (const TCell& c : copies) c.FreeRecord();
                throw;
            }
        }
    // Placing cannot fail half-way for lack of room: the rows are made as they are reached.
    size_t i = 0, k = 0;
    // The loops must run in the same order as those that made the copies, because i and k simply
    // count on. With 3 sources, the second copy begins at copies[3].
    for (int32_t kr = 0; kr < std::max(rowCopies, 1); ++kr)
        for (int32_t kc = 0; kc < std::max(colCopies, 1); ++kc) {
            const int32_t dr = destRow + kr * height - block.Top;
            // The copies lie side by side without overlapping, so clearing the ground for one
            // never removes another placed earlier.
            if (overwrite)
                ClearRange(TXlsCellRange::Create(destRow + kr * height, destCol + kc * width,
                                                 destRow + kr * height + height - 1, destCol + kc * width + width - 1),
                           0);
            for (const TSource& s : sources) RowForWrite(s.Row + dr).AddOrReplace(copies[i++]);
            for (const auto& rr : rowRecords) RowForWrite(rr.first + dr).RowRecord = std::move(rowCopiesMade[k++]);
        }
}

void TCellList::CopyCellsFrom(const TCellList& source, TSheetInfo* sheetInfo) {
    if (&source == this) XlsMessages::RaiseError(TXlsErr::InternalError);
    for (int32_t r = 0; r < source.Count(); ++r) {
        const TCellAndRowRecordList& from = source.FRows[static_cast<size_t>(r)];
        // Skipped rows are not created here, so trailing rows without data do not make this list
        // longer.
        if (!from.HasData()) continue;
        TCellAndRowRecordList& to = RowForWrite(r);
        to.CopyFrom(&from, sheetInfo);
        to.CopyRowRecordFrom(from, sheetInfo, true);
    }
}

void TCellList::ClearRange(const TXlsCellRange& range, int32_t what) {
    for (int32_t r = std::min(range.Bottom, Count() - 1); r >= std::max(range.Top, 0); --r) {
        TCellAndRowRecordList& row = FRows[static_cast<size_t>(r)];
        int32_t from, to;
        SlotSpan(row, range.Left, range.Right, from, to);
        // Backwards, because Delete shifts the later slots down by one.
        for (int32_t i = to; i >= from; --i) {
            const TCell c = row[i];
            if (what == 0 || (what == 2 && c.IsBlank()))
                row.Delete(i);
            else if (what == 1 && !c.IsBlank())
                row.ReplaceAt(i, TCell::CreateBlank(c.GetCol(), c.GetXF()));
            else if (what == 2)
                row.SetItem(i, c.WithXF(0));
        }
    }
}

} // namespace tabulo
