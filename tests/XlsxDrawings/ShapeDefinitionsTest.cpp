// The DrawingML definitions that binary shapes carry in their tertiary property record: read from
// the record's package while the sheet drawing loads, handed to the shape's property table, and
// seen in the shape's description; the record itself saves back as read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Source/Core/Foundation/Errors.h"
#include "Source/XlsAdapter/Drawing/BinaryObjectProperties.h"
#include "Source/XlsAdapter/Drawing/Drawing.h"
#include "Source/XlsAdapter/Drawing/DrawingFills.h"
#include "Source/XlsAdapter/Drawing/EscherLoader.h"
#include "Source/XlsAdapter/Drawing/EscherOpt.h"
#include "Source/XlsAdapter/Drawing/EscherShapes.h"
#include "Source/XlsAdapter/Drawing/OptDrawingML.h"
#include "Source/XlsAdapter/Drawing/PresetShapeTypes.h"
#include "Source/XlsAdapter/Drawing/TertiaryShapeRecord.h"
#include "Source/XlsAdapter/Model/BaseRecord.h"
#include "Source/XlsAdapter/Model/DataStream.h"
#include "Source/XlsAdapter/Model/SaveData.h"
#include "Source/XlsAdapter/Xlsx/XlsxShapeDefinition.h"
#include "Xlsx/ZipBuilder.h"

using namespace tabulo;

namespace {

using TBytes = std::vector<uint8_t>;

void Put(TBytes& out, uint32_t v, int bytes) {
    for (int k = 0; k < bytes; ++k) out.push_back(static_cast<uint8_t>(v >> (8 * k)));
}

// A package holding one shape of a drawing part as the definition's part of the given kind: in a
// two-cell anchor, or (inside) as the part's root object, as shapes inside groups are stored.
std::string ShapeDefinition(const std::string& shape, const std::string& kind = "shapeXml", bool inside = false) {
    const std::string rels =
        R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
        R"(<Relationship Id="rId1" Type="http://schemas.microsoft.com/office/2006/relationships/)" +
        kind + R"(" Target="drs/shape.xml"/></Relationships>)";
    const std::string ns = R"(xmlns:xdr="http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing" )"
                           R"(xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main")";
    const std::string part = inside ? R"(<?xml version="1.0"?><xdr:object )" + ns + ">" + shape + "</xdr:object>" :
        R"(<?xml version="1.0"?><xdr:anchor xmlns:xdr="http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing" )"
        R"(xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"><xdr:twoCellAnchor><xdr:from><xdr:col>1</xdr:col>)"
        R"(<xdr:colOff>0</xdr:colOff><xdr:row>1</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:from><xdr:to><xdr:col>3</xdr:col>)"
        R"(<xdr:colOff>0</xdr:colOff><xdr:row>4</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:to>)" +
        shape + R"(<xdr:clientData/></xdr:twoCellAnchor></xdr:anchor>)";
    return test::BuildZip({{"[Content_Types].xml",
                            R"(<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
                            R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
                            R"(<Default Extension="xml" ContentType="application/xml"/></Types>)"},
                           {"_rels/.rels", rels},
                           {"drs/shape.xml", part}});
}

// A rectangle (escher type 1) with its property table and then a tertiary record of the given
// complex properties (id, bytes), in id order; with optFirst false the tertiary record stands
// before the table.
TBytes ShapeStream(const std::vector<std::pair<int, std::string>>& props, bool optFirst = true) {
    TBytes tertiary;
    for (const auto& [id, bytes] : props) {
        Put(tertiary, static_cast<uint32_t>(id | 0xC000), 2);
        Put(tertiary, static_cast<uint32_t>(bytes.size()), 4);
    }
    for (const auto& p : props) tertiary.insert(tertiary.end(), p.second.begin(), p.second.end());
    const TBytes sp = {0x12, 0x00, 0x0A, 0xF0, 8, 0, 0, 0, 1, 4, 0, 0, 0, 0x0A, 0, 0};
    const TBytes opt = {0x13, 0x00, 0x0B, 0xF0, 6, 0, 0, 0, 0x81, 0x01, 0xFF, 0x00, 0x00, 0x00};
    TBytes record;
    Put(record, static_cast<uint32_t>(props.size() << 4 | 3), 2);
    Put(record, 0xF122, 2);
    Put(record, static_cast<uint32_t>(tertiary.size()), 4);
    record.insert(record.end(), tertiary.begin(), tertiary.end());
    const uint32_t shape = static_cast<uint32_t>(sp.size() + opt.size() + record.size());
    TBytes out;
    for (auto [id, size] : {std::pair{0xF002u, 16 + shape}, {0xF003u, 8 + shape}, {0xF004u, shape}}) {
        Put(out, 0xF | id << 16, 4);
        Put(out, size, 4);
    }
    out.insert(out.end(), sp.begin(), sp.end());
    const TBytes& first = optFirst ? opt : record;
    const TBytes& second = optFirst ? record : opt;
    out.insert(out.end(), first.begin(), first.end());
    out.insert(out.end(), second.begin(), second.end());
    return out;
}

