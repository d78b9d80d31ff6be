/*
 * Walks the record tree of a binary chart and gathers its line, fill and font settings into plain
 * structs, leaving the records untouched. ReadChartFormats hands the block of each CHART record to
 * one TFormatWalk, which descends through the axis parents and chart groups and writes into its
 * Out member. The free functions before the walker each turn a single record or block into its
 * struct. Where an element occurs twice the first usually wins, which is why Present and the
 * optionals are tested before they are assigned. Fonts are resolved by file index through
 * ChartFontAt, which copes with a workbook that has none.
 */
#include "Source/XlsAdapter/Charts/ChartFormats.h"

#include <algorithm>

#include "Source/XlsAdapter/Charts/ChartDef.h"
#include "Source/XlsAdapter/Model/WorkbookGlobals.h"

namespace tabulo {

namespace {

// A null list entry casts to null as well, so the if chains below skip it without a test of their
// own.
template <class T>
const T* As(const TBaseRecord* r) {
    return dynamic_cast<const T*>(r);
}

TChartLineFormat LineOf(const TChartLineFormatRecord& r) {
    TChartLineFormat l;
    const uint16_t flags = r.WordOr(8, 1);
    // Bit 0 is the automatic line and bit 3 the automatic colour, so flags of 0x09 set both. The
    // record's constructor has already brought bit 3 and the colour index at offset 10 into
    // agreement.
    l.Automatic = (flags & 0x01) != 0;
    l.AutoColor = (flags & 0x08) != 0;
    l.Rgb = r.RgbOr(0, 0);
    l.Pattern = r.WordOr(4, 0);
    // The weight is signed: a stored 0xFFFF becomes -1, the hairline.
    l.Weight = static_cast<int16_t>(r.WordOr(6, 0));
    l.ColorIndex = r.WordOr(10, 0);
    return l;
}

// GelFillType keeps its -1 here; FormatOf sets it when a GELFRAME follows.
TChartAreaFormat AreaOf(const TChartAreaFormatRecord& r) {
    TChartAreaFormat a;
    a.Automatic = r.IsAutomatic();
    a.ForeRgb = r.ForeColorRgb();
    a.BackRgb = r.BackColorRgb();
    a.Pattern = r.GetPattern();
    a.ForeColorIndex = r.ForeColorIndex();
    return a;
}

// The first LINEFORMAT, AREAFORMAT and GELFRAME of a block.
TChartElementFormat FormatOf(const TChartRecordList* list) {
    TChartElementFormat f;
    // Set before the null test: an element whose record has no block still counts as present, with
    // neither line nor fill.
    f.Present = true;
    if (!list) return f;
    for (int32_t i = 0; i < list->Count(); ++i) {
        const TBaseRecord* r = (*list)[i];
        if (const auto* line = As<TChartLineFormatRecord>(r)) {
            if (!f.Line) f.Line = LineOf(*line);
        } else if (const auto* area = As<TChartAreaFormatRecord>(r)) {
            if (!f.Area) f.Area = AreaOf(*area);
        } else if (const auto* gel = As<TChartGelFrameRecord>(r)) {
            // A GELFRAME counts once an AREAFORMAT has been read before it; one that comes earlier
            // is passed over. The test for a negative type keeps the first one.
            if (f.Area && f.Area->GelFillType < 0) f.Area->GelFillType = static_cast<int32_t>(gel->FillType());
        }
    }
    return f;
}

// A text block (TEXT ... END): its font, its runs, the frame around it and what it labels (the
// OBJECTLINK's object, 0 without one).
TChartLabelFormat LabelOf(const TChartTextRecord& text, const TFontRecordList* fonts, uint16_t& link) {
    TChartLabelFormat label;
    label.Present = true;
    // Cleared first, so that a text without a block or an OBJECTLINK matches none of the callers'
    // link numbers.
    link = 0;
    const TChartRecordList* list = text.Children.get();
    if (!list) return label;
    for (int32_t i = 0; i < list->Count(); ++i) {
        const TBaseRecord* r = (*list)[i];
        if (const auto* font = As<TChartFontXRecord>(r)) {
            if (!label.Text.Font) label.Text.Font = ChartFontAt(fonts, font->FontIndex());
        } else if (const auto* runs = As<TChartALRunsRecord>(r)) {
            // The count can claim more runs than the record holds: only the runs present count.
            const size_t room = runs->Data.size() >= 2 ? (runs->Data.size() - 2) / 4 : 0;
            // A 10-byte record has room for (10 - 2) / 4 = 2 runs, so a claimed count of 5 reads
            // 2.
            const int32_t count = static_cast<int32_t>(std::min<size_t>(runs->RunCount(), room));
            for (int32_t k = 0; k < count; ++k)
                label.Text.Runs.emplace_back(runs->RunFirst(k), ChartFontAt(fonts, runs->RunFont(k)));
        } else if (const auto* frame = As<TChartFrameRecord>(r)) {
            if (!label.Frame.Present) label.Frame = FormatOf(frame->Children.get());
        } else if (const auto* object = As<TChartObjectLinkRecord>(r)) {
            // Unlike the font and the frame, the last OBJECTLINK wins.
            link = object->LinkObject();
        }
    }
    return label;
}

TChartAxisFormat AxisOf(const TChartAxisRecord& axis, int32_t group, const TFontRecordList* fonts) {
    TChartAxisFormat a;
    a.Kind = axis.AxisType();
    a.Group = group;
    // The axis exists, so its line is present even without a LINEFORMAT; the major gridlines
    // become present when their LINEFORMAT is found.
    a.Line.Present = true;
    const TChartRecordList* list = axis.Children.get();
    if (!list) return a;
    // Each AXISLINEFORMAT says which line the LINEFORMAT after it draws.
    int32_t lineId = -1;
    for (int32_t i = 0; i < list->Count(); ++i) {
        const TBaseRecord* r = (*list)[i];
        if (const auto* which = As<TChartAxisLineFormatRecord>(r)) {
            lineId = which->LineId();
        } else if (const auto* line = As<TChartLineFormatRecord>(r)) {
            // Id 0 is the axis line and 1 the major gridlines; a LINEFORMAT after any other id is
            // dropped.
            TChartElementFormat* target = lineId == 0 ? &a.Line : lineId == 1 ? &a.MajorGridlines : nullptr;
            if (target && !target->Line) {
                target->Present = true;
                target->Line = LineOf(*line);
            }
            // An id serves one LINEFORMAT. Without the reset, a second one in a row would be taken
            // for the same line.
            lineId = -1;
        } else if (const auto* font = As<TChartFontXRecord>(r)) {
            if (!a.Labels.Font) a.Labels.Font = ChartFontAt(fonts, font->FontIndex());
        }
    }
    return a;
}

// Collects into Out over one or more calls of Chart. Out is carried from call to call, so an
// element found early keeps its place.
class TFormatWalk {
public:
    explicit TFormatWalk(const TFontRecordList* fonts) : FFonts(fonts) {}
    TChartFormats Out;

