// Form controls, embedded objects, autofilter arrows and header/footer pictures built into a sheet
// drawing from their descriptions, and the copy of a package's control definitions onto a shape's
// description.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Source/Core/Formulas/TokenCache.h"
#include "Source/Core/Foundation/Streams.h"
#include "Source/Core/Foundation/Trace.h"
#include "Source/XlsAdapter/Drawing/ControlDefinition.h"
#include "Source/XlsAdapter/Drawing/Drawing.h"
#include "Source/XlsAdapter/Drawing/DrawingBuilders.h"
#include "Source/XlsAdapter/Drawing/EscherAnchors.h"
#include "Source/XlsAdapter/Drawing/EscherClientData.h"
#include "Source/XlsAdapter/Drawing/EscherGroupRecords.h"
#include "Source/XlsAdapter/Drawing/EscherOpt.h"
#include "Source/XlsAdapter/Drawing/EscherShapes.h"
#include "Source/XlsAdapter/Drawing/MsObj.h"
#include "Source/XlsAdapter/Drawing/Pictures.h"
#include "Source/XlsAdapter/Drawing/ShapeProperties.h"
#include "Source/XlsAdapter/Drawing/TextObject.h"
#include "Source/XlsAdapter/Formulas/FormulaTextOutput.h"
#include "Source/XlsAdapter/Model/Sheet.h"
#include "Source/XlsAdapter/Model/Workbook.h"
#include "Source/XlsAdapter/WorkbookFile/XlsFile.h"
#include "Source/XlsAdapter/Xlsx/XlsxLegacyObjects.h"
#include "Source/XlsAdapter/Xlsx/ZipArchive.h"
#include "Xlsx/EditedPackage.h"
#include "common/TestUtil.h"
#include "tests/Xlsx/ZipBuilder.h"

