#pragma once
// The library's lists: array lists with one growth rule, object lists that may own their items,
// stacks, lists of 32-bit numbers and sorted key/value lists. Every bad index raises
// EArgumentOutOfRangeException "Index out of bounds", before anything changes.
#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/TabuloObject.h"

namespace tabulo {

// The next capacity of a full list holding n items: 4, then doubling below 1000, then +1000.
int32_t GrowListCapacity(int32_t n);

// Ordering of two items: negative, 0 or positive.
template <typename T> class IComparer {
public:
    virtual ~IComparer() = default;
    virtual int32_t Compare(const T& a, const T& b) const = 0;
};

// The default ordering: CompareTo when the type has one, else operator<.
template <typename T> struct TDefaultComparer {
    int32_t operator()(const T& a, const T& b) const {
        if constexpr (requires { a.CompareTo(b); }) {
            return static_cast<int32_t>(a.CompareTo(b));
        } else {
            return a < b ? -1 : (b < a ? 1 : 0);
        }
    }
};

// Calls an IComparer as a function object (nullptr: the default ordering).
template <typename T> struct TComparerRef {
    const IComparer<T>* Comparer = nullptr;
    int32_t operator()(const T& a, const T& b) const {
        return Comparer ? Comparer->Compare(a, b) : TDefaultComparer<T>()(a, b);
    }
};

template <typename K, typename V> struct TPair {
    K Key;
    V Value;
};

// ---------------------------------------------------------------------------------------------

template <typename T> class TuList {
    static_assert(!std::is_same_v<T, bool>, "use uint8_t items");

public:
    TuList() = default;
    explicit TuList(int32_t capacity) { SetCapacity(capacity); }
    TuList(const TuList&) = default;
    TuList& operator=(const TuList&) = default;
    TuList(TuList&&) noexcept = default;
    TuList& operator=(TuList&&) noexcept = default;
    virtual ~TuList() = default;

    int32_t Count() const noexcept { return static_cast<int32_t>(FItems.size()); }
    int32_t GetCapacity() const noexcept { return FCapacity; }
    // Capacity := max(Count, n).
    void SetCapacity(int32_t n) {
        if (n < Count()) n = Count();
        if (n == FCapacity) return;
        if (n > FCapacity) {
            FItems.reserve(static_cast<size_t>(n));
        } else {
            std::vector<T> smaller;
            smaller.reserve(static_cast<size_t>(n));
            for (auto& item : FItems)
                smaller.push_back(std::move(item));
            FItems.swap(smaller);
        }
        FCapacity = n;
    }
    void TrimExcess() { SetCapacity(Count()); }

    const T& GetItem(int32_t index) const {
        CheckIndex(index);
        return FItems[static_cast<size_t>(index)];
    }
    T& GetItem(int32_t index) {
        CheckIndex(index);
        return FItems[static_cast<size_t>(index)];
    }
    const T& operator[](int32_t index) const { return GetItem(index); }
    T& operator[](int32_t index) { return GetItem(index); }
    void SetItem(int32_t index, T value) {
        CheckIndex(index);
        FItems[static_cast<size_t>(index)] = std::move(value);
    }

    // Appends and answers the index of the new item.
    int32_t Add(T value) {
        GrowIfFull();
        FItems.push_back(std::move(value));
        return Count() - 1;
    }
    // 0 <= index <= Count.
    void Insert(int32_t index, T value) {
        if (index < 0 || index > Count()) RaiseIndexOutOfBounds();
        GrowIfFull();
        FItems.insert(FItems.begin() + index, std::move(value));
    }
    void Delete(int32_t index) {
        CheckIndex(index);
        FItems.erase(FItems.begin() + index);
    }
    // n = 0 does nothing, whatever the index.
    void DeleteRange(int32_t index, int32_t n) {
        if (n == 0) return;
        CheckRange(index, n);
        FItems.erase(FItems.begin() + index, FItems.begin() + index + n);
    }
    // Releases the storage: Count 0, capacity 0.
    virtual void Clear() {
        std::vector<T>().swap(FItems);
        FCapacity = 0;
    }

    // Index of the first item equal to value in a list sorted by the default ordering, or the
    // complement of the insertion point.
    int32_t BinarySearch(const T& value) const {
        int32_t lo = 0, hi = Count() - 1;
        bool found = false;
        TDefaultComparer<T> cmp;
        while (lo <= hi) {
            int32_t mid = lo + (hi - lo) / 2;
            int32_t c = cmp(FItems[static_cast<size_t>(mid)], value);
            if (c >= 0) {
                found = found || c == 0;
                hi = mid - 1;
            } else {
                lo = mid + 1;
            }
        }
        return found ? lo : ~lo;
    }

    auto begin() const noexcept { return FItems.begin(); }
    auto end() const noexcept { return FItems.end(); }
    auto begin() noexcept { return FItems.begin(); }
    auto end() noexcept { return FItems.end(); }
    const T* Data() const noexcept { return FItems.data(); }
    T* Data() noexcept { return FItems.data(); }

protected:
    void CheckIndex(int32_t index) const {
        if (static_cast<uint32_t>(index) >= FItems.size()) RaiseIndexOutOfBounds();
    }
    void CheckRange(int32_t index, int32_t n) const {
        if (index < 0 || n < 0 || static_cast<int64_t>(index) + n > Count()) RaiseIndexOutOfBounds();
    }
    void GrowIfFull() {
        if (Count() == FCapacity) SetCapacity(GrowListCapacity(Count()));
    }
    // Grows, when needed, so that n more items fit.
    void EnsureRoom(int32_t n) {
        int64_t needed = static_cast<int64_t>(Count()) + n;
        if (needed > FCapacity) {
            if (needed > INT32_MAX) throw EIntOverflow();
            SetCapacity(GrowListCapacity(static_cast<int32_t>(needed)));
        }
    }

    std::vector<T> FItems;
    int32_t FCapacity = 0;
};

template <typename T> class TFList : public TuList<T> {
public:
    using TuList<T>::TuList;
};

// ---------------------------------------------------------------------------------------------
// Object lists. An owning list frees the items it removes, and all of them when cleared or
// destroyed; a non-owning one never frees anything. Items are freed with Deleter.

template <typename T, typename Deleter = std::default_delete<T>> class TuObjectList : public TuList<T*> {
    using Base = TuList<T*>;

public:
    explicit TuObjectList(int32_t capacity = 0, bool ownsObjects = true)
        : Base(capacity), FOwns(ownsObjects) {}
    TuObjectList(const TuObjectList&) = delete;
    TuObjectList& operator=(const TuObjectList&) = delete;
    ~TuObjectList() override {
        if (FOwns) FreeItems(0, this->Count());
    }

    bool OwnsObjects() const noexcept { return FOwns; }
    void SetOwnsObjects(bool owns) noexcept { FOwns = owns; }

    using Base::Add;
    // Takes the object over (an owning list frees it later).
    int32_t Add(std::unique_ptr<T, Deleter> item) {
        int32_t index = Base::Add(item.get());
        item.release();
        return index;
    }

    void Clear() override {
        if (FOwns) FreeItems(0, this->Count());
        Base::Clear();
    }
    void Delete(int32_t index) {
        this->CheckIndex(index);
        if (FOwns) FreeItems(index, 1);
        Base::Delete(index);
    }
    void DeleteRange(int32_t index, int32_t n) {
        if (n == 0) return;
        this->CheckRange(index, n);
        if (FOwns) FreeItems(index, n);
        Base::DeleteRange(index, n);
    }
    // Index of the slot holding that very object, -1 when absent.
    int32_t IndexOf(const T* item) const noexcept {
        for (int32_t i = 0; i < this->Count(); ++i)
            if (this->FItems[static_cast<size_t>(i)] == item) return i;
        return -1;
    }
    // Deletes the object when it is in the list (an owning list frees it).
    void Remove(const T* item) {
        int32_t i = IndexOf(item);
        if (i >= 0) Delete(i);
    }
    // Stores without freeing the replaced object: how a caller takes an object out of an owning list.
    void SetItemUnowned(int32_t index, T* item) { Base::SetItem(index, item); }
    // Count := n and capacity := n; items beyond n are dropped without being freed.
    void SetCount(int32_t n) {
        if (n < 0) RaiseIndexOutOfBounds();
        std::vector<T*> items;
        items.reserve(static_cast<size_t>(n));
        for (int32_t i = 0; i < n; ++i)
            items.push_back(i < this->Count() ? this->FItems[static_cast<size_t>(i)] : nullptr);
        this->FItems.swap(items);
        this->FCapacity = n;
    }

protected:
    void FreeItems(int32_t index, int32_t n) {
        Deleter del;
        for (int32_t i = index; i < index + n; ++i) {
            T* p = this->FItems[static_cast<size_t>(i)];
            this->FItems[static_cast<size_t>(i)] = nullptr;
            if (p) del(p);
        }
    }

    bool FOwns;
};

// An object list with typed access whose item setter frees the replaced item when it owns them,
// and an optional comparer for sorting.
template <typename T, typename Deleter = std::default_delete<T>>
class TuVList : public TuObjectList<T, Deleter> {
    using Base = TuObjectList<T, Deleter>;

public:
    explicit TuVList(int32_t capacity = 0, bool ownsObjects = true, const IComparer<T*>* comparer = nullptr)
        : Base(capacity, ownsObjects), FComparer(comparer) {}

