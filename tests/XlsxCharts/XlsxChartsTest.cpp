// Package charts: the chart object model (its defaults, deep copies and ownership), the chart part
// reader with its defaults and fallbacks, charts in sheet drawings and on chart sheets.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/Streams.h"
#include "Source/Core/Foundation/Trace.h"
#include "Source/Core/Formulas/ParsedTokenList.h"
#include "Source/XlsAdapter/Charts/ChartDef.h"
#include "Source/XlsAdapter/Charts/ChartSummary.h"
#include "Source/XlsAdapter/Charts/XlsxChartModel.h"
#include "Source/XlsAdapter/Drawing/Drawing.h"
#include "Source/XlsAdapter/Drawing/DrawingFills.h"
#include "Source/XlsAdapter/Drawing/EscherAnchors.h"
#include "Source/XlsAdapter/Drawing/EscherCaches.h"
#include "Source/XlsAdapter/Drawing/EscherClientData.h"
#include "Source/XlsAdapter/Drawing/EscherShapes.h"
#include "Source/XlsAdapter/Drawing/MsObj.h"
#include "Source/XlsAdapter/Model/Sheet.h"
#include "Source/XlsAdapter/Model/SheetViews.h"
#include "Source/XlsAdapter/Model/SheetList.h"
#include "Source/XlsAdapter/Model/Workbook.h"
#include "Source/XlsAdapter/WorkbookFile/XlsFile.h"
#include "Xlsx/ZipBuilder.h"
#include "common/TestUtil.h"

using namespace tabulo;

namespace {

// Ends in a slash because the short type name (chart, drawing, worksheet) is appended to it. RelNs
// is the same text without the slash: it is bound to the r prefix, and namespaces compare as exact
// text, so the two can't replace one another.
const std::string Rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
const std::string RelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const std::string RelsNs = R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";

// Gives one two-cell anchor from column 1, row 2 to column 6, row 12, counted from zero. The
// prefixes xdr, a and r are left undeclared here since the wsDr root in Package binds them; c is
// bound on the chart element itself. The arguments go in unescaped, so they must be valid
// attribute text.
std::string Frame(const std::string& id, const std::string& name, const std::string& rid) {
    return "<xdr:twoCellAnchor><xdr:from><xdr:col>1</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>2</xdr:row>"
           "<xdr:rowOff>0</xdr:rowOff></xdr:from><xdr:to><xdr:col>6</xdr:col><xdr:colOff>0</xdr:colOff>"
           "<xdr:row>12</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:to><xdr:graphicFrame macro=\"\">"
           "<xdr:nvGraphicFramePr><xdr:cNvPr id=\"" + id + "\" name=\"" + name + "\"/><xdr:cNvGraphicFramePr/>"
           "</xdr:nvGraphicFramePr><xdr:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"0\" cy=\"0\"/></xdr:xfrm>"
           "<a:graphic><a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/chart\">"
           "<c:chart xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\" r:id=\"" + rid + "\"/>"
           "</a:graphicData></a:graphic></xdr:graphicFrame><xdr:clientData/></xdr:twoCellAnchor>";
}

// A one-sheet package whose drawing holds one chart frame per chart part body given (the content
// of chartSpace), and optionally a user-shapes part for the first chart; the sheet is a chart
// sheet when chartSheet.
std::string Package(const std::vector<std::string>& charts, const std::string& userShapes = "",
                    bool chartSheet = false) {
    // The order of these six matters: the chart-sheet branch replaces entries 3 and 4 and renames
    // entry 5 by index, so a part inserted before them would make it change the wrong ones.
    std::vector<test::TTestEntry> entries = {
        {"[Content_Types].xml",
         R"(<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
         R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
         R"(<Default Extension="xml" ContentType="application/xml"/>)"
         R"(<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/></Types>)"},
        {"_rels/.rels", RelsNs + R"(<Relationship Id="rId1" Type=")" + Rel +
                            R"(officeDocument" Target="xl/workbook.xml"/></Relationships>)"},
        {"xl/workbook.xml", R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r=")" +
                                RelNs + R"("><sheets><sheet name="S" sheetId="1" r:id="rId1"/></sheets></workbook>)"},
        {"xl/_rels/workbook.xml.rels",
         RelsNs + R"(<Relationship Id="rId1" Type=")" + Rel + R"(worksheet" Target="worksheets/sheet1.xml"/></Relationships>)"},
        {"xl/worksheets/sheet1.xml",
         R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r=")" + RelNs +
             R"("><sheetData><row r="1"><c r="A1"><v>1</v></c></row></sheetData><drawing r:id="rId1"/></worksheet>)"},
        {"xl/worksheets/_rels/sheet1.xml.rels",
         RelsNs + R"(<Relationship Id="rId1" Type=")" + Rel + R"(drawing" Target="../drawings/drawing1.xml"/></Relationships>)"},
    };
    // Turns the worksheet into a chart sheet: the workbook relationship gets the chartsheet type
    // and the sheet part its own root element. The zoom of 84 is what UserShapesOnAChartSheet
    // reads back.
    if (chartSheet) {
        entries[3] = {"xl/_rels/workbook.xml.rels", RelsNs + R"(<Relationship Id="rId1" Type=")" + Rel +
                                                        R"(chartsheet" Target="chartsheets/sheet1.xml"/></Relationships>)"};
        entries[4] = {"xl/chartsheets/sheet1.xml",
                      R"(<chartsheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r=")" +
                          RelNs + R"("><sheetViews><sheetView zoomScale="84" workbookViewId="0"/></sheetViews>)"
                                  R"(<drawing r:id="rId1"/></chartsheet>)"};
        // Just the name moves; the target ../drawings/drawing1.xml still resolves, as chartsheets
        // and worksheets are folders at the same depth.
        entries[5].Name = "xl/chartsheets/_rels/sheet1.xml.rels";
    }
    std::string frames, rels = RelsNs;
    // Parts and relationships count from 1, drawing object ids from 2. So i = 0 gives id 2, an
    // empty name, rId1 and chart1.xml, and i = 1 gives id 3, Named 2, rId2 and chart2.xml.
    // ChartsInADrawing needs the empty first name to see the default one.
    for (size_t i = 0; i < charts.size(); ++i) {
        const std::string n = std::to_string(i + 1);
        frames += Frame(std::to_string(i + 2), i == 0 ? "" : "Named " + n, "rId" + n);
        rels += R"(<Relationship Id="rId)" + n + R"(" Type=")" + Rel + R"(chart" Target="../charts/chart)" + n + R"(.xml"/>)";
        // The root binds c, a, r, mc and c14, so a chart body may use these prefixes freely.
        // Another one, such as c15 in the leader-lines case, has to be declared inside the body.
        entries.push_back({"xl/charts/chart" + n + ".xml",
                           R"(<?xml version="1.0"?><c:chartSpace xmlns:c="http://schemas.openxmlformats.org/drawingml/2006/chart" )"
                           R"(xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" xmlns:r=")" + RelNs +
                               R"(" xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006" )"
                               R"(xmlns:c14="http://schemas.microsoft.com/office/drawing/2007/8/2/chart">)" +
                               charts[i] + "</c:chartSpace>"});
    }
    entries.push_back({"xl/drawings/drawing1.xml",
                       R"(<xdr:wsDr xmlns:xdr="http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing" )"
                       R"(xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" xmlns:r=")" + RelNs + R"(">)" +
                           frames + "</xdr:wsDr>"});
    entries.push_back({"xl/drawings/_rels/drawing1.xml.rels", rels + "</Relationships>"});
    // The relationship belongs to chart1.xml, so the first chart's body must also hold a
    // userShapes element with r:id rId1; passing the text alone doesn't link it.
    if (!userShapes.empty()) {
        entries.push_back({"xl/charts/_rels/chart1.xml.rels",
                           RelsNs + R"(<Relationship Id="rId1" Type=")" + Rel +
                               R"(chartUserShapes" Target="../drawings/drawing9.xml"/></Relationships>)"});
        entries.push_back({"xl/drawings/drawing9.xml",
                           R"(<c:userShapes xmlns:c="http://schemas.openxmlformats.org/drawingml/2006/chart" )"
                           R"(xmlns:cdr="http://schemas.openxmlformats.org/drawingml/2006/chartDrawing" )"
                           R"(xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main">)" +
                               userShapes + "</c:userShapes>"});
    }
    return test::BuildZip(entries);
}

