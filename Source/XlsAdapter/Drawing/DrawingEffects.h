/*
 * Effects are immutable values: their fields are const and set by the constructor, so changing one
 * means putting a new object in its slot. A TEffectList owns up to eight of them,
 * TEffectProperties owns either such a list or one graph, and a TEffectStyle holds its properties
 * by shared pointer next to two XML texts. TEffectStyleList owns the styles. Copies at each level
 * are made through Clone.
 */
#pragma once
// DrawingML effects (blur, fill overlay, glow, shadows, reflection, soft edges), effect lists with
// one slot per kind, effect graphs kept as XML text, and the effect styles of a theme. Kept for
// comparison and writing back; nothing here renders.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Source/XlsAdapter/Drawing/DrawingFills.h"

namespace tabulo {

// Numbered row by row from the top left, so raCenter is 4 and raBottomRight is 8. Effects hold
// their alignment as a plain int32_t and compare it by number, so reordering would change how they
// sort.
enum TRectAlignment : int32_t { raTopLeft = 0, raTop, raTopRight, raLeft, raCenter, raRight, raBottomLeft, raBottom, raBottomRight };
enum TBlendMode : int32_t { bmOver = 0, bmMult, bmScreen, bmDarken, bmLighten };

class TDrawingEffect {
public:
    // Needed because slots delete effects through a pointer to this base.
    virtual ~TDrawingEffect() = default;
    // 0 for the same object; -1 for null or another class (an effect graph answers 1).
    virtual int32_t CompareTo(const TDrawingEffect* other) const = 0;
    // Must agree with Equals: effects that compare as 0 need the same hash.
    virtual int32_t GetHashCode() const = 0;
    // The caller owns the result, which has the class of the object it was called on.
    virtual std::unique_ptr<TDrawingEffect> Clone() const = 0;
    // A non-zero order in either direction means different, so a null argument gives false.
    bool Equals(const TDrawingEffect* other) const { return CompareTo(other) == 0; }
};

class TBlurEffect final : public TDrawingEffect {
public:
    TBlurEffect(int64_t radius, bool grow) : Radius(radius), Grow(grow) {}
    const int64_t Radius;
    const bool Grow;
    int32_t CompareTo(const TDrawingEffect* other) const override;
    int32_t GetHashCode() const override;
    // The const fields rule out assignment but not copy construction, which is what Clone relies
    // on.
    std::unique_ptr<TDrawingEffect> Clone() const override { return std::make_unique<TBlurEffect>(*this); }
};

class TFillOverlayEffect final : public TDrawingEffect {
public:
    TFillOverlayEffect(IFillStyle fill, int32_t blend) : Fill(std::move(fill)), Blend(blend) {}
    // May be null; CompareTo, GetHashCode and Clone each test for it.
    const IFillStyle Fill;
    const int32_t Blend;
    int32_t CompareTo(const TDrawingEffect* other) const override;
    int32_t GetHashCode() const override;
    std::unique_ptr<TDrawingEffect> Clone() const override {
        // Copying the object would share the fill pointer, so the fill is cloned and a new effect
        // is built from it.
        return std::make_unique<TFillOverlayEffect>(Fill ? Fill->Clone() : nullptr, Blend);
    }
};

class TGlowEffect final : public TDrawingEffect {
public:
    TGlowEffect(TDrawingColor color, int64_t radius) : Color(std::move(color)), Radius(radius) {}
    const TDrawingColor Color;
    const int64_t Radius;
    int32_t CompareTo(const TDrawingEffect* other) const override;
    int32_t GetHashCode() const override;
    std::unique_ptr<TDrawingEffect> Clone() const override { return std::make_unique<TGlowEffect>(*this); }
};

class TInnerShadowEffect final : public TDrawingEffect {
public:
    TInnerShadowEffect(TDrawingColor color, int64_t blurRadius, int64_t distance, double direction)
        : Color(std::move(color)), BlurRadius(blurRadius), Distance(distance), Direction(direction) {}
    const TDrawingColor Color;
    const int64_t BlurRadius;
    const int64_t Distance;
    const double Direction;
    int32_t CompareTo(const TDrawingEffect* other) const override;
    int32_t GetHashCode() const override;
    std::unique_ptr<TDrawingEffect> Clone() const override { return std::make_unique<TInnerShadowEffect>(*this); }
};

class TOuterShadowEffect final : public TDrawingEffect {
public:
    // Direction, scales and skews are neighbouring doubles, so the compiler will not notice two
    // swapped arguments. They follow the order of the fields, and no value is checked for range.
    TOuterShadowEffect(TDrawingColor color, int64_t blurRadius, int64_t distance, double direction, double scaleX,
                       double scaleY, double skewX, double skewY, int32_t alignment, bool rotateWithShape)
        : Color(std::move(color)), BlurRadius(blurRadius), Distance(distance), Direction(direction), ScaleX(scaleX),
          ScaleY(scaleY), SkewX(skewX), SkewY(skewY), Alignment(alignment), RotateWithShape(rotateWithShape) {}
    const TDrawingColor Color;
    const int64_t BlurRadius;
    const int64_t Distance;
    const double Direction;
    const double ScaleX;
    const double ScaleY;
    const double SkewX;
    const double SkewY;
    const int32_t Alignment;
    const bool RotateWithShape;
    int32_t CompareTo(const TDrawingEffect* other) const override;
    int32_t GetHashCode() const override;
    std::unique_ptr<TDrawingEffect> Clone() const override { return std::make_unique<TOuterShadowEffect>(*this); }
};

class TPresetShadowEffect final : public TDrawingEffect {
public:
    TPresetShadowEffect(TDrawingColor color, int32_t preset, int64_t distance, double direction)
        : Color(std::move(color)), Preset(preset), Distance(distance), Direction(direction) {}
    const TDrawingColor Color;
    const int32_t Preset; // 0 shdw1 .. 19 shdw20
    const int64_t Distance;
    const double Direction;
    int32_t CompareTo(const TDrawingEffect* other) const override;
    int32_t GetHashCode() const override;
    std::unique_ptr<TDrawingEffect> Clone() const override { return std::make_unique<TPresetShadowEffect>(*this); }
};

class TReflectionEffect final : public TDrawingEffect {
public:
    // Start and end each come as an alpha and a position, in that order, and the distance stands
    // between two runs of doubles. An argument in the wrong place can still compile through
    // implicit conversion.
    TReflectionEffect(int64_t blurRadius, double startAlpha, double startPosition, double endAlpha, double endPosition,
                      int64_t distance, double direction, double fadeDirection, double scaleX, double scaleY,
                      double skewX, double skewY, int32_t alignment, bool rotateWithShape)
        : BlurRadius(blurRadius), StartAlpha(startAlpha), StartPosition(startPosition), EndAlpha(endAlpha),
          EndPosition(endPosition), Distance(distance), Direction(direction), FadeDirection(fadeDirection),
          ScaleX(scaleX), ScaleY(scaleY), SkewX(skewX), SkewY(skewY), Alignment(alignment),
          RotateWithShape(rotateWithShape) {}
    const int64_t BlurRadius;
    const double StartAlpha;
    const double StartPosition;
    const double EndAlpha;
    const double EndPosition;
    const int64_t Distance;
    const double Direction;
    const double FadeDirection;
    const double ScaleX;
    const double ScaleY;
    const double SkewX;
    const double SkewY;
    const int32_t Alignment;
    const bool RotateWithShape;
    int32_t CompareTo(const TDrawingEffect* other) const override;
    int32_t GetHashCode() const override;
    std::unique_ptr<TDrawingEffect> Clone() const override { return std::make_unique<TReflectionEffect>(*this); }
};

class TSoftEdgesEffect final : public TDrawingEffect {
public:
    explicit TSoftEdgesEffect(int64_t radius) : Radius(radius) {}
    const int64_t Radius;
    int32_t CompareTo(const TDrawingEffect* other) const override;
    int32_t GetHashCode() const override { return HashCoder::HashInt64(Radius); }
    std::unique_ptr<TDrawingEffect> Clone() const override { return std::make_unique<TSoftEdgesEffect>(*this); }
};

// An effect graph (effectDag), kept as its XML text.
class TEffectContainer final : public TDrawingEffect {
public:
    explicit TEffectContainer(std::u16string xml) : Xml(std::move(xml)) {}
    const std::u16string Xml;
    int32_t CompareTo(const TDrawingEffect* other) const override;
    int32_t GetHashCode() const override { return HashCoder::HashString(Xml); }
    std::unique_ptr<TDrawingEffect> Clone() const override { return std::make_unique<TEffectContainer>(Xml); }
    // Same copy as Clone, but typed so that TEffectProperties can store it without a cast.
    std::unique_ptr<TEffectContainer> CloneContainer() const { return std::make_unique<TEffectContainer>(Xml); }
};

// One owned slot per effect kind, in this order.
class TEffectList {
public:
    // SlotCount comes last and so equals 8, the size of Slots. A new kind belongs before it; its
    // place also sets when it is compared.
    enum TSlot : int32_t { Blur = 0, FillOverlay, Glow, InnerShadow, OuterShadow, PresetShadow, Reflection, SoftEdges, SlotCount };
    // Nothing checks that an effect sits in the slot of its kind, so the code that fills a slot
    // must match them. Replacing an entry frees the old effect.
    std::array<std::unique_ptr<TDrawingEffect>, SlotCount> Slots;

