// The record loader's hooks through which the model has DrawingML read without knowing the package
// loader: a binary shape's stored definition, a text body, and a chart's user-shape drawing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Source/Core/Foundation/Streams.h"
#include "Source/XlsAdapter/Charts/XlsxChartModel.h"
#include "Source/XlsAdapter/Drawing/ObjectProperties.h"
#include "Source/XlsAdapter/Drawing/ShapeGeometry.h"
#include "Source/XlsAdapter/Model/BaseXlsxRecordLoader.h"
#include "Source/XlsAdapter/Xlsx/Namespaces.h"
#include "Source/XlsAdapter/Xlsx/OpenXmlReader.h"
#include "Source/XlsAdapter/Xlsx/XlsxRecordLoader.h"
#include "Xlsx/ZipBuilder.h"

using namespace tabulo;

namespace {

// The two Default entries type a part by its extension alone, so a test can add any .xml part to
// its package without listing it here.
constexpr const char* Types =
    R"(<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
    R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
    R"(<Default Extension="xml" ContentType="application/xml"/></Types>)";
// Left open on purpose: each user appends its Relationship elements and the closing tag.
constexpr const char* Rels =
    R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";
// Attributes only, to be spliced into a start tag that supplies the space before them and the
// closing bracket.
constexpr const char* Ns =
    R"(xmlns:xdr="http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing" )"
    R"(xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main")";

// Members are built in declaration order, and each needs the ones above it: Stream copies Bytes,
// Reader is given Stream and Strict, Loader is given Reader. Reordering them would hand a
// constructor an object that does not exist yet. Destruction runs the other way, so Loader goes
// before the reader it was made with.
struct TPackage {
    std::string Bytes;
    TMemoryStream Stream;
    bool Strict = false;
    TOpenXmlReader Reader;
    std::unique_ptr<TBaseXlsxRecordLoader> Loader;

    // Stream must be filled from the member Bytes, since the parameter of nearly the same name has
    // already been moved from.
    explicit TPackage(std::string bytes)
        : Bytes(std::move(bytes)), Stream(std::vector<uint8_t>(Bytes.begin(), Bytes.end())),
          Reader(Stream, Strict, false, false, 0, u"", false),
          Loader(XlsxRecordLoaderFactory().CreateLoader(Reader, nullptr)) {}
};

// A definition package as a binary shape stores it: its root relationship names the shape's part.
std::string Definition(const std::string& kind, const std::string& anchored) {
    // The target is drs/shape.xml whatever the kind, so two packages with the same anchored object
    // differ only in the relationship's type. The object goes between the anchor's end cell and
    // its client data.
    return test::BuildZip(
        {{"[Content_Types].xml", Types},
         {"_rels/.rels",
          std::string(Rels) +
              R"(<Relationship Id="rId1" Type="http://schemas.microsoft.com/office/2006/relationships/)" +
              kind + R"(" Target="drs/shape.xml"/></Relationships>)"},
         {"drs/shape.xml",
          R"(<?xml version="1.0"?><xdr:anchor )" + std::string(Ns) +
              "><xdr:twoCellAnchor><xdr:from><xdr:col>1</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>1"
              "</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:from><xdr:to><xdr:col>3</xdr:col><xdr:colOff>0"
              "</xdr:colOff><xdr:row>4</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:to>" +
              anchored + "<xdr:clientData/></xdr:twoCellAnchor></xdr:anchor>"}});
}

