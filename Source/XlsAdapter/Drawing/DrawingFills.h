#pragma once
// DrawingML fills: none, solid, gradient, picture, pattern and group fill. Fills are immutable
// values shared through IFillStyle (a reference-counted pointer to a const fill), compared by
// content and cloned deeply. A fill of a theme style usually holds the placeholder colour phClr,
// which WithPlaceholderColor replaces by the colour of the shape that uses the style.
#include <cstdint>
#include <memory>
#include <vector>

#include "Source/XlsAdapter/Drawing/DrawingValues.h"

namespace tabulo {

enum TFillType : int32_t { ftNoFill = 0, ftSolid = 1, ftGradient = 2, ftBlip = 3, ftPattern = 4, ftGroup = 5 };

class TFillStyle;
using IFillStyle = std::shared_ptr<const TFillStyle>;

class TFillStyle {
public:
    explicit TFillStyle(int32_t fillType) : FFillType(fillType) {}
    virtual ~TFillStyle() = default;
    TFillStyle(const TFillStyle&) = default;
    TFillStyle& operator=(const TFillStyle&) = delete;

    int32_t GetFillType() const { return FFillType; }
    virtual IFillStyle CloneObject() const = 0;
    IFillStyle Clone() const { return CloneObject(); }
    // -1 when other is null or (in the subclasses) of another class; the base orders by fill type.
    virtual int32_t CompareTo(const TFillStyle* other) const;
    virtual IFillStyle WithPlaceholderColor(const TDrawingColor& color) const { return Clone(); }
    virtual bool Equals(const TFillStyle* other) const { return other && other->FFillType == FFillType; }
    virtual int32_t GetHashCode() const { return HashCoder::GetHash(FFillType); }

private:
    int32_t FFillType;
};

// Null equals only null; otherwise the fills' own equality.
bool FillEquals(const TFillStyle* a, const TFillStyle* b);
inline bool FillEquals(const IFillStyle& a, const IFillStyle& b) { return FillEquals(a.get(), b.get()); }

class TNoFill final : public TFillStyle {
public:
    TNoFill() : TFillStyle(ftNoFill) {}
    IFillStyle CloneObject() const override { return std::make_shared<TNoFill>(); }
    bool Equals(const TFillStyle* other) const override;
};

class TGroupFill final : public TFillStyle {
public:
    TGroupFill() : TFillStyle(ftGroup) {}
    IFillStyle CloneObject() const override { return std::make_shared<TGroupFill>(); }
    bool Equals(const TFillStyle* other) const override;
};

class TSolidFill final : public TFillStyle {
public:
    explicit TSolidFill(TDrawingColor color) : TFillStyle(ftSolid), FColor(std::move(color)) {}
    const TDrawingColor& GetColor() const { return FColor; }
    IFillStyle CloneObject() const override { return std::make_shared<TSolidFill>(FColor); }
    int32_t CompareTo(const TFillStyle* other) const override;
    IFillStyle WithPlaceholderColor(const TDrawingColor& color) const override;
    bool Equals(const TFillStyle* other) const override;
    int32_t GetHashCode() const override;

private:
    TDrawingColor FColor;
};

class TPatternFill final : public TFillStyle {
public:
    TPatternFill(TDrawingColor fore, TDrawingColor back, int32_t pattern)
        : TFillStyle(ftPattern), FForeColor(std::move(fore)), FBackColor(std::move(back)), FPattern(pattern) {}
    const TDrawingColor& GetForeColor() const { return FForeColor; }
    const TDrawingColor& GetBackColor() const { return FBackColor; }
    // 0 pct5 ... 22 cross ... 53 zigZag.
    int32_t GetPattern() const { return FPattern; }
    IFillStyle CloneObject() const override { return std::make_shared<TPatternFill>(FForeColor, FBackColor, FPattern); }
    int32_t CompareTo(const TFillStyle* other) const override;
    IFillStyle WithPlaceholderColor(const TDrawingColor& color) const override;
    bool Equals(const TFillStyle* other) const override;
    int32_t GetHashCode() const override;

private:
    TDrawingColor FForeColor;
    TDrawingColor FBackColor;
    int32_t FPattern;
};

// A gradient stop: a position 0..1 and a colour.
struct TDrawingGradientStop {
    double Position = 0;
    TDrawingColor Color;