    T* GetItem(int32_t index) const { return Base::GetItem(index); }
    T* operator[](int32_t index) const { return Base::GetItem(index); }
    void SetItem(int32_t index, T* item) {
        this->CheckIndex(index);
        T*& slot = this->FItems[static_cast<size_t>(index)];
        if (this->FOwns && slot != item && slot) Deleter()(slot);
        slot = item;
    }

    // Sorts in place with the given comparer, else the list's own, else the default ordering of
    // the objects. Not stable: equal items end where the partitioning leaves them.
    void Sort(const IComparer<T*>* comparer = nullptr) {
        const IComparer<T*>* c = comparer ? comparer : FComparer;
        if (c) {
            SortWith([c](T* a, T* b) { return c->Compare(a, b); });
        } else {
            SortWith([](T* a, T* b) { return TDefaultComparer<T>()(*a, *b); });
        }
    }
    template <typename Compare> void SortWith(Compare compare) {
        if (this->Count() > 1) QuickSort(this->FItems.data(), 0, this->Count() - 1, compare);
    }

private:
    template <typename Compare> static void QuickSort(T** items, int32_t L, int32_t R, Compare& compare) {
        while (L < R) {
            int32_t i = L, j = R;
            T* pivot = items[L + (R - L) / 2];
            do {
                // The bounds guard only matters for comparers that are not consistent.
                while (i < R && compare(items[i], pivot) < 0)
                    ++i;
                while (j > L && compare(items[j], pivot) > 0)
                    --j;
                if (i <= j) {
                    if (i != j) std::swap(items[i], items[j]);
                    ++i;
                    --j;
                }
            } while (i <= j);
            if (L < j) QuickSort(items, L, j, compare);
            L = i;
        }
    }

