// Column runs: the run-length list's merging and cutting rules, checked case by case and against
// a plain array of column settings under random operations.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "Source/XlsAdapter/Model/ColInfo.h"
#include "Source/XlsAdapter/Model/RleList.h"

using namespace tabulo;

namespace {

// A run carrying one integer setting.
class TValRun : public TRleItem {
public:
    TValRun(int32_t first, int32_t last, int32_t value) : TRleItem(first, last), Value(value) {}
    int32_t Value;
    // Compares the setting and not the columns, because runs join when they touch and carry the
    // same value. The cast needs every run in the list to be a TValRun.
    bool SameValue(const TRleItem& other) const override { return static_cast<const TValRun&>(other).Value == Value; }
    // Copies the column bounds along with the value.
    std::unique_ptr<TRleItem> Clone() const override { return std::make_unique<TValRun>(*this); }
};

using TValList = TRleList<TValRun>;

void Add(TValList& l, int32_t first, int32_t last, int32_t value) { l.AddRun(std::make_unique<TValRun>(first, last, value)); }

// "first..last=value" for every run, in order.
std::string Dump(const TValList& l) {
    std::string s;
    for (const auto& r : l) {
        if (!s.empty()) s += " ";
        s += std::to_string(r->First) + ".." + std::to_string(r->Last) + "=" + std::to_string(r->Value);
    }
    return s;
}

} // namespace

TEST(RleList, AddRunMergesAndCuts) {
    // A new run overrides what lies under it. Adding 0..20=2 swallows 5..6 and trims 8..30 to
    // 21..30; adding 2..3=2 inside 0..9=1 splits it in two. Runs join when they touch and have
    // equal values, so 2..5 and 10..12 stay apart. Bounds are clamped to 0..16384 first, with the
    // limit included, and 20000..30000 is then empty and adds nothing.
    struct Case {
        const char* name;
        std::vector<std::array<int, 3>> before;
        std::array<int, 3> added;
        const char* after;
    } cases[] = {
        {"equal neighbour on the left", {{0, 2, 1}}, {3, 5, 1}, "0..5=1"},
        {"equal neighbour on the right", {{6, 9, 1}}, {3, 5, 1}, "3..9=1"},
        {"bridges two equal runs", {{0, 2, 1}, {6, 9, 1}}, {3, 5, 1}, "0..9=1"},
        {"inside a different run", {{0, 9, 1}}, {2, 3, 2}, "0..1=1 2..3=2 4..9=1"},
        {"inside an equal run", {{0, 9, 1}}, {2, 3, 1}, "0..9=1"},
        {"over runs of another value", {{5, 6, 1}, {8, 30, 1}}, {0, 20, 2}, "0..20=2 21..30=1"},
        {"same start as a longer run", {{4, 9, 1}}, {4, 5, 2}, "4..5=2 6..9=1"},
        {"covers a run exactly", {{4, 9, 1}}, {4, 9, 2}, "4..9=2"},
        {"tail of a run", {{0, 9, 1}}, {5, 12, 2}, "0..4=1 5..12=2"},
        {"gap before the next run", {{10, 12, 1}}, {2, 5, 1}, "2..5=1 10..12=1"},
        {"clamped to the limit", {}, {-5, 99999, 3}, "0..16384=3"},
        {"empty once clamped", {{0, 1, 1}}, {20000, 30000, 3}, "0..1=1"},
    };
    for (const auto& c : cases) {
        TValList l(16384);
        // The starting runs go through AddRun as well, so they must be written as runs that would
        // not change one another.
        for (const auto& r : c.before) Add(l, r[0], r[1], r[2]);
        Add(l, c.added[0], c.added[1], c.added[2]);
        EXPECT_EQ(Dump(l), c.after) << c.name;
    }
}

