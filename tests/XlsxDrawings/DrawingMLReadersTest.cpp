// The DrawingML readers of shapes on bare elements: text bodies (body properties, paragraphs, runs
// and their properties), shape properties (black-and-white mode, transforms, preset geometry with
// adjust values, lines, hidden fills and lines of newer files) and shape styles.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "Source/Core/Foundation/Streams.h"
#include "Source/Core/Foundation/Trace.h"
#include "Source/XlsAdapter/Drawing/ObjectProperties.h"
#include "Source/XlsAdapter/Drawing/ShapeOptions.h"
#include "Source/XlsAdapter/Xlsx/OpenXmlReader.h"
#include "Source/XlsAdapter/Xlsx/XlsxDrawingLoader.h"
#include "common/TestUtil.h"

using namespace tabulo;

namespace {

constexpr const char* DrawingNs = "http://schemas.openxmlformats.org/drawingml/2006/main";

// A reader standing on the root element of the document, its children in the DrawingML namespace
// under the prefix a (the root keeps no namespace of its own, as in a part of another vocabulary).
struct TBareElement {
    std::string Doc;
    TMemoryStream Stream;
    std::unique_ptr<TOpenXmlReader> Reader;
    std::unique_ptr<TXlsxDrawingLoader> Loader;

    explicit TBareElement(const std::string& element)
        : Doc(element), Stream(std::vector<uint8_t>(Doc.begin(), Doc.end())) {
        Reader = TOpenXmlReader::CreateOpenXmlStreamReader(Stream, false);
        Reader->SetMainNamespace(u"http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing");
        Reader->NextTag();
        Loader = std::make_unique<TXlsxDrawingLoader>(*Reader, nullptr);
    }
};

std::string Wrap(const std::string& name, const std::string& attributes, const std::string& inner) {
    return "<a:" + name + " xmlns:a=\"" + DrawingNs + "\" " + attributes + ">" + inner + "</a:" + name + ">";
}

TTxPr ReadBody(const std::string& inner, TObjectTextProperties* settings = nullptr) {
    TBareElement e(Wrap("txBody", "", inner));
    TTxPr body;
    e.Loader->ReadTextBody(body, settings);
    return body;
}

IObjectProperties ReadSpPr(const std::string& attributes, const std::string& inner) {
    TBareElement e(Wrap("spPr", attributes, inner));
    IObjectProperties object = MakeObjectProperties();
    e.Loader->ReadShapeProperties(*object);
    return object;
}

} // namespace

TEST(DrawingMLTextReader, BodyPropertiesAndAlignment) {
    struct TCase {
        const char* BodyPr;
        const char* FirstParagraph;
        int32_t Horizontal, Vertical;
        bool Wrap, AutoFit;
    } cases[] = {
        // The first paragraph's alignment wins over anchorCtr; without one anchorCtr decides.
        {R"(<a:bodyPr anchor="ctr"/>)", R"(<a:p><a:pPr algn="ctr"/><a:r><a:t>x</a:t></a:r></a:p>)", 2, 1, true, false},
        {R"(<a:bodyPr anchor="b" anchorCtr="1"/>)", "<a:p><a:r><a:t>x</a:t></a:r></a:p>", 1, 2, true, false},
        {R"(<a:bodyPr anchor="b" anchorCtr="1"/>)", "", 2, 2, true, false},
        {R"(<a:bodyPr wrap="none"><a:spAutoFit/></a:bodyPr>)", R"(<a:p><a:pPr algn="r"/></a:p>)", 3, 0, false, true},
        {R"(<a:bodyPr wrap="square"><a:normAutofit/></a:bodyPr>)", R"(<a:p><a:pPr algn="just"/></a:p>)", 5, 0, true, false},
        {R"(<a:bodyPr anchor="other"/>)", R"(<a:p><a:pPr algn="dist"/></a:p>)", 7, 0, true, false},
        {R"(<a:bodyPr/>)", R"(<a:p><a:pPr algn="thaiDist"/></a:p>)", 1, 0, true, false},
    };
    for (const TCase& c : cases) {
        TObjectTextProperties settings;
        const TTxPr body = ReadBody(std::string(c.BodyPr) + c.FirstParagraph, &settings);
        SCOPED_TRACE(std::string(c.BodyPr) + c.FirstParagraph);
        EXPECT_EQ(settings.HorizontalAlignment, c.Horizontal);
        EXPECT_EQ(settings.VerticalAlignment, c.Vertical);
        EXPECT_EQ(body.BodyPr.Wrap, c.Wrap);
        EXPECT_EQ(body.BodyPr.AutoFit, c.AutoFit);
        EXPECT_TRUE(body.BodyPr.IsSet());
    }
    const TTxPr body = ReadBody(R"(<a:bodyPr lIns="0" tIns="1cm" vert="vert270" rot="5400000" upright="1"/>)");
    EXPECT_EQ(body.BodyPr.LeftInset.Emu, 0);
    EXPECT_EQ(body.BodyPr.TopInset.Emu, 360000);
    EXPECT_EQ(body.BodyPr.RightInset.Emu, 91440);
    EXPECT_EQ(body.BodyPr.BottomInset.Emu, 45720);
    EXPECT_EQ(body.BodyPr.Vertical, 2);
    EXPECT_DOUBLE_EQ(body.BodyPr.Rotation.Value(), 90);
    EXPECT_TRUE(body.BodyPr.Upright);
    EXPECT_NE(body.BodyPr.Xml.find(u"vert270"), std::u16string::npos);
    // An empty body leaves the text as it was; a body without rot keeps the rotation null.
    EXPECT_FALSE(body.Paragraphs.HasValue());
    EXPECT_TRUE(ReadBody("<a:bodyPr/>").BodyPr.Rotation.IsNull());
}