class TDefinitions final : public IEscherClientDataReader {
public:
    std::unique_ptr<TBaseClientData> ReadClientData(TClientType, TRecordPtr<TContinueRecord>&) override { return nullptr; }
    IShapeDefinitionReader* ShapeDefinitions() override { return &Reader; }
    TXlsxShapeDefinitionReader Reader{nullptr};
};

struct TLoaded {
    TDrawingGroup Group{0xEB, 0};
    TDrawing Drawing{&Group, 0, 0xEC};
    TDefinitions Reader;
    TBytes Bytes;

    explicit TLoaded(TBytes bytes) : Bytes(std::move(bytes)) {
        auto record = MakeRecord<TxBaseRecord>(0xEC, Bytes);
        Drawing.LoadRecord(*record, &Reader, false);
    }
    TEscherSpContainerRecord& Shape() {
        auto* patriarch = dynamic_cast<TEscherContainerRecord*>(Drawing.Root()->Children.Get(0));
        return *dynamic_cast<TEscherSpContainerRecord*>(patriarch->Children.Get(0));
    }
    TEscherXlsxShapeRecord& Tertiary() {
        for (int32_t i = 0; i < Shape().Children.Count(); ++i)
            if (auto* t = dynamic_cast<TEscherXlsxShapeRecord*>(Shape().Children.Get(i))) return *t;
        throw std::runtime_error("no tertiary record");
    }
    TBytes Saved() {
        TMemoryDataStream out;
        Drawing.SaveToStream(out, TSaveData{});
        return TBytes(out.Data().begin() + 4, out.Data().end());
    }
};

const std::string Shape =
    R"(<xdr:sp macro="" textlink=""><xdr:nvSpPr><xdr:cNvPr id="2" name="Arrow 1" title="Arrow"/><xdr:cNvSpPr/></xdr:nvSpPr>)"
    R"(<xdr:spPr><a:prstGeom prst="rightArrow"><a:avLst><a:gd name="adj1" fmla="val 30000"/></a:avLst></a:prstGeom>)"
    R"(<a:solidFill><a:srgbClr val="3DE02C"/></a:solidFill><a:ln w="19050"><a:solidFill><a:srgbClr val="616161"/>)"
    R"(</a:solidFill><a:prstDash val="dashDot"/></a:ln></xdr:spPr><xdr:txBody><a:bodyPr upright="1"/><a:p><a:r>)"
    R"(<a:t>x</a:t></a:r></a:p></xdr:txBody></xdr:sp>)";

} // namespace

