// Objects added to a sheet drawing from descriptions: the records each kind becomes, in the order
// a binary file holds them, the picture rules, groups, connectors, texts, and the DrawingML
// settings written into the property table. Built drawings save and load back as they were.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Model/ModelTestUtil.h"
#include "common/FakeRowColSize.h"
#include "Source/Core/Formulas/TokenCache.h"
#include "Source/XlsAdapter/Drawing/DefaultShapeProperties.h"
#include "Source/XlsAdapter/Drawing/Drawing.h"
#include "Source/XlsAdapter/Drawing/DrawingBuilders.h"
#include "Source/XlsAdapter/Drawing/EscherAnchors.h"
#include "Source/XlsAdapter/Drawing/EscherClientData.h"
#include "Source/XlsAdapter/Drawing/EscherGroupRecords.h"
#include "Source/XlsAdapter/Drawing/EscherOpt.h"
#include "Source/XlsAdapter/Drawing/EscherShapes.h"
#include "Source/XlsAdapter/Drawing/MsObj.h"
#include "Source/XlsAdapter/Drawing/OptDrawingML.h"
#include "Source/XlsAdapter/Drawing/Pictures.h"
#include "Source/XlsAdapter/Drawing/TextObject.h"
#include "Source/XlsAdapter/Model/SaveData.h"

namespace tabulo {
namespace {

using TBytes = std::vector<uint8_t>;

// Member order matters: Drawing takes the address of Group, and Builder is given Drawing and
// Cache, so each must be built after what it refers to. Destruction runs the other way, with
// Builder going first and Group last.
struct TSheetDrawing {
    TDrawingGroup Group{0x00EB, 0};
    TDrawing Drawing{&Group, 0, 0x00EC};
    TFunctionCache Cache;
    TDrawingBuilder Builder{Drawing, Cache};

    // Reads the pointer from the context on each call, so a test can add an object first and then
    // look at the tree as it stands.
    TEscherContainerRecord* Patriarch() { return Drawing.Context.Patriarch; }
};

// Spans three rows and two columns from the given cell, with zero offsets inside the cells.
// Cells(2, 3) runs from row 2, column 3 to row 5, column 5. The leading 2 is the anchor type.
TClientAnchor Cells(int32_t row, int32_t col) {
    return TClientAnchor::Create(2, row, 0, col, 0, row + 3, 0, col + 2, 0);
}

// Creates ShapeProperties up front because callers write to it without a null check, as the
// connector tests do. Members of a group keep the default anchor, but their place comes from
// Offset and Extent instead.
IObjectProperties ShapeAt(int32_t shapeType, TClientAnchor anchor = Cells(1, 1)) {
    auto p = MakeObjectPropertiesForAnchor(anchor, u"Shape");
    p->ShapeProperties = MakeShapeProperties();
    p->ShapeProperties->ShapeType = shapeType;
    return p;
}

// The builder hands back the client data record, while the tests mostly want the shape container
// one level up. The result is null for null data or for a parent of another kind, so a failed add
// shows up as a null shape.
TEscherSpContainerRecord* ShapeOf(TEscherClientDataRecord* data) {
    return data ? dynamic_cast<TEscherSpContainerRecord*>(data->Parent) : nullptr;
}

// Lists direct children only, in stored order, so one comparison checks which records exist and
// the order they are saved in.
std::vector<int32_t> ChildIds(const TEscherContainerRecord& c) {
    std::vector<int32_t> ids;
    for (int32_t i = 0; i < c.Children.Count(); ++i) ids.push_back(c.Children.Get(i)->Id);
    return ids;
}

TEST(DrawingBuilders, FirstPictureOfANewSheet) {
    TSheetDrawing s;
    TImageProperties props(Cells(2, 3), u"");
    // The false at the end asks for a picture placed on cells; the header picture further down
    // passes true and gets no client data back.
    TEscherClientDataRecord* data = s.Builder.AddImage({}, TXlsImgType::Unknown, props, u"Picture 1", false);
    ASSERT_NE(data, nullptr);

    TEscherContainerRecord* root = s.Drawing.Root();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->Id, 0xF002);
    EXPECT_EQ(ChildIds(*root), (std::vector<int32_t>{0xF008, 0xF003}));
    EXPECT_EQ(root->Children.Get(0)->Instance(), 1); // the drawing id
    auto* patriarch = static_cast<TEscherContainerRecord*>(root->Children.Get(1));
    EXPECT_EQ(patriarch, s.Patriarch());
    // The first child is the sheet's own top shape, not an added object. Added objects therefore
    // start at index 1, which the group test relies on too.
    EXPECT_EQ(ChildIds(*patriarch), (std::vector<int32_t>{0xF004, 0xF004}));
    auto* own = static_cast<TEscherContainerRecord*>(patriarch->Children.Get(0));
    EXPECT_EQ(ChildIds(*own), (std::vector<int32_t>{0xF009, 0xF00A}));
    auto* frame = static_cast<TEscherDataRecord*>(own->Children.Get(0));
    EXPECT_EQ(frame->Pre, 1);
    EXPECT_EQ(frame->Data, TBytes(16, 0));
    auto* ownSp = static_cast<TEscherSpRecord*>(own->Children.Get(1));
    // 0x005 is the group bit 0x001 together with the top-level bit 0x004.
    EXPECT_EQ(ownSp->GetShapeFlags(), 0x005u);
    EXPECT_EQ(ownSp->ShapeId(), 1024u);

