#pragma once
// Reads DrawingML shape geometries (custGeom, and the preset definitions) into the geometry
// model, and gives the preset geometries of the library's resource by name.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "Source/XlsAdapter/Drawing/ShapeGeometry.h"

namespace tabulo {

class TOpenXmlReader;

class TXlsxShapeReader {
public:
    explicit TXlsxShapeReader(TOpenXmlReader& reader) : FReader(reader) {}
    // The current element as a geometry of that name. A malformed point list is adapter error 4,
    // a formula with too few parts the range error, an argument that is neither a guide nor a
    // number the conversion error.
    IShapeGeom ReadGeometry(std::u16string name);

private:
    void ReadGuides(TShapeGeom& geom, TShapeGuideList& list);
    TShapePoint ReadPoint(TShapeGeom& geom);
    std::vector<TShapePoint> ReadPoints(TShapeGeom& geom);
    TShapePath ReadPath(TShapeGeom& geom);
    IShapeGuide Attribute(TShapeGeom& geom, std::u16string_view name, bool required);

    TOpenXmlReader& FReader;
};

// A guide formula's text: its operator and arguments; an unknown operator keeps the text.
std::unique_ptr<TShapeFormula> ParseShapeFormula(TShapeGeom& geom, std::u16string_view text);
// A guide the geometry knows (built-in names included), else an unnamed constant of the text.
IShapeGuide ResolveGuideArgument(TShapeGeom& geom, std::u16string_view text);

// The preset geometries by name, read from the resource "PresetShapes_xml" on first use.
class TShapePresets {
public:
    using TTable = std::unordered_map<std::u16string, IShapeGeom>;
    static const TTable& ShapeList();
};

// Adjust values: "adj" and "adj1".."adj10" name the binary adjust properties 327..336.
bool ParseAdjustName(std::u16string_view text, int32_t& propertyId);
// A DrawingML adjust value from the binary one (units of 1/21600 to 1/100000).
int32_t AdjustFromBinary(double value);
// The binary adjust value of a DrawingML one for the property and shape type, cut to 21600 where
// the shape type does not allow more; defaultValue receives the property's default.
int64_t AdjustToBinary(int32_t propertyId, int32_t shapeType, int32_t& defaultValue, double value);

} // namespace tabulo
