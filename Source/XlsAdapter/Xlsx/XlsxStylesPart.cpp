/*
 * Reads the styles part of a workbook into the model's lists. LoadStylesPart opens the part and
 * passes the styleSheet root to ReadStyleSheet, which sends each section to the reader of its
 * items; these append to the lists in document order, because fonts, fills, borders and XFs are
 * referred to by position. The fill, border, font and number format readers also serve
 * differential formats, where masks record what was written. Palette, MruColors, TableStyles and
 * FutureStorage may be null; the other lists are used without a test.
 */
#include "Source/XlsAdapter/Xlsx/XlsxStylesPart.h"
#include "Source/XlsAdapter/Xlsx/XlsxTableStylesPart.h"

#include "Source/Core/Foundation/MessageText.h"
#include "Source/Core/Foundation/NumberText.h"
#include "Source/XlsAdapter/Model/CellStyles.h"
#include "Source/XlsAdapter/Model/DXFRecords.h"
#include "Source/XlsAdapter/Model/FontRecords.h"
#include "Source/XlsAdapter/Model/FormatRecords.h"
#include "Source/XlsAdapter/Model/GradientFill.h"
#include "Source/XlsAdapter/Model/Palette.h"
#include "Source/XlsAdapter/Model/XFList.h"
#include "Source/XlsAdapter/Model/XFRecords.h"
#include "Source/XlsAdapter/Xlsx/ElementSwitches.h"
#include "Source/XlsAdapter/Xlsx/SharedStringItemReader.h"
#include "Source/XlsAdapter/Xlsx/XlsxPartReading.h"