    TEscherSpContainerRecord* picture = ShapeOf(data);
    // Equality with an existing child also rules out null, so the lines below can dereference the
    // picture without another check.
    ASSERT_EQ(picture, patriarch->Children.Get(1));
    EXPECT_EQ(ChildIds(*picture), (std::vector<int32_t>{0xF00A, 0xF00B, 0xF010, 0xF011}));
    EXPECT_EQ(picture->Sp()->ShapeType(), 75);
    EXPECT_EQ(picture->Sp()->ShapeId(), 1025u);
    // 0xA00 combines 0x800, the shape has a type, with 0x200, it has an anchor. Neither flip bit,
    // 0x40 or 0x80, is set.
    EXPECT_EQ(picture->Sp()->GetShapeFlags(), 0xA00u);
    EXPECT_EQ(ClientObjectType(data), 8);
    // Object ids and shape ids are counted separately. The top shape uses up shape id 1024 but no
    // object id, so the picture is shape 1025 and object 1.
    EXPECT_EQ(data->ObjId(), 1);
    auto* anchor = dynamic_cast<TEscherImageAnchorRecord*>(picture->ClientAnchor());
    ASSERT_NE(anchor, nullptr);
    EXPECT_EQ(anchor->Row1, 2);
    EXPECT_EQ(anchor->Col2, 5);
    EXPECT_EQ(picture->Opt()->GetShapeName(), u"Picture 1");
    // The count includes the top shape: one for it and one for the picture.
    EXPECT_EQ(s.Drawing.Context.Dg->ShapeCount(), 2u);

    // Empty bytes are one white pixel, stored as a device-independent bitmap.
    TEscherBSERecord* entry = picture->Opt()->GetBlip(ShapeOption::pib);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->PictureKind(), TXlsImgType::Bmp);
    EXPECT_EQ(s.Group.BStore()->Count(), 1);
    // The drawing group got its records on the way.
    EXPECT_EQ(ChildIds(*s.Group.Root()), (std::vector<int32_t>{0xF006, 0xF001, 0xF00B, 0xF11E}));
    // A header picture takes its size instead of cells and no object record.
    THeaderOrFooterImageProperties header;
    // Height comes first in this call: 300 is read back as Height and 400 as Width below.
    header.Anchor = THeaderOrFooterAnchor::Create(300, 400);
    EXPECT_EQ(s.Builder.AddImage({}, TXlsImgType::Unknown, header, u"", true), nullptr);
    // With a null result there is no client data to climb from, so the new shape is found as the
    // last child of the top group.
    auto* last = static_cast<TEscherSpContainerRecord*>(patriarch->Children.Last());
    auto* size = dynamic_cast<TEscherHeaderAnchorRecord*>(last->ClientAnchor());
    ASSERT_NE(size, nullptr);
    EXPECT_EQ(size->Width, 400);
    EXPECT_EQ(size->Height, 300);
    // Both pictures had empty bytes and became the same white pixel. It is stored once and counted
    // twice, and the entry pointer taken before the second add still refers to it.
    EXPECT_EQ(entry->RefCount(), 2u);
}

TEST(DrawingBuilders, PictureOrientations) {
    struct TCase {
        int32_t Orientation, Rotation;
        bool FlipH, FlipV;
    };
    // The rows cover the four quarter turns with and without mirroring. A half turn plus a mirror
    // equals a plain flip on the other axis, so orientations 1 and 3 need no rotation, and no row
    // sets both flips.
    const TCase cases[] = {{0, 0, false, false}, {1, 0, true, false},  {2, 180, false, false},
                           {3, 0, false, true},  {4, 270, false, true}, {5, 90, false, false},
                           {6, 90, false, true}, {7, 270, false, false}};
    for (const TCase& c : cases) {
        const TPictureOrientation o = OrientationOf(c.Orientation);
        EXPECT_EQ(o.Rotation, c.Rotation) << c.Orientation;
        EXPECT_EQ(o.FlipH, c.FlipH) << c.Orientation;
        EXPECT_EQ(o.FlipV, c.FlipV) << c.Orientation;
    }
    // Orientation 6 turns the picture and flips it; a flip the description asks for cancels out.
    for (bool askedFlip : {false, true}) {
        TSheetDrawing s;
        TImageProperties props(Cells(0, 0), u"");
        props.ShapeProperties = MakeShapeProperties();
        props.ShapeProperties->FlipV = askedFlip;
        auto* data = s.Builder.AddImage({}, TXlsImgType::Unknown, props, u"", false, nullptr, 6);
        TEscherSpContainerRecord* picture = ShapeOf(data);
        EXPECT_EQ(picture->Opt()->GetFixed(ShapeOption::Rotation, 0), 90.0);
        // The two flips combine as an exclusive or: orientation 6 brings one vertical flip, so
        // asking for none leaves bit 0x80 set, and asking for one clears it. The 90 degree turn is
        // the same in both rounds.
        EXPECT_EQ((picture->Sp()->GetShapeFlags() & 0x80) != 0, !askedFlip);
        EXPECT_EQ(picture->Sp()->GetShapeFlags() & 0x40, 0u);
    }
}

