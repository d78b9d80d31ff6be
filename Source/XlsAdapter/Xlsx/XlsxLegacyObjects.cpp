#include "Source/XlsAdapter/Xlsx/XlsxLegacyObjects.h"

#include <cstdint>

#include "Source/XlsAdapter/Drawing/Drawing.h"
#include "Source/XlsAdapter/Drawing/DrawingBuilders.h"
#include "Source/XlsAdapter/Drawing/ShapeProperties.h"
#include "Source/XlsAdapter/Drawing/SheetAnchorSizes.h"
#include "Source/XlsAdapter/Model/Sheet.h"
#include "Source/XlsAdapter/Model/WorkbookGlobals.h"
#include "Source/XlsAdapter/Xlsx/OpenXmlReader.h"

namespace tabulo {

int32_t LegacyShapeNumber(const std::u16string& id) {
    if (id.size() < 3 || id[0] != u'\0' || id[1] != u's' || id.size() > 12) return -1;
    int64_t n = 0;
    for (size_t i = 2; i < id.size(); ++i) {
        if (id[i] < u'0' || id[i] > u'9') return -1;
        n = n * 10 + (id[i] - u'0');
    }
    return n <= INT32_MAX ? static_cast<int32_t>(n) : -1;
}

namespace {

const TControlDefinition* DefinitionOf(const TControlDefinitions& definitions, int32_t number) {
    const auto found = number >= 0 ? definitions.find(number) : definitions.end();
    return found != definitions.end() ? found->second.get() : nullptr;
}

// The definition copied onto the object; for an object of kind 8 it tells an ActiveX control from
// an embedded object.
void ApplyDefinition(const TControlDefinition* definition, TObjectProperties& p) {
    if (!definition) return;
    ApplyControlDefinition(*definition, p);
    if (ObjectKindOf(p) == 8) {
        p.ShapeProperties->IsControl = definition->IsControl;
        p.ShapeProperties->IsEmbeddedObject = !definition->IsControl;
    }
}

// What the drawing object takes over from the VML shape it stands for: its place, name, text
// settings, fill and line, and what makes it the control it is (kind, links, values, visibility:
// Excel hides the drawing's stand-in, while the VML shape says whether the control shows). A
// definition, copied on afterwards, has the last word where it says something.
void MergeLegacyShape(const TObjectProperties& shape, TObjectProperties& p) {
    // The VML reader places shapes 1-based, the drawing stores them 0-based.
    if (!shape.Anchor.IsEmpty()) p.Anchor = shape.Anchor.CopyDecRowCol();
    if (shape.TextProperties) p.TextProperties = std::make_unique<TObjectTextProperties>(*shape.TextProperties);
    if (!shape.ShapeName.empty()) p.ShapeName = shape.ShapeName;
    if (shape.ShapeFill) p.ShapeFill = shape.ShapeFill;
    if (shape.ShapeLine) p.ShapeLine = shape.ShapeLine;
    p.ShapeProperties->ObjectType = ObjectKindOf(shape);
    p.ShapeProperties->IsControl = shape.ShapeProperties && shape.ShapeProperties->IsControl;
    if (!p.TextBody.Paragraphs.HasValue() && shape.TextBody.Paragraphs.HasValue()) p.TextBody = shape.TextBody;
    p.Hidden = shape.Hidden;
    p.Lock = shape.Lock;
    p.Print = shape.Print;
    p.Disabled = shape.Disabled;
    p.DefaultSize = shape.DefaultSize;
    p.AutoFill = shape.AutoFill;
    p.AutoLine = shape.AutoLine;
    p.AutoPict = shape.AutoPict;
    p.LinkedFormula = shape.LinkedFormula;
    p.Macro = shape.Macro;
    p.CheckboxState = shape.CheckboxState;
    p.ScrollBar = shape.ScrollBar;
    p.Is3D = shape.Is3D;
    p.ComboBox = shape.ComboBox ? shape.ComboBox->Clone() : nullptr;
}

// What notes a control's formula that does not parse where its text was read: the formula takes
// the text of the definition's control-properties part over that of its controlPr, and that over
// the VML shape's (as ApplyControlDefinition and MergeLegacyShape give them), so the first source
// whose text it is names the place.
TDrawingBuilder::TUnreadFormula UnreadFormulaNotes(const TControlDefinition* definition,
                                                   const TControlFormulaSources* shape,
                                                   TUnusableValues* into) {
    if (!into) return {};
    return [=](TDrawingBuilder::TControlFormula which, std::u16string_view text) {
        using F = TDrawingBuilder::TControlFormula;
        const TFormControlProperties* form = definition ? definition->FormControlProperties.get() : nullptr;
        const TControlProperties* control = definition ? definition->ControlProperties.get() : nullptr;
        const TFormulaSource* source = nullptr;
        if (which == F::Link) {
            if (form && form->FmlaLink == text)
                source = &form->Sources.Link;
            else if (control && control->LinkedCell == text)
                source = &control->Sources.Link;
            else if (shape)
                source = &shape->Link;
        } else if (which == F::Range) {
            if (form && form->FmlaRange == text)
                source = &form->Sources.Range;
            else if (control && control->ListFillRange == text)
                source = &control->Sources.Range;
            else if (shape)
                source = &shape->Range;
        } else {
            if (control && control->Macro == text)
                source = &control->Sources.Macro;
            else if (shape)
                source = &shape->Macro;
        }
        const TFormulaSource none;
        if (!source) source = &none;
        into->Add(source->Part, source->Element, source->Attribute, text, source->Line, source->Column,
                  TUnusableWhy::Type);
    };
}

} // namespace

bool TXlsxLegacyControls::AddAsControl(TDrawingBuilder& builder, const TObjectProperties& props,
                                       TEscherContainerRecord* parentGroup) {
    int32_t number = -1;
    if (!props.LegacyShapeId.empty()) number = LegacyShapeNumber(props.LegacyShapeId);
    else if (DefinitionOf(FDefinitions, props.ShapeId)) number = props.ShapeId;
    if (number < 0) return false;
    IObjectProperties shape;
    // A shape another drawing object took over already is not there any more.
    const bool hasShape = FShapes.TryGetByShapeNumber(number, shape) && shape && !shape->Consumed;
    const TControlDefinition* definition = DefinitionOf(FDefinitions, number);
    if (!hasShape && !definition) return false;
    auto p = std::static_pointer_cast<TObjectProperties>(props.Clone());
    if (!p->ShapeProperties) p->ShapeProperties = MakeShapeProperties();
    // The drawing describes the shape it draws, not the control kind.
    p->ShapeProperties->ObjectType = -1;
    if (hasShape) {
        FShapes.Claim(number);
        MergeLegacyShape(*shape, *p);
    }
    ApplyDefinition(definition, *p);
    builder.SetPendingStructRefs(FPending);
    builder.AddFormControl(
        *p, definition ? definition->Parts.get() : nullptr, FFormulas, FSheetIndex, parentGroup,
        UnreadFormulaNotes(definition, hasShape ? FShapes.SourcesOf(shape.get()) : nullptr, FUnread));
    return true;
}

void AddLegacyObjects(TSheet& sheet, TWorkbookGlobals& globals, const std::vector<IObjectProperties>& objects,
                      const TControlDefinitions& definitions, IFormulaWorkbook* formulas, int32_t sheetIndex,
                      TPendingStructRefList* pending, const TObjPropLoader* shapes, TUnusableValues* unread) {
    if (objects.empty() || !sheet.Drawing) return;
    TSheetAnchorSizes sizes(sheet);
    TDrawingBuilder builder(*sheet.Drawing, globals.FunctionCache, &sizes);
    builder.SetPendingStructRefs(pending);
    for (const IObjectProperties& read : objects) {
        if (!read) continue;
        auto p = std::static_pointer_cast<TObjectProperties>(read->Clone());
        // The VML reader places objects 1-based, the drawing stores them 0-based.
        if (!p->Anchor.IsEmpty()) p->DecRowCol();
        const TControlDefinition* definition = DefinitionOf(definitions, LegacyShapeNumber(p->LegacyShapeId));
        ApplyDefinition(definition, *p);
        builder.AddFormControl(
            *p, definition ? definition->Parts.get() : nullptr, formulas, sheetIndex, nullptr,
            UnreadFormulaNotes(definition, shapes ? shapes->SourcesOf(read.get()) : nullptr, unread));
    }
}

void AddHeaderFooterPicture(TSheet& sheet, TWorkbookGlobals& globals, int32_t section, int32_t pageKind,
                            const THeaderOrFooterImageProperties& properties, TXlsImgType kind,
                            std::vector<uint8_t> bytes) {
    if (!sheet.HeaderImages || kind == TXlsImgType::Unknown || bytes.empty()) return;
    TDrawingBuilder builder(*sheet.HeaderImages, globals.FunctionCache);
    builder.SetHeaderFooterImage(section, pageKind, properties, kind, std::move(bytes));
}

} // namespace tabulo
