/*
 * Writes the charts of one sheet as a JSON array, one object per chart that has a chart space.
 * DumpXlsxSheetCharts looks first at the sheet itself, which may be a chart sheet, and then at the
 * objects of its drawing, and passes the chart spaces it finds to TXlsxChartDump. That class walks
 * from the groups and series to the axes, legend and formatting, sending formulas to the caller's
 * callback and colours through the theme and colour workbooks. Parts a chart lacks are written as
 * null, zero or an empty array, so a reader can count on the keys being there.
 */
#include "Source/XlsAdapter/WorkbookFile/ModelDumpXlsxCharts.h"

#include "Source/Core/Formulas/ParsedTokenList.h"
#include "Source/XlsAdapter/Charts/ChartDef.h"
#include "Source/XlsAdapter/Charts/ChartSummary.h"
#include "Source/XlsAdapter/Charts/XlsxChartModel.h"
#include "Source/XlsAdapter/Drawing/EscherClientData.h"
#include "Source/XlsAdapter/Drawing/MsObj.h"
#include "Source/XlsAdapter/Model/Sheet.h"
#include "Source/XlsAdapter/WorkbookFile/ModelDumpShapeFields.h"

namespace tabulo {

namespace {

using dump::TJsonWriter;

// Null when there is no chart, no created definition or no chart space in it. A non-null result
// therefore proves that the chart and its definition exist, which DumpXlsxSheetCharts relies on
// when it reads the definition again. The definition keeps ownership of the chart space.
const TXlsxChartSpace* ChartSpaceOf(const TTbuChart* chart) {
    const TChartDef* def = chart ? chart->ChartDef.IfCreated() : nullptr;
    return def ? def->ChartSpace.get() : nullptr;
}

// Gives the broad family of a group; Group writes the exact element name beside it, so a type that
// falls to "other" can still be identified.
const char* GroupKind(int32_t chartType) {
    switch (chartType) {
    case XlsxChartType::Area: return "area";
    case XlsxChartType::Bar: return "bar";
    case XlsxChartType::Line: return "line";
    case XlsxChartType::Pie: return "pie";
    case XlsxChartType::Radar: return "radar";
    case XlsxChartType::Scatter: return "scatter";
    case XlsxChartType::Surface: return "surface";
    case XlsxChartType::Stock: return "stock";
    case XlsxChartType::Bubble: return "bubble";
    default: return "other";
    }
}

// The texts of the runs of a rich text, joined.
std::u16string PlainTextOf(const TTxPr& rich) {
    std::u16string out;
    // Nothing is put between paragraphs and line break runs are skipped, so the paragraphs "Sales"
    // and "Total" come out as "SalesTotal".
    for (int32_t i = 0; i < rich.Paragraphs.ParagraphCount(); ++i)
        for (const TDrawingTextRun& run : (*rich.Paragraphs.Paragraphs)[size_t(i)].Runs)
            if (!run.IsLineBreak()) out += run.Text;
    return out;
}

// Holds references to the writer, the callback and the theme workbook and copies none of them, so
// an instance must not outlive the call that supplied them.
class TXlsxChartDump {
public:
    // F binds to the caller's std::function itself. Passing a lambda straight in would bind it to
    // a temporary that is gone once the construction statement ends.
    TXlsxChartDump(TJsonWriter& w, const std::function<void(const TParsedTokenList&)>& formula,
                   IShapeThemeWorkbook& theme, IColorWorkbook* colors)
        : W(w), F(formula), FTheme(theme), FColors(colors) {}