TEST(DrawingBuilders, PictureKindsAndBadPictures) {
    // These bytes match no picture signature, so in the table below the content type alone
    // decides. The comparison is case-sensitive: image/png is recognised, image/PNG is not.
    const TBytes unknown = {1, 2, 3, 4, 5, 6, 7, 8};
    const std::pair<const char16_t*, TXlsImgType> types[] = {
        {u"image/x-emf", TXlsImgType::Emf}, {u"image/x-wmf", TXlsImgType::Wmf}, {u"image/jpeg", TXlsImgType::Jpeg},
        {u"image/png", TXlsImgType::Png},   {u"image/bmp", TXlsImgType::Bmp},   {u"image/tiff", TXlsImgType::Tiff},
        {u"image/gif", TXlsImgType::Gif},   {u"image/PNG", TXlsImgType::Unknown}, {u"", TXlsImgType::Unknown}};
    for (auto [type, kind] : types) EXPECT_EQ(PictureKindOf(unknown, type), kind);
    EXPECT_EQ(static_cast<int32_t>(PictureKindOf(unknown, u"image/pict")), 5);
    // Bytes that tell their kind win over the content type.
    const TBytes jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10, 'J', 'F', 'I', 'F', 0};
    EXPECT_EQ(PictureKindOf(jpeg, u"image/png"), TXlsImgType::Jpeg);

    // Bytes no codec reads are refused with the image error and add nothing.
    TSheetDrawing s;
    TImageProperties props(Cells(0, 0), u"");
    EXPECT_ANY_THROW(s.Builder.AddImage(unknown, TXlsImgType::Unknown, props, u"", false));
    // The anchor list may not exist yet when nothing has been added. A null list counts as zero
    // here, the same as an empty one.
    EXPECT_EQ(s.Drawing.Context.Anchors ? s.Drawing.Context.Anchors->Count() : 0, 0);
}

TEST(DrawingBuilders, GroupsHoldTheirMembers) {
    TSheetDrawing s;
    auto group = ShapeAt(0);
    group->ShapeName = u"Group 1";
    // A description with a Children list becomes a group container; the plain shapes in these
    // tests leave the list unset.
    group->Children = std::make_unique<std::vector<IObjectProperties>>();
    group->ChildOffset = NullableTDrawingPoint(TDrawingPoint{TDrawingCoordinate::Create(0), TDrawingCoordinate::Create(0)});
    // Offset and extent define the group's own coordinate space, here 2000 by 1000 units. The two
    // members, each 1000 by 1000 and placed at 0 and 1000, fill it side by side.
    group->ChildExtent = NullableTUISize(TUISize::Create(2000, 1000));
    for (int i = 0; i < 2; ++i) {
        auto member = ShapeAt(1);
        member->Offset = TDrawingPoint{TDrawingCoordinate::Create(1000 * i), TDrawingCoordinate::Create(0)};
        member->Extent = TUISize::Create(1000, 1000);
        group->Children->push_back(member);
    }
    TEscherClientDataRecord* data = s.Builder.AddObject(*group);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(ClientObjectType(data), 0);

    ASSERT_EQ(s.Patriarch()->Children.Count(), 2);
    auto* spgr = dynamic_cast<TEscherSpgrContainerRecord*>(s.Patriarch()->Children.Get(1));
    ASSERT_NE(spgr, nullptr);
    // A group repeats the layout of the top level: its own shape comes first, then the members in
    // the order they were given. The returned client data belongs to that first shape.
    EXPECT_EQ(ChildIds(*spgr), (std::vector<int32_t>{0xF004, 0xF004, 0xF004}));
    auto* own = static_cast<TEscherSpContainerRecord*>(spgr->Children.Get(0));
    EXPECT_EQ(own, ShapeOf(data));
    EXPECT_EQ(own->Children.Get(0)->Id, 0xF009);
    // The rectangle is left, top, right, bottom, so offset 0, 0 and extent 2000, 1000 give right
    // 2000 and bottom 1000.
    EXPECT_EQ(static_cast<TEscherSpgrRecord*>(own->Children.Get(0))->GetRect(), (std::array<int64_t, 4>{0, 0, 2000, 1000}));
    EXPECT_EQ(own->Sp()->GetShapeFlags() & 0x003, 0x001u);
    EXPECT_EQ(own->Opt()->GetShapeName(), u"Group 1");
    for (int i = 1; i <= 2; ++i) {
        auto* member = static_cast<TEscherSpContainerRecord*>(spgr->Children.Get(i));
        // Under the mask 0x003 the group's own shape shows only the group bit 0x001, and a member
        // only the child bit 0x002.
        EXPECT_EQ(member->Sp()->GetShapeFlags() & 0x003, 0x002u) << i;
        ASSERT_NE(member->ChildAnchor(), nullptr);
        // Right and bottom are offset plus extent: the second member starts at 1000, is 1000 wide,
        // and so ends at 2000. Members are placed in group units and have no cell anchor of their
        // own.
        EXPECT_EQ(member->ChildAnchor()->GetRect(), (std::array<int64_t, 4>{1000 * (i - 1), 0, 1000 * i, 1000}));
        EXPECT_EQ(member->ClientAnchor(), nullptr);
    }
    // Ids follow each other in the order the objects were added.
    EXPECT_EQ(s.Drawing.Context.MaxObjId, 3);
}

