// The drawing parts of package worksheets load into the same escher drawing as binary sheets:
// anchors of the three kinds, the shapes each anchor holds, their names, text, pictures and
// transforms, and what a malformed part does.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/Streams.h"
#include "Source/Core/Foundation/Trace.h"
#include "Source/XlsAdapter/Drawing/Drawing.h"
#include "Source/XlsAdapter/Drawing/EscherAnchors.h"
#include "Source/XlsAdapter/Drawing/EscherGroupRecords.h"
#include "Source/XlsAdapter/Drawing/EscherOpt.h"
#include "Source/XlsAdapter/Drawing/EscherShapes.h"
#include "Source/XlsAdapter/Drawing/MsObj.h"
#include "Source/XlsAdapter/Drawing/OptDrawingML.h"
#include "Source/XlsAdapter/Drawing/ShapeGeometry.h"
#include "Source/XlsAdapter/Drawing/ShapeOptions.h"
#include "Source/XlsAdapter/Drawing/TextObject.h"
#include "Source/XlsAdapter/Model/Sheet.h"
#include "Source/XlsAdapter/Model/SheetList.h"
#include "Source/XlsAdapter/Model/Workbook.h"
#include "Source/XlsAdapter/Model/WorkbookGlobals.h"
#include "Source/XlsAdapter/WorkbookFile/XlsFile.h"
#include "Xlsx/ZipBuilder.h"
#include "common/TestUtil.h"

using namespace tabulo;

