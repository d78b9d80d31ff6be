// Pictures and drawing objects of the active sheet by 1-based index, name, shape id or object path.
// Objects are the client anchors of the sheet's drawing in their order (a group is one object);
// pictures are the shapes whose property table holds a picture, in the drawing's picture order.
#include <algorithm>

#include "Source/Core/Foundation/Errors.h"
#include "Source/XlsAdapter/Drawing/BinaryObjectProperties.h"
#include "Source/XlsAdapter/Drawing/Drawing.h"
#include "Source/XlsAdapter/Drawing/DrawingBuilders.h"
#include "Source/XlsAdapter/Drawing/EscherAnchors.h"
#include "Source/XlsAdapter/Drawing/EscherCaches.h"
#include "Source/XlsAdapter/Drawing/EscherGroupRecords.h"
#include "Source/XlsAdapter/Drawing/EscherOpt.h"
#include "Source/XlsAdapter/Drawing/EscherShapes.h"
#include "Source/XlsAdapter/Drawing/MsObj.h"
#include "Source/XlsAdapter/Drawing/ObjRecord.h"
#include "Source/XlsAdapter/Formulas/FormulaTextOutput.h"
#include "Source/Core/Foundation/AsciiText.h"
#include "Source/XlsAdapter/Drawing/SheetAnchorSizes.h"
#include "Source/XlsAdapter/Model/Notes.h"
#include "Source/XlsAdapter/Model/Sheet.h"
#include "Source/XlsAdapter/Model/WorkbookGlobals.h"
#include "Source/XlsAdapter/WorkbookFile/XlsFile.h"