// Owns the workbook. The references and pointers its methods hand out lead into File, so the
// TLoaded must stay alive while they are used.
struct TLoaded {
    TXlsFile File;
    TSheet& Sheet() { return *File.Workbook().Sheets().GetSheet(0); }
    // The chart sections of the sheet's drawing objects, in drawing order, with their objects.
    std::vector<TMsObj*> ChartObjects() {
        std::vector<TMsObj*> out;
        for (const TDrawingClient& c : DrawingClients(Sheet().Drawing.get()))
            if (auto* o = dynamic_cast<TMsObj*>(c.Record->ClientData.get()); o && o->GetChart()) out.push_back(o);
        return out;
    }
    TXlsxChartSpace& Space(size_t i = 0) { return *ChartObjects().at(i)->GetChart()->ChartDef->ChartSpace; }
};

// Runs a built package through Open from memory, with no file on disk. The stream is a local and
// is gone when the workbook is returned, so the tests work on what Open took in.
std::unique_ptr<TLoaded> Load(const std::vector<std::string>& charts, const std::string& userShapes = "",
                              bool chartSheet = false) {
    auto loaded = std::make_unique<TLoaded>();
    const std::string package = Package(charts, userShapes, chartSheet);
    TMemoryStream stream(std::vector<uint8_t>(package.begin(), package.end()));
    loaded->File.Open(stream);
    return loaded;
}

// A chart with one plot area holding the given groups and axes.
std::string Plot(const std::string& content) { return "<c:chart><c:plotArea>" + content + "</c:plotArea></c:chart>"; }

// Follows Chart and PlotArea without a check. Cases that expect either to be missing, such as the
// self-closing pieces, look at the chart space directly.
const TXlsxChartPlotArea& PlotOf(TXlsxChartSpace& s) { return *s.Chart->PlotArea; }

// The cast to a reference makes the type part of the test: a group of another class throws
// std::bad_cast. AxisOf and SeriesOf cast the same way. Groups and axes are counted apart, so the
// first axis after three groups is still axis 0.
template <class T> const T& GroupOf(TXlsxChartSpace& s, size_t i = 0) {
    return dynamic_cast<const T&>(*PlotOf(s).ChartGroups.at(i));
}

template <class T> const T& AxisOf(TXlsxChartSpace& s, size_t i = 0) {
    return dynamic_cast<const T&>(*PlotOf(s).Axes.at(i));
}

template <class T> const T& SeriesOf(TXlsxChartSpace& s, size_t group = 0, int32_t i = 0) {
    return dynamic_cast<const T&>(*PlotOf(s).ChartGroups.at(group)->GetSeries(i));
}

// The point count says 4 whatever points are passed in; callers give four, one or none.
std::string NumCache(const std::string& points) {
    return "<c:numRef><c:f>S!$A$1:$A$3</c:f><c:numCache><c:formatCode>General</c:formatCode><c:ptCount val=\"4\"/>" +
           points + "</c:numCache></c:numRef>";
}

} // namespace

// Pins what the constructors set, before a reader has touched the objects. DefaultsAndFallbacks
// expects many of the same numbers for elements that are missing or have no value, such as the gap
// width of 1.5 and the hole size of 0.1, so both tests need a look when a default changes.
TEST(XlsxChartModel, Defaults) {
    TXlsxChartMarker marker;
    EXPECT_TRUE(marker.SymbolAuto);
    EXPECT_EQ(marker.Symbol, 0);
    EXPECT_EQ(marker.Size, 0);
    // The label offset is a ratio, 1.0 being 100 percent, and its default depends on the axis
    // class: 1.0 for dates, 0.0 for categories.
    EXPECT_EQ(TXlsxChartDateAxis().LblOffset, 1.0);
    EXPECT_EQ(TXlsxChartCategoryAxis().LblOffset, 0.0);
    EXPECT_EQ(TXlsxChartView3D().Perspective, 30);
    EXPECT_EQ(TXlsxChartLegend().LegendPos, 3);
    const TXlsxChartValueAxis axis;
    EXPECT_EQ(axis.MajorTickMark, 2);
    EXPECT_EQ(axis.MinorTickMark, 0);
    EXPECT_EQ(axis.TickLblPos, 3);
    EXPECT_EQ(axis.AxisType, TChartAxisType::Value);
    const TXlsxChartTrendline trend;
    EXPECT_EQ(trend.TrendlineType, 1);
    EXPECT_EQ(trend.Order, 2);
    EXPECT_EQ(trend.Period, 2);
    EXPECT_TRUE(trend.Intercept.IsNull());
    const TXlsxBarChart bar;
    EXPECT_EQ(bar.BarDir, 1);
    EXPECT_EQ(bar.GapWidth, 1.5);
    EXPECT_EQ(bar.ChartType, XlsxChartType::Bar);
    EXPECT_EQ(TXlsxScatterChart().ScatterStyle, 3);
    EXPECT_EQ(TXlsxOfPieChart().SecondPieSize, 0.75);
    EXPECT_EQ(TXlsxBubbleChart().BubbleScale, 1.0);
    EXPECT_EQ(TXlsxDoughnutChart().HoleSize, 0.1);
    EXPECT_EQ(TXlsxChartUpDownBars().GapWidth, 1.5);
    EXPECT_EQ(TXlsxChartErrBars().ErrValType, 1);
    // A group without series has no list: nothing to count and nothing to delete.
    TXlsxPieChart pie;
    EXPECT_EQ(pie.SeriesCount(), 0);
    pie.DeleteSeries(0);
    EXPECT_FALSE(pie.Ser);

    // Both layout settings are nullable and start unset. Asking for the value must throw, and the
    // message names the nullable type, so each is checked for its own text. FAIL is reached when
    // nothing was thrown.
    const TXlsxChartManualLayout layout;
    try {
        (void)layout.XMode.Value();
        FAIL() << "an unset mode has no value";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), u"Invalid operation, NullableTXlsxChartLayoutMode has no value");
    }
    try {
        (void)layout.LayoutTarget.Value();
        FAIL() << "an unset target has no value";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), u"Invalid operation, NullableTXlsxChartLayoutTarget has no value");
    }
}

