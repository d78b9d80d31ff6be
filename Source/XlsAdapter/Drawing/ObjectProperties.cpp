/*
 * Implements copying, comparison and default values for the property objects that describe
 * pictures, shapes, controls and comments, plus a list that records the ids of copied shapes.
 * Clone works in layers: the virtual CloneMembers makes an object of the concrete class, then each
 * class on the way down replaces what must not be shared with the source. EqualProperties also
 * starts at the base, whose exact type check is what allows the derived overrides to cast the
 * other object. A field added to a class therefore has to be considered in both chains.
 */
#include "Source/XlsAdapter/Drawing/ObjectProperties.h"

#include <algorithm>
#include <typeinfo>

#include "Source/Core/Foundation/Checked.h"
#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/Hash.h"
#include "Source/Core/Foundation/NumberText.h"
#include "Source/Core/Values/DrawingColor.h"

namespace tabulo {

// ---- helpers ----

bool TObjectTextProperties::Same(const TObjectTextProperties* a, const TObjectTextProperties* b) {
    // With a null on either side the two are the same only if both are null.
    if (!a || !b) return a == b;
    return a->LockText == b->LockText && a->HorizontalAlignment == b->HorizontalAlignment &&
           a->VerticalAlignment == b->VerticalAlignment && a->TextRotation == b->TextRotation;
}

// The two numberings differ, so a code cannot simply be cast: 1 becomes 3, 2 becomes 1 and 3
// becomes 2. Other codes give 0.
int32_t TObjectTextProperties::RotationFromTxo(int32_t code) {
    switch (code) {
    case 1: return 3;
    case 2: return 1;
    case 3: return 2;
    default: return 0;
    }
}

// The index is narrowed to a signed byte before hashing, so 255 hashes as -1 and indexes 256 apart
// collide, which a hash may do.
int32_t TShapeEffects::GetHashCode() const {
    return HashCoder::GetHash(static_cast<int32_t>(static_cast<int8_t>(Index)), Color.GetHashCode());
}

IShapeEffects MakeShapeEffects(int32_t index, TDrawingColor color) {
    return std::make_shared<TShapeEffects>(index, std::move(color));
}

namespace {

IFillStyle CloneFill(const IFillStyle& fill) { return fill ? fill->CloneObject() : nullptr; }

// The cast is unchecked: the caller must already know the concrete type, here from the
// CloneMembers override that made the object.
template <typename T> std::shared_ptr<T> Downcast(IBaseImageProperties p) {
    return std::static_pointer_cast<T>(std::move(p));
}

// Moves both corners by the same delta in rows and columns, so the spanned cell count stays: rows
// 2 to 5 with delta 1 become 3 to 6. The other anchor fields are copied unchanged.
TClientAnchor ShiftAnchor(const TClientAnchor& anchor, int32_t delta) {
    TClientAnchor a = anchor;
    a.Row1 = CheckedAdd(a.Row1, delta);
    a.Col1 = CheckedAdd(a.Col1, delta);
    a.Row2 = CheckedAdd(a.Row2, delta);
    a.Col2 = CheckedAdd(a.Col2, delta);
    return a;
}

} // namespace

// ---- text bodies ----

TTxPr TTxPr::Copy() const {
    TTxPr copy;
    if (BodyPr.IsSet()) copy.BodyPr = BodyPr;
    copy.Extra = Extra;
    copy.Paragraphs = Paragraphs;
    return copy;
}

bool TTxPr::Equals(const TTxPr& other) const {
    // Body properties are compared by their XML text if the other side has them set; otherwise
    // this side must be unset too.
    const bool bodies = other.BodyPr.IsSet() ? BodyPr.Xml == other.BodyPr.Xml : !BodyPr.IsSet();
    return bodies && Extra == other.Extra && Paragraphs.Equal(other.Paragraphs);
}

// ---- base ----

IBaseImageProperties TBaseImageProperties::Clone() const {
    // CloneMembers is virtual, so the copy has the class of the source even though this code sits
    // in the base. The derived Clone methods rely on that when they downcast the result.
    IBaseImageProperties copy = CloneMembers();
    copy->AssignCropArea(FCropArea);
    // The copy gets its own fill. The const cast only touches the clone just made, and the static
    // cast needs the clone of a TBlipFill to be a TBlipFill again.
    if (BlipFill) copy->BlipFill = std::static_pointer_cast<TBlipFill>(std::const_pointer_cast<TFillStyle>(CloneFill(BlipFill)));
    return copy;
}

bool TBaseImageProperties::EqualProperties(const TBaseImageProperties* other) const {
    // The classes must match exactly; a comment never equals a plain object, although it derives
    // from one. Overrides must call this first, since their static casts depend on it.
    if (!other || typeid(*other) != typeid(*this)) return false;
    return FileName == other->FileName && FCropArea.Equals(other->FCropArea) &&
           TransparentColor == other->TransparentColor && Contrast == other->Contrast &&
           Brightness == other->Brightness && Gamma == other->Gamma && Lock == other->Lock && Print == other->Print &&
           Published == other->Published && Macro == other->Macro && PreferRelativeSize == other->PreferRelativeSize &&
           LockAspectRatio == other->LockAspectRatio && BiLevel == other->BiLevel && Grayscale == other->Grayscale;
}

// ---- header and footer pictures ----

IBaseImageProperties THeaderOrFooterImageProperties::CloneMembers() const {
    return std::make_shared<THeaderOrFooterImageProperties>(*this);
}

IBaseImageProperties THeaderOrFooterImageProperties::Clone() const {
    auto copy = Downcast<THeaderOrFooterImageProperties>(TBaseImageProperties::Clone());
    copy->Anchor = Anchor;
    return copy;
}

bool THeaderOrFooterImageProperties::EqualProperties(const TBaseImageProperties* other) const {
    // The cast is reached only after the base call has confirmed the type.
    return TBaseImageProperties::EqualProperties(other) &&
           Anchor.Equals(static_cast<const THeaderOrFooterImageProperties*>(other)->Anchor);
}

IHeaderOrFooterImageProperties MakeHeaderOrFooterImageProperties() {
    return std::make_shared<THeaderOrFooterImageProperties>();
}

// ---- anchored pictures ----

TImageProperties::TImageProperties(const TClientAnchor& anchor, std::u16string fileName, std::u16string shapeName)
    : Anchor(anchor), ShapeName(std::move(shapeName)) {
    // FileName and FIsImage belong to the base class, so they cannot be set in the initializer
    // list.
    FileName = std::move(fileName);
    FIsImage = true;
}

IBaseImageProperties TImageProperties::CloneMembers() const {
    return std::shared_ptr<TImageProperties>(new TImageProperties(*this));
}

IBaseImageProperties TImageProperties::Clone() const {
    auto copy = Downcast<TImageProperties>(TBaseImageProperties::Clone());
    // Anchors are values here: the copy already owns its own.
    if (ShapeProperties) copy->ShapeProperties = ShapeProperties->Clone();
    return copy;
}

// ShapeProperties takes no part in the comparison, although Clone copies it.
bool TImageProperties::EqualProperties(const TBaseImageProperties* other) const {
    if (!TBaseImageProperties::EqualProperties(other)) return false;
    const auto* o = static_cast<const TImageProperties*>(other);
    return Anchor.Equals(o->Anchor) && ShapeName == o->ShapeName && AltText == o->AltText && Title == o->Title;
}

// Changes this object in place and returns it for chaining; CopyIncRowCol is the variant that
// leaves the source alone.
TImageProperties& TImageProperties::IncRowCol() {
    Anchor = ShiftAnchor(Anchor, 1);
    return *this;
}

TImageProperties& TImageProperties::DecRowCol() {
    Anchor = ShiftAnchor(Anchor, -1);
    return *this;
}

IImageProperties TImageProperties::CopyIncRowCol() const {
    // Clone is virtual, so shifting a shape or a comment returns a full object of that class, not
    // just its picture part.
    auto copy = Downcast<TImageProperties>(Clone());
    copy->IncRowCol();
    return copy;
}

IImageProperties TImageProperties::CopyDecRowCol() const {
    auto copy = Downcast<TImageProperties>(Clone());
    copy->DecRowCol();
    return copy;
}

IImageProperties MakeImageProperties(const TClientAnchor& anchor, std::u16string fileName) {
    return std::make_shared<TImageProperties>(anchor, std::move(fileName));
}

// ---- objects ----

TObjectProperties::TObjectProperties()
    : TextProperties(std::make_unique<TObjectTextProperties>()),
      Children(std::make_unique<std::vector<IObjectProperties>>()) {
    LockAspectRatio = false;
}

TObjectProperties::TObjectProperties(const TClientAnchor& anchor, std::u16string shapeName)
    : TImageProperties(anchor, std::u16string(), std::move(shapeName)) {
    // The base constructor has just marked the object as an image, so the mark is taken back here.
    // Unlike the default constructor, this one does not create TextProperties or Children itself,
    // and the copy and compare code accepts null for them.
    FIsImage = false;
    LockAspectRatio = false;
}

TObjectProperties::~TObjectProperties() = default;

// The unused int sets this apart from an ordinary copy constructor, because it copies only part of
// the object. TextProperties, EffectStyle, Extension, ComboBox and Children are left out and
// filled in by CompleteClone. A new member must be added here or there, or clones lose its value.
TObjectProperties::TObjectProperties(const TObjectProperties& other, int)
    : TImageProperties(other), AutoSize(other.AutoSize), Hidden(other.Hidden), CheckboxState(other.CheckboxState),
      LinkedFormula(other.LinkedFormula), Camera(other.Camera), Is3D(other.Is3D), ShapeId(other.ShapeId),
      ShapeFill(other.ShapeFill), SecondFill(other.SecondFill), ShapeLine(other.ShapeLine),
      OleDisplayAsIcon(other.OleDisplayAsIcon), OleProgId(other.OleProgId), OleLink(other.OleLink),
      OleUpdate(other.OleUpdate), OleAutoLoad(other.OleAutoLoad), OleDde(other.OleDde),
      TextBody(other.TextBody), HyperlinkClick(other.HyperlinkClick), HyperlinkHover(other.HyperlinkHover),
      ShapeEffects(other.ShapeEffects),
      CompatibilityXml(other.CompatibilityXml), ScrollBar(other.ScrollBar), Offset(other.Offset),
      Extent(other.Extent), ChildOffset(other.ChildOffset), ChildExtent(other.ChildExtent),
      LegacyShapeId(other.LegacyShapeId), Consumed(other.Consumed) {}

IBaseImageProperties TObjectProperties::CloneMembers() const {
    return std::shared_ptr<TObjectProperties>(new TObjectProperties(*this, 0));
}

// Second half of a deep copy, shared by the Clone methods of objects and comments. It expects a
// copy fresh from CloneMembers.
void TObjectProperties::CompleteClone(TObjectProperties& copy) const {
    // Owned objects are never shared with the source: CloneMembers left them null.
    if (TextProperties) copy.TextProperties = TextProperties->Clone();
    // The tagged constructor copied the pointers to the fills, line and effects, so up to here
    // both objects refer to the same ones; the clones end that sharing.
    if (ShapeFill) copy.ShapeFill = ShapeFill->Clone();
    if (SecondFill) copy.SecondFill = SecondFill->Clone();
    if (ShapeLine) copy.ShapeLine = ShapeLine->Clone();
    if (ShapeEffects) copy.ShapeEffects = ShapeEffects->Clone();
    if (EffectStyle) copy.EffectStyle = EffectStyle->Clone();
    if (Extension) copy.Extension = Extension->CloneExtension();
    if (ComboBox) copy.ComboBox = ComboBox->Clone();
    copy.TextBody = TextBody.Copy();
    copy.HyperlinkClick = HyperlinkClick.Copy();
    copy.HyperlinkHover = HyperlinkHover.Copy();
    // Child objects are cloned recursively through their own virtual Clone. Null entries are kept
    // so that positions match the source, and a null list stays null.
    if (Children) {
        copy.Children = std::make_unique<std::vector<IObjectProperties>>();
        copy.Children->reserve(Children->size());
        for (const IObjectProperties& child : *Children)
            copy.Children->push_back(child ? Downcast<TObjectProperties>(child->Clone()) : nullptr);
    }
}

IBaseImageProperties TObjectProperties::Clone() const {
    // The picture layer comes first, as it creates the copy that CompleteClone then fills.
    auto copy = Downcast<TObjectProperties>(TImageProperties::Clone());
    CompleteClone(*copy);
    return copy;
}

bool TObjectProperties::EqualProperties(const TBaseImageProperties* other) const {
    // This call also rejects null and objects of another class, so the cast below may rely on the
    // type.
    if (!TImageProperties::EqualProperties(other)) return false;
    const auto* o = static_cast<const TObjectProperties*>(other);
    return TObjectTextProperties::Same(TextProperties.get(), o->TextProperties.get()) && AutoSize == o->AutoSize &&
           InterfaceEquals(ShapeFill, o->ShapeFill) && InterfaceEquals(SecondFill, o->SecondFill) &&
           InterfaceEquals(ShapeLine, o->ShapeLine) && InterfaceEquals(ShapeEffects, o->ShapeEffects) &&
           EffectStyle.get() == o->EffectStyle.get() && HyperlinkClick == o->HyperlinkClick &&
           HyperlinkHover == o->HyperlinkHover && TextBody.Equals(o->TextBody) && Hidden == o->Hidden &&
           Is3D == o->Is3D;
}

// Fills point in both cases. The result tells whether the child offset was set explicitly or
// Offset stands in for it.
bool TObjectProperties::GetChildOffset(TDrawingPoint& point) const {
    if (ChildOffset.HasValue()) {
        point = ChildOffset.Value();
        return true;
    }
    point = Offset;
    return false;
}

// Follows the same rule as GetChildOffset, with Extent as the fallback.
bool TObjectProperties::GetChildExtent(TUISize& size) const {
    if (ChildExtent.HasValue()) {
        size = ChildExtent.Value();
        return true;
    }
    size = Extent;
    return false;
}

// A body without paragraphs gives an empty string. Otherwise the shape's font goes along with the
// paragraphs, or null if there are no shape properties.
TRichString TObjectProperties::GetText(IDrawingTextWorkbook* workbook) const {
    if (TextBody.Paragraphs.ParagraphCount() == 0) return TRichString();
    return DrawingTextToRichString(TextBody.Paragraphs, workbook, ShapeProperties ? ShapeProperties->Font.get() : nullptr);
}

// An existing combo box is kept, so repeated calls do not reset its values.
void TObjectProperties::EnsureComboBox() {
    if (!ComboBox) ComboBox = std::make_unique<TComboBoxProperties>();
}

IObjectProperties MakeObjectProperties() { return std::make_shared<TObjectProperties>(); }

IObjectProperties MakeObjectPropertiesForAnchor(const TClientAnchor& anchor, std::u16string shapeName) {
    return std::make_shared<TObjectProperties>(anchor, std::move(shapeName));
}

// ---- comments ----

IBaseImageProperties TCommentProperties::CloneMembers() const {
    return std::shared_ptr<TCommentProperties>(new TCommentProperties(*this, 0));
}

IBaseImageProperties TCommentProperties::Clone() const {
    // The parent's deep copy, made on an object of this class.
    auto copy = Downcast<TCommentProperties>(TImageProperties::Clone());
    CompleteClone(*copy);
    return copy;
}

// Null is replaced by default text properties, so a comment never ends up without them through
// this call.
void TCommentProperties::SetTextProperties(std::unique_ptr<TObjectTextProperties> properties) {
    TextProperties = properties ? std::move(properties) : std::make_unique<TObjectTextProperties>();
}

ICommentProperties MakeCommentProperties() { return std::make_shared<TCommentProperties>(); }

// Builds the box for a new comment, hidden and placed to the right of its cell.
ICommentProperties CreateStandardCommentProperties(int32_t row, int32_t col, ICommentBoxWorkbook& workbook) {
    int32_t top = row, left = col, bottom = row, right = col;
    // If the cell is not merged, the range is set back to the single cell, whatever the call left
    // in the four variables.
    if (!workbook.GetCellMergedRange(row, col, top, left, bottom, right)) {
        top = bottom = row;
        left = right = col;
    }
    constexpr int32_t InfoBackground = 21;
    auto box = MakeCommentProperties();
    box->ShapeFill = MakeShapeFill(true, MakeSolidFill(TDrawingColor::FromSystem(InfoBackground)));
    box->ShapeLine = MakeShapeLine(true, MakeLineStyle(nullptr));
    // The width of the merged range is added so that the box starts past it: column 3 merged
    // through 5 gives 6, an unmerged column 3 gives 4.
    const int32_t firstCol = CheckedAdd(CheckedAdd(col, CheckedSub(right, left)), 1);
    box->Anchor = TClientAnchor::CreateFromSize(3, row - 1, 8, firstCol, 14, 75, 130, workbook.CommentBoxSizes());
    box->Hidden = true;
    // Lock, Print and AutoLine stand for the bits 0x0001, 0x0010 and 0x4000 of the OBJ flags,
    // together 0x4011, which is what the comment template holds.
    box->Lock = box->Print = box->AutoLine = true;
    box->AutoSize = box->Is3D = box->LockAspectRatio = box->AutoPict = box->AutoFill = false;
    box->DefaultSize = box->Disabled = box->Published = box->PreferRelativeSize = false;
    box->Grayscale = box->BiLevel = false;
    box->Contrast = 65536;
    box->Brightness = box->Gamma = 0;
    box->TransparentColor = -1;
    box->AssignCropArea(TCropArea::Zero());
    return box;
}

// ---- object lists ----

TExcelObjectList::TExcelObjectList(bool trackCopies, int32_t currentCopy) : CurrentCopy(currentCopy) {
    // The list of finished copies exists only if tracking was asked for.
    if (trackCopies) CopiedShapeIds = std::make_unique<std::vector<std::vector<int64_t>>>();
}

void TExcelObjectList::Reverse() { std::reverse(Items.begin(), Items.end()); }

// Collects shape ids per copy. Copy numbers must stay the same or rise by one from call to call.
// Starting at copy 0, the calls (0, 10), (0, 11) and (1, 20) leave {10, 11} in CopiedShapeIds and
// 20 in CurrentShapeIds. The ids of the latest copy stay in CurrentShapeIds until the next copy
// begins.
void TExcelObjectList::AddCopiedShape(int32_t copyNumber, int64_t shapeId) {
    if (!TracksCopies()) return;
    if (copyNumber == CurrentCopy) {
        CurrentShapeIds.push_back(shapeId);
        return;
    }
    if (copyNumber == CheckedAdd(CurrentCopy, 1)) {
        CopiedShapeIds->push_back(std::move(CurrentShapeIds));
        // A moved-from vector has no guaranteed content, so it is cleared before the new copy's
        // ids go in.
        CurrentShapeIds.clear();
        CurrentCopy = copyNumber;
        CurrentShapeIds.push_back(shapeId);
        return;
    }
    // Reached when a copy number goes back or skips one, which would put ids under the wrong copy.
    TbuMessages::RaiseError(TTbuErr::InternalError);
}

} // namespace tabulo