namespace tabulo {

namespace {

// These two numbers tell CheckRange which parameter to report, so an error says whether a picture
// index or an object index was out of range.
constexpr int32_t ParamImageIndex = 6;
constexpr int32_t ParamObjectIndex = 7;

// The sheet's drawing when it holds objects (null otherwise), without creating one.
TDrawing* LoadedDrawing(const TSheet& sheet) {
    TDrawing* d = sheet.Drawing.IfCreated();
    // A drawing may exist without a root or an anchor list. Such a drawing counts as holding no
    // objects, so code that gets a non-null result can use Context.Anchors without a test of its
    // own.
    return d && d->Root() && d->Context.Anchors ? d : nullptr;
}

// Operations on objects need a drawing: adapter error 20 without one.
TDrawing& RequiredDrawing(const TSheet& sheet) {
    TDrawing* d = LoadedDrawing(sheet);
    // The reference below is taken from a pointer that is null here, so this relies on RaiseError
    // not returning.
    if (!d) XlsMessages::RaiseError(TXlsErr::ErrorLoadingEscher);
    return *d;
}

// A path that names the object itself, so that the index does not count.
bool IsFullPath(std::u16string_view path) {
    // One of the three marks anywhere in the path is enough. An empty path, or one without a mark,
    // still depends on the index, which must then be in range.
    return path.find_first_of(u"\\@|") != std::u16string_view::npos;
}

// index0 counts from 0 and is not checked here, so callers check the range first. The result is
// null when the root is not a container.
TEscherContainerRecord* RootOfObject(TDrawing& drawing, int32_t index0) {
    return dynamic_cast<TEscherContainerRecord*>(drawing.Context.Anchors->Items(index0)->FindRoot());
}

// The 0-based object whose root is root; -1 when none.
int32_t ObjectIndexOfRoot(TDrawing& drawing, const TEscherRecord* root) {
    // Roots are compared by identity, so root must come from this same drawing.
    TEscherAnchorCache& anchors = *drawing.Context.Anchors;
    for (int32_t i = 0; i < anchors.Count(); ++i)
        if (anchors.Items(i)->FindRoot() == root) return i;
    return -1;
}

// A copy of the shape tree with every anchor one row and column further (0-based to 1-based).
void IncAnchors(TShapeProperties& shape) {
    // The tree is changed in place, children included, so call this once on a freshly built tree:
    // a second call would shift it again. Anchors without a value stay without one.
    if (shape.Anchor.HasValue()) shape.Anchor = shape.Anchor.CopyIncRowCol();
    for (int32_t i = 0; i < shape.ChildCount(); ++i)
        if (const IShapeProperties& child = shape.Children().Get(i)) IncAnchors(*child);
}

void IncAnchors(TImageProperties& props) {
    props.IncRowCol();
    // Only object properties can have children; plain picture properties end after the one step
    // above.
    if (auto* object = dynamic_cast<TObjectProperties*>(&props); object && object->Children)
        for (const IObjectProperties& child : *object->Children)
            if (child) IncAnchors(*child);
}

} // namespace

// ---- counts and addressing ----

int32_t TXlsFile::ImageCount() {
    const TDrawing* d = LoadedDrawing(ActiveSection());
    // Zero is more than a count here: CheckRange with the limits 1 and 0 refuses every index, and
    // this is how the picture methods are kept from using a missing list.
    return d && d->Context.Pictures ? d->Context.Pictures->Count() : 0;
}

int32_t TXlsFile::ObjectCount() {
    const TDrawing* d = LoadedDrawing(ActiveSection());
    return d ? d->Context.Anchors->Count() : 0;
}

namespace {

// The container an object index or path names (checked as the interface checks it).
TEscherContainerRecord* FindObject(TDrawing& drawing, int32_t objectIndex, std::u16string_view path, int32_t count) {
    // With a full path the index is ignored, so it may hold any number. Otherwise an empty path
    // means the object itself, and a path without marks is followed from the object at the index.
    if (!IsFullPath(path)) TExcelFile::CheckRange(objectIndex, 1, count, ParamObjectIndex);
    if (path.empty()) return RootOfObject(drawing, objectIndex - 1);
    return FindObjectByPath(drawing.Context, objectIndex - 1, path);
}

TEscherOPTRecord* PictureAt(TDrawing& drawing, int32_t imageIndex) {
    // A missing picture list gives the limit 0, so the dereference below is reached only when the
    // list exists.
    TExcelFile::CheckRange(imageIndex, 1, drawing.Context.Pictures ? drawing.Context.Pictures->Count() : 0,
                           ParamImageIndex);
    return drawing.Context.Pictures->Items(imageIndex - 1);
}

TEscherOPTRecord* OptionsOf(TEscherContainerRecord* container) {
    // Null passes through: a container without a shape, or a shape without a property table, gives
    // null, and each caller decides whether that is an error.
    TEscherSpContainerRecord* shape = ShapeOfContainer(container);
    return shape ? shape->Opt() : nullptr;
}

} // namespace

TEscherContainerRecord* TXlsFile::ObjectContainer(int32_t objectIndex, std::u16string_view objectPath) {
    TSheet& sheet = ActiveSection();
    // The range is checked before the drawing is asked for. On a sheet without objects a plain
    // index therefore fails as out of range, while a full path, which skips this check, fails with
    // the drawing error.
    if (!IsFullPath(objectPath)) CheckRange(objectIndex, 1, ObjectCount(), ParamObjectIndex);
    TDrawing& drawing = RequiredDrawing(sheet);
    return FindObject(drawing, objectIndex, objectPath, drawing.Context.Anchors->Count());
}

// Turns a missing container, shape or property table into an error, so the property getters and
// setters built on it need no null test.
TEscherOPTRecord& TXlsFile::ObjectOptions(int32_t objectIndex, std::u16string_view objectPath) {
    TEscherOPTRecord* opt = OptionsOf(ObjectContainer(objectIndex, objectPath));
    if (!opt) XlsMessages::RaiseError(TXlsErr::ErrorLoadingEscher);
    return *opt;
}

// ---- pictures ----

TXlsImgType TXlsFile::GetImageData(int32_t index, std::u16string_view objectPath, TStream& stream,
                                   bool usesObjectIndex, bool fillPicture, bool byObject, TXlsImgType kind) {
    TSheet& sheet = ActiveSection();
    // Either flag makes index count objects; with both off it counts pictures. On a sheet with a
    // text box followed by one picture, the picture is object 2 but picture 1.
    const bool objects = usesObjectIndex || byObject;
    TEscherOPTRecord* opt = nullptr;
    if (fillPicture && !objects) {
        // A fill picture asked for by number: the shape options number the pictures and the
        // picture fills of the drawing together.
        TDrawing& drawing = RequiredDrawing(sheet);
        TEscherBlipCache* all = drawing.Context.Pictures.get();
        // The numbering is brought up to date before AllCount and AllItems are asked, because
        // index refers to that numbering.
        if (all) all->Number();
        CheckRange(index, 1, all ? all->AllCount() : 0, ParamImageIndex);
        opt = all->AllItems(index - 1);
    } else {
        // The check is skipped only when a full path is really going to be used. Without
        // usesObjectIndex the path plays no part below, so the index must be valid whatever the
        // path says.
        if (!IsFullPath(objectPath) || !usesObjectIndex)
            CheckRange(index, 1, objects ? ObjectCount() : ImageCount(), ParamImageIndex);
        TDrawing& drawing = RequiredDrawing(sheet);
        // A picture linked to cells would be drawn from them by a range renderer; the picture
        // stored with the object is given instead.
        if (usesObjectIndex) opt = OptionsOf(FindObjectByPath(drawing.Context, index - 1, objectPath));
        else if (byObject) opt = OptionsOf(RootOfObject(drawing, index - 1));
        else opt = PictureAt(drawing, index);
    }
    // One shape can hold two pictures, the one it shows and the one that fills it; fillPicture
    // chooses between them.
    const TEscherBSERecord* entry = opt ? opt->GetBlip(fillPicture ? ShapeOption::fillBlip : ShapeOption::pib) : nullptr;
    // A shape without a stored picture is no error: nothing is written and kind comes back as it
    // was passed.
    if (!entry) return kind;
    const std::vector<uint8_t> file = entry->SavePicture(kind);
    if (!file.empty()) stream.Write(file.data(), file.size());
    return kind;
}

// The index counts pictures, as both object flags are off. When the shape stores no picture the
// result is empty and kind is Unknown.
std::vector<uint8_t> TXlsFile::GetImageData(int32_t imageIndex, TXlsImgType& kind) {
    TMemoryStream stream;
    kind = GetImageData(imageIndex, {}, stream, false, false, false, TXlsImgType::Unknown);
    return stream.TakeBytes();
}

std::u16string TXlsFile::GetImageName(int32_t imageIndex) {
    TSheet& sheet = ActiveSection();
    // Checked ahead of RequiredDrawing, so that on a sheet without pictures the caller gets a
    // range error about the index and not a drawing error.
    CheckRange(imageIndex, 1, ImageCount(), ParamImageIndex);
    return PictureAt(RequiredDrawing(sheet), imageIndex)->GetShapeName();
}

IImageProperties TXlsFile::GetImageProperties(int32_t imageIndex) {
    TSheet& sheet = ActiveSection();
    CheckRange(imageIndex, 1, ImageCount(), ParamImageIndex);
    TDrawing& drawing = RequiredDrawing(sheet);
    TEscherOPTRecord* opt = PictureAt(drawing, imageIndex);
    auto* shape = dynamic_cast<TEscherContainerRecord*>(opt->Parent);
    if (!shape) return nullptr;
    IImageProperties props = BuildObjectProperties(shape, u"", this, {}, this);
    if (!props) return nullptr;
    // A picture inside a group lies where its groups put it on the sheet.
    if (!props->Anchor.HasValue()) props->Anchor = AnchorInSheet(opt, FRowColSize);
    // This has to stay the last step: the stored anchor and the one worked out for a grouped
    // picture both count from 0, and a single shift brings either to the 1-based form.
    IncAnchors(*props);
    return props;
}

void TXlsFile::SetImage(int32_t imageIndex, std::u16string_view objectPath, std::span<const uint8_t> bytes,
                        bool usesObjectIndex, TXlsImgType kind) {
    TSheet& sheet = ActiveSection();
    TEscherOPTRecord* opt = nullptr;
    // Only an object index makes use of objectPath. In this branch a shape without a property
    // table is an error raised by ObjectOptions.
    if (usesObjectIndex) {
        opt = &ObjectOptions(imageIndex, objectPath);
    } else {
        CheckRange(imageIndex, 1, ImageCount(), ParamImageIndex);
        opt = PictureAt(RequiredDrawing(sheet), imageIndex);
    }
    // The picture is exchanged inside the existing property table, so the shape stays the same
    // object with its own anchor.
    opt->ReplacePicture(bytes, kind);
}

int32_t TXlsFile::AddImage(std::span<const uint8_t> bytes, TXlsImgType kind, const TImageProperties& properties) {
    TSheet& sheet = ActiveSection();
    // The other methods here demand a drawing that exists; adding the first picture to a sheet has
    // to create one.
    if (!sheet.Drawing) sheet.Drawing = CreateSheetPart(sheet, false, false, TSheetPartTag<TDrawing>{});
    TSheetAnchorSizes sizes(sheet);
    TDrawingBuilder builder(*sheet.Drawing, Globals().FunctionCache, &sizes);
    // The builder takes 0-based anchors. The shift is made on a copy, so the caller's properties
    // keep their values.
    const IImageProperties placed = properties.CopyDecRowCol();
    // Orientation is read only from JPEG data; other kinds pass 0.
    const int32_t orientation = kind == TXlsImgType::Jpeg
                                    ? static_cast<int32_t>(ImageUtils::GetJpegOrientation(bytes))
                                    : 0;
    builder.AddImage(std::vector<uint8_t>(bytes.begin(), bytes.end()), kind, *placed, properties.ShapeName, false,
                     nullptr, orientation);
    // This is the 1-based index of the last object, not a picture index. ImageIndexOfObject
    // translates it where a picture index is needed.
    return ObjectCount();
}

void TXlsFile::DeleteImage(int32_t imageIndex) {
    TSheet& sheet = ActiveSection();
    CheckRange(imageIndex, 1, ImageCount(), ParamImageIndex);
    // The whole object that holds the picture is deleted, so a picture inside a group takes its
    // group with it.
    DeleteObject(ObjectIndexOfImage(imageIndex));
    (void)sheet;
}

void TXlsFile::ClearImage(int32_t imageIndex) {
    TSheet& sheet = ActiveSection();
    CheckRange(imageIndex, 1, ImageCount(), ParamImageIndex);
    // The shape stays and gets a blank bitmap in place of its picture, so this call removes
    // neither the picture nor its object from the numbering.
    const std::vector<uint8_t>& blank = TDrawing::EmptyPicture();
    PictureAt(RequiredDrawing(sheet), imageIndex)->ReplacePicture(blank, TXlsImgType::Bmp);
}

// ---- objects ----

int32_t TXlsFile::ObjectIndexOfImage(int32_t imageIndex) {
    TSheet& sheet = ActiveSection();
    CheckRange(imageIndex, 1, ImageCount(), ParamImageIndex);
    TDrawing& drawing = RequiredDrawing(sheet);
    // Goes from the picture's table up to its root and then looks for an anchor with that root.
    // Pictures in the same group share a root and so give the same object index.
    const int32_t i = ObjectIndexOfRoot(drawing, PictureAt(drawing, imageIndex)->FindRoot());
    return i < 0 ? -1 : i + 1;
}

int32_t TXlsFile::ImageIndexOfObject(int32_t objectIndex) {
    TSheet& sheet = ActiveSection();
    CheckRange(objectIndex, 1, ObjectCount(), ParamObjectIndex);
    TDrawing& drawing = RequiredDrawing(sheet);
    // The search uses the property table of the object's own shape and compares pointers. An
    // object whose own shape holds no picture gives -1, even if it is a group with pictures
    // inside.
    const TEscherOPTRecord* opt = OptionsOf(RootOfObject(drawing, objectIndex - 1));
    TEscherBlipCache* pictures = drawing.Context.Pictures.get();
    if (!opt || !pictures) return -1;
    for (int32_t i = 0; i < pictures->Count(); ++i)
        if (pictures->Items(i) == opt) return i + 1;
    return -1;
}

std::u16string TXlsFile::GetObjectName(int32_t objectIndex) {
    TSheet& sheet = ActiveSection();
    CheckRange(objectIndex, 1, ObjectCount(), ParamObjectIndex);
    const TEscherOPTRecord* opt = OptionsOf(RootOfObject(RequiredDrawing(sheet), objectIndex - 1));
    // Reading the name of an object without a property table gives an empty string, whereas
    // SetObjectName raises an error for it.
    return opt ? opt->GetShapeName() : std::u16string();
}

void TXlsFile::SetObjectName(int32_t objectIndex, std::u16string_view objectPath, std::u16string_view name) {
    ObjectOptions(objectIndex, objectPath).SetShapeName(name);
}

int64_t TXlsFile::GetObjectShapeId(int32_t objectIndex) {
    TSheet& sheet = ActiveSection();
    CheckRange(objectIndex, 1, ObjectCount(), ParamObjectIndex);
    const TEscherSpContainerRecord* shape = ShapeOfContainer(RootOfObject(RequiredDrawing(sheet), objectIndex - 1));
    // The wide return type leaves -1 free for an object without a shape record, since shape ids
    // are unsigned 32-bit numbers.
    return shape && shape->Sp() ? static_cast<int64_t>(shape->Sp()->ShapeId()) : -1;
}

std::u16string TXlsFile::FindObjectPath(std::u16string_view name) {
    TDrawing* drawing = LoadedDrawing(ActiveSection());
    // Test the result before passing it on: to the methods that take an index and a path, an empty
    // path means the object at that index.
    if (!drawing || !drawing->Context.Names) return {};
    return drawing->Context.Names->UniqueNamePath(name);
}

int32_t TXlsFile::FindObjectByShapeId(int64_t shapeId) {
    TDrawing* drawing = LoadedDrawing(ActiveSection());
    if (!drawing || !drawing->Context.Names) return -1;
    const TEscherOPTRecord* opt = drawing->Context.Names->FindById(shapeId);
    if (!opt) return -1;
    // For a shape inside a group this finds the group's root, so the result is the index of the
    // group and not of the shape alone.
    const int32_t i = ObjectIndexOfRoot(*drawing, const_cast<TEscherOPTRecord*>(opt)->FindRoot());
    return i < 0 ? -1 : i + 1;
}

TClientAnchor TXlsFile::GetObjectAnchor(int32_t objectIndex, std::u16string_view objectPath) {
    const TEscherOPTRecord* opt = &ObjectOptions(objectIndex, objectPath);
    const TClientAnchor anchor = AnchorInSheet(opt, FRowColSize);
    // An anchor without a value is returned as it is; shifting it would give it a meaning it does
    // not have.
    return anchor.HasValue() ? anchor.CopyIncRowCol() : anchor;
}

void TXlsFile::SetObjectAnchor(int32_t objectIndex, std::u16string_view objectPath, const TClientAnchor& anchor) {
    TSheet& sheet = ActiveSection();
    TEscherSpContainerRecord* shape = ShapeOfContainer(ObjectContainer(objectIndex, objectPath));
    // The shape's own anchor is needed here, unlike in GetObjectAnchor, which can also work out a
    // place on the sheet for a grouped shape.
    auto* stored = shape ? dynamic_cast<TEscherImageAnchorRecord*>(shape->ClientAnchor()) : nullptr;
    // Shapes inside groups are placed by their group.
    if (!stored) return;
    TSheetAnchorSizes sizes(sheet);
    stored->FromClientAnchor(anchor.CopyDecRowCol(), &sizes);
}

IShapeProperties TXlsFile::GetObjectProperties(int32_t objectIndex, std::u16string_view objectPath, bool withOptions) {
    TEscherContainerRecord* container = ObjectContainer(objectIndex, objectPath);
    if (!container) return nullptr;
    IShapeProperties shape = BuildShapeProperties(container, objectPath, this, this);
    if (!shape) return nullptr;
    // Leaving the options out means an empty list, not null, so a reader can go through
    // ShapeOptions either way.
    if (!withOptions) shape->ShapeOptions = MakeShapeOptionList();
    // The properties were just built for this call, so shifting them in place does not touch the
    // drawing.
    IncAnchors(*shape);
    return shape;
}

IShapeProperties TXlsFile::GetObjectPropertiesByShapeId(int64_t shapeId, bool withOptions) {
    TDrawing* drawing = LoadedDrawing(ActiveSection());
    // An unknown id, or a sheet without a drawing, gives null and no error, in contrast to the
    // methods that take an index.
    TEscherOPTRecord* opt = drawing && drawing->Context.Names ? drawing->Context.Names->FindById(shapeId) : nullptr;
    auto* container = opt ? dynamic_cast<TEscherContainerRecord*>(opt->Parent) : nullptr;
    if (!container) return nullptr;
    // The group whose own shape it is stands for it.
    if (auto* group = dynamic_cast<TEscherSpgrContainerRecord*>(container->Parent);
        group && group->Children.Count() > 0 && group->Children.Get(0) == container)
        container = group;
    IShapeProperties shape = BuildShapeProperties(container, u"", this, this);
    if (!shape) return nullptr;
    if (!withOptions) shape->ShapeOptions = MakeShapeOptionList();
    IncAnchors(*shape);
    return shape;
}

IImageProperties TXlsFile::GetObjectDescription(int32_t objectIndex) {
    TSheet& sheet = ActiveSection();
    CheckRange(objectIndex, 1, ObjectCount(), ParamObjectIndex);
    TEscherContainerRecord* root = RootOfObject(RequiredDrawing(sheet), objectIndex - 1);
    IImageProperties props = root ? BuildObjectProperties(root, u"", this, {}, this) : nullptr;
    // The shift to 1-based positions also reaches the children of a group.
    if (props) IncAnchors(*props);
    return props;
}

namespace {

// An object's text given as HTML: a caller's fragment, so "size" takes HTML's steps, not the
// twentieths of a point of a legacy comment shape; runs start from the Normal style's font.
TRichString HtmlToRichString(std::u16string_view html, const TWorkbookGlobals& globals, IColorWorkbook* colors) {
    TTbuFont normal;
    globals.GetNormalFont(normal);
    return TRichString::FromHtml(html, normal, false, colors);
}

} // namespace

void TXlsFile::SetObjectText(int32_t objectIndex, std::u16string_view objectPath, std::u16string_view html) {
    ActiveSection();
    SetObjectRichText(objectIndex, objectPath, HtmlToRichString(html, Globals(), this));
}

void TXlsFile::SetObjectRichText(int32_t objectIndex, std::u16string_view objectPath, const TRichString& text) {
    TSheet& sheet = ActiveSection();
    TEscherSpContainerRecord* shape = ShapeOfContainer(ObjectContainer(objectIndex, objectPath));
    // A path or object that leads to no shape is passed over in silence.
    if (!shape) return;
    // No anchor sizes are given, as AddImage does, because only the text changes and nothing is
    // placed.
    TDrawingBuilder builder(RequiredDrawing(sheet), Globals().FunctionCache);
    builder.SetObjectText(*shape, text, nullptr);
}

void TXlsFile::DeleteObject(int32_t objectIndex, std::u16string_view objectPath) {
    TSheet& sheet = ActiveSection();
    TEscherContainerRecord* container = ObjectContainer(objectIndex, objectPath);
    // A container without a parent is in no list it could be removed from.
    if (!container || !container->Parent) return;
    // A comment's box goes with its note: a note never outlives its shape.
    if (sheet.Notes) {
        // The note is recognised by its client data, whose parent is the container being deleted.
        // It is only remembered during the walk and deleted afterwards, so the notes are not
        // changed while ForEach goes through them.
        const TNoteRecord* owner = nullptr;
        sheet.Notes->ForEach([&](const TNoteRecord& n) {
            if (!owner && n.ClientData && n.ClientData->Parent == container) owner = &n;
        });
        if (owner) {
            // DeleteNote is given the drawing so that it can take the box away as well; falling
            // through to the removal below would use the container a second time.
            sheet.Notes->DeleteNote(owner->Row, owner->Col, sheet.Drawing.get());
            return;
        }
    }
    // Removal goes through the direct parent, so a path to a shape inside a group removes that
    // shape and leaves the rest of the group.
    container->Parent->Children.Remove(container);
}

namespace {

// Swaps two objects in the numbering and, when both lie directly on the sheet, in the drawing order.
void SwapObjects(TDrawing& drawing, int32_t a, int32_t b) {
    TEscherAnchorCache& anchors = *drawing.Context.Anchors;
    // Both roots are read before the anchors are swapped; afterwards the same indexes would give
    // them the other way round.
    TEscherRecord* ra = anchors.Items(a)->FindRoot();
    TEscherRecord* rb = anchors.Items(b)->FindRoot();
    anchors.Swap(a, b);
    // Objects with different parents have no common drawing order, so for them only the numbering
    // changes.
    if (ra == rb || !ra->Parent || ra->Parent != rb->Parent) return;
    TEscherRecordList& children = ra->Parent->Children;
    // The places in the child list are looked up separately because they need not equal a and b:
    // the list can hold records that are not numbered objects.
    const int32_t ia = children.IndexOf(ra), ib = children.IndexOf(rb);
    if (ia >= 0 && ib >= 0) children.Swap(ia, ib);
}

} // namespace

void TXlsFile::SendObjectToBack(int32_t objectIndex) {
    TSheet& sheet = ActiveSection();
    CheckRange(objectIndex, 1, ObjectCount(), ParamObjectIndex);
    TDrawing& drawing = RequiredDrawing(sheet);
    // Swapping neighbour by neighbour keeps the others in their order. With A B C D and index 3, C
    // changes places with B and then with A, giving C A B D; one direct swap of C and A would give
    // C B A D.
    for (int32_t i = objectIndex - 1; i > 0; --i) SwapObjects(drawing, i, i - 1);
}

void TXlsFile::BringObjectToFront(int32_t objectIndex) {
    TSheet& sheet = ActiveSection();
    const int32_t count = ObjectCount();
    CheckRange(objectIndex, 1, count, ParamObjectIndex);
    TDrawing& drawing = RequiredDrawing(sheet);
    // The same walk in the other direction: with A B C D and index 2, B passes C and then D,
    // giving A C D B.
    for (int32_t i = objectIndex - 1; i < count - 1; ++i) SwapObjects(drawing, i, i + 1);
}

void TXlsFile::BringObjectForward(int32_t objectIndex) {
    TSheet& sheet = ActiveSection();
    const int32_t count = ObjectCount();
    CheckRange(objectIndex, 1, count, ParamObjectIndex);
    // The last object has nothing in front of it and stays. For index 2 the 0-based positions 1
    // and 2 are swapped.
    if (objectIndex < count) SwapObjects(RequiredDrawing(sheet), objectIndex - 1, objectIndex);
}

void TXlsFile::SendObjectBackward(int32_t objectIndex) {
    TSheet& sheet = ActiveSection();
    CheckRange(objectIndex, 1, ObjectCount(), ParamObjectIndex);
    // The first object stays where it is, which also keeps the second position from becoming -1.
    if (objectIndex > 1) SwapObjects(RequiredDrawing(sheet), objectIndex - 1, objectIndex - 2);
}

void TXlsFile::SetObjectPropertyString(int32_t objectIndex, std::u16string_view objectPath, int32_t optionId,
                                       std::u16string_view text) {
    ObjectOptions(objectIndex, objectPath).SetString(optionId, text);
}

void TXlsFile::SetObjectPropertyInt(int32_t objectIndex, std::u16string_view objectPath, int32_t optionId,
                                    int32_t value) {
    // The bits are kept as they are: -1 is stored as 0xFFFFFFFF, and GetObjectPropertyInt returns
    // it in that unsigned form.
    ObjectOptions(objectIndex, objectPath).SetNumber(optionId, static_cast<uint32_t>(value));
}

void TXlsFile::SetObjectPropertyFixed(int32_t objectIndex, std::u16string_view objectPath, int32_t optionId,
                                      double value) {
    ObjectOptions(objectIndex, objectPath).SetFixed(optionId, value);
}

void TXlsFile::SetObjectPropertyBool(int32_t objectIndex, std::u16string_view objectPath, int32_t optionId,
                                     bool value, int32_t bit) {
    // The upper limit is 15 because the use bit lies 16 places higher and must still fit into 32
    // bits. The check comes before the object is looked up, so a bad bit changes nothing.
    if (bit < 0 || bit > 15) CheckRange(bit, 0, 15, 23);
    TEscherOPTRecord& opt = ObjectOptions(objectIndex, objectPath);
    // The use bit of a Boolean sits 16 places above it: a written bit is a used one.
    uint32_t v = opt.GetNumber(optionId, 0) | (1u << (bit + 16));
    // Only the value bit and its use bit change, so other Booleans packed in the same number
    // survive. Starting from 0, bit 3 set to true gives 0x00080008, and set to false gives
    // 0x00080000, which means used but off.
    v = value ? v | (1u << bit) : v & ~(1u << bit);
    opt.SetNumber(optionId, v);
}

uint32_t TXlsFile::GetObjectPropertyInt(int32_t objectIndex, std::u16string_view objectPath, int32_t optionId,
                                        uint32_t defaultValue) {
    // The default stands in for a property that the table lacks; an object without any table is
    // still an error.
    return ObjectOptions(objectIndex, objectPath).GetNumber(optionId, defaultValue);
}

std::vector<int32_t> TXlsFile::GetObjectsInRange(const TXlsCellRange& range) {
    std::vector<int32_t> found;
    TDrawing* drawing = LoadedDrawing(ActiveSection());
    if (!drawing) return found;
    // Stored anchors count from 0, so the range B2:D5 becomes rows 1 to 4 and columns 1 to 3.
    const TXlsCellRange r = TXlsCellRange::Create(range.Top - 1, range.Left - 1, range.Bottom - 1, range.Right - 1);
    TEscherAnchorCache& anchors = *drawing->Context.Anchors;
    for (int32_t i = 0; i < anchors.Count(); ++i) {
        auto* a = dynamic_cast<TEscherImageAnchorRecord*>(anchors.Items(i));
        // Anchors of another type are left out of the result but still counted, since i + 1 must
        // remain the object's index.
        if (!a) continue;
        // An object must lie wholly inside the range. With rows 1 to 4, one that spans rows 1 to 5
        // is not reported.
        if (a->Row1 >= r.Top && a->Row2 <= r.Bottom && a->Col1 >= r.Left && a->Col2 <= r.Right)
            found.push_back(i + 1);
    }
    return found;
}

} // namespace tabulo