// Builds a small tree by hand with the awkward parts in it: unsorted points, an empty error-bar
// slot, a back pointer and a pointer into a drawing. The original is destroyed before the copy is
// read, so anything still shared would by then be freed memory.
TEST(XlsxChartModel, CloneCopiesTheTreeAndTheExtensionCopyOwnsNothing) {
    TTbuChart section(nullptr, TSheet::NewSheetId());
    auto space = std::make_unique<TXlsxChartSpace>();
    // A plain back pointer to a section on the stack. It isn't part of the tree, and the copy
    // comes back with null here.
    space->ChartSection = &section;
    space->Style = 7;
    space->ExtLst.Add(MakeRecord<TFutureStorageRecord>(u"<c:extLst/>"));
    space->Chart = std::make_unique<TXlsxChartChartRecord>();
    auto& plot = space->Chart->PlotArea.Ensure();
    auto& group = static_cast<TXlsxLineChart&>(*plot.ChartGroups.emplace_back(std::make_unique<TXlsxLineChart>()));
    group.AxId = {1, 2};
    auto& ser = group.AddSeries();
    ser.Val = std::make_unique<TXlsxChartNumDataSource>();
    ser.Val->Kind = 1;
    auto& ref = ser.Val->Ref.Ensure();
    ref.F = std::make_unique<TXlsxChartFormulaRecord>();
    auto& cache = ref.NumCache.Ensure();
    std::vector<TXlsxChartNumVal> points;
    // Added as 2, 0, 1 with values 20, 0 and 10, then a text point at index 5. The copy has to
    // show them by index, so its third point is index 2 with 20 and its fourth the text, which
    // also brings its format 0.0.
    for (int64_t idx : {2, 0, 1}) points.emplace_back(idx, TCellValue(static_cast<double>(idx * 10)), u"");
    points.emplace_back(5, TCellValue(u"text"), u"0.0");
    cache.SetPoints(std::move(points));
    ser.ErrBars.emplace_back(std::make_unique<TXlsxChartErrBars>());
    // A null slot is legal: the reader leaves one for an empty errBars element. The copy must keep
    // it, since dropping it would change the count and the place of later slots.
    ser.ErrBars.emplace_back(nullptr);
    plot.Axes.emplace_back(std::make_unique<TXlsxChartDateAxis>());
    space->UserShapes = std::make_unique<TChartShapePropsList>();
    space->UserShapes->Items.emplace_back(std::make_unique<TChartShapeProps>());
    const TEscherRecordHeader header = TEscherRecordHeader::Create(0xF, EscherIds::SpgrContainer, 0);
    // The two containers stand for the shape trees of the original and the copied drawing. They
    // are locals and the user shapes just hold an address, so nothing in the list frees them.
    TEscherContainerRecord originalShapes(header, nullptr, nullptr, nullptr);
    TEscherContainerRecord copiedShapes(header, nullptr, nullptr, nullptr);
    space->UserShapes->Items.emplace_back(std::make_unique<TChartShapeProps>());
    space->UserShapes->Items.back()->Shapes = &originalShapes;

    // Takes the container that the copied user shapes will point to. Passing nullptr, as
    // ShapeAndTextPropertiesAreObjects does, suits a chart without user shapes.
    std::unique_ptr<TXlsxChartSpace> copy = space->CloneTree(&copiedShapes);
    // The copy is whole after the original is gone.
    space.reset();
    EXPECT_EQ(copy->ChartSection, nullptr);
    EXPECT_EQ(copy->Style, 7);
    EXPECT_EQ(copy->ExtLst.Count(), 1);
    const auto& g = dynamic_cast<const TXlsxLineChart&>(*copy->Chart->PlotArea->ChartGroups.at(0));
    EXPECT_EQ(g.AxId, (std::vector<int64_t>{1, 2}));
    const auto& s = dynamic_cast<const TXlsxChartLineSer&>(*g.GetSeries(0));
    const auto& pts = s.Val->Ref->NumCache->Pt;
    ASSERT_EQ(pts.size(), 4u);
    EXPECT_EQ(pts[0].Idx, 0);
    EXPECT_EQ(pts[2].V().Number, 20);
    EXPECT_EQ(pts[3].V().RichText.Value, u"text");
    EXPECT_EQ(pts[3].FormatCode(), u"0.0");
    ASSERT_EQ(s.ErrBars.size(), 2u);
    EXPECT_FALSE(s.ErrBars[1]);
    EXPECT_EQ(copy->Chart->PlotArea->Axes.at(0)->AxisType, TChartAxisType::Date);
    ASSERT_EQ(copy->UserShapes->Count(), 2);
    // The shapes of the copy are those of the copied drawing; an anchor without shape has none.
    EXPECT_EQ((*copy->UserShapes)[0].Shapes, nullptr);
    EXPECT_EQ((*copy->UserShapes)[1].Shapes, &copiedShapes);
    EXPECT_THROW((*copy->UserShapes)[2], EArgumentOutOfRangeException);

    // The object extension's own copy carries no chart tree, so nothing is owned twice.
    std::unique_ptr<TXlsxObjectExtension> shallow = copy->CloneExtension();
    // The copy reports the chart kind without being a TXlsxChartSpace, so code that finds this
    // kind must still test the class before it casts.
    EXPECT_EQ(shallow->Kind, TXlsxChartSpace::ChartExtensionKind);
    EXPECT_EQ(dynamic_cast<TXlsxChartSpace*>(shallow.get()), nullptr);
}

