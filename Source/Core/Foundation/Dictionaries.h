/*
 * Keeps entries in one array and chains them by index from a second array of buckets, so growing
 * relinks entries without moving them to other slots. A key goes through the comparer's hash, then
 * the hash modulo the bucket count, then a walk along that bucket's chain; lookup, insertion and
 * removal share this path. Removed slots form a free list that insertion uses up before it grows
 * the arrays. Owning dictionaries hook into the points where a value is dropped. Comparers are
 * borrowed by pointer and must outlive the dictionaries that use them.
 */
#pragma once
// The library's hash dictionary with its exact bucket, growth and slot-reuse rules (they decide the
// order in which keys enumerate), its owning and string-keyed variants, the hash set, and the
// string comparers.
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/Hash.h"
#include "Source/Core/Foundation/Lists.h"

namespace tabulo {

// Keys that Equals accepts as equal must return the same GetHashCode, since the dictionary calls
// Equals only after the hashes match. The result may be negative; the dictionary masks the sign
// bit.
template <typename K> class IEqualityComparer {
public:
    virtual ~IEqualityComparer() = default;
    virtual int32_t GetHashCode(const K& key) const = 0;
    virtual bool Equals(const K& a, const K& b) const = 0;
};

// The default equality of a key type: its own GetHashCode/operator== when it has them, the library
// hashes for texts, numbers and pointers, std::hash otherwise.
template <typename K> class TDefaultEqualityComparer final : public IEqualityComparer<K> {
public:
    int32_t GetHashCode(const K& key) const override {
        // The order of the tests matters: a key type with its own GetHashCode uses it before the
        // other cases are considered.
        if constexpr (requires { key.GetHashCode(); }) {
            return static_cast<int32_t>(key.GetHashCode());
        } else if constexpr (std::is_same_v<K, std::u16string>) {
            return MurmurHash3String(key);
        } else if constexpr (std::is_floating_point_v<K>) {
            return HashCoder::HashDouble(static_cast<double>(key));
        } else if constexpr (std::is_integral_v<K> || std::is_enum_v<K>) {
            return HashCoder::HashInt64(static_cast<int64_t>(key));
        } else if constexpr (std::is_pointer_v<K>) {
            // Pointer keys are hashed by address and compared with ==, so two objects with equal
            // contents are different keys.
            return HashCoder::HashInt64(static_cast<int64_t>(reinterpret_cast<uintptr_t>(key)));
        } else {
            return static_cast<int32_t>(std::hash<K>()(key));
        }
    }
    bool Equals(const K& a, const K& b) const override { return a == b; }
    static const TDefaultEqualityComparer& Instance() {
        static const TDefaultEqualityComparer instance;
        return instance;
    }
};

// ---------------------------------------------------------------------------------------------

class TuBaseDictionary {
public:
    // max(17, Round(capacity * 1.5 + 1)), halves to even.
    static int32_t BucketCountFor(int32_t capacity);
};

template <typename K, typename V> class TuDictionary : public TuBaseDictionary {
public:
    // A live entry has a HashCode of 0 or more, and Next is the index of the following entry in
    // its bucket, -1 at the end. In a freed entry Next links the free list instead.
    struct TEntry {
        int32_t HashCode = -1; // -1: a free slot
        int32_t Next = -1;
        K Key{};
        V Value{};
    };

    // The capacity is a number of expected entries, not of buckets: 100 gives 151 slots. A null
    // comparer selects the shared default one.
    explicit TuDictionary(int32_t capacity = 0, const IEqualityComparer<K>* comparer = nullptr)
        : FComparer(comparer ? comparer : &TDefaultEqualityComparer<K>::Instance()) {
        Initialize(capacity);
    }
    explicit TuDictionary(const IEqualityComparer<K>* comparer) : TuDictionary(0, comparer) {}
    // Copying is ruled out because two owning dictionaries holding the same pointers would both
    // free them.
    TuDictionary(const TuDictionary&) = delete;
    TuDictionary& operator=(const TuDictionary&) = delete;
    virtual ~TuDictionary() = default;

    int32_t Count() const noexcept { return FCount; }
    // Slots ever used: Count + FreeCount.
    int32_t SlotCount() const noexcept { return FCount + FFreeCount; }
    int32_t BucketCount() const noexcept { return static_cast<int32_t>(FBuckets.size()); }
    const IEqualityComparer<K>* Comparer() const noexcept { return FComparer; }

    // Raises "Duplicated key in uDictionary" (and changes nothing) when the key exists.
    void Add(const K& key, V value) { Insert(key, std::move(value), true); }
    // Replaces the value (an owning dictionary frees the old one first) and the stored key.
    void AddOrSetValue(const K& key, V value) { Insert(key, std::move(value), false); }
    // The reference points into FEntries, as do the pointers from Find. An insertion that grows
    // the array, or Clear, invalidates it; Remove of this key resets the value in place. Don't
    // hold it across such calls.
    const V& GetItem(const K& key) const {
        int32_t i = FindEntry(key);
        if (i < 0) throw Exception(u"Key not found in uDictionary");
        return FEntries[static_cast<size_t>(i)].Value;
    }
    V& GetItem(const K& key) {
        int32_t i = FindEntry(key);
        if (i < 0) throw Exception(u"Key not found in uDictionary");
        return FEntries[static_cast<size_t>(i)].Value;
    }
    const V& operator[](const K& key) const { return GetItem(key); }
    // False and the empty value when absent.
    bool TryGetValue(const K& key, V& value) const {
        int32_t i = FindEntry(key);
        if (i < 0) {
            value = V{};
            return false;
        }
        value = FEntries[static_cast<size_t>(i)].Value;
        return true;
    }
    // The stored value, or nullptr when absent.
    const V* Find(const K& key) const {
        int32_t i = FindEntry(key);
        return i < 0 ? nullptr : &FEntries[static_cast<size_t>(i)].Value;
    }
    V* Find(const K& key) {
        int32_t i = FindEntry(key);
        return i < 0 ? nullptr : &FEntries[static_cast<size_t>(i)].Value;
    }
    bool ContainsKey(const K& key) const { return FindEntry(key) >= 0; }

    // An absent key does nothing.
    void Remove(const K& key) {
        if (FCount == 0) return;
        int32_t hash = Hash(key);
        size_t bucket = static_cast<size_t>(hash) % FBuckets.size();
        int32_t prev = -1;
        // The chain is singly linked, so prev remembers the entry whose Next must be redirected.
        // It stays -1 while the match is the head, and then the bucket itself is changed.
        for (int32_t i = FBuckets[bucket]; i >= 0; prev = i, i = FEntries[static_cast<size_t>(i)].Next) {
            TEntry& e = FEntries[static_cast<size_t>(i)];
            if (e.HashCode != hash || !FComparer->Equals(e.Key, key)) continue;
            if (prev < 0)
                FBuckets[bucket] = e.Next;
            else
                FEntries[static_cast<size_t>(prev)].Next = e.Next;
            // The entry is already unlinked from its chain, so Next can be reused for the free
            // list. After removing slot 2 and then slot 5, FFreeList is 5 and slot 5 links to 2:
            // the next new key takes 5, the one after it 2.
            e.HashCode = -1;
            e.Next = FFreeList;
            e.Key = K{};
            if (OwnsValues()) FreeValue(e.Value);
            e.Value = V{};
            FFreeList = i;
            // The counters move in opposite directions, leaving SlotCount unchanged, so
            // enumeration still reaches live slots behind the freed one.
            ++FFreeCount;
            --FCount;
            return;
        }
    }

    // Frees every live value when owning (slot order), then starts again with 17 buckets.
    void Clear() {
        // Values must be freed before Initialize, which discards the entries holding the pointers.
        // The HashCode test passes over free slots, whose values Remove has already dropped.
        if (OwnsValues())
            for (int32_t i = 0; i < SlotCount(); ++i)
                if (FEntries[static_cast<size_t>(i)].HashCode >= 0)
                    FreeValue(FEntries[static_cast<size_t>(i)].Value);
        Initialize(0);
    }

    // Enumeration runs in slot order: insertion order, except that a key added after removals takes
    // the most recently freed slot.
    template <bool Keys> class TView {
    public:
        class iterator {
        public:
            // Skipping at construction puts begin() on the first live slot: with slots 0 and 1
            // free, it starts at 2. When no slot is live it runs to SlotCount and equals end().
            iterator(const TuDictionary* d, int32_t i) : FDict(d), FIndex(i) { Skip(); }
            decltype(auto) operator*() const {
                const TEntry& e = FDict->FEntries[static_cast<size_t>(FIndex)];
                // The parentheses are needed: with decltype(auto), return (e.Key) yields a
                // reference into the entry, while return e.Key would yield a copy.
                if constexpr (Keys)
                    return (e.Key);
                else
                    return (e.Value);
            }
            iterator& operator++() {
                ++FIndex;
                Skip();
                return *this;
            }
            bool operator==(const iterator& o) const { return FIndex == o.FIndex; }

        private:
            void Skip() {
                while (FIndex < FDict->SlotCount() &&
                       FDict->FEntries[static_cast<size_t>(FIndex)].HashCode < 0)
                    ++FIndex;
            }
            const TuDictionary* FDict;
            int32_t FIndex;
        };
        explicit TView(const TuDictionary* d) : FDict(d) {}
        iterator begin() const { return iterator(FDict, 0); }
        // The end index is fixed when end() is called, while Skip reads the current SlotCount. A
        // key added during a loop may therefore be visited or not, depending on the slot it takes.
        iterator end() const { return iterator(FDict, FDict->SlotCount()); }

    private:
        const TuDictionary* FDict;
    };
    // A view holds just a pointer to the dictionary, so it reflects later changes and must not
    // outlive it.
    TView<true> Keys() const { return TView<true>(this); }
    TView<false> Values() const { return TView<false>(this); }

    // Live entries (Key, Value) in slot order.
    class const_iterator {
    public:
        const_iterator(const TuDictionary* d, int32_t i) : FDict(d), FIndex(i) { Skip(); }
        // The whole entry is exposed, but HashCode and Next are bookkeeping that can change when
        // the dictionary does.
        const TEntry& operator*() const { return FDict->FEntries[static_cast<size_t>(FIndex)]; }
        const TEntry* operator->() const { return &FDict->FEntries[static_cast<size_t>(FIndex)]; }
        const_iterator& operator++() {
            ++FIndex;
            Skip();
            return *this;
        }
        bool operator==(const const_iterator& o) const { return FIndex == o.FIndex; }

    private:
        void Skip() {
            while (FIndex < FDict->SlotCount() && FDict->FEntries[static_cast<size_t>(FIndex)].HashCode < 0)
                ++FIndex;
        }
        const TuDictionary* FDict;
        int32_t FIndex;
    };
    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, SlotCount()); }

