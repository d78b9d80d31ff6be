/*
 * Turns the escher records and object records of a binary drawing into the description objects
 * that callers read: shapes, pictures, drawing objects and header or footer images, with their
 * fills, lines, colours and pictures. The list builders walk the anchor cache to find each
 * top-level container once. BuildObject then makes the description of a container and calls
 * BuildShape for the shape tree beneath it, and both recurse through a group's members with the
 * same walk, so their nested paths agree. GetFill and GetLine prefer the DrawingML form kept with
 * a shape and otherwise read the option table, where a missing flag takes the default of
 * EscherBooleanDefault. Palette, text workbook and formula printer travel down in one
 * TBuildContext of borrowed pointers and references.
 */
#include "Source/XlsAdapter/Drawing/BinaryObjectProperties.h"

#include <set>

#include "Source/Core/Foundation/BitOps.h"
#include "Source/Core/Foundation/Checked.h"
#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/Trace.h"
#include "Source/Core/Values/ValueWorkbook.h"
#include "Source/XlsAdapter/Drawing/Drawing.h"
#include "Source/XlsAdapter/Drawing/EscherAnchors.h"
#include "Source/XlsAdapter/Drawing/EscherGroupRecords.h"
#include "Source/XlsAdapter/Drawing/EscherOpt.h"
#include "Source/XlsAdapter/Drawing/EscherShapes.h"
#include "Source/XlsAdapter/Drawing/MsObj.h"
#include "Source/XlsAdapter/Drawing/OptDrawingML.h"
#include "Source/XlsAdapter/Drawing/TextObject.h"