// One workbook per table row: the XML is put into a package and loaded, and the row's lambda looks
// at the resulting tree. Missing, unknown and out-of-range values get rows of their own because
// they can take different ways: a missing element leaves a default, while an unknown text may give
// another number.
TEST(XlsxChartReader, DefaultsAndFallbacks) {
    using TCheck = std::function<void(TXlsxChartSpace&)>;
    struct TCase {
        const char* Label;
        std::string Xml;
        TCheck Check;
    };
    const std::string bar = "<c:barChart><c:axId val=\"1\"/></c:barChart>";
    const TCase cases[] = {
        {"style absent", Plot(""), [](TXlsxChartSpace& s) { EXPECT_EQ(s.Style, 2); }},
        {"style", "<c:style val=\"5\"/>" + Plot(""), [](TXlsxChartSpace& s) { EXPECT_EQ(s.Style, 5); }},
        {"c14 style in markup compatibility",
         "<mc:AlternateContent><mc:Choice Requires=\"c14\"><c14:style val=\"102\"/></mc:Choice>"
         "<mc:Fallback><c:style val=\"2\"/></mc:Fallback></mc:AlternateContent>" + Plot(""),
         [](TXlsxChartSpace& s) { EXPECT_EQ(s.Style, 102); }},
        {"date1904 without val", "<c:date1904/><c:roundedCorners val=\"0\"/>",
         [](TXlsxChartSpace& s) {
             // An on/off element that is present without val counts as true, while a val of 0
             // turns it off. With no chart element in the part the chart space still exists and
             // its Chart stays null.
             EXPECT_TRUE(s.Date1904);
             EXPECT_FALSE(s.RoundedCorners);
             EXPECT_FALSE(s.Chart);
         }},
        {"dispBlanksAs", "<c:chart><c:dispBlanksAs val=\"span\"/></c:chart>",
         [](TXlsxChartSpace& s) { EXPECT_EQ(s.Chart->DispBlanksAs, 2); }},
        {"dispBlanksAs gap", "<c:chart><c:dispBlanksAs val=\"gap\"/></c:chart>",
         [](TXlsxChartSpace& s) { EXPECT_EQ(s.Chart->DispBlanksAs, 0); }},
        {"dispBlanksAs zero", "<c:chart><c:dispBlanksAs val=\"zero\"/></c:chart>",
         [](TXlsxChartSpace& s) { EXPECT_EQ(s.Chart->DispBlanksAs, 1); }},
        {"dispBlanksAs without val", "<c:chart><c:dispBlanksAs/></c:chart>",
         [](TXlsxChartSpace& s) { EXPECT_EQ(s.Chart->DispBlanksAs, 1); }},
        {"bar defaults", Plot(bar),
         [](TXlsxChartSpace& s) {
             const auto& g = GroupOf<TXlsxBarChart>(s);
             EXPECT_EQ(g.BarDir, 1);
             // Grouping is 0 when the element is missing, yet the next row gets 1 for a text the
             // reader doesn't know: missing and unknown aren't the same.
             EXPECT_EQ(g.Grouping, 0);
             EXPECT_EQ(g.GapWidth, 1.5);
         }},
        {"bar settings",
         Plot("<c:barChart><c:barDir val=\"bar\"/><c:grouping val=\"nonsense\"/><c:gapWidth val=\"150\"/>"
              "<c:overlap val=\"-100\"/><c:serLines/><c:serLines/></c:barChart>"),
         [](TXlsxChartSpace& s) {
             const auto& g = GroupOf<TXlsxBarChart>(s);
             EXPECT_EQ(g.BarDir, 0);
             EXPECT_EQ(g.Grouping, 1);
             // 150 in the file is 1.5 here, and the overlap of -100 becomes -1.0 with its sign
             // kept.
             EXPECT_EQ(g.GapWidth, 1.5);
             EXPECT_EQ(g.Overlap, -1.0);
             EXPECT_EQ(g.SerLines.size(), 2u);
         }},
        {"scatter and percentages",
         Plot("<c:scatterChart><c:scatterStyle val=\"nonsense\"/></c:scatterChart><c:doughnutChart><c:holeSize/>"
              "</c:doughnutChart><c:ofPieChart><c:secondPieSize/></c:ofPieChart><c:bubbleChart><c:bubbleScale/>"
              "</c:bubbleChart><c:pieChart/>"),
         [](TXlsxChartSpace& s) {
             // An unknown scatter style falls back to 3, the model's default. The percentage
             // elements below are present without a val, and they too keep the default instead of
             // becoming 0.
             EXPECT_EQ(GroupOf<TXlsxScatterChart>(s, 0).ScatterStyle, 3);
             EXPECT_EQ(GroupOf<TXlsxDoughnutChart>(s, 1).HoleSize, 0.1);
             EXPECT_EQ(GroupOf<TXlsxOfPieChart>(s, 2).SecondPieSize, 0.75);
             EXPECT_EQ(GroupOf<TXlsxBubbleChart>(s, 3).BubbleScale, 1.0);
             EXPECT_FALSE(GroupOf<TXlsxPieChart>(s, 4).Ser);
         }},
        {"legend", "<c:chart><c:legend><c:legendPos val=\"tr\"/><c:legendEntry><c:idx val=\"1\"/><c:delete val=\"1\"/>"
                   "</c:legendEntry></c:legend></c:chart>",
         [](TXlsxChartSpace& s) {
             EXPECT_EQ(s.Chart->Legend->LegendPos, 1);
             ASSERT_EQ(s.Chart->Legend->LegendEntry.size(), 1u);
             EXPECT_TRUE(s.Chart->Legend->LegendEntry[0]->Delete);
             EXPECT_TRUE(s.Chart->Legend->Overlay.IsNull());
         }},
        {"legend without position", "<c:chart><c:legend><c:overlay val=\"0\"/></c:legend></c:chart>",
         [](TXlsxChartSpace& s) { EXPECT_EQ(s.Chart->Legend->LegendPos, 3); }},
        {"axes",
         Plot("<c:valAx><c:axId val=\"7\"/><c:axPos val=\"bottom\"/><c:crossesAt val=\"12.5\"/><c:crosses val=\"max\"/>"
              "<c:dispUnits><c:custUnit val=\"250\"/></c:dispUnits></c:valAx>"
              "<c:valAx><c:axPos val=\"\"/><c:crosses val=\"max\"/><c:crossesAt val=\"5\"/>"
              "<c:dispUnits><c:custUnit val=\"250\"/><c:builtInUnit val=\"millions\"/></c:dispUnits>"
              "<c:scaling><c:max val=\"0\"/></c:scaling></c:valAx>"
              "<c:dateAx><c:baseTimeUnit val=\"weeks\"/><c:majorTimeUnit val=\"weeks\"/><c:lblOffset val=\"100\"/>"
              "</c:dateAx><c:catAx/>"),
         [](TXlsxChartSpace& s) {
             const auto& a = AxisOf<TXlsxChartValueAxis>(s, 0);
             EXPECT_EQ(a.AxId, 7);
             EXPECT_EQ(a.AxPos, 3);
             // This axis has crossesAt before crosses, the next one the other way round. The later
             // element wins and resets the earlier: max leaves CrossesAt at 0 here, and the later
             // crossesAt of 5 turns Crosses to 1 there.
             EXPECT_EQ(a.Crosses, 3);
             EXPECT_EQ(a.CrossesAt, 0);
             // A custom unit alone leaves the built-in one at 0. In the next axis millions follows
             // the custom 250 and clears it, so one of the two is left.
             EXPECT_EQ(a.DispUnits->BuiltInUnit, 0);
             EXPECT_EQ(a.DispUnits->CustUnit, 250);
             EXPECT_FALSE(a.Scaling);
             const auto& b = AxisOf<TXlsxChartValueAxis>(s, 1);
             EXPECT_EQ(b.AxPos, 0);
             EXPECT_EQ(b.Crosses, 1);
             EXPECT_EQ(b.CrossesAt, 5);
             EXPECT_EQ(b.DispUnits->BuiltInUnit, 5);
             EXPECT_EQ(b.DispUnits->CustUnit, 0);
             // A maximum of 0 is a real limit: it must count as set, and the missing minimum as
             // unset.
             EXPECT_TRUE(b.Scaling->Max.HasValue());
             EXPECT_TRUE(b.Scaling->Min.IsNull());
             const auto& d = AxisOf<TXlsxChartDateAxis>(s, 2);
             // Weeks is no unit for a date axis. The base unit then stays unset, but the major
             // unit falls back to days, so the same text gives two results.
             EXPECT_TRUE(d.BaseTimeUnit.IsNull());
             EXPECT_EQ(d.MajorTimeUnit.Value(), DateUnits::Days);
             EXPECT_EQ(d.LblOffset, 1.0);
             const auto& c = AxisOf<TXlsxChartCategoryAxis>(s, 3);
             EXPECT_EQ(c.LblOffset, 0.0);
             EXPECT_EQ(c.MajorTickMark, 2);
             EXPECT_EQ(c.TickLblPos, 3);
         }},
        {"clamps",
         "<c:chart><c:view3D><c:rotX val=\"-120\"/><c:rotY val=\"400\"/><c:perspective val=\"300\"/>"
         "<c:hPercent val=\"150\"/></c:view3D>" +
             std::string("<c:plotArea><c:lineChart><c:ser><c:marker><c:size val=\"0\"/></c:marker>"
                         "<c:trendline><c:trendlineType val=\"poly\"/><c:order val=\"9\"/><c:period val=\"1\"/>"
                         "</c:trendline></c:ser><c:ser><c:marker><c:symbol val=\"circle\"/><c:size val=\"100\"/>"
                         "</c:marker></c:ser><c:ser><c:marker><c:size val=\"1\"/></c:marker></c:ser>"
                         "</c:lineChart></c:plotArea></c:chart>"),
         [](TXlsxChartSpace& s) {
             // Angles and perspective outside their range are pulled to the nearest end: -120 to
             // -90, 400 to 360, 300 to 240. The height of 150 is just turned into the ratio 1.5.
             const auto& v = *s.Chart->View3D;
             EXPECT_EQ(v.RotX, -90);
             EXPECT_EQ(v.RotY, 360);
             EXPECT_EQ(v.Perspective, 240);
             EXPECT_EQ(v.HPercent, 1.5);
             const auto& first = SeriesOf<TXlsxChartLineSer>(s, 0, 0);
             // A marker size of 0 gives 5 and isn't raised to the lower end, whereas 1 becomes 2
             // and 100 becomes 72 in the other two series.
             EXPECT_EQ(first.Marker->Size, 5);
             EXPECT_EQ(first.Trendline->TrendlineType, 4);
             // An order of 9 goes back to the default of 2 rather than to a nearest limit; the
             // period of 1 also ends at 2.
             EXPECT_EQ(first.Trendline->Order, 2);
             EXPECT_EQ(first.Trendline->Period, 2);
             const auto& second = SeriesOf<TXlsxChartLineSer>(s, 0, 1);
             EXPECT_EQ(second.Marker->Size, 72);
             // Giving a symbol has to switch the automatic choice off, since SymbolAuto is true in
             // a fresh marker and would otherwise contradict the circle, which is 8.
             EXPECT_FALSE(second.Marker->SymbolAuto);
             EXPECT_EQ(second.Marker->Symbol, 8);
             EXPECT_EQ(SeriesOf<TXlsxChartLineSer>(s, 0, 2).Marker->Size, 2);
         }},
        {"leader lines and negative fill",
         Plot("<c:pieChart><c:ser><c:spPr><a:noFill/></c:spPr><c:dLbls><c:showVal val=\"1\"/><c:extLst>"
              "<c:ext uri=\"{CE6537A1-D6FC-4f65-9D91-7224C49458BB}\" "
              "xmlns:c15=\"http://schemas.microsoft.com/office/drawing/2012/chart\"><c15:showLeaderLines val=\"1\"/>"
              "</c:ext><c:ext uri=\"{other}\"><x/></c:ext></c:extLst></c:dLbls><c:extLst>"
              "<c:ext uri=\"{6F2FDCE9-48DA-4B69-8628-5D25D57E5C99}\" "
              "xmlns:c14=\"http://schemas.microsoft.com/office/drawing/2007/8/2/chart\"><c14:invertSolidFillFmt>"
              "<c14:spPr><a:solidFill><a:srgbClr val=\"FF0000\"/></a:solidFill></c14:spPr></c14:invertSolidFillFmt></c:ext></c:extLst></c:ser></c:pieChart>"),
         [](TXlsxChartSpace& s) {
             // Leader lines and the negative fill come in extension elements known by their uri.
             // What is recognised moves into the model and leaves the kept list: the labels still
             // count 1, as the {other} extension remains, and the series counts 0.
             const auto& ser = SeriesOf<TXlsxChartPieSer>(s);
             const TXlsxChartDLbls& d = *ser.DLbls;
             EXPECT_TRUE(d.Group.ShowLeaderLines.HasValue() && d.Group.ShowLeaderLines.Value());
             EXPECT_TRUE(d.Group.Shared.ShowVal.Value());
             EXPECT_EQ(d.ExtLst.Count(), 1);
             // The negative fill belongs to the series' own properties, beside their own (none).
             ASSERT_TRUE(ser.SpPr && ser.SpPr->SecondFill);
             const auto* red = dynamic_cast<const TSolidFill*>(ser.SpPr->SecondFill->FillStyle.get());
             ASSERT_NE(red, nullptr);
             EXPECT_EQ(red->GetColor(), TDrawingColor::FromRgb(255, 0, 0));
             ASSERT_TRUE(ser.SpPr->ShapeFill);
             // noFill gives a fill object whose HasFill is false. A null ShapeFill is what a
             // series without a stated fill has, so the two must stay distinct.
             EXPECT_FALSE(ser.SpPr->ShapeFill->HasFill);
             EXPECT_EQ(ser.ExtLst.Count(), 0);
         }},
        {"external data dropped, extLst kept",
         "<c:externalData r:id=\"rId9\"><c:autoUpdate val=\"0\"/></c:externalData>"
         "<c:extLst><c:ext uri=\"{X}\"><y a=\"1\"/></c:ext></c:extLst>",
         [](TXlsxChartSpace& s) {
             ASSERT_EQ(s.ExtLst.Count(), 1);
             // The kept XML is searched for the whole ext element with its inner y, so a reader
             // that kept just the uri would be caught.
             const std::u16string& kept = s.ExtLst.Items()->Items(0).Xml();
             EXPECT_NE(kept.find(u"<c:ext uri=\"{X}\"><y a=\"1\"/></c:ext></c:extLst>"), std::u16string::npos) << test::U8(kept);
             EXPECT_EQ(kept.find(u"autoUpdate"), std::u16string::npos);
         }},
        {"number cache order",
         Plot("<c:lineChart><c:ser><c:val>" +
              NumCache("<c:pt idx=\"3\"><c:v>3</c:v></c:pt><c:pt idx=\"1\"><c:v>1</c:v></c:pt>"
                       "<c:pt idx=\"2\"><c:v>#N/A</c:v></c:pt><c:pt idx=\"1\"><c:v>1.5</c:v></c:pt>") +
              "</c:val></c:ser></c:lineChart>"),
         [](TXlsxChartSpace& s) {
             // The part lists the indexes 3, 1, 2, 1, which come out as 1, 1, 2, 3. The two points
             // with index 1 both survive, with 1 before 1.5, so the sort has to be stable and must
             // not drop duplicates.
             const auto& pts = SeriesOf<TXlsxChartLineSer>(s).Val->Ref->NumCache->Pt;
             ASSERT_EQ(pts.size(), 4u);
             EXPECT_EQ(pts[0].Idx, 1);
             EXPECT_EQ(pts[0].V().Number, 1);
             // Equal indexes keep the order the part gives them.
             EXPECT_EQ(pts[1].V().Number, 1.5);
             EXPECT_EQ(pts[2].V().Kind, TCellType::Error);
             EXPECT_EQ(pts[3].Idx, 3);
         }},
        {"trendlines and error bars",
         Plot("<c:scatterChart><c:ser><c:trendline><c:trendlineType val=\"exp\"/></c:trendline><c:trendline>"
              "<c:trendlineType val=\"power\"/><c:intercept val=\"0\"/></c:trendline><c:errBars><c:val val=\"5\"/>"
              "</c:errBars><c:errBars><c:errDir val=\"y\"/><c:errValType val=\"cust\"/><c:plus>" +
              NumCache("") + "</c:plus></c:errBars><c:errBars/></c:ser></c:scatterChart>"),
         [](TXlsxChartSpace& s) {
             const auto& ser = SeriesOf<TXlsxChartScatterSer>(s);
             // The series holds one trendline though the part has two. The intercept stands in the
             // second element alone, so its presence here shows that the later one was read. Its
             // value is 0 and still counts as set.
             EXPECT_EQ(ser.Trendline->TrendlineType, 5);
             EXPECT_TRUE(ser.Trendline->Intercept.HasValue());
             ASSERT_EQ(ser.ErrBars.size(), 3u);
             // The first bars state just a value, so both types are defaults. The second state a
             // custom type, which is 0, with the plus amounts in a number reference. The third
             // element is empty and leaves a null slot that still counts toward the three.
             EXPECT_EQ(ser.ErrBars[0]->ErrValType, 1);
             EXPECT_EQ(ser.ErrBars[0]->ErrBarType, 0);
             EXPECT_EQ(ser.ErrBars[0]->Val, 5);
             EXPECT_EQ(ser.ErrBars[1]->ErrDir, 1);
             EXPECT_EQ(ser.ErrBars[1]->ErrValType, 0);
             EXPECT_EQ(ser.ErrBars[1]->Plus->Kind, 1);
             EXPECT_FALSE(ser.ErrBars[2]);
         }},
        {"series text and literals",
         Plot("<c:pieChart><c:ser><c:explosion val=\"-5\"/><c:tx><c:strRef><c:f>S!$A$1</c:f></c:strRef><c:v>lit</c:v>"
              "</c:tx><c:cat><c:numLit><c:pt idx=\"0\"><c:v>1</c:v></c:pt></c:numLit></c:cat><c:val/>"
              "</c:ser></c:pieChart>"),
         [](TXlsxChartSpace& s) {
             const auto& ser = SeriesOf<TXlsxChartPieSer>(s);
             EXPECT_EQ(ser.Explosion, -5);
             // A reference and a literal text both stand in tx; the literal comes later and the
             // reference is dropped.
             EXPECT_FALSE(ser.Tx->StrRef);
             EXPECT_EQ(ser.Tx->V, u"lit");
             // A literal list is kept in the same Ref object as a referenced one, told apart by
             // Kind 4 and by having no formula. Code that reads F must expect null.
             EXPECT_EQ(ser.Cat->Kind, 4);
             EXPECT_FALSE(ser.Cat->Ref->F);
             EXPECT_FALSE(ser.Val);
         }},
        {"formulas",
         Plot("<c:barChart><c:ser><c:tx><c:strRef><c:f>S!$A$1</c:f></c:strRef></c:tx><c:val><c:numRef>"
              "<c:f>((S!$A$1</c:f></c:numRef></c:val></c:ser></c:barChart>"),
         [](TXlsxChartSpace& s) {
             const auto& ser = SeriesOf<TXlsxChartBarSer>(s);
             EXPECT_EQ(ser.Tx->StrRef->F->Tokens->Count(), 1);
             // A formula that does not parse is an empty list, and the load goes on.
             EXPECT_EQ(ser.Val->Ref->F->Tokens->Count(), 0);
         }},
        {"self-closing pieces", "<c:protection/><c:pivotSource/><c:chart><c:pivotFmts/><c:plotArea/></c:chart>",
         [](TXlsxChartSpace& s) {
             // These self-closing elements leave null, plotArea too, in contrast to the empty
             // catAx and pieChart above, which still make objects. Code that walks a chart must
             // therefore check PlotArea first, as CorpusChartsLoad does.
             EXPECT_FALSE(s.Protection);
             EXPECT_FALSE(s.PivotSource);
             EXPECT_FALSE(s.Chart->PivotFmts);
             EXPECT_FALSE(s.Chart->PlotArea);
         }},
    };
    // A failed ASSERT inside Check leaves just that lambda, so the following rows still run. A
    // wrong number of chart objects ends the whole test, before Space is asked for a chart.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Label);
        auto loaded = Load({c.Xml});
        ASSERT_EQ(loaded->ChartObjects().size(), 1u);
        c.Check(loaded->Space());
    }
}

