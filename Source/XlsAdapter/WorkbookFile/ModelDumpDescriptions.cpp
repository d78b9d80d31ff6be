/*
 * Turns one drawing object into an ordered TDumpValue object, using the properties that
 * BuildObjectProperties makes from its container. The result may be a comment, another object or a
 * picture, and its shape part may be missing. Without a shape the flips are false, and the fill,
 * line and geometry are null, so every key is still written. Theme or indexed colours are resolved
 * to plain RGB through the palette passed in.
 */
#include "Source/XlsAdapter/WorkbookFile/ModelDumpDescriptions.h"

#include "Source/XlsAdapter/Drawing/BinaryObjectProperties.h"
#include "Source/XlsAdapter/Drawing/DrawingFills.h"

namespace tabulo {

namespace {

// Gives "#RRGGBB" in upper case; alpha is not written. Each byte is split into its high and low
// four bits: 26 gives 26 >> 4 = 1 and 26 & 15 = 10, so "1A".
std::string Hex(TUIColor color) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s = "#";
    for (uint8_t b : {color.GetR(), color.GetG(), color.GetB()}) {
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

// Null covers a missing fill, one that is switched off and one without a style. Any style that is
// neither solid nor gradient is reported as "picture".
TDumpValue Fill(const IShapeFill& fill, IColorWorkbook* palette) {
    if (!fill || !fill->HasFill || !fill->FillStyle) return {};
    if (const auto* solid = dynamic_cast<const TSolidFill*>(fill->FillStyle.get()))
        return TDumpValue::AsciiString(Hex(solid->GetColor().ToUIColor(palette)));
    if (dynamic_cast<const TGradientFill*>(fill->FillStyle.get())) return TDumpValue::AsciiString("gradient");
    return TDumpValue::AsciiString("picture");
}

// Null when there is no line to draw. Width and dashing fall back to their defaults when unset, so
// the dump does not tell an unset value from an explicit default.
TDumpValue Line(const IShapeLine& line, IColorWorkbook* palette) {
    if (!line || !line->HasLine || !line->LineStyle) return {};
    TDumpValue l = TDumpValue::Object();
    // A dynamic_cast of a null pointer gives null, so a line style without a fill ends up with a
    // null colour, just like one whose fill is not solid.
    const auto* solid = dynamic_cast<const TSolidFill*>(line->LineStyle->GetFill().get());
    l.Add("color", solid ? TDumpValue::AsciiString(Hex(solid->GetColor().ToUIColor(palette))) : TDumpValue());
    l.Add("width", TDumpValue::Number(line->LineStyle->GetWidth().GetValueOrDefault()));
    l.Add("dashing", TDumpValue::Number(line->LineStyle->GetDashing().GetValueOrDefault()));
    return l;
}

} // namespace

TDumpValue DumpObjectDescription(TEscherContainerRecord* container, IColorWorkbook* palette) {
    // p keeps the description alive; object and shape are plain pointers into it and are valid
    // only while p exists.
    const IImageProperties p = BuildObjectProperties(container, u"", palette);
    const auto* object = dynamic_cast<const TObjectProperties*>(p.get());
    const TShapeProperties* shape = p->ShapeProperties.get();
    TDumpValue d = TDumpValue::Object();
    // The comment test comes first, so a description that passes both casts is called a comment.
    d.Add("kind", TDumpValue::AsciiString(dynamic_cast<const TCommentProperties*>(p.get()) ? "comment"
                                          : object                                          ? "object"
                                                                                            : "picture"));
    d.Add("name", TDumpValue::String(p->ShapeName));
    d.Add("altText", TDumpValue::String(p->AltText));
    d.Add("fileName", TDumpValue::String(p->FileName));
    d.Add("lock", TDumpValue::Boolean(p->Lock));
    d.Add("print", TDumpValue::Boolean(p->Print));
    // The object's own flag decides when there is one; otherwise an invisible shape counts as
    // hidden, and a description without a shape does not.
    d.Add("hidden", TDumpValue::Boolean(object ? object->Hidden : shape && !shape->Visible));
    // The array has no keys, so the order carries the meaning: top, bottom, left, right.
    TDumpValue crop = TDumpValue::Array();
    for (int32_t v : {p->CropArea().CropFromTop, p->CropArea().CropFromBottom, p->CropArea().CropFromLeft,
                      p->CropArea().CropFromRight})
        crop.Items.push_back(TDumpValue::Number(v));
    d.Add("crop", std::move(crop));
    d.Add("transparentColor", TDumpValue::Number(p->TransparentColor));
    d.Add("contrast", TDumpValue::Number(p->Contrast));
    d.Add("brightness", TDumpValue::Number(p->Brightness));
    d.Add("gamma", TDumpValue::Number(p->Gamma));
    d.Add("grayscale", TDumpValue::Boolean(p->Grayscale));
    d.Add("biLevel", TDumpValue::Boolean(p->BiLevel));
    d.Add("preferRelativeSize", TDumpValue::Boolean(p->PreferRelativeSize));
    d.Add("lockAspectRatio", TDumpValue::Boolean(p->LockAspectRatio));
    d.Add("flipH", TDumpValue::Boolean(shape && shape->FlipH));
    d.Add("flipV", TDumpValue::Boolean(shape && shape->FlipV));
    d.Add("fill", shape ? Fill(shape->Fill, palette) : TDumpValue());
    d.Add("line", shape ? Line(shape->Line, palette) : TDumpValue());
    // The outline a DrawingML definition gave the shape: the preset's name (empty for a custom
    // one) and how many guides and paths it holds.
    if (shape && shape->Geometry) {
        TDumpValue g = TDumpValue::Object();
        g.Add("name", TDumpValue::String(shape->Geometry->Name));
        g.Add("guides", TDumpValue::Number(shape->Geometry->Guides.Count()));
        g.Add("paths", TDumpValue::Number(static_cast<int64_t>(shape->Geometry->Paths.size())));
        d.Add("geometry", std::move(g));
    } else {
        d.Add("geometry", TDumpValue());
    }
    return d;
}

} // namespace tabulo
