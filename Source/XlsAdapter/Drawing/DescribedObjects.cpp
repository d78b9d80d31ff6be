/*
 * Turns the object descriptions a reader made into records of a drawing, in two passes per object.
 * Describe maps a description, with its children if it is a group, to a tree of object properties,
 * from which the drawing builder makes the records. Complete then walks those records beside the
 * same description and sets the object type, text and text link. The adder makes its builder at
 * the first object it can take and keeps it for the later ones. Finish belongs after the last Add,
 * because a connector may name a shape that is added after it.
 */
#include <algorithm>

#include "Source/Core/Foundation/Errors.h"
#include "Source/XlsAdapter/Drawing/BinaryObjectProperties.h"
#include "Source/XlsAdapter/Drawing/DescribedObjects.h"
#include "Source/XlsAdapter/Drawing/Drawing.h"
#include "Source/XlsAdapter/Drawing/DrawingBuilders.h"
#include "Source/XlsAdapter/Drawing/DrawingObjectBuilder.h"
#include "Source/XlsAdapter/Drawing/EscherShapes.h"
#include "Source/XlsAdapter/Drawing/MsObj.h"
#include "Source/XlsAdapter/Drawing/ObjRecord.h"
#include "Source/XlsAdapter/Drawing/Pictures.h"
#include "Source/XlsAdapter/Drawing/TextObject.h"
#include "Source/Core/Formulas/ParsedTokenList.h"

