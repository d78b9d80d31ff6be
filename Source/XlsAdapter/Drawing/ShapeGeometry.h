#pragma once
// The geometry of a DrawingML shape: adjust values and guides (named formulas over the shape's
// rectangle and over each other), paths whose coordinates are guides, a text rectangle, adjust
// handles and connection sites. Guides are shared between the formulas, paths and handles of one
// geometry; a clone gets guides of its own.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Source/XlsAdapter/Drawing/DrawingValues.h"

namespace tabulo {

class TShapeGeom;
class TShapeGuide;
using IShapeGuide = std::shared_ptr<TShapeGuide>;
using IShapeGeom = std::shared_ptr<TShapeGeom>;

// Identifies one evaluation of a geometry: guides keep their value for the pass that computed it.
using TShapePassId = uint64_t;
TShapePassId NewShapePassId();

// Guide chains deeper than this evaluate to 0.
inline constexpr int32_t MaxShapeGuideDepth = 1024;

class TShapeFormula {
public:
    virtual ~TShapeFormula() = default;
    virtual double Evaluate(int32_t depth, const TDrawingRelativeRect& rect, TShapePassId pass) = 0;
    virtual std::u16string OperatorName() const = 0;
    virtual std::u16string ArgumentsText() const = 0;
    virtual std::unique_ptr<TShapeFormula> Clone(TShapeGeom& target) const = 0;
    virtual bool Equals(const TShapeFormula& other) const = 0;
    std::u16string FormulaText() const { return OperatorName() + u" " + ArgumentsText(); }
};

class TShapeGuide {
public:
    TShapeGuide(std::u16string name, std::unique_ptr<TShapeFormula> formula)
        : Name(std::move(name)), Formula(std::move(formula)) {}
    const std::u16string Name;
    const std::unique_ptr<TShapeFormula> Formula;