namespace {

// The final slash matters: relationship types are made by appending a word such as "worksheet",
// while Package cuts the last character off to get the namespace bound to the r prefix. Without
// the slash, that cut would eat a letter of the namespace and r:id would no longer be recognised.
const std::string Rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
// This is an opening tag alone, so an entry that starts with it has to end with the closing
// Relationships tag itself.
const std::string RelsNs = R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";

// A one-sheet package whose sheet has the given drawing part (and picture part image1.png).
std::string Package(const std::string& anchors, const std::string& picture = "") {
    // The entries form a chain: root relationships, workbook, sheet1, drawing1, then media.
    // Relationship ids are local to their relationships part, so rId1 can mean something else at
    // each step. The ids a test may use inside its anchors are those of drawing1.xml.rels: rId1
    // for the picture, rId2 for a part that is never packed and rId3 for an external link.
    std::vector<test::TTestEntry> entries = {
        {"[Content_Types].xml",
         R"(<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
         R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
         R"(<Default Extension="xml" ContentType="application/xml"/><Default Extension="png" ContentType="image/png"/>)"
         R"(<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/></Types>)"},
        {"_rels/.rels", RelsNs + R"(<Relationship Id="rId1" Type=")" + Rel +
                            R"(officeDocument" Target="xl/workbook.xml"/></Relationships>)"},
        {"xl/workbook.xml",
         R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r=")" +
             Rel.substr(0, Rel.size() - 1) + R"("><sheets><sheet name="S" sheetId="1" r:id="rId1"/></sheets></workbook>)"},
        {"xl/_rels/workbook.xml.rels",
         RelsNs + R"(<Relationship Id="rId1" Type=")" + Rel + R"(worksheet" Target="worksheets/sheet1.xml"/></Relationships>)"},
        {"xl/worksheets/sheet1.xml",
         R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r=")" +
             Rel.substr(0, Rel.size() - 1) + R"("><sheetData/><drawing r:id="rId1"/></worksheet>)"},
        {"xl/worksheets/_rels/sheet1.xml.rels",
         RelsNs + R"(<Relationship Id="rId1" Type=")" + Rel + R"(drawing" Target="../drawings/drawing1.xml"/></Relationships>)"},
        {"xl/drawings/drawing1.xml",
         R"(<xdr:wsDr xmlns:xdr="http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing" )"
         R"(xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" xmlns:r=")" +
             Rel.substr(0, Rel.size() - 1) + R"(">)" + anchors + "</xdr:wsDr>"},
        {"xl/drawings/_rels/drawing1.xml.rels",
         RelsNs + R"(<Relationship Id="rId1" Type=")" + Rel + R"(image" Target="../media/image1.png"/>)" +
             R"(<Relationship Id="rId2" Type=")" + Rel + R"(image" Target="../media/missing.png"/>)" +
             R"(<Relationship Id="rId3" Type=")" + Rel + R"(hyperlink" Target="https://example.com/" TargetMode="External"/></Relationships>)"},
    };
    // Without picture bytes the target of rId1 is absent as well. Tests that embed no picture
    // leave it so, and MalformedParts, which counts reports exactly, relies on an unused
    // relationship to an absent part staying silent.
    if (!picture.empty()) entries.push_back({"xl/media/image1.png", picture});
    return test::BuildZip(entries);
}

// Keeps the opened file alive for the test. The records handed out by its methods and by the
// helpers below are raw pointers into the workbook, so they must not be used after this object is
// gone.
struct TLoadedPart {
    TXlsFile File;
    TSheet& Sheet() { return *File.Workbook().Sheets().GetSheet(0); }
    TDrawing& Drawing() { return *Sheet().Drawing; }
    // The top-level objects, in anchor order.
    std::vector<TEscherContainerRecord*> Objects() {
        // The list is built from the drawing's anchors, not from its shapes, so an object loaded
        // without an anchor does not appear in it. AnchorKinds therefore looks at the patriarch's
        // children to find such an object.
        std::vector<TEscherContainerRecord*> out;
        TDrawing& d = Drawing();
        // A drawing without a root or an anchor list gives an empty result, so callers can test
        // the size first instead of dereferencing.
        if (!d.Root() || !d.Context.Anchors) return out;
        // FindRoot goes from the anchor up to the container of the whole object, so a group comes
        // out as one entry, whatever the number of its members.
        for (int32_t i = 0; i < d.Context.Anchors->Count(); ++i)
            out.push_back(dynamic_cast<TEscherContainerRecord*>(d.Context.Anchors->Items(i)->FindRoot()));
        return out;
    }
};

// The stream is local and ends with this call, so what tests read later comes from the loaded
// workbook. An exception from Open passes through to the caller, which MalformedParts uses to
// check that none is raised.
std::unique_ptr<TLoadedPart> Load(const std::string& anchors, const std::string& picture = "") {
    auto loaded = std::make_unique<TLoadedPart>();
    const std::string package = Package(anchors, picture);
    TMemoryStream stream(std::vector<uint8_t>(package.begin(), package.end()));
    loaded->File.Open(stream);
    return loaded;
}

// A group is a container of shapes, and its name, anchor and object data sit on its own shape,
// which is looked up among its children. A plain shape is returned as it is. A null root, or one
// of another kind, gives null because the casts do.
TEscherSpContainerRecord* ShapeOf(TEscherContainerRecord* root) {
    if (auto* g = dynamic_cast<TEscherSpgrContainerRecord*>(root)) return FindSpContainerChild(g);
    return dynamic_cast<TEscherSpContainerRecord*>(root);
}

// Null means either that there is no shape or that its client anchor is missing or of another
// class.
const TEscherImageAnchorRecord* AnchorOf(TEscherContainerRecord* root) {
    auto* shape = ShapeOf(root);
    return shape ? dynamic_cast<const TEscherImageAnchorRecord*>(shape->ClientAnchor()) : nullptr;
}

// A shape can carry several client data records, for example a TMsObj and a TTXO, so the search
// goes past those holding another class and returns the first T. The null check on the shape sits
// in the loop condition, so a null shape falls through to the null result.
template <class T>
const T* ClientOf(TEscherContainerRecord* root) {
    auto* shape = ShapeOf(root);
    for (int32_t i = 0; shape && i < shape->Children.Count(); ++i)
        if (auto* c = dynamic_cast<TEscherClientDataRecord*>(shape->Children.Get(i)))
            if (auto* data = dynamic_cast<const T*>(c->ClientData.get())) return data;
    return nullptr;
}

// The preset is an ellipse, which the tests expect as shape type 3. The id and name go into
// attributes unescaped, so they must hold no quotes or markup. The extra text lands after spPr,
// where a txBody belongs.
std::string Sp(const std::string& id, const std::string& name, const std::string& extra = "") {
    return R"(<xdr:sp><xdr:nvSpPr><xdr:cNvPr id=")" + id + R"(" name=")" + name +
           R"("/><xdr:cNvSpPr/></xdr:nvSpPr><xdr:spPr><a:prstGeom prst="ellipse"/></xdr:spPr>)" + extra + "</xdr:sp>";
}

// Markers count from zero: column 1, row 2 is cell B3, and the zero offsets put the corner exactly
// on the cell's top left.
const std::string From = "<xdr:from><xdr:col>1</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>2</xdr:row>"
                         "<xdr:rowOff>0</xdr:rowOff></xdr:from>";
// Column 3, row 6 is the top left of D7, so with From the box covers B3:C6.
const std::string To = "<xdr:to><xdr:col>3</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>6</xdr:row>"
                       "<xdr:rowOff>0</xdr:rowOff></xdr:to>";
// Sizes are in EMU, 9525 to a pixel at 96 dpi: 952500 / 9525 = 100 wide and 476250 / 9525 = 50
// high.
const std::string Ext = R"(<xdr:ext cx="952500" cy="476250"/>)";

} // namespace

