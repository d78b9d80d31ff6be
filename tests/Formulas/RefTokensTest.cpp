/*
 * Checks the arithmetic of reference tokens: wrapping at the grid's edges, turning relative
 * references into absolute ones, and adjusting or invalidating them when cells move or are
 * deleted. A relative token stores signed offsets, which are wrapped when it is built or moved and
 * become cell positions once a base cell is added. Coordinates are zero-based, and each has its
 * own absolute flag that exempts it from this. The trailing 0, 1 or 2 in many calls selects the
 * grid: 16384 by 256, 65536 by 256 or 1048576 by 16384 rows and columns.
 */
#include <gtest/gtest.h>

#include "Source/Core/Formulas/RefTokens.h"
#include "TokenTestUtil.h"

using namespace tabulo;
using namespace tabulo::test;

// Offsets wrap into a signed range of half the grid each way: with 65536 rows, 32767 stays and
// 32768 becomes -32768. An absolute coordinate passes unchanged, even 70000. WrapRow and
// WrapColumn give positions instead, from 0 to the last index, so -1 is the last row.
TEST(RefTokens, Wrapping) {
    EXPECT_EQ(WrapRowOffset(65535, false, 1), -1);
    EXPECT_EQ(WrapColumnOffset(200, false, 1), -56);
    EXPECT_EQ(WrapRowOffset(70000, true, 1), 70000);
    EXPECT_EQ(WrapRowOffset(32767, false, 1), 32767);
    EXPECT_EQ(WrapRowOffset(32768, false, 1), -32768);
    EXPECT_EQ(WrapRowOffset(-32769, false, 1), 32767);
    EXPECT_EQ(WrapColumnOffset(127, false, 1), 127);
    EXPECT_EQ(WrapColumnOffset(128, false, 1), -128);
    EXPECT_EQ(WrapRowOffset(524288, false, 2), -524288);
    EXPECT_EQ(WrapColumnOffset(-8193, false, 2), 8191);
    EXPECT_EQ(WrapRowOffset(16384, false, 0), 0);
    EXPECT_EQ(WrapRow(-1, 2), TbuConsts::MaxRowIndex);
    EXPECT_EQ(WrapRow(65536, 1), 0);
    EXPECT_EQ(WrapColumn(256 * 3 + 5, 1), 5);
    EXPECT_EQ(WrapColumn(-257, 0), 255);
    // Far-out values wrap in one step, not one grid at a time.
    EXPECT_EQ(WrapRow(int64_t(INT32_MIN) * 4, 1), 0);
    // The second argument is the last index of the grid, here 65535 for 65536 rows. The widening
    // to 64 bits comes before the multiplication, which would overflow in 32 bits.
    EXPECT_EQ(WrapSignedOffset(int64_t(INT32_MAX) * 3, 65535), WrapRowOffset(int64_t(INT32_MAX) * 3, false, 1));
}

TEST(RefTokens, RelativeTokensWrapTheirOffsets) {
    TRefNToken r(0x2C, 65535, 255, false, false, 1);
    EXPECT_EQ(r.Row, -1);
    EXPECT_EQ(r.Col, -1);
    // The row is absolute this time, so 65535 is a real row and not an offset of -1.
    TRefNToken a(0x2C, 65535, 255, true, false, 1);
    EXPECT_EQ(a.Row, 65535);

    // A copy for a list re-wraps into the model's own grid.
    TAreaNToken area(0x2D, 65535, 0, false, true, 1, 200, false, false, 1);
    EXPECT_EQ(area.Row1, -1);
    EXPECT_EQ(area.Col2, -56);
    TParsedTokenPtr copy = area.CloneForList();
    EXPECT_TRUE(area.SameToken(copy.get()));
}

TEST(RefTokens, ToAbsolute) {
    TRefNToken up(0x2C, -1, 0, false, false, 2);
    // Row 0 plus offset -1 leaves the top of the grid and comes back at the bottom; column 3 plus
    // 0 stays 3.
    auto abs = up.ToAbsolute(0, 3, 2);
    auto* ref = dynamic_cast<TRefToken*>(abs.get());
    ASSERT_NE(ref, nullptr);
    EXPECT_EQ(ref->GetId(), 0x24);
    EXPECT_EQ(ref->Row, TbuConsts::MaxRowIndex); // wraps to the last row
    EXPECT_EQ(ref->Col, 3);

    TAreaNToken area(0x6D, 1, 2, false, true, 3, 4, true, false, 2);
    // Only the relative corners take the base cell: Row1 is 10 + 1 = 11 and Col2 is 10 + 4 = 14,
    // while Col1 and Row2 keep 2 and 3.
    auto absArea = area.ToAbsolute(10, 10, 2);
    const TBaseParsedToken& absToken = *absArea;
    // typeid asks for the exact class, where a cast would also accept a derived one.
    EXPECT_EQ(typeid(absToken), typeid(TAreaToken));
    // The operand class survives the conversion: 0x6D becomes 0x65, not 0x25.
    EXPECT_EQ(absArea->GetId(), 0x65);
    auto* a = static_cast<TAreaToken*>(absArea.get());
    EXPECT_EQ(a->Row1, 11);
    EXPECT_EQ(a->Col1, 2);
    EXPECT_EQ(a->Row2, 3);
    EXPECT_EQ(a->Col2, 14);
    EXPECT_EQ(area.Row1, 1); // the relative token is unchanged

    TRefToken plain(0x24, 1, 1, false, false);
    TRef3dNToken ref3d(0x3A, 0, 1, 1, false, false, 2);
    // Conversion is for the relative tokens within a sheet; a plain reference and a relative one
    // with a sheet entry both refuse it.
    EXPECT_EQ(ErrorCodeOf([&] { plain.ToAbsolute(0, 0, 2); }), 0);
    EXPECT_EQ(ErrorCodeOf([&] { ref3d.ToAbsolute(0, 0, 2); }), 0);
}

