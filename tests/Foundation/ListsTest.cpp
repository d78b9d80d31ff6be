/*
 * Exercises the growable lists, the stack, the sorted list and the pointer lists that may own
 * their items. The tests pin capacity steps, bounds errors, sort order and search results, and
 * count destructor calls to show when an item is freed. That counter is static and shared, so the
 * ownership test resets it before each phase, and objects destroyed between phases must be gone
 * before the reset.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Source/Core/Foundation/Lists.h"
#include "common/TestUtil.h"

using namespace tabulo;

namespace {

// Counts how often each instance is destroyed.
struct Counted {
    explicit Counted(int key = 0, int id = 0) : Key(key), Id(id) {}
    ~Counted() { ++Destroyed; }
    // Compares Key and ignores Id, so a test can create items that sort as equal and still tell
    // them apart.
    int CompareTo(const Counted& o) const { return Key - o.Key; }
    int Key, Id;
    static inline int Destroyed = 0;
};

template <typename F> void ExpectOutOfBounds(F f) {
    try {
        f();
        // ADD_FAILURE records the failure and carries on, so one missing exception does not hide
        // the checks after it.
        ADD_FAILURE() << "no exception";
    } catch (const EArgumentOutOfRangeException& e) {
        EXPECT_EQ(e.Message(), u"Index out of bounds");
    }
}

} // namespace

TEST(Lists, CapacityGrowth) {
    TuList<int32_t> list;
    EXPECT_EQ(list.GetCapacity(), 0);
    std::vector<int32_t> seen;
    for (int i = 0; i < 3100; ++i) {
        list.Add(i);
        if (seen.empty() || seen.back() != list.GetCapacity()) seen.push_back(list.GetCapacity());
    }
    // Capacity doubles from 4 up to 1024 and then grows by 1000, so 3100 items end at 4024.
    EXPECT_EQ(seen, (std::vector<int32_t>{4, 8, 16, 32, 64, 128, 256, 512, 1024, 2024, 3024, 4024}));
    EXPECT_EQ(GrowListCapacity(1000), 2000);
    // The next step would pass the 32-bit limit, so the growth function raises instead of wrapping
    // to a negative size.
    EXPECT_THROW(GrowListCapacity(INT32_MAX - 10), EIntOverflow);
    list.SetCapacity(10); // never below Count
    EXPECT_EQ(list.GetCapacity(), 3100);
    list.Clear();
    EXPECT_EQ(list.GetCapacity(), 0);
    TFVList<Counted> objects;
    // The object list reserves 4 places at construction, whereas TuList starts at 0. The fifth
    // item doubles it to 8.
    EXPECT_EQ(objects.GetCapacity(), 4);
    for (int i = 0; i < 5; ++i)
        objects.Add(new Counted());
    EXPECT_EQ(objects.GetCapacity(), 8);
}

TEST(Lists, IndexChecks) {
    TuList<std::u16string> list;
    list.Add(u"a");
    list.Add(u"b");
    ExpectOutOfBounds([&] { list.GetItem(2); });
    ExpectOutOfBounds([&] { list.GetItem(-1); });
    ExpectOutOfBounds([&] { list.Delete(2); });
    ExpectOutOfBounds([&] { list.Insert(3, u"x"); });
    // Two items from index 1 would reach past the end of a list of two; the whole range is
    // checked, not just its start.
    ExpectOutOfBounds([&] { list.DeleteRange(1, 2); });
    ExpectOutOfBounds([&] { list.DeleteRange(-1, 1); });
    ExpectOutOfBounds([&] { list.SetItem(5, u"x"); });
    list.DeleteRange(99, 0); // nothing, whatever the index
    EXPECT_EQ(list.Count(), 2);
    list.Insert(2, u"c"); // Insert at Count appends
    list.Insert(0, u"z");
    EXPECT_EQ(list[0], u"z");
    EXPECT_EQ(list[3], u"c");
    // The list is z, a, b, c here; removing two from index 1 leaves z and c.
    list.DeleteRange(1, 2);
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list[1], u"c");
    TuStack<int> stack;
    ExpectOutOfBounds([&] { stack.Pop(); });
    ExpectOutOfBounds([&] { stack.Peek(); });
    stack.Push(1);
    stack.Push(2);
    EXPECT_EQ(stack.Peek(), 2);
    EXPECT_EQ(stack.Pop(), 2);
    EXPECT_EQ(stack.Count(), 1);
}

TEST(Lists, OwnershipFreesEachItemOnce) {
    Counted::Destroyed = 0;
    {
        TFVList<Counted> owning;
        Counted* items[6];
        // Keeps the raw pointers as well, because later steps remove or delete particular items by
        // address.
        for (auto& p : items)
            owning.Add(p = new Counted());
        owning.Delete(0);
        EXPECT_EQ(Counted::Destroyed, 1);
        owning.Remove(items[1]);
        EXPECT_EQ(Counted::Destroyed, 2);
        Counted stranger;
        owning.Remove(&stranger); // not in the list: nothing
        EXPECT_EQ(Counted::Destroyed, 2);
        owning.SetItemUnowned(0, new Counted()); // the replaced object stays alive
        EXPECT_EQ(Counted::Destroyed, 2);
        // SetItemUnowned put this object out of the list without freeing it, so the test has to
        // delete it.
        delete items[2];
        EXPECT_EQ(Counted::Destroyed, 3);
        owning.SetItem(1, new Counted()); // the typed setter frees the replaced one
        EXPECT_EQ(Counted::Destroyed, 4);
        owning.SetItem(1, owning[1]); // the same object again is not freed
        EXPECT_EQ(Counted::Destroyed, 4);
        // Frees the last two of the original six, which takes the count from 4 to 6.
        owning.DeleteRange(2, 2);
        EXPECT_EQ(Counted::Destroyed, 6);
        owning.Add(std::make_unique<Counted>());
        EXPECT_EQ(owning.Count(), 3);
    }
    EXPECT_EQ(Counted::Destroyed, 9 + 1); // the three left, and `stranger`
    Counted::Destroyed = 0;
    std::vector<std::unique_ptr<Counted>> owned;
    {
        TFOList<Counted> borrowed;
        for (int i = 0; i < 3; ++i) {
            owned.push_back(std::make_unique<Counted>());
            borrowed.Add(owned.back().get());
        }
        borrowed.Delete(0);
        // The first entry now points to owned[1]; replacing it must not free that object, since
        // the unique_ptr still holds it.
        borrowed.SetItem(0, owned[0].get());
        borrowed.Clear();
    }
    EXPECT_EQ(Counted::Destroyed, 0);
    owned.clear();
    // Reset after owned.clear(), because that call destroys three objects which would otherwise be
    // counted in the next phase.
    Counted::Destroyed = 0;
    {
        TFVList<Counted> list;
        list.Add(new Counted());
        list.SetOwnsObjects(false);
        // Takes over the object once the list has given up ownership. It is destroyed before the
        // list, so a list that still owned the item would delete it a second time.
        std::unique_ptr<Counted> keep(list[0]);
    }
    EXPECT_EQ(Counted::Destroyed, 1);
}

TEST(Lists, SortOrderOfEqualItems) {
    TFVList<Counted> list;
    for (auto [key, id] : {std::pair{1, 0}, {0, 1}, {1, 2}, {0, 3}})
        list.Add(new Counted(key, id));
    list.Sort();
    std::vector<int> ids;
    for (Counted* c : list)
        ids.push_back(c->Id);
    EXPECT_EQ(ids, (std::vector<int>{3, 1, 0, 2})); // not stable: the partitioning decides
    struct ById : IComparer<Counted*> {
        // The operands are swapped, b before a, which gives descending order: ids 3, 2, 1, 0.
        int32_t Compare(Counted* const& a, Counted* const& b) const override { return b->Id - a->Id; }
    } byIdDescending;
    list.Sort(&byIdDescending);
    EXPECT_EQ(list[0]->Id, 3);
    EXPECT_EQ(list[3]->Id, 0);
}

TEST(Lists, SortedListBinarySearch) {
    TuSortedList<std::u16string, int> sorted;
    EXPECT_EQ(sorted.IndexOfKey(u"a"), -1);
    sorted.Add(u"f", 3);
    sorted.Add(u"b", 1);
    sorted.Add(u"d", 2);
    EXPECT_EQ(sorted.IndexOfKey(u"d"), 1);
    EXPECT_EQ(sorted.IndexOfKey(u"a"), ~0);
    // A missing key returns the complement of its insertion index: "e" belongs at 2, between "d"
    // and "f", so the result is ~2, or -3. An empty list gives -1, which is ~0.
    EXPECT_EQ(sorted.IndexOfKey(u"e"), ~2);
    EXPECT_EQ(sorted.IndexOfKey(u"g"), ~3);
    // A duplicate key is reported with the same out-of-bounds error as a bad index.
    ExpectOutOfBounds([&] { sorted.Add(u"d", 9); });
    ExpectOutOfBounds([&] { sorted.Remove(u"x"); });
    int v = 7;
    EXPECT_FALSE(sorted.TryGetValue(u"c", v));
    EXPECT_EQ(v, 0);
    EXPECT_TRUE(sorted.TryGetValue(u"f", v));
    EXPECT_EQ(v, 3);
    sorted.Remove(u"b");
    EXPECT_EQ(sorted.KeyAt(0), u"d");
    ExpectOutOfBounds([&] { sorted.KeyAt(2); });
    // With repeated values the search gives the first equal one.
    TuList<int32_t> numbers;
    for (int x : {1, 2, 2, 2, 3})
        numbers.Add(x);
    // The 2s occupy indexes 1 to 3, and the search must return 1 and not whichever it meets first.
    EXPECT_EQ(numbers.BinarySearch(2), 1);
    EXPECT_EQ(numbers.BinarySearch(0), ~0);
    EXPECT_EQ(numbers.BinarySearch(9), ~5);
}

TEST(Lists, NumberLists) {
    UInt32List list;
    list.AddRepeated(7, 5);
    EXPECT_EQ(list.Count(), 5);
    // Bulk additions reserve twice the count they need: 5 items give 10, and 11 items give 22.
    EXPECT_EQ(list.GetCapacity(), 10);
    const uint32_t more[] = {1, 2, 3, 4, 5, 6};
    list.AddRange(more, 6);
    EXPECT_EQ(list.Count(), 11);
    EXPECT_EQ(list.GetCapacity(), 22);
    // Zero and negative counts are ignored without an error.
    list.AddRepeated(1, 0);
    list.AddRange(more, -1);
    EXPECT_EQ(list.Count(), 11);
    EXPECT_EQ(list[10], 6u);
    // Equal to Count, so this trims the spare room exactly.
    list.SetCapacity(11);
    EXPECT_EQ(list.GetCapacity(), 11);
}
