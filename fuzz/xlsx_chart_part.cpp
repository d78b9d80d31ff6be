// A chart part (root chartSpace: chart groups, series with their data sources and caches, axes,
// labels, legend, extensions), as the chart of a graphic frame in the drawing of the only
// worksheet of a package built around it here (stored entries; the chart part's relationship rId1
// names a small user-shapes part with a text box), opened through the workbook-file object and
// dumped, so that every object the reader builds is read back. The input is the chart part's XML.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/Streams.h"
#include "Source/XlsAdapter/WorkbookFile/ModelDump.h"
#include "Source/XlsAdapter/WorkbookFile/XlsFile.h"
#include "StoredZip.h"

using namespace tabulo;

namespace {

// Wraps the input as xl/charts/chart1.xml in a package whose other parts are fixed, so that it is
// reached by the ordinary route: workbook, worksheet, drawing, chart, then the chart's user
// shapes. Each step uses an rId1 that is looked up in the relationships of the part naming it, so
// the same id means something different at each level. The part names given to StoredZip have to
// agree with the Target values here; a mismatch above the chart would cut the chain before the
// input.
constexpr std::string_view ContentTypes =
    R"(<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/></Types>)";
// The sheet is called Data and the name Values covers B2:B7 on it, so chart XML can give its
// source either as a range on Data or through the defined name.
constexpr std::string_view Workbook =
    R"(<?xml version="1.0" encoding="UTF-8"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name="Data" sheetId="1" r:id="rId1"/></sheets><definedNames><definedName name="Values">Data!$B$2:$B$7</definedName></definedNames></workbook>)";
// The sheet, drawing and chart parts have no Override in ContentTypes and fall under
// application/xml, so the relationship Type, here and in the constants below, is what tells their
// kind.
constexpr std::string_view WorkbookRels =
    R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/></Relationships>)";
// Only B2 holds a value, so a series over B2:B7 meets one number and five empty cells.
constexpr std::string_view Sheet =
    R"(<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheetData><row r="2"><c r="B2"><v>1</v></c></row></sheetData><drawing r:id="rId1"/></worksheet>)";
// Targets are relative to the folder of the source part: from xl/worksheets,
// ../drawings/drawing1.xml gives xl/drawings/drawing1.xml.
constexpr std::string_view SheetRels =
    R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/drawing" Target="../drawings/drawing1.xml"/></Relationships>)";
// Anchor columns and rows count from 0, so the frame runs from the top left corner of B2 to that
// of F10 and covers B2:E9. The chart element holds only an r:id, which DrawingRels resolves.
constexpr std::string_view Drawing =
    R"(<xdr:wsDr xmlns:xdr="http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing" xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><xdr:twoCellAnchor><xdr:from><xdr:col>1</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>1</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:from><xdr:to><xdr:col>5</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>9</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:to><xdr:graphicFrame macro=""><xdr:nvGraphicFramePr><xdr:cNvPr id="2" name=""/><xdr:cNvGraphicFramePr/></xdr:nvGraphicFramePr><xdr:xfrm><a:off x="0" y="0"/><a:ext cx="0" cy="0"/></xdr:xfrm><a:graphic><a:graphicData uri="http://schemas.openxmlformats.org/drawingml/2006/chart"><c:chart xmlns:c="http://schemas.openxmlformats.org/drawingml/2006/chart" r:id="rId1"/></a:graphicData></a:graphic></xdr:graphicFrame><xdr:clientData/></xdr:twoCellAnchor></xdr:wsDr>)";
constexpr std::string_view DrawingRels =
    R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/chart" Target="../charts/chart1.xml"/></Relationships>)";
// The link is there for every input, but it takes a userShapes element with r:id rId1 in the chart
// XML to refer to it.
constexpr std::string_view ChartRels =
    R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/chartUserShapes" Target="../drawings/drawing2.xml"/></Relationships>)";
// The corners are fractions of the chart's size, not cells: the box spans 0.1 to 0.5 of the width
// and 0.2 to 0.6 of the height.
constexpr std::string_view UserShapes =
    R"(<c:userShapes xmlns:c="http://schemas.openxmlformats.org/drawingml/2006/chart" xmlns:cdr="http://schemas.openxmlformats.org/drawingml/2006/chartDrawing" xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"><cdr:relSizeAnchor><cdr:from><cdr:x>0.1</cdr:x><cdr:y>0.2</cdr:y></cdr:from><cdr:to><cdr:x>0.5</cdr:x><cdr:y>0.6</cdr:y></cdr:to><cdr:sp><cdr:nvSpPr><cdr:cNvPr id="2" name="Note"/><cdr:cNvSpPr txBox="1"/></cdr:nvSpPr><cdr:spPr><a:prstGeom prst="rect"/></cdr:spPr><cdr:txBody><a:bodyPr/><a:p><a:r><a:t>Note</a:t></a:r></a:p></cdr:txBody></cdr:sp></cdr:relSizeAnchor></c:userShapes>)";

} // namespace

// Nothing is caught here, so an exception that leaves OpenAndDump ends the run as a finding. Empty
// input is let through and gives an empty chart part.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The explicit length keeps zero bytes in the input; the view is valid only until this call
    // returns.
    const std::string_view chart(reinterpret_cast<const char*>(data), size);
    fuzz::OpenAndDump(fuzz::StoredZip({{"[Content_Types].xml", ContentTypes},
                                         {"_rels/.rels", fuzz::RootRels},
                                         {"xl/workbook.xml", Workbook},
                                         {"xl/_rels/workbook.xml.rels", WorkbookRels},
                                         {"xl/worksheets/sheet1.xml", Sheet},
                                         {"xl/worksheets/_rels/sheet1.xml.rels", SheetRels},
                                         {"xl/drawings/drawing1.xml", Drawing},
                                         {"xl/drawings/_rels/drawing1.xml.rels", DrawingRels},
                                         {"xl/charts/chart1.xml", chart},
                                         {"xl/charts/_rels/chart1.xml.rels", ChartRels},
                                         {"xl/drawings/drawing2.xml", UserShapes}}));
    return 0;
}
