#pragma once
// The owning list in which a section keeps one family of records in file order.
//
// The list owns its records (freed through their release operation on delete, clear and
// destruction), can sort itself lazily and find a record by binary search, copies itself record
// by record and saves all its records in order. Subclasses keep their own indexes in step through
// OnAdd and OnDelete; they never override Add, Insert or Delete.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "Source/Core/Foundation/Errors.h"
#include "Source/XlsAdapter/Model/BaseRecord.h"

namespace tabulo {

// The save interface of every record list: a section saves a list without knowing its records.
class ISaveBiff {
public:
    virtual ~ISaveBiff() = default;
    virtual void SaveToStream(IDataStream& writer, const TSaveData& saveData, int32_t row) const = 0;
    virtual void SaveToPxl(TPxlStream& stream, const TSaveData& saveData, int32_t row) const = 0;
};

template <class T>
class TBaseRecordList : public ISaveBiff {
public:
    // Orders two records: negative, 0 or positive. A plain function rather than a callable object:
    // every list carries the slot, and chart blocks alone make hundreds of lists per workbook.
    using TComparer = int32_t (*)(const T&, const T&);

    TBaseRecordList() = default;
    explicit TBaseRecordList(TComparer comparer) : FComparer(comparer) {}
    TBaseRecordList(const TBaseRecordList&) = delete;
    TBaseRecordList& operator=(const TBaseRecordList&) = delete;
    ~TBaseRecordList() override = default;

    // True after creation and after Sort; Add clears it.
    bool Sorted() const { return FSorted; }
    int32_t Count() const { return static_cast<int32_t>(FRecords.size()); }

    // The record at index; EArgumentOutOfRangeException outside 0..Count-1. May be null.
    T* GetItem(int32_t index) const {
        CheckIndex(index);
        return FRecords[static_cast<size_t>(index)].get();
    }
    T* operator[](int32_t index) const { return GetItem(index); }

    // Appends (the list takes ownership), calls OnAdd and clears Sorted.
    void Add(TRecordPtr<T> record) {
        FRecords.push_back(std::move(record));
        const int32_t index = Count() - 1;
        FSorted = false;
        OnAdd(FRecords.back().get(), index);
    }

    // Inserts at index (0..Count) and calls OnAdd; Sorted is left as it is, so callers insert only
    // where the order they rely on holds.
    void Insert(int32_t index, TRecordPtr<T> record) {
        if (index < 0 || index > Count()) throw EArgumentOutOfRangeException();
        FRecords.insert(FRecords.begin() + index, std::move(record));
        OnAdd(FRecords[static_cast<size_t>(index)].get(), index);
    }

    // OnDelete, then removes the entry and releases its record.
    virtual void Delete(int32_t index) {
        CheckIndex(index);
        OnDelete(FRecords[static_cast<size_t>(index)].get(), index);
        TRecordPtr<T> removed = std::move(FRecords[static_cast<size_t>(index)]);
        FRecords.erase(FRecords.begin() + index);
    }

    // OnDelete for every record from the last to the first, then releases them all.
    virtual void Clear() {
        for (int32_t i = Count() - 1; i >= 0; --i) OnDelete(FRecords[static_cast<size_t>(i)].get(), i);
        FRecords.clear();
    }

    // Moves every record of other to the end of this list: other lets go of them as Clear does
    // (OnDelete from the last to the first) and this list takes them as Add does (OnAdd).
    void TakeAllFrom(TBaseRecordList& other) {
        if (&other == this) return;
        for (int32_t i = other.Count() - 1; i >= 0; --i) other.OnDelete(other.FRecords[static_cast<size_t>(i)].get(), i);
        std::vector<TRecordPtr<T>> moved = std::move(other.FRecords);
        other.FRecords.clear();
        FRecords.reserve(FRecords.size() + moved.size());
        for (auto& r : moved) {
            FRecords.push_back(std::move(r));
            FSorted = false;
            OnAdd(FRecords.back().get(), Count() - 1);
        }
    }

    virtual void Sort() {
        std::stable_sort(FRecords.begin(), FRecords.end(),
                         [this](const TRecordPtr<T>& a, const TRecordPtr<T>& b) { return Compare(a.get(), b.get()) < 0; });
        FSorted = true;
    }

