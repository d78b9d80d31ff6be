/*
 * Copies control definitions, either into a new definition or onto the description of a shape.
 * ApplyControlDefinition drives the second path: the name first, then the common object settings,
 * then the form control settings, and the OLE fields for entries that are not controls. The order
 * matters because both groups of settings write the linked formula and the list range, and the
 * later one wins where it has a value.
 */
#include "Source/XlsAdapter/Drawing/ControlDefinition.h"

#include "Source/XlsAdapter/Drawing/Pictures.h"
#include "Source/XlsAdapter/Drawing/ShapeProperties.h"

namespace tabulo {

// These flags are not declared in this class, so they are set in the body rather than by
// initialisers beside the fields.
TControlProperties::TControlProperties() {
    // The reader's defaults of the element's flags.
    DefaultSize = true;
    AutoFill = true;
    AutoLine = true;
    AutoPict = true;
}

IBaseImageProperties TControlProperties::CloneMembers() const {
    return std::make_shared<TControlProperties>(*this);
}

std::unique_ptr<TControlProperties> TControlProperties::CloneControl() const {
    // The downcast is unchecked and relies on Clone returning the type that CloneMembers makes. A
    // shared pointer cannot give up its object, so a second copy is made for the unique owner.
    auto copy = std::static_pointer_cast<TControlProperties>(Clone());
    return std::make_unique<TControlProperties>(*copy);
}

// The owned pointers rule out a plain member copy, so a field added to the class must be added
// here too. Null pointers stay null in the copy.
std::unique_ptr<TControlDefinition> TControlDefinition::Clone() const {
    auto copy = std::make_unique<TControlDefinition>(IsControl);
    copy->ShapeId = ShapeId;
    if (Parts) copy->Parts = Parts->Clone();
    copy->Name = Name;
    copy->ProgId = ProgId;
    copy->Link = Link;
    copy->OleUpdate = OleUpdate;
    copy->AutoLoad = AutoLoad;
    copy->ShownAsIcon = ShownAsIcon;
    if (ControlProperties) copy->ControlProperties = ControlProperties->CloneControl();
    if (FormControlProperties) copy->FormControlProperties = FormControlProperties->Clone();
    return copy;
}

int32_t ObjectKindOf(const TObjectProperties& object) {
    return object.ShapeProperties ? object.ShapeProperties->ObjectType : -1;
}

namespace {

void SetObjectKind(TObjectProperties& object, int32_t kind) {
    if (!object.ShapeProperties) object.ShapeProperties = MakeShapeProperties();
    object.ShapeProperties->ObjectType = kind;
}

} // namespace

void ApplyControlDefinition(const TControlDefinition& definition, TObjectProperties& object) {
    if (!definition.Name.empty()) object.ShapeName = definition.Name;
    if (definition.ControlProperties) ApplyControlProperties(*definition.ControlProperties, object);
    // Without form control settings, a kind that is still unknown becomes 8; a known kind is kept.
    if (definition.FormControlProperties) ApplyFormControlProperties(*definition.FormControlProperties, object);
    else if (ObjectKindOf(object) == -1) SetObjectKind(object, 8);
    if (!definition.IsControl) {
        object.OleProgId = definition.ProgId;
        object.OleLink = definition.Link;
        object.OleUpdate = definition.OleUpdate;
        object.OleAutoLoad = definition.AutoLoad;
        object.OleDisplayAsIcon = definition.ShownAsIcon;
    }
}

void ApplyControlProperties(const TControlProperties& properties, TObjectProperties& object) {
    object.OleDde = properties.Dde;
    // Without picture bytes the fill the shape already has is left alone.
    if (!properties.PictureBytes.empty()) {
        const TBlip blip(0, properties.PictureBytes, properties.PictureName, properties.PictureContentType);
        object.BlipFill = MakeBlipFill(0, false, &blip, nullptr, NullableTDrawingRelativeRect());
    }
    object.Lock = properties.Locked;
    object.DefaultSize = properties.DefaultSize;
    object.Print = properties.Print;
    object.Disabled = properties.Disabled;
    object.AutoFill = properties.AutoFill;
    object.AutoLine = properties.AutoLine;
    object.AutoPict = properties.AutoPict;
    object.Macro = properties.Macro;
    object.AltText = properties.AltText;
    object.LinkedFormula = properties.LinkedCell;
    // No list is created here, so the range is copied only if the shape already has one.
    if (object.ComboBox) object.ComboBox->ListFillRange = properties.ListFillRange;
    // Replaces an anchor the shape already has; a shape with an empty anchor does not gain one.
    if (properties.HasAnchor && !object.Anchor.IsEmpty()) object.Anchor = properties.Anchor;
}

void ApplyFormControlProperties(const TFormControlProperties& properties, TObjectProperties& object) {
    if (ObjectKindOf(object) == -1) SetObjectKind(object, properties.ObjectType);
    TScrollBarData& scroll = object.ScrollBar;
    // All five at zero is taken as scroll data not yet set up. This has to come before the copying
    // below, which then overrides the defaults.
    if (scroll.Min == 0 && scroll.Max == 0 && scroll.Incr == 0 && scroll.Page == 0 && scroll.Dx == 0)
        scroll.InitDefault();
    if (!object.TextProperties) object.TextProperties = std::make_unique<TObjectTextProperties>();
    object.EnsureComboBox();
    TComboBoxProperties& list = *object.ComboBox;
    // From here a negative number means not given and leaves the target as it is, while 0 is a
    // real value: a Checked of 0 is copied.
    if (properties.DropLines >= 0) list.DropLines = properties.DropLines;
    if (properties.Checked >= 0) object.CheckboxState = properties.Checked;
    if (properties.Dx >= 0) scroll.Dx = properties.Dx;
    if (properties.Page >= 0) scroll.Page = properties.Page;
    if (properties.Sel >= 0) list.SelectedIndex = properties.Sel;
    if (properties.Val >= 0) scroll.Value = properties.Val;
    if (!properties.FmlaLink.empty()) object.LinkedFormula = properties.FmlaLink;
    if (!properties.FmlaRange.empty()) list.ListFillRange = properties.FmlaRange;
    if (properties.Horiz) scroll.Horizontal = true;
    // Inc, Min, Max and the other fields copied from here on have no mark for not given, so they
    // overwrite the target even when they hold their defaults.
    scroll.Incr = properties.Inc;
    object.TextProperties->LockText = properties.LockText;
    scroll.Min = properties.Min;
    scroll.Max = properties.Max;
    list.MultiSelection = properties.MultiSel;
    object.Is3D = properties.ThreeD;
    list.SelectionType = properties.SelType;
}

} // namespace tabulo
