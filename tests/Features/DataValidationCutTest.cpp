// The validation list's cut and merge, which skips validations and ranges a new range cannot
// reach, against the plain algorithm (every earlier range rescanned for each range set) on random
// small sheets.
#include <gtest/gtest.h>

#include <array>
#include <random>

#include "Source/XlsAdapter/Features/DataValidation.h"

using namespace tabulo;

namespace {

using TBounds = std::vector<std::array<int32_t, 4>>;

TBounds BoundsOf(const TRangeValuesList& ranges) {
    TBounds out;
    for (int32_t i = 0; i < ranges.Count(); ++i) {
        const TExcelRange& r = ranges.GetRange(i);
        out.push_back({r.FirstRow, r.FirstCol, r.LastRow, r.LastCol});
    }
    return out;
}

// The plain form: cut from every validation, drop the empty ones, the first with equal settings
// (here: the same number) takes the range with AddMerged.
struct TPlainList {
    struct TEntry {
        int Settings;
        std::unique_ptr<TRangeValuesList> Ranges;
    };
    std::vector<TEntry> Items;

    void Set(const TXlsCellRange& range, int settings) {
        for (TEntry& e : Items) e.Ranges->RemoveRange(range);
        std::erase_if(Items, [](const TEntry& e) { return e.Ranges->Count() == 0; });
        TEntry* used = nullptr;
        for (TEntry& e : Items)
            if (e.Settings == settings) {
                used = &e;
                break;
            }
        if (!used) {
            Items.push_back({settings, std::make_unique<TRangeValuesList>(432, true, true, true, true)});
            used = &Items.back();
        }
        auto r = std::make_unique<TExcelRange>();
        r->FromCellRange(range, false);
        used->Ranges->AddMerged(std::move(r));
    }
};

} // namespace

TEST(DataValidationCut, SameResultAsThePlainAlgorithm) {
    std::mt19937 random(38);
    for (int trial = 0; trial < 300; ++trial) {
        TPlainList plain;
        TDataValidationList list;
        const int steps = 1 + int(random() % 40);
        for (int step = 0; step < steps; ++step) {
            const int32_t top = int32_t(random() % 8), left = int32_t(random() % 8);
            const int32_t bottom = top + int32_t(random() % 3), right = left + int32_t(random() % 3);
            const int settings = int(random() % 3);
            const TXlsCellRange range = TXlsCellRange::Create(top, left, bottom, right);
            TDataValidationInfo info;
            info.PromptText = std::u16string(1, char16_t(u'a' + settings));
            plain.Set(range, settings);
            list.SetValidation(range, info, nullptr, false, true, false, std::nullopt);
            // Reading a validation in between makes the list look afresh.
            if (step % 7 == 3 && list.Count() > 0) (void)list.GetItem(0);
        }
        ASSERT_EQ(list.Count(), int32_t(plain.Items.size())) << trial;
        for (int32_t i = 0; i < list.Count(); ++i) {
            EXPECT_EQ(list.GetItem(i).PromptText, std::u16string(1, char16_t(u'a' + plain.Items[size_t(i)].Settings)));
            EXPECT_EQ(BoundsOf(*list.GetItem(i).Ranges), BoundsOf(*plain.Items[size_t(i)].Ranges)) << trial << " " << i;
        }
    }
}

TEST(DataValidationCut, RangesFollowInsertedAndDeletedRows) {
    TDataValidationList list;
    TDataValidationInfo a, b;
    b.AllowBlank = true;
    list.SetValidation(TXlsCellRange::Create(4, 0, 5, 0), a, nullptr, false, true, false, std::nullopt);  // A5:A6
    list.SetValidation(TXlsCellRange::Create(0, 1, 0, 1), b, nullptr, false, true, false, std::nullopt);  // B1
    // Two rows inserted above row 3 of every column: A5:A6 moves to A7:A8, B1 stays.
    list.InsertCells(TXlsCellRange::Create(2, 0, 2, TbuConsts::MaxColumnIndex), 2, 0);
    EXPECT_EQ(BoundsOf(*list.GetItem(0).Ranges), (TBounds{{6, 0, 7, 0}}));
    EXPECT_EQ(BoundsOf(*list.GetItem(1).Ranges), (TBounds{{0, 1, 0, 1}}));
    // Deleting row 1 takes B1 and its validation with it.
    list.DeleteCells(TXlsCellRange::Create(0, 0, 0, TbuConsts::MaxColumnIndex), 1, 0);
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(BoundsOf(*list.GetItem(0).Ranges), (TBounds{{5, 0, 6, 0}}));
    // The index follows: a range set over A6 cuts the moved validation.
    list.SetValidation(TXlsCellRange::Create(5, 0, 5, 0), b, nullptr, false, true, false, std::nullopt);
    EXPECT_EQ(BoundsOf(*list.GetItem(0).Ranges), (TBounds{{6, 0, 6, 0}}));
}