namespace tabulo {

namespace {

using TStyleSheetSwitch =
    TNameSwitch<NameId(u"numFmts"), NameId(u"fonts"), NameId(u"fills"), NameId(u"borders"),
                NameId(u"cellStyleXfs"), NameId(u"cellXfs"), NameId(u"cellStyles"), NameId(u"dxfs"),
                NameId(u"colors")>;
using TPatternSwitch =
    TNameSwitch<NameId(u"solid"), NameId(u"mediumGray"), NameId(u"darkGray"), NameId(u"lightGray"),
                NameId(u"darkHorizontal"), NameId(u"darkVertical"), NameId(u"darkDown"), NameId(u"darkUp"),
                NameId(u"darkGrid"), NameId(u"darkTrellis"), NameId(u"lightHorizontal"), NameId(u"lightVertical"),
                NameId(u"lightDown"), NameId(u"lightUp"), NameId(u"lightGrid"), NameId(u"lightTrellis"),
                NameId(u"gray125"), NameId(u"gray0625")>;
using TBorderStyleSwitch =
    TNameSwitch<NameId(u"thin"), NameId(u"medium"), NameId(u"dashed"), NameId(u"dotted"), NameId(u"thick"),
                NameId(u"double"), NameId(u"hair"), NameId(u"mediumDashed"), NameId(u"dashDot"),
                NameId(u"mediumDashDot"), NameId(u"dashDotDot"), NameId(u"mediumDashDotDot"),
                NameId(u"slantDashDot")>;
using TBorderSideSwitch =
    TNameSwitch<NameId(u"left"), NameId(u"start"), NameId(u"right"), NameId(u"end"), NameId(u"top"),
                NameId(u"bottom"), NameId(u"diagonal"), NameId(u"horizontal"), NameId(u"vertical")>;
using THAlignSwitch =
    TNameSwitch<NameId(u"general"), NameId(u"left"), NameId(u"center"), NameId(u"right"), NameId(u"fill"),
                NameId(u"justify"), NameId(u"centerContinuous"), NameId(u"distributed")>;
using TVAlignSwitch =
    TNameSwitch<NameId(u"top"), NameId(u"center"), NameId(u"bottom"), NameId(u"justify"), NameId(u"distributed")>;
using TDxfChildSwitch = TNameSwitch<NameId(u"font"), NameId(u"numFmt"), NameId(u"fill"), NameId(u"alignment"),
                                    NameId(u"protection"), NameId(u"border")>;

// Maps a patternType to the model's pattern number. The text "none" has no case of its own: it
// gets 1 from the default, as does an unknown name.
int32_t PatternFromText(std::u16string_view text) {
    switch (TPatternSwitch::LookupNameId(text)) {
    case NameId(u"solid"): return 2;
    case NameId(u"mediumGray"): return 3;
    case NameId(u"darkGray"): return 4;
    case NameId(u"lightGray"): return 5;
    case NameId(u"darkHorizontal"): return 6;
    case NameId(u"darkVertical"): return 7;
    case NameId(u"darkDown"): return 8;
    case NameId(u"darkUp"): return 9;
    case NameId(u"darkGrid"): return 10;
    case NameId(u"darkTrellis"): return 11;
    case NameId(u"lightHorizontal"): return 12;
    case NameId(u"lightVertical"): return 13;
    case NameId(u"lightDown"): return 14;
    case NameId(u"lightUp"): return 15;
    case NameId(u"lightGrid"): return 16;
    case NameId(u"lightTrellis"): return 17;
    case NameId(u"gray125"): return 18;
    case NameId(u"gray0625"): return 19;
    default: return 1;
    }
}

// Maps a border style name to the model's number. "none" and unknown names both give 0.
int32_t BorderStyleFromText(std::u16string_view text) {
    switch (TBorderStyleSwitch::LookupNameId(text)) {
    case NameId(u"thin"): return 1;
    case NameId(u"medium"): return 2;
    case NameId(u"dashed"): return 3;
    case NameId(u"dotted"): return 4;
    case NameId(u"thick"): return 5;
    case NameId(u"double"): return 6;
    case NameId(u"hair"): return 7;
    case NameId(u"mediumDashed"): return 8;
    case NameId(u"dashDot"): return 9;
    case NameId(u"mediumDashDot"): return 10;
    case NameId(u"dashDotDot"): return 11;
    case NameId(u"mediumDashDotDot"): return 12;
    case NameId(u"slantDashDot"): return 13;
    default: return 0;
    }
}

// A side keeps its colour when it has none written; the style only when written.
void ReadBorderSide(TOpenXmlReader& reader, TTbuOneBorder& side) {
    // The attribute is read before the children, as the loop below moves the reader on. A written
    // but unknown style sets 0, while a missing one leaves the caller's value.
    if (reader.HasAttribute(u"style")) side.Style = BorderStyleFromText(reader.GetAttribute(u"style"));
    ForEachChildElement(reader, [&] {
        if (reader.GetElementName() == u"color") {
            side.Color = ReadColor(reader, acDefaultForeground);
            reader.FinishLeafTag();
        } else {
            reader.FinishElement();
        }
    });
}

// Alignment values together with flags for the attributes that were present. An XF uses only the
// values; a differential format keeps both, so that an unwritten value can be told from a written
// zero.
struct TAlignmentValues {
    TTbuCellAlignment Values;
    TTbuApplyCellAlignment Written;
};

// Horizontal and vertical change only when a known name is written, so the caller's starting
// values survive otherwise. The remaining values are overwritten in each call, with 0 or false
// when their attribute is absent; for those only the Written flag tells absence from a written
// zero.
void ReadAlignment(TOpenXmlReader& reader, TAlignmentValues& a) {
    if (reader.HasAttribute(u"horizontal")) {
        a.Written.HAlignment = true;
        switch (THAlignSwitch::LookupNameId(reader.GetAttribute(u"horizontal"))) {
        case NameId(u"general"): a.Values.HAlignment = 0; break;
        case NameId(u"left"): a.Values.HAlignment = 1; break;
        case NameId(u"center"): a.Values.HAlignment = 2; break;
        case NameId(u"right"): a.Values.HAlignment = 3; break;
        case NameId(u"fill"): a.Values.HAlignment = 4; break;
        case NameId(u"justify"): a.Values.HAlignment = 5; break;
        case NameId(u"centerContinuous"): a.Values.HAlignment = 6; break;
        case NameId(u"distributed"): a.Values.HAlignment = 7; break;
        // An unknown name leaves the value as it was, though the attribute already counts as
        // written.
        default: break;
        }
    }
    if (reader.HasAttribute(u"vertical")) {
        a.Written.VAlignment = true;
        switch (TVAlignSwitch::LookupNameId(reader.GetAttribute(u"vertical"))) {
        case NameId(u"top"): a.Values.VAlignment = 0; break;
        case NameId(u"center"): a.Values.VAlignment = 1; break;
        case NameId(u"bottom"): a.Values.VAlignment = 2; break;
        case NameId(u"justify"): a.Values.VAlignment = 3; break;
        case NameId(u"distributed"): a.Values.VAlignment = 4; break;
        default: break;
        }
    }
    a.Written.Rotation = reader.HasAttribute(u"textRotation");
    a.Values.Rotation = static_cast<uint8_t>(reader.GetAttributeAsInteger(u"textRotation", 0));
    a.Written.WrapText = reader.HasAttribute(u"wrapText");
    a.Values.WrapText = reader.GetAttributeAsBoolean(u"wrapText", false);
    a.Written.Indent = reader.HasAttribute(u"indent");
    a.Values.Indent = static_cast<uint8_t>(reader.GetAttributeAsInteger(u"indent", 0));
    a.Written.JustifyLast = reader.HasAttribute(u"justifyLastLine");
    a.Values.JustifyLast = reader.GetAttributeAsBoolean(u"justifyLastLine", false);
    a.Written.ShrinkToFit = reader.HasAttribute(u"shrinkToFit");
    a.Values.ShrinkToFit = reader.GetAttributeAsBoolean(u"shrinkToFit", false);
    a.Written.ReadingOrder = reader.HasAttribute(u"readingOrder");
    a.Values.ReadingOrder = static_cast<uint8_t>(reader.GetAttributeAsInteger(u"readingOrder", 0));
    a.Written.RelativeIndent = reader.HasAttribute(u"relativeIndent");
    a.Values.RelativeIndent = reader.GetAttributeAsInteger(u"relativeIndent", 0);
    reader.FinishLeafTag();
}

// A protection element without a locked attribute means locked, so the value becomes true while
// its written flag stays false. The two structs have the same type: the first receives the values,
// the second the presence flags, and swapping them would compile.
void ReadProtection(TOpenXmlReader& reader, TTbuProtection& values, TTbuProtection& written) {
    written.Locked = reader.HasAttribute(u"locked");
    values.Locked = reader.GetAttributeAsBoolean(u"locked", true);
    written.Hidden = reader.HasAttribute(u"hidden");
    values.Hidden = reader.GetAttributeAsBoolean(u"hidden", false);
    reader.FinishLeafTag();
}

// Null for a format without a usable number: it names nothing a cell could use, so it is left out
// and reported rather than failing the workbook.
TRecordPtr<TFormatRecord> ReadNumFmt(TOpenXmlReader& reader, bool tolerant, const std::u16string& fileName) {
    const std::u16string idText = reader.GetAttribute(u"numFmtId");
    int32_t id = -1;
    // The id is parsed from its text instead of through GetAttributeAsInteger, so that a missing
    // or malformed id is rejected and does not turn into a default number. Zero is accepted,
    // negative numbers are not.
    if (!TryParseInt32(idText, id) || id < 0) {
        ReportDroppedElement(reader, reader.GetRawElementName(),
                             u"its numFmtId \"" + ValueForMessage(idText) + u"\" is no format number", fileName);
        // The rejected element is still consumed, so the caller's loop goes on with the next one.
        // Callers must test the result for null.
        reader.FinishElement();
        return nullptr;
    }
    auto record = TFormatRecord::CreateFromText(reader.GetAttribute(u"formatCode"), fileName, tolerant, id);
    reader.FinishLeafTag();
    return record;
}

// Reads one xf of cellStyleXfs (isStyle) or cellXfs and adds exactly one record, whatever is
// missing from the element. That keeps the record positions equal to those in the file, which xfId
// and the cells' style numbers count on.
void ReadXF(TOpenXmlReader& reader, const TXlsxStyleLists& lists, bool isStyle) {
    // A style XF stores each apply flag as written (default on); a cell XF stores its negation:
    // the part follows the parent style unless the XF applies its own.
    auto flag = [&](std::u16string_view name) {
        // With applyFont="1" a style XF stores true and a cell XF false. With the attribute
        // missing both store true: the style applies its font and the cell follows its parent's.
        return isStyle ? reader.GetAttributeAsBoolean(name, true) : !reader.GetAttributeAsBoolean(name, false);
    };
    TTbuLinkedStyle linked;
    linked.LinkedNumberFormat = flag(u"applyNumberFormat");
    linked.LinkedFont = flag(u"applyFont");
    linked.LinkedFill = flag(u"applyFill");
    linked.LinkedBorder = flag(u"applyBorder");
    linked.LinkedAlignment = flag(u"applyAlignment");
    linked.LinkedProtection = flag(u"applyProtection");
    // All attributes are taken before the child loop below, which moves the reader past the xf
    // start tag. Missing ids become 0, the first entry of their list or, for numFmtId, format
    // number 0.
    const int32_t numFmtId = reader.GetAttributeAsInteger(u"numFmtId", 0);
    // Zero-based position in the fonts section, turned into the model's number below: 3 stays 3, 4
    // becomes 5 and 5 becomes 6.
    const int32_t fontId = reader.GetAttributeAsInteger(u"fontId", 0);
    const int32_t fillId = reader.GetAttributeAsInteger(u"fillId", 0);
    const int32_t borderId = reader.GetAttributeAsInteger(u"borderId", 0);
    const int32_t xfId = reader.GetAttributeAsInteger(u"xfId", 0);
    const bool quotePrefix = reader.GetAttributeAsBoolean(u"quotePrefix", false);
    const bool pivotButton = reader.GetAttributeAsBoolean(u"pivotButton", false);
    // The binary font numbering skips 4.
    const int32_t font = fontId < 4 ? fontId : fontId + 1;

    // An xf without alignment or protection children keeps the initial values of these structs.
    // The written flags are collected because the shared readers fill them, but they are not used
    // for an XF.
    TAlignmentValues align;
    TTbuProtection protection, protectionWritten;
    ForEachChildElement(reader, [&] {
        const std::u16string_view name = reader.GetElementName();
        if (name == u"alignment")
            ReadAlignment(reader, align);
        else if (name == u"protection")
            ReadProtection(reader, protection, protectionWritten);
        else
            reader.FinishElement();
    });
    const TTbuCellAlignment& a = align.Values;
    // A style XF gets NoParent in place of its xfId and never carries the quote prefix; both
    // belong to cell XFs only.
    auto xf = TXFRecord::CreateFromValues(font, linked, pivotButton, a.Indent, a.ReadingOrder, a.Rotation,
                                          !isStyle && quotePrefix, a.ShrinkToFit, a.WrapText, protection.Hidden,
                                          protection.Locked, a.VAlignment, a.HAlignment,
                                          isStyle ? TXFRecord::NoParent : xfId, isStyle, borderId, fillId, numFmtId);
    // Not among the arguments of CreateFromValues, so it is set on the finished record, before the
    // move into the list below gives the record away.
    xf->JustifyLast = a.JustifyLast;
    (isStyle ? lists.StyleXFs : lists.CellXFs)->Add(std::move(xf));
}

// Adds a named style that points at a style XF through xfId. A builtinId or iLevel of -1 stands
// for an attribute that was not written.
void ReadCellStyle(TOpenXmlReader& reader, const TXlsxStyleLists& lists) {
    std::u16string name = reader.GetAttribute(u"name");
    const int32_t xfId = reader.GetAttributeAsInteger(u"xfId", 0);
    const int32_t builtinId = reader.GetAttributeAsInteger(u"builtinId", -1);
    const bool custom = reader.GetAttributeAsBoolean(u"customBuiltin", false);
    const bool hidden = reader.GetAttributeAsBoolean(u"hidden", false);
    const int32_t level = reader.GetAttributeAsInteger(u"iLevel", -1);
    reader.FinishElement();
    // A style without a usable name (and no built-in number to stand for one) names nothing a
    // cell could refer to; it is left out rather than failing the whole workbook.
    if (builtinId < 0 && ValidStyleNameOrEmpty(name).empty()) return;
    // Reached with a usable name, a built-in number or both. The name is moved from here, so it
    // must not be read after this call.
    lists.Styles->Add(TStyleRecord::CreateFromValues(std::move(name), xfId, builtinId, custom, hidden, level));
}

void ReadIndexedColors(TOpenXmlReader& reader, const TXlsxStyleLists& lists) {
    // Counts rgbColor elements only; other children do not take up a palette position.
    int32_t n = 0;
    ForEachChildElement(reader, [&] {
        if (reader.GetElementName() != u"rgbColor") {
            reader.FinishElement();
            return;
        }
        // The first eight entries are the fixed colours; 8..63 are the palette's 56.
        if (n >= 8 && n < 64 && lists.Palette) {
            const int64_t rgb = reader.GetAttributeAsHex64(u"rgb", 0);
            // Entry 8 sets palette colour 0 and entry 63 sets colour 55. The alpha byte is forced
            // to opaque, because files commonly write it as 00: 00FF8000 becomes FFFF8000. An
            // entry without rgb becomes opaque black.
            lists.Palette->SetColor(n - 8, TUIColor::FromArgbValue(static_cast<uint32_t>(rgb) | 0xFF000000u));
        }
        // Counted even when nothing was stored, or the first eight entries would never be passed
        // and the palette never reached.
        ++n;
        reader.FinishElement();
    });
}

} // namespace

// Reads a patternFill or gradientFill child into a pattern. dxfMode changes what a missing
// patternType means, and mask, which may be null, is cleared first and then records the parts that
// were written.
TTbuFillPattern ReadXlsxFill(TOpenXmlReader& reader, bool dxfMode, TCondFmtApplyFill* mask) {
    TTbuFillPattern fill = TTbuFillPattern::InitNone();
    if (mask) mask->Clear();
    ForEachChildElement(reader, [&] {
        const std::u16string_view name = reader.GetElementName();
        if (name == u"patternFill") {
            // A differential format that gives only colours means a solid fill. The mask's Pattern
            // flag stays off in that case, so the assumed pattern can still be told from a written
            // one. Outside dxfMode a missing patternType keeps the initial pattern.
            if (dxfMode) fill.Pattern = fpSolid;
            if (reader.HasAttribute(u"patternType")) {
                fill.Pattern = PatternFromText(reader.GetAttribute(u"patternType"));
                if (mask) mask->Pattern = true;
            }
            ForEachChildElement(reader, [&] {
                const std::u16string_view child = reader.GetElementName();
                // Depends on the pattern settled above, so patternType must be handled before the
                // colours. The default colours passed to ReadColor change places between the two
                // kinds: a solid fill passes the background default for fgColor and the foreground
                // default for bgColor, other patterns the reverse.
                const bool solidLike = fill.Pattern == fpSolid || fill.Pattern == fpGradient;
                if (child == u"fgColor") {
                    fill.FgColor = ReadColor(reader, solidLike ? acDefaultBackground : acDefaultForeground);
                    if (mask) mask->FgColor = true;
                    reader.FinishLeafTag();
                } else if (child == u"bgColor") {
                    fill.BgColor = ReadColor(reader, solidLike ? acDefaultForeground : acDefaultBackground);
                    if (mask) mask->BgColor = true;
                    reader.FinishLeafTag();
                } else {
                    reader.FinishElement();
                }
            });
        } else if (name == u"gradientFill") {
            // A path gradient uses the four edge values and a linear one only the degree. Both
            // sets are read here, as the stop loop moves the reader off the gradientFill tag.
            const bool path = reader.GetAttribute(u"type") == u"path";
            const double degree = reader.GetAttributeAsDouble(u"degree", 0);
            const double top = reader.GetAttributeAsDouble(u"top", 0);
            const double left = reader.GetAttributeAsDouble(u"left", 0);
            const double bottom = reader.GetAttributeAsDouble(u"bottom", 0);
            const double right = reader.GetAttributeAsDouble(u"right", 0);
            std::vector<TGradientStop> stops;
            ForEachNamedChild(reader, u"stop", [&] {
                const double position = reader.GetAttributeAsDouble(u"position", 0);
                // Value-initialised, so a stop without a color child still has a defined colour
                // and is kept with its position.
                TExcelColor color{};
                ForEachChildElement(reader, [&] {
                    if (reader.GetElementName() == u"color") {
                        color = ReadColor(reader, acNone);
                        reader.FinishLeafTag();
                    } else {
                        reader.FinishElement();
                    }
                });
                stops.push_back(TGradientStop::Create(color, position));
            });
            IExcelGradient gradient;
            if (path)
                gradient = CreateRectangularGradient(std::move(stops), top, left, bottom, right);
            else
                gradient = CreateLinearGradient(std::move(stops), degree);
            fill.SetGradient(gradient);
            // A gradient is held as a kind of pattern (fpGradient), so it is reported through the
            // mask's Pattern flag.
            if (mask) mask->Pattern = true;
        } else {
            reader.FinishElement();
        }
    });
    return fill;
}

// Reads a border element. Flags go into mask only if it is given and already Initialized. The
// inside lines, which a plain cell border does not have, are kept only if inner is given.
TTbuBorders ReadXlsxBorder(TOpenXmlReader& reader, TTbuApplyBorders* mask, TTbuOutsideBorders* inner) {
    TTbuBorders borders = TTbuBorders::InitNone();
    const bool masked = mask && mask->Initialized;
    if (reader.GetAttributeAsBoolean(u"diagonalUp", false)) borders.DiagonalStyle = dsDiagUp;
    // Both attributes share one field, so the up direction is tested first and then combined: up
    // and down give dsBoth, down alone gives dsDiagDown.
    if (reader.GetAttributeAsBoolean(u"diagonalDown", false))
        borders.DiagonalStyle = borders.DiagonalStyle == dsDiagUp ? dsBoth : dsDiagDown;
    // Counts as written even when both attributes are false, which lets a differential format
    // state that there is no diagonal.
    if (masked && (reader.HasAttribute(u"diagonalUp") || reader.HasAttribute(u"diagonalDown")))
        mask->DiagonalStyle = true;
    ForEachChildElement(reader, [&] {
        switch (TBorderSideSwitch::LookupNameId(reader.GetElementName())) {
        case NameId(u"left"):
        // start and end are read as left and right, with no regard to the sheet's direction.
        case NameId(u"start"):
            ReadBorderSide(reader, borders.Left);
            // Set by the presence of the element, even an empty one without a style, so a
            // differential format can also state that a side has no line.
            if (masked) mask->Left = true;
            break;
        case NameId(u"right"):
        case NameId(u"end"):
            ReadBorderSide(reader, borders.Right);
            if (masked) mask->Right = true;
            break;
        case NameId(u"top"):
            ReadBorderSide(reader, borders.Top);
            if (masked) mask->Top = true;
            break;
        case NameId(u"bottom"):
            ReadBorderSide(reader, borders.Bottom);
            if (masked) mask->Bottom = true;
            break;
        case NameId(u"diagonal"):
            ReadBorderSide(reader, borders.Diagonal);
            if (masked) mask->Diagonal = true;
            break;
        case NameId(u"horizontal"):
            // Without a place to store the inside line the element must still be consumed. The
            // vertical case below does the same.
            if (!inner) {
                reader.FinishElement();
                break;
            }
            ReadBorderSide(reader, inner->Horizontal);
            inner->HorizontalSet = true;
            break;
        case NameId(u"vertical"):
            if (!inner) {
                reader.FinishElement();
                break;
            }
            ReadBorderSide(reader, inner->Vertical);
            inner->VerticalSet = true;
            break;
        default: reader.FinishElement(); break;
        }
    });
    return borders;
}

// Reads one differential format, shared by the styles part and extension elements. Each kind of
// child sets its values together with the flags of what was written; a format with no known
// children still gives a valid, empty record.
TRecordPtr<TDXFRecord> ReadDxf(TOpenXmlReader& reader, bool tolerant, const std::u16string& fileName) {
    auto dxf = TDXFRecord::Create();
    // x14 formats dispatch by local name too.
    TMainNamespaceScope ns(reader, reader.GetElementNamespace());
    ForEachChildElement(reader, [&] {
        switch (TDxfChildSwitch::LookupNameId(reader.GetElementName())) {
        case NameId(u"font"):
            // The font and its flags are set up only once, so a second font element would add to
            // the first instead of resetting it.
            if (!dxf->FontApply.Initialized) {
                dxf->Font.InitDefault();
                dxf->FontApply = TTbuApplyFont::Create(true);
            }
            ReadFont(reader, dxf->Font, dxf->FontApply);
            break;
        case NameId(u"numFmt"):
            // An unusable number format is skipped on its own; the rest of the differential format
            // is kept.
            if (auto format = ReadNumFmt(reader, tolerant, fileName)) dxf->SetNumberFormat(std::move(format));
            break;
        case NameId(u"fill"): {
            TCondFmtApplyFill mask;
            TTbuFillPattern fill = ReadXlsxFill(reader, true, &mask);
            dxf->SetFill(fill, mask);
            break;
        }
        case NameId(u"alignment"): {
            TAlignmentValues a;
            // Starts from the record's present alignment, which matters for horizontal and
            // vertical: ReadAlignment leaves those two alone when they are not written.
            a.Values = dxf->Alignment;
            ReadAlignment(reader, a);
            dxf->Alignment = a.Values;
            dxf->AlignmentApply = a.Written;
            break;
        }
        case NameId(u"protection"): ReadProtection(reader, dxf->Protection, dxf->ProtectionApply); break;
        case NameId(u"border"):
            // The mask has to be initialised before the call below, since ReadXlsxBorder records
            // nothing in an uninitialised one. The inside borders are allocated here too, so that
            // the horizontal and vertical lines have a place to go.
            if (!dxf->BordersApply.Initialized) {
                dxf->BordersApply = TTbuApplyBorders::Create(true);
                dxf->InsideBorders = std::make_unique<TTbuOutsideBorders>();
            }
            dxf->Borders = ReadXlsxBorder(reader, &dxf->BordersApply, dxf->InsideBorders.get());
            break;
        default: reader.FinishElement(); break;
        }
    });
    return dxf;
}

void ReadDxfs(TOpenXmlReader& reader, TDXFRecordList& dxfs, bool tolerant, const std::u16string& fileName) {
    ForEachChildElement(reader, [&] {
        // Compared by local name, so that a dxf in another namespace matches too; ReadDxf then
        // takes the namespace of the element it is given.
        if (reader.GetLocalName() != u"dxf") {
            reader.FinishElement();
            return;
        }
        // One record is added for each dxf, even an empty one, because dxfId refers to formats by
        // position.
        dxfs.Add(ReadDxf(reader, tolerant, fileName));
    });
}

void ReadStyleSheet(TOpenXmlReader& reader, const TXlsxStyleLists& lists) {
    // Table styles count their dxfId from the first format of this part.
    const int32_t dxfOffset = lists.Dxfs->Count();
    ForEachChildElement(reader, [&] {
        switch (TStyleSheetSwitch::LookupNameId(reader.GetElementName())) {
        case NameId(u"numFmts"):
            ForEachNamedChild(reader, u"numFmt", [&] {
                // A format left out here shifts nothing, because numFmtId refers to the format's
                // own number and not to its position.
                if (auto format = ReadNumFmt(reader, lists.Tolerant, lists.FileName)) lists.Formats->Add(std::move(format));
            });
            break;
        case NameId(u"fonts"):
            ForEachNamedChild(reader, u"font", [&] {
                // Each font starts from the default, so properties the element leaves out keep the
                // default's values. The flags ReadFont asks for are of no use here and are
                // dropped.
                TTbuFont font = TTbuFont::Default();
                TTbuApplyFont none;
                ReadFont(reader, font, none);
                lists.Fonts->AddRecord(TFontRecord::CreateFromFont(font, true));
            });
            break;
        case NameId(u"fills"):
            ForEachNamedChild(reader, u"fill", [&] { lists.Fills->Add(ReadXlsxFill(reader, false, nullptr)); });
            break;
        case NameId(u"borders"):
            ForEachNamedChild(reader, u"border",
                              [&] { lists.Borders->Add(ReadXlsxBorder(reader, nullptr, nullptr)); });
            break;
        case NameId(u"cellStyleXfs"): ForEachNamedChild(reader, u"xf", [&] { ReadXF(reader, lists, true); }); break;
        case NameId(u"cellXfs"): ForEachNamedChild(reader, u"xf", [&] { ReadXF(reader, lists, false); }); break;
        case NameId(u"cellStyles"):
            ForEachNamedChild(reader, u"cellStyle", [&] { ReadCellStyle(reader, lists); });
            break;
        case NameId(u"dxfs"): ReadDxfs(reader, *lists.Dxfs, lists.Tolerant, lists.FileName); break;
        case NameId(u"colors"):
            ForEachChildElement(reader, [&] {
                const std::u16string_view name = reader.GetElementName();
                if (name == u"indexedColors")
                    ReadIndexedColors(reader, lists);
                else if (name == u"mruColors" && lists.MruColors)
                    RetainElement(reader, *lists.MruColors);
                else
                    reader.FinishElement();
            });
            break;
        default:
            // Table styles are read only when a list for them is given. Without one they are
            // treated like other unknown sections: retained in FutureStorage if there is one,
            // otherwise skipped.
            if (lists.TableStyles && reader.GetElementName() == u"tableStyles")
                ReadTableStyles(reader, *lists.TableStyles, dxfOffset);
            else if (lists.FutureStorage)
                RetainElement(reader, *lists.FutureStorage);
            else
                reader.FinishElement();
            break;
        }
    });
}

// Entry point for the whole part. OpenStyles must come first, as it puts the reader on the styles
// part; a root element other than styleSheet is skipped and leaves the lists unchanged.
void LoadStylesPart(TOpenXmlReader& reader, const TXlsxStyleLists& lists) {
    reader.OpenStyles();
    ForEachRootElement(reader, [&] {
        if (reader.GetElementName() == u"styleSheet")
            ReadStyleSheet(reader, lists);
        else
            reader.FinishElement();
    });
}

} // namespace tabulo
