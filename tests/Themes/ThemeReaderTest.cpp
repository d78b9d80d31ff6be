// DrawingML readers and themes: colour, fill, line, effect and picture fragments through the bare
// XML stream reader; theme documents and their edge cases; the THEME record of binary workbooks
// with its CONTINUEFRT chain; the built-in themes; theme colours and fonts of a workbook.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <map>
#include <set>
#include <memory>
#include <sstream>

#include "Source/Core/Foundation/Streams.h"
#include "Source/Core/Foundation/Trace.h"
#include "Source/Core/Values/ExcelColor.h"
#include "Source/XlsAdapter/Model/BaseRecord.h"
#include "Source/XlsAdapter/Model/DXFRecords.h"
#include "Source/XlsAdapter/Model/Workbook.h"
#include "Source/XlsAdapter/Model/WorkbookGlobals.h"
#include "Source/XlsAdapter/WorkbookFile/XlsFile.h"
#include "Source/XlsAdapter/Xlsx/OpenXmlReader.h"
#include "Source/XlsAdapter/Xlsx/XlsxDrawingLoader.h"
#include "Source/XlsAdapter/Xlsx/XlsxPartReading.h"
#include "Source/XlsAdapter/Xlsx/XlsxRecordLoader.h"
#include "common/TestUtil.h"
#include "tests/Xlsx/ZipBuilder.h"

