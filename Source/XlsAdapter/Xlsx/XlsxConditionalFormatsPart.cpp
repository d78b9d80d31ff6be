/*
 * Turns the conditional formatting and data validation elements of a sheet, in the main form or
 * the extension form, into the sheet's ConditionalFormats and DataValidations. Both forms go
 * through the same readers, with an extension flag for the places where they differ: formulas in
 * child elements instead of attributes or direct text, and cell ranges that come after the rules.
 * A rule that cannot be used travels as a TDroppedRule up to its block, which reports it and goes
 * on with the next. The sheet's own conditional formats must be read before the extension block,
 * because they register the ids by which extension rules are merged into them, and the ids are
 * cleared when that block ends.
 */
#include "Source/XlsAdapter/Xlsx/XlsxConditionalFormatsPart.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "Source/Core/Formulas/DataTokens.h"
#include "Source/Core/Foundation/AsciiText.h"
#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/NumberText.h"
#include "Source/Core/Foundation/Trace.h"
#include "Source/XlsAdapter/Features/ConditionalFormats.h"
#include "Source/XlsAdapter/Features/DataValidation.h"
#include "Source/XlsAdapter/Formulas/FormulaParser.h"
#include "Source/XlsAdapter/Model/DXFRecords.h"
#include "Source/XlsAdapter/Model/Sheet.h"
#include "Source/XlsAdapter/Xlsx/OpenXmlReader.h"
#include "Source/XlsAdapter/Xlsx/SharedStringItemReader.h"
#include "Source/XlsAdapter/Xlsx/TypedAttributes.h"
#include "Source/XlsAdapter/Xlsx/XlsxPartReading.h"
#include "Source/XlsAdapter/Xlsx/XlsxStylesPart.h"

namespace tabulo {

namespace {

// Set as the reader's main namespace while an extension block is read, so that the same element
// reading serves both forms.
constexpr std::u16string_view X14Main = u"http://schemas.microsoft.com/office/spreadsheetml/2009/9/main";
// These uri values are compared without regard to ASCII case, since the hexadecimal digits of a
// GUID may be written either way.
constexpr std::u16string_view ConditionalFormatsExt = u"{78C0D931-6437-407d-A8EE-F0AAD7539E65}";
constexpr std::u16string_view ValidationsExt = u"{CCE6A557-97BC-4b89-ADB6-D9C93CAAB3DF}";
constexpr std::u16string_view DataBarIdExt = u"{B025F937-C7B1-47D3-B67F-A62EFF666E3E}";

// A rule the reader drops (an unknown value-point type, a formula the parser refuses): reported,
// and the rest of the sheet loads.
struct TDroppedRule {
    // Ends the message of the report, after the sheet index and the ranges.
    std::u16string Reason;
};

// The position of text in names, counted from first, or other when it is not there; the comparison
// is case-sensitive. With first 0, "percent" as second of the value-point names gives 1. With
// first 1, as for icon sets, 0 stays free to mean no match.
int32_t Code(std::u16string_view text, std::initializer_list<std::u16string_view> names, int32_t first,
             int32_t other) {
    int32_t code = first;
    for (std::u16string_view n : names) {
        if (n == text) return code;
        ++code;
    }
    return other;
}

// Ranges are 0-based and A1 text is 1-based, hence the added ones: Top 0, Left 0, Bottom 4, Right
// 0 gives "A1:A5". A range of one cell is written as that cell alone.
std::u16string RangeListText(const std::vector<TXlsCellRange>& ranges) {
    std::u16string s;
    for (const TXlsCellRange& r : ranges) {
        if (!s.empty()) s += u' ';
        s += TCellAddress::Create(r.Top + 1, r.Left + 1).CellRef();
        if (r.Top != r.Bottom || r.Left != r.Right) s += u':' + TCellAddress::Create(r.Bottom + 1, r.Right + 1).CellRef();
    }
    return s;
}

// The ranges of a range list. A piece that names no range (the "#REF!" a list keeps of a deleted
// range) is left out and reported with what: the other pieces stand.
std::vector<TXlsCellRange> ValidRanges(std::u16string_view text, const TXlsxFeatureTarget& t, std::u16string_view what,
                                       const TTagPlace& at) {
    // The list is split here and parsed piece by piece, so that a bad piece costs itself alone.
    // For "A1 B2" the pieces start at 0 and 3; the last one ends at the text's size, which sets i
    // to 6 and ends the loop.
    std::vector<TXlsCellRange> ranges;
    for (size_t i = 0; i <= text.size();) {
        size_t j = text.find(u' ', i);
        if (j == std::u16string_view::npos) j = text.size();
        const std::u16string_view piece = text.substr(i, j - i);
        i = j + 1;
        // An empty list, or two spaces in a row, gives a blank piece. It names nothing wrong, so
        // it is passed over without a report.
        if (TrimAscii<TAsciiBlanks::XmlSpace>(piece).empty()) continue;
        try {
            for (const TXlsCellRange& r : ParseXmlRangeList(piece, false))
                if (r.HasValue) ranges.push_back(r);
        } catch (const Exception&) {
            ReportAtPlace(TabuloError_XlsxSheetSettingSkipped,
                          std::u16string(what) + u" range \"" + std::u16string(piece) + u"\" on sheet " +
                              Int32ToString(t.SheetIndex) + u" names no cells and is left out (" + t.FileName + u")",
                          at);
        }
    }
    return ranges;
}

// Reads one cfRule or x14:cfRule into a rule; the formula texts are parsed against a base cell.
class TRuleReader {
public:
    // One reader serves one rule: FFormulas and FDropped gather during Read and are not reset. The
    // base cell is 0-based.
    TRuleReader(TOpenXmlReader& reader, const TXlsxFeatureTarget& target, bool extension, int32_t baseRow,
                int32_t baseCol)
        : R(reader), T(target), FExtension(extension), FBaseRow(baseRow), FBaseCol(baseCol) {}