TEST(RleList, FindRunBetweenAndOutsideRuns) {
    TValList l(16384);
    Add(l, 2, 4, 1);
    Add(l, 8, 9, 2);
    // Starts at a value no call gives, so the checks see what FindRun wrote.
    int32_t pos = -9;
    EXPECT_EQ(l.FindRun(6, pos), nullptr);
    // On a miss between runs, the position is that of the run before the column, here 2..4 at
    // index 0. A column before the first run gives -1.
    EXPECT_EQ(pos, 0);
    EXPECT_EQ(l.FindRun(1, pos), nullptr);
    EXPECT_EQ(pos, -1);
    EXPECT_EQ(l.FindRun(-1, pos), nullptr);
    // A column below zero is rejected and gives 0, unlike column 1, which is valid but precedes
    // all runs and gives -1. The null result, not the position, tells a caller that nothing was
    // found.
    EXPECT_EQ(pos, 0);
    EXPECT_EQ(l.FindRun(16385, pos), nullptr);
    ASSERT_NE(l.FindRun(9, pos), nullptr);
    EXPECT_EQ(pos, 1);
    EXPECT_EQ(l.Find(3)->Value, 1);
    EXPECT_THROW(l.GetItem(2), EArgumentOutOfRangeException);
}

TEST(RleList, ClearRange) {
    TValList l(16384);
    Add(l, 0, 2, 1);
    Add(l, 5, 6, 2);
    Add(l, 10, 20, 3);
    // The three clears remove a run lying inside the range, trim the front of 10..20 to 13..20,
    // and split that run around 15..16.
    l.ClearRange(4, 8);
    EXPECT_EQ(Dump(l), "0..2=1 10..20=3");
    l.ClearRange(4, 12);
    EXPECT_EQ(Dump(l), "0..2=1 13..20=3");
    l.ClearRange(15, 16);
    EXPECT_EQ(Dump(l), "0..2=1 13..14=3 17..20=3");
    l.ClearRange(-10, 0); // clamped, not skipped
    EXPECT_EQ(Dump(l), "1..2=1 13..14=3 17..20=3");
    l.ClearRange(20, 10); // empty range: nothing
    EXPECT_EQ(Dump(l), "1..2=1 13..14=3 17..20=3");
}

TEST(RleList, InsertAndDeleteRanges) {
    TValList l(16384);
    Add(l, 0, 16383, 1);
    // Deleting two columns would pull the end to 16381, but a run that reaches the last sheet
    // column keeps its end.
    l.DeleteRange(2, 2);
    EXPECT_EQ(Dump(l), "0..16383=1"); // still reaches the last column

    TValList m(16384);
    Add(m, 2, 5, 1);
    Add(m, 8, 9, 2);
    // The inserted columns 4 to 6 get no setting: 2..5 is split into 2..3 and 7..8, and 8..9 moves
    // to 11..12.
    m.InsertRange(4, 3);
    EXPECT_EQ(Dump(m), "2..3=1 7..8=1 11..12=2");
    m.DeleteRange(4, 3);
    EXPECT_EQ(Dump(m), "2..5=1 8..9=2"); // the split run joins again
    // Columns 7 and 8 go, so the run 8..9 loses its first column, and the old column 9 becomes 7.
    m.DeleteRange(7, 2);
    EXPECT_EQ(Dump(m), "2..5=1 7..7=2");

    // Two runs that keep their ends never overlap afterwards.
    TValList n(16384);
    Add(n, 100, 16383, 1);
    Add(n, 16384, 16384, 2);
    // The first run moves its start from 100 to 90 and keeps its end at 16383. The second has to
    // stay at 16384, since moving it by 10 would put it inside the first.
    n.DeleteRange(0, 10);
    EXPECT_EQ(Dump(n), "90..16383=1 16384..16384=2");
}