namespace tabulo {
namespace {

using test::U16;
using test::U8;

// The text starts with a space because it is spliced straight after an element name, as in
// "<a:solidFill" + Ns, and further attributes may follow it. Without the declaration the a: prefix
// in the fragments would be unbound.
constexpr const char* Ns = R"( xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main")";

// Collects trace reports while alive.
struct TTraceLog {
    std::vector<std::string> Reports;
    TTraceLog() {
        // The handler captures this, so the log has to stay at one address while it is installed.
        // It takes the place of whatever handler was set before.
        TabuloTrace::OnError = [this](const TTabuloErrorInfo& info) { Reports.push_back(U8(info.Message())); };
    }
    // The destructor clears the handler and does not put back an earlier one, so two logs must not
    // overlap: the first to go would silence the other.
    ~TTraceLog() { TabuloTrace::OnError = nullptr; }
};

// Runs read on a bare XML fragment whose root is a DrawingML element, the reader on the root.
template <class F> void OnFragment(const std::string& xml, F&& read) {
    // The stream is declared before the reader and loader that work on it, so it is destroyed
    // after them. The callback must not keep references to either beyond its own call.
    TMemoryStream stream(TBytes(xml.begin(), xml.end()));
    auto reader = TOpenXmlReader::CreateOpenXmlStreamReader(stream, false);
    TMainNamespaceScope ns(*reader, reader->Namespaces().DrawingMain);
    // Moves from the start of the document onto the root element. ASSERT_TRUE leaves just this
    // function on failure, so read is then never called and the helpers below return their initial
    // values.
    ASSERT_TRUE(reader->NextTag());
    TXlsxDrawingLoader loader(*reader, nullptr);
    read(loader, *reader);
}

// Wraps inner in a solidFill root because ReadColor reads the colours inside the element the
// reader stands on. That lets a case pass no colour at all, or several in a row.
TDrawingColor ColorOf(const std::string& inner, bool* foundOut = nullptr) {
    TDrawingColor color;
    bool found = false;
    OnFragment(std::string("<a:solidFill") + Ns + ">" + inner + "</a:solidFill>",
               [&](TXlsxDrawingLoader& l, TOpenXmlReader&) { l.ReadColor(found, color); });
    // Written whether or not a colour was read, so a caller may pass an uninitialised bool.
    if (foundOut) *foundOut = found;
    return color;
}

IFillStyle FillOf(const std::string& xml) {
    IFillStyle fill;
    // ReadFill returning true and giving a fill are two different things: an empty solidFill is
    // accepted, yet fill stays null. Callers therefore check the pointer before they use it.
    OnFragment(xml, [&](TXlsxDrawingLoader& l, TOpenXmlReader&) { EXPECT_TRUE(l.ReadFill(fill)); });
    return fill;
}

TThemeRecord ThemeOf(const std::string& xml) {
    TMemoryStream stream(TBytes(xml.begin(), xml.end()));
    auto reader = TOpenXmlReader::CreateOpenXmlStreamReader(stream, false);
    TThemeRecord record;
    // Unlike OnFragment, this passes the reader on without moving to the root first; LoadTheme
    // starts from the beginning of the document.
    XlsxRecordLoaderFactory().CreateLoader(*reader, nullptr)->LoadTheme(record, false);
    return record;
}

TEST(DrawingColorReader, ColorChoices) {
    struct Case {
        const char* Xml;
        TDrawingColor Expected;
    };
    // Plain percentages count in thousandths of a percent, so 75000 gives 0.75, while "50%" gives
    // 0.5. Angles count in 60000ths of a degree: hue 7200000 is 120 and hueOff 60000 is 1. The
    // slot tx2 gives 259, that is 256 + 3. The abbreviated dkBlue and the full darkBlue end in the
    // same preset, and lastClr does not override a known system colour.
    const Case cases[] = {
        {R"(<a:srgbClr val="FF8000"><a:lumMod val="75000"/><a:alpha val="50%"/></a:srgbClr>)",
         TDrawingColor::FromRgbWithTransforms(255, 128, 0, {TColorTransform::Create(ctLumMod, 0.75),
                                                            TColorTransform::Create(ctAlpha, 0.5)})},
        {R"(<a:schemeClr val="phClr"><a:shade val="50000"/></a:schemeClr>)",
         TDrawingColor::WithTransforms(TDrawingColor::FromTheme(-1), {TColorTransform::Create(ctShade, 0.5)})},
        {R"(<a:schemeClr val="tx2"/>)", TDrawingColor::FromTheme(259)},
        {R"(<a:prstClr val="darkBlue"/>)", TDrawingColor::FromPreset(25)},
        {R"(<a:prstClr val="dkBlue"/>)", TDrawingColor::FromPreset(25)},
        {R"(<a:prstClr val="lightGray"/>)", TDrawingColor::FromPreset(71)},
        {R"(<a:prstClr val="mediumBlue"/>)", TDrawingColor::FromPreset(83)},
        {R"(<a:prstClr val="slateGrey"/>)", TDrawingColor::FromPreset(126)},
        {R"(<a:sysClr val="windowText" lastClr="123456"/>)", TDrawingColor::FromSystem(30)},
        {R"(<a:hslClr hue="7200000" sat="100%" lum="50%"/>)", TDrawingColor::FromHsl(THSLColor::Create(120, 1, 0.5))},
        {R"(<a:scrgbClr r="100000" g="0" b="0"><a:hueOff val="60000"/></a:scrgbClr>)",
         TDrawingColor::WithTransforms(TDrawingColor::FromScRgb(TScRGBColor::Create(1, 0, 0)),
                                       {TColorTransform::Create(ctHueOff, 1)})},
        // A second colour element replaces the first, with its own transforms.
        {R"(<a:srgbClr val="000000"><a:tint val="1"/></a:srgbClr><a:srgbClr val="00FF00"/>)",
         TDrawingColor::FromRgb(0, 255, 0)},
        // Legacy indexes: above 7 the palette colour n - 7, 0..7 the basic colours, an index
        // without a palette entry (64, the system's foreground) the colour it qualifies.
        {R"(<a:srgbClr xmlns:a14="http://schemas.microsoft.com/office/drawing/2010/main" val="000000" a14:legacySpreadsheetColorIndex="9"/>)",
         TDrawingColor::FromUIColor(TUIColor::FromRgb(255, 255, 255))},
        {R"(<a:srgbClr xmlns:a14="http://schemas.microsoft.com/office/drawing/2010/main" val="334455" a14:legacySpreadsheetColorIndex="64"/>)",
         TDrawingColor::FromRgb(0x33, 0x44, 0x55)},
        {R"(<a:srgbClr xmlns:a14="http://schemas.microsoft.com/office/drawing/2010/main" val="FFFFFF" a14:legacySpreadsheetColorIndex="8"/>)",
         TDrawingColor::FromUIColor(TUIColor::FromRgb(0, 0, 0))},
        {R"(<a:srgbClr xmlns:a14="http://schemas.microsoft.com/office/drawing/2010/main" val="000000" a14:legacySpreadsheetColorIndex="7"/>)",
         TDrawingColor::FromBasicIndex(7)},
    };
    for (const auto& c : cases) {
        bool found;
        // Equality covers the transforms as well as the base colour, which is how the case with
        // two colour elements shows that the tint of the first one is gone.
        EXPECT_EQ(ColorOf(c.Xml, &found), c.Expected) << c.Xml;
        EXPECT_TRUE(found) << c.Xml;
    }
    EXPECT_EQ(TDrawingColor::FromBasicIndex(7).ToUIColor(nullptr), TUIColor::FromRgb(0, 255, 255)); // aqua
    // Starts as true so that the false checked below must have been written by ColorOf.
    bool found = true;
    ColorOf("", &found);
    EXPECT_FALSE(found);
}

TEST(DrawingColorReader, UnknownColorNamesReadAsNoColorAndAreReported) {
    TTraceLog log;
    // Neither name is known, one as a system colour and one as a preset, and each is expected to
    // add exactly one report.
    for (const char* xml : {R"(<a:sysClr val="accentFuture"/>)", R"(<a:prstClr val="ultraViolet"/>)"}) {
        bool found = true;
        const TDrawingColor c = ColorOf(xml, &found);
        EXPECT_FALSE(found) << xml;
        // The colour is still assigned a definite value, the empty UI colour, so a caller that
        // ignores found does not go on with a leftover colour.
        EXPECT_EQ(c, TDrawingColor::FromUIColor(TUIColor::Empty()));
    }
    // Counted here, before the solid fill below reads an unknown name once more.
    EXPECT_EQ(log.Reports.size(), 2u);
    // A solid fill of such a colour is no fill, so the shape keeps what it had.
    EXPECT_EQ(FillOf(std::string("<a:solidFill") + Ns + R"(><a:prstClr val="ultraViolet"/></a:solidFill>)"), nullptr);
}

TEST(DrawingFillReader, Fills) {
    // A solidFill without a colour is accepted as a fill element but yields no fill object.
    EXPECT_EQ(FillOf(std::string("<a:solidFill") + Ns + "/>"), nullptr);
    // A pattFill with neither prst nor colours still gives a fill. The next checks pin its
    // defaults, pattern 22 and a black foreground.
    const auto pattern = FillOf(std::string("<a:pattFill") + Ns + "/>");
    ASSERT_NE(pattern, nullptr);
    EXPECT_EQ(static_cast<const TPatternFill&>(*pattern).GetPattern(), 22);
    EXPECT_EQ(static_cast<const TPatternFill&>(*pattern).GetForeColor(), TDrawingColor::FromRgb(0, 0, 0));
    const auto dnDiag = FillOf(std::string("<a:pattFill") + Ns +
                               R"( prst="dnDiag"><a:bgClr><a:srgbClr val="FF0000"/></a:bgClr></a:pattFill>)");
    EXPECT_EQ(static_cast<const TPatternFill&>(*dnDiag).GetPattern(), 23);
    EXPECT_EQ(static_cast<const TPatternFill&>(*dnDiag).GetBackColor(), TDrawingColor::FromRgb(255, 0, 0));

    // The stops are listed backwards on purpose, 100000 before 0, and the tile rectangle mixes the
    // two ways of writing a percentage and leaves out t and b.
    const auto lin = FillOf(std::string("<a:gradFill") + Ns + R"( flip="xy" rotWithShape="0"><a:gsLst>
        <a:gs pos="100000"><a:srgbClr val="0000FF"/></a:gs><a:gs pos="0"><a:srgbClr val="FF0000"/></a:gs></a:gsLst>
        <a:lin ang="5400000" scaled="1"/><a:tileRect l="-50000" r="50%"/></a:gradFill>)");
    const auto& g = static_cast<const TGradientFill&>(*lin);
    EXPECT_EQ(g.GetFlip(), fmXY);
    EXPECT_FALSE(g.GetRotateWithShape());
    ASSERT_EQ(g.GetStops().size(), 2u);
    // Red stands at position 0 but comes second in the XML, so finding it first shows that the
    // stops are ordered by position and not by document order.
    EXPECT_EQ(g.GetStops()[0].Color, TDrawingColor::FromRgb(255, 0, 0));
    const auto* def = dynamic_cast<const TDrawingLinearGradient*>(g.GetGradientDef());
    ASSERT_NE(def, nullptr);
    // 5400000 / 60000 = 90 degrees.
    EXPECT_EQ(def->Angle, 90);
    EXPECT_TRUE(def->Scaled);
    // The arguments run left, top, right, bottom: l="-50000" becomes -0.5, r="50%" becomes 0.5,
    // and the two missing sides become 0. Negative offsets are kept and not clamped.
    EXPECT_TRUE(g.GetTileRect() == NullableTDrawingRelativeRect(TDrawingRelativeRect::Create(-0.5, 0, 0.5, 0)));

    // This gradient has no gsLst at all, and its path definition is read all the same.
    const auto path = FillOf(std::string("<a:gradFill") + Ns +
                             R"(><a:path path="rect"><a:fillToRect l="50000" t="50000" r="50000" b="50000"/></a:path></a:gradFill>)");
    const auto* p = dynamic_cast<const TDrawingPathGradient*>(static_cast<const TGradientFill&>(*path).GetGradientDef());
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->Path, pstRect);
    EXPECT_TRUE(p->FillToRect == NullableTDrawingRelativeRect(TDrawingRelativeRect::Create(0.5, 0.5, 0.5, 0.5)));
    // noFill and grpFill give real fill objects with a type of their own. A null fill means that
    // nothing was specified, so the two must not be confused.
    EXPECT_EQ(FillOf(std::string("<a:noFill") + Ns + "/>")->GetFillType(), ftNoFill);
    EXPECT_EQ(FillOf(std::string("<a:grpFill") + Ns + "/>")->GetFillType(), ftGroup);
}

