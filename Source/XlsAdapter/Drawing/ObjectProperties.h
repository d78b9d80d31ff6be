#pragma once
// How a drawing object and a header or footer picture are described to the rest of the library,
// whichever file kind it came from: picture settings, anchors and names, and for general objects
// their text settings, fill, line, control and embedding data. Plain holders with a deep copy, a
// comparison of the settings that matter to a writer, and anchor shifting.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Source/Core/Values/ShapeValues.h"
#include "Source/XlsAdapter/Drawing/ClientAnchor.h"
#include "Source/XlsAdapter/Drawing/DrawingEffects.h"
#include "Source/XlsAdapter/Drawing/DrawingHyperlink.h"
#include "Source/XlsAdapter/Drawing/DrawingRichText.h"
#include "Source/XlsAdapter/Drawing/DrawingValues.h"
#include "Source/XlsAdapter/Drawing/Pictures.h"
#include "Source/XlsAdapter/Drawing/ShapeProperties.h"
#include "Source/XlsAdapter/Drawing/ShapeStyles.h"

namespace tabulo {

class IRowColSize;

// The crop of a picture: 16.16 fractions of its size cut away at each side.
struct TCropArea {
    int32_t CropFromTop = 0, CropFromBottom = 0, CropFromLeft = 0, CropFromRight = 0;

    static TCropArea Create(int32_t top, int32_t bottom, int32_t left, int32_t right) {
        return TCropArea{top, bottom, left, right};
    }
    static TCropArea Zero() { return {}; }
    static TCropArea Unset() { return TCropArea{-1, -1, -1, -1}; }
    bool IsUnset() const { return CropFromTop < 0 && CropFromBottom < 0 && CropFromLeft < 0 && CropFromRight < 0; }
    bool Equals(const TCropArea& o) const {
        return CropFromTop == o.CropFromTop && CropFromBottom == o.CropFromBottom && CropFromLeft == o.CropFromLeft &&
               CropFromRight == o.CropFromRight;
    }
};

// The size of a header or footer picture.
struct THeaderOrFooterAnchor {
    int64_t Width = 0, Height = 0;

    // Height first.
    static THeaderOrFooterAnchor Create(int64_t height, int64_t width) { return THeaderOrFooterAnchor{width, height}; }
    static THeaderOrFooterAnchor Empty() { return {}; }
    bool IsEmpty() const { return Width == 0 && Height == 0; }
    bool HasValue() const { return !IsEmpty(); }
    bool Equals(const THeaderOrFooterAnchor& o) const {
        if (IsEmpty() || o.IsEmpty()) return IsEmpty() && o.IsEmpty();
        return Width == o.Width && Height == o.Height;
    }
    static constexpr int32_t DataSize = 8;
};

struct TDrawingPoint {
    TDrawingCoordinate X{}, Y{};
    bool operator==(const TDrawingPoint&) const = default;
};
using NullableTDrawingPoint = TNullable<TDrawingPoint, u"NullableTDrawingPoint">;
using NullableTUISize = TNullable<TUISize, u"NullableTUISize">;

// DrawingML body properties of a text box; the whole element is kept as XML besides.
struct TBodyPr {
    TDrawingCoordinate LeftInset{}, TopInset{}, RightInset{}, BottomInset{};
    // 0 top, 1 centre, 2 bottom, 3 justified, 4 distributed.
    int32_t Anchor = 0;
    bool AnchorCenter = false;
    bool Upright = false;
    int32_t Vertical = 0;
    NullableRealNumber Rotation;
    std::u16string Xml;
    // "y" once set.
    std::u16string HasValue;
    bool AutoFit = false;
    bool Wrap = false;

    bool IsSet() const { return HasValue == u"y"; }
    // 1 centre, 2 bottom, else 0; 3 more when centred across.
    int32_t TextAlignment() const { return (Anchor == 1 ? 1 : Anchor == 2 ? 2 : 0) + (AnchorCenter ? 3 : 0); }
};

// The DrawingML text of a shape with its body properties and list styles (as XML).
struct TTxPr {
    TBodyPr BodyPr;
    std::u16string Extra;
    TDrawingRichString Paragraphs;

    // The body properties travel only when they are set.
    TTxPr Copy() const;
    // Body properties by their XML (unset ones equal only unset ones), then list styles and
    // paragraphs.
    bool Equals(const TTxPr& other) const;
};

class TObjectTextProperties {
public:
    TObjectTextProperties() = default;
    TObjectTextProperties(bool lockText, int32_t horizontal, int32_t vertical, int32_t rotation)
        : LockText(lockText), HorizontalAlignment(horizontal), VerticalAlignment(vertical), TextRotation(rotation) {}
    bool LockText = true;
    int32_t HorizontalAlignment = 1;
    int32_t VerticalAlignment = 0;
    int32_t TextRotation = 0;

