/*
 * Reads the VML drawing parts of a workbook into object properties: the comments, controls and
 * pictures of a sheet, and the pictures of its headers and footers. Both entry points open each
 * part by its relationship id and walk it with ReadVmlRoots, which collects shape types as it
 * meets them, so a shape sees just the types that stand before it under the same root. One
 * TVmlShapeReader serves one shape: start-tag attributes first, then children, then the anchor,
 * which needs the object type and cell flags found in the client data. The Vml functions in
 * between turn attribute texts into numbers, colours and style values, and mostly answer bad text
 * with a default or an empty result instead of failing.
 */
#include "Source/XlsAdapter/Xlsx/XlsxVmlDrawing.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "Source/Core/Foundation/AsciiText.h"
#include "Source/Core/Foundation/FormatSettings.h"
#include "Source/Core/Foundation/MessageText.h"
#include "Source/Core/Foundation/NumberText.h"
#include "Source/Core/Foundation/Trace.h"
#include "Source/Core/Foundation/Utf.h"
#include "Source/Core/Values/ExcelColor.h"
#include "Source/Core/Values/Html.h"
#include "Source/XlsAdapter/Drawing/DrawingBuilders.h"
#include "Source/XlsAdapter/Drawing/ObjRecord.h"
#include "Source/XlsAdapter/Xlsx/OpenXmlReader.h"
#include "Source/XlsAdapter/Xlsx/XlsxPartReading.h"