    // Null for an unknown type (the element is skipped).
    std::unique_ptr<TConditionalFormatRuleDXF> Read();

private:
    // Empty text gives null, which stands for no formula. A text the parser refuses leaves as a
    // TDroppedRule with the parser's message and the text, so the whole rule goes, not just the
    // formula. The base cell and the reading modes have to be set before Parse runs.
    std::unique_ptr<TParsedTokenList> Parse(const std::u16string& text, bool& cross) {
        if (text.empty()) return nullptr;
        try {
            // Formulas stand in the file without their equals sign, so one is put in front for the
            // parser.
            auto parser = TFormulaConvertTextToInternal::CreateForSheet(*T.Workbook, T.SheetIndex, u"=" + text, true,
                                                                        nullptr, 0, false);
            parser->SetBaseCell(FBaseRow, FBaseCol);
            parser->SetFileReadingMode(nullptr);
            parser->SetBookRefsByName();
            parser->Parse();
            std::unique_ptr<TParsedTokenList> tokens = parser->GetParsedTokens();
            // The flag is raised here and not lowered, so one variable can gather the answer over
            // several formulas of a rule.
            if (HasCrossSheetTokens(tokens.get())) cross = true;
            return tokens;
        } catch (const ETabuloException& e) {
            throw TDroppedRule{e.Message() + u" (" + text + u")"};
        }
    }
    void ReadValuePoint(TConditionalFormatValueListDXF& points);
    void ReadColorScale(TConditionalFormatRuleDXF& rule);
    void ReadDataBar(TConditionalFormatRuleDXF& rule);
    void ReadIconSet(TConditionalFormatRuleDXF& rule);
    void ReadRuleExtLst(TConditionalFormatRuleDXF& rule);

