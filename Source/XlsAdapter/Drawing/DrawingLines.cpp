/*
 * Copies, compares and hashes immutable outline styles and supplies the built-in ones. Lines are
 * built through MakeLineStyle and shared by pointer, so a change means building a new one. Null is
 * a legal value for a fill and for an entry of a list, and the methods pass it through instead of
 * failing. The three theme styles hold the placeholder colour, which GetFillWithColor swaps for a
 * real colour when asked for the fill.
 */
#include "Source/XlsAdapter/Drawing/DrawingLines.h"

#include "Source/Core/Foundation/Errors.h"

namespace tabulo {

namespace {

// Length decides first, so {"z"} sorts before {"a", "b"}; only lists of equal length are compared
// text by text.
int32_t CompareStringArrays(const std::vector<std::u16string>& a, const std::vector<std::u16string>& b) {
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    for (size_t i = 0; i < a.size(); ++i) {
        const int c = a[i].compare(b[i]);
        if (c != 0) return c < 0 ? -1 : 1;
    }
    return 0;
}

} // namespace

ILineStyle TLineStyle::Clone() const {
    return std::make_shared<TLineStyle>(FFill ? FFill->Clone() : nullptr, FWidth, FPenAlignment, FCap, FCompoundType,
                                        FDashing, FJoin, FMiterLimit, FHeadArrow, FTailArrow, FExtraXml);
}

IFillStyle TLineStyle::GetFillWithColor(const TDrawingColor& color) const {
    return FFill ? FFill->WithPlaceholderColor(color) : nullptr;
}

int32_t TLineStyle::CompareTo(const TLineStyle* o) const {
    if (!o) return -1;
    if (int32_t c = FWidth.CompareTo(o->FWidth)) return c;
    if (int32_t c = FPenAlignment.CompareTo(o->FPenAlignment)) return c;
    if (int32_t c = FCap.CompareTo(o->FCap)) return c;
    if (int32_t c = FCompoundType.CompareTo(o->FCompoundType)) return c;
    if (int32_t c = FDashing.CompareTo(o->FDashing)) return c;
    if (int32_t c = FJoin.CompareTo(o->FJoin)) return c;
    if (int32_t c = FMiterLimit.CompareTo(o->FMiterLimit)) return c;
    if (int32_t c = FHeadArrow.CompareTo(o->FHeadArrow)) return c;
    if (int32_t c = FTailArrow.CompareTo(o->FTailArrow)) return c;
    // A line without a fill sorts after one with a fill: a null other fill makes the fill's own
    // CompareTo return -1, and the mirrored case returns 1 here, so swapping the two lines swaps
    // the sign.
    if (FFill) {
        if (int32_t c = FFill->CompareTo(o->FFill.get())) return c;
    } else if (o->FFill) {
        return 1;
    }
    return CompareStringArrays(FExtraXml, o->FExtraXml);
}

bool TLineStyle::Equals(const TLineStyle* o) const {
    return o && FWidth == o->FWidth && FPenAlignment == o->FPenAlignment && FCap == o->FCap &&
           FCompoundType == o->FCompoundType && FDashing == o->FDashing && FJoin == o->FJoin &&
           FMiterLimit == o->FMiterLimit && FHeadArrow == o->FHeadArrow && FTailArrow == o->FTailArrow &&
           FillEquals(FFill, o->FFill) && FExtraXml == o->FExtraXml;
}

int32_t TLineStyle::GetHashCode() const {
    // Leaving out the fill and the XML, and hashing an unset value like its default, can only make
    // unequal lines share a hash; Equals still tells them apart.
    return HashCoder::GetHash(FWidth.GetValueOrDefault(), FPenAlignment.GetValueOrDefault(), FCap.GetValueOrDefault(),
                              FCompoundType.GetValueOrDefault(), FDashing.GetValueOrDefault(),
                              FJoin.GetValueOrDefault(), FMiterLimit.GetValueOrDefault(), ArrowOrDefault(FHeadArrow),
                              ArrowOrDefault(FTailArrow));
}

bool LineEquals(const TLineStyle* a, const TLineStyle* b) {
    // Two nulls are equal, a single null is not.
    if (!a || !b) return !a && !b;
    return a->Equals(b);
}

ILineStyle MakeLineStyle(IFillStyle fill, NullableInt32 width) {
    return MakeLineStyle(std::move(fill), width, {}, {}, {}, {}, {}, {}, {}, {});
}

ILineStyle MakeLineStyle(IFillStyle fill, NullableInt32 width, NullableTPenAlignment penAlignment, NullableTLineCap cap,
                         NullableTCompoundLineType compoundType, NullableTLineDashing dashing, NullableTLineJoin join,
                         NullableRealNumber miterLimit, NullableTLineArrow headArrow, NullableTLineArrow tailArrow,
                         std::vector<std::u16string> extraXml) {
    return std::make_shared<TLineStyle>(std::move(fill), width, penAlignment, cap, compoundType, dashing, join,
                                        miterLimit, headArrow, tailArrow, std::move(extraXml));
}

namespace {

// Widths are in EMU, 12700 to the point: 9525 is 0.75, 25400 is 2 and 38100 is 3 points. Only
// index 0 alters the placeholder colour, by a shade of 0.95 and a saturation factor of 1.05.
ILineStyle MakeDefaultLineStyle(int32_t index) {
    const TDrawingColor ph = TDrawingColor::FromTheme(tcPlaceholder);
    auto line = [](TDrawingColor color, int32_t width) {
        return MakeLineStyle(MakeSolidFill(color), width, paCenter, lcFlat, cltSingle, ldSolid, {}, {}, {}, {});
    };
    switch (index) {
    case 0:
        return line(TDrawingColor::WithTransforms(
                        ph, {TColorTransform::Create(ctShade, 0.95), TColorTransform::Create(ctSatMod, 1.05)}),
                    9525);
    case 1: return line(ph, 25400);
    case 2: return line(ph, 38100);
    default: return MakeLineStyle(MakeNoFill(), 0);
    }
}

} // namespace

ILineStyle DefaultLineStyle(int32_t index) {
    // Styles are immutable: every shape line that falls back on a built-in style (several times
    // per shape, once for each setting asked) shares one, instead of building it each time.
    static const ILineStyle styles[] = {MakeDefaultLineStyle(0), MakeDefaultLineStyle(1), MakeDefaultLineStyle(2),
                                        MakeDefaultLineStyle(3)};
    // Entry 3 is the shared fallback of width 0: -1 and 7 both land there, so no index raises.
    return styles[index >= 0 && index <= 2 ? index : 3];
}

std::unique_ptr<TLineStyleList> TLineStyleList::Clone() const {
    auto list = std::make_unique<TLineStyleList>();
    // Null entries are copied as null so that each style keeps its index.
    for (const auto& l : FItems) list->FItems.push_back(l ? l->Clone() : nullptr);
    return list;
}

const ILineStyle& TLineStyleList::Get(int32_t index) const {
    if (index < 0 || index >= Count()) RaiseIndexOutOfBounds();
    return FItems[static_cast<size_t>(index)];
}

IFillStyle TLineStyleList::GetFillWithColor(int32_t index, const TDrawingColor& color) const {
    // Get raises on an index outside the list; a null entry inside it gives a null fill.
    const ILineStyle& l = Get(index);
    return l ? l->GetFillWithColor(color) : nullptr;
}

} // namespace tabulo