namespace tabulo {

namespace {

// Escher property ids of fills, lines and the Boolean groups read here.
namespace Opt {
// Each Boolean group sits on the last id of its block of 64, as 0x1BF does for the block from
// 0x180, and packs many flags into one value.
constexpr int32_t fillType = 0x180, fillColor = 0x181, fillOpacity = 0x182, fillBackColor = 0x183,
                  fillBackOpacity = 0x184, fillAngle = 0x18B, fillBooleans = 0x1BF, lineColor = 0x1C0,
                  lineOpacity = 0x1C1, lineWidth = 0x1CB, lineDashing = 0x1CE, lineStartArrowhead = 0x1D0,
                  lineEndArrowhead = 0x1D1, lineStartArrowWidth = 0x1D2, lineStartArrowLength = 0x1D3,
                  lineEndArrowWidth = 0x1D4, lineEndArrowLength = 0x1D5, lineJoinStyle = 0x1D6,
                  lineEndCapStyle = 0x1D7, lineBooleans = 0x1FF, textBooleans = 0x0BF, groupShapeBooleans = 0x3BF;
// A mask means something only together with its group: 0x10 is fFilled in fillBooleans but
// fPreferRelativeResize in the fBackground group, so pass the matching pair to EscherBoolean.
constexpr uint32_t fFilled = 0x10, fLine = 0x08, fFitShapeToText = 0x02, fPrint = 0x01, fHidden = 0x02,
                   fPreferRelativeResize = 0x10, fLockAspectRatio = 0x80, fGrayscale = 0x04, fBiLevel = 0x02;
} // namespace Opt

// Opacities are 16.16 fixed point, so 0x10000 is 1.0 and 0x8000 is one half.
constexpr uint32_t FullOpacity = 0x10000;

// Text objects convert with the workbook's palette alone.
class TPaletteText final : public IDrawingTextWorkbook {
public:
    // The palette is borrowed and has to outlive this object; BuildShape makes one on its stack
    // for a single conversion.
    explicit TPaletteText(IColorWorkbook* palette) : FPalette(palette) {}
    TTbuFont GetDefaultFont() override { return DefaultCommentFont(); }
    IColorWorkbook* TextColorWorkbook() override { return FPalette; }
    IThemeFontWorkbook* TextThemeFonts() override { return nullptr; }

private:
    IColorWorkbook* FPalette;
};

// Adds an alpha transform only below full opacity: 0x8000 gives alpha 0.5, while 0x10000 or more
// leaves the colour without a transform and so opaque.
TDrawingColor ColorWithOpacity(uint32_t color, uint32_t opacity, IColorWorkbook* palette) {
    TDrawingColor c = EscherColorToDrawingColor(color, palette);
    if (opacity < FullOpacity)
        c.Transforms.push_back(TColorTransform::Create(ctAlpha, static_cast<double>(opacity) / FullOpacity));
    return c;
}

// The list is returned even when it is empty, also for a shape without an option table, so callers
// can take its pointer without a check.
std::unique_ptr<TBlipTransformList> BlipTransforms(const TEscherOPTRecord* opt, IColorWorkbook* palette) {
    auto list = std::make_unique<TBlipTransformList>();
    if (!opt) return list;
    // A negative value means that no transparent colour is set; that is why the result is kept in
    // 64 bits, where every 32-bit colour stays positive.
    const int64_t transparent = opt->GetTransparentColor();
    if (transparent >= 0) {
        const TDrawingColor from = EscherColorToDrawingColor(static_cast<uint32_t>(transparent), palette);
        // Transparency is expressed as a colour change: the colour is replaced by itself with
        // alpha 0.
        list->Add(std::make_unique<TColorChangeBlipTransform>(
            from, TDrawingColor::WithTransforms(from, {TColorTransform::Create(ctAlpha, 0)}), true));
    }
    // fillOpacity also belongs to plain and shaded fills, so it fades a picture only when the
    // table has a fillBlip. A shape with just a pib keeps its picture at full strength.
    const uint32_t opacity = opt->GetNumber(Opt::fillOpacity, FullOpacity);
    if (opt->Properties.count(ShapeOption::fillBlip) && opacity < FullOpacity)
        list->Add(std::make_unique<TAlphaModFixBlipTransform>(static_cast<double>(opacity) / FullOpacity));
    return list;
}

// The shape record that speaks for a container: for a group the shape container found among its
// children, for a single shape the container itself. Null for null or any other kind, which the
// callers have to allow for.
TEscherSpContainerRecord* OwnShape(TEscherContainerRecord* container) {
    if (auto* group = dynamic_cast<TEscherSpgrContainerRecord*>(container)) return FindSpContainerChild(group);
    return dynamic_cast<TEscherSpContainerRecord*>(container);
}

// Looks at the first client data child that is not a text box and stops there: if that one holds
// no TMsObj the result is null, and later children are not tried.
const TMsObj* ObjectOf(const TEscherSpContainerRecord* shape) {
    if (!shape) return nullptr;
    for (int32_t i = 0; i < shape->Children.Count(); ++i) {
        auto* c = dynamic_cast<TEscherClientDataRecord*>(shape->Children.Get(i));
        // A text box record also passes the cast to client data, so it is ruled out here; its
        // content is read by TextOf.
        if (c && !dynamic_cast<TEscherClientTextBoxRecord*>(c))
            return dynamic_cast<const TMsObj*>(c->ClientData.get());
    }
    return nullptr;
}

const TTXO* TextOf(const TEscherSpContainerRecord* shape) {
    const TEscherClientTextBoxRecord* box = shape ? FindClientTextBoxChild(shape) : nullptr;
    return box ? dynamic_cast<const TTXO*>(box->ClientData.get()) : nullptr;
}

// The object record decides when there is one, so an object of another type is no picture even if
// its table holds a pib. The pib counts only for a shape without an object.
bool IsPictureShape(const TEscherOPTRecord* opt, const TMsObj* obj) {
    if (obj) return obj->ObjectType() == ObjType::Picture;
    return opt && opt->HasPib();
}

// A shape's place inside its group as fractions of the group's frame.
TChildAnchor ChildAnchorOf(const TEscherSpContainerRecord* shape) {
    // An empty anchor tells a shape that is not placed inside a group from one whose frame is
    // missing, which gets four zeros below.
    if (!shape || !shape->ChildAnchor()) return TChildAnchor::CreateEmpty();
    const auto* group = dynamic_cast<TEscherSpgrContainerRecord*>(shape->Parent);
    TEscherSpContainerRecord* own = group ? FindSpContainerChild(group) : nullptr;
    if (own == shape && group) {
        // A nested group's own shape: the group's anchor is in its parent's frame.
        group = dynamic_cast<TEscherSpgrContainerRecord*>(group->Parent);
        own = group ? FindSpContainerChild(group) : nullptr;
    }
    // The coordinate frame of a group is stored in the group's own shape, not in the group
    // container.
    const TEscherSpgrRecord* frame = own ? FindSpgrChild(own) : nullptr;
    const TEscherChildAnchorRecord& a = *shape->ChildAnchor();
    if (!frame) return TChildAnchor::Create(0, 0, 0, 0);
    const double width = static_cast<double>(frame->Right - frame->Left);
    const double height = static_cast<double>(frame->Bottom - frame->Top);
    // With a frame from Left 1000 to Right 3000, a child from 1500 to 2500 gets 0.25 and 0.75. A
    // frame without width or height would divide by zero, so its fractions are 0.
    const auto fx = [&](int64_t x) { return width == 0 ? 0.0 : static_cast<double>(x - frame->Left) / width; };
    const auto fy = [&](int64_t y) { return height == 0 ? 0.0 : static_cast<double>(y - frame->Top) / height; };
    return TChildAnchor::Create(fx(a.Left), fy(a.Top), fx(a.Right), fy(a.Bottom));
}

// Only an image anchor converts to a client anchor. A group member, which has a child anchor
// instead, comes out empty here and gets its place from ChildAnchorOf.
TClientAnchor ClientAnchorOf(const TEscherSpContainerRecord* shape) {
    const auto* anchor = shape ? dynamic_cast<const TEscherImageAnchorRecord*>(shape->ClientAnchor()) : nullptr;
    return anchor ? anchor->ToClientAnchor() : TClientAnchor::CreateEmpty();
}

// Reads IsConnector and ShapeId from p, so BuildShape has to fill both from the shape record
// before it calls this.
void SetConnections(TShapeProperties& p, const TEscherSpContainerRecord* shape) {
    if (!p.IsConnector || !shape || !shape->DwgCache || !shape->DwgCache->Solver) return;
    const TEscherConnectorRuleRecord* rule = shape->DwgCache->Solver->FindConnectorRule(p.ShapeId);
    if (!rule) return;
    // The rule data may be shorter than a full record: the site at offset 20 needs 24 bytes, and
    // with fewer it counts as site 0.
    const auto site = [rule](int64_t offset) {
        return rule->Data.size() >= static_cast<size_t>(offset + 4)
                   ? static_cast<int32_t>(BitOps::GetCardinal(rule->Data, offset))
                   : 0;
    };
    // A shape id or site outside Int32 cannot be told apart from "not connected" plus one.
    const auto end = [&](const TEscherSpRecord* sp, int64_t siteOffset) {
        if (!sp || sp->ShapeId() >= 0x7FFFFFFFu) return TShapeConnector::Empty();
        const int32_t s = site(siteOffset);
        return s < 0 || s == INT32_MAX ? TShapeConnector::Empty()
                                       : TShapeConnector::Create(static_cast<int32_t>(sp->ShapeId()), s);
    };
    // The two sites are neighbouring 4-byte values, the start at offset 16 and the end at 20, in
    // the same order as the two shapes of the rule.
    p.StartConnection = end(rule->Shapes[0], 16);
    p.EndConnection = end(rule->Shapes[1], 20);
}

// Paths grow by one backslash and index for each level: the member at place 2 of the top-level
// container at place 3 has the path \3\2.
std::u16string ChildPath(std::u16string_view parent, int32_t index) {
    std::u16string path(parent);
    path += u'\\';
    for (char c : std::to_string(index))
        path += static_cast<char16_t>(c);
    return path;
}

// Fills what all descriptions share, pictures or not. Either record may be null: the fields that
// come from it alone then keep the values the description was created with.
void FillPictureSettings(TBaseImageProperties& p, const TEscherOPTRecord* opt, const TMsObj* obj, bool isPicture) {
    if (opt) {
        p.FileName = opt->GetPictureName();
        const TShapeCrop crop = opt->GetCrop();
        p.AssignCropArea(TCropArea::Create(crop.Top, crop.Bottom, crop.Left, crop.Right));
        p.TransparentColor = opt->GetTransparentColor();
        p.Contrast = static_cast<int32_t>(opt->GetContrast());
        p.Brightness = static_cast<int32_t>(opt->GetBrightness());
        p.Gamma = static_cast<int32_t>(opt->GetGamma());
    }
    // Without a table EscherBoolean would take the shape for no picture, so the caller's isPicture
    // goes straight to the defaults. With a table the question is answered from the table itself.
    p.PreferRelativeSize = opt ? EscherBoolean(opt, ShapeOption::fBackground, Opt::fPreferRelativeResize)
                               : EscherBooleanDefault(ShapeOption::fBackground, Opt::fPreferRelativeResize, isPicture);
    p.LockAspectRatio = opt ? EscherBoolean(opt, ShapeOption::fLockAgainstGrouping, Opt::fLockAspectRatio)
                            : EscherBooleanDefault(ShapeOption::fLockAgainstGrouping, Opt::fLockAspectRatio, isPicture);
    p.Grayscale = EscherBoolean(opt, ShapeOption::pictureActive, Opt::fGrayscale);
    p.BiLevel = EscherBoolean(opt, ShapeOption::pictureActive, Opt::fBiLevel);
    if (obj && obj->ObjRecord) {
        p.Lock = obj->IsLocked();
        p.Print = obj->IsPrinted();
        p.Published = obj->IsPublished();
        p.Disabled = obj->IsDisabled();
        p.DefaultSize = obj->IsDefaultSize();
        p.AutoFill = obj->IsAutoFill();
        p.AutoLine = obj->IsAutoLine();
        p.AutoPict = obj->IsAutoPict();
    }
    // Has to come after the object's flags: the table can turn printing off but not on, so an
    // object prints only if neither record forbids it. A table that does not state the flag counts
    // as printing.
    if (opt && !EscherBoolean(opt, Opt::groupShapeBooleans, Opt::fPrint)) p.Print = false;
}

// The class chosen here decides how much BuildObject can fill in: text, formula, list and member
// settings go only to a description that is a TObjectProperties.
IImageProperties MakeDescription(const TEscherOPTRecord* opt, const TMsObj* obj) {
    if (obj && obj->ObjectType() == ObjType::Comment) return MakeCommentProperties();
    if (IsPictureShape(opt, obj)) return std::make_shared<TImageProperties>(TClientAnchor::CreateEmpty(), u"");
    return MakeObjectProperties();
}

// Gives an empty string when there is no formula, no printer or no tokens; the checks run before
// the tokens are dereferenced.
std::u16string FormulaText(TObjFormula* f, const TObjectFormulaText& text) {
    return f && text && !f->IsEmpty() ? text(*f->Tokens) : std::u16string();
}

// Works from the general to the special: the option table, then the text object, then the object
// record, which may replace the linked formula set before it.
void FillObjectSettings(TObjectProperties& p, const TEscherSpContainerRecord* shape, const TEscherOPTRecord* opt,
                        const TMsObj* obj, IColorWorkbook* palette, const TObjectFormulaText& formulaText) {
    // An id that does not fit a positive Int32, or a missing shape record, becomes -1. The largest
    // id kept is 0x7FFFFFFF.
    p.ShapeId = shape && shape->Sp() && shape->Sp()->ShapeId() <= 0x7FFFFFFFu ? static_cast<int32_t>(shape->Sp()->ShapeId()) : -1;
    if (opt) {
        p.AutoSize = EscherBoolean(opt, Opt::textBooleans, Opt::fFitShapeToText);
        p.Hidden = !opt->GetVisible();
        p.ShapeFill = opt->GetFill(palette);
        p.ShapeLine = opt->GetLine(palette);
        const TShapePropertyMap& table = opt->Properties;
        auto link = table.find(ShapeOption::pihlShape);
        if (link != table.end() && link->second.IsComplexData()) {
            try {
                p.HyperlinkClick = TShapeOptionValue(link->second.AsComplexData()).GetHyperLink();
            } catch (const Exception&) {
                // A link that does not decode leaves the object without one; the drawing keeps its bytes.
            }
        }
    }
    // The text comes before the test for an object record below, so a shape with text but no such
    // record still gets its text settings.
    if (const TTXO* txo = TextOf(shape)) {
        p.TextProperties = std::make_unique<TObjectTextProperties>(
            txo->LockText(), txo->HAlignment(), txo->VAlignment(), TObjectTextProperties::RotationFromTxo(txo->Rotation()));
        // The cell a text box shows.
        p.LinkedFormula = FormulaText(txo->Formula.get(), formulaText);
    }
    if (!obj || !obj->ObjRecord) return;
    p.Macro = FormulaText(obj->MacroFormula(), formulaText);
    // A linked cell of the object itself wins over the one of the text box. An empty one is
    // skipped, as assigning it would wipe the text box's formula.
    if (TObjFormula* link = obj->LinkedCellFormula(); link && !link->IsEmpty())
        p.LinkedFormula = FormulaText(link, formulaText);
    p.Is3D = obj->ObjRecord->Is3D();
    const int32_t type = obj->ObjectType();
    if (type == ObjType::CheckBox || type == ObjType::OptionButton) p.CheckboxState = obj->CheckState();
    if (obj->HasScrollData()) p.ScrollBar = obj->ScrollBarValues();
    if (obj->HasListData()) {
        // ComboBox is dereferenced in the next lines, so it has to exist first.
        p.EnsureComboBox();
        p.ComboBox->DropLines = obj->DropLines();
        p.ComboBox->SelectedIndex = obj->SelectedIndex();
        p.ComboBox->SelectionType = obj->SelectionType();
        p.ComboBox->ListFillRange = FormulaText(obj->InputRangeFormula(), formulaText);
    }
    if (obj->IsOleObject()) {
        p.OleDisplayAsIcon = obj->ShowAsIcon();
        p.OleDde = obj->DdeLink();
        p.OleAutoLoad = obj->AutoLoad();
    }
}

// Bounds the recursion so that deeply nested groups cannot exhaust the stack. The top container
// has depth 0; a group at depth 64 is still described, but its members are left out.
constexpr int32_t MaxGroupDepth = 64;

// What a description is built against: the palette of escher colours, the workbook the text of
// text objects converts in (the palette alone when null) and the printer of object formulas.
struct TBuildContext {
    IColorWorkbook* Palette;
    IDrawingTextWorkbook* Text;
    // Held by reference, so the printer has to live as long as the context.
    const TObjectFormulaText& FormulaText;
};

IShapeProperties BuildShape(TEscherContainerRecord* container, std::u16string_view path, const TBuildContext& context,
                            int32_t depth);
IImageProperties BuildObject(TEscherContainerRecord* container, std::u16string_view path,
                             const TBuildContext& context, int32_t depth);

// The member containers of a group with their places among the group's records.
template <typename F> void ForEachMember(TEscherContainerRecord* container, F f) {
    // A single shape has no members, so the callers may pass any container without asking first
    // whether it is a group.
    auto* group = dynamic_cast<TEscherSpgrContainerRecord*>(container);
    if (!group) return;
    TEscherSpContainerRecord* own = FindSpContainerChild(group);
    for (int32_t i = 0; i < group->Children.Count(); ++i) {
        auto* c = dynamic_cast<TEscherContainerRecord*>(group->Children.Get(i));
        // The group's own shape describes the group itself and was already read through OwnShape;
        // as a member it would appear twice.
        if (!c || c == own) continue;
        if (!dynamic_cast<TEscherSpContainerRecord*>(c) && !dynamic_cast<TEscherSpgrContainerRecord*>(c)) continue;
        // The index counts all records of the group, also those skipped above. With the own shape
        // at place 0, the first member has index 1, and a path leads back to the record by plain
        // child positions.
        f(c, i);
    }
}

// Describes one container and, below the depth limit, its members. A group without an own shape
// still yields a description with its path and members, and the other fields keep their initial
// values.
IShapeProperties BuildShape(TEscherContainerRecord* container, std::u16string_view path, const TBuildContext& context,
                            int32_t depth) {
    IColorWorkbook* palette = context.Palette;
    IShapeProperties p = MakeShapeProperties();
    p->NestedPath = std::u16string(path);
    TEscherSpContainerRecord* shape = OwnShape(container);
    if (shape) {
        if (const TEscherSpRecord* sp = shape->Sp()) {
            p->ShapeId = sp->ShapeId();
            p->ShapeType = sp->ShapeType();
            const uint32_t flags = sp->GetShapeFlags();
            // The flips are single bits of the shape flags: 0x40 horizontal and 0x80 vertical, so
            // 0xC0 flips both ways.
            p->FlipH = (flags & 0x40) != 0;
            p->FlipV = (flags & 0x80) != 0;
            p->IsConnector = (flags & ShapeFlags::Connector) != 0;
        }
        const TEscherOPTRecord* opt = shape->Opt();
        if (opt) {
            p->ShapeName = opt->GetShapeName();
            p->ShapeOptions = opt->GetShapeOptions();
            p->Visible = opt->GetVisible();
            p->Fill = opt->GetFill(palette);
            p->Line = opt->GetLine(palette);
            // Geometry is set only when the DrawingML form has one; otherwise the shape type
            // stands for the outline.
            if (const TOptDrawingML* ml = FindDrawingML(*opt); ml && ml->XlsxGeometry) p->Geometry = ml->XlsxGeometry;
            // Printing is only ever turned off in this method, here by the table and below by the
            // object record, so the order of the two does not matter.
            if (!EscherBoolean(opt, Opt::groupShapeBooleans, Opt::fPrint)) p->Print = false;
        }
        p->Anchor = ClientAnchorOf(shape);
        p->ChildAnchor = ChildAnchorOf(shape);
        // Needs the connector flag and the shape id set above.
        SetConnections(*p, shape);
        if (const TMsObj* obj = ObjectOf(shape); obj && obj->ObjRecord) {
            p->ObjectType = obj->ObjectType();
            if (!obj->IsPrinted()) p->Print = false;
            p->IsControl = obj->IsActiveX();
            p->IsEmbeddedObject = obj->ObjRecord->IsEmbeddedObject();
            p->IsInternalObject = obj->IsAutoFilterDropDown() || p->ObjectType == ObjType::Comment;
        }
        if (const TTXO* txo = TextOf(shape)) {
            p->TextFlags = txo->Flags;
            p->TextRotation = txo->Rotation();
            // Stands in when the caller gave no text workbook. It is declared outside the call so
            // that it lives until the conversion has finished.
            TPaletteText colours(palette);
            p->Text = RichStringToDrawingText(txo->Text, context.Text ? context.Text : &colours,
                                              HAlignmentToDrawingAlignment(txo->HAlignment()));
        }
    }
    if (depth < MaxGroupDepth)
        ForEachMember(container, [&](TEscherContainerRecord* c, int32_t i) {
            p->AddChild(BuildShape(c, ChildPath(path, i), context, depth + 1));
        });
    return p;
}

// Describes a container as an object. Shape, table and object record may each be null, and the
// helpers called here accept that.
IImageProperties BuildObject(TEscherContainerRecord* container, std::u16string_view path,
                             const TBuildContext& context, int32_t depth) {
    IColorWorkbook* palette = context.Palette;
    TEscherSpContainerRecord* shape = OwnShape(container);
    const TEscherOPTRecord* opt = shape ? shape->Opt() : nullptr;
    const TMsObj* obj = ObjectOf(shape);
    IImageProperties p = MakeDescription(opt, obj);
    FillPictureSettings(*p, opt, obj, IsPictureShape(opt, obj));
    p->Anchor = ClientAnchorOf(shape);
    if (opt) {
        p->ShapeName = opt->GetShapeName();
        p->AltText = opt->GetAltText();
        // The fill refers to the picture by its place in the picture store and carries no bytes,
        // so a reader needs the store to get the image.
        if (const TEscherBSERecord* entry = opt->GetBlip(ShapeOption::pib))
            p->BlipFill = MakeBlipFill(0, true, MakeBlipWithIndex(*entry, opt, palette).get(),
                                       std::make_unique<TBlipFillStretch>(TDrawingRelativeRect::Create(0, 0, 0, 0)),
                                       NullableTDrawingRelativeRect());
    }
    // This builds the whole shape tree below the container. Each member built further down gets a
    // tree of its own again, so its description can be used apart from the group's.
    p->ShapeProperties = BuildShape(container, path, context, depth);
    if (auto* object = dynamic_cast<TObjectProperties*>(p.get())) {
        FillObjectSettings(*object, shape, opt, obj, palette, context.FormulaText);
        if (depth < MaxGroupDepth && object->Children)
            ForEachMember(container, [&](TEscherContainerRecord* c, int32_t i) {
                IImageProperties child = BuildObject(c, ChildPath(path, i), context, depth + 1);
                // A member whose description is no TObjectProperties is left out of Children but
                // stays in the shape tree. The two lists can therefore differ in length; match
                // their entries by NestedPath and not by position.
                if (auto member = std::dynamic_pointer_cast<TObjectProperties>(child))
                    object->Children->push_back(std::move(member));
            });
    }
    return p;
}

// The top-level containers of a drawing in anchor order, each once.
template <typename F> void ForEachTopLevel(TDrawing& drawing, F f) {
    if (!drawing.Root() || !drawing.Context.Anchors) return;
    // The shapes of a group can lead several anchors to the same root. Only the first one reports
    // it, so an object is not listed twice and f gets that first anchor.
    std::set<const TEscherRecord*> seen;
    TEscherAnchorCache& anchors = *drawing.Context.Anchors;
    for (int32_t i = 0; i < anchors.Count(); ++i) {
        TEscherBaseClientAnchorRecord* anchor = anchors.Items(i);
        auto* root = dynamic_cast<TEscherContainerRecord*>(anchor->FindRoot());
        if (!root || !seen.insert(root).second) continue;
        f(root, anchor);
    }
}

// The place of the container among its parent's records, found by a linear search. A container
// without a parent gets place 0.
std::u16string TopLevelPath(TEscherContainerRecord* root) {
    int32_t index = 0;
    if (TEscherContainerRecord* parent = root->Parent)
        for (int32_t i = 0; i < parent->Children.Count(); ++i)
            if (parent->Children.Get(i) == root) {
                index = i;
                break;
            }
    return ChildPath(u"", index);
}

} // namespace

// ---- conversions ----

TDrawingColor EscherColorToDrawingColor(uint32_t value, IColorWorkbook* palette) {
    // The top byte holds flags, and 0x08 marks the low 16 bits as a palette index. Thus 0x0800000A
    // is index 10, which reads palette entry 3.
    const uint8_t flags = static_cast<uint8_t>(value >> 24);
    if (flags & 0x08) {
        const int32_t index = static_cast<int32_t>(value & 0xFFFF);
        // The order of these cases matters: indexes from 64 on lie beyond the palette's entries
        // and must not reach GetPaletteColor.
        if (index >= 64) return TDrawingColor::FromLegacyIndex(index);
        if (index >= 8 && palette) return TDrawingColor::FromUIColor(palette->GetPaletteColor(index - 7));
        // Indexes 0 to 7 are the basic colours, and 8 to 15 start out as the same eight. Without a
        // palette the remainder picks one of them, so index 10 becomes basic colour 2.
        return TDrawingColor::FromBasicIndex(index < 8 ? index : index % 8);
    }
    // Red is the lowest byte: 0x000080FF is red 255, green 128 and blue 0.
    return TDrawingColor::FromRgb(static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                                  static_cast<uint8_t>(value >> 16));
}

// What a flag means when the table does not state it. A mask is on by default only if all its bits
// are in the group's set: in fillBooleans 0x10 lies within 0x1C and is on, 0x20 is not.
bool EscherBooleanDefault(int32_t group, uint32_t mask, bool isPicture) {
    switch (group) {
    case ShapeOption::fBackground: return mask == Opt::fPreferRelativeResize && isPicture;
    case ShapeOption::fLockAgainstGrouping: return mask == Opt::fLockAspectRatio && isPicture;
    // fFilled, fHitTestFill, fillShape.
    case Opt::fillBooleans: return (mask & 0x1C) == mask;
    // fLine, fHitTestLine, fLineFillShape.
    case Opt::lineBooleans: return (mask & 0x0E) == mask;
    // fPrint, fAllowOverlap, fLayoutInCell.
    case Opt::groupShapeBooleans: return (mask & 0x8201) == mask;
    // fSelectText.
    case Opt::textBooleans: return mask == 0x10;
    default: return false;
    }
}

// Whether the shape is a picture changes two of the defaults, so it is settled first: by the
// table's own picture default or, failing that, by a pib. A null table gives the defaults of a
// shape that is no picture.
bool EscherBoolean(const TEscherOPTRecord* opt, int32_t group, uint32_t mask) {
    const bool isPicture = opt && (opt->PictureDefault().value_or(false) || opt->HasPib());
    if (!opt) return EscherBooleanDefault(group, mask, isPicture);
    return opt->GetFlag(group, mask, EscherBooleanDefault(group, mask, isPicture));
}

std::u16string PictureContentType(TXlsImgType kind) {
    switch (kind) {
    case TXlsImgType::Emf: return u"image/x-emf";
    case TXlsImgType::Wmf: return u"image/x-wmf";
    case TXlsImgType::Jpeg: return u"image/jpeg";
    case TXlsImgType::Png: return u"image/png";
    case TXlsImgType::Bmp: return u"image/bmp";
    case TXlsImgType::Pict: return u"image/pict";
    case TXlsImgType::Tiff: return u"image/tiff";
    case TXlsImgType::Gif: return u"image/gif";
    default: return u"application/octet-stream";
    }
}

// Reads the 8-byte record header's first two words: the instance above the 4 version bits, then
// the record type. The bytes 00 6E 1E F0 give 0x6E00, instance 0x6E0, and so Png. An instance not
// listed gives Unknown.
TXlsImgType PictureTypeFromBlip(std::span<const uint8_t> blip) {
    if (blip.size() < 4) return TXlsImgType::Unknown;
    // A record of a type the store never writes a picture in holds no picture, whatever its
    // instance says.
    if (PictureKindOfBlipRecord(static_cast<int32_t>(BitOps::GetWord(blip, 2))) == TXlsImgType::Unknown)
        return TXlsImgType::Unknown;
    switch (BitOps::GetWord(blip, 0) >> 4) {
    case 0x216: return TXlsImgType::Wmf;
    case 0x3D4: return TXlsImgType::Emf;
    case 0x46A: return TXlsImgType::Jpeg;
    case 0x6E0: return TXlsImgType::Png;
    case 0x7A8: return TXlsImgType::Bmp;
    default: return TXlsImgType::Unknown;
    }
}

// Both bytes and kind are in-out: a kind that is already known is trusted, and Unknown is detected
// from the data. On false the caller has to leave the picture out, as the report says it did.
bool PreparePictureForStore(std::vector<uint8_t>& bytes, TXlsImgType& kind, std::u16string_view objectName) {
    if (kind == TXlsImgType::Unknown) kind = ImageUtils::DetectPictureFormatAtStart(bytes);
    try {
        ImageUtils::NormalizePictureData(bytes, kind, true);
        return true;
    } catch (const ETabuloException& e) {
        // The error is built in a lambda, so the message text is put together only when the trace
        // asks for it.
        TabuloTrace::Report([&] {
            return std::make_unique<TTabuloErrorInfo>(
                TabuloError_DrawingValueSkipped,
                u"The picture of \"" + std::u16string(objectName) + u"\" is left out: " + e.Message());
        });
        return false;
    }
}

// A blip without data: it names the store entry by position and takes the content type from that
// entry.
IBlip MakeBlipWithIndex(const TEscherBSERecord& entry, const TEscherOPTRecord* opt, IColorWorkbook* palette) {
    const auto transforms = BlipTransforms(opt, palette);
    return MakeBlip(bcNone, {}, u"", PictureContentType(entry.PictureKind()), {}, nullptr, transforms.get(),
                    entry.BStorePos);
}

// Copies the bytes, so the caller's span need not outlive the blip. The content type comes from
// the record header, with application/octet-stream for one that is not recognised.
IBlip MakeBlip(std::span<const uint8_t> blip, const TEscherOPTRecord* opt, IColorWorkbook* palette) {
    const auto transforms = BlipTransforms(opt, palette);
    return MakeBlip(bcNone, std::vector<uint8_t>(blip.begin(), blip.end()), u"",
                    PictureContentType(PictureTypeFromBlip(blip)), {}, nullptr, transforms.get());
}

std::shared_ptr<const TShapeFill> TEscherOPTRecord::GetFill(IColorWorkbook* palette) const {
    // A shape that carries its DrawingML form fills as that form says, when it states a fill; one
    // left to the shape's style keeps the fill the writer resolved into the table.
    if (const TOptDrawingML* ml = FindDrawingML(*this);
        ml && ml->XlsxFill && (!ml->XlsxFill->HasFill || ml->XlsxFill->FillStyle))
        return ml->XlsxFill;
    const bool filled = EscherBoolean(this, Opt::fillBooleans, Opt::fFilled);
    // Both colours default to white, and filled defaults to true, so a table that says nothing
    // about its fill gives a solid white one.
    const uint32_t fore = GetNumber(Opt::fillColor, 0xFFFFFFu);
    const uint32_t back = GetNumber(Opt::fillBackColor, 0xFFFFFFu);
    const TDrawingColor foreColor = ColorWithOpacity(fore, GetNumber(Opt::fillOpacity, FullOpacity), palette);
    IFillStyle style;
    switch (GetNumber(Opt::fillType, 0)) {
    case 1: // pattern
    case 2: // texture
    case 3: { // picture
        // The picture is either a reference into the store or a record embedded in the table. With
        // neither, the style stays null and the solid fill below takes over.
        auto it = Properties.find(ShapeOption::fillBlip);
        IBlip picture;
        if (it != Properties.end() && it->second.IsBSE() && it->second.AsBSE())
            picture = MakeBlipWithIndex(*it->second.AsBSE(), this, palette);
        else if (it != Properties.end() && it->second.IsComplexData())
            picture = MakeBlip(it->second.AsComplexData(), this, palette);
        if (picture)
            style = MakeBlipFill(0, true, picture.get(),
                                 std::make_unique<TBlipFillStretch>(TDrawingRelativeRect::Create(0, 0, 0, 0)),
                                 NullableTDrawingRelativeRect());
        break;
    }
    case 4: case 5: case 6: case 7: case 8: { // shaded: from the fill colour to the back colour
        std::vector<TDrawingGradientStop> stops;
        stops.push_back(TDrawingGradientStop::Create(foreColor, 0));
        stops.push_back(TDrawingGradientStop::Create(
            ColorWithOpacity(back, GetNumber(Opt::fillBackOpacity, FullOpacity), palette), 1));
        const double angle = GetFixed(Opt::fillAngle, 0);
        style = MakeGradientFill(NullableTDrawingRelativeRect(), true, 0, std::move(stops),
                                 std::make_unique<TDrawingLinearGradient>(angle, false));
        break;
    }
    default: break;
    }
    // Reached without a style for a solid fill, for a type not listed and for a picture fill
    // without a picture: all of them show the fill colour.
    if (!style) style = MakeSolidFill(foreColor);
    // The style is dropped for an unfilled shape, so a reader that looks only at the style sees no
    // fill either.
    return MakeShapeFill(filled, filled ? style : MakeNoFill());
}

std::shared_ptr<const TShapeLine> TEscherOPTRecord::GetLine(IColorWorkbook* palette) const {
    if (const TOptDrawingML* ml = FindDrawingML(*this);
        ml && ml->XlsxLine && (!ml->XlsxLine->HasLine || ml->XlsxLine->LineStyle)) {
        const IShapeLine& line = ml->XlsxLine;
        const ILineStyle& s = line->LineStyle;
        // The stated line is shared as it is when nothing has to be added; only a drawn line
        // without a width is rebuilt.
        if (!line->HasLine || !s || s->GetWidth().HasValue()) return line;
        // A stated line that leaves its width to the shape's style is as wide as the table says,
        // which holds the width the writer resolved from that style.
        const uint32_t width = GetNumber(Opt::lineWidth, DefaultLineWidth);
        return MakeShapeLine(true, MakeLineStyle(s->GetFill(), NullableInt32(static_cast<int32_t>(
                                                                   width <= INT32_MAX ? width : DefaultLineWidth)),
                                                 s->GetPenAlignment(), s->GetCap(), s->GetCompoundType(),
                                                 s->GetDashing(), s->GetJoin(), s->GetMiterLimit(),
                                                 s->GetHeadArrow(), s->GetTailArrow()));
    }
    const bool drawn = EscherBoolean(this, Opt::lineBooleans, Opt::fLine);
    if (!drawn) return MakeShapeLine(false, MakeLineStyle(MakeNoFill()));
    const TDrawingColor color =
        ColorWithOpacity(GetNumber(Opt::lineColor, 0), GetNumber(Opt::lineOpacity, FullOpacity), palette);
    // A value out of range falls back to the default and not to the nearest limit: an arrow width
    // of 3 with limit 2 becomes 1. The casts to the enumerations rely on this check.
    const auto small = [this](int32_t id, uint32_t def, uint32_t max) {
        const uint32_t v = GetNumber(id, def);
        return static_cast<int32_t>(v <= max ? v : def);
    };
    const uint32_t width = GetNumber(Opt::lineWidth, DefaultLineWidth);
    const auto arrow = [&](int32_t style, int32_t w, int32_t l) {
        // TLineArrow takes the length before the width, while the calls below pass the width
        // first.
        return NullableTLineArrow(TLineArrow::Create(small(style, 0, 5), small(l, 1, 2), small(w, 1, 2)));
    };
    ILineStyle style = MakeLineStyle(
        MakeSolidFill(color), NullableInt32(static_cast<int32_t>(width <= INT32_MAX ? width : DefaultLineWidth)),
        NullableTPenAlignment(), NullableTLineCap(small(Opt::lineEndCapStyle, lcFlat, lcFlat)),
        NullableTCompoundLineType(), NullableTLineDashing(small(Opt::lineDashing, ldSolid, ldLongDashDotDot)),
        NullableTLineJoin(small(Opt::lineJoinStyle, ljRound, ljRound)), NullableRealNumber(),
        arrow(Opt::lineStartArrowhead, Opt::lineStartArrowWidth, Opt::lineStartArrowLength),
        arrow(Opt::lineEndArrowhead, Opt::lineEndArrowWidth, Opt::lineEndArrowLength));
    return MakeShapeLine(true, std::move(style));
}

// ---- descriptions ----

IShapeProperties BuildShapeProperties(TEscherContainerRecord* container, std::u16string_view nestedPath,
                                      IColorWorkbook* palette, IDrawingTextWorkbook* text) {
    // The context keeps a reference to the printer, so it needs a named object that lives through
    // the call. Shapes hold no formula text, so an empty one will do.
    const TObjectFormulaText none;
    return BuildShape(container, nestedPath, TBuildContext{palette, text, none}, 0);
}

IImageProperties BuildObjectProperties(TEscherContainerRecord* container, std::u16string_view nestedPath,
                                       IColorWorkbook* palette, const TObjectFormulaText& formulaText,
                                       IDrawingTextWorkbook* text) {
    return BuildObject(container, nestedPath, TBuildContext{palette, text, formulaText}, 0);
}

// One description for each top-level container, in anchor order; the members of a group are inside
// its entry and not in the list.
std::vector<IImageProperties> BuildDrawingObjectProperties(TDrawing& drawing, IColorWorkbook* palette,
                                                           const TObjectFormulaText& formulaText,
                                                           IDrawingTextWorkbook* text) {
    std::vector<IImageProperties> list;
    const TBuildContext context{palette, text, formulaText};
    ForEachTopLevel(drawing, [&](TEscherContainerRecord* root, TEscherBaseClientAnchorRecord*) {
        list.push_back(BuildObject(root, TopLevelPath(root), context, 0));
    });
    return list;
}

// Gives null for a shape that is missing or has no header anchor. A shape with the anchor but no
// picture is still described, with its BlipFill left unset.
IHeaderOrFooterImageProperties BuildHeaderOrFooterImageProperty(TEscherSpContainerRecord* shape,
                                                                IColorWorkbook* palette) {
    auto* header = shape ? dynamic_cast<TEscherHeaderAnchorRecord*>(shape->ClientAnchor()) : nullptr;
    if (!header) return nullptr;
    auto p = MakeHeaderOrFooterImageProperties();
    // Header and footer images count as pictures even without an option table, which turns on the
    // picture defaults for aspect ratio and relative size.
    FillPictureSettings(*p, shape->Opt(), ObjectOf(shape), true);
    p->Anchor = THeaderOrFooterAnchor::Create(header->Height, header->Width);
    if (shape->Opt())
        if (const TEscherBSERecord* entry = shape->Opt()->GetBlip(ShapeOption::pib))
            p->BlipFill = MakeBlipFill(0, true, MakeBlipWithIndex(*entry, shape->Opt(), palette).get(),
                                       std::make_unique<TBlipFillStretch>(TDrawingRelativeRect::Create(0, 0, 0, 0)),
                                       NullableTDrawingRelativeRect());
    return p;
}

std::vector<IHeaderOrFooterImageProperties> BuildHeaderOrFooterImageProperties(TDrawing& drawing,
                                                                               IColorWorkbook* palette) {
    std::vector<IHeaderOrFooterImageProperties> list;
    ForEachTopLevel(drawing, [&](TEscherContainerRecord*, TEscherBaseClientAnchorRecord* anchor) {
        auto* header = dynamic_cast<TEscherHeaderAnchorRecord*>(anchor);
        // The anchor's direct parent is taken and not the root, since the anchor belongs to that
        // shape.
        auto* shape = header ? dynamic_cast<TEscherSpContainerRecord*>(header->Parent) : nullptr;
        // Null results are skipped, so the list can be shorter than the drawing's list of
        // containers and its positions do not match theirs.
        if (IHeaderOrFooterImageProperties p = BuildHeaderOrFooterImageProperty(shape, palette))
            list.push_back(std::move(p));
    });
    return list;
}

} // namespace tabulo