protected:
    // Hooks for owning variants. FreeValue runs when OwnsValues is true and a value is removed,
    // replaced by a different one or cleared. A derived class that owns values must call Clear in
    // its own destructor, since the base destructor frees none.
    virtual bool OwnsValues() const { return false; }
    virtual void FreeValue(V&) {}

private:
    // Clearing the sign bit keeps live hashes apart from the -1 that marks a free slot and makes
    // the modulo a valid index. A comparer result of -1 is stored as 2147483647.
    int32_t Hash(const K& key) const { return FComparer->GetHashCode(key) & 0x7FFFFFFF; }

    void Initialize(int32_t capacity) {
        int32_t n = BucketCountFor(capacity);
        FBuckets.assign(static_cast<size_t>(n), -1);
        // Clearing before resizing makes each entry start from its defaults; resize alone would
        // keep the old keys and hashes. Buckets and entries get the same length, which Resize
        // maintains.
        FEntries.clear();
        FEntries.resize(static_cast<size_t>(n));
        FCount = 0;
        FFreeList = -1;
        FFreeCount = 0;
    }

    int32_t FindEntry(const K& key) const {
        int32_t hash = Hash(key);
        for (int32_t i = FBuckets[static_cast<size_t>(hash) % FBuckets.size()]; i >= 0;
             i = FEntries[static_cast<size_t>(i)].Next) {
            const TEntry& e = FEntries[static_cast<size_t>(i)];
            // Both tests are needed. With 17 buckets, hashes 3 and 20 share bucket 3 and are told
            // apart by the stored hash; different keys with the same full hash are told apart by
            // Equals.
            if (e.HashCode == hash && FComparer->Equals(e.Key, key)) return i;
        }
        return -1;
    }

    void Insert(const K& key, V value, bool add) {
        int32_t hash = Hash(key);
        size_t bucket = static_cast<size_t>(hash) % FBuckets.size();
        for (int32_t i = FBuckets[bucket]; i >= 0; i = FEntries[static_cast<size_t>(i)].Next) {
            TEntry& e = FEntries[static_cast<size_t>(i)];
            if (e.HashCode != hash || !FComparer->Equals(e.Key, key)) continue;
            // Thrown before anything is stored, so with an owning dictionary the rejected pointer
            // still belongs to the caller.
            if (add) throw Exception(u"Duplicated key in uDictionary");
            // Setting the pointer that is already stored must not free it, or the entry would be
            // left with a dangling pointer.
            if (OwnsValues() && !SameValue(e.Value, value)) FreeValue(e.Value);
            // The new key can differ from the old one while comparing equal: under a
            // case-insensitive comparer, setting "ABC" over "abc" changes the spelling that
            // enumeration shows. The slot and hash stay the same.
            e.Key = key;
            e.Value = std::move(value);
            return;
        }
        int32_t slot;
        if (FFreeCount > 0) {
            slot = FFreeList;
            FFreeList = FEntries[static_cast<size_t>(slot)].Next;
            --FFreeCount;
        } else {
            // Reached with an empty free list, so FCount equals SlotCount and is the index of the
            // first slot not yet used. Growth happens only when the whole array is live.
            if (static_cast<size_t>(FCount) == FEntries.size()) {
                Resize();
                // The bucket depends on the array length: hash 20 falls in bucket 3 of 17 but in
                // bucket 20 of 26. Keeping the old index would put the entry in a chain where
                // lookups don't search.
                bucket = static_cast<size_t>(hash) % FBuckets.size();
            }
            slot = FCount;
        }
        ++FCount;
        TEntry& e = FEntries[static_cast<size_t>(slot)];
        e.HashCode = hash;
        // New entries go to the head of their chain, so the old head must be read before the
        // bucket is overwritten below.
        e.Next = FBuckets[bucket];
        e.Key = key;
        e.Value = std::move(value);
        FBuckets[bucket] = slot;
    }

    // Grows the buckets to BucketCountFor(current count) and relinks every live slot, in slot order.
    void Resize() {
        // The current length serves as the new capacity, giving 17, 26, 40, 61: 17 * 1.5 + 1 is
        // 26.5, which rounds to the even 26.
        int32_t n = BucketCountFor(static_cast<int32_t>(FBuckets.size()));
        FBuckets.assign(static_cast<size_t>(n), -1);
        FEntries.resize(static_cast<size_t>(n));
        for (int32_t i = 0; i < SlotCount(); ++i) {
            TEntry& e = FEntries[static_cast<size_t>(i)];
            if (e.HashCode < 0) continue;
            // Uses the stored hash, so the comparer isn't called while relinking. Entries keep
            // their indexes, and with them the enumeration order.
            size_t b = static_cast<size_t>(e.HashCode) % static_cast<size_t>(n);
            e.Next = FBuckets[b];
            FBuckets[b] = i;
        }
    }

    static bool SameValue(const V& a, const V& b) {
        // Decided at compile time so that value types without operator== can be stored.
        if constexpr (std::is_pointer_v<V>)
            return a == b;
        else
            return false;
    }

    // For each bucket, the index of its first entry in FEntries, or -1 when the bucket is empty.
    std::vector<int32_t> FBuckets;
    // Indexes below SlotCount have been used and may be live or free; those from SlotCount upward
    // still have their defaults.
    std::vector<TEntry> FEntries;
    int32_t FCount = 0;
    // The most recently freed slot, or -1 when none is free; the others follow through Next.
    int32_t FFreeList = -1;
    int32_t FFreeCount = 0;
    // Not owned. Its results for a stored key must not change, because the stored hashes are not
    // recomputed.
    const IEqualityComparer<K>* FComparer;
};