namespace tabulo {
namespace {

// Builds the description the tests start from: a fixed anchor, shape type 201 and the given object
// kind. The kind is stored unchecked, so tests also pass -1 for a shape whose kind is unknown and
// 25 for one that is no control. The linked formula is optional and stays empty when left out.
IObjectProperties Control(int32_t kind, std::u16string linked = {}) {
    auto p = MakeObjectPropertiesForAnchor(TClientAnchor::Create(2, 1, 0, 1, 0, 3, 0, 3, 0), u"");
    p->ShapeProperties = MakeShapeProperties();
    p->ShapeProperties->ShapeType = 201;
    p->ShapeProperties->ObjectType = kind;
    p->LinkedFormula = std::move(linked);
    return p;
}

// A new one-sheet workbook with a builder working on its drawing. Members are destroyed in reverse
// order of declaration, so the builder goes before the workbook whose drawing and function cache
// it was given; keep Xls declared first.
struct TControls {
    TXlsFile Xls;
    TDrawing* Drawing = nullptr;
    std::unique_ptr<TDrawingBuilder> Builder;
    TControls() {
        Xls.NewFile(1);
        TSheet& sheet = *Xls.Workbook().Sheets().GetSheet(0);
        Drawing = sheet.Drawing.get();
        Builder = std::make_unique<TDrawingBuilder>(*Drawing, sheet.Globals->FunctionCache);
    }
    // For descriptions the builder accepts: the record is dereferenced right after the check, and
    // EXPECT_NE does not leave the method. A kind that may give null, such as 25, has to go to the
    // builder directly.
    TMsObj& Add(const TObjectProperties& p) {
        TEscherClientDataRecord* data = Builder->AddFormControl(p, nullptr, &Xls, 0);
        EXPECT_NE(data, nullptr);
        return *dynamic_cast<TMsObj*>(data->ClientData.get());
    }
    // Turns a formula's tokens back into text so that a test can compare it with what it put in. A
    // null formula and an empty one both give an empty string, so a match with real text also
    // proves that the formula exists. OmitEquals makes the result "$B$1" instead of "=$B$1".
    std::u16string Text(TObjFormula* f) {
        if (!f || f->IsEmpty()) return u"";
        TFormulaTextOptions o;
        o.Workbook = &Xls;
        o.OmitEquals = true;
        return TFormulaConvertInternalToText::TokensToText(*f->Tokens, o);
    }
};

// What a control definition copies onto the description of its shape, and what it leaves.
TEST(ControlDefinitions, CopyRules) {
    // One rule to test: Before changes the shape's description, Define fills the definition, and
    // Check looks at the description after the definition was applied.
    struct TCase {
        const char* Name;
        std::function<void(TControlDefinition&)> Define;
        std::function<void(TObjectProperties&)> Before;
        std::function<void(const TObjectProperties&)> Check;
    };
    // The cases share nothing: each starts from a new definition and a new description of kind 11,
    // so a value that Check expects comes from its own Define and Before, or is a default.
    const std::vector<TCase> cases = {
        {"no control-properties part: unknown kind becomes a picture", [](TControlDefinition&) {},
         [](TObjectProperties& o) { o.ShapeProperties.reset(); },
         [](const TObjectProperties& o) { EXPECT_EQ(ObjectKindOf(o), 8); }},
        {"no control-properties part: a known kind stays", [](TControlDefinition&) {}, [](TObjectProperties&) {},
         [](const TObjectProperties& o) { EXPECT_EQ(ObjectKindOf(o), 11); }},
        {"checked absent keeps the check state",
         [](TControlDefinition& d) { d.FormControlProperties = std::make_unique<TFormControlProperties>(); },
         [](TObjectProperties& o) { o.CheckboxState = 1; },
         [](const TObjectProperties& o) { EXPECT_EQ(o.CheckboxState, 1); }},
        {"checked given replaces it",
         [](TControlDefinition& d) {
             d.FormControlProperties = std::make_unique<TFormControlProperties>();
             d.FormControlProperties->Checked = 2;
         },
         [](TObjectProperties& o) { o.CheckboxState = 1; },
         [](const TObjectProperties& o) { EXPECT_EQ(o.CheckboxState, 2); }},
        {"scroll settings all 0 take the defaults; min, max absent are 0",
         [](TControlDefinition& d) {
             // With just the kind and the value set here, the remaining scroll numbers stay 0,
             // which counts as not given for the width and the increment.
             d.FormControlProperties = std::make_unique<TFormControlProperties>();
             d.FormControlProperties->ObjectType = 17;
             d.FormControlProperties->Val = 7;
         },
         [](TObjectProperties& o) { o.ShapeProperties->ObjectType = -1; },
         [](const TObjectProperties& o) {
             EXPECT_EQ(ObjectKindOf(o), 17);
             // The width becomes 16 and the increment 1, while the page stays at 0: not every
             // scroll number has a default other than 0.
             EXPECT_EQ(o.ScrollBar.Dx, 16);
             EXPECT_EQ(o.ScrollBar.Min, 0);
             EXPECT_EQ(o.ScrollBar.Max, 0);
             EXPECT_EQ(o.ScrollBar.Incr, 1);
             EXPECT_EQ(o.ScrollBar.Page, 0);
             EXPECT_EQ(o.ScrollBar.Value, 7);
             // Applying form control properties creates the list data even for a kind that is no
             // list. The last case, which has no such properties, still has a null ComboBox
             // afterwards. The assertion returns from this lambda alone, so later cases still run.
             ASSERT_TRUE(o.ComboBox && o.TextProperties);
         }},
        {"a set width stays unless the part gives one",
         [](TControlDefinition& d) {
             d.FormControlProperties = std::make_unique<TFormControlProperties>();
             // A page and a direction are given but no width, increment or limits, so the copy has
             // to treat these fields differently.
             d.FormControlProperties->Page = 5;
             d.FormControlProperties->Horiz = true;
         },
         [](TObjectProperties& o) { o.ScrollBar = TScrollBarData::Create(1, 9, 2, 3, 20); },
         [](const TObjectProperties& o) {
             EXPECT_EQ(o.ScrollBar.Dx, 20);
             EXPECT_EQ(o.ScrollBar.Page, 5);
             EXPECT_TRUE(o.ScrollBar.Horizontal);
             // Inc, Min and Max are always copied.
             EXPECT_EQ(o.ScrollBar.Incr, 1);
             EXPECT_EQ(o.ScrollBar.Max, 0);
         }},
        {"empty formulas keep the object's; given ones replace them",
         [](TControlDefinition& d) {
             d.FormControlProperties = std::make_unique<TFormControlProperties>();
             // FmlaLink is left empty, so the one definition shows both halves of the rule: the
             // range is taken over and the object's link $C$1 survives.
             d.FormControlProperties->FmlaRange = u"$A$1:$A$3";
         },
         [](TObjectProperties& o) { o.LinkedFormula = u"$C$1"; },
         [](const TObjectProperties& o) {
             EXPECT_EQ(o.LinkedFormula, u"$C$1");
             EXPECT_EQ(o.ComboBox->ListFillRange, u"$A$1:$A$3");
         }},
        {"a name replaces the shape name, an empty one does not",
         [](TControlDefinition& d) { d.Name = u"Check Box 1"; }, [](TObjectProperties&) {},
         [](const TObjectProperties& o) { EXPECT_EQ(o.ShapeName, u"Check Box 1"); }},
        {"object properties: flags, macro, linked cell; list range only with list data",
         [](TControlDefinition& d) {
             // These are the sheet's own properties for the object, without form control
             // properties beside them. No list data gets created, so the list range $E$1:$E$9 has
             // nowhere to go and is dropped, while the linked cell $D$4 is copied.
             d.ControlProperties = std::make_unique<TControlProperties>();
             d.ControlProperties->Locked = false;
             d.ControlProperties->Print = false;
             d.ControlProperties->Macro = u"Module1.Run";
             d.ControlProperties->LinkedCell = u"$D$4";
             d.ControlProperties->ListFillRange = u"$E$1:$E$9";
         },
         [](TObjectProperties& o) { o.ShapeName = u"Keep"; },
         [](const TObjectProperties& o) {
             EXPECT_EQ(o.ShapeName, u"Keep");
             EXPECT_FALSE(o.Lock);
             EXPECT_FALSE(o.Print);
             // Define does not touch this flag, so it shows that clearing Locked and Print leaves
             // its neighbour as it was.
             EXPECT_TRUE(o.DefaultSize);
             EXPECT_EQ(o.Macro, u"Module1.Run");
             EXPECT_EQ(o.LinkedFormula, u"$D$4");
             EXPECT_EQ(o.ComboBox, nullptr);
         }},
    };
    // The definition is filled before the description is prepared, but neither sees the other
    // until ApplyControlDefinition joins them. The trace puts the case's name into a failure
    // message, since the checks share one loop.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TControlDefinition d(true);
        c.Define(d);
        IObjectProperties o = Control(11);
        c.Before(*o);
        ApplyControlDefinition(d, *o);
        c.Check(*o);
    }
}

TEST(ControlDefinitions, EmbeddedObjectsAndCopies) {
    // False makes this an embedded object and not a control, which the copy has to carry over as
    // IsControl.
    TControlDefinition d(false);
    d.ShapeId = 1025;
    d.ProgId = u"Package";
    d.Link = u"[1]!'file.txt'";
    d.OleUpdate = u"OLEUPDATE_ALWAYS";
    d.AutoLoad = true;
    d.ShownAsIcon = true;
    d.Parts = std::make_unique<TPartsAndRelationships>();
    d.Parts->Data = {1, 2, 3};
    d.ControlProperties = std::make_unique<TControlProperties>();
    // Four bytes from the start of a PNG signature are enough: the test asks whether a picture was
    // attached and with which content type, and does not look at pixels.
    d.ControlProperties->PictureBytes = {0x89, 'P', 'N', 'G'};
    d.ControlProperties->PictureContentType = u"image/png";
    d.ControlProperties->Dde = true;
    // The definition has no form control properties, so the unknown kind -1 ends as 8, the picture
    // kind, by the same rule as in the first case of CopyRules.
    IObjectProperties o = Control(-1);
    ApplyControlDefinition(d, *o);
    EXPECT_EQ(ObjectKindOf(*o), 8);
    EXPECT_EQ(o->OleProgId, u"Package");
    EXPECT_EQ(o->OleLink, u"[1]!'file.txt'");
    EXPECT_EQ(o->OleUpdate, u"OLEUPDATE_ALWAYS");
    EXPECT_TRUE(o->OleAutoLoad && o->OleDisplayAsIcon && o->OleDde);
    ASSERT_TRUE(o->BlipFill && o->BlipFill->GetBlip());
    EXPECT_EQ(o->BlipFill->GetBlip()->GetContentType(), u"image/png");

    // A copy owns copies of the parts and properties.
    auto copy = d.Clone();
    // The originals are emptied before the copy is read. If Clone shared the parts or properties
    // instead of copying them, the sizes checked below would be 0.
    d.Parts->Data.clear();
    d.ControlProperties->PictureBytes.clear();
    EXPECT_FALSE(copy->IsControl);
    EXPECT_EQ(copy->ShapeId, 1025);
    EXPECT_EQ(copy->Parts->Data, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(copy->ControlProperties->PictureBytes.size(), 4u);
    // This was not set above: "pict" is the default, and it has to come through the copy as well.
    EXPECT_EQ(copy->ControlProperties->Cf, u"pict");
    EXPECT_TRUE(copy->ControlProperties->Dde);
    EXPECT_TRUE(copy->ShownAsIcon);
}

// Each kind of control becomes its OBJ record with its values and formulas.
TEST(FormControls, KindsValuesAndFormulas) {
    TControls c;
    auto check = Control(11, u"$B$1");
    check->CheckboxState = 1;
    // A cell reference stands in the macro's place, so the formula can be parsed and read back
    // without a macro in the workbook.
    check->Macro = u"Sheet1!$A$1";
    TMsObj& box = c.Add(*check);
    EXPECT_EQ(box.ObjectType(), ObjType::CheckBox);
    EXPECT_EQ(box.CheckState(), 1);
    EXPECT_EQ(c.Text(box.LinkedCellFormula()), u"$B$1");
    EXPECT_EQ(c.Text(box.MacroFormula()), u"Sheet1!$A$1");

    auto list = Control(18, u"$C$1");
    // The list data is not there until asked for, so this has to come before the writes through
    // ComboBox.
    list->EnsureComboBox();
    list->ComboBox->ListFillRange = u"$A$1:$A$5";
    list->ComboBox->SelectionType = 1;
    list->ComboBox->SelectedIndex = 2;
    TMsObj& lb = c.Add(*list);
    EXPECT_EQ(lb.ObjectType(), ObjType::ListBox);
    EXPECT_EQ(lb.SelectionType(), 1);
    EXPECT_EQ(lb.SelectedIndex(), 2);
    EXPECT_EQ(c.Text(lb.InputRangeFormula()), u"$A$1:$A$5");
    EXPECT_EQ(c.Text(lb.LinkedCellFormula()), u"$C$1");

    auto drop = Control(20);
    drop->EnsureComboBox();
    drop->ComboBox->DropLines = 12;
    TMsObj& dd = c.Add(*drop);
    EXPECT_EQ(dd.ObjectType(), ObjType::DropDown);
    EXPECT_EQ(dd.DropLines(), 12);
    EXPECT_TRUE(dd.IsFormControl());

    auto spin = Control(16, u"$D$1");
    // The arguments are minimum, maximum, increment, page and width, as the checks below read them
    // back. The current value is not among them and is set on its own line.
    spin->ScrollBar = TScrollBarData::Create(2, 40, 3, 10, 16);
    spin->ScrollBar.Value = 9;
    TMsObj& sp = c.Add(*spin);
    const TScrollBarData s = sp.ScrollBarValues();
    EXPECT_EQ(s.Min, 2);
    EXPECT_EQ(s.Max, 40);
    EXPECT_EQ(s.Incr, 3);
    EXPECT_EQ(s.Page, 10);
    EXPECT_EQ(sp.ScrollPosition(), 9);

    // A label's cell link stays on its text object.
    auto label = Control(14, u"$E$1");
    // Add would return just the object, but here the record itself is needed: its parent is the
    // shape container, where the text box stands as a sibling.
    TEscherClientDataRecord* data = c.Builder->AddFormControl(*label, nullptr, &c.Xls, 0);
    ASSERT_NE(data, nullptr);
    TTXO* txo = nullptr;
    // Looks through the shape's children for the text box record, whose client data is the text
    // object holding the formula.
    for (int32_t i = 0; i < data->Parent->Children.Count(); ++i)
        if (auto* b = dynamic_cast<TEscherClientTextBoxRecord*>(data->Parent->Children.Get(i)))
            txo = dynamic_cast<TTXO*>(b->ClientData.get());
    ASSERT_NE(txo, nullptr);
    EXPECT_EQ(c.Text(txo->Formula.get()), u"$E$1");

    // Every control stands as shape type 201.
    auto* shape = dynamic_cast<TEscherSpContainerRecord*>(data->Parent);
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->Sp()->ShapeType(), 201);
    // A kind that is no control adds nothing.
    EXPECT_EQ(c.Builder->AddFormControl(*Control(25), nullptr, &c.Xls, 0), nullptr);
}

// Option buttons of a package are not grouped while they load: each keeps its own cell.
TEST(FormControls, OptionButtonsKeepTheirOwnCells) {
    TControls c;
    // The two cells differ on purpose. If the buttons were joined into one group with a shared
    // link, one of the two checks would read the other button's cell.
    TMsObj& a = c.Add(*Control(12, u"$F$1"));
    TMsObj& b = c.Add(*Control(12, u"$F$2"));
    EXPECT_EQ(c.Text(a.LinkedCellFormula()), u"$F$1");
    EXPECT_EQ(c.Text(b.LinkedCellFormula()), u"$F$2");
}

TEST(FormControls, EmbeddedObjectsKeepProgIdLinkAndParts) {
    TControls c;
    auto ole = Control(8, u"$A$1");
    // Kind 8 alone is a plain picture; this flag marks it as an embedded object. The ActiveX case
    // below uses the same kind with IsControl instead.
    ole->ShapeProperties->IsEmbeddedObject = true;
    ole->OleProgId = u"Package";
    ole->OleLink = u"link";
    ole->OleDisplayAsIcon = true;
    const TBlip blip(0, TDrawing::EmptyPicture(), u"image1.emf", u"image/bmp");
    ole->BlipFill = MakeBlipFill(0, false, &blip, nullptr, NullableTDrawingRelativeRect());
    TPartsAndRelationships parts;
    parts.Data = {7, 7};
    // The parts travel beside the description, not in it. The object has to give them back with
    // the same bytes, which is compared by content and not by address.
    TEscherClientDataRecord* data = c.Builder->AddFormControl(*ole, &parts, &c.Xls, 0);
    ASSERT_NE(data, nullptr);
    auto& obj = *dynamic_cast<TMsObj*>(data->ClientData.get());
    // Either form will do: an object marked as OLE, or one that has a picture formula.
    EXPECT_TRUE(obj.IsOleObject() || obj.HasPictureFormula());
    EXPECT_TRUE(obj.ShowAsIcon());
    EXPECT_FALSE(obj.IsActiveX());
    EXPECT_EQ(obj.ProgId(), u"Package");
    EXPECT_EQ(obj.Link(), u"link");
    ASSERT_NE(obj.Parts(), nullptr);
    EXPECT_EQ(obj.Parts()->Data, parts.Data);

    auto activeX = Control(8);
    activeX->ShapeProperties->IsControl = true;
    activeX->BlipFill = ole->BlipFill;
    TEscherClientDataRecord* x = c.Builder->AddFormControl(*activeX, nullptr, &c.Xls, 0);
    ASSERT_NE(x, nullptr);
    EXPECT_TRUE(dynamic_cast<TMsObj*>(x->ClientData.get())->IsActiveX());
}

TEST(HeaderFooterImages, NamesReplaceAndEmptyBytes) {
    // Sections 0 to 2 are the left, centre and right of the header, 3 to 5 those of the footer.
    // Section 5 on page kind 1 is therefore the right footer of the first page, "RFFIRST". Page
    // kind 2 adds "EVEN", kinds 0 and 9 add nothing, and a section past 5 gives an empty name.
    const std::vector<std::tuple<int32_t, int32_t, std::u16string>> names = {
        {0, 0, u"LH"}, {1, 2, u"CHEVEN"}, {5, 1, u"RFFIRST"}, {3, 9, u"LF"}, {6, 0, u""}};
    for (const auto& [section, page, name] : names) EXPECT_EQ(HeaderFooterImageName(section, page), name);

    // No workbook is needed here: a drawing group, a drawing and a cache are enough for the
    // builder. They are declared before it and so outlive it.
    TDrawingGroup group(0x0866, 14);
    TDrawing drawing(&group, 14, 0x0866);
    TFunctionCache cache;
    TDrawingBuilder builder(drawing, cache);
    THeaderOrFooterImageProperties props;
    props.Anchor = THeaderOrFooterAnchor::Create(30, 40);
    // The name is in lower case, while HeaderFooterImageName gives "CHEVEN". The replacement below
    // therefore works only if names are compared without regard to case; otherwise the count would
    // rise to 2.
    builder.AddImage({}, TXlsImgType::Unknown, props, u"cheven", true);
    ASSERT_EQ(drawing.Context.Pictures->Count(), 1);

    // Section 1, page 2 finds "cheven": replaced in place, with the new size.
    props.Anchor = THeaderOrFooterAnchor::Create(60, 80);
    // This is the eight-byte PNG signature with no image behind it, so replacing the picture must
    // not depend on decoding it.
    const std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    builder.SetHeaderFooterImage(1, 2, props, TXlsImgType::Png, png);
    ASSERT_EQ(drawing.Context.Pictures->Count(), 1);
    // The picture cache holds option records; the shape that carries the anchor is the parent of
    // such a record.
    TEscherOPTRecord* opt = drawing.Context.Pictures->Items(0);
    auto* shape = dynamic_cast<TEscherSpContainerRecord*>(opt->Parent);
    auto* anchor = dynamic_cast<TEscherHeaderAnchorRecord*>(shape->ClientAnchor());
    ASSERT_NE(anchor, nullptr);
    // The anchor takes the height first: Create(60, 80) reads back as width 80 and height 60. Had
    // the old anchor stayed, these would be 40 and 30.
    EXPECT_EQ(anchor->Width, 80);
    EXPECT_EQ(anchor->Height, 60);

    // Empty bytes keep the picture, as one white pixel; another name adds one.
    builder.SetHeaderFooterImage(1, 2, props, TXlsImgType::Png, {});
    EXPECT_EQ(drawing.Context.Pictures->Count(), 1);
    // Section 0 on page kind 1 is "LHFIRST". No picture has that name yet, so it is appended at
    // index 1 and the first one stays where it was.
    builder.SetHeaderFooterImage(0, 1, props, TXlsImgType::Png, png);
    ASSERT_EQ(drawing.Context.Pictures->Count(), 2);
    EXPECT_EQ(drawing.Context.Pictures->Items(1)->GetShapeName(), u"LHFIRST");
}

// The arrows of a sheet's autofilter: one per block of the header row, a merged block one arrow,
// and setting the filter again leaves only the new arrows.
TEST(AutoFilterArrows, SetTwiceAndMergedBlocks) {
    TXlsFile xls;
    xls.NewFile(1);
    TSheet& sheet = *xls.Workbook().Sheets().GetSheet(0);
    // Reads the arrows anew on each call, as pairs of first and last column counted from 0. A
    // sheet without a drawing or without objects gives an empty list, so the lambda also works
    // after the filter is removed.
    const auto arrows = [&] {
        std::vector<std::pair<int32_t, int32_t>> found;
        TDrawing* d = sheet.Drawing.IfCreated();
        if (!d || !d->Context.Objects) return found;
        for (int32_t i = 0; i < d->Context.Objects->Count(); ++i) {
            TEscherClientDataRecord* data = d->Context.Objects->Items(i);
            auto* obj = dynamic_cast<TMsObj*>(data->ClientData.get());
            if (!obj || !obj->IsAutoFilterDropDown()) continue;
            auto* shape = dynamic_cast<TEscherSpContainerRecord*>(data->Parent);
            auto* a = dynamic_cast<TEscherImageAnchorRecord*>(shape->ClientAnchor());
            // An arrow covers exactly one row, even over a merged block.
            EXPECT_EQ(a->Row1 + 1, a->Row2);
            // The anchor's second column is one past the block, hence the minus 1: the merged
            // block has Col1 = 2 and Col2 = 5 and is listed as {2, 4}.
            found.emplace_back(a->Col1, a->Col2 - 1);
        }
        return found;
    };
    // MergeCells counts from 1 and SetAutoFilter from 0. Row 3, columns 3 to 5 here are row 2,
    // columns 2 to 4 there, inside the filter's columns 1 to 5. That leaves columns 1 and 5 as
    // single blocks on either side.
    xls.MergeCells(3, 3, 3, 5);
    sheet.SetAutoFilter(&xls, 0, 2, 1, 5);
    EXPECT_EQ(arrows(), (std::vector<std::pair<int32_t, int32_t>>{{1, 1}, {2, 4}, {5, 5}}));
    sheet.SetAutoFilter(&xls, 0, 7, 0, 1);
    EXPECT_EQ(arrows(), (std::vector<std::pair<int32_t, int32_t>>{{0, 0}, {1, 1}}));
    sheet.RemoveAutoFilter();
    EXPECT_TRUE(arrows().empty());
}

// The VML objects left over after the drawing parts: each takes the definition of its shape number.
TEST(LegacyObjects, DefinitionsByShapeNumber) {
    // The ids begin with a null character, so their lengths are spelled out; without a length the
    // string would end at once. A number is read only after that character and "s". A written-out
    // prefix, missing digits, a trailing letter or a number too large for 32 bits gives -1.
    const std::vector<std::pair<std::u16string, int32_t>> numbers = {
        {std::u16string(u"\0s1025", 6), 1025}, {u"_x0000_s1025", -1}, {std::u16string(u"\0s", 2), -1},
        {std::u16string(u"\0s12a", 5), -1}, {std::u16string(u"\0s99999999999", 13), -1}};
    for (const auto& [id, n] : numbers) EXPECT_EQ(LegacyShapeNumber(id), n);

    TXlsFile xls;
    xls.NewFile(1);
    TSheet& sheet = *xls.Workbook().Sheets().GetSheet(0);
    // The map's key is the shape number that LegacyShapeNumber reads from an object's id: "s1025"
    // after the null character finds entry 1025.
    TControlDefinitions definitions;
    auto box = std::make_unique<TControlDefinition>(true);
    box->ShapeId = 1025;
    box->Name = u"Check Box 1";
    box->FormControlProperties = std::make_unique<TFormControlProperties>();
    box->FormControlProperties->Checked = 1;
    box->FormControlProperties->FmlaLink = u"$B$1";
    definitions[1025] = std::move(box);
    auto ole = std::make_unique<TControlDefinition>(false);
    ole->ShapeId = 1026;
    ole->ProgId = u"Package";
    ole->ShownAsIcon = true;
    ole->Parts = std::make_unique<TPartsAndRelationships>();
    definitions[1026] = std::move(ole);

    auto check = Control(11);
    check->LegacyShapeId = std::u16string(u"\0s1025", 6);
    // A picture shape of unknown kind: its definition has no control-properties part.
    auto picture = Control(-1);
    picture->LegacyShapeId = std::u16string(u"\0s1026", 6);
    const TBlip blip(0, TDrawing::EmptyPicture(), u"image1.bmp", u"image/bmp");
    picture->BlipFill = MakeBlipFill(0, false, &blip, nullptr, NullableTDrawingRelativeRect());
    // No definition: built as the VML shape says.
    auto spinner = Control(16, u"$C$1");
    // The third object has no legacy id, so no definition can match it and its own kind and link
    // $C$1 are used.
    AddLegacyObjects(sheet, *sheet.Globals, {check, picture, spinner}, definitions, &xls, 0);

    std::vector<TMsObj*> built;
    // The objects appear in the order in which they were passed, which lets the checks below
    // address them by index.
    TEscherObjCache& objects = *sheet.Drawing->Context.Objects;
    for (int32_t i = 0; i < objects.Count(); ++i)
        built.push_back(dynamic_cast<TMsObj*>(objects.Items(i)->ClientData.get()));
    ASSERT_EQ(built.size(), 3u);
    EXPECT_EQ(built[0]->ObjectType(), ObjType::CheckBox);
    EXPECT_EQ(built[0]->CheckState(), 1);
    EXPECT_EQ(built[1]->ObjectType(), ObjType::Picture);
    EXPECT_TRUE(built[1]->IsOleObject());
    EXPECT_EQ(built[1]->ProgId(), u"Package");
    EXPECT_TRUE(built[1]->ShowAsIcon());
    EXPECT_EQ(built[2]->ObjectType(), ObjType::Spinner);
    auto* shape = dynamic_cast<TEscherSpContainerRecord*>(objects.Items(0)->Parent);
    EXPECT_EQ(shape->Opt()->GetShapeName(), u"Check Box 1");
}

// The list box of controls.xlsx selects items 2 and 4 (and 2000000000, beyond the list) of its ten
// ($A$1:$A$10, "multi"): its list data keeps one flag per item, and a list that stops selecting
// several items drops them.
TEST(FormControls, ListBoxKeepsItsSelectedItems) {
    TXlsFile xls;
    xls.Open(test::DataDir() / "XlsxControls" / "controls.xlsx");
    TSheet& sheet = *xls.Workbook().Sheets().GetSheet(0);
    TMsObj* list = nullptr;
    TEscherObjCache& objects = *sheet.Drawing->Context.Objects;
    for (int32_t i = 0; i < objects.Count(); ++i)
        if (auto* o = dynamic_cast<TMsObj*>(objects.Items(i)->ClientData.get()); o && o->ObjectType() == ObjType::ListBox)
            list = o;
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->SelectionType(), 1);
    EXPECT_EQ(list->SelectedIndex(), 2);
    // The file counts items from 1 and the flags count from 0, so items 2 and 4 are flags 1 and 3.
    // The number beyond the list neither sets a flag nor lengthens the list.
    std::vector<bool> expected(10, false);
    expected[1] = expected[3] = true;
    EXPECT_EQ(list->SelectedItems(), expected);
    TLbsDataSubrecord& data = *list->ObjRecord->FindLbsData();
    // The first word of the tail is the number of items. It stays in place when the flags are
    // dropped, which is how the list can later grow them again.
    EXPECT_EQ(data.TailWord(0), 10);
    const size_t size = data.Tail.size();
    list->SetSelectionType(0);
    EXPECT_TRUE(list->SelectedItems().empty());
    // One byte per item goes away, ten in all.
    EXPECT_EQ(data.Tail.size(), size - 10);
    list->SetSelectionType(2);
    // Selecting several items again brings back ten flags, all clear: the earlier choice of items
    // 2 and 4 is gone for good.
    EXPECT_EQ(list->SelectedItems(), std::vector<bool>(10, false));
    // More flags than items: the list counts them all.
    list->SetSelectedItems({false, false, false, false, false, false, false, false, false, false, false, true});
    EXPECT_EQ(data.TailWord(0), 12);
    EXPECT_EQ(list->SelectedItems().size(), 12u);
    // Twelve flags in place of ten make the tail two bytes longer than at the start.
    EXPECT_EQ(data.Tail.size(), size + 2);
}