    const std::u16string& GetName() const { return Name; }
    TShapeFormula* GetFormula() const { return Formula.get(); }
    double Evaluate(int32_t depth, const TDrawingRelativeRect& rect, TShapePassId pass);
    // Points (the rectangle in EMU): the value times a / b (unless b is 0); a horizontal or
    // vertical coordinate of a path of the given width or height (0: the rectangle's own) placed
    // in the rectangle.
    double EvaluateScaled(const TDrawingRelativeRect& rect, TShapePassId pass, double a, double b);
    double XToPoints(const TDrawingRelativeRect& rect, TShapePassId pass, double pathWidth);
    double YToPoints(const TDrawingRelativeRect& rect, TShapePassId pass, double pathHeight);
    void SetCachedValue(TShapePassId pass, double value) {
        FPass = pass;
        FValue = value;
    }
    // The name; for an unnamed guide its value on an empty rectangle, as round-trip text.
    std::u16string NameOrValue();
    // A named guide the target already has is shared; otherwise a copy for the target.
    IShapeGuide CopyTo(TShapeGeom& target) const;
    bool Equals(const TShapeGuide* other) const;

private:
    TShapePassId FPass = 0;
    double FValue = 0;
};

// Formulas with one to three argument guides, by operator.
enum class TShapeOperator : int32_t {
    MulDiv, AddSub, AddDiv, IfElse, Abs, ArcTan, CosArcTan, Cos, Max, Min, Mod, Pin, SinArcTan, Sin, Sqrt, Tan
};

class TShapeArgFormula : public TShapeFormula {
public:
    TShapeArgFormula(TShapeOperator op, std::vector<IShapeGuide> args) : Op(op), Args(std::move(args)) {}
    const TShapeOperator Op;
    const std::vector<IShapeGuide> Args;
    double Evaluate(int32_t depth, const TDrawingRelativeRect& rect, TShapePassId pass) override;
    std::u16string OperatorName() const override;
    std::u16string ArgumentsText() const override;
    std::unique_ptr<TShapeFormula> Clone(TShapeGeom& target) const override;
    bool Equals(const TShapeFormula& other) const override;
    // The operator text ("*/", "pin", ...) and its argument count; false for an unknown one.
    static bool FindOperator(std::u16string_view text, TShapeOperator& op, int32_t& argCount);
};

class TShapeVal final : public TShapeFormula {
public:
    explicit TShapeVal(double value) : Value(value) {}
    const double Value;
    double Evaluate(int32_t, const TDrawingRelativeRect&, TShapePassId) override { return Value; }
    std::u16string OperatorName() const override { return u"val"; }
    std::u16string ArgumentsText() const override;
    std::unique_ptr<TShapeFormula> Clone(TShapeGeom&) const override { return std::make_unique<TShapeVal>(Value); }
    bool Equals(const TShapeFormula& other) const override;
};

// A formula whose operator is none of the known ones: it keeps its text and evaluates to 0.
class TShapeUndefFormula final : public TShapeFormula {
public:
    explicit TShapeUndefFormula(std::u16string text) : Text(std::move(text)) {}
    const std::u16string Text;
    double Evaluate(int32_t, const TDrawingRelativeRect&, TShapePassId) override { return 0; }
    std::u16string OperatorName() const override { return {}; }
    std::u16string ArgumentsText() const override { return Text; }
    std::unique_ptr<TShapeFormula> Clone(TShapeGeom&) const override {
        return std::make_unique<TShapeUndefFormula>(Text);
    }
    bool Equals(const TShapeFormula& other) const override;
};

// A built-in guide ("w", "hd2", "3cd4"): multiplier x the base value of its kind / divisor.
class TShapePresetFormula final : public TShapeFormula {
public:
    TShapePresetFormula(int32_t kind, double multiplier, double divisor)
        : Kind(kind), Multiplier(multiplier), Divisor(divisor) {}
    const int32_t Kind;
    const double Multiplier, Divisor;
    double Evaluate(int32_t, const TDrawingRelativeRect& rect, TShapePassId) override;
    // Built-in guides are named, never written out: the core internal error.
    std::u16string OperatorName() const override;
    std::u16string ArgumentsText() const override;
    std::unique_ptr<TShapeFormula> Clone(TShapeGeom&) const override {
        return std::make_unique<TShapePresetFormula>(Kind, Multiplier, Divisor);
    }
    bool Equals(const TShapeFormula& other) const override;
};

class TShapeGuideList {
public:
    void Add(IShapeGuide guide);
    IShapeGuide FindByName(std::u16string_view name) const;
    int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
    // "Index out of bounds" outside the list.
    const IShapeGuide& Items(int32_t index) const;
    bool Equals(const TShapeGuideList& other) const;

private:
    std::vector<IShapeGuide> FItems;
    std::unordered_map<std::u16string, IShapeGuide> FByName;
};

struct TShapePoint {
    IShapeGuide X, Y;
    bool Equals(const TShapePoint& o) const;
    TShapePoint CopyTo(TShapeGeom& target) const;
};

struct TShapeAction {
    enum TKind : int32_t { Close = 0, MoveTo = 1, LineTo = 2, ArcTo = 3, CubicBezierTo = 4, QuadBezierTo = 5 };
    TKind Kind = Close;
    // MoveTo and LineTo one point, the Bézier actions their control and end points.
    std::vector<TShapePoint> Points;
    // ArcTo: width and height radius, start and swing angle.
    IShapeGuide WR, HR, StAng, SwAng;
    bool Equals(const TShapeAction& o) const;
    TShapeAction CopyTo(TShapeGeom& target) const;
};

struct TShapePath {
    bool ExtrusionOk = true;
    // 0 norm, 1 none, 2 lighten, 3 lightenLess, 4 darken, 5 darkenLess.
    int32_t Fill = 0;
    bool Stroke = true;
    int32_t Width = 0, Height = 0;
    std::vector<TShapeAction> Actions;
    bool Equals(const TShapePath& o) const;
};

struct TShapeTextRect {
    IShapeGuide L, T, R, B;
};

struct TShapeAdjustHandle {
    bool Polar = false;
    // XY: gdRefX, minX, maxX, gdRefY, minY, maxY; polar: gdRefR, minR, maxR, gdRefAng, minAng, maxAng.
    std::array<IShapeGuide, 6> Refs;
    TShapePoint Pos;
};

struct TShapeConnection {
    IShapeGuide Ang;
    TShapePoint Pos;
};

class TShapeGeom {
public:
    explicit TShapeGeom(std::u16string name) : Name(std::move(name)) {}
    std::u16string Name;
    TShapeGuideList AdjustValues;
    TShapeGuideList Guides;
    std::vector<TShapeAdjustHandle> AdjustHandles;
    std::vector<TShapeConnection> ConnectionSites;
    std::unique_ptr<TShapeTextRect> TextRect;
    std::vector<TShapePath> Paths;

    const std::u16string& GetName() const { return Name; }
    // The guide of that name among the guides, then the adjust values; with searchPresets also a
    // built-in name ("w", "hd2", "-3cd4").
    bool FindGuide(std::u16string_view name, bool searchPresets, IShapeGuide& guide) const;
    IShapeGeom Clone() const { return CloneWithAdjustList(AdjustValues); }
    // A copy with guides of its own, whose adjust values are those of the given list where it
    // names one, the own ones elsewhere.
    IShapeGeom CloneWithAdjustList(const TShapeGuideList& adjustList) const;
    void SetTextRect(std::unique_ptr<TShapeTextRect> rect) { TextRect = std::move(rect); }
    bool Equals(const TShapeGeom& other) const;
};

IShapeGeom MakeShapeGeom(std::u16string name);

} // namespace tabulo