template <typename K, typename V> class TFDictionary : public TuDictionary<K, V> {
public:
    using TuDictionary<K, V>::TuDictionary;
};

// A dictionary that owns its values (unless told not to) and frees the ones it drops.
template <typename K, typename T, typename Deleter = std::default_delete<T>>
class TFVDictionary : public TFDictionary<K, T*> {
public:
    // With doesNotOwnValues true, dropped pointers are forgotten and the caller remains
    // responsible for the objects.
    explicit TFVDictionary(int32_t capacity = 0, const IEqualityComparer<K>* comparer = nullptr,
                           bool doesNotOwnValues = false)
        : TFDictionary<K, T*>(capacity, comparer), FDoesNotOwnValues(doesNotOwnValues) {}
    // Clear has to run here, while this class's overrides still apply; in the base destructor
    // OwnsValues would answer false and the values would leak.
    ~TFVDictionary() override { this->Clear(); }

protected:
    bool OwnsValues() const override { return !FDoesNotOwnValues; }
    void FreeValue(T*& value) override {
        // The slot is set to null before the deleter runs, so it doesn't hold a pointer to an
        // object being destroyed. Null values are allowed and skipped.
        T* p = value;
        value = nullptr;
        if (p) Deleter()(p);
    }

private:
    bool FDoesNotOwnValues;
};

