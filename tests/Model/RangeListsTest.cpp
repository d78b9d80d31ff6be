// Range lists, the quad tree and merged cells.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <string>
#include <vector>

#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/Trace.h"
#include "Source/XlsAdapter/Model/BaseRecord.h"
#include "Source/XlsAdapter/Model/DataStream.h"
#include "Source/XlsAdapter/Model/MergedCells.h"
#include "Source/XlsAdapter/Model/RangeValuesList.h"
#include "Model/ModelTestUtil.h"

using namespace tabulo;

namespace {


// "A1:C3" style text of a 0-based range, for readable expectations.
std::string Text(const TExcelRange& r) {
    auto cell = [](int32_t row, int32_t col) {
        std::string s;
        // Column letters have no zero digit, so 1 is taken off before each remainder and division.
        // Column index 27 starts as c = 28: 27 % 26 gives B, 27 / 26 leaves 1, which gives A, and
        // the text is "AB".
        for (int32_t c = col + 1; c > 0; c = (c - 1) / 26) s.insert(s.begin(), char('A' + (c - 1) % 26));
        return s + std::to_string(row + 1);
    };
    const std::string a = cell(r.FirstRow, r.FirstCol), b = cell(r.LastRow, r.LastCol);
    // A range of one cell prints as "B1", not "B1:B1", so expectations for single leftovers use
    // the short form.
    return a == b ? a : a + ":" + b;
}

// Ranges are joined in list order, so expectations built on this also pin down the order in which
// a list stores its pieces, not just which cells it covers.
std::string Text(const TRangeValuesList& list) {
    std::string s;
    for (int32_t i = 0; i < list.Count(); ++i) s += (i ? " " : "") + Text(list.GetRange(i));
    return s;
}

// A range from A1 text.
std::unique_ptr<TExcelRange> R(const char* a1) {
    // Each char is widened to one UTF-16 unit, which is enough because range text is plain ASCII.
    const TXlsCellRange c = TXlsCellRange::CreateFromText(std::u16string(a1, a1 + std::char_traits<char>::length(a1)));
    auto r = std::make_unique<TExcelRange>();
    r->FromCellRange(c, true);
    return r;
}

// Goes through R so that blocks passed to the list use the same 0-based coordinates as the ranges
// stored in it.
TXlsCellRange Cut(const char* a1) { return R(a1)->ToCellRange(false); }

std::unique_ptr<TRangeValuesList> List(std::initializer_list<const char*> ranges, bool keepSingle = true,
                                       bool mergeOnAdd = true) {
    // With keepSingle false, ranges that end up as one cell are dropped; with mergeOnAdd false,
    // AddMerged appends without joining.
    auto list = std::make_unique<TRangeValuesList>(513, keepSingle, false, mergeOnAdd, false);
    for (const char* r : ranges) list->Add(R(r));
    return list;
}

// Builds the 8 bytes of one stored range: first row, last row, first column, last column, each as
// a little-endian word. Ref(4, 4, 0, 0xFF) gives 04 00 04 00 00 00 FF 00.
std::vector<uint8_t> Ref(uint16_t r1, uint16_t r2, uint16_t c1, uint16_t c2) {
    return {uint8_t(r1), uint8_t(r1 >> 8), uint8_t(r2), uint8_t(r2 >> 8),
            uint8_t(c1), uint8_t(c1 >> 8), uint8_t(c2), uint8_t(c2 >> 8)};
}

TEST(RangeValuesList, ReadsBiff8Lists) {
    {
        // Count 0 consumes the 2 bytes of the count.
        TxBaseRecord rec(0x00E5, {0, 0, 0xAA});
        // The reader takes both the record pointer and the position by reference, because a list
        // may run on into a following record. Both have to be set back before the same record is
        // read again.
        const TxBaseRecord* at = &rec;
        int32_t pos = 0;
        TRangeValuesList list(513, true, false, false, false);
        list.LoadFromBiff8(at, pos);
        EXPECT_EQ(list.Count(), 0);
        // The trailing 0xAA stays unread: with a count of zero nothing after the count belongs to
        // the list.
        EXPECT_EQ(pos, 2);
    }
    {
        // Whole rows and columns widen to the sheet's last row and column; the list runs on into
        // a CONTINUE record.
        std::vector<uint8_t> body = {2, 0};
        // The first range is column C over all 65536 BIFF8 rows, the second is row 5 over all 256
        // BIFF8 columns.
        const auto a = Ref(0, 0xFFFF, 2, 2), b = Ref(4, 4, 0, 0xFF);
        body.insert(body.end(), a.begin(), a.end());
        // Three bytes of the second range stay in the main record, so the split falls inside its
        // last-row word. The reader has to put one 16-bit value together from two records.
        body.insert(body.end(), b.begin(), b.begin() + 3);
        TxBaseRecord rec(0x00E5, body, MakeRecord<TContinueRecord>(0x003C, std::vector<uint8_t>(b.begin() + 3, b.end())));
        const TxBaseRecord* at = &rec;
        int32_t pos = 0;
        // The second flag is the one that widens: 0xFFFF becomes row index 1048575 and 0xFF
        // becomes column index 16383. With it off, the same bytes read below as row 65536 and
        // column IV.
        TRangeValuesList widened(513, true, true, false, false);
        widened.LoadFromBiff8(at, pos);
        EXPECT_EQ(Text(widened), "C1:C1048576 A5:XFD5");
        at = &rec;
        pos = 0;
        TRangeValuesList kept(513, true, false, false, false);
        kept.LoadFromBiff8(at, pos);
        EXPECT_EQ(Text(kept), "C1:C65536 A5:IV5");
    }
    {
        // A list longer than the record and its chain: adapter error 14, the ranges before stay.
        std::vector<uint8_t> body = {2, 0};
        // The count promises two ranges but the body holds one, and there is no CONTINUE record to
        // go on with.
        const auto a = Ref(1, 2, 1, 2);
        body.insert(body.end(), a.begin(), a.end());
        TxBaseRecord rec(0x00E5, body);
        const TxBaseRecord* at = &rec;
        int32_t pos = 0;
        TRangeValuesList list(513, true, false, false, false);
        EXPECT_EQ(tabulo::test::AdapterCode([&] { list.LoadFromBiff8(at, pos); }), 14);
        EXPECT_EQ(Text(list), "B2:C3");
    }
}

TEST(RangeValuesList, AddMergedJoinsTouchingRanges) {
    // Ranges join when together they form one rectangle, so B2:B6 beside A1:A5 stays apart. A3:A4
    // joins A5:A6 into A3:A6, yet that result is not joined again with A1:A2, although the two
    // touch. A range lying inside an existing one adds nothing.
    struct Case {
        std::initializer_list<const char*> Before;
        const char* Added;
        const char* After;
    } cases[] = {
        {{"A1:A5"}, "A6:A9", "A1:A9"},
        {{"A1:A5"}, "B1:B5", "A1:B5"},
        {{"A1:A5"}, "B2:B6", "A1:A5 B2:B6"},
        {{"A1:A5"}, "A10:A12", "A1:A5 A10:A12"},
        {{"A1:A2", "A5:A6"}, "A3:A4", "A1:A2 A3:A6"},
        {{"A1:A9"}, "A3:A4", "A1:A9"},
    };
    for (const Case& c : cases) {
        auto list = List(c.Before);
        list->AddMerged(R(c.Added));
        EXPECT_EQ(Text(*list), c.After) << c.Added;
    }
    // Without merging, and from cell ranges, nothing is joined.
    auto plain = List({"A1:A5"}, true, false);
    plain->AddMerged(R("A6:A9"));
    EXPECT_EQ(Text(*plain), "A1:A5 A6:A9");
    // These cells are numbered from 1: rows 1 to 5 of column 1 come out as A1:A5. The two ranges
    // touch, so a join would show up as A1:A9.
    const TXlsCellRange cells[] = {TXlsCellRange::Create(1, 1, 5, 1), TXlsCellRange::Create(6, 1, 9, 1)};
    EXPECT_EQ(Text(*TRangeValuesList::CreateFromCellRanges(432, true, true, true, true, cells, true)), "A1:A5 A6:A9");
}

TEST(RangeValuesList, RemoveRangeCutsPieces) {
    // Cutting B2 from A1:C3 leaves up to four pieces that do not overlap: right column C1:C3,
    // bottom A3:B3, left A1:A2 and top B1, which is 3 + 2 + 2 + 1 = 8 of the 9 cells. Without
    // KeepSingle the one-cell top piece B1 is lost. A range covered completely by the cut
    // disappears and its neighbours stay as they are.
    struct Case {
        std::initializer_list<const char*> Before;
        bool KeepSingle;
        const char* Cut;
        bool Touched;
        const char* After;
    } cases[] = {
        {{"A1:C3"}, true, "B2", true, "C1:C3 A3:B3 A1:A2 B1"},
        {{"A1:C3"}, false, "B2", true, "C1:C3 A3:B3 A1:A2"},
        {{"A1:C3"}, true, "E5:F6", false, "A1:C3"},
        {{"A1:C3", "E1:E2"}, true, "A1:D4", true, "E1:E2"},
    };
    for (const Case& c : cases) {
        auto list = List(c.Before, c.KeepSingle);
        // The return value says whether the cut met a range at all; on false the list must be
        // unchanged.
        EXPECT_EQ(list->RemoveRange(Cut(c.Cut)), c.Touched) << c.Cut;
        EXPECT_EQ(Text(*list), c.After) << c.Cut;
    }
}

TEST(RangeValuesList, FollowsInsertedDeletedMovedAndCopiedCells) {
    enum Op { Insert, Delete, Move, Copy };
    // Row and column counts multiply the size of the block. Inserting the one-row block A3:XFD3
    // with Rows = 2 adds two rows, and deleting the two-row block A3:XFD4 with Rows = 1 removes
    // two. So C2:C6 loses rows 3 and 4 and becomes C2:C4, while D4:D8 loses its first row and
    // moves up to D3:D6.
    struct Case {
        std::initializer_list<const char*> Before;
        Op Kind;
        const char* Block;
        int32_t Rows, Cols;       // counts (insert, delete, copy) or the destination cell (move)
        const char* After;
    } cases[] = {
        // Two rows inserted at row 3 (whole rows): ranges after move, ranges across grow.
        {{"A1:B2", "A3:B4", "C2:C5"}, Insert, "A3:XFD3", 2, 0, "A1:B2 A5:B6 C2:C7"},
        // One column inserted at B.
        {{"A1:A2", "B1:C1", "A3:D3"}, Insert, "B1:B1048576", 0, 1, "A1:A2 C1:D1 A3:E3"},
        // Rows 3 and 4 deleted: ranges inside go, after move back, across shrink.
        {{"A1:B2", "A3:B4", "C2:C6", "A5:A6", "D4:D8"}, Delete, "A3:XFD4", 1, 0, "A1:B2 C2:C4 A3:A4 D3:D6"},
        // Merged cells drop what shrinks to one cell.
        {{"A2:A3"}, Delete, "A3:XFD3", 1, 0, ""},
        // Column B deleted.
        {{"A1:C1", "B2:B3", "D1:E1"}, Delete, "B1:B1048576", 0, 1, "A1:B1 C1:D1"},
        // Inserting cells that shift down only in columns A:B leaves other columns alone.
        {{"A3:B3", "D3:E3"}, Insert, "A2:B2", 1, 0, "A4:B4 D3:E3"},
        // A moved block takes its pieces along and cuts the destination out of what stayed.
        {{"A1:B2", "A5:C5"}, Move, "A1:B2", 4, 0, "C5 A5:B6"},
        {{"A1:B2", "D1:D3"}, Move, "A1:B3", 0, 5, "D1:D3 F1:G2"},
        // Copying rows 1:2 into two inserted blocks at row 5 repeats their pieces.
        {{"A1:B2", "A5:A6"}, Copy, "A1:XFD2", 4, 2, "A1:B2 A9:A10 A5:B6 A7:B8"},
    };
    for (const Case& c : cases) {
        // An expected empty text switches off the keeping of single cells, so the case where A2:A3
        // shrinks to A2 ends with nothing. The other cases keep single cells, which the leftover
        // C5 of the first move needs.
        auto list = std::make_unique<TRangeValuesList>(513, std::string(c.After) != "", false,
                                                       false, false);
        for (const char* r : c.Before) list->Add(R(r));
        const TXlsCellRange block = Cut(c.Block);
        switch (c.Kind) {
        case Insert: list->InsertCells(block, c.Rows, c.Cols); break;
        case Delete: list->DeleteCells(block, c.Rows, c.Cols); break;
        // Here Rows and Cols are a 0-based destination, not counts: 4, 0 means A5, so A1:B2 lands
        // on A5:B6 and cuts A5:C5 down to C5.
        case Move: list->MoveCells(block, c.Rows, c.Cols); break;
        // For a copy, Rows is the 0-based destination row and Cols the number of copies. Two
        // copies of a two-row block at row 5 push A5:A6 down four rows to A9:A10, then fill A5:B6
        // and A7:B8.
        case Copy: list->InsertAndCopyCells(block, c.Rows, 0, c.Cols, 0); break;
        }
        EXPECT_EQ(Text(*list), c.After) << c.Block;
    }
}

// ---- the quad tree ----

struct TBox : TExcelRange {
    using TExcelRange::TExcelRange;
};

TEST(QuadTree, AnswersAsABruteForceSearch) {
    // The seed is fixed, so a failing round and query can be run again.
    std::mt19937 rng(31);
    for (int round = 0; round < 40; ++round) {
        // Small sheets make many overlaps; large ones deep trees and roots that grow.
        const int32_t rows = round % 2 ? 64 : 1048576, cols = round % 2 ? 32 : 16384;
        // Every third round uses boxes of at most 3 cells a side, the others up to 40. As sheet
        // size alternates by round, both sizes of sheet meet both sizes of box.
        const int32_t span = round % 3 == 0 ? 3 : 40;
        std::vector<std::unique_ptr<TBox>> items;
        // The tree works on raw pointers to boxes owned by items. It is declared after items and
        // so destroyed before them.
        TQuadTree<TBox> tree;
        auto randomBox = [&] {
            const int32_t r = int32_t(rng() % rows), c = int32_t(rng() % cols);
            return std::make_unique<TBox>(r, std::min(rows - 1, r + int32_t(rng() % span)), c,
                                          std::min(cols - 1, c + int32_t(rng() % span)));
        };
        for (int i = 0; i < 300; ++i) {
            // Growth of the vector moves the owning pointers but not the boxes, so addresses
            // already given to the tree stay valid.
            items.push_back(randomBox());
            tree.Add(items.back().get());
        }
        for (int q = 0; q < 200; ++q) {
            const auto box = randomBox();
            const int32_t mode = q % 2;
            std::vector<const TBox*> found, expected;
            // The trailing arguments are last column and then last row, the reverse of the leading
            // row and column. Matches below takes them in the same order.
            tree.Query(box->FirstRow, box->FirstCol, [&](const TBox& b) { found.push_back(&b); }, mode, box->LastCol,
                       box->LastRow);
            for (const auto& b : items)
                if (b->Matches(box->FirstRow, box->FirstCol, mode, box->LastCol, box->LastRow))
                    expected.push_back(b.get());
            // The tree reports in its own order, so both sides are sorted by address. Duplicates
            // are kept, which means a box reported twice fails the comparison too.
            std::sort(found.begin(), found.end());
            std::sort(expected.begin(), expected.end());
            ASSERT_EQ(found, expected) << "round " << round << " query " << q;
        }
    }
}

TEST(MergedCellList, MergesUnmergesAndAnswersLikeTheList) {
    std::mt19937 rng(5);
    TMergedCellList list;
    for (int step = 0; step < 3000; ++step) {
        // Starting cells come from a small area of 200 by 60, and ranges are at most 4 by 4, so
        // over 3000 steps merges often meet each other.
        const int32_t r = int32_t(rng() % 200), c = int32_t(rng() % 60);
        const int32_t r2 = r + int32_t(rng() % 4), c2 = c + int32_t(rng() % 4);
        switch (rng() % 4) {
        case 0: list.MergeCells(r, c, true, c2, r2); break;
        case 1: list.AddRange(TXlsCellRange::Create(r, c, r2, c2)); break;
        case 2:
            // An empty list has no item to pick, and the remainder by Count() would divide by
            // zero.
            if (list.Count() > 0) {
                const TMergedCell& m = list.Item(int32_t(rng() % uint32_t(list.Count())));
                list.UnmergeCells(m.FirstRow, m.FirstCol, m.LastCol, m.LastRow);
            }
            break;
        default: list.UnmergeAllInRange(r, c, int32_t(rng() % 2), c2, r2); break;
        }
        // A query in both modes against the list itself.
        for (int32_t mode = 0; mode < 2; ++mode) {
            std::vector<int32_t> found, expected;
            // Index() has to equal the item's current position in the list. Removing items shifts
            // positions, so a stale index shows up here as well as a wrong query result. The
            // expected side is filled in ascending order and needs no sorting.
            list.Query(r, c, mode, c2, r2, [&](const TMergedCell& m) { found.push_back(m.Index()); });
            for (int32_t i = 0; i < list.Count(); ++i)
                if (list.Item(i).Matches(r, c, mode, c2, r2)) expected.push_back(i);
            std::sort(found.begin(), found.end());
            ASSERT_EQ(found, expected) << "step " << step;
        }
        // Merging with overlap keeps the ranges apart.
        const TXlsCellRange b = list.CellMergedBounds(r, c);
        ASSERT_TRUE(b.HasValue);
        // A cell outside any merge answers with its own one-cell range, so the bounds contain the
        // asked cell in both cases.
        ASSERT_TRUE(b.HasCell(r, c));
    }
}

TEST(MergedCellList, Cases) {
    TMergedCellList list;
    EXPECT_EQ(list.CellMergedBounds(4, 2), TXlsCellRange::Create(4, 2, 4, 2));
    // A single cell is no merge, and the next range has its last row 2 above its first row 3. Both
    // are dropped without an error.
    list.AddRange(TXlsCellRange::Create(3, 3, 3, 3));
    list.AddRange(TXlsCellRange::Create(3, 5, 2, 6));
    EXPECT_EQ(list.Count(), 0);
    list.MergeCells(1, 1, true, 2, 2); // B2:C3
    list.MergeCells(2, 2, true, 3, 3); // C3:D4
    ASSERT_EQ(list.Count(), 1);
    // GetMergedRange and NextMerged number cells from 1, while CellMergedBounds numbers from 0.
    // The same merge B2:D4 is therefore 2, 2, 4, 4 here and 1, 1, 3, 3 on the next line.
    EXPECT_EQ(list.GetMergedRange(0), TXlsCellRange::Create(2, 2, 4, 4));
    EXPECT_EQ(list.CellMergedBounds(3, 3), TXlsCellRange::Create(1, 1, 3, 3));
    int32_t i = 0;
    EXPECT_EQ(list.NextMerged(i), TXlsCellRange::Create(2, 2, 4, 4));
    // NextMerged advances i itself; a null range marks the end of the walk.
    EXPECT_TRUE(list.NextMerged(i).IsNull());
    EXPECT_EQ(tabulo::test::AdapterCode([&] { list.CopyFrom(list); }), 0);
}

TEST(MergedCellList, BoundsWidenTheUsedRange) {
    TMergedCellList list;
    // The last field is a limit, one past the last used column, unlike LastRow, which is
    // inclusive. An empty list must leave all four values alone.
    TUsedRange used{2, 3, 4, 5};
    list.Bounds(used);
    EXPECT_EQ((std::array{used.FirstRow, used.FirstCol, used.LastRow, used.ColLimit}), (std::array{2, 3, 4, 5}));
    list.AddRange(TXlsCellRange::Create(1, 4, 2, 9)); // E2:J3
    list.AddRange(TXlsCellRange::Create(6, 2, 8, 3)); // C7:D9
    list.Bounds(used);
    // First row and column take the minimum, 1 and 2. The last row is 8, and the limit is max(5, 9
    // + 1, 3 + 1) = 10.
    EXPECT_EQ((std::array{used.FirstRow, used.FirstCol, used.LastRow, used.ColLimit}), (std::array{1, 2, 8, 10}));
    // A used range with no first column yet takes the merged ranges' one.
    TUsedRange unset{1, -1, 1, 1};
    // A plain minimum would keep the -1, so it has to be treated as "not set" and replaced by 2.
    list.Bounds(unset);
    EXPECT_EQ((std::array{unset.FirstRow, unset.FirstCol, unset.LastRow, unset.ColLimit}), (std::array{1, 2, 8, 10}));
}

TEST(MergedCellList, SavesInRecordsOf513) {
    TMergedCellList list;
    // Each range is two columns wide, because single cells would be dropped, and 600 makes one
    // full record of 513 and a second of 87.
    for (int32_t i = 0; i < 600; ++i) list.AddRange(TXlsCellRange::Create(i, 0, i, 1));
    TMemoryDataStream all;
    list.SaveToStream(all);
    auto records = test::SplitRecords(all.Data());
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].Body[0] | (records[0].Body[1] << 8), 513);
    EXPECT_EQ(records[1].Body[0] | (records[1].Body[1] << 8), 87);
    // TotalSize counts headers too: 4 + 2 + 513 * 8 = 4110 bytes and 4 + 2 + 87 * 8 = 702,
    // together 4812.
    EXPECT_EQ(list.TotalSize(), int32_t(all.Data().size()));
    // Read back, they are the same ranges.
    TMergedCellList back;
    // Each call appends to what back already holds, so the records are loaded one after the other
    // into the same list.
    for (const auto& r : records) LoadMergedCells(TxBaseRecord(r.Id, r.Body), back);
    ASSERT_EQ(back.Count(), 600);
    EXPECT_EQ(back.GetMergedRange(599), list.GetMergedRange(599));
    // A part of the sheet holding 514 of them.
    TMemoryDataStream part;
    // Rows 0 to 513 hold 514 ranges, one more than a record takes, so the second record carries a
    // single range.
    const TXlsCellRange range = TXlsCellRange::Create(0, 0, 513, 1);
    list.SaveRangeToStream(part, range);
    records = test::SplitRecords(part.Data());
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].Body[0], 1);
    EXPECT_EQ(list.TotalSizeInRange(range), int32_t(part.Data().size()));
}

TEST(MergedCellList, LoadingDropsRangesTheSheetCannotHold) {
    std::vector<uint8_t> body = {3, 0};
    // The first range is good, the second runs from row 5 back to row 2, and the third uses
    // columns 300 and 301, beyond the 256 of the format.
    for (const auto& r : {Ref(0, 1, 0, 1), Ref(5, 2, 0, 1), Ref(0, 1, 300, 301)}) body.insert(body.end(), r.begin(), r.end());
    int32_t reports = 0;
    // Counts damaged-record reports and ignores other kinds. The handler is global and refers to a
    // local variable, so it has to be cleared before the test returns.
    TabuloTrace::OnError = [&](const TTabuloErrorInfo& e) {
        if (e.ErrorType() == TabuloError_XlsDamagedRecord) ++reports;
    };
    TMergedCellList list;
    LoadMergedCells(TxBaseRecord(0x00E5, body), list);
    TabuloTrace::OnError = nullptr;
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.GetMergedRange(0), TXlsCellRange::Create(1, 1, 2, 2));
    // Two ranges are dropped, yet the record gives rise to one report.
    EXPECT_EQ(reports, 1);
}

} // namespace
