// Form controls of the active sheet: their formulas (linked cell, input range, macro), the scroll
// settings of spinners and scroll bars, and new controls of each kind.
#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Formulas/ParsedTokenList.h"
#include "Source/XlsAdapter/Drawing/ControlDefinition.h"
#include "Source/XlsAdapter/Drawing/Drawing.h"
#include "Source/XlsAdapter/Drawing/DrawingBuilders.h"
#include "Source/XlsAdapter/Drawing/DrawingFills.h"
#include "Source/XlsAdapter/Drawing/DrawingLines.h"
#include "Source/XlsAdapter/Drawing/EscherCaches.h"
#include "Source/XlsAdapter/Drawing/MsObj.h"
#include "Source/XlsAdapter/Drawing/ObjRecord.h"
#include "Source/XlsAdapter/Drawing/SheetAnchorSizes.h"
#include "Source/XlsAdapter/Formulas/FormulaParser.h"
#include "Source/XlsAdapter/Formulas/FormulaTextOutput.h"
#include "Source/XlsAdapter/Model/Sheet.h"
#include "Source/XlsAdapter/Model/WorkbookGlobals.h"
#include "Source/XlsAdapter/WorkbookFile/XlsFile.h"

namespace tabulo {

namespace {

// Edits and creates form controls on the active sheet, so the right sheet must be active before a
// call. Setters turn a cell, range or macro into text, and ParseControlFormula turns that into
// tokens; empty text becomes null tokens, which clear the formula. The Add methods fill a property
// object and hand it to AddControl, which has the drawing builder create the shape. The index they
// return is what the setters take, and LinkControl uses it at once to attach a cell to a new check
// box or list.
constexpr int32_t ButtonFillColor = 30;

std::u16string RangeText(const TCellAddressRange& range) {
    if (range.IsNull()) return {};
    TCellAddress last = range.BottomRight;
    // The sheet name stays on the first corner alone: B2 to B9 on Data reads like Data!B2:B9, not
    // Data!B2:Data!B9.
    last.Sheet.clear();
    return range.TopLeft.CellRef() + u":" + last.CellRef();
}

// A row of 0 or less counts as no cell, just like a null address; callers read the empty text as
// "no link".
std::u16string CellText(const TCellAddress& cell) { return cell.IsNull() || cell.Row <= 0 ? u"" : cell.CellRef(); }

// An ActiveX control links through the formulas after its picture formula's table token; the
// other controls through their link subrecord.
void SetLinkFormula(TMsObj& obj, std::unique_ptr<TParsedTokenList> tokens) {
    if (obj.IsActiveX()) {
        if (tokens) obj.ObjRecord->SetPictLink(std::move(tokens), false);
        else obj.ObjRecord->ClearPictLink(false);
    } else if (!tokens) {
        // Null tokens mean the link is to be removed, so the subrecord is cleared rather than set
        // to an empty formula.
        obj.ObjRecord->ClearFormula(obj.LinkFormulaType());
    } else {
        obj.ObjRecord->SetFormula(obj.LinkFormulaType(), std::move(tokens));
    }
}

} // namespace

// Callers pass text without the equals sign, which is added here for the parser. The setters parse
// before they change the control, so a parse that throws leaves its old formula in place.
std::unique_ptr<TParsedTokenList> TXlsFile::ParseControlFormula(std::u16string_view text) {
    if (text.empty()) return nullptr;
    TFormulaConvertTextToInternal parser(*this, ActiveSheet(), u"=" + std::u16string(text));
    parser.Parse();
    return parser.GetParsedTokens();
}

void TXlsFile::SetObjectLinkedCell(int32_t objectIndex, std::u16string_view objectPath, const TCellAddress& cell) {
    TMsObj& obj = ObjectControl(objectIndex, objectPath);
    auto tokens = ParseControlFormula(CellText(cell));
    // An option button's cell belongs to its group: it goes to the group's first button.
    TDrawing* drawing = ActiveSection().Drawing.IfCreated();
    // Both the drawing and its button cache may not exist yet; an option button is then linked
    // directly, like any other control.
    TRadioButtonCache* buttons = drawing ? drawing->Context.OptionButtons.get() : nullptr;
    if (obj.ObjectType() == ObjType::OptionButton && buttons) {
        buttons->SetLinkedCell(ShapeClientData(ObjectContainer(objectIndex, objectPath)), true, std::move(tokens));
        return;
    }
    SetLinkFormula(obj, std::move(tokens));
}

void TXlsFile::SetObjectMacro(int32_t objectIndex, std::u16string_view objectPath, std::u16string_view macro) {
    TMsObj& obj = ObjectControl(objectIndex, objectPath);
    auto tokens = ParseControlFormula(macro);
    if (!tokens) obj.ObjRecord->ClearFormula(ObjFt::Macro);
    else obj.ObjRecord->SetFormula(ObjFt::Macro, std::move(tokens));
}

// An existing list formula is changed in place. Without one, a range is stored only if the control
// has list data, and a null range has nothing to clear.
void TXlsFile::SetObjectInputRange(int32_t objectIndex, std::u16string_view objectPath,
                                   const TCellAddressRange& range) {
    TMsObj& obj = ObjectControl(objectIndex, objectPath);
    auto tokens = ParseControlFormula(RangeText(range));
    if (TObjFormula* list = obj.InputRangeFormula()) {
        if (tokens) list->SetTokens(std::move(tokens));
        else list->SetEmpty();
    } else if (tokens && obj.HasListData()) {
        obj.ObjRecord->SetFormula(ObjFt::LbsData, std::move(tokens));
    }
}

std::u16string TXlsFile::GetObjectInputRange(int32_t objectIndex, std::u16string_view objectPath) {
    const TObjFormula* list = ObjectControl(objectIndex, objectPath).InputRangeFormula();
    if (!list || list->IsEmpty()) return {};
    TFormulaTextOptions o;
    // Without the equals sign the text can go back through ParseControlFormula, which adds its
    // own.
    o.OmitEquals = true;
    o.Workbook = this;
    return TFormulaConvertInternalToText::TokensToText(*list->Tokens, o);
}

void TXlsFile::SetObjectFormula(int32_t objectIndex, std::u16string_view objectPath, std::u16string_view formula) {
    // No checks: an index or path that names no control leaves everything as it is.
    if (ActiveSheet() < 1) return;
    // Only a path holding none of these three characters has its index checked here; for the
    // others the lookup below decides.
    if (objectPath.find_first_of(u"\\@|") == std::u16string_view::npos &&
        (objectIndex < 1 || objectIndex > ObjectCount()))
        return;
    TMsObj* obj = nullptr;
    // The try covers the lookup alone. Parsing happens after it, so an error in the formula text
    // still reaches the caller.
    try {
        obj = &ObjectControl(objectIndex, objectPath);
    } catch (const ETabuloXlsAdapterException&) {
        return;
    }
    SetLinkFormula(*obj, ParseControlFormula(formula));
}

TXlsFile::TSpinProperties TXlsFile::GetSpinProperties(int32_t objectIndex, std::u16string_view objectPath) {
    const TMsObj& obj = ObjectControl(objectIndex, objectPath);
    TSpinProperties spin = obj.ScrollBarValues();
    // The position is read separately and overwrites whatever Value the scroll settings carried.
    spin.Value = obj.ScrollPosition();
    return spin;
}

void TXlsFile::SetSpinProperties(int32_t objectIndex, std::u16string_view objectPath, const TSpinProperties& spin) {
    ObjectControl(objectIndex, objectPath).SetScrollBarValues(spin);
}

// ---- new controls ----

int32_t TXlsFile::AddControl(const TObjectProperties& properties) {
    TSheet& sheet = ActiveSection();
    // A sheet without drawings gets its drawing with the first control.
    if (!sheet.Drawing) sheet.Drawing = CreateSheetPart(sheet, false, false, TSheetPartTag<TDrawing>{});
    // The builder keeps to this object through a pointer, so it is declared first and outlives the
    // builder.
    TSheetAnchorSizes sizes(sheet);
    TDrawingBuilder builder(*sheet.Drawing, Globals().FunctionCache, &sizes, TDrawingMLWorkbook{this, this});
    // The shift from 1-based to 0-based anchors is made on a copy; the caller's properties stay as
    // they were.
    IImageProperties placed = properties.CopyDecRowCol();
    builder.AddFormControl(static_cast<const TObjectProperties&>(*placed), nullptr, this, ActiveSheet() - 1);
    // The new control is taken to be the last object, so the count is its 1-based index: with 3
    // objects before, it returns 4.
    return ObjectCount();
}

namespace {

// Every Add* checks its anchor before anything is built; the file's own check comes with the
// adding itself.
IObjectProperties NewControl(const TClientAnchor& anchor, std::u16string_view name, int32_t kind,
                             const TRichString* caption = nullptr) {
    // The anchor is tested first because the property object is built from it.
    if (!anchor.HasValue()) TbuMessages::RaiseError(TTbuErr::NullParameter, {std::u16string(u"anchor")});
    IObjectProperties p = MakeObjectPropertiesForAnchor(anchor, std::u16string(name));
    p->ShapeProperties = MakeShapeProperties();
    p->ShapeProperties->ObjectType = kind;
    if (caption) p->TextBody.Paragraphs = RichStringToDrawingText(*caption, nullptr, 0);
    return p;
}

IObjectProperties NewListControl(const TClientAnchor& anchor, std::u16string_view name, int32_t kind,
                                 int32_t selectedItem, const TCellAddressRange& inputRange) {
    IObjectProperties p = NewControl(anchor, name, kind);
    // The combo box part must exist before the selection and range are written through it.
    p->EnsureComboBox();
    p->ComboBox->SelectedIndex = selectedItem;
    p->ComboBox->ListFillRange = RangeText(inputRange);
    return p;
}

// A control given a linked cell writes its state there at once, as a user's click would.
template <class WriteState>
int32_t LinkControl(TXlsFile& file, int32_t index, const TCellAddress& linkedCell, WriteState writeState) {
    // The link comes before the state, since the state is to reach the linked cell. With no usable
    // cell both steps are skipped and the control keeps the state it was built with.
    if (!CellText(linkedCell).empty()) {
        file.SetObjectLinkedCell(index, {}, linkedCell);
        writeState(index);
    }
    return index;
}

} // namespace

int32_t TXlsFile::AddCheckbox(const TClientAnchor& anchor, const TRichString& text, std::u16string_view name,
                              const TCellAddress& linkedCell, int32_t state) {
    IObjectProperties p = NewControl(anchor, name, ObjType::CheckBox, &text);
    p->CheckboxState = state;
    // AddControl runs first, as an argument, and its index is passed on. The lambda holds
    // references to locals, which is fine because LinkControl calls it before returning.
    return LinkControl(*this, AddControl(*p), linkedCell,
                       [&](int32_t index) { SetCheckboxState(index, {}, state); });
}

int32_t TXlsFile::AddRadioButton(const TClientAnchor& anchor, const TRichString& text, std::u16string_view name) {
    return AddControl(*NewControl(anchor, name, ObjType::OptionButton, &text));
}

int32_t TXlsFile::AddGroupBox(const TClientAnchor& anchor, const TRichString& text, std::u16string_view name) {
    return AddControl(*NewControl(anchor, name, ObjType::GroupBox, &text));
}

int32_t TXlsFile::AddComboBox(const TClientAnchor& anchor, std::u16string_view name, int32_t selectedItem,
                              const TCellAddressRange& inputRange, const TCellAddress& linkedCell) {
    IObjectProperties p = NewListControl(anchor, name, ObjType::DropDown, selectedItem, inputRange);
    // The selection is already in the properties; setting it again after linking is what carries
    // it to the cell.
    return LinkControl(*this, AddControl(*p), linkedCell,
                       [&](int32_t index) { SetComboBoxSelection(index, {}, selectedItem); });
}

int32_t TXlsFile::AddListBox(const TClientAnchor& anchor, std::u16string_view name, int32_t selectedItem,
                             int32_t selectionType, const TCellAddressRange& inputRange,
                             const TCellAddress& linkedCell) {
    IObjectProperties p = NewListControl(anchor, name, ObjType::ListBox, selectedItem, inputRange);
    // The selection type has to be set before AddControl, which builds the control from these
    // properties.
    p->ComboBox->SelectionType = selectionType;
    return LinkControl(*this, AddControl(*p), linkedCell,
                       [&](int32_t index) { SetComboBoxSelection(index, {}, selectedItem); });
}

int32_t TXlsFile::AddLabel(const TClientAnchor& anchor, const TRichString& text, std::u16string_view name) {
    return AddControl(*NewControl(anchor, name, ObjType::Label, &text));
}

int32_t TXlsFile::AddButton(const TClientAnchor& anchor, const TRichString& text, std::u16string_view macro,
                            std::u16string_view name) {
    IObjectProperties p = NewControl(anchor, name, ObjType::Button);
    p->ShapeFill = MakeShapeFill(true, MakeSolidFill(TDrawingColor::FromSystem(ButtonFillColor)));
    p->ShapeLine = MakeShapeLineDefault();
    p->TextProperties = std::make_unique<TObjectTextProperties>(true, 2, 2, 0);
    // The macro travels as text in the properties, so SetObjectMacro is not needed for a new
    // button.
    p->Macro = std::u16string(macro);
    p->TextBody.Paragraphs = RichStringToDrawingText(text, nullptr, 0);
    return AddControl(*p);
}

int32_t TXlsFile::AddSpinner(const TClientAnchor& anchor, std::u16string_view name, const TCellAddress& linkedCell,
                             const TSpinProperties& spin) {
    IObjectProperties p = NewControl(anchor, name, ObjType::Spinner);
    p->ScrollBar = spin;
    // Unlike check boxes and lists, the link goes in as formula text before the control is built,
    // and no separate state write follows. A null cell gives empty text, meaning no link.
    p->LinkedFormula = CellText(linkedCell);
    return AddControl(*p);
}

int32_t TXlsFile::AddScrollBar(const TClientAnchor& anchor, std::u16string_view name,
                               const TCellAddress& linkedCell, const TSpinProperties& spin) {
    IObjectProperties p = NewControl(anchor, name, ObjType::ScrollBar);
    // The start position is part of these settings, so it is handed over together with the range
    // and steps.
    p->ScrollBar = spin;
    p->LinkedFormula = CellText(linkedCell);
    return AddControl(*p);
}

} // namespace tabulo