// controls-drawing.xlsx keeps its controls as Excel 2010 and later do: each VML control is also
// drawn by a hidden DrawingML shape that names it (compatExt spid). That shape becomes the control,
// in the drawing's order and with the VML shape's place and settings, and the VML shape is not
// added a second time.
TEST(FormControls, DrawingShapesStandForTheirLegacyControls) {
    TXlsFile xls;
    xls.Open(test::DataDir() / "XlsxControls" / "controls-drawing.xlsx");
    TSheet& sheet = *xls.Workbook().Sheets().GetSheet(0);
    ASSERT_TRUE(sheet.Drawing.IfCreated());
    struct TSeen {
        int32_t Kind;
        std::u16string Name;
        int32_t Col, Row;
        bool Hidden;
        TMsObj* Obj;
    };
    // Gathers what the checks need from one record. Whatever is missing keeps its start value: a
    // record that is no shape gives kind -1 and no object, and a shape with another type of anchor
    // keeps column and row -1.
    const auto seen = [](const TEscherRecord* r) {
        auto* shape = dynamic_cast<const TEscherSpContainerRecord*>(r);
        TSeen s{-1, u"", -1, -1, false, nullptr};
        if (!shape) return s;
        if (TEscherClientDataRecord* data = FindClientDataChild(shape)) s.Obj = dynamic_cast<TMsObj*>(data->ClientData.get());
        if (s.Obj) s.Kind = s.Obj->ObjectType();
        if (shape->Opt()) {
            s.Name = shape->Opt()->GetShapeName();
            // Bit 0x2 of property 0x3BF is read as the hidden flag; a shape without the property
            // counts as visible.
            s.Hidden = shape->Opt()->GetFlag(0x3BF, 0x2, false);
        }
        if (auto* a = dynamic_cast<const TEscherImageAnchorRecord*>(shape->ClientAnchor())) {
            s.Col = a->Col1;
            s.Row = a->Row1;
        }
        return s;
    };
    const TEscherSpgrContainerRecord& patriarch = *sheet.Drawing->Context.Patriarch;
    // The patriarch's own shape first, then the drawing's eight objects and nothing after them.
    ASSERT_EQ(patriarch.Children.Count(), 9);
    struct TExpected {
        int32_t Kind;
        const char16_t* Name;
        int32_t Col, Row;
    };
    // Entry i belongs to child i + 1 of the patriarch, so the order is part of the test. A new
    // entry also needs the child count above and the loop's limit raised.
    const TExpected expected[] = {
        {ObjType::Rectangle, u"Rectangle 2", 8, 1},
        // The drawing places it at row 12; the VML shape (and the definition) at row 1.
        {ObjType::CheckBox, u"Check Box 1", 1, 1},
        {ObjType::Button, u"Button 2", 4, 1},
        {ObjType::Group, u"Group 10", 1, 15},
        // Names a legacy shape the sheet lacks: the shape it is drawn as.
        {ObjType::Rectangle, u"Lost 30", 8, 6},
        // Its own shape id is a definition's: that control.
        {ObjType::Spinner, u"Spinner 5", 8, 10},
        // Two shapes name legacy shape 1028: the first takes it over, the second is a shape.
        {ObjType::CheckBox, u"First of 28", 4, 9},
        {ObjType::Rectangle, u"Second of 28", 4, 21},
    };
    for (int32_t i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        const TEscherRecord* r = patriarch.Children.Get(i + 1);
        const auto* group = dynamic_cast<const TEscherSpgrContainerRecord*>(r);
        // A group is a container and has no object of its own; its kind, name and anchor are on
        // the shape inside it.
        const TSeen got = seen(group ? FindSpContainerChild(group) : r);
        EXPECT_EQ(got.Kind, expected[i].Kind);
        EXPECT_EQ(got.Name, expected[i].Name);
        EXPECT_EQ(got.Col, expected[i].Col);
        EXPECT_EQ(got.Row, expected[i].Row);
        // Excel hides the stand-ins; whether a control shows is the VML shape's to say.
        EXPECT_FALSE(got.Hidden);
    }
    const auto text = [&](TObjFormula* f) -> std::u16string {
        if (!f || f->IsEmpty()) return u"";
        TFormulaTextOptions o;
        o.Workbook = &xls;
        o.OmitEquals = true;
        return TFormulaConvertInternalToText::TokensToText(*f->Tokens, o);
    };
    // Child 0 is the patriarch's own shape, so child 2 is entry 1 of the table, the check box. In
    // the same way 3 is the button, 4 the group and 6 the spinner.
    const TSeen check = seen(patriarch.Children.Get(2));
    ASSERT_NE(check.Obj, nullptr);
    EXPECT_EQ(check.Obj->CheckState(), 1);
    EXPECT_EQ(text(check.Obj->LinkedCellFormula()), u"$B$1");
    const TSeen button = seen(patriarch.Children.Get(3));
    ASSERT_NE(button.Obj, nullptr);
    EXPECT_FALSE(text(button.Obj->MacroFormula()).empty());
    const TSeen spinner = seen(patriarch.Children.Get(6));
    ASSERT_NE(spinner.Obj, nullptr);
    EXPECT_EQ(text(spinner.Obj->LinkedCellFormula()), u"$E$1");
    // Inside the group: the option button in its place among the members, then the oval.
    const auto* group = dynamic_cast<const TEscherSpgrContainerRecord*>(patriarch.Children.Get(4));
    ASSERT_NE(group, nullptr);
    // The group's own shape is child 0, followed by its two members.
    ASSERT_EQ(group->Children.Count(), 3);
    EXPECT_EQ(seen(group->Children.Get(1)).Kind, ObjType::OptionButton);
    EXPECT_EQ(seen(group->Children.Get(1)).Name, u"Option Button 3");
    EXPECT_EQ(seen(group->Children.Get(2)).Kind, ObjType::Oval);
}

