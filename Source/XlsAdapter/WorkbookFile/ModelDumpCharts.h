/*
 * Writes the value of a sheet's "charts" key. A package sheet goes whole to DumpXlsxSheetCharts,
 * while a binary sheet is summarised by SummarizeSheetCharts and becomes an array with one object
 * per chart. Output is streamed, so the keys appear in the order of the statements and each Key
 * must be followed by exactly one value, which is why missing parts write an explicit null. Format
 * details are built as TDumpValue trees and printed through WriteDumpValue.
 */
#pragma once
// The "charts" key of a sheet in the model dump: written through the dump's own JSON writer,
// whose operations this template uses (BeginObject, Key, Null, Int, String...).
#include <string>

#include "Source/Core/Values/CellAddress.h"
#include "Source/XlsAdapter/Charts/ChartSummary.h"
#include "Source/XlsAdapter/WorkbookFile/ModelDumpShapeFields.h"
#include "Source/XlsAdapter/WorkbookFile/ModelDumpXlsxCharts.h"

namespace tabulo {

// formula(tokens) writes the text of a link formula as a value; range(top, left, bottom, right)
// gives the A1 text of a range; file resolves the colours of package charts.
template <class TWriter, class TFormulaText, class TRangeText, class TFile>
void DumpSheetCharts(TWriter& w, TSheet& sheet, bool binary, TFormulaText formula, TRangeText range, TFile& file) {
    // Written before the branch, so both paths supply only the value.
    w.Key("charts");
    if (!binary) {
        DumpXlsxSheetCharts(w, sheet, formula, file, &file);
        return;
    }
    // An absent link is null as a whole. A present one has all three keys, with null for the part
    // it lacks, so "no link" and "a link without a formula" stay distinct.
    auto link = [&](std::string_view key, const TChartLinkSummary& l) {
        w.Key(key);
        if (!l.Present) {
            w.Null();
            return;
        }
        w.BeginObject();
        w.Key("formula");
        if (l.Formula) formula(*l.Formula);
        else w.Null();
        w.Key("text");
        if (l.HasText) w.String(l.Text);
        else w.Null();
        w.Key("points");
        // A negative count means there is none to report; 0 is a real count and is written as a
        // number.
        if (l.Points >= 0) w.Int(l.Points);
        else w.Null();
        w.EndObject();
    };
    // For fields that use a negative value for "not set": -1 gives null, 0 gives 0.
    auto intOrNull = [&](std::string_view key, int64_t v) {
        w.Key(key);
        if (v >= 0) w.Int(v);
        else w.Null();
    };
    w.BeginArray();
    for (const TChartSummary& c : SummarizeSheetCharts(sheet)) {
        w.BeginObject();
        intOrNull("shapeId", c.ShapeId);
        w.BoolKey("embedded", c.Embedded);
        w.Key("groups");
        w.BeginArray();
        for (const char* g : c.Groups) {
            w.BeginObject();
            w.AsciiKey("kind", g);
            w.EndObject();
        }
        w.EndArray();
        w.Key("series");
        w.BeginArray();
        for (const TChartSeriesSummary& s : c.Series) {
            w.BeginObject();
            link("name", s.Name);
            link("values", s.Values);
            link("categories", s.Categories);
            link("bubbleSizes", s.BubbleSizes);
            intOrNull("parent", s.Parent);
            w.Key("spPr");
            WriteDumpValue(w, DumpChartFormatFields(s.Format));
            w.EndObject();
        }
        w.EndArray();
        w.IntKey("records", c.Records);
        w.IntKey("depth", c.Depth);
        w.Key("seriesRange");
        const TSeriesRange& r = c.Range;
        // Only an ordered range inside the grid is turned into A1 text. The bounds are 0-based, so
        // the last row must stay strictly below MaxRowCount. A range with FirstRow 4 and LastRow 2
        // gives null.
        if (r.HasValue && r.FirstRow >= 0 && r.FirstCol >= 0 && r.LastRow >= r.FirstRow && r.LastCol >= r.FirstCol &&
            r.LastRow < TbuConsts::MaxRowCount && r.LastCol < TbuConsts::MaxColumnCount)
            w.String(range(r.FirstRow, r.FirstCol, r.LastRow, r.LastCol));
        else
            w.Null();
        w.IntKey("units", c.Units);
        w.IntKey("printSize", c.PrintSize);
        const TChartFormats& f = c.Formats;
        w.Key("title");
        WriteDumpValue(w, DumpChartLabelFields(f.Title));
        w.Key("axes");
        w.BeginArray();
        for (const TChartAxisFormat& a : f.Axes) WriteDumpValue(w, DumpChartAxisFields(a));
        w.EndArray();
        w.Key("legend");
        // The legend and the plot area are null unless Present is set, whereas the chart area's
        // "spPr" below goes to DumpChartFormatFields without such a test.
        if (f.Legend.Present) {
            w.BeginObject();
            w.Key("spPr");
            WriteDumpValue(w, DumpChartFormatFields(f.Legend.Frame));
            w.Key("txPr");
            WriteDumpValue(w, DumpChartTextFields(f.Legend.Text));
            w.EndObject();
        } else {
            w.Null();
        }
        w.Key("plotArea");
        if (f.PlotArea.Present) {
            w.BeginObject();
            w.Key("spPr");
            WriteDumpValue(w, DumpChartFormatFields(f.PlotArea));
            w.EndObject();
        } else {
            w.Null();
        }
        w.Key("spPr");
        WriteDumpValue(w, DumpChartFormatFields(f.ChartArea));
        w.EndObject();
    }
    w.EndArray();
}

} // namespace tabulo
