/*
 * Builds picture, header or footer picture, object and comment descriptions out of settings
 * gathered beforehand. The helpers stack: picture settings come first, the anchor and names on top
 * of them, then what an object adds, so a later step can override an earlier one. Object settings
 * arrive by value, and their fill, line and text setting are moved into the result.
 */
#include "Source/XlsAdapter/Drawing/ObjectPropertiesCreate.h"

namespace tabulo {

namespace {

void ApplyPictureSettings(TBaseImageProperties& p, const TPictureSettings& s) {
    p.FileName = s.FileName;
    // Goes through the setter because the crop is a protected field and the unset value (-1 on all
    // four sides) has to be stored as zeros.
    p.AssignCropArea(s.CropArea);
    p.TransparentColor = s.TransparentColor;
    p.Contrast = s.Contrast;
    p.Brightness = s.Brightness;
    p.Gamma = s.Gamma;
    p.Lock = s.Lock;
    p.Print = s.Print;
    p.Published = s.Published;
    p.Disabled = s.Disabled;
    p.DefaultSize = s.DefaultSize;
    p.AutoFill = s.AutoFill;
    p.AutoLine = s.AutoLine;
    p.AutoPict = s.AutoPict;
    p.Macro = s.Macro;
    p.PreferRelativeSize = s.PreferRelativeSize;
    p.LockAspectRatio = s.LockAspectRatio;
    p.Grayscale = s.Grayscale;
    p.BiLevel = s.BiLevel;
}

void ApplyImageSettings(TImageProperties& p, const TClientAnchor& anchor, const TPictureSettings& s) {
    ApplyPictureSettings(p, s);
    p.Anchor = anchor;
    p.ShapeName = s.ShapeName;
    p.AltText = s.AltText;
    p.Title = s.Title;
}

void ApplyObjectSettings(TObjectProperties& p, const TClientAnchor& anchor, const TPictureSettings& s,
                         TObjectSettings&& o) {
    ApplyImageSettings(p, anchor, s);
    // Must follow the call above, which has just copied these three flags from the settings.
    p.PreferRelativeSize = p.Grayscale = p.BiLevel = false;
    p.Is3D = o.Is3D;
    p.Hidden = o.Hidden;
    p.AutoSize = o.AutoSize;
    p.ShapeFill = std::move(o.Fill);
    p.ShapeLine = std::move(o.Line);
    // The guard keeps the text setting made by the default constructor; moving a null in would
    // erase it.
    if (o.TextProperties) p.TextProperties = std::move(o.TextProperties);
}

} // namespace

IImageProperties MakeImageProperties(const TClientAnchor& anchor, const TPictureSettings& settings) {
    auto p = std::make_shared<TImageProperties>(anchor, settings.FileName, settings.ShapeName);
    ApplyImageSettings(*p, anchor, settings);
    return p;
}

IHeaderOrFooterImageProperties MakeHeaderOrFooterImageProperties(const TPictureSettings& settings,
                                                                 const THeaderOrFooterAnchor& anchor) {
    auto p = std::make_shared<THeaderOrFooterImageProperties>();
    ApplyPictureSettings(*p, settings);
    p->Anchor = anchor;
    return p;
}

IObjectProperties MakeObjectProperties(const TClientAnchor& anchor, const TPictureSettings& settings,
                                       TObjectSettings object) {
    // The default constructor is used on purpose: the one taking an anchor leaves the text setting
    // and the member list null.
    auto p = std::make_shared<TObjectProperties>();
    ApplyObjectSettings(*p, anchor, settings, std::move(object));
    return p;
}

ICommentProperties MakeCommentProperties(const TClientAnchor& anchor, const TPictureSettings& settings,
                                         TObjectSettings object) {
    auto p = std::make_shared<TCommentProperties>();
    ApplyObjectSettings(*p, anchor, settings, std::move(object));
    return p;
}

} // namespace tabulo