// A set: Add of an existing item is no error.
template <typename T> class HashSet {
public:
    explicit HashSet(const IEqualityComparer<T>* comparer = nullptr) : FDict(0, comparer) {}
    // The value 1 is a filler; membership rests on the key alone. Adding an equal item replaces
    // the stored one and leaves Count unchanged.
    void Add(const T& item) { FDict.AddOrSetValue(item, 1); }
    bool Contains(const T& item) const { return FDict.ContainsKey(item); }
    void Remove(const T& item) { FDict.Remove(item); }
    void Clear() { FDict.Clear(); }
    int32_t Count() const noexcept { return FDict.Count(); }
    // The view is a temporary, but its iterator keeps the dictionary pointer rather than the view,
    // so it stays usable after this returns.
    auto begin() const { return FDict.Keys().begin(); }
    auto end() const { return FDict.Keys().end(); }

private:
    TuDictionary<T, uint8_t> FDict;
};

// ---------------------------------------------------------------------------------------------
// String comparers

// Ordinal comparison of UTF-16 texts, optionally after locale-aware lower-casing. Compare works on
// the UTF-16LE bytes, so U+0100 (bytes 00 01) sorts before "a" (61 00).
class TTbuOrdinalStringComparer final : public IComparer<std::u16string>,
                                        public IEqualityComparer<std::u16string> {
public:
    // The case mode can't be changed later; doing so under a dictionary would make its stored
    // hashes disagree with new lookups.
    explicit TTbuOrdinalStringComparer(bool caseSensitive) : FCaseSensitive(caseSensitive) {}
    bool CaseSensitive() const noexcept { return FCaseSensitive; }

    int32_t Compare(const std::u16string& a, const std::u16string& b) const override {
        return CompareText(a, b);
    }
    bool Equals(const std::u16string& a, const std::u16string& b) const override { return EqualsText(a, b); }
    int32_t GetHashCode(const std::u16string& s) const override { return HashText(s); }

    // These overloads take views, so texts can be compared or hashed without first building a
    // std::u16string; the overrides above forward to them.
    int32_t CompareText(std::u16string_view a, std::u16string_view b) const;
    bool EqualsText(std::u16string_view a, std::u16string_view b) const;
    int32_t HashText(std::u16string_view s) const;

private:
    bool FCaseSensitive;
};