    TOpenXmlReader& R;
    const TXlsxFeatureTarget& T;
    const bool FExtension;
    const int32_t FBaseRow, FBaseCol;
    std::vector<std::u16string> FFormulas;
    std::unique_ptr<TDroppedRule> FDropped;
};

// Reads one cfvo and moves the reader past it, so callers must not finish the element again.
void TRuleReader::ReadValuePoint(TConditionalFormatValueListDXF& points) {
    auto point = std::make_unique<TConditionalFormatValueObjectDXF>();
    const std::u16string type = R.GetAttribute(u"type");
    // The code is the position in this list: "num" is 0, "max" is 2, "autoMax" is 7, and an
    // unknown or missing type is -1.
    const int32_t kind = Code(type, {u"num", u"percent", u"max", u"min", u"formula", u"percentile", u"autoMin",
                                     u"autoMax"}, 0, -1);
    point->GreaterOrEqual = R.GetAttributeAsBoolean(u"gte", true);
    std::u16string value = R.GetAttribute(u"val");
    if (FExtension) {
        // In an extension block the value is the text of the child element f; a val attribute
        // there is ignored.
        value.clear();
        ForEachChildElement(R, [&] {
            if (R.GetLocalName() == u"f") value = R.ReadElementText();
            else R.FinishElement();
        });
    } else {
        R.FinishElement();
    }
    if (kind < 0) {
        // Held instead of thrown, so that the rest of the rule's elements are still read; Read
        // throws it after them. With several unknown types the first is the one told.
        if (!FDropped) FDropped = std::make_unique<TDroppedRule>(TDroppedRule{u"unknown cfvo type \"" + type + u"\""});
        return;
    }
    point->Kind = kind;
    // The flag for references to other sheets is kept on each point, apart from the rule's own
    // flag, which covers the rule's formulas.
    point->Value = Parse(value, point->HasCrossSheetRefs);
    points.Add(std::move(point));
}

// Value points and colors come as separate siblings and go to two lists in document order, so the
// first color belongs to the first value point, and so on.
void TRuleReader::ReadColorScale(TConditionalFormatRuleDXF& rule) {
    if (!rule.ColorScale) rule.ColorScale = std::make_unique<TConditionalFormatDefColorScaleDXF>();
    auto& vc = rule.ColorScale->ValuesAndColors;
    ForEachChildElement(R, [&] {
        const std::u16string_view name = R.GetLocalName();
        if (name == u"cfvo") {
            ReadValuePoint(vc.Values);
        } else if (name == u"color") {
            // ReadColor leaves the element open, so it is finished here, unlike a cfvo.
            vc.Colors.Add(ReadColor(R, 2));
            R.FinishElement();
        } else {
            R.FinishElement();
        }
    });
}

// The attributes are read before the children, since reading the children moves the reader off the
// dataBar element. The definition may already exist if the rule's extLst came first; it is then
// filled, not replaced.
void TRuleReader::ReadDataBar(TConditionalFormatRuleDXF& rule) {
    if (!rule.DataBar) rule.DataBar = std::make_unique<TConditionalFormatDefDataBarDXF>();
    TConditionalFormatDefDataBarDXF& d = *rule.DataBar;
    d.MinLength = R.GetAttributeAsInteger(u"minLength", 10);
    d.MaxLength = R.GetAttributeAsInteger(u"maxLength", 90);
    d.ShowValue = R.GetAttributeAsBoolean(u"showValue", true);
    d.Border = R.GetAttributeAsBoolean(u"border", false);
    d.Gradient = R.GetAttributeAsBoolean(u"gradient", true);
    d.Direction = R.GetAttributeAsKeyword(u"direction", {u"context", u"leftToRight", u"rightToLeft"}, 0, 0);
    d.NegativeBarColorSameAsPositive = R.GetAttributeAsBoolean(u"negativeBarColorSameAsPositive", false);
    d.NegativeBarBorderColorSameAsPositive = R.GetAttributeAsBoolean(u"negativeBarBorderColorSameAsPositive", true);
    // The main form has no axis setting, so its bars take 2, the code of "none" in the list; an
    // extension bar that says nothing takes 0, "automatic".
    d.AxisPosition = FExtension ? R.GetAttributeAsKeyword(u"axisPosition", {u"automatic", u"middle", u"none"}, 0, 0) : 2;
    ForEachChildElement(R, [&] {
        const std::u16string_view name = R.GetLocalName();
        TExcelColor* color = nullptr;
        int32_t automatic = 1;
        if (name == u"cfvo") {
            ReadValuePoint(d.Values);
            // ReadValuePoint has already finished this element, so the FinishElement at the end
            // must be skipped.
            return;
        }
        // The main form names the bar's color "color" and the extension form "fillColor"; both
        // fill the same field.
        if (name == u"color" || name == u"fillColor") color = &d.Colors.FillColor, automatic = 2;
        else if (name == u"borderColor") color = &d.Colors.BorderColor;
        else if (name == u"negativeFillColor") color = &d.Colors.NegativeFillColor, automatic = 2;
        else if (name == u"negativeBorderColor") color = &d.Colors.NegativeBorderColor;
        else if (name == u"axisColor") color = &d.Colors.AxisColor;
        // An element that is no known color leaves color null and is simply finished.
        if (color) *color = ReadColor(R, automatic);
        R.FinishElement();
    });
}

// Reads the set, its thresholds and, where given, an own icon for each step.
void TRuleReader::ReadIconSet(TConditionalFormatRuleDXF& rule) {
    // The order is the code, counted from 1: "3Flags" is 3 and "5Boxes" is 20. Inserting or moving
    // a name would change the codes after it.
    static constexpr std::initializer_list<std::u16string_view> names = {
        u"3Arrows", u"3ArrowsGray", u"3Flags", u"3TrafficLights1", u"3TrafficLights2", u"3Signs", u"3Symbols",
        u"3Symbols2", u"4Arrows", u"4ArrowsGray", u"4RedToBlack", u"4Rating", u"4TrafficLights", u"5Arrows",
        u"5ArrowsGray", u"5Rating", u"5Quarters", u"3Triangles", u"3Stars", u"5Boxes"};
    if (!rule.IconSet) rule.IconSet = std::make_unique<TConditionalFormatDefIconSetDXF>();
    TConditionalFormatDefIconSetDXF& d = *rule.IconSet;
    std::u16string set = R.GetAttribute(u"iconSet");
    // A missing iconSet attribute means "3TrafficLights1", code 4. Code 0 therefore comes from a
    // name the list lacks, which is noted below while the rule itself is kept.
    d.IconSet = Code(set.empty() ? u"3TrafficLights1" : set, names, 1, 0);
    if (d.IconSet == 0) R.NoteUnusableValue(u"iconSet", set);
    d.ShowValue = R.GetAttributeAsBoolean(u"showValue", true);
    d.Reverse = R.GetAttributeAsBoolean(u"reverse", false);
    ForEachChildElement(R, [&] {
        const std::u16string_view name = R.GetLocalName();
        if (name == u"cfvo") {
            ReadValuePoint(d.Values);
        } else if (name == u"cfIcon") {
            d.CustomIcons.push_back(
                // "NoIcons" (no icon for that step) is the code 0 that no set has.
                TConditionalFormatCustomIconDef{R.GetAttribute(u"iconSet") == u"NoIcons"
                                                    ? 0
                                                    : R.GetAttributeAsKeyword(u"iconSet", names, 1, 0),
                                                R.GetAttributeAsInteger(u"iconId", 0)});
            R.FinishElement();
        } else {
            R.FinishElement();
        }
    });
}

// Takes from the rule's extension list the id of the extension rule that completes it.
void TRuleReader::ReadRuleExtLst(TConditionalFormatRuleDXF& rule) {
    // ReadDataBar reuses a definition made here, so it does not matter which of the two elements
    // comes first.
    if (rule.Kind == cfkDataBar && !rule.DataBar) rule.DataBar = std::make_unique<TConditionalFormatDefDataBarDXF>();
    ForEachChildElement(R, [&] {
        if (R.GetLocalName() != u"ext" || !AsciiEqualsIgnoreCase(R.GetAttribute(u"uri"), DataBarIdExt)) {
            R.FinishElement();
            return;
        }
        ForEachChildElement(R, [&] {
            // An extension rule carries its id as an attribute, already read when the rule was
            // made, so this element sets the id for rules of the sheet alone.
            if (R.GetLocalName() == u"id" && !FExtension) rule.X14Id = R.ReadElementText();
            else R.FinishElement();
        });
    });
}

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" with hexadecimal digits.
bool IsGuidText(std::u16string_view text) {
    // 36 characters and two braces make 38. The size is tested first, so front and back are not
    // asked of an empty text.
    if (text.size() != 38 || text.front() != u'{' || text.back() != u'}') return false;
    for (size_t i = 1; i < 37; ++i) {
        const char16_t c = text[i];
        // The dashes follow groups of 8, 4, 4 and 4 digits after the brace: 1 + 8 = 9, then 14, 19
        // and 24.
        if (i == 9 || i == 14 || i == 19 || i == 24) {
            if (c != u'-') return false;
        } else if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'))) {
            return false;
        }
    }
    return true;
}

// A format index below 0 names no format: the rule reads as one without its own format.
int32_t DxfIdAttribute(TOpenXmlReader& reader) {
    const int32_t id = reader.GetAttributeAsInteger(u"dxfId", -1);
    // -1 is also what a missing attribute gives, so it skips the range check. An index of 7 passes
    // it; -3 fails it and becomes -1.
    return id == -1 || reader.AttributeInRange(u"dxfId", id, 0, INT32_MAX, false) ? id : -1;
}

// Works in three steps: the attributes while the reader is still on the element, then the
// children, then the formulas, which are gathered as text and parsed once the children are passed.
// Throws TDroppedRule for a rule that must go.
std::unique_ptr<TConditionalFormatRuleDXF> TRuleReader::Read() {
    // The position in this list is the rule's kind and must agree with the cfk constants. The
    // range tests below rely on the order too: the first two kinds may have two formulas, the
    // first five read formula children, and the four text kinds stand together.
    static constexpr std::initializer_list<std::u16string_view> types = {
        u"expression", u"cellIs", u"colorScale", u"dataBar", u"iconSet", u"top10", u"uniqueValues",
        u"duplicateValues", u"containsText", u"notContainsText", u"beginsWith", u"endsWith", u"containsBlanks",
        u"notContainsBlanks", u"containsErrors", u"notContainsErrors", u"timePeriod", u"aboveAverage"};
    const int32_t kind = R.GetAttributeAsKeyword(u"type", types, 0, -1);
    if (kind < 0) {
        // A rule that says no type is left out as one of an unknown type is.
        if (R.GetAttribute(u"type").empty()) R.NoteUnusableValue(u"type", u"", TUnusableWhy::Keyword);
        // The element is still passed to its end, so that the block goes on with the next rule.
        R.FinishElement();
        return nullptr;
    }
    auto rule = std::make_unique<TConditionalFormatRuleDXF>(kind, R.GetAttributeAsBoolean(u"stopIfTrue", false),
                                                            R.GetAttributeAsInteger(u"priority", 0),
                                                            DxfIdAttribute(R),
                                                            R.GetAttribute(u"id"));
    // An extension rule's id is the GUID a rule of the sheet names to take its settings; one that is
    // no GUID matches none, and the rule stands apart from the one it completes.
    if (FExtension && !rule->X14Id.empty() && !IsGuidText(rule->X14Id)) R.NoteUnusableValue(u"id", rule->X14Id);
    switch (kind) {
    case cfkCellIs:
        // Counted from 1, with 0 for a missing or unknown operator: "between" is 1 here, while
        // ReadValidation counts it as 0.
        rule->Operator = R.GetAttributeAsKeyword(u"operator",
                              {u"between", u"notBetween", u"equal", u"notEqual", u"greaterThan", u"lessThan",
                               u"greaterThanOrEqual", u"lessThanOrEqual"}, 1, 0);
        break;
    case cfkTop10:
        rule->Bottom = R.GetAttributeAsBoolean(u"bottom", false);
        rule->Percent = R.GetAttributeAsBoolean(u"percent", false);
        rule->Rank = R.GetAttributeAsInteger(u"rank", 0);
        break;
    case cfkTimePeriod:
        // "today" is 0, so a missing or unknown period needs -1 to be told from it.
        rule->TimePeriod = R.GetAttributeAsKeyword(u"timePeriod",
                                {u"today", u"yesterday", u"tomorrow", u"last7Days", u"thisMonth", u"lastMonth",
                                 u"nextMonth", u"thisWeek", u"lastWeek", u"nextWeek"}, 0, -1);
        break;
    case cfkAboveAverage:
        // The file says whether the rule is for values above the average, true if left out; the
        // model keeps the opposite, so a missing attribute gives false.
        rule->BelowAverage = !R.GetAttributeAsBoolean(u"aboveAverage", true);
        rule->EqualAverage = R.GetAttributeAsBoolean(u"equalAverage", false);
        rule->StdDev = R.GetAttributeAsInteger(u"stdDev", 0);
        break;
    default: break;
    }
    // Read before the children are walked, because the attribute is out of reach afterwards.
    const std::u16string text = R.GetAttribute(u"text");
    const bool textKind = kind >= cfkContainsText && kind <= cfkEndsWith;
    // Which kinds read their formula children: text rules only in extension blocks.
    const bool collects = kind <= cfkIconSet || (textKind && FExtension);
    ForEachChildElement(R, [&] {
        const std::u16string_view name = R.GetLocalName();
        if ((name == u"f" || name == u"formula") && collects) {
            FFormulas.push_back(R.ReadElementText());
        } else if (name == u"dxf" && T.Dxfs) {
            // A format written inside the rule joins the shared list, and the index it gets there
            // replaces the one from the dxfId attribute. Without a shared list the element is
            // skipped.
            TRecordPtr<TDXFRecord> dxf = ReadDxf(R, T.Recovery, T.FileName);
            bool existed = false;
            rule->DxfId = T.Dxfs->AddUnique(dxf, existed);
        } else if (name == u"colorScale" && kind == cfkColorScale) {
            ReadColorScale(*rule);
        } else if (name == u"dataBar" && kind == cfkDataBar) {
            ReadDataBar(*rule);
        } else if (name == u"iconSet" && kind == cfkIconSet) {
            ReadIconSet(*rule);
        } else if (name == u"extLst") {
            ReadRuleExtLst(*rule);
        } else {
            R.FinishElement();
        }
    });
    // Thrown after the children have been passed and before the rule's own formulas are parsed.
    if (FDropped) throw *FDropped;
    // A formula that is not there becomes empty text, which Parse turns into null; formulas after
    // the second are not used.
    const std::u16string f1 = FFormulas.size() > 0 ? FFormulas[0] : std::u16string();
    const std::u16string f2 = FFormulas.size() > 1 ? FFormulas[1] : std::u16string();
    bool cross = false;
    if (textKind) {
        // A text rule of the sheet is built from its text attribute, as a formula of one string
        // token. Its formula children were not collected.
        if (!FExtension) {
            std::vector<TParsedTokenPtr> one;
            one.push_back(TParsedTokenPtr(new TStrDataToken(text)));
            rule->Formula1 = std::make_unique<TParsedTokenList>(std::move(one));
        } else {
            // An extension text rule writes the whole test as its first formula and the text
            // sought as its second, so the second is the one kept.
            rule->Formula1 = Parse(f2, cross);
        }
    } else if (kind <= cfkIconSet) {
        rule->Formula1 = Parse(f1, cross);
        // A second formula serves operators with two bounds, such as "between"; color scales, data
        // bars and icon sets take just the first.
        if (kind <= cfkCellIs) rule->Formula2 = Parse(f2, cross);
    }
    if (cross) rule->HasCrossSheetRefs = true;
    return rule;
}

// Widens each character by itself, which is right for ASCII alone; it is used on the digits of a
// number.
std::u16string AsciiToUtf16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// The place is passed in because the reader has moved on from the rule by the time this is called.
void ReportDropped(const TXlsxFeatureTarget& t, const std::u16string& ranges, const std::u16string& reason,
                   const TTagPlace& at) {
    TabuloTrace::Report([&] {
        auto info = std::make_unique<TRecoveryInvalidFormulaTokens>(
            u"Conditional format rule dropped on sheet " + AsciiToUtf16(std::to_string(t.SheetIndex)) + u" (" +
                ranges + u"): " + reason,
            t.FileName);
        at.Place(*info);
        return info;
    });
}

// The rules of a conditionalFormatting element (main or x14) and its ranges.
void ReadBlock(TOpenXmlReader& R, const TXlsxFeatureTarget& t, bool extension) {
    // The sheet's list must already exist; it is not created here as the validation list is.
    TConditionalFormatDXFList& list = *t.Sheet->ConditionalFormats;
    const bool pivot = R.GetAttributeAsBoolean(u"pivot", false);
    // An extension block has no such attribute, so its ranges start out empty until its sqref
    // element is met.
    std::vector<TXlsCellRange> ranges = ValidRanges(R.GetAttribute(u"sqref"), t, u"Conditional format", TTagPlace(R));
    // A block of the sheet without its cells (an extension block names them in an element) applies nowhere.
    if (!extension && R.GetAttribute(u"sqref").empty()) R.NoteUnusableValue(u"sqref", u"");
    // Rule formulas are measured from the top-left cell of the first range; extension rules come
    // before their ranges, so they are read from A1 and shifted once the ranges are known.
    int32_t baseRow = 0, baseCol = 0;
    if (!extension && !ranges.empty()) baseRow = ranges[0].Top, baseCol = ranges[0].Left;
    TConditionalFormatRuleList rules;
    // Reports wait until the whole block is read, since they name its ranges and in an extension
    // block these follow the rules.
    std::vector<std::pair<std::u16string, TTagPlace>> dropped;
    ForEachChildElement(R, [&] {
        const std::u16string_view name = R.GetLocalName();
        if (name == u"cfRule") {
            // Taken before Read moves the reader, so that a report points at the start of the
            // rule.
            TTagPlace at(R);
            try {
                TRuleReader reader(R, t, extension, baseRow, baseCol);
                // Null means an unknown type, whose element Read has already passed; nothing is
                // added for it.
                if (auto rule = reader.Read()) rules.push_back(std::move(rule));
            } catch (const TDroppedRule& d) {
                dropped.emplace_back(d.Reason, std::move(at));
            }
        } else if (name == u"sqref") {
            const TTagPlace at(R);
            // The ranges of the element replace those found so far; they are not added to them.
            ranges = ValidRanges(R.ReadElementText(), t, u"Conditional format", at);
        } else {
            R.FinishElement();
        }
    });
    for (const auto& [reason, at] : dropped) ReportDropped(t, RangeListText(ranges), reason, at);
    // A block whose rules were all left out adds no format to the sheet.
    if (rules.empty()) return;
    // Example: with C5 as the first cell, Top is 4 and Left is 2. A reference to C5 read from A1
    // is 4 rows down and 2 columns right; shifted by -4 and -2 it points at the rule's own cell,
    // as it would had the base been known.
    if (extension && !ranges.empty())
        for (auto& rule : rules) rule->OffsetFormulas(-ranges[0].Top, -ranges[0].Left);
    auto rangeList = TRangeValuesList::CreateFromCellRanges(513, true, true, false, true, ranges, false);
    if (extension) {
        // The list matches these rules by id with those RegisterX14Ids was given, so they are not
        // added here as a format of their own.
        list.MergeX14Rules(pivot, std::move(rules), std::move(rangeList));
        return;
    }
    // Must come before the next line, which moves the rules out and leaves this vector without
    // them.
    list.RegisterX14Ids(rules);
    list.Add(std::make_unique<TConditionalFormatDXF>(pivot, std::move(rangeList), std::move(rules)));
}

// Declared ahead because ReadValidationList calls it before its definition.
void ReadValidation(TOpenXmlReader& R, const TXlsxFeatureTarget& t, bool extension, TDataValidationList& list);

// Read as 64 bits so that large values reach the clamp intact: 70000 becomes 65535, and -5 becomes
// 0.
int64_t ClampedWindow(TOpenXmlReader& R, std::u16string_view name) {
    // A position the header cannot hold is clamped: it only places the prompt window.
    return std::clamp<int64_t>(R.GetAttributeAsInt64(name, 0), 0, 65535);
}

void ReadValidationList(TOpenXmlReader& R, const TXlsxFeatureTarget& t, bool extension) {
    // The sheet's own block and the extension block fill one list, made by whichever comes first.
    if (!t.Sheet->DataValidations) t.Sheet->DataValidations = std::make_unique<TDataValidationList>();
    TDataValidationList& list = *t.Sheet->DataValidations;
    list.SetDisablePrompts(R.GetAttributeAsBoolean(u"disablePrompts", false));
    list.SetWindowX(ClampedWindow(R, u"xWindow"));
    list.SetWindowY(ClampedWindow(R, u"yWindow"));
    ForEachChildElement(R, [&] {
        if (R.GetLocalName() != u"dataValidation") {
            R.FinishElement();
            return;
        }
        // A validation that cannot be read is reported and left out; the others stay.
        ReadOrDropReported(R, t.FileName, [&] { ReadValidation(R, t, extension, list); });
    });
}

// Gathers one validation's settings and formulas, then sets them on each of its ranges.
void ReadValidation(TOpenXmlReader& R, const TXlsxFeatureTarget& t, bool extension, TDataValidationList& list) {
    TDataValidationInfo info = TDataValidationInfo::CreateEmpty();
    // The codes count from 0, so a missing or unknown type reads as "none"; "list" is 3, which the
    // literal-list test below relies on.
    info.Type = R.GetAttributeAsKeyword(u"type",
                     {u"none", u"whole", u"decimal", u"list", u"date", u"time", u"textLength", u"custom"}, 0, 0);
    info.ErrorStyle = R.GetAttributeAsKeyword(u"errorStyle", {u"stop", u"warning", u"information"}, 0, 0);
    info.ImeMode = R.GetAttributeAsKeyword(u"imeMode",
                        {u"noControl", u"off", u"on", u"disabled", u"hiragana", u"fullKatakana", u"halfKatakana",
                         u"fullAlpha", u"halfAlpha", u"fullHangul", u"halfHangul"}, 0, 0);
    info.Operator = R.GetAttributeAsKeyword(u"operator",
                         {u"between", u"notBetween", u"equal", u"notEqual", u"greaterThan", u"lessThan",
                          u"greaterThanOrEqual", u"lessThanOrEqual"}, 0, 0);
    info.AllowBlank = R.GetAttributeAsBoolean(u"allowBlank", false);
    // The attribute works the other way round from its name: when true it hides the arrow, so a
    // missing one means the arrow is shown.
    info.DropDownShown = !R.GetAttributeAsBoolean(u"showDropDown", false);
    info.ShowInputMessage = R.GetAttributeAsBoolean(u"showInputMessage", false);
    info.ShowErrorMessage = R.GetAttributeAsBoolean(u"showErrorMessage", false);
    info.ErrorTitle = R.GetAttribute(u"errorTitle");
    info.ErrorText = R.GetAttribute(u"error");
    info.PromptTitle = R.GetAttribute(u"promptTitle");
    info.PromptText = R.GetAttribute(u"prompt");
    std::vector<TXlsCellRange> ranges =
        extension ? std::vector<TXlsCellRange>{}
                  : ValidRanges(R.GetAttribute(u"sqref"), t, u"Data validation", TTagPlace(R));
    // A validation of the sheet without its cells is left out.
    if (!extension && R.GetAttribute(u"sqref").empty()) R.NoteUnusableValue(u"sqref", u"");
    ForEachChildElement(R, [&] {
        const std::u16string_view name = R.GetLocalName();
        // Points at the field the element fills, or is null for an element that is no formula.
        std::u16string* formula = name == u"formula1" ? &info.Formula1 : name == u"formula2" ? &info.Formula2 : nullptr;
        // The sheet's form has the formula as the element's own text; the extension form wraps it
        // in a child f.
        if (formula && !extension) {
            *formula = R.ReadElementText();
        } else if (formula) {
            ForEachChildElement(R, [&] {
                if (R.GetLocalName() == u"f") *formula = R.ReadElementText();
                else R.FinishElement();
            });
        } else if (name == u"sqref" && extension) {
            const TTagPlace at(R);
            ranges = ValidRanges(R.ReadElementText(), t, u"Data validation", at);
        } else {
            R.FinishElement();
        }
    });
    // A list typed in place begins with a quote, as in "Yes,No" with its quotes, while $A$1:$A$3
    // refers to cells. This has to be tested before the equals sign is put in front, as the first
    // character would then be that sign.
    info.ListIsLiteral = info.Type == 3 && !info.Formula1.empty() && info.Formula1[0] == u'"';
    if (!info.Formula1.empty()) info.Formula1.insert(0, u"=");
    if (!info.Formula2.empty()) info.Formula2.insert(0, u"=");
    // The items of a literal list are parted by a zero character in the model, so the comma
    // between Yes and No becomes one.
    if (info.ListIsLiteral) std::replace(info.Formula1.begin(), info.Formula1.end(), u',', u'\0');
    std::optional<TCellAddress> base;
    for (const TXlsCellRange& r : ranges)
        if (!base || r.Left < base->Col || r.Top < base->Row) base = TCellAddress::Create(r.Top, r.Left);
    // Each range gets the same settings and the same base cell; when no range is left, nothing is
    // set.
    for (const TXlsCellRange& r : ranges)
        list.SetValidation(r, info, t.Sheet->Cells.get(), false, true, t.Recovery, base, t.SheetIndex);
}

} // namespace

