/*
 * Pins the observable behaviour of the library's hash dictionaries: how buckets grow, how freed
 * slots are reused, which errors are raised, how comparers fold case and who frees stored
 * pointers. The tests are independent and build their own containers, but the ownership test
 * counts destructor calls in a static counter, so it zeroes that counter before each phase.
 * Enumeration follows slot order, and several expectations depend on that.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Source/Core/Foundation/Dictionaries.h"
#include "common/TestUtil.h"

using namespace tabulo;

namespace {

// The static counter outlives the instances, so deletions made inside a container can still be
// read after the container is gone.
struct Counted {
    ~Counted() { ++Destroyed; }
    static inline int Destroyed = 0;
};

// Copies the keys in enumeration order without sorting, because the order itself is what the
// callers compare.
template <typename D> std::vector<std::u16string> KeysOf(const D& d) {
    std::vector<std::u16string> keys;
    for (const auto& k : d.Keys())
        keys.push_back(k);
    return keys;
}

} // namespace

// The expected sizes fit n * 1.5 + 1 with halves rounded to even: 17 gives 26.5 and so 26, while
// 139 gives 209.5 and so 210. Changing the rounding would break this list.
TEST(Dictionaries, BucketGrowth) {
    TuDictionary<int32_t, int32_t> d;
    std::vector<int32_t> counts{d.BucketCount()};
    for (int i = 0; i < 400; ++i) {
        d.Add(i, i);
        // Records a size when it differs from the last one, so 400 insertions leave just the nine
        // distinct bucket counts.
        if (counts.back() != d.BucketCount()) counts.push_back(d.BucketCount());
        if (i == 16) {
            EXPECT_EQ(d.BucketCount(), 17); // 17 entries before the first resize
        }
    }
    EXPECT_EQ(counts, (std::vector<int32_t>{17, 26, 40, 61, 92, 139, 210, 316, 475}));
    EXPECT_EQ(TuBaseDictionary::BucketCountFor(475), 714);
    EXPECT_EQ(TuBaseDictionary::BucketCountFor(100), 151);
    TuDictionary<int32_t, int32_t> sized(100);
    EXPECT_EQ(sized.BucketCount(), 151);
    for (int i = 0; i < 400; ++i)
        EXPECT_EQ(d.GetItem(i), i);
    // Clear also drops the grown table: the bucket count falls from 475 back to the initial 17.
    d.Clear();
    EXPECT_EQ(d.BucketCount(), 17);
    EXPECT_EQ(d.Count(), 0);
}

TEST(Dictionaries, EnumerationOrderAfterRemovals) {
    TuDictionary<std::u16string, int> d;
    d.Add(u"a", 1);
    d.Add(u"b", 2);
    d.Add(u"c", 3);
    d.Remove(u"b");
    d.Add(u"d", 4);
    // "d" went into the slot that "b" left, so it is listed between "a" and "c" although it was
    // added last.
    EXPECT_EQ(KeysOf(d), (std::vector<std::u16string>{u"a", u"d", u"c"}));
    d.Remove(u"a");
    d.Remove(u"c");
    d.Remove(u"zz"); // absent: nothing
    d.Add(u"e", 5);  // takes the most recently freed slot (c's)
    // Freed slots are reused last in, first out: "e" took slot 2 from "c", so "f" gets slot 0 from
    // "a" and is enumerated first. No fourth slot is opened.
    d.Add(u"f", 6);
    EXPECT_EQ(KeysOf(d), (std::vector<std::u16string>{u"f", u"d", u"e"}));
    EXPECT_EQ(d.SlotCount(), 3);
    std::vector<int> values;
    for (int v : d.Values())
        values.push_back(v);
    EXPECT_EQ(values, (std::vector<int>{6, 4, 5}));
    // Slots are kept across a resize.
    for (int i = 0; i < 30; ++i)
        d.Add(std::u16string(1, char16_t(u'A' + i)), i);
    // The 30 additions force a resize, yet "f" stays in slot 0 and the first new key lands in slot
    // 3, right behind the old three.
    EXPECT_EQ(KeysOf(d)[0], u"f");
    EXPECT_EQ(KeysOf(d)[3], u"A");
}

TEST(Dictionaries, Errors) {
    TuDictionary<std::u16string, int> d;
    d.Add(u"k", 1);
    try {
        d.Add(u"k", 2);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), u"Duplicated key in uDictionary");
    }
    // The rejected Add must leave the stored value alone, so this is still 1 and not 2.
    EXPECT_EQ(d.GetItem(u"k"), 1);
    try {
        d.GetItem(u"missing");
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), u"Key not found in uDictionary");
    }
    // Starts at a non-zero value so that the reset to 0 on a failed lookup can be seen.
    int v = 9;
    EXPECT_FALSE(d.TryGetValue(u"missing", v));
    EXPECT_EQ(v, 0);
    d.AddOrSetValue(u"k", 3);
    EXPECT_EQ(*d.Find(u"k"), 3);
}

TEST(Dictionaries, CaseInsensitiveKeepsNewKeyCase) {
    const auto& ci = TTbuIStringComparer::OrdinalIgnoreCase();
    EXPECT_TRUE(ci.Equals(u"ABC", u"abc"));
    // Keys that compare equal must hash equally, or a lookup would search the wrong bucket. This
    // comparer gets there by hashing the lower-case form, accented letters included.
    EXPECT_EQ(ci.GetHashCode(u"ABC"), MurmurHash3String(u"abc"));
    EXPECT_EQ(ci.GetHashCode(u"\u00C9T\u00C9"), MurmurHash3String(u"\u00E9t\u00E9"));
    EXPECT_EQ(&TTbuIStringComparer::CurrentCultureIgnoreCase(), &ci);
    TuDictionary<std::u16string, int> d(&ci);
    d.Add(u"Sheet1", 1);
    EXPECT_TRUE(d.ContainsKey(u"SHEET1"));
    d.AddOrSetValue(u"sHEET1", 2);
    EXPECT_EQ(d.Count(), 1);
    // Overwriting through a differently cased key replaces the stored key as well as the value,
    // while the count stays 1.
    EXPECT_EQ(KeysOf(d), (std::vector<std::u16string>{u"sHEET1"}));
    EXPECT_EQ(d.GetItem(u"sheet1"), 2);
}

TEST(Dictionaries, Comparers) {
    const auto& ord = TTbuStringComparer::Ordinal();
    EXPECT_LT(ord.Compare(u"\u0100", u"a"), 0); // bytes 00 01 against 61 00
    EXPECT_GT(ord.Compare(u"b", u"a"), 0);
    EXPECT_LT(ord.Compare(u"ab", u"abc"), 0);
    EXPECT_EQ(ord.Compare(u"abc", u"abc"), 0);
    EXPECT_NE(ord.Compare(u"ABC", u"abc"), 0);
    EXPECT_EQ(TTbuIStringComparer::OrdinalIgnoreCase().Compare(u"ABC", u"abc"), 0);
    EXPECT_EQ(ord.Compare(u"\u0201", u"\u0101"), 1); // low bytes equal, then the high bytes
    const auto& ascii = TCaseInsensitiveStringComparer::Instance();
    EXPECT_TRUE(ascii.Equals(u"Sheet", u"SHEET"));
    EXPECT_FALSE(ascii.Equals(u"\u00E9", u"\u00C9")); // ASCII letters only
    // This comparer folds to upper case before hashing, the opposite of OrdinalIgnoreCase, so
    // hashes from the two cannot be mixed.
    EXPECT_EQ(ascii.GetHashCode(u"abc"), MurmurHash3String(u"ABC"));
    TCaseInsensitiveHashtableStrInt names;
    names.Add(u"Data", 1);
    EXPECT_TRUE(names.ContainsKey(u"DATA"));
    StringIntHashtable exact;
    exact.Add(u"Data", 1);
    EXPECT_FALSE(exact.ContainsKey(u"DATA"));
}

TEST(Dictionaries, OwningValuesAreFreedOnce) {
    Counted::Destroyed = 0;
    {
        TFVDictionary<int32_t, Counted> d;
        d.Add(1, new Counted());
        d.Add(2, new Counted());
        d.Add(3, new Counted());
        d.AddOrSetValue(1, new Counted()); // frees the old value
        EXPECT_EQ(Counted::Destroyed, 1);
        d.AddOrSetValue(1, d.GetItem(1)); // the same object again is kept
        EXPECT_EQ(Counted::Destroyed, 1);
        d.Remove(2);
        EXPECT_EQ(Counted::Destroyed, 2);
        d.Clear();
        // Two objects had been freed; Clear frees those under keys 1 and 3, which makes four. The
        // object added next is freed by the dictionary's destructor.
        EXPECT_EQ(Counted::Destroyed, 4);
        d.Add(4, new Counted());
    }
    EXPECT_EQ(Counted::Destroyed, 5);
    Counted::Destroyed = 0;
    Counted kept;
    {
        // With true as third argument the dictionary does not own its values. It has to be so
        // here, because "kept" is a local object and deleting it would be undefined behaviour.
        TFVDictionary<int32_t, Counted> borrowing(0, nullptr, true);
        borrowing.Add(1, &kept);
        borrowing.Remove(1);
        borrowing.Add(1, &kept);
    }
    EXPECT_EQ(Counted::Destroyed, 0);
}

TEST(Dictionaries, SetsAndRecordKeys) {
    HashSet<std::u16string> set;
    set.Add(u"x");
    // Adding a member twice is accepted silently, unlike Add on a dictionary, which raises for a
    // duplicate key.
    set.Add(u"x");
    set.Add(u"y");
    EXPECT_EQ(set.Count(), 2);
    EXPECT_TRUE(set.Contains(u"y"));
    EXPECT_FALSE(set.Contains(u"z"));
    TuDictionary<TFunctionKey, int> cache;
    cache.Add(TFunctionKey::Create(4, 0x41, 2), 1);
    // The two keys differ in the last component alone, so the lookup below shows that it takes
    // part in equality.
    cache.Add(TFunctionKey::Create(4, 0x41, 3), 2);
    EXPECT_EQ(cache.GetItem(TFunctionKey::Create(4, 0x41, 3)), 2);
    TFunctionKey k = TFunctionKey::Create(1, 2, 3);
    k.Clear();
    EXPECT_EQ(k, TFunctionKey{});
    EXPECT_EQ(k.GetHashCode(), MurmurHash3Buffer("\0\0\0\0\0\0\0\0\0\0\0\0", 12, 0));
}