// A number-cache point that is no number and no error text stays as text and is reported; an
// unknown point never fails the workbook.
TEST(XlsxChartReader, TextInANumberCacheIsKeptAndReported) {
    std::vector<int32_t> reports;
    // The hook captures the local list by reference and isn't tied to this workbook, so it is
    // cleared right after the load, before the list goes out of scope.
    TabuloTrace::OnError = [&](const TTabuloErrorInfo& info) { reports.push_back(info.ErrorType()); };
    auto loaded = Load({Plot("<c:lineChart><c:ser><c:val>" + NumCache("<c:pt idx=\"0\"><c:v>abc</c:v></c:pt>") +
                             "</c:val></c:ser></c:lineChart>")});
    TabuloTrace::OnError = nullptr;
    const TCellValue v = SeriesOf<TXlsxChartLineSer>(loaded->Space()).Val->Ref->NumCache->Pt.at(0).V();
    EXPECT_EQ(v.Kind, TCellType::StringValue);
    EXPECT_EQ(v.RichText.Value, u"abc");
    EXPECT_EQ(reports, std::vector<int32_t>{TabuloError_XlsxChartItem});
}

// Percentages written with a '%' sign read as the plain numbers do.
TEST(XlsxChartReader, PercentagesInBothForms) {
    // Mixes both forms in one chart: 150% and -20% have the sign, 100 has none, and they come out
    // as 1.5, -0.2 and 1.0. firstSliceAng is an angle and stays 90, so dividing by 100 belongs to
    // the percentage elements, not to numbers in general.
    auto loaded = Load({Plot("<c:barChart><c:gapWidth val=\"150%\"/><c:overlap val=\"-20%\"/><c:axId val=\"1\"/>"
                             "</c:barChart><c:doughnutChart><c:firstSliceAng val=\"90\"/><c:holeSize val=\"50%\"/>"
                             "</c:doughnutChart><c:ofPieChart><c:ofPieType val=\"bar\"/><c:gapWidth val=\"100\"/>"
                             "<c:secondPieSize val=\"60%\"/></c:ofPieChart><c:catAx><c:axId val=\"1\"/>"
                             "<c:lblOffset val=\"80%\"/></c:catAx>")});
    TXlsxChartSpace& s = loaded->Space();
    EXPECT_DOUBLE_EQ(GroupOf<TXlsxBarChart>(s, 0).GapWidth, 1.5);
    EXPECT_DOUBLE_EQ(GroupOf<TXlsxBarChart>(s, 0).Overlap, -0.2);
    EXPECT_EQ(GroupOf<TXlsxDoughnutChart>(s, 1).FirstSliceAng, 90);
    EXPECT_DOUBLE_EQ(GroupOf<TXlsxDoughnutChart>(s, 1).HoleSize, 0.5);
    EXPECT_DOUBLE_EQ(GroupOf<TXlsxOfPieChart>(s, 2).GapWidth, 1.0);
    EXPECT_DOUBLE_EQ(GroupOf<TXlsxOfPieChart>(s, 2).SecondPieSize, 0.6);
    EXPECT_DOUBLE_EQ(AxisOf<TXlsxChartCategoryAxis>(s).LblOffset, 0.8);
}