    // Writes one complete chart object. props may be null, which makes the name and anchor null.
    // embedded tells a chart in a drawing from one that is a sheet of its own.
    void Chart(const TXlsxChartSpace& space, const TSheetChartProps* props, int64_t shapeId, bool embedded) {
        W.BeginObject();
        W.Key("shapeId");
        // A negative id marks a chart without a shape; zero is still written as an id.
        if (shapeId >= 0) W.Int(shapeId);
        else W.Null();
        W.BoolKey("embedded", embedded);
        // Null when the chart space has no chart or the chart has no plot area. The groups, series
        // and axes then become empty arrays and "plotArea" becomes null.
        const TXlsxChartPlotArea* plot = space.Chart ? space.Chart->PlotArea.get() : nullptr;
        W.Key("groups");
        W.BeginArray();
        if (plot)
            for (const auto& g : plot->ChartGroups) Group(*g);
        W.EndArray();
        W.Key("series");
        W.BeginArray();
        if (plot)
            for (size_t gi = 0; gi < plot->ChartGroups.size(); ++gi) {
                // The series of the groups are flattened into one array, and gi links each back to
                // its place in "groups". Two groups with two and one series give the group numbers
                // 0, 0, 1.
                const TXlsxChartDefinition& g = *plot->ChartGroups[gi];
                for (int32_t i = 0; i < g.SeriesCount(); ++i) Series(*g.GetSeries(i), static_cast<int64_t>(gi));
            }
        W.EndArray();
        // This chart model supplies no value for these keys; writing them as null keeps them
        // present for readers.
        for (const char* key : {"records", "depth", "seriesRange", "units", "printSize"}) W.NullKey(key);
        W.Key("name");
        if (props) W.String(props->Name);
        else W.Null();
        W.Key("anchor");
        // A chart sheet has no position in cells, so its anchor is null even when props exist.
        if (props && embedded) {
            const TClientAnchor& a = props->Anchor;
            W.BeginObject();
            W.IntKey("col1", a.Col1);
            W.IntKey("dx1", a.Dx1());
            W.IntKey("row1", a.Row1);
            W.IntKey("dy1", a.Dy1());
            W.IntKey("col2", a.Col2);
            W.IntKey("dx2", a.Dx2());
            W.IntKey("row2", a.Row2);
            W.IntKey("dy2", a.Dy2());
            W.EndObject();
        } else {
            W.Null();
        }
        W.IntKey("style", space.Style);
        W.BoolKey("date1904", space.Date1904);
        W.Key("title");
        if (space.Chart && space.Chart->Title) Title(*space.Chart->Title);
        else W.Null();
        W.Key("axes");
        W.BeginArray();
        if (plot)
            for (const auto& a : plot->Axes) Axis(*a);
        W.EndArray();
        W.Key("legend");
        if (space.Chart && space.Chart->Legend) Legend(*space.Chart->Legend);
        else W.Null();
        W.Key("plotArea");
        if (plot) {
            W.BeginObject();
            Properties(plot->SpPr);
            W.EndObject();
        } else {
            W.Null();
        }
        // These are the formats of the chart space as a whole, written straight into the chart
        // object; those of the plot area sit in an object of their own above.
        Properties(space.SpPr, space.TxPr);
        W.IntKey("userShapes", space.UserShapes ? space.UserShapes->Count() : 0);
        W.IntKey("extensions", Extensions(space));
        W.EndObject();
    }

private:
    void Group(const TXlsxChartDefinition& g) {
        W.BeginObject();
        W.AsciiKey("kind", GroupKind(g.ChartType));
        W.AsciiKey("element", g.ElementName());
        W.Key("barDir");
        if (const auto* bar = dynamic_cast<const TXlsxBarChartShared*>(&g)) W.Ascii(bar->BarDir == 0 ? "bar" : "col");
        else W.Null();
        W.Key("grouping");
        // Indexed by the numeric Grouping value, so the order must follow that numbering. The -1
        // below stands for a group class without a grouping; it fails the range test, as an
        // unknown value does, and gives null.
        static constexpr const char* groupings[] = {"standard", "clustered", "stacked", "percentStacked"};
        int32_t grouping = -1;
        if (const auto* x = dynamic_cast<const TXlsxBarChartShared*>(&g)) grouping = x->Grouping;
        else if (const auto* y = dynamic_cast<const TXlsxLineChartShared*>(&g)) grouping = y->Grouping;
        else if (const auto* z = dynamic_cast<const TXlsxAreaChartShared*>(&g)) grouping = z->Grouping;
        if (grouping >= 0 && grouping < 4) W.Ascii(groupings[grouping]);
        else W.Null();
        W.BoolKey("varyColors", VaryColors(g));
        W.Key("axisIds");
        W.BeginArray();
        // A group may have no id list at all, which is written like an empty one.
        if (const std::vector<int64_t>* ids = g.AxisIds())
            for (int64_t id : *ids) W.Int(id);
        W.EndArray();
        W.EndObject();
    }

