#pragma once
// Everything a reader gathered about one shape, in the form both file kinds share: identity,
// names, anchors, flips, connections, options, fill, line, the flags of its object record, and
// the shapes of a group below it.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Source/Core/Values/RichString.h"
#include "Source/XlsAdapter/Drawing/ClientAnchor.h"
#include "Source/XlsAdapter/Drawing/DrawingText.h"
#include "Source/XlsAdapter/Drawing/ShapeGeometry.h"
#include "Source/XlsAdapter/Drawing/ShapeOptions.h"
#include "Source/XlsAdapter/Drawing/ShapeStyles.h"

namespace tabulo {

// One end of a connector; the all-zero record is "not connected".
struct TShapeConnector {
    int32_t ShapeIdPlusOne = 0;
    int32_t SitePlusOne = 0;

    // Integer overflow at the Int32 limit.
    static TShapeConnector Create(int32_t shapeId, int32_t site);
    static TShapeConnector Empty() { return {}; }
    int32_t ShapeId() const { return ShapeIdPlusOne - 1; }
    int32_t Site() const { return SitePlusOne - 1; }
    bool IsEmpty() const { return ShapeIdPlusOne == 0 && SitePlusOne == 0; }
    bool operator==(const TShapeConnector&) const = default;
};

// Straight 0, elbow 1, curved 2; 3 for a shape type that is no connector.
int32_t ConnectorTypeFromShapeType(int32_t shapeType);

class IDrawingTextWorkbook;
class IEmbeddedObjects;
class TMemoryStream;
class TShapeProperties;
using IShapeProperties = std::shared_ptr<TShapeProperties>;

class TShapePropertiesList {
public:
    void Add(IShapeProperties shape) { FItems.push_back(std::move(shape)); }
    int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
    // "Index out of bounds" outside the list (0-based).
    const IShapeProperties& Get(int32_t index) const;
    // Every member cloned, in order.
    std::shared_ptr<TShapePropertiesList> Clone() const;

private:
    std::vector<IShapeProperties> FItems;
};

class TShapeProperties {
public:
    int64_t ShapeId = 0;
    TDrawingRichString Text;
    // The option flags and rotation of the shape's text object.
    int32_t TextFlags = 0;
    int32_t TextRotation = 0;
    bool TextRotatesWithShape = false;
    bool FlipH = false;
    bool FlipV = false;
    bool IsConnector = false;
    TShapeConnector StartConnection;
    TShapeConnector EndConnection;
    TClientAnchor Anchor;
    TChildAnchor ChildAnchor;
    int32_t ShapeType = 0;
    // The OBJ record's object type; -1 without one.
    int32_t ObjectType = -1;
    std::u16string ShapeName;
    // The place in the group tree: the parent's path, a backslash and the position of the shape's
    // container among the parent container's records.
    std::u16string NestedPath;
    IShapeOptionList ShapeOptions = MakeShapeOptionList();
    bool Print = true;
    bool Visible = true;
    // The preset or custom outline; null where the shape type alone says it.
    IShapeGeom Geometry;
    std::u16string GeometryXml;
    bool IsControl = false;
    bool IsEmbeddedObject = false;
    bool IsInternalObject = false;
    IShapeFill Fill;
    IShapeLine Line;
    // The font reference of the shape style.
    IShapeFont Font;
    int32_t Tag = 0;

    // 1-based; "Index out of bounds" outside the children.
    IShapeProperties GetChild(int32_t index) const;
    void AddChild(IShapeProperties child) { FChildren->Add(std::move(child)); }
    int32_t ChildCount() const { return FChildren->Count(); }
    const TShapePropertiesList& Children() const { return *FChildren; }

    // A deep copy: own anchors, children, options, geometry, fill, line and font.
    IShapeProperties Clone() const;
    // The text in the workbook's fonts and the font reference; empty without paragraphs.
    TRichString GetText(IDrawingTextWorkbook* workbook) const;
    // The alternative text, else the text options of the shape; the name as the last resort.
    std::u16string GetDescription() const;
    // The picture of the shape's fill (fillBlip) as a file, its width and height in points
    // (fillWidth and fillHeight); null without a picture the workbook can write.
    std::unique_ptr<TMemoryStream> GetFillPicture(IEmbeddedObjects* workbook, double& width, double& height) const;
    // The path below the top-level shape; empty for a top-level shape.
    std::u16string GetRelativePath() const;
    // "|" and the shape id.
    std::u16string GetShapeIdKey() const;
    // A group without anchor takes what its first child has.
    IShapeOptionList GetEffectiveShapeOptions() const;
    TClientAnchor GetEffectiveAnchor() const;

private:
    std::shared_ptr<TShapePropertiesList> FChildren = std::make_shared<TShapePropertiesList>();
};

IShapeProperties MakeShapeProperties();

} // namespace tabulo