// The shared comparers live for the whole process; never free them.
class TTbuStringComparer {
public:
    static const TTbuOrdinalStringComparer& Ordinal();
};

class TTbuIStringComparer {
public:
    static const TTbuOrdinalStringComparer& OrdinalIgnoreCase();
    static const TTbuOrdinalStringComparer& CurrentCultureIgnoreCase() { return OrdinalIgnoreCase(); }
};

// ASCII-case-insensitive comparison; hashes the ASCII upper-case form.
class TCaseInsensitiveStringComparer final : public IComparer<std::u16string>,
                                             public IEqualityComparer<std::u16string> {
public:
    int32_t Compare(const std::u16string& a, const std::u16string& b) const override;
    // Equality goes through Compare, so it folds exactly the letters that the ordering and the
    // hash fold.
    bool Equals(const std::u16string& a, const std::u16string& b) const override {
        return Compare(a, b) == 0;
    }
    int32_t GetHashCode(const std::u16string& s) const override;
    static const TCaseInsensitiveStringComparer& Instance();
};

// ---------------------------------------------------------------------------------------------

class StringIntHashtable : public TFDictionary<std::u16string, int32_t> {
public:
    // Keys are case-sensitive: "Sum" and "SUM" are two entries.
    StringIntHashtable() : TFDictionary(0, &TTbuStringComparer::Ordinal()) {}
};