// ---- form controls ----

namespace tabulo {

namespace {

TMsObj* ControlOf(TEscherContainerRecord* container) {
    // Null comes back for a shape without client data as well as for one whose client data is not
    // a control, such as a note's.
    TEscherClientDataRecord* c = ShapeClientData(container);
    return c ? dynamic_cast<TMsObj*>(c->ClientData.get()) : nullptr;
}

// The 1-based sheet of a linked cell: the active one, or the one it names; 0 when that sheet
// does not exist.
int32_t LinkedSheet(TXlsFile& file, const TCellAddress& cell) {
    if (cell.Sheet.empty()) return file.ActiveSheet();
    // An unknown name is expected to come back as a number below 1, which the next line turns into
    // 0.
    const int32_t sheet = file.GetSheetIndex(cell.Sheet, false);
    return sheet < 1 ? 0 : sheet;
}

// The value a control's linked cell holds; empty for an unlinked control or a missing sheet.
// Formulas answer with their results.
TCellValue LinkedValue(TXlsFile& file, const TCellAddress& cell, bool& linked) {
    // linked tells only that there is an address. A link to a sheet that does not exist still sets
    // it, together with an empty value, and GetCheckboxState has to tell that case from a blank
    // cell.
    linked = cell.Row > 0 && cell.Col > 0;
    if (!linked) return {};
    const int32_t sheet = LinkedSheet(file, cell);
    if (sheet == 0) return {};
    int32_t xf = 0;
    TCellValue v = file.GetCellValueOnSheet(sheet, cell.Row, cell.Col, xf);
    if (v.IsFormula()) v = TCellValue::FromSingleFormulaValue(v.FormulaResult);
    return v;
}

void WriteLinked(TXlsFile& file, const TCellAddress& cell, const TCellValue& value) {
    // The same test as in LinkedValue, so an unlinked control is neither read from nor written to
    // a cell. A missing sheet is passed over without an error too.
    if (cell.Row <= 0 || cell.Col <= 0) return;
    const int32_t sheet = LinkedSheet(file, cell);
    if (sheet == 0) return;
    // The cell's present format is read and written back with the value, so that setting a control
    // does not change how the cell looks.
    const int32_t xf = file.GetCellXFOnSheet(sheet, cell.Row, cell.Col);
    file.SetCellValueOnSheet(sheet, cell.Row, cell.Col, xf, value);
}

bool IsNA(const TCellValue& v) { return v.IsError() && v.AsError() == fe_NA; }

// A linked number read as a count: 0 < n < 2147483647, truncated; anything else is no count.
bool LinkedCount(const TCellValue& v, int32_t& n) {
    if (!v.IsNumber() && !v.IsDateTime()) return false;
    const double d = v.AsNumber();
    // The condition is written as a negation so that NaN is refused too. The upper limit keeps the
    // cast within int32_t. A cell with 2.9 gives 2 and one with 0.5 gives 0, while 0 and -1 are
    // refused.
    if (!(d > 0 && d < 2147483647.0)) return false;
    n = static_cast<int32_t>(d);
    return true;
}

} // namespace

TMsObj& TXlsFile::ObjectControl(int32_t objectIndex, std::u16string_view objectPath) {
    TMsObj* obj = ControlOf(ObjectContainer(objectIndex, objectPath));
    // Callers may use ObjRecord without a test, as SetComboBoxSelection does.
    if (!obj || !obj->ObjRecord) XlsMessages::RaiseError(TXlsErr::ErrorLoadingEscher);
    return *obj;
}

TCellAddress TXlsFile::GetObjectLinkedCell(int32_t objectIndex, std::u16string_view objectPath) {
    return LinkedCellOf(ObjectControl(objectIndex, objectPath));
}

void TXlsFile::UpdateRadioButtonsFromLinkedCells() {
    TDrawing* drawing = LoadedDrawing(ActiveSection());
    TRadioButtonCache* cache = drawing ? drawing->Context.OptionButtons.get() : nullptr;
    if (!cache) return;
    // The callback receives a button of a group and answers for the group: a number is the
    // position of the checked button, 0 means none is checked, and nullopt means the cell gives no
    // answer, as for an unlinked group or a text.
    cache->UpdateFromLinkedCells([&](TMsObj& first) -> std::optional<int32_t> {
        bool linked = false;
        const TCellValue v = LinkedValue(*this, LinkedCellOf(first), linked);
        int32_t n = 0;
        if (!linked) return std::nullopt;
        if (v.IsEmpty() || IsNA(v)) return 0;
        if (LinkedCount(v, n)) return n;
        return std::nullopt;
    });
}

TCellAddress TXlsFile::LinkedCellOf(const TMsObj& obj) {
    const TObjFormula* link = obj.LinkedCellFormula();
    if (!link || link->IsEmpty()) return TCellAddress::Clear();
    // The link is stored as formula tokens. They are written out as text without the equals sign,
    // because the result is then parsed as a plain A1 address.
    TFormulaTextOptions o;
    o.OmitEquals = true;
    o.Workbook = this;
    const std::u16string text = TFormulaConvertInternalToText::TokensToText(*link->Tokens, o);
    TCellAddress cell;
    // A formula that is more than one cell address does not parse, and the control is then treated
    // as unlinked.
    if (!cell.TryParseA1(text)) return TCellAddress::Clear();
    // Parsing upper-cases the sheet part; the address names the sheet as the workbook does.
    if (!cell.Sheet.empty())
        if (const int32_t sheet = GetSheetIndex(cell.Sheet, false); sheet >= 1) cell.Sheet = GetSheetName(sheet);
    return cell;
}

int32_t TXlsFile::GetCheckboxState(int32_t objectIndex, std::u16string_view objectPath) {
    // Read first for two reasons: an object that is no control fails here even if nothing else is
    // wrong, and the stored state is the answer whenever the cell gives none.
    const int32_t stored = ObjectControl(objectIndex, objectPath).CheckState();
    bool linked = false;
    const TCellAddress cell = GetObjectLinkedCell(objectIndex, objectPath);
    const TCellValue v = LinkedValue(*this, cell, linked);
    if (!linked) return stored;
    // An empty value has two causes. If the linked sheet is missing the stored state counts; if
    // the cell is merely blank the box is unchecked.
    if (v.IsEmpty()) return LinkedSheet(*this, cell) == 0 ? stored : 0;
    // #N/A in the cell stands for the third state, the same pairing that SetCheckboxState writes.
    if (IsNA(v)) return 2;
    if (v.IsBoolean()) return v.AsBoolean() ? 1 : 0;
    if (v.IsNumber()) return v.AsNumber() != 0 ? 1 : 0;
    if (v.IsString()) {
        // Text counts only if it spells TRUE or FALSE in any mix of ASCII cases. Other text falls
        // through to the stored state.
        const std::u16string s = AsciiUpperCase(v.AsString().Value);
        if (s == u"TRUE") return 1;
        if (s == u"FALSE") return 0;
    }
    return stored;
}

void TXlsFile::SetCheckboxState(int32_t objectIndex, std::u16string_view objectPath, int32_t state) {
    ObjectControl(objectIndex, objectPath).SetCheckState(state);
    const TCellAddress cell = GetObjectLinkedCell(objectIndex, objectPath);
    // States 0, 1 and 2 become FALSE, TRUE and #N/A, which GetCheckboxState reads back as the same
    // numbers. Another state leaves v empty, and an empty value is then written to the cell.
    TCellValue v;
    if (state == 0) v = TCellValue(false);
    else if (state == 1) v = TCellValue(true);
    else if (state == 2) v = TCellValue(fe_NA);
    WriteLinked(*this, cell, v);
}

int32_t TXlsFile::RadioButtonPosition(TMsObj& button) {
    TDrawing* drawing = LoadedDrawing(ActiveSection());
    TRadioButtonCache* cache = drawing ? drawing->Context.OptionButtons.get() : nullptr;
    if (!cache) return 0;
    // Buttons read or added since the last grouping join their groups first.
    if (!cache->Loose.empty() || !cache->LooseCopied.empty()) cache->GroupOptionButtons();
    // The button is looked up by its object id, and the group index is tested against the list
    // before use. A result of 0 means the button is in no group; real positions start at 1, as
    // they do in the linked cell.
    const auto it = cache->GroupOf.find(button.ObjId());
    if (it == cache->GroupOf.end() || it->second < 0 || it->second >= static_cast<int32_t>(cache->Groups.size()))
        return 0;
    const auto& buttons = cache->Groups[static_cast<size_t>(it->second)].Buttons;
    for (size_t i = 0; i < buttons.size(); ++i)
        if (buttons[i] && buttons[i]->ObjId() == button.ObjId()) return static_cast<int32_t>(i) + 1;
    return 0;
}

bool TXlsFile::IsRadioButtonChecked(int32_t objectIndex, std::u16string_view objectPath) {
    TMsObj& obj = ObjectControl(objectIndex, objectPath);
    bool linked = false;
    const TCellValue v = LinkedValue(*this, GetObjectLinkedCell(objectIndex, objectPath), linked);
    // Without a link the button's own state decides. With one, the cell comes first, and the
    // stored state is used again only for values such as text or Booleans.
    if (!linked) return obj.CheckState() == 1;
    if (v.IsEmpty() || IsNA(v)) return false;
    int32_t n = 0;
    // The cell holds one number for the whole group: a 2 checks the second button and no other. A
    // number that is no count, such as -1, leaves every button of the group unchecked.
    if (v.IsNumber() || v.IsDateTime()) return LinkedCount(v, n) && n == RadioButtonPosition(obj);
    return obj.CheckState() == 1;
}

void TXlsFile::SetRadioButtonChecked(int32_t objectIndex, std::u16string_view objectPath, bool checked) {
    TMsObj& obj = ObjectControl(objectIndex, objectPath);
    obj.SetCheckState(checked ? 1 : 0);
    // The linked cell is shared by the group, so only the button being checked writes its position
    // there; clearing changes the stored state alone.
    if (!checked) return;
    const int32_t position = RadioButtonPosition(obj);
    // Position 0 means the button has no group, and writing it would tell the other readers of the
    // cell that nothing is checked.
    if (position > 0) WriteLinked(*this, GetObjectLinkedCell(objectIndex, objectPath), TCellValue(position));
}

// A list's selection and a spinner's value: the linked cell's number when there is one, 0 for an
// empty or #N/A cell, else what the control stores.
static int32_t LinkedControlValue(TXlsFile& file, int32_t objectIndex, std::u16string_view objectPath, int32_t stored) {
    bool linked = false;
    const TCellValue v = LinkedValue(file, file.GetObjectLinkedCell(objectIndex, objectPath), linked);
    if (!linked) return stored;
    if (v.IsEmpty() || IsNA(v)) return 0;
    int32_t n = 0;
    // A number that cannot be a count, such as -3, answers 0 and not the stored value, which is
    // kept for texts and Booleans.
    if (v.IsNumber() || v.IsDateTime()) return LinkedCount(v, n) ? n : 0;
    return stored;
}

int32_t TXlsFile::GetComboBoxSelection(int32_t objectIndex, std::u16string_view objectPath) {
    // The stored selection is fetched even if the cell will override it, so an object without
    // control data is always an error.
    return LinkedControlValue(*this, objectIndex, objectPath, ObjectControl(objectIndex, objectPath).SelectedIndex());
}

void TXlsFile::SetComboBoxSelection(int32_t objectIndex, std::u16string_view objectPath, int32_t selection) {
    TMsObj& obj = ObjectControl(objectIndex, objectPath);
    // The list keeps its selection in 16 bits, so 70000 is stored as 65535 and -1 as 0. A control
    // without list data skips this step, but its linked cell is still written.
    if (TLbsDataSubrecord* list = obj.ObjRecord->FindLbsData())
        list->SetTailWord(2, static_cast<uint16_t>(std::clamp(selection, 0, 0xFFFF)));
    WriteLinked(*this, GetObjectLinkedCell(objectIndex, objectPath), TCellValue(selection));
}

int32_t TXlsFile::GetSpinValue(int32_t objectIndex, std::u16string_view objectPath) {
    return LinkedControlValue(*this, objectIndex, objectPath, ObjectControl(objectIndex, objectPath).ScrollPosition());
}

void TXlsFile::SetSpinValue(int32_t objectIndex, std::u16string_view objectPath, int32_t value) {
    ObjectControl(objectIndex, objectPath).SetScrollPosition(value);
    // GetSpinValue prefers the cell, so the cell has to follow the stored position; otherwise a
    // linked spinner would go on showing the old value.
    WriteLinked(*this, GetObjectLinkedCell(objectIndex, objectPath), TCellValue(value));
}

} // namespace tabulo
