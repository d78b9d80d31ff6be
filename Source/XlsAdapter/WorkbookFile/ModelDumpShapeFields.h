#pragma once
// The shape facets of a drawing object in the model dump: what kind of object it is, the preset
// outline of its shape type, and its rotation and flips.
#include "Source/XlsAdapter/WorkbookFile/ModelDumpDrawings.h"
#include "Source/XlsAdapter/WorkbookFile/ModelDumpJson.h"

namespace tabulo {

struct TChartAxisFormat;
struct TChartElementFormat;
struct TChartLabelFormat;
struct TChartTextFormat;
class IColorWorkbook;
class IShapeThemeWorkbook;
class TEscherContainerRecord;
struct TChartShapeFormat;
struct TTxPr;
// Adds kind, preset, rotation, flipH and flipV; root is the object's shape or group container.
void AddShapeFields(TDumpValue& object, TEscherContainerRecord* root);

// The shape properties of an element that is no drawing object (a chart's series, axis, title...)
// in the fields a drawing object prints them: fill, line and effects. Null without properties;
// fill and line are null where the properties give none (the element's automatic ones).
TDumpValue DumpShapePropertyFields(const TChartShapeFormat* props, IShapeThemeWorkbook& theme, IColorWorkbook* colors);
// The fonts of a text body in the fields of a drawing object's font: the runs, and the defaults
// of each paragraph (the defRPr a chart's text properties hold); null for an empty body.
TDumpValue DumpTextFont(const TTxPr& text);

// A binary chart element's line and fill records in the fields of spPr: fill (kind, color,
// colorIndex) and line (visible, width, weight, color, colorIndex, dash); null for an element the
// chart does not have; fill and line null where the records are absent or automatic.
TDumpValue DumpChartFormatFields(const TChartElementFormat& format);
// A binary chart text's font (FONTX) as txPr: the font under defaults; null without one.
TDumpValue DumpChartTextFields(const TChartTextFormat& text);
// A binary chart title's runs (ALRUNS) as rich: each run's first character and font; null without
// runs.
TDumpValue DumpChartRichFields(const TChartTextFormat& text);
// A title or legend: spPr of its frame, txPr and rich of its text; null where absent.
TDumpValue DumpChartLabelFields(const TChartLabelFormat& label);
// An axis: kind, group, spPr (its line), txPr (the tick labels), majorGridlines and title.
TDumpValue DumpChartAxisFields(const TChartAxisFormat& axis);

// A value tree written with the dump's JSON writer.
void WriteDumpValue(dump::TJsonWriter& w, const TDumpValue& v);

} // namespace tabulo