// controls-drawing.xlsx with the first occurrence of from in one entry replaced by to.
std::string EditedControls(const std::string& entry, const std::string& from, const std::string& to) {
    return test::EditedPackage("XlsxControls/controls-drawing.xlsx", entry, from, to);
}

// Where a report places its error. The line is -1 until a report fills it in.
struct TToldPlace {
    std::string Part, Message;
    int64_t Line = -1;
};

// The reports of opening the package.
std::vector<TToldPlace> OpenTelling(TXlsFile& xls, const std::string& zip) {
    std::vector<TToldPlace> told;
    // The handler is shared by the whole program and writes to a local vector, so it has to be
    // taken off again before this method returns.
    TabuloTrace::OnError = [&](const TTabuloErrorInfo& info) {
        told.push_back({test::U8(info.PlacePart()), test::U8(info.Message()), info.PlaceLine()});
    };
    TMemoryStream s(std::vector<uint8_t>(zip.begin(), zip.end()));
    xls.Open(s, TWorkbookFileFormat::Xlsx);
    TabuloTrace::OnError = nullptr;
    return told;
}

// The form control of the first sheet's drawing with that shape name, or null.
TMsObj* ControlNamed(TXlsFile& xls, std::u16string_view name) {
    TSheet& sheet = *xls.Workbook().Sheets().GetSheet(0);
    // Both checks come before the cache is used, so a sheet that has no drawing or no objects
    // gives null.
    if (!sheet.Drawing.IfCreated() || !sheet.Drawing->Context.Objects) return nullptr;
    TEscherObjCache& objects = *sheet.Drawing->Context.Objects;
    for (int32_t i = 0; i < objects.Count(); ++i) {
        TEscherClientDataRecord* data = objects.Items(i);
        const auto* shape = data ? dynamic_cast<const TEscherSpContainerRecord*>(data->Parent) : nullptr;
        // The first shape with the name ends the search, so the names the cases look for should
        // occur once on the sheet.
        if (shape && shape->Opt() && shape->Opt()->GetShapeName() == name)
            return dynamic_cast<TMsObj*>(data->ClientData.get());
    }
    return nullptr;
}

