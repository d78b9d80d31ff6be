/*
 * Resolves, compares, shifts and invalidates cell and area references. A coordinate flagged
 * absolute is a grid index; an unflagged one is an index in the plain and 3D classes but a signed
 * offset in the N classes, so its reading depends on IsRelativeMode. Offsets enter through the N
 * constructors, which wrap them into the signed range, and are turned into positions by
 * ResolveRow, ResolveCol or ToAbsolute, which add the base cell and wrap into the grid. Shifts and
 * deletions change the token in place and fall back on ToRefError when no valid position remains.
 */
#include "Source/Core/Formulas/RefTokens.h"

#include <algorithm>
#include <utility>

#include "Source/Core/Foundation/Checked.h"
#include "Source/Core/Foundation/Errors.h"

namespace tabulo {

int32_t GridMaxRow(int32_t format) {
    switch (format) {
    case GridFormat16K: return 16383;
    case GridFormatBiff8: return 65535;
    default: return TbuConsts::MaxRowIndex;
    }
}

int32_t GridMaxColumn(int32_t format) {
    switch (format) {
    case GridFormat16K:
    case GridFormatBiff8: return 255;
    default: return TbuConsts::MaxColumnIndex;
    }
}

namespace {

// value moved by whole multiples of size into lo..lo + size - 1.
int32_t WrapInto(int64_t value, int64_t lo, int64_t size) {
    int64_t r = (value - lo) % size;
    // In C++ the remainder takes the sign of the dividend, so a value below lo needs one more
    // size: with lo 0 and size 256, -1 leaves -1 and becomes 255.
    if (r < 0) r += size;
    return static_cast<int32_t>(r + lo);
}

// maxIndex is the last index, so the size is one more; widening before the addition keeps it from
// overflowing.
int32_t WrapUnsigned(int64_t value, int32_t maxIndex) { return WrapInto(value, 0, int64_t(maxIndex) + 1); }

} // namespace

int32_t WrapRow(int64_t row, int32_t format) { return WrapUnsigned(row, GridMaxRow(format)); }
int32_t WrapColumn(int64_t col, int32_t format) { return WrapUnsigned(col, GridMaxColumn(format)); }

// The upper half of the grid turns into negative offsets: with maxIndex 255 the range is
// -128..127, so 127 stays, 128 becomes -128 and 255 becomes -1.
int32_t WrapSignedOffset(int64_t offset, int32_t maxIndex) {
    const int64_t size = int64_t(maxIndex) + 1;
    const int64_t half = size / 2;
    return WrapInto(offset, -half, size);
}

// An absolute value is a position, not a distance, so it is not wrapped even when it lies outside
// the format's grid.
int32_t WrapRowOffset(int64_t offset, bool isAbsolute, int32_t format) {
    return isAbsolute ? CheckedCast<int32_t>(offset) : WrapSignedOffset(offset, GridMaxRow(format));
}

int32_t WrapColumnOffset(int64_t offset, bool isAbsolute, int32_t format) {
    return isAbsolute ? CheckedCast<int32_t>(offset) : WrapSignedOffset(offset, GridMaxColumn(format));
}

// ---- TBaseRefToken ----

bool TBaseRefToken::SameToken(const TBaseParsedToken* other) const {
    // SameClass must come first, because the casts here and in the overrides rely on it. The id is
    // compared as well since a #REF! token keeps its class.
    return SameClass(other) && static_cast<const TBaseRefToken*>(other)->FId == FId;
}

bool TBaseRefToken::IsRefError() const {
    const int32_t b = GetBaseId();
    return b == 0x2A || b == 0x2B || b == 0x3C || b == 0x3D;
}

int32_t TBaseRefToken::ResolveRow(int32_t row, bool isAbsolute, int32_t baseRow, int32_t offset) const {
    if (isAbsolute) return row;
    // The stored row is an offset here, so base and offset are summed in 64 bits and wrapped
    // around the model's grid: offset -1 from base row 0 gives the last row. Outside relative mode
    // baseRow is ignored.
    if (IsRelativeMode()) return WrapRow(int64_t(row) + baseRow + offset, GridFormatModel);
    return CheckedAdd(row, offset);
}

int32_t TBaseRefToken::ResolveCol(int32_t col, bool isAbsolute, int32_t baseCol, int32_t offset) const {
    if (isAbsolute) return col;
    if (IsRelativeMode()) return WrapColumn(int64_t(col) + baseCol + offset, GridFormatModel);
    return CheckedAdd(col, offset);
}

std::unique_ptr<TBaseRefToken> TBaseRefToken::ToAbsolute(int32_t, int32_t, int32_t) const {
    TbuMessages::RaiseError(TTbuErr::InternalError);
}

void TBaseRefToken::ToRefError() {
    // The delta is relative to the id of the live form, so adding it a second time would produce
    // an unrelated id. Coordinates are left as they were.
    if (IsRefError()) return;
    FId += RefErrorDelta();
}

void TBaseRefToken::ShiftOrInvalidate(int32_t& value, int32_t start, int32_t delta, int32_t max, bool checkDeleted) {
    const int64_t v0 = value;
    // The deleted block is start..start - delta - 1: start 5 with delta -3 covers 5, 6 and 7,
    // while 8 survives and moves to 5. A negative start switches this test off.
    if (checkDeleted && delta < 0 && start >= 0 && start <= v0 && v0 < int64_t(start) - delta) {
        ToRefError();
        return;
    }
    // The sum is kept in 64 bits so that a large delta is caught by the range test instead of
    // overflowing.
    const int64_t v = v0 + delta;
    if (v < 0 || v > max) {
        ToRefError();
        return;
    }
    value = static_cast<int32_t>(v);
}

// ---- TRefToken and its forms ----

TParsedTokenPtr TRefToken::CloneForList() { return std::make_unique<TRefToken>(Id(), Row, Col, RowAbs, ColAbs); }

bool TRefToken::SameToken(const TBaseParsedToken* other) const {
    if (!TBaseRefToken::SameToken(other)) return false;
    auto* o = static_cast<const TRefToken*>(other);
    return o->Row == Row && o->Col == Col && o->RowAbs == RowAbs && o->ColAbs == ColAbs;
}

void TRefToken::OffsetRelative(int32_t rowOffset, int32_t colOffset, int32_t format) {
    if (!IsRelativeMode()) return;
    // The sum is wrapped again to stay a signed offset: in a grid of 256 columns, 127 moved by 1
    // becomes -128. Absolute coordinates stay put.
    if (!RowAbs) Row = WrapRowOffset(int64_t(Row) + rowOffset, false, format);
    if (!ColAbs) Col = WrapColumnOffset(int64_t(Col) + colOffset, false, format);
}

TRefNToken::TRefNToken(int32_t id, int32_t row, int32_t col, bool rowAbs, bool colAbs, int32_t format)
    : TRefToken(id, WrapRowOffset(row, rowAbs, format), WrapColumnOffset(col, colAbs, format), rowAbs, colAbs) {}

TParsedTokenPtr TRefNToken::CloneForList() {
    // Unlike Clone, which copies the object, this goes through the constructor, so relative
    // offsets are wrapped once more, now for the model's grid.
    return std::make_unique<TRefNToken>(Id(), Row, Col, RowAbs, ColAbs, GridFormatModel);
}

std::unique_ptr<TBaseRefToken> TRefNToken::ToAbsolute(int32_t baseRow, int32_t baseCol, int32_t format) const {
    // Subtracting 8 maps ptgRefN to ptgRef (0x2C to 0x24) and leaves the operand class bits alone,
    // so 0x4C gives 0x44. The absolute flags are kept, but the new token is not in relative mode,
    // so its coordinates read as positions.
    return std::make_unique<TRefToken>((Id() & 0xFF) - 8, RowAbs ? Row : WrapRow(int64_t(Row) + baseRow, format),
                                       ColAbs ? Col : WrapColumn(int64_t(Col) + baseCol, format), RowAbs, ColAbs);
}

TParsedTokenPtr TRef3dToken::CloneForList() {
    return std::make_unique<TRef3dToken>(Id(), ExternSheet, Row, Col, RowAbs, ColAbs);
}

bool TRef3dToken::SameToken(const TBaseParsedToken* other) const {
    return TRefToken::SameToken(other) && static_cast<const TRef3dToken*>(other)->ExternSheet == ExternSheet;
}

TRef3dNToken::TRef3dNToken(int32_t id, int32_t externSheet, int32_t row, int32_t col, bool rowAbs, bool colAbs,
                           int32_t format)
    : TRef3dToken(id, externSheet, WrapRowOffset(row, rowAbs, format), WrapColumnOffset(col, colAbs, format), rowAbs,
                  colAbs) {}

TParsedTokenPtr TRef3dNToken::CloneForList() {
    return std::make_unique<TRef3dNToken>(Id(), ExternSheet, Row, Col, RowAbs, ColAbs, GridFormatModel);
}

// ---- TAreaToken and its forms ----

TParsedTokenPtr TAreaToken::CloneForList() {
    return std::make_unique<TAreaToken>(Id(), Row1, Col1, Row1Abs, Col1Abs, Row2, Col2, Row2Abs, Col2Abs);
}

bool TAreaToken::SameToken(const TBaseParsedToken* other) const {
    if (!TBaseRefToken::SameToken(other)) return false;
    auto* o = static_cast<const TAreaToken*>(other);
    return o->Row1 == Row1 && o->Row2 == Row2 && o->Col1 == Col1 && o->Col2 == Col2 && o->Row1Abs == Row1Abs &&
           o->Col1Abs == Col1Abs && o->Row2Abs == Row2Abs && o->Col2Abs == Col2Abs;
}

void TAreaToken::OffsetRelative(int32_t rowOffset, int32_t colOffset, int32_t format) {
    if (!IsRelativeMode()) return;
    if (!Row1Abs) Row1 = WrapRowOffset(int64_t(Row1) + rowOffset, false, format);
    if (!Col1Abs) Col1 = WrapColumnOffset(int64_t(Col1) + colOffset, false, format);
    if (!Row2Abs) Row2 = WrapRowOffset(int64_t(Row2) + rowOffset, false, format);
    if (!Col2Abs) Col2 = WrapColumnOffset(int64_t(Col2) + colOffset, false, format);
}

namespace {

// The shared rule of row and column deletion: first/last are the resolved corners, start the first
// deleted index, n how many are deleted, shift1/shift2 move the stored first and last corner.
template <typename Shift1, typename Shift2>
void DeleteInArea(TAreaToken& t, int64_t first, int64_t last, int64_t start, int64_t n, int32_t maxIndex,
                  Shift1 shift1, Shift2 shift2) {
    // A count that is zero or positive in the callers arrives here as n <= 0 and deletes nothing.
    if (n <= 0) return;
    auto clampDelta = [](int64_t d) { return static_cast<int32_t>(std::clamp<int64_t>(d, INT32_MIN, INT32_MAX)); };
    const int32_t start32 = static_cast<int32_t>(start);
    if (first >= start) {
        // This test precedes the last-index rule below, so an area wholly inside the block is
        // invalidated even if it touches the grid's edge.
        if (last < start + n) {
            t.ToRefError();
            return;
        }
        // A first corner inside the block lands on start, one beyond it moves by n. Deleting 5..7
        // from the area 6..10 moves first by max(-1, -3) to 5 and last by -3 to 7.
        shift1(start32, clampDelta(std::max(start - first, -n)), maxIndex);
        if (last >= maxIndex) return;
        shift2(start32, clampDelta(-n), maxIndex);
        return;
    }
    // The area begins above the block, so first stays. It is untouched when it also ends above it
    // or reaches the last index.
    if (last >= maxIndex || last < start) return;
    // A last corner inside the block lands just before start: deleting 5..7 from 2..6 gives
    // max(-2, -3), so last becomes 4. From 2..10 it moves by the full -3 to 7.
    shift2(start32, clampDelta(std::max(start - last - 1, -n)), maxIndex);
}

} // namespace

void TAreaToken::DeleteRowsInArea(int32_t baseRow, int32_t count, const TXlsCellRange& range) {
    // A relative corner has no fixed position that a deletion could move, so one such corner
    // leaves the whole area unchanged.
    if (IsRelativeMode() && (!Row1Abs || !Row2Abs)) return;
    // count is negative for a deletion: -2 with rows 3..5 gives n = 6. The product is formed in 64
    // bits.
    const int64_t n = -int64_t(count) * (int64_t(range.Bottom) - range.Top + 1);
    // The shifts pass checkDeleted as false because DeleteInArea has already dealt with corners
    // inside the block; checking again would invalidate areas that should only shrink.
    DeleteInArea(
        *this, GetRow1(baseRow), GetRow2(baseRow), range.Top, n, TbuConsts::MaxRowIndex,
        [this](int32_t s, int32_t d, int32_t m) { ShiftRow1(s, d, m, false); },
        [this](int32_t s, int32_t d, int32_t m) { ShiftRow2(s, d, m, false); });
}

void TAreaToken::DeleteColumnsInArea(int32_t baseCol, int32_t count, const TXlsCellRange& range) {
    if (IsRelativeMode() && (!Col1Abs || !Col2Abs)) return;
    const int64_t n = -int64_t(count) * (int64_t(range.Right) - range.Left + 1);
    DeleteInArea(
        *this, GetCol1(baseCol), GetCol2(baseCol), range.Left, n, TbuConsts::MaxColumnIndex,
        [this](int32_t s, int32_t d, int32_t m) { ShiftCol1(s, d, m, false); },
        [this](int32_t s, int32_t d, int32_t m) { ShiftCol2(s, d, m, false); });
}

TAreaNToken::TAreaNToken(int32_t id, int32_t row1, int32_t col1, bool row1Abs, bool col1Abs, int32_t row2,
                         int32_t col2, bool row2Abs, bool col2Abs, int32_t format)
    : TAreaToken(id, WrapRowOffset(row1, row1Abs, format), WrapColumnOffset(col1, col1Abs, format), row1Abs, col1Abs,
                 WrapRowOffset(row2, row2Abs, format), WrapColumnOffset(col2, col2Abs, format), row2Abs, col2Abs) {}

TParsedTokenPtr TAreaNToken::CloneForList() {
    return std::make_unique<TAreaNToken>(Id(), Row1, Col1, Row1Abs, Col1Abs, Row2, Col2, Row2Abs, Col2Abs,
                                         GridFormatModel);
}

std::unique_ptr<TBaseRefToken> TAreaNToken::ToAbsolute(int32_t baseRow, int32_t baseCol, int32_t format) const {
    auto row = [&](int32_t r, bool abs) { return abs ? r : WrapRow(int64_t(r) + baseRow, format); };
    auto col = [&](int32_t c, bool abs) { return abs ? c : WrapColumn(int64_t(c) + baseCol, format); };
    // The id mapping is that of TRefNToken::ToAbsolute, here 0x2D to 0x25. Each corner is wrapped
    // on its own and the corners are not reordered, so Row1 may end up greater than Row2.
    return std::make_unique<TAreaToken>((Id() & 0xFF) - 8, row(Row1, Row1Abs), col(Col1, Col1Abs), Row1Abs, Col1Abs,
                                        row(Row2, Row2Abs), col(Col2, Col2Abs), Row2Abs, Col2Abs);
}

TParsedTokenPtr TArea3dToken::CloneForList() {
    return std::make_unique<TArea3dToken>(Id(), ExternSheet, Row1, Col1, Row1Abs, Col1Abs, Row2, Col2, Row2Abs,
                                          Col2Abs);
}

bool TArea3dToken::SameToken(const TBaseParsedToken* other) const {
    return TAreaToken::SameToken(other) && static_cast<const TArea3dToken*>(other)->ExternSheet == ExternSheet;
}

TArea3dNToken::TArea3dNToken(int32_t id, int32_t externSheet, int32_t row1, int32_t col1, bool row1Abs,
                             bool col1Abs, int32_t row2, int32_t col2, bool row2Abs, bool col2Abs, int32_t format)
    : TArea3dToken(id, externSheet, WrapRowOffset(row1, row1Abs, format), WrapColumnOffset(col1, col1Abs, format),
                   row1Abs, col1Abs, WrapRowOffset(row2, row2Abs, format), WrapColumnOffset(col2, col2Abs, format),
                   row2Abs, col2Abs) {}

TParsedTokenPtr TArea3dNToken::CloneForList() {
    return std::make_unique<TArea3dNToken>(Id(), ExternSheet, Row1, Col1, Row1Abs, Col1Abs, Row2, Col2, Row2Abs,
                                           Col2Abs, GridFormatModel);
}

} // namespace tabulo