// A member of a group inside a group lies where the child anchors put it inside the outer group's
// cells: here the right half of the inner group, which fills the lower half of the outer one.
TEST(DrawingBuilders, AnchorInSheetThroughGroups) {
    test::TFakeRowColSize sizes(300, 2048);
    TSheetDrawing s;
    const TClientAnchor outerCells = TClientAnchor::CreateFromSize(2, 3, 0, 2, 0, 200, 400, &sizes);
    auto outer = ShapeAt(0, outerCells);
    outer->Children = std::make_unique<std::vector<IObjectProperties>>();
    outer->ChildExtent = NullableTUISize(TUISize::Create(1000, 1000));
    auto inner = ShapeAt(0);
    inner->Offset = TDrawingPoint{TDrawingCoordinate::Create(0), TDrawingCoordinate::Create(500)};
    inner->Extent = TUISize::Create(1000, 500);
    // The inner space starts at 100, 100 and is 200 wide and high. The member at x 200 starts (200
    // - 100) / 200 = half way across and covers the full height. In outer units that is left 500,
    // top 500, 500 wide and 500 high.
    inner->ChildOffset = NullableTDrawingPoint(TDrawingPoint{TDrawingCoordinate::Create(100), TDrawingCoordinate::Create(100)});
    inner->ChildExtent = NullableTUISize(TUISize::Create(200, 200));
    inner->Children = std::make_unique<std::vector<IObjectProperties>>();
    auto member = ShapeAt(1);
    member->Offset = TDrawingPoint{TDrawingCoordinate::Create(200), TDrawingCoordinate::Create(100)};
    member->Extent = TUISize::Create(100, 200);
    inner->Children->push_back(member);
    outer->Children->push_back(inner);
    TEscherSpContainerRecord* outerShape = ShapeOf(s.Builder.AddObject(*outer));
    // The outer shape's parent is the outer group container. Index 0 there and in the inner group
    // is the group's own shape, so index 1 is the inner group and then its member.
    auto* innerGroup = static_cast<TEscherContainerRecord*>(outerShape->Parent->Children.Get(1));
    auto* memberShape = static_cast<TEscherSpContainerRecord*>(innerGroup->Children.Get(1));

    const TClientAnchor top = AnchorInSheet(outerShape->Opt(), sizes);
    EXPECT_TRUE(top.Equals(outerCells));
    const TClientAnchor got = AnchorInSheet(memberShape->Opt(), sizes);
    double t = 0, l = 0, h = 0, w = 0;
    got.CalcRectPx(sizes, t, l, h, w);
    double t0 = 0, l0 = 0, h0 = 0, w0 = 0;
    outerCells.CalcRectPx(sizes, t0, l0, h0, w0);
    // Half of the outer height down and half of its width across, with half of each as size: the
    // member covers the lower right quarter. The tolerance of one pixel leaves room for rounding
    // when the place is turned into cells and offsets.
    EXPECT_NEAR(t, t0 + h0 / 2, 1);
    EXPECT_NEAR(l, l0 + w0 / 2, 1);
    EXPECT_NEAR(h, h0 / 2, 1);
    EXPECT_NEAR(w, w0 / 2, 1);
    EXPECT_EQ(got.AnchorType, 2);
    // A null property table gives an empty anchor instead of an error.
    EXPECT_TRUE(AnchorInSheet(nullptr, sizes).IsEmpty());
}

TEST(DrawingBuilders, ConnectorsKeepPackageIdsUntilResolved) {
    TSheetDrawing s;
    auto a = ShapeAt(1), b = ShapeAt(3, Cells(10, 1));
    a->ShapeId = 2;
    b->ShapeId = 3;
    auto line = ShapeAt(32, Cells(4, 1));
    line->ShapeId = 4;
    line->ShapeProperties->IsConnector = true;
    // The first number is the package id of the shape to attach to, the second the connection site
    // on it. The start goes to shape 2 at site 2, the end to shape 3 at site 0.
    line->ShapeProperties->StartConnection = TShapeConnector::Create(2, 2);
    line->ShapeProperties->EndConnection = TShapeConnector::Create(3, 0);
    // The connector comes first: its ends name shapes that are not there yet.
    auto* connector = ShapeOf(s.Builder.AddObject(*line, nullptr, true));
    auto* first = ShapeOf(s.Builder.AddObject(*a, nullptr, true));
    auto* second = ShapeOf(s.Builder.AddObject(*b, nullptr, true));
    EXPECT_EQ(connector->Sp()->GetShapeFlags() & 0x100, 0x100u);
    TEscherSolverContainerRecord* solver = s.Drawing.Context.Solver;
    ASSERT_NE(solver, nullptr);
    // The solver container hangs on the drawing's root beside the top group, so connector rules do
    // not shift the child indexes of the shapes.
    EXPECT_EQ(solver->Parent, s.Drawing.Root());
    auto* rule = dynamic_cast<TEscherConnectorRuleRecord*>(solver->Children.Get(0));
    ASSERT_NE(rule, nullptr);
    // Reads the low three bytes of a little-endian number, enough for the ids here. It looks into
    // the rule's data on each call, so the same offsets show the new values after the rules are
    // resolved.
    const auto u32 = [&](size_t at) { return rule->Data[at] | rule->Data[at + 1] << 8 | rule->Data[at + 2] << 16; };
    EXPECT_EQ(u32(4), 2u);
    EXPECT_EQ(u32(8), 3u);
    // Only the two ends wait for resolving. The connector's own shape exists when its rule is
    // made, so its real shape id is there from the start.
    EXPECT_EQ(u32(12), connector->Sp()->ShapeId());
    EXPECT_EQ(u32(16), 2u);
    // Rewrites the ends in place: package id 2 becomes the shape id of the first shape, and 3 that
    // of the second. The Shapes pointers are filled in the same order as the ids: start, end,
    // connector.
    s.Builder.ResolveXlsxRules();
    EXPECT_EQ(u32(4), first->Sp()->ShapeId());
    EXPECT_EQ(u32(8), second->Sp()->ShapeId());
    EXPECT_EQ(rule->Shapes[0], first->Sp());
    EXPECT_EQ(rule->Shapes[1], second->Sp());
    EXPECT_EQ(rule->Shapes[2], connector->Sp());

    // An end that names no shape of the drawing stays free, site included.
    line->ShapeProperties->EndConnection = TShapeConnector::Create(99, 1);
    s.Builder.AddObject(*line, nullptr, true);
    s.Builder.ResolveXlsxRules();
    auto* loose = static_cast<TEscherConnectorRuleRecord*>(solver->Children.Get(1));
    // Package id 99 and site 1 would both show in the low bytes checked here if they were left
    // behind. The rule itself stays, and the count below confirms that resolving twice neither
    // drops nor repeats one.
    EXPECT_EQ(loose->Data[8] | loose->Data[9] << 8, 0);
    EXPECT_EQ(loose->Data[20], 0);
    EXPECT_EQ(loose->Shapes[1], nullptr);
    EXPECT_EQ(solver->Children.Count(), 2);
}

