/*
 * Compares, hashes, copies and recolours fills, sorts gradient stops, converts lengths and builds
 * default fills. Recolouring returns a new fill in which the placeholder colour has been replaced
 * and leaves the old one as it was. A gradient sorts its stops on construction, and its comparison
 * and equality count on that order. The default fills are built from placeholder colours with
 * transforms; TFillStyleList recolours its entries through GetFillWithColor, and IsDefault builds
 * the defaults again to compare against them.
 */
#include "Source/XlsAdapter/Drawing/DrawingFills.h"

#include <cmath>

#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/ErrorCodes.h"

namespace tabulo {

namespace {

// Compares instead of subtracting, which could overflow for values far apart. Bools are passed
// too, with false before true.
int32_t Cmp(int32_t a, int32_t b) { return a < b ? -1 : a > b ? 1 : 0; }

// A null rectangle sorts before a set one.
int32_t CompareRect(const NullableTDrawingRelativeRect& a, const NullableTDrawingRelativeRect& b) {
    if (!a.HasValue()) return b.HasValue() ? -1 : 0;
    if (!b.HasValue()) return 1;
    return a.Value().CompareTo(b.Value());
}

// A null rectangle hashes like a default one. The two may share a hash, since CompareRect still
// tells them apart.
int32_t RectHash(const NullableTDrawingRelativeRect& r) { return r.GetValueOrDefault().GetHashCode(); }

TDrawingColor Placeholder(std::vector<TColorTransform> transforms) {
    return TDrawingColor::WithTransforms(TDrawingColor::FromTheme(tcPlaceholder), std::move(transforms));
}

} // namespace

TDrawingCoordinate TDrawingCoordinate::FromUnit(int32_t unit, double value) {
    // Multipliers by unit number, 0 to 6, so the check below must grow with the table. Unit 4 with
    // value 1.5 gives 1.5 * 12700 = 19050.
    static constexpr double Factors[] = {1, 360000, 36000, 914400, 12700, 152400, 152400};
    if (unit < 0 || unit > 6) TbuMessages::RaiseError(TTbuErr::InternalError);
    const double emu = MathRound(value * Factors[unit]);
    // The upper bound is 2 to the 63rd, one past the largest int64_t, hence < there and >= at the
    // lower end. Written as a negation so that NaN, which fails both tests, throws as well;
    // casting such values would be undefined.
    if (!(emu >= -9.2233720368547758e18 && emu < 9.2233720368547758e18)) throw ERangeError();
    return Create(static_cast<int64_t>(emu));
}

int32_t TDrawingRelativeRect::CompareTo(const TDrawingRelativeRect& o) const {
    if (int32_t c = CompareDouble(Left, o.Left)) return c;
    if (int32_t c = CompareDouble(Top, o.Top)) return c;
    if (int32_t c = CompareDouble(Right, o.Right)) return c;
    return CompareDouble(Bottom, o.Bottom);
}

bool FillEquals(const TFillStyle* a, const TFillStyle* b) {
    if (!a || !b) return !a && !b;
    return a->Equals(b);
}

int32_t TFillStyle::CompareTo(const TFillStyle* other) const {
    if (!other) return -1;
    // Orders by the number of the fill type alone; the classes below with more fields override
    // this and call it last.
    return Cmp(FFillType, other->FFillType);
}

bool TNoFill::Equals(const TFillStyle* other) const {
    // The cast rejects null and other classes. The base method is named with its class so that the
    // call does not come back to this override.
    return dynamic_cast<const TNoFill*>(other) && TFillStyle::Equals(other);
}

bool TGroupFill::Equals(const TFillStyle* other) const {
    return dynamic_cast<const TGroupFill*>(other) && TFillStyle::Equals(other);
}

int32_t TSolidFill::CompareTo(const TFillStyle* other) const {
    const auto* o = dynamic_cast<const TSolidFill*>(other);
    // Null or another class ends here, so the base call below only meets fills of this class.
    if (!o) return -1;
    if (int32_t c = FColor.CompareTo(o->FColor)) return c;
    return TFillStyle::CompareTo(other);
}

IFillStyle TSolidFill::WithPlaceholderColor(const TDrawingColor& color) const {
    return MakeSolidFill(FColor.ReplacePlaceholder(color));
}

bool TSolidFill::Equals(const TFillStyle* other) const {
    const auto* o = dynamic_cast<const TSolidFill*>(other);
    return o && TFillStyle::Equals(other) && FColor == o->FColor;
}

int32_t TSolidFill::GetHashCode() const { return HashCoder::GetHash(TFillStyle::GetHashCode(), FColor); }

int32_t TPatternFill::CompareTo(const TFillStyle* other) const {
    const auto* o = dynamic_cast<const TPatternFill*>(other);
    if (!o) return -1;
    if (int32_t c = FForeColor.CompareTo(o->FForeColor)) return c;
    if (int32_t c = FBackColor.CompareTo(o->FBackColor)) return c;
    if (int32_t c = Cmp(FPattern, o->FPattern)) return c;
    return TFillStyle::CompareTo(other);
}

IFillStyle TPatternFill::WithPlaceholderColor(const TDrawingColor& color) const {
    return MakePatternFill(FForeColor.ReplacePlaceholder(color), FBackColor.ReplacePlaceholder(color), FPattern);
}

bool TPatternFill::Equals(const TFillStyle* other) const {
    const auto* o = dynamic_cast<const TPatternFill*>(other);
    return o && TFillStyle::Equals(other) && FForeColor == o->FForeColor && FBackColor == o->FBackColor &&
           FPattern == o->FPattern;
}

int32_t TPatternFill::GetHashCode() const {
    return HashCoder::GetHash(TFillStyle::GetHashCode(), FForeColor, FBackColor, FPattern);
}

// ---- gradients ----

TDrawingGradientStop TDrawingGradientStop::Create(TDrawingColor color, double position) {
    // Written as a negation so that NaN is refused along with values such as 1.2; both ends, 0 and
    // 1, are allowed.
    if (!(position >= 0 && position <= 1))
        TbuMessages::RaiseError(TTbuErr::ParamOutOfRange, {u"Position", position, int32_t(0), int32_t(1)});
    return TDrawingGradientStop{position, std::move(color)};
}

int32_t TDrawingGradientStop::CompareTo(const TDrawingGradientStop& o) const {
    // Position leads, so sorting puts stops in order along the gradient; colour orders stops at
    // the same position.
    if (int32_t c = CompareDouble(Position, o.Position)) return c;
    return Color.CompareTo(o.Color);
}

int32_t TDrawingGradientStop::GetHashCode() const {
    // Positions live in 0..1, so the rounded position is 0 or 1: the colour carries the hash.
    const int32_t pos = std::isfinite(Position) ? static_cast<int32_t>(MathRound(Position)) : 0;
    return HashCoder::GetHash(pos, Color);
}

void SortGradientStops(std::vector<TDrawingGradientStop>& stops) {
    // A top-down merge sort that takes from the right half only when the left element is greater:
    // stable, as equal stops must keep their order.
    std::vector<TDrawingGradientStop> tmp(stops.size());
    // A lambda has no name for itself inside its body, so it is passed in as self. The range runs
    // from lo up to but not including hi, and one buffer serves every level.
    auto sort = [&](auto&& self, size_t lo, size_t hi) -> void {
        if (hi - lo < 2) return;
        const size_t mid = lo + (hi - lo) / 2;
        self(self, lo, mid);
        self(self, mid, hi);
        // Positions 1, 0, 0.4 split at mid 1 into {1} and {0, 0.4}; the merge takes 0 and 0.4 from
        // the right and then the leftover 1.
        size_t i = lo, j = mid, k = lo;
        while (i < mid && j < hi) tmp[k++] = stops[i].CompareTo(stops[j]) > 0 ? stops[j++] : stops[i++];
        while (i < mid) tmp[k++] = stops[i++];
        while (j < hi) tmp[k++] = stops[j++];
        // Must be moved back before returning, as the level above merges from stops and not from
        // tmp.
        for (size_t n = lo; n < hi; ++n) stops[n] = std::move(tmp[n]);
    };
    sort(sort, 0, stops.size());
}

int32_t TDrawingLinearGradient::CompareTo(const TDrawingGradientDef* other) const {
    const auto* o = dynamic_cast<const TDrawingLinearGradient*>(other);
    if (!o) return -1;
    if (int32_t c = CompareDouble(Angle, o->Angle)) return c;
    return Cmp(Scaled, o->Scaled);
}

bool TDrawingLinearGradient::Equals(const TDrawingGradientDef* other) const {
    const auto* o = dynamic_cast<const TDrawingLinearGradient*>(other);
    return o && Angle == o->Angle && Scaled == o->Scaled;
}

int32_t TDrawingPathGradient::CompareTo(const TDrawingGradientDef* other) const {
    const auto* o = dynamic_cast<const TDrawingPathGradient*>(other);
    if (!o) return -1;
    // A null FillToRect sorts before a set one; Path decides between equal rectangles.
    if (int32_t c = CompareRect(FillToRect, o->FillToRect)) return c;
    return Cmp(Path, o->Path);
}

bool TDrawingPathGradient::Equals(const TDrawingGradientDef* other) const {
    const auto* o = dynamic_cast<const TDrawingPathGradient*>(other);
    return o && FillToRect == o->FillToRect && Path == o->Path;
}

int32_t TDrawingPathGradient::GetHashCode() const { return HashCoder::GetHash(RectHash(FillToRect), Path); }

TGradientFill::TGradientFill(NullableTDrawingRelativeRect tileRect, bool rotateWithShape, int32_t flip,
                             std::vector<TDrawingGradientStop> stops, std::unique_ptr<TDrawingGradientDef> gradientDef)
    : TFillStyle(ftGradient), FTileRect(tileRect), FRotateWithShape(rotateWithShape), FFlip(flip),
      FStops(std::move(stops)), FGradientDef(std::move(gradientDef)) {
    // Sorts the member, since the parameter has been moved from. From here on the stops are in
    // order, so the same stops given in another order make an equal fill if the rest matches.
    SortGradientStops(FStops);
}

IFillStyle TGradientFill::CloneObject() const {
    // The gradient definition has a single owner and needs its own clone, while the stops are
    // copied as values.
    return std::make_shared<TGradientFill>(FTileRect, FRotateWithShape, FFlip, FStops,
                                           FGradientDef ? FGradientDef->Clone() : nullptr);
}

int32_t TGradientFill::CompareTo(const TFillStyle* other) const {
    const auto* o = dynamic_cast<const TGradientFill*>(other);
    if (!o) return -1;
    if (int32_t c = CompareRect(FTileRect, o->FTileRect)) return c;
    if (int32_t c = Cmp(FRotateWithShape, o->FRotateWithShape)) return c;
    if (int32_t c = Cmp(FFlip, o->FFlip)) return c;
    // The count decides before the contents, so two stops sort before three. It also keeps the
    // loop's index valid in both vectors.
    if (FStops.size() != o->FStops.size()) return FStops.size() < o->FStops.size() ? -1 : 1;
    for (size_t i = 0; i < FStops.size(); ++i)
        if (int32_t c = FStops[i].CompareTo(o->FStops[i])) return c;
    if (!FGradientDef) {
        if (o->FGradientDef) return -1;
    } else if (int32_t c = FGradientDef->CompareTo(o->FGradientDef.get())) {
        return c;
    }
    return TFillStyle::CompareTo(other);
}

IFillStyle TGradientFill::WithPlaceholderColor(const TDrawingColor& color) const {
    std::vector<TDrawingGradientStop> stops;
    stops.reserve(FStops.size());
    // Positions come from existing stops, so the range check of Create is not repeated. The
    // constructor sorts again, which matters when new colours change the order of stops at one
    // position.
    for (const auto& s : FStops) stops.push_back(TDrawingGradientStop{s.Position, s.Color.ReplacePlaceholder(color)});
    return MakeGradientFill(FTileRect, FRotateWithShape, FFlip, std::move(stops),
                            FGradientDef ? FGradientDef->Clone() : nullptr);
}

bool TGradientFill::Equals(const TFillStyle* other) const {
    const auto* o = dynamic_cast<const TGradientFill*>(other);
    if (!o || !TFillStyle::Equals(other)) return false;
    if (!(FTileRect == o->FTileRect) || FRotateWithShape != o->FRotateWithShape || FFlip != o->FFlip) return false;
    if (!(FStops == o->FStops)) return false;
    if (!FGradientDef || !o->FGradientDef) return !FGradientDef && !o->FGradientDef;
    return FGradientDef->Equals(o->FGradientDef.get());
}

int32_t TGradientFill::GetHashCode() const {
    int32_t stops = 0;
    // XOR does not depend on the order of the stops, and a fill without stops contributes 0.
    for (const auto& s : FStops) stops ^= s.GetHashCode();
    return HashCoder::GetHash(TFillStyle::GetHashCode(), RectHash(FTileRect), FRotateWithShape, FFlip, stops,
                              FGradientDef ? FGradientDef->GetHashCode() : 0);
}

// ---- factories ----

IFillStyle MakeNoFill() { return std::make_shared<TNoFill>(); }
IFillStyle MakeGroupFill() { return std::make_shared<TGroupFill>(); }
IFillStyle MakeSolidFill(const TDrawingColor& color) { return std::make_shared<TSolidFill>(color); }
IFillStyle MakePatternFill(const TDrawingColor& fore, const TDrawingColor& back, int32_t pattern) {
    return std::make_shared<TPatternFill>(fore, back, pattern);
}
IFillStyle MakeGradientFill(NullableTDrawingRelativeRect tileRect, bool rotateWithShape, int32_t flip,
                            std::vector<TDrawingGradientStop> stops, std::unique_ptr<TDrawingGradientDef> gradientDef) {
    return std::make_shared<TGradientFill>(tileRect, rotateWithShape, flip, std::move(stops), std::move(gradientDef));
}

namespace {

TDrawingGradientStop Stop(double pos, std::vector<TColorTransform> transforms) {
    return TDrawingGradientStop::Create(Placeholder(std::move(transforms)), pos);
}

TColorTransform T(int32_t kind, double v) { return TColorTransform::Create(kind, v); }

} // namespace

// Outside 0 to 2 the result is a no-fill rather than an error. Each call builds a new object.
// IsDefault compares against these values, so editing one changes which lists count as default.
IFillStyle DefaultFillStyle(int32_t index) {
    switch (index) {
    case 0: return MakeSolidFill(Placeholder({}));
    case 1:
        return MakeGradientFill({}, true, fmNone,
                                {Stop(0, {T(ctTint, 0.5), T(ctSatMod, 3)}), Stop(0.35, {T(ctTint, 0.37), T(ctSatMod, 3)}),
                                 Stop(1, {T(ctTint, 0.15), T(ctSatMod, 3.5)})},
                                std::make_unique<TDrawingLinearGradient>(270, true));
    case 2:
        return MakeGradientFill({}, true, fmNone,
                                {Stop(0, {T(ctShade, 0.51), T(ctSatMod, 1.3)}),
                                 Stop(0.8, {T(ctShade, 0.93), T(ctSatMod, 1.3)}),
                                 Stop(1, {T(ctShade, 0.94), T(ctSatMod, 1.35)})},
                                std::make_unique<TDrawingLinearGradient>(270, false));
    default: return MakeNoFill();
    }
}

IFillStyle DefaultBackgroundFillStyle(int32_t index) {
    switch (index) {
    case 0: return MakeSolidFill(Placeholder({}));
    // The gradients here follow a circular path, where DefaultFillStyle uses linear ones. Of the
    // three stops only the middle one combines a tint with a shade.
    case 1:
        return MakeGradientFill(
            {}, true, fmNone,
            {Stop(0, {T(ctTint, 0.4), T(ctSatMod, 3.5)}), Stop(0.4, {T(ctTint, 0.45), T(ctShade, 0.99), T(ctSatMod, 3.5)}),
             Stop(1, {T(ctShade, 0.2), T(ctSatMod, 2.55)})},
            std::make_unique<TDrawingPathGradient>(TDrawingRelativeRect::Create(0.5, -0.8, 0.5, 1.8), pstCircle));
    case 2:
        return MakeGradientFill({}, true, fmNone,
                                {Stop(0, {T(ctTint, 0.8), T(ctSatMod, 3)}), Stop(1, {T(ctShade, 0.3), T(ctSatMod, 2)})},
                                std::make_unique<TDrawingPathGradient>(TDrawingRelativeRect::Create(0.5, 0.5, 0.5, 0.5),
                                                                       pstCircle));
    default: return MakeNoFill();
    }
}

// ---- list ----

std::unique_ptr<TFillStyleList> TFillStyleList::Clone() const {
    auto list = std::make_unique<TFillStyleList>();
    list->FItems.reserve(FItems.size());
    // Null entries are kept, so each index means the same in both lists.
    for (const auto& f : FItems) list->FItems.push_back(f ? f->Clone() : nullptr);
    return list;
}

const IFillStyle& TFillStyleList::Get(int32_t index) const {
    // A valid index may still give a null fill, which callers have to test, as GetFillWithColor
    // does.
    if (index < 0 || index >= Count()) RaiseIndexOutOfBounds();
    return FItems[static_cast<size_t>(index)];
}

IFillStyle TFillStyleList::GetFillWithColor(int32_t index, const TDrawingColor& color) const {
    const IFillStyle& f = Get(index);
    return f ? f->WithPlaceholderColor(color) : nullptr;
}

bool TFillStyleList::IsDefault(bool background) const {
    // Default fills exist for indexes 0 to 2, so a list of four or more is not a default one.
    if (Count() >= 4) return false;
    for (int32_t i = 0; i < Count(); ++i) {
        const IFillStyle& f = FItems[static_cast<size_t>(i)];
        // Absent fills are skipped and a short list is judged by what it has: an empty list is
        // default, and so is a single fill equal to default 0.
        if (!f) continue;
        const IFillStyle d = background ? DefaultBackgroundFillStyle(i) : DefaultFillStyle(i);
        if (!FillEquals(f, d)) return false;
    }
    return true;
}

} // namespace tabulo
