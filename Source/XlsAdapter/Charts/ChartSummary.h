#pragma once
// What a chart section holds, in the terms every chart reader shares (chart groups, series and
// their links), for the model dump and for tests.
#include <cstdint>
#include <string>
#include <vector>

#include "Source/XlsAdapter/Charts/ChartDef.h"
#include "Source/XlsAdapter/Charts/ChartFormats.h"

namespace tabulo {

class TDrawing;
class TEscherClientDataRecord;
class TSheet;
class TTbuChart;

// A shape's client data atom (OBJ or TXO) with the shape id of its shape.
struct TDrawingClient {
    TEscherClientDataRecord* Record;
    int64_t ShapeId;
};
// The client data atoms of a drawing's tree that hold their object, in drawing order; none for a
// null drawing.
std::vector<TDrawingClient> DrawingClients(const TDrawing* drawing);

struct TChartLinkSummary {
    // The series has an AI record for this part.
    bool Present = false;
    // Not owned; null or empty when the link carries no formula.
    const TParsedTokenList* Formula = nullptr;
    // The literal text of a SERIESTEXT that follows the name link.
    bool HasText = false;
    std::u16string Text;
    // The series' cached cells in the matching SIINDEX dimension; -1 for the name.
    int64_t Points = -1;
};

struct TChartSeriesSummary {
    TChartLinkSummary Name, Values, Categories, BubbleSizes;
    // The file-order index of the parent series, or -1.
    int32_t Parent = -1;
    // The line and fill of the whole series.
    TChartElementFormat Format;
};

struct TChartSummary {
    // The shape id of the drawing object that holds an embedded chart; -1 for a chart sheet.
    int64_t ShapeId = -1;
    bool Embedded = false;
    // "bar", "line", "pie", "area", "scatter", "radar", "surface" in file order.
    std::vector<const char*> Groups;
    std::vector<TChartSeriesSummary> Series;
    int64_t Records = 0;
    int32_t Depth = 0;
    TSeriesRange Range;
    int32_t Units = 0;
    int32_t PrintSize = 0;
    // The formats of the title, axes, legend, plot area and chart area.
    TChartFormats Formats;
};

TChartSummary SummarizeChart(const TTbuChart& chart, int64_t shapeId);
// A chart sheet's own chart, or the embedded charts of a sheet's drawing in drawing order.
std::vector<TChartSummary> SummarizeSheetCharts(TSheet& sheet);

} // namespace tabulo