TEST(DrawingFillReader, EmptyStopListGivesAGradientWithoutStops) {
    TTraceLog log;
    const auto g = FillOf(std::string("<a:gradFill") + Ns + R"(><a:gsLst/><a:lin ang="0"/></a:gradFill>)");
    ASSERT_NE(g, nullptr);
    // The fill survives without stops, so code that uses a gradient has to cope with an empty
    // list.
    EXPECT_TRUE(static_cast<const TGradientFill&>(*g).GetStops().empty());
    EXPECT_EQ(log.Reports.size(), 1u);
    // A stop beyond 100 % is an error of the file.
    EXPECT_EQ(test::RaisedError([] {
                  // 100001 is 100.001 %, the smallest whole step above the limit. Here the reader
                  // raises an error, whereas the empty list above is merely reported and reading
                  // goes on.
                  FillOf(std::string("<a:gradFill") + Ns +
                         R"(><a:gsLst><a:gs pos="100001"><a:srgbClr val="000000"/></a:gs></a:gsLst></a:gradFill>)");
              }),
              "core 5");
}

TEST(DrawingFillReader, PictureFill) {
    // One fragment holds a picture with three kinds of transform, two extensions, and both a
    // stretch and a tile mode, so the checks below also show how these parts affect each other.
    const auto fill = FillOf(std::string("<a:blipFill") + Ns + R"( dpi="96" rotWithShape="0"
        xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"
        xmlns:a14="http://schemas.microsoft.com/office/drawing/2010/main">
        <a:blip r:embed="rId1" cstate="print"><a:alphaModFix amt="40000"/>
          <a:clrChange useA="0"><a:clrFrom><a:srgbClr val="FFFFFF"/></a:clrFrom><a:clrTo><a:srgbClr val="FFFFFF"><a:alpha val="0"/></a:srgbClr></a:clrTo></a:clrChange>
          <a:clrChange><a:clrFrom><a:srgbClr val="FFFFFF"/></a:clrFrom></a:clrChange>
          <a:grayscl/>
          <a:extLst><a:ext uri="{28A0092B-C50C-407E-A947-70E740481C1C}"><a14:useLocalDpi val="0"/></a:ext>
            <a:ext uri="{BEBA8EAE-BF5A-486C-A8C5-ECC9F3942E4B}"><a14:imgProps><a14:imgLayer r:embed="rId2"><a14:imgEffect/></a14:imgLayer></a14:imgProps></a:ext>
          </a:extLst></a:blip>
        <a:srcRect l="10000"/><a:stretch><a:fillRect/></a:stretch><a:tile sx="50000" algn="ctr"/></a:blipFill>)");
    ASSERT_NE(fill, nullptr);
    const auto& b = static_cast<const TBlipFill&>(*fill);
    EXPECT_EQ(b.GetDpi(), 96);
    EXPECT_FALSE(b.GetRotateWithShape());
    const auto* tile = dynamic_cast<const TBlipFillTile*>(b.GetMode()); // a later tile replaces stretch
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(tile->Alignment, raCenter);
    EXPECT_EQ(tile->ScaleX, 0.5);
    // The fragment gives sx but no sy, and a missing scale means 1, not 0.
    EXPECT_EQ(tile->ScaleY, 1);
    const TBlip& blip = *b.GetBlip();
    EXPECT_EQ(blip.GetCompressionState(), bcPrint);
    ASSERT_NE(blip.GetTransforms(), nullptr);
    ASSERT_EQ(blip.GetTransforms()->Count(), 3); // the clrChange without clrTo gives nothing
    // Transforms keep document order, so the index matters: alphaModFix, then the complete
    // clrChange, then grayscl. The casts are to references, so a wrong type throws std::bad_cast
    // instead of giving a null pointer to read through.
    EXPECT_EQ(dynamic_cast<const TAlphaModFixBlipTransform&>(*blip.GetTransforms()->Get(0)).Amount, 0.4);
    const auto& change = dynamic_cast<const TColorChangeBlipTransform&>(*blip.GetTransforms()->Get(1));
    EXPECT_FALSE(change.UseAlpha);
    // An effect without a class of its own is kept under its element name instead of being
    // dropped.
    EXPECT_EQ(dynamic_cast<const TUnknownBlipTransform&>(*blip.GetTransforms()->Get(2)).Name, u"grayscl");
    // The picture has two ext elements, but one remains here: the one with imgProps is turned into
    // the photo layer checked below, while useLocalDpi is kept as XML text.
    ASSERT_EQ(blip.GetExtensions().size(), 1u);
    EXPECT_NE(U8(blip.GetExtensions()[0]).find("useLocalDpi"), std::string::npos);
    ASSERT_NE(blip.GetPhotoLayer(), nullptr);
    ASSERT_NE(blip.GetPhotoLayer()->Transforms, nullptr);
    EXPECT_EQ(blip.GetPhotoLayer()->Transforms->Count(), 1);
}

