// Shape properties: connectors, paths in the group tree, what a group takes from its first
// child, descriptions and deep copies.
#include <gtest/gtest.h>

#include "Source/XlsAdapter/Drawing/ShapeProperties.h"
#include "common/TestUtil.h"

namespace tabulo {
namespace {

using test::U8;

// Only Row1 is read back in the tests: it tells whose anchor was returned.
TClientAnchor AnchorAt(int32_t row) {
    TClientAnchor a;
    a.Marker = u"a";
    a.Row1 = row;
    a.Row2 = row + 2;
    return a;
}

TEST(ShapeProperties, ConnectorsAndKinds) {
    // An id and site of -1 mean no connection, the same value as Empty().
    EXPECT_EQ(TShapeConnector::Create(-1, -1), TShapeConnector::Empty());
    const TShapeConnector c = TShapeConnector::Create(1025, 2);
    EXPECT_EQ(c.ShapeId(), 1025);
    EXPECT_EQ(c.Site(), 2);
    EXPECT_EQ(TShapeConnector::Empty().ShapeId(), -1);
    // The largest int32 is no usable shape id: Create raises instead of wrapping round.
    EXPECT_EQ(test::RaisedError([] { (void)TShapeConnector::Create(INT32_MAX, 0); }), "other: Arithmetic overflow");
    // The pairs stand at the ends of each range: 32 gives 0, 33 to 36 give 1, 37 to 40 give 2, and
    // types outside, such as 31, 41 and 0, give 3.
    const std::pair<int32_t, int32_t> kinds[] = {{32, 0}, {33, 1}, {36, 1}, {37, 2}, {40, 2}, {31, 3}, {41, 3}, {0, 3}};
    for (auto [type, kind] : kinds) EXPECT_EQ(ConnectorTypeFromShapeType(type), kind) << type;
}

TEST(ShapeProperties, PathsAndKeys) {
    // The relative path is what follows the second backslash: \0\3\1 gives 3\1. With fewer than
    // two backslashes it is empty, and an empty first part, as in \\2, does no harm.
    const std::pair<const char16_t*, const char*> paths[] = {
        {u"\\0\\3\\1", "3\\1"}, {u"\\0\\3", "3"}, {u"\\0", ""}, {u"0\\3", ""}, {u"", ""}, {u"\\\\2", "2"}};
    for (auto [path, relative] : paths) {
        TShapeProperties p;
        p.NestedPath = path;
        EXPECT_EQ(U8(p.GetRelativePath()), relative) << U8(path);
    }
    TShapeProperties p;
    p.ShapeId = 3074;
    EXPECT_EQ(U8(p.GetShapeIdKey()), "|3074");
    // Children are counted from 1, and a shape without children has no valid index.
    EXPECT_EQ(test::RaisedError([&] { (void)p.GetChild(1); }), "other: Index out of bounds");
}

TEST(ShapeProperties, GroupsTakeWhatTheirFirstChildHas) {
    // A group without anchor: the first child's anchor only when it has a second child and the
    // first has shape type 0.
    auto group = [](int32_t children, int32_t firstType) {
        // The first child is the only one at row 10 and the only one described as "first", so a
        // result taken from any other child would show.
        IShapeProperties g = MakeShapeProperties();
        for (int32_t i = 0; i < children; ++i) {
            IShapeProperties c = MakeShapeProperties();
            c->Anchor = AnchorAt(10 + i);
            c->ShapeType = i == 0 ? firstType : 1;
            c->ShapeOptions->SetString(ShapeOption::wzDescription, i == 0 ? u"first" : u"other");
            g->AddChild(c);
        }
        return g;
    };
    EXPECT_EQ(group(2, 0)->GetEffectiveAnchor().Row1, 10);
    // One condition is broken at a time: here the second child is missing, and in the next line
    // the first child has shape type 1.
    EXPECT_TRUE(group(1, 0)->GetEffectiveAnchor().IsEmpty());
    EXPECT_TRUE(group(2, 1)->GetEffectiveAnchor().IsEmpty());
    IShapeProperties anchored = group(2, 0);
    anchored->Anchor = AnchorAt(1);
    EXPECT_EQ(anchored->GetEffectiveAnchor().Row1, 1);

    // Options: the group's own once it has an anchor, else the first child's, down the tree.
    IShapeProperties outer = MakeShapeProperties();
    // Neither the outer group nor the inner one has an anchor, so the search goes down two levels.
    // Unlike the anchor, the options need no second child and no shape type 0.
    outer->AddChild(group(2, 1));
    EXPECT_EQ(U8(outer->GetDescription()), "first");
    // This group has an anchor, so its own empty options answer although its first child has a
    // description.
    EXPECT_EQ(U8(anchored->GetDescription()), "");
}

// The sources are filled from the weakest to the strongest, and each new one must hide those
// before it: the shape's name, gtextRTF, option 0x0C0, then wzDescription.
TEST(ShapeProperties, DescriptionFallsBackThroughTheTextOptions) {
    TShapeProperties p;
    p.ShapeName = u"Rectangle 2";
    EXPECT_EQ(U8(p.GetDescription()), "Rectangle 2");
    p.ShapeOptions->SetString(ShapeOption::gtextRTF, u"rtf");
    EXPECT_EQ(U8(p.GetDescription()), "rtf");
    p.ShapeOptions->SetString(0x0C0, u"unicode");
    EXPECT_EQ(U8(p.GetDescription()), "unicode");
    p.ShapeOptions->SetString(ShapeOption::wzDescription, u"alt");
    EXPECT_EQ(U8(p.GetDescription()), "alt");
    // Without an option list the description is empty: not even the shape's name, still set here,
    // is used.
    p.ShapeOptions = nullptr;
    EXPECT_EQ(U8(p.GetDescription()), "");
}

TEST(ShapeProperties, ClonesOfGroupsAreDeep) {
    IShapeProperties g = MakeShapeProperties();
    // Each part that a clone has to copy is filled, since a part left null could not show whether
    // it is shared.
    g->Fill = MakeShapeFill(true, MakeSolidFill(TDrawingColor::FromRgb(1, 2, 3)));
    g->Line = MakeShapeLineDefault();
    g->ShapeOptions->SetInt64(4, 65536, 0);
    g->Geometry = MakeShapeGeom(u"wedge");
    g->Geometry->AdjustValues.Add(std::make_shared<TShapeGuide>(u"adj", std::make_unique<TShapeVal>(12500)));
    IShapeProperties child = MakeShapeProperties();
    child->ShapeName = u"child";
    g->AddChild(child);

    IShapeProperties copy = g->Clone();
    ASSERT_EQ(copy->ChildCount(), 1);
    // For each part, a different pointer shows that the object was copied, and Equals that its
    // content came along.
    EXPECT_NE(copy->GetChild(1), child);
    EXPECT_EQ(U8(copy->GetChild(1)->ShapeName), "child");
    EXPECT_NE(copy->ShapeOptions, g->ShapeOptions);
    EXPECT_TRUE(copy->ShapeOptions->Equals(*g->ShapeOptions));
    EXPECT_NE(copy->Fill, g->Fill);
    EXPECT_TRUE(copy->Fill->Equals(*g->Fill));
    EXPECT_NE(copy->Line->LineStyle, g->Line->LineStyle);
    ASSERT_TRUE(copy->Geometry);
    EXPECT_NE(copy->Geometry, g->Geometry);
    EXPECT_TRUE(copy->Geometry->Equals(*g->Geometry));
    // The copy goes down to the single guides in the geometry's list.
    EXPECT_NE(copy->Geometry->AdjustValues.Items(0), g->Geometry->AdjustValues.Items(0));
    // A shape without geometry gives a clone without one.
    EXPECT_FALSE(MakeShapeProperties()->Clone()->Geometry);
    // Changing the copy leaves the source alone.
    copy->AddChild(MakeShapeProperties());
    copy->GetChild(1)->ShapeName = u"changed";
    // Zero equals the default given, so this removes option 4 from the copy; the source must still
    // hold 65536.
    copy->ShapeOptions->SetInt64(4, 0, 0);
    EXPECT_EQ(g->ChildCount(), 1);
    EXPECT_EQ(U8(child->ShapeName), "child");
    EXPECT_EQ(g->ShapeOptions->GetInt64(4, 0), 65536);
}

} // namespace
} // namespace tabulo