    // The setting is a separate member in each of these classes, so the casts look for the one
    // that applies. Any other class reports false, so false can also mean that the group has no
    // such setting.
    static bool VaryColors(const TXlsxChartDefinition& g) {
        if (const auto* a = dynamic_cast<const TXlsxBarChartShared*>(&g)) return a->VaryColors;
        if (const auto* b = dynamic_cast<const TXlsxLineChartShared*>(&g)) return b->VaryColors;
        if (const auto* c = dynamic_cast<const TXlsxAreaChartShared*>(&g)) return c->VaryColors;
        if (const auto* d = dynamic_cast<const TXlsxPieChartShared*>(&g)) return d->VaryColors;
        if (const auto* e = dynamic_cast<const TXlsxRadarChart*>(&g)) return e->VaryColors;
        if (const auto* f = dynamic_cast<const TXlsxScatterChart*>(&g)) return f->VaryColors;
        if (const auto* h = dynamic_cast<const TXlsxBubbleChart*>(&g)) return h->VaryColors;
        return false;
    }

    // The callback must write exactly one value, because the key is already out. A reference
    // without a formula, such as a literal, gets null.
    void Formula(const TXlsxChartRef& ref) {
        W.Key("formula");
        if (ref.F) F(*ref.F->Tokens);
        else W.Null();
    }

    // Counts the point entries held in the cache, not the cells of the referenced range. A missing
    // cache or another reference class counts as 0.
    static int64_t Points(const TXlsxChartRef& ref) {
        if (const auto* n = dynamic_cast<const TXlsxChartNumRef*>(&ref))
            return n->NumCache ? static_cast<int64_t>(n->NumCache->Pt.size()) : 0;
        if (const auto* s = dynamic_cast<const TXlsxChartStrRef*>(&ref))
            return s->StrCache ? static_cast<int64_t>(s->StrCache->Pt.size()) : 0;
        // The first level stands for the whole reference: levels of 4 and 2 points report 4, not
        // 6.
        if (const auto* m = dynamic_cast<const TXlsxChartMultiLvlStrRef*>(&ref))
            return m->MultiLvlStrCache && !m->MultiLvlStrCache->Lvl.empty()
                       ? static_cast<int64_t>(m->MultiLvlStrCache->Lvl[0]->Pt.size())
                       : 0;
        return 0;
    }

    // A data source: its formula (null for a literal), its cached point count and its kind.
    void Source(std::string_view key, const TXlsxChartRef* ref, const char* kind) {
        W.Key(key);
        // Without a reference the whole source is null and kind is ignored, so callers may pass
        // any kind along with a null pointer.
        if (!ref) {
            W.Null();
            return;
        }
        W.BeginObject();
        Formula(*ref);
        // Keeps the same four keys as the object of a series name, where the text can have a
        // value.
        W.NullKey("text");
        W.IntKey("points", Points(*ref));
        W.AsciiKey("kind", kind);
        W.EndObject();
    }

    void NumSource(std::string_view key, const TXlsxChartNumDataSource* s) {
        // Kind 0 is a literal and any other value counts as a reference. With s null the kind is a
        // mere filler, since Source then writes null.
        Source(key, s ? s->Ref.get() : nullptr, s && s->Kind == 0 ? "numLit" : "numRef");
    }