// To be called before ReadFeatureExtension for the same sheet, so that the ids of these rules are
// registered when the extension rules look for them.
void ReadConditionalFormatting(TOpenXmlReader& reader, const TXlsxFeatureTarget& target) {
    ReadBlock(reader, target, false);
}

void ReadDataValidations(TOpenXmlReader& reader, const TXlsxFeatureTarget& target) {
    ReadValidationList(reader, target, false);
}

// False means the uri is neither of the two handled here, and the element is left unread for the
// caller. True means its children have been read.
bool ReadFeatureExtension(TOpenXmlReader& reader, const TXlsxFeatureTarget& target) {
    const std::u16string uri = reader.GetAttribute(u"uri");
    // One flag is enough for two kinds: past the next line, a block that is not for conditional
    // formats is for validations.
    const bool formats = AsciiEqualsIgnoreCase(uri, ConditionalFormatsExt);
    if (!formats && !AsciiEqualsIgnoreCase(uri, ValidationsExt)) return false;
    TMainNamespaceScope ns(reader, std::u16string(X14Main));
    TConditionalFormatDXFList& list = *target.Sheet->ConditionalFormats;
    // The id dictionary lives only while the extension block is read, whatever happens.
    struct TClearIds {
        TConditionalFormatDXFList& L;
        // Off for a validations block: clearing the ids there would lose them for a conditional
        // formats block that comes after it.
        bool On;
        ~TClearIds() {
            if (On) L.ClearX14Ids();
        }
    } clear{list, formats};
    ForEachChildElement(reader, [&] {
        const std::u16string_view name = reader.GetLocalName();
        if (formats && name == u"conditionalFormattings") {
            ForEachChildElement(reader, [&] {
                if (reader.GetLocalName() == u"conditionalFormatting") ReadBlock(reader, target, true);
                else reader.FinishElement();
            });
        } else if (!formats && name == u"dataValidations") {
            ReadValidationList(reader, target, true);
        } else {
            reader.FinishElement();
        }
    });
    return true;
}

} // namespace tabulo
