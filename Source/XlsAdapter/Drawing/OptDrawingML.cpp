/*
 * Stores a shape's fill, line, text, effects, links and picture changes in two forms: whole, as
 * DrawingML values attached to the option record, and, where there is an equivalent, reduced to
 * numbered binary properties of the same record. The main setters keep the DrawingML value first
 * and then derive the properties, resolving theme references and colours through the workbook
 * passed in. Some settings, such as effects, fonts, photo layers and the hover link, stay in the
 * DrawingML part alone. The attached part may be shared between option records, so writes go
 * through DrawingMLOf, which separates it first.
 */
#include "Source/XlsAdapter/Drawing/OptDrawingML.h"

#include <algorithm>
#include <cmath>

#include "Source/Core/Values/UIColor.h"
#include "Source/Core/Values/ValueWorkbook.h"
#include "Source/XlsAdapter/Drawing/DrawingFills.h"
#include "Source/XlsAdapter/Drawing/DrawingLines.h"
#include "Source/XlsAdapter/Drawing/Pictures.h"
#include "Source/XlsAdapter/Drawing/EscherOpt.h"
#include "Source/XlsAdapter/Drawing/ShapeStyles.h"
#include "Source/XlsAdapter/Drawing/TertiaryShapeRecord.h"
#include "Source/XlsAdapter/Model/HyperLinks.h"