TEST(RleList, MoveCopyApplyAndCopyFrom) {
    TValList l(16384);
    Add(l, 0, 3, 1);
    // Copies the setting of one column to one other column; the rest of the source run 0..3 is not
    // taken along.
    l.CopyItem(1, 10);
    EXPECT_EQ(Dump(l), "0..3=1 10..10=1");
    l.CopyItem(5, 2); // nothing at 5: column 2 is cleared
    EXPECT_EQ(Dump(l), "0..1=1 3..3=1 10..10=1");
    l.MoveItem(10, 12);
    EXPECT_EQ(Dump(l), "0..1=1 3..3=1 12..12=1");
    l.MoveItem(12, 12); // onto itself: kept
    EXPECT_EQ(Dump(l), "0..1=1 3..3=1 12..12=1");
    // Column 16385 is beyond the limit, so the copy does nothing.
    l.CopyItem(0, 16385);
    EXPECT_EQ(l.Count(), 3);

    int created = 0;
    // Gaps are filled by the creator and the update then runs on new and existing runs alike.
    // Columns 1 and 3 go from 1 to 11, while the gaps at 2 and 4 are created with 7 and end at 17.
    // Column 0 is outside the range and is split off unchanged.
    l.ApplyToRange(
        1, 4,
        [&](int32_t first, int32_t last) {
            ++created;
            return std::make_unique<TValRun>(first, last, 7);
        },
        [](TValRun& r) { r.Value += 10; });
    EXPECT_EQ(Dump(l), "0..0=1 1..1=11 2..2=17 3..3=11 4..4=17 12..12=1");
    EXPECT_EQ(created, 2);
    // A creator that makes nothing leaves gaps alone.
    l.ApplyToRange(5, 13, [](int32_t, int32_t) { return TValList::TItemPtr(); }, [](TValRun& r) { r.Value = 1; });
    EXPECT_EQ(Dump(l), "0..0=1 1..1=11 2..2=17 3..3=11 4..4=17 12..12=1");

    TValList copy(16384);
    copy.CopyFrom(l);
    EXPECT_EQ(Dump(copy), Dump(l));
    // The copy owns its own runs, so clearing it leaves the source alone.
    EXPECT_NE(copy[0], l[0]);
    copy.Clear();
    EXPECT_EQ(copy.Count(), 0);
}

TEST(RleList, RandomOperationsMatchAPlainArray) {
    constexpr int32_t Limit = 16384;
    constexpr int32_t Span = 1200; // columns the operations touch
    std::mt19937 rng(20240607);
    auto rnd = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };

    TValList list(Limit);
    // One entry for each column from 0 to Limit inclusive; an empty optional means no run covers
    // the column.
    std::vector<std::optional<int32_t>> cols(Limit + 1);
    auto highestSet = [&] {
        for (int32_t i = Limit; i >= 0; --i)
            if (cols[i]) return i;
        return -1;
    };

    for (int step = 0; step < 1500; ++step) {
        const int op = rnd(0, 6);
        const int32_t a = rnd(0, Span);
        const int32_t b = std::min(Limit, a + rnd(0, 60));
        const int32_t v = rnd(0, 3);
        std::string what;
        switch (op) {
        case 0:
            Add(list, a, b, v);
            for (int32_t i = a; i <= b; ++i) cols[i] = v;
            what = "add";
            break;
        case 1:
            list.ClearRange(a, b);
            for (int32_t i = a; i <= b; ++i) cols[i].reset();
            what = "clear";
            break;
        case 2: {
            const int32_t count = rnd(1, 20);
            // Runs that would reach the last columns follow their own rules, tested above.
            if (highestSet() + count >= Limit - 2) continue;
            list.InsertRange(a, count);
            // The plain array shifts in the same way: new columns are unset, and the resize cuts
            // off what was pushed past the end.
            cols.insert(cols.begin() + a, count, std::nullopt);
            cols.resize(Limit + 1);
            what = "insert";
            break;
        }
        case 3: {
            const int32_t count = rnd(1, 20);
            list.DeleteRange(a, count);
            // After the erase the array is short by count entries, and the resize refills it at
            // the end with unset columns.
            cols.erase(cols.begin() + a, cols.begin() + std::min<int32_t>(a + count, Limit + 1));
            cols.resize(Limit + 1);
            what = "delete";
            break;
        }
        case 4: {
            const bool fillGaps = rnd(0, 1) == 1;
            list.ApplyToRange(
                a, b,
                [&](int32_t f, int32_t l) {
                    // An empty pointer leaves the gap unset, so both kinds of creator are
                    // exercised.
                    return fillGaps ? std::make_unique<TValRun>(f, l, 9) : TValList::TItemPtr();
                },
                [](TValRun& r) { r.Value = (r.Value + 1) % 4; });
            // A filled gap starts at 9 and is updated too, so the array has to hold (9 + 1) % 4 =
            // 2 there, not 9.
            for (int32_t i = a; i <= b; ++i) {
                if (cols[i])
                    cols[i] = (*cols[i] + 1) % 4;
                else if (fillGaps)
                    cols[i] = (9 + 1) % 4;
            }
            what = "apply";
            break;
        }
        case 5:
            list.CopyItem(a, b);
            // Copying an unset column clears the destination, which assigning the empty optional
            // does as well.
            cols[b] = cols[a];
            what = "copy";
            break;
        case 6: {
            list.MoveItem(a, b);
            // Moving a column onto itself keeps it; without this check the reset would clear it in
            // the array.
            if (a != b) {
                cols[b] = cols[a];
                cols[a].reset();
            }
            what = "move";
            break;
        }
        }

        // Sorted, never overlapping, and every column reads what the array holds.
        int32_t prevLast = -1;
        for (const auto& r : list) {
            ASSERT_LE(r->First, r->Last) << "step " << step << " " << what;
            // Each run has to start after the end of the one before it, which rules out overlap
            // and wrong order. Touching runs are allowed.
            ASSERT_GT(r->First, prevLast) << "step " << step << " " << what;
            prevLast = r->Last;
        }
        // Reading all columns is slow, so most steps check the area the operations touch plus a
        // margin of 100. Every hundredth step goes to the last column and catches runs that
        // insertions pushed further out.
        const int32_t checkTo = (step % 100 == 99) ? Limit : Span + 100;
        for (int32_t i = 0; i <= checkTo; ++i) {
            const TValRun* r = list.Find(i);
            const std::optional<int32_t> got = r ? std::optional<int32_t>(r->Value) : std::nullopt;
            ASSERT_EQ(got, cols[i]) << "column " << i << " after step " << step << " " << what << " a=" << a
                                    << " b=" << b;
        }
    }
}

