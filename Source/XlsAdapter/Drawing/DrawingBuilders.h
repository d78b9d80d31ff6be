#pragma once
// Drawing objects that arrive as descriptions instead of escher bytes (package drawings, comment
// boxes, old-style pictures) are built into a sheet drawing as the records a binary file holds
// for them: shape or group container, Sp atom, property table, anchor and client data with its
// OBJ record. A builder serves one sheet drawing for the time its objects are added and keeps
// what only that time needs (the package ids of shapes, for the connectors that name them).
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Source/Core/Foundation/ImageUtils.h"
#include "Source/XlsAdapter/Drawing/EscherRecords.h"
#include "Source/XlsAdapter/Drawing/ObjectProperties.h"
#include "Source/XlsAdapter/Drawing/OptDrawingML.h"

namespace tabulo {

class TDrawing;
class TFunctionCache;
class TParsedTokenList;
class IFormulaWorkbook;
class TPendingStructRefList;
struct TPartsAndRelationships;
class TEscherContainerRecord;
class TEscherSpContainerRecord;
class TEscherSpgrContainerRecord;
class TEscherClientDataRecord;
class TEscherConnectorRuleRecord;
class TEscherOPTRecord;
class TBaseClientData;
class IAnchorSheetSizes;
struct TDrawingObjectDesc;

// The split-menu colours atom (0xF11E) of a drawing group.
class TEscherSplitMenuRecord final : public TEscherDataRecord {
public:
    using TEscherDataRecord::TEscherDataRecord;
    // Version 0, instance 4, four colours.
    static std::unique_ptr<TEscherSplitMenuRecord> CreateDefault(TEscherDwgGroupCache* groupContext,
                                                                 TEscherContainerRecord* parent,
                                                                 TEscherDwgCache* context);
    std::unique_ptr<TEscherRecord> Clone() const override;

private:
    TEscherSplitMenuRecord(const TEscherSplitMenuRecord& other, int) : TEscherDataRecord(other, 0) {}
};
inline constexpr int32_t EscherSplitMenuId = 0xF11E;

// The rotation and EXIF-style flips of a picture's orientation (0..7).
struct TPictureOrientation {
    int32_t Rotation = 0;
    bool FlipH = false;
    bool FlipV = false;
};
TPictureOrientation OrientationOf(int32_t orientation);

// The escher picture kind of image bytes; unknown bytes are named by their content type.
TXlsImgType PictureKindOf(std::span<const uint8_t> bytes, std::u16string_view contentType);

// What AddShapeRecords needs to place a shape.
struct TShapePlacement {
    bool Connector = false;
    bool Group = false;
    double Rotation = 0;
    int32_t ShapeType = 0;
    // Inside a group: the rectangle in the group's coordinates.
    int64_t ChildLeft = 0, ChildTop = 0, ChildWidth = 0, ChildHeight = 0;
    // At most one of the two: a header/footer picture's size, or a cell anchor.
    const THeaderOrFooterAnchor* HeaderAnchor = nullptr;
    const TClientAnchor* Anchor = nullptr;
};

// The position of the shape that holds opt in sheet terms, also for a shape inside groups: the
// cell anchor of its outermost group with the child anchors mapped into it. Empty without a
// table or a cell anchor.
TClientAnchor AnchorInSheet(const TEscherOPTRecord* opt, IRowColSize& sizes);

class TDrawingBuilder;

// The legacy form controls a package sheet holds, which objects of its DrawingML drawing may
// stand for (by the legacy shape they name, or by a shape id its control definitions know).
class ILegacyControls {
public:
    virtual ~ILegacyControls() = default;
    // Adds props, merged with what it stands for, as a form control; false when it stands for none
    // and is to be added as any other object.
    virtual bool AddAsControl(TDrawingBuilder& builder, const TObjectProperties& props,
                              TEscherContainerRecord* parentGroup) = 0;
};

class TDrawingBuilder {
public:
    // sheet: the row and column sizes that absolute anchors are computed from (may be null).
    TDrawingBuilder(TDrawing& drawing, TFunctionCache& cache, IAnchorSheetSizes* sheet = nullptr,
                    TDrawingMLWorkbook workbook = {});