    // What a series can hold depends on its class, so the casts below decide which parts exist. A
    // series that is not of the class with axes gets null values, categories and data labels.
    void Series(const TXlsxChartSerBase& s, int64_t group) {
        static constexpr const char* axKinds[] = {"strRef", "multiLvlStrRef", "numRef", "strLit", "numLit"};
        W.BeginObject();
        W.Key("name");
        // A name is either a reference or a literal text: with StrRef set, the formula is written
        // and the text is null; without it, the text is V and the formula is null.
        if (!s.Tx) {
            W.Null();
        } else {
            W.BeginObject();
            W.Key("formula");
            if (s.Tx->StrRef && s.Tx->StrRef->F) F(*s.Tx->StrRef->F->Tokens);
            else W.Null();
            W.Key("text");
            if (!s.Tx->StrRef) W.String(s.Tx->V);
            else W.Null();
            W.NullKey("points");
            W.AsciiKey("kind", s.Tx->StrRef ? "strRef" : "v");
            W.EndObject();
        }
        const auto* axis = dynamic_cast<const TXlsxChartSerBaseWithAxis*>(&s);
        NumSource("values", axis ? axis->Val.get() : nullptr);
        const TXlsxChartAxDataSource* cat = axis ? axis->Cat.get() : nullptr;
        // The kind indexes axKinds, so that table must keep the numbering of Kind. A number
        // outside 0 to 4 is written as "strRef".
        Source("categories", cat ? cat->Ref.get() : nullptr,
               cat && cat->Kind >= 0 && cat->Kind < 5 ? axKinds[cat->Kind] : "strRef");
        const auto* bubble = dynamic_cast<const TXlsxChartBubbleSer*>(&s);
        NumSource("bubbleSizes", bubble ? bubble->BubbleSize.get() : nullptr);
        W.NullKey("parent");
        // The group is the position in this dump's "groups" array, while index and order are the
        // series' own stored numbers and need not match its place in the array.
        W.IntKey("group", group);
        W.IntKey("index", s.Idx);
        W.IntKey("order", s.Order);
        const auto* bars = dynamic_cast<const TXlsxChartSerBaseWithAxisAndErrBars*>(&s);
        W.Key("trendline");
        if (bars && bars->Trendline) {
            static constexpr const char* types[] = {"exp", "linear", "log", "movingAvg", "poly", "power"};
            const int32_t t = bars->Trendline->TrendlineType;
            // The table follows the numbering of TrendlineType, and a number outside it is
            // reported as "linear" instead of reading past the end.
            W.Ascii(t >= 0 && t < 6 ? types[t] : "linear");
        } else {
            W.Null();
        }
        W.IntKey("errorBars", bars ? static_cast<int64_t>(bars->ErrBars.size()) : 0);
        W.Key("dataLabels");
        if (axis && axis->DLbls) DataLabels(*axis->DLbls);
        else W.Null();
        Properties(s.SpPr);
        W.EndObject();
    }

    // Keeps a setting that was not given (null) apart from one that was given as false.
    void Nullable(std::string_view key, const NullableBoolean& v) {
        W.Key(key);
        if (v.HasValue()) W.Bool(v.Value());
        else W.Null();
    }

    // The flags and the number format are those of the series as a whole. Labels with settings of
    // their own are only counted, in "labels".
    void DataLabels(const TXlsxChartDLbls& d) {
        W.BeginObject();
        W.BoolKey("delete", d.Delete);
        W.IntKey("labels", static_cast<int64_t>(d.DLbl.size()));
        const TXlsxChartDLblShared& s = d.Group.Shared;
        Nullable("showVal", s.ShowVal);
        Nullable("showCatName", s.ShowCatName);
        Nullable("showSerName", s.ShowSerName);
        Nullable("showPercent", s.ShowPercent);
        // Leader lines are a member of the group itself, not of the settings it shares with single
        // labels.
        Nullable("showLeaderLines", d.Group.ShowLeaderLines);
        W.StringKey("numFmt", s.NumFmt.FormatCode);
        W.EndObject();
    }

