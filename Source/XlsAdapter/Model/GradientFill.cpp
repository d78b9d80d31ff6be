/*
 * Implements the range checks, comparison, hashing and creation of gradient fills. The Equals and
 * GetHashCode of each kind run the base version over type and stops first and then add their own
 * geometry, so a new field has to go into both. The creation functions fill a new object through
 * its setters, so an edge out of range raises before a gradient is returned.
 */
#include "Source/XlsAdapter/Model/GradientFill.h"

#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/Hash.h"

namespace tabulo {

namespace {

void CheckUnit(double value, const char16_t* name) {
    // Written as a negated range test so that NaN, for which both comparisons are false, is
    // refused too.
    if (!(value >= 0 && value <= 1))
        TbuMessages::RaiseError(TTbuErr::ParamOutOfRange, {name, value, int32_t(0), int32_t(1)});
}

} // namespace

TGradientStop TGradientStop::Create(const TExcelColor& color, double position) {
    CheckUnit(position, u"Position");
    return TGradientStop{position, color};
}

int32_t TGradientStop::GetHashCode() const { return HashCoder::GetHash(Position, Color); }

void TExcelGradient::SetStopCount(int32_t count) {
    // Must precede the cast, which would turn -1 into a huge size.
    if (count < 0) throw ERangeError();
    // Shrinking drops stops from the end; growing keeps the existing ones.
    FStops.resize(static_cast<size_t>(count));
}

bool TExcelGradient::Equals(const TExcelGradient& other) const {
    return FGradientType == other.FGradientType && FStops == other.FStops;
}

int32_t TExcelGradient::GetHashCode() const {
    int32_t fold = 0;
    if (!FStops.empty()) {
        // An empty list folds to 0, while a list with stops starts from 17 and takes them in
        // order.
        fold = 17;
        for (const TGradientStop& s : FStops)
            fold = HashCoder::Combine(fold, s.GetHashCode());
    }
    return HashCoder::GetHash(FGradientType, fold);
}

bool TExcelLinearGradient::Equals(const TExcelGradient& other) const {
    if (!TExcelGradient::Equals(other)) return false;
    // The base comparison has already matched the type number; the cast is needed to reach the
    // angle, and a null result counts as unequal.
    auto* o = dynamic_cast<const TExcelLinearGradient*>(&other);
    return o != nullptr && FRotationAngle == o->FRotationAngle;
}

int32_t TExcelLinearGradient::GetHashCode() const {
    return HashCoder::CombineValue(TExcelGradient::GetHashCode(), FRotationAngle);
}

void TExcelRectangularGradient::SetTop(double value) {
    // The check raises before the assignment, so a refused value leaves the old edge in place.
    CheckUnit(value, u"Top");
    FTop = value;
}

void TExcelRectangularGradient::SetLeft(double value) {
    CheckUnit(value, u"Left");
    FLeft = value;
}

void TExcelRectangularGradient::SetBottom(double value) {
    CheckUnit(value, u"Bottom");
    FBottom = value;
}

void TExcelRectangularGradient::SetRight(double value) {
    CheckUnit(value, u"Right");
    FRight = value;
}

bool TExcelRectangularGradient::Equals(const TExcelGradient& other) const {
    if (!TExcelGradient::Equals(other)) return false;
    auto* o = dynamic_cast<const TExcelRectangularGradient*>(&other);
    return o != nullptr && FTop == o->FTop && FLeft == o->FLeft && FBottom == o->FBottom && FRight == o->FRight;
}

int32_t TExcelRectangularGradient::GetHashCode() const {
    // Covers the stops and the same four edges that Equals compares, combined in a fixed order.
    int32_t h = TExcelGradient::GetHashCode();
    h = HashCoder::CombineValue(h, FTop);
    h = HashCoder::CombineValue(h, FLeft);
    h = HashCoder::CombineValue(h, FBottom);
    return HashCoder::CombineValue(h, FRight);
}

IExcelLinearGradient CreateLinearGradient() { return std::make_shared<TExcelLinearGradient>(); }

IExcelLinearGradient CreateLinearGradient(std::vector<TGradientStop> stops, double angle) {
    auto g = std::make_shared<TExcelLinearGradient>();
    g->SetStops(std::move(stops));
    g->SetRotationAngle(angle);
    return g;
}

IExcelRectangularGradient CreateRectangularGradient() { return std::make_shared<TExcelRectangularGradient>(); }

IExcelRectangularGradient CreateRectangularGradient(std::vector<TGradientStop> stops, double top, double left,
                                                    double bottom, double right) {
    auto g = std::make_shared<TExcelRectangularGradient>();
    g->SetStops(std::move(stops));
    g->SetTop(top);
    g->SetLeft(left);
    g->SetBottom(bottom);
    g->SetRight(right);
    return g;
}

bool GradientsEqual(const TExcelGradient* a, const TExcelGradient* b) {
    // With one null the pointers differ and the result is false; with two it is true. Past this
    // line both can be dereferenced.
    if (a == nullptr || b == nullptr) return a == b;
    return a->Equals(*b);
}

} // namespace tabulo
