#pragma once
// Gradient cell fills: the stops shared by both kinds, a linear gradient along an angle and a
// rectangular (path) gradient spreading from an inner rectangle. Gradients are shared through
// reference-counted handles; a fill that stores one always stores its own clone.
#include <cstdint>
#include <memory>
#include <vector>

#include "Source/Core/Foundation/TabuloObject.h"
#include "Source/Core/Values/ExcelColor.h"

namespace tabulo {

enum TGradientType : int32_t { gtLinear = 0, gtRectangular = 1 };

struct TGradientStop {
    double Position = 0; // 0..1
    TExcelColor Color{};

    // Core error 5 ("Position", value, 0, 1) for a position outside 0..1 or NaN.
    static TGradientStop Create(const TExcelColor& color, double position);

    bool Equals(const TGradientStop& other) const { return Position == other.Position && Color.Equals(other.Color); }
    int32_t GetHashCode() const;
    friend bool operator==(const TGradientStop& a, const TGradientStop& b) { return a.Equals(b); }
};

class TExcelGradient;
class TExcelLinearGradient;
class TExcelRectangularGradient;
using IExcelGradient = std::shared_ptr<TExcelGradient>;
using IExcelLinearGradient = std::shared_ptr<TExcelLinearGradient>;
using IExcelRectangularGradient = std::shared_ptr<TExcelRectangularGradient>;

class TExcelGradient : public TRefCountObject {
public:
    // A new gradient of the same kind with its own copy of the stops.
    virtual IExcelGradient Clone() const = 0;
    int32_t GradientType() const { return FGradientType; }
    // No stops and an empty stop list are the same thing.
    const std::vector<TGradientStop>& GetStops() const { return FStops; }
    void SetStops(std::vector<TGradientStop> stops) { FStops = std::move(stops); }
    // Resizes the stop list; new stops are position 0 with an automatic colour. Negative: ERangeError.
    void SetStopCount(int32_t count);

    // Same kind, stops equal pair by pair, and the kind's own geometry equal.
    virtual bool Equals(const TExcelGradient& other) const;
    virtual int32_t GetHashCode() const;

protected:
    explicit TExcelGradient(int32_t type) : FGradientType(type) {}
    TExcelGradient(const TExcelGradient&) = default;

private:
    int32_t FGradientType;
    std::vector<TGradientStop> FStops;
};

class TExcelLinearGradient final : public TExcelGradient {
public:
    TExcelLinearGradient() : TExcelGradient(gtLinear) {}
    IExcelGradient Clone() const override { return std::make_shared<TExcelLinearGradient>(*this); }
    double GetRotationAngle() const { return FRotationAngle; }
    // Degrees; any value.
    void SetRotationAngle(double value) { FRotationAngle = value; }
    bool Equals(const TExcelGradient& other) const override;
    int32_t GetHashCode() const override;

private:
    double FRotationAngle = 0;
};

class TExcelRectangularGradient final : public TExcelGradient {
public:
    TExcelRectangularGradient() : TExcelGradient(gtRectangular) {}
    IExcelGradient Clone() const override { return std::make_shared<TExcelRectangularGradient>(*this); }
    // The inner rectangle's edges as fractions of the cell; setters raise core error 5 with the
    // edge's name for a value outside 0..1 or NaN.
    double GetTop() const { return FTop; }
    double GetLeft() const { return FLeft; }
    double GetBottom() const { return FBottom; }
    double GetRight() const { return FRight; }
    void SetTop(double value);
    void SetLeft(double value);
    void SetBottom(double value);
    void SetRight(double value);
    bool Equals(const TExcelGradient& other) const override;
    int32_t GetHashCode() const override;

private:
    double FTop = 0;
    double FLeft = 0;
    double FBottom = 0;
    double FRight = 0;
};

IExcelLinearGradient CreateLinearGradient();
IExcelLinearGradient CreateLinearGradient(std::vector<TGradientStop> stops, double angle);
IExcelRectangularGradient CreateRectangularGradient();
// The edges go through their setters in the order top, left, bottom, right, so the first edge out
// of range is the one named in the error.
IExcelRectangularGradient CreateRectangularGradient(std::vector<TGradientStop> stops, double top, double left,
                                                    double bottom, double right);

// Null equals null only.
bool GradientsEqual(const TExcelGradient* a, const TExcelGradient* b);
inline IExcelGradient CloneGradient(const IExcelGradient& g) { return g ? g->Clone() : nullptr; }

} // namespace tabulo