TEST(RefTokens, OffsetRelativeMovesOnlyRelativeCoordinates) {
    TAreaNToken area(0x2D, 32767, 5, false, true, 0, 127, false, false, 1);
    // Row1 passes 32767 and wraps to -32768, Col2 passes 127 and wraps to -128, Row2 moves from 0
    // to 1, and the absolute Col1 stays.
    area.OffsetRelative(1, 1, 1);
    EXPECT_EQ(area.Row1, -32768);
    EXPECT_EQ(area.Col1, 5);
    EXPECT_EQ(area.Row2, 1);
    EXPECT_EQ(area.Col2, -128);
    TRefToken plain(0x24, 1, 1, false, false);
    // A plain reference holds a position, not an offset, so it stays put even though its flags say
    // relative.
    plain.OffsetRelative(5, 5, 2);
    EXPECT_EQ(plain.Row, 1);
}

// Each form has an error id that keeps the operand class: 0x44 gives 0x4A and 0x2C gives 0x2A.
// Relative and plain forms share the same error ids.
TEST(RefTokens, RefErrorForms) {
    struct {
        std::unique_ptr<TBaseRefToken> token;
        int32_t errorId;
    } cases[] = {
        {std::make_unique<TRefToken>(0x44, 0, 0, false, false), 0x4A},
        {std::make_unique<TRefNToken>(0x2C, 0, 0, false, false, 2), 0x2A},
        {std::make_unique<TAreaToken>(0x65, 0, 0, false, false, 1, 1, false, false), 0x6B},
        {std::make_unique<TAreaNToken>(0x4D, 0, 0, false, false, 1, 1, false, false, 2), 0x4B},
        {std::make_unique<TRef3dToken>(0x3A, 1, 0, 0, false, false), 0x3C},
        {std::make_unique<TRef3dNToken>(0x5A, 1, 0, 0, false, false, 2), 0x5C},
        {std::make_unique<TArea3dToken>(0x3B, 1, 0, 0, false, false, 1, 1, false, false), 0x3D},
        {std::make_unique<TArea3dNToken>(0x7B, 1, 0, 0, false, false, 1, 1, false, false, 2), 0x7D},
    };
    for (auto& c : cases) {
        EXPECT_FALSE(c.token->IsRefError());
        c.token->ToRefError();
        EXPECT_EQ(c.token->GetId(), c.errorId);
        EXPECT_TRUE(c.token->IsRefError());
        // A second call must change nothing; the id is already the error one and may not be
        // shifted again.
        c.token->ToRefError();
        EXPECT_EQ(c.token->GetId(), c.errorId);
    }
}

TEST(RefTokens, SameTokenAndIdentity) {
    TRefToken a(0x24, 3, 4, true, false);
    TRef3dToken b(0x24, 0, 3, 4, true, false);
    // Id and coordinates agree on purpose here, so the class alone makes the two differ.
    EXPECT_FALSE(a.SameToken(&b));
    EXPECT_TRUE(a.SameToken(a.Clone().get()));
    TRef3dToken c(0x3A, 1, 3, 4, true, false);
    TRef3dToken d(0x3A, 2, 3, 4, true, false);
    EXPECT_FALSE(c.SameToken(&d));
    d.SetExternSheet(1);
    EXPECT_TRUE(c.SameToken(&d));
    EXPECT_EQ(d.GetExternSheet(), 1);
    EXPECT_EQ(a.GetExternSheet(), -1);
    TRefToken e(0x44, 3, 4, true, false);
    // The same cell with another operand class is a different token until the id is changed.
    EXPECT_FALSE(a.SameToken(&e));
    EXPECT_EQ(e.WithTokenId(0x24, nullptr), &e);
    EXPECT_TRUE(a.SameToken(&e));
}

TEST(RefTokens, RowsAndColumnsForABaseCell) {
    TRefToken plain(0x24, 7, 2, false, false);
    EXPECT_EQ(plain.GetRow(100), 7);
    EXPECT_EQ(plain.GetCol(100), 2);
    TRefNToken rel(0x2C, 2, -1, false, false, 2);
    // The last row plus 2 wraps past the end to row 1, just as column 0 minus 1 gives the last
    // column.
    EXPECT_EQ(rel.GetRow(TbuConsts::MaxRowIndex), 1);
    EXPECT_EQ(rel.GetCol(0), TbuConsts::MaxColumnIndex);
    TRefNToken abs(0x2C, 2, 5, true, true, 2);
    EXPECT_EQ(abs.GetRow(50), 2);
    EXPECT_EQ(abs.GetCol(50), 5);
}