TEST(DrawingBuilders, SlicerFallbackAndTexts) {
    TSheetDrawing s;
    auto slicer = ShapeAt(201);
    // The extension with kind 2 is drawn as a plain shape whose text says what it represents, with
    // object type 30 and a white fill.
    slicer->Extension = std::make_unique<TXlsxObjectExtension>(u"<sle:slicer/>", 2);
    TEscherSpContainerRecord* shape = ShapeOf(s.Builder.AddObject(*slicer));
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(ClientObjectType(FindClientDataChild(shape)), 30);
    TEscherClientTextBoxRecord* box = FindClientTextBoxChild(shape);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(dynamic_cast<TTXO*>(box->ClientData.get())->Text.Value.substr(0, 34),
              u"This shape represents a slicer. Sl");
    EXPECT_EQ(shape->Opt()->GetNumber(ShapeOption::fillColor, 0), 0xFFFFFFu);
    EXPECT_TRUE(shape->Opt()->GetFlag(0x1BF, 0x10, true));

    // An empty text removes the text box and the text properties, nothing else.
    shape->Opt()->SetNumber(0x081, 5000);
    shape->Opt()->SetNumber(0x0BF, 0x00080008);
    s.Builder.SetObjectText(*shape, TRichString(), nullptr);
    EXPECT_EQ(FindClientTextBoxChild(shape), nullptr);
    EXPECT_EQ(shape->Opt()->Properties.count(0x081), 0u);
    EXPECT_EQ(shape->Opt()->Properties.count(0x0BF), 0u);
    EXPECT_EQ(shape->Opt()->GetNumber(ShapeOption::fillColor, 0), 0xFFFFFFu);
    EXPECT_NE(FindClientDataChild(shape), nullptr);

    // A comment box always has its text object, empty at first.
    TCommentProperties comment;
    comment.Anchor = Cells(0, 2);
    TEscherSpContainerRecord* note = ShapeOf(s.Builder.AddCommentShape(comment, true));
    // The text box record comes last, after the client data. It is present although the comment
    // was described without any text.
    EXPECT_EQ(ChildIds(*note), (std::vector<int32_t>{0xF00A, 0xF00B, 0xF010, 0xF011, 0xF00D}));
    EXPECT_EQ(note->Sp()->ShapeType(), 202);
    EXPECT_EQ(ClientObjectType(FindClientDataChild(note)), 25);
}

TEST(DrawingBuilders, DrawingMLOnThePropertyTable) {
    // Without a group context the table can still hold numbers and colours. The picture fill test
    // passes one, because pictures are stored with the drawing group.
    auto opt = NewShapeProperties(nullptr, nullptr, nullptr);
    const TDrawingMLWorkbook none;
    // Solid red at half opacity; the DrawingML fill stays beside the table.
    auto red = MakeShapeFill(true, MakeSolidFill(TDrawingColor::FromRgbWithTransforms(255, 0, 0, {TColorTransform::Create(ctAlpha, 0.5)})));
    SetXlsxFill(*opt, none, red, true, 21);
    // Colours are stored with red in the lowest byte, so red is 0x0000FF and blue would be
    // 0xFF0000. Opacity is 16.16 fixed point: 0.5 * 65536 = 0x8000.
    EXPECT_EQ(opt->GetNumber(0x181, 0), 0x000000FFu);
    EXPECT_EQ(opt->GetNumber(0x182, 0), 0x00008000u);
    ASSERT_NE(FindDrawingML(*opt), nullptr);
    EXPECT_EQ(FindDrawingML(*opt)->XlsxFill, red);

    // System colours name their legacy index; an unknown one takes the default's.
    EXPECT_EQ(ToEscherColor(none, TDrawingColor::FromSystem(7), 21), 0x08000043u);
    EXPECT_EQ(ToEscherColor(none, TDrawingColor::FromSystem(30), 21), 0x08000040u);
    // System colour 2 has no legacy index, so the default 21 is used instead and gives index 0x50
    // under the system colour marker 0x08000000.
    EXPECT_EQ(ToEscherColor(none, TDrawingColor::FromSystem(2), 21), 0x08000050u);
    EXPECT_EQ(ToEscherColor(none, TDrawingColor::FromRgb(0x12, 0x34, 0x56), 21), 0x00563412u);

    // A flag that reads false is set with its use bit; an absent group reads true.
    auto flags = NewShapeProperties(nullptr, nullptr, nullptr);
    flags->SetNumber(0x1BF, 0x00100000);
    // Bit 4 has the value 0x10 in the low half and its use bit 0x00100000 in the high half. The
    // group starts with only the use bit, which reads as false, so setting true must add the low
    // bit.
    SetFlagByOptions(*flags, true, 0x1BF, 4);
    EXPECT_EQ(flags->GetNumber(0x1BF, 0), 0x00100010u);
    flags->RemoveProperty(0x1BF);
    // The absent group already reads true, so nothing is written. Setting false next has to create
    // the group with the use bit alone.
    SetFlagByOptions(*flags, true, 0x1BF, 4);
    EXPECT_EQ(flags->Properties.count(0x1BF), 0u);
    SetFlagByOptions(*flags, false, 0x1BF, 4);
    EXPECT_EQ(flags->GetNumber(0x1BF, 0), 0x00100000u);
}

// Wraps the stops and the direction in a visible gradient fill. Both are moved in, so the fill
// becomes their owner.
IShapeFill Gradient(std::vector<TDrawingGradientStop> stops, std::unique_ptr<TDrawingGradientDef> def) {
    return MakeShapeFill(true, std::make_shared<TGradientFill>(NullableTDrawingRelativeRect(), true, 0,
                                                               std::move(stops), std::move(def)));
}