namespace tabulo {

namespace {

// Attributes such as spid, relid, title and spt are looked up by this namespace, so the prefix a
// file binds to it does not matter.
constexpr std::u16string_view OfficeNs = u"urn:schemas-microsoft-com:office:office";
// The spreadsheet namespace of VML, whose one element that stands in a shape is ClientData, which
// has one attribute, ObjectType: any other name there is a damaged one, and the object it held
// (a comment's anchor and visibility, a control) is lost.
constexpr std::u16string_view VmlExcelNs = u"urn:schemas-microsoft-com:office:excel";
constexpr std::u16string_view ClientDataAttributes[] = {u"ObjectType"};

// Accepts finite numbers only. The range checks further down compare with limits, which a NaN
// would pass on its way to an integer cast, so it has to be turned away here. Invariant settings
// keep the decimal point independent of the machine's locale.
bool ParseDouble(std::u16string_view text, double& value) {
    // Made once: building the settings (a dozen texts) per number cost more than the number.
    static const TFormatSettings invariant = GetInvariantFormatSettings();
    return TryParseDouble(text, value, invariant) && std::isfinite(value);
}

// Integers of ClientData children and anchors: trimmed, an empty text 0.
bool ParseInt(std::u16string_view text, int32_t& value) {
    text = TrimAscii(text);
    if (text.empty()) {
        // So an empty Row child means the first row, and an empty field between two commas of an
        // anchor counts as 0.
        value = 0;
        return true;
    }
    return TryParseInt32(text, value);
}

// Casting a double outside the int32 range is undefined, so the limits are tested first. A crop of
// "40000" becomes 40000 * 65536 = 2621440000 in VmlFixed and ends here as INT32_MAX. Fractions are
// cut toward zero.
int32_t ClampToInt32(double v) {
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// The unit of a VML length: the last two characters unless the text is that short or they are
// both digits.
std::u16string_view LengthUnit(std::u16string_view text, std::u16string_view& number, std::u16string_view byDefault) {
    const auto digit = [](char16_t c) { return c >= u'0' && c <= u'9'; };
    // "12.75pt" splits into "12.75" and "pt"; "1200" ends in two digits, so it stays whole and
    // takes the caller's default unit. The unit is not checked here: the callers give 0 for one
    // they do not know.
    if (text.size() > 2 && !(digit(text[text.size() - 1]) && digit(text[text.size() - 2]))) {
        number = text.substr(0, text.size() - 2);
        return text.substr(text.size() - 2);
    }
    number = text;
    return byDefault;
}

// The system colours VML names before a "[n]".
int32_t SystemColorByName(std::u16string_view name) {
    // Names match exactly, case included. The -1 for an unknown name sends VmlColor on to the
    // index inside the brackets.
    static const std::pair<std::u16string_view, int32_t> Names[] = {
        {u"buttonFace", 7},      {u"buttonHighlight", 8}, {u"buttonShadow", 9}, {u"buttonText", 10},
        {u"highlight", 15},      {u"infoBackground", 21}, {u"scrollbar", 27},   {u"window", 28},
        {u"windowFrame", 29},    {u"windowText", 30},
    };
    for (const auto& [n, index] : Names)
        if (n == name) return index;
    return -1;
}

// The "window" entry of the table above. VmlColor leaves this colour behind when the bracketed
// part cannot be used, while still returning false.
constexpr int32_t WindowSystemColor = 28;

// Writes color only on success, so VmlColor can try the HTML reading first and go on to its other
// readings when it fails.
bool HtmlColor(std::u16string_view text, TDrawingColor& color) {
    const TUIColor c = HtmlColorToUIColor(TrimAscii(text));
    if (c.IsEmpty()) return false;
    color = TDrawingColor::FromUIColor(c);
    return true;
}

// The result points at the caller's buffer and is valid only as long as that buffer is. Null means
// the attribute is absent; one that is present but empty comes back as an empty text, which
// BooleanValue notes as no boolean word.
const std::u16string* AttributeOrNull(TOpenXmlReader& r, std::u16string_view name, std::u16string& buffer) {
    if (!r.HasAttribute(name)) return nullptr;
    buffer = r.GetAttribute(name);
    return &buffer;
}

// As with AttributeOrNull, the result is the caller's buffer or null.
const std::u16string* OfficeAttributeOrNull(TOpenXmlReader& r, std::u16string_view name, std::u16string& buffer) {
    buffer = r.GetAttributeNs(name, OfficeNs);
    // An empty office attribute reads as absent: the reader keeps no difference between them.
    return buffer.empty() ? nullptr : &buffer;
}

// A boolean held as written: absent (null), the default. A value that is no boolean word is noted
// with its element and reads as the attribute left out.
bool BooleanValue(TOpenXmlReader& r, const std::u16string* text, std::u16string_view name, bool absentDefault) {
    if (!text) return absentDefault;
    const int32_t word = VmlBooleanWord(*text);
    // The word is 1 or 0 when known and -1 otherwise, so a plain comparison with 1 is enough once
    // negatives are out.
    if (word >= 0) [[likely]]
        return word == 1;
    r.NoteUnusableValue(name, *text, TUnusableWhy::Keyword);
    return absentDefault;
}

bool BooleanAttribute(TOpenXmlReader& r, std::u16string_view name, bool absentDefault) {
    std::u16string buffer;
    return BooleanValue(r, AttributeOrNull(r, name, buffer), name, absentDefault);
}

// name is the local name used for the lookup; shown is the prefixed form, such as
// "o:preferrelative", that a note about a bad value displays.
bool BooleanOfficeAttribute(TOpenXmlReader& r, std::u16string_view name, std::u16string_view shown,
                            bool absentDefault) {
    std::u16string buffer;
    return BooleanValue(r, OfficeAttributeOrNull(r, name, buffer), shown, absentDefault);
}

// A ClientData child whose text is no boolean word: noted among the values of its part that cannot
// be used (the child, its text, the place of its tag), as an attribute's value is.
void NoteNoBooleanText(TOpenXmlReader& r, std::u16string_view element, std::u16string_view text, uint64_t tagAt) {
    // The child's text has been read by now and the reader stands beyond its tag, so the place
    // comes from the offset saved beforehand. The current tag's place is the fallback when that
    // offset cannot be resolved.
    int64_t line = -1, column = -1;
    if (!r.PlaceOfOffset(tagAt, line, column)) r.TagPlace(line, column);
    // While a TUnusableValues collection is active the note joins it and is reported with the
    // others of its kind.
    if (TUnusableValues* values = r.UnusableValues()) {
        values->Add(r.CurrentPartName(), element, u"", text, line, column, TUnusableWhy::Keyword);
        return;
    }
    // With no collection active, a local one holding this single value is reported at once, so the
    // note is not lost.
    TUnusableValues told;
    told.Add(r.CurrentPartName(), element, u"", text, line, column, TUnusableWhy::Keyword);
    told.Report(r.FileName());
}

// A kind outside the table gives -1. ReadClientData then skips the whole element, its anchor
// included, so such a shape ends up without a place and ReadVmlDrawings drops it.
int32_t ObjectTypeOf(std::u16string_view name) {
    static const std::pair<std::u16string_view, int32_t> Types[] = {
        {u"Button", 7}, {u"Pict", 8},    {u"Checkbox", 11}, {u"Radio", 12}, {u"Label", 14}, {u"Spin", 16},
        {u"Scroll", 17}, {u"List", 18},  {u"GBox", 19},     {u"Drop", 20},  {u"Note", 25},
    };
    for (const auto& [n, type] : Types)
        if (n == name) return type;
    return -1;
}

// The picture a v:imagedata names, into the properties.
void ReadImageData(TOpenXmlReader& r, TBaseImageProperties& props, std::vector<uint8_t>* bytes, TXlsImgType* kind,
                   IColorWorkbook* colors) {
    // bytes and kind are optional outputs: the header and footer reader asks for them, while a
    // shape passes null for both and keeps only what goes into props.
    const std::u16string relId = r.GetAttributeNs(u"relid", OfficeNs);
    if (!relId.empty()) {
        std::u16string target, contentType;
        std::vector<uint8_t> data = r.ReadRelatedPartBytes(relId, target, contentType);
        const TXlsImgType k = PictureKindOf(data, contentType);
        if (kind) *kind = k;
        // Copied before MakeBlip, because the vector is moved into the blip below and is not to be
        // read after that.
        if (bytes) *bytes = data;
        // A part that yields no bytes leaves BlipFill unset; the title, crop and colour settings
        // are still read.
        if (!data.empty()) {
            const IBlip blip = MakeBlip(0, std::move(data), target, contentType);
            props.BlipFill = std::make_shared<TBlipFill>(0, false, blip.get(), nullptr, NullableTDrawingRelativeRect());
        }
    }
    const std::u16string title = r.GetAttributeNs(u"title", OfficeNs);
    if (!title.empty()) props.FileName = title;
    // Crops are held in 65536ths of the picture: "0.25" and "16384f" both give 16384. A side that
    // is not named is 0, meaning uncropped.
    props.AssignCropArea(TCropArea::Create(VmlFixed(r.GetAttribute(u"croptop"), 0),
                                           VmlFixed(r.GetAttribute(u"cropbottom"), 0),
                                           VmlFixed(r.GetAttribute(u"cropleft"), 0),
                                           VmlFixed(r.GetAttribute(u"cropright"), 0)));
    props.Brightness = VmlFixed(r.GetAttribute(u"blacklevel"), 0);
    // 0x10000 is 1.0 in the same scale, so a picture without a gain keeps its contrast, whereas
    // the other settings rest at 0.
    props.Contrast = VmlFixed(r.GetAttribute(u"gain"), 0x10000);
    props.Gamma = VmlFixed(r.GetAttribute(u"gamma"), 0);
    props.Grayscale = BooleanAttribute(r, u"grayscale", false);
    props.BiLevel = BooleanAttribute(r, u"bilevel", false);
    TDrawingColor key;
    if (r.HasAttribute(u"chromakey") && VmlColor(r.GetAttribute(u"chromakey"), key, colors))
        props.TransparentColor = static_cast<uint32_t>(key.ToUIColor(colors).ToArgb());
    // This has to come last: it moves the reader past the element, after which the attributes read
    // above are out of reach.
    r.FinishElement();
}

// Reads a single shape and is used once: make it with the reader on the shape's start tag, call
// Read, and only then ask for Text, HadAnchor and the public fields, which Read fills. It holds
// references to the reader, the types and the target, so all three must outlive it.
class TVmlShapeReader {
public:
    TVmlShapeReader(TOpenXmlReader& reader, const TVmlShapeTypes& types, const TVmlTarget& target)
        : R(reader), FTypes(types), T(target) {}

    // The order of the steps matters. The shape type comes first because it supplies the defaults
    // for filled, stroked and the aspect lock. The attributes are taken before the children, since
    // walking the children moves the reader off the start tag. Text and anchor wait until all
    // children are in.
    IObjectProperties Read() {
        auto p = MakeObjectProperties();
        // Stays empty unless PlaceAnchor succeeds; ReadVmlDrawings tests it with HasValue to tell
        // placed shapes from unplaced ones.
        p->Anchor = TClientAnchor::CreateEmpty();
        p->TextProperties = std::make_unique<TObjectTextProperties>(true, 1, 0, 0);
        // A borrowed pointer for the helper methods, while p owns the object. Once Read has
        // returned, the caller may move or free it, so no helper may run after that.
        FProps = p.get();
        // The reader decodes "_x0000_" to U+0000, so an id written "_x0000_s1025" arrives as
        // U+0000 followed by "s1025". That form is a shape id; any other text is taken as the
        // shape's name.
        const std::u16string id = R.GetAttribute(u"id");
        if (!id.empty() && id[0] == u'\0') p->LegacyShapeId = id;
        else p->ShapeName = id;
        // An office spid overrides an id taken from the plain attribute. It is also how a named
        // shape, whose id attribute holds the name, still gets its shape id.
        const std::u16string spid = R.GetAttributeNs(u"spid", OfficeNs);
        if (!spid.empty()) p->LegacyShapeId = spid;
        FType = TypeOf(R.GetAttribute(u"type"));
        p->AltText = R.GetAttribute(u"alt");
        TDrawingColor fill;
        const bool filled = BooleanAttribute(R, u"filled", FType.Filled);
        const bool stroked = BooleanAttribute(R, u"stroked", FType.Stroked);
        // Whether the shape is filled and what it is filled with are kept apart: without a
        // readable fillcolor the style is null but the flag stands. A fill child may replace both
        // later.
        p->ShapeFill = MakeShapeFill(filled, R.HasAttribute(u"fillcolor") &&
                                                     VmlColor(R.GetAttribute(u"fillcolor"), fill, T.Colors)
                                                 ? MakeSolidFill(fill)
                                                 : nullptr);
        TDrawingColor strokeColor;
        // Fill and width of the outline are kept in fields as well, because ReadStroke builds the
        // line anew and needs them again.
        FStrokeFill = R.HasAttribute(u"strokecolor") && VmlColor(R.GetAttribute(u"strokecolor"), strokeColor, T.Colors)
                          ? MakeSolidFill(strokeColor)
                          : nullptr;
        // "0.75pt" is 0.75 * 12700 = 9525 EMU. A missing or unreadable weight gives 0 and leaves
        // the width unset, and the upper bound keeps the cast within int32.
        const int64_t weight = VmlLengthEmu(R.GetAttribute(u"strokeweight"));
        if (weight > 0 && weight < 0x7FFFFFFF) FStrokeWidth = static_cast<int32_t>(weight);
        p->ShapeLine = MakeShapeLine(stroked, MakeLineStyle(FStrokeFill, FStrokeWidth));
        const std::u16string style = R.GetAttribute(u"style");
        if (VmlStyleFind(style, u"visibility") == u"hidden") p->Hidden = true;
        // The shape type's setting applies when the shape has no lock child; a lock child without
        // an aspectratio falls back to it too.
        p->LockAspectRatio = FType.LockAspect;

        TRichString text;
        // Each branch must leave the reader past the child it was given. The helpers do so
        // themselves, so a new branch needs its own FinishElement or a helper that ends in the
        // same state.
        ForEachChildElement(R, [&] {
            const std::u16string_view n = R.GetLocalName();
            if (n == u"ClientData") ReadClientData();
            else if (n == u"lock") {
                p->LockAspectRatio = BooleanAttribute(R, u"aspectratio", FType.LockAspect);
                R.FinishElement();
            } else if (n == u"fill") ReadFill();
            else if (n == u"imagedata") ReadImageData(R, *p, nullptr, nullptr, T.Colors);
            else if (n == u"stroke") ReadStroke();
            else if (n == u"textbox") text = ReadTextBox();
            else {
                if (R.GetElementNamespace() == VmlExcelNs) R.NoteUnexpectedElement();
                R.FinishElement();
            }
        });
        // Done after the loop because the horizontal alignment comes from the client data, which
        // may stand after the text box.
        if (!text.Value.empty())
            p->TextBody.Paragraphs = RichStringToDrawingText(text, nullptr, p->TextProperties->HorizontalAlignment);
        FText = std::move(text);
        // Placed last: the result depends on the object type and on the MoveWithCells and
        // SizeWithCells flags, and the Anchor child may come before those.
        if (!FAnchorText.empty()) PlaceAnchor();
        return p;
    }

    // The text of the shape's text box, as read.
    const TRichString& Text() const { return FText; }
    // The client data had an x:Anchor (placed or not).
    bool HadAnchor() const { return !FAnchorText.empty(); }

private:
    // The cell of a comment's shape is found by its row and column: one that is no number leaves
    // the shape to no comment, which is told here, in the drawing that holds it.
    static void ReportNoCellNumber(const std::u16string& name, const std::u16string& text, const TTagPlace& at) {
        ReportAtPlace(TabuloError_DrawingValueSkipped,
                      u"The x:" + name + u" \"" + ValueForMessage(text) + u"\" of a shape" +
                          (at.Part.empty() ? u"" : u" in " + at.Part) + u" is no " + (name == u"Row" ? u"row" : u"column") +
                          u" number; the shape is placed at no cell by it.",
                      at);
    }

    // Resolves a reference such as "#_x0000_t202" to the type stored under 202 by ReadShapeType.
    TVmlShapeType TypeOf(const std::u16string& type) {
        // "#_x0000_t202" reads "#", U+0000, "t", then the number.
        if (type.size() > 3 && type[0] == u'#' && type[1] == u'\0' && type[2] == u't') {
            int32_t n = 0;
            if (TryParseInt32(std::u16string_view(type).substr(3), n)) {
                auto it = FTypes.find(n);
                if (it != FTypes.end()) return it->second;
            }
        }
        // A reference of another form, or to a number not stored so far, gets a
        // default-constructed type.
        return TVmlShapeType{};
    }

    // Sets FObjectType before any child is read, so a shape that has an anchor text also has a
    // known object type. ReadVmlDrawings relies on this when it stores the type.
    void ReadClientData() {
        R.CheckAttributeNames(ClientDataAttributes);
        const int32_t type = ObjectTypeOf(R.GetAttribute(u"ObjectType"));
        if (type < 0) {
            R.FinishElement();
            return;
        }
        TObjectProperties& p = *FProps;
        FObjectType = type;
        FHasClientData = true;
        ForEachChildElement(R, [&] {
            // One buffer for every child's name: most names are too long to sit inside a string.
            FName.assign(R.GetLocalName());
            const std::u16string& n = FName;
            // Asked before the text is read, since that moves the reader away from the tag.
            const bool empty = R.IsEmptyElement();
            // The one child told of with its place.
            const TTagPlace at = n == u"MultiSel" || n == u"Row" || n == u"Column" ? TTagPlace(R) : TTagPlace();
            // Where a flag's text is, should it be no boolean word: placed only then.
            FChildAt = R.TagOffset();
            // A child without content is stepped over with NextTag and handled as one with an
            // empty text. For a flag that means true, so an empty MoveWithCells child sets the
            // flag just as "True" does.
            const std::u16string text = empty ? std::u16string() : R.ReadElementText();
            if (empty) R.NextTag();
            int32_t v = 0;
            // An empty Anchor is kept as one blank so that HadAnchor can tell it from no Anchor at
            // all. PlaceAnchor reads the blank as a single 0, finds fewer than eight numbers and
            // leaves the shape unplaced.
            if (n == u"Anchor") FAnchorText = text.empty() ? u" " : text;
            else if (n == u"Row") {
                // The file counts from 0 and the field from 1, so text "4" gives row 5. The upper
                // bound keeps v + 1 from overflowing. A refused number leaves the field at -1, and
                // ReadVmlDrawings needs both numbers to be at least 1.
                if (ParseInt(text, v) && v >= 0 && v < INT32_MAX) FCommentRow = v + 1;
                else ReportNoCellNumber(n, text, at);
            } else if (n == u"Column") {
                if (ParseInt(text, v) && v >= 0 && v < INT32_MAX) FCommentCol = v + 1;
                else ReportNoCellNumber(n, text, at);
            } else if (n == u"MoveWithCells") {
                // 3 stands whichever of the two children comes first: MoveWithCells sets it
                // outright, and a SizeWithCells read later keeps it.
                if (Flag(n, text).value_or(false)) FAnchorType = 3;
            } else if (n == u"SizeWithCells") {
                // SizeWithCells alone gives 2; with MoveWithCells already seen it gives 3. With
                // neither, the field stays -1 and PlaceAnchor uses 0.
                if (Flag(n, text).value_or(false)) FAnchorType = FAnchorType < 0 ? 2 : 3;
            } else if (n == u"Locked") SetFlag(p.Lock, n, text);
            else if (n == u"PrintObject") SetFlag(p.Print, n, text);
            else if (n == u"Disabled") SetFlag(p.Disabled, n, text);
            else if (n == u"DefaultSize") SetFlag(p.DefaultSize, n, text);
            else if (n == u"AutoFill") SetFlag(p.AutoFill, n, text);
            else if (n == u"AutoLine") SetFlag(p.AutoLine, n, text);
            else if (n == u"AutoPict") SetFlag(p.AutoPict, n, text);
            else if (n == u"Camera") SetFlag(p.Camera, n, text);
            else if (n == u"Checked") {
                // States other than 1 and 2 are ignored and the state the properties began with
                // remains.
                if (ParseInt(text, v) && (v == 1 || v == 2)) p.CheckboxState = v;
            } else if (n == u"FmlaLink" || n == u"FmlaTxbx" || n == u"FmlaPict") {
                // The three children share one property, so the last one read wins. The source
                // recorded next to it names the element the text came from.
                p.LinkedFormula = text;
                NoteSource(FormulaSources.Link, n);
            } else if (n == u"FmlaMacro") {
                p.Macro = text;
                NoteSource(FormulaSources.Macro, n);
            } else if (n == u"FmlaRange") {
                // This and the list children below may come in any order, so each makes sure the
                // combo box data exists before writing to it.
                p.EnsureComboBox();
                p.ComboBox->ListFillRange = text;
                NoteSource(FormulaSources.Range, n);
            } else if (n == u"DropLines") {
                p.EnsureComboBox();
                if (ParseInt(text, v)) p.ComboBox->DropLines = v;
            } else if (n == u"Sel") {
                p.EnsureComboBox();
                if (ParseInt(text, v)) p.ComboBox->SelectedIndex = v;
            } else if (n == u"SelType") {
                p.EnsureComboBox();
                p.ComboBox->SelectionType = ReadVmlSelectionType(text);
            } else if (n == u"MultiSel") {
                p.EnsureComboBox();
                // A list has at most one item per row of a sheet.
                p.ComboBox->MultiSelection = ReadVmlMultiSelection(text, 1048576, at);
            } else if (n == u"Min" || n == u"Max" || n == u"Inc" || n == u"Page" || n == u"Dx") {
                // Whichever of these children comes first creates the scroll bar data with its
                // defaults; after that each replaces one number, and a text that is no integer
                // leaves the default.
                EnsureScrollBar();
                if (ParseInt(text, v)) {
                    if (n == u"Min") p.ScrollBar.Min = v;
                    else if (n == u"Max") p.ScrollBar.Max = v;
                    else if (n == u"Inc") p.ScrollBar.Incr = v;
                    else if (n == u"Page") p.ScrollBar.Page = v;
                    else p.ScrollBar.Dx = v;
                }
            } else if (n == u"Val") {
                EnsureScrollBar();
                if (ParseInt(text, v)) ScrollValue = v;
            } else if (n == u"Horiz") {
                EnsureScrollBar();
                p.ScrollBar.Horizontal = true;
            } else if (n == u"NoThreeD" || n == u"NoThreeD2") {
                // The child states the opposite of the property, so a true flag clears Is3D. A
                // text that is no boolean word leaves Is3D alone.
                if (const auto flat = Flag(n, text)) p.Is3D = !*flat;
            } else if (n == u"LockText") SetFlag(p.TextProperties->LockText, n, text);
            else if (n == u"TextHAlign") {
                // Words match exactly. Any other text, an empty one included, sets 1, and the
                // vertical alignment below falls back to 0 in the same way.
                p.TextProperties->HorizontalAlignment = text == u"Right"         ? 3
                                                        : text == u"Center"      ? 2
                                                        : text == u"Justify"     ? 5
                                                        : text == u"Distributed" ? 7
                                                                                 : 1;
            } else if (n == u"TextVAlign") {
                p.TextProperties->VerticalAlignment = text == u"Center"        ? 1
                                                      : text == u"Bottom"      ? 2
                                                      : text == u"Justify"     ? 3
                                                      : text == u"Distributed" ? 4
                                                                               : 0;
            } else if (n == u"MapOCX") {
                if (const auto control = Flag(n, text)) {
                    // The shape properties are made only when first needed; ReadVmlDrawings
                    // creates them later for objects that still have none.
                    if (!p.ShapeProperties) p.ShapeProperties = MakeShapeProperties();
                    p.ShapeProperties->IsControl = *control;
                }
            }
        });
    }

    // A flag the ClientData child n sets by its text; none for a text that is no boolean word,
    // which is noted with the child's place and leaves the flag as without the child.
    std::optional<bool> Flag(std::u16string_view n, std::u16string_view text) {
        const int32_t word = VmlBooleanElementWord(text);
        if (word >= 0) [[likely]]
            return word == 1;
        NoteNoBooleanText(R, n, text, FChildAt);
        return std::nullopt;
    }

    // The child just read as where a formula of the shape came from.
    void NoteSource(TFormulaSource& source, std::u16string_view n) {
        // Must be called while n is the child being handled, because the place is taken from
        // FChildAt, which the next child overwrites.
        source.Part = R.CurrentPartName();
        source.Element = n;
        // The formula is the text of an element, so no attribute is named.
        source.Attribute.clear();
        if (!R.PlaceOfOffset(FChildAt, source.Line, source.Column)) R.TagPlace(source.Line, source.Column);
    }

    // Leaves the flag as it was when the text is no boolean word; Flag has noted the text by then.
    // The template accepts any flag type a bool can be assigned to.
    template <class B> void SetFlag(B& flag, std::u16string_view n, std::u16string_view text) {
        if (const auto value = Flag(n, text)) flag = *value;
    }

    // The guard makes the defaults apply once. Without it a Max child following a Min child would
    // reset the minimum just read to 0.
    void EnsureScrollBar() {
        if (FScrollBarSet) return;
        FScrollBarSet = true;
        FProps->ScrollBar = TScrollBarData::Create(0, 100, 1, 10, 16);
    }

    void ReadStroke() {
        // Compares the attribute with the table exactly and gives none for a missing or unknown
        // word, so that property of the line stays unset instead of being forced to a default. All
        // four picks run before FinishElement, while the attributes can still be read.
        auto pick = [&](std::u16string_view name, std::initializer_list<std::pair<std::u16string_view, int32_t>> table)
            -> std::optional<int32_t> {
            const std::u16string v = R.GetAttribute(name);
            for (const auto& [k, code] : table)
                if (v == k) return code;
            return std::nullopt;
        };
        const auto cap = pick(u"endcap", {{u"flat", 2}, {u"round", 0}, {u"square", 1}});
        const auto compound =
            pick(u"linestyle", {{u"single", 0}, {u"thinThin", 1}, {u"thickThin", 2}, {u"thinThick", 3}, {u"thickBetweenThin", 4}});
        const auto dash = pick(u"dashstyle", {{u"solid", 0}, {u"1 1", 2}, {u"dot", 5}, {u"dash", 6}, {u"longDash", 7},
                                              {u"dashDot", 8}, {u"longDashDot", 9}, {u"longDashDotDot", 10}});
        const auto join = pick(u"joinstyle", {{u"bevel", 0}, {u"miter", 1}, {u"round", 2}});
        R.FinishElement();
        if (!FProps->ShapeLine) return;
        NullableTLineCap c;
        if (cap) c = *cap;
        NullableTCompoundLineType ct;
        if (compound) ct = *compound;
        NullableTLineDashing d;
        if (dash) d = *dash;
        NullableTLineJoin j;
        if (join) j = *join;
        // The line is replaced as a whole, not changed in place. It keeps the stroked flag and
        // takes the colour and weight of the shape's own attributes from the two fields.
        FProps->ShapeLine = MakeShapeLine(FProps->ShapeLine->HasLine,
                                          MakeLineStyle(FStrokeFill, FStrokeWidth, {}, c, ct, d, j, {}, {}, {}));
    }

    void ReadFill() {
        TObjectProperties& p = *FProps;
        // All attributes are read before FinishElement, in this block and in the branches below,
        // PictureFill included. A null style at the end means the element gave nothing usable.
        const std::optional<double> opacity = VmlFraction(R.GetAttribute(u"opacity"));
        const bool on = BooleanAttribute(R, u"on", true);
        const std::u16string type = R.GetAttribute(u"type");
        const bool rotate = BooleanAttribute(R, u"rotate", false);
        IFillStyle style;
        if (!on) {
            style = MakeNoFill();
        } else if (type == u"frame" || type == u"tile" || type == u"pattern") {
            style = PictureFill(type == u"frame", rotate);
        } else if (type == u"gradient" || type == u"gradientRadial") {
            // A gradient runs from the shape's solid fill colour to white unless color1 or color2
            // says otherwise. An unreadable colour is ignored, since VmlColor writes to c and not
            // to the default.
            TDrawingColor color2 = TDrawingColor::FromRgb(255, 255, 255), color1 = StartingColor();
            TDrawingColor c;
            if (R.HasAttribute(u"color2") && VmlColor(R.GetAttribute(u"color2"), c, T.Colors)) color2 = c;
            if (R.HasAttribute(u"color1") && VmlColor(R.GetAttribute(u"color1"), c, T.Colors)) color1 = c;
            std::unique_ptr<TDrawingGradientDef> def;
            if (type == u"gradient")
                def = std::make_unique<TDrawingLinearGradient>(VmlFraction(R.GetAttribute(u"angle")).value_or(0), false);
            else def = std::make_unique<TDrawingPathGradient>(NullableTDrawingRelativeRect(), pstRect);
            style = MakeGradientFill(NullableTDrawingRelativeRect(), rotate, fmNone,
                                     VmlGradientStops(R.GetAttribute(u"colors"), color1, color2, T.Colors), std::move(def));
        } else {
            // Reached for a plain or missing type. Without a readable colour the style stays null
            // and the fill made from the shape's attributes remains.
            TDrawingColor c;
            if (R.HasAttribute(u"color") && VmlColor(R.GetAttribute(u"color"), c, T.Colors)) style = MakeSolidFill(c);
        }
        R.FinishElement();
        // Any style found here marks the shape as filled. That includes the element switched off
        // with on="f", where the style itself says there is no fill.
        if (style) p.ShapeFill = MakeShapeFill(true, style);
        constexpr int32_t AlphaTransform = 5;
        // Works on the fill in force now, be it the one just set or the one kept from fillcolor.
        // "50%" and "32768f" both give 0.5. Only a solid fill takes the opacity; gradients and
        // pictures are left as they are.
        if (opacity && *opacity >= 0 && p.ShapeFill && p.ShapeFill->FillStyle)
            if (const auto* solid = dynamic_cast<const TSolidFill*>(p.ShapeFill->FillStyle.get()))
                p.ShapeFill = MakeShapeFill(
                    p.ShapeFill->HasFill,
                    MakeSolidFill(TDrawingColor::WithTransforms(
                        solid->GetColor(), {TColorTransform::Create(AlphaTransform, *opacity)})));
    }

    // The colour a gradient starts from when its v:fill names none: the shape's own solid fill.
    TDrawingColor StartingColor() const {
        // ReadFill calls this before it assigns a new ShapeFill, so the fill seen here is still
        // the earlier one. An unfilled shape starts from white even if it names a fillcolor.
        const IShapeFill& fill = FProps->ShapeFill;
        if (fill && fill->HasFill)
            if (const auto* solid = dynamic_cast<const TSolidFill*>(fill->FillStyle.get())) return solid->GetColor();
        return TDrawingColor::FromRgb(255, 255, 255);
    }

    // The picture of o:relid stretched over the shape ("frame") or tiled; none when the image is
    // not there, so the shape keeps the fill it had.
    IFillStyle PictureFill(bool frame, bool rotate) {
        const std::u16string relId = R.GetAttributeNs(u"relid", OfficeNs);
        if (relId.empty()) return nullptr;
        std::u16string target, contentType;
        std::vector<uint8_t> data = R.ReadRelatedPartBytes(relId, target, contentType);
        if (data.empty()) return nullptr;
        // The bytes are moved into the blip, so the emptiness test has to stand before this line.
        const IBlip blip = MakeBlip(0, std::move(data), target, contentType);
        std::unique_ptr<TBlipFillMode> mode;
        if (frame) mode = std::make_unique<TBlipFillStretch>(TDrawingRelativeRect::Empty());
        else
            mode = std::make_unique<TBlipFillTile>(0, fmNone, TDrawingCoordinate::Create(0), TDrawingCoordinate::Create(0),
                                                   1.0, 1.0);
        return MakeBlipFill(0, rotate, blip.get(), std::move(mode), NullableTDrawingRelativeRect());
    }

    TRichString ReadTextBox() {
        const std::u16string style = R.GetAttribute(u"style");
        // The value is a view into style, and BooleanValue takes a pointer to a string, hence the
        // copy. A value that is no boolean word is noted under the attribute name "style" and
        // counts as false.
        if (const auto fit = VmlStyleFind(style, u"mso-fit-shape-to-text")) {
            const std::u16string text(*fit);
            FProps->AutoSize = BooleanValue(R, &text, u"style", false);
        }
        // Vertical flow alone gives 2; the alternative flow refines it to 1 for bottom-to-top or 3
        // for top-to-bottom. Without vertical flow the rotation keeps its initial value.
        if (VmlStyleFind(style, u"layout-flow") == u"vertical") {
            const auto alt = VmlStyleFind(style, u"mso-layout-flow-alt");
            FProps->TextProperties->TextRotation = alt == u"bottom-to-top"   ? 1
                                                   : alt == u"top-to-bottom" ? 3
                                                                              : 2;
        }
        // An empty box has no inner markup to read, so the reader steps past it and the text is
        // empty. The settings from its style have been applied by then.
        if (R.IsEmptyElement()) {
            R.NextTag();
            return {};
        }
        // The box holds HTML, whose "<br>" has no end tag as one writer saves it.
        const std::u16string html = R.ReadInnerXml(false);
        return TRichString::FromHtml(html, T.BaseFont, true, T.Colors);
    }

    // Any failure returns with the anchor still empty, which callers take as a shape that cannot
    // be placed.
    void PlaceAnchor() {
        std::vector<int32_t> n;
        size_t start = 0;
        const std::u16string_view text = FAnchorText;
        for (;;) {
            const size_t comma = text.find(u',', start);
            int32_t v = 0;
            if (!ParseInt(text.substr(start, comma == std::u16string_view::npos ? std::u16string_view::npos
                                                                                : comma - start),
                          v))
                return;
            n.push_back(v);
            if (comma == std::u16string_view::npos) break;
            start = comma + 1;
        }
        // The eight numbers are left column and offset, top row and offset, right column and
        // offset, bottom row and offset. "1, 15, 2, 10, 3, 31, 6, 9" starts 15 into column 1 and
        // 10 into row 2, and ends 31 into column 3 and 9 into row 6, all counted from 0.
        if (n.size() != 8) return;
        const int32_t anchorType = FAnchorType < 0 ? 0 : FAnchorType;
        if (T.ChartSheet) {
            // The anchor factories take the row before the column, hence the swapped indices. On a
            // chart sheet the numbers go in unscaled and without the shift to 1-based cells.
            FProps->Anchor = TClientAnchor::CreateFull(true, anchorType, n[2], n[3], n[0], n[1], n[6], n[7], n[4], n[5]);
            return;
        }
        // Converting pixels needs the row heights and column widths; without them the anchor stays
        // empty.
        if (!T.Sizes) return;
        // Pixels of the screen the file was saved on, but for comments, which Excel keeps at 96 dpi.
        const double scale = FObjectType == ObjType::Comment ? 1.0 : T.ScreenScaling / 100.0;
        // With a screen scaling of 150 the scale is 1.5, so 30 stored pixels become 20. Only the
        // four offsets go through this; the cell numbers do not depend on the screen.
        const auto px = [&](int32_t v) { return std::nearbyint(v / scale); };
        FProps->Anchor = TClientAnchor::CreateFromPixels(anchorType, n[2] + 1, px(n[3]), n[0] + 1, px(n[1]), n[6] + 1,
                                                         px(n[7]), n[4] + 1, px(n[5]), T.Sizes, false);
    }

public:
    // Results that have no place in the returned properties. Like the cell numbers below, -1 means
    // the client data gave none.
    int32_t FObjectType = -1;
    // Counted from 1, unlike the text in the file, as SetNoteShape is given them.
    int32_t FCommentRow = -1;
    int32_t FCommentCol = -1;
    bool FHasClientData = false;
    int32_t ScrollValue = 0;
    // Where the client data's formulas were read.
    TControlFormulaSources FormulaSources;

private:
    TOpenXmlReader& R;
    // Refers to the map that ReadVmlRoots keeps for the current root, so the reader object must
    // not outlive the shape callback.
    const TVmlShapeTypes& FTypes;
    const TVmlTarget& T;
    TObjectProperties* FProps = nullptr;
    TVmlShapeType FType;
    // Set from the shape's attributes before any child is read; ReadStroke depends on that order.
    IFillStyle FStrokeFill;
    NullableInt32 FStrokeWidth;
    // Empty means no Anchor child was seen; an empty Anchor child is held as a blank.
    std::u16string FAnchorText;
    std::u16string FName;
    uint64_t FChildAt = TXmlReader::NoOffset;
    // -1 until a cell flag is read as true, which lets SizeWithCells tell whether MoveWithCells
    // came before it.
    int32_t FAnchorType = -1;
    bool FScrollBarSet = false;
    TRichString FText;
};

void ReadShapeType(TOpenXmlReader& r, TVmlShapeTypes& types) {
    int32_t spt = 0;
    // The number is the key shapes refer to the type by, so a type without a readable one could
    // not be found again and is skipped.
    if (!TryParseInt32(TrimAscii(std::u16string_view(r.GetAttributeNs(u"spt", OfficeNs))), spt)) {
        r.FinishElement();
        return;
    }
    TVmlShapeType t;
    t.Stroked = BooleanAttribute(r, u"stroked", true);
    t.Filled = BooleanAttribute(r, u"filled", true);
    // Asked before the walk over the children, which moves the reader off this tag.
    const bool empty = r.IsEmptyElement();
    ForEachChildElement(r, [&] {
        if (r.GetLocalName() == u"lock")
            t.LockAspect = BooleanAttribute(r, u"aspectratio", false);
        r.FinishElement();
    });
    // Only a type with content is stored. Should a number come twice, the later definition
    // replaces the earlier one for the shapes that follow.
    if (!empty) types[spt] = t;
}

// The root elements of the current VML part; shape calls onShape with the types so far.
template <class F>
void ReadVmlRoots(TOpenXmlReader& reader, F&& onShape) {
    ForEachRootElement(reader, [&] {
        if (reader.GetLocalName() != u"xml") {
            reader.FinishElement();
            return;
        }
        // Made anew for each xml root, so types do not carry over from one root to the next. It is
        // passed by reference, and a shape sees what has been collected up to that point.
        TVmlShapeTypes types;
        ForEachChildElement(reader, [&] {
            const std::u16string_view n = reader.GetLocalName();
            if (n == u"shapetype") ReadShapeType(reader, types);
            else if (n == u"shape") onShape(types);
            else reader.FinishElement();
        });
    });
}

} // namespace

// ---- values ----

std::vector<TDrawingGradientStop> VmlGradientStops(std::u16string_view colors, const TDrawingColor& color1,
                                                    const TDrawingColor& color2, IColorWorkbook* palette) {
    // The list always begins with color1 at 0 and ends with color2 at 1. "16384f red;0.5 blue"
    // puts red at 0.25 and blue at 0.5 between them.
    std::vector<TDrawingGradientStop> stops = {TDrawingGradientStop::Create(color1, 0)};
    std::u16string list(colors);
    // Commas and semicolons both separate stops; turning one into the other leaves a single
    // separator to search for.
    std::replace(list.begin(), list.end(), u',', u';');
    double previous = 0;
    size_t start = 0;
    while (!list.empty() && start <= list.size()) {
        const size_t semi = list.find(u';', start);
        const std::u16string_view item = TrimAscii(
            std::u16string_view(list).substr(start, semi == std::u16string::npos ? std::u16string::npos : semi - start));
        // The first blank parts the position from the colour. An item without one is passed over.
        const size_t space = item.find(u' ');
        if (space != std::u16string_view::npos) {
            const std::optional<double> position = VmlFraction(item.substr(0, space));
            TDrawingColor color;
            // Stops only rise: one at or before the last, or at the end, is left out.
            if (position && *position > previous && *position < 1 && VmlColor(item.substr(space + 1), color, palette)) {
                stops.push_back(TDrawingGradientStop::Create(color, *position));
                previous = *position;
            }
        }
        if (semi == std::u16string::npos) break;
        start = semi + 1;
    }
    stops.push_back(TDrawingGradientStop::Create(color2, 1));
    return stops;
}

// Compares exactly and trims nothing, so only the listed spellings count; -1 means the text is no
// boolean word.
int32_t VmlBooleanWord(std::u16string_view text) {
    static constexpr std::pair<std::u16string_view, int32_t> Words[] = {
        {u"t", 1}, {u"true", 1}, {u"True", 1}, {u"T", 1}, {u"f", 0}, {u"false", 0}, {u"False", 0}, {u"F", 0},
    };
    for (const auto& [word, value] : Words)
        if (word == text) return value;
    return -1;
}

// Differs from the attribute form in two ways: blanks around the word are dropped, and an empty
// text counts as true, because the mere presence of the child sets the flag.
int32_t VmlBooleanElementWord(std::u16string_view text) {
    text = TrimAscii(text);
    return text.empty() ? 1 : VmlBooleanWord(text);
}

// Two notations share one result: a trailing "f" marks a count of 65536ths, anything else is a
// plain number to be scaled. "32768f" and "0.5" both give 32768. Missing or unreadable text gives
// the caller's default.
int32_t VmlFixed(std::u16string_view text, int32_t defaultValue) {
    text = TrimAscii(text);
    if (text.empty()) return defaultValue;
    if (text.back() == u'f') {
        int32_t v = 0;
        return TryParseInt32(text.substr(0, text.size() - 1), v) ? v : defaultValue;
    }
    double d = 0;
    if (!ParseDouble(text, d)) return defaultValue;
    return ClampToInt32(d * 65536.0);
}

// "50%", "32768f" and "0.5" all give 0.5, while none is kept apart from a real 0. The range is
// left for the callers to check: ReadFill also reads a gradient's angle with it, where "90" is
// simply 90.
std::optional<double> VmlFraction(std::u16string_view text) {
    text = TrimAscii(text);
    if (text.empty()) return std::nullopt;
    if (text.back() == u'f') {
        int64_t v = 0;
        if (!TryParseInt64(text.substr(0, text.size() - 1), v)) return std::nullopt;
        return static_cast<double>(v) / 65536.0;
    }
    double d = 0;
    if (text.back() == u'%') {
        if (!ParseDouble(text.substr(0, text.size() - 1), d)) return std::nullopt;
        return d / 100.0;
    }
    if (!ParseDouble(text, d)) return std::nullopt;
    return d;
}

// A number without a unit is already in EMU. The factors follow from 914400 per inch: 12700 per
// point and 9525 per pixel at 96 dpi, so "1.5pt" gives 19050. Unreadable text and unknown units
// give 0, which callers cannot tell from a real zero.
int64_t VmlLengthEmu(std::u16string_view text) {
    text = TrimAscii(text);
    std::u16string_view number;
    const std::u16string_view unit = LengthUnit(text, number, u"emu");
    double d = 0;
    if (!ParseDouble(number, d)) return 0;
    double factor = 0;
    if (unit == u"cm") factor = 360000;
    else if (unit == u"in") factor = 914400;
    else if (unit == u"mm") factor = 36000;
    else if (unit == u"pc") factor = 152400;
    else if (unit == u"pt") factor = 12700;
    else if (unit == u"px") factor = 9525;
    else if (unit == u"emu") factor = 1;
    else return 0;
    const double v = std::trunc(d * factor);
    // As a double this limit rounds up to 2 to the 63rd, the first value the cast could not hold,
    // so the comparison has to include equality.
    if (v >= 9223372036854775807.0) return INT64_MAX;
    if (v <= -9223372036854775808.0) return INT64_MIN;
    return static_cast<int64_t>(v);
}

// Here a number without a unit is in pixels, not in EMU as in VmlLengthEmu. Units convert at 96
// dpi: "72pt" gives 96. The result keeps its fraction.
double VmlLengthPixels(std::u16string_view text) {
    text = TrimAscii(text);
    std::u16string_view number;
    const std::u16string_view unit = LengthUnit(text, number, u"px");
    double d = 0;
    if (!ParseDouble(number, d)) return 0;
    if (unit == u"cm") return d / 2.54 * 96;
    if (unit == u"in") return d * 96;
    if (unit == u"mm") return d / 25.4 * 96;
    if (unit == u"pc") return d * 12 * 96 / 72;
    if (unit == u"pt") return d * 96 / 72;
    if (unit == u"px") return d;
    return 0;
}

namespace {

// Calls f(name, value) for each property of a style, in order, until it returns true; the views
// point into text.
template <typename F> void ForEachVmlStyleProperty(std::u16string_view text, F f) {
    size_t start = 0;
    while (start <= text.size()) {
        const size_t semi = text.find(u';', start);
        const std::u16string_view part =
            TrimAscii(text.substr(start, semi == std::u16string_view::npos ? std::u16string_view::npos : semi - start));
        // The first colon splits name from value, so a value may contain further colons. Parts
        // lacking a name or a value, such as those of doubled or trailing semicolons, are passed
        // over.
        const size_t colon = part.find(u':');
        if (colon != std::u16string_view::npos && colon > 0 && colon + 1 < part.size())
            if (f(TrimAscii(part.substr(0, colon)), TrimAscii(part.substr(colon + 1)))) return;
        if (semi == std::u16string_view::npos) break;
        start = semi + 1;
    }
}

} // namespace

// Copies all properties in the order written, repeats included, so the result does not depend on
// text. It suits callers that look up several properties; VmlStyleFind avoids the copies for a
// single one.
std::vector<std::pair<std::u16string, std::u16string>> VmlStyle(std::u16string_view text) {
    std::vector<std::pair<std::u16string, std::u16string>> out;
    ForEachVmlStyleProperty(text, [&](std::u16string_view name, std::u16string_view value) {
        out.emplace_back(std::u16string(name), std::u16string(value));
        return false;
    });
    return out;
}

// The first property of that name wins and ends the walk. The returned view points into text, so
// callers must keep the style string in a variable while they use the result. Names match exactly.
std::optional<std::u16string_view> VmlStyleFind(std::u16string_view text, std::u16string_view name) {
    std::optional<std::u16string_view> found;
    ForEachVmlStyleProperty(text, [&](std::u16string_view n, std::u16string_view value) {
        if (n == name) found = value;
        return found.has_value();
    });
    return found;
}

// Returns the first match, like VmlStyleFind. The pointer refers into style and is valid only
// while that vector lives unchanged.
const std::u16string* VmlStyleValue(const std::vector<std::pair<std::u16string, std::u16string>>& style,
                                    std::u16string_view name) {
    for (const auto& [n, v] : style)
        if (n == name) return &v;
    return nullptr;
}

bool VmlColor(std::u16string_view text, TDrawingColor& color, IColorWorkbook* palette) {
    // Searching from the second character guarantees that open is at least 1, so open - 1 below
    // cannot wrap around. Text without a bracket is read as an HTML colour alone.
    const size_t open = text.size() > 1 ? text.find(u'[', 1) : std::u16string_view::npos;
    if (open == std::u16string_view::npos) return HtmlColor(text, color);
    const size_t close = text.find(u']', open + 1);
    if (close == std::u16string_view::npos) {
        // The colour is set even though the result is false, so callers must go by the result and
        // not by whether color changed.
        color = TDrawingColor::FromSystem(WindowSystemColor);
        return false;
    }
    // The name stands before the blank in front of the "[".
    const std::u16string_view name = TrimAscii(text.substr(0, open - 1));
    // The readings are tried in order: HTML colour, system colour, then the index. In "#ff0000
    // [10]" the name already decides and the 10 is not looked at.
    if (HtmlColor(name, color)) return true;
    if (const int32_t system = SystemColorByName(name); system >= 0) {
        color = TDrawingColor::FromSystem(system);
        return true;
    }
    int32_t index = 0;
    if (!TryParseInt32(TrimAscii(text.substr(open + 1, close - open - 1)), index)) {
        color = TDrawingColor::FromSystem(WindowSystemColor);
        return false;
    }
    if (index >= 64) {
        color = TDrawingColor::FromLegacyIndex(index);
        return true;
    }
    // Below 64 the index is resolved through the workbook's palette here and now, so the stored
    // colour is a plain one and not a reference to the palette.
    color = TDrawingColor::FromUIColor(TExcelColor::FromBiffIndex(index).ToUIColor(palette));
    return true;
}

// Case and surrounding blanks do not matter, and any other text, an empty one included, gives 0.
int32_t ReadVmlSelectionType(std::u16string_view text) {
    const std::u16string lower = AsciiLowerCase(TrimAscii(text));
    if (lower == u"multi") return 1;
    if (lower == u"extend") return 2;
    return 0;
}

// Items count from 1 and the flags from 0: "1,3" gives true, false, true. The vector is only as
// long as the highest item named, so a caller must treat items past its end as not selected.
std::vector<bool> ReadVmlMultiSelection(std::u16string_view text, int32_t limit, const TTagPlace& at) {
    std::vector<bool> flags;
    size_t start = 0;
    int32_t skipped = 0;
    while (start <= text.size()) {
        const size_t comma = text.find(u',', start);
        const std::u16string_view item =
            TrimAscii(text.substr(start, comma == std::u16string_view::npos ? std::u16string_view::npos : comma - start));
        int32_t n = 0;
        // Fields that are no number, or are below 1, are passed over without a report.
        if (TryParseInt32(item, n) && n > 0) {
            // Checked before the vector grows, so one large number in the text cannot make it
            // allocate that many flags.
            if (n > limit) {
                ++skipped;
            } else {
                if (static_cast<size_t>(n) > flags.size()) flags.resize(static_cast<size_t>(n));
                flags[static_cast<size_t>(n) - 1] = true;
            }
        }
        if (comma == std::u16string_view::npos) break;
        start = comma + 1;
    }
    // Reported once after the loop, however many items were beyond the limit.
    if (skipped > 0)
        ReportAtPlace(TabuloError_DrawingValueSkipped,
                      u"A list's selection names items beyond its " + FromAscii(std::to_string(limit)) + u" items" +
                          (at.Part.empty() ? u"" : u" in " + at.Part) + u".",
                      at);
    return flags;
}

// ---- reading ----

IObjectProperties ReadVmlShape(TOpenXmlReader& reader, const TVmlShapeTypes& types, const TVmlTarget& target) {
    // Gathers the unusable values of this one shape. ReadVmlDrawings uses the shape reader
    // directly instead, under one collection for all its drawings.
    TUnusableValuesScope values(reader, reader.FileName());
    TVmlShapeReader shape(reader, types, target);
    return shape.Read();
}

namespace {

// Comment shapes mostly carry the same fill and outline: an equal one is replaced by the one of the
// comment read before, so that thousands of comments do not each keep their own copies (the
// objects are shared read-only, like those of cloned shapes).
template <class T> void ShareWithPrevious(std::shared_ptr<T>& item, std::shared_ptr<T>& previous) {
    // An empty item is left alone and does not replace the one remembered.
    if (!item) return;
    // Only the last distinct object is compared, which keeps the cost to one comparison per
    // comment. Equal neighbours end up sharing one object, but an alternating A, B, A keeps three.
    if (previous && item != previous && item->Equals(*previous)) item = previous;
    else previous = item;
}

} // namespace

// Comments go to target.Comments by cell and other objects to target.Objects in reading order.
// Either may be null, in which case shapes of that sort are read and dropped.
void ReadVmlDrawings(TOpenXmlReader& reader, const std::vector<std::u16string>& ids, const TVmlTarget& target) {
    // Declared outside the loop so that sharing carries on from one drawing part to the next.
    IShapeFill commentFill;
    IShapeLine commentLine;
    // The values no shape can use are told once per part and kind, with their count.
    TUnusableValuesScope values(reader, reader.FileName());
    for (const std::u16string& id : ids) {
        // An id the part's relationships lack has been told where the element names it (or with
        // the relationships part that lost it): the drawing is left out, the others read on.
        if (id.empty() || !reader.HasRelationship(id)) continue;
        reader.OpenRelatedPart(id, u"");
        TPartScope scope(reader);
        ReadVmlRoots(reader, [&](const TVmlShapeTypes& types) {
            TVmlShapeReader shape(reader, types, target);
            // Has to run before the tests below: object type, cell and HadAnchor are known only
            // after it.
            IObjectProperties p = shape.Read();
            if (shape.FObjectType == ObjType::Comment) {
                // A comment shape without x:Anchor (python3-openpyxl writes them so) still names its
                // cell: the comments part gives it the standard box there rather than lose it.
                // An x:Anchor that does not place the shape drops it.
                if (!p->Anchor.HasValue() && shape.HadAnchor()) return;
                // Both cell numbers are needed; a comment shape that lacks one belongs to no
                // comment and is not stored.
                if (target.Comments && shape.FCommentRow >= 1 && shape.FCommentCol >= 1) {
                    ShareWithPrevious(p->ShapeFill, commentFill);
                    ShareWithPrevious(p->ShapeLine, commentLine);
                    // Stored as the comment's box: 0-based, as the drawing keeps anchors, so the
                    // comment takes it without a copy.
                    if (p->Anchor.HasValue()) p->DecRowCol();
                    target.Comments->SetNoteShape(shape.FCommentRow, shape.FCommentCol, std::move(p));
                }
                return;
            }
            // A shape that cannot be placed is dropped.
            if (!p->Anchor.HasValue()) return;
            // The anchor can come only from client data of a known kind, so FObjectType holds a
            // real type from here on.
            if (!target.Objects) return;
            if (!p->ShapeProperties) p->ShapeProperties = MakeShapeProperties();
            p->ShapeProperties->ObjectType = shape.FObjectType;
            target.Objects->Add(std::move(p), shape.FormulaSources);
        });
    }
}

void ReadHeaderFooterDrawings(TOpenXmlReader& reader, const std::vector<std::u16string>& ids,
                              const std::function<void(TVmlHeaderFooterImage&)>& onImage) {
    // The position in this list is the section number handed to onImage, so the order must not
    // change.
    static const std::u16string_view Sections[] = {u"LH", u"CH", u"RH", u"LF", u"CF", u"RF"};
    TUnusableValuesScope values(reader, reader.FileName());
    for (const std::u16string& id : ids) {
        // An id the part's relationships lack has been told where the element names it (or with
        // the relationships part that lost it): the drawing is left out, the others read on.
        if (id.empty() || !reader.HasRelationship(id)) continue;
        reader.OpenRelatedPart(id, u"");
        TPartScope scope(reader);
        ReadVmlRoots(reader, [&](const TVmlShapeTypes& types) {
            // The first two letters choose the section and the rest the page: "LHFIRST" gives
            // section 0 and page kind 1, "CF" section 4 and kind 0, "RHEVEN" section 2 and kind 2.
            // Any other ending, as in "LHX", gives -1 and the shape is skipped.
            const std::u16string shapeId = reader.GetAttribute(u"id");
            TVmlHeaderFooterImage image;
            image.Section = -1;
            if (shapeId.size() >= 2)
                for (int32_t i = 0; i < 6; ++i)
                    if (std::u16string_view(shapeId).substr(0, 2) == Sections[i]) image.Section = i;
            const std::u16string_view page = shapeId.size() >= 2 ? std::u16string_view(shapeId).substr(2) : u"";
            image.PageKind = page.empty() ? 0 : page == u"FIRST" ? 1 : page == u"EVEN" ? 2 : -1;
            if (image.Section < 0 || image.PageKind < 0) {
                reader.FinishElement();
                return;
            }
            TVmlShapeType type;
            const std::u16string typeText = reader.GetAttribute(u"type");
            // The same reference form that TVmlShapeReader::TypeOf resolves. Here only the aspect
            // lock of the type is used.
            if (typeText.size() > 3 && typeText[0] == u'#' && typeText[1] == u'\0' && typeText[2] == u't') {
                int32_t n = 0;
                if (TryParseInt32(std::u16string_view(typeText).substr(3), n))
                    if (auto it = types.find(n); it != types.end()) type = it->second;
            }
            auto props = MakeHeaderOrFooterImageProperties();
            const auto style = VmlStyle(reader.GetAttribute(u"style"));
            const std::u16string* h = VmlStyleValue(style, u"height");
            const std::u16string* w = VmlStyleValue(style, u"width");
            // Height comes before width. Fractions of a pixel are cut off, and a dimension the
            // style lacks becomes 0.
            props->Anchor = THeaderOrFooterAnchor::Create(static_cast<int64_t>(h ? VmlLengthPixels(*h) : 0),
                                                          static_cast<int64_t>(w ? VmlLengthPixels(*w) : 0));
            props->PreferRelativeSize = BooleanOfficeAttribute(reader, u"preferrelative", u"o:preferrelative", true);
            props->LockAspectRatio = type.LockAspect;
            ForEachChildElement(reader, [&] {
                const std::u16string_view n = reader.GetLocalName();
                if (n == u"lock") {
                    props->LockAspectRatio = BooleanAttribute(reader, u"aspectratio", type.LockAspect);
                    reader.FinishElement();
                } else if (n == u"imagedata") {
                    ReadImageData(reader, *props, &image.Bytes, &image.Kind, nullptr);
                } else {
                    reader.FinishElement();
                }
            });
            // A shape without a usable picture is not passed on. All its children have been read
            // by now, so returning here leaves the reader in the right place.
            if (image.Bytes.empty() || image.Kind == TXlsImgType::Unknown) return;
            image.Properties = std::move(props);
            // image lives only for this call; the callback gets it by non-const reference and may
            // move the bytes and properties out.
            onImage(image);
        });
    }
}

} // namespace tabulo
