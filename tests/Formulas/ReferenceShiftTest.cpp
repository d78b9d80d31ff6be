// References of a token list following inserted, deleted and moved cells of their own sheet, and
// name tokens following deleted names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Source/Core/Formulas/DataTokens.h"
#include "Source/Core/Formulas/RefTokens.h"
#include "Source/Core/Foundation/Errors.h"
#include "Source/XlsAdapter/Formulas/ReferenceShift.h"
#include "Source/XlsAdapter/Model/DeletedRanges.h"

using namespace tabulo;

namespace {

// Last valid row index, counted from 0 and inclusive: a whole column runs from row 0 to MaxRow.
constexpr int32_t MaxRow = TbuConsts::MaxRowIndex;
constexpr int32_t MaxCol = TbuConsts::MaxColumnIndex;

TParsedTokenPtr Ref(int32_t r, int32_t c) {
    return TParsedTokenPtr(new TRefToken(0x24, r, c, false, false));
}
TParsedTokenPtr Area(int32_t r1, int32_t c1, int32_t r2, int32_t c2) {
    return TParsedTokenPtr(new TAreaToken(0x25, r1, c1, false, false, r2, c2, false, false));
}
// With both flags false the numbers are offsets from the formula's owner; AbsRefN sets both, and
// the same token type then holds plain cell positions.
TParsedTokenPtr RefN(int32_t dr, int32_t dc) {
    return TParsedTokenPtr(new TRefNToken(0x2C, dr, dc, false, false, GridFormatModel));
}
TParsedTokenPtr AbsRefN(int32_t r, int32_t c) {
    return TParsedTokenPtr(new TRefNToken(0x2C, r, c, true, true, GridFormatModel));
}

// "r,c", "r1,c1:r2,c2" (cells resolved at the base) or "#REF!".
std::string Describe(const TBaseParsedToken* tok, int32_t baseRow, int32_t baseCol) {
    auto* ref = dynamic_cast<const TBaseRefToken*>(tok);
    // Tested first, so that a lost reference prints as an error whatever cell numbers it still
    // holds.
    if (ref->IsRefError()) return "#REF!";
    if (auto* a = dynamic_cast<const TAreaToken*>(tok))
        return std::to_string(a->GetRow1(baseRow)) + "," + std::to_string(a->GetCol1(baseCol)) + ":" +
               std::to_string(a->GetRow2(baseRow)) + "," + std::to_string(a->GetCol2(baseCol));
    // Offset tokens arrive here too, as they derive from TRefToken; GetRow adds the base, so
    // offset -5 at base row 7 prints row 2.
    auto* t = dynamic_cast<const TRefToken*>(tok);
    return std::to_string(t->GetRow(baseRow)) + "," + std::to_string(t->GetCol(baseCol));
}

TParsedTokenList One(TParsedTokenPtr t) {
    std::vector<TParsedTokenPtr> v;
    v.push_back(std::move(t));
    return TParsedTokenList(std::move(v));
}

// Two rows high and as wide as the sheet, so one inserted copy moves the rows from 4 on by 2.
const TXlsCellRange WholeRows4to5 = TXlsCellRange::Create(4, 0, 5, MaxCol);

struct TCase {
    const char* What;
    TParsedTokenPtr (*Make)();
    TXlsCellRange Range;
    // Counted in whole blocks: the shift is the count times the block's size. A negative count
    // deletes the block.
    int32_t Rows, Cols;
    // Old row, old column, new row and new column of the formula's owner. Offsets are read against
    // the first pair and rewritten for the second.
    TShiftBase Base;
    std::string Expected;
};

} // namespace