    void Chart(const TChartRecordList& list) {
        int32_t group = 0;
        for (int32_t i = 0; i < list.Count(); ++i) {
            const TBaseRecord* r = list[i];
            if (const auto* frame = As<TChartFrameRecord>(r)) {
                if (!Out.ChartArea.Present) Out.ChartArea = FormatOf(frame->Children.get());
            } else if (const auto* text = As<TChartTextRecord>(r)) {
                uint16_t link = 0;
                TChartLabelFormat label = LabelOf(*text, FFonts, link);
                // Object 1 is the chart title; texts linked to anything else at this level are
                // read and discarded.
                if (link == 1 && !Out.Title.Present) Out.Title = std::move(label);
            } else if (const auto* parent = As<TChartAxisParentRecord>(r)) {
                // The group number advances for an AXISPARENT that has a block: the first such
                // gets 0, the next 1.
                if (parent->Children) AxisParent(*parent->Children, group++);
            }
        }
    }

private:
    void AxisParent(const TChartRecordList& list, int32_t group) {
        // Titles are matched from this index on, so a secondary axis title cannot land on a
        // primary axis of the same kind.
        const size_t first = Out.Axes.size();
        bool plotArea = false;
        for (int32_t i = 0; i < list.Count(); ++i) {
            const TBaseRecord* r = list[i];
            if (const auto* axis = As<TChartAxisRecord>(r)) {
                Out.Axes.push_back(AxisOf(*axis, group, FFonts));
            } else if (const auto* text = As<TChartTextRecord>(r)) {
                uint16_t link = 0;
                TChartLabelFormat label = LabelOf(*text, FFonts, link);
                // Maps the linked object to an axis kind: 3 is the category axis (0), 2 the value
                // axis (1), 7 the series axis (2). Any other link gives -1, which keeps the loop
                // below from running.
                const int32_t kind = link == 3 ? 0 : link == 2 ? 1 : link == 7 ? 2 : -1;
                // The titles follow the axes they name.
                for (size_t k = first; k < Out.Axes.size() && kind >= 0; ++k)
                    if (Out.Axes[k].Kind == kind && !Out.Axes[k].Title.Present) {
                        Out.Axes[k].Title = std::move(label);
                        // The label has been moved from, so the search must stop at the first axis
                        // that takes it.
                        break;
                    }
            } else if (r && r->GetId() == ChartIds::PlotArea) {
                plotArea = true;
            } else if (const auto* frame = As<TChartFrameRecord>(r)) {
                // The FRAME right after PLOTAREA is the plot area's.
                if (plotArea && !Out.PlotArea.Present) Out.PlotArea = FormatOf(frame->Children.get());
            } else if (const auto* format = As<TChartChartFormatRecord>(r)) {
                if (format->Children) ChartGroup(*format->Children);
            }
            // The flag lasts for one record: PLOTAREA, FRAME sets the plot area's format, while
            // another record between the two cancels it.
            if (r && r->GetId() != ChartIds::PlotArea) plotArea = false;
        }
    }