TEST(XlsxDrawingPart, AnchorKinds) {
    struct TCase {
        const char* Label;
        std::string Anchor;
        bool HasAnchor;
        // Type is the expected AnchorType(): 0 for a two-cell anchor without editAs, 2 for one
        // that moves but keeps its size, 3 for an absolute one. Columns and rows count from zero,
        // as in the markers.
        int32_t Type, Kind, Col1, Row1, Col2, Row2;
    };
    const std::string sp = Sp("2", "A");
    // End cells of anchors that give a size are worked out from the default cells. One-cell, from
    // column 1 and row 2: 100 pixels pass one 64-pixel column and end 36 into column 2, and 50
    // pixels pass two 20-pixel rows and end 10 into row 4. Absolute, from 0,0: the same lengths
    // end in column 1 and row 2. A width of 0 counts as no size.
    const TCase cases[] = {
        {"two-cell", "<xdr:twoCellAnchor>" + From + To + sp + "<xdr:clientData/></xdr:twoCellAnchor>", true, 0, 2, 1,
         2, 3, 6},
        {"two-cell absolute", R"(<xdr:twoCellAnchor editAs="absolute">)" + From + To + sp + "</xdr:twoCellAnchor>",
         true, 3, 2, 1, 2, 3, 6},
        {"two-cell one-cell", R"(<xdr:twoCellAnchor editAs="oneCell">)" + From + To + sp + "</xdr:twoCellAnchor>",
         true, 2, 2, 1, 2, 3, 6},
        // editAs does not change a one-cell anchor; 100 x 50 pixels from B3 (64 x 20 pixel cells).
        {"one-cell", R"(<xdr:oneCellAnchor editAs="absolute">)" + From + Ext + sp + "</xdr:oneCellAnchor>", true, 2,
         1, 1, 2, 2, 4},
        {"absolute at the corner", R"(<xdr:absoluteAnchor><xdr:pos x="0" y="0"/>)" + Ext + sp + "</xdr:absoluteAnchor>",
         true, 3, 0, 0, 0, 1, 2},
        {"one-cell without size", "<xdr:oneCellAnchor>" + From + R"(<xdr:ext cx="0" cy="10"/>)" + sp +
                                      "</xdr:oneCellAnchor>",
         false, 0, 0, 0, 0, 0, 0},
        {"two-cell without end", "<xdr:twoCellAnchor>" + From + sp + "</xdr:twoCellAnchor>", false, 0, 0, 0, 0, 0, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Label);
        auto loaded = Load(c.Anchor);
        auto objects = loaded->Objects();
        if (!c.HasAnchor) {
            // The object is added all the same, without an anchor.
            ASSERT_TRUE(loaded->Drawing().Root());
            EXPECT_TRUE(objects.empty());
            auto* patriarch = loaded->Drawing().Context.Patriarch;
            ASSERT_TRUE(patriarch);
            // Two children are the patriarch's own shape and the loaded object. A count of 1 would
            // mean that the object was dropped together with its anchor.
            EXPECT_EQ(patriarch->Children.Count(), 2);
            continue;
        }
        ASSERT_EQ(objects.size(), 1u);
        const auto* a = AnchorOf(objects[0]);
        ASSERT_TRUE(a);
        EXPECT_EQ(a->AnchorType(), c.Type);
        EXPECT_EQ(a->Col1, c.Col1);
        EXPECT_EQ(a->Row1, c.Row1);
        EXPECT_EQ(a->Col2, c.Col2);
        EXPECT_EQ(a->Row2, c.Row2);
        // Here the start is computed from pos and not copied from a marker, so the offsets inside
        // the first cell are checked too.
        if (std::string(c.Label) == "absolute at the corner") {
            EXPECT_EQ(a->Dx1, 0);
            EXPECT_EQ(a->Dy1, 0);
        }
    }
}