namespace tabulo {

namespace {

using TKind = TDrawingObjectDesc::TKind;

constexpr int32_t FillTypeOption = 0x180;

// Red sits in the low byte: 0xFF8000 gives red 0x00, green 0x80 and blue 0xFF. The casts drop bits
// above the low 24, and callers test for a negative value, meaning no colour, beforehand.
TDrawingColor FromEscherColor(int64_t bgr) {
    return TDrawingColor::FromRgb(static_cast<uint8_t>(bgr), static_cast<uint8_t>(bgr >> 8),
                                  static_cast<uint8_t>(bgr >> 16));
}

// The picture as the store takes it; a file it cannot take leaves the picture without bytes, and
// says so.
IBlip BlipOf(const TDrawingObjectDesc& d) {
    // A copy, since the bytes are moved into the blip at the end while the description is const.
    std::vector<uint8_t> bytes = d.Picture;
    if (bytes.empty()) return nullptr;
    TXlsImgType kind = d.PictureKind;
    if (!PreparePictureForStore(bytes, kind, d.Name)) return nullptr;
    // A picture whose kind is still unknown names no content type.
    return MakeBlip(0, std::move(bytes), u"",
                    kind == TXlsImgType::Unknown ? std::u16string() : PictureContentType(kind));
}

// Recurses through groups, passing false for the children, so that an anchor is set on the
// outermost object alone. Where a reader supplied properties, the result is that same object,
// changed in place.
IObjectProperties Describe(const TDrawingObjectDesc& d, bool topLevel) {
    // The description is used once: the properties its reader made are completed in place.
    const bool read = d.Properties != nullptr;
    IObjectProperties p = read ? d.Properties : MakeObjectProperties();
    const bool group = d.Kind == TKind::Group;
    // Children is null for anything but a group and non-null for a group, even an empty one, so
    // the loop at the end can append without a test.
    if (!group) p->Children.reset();
    else if (!p->Children) p->Children = std::make_unique<std::vector<IObjectProperties>>();
    p->ShapeName = d.Name;
    p->AltText = d.AltText;
    p->Hidden = d.Hidden;
    p->Lock = d.Locked;
    p->Print = d.Print;
    p->AutoFill = p->AutoLine = true;
    p->ShapeId = d.SourceId;
    if (topLevel) p->Anchor = d.Anchor;
    // Edges become a position and a size: left 100 and right 350 give offset 100 and width 250.
    // Converting to double before subtracting keeps far-apart edges from overflowing an integer.
    if (d.HasChildRect) {
        p->Offset = TDrawingPoint{TDrawingCoordinate::Create(d.ChildLeft), TDrawingCoordinate::Create(d.ChildTop)};
        p->Extent = TUISize::Create(double(d.ChildRight) - d.ChildLeft, double(d.ChildBottom) - d.ChildTop);
    }
    IShapeProperties shape = read && p->ShapeProperties ? p->ShapeProperties : MakeShapeProperties();
    if (!shape->ShapeOptions) shape->ShapeOptions = MakeShapeOptionList();
    shape->ShapeType = group ? 0 : d.ShapeType;
    // Flips and rotation come from the fields only when no reader made properties; otherwise those
    // already in the shape properties stand.
    if (!read) {
        shape->FlipH = d.FlipH;
        shape->FlipV = d.FlipV;
        shape->ShapeOptions->SetFixed(ShapeOption::Rotation, d.Rotation, 0);
    }
    shape->IsConnector = d.Kind == TKind::Connector;
    // A negative id means this end is not connected, while 0 counts as an id. A missing site falls
    // back to the first: id 5 with site -1 connects to site 0 of shape 5.
    if (d.StartId >= 0) shape->StartConnection = TShapeConnector::Create(d.StartId, std::max(d.StartSite, 0));
    if (d.EndId >= 0) shape->EndConnection = TShapeConnector::Create(d.EndId, std::max(d.EndSite, 0));
    // A fill or line the reader made stays; the fields speak only where it made none.
    if (!group && !p->ShapeFill) {
        // The first match wins: no fill, then a colour, then a bare fill type. Colour 0 is black
        // and valid, hence the test for >= 0.
        if (d.NoFill) p->ShapeFill = MakeShapeFill(false, MakeNoFill());
        else if (d.FillColor >= 0) p->ShapeFill = MakeShapeFill(true, MakeSolidFill(FromEscherColor(d.FillColor)));
        else if (d.FillType > 0) shape->ShapeOptions->SetValue(FillTypeOption, TShapeOptionValue(d.FillType));
    }
    if (!group && !p->ShapeLine) {
        if (d.NoLine) {
            p->ShapeLine = MakeShapeLine(false, nullptr);
        } else if (d.LineColor >= 0 || d.LineWidth >= 0 || d.LineDash > 0) {
            // One of colour, width or dash is enough to make a line, and those not given stay null
            // or unset in the style. A width beyond 32 bits is capped, so 3000000000 becomes
            // 2147483647.
            const IFillStyle fill = d.LineColor >= 0 ? MakeSolidFill(FromEscherColor(d.LineColor)) : nullptr;
            NullableInt32 width;
            if (d.LineWidth >= 0) width = NullableInt32(static_cast<int32_t>(std::min<int64_t>(d.LineWidth, INT32_MAX)));
            NullableTLineDashing dash;
            if (d.LineDash > 0) dash = NullableTLineDashing(d.LineDash);
            p->ShapeLine = MakeShapeLine(true, MakeLineStyle(fill, width, {}, {}, {}, dash, {}, {}, {}, {}));
        }
    }
    p->ShapeProperties = shape;
    // A click link already in the properties takes precedence over the address in the description.
    if (!d.Hyperlink.empty() && !p->HyperlinkClick.HasValue()) {
        auto [target, place] = TDrawingHyperlink::SplitAddress(d.Hyperlink);
        p->HyperlinkClick = TDrawingHyperlink::Create(TDrawingHyperlink::JoinAddress(target, place), {}, {}, {}, false,
                                                      true, false);
    }
    if (d.Kind == TKind::Picture) {
        // Without a usable blip no BlipFill is set here, yet the object is still described. The
        // crop stays unset unless at least one side is nonzero.
        if (const IBlip blip = BlipOf(d)) {
            NullableTDrawingRelativeRect crop;
            if (d.CropLeft != 0 || d.CropTop != 0 || d.CropRight != 0 || d.CropBottom != 0)
                crop = NullableTDrawingRelativeRect(
                    TDrawingRelativeRect::Create(d.CropLeft, d.CropTop, d.CropRight, d.CropBottom));
            p->BlipFill = MakeBlipFill(0, true, blip.get(), std::make_unique<TBlipFillStretch>(TDrawingRelativeRect{}),
                                       crop);
        }
    }
    if (d.Kind == TKind::Chart) p->Extension = std::make_unique<TXlsxObjectExtension>(u"", 1);
    if (group && !read) {
        p->ChildOffset = NullableTDrawingPoint(
            TDrawingPoint{TDrawingCoordinate::Create(d.GroupLeft), TDrawingCoordinate::Create(d.GroupTop)});
        p->ChildExtent = NullableTUISize(
            TUISize::Create(double(d.GroupRight) - d.GroupLeft, double(d.GroupBottom) - d.GroupTop));
    }
    // Order matters: Complete later pairs these children with the built records by index.
    if (group)
        for (const TDrawingObjectDesc& c : d.Children) p->Children->push_back(Describe(c, false));
    return p;
}

// What the description says beyond the object properties: the object type it asks for (text
// boxes and the simple shapes keep the types of their kind) and the text of a text box.
void Complete(TDrawingBuilder& builder, const TDrawingObjectDesc& d, TEscherContainerRecord* built,
              TFunctionCache& cache) {
    // A control keeps what its legacy shape and definition made of it.
    if (!built || builder.IsLegacyControl(built)) return;
    // For a group the object type belongs to the group's own shape, so that is looked up; a plain
    // shape is used directly.
    auto* group = dynamic_cast<TEscherSpgrContainerRecord*>(built);
    TEscherSpContainerRecord* shape = group ? FindSpContainerChild(group)
                                            : dynamic_cast<TEscherSpContainerRecord*>(built);
    if (!shape) return;
    if (TEscherClientDataRecord* data = FindClientDataChild(shape)) {
        auto* obj = dynamic_cast<TMsObj*>(data->ClientData.get());
        TxObjSubrecord* cmo = obj && obj->ObjRecord ? obj->ObjRecord->FindxSubrecord(ObjFt::Cmo) : nullptr;
        if (cmo) cmo->SetWord(4, static_cast<uint16_t>(d.ObjType));
    }
    // Paragraphs the reader made win over the plain text, which would otherwise replace them.
    const bool textBody = d.Properties && d.Properties->TextBody.Paragraphs.HasValue();
    if (!group && !textBody && d.HasText && !d.Text.empty()) builder.SetObjectText(*shape, TRichString(d.Text), nullptr);
    if (!group && d.TextLink) {
        // The link lives in the text object; a shape without one keeps no link.
        TTXO* last = nullptr;
        for (int32_t i = 0; i < shape->Children.Count(); ++i)
            if (auto* box = dynamic_cast<TEscherClientTextBoxRecord*>(shape->Children.Get(i)))
                if (auto* txo = dynamic_cast<TTXO*>(box->ClientData.get())) {
                    // Every text object found gets its own clone of the tokens, leaving the
                    // description's list intact. Structured references are queued against the last
                    // one.
                    txo->Formula = TObjFormula::CreateFromTokens(d.TextLink->Clone(true, &cache));
                    last = txo;
                }
        if (last && d.TextLinkRefs)
            builder.QueueCopiedStructRefs(*d.TextLinkRefs, *d.TextLink, *last->Formula->Tokens);
    }
    if (!group) return;
    for (size_t i = 0; i < d.Children.size(); ++i) {
        // Child 0 of a group record is the group's own shape, so description 0 pairs with record
        // 1, description 1 with record 2. This relies on the builder adding one record per child
        // in order.
        const int32_t at = static_cast<int32_t>(i) + 1;
        if (at >= group->Children.Count()) break;
        Complete(builder, d.Children[i], dynamic_cast<TEscherContainerRecord*>(group->Children.Get(at)), cache);
    }
}

} // namespace

// Only stores its arguments; the drawing and the cache are held by reference and must outlive the
// adder.
TDescribedObjectAdder::TDescribedObjectAdder(TDrawing& drawing, TFunctionCache& cache, TDrawingMLWorkbook workbook,
                                             ILegacyControls* legacy, TPendingStructRefList* pending)
    : FDrawing(drawing), FCache(cache), FWorkbook(workbook), FLegacy(legacy), FPending(pending) {}

// Defined here because the header only forward-declares TDrawingBuilder, and unique_ptr needs the
// complete type to delete it.
TDescribedObjectAdder::~TDescribedObjectAdder() = default;

void TDescribedObjectAdder::Add(const TDrawingObjectDesc& d) {
    // A drawing the builder made already (the arrows of an autofilter read before the drawing
    // part) takes the objects after its own; one a binary loader is filling takes none.
    if (!FBuilder) {
        // Leaves FBuilder null, so a later Add tests the drawing again.
        if (FDrawing.IsLoading()) return;
        FBuilder = std::make_unique<TDrawingBuilder>(FDrawing, FCache, nullptr, FWorkbook);
        FBuilder->SetLegacyControls(FLegacy);
        FBuilder->SetPendingStructRefs(FPending);
    }
    const IObjectProperties p = Describe(d, true);
    TEscherClientDataRecord* data = FBuilder->AddObject(*p, nullptr, true);
    TEscherContainerRecord* built = data ? data->Parent : nullptr;
    // For a group the client data sits in the group's own shape, so the group container is one
    // parent further up.
    if (built && d.Kind == TKind::Group) built = built->Parent;
    Complete(*FBuilder, d, built, FCache);
}

void TDescribedObjectAdder::Finish() {
    // With no object taken there is no builder, and nothing to resolve.
    if (FBuilder) FBuilder->ResolveXlsxRules();
}

void AddDescribedObjects(TDrawing& drawing, const std::vector<TDrawingObjectDesc>& objects, TFunctionCache& cache,
                         TDrawingMLWorkbook workbook, ILegacyControls* legacy, TPendingStructRefList* pending) {
    TDescribedObjectAdder adder(drawing, cache, workbook, legacy, pending);
    for (const TDrawingObjectDesc& d : objects) adder.Add(d);
    adder.Finish();
}

// Builds no records; the result carries no anchor from the description.
IObjectProperties DescribeDrawingObject(const TDrawingObjectDesc& object) { return Describe(object, false); }

} // namespace tabulo