TEST(DrawingMLTextReader, ParagraphsRunsBreaksAndFields) {
    const TTxPr body = ReadBody(
        R"(<a:bodyPr/><a:lstStyle><a:lvl1pPr/></a:lstStyle>)"
        R"(<a:p><a:pPr lvl="1" marL="12" rtl="1"><a:lnSpc><a:spcPct val="90000"/></a:lnSpc><a:buChar char="x"/>)"
        R"(<a:defRPr sz="1400" b="1"/></a:pPr>)"
        R"(<a:r><a:rPr lang="en-US" b="1"/><a:t>one</a:t></a:r><a:br><a:rPr sz="900"/></a:br>)"
        R"(<a:r><a:t>two</a:t></a:r><a:fld id="{1}" type="slidenum"><a:t>7</a:t></a:fld>)"
        R"(<a:fld id="{2}" type="TxLink"><a:t>linked</a:t></a:fld><a:endParaRPr sz="1100"/></a:p>)"
        R"(<a:p/><a:p><a:r><a:t>last</a:t></a:r></a:p>)");
    ASSERT_EQ(body.Paragraphs.ParagraphCount(), 3);
    EXPECT_EQ(body.Paragraphs.GetText(), u"one\ntwolinked\n\nlast");
    EXPECT_NE(body.Extra.find(u"lvl1pPr"), std::u16string::npos);
    const TDrawingTextParagraph first = body.Paragraphs.GetParagraph(0);
    ASSERT_EQ(first.RunCount(), 4);
    EXPECT_TRUE(first.GetRun(1).IsLineBreak());
    EXPECT_EQ(first.GetRun(1).Properties.Attributes.Size.Value(), 900);
    EXPECT_TRUE(first.GetRun(0).Properties.Attributes.Bold.Value());
    EXPECT_EQ(first.GetRun(0).Properties.Attributes.Language, u"en-US");
    EXPECT_TRUE(first.GetRun(2).Properties.IsEmpty());
    EXPECT_EQ(first.EndRunProperties.Attributes.Size.Value(), 1100);
    EXPECT_EQ(first.Properties.Level, 1);
    EXPECT_EQ(first.Properties.MarginLeft, 12);
    EXPECT_TRUE(first.Properties.RightToLeft.Value());
    EXPECT_TRUE(first.Properties.Alignment.IsNull());
    EXPECT_EQ(first.Properties.DefaultRunProperties.Attributes.Size.Value(), 1400);
    // Spacing and bullets are not kept: the paragraph equals one without them.
    const TTxPr plain = ReadBody(R"(<a:p><a:pPr lvl="1" marL="12" rtl="1"/><a:r><a:t>x</a:t></a:r></a:p>)");
    EXPECT_EQ(plain.Paragraphs.GetParagraph(0).Properties.CompareTo(first.Properties), 0);
    EXPECT_EQ(body.Paragraphs.GetParagraph(1).RunCount(), 0);
}