TEST(DrawingBuilders, GradientsOnThePropertyTable) {
    const TDrawingMLWorkbook none;
    const auto red = TDrawingColor::FromRgb(255, 0, 0), blue = TDrawingColor::FromRgb(0, 0, 255);
    {
        auto opt = NewShapeProperties(nullptr, nullptr, nullptr);
        SetXlsxFill(*opt, none,
                    Gradient({TDrawingGradientStop::Create(red, 0), TDrawingGradientStop::Create(blue, 1)},
                             std::make_unique<TDrawingLinearGradient>(0, false)),
                    true, 21);
        EXPECT_EQ(opt->GetNumber(0x181, 0), 0x0000FFu);
        EXPECT_EQ(opt->GetNumber(0x183, 0), 0xFF0000u);
        // Two opaque stops at the ends fit into the two fill colours, so neither the stop list nor
        // the separate opacities are written.
        EXPECT_EQ(opt->Properties.count(0x197), 0u);
        EXPECT_TRUE(FindDrawingML(*opt)->GradientStops.empty());
        // The stored angle is 90 minus the given one, wrapped into a full turn, in 16.16 fixed
        // point. Angle 0 gives 90, or 0x5A0000; the 135 in the next case gives -45, which is
        // stored as 315.
        EXPECT_EQ(opt->GetNumber(0x18B, 0), 0x005A0000u);
        EXPECT_EQ(opt->GetNumber(0x180, 0), 4u);
        EXPECT_EQ(opt->GetNumber(0x18C, 0), 100u);
    }
    {
        auto opt = NewShapeProperties(nullptr, nullptr, nullptr);
        const auto half = TDrawingColor::FromRgbWithTransforms(0, 255, 0, {TColorTransform::Create(ctAlpha, 0.5)});
        SetXlsxFill(*opt, none,
                    Gradient({TDrawingGradientStop::Create(red, 0), TDrawingGradientStop::Create(half, 0.5),
                              TDrawingGradientStop::Create(blue, 1)},
                             std::make_unique<TDrawingLinearGradient>(135, true)),
                    true, 21);
        // Count, count allocated, element size; then colour and 16.16 position per stop.
        const TBytes shades = {3, 0, 3, 0, 8, 0, 0xFF, 0, 0, 0, 0, 0, 0,    0, 0, 0xFF, 0,
                               0, 0, 0x80, 0, 0, 0, 0, 0xFF, 0, 0, 0, 1, 0};
        // Each stop takes eight bytes after the six of the header, 30 in all. Position 0.5 is
        // 0x8000, written 0, 0x80, 0, 0, and position 1 is 0x10000, written 0, 0, 1, 0.
        EXPECT_EQ(opt->GetBytes(0x197), shades);
        // The colours in the shade list carry no opacity, so it is kept beside the table as one
        // byte per stop: 0.5 * 255 = 127.5 rounds to 128.
        EXPECT_EQ(FindDrawingML(*opt)->GradientStops, (TBytes{255, 128, 255}));
        EXPECT_EQ(opt->GetNumber(0x18B, 0), 315u << 16);
        // The scaled linear gradient is stored as fill type 7, where the unscaled one above got 4.
        EXPECT_EQ(opt->GetNumber(0x180, 0), 7u);
    }
    {
        auto opt = NewShapeProperties(nullptr, nullptr, nullptr);
        SetXlsxFill(*opt, none,
                    Gradient({TDrawingGradientStop::Create(red, 0), TDrawingGradientStop::Create(blue, 1)},
                             std::make_unique<TDrawingPathGradient>(
                                 NullableTDrawingRelativeRect(TDrawingRelativeRect::Create(0.5, 0.25, 0.5, 0.75)), 1)),
                    true, 21);
        EXPECT_EQ(opt->GetNumber(0x180, 0), 5u);
        EXPECT_EQ(opt->GetNumber(0x18D, 0), 0x8000u);
        EXPECT_EQ(opt->GetNumber(0x18F, 0), 0x8000u);
        // The first two numbers of the rectangle are stored as given, 0.5 and 0.25. The last two
        // are insets from the far edges and are stored as one minus the value: 1 - 0.5 = 0.5 and 1
        // - 0.75 = 0.25. The focus is therefore a single point.
        EXPECT_EQ(opt->GetNumber(0x18E, 0), 0x4000u);
        EXPECT_EQ(opt->GetNumber(0x190, 0), 0x4000u);
    }
}

