// Form controls, embedded objects and ActiveX controls of a package sheet, the arrows of a sheet's
// autofilter and the pictures of a package sheet's headers and footers, built as the shape
// containers a binary file holds for them.
#include <algorithm>
#include <cstdlib>

#include "Source/Core/Foundation/AsciiText.h"
#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Formulas/ParsedTokenList.h"
#include "Source/Core/Formulas/RefTokens.h"
#include "Source/XlsAdapter/Drawing/ControlDefinition.h"
#include "Source/XlsAdapter/Drawing/DefaultShapeProperties.h"
#include "Source/XlsAdapter/Drawing/Drawing.h"
#include "Source/XlsAdapter/Drawing/DrawingBuilders.h"
#include "Source/XlsAdapter/Drawing/EscherAnchors.h"
#include "Source/XlsAdapter/Drawing/EscherGroupRecords.h"
#include "Source/XlsAdapter/Drawing/EscherOpt.h"
#include "Source/XlsAdapter/Drawing/EscherShapes.h"
#include "Source/XlsAdapter/Drawing/ObjTemplates.h"
#include "Source/XlsAdapter/Drawing/TextObject.h"
#include "Source/XlsAdapter/Formulas/FormulaParser.h"
#include "Source/XlsAdapter/Formulas/StructuredReferences.h"

