/*
 * Resolves the fill and outline of a shape to concrete styles when they are asked for. A style of
 * the shape's own comes first, then the theme's list at StyleIndex, then the built-in style of
 * that index. Color replaces the placeholder colour in whichever fill is found. Nothing resolved
 * is stored in the objects, so a later call sees the theme the workbook has by then. The Make
 * functions set all fields before the object is handed out as shared and const.
 */
#include "Source/XlsAdapter/Drawing/ShapeStyles.h"

#include "Source/Core/Foundation/Checked.h"
#include "Source/Core/Foundation/Hash.h"

namespace tabulo {

namespace {

// The result points into the theme, so the caller's keep variable must live as long as the pointer
// is used. Null means the workbook has no theme.
const TThemeFormatScheme* FormatScheme(IShapeThemeWorkbook& workbook, ITheme& keep) {
    keep = workbook.GetTheme();
    return keep ? &keep->GetElements().GetFormatScheme() : nullptr;
}

// An own fill may hold the placeholder colour too: the style's colour takes its place there. A fill
// without the placeholder is given as it is.
IFillStyle WithStyleColor(const IFillStyle& fill, const NullableTDrawingColor& color) {
    if (!color.HasValue()) return fill;
    IFillStyle coloured = fill->WithPlaceholderColor(color.Value());
    // When colouring changes nothing, the original pointer is returned, so the fill stays shared
    // instead of being replaced by an equal copy.
    return FillEquals(coloured, fill) ? fill : coloured;
}

int32_t ColorHash(const NullableTDrawingColor& color) { return color.HasValue() ? color.Value().GetHashCode() : 0; }

} // namespace

// ---- fills ----

IFillStyle TShapeFill::GetResolvedFill(IShapeThemeWorkbook& workbook) const {
    // An own style ends the search: StyleIndex and IsBackground play no part then.
    if (FillStyle) return WithStyleColor(FillStyle, Color);
    ITheme theme;
    const TThemeFormatScheme* scheme = FormatScheme(workbook, theme);
    if (!scheme) {
        // With an empty list each index falls outside it, so the built-in styles are used under
        // the same rules as with a theme.
        const TFillStyleList none;
        return ResolveFromList(none);
    }
    return ResolveFromList(IsBackground ? scheme->GetBackgroundFillStyles() : scheme->GetFillStyles());
}

// The colour is tested first, so a reference without one gives "no fill" even if its index is
// valid. A negative index skips the list and goes to the built-in styles; if there is none for it,
// the result is null.
IFillStyle TShapeFill::ResolveFromList(const TFillStyleList& list) const {
    if (!Color.HasValue()) return MakeNoFill();
    if (StyleIndex >= 0 && StyleIndex < list.Count()) return list.GetFillWithColor(StyleIndex, Color.Value());
    const IFillStyle builtIn = DefaultFillStyle(StyleIndex);
    return builtIn ? builtIn->WithPlaceholderColor(Color.Value()) : builtIn;
}

// With StyleIndex 2 the result is 3, or 1003 for a background style; without a fill it is 0 or
// 1000.
int32_t TShapeFill::GetFillRefIndex() const {
    return CheckedAdd(HasFill ? CheckedAdd(StyleIndex, 1) : 0, IsBackground ? 1000 : 0);
}

// Fill styles are compared by content, so two fills built separately can be equal.
bool TShapeFill::Equals(const TShapeFill& other) const {
    return HasFill == other.HasFill && FillEquals(FillStyle, other.FillStyle) && Color == other.Color &&
           StyleIndex == other.StyleIndex && IsBackground == other.IsBackground;
}

int32_t TShapeFill::GetHashCode() const {
    // The fill style counts as 0: fills compare by content, and equal contents may hash apart.
    return HashCoder::GetHash(HasFill, int32_t{0}, ColorHash(Color), static_cast<int32_t>(static_cast<int8_t>(StyleIndex)),
                              IsBackground);
}

IShapeFill MakeShapeFill(bool hasFill, IFillStyle fillStyle) {
    return std::make_shared<TShapeFill>(hasFill, std::move(fillStyle));
}

IShapeFill MakeShapeFillFull(IFillStyle fillStyle, bool hasFill, int32_t styleIndex, NullableTDrawingColor color,
                             bool isBackground) {
    auto r = std::make_shared<TShapeFill>(hasFill, std::move(fillStyle));
    r->StyleIndex = styleIndex;
    r->Color = color;
    r->IsBackground = isBackground;
    return r;
}

// ---- lines ----

int32_t TShapeLine::GetLineRefIndex() const { return HasLine ? CheckedAdd(StyleIndex, 1) : 0; }

// The member copy would share the line style with the source; cloning it lets the copy's style be
// changed alone. A null style stays null.
std::shared_ptr<TShapeLine> TShapeLine::Clone() const {
    auto r = std::make_shared<TShapeLine>(*this);
    if (LineStyle) r->LineStyle = LineStyle->Clone();
    return r;
}

// Returns a whole style, but only for the one setting the test asks about, so the width may come
// from the own style and the dashing from the theme. A negative StyleIndex leaves only the own
// style to ask.
template <typename Test> ILineStyle TShapeLine::SelectStyle(IShapeThemeWorkbook& workbook, Test test) const {
    if (LineStyle && test(*LineStyle)) return LineStyle;
    if (StyleIndex < 0) return nullptr;
    ITheme theme;
    const TThemeFormatScheme* scheme = FormatScheme(workbook, theme);
    ILineStyle candidate;
    if (scheme && StyleIndex < scheme->GetLineStyles().Count()) {
        // Only read: the theme's own style serves without a copy.
        candidate = scheme->GetLineStyles().Get(StyleIndex);
    } else {
        candidate = DefaultLineStyle(StyleIndex);
    }
    // A theme style that lacks the setting gives null and the caller's default; the built-in style
    // is not asked in its place.
    return candidate && test(*candidate) ? candidate : nullptr;
}

// The fill has a search of its own, because a theme fill needs Color for its placeholder. With
// neither an own fill nor a colour the result is null, not a "no fill" style.
IFillStyle TShapeLine::GetLineFill(IShapeThemeWorkbook& workbook) const {
    if (LineStyle && LineStyle->GetFill()) return WithStyleColor(LineStyle->GetFill(), Color);
    if (!Color.HasValue()) return nullptr;
    ITheme theme;
    const TThemeFormatScheme* scheme = FormatScheme(workbook, theme);
    if (scheme && StyleIndex >= 0 && StyleIndex < scheme->GetLineStyles().Count())
        return scheme->GetLineStyles().GetFillWithColor(StyleIndex, Color.Value());
    // Reached without a theme, or with an index below 0 or past the theme's list.
    const ILineStyle builtIn = DefaultLineStyle(StyleIndex);
    return builtIn ? builtIn->GetFillWithColor(Color.Value()) : nullptr;
}

int32_t TShapeLine::GetWidth(IShapeThemeWorkbook& workbook, int32_t defaultValue) const {
    // The test passed here is what makes the Value() call below valid: a style comes back only if
    // its width is set.
    const ILineStyle s = SelectStyle(workbook, [](const TLineStyle& l) { return l.GetWidth().HasValue(); });
    return s ? s->GetWidth().Value() : defaultValue;
}

int32_t TShapeLine::GetDashing(IShapeThemeWorkbook& workbook) const {
    const ILineStyle s = SelectStyle(workbook, [](const TLineStyle& l) { return l.GetDashing().HasValue(); });
    return s ? s->GetDashing().Value() : 0;
}

int32_t TShapeLine::GetCap(IShapeThemeWorkbook& workbook) const {
    const ILineStyle s = SelectStyle(workbook, [](const TLineStyle& l) { return l.GetCap().HasValue(); });
    return s ? s->GetCap().Value() : lcFlat;
}

int32_t TShapeLine::GetCompoundLineType(IShapeThemeWorkbook& workbook) const {
    const ILineStyle s = SelectStyle(workbook, [](const TLineStyle& l) { return l.GetCompoundType().HasValue(); });
    return s ? s->GetCompoundType().Value() : cltSingle;
}

int32_t TShapeLine::GetJoin(IShapeThemeWorkbook& workbook) const {
    const ILineStyle s = SelectStyle(workbook, [](const TLineStyle& l) { return l.GetJoin().HasValue(); });
    return s ? s->GetJoin().Value() : ljMiter;
}

// An arrow is taken as a whole from one style; its parts are not mixed from two.
TLineArrow TShapeLine::GetHeadArrow(IShapeThemeWorkbook& workbook) const {
    const ILineStyle s = SelectStyle(workbook, [](const TLineStyle& l) { return l.GetHeadArrow().HasValue(); });
    return s ? s->GetHeadArrow().Value() : TLineArrow::Default();
}

TLineArrow TShapeLine::GetTailArrow(IShapeThemeWorkbook& workbook) const {
    const ILineStyle s = SelectStyle(workbook, [](const TLineStyle& l) { return l.GetTailArrow().HasValue(); });
    return s ? s->GetTailArrow().Value() : TLineArrow::Default();
}

bool TShapeLine::Equals(const TShapeLine& other) const {
    return HasLine == other.HasLine && LineEquals(LineStyle.get(), other.LineStyle.get()) && Color == other.Color &&
           StyleIndex == other.StyleIndex;
}

int32_t TShapeLine::GetHashCode() const {
    // The line style counts as 0, so lines that differ only there share a hash and Equals
    // separates them. The index is cut to eight bits, so 300 hashes like 44; equal indexes still
    // hash alike.
    return HashCoder::GetHash(HasLine, int32_t{0}, ColorHash(Color), static_cast<int32_t>(static_cast<int8_t>(StyleIndex)));
}

// Only the fill is set, as opaque black. StyleIndex stays 0, so width, dashing and the other
// settings still come from the first line style of the theme or the built-in ones.
IShapeLine MakeShapeLineDefault() {
    const TDrawingColor black = TDrawingColor::FromUIColor(TUIColor::FromArgbValue(static_cast<int32_t>(0xFF000000u)));
    return MakeShapeLine(true, MakeLineStyle(MakeSolidFill(black)));
}

IShapeLine MakeShapeLine(bool hasLine, ILineStyle lineStyle) {
    return std::make_shared<TShapeLine>(hasLine, std::move(lineStyle));
}

IShapeLine MakeShapeLineFull(bool hasLine, ILineStyle lineStyle, NullableTDrawingColor color, int32_t styleIndex) {
    auto r = std::make_shared<TShapeLine>(hasLine, std::move(lineStyle));
    r->Color = color;
    r->StyleIndex = styleIndex;
    return r;
}

} // namespace tabulo
