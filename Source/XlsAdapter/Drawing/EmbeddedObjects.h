#pragma once
// The object operations of a workbook file that drawing code calls back: the properties, texts
// and pictures of the active sheet's objects by 1-based index or object path.
#include <cstdint>
#include <string_view>

#include "Source/Core/Foundation/ImageUtils.h"
#include "Source/Core/Values/RichString.h"
#include "Source/XlsAdapter/Drawing/DrawingText.h"
#include "Source/XlsAdapter/Drawing/ShapeProperties.h"

namespace tabulo {

class TStream;

class IEmbeddedObjects {
public:
    virtual IShapeProperties GetObjectProperties(int32_t objectIndex, std::u16string_view objectPath,
                                                 bool withOptions) = 0;
    // html is read as an HTML fragment into a rich string.
    virtual void SetObjectText(int32_t objectIndex, std::u16string_view objectPath, std::u16string_view html) = 0;
    virtual void SetObjectDrawingText(int32_t objectIndex, std::u16string_view objectPath,
                                      const TDrawingRichString& text) = 0;
    virtual void SetObjectRichText(int32_t objectIndex, std::u16string_view objectPath, const TRichString& text) = 0;
    virtual void DeleteObject(int32_t objectIndex, std::u16string_view objectPath) = 0;
    // The picture of an object (or of its fill) in file form written to stream; kind when none.
    virtual TXlsImgType GetImageData(int32_t index, std::u16string_view objectPath, TStream& stream,
                                     bool usesObjectIndex, bool fillPicture, bool byObject,
                                     TXlsImgType kind) = 0;
    virtual int32_t ObjectCount() = 0;

protected:
    ~IEmbeddedObjects() = default;
};

} // namespace tabulo
