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

// The offsets and extents of an xfrm in a chart element's shape properties.
struct TChartShapeTransform {
    TDrawingPoint Offset;
    TUISize Extent{};
    NullableTDrawingPoint ChildOffset;
    NullableTUISize ChildExtent;
};

// What the shape properties of a chart element (its spPr) say, as the drawing layer's DrawingML
// reader gives them: fill, line and effects, and the outline, flips and shape options where the
// element gives more than their defaults. A chart has shape properties on most of its elements
// (each data point and label among them), so it keeps these alone and not a drawing object's
// whole property set, which is many times the XML it comes from.
struct TChartShapeFormat {
    IShapeFill ShapeFill;
    // The fill of negative values (a series' invertSolidFillFmt), where the file gives one.
    IShapeFill SecondFill;
    IShapeLine ShapeLine;
    std::unique_ptr<TEffectStyle> EffectStyle;
    // Null where the element gives no outline, flip or shape option but the default ones.
    IShapeProperties ShapeProperties;
    // Null without offsets or extents.
    std::unique_ptr<TChartShapeTransform> Transform;

    TChartShapeFormat() = default;
    // Takes over what a reader put into the properties of a drawing object.
    explicit TChartShapeFormat(TObjectProperties& read);
    TChartShapeFormat(const TChartShapeFormat& other);
    TChartShapeFormat& operator=(const TChartShapeFormat&) = delete;
};

// The shape properties of a chart element: null when the element has none. A copy of the chart
// copies them, as every other object of the tree.
class TChartSpPr {
public:
    TChartSpPr() = default;
    explicit TChartSpPr(std::unique_ptr<TChartShapeFormat> format) : FFormat(std::move(format)) {}

    TChartShapeFormat* get() const { return FFormat.get(); }
    TChartShapeFormat* operator->() const { return FFormat.get(); }
    explicit operator bool() const { return static_cast<bool>(FFormat); }

private:
    TChartOwned<TChartShapeFormat> FFormat;
};

// The text properties of a chart element (txPr) and the rich text of a title or label (rich), as
// the drawing layer reads a text body: null when the element is absent or says nothing
// (IsEmptyText), as most of a chart's elements have none.
class TChartTxPr {
public:
    // Keeps the text read, or nothing when it says nothing.
    void Set(TTxPr text) {
        if (!text.BodyPr.IsSet() && text.Extra.empty() && !text.Paragraphs.HasValue()) FText.reset();
        else FText = std::make_unique<TTxPr>(std::move(text));
    }
    const TTxPr* get() const { return FText.get(); }
    const TTxPr* operator->() const { return FText.get(); }
    explicit operator bool() const { return static_cast<bool>(FText); }

private:
    TChartOwned<TTxPr> FText;
};
inline bool IsEmptyText(const TChartTxPr& text) { return !text; }

} // namespace tabulo