    void ChartGroup(const TChartRecordList& list) {
        for (int32_t i = 0; i < list.Count(); ++i) {
            const auto* legend = As<TChartLegendRecord>(list[i]);
            // Present stays set across groups, so the first legend of the whole chart is kept.
            if (!legend || Out.Legend.Present) continue;
            Out.Legend.Present = true;
            const TChartRecordList* block = legend->Children.get();
            for (int32_t k = 0; block && k < block->Count(); ++k) {
                const TBaseRecord* r = (*block)[k];
                if (const auto* text = As<TChartTextRecord>(r)) {
                    uint16_t link = 0;
                    // Takes the font and runs alone; the legend's frame comes from the FRAME
                    // beside the text, not from one inside it. A later TEXT replaces an earlier
                    // one.
                    Out.Legend.Text = LabelOf(*text, FFonts, link).Text;
                } else if (const auto* frame = As<TChartFrameRecord>(r)) {
                    if (!Out.Legend.Frame.Present) Out.Legend.Frame = FormatOf(frame->Children.get());
                }
            }
        }
    }

    // Not owned, may be null.
    const TFontRecordList* FFonts;
};

} // namespace

TChartFont ChartFontAt(const TFontRecordList* fonts, int32_t fileIndex) {
    TChartFont f;
    // Kept even when no font is found, so the caller can still tell which index the record named.
    f.FileIndex = fileIndex;
    // Number 4 is not a font: file index i is list position i below 4 and i - 1 above.
    const int32_t position = fileIndex < 4 ? fileIndex : fileIndex == 4 ? -1 : fileIndex - 1;
    // File index 3 reads position 3, 5 reads position 4, and 4 or a negative index finds nothing.
    const TFontRecord* record = fonts && position >= 0 && position < fonts->Count() ? (*fonts)[position] : nullptr;
    if (!record) return f;
    f.Found = true;
    f.Name = record->Name;
    f.Size20 = record->Size20;
    f.Bold = (record->Style & fsBold) != 0;
    f.Italic = (record->Style & fsItalic) != 0;
    return f;
}

TChartFormats ReadChartFormats(const TChartDef& def) {
    TFormatWalk walk(def.Globals ? &def.Globals->Fonts : nullptr);
    // Out is a member, which a return statement would copy; the explicit move avoids that.
    if (def.HasChartSpace() || !def.RecordList) return std::move(walk.Out);
    const TChartRecordList& top = *def.RecordList;
    for (int32_t i = 0; i < top.Count(); ++i)
        if (const auto* chart = As<TChartChartRecord>(top[i]); chart && chart->Children) walk.Chart(*chart->Children);
    return std::move(walk.Out);
}

// Formats of single points are skipped. Without a whole-series DATAFORMAT the result has Present
// false; with one that has no block, Present is true and both line and fill are absent.
TChartElementFormat ReadSeriesFormat(const TChartSeriesRecord& series) {
    const TChartRecordList* list = series.Children.get();
    for (int32_t i = 0; list && i < list->Count(); ++i)
        if (const auto* data = As<TChartDataFormatRecord>((*list)[i]);
            data && data->PointIndex() == TChartDataFormatRecord::WholeSeries)
            return FormatOf(data->Children.get());
    return {};
}

} // namespace tabulo