// Shape and text properties are read by the DrawingML readers into the objects drawing objects
// use, and a copy of the chart owns copies of them.
TEST(XlsxChartReader, ShapeAndTextPropertiesAreObjects) {
    const std::string solid = "<a:solidFill><a:srgbClr val=\"112233\"/></a:solidFill>";
    auto loaded = Load(
        {"<c:chart><c:title><c:tx><c:rich><a:bodyPr/><a:p><a:r><a:rPr sz=\"1400\" b=\"1\"><a:latin typeface=\"Arial\"/>"
         "</a:rPr><a:t>Sales</a:t></a:r></a:p></c:rich></c:tx></c:title><c:plotArea><c:lineChart><c:ser><c:spPr>"
         "<a:ln w=\"28575\" cap=\"rnd\">" + solid + "<a:prstDash val=\"dash\"/></a:ln></c:spPr></c:ser></c:lineChart>"
         "<c:valAx><c:axId val=\"1\"/><c:majorGridlines/><c:minorGridlines><c:spPr><a:ln><a:noFill/></a:ln></c:spPr>"
         "</c:minorGridlines><c:txPr><a:bodyPr/><a:lstStyle/><a:p><a:pPr><a:defRPr sz=\"900\"><a:latin typeface=\"Calibri\"/>"
         "</a:defRPr></a:pPr><a:endParaRPr lang=\"en-US\"/></a:p></c:txPr></c:valAx><c:spPr><a:noFill/></c:spPr></c:plotArea>"
         "<c:legend><c:spPr><a:prstGeom prst=\"roundRect\"><a:avLst/></a:prstGeom></c:spPr></c:legend>"
         "</c:chart><c:spPr>" + solid + "</c:spPr>"});
    TXlsxChartSpace& s = loaded->Space();
    ASSERT_TRUE(s.SpPr && s.SpPr->ShapeFill);
    const auto* fill = dynamic_cast<const TSolidFill*>(s.SpPr->ShapeFill->FillStyle.get());
    ASSERT_NE(fill, nullptr);
    EXPECT_EQ(fill->GetColor(), TDrawingColor::FromRgb(0x11, 0x22, 0x33));
    EXPECT_FALSE(s.SpPr->ShapeLine);
    EXPECT_TRUE(IsEmptyText(s.TxPr));

    const TXlsxChartTx& title = *s.Chart->Title->Tx;
    ASSERT_EQ(title.Rich->Paragraphs.ParagraphCount(), 1);
    const TDrawingTextRun& run = (*title.Rich->Paragraphs.Paragraphs)[0].Runs.at(0);
    EXPECT_EQ(run.Text, u"Sales");
    // Sizes stay in the hundredths of a point the file uses, so 1400 is 14 points.
    EXPECT_EQ(run.Properties.Attributes.Size.Value(), 1400);
    EXPECT_EQ(run.Properties.Latin().Value().Typeface, u"Arial");

    const auto& ser = SeriesOf<TXlsxChartLineSer>(s);
    ASSERT_TRUE(ser.SpPr && ser.SpPr->ShapeLine);
    // The solid fill stands inside a:ln and colours the line, so the series has no fill of its
    // own.
    EXPECT_FALSE(ser.SpPr->ShapeFill);
    // The width is kept in EMU, 12700 to the point: 28575 is 2.25 points.
    EXPECT_EQ(ser.SpPr->ShapeLine->LineStyle->GetWidth().Value(), 28575);
    // Shape settings are kept where the element gives more than their defaults: an outline.
    EXPECT_FALSE(ser.SpPr->ShapeProperties);
    ASSERT_TRUE(s.Chart->Legend && s.Chart->Legend->SpPr && s.Chart->Legend->SpPr->ShapeProperties);
    EXPECT_TRUE(s.Chart->Legend->SpPr->ShapeProperties->Geometry);

    const auto& axis = AxisOf<TXlsxChartValueAxis>(s);
    // A gridline element without properties still stands for shown gridlines.
    EXPECT_TRUE(axis.MajorGridlines);
    EXPECT_FALSE(axis.MajorGridlines->ShapeFill || axis.MajorGridlines->ShapeLine);
    ASSERT_TRUE(axis.MinorGridlines && axis.MinorGridlines->ShapeLine);
    // The paragraph has no run, so font and size are found in its default run properties, and
    // HasDefaultRunProperties tells whether these were given.
    const TDrawingParagraphProperties& defaults = (*axis.TxPr->Paragraphs.Paragraphs)[0].Properties;
    ASSERT_TRUE(defaults.HasDefaultRunProperties);
    EXPECT_EQ(defaults.DefaultRunProperties.Attributes.Size.Value(), 900);
    EXPECT_EQ(defaults.DefaultRunProperties.Latin().Value().Typeface, u"Calibri");
    ASSERT_TRUE(PlotOf(s).SpPr && PlotOf(s).SpPr->ShapeFill);
    EXPECT_FALSE(PlotOf(s).SpPr->ShapeFill->HasFill);

    // Different addresses show that nothing is shared, and Equals that the fill was carried over.
    // Both trees must be alive for this, since a freed address could be handed out again.
    std::unique_ptr<TXlsxChartSpace> copy = s.CloneTree(nullptr);
    ASSERT_TRUE(copy->SpPr);
    EXPECT_NE(copy->SpPr.get(), s.SpPr.get());
    ASSERT_TRUE(copy->SpPr->ShapeFill);
    EXPECT_NE(copy->SpPr->ShapeFill.get(), s.SpPr->ShapeFill.get());
    EXPECT_TRUE(copy->SpPr->ShapeFill->Equals(*s.SpPr->ShapeFill));
    EXPECT_NE(copy->Chart->Legend->SpPr->ShapeProperties.get(), s.Chart->Legend->SpPr->ShapeProperties.get());
    const auto& copied = dynamic_cast<const TXlsxChartLineSer&>(*copy->Chart->PlotArea->ChartGroups.at(0)->GetSeries(0));
    EXPECT_NE(copied.SpPr.get(), ser.SpPr.get());
    EXPECT_EQ(copy->Chart->Title->Tx->Rich->Paragraphs.GetText(), u"Sales");
}

