/*
 * Turns the record tree of a chart into a flat summary and finds the charts that belong to a
 * sheet. SummarizeSheetCharts starts with the sheet itself if it is a chart, then goes through the
 * objects CollectClients gathers from the drawing tree, handing each chart to SummarizeChart. A
 * series is known by its position in file order: that number picks its column in the series data
 * and is what a child series stores as its parent. Parent links come from ChildSeries, so a chart
 * has to be fully loaded before it is summarized.
 */
#include "Source/XlsAdapter/Charts/ChartSummary.h"

#include <unordered_map>

#include "Source/XlsAdapter/Drawing/MsObj.h"
#include "Source/XlsAdapter/Drawing/Drawing.h"
#include "Source/XlsAdapter/Drawing/EscherShapes.h"
#include "Source/XlsAdapter/Model/Sheet.h"

namespace tabulo {

namespace {

// Null means the record opens no chart group; Collect relies on that to tell groups from other
// records.
const char* GroupKind(int32_t id) {
    switch (id) {
    case ChartIds::Bar: return "bar";
    case ChartIds::Line: return "line";
    case ChartIds::Pie: return "pie";
    case ChartIds::Area: return "area";
    case ChartIds::Scatter: return "scatter";
    case ChartIds::Radar: return "radar";
    case ChartIds::Surface: return "surface";
    default: return nullptr;
    }
}

// The chart groups and the series of a list and its blocks, in file order.
void Collect(const TChartRecordList& list, std::vector<const char*>& groups, std::vector<const TChartSeriesRecord*>& series) {
    for (const auto& r : list) {
        if (!r) continue;
        if (const char* kind = GroupKind(r->GetId())) groups.push_back(kind);
        if (const auto* s = dynamic_cast<const TChartSeriesRecord*>(r.get())) series.push_back(s);
        const auto* chart = dynamic_cast<const TChartBaseRecord*>(r.get());
        // Descending right after the record itself keeps both lists in file order, which the
        // series numbering depends on.
        if (chart && chart->Children) Collect(*chart->Children, groups, series);
    }
}

// SERIESTEXT: u16 id, u8 character count, u8 flags (bit 0: two bytes a character), characters.
std::u16string SeriesText(const TxBaseRecord& r) {
    if (r.Data.size() < 4) return {};
    const size_t count = r.Data[2];
    const bool wide = (r.Data[3] & 1) != 0;
    const size_t width = wide ? 2 : 1;
    // The stored count is capped by the bytes present. With 9 data bytes and wide characters, (9 -
    // 4) / 2 gives 2, so a count of 5 yields two characters and the odd last byte is dropped.
    const size_t available = (r.Data.size() - 4) / width;
    std::u16string text;
    for (size_t i = 0; i < count && i < available; ++i) {
        const size_t at = 4 + i * width;
        text.push_back(wide ? static_cast<char16_t>(r.Data[at] | (r.Data[at + 1] << 8)) : static_cast<char16_t>(r.Data[at]));
    }
    return text;
}

// The index is the series' position in file order. Parent is left to the caller, since it depends
// on the other series.
TChartSeriesSummary SummarizeSeries(const TChartSeriesRecord& series, int32_t index, const TSeriesData* data) {
    TChartSeriesSummary s;
    s.Format = ReadSeriesFormat(series);
    if (!series.Children) return s;
    const TChartRecordList& list = *series.Children;
    for (int32_t k = 0; k < list.Count(); ++k) {
        const auto* ai = dynamic_cast<const TChartAIRecord*>(list[k]);
        if (!ai) continue;
        TChartLinkSummary* link = ai->LinkId == TChartAIRecord::LinkName         ? &s.Name
                                  : ai->LinkId == TChartAIRecord::LinkValues     ? &s.Values
                                  : ai->LinkId == TChartAIRecord::LinkCategories ? &s.Categories
                                  : ai->LinkId == TChartAIRecord::LinkBubbles    ? &s.BubbleSizes
                                                                                 : nullptr;
        // The first link of each kind wins; a repeated one, or one with an unknown LinkId, is
        // passed over.
        if (!link || link->Present) continue;
        link->Present = true;
        // Borrowed from the AI record, so the summary must not be used after the chart's tree
        // changes or goes away.
        if (ai->Formula && ai->Formula->Count() > 0) link->Formula = ai->Formula.get();
        if (ai->LinkId == TChartAIRecord::LinkName) {
            // A literal name is taken only from the record directly after the name link. HasText
            // is set even if that text turns out empty.
            if (k + 1 < list.Count() && list[k + 1] && list[k + 1]->GetId() == ChartIds::SeriesText) {
                link->HasText = true;
                link->Text = SeriesText(static_cast<const TxBaseRecord&>(*list[k + 1]));
            }
            continue;
        }
        const TChartSIIndexRecord* dimension = data ? data->Dimension(ai->LinkId) : nullptr;
        link->Points = dimension ? dimension->Cells.CountInColumn(index) : 0;
    }
    return s;
}

// Client data gets the id of the nearest enclosing container that has an Sp atom, or the id passed
// in if none has.
void CollectClients(TEscherRecord& record, int64_t shapeId, std::vector<TDrawingClient>& out, int32_t depth) {
    if (auto* client = dynamic_cast<TEscherClientDataRecord*>(&record)) {
        if (client->ClientData) out.push_back({client, shapeId});
        return;
    }
    // The loader bounds the nesting of a tree; this walk keeps its own bound all the same.
    if (!record.IsContainer() || depth > 256) return;
    auto& container = static_cast<TEscherContainerRecord&>(record);
    // A shape container names its shape in its Sp atom.
    int64_t id = shapeId;
    // A separate pass before descending, so that client data gets the right id even where it
    // precedes the Sp atom.
    for (int32_t i = 0; i < container.Children.Count(); ++i)
        if (const auto* sp = dynamic_cast<const TEscherSpRecord*>(container.Children.Get(i))) id = sp->ShapeId();
    for (int32_t i = 0; i < container.Children.Count(); ++i) CollectClients(*container.Children.Get(i), id, out, depth + 1);
}

TMsObj* EmbeddedChart(const TDrawingClient& client) {
    auto* raw = dynamic_cast<TMsObj*>(client.Record->ClientData.get());
    return raw && raw->GetChart() ? raw : nullptr;
}

} // namespace

TChartSummary SummarizeChart(const TTbuChart& chart, int64_t shapeId) {
    TChartSummary s;
    s.ShapeId = shapeId;
    s.Embedded = chart.Embedded != 0;
    s.Units = chart.Units;
    s.PrintSize = chart.PrintSize;
    // Read before the early return, so a chart without a definition still reports its range.
    if (chart.SeriesData) s.Range = chart.SeriesData->Range;
    if (!chart.ChartDef) return s;
    const TChartRecordList& tree = *chart.ChartDef->RecordList;
    s.Records = tree.RecordCount();
    s.Depth = tree.Depth();
    s.Formats = ReadChartFormats(*chart.ChartDef);
    std::vector<const TChartSeriesRecord*> series;
    Collect(tree, s.Groups, series);
    std::unordered_map<const TChartSeriesRecord*, int32_t> index;
    for (size_t i = 0; i < series.size(); ++i) index[series[i]] = static_cast<int32_t>(i);
    s.Series.resize(series.size());
    for (size_t i = 0; i < series.size(); ++i) {
        // An earlier series may already have set this slot's parent, and the assignment below
        // replaces the whole slot. If series 0 owns series 2, slot 2 gets parent 0 in the first
        // round and must keep it in the third.
        const int32_t parent = s.Series[i].Parent;
        s.Series[i] = SummarizeSeries(*series[i], static_cast<int32_t>(i), chart.SeriesData.get());
        s.Series[i].Parent = parent;
        for (const TChartSeriesRecord* child : series[i]->ChildSeries) {
            auto it = index.find(child);
            if (it != index.end()) s.Series[static_cast<size_t>(it->second)].Parent = static_cast<int32_t>(i);
        }
    }
    return s;
}

// Clients outside any shape carry the id -1; a null drawing or one without a root gives an empty
// list.
std::vector<TDrawingClient> DrawingClients(const TDrawing* drawing) {
    std::vector<TDrawingClient> out;
    if (TEscherContainerRecord* root = drawing ? drawing->Root() : nullptr) CollectClients(*root, -1, out, 0);
    return out;
}

// A chart definition or drawing not yet created is empty: asking does not create it.
bool TSheet::HasCharts() const {
    const TChartDef* def = ChartDef.IfCreated();
    if (def && (def->RecordList->Count() > 0 || def->HasChartSpace())) return true;
    for (const TDrawingClient& client : DrawingClients(Drawing.IfCreated())) {
        const auto* raw = dynamic_cast<const TMsObj*>(client.Record->ClientData.get());
        if (raw && raw->HasChartSubstream()) return true;
    }
    return false;
}

// The sheet's own chart comes first, with shape id -1, followed by embedded charts in drawing
// order.
std::vector<TChartSummary> SummarizeSheetCharts(TSheet& sheet) {
    std::vector<TChartSummary> out;
    if (auto* chart = dynamic_cast<TTbuChart*>(&sheet)) out.push_back(SummarizeChart(*chart, -1));
    for (const TDrawingClient& client : DrawingClients(sheet.Drawing.IfCreated()))
        if (TMsObj* raw = EmbeddedChart(client)) out.push_back(SummarizeChart(*raw->GetChart(), client.ShapeId));
    return out;
}

} // namespace tabulo
