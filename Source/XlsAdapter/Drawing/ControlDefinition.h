#pragma once
// What a package sheet says about its form controls and embedded objects beside their drawing
// shapes: one definition per entry of the sheet's control and embedded-object lists, keyed by the
// shape id, with the object's own settings and, for form controls, the settings of their
// control-properties part. When the shape with that id is built, the definition is copied onto
// the shape's description.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Source/XlsAdapter/Drawing/ClientAnchor.h"
#include "Source/XlsAdapter/Drawing/ObjectProperties.h"
#include "Source/XlsAdapter/Model/KeptParts.h"

namespace tabulo {

// Where a formula text of a control was read: the part, the element and attribute that hold it
// (no attribute for an element's text) and the line and column of the element's tag; an empty
// part where unknown. A formula that does not read is told there.
struct TFormulaSource {
    std::u16string Part, Element, Attribute;
    int64_t Line = -1, Column = -1;
};

// The sources of a control's linked cell (or text link), its input range and its macro.
struct TControlFormulaSources {
    TFormulaSource Link, Range, Macro;
};

// The settings of a controlPr or objectPr element: the common object flags, the picture, and the
// anchor.
class TControlProperties final : public TBaseImageProperties {
public:
    TControlProperties();

    std::vector<uint8_t> PictureBytes;
    std::u16string PictureContentType;
    std::u16string PictureName;
    std::u16string AltText;
    // Clipboard format; "pict" when the element gives none.
    std::u16string Cf = u"pict";
    std::u16string ListFillRange;
    std::u16string LinkedCell;
    bool Locked = true;
    bool RecalcAlways = false;
    bool UiObject = false;
    bool Dde = false;
    bool HasAnchor = false;
    TClientAnchor Anchor = TClientAnchor::CreateEmpty();
    // The element's place, for LinkedCell, ListFillRange and Macro.
    TControlFormulaSources Sources;

    IBaseImageProperties CloneMembers() const override;
    std::unique_ptr<TControlProperties> CloneControl() const;
};

// The settings of a formControlPr element. Negative numbers and empty texts are "not given".
class TFormControlProperties final {
public:
    int32_t ObjectType = -1;
    int32_t DropLines = -1;
    int32_t Checked = -1;
    int32_t Dx = -1;
    bool Horiz = false;
    int32_t Inc = 1;
    bool LockText = false;
    int32_t Max = 0;
    int32_t Min = 0;
    std::vector<bool> MultiSel;
    bool ThreeD = true;
    int32_t Page = -1;
    int32_t Sel = -1;
    int32_t Val = -1;
    std::u16string FmlaLink;
    std::u16string FmlaRange;
    int32_t SelType = 0;
    // The element's place, for FmlaLink and FmlaRange.
    TControlFormulaSources Sources;

    std::unique_ptr<TFormControlProperties> Clone() const { return std::make_unique<TFormControlProperties>(*this); }
};

class TControlDefinition final {
public:
    explicit TControlDefinition(bool isControl) : IsControl(isControl) {}

    const bool IsControl;
    int32_t ShapeId = -1;
    // The parts an embedded object or ActiveX control brings (its related part and the parts below
    // it); null for form controls.
    std::unique_ptr<TPartsAndRelationships> Parts;
    std::u16string Name;
    std::u16string ProgId;
    std::u16string Link;
    std::u16string OleUpdate;
    bool AutoLoad = false;
    bool ShownAsIcon = false;
    std::unique_ptr<TControlProperties> ControlProperties;
    std::unique_ptr<TFormControlProperties> FormControlProperties;

    // Every field, the owned objects copied.
    std::unique_ptr<TControlDefinition> Clone() const;
};

// The definitions of one sheet by shape id; it owns them.
using TControlDefinitions = std::map<int32_t, std::unique_ptr<TControlDefinition>>;

// Copies a definition onto the description of the shape that has its id.
void ApplyControlDefinition(const TControlDefinition& definition, TObjectProperties& object);
void ApplyControlProperties(const TControlProperties& properties, TObjectProperties& object);
void ApplyFormControlProperties(const TFormControlProperties& properties, TObjectProperties& object);

// The object kind of a shape description (-1 while unknown).
int32_t ObjectKindOf(const TObjectProperties& object);

} // namespace tabulo
