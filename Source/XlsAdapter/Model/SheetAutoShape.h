#pragma once
// A shape described by its shape properties added to a sheet's drawing. The sheet's side of the
// workbook file's AddAutoShape, kept beside Sheet.h, which nearly every file includes.
#include <functional>
#include <string_view>

#include "Source/XlsAdapter/Drawing/OptDrawingML.h"
#include "Source/XlsAdapter/Drawing/ShapeProperties.h"

namespace tabulo {

class TSheet;
class TEscherClientDataRecord;
class TEscherContainerRecord;
class TFunctionCache;

// Reads the "shapeGeom" XML text of a shape into its outline; the readers' layer supplies it.
using TShapeGeomXmlReader = std::function<IShapeGeom(std::u16string_view xml)>;

// Core error 169 for null properties or properties without shape options. The anchor of the
// properties is 1-based; the shape takes its name, options, geometry (read from the XML text when
// no geometry object is given), hyperlink (option 0x382), text and visibility, inside group (null:
// at the top). The new shape's client data; null when the properties name no shape type.
TEscherClientDataRecord* AddSheetAutoShape(TSheet& sheet, TFunctionCache& cache, const TShapeProperties* shape,
                                           TEscherContainerRecord* group, TDrawingMLWorkbook workbook,
                                           const TShapeGeomXmlReader& readGeometry);

} // namespace tabulo
