/*
 * Reads the controls or oleObjects element of a sheet into definitions keyed by shape id.
 * ReadXlsxControls passes the matching entries to ReadDefinition, which takes the attributes,
 * follows the relationship either into a control properties part or to a tree of related parts,
 * and then reads the controlPr or objectPr child. One reader serves both the sheet and the
 * properties part: the part is pushed, read and popped before the sheet's element is read further.
 * ListRangeSize, helped by ParseCell, bounds the selection a list control may state.
 */
#include "Source/XlsAdapter/Xlsx/XlsxControlsPart.h"

#include <algorithm>

#include "Source/Core/Foundation/AsciiText.h"
#include "Source/XlsAdapter/Model/FileFormats.h"
#include "Source/XlsAdapter/Xlsx/PartBytes.h"
#include "Source/XlsAdapter/Xlsx/XlsxDrawingPart.h"
#include "Source/XlsAdapter/Xlsx/XlsxPartReading.h"
#include "Source/XlsAdapter/Xlsx/XlsxVmlDrawing.h"

namespace tabulo {

namespace {

constexpr std::u16string_view CtrlPropRel = u"http://schemas.openxmlformats.org/officeDocument/2006/relationships/ctrlProp";
constexpr std::u16string_view SpreadsheetMl2009 = u"http://schemas.microsoft.com/office/spreadsheetml/2009/9/main";
constexpr int32_t SheetRows = 1048576;

// The object kind of each control kind the properties name, in the order of ObjectTypeOf's words;
// EditBox and Dialog are kinds of the format the drawing has no object for (read as none given).
constexpr int32_t ObjectKinds[] = {7, 11, 12, 14, 16, 17, 18, 19, 20, -1, -1};

// A word the format does not give reads as the attribute left out, and is told.
int32_t ObjectTypeOf(TOpenXmlReader& reader) {
    // The word's position in this list picks the entry of ObjectKinds, so the two must stay in the
    // same order: "CheckBox", at position 1, gives 11.
    const int32_t i =
        reader.GetAttributeAsKeyword(u"objectType",
                                     {u"Button", u"CheckBox", u"Radio", u"Label", u"Spin", u"Scroll", u"List",
                                      u"GBox", u"Drop", u"EditBox", u"Dialog"},
                                     0, -1);
    // The negative result for an unusable word is caught here, as it must not index the table.
    return i < 0 ? -1 : ObjectKinds[i];
}

// The attribute of the element the reader stands on, as where a formula was read.
TFormulaSource SourceHere(TOpenXmlReader& reader, std::u16string_view attribute) {
    TFormulaSource source;
    source.Part = reader.CurrentPartName();
    source.Element = reader.GetLocalName();
    source.Attribute = attribute;
    // Line and column are those of the tag the reader stands on, so the source has to be taken
    // before the children are walked.
    reader.TagPlace(source.Line, source.Column);
    return source;
}

// A column of letters and a row of digits ("$A$1"); false for anything else.
bool ParseCell(std::u16string_view text, int64_t& row, int64_t& col) {
    // The column is read as a base 26 number with A as 1, so "$AB$12" gives column 1 * 26 + 2 = 28
    // and row 12. At most four letters and eight digits are taken, which keeps the values small; a
    // longer run leaves text over and fails the last test.
    size_t i = 0;
    if (i < text.size() && text[i] == u'$') ++i;
    col = 0;
    const size_t letters = i;
    while (i < text.size() && ((text[i] >= u'A' && text[i] <= u'Z') || (text[i] >= u'a' && text[i] <= u'z')) && i - letters < 4) col = col * 26 + (AsciiToUpper(text[i++]) - u'A' + 1);
    if (i == letters) return false;
    if (i < text.size() && text[i] == u'$') ++i;
    row = 0;
    const size_t digits = i;
    while (i < text.size() && text[i] >= u'0' && text[i] <= u'9' && i - digits < 8) row = row * 10 + (text[i++] - u'0');
    // The whole text must be used up, and row 0 is refused. The outputs may already hold partial
    // values when the result is false, so callers use them only on true.
    return i == text.size() && i > digits && row > 0;
}

void ReadControlPr(TOpenXmlReader& reader, TControlDefinition& definition, IRowColSize* sizes) {
    // The properties are built apart and attached to the definition at the end, after the
    // attributes and the anchor have been read.
    auto p = std::make_unique<TControlProperties>();
    p->Locked = reader.GetAttributeAsBoolean(u"locked", true);
    p->Lock = p->Locked;
    p->DefaultSize = reader.GetAttributeAsBoolean(u"defaultSize", true);
    p->Print = reader.GetAttributeAsBoolean(u"print", true);
    p->Disabled = reader.GetAttributeAsBoolean(u"disabled", false);
    p->RecalcAlways = reader.GetAttributeAsBoolean(u"recalcAlways", false);
    p->UiObject = reader.GetAttributeAsBoolean(u"uiObject", false);
    p->AutoFill = reader.GetAttributeAsBoolean(u"autoFill", true);
    p->AutoLine = reader.GetAttributeAsBoolean(u"autoLine", true);
    p->AutoPict = reader.GetAttributeAsBoolean(u"autoPict", true);
    p->Macro = reader.GetAttribute(u"macro");
    p->AltText = reader.GetAttribute(u"altText");
    p->LinkedCell = reader.GetAttribute(u"linkedCell");
    p->ListFillRange = reader.GetAttribute(u"listFillRange");
    // The places are recorded only when at least one of the three formulas is given, and then for
    // all three together, while the reader is still on this tag.
    if (!p->Macro.empty() || !p->LinkedCell.empty() || !p->ListFillRange.empty()) {
        p->Sources.Link = SourceHere(reader, u"linkedCell");
        p->Sources.Range = SourceHere(reader, u"listFillRange");
        p->Sources.Macro = SourceHere(reader, u"macro");
    }
    p->Cf = reader.GetAttribute(u"cf");
    if (p->Cf.empty()) p->Cf = u"pict";
    // Only embedded objects have this attribute read; for a control the field keeps its initial
    // value.
    if (!definition.IsControl) p->Dde = reader.GetAttributeAsBoolean(u"dde", false);
    const std::u16string id = reader.GetRelationshipAttribute(u"id");
    // Without a relationship id there is no picture to load, and the picture fields stay as they
    // were created.
    if (!id.empty()) {
        std::u16string target;
        p->PictureBytes = reader.ReadRelatedPartBytes(id, target, p->PictureContentType);
        p->PictureName = target;
    }
    // The element's own anchor wins over the one of the shape in the legacy drawing.
    ForEachChildElement(reader, [&] {
        // A later anchor that cannot be read does not take back one already read, hence the "or"
        // with the earlier result.
        if (reader.GetLocalName() == u"anchor") p->HasAnchor = ReadControlAnchor(reader, sizes, p->Anchor) || p->HasAnchor;
        else reader.FinishElement();
    });
    definition.ControlProperties = std::move(p);
}

// Reads one control or embedded object. An entry without a usable shape id is still read to its
// end, so that the reader stands right for the next entry, and is dropped only then.
void ReadDefinition(TOpenXmlReader& reader, TControlDefinitions& definitions, bool isControl, IRowColSize* sizes) {
    auto d = std::make_unique<TControlDefinition>(isControl);
    d->ShapeId = reader.GetAttributeAsInteger(u"shapeId", -1);
    // The shape id is what ties the object to its shape: without one the object is left out, told.
    if (reader.GetAttribute(u"shapeId").empty()) reader.NoteUnusableValue(u"shapeId", u"", TUnusableWhy::Unmatched);
    // A shape id below 0 names no shape of the legacy drawing: the control has none to take.
    if (d->ShapeId != -1 && !reader.AttributeInRange(u"shapeId", d->ShapeId, 0, INT32_MAX, false)) d->ShapeId = -1;
    if (!isControl) {
        d->ProgId = reader.GetAttribute(u"progId");
        d->Link = reader.GetAttribute(u"link");
        // Another aspect than the two the format gives is told, and the object shows its content.
        d->ShownAsIcon = reader.GetAttributeAsKeyword(u"dvAspect", {u"DVASPECT_CONTENT", u"DVASPECT_ICON"}, 0, 0) == 1;
        d->OleUpdate = reader.GetAttribute(u"oleUpdate");
        d->AutoLoad = reader.GetAttributeAsBoolean(u"autoLoad", false);
    }
    const std::u16string id = reader.GetRelationshipAttribute(u"id");
    if (!id.empty()) {
        // The relationship's type decides: a control properties part is opened and read into
        // settings, while a target of another type is collected with its related parts.
        if (reader.GetRelationshipType(id) == CtrlPropRel) {
            reader.OpenRelatedPart(id, SpreadsheetMl2009);
            // The pop sits in a destructor so that the reader returns to the sheet part even when
            // reading the properties part throws.
            struct TPop {
                TOpenXmlReader& R;
                ~TPop() { R.PopPart(); }
            } pop{reader};
            d->FormControlProperties = ReadControlPropertiesPart(reader);
        } else {
            d->Parts = reader.GetRelatedPartTree(id);
        }
    }
    // This is an attribute of the sheet's own element, so it relies on the properties part having
    // been popped by now.
    d->Name = reader.GetAttribute(u"name");
    ForEachChildElement(reader, [&] {
        const std::u16string_view name = reader.GetLocalName();
        if (name == u"controlPr" || name == u"objectPr") ReadControlPr(reader, *d, sizes);
        else reader.FinishElement();
    });
    if (d->ShapeId < 0) return;
    const int32_t key = d->ShapeId;
    // When two entries have the same shape id, the later one replaces the earlier.
    definitions[key] = std::move(d);
}

} // namespace

// Gives the cell count of a plain range: "Sheet1!$A$1:$B$3" has 3 rows and 2 columns, so 6. A
// single cell gives 1; an empty text, a defined name or a union does not parse and gives the
// sheet's row count.
int32_t ListRangeSize(std::u16string_view formula) {
    std::u16string_view text = TrimAscii(formula);
    // The last exclamation mark is taken, so one inside a quoted sheet name does not cut the
    // reference short.
    if (const size_t bang = text.rfind(u'!'); bang != std::u16string_view::npos) text = text.substr(bang + 1);
    const size_t colon = text.find(u':');
    int64_t r1, c1, r2, c2;
    if (!ParseCell(text.substr(0, colon), r1, c1)) return SheetRows;
    if (colon == std::u16string_view::npos) return 1;
    if (!ParseCell(text.substr(colon + 1), r2, c2)) return SheetRows;
    // The absolute differences accept corners in either order, so A9:A1 counts 9 like A1:A9. The
    // product is formed in 64 bits and capped afterwards: two full columns make 2097152 cells and
    // give 1048576.
    const int64_t cells = (std::abs(r2 - r1) + 1) * (std::abs(c2 - c1) + 1);
    return static_cast<int32_t>(std::min<int64_t>(cells, SheetRows));
}

std::unique_ptr<TFormControlProperties> ReadFormControlPr(TOpenXmlReader& reader) {
    auto p = std::make_unique<TFormControlProperties>();
    p->ObjectType = ObjectTypeOf(reader);
    p->Checked = reader.GetAttributeAsKeyword(u"checked", {u"Unchecked", u"Checked", u"Mixed"}, 0, -1);
    // For this and the other fields with a default of -1, that value marks an attribute the file
    // does not state.
    p->DropLines = reader.GetAttributeAsInteger(u"dropLines", -1);
    p->Dx = reader.GetAttributeAsInteger(u"dx", -1);
    p->FmlaLink = reader.GetAttribute(u"fmlaLink");
    // A text box keeps its link in fmlaTxbx, which is looked at only when fmlaLink is empty. The
    // flag is kept so that the recorded source names the attribute really read.
    const bool textLink = p->FmlaLink.empty();
    if (textLink) p->FmlaLink = reader.GetAttribute(u"fmlaTxbx");
    p->FmlaRange = reader.GetAttribute(u"fmlaRange");
    if (!p->FmlaLink.empty() || !p->FmlaRange.empty()) {
        p->Sources.Link = SourceHere(reader, textLink ? u"fmlaTxbx" : u"fmlaLink");
        p->Sources.Range = SourceHere(reader, u"fmlaRange");
    }
    p->Horiz = reader.GetAttributeAsBoolean(u"horiz", false);
    p->Inc = reader.GetAttributeAsInteger(u"inc", 1);
    p->LockText = reader.GetAttributeAsBoolean(u"lockText", false);
    p->Max = reader.GetAttributeAsInteger(u"max", 0);
    p->Min = reader.GetAttributeAsInteger(u"min", 0);
    // The bound comes from FmlaRange, so that attribute must have been read before this call.
    p->MultiSel = ReadVmlMultiSelection(reader.GetAttribute(u"multiSel"), ListRangeSize(p->FmlaRange),
                                      TTagPlace(reader));
    // The file states the flag in the negative, so an absent noThreeD gives a control with 3-D
    // shading.
    p->ThreeD = !reader.GetAttributeAsBoolean(u"noThreeD", false);
    p->Page = reader.GetAttributeAsInteger(u"page", -1);
    p->Sel = reader.GetAttributeAsInteger(u"sel", -1);
    p->SelType = ReadVmlSelectionType(reader.GetAttribute(u"seltype"));
    p->Val = reader.GetAttributeAsInteger(u"val", -1);
    reader.FinishElement();
    return p;
}

std::unique_ptr<TFormControlProperties> ReadControlPropertiesPart(TOpenXmlReader& reader) {
    // Stays null when the part holds no formControlPr or its only one could not be read.
    std::unique_ptr<TFormControlProperties> result;
    ForEachRootElement(reader, [&] {
        // A value the properties cannot be read with costs them alone, told with their own part:
        // the sheet's other controls read on.
        if (reader.GetLocalName() == u"formControlPr")
            ReadOrDropReported(reader, reader.FileName(), [&] { result = ReadFormControlPr(reader); });
        else
            reader.FinishElement();
    });
    return result;
}

void ReadXlsxControls(TOpenXmlReader& reader, TControlDefinitions& definitions, bool oleObjects, IRowColSize* sizes) {
    // The list element's kind fixes the one child name that is accepted; children of another name
    // are passed over.
    const std::u16string_view child = oleObjects ? u"oleObject" : u"control";
    ForEachChildElement(reader, [&] {
        if (reader.GetLocalName() == child) ReadDefinition(reader, definitions, !oleObjects, sizes);
        else reader.FinishElement();
    });
}

std::unique_ptr<TPartsAndRelationships> TOpenXmlReader::GetRelatedPartTree(std::u16string_view id) {
    // A reader with no package or no current part gives an empty tree, not null.
    if (!FPackage || !FPart) return std::make_unique<TPartsAndRelationships>();
    TPartBytesReader bytes(*FPackage, TMissingPartSettings{FFileName, FErrorFlags, FMissingPartSwitch});
    return bytes.GetPartTreeById(CurrentPartName(), id);
}

} // namespace tabulo