TEST(DrawingLineReader, LinesAndEffects) {
    ILineStyle line;
    // custDash comes last, after a preset dash was already read, to show what happens to a child
    // that has no property of its own in the line.
    OnFragment(std::string("<a:ln") + Ns + R"( w="12700" cap="rnd" cmpd="dbl" algn="in">
        <a:solidFill><a:schemeClr val="accent1"/></a:solidFill><a:prstDash val="lgDashDot"/>
        <a:miter lim="800000"/><a:headEnd type="stealth" w="sm" len="lg"/><a:tailEnd/><a:custDash/></a:ln>)",
               [&](TXlsxDrawingLoader& l, TOpenXmlReader&) { line = l.ReadLine(); });
    // The width stays in the units of the file, with no conversion to points.
    EXPECT_EQ(line->GetWidth().Value(), 12700);
    EXPECT_EQ(line->GetCap().Value(), lcRound);
    EXPECT_EQ(line->GetCompoundType().Value(), cltDouble);
    EXPECT_EQ(line->GetPenAlignment().Value(), paInset);
    EXPECT_EQ(line->GetDashing().Value(), ldLongDashDot);
    EXPECT_EQ(line->GetJoin().Value(), ljMiter);
    // The limit is a percentage in thousandths, so 800000 / 100000 = 8.
    EXPECT_EQ(line->GetMiterLimit().Value(), 8);
    EXPECT_EQ(line->GetHeadArrow().Value(), TLineArrow::Create(2, 2, 0));
    // An empty tailEnd sets the arrow to its default. The property then has a value, which is not
    // the same as a line without any tailEnd.
    EXPECT_EQ(line->GetTailArrow().Value(), TLineArrow::Default());
    // The one entry is custDash, kept as XML, and the preset dash read before it stays in force.
    ASSERT_EQ(line->GetExtraXml().size(), 1u);

    std::unique_ptr<TEffectList> effects;
    OnFragment(std::string("<a:effectLst") + Ns + R"(><a:outerShdw blurRad="40000" dist="23000" dir="5400000" rotWithShape="0">
        <a:srgbClr val="000000"><a:alpha val="35000"/></a:srgbClr></a:outerShdw><a:prstShdw prst="shdw20"/>
        <a:reflection/><a:softEdge rad="100"/><a:fillOverlay blend="screen"/></a:effectLst>)",
               [&](TXlsxDrawingLoader& l, TOpenXmlReader&) { effects = l.ReadEffectList(); });
    ASSERT_NE(effects, nullptr);
    // Each kind of effect has its own slot, so an effect is found by its kind and not by its place
    // in the list.
    const auto& shadow = dynamic_cast<const TOuterShadowEffect&>(*effects->Slots[TEffectList::OuterShadow]);
    // Lengths stay in file units, while the direction is turned into degrees: 5400000 / 60000 =
    // 90.
    EXPECT_EQ(shadow.BlurRadius, 40000);
    EXPECT_EQ(shadow.Direction, 90);
    // The XML has no algn attribute, so this is the default alignment of an outer shadow.
    EXPECT_EQ(shadow.Alignment, raBottom);
    EXPECT_FALSE(shadow.RotateWithShape);
    // The preset is stored counting from zero, so shdw20 becomes 19.
    EXPECT_EQ(dynamic_cast<const TPresetShadowEffect&>(*effects->Slots[TEffectList::PresetShadow]).Preset, 19);
    // A reflection without attributes still gets a fade direction of 90 and not 0.
    EXPECT_EQ(dynamic_cast<const TReflectionEffect&>(*effects->Slots[TEffectList::Reflection]).FadeDirection, 90);
    EXPECT_EQ(effects->Slots[TEffectList::FillOverlay], nullptr); // no fill read
    // An empty effect list reads as null, so callers have to test the pointer before they look at
    // the slots.
    OnFragment(std::string("<a:effectLst") + Ns + "/>",
               [&](TXlsxDrawingLoader& l, TOpenXmlReader&) { EXPECT_EQ(l.ReadEffectList(), nullptr); });
}

