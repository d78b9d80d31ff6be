/*
 * Turns formatting into TDumpValue trees, with shared key names for three sources: drawing shapes,
 * chart elements with DrawingML properties and chart elements described by format records.
 * AddShapeFields finds a shape's records and appends its kind, geometry, fill, line, font and
 * effects to an object; the Dump functions return a new tree, in several cases null when the
 * element has nothing to tell. Shared helpers such as Rgb, FillKind, DashName and RunFont keep
 * names and units alike. WriteDumpValue walks a finished tree into the JSON writer.
 */
#include "Source/XlsAdapter/WorkbookFile/ModelDumpShapeFields.h"

#include <iterator>
#include <string>

#include "Source/XlsAdapter/Charts/ChartFormats.h"
#include "Source/XlsAdapter/Charts/XlsxChartOwned.h"
#include "Source/XlsAdapter/Drawing/DrawingFills.h"
#include "Source/XlsAdapter/Drawing/DrawingHyperlink.h"
#include "Source/XlsAdapter/Drawing/DrawingLines.h"
#include "Source/XlsAdapter/Drawing/EscherCaches.h"
#include "Source/XlsAdapter/Drawing/EscherOpt.h"
#include "Source/XlsAdapter/Drawing/EscherShapes.h"
#include "Source/XlsAdapter/Drawing/MsObj.h"
#include "Source/XlsAdapter/Drawing/OptDrawingML.h"
#include "Source/XlsAdapter/Drawing/PresetShapeTypes.h"
#include "Source/XlsAdapter/Drawing/ShapeOptions.h"
#include "Source/XlsAdapter/Drawing/TextObject.h"