TEST(DrawingMLTextReader, RunProperties) {
    const TTxPr body = ReadBody(
        R"(<a:p><a:r><a:rPr sz="1800" i="0" u="dotDotDashHeavy" strike="dblStrike" kern="1200" cap="small" )"
        R"(spc="-50" baseline="30000" noProof="1" dirty="0" err="1" smtId="4" bmk="b1" altLang="de-DE">)"
        R"(<a:ln w="12700"><a:solidFill><a:srgbClr val="00FF00"/></a:solidFill></a:ln>)"
        R"(<a:solidFill><a:srgbClr val="FF0000"/></a:solidFill><a:effectLst><a:glow rad="10"><a:srgbClr val="0000FF"/></a:glow></a:effectLst>)"
        R"(<a:highlight><a:srgbClr val="FFFF00"/></a:highlight><a:uLnTx/><a:uFill><a:solidFill><a:srgbClr val="123456"/></a:solidFill></a:uFill>)"
        R"(<a:latin typeface="Carlito" pitchFamily="34" charset="0"/><a:ea typeface="+mn-ea"/><a:cs typeface="Arial"/><a:sym typeface="Wingdings"/>)"
        R"(<a:rtl val="1"/><a:unknown/></a:rPr><a:t>x</a:t></a:r>)"
        R"(<a:r><a:rPr u="nothing" strike="x" cap="y"/><a:t>y</a:t></a:r></a:p>)");
    const TDrawingTextParagraph p = body.Paragraphs.GetParagraph(0);
    const TDrawingTextProperties& r = p.GetRun(0).Properties;
    const TDrawingTextAttributes& a = r.Attributes;
    EXPECT_EQ(a.Size.Value(), 1800);
    EXPECT_FALSE(a.Italic.Value());
    EXPECT_TRUE(a.Bold.IsNull());
    EXPECT_EQ(a.Underline.Value(), 14);
    EXPECT_EQ(a.Strike.Value(), 2);
    EXPECT_EQ(a.Kerning.Value(), 1200);
    EXPECT_EQ(a.Capitalization.Value(), 1);
    EXPECT_EQ(a.Spacing.Value().Emu, -50);
    EXPECT_DOUBLE_EQ(a.Baseline.Value(), 0.3);
    EXPECT_TRUE(a.NoProof.Value());
    EXPECT_TRUE(a.SpellingError);
    EXPECT_EQ(a.SmartTagId, 4);
    EXPECT_EQ(a.Bookmark, u"b1");
    EXPECT_EQ(a.AlternativeLanguage, u"de-DE");
    ASSERT_TRUE(r.Fill && r.Line && r.Effects);
    EXPECT_EQ(r.Fill->GetFillType(), ftSolid);
    EXPECT_EQ(r.Line->GetWidth().Value(), 12700);
    EXPECT_NE(r.Effects->GetEffectList(), nullptr);
    EXPECT_TRUE(r.Highlight().HasValue());
    EXPECT_NE(r.Underline().LineXml.find(u"uLnTx"), std::u16string::npos);
    EXPECT_NE(r.Underline().FillXml.find(u"123456"), std::u16string::npos);
    EXPECT_EQ(r.Latin().Value(), TThemeTextFont::Create(u"Carlito", u"", 34, 0));
    EXPECT_EQ(r.EastAsian().Value().Typeface, u"+mn-ea");
    EXPECT_EQ(r.ComplexScript().Value().Charset, 1);
    EXPECT_EQ(r.Symbol().Value().Typeface, u"Wingdings");
    EXPECT_TRUE(r.RightToLeft);
    // Values that are not recognised stay null.
    const TDrawingTextAttributes& b = p.GetRun(1).Properties.Attributes;
    EXPECT_TRUE(b.Underline.IsNull() && b.Strike.IsNull() && b.Capitalization.IsNull());
    // Run properties collected field by field give the empty record when nothing was set.
    TMutableDrawingTextProperties m;
    m.InitEmpty();
    EXPECT_TRUE(m.ToProperties().IsEmpty());
}