// ---- theme documents ----

std::string ThemeXml(const std::string& colors, const std::string& fonts = "", const std::string& format = "") {
    // The fonts text lands inside majorFont, after its latin element, and the format text inside
    // fmtScheme; both are empty by default. The minor font is fixed, and objectDefaults is present
    // in every theme built here.
    return std::string("<a:theme") + Ns + R"( name="T"><a:themeElements><a:clrScheme name="C">)" + colors +
           R"(</a:clrScheme><a:fontScheme name="F"><a:majorFont><a:latin typeface="Major"/>)" + fonts +
           R"(</a:majorFont><a:minorFont><a:latin typeface="Minor"/></a:minorFont></a:fontScheme>)" +
           R"(<a:fmtScheme name="S">)" + format + R"(</a:fmtScheme></a:themeElements><a:objectDefaults/></a:theme>)";
}

TEST(ThemePart, EdgeCases) {
    const TThemeRecord r = ThemeOf(ThemeXml(
        R"(<a:dk1><a:srgbClr val="111111"/></a:dk1><a:lt1><a:srgbClr val="EEEEEE"/></a:lt1>)"
        R"(<a:extLst><a:ext uri="{X}"/></a:extLst>)",
        R"(<a:font script="Jpan" typeface="J1"/><a:font script="Hang" typeface="H"/><a:font script="Jpan" typeface="J2"/><a:other/>)"));
    const TThemeColorScheme& colors = r.Theme->GetElements().GetColorScheme();
    EXPECT_EQ(r.Theme->GetName(), u"T");
    EXPECT_EQ(colors.GetName(), u"C");
    // Slots do not follow the order of the XML: dk1 comes first in the document but is slot 1, and
    // lt1 is slot 0.
    EXPECT_EQ(colors.GetColor(1), TDrawingColor::FromRgb(0x11, 0x11, 0x11));
    EXPECT_EQ(colors.GetColor(0), TDrawingColor::FromRgb(0xEE, 0xEE, 0xEE));
    // The remaining ten slots are missing from the scheme and take the default colour of their
    // slot.
    for (int32_t slot = 2; slot < 12; ++slot) EXPECT_EQ(colors.GetColor(slot), TThemeColorScheme::DefaultColor(slot));
    ASSERT_NE(r.Fragments[TThemeRecord::flColorScheme], nullptr);
    // Position 0 means that the stored text begins with the extLst tag itself, without any
    // wrapper.
    EXPECT_EQ(U8(r.Fragments[TThemeRecord::flColorScheme]->Items(0).Xml()).find("<a:extLst"), 0u);
    ASSERT_NE(r.Fragments[TThemeRecord::flTheme], nullptr); // objectDefaults
    // Comes from the a:other element, which is neither a typeface nor a script font and is kept as
    // a fragment of the major font.
    ASSERT_NE(r.Fragments[TThemeRecord::flMajorFont], nullptr);
    const TThemeFont& major = r.Theme->GetElements().GetFontScheme().GetMajorFont();
    EXPECT_EQ(major.Latin.Typeface, u"Major");
    // Jpan occurs twice. It keeps the place of its first mention and takes the typeface of the
    // last, J2, so the list holds no duplicates.
    EXPECT_EQ(major.GetScripts(), (std::vector<std::u16string>{u"Jpan", u"Hang"}));
    EXPECT_EQ(major.GetScriptFont(u"Jpan"), u"J2");
    EXPECT_EQ(r.Theme->GetElements().GetFormatScheme().GetName(), u"S");
    // An empty format scheme stays empty and is not filled with the three default styles, unlike
    // missing colours, which do get defaults.
    EXPECT_EQ(r.Theme->GetElements().GetFormatScheme().GetFillStyles().Count(), 0);
}