// The outline has one guide, half, which is w * 1 / 2, and one path of three steps: move, line,
// close. The line's x names the guide instead of giving a number, so the guide list has to be read
// before the path.
constexpr const char* CustomShape =
    R"(<xdr:sp><xdr:nvSpPr><xdr:cNvPr id="2" name="Outline" descr="Alt" title="Tip"/><xdr:cNvSpPr/></xdr:nvSpPr>)"
    R"(<xdr:spPr><a:custGeom><a:avLst/><a:gdLst><a:gd name="half" fmla="*/ w 1 2"/></a:gdLst><a:pathLst>)"
    R"(<a:path w="100" h="50"><a:moveTo><a:pt x="0" y="0"/></a:moveTo><a:lnTo><a:pt x="half" y="50"/></a:lnTo>)"
    R"(<a:close/></a:path></a:pathLst></a:custGeom><a:solidFill><a:srgbClr val="FF0000"/></a:solidFill></xdr:spPr>)"
    R"(<xdr:txBody><a:bodyPr upright="1"/><a:p><a:r><a:t>Text</a:t></a:r></a:p></xdr:txBody></xdr:sp>)";

} // namespace

// LoadObjectProperties: the first object of the definition part, with its custom outline; a package
// without a definition part leaves the object as it was.
TEST(RecordLoaderHooks, LoadObjectPropertiesReadsTheStoredDefinition) {
    TPackage p(Definition("shapeXml", CustomShape));
    IObjectProperties object;
    p.Loader->LoadObjectProperties(object);
    ASSERT_TRUE(object);
    EXPECT_EQ(object->ShapeName, u"Outline");
    EXPECT_EQ(object->AltText, u"Alt");
    EXPECT_EQ(object->Title, u"Tip");
    ASSERT_TRUE(object->ShapeProperties && object->ShapeProperties->Geometry);
    const TShapeGeom& g = *object->ShapeProperties->Geometry;
    // The adjust list is empty and half is a shape guide, so it alone is counted here.
    EXPECT_EQ(g.Guides.Count(), 1);
    ASSERT_EQ(g.Paths.size(), 1u);
    // The close step counts as an action although it carries no points.
    EXPECT_EQ(g.Paths[0].Actions.size(), 3u);
    EXPECT_TRUE(object->ShapeFill);
    EXPECT_TRUE(object->TextBody.BodyPr.Upright);

    // The part still holds an xdr:sp, so this shows that the pictureXml relationship is followed
    // too, whatever element the part contains.
    TPackage picture(Definition("pictureXml", CustomShape));
    IObjectProperties fromPicturePart;
    picture.Loader->LoadObjectProperties(fromPicturePart);
    EXPECT_TRUE(fromPicturePart);

    // Only the relationship type differs from the first package: an unknown kind is passed over
    // without an error and the null handle stays null.
    TPackage other(Definition("somethingElse", CustomShape));
    IObjectProperties none;
    other.Loader->LoadObjectProperties(none);
    EXPECT_FALSE(none);
}

// LoadShapeText: a text body with its paragraphs, the first paragraph's alignment in the settings.
TEST(RecordLoaderHooks, LoadShapeTextReadsATextBody) {
    const std::string doc =
        R"(<xdr:txBody )" + std::string(Ns) +
        R"(><a:bodyPr anchor="ctr"/><a:p><a:pPr algn="r"/><a:r><a:t>One</a:t></a:r></a:p>)"
        R"(<a:p><a:r><a:t>Two</a:t></a:r></a:p></xdr:txBody>)";
    TMemoryStream stream(std::vector<uint8_t>(doc.begin(), doc.end()));
    // No package is involved here: the reader runs over the bare XML of one element.
    std::unique_ptr<TOpenXmlReader> reader = TOpenXmlReader::CreateOpenXmlStreamReader(stream, false);
    // The main namespace has to be the one of xdr:txBody, and is set before the first tag is read.
    reader->SetMainNamespace(u"http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing");
    // Moves onto the txBody start tag, where LoadShapeText is to begin.
    reader->NextTag();
    std::unique_ptr<TBaseXlsxRecordLoader> loader = XlsxRecordLoaderFactory().CreateLoader(*reader, nullptr);
    TTxPr body;
    TObjectTextProperties settings;
    loader->LoadShapeText(body, &settings);
    ASSERT_EQ(body.Paragraphs.ParagraphCount(), 2);
    // Paragraphs are joined by a single line feed, with none after the last.
    EXPECT_EQ(body.Paragraphs.GetText(), u"One\nTwo");
    EXPECT_TRUE(body.BodyPr.IsSet());
    // The first paragraph's algn="r" arrives as 3; the second has no pPr and does not reset it.
    EXPECT_EQ(settings.HorizontalAlignment, 3);
}

