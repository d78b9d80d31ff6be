/*
 * Builds Escher records in memory for drawings that gain objects from descriptions instead of from
 * a file's bytes. The first part makes the skeletons of the drawing group and of a sheet's
 * drawing; TDrawingBuilder then hangs pictures, shapes, charts, groups and comment boxes below the
 * patriarch or a group. Each object gets a container, a property table and, outside headers and
 * footers, an OBJ description; AddShapeRecords joins them, and the setters that follow reach the
 * shape record through the table's parent, so they must run after it. The builder also keeps a map
 * from description ids to shape ids, and connector rules of xlsx objects wait in a list until
 * ResolveXlsxRules has that map filled.
 */
#include "Source/XlsAdapter/Drawing/DrawingBuilders.h"

#include <algorithm>
#include <cmath>

#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Formulas/ParsedTokenList.h"
#include "Source/XlsAdapter/Drawing/DefaultShapeProperties.h"
#include "Source/XlsAdapter/Drawing/Drawing.h"
#include "Source/XlsAdapter/Drawing/EscherAnchors.h"
#include "Source/XlsAdapter/Drawing/EscherGroupRecords.h"
#include "Source/XlsAdapter/Drawing/EscherOpt.h"
#include "Source/XlsAdapter/Drawing/EscherShapes.h"
#include "Source/XlsAdapter/Drawing/ObjTemplates.h"
#include "Source/XlsAdapter/Drawing/Pictures.h"
#include "Source/XlsAdapter/Drawing/TextObject.h"
#include "Source/XlsAdapter/Model/Sheet.h"