    // An empty shape or group container whose parent is the group given, else the patriarch; the
    // drawing group and the drawing get their mandatory records first. Not yet a child of it.
    std::unique_ptr<TEscherSpContainerRecord> NewShapeContainer(TEscherContainerRecord* parentGroup);
    std::unique_ptr<TEscherSpgrContainerRecord> NewGroupContainer(TEscherContainerRecord* parentGroup);

    // Fills the container (Sp atom with a new shape id, the property table, the anchor, the client
    // data) and appends it to owner, else to the patriarch. The ClientData atom, or null.
    TEscherClientDataRecord* AddShapeRecords(TEscherContainerRecord* parentGroup, TEscherContainerRecord* owner,
                                             const TShapePlacement& placement,
                                             std::unique_ptr<TBaseClientData> clientData,
                                             std::unique_ptr<TEscherOPTRecord> opt,
                                             std::unique_ptr<TEscherSpContainerRecord> container);

    // A picture; empty bytes stand for one white pixel. Header/footer pictures (headerFooter set)
    // take the size of their properties and no OBJ record, others the anchor of the properties.
    TEscherClientDataRecord* AddImage(std::vector<uint8_t> bytes, TXlsImgType kind, const TBaseImageProperties& props,
                                      std::u16string_view name, bool headerFooter,
                                      TEscherContainerRecord* parentGroup = nullptr, int32_t orientation = 0);
    // The same; a picture linked to cells by formula when the properties say so.
    TEscherClientDataRecord* AddImageWithFormula(std::vector<uint8_t> bytes, TXlsImgType kind,
                                                 const TBaseImageProperties& props, std::u16string_view name,
                                                 bool headerFooter, std::unique_ptr<TParsedTokenList> formula,
                                                 TEscherContainerRecord* parentGroup, int32_t orientation);

    // One described object: shape, picture, chart frame or group with all its members. xlsx: the
    // connection ends name package ids, resolved by ResolveXlsxRules once every shape is in.
    TEscherClientDataRecord* AddObject(const TObjectProperties& props, TEscherContainerRecord* parentGroup = nullptr,
                                       bool xlsx = false);
    // Objects that stand for legacy controls are added as those controls (nothing returned for
    // them) while this is set.
    void SetLegacyControls(ILegacyControls* legacy) { FLegacy = legacy; }
    // While a package loads, the table columns that control formulas name are queued here and
    // resolved once every table is read; without a queue they would stay unresolved.
    void SetPendingStructRefs(TPendingStructRefList* pending) { FPending = pending; }
    // The queued table references of source, moved to the same tokens of copy (a token-for-token
    // copy of source that the model keeps), join that queue.
    void QueueCopiedStructRefs(const TPendingStructRefList& refs, const TParsedTokenList& source,
                               const TParsedTokenList& copy);
    // The container was added as the legacy control its object stood for.
    bool IsLegacyControl(const TEscherRecord* container) const { return FControls.count(container) > 0; }
    // The box of a comment.
    TEscherClientDataRecord* AddCommentShape(const TObjectProperties& props, bool autoFlags);

    // The descriptive settings of props on the table: names, texts, flags, fill and line; fillCode
    // is the system colour that default fills and lines stand for.
    void ApplyObjectProperties(const TBaseImageProperties& props, bool line, TEscherOPTRecord& opt,
                               int32_t fillCode = 21);

    // Connector ends that name package ids get the shape ids of those shapes; ends whose shape is
    // not in the drawing stay free.
    void ResolveXlsxRules();

    // The text of a shape's text box; an empty text removes the box and the text properties.
    void SetObjectText(TEscherContainerRecord& shape, const TRichString& text,
                       const TObjectTextProperties* textProperties);