namespace tabulo {

namespace {

constexpr uint32_t FlipHFlag = 0x40, FlipVFlag = 0x80;
constexpr int32_t FillTypeProp = 0x180, FillBoolsProp = 0x1BF, LineColorProp = 0x1C0, LineWidthProp = 0x1CB,
                  LineDashProp = 0x1CE, LineBoolsProp = 0x1FF;
constexpr uint32_t FilledBit = 0x10, LineBit = 0x8;

// "RRGGBB" of a colour stored as RGB; null for a palette, system or scheme reference.
TDumpValue Rgb(uint32_t color) {
    if (color >> 24) return {};
    static constexpr char Hex[] = "0123456789ABCDEF";
    // The stored value has red in its lowest byte, so red and blue trade places: 0x00332211
    // becomes 0x112233 and is written as 112233.
    const uint32_t rgb = ((color & 0xFF) << 16) | (color & 0xFF00) | ((color >> 16) & 0xFF);
    std::string text;
    for (int d = 0; d < 6; ++d) text += Hex[(rgb >> (20 - 4 * d)) & 0xF];
    return TDumpValue::AsciiString(text);
}

// Serves both shape options and chart area formats. Types 4 to 8 and any value above 9 fall to
// gradient, so an unknown type is never reported as solid.
const char* FillKind(uint32_t type) {
    switch (type) {
    case 0: return "solid";
    case 1: return "pattern";
    case 2:
    case 3: return "picture";
    case 9: return "group";
    default: return "gradient";
    }
}

// The array position is the dash number, so the order of the names must not change. A number past
// the end gives solid: 6 is dash, 11 is out of range.
const char* DashName(uint32_t dash) {
    static constexpr const char* Names[] = {"solid",   "sysDash", "sysDot", "sysDashDot", "sysDashDotDot", "dot",
                                            "dash",    "lgDash",  "dashDot", "lgDashDot", "lgDashDotDot"};
    return dash < std::size(Names) ? Names[dash] : "solid";
}

// A shape without options, or without the single property, counts as filled, solid and white. The
// colour is given only for a solid fill; none and the other kinds have null there, even if a
// colour is stored.
TDumpValue Fill(const TEscherOPTRecord* opt) {
    TDumpValue f = TDumpValue::Object();
    const bool filled = !opt || opt->GetFlag(FillBoolsProp, FilledBit, true);
    const uint32_t type = opt ? opt->GetNumber(FillTypeProp, 0) : 0;
    f.Add("kind", TDumpValue::AsciiString(filled ? FillKind(type) : "none"));
    f.Add("color", filled && type == 0 ? Rgb(opt ? opt->GetNumber(ShapeOption::fillColor, 0xFFFFFF) : 0xFFFFFF)
                                       : TDumpValue());
    return f;
}

// Missing options give a visible, solid, black line of width 9525. Width, colour and dash are
// reported for an invisible line too, so visible must be read first.
TDumpValue Line(const TEscherOPTRecord* opt) {
    TDumpValue l = TDumpValue::Object();
    l.Add("visible", TDumpValue::Boolean(!opt || opt->GetFlag(LineBoolsProp, LineBit, true)));
    l.Add("width", TDumpValue::Number(opt ? opt->GetNumber(LineWidthProp, 9525) : 9525));
    l.Add("color", Rgb(opt ? opt->GetNumber(LineColorProp, 0) : 0));
    l.Add("dash", TDumpValue::AsciiString(DashName(opt ? opt->GetNumber(LineDashProp, 0) : 0)));
    return l;
}

TDumpValue NullableNumber(const NullableInt32& n) { return n.HasValue() ? TDumpValue::Number(n.Value()) : TDumpValue(); }
TDumpValue NullableFlag(const NullableBoolean& b) { return b.HasValue() ? TDumpValue::Boolean(b.Value()) : TDumpValue(); }

// A null field means that the run does not set that property itself, which differs from a bold or
// italic that is set to false.
TDumpValue RunFont(const TDrawingTextProperties& p) {
    TDumpValue r = TDumpValue::Object();
    r.Add("latin", p.Latin().HasValue() ? TDumpValue::String(p.Latin().Value().Typeface) : TDumpValue());
    r.Add("size", NullableNumber(p.Attributes.Size));
    r.Add("bold", NullableFlag(p.Attributes.Bold));
    r.Add("italic", NullableFlag(p.Attributes.Italic));
    return r;
}

// Paragraphs are flattened: two paragraphs with two runs and one run give three entries and no
// mark between them. Line breaks are skipped, so an entry's index is not the run's index in its
// paragraph.
TDumpValue RunFonts(const TDrawingRichString& text) {
    TDumpValue runs = TDumpValue::Array();
    for (int32_t i = 0; i < text.ParagraphCount(); ++i)
        for (const TDrawingTextRun& run : (*text.Paragraphs)[size_t(i)].Runs)
            if (!run.IsLineBreak()) runs.Items.push_back(RunFont(run.Properties));
    return runs;
}

// The font reference of the shape's style and the fonts of the runs of its DrawingML text.
TDumpValue Font(const TOptDrawingML* ml) {
    if (!ml) return {};
    const TDrawingRichString& text = ml->TextProperties.Paragraphs;
    // Null here lets AddShapeFields turn to the binary text object. A font reference alone is
    // enough for a result, then with an empty runs array.
    if (!ml->XlsxFont && text.ParagraphCount() == 0) return {};
    TDumpValue f = TDumpValue::Object();
    static constexpr const char* Refs[] = {"none", "minor", "major"};
    const int32_t ref = ml->XlsxFont ? ml->XlsxFont->FontIndex : -1;
    f.Add("ref", ref >= 0 && ref <= 2 ? TDumpValue::AsciiString(Refs[ref]) : TDumpValue());
    f.Add("runs", RunFonts(text));
    return f;
}

// A binary shape's text: the fonts of its text object's runs, each with the character it starts at.
TDumpValue TextObjectFont(const TEscherSpContainerRecord* shape) {
    const TTXO* txo = nullptr;
    if (shape)
        for (int32_t i = 0; i < shape->Children.Count() && !txo; ++i)
            if (auto* c = dynamic_cast<TEscherClientDataRecord*>(shape->Children.Get(i)))
                txo = dynamic_cast<const TTXO*>(c->ClientData.get());
    if (!txo || txo->Text.RunCount() == 0) return {};
    TDumpValue f = TDumpValue::Object();
    f.Add("ref", TDumpValue());
    TDumpValue runs = TDumpValue::Array();
    for (int32_t i = 0; i < txo->Text.RunCount(); ++i) {
        const TRTFRun& run = txo->Text.GetRun(i);
        // Size20 is in twentieths of a point, so 11 points are stored as 220 and written as 1100.
        TDumpValue r = TDumpValue::Object();
        r.Add("first", TDumpValue::Number(run.FirstChar));
        r.Add("latin", run.Font.Name.empty() ? TDumpValue() : TDumpValue::String(run.Font.Name));
        // Hundredths of a point, as DrawingML sizes.
        r.Add("size", TDumpValue::Number(run.Font.Size20 * 5));
        r.Add("bold", TDumpValue::Boolean((run.Font.Style & fsBold) != 0));
        r.Add("italic", TDumpValue::Boolean((run.Font.Style & fsItalic) != 0));
        runs.Items.push_back(std::move(r));
    }
    f.Add("runs", std::move(runs));
    return f;
}

// The kind of an effect and its main values; a shadow-like effect has no radius, a radius effect
// no distance.
struct TEffectFields {
    // This kind stands when no cast in FieldsOf matches. The three flags tell Effect which numbers
    // mean something.
    const char* Kind = "effectDag";
    bool Radius = false, Shadow = false, Blur = false;
    int64_t Rad = 0, BlurRad = 0, Dist = 0;
    double Dir = 0;
};

// Tries the concrete effect classes in turn and fills the fields through two small functions, one
// for effects with distance and direction, one for those with a radius only. A reflection counts
// as shadow-like, and a preset shadow has no blur, so it leaves Blur false.
TEffectFields FieldsOf(const TDrawingEffect& e) {
    TEffectFields f;
    const auto shadow = [&f](const char* kind, bool blur, int64_t blurRad, int64_t dist, double dir) {
        f.Kind = kind, f.Shadow = true, f.Blur = blur, f.BlurRad = blurRad, f.Dist = dist, f.Dir = dir;
    };
    const auto radius = [&f](const char* kind, int64_t rad) { f.Kind = kind, f.Radius = true, f.Rad = rad; };
    if (auto* x = dynamic_cast<const TBlurEffect*>(&e)) radius("blur", x->Radius);
    else if (dynamic_cast<const TFillOverlayEffect*>(&e)) f.Kind = "fillOverlay";
    else if (auto* x = dynamic_cast<const TGlowEffect*>(&e)) radius("glow", x->Radius);
    else if (auto* x = dynamic_cast<const TInnerShadowEffect*>(&e)) shadow("innerShdw", true, x->BlurRadius, x->Distance, x->Direction);
    else if (auto* x = dynamic_cast<const TOuterShadowEffect*>(&e)) shadow("outerShdw", true, x->BlurRadius, x->Distance, x->Direction);
    else if (auto* x = dynamic_cast<const TPresetShadowEffect*>(&e)) shadow("prstShdw", false, 0, x->Distance, x->Direction);
    else if (auto* x = dynamic_cast<const TReflectionEffect*>(&e)) shadow("reflection", true, x->BlurRadius, x->Distance, x->Direction);
    else if (auto* x = dynamic_cast<const TSoftEdgesEffect*>(&e)) radius("softEdge", x->Radius);
    return f;
}

TDumpValue Effect(const TDrawingEffect& e) {
    const TEffectFields f = FieldsOf(e);
    TDumpValue d = TDumpValue::Object();
    d.Add("kind", TDumpValue::AsciiString(f.Kind));
    // Values that do not apply are left out, not written as null: a glow gives kind and rad, a
    // preset shadow kind, dist and dir.
    if (f.Radius) d.Add("rad", TDumpValue::Number(f.Rad));
    if (f.Blur) d.Add("blurRad", TDumpValue::Number(f.BlurRad));
    if (f.Shadow) {
        d.Add("dist", TDumpValue::Number(f.Dist));
        d.Add("dir", TDumpValue::Double(f.Dir));
    }
    return d;
}

// The effect reference of a shape's style and the shape's own effects, in the order of the list's
// slots.
TDumpValue Effects(const TShapeEffects* ref, const TEffectStyle* style) {
    if (!ref && !style) return {};
    TDumpValue e = TDumpValue::Object();
    e.Add("ref", ref ? TDumpValue::Number(ref->Index) : TDumpValue());
    TDumpValue list = TDumpValue::Array();
    const TEffectProperties* own = style ? style->EffectProperties.get() : nullptr;
    // The container, if any, comes first and empty slots are dropped, so a position in this list
    // is not a slot number.
    if (own && own->GetEffectContainer()) list.Items.push_back(Effect(*own->GetEffectContainer()));
    if (own && own->GetEffectList())
        for (const auto& slot : own->GetEffectList()->Slots)
            if (slot) list.Items.push_back(Effect(*slot));
    e.Add("list", std::move(list));
    return e;
}

TDumpValue Effects(const TOptDrawingML* ml) {
    return ml ? Effects(ml->XlsxEffects.get(), ml->XlsxEffectStyle.get()) : TDumpValue();
}

// The shape and site an end of a connector is tied to; null for a free end.
TDumpValue ConnectorEnd(const TEscherConnectorRuleRecord* rule, int32_t end) {
    if (!rule || !rule->Shapes[size_t(end)]) return {};
    TDumpValue e = TDumpValue::Object();
    e.Add("shapeId", TDumpValue::Number(rule->Shapes[size_t(end)]->ShapeId()));
    // The site is a little-endian 32-bit number at byte 16 for the start and 20 for the end; bytes
    // 3, 0, 0, 0 give 3. Data too short for it leaves 0. The top byte is widened before its shift,
    // so a value from 0x80000000 up stays positive.
    const size_t at = end == 0 ? 16 : 20;
    int64_t site = 0;
    if (rule->Data.size() >= at + 4)
        site = rule->Data[at] | (rule->Data[at + 1] << 8) | (rule->Data[at + 2] << 16) | (int64_t(rule->Data[at + 3]) << 24);
    e.Add("site", TDumpValue::Number(site));
    return e;
}

// The order of tests decides when several fit: a group hides everything else, comments and charts
// come before OLE objects, those before controls, and the connector flag counts only when no
// object type has matched.
const char* KindOf(bool group, const TEscherSpRecord* sp, const TMsObj* obj) {
    if (group) return "group";
    const int32_t type = obj ? obj->ObjectType() : -1;
    if (type == ObjType::Comment) return "comment";
    if (type == ObjType::Chart) return "chart";
    if (obj && obj->IsOleObject()) return "ole";
    // Buttons and the dialog controls (autofilter and validation arrows among them).
    if (type == ObjType::Button || (type >= ObjType::CheckBox && type <= ObjType::DropDown) ||
        (obj && obj->IsFormControl()))
        return "control";
    if (type == ObjType::Picture) return "picture";
    if (type == ObjType::Text) return "textbox";
    if (sp && (sp->GetShapeFlags() & ShapeFlags::Connector)) return "connector";
    return "shape";
}

} // namespace

void AddShapeFields(TDumpValue& o, TEscherContainerRecord* root) {
    auto* group = dynamic_cast<TEscherSpgrContainerRecord*>(root);
    // For a group the fields are read from the shape FindSpContainerChild returns. Shape is null
    // when root is of neither type, and sp and opt then stay null too, so the fields below have
    // their own defaults.
    TEscherSpContainerRecord* shape = group ? FindSpContainerChild(group) : dynamic_cast<TEscherSpContainerRecord*>(root);
    const TEscherSpRecord* sp = shape ? shape->Sp() : nullptr;
    const TEscherOPTRecord* opt = shape ? shape->Opt() : nullptr;
    const TMsObj* obj = nullptr;
    if (shape)
        for (int32_t i = 0; i < shape->Children.Count() && !obj; ++i)
            if (auto* c = dynamic_cast<TEscherClientDataRecord*>(shape->Children.Get(i)))
                obj = dynamic_cast<const TMsObj*>(c->ClientData.get());
    o.Add("kind", TDumpValue::AsciiString(KindOf(group != nullptr, sp, obj)));
    std::u16string_view preset;
    // The lookup fills preset; a group, a missing record or an unknown type resets it, so the key
    // is then an empty string and not null.
    if (!sp || group || !PresetNameOfShapeType(sp->ShapeType(), preset)) preset = {};
    o.Add("preset", TDumpValue::String(std::u16string(preset)));
    o.Add("rotation", TDumpValue::Double(opt ? opt->GetFixed(ShapeOption::Rotation, 0) : 0.0));
    const uint32_t flags = sp ? sp->GetShapeFlags() : 0;
    o.Add("flipH", TDumpValue::Boolean((flags & FlipHFlag) != 0));
    o.Add("flipV", TDumpValue::Boolean((flags & FlipVFlag) != 0));
    o.Add("fill", group ? TDumpValue() : Fill(opt));
    o.Add("line", group ? TDumpValue() : Line(opt));
    const TOptDrawingML* ml = opt ? FindDrawingML(*opt) : nullptr;
    TDumpValue font = Font(ml);
    // DrawingML text wins over the binary text object. Groups skip the second source, so a group
    // without DrawingML fonts has null.
    if (font.Kind == TDumpValue::TKind::Null && !group) font = TextObjectFont(shape);
    o.Add("font", std::move(font));
    o.Add("effects", Effects(ml));
    TDrawingHyperlink link;
    if (opt) {
        const std::vector<uint8_t> bytes = opt->GetBytes(ShapeOption::pihlShape);
        if (!bytes.empty()) link = TShapeOptionValue(bytes, false).GetHyperLink();
    }
    o.Add("hyperlink", link.IsEmpty() ? TDumpValue() : TDumpValue::String(link.Address));
    // Only connectors get start and end. The rule is found by shape id through the drawing's
    // cache; a missing cache, solver or rule makes both ends null, the same as two free ends.
    if (sp && (sp->GetShapeFlags() & ShapeFlags::Connector)) {
        const TEscherSolverContainerRecord* solver = sp->DwgCache ? sp->DwgCache->Solver : nullptr;
        const TEscherConnectorRuleRecord* rule = solver ? solver->FindConnectorRule(sp->ShapeId()) : nullptr;
        o.Add("start", ConnectorEnd(rule, 0));
        o.Add("end", ConnectorEnd(rule, 1));
    }
}

namespace {

// Null for any fill that is not solid, a null pointer included, because dynamic_cast of null gives
// null. A solid colour passes through Rgb and also gives null when its top byte is set.
TDumpValue ColorOf(const TFillStyle* fill, IShapeThemeWorkbook& theme, IColorWorkbook* colors) {
    const auto* solid = dynamic_cast<const TSolidFill*>(fill);
    return solid ? Rgb(ToEscherColor(TDrawingMLWorkbook{&theme, colors}, solid->GetColor(), 0)) : TDumpValue();
}

} // namespace

// Gives the same fill, line and effects keys as AddShapeFields, but from DrawingML properties that
// are resolved with the help of the theme. A fill or line that the element does not carry is null.
TDumpValue DumpShapePropertyFields(const TChartShapeFormat* props, IShapeThemeWorkbook& theme, IColorWorkbook* colors) {
    if (!props) return {};
    TDumpValue o = TDumpValue::Object();
    TDumpValue fill;
    if (props->ShapeFill) {
        const IFillStyle resolved = props->ShapeFill->GetResolvedFill(theme);
        const TFillStyle* style = resolved.get();
        // HasFill is tested first, so an element with its fill switched off is none even if the
        // theme resolves one. A style of no listed class ends as picture.
        const char* kind = !props->ShapeFill->HasFill || !style || dynamic_cast<const TNoFill*>(style) ? "none"
                           : dynamic_cast<const TSolidFill*>(style)                                  ? "solid"
                           : dynamic_cast<const TPatternFill*>(style)                                ? "pattern"
                           : dynamic_cast<const TGradientFill*>(style)                               ? "gradient"
                           : dynamic_cast<const TGroupFill*>(style)                                  ? "group"
                                                                                                      : "picture";
        fill = TDumpValue::Object();
        fill.Add("kind", TDumpValue::AsciiString(kind));
        fill.Add("color", std::string_view(kind) == "solid" ? ColorOf(style, theme, colors) : TDumpValue());
    }
    o.Add("fill", std::move(fill));
    TDumpValue line;
    if (const TShapeLine* l = props->ShapeLine.get()) {
        const IFillStyle lineFill = l->GetLineFill(theme);
        line = TDumpValue::Object();
        // A line is invisible in two ways: HasLine is off, or its resolved fill is a TNoFill.
        line.Add("visible", TDumpValue::Boolean(l->HasLine && !dynamic_cast<const TNoFill*>(lineFill.get())));
        line.Add("width", TDumpValue::Number(l->GetWidth(theme, DefaultLineWidth)));
        line.Add("color", ColorOf(lineFill.get(), theme, colors));
        line.Add("dash", TDumpValue::AsciiString(DashName(static_cast<uint32_t>(l->GetDashing(theme)))));
    }
    o.Add("line", std::move(line));
    // A chart element's shape properties carry no theme effect reference (that comes with a
    // shape's style).
    o.Add("effects", Effects(nullptr, props->EffectStyle.get()));
    return o;
}

// The runs array is flat across paragraphs, but defaults has one entry per paragraph, null for
// those without default run properties, so entry i belongs to paragraph i.
TDumpValue DumpTextFont(const TTxPr& text) {
    const TDrawingRichString& body = text.Paragraphs;
    if (body.ParagraphCount() == 0) return {};
    TDumpValue f = TDumpValue::Object();
    f.Add("ref", TDumpValue());
    f.Add("runs", RunFonts(body));
    TDumpValue defaults = TDumpValue::Array();
    for (const TDrawingTextParagraph& p : *body.Paragraphs)
        defaults.Items.push_back(p.Properties.HasDefaultRunProperties ? RunFont(p.Properties.DefaultRunProperties)
                                                                      : TDumpValue());
    f.Add("defaults", std::move(defaults));
    return f;
}

namespace {

// GelFillType, when not negative, decides alone: 7 gives gradient whatever Pattern is. With -1 the
// pattern decides, so 0 is none, 1 solid and 5 pattern.
TDumpValue ChartFill(const TChartAreaFormat& a) {
    TDumpValue f = TDumpValue::Object();
    const char* kind = a.GelFillType >= 0 ? FillKind(static_cast<uint32_t>(a.GelFillType))
                       : a.Pattern == 0   ? "none"
                       : a.Pattern == 1   ? "solid"
                                          : "pattern";
    const bool solid = std::string_view(kind) == "solid";
    f.Add("kind", TDumpValue::AsciiString(kind));
    f.Add("color", solid ? Rgb(a.ForeRgb) : TDumpValue());
    f.Add("colorIndex", solid ? TDumpValue::Number(a.ForeColorIndex) : TDumpValue());
    return f;
}

TDumpValue ChartLine(const TChartLineFormat& l) {
    static constexpr const char* Weights[] = {"hairline", "narrow", "medium", "wide"};
    static constexpr const char* Dashes[] = {"solid", "dash", "dot", "dashDot", "dashDotDot",
                                             "none", "darkGray", "mediumGray", "lightGray"};
    TDumpValue line = TDumpValue::Object();
    // Pattern 5 is the one named none in Dashes, so visible and dash agree.
    line.Add("visible", TDumpValue::Boolean(l.Pattern != 5));
    // The records give a weight class, not a width.
    line.Add("width", TDumpValue());
    // Weights start at -1, and adding one makes them array positions: -1 is hairline, 2 is wide,
    // and 3 has no name and gives null.
    const int32_t weight = l.Weight + 1;
    line.Add("weight", weight >= 0 && weight < 4 ? TDumpValue::AsciiString(Weights[weight]) : TDumpValue());
    line.Add("color", l.AutoColor ? TDumpValue() : Rgb(l.Rgb));
    line.Add("colorIndex", l.AutoColor ? TDumpValue() : TDumpValue::Number(l.ColorIndex));
    line.Add("dash", l.Pattern < std::size(Dashes) ? TDumpValue::AsciiString(Dashes[l.Pattern]) : TDumpValue());
    return line;
}

// All four keys are present even when the font was not found; their values are then null, as for a
// run that sets nothing.
TDumpValue ChartFont(const TChartFont& font) {
    TDumpValue r = TDumpValue::Object();
    r.Add("latin", font.Found ? TDumpValue::String(font.Name) : TDumpValue());
    // Hundredths of a point, as DrawingML sizes.
    r.Add("size", font.Found ? TDumpValue::Number(int64_t(font.Size20) * 5) : TDumpValue());
    r.Add("bold", font.Found ? TDumpValue::Boolean(font.Bold) : TDumpValue());
    r.Add("italic", font.Found ? TDumpValue::Boolean(font.Italic) : TDumpValue());
    return r;
}

} // namespace

TDumpValue DumpChartFormatFields(const TChartElementFormat& format) {
    if (!format.Present) return {};
    TDumpValue o = TDumpValue::Object();
    // An automatic format is treated like a missing one, so its stored values are not reported.
    o.Add("fill", format.Area && !format.Area->Automatic ? ChartFill(*format.Area) : TDumpValue());
    o.Add("line", format.Line && !format.Line->Automatic ? ChartLine(*format.Line) : TDumpValue());
    o.Add("effects", TDumpValue());
    return o;
}

// Follows the layout of DumpTextFont: the element's one font stands as the only default, and runs
// is empty because runs are told by DumpChartRichFields.
TDumpValue DumpChartTextFields(const TChartTextFormat& text) {
    if (!text.Font) return {};
    TDumpValue f = TDumpValue::Object();
    f.Add("ref", TDumpValue());
    f.Add("runs", TDumpValue::Array());
    TDumpValue defaults = TDumpValue::Array();
    defaults.Items.push_back(ChartFont(*text.Font));
    f.Add("defaults", std::move(defaults));
    TDumpValue t = TDumpValue::Object();
    t.Add("font", std::move(f));
    return t;
}

TDumpValue DumpChartRichFields(const TChartTextFormat& text) {
    if (text.Runs.empty()) return {};
    TDumpValue f = TDumpValue::Object();
    f.Add("ref", TDumpValue());
    TDumpValue runs = TDumpValue::Array();
    for (const auto& [first, font] : text.Runs) {
        TDumpValue r = TDumpValue::Object();
        r.Add("first", TDumpValue::Number(first));
        TDumpValue fields = ChartFont(font);
        for (size_t i = 0; i < fields.Keys.size(); ++i) r.Add(fields.Keys[i], std::move(fields.Items[i]));
        runs.Items.push_back(std::move(r));
    }
    f.Add("runs", std::move(runs));
    f.Add("defaults", TDumpValue::Array());
    TDumpValue t = TDumpValue::Object();
    t.Add("font", std::move(f));
    return t;
}

TDumpValue DumpChartLabelFields(const TChartLabelFormat& label) {
    if (!label.Present) return {};
    TDumpValue o = TDumpValue::Object();
    // Both txPr and rich read the same text: the first takes its single font, the second its runs,
    // and either can be null.
    o.Add("spPr", DumpChartFormatFields(label.Frame));
    o.Add("txPr", DumpChartTextFields(label.Text));
    o.Add("rich", DumpChartRichFields(label.Text));
    return o;
}

TDumpValue DumpChartAxisFields(const TChartAxisFormat& axis) {
    static constexpr const char* Kinds[] = {"category", "value", "series"};
    TDumpValue o = TDumpValue::Object();
    // A kind outside 0 to 2 gives null, while the axis object itself is still returned.
    o.Add("kind", axis.Kind >= 0 && axis.Kind < 3 ? TDumpValue::AsciiString(Kinds[axis.Kind]) : TDumpValue());
    o.Add("group", TDumpValue::Number(axis.Group));
    o.Add("spPr", DumpChartFormatFields(axis.Line));
    o.Add("txPr", DumpChartTextFields(axis.Labels));
    o.Add("majorGridlines", DumpChartFormatFields(axis.MajorGridlines));
    o.Add("title", DumpChartLabelFields(axis.Title));
    return o;
}

// Calls itself for nested values, so the JSON nesting follows the tree. A boolean is kept in the
// Int field, which is why that case tests Int against 0.
void WriteDumpValue(dump::TJsonWriter& w, const TDumpValue& v) {
    switch (v.Kind) {
    case TDumpValue::TKind::Null: w.Null(); break;
    case TDumpValue::TKind::Int: w.Int(v.Int); break;
    case TDumpValue::TKind::Real: w.Double(v.Real); break;
    case TDumpValue::TKind::Bool: w.Bool(v.Int != 0); break;
    case TDumpValue::TKind::Text: w.String(v.Text); break;
    case TDumpValue::TKind::Ascii: w.Ascii(v.Ascii); break;
    case TDumpValue::TKind::Array:
        w.BeginArray();
        for (const auto& item : v.Items) WriteDumpValue(w, item);
        w.EndArray();
        break;
    case TDumpValue::TKind::Object:
        w.BeginObject();
        // Object keys and values are two parallel vectors; stopping at the shorter one keeps the
        // access in range and never writes a key without its value.
        for (size_t i = 0; i < v.Keys.size() && i < v.Items.size(); ++i) {
            w.Key(v.Keys[i]);
            WriteDumpValue(w, v.Items[i]);
        }
        w.EndObject();
        break;
    }
}

} // namespace tabulo