// A control's formula that does not parse, whether its control-properties part, the sheet's
// controlPr or the VML shape gives it, costs that formula alone: the control and every object
// after it stay, and the formula is told with the part, element and place it was read from.
TEST(FormControls, FormulaDamageCostsThatFormulaAlone) {
    // From and To differ by the damage alone, such as "$B$1" against "$B$X" or an extra closing
    // bracket after a macro's name. Says is a piece of text the message must contain, and Macro
    // tells which of the control's two formulas was hit.
    struct TCase {
        const char* What;
        std::string Entry, From, To, Part, Says;
        std::u16string Control;
        bool Macro;
    } cases[] = {
        {"a link of a properties part", "xl/ctrlProps/ctrlProp1.xml", "fmlaLink=\"$B$1\"",
         "fmlaLink=\"$B$X\"", "/xl/ctrlProps/ctrlProp1.xml", "<formControlPr fmlaLink>", u"Check Box 1",
         false},
        {"a link of a grouped option button", "xl/ctrlProps/ctrlProp3.xml", "fmlaLink=\"$C$1\"",
         "fmlaLink=\"$C$X\"", "/xl/ctrlProps/ctrlProp3.xml", "<formControlPr fmlaLink>", u"Option Button 3",
         false},
        {"a macro of the sheet's controlPr", "xl/worksheets/sheet1.xml", "macro=\"[0]!Clicked\"",
         "macro=\"[0]!Clicked)\"", "/xl/worksheets/sheet1.xml", "<controlPr macro>", u"Check Box 1", true},
        {"a link of a VML shape", "xl/drawings/vmlDrawing1.vml", "<x:FmlaLink>$C$2</x:FmlaLink>",
         "<x:FmlaLink>$C$X</x:FmlaLink>", "/xl/drawings/vmlDrawing1.vml", "<FmlaLink>", u"First of 28",
         false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        TXlsFile whole, damaged;
        // Replacing the text with itself leaves the content as it was, but sends the package
        // through the same steps as the damaged one. The two lists of reports then differ by the
        // damage alone.
        const std::vector<TToldPlace> before = OpenTelling(whole, EditedControls(c.Entry, c.From, c.From));
        const std::vector<TToldPlace> after = OpenTelling(damaged, EditedControls(c.Entry, c.From, c.To));
        // The undamaged package may have reports of its own, so the count is compared with it and
        // not with 1. The extra report is expected at the end of the list.
        ASSERT_EQ(after.size(), before.size() + 1);
        const TToldPlace& told = after.back();
        EXPECT_EQ(told.Part, c.Part) << told.Message;
        EXPECT_NE(told.Message.find(c.Says), std::string::npos) << told.Message;
        EXPECT_GE(told.Line, 1) << told.Message;
        // Every object stays; the damaged control has lost that formula alone.
        EXPECT_EQ(damaged.Workbook().Sheets().GetSheet(0)->Drawing->Context.Objects->Count(),
                  whole.Workbook().Sheets().GetSheet(0)->Drawing->Context.Objects->Count());
        TMsObj* was = ControlNamed(whole, c.Control);
        TMsObj* is = ControlNamed(damaged, c.Control);
        ASSERT_TRUE(was && is);
        EXPECT_EQ(is->ObjectType(), was->ObjectType());
        // Picks the formula that was damaged. It must be filled in the whole package, or its
        // absence in the damaged one would prove nothing.
        const auto formula = [&](TMsObj* o) { return c.Macro ? o->MacroFormula() : o->LinkedCellFormula(); };
        EXPECT_TRUE(formula(was) && !formula(was)->IsEmpty());
        // A lost formula may be either null or empty, and both count.
        EXPECT_TRUE(!formula(is) || formula(is)->IsEmpty());
        const auto other = [&](TMsObj* o) { return c.Macro ? o->LinkedCellFormula() : o->MacroFormula(); };
        // Compares whether the other formula is there, not its text. For the damaged macro of
        // Check Box 1 this means its cell link must still be present.
        EXPECT_EQ(other(is) && !other(is)->IsEmpty(), other(was) && !other(was)->IsEmpty());
    }
}

} // namespace
} // namespace tabulo