    // Serves both the chart and its axes. The text comes from rich text alone, so a title taken
    // from a cell has a formula and null text, and one with neither has both null.
    void Title(const TXlsxChartTitle& t) {
        W.BeginObject();
        W.Key("formula");
        if (t.Tx && t.Tx->StrRef && t.Tx->StrRef->F) F(*t.Tx->StrRef->F->Tokens);
        else W.Null();
        W.Key("text");
        if (t.Tx && t.Tx->Rich) W.String(PlainTextOf(*t.Tx->Rich.get()));
        else W.Null();
        Properties(t.SpPr, t.TxPr);
        // A title without text passes an empty pointer, so "rich" is still written, as null. The
        // temporary lasts until the call returns.
        TextProperties("rich", t.Tx ? t.Tx->Rich : TChartTxPr{});
        W.EndObject();
    }

    void Optional(std::string_view key, const NullableRealNumber& v) {
        W.Key(key);
        if (v.HasValue()) W.Double(v.Value());
        else W.Null();
    }

    // The kind and position tables follow the numbering of AxisType and AxPos; numbers outside
    // them fall back to "value" and "l".
    void Axis(const TXlsxChartAxis& a) {
        static constexpr const char* kinds[] = {"value", "category", "date", "series"};
        static constexpr const char* positions[] = {"l", "t", "r", "b"};
        const int32_t kind = static_cast<int32_t>(a.AxisType);
        W.BeginObject();
        W.AsciiKey("kind", kind >= 0 && kind < 4 ? kinds[kind] : "value");
        W.IntKey("id", a.AxId);
        W.IntKey("crossAx", a.CrossAx);
        W.AsciiKey("position", a.AxPos >= 0 && a.AxPos < 4 ? positions[a.AxPos] : "l");
        W.BoolKey("deleted", a.Delete);
        // With a scaling, an orientation other than 1 is written as "minMax". Without one, the
        // orientation is null like its three companions, so null here means that the axis has no
        // scaling.
        if (a.Scaling) {
            Optional("min", a.Scaling->Min);
            Optional("max", a.Scaling->Max);
            W.AsciiKey("orientation", a.Scaling->Orientation == 1 ? "maxMin" : "minMax");
            W.Key("logBase");
            // A base of 0 marks an axis without a logarithmic scale.
            if (a.Scaling->LogBase != 0) W.Double(a.Scaling->LogBase);
            else W.Null();
        } else {
            for (const char* key : {"min", "max", "orientation", "logBase"}) W.NullKey(key);
        }
        W.StringKey("numFmt", a.NumFmt.FormatCode);
        Properties(a.SpPr, a.TxPr);
        W.Key("majorGridlines");
        // Gridlines have no writer of their own: their pointer goes through the same field
        // function as an spPr.
        WriteDumpValue(W, DumpShapePropertyFields(a.MajorGridlines.get(), FTheme, FColors));
        W.Key("title");
        if (a.Title) Title(*a.Title);
        else W.Null();
        W.EndObject();
    }

    void Legend(const TXlsxChartLegend& l) {
        // The order is the numbering of LegendPos and differs from that of the axis positions, so
        // the two tables cannot be shared. A number outside it gives "r".
        static constexpr const char* positions[] = {"b", "tr", "t", "r", "l"};
        W.BeginObject();
        W.AsciiKey("position", l.LegendPos >= 0 && l.LegendPos < 5 ? positions[l.LegendPos] : "r");
        W.Key("entries");
        W.BeginArray();
        // Lists the entries stored with the legend, tied to the chart by idx; it is not a list of
        // the series shown.
        for (const auto& e : l.LegendEntry) {
            W.BeginObject();
            W.IntKey("idx", e->Idx);
            W.BoolKey("delete", e->Delete);
            W.EndObject();
        }
        W.EndArray();
        Properties(l.SpPr, l.TxPr);
        W.EndObject();
    }