TEST(XlsxDrawingPart, ShapesTextAndTransforms) {
    // The expected text follows from this body: the runs join to "One two", the break gives a
    // newline, then comes "three", and the paragraph end gives the second newline. The second
    // paragraph adds nothing, since its slide number field is left out.
    const std::string body =
        R"(<xdr:txBody><a:bodyPr/><a:p><a:r><a:t>One </a:t></a:r><a:r><a:t>two</a:t></a:r><a:br/>)"
        R"(<a:r><a:t>three</a:t></a:r></a:p><a:p><a:fld id="x" type="slidenum"><a:t>4</a:t></a:fld></a:p></xdr:txBody>)";
    // The rotation is in 60000ths of a degree, so 5400000 is 90 degrees. Fill, line, flip,
    // alternative text and the hidden flag are set together so that one load covers them.
    const std::string box =
        R"(<xdr:sp><xdr:nvSpPr><xdr:cNvPr id="3" name="Box" descr="Alt" hidden="1"/><xdr:cNvSpPr txBox="1"/></xdr:nvSpPr>)"
        R"(<xdr:spPr><a:xfrm rot="5400000" flipH="1"><a:off x="0" y="0"/><a:ext cx="10" cy="10"/></a:xfrm>)"
        R"(<a:prstGeom prst="rect"/><a:solidFill><a:srgbClr val="FF8000"/></a:solidFill>)"
        R"(<a:ln w="25400"><a:solidFill><a:srgbClr val="0000FF"/></a:solidFill></a:ln></xdr:spPr>)" +
        body + "</xdr:sp>";
    auto loaded = Load("<xdr:twoCellAnchor>" + From + To + box + "</xdr:twoCellAnchor>");
    auto objects = loaded->Objects();
    ASSERT_EQ(objects.size(), 1u);
    auto* shape = ShapeOf(objects[0]);
    ASSERT_TRUE(shape && shape->Sp() && shape->Opt());
    // 202 is the text box type. txBox="1" decides it, although the preset geometry is a plain
    // rectangle.
    EXPECT_EQ(shape->Sp()->ShapeType(), 202);
    // The mask keeps the two flip bits, 0x40 for horizontal and 0x80 for vertical, so this also
    // proves that no vertical flip was set.
    EXPECT_EQ(shape->Sp()->GetShapeFlags() & 0xC0u, 0x40u);
    EXPECT_EQ(shape->Opt()->GetShapeName(), u"Box");
    EXPECT_EQ(shape->Opt()->GetAltText(), u"Alt");
    EXPECT_FALSE(shape->Opt()->GetVisible());
    // One flip turns the rotation the other way.
    EXPECT_EQ(shape->Opt()->GetFixed(ShapeOption::Rotation, 0), -90.0);
    // The XML writes colours as RRGGBB while the property table keeps red in the lowest byte:
    // FF8000 becomes 0x0080FF, and the line's 0000FF becomes 0xFF0000 below.
    EXPECT_EQ(shape->Opt()->GetNumber(ShapeOption::fillColor, 0), 0x0080FFu);
    EXPECT_EQ(shape->Opt()->GetNumber(0x1C0, 0), 0xFF0000u);
    // The line width stays in EMU, without conversion: 25400 is 2 points at 12700 each.
    EXPECT_EQ(shape->Opt()->GetNumber(0x1CB, 0), 25400u);
    const TTXO* txo = ClientOf<TTXO>(objects[0]);
    ASSERT_TRUE(txo);
    // A field that is no text link is dropped.
    EXPECT_EQ(txo->Text.Value, u"One two\nthree\n");
    const TMsObj* obj = ClientOf<TMsObj>(objects[0]);
    ASSERT_TRUE(obj);
    EXPECT_EQ(obj->ObjectType(), ObjType::Text);
    // The object id is given out by the loader. The id 3 of the XML is not carried over.
    EXPECT_EQ(obj->ObjId(), 1);
}

TEST(XlsxDrawingPart, GroupsKeepTheirChildrenInOrder) {
    // Offset and size become edges in the child anchor: left is 10, and bottom is 20 + 40 = 60.
    const std::string xfrm = R"(<a:xfrm><a:off x="10" y="20"/><a:ext cx="30" cy="40"/></a:xfrm>)";
    // The child offset and extent equal the group's own, so child coordinates keep their values.
    // The unknown element stands between the two children to show that reading goes on after it.
    const std::string group =
        R"(<xdr:grpSp><xdr:nvGrpSpPr><xdr:cNvPr id="5" name="G"/><xdr:cNvGrpSpPr/></xdr:nvGrpSpPr>)"
        R"(<xdr:grpSpPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="100" cy="100"/><a:chOff x="0" y="0"/>)"
        R"(<a:chExt cx="100" cy="100"/></a:xfrm></xdr:grpSpPr>)" +
        Sp("6", "First", "") + "<xdr:unknown/>" +
        R"(<xdr:cxnSp><xdr:nvCxnSpPr><xdr:cNvPr id="7" name="Line"/><xdr:cNvCxnSpPr/></xdr:nvCxnSpPr>)"
        R"(<xdr:spPr>)" + xfrm + R"(<a:prstGeom prst="straightConnector1"/></xdr:spPr></xdr:cxnSp></xdr:grpSp>)";
    auto loaded = Load("<xdr:twoCellAnchor>" + From + To + group + "</xdr:twoCellAnchor>");
    auto objects = loaded->Objects();
    ASSERT_EQ(objects.size(), 1u);
    auto* g = dynamic_cast<TEscherSpgrContainerRecord*>(objects[0]);
    ASSERT_TRUE(g);
    // The group's own shape, then its two children; the unknown element is passed over.
    ASSERT_EQ(g->Children.Count(), 3);
    // Index 0 is the group's own shape, so members start at 1.
    auto* first = dynamic_cast<TEscherSpContainerRecord*>(g->Children.Get(1));
    auto* line = dynamic_cast<TEscherSpContainerRecord*>(g->Children.Get(2));
    ASSERT_TRUE(first && line);
    EXPECT_EQ(first->Opt()->GetShapeName(), u"First");
    EXPECT_EQ(first->Sp()->ShapeType(), 3);
    EXPECT_EQ(line->Sp()->ShapeType(), 32);
    EXPECT_TRUE(line->Sp()->GetShapeFlags() & ShapeFlags::Connector);
    // A member of a group is placed by a child anchor in the group's coordinates, not by a client
    // anchor on sheet cells.
    ASSERT_TRUE(line->ChildAnchor());
    EXPECT_EQ(line->ChildAnchor()->Left, 10);
    EXPECT_EQ(line->ChildAnchor()->Bottom, 60);
    EXPECT_EQ(ClientOf<TMsObj>(g)->ObjectType(), ObjType::Group);
}