// A chart part that cannot be read (malformed XML, a value that is no number) is dropped with a
// report; the workbook opens with its cells and its other charts. Malformed XML is told with the
// chart part and the place of the break.
TEST(XlsxChartReader, ABadChartIsDroppedNotTheWorkbook) {
    // The first part breaks as XML at the doubled equals sign. The second is well-formed and fails
    // when wide% is to become a number, so the two reach the report by different ways.
    for (const std::string& bad : {std::string("<c:chart><c:plotArea a==\"1\"></c:plotArea></c:chart>"),
                                  Plot("<c:barChart><c:gapWidth val=\"wide%\"/></c:barChart>")}) {
        const bool malformed = bad.find("wide") == std::string::npos;
        std::vector<std::u16string> reports;
        TabuloTrace::OnError = [&](const TTabuloErrorInfo& info) {
            // Reports about other things are left out, which keeps the later count of one tied to
            // the dropped chart.
            if (info.Message().find(u"chart that is invalid") == std::u16string::npos) return;
            reports.push_back(info.Message());
            const auto* place = dynamic_cast<const TXlsxPartNotWellFormedError*>(&info);
            EXPECT_EQ(place != nullptr, malformed);
            EXPECT_EQ(info.ErrorType(), malformed ? TabuloError_XlsxPartNotWellFormed : TabuloError_XlsxChartItem);
            if (place) {
                EXPECT_NE(place->PartName.find(u"/xl/charts/"), std::u16string::npos);
                EXPECT_GE(place->Line, 1);
                EXPECT_GT(place->Column, 1);
            }
        };
        std::unique_ptr<TLoaded> loaded;
        // The bad chart goes first and the good one second. After the drop the good one is the
        // sole object, and Space() without an index must find its gap of 0.3.
        EXPECT_NO_THROW(loaded = Load({bad, Plot("<c:barChart><c:gapWidth val=\"30%\"/></c:barChart>")}));
        TabuloTrace::OnError = nullptr;
        ASSERT_TRUE(loaded);
        int32_t xf = 0;
        // Row and column count from 1: this is A1, whose 1 is written by Package. It shows that
        // the cells were read although the drawing had a bad chart.
        EXPECT_EQ(loaded->File.GetCellValueAndFormat(1, 1, xf).Number, 1.0);
        ASSERT_EQ(loaded->ChartObjects().size(), 1u);
        EXPECT_DOUBLE_EQ(GroupOf<TXlsxBarChart>(loaded->Space()).GapWidth, 0.3);
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_NE(reports[0].find(u"The file contains a chart that is invalid."), std::u16string::npos);
    }
}

