#pragma once
// Run-length lists: settings stored per run of adjacent indexes (columns) that share them. Runs
// are sorted by First and never overlap; adding a run merges it with equal neighbours and cuts it
// out of runs it covers.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "Source/Core/Foundation/Errors.h"

namespace tabulo {

class TRleItem {
public:
    TRleItem(int32_t first, int32_t last) : First(first), Last(last) {}
    virtual ~TRleItem() = default;

    // Inclusive bounds.
    int32_t First;
    int32_t Last;

    // True when the other run carries equal settings.
    virtual bool SameValue(const TRleItem& other) const = 0;
    virtual std::unique_ptr<TRleItem> Clone() const = 0;

protected:
    TRleItem(const TRleItem&) = default;
};

template <class T>
class TRleList {
public:
    using TItemPtr = std::unique_ptr<T>;
    // Makes a run for a gap first..last, or null to leave the gap alone.
    using TCreator = std::function<TItemPtr(int32_t first, int32_t last)>;
    // Changes the settings of a run piece.
    using TModifier = std::function<void(T& item)>;

    // limit: the largest index a run may reach.
    explicit TRleList(int32_t limit) : FLimit(limit) {}
    TRleList(const TRleList&) = delete;
    TRleList& operator=(const TRleList&) = delete;

    int32_t Limit() const { return FLimit; }
    int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
    // EArgumentOutOfRangeException outside 0..Count-1.
    T* GetItem(int32_t index) const {
        if (index < 0 || index >= Count()) throw EArgumentOutOfRangeException();
        return FItems[static_cast<size_t>(index)].get();
    }
    T* operator[](int32_t index) const { return GetItem(index); }

    T* Find(int32_t index) const {
        int32_t position;
        return FindRun(index, position);
    }

    // The run containing index, or null. position: the run's index when found; otherwise the
    // index of the run before the insertion point (-1 when none; 0 for an index outside
    // 0..Limit).
    T* FindRun(int32_t index, int32_t& position) const {
        position = 0;
        if (index < 0 || index > FLimit) return nullptr;
        auto it = std::lower_bound(FItems.begin(), FItems.end(), index,
                                   [](const TItemPtr& item, int32_t i) { return item->First < i; });
        if (it != FItems.end() && (*it)->First == index) {
            position = static_cast<int32_t>(it - FItems.begin());
            return it->get();
        }
        position = static_cast<int32_t>(it - FItems.begin()) - 1;
        if (position < 0) return nullptr;
        T* before = FItems[static_cast<size_t>(position)].get();
        return before->Last >= index ? before : nullptr;
    }

    // Inserts a run (the list takes it), merging with equal neighbours and cutting it out of the
    // runs it covers. A run that is empty once clamped to 0..Limit is dropped.
    void AddRun(TItemPtr run) {
        if (!run) return;
        run->First = std::max(run->First, 0);
        run->Last = std::min(run->Last, FLimit);
        if (run->First > run->Last) return;

        int32_t position;
        T* existing = FindRun(run->First, position);
        if (position >= 0 && position < Count()) {
            T* at = FItems[static_cast<size_t>(position)].get();
            if (at->Last == run->First - 1 && at->SameValue(*run)) existing = at;
        }
        if (position > 0) {
            T* before = FItems[static_cast<size_t>(position - 1)].get();
            if (before->Last == run->First - 1 && before->SameValue(*run)) {
                --position;
                existing = before;
            }
        }

        int32_t existingIndex;
        if (existing != nullptr && run->SameValue(*existing)) {
            existing->Last = std::max(existing->Last, run->Last);
            existingIndex = position;
        } else {
            if (existing != nullptr) CutRun(existing, position, run->Last, run->First);
            existingIndex = position + 1;
            FItems.insert(FItems.begin() + existingIndex, std::move(run));
            existing = FItems[static_cast<size_t>(existingIndex)].get();
        }

        // Runs after the added one: those it covers go, the first one it overlaps is trimmed or
        // merged.
        const size_t next = static_cast<size_t>(existingIndex) + 1;
        while (next < FItems.size()) {
            T* r = FItems[next].get();
            if (r->Last <= existing->Last) {
                FItems.erase(FItems.begin() + static_cast<ptrdiff_t>(next));
                continue;
            }
            if (existing->Last + 1 < r->First) break;
            if (r->SameValue(*existing)) {
                existing->Last = r->Last;
                FItems.erase(FItems.begin() + static_cast<ptrdiff_t>(next));
            } else {
                r->First = existing->Last + 1;
                if (r->First > r->Last) FItems.erase(FItems.begin() + static_cast<ptrdiff_t>(next));
            }
            break;
        }
    }

    // Removes the settings of first..last.
    void ClearRange(int32_t first, int32_t last) {
        first = std::max(first, 0);
        last = std::min(last, FLimit);
        if (first > last) return;
        int32_t position;
        T* run = FindRun(first, position);
        if (run != nullptr) CutRun(run, position, last, first);
        size_t i = static_cast<size_t>(position + 1);
        while (i < FItems.size() && FItems[i]->Last <= last) FItems.erase(FItems.begin() + static_cast<ptrdiff_t>(i));
        if (i < FItems.size()) FItems[i]->First = std::max(FItems[i]->First, last + 1);
    }