TEST(XlsxDrawingPart, PicturesShareTheStore) {
    const std::vector<uint8_t> bytes = test::ReadFileBytes(test::DataDir() / "XlsxDrawings" / "red-2x2.png");
    const std::string png(bytes.begin(), bytes.end());
    // Only the id and the relationship vary: rId1 leads to the packed image, rId2 to a part the
    // package does not have.
    auto pic = [](const std::string& id, const std::string& rel) {
        return R"(<xdr:pic><xdr:nvPicPr><xdr:cNvPr id=")" + id +
               R"(" name="P"/><xdr:cNvPicPr/></xdr:nvPicPr><xdr:blipFill><a:blip r:embed=")" + rel +
               R"("/></xdr:blipFill><xdr:spPr/></xdr:pic>)";
    };
    auto loaded = Load("<xdr:twoCellAnchor>" + From + To + pic("2", "rId1") + "</xdr:twoCellAnchor>" +
                           "<xdr:twoCellAnchor>" + From + To + pic("3", "rId1") + "</xdr:twoCellAnchor>" +
                           "<xdr:twoCellAnchor>" + From + To + pic("4", "rId2") + "</xdr:twoCellAnchor>",
                       png);
    auto objects = loaded->Objects();
    ASSERT_EQ(objects.size(), 3u);
    TEscherBStoreRecord* store = loaded->File.Workbook().Globals().DrawingGroup.BStore();
    ASSERT_TRUE(store);
    // Two pictures over the same part share one store entry with two references. The third, whose
    // part is missing, adds neither an entry nor a reference.
    ASSERT_EQ(store->Count(), 1);
    EXPECT_EQ(store->Entry(0)->RefCount(), 2u);
    TXlsImgType kind;
    // The picture must come back byte for byte, so the store has to keep the original PNG data and
    // not encode it anew.
    const auto saved = store->Entry(0)->SavePicture(kind);
    EXPECT_EQ(std::string(saved.begin(), saved.end()), png);
    // A missing image part gives a picture without bytes.
    EXPECT_FALSE(ShapeOf(objects[2])->Opt()->HasPicture());
    EXPECT_EQ(ClientOf<TMsObj>(objects[2])->ObjectType(), ObjType::Picture);
}

