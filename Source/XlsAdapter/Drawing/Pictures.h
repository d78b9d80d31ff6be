/*
 * Models the pictures that drawings use and the fills that paint an area with one. A TBlip is
 * filled in by its constructor and then passed around as IBlip, a shared pointer to a const
 * object, so its holders share one picture that none of them can change through that handle. A
 * TBlipFill joins such a picture with an optional source rectangle and a mode, stretch or tile.
 * Transforms and modes are small class hierarchies held by unique_ptr, so owners copy them through
 * the virtual Clone and compare them through virtual methods.
 */
#pragma once
// Pictures of drawings (the DrawingML blip) and picture fills: the bytes or the picture-store
// entry, compression state, target and content type, picture transforms, a photo layer and
// extension elements kept as text. Values: compared by content, copied deeply.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Source/XlsAdapter/Drawing/DrawingFills.h"

namespace tabulo {

// TBlip stores and returns this state as a plain int32_t, so a picture can carry a number outside
// this list and code that switches on it needs a default.
enum TBlipCompression : int32_t { bcNone = 0, bcEmail, bcScreen, bcPrint, bcHqPrint };
// Each transform class passes its own value to the base constructor. Kinds are compared before
// fields, so renumbering them changes the sort order, and the base hash with it.
enum TBlipTransformType : int32_t { bttUnknown = 0, bttColorChange = 1, bttAlphaModFix = 2 };

// Base of the picture transforms. The kind and the fields of the classes below are const, so
// changing a transform means building a new one and putting it in place of the old.
class TBlipTransform {
public:
    explicit TBlipTransform(int32_t kind) : Kind(kind) {}
    virtual ~TBlipTransform() = default;
    const int32_t Kind;
    virtual std::unique_ptr<TBlipTransform> Clone() const = 0;
    // 1 for null; the kinds first, then the fields (1 when other is of another class).
    virtual int32_t CompareTo(const TBlipTransform* other) const;
    // Compares the kind alone. The classes below have fields, so they override this together with
    // CompareTo and GetHashCode; the three must look at the same fields or equal transforms could
    // hash differently.
    virtual bool Equals(const TBlipTransform* other) const { return other && other->Kind == Kind; }
    virtual int32_t GetHashCode() const { return HashCoder::HashInt64(Kind); }
};

// A child of blip the model does not interpret.
class TUnknownBlipTransform final : public TBlipTransform {
public:
    TUnknownBlipTransform(std::u16string name, std::u16string xml)
        : TBlipTransform(bttUnknown), Name(std::move(name)), Xml(std::move(xml)) {}
    const std::u16string Name;
    const std::u16string Xml;
    std::unique_ptr<TBlipTransform> Clone() const override { return std::make_unique<TUnknownBlipTransform>(Name, Xml); }
    int32_t CompareTo(const TBlipTransform* other) const override;
    bool Equals(const TBlipTransform* other) const override;
    int32_t GetHashCode() const override;
};

class TColorChangeBlipTransform final : public TBlipTransform {
public:
    TColorChangeBlipTransform(TDrawingColor from, TDrawingColor to, bool useAlpha)
        : TBlipTransform(bttColorChange), ColorFrom(std::move(from)), ColorTo(std::move(to)), UseAlpha(useAlpha) {}
    const TDrawingColor ColorFrom;
    const TDrawingColor ColorTo;
    const bool UseAlpha;
    std::unique_ptr<TBlipTransform> Clone() const override {
        // Names each field, so a field added later has to be passed here too, or copies would lose
        // it.
        return std::make_unique<TColorChangeBlipTransform>(ColorFrom, ColorTo, UseAlpha);
    }
    int32_t CompareTo(const TBlipTransform* other) const override;
    bool Equals(const TBlipTransform* other) const override;
    int32_t GetHashCode() const override;
};

class TAlphaModFixBlipTransform final : public TBlipTransform {
public:
    explicit TAlphaModFixBlipTransform(double amount) : TBlipTransform(bttAlphaModFix), Amount(amount) {}
    const double Amount;
    std::unique_ptr<TBlipTransform> Clone() const override { return std::make_unique<TAlphaModFixBlipTransform>(Amount); }
    int32_t CompareTo(const TBlipTransform* other) const override;
    bool Equals(const TBlipTransform* other) const override;
    int32_t GetHashCode() const override;
};

// Owned transforms in file order; null entries allowed.
class TBlipTransformList {
public:
    TBlipTransformList() = default;
    explicit TBlipTransformList(std::vector<std::unique_ptr<TBlipTransform>> items) : FItems(std::move(items)) {}
    // The items are held by unique_ptr, so the list has no implicit copy; owners such as
    // TBlipPhotoLayer call this instead.
    std::unique_ptr<TBlipTransformList> Clone() const;
    int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
    // The range error outside the list.
    const TBlipTransform* Get(int32_t index) const;
    // Takes ownership. A null is stored and counted like any other entry, so code that walks the
    // list must check each item before using it.
    void Add(std::unique_ptr<TBlipTransform> transform) { FItems.push_back(std::move(transform)); }
    bool Equals(const TBlipTransformList* other) const;
    // From the content, as equality compares it.
    int32_t GetHashCode() const;
    // Null lists sort first; then counts; then items (null before an item).
    static int32_t Compare(const TBlipTransformList* a, const TBlipTransformList* b);

private:
    std::vector<std::unique_ptr<TBlipTransform>> FItems;
};

// Bytes with a target, a content type and transforms of their own, fixed at construction. The
// constructor clones the list it is given, so the caller keeps its own; null means no list and
// stays null in copies.
class TBlipPhotoLayer {
public:
    TBlipPhotoLayer(std::vector<uint8_t> data, const TBlipTransformList* transforms, std::u16string targetName,
                    std::u16string contentType)
        : Data(std::move(data)), TargetName(std::move(targetName)), ContentType(std::move(contentType)),
          Transforms(transforms ? transforms->Clone() : nullptr) {}
    const std::vector<uint8_t> Data;
    const std::u16string TargetName;
    const std::u16string ContentType;
    const std::unique_ptr<TBlipTransformList> Transforms;
    // The unique_ptr field rules out the implicit copy. The constructor already clones the
    // transforms, so passing the raw pointer gives a full copy that shares nothing.
    std::unique_ptr<TBlipPhotoLayer> Clone() const {
        return std::make_unique<TBlipPhotoLayer>(Data, Transforms.get(), TargetName, ContentType);
    }
};

// Declared ahead because the handle type below is already needed inside the class, where Clone
// returns it.
class TBlip;
using IBlip = std::shared_ptr<const TBlip>;

class TBlip {
public:
    // The layer and the transforms come as pointers to const, which the owning fields cannot
    // adopt, so the picture holds copies and the caller stays the owner of what it passes. Null
    // means none.
    TBlip(int32_t compressionState, std::vector<uint8_t> data, std::u16string targetName, std::u16string contentType,
          std::vector<std::u16string> extensions = {}, const TBlipPhotoLayer* photoLayer = nullptr,
          const TBlipTransformList* transforms = nullptr, int32_t storeIndex = -1);

