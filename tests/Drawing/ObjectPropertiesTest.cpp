// Object and picture descriptions: the crop rule, which settings make two descriptions equal,
// deep copies, anchor shifting, the box of a new comment and the copy bookkeeping of object lists.
#include <gtest/gtest.h>

#include "Source/XlsAdapter/Drawing/ObjectProperties.h"
#include "Source/XlsAdapter/Drawing/ObjectPropertiesCreate.h"
#include "Source/XlsAdapter/Drawing/XlsxWebExtension.h"
#include "common/FakeRowColSize.h"
#include "common/TestUtil.h"

namespace tabulo {
namespace {

// The anchor spans two rows and one column from its start: AnchorAt(4, 2) covers rows 4 to 6 and
// columns 2 to 3. Tests below rely on these distances.
TClientAnchor AnchorAt(int32_t row, int32_t col) {
    TClientAnchor a;
    a.Marker = u"a";
    a.Row1 = row;
    a.Col1 = col;
    a.Row2 = row + 2;
    a.Col2 = col + 1;
    return a;
}

TEST(ObjectProperties, CropRule) {
    struct TCase {
        TCropArea Given;
        TCropArea Stored;
    };
    // An unset area and one with four negative sides are both stored as zero. A single negative
    // side among zeros is kept, so the rule looks at the four sides together and does not clamp
    // each one.
    const TCase cases[] = {
        {TCropArea::Unset(), TCropArea::Zero()},
        {TCropArea::Create(-5, -1, -2, -70000), TCropArea::Zero()},
        {TCropArea::Create(-1, 0, 0, 0), TCropArea::Create(-1, 0, 0, 0)},
        {TCropArea::Create(6553, 0, 13107, 0), TCropArea::Create(6553, 0, 13107, 0)},
    };
    for (const TCase& c : cases) {
        TImageProperties p;
        p.SetCropArea(c.Given);
        EXPECT_TRUE(p.CropArea().Equals(c.Stored)) << c.Given.CropFromTop << " " << c.Given.CropFromRight;
        // The copy must carry the stored area, not the one that was given.
        auto copy = p.Clone();
        EXPECT_TRUE(copy->CropArea().Equals(c.Stored));
    }
    EXPECT_TRUE(TImageProperties().CropArea().Equals(TCropArea::Zero()));
}

TEST(ObjectProperties, DefaultsOfTheConstructors) {
    TObjectTextProperties text;
    EXPECT_TRUE(text.LockText);
    EXPECT_EQ(text.HorizontalAlignment, 1);
    EXPECT_EQ(text.VerticalAlignment, 0);
    // Pairs of text record code and rotation. The mapping is no identity: 1 gives 3, 2 gives 1 and
    // 3 gives 2, while 4 falls back to 0 like code 0.
    const std::pair<int32_t, int32_t> rotations[] = {{0, 0}, {1, 3}, {2, 1}, {3, 2}, {4, 0}};
    for (auto [code, rotation] : rotations) EXPECT_EQ(TObjectTextProperties::RotationFromTxo(code), rotation);

    auto object = MakeObjectProperties();
    // A new description belongs to no shape yet, which -1 marks.
    EXPECT_EQ(object->ShapeId, -1);
    EXPECT_FALSE(object->IsImage());
    EXPECT_FALSE(object->LockAspectRatio);
    ASSERT_TRUE(object->TextProperties && object->Children);
    auto anchored = MakeObjectPropertiesForAnchor(AnchorAt(2, 3), u"Box");
    // Unlike MakeObjectProperties, the anchor variant leaves text properties and children null, so
    // code that takes either kind has to test them before use.
    EXPECT_FALSE(anchored->TextProperties || anchored->Children);
    EXPECT_EQ(anchored->ShapeName, u"Box");
    EXPECT_TRUE(MakeImageProperties(AnchorAt(1, 1), u"pic.png")->IsImage());
    EXPECT_TRUE(MakeHeaderOrFooterImageProperties()->IsImage());
    EXPECT_EQ(TImageProperties().TransparentColor, -1);
    EXPECT_EQ(TImageProperties().Contrast, 65536);

    auto comment = MakeCommentProperties();
    // Setting null on a comment does not leave it without text properties: it gets default ones
    // with locked text, so readers of a comment can count on them.
    comment->SetTextProperties(nullptr);
    ASSERT_TRUE(comment->TextProperties);
    EXPECT_TRUE(comment->TextProperties->LockText);
    // The copy has to keep its class; a clone made by the base class would lose what makes it a
    // comment.
    EXPECT_NE(dynamic_cast<TCommentProperties*>(comment->Clone().get()), nullptr);

    // Height comes first, then width: 68 is the height and 933 the width. Both are plain numbers,
    // so swapping them would compile.
    const auto h = THeaderOrFooterAnchor::Create(68, 933);
    EXPECT_EQ(h.Width, 933);
    EXPECT_EQ(h.Height, 68);
    EXPECT_TRUE(THeaderOrFooterAnchor::Empty().Equals(THeaderOrFooterAnchor{}));
    EXPECT_FALSE(h.Equals(THeaderOrFooterAnchor::Empty()));
}

TEST(ObjectProperties, EqualSettings) {
    // Each change applied to a copy of a picture description, and whether the two still compare
    // equal.
    using TChange = void (*)(TImageProperties&);
    // Disabled, AutoFill, AutoLine, AutoPict and DefaultSize take no part in the comparison; the
    // other changes listed make the descriptions differ. The lambdas capture nothing, which is
    // what lets them convert to the function pointer TChange.
    const std::pair<TChange, bool> pictureCases[] = {
        {[](TImageProperties& p) { p.Disabled = true; }, true},
        {[](TImageProperties& p) { p.AutoFill = true; }, true},
        {[](TImageProperties& p) { p.AutoLine = true; }, true},
        {[](TImageProperties& p) { p.AutoPict = false; }, true},
        {[](TImageProperties& p) { p.DefaultSize = true; }, true},
        {[](TImageProperties& p) { p.BiLevel = true; }, false},
        {[](TImageProperties& p) { p.Grayscale = true; }, false},
        {[](TImageProperties& p) { p.Macro = u"Run"; }, false},
        {[](TImageProperties& p) { p.SetCropArea(TCropArea::Create(1, 0, 0, 0)); }, false},
        {[](TImageProperties& p) { p.AltText = u"alt"; }, false},
        {[](TImageProperties& p) { p.Anchor.Row2++; }, false},
    };
    const auto source = MakeImageProperties(AnchorAt(4, 2), u"a.png");
    for (size_t i = 0; i < std::size(pictureCases); ++i) {
        // A fresh copy for each case keeps changes from adding up. Clone returns a base pointer,
        // so the cast brings back the picture class.
        auto copy = std::static_pointer_cast<TImageProperties>(source->Clone());
        // Equality before the change proves that a difference found afterwards comes from that
        // change alone.
        EXPECT_TRUE(source->EqualProperties(copy.get()));
        pictureCases[i].first(*copy);
        EXPECT_EQ(source->EqualProperties(copy.get()), pictureCases[i].second) << "case " << i;
    }
    // Another class never compares equal.
    auto object = MakeObjectPropertiesForAnchor(AnchorAt(4, 2), u"");
    // File name and anchor now match the picture's.
    object->FileName = u"a.png";
    EXPECT_FALSE(source->EqualProperties(object.get()));
    EXPECT_FALSE(source->EqualProperties(nullptr));

    auto a = MakeObjectProperties(), b = MakeObjectProperties();
    b->ShapeId = 12;
    b->CheckboxState = 1;
    // Shape id and check box state are not compared, so equal descriptions may still belong to
    // different shapes.
    EXPECT_TRUE(a->EqualProperties(b.get()));
    a->EffectStyle = std::make_unique<TEffectStyle>();
    b->EffectStyle = std::make_unique<TEffectStyle>();
    // Two effect styles made the same way still leave the objects unequal. Both are reset before
    // the next checks, which could not find equality otherwise.
    EXPECT_FALSE(a->EqualProperties(b.get()));
    b->EffectStyle.reset();
    a->EffectStyle.reset();
    b->ShapeFill = MakeShapeFill(true, MakeNoFill());
    // A fill on one side only makes a difference. Once both have one, the fills are compared by
    // content, as they are separate objects and still equal.
    EXPECT_FALSE(a->EqualProperties(b.get()));
    a->ShapeFill = MakeShapeFill(true, MakeNoFill());
    EXPECT_TRUE(a->EqualProperties(b.get()));
    b->TextProperties->LockText = false;
    EXPECT_FALSE(a->EqualProperties(b.get()));
}

TEST(ObjectProperties, TextBodies) {
    auto a = MakeObjectProperties(), b = MakeObjectProperties();
    EXPECT_EQ(a->GetText(nullptr).Value, u"");
    a->TextBody.Paragraphs = TDrawingRichString::Create(u"Note");
    // The text of the paragraphs counts: "Note" against an empty body is a difference, until the
    // other object gets the same text.
    EXPECT_FALSE(a->EqualProperties(b.get()));
    EXPECT_EQ(a->GetText(nullptr).Value, u"Note");
    b->TextBody.Paragraphs = TDrawingRichString::Create(u"Note");
    EXPECT_TRUE(a->EqualProperties(b.get()));
    // Body properties compare by their XML, and only set ones count as given.
    a->TextBody.BodyPr.Xml = u"<a:bodyPr/>";
    EXPECT_TRUE(a->EqualProperties(b.get()));
    // HasValue is a string, and being non-empty is what marks the body properties as given. Until
    // now the XML of one side was ignored; from here on it counts.
    a->TextBody.BodyPr.HasValue = u"y";
    EXPECT_FALSE(b->EqualProperties(a.get()));
    b->TextBody.BodyPr = a->TextBody.BodyPr;
    // Changes the anchor without changing the XML, and the two stay equal: for given properties
    // the XML decides.
    b->TextBody.BodyPr.Anchor = 2;
    EXPECT_TRUE(b->EqualProperties(a.get()));
    auto copy = std::static_pointer_cast<TObjectProperties>(a->Clone());
    EXPECT_EQ(copy->TextBody.BodyPr.Xml, u"<a:bodyPr/>");
    // With the mark cleared, the copy comes out with empty XML although the source still holds its
    // string. Code that sets the XML must set HasValue too, or the next copy loses it.
    a->TextBody.BodyPr.HasValue.clear();
    EXPECT_EQ(std::static_pointer_cast<TObjectProperties>(a->Clone())->TextBody.BodyPr.Xml, u"");
    TBodyPr centred;
    centred.Anchor = 1;
    centred.AnchorCenter = true;
    // Anchor 1 together with centring reads as the single alignment code 4.
    EXPECT_EQ(centred.TextAlignment(), 4);
}

TEST(ObjectProperties, ShapeTextAndFont) {
    IShapeProperties shape = MakeShapeProperties();
    // A shape without text gives an empty string, not an error.
    EXPECT_EQ(shape->GetText(nullptr).Value, u"");
    shape->Text = TDrawingRichString::Create(u"Box");
    shape->Font = MakeShapeFont(1, TDrawingColor::FromRgb(0, 0, 255));
    const TRichString text = shape->GetText(nullptr);
    EXPECT_EQ(text.Value, u"Box");
    // Without a workbook the reference has no theme font: the comment font stays.
    ASSERT_EQ(text.RunCount(), 1);
    // Indexing the first run relies on the assertion above, which ends the test unless there is
    // exactly one run.
    EXPECT_EQ(text.RTFRuns[0].Font.Name, u"Tahoma");
    IShapeProperties copy = shape->Clone();
    // The font is copied as an object of its own with the same content, so a later change to the
    // copy's font does not reach the source.
    EXPECT_NE(copy->Font.get(), shape->Font.get());
    EXPECT_TRUE(copy->Font->Equals(*shape->Font));
    EXPECT_EQ(copy->Text.GetText(), u"Box");
}

// Descriptions made with every setting at once: each kind keeps what it may hold, objects drop
// the picture-only settings, and a description made so equals one filled field by field.
TEST(ObjectProperties, DescriptionsFromAllSettings) {
    // One set of picture settings feeds all the descriptions below, which shows both what each
    // kind takes over and what it drops.
    TPictureSettings s;
    s.FileName = u"pic.png";
    s.CropArea = TCropArea::Create(6553, 0, 0, 100);
    s.TransparentColor = 0xFF00;
    s.Contrast = 3;
    s.Brightness = -4;
    s.Gamma = 5;
    s.Lock = s.Print = s.AutoPict = false;
    s.Published = s.Disabled = s.DefaultSize = s.AutoFill = s.AutoLine = true;
    s.Macro = u"Run";
    s.PreferRelativeSize = s.LockAspectRatio = s.Grayscale = s.BiLevel = true;
    s.ShapeName = u"Picture 1";
    s.AltText = u"alt";
    s.Title = u"title";

    const IImageProperties picture = MakeImageProperties(AnchorAt(3, 4), s);
    EXPECT_TRUE(picture->IsImage());
    EXPECT_EQ(picture->Anchor.Row1, 3);
    EXPECT_TRUE(picture->CropArea().Equals(s.CropArea));
    // AutoPict, DefaultSize, AutoFill and AutoLine are not repeated here, and the comparison still
    // holds because EqualProperties ignores them.
    TImageProperties byField(AnchorAt(3, 4), u"pic.png", u"Picture 1");
    byField.SetCropArea(s.CropArea);
    byField.TransparentColor = 0xFF00;
    byField.Contrast = 3;
    byField.Brightness = -4;
    byField.Gamma = 5;
    byField.Lock = byField.Print = false;
    byField.Published = byField.Disabled = true;
    byField.Macro = u"Run";
    byField.Grayscale = byField.BiLevel = true;
    byField.AltText = u"alt";
    byField.Title = u"title";
    EXPECT_TRUE(picture->EqualProperties(&byField));
    // The comparison cannot notice a wrong value in these four flags, so they are checked one by
    // one.
    EXPECT_FALSE(picture->AutoPict);
    EXPECT_TRUE(picture->DefaultSize && picture->AutoFill && picture->AutoLine);

    TPictureSettings unset;
    // Settings go through the same crop rule as SetCropArea: an unset area arrives as zero.
    unset.CropArea = TCropArea::Unset();
    const auto header = MakeHeaderOrFooterImageProperties(unset, THeaderOrFooterAnchor::Create(68, 933));
    EXPECT_TRUE(header->IsImage());
    EXPECT_TRUE(header->CropArea().Equals(TCropArea::Zero()));
    EXPECT_EQ(header->Anchor.Width, 933);

    TObjectSettings o;
    o.Is3D = o.Hidden = o.AutoSize = true;
    o.Fill = MakeShapeFill(true, MakeNoFill());
    o.TextProperties = std::make_unique<TObjectTextProperties>(false, 2, 1, 3);
    // The object settings are moved in and give up their fill and text properties, so o must not
    // be read afterwards.
    const IObjectProperties object = MakeObjectProperties(AnchorAt(1, 1), s, std::move(o));
    EXPECT_FALSE(object->IsImage());
    EXPECT_EQ(object->ShapeId, -1);
    // All three were true in the settings, yet an object drops them. The aspect ratio lock comes
    // from the same settings and is kept.
    EXPECT_FALSE(object->PreferRelativeSize || object->Grayscale || object->BiLevel);
    EXPECT_TRUE(object->LockAspectRatio && object->Is3D && object->Hidden && object->AutoSize);
    ASSERT_TRUE(object->ShapeFill && object->TextProperties && object->Children);
    EXPECT_EQ(object->TextProperties->HorizontalAlignment, 2);
    // No line was given, so none is made up.
    EXPECT_FALSE(object->ShapeLine);

    const ICommentProperties comment = MakeCommentProperties(AnchorAt(1, 1), s, TObjectSettings{});
    // The object settings hold no text properties, and the comment supplies its own defaults, as
    // it does after SetTextProperties(nullptr).
    ASSERT_TRUE(comment->TextProperties);
    EXPECT_TRUE(comment->TextProperties->LockText);
    EXPECT_EQ(comment->ShapeName, u"Picture 1");
}

// A web extension's copy for the same workbook shares the add-in's parts; a description's copy
// gets parts of its own.
TEST(ObjectProperties, WebExtensionParts) {
    auto parts = std::make_shared<TPartsAndRelationships>();
    parts->ContentType = u"application/vnd.ms-office.webextension+xml";
    parts->Data = {1, 2, 3};
    parts->Children.push_back(std::make_unique<TPartsAndRelationships>());
    auto object = MakeObjectProperties();
    object->Extension = std::make_unique<TXlsxWebExtension>(u"<xdr:graphicFrame/>", parts);
    EXPECT_TRUE(object->IsWebExtension());

    const auto shallow = object->Extension->Clone();
    // Cloning the extension alone copies the pointer: both extensions refer to the same parts, and
    // a change through one is seen by the other. The cast to a reference throws if the clone has
    // another class.
    EXPECT_EQ(dynamic_cast<TXlsxWebExtension&>(*shallow).Parts, parts);
    const auto copy = std::static_pointer_cast<TObjectProperties>(object->Clone());
    ASSERT_TRUE(copy->IsWebExtension());
    const auto& copied = dynamic_cast<TXlsxWebExtension&>(*copy->Extension);
    ASSERT_TRUE(copied.Parts);
    // Cloning the whole description goes deeper: the parts are new objects with the same data and
    // the same number of children.
    EXPECT_NE(copied.Parts, parts);
    EXPECT_EQ(copied.Parts->Data, parts->Data);
    EXPECT_EQ(copied.Parts->Children.size(), 1u);
    EXPECT_EQ(copied.Xml, u"<xdr:graphicFrame/>");
    // An extension without parts can be copied as well; CloneExtension has to cope with the null
    // pointer.
    EXPECT_EQ(TXlsxWebExtension(u"", nullptr).CloneExtension()->Kind, 5);
}

TEST(ObjectProperties, DeepCopyOfAGroup) {
    auto group = MakeObjectProperties();
    // Ids 10, 11 and 12 and a fill for each child give the copy something to lose.
    for (int32_t i = 0; i < 3; ++i) {
        auto child = MakeObjectPropertiesForAnchor(AnchorAt(i, i), u"child");
        child->ShapeId = 10 + i;
        child->ShapeFill = MakeShapeFill(true, MakeNoFill());
        group->Children->push_back(child);
    }
    group->ComboBox = std::make_unique<TComboBoxProperties>();
    group->ComboBox->MultiSelection = {true, false};
    group->ShapeProperties = MakeShapeProperties();
    auto copy = std::static_pointer_cast<TObjectProperties>(group->Clone());
    // Ends the test on a wrong count, since the loop below indexes both lists up to 3.
    ASSERT_EQ(copy->Children->size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        const auto& src = (*group->Children)[i];
        const auto& dst = (*copy->Children)[i];
        EXPECT_NE(src.get(), dst.get());
        EXPECT_NE(src->ShapeFill.get(), dst->ShapeFill.get());
        EXPECT_TRUE(src->EqualProperties(dst.get()));
        // Checked apart because EqualProperties does not look at the shape id.
        EXPECT_EQ(dst->ShapeId, src->ShapeId);
    }
    (*copy->Children)[1]->ShapeName = u"changed";
    // Writes to the copy, in a child and in the selection list, must leave the group as it was;
    // shared storage would show the change on both sides.
    copy->ComboBox->MultiSelection[0] = false;
    EXPECT_EQ((*group->Children)[1]->ShapeName, u"child");
    EXPECT_TRUE(group->ComboBox->MultiSelection[0]);
    EXPECT_NE(copy->TextProperties.get(), group->TextProperties.get());
    EXPECT_NE(copy->ShapeProperties.get(), group->ShapeProperties.get());

    TDrawingPoint point;
    group->Offset = TDrawingPoint{TDrawingCoordinate::Create(5), TDrawingCoordinate::Create(7)};
    // False means that no child offset is set, but the point is filled all the same, with the
    // group's own offset. Callers may use it either way; the result only tells where it came from.
    EXPECT_FALSE(group->GetChildOffset(point));
    EXPECT_EQ(point, group->Offset);
    group->ChildOffset = TDrawingPoint{TDrawingCoordinate::Create(1), TDrawingCoordinate::Create(2)};
    // Once a child offset is set, it wins over the group's offset: Y is 2 and no longer 7.
    EXPECT_TRUE(group->GetChildOffset(point));
    EXPECT_EQ(point.Y.Emu, 2);
    // Reading an empty nullable size raises an error instead of giving a default size.
    EXPECT_EQ(test::RaisedError([] { (void)NullableTUISize().Value(); }),
              "other: Invalid operation, NullableTUISize has no value");
}

TEST(ObjectProperties, RowAndColumnShifts) {
    auto p = MakeImageProperties(AnchorAt(4, 2), u"");
    const TClientAnchor before = p->Anchor;
    // All four edges move by one: rows 4 to 6 become 5 to 7, and columns 2 to 3 become 3 to 4.
    // DecRowCol has to undo this exactly.
    p->IncRowCol();
    EXPECT_EQ(p->Anchor.Row1, 5);
    EXPECT_EQ(p->Anchor.Col2, 4);
    p->DecRowCol();
    EXPECT_TRUE(p->Anchor.Equals(before));
    // Shifts a copy and leaves the source alone, where IncRowCol changes the description in place.
    auto moved = p->CopyIncRowCol();
    EXPECT_TRUE(p->Anchor.Equals(before));
    EXPECT_EQ(moved->Anchor.Row2, 7);
    // A row at the upper limit cannot move further, and the shift raises an error instead of
    // wrapping to a negative row.
    p->Anchor.Row2 = INT32_MAX;
    EXPECT_EQ(test::RaisedError([&] { p->IncRowCol(); }), "other: Arithmetic overflow");
}

// Stands in for the workbook in both roles a new comment box needs: it answers which block a cell
// is merged into, and it supplies row and column sizes through its second base.
class TCommentSheet final : public ICommentBoxWorkbook, public test::TFakeRowColSize {
public:
    TCommentSheet() : TFakeRowColSize(255, 2340) {}
    bool Merged = false;
    bool GetCellMergedRange(int32_t row, int32_t col, int32_t& top, int32_t& left, int32_t& bottom,
                            int32_t& right) override {
        // A cell outside a merged block is reported as a block of one cell, with true as the
        // result in both cases. When Merged is set, the cells of row 5 in columns 3 to 5 report
        // that whole span.
        top = bottom = row;
        left = right = col;
        if (Merged && row == 5 && col >= 3 && col <= 5) {
            left = 3;
            right = 5;
        }
        return true;
    }
    IRowColSize* CommentBoxSizes() override { return this; }
};

TEST(ObjectProperties, StandardCommentBox) {
    TCommentSheet sheet;
    // One column right of the cell (or its merged block), one row above it; 1-based like the cell.
    auto box = CreateStandardCommentProperties(5, 3, sheet);
    // Cell column 3 + 1 = 4, and cell row 5 - 1 = 4.
    EXPECT_EQ(box->Anchor.Col1, 4);
    EXPECT_EQ(box->Anchor.Row1, 4);
    EXPECT_EQ(box->Anchor.AnchorType, 3);
    sheet.Merged = true;
    auto merged = CreateStandardCommentProperties(5, 3, sheet);
    // The column is counted from the right end of the merged block, 5 + 1 = 6, not from the cell's
    // own column; the row stays at 4.
    EXPECT_EQ(merged->Anchor.Col1, 6);
    EXPECT_EQ(merged->Anchor.Row1, 4);
    EXPECT_TRUE(box->Hidden);
    EXPECT_TRUE(box->Lock && box->Print && box->AutoLine);
    EXPECT_FALSE(box->AutoSize || box->LockAspectRatio || box->PreferRelativeSize || box->AutoPict);
    // The checks below follow these pointers, so the test has to end here if one is null.
    ASSERT_TRUE(box->ShapeFill && box->ShapeFill->FillStyle && box->ShapeLine && box->ShapeLine->LineStyle);
    EXPECT_TRUE(box->ShapeFill->HasFill);
    const auto* solid = dynamic_cast<const TSolidFill*>(box->ShapeFill->FillStyle.get());
    ASSERT_NE(solid, nullptr);
    EXPECT_EQ(solid->GetColor().System(), 21);
    // The line has a style but no fill within it, so code that asks for the line's fill must
    // expect null.
    EXPECT_EQ(box->ShapeLine->LineStyle->GetFill(), nullptr);
    ASSERT_TRUE(box->TextProperties);
    EXPECT_TRUE(box->TextProperties->LockText);
}

TEST(ObjectProperties, ObjectListTracksCopies) {
    // With tracking on, ids gather in CurrentShapeIds while the copy number stays the same. When
    // the number goes up by one, the finished list moves to CopiedShapeIds and a new one begins:
    // {5, 6} is stored for copy 0, and {7} is current for copy 1.
    TExcelObjectList list(true, 0);
    list.AddCopiedShape(0, 5);
    list.AddCopiedShape(0, 6);
    list.AddCopiedShape(1, 7);
    ASSERT_EQ(list.CopiedShapeIds->size(), 1u);
    EXPECT_EQ((*list.CopiedShapeIds)[0], (std::vector<int64_t>{5, 6}));
    EXPECT_EQ(list.CurrentShapeIds, std::vector<int64_t>{7});
    // Going from copy 1 to copy 3 would leave no list for copy 2, so the jump is refused.
    EXPECT_EQ(test::RaisedError([&] { list.AddCopiedShape(3, 8); }), "core 0");

    TExcelObjectList plain;
    plain.AddCopiedShape(0, 5);
    plain.AddCopiedShape(1, 7);
    // A list made without tracking ignores these calls, so even the jump to 3 raises nothing and
    // no id is kept.
    plain.AddCopiedShape(3, 8);
    EXPECT_FALSE(plain.TracksCopies());
    EXPECT_TRUE(plain.CurrentShapeIds.empty());
    plain.Add(2, 1026);
    plain.Add(1, 1025);
    plain.Reverse();
    // Reversing brings the entry added last to the front.
    EXPECT_EQ(plain.Items[0], TIdAndShapeId::Create(1, 1025));
}

} // namespace
} // namespace tabulo