TEST(XlsxDrawingPart, MalformedParts) {
    // An object the part cannot describe is left out and reported; the others and the workbook
    // stay: cNvPr without an id or with a negative one, a marker offset no pixel count holds.
    const std::string huge = "<xdr:from><xdr:col>1</xdr:col><xdr:colOff>99999999999999999</xdr:colOff>"
                             "<xdr:row>1</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:from>";
    // The sound anchor follows the bad one, so finding it proves that reading went on after the
    // dropped object.
    const std::string good = "<xdr:twoCellAnchor>" + From + To + Sp("3", "B") + "</xdr:twoCellAnchor>";
    // The third offset is a number that 64 bits can hold, but at 9525 EMU a pixel it is about 10
    // million million pixels, far past a 32-bit count. The braces form a list of std::string, so
    // each alternative has to be a std::string expression, not a bare literal.
    for (const std::string& bad :
         {"<xdr:twoCellAnchor>" + From + To + R"(<xdr:sp><xdr:nvSpPr><xdr:cNvPr name="x"/></xdr:nvSpPr></xdr:sp>)" +
              "</xdr:twoCellAnchor>",
          "<xdr:twoCellAnchor>" + From + To + R"(<xdr:sp><xdr:nvSpPr><xdr:cNvPr id="-1" name="x"/></xdr:nvSpPr></xdr:sp>)" +
              "</xdr:twoCellAnchor>",
          "<xdr:twoCellAnchor>" + huge + To + Sp("2", "A") + "</xdr:twoCellAnchor>"}) {
        SCOPED_TRACE(bad);
        std::vector<int32_t> reports;
        // The hook is global and captures a local by reference. It is cleared right after the load
        // and before the first ASSERT, because an ASSERT that fails leaves the function and would
        // otherwise leave the hook pointing at a dead vector.
        TabuloTrace::OnError = [&](const TTabuloErrorInfo& info) { reports.push_back(info.ErrorType()); };
        std::unique_ptr<TLoadedPart> loaded;
        const std::string error = test::RaisedError([&] { loaded = Load(bad + good); });
        TabuloTrace::OnError = nullptr;
        ASSERT_EQ(error, "none");
        EXPECT_EQ(loaded->Objects().size(), 1u);
        // Comparing the whole vector checks both the kind of report and that there is exactly one,
        // so the sound shape must cause none.
        EXPECT_EQ(reports, std::vector<int32_t>{TabuloError_XlsxElementDropped});
    }
    // Deep groups end at the nesting limit: the deepest levels are passed over.
    std::string deep;
    // Opening and closing tags are equal in number, which keeps the part well-formed: the nesting
    // depth alone is under test.
    for (int i = 0; i < 200; ++i) deep += R"(<xdr:grpSp><xdr:nvGrpSpPr><xdr:cNvPr id="9" name="g"/></xdr:nvGrpSpPr>)";
    for (int i = 0; i < 200; ++i) deep += "</xdr:grpSp>";
    auto loaded = Load("<xdr:twoCellAnchor>" + From + To + deep + "</xdr:twoCellAnchor>");
    EXPECT_EQ(loaded->Objects().size(), 1u);
}

TEST(XlsxDrawingPart, ShapePropertiesStylesTextAndLinks) {
    // The compatExt element with its spid marks this shape as standing for a legacy one, which is
    // why its textlink must not become a formula. The rest sets one property for each check below,
    // with rId3 as the external link.
    const std::string sp =
        R"(<xdr:sp fLocksText="0" textlink="$A$1"><xdr:nvSpPr><xdr:cNvPr id="2" name="Callout" title="T"><a:hlinkClick r:id="rId3" tooltip="Go"/>)"
        R"(<a:extLst><a:ext uri="{63B3BB69-23CF-44E3-9099-C40C66FF867C}"><a14:compatExt xmlns:a14="http://schemas.microsoft.com/office/drawing/2010/main" spid="_x0000_s1025"/></a:ext></a:extLst>)"
        R"(</xdr:cNvPr><xdr:cNvSpPr/></xdr:nvSpPr><xdr:spPr bwMode="gray"><a:prstGeom prst="wedgeRectCallout"><a:avLst>)"
        R"(<a:gd name="adj1" fmla="val -20000"/></a:avLst></a:prstGeom></xdr:spPr>)"
        R"(<xdr:style><a:lnRef idx="2"><a:schemeClr val="accent1"/></a:lnRef><a:fillRef idx="1"><a:schemeClr val="accent1"/></a:fillRef>)"
        R"(<a:effectRef idx="0"><a:schemeClr val="accent1"/></a:effectRef><a:fontRef idx="minor"><a:schemeClr val="lt1"/></a:fontRef></xdr:style>)"
        R"(<xdr:txBody><a:bodyPr anchor="b"/><a:p><a:pPr algn="r"/><a:r><a:rPr b="1"/><a:t>Bold</a:t></a:r>)"
        R"(<a:fld id="{1}" type="TxLink"><a:t> linked</a:t></a:fld></a:p></xdr:txBody></xdr:sp>)";
    // This one has a textlink but no compatExt, so it is the counterpart whose link does become a
    // formula.
    const std::string linked = R"(<xdr:sp textlink="S!$B$2"><xdr:nvSpPr><xdr:cNvPr id="3" name="Linked"/><xdr:cNvSpPr/>)"
                               R"(</xdr:nvSpPr><xdr:spPr/><xdr:txBody><a:bodyPr/><a:p><a:r><a:t>7</a:t></a:r></a:p></xdr:txBody></xdr:sp>)";
    auto loaded = Load("<xdr:twoCellAnchor>" + From + To + sp + "</xdr:twoCellAnchor><xdr:twoCellAnchor>" + From + To +
                       linked + "</xdr:twoCellAnchor>");
    auto objects = loaded->Objects();
    ASSERT_EQ(objects.size(), 2u);
    // A text link becomes the text object's formula, unless the shape stands for a legacy one.
    ASSERT_TRUE(ClientOf<TTXO>(objects[1]));
    EXPECT_TRUE(ClientOf<TTXO>(objects[1])->HasFormula());
    auto* shape = ShapeOf(objects[0]);
    ASSERT_TRUE(shape && shape->Opt());
    EXPECT_FALSE(ClientOf<TTXO>(objects[0])->HasFormula());
    EXPECT_EQ(shape->Sp()->ShapeType(), 61);
    // The default of 99 differs from the expected value, so an absent option cannot pass for the
    // one that bwMode="gray" gives.
    EXPECT_EQ(shape->Opt()->GetNumber(0x304, 99), 2u);
    // adj1 on the escher scale: -20000 x 0.216.
    EXPECT_EQ(static_cast<int32_t>(shape->Opt()->GetNumber(0x147, 0)), -4320);
    // The theme references give a drawn fill and line (an absent flag reads as drawn).
    EXPECT_TRUE(shape->Opt()->GetFlag(0x1BF, 0x10, true));
    EXPECT_TRUE(shape->Opt()->GetFlag(0x1FF, 0x8, true));
    EXPECT_NE(shape->Opt()->GetNumber(ShapeOption::fillColor, 0xFFFFFF), 0u);
    // The link is stored as raw bytes in the property table and has to be decoded to compare its
    // address, which the loader took from the drawing's relationships through rId3.
    const std::vector<uint8_t> link = shape->Opt()->GetBytes(ShapeOption::pihlShape);
    ASSERT_FALSE(link.empty());
    EXPECT_EQ(TShapeOptionValue(link, false).GetHyperLink().Address, u"https://example.com/");
    const TTXO* txo = ClientOf<TTXO>(objects[0]);
    ASSERT_TRUE(txo);
    // The TxLink field's text is kept, unlike the slide number field in ShapesTextAndTransforms,
    // and the leading space inside it separates the two words.
    EXPECT_EQ(txo->Text.Value, u"Bold linked");
    // Right-aligned paragraph at the bottom of the box, text not locked.
    EXPECT_EQ((txo->Flags >> 1) & 7, 3);
    // Horizontal alignment takes bits 1 to 3 and vertical alignment bits 4 to 6. Right and bottom
    // are both 3, so together they give 0x06 + 0x30 = 0x36.
    EXPECT_EQ((txo->Flags >> 4) & 7, 3);
    // This bit is the text lock, which fLocksText="0" must leave clear.
    EXPECT_FALSE(txo->Flags & 0x200);
}