// LoadDrawing: the user-shape part a chart part relates to; each anchor gives its props, in order,
// and without a chart section no object is placed.
TEST(RecordLoaderHooks, LoadDrawingReadsChartUserShapes) {
    // One anchor of each sort: the relative one gives both corners as fractions, the absolute one
    // a corner and an extent in EMU, and holds no object at all.
    const std::string shapes =
        R"(<c:userShapes xmlns:c="http://schemas.openxmlformats.org/drawingml/2006/chart" )"
        R"(xmlns:cdr="http://schemas.openxmlformats.org/drawingml/2006/chartDrawing" )"
        R"(xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main">)"
        R"(<cdr:relSizeAnchor><cdr:from><cdr:x>0.25</cdr:x><cdr:y>0.5</cdr:y></cdr:from><cdr:to><cdr:x>0.75</cdr:x>)"
        R"(<cdr:y>0.875</cdr:y></cdr:to><cdr:sp><cdr:nvSpPr><cdr:cNvPr id="2" name="Box"/><cdr:cNvSpPr/></cdr:nvSpPr>)"
        R"(<cdr:spPr><a:prstGeom prst="rect"/></cdr:spPr></cdr:sp></cdr:relSizeAnchor>)"
        R"(<cdr:absSizeAnchor><cdr:from><cdr:x>0.1</cdr:x><cdr:y>0.2</cdr:y></cdr:from><cdr:ext cx="914400" cy="457200"/>)"
        R"(</cdr:absSizeAnchor></c:userShapes>)";
    // The chart part is an empty element because only its relationships matter. The target of rId3
    // is relative to charts/, so ../drawings/drawing9.xml leads to drawings/drawing9.xml.
    TPackage p(test::BuildZip(
        {{"[Content_Types].xml", Types},
         {"_rels/.rels",
          std::string(Rels) +
              R"(<Relationship Id="rId1" Type="urn:test/chart" Target="charts/chart1.xml"/></Relationships>)"},
         {"charts/chart1.xml",
          R"(<c:chartSpace xmlns:c="http://schemas.openxmlformats.org/drawingml/2006/chart"/>)"},
         {"charts/_rels/chart1.xml.rels",
          std::string(Rels) +
              R"(<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/)"
              R"(relationships/chartUserShapes" Target="../drawings/drawing9.xml"/></Relationships>)"},
         {"drawings/drawing9.xml", shapes}}));
    // The chart part must be the current one before LoadDrawing, because rId3 is defined in that
    // part's relationships and the package root knows only rId1.
    p.Reader.OpenPackagePart(u"urn:test/chart", p.Reader.Namespaces().ChartNs);
    TChartShapePropsList list;
    p.Loader->LoadDrawing(nullptr, 1, list, u"rId3");
    ASSERT_EQ(list.Count(), 2);
    EXPECT_DOUBLE_EQ(list[0].FromX, 0.25);
    EXPECT_DOUBLE_EQ(list[0].ToY, 0.875);
    EXPECT_EQ(list[0].IsAbsolute, 0);
    // Null even though this anchor does contain a shape, Box: the position is recorded, the object
    // is not.
    EXPECT_EQ(list[0].Shapes, nullptr);
    EXPECT_EQ(list[1].IsAbsolute, 1);
    // The extent stays in EMU, 914400 being one inch, and is not turned into a fraction like the
    // corners.
    EXPECT_DOUBLE_EQ(list[1].ExtCx, 914400);
    EXPECT_DOUBLE_EQ(list[1].FromY, 0.2);
}