TEST(DrawingMLShapeReader, ShapePropertiesTransformsAndGeometry) {
    // bwMode is stored even when absent; an unknown mode is 0.
    struct TMode {
        const char* Attribute;
        int64_t Value;
    } modes[] = {{"", 0}, {R"(bwMode="auto")", 1}, {R"(bwMode="hidden")", 10}, {R"(bwMode="nonsense")", 0}};
    for (const TMode& m : modes) {
        const IObjectProperties o = ReadSpPr(m.Attribute, "");
        const TShapeOptionValue v = o->ShapeProperties->ShapeOptions->GetValue(0x304);
        ASSERT_TRUE(v.IsNumber()) << m.Attribute;
        EXPECT_EQ(v.Number, m.Value) << m.Attribute;
    }
    // One flip turns the rotation the other way; two flips keep it.
    struct TTurn {
        const char* Flips;
        double Degrees;
    } turns[] = {{R"(flipH="1")", -90}, {R"(flipH="1" flipV="1")", 90}, {"", 90}, {R"(flipV="1")", -90}};
    for (const TTurn& t : turns) {
        const IObjectProperties o = ReadSpPr("", std::string(R"(<a:xfrm rot="5400000" )") + t.Flips +
                                                     R"(><a:off x="10" y="20"/><a:ext cx="300" cy="400"/></a:xfrm>)");
        EXPECT_DOUBLE_EQ(o->ShapeProperties->ShapeOptions->GetFixed(ShapeOption::Rotation, 0), t.Degrees) << t.Flips;
        EXPECT_EQ(o->Offset.X.Emu, 10);
        EXPECT_EQ(o->Extent.Height, 400);
        EXPECT_TRUE(o->ChildOffset.IsNull());
    }
    // A preset with its own adjust value: the shape type, the preset's geometry with that value,
    // and the value on the escher scale as the first adjust option.
    const IObjectProperties arrow =
        ReadSpPr("", R"(<a:prstGeom prst="rightArrow"><a:avLst><a:gd name="adj1" fmla="val 25000"/></a:avLst></a:prstGeom>)");
    const TShapeProperties& shape = *arrow->ShapeProperties;
    EXPECT_EQ(shape.ShapeType, 1021);
    ASSERT_TRUE(shape.Geometry);
    EXPECT_EQ(shape.Geometry->Paths.size(), 1u);
    IShapeGuide adj;
    ASSERT_TRUE(shape.Geometry->FindGuide(u"adj1", false, adj));
    EXPECT_EQ(adj->GetFormula()->FormulaText(), u"val 25000");
    EXPECT_EQ(shape.ShapeOptions->GetValue(327).Number, 5400);
    // adj2 keeps the preset's own value, and it is written too.
    EXPECT_EQ(shape.ShapeOptions->GetValue(328).Number, 10800);
    // An unknown preset keeps its own guides and type 0; custom geometry is kept on the shape.
    EXPECT_EQ(ReadSpPr("", R"(<a:prstGeom prst="noSuchShape"/>)")->ShapeProperties->ShapeType, 0);
    const IObjectProperties custom = ReadSpPr(
        "", R"(<a:custGeom><a:pathLst><a:path w="10" h="10"><a:moveTo><a:pt x="0" y="0"/></a:moveTo></a:path></a:pathLst></a:custGeom>)");
    ASSERT_TRUE(custom->ShapeProperties->Geometry);
    EXPECT_EQ(custom->ShapeProperties->Geometry->Paths.size(), 1u);
}