    const IComparer<T*>* FComparer;
};

// Owning typed list, capacity 4.
template <typename T, typename Deleter = std::default_delete<T>> class TFVList : public TuVList<T, Deleter> {
public:
    explicit TFVList(const IComparer<T*>* comparer = nullptr) : TuVList<T, Deleter>(4, true, comparer) {}
};

// Non-owning typed list, capacity 4: the objects belong to someone else.
template <typename T> class TFOList : public TuVList<T> {
public:
    TFOList() : TuVList<T>(4, false) {}
    TFOList(int32_t capacity, bool owns) : TuVList<T>(capacity, owns) {}
};

// A shared holder of one non-owning list.
template <typename T> class TFOIList : public TRefCountObject {
public:
    TFOList<T>& List() noexcept { return FList; }
    const TFOList<T>& List() const noexcept { return FList; }
    int32_t Count() const noexcept { return FList.Count(); }
    T* GetItem(int32_t index) const { return FList.GetItem(index); }
    int32_t Add(T* item) { return FList.Add(item); }
    void Delete(int32_t index) { FList.Delete(index); }

private:
    TFOList<T> FList;
};

// ---------------------------------------------------------------------------------------------

template <typename T> class TuStack {
public:
    int32_t Count() const noexcept { return static_cast<int32_t>(FItems.size()); }
    void Push(T value) {
        if (Count() == FCapacity) {
            FCapacity = GrowListCapacity(Count());
            FItems.reserve(static_cast<size_t>(FCapacity));
        }
        FItems.push_back(std::move(value));
    }
    T Pop() {
        if (FItems.empty()) RaiseIndexOutOfBounds();
        T top = std::move(FItems.back());
        FItems.pop_back();
        return top;
    }
    const T& Peek() const {
        if (FItems.empty()) RaiseIndexOutOfBounds();
        return FItems.back();
    }
    void Clear() {
        std::vector<T>().swap(FItems);
        FCapacity = 0;
    }

private:
    std::vector<T> FItems;
    int32_t FCapacity = 0;
};

template <typename T> class TFStack : public TuStack<T> {};

// ---------------------------------------------------------------------------------------------

template <typename T> class TNumberList : public TFList<T> {
public:
    // Storage for n items (callers pass n >= Count).
    void SetCapacity(int32_t n) { TFList<T>::SetCapacity(n); }
    // Appends n copies of value (n <= 0: nothing).
    void AddRepeated(T value, int32_t n) {
        if (n <= 0) return;
        this->EnsureRoom(n);
        this->FItems.insert(this->FItems.end(), static_cast<size_t>(n), value);
    }
    // Appends the first n values (n <= 0: nothing).
    void AddRange(const T* values, int32_t n) {
        if (n <= 0) return;
        this->EnsureRoom(n);
        this->FItems.insert(this->FItems.end(), values, values + n);
    }
};

class UInt32List : public TNumberList<uint32_t> {};
class Int32List : public TNumberList<int32_t> {};

// ---------------------------------------------------------------------------------------------
// Key/value pairs kept in ascending key order.

template <typename K, typename V> class TuSortedList {
public:
    explicit TuSortedList(const IComparer<K>* comparer = nullptr) : FCompare{comparer} {}

    int32_t Count() const noexcept { return FPairs.Count(); }
    // Index of the first equal key, else the complement of the insertion point (-1 when empty).
    int32_t IndexOfKey(const K& key) const {
        int32_t lo = 0, hi = Count() - 1;
        bool found = false;
        const TPair<K, V>* pairs = FPairs.Data();
        while (lo <= hi) {
            int32_t mid = lo + (hi - lo) / 2;
            int32_t c = FCompare(pairs[mid].Key, key);
            if (c >= 0) {
                found = found || c == 0;
                hi = mid - 1;
            } else {
                lo = mid + 1;
            }
        }
        return found ? lo : ~lo;
    }
    bool ContainsKey(const K& key) const { return IndexOfKey(key) >= 0; }
    // "Index out of bounds" when the key is already there.
    void Add(const K& key, V value) {
        int32_t i = IndexOfKey(key);
        if (i >= 0) RaiseIndexOutOfBounds();
        FPairs.Insert(~i, TPair<K, V>{key, std::move(value)});
    }
    // "Index out of bounds" when the key is absent.
    void Remove(const K& key) {
        int32_t i = IndexOfKey(key);
        if (i < 0) RaiseIndexOutOfBounds();
        FPairs.Delete(i);
    }
    bool TryGetValue(const K& key, V& value) const {
        int32_t i = IndexOfKey(key);
        if (i < 0) {
            value = V{};
            return false;
        }
        value = FPairs.GetItem(i).Value;
        return true;
    }
    const K& KeyAt(int32_t index) const { return FPairs.GetItem(index).Key; }
    const V& ValueAt(int32_t index) const { return FPairs.GetItem(index).Value; }
    V& ValueAt(int32_t index) { return FPairs.GetItem(index).Value; }

    auto begin() const noexcept { return FPairs.begin(); }
    auto end() const noexcept { return FPairs.end(); }

private:
    TuList<TPair<K, V>> FPairs;
    TComparerRef<K> FCompare;
};

template <typename K, typename V> class TSortedList2 : public TuSortedList<K, V> {
public:
    using TuSortedList<K, V>::TuSortedList;
};

} // namespace tabulo