TEST(ReferenceShift, InsertAndDeleteTable) {
    const TShiftBase none{};
    const TXlsCellRange colCInRows0to9 = TXlsCellRange::Create(0, 2, 9, 2);
    // Row 9 after two inserts of the block is 9 + 2 * 2 = 13. On deletion an area end inside the
    // block is clipped, so rows 5 to 8 become 4 to 6. With base {5, 0, 7, 0}, offset -3 points at
    // row 2, which stays, so the offset must become -5; offset 2 points at row 7, which moves to 9
    // with the owner, so it stays 2.
    const TCase cases[] = {
        {"above an inserted block", [] { return Ref(2, 0); }, WholeRows4to5, 1, 0, none, "2,0"},
        {"at the block's first row", [] { return Ref(4, 0); }, WholeRows4to5, 1, 0, none, "6,0"},
        {"after the block", [] { return Ref(9, 3); }, WholeRows4to5, 2, 0, none, "13,3"},
        {"area spanning the block grows", [] { return Area(2, 0, 5, 1); }, WholeRows4to5, 1, 0, none,
         "2,0:7,1"},
        {"whole column stays whole", [] { return Area(0, 0, MaxRow, 0); }, WholeRows4to5, 1, 0, none,
         "0,"
         "0:" +
             std::to_string(MaxRow) + ",0"},
        {"pushed off the sheet", [] { return Ref(MaxRow - 1, 0); }, WholeRows4to5, 1, 0, none, "#REF!"},
        {"inside a deleted block", [] { return Ref(5, 0); }, WholeRows4to5, -1, 0, none, "#REF!"},
        {"after a deleted block", [] { return Ref(6, 0); }, WholeRows4to5, -1, 0, none, "4,0"},
        {"area inside a deleted block", [] { return Area(4, 0, 5, 3); }, WholeRows4to5, -1, 0, none, "#REF!"},
        {"area over a deleted block shrinks", [] { return Area(2, 0, 7, 0); }, WholeRows4to5, -1, 0, none,
         "2,0:5,0"},
        {"area from inside a deleted block", [] { return Area(5, 0, 8, 0); }, WholeRows4to5, -1, 0, none,
         "4,0:6,0"},
        {"column insert moves cells of its rows", [] { return Ref(4, 3); }, colCInRows0to9, 0, 1, none,
         "4,4"},
        {"column insert leaves other rows", [] { return Ref(19, 3); }, colCInRows0to9, 0, 1, none, "19,3"},
        {"row insert leaves other columns", [] { return Ref(6, 5); }, colCInRows0to9, 1, 0, none, "6,5"},
        // Offsets from the owner's first cell: only the moving end of the pair changes them.
        {"relative target moves", [] { return RefN(2, 0); }, TXlsCellRange::Create(1, 0, 1, MaxCol), 1, 0,
         none, "3,0"},
        {"relative base moves, target stays",
         [] { return RefN(-3, 0); },
         WholeRows4to5,
         1,
         0,
         {5, 0, 7, 0},
         "2,0"},
        {"relative both move", [] { return RefN(2, 0); }, WholeRows4to5, 1, 0, {5, 0, 7, 0}, "9,0"},
        {"absolute parts of N form", [] { return AbsRefN(8, 1); }, WholeRows4to5, -1, 0, {0, 0, 0, 0}, "6,1"},
        {"relative target deleted",
         [] { return RefN(1, 0); },
         WholeRows4to5,
         -1,
         0,
         {4 - 1, 0, 3, 0},
         "#REF!"},
    };
    for (const TCase& c : cases) {
        TParsedTokenList list = One(c.Make());
        TReferenceShift::InsertInTokens(list, c.Range, c.Rows, c.Cols, c.Base);
        // Resolved at the new base, because the shift has already rewritten the offsets for it.
        EXPECT_EQ(Describe(list[0], c.Base.NewRow, c.Base.NewCol), c.Expected) << c.What;
    }
}

TEST(ReferenceShift, MoveTable) {
    // B2:C3 moved so that its top-left lands on E5.
    const TXlsCellRange block = TXlsCellRange::Create(1, 1, 2, 2);
    // Everything in the block shifts by 3 rows and 3 columns. Cells 4,4 to 5,5 are overwritten, so
    // a reference to one of them is lost. Offset -1,-1 from owner 1,1 means cell 0,0, which stays,
    // so from 4,4 it must become -4,-4.
    const struct {
        const char* What;
        TParsedTokenPtr (*Make)();
        TShiftBase Base;
        std::string Expected;
    } cases[] = {
        {"cell in the block moves", [] { return Ref(1, 1); }, {}, "4,4"},
        {"area in the block moves", [] { return Area(1, 1, 2, 2); }, {}, "4,4:5,5"},
        {"cell in the destination is lost", [] { return Ref(4, 4); }, {}, "#REF!"},
        {"area over both stays", [] { return Area(0, 0, 9, 9); }, {}, "0,0:9,9"},
        {"cell elsewhere stays", [] { return Ref(0, 0); }, {}, "0,0"},
        {"relative, base moved with the block", [] { return RefN(-1, -1); }, {1, 1, 4, 4}, "0,0"},
        {"relative into the block", [] { return RefN(1, 1); }, {0, 0, 0, 0}, "4,4"},
    };
    for (const auto& c : cases) {
        TParsedTokenList list = One(c.Make());
        TReferenceShift::MoveInTokens(list, block, 4, 4, c.Base);
        EXPECT_EQ(Describe(list[0], c.Base.NewRow, c.Base.NewCol), c.Expected) << c.What;
    }
    // Row 2 is the block's second row: with the first at MaxRow it would land on MaxRow + 1, past
    // the sheet.
    TParsedTokenList off = One(Ref(2, 2));
    TReferenceShift::MoveInTokens(off, block, MaxRow, 1, {});
    EXPECT_EQ(Describe(off[0], 0, 0), "#REF!");
}

TEST(ReferenceShift, DeletedNamesRenumber) {
    TDeletedRanges deleted(3, nullptr, nullptr);
    // Deletions count names from 0 and NameIndex from 1, so this removes name 2: name 1 keeps its
    // number and name 3 becomes 2.
    deleted.AddDeletion(1);
    std::vector<TParsedTokenPtr> v;
    v.push_back(TParsedTokenPtr(new TNameToken(0x23, 1)));
    v.push_back(TParsedTokenPtr(new TNameToken(0x23, 3)));
    TParsedTokenList list(std::move(v));
    TReferenceShift::DeleteNamesInTokens(list, deleted);
    EXPECT_EQ(static_cast<TNameToken*>(list[0])->NameIndex, 1);
    EXPECT_EQ(static_cast<TNameToken*>(list[1])->NameIndex, 2);

    // A token that still points at the deleted name cannot be renumbered, so it raises an
    // assertion instead of being changed.
    TParsedTokenList gone = One(TParsedTokenPtr(new TNameToken(0x23, 2)));
    EXPECT_THROW(TReferenceShift::DeleteNamesInTokens(gone, deleted), EAssertionFailed);
}