    std::unique_ptr<TObjectTextProperties> Clone() const { return std::make_unique<TObjectTextProperties>(*this); }
    // Both null, or both set with the four values equal.
    static bool Same(const TObjectTextProperties* a, const TObjectTextProperties* b);
    // The text object's rotation code as a text rotation: 1 gives 3, 2 gives 1, 3 gives 2, else 0.
    static int32_t RotationFromTxo(int32_t code);
};

class TComboBoxProperties {
public:
    int32_t DropLines = 8;
    std::u16string ListFillRange;
    int32_t SelectedIndex = 0;
    int32_t SelectionType = 0;
    std::vector<bool> MultiSelection;

    std::unique_ptr<TComboBoxProperties> Clone() const { return std::make_unique<TComboBoxProperties>(*this); }
};

// Chart, slicer, timeline or web-extension content of a graphic frame (0 none .. 5 web extension).
class TXlsxObjectExtension {
public:
    TXlsxObjectExtension(std::u16string xml, int32_t kind) : Xml(std::move(xml)), Kind(kind) {}
    virtual ~TXlsxObjectExtension() = default;
    std::u16string Xml;
    int32_t Kind = 0;
    virtual std::unique_ptr<TXlsxObjectExtension> Clone() const {
        return std::make_unique<TXlsxObjectExtension>(Xml, Kind);
    }
    virtual std::unique_ptr<TXlsxObjectExtension> CloneExtension() const { return Clone(); }
};

// The theme effect reference of a shape style.
class TShapeEffects;
using IShapeEffects = std::shared_ptr<TShapeEffects>;
class TShapeEffects {
public:
    TShapeEffects(int32_t index, TDrawingColor color) : Index(index), Color(std::move(color)) {}
    int32_t Index;
    TDrawingColor Color;
    IShapeEffects Clone() const { return std::make_shared<TShapeEffects>(Index, Color); }
    bool Equals(const TShapeEffects& other) const { return Index == other.Index && Color == other.Color; }
    int32_t GetHashCode() const;
};
IShapeEffects MakeShapeEffects(int32_t index, TDrawingColor color);

class TBaseImageProperties;
using IBaseImageProperties = std::shared_ptr<TBaseImageProperties>;

class TBaseImageProperties {
public:
    virtual ~TBaseImageProperties() = default;

    std::u16string FileName;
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
    std::shared_ptr<TBlipFill> BlipFill;

    // Four negative values store no crop at all.
    void AssignCropArea(const TCropArea& crop) { FCropArea = crop.IsUnset() ? TCropArea::Zero() : crop; }
    void SetCropArea(const TCropArea& crop) { AssignCropArea(crop); }
    const TCropArea& CropArea() const { return FCropArea; }
    bool IsImage() const { return FIsImage; }

    // Every field copied, owned objects shared: only the first step of Clone.
    virtual IBaseImageProperties CloneMembers() const = 0;
    // A deep copy.
    virtual IBaseImageProperties Clone() const;
    // The settings a writer keeps, compared; not the automatic flags, the picture or the kind.
    virtual bool EqualProperties(const TBaseImageProperties* other) const;

protected:
    TBaseImageProperties() = default;
    TBaseImageProperties(const TBaseImageProperties&) = default;
    TBaseImageProperties& operator=(const TBaseImageProperties&) = default;
    TCropArea FCropArea;
    bool FIsImage = false;
};

class THeaderOrFooterImageProperties;
using IHeaderOrFooterImageProperties = std::shared_ptr<THeaderOrFooterImageProperties>;

class THeaderOrFooterImageProperties : public TBaseImageProperties {
public:
    THeaderOrFooterImageProperties() { FIsImage = true; }
    THeaderOrFooterAnchor Anchor;

    IBaseImageProperties CloneMembers() const override;
    IBaseImageProperties Clone() const override;
    bool EqualProperties(const TBaseImageProperties* other) const override;
};
IHeaderOrFooterImageProperties MakeHeaderOrFooterImageProperties();

class TImageProperties;
using IImageProperties = std::shared_ptr<TImageProperties>;

class TImageProperties : public TBaseImageProperties {
public:
    TImageProperties() = default;
    // A picture at the anchor (copied with its child anchor).
    TImageProperties(const TClientAnchor& anchor, std::u16string fileName, std::u16string shapeName = {});

    TClientAnchor Anchor;
    std::u16string ShapeName;
    std::u16string AltText;
    std::u16string Title;
    IShapeProperties ShapeProperties;

    IBaseImageProperties CloneMembers() const override;
    IBaseImageProperties Clone() const override;
    bool EqualProperties(const TBaseImageProperties* other) const override;

    // The anchor's rows and columns one more or one less (integer overflow at the Int32 limits);
    // in place, or on a deep copy.
    virtual TImageProperties& IncRowCol();
    virtual TImageProperties& DecRowCol();
    virtual IImageProperties CopyIncRowCol() const;
    virtual IImageProperties CopyDecRowCol() const;

protected:
    TImageProperties(const TImageProperties&) = default;
};
IImageProperties MakeImageProperties(const TClientAnchor& anchor, std::u16string fileName);

class TObjectProperties;
using IObjectProperties = std::shared_ptr<TObjectProperties>;

class TObjectProperties : public TImageProperties {
public:
    // Defaults: a default text setting and an empty member list.
    TObjectProperties();
    // An object at the anchor: no text setting and no member list.
    TObjectProperties(const TClientAnchor& anchor, std::u16string shapeName);
    ~TObjectProperties() override;

