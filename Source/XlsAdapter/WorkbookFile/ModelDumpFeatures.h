/*
 * Writes the conditional formats and data validations of one sheet as JSON. SheetFeatureFacet is
 * the entry point: it accepts the two keys, selects the sheet in the file object and calls
 * ConditionalFormats or DataValidations. Both combine two sources by position, the 1-based answers
 * of TXlsFile and the 0-based lists stored in the sheet, and take formulas from the stored side.
 * Each formula is written relative to a base cell worked out from the ranges it belongs to. Codes
 * are named through tables, and a code without a name becomes null.
 */
#pragma once
// The conditional-format and data-validation facets of the model dump. The dump's JSON writer and
// its formula printer come in as template arguments: formula(tokens, baseRow, baseCol) writes a
// token list (or null) measured from a 0-based base cell.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "Source/Core/Formulas/DataTokens.h"
#include "Source/XlsAdapter/Features/ConditionalFormats.h"
#include "Source/XlsAdapter/Features/DataValidation.h"
#include "Source/XlsAdapter/Model/DXFRecords.h"
#include "Source/XlsAdapter/Model/Sheet.h"
#include "Source/XlsAdapter/Model/WorkbookGlobals.h"
#include "Source/XlsAdapter/WorkbookFile/SheetRecordsDump.h"
#include "Source/XlsAdapter/WorkbookFile/XlsFile.h"