    // A position outside 0..1 (or NaN) raises core error 5.
    static TDrawingGradientStop Create(TDrawingColor color, double position);
    void Clear() { *this = TDrawingGradientStop{}; }
    int32_t CompareTo(const TDrawingGradientStop& o) const;
    int32_t GetHashCode() const;
    friend bool operator==(const TDrawingGradientStop& a, const TDrawingGradientStop& b) { return a.CompareTo(b) == 0; }
};

// The shading direction of a gradient.
class TDrawingGradientDef {
public:
    virtual ~TDrawingGradientDef() = default;
    virtual std::unique_ptr<TDrawingGradientDef> CloneObject() const = 0;
    std::unique_ptr<TDrawingGradientDef> Clone() const { return CloneObject(); }
    // -1 when other is null or of another class.
    virtual int32_t CompareTo(const TDrawingGradientDef* other) const = 0;
    virtual bool Equals(const TDrawingGradientDef* other) const = 0;
    virtual int32_t GetHashCode() const = 0;
};

class TDrawingLinearGradient final : public TDrawingGradientDef {
public:
    TDrawingLinearGradient(double angle, bool scaled) : Angle(angle), Scaled(scaled) {}
    const double Angle; // degrees
    const bool Scaled;
    std::unique_ptr<TDrawingGradientDef> CloneObject() const override {
        return std::make_unique<TDrawingLinearGradient>(Angle, Scaled);
    }
    int32_t CompareTo(const TDrawingGradientDef* other) const override;
    bool Equals(const TDrawingGradientDef* other) const override;
    int32_t GetHashCode() const override { return HashCoder::GetHash(Angle, Scaled); }
};

enum TPathShadeType : int32_t { pstShape = 0, pstCircle = 1, pstRect = 2 };

class TDrawingPathGradient final : public TDrawingGradientDef {
public:
    TDrawingPathGradient(NullableTDrawingRelativeRect fillToRect, int32_t path) : FillToRect(fillToRect), Path(path) {}
    const NullableTDrawingRelativeRect FillToRect;
    const int32_t Path;
    std::unique_ptr<TDrawingGradientDef> CloneObject() const override {
        return std::make_unique<TDrawingPathGradient>(FillToRect, Path);
    }
    int32_t CompareTo(const TDrawingGradientDef* other) const override;
    bool Equals(const TDrawingGradientDef* other) const override;
    int32_t GetHashCode() const override;
};

enum TFlipMode : int32_t { fmNone = 0, fmX = 1, fmY = 2, fmXY = 3 };

class TGradientFill final : public TFillStyle {
public:
    // The stops are copied and sorted stably by position, then colour.
    TGradientFill(NullableTDrawingRelativeRect tileRect, bool rotateWithShape, int32_t flip,
                  std::vector<TDrawingGradientStop> stops, std::unique_ptr<TDrawingGradientDef> gradientDef);
    const NullableTDrawingRelativeRect& GetTileRect() const { return FTileRect; }
    bool GetRotateWithShape() const { return FRotateWithShape; }
    int32_t GetFlip() const { return FFlip; }
    const std::vector<TDrawingGradientStop>& GetStops() const { return FStops; }
    const TDrawingGradientDef* GetGradientDef() const { return FGradientDef.get(); }

    IFillStyle CloneObject() const override;
    int32_t CompareTo(const TFillStyle* other) const override;
    IFillStyle WithPlaceholderColor(const TDrawingColor& color) const override;
    bool Equals(const TFillStyle* other) const override;
    int32_t GetHashCode() const override;

private:
    NullableTDrawingRelativeRect FTileRect;
    bool FRotateWithShape;
    int32_t FFlip;
    std::vector<TDrawingGradientStop> FStops;
    std::unique_ptr<TDrawingGradientDef> FGradientDef;
};

// Sorts gradient stops by position (within the CompareDouble tolerance), then by colour; stops
// that compare equal keep their order.
void SortGradientStops(std::vector<TDrawingGradientStop>& stops);

IFillStyle MakeNoFill();
IFillStyle MakeGroupFill();
IFillStyle MakeSolidFill(const TDrawingColor& color);
IFillStyle MakePatternFill(const TDrawingColor& fore, const TDrawingColor& back, int32_t pattern);
IFillStyle MakeGradientFill(NullableTDrawingRelativeRect tileRect, bool rotateWithShape, int32_t flip,
                            std::vector<TDrawingGradientStop> stops, std::unique_ptr<TDrawingGradientDef> gradientDef);

// The fills of the built-in theme's format scheme (index 0..2; others give no fill).
IFillStyle DefaultFillStyle(int32_t index);
IFillStyle DefaultBackgroundFillStyle(int32_t index);

// Fills in file order; a null entry is allowed.
class TFillStyleList {
public:
    TFillStyleList() = default;
    TFillStyleList(const TFillStyleList&) = delete;
    TFillStyleList& operator=(const TFillStyleList&) = delete;

    std::unique_ptr<TFillStyleList> Clone() const;
    void Add(IFillStyle fill) { FItems.push_back(std::move(fill)); }
    int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
    void Clear() { FItems.clear(); }
    // "Index out of bounds" outside the list.
    const IFillStyle& Get(int32_t index) const;
    IFillStyle GetFillWithColor(int32_t index, const TDrawingColor& color) const;
    // Fewer than four entries, each of the first three absent, null or equal to the default.
    bool IsDefault(bool background) const;

private:
    std::vector<IFillStyle> FItems;
};

} // namespace tabulo