// The outline a package gives a shape stays on its property table: a preset one with the shape's
// own adjust values.
TEST(XlsxDrawingPart, OutlinesStayOnThePropertyTable) {
    const std::string preset =
        R"(<xdr:sp><xdr:nvSpPr><xdr:cNvPr id="3" name="Preset"/><xdr:cNvSpPr/></xdr:nvSpPr><xdr:spPr>)"
        R"(<a:prstGeom prst="wedgeRectCallout"><a:avLst><a:gd name="adj1" fmla="val -20000"/></a:avLst></a:prstGeom>)"
        R"(</xdr:spPr></xdr:sp>)";
    auto loaded = Load("<xdr:twoCellAnchor>" + From + To + preset + "</xdr:twoCellAnchor>");
    auto objects = loaded->Objects();
    ASSERT_EQ(objects.size(), 1u);
    const TOptDrawingML* ml = FindDrawingML(*ShapeOf(objects[0])->Opt());
    ASSERT_TRUE(ml && ml->XlsxGeometry);
    EXPECT_EQ(ml->XlsxGeometry->Name, u"wedgeRectCallout");
    // The XML gives no path list for a preset, so this path has to come from the preset's
    // definition.
    EXPECT_EQ(ml->XlsxGeometry->Paths.size(), 1u);
    const IShapeGuide adj = ml->XlsxGeometry->AdjustValues.FindByName(u"adj1");
    ASSERT_TRUE(adj);
    const auto* value = dynamic_cast<const TShapeVal*>(adj->GetFormula());
    ASSERT_TRUE(value);
    // The outline keeps the value in the file's own scale, while the property table holds the same
    // adjustment converted, as -4320 in the test above.
    EXPECT_EQ(value->Value, -20000);
}