namespace tabulo {

namespace {

// These bits sit in the flags of the shape record, not in the property table, so a flip is written
// through SetSpFlag while a rotation goes to the table.
constexpr uint32_t FlipHFlag = 0x40, FlipVFlag = 0x80;
constexpr int32_t PictureShapeType = 75, HostControlShapeType = 201, CommentShapeType = 202;
// The default system colour of fills and lines of pictures, charts, shapes and comment boxes.
constexpr int32_t ShapeFillCode = 21;
// Groups nest at most this deep; the readers cap their own nesting below it.
constexpr int32_t MaxGroupDepth = 64;

// The low four bits 0xF mark a record as a container and the instance sits above them, so instance
// 2 gives 0x2F. The parent is only noted in the new record: the caller still has to put it into
// the parent's Children, which then own it.
std::unique_ptr<TEscherContainerRecord> NewContainer(int32_t instance, int32_t id, TEscherDwgGroupCache* group,
                                                     TEscherDwgCache* context, TEscherContainerRecord* parent,
                                                     bool hasPrefix = false) {
    auto record = CreateEscherRecord(TEscherRecordHeader::Create(0xF | (int64_t{instance} << 4), id, 0), group,
                                     context, parent, hasPrefix);
    // Nothing will be read into this record. Its header states length 0, so it counts as fully
    // loaded from the start and its children are added by hand.
    record->Loaded = 0;
    return std::unique_ptr<TEscherContainerRecord>(static_cast<TEscherContainerRecord*>(record.release()));
}

// The cast is unchecked. The caller must have created the container with the id that belongs to T,
// as NewShapeContainer and NewGroupContainer do.
template <typename T> std::unique_ptr<T> Downcast(std::unique_ptr<TEscherContainerRecord> record) {
    return std::unique_ptr<T>(static_cast<T*>(record.release()));
}

// Yields null while the table has no parent, or when the parent is not a shape container, as for
// the default properties that hang directly below a drawing group's root. Callers therefore have
// to accept null.
TEscherSpRecord* SpOf(const TEscherOPTRecord& opt) {
    auto* shape = dynamic_cast<TEscherSpContainerRecord*>(opt.Parent);
    return shape ? shape->Sp() : nullptr;
}

// Changes the given bit alone, so the anchor, child and group flags set by AddShapeRecords
// survive. A null record is passed over.
void SetSpFlag(TEscherSpRecord* sp, uint32_t flag, bool on) {
    if (!sp) return;
    const uint32_t flags = sp->GetShapeFlags();
    sp->SetShapeFlags(on ? (flags | flag) : (flags & ~flag));
}

// The pointer is borrowed from the description, and is null for a description that is no
// TImageProperties or that brings no shape properties.
const TShapeProperties* ShapeOptionsOf(const TBaseImageProperties& props) {
    auto* image = dynamic_cast<const TImageProperties*>(&props);
    return image ? image->ShapeProperties.get() : nullptr;
}

double RotationOf(const TBaseImageProperties& props) {
    const TShapeProperties* shape = ShapeOptionsOf(props);
    return shape && shape->ShapeOptions ? shape->ShapeOptions->GetFixed(ShapeOption::Rotation, 0) : 0;
}

// The limit of 9.0e18 lies below the largest 64-bit integer, about 9.22e18, so the cast stays
// defined. The comparison is written in the negative so that NaN fails it too and raises the
// error.
int64_t RoundedEmu(double value) {
    const double v = std::nearbyint(value);
    if (!(v >= -9.0e18 && v <= 9.0e18)) XlsMessages::RaiseError(TXlsErr::ErrorProcessingEscher);
    return static_cast<int64_t>(v);
}

int32_t CropPart(double fraction) {
    const double v = std::nearbyint(fraction * 65536.0);
    if (!(v >= -2147483648.0 && v <= 2147483647.0)) XlsMessages::RaiseError(TXlsErr::ErrorProcessingEscher);
    return static_cast<int32_t>(v);
}

constexpr char16_t SlicerText[] =
    u"This shape represents a slicer. Slicers are supported in Excel 2010 or later. If the shape was modified in "
    u"an earlier version of Excel, or if the workbook was saved in Excel 2003 or earlier, the slicer cannot be "
    u"used.";
constexpr char16_t TableSlicerText[] =
    u"This shape represents a table slicer. Table slicers are supported in Excel 2013 or later. If the shape was "
    u"modified in an earlier version of Excel, or if the workbook was saved in Excel 2007 or earlier, the slicer "
    u"can't be used.";
constexpr char16_t TimelineText[] = u"Timeline: Works in Excel or higher. Do not move or resize.";


// Two nulls or the same object are equal at once, and one null against a value is unequal; Equals
// runs only when both exist.
bool SameShapeFill(const IShapeFill& a, const IShapeFill& b) { return a == b || (a && b && a->Equals(*b)); }
bool SameShapeLine(const IShapeLine& a, const IShapeLine& b) { return a == b || (a && b && a->Equals(*b)); }

// Body properties compare by their XML only, so tables with body properties are never taken as equal.
bool SameDrawingML(const TOptDrawingML& a, const TOptDrawingML& b) {
    return SameShapeFill(a.XlsxFill, b.XlsxFill) && SameShapeLine(a.XlsxLine, b.XlsxLine) &&
           a.XlsxShapeType == b.XlsxShapeType && a.XlsxGeometry == b.XlsxGeometry &&
           a.ClickHyperlink == b.ClickHyperlink && a.HoverHyperlink == b.HoverHyperlink &&
           a.GradientStops == b.GradientStops && !a.TextProperties.BodyPr.IsSet() &&
           !b.TextProperties.BodyPr.IsSet() && a.TextProperties.Equals(b.TextProperties) && a.Title == b.Title &&
           a.PictureTransforms == b.PictureTransforms && a.FillBlipTransforms == b.FillBlipTransforms &&
           a.PictureLayer == b.PictureLayer && a.FillBlipLayer == b.FillBlipLayer &&
           a.PictureExtensions == b.PictureExtensions && a.FillBlipExtensions == b.FillBlipExtensions &&
           (a.XlsxFont == b.XlsxFont || (a.XlsxFont && b.XlsxFont && a.XlsxFont->Equals(*b.XlsxFont))) &&
           (a.XlsxEffects == b.XlsxEffects || (a.XlsxEffects && b.XlsxEffects && a.XlsxEffects->Equals(*b.XlsxEffects))) &&
           (a.XlsxEffectStyle == b.XlsxEffectStyle ||
            (a.XlsxEffectStyle && b.XlsxEffectStyle && a.XlsxEffectStyle->Equals(b.XlsxEffectStyle.get()))) &&
           a.XlsxChildAnchor.Equals(b.XlsxChildAnchor);
}

// The comments of a sheet mostly look alike. A comment whose DrawingML state equals that of the
// shape drawn just before it shares that shape's state (a change copies it first, as for cloned
// tables), which keeps about 700 bytes per comment out of the heap on sheets of many comments.
void ShareDrawingMLWithPrevious(const TEscherContainerRecord& shape, TEscherOPTRecord& opt) {
    const TEscherContainerRecord* parent = shape.Parent;
    if (!opt.DrawingML || !parent) return;
    const int32_t n = parent->Children.Count();
    // The shape must be the last child, because only then is the child at n - 2 the one drawn just
    // before it. Looking at a single neighbour keeps the cost per comment constant, and a run of
    // equal comments still ends up on one state.
    if (n < 2 || parent->Children.Get(n - 1) != &shape) return;
    const auto* previous = dynamic_cast<const TEscherSpContainerRecord*>(parent->Children.Get(n - 2));
    const TEscherOPTRecord* other = previous ? previous->Opt() : nullptr;
    // Tables that already point to the same state are left out here, which spares the long
    // comparison.
    if (other && other->DrawingML && other->DrawingML != opt.DrawingML &&
        SameDrawingML(*other->DrawingML, *opt.DrawingML))
        opt.DrawingML = other->DrawingML;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Group and drawing skeletons

std::unique_ptr<TEscherSplitMenuRecord> TEscherSplitMenuRecord::CreateDefault(TEscherDwgGroupCache* groupContext,
                                                                              TEscherContainerRecord* parent,
                                                                              TEscherDwgCache* context) {
    // The length 16 in the header, the size of Data and Loaded have to agree, or the record would
    // be saved with a wrong length.
    auto r = std::make_unique<TEscherSplitMenuRecord>(TEscherRecordHeader::Create(0x40, EscherSplitMenuId, 16),
                                                      groupContext, context, parent);
    r->Data = {0x0D, 0x00, 0x00, 0x08, 0x0C, 0x00, 0x00, 0x08, 0x17, 0x00, 0x00, 0x08, 0xF7, 0x00, 0x00, 0x10};
    r->Loaded = 16;
    return r;
}

std::unique_ptr<TEscherRecord> TEscherSplitMenuRecord::Clone() const {
    return std::unique_ptr<TEscherRecord>(new TEscherSplitMenuRecord(*this, 0));
}

// May be called any number of times: each piece is added where it is missing and left alone where
// it exists, which is why EnsureSkeleton can call it before every shape. The finished order below
// the root is Dgg atom, picture store, default properties and, last, the split-menu colours.
void TDrawingGroup::EnsureGroup() {
    if (!Context) Context = std::make_unique<TEscherDwgCache>();
    if (!Root()) {
        // The loader owns the tree through its Roots, also when nothing is read. A built group
        // therefore needs a loader of its own to hold the root container.
        FLoader = std::make_unique<TEscherTreeLoader>(GroupContext.get(), Context.get());
        FLoader->PrefixLength = static_cast<int32_t>(RecordPrefix.size());
        FLoader->HasPrefix = HasRecordPrefix();
        FLoader->Strict = true;
        FLoader->Roots.push_back(NewContainer(0, EscherIds::DggContainer, GroupContext.get(), Context.get(),
                                              nullptr, HasRecordPrefix()));
        // A built group counts as complete, so group records that arrive afterwards are refused by
        // LoadRecord as a second sequence.
        CompletelyLoaded = true;
    }
    TEscherContainerRecord* root = Root();
    TEscherDwgGroupCache* g = GroupContext.get();
    // Both the tree and the cache are asked, so a second Dgg atom is not created when either of
    // them knows one. Index 0 puts it in front of whatever children the root already has.
    if (!FindDggChild(root) && !g->Dgg) root->Children.Insert(0, TEscherDggRecord::CreateNew(g, root, Context.get()));
    if (!BStore()) {
        auto store = NewContainer(2, EscherIds::BStoreContainer, g, Context.get(), root);
        // The smaller of 1 and the child count keeps the index inside the list: with the Dgg atom
        // present the store lands right behind it, and with an empty root it lands at 0. The
        // property table below uses the same rule with 2.
        root->Children.Insert(std::min(1, root->Children.Count()), std::move(store));
    }
    if (!FindOPTChild(root))
        root->Children.Insert(std::min(2, root->Children.Count()), NewDefaultProperties(g, Context.get(), root));
    bool hasSplitMenu = false;
    for (int32_t i = 0; i < root->Children.Count(); ++i)
        if (root->Children.Get(i)->Id == EscherSplitMenuId) hasSplitMenu = true;
    if (!hasSplitMenu) root->Children.Add(TEscherSplitMenuRecord::CreateDefault(g, root, Context.get()));
}

// Replaces whatever tree the drawing had. The group must have its Dgg atom already, since drawing
// and shape ids are handed out there; call EnsureGroup first, or this raises the error for escher
// data.
void TDrawing::CreateDrawing() {
    if (!DrawingGroup) XlsMessages::RaiseError(TXlsErr::InternalError);
    TEscherDwgGroupCache* g = DrawingGroup->GroupContext.get();
    if (!g || !g->Dgg) XlsMessages::RaiseError(TXlsErr::ErrorProcessingEscher);
    // The caches are reset before the new records are created, because those are built against
    // this same context and Dg is read back from it further down.
    Context.Reset();
    FLoader = std::make_unique<TEscherTreeLoader>(g, &Context);
    FLoader->PrefixLength = static_cast<int32_t>(RecordPrefix.size());
    FLoader->HasPrefix = HasRecordPrefix();
    FLoader->Strict = true;
    // The drawing is counted once in its group even if its skeleton is built again, so that the
    // counts of AddDrawing and RemoveDrawing can match.
    if (!FCounted) {
        DrawingGroup->AddDrawing();
        FCounted = true;
    }
    FLoader->Roots.push_back(NewContainer(0, EscherIds::DgContainer, g, &Context, nullptr, HasRecordPrefix()));
    auto* root = static_cast<TEscherContainerRecord*>(FLoader->Roots.back().get());
    uint32_t drawingId = 0, firstShapeId = 0;
    g->Dgg->AddNewDrawing(drawingId, firstShapeId);
    // The atom starts one below the first id the group reserved: a first id of 1024 is passed as
    // 1023. The patriarch's own shape then draws its id from NewShapeId like any later shape.
    root->Children.Add(TEscherDgRecord::CreateNew(drawingId, root, g, &Context, firstShapeId - 1, 0));
    // Children.Add takes ownership and returns the index, so the record is fetched back through
    // Get to obtain a pointer that stays usable after the move.
    auto* patriarch = root->Children.Get(root->Children.Add(
        NewContainer(0, EscherIds::SpgrContainer, g, &Context, root)));
    auto* own = static_cast<TEscherContainerRecord*>(patriarch)->Children.Get(
        static_cast<TEscherContainerRecord*>(patriarch)->Children.Add(
            NewContainer(0, EscherIds::SpContainer, g, &Context, static_cast<TEscherContainerRecord*>(patriarch))));
    auto* shape = static_cast<TEscherContainerRecord*>(own);
    // The patriarch's frame stays a plain atom, as spreadsheets write it: sixteen zero bytes.
    auto frame = std::make_unique<TEscherDataRecord>(1, EscherIds::Spgr, std::vector<uint8_t>(16, 0));
    frame->Parent = shape;
    frame->DwgCache = &Context;
    frame->DwgGroupCache = g;
    shape->Children.Add(std::move(frame));
    // The frame stands before the shape record in a group's own shape, the same order AddGroup
    // produces. Context.Dg is used here, so the Dg atom must have been created earlier.
    shape->Children.Add(TEscherSpRecord::CreateNew(2, ShapeFlags::Group | ShapeFlags::Patriarch, shape, g, &Context,
                                                   Context.Dg->NewShapeId()));
    // There is no load to finish for a tree that was built, so it is marked as finished right
    // away.
    FFinished = true;
}

// ---------------------------------------------------------------------------------------------
// Pictures

TPictureOrientation OrientationOf(int32_t orientation) {
    // Pairs a turn in degrees with two mirror switches. Codes 4 and 7 both turn by 270, but only 4
    // mirrors as well; 5 and 6 differ in the same way at 90. Code 0 and anything outside 1 to 7
    // give the default value.
    switch (orientation) {
    case 1: return {0, true, false};
    case 2: return {180, false, false};
    case 3: return {0, false, true};
    case 4: return {270, false, true};
    case 5: return {90, false, false};
    case 6: return {90, false, true};
    case 7: return {270, false, false};
    default: return {};
    }
}

TXlsImgType PictureKindOf(std::span<const uint8_t> bytes, std::u16string_view contentType) {
    // The bytes decide before the declared type does, so a PNG that is labelled as image/jpeg is
    // still handled as PNG. The content type is consulted only when the bytes are not recognised.
    const TXlsImgType kind = ImageUtils::DetectPictureFormatAtStart(bytes);
    if (kind != TXlsImgType::Unknown) return kind;
    struct TEntry {
        std::u16string_view Type;
        int32_t Kind;
    };
    // The numbers are cast to TXlsImgType below and must follow the values of that enumeration; a
    // change there has to be repeated here.
    static constexpr TEntry Types[] = {{u"image/x-emf", 0}, {u"image/x-wmf", 1}, {u"image/jpeg", 2},
                                       {u"image/png", 3},   {u"image/bmp", 4},   {u"image/pict", 5},
                                       {u"image/tiff", 6},  {u"image/gif", 7}};
    // The comparison is exact, with case: image/jpg or IMAGE/PNG match no entry and end as
    // Unknown.
    for (const TEntry& e : Types)
        if (e.Type == contentType) return static_cast<TXlsImgType>(e.Kind);
    return TXlsImgType::Unknown;
}

// ---------------------------------------------------------------------------------------------
// Position in the sheet

TClientAnchor AnchorInSheet(const TEscherOPTRecord* opt, IRowColSize& sizes) {
    // Only an outermost shape is anchored to cells, so the place of a nested one is worked out
    // from its outer group inwards. The result is empty for a table outside a shape and for an
    // outer shape without a cell anchor.
    auto* shape = opt ? dynamic_cast<const TEscherSpContainerRecord*>(opt->Parent) : nullptr;
    if (!shape) return TClientAnchor::CreateEmpty();
    // The shape, then the own shape of every group around it, innermost first.
    std::vector<const TEscherSpContainerRecord*> chain{shape};
    const TEscherContainerRecord* group = shape->Parent;
    // A shape that is the first child of its group is that group's own shape. The climb then
    // starts one level further out, or the group would stand in the chain twice and its child
    // anchor would be applied against its own frame.
    if (group && group->Children.Get(0) == shape) group = group->Parent;
    for (int32_t depth = 0; group && dynamic_cast<const TEscherSpgrContainerRecord*>(group) &&
                            group != shape->DwgCache->Patriarch;
         ++depth) {
        // The climb is bounded, so a tree nested deeper than groups may be raises an error instead
        // of growing the chain further.
        if (depth > MaxGroupDepth) XlsMessages::RaiseError(TXlsErr::ErrorProcessingEscher);
        auto* own = dynamic_cast<const TEscherSpContainerRecord*>(group->Children.Get(0));
        if (!own) break;
        chain.push_back(own);
        group = group->Parent;
    }
    auto* outer = dynamic_cast<const TEscherImageAnchorRecord*>(chain.back()->ClientAnchor());
    if (!outer) return TClientAnchor::CreateEmpty();
    const TClientAnchor start = outer->ToClientAnchor();
    // A top-level shape returns its anchor as stored, without the trip through pixels and its
    // rounding.
    if (chain.size() == 1) return start;
    double top = 0, left = 0, height = 0, width = 0;
    start.CalcRectPx(sizes, top, left, height, width);
    // Runs from the group just inside the outermost one down to the shape at index 0. The test
    // comes before the decrement, so the unsigned index stops at 0 without wrapping: a chain of 3
    // visits 1 and then 0.
    for (size_t k = chain.size() - 1; k-- > 0;) {
        const TEscherChildAnchorRecord* child = chain[k]->ChildAnchor();
        const TEscherSpgrRecord* frame = FindSpgrChild(chain[k + 1]);
        // A level without a child anchor or frame, or with a frame of no width or height, is
        // skipped. The rectangle of the level around it is carried on unchanged, and the divisions
        // below stay free of zero.
        if (!child || !frame || frame->Right == frame->Left || frame->Bottom == frame->Top) continue;
        const double w = double(frame->Right - frame->Left), h = double(frame->Bottom - frame->Top);
        // The child's edges become fractions of the group's frame. With a frame from 0 to 1000 and
        // a child from 250 to 750, l is 0.25 and r is 0.75; in a group at left 100 and width 200
        // the child gets left 150 and width 100.
        const double l = (child->Left - frame->Left) / w, r = (child->Right - frame->Left) / w;
        const double t = (child->Top - frame->Top) / h, b = (child->Bottom - frame->Top) / h;
        // Left and top must move before width and height shrink, because the fractions refer to
        // the size of the surrounding group.
        left += width * l;
        top += height * t;
        width *= r - l;
        height *= b - t;
    }
    // The pixel position is given as an offset from row 1 and column 1. The outer shape's anchor
    // type is kept, so a nested shape reports the same move and resize behaviour as its group.
    return TClientAnchor::CreateFromSize(start.AnchorType, 1, std::nearbyint(top), 1, std::nearbyint(left),
                                         std::nearbyint(height), std::nearbyint(width), &sizes);
}

// ---------------------------------------------------------------------------------------------
// Builder

TDrawingBuilder::TDrawingBuilder(TDrawing& drawing, TFunctionCache& cache, IAnchorSheetSizes* sheet,
                                 TDrawingMLWorkbook workbook)
    : FDrawing(drawing), FCache(cache), FSheet(sheet), FWorkbook(workbook) {}

// The group comes first because CreateDrawing fails without its Dgg atom. A drawing with a tree
// but no anchor cache is rebuilt as well, and CreateDrawing replaces the tree it had.
void TDrawingBuilder::EnsureSkeleton() {
    FDrawing.DrawingGroup->EnsureGroup();
    if (!FDrawing.Root() || !FDrawing.Context.Anchors) FDrawing.CreateDrawing();
    if (!FDrawing.Context.Patriarch || !FDrawing.Context.Dg) XlsMessages::RaiseError(TXlsErr::ErrorLoadingEscher);
}

// Null stands for the top level. The result can itself be null while the drawing has no patriarch,
// that is, before EnsureSkeleton has run.
TEscherContainerRecord* TDrawingBuilder::ParentOf(TEscherContainerRecord* parentGroup) const {
    return parentGroup ? parentGroup : FDrawing.Context.Patriarch;
}

// The container knows its parent but is not yet among the parent's children. AddShapeRecords puts
// it there at its end, so an error on the way leaves no half-built shape in the tree.
std::unique_ptr<TEscherSpContainerRecord> TDrawingBuilder::NewShapeContainer(TEscherContainerRecord* parentGroup) {
    EnsureSkeleton();
    return Downcast<TEscherSpContainerRecord>(NewContainer(0, EscherIds::SpContainer,
                                                           FDrawing.DrawingGroup->GroupContext.get(),
                                                           &FDrawing.Context, ParentOf(parentGroup)));
}

// As with shapes, the caller inserts the result; AddGroup does so at once, before the group's own
// shape is built.
std::unique_ptr<TEscherSpgrContainerRecord> TDrawingBuilder::NewGroupContainer(TEscherContainerRecord* parentGroup) {
    EnsureSkeleton();
    return Downcast<TEscherSpgrContainerRecord>(NewContainer(0, EscherIds::SpgrContainer,
                                                             FDrawing.DrawingGroup->GroupContext.get(),
                                                             &FDrawing.Context, ParentOf(parentGroup)));
}

// Appends the records in the order shape, properties, anchor, client data, and then hands the
// container to the tree. The parent group decides whether the shape counts as a child; owner, when
// given, is the container that receives it. They differ for a group's own shape, which goes into
// the new group while its anchor refers to the group around it. Returns null when there is no
// client data.
TEscherClientDataRecord* TDrawingBuilder::AddShapeRecords(TEscherContainerRecord* parentGroup,
                                                          TEscherContainerRecord* owner,
                                                          const TShapePlacement& placement,
                                                          std::unique_ptr<TBaseClientData> clientData,
                                                          std::unique_ptr<TEscherOPTRecord> opt,
                                                          std::unique_ptr<TEscherSpContainerRecord> container) {
    TEscherDwgCache* context = &FDrawing.Context;
    TEscherDwgGroupCache* g = FDrawing.DrawingGroup->GroupContext.get();
    TEscherSpContainerRecord* shape = container.get();
    // The id is drawn here and nowhere else in the builder, so Dg's last shape id belongs to the
    // shape just added until the next call.
    const uint32_t shapeId = context->Dg->NewShapeId();
    uint32_t flags = ShapeFlags::HaveAnchor;
    if (placement.Connector) flags |= ShapeFlags::Connector;
    if (placement.ShapeType != 0) flags |= ShapeFlags::HaveShapeType;
    if (parentGroup && parentGroup != context->Patriarch) flags |= ShapeFlags::Child;
    if (placement.Group) flags |= ShapeFlags::Group;
    // The version 2 fills the low four bits and the shape type the twelve above them, so a picture
    // of type 75 (0x4B) gets 0x4B2.
    shape->Children.Add(TEscherSpRecord::CreateNew(2 | ((placement.ShapeType & 0xFFF) << 4), flags, shape, g,
                                                   context, shapeId));
    // The plain pointer is kept because opt is empty after the move, while the table lives on in
    // the shape and is registered below.
    TEscherOPTRecord* table = opt.get();
    if (opt) {
        opt->Parent = shape;
        shape->Children.Add(std::move(opt));
    }
    // Looked at before clientData is moved away, because the anchor below depends on the object
    // being a comment.
    const auto* obj = dynamic_cast<const TMsObj*>(clientData.get());
    // There are three kinds of place: 8 bytes of width and height for header and footer pictures,
    // an 18-byte cell anchor at the top level, and otherwise a rectangle in the coordinates of the
    // surrounding group.
    if (placement.HeaderAnchor) {
        auto anchor = std::make_unique<TEscherHeaderAnchorRecord>(TEscherRecordHeader::Create(0, EscherIds::ClientAnchor, 8),
                                                                  g, context, shape);
        anchor->Width = placement.HeaderAnchor->Width;
        anchor->Height = placement.HeaderAnchor->Height;
        anchor->Loaded = anchor->Size;
        shape->Children.Add(std::move(anchor));
    } else if (placement.Anchor) {
        auto anchor = std::make_unique<TEscherImageAnchorRecord>(
            TEscherRecordHeader::Create(0, EscherIds::ClientAnchor, 18), g, context, shape, placement.Anchor->InChart);
        const bool comment = obj && obj->ObjectType() == ObjType::Comment;
        // A comment's anchor is converted without the sheet, so the sheet's row and column sizes
        // play no part in it.
        anchor->FromClientAnchor(*placement.Anchor, comment ? nullptr : FSheet);
        anchor->Loaded = anchor->Size;
        shape->Children.Add(std::move(anchor));
    } else {
        shape->Children.Add(TEscherChildAnchorRecord::CreateChildAnchor(
            g, shape, context, placement.Rotation, placement.ChildWidth, placement.ChildHeight, placement.ChildLeft,
            placement.ChildTop));
    }
    TEscherClientDataRecord* result = nullptr;
    if (clientData) {
        auto data = std::make_unique<TEscherClientDataRecord>(TEscherRecordHeader::Create(0, EscherIds::ClientData, 0),
                                                              g, context, shape);
        data->AssignClientData(std::move(clientData), true);
        result = data.get();
        shape->Children.Add(std::move(data));
    }
    if (table) table->RegisterById();
    (owner ? owner : ParentOf(parentGroup))->Children.Add(std::move(container));
    return result;
}

TEscherClientDataRecord* TDrawingBuilder::AddImage(std::vector<uint8_t> bytes, TXlsImgType kind,
                                                   const TBaseImageProperties& props, std::u16string_view name,
                                                   bool headerFooter, TEscherContainerRecord* parentGroup,
                                                   int32_t orientation) {
    return AddImageWithFormula(std::move(bytes), kind, props, name, headerFooter, nullptr, parentGroup, orientation);
}

// A header or footer picture gets no OBJ description, so its null result is no failure. Formula,
// when given, makes the picture a linked one and is used up by the call.
TEscherClientDataRecord* TDrawingBuilder::AddImageWithFormula(std::vector<uint8_t> bytes, TXlsImgType kind,
                                                              const TBaseImageProperties& props,
                                                              std::u16string_view name, bool headerFooter,
                                                              std::unique_ptr<TParsedTokenList> formula,
                                                              TEscherContainerRecord* parentGroup,
                                                              int32_t orientation) {
    // An empty picture is replaced by one white pixel, so that the shape still has image data to
    // show.
    if (bytes.empty()) {
        bytes = TDrawing::EmptyPicture();
        kind = TXlsImgType::Bmp;
    }
    // Has to come before NewPictureProperties, which is handed the prepared bytes together with
    // their kind.
    ImageUtils::NormalizePictureData(bytes, kind, true);
    auto shape = NewShapeContainer(parentGroup);
    TEscherSpContainerRecord* container = shape.get();
    auto opt = NewPictureProperties(bytes, kind, &props, container, &FDrawing.Context,
                                    FDrawing.DrawingGroup->GroupContext.get(), name);
    TEscherOPTRecord* table = opt.get();
    std::unique_ptr<TMsObj> obj;
    TShapePlacement placement;
    placement.ShapeType = PictureShapeType;
    placement.Rotation = RotationOf(props);
    const auto* image = dynamic_cast<const TImageProperties*>(&props);
    const auto* header = dynamic_cast<const THeaderOrFooterImageProperties*>(&props);
    if (headerFooter) {
        if (header) placement.HeaderAnchor = &header->Anchor;
    } else {
        const bool topLevel = !parentGroup || parentGroup == FDrawing.Context.Patriarch;
        // Only the place is taken over from the description. Its shape type and connector switch
        // are left behind, so the record keeps the picture type 75.
        if (auto* o = dynamic_cast<const TObjectProperties*>(&props)) {
            const TShapePlacement at = PlacementOf(*o, parentGroup);
            placement.Anchor = at.Anchor;
            placement.ChildLeft = at.ChildLeft, placement.ChildTop = at.ChildTop;
            placement.ChildWidth = at.ChildWidth, placement.ChildHeight = at.ChildHeight;
        } else if (image && topLevel && !image->Anchor.IsEmpty()) {
            placement.Anchor = &image->Anchor;
        }
        obj = formula ? CreateLinkedPicture(FDrawing.Context.MaxObjId, &props, std::move(formula), FCache)
                      : CreatePicture(FDrawing.Context.MaxObjId, &props, FCache);
    }
    TEscherClientDataRecord* result =
        AddShapeRecords(parentGroup, nullptr, placement, std::move(obj), std::move(opt), std::move(shape));
    // These details of the blip are kept with the property table, which can be changed through the
    // plain pointer although the shape already owns it.
    if (props.BlipFill && props.BlipFill->GetBlip()) {
        const IBlip& blip = props.BlipFill->GetBlip();
        SetPictureTransforms(*table, FWorkbook, blip->GetTransforms());
        SetPictureLayer(*table, blip->GetPhotoLayer());
        SetPictureExtensions(*table, blip->GetExtensions());
    }
    ApplyShapeOptions(props, *table);
    ApplyObjectProperties(props, true, *table);
    // Runs after ApplyShapeOptions, which would otherwise write the description's rotation and
    // flips over these. The turn replaces the described rotation and is not added to it.
    if (orientation != 0) {
        const TPictureOrientation o = OrientationOf(orientation);
        table->SetFixed(ShapeOption::Rotation, o.Rotation);
        const TShapeProperties* shapeOptions = ShapeOptionsOf(props);
        // The inequality acts as an exclusive or: a picture the description already mirrors and
        // the orientation mirrors again ends up not mirrored.
        const bool flipH = (shapeOptions && shapeOptions->FlipH) != o.FlipH;
        const bool flipV = (shapeOptions && shapeOptions->FlipV) != o.FlipV;
        SetSpFlag(container->Sp(), FlipHFlag, flipH);
        SetSpFlag(container->Sp(), FlipVFlag, flipV);
    }
    return result;
}

// The table must already be inside its shape, or SpOf finds nothing: the flips would be lost and
// the connector style worked out for type 0.
void TDrawingBuilder::ApplyShapeOptions(const TBaseImageProperties& props, TEscherOPTRecord& opt) {
    const TShapeProperties* shape = ShapeOptionsOf(props);
    if (!shape) return;
    TEscherSpRecord* sp = SpOf(opt);
    SetSpFlag(sp, FlipHFlag, shape->FlipH);
    SetSpFlag(sp, FlipVFlag, shape->FlipV);
    // Numbers and byte arrays are copied under their own keys, over values the table already has.
    // Values of another kind are passed over.
    if (shape->ShapeOptions) {
        for (TShapeOption key : shape->ShapeOptions->Keys()) {
            const TShapeOptionValue v = shape->ShapeOptions->GetValue(key);
            if (v.IsNumber()) {
                opt.SetNumber(key, static_cast<uint32_t>(v.Number));
            } else if (v.IsByteArray()) {
                const std::span<const uint8_t> b = v.GetBytes();
                const std::vector<uint8_t> bytes(b.begin(), b.end());
                opt.SetBytes(key, &bytes);
            }
        }
    }
    constexpr int32_t ConnectorStyle = 0x303;
    // A connector style in the description wins. Without one it is derived from the shape type,
    // and the result 3 is not written.
    if (!shape->ShapeOptions || shape->ShapeOptions->GetValue(ConnectorStyle).IsEmpty()) {
        const int32_t style = ConnectorTypeFromShapeType(sp ? sp->ShapeType() : 0);
        if (style != 3) opt.SetNumber(ConnectorStyle, static_cast<uint32_t>(style));
    }
}

// Names and texts apply to image descriptions, and everything after the cast to TObjectProperties
// to full objects. It belongs after ApplyShapeOptions, because it reads adjust and visibility
// values that were copied there.
void TDrawingBuilder::ApplyObjectProperties(const TBaseImageProperties& props, bool line, TEscherOPTRecord& opt,
                                            int32_t fillCode) {
    const auto* image = dynamic_cast<const TImageProperties*>(&props);
    if (image) {
        // A name given to the picture itself stays when the description brings none.
        if (!image->ShapeName.empty()) opt.SetShapeName(image->ShapeName);
        if (!image->AltText.empty()) opt.SetAltText(image->AltText);
        if (!image->Title.empty()) DrawingMLOf(opt).Title = image->Title;
    }
    // Shapes whose first adjust value Excel writes even at its default.
    constexpr int32_t FirstAdjust = 0x147;
    const int32_t type = SpOf(opt) ? SpOf(opt)->ShapeType() : 0;
    const bool adjusted = type == 13 || type == 14 || (type >= 66 && type <= 70) || type == 93 || type == 94 ||
                          type == 1021;
    // A missing value reads as 10800 here, so both a missing one and a stored 10800 end up written
    // out. A different adjustment such as 5400 is left as it is.
    if (adjusted && opt.GetNumber(FirstAdjust, 10800) == 10800) opt.SetNumber(FirstAdjust, 10800);
    const auto* o = dynamic_cast<const TObjectProperties*>(&props);
    if (!o) return;
    // A boolean property holds its value in the low half and a bit saying the value is in use 16
    // places higher: 0x20002 is bit 1 with bit 17, and 0x800080 below is bit 7 with bit 23. A
    // false setting writes nothing, so the table's own value stays.
    if (o->AutoSize) opt.SetBits(0x0BF, 0x20002, true, false);
    if (o->LockAspectRatio) opt.SetBits(ShapeOption::fLockAgainstGrouping, 0x800080, true, false);
    if (o->TextProperties) {
        // Maps the rotations 1, 2 and 3 to the stored values 2, 3 and 5. Rotation 0 and unknown
        // numbers leave the property alone.
        constexpr uint32_t Rotations[] = {0, 2, 3, 5};
        const int32_t r = o->TextProperties->TextRotation;
        if (r >= 1 && r <= 3) opt.SetNumber(0x088, Rotations[r]);
    }
    const TShapeProperties* shape = o->ShapeProperties.get();
    // Without shape options, or without the fill switch among them, the shape counts as filled.
    const bool filledDefault = !shape || !shape->ShapeOptions || shape->ShapeOptions->GetBool(0x1BB, true);
    SetXlsxFill(opt, FWorkbook, o->ShapeFill, filledDefault, fillCode);
    if (line) SetXlsxLine(opt, FWorkbook, o->ShapeLine, fillCode);
    if (o->ShapeEffects) SetXlsxEffects(opt, o->ShapeEffects);
    if (o->EffectStyle) SetXlsxEffectStyle(opt, o->EffectStyle.get());
    if (shape && shape->Font) SetXlsxFont(opt, shape->Font);
    if (o->HyperlinkClick.HasValue()) SetClickHyperlink(opt, o->HyperlinkClick);
    if (o->HyperlinkHover.HasValue()) SetHoverHyperlink(opt, o->HyperlinkHover);
    // The outline (a preset with its adjust values, or a custom one) stays with the table, which
    // has no properties of its own for DrawingML guides and paths.
    if (shape && shape->Geometry) DrawingMLOf(opt).XlsxGeometry = shape->Geometry;
    if (o->TextBody.Paragraphs.HasValue()) SetText(opt, o->TextBody.Paragraphs);
    if (o->TextBody.BodyPr.IsSet()) SetBodyProperties(opt, o->TextBody.BodyPr);
    // A hidden object is switched off outright. Visibility is switched on only where the table has
    // the hidden bit set, so an ordinary visible object gains no extra property.
    if (o->Hidden) opt.SetVisible(false);
    else if (opt.GetBits(ShapeOption::fPrint, 0x2)) opt.SetVisible(true);
}

// The anchor in the result points into props and is not copied, so props must outlive the
// placement. When no anchor is set, AddShapeRecords takes the child rectangle instead.
TShapePlacement TDrawingBuilder::PlacementOf(const TObjectProperties& props, TEscherContainerRecord* parentGroup) const {
    TShapePlacement p;
    const TShapeProperties* shape = props.ShapeProperties.get();
    if (shape) {
        p.ShapeType = shape->ShapeType;
        p.Connector = shape->IsConnector;
    }
    p.Rotation = RotationOf(props);
    // Inside a group, or without a place in the cells, an object stands at its offset and extent.
    if ((!parentGroup || parentGroup == FDrawing.Context.Patriarch) && !props.Anchor.IsEmpty()) {
        p.Anchor = &props.Anchor;
        return p;
    }
    p.ChildLeft = props.Offset.X.Emu;
    p.ChildTop = props.Offset.Y.Emu;
    // The extent is fractional and is rounded to whole units; a size that is NaN or out of range
    // raises an error here, before any record is built.
    p.ChildWidth = RoundedEmu(props.Extent.Width);
    p.ChildHeight = RoundedEmu(props.Extent.Height);
    return p;
}

void TDrawingBuilder::NoteShape(const TObjectProperties& props, uint32_t shapeId) {
    // A negative id means the description has none. For a duplicate id the first shape is kept,
    // since emplace does not overwrite, and connectors naming that id attach to it.
    if (props.ShapeId >= 0) FShapeIds.emplace(props.ShapeId, shapeId);
}

// The caller must have checked that shape properties exist, as they are used without a test. A
// drawing gets one solver container, added at the end of its root by the first connector.
void TDrawingBuilder::AddConnectorRule(const TObjectProperties& props, uint32_t shapeId, bool xlsx) {
    TEscherDwgCache& context = FDrawing.Context;
    TEscherDwgGroupCache* g = FDrawing.DrawingGroup->GroupContext.get();
    if (!context.Solver) {
        auto* root = FDrawing.Root();
        root->Children.Add(NewContainer(0, EscherIds::SolverContainer, g, &context, root));
    }
    // Read only now, because creating the container above is what sets the context's solver.
    TEscherSolverContainerRecord* solver = context.Solver;
    const TShapeProperties* shape = props.ShapeProperties.get();
    // Gives a shape id or, with site set, a connection site. A free end gives 0, and a negative
    // number is raised to 0 before it becomes unsigned.
    const auto end = [](const TShapeConnector& c, bool site) -> uint32_t {
        if (c.IsEmpty()) return 0;
        return static_cast<uint32_t>(std::max(site ? c.Site() : c.ShapeId(), 0));
    };
    std::vector<uint8_t> data(24, 0);
    // The six values land at the byte offsets 0, 4, 8, 12, 16 and 20: rule id, start shape, end
    // shape, the connector itself, start site, end site. ResolveXlsxRules relies on this layout.
    const uint32_t values[] = {static_cast<uint32_t>(solver->NextRuleId()), end(shape->StartConnection, false),
                               end(shape->EndConnection, false), shapeId, end(shape->StartConnection, true),
                               end(shape->EndConnection, true)};
    // Written low byte first whatever the machine's own order: 1025 (0x401) becomes 01 04 00 00.
    for (size_t i = 0; i < 6; ++i)
        for (int b = 0; b < 4; ++b) data[4 * i + size_t(b)] = static_cast<uint8_t>(values[i] >> (8 * b));
    auto rule = std::make_unique<TEscherConnectorRuleRecord>(TEscherRecordHeader::Create(1, EscherIds::ConnectorRule, 24),
                                                             g, &context, solver);
    rule->Data = std::move(data);
    rule->Loaded = 24;
    TEscherConnectorRuleRecord* added = rule.get();
    solver->Children.Add(std::move(rule));
    // In an xlsx description the ends carry the description's ids, and the shapes they name may
    // not be built yet, so the rule waits. Otherwise the ids are already those of shapes and are
    // resolved at once.
    if (xlsx) FPendingRules.push_back(added);
    else added->ResolveShapes();
}

// Call this once all objects of the drawing are added, since an end whose shape is not in the map
// yet is taken as free. The pending pointers are borrowed from the solver container, so its rules
// must still exist.
void TDrawingBuilder::ResolveXlsxRules() {
    for (TEscherConnectorRuleRecord* rule : FPendingRules) {
        // Offsets 4 and 8 are the start and end shape. The matching sites lie 12 bytes further, at
        // 16 and 20.
        for (int64_t offset : {4, 8}) {
            uint32_t id = 0;
            for (int b = 0; b < 4; ++b) id |= uint32_t{rule->Data[size_t(offset + b)]} << (8 * b);
            auto it = FShapeIds.find(id);
            // Id 0 means a free end and is not looked up, even if some description has the id 0.
            // An unknown id also ends as a free one.
            const uint32_t shapeId = id != 0 && it != FShapeIds.end() ? it->second : 0;
            for (int b = 0; b < 4; ++b) rule->Data[size_t(offset + b)] = static_cast<uint8_t>(shapeId >> (8 * b));
            // A free end has no connection site either.
            if (shapeId == 0)
                for (int b = 0; b < 4; ++b) rule->Data[size_t(offset + 12 + b)] = 0;
        }
        rule->ResolveShapes();
    }
    // Emptied so that a second call does not translate ids that are shape ids by now.
    FPendingRules.clear();
}

TEscherClientDataRecord* TDrawingBuilder::AddObject(const TObjectProperties& props,
                                                    TEscherContainerRecord* parentGroup, bool xlsx) {
    return AddObjectAt(props, parentGroup, xlsx, 0);
}

// Picks what to build in a fixed order: group, control, chart, picture, plain shape. Null comes
// back when the description has nothing to build, and also when it was added as a control, so null
// does not mean that the tree is unchanged.
TEscherClientDataRecord* TDrawingBuilder::AddObjectAt(const TObjectProperties& props,
                                                      TEscherContainerRecord* parentGroup, bool xlsx, int32_t depth) {
    if (depth > MaxGroupDepth) XlsMessages::RaiseError(TXlsErr::ErrorProcessingEscher);
    const TShapeProperties* shape = props.ShapeProperties.get();
    // An outline of the shape's own (a free-form shape) has no preset type: it is built with the
    // not-primitive type 0, as binary files keep free-form shapes, instead of being taken for a
    // description without a shape and dropped.
    const bool freeForm = shape && shape->ShapeType == 0 && shape->Geometry && !props.Children;
    const bool typed = shape && (shape->ShapeType != 0 || freeForm);
    // An empty list of children makes a group only when there is no shape type; a typed object
    // with an empty list is built as a plain shape.
    if (props.Children && (!typed || !props.Children->empty())) return AddGroup(props, parentGroup, xlsx, depth);
    if (!typed) return nullptr;
    if (FLegacy) {
        // A group's members are matched to their containers by position afterwards: a control that
        // builds nothing is added as the object it is described as, so no place goes missing.
        TEscherContainerRecord* parent = ParentOf(parentGroup);
        // The count before the call shows whether the control really left a container behind. If
        // it did not, the code goes on and builds the object as a shape, chart or picture.
        const int32_t before = parent ? parent->Children.Count() : 0;
        if (FLegacy->AddAsControl(*this, props, parentGroup) && parent && parent->Children.Count() > before) {
            // The new container is the last child. It is remembered so that it can later be told
            // from ordinary shapes, because no client data is returned for it.
            FControls.insert(parent->Children.Get(parent->Children.Count() - 1));
            return nullptr;
        }
    }
    if (props.Extension && props.Extension->Kind == 1) return AddChart(props, parentGroup);
    const IBlip* blip = props.BlipFill ? &props.BlipFill->GetBlip() : nullptr;
    // A picture fill without image data is no picture, so the object is built as a plain shape.
    if (!blip || !*blip) return AddShape(props, parentGroup, xlsx);
    // The picture takes the blip's file name and crop. The description is copied for them only
    // when its own differ: a deep copy (the outline with it) cost more than the rest of a picture.
    const std::u16string& fileName = (*blip)->GetTargetName();
    const bool cropped = props.BlipFill->GetSourceRect().HasValue();
    TCropArea crop;
    if (cropped) {
        const TDrawingRelativeRect r = props.BlipFill->GetSourceRect().Value();
        crop = TCropArea::Create(CropPart(r.Top), CropPart(r.Bottom), CropPart(r.Left), CropPart(r.Right));
    }
    IObjectProperties copy;
    // The crops are compared after conversion to fixed point, so a difference too small to be
    // stored does not cost a copy.
    if (props.FileName != fileName || (cropped && !props.CropArea().Equals(crop))) {
        copy = std::dynamic_pointer_cast<TObjectProperties>(props.Clone());
        copy->FileName = fileName;
        if (cropped) copy->SetCropArea(crop);
    }
    const std::vector<uint8_t>& bytes = (*blip)->GetData();
    const TXlsImgType kind = PictureKindOf(bytes, (*blip)->GetContentType());
    TEscherClientDataRecord* data =
        AddImageWithFormula(bytes, kind, copy ? *copy : props, props.ShapeName, false, nullptr, parentGroup, 0);
    // The picture call returns client data and not the shape, so the id is taken as the last one
    // handed out. Nothing between AddShapeRecords and this line draws another.
    if (data) NoteShape(props, static_cast<uint32_t>(FDrawing.Context.Dg->LastShapeId()));
    return data;
}

TEscherClientDataRecord* TDrawingBuilder::AddShape(const TObjectProperties& props,
                                                   TEscherContainerRecord* parentGroup, bool xlsx) {
    auto container = NewShapeContainer(parentGroup);
    TEscherSpContainerRecord* shape = container.get();
    auto opt = NewShapeProperties(FDrawing.DrawingGroup->GroupContext.get(), &FDrawing.Context, shape);
    TEscherOPTRecord* table = opt.get();
    auto obj = CreateShape(FDrawing.Context.MaxObjId, &props, true, FCache);
    // The container is moved into the tree here; shape and table stay valid because the tree now
    // owns what they point to.
    TEscherClientDataRecord* data =
        AddShapeRecords(parentGroup, nullptr, PlacementOf(props, parentGroup), std::move(obj), std::move(opt),
                        std::move(container));
    ApplyShapeOptions(props, *table);
    const TRichString text = props.GetText(nullptr);
    // Empty text adds no text box. The box comes before ApplyObjectProperties, which writes the
    // description's rich paragraphs to the table.
    if (!text.Value.empty()) SetObjectText(*shape, text, props.TextProperties.get());
    const uint32_t shapeId = shape->Sp()->ShapeId();
    NoteShape(props, shapeId);
    if (props.ShapeProperties->IsConnector) AddConnectorRule(props, shapeId, xlsx);
    ApplyObjectProperties(props, true, *table);
    // Slicers and timelines show older readers a white box that says what they are.
    const int32_t extension = props.Extension ? props.Extension->Kind : 0;
    // Comes last so that the white fill, the default line and the notice replace what the
    // description brought for them.
    if (extension >= 2 && extension <= 4) {
        SetXlsxFill(*table, FWorkbook, MakeShapeFill(true, MakeSolidFill(TDrawingColor::FromRgb(255, 255, 255))),
                    true, ShapeFillCode);
        SetXlsxLine(*table, FWorkbook, MakeShapeLineDefault(), ShapeFillCode);
        const char16_t* fallback = extension == 2 ? SlicerText : extension == 3 ? TableSlicerText : TimelineText;
        SetObjectText(*shape, TRichString(fallback), props.TextProperties.get());
    }
    return data;
}

TEscherClientDataRecord* TDrawingBuilder::AddChart(const TObjectProperties& props,
                                                   TEscherContainerRecord* parentGroup) {
    auto container = NewShapeContainer(parentGroup);
    TEscherSpContainerRecord* shape = container.get();
    auto opt = NewChartFrameProperties(FDrawing.DrawingGroup->GroupContext.get(), &FDrawing.Context, shape);
    TEscherOPTRecord* table = opt.get();
    // The chart section comes with the chart reader; the frame stands without it until then.
    auto obj = CreateChart(FDrawing.Context.MaxObjId, nullptr, &props, true, FCache);
    TShapePlacement placement = PlacementOf(props, parentGroup);
    // The frame has its own type 201 whatever the description says, and is no connector, so only
    // the place and rotation of the description count.
    placement.ShapeType = HostControlShapeType;
    placement.Connector = false;
    TEscherClientDataRecord* data =
        AddShapeRecords(parentGroup, nullptr, placement, std::move(obj), std::move(opt), std::move(container));
    ApplyShapeOptions(props, *table);
    const TRichString text = props.GetText(nullptr);
    if (!text.Value.empty()) SetObjectText(*shape, text, props.TextProperties.get());
    NoteShape(props, shape->Sp()->ShapeId());
    ApplyObjectProperties(props, true, *table);
    return data;
}

// Members are built by AddObjectAt one level deeper, where the depth limit is checked. The result
// is the client data of the group itself; those of the members are not returned.
TEscherClientDataRecord* TDrawingBuilder::AddGroup(const TObjectProperties& props,
                                                   TEscherContainerRecord* parentGroup, bool xlsx, int32_t depth) {
    auto groupContainer = NewGroupContainer(parentGroup);
    TEscherSpgrContainerRecord* group = groupContainer.get();
    // The group enters the tree before its contents. Its own shape is built next and becomes the
    // first child, which is where AnchorInSheet looks for it.
    ParentOf(parentGroup)->Children.Add(std::move(groupContainer));
    auto container = NewShapeContainer(group);
    TEscherSpContainerRecord* shape = container.get();
    // The frame is the coordinate space of the members: the group's child offset and extent.
    TDrawingPoint origin;
    TUISize size;
    props.GetChildOffset(origin);
    props.GetChildExtent(size);
    TEscherDwgGroupCache* g = FDrawing.DrawingGroup->GroupContext.get();
    // Added before AddShapeRecords so that the frame precedes the shape record. Members are placed
    // in these coordinates: with origin 0 and width 1000, a member at 250 begins a quarter of the
    // way across the group.
    shape->Children.Add(TEscherSpgrRecord::CreateNew(g, &FDrawing.Context, origin.X.Emu, origin.Y.Emu,
                                                     RoundedEmu(size.Width), RoundedEmu(size.Height), shape));
    auto opt = NewGroupProperties(g, &FDrawing.Context, shape);
    TEscherOPTRecord* table = opt.get();
    auto obj = CreateGroup(FDrawing.Context.MaxObjId, &props, true, FCache);
    TShapePlacement placement = PlacementOf(props, parentGroup);
    placement.Group = true;
    placement.Connector = false;
    // The surrounding group is passed for the child flag and the new group as owner, so a nested
    // group's own shape is flagged as a child yet stored inside its own group.
    TEscherClientDataRecord* data =
        AddShapeRecords(parentGroup, group, placement, std::move(obj), std::move(opt), std::move(container));
    ApplyShapeOptions(props, *table);
    // A group does not pass through ApplyObjectProperties, so its name is set here, even when it
    // is empty.
    table->SetShapeName(props.ShapeName);
    NoteShape(props, shape->Sp()->ShapeId());
    // Members follow the group's own shape. Null entries are skipped.
    if (props.Children)
        for (const IObjectProperties& child : *props.Children)
            if (child) AddObjectAt(*child, group, xlsx, depth + 1);
    return data;
}

// A comment box stands at the top level, placed by the description's anchor without a test for an
// empty one. That anchor is borrowed for the length of the call.
TEscherClientDataRecord* TDrawingBuilder::AddCommentShape(const TObjectProperties& props, bool autoFlags) {
    auto container = NewShapeContainer(nullptr);
    TEscherSpContainerRecord* shape = container.get();
    auto opt = NewCommentProperties(FDrawing.DrawingGroup->GroupContext.get(), &FDrawing.Context, shape);
    TEscherOPTRecord* table = opt.get();
    auto obj = CreateComment(FDrawing.Context.MaxObjId, &props, autoFlags, FCache);
    TShapePlacement placement;
    placement.ShapeType = CommentShapeType;
    placement.Anchor = &props.Anchor;
    TEscherClientDataRecord* data =
        AddShapeRecords(nullptr, nullptr, placement, std::move(obj), std::move(opt), std::move(container));
    // Unlike ApplyShapeOptions this copies numbers only: flips, byte arrays and a derived
    // connector style are not applied to comment boxes.
    if (const TShapeProperties* options = props.ShapeProperties.get(); options && options->ShapeOptions) {
        for (TShapeOption key : options->ShapeOptions->Keys()) {
            const TShapeOptionValue v = options->ShapeOptions->GetValue(key);
            if (v.IsNumber()) table->SetNumber(key, static_cast<uint32_t>(v.Number));
        }
    }
    // A new comment shape has no text box yet, so the empty string makes SetObjectText add one
    // that carries just the alignment and lock settings.
    SetObjectText(*shape, TRichString(), props.TextProperties.get());
    ApplyObjectProperties(props, true, *table);
    // A comment's text lives in its note; the boxes of a sheet's comments share one DrawingML state.
    if (const TOptDrawingML* ml = FindDrawingML(*table); ml && ml->TextProperties.Paragraphs.HasValue())
        SetText(*table, TDrawingRichString::Empty());
    // Both kinds of sharing belong after the last change to the table, because they compare
    // finished states and a later change would need its own copy again.
    ShareDrawingMLWithPrevious(*shape, *table);
    table->ShareTableWithPrevious();
    // A comment's shape is complete: a sheet holds one per note.
    shape->Children.ShrinkToFit();
    return data;
}

// An existing text box gets the new text, or is removed when the text is empty. A shape without
// one gets a new box, even for empty text, which comment boxes depend on.
void TDrawingBuilder::SetObjectText(TEscherContainerRecord& shape, const TRichString& text,
                                    const TObjectTextProperties* textProperties) {
    const auto apply = [&](TTXO& txo) {
        txo.SetText(text);
        if (!textProperties) return;
        txo.SetLockText(textProperties->LockText);
        // Stored alignments: 1 left/top, 2 centre, 3 right/bottom, 4 justified.
        const int32_t h = std::clamp(textProperties->HorizontalAlignment, 1, 7);
        const int32_t v = std::clamp(textProperties->VerticalAlignment + 1, 1, 7);
        // The mask 0x7E clears bits 1 to 6, the horizontal value fills 1 to 3 and the vertical one
        // 4 to 6. Centred both ways, 2 and 2, gives 4 plus 32, which is 0x24.
        txo.Flags = (txo.Flags & ~0x7E) | (h << 1) | (v << 4);
    };
    for (int32_t i = 0; i < shape.Children.Count(); ++i) {
        auto* box = dynamic_cast<TEscherClientTextBoxRecord*>(shape.Children.Get(i));
        auto* txo = box ? dynamic_cast<TTXO*>(box->ClientData.get()) : nullptr;
        if (!txo) continue;
        if (text.Value.empty()) {
            // With the box the properties 0x80 to 0xFF go as well, so no text settings stay behind
            // for a text that is gone. The loop has to be left afterwards, since the deletion
            // shifts the indexes.
            shape.Children.Delete(i);
            for (int32_t j = 0; j < shape.Children.Count(); ++j)
                if (auto* opt = dynamic_cast<TEscherOPTRecord*>(shape.Children.Get(j)))
                    opt->RemovePropertyRange(0x80, 0xFF);
            return;
        }
        apply(*txo);
        return;
    }
    // Reached only when no child holds a text object. The text and flags are set before the box
    // takes ownership of it.
    auto txo = std::make_unique<TTXO>();
    apply(*txo);
    auto box = std::make_unique<TEscherClientTextBoxRecord>(TEscherRecordHeader::Create(0, EscherIds::ClientTextbox, 0),
                                                            FDrawing.DrawingGroup->GroupContext.get(),
                                                            &FDrawing.Context, &shape);
    box->AssignClientData(std::move(txo), true);
    shape.Children.Add(std::move(box));
}

} // namespace tabulo