namespace tabulo {

namespace {

// Set over the shape type of the placement for form controls, for embedded objects that have an
// image and for filter arrows.
constexpr int32_t HostControlShapeType = 201;
// The default system colour of the fills and lines of form controls.
constexpr int32_t ControlFillCode = 28;

using TControlFormula = TDrawingBuilder::TControlFormula;

// The tokens of a control's formula; null for none. One that does not parse is left out, told to
// unread, where given (else the parser's error goes on).
std::unique_ptr<TParsedTokenList> ParseObjectFormula(IFormulaWorkbook* formulas, int32_t sheetIndex,
                                                     std::u16string_view text, TPendingStructRefList* pending,
                                                     TControlFormula which = TControlFormula::Link,
                                                     const TDrawingBuilder::TUnreadFormula& unread = {}) {
    // Null stands for no text, no workbook or a formula reported as unread, while a parser that
    // yields no tokens gives an empty list. Callers that store the result therefore test for both
    // null and IsEmpty.
    if (text.empty() || !formulas) return nullptr;
    // Keeps the text as the package wrote it for the unread callback. For "[0]!Macro1" the parser
    // sees "=Macro1", but unread is told "[0]!Macro1".
    const std::u16string_view written = text;
    // Packages name a macro of the workbook itself "[0]!Name"; book 0 is this workbook, not a link.
    if (text.starts_with(u"[0]!")) text.remove_prefix(4);
    TFormulaConvertTextToInternal parser(*formulas, sheetIndex + 1, u"=" + std::u16string(text));
    parser.SetFileReadingMode(pending);
    try {
        parser.Parse();
    } catch (const Exception&) {
        if (!unread) throw;
        unread(which, written);
        return nullptr;
    }
    auto tokens = parser.GetParsedTokens();
    return tokens ? std::move(tokens) : std::make_unique<TParsedTokenList>();
}

// The items a list shows from its input range: the cells of a single area, 1 for a single cell,
// 0 when the range is a name or anything else whose size is not in the tokens.
int32_t ListItemCount(const TParsedTokenList* range) {
    // Only a formula of exactly one token has a size that can be read here; a union or a
    // calculated range has several tokens and counts as 0.
    if (!range || range->Count() != 1) return 0;
    const TBaseParsedToken* token = range->GetItem(0);
    if (const auto* area = dynamic_cast<const TAreaToken*>(token)) {
        // The ends are widened to 64 bits and their distance taken as absolute, so reversed
        // corners count the same and the product cannot overflow. Rows 0 to 2 and columns 0 to 1
        // give 3 * 2 = 6 items; a range of 1048576 rows and one column is capped at 65535.
        const int64_t rows = std::abs(int64_t{area->Row2} - area->Row1) + 1;
        const int64_t cols = std::abs(int64_t{area->Col2} - area->Col1) + 1;
        return static_cast<int32_t>(std::min<int64_t>(rows * cols, 0xFFFF));
    }
    return dynamic_cast<const TRefToken*>(token) ? 1 : 0;
}

// Builds the OBJ object of an ActiveX control or an OLE object from its template. It takes over
// the link and range tokens, either of which may be null, and passes counter on to the template
// call by reference. The package parts are cloned, so the object does not depend on the caller's
// parts afterwards.
std::unique_ptr<TMsObj> CreateEmbedded(int32_t& counter, const TObjectProperties& props, bool activeX,
                                       std::unique_ptr<TParsedTokenList> link,
                                       std::unique_ptr<TParsedTokenList> range, const TPartsAndRelationships* parts,
                                       TFunctionCache& cache) {
    auto obj = CreateFromTemplate(counter, activeX ? ObjTemplate::ActiveXControl() : ObjTemplate::OleObject(), &props,
                                  false, cache);
    TObjRecord& record = *obj->ObjRecord;
    if (!activeX) {
        record.SetPioFlag(0x0008, props.OleDisplayAsIcon);
        record.SetPioFlag(0x0002, props.OleDde);
        record.SetPioFlag(0x0200, props.OleAutoLoad);
        TPackageObjectData& data = obj->PackageData();
        data.ProgId = props.OleProgId;
        data.Link = props.OleLink;
        data.OleUpdate = props.OleUpdate;
    }
    if (activeX) {
        // The class name a package gives (its program id) goes with the control's table token.
        record.AddControlPictFmla(props.OleProgId, std::move(link), std::move(range));
    } else {
        // The picture formula is added without tokens first, because the linked cell and the list
        // range are fields of that subrecord and can be set only once FindPictFmla returns it.
        record.AddPictFmla(TObjFormula::CreateFromTokens(nullptr));
        if (auto* pict = record.FindPictFmla()) {
            pict->LinkedCell = TObjFormula::CreateFromTokens(link ? std::move(link) : nullptr);
            pict->ListFillRange = TObjFormula::CreateFromTokens(range ? std::move(range) : nullptr);
        }
    }
    // Parts is set on both paths, to an empty set when the caller has none, so later code finds a
    // non-null pointer here.
    obj->PackageData().Parts = parts ? parts->Clone() : std::make_unique<TPartsAndRelationships>();
    return obj;
}

// The tests run from the outside in, each guarding the dereference after it. A blip that exists
// but holds no bytes counts as no image.
bool HasImage(const TObjectProperties& props) {
    return props.BlipFill && props.BlipFill->GetBlip() && !props.BlipFill->GetBlip()->GetData().empty();
}

// Looks at direct children only and passes over text boxes whose client data is missing or is not
// a TTXO. Null tells AddFormControl that a linked label still needs a text object.
TTXO* TextObjectOf(TEscherContainerRecord& shape) {
    for (int32_t i = 0; i < shape.Children.Count(); ++i)
        if (auto* box = dynamic_cast<TEscherClientTextBoxRecord*>(shape.Children.Get(i)))
            if (auto* txo = dynamic_cast<TTXO*>(box->ClientData.get())) return txo;
    return nullptr;
}

} // namespace

// The name doubles as the key by which SetHeaderFooterImage finds an existing picture, so both
// must keep the same spelling. Section 4 on page 2 gives "CFEVEN", and section 0 on page 0 gives
// "LH". A section outside 0 to 5 adds no prefix, and a page other than 1 or 2 adds no suffix.
std::u16string HeaderFooterImageName(int32_t section, int32_t page) {
    static constexpr const char16_t* Sections[] = {u"LH", u"CH", u"RH", u"LF", u"CF", u"RF"};
    std::u16string name = section >= 0 && section < 6 ? Sections[section] : u"";
    if (page == 1) name += u"FIRST";
    else if (page == 2) name += u"EVEN";
    return name;
}

// Pictures, OLE objects and ActiveX controls leave through the first branch; other kinds pick a
// property builder and an OBJ object in the switch, then share one path. That path parses the
// formulas, fills the OBJ record, hands the shape's records to the drawing and finally adds text
// and queues table references. The result is the client data record of the new shape, or null for
// a kind the switch does not know.
TEscherClientDataRecord* TDrawingBuilder::AddFormControl(const TObjectProperties& props,
                                                         const TPartsAndRelationships* parts,
                                                         IFormulaWorkbook* formulas, int32_t sheetIndex,
                                                         TEscherContainerRecord* parentGroup,
                                                         const TUnreadFormula& unread) {
    const int32_t kind = ObjectKindOf(props);
    const TShapeProperties* shapeOptions = props.ShapeProperties.get();
    TEscherDwgGroupCache* g = FDrawing.DrawingGroup->GroupContext.get();
    TEscherDwgCache* context = &FDrawing.Context;
    // A reference, not a copy: the Create functions work on the object id counter of the drawing
    // itself.
    int32_t& counter = FDrawing.Context.MaxObjId;
    const std::u16string_view inputRange = props.ComboBox ? std::u16string_view(props.ComboBox->ListFillRange)
                                                          : std::u16string_view();
    if (kind == ObjType::Picture) {
        const bool activeX = shapeOptions && shapeOptions->IsControl;
        const bool ole = shapeOptions && shapeOptions->IsEmbeddedObject;
        const IBlip* blip = props.BlipFill ? &props.BlipFill->GetBlip() : nullptr;
        std::vector<uint8_t> bytes = blip && *blip ? (*blip)->GetData() : std::vector<uint8_t>();
        const TXlsImgType imageKind = blip && *blip ? PictureKindOf(bytes, (*blip)->GetContentType())
                                                    : TXlsImgType::Unknown;
        // props is const, so the blip's target name is put into a clone, and that clone is what
        // the property builders and AddImageWithFormula receive.
        auto copy = std::dynamic_pointer_cast<TObjectProperties>(props.Clone());
        if (blip && *blip) copy->FileName = (*blip)->GetTargetName();
        // A control or embedded object without image bytes does not enter this block and is added
        // as a plain picture below.
        if ((activeX || ole) && HasImage(props)) {
            // Normalizing may change both the bytes and the kind, so it works on a local kind. The
            // property table must be built from the normalized pair, hence after this call.
            TXlsImgType k = imageKind;
            ImageUtils::NormalizePictureData(bytes, k, true);
            auto container = NewShapeContainer(parentGroup);
            // The raw pointers to the container and the table are taken before ownership moves
            // into AddShapeRecords; the table is still needed afterwards for the shape options.
            TEscherSpContainerRecord* shape = container.get();
            auto opt = activeX ? NewActiveXProperties(bytes, k, copy.get(), shape, context, g, props.ShapeName)
                               : NewOleObjectProperties(bytes, k, copy.get(), shape, context, g, props.ShapeName,
                                                        props.OleDisplayAsIcon);
            TEscherOPTRecord* table = opt.get();
            auto obj = CreateEmbedded(
                counter, props, activeX,
                ParseObjectFormula(formulas, sheetIndex, props.LinkedFormula, nullptr, TControlFormula::Link,
                                   unread),
                ParseObjectFormula(formulas, sheetIndex, inputRange, nullptr, TControlFormula::Range, unread),
                parts, FCache);
            TShapePlacement placement = PlacementOf(props, parentGroup);
            placement.ShapeType = HostControlShapeType;
            placement.Connector = false;
            TEscherClientDataRecord* data =
                AddShapeRecords(parentGroup, nullptr, placement, std::move(obj), std::move(opt), std::move(container));
            ApplyShapeOptions(props, *table);
            return data;
        }
        // A picture, linked to cells when its description says so.
        auto formula = HasImage(props) ? ParseObjectFormula(formulas, sheetIndex, props.LinkedFormula,
                                                            nullptr, TControlFormula::Link, unread)
                                       : nullptr;
        return AddImageWithFormula(std::move(bytes), imageKind, *copy, props.ShapeName, false, std::move(formula),
                                   parentGroup, 0);
    }

    // Only chosen in the switch and called later, since the property table needs its shape
    // container, which is not created until the formulas have parsed.
    std::unique_ptr<TEscherOPTRecord> (*optBuilder)(TEscherDwgGroupCache*, TEscherDwgCache*, TEscherContainerRecord*);
    std::unique_ptr<TMsObj> obj;
    switch (kind) {
    case ObjType::Button:
        optBuilder = NewButtonProperties;
        obj = CreateButton(counter, &props, true, FCache);
        break;
    case ObjType::CheckBox:
        optBuilder = NewCheckBoxProperties;
        obj = CreateCheckBox(counter, &props, FCache);
        break;
    case ObjType::OptionButton:
        optBuilder = NewCheckBoxProperties;
        obj = CreateOptionButton(counter, &props, FCache);
        break;
    case ObjType::Label:
        optBuilder = NewLabelProperties;
        obj = CreateLabel(counter, &props, FCache);
        break;
    case ObjType::Spinner:
        optBuilder = NewScrollProperties;
        obj = CreateSpinner(counter, &props, FCache);
        break;
    case ObjType::ScrollBar:
        optBuilder = NewScrollProperties;
        obj = CreateScrollBar(counter, &props, FCache);
        break;
    case ObjType::ListBox:
        optBuilder = NewListBoxProperties;
        obj = CreateListBox(counter, &props, FCache);
        break;
    case ObjType::GroupBox:
        optBuilder = NewGroupBoxProperties;
        obj = CreateGroupBox(counter, &props, FCache);
        break;
    case ObjType::DropDown:
        optBuilder = NewDropDownProperties;
        obj = CreateComboBox(counter, &props, FCache);
        break;
    // Returns before any container is created, so an unknown kind leaves the drawing's shapes as
    // they were.
    default: return nullptr;
    }
    // The formulas first: a text that does not parse adds nothing. Each queues its table
    // references on its own; they join the load's queue only once its tokens are in the model.
    const bool linked = kind != ObjType::Button && kind != ObjType::Label && kind != ObjType::GroupBox;
    // One list for each formula, so that a formula which is dropped takes only its own references
    // with it. The lists refer to tokens of the parsed formulas and are copied into the load's
    // queue at the end.
    TPendingStructRefList linkRefs, textRefs, rangeRefs, macroRefs;
    auto link = linked ? ParseObjectFormula(formulas, sheetIndex, props.LinkedFormula, &linkRefs,
                                            TControlFormula::Link, unread)
                       : nullptr;
    auto textLink = kind == ObjType::Label ? ParseObjectFormula(formulas, sheetIndex, props.LinkedFormula,
                                                                &textRefs, TControlFormula::Link, unread)
                                           : nullptr;
    auto range =
        kind == ObjType::ListBox || kind == ObjType::DropDown
            ? ParseObjectFormula(formulas, sheetIndex, inputRange, &rangeRefs, TControlFormula::Range, unread)
            : nullptr;
    auto macro =
        ParseObjectFormula(formulas, sheetIndex, props.Macro, &macroRefs, TControlFormula::Macro, unread);

    TMsObj& o = *obj;
    TObjRecord& record = *o.ObjRecord;
    // A state of 0 is not written, which leaves what CreateCheckBox or CreateOptionButton set up.
    if ((kind == ObjType::CheckBox || kind == ObjType::OptionButton) && props.CheckboxState != 0)
        o.SetCheckState(props.CheckboxState);
    if (kind == ObjType::ListBox && props.ComboBox) o.SetSelectionType(props.ComboBox->SelectionType);
    if (kind != ObjType::Button) record.Set3D(props.Is3D);
    // List settings need both a description in the package and a list subrecord in the OBJ record;
    // with either missing they are skipped. The number of drop lines applies to drop-downs alone.
    if (props.ComboBox)
        if (TLbsDataSubrecord* lbs = record.FindLbsData()) {
            if (kind == ObjType::DropDown) lbs->SetTailWord(10, static_cast<uint16_t>(props.ComboBox->DropLines));
            lbs->SetTailWord(2, static_cast<uint16_t>(props.ComboBox->SelectedIndex));
            // Must come before the range tokens are moved into the subrecord below, because the
            // item count is read from them. A range given by a name counts as 0 items here.
            o.SetSelectedItems(props.ComboBox->MultiSelection, ListItemCount(range.get()));
        }
    if (props.ScrollBar.HasValue() && o.HasScrollData()) {
        o.SetScrollBarValues(props.ScrollBar);
        o.SetScrollPosition(props.ScrollBar.Value);
    }
    // Option buttons of a package keep the cell given for each: no grouping runs while they load.
    if (link && !link->IsEmpty()) record.SetFormula(o.LinkFormulaType(), std::move(link));
    // The tokens move only when a list subrecord exists to take them. Otherwise range stays
    // non-null, and QueueStructRefs then drops its references together with the tokens.
    if (range && !range->IsEmpty())
        if (TLbsDataSubrecord* lbs = record.FindLbsData()) lbs->Fmla->SetTokens(std::move(range));
    // Unlike the link and the range, a macro is accepted for every kind that reaches this point.
    if (macro && !macro->IsEmpty()) record.SetFormula(ObjFt::Macro, std::move(macro));

    // The container comes first because the property table is built with it as parent. Both are
    // then moved into AddShapeRecords, and shape and table go on pointing at them for the text,
    // name and property steps that follow.
    auto container = NewShapeContainer(parentGroup);
    TEscherSpContainerRecord* shape = container.get();
    auto opt = optBuilder(g, context, shape);
    TEscherOPTRecord* table = opt.get();
    TShapePlacement placement = PlacementOf(props, parentGroup);
    // Replaces whatever type PlacementOf derived from the package, and the connector flag is
    // cleared for the same reason: the shape is a host control.
    placement.ShapeType = HostControlShapeType;
    placement.Connector = false;
    TEscherClientDataRecord* data =
        AddShapeRecords(parentGroup, nullptr, placement, std::move(obj), std::move(opt), std::move(container));
    ApplyShapeOptions(props, *table);
    // Used only when the package gives no text properties; group boxes differ from the other kinds
    // in the third value.
    const TObjectTextProperties defaults(true, 0, kind == ObjType::GroupBox ? 0 : 1, 1);
    const TObjectTextProperties* textProperties = props.TextProperties ? props.TextProperties.get() : &defaults;
    const TRichString caption = props.GetText(nullptr);
    // An empty caption creates no text object, which is why the label link below has to check for
    // one.
    if (!caption.Value.empty()) SetObjectText(*shape, caption, textProperties);
    if (textLink && !textLink->IsEmpty()) {
        // The link formula is stored in the TXO, so a linked label without a caption gets a single
        // space as text, just to have a TXO that can hold it.
        if (!TextObjectOf(*shape)) SetObjectText(*shape, TRichString(u" "), textProperties);
        if (TTXO* txo = TextObjectOf(*shape)) txo->Formula = TObjFormula::CreateFromTokens(std::move(textLink));
    }
    if (!props.ShapeName.empty()) table->SetShapeName(props.ShapeName);
    ApplyObjectProperties(props, true, *table, ControlFillCode);
    // By now a list that was moved into the model has left a null pointer behind, and that null is
    // the signal to queue its references. Queuing earlier would let references to tokens that are
    // later discarded into the load's queue.
    QueueStructRefs(linkRefs, link.get());
    QueueStructRefs(textRefs, textLink.get());
    QueueStructRefs(rangeRefs, range.get());
    QueueStructRefs(macroRefs, macro.get());
    return data;
}

// Gives a copied formula its own pending table references. Tokens are matched by position: a
// reference bound to item 2 of source is duplicated and bound to item 2 of copy. This holds only
// while both lists have the same layout, so lists of different length queue nothing.
void TDrawingBuilder::QueueCopiedStructRefs(const TPendingStructRefList& refs, const TParsedTokenList& source,
                                            const TParsedTokenList& copy) {
    if (!FPending || source.Count() != copy.Count()) return;
    for (int32_t i = 0; i < refs.Count(); ++i)
        for (int32_t at = 0; at < source.Count(); ++at) {
            // Compares token addresses, not contents, so two equal references within one formula
            // stay apart.
            if (source.GetItem(at) != refs[i].Token()) continue;
            auto* token = dynamic_cast<TStructRefToken*>(copy.GetItem(at));
            // A token of another class at that position cannot be bound, so this reference is
            // skipped and the search goes on with the next one.
            if (!token) break;
            auto moved = std::make_unique<TPendingStructRef>();
            *moved = refs[i];
            moved->Bind(token);
            FPending->Add(std::move(moved));
            break;
        }
}

void TDrawingBuilder::QueueStructRefs(const TPendingStructRefList& refs, const TParsedTokenList* left) {
    // A list still here was not taken into the model and goes with its tokens.
    if (!FPending || left) return;
    for (int32_t i = 0; i < refs.Count(); ++i) {
        // Each entry is copied because refs is local to AddFormControl and ends with it, while the
        // queue lives on. The copy still points at the original token, which the model now owns.
        auto copy = std::make_unique<TPendingStructRef>();
        *copy = refs[i];
        FPending->Add(std::move(copy));
    }
}

// Adds one arrow for each block of columns, first and last inclusive. The anchor ends at the start
// of the next row and column: row 0 with block (2, 4) runs from row 0, column 2 to row 1, column
// 5.
void TDrawingBuilder::AddAutoFilterDropDowns(int32_t row, const std::vector<std::pair<int32_t, int32_t>>& blocks) {
    TEscherDwgGroupCache* g = FDrawing.DrawingGroup->GroupContext.get();
    for (const auto& [first, last] : blocks) {
        auto container = NewShapeContainer(nullptr);
        auto opt = NewFilterArrowProperties(g, &FDrawing.Context, container.get());
        auto obj = CreateAutoFilterDropDown(FDrawing.Context.MaxObjId, FCache);
        const TClientAnchor anchor = TClientAnchor::Create(1, row, 0, first, 0, row + 1, 0, last + 1, 0);
        TShapePlacement placement;
        placement.ShapeType = HostControlShapeType;
        // The placement holds only a pointer to the anchor, so the local must stay alive until
        // AddShapeRecords returns.
        placement.Anchor = &anchor;
        AddShapeRecords(nullptr, nullptr, placement, std::move(obj), std::move(opt), std::move(container));
    }
}

// Walks the object cache for filter arrows and deletes the patriarch's child that holds each one.
// An empty cache is fine, but objects without a patriarch raise the loading error, since there is
// no tree to delete from.
void DeleteAutoFilterDropDowns(TDrawing& drawing) {
    TEscherDwgCache& context = drawing.Context;
    if (!context.Objects || context.Objects->Count() == 0) return;
    if (!context.Patriarch) XlsMessages::RaiseError(TXlsErr::ErrorLoadingEscher);
    // Runs backwards because deleting shapes shrinks the cache during the walk.
    for (int32_t i = context.Objects->Count() - 1; i >= 0; --i) {
        TEscherClientDataRecord* data = context.Objects->Items(i);
        auto* obj = data ? dynamic_cast<const TMsObj*>(data->ClientData.get()) : nullptr;
        if (!obj || !obj->IsAutoFilterDropDown()) continue;
        // The top-level container that holds the arrow leaves the patriarch, freed.
        TEscherRecord* top = data->Parent;
        while (top && top->Parent && top->Parent != context.Patriarch) top = top->Parent;
        if (!top || top->Parent != context.Patriarch) continue;
        TEscherContainerRecord* patriarch = context.Patriarch;
        for (int32_t k = 0; k < patriarch->Children.Count(); ++k)
            if (patriarch->Children.Get(k) == top) {
                patriarch->Children.Delete(k);
                break;
            }
        // One deletion can remove several objects. With i at 5 and 3 objects left, i becomes 3 and
        // the loop's decrement continues at 2, the last valid index.
        i = std::min(i, context.Objects->Count());
    }
}

// Replaces the picture of a header or footer section when the cache already has one under that
// name, otherwise adds a new one. Names are compared without regard to ASCII case, from the last
// picture back, and only the first match is changed.
void TDrawingBuilder::SetHeaderFooterImage(int32_t section, int32_t page, const THeaderOrFooterImageProperties& props,
                                           TXlsImgType kind, std::vector<uint8_t> bytes) {
    const std::u16string name = HeaderFooterImageName(section, page);
    TEscherBlipCache* pictures = FDrawing.Context.Pictures.get();
    if (pictures)
        for (int32_t i = pictures->Count() - 1; i >= 0; --i) {
            TEscherOPTRecord* opt = pictures->Items(i);
            if (!opt || !AsciiEqualsIgnoreCase(opt->GetShapeName(), name)) continue;
            // Empty bytes blank the picture but keep its shape, with the given size still applied
            // below.
            if (bytes.empty()) opt->ReplacePicture(TDrawing::EmptyPicture(), TXlsImgType::Bmp);
            else opt->ReplacePicture(bytes, kind);
            if (auto* shape = dynamic_cast<TEscherSpContainerRecord*>(opt->Parent))
                if (auto* anchor = dynamic_cast<TEscherHeaderAnchorRecord*>(shape->ClientAnchor())) {
                    anchor->Width = props.Anchor.Width;
                    anchor->Height = props.Anchor.Height;
                }
            return;
        }
    // Read before the next line moves the bytes away.
    const int32_t orientation = static_cast<int32_t>(ImageUtils::GetJpegOrientation(bytes));
    AddImage(std::move(bytes), kind, props, name, true, nullptr, orientation);
}

} // namespace tabulo
