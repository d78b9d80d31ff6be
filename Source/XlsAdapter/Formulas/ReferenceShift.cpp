/*
 * Rewrites cell references, the masters of array formulas and data tables, and defined-name
 * indexes inside parsed token lists when cells are inserted, deleted, moved or copied, or names
 * are deleted. Shifts and moves resolve a stored coordinate against the formula's old base, change
 * it in 64-bit sheet coordinates and store it again for the new base. A reference whose cells are
 * lost or leave the sheet becomes #REF!, while a master in that position raises an error.
 * TShiftScope decides which tokens take part, and MayReach tells beforehand whether a shift could
 * matter.
 */
#include "Source/XlsAdapter/Formulas/ReferenceShift.h"

#include <algorithm>
#include <climits>

#include "Source/Core/Formulas/AttributeTokens.h"
#include "Source/Core/Formulas/DataTokens.h"
#include "Source/Core/Foundation/ErrorCodes.h"
#include "Source/Core/Foundation/MessageTables.h"
#include "Source/Core/Formulas/RefTokens.h"
#include "Source/Core/Foundation/Errors.h"
#include "Source/XlsAdapter/Model/DeletedRanges.h"

namespace tabulo {

namespace {

constexpr int32_t MaxRow = TbuConsts::MaxRowIndex;
constexpr int32_t MaxCol = TbuConsts::MaxColumnIndex;

bool Inside(int64_t v, int32_t first, int32_t last) {
    return v >= first && v <= last;
}

// What a coordinate stores once its cell is known: an offset from the new base for the relative
// parts of the N forms, the cell itself otherwise.
int32_t StoreRow(const TBaseRefToken& t, bool abs, int64_t row, const TShiftBase& b) {
    // With the new base at row 10 and the target at row 12, a relative part stores the offset 2
    // and an absolute part stores 12.
    if (t.IsRelativeMode() && !abs) return WrapRowOffset(row - b.NewRow, false, GridFormatModel);
    return static_cast<int32_t>(row);
}
int32_t StoreCol(const TBaseRefToken& t, bool abs, int64_t col, const TShiftBase& b) {
    if (t.IsRelativeMode() && !abs) return WrapColumnOffset(col - b.NewCol, false, GridFormatModel);
    return static_cast<int32_t>(col);
}

// One static object, because its address is a signal: the scoped InsertInTokens and MoveInTokens
// compare against it and keep the memory areas when the call came from an overload without a
// scope.
const TShiftScope& OwnSheetOnly() {
    static const TShiftScope scope;
    return scope;
}

// The tokens that name a cell or area of the edited sheet.
template <typename F> void ForEachSheetRef(const TParsedTokenList& tokens, const TShiftScope& scope, F&& f) {
    for (const auto& p : tokens.Tokens()) {
        TBaseParsedToken* tok = p.get();
        if (!tok || tok->IsShared()) continue;
        // Tokens with an EXTERNSHEET index take part only if the scope's callback says that entry
        // names the edited sheet; without a callback they are passed over. PlainRefs governs the
        // other tokens.
        if (dynamic_cast<TRef3dToken*>(tok) || dynamic_cast<TArea3dToken*>(tok)) {
            if (!scope.NamesEditedSheet || !scope.NamesEditedSheet(tok->GetExternSheet())) continue;
        } else if (!scope.PlainRefs) {
            continue;
        }
        auto* ref = dynamic_cast<TBaseRefToken*>(tok);
        if (!ref || ref->IsRefError()) continue;
        f(*ref);
    }
}

// Shifts one cell coordinate; false when it falls into the deleted block or off the sheet.
bool ShiftCell(int64_t& v, int32_t start, int64_t n, int32_t max) {
    // A negative n deletes the cells start to start - n - 1. With start 5 and n -2, coordinates 5
    // and 6 are lost and 7 becomes 5. This test must precede the shift, or 5 would turn into 3 and
    // pass for a valid cell.
    if (n < 0 && v >= start && v < start - n) return false;
    if (v < start) return true;
    v += n;
    return v >= 0 && v <= max;
}

// Shifts an area's span; false when the area becomes #REF!. A span that reaches the sheet's end
// keeps it (whole rows and columns stay whole).
bool ShiftSpan(int64_t& first, int64_t& last, const TXlsCellRange& range, int32_t count, bool rows) {
    const int32_t start = rows ? range.Top : range.Left;
    const int32_t max = rows ? MaxRow : MaxCol;
    const int64_t size = rows ? int64_t(range.Bottom) - range.Top + 1 : int64_t(range.Right) - range.Left + 1;
    const int64_t n = int64_t(count) * size;
    if (n > 0) {
        // Inserting rows 4..5 once gives n = 2: a span 3..9 grows to 3..11, and 4..9 moves to
        // 6..11. A last edge equal to max stays, but a first edge pushed past max still fails.
        if (first >= start) first += n;
        if (last >= start && last < max) last += n;
        return first <= max && last <= max;
    }
    // The deletion rule of areas, on a plain copy holding the resolved corners.
    auto clamp = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    TAreaToken tmp(0x25, clamp(first), 0, true, true, clamp(last), 0, true, true);
    if (rows)
        tmp.DeleteRowsInArea(0, count, range);
    else {
        // For columns the span is copied into the column fields for the call and back afterwards,
        // so the lines below read the result from the row fields in both cases.
        tmp.Col1 = tmp.Row1;
        tmp.Col2 = tmp.Row2;
        tmp.DeleteColumnsInArea(0, count, range);
        tmp.Row1 = tmp.Col1;
        tmp.Row2 = tmp.Col2;
    }
    if (tmp.IsRefError()) return false;
    first = tmp.Row1;
    last = tmp.Row2;
    return true;
}


// A memory area only caches what its operand gave; once cells move it would lie.
void DropMemAreas(TParsedTokenList& tokens) {
    // Walks backwards so that a deletion does not shift the indexes still to visit. The list's
    // walk position changes along the way.
    for (int32_t i = tokens.Count() - 1; i >= 0; --i) {
        const TBaseParsedToken* tok = tokens.Tokens()[static_cast<size_t>(i)].get();
        if (!tok || tok->GetBaseId() != 0x26) continue;
        tokens.SetPosition(i);
        tokens.DeleteAtPosition();
    }
}

// The master cell of an array formula or a data table, for the cells that point at it.
template <typename F> void ForEachMaster(const TParsedTokenList& tokens, F&& f) {
    for (const auto& p : tokens.Tokens()) {
        if (auto* exp = dynamic_cast<TExp_Token*>(p.get()))
            f(exp->Row, exp->Col);
        else if (auto* tbl = dynamic_cast<TTableToken*>(p.get()))
            f(tbl->Row, tbl->Col);
    }
}

[[noreturn]] void RaisePartOfArray() { XlsMessages::RaiseError(TXlsErr::CantChangePartOfArrayFormula); }

} // namespace

void TReferenceShift::InsertInTokens(TParsedTokenList& tokens, const TXlsCellRange& range, int32_t rowCount,
                                     int32_t colCount, const TShiftBase& b) {
    InsertInTokens(tokens, range, rowCount, colCount, b, OwnSheetOnly());
}

void TReferenceShift::MoveInTokens(TParsedTokenList& tokens, const TXlsCellRange& block, int32_t destRow,
                                   int32_t destCol, const TShiftBase& b) {
    MoveInTokens(tokens, block, destRow, destCol, b, OwnSheetOnly());
}

// Counts are multiples of the range's own size, and negative ones delete: rows 4..5 with rowCount
// 3 push what lies below down by 6. rowCount acts on references within the range's columns,
// colCount on those within its rows.
void TReferenceShift::InsertInTokens(TParsedTokenList& tokens, const TXlsCellRange& range, int32_t rowCount,
                                     int32_t colCount, const TShiftBase& b, const TShiftScope& scope) {
    if (rowCount == 0 && colCount == 0) return;
    if (&scope != &OwnSheetOnly()) DropMemAreas(tokens);
    const int64_t height = int64_t(range.Bottom) - range.Top + 1;
    const int64_t width = int64_t(range.Right) - range.Left + 1;
    // Masters go before the references, so an error raised here leaves the references untouched,
    // though memory areas may already be gone.
    if (scope.Masters && scope.PlainRefs)
        ForEachMaster(tokens, [&](int32_t& row, int32_t& col) {
            int64_t r = row, c = col;
            bool ok = true;
            if (rowCount != 0 && Inside(c, range.Left, range.Right))
                ok = ShiftCell(r, range.Top, rowCount * height, MaxRow);
            // row still holds the value from before the row shift, so both directions are judged
            // by where the master stood. The areas and cells below save their old rows for the
            // same reason.
            if (ok && colCount != 0 && Inside(row, range.Top, range.Bottom))
                ok = ShiftCell(c, range.Left, colCount * width, MaxCol);
            if (!ok) RaisePartOfArray();
            row = static_cast<int32_t>(r);
            col = static_cast<int32_t>(c);
        });
    ForEachSheetRef(tokens, scope, [&](TBaseRefToken& ref) {
        if (auto* a = dynamic_cast<TAreaToken*>(&ref)) {
            int64_t r1 = a->GetRow1(b.OldRow), r2 = a->GetRow2(b.OldRow);
            int64_t c1 = a->GetCol1(b.OldCol), c2 = a->GetCol2(b.OldCol);
            const int64_t r1Was = r1, r2Was = r2;
            bool ok = true;
            // Both column edges must lie within the range. An area over columns 3..6 is not
            // shifted by rows inserted across columns 2..4, since only part of its cells would
            // move.
            if (rowCount != 0 && Inside(c1, range.Left, range.Right) && Inside(c2, range.Left, range.Right))
                ok = ShiftSpan(r1, r2, range, rowCount, true);
            if (ok && colCount != 0 && Inside(r1Was, range.Top, range.Bottom) &&
                Inside(r2Was, range.Top, range.Bottom))
                ok = ShiftSpan(c1, c2, range, colCount, false);
            if (!ok) {
                a->ToRefError();
                return;
            }
            // Runs even when nothing was shifted, because the base may have changed. If the
            // formula goes from row 10 to 12 and points at row 3, its relative offset of -7 has to
            // become -9.
            a->Row1 = StoreRow(*a, a->Row1Abs, r1, b);
            a->Row2 = StoreRow(*a, a->Row2Abs, r2, b);
            a->Col1 = StoreCol(*a, a->Col1Abs, c1, b);
            a->Col2 = StoreCol(*a, a->Col2Abs, c2, b);
            return;
        }
        auto* t = dynamic_cast<TRefToken*>(&ref);
        if (!t) return;
        int64_t r = t->GetRow(b.OldRow), c = t->GetCol(b.OldCol);
        const int64_t rWas = r;
        bool ok = true;
        if (rowCount != 0 && Inside(c, range.Left, range.Right))
            ok = ShiftCell(r, range.Top, rowCount * height, MaxRow);
        if (ok && colCount != 0 && Inside(rWas, range.Top, range.Bottom))
            ok = ShiftCell(c, range.Left, colCount * width, MaxCol);
        if (!ok) {
            t->ToRefError();
            return;
        }
        t->Row = StoreRow(*t, t->RowAbs, r, b);
        t->Col = StoreCol(*t, t->ColAbs, c, b);
    });
}

// A reference lying entirely in block moves with the cells. One entirely in the destination but
// not in block pointed at cells being overwritten and becomes #REF!. Areas only partly in either
// keep their corners, but their relative offsets are still restated for the new base.
void TReferenceShift::MoveInTokens(TParsedTokenList& tokens, const TXlsCellRange& block, int32_t destRow,
                                   int32_t destCol, const TShiftBase& b, const TShiftScope& scope) {
    if (&scope != &OwnSheetOnly()) DropMemAreas(tokens);
    const int64_t dr = int64_t(destRow) - block.Top, dc = int64_t(destCol) - block.Left;
    const TXlsCellRange dest = TXlsCellRange::Create(
        destRow, destCol, static_cast<int32_t>(block.Bottom + dr), static_cast<int32_t>(block.Right + dc));
    auto in = [](const TXlsCellRange& g, int64_t r1, int64_t c1, int64_t r2, int64_t c2) {
        return Inside(r1, g.Top, g.Bottom) && Inside(r2, g.Top, g.Bottom) && Inside(c1, g.Left, g.Right) &&
               Inside(c2, g.Left, g.Right);
    };
    auto onSheet = [](int64_t r, int64_t c) { return Inside(r, 0, MaxRow) && Inside(c, 0, MaxCol); };
    if (scope.Masters && scope.PlainRefs)
        ForEachMaster(tokens, [&](int32_t& row, int32_t& col) {
            // The block is tested before the destination because the two may overlap. With rows
            // 2..4 moved to 3..5, a master at row 3 lies in both and must follow to row 4, not
            // count as overwritten.
            if (in(block, row, col, row, col)) {
                if (!onSheet(row + dr, col + dc)) RaisePartOfArray();
                row = static_cast<int32_t>(row + dr);
                col = static_cast<int32_t>(col + dc);
            } else if (in(dest, row, col, row, col)) {
                RaisePartOfArray();
            }
        });
    ForEachSheetRef(tokens, scope, [&](TBaseRefToken& ref) {
        int64_t r1, c1, r2, c2;
        auto* a = dynamic_cast<TAreaToken*>(&ref);
        auto* t = a ? nullptr : dynamic_cast<TRefToken*>(&ref);
        if (a) {
            r1 = a->GetRow1(b.OldRow), r2 = a->GetRow2(b.OldRow), c1 = a->GetCol1(b.OldCol),
            c2 = a->GetCol2(b.OldCol);
        } else if (t) {
            r1 = r2 = t->GetRow(b.OldRow), c1 = c2 = t->GetCol(b.OldCol);
        } else {
            return;
        }
        if (in(block, r1, c1, r2, c2)) {
            r1 += dr, r2 += dr, c1 += dc, c2 += dc;
            if (!onSheet(r1, c1) || !onSheet(r2, c2)) {
                ref.ToRefError();
                return;
            }
        } else if (in(dest, r1, c1, r2, c2)) {
            ref.ToRefError();
            return;
        }
        if (a) {
            a->Row1 = StoreRow(*a, a->Row1Abs, r1, b);
            a->Row2 = StoreRow(*a, a->Row2Abs, r2, b);
            a->Col1 = StoreCol(*a, a->Col1Abs, c1, b);
            a->Col2 = StoreCol(*a, a->Col2Abs, c2, b);
        } else {
            t->Row = StoreRow(*t, t->RowAbs, r1, b);
            t->Col = StoreCol(*t, t->ColAbs, c1, b);
        }
    });
}

// A cautious check: true can be a false alarm. Masters in scope count wherever they point, and so
// do memory areas, which a scoped shift would drop. Only the old base is read, so false says
// nothing about a formula whose own cell moves.
bool TReferenceShift::MayReach(const TParsedTokenList& tokens, const TXlsCellRange& range, int32_t rowCount,
                               int32_t colCount, const TShiftBase& b, const TShiftScope& scope) {
    bool reach = false;
    if (scope.Masters && scope.PlainRefs) ForEachMaster(tokens, [&](int32_t&, int32_t&) { reach = true; });
    if (reach) return true;
    for (const auto& p : tokens.Tokens())
        if (p && p->GetBaseId() == 0x26) return true;
    ForEachSheetRef(tokens, scope, [&](TBaseRefToken& ref) {
        if (reach) return;
        int64_t r1, r2, c1, c2;
        if (auto* a = dynamic_cast<TAreaToken*>(&ref)) {
            r1 = a->GetRow1(b.OldRow), r2 = a->GetRow2(b.OldRow), c1 = a->GetCol1(b.OldCol), c2 = a->GetCol2(b.OldCol);
        } else if (auto* t = dynamic_cast<TRefToken*>(&ref)) {
            r1 = r2 = t->GetRow(b.OldRow), c1 = c2 = t->GetCol(b.OldCol);
        } else {
            reach = true;
            return;
        }
        const int64_t loR = std::min(r1, r2), hiR = std::max(r1, r2);
        const int64_t loC = std::min(c1, c2), hiC = std::max(c1, c2);
        bool skip = false;
        // A row shift can touch whatever ends at range.Top or lower, so only references above it
        // or wholly beside the range are skipped. For rows 4..5, one ending at row 3 is skipped
        // and one at row 10 counts. With both counts nonzero nothing is skipped.
        if (colCount == 0) skip = hiR < range.Top || hiC < range.Left || loC > range.Right;
        else if (rowCount == 0) skip = hiC < range.Left || hiR < range.Top || loR > range.Bottom;
        if (!skip) reach = true;
    });
    return reach;
}

// Moves relative parts by the offset and leaves absolute ones, whichever sheet a reference names,
// as no scope is consulted. A relative row 3 with rowOffset -5 would land on -2, so that reference
// becomes #REF!.
void TReferenceShift::OffsetForCopy(TParsedTokenList& tokens, int32_t rowOffset, int32_t colOffset) {
    if (rowOffset == 0 && colOffset == 0) return;
    DropMemAreas(tokens);
    auto moved = [](int32_t& v, bool abs, int32_t offset, int32_t max) {
        if (abs) return true;
        const int64_t n = int64_t(v) + offset;
        if (n < 0 || n > max) return false;
        v = static_cast<int32_t>(n);
        return true;
    };
    for (const auto& p : tokens.Tokens()) {
        TBaseParsedToken* tok = p.get();
        if (!tok || tok->IsShared()) continue;
        if (auto* exp = dynamic_cast<TExp_Token*>(tok)) {
            // Masters are passed as not absolute, so both coordinates move, and leaving the sheet
            // raises an error.
            if (!moved(exp->Row, false, rowOffset, MaxRow) || !moved(exp->Col, false, colOffset, MaxCol))
                RaisePartOfArray();
            continue;
        }
        if (auto* tbl = dynamic_cast<TTableToken*>(tok)) {
            if (!moved(tbl->Row, false, rowOffset, MaxRow) || !moved(tbl->Col, false, colOffset, MaxCol))
                RaisePartOfArray();
            continue;
        }
        auto* ref = dynamic_cast<TBaseRefToken*>(tok);
        // In relative mode the stored offsets count from the formula's own cell, so they stay
        // right in the copy without a change.
        if (!ref || ref->IsRefError() || ref->IsRelativeMode()) continue;
        bool ok = true;
        if (auto* a = dynamic_cast<TAreaToken*>(ref)) {
            // A whole-column or whole-row area keeps reaching the sheet's edge.
            const bool wholeCols = a->Row1 == 0 && a->Row2 == MaxRow;
            const bool wholeRows = a->Col1 == 0 && a->Col2 == MaxCol;
            // The corners are shifted in a copy, so an area whose second corner fails is not left
            // half moved.
            TAreaToken t = *a;
            if (!wholeCols) ok = moved(t.Row1, t.Row1Abs, rowOffset, MaxRow) && moved(t.Row2, t.Row2Abs, rowOffset, MaxRow);
            if (ok && !wholeRows)
                ok = moved(t.Col1, t.Col1Abs, colOffset, MaxCol) && moved(t.Col2, t.Col2Abs, colOffset, MaxCol);
            if (ok) a->Row1 = t.Row1, a->Row2 = t.Row2, a->Col1 = t.Col1, a->Col2 = t.Col2;
        } else if (auto* r = dynamic_cast<TRefToken*>(ref)) {
            int32_t row = r->Row, col = r->Col;
            ok = moved(row, r->RowAbs, rowOffset, MaxRow) && moved(col, r->ColAbs, colOffset, MaxCol);
            if (ok) r->Row = row, r->Col = col;
        }
        if (!ok) ref->ToRefError();
    }
}

void TReferenceShift::DeleteNamesInTokens(TParsedTokenList& tokens, const TDeletedRanges& deleted,
                                          const std::function<bool(int32_t externSheet)>& localNameX) {
    if (!deleted.HasDeletions()) return;
    for (const auto& p : tokens.Tokens()) {
        auto* name = dynamic_cast<TNameToken*>(p.get());
        if (!name || name->IsShared()) continue;
        // NameX tokens go through the external-reference table, which only the workbook adjuster has.
        if (auto* x = dynamic_cast<TNameXToken*>(name); x && !(localNameX && localNameX(x->ExternSheet))) continue;
        // NameIndex is 1-based while the shifts are looked up from 0; an index outside the table
        // keeps its value.
        const int32_t index = name->NameIndex - 1;
        if (index < 0 || index >= deleted.Count) continue;
        const int32_t shift = deleted.GetShift(index);
        // The shift grows exactly at a deleted name. If the second of five names goes, the shifts
        // are 0, 1, 1, 1, 1: a NameIndex of 2 raises, and a NameIndex of 4 becomes 3. Tokens ahead
        // of one that raises have already been renumbered.
        if (shift > (index > 0 ? deleted.GetShift(index - 1) : 0))
            throw EAssertionFailed(
                u"Can't delete ranges that have references. Excel does not do it, and doesn't "
                u"provide a way to create invalid references for ranges.");
        name->NameIndex -= shift;
    }
}

} // namespace tabulo