TEST(ThemePart, BuiltInThemeEqualsTheModelDefaults) {
    // The result is not used. The call makes sure the factory exists before TryGetBuiltInTheme,
    // which is not handed one, has to supply a theme.
    XlsxRecordLoaderFactory();
    for (int32_t version : {124226, 153222, 164011, 166925}) {
        TThemeRecord r;
        ASSERT_TRUE(TThemeRecord::TryGetBuiltInTheme(version, r)) << version;
        // All four numbers give a theme equal to the model defaults, but each record keeps the
        // version it was asked for.
        EXPECT_EQ(r.Version(), version);
        const TThemeElements& e = r.Theme->GetElements();
        EXPECT_TRUE(e.GetColorScheme().IsDefault());
        EXPECT_TRUE(e.GetFontScheme().GetMajorFont().Equals(DefaultMajorFont().get()));
        EXPECT_TRUE(e.GetFontScheme().GetMinorFont().Equals(DefaultMinorFont().get()));
        EXPECT_EQ(e.GetFontScheme().GetName(), u"Office");
        const TThemeFormatScheme& f = e.GetFormatScheme();
        EXPECT_TRUE(f.IsDefault());
        // The counts are asserted before the loop because it reads index 0 to 2 of each list.
        ASSERT_EQ(f.GetFillStyles().Count(), 3);
        ASSERT_EQ(f.GetBackgroundFillStyles().Count(), 3);
        ASSERT_EQ(f.GetLineStyles().Count(), 3);
        for (int32_t i = 0; i < 3; ++i) {
            EXPECT_TRUE(FillEquals(f.GetFillStyles().Get(i), DefaultFillStyle(i))) << i;
            EXPECT_TRUE(FillEquals(f.GetBackgroundFillStyles().Get(i), DefaultBackgroundFillStyle(i))) << i;
            EXPECT_TRUE(f.GetLineStyles().Get(i)->Equals(DefaultLineStyle(i).get())) << i;
        }
        EXPECT_EQ(f.GetEffectStyles().Count(), 3);
        EXPECT_EQ(r.Theme->GetName(), u"Office Theme");
    }
    TThemeRecord none;
    EXPECT_FALSE(TThemeRecord::TryGetBuiltInTheme(99, none));
    // A copy is deep: changing it leaves the built-in theme alone.
    TThemeRecord a, b;
    TThemeRecord::TryGetBuiltInTheme(124226, a);
    // Slot 4 is accent1. The second record is fetched after this change, so a colour scheme shared
    // between the copies would show up in it as no longer default.
    a.Theme->GetElements().GetColorScheme().SetColor(4, TDrawingColor::FromRgb(1, 2, 3));
    TThemeRecord::TryGetBuiltInTheme(124226, b);
    EXPECT_TRUE(b.Theme->GetElements().GetColorScheme().IsDefault());
}

// ---- THEME records ----

std::string PackageOf(const std::string& themeXml) {
    const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    // The theme is reached in two steps: the package relationships lead to themeManager.xml, and
    // the relationships of that part lead to theme1.xml. The second target is relative to the
    // folder of themeManager.xml, so the entries must keep these paths.
    return test::BuildZip({
        {"[Content_Types].xml",
         R"(<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
         R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
         R"(<Default Extension="xml" ContentType="application/xml"/></Types>)"},
        {"_rels/.rels", R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
                        R"(<Relationship Id="rId1" Type=")" + rel +
                            R"(officeDocument" Target="theme/theme/themeManager.xml"/></Relationships>)"},
        {"theme/theme/themeManager.xml", std::string("<a:themeManager") + Ns + "/>"},
        {"theme/theme/_rels/themeManager.xml.rels",
         R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
         R"(<Relationship Id="rId1" Type=")" + rel + R"(theme" Target="theme1.xml"/></Relationships>)"},
        {"theme/theme/theme1.xml", themeXml},
    });
}

std::vector<uint8_t> ThemeBody(uint32_t version, const std::string& package) {
    // The body is a 12-byte header, the version in 4 bytes, then the package. With an empty
    // package it is therefore exactly 16 bytes long, the size the tests below speak of.
    std::vector<uint8_t> b = {0x96, 0x08, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // The version is written with its lowest byte first: 124226 is 0x0001E542 and becomes 42 E5 01
    // 00.
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(version >> (8 * i)));
    b.insert(b.end(), package.begin(), package.end());
    return b;
}

