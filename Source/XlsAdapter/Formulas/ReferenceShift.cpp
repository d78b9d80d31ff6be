#include "Source/XlsAdapter/Formulas/ReferenceShift.h"

#include <algorithm>
#include <climits>

#include "Source/Core/Formulas/DataTokens.h"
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
    if (t.IsRelativeMode() && !abs) return WrapRowOffset(row - b.NewRow, false, GridFormatModel);
    return static_cast<int32_t>(row);
}
int32_t StoreCol(const TBaseRefToken& t, bool abs, int64_t col, const TShiftBase& b) {
    if (t.IsRelativeMode() && !abs) return WrapColumnOffset(col - b.NewCol, false, GridFormatModel);
    return static_cast<int32_t>(col);
}

// The tokens that name a cell or area of the formula's own sheet.
template <typename F> void ForEachSheetRef(TParsedTokenList& tokens, F&& f) {
    for (const auto& p : tokens.Tokens()) {
        TBaseParsedToken* tok = p.get();
        if (!tok || tok->IsShared()) continue;
        if (dynamic_cast<TRef3dToken*>(tok) || dynamic_cast<TArea3dToken*>(tok)) continue;
        auto* ref = dynamic_cast<TBaseRefToken*>(tok);
        if (!ref || ref->IsRefError()) continue;
        f(*ref);
    }
}

// Shifts one cell coordinate; false when it falls into the deleted block or off the sheet.
bool ShiftCell(int64_t& v, int32_t start, int64_t n, int32_t max) {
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

} // namespace

void TReferenceShift::InsertInTokens(TParsedTokenList& tokens, const TXlsCellRange& range, int32_t rowCount,
                                     int32_t colCount, const TShiftBase& b) {
    if (rowCount == 0 && colCount == 0) return;
    const int64_t height = int64_t(range.Bottom) - range.Top + 1;
    const int64_t width = int64_t(range.Right) - range.Left + 1;
    ForEachSheetRef(tokens, [&](TBaseRefToken& ref) {
        if (auto* a = dynamic_cast<TAreaToken*>(&ref)) {
            int64_t r1 = a->GetRow1(b.OldRow), r2 = a->GetRow2(b.OldRow);
            int64_t c1 = a->GetCol1(b.OldCol), c2 = a->GetCol2(b.OldCol);
            const int64_t r1Was = r1, r2Was = r2;
            bool ok = true;
            if (rowCount != 0 && Inside(c1, range.Left, range.Right) && Inside(c2, range.Left, range.Right))
                ok = ShiftSpan(r1, r2, range, rowCount, true);
            if (ok && colCount != 0 && Inside(r1Was, range.Top, range.Bottom) &&
                Inside(r2Was, range.Top, range.Bottom))
                ok = ShiftSpan(c1, c2, range, colCount, false);
            if (!ok) {
                a->ToRefError();
                return;
            }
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

void TReferenceShift::MoveInTokens(TParsedTokenList& tokens, const TXlsCellRange& block, int32_t destRow,
                                   int32_t destCol, const TShiftBase& b) {
    const int64_t dr = int64_t(destRow) - block.Top, dc = int64_t(destCol) - block.Left;
    const TXlsCellRange dest = TXlsCellRange::Create(
        destRow, destCol, static_cast<int32_t>(block.Bottom + dr), static_cast<int32_t>(block.Right + dc));
    auto in = [](const TXlsCellRange& g, int64_t r1, int64_t c1, int64_t r2, int64_t c2) {
        return Inside(r1, g.Top, g.Bottom) && Inside(r2, g.Top, g.Bottom) && Inside(c1, g.Left, g.Right) &&
               Inside(c2, g.Left, g.Right);
    };
    auto onSheet = [](int64_t r, int64_t c) { return Inside(r, 0, MaxRow) && Inside(c, 0, MaxCol); };
    ForEachSheetRef(tokens, [&](TBaseRefToken& ref) {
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

void TReferenceShift::DeleteNamesInTokens(TParsedTokenList& tokens, const TDeletedRanges& deleted) {
    if (!deleted.HasDeletions()) return;
    for (const auto& p : tokens.Tokens()) {
        auto* name = dynamic_cast<TNameToken*>(p.get());
        // NameX tokens go through the external-reference table, which only the workbook adjuster has.
        if (!name || dynamic_cast<TNameXToken*>(name) || name->IsShared()) continue;
        const int32_t index = name->NameIndex - 1;
        if (index < 0 || index >= deleted.Count) continue;
        const int32_t shift = deleted.GetShift(index);
        if (shift > (index > 0 ? deleted.GetShift(index - 1) : 0))
            throw EAssertionFailed(
                u"Can't delete ranges that have references. Excel does not do it, and doesn't "
                u"provide a way to create invalid references for ranges.");
        name->NameIndex -= shift;
    }
}

} // namespace tabulo