    // Moves every run at or after first up by count, splitting a run that spans first. Runs are
    // not trimmed at Limit.
    void InsertRange(int32_t first, int32_t count) {
        if (count <= 0) return;
        size_t i = 0;
        while (i < FItems.size() && FItems[i]->Last < first) ++i;
        if (i < FItems.size() && FItems[i]->First < first) {
            auto tail = CloneItem(*FItems[i]);
            tail->First = first;
            FItems[i]->Last = first - 1;
            FItems.insert(FItems.begin() + static_cast<ptrdiff_t>(i) + 1, std::move(tail));
            ++i;
        }
        for (; i < FItems.size(); ++i) {
            FItems[i]->First = AddSaturated(FItems[i]->First, count);
            FItems[i]->Last = AddSaturated(FItems[i]->Last, count);
        }
    }

    // Removes first..first+count-1 and moves later runs down. A run that reaches Limit-1 or beyond
    // keeps its end, so a run to the last column keeps reaching it.
    void DeleteRange(int32_t first, int32_t count) {
        if (count <= 0 || first < 0 || first > FLimit) return;
        const int32_t last = AddSaturated(first, count - 1);
        int32_t position;
        T* run = FindRun(first, position);
        if (run != nullptr) CutRun(run, position, last, first);
        size_t i = static_cast<size_t>(position + 1);
        while (i < FItems.size()) {
            T* r = FItems[i].get();
            if (r->Last <= last) {
                FItems.erase(FItems.begin() + static_cast<ptrdiff_t>(i));
                continue;
            }
            r->First = std::max(r->First - count, first);
            if (r->Last < FLimit - 1) r->Last -= count;
            // Two runs that keep their ends could otherwise overlap.
            if (i > 0 && r->First <= FItems[i - 1]->Last) r->First = FItems[i - 1]->Last + 1;
            if (r->First > r->Last) {
                FItems.erase(FItems.begin() + static_cast<ptrdiff_t>(i));
                continue;
            }
            ++i;
        }
        if (position >= 0 && static_cast<size_t>(position) + 1 < FItems.size()) {
            T* a = FItems[static_cast<size_t>(position)].get();
            T* b = FItems[static_cast<size_t>(position) + 1].get();
            if (a->Last + 1 == b->First && a->SameValue(*b)) {
                a->Last = b->Last;
                FItems.erase(FItems.begin() + position + 1);
            }
        }
    }

    // The settings of from go to to alone, then from is cleared. Moving onto itself keeps them.
    void MoveItem(int32_t from, int32_t to) {
        if (from == to) return;
        CopyItem(from, to);
        ClearRange(from, from);
    }

    // The settings of from go to to alone (nothing when to is outside 0..Limit); when from has
    // none, to is cleared.
    void CopyItem(int32_t from, int32_t to) {
        if (to < 0 || to > FLimit) return;
        T* source = Find(from);
        if (source == nullptr) {
            ClearRange(to, to);
            return;
        }
        auto copy = CloneItem(*source);
        copy->First = to;
        copy->Last = to;
        AddRun(std::move(copy));
    }

    // Walks first..last: overlapping runs are cloned for the overlap, gaps get a run from the
    // creator (none when it returns null); each piece is modified and added.
    void ApplyToRange(int32_t first, int32_t last, const TCreator& creator, const TModifier& modifier) {
        first = std::max(first, 0);
        last = std::min(last, FLimit);
        int32_t pos = first;
        while (pos <= last) {
            int32_t position;
            T* run = FindRun(pos, position);
            int32_t pieceLast;
            TItemPtr piece;
            if (run != nullptr) {
                pieceLast = std::min(run->Last, last);
                piece = CloneItem(*run);
                piece->First = pos;
                piece->Last = pieceLast;
            } else {
                const size_t next = static_cast<size_t>(position + 1);
                pieceLast = next < FItems.size() ? std::min(FItems[next]->First - 1, last) : last;
                if (creator) piece = creator(pos, pieceLast);
                if (piece) {
                    piece->First = pos;
                    piece->Last = pieceLast;
                }
            }
            if (piece) {
                if (modifier) modifier(*piece);
                AddRun(std::move(piece));
            }
            if (pieceLast >= last) break;
            pos = pieceLast + 1;
        }
    }

    // Appends a clone of every run of the other list.
    void CopyFrom(const TRleList& other) {
        if (&other == this) return;
        FItems.reserve(FItems.size() + other.FItems.size());
        for (const auto& item : other.FItems) FItems.push_back(CloneItem(*item));
    }

    void Clear() { FItems.clear(); }

    auto begin() const { return FItems.begin(); }
    auto end() const { return FItems.end(); }

private:
    static TItemPtr CloneItem(const T& item) {
        std::unique_ptr<TRleItem> c = item.Clone();
        return TItemPtr(static_cast<T*>(c.release()));
    }

    static int32_t AddSaturated(int32_t a, int32_t b) {
        const int64_t r = static_cast<int64_t>(a) + b;
        if (r > INT32_MAX) return INT32_MAX;
        if (r < INT32_MIN) return INT32_MIN;
        return static_cast<int32_t>(r);
    }

    // Removes first..last from run (which contains first), keeping position pointing at the run
    // before the place where a new run would go.
    void CutRun(T* run, int32_t& position, int32_t last, int32_t first) {
        if (run->First < first) {
            if (last < run->Last) {
                auto tail = CloneItem(*run);
                tail->First = last + 1;
                FItems.insert(FItems.begin() + position + 1, std::move(tail));
            }
            run->Last = first - 1;
        } else {
            if (last < run->Last)
                run->First = last + 1;
            else
                FItems.erase(FItems.begin() + position);
            --position;
        }
    }

    std::vector<TItemPtr> FItems;
    int32_t FLimit;
};

} // namespace tabulo
