#pragma once
// The DrawingML drawing part of a worksheet (root wsDr): every anchored picture, shape, text box,
// connector, group and graphic frame, placed on the sheet's cells and added to the sheet's escher
// drawing.
#include <functional>
#include <string>
#include <vector>

#include "Source/Core/Values/ValueWorkbook.h"
#include "Source/XlsAdapter/Drawing/DrawingObjectBuilder.h"

namespace tabulo {

class TOpenXmlReader;
class TSheet;
class TWorkbookGlobals;
class IRowColSize;
struct TXlsxChartReader;
class ILegacyControls;

// The theme and palette of the workbook being loaded, for colours that name a slot of its scheme
// or carry a legacy palette index (the palette as the styles part changed it, read before any
// drawing).
class TLoadingColors final : public IColorWorkbook {
public:
    explicit TLoadingColors(TWorkbookGlobals* globals) : FGlobals(globals) {}
    // The 1-based palette colour; the empty colour outside the palette.
    TUIColor GetPaletteColor(int32_t index) override;
    int32_t NearestPaletteIndex(TUIColor) override { return 0; }
    int32_t PaletteRecordCount() override { return 0; }
    TDrawingColor GetThemeColor(int32_t themeIndex) override;

private:
    TWorkbookGlobals* FGlobals;
};

// Reads the drawing part that the current part relates to by id: its anchored objects in document
// order. sizes (the sheet's rows and columns) converts the anchors; without it objects keep no
// anchor. globals (may be null) gives the theme that scheme colours name. With charts, the chart
// parts of graphic frames are read into it.
std::vector<TDrawingObjectDesc> ReadXlsxDrawingPart(TOpenXmlReader& reader, std::u16string_view id, IRowColSize* sizes,
                                                    TWorkbookGlobals* globals, TXlsxChartReader* charts = nullptr);

// The anchor element of a control's or embedded object's properties: the anchor type from
// moveWithCells and sizeWithCells, the cells of its from and to markers (1-based, not decreased).
// False, with the target untouched, without sizes or without both rows.
bool ReadControlAnchor(TOpenXmlReader& reader, IRowColSize* sizes, TClientAnchor& target);

// The picture, shape, connector, group or graphic frame at the reader into object (no anchor; a
// frame's chart is not read); false, with nothing read, for any other element.
bool ReadXlsxDrawingObject(TOpenXmlReader& reader, TWorkbookGlobals* globals, TDrawingObjectDesc& object);

// The sheet's drawing parts, in the order the sheet names them, into its drawing. takeOver (when
// given) may claim a top-level object before it is added (a strict package's comment shape): the
// object is then left out. legacy (may be null) adds the objects that stand for legacy controls.
void LoadXlsxSheetDrawings(TOpenXmlReader& reader, const std::vector<std::u16string>& ids, TSheet& sheet,
                           TWorkbookGlobals& globals, TXlsxChartReader* charts = nullptr,
                           const std::function<bool(const TDrawingObjectDesc&)>& takeOver = {},
                           ILegacyControls* legacy = nullptr);

// The objects of the current part when it is the definition a binary shape carries: the anchored
// objects of its root "anchor", or the one shape of its root "object"; not placed on cells.
std::vector<TDrawingObjectDesc> ReadXlsxShapeDefinitionPart(TOpenXmlReader& reader, TWorkbookGlobals* globals);

} // namespace tabulo