    // Which formula of a control a text is: its linked cell (or text link), its input range, its
    // macro.
    enum class TControlFormula : uint8_t { Link, Range, Macro };
    // Told of a formula of a control that does not parse; the control is built without it.
    using TUnreadFormula = std::function<void(TControlFormula which, std::u16string_view text)>;
    // Form controls and embedded objects (FormControls.cpp). A control of the object kind of props,
    // its formulas parsed for the 0-based sheet through formulas (none stored without it); parts:
    // the package parts of an embedded object or ActiveX control. Null for a kind that is no
    // control. A formula that does not parse raises, unless unread is given: it hears of it.
    TEscherClientDataRecord* AddFormControl(const TObjectProperties& props,
                                            const TPartsAndRelationships* parts, IFormulaWorkbook* formulas,
                                            int32_t sheetIndex, TEscherContainerRecord* parentGroup = nullptr,
                                            const TUnreadFormula& unread = {});
    // One arrow per column block (first and last column, 0-based) on the header row.
    void AddAutoFilterDropDowns(int32_t row, const std::vector<std::pair<int32_t, int32_t>>& blocks);
    // On a header/footer drawing: the picture of a section (0 left header .. 5 right footer) and
    // page kind (0 every page, 1 first, 2 even) replaced, or added when it has none; empty bytes
    // stand for one white pixel.
    void SetHeaderFooterImage(int32_t section, int32_t page, const THeaderOrFooterImageProperties& props,
                              TXlsImgType kind, std::vector<uint8_t> bytes);

private:
    void EnsureSkeleton();
    TEscherContainerRecord* ParentOf(TEscherContainerRecord* parentGroup) const;
    void ApplyShapeOptions(const TBaseImageProperties& props, TEscherOPTRecord& opt);
    TEscherClientDataRecord* AddShape(const TObjectProperties& props, TEscherContainerRecord* parentGroup, bool xlsx);
    TEscherClientDataRecord* AddChart(const TObjectProperties& props, TEscherContainerRecord* parentGroup);
    TEscherClientDataRecord* AddGroup(const TObjectProperties& props, TEscherContainerRecord* parentGroup,
                                      bool xlsx, int32_t depth);
    TEscherClientDataRecord* AddObjectAt(const TObjectProperties& props, TEscherContainerRecord* parentGroup,
                                         bool xlsx, int32_t depth);
    TShapePlacement PlacementOf(const TObjectProperties& props, TEscherContainerRecord* parentGroup) const;
    void AddConnectorRule(const TObjectProperties& props, uint32_t shapeId, bool xlsx);
    void NoteShape(const TObjectProperties& props, uint32_t shapeId);
    // Hands a formula's queued table references on to the load's queue when the formula's tokens
    // went into the model (left is null then).
    void QueueStructRefs(const TPendingStructRefList& refs, const TParsedTokenList* left);

    TDrawing& FDrawing;
    TFunctionCache& FCache;
    IAnchorSheetSizes* FSheet;
    TDrawingMLWorkbook FWorkbook;
    ILegacyControls* FLegacy = nullptr;
    TPendingStructRefList* FPending = nullptr;
    std::unordered_set<const TEscherRecord*> FControls;
    // Package ids of the shapes added, and the rules whose ends still name them.
    std::unordered_map<int64_t, uint32_t> FShapeIds;
    std::vector<TEscherConnectorRuleRecord*> FPendingRules;
};

// "LH", "CH", "RH", "LF", "CF" or "RF" for sections 0 to 5 (else empty), then "FIRST" for page
// kind 1 or "EVEN" for 2.
std::u16string HeaderFooterImageName(int32_t section, int32_t page);
// Removes every autofilter arrow of the drawing.
void DeleteAutoFilterDropDowns(TDrawing& drawing);

// The objects a reader described in the neutral form of DrawingObjectBuilder.h, added in order to
// a drawing that no binary loader is filling (DescribedObjects.cpp); connector ends are resolved once
// all are in.
// workbook resolves the theme references and scheme colours of the objects' fills and lines.
// legacy (may be null) takes the objects that stand for legacy form controls. pending (may be
// null) takes the table references of the links the objects keep, resolved once the workbook is read.
void AddDescribedObjects(TDrawing& drawing, const std::vector<TDrawingObjectDesc>& objects, TFunctionCache& cache,
                         TDrawingMLWorkbook workbook = {}, ILegacyControls* legacy = nullptr,
                         TPendingStructRefList* pending = nullptr);

// The object properties a neutral description stands for, without its anchor.
IObjectProperties DescribeDrawingObject(const TDrawingObjectDesc& object);

} // namespace tabulo