namespace tabulo {

namespace {

namespace Prop {
// The ids 0x0BF, 0x1BF and 0x1FF hold packed flags: the low 16 bits are the values, and the bit 16
// places higher says that the value was given.
constexpr int32_t dxTextLeft = 0x081, dyTextTop = 0x082, dxTextRight = 0x083, dyTextBottom = 0x084,
                  WrapText = 0x085, anchorText = 0x087, fFitTextToShape = 0x0BF, fillType = 0x180,
                  fillColor = 0x181, fillOpacity = 0x182, fillBackColor = 0x183, fillBackOpacity = 0x184, fillBlip = 0x186,
                  fillAngle = 0x18B, fillFocus = 0x18C, fillToLeft = 0x18D, fillToTop = 0x18E, fillToRight = 0x18F,
                  fillToBottom = 0x190, fillShadeColors = 0x197, fNoFillHitTest = 0x1BF, lineColor = 0x1C0,
                  lineWidth = 0x1CB, lineDashing = 0x1CE, lineStartArrowhead = 0x1D0, lineEndArrowhead = 0x1D1,
                  lineStartArrowWidth = 0x1D2, lineStartArrowLength = 0x1D3, lineEndArrowWidth = 0x1D4,
                  lineEndArrowLength = 0x1D5, fNoLineDrawDash = 0x1FF, pihlShape = 0x382;
}

// In EMU, at 914400 to the inch: 0.1 inch left and right, 0.05 inch above and below.
// SetBodyProperties removes an inset equal to its default instead of storing it.
constexpr int64_t DefaultInsetX = 91440, DefaultInsetY = 45720;

// Theme references resolve to the built-in styles when the workbook names no theme.
class TBuiltInThemeOnly final : public IShapeThemeWorkbook {
public:
    ITheme GetTheme() override { return nullptr; }
};

// The fallback has no state, so one instance per thread is enough, and it outlives the call that
// returns a reference to it.
IShapeThemeWorkbook& ThemeOf(const TDrawingMLWorkbook& workbook) {
    static thread_local TBuiltInThemeOnly builtIn;
    return workbook.Theme ? *workbook.Theme : builtIn;
}

// Maps a DrawingML system colour to its index in the binary format. The -1 for a colour without a
// counterpart tells ToEscherColor to try the caller's default.
int32_t LegacySystemIndex(int32_t system) {
    switch (system) {
    case 7: return 67;
    case 8: return 69;
    case 9: return 70;
    case 10: return 68;
    case 15: return 71;
    case 21: return 80;
    case 27: return 73;
    case 28: return 65;
    case 29: return 66;
    case 30: return 64;
    default: return -1;
    }
}

uint32_t Fixed(double value) { return static_cast<uint32_t>(DoubleToFixed(value)); }

} // namespace

// Gives write access to the DrawingML part, creating it on first use. A part that another holder
// shares is copied before it is returned, so a change here does not show up in the other holder.
// Use FindDrawingML for reading: it neither creates nor copies, and gives null when there is no
// part.
TOptDrawingML& DrawingMLOf(TEscherOPTRecord& opt) {
    if (!opt.DrawingML) opt.DrawingML = std::make_shared<TOptDrawingML>();
    else if (opt.DrawingML.use_count() > 1) opt.DrawingML = std::make_shared<TOptDrawingML>(*opt.DrawingML);
    return *opt.DrawingML;
}

const TOptDrawingML* FindDrawingML(const TEscherOPTRecord& opt) { return opt.DrawingML.get(); }

// Packs a colour as the option table holds it. A system colour becomes its index under the
// 0x08000000 mark: system value 30 maps to 64 and gives 0x08000040. If neither the colour nor the
// default maps, index 0 is used. Other colours become RGB with red in the lowest byte, so pure red
// is 0x000000FF. Alpha is not part of the result; SetOpacity carries it.
uint32_t ToEscherColor(const TDrawingMLWorkbook& workbook, const TDrawingColor& color, int32_t defaultSystemColor) {
    if (color.ColorType == dctSystem) {
        int32_t index = LegacySystemIndex(color.SystemValue);
        if (index < 0) index = LegacySystemIndex(defaultSystemColor);
        return 0x08000000u | static_cast<uint32_t>(std::max(index, 0));
    }
    uint8_t r = 0, g = 0, b = 0;
    color.ToRgbBytes(workbook.Colors, r, g, b);
    return uint32_t{r} | (uint32_t{g} << 8) | (uint32_t{b} << 16);
}

// Changes one flag of a packed group and leaves its neighbours as they are. For bit 4 the value is
// 0x10 and its "given" mark 0x100000: switching off an absent group stores 0x00100000, and
// switching it on again stores 0x00100010.
void SetFlagByOptions(TEscherOPTRecord& opt, bool value, int32_t group, int32_t bit) {
    const uint32_t flag = 1u << bit, use = 0x10000u << bit;
    const bool present = opt.Properties.count(group) != 0;
    const uint32_t current = opt.GetNumber(group, 0);
    // A flag that was not given counts as true, so asking for true then writes nothing and adds no
    // property.
    const bool reads = !present || (current & use) == 0 || (current & flag) != 0;
    if (reads == value) return;
    if (value) opt.SetNumber(group, current | flag | use);
    else opt.SetNumber(group, (current & ~flag) | use);
}

// Takes the opacity from the alpha transforms of a colour. Without one the property is left
// untouched; with several the last wins.
void SetOpacity(TEscherOPTRecord& opt, const std::vector<TColorTransform>& transforms, bool back) {
    for (const TColorTransform& t : transforms)
        if (t.TransformType == ctAlpha)
            opt.SetFixed(back ? Prop::fillBackOpacity : Prop::fillOpacity, t.Value, 1.0);
}

// Keeps the fill as given, theme references included, and writes the properties from its resolved
// form. A null fill takes the filled flag from filledDefault and writes no colour. A resolved fill
// that is not solid, gradient or picture changes only the flag.
void SetXlsxFill(TEscherOPTRecord& opt, const TDrawingMLWorkbook& workbook, const IShapeFill& fill,
                 bool filledDefault, int32_t defaultSystemColor) {
    DrawingMLOf(opt).XlsxFill = fill;
    const IFillStyle resolved = fill ? fill->GetResolvedFill(ThemeOf(workbook)) : nullptr;
    SetFlagByOptions(opt, fill ? fill->HasFill : filledDefault, Prop::fNoFillHitTest, 4);
    if (!resolved) return;
    if (auto* solid = dynamic_cast<const TSolidFill*>(resolved.get())) {
        opt.SetNumber(Prop::fillColor, ToEscherColor(workbook, solid->GetColor(), defaultSystemColor));
        SetOpacity(opt, solid->GetColor().Transforms, false);
    } else if (auto* gradient = dynamic_cast<const TGradientFill*>(resolved.get())) {
        SetGradientFill(opt, workbook, *gradient, defaultSystemColor);
    } else if (auto* picture = dynamic_cast<const TBlipFill*>(resolved.get())) {
        SetBlipFill(opt, workbook, *picture);
    }
}

// A picture without data leaves the properties alone, since the fill type must not announce a
// picture that is not there. Type 3 is a stretched picture, 2 any other mode.
void SetBlipFill(TEscherOPTRecord& opt, const TDrawingMLWorkbook& workbook, const TBlipFill& fill) {
    const IBlip& blip = fill.GetBlip();
    if (!blip || blip->GetData().empty()) return;
    opt.SetNumber(Prop::fillType, dynamic_cast<const TBlipFillStretch*>(fill.GetMode()) ? 3 : 2);
    opt.SetBlip(Prop::fillBlip, blip->GetData());
    SetFillBlipTransforms(opt, workbook, blip->GetTransforms());
    SetFillBlipLayer(opt, blip->GetPhotoLayer());
    SetFillBlipExtensions(opt, blip->GetExtensions());
}

namespace {

// Stores a private copy of the list in the field the caller picks, then applies its effects to the
// properties. A null list empties the field and leaves the properties as they are.
void KeepTransforms(TEscherOPTRecord& opt, const TDrawingMLWorkbook& workbook, const TBlipTransformList* list,
                    std::shared_ptr<const TBlipTransformList> TOptDrawingML::*field) {
    std::shared_ptr<const TBlipTransformList> copy;
    if (list) copy = list->Clone();
    DrawingMLOf(opt).*field = copy;
    if (copy) ApplyBlipTransforms(opt, workbook, *copy);
}

} // namespace

void SetPictureTransforms(TEscherOPTRecord& opt, const TDrawingMLWorkbook& workbook, const TBlipTransformList* list) {
    KeepTransforms(opt, workbook, list, &TOptDrawingML::PictureTransforms);
}

void SetFillBlipTransforms(TEscherOPTRecord& opt, const TDrawingMLWorkbook& workbook, const TBlipTransformList* list) {
    KeepTransforms(opt, workbook, list, &TOptDrawingML::FillBlipTransforms);
}

namespace {

// The caller keeps ownership of its layer; a null layer clears the stored one.
std::shared_ptr<const TBlipPhotoLayer> LayerCopy(const TBlipPhotoLayer* layer) {
    return layer ? std::shared_ptr<const TBlipPhotoLayer>(layer->Clone()) : nullptr;
}

} // namespace

void SetPictureLayer(TEscherOPTRecord& opt, const TBlipPhotoLayer* layer) {
    DrawingMLOf(opt).PictureLayer = LayerCopy(layer);
}

void SetFillBlipLayer(TEscherOPTRecord& opt, const TBlipPhotoLayer* layer) {
    DrawingMLOf(opt).FillBlipLayer = LayerCopy(layer);
}

void SetPictureExtensions(TEscherOPTRecord& opt, const std::vector<std::u16string>& extensions) {
    DrawingMLOf(opt).PictureExtensions = extensions;
}

void SetFillBlipExtensions(TEscherOPTRecord& opt, const std::vector<std::u16string>& extensions) {
    DrawingMLOf(opt).FillBlipExtensions = extensions;
}

// Replaces the paragraphs only; body properties and list styles already stored stay, so this and
// SetBodyProperties can be called in either order.
void SetText(TEscherOPTRecord& opt, const TDrawingRichString& text) { DrawingMLOf(opt).TextProperties.Paragraphs = text; }

void SetXlsxFont(TEscherOPTRecord& opt, const IShapeFont& font) { DrawingMLOf(opt).XlsxFont = font; }

void SetXlsxEffects(TEscherOPTRecord& opt, const IShapeEffects& effects) { DrawingMLOf(opt).XlsxEffects = effects; }

// The style comes as a plain pointer owned by the caller, so a clone is kept; null removes the
// stored style.
void SetXlsxEffectStyle(TEscherOPTRecord& opt, const TEffectStyle* style) {
    DrawingMLOf(opt).XlsxEffectStyle = style ? std::shared_ptr<const TEffectStyle>(style->Clone()) : nullptr;
}

// Only two kinds of transform have a property here; others are passed over and survive just in the
// stored list.
void ApplyBlipTransforms(TEscherOPTRecord& opt, const TDrawingMLWorkbook& workbook, const TBlipTransformList& list) {
    for (int32_t i = 0; i < list.Count(); ++i) {
        const TBlipTransform* t = list.Get(i);
        if (auto* change = dynamic_cast<const TColorChangeBlipTransform*>(t)) {
            const TUIColor from = change->ColorFrom.ToUIColor(workbook.Colors);
            const TUIColor to = change->ColorTo.ToUIColor(workbook.Colors);
            // Only a change from an opaque colour to the same colour fully transparent can be
            // expressed as a transparent colour. Opaque white to clear white stores 0x00FFFFFF;
            // any other colour change writes nothing.
            if (from.GetA() == 0xFF && to.GetA() == 0 && from.GetR() == to.GetR() && from.GetG() == to.GetG() &&
                from.GetB() == to.GetB())
                opt.SetNumber(ShapeOption::pictureTransparent,
                              uint32_t{from.GetR()} | uint32_t{from.GetG()} << 8 | uint32_t{from.GetB()} << 16);
        } else if (auto* alpha = dynamic_cast<const TAlphaModFixBlipTransform*>(t)) {
            // Scales the opacity already stored instead of replacing it: 0.8 with an amount of 0.5
            // gives 0.4. The fill's own opacity therefore has to be set before this runs.
            opt.SetFixed(Prop::fillOpacity, opt.GetFixed(Prop::fillOpacity, 1.0) * alpha->Amount, 1.0);
        }
    }
}

// The first and last stops become the fore and back colours with their opacities; the full list of
// stops is written only when there are more than two.
void SetGradientFill(TEscherOPTRecord& opt, const TDrawingMLWorkbook& workbook, const TGradientFill& gradient,
                     int32_t defaultSystemColor) {
    TOptDrawingML& dml = DrawingMLOf(opt);
    // Stale opacities must go first: with two stops or fewer none are added below, and the list
    // stays empty.
    dml.GradientStops.clear();
    opt.SetNumber(Prop::fillFocus, 100);
    const auto* path = dynamic_cast<const TDrawingPathGradient*>(gradient.GetGradientDef());
    const auto* linear = dynamic_cast<const TDrawingLinearGradient*>(gradient.GetGradientDef());
    if (path) {
        if (path->FillToRect.HasValue()) {
            const TDrawingRelativeRect r = path->FillToRect.Value();
            opt.SetFixed(Prop::fillToLeft, r.Left, 0.0);
            opt.SetFixed(Prop::fillToRight, r.Left, 0.0);
            opt.SetFixed(Prop::fillToTop, r.Top, 0.0);
            opt.SetFixed(Prop::fillToBottom, r.Top, 0.0);
        }
    } else {
        // Type 4 is an unscaled linear gradient; a scaled one, or one with no definition, gets 7.
        // Path gradients get type 5 at the end.
        opt.SetNumber(Prop::fillType, !linear || linear->Scaled ? 7 : 4);
    }
    const std::vector<TDrawingGradientStop>& stops = gradient.GetStops();
    if (!stops.empty()) {
        opt.SetNumber(Prop::fillColor, ToEscherColor(workbook, stops.front().Color, defaultSystemColor));
        SetOpacity(opt, stops.front().Color.Transforms, false);
        opt.SetNumber(Prop::fillBackColor, ToEscherColor(workbook, stops.back().Color, defaultSystemColor));
        SetOpacity(opt, stops.back().Color.Transforms, true);
    }
    if (stops.size() > 2) {
        const auto count = static_cast<uint16_t>(std::min<size_t>(stops.size(), 0xFFFF));
        // A six-byte header, low bytes first: the count twice, then the entry size of 8. Each
        // entry is a four-byte colour and a four-byte position, so three stops take 6 + 3 * 8 = 30
        // bytes.
        std::vector<uint8_t> shades = {uint8_t(count), uint8_t(count >> 8), uint8_t(count), uint8_t(count >> 8), 8, 0};
        const auto put = [&shades](uint32_t v) {
            for (int i = 0; i < 4; ++i) shades.push_back(static_cast<uint8_t>(v >> (8 * i)));
        };
        for (size_t i = 0; i < count; ++i) {
            put(ToEscherColor(workbook, stops[i].Color, defaultSystemColor));
            put(Fixed(stops[i].Position));
            // An entry has no room for alpha, so each stop's opacity is kept in the DrawingML part
            // as a byte, in stop order: 0.5 becomes 128, and no alpha transform means 255.
            uint8_t opacity = 255;
            for (const TColorTransform& t : stops[i].Color.Transforms)
                if (t.TransformType == ctAlpha)
                    opacity = static_cast<uint8_t>(std::nearbyint(std::clamp(t.Value, 0.0, 1.0) * 255.0));
            dml.GradientStops.push_back(opacity);
        }
        opt.SetBytes(Prop::fillShadeColors, &shades);
    }
    if (path) {
        opt.SetNumber(Prop::fillType, 5);
    } else if (linear) {
        // The binary angle starts 90 degrees away and turns the other way: 0 becomes 90, and 180
        // becomes -90. fmod keeps the sign, so a negative result is lifted by a full turn, here to
        // 270.
        double angle = std::fmod(90.0 - linear->Angle, 360.0);
        if (angle < 0) angle += 360.0;
        opt.SetFixed(Prop::fillAngle, angle, 0.0);
    }
}

// Keeps the line as given and writes its theme-resolved colour, width, dashes and arrows. Only a
// solid line fill sets the colour.
void SetXlsxLine(TEscherOPTRecord& opt, const TDrawingMLWorkbook& workbook, const IShapeLine& line,
                 int32_t defaultSystemColor) {
    DrawingMLOf(opt).XlsxLine = line;
    IShapeThemeWorkbook& theme = ThemeOf(workbook);
    const IFillStyle fill = line ? line->GetLineFill(theme) : nullptr;
    if (auto* solid = dynamic_cast<const TSolidFill*>(fill.get()))
        opt.SetNumber(Prop::lineColor, ToEscherColor(workbook, solid->GetColor(), defaultSystemColor));
    // A null line counts as invisible: its flag is still switched off before the early return. A
    // line whose fill resolves to null can be visible; only an explicit no-fill hides it.
    const bool visible = line && !dynamic_cast<const TNoFill*>(fill.get()) && line->HasLine;
    SetFlagByOptions(opt, visible, Prop::fNoLineDrawDash, 3);
    if (!line) return;
    opt.SetNumber(Prop::lineWidth, static_cast<uint32_t>(line->GetWidth(theme, DefaultLineWidth)), DefaultLineWidth);
    opt.SetNumber(Prop::lineDashing, static_cast<uint32_t>(line->GetDashing(theme)), 0);
    const TLineArrow head = line->GetHeadArrow(theme);
    opt.SetNumber(Prop::lineStartArrowhead, static_cast<uint32_t>(head.Style), 0);
    opt.SetNumber(Prop::lineStartArrowLength, static_cast<uint32_t>(head.Length), 1);
    opt.SetNumber(Prop::lineStartArrowWidth, static_cast<uint32_t>(head.Width), 1);
    const TLineArrow tail = line->GetTailArrow(theme);
    opt.SetNumber(Prop::lineEndArrowhead, static_cast<uint32_t>(tail.Style), 0);
    opt.SetNumber(Prop::lineEndArrowLength, static_cast<uint32_t>(tail.Length), 1);
    opt.SetNumber(Prop::lineEndArrowWidth, static_cast<uint32_t>(tail.Width), 1);
}

// The body is stored even when it is not set, but then the binary properties stay as they were.
void SetBodyProperties(TEscherOPTRecord& opt, const TBodyPr& body) {
    DrawingMLOf(opt).TextProperties.BodyPr = body;
    if (!body.IsSet()) return;
    const auto inset = [&opt](int32_t id, const TDrawingCoordinate& c, int64_t defaultValue) {
        if (c.Emu == defaultValue) opt.RemoveProperty(id);
        else opt.SetNumber(id, static_cast<uint32_t>(c.Emu));
    };
    inset(Prop::dxTextLeft, body.LeftInset, DefaultInsetX);
    inset(Prop::dyTextTop, body.TopInset, DefaultInsetY);
    inset(Prop::dxTextRight, body.RightInset, DefaultInsetX);
    inset(Prop::dyTextBottom, body.BottomInset, DefaultInsetY);
    opt.SetNumber(Prop::anchorText, static_cast<uint32_t>(body.TextAlignment()), 0);
    const bool present = opt.Properties.count(Prop::fFitTextToShape) != 0;
    // The mask clears bit 3 and its "given" mark, bit 19. Auto fit then sets bit 1 with its mark,
    // 17, and no auto fit clears both: 0x000A000A without auto fit ends as 0.
    uint32_t fit = opt.GetNumber(Prop::fFitTextToShape, 0) & 0xFFF7FFF7u;
    fit = body.AutoFit ? (fit | 0x00020002u) : (fit & 0xFFFDFFFDu);
    // A zero is written only over an existing group, to replace its old flags; otherwise no
    // property is added.
    if (present || fit != 0) opt.SetNumber(Prop::fFitTextToShape, fit);
    if (!body.Wrap) opt.SetNumber(Prop::WrapText, 2, 0);
}

namespace {

// The tooltip of a shape's link lives in the tertiary record after its table; a record holding
// only the tooltip is made when there is none.
void SetHyperlinkHintOf(TEscherOPTRecord& opt, std::u16string_view hint) {
    TEscherContainerRecord* shape = opt.Parent;
    // Without a parent there is no place for a sibling record, so the hint is dropped.
    if (!shape) return;
    for (int32_t i = 0; i < shape->Children.Count(); ++i) {
        auto* record = shape->Children.Get(i);
        if (record->Id != EscherTertiaryOptId) continue;
        if (auto* data = dynamic_cast<TEscherDataRecord*>(record)) SetHyperlinkHint(*data, hint);
        // The search ends at the first tertiary record, so a second one is never made beside it.
        return;
    }
    if (hint.empty()) return;
    const int32_t at = shape->Children.IndexOf(&opt);
    // The new record goes directly after the option table, or last if the table is not among its
    // parent's children.
    shape->Children.Insert(at < 0 ? shape->Children.Count() : at + 1,
                           TEscherXlsxShapeRecord::NewHintRecord(hint, opt.DwgGroupCache, opt.DwgCache, shape));
}

} // namespace

// Stores the link and its serialised form. An empty link removes the property and clears the
// tooltip as well, so no hint outlives its link.
void SetClickHyperlink(TEscherOPTRecord& opt, const TDrawingHyperlink& link) {
    DrawingMLOf(opt).ClickHyperlink = link;
    if (link.IsEmpty()) {
        opt.RemoveProperty(Prop::pihlShape);
        SetHyperlinkHintOf(opt, u"");
        return;
    }
    // The hyperlink record wants a cell range, which a shape does not have, so a zero range fills
    // the place and only the body bytes are kept.
    const std::vector<uint8_t> bytes =
        THLinkRecord::CreateFromHyperLink(TXlsCellRange::Create(0, 0, 0, 0), link.ToHyperLink())->GetBodyBytes();
    opt.SetBytes(Prop::pihlShape, &bytes);
    SetHyperlinkHintOf(opt, link.Tooltip);
}

// Kept in the DrawingML part alone; unlike the click link, it writes no property and no tooltip
// record.
void SetHoverHyperlink(TEscherOPTRecord& opt, const TDrawingHyperlink& link) {
    DrawingMLOf(opt).HoverHyperlink = link;
}

} // namespace tabulo