class StringStringHashtable : public TFDictionary<std::u16string, std::u16string> {
public:
    StringStringHashtable() : TFDictionary(0, &TTbuStringComparer::Ordinal()) {}
};

class IntStringHashtable : public TFDictionary<int32_t, std::u16string> {};

class TCaseInsensitiveHashtableStrInt : public TFDictionary<std::u16string, int32_t> {
public:
    // "Sum" and "SUM" share one entry here, so Add of the second raises the duplicate-key
    // exception while AddOrSetValue replaces the first.
    TCaseInsensitiveHashtableStrInt() : TFDictionary(0, &TCaseInsensitiveStringComparer::Instance()) {}
};

// The key of the function-token cache: compared and hashed over all twelve bytes.
struct TFunctionKey {
    int32_t FunctionId = 0;
    int32_t TokenId = 0;
    int32_t ArgCount = 0;

    static TFunctionKey Create(int32_t functionId, int32_t tokenId, int32_t argCount) {
        return TFunctionKey{functionId, tokenId, argCount};
    }
    void Clear() { *this = TFunctionKey{}; }
    bool operator==(const TFunctionKey&) const = default;
    // TDefaultEqualityComparer picks this up, so the key needs no comparer of its own. A new field
    // would have to join the array and the byte count, or keys differing in it alone would
    // collide.
    int32_t GetHashCode() const {
        uint8_t bytes[12];
        const int32_t v[3] = {FunctionId, TokenId, ArgCount};
        // Writes each field low byte first whatever the machine's byte order, so the hash is the
        // same everywhere. A TokenId of 258 fills bytes 4 to 7 with 2, 1, 0, 0.
        for (int k = 0; k < 3; ++k)
            for (int b = 0; b < 4; ++b)
                bytes[4 * k + b] = static_cast<uint8_t>(static_cast<uint32_t>(v[k]) >> (8 * b));
        return MurmurHash3Buffer(bytes, 12, 0);
    }
};

} // namespace tabulo