    // The kept extension fragments of the chart space, its chart, plot area, groups, series and
    // axes.
    static int64_t Extensions(const TXlsxChartSpace& space) {
        // Adds up counts level by level: one fragment on the chart space and one on each of two
        // series give 3. Those of other parts, such as the legend or titles, are not included.
        int64_t n = space.ExtLst.Count();
        if (!space.Chart) return n;
        n += space.Chart->ExtLst.Count();
        if (const TXlsxChartPlotArea* plot = space.Chart->PlotArea.get()) {
            n += plot->ExtLst.Count();
            for (const auto& g : plot->ChartGroups) {
                n += g->ExtLst.Count();
                for (int32_t i = 0; i < g->SeriesCount(); ++i) n += g->GetSeries(i)->ExtLst.Count();
            }
            for (const auto& a : plot->Axes) n += a->ExtLst.Count();
        }
        return n;
    }

    // spPr and txPr as a drawing object's fill, line, effects and font; null where absent.
    void Properties(const TChartSpPr& spPr) {
        W.Key("spPr");
        WriteDumpValue(W, DumpShapePropertyFields(spPr.get(), FTheme, FColors));
    }
    // For parts that carry text. The plot area and the series call the version with one argument
    // and so have no "txPr" key.
    void Properties(const TChartSpPr& spPr, const TChartTxPr& txPr) {
        Properties(spPr);
        TextProperties("txPr", txPr);
    }
    void TextProperties(std::string_view key, const TChartTxPr& txPr) {
        W.Key(key);
        // Absent text properties give null, while present ones give an object, whatever the font
        // inside it turns out to be.
        if (!txPr) {
            W.Null();
            return;
        }
        W.BeginObject();
        W.Key("font");
        WriteDumpValue(W, DumpTextFont(*txPr.get()));
        W.EndObject();
    }

    TJsonWriter& W;
    const std::function<void(const TParsedTokenList&)>& F;
    IShapeThemeWorkbook& FTheme;
    IColorWorkbook* FColors;
};

} // namespace

// Writes the array alone, so a caller that wants it under a key must write that key first. A sheet
// without charts gives an empty array.
void DumpXlsxSheetCharts(dump::TJsonWriter& w, TSheet& sheet,
                         const std::function<void(const TParsedTokenList&)>& formula, IShapeThemeWorkbook& theme,
                         IColorWorkbook* colors) {
    TXlsxChartDump d(w, formula, theme, colors);
    w.BeginArray();
    // The chart of a chart sheet comes first, with -1 because it has no shape. The loop below
    // still runs for such a sheet, so charts in its drawing follow.
    if (auto* chart = dynamic_cast<TTbuChart*>(&sheet)) {
        if (const TXlsxChartSpace* space = ChartSpaceOf(chart))
            d.Chart(*space, chart->ChartDef.IfCreated()->SheetChartProps.get(), -1, false);
    }
    for (const TDrawingClient& client : DrawingClients(sheet.Drawing.IfCreated())) {
        // Drawing objects of another class, and those whose chart has no chart space, are skipped
        // without an entry. The shape id is what links an entry to its drawing object.
        const auto* obj = dynamic_cast<const TMsObj*>(client.Record->ClientData.get());
        const TXlsxChartSpace* space = obj ? ChartSpaceOf(obj->GetChart()) : nullptr;
        if (space) d.Chart(*space, obj->GetChart()->ChartDef.IfCreated()->SheetChartProps.get(), client.ShapeId, true);
    }
    w.EndArray();
}

} // namespace tabulo