TEST(ColInfo, ValuesAndDefaults) {
    TColInfo c(2, false, TColInfo::OptionHidden, 15, 3000, 4);
    // The constructor adds the custom-width bit by itself when its second argument is false.
    EXPECT_EQ(c.Options, TColInfo::OptionHidden | TColInfo::OptionCustomWidth);
    EXPECT_TRUE(c.IsHidden());
    TColInfo d(2, true, 0, 15, TColInfo::DefaultWidth, 4);
    EXPECT_TRUE(d.HasDefaultWidth());
    EXPECT_FALSE(c.SameValue(d));
    auto e = c.Clone();
    EXPECT_TRUE(c.SameValue(*e));
    EXPECT_EQ(TColInfo::AsColInfo(e.get())->Width, 3000);

    d.SetOutlineLevel(9); // masked to 3 bits
    EXPECT_EQ(d.GetOutlineLevel(), 1);
    d.SetOutlineLevel(5);
    EXPECT_EQ(d.GetOutlineLevel(), 5);
    // The outline level sits in bits 8 to 10: 5 << 8 is 0x0500. No other bit is set, as this run
    // was created with the default width.
    EXPECT_EQ(d.Options, 0x0500);

    d.ApplyDefaultWidth(4000, true);
    EXPECT_EQ(d.Width, 4000);
    d.ApplyDefaultWidth(5000, false);
    EXPECT_EQ(d.Width, 4000);
    // With the custom-width bit now set, the width is fixed at 4000, and the next call leaves it
    // alone even though it passes true.
    EXPECT_TRUE(d.Options & TColInfo::OptionCustomWidth);
    d.ApplyDefaultWidth(6000, true); // a custom width never follows
    EXPECT_EQ(d.Width, 4000);

    TColInfoRleList cols(16384);
    cols.AddRun(std::make_unique<TColInfo>(0, false, 0, 0, 3000, 2));
    cols.AddRun(std::make_unique<TColInfo>(3, false, 0, 0, 3000, 5));
    cols.AddRun(std::make_unique<TColInfo>(6, false, 0, 1, 3000, 6));
    // The first two runs touch and agree in all settings, so they join into 0..5. The third
    // touches them too, but its fourth argument is 1 instead of 0, which keeps it separate.
    EXPECT_EQ(cols.Count(), 2);
    EXPECT_EQ(cols[0]->Last, 5);
}