    IBlip Clone() const;
    // -1 when other is null.
    int32_t CompareTo(const TBlip* other) const;
    // Photo layer, store index and extensions take no part.
    bool Equals(const TBlip* other) const;
    // Must leave out the photo layer, the store index and the extensions, because Equals ignores
    // them and equal pictures have to hash alike.
    int32_t GetHashCode() const;

    int32_t GetCompressionState() const { return FCompressionState; }
    // Returns a reference into the picture, as the other string and list getters do; it is valid
    // only while something keeps the picture alive.
    const std::vector<uint8_t>& GetData() const { return FData; }
    const TBlipTransformList* GetTransforms() const { return FTransforms.get(); }
    const std::u16string& GetTargetName() const { return FTargetName; }
    const std::u16string& GetContentType() const { return FContentType; }
    // Is -1 unless the constructor was given an index. Pictures that differ only here are equal,
    // so a lookup by equality may return one with another index.
    int32_t GetStoreIndex() const { return FStoreIndex; }
    const TBlipPhotoLayer* GetPhotoLayer() const { return FPhotoLayer.get(); }
    const std::vector<std::u16string>& GetExtensions() const { return FExtensions; }

private:
    int32_t FCompressionState;
    std::vector<uint8_t> FData;
    std::u16string FTargetName;
    std::u16string FContentType;
    std::unique_ptr<TBlipTransformList> FTransforms;
    std::unique_ptr<TBlipPhotoLayer> FPhotoLayer;
    int32_t FStoreIndex;
    std::vector<std::u16string> FExtensions;
};

// Repeats the parameters and defaults of the TBlip constructor; a change to either list has to be
// made in both.
IBlip MakeBlip(int32_t compressionState, std::vector<uint8_t> data, std::u16string targetName,
               std::u16string contentType, std::vector<std::u16string> extensions = {},
               const TBlipPhotoLayer* photoLayer = nullptr, const TBlipTransformList* transforms = nullptr,
               int32_t storeIndex = -1);

// How a picture fill covers its area.
class TBlipFillMode {
public:
    virtual ~TBlipFillMode() = default;
    virtual std::unique_ptr<TBlipFillMode> Clone() const = 0;
    // -1 when other is null or of another class.
    virtual int32_t CompareTo(const TBlipFillMode* other) const = 0;
    // CompareTo runs first and gives -1 for another class, so ExactlyEquals is reached only with a
    // mode of the same class that also sorts as equal. Null is never equal.
    bool Equals(const TBlipFillMode* other) const { return other && CompareTo(other) == 0 && ExactlyEquals(other); }
    virtual int32_t GetHashCode() const = 0;

protected:
    // The second half of Equals, for differences that the ordering lets pass. It relies on Equals
    // having checked null and class, so it should not be called on its own.
    virtual bool ExactlyEquals(const TBlipFillMode* other) const = 0;
};

class TBlipFillStretch final : public TBlipFillMode {
public:
    explicit TBlipFillStretch(TDrawingRelativeRect fillRect) : FillRect(fillRect) {}
    const TDrawingRelativeRect FillRect;
    std::unique_ptr<TBlipFillMode> Clone() const override { return std::make_unique<TBlipFillStretch>(FillRect); }
    int32_t CompareTo(const TBlipFillMode* other) const override;
    // The rectangle is the only field, so its hash serves for the whole mode.
    int32_t GetHashCode() const override { return FillRect.GetHashCode(); }

protected:
    bool ExactlyEquals(const TBlipFillMode* other) const override;
};

class TBlipFillTile final : public TBlipFillMode {
public:
    TBlipFillTile(int32_t alignment, int32_t flip, TDrawingCoordinate offsetX, TDrawingCoordinate offsetY, double scaleX,
                  double scaleY)
        : Alignment(alignment), Flip(flip), OffsetX(offsetX), OffsetY(offsetY), ScaleX(scaleX), ScaleY(scaleY) {}
    const int32_t Alignment;
    const int32_t Flip;
    const TDrawingCoordinate OffsetX;
    const TDrawingCoordinate OffsetY;
    const double ScaleX;
    const double ScaleY;
    // The fields are plain values, so the implicit copy constructor does the work and also picks
    // up fields added later.
    std::unique_ptr<TBlipFillMode> Clone() const override { return std::make_unique<TBlipFillTile>(*this); }
    int32_t CompareTo(const TBlipFillMode* other) const override;
    int32_t GetHashCode() const override;

protected:
    bool ExactlyEquals(const TBlipFillMode* other) const override;
};

// A fill style that owns its mode alone but holds its picture through a shared const handle.
// Equality and ordering take any TFillStyle, so the other side need not be a picture fill.
class TBlipFill final : public TFillStyle {
public:
    // Keeps a copy of the picture and takes the mode.
    TBlipFill(int32_t dpi, bool rotateWithShape, const TBlip* blip, std::unique_ptr<TBlipFillMode> mode,
              NullableTDrawingRelativeRect sourceRect);
    int32_t GetDpi() const { return FDpi; }
    bool GetRotateWithShape() const { return FRotateWithShape; }
    const IBlip& GetBlip() const { return FBlip; }
    const NullableTDrawingRelativeRect& GetSourceRect() const { return FSourceRect; }
    // The pointer stays the property of the fill. It is null once TakeMode has been called, so
    // callers must allow for a fill without a mode.
    const TBlipFillMode* GetMode() const { return FMode.get(); }
    // Hands the mode to the caller; the fill keeps none.
    std::unique_ptr<TBlipFillMode> TakeMode() { return std::move(FMode); }

    IFillStyle CloneObject() const override;
    int32_t CompareTo(const TFillStyle* other) const override;
    bool Equals(const TFillStyle* other) const override;
    int32_t GetHashCode() const override;

private:
    int32_t FDpi;
    bool FRotateWithShape;
    IBlip FBlip;
    NullableTDrawingRelativeRect FSourceRect;
    std::unique_ptr<TBlipFillMode> FMode;
};

// Takes over the mode, while the picture stays with the caller, as in the constructor.
std::shared_ptr<TBlipFill> MakeBlipFill(int32_t dpi, bool rotateWithShape, const TBlip* blip,
                                        std::unique_ptr<TBlipFillMode> mode, NullableTDrawingRelativeRect sourceRect);

} // namespace tabulo