// The shape takes the preset (a preset without an escher type of its own becomes the shape's
// type), the preset's outline with the definition's adjust value, and the stated fill and line; the
// drawing saves back as read.
TEST(ShapeDefinitions, ShapeTakesItsDefinitionWhenLoaded) {
    TLoaded loaded(ShapeStream({{0x3A9, ShapeDefinition(Shape)}}));
    TEscherSpContainerRecord& shape = loaded.Shape();
    EXPECT_EQ(shape.Sp()->ShapeType(), 1021);
    const TOptDrawingML* ml = FindDrawingML(*shape.Opt());
    ASSERT_NE(ml, nullptr);
    EXPECT_EQ(ml->XlsxShapeType, ShapeTypeOfPresetName(u"rightArrow"));
    ASSERT_TRUE(ml->XlsxGeometry);
    EXPECT_EQ(ml->XlsxGeometry->Name, u"rightArrow");
    IShapeGuide adj = ml->XlsxGeometry->AdjustValues.FindByName(u"adj1");
    ASSERT_TRUE(adj);
    EXPECT_EQ(adj->Formula->FormulaText(), u"val 30000");
    EXPECT_FALSE(ml->XlsxGeometry->Paths.empty());

    const IShapeProperties p = BuildShapeProperties(&shape, u"", nullptr, nullptr);
    EXPECT_EQ(p->Geometry, ml->XlsxGeometry);
    const auto* fill = dynamic_cast<const TSolidFill*>(p->Fill->FillStyle.get());
    ASSERT_NE(fill, nullptr);
    const TUIColor color = fill->GetColor().ToUIColor(nullptr);
    EXPECT_EQ((color.GetR() << 16) | (color.GetG() << 8) | color.GetB(), 0x3DE02C);
    ASSERT_TRUE(p->Line && p->Line->LineStyle);
    EXPECT_EQ(p->Line->LineStyle->GetWidth().GetValueOrDefault(), 19050);
    EXPECT_EQ(p->Line->LineStyle->GetDashing().GetValueOrDefault(), 8);
    EXPECT_FALSE(loaded.Tertiary().GetDefinition(nullptr).TextRotates);

    // A stated line without a width is as wide as the property table says (here its default).
    std::string widthless = Shape;
    widthless.replace(widthless.find(R"( w="19050")"), 10, "");
    TLoaded styled(ShapeStream({{0x3A9, ShapeDefinition(widthless)}}));
    const IShapeProperties q = BuildShapeProperties(&styled.Shape(), u"", nullptr, nullptr);
    EXPECT_EQ(q->Line->LineStyle->GetWidth().GetValueOrDefault(), 9525);
    EXPECT_EQ(q->Line->LineStyle->GetDashing().GetValueOrDefault(), 8);

    // The Sp atom's new type is the only change: the rest saves as read.
    TBytes expected = loaded.Bytes;
    expected[24] = static_cast<uint8_t>(0x02 | (1021 & 0xF) << 4);
    expected[25] = static_cast<uint8_t>(1021 >> 4);
    EXPECT_EQ(loaded.Saved(), expected);
}

// Which of the shape's type and outline a definition replaces, by the shape's type before and the
// definition's: a preset from 1000 on replaces any type but a picture frame's; the outline goes
// unless the definition names the same type and that type is none, a picture frame or a custom
// outline.
TEST(ShapeDefinitions, TypeAndOutlineRules) {
    struct TCase {
        int32_t Before, Definition, After;
        bool Outline;
    } cases[] = {
        {1, 1021, 1021, true}, {75, 1021, 75, true},   {1, 5, 1, true},         {0, 0, 0, false},
        {75, 75, 75, false},   {0xFFF, 0xFFF, 0xFFF, false}, {5, 5, 5, true}, {1, 0, 1, true},
        {1, 4095, 1, true},
    };
    for (const TCase& c : cases) {
        TLoaded loaded(ShapeStream({}));
        TEscherSpContainerRecord& shape = loaded.Shape();
        shape.Sp()->SetShapeType(c.Before);
        TXlsxShapeDefinition d;
        d.ShapeType = c.Definition;
        d.Geometry = std::make_shared<TShapeGeom>(u"outline");
        SetXlsxShape(*shape.Opt(), d);
        SCOPED_TRACE(std::to_string(c.Before) + " " + std::to_string(c.Definition));
        EXPECT_EQ(shape.Sp()->ShapeType(), c.After);
        EXPECT_EQ(FindDrawingML(*shape.Opt())->XlsxShapeType, c.Definition);
        EXPECT_EQ(FindDrawingML(*shape.Opt())->XlsxGeometry != nullptr, c.Outline);
    }
}