TEST(XlsxChartReader, ChartsInADrawing) {
    // Three anchors go into the first chart's user shapes: a text box placed by fractions, one
    // whose x of 1e300 can't be a position, and one of fixed size without a shape. The second
    // chart has none.
    auto loaded = Load({Plot("") + "<c:userShapes r:id=\"rId1\"/>", Plot("")},
                       "<cdr:relSizeAnchor><cdr:from><cdr:x>0.25</cdr:x><cdr:y>0.5</cdr:y></cdr:from><cdr:to>"
                       "<cdr:x>0.75</cdr:x><cdr:y>0.99999</cdr:y></cdr:to><cdr:sp><cdr:nvSpPr>"
                       "<cdr:cNvPr id=\"2\" name=\"Note\"/><cdr:cNvSpPr txBox=\"1\"/></cdr:nvSpPr><cdr:spPr>"
                       "<a:prstGeom prst=\"rect\"/></cdr:spPr><cdr:txBody><a:bodyPr/><a:p><a:r><a:t>Peak</a:t></a:r>"
                       "</a:p></cdr:txBody></cdr:sp></cdr:relSizeAnchor>"
                       "<cdr:relSizeAnchor><cdr:from><cdr:x>1e300</cdr:x><cdr:y>0</cdr:y></cdr:from></cdr:relSizeAnchor>"
                       "<cdr:absSizeAnchor><cdr:from><cdr:x>0</cdr:x><cdr:y>0</cdr:y></cdr:from>"
                       "<cdr:ext cx=\"100\" cy=\"200\"/></cdr:absSizeAnchor>");
    const std::vector<TMsObj*> objects = loaded->ChartObjects();
    ASSERT_EQ(objects.size(), 2u);
    const TChartDef& first = *objects[0]->GetChart()->ChartDef;
    // An unnamed chart takes its object id into its default name.
    EXPECT_EQ(first.SheetChartProps->Name, u"Chart " + Int64ToString(objects[0]->ObjId()));
    EXPECT_EQ(first.SheetChartProps->Id, objects[0]->ObjId());
    EXPECT_EQ(first.SheetChartProps->Anchor.Col1, 1);
    EXPECT_EQ(objects[1]->GetChart()->ChartDef->SheetChartProps->Name, u"Named 2");
    EXPECT_EQ(first.ChartSpace->ChartSection, objects[0]->GetChart());
    EXPECT_EQ(objects[0]->GetChart()->Embedded, 1);
    // The anchor that does not fit is left out.
    const TChartShapePropsList& shapes = *first.ChartSpace->UserShapes;
    // Three anchors less the one left out, so shapes[1] is the fixed-size anchor.
    ASSERT_EQ(shapes.Count(), 2);
    EXPECT_EQ(shapes[0].FromX, 0.25);
    EXPECT_EQ(shapes[0].ToY, 0.99999);
    EXPECT_EQ(shapes[0].IsAbsolute, 0);
    EXPECT_EQ(shapes[1].IsAbsolute, 1);
    EXPECT_EQ(shapes[1].ExtCy, 200);
    EXPECT_EQ(shapes[1].Shapes, nullptr);
    // The shape goes into the chart section's own drawing, anchored in 1/4000 of the chart area
    // (truncated), and its props hold that drawing's patriarch.
    TDrawing* drawing = objects[0]->GetChart()->Drawing.IfCreated();
    ASSERT_NE(drawing, nullptr);
    EXPECT_EQ(shapes[0].Shapes, drawing->Context.Patriarch);
    ASSERT_TRUE(drawing->Context.Anchors);
    ASSERT_EQ(drawing->Context.Anchors->Count(), 1);
    const auto* anchor = dynamic_cast<const TEscherImageAnchorRecord*>(drawing->Context.Anchors->Items(0));
    ASSERT_NE(anchor, nullptr);
    EXPECT_TRUE(anchor->IsChartAnchor);
    // Each fraction is multiplied by 4000: 0.25 gives 1000, 0.5 gives 2000 and 0.75 gives 3000.
    // 0.99999 gives 3999.96, which is cut to 3999 where rounding would give 4000.
    EXPECT_EQ(anchor->Col1, 1000);
    EXPECT_EQ(anchor->Row1, 2000);
    EXPECT_EQ(anchor->Col2, 3000);
    EXPECT_EQ(anchor->Row2, 3999);
    // The sheet's own drawing keeps only the two chart frames.
    EXPECT_EQ(DrawingClients(loaded->Sheet().Drawing.get()).size(), 2u);
}

// On a chart sheet the user shapes go into the sheet's own drawing, beside its settings.
TEST(XlsxChartReader, UserShapesOnAChartSheet) {
    auto loaded = Load({Plot("") + "<c:userShapes r:id=\"rId1\"/>"},
                       "<cdr:relSizeAnchor><cdr:from><cdr:x>0.1</cdr:x><cdr:y>0.1</cdr:y></cdr:from><cdr:to>"
                       "<cdr:x>0.4</cdr:x><cdr:y>0.3</cdr:y></cdr:to><cdr:pic><cdr:nvPicPr><cdr:cNvPr id=\"3\" "
                       "name=\"P\"/><cdr:cNvPicPr/></cdr:nvPicPr><cdr:blipFill/><cdr:spPr/></cdr:pic>"
                       "</cdr:relSizeAnchor>",
                       true);
    // Here the sheet itself is the chart section, so the chart is reached through the sheet and
    // not through ChartObjects, which serves the embedded charts.
    auto* sheet = dynamic_cast<TTbuChart*>(&loaded->Sheet());
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(sheet->Window->Scl);
    EXPECT_EQ(sheet->Window->Scl->GetZoom(), 84);
    const TXlsxChartSpace& space = *sheet->ChartDef->ChartSpace;
    EXPECT_EQ(space.ChartSection, sheet);
    ASSERT_EQ(space.UserShapes->Count(), 1);
    TDrawing* drawing = sheet->Drawing.IfCreated();
    ASSERT_NE(drawing, nullptr);
    EXPECT_EQ((*space.UserShapes)[0].Shapes, drawing->Context.Patriarch);
    ASSERT_TRUE(drawing->Context.Anchors);
    ASSERT_EQ(drawing->Context.Anchors->Count(), 1);
    const auto* anchor = dynamic_cast<const TEscherImageAnchorRecord*>(drawing->Context.Anchors->Items(0));
    ASSERT_NE(anchor, nullptr);
    // 0.1 and 0.3 of 4000; x becomes the column and y the row. Truncation must not turn the 1200
    // into 1199.
    EXPECT_EQ(anchor->Col1, 400);
    EXPECT_EQ(anchor->Row2, 1200);
}

// Runs the reader over workbooks from the corpus instead of hand-made parts, and prints what each
// file gave, so that a wrong total can be traced to a sheet.
TEST(XlsxChartReader, CorpusChartsLoad) {
    const char* files[] = {"apachepoi_45540_classic_Footer.xlsx", "apachepoi_47813.xlsx",
                           "apachepoi_DataTableCities.xlsx",      "apachepoi_StructuredRefs-lots-with-lookups.xlsx",
                           "apachepoi_WithThreeCharts.xlsx",      "apachepoi_chartTitle_noTitle.xlsx",
                           "apachepoi_chart_sheet.xlsx"};
    TABULO_REQUIRE_CORPUS();
    const std::filesystem::path folder = test::CorpusDir() / "excel" / "files";
    int32_t total = 0;
    for (const char* name : files) {
        TXlsFile file;
        file.Open(folder / name);
        std::string found;
        int32_t charts = 0;
        for (int32_t i = 0; i < file.Workbook().Sheets().Count(); ++i) {
            TSheet& sheet = *file.Workbook().Sheets().GetSheet(i);
            // A sheet can give charts in two ways, as a chart sheet with its own chart and through
            // objects in its drawing; both are gathered here.
            std::vector<const TXlsxChartSpace*> spaces;
            if (auto* chart = dynamic_cast<TTbuChart*>(&sheet); chart && chart->ChartDef.IfCreated())
                if (chart->ChartDef->ChartSpace) spaces.push_back(chart->ChartDef->ChartSpace.get());
            for (const TDrawingClient& c : DrawingClients(sheet.Drawing.IfCreated()))
                if (auto* o = dynamic_cast<TMsObj*>(c.Record->ClientData.get()); o && o->GetChart())
                    spaces.push_back(o->GetChart()->ChartDef->ChartSpace.get());
            for (const TXlsxChartSpace* s : spaces) {
                // Charts of drawing objects are added above without a look at the pointer, so one
                // whose chart space is missing fails here.
                ASSERT_NE(s, nullptr);
                ++charts;
                found += " [sheet " + std::to_string(i + 1) + ":";
                // Either can be missing in a chart that loaded, as DefaultsAndFallbacks shows; the
                // chart is still counted.
                if (s->Chart && s->Chart->PlotArea)
                    for (const auto& g : s->Chart->PlotArea->ChartGroups)
                        found += std::string(" ") + g->ElementName() + "(" + std::to_string(g->SeriesCount()) + ")";
                found += "]";
            }
        }
        std::printf("%s: %d chart(s)%s\n", name, charts, found.c_str());
        // Checked per file, so that a surplus in one file can't hide another that gave none.
        EXPECT_GT(charts, 0) << name;
        total += charts;
    }
    // Summed over the seven files; adding a file with charts to the list means changing this
    // number.
    EXPECT_EQ(total, 10);
}
