#pragma once
// Drawing objects that a reader describes neutrally (packages describe their shapes in DrawingML)
// become the same escher shapes that binary files load: each object is written as the records a
// sheet drawing holds (shape or group container, property table, anchor, client records) and read
// back by the drawing's own record loader, so that both file kinds end in one drawing model.
#include <cstdint>
#include <string>
#include <vector>

#include "Source/Core/Foundation/ImageUtils.h"
#include "Source/XlsAdapter/Drawing/ClientAnchor.h"
#include "Source/XlsAdapter/Drawing/ObjectProperties.h"

namespace tabulo {

class TDrawingGroup;
class TDrawing;
class TFunctionCache;
class TParsedTokenList;
class TPendingStructRefList;

// Escher shape types of the kinds a package brings.
namespace DrawingShapeType {
constexpr int32_t NotPrimitive = 0;
constexpr int32_t Rectangle = 1;
constexpr int32_t Line = 20;
constexpr int32_t TextBox = 202;
constexpr int32_t PictureFrame = 75;
constexpr int32_t HostControl = 201;
} // namespace DrawingShapeType

struct TDrawingObjectDesc {
    enum class TKind : int32_t { Shape, Picture, Connector, Chart, Group };
    TKind Kind = TKind::Shape;
    // The escher shape type (the Sp instance) and the OBJ type.
    int32_t ShapeType = DrawingShapeType::Rectangle;
    int32_t ObjType = 30;
    // The reader's own id of the object (connectors name the shapes they join by it); -1 for none.
    int32_t SourceId = -1;
    std::u16string Name;
    std::u16string AltText;
    // The click target: an address, "#" and the place inside it.
    std::u16string Hyperlink;
    // Connectors: the source ids of the shapes they join and the connection sites; -1 for none.
    int32_t StartId = -1, StartSite = -1, EndId = -1, EndSite = -1;
    bool Hidden = false;
    bool Locked = true;
    bool Print = true;
    // Top-level objects: 0-based, as escher stores it; empty when the reader could not place it.
    TClientAnchor Anchor = TClientAnchor::CreateEmpty();
    // Objects inside a group: their rectangle in the group's child coordinates.
    bool HasChildRect = false;
    int32_t ChildLeft = 0, ChildTop = 0, ChildRight = 0, ChildBottom = 0;
    // Groups: the child coordinate space their children use.
    int32_t GroupLeft = 0, GroupTop = 0, GroupRight = 0, GroupBottom = 0;
    // Degrees, clockwise.
    double Rotation = 0;
    bool FlipH = false;
    bool FlipV = false;
    // A text box: HasText, with paragraphs joined by line feeds.
    bool HasText = false;
    std::u16string Text;
    // The picture file of a picture (any kind the picture store takes; empty when missing), and
    // its kind when the bytes alone do not tell it (Unknown: found from the bytes).
    std::vector<uint8_t> Picture;
    TXlsImgType PictureKind = TXlsImgType::Unknown;
    // -1: not set; else 0x00BBGGRR.
    int64_t FillColor = -1;
    bool NoFill = false;
    // An escher fill type other than solid (gradient 7, picture 3, pattern 1); -1 when not set.
    int32_t FillType = -1;
    int64_t LineColor = -1;
    // EMU; -1 when not set.
    int64_t LineWidth = -1;
    bool NoLine = false;
    // Escher line dashing (0 solid ... 10 long dash dot dot); -1 when not set.
    int32_t LineDash = -1;
    // Pictures: the fraction of each side cut away (left, top, right, bottom).
    double CropLeft = 0, CropTop = 0, CropRight = 0, CropBottom = 0;
    std::vector<TDrawingObjectDesc> Children;
    // A chart: the index of its chart among the charts its reader read; -1 for none.
    int32_t ChartIndex = -1;
    // What a reader that speaks the object properties read of the object (fill, line, effects,
    // geometry, options, transform, text body, links); the fields above then give only what these
    // leave unset. Null for a reader that describes objects by the fields alone.
    IObjectProperties Properties;
    // The cell a text box shows (its text link), parsed; null for none.
    std::shared_ptr<TParsedTokenList> TextLink;
    // While a package loads: the table references of TextLink still to be resolved. They join the
    // load's queue with the copy of the link the model keeps, never with this description's.
    std::shared_ptr<TPendingStructRefList> TextLinkRefs;
};

// Appends the objects, in order, to a sheet drawing that has not been loaded yet; creates the
// workbook's drawing group (Dgg and an empty picture store) when it has none. Pictures go to the
// group's picture store, equal files once.
void BuildSheetDrawing(TDrawingGroup& group, TDrawing& drawing, const std::vector<TDrawingObjectDesc>& objects,
                       TFunctionCache& cache);

} // namespace tabulo
