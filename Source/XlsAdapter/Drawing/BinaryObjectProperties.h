#pragma once
// The shared descriptions of the objects of a binary sheet drawing, built from their escher
// records (Sp atom, property table, anchors), their OBJ record and their text object: shape
// properties per shape container (groups recursively), picture, object and comment properties per
// drawing object, header and footer picture properties; and the conversions of escher colours,
// fills, lines and pictures into the DrawingML values both file kinds share.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Source/Core/Foundation/ImageUtils.h"
#include "Source/XlsAdapter/Drawing/ObjectProperties.h"

namespace tabulo {

class IColorWorkbook;
class TParsedTokenList;
// The text of an object's formula (its macro, linked cell, input range); without one the
// descriptions leave those texts empty.
using TObjectFormulaText = std::function<std::u16string(TParsedTokenList&)>;
class TDrawing;
class TEscherBSERecord;
class TEscherContainerRecord;
class TEscherOPTRecord;
class TEscherSpContainerRecord;

// An escher colour: RGB bytes, or with flag 0x08 an index into the palette (64..80 the window
// colours, 0..7 the basic colours); the palette answers the others when given.
TDrawingColor EscherColorToDrawingColor(uint32_t value, IColorWorkbook* palette);

// What an escher Boolean means while its use bit is clear. Pictures resize relatively and keep
// their proportions; shapes are filled, outlined and printed unless told otherwise.
bool EscherBooleanDefault(int32_t group, uint32_t mask, bool isPicture);
// The Boolean with its use bit, else the default above.
bool EscherBoolean(const TEscherOPTRecord* opt, int32_t group, uint32_t mask);

// "image/png" and the like; "application/octet-stream" for a kind without one.
std::u16string PictureContentType(TXlsImgType kind);
// The picture type of a blip record by its instance; Unknown for fewer than 4 bytes, another
// instance, or a record of a type that holds no picture.
TXlsImgType PictureTypeFromBlip(std::span<const uint8_t> blip);
// Makes a loaded picture one the store holds (its kind found from its bytes when not given); a
// file it cannot hold is reported to the trace, naming the object, and gives false.
bool PreparePictureForStore(std::vector<uint8_t>& bytes, TXlsImgType& kind, std::u16string_view objectName);
// A picture held by the store: no bytes, the entry's 1-based store position and its content type,
// with the colour change and fixed alpha of the table (opt may be null).
IBlip MakeBlipWithIndex(const TEscherBSERecord& entry, const TEscherOPTRecord* opt, IColorWorkbook* palette);
// A picture given as a blip record's bytes.
IBlip MakeBlip(std::span<const uint8_t> blip, const TEscherOPTRecord* opt, IColorWorkbook* palette);

// The shape of a shape or group container; nestedPath is its place in the group tree. The text
// of text objects converts in the fonts of the workbook given, else with the palette alone.
IShapeProperties BuildShapeProperties(TEscherContainerRecord* container, std::u16string_view nestedPath,
                                      IColorWorkbook* palette, IDrawingTextWorkbook* text = nullptr);
// The description of a drawing object: a comment's is TCommentProperties, a picture's
// TImageProperties, any other object's TObjectProperties (with its members for a group).
IImageProperties BuildObjectProperties(TEscherContainerRecord* container, std::u16string_view nestedPath,
                                       IColorWorkbook* palette, const TObjectFormulaText& formulaText = {},
                                       IDrawingTextWorkbook* text = nullptr);
// The top-level objects of a sheet drawing in anchor order; each path is a backslash and the
// 0-based place of the object's container in the patriarch.
std::vector<IImageProperties> BuildDrawingObjectProperties(TDrawing& drawing, IColorWorkbook* palette,
                                                           const TObjectFormulaText& formulaText = {},
                                                           IDrawingTextWorkbook* text = nullptr);
// The picture of a header or footer shape; null for a shape without a header anchor.
IHeaderOrFooterImageProperties BuildHeaderOrFooterImageProperty(TEscherSpContainerRecord* shape,
                                                                IColorWorkbook* palette);
// The pictures of a header and footer drawing, in anchor order.
std::vector<IHeaderOrFooterImageProperties> BuildHeaderOrFooterImageProperties(TDrawing& drawing,
                                                                               IColorWorkbook* palette);

} // namespace tabulo