TEST(RefTokens, ShiftOrInvalidate) {
    TRefToken t(0x24, 3, 0, false, false);
    int32_t v = 3;
    // The coordinate is passed by reference and changes only when the result fits: 3 - 5 is below
    // zero, so v keeps 3 and the token becomes an error. Further down, 10 - 4 gives 6, and a shift
    // past the last row again leaves v alone.
    t.ShiftOrInvalidate(v, 0, -5, TbuConsts::MaxRowIndex, false);
    EXPECT_EQ(v, 3);
    EXPECT_EQ(t.GetId(), 0x2A);

    TRefToken u(0x24, 3, 0, false, false);
    v = 3;
    u.ShiftOrInvalidate(v, 2, -4, TbuConsts::MaxRowIndex, true);
    EXPECT_EQ(u.GetId(), 0x2A);

    TRefToken w(0x24, 3, 0, false, false);
    v = 10;
    w.ShiftOrInvalidate(v, 2, -4, TbuConsts::MaxRowIndex, true);
    EXPECT_EQ(v, 6);
    w.ShiftOrInvalidate(v, 0, TbuConsts::MaxRowIndex, TbuConsts::MaxRowIndex, false);
    EXPECT_EQ(v, 6);
    EXPECT_EQ(w.GetId(), 0x2A);
}

// Five rows go. An end below the block moves up by 5, so 20 becomes 15; a start inside it moves to
// row 5, and an end inside it to row 4, just above. An area wholly inside becomes an error and
// keeps its coordinates. An end on the last row of the grid stays there.
TEST(RefTokens, DeletingRowsFromAreas) {
    const TXlsCellRange rows5to9 = TXlsCellRange::Create(5, 0, 9, 0);
    struct {
        int32_t r1, r2;
        int32_t want1, want2;
        bool refError;
    } cases[] = {
        {3, 20, 3, 15, false},
        {6, 8, 6, 8, true},
        {7, 30, 5, 25, false},
        {0, TbuConsts::MaxRowIndex, 0, TbuConsts::MaxRowIndex, false},
        {5, 9, 5, 9, true},
        {0, 4, 0, 4, false},      // wholly above
        {12, 20, 7, 15, false},   // wholly below
        {3, 7, 3, 4, false},      // last row inside the block
        {8, TbuConsts::MaxRowIndex, 5, TbuConsts::MaxRowIndex, false},
    };
    for (auto c : cases) {
        TAreaToken a(0x25, c.r1, 0, false, false, c.r2, 3, false, false);
        // The area is four columns wide and the block one, yet the rows are still adjusted: the
        // block's columns do not limit the change.
        a.DeleteRowsInArea(0, -1, rows5to9);
        EXPECT_EQ(a.IsRefError(), c.refError) << c.r1 << "-" << c.r2;
        EXPECT_EQ(a.Row1, c.want1) << c.r1 << "-" << c.r2;
        EXPECT_EQ(a.Row2, c.want2) << c.r1 << "-" << c.r2;
    }

    // Relative rows move with the formula; an absolute relative-mode area is adjusted.
    TAreaNToken rel(0x2D, 3, 0, false, false, 20, 0, false, false, 2);
    rel.DeleteRowsInArea(0, -1, rows5to9);
    EXPECT_EQ(rel.Row2, 20);
    TAreaNToken fixed(0x2D, 3, 0, true, false, 20, 0, true, false, 2);
    fixed.DeleteRowsInArea(0, -1, rows5to9);
    EXPECT_EQ(fixed.Row2, 15);
}

// The same rules across: columns 1 and 2 go, so an end at 5 becomes 3, a start at 2 moves to 1,
// and an end on the last column stays.
TEST(RefTokens, DeletingColumnsFromAreas) {
    const TXlsCellRange colsBtoC = TXlsCellRange::Create(0, 1, 0, 2);
    TAreaToken a(0x25, 0, 0, false, false, 0, 5, false, false);
    a.DeleteColumnsInArea(0, -1, colsBtoC);
    EXPECT_EQ(a.Col1, 0);
    EXPECT_EQ(a.Col2, 3);
    TAreaToken b(0x25, 0, 1, false, false, 0, 2, false, false);
    b.DeleteColumnsInArea(0, -1, colsBtoC);
    EXPECT_TRUE(b.IsRefError());
    TAreaToken c(0x25, 0, 2, false, false, 0, TbuConsts::MaxColumnIndex, false, false);
    c.DeleteColumnsInArea(0, -1, colsBtoC);
    EXPECT_EQ(c.Col1, 1);
    EXPECT_EQ(c.Col2, TbuConsts::MaxColumnIndex);
}
