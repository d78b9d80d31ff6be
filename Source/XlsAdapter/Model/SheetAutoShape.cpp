/*
 * Turns a set of shape properties into an object on a sheet's drawing. The input is checked first,
 * then its parts are gathered into object properties, and a TDrawingBuilder working on the sheet's
 * drawing creates the object from them.
 */
#include "Source/XlsAdapter/Model/SheetAutoShape.h"

#include "Source/Core/Foundation/Errors.h"
#include "Source/XlsAdapter/Drawing/Drawing.h"
#include "Source/XlsAdapter/Drawing/DrawingBuilders.h"
#include "Source/XlsAdapter/Drawing/ShapeOptions.h"
#include "Source/XlsAdapter/Drawing/SheetAnchorSizes.h"
#include "Source/XlsAdapter/Model/Sheet.h"

namespace tabulo {

TEscherClientDataRecord* AddSheetAutoShape(TSheet& sheet, TFunctionCache& cache, const TShapeProperties* shape,
                                           TEscherContainerRecord* group, TDrawingMLWorkbook workbook,
                                           const TShapeGeomXmlReader& readGeometry) {
    if (!shape) TbuMessages::RaiseError(TTbuErr::NullParameter, {std::u16string(u"shapeProperties")});
    if (!shape->ShapeOptions)
        TbuMessages::RaiseError(TTbuErr::NullParameter, {std::u16string(u"shapeProperties.ShapeOptions")});
    // An anchor that has a value goes from 1-based to 0-based rows and columns; one without is
    // passed on as it is.
    const TClientAnchor anchor = shape->Anchor.HasValue() ? shape->Anchor.CopyDecRowCol() : shape->Anchor;
    IObjectProperties props = MakeObjectPropertiesForAnchor(anchor, shape->ShapeName);
    // Geometry parsed from the XML text is stored in this clone, so the caller's const properties
    // stay unchanged.
    IShapeProperties own = shape->Clone();
    if (!own->Geometry && !own->GeometryXml.empty() && readGeometry) own->Geometry = readGeometry(own->GeometryXml);
    props->ShapeProperties = own;
    props->HyperlinkClick = shape->ShapeOptions->GetHyperlink(ShapeOption::pihlShape, TDrawingHyperlink::Empty());
    props->TextBody.Paragraphs = shape->Text;
    props->Hidden = !shape->Visible;
    // The builder below takes the drawing by reference, so a sheet without one must get it first.
    if (!sheet.Drawing) sheet.Drawing = CreateSheetPart(sheet, false, false, TSheetPartTag<TDrawing>{});
    TSheetAnchorSizes sizes(sheet);
    TDrawingBuilder builder(*sheet.Drawing, cache, &sizes, workbook);
    return builder.AddObject(*props, group, false);
}

} // namespace tabulo