// A record with only a tooltip hands an empty definition over; a record that does not follow the
// property table is read only when asked; a custom outline, a connector and a group's own definition
// read as such; a package that cannot be read ends the load.
TEST(ShapeDefinitions, EdgeCases) {
    {
        TLoaded loaded(ShapeStream({{0x38D, std::string("x\0\0\0", 4)}}));
        EXPECT_EQ(GetHyperlinkHint(loaded.Tertiary()), u"x");
        const TOptDrawingML* ml = FindDrawingML(*loaded.Shape().Opt());
        ASSERT_NE(ml, nullptr);
        EXPECT_EQ(ml->XlsxShapeType, 0);
        EXPECT_FALSE(ml->XlsxFill || ml->XlsxLine || ml->XlsxGeometry);
        EXPECT_EQ(loaded.Saved(), loaded.Bytes);
    }
    {
        TLoaded loaded(ShapeStream({{0x3A9, ShapeDefinition(Shape)}}, false));
        EXPECT_EQ(loaded.Shape().Sp()->ShapeType(), 1);
        EXPECT_FALSE(loaded.Tertiary().Parsed());
        EXPECT_EQ(FindDrawingML(*loaded.Shape().Opt()), nullptr);
        TXlsxShapeDefinitionReader reader(nullptr);
        EXPECT_EQ(loaded.Tertiary().GetDefinition(&reader).ShapeType, ShapeTypeOfPresetName(u"rightArrow"));
        EXPECT_TRUE(loaded.Tertiary().Parsed());
    }
    TXlsxShapeDefinitionReader reader(nullptr);
    const auto read = [&](const std::string& package) {
        return reader.ReadShapeDefinition(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(package.data()),
                                                                   package.size()));
    };
    const TXlsxShapeDefinition custom = read(ShapeDefinition(
        R"(<xdr:sp><xdr:nvSpPr><xdr:cNvPr id="2" name="Free 1"/><xdr:cNvSpPr/></xdr:nvSpPr><xdr:spPr><a:custGeom>)"
        R"(<a:avLst/><a:gdLst><a:gd name="x1" fmla="*/ w 1 2"/></a:gdLst><a:pathLst><a:path w="10" h="10"><a:moveTo>)"
        R"(<a:pt x="0" y="0"/></a:moveTo><a:lnTo><a:pt x="x1" y="10"/></a:lnTo></a:path></a:pathLst></a:custGeom>)"
        R"(<a:noFill/></xdr:spPr></xdr:sp>)"));
    EXPECT_EQ(custom.ShapeType, 0);
    ASSERT_TRUE(custom.Geometry);
    EXPECT_EQ(custom.Geometry->Guides.Count(), 1);
    EXPECT_EQ(custom.Geometry->Paths.size(), 1u);
    ASSERT_TRUE(custom.Fill);
    EXPECT_FALSE(custom.Fill->HasFill);
    EXPECT_EQ(custom.Name, u"Free 1");

    const TXlsxShapeDefinition line = read(ShapeDefinition(
        R"(<xdr:cxnSp macro=""><xdr:nvCxnSpPr><xdr:cNvPr id="3" name="Line 2"/><xdr:cNvCxnSpPr/></xdr:nvCxnSpPr>)"
        R"(<xdr:spPr><a:prstGeom prst="line"><a:avLst/></a:prstGeom></xdr:spPr></xdr:cxnSp>)",
        "connectorXml"));
    EXPECT_EQ(line.ShapeType, 20);
    ASSERT_TRUE(line.Geometry);
    EXPECT_EQ(line.Geometry->Name, u"line");
    // A connector has nothing to fill.
    EXPECT_TRUE(!line.Fill || !line.Fill->HasFill);
    EXPECT_FALSE(line.Line);

    const TXlsxShapeDefinition group = read(ShapeDefinition(
        R"(<xdr:grpSp><xdr:nvGrpSpPr><xdr:cNvPr id="4" name="Group 3"/><xdr:cNvGrpSpPr/></xdr:nvGrpSpPr><xdr:grpSpPr/>)" +
            Shape + "</xdr:grpSp>",
        "groupShapeXml"));
    EXPECT_EQ(group.Name, u"Group 3");
    EXPECT_EQ(group.ShapeType, 0);
    EXPECT_FALSE(group.Geometry);

    const TXlsxShapeDefinition inside = read(ShapeDefinition(Shape, "shapeXml", true));
    EXPECT_EQ(inside.Name, u"Arrow 1");
    EXPECT_EQ(inside.Title, u"Arrow");
    EXPECT_EQ(inside.ShapeType, ShapeTypeOfPresetName(u"rightArrow"));
    EXPECT_TRUE(inside.Fill && inside.Line && inside.Geometry);

    EXPECT_EQ(read(test::BuildZip({{"[Content_Types].xml", "<Types/>"}})).ShapeType, 0);
    EXPECT_THROW({ TLoaded broken(ShapeStream({{0x3A9, "PK\3\4 not a package"}})); }, Exception);
}
