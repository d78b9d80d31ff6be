#pragma once
// The DrawingML side of a shape's property table. A shape built from a package keeps its DrawingML
// fill, line, text and links beside the table, and whatever of them the escher properties can
// say is written into the table too, so that readers of either form see the same shape.
#include <cstdint>
#include <memory>
#include <vector>

#include "Source/Core/Values/DrawingColor.h"
#include "Source/XlsAdapter/Drawing/ClientAnchor.h"
#include "Source/XlsAdapter/Drawing/DrawingEffects.h"
#include "Source/XlsAdapter/Drawing/DrawingText.h"
#include "Source/XlsAdapter/Drawing/ObjectProperties.h"
#include "Source/XlsAdapter/Drawing/ShapeGeometry.h"

namespace tabulo {

class TEscherOPTRecord;
class IColorWorkbook;
class IShapeThemeWorkbook;
class TGradientFill;
class TBlipFill;
class TBlipTransformList;
class TBlipPhotoLayer;

// What a shape keeps of its DrawingML form.
struct TOptDrawingML {
    IShapeFill XlsxFill;
    IShapeLine XlsxLine;
    // The shape's preset type and outline as its DrawingML form gives them (0 and null: not given).
    int32_t XlsxShapeType = 0;
    IShapeGeom XlsxGeometry;
    TDrawingHyperlink ClickHyperlink;
    TDrawingHyperlink HoverHyperlink;
    // One opacity byte per stop of a gradient of more than two stops.
    std::vector<uint8_t> GradientStops;
    TTxPr TextProperties;
    std::u16string Title;
    // The transforms of the shape's own picture and of its picture fill, as DrawingML lists them.
    std::shared_ptr<const TBlipTransformList> PictureTransforms;
    std::shared_ptr<const TBlipTransformList> FillBlipTransforms;
    // The photo layers and extension elements of those two pictures (null and empty: none).
    std::shared_ptr<const TBlipPhotoLayer> PictureLayer;
    std::shared_ptr<const TBlipPhotoLayer> FillBlipLayer;
    std::vector<std::u16string> PictureExtensions;
    std::vector<std::u16string> FillBlipExtensions;
    // The font and effect references of the shape's style (null: the style names none).
    IShapeFont XlsxFont;
    IShapeEffects XlsxEffects;
    // The shape's own effects and 3-D settings (null: none of its own).
    std::shared_ptr<const TEffectStyle> XlsxEffectStyle;
    // Where the shape stands inside its group, as its DrawingML form says; empty when not given.
    TChildAnchor XlsxChildAnchor;
};

// The workbook as these setters need it: its theme for fill and line references, its palette and
// theme colours for colours. Either may be missing.
struct TDrawingMLWorkbook {
    IShapeThemeWorkbook* Theme = nullptr;
    IColorWorkbook* Colors = nullptr;
};

// The DrawingML state of the table, made on first use.
TOptDrawingML& DrawingMLOf(TEscherOPTRecord& opt);
const TOptDrawingML* FindDrawingML(const TEscherOPTRecord& opt);

// A system colour as the legacy colour index the escher form names (0x08000000 or'ed in), any
// other colour resolved to 0x00BBGGRR; a system colour without a legacy index takes the index of
// defaultSystemColor.
uint32_t ToEscherColor(const TDrawingMLWorkbook& workbook, const TDrawingColor& color, int32_t defaultSystemColor);

// Sets a flag of a Boolean group to value unless it reads so already (an absent flag reads true).
void SetFlagByOptions(TEscherOPTRecord& opt, bool value, int32_t group, int32_t bit);
// The alpha transforms of a colour as the fill's (or back fill's) opacity.
void SetOpacity(TEscherOPTRecord& opt, const std::vector<TColorTransform>& transforms, bool back);

void SetXlsxFill(TEscherOPTRecord& opt, const TDrawingMLWorkbook& workbook, const IShapeFill& fill,
                 bool filledDefault, int32_t defaultSystemColor);
void SetGradientFill(TEscherOPTRecord& opt, const TDrawingMLWorkbook& workbook, const TGradientFill& gradient,
                     int32_t defaultSystemColor);
void SetXlsxLine(TEscherOPTRecord& opt, const TDrawingMLWorkbook& workbook, const IShapeLine& line,
                 int32_t defaultSystemColor);
// A picture fill: stretched (fill type 3) or tiled (2), the picture in the store as the fill's
// picture; a fill without picture bytes changes nothing.
void SetBlipFill(TEscherOPTRecord& opt, const TDrawingMLWorkbook& workbook, const TBlipFill& fill);
// Keeps a copy of the list and writes what the table can say of it: a colour made transparent,
// and the picture's opacity.
void SetPictureTransforms(TEscherOPTRecord& opt, const TDrawingMLWorkbook& workbook, const TBlipTransformList* list);
void SetFillBlipTransforms(TEscherOPTRecord& opt, const TDrawingMLWorkbook& workbook, const TBlipTransformList* list);
void ApplyBlipTransforms(TEscherOPTRecord& opt, const TDrawingMLWorkbook& workbook, const TBlipTransformList& list);
// Insets, anchoring, fitting and wrapping of the text body; an unset body changes nothing but the
// kept text properties.
void SetBodyProperties(TEscherOPTRecord& opt, const TBodyPr& body);
// The paragraphs of the shape's text, kept with its text properties.
void SetText(TEscherOPTRecord& opt, const TDrawingRichString& text);
void SetXlsxFont(TEscherOPTRecord& opt, const IShapeFont& font);
void SetXlsxEffects(TEscherOPTRecord& opt, const IShapeEffects& effects);
// Keeps a copy of the style; null clears it.
void SetXlsxEffectStyle(TEscherOPTRecord& opt, const TEffectStyle* style);
// Copies of the photo layer and the extension elements of the shape's picture and of its picture
// fill; null clears the layer.
void SetPictureLayer(TEscherOPTRecord& opt, const TBlipPhotoLayer* layer);
void SetFillBlipLayer(TEscherOPTRecord& opt, const TBlipPhotoLayer* layer);
void SetPictureExtensions(TEscherOPTRecord& opt, const std::vector<std::u16string>& extensions);
void SetFillBlipExtensions(TEscherOPTRecord& opt, const std::vector<std::u16string>& extensions);
// An empty link removes the shape's link.
void SetClickHyperlink(TEscherOPTRecord& opt, const TDrawingHyperlink& link);
void SetHoverHyperlink(TEscherOPTRecord& opt, const TDrawingHyperlink& link);

} // namespace tabulo