TEST(DrawingBuilders, LinesLinksAndTextBodies) {
    const TDrawingMLWorkbook none;
    auto opt = NewShapeProperties(nullptr, nullptr, nullptr);
    auto thin = MakeShapeLine(true, MakeLineStyle(MakeSolidFill(TDrawingColor::FromRgb(0, 0, 255)), NullableInt32(9525)));
    SetXlsxLine(*opt, none, thin, 21);
    EXPECT_EQ(opt->GetNumber(0x1C0, 0), 0xFF0000u);
    // 9525 units are three quarters of a point, the default line width, so no width property is
    // written.
    EXPECT_EQ(opt->Properties.count(0x1CB), 0u);
    EXPECT_EQ(opt->Properties.count(0x1D3), 0u);
    // No line: the line flag goes off with its use bit.
    SetXlsxLine(*opt, none, nullptr, 21);
    // Only the use bit 0x00080000 is set and the value bit 0x8 stays clear, which reads as an
    // explicit no rather than as the default.
    EXPECT_EQ(opt->GetNumber(0x1FF, 0), 0x00080000u);

    SetClickHyperlink(*opt, TDrawingHyperlink::Create(u"https://example.com/", u"", u"", u"", false, true, false));
    EXPECT_FALSE(opt->GetBytes(ShapeOption::pihlShape).empty());
    // An empty link removes the property altogether instead of leaving an empty value in the
    // table.
    SetClickHyperlink(*opt, TDrawingHyperlink::Empty());
    EXPECT_EQ(opt->Properties.count(ShapeOption::pihlShape), 0u);

    TBodyPr body;
    body.HasValue = u"y";
    // 91440 units are a tenth of an inch and 45720 half of that. These are the default insets, and
    // since defaults are left out, the four inset properties must stay absent.
    body.LeftInset = TDrawingCoordinate::Create(91440);
    body.TopInset = TDrawingCoordinate::Create(45720);
    body.RightInset = TDrawingCoordinate::Create(91440);
    body.BottomInset = TDrawingCoordinate::Create(45720);
    body.Wrap = true;
    SetBodyProperties(*opt, body);
    for (int32_t id : {0x81, 0x82, 0x83, 0x84, 0x85, 0x87}) EXPECT_EQ(opt->Properties.count(id), 0u) << id;
    EXPECT_EQ(opt->GetNumber(0xBF, 0), 0x00000000u);
    body.LeftInset = TDrawingCoordinate::Create(0);
    body.Anchor = 1;
    body.AnchorCenter = true;
    body.AutoFit = true;
    body.Wrap = false;
    SetBodyProperties(*opt, body);
    // Zero differs from the default inset and must be written out. Reading with 99 as the fallback
    // tells a stored zero from a missing property.
    EXPECT_EQ(opt->GetNumber(0x81, 99), 0u);
    // Vertical anchor 1 together with horizontal centring is stored as the single value 4.
    EXPECT_EQ(opt->GetNumber(0x87, 0), 4u);
    EXPECT_EQ(opt->GetNumber(0xBF, 0), 0x00020002u);
    EXPECT_EQ(opt->GetNumber(0x85, 0), 2u);
}

TEST(DrawingBuilders, PictureFillsAndTransforms) {
    TSheetDrawing s;
    // The group context must exist before the property table is created, since the table receives
    // its pointer and the picture fill is stored through it.
    s.Group.EnsureGroup();
    const TDrawingMLWorkbook none;
    auto opt = NewShapeProperties(s.Group.GroupContext.get(), nullptr, nullptr);
    // The signature and the beginning of the header are enough for the bytes to be recognised as
    // PNG; no complete image follows.
    const TBytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 0x0D, 'I', 'H', 'D', 'R', 0, 0, 0, 1};
    std::vector<std::unique_ptr<TBlipTransform>> items;
    // White becomes transparent; the picture is drawn at 40% opacity.
    items.push_back(std::make_unique<TColorChangeBlipTransform>(
        TDrawingColor::FromRgb(255, 255, 255),
        TDrawingColor::FromRgbWithTransforms(255, 255, 255, {TColorTransform::Create(ctAlpha, 0)}), true));
    items.push_back(std::make_unique<TAlphaModFixBlipTransform>(0.4));
    const TBlipTransformList transforms(std::move(items));
    const IBlip blip = MakeBlip(0, png, u"media/image1.png", u"image/png", {}, nullptr, &transforms);
    auto tiled = MakeShapeFill(true, MakeBlipFill(0, true, blip.get(), std::make_unique<TBlipFillTile>(
                                                                           0, 0, TDrawingCoordinate::Create(0), TDrawingCoordinate::Create(0), 1, 1), NullableTDrawingRelativeRect()));
    SetXlsxFill(*opt, none, tiled, true, 21);
    EXPECT_EQ(opt->GetNumber(0x180, 0), 2u);
    ASSERT_NE(opt->GetBlip(0x186), nullptr);
    EXPECT_EQ(opt->GetBlip(0x186)->PictureKind(), TXlsImgType::Png);
    EXPECT_EQ(opt->GetNumber(ShapeOption::pictureTransparent, 0), 0xFFFFFFu);
    // 0.4 has no exact 16.16 value, so the comparison allows a small difference.
    EXPECT_NEAR(opt->GetFixed(0x182, 1.0), 0.4, 1e-4);
    ASSERT_NE(FindDrawingML(*opt)->FillBlipTransforms, nullptr);
    EXPECT_EQ(FindDrawingML(*opt)->FillBlipTransforms->Count(), 2);

    // A colour change that keeps the colour opaque, or changes it, makes nothing transparent; a
    // picture fill without bytes changes nothing.
    auto other = NewShapeProperties(s.Group.GroupContext.get(), nullptr, nullptr);
    std::vector<std::unique_ptr<TBlipTransform>> kept;
    kept.push_back(std::make_unique<TColorChangeBlipTransform>(TDrawingColor::FromRgb(255, 255, 255),
                                                               TDrawingColor::FromRgb(255, 255, 255), true));
    ApplyBlipTransforms(*other, none, TBlipTransformList(std::move(kept)));
    const IBlip empty = MakeBlip(0, {}, u"", u"image/png");
    SetXlsxFill(*other, none,
                MakeShapeFill(true, MakeBlipFill(0, true, empty.get(), nullptr, NullableTDrawingRelativeRect())), true, 21);
    EXPECT_EQ(other->Properties.count(ShapeOption::pictureTransparent), 0u);
    EXPECT_EQ(other->Properties.count(0x180), 0u);
    EXPECT_EQ(other->Properties.count(0x186), 0u);
}