// A shape whose outline is only a custom geometry (a free form) has no preset type; it is kept as
// the not-primitive shape binary files hold for free forms, with its outline, text and place among
// its neighbours, alone, beside a preset shape and inside a group.
TEST(XlsxDrawingPart, FreeFormShapesAreKept) {
    // A triangle in a 30 by 20 path space: one moveTo, two lnTo and a close, which make the four
    // actions counted at the end.
    const std::string outline =
        R"(<a:custGeom><a:avLst/><a:gdLst/><a:ahLst/><a:rect l="0" t="0" r="r" b="b"/><a:pathLst>)"
        R"(<a:path w="30" h="20"><a:moveTo><a:pt x="0" y="20"/></a:moveTo><a:lnTo><a:pt x="15" y="0"/></a:lnTo>)"
        R"(<a:lnTo><a:pt x="30" y="20"/></a:lnTo><a:close/></a:path></a:pathLst></a:custGeom>)";
    // The id is also part of the name, so id 2 gives "Free 2" in the expected lists.
    const auto freeForm = [&](const std::string& id, const std::string& text) {
        return R"(<xdr:sp><xdr:nvSpPr><xdr:cNvPr id=")" + id + R"(" name="Free )" + id +
               R"("/><xdr:cNvSpPr/></xdr:nvSpPr><xdr:spPr>)" + outline +
               R"(<a:solidFill><a:srgbClr val="FF0000"/></a:solidFill></xdr:spPr><xdr:txBody><a:bodyPr/><a:p><a:r><a:t>)" +
               text + "</a:t></a:r></a:p></xdr:txBody></xdr:sp>";
    };
    const auto anchor = [&](const std::string& shape) { return "<xdr:twoCellAnchor>" + From + To + shape + "</xdr:twoCellAnchor>"; };
    // The free form comes before a preset shape, so a free form that was dropped or moved would
    // shift the order seen in the group.
    const std::string group =
        R"(<xdr:grpSp><xdr:nvGrpSpPr><xdr:cNvPr id="5" name="G"/><xdr:cNvGrpSpPr/></xdr:nvGrpSpPr><xdr:grpSpPr/>)" +
        freeForm("6", "inner") + Sp("7", "After", R"(<xdr:txBody><a:bodyPr/><a:p><a:r><a:t>after</a:t></a:r></a:p></xdr:txBody>)") +
        "</xdr:grpSp>";
    // The shapes of the drawing in order (a group gives its members), as name, type and text.
    struct TCase {
        const char* Name;
        std::string Anchors;
        std::vector<std::tuple<std::u16string, int32_t, std::u16string>> Shapes;
    };
    // Type 0 is the not-primitive shape and 3 the ellipse. An empty text is expected where the XML
    // has no text body.
    const TCase cases[] = {
        {"alone", anchor(freeForm("2", "free")), {{u"Free 2", 0, u"free"}}},
        {"beside a preset", anchor(Sp("3", "Ellipse")) + anchor(freeForm("4", "free")),
         {{u"Ellipse", 3, u""}, {u"Free 4", 0, u"free"}}},
        {"inside a group", anchor(group), {{u"Free 6", 0, u"inner"}, {u"After", 3, u"after"}}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        auto loaded = Load(c.Anchors);
        std::vector<TEscherSpContainerRecord*> shapes;
        for (TEscherContainerRecord* root : loaded->Objects()) {
            if (auto* g = dynamic_cast<TEscherSpgrContainerRecord*>(root)) {
                // Starts at 1 to leave out the group's own shape. A member of another class is
                // stored as null and caught by the ASSERT on each shape below.
                for (int32_t i = 1; i < g->Children.Count(); ++i)
                    shapes.push_back(dynamic_cast<TEscherSpContainerRecord*>(g->Children.Get(i)));
            } else {
                shapes.push_back(ShapeOf(root));
            }
        }
        // Sizes must match before the loop, which indexes the expected list by the position of the
        // loaded shape.
        ASSERT_EQ(shapes.size(), c.Shapes.size());
        for (size_t i = 0; i < shapes.size(); ++i) {
            const auto& [name, type, text] = c.Shapes[i];
            ASSERT_TRUE(shapes[i] && shapes[i]->Sp() && shapes[i]->Opt());
            EXPECT_EQ(shapes[i]->Opt()->GetShapeName(), name);
            EXPECT_EQ(shapes[i]->Sp()->ShapeType(), type);
            const TTXO* txo = ClientOf<TTXO>(shapes[i]);
            // A shape without a text object counts as having empty text, so the plain ellipse can
            // be compared in the same way.
            EXPECT_EQ(txo ? txo->Text.Value : u"", text);
            // The remaining checks concern free forms alone: object type, the red fill stored as
            // 0x0000FF, and the custom outline.
            if (type != 0) continue;
            EXPECT_EQ(ClientOf<TMsObj>(shapes[i])->ObjectType(), ObjType::Shape);
            EXPECT_EQ(shapes[i]->Opt()->GetNumber(ShapeOption::fillColor, 0), 0x0000FFu);
            const TOptDrawingML* ml = FindDrawingML(*shapes[i]->Opt());
            ASSERT_TRUE(ml && ml->XlsxGeometry);
            ASSERT_EQ(ml->XlsxGeometry->Paths.size(), 1u);
            EXPECT_EQ(ml->XlsxGeometry->Paths[0].Actions.size(), 4u);
        }
    }
}
