#pragma once
// Descriptions made whole in one call, for callers that have every setting of an object at hand
// (readers that gather them before they know the object's kind, copies between workbooks).
#include <memory>
#include <string>

#include "Source/XlsAdapter/Drawing/ObjectProperties.h"

namespace tabulo {

// The picture settings of a description, in the order the descriptions hold them; the defaults
// are those of a new description. A crop of four negative values stores no crop.
struct TPictureSettings {
    std::u16string FileName;
    TCropArea CropArea = TCropArea::Unset();
    int64_t TransparentColor = -1;
    int32_t Contrast = 65536;
    int32_t Brightness = 0;
    int32_t Gamma = 0;
    bool Lock = true;
    bool Print = true;
    bool Published = false;
    bool Disabled = false;
    bool DefaultSize = false;
    bool AutoFill = false;
    bool AutoLine = false;
    bool AutoPict = true;
    std::u16string Macro;
    bool PreferRelativeSize = true;
    bool LockAspectRatio = true;
    bool Grayscale = false;
    bool BiLevel = false;
    std::u16string ShapeName;
    std::u16string AltText;
    std::u16string Title;
};

// What an object adds to its picture settings; a null text setting gives the default one.
struct TObjectSettings {
    bool Is3D = false;
    bool Hidden = false;
    bool AutoSize = false;
    IShapeFill Fill;
    IShapeLine Line;
    std::unique_ptr<TObjectTextProperties> TextProperties;
};

// A picture at the anchor with every setting given (anchors are values: the description holds
// its own copy).
IImageProperties MakeImageProperties(const TClientAnchor& anchor, const TPictureSettings& settings);
// A header or footer picture of that size; the names of the settings do not apply.
IHeaderOrFooterImageProperties MakeHeaderOrFooterImageProperties(const TPictureSettings& settings,
                                                                 const THeaderOrFooterAnchor& anchor);
// An object at the anchor: objects never resize relatively, nor show in grey or in two colours,
// whatever the settings say; it starts with no shape id and an empty member list.
IObjectProperties MakeObjectProperties(const TClientAnchor& anchor, const TPictureSettings& settings,
                                       TObjectSettings object);
// A comment box from the same settings as an object.
ICommentProperties MakeCommentProperties(const TClientAnchor& anchor, const TPictureSettings& settings,
                                         TObjectSettings object);

} // namespace tabulo