    std::unique_ptr<TEffectList> Clone() const;
    int32_t CompareTo(const TEffectList* other) const;
    bool Equals(const TEffectList* other) const { return CompareTo(other) == 0; }
    int32_t GetHashCode() const;
    bool IsEmpty() const;
};

// An effect list or an effect graph (at most one of the two); shared through IEffectProperties.
class TEffectProperties {
public:
    std::shared_ptr<TEffectProperties> Clone() const;
    int32_t CompareTo(const TEffectProperties* other) const;
    bool Equals(const TEffectProperties* other) const;
    bool SameAs(const TEffectProperties* other) const { return Equals(other); }
    int32_t GetHashCode() const;

    // Borrowed pointer, null when there is no list. It is valid until a setter is called or the
    // properties are freed.
    const TEffectList* GetEffectList() const { return FEffectList.get(); }
    // Frees the list or graph held before; the other of the two becomes absent.
    void SetEffectList(std::unique_ptr<TEffectList> list);
    const TEffectContainer* GetEffectContainer() const { return FEffectContainer.get(); }
    void SetEffectContainer(std::unique_ptr<TEffectContainer> container);
    // Tells whether a list or graph is held, not whether it has content: after setting a new
    // TEffectList with eight empty slots this is true, and so is the list's IsEmpty.
    bool HasEffects() const { return FEffectList || FEffectContainer; }
    bool IsContainer() const { return static_cast<bool>(FEffectContainer); }

private:
    // At most one of these is non-null. Each setter clears the other member; code that writes the
    // fields directly, as Clone does, must keep this.
    std::unique_ptr<TEffectList> FEffectList;
    std::unique_ptr<TEffectContainer> FEffectContainer;
};
using IEffectProperties = std::shared_ptr<TEffectProperties>;

IEffectProperties MakeEffectProperties();

class TEffectStyle {
public:
    IEffectProperties EffectProperties; // null until an effect list or graph is given
    std::u16string Scene3DXml;
    std::u16string Shape3DXml;

    std::unique_ptr<TEffectStyle> Clone() const;
    TEffectProperties& EnsureEffectProperties();
    // The effect properties (both absent, or equal) and the two XML texts.
    bool Equals(const TEffectStyle* other) const;
    int32_t GetHashCode() const;
};

class TEffectStyleList {
public:
    TEffectStyleList() = default;
    // The styles have a single owner, so a copy must be asked for through Clone.
    TEffectStyleList(const TEffectStyleList&) = delete;
    TEffectStyleList& operator=(const TEffectStyleList&) = delete;

    std::unique_ptr<TEffectStyleList> Clone() const;
    // Frees the styles, so references from Add or Get and pointers from Last become invalid.
    void Clear() { FItems.clear(); }
    TEffectStyle& Add(std::unique_ptr<TEffectStyle> style);
    int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
    const TEffectStyle& Get(int32_t index) const;
    // Gives null for an empty list, where back() would be undefined. The pointer is non-const, so
    // the newest style can be filled in after Add.
    TEffectStyle* Last() { return FItems.empty() ? nullptr : FItems.back().get(); }

private:
    std::vector<std::unique_ptr<TEffectStyle>> FItems;
};

} // namespace tabulo