// The OBJ and TXO records that follow a saved drawing, read back the way the binary loader does.
class TSavedClientData final : public IEscherClientDataReader {
public:
    TSavedClientData(const std::vector<test::TRawRecord>& records, size_t& at) : FRecords(records), FAt(at) {}
    std::unique_ptr<TBaseClientData> ReadClientData(TClientType, TRecordPtr<TContinueRecord>& spill) override {
        // Returns null without moving on when the next record is neither OBJ nor TXO, so that
        // record is left for the loop.
        if (FAt >= FRecords.size() || (FRecords[FAt].Id != 0x5D && FRecords[FAt].Id != 0x1B6)) return nullptr;
        auto record = MakeRecord<TxBaseRecord>(FRecords[FAt].Id, FRecords[FAt].Body);
        ++FAt;
        TxBaseRecord* last = record.get();
        // Continuation records are linked one behind the other, each owned by the one before, so
        // the whole chain hangs on the object record when it is split below.
        while (FAt < FRecords.size() && FRecords[FAt].Id == 0x3C) {
            last->Continue = MakeRecord<TContinueRecord>(0x3C, FRecords[FAt].Body);
            last = last->Continue.get();
            ++FAt;
        }
        // The chain is split before the record is moved into the client data. The part split off
        // goes back to the caller through spill.
        spill = SplitObjectChain(*record);
        return CreateBiffClientData(std::move(record), nullptr, FCache, nullptr);
    }

private:
    const std::vector<test::TRawRecord>& FRecords;
    size_t& FAt;
    TFunctionCache FCache;
};

TBytes SavedDrawing(const TDrawing& drawing) {
    TMemoryDataStream out;
    drawing.SaveToStream(out, TSaveData{});
    return out.Data();
}

TBytes SavedGroup(const TDrawingGroup& group) {
    TMemoryDataStream out;
    group.SaveToStream(out, TSaveData{});
    return out.Data();
}

// Every kind built here saves as records that the binary loader reads back into the same tree.
TEST(DrawingBuilders, BuiltDrawingsLoadBack) {
    TSheetDrawing s;
    TImageProperties picture(Cells(1, 1), u"");
    s.Builder.AddImage({}, TXlsImgType::Unknown, picture, u"Picture 1", false);
    auto box = ShapeAt(202, Cells(5, 1));
    s.Builder.SetObjectText(*ShapeOf(s.Builder.AddObject(*box)), TRichString(u"Two\nlines"), nullptr);
    auto chart = ShapeAt(201, Cells(10, 1));
    // Kind 1 is saved with object type 5, a chart, while the slicer's kind 2 gave type 30.
    chart->Extension = std::make_unique<TXlsxObjectExtension>(u"", 1);
    s.Builder.AddObject(*chart);
    auto group = ShapeAt(0, Cells(20, 1));
    group->Children = std::make_unique<std::vector<IObjectProperties>>();
    group->ChildExtent = NullableTUISize(TUISize::Create(100, 100));
    for (int i = 0; i < 2; ++i) {
        auto member = ShapeAt(3);
        member->Extent = TUISize::Create(50, 50);
        group->Children->push_back(member);
    }
    s.Builder.AddObject(*group);
    auto connector = ShapeAt(32, Cells(30, 1));
    connector->ShapeProperties->IsConnector = true;
    s.Builder.AddObject(*connector);
    TCommentProperties comment;
    comment.Anchor = Cells(0, 4);
    s.Builder.AddCommentShape(comment, true);

    const TBytes groupBytes = SavedGroup(s.Group);
    const TBytes drawingBytes = SavedDrawing(s.Drawing);
    TDrawingGroup group2(0x00EB, 0);
    // The group is loaded before the drawing, because the picture's shape refers to an entry in
    // the group's picture store.
    for (const auto& r : test::SplitRecords(groupBytes)) group2.LoadRecord(TxBaseRecord(r.Id, r.Body));
    TDrawing drawing2(&group2, 0, 0x00EC);
    const auto records = test::SplitRecords(drawingBytes);
    size_t at = 0;
    TSavedClientData reader(records, at);
    while (at < records.size()) {
        // Stops at a record the reader should have taken: if an object or continuation record were
        // left over, the two would be out of step from here on.
        ASSERT_EQ(records[at].Id, 0xEC) << at;
        auto record = MakeRecord<TxBaseRecord>(records[at].Id, records[at].Body);
        // The position must move on before LoadRecord, because the reader is called from inside it
        // and expects to stand on the record that follows this one.
        ++at;
        drawing2.LoadRecord(*record, &reader, false);
    }
    ASSERT_TRUE(drawing2.IsComplete());
    EXPECT_EQ(SavedGroup(group2), groupBytes);
    // Comparing the bytes of a second save covers the whole tree, including record order and
    // lengths, without visiting each record.
    EXPECT_EQ(SavedDrawing(drawing2), drawingBytes);

    // The loaded objects are the ones built: kinds, shape types and ids in sheet order.
    std::vector<int32_t> types, built;
    for (int32_t i = 0; i < drawing2.Context.Objects->Count(); ++i)
        types.push_back(ClientObjectType(drawing2.Context.Objects->Items(i)));
    for (int32_t i = 0; i < s.Drawing.Context.Objects->Count(); ++i)
        built.push_back(ClientObjectType(s.Drawing.Context.Objects->Items(i)));
    // Text boxes are client records without an object record (-1).
    EXPECT_EQ(types, (std::vector<int32_t>{8, 30, -1, 5, 0, 30, 30, 30, 25, -1}));
    EXPECT_EQ(types, built);
    EXPECT_EQ(drawing2.Context.Dg->ShapeCount(), s.Drawing.Context.Dg->ShapeCount());
    ASSERT_NE(drawing2.Context.Solver, nullptr);
    auto* rule = static_cast<TEscherConnectorRuleRecord*>(drawing2.Context.Solver->Children.Get(0));
    // Loading links the connector to its rule by shape id, without a call to ResolveXlsxRules.
    EXPECT_NE(rule->Shapes[2], nullptr);
}

} // namespace
} // namespace tabulo
