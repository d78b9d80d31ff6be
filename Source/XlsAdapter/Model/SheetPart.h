#pragma once
// An owning pointer to one part of a sheet (page setup, cell list, record lists...) that the sheet
// may create only when it is first reached. Most sections never touch most of their parts: a chart
// embedded in a drawing object uses its chart definition and little else, and a worksheet has no
// chart definition at all; creating every part up front cost several kilobytes a section.
//
// The pointer behaves as the std::unique_ptr it replaces: a pending part counts as present (it
// tests true and compares unequal to null), and reaching it through ->, * or get() creates it, as
// the sheet's constructor would have. Pending parts keep no more than one word: the owner's
// address with flags in the low bits, so the sheet does not grow. Creating a part from a const
// sheet is allowed (the part is logically there already); parts are not thread safe, like the
// rest of the model.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

namespace tabulo {

class TSheet;

// Picks the creator of a part type by overload: the plain one below, or one that Sheet.h declares
// for parts built from the owner's state (cell list, drawings, chart definition).
template <class T>
struct TSheetPartTag {};

// A part that needs nothing from its sheet. RequiredRecords: the sheet asked for its required
// records while the part was pending; they are added as it is created.
template <class T>
std::unique_ptr<T> CreateSheetPart(const TSheet&, bool requiredRecords, bool, TSheetPartTag<T>) {
    auto part = std::make_unique<T>();
    if constexpr (requires(T& p) { p.EnsureRequiredRecords(); })
        if (requiredRecords) part->EnsureRequiredRecords();
    return part;
}

template <class T>
class TSheetPart {
public:
    TSheetPart() = default;
    TSheetPart(std::nullptr_t) {}
    TSheetPart(std::unique_ptr<T> part) : FWord(reinterpret_cast<uintptr_t>(part.release())) {}
    TSheetPart(const TSheetPart&) = delete;
    TSheetPart& operator=(const TSheetPart&) = delete;
    // Moving hands over a created part: a pending one would otherwise be built later from the
    // state of the sheet it came from.
    TSheetPart(TSheetPart&& other) noexcept : FWord(reinterpret_cast<uintptr_t>(other.release())) {}
    TSheetPart& operator=(TSheetPart&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    TSheetPart& operator=(std::unique_ptr<T>&& part) noexcept {
        reset(part.release());
        return *this;
    }
    TSheetPart& operator=(std::nullptr_t) noexcept {
        reset();
        return *this;
    }
    ~TSheetPart() {
        static_assert(alignof(T) > FlagBits, "a part's address leaves the flag bits free");
        delete Created();
    }

    // The part will be created on first use; arg tells a creator which of its kinds to build.
    void SetPending(const TSheet* owner, bool arg = false) {
        reset();
        FWord = reinterpret_cast<uintptr_t>(owner) | PendingBit | (arg ? ArgBit : 0);
    }
    // The sheet wants the part's required records: added now, or as the part is created.
    template <class F>
    void EnsureRequired(F&& ensure, bool arg = false) {
        if (IsPending())
            FWord |= RequiredBit | (arg ? ArgBit : 0);
        else if (T* part = Created())
            ensure(*part);
    }

    T* get() const {
        if (IsPending()) [[unlikely]]
            return Create();
        return reinterpret_cast<T*>(FWord);
    }
    T* operator->() const { return get(); }
    T& operator*() const { return *get(); }
    explicit operator bool() const { return FWord != 0; }
    friend bool operator==(const TSheetPart& part, std::nullptr_t) { return part.FWord == 0; }

    // The part if it has been created, without creating it.
    T* IfCreated() const { return Created(); }
    // The part as a read sees it, without creating it: a pending part is built into aside, which
    // the caller keeps while it reads, and stays pending in its sheet. Not for parts whose creator
    // creates other parts (the cell list creates the column list): read those with IfCreated.
    const T* Peek(std::unique_ptr<T>& aside) const {
        if (!IsPending()) return Created();
        const auto* owner = reinterpret_cast<const TSheet*>(FWord & ~FlagBits);
        aside = CreateSheetPart(*owner, (FWord & RequiredBit) != 0, (FWord & ArgBit) != 0, TSheetPartTag<T>{});
        return aside.get();
    }
    bool IsPending() const { return (FWord & PendingBit) != 0; }

    void reset(T* part = nullptr) noexcept {
        T* old = Created();
        FWord = reinterpret_cast<uintptr_t>(part);
        delete old;
    }
    T* release() {
        T* part = get();
        FWord = 0;
        return part;
    }

private:
    static constexpr uintptr_t PendingBit = 1, RequiredBit = 2, ArgBit = 4, FlagBits = 7;

    T* Created() const { return IsPending() ? nullptr : reinterpret_cast<T*>(FWord); }
    [[gnu::cold, gnu::noinline]] T* Create() const {
        const auto* owner = reinterpret_cast<const TSheet*>(FWord & ~FlagBits);
        T* part =
            CreateSheetPart(*owner, (FWord & RequiredBit) != 0, (FWord & ArgBit) != 0, TSheetPartTag<T>{}).release();
        FWord = reinterpret_cast<uintptr_t>(part);
        return part;
    }

    mutable uintptr_t FWord = 0;
};

// A sheet part for reading: what the part holds, or would hold once created, without creating it.
template <class T>
class TPartView {
public:
    explicit TPartView(const TSheetPart<T>& part) : FPart(part.Peek(FAside)) {}
    TPartView(const TPartView&) = delete;
    TPartView& operator=(const TPartView&) = delete;
    const T* get() const { return FPart; }
    const T* operator->() const { return FPart; }
    const T& operator*() const { return *FPart; }
    explicit operator bool() const { return FPart != nullptr; }

private:
    std::unique_ptr<T> FAside; // before FPart: Peek fills it
    const T* FPart;
};

} // namespace tabulo
