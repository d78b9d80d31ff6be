#pragma once
// The DrawingML definition that newer writers of binary workbooks store beside a shape's escher
// properties: a small package whose one part (shapeXml, connectorXml, pictureXml or
// groupShapeXml) holds the shape as a drawing part would.
#include <span>

#include "Source/XlsAdapter/Drawing/ObjectProperties.h"
#include "Source/XlsAdapter/Drawing/TertiaryShapeRecord.h"

namespace tabulo {

class TOpenXmlReader;
class TWorkbookGlobals;

// The record loader's LoadObjectProperties: the reader holds a definition's package; object
// becomes the first object of its part (unchanged without one).
void ReadXlsxEmbeddedObjectProps(TOpenXmlReader& reader, TWorkbookGlobals* globals,
                                 IObjectProperties& object);

// Reads a definition through the record loader's LoadObjectProperties.
class TXlsxShapeDefinitionReader final : public IShapeDefinitionReader {
public:
    // globals (may be null) gives the theme that scheme colours name.
    explicit TXlsxShapeDefinitionReader(TWorkbookGlobals* globals) : FGlobals(globals) {}
    TXlsxShapeDefinition ReadShapeDefinition(std::span<const uint8_t> package) override;

private:
    TWorkbookGlobals* FGlobals;
};

} // namespace tabulo