    std::unique_ptr<TObjectTextProperties> TextProperties;
    bool AutoSize = false;
    bool Hidden = false;
    int32_t CheckboxState = 0;
    std::u16string LinkedFormula;
    bool Camera = false;
    bool Is3D = false;
    int32_t ShapeId = -1;
    IShapeFill ShapeFill;
    IShapeFill SecondFill;
    IShapeLine ShapeLine;
    bool OleDisplayAsIcon = false;
    std::u16string OleProgId;
    std::u16string OleLink;
    std::u16string OleUpdate;
    bool OleAutoLoad = false;
    bool OleDde = false;
    TTxPr TextBody;
    TDrawingHyperlink HyperlinkClick;
    TDrawingHyperlink HyperlinkHover;
    std::unique_ptr<TEffectStyle> EffectStyle;
    IShapeEffects ShapeEffects;
    std::unique_ptr<TXlsxObjectExtension> Extension;
    std::u16string CompatibilityXml;
    std::unique_ptr<TComboBoxProperties> ComboBox;
    TScrollBarData ScrollBar{};
    // The members of a group; null for an object made from an anchor.
    std::unique_ptr<std::vector<IObjectProperties>> Children;
    TDrawingPoint Offset;
    TUISize Extent{};
    NullableTDrawingPoint ChildOffset;
    NullableTUISize ChildExtent;
    std::u16string LegacyShapeId;
    bool Consumed = false;

    IBaseImageProperties CloneMembers() const override;
    IBaseImageProperties Clone() const override;
    bool EqualProperties(const TBaseImageProperties* other) const override;

    // The child offset (true) when the object has one, else its offset (false).
    bool GetChildOffset(TDrawingPoint& point) const;
    bool GetChildExtent(TUISize& size) const;
    void EnsureComboBox();
    // The text body as a rich string (empty without paragraphs), in the workbook's fonts and the
    // font reference of the shape.
    TRichString GetText(IDrawingTextWorkbook* workbook) const;
    bool IsWebExtension() const { return Extension && Extension->Kind == 5; }

protected:
    // Every field of other; the owned objects are left to Clone.
    TObjectProperties(const TObjectProperties& other, int);
    void CompleteClone(TObjectProperties& copy) const;
};
IObjectProperties MakeObjectProperties();
IObjectProperties MakeObjectPropertiesForAnchor(const TClientAnchor& anchor, std::u16string shapeName);

class TCommentProperties;
using ICommentProperties = std::shared_ptr<TCommentProperties>;

class TCommentProperties final : public TObjectProperties {
public:
    TCommentProperties() = default;
    IBaseImageProperties CloneMembers() const override;
    IBaseImageProperties Clone() const override;
    // Setting null installs a default one.
    void SetTextProperties(std::unique_ptr<TObjectTextProperties> properties);

private:
    TCommentProperties(const TCommentProperties& other, int) : TObjectProperties(other, 0) {}
};
ICommentProperties MakeCommentProperties();

// What the box of a new comment needs of the workbook.
class ICommentBoxWorkbook {
public:
    // The merged block holding the cell (1-based, inclusive), or the cell itself; false when the
    // workbook has no active sheet.
    virtual bool GetCellMergedRange(int32_t row, int32_t col, int32_t& top, int32_t& left, int32_t& bottom,
                                    int32_t& right) = 0;
    virtual IRowColSize* CommentBoxSizes() = 0;

protected:
    ~ICommentBoxWorkbook() = default;
};

// The box a new comment gets: one row above the cell, right of its merged block, 130 by 75
// pixels, hidden, on the info-background colour.
ICommentProperties CreateStandardCommentProperties(int32_t row, int32_t col, ICommentBoxWorkbook& workbook);

// One drawing object found in a range: its 1-based place in the drawing and its shape id.
struct TIdAndShapeId {
    int32_t Id = 0;
    int64_t ShapeId = 0;
    static TIdAndShapeId Create(int32_t id, int64_t shapeId) { return TIdAndShapeId{id, shapeId}; }
    bool operator==(const TIdAndShapeId&) const = default;
};

// The objects a range query or a range copy hands back; the copies' shape ids when asked for.
class TExcelObjectList {
public:
    explicit TExcelObjectList(bool trackCopies = false, int32_t currentCopy = 0);

    std::vector<TIdAndShapeId> Items;
    std::unique_ptr<std::vector<std::vector<int64_t>>> CopiedShapeIds;
    std::vector<int64_t> CurrentShapeIds;
    int32_t CurrentCopy = 0;

    void Add(int32_t id, int64_t shapeId) { Items.push_back(TIdAndShapeId::Create(id, shapeId)); }
    void Reverse();
    bool TracksCopies() const { return CopiedShapeIds != nullptr; }
    // Copy numbers come in ascending order, one step at a time: another is an internal error.
    void AddCopiedShape(int32_t copyNumber, int64_t shapeId);
};

} // namespace tabulo