TEST(DrawingMLShapeReader, FillsLinesEffectsAndHiddenOnes) {
    const std::string hidden =
        R"(<a:extLst><a:ext uri="{909E8E84-426E-40DD-AFC4-6F175D3DCCD1}"><a14:hiddenFill xmlns:a14="http://schemas.microsoft.com/office/drawing/2010/main">)"
        R"(<a:solidFill><a:srgbClr val="FFFFFF"/></a:solidFill></a14:hiddenFill></a:ext>)"
        R"(<a:ext uri="{91240B29-F687-4F45-9708-019B960494DF}"><a14:hiddenLine xmlns:a14="http://schemas.microsoft.com/office/drawing/2010/main" w="9525">)"
        R"(<a:solidFill><a:srgbClr val="000000"/></a:solidFill></a14:hiddenLine></a:ext>)"
        R"(<a:ext uri="{53640926-AAD7-44D8-BBD7-CCE9431645EC}"><a14:shadowObscured xmlns:a14="http://schemas.microsoft.com/office/drawing/2010/main" val="1"/></a:ext></a:extLst>)";
    // Under a shape with no fill and no line, the hidden ones take their place, not drawn.
    const IObjectProperties none = ReadSpPr("", "<a:noFill/><a:ln><a:noFill/></a:ln>" + hidden);
    ASSERT_TRUE(none->ShapeFill && none->ShapeLine);
    EXPECT_FALSE(none->ShapeFill->HasFill);
    EXPECT_EQ(none->ShapeFill->FillStyle->GetFillType(), ftSolid);
    EXPECT_FALSE(none->ShapeLine->HasLine);
    EXPECT_EQ(none->ShapeLine->LineStyle->GetWidth().Value(), 9525);
    EXPECT_TRUE(none->ShapeProperties->ShapeOptions->GetBoolInGroup(0x23F, false, 0));
    // Under a shape with a fill and a line of its own they change nothing.
    const IObjectProperties own =
        ReadSpPr("", R"(<a:solidFill><a:srgbClr val="FF0000"/></a:solidFill><a:ln w="25400" cap="rnd"><a:solidFill>)"
                     R"(<a:srgbClr val="0000FF"/></a:solidFill><a:prstDash val="dash"/><a:round/></a:ln>)" + hidden);
    EXPECT_TRUE(own->ShapeFill->HasFill);
    EXPECT_TRUE(own->ShapeLine->HasLine);
    EXPECT_EQ(own->ShapeLine->LineStyle->GetWidth().Value(), 25400);
    EXPECT_EQ(own->ShapeLine->LineStyle->GetDashing().Value(), 6);
    // Effects go to the effect style.
    const IObjectProperties effects =
        ReadSpPr("", R"(<a:effectLst><a:softEdge rad="5"/></a:effectLst><a:scene3d><a:camera prst="orthographicFront"/></a:scene3d>)");
    ASSERT_TRUE(effects->EffectStyle);
    EXPECT_NE(effects->EffectStyle->Scene3DXml.find(u"orthographicFront"), std::u16string::npos);
}

TEST(DrawingMLShapeReader, ShapeStyleReferences) {
    const auto style = [](const std::string& spPr, const std::string& refs) {
        TBareElement e(Wrap("sp", "", spPr + "<a:style>" + refs + "</a:style>"));
        IObjectProperties object = MakeObjectProperties();
        e.Reader->NextTag();
        if (!spPr.empty()) e.Loader->ReadShapeProperties(*object);
        e.Loader->ReadShapeStyle(*object);
        return object;
    };
    // An lnRef of 0 on a shape without ln: an invisible line of style index 0.
    const IObjectProperties zero = style("", R"(<a:lnRef idx="0"><a:scrgbClr r="0" g="0" b="0"/></a:lnRef>)");
    ASSERT_TRUE(zero->ShapeLine);
    EXPECT_FALSE(zero->ShapeLine->HasLine);
    EXPECT_EQ(zero->ShapeLine->StyleIndex, 0);
    const IObjectProperties refs = style(
        "", R"(<a:lnRef idx="2"><a:schemeClr val="accent1"/></a:lnRef><a:fillRef idx="1001"><a:schemeClr val="accent2"/></a:fillRef>)"
            R"(<a:effectRef idx="3"><a:schemeClr val="accent3"/></a:effectRef><a:fontRef idx="major"><a:schemeClr val="lt1"/></a:fontRef>)");
    EXPECT_TRUE(refs->ShapeLine->HasLine);
    EXPECT_EQ(refs->ShapeLine->StyleIndex, 1);
    EXPECT_TRUE(refs->ShapeLine->Color.HasValue());
    ASSERT_TRUE(refs->ShapeFill);
    EXPECT_TRUE(refs->ShapeFill->IsBackground);
    EXPECT_EQ(refs->ShapeFill->StyleIndex, 0);
    EXPECT_TRUE(refs->ShapeFill->HasFill);
    EXPECT_EQ(refs->ShapeEffects->Index, 3);
    EXPECT_EQ(refs->ShapeProperties->Font->FontIndex, 2);
    // A fill reference keeps the shape's own no-fill: not filled.
    const IObjectProperties noFill = style("<a:spPr><a:noFill/></a:spPr>", R"(<a:fillRef idx="2"><a:schemeClr val="accent1"/></a:fillRef>)");
    EXPECT_FALSE(noFill->ShapeFill->HasFill);
    EXPECT_EQ(noFill->ShapeFill->StyleIndex, 1);
}