namespace tabulo::featuredump {

// N is deduced from the table, so the bound follows its length. The sign is tested before the
// cast, since a negative code would turn into a huge size_t. The result is also null where the
// table itself holds nullptr.
template <size_t N>
const char* Name(const char* const (&names)[N], int32_t code) {
    return code >= 0 && size_t(code) < N ? names[code] : nullptr;
}

// Writes the key in either case, so an unknown code remains visible as null instead of dropping
// out of the object.
template <class TWriter>
void NameOrNull(TWriter& w, std::string_view key, const char* name) {
    w.Key(key);
    if (name) w.Ascii(name);
    else w.Null();
}

// "auto", "#AARRGGBB", "theme N", "indexed N"; a tint other than 0 follows as " tint T".
inline std::string ColorText(const TExcelColor& c) {
    char buf[64];
    switch (c.ColorType) {
    // Padded to eight digits, so leading zeros of the alpha byte are kept: 0x0000FF00 gives
    // "#0000FF00".
    case ctRGB: std::snprintf(buf, sizeof buf, "#%08X", unsigned(c.RGB.ARGB)); break;
    case ctTheme: std::snprintf(buf, sizeof buf, "theme %d", c.Theme); break;
    case ctIndexed: std::snprintf(buf, sizeof buf, "indexed %d", c.GetIndex()); break;
    default: std::snprintf(buf, sizeof buf, "auto"); break;
    }
    std::string s = buf;
    // NaN compares unequal to 0, so the finite test is what keeps it and infinities out of the
    // text.
    if (c.Tint != 0 && std::isfinite(c.Tint)) {
        std::snprintf(buf, sizeof buf, " tint %.6g", c.Tint);
        s += buf;
    }
    return s;
}

template <class TWriter>
void Ranges(TWriter& w, const TRangeValuesList& ranges) {
    w.Key("ranges");
    w.BeginArray();
    for (int32_t i = 0; i < ranges.Count(); ++i) {
        const TExcelRange& r = ranges.GetRange(i);
        w.String(DumpRangeText(r.FirstRow, r.FirstCol, r.LastRow, r.LastCol));
    }
    w.EndArray();
}

// A differential format changes only some attributes, and the Apply flags say which. An attribute
// whose flag is off is written as null, which is not the same as false or 0: "bold": false means
// that the format turns bold off. A group in which nothing applies is null as a whole.
template <class TWriter>
void Dxf(TWriter& w, const TDXFRecord* dxf) {
    w.Key("dxf");
    if (!dxf) return w.Null();
    w.BeginObject();
    w.Key("numberFormat");
    if (dxf->NumberFormat) w.String(dxf->NumberFormat->FormatText);
    else w.Null();
    w.Key("font");
    const TTbuApplyFont& fa = dxf->FontApply;
    if (!fa.Initialized || fa.IsEmpty()) {
        w.Null();
    } else {
        const TTbuFont& f = dxf->Font;
        w.BeginObject();
        w.Key("size");
        if (fa.Size) w.Int(f.Size20);
        else w.Null();
        // fa.Style says which style bits the format decides and f holds their values, so the bit
        // is looked up in both.
        auto style = [&](std::string_view key, uint16_t bit) {
            w.Key(key);
            if (fa.Style & bit) w.Bool(f.HasStyle(bit));
            else w.Null();
        };
        style("bold", fsBold);
        style("italic", fsItalic);
        style("strikeout", fsStrikeOut);
        w.Key("script");
        // Two bits share this key. It is written when the format decides either of them;
        // superscript wins if both are set, and "none" means that the format sets neither.
        if (fa.Style & (fsSuperscript | fsSubscript))
            w.Ascii(f.HasStyle(fsSuperscript) ? "super" : f.HasStyle(fsSubscript) ? "sub" : "none");
        else w.Null();
        w.Key("underline");
        if (fa.Underline) w.Int(f.Underline);
        else w.Null();
        w.Key("color");
        if (fa.Color) w.Ascii(ColorText(f.Color));
        else w.Null();
        w.EndObject();
    }
    w.Key("fill");
    if (!dxf->HasFill()) {
        w.Null();
    } else {
        w.BeginObject();
        w.Key("pattern");
        if (dxf->FillApply.Pattern) w.Int(dxf->Fill.Pattern);
        else w.Null();
        w.Key("fgColor");
        if (dxf->FillApply.FgColor) w.Ascii(ColorText(dxf->Fill.FgColor));
        else w.Null();
        w.Key("bgColor");
        if (dxf->FillApply.BgColor) w.Ascii(ColorText(dxf->Fill.BgColor));
        else w.Null();
        w.EndObject();
    }
    w.Key("borders");
    const TTbuApplyBorders& ba = dxf->BordersApply;
    // One applied side is enough to write the object; the other sides then appear in it as null.
    if (!(ba.Left || ba.Right || ba.Top || ba.Bottom)) {
        w.Null();
    } else {
        w.BeginObject();
        auto side = [&](std::string_view key, bool applied, const TTbuOneBorder& b) {
            w.Key(key);
            // The key is already out, so a side that is not applied still needs its null.
            if (!applied) return w.Null();
            w.BeginObject();
            w.IntKey("style", b.Style);
            w.AsciiKey("color", ColorText(b.Color));
            w.EndObject();
        };
        side("left", ba.Left, dxf->Borders.Left);
        side("right", ba.Right, dxf->Borders.Right);
        side("top", ba.Top, dxf->Borders.Top);
        side("bottom", ba.Bottom, dxf->Borders.Bottom);
        w.EndObject();
    }
    w.Key("protection");
    if (!dxf->ProtectionApply.Locked && !dxf->ProtectionApply.Hidden) {
        w.Null();
    } else {
        w.BeginObject();
        w.Key("locked");
        if (dxf->ProtectionApply.Locked) w.Bool(dxf->Protection.Locked);
        else w.Null();
        w.Key("hidden");
        if (dxf->ProtectionApply.Hidden) w.Bool(dxf->Protection.Hidden);
        else w.Null();
        w.EndObject();
    }
    w.EndObject();
}

// Adds the "values" key to the object the caller has open, so it must be called between
// BeginObject and EndObject, where a key is allowed. Colour scales, data bars and icon sets share
// it.
template <class TWriter, class TFormula>
void Points(TWriter& w, const TConditionalFormatValueListDXF& points, int32_t row, int32_t col, TFormula& formula) {
    static constexpr const char* kinds[] = {"num", "percent", "max", "min", "formula", "percentile", "autoMin",
                                            "autoMax"};
    w.Key("values");
    w.BeginArray();
    for (int32_t i = 0; i < points.Count(); ++i) {
        const TConditionalFormatValueObjectDXF& p = points.GetItem(i);
        w.BeginObject();
        NameOrNull(w, "kind", Name(kinds, p.Kind));
        w.Key("value");
        // Called for each point, including those without a value, as formula writes the null
        // itself; skipping the call would leave the key without a value.
        formula(p.Value.get(), row, col);
        w.BoolKey("gte", p.GreaterOrEqual);
        w.EndObject();
    }
    w.EndArray();
}

// Writes one rule as an object. Fields common to all rules are written for every kind, with null
// where they do not apply, while the extra fields of top10, timePeriod and aboveAverage rules
// appear only for those kinds. row and col are the 0-based base cell that the rule's formulas are
// measured from.
template <class TWriter, class TFormula>
void Rule(TWriter& w, const TConditionalFormatRuleDXF& r, const TWorkbookGlobals* globals, int32_t row, int32_t col,
          TFormula& formula) {
    // Indexed by the kind's code, so the order must follow the codes: a name inserted in the
    // middle would shift all later ones.
    static constexpr const char* kinds[] = {
        "expression", "cellIs", "colorScale", "dataBar", "iconSet", "top10", "uniqueValues", "duplicateValues",
        "containsText", "notContainsText", "beginsWith", "endsWith", "containsBlanks", "notContainsBlanks",
        "containsErrors", "notContainsErrors", "timePeriod", "aboveAverage"};
    // Code 0 has no name here and "between" is 1, whereas the table in DataValidations starts with
    // "between" at 0. The two cannot be exchanged.
    static constexpr const char* operators[] = {nullptr, "between", "notBetween", "equal", "notEqual",
                                                "greaterThan", "lessThan", "greaterThanOrEqual",
                                                "lessThanOrEqual"};
    static constexpr const char* periods[] = {"today", "yesterday", "tomorrow", "last7Days", "thisMonth",
                                              "lastMonth", "nextMonth", "thisWeek", "lastWeek", "nextWeek"};
    // Slot 0 is empty, so an icon set code of 0 is written as null.
    static constexpr const char* iconSets[] = {
        nullptr, "3Arrows", "3ArrowsGray", "3Flags", "3TrafficLights1", "3TrafficLights2", "3Signs", "3Symbols",
        "3Symbols2", "4Arrows", "4ArrowsGray", "4RedToBlack", "4Rating", "4TrafficLights", "5Arrows",
        "5ArrowsGray", "5Rating", "5Quarters", "3Triangles", "3Stars", "5Boxes"};
    w.BeginObject();
    NameOrNull(w, "kind", Name(kinds, r.Kind));
    w.IntKey("priority", r.Priority);
    w.BoolKey("stopIfTrue", r.StopIfTrue);
    w.IntKey("dxfId", r.DxfId);
    const TDXFRecord* dxf = nullptr;
    // An id outside the table, or a sheet without globals, gives a null "dxf"; the raw id has been
    // written above and still shows what the rule refers to.
    if (globals && r.DxfId >= 0 && r.DxfId < globals->DXFs.Count()) dxf = globals->DXFs.GetItem(r.DxfId);
    Dxf(w, dxf);
    w.Key("operator");
    // Only cellIs rules have an operator. A code without a name is written as a number so that it
    // is not lost; for other kinds the result is null.
    if (r.Kind == cfkCellIs && Name(operators, r.Operator)) w.Ascii(Name(operators, r.Operator));
    else if (r.Kind == cfkCellIs) w.Int(r.Operator);
    else w.Null();
    w.Key("formula1");
    formula(r.Formula1.get(), row, col);
    w.Key("formula2");
    formula(r.Formula2.get(), row, col);
    w.Key("text");
    // Relies on the codes from cfkContainsText to cfkEndsWith being contiguous; the names table
    // above shows the four kinds between them.
    const bool textKind = r.Kind >= cfkContainsText && r.Kind <= cfkEndsWith;
    // The text is known only when the formula is one string constant; a cell reference or a
    // calculation gives null. The first else below belongs to the inner if and the second to the
    // outer one, so each path writes exactly one value.
    if (textKind && r.Formula1 && r.Formula1->Count() == 1)
        if (const auto* s = dynamic_cast<const TStrDataToken*>(r.Formula1->GetItem(0))) w.String(s->Value);
        else w.Null();
    else w.Null();
    if (r.Kind == cfkTop10) {
        w.IntKey("rank", r.Rank);
        w.BoolKey("bottom", r.Bottom);
        w.BoolKey("percent", r.Percent);
    }
    if (r.Kind == cfkTimePeriod) NameOrNull(w, "timePeriod", Name(periods, r.TimePeriod));
    if (r.Kind == cfkAboveAverage) {
        // The model stores the opposite flag, so BelowAverage false is written as true.
        w.BoolKey("aboveAverage", !r.BelowAverage);
        w.BoolKey("equalAverage", r.EqualAverage);
        w.IntKey("stdDev", r.StdDev);
    }
    w.Key("colorScale");
    if (!r.ColorScale) {
        w.Null();
    } else {
        w.BeginObject();
        Points(w, r.ColorScale->ValuesAndColors.Values, row, col, formula);
        w.Key("colors");
        w.BeginArray();
        // The colours have their own count and are written as a separate array after the values.
        const TConditionalFormatColorList& colors = r.ColorScale->ValuesAndColors.Colors;
        for (int32_t i = 0; i < colors.Count(); ++i) w.Ascii(ColorText(colors.GetColor(i)));
        w.EndArray();
        w.EndObject();
    }
    w.Key("dataBar");
    if (!r.DataBar) {
        w.Null();
    } else {
        const TConditionalFormatDefDataBarDXF& d = *r.DataBar;
        w.BeginObject();
        Points(w, d.Values, row, col, formula);
        w.AsciiKey("fillColor", ColorText(d.Colors.FillColor));
        w.AsciiKey("borderColor", ColorText(d.Colors.BorderColor));
        w.AsciiKey("negativeFillColor", ColorText(d.Colors.NegativeFillColor));
        w.AsciiKey("negativeBorderColor", ColorText(d.Colors.NegativeBorderColor));
        w.AsciiKey("axisColor", ColorText(d.Colors.AxisColor));
        w.IntKey("minLength", d.MinLength);
        w.IntKey("maxLength", d.MaxLength);
        w.BoolKey("showValue", d.ShowValue);
        w.BoolKey("border", d.Border);
        w.BoolKey("gradient", d.Gradient);
        // The direction, like axisPosition below, is written as its plain code, without a names
        // table.
        w.IntKey("direction", d.Direction);
        w.BoolKey("negativeBarColorSameAsPositive", d.NegativeBarColorSameAsPositive);
        w.BoolKey("negativeBarBorderColorSameAsPositive", d.NegativeBarBorderColorSameAsPositive);
        w.IntKey("axisPosition", d.AxisPosition);
        w.EndObject();
    }
    w.Key("iconSet");
    if (!r.IconSet) {
        w.Null();
    } else {
        const TConditionalFormatDefIconSetDXF& d = *r.IconSet;
        w.BeginObject();
        Points(w, d.Values, row, col, formula);
        NameOrNull(w, "iconSet", Name(iconSets, d.IconSet));
        w.Key("customIcons");
        w.BeginArray();
        for (const TConditionalFormatCustomIconDef& icon : d.CustomIcons) {
            w.BeginObject();
            // Each custom icon names its own set, so one rule can mix icons from several sets.
            NameOrNull(w, "iconSet", Name(iconSets, icon.IconSet));
            w.IntKey("iconId", icon.IconIndex);
            w.EndObject();
        }
        w.EndArray();
        w.BoolKey("reverse", d.Reverse);
        w.BoolKey("showValue", d.ShowValue);
        w.EndObject();
    }
    w.StringKey("x14Id", r.X14Id);
    w.EndObject();
}

// The cell formulas of a block are measured from: the top-left cell of its first range.
inline void BlockBaseCell(const TConditionalFormatDXF& block, int32_t& row, int32_t& col) {
    // A block without ranges keeps 0, 0, so its formulas are measured from A1.
    row = col = 0;
    if (block.Ranges && block.Ranges->Count() > 0) {
        row = block.Ranges->GetRange(0).FirstRow;
        col = block.Ranges->GetRange(0).FirstCol;
    }
}

// The base cell of a validation's formulas: the first range's top-left, replaced by each later
// range that starts above or left of it.
inline void ValidationBaseCell(const TRangeValuesList& ranges, int32_t& row, int32_t& col) {
    row = col = 0;
    for (int32_t i = 0; i < ranges.Count(); ++i) {
        const TExcelRange& r = ranges.GetRange(i);
        // Row and column are replaced together when either one is smaller, so this is not the
        // smallest row with the smallest column. With C5 and then A9, column 0 is less than 2 and
        // the base moves to A9 (row 8, column 0), not to A5. The order of the ranges therefore
        // matters.
        if (i == 0 || r.FirstCol < col || r.FirstRow < row) {
            row = r.FirstRow;
            col = r.FirstCol;
        }
    }
}

// A 1-based range of the workbook interface in the dump's A1 form.
template <class TWriter>
void InterfaceRanges(TWriter& w, const std::vector<TXlsCellRange>& ranges) {
    w.Key("ranges");
    w.BeginArray();
    // The interface counts from 1 and DumpRangeText from 0: Top 1 and Left 2 become row 0 and
    // column 1, which is B1.
    for (const TXlsCellRange& r : ranges) w.String(DumpRangeText(r.Top - 1, r.Left - 1, r.Bottom - 1, r.Right - 1));
    w.EndArray();
}

// The blocks as the workbook file numbers and gives them (its ranges, and the kind, priority, stop
// flag, format and operator of each rule); formulas and the parts the interface does not carry
// come from the block the file answers for.
template <class TWriter, class TFormula>
void ConditionalFormats(TWriter& w, TXlsFile& file, const TSheet& sheet, TFormula& formula) {
    w.Key("conditionalFormats");
    w.BeginArray();
    // list is taken from this view, so the view stays in scope for as long as list is used.
    const TPartView<TConditionalFormatDXFList> listPart(sheet.ConditionalFormats);
    const TConditionalFormatDXFList* list = listPart.get();
    const int32_t count = file.ConditionalFormatCount();
    // The file numbers blocks from 1 and the list from 0, so definition i and block i - 1 must be
    // the same block. A sheet without a list gives an empty array.
    for (int32_t i = 1; list && i <= count; ++i) {
        const TConditionalFormatDefinition def = file.GetConditionalFormat(i);
        const TConditionalFormatDXF& block = list->GetItem(i - 1);
        int32_t row, col;
        BlockBaseCell(block, row, col);
        w.BeginObject();
        InterfaceRanges(w, def.Ranges);
        w.BoolKey("pivot", block.Pivot);
        w.Key("rules");
        w.BeginArray();
        // Counts only the rules that exist, since def.Rules has no entry for an empty slot. If the
        // stored rules are A, empty, B, then A is compared with def.Rules[0] and B with
        // def.Rules[1]; moving k forward on the empty slot would pair B with the wrong entry.
        size_t k = 0;
        for (const auto& rule : block.Rules) {
            if (!rule) continue;
            const TConditionalFormatRule& d = def.Rules[k++];
            // A rule the interface gives otherwise than it is stored shows as null.
            if (rule->Kind == d.Kind && rule->Priority == d.Priority && rule->StopIfTrue == d.StopIfTrue &&
                rule->DxfId == d.DxfId && rule->Operator == d.Operator)
                Rule(w, *rule, sheet.Globals, row, col, formula);
            else
                w.Null();
        }
        w.EndArray();
        w.EndObject();
    }
    w.EndArray();
}

template <class TWriter, class TFormula>
void DataValidations(TWriter& w, TXlsFile& file, const TSheet& sheet, TFormula& formula) {
    // As with the rules, these tables are indexed by code and their order must follow the codes.
    // Unlike the operators of conditional formats, the first entry of each is a real value.
    static constexpr const char* types[] = {"none", "whole", "decimal", "list", "date", "time", "textLength",
                                            "custom"};
    static constexpr const char* operators[] = {"between", "notBetween", "equal", "notEqual", "greaterThan",
                                                "lessThan", "greaterThanOrEqual", "lessThanOrEqual"};
    static constexpr const char* styles[] = {"stop", "warning", "information"};
    static constexpr const char* imeModes[] = {"noControl", "off", "on", "disabled", "hiragana", "fullKatakana",
                                               "halfKatakana", "fullAlpha", "halfAlpha", "fullHangul",
                                               "halfHangul"};
    w.Key("dataValidations");
    const TPartView<TDataValidationList> listPart(sheet.DataValidations);
    const TDataValidationList* list = listPart.get();
    w.BeginObject();
    w.Key("header");
    // Only the header becomes null here. The "validations" array is written in any case and is
    // empty when there is no list.
    if (!list || !list->Header()) {
        w.Null();
    } else {
        w.BeginObject();
        w.BoolKey("disablePrompts", list->DisablePrompts());
        w.IntKey("windowX", list->WindowX());
        w.IntKey("windowY", list->WindowY());
        w.EndObject();
    }
    w.Key("validations");
    w.BeginArray();
    // Numbered, given and ranged by the workbook file; the formulas in file form from the tokens.
    const int32_t count = file.DataValidationCount();
    for (int32_t i = 0; list && i < count; ++i) {
        // v carries the settings as the interface gives them and stored the tokens of the same
        // validation; the index is 1-based for the first and 0-based for the second.
        const TDataValidationInfo v = file.GetDataValidationByIndex(i + 1);
        const TDataValidation& stored = list->GetItem(i);
        int32_t row, col;
        ValidationBaseCell(*stored.Ranges, row, col);
        w.BeginObject();
        InterfaceRanges(w, file.GetDataValidationRanges(i + 1));
        NameOrNull(w, "type", Name(types, v.Type));
        NameOrNull(w, "operator", Name(operators, v.Operator));
        w.Key("formula1");
        formula(stored.Formula1.get(), row, col);
        w.Key("formula2");
        formula(stored.Formula2.get(), row, col);
        w.Key("listItems");
        const TStrDataToken* literal = nullptr;
        // Needs both the flag and a formula made of a single string constant. A validation may
        // therefore have "listIsLiteral" true and "listItems" null.
        if (v.ListIsLiteral && stored.Formula1 && stored.Formula1->Count() == 1)
            literal = dynamic_cast<const TStrDataToken*>(stored.Formula1->GetItem(0));
        if (!literal) {
            w.Null();
        } else {
            w.BeginArray();
            // The items lie in one string, separated by NUL characters. rest is a view into that
            // token and moves forward without copying it.
            std::u16string_view rest = literal->Value;
            // The last item has no separator after it, so it is written before the loop ends:
            // substr with a length of npos takes all that is left. "a", NUL, "b" gives "a" and
            // "b"; an empty string gives one empty item, and a separator at the end adds an empty
            // one.
            for (;;) {
                const size_t cut = rest.find(u'\0');
                w.String(rest.substr(0, cut));
                if (cut == std::u16string_view::npos) break;
                rest.remove_prefix(cut + 1);
            }
            w.EndArray();
        }
        w.BoolKey("allowBlank", v.AllowBlank);
        w.BoolKey("dropDownShown", v.DropDownShown);
        w.BoolKey("listIsLiteral", v.ListIsLiteral);
        w.BoolKey("showInputMessage", v.ShowInputMessage);
        w.BoolKey("showErrorMessage", v.ShowErrorMessage);
        w.StringKey("promptTitle", v.PromptTitle);
        w.StringKey("promptText", v.PromptText);
        w.StringKey("errorTitle", v.ErrorTitle);
        w.StringKey("errorText", v.ErrorText);
        NameOrNull(w, "errorStyle", Name(styles, v.ErrorStyle));
        NameOrNull(w, "imeMode", Name(imeModes, v.ImeMode));
        w.EndObject();
    }
    w.EndArray();
    w.EndObject();
}

// The sheet keys of this file; false for any other key. filled: the file's reader fills these
// models.
template <class TWriter, class TFormula>
bool SheetFeatureFacet(TWriter& w, TXlsFile& file, int32_t sheetIndex, const TSheet& sheet, std::string_view key,
                       bool filled, TFormula formula) {
    // Nothing has been written when this returns false, so the caller is free to handle the key in
    // another way.
    if (key != "conditionalFormats" && key != "dataValidations") return false;
    // Null says that the models were not read, which differs from the empty result of a sheet that
    // was read and has no entries.
    if (!filled) {
        w.NullKey(key);
        return true;
    }
    // The file's operations answer for the sheet being dumped; its selection stays as it was.
    const int32_t previous = file.SetReadingSheet(sheetIndex);
    // The selection is put back in a destructor so that it also happens when writing the facet
    // throws. The object must live until the end of the function, because the calls below query
    // the file for the selected sheet.
    struct TRestore {
        TXlsFile& F;
        int32_t Previous;
        ~TRestore() {
            // A value below 1 is not a 1-based sheet index, so there is no selection to return to.
            if (Previous >= 1) F.SetReadingSheet(Previous);
        }
    } restore{file, previous};
    // The test at the top let only two keys through, so the else branch can only be
    // "dataValidations".
    if (key == "conditionalFormats") ConditionalFormats(w, file, sheet, formula);
    else DataValidations(w, file, sheet, formula);
    return true;
}

} // namespace tabulo::featuredump