    void EnsureSorted() {
        if (!FSorted) Sort();
    }

    // Sorts first when needed, then searches. Found: index is the record's position; not found:
    // the position at which it would be inserted.
    bool Find(const T& record, int32_t& index) {
        EnsureSorted();
        int32_t lo = 0;
        int32_t hi = Count() - 1;
        bool found = false;
        while (lo <= hi) {
            const int32_t mid = lo + (hi - lo) / 2;
            const int32_t c = Compare(FRecords[static_cast<size_t>(mid)].get(), &record);
            if (c < 0) {
                lo = mid + 1;
            } else {
                hi = mid - 1;
                if (c == 0) found = true;
            }
        }
        index = lo;
        return found;
    }

    virtual TRecordPtr<T> CopyRecord(const T* record, TSheetInfo* sheetInfo) const {
        return TBaseRecord::CloneAs<T>(record, sheetInfo);
    }

    // Appends a copy of every record of source; Sorted is not changed. Copying a list into itself
    // raises adapter error 0 and copies nothing.
    virtual void CopyFrom(const TBaseRecordList* source, TSheetInfo* sheetInfo) {
        if (source == nullptr) return;
        if (source == this) XlsMessages::RaiseError(TXlsErr::InternalError);
        FRecords.reserve(FRecords.size() + source->FRecords.size());
        for (const auto& r : source->FRecords) {
            FRecords.push_back(CopyRecord(r.get(), sheetInfo));
            OnAdd(FRecords.back().get(), Count() - 1);
        }
    }

    // Sum of the records' sizes (null entries count 0), overflow-checked.
    virtual int64_t TotalSize() const {
        int64_t size = 0;
        for (auto it = FRecords.rbegin(); it != FRecords.rend(); ++it)
            if (*it) size = AddInt64Checked(size, (*it)->TotalSize());
        return size;
    }

    virtual int64_t TotalSizeNoHeaders() const {
        int64_t size = 0;
        for (auto it = FRecords.rbegin(); it != FRecords.rend(); ++it)
            if (*it) size = AddInt64Checked(size, (*it)->TotalSizeNoHeaders());
        return size;
    }

    void SaveToStream(IDataStream& writer, const TSaveData& saveData, int32_t row) const override {
        for (const auto& r : FRecords)
            if (r) r->SaveToStream(writer, saveData, 0);
    }

    void SaveToPxl(TPxlStream& stream, const TSaveData& saveData, int32_t row) const override {
        for (const auto& r : FRecords)
            if (r) r->SaveToPxl(stream, saveData, row);
    }

    // Gives back the room kept for records to come (lists that are complete once loaded).
    void ShrinkToFit() { FRecords.shrink_to_fit(); }

    auto begin() const { return FRecords.begin(); }
    auto end() const { return FRecords.end(); }

protected:
    // Called with the record (possibly null) and its new index after it entered the list.
    virtual void OnAdd(T* record, int32_t index) {}
    // Called while the record is still in the list, before it is removed.
    virtual void OnDelete(T* record, int32_t index) {}

    void CheckIndex(int32_t index) const {
        if (index < 0 || index >= Count()) throw EArgumentOutOfRangeException();
    }

private:
    // Null records sort before everything else; without a comparer records compare with
    // CompareTo, which keeps unordered records in list order.
    int32_t Compare(const T* a, const T* b) const {
        if (a == nullptr || b == nullptr) return (a == nullptr ? 0 : 1) - (b == nullptr ? 0 : 1);
        if (FComparer) return FComparer(*a, *b);
        return a->CompareTo(*b);
    }

    static int64_t AddInt64Checked(int64_t a, int64_t b) {
        int64_t r;
        if (__builtin_add_overflow(a, b, &r)) throw EIntOverflow();
        return r;
    }

    std::vector<TRecordPtr<T>> FRecords;
    TComparer FComparer = nullptr;
    bool FSorted = true;
};

// Records of a section that have no list of their own, in file order.
class TMiscRecordList : public TBaseRecordList<TBaseRecord> {};

} // namespace tabulo