// A DrawingML value its type does not allow (a line width or shadow direction below 0, a shade past
// 100%, a scheme colour or style index of no slot, a field type or graphic type that is no name)
// is told once with its element and attribute, the reason and the first value; values the types
// allow (a luminance offset below 0, the placeholder colour, a field of another type) are not.
TEST(DrawingMLShapeReader, ValuesTheirTypesDoNotAllowAreTold) {
    const auto style = [](TBareElement& e) {
        IObjectProperties object = MakeObjectProperties();
        e.Reader->NextTag();
        e.Loader->ReadShapeProperties(*object);
        e.Loader->ReadShapeStyle(*object);
    };
    const auto text = [](TBareElement& e) {
        TTxPr body;
        e.Reader->NextTag();
        e.Loader->ReadTextBody(body, nullptr);
    };
    const std::string fill = "<a:spPr><a:solidFill>";
    const struct {
        std::string Inner;
        std::function<void(TBareElement&)> Read;
        const char* Told;  // "" for none
    } cases[] = {
        {"<a:spPr><a:ln w=\"-7\"/></a:spPr><a:style/>", style,
         "1 value of <ln w> lies outside the attribute's range and reads as its default (first \"-7\""},
        {"<a:spPr><a:effectLst><a:outerShdw dir=\"-7\"><a:srgbClr val=\"000000\"/></a:outerShdw></a:effectLst>"
         "</a:spPr><a:style/>", style, "1 value of <outerShdw dir> lies outside the attribute's range and reads as "
         "the nearest value in it"},
        {fill + "<a:schemeClr val=\"#REF!\"/></a:solidFill></a:spPr><a:style/>", style,
         "1 value of <schemeClr val> is not one of the attribute's values and reads as its default"},
        {fill + "<a:schemeClr val=\"accent1\"><a:shade val=\"150%\"/></a:schemeClr></a:solidFill></a:spPr><a:style/>",
         style, "<shade val> lies outside"},
        {"<a:spPr/><a:style><a:lnRef idx=\"-7\"><a:schemeClr val=\"accent1\"/></a:lnRef></a:style>", style,
         "<lnRef idx> lies outside"},
        {fill + "<a:schemeClr val=\"phClr\"><a:lumOff val=\"-7\"/><a:shade val=\"50%\"/></a:schemeClr></a:solidFill>"
         "<a:ln w=\"12700\"/></a:spPr><a:style><a:lnRef idx=\"2\"><a:schemeClr val=\"accent1\"/></a:lnRef></a:style>",
         style, ""},
        {"<a:txBody><a:bodyPr/><a:p><a:fld id=\"{1}\" type=\"#REF!\"><a:t>x</a:t></a:fld></a:p></a:txBody>", text,
         "1 value of <fld type> cannot be read as the attribute's type"},
        {"<a:txBody><a:bodyPr/><a:p><a:fld id=\"{1}\" type=\"datetime12\"><a:t>x</a:t></a:fld></a:p></a:txBody>",
         text, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Inner);
        std::vector<std::string> reports;
        TabuloTrace::OnError = [&](const TTabuloErrorInfo& info) { reports.push_back(test::U8(info.Message())); };
        TBareElement e(Wrap("sp", "", c.Inner));
        c.Read(e);
        e.Reader->ReportUnusableValues();
        TabuloTrace::OnError = nullptr;
        if (!*c.Told) {
            EXPECT_TRUE(reports.empty()) << reports[0];
            continue;
        }
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_NE(reports[0].find(c.Told), std::string::npos) << reports[0];
    }
}
