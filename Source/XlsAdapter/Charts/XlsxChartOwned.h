#pragma once
// The ownership helpers of the package chart tree. A chart is copied with its sheet, and every
// object of the tree owns what it points to, so the owning pointers copy what they point to: the
// whole tree copies itself deeply through its copy constructors, and freeing the root frees each
// object once.
#include <concepts>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Source/XlsAdapter/Drawing/ObjectProperties.h"
#include "Source/XlsAdapter/Model/UnknownXml.h"

namespace tabulo {

// A copy of one object of the tree: through its virtual Clone where the class has one (the
// classes that are held through a base), else through its copy constructor.
template <class T> std::unique_ptr<T> CloneChartObject(const T& value) {
    if constexpr (requires { { value.Clone() } -> std::convertible_to<std::unique_ptr<T>>; })
        return value.Clone();
    else
        return std::make_unique<T>(value);
}

// An owning pointer that copies what it points to.
template <class T> class TChartOwned {
public:
    TChartOwned() = default;
    TChartOwned(std::unique_ptr<T> p) : FPtr(std::move(p)) {}
    TChartOwned(const TChartOwned& other) : FPtr(other.FPtr ? CloneChartObject<T>(*other.FPtr) : nullptr) {}
    TChartOwned& operator=(const TChartOwned& other) {
        if (this != &other) FPtr = other.FPtr ? CloneChartObject<T>(*other.FPtr) : nullptr;
        return *this;
    }
    TChartOwned(TChartOwned&&) noexcept = default;
    TChartOwned& operator=(TChartOwned&&) noexcept = default;
    TChartOwned& operator=(std::unique_ptr<T> p) {
        FPtr = std::move(p);
        return *this;
    }

    T* get() const { return FPtr.get(); }
    T* operator->() const { return FPtr.get(); }
    T& operator*() const { return *FPtr; }
    explicit operator bool() const { return FPtr != nullptr; }
    void reset() { FPtr.reset(); }
    // Creates the object when there is none.
    template <class U = T> U& Ensure() {
        if (!FPtr) FPtr = std::make_unique<U>();
        return static_cast<U&>(*FPtr);
    }

private:
    std::unique_ptr<T> FPtr;
};

// An owning list that copies its entries.
template <class T> using TChartOwnedList = std::vector<TChartOwned<T>>;

// The kept fragments of an extLst: null until the first one, each further one appended.
class TChartExtLst {
public:
    TChartExtLst() = default;
    TChartExtLst(const TChartExtLst& other) : FItems(TFutureStorage::Clone(other.FItems.get())) {}
    TChartExtLst& operator=(const TChartExtLst& other) {
        if (this != &other) FItems = TFutureStorage::Clone(other.FItems.get());
        return *this;
    }
    TChartExtLst(TChartExtLst&&) noexcept = default;
    TChartExtLst& operator=(TChartExtLst&&) noexcept = default;

    void Add(TRecordPtr<TFutureStorageRecord> record) { TFutureStorage::Add(FItems, std::move(record)); }
    const TFutureStorage* Items() const { return FItems.get(); }
    int32_t Count() const { return FItems ? FItems->Count() : 0; }

private:
    std::unique_ptr<TFutureStorage> FItems;
};

// The shape properties of a chart element (its spPr), read by the drawing layer's DrawingML reader:
// null when the element has none. A copy of the chart copies them, as every other object of the
// tree.
class TChartSpPr {
public:
    TChartSpPr() = default;
    TChartSpPr(IObjectProperties props) : FProps(std::move(props)) {}
    TChartSpPr(const TChartSpPr& other) : FProps(Copy(other.FProps)) {}
    TChartSpPr& operator=(const TChartSpPr& other) {
        if (this != &other) FProps = Copy(other.FProps);
        return *this;
    }
    TChartSpPr(TChartSpPr&&) noexcept = default;
    TChartSpPr& operator=(TChartSpPr&&) noexcept = default;

    TObjectProperties* get() const { return FProps.get(); }
    TObjectProperties* operator->() const { return FProps.get(); }
    explicit operator bool() const { return FProps != nullptr; }
    const IObjectProperties& Interface() const { return FProps; }

private:
    static IObjectProperties Copy(const IObjectProperties& props) {
        return props ? std::static_pointer_cast<TObjectProperties>(props->Clone()) : nullptr;
    }
    IObjectProperties FProps;
};

// The text properties of a chart element (txPr) and the rich text of a title or label (rich), as
// the drawing layer reads a text body; an element that is absent leaves them empty (IsEmptyText).
using TChartTxPr = TTxPr;
inline bool IsEmptyText(const TTxPr& text) {
    return !text.BodyPr.IsSet() && text.Extra.empty() && !text.Paragraphs.HasValue();
}

} // namespace tabulo
