#pragma once
// The chart part of a package (root chartSpace in the DrawingML chart namespace) read into the
// chart tree of a chart section. Nothing here draws or checks a chart: every element is held in
// the model, and what the model does not type is kept as XML.
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Source/XlsAdapter/Charts/XlsxChartModel.h"
#include "Source/XlsAdapter/Drawing/DrawingObjectBuilder.h"
#include "Source/XlsAdapter/Xlsx/TagPlace.h"

namespace tabulo {

class IFormulaWorkbook;
class TDrawing;
class TOpenXmlReader;
class TPendingStructRefList;
class TSheet;
class TTbuChart;
class TWorkbookGlobals;

// A user shape read from a chart's user-shape part, waiting for the chart section whose drawing
// will hold it.
struct TXlsxChartUserShape {
    const TXlsxChartSpace* Space = nullptr;
    TChartShapeProps* Props = nullptr;
    TDrawingObjectDesc Object;
};

// The state of one chart part's read.
struct TXlsxChartReader {
    TOpenXmlReader* Reader = nullptr;
    // Parses the chart formulas; without one formulas are empty token lists.
    IFormulaWorkbook* File = nullptr;
    // Structured references resolved once the workbook is loaded; may be null.
    TPendingStructRefList* Pending = nullptr;
    // The chart section the chart belongs to; not owned.
    TTbuChart* ChartSection = nullptr;
    // 1-based, for the formula parser.
    int32_t SheetIndex = 1;
    // For reports.
    std::u16string FileName;
    // The charts of the graphic frames read so far, in the order of their ChartIndex.
    std::vector<std::unique_ptr<TXlsxChartSpace>> Charts;
    // The chart parts read so far: a part is read for one frame only, so that many frames naming
    // one part cannot multiply its size.
    std::set<std::u16string> PartsRead;
    // The theme that the user shapes' scheme colours name; may be null.
    TWorkbookGlobals* Globals = nullptr;
    // The user shapes read so far, built into their chart section's drawing once it exists.
    std::vector<TXlsxChartUserShape> UserShapes;
    // Where the chart being read stopped, when it could not be read whole: its part, line and column.
    TTagPlace StoppedAt;
};

void InitChartReader(TOpenXmlReader& reader, IFormulaWorkbook* file, TPendingStructRefList* pending,
                     TXlsxChartReader& state, int32_t sheetIndex, TTbuChart* chartSection,
                     TWorkbookGlobals* globals = nullptr);

// Reads the chart part that the relationship id of the current part names into chartSpace.
// Malformed XML ends the load with the package reader's error; a formula that does not parse is an
// empty token list.
void ReadChartPart(TXlsxChartReader& state, std::u16string_view relationshipId, TXlsxChartSpace& chartSpace);

// The chart of a graphic frame in the drawing part being read: its index in state.Charts, or -1
// when the frame names a part another frame has taken already (reported to the trace).
int32_t ReadGraphicFrameChart(TXlsxChartReader& state, std::u16string_view relationshipId);

// After the objects are built into the drawing: each chart object gets its chart section, holding
// the chart that state read for it, with the object's settings.
void AttachXlsxDrawingCharts(TXlsxChartReader& state, TDrawing& drawing, const std::vector<TDrawingObjectDesc>& objects,
                             TWorkbookGlobals& globals);

// The record loader's LoadDrawing: the user-shape part that the current part relates to by id.
// Each anchor appends its props to shapes; with a chart section (and globals), its objects go into
// the section's drawing and the props hold the drawing's patriarch, else they are dropped.
void ReadChartUserShapes(TOpenXmlReader& reader, TWorkbookGlobals* globals, TTbuChart* chartSection,
                         int32_t sheetIndex, TChartShapePropsList& shapes, std::u16string_view relationshipId);

// A chart sheet's chart, the first chart of its drawing's objects: the section's definition
// becomes one that holds it.
void AttachXlsxChartSheetChart(TXlsxChartReader& state, TTbuChart& sheet,
                               const std::vector<TDrawingObjectDesc>& objects, TWorkbookGlobals& globals);

} // namespace tabulo
