// DrawingML shape properties (spPr), transforms and shape styles into an object's properties.
#include <array>
#include <string>

#include "Source/XlsAdapter/Drawing/PresetShapeTypes.h"
#include "Source/XlsAdapter/Xlsx/OpenXmlReader.h"
#include "Source/XlsAdapter/Xlsx/XlsxDrawingLoader.h"
#include "Source/XlsAdapter/Xlsx/XlsxPartReading.h"
#include "Source/XlsAdapter/Xlsx/XlsxShapeReader.h"

namespace tabulo {

namespace {

// The value stored under this option is an index into BlackWhiteModes.
constexpr int32_t BlackWhiteModeOption = 0x304;
constexpr int32_t ShadowBooleansOption = 0x23F;
constexpr int32_t ShadowObscuredBit = 0;
// The system colour index of window text.
constexpr int32_t WindowTextColor = 30;

// An ext element is recognised by an exact, case-sensitive match of its uri with one of these.
constexpr std::u16string_view ShadowObscuredUri = u"{53640926-AAD7-44D8-BBD7-CCE9431645EC}";
constexpr std::u16string_view HiddenFillUri = u"{909E8E84-426E-40DD-AFC4-6F175D3DCCD1}";
constexpr std::u16string_view HiddenLineUri = u"{91240B29-F687-4F45-9708-019B960494DF}";

// The order is part of the stored data: the position of a name is the option value, so u"clr" is
// 0, u"gray" is 2 and u"hidden" is 10. Moving a name changes what is written.
constexpr std::array<std::u16string_view, 11> BlackWhiteModes = {
    u"clr", u"auto", u"gray", u"ltGray", u"invGray", u"grayWhite", u"blackGray", u"blackWhite", u"black", u"white",
    u"hidden"};

// Creates just what is missing, so options and geometry set by an earlier reader of the same
// object survive.
TShapeProperties& EnsureShape(TObjectProperties& object) {
    if (!object.ShapeProperties) object.ShapeProperties = MakeShapeProperties();
    if (!object.ShapeProperties->ShapeOptions) object.ShapeProperties->ShapeOptions = MakeShapeOptionList();
    return *object.ShapeProperties;
}

// A null fill is not "no fill": it answers false, and ReadShapeStyle relies on that when the shape
// states no fill of its own.
bool IsNoFill(const IFillStyle& fill) { return fill && fill->GetFillType() == ftNoFill; }

// The local name of the current element, whatever namespace holds it.
std::u16string LocalName(TOpenXmlReader& r) { return std::u16string(r.GetLocalName()); }

} // namespace

// Walks the children of spPr, with the fill and effect readers trying an element before it is
// matched by name. A branch has to consume its element, by reading or skipping it, before the walk
// can go on. The attributes of spPr are read first, because the walk moves the reader away from
// them.
void TXlsxDrawingLoader::ReadShapeProperties(TObjectProperties& object) {
    TMainNamespaceScope scope(FReader, FReader.Namespaces().DrawingMain);
    TShapeProperties& shape = EnsureShape(object);
    // A missing or unknown bwMode stays 0, the same value as u"clr".
    int32_t mode = 0;
    if (FReader.HasAttribute(u"bwMode")) {
        const std::u16string text = FReader.GetAttribute(u"bwMode");
        for (size_t i = 0; i < BlackWhiteModes.size(); ++i)
            if (BlackWhiteModes[i] == text) mode = static_cast<int32_t>(i);
    }
    // Written also when it is the default.
    shape.ShapeOptions->SetValue(BlackWhiteModeOption, TShapeOptionValue(int64_t{mode}));
    ForEachChildElement(FReader, [&] {
        IFillStyle fill;
        if (ReadFill(fill)) {
            // An explicit noFill is kept as a style with the filled flag off, which later tells it
            // apart from a shape that states nothing. A null result leaves the present fill alone.
            if (fill) object.ShapeFill = MakeShapeFill(!IsNoFill(fill), fill);
            return;
        }
        if (ReadEffectStyleElement(object.EffectStyle)) return;
        const std::u16string_view name = FReader.GetElementName();
        if (name == u"custGeom") {
            shape.Geometry = TXlsxShapeReader(FReader).ReadGeometry(u"");
        } else if (name == u"prstGeom") {
            ReadPresetGeometry(shape);
        } else if (name == u"ln") {
            ILineStyle line = ReadLine();
            if (object.ShapeLine) {
                // The change is made on a clone, which keeps the style index and colour of a line
                // already there and leaves other holders of the old object untouched.
                auto copy = object.ShapeLine->Clone();
                copy->LineStyle = std::move(line);
                copy->HasLine = true;
                object.ShapeLine = std::move(copy);
            } else {
                object.ShapeLine = MakeShapeLine(true, std::move(line));
            }
        } else if (name == u"xfrm") {
            ReadTransform(object);
        } else if (name == u"extLst") {
            // The hidden fill and line in here are weighed against what was read so far, so this
            // depends on extLst following the fill and ln elements.
            ReadShapePropertiesExtension(object, shape);
        } else {
            FReader.SkipElement();
        }
    });
}

void TXlsxDrawingLoader::ReadShapePropertiesExtension(TObjectProperties& object, TShapeProperties& shape) {
    ForEachChildElement(FReader, [&] {
        if (LocalName(FReader) != u"ext") {
            FReader.SkipElement();
            return;
        }
        // Has to be read before the inner walk, which moves the reader off the ext element.
        const std::u16string uri = FReader.GetAttribute(u"uri");
        ForEachChildElement(FReader, [&] {
            const std::u16string name = LocalName(FReader);
            if (uri == ShadowObscuredUri && name == u"shadowObscured") {
                shape.ShapeOptions->SetBoolInGroup(ShadowBooleansOption, FReader.GetAttributeAsBoolean(u"val", false),
                                                   ShadowObscuredBit);
                FReader.FinishElement();
            } else if (uri == HiddenFillUri && name == u"hiddenFill") {
                ForEachChildElement(FReader, [&] {
                    IFillStyle fill;
                    if (!ReadFill(fill)) {
                        FReader.SkipElement();
                        return;
                    }
                    const IShapeFill& own = object.ShapeFill;
                    // The hidden fill is taken just when the shape shows none, and is stored with
                    // the filled flag off. For example, noFill followed by a hidden solid fill
                    // gives an unfilled shape that remembers the solid style.
                    if (fill && (!own || !own->FillStyle || IsNoFill(own->FillStyle) || !own->HasFill))
                        object.ShapeFill = MakeShapeFill(false, fill);
                });
            } else if (uri == HiddenLineUri && name == u"hiddenLine") {
                const IShapeLine& own = object.ShapeLine;
                // A line whose style has no fill counts as not shown, like one with noFill, and is
                // replaced as a whole.
                const bool replace = !own || !own->LineStyle || !own->LineStyle->GetFill() ||
                                     IsNoFill(own->LineStyle->GetFill()) || !own->HasLine;
                // The hiddenLine element is read by the same reader as ln. When the shape's own
                // line stays, the element must still be skipped.
                if (replace) object.ShapeLine = MakeShapeLine(false, ReadLine());
                else FReader.SkipElement();
            } else {
                FReader.SkipElement();
            }
        });
    });
}

// Sets the shape type, the outline and the binary adjust options from a prstGeom element. The
// element supplies adjust values and the preset table supplies the outline they are applied to.
void TXlsxDrawingLoader::ReadPresetGeometry(TShapeProperties& shape) {
    const std::u16string name = FReader.GetAttribute(u"prst");
    shape.ShapeType = name.empty() ? 0 : ShapeTypeOfPresetName(name);
    // A preset the table lacks draws as the outline the element gives, named as written.
    if (!name.empty() && TShapePresets::ShapeList().find(name) == TShapePresets::ShapeList().end())
        FReader.NoteUnusableValue(u"prst", name);
    IShapeGeom own = TXlsxShapeReader(FReader).ReadGeometry(name);
    const TShapePresets::TTable& presets = TShapePresets::ShapeList();
    const auto preset = presets.find(name);
    if (preset == presets.end()) {
        shape.Geometry = own;
    } else if (own->AdjustValues.Count() == 0) {
        // Many shapes of one drawing name the same preset as it stands: one outline serves them.
        IShapeGeom& shared = FPresetOutlines[name];
        // This object is shared by the shapes that use the preset unadjusted, so an outline must
        // be cloned before it is edited.
        if (!shared) shared = preset->second->CloneWithAdjustList(own->AdjustValues);
        shape.Geometry = shared;
    } else {
        shape.Geometry = preset->second->CloneWithAdjustList(own->AdjustValues);
    }
    if (!shape.ShapeOptions) shape.ShapeOptions = MakeShapeOptionList();
    // The adjust values are stored a second time as shape options. Guides with a computed formula,
    // or a name that is no adjust name, stay in the geometry alone. The conversion depends on
    // ShapeType, so that has to be set before this loop.
    const TShapeGuideList& adjust = shape.Geometry->AdjustValues;
    for (int32_t i = 0; i < adjust.Count(); ++i) {
        const IShapeGuide& guide = adjust.Items(i);
        int32_t property = 0;
        const auto* value = dynamic_cast<const TShapeVal*>(guide->GetFormula());
        if (!value || !ParseAdjustName(guide->GetName(), property)) continue;
        int32_t defaultValue = 0;
        shape.ShapeOptions->SetValue(
            property, TShapeOptionValue(AdjustToBinary(property, shape.ShapeType, defaultValue, value->Value)));
    }
}

void TXlsxDrawingLoader::ReadTransform(TObjectProperties& object) {
    TShapeProperties& shape = EnsureShape(object);
    shape.FlipH = FReader.GetAttributeAsBoolean(u"flipH", false);
    shape.FlipV = FReader.GetAttributeAsBoolean(u"flipV", false);
    double rotation = FReader.GetAttributeAsAngle(u"rot", 0);
    // A single flip mirrors the direction of turning, so an angle of 30 is stored as -30. With
    // both flips, or neither, it stays 30.
    if (shape.FlipH != shape.FlipV) rotation = -rotation;
    shape.ShapeOptions->SetFixed(ShapeOption::Rotation, rotation, 0);
    ForEachChildElement(FReader, [&] {
        const std::u16string name = LocalName(FReader);
        const auto point = [&] {
            return TDrawingPoint{TDrawingCoordinate::Create(FReader.GetAttributeAsCoordinate(u"x", 0)),
                                 TDrawingCoordinate::Create(FReader.GetAttributeAsCoordinate(u"y", 0))};
        };
        const auto size = [&] {
            return TUISize::Create(static_cast<double>(FReader.GetAttributeAsInt64(u"cx", 0)),
                                   static_cast<double>(FReader.GetAttributeAsInt64(u"cy", 0)));
        };
        // The child offset and extent stay null unless their elements are present, while a missing
        // coordinate within an element reads as 0.
        if (name == u"off") object.Offset = point();
        else if (name == u"ext") object.Extent = size();
        else if (name == u"chOff") object.ChildOffset = NullableTDrawingPoint(point());
        else if (name == u"chExt") object.ChildExtent = NullableTUISize(size());
        // Reading attributes does not move the reader, so known and unknown elements alike are
        // passed here.
        FReader.SkipElement();
    });
}

// Adds the theme references of a shape style to what the shape states itself. It belongs after
// ReadShapeProperties: fillRef builds on the fill found there, whereas a fill read later would
// replace the style index and colour set here.
void TXlsxDrawingLoader::ReadShapeStyle(TObjectProperties& object) {
    TMainNamespaceScope scope(FReader, FReader.Namespaces().DrawingMain);
    TShapeProperties& shape = EnsureShape(object);
    // The colour child of a reference, null without one.
    // An index into the theme's style lists; one below 0 reads as none.
    const auto styleIndex = [&] {
        const int32_t idx = FReader.GetAttributeAsInteger(u"idx", 0);
        return FReader.AttributeInRange(u"idx", idx, 0, INT32_MAX, false) ? idx : 0;
    };
    // ReadColor moves past the reference element, so the callers below take idx first.
    const auto readReference = [&](NullableTDrawingColor& color) {
        bool found = false;
        TDrawingColor c;
        ReadColor(found, c);
        color = found ? NullableTDrawingColor(c) : NullableTDrawingColor();
    };
    ForEachChildElement(FReader, [&] {
        const std::u16string_view name = FReader.GetElementName();
        if (name == u"lnRef") {
            const int32_t idx = styleIndex();
            NullableTDrawingColor color;
            readReference(color);
            // Turns the one-based reference into a zero-based index, dropping the 1000 offset: 2
            // and 1002 both give 1. The values 0 and 1000 are raised to 1 first and so give 0,
            // never -1.
            int32_t index = idx >= 1000 ? idx - 1000 : idx;
            if (index <= 0) index = 1;
            index -= 1;
            if (object.ShapeLine) {
                // A line that already exists keeps its visibility and style; the reference adds
                // just the index and colour. An idx of 0 therefore does not hide it.
                auto copy = object.ShapeLine->Clone();
                copy->StyleIndex = index;
                copy->Color = color;
                object.ShapeLine = std::move(copy);
            } else {
                // With no line so far, the reference alone decides: 0 and 1000 mean no line.
                object.ShapeLine = MakeShapeLineFull(idx != 0 && idx != 1000, nullptr, color, index);
            }
        } else if (name == u"fillRef") {
            int32_t idx = styleIndex();
            NullableTDrawingColor color;
            readReference(color);
            // From 1000 up the index is marked as a background one: 1002 becomes 2 and is stored
            // as 1 with background set.
            const bool background = idx >= 1000;
            if (background) idx -= 1000;
            const IFillStyle current = object.ShapeFill ? object.ShapeFill->FillStyle : nullptr;
            // With idx 0 the shape is filled only by a visible fill of its own. With another idx
            // it is filled unless it states noFill, and having no fill at all counts as filled
            // from the theme.
            const bool filled = idx == 0 ? current && !IsNoFill(current) : !IsNoFill(current);
            object.ShapeFill = MakeShapeFillFull(current, filled, idx == 0 ? 0 : idx - 1, color, background);
        } else if (name == u"effectRef") {
            const int32_t idx = styleIndex();
            NullableTDrawingColor color;
            readReference(color);
            // The effect index is passed on as written, without the shift to zero-based used for
            // lines and fills.
            object.ShapeEffects = MakeShapeEffects(idx, color.GetValueOrDefault());
        } else if (name == u"fontRef") {
            const int32_t font = FReader.GetAttributeAsKeyword(u"idx", {u"none", u"minor", u"major"}, 0, 0);
            NullableTDrawingColor color;
            readReference(color);
            // A font takes a plain colour, so a reference without one gets the default colour,
            // where lines and fills keep null.
            shape.Font = MakeShapeFont(font, color.GetValueOrDefault());
        } else {
            FReader.SkipElement();
        }
    });
}

} // namespace tabulo