// Builds a linked list in which each record owns the next through Continue, so holding the first
// keeps the whole chain alive. No pieces give a null pointer, meaning no continuation.
TRecordPtr<TContinueRecord> Chain(const std::vector<std::string>& pieces) {
    TRecordPtr<TContinueRecord> first;
    TContinueRecord* last = nullptr;
    for (const auto& p : pieces) {
        // Every piece carries its own 12-byte header, whose first two bytes repeat the record
        // number 0x087F, low byte first. A loader has to skip these 12 bytes when it joins the
        // pieces.
        std::vector<uint8_t> d = {0x7F, 0x08, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        d.insert(d.end(), p.begin(), p.end());
        auto link = MakeRecord<TContinueRecord>(0x087F, std::move(d));
        // Taken before link is moved from, since link is empty afterwards. The record itself does
        // not move, so the raw pointer remains good for attaching the next piece.
        TContinueRecord* raw = link.get();
        if (last)
            last->Continue = std::move(link);
        else
            first = std::move(link);
        last = raw;
    }
    return first;
}

TEST(ThemeRecord, EdgeCases) {
    TBaseXlsxRecordLoaderFactory* f = &XlsxRecordLoaderFactory();
    const std::string package = PackageOf(ThemeXml(R"(<a:accent1><a:srgbClr val="123456"/></a:accent1>)"));
    const TDrawingColor own = TDrawingColor::FromRgb(0x12, 0x34, 0x56);
    // Slot 4 holds accent1, the one colour the package sets. It tells the theme of the package
    // apart from a built-in or new one.
    auto accent1 = [](const TThemeRecord& r) { return r.Theme->GetElements().GetColorScheme().GetColor(4); };

    // 16 bytes naming 124226: the built-in theme, the bytes not kept.
    const TThemeRecord builtIn = TThemeRecord::LoadFromRecord(ThemeBody(124226, ""), nullptr, f);
    EXPECT_EQ(builtIn.Version(), 124226);
    EXPECT_TRUE(builtIn.Data.empty());
    // Three fill styles are the sign of the built-in theme here, because the package of this test
    // has an empty format scheme.
    EXPECT_EQ(builtIn.Theme->GetElements().GetFormatScheme().GetFillStyles().Count(), 3);
    // 124226 with a package still gives the built-in theme.
    EXPECT_EQ(accent1(TThemeRecord::LoadFromRecord(ThemeBody(124226, package), nullptr, f)),
              TThemeColorScheme::DefaultColor(4));
    // 16 bytes with version 0: a new theme of version 0 keeping the 16 bytes.
    const TThemeRecord zero = TThemeRecord::LoadFromRecord(ThemeBody(0, ""), nullptr, f);
    EXPECT_EQ(zero.Version(), 0);
    // 12 header bytes and 4 version bytes, kept although no package follows them.
    EXPECT_EQ(zero.Data.size(), 16u);
    // The stand-in versions and unknown versions read a package they carry, and keep the version;
    // the package may run on in CONTINUEFRT records.
    for (uint32_t version : {153222u, 99u, 0u}) {
        // Splits the package in three: one part in the THEME record and two in the chain. The last
        // piece runs to the end and takes up the remainder, so 1000 bytes would split into 333,
        // 333 and 334.
        const size_t cut = package.size() / 3;
        // Kept in a variable because the load receives a plain pointer to the first record, which
        // must stay alive until the call returns.
        const auto chain = Chain({package.substr(cut, cut), package.substr(2 * cut)});
        const TThemeRecord r = TThemeRecord::LoadFromRecord(ThemeBody(version, package.substr(0, cut)), chain.get(), f);
        EXPECT_EQ(r.Version(), int32_t(version));
        EXPECT_EQ(accent1(r), own) << version;
        // The joined data holds the 16 bytes of the first record and the whole package. The two
        // 12-byte continuation headers are not part of it.
        EXPECT_EQ(r.Data.size(), 16 + package.size());
        EXPECT_EQ(r.Theme->GetName(), u"T");
    }
    // 153222 without a package: the stand-in built-in theme.
    EXPECT_EQ(TThemeRecord::LoadFromRecord(ThemeBody(153222, ""), nullptr, f).Version(), 153222);
    // 10 bytes: version 0.
    EXPECT_EQ(TThemeRecord::LoadFromRecord(std::vector<uint8_t>(10, 0xFF), nullptr, f).Version(), 0);
    // A damaged package: a new theme with the version and no data, reported.
    {
        // The log lives in its own block, so the handler is removed before the checks that follow.
        TTraceLog log;
        std::string damaged = package;
        // A zip file keeps its directory at the end, so cutting off the second half leaves a
        // package that cannot be opened.
        damaged.resize(damaged.size() / 2);
        const TThemeRecord r = TThemeRecord::LoadFromRecord(ThemeBody(99, damaged), nullptr, f);
        EXPECT_EQ(r.Version(), 99);
        // The unreadable bytes are dropped, whereas the version 0 record above keeps its 16 bytes.
        EXPECT_TRUE(r.Data.empty());
        EXPECT_TRUE(r.Theme->GetElements().GetColorScheme().IsDefault());
        EXPECT_EQ(log.Reports.size(), 1u);
    }
    // Written back: one CONTINUEFRT header for every 8211 bytes past the first 8223.
    TThemeRecord sized;
    sized.Data.assign(8223, 0);
    // 8223 bytes just fit in one record, plus its 4-byte record header: 8227.
    EXPECT_EQ(sized.TotalSize(), 8227);
    sized.Data.resize(8224);
    // One byte more needs a continuation, which adds a 4-byte record header and a 12-byte header
    // of its own, 16 in all. Those 12 bytes are also why a continuation has room for 8211 data
    // bytes and not 8223.
    EXPECT_EQ(sized.TotalSize(), 8224 + 4 + 16);
    sized.Data.resize(8223 + 2 * 8211 + 1);
    // Two full continuations and one extra byte need a third: 24646 data bytes + 4 + 48 = 24698.
    EXPECT_EQ(sized.TotalSize(), int64_t(sized.Data.size()) + 4 + 3 * 16);
    // Marking the record as modified discards the stored bytes, which would no longer match a
    // changed theme.
    sized.MarkModified();
    EXPECT_EQ(sized.Version(), 0);
    EXPECT_TRUE(sized.Data.empty());
    // A continuation piece shorter than its 12-byte header ends the load.
    auto shortPiece = MakeRecord<TContinueRecord>(0x087F, std::vector<uint8_t>(11, 0));
    EXPECT_EQ(test::RaisedError([&] { TThemeRecord::LoadFromRecord(ThemeBody(0, "x"), shortPiece.get(), f); }),
              "adapter 4");
}

// The hooks through which code outside the xlsx loader has XML read.
TEST(XlsxRecordLoaderHooks, DxfsAndPendingReferences) {
    const std::string xml = R"(<dxfs xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
                            R"(<dxf><font><b/></font></dxf><dxf><numFmt numFmtId="200" formatCode="0.0"/></dxf></dxfs>)";
    TMemoryStream stream(TBytes(xml.begin(), xml.end()));
    auto reader = TOpenXmlReader::CreateOpenXmlStreamReader(stream, false);
    TXlsFile file;
    // The loader is made while the reader still stands before the root. The reader must then be
    // moved onto the dxfs element before ReadDxfs is called.
    std::unique_ptr<TBaseXlsxRecordLoader> loader = file.CreateXlsxRecordLoader(*reader);
    ASSERT_TRUE(reader->NextTag());
    TDXFRecordList dxfs;
    loader->ReadDxfs(dxfs);
    EXPECT_EQ(dxfs.Count(), 2);
    // Reading these two formats leaves no references waiting to be resolved later.
    EXPECT_EQ(loader->GetPendingStructRefs().Count(), 0);
}

// ---- the workbook's answers ----

TEST(WorkbookTheme, ColorsAndFontsComeFromTheTheme) {
    TXlsFile file;
    // Without a theme of its own: dark 1 is the window text colour, light 1 the window colour.
    EXPECT_EQ(file.GetThemeColor(1).ToUIColor(&file), TUIColor::FromRgb(0, 0, 0));
    EXPECT_EQ(file.GetThemeColor(0).ToUIColor(&file), TUIColor::FromRgb(255, 255, 255));
    // Indexes 256 to 259 are a second set of names for slots 0 to 3, the same numbering that makes
    // tx2 read as 259.
    for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(file.GetThemeColor(256 + i), file.GetThemeColor(i));
    // The slots run from 0 to 11, so 12 is the first index out of range.
    EXPECT_EQ(test::RaisedError([&] { file.GetThemeColor(12); }), "core 165");
    // Font 1 is the minor font and font 2 the major one. Any mix-up would show, since their
    // default typefaces differ, and 3 gives null instead of an error.
    EXPECT_EQ(file.GetThemeFont(1)->Latin.Typeface, u"Calibri");
    EXPECT_EQ(file.GetThemeFont(2)->Latin.Typeface, u"Cambria");
    EXPECT_EQ(file.GetThemeFont(3), nullptr);
    // The name +mj-lt stands for the Latin typeface of the major font, so it resolves to the same
    // name as font 2.
    EXPECT_EQ(ResolveThemeFontName(u"+mj-lt", &file), u"Cambria");

    // A slot that names another theme colour is stored as read and fails when resolved.
    *file.Workbook().Globals().Theme = ThemeOf(ThemeXml(
        R"(<a:dk1><a:schemeClr val="lt1"/></a:dk1><a:accent1><a:srgbClr val="4080C0"><a:lumMod val="50000"/></a:srgbClr></a:accent1>)"));
    // 257 leads to slot 1, dk1, which the new theme defines as the scheme colour lt1. Loading that
    // theme raised nothing; the error comes from asking for the final colour.
    EXPECT_EQ(test::RaisedError([&] { TDrawingColor::FromTheme(257).ToUIColor(&file); }), "core 0");
    // lumMod 50000 halves the luminance, which here halves each channel: 40, 80, C0 become 20, 40,
    // 60.
    EXPECT_EQ(TExcelColor::FromTheme(4).ToUIColor(&file), TUIColor::FromRgb(0x20, 0x40, 0x60));
    EXPECT_EQ(file.GetThemeFont(2)->Latin.Typeface, u"Major");
}

// Every script typeface of the themes read from the corpus files equals the independent reading.
TEST(WorkbookTheme, CorpusScriptFontsMatchTheOracle) {
    // Has to come before the directory walk, since a directory_iterator throws when its folder
    // does not exist.
    TABULO_REQUIRE_CORPUS();
    std::vector<std::string> args = {"--scripts"};
    for (const auto& e : std::filesystem::directory_iterator(test::CorpusDir() / "excel" / "files"))
        args.push_back(e.path().string());
    // The script gets all the paths in a single run and prints one line for each script font, with
    // file name, role, script and typeface separated by tabs.
    std::istringstream lines(test::RunPython("tools/theme_oracle.py", args));
    // Workbooks are kept by file name, because one file appears on many lines and would otherwise
    // be opened again for each of them.
    std::map<std::string, std::unique_ptr<TXlsFile>> files;
    std::string line;
    int32_t compared = 0, equal = 0;
    std::set<std::string> names;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string name, role, script, typeface;
        std::getline(fields, name, '\t');
        std::getline(fields, role, '\t');
        std::getline(fields, script, '\t');
        // The last field is read to the end of the line, without a tab as delimiter.
        std::getline(fields, typeface);
        // The first mention of a name inserts a null pointer. Because file is a reference into the
        // map, the assignment below fills that entry for later lines.
        auto& file = files[name];
        if (!file) {
            file = std::make_unique<TXlsFile>();
            // The name is joined to the corpus folder again, so the script must print bare file
            // names and not the full paths it was given.
            file->OpenFile(test::CorpusDir() / "excel" / "files" / name, TWorkbookFileFormat::Automatic);
        }
        ++compared;
        names.insert(name);
        // Any role other than major is taken as the minor font, which has number 1.
        const std::u16string ours = file->GetThemeFont(role == "major" ? 2 : 1)->GetScriptFont(U16(script));
        // A mismatch is recorded without ending the test, so one run lists every difference and
        // still prints the totals.
        if (U8(ours) == typeface)
            ++equal;
        else
            ADD_FAILURE() << name << " " << role << " " << script << ": ours " << U8(ours) << ", theirs " << typeface;
    }
    std::cout << "script typefaces: " << equal << " of " << compared << " equal, " << names.size() << " files\n";
    // Without this check the test would pass with nothing compared if the script printed no lines.
    EXPECT_GT(compared, 0);
}

} // namespace
} // namespace tabulo
