#pragma once
// The formatting of a binary chart's elements as its records give it: the line (LINEFORMAT), the
// fill (AREAFORMAT and GELFRAME) and the font (FONTX and ALRUNS, through the workbook's fonts) of
// each series, axis, title, the legend, the plot area and the chart area. Read from the record
// tree on request; the records stay as they are, so saving is untouched.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tabulo {

class TChartDef;
class TChartRecordList;
class TChartSeriesRecord;
class TFontRecordList;

struct TChartLineFormat {
    // The element's own default line (the fAuto flag): nothing else of the record applies.
    bool Automatic = false;
    // The colour is the chart's choice; Rgb and ColorIndex say nothing then.
    bool AutoColor = false;
    // 0xBBGGRR.
    uint32_t Rgb = 0;
    uint16_t ColorIndex = 0;
    // 0 solid, 1 dash, 2 dot, 3 dash-dot, 4 dash-dot-dot, 5 no line, 6 to 8 dark, medium and light
    // grey.
    uint16_t Pattern = 0;
    // -1 hairline, 0 narrow, 1 medium, 2 wide.
    int16_t Weight = 0;
};

struct TChartAreaFormat {
    // The element's own default fill: nothing else of the record applies.
    bool Automatic = false;
    // 0xBBGGRR.
    uint32_t ForeRgb = 0, BackRgb = 0;
    uint16_t ForeColorIndex = 0;
    // 0 no fill, 1 solid, others hatched.
    uint16_t Pattern = 0;
    // The fill type of a GELFRAME that follows the area (gradients, pictures), -1 without one.
    int32_t GelFillType = -1;
};

// The line and fill records of one element; either is absent where the element has none.
struct TChartElementFormat {
    bool Present = false;
    std::optional<TChartLineFormat> Line;
    std::optional<TChartAreaFormat> Area;
};

struct TChartFont {
    // The file font index the chart record names.
    int32_t FileIndex = 0;
    // False for an index the workbook has no font for: the fields below are empty then.
    bool Found = false;
    std::u16string Name;
    int32_t Size20 = 0;
    bool Bold = false, Italic = false;
};

struct TChartTextFormat {
    // The font of the text (FONTX); absent where the text takes the chart's default.
    std::optional<TChartFont> Font;
    // The formatting runs of a rich text (ALRUNS): first character and font.
    std::vector<std::pair<int32_t, TChartFont>> Runs;
};

// A title, a legend or a data label: the frame around its text and the text's font.
struct TChartLabelFormat {
    bool Present = false;
    TChartElementFormat Frame;
    TChartTextFormat Text;
};

struct TChartAxisFormat {
    // 0 category (or horizontal value), 1 value, 2 series.
    int32_t Kind = 0;
    // 0 for the primary axes, 1 for the secondary ones.
    int32_t Group = 0;
    TChartElementFormat Line, MajorGridlines;
    // The font of the tick labels.
    TChartTextFormat Labels;
    TChartLabelFormat Title;
};

struct TChartFormats {
    std::vector<TChartAxisFormat> Axes;
    TChartLabelFormat Title, Legend;
    TChartElementFormat PlotArea, ChartArea;
};

// The formats of the chart's title, axes, legend, plot area and chart area; empty for a package
// chart (whose elements hold drawing properties) or a chart without records.
TChartFormats ReadChartFormats(const TChartDef& def);
// The whole-series format of a series (its DATAFORMAT for every point).
TChartElementFormat ReadSeriesFormat(const TChartSeriesRecord& series);
// The workbook font at a file font index; fonts may be null.
TChartFont ChartFontAt(const TFontRecordList* fonts, int32_t fileIndex);

} // namespace tabulo
